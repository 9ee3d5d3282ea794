#pragma once
// The desktop / headless host: it stands where the phone's system runs the application. It runs
// the loop that replaces the system's application loop and the application's life cycle, and
// gives the OpenGL ES context its drawing surface: the window (HostWindow.h, an SDL2 window
// through EGL) or EGL surfaceless when headless. The input and the timed script (HostInput.h),
// the screenshots (HostScreenshots.h) and the summary line at exit (HostSummary.h) are its parts.
//
// One turn of the run loop is one display refresh:
//   1. the window's and the script's events (touches, keys, tilt, life-cycle), then the
//      accelerometer's sample when one is due;
//   2. the main thread's task queue (every stand-in answers through it);
//   3. the frame driver's tick (display links and timers of the main run loop), unless the
//      application is in the background.
// With a fixed frame time every turn advances the clock by exactly 1/60 s and nothing sleeps.
//
// The game's screen is a phone held upright: --size WxH with W > H is the same phone turned (HxW),
// shown whole in the window (HostWindow.h). Script touches are given on the game's screen.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/plat_linux/host/HostInput.h"
#include "engine/plat_linux/host/HostOptions.h"
#include "engine/plat_linux/host/HostScreenshots.h"
#include "engine/plat_linux/host/HostStart.h"
#include "engine/plat_linux/host/HostSummary.h"
#include "engine/plat_linux/host/HostWindow.h"
#include "engine/plat_linux/host/UIKit.h"

namespace mtl {
class Device;
}

class Host : public ui::GLSurface, private HostInput::LifeCycle {
public:
    // Opens the window (or the headless context) and makes the OpenGL ES context current, points
    // the stores, installs the clock. Null, logged, when the surface cannot be made. With what the
    // start's check settled, its documents folder and script are used as they are.
    static Host* create(const HostOptions& options, const HostStart* start = nullptr);
    static Host* instance();
    // Closes everything the host made (after the application has gone).
    static void destroy();
    // From here on, an interrupt, a terminate from outside or a closed terminal (SIGINT, SIGTERM,
    // SIGHUP) ends the game as the application's terminate does: saved, with its summary and
    // status 0, at the next turn of the run loop; one that comes during the start's checks is
    // taken at the first. A request the loop has not taken within kTerminateGraceSeconds (the
    // main thread held up by a load that stalls) ends the program at once, by the signal, with a
    // line on standard error. The program calls it first thing; create() does it too.
    static void catchTerminationSignals();
    static const unsigned kTerminateGraceSeconds = 10;
    // Tests only: another grace than kTerminateGraceSeconds.
    static void setTerminateGraceForTests(unsigned seconds);
    ~Host() override;

    bool windowed() const { return _window != nullptr; }
    SDL_Window* window() const { return _window ? _window->window() : nullptr; }
    // The game's screen in points (upright) and where the window shows it (window pixels).
    int screenWidth() const { return _screenWidth; }
    int screenHeight() const { return _screenHeight; }
    using Placement = HostWindow::Placement;
    Placement placement() const { return _window ? _window->placement() : Placement(); }

    // The application's loop (UIApplicationMain): makes the delegate, launches it, sends "became
    // active", then turns until the application terminates or the run is over, and finishes.
    int runApplication(const std::string& delegateClass);
    // One turn of the run loop; false once the application has terminated.
    bool turn();
    // Terminates the application when it has not, destroys the delegate, prints the summary.
    void finish();

    // Queues an event for the next turn, as the window delivers it.
    void postEvent(const HostEvent& event);
    // Events due at given refreshes (a script).
    void addScript(const std::vector<HostEvent>& events);

    ui::ApplicationDelegate* delegate() const { return _delegate.get(); }
    bool terminated() const { return _terminated; }
    long framesTicked() const { return _summary.framesTicked(); }
    int presentCount() const { return _presents; }
    // Pixels of the last presented frame, rows top to bottom (empty before a present).
    std::vector<uint8_t> readPresentedPixels(int& width, int& height);
    // The summary line as printed at exit.
    std::string summaryLine() const { return _summary.line(); }

    // ui::GLSurface
    bool makeCurrent() override;
    void present(uint32_t framebuffer, int width, int height) override;

private:
    explicit Host(const HostOptions& options);
    // The window, or the headless context; on the Metal path the system device besides.
    bool open();
    bool launch(const std::string& delegateClass);
    // HostInput::LifeCycle
    void lifeCycleEvent(const HostEvent& event) override;
    bool ended() const override { return _terminated; }
    void resign();
    void becomeActive();
    void enterBackground();
    void enterForeground();
    void terminate();

    HostOptions _options;
    std::unique_ptr<ui::ApplicationDelegate> _delegate;
    std::unique_ptr<HostWindow> _window;
    bool _glReady = false;
    // On the Metal path: the system device the renderer draws on, held so that what it recorded
    // can be told at the end.
    std::shared_ptr<mtl::Device> _metalDevice;

    HostInput _input;
    int _screenWidth = 0, _screenHeight = 0;

    bool _launched = false;
    bool _terminated = false;
    bool _active = false;
    bool _background = false;
    bool _finished = false;

    long _refreshes = 0;
    int _exitStatus = 0;
    // The start was refused over a content file (refuseContentFile): its line stands for the summary.
    std::string _refusal;
    double _startSeconds = 0;
    HostSummary _summary;

    // The frames presented, the last one's framebuffer and size.
    int _presents = 0;
    bool _presentedThisTurn = false;
    uint32_t _lastFramebuffer = 0;
    int _lastWidth = 0, _lastHeight = 0;
    HostScreenshots _screenshots;
};
