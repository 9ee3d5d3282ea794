#pragma once
// The window: an SDL2 window with the game's OpenGL ES context (none on the Metal path), the
// system's alerts drawn over the game in it, its events turned into the host's, and another
// program destroying it or the connection to the display.
//
// The game's screen is a phone held upright. The window shows that screen whole, scaled to fit
// and centred with black bars beside or above it, also after the player resizes the window; the
// mouse is mapped back through the same transform.

#include <cstdint>
#include <memory>

#include "engine/plat_linux/host/HostOptions.h"

struct SDL_Window;
class HostInput;
class WindowAlerts;

class HostWindow {
public:
    // Where the window shows the game's screen, in window pixels.
    struct Placement {
        int x = 0, y = 0, width = 0, height = 0;
    };

    // Opens the window for a screen of screenWidth x screenHeight points (upright), with the
    // OpenGL ES context current unless the options ask for the Metal path. Null, logged, when the
    // window or its context cannot be made.
    static std::unique_ptr<HostWindow> open(const HostOptions& options, int screenWidth, int screenHeight);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    SDL_Window* window() const { return _window; }
    bool makeCurrent();
    // Whether a presented frame is shown here: the window has the game's context and still stands.
    bool showsFrames() const;
    // The frame shown in the window, placed and scaled, an alert over it, and the window's buffers
    // swapped.
    void show(uint32_t framebuffer, int width, int height);

    Placement placement() const { return _placement; }
    // A point of the window in the game's screen points; false in the bars.
    bool windowToScreen(float wx, float wy, float& sx, float& sy) const;

    // The window's events, posted to the input as the host's. `background` is the application's
    // (a window shown again brings it back); `ended`, the application has terminated; `refresh`,
    // the host's count, for the log.
    void poll(HostInput& input, bool background, bool ended, long refresh);
    // Sleeps until the window has an event or the time is up (a minimised window).
    void wait(int ms);

private:
    HostWindow(int screenWidth, int screenHeight);
    void place();
    void watchErrors();

    SDL_Window* _window = nullptr;
    void* _glContext = nullptr;  // SDL_GLContext
    void* _blit = nullptr;
    bool _noBlitLogged = false;
    int _screenWidth = 0, _screenHeight = 0;
    Placement _placement;
    // The mouse is finger 0 while its button is down.
    bool _mouseDown = false;
    bool _focused = true;
    // The system alerts shown over the game in the window (HostAlert.h).
    std::unique_ptr<WindowAlerts> _alerts;
};
