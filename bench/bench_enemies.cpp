// 50 sample enemy trains, each with two waggons, driving, braking and turning back on their own
// straight rails of a level with obstacle ranges. Reports the time per train (its waggons included)
// and the heap allocations per steady-state frame (counted by a replaced global operator new).
// Stops with an error when the yard is not whole or its trains stand still.
//
//   build/bench/bench_enemies

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/ConfigStore.h"
#include "engine/clock.h"
#include "engine/random.h"
#include "engine/font/TextFont.h"
#include "engine/render/ResourceManager.h"
#include "engine/sound/sfx.h"
#include "engine_game/Scene.h"
#include "engine_game/World.h"
#include "game/ZelvanSoundInterface.h"
#include "engine_game/Object.h"
#include "engine_game/Transform.h"
#include "game/actors/ZelvanActorEnemy.h"
#include "game/track/ZelvanRail.h"
#include "game/track/ZelvanRailSet.h"

#include "AllocationCounter.h"

namespace {

using namespace Zelvan;

// 50 trains with two waggons each, so 150 actors update per frame.
const int kTrains = 50;
const int kWaggons = 2;
const float kRailLength = 100;

// The level as the trains see it: on the road, running, and one obstacle range on every rail.
struct BenchLevel {
    std::vector<EnemyRange> ranges;
};

// Every level question gets a fixed answer except the ranges. The Level pointer handed in is
// really a BenchLevel, cast at its creation, and get() casts it back, so this reader may only be
// given levels made that way.
class BenchReader : public EnemyLevelReader {
public:
    bool isOnRoad(const Level*) const override { return true; }
    int32_t getRoadIndex(const Level*) const override { return 0; }
    bool isRunning(const Level*) const override { return true; }
    size_t getRangeCount(const Level* level) const override { return get(level)->ranges.size(); }
    bool getRange(const Level* level, size_t index, EnemyRange& out) const override {
        const BenchLevel* l = get(level);
        // An index past the end returns false and leaves out untouched.
        if (index >= l->ranges.size())
            return false;
        out = l->ranges[index];
        return true;
    }

private:
    static const BenchLevel* get(const Level* level) { return reinterpret_cast<const BenchLevel*>(level); }
};

class Yard {
public:
    Yard() {
        // The last argument 0 keeps any OpenAL Soft driver already chosen in the environment.
        setenv("ALSOFT_DRIVERS", "null", 0);
        _stores.reset(new testsupport::ScopedStores(testsupport::contentDir(), _documents.path()));
        IGame::setInstance(&_screen);
        frameTime().dt = 1.0f / 60.0f;
        ConfigStore& config = ConfigStore::instance();
        config.resetForTests();
        config.loadMainFile("configs/config.txt");
        SfxInitParams p;
        p.maxVoices = 16;
        sfx_Init(p);
        SoundInterface::get().loadData("configs/sound.txt");
        // A fixed seed, so random choices repeat from run to run.
        motherRandom().seed(1);

        _world = new World(1);
        registerActorClasses(_world);
        _scene = _world->loadScene("scenes/l01.txt", 1, 0);
        // The reader is installed before the scene check, so the destructor's reset always has
        // something to undo.
        ActorEnemy::setLevelReader(&_reader);
        if (!_scene)
            return;
        Level* level = reinterpret_cast<Level*>(&_level);

        const Vector3 rows[3] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};
        for (int t = 0; t < kTrains; ++t) {
            // Trains sit 4 apart on x: train 0 at 0, train 49 at 196. Each has its own rail along
            // y.
            const float x = 4.0f * (float)t;
            std::vector<RailPoint> points;
            // A point every 5 from 0 to 100 inclusive gives 21 points per rail.
            for (float d = 0; d <= kRailLength; d += 5) {
                RailPoint point;
                point.position = Vector3(x, d, 0);
                point.direction = Vector3(0, 1, 0);
                point.up = Vector3(0, 0, 1);
                points.push_back(point);
            }
            _rails.emplace_back(new Rail("bench", _scene->_root->_transform, points));
            _sets.emplace_back(new RailSet({_rails.back().get()}));
            RailSet* set = _sets.back().get();

            // Train t starts at 30 + 0.2t, so from 30 up to 39.8. Its waggons sit 5 and 10 behind
            // it: 25 and 20 for train 0.
            const float at = 30.0f + 0.2f * (float)t;
            auto* train = dynamic_cast<ActorEnemyTrain*>(
                _world->createObject(_scene, "objects/enemies/enemy_train.object", "Train" + std::to_string(t),
                                     PropertyList(), 1, rows, Vector3(x, at, 0), Vector3(1, 1, 1), nullptr));
            // An early return leaves the yard short, which whole() then reports.
            if (!train)
                return;
            ActorEnemy::setRails(train, level, set, at);
            for (int w = 0; w < kWaggons; ++w) {
                const float wat = at - 5.0f * (float)(w + 1);
                auto* waggon = dynamic_cast<ActorEnemyWaggon*>(_world->createObject(
                    _scene, "objects/enemies/enemy_waggon.object", "Waggon" + std::to_string(t) + "_" + std::to_string(w),
                    PropertyList(), 1, rows, Vector3(x, wat, 0), Vector3(1, 1, 1), nullptr));
                if (!waggon)
                    return;
                ActorEnemy::setRails(waggon, level, set, wat);
                // Each waggon is attached and reset. The train itself is reset only after all its
                // waggons have joined.
                train->addWaggon(waggon);
                waggon->reset();
                waggons.push_back(waggon);
            }
            train->reset();
            trains.push_back(train);
            // An obstacle ahead on the rail, which the train brakes for and turns back at (any
            // visible node stands for the obstacle's actor).
            _level.ranges.push_back(EnemyRange{2, _scene->_root, _rails.back().get(), 80, 3});
        }
    }

    ~Yard() {
        ActorEnemy::setLevelReader(nullptr);
        // The world and its actors go before the rails and rail sets they were given.
        delete _world;
        _sets.clear();
        _rails.clear();
        sfx_Shutdown();
        ResourceManager& rm = ResourceManager::instance();
        for (auto& entry : rm._fonts)
            delete entry.second;
        rm._fonts.clear();
        rm.resetForTests();
        ConfigStore::instance().resetForTests();
        IGame::setInstance(nullptr);
    }

    // One frame as the level runs it: every train, then every waggon.
    void frame() {
        for (ActorEnemyTrain* t : trains)
            t->update();
        for (ActorEnemyWaggon* w : waggons)
            w->update();
    }

    // Whole means 50 trains and 100 waggons.
    bool whole() const { return trains.size() == (size_t)kTrains && waggons.size() == (size_t)(kTrains * kWaggons); }
    // Where the trains are, to see them move.
    std::vector<Vector3> positions() const {
        // Kept in trains order, so two snapshots compare index by index.
        std::vector<Vector3> at;
        for (ActorEnemyTrain* t : trains)
            at.push_back(t->_transform->_world.getTranslation());
        return at;
    }

    std::vector<ActorEnemyTrain*> trains;
    std::vector<ActorEnemyWaggon*> waggons;

private:
    testsupport::TempDir _documents;
    std::unique_ptr<testsupport::ScopedStores> _stores;
    testsupport::FixedSizeGame _screen{540, 960};
    World* _world = nullptr;
    Scene* _scene = nullptr;
    BenchLevel _level;
    BenchReader _reader;
    std::vector<std::unique_ptr<Rail>> _rails;
    std::vector<std::unique_ptr<RailSet>> _sets;
};

// The frame step is fixed at 1/60, so the 120 warm-up frames cover two simulated seconds whatever
// the wall time. Timing and allocations are taken by hand around frame() alone.
void BM_EnemyTrainFrame(benchmark::State& state) {
    Yard yard;
    if (!yard.whole()) {
        state.SkipWithError("the sample enemy trains did not load");
        return;
    }
    for (int n = 0; n < 120; ++n)  // the first frames start everything; then it is steady
        yard.frame();
    const std::vector<Vector3> warmedUp = yard.positions();
    uint64_t allocations = 0;
    double seconds = 0;
    for (auto _ : state) {
        const uint64_t before = benchalloc::count();
        const auto start = std::chrono::steady_clock::now();
        yard.frame();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        allocations += benchalloc::count() - before;
    }
    const std::vector<Vector3> after = yard.positions();
    int moved = 0;
    for (size_t i = 0; i < after.size(); ++i)
        moved += (after[i] - warmedUp[i]).length() > 1e-4f ? 1 : 0;
    if (moved == 0)
        state.SkipWithError("no enemy train moved");
    // This is the total time over the iterations, divided per train. For example, 0.5 ms per frame
    // gives 10,000 ns per train, its two waggons included.
    state.counters["ns_per_train"] = seconds * 1e9 / (double)state.iterations() / kTrains;
    state.counters["allocs_per_frame"] = (double)allocations / (double)state.iterations();
}
BENCHMARK(BM_EnemyTrainFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
