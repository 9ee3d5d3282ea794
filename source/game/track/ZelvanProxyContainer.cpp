/*
 * Turns named placeholder nodes of a level into decoration objects drawn from weighted object
 * pools. load reads each proxy's groups and their (weight, file) lists from the config store,
 * loading every object file into the world, and prepareLevel then draws each group's object types
 * for the coming level. For a placeholder, hasProxy runs the groups' timed, difficulty-scaled
 * visibility test and stores the winning group under the node's name in _chosenGroups. spawn then
 * reads that group, picks an object type, takes an object from its pool and sets it up. addTime
 * advances the clock that delays and ramps read, updateDelays rolls new delays and forgets every
 * choice, and release hands objects back by source name.
 */
#include "game/track/ZelvanProxyContainer.h"

#include <algorithm>
#include <cstdlib>

#include "engine/ConfigStore.h"
#include "engine/platform.h"
#include "engine/random.h"
#include "engine/utils.h"
#include "engine_game/Object.h"
#include "engine_game/Scene.h"
#include "engine_game/World.h"
#include "game/actors/ZelvanObjectTree.h"

namespace Zelvan {

namespace {

// Rows of the identity rotation passed to setTransform, so every spawned object leaves spawn at
// the origin, unrotated and at unit scale.
const Vector3 kIdentityRows[3] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};
// Far more types than any level has placeholders: more draws would only slow every level down.
const int32_t kMaxTypesPerLevel = 1024;

// One draw from the shared motherRandom, narrowed to float; every random choice in this file comes
// through here.
float nextRandom() { return (float)motherRandom().nextDouble(); }

// An empty prefix matches any text.
bool beginsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// A weight word: any text that reads as a number, else 0.
float readWeight(const std::string& word) { return std::strtof(word.c_str(), nullptr); }

}  // namespace

// A proxy owns its groups and deletes them with itself.
Proxy::~Proxy() {
    for (ProxyGroup* group : groups)
        delete group;
}

ProxyContainer* ProxyContainer::create() { return new ProxyContainer(); }

ProxyContainer::~ProxyContainer() { clear(); }

// Deletes every proxy, and through Proxy's destructor its groups, then forgets all placeholder
// choices; the destructor relies on this.
void ProxyContainer::clear() {
    for (Proxy* proxy : _proxies)
        delete proxy;
    _proxies.clear();
    _chosenGroups.clear();
}

// The clock time from which the group may show again: now plus a delay drawn evenly between
// visibleDelayMin and visibleDelayMax. With _time 10, min 2, max 6 and a draw of 0.25, this gives
// 10 + 2 + 1 = 13.
float ProxyContainer::nextVisibleFrom(const ProxyGroup& group) const {
    return _time + group.visibleDelayMin + nextRandom() * (group.visibleDelayMax - group.visibleDelayMin);
}

void ProxyContainer::load(World* world, const std::string& section) {
    _world = world;
    const ConfigStore& config = ConfigStore::instance();

    for (const std::string& proxyKey : config.getList(section + ".proxies")) {
        Proxy* proxy = nullptr;
        // A proxy is made only once one of its groups lists object files, so a proxy whose groups
        // list none is never added and findProxy cannot match it.
        for (const std::string& groupKey : config.getList(proxyKey + ".groups")) {
            const ConfigStore::WordList& files = config.getList(groupKey + ".objectFiles");
            if (files.empty())
                continue;
            if (!proxy) {
                proxy = new Proxy();
                proxy->name = config.getString(proxyKey + ".objectName", "");
                const int32_t limit = config.getInteger<int32_t>(proxyKey + ".numPerLevel", 0);
                // Zero means no limit: spawn checks the count only when numPerLevel is above 0.
                proxy->numPerLevel = limit < 1 ? 0 : limit;
            }

            ProxyGroup* group = new ProxyGroup();
            group->name = config.getString(groupKey + ".name", groupKey.c_str());
            group->difficultyVisiblePercentMin = config.getFloat(groupKey + ".difficultyVisiblePercentMin", 100.0f);
            group->difficultyVisiblePercentMax = config.getFloat(groupKey + ".difficultyVisiblePercentMax", 100.0f);
            group->difficultyVisiblePercentTime = config.getFloat(groupKey + ".difficultyVisiblePercentTime", 0.0f);
            group->visibleDelayMin = config.getFloat(groupKey + ".visibleDelayMin", 0.0f);
            group->visibleDelayMax = config.getFloat(groupKey + ".visibleDelayMax", 0.0f);
            // Each level draws its types anew, so the number is held to what a level could use.
            const int32_t types =
                config.getInteger<int32_t>(groupKey + ".typePerLevel", 0, INT32_MIN, kMaxTypesPerLevel);
            // Values below 1 become 0; prepareLevel then draws no types for the group, and spawn
            // draws from all its objects each time.
            group->typePerLevel = types < 1 ? 0 : types;
            // The first delay is drawn from the current _time at load; reset draws it again from
            // time 0.
            group->nextVisible = nextVisibleFrom(*group);

            // (weight, file) pairs; an odd last word is ignored.
            for (size_t i = 0; i + 1 < files.size(); i += 2) {
                // In the list "2 rock.obj 1 tree.obj", rock gets weight 2 and tree weight 1.
                const std::string& file = files[i + 1];
                if (file.empty())
                    continue;
                // A null world counts as a failed load, so without a world the group is kept but
                // holds no objects.
                if (!world || !world->loadObjectFile(file)) {
                    // A decoration the content names but does not ship (or one that does not
                    // load: the bundle's own, as a documents' copy gives way to it): the content
                    // is to be fixed, and the start is refused.
                    Logger::error("Object file(%s) not found!", file.c_str());
                    if (world)
                        refuseContentFile(file.c_str(),
                                          "does not load: the decoration " + proxyKey + " cannot be made");
                    continue;
                }
                ProxyObject entry;
                entry.enabled = true;
                // Entries start enabled; setObjectEnabled can later take one out of pickType's
                // draws.
                entry.weight = readWeight(files[i]);
                entry.pool = world->getObjectPool(file);
                group->objects.push_back(entry);
            }
            proxy->groups.push_back(group);
        }
        if (proxy)
            _proxies.push_back(proxy);
    }
}

// Restarts the clock and redraws every group's first delay from time 0; placeholder choices are
// kept until updateDelays or the node's next hasProxy.
void ProxyContainer::reset() {
    _time = 0;
    for (Proxy* proxy : _proxies)
        for (ProxyGroup* group : proxy->groups)
            group->nextVisible = nextVisibleFrom(*group);
}

void ProxyContainer::addTime(float seconds) { _time += seconds; }

// Zeroes each proxy's spawn count and draws typePerLevel types per group for the coming level. A
// type can be drawn more than once, which makes it likelier in spawn; a failed draw with no
// enabled entry is dropped, so a group can end with fewer types.
void ProxyContainer::prepareLevel() {
    for (Proxy* proxy : _proxies) {
        proxy->count = 0;
        for (ProxyGroup* group : proxy->groups) {
            group->levelTypes.clear();
            for (int32_t i = 0; i < group->typePerLevel; ++i) {
                const int32_t type = pickType(*group);
                if (type != -1)
                    group->levelTypes.push_back(type);
            }
        }
    }
}

// The first proxy, in config order, whose name is a prefix of the node name: with proxies "tree"
// and "treeBig", the node "treeBig01" matches "tree".
Proxy* ProxyContainer::findProxy(const std::string& nodeName) const {
    for (Proxy* proxy : _proxies)
        if (beginsWith(nodeName, proxy->name))
            return proxy;
    return nullptr;
}

// Any earlier choice for the node is cleared first, so a failed test leaves no old group for spawn
// to use.
bool ProxyContainer::hasProxy(const std::string& nodeName, float percentage) {
    Proxy* proxy = findProxy(nodeName);
    auto chosen = _chosenGroups.find(nodeName);
    if (chosen != _chosenGroups.end())
        chosen->second = -1;
    if (!proxy)
        return false;

    float p = percentage;
    // Groups are tried in order and the first to pass wins; groups still inside their delay are
    // skipped.
    for (size_t i = 0; i < proxy->groups.size(); ++i) {
        const ProxyGroup& group = *proxy->groups[i];
        if (_time < group.nextVisible)
            continue;
        float ramp = 1.0f;
        if (group.difficultyVisiblePercentTime > 0)
            ramp = std::min(1.0f, _time / group.difficultyVisiblePercentTime);
        // The percentage is scaled by the group's visible percent, ramped from Min to Max over
        // difficultyVisiblePercentTime seconds. With percentage 50, Min 50, Max 100, time 30 and
        // ramp time 60: ramp 0.5, factor 75, p = 37.5. p is not restored, so the next group is
        // tested against this reduced value.
        p = p * 0.01f *
            (group.difficultyVisiblePercentMin +
             (group.difficultyVisiblePercentMax - group.difficultyVisiblePercentMin) * ramp);
        p = std::min(100.0f, std::max(0.0f, p));
        if (nextRandom() * 100.0f <= p) {
            if (chosen != _chosenGroups.end())
                chosen->second = (int32_t)i;
            else
                _chosenGroups.emplace(nodeName, (int32_t)i);
            return true;
        }
    }
    return false;
}

// Finds the proxy, checks its per-level limit, chooses a group and an object type, and takes an
// object from that type's pool. The count rises before the later checks, so a spawn that then
// fails still uses up one of numPerLevel.
Object* ProxyContainer::spawn(const std::string& nodeName, bool buildPhysics) {
    Proxy* proxy = findProxy(nodeName);
    if (!proxy || proxy->groups.empty())
        return nullptr;
    if (proxy->numPerLevel > 0 && proxy->count >= proxy->numPerLevel)
        return nullptr;
    ++proxy->count;

    // The group that passed this placeholder's visibility test; a placeholder shown without one
    // ("visible_always") draws a group.
    int32_t groupIndex = -1;
    auto chosen = _chosenGroups.find(nodeName);
    if (chosen != _chosenGroups.end()) {
        groupIndex = chosen->second;
        chosen->second = -1;
    }
    const size_t n = proxy->groups.size();
    if (groupIndex < 0 || (size_t)groupIndex >= n)
        groupIndex = (int32_t)(uint32_t)(nextRandom() * ((float)n - 0.5f));
    ProxyGroup& group = *proxy->groups[std::min((size_t)groupIndex, n - 1)];

    int32_t index;
    // With no types drawn for the level, a type is drawn by weight now; otherwise one of the
    // level's types is chosen evenly, repeats counting more.
    if (group.levelTypes.empty()) {
        index = pickType(group);
    } else {
        const size_t m = group.levelTypes.size();
        const size_t pick = (size_t)(int32_t)(nextRandom() * ((float)m - 0.5f));
        index = group.levelTypes[std::min(pick, m - 1)];
    }
    if (index < 0 || (size_t)index >= group.objects.size())
        return nullptr;
    ObjectPool* pool = group.objects[index].pool;
    if (!pool)
        return nullptr;
    Object* object = pool->acquire(0);
    if (!object)
        return nullptr;

    // Applies the description the world holds for the pool's file, when there is a world, then
    // sets the object to the identity placement.
    applyDescriptionTransforms(object, _world ? _world->loadObjectFile(pool->_path) : nullptr);
    object->setTransform(kIdentityRows, Vector3(), Vector3(1, 1, 1));
    if (buildPhysics && _world)
        buildObjectPhysics(_world, nullptr, object, 2);
    setObjectPhysicsEnabled(object, true);
    return object;
}

// Groups whose delay has run out get a new one from the current time; groups still waiting keep
// theirs.
void ProxyContainer::updateDelays() {
    for (Proxy* proxy : _proxies)
        for (ProxyGroup* group : proxy->groups)
            if (_time >= group->nextVisible)
                group->nextVisible = nextVisibleFrom(*group);
    // The level's decoration is over: no placeholder keeps a choice into the next level.
    for (auto& entry : _chosenGroups)
        entry.second = -1;
}

// Hands the object back to each pool whose path equals its source name, turning its physics off
// first.
void ProxyContainer::release(Object* object) {
    if (!object)
        return;
    const std::string& source = object->getSourceName();
    for (Proxy* proxy : _proxies)
        for (ProxyGroup* group : proxy->groups)
            for (ProxyObject& entry : group->objects) {
                if (!entry.pool || entry.pool->_path != source)
                    continue;
                setObjectPhysicsEnabled(object, false);
                entry.pool->release(object);
            }
}

// Only the proxy matching the node name is searched; the first entry across its groups whose pool
// path equals objectFile is returned.
ProxyObject* ProxyContainer::findObject(const std::string& name, const std::string& objectFile) {
    Proxy* proxy = findProxy(name);
    if (!proxy)
        return nullptr;
    for (ProxyGroup* group : proxy->groups)
        for (ProxyObject& entry : group->objects)
            if (entry.pool && entry.pool->_path == objectFile)
                return &entry;
    return nullptr;
}

bool ProxyContainer::setObjectEnabled(const std::string& name, const std::string& objectFile, bool enabled) {
    ProxyObject* entry = findObject(name, objectFile);
    if (!entry)
        return false;
    entry->enabled = enabled;
    return true;
}

// Weighted draw over enabled entries, negative weights counting as 0. With weights 1 and 3 the sum
// is 4; a draw of 0.625 gives t = 2.5, which falls to 1.5 after the first entry and below 0 at the
// second, so index 1. When every enabled weight is 0, t starts at 0 and the first enabled entry
// wins; with none enabled the result is -1.
int32_t ProxyContainer::pickType(const ProxyGroup& group) {
    if (group.objects.empty())
        return -1;
    float sum = 0;
    for (const ProxyObject& entry : group.objects)
        if (entry.enabled)
            sum += std::max(0.0f, entry.weight);
    float t = nextRandom() * sum;
    for (size_t i = 0; i < group.objects.size(); ++i) {
        const ProxyObject& entry = group.objects[i];
        if (!entry.enabled)
            continue;
        t -= std::max(0.0f, entry.weight);
        if (t <= 0)
            return (int32_t)i;
    }
    return -1;
}

}  // namespace Zelvan
