// What the window and the script deliver, given to the application as the system gives it:
// touches, keys and tilt, the store's answers, and the application's life cycle.

#include <algorithm>

#include "engine/IGame.h"
#include "engine/plat_linux/RunServices.h"
#include "engine/plat_linux/host/Host.h"
#include "engine/plat_linux/storekit/StoreKit.h"
#include "engine/utils.h"

void Host::handleEvent(const HostEvent& event) {
    if (!_delegate || _terminated)
        return;
    switch (event.kind) {
    case HostEvent::Touch:
        handleTouch(event);
        if (event.tap && event.phase == 1) {
            HostEvent lift = event;
            lift.phase = 2;
            lift.frame = _refreshes + 2;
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
    case HostEvent::Await:
    case HostEvent::Repeat:
        break;  // the script's own flow (turn)
    case HostEvent::Screenshot:
        requestScreenshot(event.text.c_str());
        break;
    case HostEvent::Store:
        answerAsStore(event.text);
        break;
    }
}

void Host::answerAsStore(const std::string& answer) {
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

void Host::handleTouch(const HostEvent& event) {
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
    if (set.empty())
        return;
    ui::Event e;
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
    if (event.phase == 2 || event.phase == 4) {
        _touches.erase(std::remove_if(_touches.begin(), _touches.end(),
                                      [&](const auto& t) {
                                          return std::find(set.begin(), set.end(), t.second.get()) != set.end();
                                      }),
                       _touches.end());
    }
}

void Host::handleKey(const HostEvent& event) {
    const int code = hostKeyCode(event.key);
    if (code <= 0)
        return;
    if (event.down && code >= 72 && code <= 75)
        swipe(code);
    if (code == 1 || code == 4) {
        // A and D tilt the device to the left and the right while held.
        (code == 1 ? _tiltLeft : _tiltRight) = event.down;
        ui::Accelerometer& a = ui::Accelerometer::shared();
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

void Host::swipe(int keyCode) {
    // Each swipe is a finger of its own, so keys pressed in quick succession all count and none
    // takes over the mouse's finger.
    const int id = 1000 + (_swipes++ % 8);
    const float cx = (float)_screenWidth * 0.5f, cy = (float)_screenHeight * 0.5f;
    const float dx = keyCode == 72 ? -0.25f : keyCode == 73 ? 0.25f : 0.0f;
    const float dy = keyCode == 74 ? -0.25f : keyCode == 75 ? 0.25f : 0.0f;
    HostEvent e;
    e.kind = HostEvent::Touch;
    e.phase = 1;
    e.fingers.push_back(HostEvent::Finger{id, cx, cy});
    handleTouch(e);
    e.phase = 3;
    e.frame = _refreshes + 1;
    e.fingers[0].x = cx + dx * (float)_screenWidth;
    e.fingers[0].y = cy + dy * (float)_screenHeight;
    _lifts.push_back(e);
    e.phase = 2;
    e.frame = _refreshes + 2;
    _lifts.push_back(e);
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

