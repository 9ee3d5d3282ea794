/*
 * Gives the platform tests a game side to drive. Recorder takes the game's callbacks and logs each
 * as a string in calls, except accelerometer samples and input events, which go to lists of their
 * own. It can draw through the renderer or with a plain GL clear, and wait or burn CPU in updates.
 * headlessOptions and gameSettings build the usual set-up. PlatformRun creates the host, starts
 * the game with its recorder and destroys the game instance when it goes.
 */
#include "PlatformTestSupport.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

#include "engine/plat_linux/PlatformPaths.h"
#include "engine/render/Render.h"
#include "engine/render/RenderTarget.h"

namespace platformtest {

void Recorder::OnInitWindow(int& generation, float unusedScale, int w, int h, sGameSettings& settings) {
    // The scale is logged cut to an int; settings.contentScale is overridden only when
    // contentScale is zero or more, so a negative value keeps the caller's settings.
    calls.push_back("OnInitWindow " + std::to_string(generation) + " " + std::to_string((int)unusedScale) + " " +
                    std::to_string(w) + "x" + std::to_string(h));
    if (contentScale >= 0)
        settings.contentScale = contentScale;
}

bool Recorder::OnAppStarted() {
    calls.push_back("OnAppStarted");
    IGame* game = IGame::instance();
    game->SetOrientationMode(0);
    game->SetAnimationFrameInterval(frameInterval);
    game->SetAnimating(true);
    // The platform is not active yet: this must not draw.
    game->RequestDraw();
    // The target is made only when the renderer is in use and one is current; OnAppTerminate takes
    // it back out and deletes it.
    if (useRenderer && Render::current())
        screen = Render::current()->createRenderTarget();
    return true;
}

int Recorder::OnAppTerminate() {
    calls.push_back("OnAppTerminate");
    if (screen) {
        if (Render* render = Render::current()) {
            auto& targets = render->targets;
            // The target leaves the renderer's list before it is deleted, so the list keeps no
            // pointer to freed memory.
            targets.erase(std::remove(targets.begin(), targets.end(), screen), targets.end());
        }
        delete screen;
        screen = nullptr;
    }
    return 0;
}

void Recorder::OnRender() {
    calls.push_back("OnRender");
    // With the renderer, the frame is beginFrame then render and clearColour is unused; without
    // it, the frame is only a clear to clearColour.
    if (useRenderer) {
        if (Render* render = Render::current()) {
            render->beginFrame();
            render->render();
        }
        return;
    }
    glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void Recorder::OnUpdate() {
    calls.push_back("OnUpdate");
    // Sleeping lets wall time pass with no CPU time; updateWorkMs below spends CPU time instead.
    if (updateWaitMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(updateWaitMs));
    if (updateWorkMs > 0) {
        // Work on the main thread itself: its CPU clock runs for as long.
        timespec start, now;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        // volatile keeps the loop from being optimised away; the clock is read after each 1000
        // increments. The nanosecond part may go negative: from 1.9 s to 2.1 s it is 1000 ms minus
        // 800 ms, which gives 200 ms.
        volatile unsigned spin = 0;
        do {
            for (int i = 0; i < 1000; ++i)
                spin = spin + 1;
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        } while ((now.tv_sec - start.tv_sec) * 1000.0 + (now.tv_nsec - start.tv_nsec) / 1e6 < updateWorkMs);
    }
    if (drawOnUpdate && IGame::instance())
        IGame::instance()->RequestDraw();
}

bool Recorder::OnOpenURL(const char* url, const char* source) {
    // Every URL is accepted; the source is logged between brackets.
    calls.push_back(std::string("OnOpenURL ") + url + " [" + source + "]");
    return true;
}

void Recorder::OnAccelerometer(const AccelerometerSample& sample) { samples.push_back(sample); }

void Recorder::OnRemoteNotificationToken(const char* token) { calls.push_back(std::string("OnToken ") + token); }

void Recorder::OnRemoteNotification(const char* alert, int badge, const char* sound) {
    calls.push_back(std::string("OnRemoteNotification ") + alert + " " + std::to_string(badge) + " " + sound);
}

void Recorder::OnLaunchURL(const char* url) { calls.push_back(std::string("OnLaunchURL ") + url); }

int Recorder::OnInputEvent(int source, const InputEvent& event) {
    (void)source;
    inputs.push_back(event);
    return 0;
}

int Recorder::count(const std::string& name) const { return (int)std::count(calls.begin(), calls.end(), name); }

// Per-frame OnUpdate and OnRender are dropped, so tests compare only the order of the other calls.
std::vector<std::string> Recorder::lifeCycle() const {
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (c != "OnUpdate" && c != "OnRender")
            out.push_back(c);
    return out;
}

HostOptions headlessOptions(int width, int height) {
    HostOptions o;
    o.headless = true;
    o.fixedDt = true;
    o.width = width;
    o.height = height;
    // With manualLoop the host advances only when turns calls turn.
    o.manualLoop = true;
    o.screenshotEvery = 0;
    o.content = testsupport::contentDir();
    return o;
}

sGameSettings gameSettings() {
    sGameSettings s;
    s.colorBits = 24;
    s.depthBits = 24;
    s.reservedFlag = 1;
    s.accelerometerHz = 60.0;
    return s;
}

PlatformRun::PlatformRun(const HostOptions& options, const sGameSettings& settings) {
    host = Host::create(options);
    // With no host the failure is recorded and Start is never called, so startResult keeps its
    // default.
    if (!host) {
        ADD_FAILURE() << "no host";
        return;
    }
    char name[] = "zelvan";
    char* argv[] = {name, nullptr};
    startResult = CIphoneGame::Start(1, argv, settings, &recorder);
}

PlatformRun::~PlatformRun() { CIphoneGame::destroyInstance(); }

bool PlatformRun::turns(int n) {
    // Stops at the first turn that returns false, with the rest not run.
    for (int i = 0; i < n; ++i)
        if (!host->turn())
            return false;
    return true;
}

void PlatformRun::script(const std::string& text) {
    std::vector<std::string> errors;
    host->addScript(parseHostScript(text, errors));
    EXPECT_TRUE(errors.empty()) << errors.front();
}

HostEvent touch(int phase, const std::vector<HostEvent::Finger>& fingers) {
    HostEvent e;
    e.kind = HostEvent::Touch;
    e.phase = phase;
    e.fingers = fingers;
    return e;
}

HostEvent lifeCycle(HostEvent::Kind kind) {
    HostEvent e;
    e.kind = kind;
    return e;
}

}  // namespace platformtest
