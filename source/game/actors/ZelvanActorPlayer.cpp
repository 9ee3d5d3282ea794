/*
 * Drives the player's train along rails, taking its tuning from a shared section and then from the
 * player's own section of the config store, with user defaults able to override some of those
 * values. Movement state lives in four road slots. Slots 0 and 1 hold the current rail and the
 * next one, and slots 2 and 3 keep the pair the train left when it started a leap or rail change.
 * _railPos and _leadIn record where the rear wheel stands on rail 0, so every method that moves or
 * probes a rail first restores that position. Each frame, advance accumulates distance and
 * displacement, and update(dt) then runs updateState. updateState ramps the speed, folds in dash,
 * brake and boosts, ticks the action timers and builds the pose before conductors, nodes,
 * animator, effects and sounds update. Crash and hit objects are taken from world pools and must
 * be given back in detach while those pools still exist.
 */
#include "game/actors/ZelvanActorPlayer.h"

#include <algorithm>
#include <cmath>

#include "engine/ConfigStore.h"
#include "engine/platform.h"
#include "engine/utils.h"
#include "engine_game/Body.h"
#include "engine_game/Camera.h"
#include "engine_game/DebugDraw.h"
#include "engine_game/Scene.h"
#include "engine_game/Transform.h"
#include "game/actors/ZelvanActorAnimator.h"
#include "game/actors/ZelvanActorCharacter.h"
#include "game/actors/ZelvanActorSoundList.h"
#include "game/actors/ZelvanConductors.h"
#include "game/actors/ZelvanEffectContainer.h"
#include "game/actors/ZelvanNodeContainer.h"
#include "game/actors/ZelvanObjectTree.h"

namespace Zelvan {

namespace {

// Clamps to the non-negative and non-positive side. Lengths ahead of the rail point use the first
// function, and lengths behind it use the second.
float atLeast0(float v) { return std::max(0.0f, v); }
float atMost0(float v) { return std::min(0.0f, v); }

// The current value is formatted as the fallback text, so a missing key parses back to the same
// vector. A present key is parsed over a copy of current, so components the text does not set keep
// their current values.
Vector3 readVector3(const ConfigStore& cfg, const std::string& key, const Vector3& current) {
    std::string text;
    Vector3ToString(text, current);
    Vector3 v = current;
    Vector3FromString(v, cfg.getString(key, text.c_str()));
    return v;
}

// How far from its rail point the train's placement and wheels may lie. The road lays its track
// around the train (100 m ahead of it by default) and measures the train where it is placed; a
// train set farther than this from its rail stands beyond the track it rides, off any the road
// can lay.
const float kMaxReach = 100.0f;

// The bound is inclusive: 100 passes and 100.5 fails, and an infinity fails too.
bool withinReach(float v) { return std::fabs(v) <= kMaxReach; }  // false for NaN too

// A length along the train's rail: one beyond kMaxReach is a content error, and current stays.
float readReach(const ConfigStore& cfg, const std::string& key, float current) {
    // A missing key returns current, which then passes through the same check as a stored value.
    const float v = cfg.getFloat(key, current);
    if (withinReach(v))
        return v;
    configError(key, "%s = %g is farther from the rail than %g; %g kept", key.c_str(), v, kMaxReach, current);
    return current;
}

// A placement beside the rail ("x,y,z", side, forward, up): a component that is no number
// ("nan" and "inf" read as ones) or lies beyond kMaxReach is a content error, and current stays.
Vector3 readPlacement(const ConfigStore& cfg, const std::string& key, const Vector3& current) {
    // All three components must be within reach. Example: "0,150,0" fails on y, so the whole
    // vector keeps its current value rather than only y.
    const Vector3 v = readVector3(cfg, key, current);
    if (withinReach(v.x) && withinReach(v.y) && withinReach(v.z))
        return v;
    configError(key, "%s = %g,%g,%g is farther from the rail than %g; %g,%g,%g kept", key.c_str(), v.x, v.y, v.z,
                kMaxReach, current.x, current.y, current.z);
    return current;
}

// This uses the same fallback-text scheme as the three-component reader above.
Vector2 readVector2(const ConfigStore& cfg, const std::string& key, const Vector2& current) {
    std::string text;
    Vector2ToString(text, current);
    Vector2 v = current;
    Vector2FromString(v, cfg.getString(key, text.c_str()));
    return v;
}

// A user-default override: the stored number, never below 0. A text that is no finite number
// (atof reads "nan" and "inf" too) counts as 0, with a log line.
float readPref(const char* key, float current) {
    // The value from the config is the fallback, so a stored user default replaces it. Example:
    // speedMin is 5 in config; with no user default the result is 5, and a stored -3 becomes 0
    // after the clamp.
    float v = getUserDefaultFloat(key, current);
    if (!std::isfinite(v)) {
        Logger::error("User default %s is not a number; 0 used", key);
        v = 0;
    }
    return atLeast0(v);
}

// Frame distance of a unit axis row of a matrix (scale removed).
Vector3 unitRow(const Matrix4& m, int r) {
    // A row of zero length cannot be normalized, so the unit axis of that row is used instead.
    // Example: a zero row 1 gives (0, 1, 0).
    Vector3 v = m.row3(r).normalized();
    if (v.lengthSquared() == 0)
        v[r] = 1;
    return v;
}

}  // namespace

// This is a function-local static with a fixed seed, so its sequence is the same in every run of
// the process. crash() draws its fling offsets and tilt angle from it.
MotherRandom& autopilotRandom() {
    static MotherRandom generator(111);
    return generator;
}

// These are built-in defaults only: loadTuning replaces the speeds, timers and envelope from
// config. The start goods are filled in first because _goods is a copy of them, and reset and hit
// also clamp energy against _startGoods._energy.
ActorPlayer::ActorPlayer(World* world, Scene* scene, Object* parent) : Actor(world, scene, parent) {
    _startGoods._energy = 100;
    _startGoods._speed = _speedStart;
    _startGoods.get("coins");
    _goods = _startGoods;
    // For the leap timer, the duration is a track distance and not seconds, because actionTick
    // ticks it with the frame's distance.
    _leapTimer.set(5, 0);
    _dashTimer.set(1, 0);
    _cryTimer.set(1, 1);
    // The arguments are ascend, hold, descend and the delay before the brake can be used again.
    // loadTuning calls set again with the configured values.
    _brakeEnvelope.set(0.2f, 2, 0.2f, 1);
    _damageTimer.setDuration(1);
    _shadowFade.setDuration(1);
    _characterDieFlyTimer.setDuration(0.5f);
    _characterDieCameraTimer.setDuration(2);
}

// This factory is what registerPlayers hands to the world for each player object file.
Object* ActorPlayer::create(World* world, Scene* scene, Object* parent) {
    return new ActorPlayer(world, scene, parent);
}

ActorPlayer::~ActorPlayer() {
    // detach gave everything back while the pools and the boost container still existed; by now
    // they may be gone, so only the pointers are forgotten.
    _actorCrash = nullptr;
    _actorHit = nullptr;
    _character = nullptr;
}

// Each name in the actorPlayer.players list names a config section whose objectFile is bound to
// this factory. Names with an empty or missing objectFile are skipped, and a null world does
// nothing.
void ActorPlayer::registerPlayers(World* world) {
    if (!world)
        return;
    const ConfigStore& cfg = ConfigStore::instance();
    for (const std::string& name : cfg.getList("actorPlayer.players")) {
        const char* file = cfg.getString(name + ".objectFile", "");
        if (file && *file)
            world->registerObjectClass(file, &ActorPlayer::create);
    }
}

// ---------------------------------------------------------------------------------------------
// Set-up

void ActorPlayer::createComponents() {
    // The base components come first, because the sounds, conductors and node lookups below use
    // them. The shared "actorPlayer" section is read here, and load(name) later reads the player's
    // own section over these values.
    Actor::createComponents();
    setObjectTypeId(this, TypeActorPlayer);
    buildPhysics(Body::Kinematic_Player);
    // Instantiating the object file already gave the train's nodes plain kinematic bodies, which
    // buildPhysics leaves alone; those never touch the road's kinematic items, so the train is
    // made the player's kind here.
    setObjectBodyType(this, Body::Kinematic_Player);
    // With zero friction, the train's kinematic bodies slide past what they touch instead of
    // gripping it; reset applies the same material again.
    Body::Material material;
    material.friction = 0;
    setObjectBodyMaterial(this, material);
    _sounds->load("actorPlayer", this);
    _conductors->load("actorPlayer");
    loadTuning("actorPlayer");
    resetPoses();
    // WaggleBack as the previous action means "no lean to return from": updatePose only leans back
    // when the previous action is WaggleLeft or WaggleRight.
    _previousAction = Action_WaggleBack;
    _action = Action_Start;
    _actionTime = 0;
    _frameDistance = 0;
    _frameMove = _lastFrameMove = _velocity = Vector3();
    stopTimers();
}

// Must follow createComponents: each reader keeps the shared section's value when the player's
// section has no such key.
void ActorPlayer::load(const std::string& name) {
    _playerName = name;
    _nodes->load(name, this);
    _sounds->load(name, this);
    _conductors->load(name);
    loadTuning(name);
    _nodes->setVisible("menu", false);
    _nodes->setVisible("game", true);
    // The outline is applied after loadTuning, so crash and hit objects taken there get the colour
    // as well. A colour text that does not parse keeps the white default.
    if (const std::string* outline = getProperty("outlineColor")) {
        Vector4 colour(1, 1, 1, 1);
        Vector4FromString(colour, outline->c_str());
        for (Object* node : {(Object*)this, (Object*)_actorCrash, (Object*)_actorHit})
            if (node)
                setMeshUniformVector4(node, nullptr, "outlineColor", colour);
    }
}

void ActorPlayer::loadTuning(const std::string& p) {
    const ConfigStore& cfg = ConfigStore::instance();
    // Every lookup passes the current field as its default, so a missing key keeps whatever the
    // shared section or the constructor set.
    auto f = [&](const char* key, float current) { return cfg.getFloat(p + key, current); };

    // The file names are read now but used only at the end, after the body and character nodes
    // have been resolved.
    const std::string crashFile = cfg.getString(p + ".crashObjectFile", "");
    const std::string hitFile = cfg.getString(p + ".hitObjectFile", "");
    _cameraDuck = cfg.getString(p + ".cameraDuck", _cameraDuck.c_str());
    _cameraFly = cfg.getString(p + ".cameraFly", _cameraFly.c_str());
    _cameraDeath = cfg.getString(p + ".cameraDeath", _cameraDeath.c_str());
    _railOffset = readPlacement(cfg, p + ".railOffset", _railOffset);

    // The rear wheel stays at or behind the rail point and the front wheel at or ahead of it. They
    // can only be equal when both are 0; the front wheel then becomes 1, so the span that advance
    // and updatePose probe is never zero.
    _railWheel1 = atMost0(readReach(cfg, p + ".railWheel1", _railWheel1));
    _railWheel2 = atLeast0(readReach(cfg, p + ".railWheel2", _railWheel2));
    if (_railWheel2 == _railWheel1)
        _railWheel2 = 1;
    _railSize1 = atMost0(f(".railSize1", _railSize1));
    _railSize2 = atLeast0(f(".railSize2", _railSize2));
    _startGoods._energy = atLeast0(f(".energy", _startGoods._energy));
    // Speeds are clamped to 0 or above, with user defaults overriding the config. A reversed pair
    // is swapped, and the start speed is clamped into the range. Example: min 10, max 5, start 12
    // gives min 5, max 10 and start 10.
    _speedMin = readPref("playerspeedmin_pref", f(".speedMin", _speedMin));
    _speedMax = readPref("playerspeedmax_pref", f(".speedMax", _speedMax));
    _speedStart = readPref("playerspeedstart_pref", f(".speedStart", _speedStart));
    _speedTime = readPref("playerspeedtime_pref", f(".speedTime", _speedTime));
    if (_speedMax < _speedMin)
        std::swap(_speedMin, _speedMax);
    _startGoods._speed = clampf(_speedStart, _speedMin, _speedMax);
    // The config holds degrees and the field holds radians. The current value is converted to
    // degrees as the default, so a missing key gives back the same angle.
    _waggleAngle = degToRad(f(".waggleAngle", radToDeg(_waggleAngle)));
    _waggleLeftPos = readPlacement(cfg, p + ".waggleLeftPos", _waggleLeftPos);
    _waggleRightPos = readPlacement(cfg, p + ".waggleRightPos", _waggleRightPos);
    _waggleTime = atLeast0(f(".waggleTime", _waggleTime));
    _dashMin = atLeast0(f(".dashMin", _dashMin));
    _dashMax = atLeast0(f(".dashMax", _dashMax));
    _dashTimer._duration = atLeast0(f(".dashTime", _dashTimer._duration));
    _dashTimer._delay = atLeast0(f(".dashDelay", _dashTimer._delay));
    _dashRadius = atLeast0(f(".dashRadius", _dashRadius));
    _leapHeight = readPref("playerleapheight_pref", f(".leapHeight", _leapHeight));
    // The leap length is track distance: the user default overrides the clamped config value, and
    // the delay is always 0.
    _leapTimer.set(readPref("playerleapdistance_pref", atLeast0(f(".leapDistance", _leapTimer._duration))), 0);
    _characterDieFlyTimer.setDuration(f(".characterDieFlyTime", _characterDieFlyTimer._duration));
    _characterDieCameraTimer.setDuration(f(".characterDieCameraTime", _characterDieCameraTimer._duration));
    _itemScale = atLeast0(f(".itemScale", _itemScale));
    _railBlendDistance = atLeast0(f(".railBlendDistance", _railBlendDistance));
    _jumpPow = f(".jumpPow", _jumpPow);
    _jumpHeight = readPref("playerjumpheight_pref", f(".jumpHeight", _jumpHeight));
    _jumpTime = readPref("playerjumptime_pref", f(".jumpTime", _jumpTime));
    _nojumpTime = atLeast0(f(".nojumpTime", _nojumpTime));
    _jumpFutureFactor = readVector2(cfg, p + ".jumpFutureFactor", _jumpFutureFactor);
    _autopilotJumpDistance = atLeast0(f(".autopilotJumpDistance", _autopilotJumpDistance));
    _autopilotJumpSideDistance = atLeast0(f(".autopilotJumpSideDistance", _autopilotJumpSideDistance));
    _autopilotLeapDistance = atLeast0(f(".autopilotLeapDistance", _autopilotLeapDistance));
    _particleVelocity = cfg.getBool(p + ".particleVelocity", _particleVelocity);
    _cryRadius = atLeast0(f(".cryRadius", _cryRadius));
    _cryTimer._duration = atLeast0(f(".cryTime", _cryTimer._duration));
    _cryTimer._delay = atLeast0(f(".cryDelay", _cryTimer._delay));
    // Ascend and descend are only needed for the envelope. Hold time and delay are also kept in
    // members, because brake() falls back to them when there is no brake line.
    _brakeSpeed = readPref("playerbrakespeed_pref", atLeast0(f(".brakeSpeed", _brakeSpeed)));
    const float ascend = atLeast0(f(".brakeAscendTime", _brakeEnvelope._ascend));
    _brakeHoldTime = readPref("playerbrakeholdtime_pref", f(".brakeHoldTime", _brakeHoldTime));
    const float descend = atLeast0(f(".brakeDescendTime", _brakeEnvelope._descend));
    _brakeDelayDef = readPref("playerbrakedelay_pref", f(".brakeDelayDef", _brakeDelayDef));
    _brakeDelayUpload = atLeast0(f(".brakeDelayUpload", _brakeDelayUpload));
    _brakeEnvelope.set(ascend, _brakeHoldTime, descend, _brakeDelayDef);
    // Each line is speed, hold and delay, with every component clamped to 0 or above, and
    // brakeLine picks one by _brakeLevel. Lines are appended, so a second loadTuning call adds its
    // section's lines after those already read.
    for (const std::string& text : cfg.getList(p + ".brakeUpdates")) {
        Vector3 line;
        Vector3FromString(line, text.c_str());
        _brakeUpdates.push_back(Vector3(atLeast0(line.x), atLeast0(line.y), atLeast0(line.z)));
    }
    _damageFlashFreq = atLeast0(f(".damageFlashFreq", _damageFlashFreq));
    _damageDelay = atLeast0(f(".damageDelay", _damageDelay));
    // The damage timer is the window after a hit in which hit() ignores further damage.
    _damageTimer.setDuration(_damageDelay);
    _shadowFade.setDuration(atLeast0(f(".shadowFadeTime", _shadowFade._duration)));
    _collectRadius = atLeast0(f(".collectRadius", _collectRadius));
    _pushStrength = f(".pushStrength", _pushStrength);
    // A named node becomes the velocity source only if it has a physics body; otherwise the
    // earlier choice stays.
    const std::string bodyNode = cfg.getString(p + ".nodeBody", "");
    if (!bodyNode.empty())
        if (Object* node = findObjectByName(this, bodyNode))
            if (node->_physicsBody)
                _body = node;
    const std::string characterNode = cfg.getString(p + ".nodeCharacter", "");
    // A named node that is found wins. With none, the train itself is used only if nothing was
    // chosen before, so a player section without the key keeps the shared section's node.
    Object* node = characterNode.empty() ? nullptr : findObjectByName(this, characterNode);
    if (node || !_characterNode)
        _characterNode = node ? node : this;
    // Objects are replaced only when a file is named. loadCrashObjects gives the old object back
    // before taking the new one.
    if (!crashFile.empty() || !hitFile.empty())
        loadCrashObjects(crashFile, hitFile);
}

// The object is remembered with its pool so that giveBack can return it. It comes back inactive,
// and a pooled object that is not an actor is released straight away.
Actor* ActorPlayer::takeObject(const std::string& file) {
    if (file.empty() || !_world)
        return nullptr;
    ObjectPool* pool = _world->getObjectPool(file);
    Object* object = pool ? pool->acquire(1) : nullptr;
    // Bad content must not stop the game: the train goes on without this crash or hit object.
    if (!object) {
        Logger::error("Object file (%s) not found!", file.c_str());
        return nullptr;
    }
    if (!isActorTypeId(object->_typeId)) {
        Logger::error("Object file (%s) is no actor", file.c_str());
        pool->release(object);
        return nullptr;
    }
    Actor* actor = static_cast<Actor*>(object);
    actor->_pool = pool;
    setObjectActive(actor, false);
    return actor;
}

// Takes the pointer by reference and clears it, so a second call on the same member does nothing.
void ActorPlayer::giveBack(Actor*& actor) {
    if (!actor)
        return;
    setObjectActive(actor, false);
    if (actor->_pool)
        actor->_pool->release(actor);
    actor = nullptr;
}

// The crash object becomes dynamic so that crash() can fling its bodies. The hit object becomes a
// kinematic player body without friction, like the train, and waits inactive until setActive turns
// it on.
void ActorPlayer::loadCrashObjects(const std::string& crashFile, const std::string& hitFile) {
    if (!crashFile.empty()) {
        giveBack(_actorCrash);
        _actorCrash = takeObject(crashFile);
        if (_actorCrash)
            setObjectBodyType(_actorCrash, Body::Dynamic);
    }
    if (!hitFile.empty()) {
        giveBack(_actorHit);
        _actorHit = takeObject(hitFile);
        if (_actorHit) {
            _actorHit->buildPhysics(Body::Kinematic_Player);
            setObjectBodyType(_actorHit, Body::Kinematic_Player);
            Body::Material material;
            material.friction = 0;
            setObjectBodyMaterial(_actorHit, material);
            if (_actorHit->_nodes) {
                _actorHit->_nodes->setVisible("menu", false);
                _actorHit->_nodes->setVisible("game", true);
            }
            setObjectActive(_actorHit, false);
        }
    }
}

void ActorPlayer::stopTimers() {
    _dashTimer.stop();
    _leapTimer.stop();
    _cryTimer.stop();
    _brakeEnvelope.stop();
    _damageTimer.stop();
    _characterDieFlyTimer.stop();
    _characterDieCameraTimer.stop();
}

// Sets the descriptive transforms and then an identity matrix. All road slots and the rail
// position are cleared, so advance does nothing until setRoad supplies a rail.
void ActorPlayer::resetPoses() {
    applyDescriptionTransforms();
    setMatrix(Matrix4());
    _startPose = _currentPose = _airPose = TrainPose();
    _startOffset = _currentOffset = Vector3();
    _railPos = RailPos();
    _leadIn = 0;
    for (RoadSlot& slot : _roads)
        slot = RoadSlot();
}

// Goods go back to the start goods, boosts are released, and the poses, actions and timers are
// cleared the same way createComponents leaves them.
void ActorPlayer::reset() {
    Actor::reset();
    _goods = _startGoods;
    _boosts.releaseAll();
    if (!_actorCrash) {
        // A crash may have made the train's own bodies dynamic.
        setObjectBodyType(this, Body::Kinematic_Player);
        Body::Material material;
        material.friction = 0;
        setObjectBodyMaterial(this, material);
    } else {
        // The wreck only exists in the world while the train lies crashed.
        setObjectActive(_actorCrash, false);
    }
    if (_character)
        _character->reset();
    // A rising fade that is finished shows the shadow at full strength from the first frame.
    _shadowFade._rising = 1;
    _shadowFade.finish();
    // These flags are marked pending so that the next shadow, visibility and hit updates apply
    // their state again, even if the value has not changed.
    _shadowFlag._pending = 1;
    _visibleFlag._pending = 1;
    _hitFlag._pending = 1;
    if (_nodes)
        refreshNodes();
    if (_effects) {
        _effects->stopAll();
        _effects->playAuto();
    }
    resetPoses();
    _action = Action_Start;
    _previousAction = Action_WaggleBack;
    _actionTime = 0;
    _bounced = 0;
    _frameDistance = 0;
    _frameMove = _lastFrameMove = _velocity = Vector3();
    stopTimers();
}

// The character is only switched off and its lights reset, not released: it is not owned through a
// pool here. The crash and hit objects go back to their pools, which the destructor relies on.
void ActorPlayer::detach() {
    Actor::detach();
    if (_character) {
        setObjectActive(_character, false);
        _character->setDefaultLights();
        _character = nullptr;
    }
    _boosts.releaseAll();
    giveBack(_actorCrash);
    giveBack(_actorHit);
}

void ActorPlayer::update() { Object::update(); }

// Does nothing when the state is unchanged. When switching on, the hit object becomes active but
// stays hidden; updateVisibility, run through the pending flag, decides what is shown.
void ActorPlayer::setActive(bool on) {
    if ((uint8_t)on == _activeFlag)
        return;
    _activeFlag = on ? 1 : 0;
    Actor* character = _character;
    if (on) {
        setObjectActive(this, true);
        if (_actorHit)
            setObjectActive(_actorHit, true);
        if (character)
            setObjectActive(character, true);
        if (isCrashed()) {
            if (_actorCrash) {
                setObjectActive(_actorCrash, true);
                // A crashed train with a wreck shows the wreck and hides itself.
                setHidden(true);
            }
        } else if (_actorCrash) {
            // Not only hidden: an active wreck keeps its bodies on the track.
            setObjectActive(_actorCrash, false);
        }
        if (_actorHit)
            _actorHit->setHidden(true);
        if (_effects)
            _effects->enabled = !_effectsHidden;
    } else {
        setObjectActive(this, false);
        for (Actor* a : {_actorCrash, _actorHit, character})
            if (a)
                setObjectActive(a, false);
        if (_effects) {
            _effects->stopAll();
            _effects->enabled = false;
        }
    }
    _visibleFlag._pending = 1;
}

void ActorPlayer::setDefaultLights() {
    Actor::setDefaultLights();
    if (_character)
        _character->setDefaultLights();
}

void ActorPlayer::setLights(const std::vector<Light*>& lights) {
    Actor::setLights(lights);
    if (_character)
        _character->setLights(lights);
}

void ActorPlayer::setParticleSystem(PSParticleSystem* system) {
    Actor::setParticleSystem(system);
    if (_character)
        _character->setParticleSystem(system);
}

// The start, current and air poses are carried through the same matrix, so a leap or rail change
// in progress stays in the moved train's frame.
void ActorPlayer::applyTransform(const Matrix4& m) {
    Actor::applyTransform(m);
    for (TrainPose* pose : {&_startPose, &_currentPose, &_airPose}) {
        pose->forward = m.transformVector(pose->forward);
        pose->up = m.transformVector(pose->up);
        pose->position = m.transformPoint(pose->position);
    }
}

void ActorPlayer::debugDraw(DebugDraw* draw) {
    Actor::debugDraw(draw);
    if (!draw)
        return;
    // The box spans -0.5 to 0.5 across, the rail sizes along y and 0 to 1 upwards, drawn in
    // magenta.
    drawObjectBox(draw, _transform->_world, Vector3(-0.5f, _railSize1, 0), Vector3(0.5f, _railSize2, 1),
                  Vector3(255, 0, 255));
}

// Only slots 0 and 1 can be set from outside, and a slot has either both level and rail or
// neither. Setting slot 0 with a rail takes the rail's present position and the slot distance as
// the train's stored place.
void ActorPlayer::setRoad(int index, const RoadSlot& road) {
    XASSERT_AT(index < 2, __FILE__);
    XASSERT_AT((!road.level && !road.rail) || (road.level && road.rail), __FILE__);
    if (index < 0 || index >= 2)
        return;
    if (index == 0 && road.rail) {
        _railPos = road.rail->getRailPos();
        _leadIn = road.distance;
    }
    _roads[index] = road;
}

// The old character is switched off with default lights. The new one copies this train's active
// state and lights, sits at identity under the train, and starts the animation that matches the
// current action.
void ActorPlayer::setCharacter(ActorCharacter* character) {
    if (character == _character)
        return;
    if (_character) {
        setObjectActive(_character, false);
        _character->setDefaultLights();
    }
    _character = character;
    if (!_character)
        return;
    setObjectActive(_character, _activeFlag != 0);
    _character->setLights(_lights);
    _character->setMatrix(Matrix4());
    _character->reset();
    if (isCrashed())
        _character->die();
    else if (_action == Action_Stay)
        _character->stay();
    else
        _character->run();
}

// Calls reset first, so energy and timers come from this train's start values; only counters,
// distance, word progress and road slot 0 carry over. The character is released from the other
// train before it is adopted, so it is never active in both.
void ActorPlayer::takeOver(ActorPlayer* other) {
    if (!other || other == this)
        return;
    reset();
    // The goods of the run go on; the name stays this train's own.
    _goods._counters = other->_goods._counters;
    _goods._distance = other->_goods._distance;
    _goods._missingLetters = other->_goods._missingLetters;
    _goods._word = other->_goods._word;
    _roads[0] = other->_roads[0];
    _railPos = other->_railPos;
    _leadIn = other->_leadIn;
    ActorCharacter* character = other->_character;
    if (character)
        other->setCharacter(nullptr);
    setCharacter(character);
    // Stay is checked before crash. After crash() the die timers are stopped, so the adopted
    // character does not fly off again.
    if (other->_action == Action_Stay) {
        stay();
    } else if (other->isCrashed()) {
        crash();
        _characterDieFlyTimer.stop();
        _characterDieCameraTimer.stop();
    } else {
        run();
    }
}

// The missing letters start out as the whole word.
void ActorPlayer::setWord(const std::string& word) {
    _goods._missingLetters = word;
    _goods._word = word;
}

// Uses the physics body's velocity when a body node was found, and otherwise the frame velocity
// from updateState.
Vector3 ActorPlayer::getVelocity() const {
    if (_body && _body->_physicsBody)
        return _body->_physicsBody->getLinearVelocity();
    return _velocity;
}

// While the hit object is shown the emitters stay off, whatever the hidden flag says; actionTick
// uses the same rule when the hit state changes.
void ActorPlayer::setEffectsHidden(bool hidden) {
    if ((uint8_t)hidden == _effectsHidden)
        return;
    _effectsHidden = hidden ? 1 : 0;
    if (_effects)
        _effects->setEmitterFlag((_goods._hitActive && _actorHit) ? false : !hidden);
    _visibleFlag._pending = 1;
}

// ---------------------------------------------------------------------------------------------
// Actions

void ActorPlayer::startConductor(const char* name, float duration) {
    // The 0 is the start position; callers pass -1 where they give no duration.
    if (_conductors)
        _conductors->start(name, 0, duration);
}

// Stops everything stopTimers does and also clears the hit value. All conductors are stopped
// before "stay" starts, so no action animation outlives the stop.
void ActorPlayer::stay() {
    _previousAction = Action_WaggleBack;
    _velocity = _frameMove = _lastFrameMove = Vector3();
    _bounced = 0;
    _actionTime = _frameDistance = 0;
    _dashTimer.stop();
    _leapTimer.stop();
    _cryTimer.stop();
    _brakeEnvelope.stop();
    _damageTimer.stop();
    _hitFlag._value = 0;
    _characterDieFlyTimer.stop();
    _characterDieCameraTimer.stop();
    _visibleFlag._pending = 1;
    _shadowFlag._pending = 1;
    _action = Action_Stay;
    if (_conductors)
        _conductors->stopAll();
    startConductor("stay", -1);
    if (_character)
        _character->stay();
}

void ActorPlayer::run() {
    // The check is a bit mask: only Start, Stay or Run lead to running, so a lean, a rail change
    // or a crash is not cut short.
    if (!(_action & (Action_Start | Action_Stay | Action_Run)))
        return;
    _action = Action_Run;
    _actionTime = 0;
    startConductor("run", -1);
    if (_character)
        _character->run();
}

// _actionTime counts down from the lean time, and updatePose turns it into the lean angle. A lean
// stays fully out when its time runs out until waggleBack is called.
void ActorPlayer::waggleLeft() {
    XASSERT_AT(_action == Action_Run, __FILE__);
    if (_action != Action_Run)
        return;
    _previousAction = Action_WaggleBack;
    _action = Action_WaggleLeft;
    _actionTime = _waggleTime;
    reportRunEvent("lean left");
}

void ActorPlayer::waggleRight() {
    XASSERT_AT(_action == Action_Run, __FILE__);
    if (_action != Action_Run)
        return;
    _previousAction = Action_WaggleBack;
    _action = Action_WaggleRight;
    _actionTime = _waggleTime;
    reportRunEvent("lean right");
}

// Records which lean is being undone, so updatePose rotates back from the correct side and pivot.
void ActorPlayer::waggleBack() {
    XASSERT_AT(_action & (Action_WaggleLeft | Action_WaggleRight), __FILE__);
    if (!(_action & (Action_WaggleLeft | Action_WaggleRight)))
        return;
    _previousAction = _action;
    _action = Action_WaggleBack;
    _actionTime = _waggleTime;
}

// Refused while the timer is locked. The current pair is saved in slots 2 and 3, and the pose
// becomes the start of the arc.
void ActorPlayer::leap() {
    if (_leapTimer.isLocked())
        return;
    _roads[2] = _roads[0];
    _roads[3] = _roads[1];
    _startPose = _currentPose;
    _startOffset = _currentOffset = Vector3();
    _bounced = 0;
    _leapTimer.start();
    // The conductor wants seconds: the leap lasts its track length at the current speed.
    const float speed = std::max(totalSpeed(), _speedMin);
    // Example: a 5 m leap at 10 m/s lasts 0.5 s. The speed is at least _speedMin, and -1 is used
    // when it is 0.
    const float time = speed > 0 ? _leapTimer._duration / speed : -1.0f;
    startConductor("leap_begin", time > 0 ? time : -1.0f);
    if (_character)
        _character->leap();
}

// A slot with a non-negative distance is the rail's present point. A negative distance is a
// lead-in before the rail, so the point is pulled back along the direction of travel. Example:
// distance -3 moving forward gives the rail point minus 3 times the direction.
Vector3 ActorPlayer::slotPoint(const RoadSlot& slot) const {
    if (!slot.rail)
        return Vector3();
    Vector3 p = slot.rail->getPosition();
    if (slot.distance < 0) {
        Vector3 f = slot.rail->getDirection();
        if (!slot.forward)
            f = -f;
        p += f * slot.distance;
    }
    return p;
}

// Only starts from Run. The train point is taken on rail 0 at its stored position, projected onto
// the target, and the travel direction is chosen by the sign of its dot product with the train's
// forward vector.
void ActorPlayer::startRailChange(Rail* rail, Level* level, bool left) {
    XASSERT_AT(level && rail, __FILE__);
    if (!level || !rail || _action != Action_Run)
        return;
    Vector3 position = _currentPose.position;
    if (_roads[0].rail) {
        _roads[0].rail->setPosition(_railPos);
        position = slotPoint(_roads[0]);
    }
    const Vector3 F = _currentPose.forward;
    const bool found = rail->projectPoint(position);
    const Vector3 T = rail->getDirection();
    const bool forward = F.dot(T) > 0;
    // This is the signed distance along the target from its projected point to the train point,
    // counted in the direction of travel. A negative value becomes a lead-in that moveOnRoad uses
    // up before moving the rail.
    float offset = found ? (position - rail->getPosition()).dot(T) : 0.0f;
    if (!forward)
        offset = -offset;
    // The pair being left goes to slots 2 and 3, where updateRailJump can find it again. The
    // target becomes rail 0 with no next rail.
    _roads[2] = _roads[0];
    _roads[3] = _roads[1];
    RoadSlot target;
    target.rail = rail;
    target.forward = forward ? 1 : 0;
    target.distance = offset;
    target.level = level;
    _roads[0] = target;
    _roads[1] = RoadSlot();
    _railPos = rail->getRailPos();
    _leadIn = offset;
    // A leap in progress is cancelled. The change starts from the air pose, with the height kept
    // as a start offset that airPose then blends down to 0.
    if (_leapTimer.isRunning()) {
        _leapTimer.stop();
        _startPose = _airPose;
        _startPose.position -= _currentOffset;
        _startOffset = _currentOffset;
    } else {
        _startPose = _currentPose;
        _startOffset = _currentOffset = Vector3();
    }
    _action = left ? Action_JumpLeft : Action_JumpRight;
    _actionTime = _jumpTime;
    _bounced = 0;
    startConductor(left ? "jumpleft_begin" : "jumpright_begin", _jumpTime);
    if (_character) {
        if (left)
            _character->jumpLeft();
        else
            _character->jumpRight();
    }
}

void ActorPlayer::jumpLeft(Rail* rail, Level* level) { startRailChange(rail, level, true); }
void ActorPlayer::jumpRight(Rail* rail, Level* level) { startRailChange(rail, level, false); }

// Only while running and not leaping. The action changes only if the conductor actually starts.
void ActorPlayer::noJumpLeft() {
    if (_action != Action_Run || _leapTimer.isRunning())
        return;
    if (_conductors && _conductors->start("nojumpleft", 0, _nojumpTime)) {
        _action = Action_NoJump;
        _actionTime = _nojumpTime;
    }
}

void ActorPlayer::noJumpRight() {
    if (_action != Action_Run || _leapTimer.isRunning())
        return;
    if (_conductors && _conductors->start("nojumpright", 0, _nojumpTime)) {
        _action = Action_NoJump;
        _actionTime = _nojumpTime;
    }
}

void ActorPlayer::dash() {
    // Nothing happens unless the timer starts.
    if (!_dashTimer.start())
        return;
    startConductor("dash", _dashTimer._duration);
}

void ActorPlayer::cry() {
    if (!_cryTimer.start())
        return;
    reportRunEvent("cry");
    startConductor("cry", _cryTimer._duration);
}

const Vector3* ActorPlayer::brakeLine() const {
    if (_brakeUpdates.empty())
        return nullptr;
    const size_t i = (size_t)std::max(0, std::min((int32_t)_brakeUpdates.size() - 1, _brakeLevel));
    return &_brakeUpdates[i];
}

// Refused while the envelope is locked. Each accepted brake adds to the "analyticsBrake" counter,
// and hold and delay come from the current brake line, or from the loaded defaults when there is
// none.
void ActorPlayer::brake() {
    if (_brakeEnvelope.isLocked())
        return;
    _goods.get("analyticsBrake")._amount += 1;
    const Vector3* line = brakeLine();
    _brakeEnvelope._hold = line ? line->y : _brakeHoldTime;
    _brakeEnvelope._delay = line ? line->z : _brakeDelayDef;
    _brakeEnvelope.start();
    if (_character)
        _character->brake();
}

void ActorPlayer::releaseBrake() {
    if (_brakeEnvelope.isRunning())
        _brakeEnvelope.release();
}

// Only affects a locked envelope and returns whether it did. While running, the lock becomes the
// time left plus the upload delay. During the delay, the same share of the delay is kept. Example:
// delay 10, lock 4 and upload delay 2 give lock 0.8.
bool ActorPlayer::rechargeBrake() {
    EnvelopeTimer& e = _brakeEnvelope;
    if (!e.isLocked())
        return false;
    const float newDelay = _brakeDelayUpload;
    if (e.isRunning()) {
        const float total = e.total();
        const float fraction = total > 0 ? e._remaining / total : 0;
        e._remaining = fraction * total;
        e._delay = newDelay;
        e._lock = e._remaining + newDelay;
    } else {
        const float fraction = e._delay > 0 ? e._lock / e._delay : 0;
        e._delay = newDelay;
        e._lock = fraction * newDelay;
    }
    return true;
}

// Hits during the damage window are ignored, but any other hit restarts the window, even with zero
// damage. Example: 100 energy and damage 30 leaves 70 and plays "damage"; damage of 100 or more
// crashes.
void ActorPlayer::hit(float damage) {
    if (_damageTimer.isRunning())
        return;
    _damageTimer.start();
    if (damage > 0) {
        _goods._energy -= damage;
        if (_goods._energy > 0) {
            startConductor("damage", -1);
            if (_character)
                _character->damage();
        } else {
            crash();
        }
    }
    // Energy is kept between 0 and the start energy.
    _goods._energy = clampf(_goods._energy, 0, _startGoods._energy);
}

// Has no effect in god mode or when already crashed. The random draws give a and b in [-0.25,
// 0.25) and a tilt in [-pi/4, pi/4), which updateCharacterFlight uses to place the flying
// character.
void ActorPlayer::crash() {
    if (_godMode || isCrashed())
        return;
    _goods._energy = 0;
    _previousAction = Action_WaggleBack;
    _action = Action_Crash;
    _actionTime = 0;
    MotherRandom& random = autopilotRandom();
    const float r1 = (float)random.nextDouble(), r2 = (float)random.nextDouble(), r3 = (float)random.nextDouble();
    const float a = 0.5f * r1 - 0.25f, b = 0.5f * r2 - 0.25f;
    _crashAngle = r3 * kPi * 0.5f - kPi * 0.25f;
    _crashFling1 = Vector3(a, b, -1.5f);
    _crashFling2 = Vector3(a, -2.5f, -1.5f);
    _characterDieFlyTimer.start();
    stopAnimations();
    _boosts.deactivateAll();
    if (_effects) {
        _effects->stopAll();
        _effects->setVelocity(Vector3());
    }
    // The bodies get random linear velocities within ±5 sideways and 0 to 10 on z, and angular
    // velocities within ±1 on each axis.
    const Vector3 linMin(-5, -5, 0), linMax(5, 5, 10), angMin(-1, -1, -1), angMax(1, 1, 1);
    if (_actorCrash) {
        // Placed first, then into the world, then pushed: a wreck never wakes up at the origin.
        const Matrix4& w = _transform->_world;
        // The wreck copies the train's world axes and position at scale 1.
        const Vector3 rows[3] = {w.row3(0), w.row3(1), w.row3(2)};
        _actorCrash->setTransform(rows, w.getTranslation(), Vector3(1, 1, 1));
        setObjectBodySync(_actorCrash, true);
        _actorCrash->updateTransform();
        setObjectActive(_actorCrash, true);
        setObjectBodySync(_actorCrash, false);
        flingObjectBodies(_actorCrash, linMin, linMax, angMin, angMax);
    } else {
        setObjectBodyType(this, Body::Dynamic);
        Body::Material material;
        material.friction = 0.5f;
        setObjectBodyMaterial(this, material);
        flingObjectBodies(this, linMin, linMax, angMin, angMax);
    }
    if (_conductors)
        _conductors->stopAll();
    startConductor("death", -1);
    if (_character)
        _character->die();
    _visibleFlag._pending = 1;
}

// Flying fades the shadow out, and landing fades it back in.
void ActorPlayer::setFlying(bool on) {
    _shadowFade._rising = on ? 0 : 1;
    if (_character)
        _character->fly(on);
}

// Only boosts marked for the character play its power-up animation.
void ActorPlayer::addBoost(Boost* boost) {
    if (!boost)
        return;
    _boosts.add(boost);
    if (_character && boost->_character)
        _character->powerup(boost->_name);
}

// ---------------------------------------------------------------------------------------------
// Movement

bool ActorPlayer::moveOnRoad(int index, float d, TrainPose& pose, float* moved, bool commit) {
    // Index 0 works on slots 0 and 1, and index 2 on slots 2 and 3. The slot is copied, so nothing
    // is written back unless commit is set. Without commit, both rails get their saved positions
    // back. The return value is false when the train runs off its rail with no next rail, or when
    // moving backwards.
    XASSERT_AT(index == 0 || index == 2, __FILE__);
    RoadSlot* roads = &_roads[index == 2 ? 2 : 0];
    RoadSlot slot = roads[0];
    const RoadSlot& next = roads[1];
    if (moved)
        *moved = 0;
    if (!slot.rail) {
        pose = TrainPose();
        return false;
    }
    const RailPos savedPos = slot.rail->getRailPos();
    const RailPos savedNextPos = next.rail ? next.rail->getRailPos() : RailPos();
    float total = 0;
    float rest = d;
    bool ok = true;
    // The lead-in is used up first. Example: distance -3 and d 5 leave distance 0 with 2 still to
    // move on the rail; d 1 leaves -2 with nothing left over.
    if (slot.distance < 0) {
        const float distance = std::min(0.0f, slot.distance + d);
        total += distance - slot.distance;
        rest = d - (distance - slot.distance);
        slot.distance = distance;
        if (slot.distance < 0)
            slot.rail->reset(slot.forward != 0);
    }
    bool onNext = false;
    if (slot.distance >= 0 && rest != 0) {
        float m = 0;
        const bool on = slot.rail->move(slot.forward ? rest : -rest, &m);
        const float along = slot.forward ? m : -m;
        total += along;
        if (!on) {
            // Crossing to the next rail happens only when moving forward. The next rail starts
            // from the projection of the end point, and it takes the distance left over.
            if (next.rail && d >= 0) {
                const Vector3 end = slot.rail->getPosition();
                next.rail->reset(next.forward != 0);
                next.rail->projectPoint(end);
                const float remainder = rest - along;
                float m2 = 0;
                next.rail->move(next.forward ? remainder : -remainder, &m2);
                total += next.forward ? m2 : -m2;
                onNext = true;
            } else {
                ok = false;
            }
        }
    }
    const RoadSlot& at = onNext ? next : slot;
    Rail* rail = at.rail;
    Vector3 forward = rail->getDirection();
    if (!at.forward)
        forward = -forward;
    pose.forward = forward;
    pose.up = rail->getUp();
    pose.position = rail->getPosition();
    // On the next rail the slot is fresh, so there is no lead-in offset.
    const float distance = onNext ? 0.0f : slot.distance;
    if (distance < 0)
        pose.position += forward * distance;

    // Over the last stretch of a rail the train turns smoothly into the next one.
    if (!onNext && next.rail && distance >= 0 && _railBlendDistance > 0) {
        const float travelled = rail->getDistance();
        const float left = at.forward ? rail->getLength() - travelled : travelled;
        if (left < _railBlendDistance) {
            // t rises from 0 to 1 over the last stretch. Example: blend distance 2 with 0.5 left
            // gives t 0.75. Both rails are probed at their ends and then put back at their
            // positions.
            const float t = 1.0f - left / _railBlendDistance;
            const RailPos here = rail->getRailPos();
            rail->reset(!at.forward);
            const Vector3 end = rail->getPosition();
            const RailPos nextHere = next.rail->getRailPos();
            next.rail->reset(next.forward != 0);
            next.rail->projectPoint(end);
            Vector3 nf = next.rail->getDirection();
            if (!next.forward)
                nf = -nf;
            const Vector3 nu = next.rail->getUp();
            const Vector3 np = next.rail->getPosition();
            next.rail->setPosition(nextHere);
            rail->setPosition(here);
            // This is the train point projected onto the line of the next rail's start, so the
            // position slides onto it as t grows.
            const Vector3 projected = np + nf * (pose.position - np).dot(nf);
            const Vector3 f = lerp(pose.forward, nf, t).normalized();
            const Vector3 u = lerp(pose.up, nu, t).normalized();
            if (f.lengthSquared() > 0)
                pose.forward = f;
            if (u.lengthSquared() > 0)
                pose.up = u;
            pose.position = lerp(pose.position, projected, t);
        }
    }
    if (moved)
        *moved = total;
    // Committing onto the next rail moves it into the current slot at distance 0 and leaves no
    // next rail.
    if (commit) {
        if (onNext) {
            roads[0] = next;
            roads[0].distance = 0;
            roads[1] = RoadSlot();
        } else {
            roads[0].distance = slot.distance;
        }
    } else {
        slot.rail->setPosition(savedPos);
        if (next.rail)
            next.rail->setPosition(savedNextPos);
    }
    return ok;
}

// The rail point tracked is the rear wheel. The committed move updates _railPos and _leadIn and
// adds to this frame's distance and displacement, which updateState uses up. The front wheel is
// then probed a span ahead without committing: 1 means it still has track, and 0 means it would
// run off, or that there is no road.
int ActorPlayer::advance(float d, float* moved, Vector3* displacement) {
    if (moved)
        *moved = 0;
    if (displacement)
        *displacement = Vector3();
    if (!_roads[0].rail)
        return 0;
    _roads[0].rail->setPosition(_railPos);
    const Vector3 p0 = slotPoint(_roads[0]);
    TrainPose pose;
    float m = 0;
    moveOnRoad(0, d, pose, &m, true);
    _railPos = _roads[0].rail->getRailPos();
    _leadIn = _roads[0].distance;
    const Vector3 p1 = slotPoint(_roads[0]);
    _frameDistance += m;
    _frameMove += p1 - p0;
    if (moved)
        *moved = m;
    if (displacement)
        *displacement = p1 - p0;
    const bool front = moveOnRoad(0, _railWheel2 - _railWheel1, pose, nullptr, false);
    _roads[0].rail->setPosition(_railPos);
    return front ? 1 : 0;
}

// The flags are read at the train's stored place on rail 0.
uint32_t ActorPlayer::getRailFlags() {
    if (!_roads[0].rail)
        return 0;
    _roads[0].rail->setPosition(_railPos);
    return _roads[0].rail->getFlags();
}

// Turns a rail change back once. The air point is projected onto the rail that was left, or
// failing that onto its next rail. The train rejoins that rail _jumpTime × speed ahead, which is
// where it will be when the return change ends. Example: 0.4 s at 20 m/s gives 8 m.
bool ActorPlayer::updateRailJump() {
    if (_bounced || !(_action & (Action_JumpLeft | Action_JumpRight)) || !_roads[2].rail)
        return false;
    Rail* origin = _roads[2].rail;
    const RailPos saved = origin->getRailPos();
    if (!origin->projectPoint(_airPose.position)) {
        origin->setPosition(saved);
        Rail* next = _roads[3].rail;
        if (!next || !next->projectPoint(_airPose.position))
            return false;
        _roads[2] = _roads[3];
        _roads[3] = RoadSlot();
    }
    _roads[2].distance = 0;
    TrainPose pose;
    moveOnRoad(2, _jumpTime * totalSpeed(), pose, nullptr, true);
    _bounced = 1;
    _roads[0] = _roads[2];
    _roads[1] = _roads[3];
    _roads[2] = _roads[3] = RoadSlot();
    _railPos = _roads[0].rail->getRailPos();
    _leadIn = _roads[0].distance;
    // The return starts from the air pose, like a change started mid-leap, and its direction is
    // flipped.
    _startPose = _airPose;
    _startPose.position -= _currentOffset;
    _startOffset = _currentOffset;
    _actionTime = _jumpTime;
    if (_action == Action_JumpLeft) {
        _action = Action_JumpRight;
        startConductor("jumpright_begin", _jumpTime);
    } else {
        _action = Action_JumpLeft;
        startConductor("jumpleft_begin", _jumpTime);
    }
    return true;
}

// The state comes first, so conductors, nodes, animator, effects and sounds all see this frame's
// action and pose.
void ActorPlayer::update(float dt) {
    updateState(dt);
    if (_conductors)
        _conductors->update(dt);
    if (_nodes)
        _nodes->update();
    if (_animator)
        _animator->update();
    if (_effects)
        _effects->update(dt);
    if (_sounds)
        _sounds->update();
}

void ActorPlayer::updateState(float dt) {
    PlayerGoods& g = _goods;
    // The distance collected by advance since the last update is added here; it is cleared at the
    // end unless the train has crashed.
    g._distance += _frameDistance;

    // Speed climbs from min to max over _speedTime, except while staying. Example: min 10, max 30,
    // time 20 and dt 0.5 add 0.5. A time of 0 jumps straight to max.
    if (_action != Action_Stay) {
        if (_speedTime > 0)
            g._speed = std::min(_speedMax, std::max(_speedMin, g._speed + (_speedMax - _speedMin) * dt / _speedTime));
        else
            g._speed = _speedMax;
    }

    g._speedUp = 0;
    if (_dashTimer._remaining > 0) {
        const float range = _speedMax - _speedMin;
        // k places the speed within its range, so the dash grows from _dashMin at min speed to
        // _dashMax at max speed. The factor 1 − (1 − sin πr)^1.5 is 0 at the start and end of the
        // dash and 1 halfway, when r is 0.5.
        const float k = range != 0 ? clampf((g._speed - _speedMin) / range, 0, 1) : 0;
        const float r = _dashTimer._duration > 0 ? _dashTimer._remaining / _dashTimer._duration : 0;
        const float base = std::max(0.0f, 1.0f - std::sin(kPi * r));
        g._dashSpeed = (1.0f - std::pow(base, 1.5f)) * (_dashMin + k * (_dashMax - _dashMin));
    } else {
        g._dashSpeed = 0;
    }

    const Vector3* line = brakeLine();
    // Brake drag is negative: the line's speed, or _brakeSpeed, scaled by the envelope's current
    // value.
    g._brakeDrag = -((line ? line->x : _brakeSpeed) * _brakeEnvelope.value());

    g._dashActive = _dashTimer._remaining > 0;
    g._leapActive = _leapTimer._remaining > 0;
    g._cryActive = _cryTimer._remaining > 0;
    g._brakeActive = _brakeEnvelope._remaining > 0;
    const float brakeTotal = _brakeEnvelope.total();
    // Progress and charge are given in percent, and both are 0 unless the envelope is locked.
    g._brakeProgress = (_brakeEnvelope.isLocked() && brakeTotal > 0) ? _brakeEnvelope._remaining / brakeTotal * 100 : 0;
    if (g._brakeProgress < 0)
        g._brakeProgress = 0;
    g._brakeCharge = (_brakeEnvelope.isLocked() && _brakeEnvelope._delay > 0)
                         ? clampf(_brakeEnvelope._lock / _brakeEnvelope._delay, 0, 1) * 100
                         : 0;
    g._damageActive = _damageTimer.isRunning();

    // Boost flags are cleared every frame; _boosts.update sets the ones that are still active.
    g._shieldActive = g._hitActive = g._magnetActive = g._speedActive = g._cameraActive = g._multiplierActive = 0;
    g._shieldPercent = g._hitPercent = g._magnetPercent = g._speedPercent = g._cameraPercent =
        g._multiplierPercent = 0;
    g._autopilot = _autopilot;

    _boosts.update(g, this, dt);

    g._energy = clampf(g._energy, 0, _startGoods._energy);
    const float total = totalSpeed();
    // Adds whatever the total speed falls short of _speedMin to the speed-up. Example: a total of
    // 4 with a minimum of 10 adds 6.
    if (total < _speedMin)
        g._speedUp += _speedMin - total;

    // With zero dt no action time or timer moves, so a paused frame keeps the train's state.
    if (dt != 0)
        actionTick(dt);

    // A crashed train has no motion of its own; only the character's death flight still updates.
    if (isCrashed()) {
        _velocity = _frameMove = _lastFrameMove = Vector3();
        _frameDistance = 0;
        updateCharacterFlight(dt);
        return;
    }
    _velocity = dt != 0 ? _frameMove / dt : Vector3();
    // The arc's start point moves with the train, so leaps and rail changes are drawn relative to
    // where the rail has carried it.
    _startPose.position += _frameMove;
    updatePose();
    updateShadow(dt);
    if (_nodes)
        _nodes->_distance += _frameDistance;
    updateCharacterFlight(dt);
    if (_particleVelocity && _effects)
        _effects->setVelocity(_velocity);
    _frameDistance = 0;
    _lastFrameMove = _frameMove;
    _frameMove = Vector3();
}

void ActorPlayer::actionTick(float dt) {
    // Timed actions count down. Start and Run hold 0, so they pass through the expiry branch on
    // every ticked frame, and Start becomes Run on its first one.
    if (_action != Action_Stay && _action != Action_Crash) {
        _actionTime -= dt;
        if (_actionTime <= 0) {
            _actionTime = 0;
            const bool lean = _action == Action_WaggleLeft || _action == Action_WaggleRight;
            const bool railChange = _action == Action_JumpLeft || _action == Action_JumpRight;
            if (railChange)
                startConductor(_action == Action_JumpLeft ? "jumpleft_end" : "jumpright_end", -1);
            // A finished rail change, or a non-lean action ending during a leap, drops the saved
            // road pair and the air offset.
            if (railChange || (!lean && _leapTimer.isRunning())) {
                _roads[2] = _roads[3] = RoadSlot();
                _bounced = 0;
                _startOffset = _currentOffset = Vector3();
            }
            // A lean holds until waggleBack; only the timed actions return to running.
            if (!lean) {
                _action = Action_Run;
                if (_character)
                    _character->run();
            }
        }
    }
    // "run" starts again whenever the animator has nothing playing.
    if (_action == Action_Run && !(_animator && _animator->isPlaying()))
        startConductor("run", -1);

    _dashTimer.tick(dt);
    _cryTimer.tick(dt);
    _brakeEnvelope.tick(dt);
    _damageTimer.tick(dt);
    // A leap is measured in track: its timer runs on the distance of this frame.
    const bool leaping = _leapTimer.isRunning();
    _leapTimer.tick(_frameDistance);
    if (leaping && !_leapTimer.isRunning()) {
        startConductor("leap_end", -1);
        if (_character)
            _character->run();
    }

    // The brake is shown only on the ground: not during a leap or a rail change. Conductors and
    // nodes change only when the flag reports a change.
    const bool brakeShown = _brakeEnvelope.isRunning() && !_leapTimer.isRunning() &&
                            !(_action & (Action_JumpLeft | Action_JumpRight));
    if (_brakeFlag.set(brakeShown ? 1 : 0)) {
        if (brakeShown)
            startConductor("brake", _brakeEnvelope.total());
        else if (_conductors)
            _conductors->stop("brake");
        if (_nodes)
            _nodes->setVisible("brake", brakeShown);
    }

    if (_hitFlag.set(_goods._hitActive)) {
        _visibleFlag._pending = 1;
        if (_effects)
            _effects->setEmitterFlag((_goods._hitActive && _actorHit) ? false : !_effectsHidden);
    }
    updateVisibility();
}

// The train, wreck, hit object and character are shown or hidden together, and only when the
// visibility flag changes.
void ActorPlayer::updateVisibility() {
    const bool crashed = isCrashed();
    const bool standing = _action == Action_Stay || crashed;
    // During the damage window the train blinks. Example: with frequency 0.2, 0.75 s remaining
    // gives a remainder of 0.15, above 0.1, so it is shown; 0.65 s gives 0.05, so it is hidden.
    const bool flashOn = !_damageTimer.isRunning() || _damageFlashFreq <= 0 ||
                         std::fmod(_damageTimer._remaining, _damageFlashFreq) > _damageFlashFreq * 0.5f;
    // An inactive train is never shown. With effects hidden, only a crash is shown; otherwise
    // standing, a crash or the on phase of the blink shows it.
    const bool shown = _activeFlag && ((_effectsHidden && crashed) || (!_effectsHidden && (standing || flashOn)));
    if (!_visibleFlag.set(shown ? 1 : 0))
        return;
    Actor* character = _character;
    auto show = [](Object* o, bool on) {
        if (!o)
            return;
        o->setHidden(!on);
        // Showing un-hides the whole tree: parts the node container switched off stay hidden.
        if (on)
            hideInactiveObjects(o);
    };
    if (!shown) {
        show(this, false);
        show(_actorCrash, false);
        show(_actorHit, false);
        show(character, false);
    } else if (crashed) {
        // Without a wreck the train's own flung bodies are the wreck.
        show(this, !_actorCrash);
        show(_actorHit, false);
        show(_actorCrash, true);
        show(character, true);
    } else if (_goods._hitActive && _actorHit) {
        show(this, false);
        show(_actorCrash, false);
        show(character, false);
        show(_actorHit, true);
    } else {
        show(this, true);
        show(character, true);
        show(_actorCrash, false);
        show(_actorHit, false);
    }
}

// s runs from 0 to 1 through the arc. Direction, up and point blend from the start pose to the
// current one, and the start offset decays to 0. Height is added as 1 − (1 − sin πs)^pow, which is
// 0 at both ends and full at s = 0.5.
void ActorPlayer::airPose(float s, float height, float pow) {
    _airPose.forward = lerp(_startPose.forward, _currentPose.forward, s).normalized();
    if (_airPose.forward.lengthSquared() == 0)
        _airPose.forward = _currentPose.forward;
    _airPose.up = lerp(_startPose.up, _currentPose.up, s).normalized();
    if (_airPose.up.lengthSquared() == 0)
        _airPose.up = _currentPose.up;
    _airPose.position = lerp(_startPose.position, _currentPose.position, s);
    _currentOffset = _startOffset * (1.0f - s);
    const float base = std::max(0.0f, 1.0f - std::sin(kPi * s));
    _currentOffset.z += height * (1.0f - std::pow(base, pow));
    _airPose.position += _currentOffset;
}

// While the hit object is shown it is placed on the same frame as the train.
void ActorPlayer::showPose(const TrainPose& pose) {
    RailFrame frame;
    frame.direction = pose.forward;
    frame.up = pose.up;
    frame.position = pose.position;
    if (_goods._hitActive && _actorHit)
        placeObjectOnFrame(_actorHit, frame, _railOffset);
    placeObjectOnFrame(this, frame, _railOffset);
}

// The rail is sampled at the rear wheel and the front wheel, and both samples are put back
// afterwards. Forward is their mean, and up is their mean with its component along forward
// removed. The rear wheel is at or behind the origin, so the origin lies ahead of it: a wheel at
// -2 puts the origin 2 ahead along F.
void ActorPlayer::updatePose() {
    if (!_roads[0].rail)
        return;
    _roads[0].rail->setPosition(_railPos);
    TrainPose a, b;
    moveOnRoad(0, 0, a, nullptr, false);
    _roads[0].rail->setPosition(_railPos);
    moveOnRoad(0, _railWheel2 - _railWheel1, b, nullptr, false);
    _roads[0].rail->setPosition(_railPos);

    Vector3 F = ((a.forward + b.forward) * 0.5f).normalized();
    if (F.lengthSquared() == 0)
        F = a.forward;
    const Vector3 U = (a.up + b.up) * 0.5f;
    Vector3 up = F.cross(U.cross(F)).normalized();
    if (up.lengthSquared() == 0)
        up = a.up;
    _currentPose.forward = F;
    _currentPose.up = up;
    _currentPose.position = a.position - F * _railWheel1;

    // A leap's progress is 1 minus the ratio of its timer, and it uses the leap height.
    if (_leapTimer.isRunning()) {
        airPose(1.0f - _leapTimer.ratio(), _leapHeight, _jumpPow);
        showPose(_airPose);
        return;
    }
    if (_action == Action_JumpLeft || _action == Action_JumpRight) {
        // A rail change of no time is over at once.
        const float s = _jumpTime > 0 ? clampf(1.0f - _actionTime / _jumpTime, 0, 1) : 1.0f;
        airPose(s, _jumpHeight, _jumpPow);
        showPose(_airPose);
        return;
    }
    float theta = 0;
    Vector3 W;
    // Leans of no time sit at their end: fully out, or back.
    const float r = _waggleTime > 0 ? _actionTime / _waggleTime : 0.0f;
    if (_action == Action_WaggleLeft) {
        theta = -(1.0f - r) * _waggleAngle;
        W = _waggleLeftPos;
    } else if (_action == Action_WaggleRight) {
        theta = (1.0f - r) * _waggleAngle;
        W = _waggleRightPos;
    } else if (_action == Action_WaggleBack) {
        if (_previousAction == Action_WaggleRight) {
            theta = _waggleAngle * r;
            W = _waggleRightPos;
        } else if (_previousAction == Action_WaggleLeft) {
            theta = -_waggleAngle * r;
            W = _waggleLeftPos;
        }
    }
    TrainPose shown = _currentPose;
    if (theta != 0) {
        // The pivot is given in the train's side, forward and up axes. The position is shifted so
        // that the pivot point stays put while up turns about forward.
        const Vector3 side = F.cross(up);
        const Vector3 w = side * W.x + F * W.y + up * W.z;
        shown.up = rotateAboutAxis(up, F, theta);
        shown.position = shown.position + w - rotateAboutAxis(w, F, theta);
    }
    showPose(shown);
}

// While the hit object is shown, its node container's shadow is used. The shadow stays visible
// while its fade has time left or is rising, and its alpha follows the fade ratio.
void ActorPlayer::updateShadow(float dt) {
    _shadowFade.tick(dt);
    NodeContainer* nodes = (_goods._hitActive && _actorHit && _actorHit->_nodes) ? _actorHit->_nodes : _nodes;
    ShadowEntry* shadow = nodes ? nodes->findShadow("game") : nullptr;
    if (!shadow || !shadow->shadow)
        return;
    const bool shown = _shadowFade.time() > 0 || _shadowFade._rising;
    if (_shadowFlag.set(shown ? 1 : 0)) {
        nodes->_shadowsEnabled = shown;
        shadow->shadow->setHidden(!shown);
    }
    if (!shown)
        return;
    setObjectColor(shadow->shadow, Vector4(1, 1, 1, _shadowFade.ratio()));
    // From the rail under the train, not from the train: the shadow stays on the ground through
    // leaps and rail changes.
    const Matrix4& w = _transform->_world;
    const Vector3 up = w.row3(2).normalized();
    // Starts from the train's world position with the air offset removed, raised by the rail
    // offset's height along the train's up.
    const Vector3 start = w.getTranslation() - _currentOffset + up * _railOffset.z;
    nodes->placeShadowFrom(*shadow, start);
}

// The camera phase starts when the fly timer's tick reports that it is done. After that only the
// camera timer runs.
void ActorPlayer::updateCharacterFlight(float dt) {
    if (_characterDieFlyTimer.tick(dt))
        _characterDieCameraTimer.start();
    else if (!_characterDieFlyTimer.isRunning())
        _characterDieCameraTimer.tick(dt);
    if (!_character)
        return;
    Object* node = _characterNode ? _characterNode : this;
    const Matrix4& base = node->_transform->_world;
    Camera* camera = _world ? _world->getCamera() : nullptr;
    // A crashed character flies from the train to point A near the camera, facing it, and then
    // sinks towards B. A and B differ only in their second coordinate along the camera's up row:
    // the random b for A and -2.5 for B.
    if (isCrashed() && camera) {
        const Matrix4& cw = camera->_transform->_world;
        const Vector3 r = unitRow(cw, 0), u = unitRow(cw, 1), b = unitRow(cw, 2);
        const Vector3 cp = cw.getTranslation();
        // Facing the camera: forward towards the eye, up the camera's up, tilted by the
        // crash angle about the line of sight.
        Vector3 faceRows[3] = {(-r), b, u};
        Quaternion target = Quaternion::fromRows(faceRows) * Quaternion::fromAxisAngle(b, _crashAngle);
        target = target.normalized();
        const Vector3 A = cp + r * _crashFling1.x + u * _crashFling1.y + b * _crashFling1.z;
        const Vector3 B = cp + r * _crashFling2.x + u * _crashFling2.y + b * _crashFling2.z;
        Quaternion orientation = target;
        Vector3 position;
        // The ratio falls as the timer runs, so the character starts at the train's pose and ends
        // at A with the target orientation.
        if (_characterDieFlyTimer.isRunning()) {
            const float k = _characterDieFlyTimer.ratio();
            const Vector3 baseRows[3] = {unitRow(base, 0), unitRow(base, 1), unitRow(base, 2)};
            orientation = slerp(target, Quaternion::fromRows(baseRows), k);
            position = A + (base.getTranslation() - A) * k;
        } else {
            const float k = _characterDieCameraTimer.ratio();
            // c grows from 0 to 1 as the ratio falls, and squaring it eases the start. Example: a
            // ratio of 0.5 gives c ≈ 0.29 and moves about 9% of the way.
            const float c = 1.0f - std::cos(kPi * 0.5f * (1.0f - k));
            position = lerp(A, B, c * c);
        }
        Vector3 rows[3];
        orientation.toRows(rows);
        _character->setTransform(rows, position, Vector3(1, 1, 1));
    } else {
        // When not crashed, or with no camera, the character copies the character node's world
        // transform at scale 1.
        const Vector3 rows[3] = {base.row3(0), base.row3(1), base.row3(2)};
        _character->setTransform(rows, base.getTranslation(), Vector3(1, 1, 1));
    }
    _character->update(dt);
}

}  // namespace Zelvan
