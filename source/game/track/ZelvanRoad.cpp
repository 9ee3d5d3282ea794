/*
 * Keeps the chain of levels the train runs on. loadConfig reads tuning values from ConfigStore,
 * and each value falls back to the compiled-in field. extend trims the levels behind to
 * distanceBehind, then requests levels from the level group set until distanceBefore of track lies
 * ahead. appendLevels places each new level on the end of the one before it. advanceLevel moves
 * the current level behind and renumbers roadIndex. restart runs clear, extend, advanceLevel and
 * extend in that order. RoadTrackServices turns the train's slot queries into NearRail searches on
 * the road.
 */
#include "game/track/ZelvanRoad.h"

#include <algorithm>
#include <cstdio>

#include "engine/ConfigStore.h"
#include "engine/utils.h"
#include "engine_game/Scene.h"
#include "game/actors/ZelvanActorItem.h"
#include "game/track/ZelvanLevel.h"
#include "game/track/ZelvanLevelSet.h"

#include "game/track/ZelvanLevelItem.h"

namespace Zelvan {

namespace {

// The config gives jumpMaxAngle in degrees, while the field holds radians.
const float kDegToRad = 0.017453292f;
const float kRadToDeg = 57.29578f;
const float kHalfPi = 1.5707964f;

// A NaN fails the comparison and passes through unchanged.
float atLeastZero(float value) { return value < 0 ? 0 : value; }

}  // namespace

Road* Road::create() { return new Road(); }

Road::Road() {
    // loadConfig at the end reads these durations as its fallbacks, so they must be set first.
    pitchUp.setDuration(0.1f);
    pitchDelay.setDuration(0.5f);
    fly.setDuration(0.1f);
    pitchUp.stop();
    pitchDelay.stop();
    fly.stop();
    loadConfig();
}

Road::~Road() { destroy(); }

void Road::loadConfig() {
    ConfigStore& config = ConfigStore::instance();
    // Each key falls back to the field's current value, so a missing key keeps the compiled-in
    // default.
    autoDistance = atLeastZero(config.getFloat("road.autoDistance", autoDistance));
    jumpMinDistance = atLeastZero(config.getFloat("road.jumpMinDistance", jumpMinDistance));
    jumpMaxDistance = atLeastZero(config.getFloat("road.jumpMaxDistance", jumpMaxDistance));
    heightUpDistance = atLeastZero(config.getFloat("road.heightUpDistance", heightUpDistance));
    heightDownDistance = atLeastZero(config.getFloat("road.heightDownDistance", heightDownDistance));
    // Reversed bounds are swapped, so min 3 and max 2 become min 2 and max 3.
    if (jumpMaxDistance < jumpMinDistance)
        std::swap(jumpMaxDistance, jumpMinDistance);
    // The fallback is converted to degrees so that a missing key yields the same radians. For
    // example, 60 in the config gives 1.047.
    jumpMaxAngle = config.getFloat("road.jumpMaxAngle", jumpMaxAngle * kRadToDeg) * kDegToRad;
    // Clamped to [0, π/2], so 120 degrees becomes 90.
    jumpMaxAngle = std::min(std::max(jumpMaxAngle, 0.0f), kHalfPi);
    distanceBehind = atLeastZero(config.getFloat("road.distanceBehind", distanceBehind));
    // Without track ahead the road holds no level at all, and no run can start on it.
    const float before = config.getFloat("road.distanceBefore", distanceBefore);
    // A zero, negative or NaN value fails this test and the old length stays.
    if (before > 0)
        distanceBefore = before;
    else
        configError("road.distanceBefore", "road.distanceBefore = %g is no positive length; %g kept", before,
                    distanceBefore);
    itemGiftSpace = atLeastZero(config.getFloat("actorItemObstacle.itemGiftSpace", itemGiftSpace));
    itemSide = config.getFloat("levelItem.itemSide", itemSide);
    char text[96];
    // The fallback string is printed from the current vector, so a missing key parses back to the
    // same values.
    std::snprintf(text, sizeof(text), "%g,%g,%g", itemPlayerPos.x, itemPlayerPos.y, itemPlayerPos.z);
    const std::string pos = config.getString("game.itemPlayerPos", text);
    float x = itemPlayerPos.x, y = itemPlayerPos.y, z = itemPlayerPos.z;
    // The vector changes only when all three numbers parse. "1,2" keeps the old position even
    // though x and y were overwritten.
    if (std::sscanf(pos.c_str(), "%f , %f , %f", &x, &y, &z) == 3)
        itemPlayerPos = Vector3(x, y, z);
    itemMagnetDistance = atLeastZero(config.getFloat("game.itemMagnetDistance", itemMagnetDistance));
    itemTime = atLeastZero(config.getFloat("game.itemTime", itemTime));
    pitchDelay.setDuration(atLeastZero(config.getFloat("game.actorItemPitchDelay", pitchDelay._duration)));
    pitchUp.setDuration(atLeastZero(config.getFloat("game.actorItemPitchUp", pitchUp._duration)));
    fly.setDuration(atLeastZero(config.getFloat("game.actorItemFly", fly._duration)));
}

// Only the level items are deleted; the levels are dropped from the lists without being released.
void Road::destroy() {
    for (LevelItem* item : levelItems)
        delete item;
    levelItems.clear();
    behindLevels.clear();
    aheadLevels.clear();
    newLevels.clear();
    slotLists.clear();
    contacts.clear();
}

void Road::addLevelItem(LevelItem* levelItem) {
    if (levelItem)
        levelItems.push_back(levelItem);
}

Level* Road::getCurrentLevel() const { return aheadLevels.empty() ? nullptr : aheadLevels.front(); }

void Road::setCurrentLevelMode(bool running_) {
    // Only the current level's flag is set here; advanceLevel passes the mode on when the current
    // level changes.
    if (running_ == running)
        return;
    running = running_;
    if (Level* current = getCurrentLevel())
        current->runFlag = running;
}

// Physics is disabled but not destroyed, so extend can show the level again and re-enable it.
void Road::hideBehindLevel(Level* level) {
    level->hide();
    level->stopCamera();
    level->stopActors();
    level->stopNearActors();
    level->disablePhysics();
}

// clearing is true only from clear, which also resets the level's index and run flag.
void Road::releaseLevel(Level* level, bool clearing) {
    level->onRoad = false;
    if (clearing) {
        level->roadIndex = 0;
        level->runFlag = false;
    }
    hideBehindLevel(level);
    level->destroyPhysics();
    level->removeProxyObjects();
    // Items are removed from the back through removeLevelActor, which may take them out of the
    // list itself.
    while (!level->items.empty()) {
        const size_t before = level->items.size();
        Actor* actor = level->items.back();
        XAssert(actor ? 1 : 0, "level && actorItem", __FILE__, __LINE__);
        removeLevelActor(level, actor);
        // An entry the level does not take back would keep this loop going.
        if (level->items.size() >= before)
            level->items.pop_back();
    }
}

void Road::extend(float position_, std::vector<Level*>* added) {
    if (!levelGroupSet)
        return;
    position = position_;

    // Behind: show again what came back within reach, hide the nearest level beyond it and let
    // every older one go.
    const int32_t count = int32_t(behindLevels.size());
    // d is the track from the train back to the start of level i. Example with distanceBehind 100,
    // position 30 and behind lengths [50, 40, 60]: i=2 keeps it (d becomes 90), i=1 keeps it (d
    // becomes 130), i=0 is beyond, so k=0 and only the oldest level is released.
    float d = position;
    for (int32_t i = count - 1; i >= 0; --i) {
        Level* level = behindLevels[i];
        if (d < distanceBehind) {
            if (!level->isSceneActive()) {
                level->show();
                level->startActors();
                level->enablePhysics();
            }
            d += level->getLength();
            continue;
        }
        if (i == count - 1 && level->isSceneActive())
            hideBehindLevel(level);
        // k ≤ count − 2, so the newest behind level is never released here, only hidden. With a
        // single behind level k is −1 and nothing is released.
        const int32_t k = std::min(i, count - 2);
        if (k >= 0) {
            for (int32_t j = 0; j <= k; ++j)
                releaseLevel(behindLevels[j], false);
            behindLevels.erase(behindLevels.begin(), behindLevels.begin() + (k + 1));
        }
        break;
    }

    // Ahead: ask for levels until distanceBefore is covered. A level without length covers
    // nothing, so the number of requests per call is bounded.
    float need = -position;
    for (const Level* level : aheadLevels)
        need += level->getLength();
    int requests = 0;
    while (need < distanceBefore) {
        // Skipped levels also count, so one call makes at most kMaxLevelsPerExtend requests.
        if (requests++ >= kMaxLevelsPerExtend) {
            endsShort(need);
            break;
        }
        Level* level = levelGroupSet->nextLevel();
        if (!level) {
            endsShort(need);
            break;
        }
        // A level still on the road (or already taken in this call) is not placed again.
        if (level->onRoad || std::find(newLevels.begin(), newLevels.end(), level) != newLevels.end())
            continue;
        newLevels.push_back(level);
        if (added)
            added->push_back(level);
        need += level->getLength();
    }
    // newLevels is a reused member and is emptied after placement.
    appendLevels(newLevels);
    newLevels.clear();
}

void Road::endsShort(float ahead) {
    // Distances longer than the compiled-in ones are what asks a set for more levels than it
    // holds (their levels stay on the road): such a distance is refused for the compiled-in one,
    // and the levels behind beyond it are let go on the next call.
    bool refused = false;
    const struct {
        const char* key;
        float& field;
    } distances[] = {{"road.distanceBefore", distanceBefore}, {"road.distanceBehind", distanceBehind}};
    for (const auto& d : distances) {
        // Only distances above kDefaultDistance are reset. For example, distanceBefore 250 becomes
        // 100. A NaN is skipped.
        if (!(d.field > kDefaultDistance))
            continue;
        configError(d.key, "%s = %g is more track than level set %s holds; %g used", d.key, d.field,
                    levelGroupSet ? levelGroupSet->key.c_str() : "", kDefaultDistance);
        d.field = kDefaultDistance;
        refused = true;
    }
    if (!refused && !shortLogged)
        Logger::error("Road: level set %s gives %g of %g of track ahead",
                      levelGroupSet ? levelGroupSet->key.c_str() : "", ahead, distanceBefore);
    // Set only on a call that refused nothing, which is the call that logged, so the shortage
    // message appears once.
    shortLogged = shortLogged || !refused;
}

void Road::appendLevels(const std::vector<Level*>& levels) {
    if (levels.empty())
        return;
    Matrix4 m;
    // Without any level the chain starts at a default-constructed Matrix4.
    if (!aheadLevels.empty())
        m = aheadLevels.back()->getEndMatrix();
    else if (!behindLevels.empty())
        m = behindLevels.back()->getEndMatrix();
    for (Level* level : levels) {
        // A level already on the road keeps its place and index.
        if (level->onRoad)
            continue;
        level->onRoad = true;
        // The new level's index is its position in aheadLevels.
        level->roadIndex = int32_t(aheadLevels.size());
        level->show();
        level->resetObjects();
        // Row vectors: the begin node's local matrix first, then the level's placement.
        level->setWorldMatrix(level->getBeginLocalMatrix().inverted() * m);
        m = level->getEndMatrix();
        level->scene->_rayTestable = rayTestOnSetup;
        level->removeProxyObjects();
        level->placeProxyObjects(placeProxies);
        if (placeRandomItems)
            placeItems(level);
        // Under stepwise physics the actors stay hidden until update shows the first two ahead
        // levels, or restart shows them all.
        if (stepwisePhysics)
            level->showActors(false);
        level->enablePhysics();
        level->stopCamera();
        level->startActors();
        // Ray tests are allowed only during setup; update turns them on again for the current
        // level.
        level->scene->_rayTestable = false;
        aheadLevels.push_back(level);
    }
}

void Road::advanceLevel() {
    if (aheadLevels.empty())
        return;
    Level* level = aheadLevels.front();
    level->runFlag = false;
    // position stays relative to the new current level. For example, 130 along a level of length
    // 100 becomes 30.
    position -= level->getLength();
    aheadLevels.erase(aheadLevels.begin());
    behindLevels.push_back(level);
    if (Level* current = getCurrentLevel()) {
        current->runFlag = running;
        current->startCamera();
        current->startConductors();
    }
    // Ahead levels are numbered 0, 1, … and behind levels −m … −1, with the newest at −1.
    for (size_t i = 0; i < aheadLevels.size(); ++i)
        aheadLevels[i]->roadIndex = int32_t(i);
    const int32_t m = int32_t(behindLevels.size());
    for (int32_t j = 0; j < m; ++j)
        behindLevels[j]->roadIndex = j - m;
}

void Road::realignLevels() {
    Matrix4 m;
    for (Level* level : aheadLevels) {
        // Re-lays the ahead chain from a default matrix, with each begin placed on the previous
        // end.
        level->setWorldMatrix(level->getBeginLocalMatrix().inverted() * m);
        m = level->getEndMatrix();
    }
    if (behindLevels.empty())
        return;
    m = aheadLevels.empty() ? Matrix4() : aheadLevels.front()->getBeginMatrix();
    // Behind levels are walked newest first, and each one's end node is placed on the begin of the
    // level after it.
    for (size_t i = behindLevels.size(); i-- > 0;) {
        Level* level = behindLevels[i];
        level->setWorldMatrix(level->getEndLocalMatrix().inverted() * m);
        m = level->getBeginMatrix();
    }
}

void Road::clear() {
    // The level group set and newLevels are left as they are.
    position = 0;
    for (LevelItem* item : levelItems)
        item->reset();
    for (Level* level : behindLevels)
        releaseLevel(level, true);
    for (Level* level : aheadLevels)
        releaseLevel(level, true);
    behindLevels.clear();
    aheadLevels.clear();
}

void Road::restart() {
    clear();
    // The first extend fills the track ahead. advanceLevel moves its first level behind, and the
    // second extend resets position to 0 at the start of the next level and refills.
    extend(0);
    advanceLevel();
    extend(0);
    if (stepwisePhysics) {
        for (Level* level : behindLevels)
            level->showActors(true);
        for (Level* level : aheadLevels)
            level->showActors(true);
    }
}

void Road::update(float dt) {
    pitchUp.tick(dt);
    pitchDelay.tick(dt);
    fly.tick(dt);
    for (LevelItem* item : levelItems)
        item->advanceSpin(dt);
    // Without stepwise physics only the current level takes ray tests; the second-newest behind
    // level is switched off.
    if (!stepwisePhysics) {
        if (Level* current = getCurrentLevel())
            current->scene->_rayTestable = true;
        if (behindLevels.size() >= 2)
            behindLevels[behindLevels.size() - 2]->scene->_rayTestable = false;
    } else {
        for (size_t i = 0; i < aheadLevels.size() && i < 2; ++i)
            aheadLevels[i]->showActors(true);
    }
    for (Level* level : aheadLevels)
        level->update(dt);
    for (Level* level : behindLevels)
        level->update(dt);
}

// ---- The train's view of the road ----

Vector3 RoadTrackServices::getUpAxis(Level* level) { return level ? level->getUpAxis() : Vector3(0, 0, 1); }

bool RoadTrackServices::findNextRail(const RoadSlot& slot, RoadSlot& next) {
    if (!road || !slot.rail || !slot.level)
        return false;
    NearRail nearRail;
    nearRail.current.rail = slot.rail;
    nearRail.current.forward = slot.forward != 0;
    nearRail.current.level = slot.level;
    nearRail.current.distance = 0;
    // autoDistance is the search radius for the continuing rail.
    nearRail.next.distance = road->autoDistance;
    // The level after the slot's first: a lane's continuation lies in the next level, and the
    // slot's own level comes second for junctions inside it.
    const std::vector<Level*>& ahead = road->aheadLevels;
    const auto at = std::find(ahead.begin(), ahead.end(), slot.level);
    if (at != ahead.end() && at + 1 != ahead.end())
        road->findNearRail(&nearRail, *(at + 1));
    // The slot's own level is searched after the next level, for junctions inside it.
    road->findNearRail(&nearRail, slot.level);
    if (!nearRail.next.rail)
        return false;
    next.rail = nearRail.next.rail;
    next.forward = nearRail.next.forward ? 1 : 0;
    next.level = nearRail.next.level;
    // The new slot starts at distance 0 on the found rail.
    next.distance = 0;
    return true;
}

void RoadTrackServices::findSwitchRails(RoadSlot& left, RoadSlot& right, ActorPlayer* player, float from, float to,
                                        int mode, int mode2) {
    // The slots are emptied first, so with no road or no rail found they come back empty.
    left = RoadSlot();
    right = RoadSlot();
    if (!road)
        return;
    NearRail l, r;
    road->findSwitchRails(&l, &r, player, Vector2(from, to), mode, mode2);
    if (l.current.rail) {
        left.rail = l.current.rail;
        left.forward = l.current.forward ? 1 : 0;
        left.level = l.current.level;
    }
    if (r.current.rail) {
        right.rail = r.current.rail;
        right.forward = r.current.forward ? 1 : 0;
        right.level = r.current.level;
    }
}

}  // namespace Zelvan
