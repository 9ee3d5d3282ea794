#pragma once
// The system alert in the window. The phone shows an alert view over the running game and the
// player dismisses it with one of its buttons; the desktop host draws it the same way over the
// game's picture in the window: the picture dimmed, a box with the title, the message wrapped to
// the box and the buttons below. Nothing of the game stops: it goes on drawing (the alert is
// drawn over every frame it shows) and playing its music underneath. While an alert is up, the
// window's clicks and keys are the alert's: a click on a button, Return or Escape dismisses it and
// the next queued alert comes. A script's input still reaches the game, and the game's own
// pictures (screenshots, headless frames) never hold an alert.
//
// The overlay draws with an OpenGL ES context of its own on the window's surface, so the game's
// context, whose state its renderer keeps track of, is never touched. The text is set with
// FreeType in DejaVu Sans (Debian's fonts-dejavu-core).

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/plat_linux/SystemAlert.h"

struct SDL_Window;
union SDL_Event;
namespace alerttext {
class Fonts;
class Measure;
}

class WindowAlerts {
public:
    explicit WindowAlerts(SDL_Window* window);
    ~WindowAlerts();
    WindowAlerts(const WindowAlerts&) = delete;
    WindowAlerts& operator=(const WindowAlerts&) = delete;

    // Queues an alert; it shows once those before it are dismissed. Any thread. Once the overlay
    // has failed to be made (no context, shaders that do not build), it is logged as not shown and
    // not queued.
    void push(const platform::AlertRecord& alert);
    bool showing() const;

    // Draws the first alert over what the window's back buffer holds (the game's picture, placed),
    // width x height pixels. Its own context is current afterwards: the caller swaps the window and
    // makes the game's context current again. False when nothing was drawn.
    bool draw(int width, int height);

    // An event of the window while an alert is up: true when the alert takes it. The release of a
    // key the alert took is the alert's too, also after the alert is gone.
    bool take(const SDL_Event& event);

    // The connection to the display is lost: nothing may touch the window any more, not even to
    // free the overlay's context.
    void abandon() { _window = nullptr; }

private:
    // A rectangle of the surface or the box (pixels, from the top left).
    struct Box {
        int x = 0, y = 0, width = 0, height = 0;
    };
    struct Line {
        std::string text;
        bool bold = false;
        int px = 0;
        int baseline = 0;  // from the box's top
        uint32_t rgb = 0;
        int left = 0, right = 0;  // the span it is centred in
    };
    struct Layout {
        uint64_t serial = 0;
        int width = 0, height = 0;
        Box box;
        std::vector<Line> lines;
        std::vector<Box> buttons;  // in the surface
        std::vector<std::string> labels;
        int separator = 0;  // the separator's row, from the box's top
        int rule = 1;       // the separators' thickness
        int radius = 0;
    };

    const Layout& layoutFor(int width, int height);
    // The layout on the window as it is now.
    const Layout& layoutNow();
    void render(const Layout& layout, std::vector<uint8_t>& rgba);
    bool makeContext();
    // The overlay cannot be drawn: the queued alerts and all later ones are left to the log. False.
    bool leaveToLog();
    // The button under a point of the window (window coordinates), or -1.
    int buttonAt(int x, int y);
    void dismiss(int button, const char* how);
    bool loadFonts();
    std::unique_ptr<alerttext::Measure> measure(bool bold, int px);

    SDL_Window* _window;
    void* _context = nullptr;  // SDL_GLContext
    unsigned _program = 0, _box = 0, _white = 0;
    int _position = -1, _uv = -1, _color = -1, _texture = -1;
    bool _overlayReady = false;

    mutable std::mutex _lock;
    bool _overlayFailed = false;  // written under the lock, on the main thread
    std::deque<platform::AlertRecord> _queue;
    std::deque<uint64_t> _serials;  // each queued alert's number: the layout and the box follow it
    uint64_t _nextSerial = 1;
    uint64_t _shownSerial = 0;  // the last alert told as shown

    Layout _layout;
    uint64_t _textureSerial = 0;
    int _textureWidth = 0, _textureHeight = 0, _texturePressed = -1;
    int _pressed = -1;
    std::set<int> _heldKeys;  // keys pressed while an alert was up: their release is the alert's

    std::unique_ptr<alerttext::Fonts> _fonts;
    bool _fontsTried = false;
};
