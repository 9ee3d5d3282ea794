/*
 * Keeps the run's HUD panel in step with what the stage reports. The stage's setters only store
 * targets, or write text when a value has changed. update, once per frame, eases the energy and
 * battery bars, blinks the brake icon, fades the stargate indicator, runs the message queue and
 * rotates the boost icons. The constructor sets the timer durations before loadConfig reads its
 * overrides, so each override falls back to the duration set there. resetRun clears the per-run
 * state, and onShow, onHide and onHidden tie braking, recording and the passing items to the
 * panel's visibility.
 */
#include "game/menu/ZelvanMenuHudExt.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "engine/ConfigStore.h"
#include "game/ZelvanTexts.h"
#include "game/menu/ZelvanMenu.h"
#include "game/menu/ZelvanPanel.h"
#include "game/menu/ZelvanPanelItem.h"

namespace Zelvan {

namespace {

const Vector4 kWhite(1, 1, 1, 1);
const Vector4 kCollected(1, 0.5f, 0, 1);
const Vector4 kRecording(1, 0, 0, 1);
const Vector4 kDebugRed(1, 0, 0, 1);
const Vector4 kDebugGrey(0.8f, 0.8f, 0.8f, 1);

// Icon nodes of the item "boost", by slot; slot 0 has none.
const char* const kBoostIcons[6] = {nullptr, "hit", "magnet", "turbo", "fps", "coin2x"};

// The cast to unsigned char stops bytes above 127 from reaching tolower as negative values, which
// the C library does not accept. The case-folded copies let collectedLetters and setWord compare
// letters without case.
std::string lowerCase(std::string s) {
    for (char& c : s)
        c = (char)std::tolower((unsigned char)c);
    return s;
}

// Uses the same cast as lowerCase and gives setWord the capital letter it writes in each place.
std::string upperCase(std::string s) {
    for (char& c : s)
        c = (char)std::toupper((unsigned char)c);
    return s;
}

// Always stops first, so the start is made from a stopped countdown whether or not it was still
// running.
void restart(Countdown& countdown) {
    countdown.stop();
    countdown.start();
}

}  // namespace

// The durations set here are the fallbacks loadConfig uses for messageWait, messageDelay and
// wordWait, so they must come before that call. initItems then writes the starting texts and bars.
MenuHudExt::MenuHudExt(const std::string& name, Menu* menu, Panel* panel) : MenuExtension(name) {
    _panel = panel;
    _menu = menu;
    _boostIcons.setPeriod(1.0f);
    _stargateFade.setDuration(1.0f);
    _messageWait.setDuration(2.0f);
    _messageDelay.setDuration(0.25f);
    _wordWait.setDuration(1.0f);
    loadConfig();
    initItems();
}

// Each key is the extension's name plus a suffix, so a name "hud" reads "hud.brakeFlash". The
// stargate fade time defaults to 1 whatever the constructor set, and it is floored at 0.
void MenuHudExt::loadConfig() {
    const ConfigStore& config = ConfigStore::instance();
    _progressbarSpeed = config.getFloat(_name + ".progressbarSpeed", _progressbarSpeed);
    _brakeFlash = config.getFloat(_name + ".brakeFlash", _brakeFlash);
    _stargateFade.setDuration(std::max(0.0f, config.getFloat(_name + ".stargateFadeTime", 1.0f)));
    _messageWait.setDuration(config.getFloat(_name + ".messageWait", _messageWait._duration));
    _messageDelay.setDuration(config.getFloat(_name + ".messageDelay", _messageDelay._duration));
    _wordWait.setDuration(config.getFloat(_name + ".wordWait", _wordWait._duration));
}

// Puts each item into its starting state and does nothing without a panel. Both bars start from
// their shown values, which are 0 by the member defaults.
void MenuHudExt::initItems() {
    if (!_panel)
        return;
    _panel->setItemText("message", 0, "");
    _panel->setItemText("coins", 0, "0");
    _panel->setItemText("distance", 0, "0");
    _panel->showItem("boost", 0);
    setBar("energy", _energyShown);
    setBar("battery", _batteryShown);
    _panel->setItemText("debug_log", 0, "debug");
    _panel->setItemTextColor("debug_log", 0, kDebugRed);
    _panel->setItemColor("debug_level", kDebugGrey);
    _panel->setItemColor("debug_levelset", kDebugGrey);
    _panel->setItemText("debug_r", 0, "R");
    _panel->setItemText("debug_l", 0, "L");
    _panel->setItemText("debug_d", 0, "D");
}

void MenuHudExt::setItemShown(const std::string& name, bool shown) {
    // A missing panel or item is ignored, so a page without the item still works.
    PanelItem* item = _panel ? _panel->findItem(name) : nullptr;
    if (!item || item->isWanted() == shown)
        return;
    if (shown)
        item->show();
    else
        item->hide();
}

void MenuHudExt::setBar(const std::string& item, float value) {
    // Passes the same fill as both of setProgressBar's values.
    if (_menu && _panel)
        _menu->setProgressBar(_panel, item, value, value);
}

void MenuHudExt::queueTranslated(const char* key) {
    // Without a text container the text is empty, and queueMessage then drops it.
    const TextContainer* texts = TextContainer::get();
    queueMessage(texts ? texts->translate(key) : std::string());
}

// ---- Panel notifications ----

void MenuHudExt::onShow(bool /*back*/) {
    // The braking state starts over on each show, and update counts the flash from 0 until
    // setBrake says otherwise.
    _brakeFlashTime = 0;
    _brakeOn = false;
    if (_menu && _menu->_recording)
        _menu->resumeRecording();
}

void MenuHudExt::onHide(bool /*forward*/) {
    // Hides the items that come and go during a run, so the next show starts without them.
    setItemShown("everyplay", false);
    setItemShown("message", false);
    setItemShown("word", false);
}

void MenuHudExt::onHidden() {
    // Recording is paused while the HUD is off screen, and onShow resumes it.
    if (_menu && _menu->_recording)
        _menu->pauseRecording();
}

void MenuHudExt::update(float dt) {
    if (!_panel)
        return;

    // 1. The brake icon blinks while braking.
    if (_brakeFlashTime >= 0) {
        // The phase runs over 2 × brakeFlash and the nodes show only in its second half. With
        // brakeFlash 0.5, a flash time of 0.3 hides them and 0.7 shows them.
        if (PanelItem* brake = _panel->findItem("brake")) {
            _brakeFlashTime += dt;
            const float phase = std::fmod(_brakeFlashTime, 2.0f * _brakeFlash);
            const bool on = phase > _brakeFlash;
            brake->setNodeVisible("icon", on);
            brake->setNodeVisible("progressbar", on);
        }
    }

    // 2., 3. The bars move towards their targets.
    auto follow = [&](float& shown, float target, const char* item) {
        const float gap = target - shown;
        if (gap == 0)
            return;
        // Each second moves the bar by a fixed share of the gap, so it slows as it nears the
        // target. With speed 10, dt 0.016, shown 20 and target 80, next = 20 + 10 × 0.016 × 60 =
        // 29.6.
        const float next = shown + _progressbarSpeed * dt * gap;
        // The target bounds the step so a large dt cannot overshoot. A rising value is also kept
        // at or above 0, and a falling one at or below 100. After resetRun both targets are -1, so
        // the bars ease toward -1 until the stage sets a target.
        if (gap > 0)
            shown = std::min(target, std::max(0.0f, next));
        else
            shown = std::min(100.0f, std::max(target, next));
        setBar(item, shown);
    };
    follow(_energyShown, _energyTarget, "energy");
    follow(_batteryShown, _batteryTarget, "battery");

    // 4. The stargate indicator fades with the stargate.
    if (PanelItem* stargate = _panel->findItem("stargate")) {
        _stargateFade.tick(dt);
        const float t = _stargateFade.time();
        // The indicator stays visible while the fade is rising, and while it falls for any time in
        // (0, duration]. Its grey level then follows ratio.
        const bool visible = (t > 0 && t <= _stargateFade._duration) || _stargateFade._rising;
        // The result of set decides whether setItemShown is called this frame.
        if (_stargateVisible.set(visible ? 1 : 0))
            setItemShown("stargate", visible);
        if (visible) {
            const float r = _stargateFade.ratio();
            stargate->setColor(Vector4(r, r, r, 1));
        }
    }

    // 5. One message at a time: in, messageWait in view, out, messageDelay, the next.
    if (PanelItem* message = _panel->findItem("message")) {
        // The message item cycles from hidden to shown and back. While it is hidden, messageDelay
        // ticks; once that is no longer running and the queue holds text, the oldest message shows
        // and both countdowns restart. messageDelay ticks only while the item is hidden, so the
        // gap between two messages counts from the hide.
        const int32_t state = message->state();
        if (state == PanelItem::StateHidden) {
            _messageDelay.tick(dt);
            if (!_messageDelay.isRunning() && !_messages.empty()) {
                message->setText(0, _messages.front());
                message->show();
                _messages.pop_front();
                restart(_messageWait);
                restart(_messageDelay);
            }
        } else if (state == PanelItem::StateShown) {
            // The message hides when the wait's tick reports, or once the wait has been stopped,
            // which is how showPlayerDeath cuts the current message short.
            if (_messageWait.tick(dt) || !_messageWait.isRunning())
                message->hide();
        }
    }

    // 6. The word goes once it has stood for wordWait.
    if (_wordWait.tick(dt))
        setItemShown("word", false);

    // 7. The active boosts take turns on the boost icon.
    const bool changed = _boostIcons.tick(dt);
    // current gives the slot on show now, and 0 means no boost is active.
    const int32_t id = _boostIcons.current();
    // The work runs while a boost shows, or on the frame the rotation changes, so a change to 0
    // still hides the item.
    if (id != 0 || changed) {
        if (PanelItem* boost = _panel->findItem("boost")) {
            if (changed) {
                setItemShown("boost", id != 0);
                // Only the current slot's icon node stays visible, and slot 0 hides all five.
                for (int32_t i = 1; i <= 5; ++i)
                    boost->setNodeVisible(kBoostIcons[i], i == id);
            }
            // Any id outside 1..5 reads entry 0, which stays 0.
            const int32_t slot = (id >= 1 && id <= 5) ? id : 0;
            setBar("boost", _boostValue[slot]);
        }
    }

    // 8. The turbo and fps boosts' screen effects, shown and hidden as the boosts come and go.
    setItemShown("movie01", _boostValue[3] != 0);
    setItemShown("movie02", _boostValue[3] != 0);
    setItemShown("fps", _boostValue[4] != 0);
}

// ---- Run ----

void MenuHudExt::resetRun() {
    // The stargate fade is reset through its fields. The word and missing strings are cleared so
    // the run's first setWord always redraws.
    _energyShown = 0;
    _energyTarget = -1;
    _batteryShown = 0;
    _batteryTarget = -1;
    _stargateFade._rising = 0;
    _stargateFade._time = 0;
    _boostIcons.clear();
    _messageWait.stop();
    _messageDelay.stop();
    _messages.clear();
    _wordWait.stop();
    _word.clear();
    _missing.clear();
    setItemShown("boost", false);
}

void MenuHudExt::prepareRecordButton() {
    // Does nothing where recording is unsupported. Otherwise it stops any recording, so the button
    // shows idle and white.
    if (!_menu || !_menu->isRecordingSupported())
        return;
    _menu->stopRecording();
    setItemShown("everyplay", true);
    if (_panel)
        _panel->setItemColor("everyplay", kWhite);
}

void MenuHudExt::onRecordButton() {
    if (!_menu || !_menu->isRecordingSupported())
        return;
    _menu->startRecording();
    // The button turns red only if the menu reports recording after startRecording, so a failed
    // start leaves it white.
    if (_menu->_recording && _panel)
        _panel->setItemColor("everyplay", kRecording);
}

// ---- Figures ----

void MenuHudExt::setCoins(int32_t coins) {
    // An unchanged value is skipped, so the text is not rewritten every frame. 16 bytes hold any
    // int32: "-2147483648" is 11 characters plus the terminator.
    if (coins == _coinsShown || !_panel)
        return;
    _coinsShown = coins;
    char text[16];
    std::snprintf(text, sizeof text, "%d", (int)coins);
    _panel->setItemText("coins", 0, text);
}

void MenuHudExt::setDistance(int32_t distance) {
    // Works as setCoins does.
    if (distance == _distanceShown || !_panel)
        return;
    _distanceShown = distance;
    char text[16];
    std::snprintf(text, sizeof text, "%d", (int)distance);
    _panel->setItemText("distance", 0, text);
}

// Changes only the target, and update eases the bar toward it.
void MenuHudExt::setEnergy(float percent) { _energyTarget = percent; }

void MenuHudExt::setBattery(float battery) { _batteryTarget = battery; }

void MenuHudExt::setBrake(float time, float charge) {
    // A time above 0 means braking, and charge is the recharge still to come. When braking stops,
    // both nodes are made visible again so a flash cannot leave them hidden, and the flash clock
    // is parked at -1.
    if (!(time > 0)) {
        if (_brakeFlashTime >= 0) {
            if (PanelItem* brake = _panel ? _panel->findItem("brake") : nullptr) {
                brake->setNodeVisible("icon", true);
                brake->setNodeVisible("progressbar", true);
            }
        }
        _brakeFlashTime = -1;
    }
    const bool on = time + charge > 0;
    // The flash clock restarts only when braking or charging begins or ends, so steady input keeps
    // the blink's phase.
    if (_brakeOn != on) {
        _brakeOn = on;
        _brakeFlashTime = time > 0 ? 0.0f : -1.0f;
    }
    if (!_menu || !_panel)
        return;
    // While braking, the bar shows the brake time. Otherwise it shows 100 − charge, so a charge of
    // 30 gives 70.
    if (time > 0)
        _menu->setProgressBar(_panel, "brake", time, time);
    else
        _menu->setProgressBar(_panel, "brake", 100.0f - charge, charge > 0 ? 0.0f : 100.0f);
}

void MenuHudExt::setBoostTime(int32_t id, float value) {
    float& old = _boostValue[id];
    // A value rising above 0 adds the slot to the rotation, and one falling to 0 or below (NaN
    // included) removes it. A change between two positive values only updates the fill.
    if (value == old)
        return;
    if (old > 0 && !(value > 0))
        _boostIcons.remove(id);
    else if (!(old > 0) && value > 0)
        _boostIcons.add(id);
    old = value;
}

void MenuHudExt::setBoostTime1(float percent) { setBoostTime(1, percent); }
void MenuHudExt::setBoostTime2(float percent) { setBoostTime(2, percent); }
void MenuHudExt::setBoostTime3(float percent) { setBoostTime(3, percent); }
void MenuHudExt::setBoostTime4(float percent) { setBoostTime(4, percent); }
void MenuHudExt::setBoostTime5(float percent) { setBoostTime(5, percent); }

// update keeps the indicator visible while this flag is set, and lets the fade run out after it
// clears.
void MenuHudExt::setStargateActive(bool active) { _stargateFade._rising = active ? 1 : 0; }

std::string MenuHudExt::collectedLetters(const std::string& word, const std::string& missing) {
    // Each missing letter cancels one matching letter of the word, without case, and the letters
    // left over are the collected ones. For word "Train" and missing "an": T and r are kept, a is
    // cancelled, i is kept and n is cancelled, giving "Tri".
    std::string rest = lowerCase(missing);
    std::string collected;
    for (char c : word) {
        const size_t at = rest.find((char)std::tolower((unsigned char)c));
        if (at != std::string::npos)
            rest.erase(at, 1);
        else
            collected.push_back(c);
    }
    return collected;
}

void MenuHudExt::setWord(const std::string& word, const std::string& missing) {
    // A new word can come with the same missing letters as the last one (none, say): the word
    // counts as a change too.
    if (word == _word && missing == _missing)
        return;
    _word = word;
    _missing = missing;
    PanelItem* item = _panel ? _panel->findItem("word") : nullptr;
    if (!item)
        return;
    const std::string lower = lowerCase(word);
    const std::string upper = upperCase(word);
    // Each collected letter colours one place. For word "LOOP" and missing "o", collected is
    // "LOP", so L, the first O and P take the collected colour while the second O stays white.
    std::string rest = lowerCase(collectedLetters(word, missing));
    // The item's named nodes are the letter places. Letters beyond them are not drawn, and spare
    // places are hidden.
    const size_t places = item->getNamedNodes().size();
    const size_t count = std::min(word.size(), places);
    for (size_t i = 0; i < count; ++i) {
        const size_t at = rest.find(lower[i]);
        if (at != std::string::npos) {
            rest.erase(at, 1);
            item->setNodeColor((int32_t)i, kCollected);
        } else {
            item->setNodeColor((int32_t)i, kWhite);
        }
        item->setText((int32_t)i, PanelItem::literalText(std::string(1, upper[i])));
        item->setNodeVisible((int32_t)i, true);
    }
    for (size_t i = count; i < places; ++i)
        item->setNodeVisible((int32_t)i, false);
    // Showing the word also restarts wordWait, after which update hides it.
    setItemShown("word", true);
    restart(_wordWait);
}

// ---- Messages ----

void MenuHudExt::queueMessage(const std::string& text) {
    // Empty text is dropped, so a missing translation never shows a blank message.
    if (!text.empty())
        _messages.push_back(text);
}

void MenuHudExt::showStargateActivated() {
    // The animation plays at once, even if the text waits behind others in the queue.
    queueTranslated("#text_menu_hud_stargateactivated");
    if (_panel)
        _panel->playItemAnimation("message", "stargateactivated");
}

void MenuHudExt::showStargateEnter() {
    // Plays an animation only and queues no text.
    if (_panel)
        _panel->playItemAnimation("message", "stargateenter");
}

void MenuHudExt::onNewWord() {}

void MenuHudExt::showWordCompleted() {
    queueTranslated("#text_menu_hud_completedword");
    if (_panel)
        _panel->playItemAnimation("message", "wordcompleted");
}

void MenuHudExt::showNewRecord() { queueTranslated("#text_menu_hud_newrecord"); }

void MenuHudExt::showPlayerDeath() {
    // Stopping the wait hides the current message on the next update, and clearing the queue drops
    // the rest. The death message then follows after messageDelay.
    _messageWait.stop();
    _messages.clear();
    queueTranslated("#text_menu_player_death");
}

// ---- Debug ----

void MenuHudExt::setDebugVisible(bool visible) {
    // An unchanged setting is skipped, so the items are not shown again on every call.
    if (visible == _debugVisible)
        return;
    _debugVisible = visible;
    for (const char* name : {"debug_log", "debug_levelset", "debug_level", "debug_r", "debug_d"})
        setItemShown(name, visible);
}

void MenuHudExt::setDebugLog(int32_t line, const std::string& text) { setDebugLog(line, text.c_str()); }

void MenuHudExt::setDebugLog(int32_t line, const char* text) {
    if (!text)
        text = "";
    // Each line against its own last text: against the last of any line, the stage's three lines
    // a frame would all be written again every frame.
    std::string* last = line >= 0 && line < kDebugLines ? &_debugLogs[line] : &_debugLog;
    if (*last == text)
        return;
    last->assign(text);  // keeps its capacity: no allocation once the line has been this long
    if (!_panel)
        return;
    // The text is shown literally: any '%' doubled for the panel's formatting.
    _debugLiteral.clear();
    // For example, "50% fps" becomes "50%% fps".
    for (const char* p = text; *p; ++p) {
        _debugLiteral.push_back(*p);
        if (*p == '%')
            _debugLiteral.push_back('%');
    }
    _panel->setItemText("debug_log", line, _debugLiteral);
}

void MenuHudExt::setDebugLevelSet(const std::string& name) {
    // Writes the name literally, and only when it has changed.
    if (name == _debugLevelSet)
        return;
    _debugLevelSet = name;
    if (_panel)
        _panel->setItemText("debug_levelset", 0, PanelItem::literalText(name));
}

void MenuHudExt::setDebugLevel(const std::string& name) {
    // Works as setDebugLevelSet does.
    if (name == _debugLevel)
        return;
    _debugLevel = name;
    if (_panel)
        _panel->setItemText("debug_level", 0, PanelItem::literalText(name));
}

}  // namespace Zelvan
