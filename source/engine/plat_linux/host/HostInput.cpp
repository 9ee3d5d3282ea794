/*
 * Feeds the application its input one refresh at a time from three sources: a script of
 * frame-stamped lines, moves and lifts scheduled for later refreshes, and events posted by the
 * window. deliver is meant to run once per refresh; it plays the due script lines (waiting for
 * named screens and repeating blocks), then the scheduled events that have come due, then
 * everything posted since the last call. Fingers are kept by id in _touches across calls and
 * handed to the key window's touch view. Keys reach InputHook and may also swipe or tilt, and
 * life-cycle kinds go to the LifeCycle. Once the life cycle has ended, nothing more is handled.
 */
#include "engine/plat_linux/host/HostInput.h"

#include <algorithm>

#include "engine/IGame.h"
#include "engine/plat_linux/RunServices.h"
#include "engine/plat_linux/host/UIKit.h"
#include "engine/plat_linux/storekit/StoreKit.h"
#include "engine/utils.h"

namespace {

// Whether the settled screen is one of the names ("main", or "surprise|results").
bool screenMatches(const std::string& names) {
    // Each piece between bars is compared whole. For "main|results" against "results", the piece
    // "main" fails, at moves to 5, and "results" matches. An empty settled screen never matches
    // anything.
    const std::string& screen = runReport().settledScreen;
    if (screen.empty())
        return false;
    size_t at = 0;
    while (at <= names.size()) {
        const size_t bar = std::min(names.find('|', at), names.size());
        if (names.compare(at, bar - at, screen) == 0)
            return true;
        at = bar + 1;
    }
    return false;
}

}  // namespace

HostInput::HostInput() = default;
HostInput::~HostInput() = default;

// Fingers are scaled to this size and swipes are placed on it, so it should be set before input is
// delivered.
void HostInput::setScreen(int width, int height) {
    _screenWidth = width;
    _screenHeight = height;
}

void HostInput::post(const HostEvent& event) { _posted.push_back(event); }

// The lines not yet played are merged with the new ones and sorted by frame. stable_sort keeps
// lines of equal frame in written order, old before new. Lines already played are dropped, so a
// later Repeat can only go back to lines kept here.
void HostInput::addScript(const std::vector<HostEvent>& events) {
    std::vector<HostEvent> rest(_script.begin() + (long)_scriptNext, _script.end());
    rest.insert(rest.end(), events.begin(), events.end());
    std::stable_sort(rest.begin(), rest.end(), [](const HostEvent& a, const HostEvent& b) { return a.frame < b.frame; });
    _script = rest;
    _scriptNext = 0;
}

// Returns false only when an await runs out of frames. Every other path returns true, even after
// the life cycle has ended.
bool HostInput::deliver(long refresh, LifeCycle& lifeCycle) {
    _refresh = refresh;
    bool waiting = false;
    // Script frames run on _scriptClock, not on the refresh, so they can stand still during a wait
    // and go back on a repeat.
    while (_scriptNext < _script.size() && _script[_scriptNext].frame <= _scriptClock && !lifeCycle.ended()) {
        const HostEvent& event = _script[_scriptNext];
        // The script stays on this line until the screen settles. Each refresh without it counts,
        // and the run fails only once the count passes event.limit: with a limit of 60, it ends on
        // the 61st such refresh.
        if (event.kind == HostEvent::Await && !screenMatches(event.text)) {
            if (++_awaitedFrames > event.limit) {
                Logger::error("[host] the script waited %ld frames for the screen \"%s\" in vain (on \"%s\"); the "
                              "program ends",
                              event.limit, event.text.c_str(), runReport().settledScreen.c_str());
                return false;
            }
            waiting = true;
            break;
        }
        // Every line that goes ahead resets the count, so each await gets its full limit.
        _awaitedFrames = 0;
        if (event.kind == HostEvent::Repeat) {
            // The lines from there play again, their frames counted from now.
            ++_scriptRepeats;
            Logger::message("[host] script: repeat %ld from its frame %ld at refresh %ld", _scriptRepeats, event.from,
                            _refresh);
            // The clock goes back to event.from and the index skips to the first line at or after
            // it. The continue then plays, in this same refresh, the lines stamped exactly
            // event.from.
            _scriptClock = event.from;
            _scriptNext = 0;
            while (_scriptNext < _script.size() && _script[_scriptNext].frame < _scriptClock)
                ++_scriptNext;
            continue;
        }
        // A tap that names screens is skipped for good when none of them is settled; it is not
        // waited for.
        if (event.tap && !event.text.empty() && !screenMatches(event.text)) {
            Logger::message("[host] script: the tap for the screen \"%s\" is passed over (on \"%s\")",
                            event.text.c_str(), runReport().settledScreen.c_str());
            ++_scriptNext;
            continue;
        }
        // The index moves on before the line is handled, so the line counts as played even if
        // handling ends the life cycle.
        handle(_script[_scriptNext++], lifeCycle);
    }
    // While the script waits its frame count stands still: the lines after a wait count on from
    // the moment the screen came.
    if (!waiting)
        ++_scriptClock;
    // The lifts of taps come two refreshes after their touch, whether the script waits or not.
    for (size_t i = 0; i < _lifts.size() && !lifeCycle.ended();) {
        // Only the lifts that are due are handled. Erasing one shifts the next into slot i, so i
        // advances only past lifts still waiting.
        if (_lifts[i].frame > _refresh) {
            ++i;
            continue;
        }
        // The lift is copied before it is erased, since erasing would leave a reference dangling
        // and handle may append to _lifts.
        const HostEvent lift = _lifts[i];
        _lifts.erase(_lifts.begin() + (long)i);
        handle(lift, lifeCycle);
    }
    // The posted events are swapped out first, so anything posted while handling them (a
    // cancelFinger, say) waits for the next refresh and does not grow the list being walked.
    std::vector<HostEvent> posted;
    posted.swap(_posted);
    for (const HostEvent& e : posted)
        if (!lifeCycle.ended())
            handle(e, lifeCycle);
    return true;
}

// Events from every source pass through here. Application-state kinds go to the LifeCycle rather
// than straight to the delegate.
void HostInput::handle(const HostEvent& event, LifeCycle& lifeCycle) {
    if (lifeCycle.ended())
        return;
    switch (event.kind) {
    case HostEvent::Touch:
        handleTouch(event);
        if (event.tap && event.phase == 1) {
            HostEvent lift = event;
            lift.phase = 2;
            // The lift is counted in refreshes, not script frames, so taps are still lifted while
            // the script waits: a tap at refresh 10 lifts at refresh 12.
            lift.frame = _refresh + 2;
            _lifts.push_back(lift);
        }
        break;
    case HostEvent::Key:
        handleKey(event);
        break;
    case HostEvent::Tilt: {
        ui::Accelerometer& a = ui::Accelerometer::shared();
        a.x = event.x;
        a.y = event.y;
        a.z = event.z;
        break;
    }
    case HostEvent::Screenshot:
        requestScreenshot(event.text.c_str());
        break;
    case HostEvent::Store:
        answerAsStore(event.text);
        break;
    case HostEvent::Await:
    case HostEvent::Repeat:
        break;  // the script's own flow (deliver)
    case HostEvent::Resign:
    case HostEvent::Active:
    case HostEvent::Background:
    case HostEvent::Foreground:
    case HostEvent::Terminate:
    case HostEvent::MemoryWarning:
    case HostEvent::OpenURL:
        lifeCycle.lifeCycleEvent(event);
        break;
    }
}

void HostInput::answerAsStore(const std::string& answer) {
    Logger::message("[host] script: the store answers \"%s\"", answer.c_str());
    if (answer == "cancel")
        storekit::setNextPurchaseOutcome(storekit::PurchaseOutcome::Cancel);
    else if (answer == "error")
        storekit::setNextPurchaseOutcome(storekit::PurchaseOutcome::Error, storekit::ErrorUnknown);
    else if (answer == "deferred")
        storekit::setNextPurchaseOutcome(storekit::PurchaseOutcome::Deferred);
    else if (answer == "approve")
        storekit::approveDeferredPayments();
    else if (answer == "no-payments" || answer == "payments")
        storekit::setPaymentsAllowed(answer == "payments");
    else if (answer == "restore-fails" || answer == "restore-works")
        storekit::setRestoreFailure(answer == "restore-fails" ? "The store cannot be reached." : "");
}

// Each finger id maps to one Touch kept from began to ended. Positions are rescaled from the
// event's basis to the screen: with a basis 320 wide and a screen 640 wide, x 100 becomes 200. A
// basis of zero or less keeps the coordinates as given.
void HostInput::handleTouch(const HostEvent& event) {
    ui::TouchSet set;
    for (const HostEvent::Finger& f : event.fingers) {
        ui::Touch* touch = nullptr;
        for (auto& t : _touches)
            if (t.first == f.id)
                touch = t.second.get();
        if (touch && std::find(set.begin(), set.end(), touch) != set.end())
            continue;  // the same finger twice in one event
        if (!touch) {
            // The system never reports a finger it has not seen go down; a script may, and the
            // platform layer must cope, so the finger simply appears.
            _touches.emplace_back(f.id, std::make_unique<ui::Touch>());
            touch = _touches.back().second.get();
        }
        const float sx = event.basisWidth > 0 ? (float)_screenWidth / event.basisWidth : 1.0f;
        const float sy = event.basisHeight > 0 ? (float)_screenHeight / event.basisHeight : 1.0f;
        touch->locationInWindow = ui::Point{f.x * sx, f.y * sy};
        set.push_back(touch);
    }
    // An event with no fingers neither reaches the view nor forgets any touch.
    if (set.empty())
        return;
    ui::Event e;
    // allTouches lists every finger that is down, not just the ones in this event.
    for (auto& t : _touches)
        e.allTouches.push_back(t.second.get());
    ui::Window* window = ui::keyWindow();
    ui::View* view = window ? window->touchView() : nullptr;
    if (view) {
        switch (event.phase) {
        case 1: view->touchesBegan(set, e); break;
        case 2: view->touchesEnded(set, e); break;
        case 3: view->touchesMoved(set, e); break;
        case 4: view->touchesCancelled(set, e); break;
        default: break;
        }
    }
    // Ended and cancelled fingers are forgotten only after the view has been told, so the pointers
    // in set stay valid through its callback. This happens even when there is no view.
    if (event.phase == 2 || event.phase == 4) {
        _touches.erase(std::remove_if(_touches.begin(), _touches.end(),
                                      [&](const auto& t) {
                                          return std::find(set.begin(), set.end(), t.second.get()) != set.end();
                                      }),
                       _touches.end());
    }
}

// Queues a cancel at the finger's last position for the next deliver; the view hears
// touchesCancelled and the finger is forgotten then. An unknown id posts nothing.
void HostInput::cancelFinger(int id) {
    for (const auto& touch : _touches) {
        if (touch.first != id)
            continue;
        HostEvent h;
        h.kind = HostEvent::Touch;
        h.phase = 4;
        h.fingers.push_back(HostEvent::Finger{id, touch.second->locationInWindow.x, touch.second->locationInWindow.y});
        post(h);
    }
}

// Tracking is dropped without telling any view; the next event with one of these ids makes a fresh
// Touch.
void HostInput::forgetTouches() { _touches.clear(); }

void HostInput::handleKey(const HostEvent& event) {
    const int code = hostKeyCode(event.key);
    // Codes of zero or below are dropped. Every other key reaches InputHook as down or up, after
    // any swipe or tilt it causes.
    if (code <= 0)
        return;
    // Only the press swipes; a release of these keys is just dispatched.
    if (event.down && code >= 72 && code <= 75)
        swipe(code);
    if (code == 1 || code == 4) {
        // A and D tilt the device to the left and the right while held.
        (code == 1 ? _tiltLeft : _tiltRight) = event.down;
        ui::Accelerometer& a = ui::Accelerometer::shared();
        // Holding both keys cancels out to the resting reading of x 0 and y -1. A alone gives x
        // -0.7 and y -0.7.
        const int side = (_tiltRight ? 1 : 0) - (_tiltLeft ? 1 : 0);
        a.x = 0.7 * side;
        a.y = side ? -0.7 : -1.0;
        a.z = 0;
    }
    InputEvent e;
    e.type = event.down ? InputKeyDown : InputKeyUp;
    e.keyCode = code;
    e.modifiers = event.modifiers;
    InputHook::dispatch(e);
}

void HostInput::swipe(int keyCode) {
    // Each swipe is a finger of its own, so keys pressed in quick succession all count and none
    // takes over the mouse's finger.
    const int id = 1000 + (_swipes++ % 8);
    const float cx = (float)_screenWidth * 0.5f, cy = (float)_screenHeight * 0.5f;
    // Codes 72 and 73 move left and right, 74 and 75 up and down, each by a quarter of the screen:
    // on a screen 640 wide, code 73 moves from x 320 to 480.
    const float dx = keyCode == 72 ? -0.25f : keyCode == 73 ? 0.25f : 0.0f;
    const float dy = keyCode == 74 ? -0.25f : keyCode == 75 ? 0.25f : 0.0f;
    HostEvent e;
    e.kind = HostEvent::Touch;
    e.phase = 1;
    e.fingers.push_back(HostEvent::Finger{id, cx, cy});
    // The down is delivered at once. The move comes due one refresh later and the lift two, both
    // through _lifts.
    handleTouch(e);
    e.phase = 3;
    e.frame = _refresh + 1;
    e.fingers[0].x = cx + dx * (float)_screenWidth;
    e.fingers[0].y = cy + dy * (float)_screenHeight;
    _lifts.push_back(e);
    e.phase = 2;
    e.frame = _refresh + 2;
    _lifts.push_back(e);
}
