#include "engine/plat_linux/host/Host.h"

// The host made and ended, its run loop (one turn a display refresh), the application's life
// cycle, and the drawing surface it gives the OpenGL ES context.

#include <GLES2/gl2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "engine/clock.h"
#include "engine/plat_linux/MainThreadQueue.h"
#include "engine/plat_linux/PlatformPaths.h"
#include "engine/plat_linux/RunServices.h"
#include "engine/plat_linux/metal/Metal.h"
#include "engine/random.h"
#include "engine/render/gles2/EglHeadless.h"
#include "engine/utils.h"

namespace {

Host* g_host = nullptr;
std::atomic<bool> g_interrupted{false};
volatile sig_atomic_t g_signal = 0;
unsigned g_terminateGrace = Host::kTerminateGraceSeconds;
const double kFixedStep = 1.0 / 60.0;

// The loop takes the request at its next turn; the alarm ends a program whose main thread is held
// up elsewhere meanwhile (both are safe in a signal handler, as is what the alarm's handler does).
void onSignal(int signal) {
    if (g_interrupted.exchange(true))
        return;
    g_signal = signal;
    ::alarm(g_terminateGrace);
}

void onTerminateNotTaken(int) {
    static const char line[] = "zelvan: the game did not take the request to end in time; it ends at once\n";
    (void)!::write(2, line, sizeof line - 1);
    std::signal(g_signal, SIG_DFL);
    std::raise(g_signal);
}

const int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The frame timer reads the run loop's time, so every frame advances exactly one fixed step.
ClockTime fixedClockSource() {
    const double t = ui::RunLoop::main().now();
    ClockTime c;
    c.sec = (int64_t)std::floor(t);
    c.usec = (int64_t)std::llround((t - (double)c.sec) * 1e6);
    if (c.usec >= 1000000) {
        c.sec += 1;
        c.usec -= 1000000;
    }
    // Start above zero so nothing mistakes the first frame for an unset time.
    c.sec += 1;
    return c;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The host made and ended

Host* Host::instance() { return g_host; }

Host::Host(const HostOptions& options)
    : _options(options), _screenshots(options.screenshots, options.screenshotEvery) {}

Host* Host::create(const HostOptions& options, const HostStart* start) {
    if (g_host) {
        Logger::error("[host] a host exists already");
        return nullptr;
    }
    ui::resetForTests();
    platform::clearMainThreadTasks();
    platform::clearLaunchSwitches();
    platform::clearContentRefusal();
    runReport() = RunReport();

    std::unique_ptr<Host> host(new Host(options));
    if (!options.content.empty())
        platform::setBundlePath(options.content);
    // The start settled the documents folder and locked it: the platform's documents path is that
    // folder, and resolving the option again could lead elsewhere (a link changed meanwhile).
    if (start && !start->documents.empty()) {
        platform::setDocumentsPath(start->documents);
    } else if (!options.documents.empty()) {
        platform::setDocumentsPath(options.documents);
        if (!makeFolders(platform::documentsPath()))
            Logger::error("[host] cannot make the documents folder %s", platform::documentsPath().c_str());
    }
    if (options.autopilot)
        platform::setLaunchSwitch("debug.autopilot", true);
    if (!options.screenshots.empty() && !makeFolders(options.screenshots))
        Logger::error("[host] cannot make the screenshot folder %s", options.screenshots.c_str());

    // The game runs on a phone held upright: a landscape size is that phone's screen turned, shown
    // whole inside the window.
    host->_screenWidth = std::min(options.width, options.height);
    host->_screenHeight = std::max(options.width, options.height);
    ui::Screen screen;
    screen.bounds.size = ui::Size{(float)host->_screenWidth, (float)host->_screenHeight};
    screen.scale = 1.0f;
    ui::setMainScreen(&screen);
    ui::setClassAvailable("CAMetalLayer", options.metal);
    host->_input.setScreen(host->_screenWidth, host->_screenHeight);

    if (options.fixedDt)
        Clock::setSource(fixedClockSource);
    else
        Clock::setSource(nullptr);
    host->_startSeconds = monotonicSeconds();

    if (!host->open())
        return nullptr;

    if (start && start->scriptRead) {
        host->addScript(start->script);
    } else if (!options.script.empty()) {
        std::string text, fault;
        if (!readHostScript(options.script, text, fault)) {
            Logger::error("[host] %s", fault.c_str());
        } else {
            std::vector<std::string> errors;
            host->addScript(parseHostScript(text, errors));
        }
    }

    catchTerminationSignals();
    g_host = host.release();
    return g_host;
}

bool Host::open() {
    if (!_options.headless) {
        _window = HostWindow::open(_options, _screenWidth, _screenHeight);
        if (!_window)
            return false;
    } else if (!_options.metal) {
        EglHeadless* egl = EglHeadless::shared(_options.width, _options.height);
        if (!egl || !egl->isCreated()) {
            Logger::error("[host] no headless OpenGL ES 2.0 context");
            return false;
        }
        Logger::message("[host] headless %dx%d", _options.width, _options.height);
    } else {
        Logger::message("[host] headless %dx%d on the Metal path (nothing is drawn)", _options.width,
                        _options.height);
    }
    if (_options.metal)
        _metalDevice = mtl::createSystemDefaultDevice();
    else
        _glReady = true;
    return true;
}

Host::~Host() {
    _delegate.reset();
    ui::setGLSurface(nullptr);
    _window.reset();
}

void Host::destroy() {
    if (!g_host)
        return;
    g_host->finish();
    delete g_host;
    g_host = nullptr;
    Clock::setSource(nullptr);
    platform::clearMainThreadTasks();
    for (const int signal : kTerminationSignals)
        std::signal(signal, SIG_DFL);
    ::alarm(0);
    std::signal(SIGALRM, SIG_DFL);
    g_interrupted = false;
}

void Host::catchTerminationSignals() {
    std::signal(SIGALRM, onTerminateNotTaken);
    for (const int signal : kTerminationSignals)
        std::signal(signal, onSignal);
}

void Host::setTerminateGraceForTests(unsigned seconds) { g_terminateGrace = seconds; }

// ---------------------------------------------------------------------------------------------------
// The run loop

int Host::runApplication(const std::string& delegateClass) {
    if (!launch(delegateClass)) {
        finish();
        return 1;
    }
    if (_options.manualLoop)
        return 0;
    while (turn()) {
    }
    finish();
    return _exitStatus;
}

bool Host::launch(const std::string& delegateClass) {
    if (_launched)
        return false;
    _delegate = ui::makeDelegate(delegateClass);
    if (!_delegate) {
        Logger::error("[host] no application delegate class \"%s\"", delegateClass.c_str());
        return false;
    }
    _launched = true;
    if (_glReady)
        ui::setGLSurface(this);
    ui::LaunchOptions launchOptions;
    launchOptions.hasURL = _options.hasURL;
    launchOptions.url = _options.url;
    _delegate->didFinishLaunchingWithOptions(launchOptions);
    if (_options.hasSeed) {
        srand(_options.seed);
        motherRandom().seed(_options.seed);
    }
    becomeActive();
    return true;
}

void Host::postEvent(const HostEvent& event) { _input.post(event); }

void Host::addScript(const std::vector<HostEvent>& events) { _input.addScript(events); }

bool Host::turn() {
    if (!_launched || _terminated)
        return false;
    const double turnStart = monotonicSeconds();
    ui::RunLoop& loop = ui::RunLoop::main();
    loop.setNow(_options.fixedDt ? (double)(_refreshes + 1) * kFixedStep : turnStart - _startSeconds);

    // 1. Window and script events, then the accelerometer.
    if (_window)
        _window->poll(_input, _background, _terminated, _refreshes);
    if (!_input.deliver(_refreshes, *this)) {
        _exitStatus = 3;
        terminate();
    }
    if (g_interrupted) {
        // Taken: the game's end runs (and saves) however long it takes.
        ::alarm(0);
        terminate();
    }
    if (_terminated)
        return false;
    ui::Accelerometer::shared().poll();

    // 2. The main thread's tasks.
    platform::runMainThreadTasks();

    // 3. The frame driver. A hidden application gets no frames, as on the device.
    _presentedThisTurn = false;
    if (!_background && !_terminated) {
        _summary.frameStarts();
        _summary.frameEnds(loop.refresh() > 0);
    }
    ++_refreshes;

    // A content file that cannot serve the game ends the start after the frame that met it.
    if (!_terminated && _refusal.empty()) {
        _refusal = platform::contentRefusal();
        if (!_refusal.empty()) {
            _exitStatus = 1;
            terminate();
        }
    }
    if (!_terminated) {
        if (_options.frames >= 0 && _refreshes >= _options.frames)
            terminate();
        else if (_options.seconds > 0 && loop.now() + 1e-9 >= _options.seconds)
            terminate();
    }
    if (_terminated)
        return false;

    if (!_options.fixedDt) {
        if (_background && _window) {
            // Minimised: wait for the window to come back instead of spinning a core.
            _window->wait(100);
        } else if (!_presentedThisTurn) {
            const double left = kFixedStep - (monotonicSeconds() - turnStart);
            if (left > 0.0005)
                sleepMs((uint32_t)(left * 1000.0));
        }
    }
    return true;
}

void Host::finish() {
    if (_finished)
        return;
    _finished = true;
    if (_launched)
        terminate();
    _delegate.reset();
    _input.forgetTouches();
    if (_metalDevice) {
        // Nothing is pictured on the Metal path: what the device was asked to draw stands in.
        const mtl::DeviceCounters& c = _metalDevice->counters();
        std::fprintf(stdout, "[host] Metal stand-in: %u command buffers, %u draws, %u of lines\n",
                     c.commandBuffers.load(), c.draws.load(), c.lineDraws.load());
    }
    if (!_refusal.empty()) {
        // A refused start has no run to sum up: the line that says why is all.
        std::fflush(stdout);
        std::fprintf(stderr, "zelvan: %s\n", _refusal.c_str());
        std::fflush(stderr);
        return;
    }
    const std::string line = summaryLine();
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------------------------------
// The application's life cycle, as the window and the script bring it about

void Host::lifeCycleEvent(const HostEvent& event) {
    if (!_delegate || _terminated)
        return;
    switch (event.kind) {
    case HostEvent::Resign:
        resign();
        break;
    case HostEvent::Active:
        enterForeground();
        becomeActive();
        break;
    case HostEvent::Background:
        enterBackground();
        break;
    case HostEvent::Foreground:
        enterForeground();
        break;
    case HostEvent::Terminate:
        terminate();
        break;
    case HostEvent::MemoryWarning:
        _delegate->applicationDidReceiveMemoryWarning();
        break;
    case HostEvent::OpenURL:
        _delegate->openURL(event.text, nullptr);
        break;
    default:
        break;  // input: HostInput's
    }
}

void Host::resign() {
    if (!_active || _terminated)
        return;
    _active = false;
    _delegate->applicationWillResignActive();
}

void Host::becomeActive() {
    if (_active || _background || _terminated)
        return;
    _active = true;
    _delegate->applicationDidBecomeActive();
}

void Host::enterBackground() {
    if (_background || _terminated)
        return;
    resign();
    _background = true;
    _delegate->applicationDidEnterBackground();
    ui::NotificationCenter::shared().post(ui::DidEnterBackgroundNotification);
}

void Host::enterForeground() {
    if (!_background || _terminated)
        return;
    _background = false;
    _delegate->applicationWillEnterForeground();
    ui::NotificationCenter::shared().post(ui::WillEnterForegroundNotification);
}

void Host::terminate() {
    if (_terminated || !_delegate)
        return;
    _terminated = true;
    _active = false;
    _delegate->applicationWillTerminate();
}

// ---------------------------------------------------------------------------------------------------
// The drawing surface of the OpenGL ES context

bool Host::makeCurrent() { return _window ? _window->makeCurrent() : _glReady; }

void Host::present(uint32_t framebuffer, int width, int height) {
    ++_presents;
    _presentedThisTurn = true;
    _lastFramebuffer = framebuffer;
    _lastWidth = width;
    _lastHeight = height;

    _screenshots.framePresented(_presents == 1, _refreshes, framebuffer, width, height);

    if (_window && _window->showsFrames()) {
        // Showing the frame waits for the display: it is the window's time, not the frame's.
        const double wall = monotonicSeconds(), cpu = threadCpuSeconds();
        _window->show(framebuffer, width, height);
        _summary.shownSince(wall, cpu);
    }
}

std::vector<uint8_t> Host::readPresentedPixels(int& width, int& height) {
    width = _lastWidth;
    height = _lastHeight;
    if (!_presents || !_glReady || !makeCurrent())
        return {};
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    glBindFramebuffer(GL_FRAMEBUFFER, _lastFramebuffer);
    std::vector<uint8_t> pixels = EglHeadless::readPixels(0, 0, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)bound);
    return pixels;
}

// ---------------------------------------------------------------------------------------------------
// The system's application loop

int ui::UIApplicationMain(int argc, char** argv, const char* principalClass, const char* delegateClass) {
    (void)principalClass;
    Host* host = Host::instance();
    if (!host) {
        HostOptions options;
        std::string error;
        if (!parseHostOptions(argc, argv, options, error)) {
            Logger::error("[host] %s", error.c_str());
            return 2;
        }
        host = Host::create(options);
        if (!host)
            return 1;
    }
    return host->runApplication(delegateClass ? delegateClass : "");
}
