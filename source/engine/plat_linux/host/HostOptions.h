#pragma once
// The program's options and the grammar of the timed input scripts the host plays.

#include <cstdint>
#include <string>
#include <vector>

struct HostOptions {
    bool headless = false;
    int width = 540, height = 960;  // points (= pixels: the desktop's scale is 1)
    bool metal = false;
    long frames = -1;     // stop after this many display refreshes; -1 = no limit
    double seconds = -1;  // stop after this much clock time; -1 = no limit
    bool fixedDt = false;
    bool hasSeed = false;
    uint32_t seed = 0;
    bool autopilot = false;
    std::string script;
    std::string screenshots;
    double screenshotEvery = 1.0;  // seconds; 0 = only on request
    std::string documents;
    std::string content;
    bool hasURL = false;
    std::string url;
    bool help = false;
    // Tests: the application launches and UIApplicationMain returns; the test turns the loop.
    bool manualLoop = false;
};

// Parses the program's options. Without --headless the host is headless when there is no display
// (no DISPLAY and no WAYLAND_DISPLAY); --fixed-dt is on by default when headless.
bool parseHostOptions(int argc, char** argv, HostOptions& options, std::string& error);
const char* hostUsage();

// An input or life-cycle event as the window or the script delivers it.
struct HostEvent {
    enum Kind {
        Touch,
        Key,
        Tilt,
        Resign,
        Active,
        Background,
        Foreground,
        Terminate,
        MemoryWarning,
        OpenURL,
        Await,       // the script waits for a screen (text) to settle, at most limit frames
        Screenshot,  // a picture of the next frame, named after text
        Repeat,      // the script goes back to its lines from frame `from`
        Store        // the store stand-in answers as text says from now on
    };
    struct Finger {
        int id = 0;
        float x = 0, y = 0;  // points in the window
    };
    Kind kind = Touch;
    long frame = 0;  // the refresh it is due at (scripts)
    int phase = 1;   // touches: 1 began, 2 ended, 3 moved, 4 cancelled
    std::vector<Finger> fingers;
    std::string key;  // keys: a name ("left", "escape", "a", "f1") or a number (an engine key code)
    bool down = true;
    int modifiers = 0;
    double x = 0, y = 0, z = 0;  // tilt: an accelerometer sample in g
    std::string text;            // URL; the screens awaited or tapped; the screenshot's label
    long limit = 1800;           // await: the most frames to wait
    bool tap = false;            // touches: a tap, whose lift the host sends two refreshes later
    float basisWidth = 0, basisHeight = 0;  // touches: the screen size their points are for (0: the window's)
    long from = 0;                          // repeat: the frame the script goes back to
};

// Parses script text: one event a line, "<frame> <event> ...", '#' starts a comment:
//   <frame> touch began|moved|ended|cancelled <id> <x> <y> [<id> <x> <y> ...]
//   <frame> key down|up <name or code> [shift] [control]
//   <frame> tilt <x> <y> <z>
//   <frame> resign | active | background | foreground | terminate | memory
//   <frame> url <text>
//   <frame> tap <x> <y> [on <screen>]  finger 0 down, and up two refreshes later (also while
//                                    waiting); with "on", only while that screen is settled
//                                    (else the tap is passed over)
//   <frame> points <width> <height>  the touches below are given on a screen of that size and
//                                    scaled to the window's (the frame number is not used)
//   <frame> await <screen>[|<screen>...] [<max frames>]
//   <frame> screenshot [<label>]
//   <frame> repeat <from>            the script goes back to its lines from frame <from> (before
//                                    its own): a script that plays on for ever
//   <frame> store <answer>           what the store stand-in answers, as a phone's store might:
//                                    cancel, error or deferred (the next payment only), approve
//                                    (the deferred payments go through), no-payments or payments
//                                    (purchases refused or allowed), restore-fails or
//                                    restore-works
// The frame is the script's own count of refreshes. At an await it stands still until the menu
// screen of that name (or one of the names) has settled on display (its page came in), so the
// lines after it count on from the moment the screen came; past the most frames (default 1800)
// the program logs the failure and ends with status 3.
// Bad lines are logged with their number and skipped; their messages go to errors.
std::vector<HostEvent> parseHostScript(const std::string& text, std::vector<std::string>& errors);

// The engine key code of a key name, or 0 (unknown).
int hostKeyCode(const std::string& name);

// The script's text, or in `fault` the line that says why not: a regular file of at most 4 MB.
bool readHostScript(const std::string& path, std::string& text, std::string& fault);
