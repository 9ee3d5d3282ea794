/*
 * Implements each boost kind as a subclass of Boost that writes its effect into the player's goods
 * record or acts on the player actor. Timed kinds share BoostTimed, whose update ticks a timer.
 * While time remains it calls mark to report the active flag and percent, and running to apply the
 * effect. When time runs out it calls closing once. The speed boost drives its own timer with
 * ascend, hold and descend times instead, and the random boost draws a named boost from its list
 * and runs it through the container.
 */
#include "game/actors/ZelvanBoostKinds.h"

#include <algorithm>

#include "engine/ConfigStore.h"
#include "engine/random.h"
#include "engine/utils.h"
#include "game/actors/ZelvanActorPlayer.h"
#include "game/actors/ZelvanPlayerGoods.h"
#include "game/stage/ZelvanStageCamera.h"

namespace Zelvan {

namespace {

void readText(const ConfigStore& cfg, const std::string& key, std::string& field) {
    if (const char* v = cfg.getString(key, nullptr))
        field = v;
}

// Each flag keeps its current value when its key is missing.
void readFlags(const ConfigStore& cfg, const std::string& prefix, bool& shield, bool& hit, bool& autopilot,
               bool& damage) {
    shield = cfg.getBool(prefix + ".shield", shield);
    hit = cfg.getBool(prefix + ".hit", hit);
    autopilot = cfg.getBool(prefix + ".autopilot", autopilot);
    damage = cfg.getBool(prefix + ".damage", damage);
}

// Only raises flags: a false argument leaves the record's flag as it was.
void setFlags(PlayerGoods& record, bool shield, bool hit, bool autopilot) {
    if (shield)
        record._shieldActive = 1;
    if (hit)
        record._hitActive = 1;
    if (autopilot)
        record._autopilot = 1;
}

}  // namespace

// ---- Camera entries ----

void BoostCameraHold::push(ActorPlayer* actorPlayer, const std::string& name) {
    // Pushes at most once per hold. A second push while a handle is held does nothing, and so does
    // an empty name, a null actor or an actor without camera stacks.
    if (handle || name.empty() || !actorPlayer || !actorPlayer->_cameras)
        return;
    CameraStacks* cameras = actorPlayer->_cameras;
    handle = cameras->pushCamera(2, cameras->findCamera(name));
    // stacks is recorded only for a nonzero handle, so a pop after a failed push calls nothing on
    // the stacks.
    if (handle)
        stacks = cameras;
}

void BoostCameraHold::pop() {
    if (stacks)
        stacks->popCamera(handle);
    // Clearing both fields makes pop repeatable and lets the next push go through.
    stacks = nullptr;
    handle = 0;
}

// ---- Timed ----

void BoostTimed::load(const std::string& prefix) {
    Boost::load(prefix);
    _timer._duration = ConfigStore::instance().getFloat(prefix + ".duration", _timer._duration);
}

void BoostTimed::activate() {
    Boost::activate();
    // Stopping before starting restarts the timer from its full duration when a reused boost is
    // handed out again.
    _timer.stop();
    _timer.start();
}

bool BoostTimed::update(PlayerGoods& record, ActorPlayer* actorPlayer, float dt) {
    Boost::update(record, actorPlayer, dt);
    _timer.tick(dt);
    // While time remains, mark gets 100 minus getProgress as its percent and running applies the
    // effect. Once the timer has run out, closing is called and the boost is done.
    if (_timer._remaining > 0) {
        mark(record, 100.0f - getProgress());
        running(record, actorPlayer);
        return true;
    }
    closing(record, actorPlayer);
    return false;
}

// ---- Goods ----

void BoostGoods::load(const std::string& prefix) {
    Boost::load(prefix);
    const ConfigStore& cfg = ConfigStore::instance();
    readText(cfg, prefix + ".goods", _goods);
    _num = cfg.getFloat(prefix + ".num", _num);
}

bool BoostGoods::update(PlayerGoods& record, ActorPlayer* actorPlayer, float dt) {
    Boost::update(record, actorPlayer, dt);
    GoodsCounter& counter = record.get(_goods);
    // Scaled by the counter's current multiplier, so with a running multiplier of 3 a num of 5
    // adds 15.
    counter._amount += counter._multiplier * _num;
    return false;
}

// ---- Goods multiplier ----

void BoostGoodsMultiplier::load(const std::string& prefix) {
    BoostTimed::load(prefix);
    const ConfigStore& cfg = ConfigStore::instance();
    readText(cfg, prefix + ".goods", _goods);
    const std::string mulKey = prefix + ".mul";
    const float mul = cfg.getFloat(mulKey, (float)_mul);
    // Any value up to 1 becomes a multiplier of 1, so 0.5 or a negative number has no effect.
    // Larger values go through configInteger, with the current _mul as the fallback.
    _mul = mul <= 1.0f ? 1u : configInteger<uint32_t>(mul, _mul, mulKey);
}

void BoostGoodsMultiplier::activate() {
    BoostTimed::activate();
    // A boost handed out again may have been given back raised by the train's reset, which
    // restored the multiplier itself: this activation has raised nothing yet.
    _raised = false;
    // The raise happens in running, at the first update with time left, not here.
    _raiseDue = true;
}

void BoostGoodsMultiplier::mark(PlayerGoods& record, float percent) {
    record._multiplierActive = 1;
    // Several boosts of one kind can run at once, so the record keeps the highest percent among
    // them; the other mark methods do the same.
    record._multiplierPercent = std::max(record._multiplierPercent, percent);
}

void BoostGoodsMultiplier::running(PlayerGoods& record, ActorPlayer* actorPlayer) {
    (void)actorPlayer;
    if (_raiseDue) {
        // Example: a multiplier of 1 with a _mul of 3 gives 3 while running; closing divides by 3
        // and restores 1.
        record.get(_goods)._multiplier *= (float)_mul;
        _raiseDue = false;
        _raised = true;
    }
}

void BoostGoodsMultiplier::closing(PlayerGoods& record, ActorPlayer* actorPlayer) {
    (void)actorPlayer;
    // Divides only if this activation raised the multiplier, so a boost that ends before its first
    // running leaves the multiplier alone.
    if (_raised)
        record.get(_goods)._multiplier /= (float)_mul;
    _raised = false;
    _raiseDue = false;
}

// ---- Magnet ----

void BoostMagnet::load(const std::string& prefix) {
    BoostTimed::load(prefix);
    _itemSphere = ConfigStore::instance().getFloat(prefix + ".itemSphere", _itemSphere);
}

void BoostMagnet::mark(PlayerGoods& record, float percent) {
    record._magnetActive = 1;
    record._magnetPercent = std::max(record._magnetPercent, percent);
}

void BoostMagnet::running(PlayerGoods& record, ActorPlayer* actorPlayer) {
    (void)actorPlayer;
    record._magnetSphere = _itemSphere;
}

void BoostMagnet::closing(PlayerGoods& record, ActorPlayer* actorPlayer) {
    // Restores the sphere the player started with; without an actor the sphere becomes 0.
    record._magnetSphere = actorPlayer ? actorPlayer->_startGoods._magnetSphere : 0.0f;
}

// ---- Shield, hit ----

void BoostShield::mark(PlayerGoods& record, float percent) {
    record._shieldActive = 1;
    record._shieldPercent = std::max(record._shieldPercent, percent);
}

void BoostHit::load(const std::string& prefix) {
    BoostTimed::load(prefix);
    _damage = ConfigStore::instance().getBool(prefix + ".damage", _damage);
}

void BoostHit::mark(PlayerGoods& record, float percent) {
    record._hitActive = 1;
    record._hitPercent = std::max(record._hitPercent, percent);
}

void BoostHit::closing(PlayerGoods& record, ActorPlayer* actorPlayer) {
    (void)record;
    // With .damage set, the player is hit once when the effect ends.
    if (_damage && actorPlayer)
        actorPlayer->hit(0.0f);
}

// ---- Speed ----

BoostSpeed::BoostSpeed() : Boost(TypeSpeed) { _timer.set(0.25f, 5.0f, 0.5f, 0.0f); }

float BoostSpeed::getProgress() const { return (1.0f - _timer.progress()) * 100.0f; }

void BoostSpeed::load(const std::string& prefix) {
    Boost::load(prefix);
    const ConfigStore& cfg = ConfigStore::instance();
    _timer._ascend = cfg.getFloat(prefix + ".ascendTime", _timer._ascend);
    _timer._hold = cfg.getFloat(prefix + ".holdTime", _timer._hold);
    _timer._descend = cfg.getFloat(prefix + ".descendTime", _timer._descend);
    // The delay is forced to zero, whatever was set before.
    _timer._delay = 0;
    _speedUp = cfg.getFloat(prefix + ".speedUp", _speedUp);
    readFlags(cfg, prefix, _shield, _hit, _autopilot, _damage);
    readText(cfg, prefix + ".camera", _cameraName);
}

void BoostSpeed::activate() {
    Boost::activate();
    // Any camera left from an earlier use is popped before the timer restarts.
    _camera.pop();
    _timer.stop();
    _timer.start();
    _cut = false;
}

void BoostSpeed::deactivate() {
    // Releases the timer and drops the camera. _cut stops the boost from pushing the camera or
    // raising flags, while its speed contribution still follows the timer until it runs out.
    _timer.release();
    _camera.pop();
    _cut = true;
}

bool BoostSpeed::update(PlayerGoods& record, ActorPlayer* actorPlayer, float dt) {
    Boost::update(record, actorPlayer, dt);
    _timer.tick(dt);
    // When the timer runs out, the camera is popped, the optional damage hit lands, and the boost
    // is done.
    if (!(_timer._remaining > 0)) {
        _camera.pop();
        if (_damage && actorPlayer)
            actorPlayer->hit(0.0f);
        return false;
    }
    // Blends the record toward this boost's speed-up by the timer value. Blending from 1 toward a
    // target of 2 with a value of 0.5 gives 1.5; a value of 1 gives the target, and 0 leaves the
    // record as it was.
    record._speedUp += (_speedUp - record._speedUp) * _timer.value();
    if (_cut)
        return true;
    // push does nothing once a handle is held, so calling it every frame pushes only once.
    _camera.push(actorPlayer, _cameraName);
    record._speedActive = 1;
    record._speedPercent = std::max(record._speedPercent, _timer.progress() * 100.0f);
    setFlags(record, _shield, _hit, _autopilot);
    return true;
}

// ---- Energy, brake, letter ----

void BoostEnergy::load(const std::string& prefix) {
    Boost::load(prefix);
    const ConfigStore& cfg = ConfigStore::instance();
    _addEnergy = cfg.getFloat(prefix + ".addEnergy", _addEnergy);
    _addEnergyPercent = cfg.getFloat(prefix + ".addEnergyPercent", _addEnergyPercent);
}

bool BoostEnergy::update(PlayerGoods& record, ActorPlayer* actorPlayer, float dt) {
    Boost::update(record, actorPlayer, dt);
    const float maximum = actorPlayer ? actorPlayer->_startGoods._energy : 0.0f;
    // Adds a flat amount plus a share of the starting energy. With a start of 200, addEnergy 10
    // and addEnergyPercent 5, the record rises by 10 + 10 = 20.
    record._energy = (record._energy + _addEnergy) + maximum * 0.01f * _addEnergyPercent;
    return false;
}

bool BoostBrake::update(PlayerGoods& record, ActorPlayer* actorPlayer, float dt) {
    Boost::update(record, actorPlayer, dt);
    if (actorPlayer)
        actorPlayer->rechargeBrake();
    return false;
}

void BoostLetter::load(const std::string& prefix) {
    Boost::load(prefix);
    readText(ConfigStore::instance(), prefix + ".letter", _letters);
}

bool BoostLetter::update(PlayerGoods& record, ActorPlayer* actorPlayer, float dt) {
    Boost::update(record, actorPlayer, dt);
    // Each letter removes one occurrence from the missing letters, so a letter repeated in the
    // boost removes two occurrences.
    for (char c : _letters) {
        const size_t at = record._missingLetters.find(c);
        if (at != std::string::npos)
            record._missingLetters.erase(at, 1);
    }
    return false;
}

// ---- Camera ----

void BoostCamera::load(const std::string& prefix) {
    BoostTimed::load(prefix);
    const ConfigStore& cfg = ConfigStore::instance();
    readFlags(cfg, prefix, _shield, _hit, _autopilot, _damage);
    readText(cfg, prefix + ".camera", _cameraName);
}

void BoostCamera::activate() {
    // Pops before the timer restarts, so a camera from the previous activation is not left on the
    // stack.
    _camera.pop();
    BoostTimed::activate();
}

void BoostCamera::mark(PlayerGoods& record, float percent) {
    record._cameraActive = 1;
    record._cameraPercent = std::max(record._cameraPercent, percent);
}

void BoostCamera::running(PlayerGoods& record, ActorPlayer* actorPlayer) {
    // Called every frame while time is left; the hold pushes only the first time.
    _camera.push(actorPlayer, _cameraName);
    setFlags(record, _shield, _hit, _autopilot);
}

void BoostCamera::closing(PlayerGoods& record, ActorPlayer* actorPlayer) {
    (void)record;
    _camera.pop();
    if (_damage && actorPlayer)
        actorPlayer->hit(0.0f);
}

// ---- Random ----

BoostRandom::~BoostRandom() { releaseInner(); }

// Hands the inner boost back to the container and forgets it; without a container the pointer is
// only cleared.
void BoostRandom::releaseInner() {
    if (_inner && _container)
        _container->release(_inner);
    _inner = nullptr;
}

void BoostRandom::load(const std::string& prefix) {
    Boost::load(prefix);
    const ConfigStore::WordList& list = ConfigStore::instance().getList(prefix + ".boosts");
    if (!list.empty())
        _boosts = list;
}

void BoostRandom::activate() {
    Boost::activate();
    // An inner boost from a previous activation goes back before a new one is drawn.
    releaseInner();
    if (_boosts.empty() || !_container)
        return;
    // The index comes from randomIndex over the list size.
    const std::string& name = _boosts[(size_t)randomIndex((int32_t)_boosts.size())];
    // A random boost drawn from inside a random boost could draw itself again without end.
    for (const BoostDefinition& d : _container->definitions()) {
        if (d.name == name) {
            if (d.flag == TypeRandom) {
                Logger::error("Random boost (%s) drew the random boost (%s); nothing awarded", _name.c_str(),
                              name.c_str());
                return;
            }
            break;
        }
    }
    // The inner boost is acquired and activated through the container but kept out of the train's
    // list; this boost updates it itself. An unknown name gives null.
    _inner = _container->acquire(name);
}

bool BoostRandom::update(PlayerGoods& record, ActorPlayer* actorPlayer, float dt) {
    Boost::update(record, actorPlayer, dt);
    // No inner boost means nothing was drawn, so this boost ends on its first update.
    if (!_inner)
        return false;
    // Stays in the list while the inner boost runs, and returns the inner boost to the container
    // when it finishes.
    if (_inner->update(record, actorPlayer, dt))
        return true;
    releaseInner();
    return false;
}

// ---- Makers ----

Boost* createBoostKind(int32_t flag) {
    // Unknown flags, including 0 and combined bits, give null, which acquire treats as failure.
    switch (flag) {
        case Boost::TypeGoods: return new BoostGoods;
        case Boost::TypeGoodsMultiplier: return new BoostGoodsMultiplier;
        case Boost::TypeMagnet: return new BoostMagnet;
        case Boost::TypeShield: return new BoostShield;
        case Boost::TypeHit: return new BoostHit;
        case Boost::TypeSpeed: return new BoostSpeed;
        case Boost::TypeEnergy: return new BoostEnergy;
        case Boost::TypeBrake: return new BoostBrake;
        case Boost::TypeLetter: return new BoostLetter;
        case Boost::TypeCamera: return new BoostCamera;
        case Boost::TypeRandom: return new BoostRandom;
        default: return nullptr;
    }
}

}  // namespace Zelvan
