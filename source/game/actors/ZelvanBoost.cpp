/*
 * Builds boost instances from configuration and tracks who holds them. The type table maps each
 * configuration key and flag to a maker. BoostContainer reads the definitions and makes boosts on
 * demand through that table. It keeps every instance in either its handed-out list or its idle
 * list, moving them between the two on acquire and release. BoostList holds the train's running
 * boosts in priority order, calls their update each frame and hands each finished one back to its
 * container.
 */
#include "game/actors/ZelvanBoost.h"

#include <algorithm>
#include <cmath>

#include "engine/ConfigStore.h"
#include "engine/utils.h"
#include "game/actors/ZelvanBoostKinds.h"
#include "game/actors/ZelvanPlayerGoods.h"

namespace Zelvan {

namespace {

// Leaves the field untouched when the key is absent, since getString then returns the null
// default.
void readText(const ConfigStore& cfg, const std::string& key, std::string& field) {
    if (const char* v = cfg.getString(key, nullptr))
        field = v;
}

}  // namespace

// Boost

void Boost::load(const std::string& prefix) {
    const ConfigStore& cfg = ConfigStore::instance();
    readText(cfg, prefix + ".name", _name);
    _priority = cfg.getInteger(prefix + ".priority", _priority);
    _onlyOne = cfg.getBool(prefix + ".onlyOne", _onlyOne);
    _character = cfg.getBool(prefix + ".character", _character);
    readText(cfg, prefix + ".textMessage", _textMessage);
    readText(cfg, prefix + ".analytics", _analytics);
}

bool Boost::update(PlayerGoods& record, ActorPlayer* actorPlayer, float dt) {
    (void)dt;
    XASSERT_AT(actorPlayer, __FILE__);
    // activate sets _firstUpdate again, so the analytics counter rises by one for each activation,
    // not for each frame.
    if (_firstUpdate) {
        _firstUpdate = false;
        if (!_analytics.empty())
            record.get(_analytics)._amount += 1.0f;
    }
    // Returning false means an instant boost leaves the list after its first update.
    return false;
}

// Type table

const std::vector<BoostType>& boostTypeTable() {
    // Built once, on the first call. Every row uses the same maker, which picks the class by the
    // flag passed in.
    static const std::vector<BoostType> table = {
        {"goods", Boost::TypeGoods, createBoostKind},
        {"goodsmultiplier", Boost::TypeGoodsMultiplier, createBoostKind},
        {"magnet", Boost::TypeMagnet, createBoostKind},
        {"shield", Boost::TypeShield, createBoostKind},
        {"hit", Boost::TypeHit, createBoostKind},
        {"speed", Boost::TypeSpeed, createBoostKind},
        {"energy", Boost::TypeEnergy, createBoostKind},
        {"brake", Boost::TypeBrake, createBoostKind},
        {"letter", Boost::TypeLetter, createBoostKind},
        {"camera", Boost::TypeCamera, createBoostKind},
        {"random", Boost::TypeRandom, createBoostKind},
    };
    return table;
}

// Linear scan that returns the first row whose key matches, or null for an unknown key.
const BoostType* findBoostType(const std::string& key) {
    for (const BoostType& t : boostTypeTable())
        if (key == t.key)
            return &t;
    return nullptr;
}

const BoostType* findBoostType(int32_t flag) {
    for (const BoostType& t : boostTypeTable())
        if (t.flag == flag)
            return &t;
    return nullptr;
}

// BoostContainer

void BoostContainer::load() {
    clear();
    const ConfigStore& cfg = ConfigStore::instance();
    for (const std::string& entry : cfg.getList("boost.boosts")) {
        // A missing .type yields an empty key that matches no row, so the entry is skipped like an
        // unknown type.
        const BoostType* type = findBoostType(std::string(cfg.getString(entry + ".type", "")));
        if (!type)
            continue;
        BoostDefinition d;
        // Definitions keep list order; when names repeat, acquire uses the first.
        d.name = cfg.getString(entry + ".name", "");
        d.prefix = entry;
        d.flag = type->flag;
        _definitions.push_back(std::move(d));
    }
}

Boost* BoostContainer::acquire(const std::string& name) {
    // Idle boosts are matched by the name they loaded and are reused without being loaded again.
    for (auto it = _idle.begin(); it != _idle.end(); ++it) {
        if ((*it)->_name == name) {
            Boost* boost = *it;
            _idle.erase(it);
            _active.push_back(boost);
            boost->activate();
            return boost;
        }
    }
    const BoostDefinition* def = nullptr;
    for (const BoostDefinition& d : _definitions) {
        if (d.name == name) {
            def = &d;
            break;
        }
    }
    if (!def)
        return nullptr;
    Boost* boost = createBoost(*def);
    XASSERT_AT(boost, __FILE__);
    if (!boost)
        return nullptr;
    // The container must be set before activate, because the random boost's activate acquires its
    // inner boost through it.
    boost->_container = this;
    boost->load(def->prefix);
    _active.push_back(boost);
    boost->activate();
    return boost;
}

Boost* BoostContainer::createBoost(const BoostDefinition& definition) {
    const BoostType* type = findBoostType(definition.flag);
    return type ? type->create(definition.flag) : nullptr;
}

bool BoostContainer::release(Boost* boost) {
    // A pointer that is already idle or was never handed out is not in _active, so a second
    // release of the same boost returns false. The boost is kept, not deleted.
    auto it = std::find(_active.begin(), _active.end(), boost);
    if (it == _active.end())
        return false;
    _active.erase(it);
    _idle.push_back(boost);
    return true;
}

void BoostContainer::clear() {
    // Both lists are emptied before any boost dies: a boost that gives a boost it holds back to
    // its container on destruction (the random boost) then finds nothing to release into, and
    // every boost is deleted exactly once.
    std::vector<Boost*> active, idle;
    active.swap(_active);
    idle.swap(_idle);
    _definitions.clear();
    for (Boost* b : active)
        delete b;
    for (Boost* b : idle)
        delete b;
}

// BoostList

void BoostList::add(Boost* boost) {
    if (!boost)
        return;
    if (boost->_onlyOne)
        for (Boost* b : _boosts)
            if (b->_onlyOne)
                b->deactivate();
    // Upper-bound insert: with priorities 0,1,1,3, a new boost of priority 1 goes in at index 3,
    // before the 3.
    auto at = std::find_if(_boosts.begin(), _boosts.end(),
                           [boost](const Boost* b) { return b->_priority > boost->_priority; });
    _boosts.insert(at, boost);
}

void BoostList::update(PlayerGoods& record, ActorPlayer* actorPlayer, float dt) {
    // Compacts in place: each boost still running is copied down to slot kept. With results true,
    // false, true, the first and third boosts end in slots 0 and 1 and the list is resized to 2. A
    // finished boost without a container is simply dropped.
    size_t kept = 0;
    for (size_t i = 0; i < _boosts.size(); ++i) {
        Boost* b = _boosts[i];
        if (b->update(record, actorPlayer, dt))
            _boosts[kept++] = b;
        else if (b->_container)
            b->_container->release(b);
    }
    _boosts.resize(kept);
}

void BoostList::deactivateAll() {
    for (Boost* b : _boosts)
        b->deactivate();
}

void BoostList::deactivateType(int32_t flag) {
    for (Boost* b : _boosts)
        if (b->_type == flag)
            b->deactivate();
}

void BoostList::releaseAll() {
    // The list is emptied before any release, so it never holds a pointer to a boost already given
    // back.
    std::vector<Boost*> boosts;
    boosts.swap(_boosts);
    for (Boost* b : boosts)
        if (b->_container)
            b->_container->release(b);
}

}  // namespace Zelvan
