#pragma once
// What the window and the script deliver, given to the application as the phone's system gives
// it: the script's lines when they are due (its waits for a screen and its loops included), the
// events the window posts, the fingers on the screen and the lifts of taps, the keys, the
// device's tilt, and the store's answers. The life-cycle events go to the host.
//
// Engine key codes (InputEvent key events) as hostKeyCode gives them: letters a..z are 1..26,
// digits 0..9 are 27..36, Return 37, Space 38, Backspace 39, Tab 40, Escape 41, Home 62, End 63,
// the arrow keys left/right/up/down 72..75, F1..F12 76..87, Page Up 90, Page Down 91. Shift adds
// the modifier 2, Control the modifier 4. An arrow key going down is also a swipe that way, as a
// finger on the touch screen would make it: down at the screen's centre, moved a quarter of the
// screen on the next refresh, up on the one after. A and D tilt the device while held.

#include <memory>
#include <utility>
#include <vector>

#include "engine/plat_linux/host/HostOptions.h"

namespace ui {
class Touch;
}

class HostInput {
public:
    // Where the events that are not input go: the application's life cycle, which may end it.
    class LifeCycle {
    public:
        virtual void lifeCycleEvent(const HostEvent& event) = 0;
        // The application has terminated: nothing more is delivered.
        virtual bool ended() const = 0;

    protected:
        ~LifeCycle() = default;
    };

    HostInput();
    ~HostInput();
    HostInput(const HostInput&) = delete;
    HostInput& operator=(const HostInput&) = delete;

    // The game's screen in points: where swipes start, and what a script's points are scaled to.
    void setScreen(int width, int height);
    // Queues an event for the next refresh, as the window delivers it.
    void post(const HostEvent& event);
    // Events due at given frames of the script's count.
    void addScript(const std::vector<HostEvent>& events);
    // Delivers the events of host refresh `refresh`: the script's lines due, then the lifts due,
    // then the posted events, until the application ends. False, logged, when the script has
    // waited for a screen longer than its line allows: the program is to end.
    bool deliver(long refresh, LifeCycle& lifeCycle);

    // The live touch of a finger ends, cancelled, at the next refresh.
    void cancelFinger(int id);
    // Every finger is let go without a word (the application has gone).
    void forgetTouches();

private:
    void handle(const HostEvent& event, LifeCycle& lifeCycle);
    void handleTouch(const HostEvent& event);
    void handleKey(const HostEvent& event);
    void swipe(int keyCode);
    // A script's "store" line: sets the store stand-in's switches.
    void answerAsStore(const std::string& answer);

    int _screenWidth = 0, _screenHeight = 0;
    long _refresh = 0;  // the host refresh being delivered

    std::vector<HostEvent> _script;
    size_t _scriptNext = 0;
    long _scriptClock = 0;    // the script's frame count: refreshes less those spent waiting
    long _awaitedFrames = 0;  // how long the script has waited at its current await
    long _scriptRepeats = 0;
    std::vector<HostEvent> _posted;
    std::vector<HostEvent> _lifts;  // the lifts of taps and the rest of swipes, due at host refreshes

    std::vector<std::pair<int, std::unique_ptr<ui::Touch>>> _touches;  // finger id -> live touch
    bool _tiltLeft = false, _tiltRight = false;
    int _swipes = 0;
};
