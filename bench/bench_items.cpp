// Level items: placing the random items of one appended level (time and heap allocations per
// placement), and the per-frame item work of a full road with the sample train on it (magnet
// and collection tests, the horn's obstacle scan, the contact test; time and allocations per
// frame, whose goal is none). Allocations are counted by a replaced global operator new. A row
// whose level or train did not load, or that placed no item, stops with an error.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/ConfigStore.h"
#include "engine/random.h"
#include "engine_game/Object.h"
#include "engine_game/Scene.h"
#include "engine_game/World.h"
#include "game/actors/ZelvanActorItem.h"
#include "game/actors/ZelvanActorPlayer.h"
#include "game/actors/ZelvanBoost.h"
#include "game/stage/ZelvanStageCamera.h"
#include "game/track/ZelvanLevel.h"
#include "game/track/ZelvanLevelItem.h"
#include "game/track/ZelvanLevelPool.h"
#include "game/track/ZelvanLevelSet.h"
#include "game/track/ZelvanRoad.h"
#include "../tests/track/support_levels.h"

#include "AllocationCounter.h"

namespace {

using namespace Zelvan;

// kSample is the only scene either benchmark asks for; the full-road frame asks the pool for it
// twelve times, once per level slot.
const char* const kSample = "scenes/l02.bin";

// One LevelItem is added to the road per key in the config list "levelItem.items"; an empty list
// adds none.
void addSampleItems(Road& road, World* world) {
    for (const std::string& key : ConfigStore::instance().getList("levelItem.items"))
        road.addLevelItem(LevelItem::create(world, key));
}

// Counting down with i-- > 0 handles an empty list (the body never runs at size 0) and leaves
// earlier indices untouched while removeItem works on later ones; only ActorItem entries that
// carry a LevelItem are taken back, other items stay on the level.
void takeItemsBack(Road& road, Level* level) {
    for (size_t i = level->items.size(); i-- > 0;)
        if (ActorItem* item = dynamic_cast<ActorItem*>(level->items[i]))
            if (item->getLevelItem())
                road.removeItem(level, item);
}

// Only placeItems is timed: the take-back and the world update that undo it run with timing
// paused, so each iteration places onto the same emptied level.
void BM_PlaceLevelItems(benchmark::State& state) {
    leveltest::SampleLevelWorld w;
    Road road;
    addSampleItems(road, w.world);
    w.pool->markAllUnused();
    Level* level = w.pool->getLevel(kSample);
    w.pool->markAllUsed();
    if (!level) {
        state.SkipWithError("no sample level");
        return;
    }
    road.placeRandomItems = false;
    road.appendLevels({level});
    // Warm the pools and the slot lists.
    for (int i = 0; i < 20; ++i) {
        road.placeItems(level);
        takeItemsBack(road, level);
        // As in the timed loop, the world update follows each take-back, so every warm-up round
        // ends in the state the next placement starts from.
        w.world->update();
    }
    uint64_t allocations = 0, placed = 0, runs = 0;
    for (auto _ : state) {
        // The counter is read right before and after placeItems, so allocations made by
        // takeItemsBack or the world update are not counted.
        const uint64_t before = benchalloc::count();
        road.placeItems(level);
        allocations += benchalloc::count() - before;
        state.PauseTiming();
        // Items are counted before takeItemsBack empties the level; if four runs place 6, 7, 8 and
        // 7 items, placed is 28 and items/level reads 7.0.
        placed += level->items.size();
        ++runs;
        takeItemsBack(road, level);
        w.world->update();
        state.ResumeTiming();
    }
    // There is no return here, so the counters below are still filled; the runs guards only matter
    // when the loop never ran.
    if (placed == 0)
        state.SkipWithError("the level was given no item");
    state.counters["allocs/placement"] = runs ? (double)allocations / (double)runs : 0;
    state.counters["items/level"] = runs ? (double)placed / (double)runs : 0;
    road.clear();
}
BENCHMARK(BM_PlaceLevelItems)->Unit(benchmark::kMicrosecond);

// Six groups of two sample levels make the road, the train stands beside the current level, and
// one frame of updateItems, triggerObstacles and checkCollisions is timed, with allocations
// counted over those three calls only.
void BM_ItemsFrameFullRoad(benchmark::State& state) {
    leveltest::SampleLevelWorld w;
    Road road;
    addSampleItems(road, w.world);
    w.pool->markAllUnused();
    std::vector<Level*> levels;
    for (int i = 0; i < 12; ++i)
        levels.push_back(w.pool->getLevel(kSample));
    w.pool->markAllUsed();
    // Any of the twelve lookups that came back null stops the row before a group is built.
    if (std::count(levels.begin(), levels.end(), nullptr)) {
        state.SkipWithError("no sample level");
        return;
    }
    std::vector<LevelGroup*> groups;
    for (int g = 0; g < 6; ++g) {
        groups.push_back(new LevelGroup("benchItemsGroup" + std::to_string(g)));
        for (int i = 0; i < 2; ++i)
            groups.back()->addLevel(levels[(size_t)(g * 2 + i)]);
    }
    LevelGroupSet* set = new LevelGroupSet("benchItemsSet", groups, {});
    set->reset();
    road.setLevelGroupSet(set);
    road.restart();

    ActorPlayer::registerPlayers(w.world);
    BoostContainer boosts;
    boosts.load();
    static const Vector3 rows[3] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};
    const std::string file = ConfigStore::instance().getString("trainRed.objectFile", "");
    ActorPlayer* train = dynamic_cast<ActorPlayer*>(
        w.world->createObject(nullptr, file, "trainRed", PropertyList(), 0, rows, Vector3(), Vector3(1, 1, 1), nullptr));
    // This early exit runs the same teardown as the end: the road is cleared and unhooked from the
    // set before the set is deleted.
    if (!train || !road.getCurrentLevel()) {
        state.SkipWithError(!train ? "the sample train did not load" : "the road holds no level");
        road.clear();
        road.setLevelGroupSet(nullptr);
        delete set;
        return;
    }
    // The train is initialised, loaded, reset and set running in this order before it is placed.
    train->init();
    train->load("trainRed");
    train->reset();
    train->run();
    StageCamera* camera = StageCamera::create(w.world);
    // Beside the road, within reach of the current level and its neighbours.
    train->setMatrix(road.getCurrentLevel()->getBeginMatrix() * Matrix4::translation(Vector3(30, 20, 0)));
    train->updateTransform();
    road.position = 20;
    train->_cryTimer._lock = 1;  // the horn's scan runs too
    std::vector<ActorItemGift*> collected;
    // The reserve and the clear before each frame, which keeps capacity, mean up to 64 collected
    // gifts add nothing to allocs/frame.
    collected.reserve(64);
    w.world->update();
    uint64_t allocations = 0, frames = 0;
    size_t items = 0;
    // Items are counted once, before any timed frame, across both the ahead and behind lists.
    for (Level* l : road.aheadLevels)
        items += l->items.size();
    for (Level* l : road.behindLevels)
        items += l->items.size();
    if (items == 0)
        state.SkipWithError("the road holds no item");
    for (auto _ : state) {
        const uint64_t before = benchalloc::count();
        collected.clear();
        // Every frame advances by a fixed 1/60 s.
        road.updateItems(collected, train, camera, 1.0f / 60.0f);
        road.triggerObstacles(train);
        road.checkCollisions(w.world, train, camera);
        allocations += benchalloc::count() - before;
        ++frames;
        benchmark::DoNotOptimize(collected.size());
    }
    state.counters["allocs/frame"] = frames ? (double)allocations / (double)frames : 0;
    state.counters["items on road"] = (double)items;
    state.counters["levels"] = (double)(road.aheadLevels.size() + road.behindLevels.size());
    train->detach();
    delete camera;
    road.clear();
    road.setLevelGroupSet(nullptr);
    delete set;
}
BENCHMARK(BM_ItemsFrameFullRoad)->Unit(benchmark::kNanosecond);

}  // namespace
