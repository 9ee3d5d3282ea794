// Loading the whole sample game through the stage's loader on headless OpenGL ES: the time of the
// load (one step a frame, as the game runs it), warm (the first of the iterations fills the file
// cache and the driver's caches), and the time of each kind of step, printed slowest first. Then
// a whole gameplay frame of a run on the sample content (update then render, autopilot, fixed
// 1/60 s, after a warm-up), the run started as a player starts it on a first start (past the
// tutorial page, the map's START), drawn through OpenGL ES (glFinish, so the driver's work counts)
// and through the recording back end (our own CPU cost without a driver): mean and worst time a
// frame and the heap allocations a frame makes on the main thread (operator new and the C
// allocator, counted by support/AllocationCounter), for the run's frames and for those in which
// the road appends no level, the steady state. Either stops with an error when it did not do
// what it times: a load that leaves no train, measured frames without a ride.
//
// The host's loop: the program's own way of playing, the game under the headless host (the window
// and script events, the main thread's tasks, the frame driver) through a first start's tutorial
// run on autopilot: the time of a turn and the heap allocations a turn makes, in all and those of
// the host's own loop (the turn less the game's update and render); and the host turning an idle
// application, whose loop must allocate nothing: a single allocation in its measured turns stops
// that row with an error.
//
// ZELVAN_TRACE_ALLOCS=1 in the environment prints the call stacks of the allocations of the
// steady frames after the frame benchmark (=all: of every measured frame; =appends: of the
// level-append frames of the second half of the run).

#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>
#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

#include "AllocationCounter.h"
#include "GameFixture.h"
#include "TestSupport.h"
#include "engine/ConfigStore.h"
#include "engine/IGame.h"
#include "engine/online/SocialPlatform.h"
#include "engine/clock.h"
#include "engine/plat_iphone/CIphoneGame.h"
#include "engine/plat_linux/AdServices.h"
#include "engine/plat_linux/Analytics.h"
#include "engine/plat_linux/MainThreadQueue.h"
#include "engine/plat_linux/RunServices.h"
#include "engine/plat_linux/SocialServices.h"
#include "engine/plat_linux/storekit/StoreKit.h"
#include "engine/plat_linux/host/Host.h"
#include "engine/random.h"
#include "engine/render/RecordingRender.h"
#include "engine/render/ResourceManager.h"
#include "engine/render/gles2/EglHeadless.h"
#include "game/actors/ZelvanActorPlayer.h"
#include "game/stage/ZelvanApplication.h"
#include "game/stage/ZelvanLoader.h"
#include "game/stage/ZelvanStage.h"
#include "game/track/ZelvanLevelLoadSteps.h"
#include "game/track/ZelvanRoad.h"

using namespace Zelvan;

namespace {

// The process as the program sets it up before the game: its allocator's thresholds (large blocks
// get mappings of their own, which changes what the load's and the driver's big buffers cost), and
// the harness's sound set-up, OpenAL Soft's null device.
struct ProgramProcess {
    ProgramProcess() {
        CIphoneGame::SetUpAllocator();
        setenv("ALSOFT_DRIVERS", "null", 0);
    }
} g_programProcess;

// Each row plays a fresh program's first start, whatever rows ran before it in this process (a
// filter, repetitions, interleaving choose them). The services live as long as the process: the
// social platform keeps the player's profile a stage saved (tutorial seen, region, purse) and
// hands it to the next stage whose documents folder has none, so a later first start would open
// on the main menu; the stand-ins keep their switches, records and observers, the launch switches
// and the caches what the last stage left, the random generators where its run left them. Made at
// a row's start, this drops all of that, and again at its end, once the row's game and host are
// gone.
struct FreshProgram {
    FreshProgram() { reset(); }
    ~FreshProgram() { reset(); }
    static void reset() {
        SocialPlatform::instance().reset();
        platform::resetSocialServices();
        platform::resetAdServices();
        platform::resetAnalytics();
        platform::clearMainThreadTasks();
        platform::clearLaunchSwitches();
        storekit::restart();
        ConfigStore::instance().resetForTests();
        ResourceManager::instance().resetForTests();
        Clock::setPaused(false);
        runReport() = RunReport();
        // The generators as a new process has them (the host seeds only the game's with its seed).
        motherRandom().seed(111);
        autopilotRandom().seed(111);
    }
};

// The game stops at its start without its configuration; a benchmark says why instead.
std::string missingContent() {
    const std::string config = testsupport::contentDir() + "/data/configs/config.txt";
    return testsupport::readFile(config).empty() ? "no sample configuration at " + config : std::string();
}

// "LoadProxy trains" for a step: its class and, for the steps that load one named thing, the name.
std::string stepName(Load* step) {
    if (!step)
        return "(frame without a step)";
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(*step).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : typeid(*step).name();
    std::free(demangled);
    if (name.rfind("Zelvan::", 0) == 0)
        name = name.substr(8);
    if (name.find("LoadLevelStep") != std::string::npos)
        name = "LoadLevel";
    const std::string* what = nullptr;
    if (auto* p = dynamic_cast<LoadProxy*>(step)) what = &p->name;
    if (auto* p = dynamic_cast<LoadAtmosphere*>(step)) what = &p->name;
    if (auto* p = dynamic_cast<LoadLevelSkin*>(step)) what = &p->name;
    if (auto* p = dynamic_cast<LoadLevelItem*>(step)) what = &p->name;
    if (auto* p = dynamic_cast<LoadActorCharacter*>(step)) what = &p->name;
    if (auto* p = dynamic_cast<LoadActorPlayer*>(step)) what = &p->name;
    if (auto* p = dynamic_cast<LoadLevel*>(step)) what = &p->name;
    if (what && !what->empty())
        name += " " + *what;
    return name;
}

// More steps than any load takes: a loader that never empties stops the benchmark.
const int kMostLoadSteps = 10000;

void BM_StageLoad(benchmark::State& state) {
    if (!EglHeadless::shared(270, 480)) {
        state.SkipWithError("no headless context");
        return;
    }
    if (!missingContent().empty()) {
        state.SkipWithError(missingContent().c_str());
        return;
    }
    FreshProgram fresh;
    testsupport::TempDir documents;
    testsupport::ScopedStores stores(testsupport::contentDir(), documents.path());
    testsupport::FixedSizeGame game(270, 480);
    IGame::setInstance(&game);
    struct StepTime {
        double ms = 0;
        int count = 0;
    };
    std::map<std::string, StepTime> steps;  // of the last (warm) load
    double slowest = 0, total = 0, worstTotal = 0;
    std::string slowestName;
    int stepCount = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ConfigStore::instance().resetForTests();
        ResourceManager::instance().resetForTests();
        Application* app = Application::instance();
        steps.clear();
        slowest = 0;
        state.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        const auto t0 = std::chrono::steady_clock::now();
        const bool started = app->OnAppStarted();
        steps["OnAppStarted (queues the steps)"] = {
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(), 1};
        Stage* stage = started ? Stage::get() : nullptr;
        stepCount = 0;
        while (stage && !stage->getLoader()->empty() && stepCount < kMostLoadSteps) {
            const std::string name = stepName(stage->getLoader()->front());
            const auto s0 = std::chrono::steady_clock::now();
            frameTime().dt = 1.0f / 60.0f;
            app->OnUpdate();
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s0).count();
            if (ms > slowest) {
                slowest = ms;
                slowestName = name;
            }
            steps[name].ms += ms;
            ++steps[name].count;
            ++stepCount;
        }
        total = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        worstTotal = std::max(worstTotal, total);
        // A load that stopped early or never ended times nothing of the game's.
        const char* trouble = !stage                             ? "the application did not start"
                              : !stage->getLoader()->empty()         ? "the load did not end"
                              : !stage->getPlayer() || !stepCount    ? "the load left no train"
                                                                     : nullptr;
        if (trouble) {
            Application::destroyInstance();
            state.SkipWithError(trouble);
            break;
        }
        state.PauseTiming();
        Application::destroyInstance();
        state.ResumeTiming();
    }
    IGame::setInstance(nullptr);
    if (state.error_occurred())
        return;
    std::vector<std::pair<std::string, StepTime>> order(steps.begin(), steps.end());
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second.ms > b.second.ms; });
    std::fprintf(stderr, "Load steps of the last load, slowest first (total %.1f ms, %d steps):\n", total, stepCount);
    for (size_t i = 0; i < order.size() && i < 12; ++i)
        std::fprintf(stderr, "  %8.2f ms  %3d x  %s\n", order[i].second.ms, order[i].second.count, order[i].first.c_str());
    state.counters["load_ms"] = total;  // the last load: warm
    state.counters["worst_load_ms"] = worstTotal;
    state.counters["steps"] = stepCount;
    state.counters["slowest_step_ms"] = slowest;
    state.SetLabel("slowest step: " + slowestName);
}
// Three loads: the first warms the caches, the figures are the last one's.
BENCHMARK(BM_StageLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

const int kWarmUpFrames = 120;
const int kMeasuredFrames = 3600;  // a minute of game time

// The game tests' harness (tests/game/GameFixture.h: a temporary documents folder, the sample
// content, fixed frame time and seeds, headless EGL, no sound device) outside a test run, every
// frame drawn. It plays as a player does: past the first start's tutorial page and through the
// map into a run of the start region, which the autopilot steers.
class StagePlay : public GameFixture {
public:
    StagePlay() { _drawEvery = 1; }
    ~StagePlay() override { TearDown(); }
    void TestBody() override {}

    // Empty when a run is on; otherwise what stood in the way.
    std::string startRun() {
        if (!missingContent().empty())
            return missingContent();
        SetUp();
        if (!_app && !EglHeadless::shared(kWidth, kHeight))
            return "no headless EGL context";
        load();
        if (!_menu || !_stage->getLoader()->empty() || !_stage->getPlayer())
            return "the game did not load";
        // SKIP on the tutorial page leads to the map as the main menu's start does; the map's
        // START begins the run.
        if (!tapButton("tutorial", "onMainStart"))
            return "no tutorial page with its SKIP button after the load";
        if (!tapButton("map", "onMapStart"))
            return "SKIP did not lead to the map and its START button";
        if (!reaches("hud") || _stage->getState() != Stage::StateRunning)
            return "START began no run";
        return std::string();
    }

    using GameFixture::frame;
    Stage* stage() const { return _stage; }
};

// Mean and worst of a set of frames.
struct FrameFigures {
    double total = 0, worst = 0;
    uint64_t allocations = 0, worstAllocations = 0;
    int frames = 0, allocatingFrames = 0;

    void add(double ms, uint64_t made) {
        allocatingFrames += made ? 1 : 0;
        total += ms;
        worst = std::max(worst, ms);
        allocations += made;
        worstAllocations = std::max(worstAllocations, made);
        ++frames;
    }
    void report(benchmark::State& state, const std::string& prefix) const {
        state.counters[prefix + "mean_ms"] = frames ? total / frames : 0;
        state.counters[prefix + "worst_ms"] = worst;
        state.counters[prefix + "allocs_per_frame"] = frames ? (double)allocations / frames : 0;
        state.counters[prefix + "worst_allocs"] = (double)worstAllocations;
        state.counters[prefix + "allocating_frames"] = allocatingFrames;
    }
};

// arg 0: OpenGL ES; arg 1: the recording back end, made current for this benchmark only.
void BM_StageFrame(benchmark::State& state) {
    const bool recording = state.range(0) != 0;
    const char* traceSetting = std::getenv("ZELVAN_TRACE_ALLOCS");
    const bool trace = traceSetting && *traceSetting && std::string(traceSetting) != "0";
    const bool traceAll = trace && std::string(traceSetting) == "all";
    // =appends: only the level-append frames of the second half of the run, once the pools of
    // level items and proxies have mostly grown.
    const bool traceAppends = trace && std::string(traceSetting) == "appends";
    benchalloc::countOnlyThisThread();
    FreshProgram fresh;
    Render* previous = Render::current();
    RecordingRender* recorder = recording ? RecordingRender::create() : nullptr;
    // The recorder's log of calls is the test tool's, not the game's.
    if (recorder)
        recorder->logCalls = false;
    {
        StagePlay play;
        const std::string trouble = play.startRun();
        if (!trouble.empty())
            state.SkipWithError(trouble.c_str());
        for (int i = 0; trouble.empty() && i < kWarmUpFrames; ++i)
            play.frame();
        if (!recording)
            glFinish();

        Stage* stage = play.stage();
        Road* road = stage ? stage->getRoad() : nullptr;
        ActorPlayer* player = stage ? stage->getPlayer() : nullptr;
        const float startDistance = player ? player->_goods._distance : 0;
        // A run's frames end with the train's crash: the frames from there on belong to the end
        // of the run (the wreck, the revive offer), not to the run; frames in the menus are
        // neither.
        FrameFigures all, steady, appending;
        int afterCrash = 0;
        if (trace)
            benchalloc::traceStart();
        for (auto _ : state) {
            const size_t aheadBefore = road ? road->aheadLevels.size() : 0;
            const Level* lastBefore = road && aheadBefore ? road->aheadLevels.back() : nullptr;
            const bool crashed = player && player->isCrashed();
            const bool running = stage && stage->getState() == Stage::StateRunning;
            const uint64_t traced = benchalloc::traceCount();
            const uint64_t before = benchalloc::count();
            const auto t0 = std::chrono::steady_clock::now();
            play.frame();
            if (!recording)
                glFinish();
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            const uint64_t made = benchalloc::count() - before;
            // The road appended a level when its last level ahead changed (a level the pool hands
            // out again is never the one it replaces at the end).
            const size_t aheadAfter = road ? road->aheadLevels.size() : 0;
            const bool appended = aheadAfter > aheadBefore || (aheadAfter && road->aheadLevels.back() != lastBefore);
            // The frame of the crash itself does the crash's once-a-run work (the wreck's physics).
            // A frame outside a run (in the menus) is no run frame either.
            const bool wrecked = crashed || (player && player->isCrashed());
            if (wrecked || !running) {
                afterCrash += wrecked ? 1 : 0;
                if (trace)
                    benchalloc::traceRewind(traced);
                continue;
            }
            all.add(ms, made);
            (appended ? appending : steady).add(ms, made);
            if (trace && !traceAll && (traceAppends ? !appended || all.frames < kMeasuredFrames / 2 : appended))
                benchalloc::traceRewind(traced);
        }
        if (trace) {
            benchalloc::traceStop();
            benchalloc::traceReport(stderr, 40);
        }
        const float distance = player ? player->_goods._distance - startDistance : 0;
        if (trouble.empty()) {
            // A minute of riding goes some way and appends levels as the train goes.
            if (all.frames == 0)
                state.SkipWithError("the measured frames hold no run: the game stood in the menus");
            else if (distance <= 0)
                state.SkipWithError("the train did not ride in the run's frames");
            else if (appending.frames == 0)
                state.SkipWithError("the run's frames appended no level to the road");
        }
        all.report(state, "");
        steady.report(state, "steady_");
        state.counters["append_frames"] = appending.frames;
        state.counters["append_allocs_per_frame"] = appending.frames ? (double)appending.allocations / appending.frames : 0;
        state.counters["append_mean_ms"] = appending.frames ? appending.total / appending.frames : 0;
        state.counters["run_frames"] = all.frames;
        state.counters["frames_after_crash"] = afterCrash;
        state.counters["distance"] = distance;
        state.SetLabel(recording ? "recording back end" : "OpenGL ES");
    }
    // Device records in the cache belong to the renderer that made them.
    ResourceManager::instance().resetForTests();
    if (recorder) {
        Render::setCurrent(previous);
        delete recorder;
    }
}
BENCHMARK(BM_StageFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(kMeasuredFrames);

// An application that does nothing but ask for its frames: what is left of a turn is the host's.
struct IdleGame : IGameEventHandler {
    bool OnAppStarted() override {
        IGame* game = IGame::instance();
        game->SetAnimationFrameInterval(1);
        game->SetAnimating(true);
        return true;
    }
    void OnUpdate() override {
        if (IGame::instance())
            IGame::instance()->RequestDraw();
    }
};

// Hands every call on to the game, counting the allocations the game's calls make apart from the
// host's own.
class CountingHandler : public IGameEventHandler {
public:
    explicit CountingHandler(IGameEventHandler* game) : _game(game) {}
    uint64_t gameAllocations = 0;
    long updates = 0;

    void OnInitWindow(int& generation, float scale, int w, int h, sGameSettings& settings) override {
        counted([&] { _game->OnInitWindow(generation, scale, w, h, settings); });
    }
    bool OnAppStarted() override {
        bool started = true;
        counted([&] { started = _game->OnAppStarted(); });
        return started;
    }
    int OnAppTerminate() override {
        int result = 0;
        counted([&] { result = _game->OnAppTerminate(); });
        return result;
    }
    void OnAppPause() override { counted([&] { _game->OnAppPause(); }); }
    void OnAppResume() override { counted([&] { _game->OnAppResume(); }); }
    void OnEnterBackground() override { counted([&] { _game->OnEnterBackground(); }); }
    void OnEnterForeground() override { counted([&] { _game->OnEnterForeground(); }); }
    void OnMemoryWarning() override { counted([&] { _game->OnMemoryWarning(); }); }
    void OnRender() override { counted([&] { _game->OnRender(); }); }
    void OnUpdate() override {
        ++updates;
        counted([&] { _game->OnUpdate(); });
    }
    bool OnOpenURL(const char* url, const char* source) override {
        bool opened = false;
        counted([&] { opened = _game->OnOpenURL(url, source); });
        return opened;
    }
    void OnAccelerometer(const AccelerometerSample& sample) override {
        counted([&] { _game->OnAccelerometer(sample); });
    }
    void OnLaunchURL(const char* url) override { counted([&] { _game->OnLaunchURL(url); }); }
    int OnInputEvent(int source, const InputEvent& event) override {
        int result = 1;
        counted([&] { result = _game->OnInputEvent(source, event); });
        return result;
    }

private:
    // The game's calls nest (an update asks for its frame, which renders at once): the outermost
    // counts.
    template <typename F>
    void counted(F call) {
        const uint64_t before = benchalloc::count();
        ++_depth;
        call();
        if (--_depth == 0)
            gameAllocations += benchalloc::count() - before;
    }
    IGameEventHandler* _game;
    int _depth = 0;
};

const int kHostWarmUpTurns = 300;
const int kHostMeasuredTurns = 1200;

// arg 0: the game, from its first start into the tutorial's run on autopilot; arg 1: an idle
// application. Both on headless OpenGL ES at the harness's small size, as the program runs.
void BM_HostLoop(benchmark::State& state) {
    const bool idle = state.range(0) != 0;
    benchalloc::countOnlyThisThread();
    FreshProgram fresh;
    const std::string trouble = missingContent();
    if (!trouble.empty()) {
        state.SkipWithError(trouble.c_str());
        for (auto _ : state) {
        }
        return;
    }
    testsupport::TempDir dir;
    HostOptions options;
    options.headless = true;
    options.fixedDt = true;
    options.width = 270;
    options.height = 480;
    options.manualLoop = true;
    options.screenshotEvery = 0;
    options.autopilot = true;
    options.hasSeed = true;
    options.seed = 3;
    options.content = testsupport::contentDir();
    options.documents = dir.file("documents");
    Host* host = Host::create(options);
    IdleGame idleGame;
    IGameEventHandler* game = idle ? static_cast<IGameEventHandler*>(&idleGame) : Application::instance();
    CountingHandler handler(game);
    int started = -1;
    if (host) {
        // Past the first start's tutorial page into its run, as a player taps.
        std::vector<std::string> errors;
        host->addScript(parseHostScript("0 points 540 960\n0 await tutorial 3000\n30 tap 270 600\n", errors));
        char name[] = "zelvan";
        char* argv[] = {name, nullptr};
        sGameSettings settings;
        settings.colorBits = 24;
        settings.depthBits = 24;
        settings.reservedFlag = 1;
        settings.accelerometerHz = 60.0;
        started = CIphoneGame::Start(1, argv, settings, &handler);
    }
    if (!host || started != 0)
        state.SkipWithError("the host did not start the application");
    bool alive = host && started == 0;
    for (int i = 0; alive && i < kHostWarmUpTurns; ++i)
        alive = host->turn();
    const RunReport& report = runReport();
    const double distanceBefore = report.distance;
    const long ticksBefore = host ? host->framesTicked() : 0;
    uint64_t allocations = 0, gameAllocations = 0, hostWorst = 0;
    double total = 0, worst = 0;
    int turns = 0;
    for (auto _ : state) {
        if (!alive)
            continue;
        const uint64_t before = benchalloc::count(), gameBefore = handler.gameAllocations;
        const auto t0 = std::chrono::steady_clock::now();
        alive = host->turn();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        const uint64_t made = benchalloc::count() - before, byGame = handler.gameAllocations - gameBefore;
        allocations += made;
        gameAllocations += byGame;
        hostWorst = std::max(hostWorst, made - byGame);
        total += ms;
        worst = std::max(worst, ms);
        ++turns;
    }
    const long ticked = host ? host->framesTicked() - ticksBefore : 0;
    if (host && started == 0) {
        if (!alive)
            state.SkipWithError("the application ended before the measured turns were over");
        else if (ticked < turns)
            state.SkipWithError("some measured turns ticked no frame");
        else if (!idle && runReport().distance <= distanceBefore)
            state.SkipWithError("the train did not ride in the measured turns: the game stood in the menus");
        else if (idle && allocations > 0)
            state.SkipWithError(("the idle application's loop allocated " + std::to_string(allocations) + " times in " +
                                 std::to_string(turns) + " turns (the host's own: " +
                                 std::to_string(allocations - gameAllocations) + "); it must allocate nothing")
                                    .c_str());
    }
    state.counters["turns"] = turns;
    state.counters["mean_ms"] = turns ? total / turns : 0;
    state.counters["worst_ms"] = worst;
    state.counters["allocs_per_turn"] = turns ? (double)allocations / turns : 0;
    state.counters["host_allocs_per_turn"] = turns ? (double)(allocations - gameAllocations) / turns : 0;
    state.counters["host_worst_allocs"] = (double)hostWorst;
    state.SetLabel(idle ? "an idle application" : "the game's tutorial run");
    CIphoneGame::destroyInstance();
    if (!idle)
        Application::destroyInstance();
    ResourceManager::instance().resetForTests();
}
BENCHMARK(BM_HostLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(kHostMeasuredTurns);

}  // namespace
