// A level's content: gift rows and occupied ranges built once, and the roll of chance nodes,
// groups, proxies and waggons on every visit; objects put on and taken off the level.

#include <algorithm>
#include <cstdlib>

#include "engine/ConfigStore.h"
#include "engine/random.h"
#include "engine/render/PSParticleSystem.h"
#include "engine/utils.h"
#include "engine_game/Object.h"
#include "engine_game/Scene.h"
#include "engine_game/Transform.h"
#include "engine_game/World.h"
#include "game/actors/ZelvanActor.h"
#include "game/actors/ZelvanEffectContainer.h"
#include "game/actors/ZelvanObjectTree.h"
#include "game/track/ZelvanLevel.h"
#include "game/track/ZelvanLevelActors.h"
#include "game/track/ZelvanProxyContainer.h"

namespace Zelvan {

namespace la = levelactors;

namespace {

// Every roll in this file draws from the shared mother generator, so the number and order of draws
// decide the outcome for a given seed.
float draw() { return (float)motherRandom().nextDouble(); }

// Items of one gift row at most. A row runs between two gift nodes of a level, a few dozen metres
// at an item's spacing; a spacing of a ten-thousandth of a metre would make hundreds of thousands
// of actors of every row and hold the load for minutes.
const int32_t kMaxRowItems = 256;

// Only the first match is removed. The result tells callers whether the value was listed, which
// decides, for example, whether an object still has to be unplaced.
template <class T>
bool eraseFirst(std::vector<T>& list, const T& value) {
    auto it = std::find(list.begin(), list.end(), value);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

template <class T>
bool contains(const std::vector<T>& list, const T& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// One gift node near a rail. Chance is a percentage from 0 to 100, distance is measured along its
// rail set, alone means it lays a row of its own, and taken means it already starts or ends a row.
struct GiftEntry {
    Actor* gift;
    float chance;
    float distance;
    bool alone;
    bool taken;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Built once

void Level::buildGiftRows() {
    // With no rail sets no gift can sit on a rail, so no rows are built.
    if (railSets.empty())
        return;
    std::vector<int32_t> setOrder;
    std::vector<std::vector<GiftEntry>> lists;
    // First pass: each gift node is made inactive and grouped by its nearest rail set, in the
    // order the sets are first met. A gift farther than onRailDistance from every rail stays
    // inactive and belongs to no row.
    for (Object* node : scene->_nodes) {
        if (node->_typeId != TypeGift)
            continue;
        Actor* gift = static_cast<Actor*>(node);
        la::setGiftRowFlag(gift, true);
        gift->setActive(false);
        RailHit hit;
        if (!findNearestRail(hit, gift->getWorldPosition(), onRailDistance))
            continue;
        bool alone = la::giftAlone(gift);
        if (!alone)
            alone = gift->getProperty("alone") != nullptr;
        float giftChance = 100;
        // Clamped after atof: "150" gives 100, "-5" gives 0, and text that is not a number gives
        // 0.
        if (const std::string* value = gift->getProperty("chance"))
            giftChance = std::min(100.0f, std::max(0.0f, (float)std::atof(value->c_str())));
        // A set flag marks a paired gift, whose row is laid with pooled copies; an alone gift's
        // node is itself the item laid.
        la::setGiftRowFlag(gift, !alone);
        // setOrder[n] is the rail set index of lists[n].
        auto at = std::find(setOrder.begin(), setOrder.end(), hit.railSetIndex);
        if (at == setOrder.end()) {
            setOrder.push_back(hit.railSetIndex);
            lists.emplace_back();
            at = setOrder.end() - 1;
        }
        lists[(size_t)(at - setOrder.begin())].push_back({gift, giftChance, hit.setDistance, alone, false});
    }

    // Second pass, per rail set: gifts are sorted by distance (stable, so ties keep scene order),
    // and each gift not yet taken starts a row.
    for (size_t l = 0; l < lists.size(); ++l) {
        std::vector<GiftEntry>& entries = lists[l];
        std::stable_sort(entries.begin(), entries.end(),
                         [](const GiftEntry& a, const GiftEntry& b) { return a.distance < b.distance; });
        for (size_t i = 0; i < entries.size(); ++i) {
            GiftEntry& e = entries[i];
            if (e.taken)
                continue;
            e.taken = true;
            GiftRow row;
            row.railSetIndex = setOrder[l];
            row.startDistance = e.distance;
            row.items.push_back({e.gift, Matrix4()});
            bool alone = e.alone;
            if (!alone) {
                size_t j = i + 1;
                // A paired row ends at the next gift further along that has the same source name.
                while (j < entries.size() && entries[j].gift->getSourceName() != e.gift->getSourceName())
                    ++j;
                if (j < entries.size()) {
                    entries[j].taken = true;
                    row.length = entries[j].distance - e.distance;
                    // Both ends must show: with chances of 50 and 80 the row shows at 50 * 0.01 *
                    // 80 = 40 percent.
                    row.chance = e.chance * 0.01f * entries[j].chance;
                } else {
                    // With no partner the gift falls back to a single item, and its flag is
                    // cleared so its own node is laid.
                    alone = true;
                    la::setGiftRowFlag(e.gift, false);
                }
            }
            if (alone) {
                // With the length equal to one spacing, the laying loop stops after one item: it
                // lays at d = 0, then d = density is not below density.
                row.length = la::itemDensity(e.gift);
                row.chance = e.chance;
            }
            giftRows.push_back(std::move(row));
        }
    }

    // Third pass: each row's rail set is rewound and moved to the row start, and the start gift
    // becomes the template from which the item list is rebuilt.
    for (GiftRow& row : giftRows) {
        RailSet* set = railSets[(size_t)row.railSetIndex];
        set->reset(true);
        set->move(row.startDistance);
        Actor* templ = row.items.front().actor;
        row.items.clear();
        const float density = la::itemDensity(templ);
        // A length that is not positive, NaN included, leaves the row with no items.
        if (!(row.length > 0))
            continue;
        float d = 0, angle = 0;
        int32_t laid = 0;
        // Lays one item, then one more every spacing while d stays below the length. With a length
        // of 10 and a spacing of 3, items go at 0, 3, 6 and 9, and d ends at 12.
        do {
            // The check runs before each item, so a row holds at most kMaxRowItems items.
            if (laid++ == kMaxRowItems) {
                // Only a spacing far below an item's size lays so many: the row ends here.
                const std::string key = templ->getSourceName() + ".density";
                configError(key, "Gift row of %s on level %s: more than %d items %g apart; the rest of the row is "
                            "left out",
                            templ->getSourceName().c_str(), getName().c_str(), (int)kMaxRowItems, density);
                break;
            }
            const Vector3 f = set->getDirection();
            const Vector3 u = set->getUp();
            const Vector3 q = set->getPosition() + u * railOffset.z;
            Actor* item = templ;
            if (la::giftRowFlag(templ)) {
                ObjectPool* pool = scene->getObjectPool(templ->getSourceName());
                Object* made = pool ? pool->acquire(0) : nullptr;
                // If the pool yields nothing, or something that is not an actor, the row keeps the
                // items laid so far.
                if (!made || !isActor(made))
                    break;
                item = static_cast<Actor*>(made);
                item->_pool = pool;
                item->_typeId = templ->_typeId;
                item->setLights(scene->_lights);
            }
            // The item starts from the identity pose, so that its spin and the rail frame act on a
            // known state.
            item->reset();
            item->setActive(false);
            const Vector3 identity[3] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};
            item->setTransform(identity, Vector3(), Vector3(1, 1, 1));
            // Each item turns one rotation step further than the one before it.
            la::itemRotate(item, angle);
            const Matrix4& w = item->_transform->_world;
            Vector3 rows[3] = {w.row3(0), w.row3(1), w.row3(2)};
            // Row-vector form: the item's own turn comes first, then the rail frame.
            if (la::itemOriented(item)) {
                // The item's frame: X across the rail, Y along it, Z up.
                Matrix4 frame;
                frame.setRow3(0, f.cross(u));
                frame.setRow3(1, f);
                frame.setRow3(2, u);
                Matrix4 present;
                for (int k = 0; k < 3; ++k)
                    present.setRow3(k, rows[k]);
                const Matrix4 turned = present * frame;
                for (int k = 0; k < 3; ++k)
                    rows[k] = turned.row3(k);
            }
            // The item sits at the rail point, raised by railOffset.z along the rail's up.
            item->_transform->setWorld(rows, q);
            item->updateTransform();
            // The local matrix saved here is what resetObjects puts back.
            row.items.push_back({item, item->_transform->_local});
            angle += la::itemRotStep(item);
            set->move(density);
            d += density;
        } while (density > 0 && d < row.length);
    }
}

// Junction ranges are fixed, g metres long, and lie on both sides of each join between consecutive
// rails of a set. Rails of 100 and 50 metres give a range from 95 to 100 on rail 0 and one from
// 100 to 105 on rail 1.
void Level::addJunctionRanges() {
    const float g = ConfigStore::instance().getFloat("level.itemGiftSpace", 5.0f);
    for (size_t i = 0; i < railSets.size(); ++i) {
        const std::vector<Rail*>& rails = railSets[i]->getRails();
        if (rails.size() < 2)
            continue;
        float s = 0;
        for (size_t j = 0; j < rails.size(); ++j) {
            const float len = rails[j]->getLength();
            // s is the length of all earlier rails, so setDistance is measured along the whole
            // set.
            if (j > 0)
                occupiedRanges.push_back({RangeJunction, RangeFixed, nullptr, (int32_t)i, s, rails[j], 0, g});
            if (j + 1 < rails.size())
                occupiedRanges.push_back(
                    {RangeJunction, RangeFixed, nullptr, (int32_t)i, s + len - g, rails[j], len - g, g});
            s += len;
        }
    }
    // Scene obstacles get a range too; dynamic ones are moving and are left out when items are
    // placed.
    for (Object* node : scene->_nodes)
        if (node->_typeId == TypeObstacleItem)
            addOccupiedRange(static_cast<Actor*>(node), la::obstacleDynamic(static_cast<Actor*>(node)));
}

// Returns false for a null actor, an actor off every rail, or one without bounds. Types other than
// those in the switch are still added, with kind 0.
bool Level::addOccupiedRange(Actor* actor, bool moving) {
    if (!actor)
        return false;
    RailHit hit;
    if (!findNearestRail(hit, actor->getWorldPosition(), onRailDistance))
        return false;
    int32_t kind = 0;
    switch (actor->_typeId) {
    case TypeEnemyTrain:
    case TypeEnemyWaggon: kind = RangeEnemy; break;
    case TypeObstacleItem: kind = la::obstacleShield(actor) ? RangeShield : RangeDeathly; break;
    case TypeGift: kind = RangeGift; break;
    default: kind = 0; break;
    }
    const int32_t mode = moving ? RangeMoving : RangeFixed;
    // A gift range starts at the gift's own projection and is one item spacing long.
    if (kind == RangeGift) {
        occupiedRanges.push_back({kind, mode, actor, hit.railSetIndex, hit.setDistance, hit.rail, hit.railDistance,
                                  la::itemDensity(actor)});
        return true;
    }
    Vector3 mn, mx;
    if (!getObjectScaledBounds(actor, false, false, mn, mx))
        return false;
    // The rail's cursor is moved to read the direction at the hit point, then restored, so other
    // readers of the rail keep their place.
    const RailPos saved = hit.rail->getRailPos();
    hit.rail->setPosition(hit.position);
    const Vector3 f = hit.rail->getDirection();
    hit.rail->setPosition(saved);
    const Vector3 y = actor->_transform->_world.row3(1);
    // The range runs along the actor's Y extent. With Y bounds from -2 to 3 it starts 2 metres
    // back when Y faces along the rail and 3 metres back when it faces against it; either way it
    // is 5 metres long.
    const float offset = f.dot(y) > 0 ? mn.y : -mx.y;
    occupiedRanges.push_back({kind, mode, actor, hit.railSetIndex, hit.setDistance + offset, hit.rail,
                              hit.railDistance + offset, mx.y - mn.y});
    return true;
}

// Moving, visible actors are projected again onto the rail they were first found on, never onto
// another rail.
void Level::updateMovingRanges() {
    for (OccupiedRange& range : occupiedRanges) {
        if (range.mode != RangeMoving || !range.actor || range.actor->_hidden || !range.rail)
            continue;
        Vector3 mn, mx;
        if (!getObjectScaledBounds(range.actor, false, false, mn, mx))
            continue;
        const RailPos saved = range.rail->getRailPos();
        range.rail->projectPoint(range.actor->getWorldPosition());
        const float d = range.rail->getDistance();
        const Vector3 f = range.rail->getDirection();
        range.rail->setPosition(saved);
        // The distance along the set is the length of earlier rails plus the distance on this rail
        // plus the bounds offset.
        const float s = summedLengthBefore(railSets[(size_t)range.railSetIndex], range.rail);
        const Vector3 y = range.actor->_transform->_world.row3(1);
        const float offset = f.dot(y) > 0 ? mn.y : -mx.y;
        range.setDistance = s + d + offset;
        range.railDistance = d + offset;
    }
}

// ---------------------------------------------------------------------------------------------
// The visit roll

void Level::setNodeHiddenActive(Object* node, bool hidden) {
    node->setHidden(hidden);
    const uint8_t active = hidden ? 0 : 1;
    if (node->_active != active) {
        node->_active = active;
        node->onActiveChanged();
    }
}

// Each node gets back the hidden and active states stored for it by its index within its group.
void Level::restoreGroupStates() {
    for (std::vector<NodeGroup>* list : {&randomGroups, &selectGroups, &linkGroups, &waggonGroups})
        for (NodeGroup& g : *list)
            for (size_t k = 0; k < g.nodes.size(); ++k) {
                Object* node = g.nodes[k];
                node->setHidden(g.startHidden[k] != 0);
                if (node->_active != g.startActive[k]) {
                    node->_active = g.startActive[k];
                    node->onActiveChanged();
                }
            }
}

void Level::rollVisiblePercent(Object* node) {
    if (!isActor(node))
        return;
    const std::string* value = static_cast<Actor*>(node)->getProperty("visible_percent");
    if (!value)
        return;
    const float p = (float)std::atof(value->c_str());
    // Shown when draw * 100 <= p. With p = 30, a draw of 0.25 shows the node and a draw of 0.5
    // hides it. Nodes without the property use up no draw.
    setNodeHiddenActive(node, draw() * 100 > p);
}

void Level::placeProxyObjects(bool withProxies) {
    // Every roll starts from the groups as the scene made them; without this a group hides one
    // more plain node on every visit until none is left.
    restoreGroupStates();

    // The steps run in this order: percent rolls, empties, groups, link propagation, proxies, gift
    // rows, waggons. Each later step sees what the earlier ones hid.
    for (Object* node : scene->_nodes)
        rollVisiblePercent(node);
    for (Object* object : placedObjects)
        rollVisiblePercent(object);

    for (auto& entry : scene->_empties) {
        Object* node = entry.second->node;
        const PropertyMap& properties = entry.second->properties;
        bool visible = properties.count("visible_always") != 0;
        if (!visible) {
            auto percent = properties.find("visible_percent");
            const float p = percent == properties.end() ? 100.0f : (float)std::atof(percent->second.c_str());
            // Without visible_always, an empty needs the proxy container to report a proxy at its
            // percent, which defaults to 100. With no container the empty is hidden.
            visible = proxyContainer && proxyContainer->hasProxy(entry.first, p);
        }
        setNodeHiddenActive(node, !visible);
    }

    for (NodeGroup& g : randomGroups) {
        // Hides one node per group. With three nodes the index is 2.5 times the draw, cut down to
        // 0, 1 or 2; the check below drops any index past the end.
        const size_t k = (size_t)(((float)g.nodes.size() - 0.5f) * draw());
        if (k < g.nodes.size())
            setNodeHiddenActive(g.nodes[k], true);
    }
    // Keeps only the drawn node and hides every other one in the group.
    for (NodeGroup& g : selectGroups) {
        const size_t k = (size_t)(((float)g.nodes.size() - 0.5f) * draw());
        for (size_t n = 0; n < g.nodes.size(); ++n)
            if (n != k)
                setNodeHiddenActive(g.nodes[n], true);
    }
    // All or nothing: if any earlier step hid one member, the whole group is hidden.
    for (std::vector<NodeGroup>* list : {&linkGroups, &waggonGroups})
        for (NodeGroup& g : *list) {
            bool anyHidden = false;
            for (Object* node : g.nodes)
                anyHidden = anyHidden || node->_hidden;
            if (anyHidden)
                for (Object* node : g.nodes)
                    setNodeHiddenActive(node, true);
        }

    // Runs after the empties are decided, because spawning skips hidden ones.
    if (withProxies)
        spawnProxyObjects();

    // A shown row's items join the items list once; a hidden row's items are removed, which does
    // nothing for items not listed.
    for (GiftRow& row : giftRows) {
        row.shown = draw() * 100 <= row.chance;
        for (GiftRowItem& item : row.items) {
            if (row.shown) {
                if (contains(items, item.actor))
                    continue;
                item.actor->setActive(isSceneActive());
                item.actor->reset();
                items.push_back(item.actor);
            } else {
                removeItem(item.actor);
            }
        }
    }

    // Runs last, so that proxies spawned on this visit can stand in for their empties.
    attachWaggons();
}

// Each visible empty that yields an object gets it placed and handed on by type: enemies, gifts as
// placed items, everything else as placed objects.
void Level::spawnProxyObjects() {
    if (!proxyContainer)
        return;
    proxyContainer->prepareLevel();
    for (auto& entry : scene->_empties) {
        Object* node = entry.second->node;
        if (node->_hidden)
            continue;
        Object* object = proxyContainer->spawn(entry.first, true);
        if (!object)
            continue;
        // The empty's world matrix is followed by the level root's, in row form.
        const Matrix4 placed = node->_transform->_world * rootWorld();
        const Vector3 rows[3] = {placed.row3(0), placed.row3(1), placed.row3(2)};
        object->_transform->setWorld(rows, placed.getTranslation());
        object->updateTransform();
        switch (object->_typeId) {
        case TypeEnemyTrain:
        case TypeEnemyWaggon: addEnemy(static_cast<Actor*>(object)); break;
        case TypeGift:
            addItem(static_cast<Actor*>(object), true);
            static_cast<Actor*>(object)->refreshNodes();
            break;
        default:
            giveLights(object);
            object->reset();
            placedObjects.push_back(object);
            if (object->_typeId == TypeObstacleItem)
                addOccupiedRange(static_cast<Actor*>(object), la::obstacleDynamic(static_cast<Actor*>(object)));
            break;
        }
        // The placement lets removeProxyObjects and attachWaggons find the object from its empty.
        proxyPlacements.push_back({node, object});
    }
    proxyContainer->updateDelays();
}

// Removes from the back; when removeObject drops the placement, the list shrinks, otherwise the
// entry is popped here, so each pass shortens the list.
void Level::removeProxyObjects() {
    while (!proxyPlacements.empty()) {
        Object* object = proxyPlacements.back().object;
        const size_t before = proxyPlacements.size();
        removeObject(object);
        // An object the lists no longer knew still leaves its placement.
        if (proxyPlacements.size() == before) {
            proxyPlacements.pop_back();
            if (proxyContainer)
                proxyContainer->release(object);
        }
    }
}

void Level::attachWaggons() {
    // An actor node stands for itself; any other node stands for the object spawned for it, or for
    // nothing.
    auto resolve = [this](Object* node) -> Object* {
        if (isActor(node))
            return node;
        for (const ProxyPlacement& p : proxyPlacements)
            if (p.node == node)
                return p.object;
        return nullptr;
    };
    // The first member resolving to a train takes every member that resolves to a waggon.
    for (NodeGroup& g : waggonGroups) {
        Actor* train = nullptr;
        for (Object* node : g.nodes) {
            Object* o = resolve(node);
            if (o && o->_typeId == TypeEnemyTrain) {
                train = static_cast<Actor*>(o);
                break;
            }
        }
        if (!train)
            continue;
        // A train keeps its waggons between visits: start from none, or every visit adds them again.
        la::trainClearWaggons(train);
        for (Object* node : g.nodes) {
            Object* o = resolve(node);
            if (o && o->_typeId == TypeEnemyWaggon)
                la::trainAddWaggon(train, static_cast<Actor*>(o));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Putting on and taking off

void Level::giveLights(Object* object) {
    if (isActor(object)) {
        Actor* actor = static_cast<Actor*>(object);
        actor->setParticleSystem(particleSystem);
        actor->setLights(scene->_lights);
    } else {
        world->setLights(object, scene->_lights);
    }
}

// Undoes giveLights: no particle system and default lights.
void Level::unplace(Object* object) {
    if (isActor(object)) {
        Actor* actor = static_cast<Actor*>(object);
        actor->setParticleSystem(nullptr);
        actor->setDefaultLights();
    } else {
        world->setDefaultLights(object);
    }
}

// Removes only one range, matching the single range added for each placement.
void Level::dropFirstRange(Actor* actor) {
    for (auto it = occupiedRanges.begin(); it != occupiedRanges.end(); ++it)
        if (it->actor == actor) {
            occupiedRanges.erase(it);
            return;
        }
}

// The object goes back to the proxy container only if it was a proxy placement.
bool Level::dropPlacement(Object* object) {
    for (auto it = proxyPlacements.begin(); it != proxyPlacements.end(); ++it)
        if (it->object == object) {
            proxyPlacements.erase(it);
            if (proxyContainer)
                proxyContainer->release(object);
            return true;
        }
    return false;
}

// A duplicate or null actor is ignored. The actor is active only while the scene is.
void Level::addItem(Actor* actor, bool placed) {
    if (!actor || contains(items, actor))
        return;
    actor->setActive(isSceneActive());
    actor->reset();
    items.push_back(actor);
    if (!placed)
        return;
    giveLights(actor);
    placedObjects.push_back(actor);
    if (actor->_typeId == TypeGift)
        addOccupiedRange(actor, false);
    else if (actor->_typeId == TypeObstacleItem)
        // The road lays obstacles too; without their range the autopilot (and the boosts that
        // steer) would run straight into them.
        addOccupiedRange(actor, la::obstacleDynamic(actor));
}

// The enemy must not already belong to a scene. If it is off every rail it is logged and not
// added.
void Level::addEnemy(Actor* enemy) {
    if (!enemy)
        return;
    XAssert(la::enemyScene(enemy) ? 0 : 1, "!actorEnemy->getScene()", __FILE__, __LINE__);
    RailHit hit;
    if (!findNearestRail(hit, enemy->getWorldPosition(), onRailDistance)) {
        Logger::error("Not found rail for actorEnemy(%s) in level(%s)!", enemy->_name.c_str(), getName().c_str());
        XAssert(0, "false", __FILE__, __LINE__);
        return;
    }
    la::enemySetRails(enemy, this, hit.railSet, hit.setDistance);
    enemy->reset();
    enemies.push_back(enemy);
    giveLights(enemy);
    placedObjects.push_back(enemy);
    // Enemies always get a moving range, so their position is refreshed by updateMovingRanges.
    addOccupiedRange(enemy, true);
}

// Returns false for an actor not in items. After the emitters are handled it leaves items, placed
// objects, ranges and placements in turn.
bool Level::removeItem(Actor* actor) {
    if (!actor || !contains(items, actor))
        return false;
    actor->flushConductors();
    // The item's live emitters finish where they are, as the level's; they are stopped so they
    // end once their particles have died instead of emitting for as long as the level lives.
    if (actor->_effects) {
        // Each emitter is stopped and handed to the level's list once, checked with contains,
        // however many effects share it.
        for (EffectContainer::Effect* effect : actor->_effects->_effects) {
            for (const EffectContainer::Effect::Instance& instance : effect->_instances) {
                if (!instance.emitter || contains(emitters, instance.emitter))
                    continue;
                if (particleSystem)
                    particleSystem->stopEmitter(instance.emitter);
                emitters.push_back(instance.emitter);
            }
            if (effect->_psEmitterInstance && !contains(emitters, effect->_psEmitterInstance)) {
                if (particleSystem)
                    particleSystem->stopEmitter(effect->_psEmitterInstance);
                emitters.push_back(effect->_psEmitterInstance);
            }
            // The actor keeps no reference to emitters the level now holds.
            effect->clearInstances();
        }
    }
    actor->setActive(false);
    eraseFirst(items, actor);
    if (eraseFirst(placedObjects, static_cast<Object*>(actor)))
        unplace(actor);
    dropFirstRange(actor);
    dropPlacement(actor);
    return true;
}

// A train drops its waggons before it leaves its rails.
bool Level::removeEnemy(Actor* actor) {
    if (!actor || !contains(enemies, actor))
        return false;
    // Clears the train's own waggon list before the train is detached.
    if (actor->_typeId == TypeEnemyTrain)
        la::trainClearWaggons(actor);
    la::enemySetRails(actor, nullptr, nullptr, 0);
    eraseFirst(enemies, actor);
    if (eraseFirst(placedObjects, static_cast<Object*>(actor)))
        unplace(actor);
    dropFirstRange(actor);
    dropPlacement(actor);
    return true;
}

// Enemies and gifts go through their own removal. Any other object is removed only if it is in
// placedObjects.
bool Level::removeObject(Object* object) {
    if (!object)
        return false;
    if (object->_typeId == TypeEnemyTrain || object->_typeId == TypeEnemyWaggon)
        return removeEnemy(static_cast<Actor*>(object));
    if (object->_typeId == TypeGift)
        return removeItem(static_cast<Actor*>(object));
    // An object not in placedObjects is left alone, and false is returned.
    if (!eraseFirst(placedObjects, object))
        return false;
    unplace(object);
    // Not by type id: a smashed obstacle has already changed its id, yet still holds its range.
    if (isActor(object))
        dropFirstRange(static_cast<Actor*>(object));
    dropPlacement(object);
    return true;
}

// Rail sets are reset, gifts only when their snap flag is set, and every enemy.
void Level::resetActors() {
    resetRailSets();
    for (Actor* item : items)
        if (item->_typeId == TypeGift && la::giftSnap(item)) {
            item->reset();
            item->refreshNodes();
        }
    for (Actor* enemy : enemies)
        enemy->reset();
}

void Level::resetObjects() {
    scene->resetObjects();
    for (GiftRow& row : giftRows)
        for (GiftRowItem& item : row.items) {
            // Puts each row item back to the matrix saved when its row was laid, at unit scale.
            const Vector3 rows[3] = {item.matrix.row3(0), item.matrix.row3(1), item.matrix.row3(2)};
            item.actor->setTransform(rows, item.matrix.getTranslation(), Vector3(1, 1, 1));
            item.actor->refreshNodes();
        }
}

}  // namespace Zelvan
