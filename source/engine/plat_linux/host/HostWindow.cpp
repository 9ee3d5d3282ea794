#include "engine/plat_linux/host/HostWindow.h"

#include <GLES2/gl2.h>
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
// Xlib's status macro would rename the keychain's status codes declared by the platform headers below.
#undef Success

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "engine/IGame.h"
#include "engine/plat_linux/SystemAlert.h"
#include "engine/plat_linux/host/HostAlert.h"
#include "engine/plat_linux/host/HostInput.h"
#include "engine/utils.h"

namespace {

// The window's X connection. Another program may destroy the window (a window manager's kill,
// "xdotool windowclose"); every request on it fails from then on, and Xlib's default answer to
// such an error is to end the process. The game ends as a close request ends it instead.
Display* g_xDisplay = nullptr;
unsigned long g_xWindow = 0;
XErrorHandler g_previousXErrors = nullptr;
std::atomic<bool> g_windowGone{false};
// Another program may also close the game's connection to the display ("xdotool windowkill",
// XKillClient). Xlib's default answer is exit(1): no save, no summary. Worse, a buffer swap on
// the dead connection spins for many seconds first: the software rasteriser splits its picture
// by the connection's largest request, which a failed connection reports as 0.
std::atomic<bool> g_connectionLost{false};
XIOErrorHandler g_previousXIOErrors = nullptr;

// Xlib's own handler of a lost connection prints its line and exits; for the window's connection
// the game goes on to its end (onXConnectionLost).
int onXIOError(Display* display) {
    if (display == g_xDisplay)
        return 0;
    return g_previousXIOErrors ? g_previousXIOErrors(display) : 0;
}

void onXConnectionLost(Display* display, void*) {
    if (display != g_xDisplay)
        return;
    // Xlib goes on with the connection marked broken: every later call on it returns at once.
    g_connectionLost = true;
    g_windowGone = true;
}

// Whether the display's connection still stands. The server's end of a killed connection shows
// as a readable socket; reading it runs Xlib's I/O error path (onXConnectionLost) before the next
// swap would touch the dead connection. Events read on the way stay queued for SDL.
bool xConnectionStands() {
    if (!g_xDisplay || g_connectionLost)
        return !g_connectionLost;
    pollfd fd = {ConnectionNumber(g_xDisplay), POLLIN, 0};
    if (poll(&fd, 1, 0) > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR)))
        XPending(g_xDisplay);
    return !g_connectionLost;
}

int onXError(Display* display, XErrorEvent* error) {
    if (display == g_xDisplay && g_xWindow &&
        (error->resourceid == g_xWindow || (g_windowGone && (error->error_code == BadWindow ||
                                                              error->error_code == BadDrawable)))) {
        g_windowGone = true;
        return 0;
    }
    return g_previousXErrors ? g_previousXErrors(display, error) : 0;
}

// The names of the keys the window knows, for the script and the SDL key map.
const char* sdlKeyName(SDL_Keycode key) {
    static char letter[2] = {0, 0};
    if (key >= SDLK_a && key <= SDLK_z) {
        letter[0] = (char)('a' + (key - SDLK_a));
        return letter;
    }
    if (key >= SDLK_0 && key <= SDLK_9) {
        letter[0] = (char)('0' + (key - SDLK_0));
        return letter;
    }
    switch (key) {
    case SDLK_ESCAPE: return "escape";
    case SDLK_RETURN: return "return";
    case SDLK_SPACE: return "space";
    case SDLK_BACKSPACE: return "backspace";
    case SDLK_TAB: return "tab";
    case SDLK_HOME: return "home";
    case SDLK_END: return "end";
    case SDLK_LEFT: return "left";
    case SDLK_RIGHT: return "right";
    case SDLK_UP: return "up";
    case SDLK_DOWN: return "down";
    case SDLK_PAGEUP: return "pageup";
    case SDLK_PAGEDOWN: return "pagedown";
    case SDLK_F1: return "f1";
    case SDLK_F2: return "f2";
    case SDLK_F3: return "f3";
    case SDLK_F4: return "f4";
    case SDLK_F5: return "f5";
    case SDLK_F6: return "f6";
    case SDLK_F7: return "f7";
    case SDLK_F8: return "f8";
    case SDLK_F9: return "f9";
    case SDLK_F10: return "f10";
    case SDLK_F11: return "f11";
    case SDLK_F12: return "f12";
    default: return nullptr;
    }
}

typedef void (*BlitFramebufferProc)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum);
const GLenum kReadFramebuffer = 0x8CA8;
const GLenum kDrawFramebuffer = 0x8CA9;

}  // namespace

HostWindow::HostWindow(int screenWidth, int screenHeight) : _screenWidth(screenWidth), _screenHeight(screenHeight) {}

std::unique_ptr<HostWindow> HostWindow::open(const HostOptions& options, int screenWidth, int screenHeight) {
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        Logger::error("[host] no display (%s); run with --headless", SDL_GetError());
        return nullptr;
    }
    // From here on the window's end closes what was made, the video subsystem included.
    std::unique_ptr<HostWindow> made(new HostWindow(screenWidth, screenHeight));
    Uint32 flags = SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE;
    if (!options.metal) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        flags |= SDL_WINDOW_OPENGL;
    }
    SDL_Window* window =
        SDL_CreateWindow("Zelvan", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width, options.height, flags);
    if (!window) {
        Logger::error("[host] cannot open a window (%s)", SDL_GetError());
        return nullptr;
    }
    made->_window = window;
    if (!options.metal) {
        made->_glContext = SDL_GL_CreateContext(window);
        if (!made->_glContext || SDL_GL_MakeCurrent(window, (SDL_GLContext)made->_glContext) != 0) {
            Logger::error("[host] no OpenGL ES 2.0 context (%s)", SDL_GetError());
            return nullptr;
        }
        // Vsync paces the window; a fixed frame time runs as fast as it can.
        SDL_GL_SetSwapInterval(options.fixedDt ? 0 : 1);
        const char* version = (const char*)glGetString(GL_VERSION);
        if (version && std::strstr(version, "OpenGL ES 3"))
            made->_blit = SDL_GL_GetProcAddress("glBlitFramebuffer");
        const char* extensions = (const char*)glGetString(GL_EXTENSIONS);
        if (!made->_blit && extensions && std::strstr(extensions, "GL_NV_framebuffer_blit"))
            made->_blit = SDL_GL_GetProcAddress("glBlitFramebufferNV");
        Logger::message("[host] window %dx%d, %s", options.width, options.height, version ? version : "?");
        made->watchErrors();
        // The player sees the system's alerts over the game, besides their log line.
        made->_alerts.reset(new WindowAlerts(window));
        WindowAlerts* alerts = made->_alerts.get();
        platform::setAlertPresenter([alerts](const platform::AlertRecord& alert) { alerts->push(alert); });
    } else {
        Logger::message("[host] window %dx%d on the Metal path (nothing is drawn)", options.width, options.height);
        made->watchErrors();
    }
    made->place();
    return made;
}

HostWindow::~HostWindow() {
    if (_alerts)
        platform::setAlertPresenter(nullptr);
    if (g_connectionLost) {
        // Xlib's requests on a lost connection dereference a null request: the window, its context
        // and the video subsystem are left to the process's end, the handlers kept for anything
        // that still touches the connection on the way out.
        if (_alerts)
            _alerts->abandon();
        return;
    }
    if (_alerts) {
        _alerts.reset();
        if (_glContext)
            SDL_GL_MakeCurrent(_window, (SDL_GLContext)_glContext);
    }
    if (_glContext)
        SDL_GL_DeleteContext((SDL_GLContext)_glContext);
    if (_window) {
        SDL_DestroyWindow(_window);
        if (g_xDisplay) {
            // The errors of a window that is gone arrive while the handler still swallows them.
            XSync(g_xDisplay, False);
            XSetErrorHandler(g_previousXErrors);
            XSetIOErrorHandler(g_previousXIOErrors);
            g_previousXErrors = nullptr;
            g_previousXIOErrors = nullptr;
            g_xDisplay = nullptr;
            g_xWindow = 0;
        }
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool HostWindow::makeCurrent() {
    return _glContext && SDL_GL_MakeCurrent(_window, (SDL_GLContext)_glContext) == 0;
}

bool HostWindow::showsFrames() const { return _glContext && !g_windowGone; }

void HostWindow::show(uint32_t framebuffer, int width, int height) {
    if (!showsFrames())
        return;
    if (_blit) {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(_window, &w, &h);
        const Placement& p = _placement;
        glBindFramebuffer(kDrawFramebuffer, 0);
        if (p.x > 0 || p.y > 0 || p.width < w || p.height < h) {
            // The bars: black, whatever the game left in its clear state.
            GLfloat clear[4];
            GLboolean mask[4];
            glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
            glGetBooleanv(GL_COLOR_WRITEMASK, mask);
            const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
            glDisable(GL_SCISSOR_TEST);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            glClearColor(clear[0], clear[1], clear[2], clear[3]);
            glColorMask(mask[0], mask[1], mask[2], mask[3]);
            if (scissor)
                glEnable(GL_SCISSOR_TEST);
        }
        glBindFramebuffer(kReadFramebuffer, framebuffer);
        const bool same = p.width == width && p.height == height;
        // GL rows count from the bottom: the placement's top is measured from the window's top.
        const int y0 = h - p.y - p.height;
        ((BlitFramebufferProc)_blit)(0, 0, width, height, p.x, y0, p.x + p.width, y0 + p.height,
                                     GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
    } else if (!_noBlitLogged) {
        _noBlitLogged = true;
        Logger::error("[host] no framebuffer blit: the window stays empty");
    }
    // An alert is drawn over the picture by a context of its own; the game's comes back after
    // the swap.
    bool alerted = false;
    if (_alerts && _alerts->showing()) {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(_window, &w, &h);
        _alerts->draw(w, h);
        alerted = true;
    }
    // The last moment before the swap touches the connection.
    if (xConnectionStands())
        SDL_GL_SwapWindow(_window);
    if (alerted)
        SDL_GL_MakeCurrent(_window, (SDL_GLContext)_glContext);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

void HostWindow::poll(HostInput& input, bool background, bool ended, long refresh) {
    auto postLifeCycle = [&input](HostEvent::Kind kind) {
        HostEvent h;
        h.kind = kind;
        input.post(h);
    };
    SDL_Event e;
    bool gone = g_windowGone;
    // An alert takes the window's input: the mouse's touch on the game is cancelled, as the
    // system cancels the touches of a view an alert comes over.
    if (_alerts && _alerts->showing() && _mouseDown) {
        _mouseDown = false;
        input.cancelFinger(0);
    }
    // Nothing more is read from a lost connection.
    while (!g_connectionLost && SDL_PollEvent(&e)) {
        if (_alerts && _alerts->take(e))
            continue;
        HostEvent h;
        switch (e.type) {
        case SDL_QUIT:
            postLifeCycle(HostEvent::Terminate);
            break;
        case SDL_SYSWMEVENT:
            if (e.syswm.msg && e.syswm.msg->subsystem == SDL_SYSWM_X11) {
                const XEvent& x = e.syswm.msg->msg.x11.event;
                if (x.type == DestroyNotify && x.xdestroywindow.window == g_xWindow)
                    gone = true;
            }
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                postLifeCycle(HostEvent::Terminate);
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                _focused = false;
                postLifeCycle(HostEvent::Resign);
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                _focused = true;
                postLifeCycle(HostEvent::Active);
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                place();
                break;
            case SDL_WINDOWEVENT_MINIMIZED:
            case SDL_WINDOWEVENT_HIDDEN:
                postLifeCycle(HostEvent::Background);
                break;
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_SHOWN:
                if (background)
                    postLifeCycle(_focused ? HostEvent::Active : HostEvent::Foreground);
                break;
            default:
                break;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (e.button.button != SDL_BUTTON_LEFT)
                break;
            h.kind = HostEvent::Touch;
            h.phase = e.type == SDL_MOUSEBUTTONDOWN ? 1 : 2;
            if ((h.phase == 1) == _mouseDown)
                break;
            float x = 0, y = 0;
            // A press in the bars beside the screen touches nothing; a lift there still ends the
            // touch, at the screen's edge.
            if (!windowToScreen((float)e.button.x, (float)e.button.y, x, y) && h.phase == 1)
                break;
            _mouseDown = h.phase == 1;
            h.fingers.push_back(HostEvent::Finger{0, x, y});
            input.post(h);
            break;
        }
        case SDL_MOUSEMOTION: {
            if (!_mouseDown)
                break;
            float x = 0, y = 0;
            windowToScreen((float)e.motion.x, (float)e.motion.y, x, y);
            h.kind = HostEvent::Touch;
            h.phase = 3;
            h.fingers.push_back(HostEvent::Finger{0, x, y});
            input.post(h);
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            if (e.key.repeat)
                break;
            const char* name = sdlKeyName(e.key.keysym.sym);
            if (!name)
                break;
            h.kind = HostEvent::Key;
            h.key = name;
            h.down = e.type == SDL_KEYDOWN;
            if (e.key.keysym.mod & KMOD_SHIFT)
                h.modifiers |= InputModifierCoarse;
            if (e.key.keysym.mod & KMOD_CTRL)
                h.modifiers |= InputModifierAlternative;
            input.post(h);
            break;
        }
        default:
            break;
        }
    }
    if ((gone || g_windowGone) && !ended) {
        g_windowGone = true;
        if (g_connectionLost)
            Logger::message("[host] the connection to the display was closed from outside at refresh %ld: the game "
                            "ends as a close does",
                            refresh);
        else
            Logger::message("[host] the window was destroyed from outside: the game ends as a close does");
        postLifeCycle(HostEvent::Terminate);
    }
}

void HostWindow::place() {
    int w = 0, h = 0;
    if (_glContext)
        SDL_GL_GetDrawableSize(_window, &w, &h);
    else
        SDL_GetWindowSize(_window, &w, &h);
    Placement p;
    if (w > 0 && h > 0 && _screenWidth > 0 && _screenHeight > 0) {
        const double scale = std::min((double)w / _screenWidth, (double)h / _screenHeight);
        p.width = std::max(1, (int)std::lround(_screenWidth * scale));
        p.height = std::max(1, (int)std::lround(_screenHeight * scale));
        p.x = (w - p.width) / 2;
        p.y = (h - p.height) / 2;
    }
    _placement = p;
}

bool HostWindow::windowToScreen(float wx, float wy, float& sx, float& sy) const {
    const Placement& p = _placement;
    if (p.width <= 0 || p.height <= 0) {
        sx = wx;
        sy = wy;
        return true;
    }
    const float fx = (wx - (float)p.x) / (float)p.width, fy = (wy - (float)p.y) / (float)p.height;
    const bool inside = fx >= 0 && fx < 1 && fy >= 0 && fy < 1;
    sx = std::min(1.0f, std::max(0.0f, fx)) * (float)_screenWidth;
    sy = std::min(1.0f, std::max(0.0f, fy)) * (float)_screenHeight;
    return inside;
}

void HostWindow::watchErrors() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(_window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    g_xDisplay = info.info.x11.display;
    g_xWindow = info.info.x11.window;
    g_windowGone = false;
    g_connectionLost = false;
    g_previousXErrors = XSetErrorHandler(onXError);
    g_previousXIOErrors = XSetIOErrorHandler(onXIOError);
    XSetIOErrorExitHandler(g_xDisplay, onXConnectionLost, nullptr);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void HostWindow::wait(int ms) { SDL_WaitEventTimeout(nullptr, ms); }
