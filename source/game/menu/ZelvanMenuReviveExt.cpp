/*
 * Runs the revive offer shown when a run ends. Showing it restarts a countdown and fills the panel
 * with the player's coins (bank plus this run) and the price text. Each update ticks the
 * countdown, writes the count and progress bar, and goes back once no time is left. The price and
 * duration are read under this extension's name, defaulting to 100 and 5.
 */
#include "game/menu/ZelvanMenuReviveExt.h"

#include <cstdio>

#include "engine/ConfigStore.h"
#include "engine/services.h"
#include "game/ZelvanTexts.h"
#include "game/actors/ZelvanActorPlayer.h"
#include "game/actors/ZelvanActorSoundList.h"
#include "game/menu/ZelvanMenu.h"
#include "game/menu/ZelvanMenuShopExt.h"
#include "game/menu/ZelvanPanel.h"
#include "game/menu/ZelvanPanelItem.h"
#include "game/stage/ZelvanStage.h"

namespace Zelvan {

MenuReviveExt::MenuReviveExt(const std::string& name, Menu* menu, Panel* panel)
    : MenuExtension(name), _panel(panel), _menu(menu) {
    const ConfigStore& config = ConfigStore::instance();
    _price = config.getInteger<uint32_t>(_name + ".reviveCoins", 100u);
    _countdown.setDuration(config.getFloat(_name + ".duration", 5.0f));
}

// Only the first "%s" is replaced, with the price's digits passed through PanelItem::literalText;
// a format without "%s" comes back unchanged, and the format itself is never given to printf.
std::string MenuReviveExt::priceText(const std::string& format, uint32_t price) {
    char number[16];
    std::snprintf(number, sizeof number, "%u", (unsigned)price);
    std::string out = format;
    const size_t at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, PanelItem::literalText(number));
    return out;
}

void MenuReviveExt::onShow(bool /*back*/) {
    _counting = true;
    // Stopped and then started, so each showing begins the countdown again instead of carrying on
    // from an earlier one.
    _countdown.stop();
    _countdown.start();
    if (!_panel)
        return;
    // The page decides the button's look until a video has arrived; it is never taken away here.
    if (isVungleAdCached())
        _panel->showItem("revive_video", 1);

    // The shown total adds the shop's bank to the coins collected in this run; a missing shop or
    // player adds nothing.
    int64_t coins = 0;
    if (_menu && _menu->getShopExt())
        coins += _menu->getShopExt()->getCoins();
    Stage* stage = Stage::get();
    if (ActorPlayer* train = stage ? stage->getPlayer() : nullptr)
        coins += runCoins(train);
    char text[24];
    std::snprintf(text, sizeof text, "%lld", (long long)coins);
    _panel->setItemText("coins", 0, text);

    const TextContainer* texts = TextContainer::get();
    const std::string format = texts ? texts->translate("#text_menu_revivecoins_button") : std::string();
    _panel->setItemText("revive_coins", 0, priceText(format, _price));
}

void MenuReviveExt::onHide(bool /*forward*/) { _counting = false; }

void MenuReviveExt::update(float dt) {
    if (!_counting)
        return;
    _countdown.tick(dt);
    const float after = _countdown._remaining;
    const float ratio = _countdown.ratio();
    if (_panel) {
        char text[24];
        // The count is ratio() times the full duration, rounded to whole units: a ratio of 0.42
        // with a duration of 5 shows "2".
        std::snprintf(text, sizeof text, "%.0f", ratio * _countdown._duration);
        _panel->setItemText("table", 0, text);
        if (_menu)
            _menu->setProgressBar(_panel, "table", 100.0f * ratio, 100.0f * ratio);
    }
    // Also when the countdown never ran (a duration of 0 or less): the offer must not wait for ever.
    if (!(after > 0)) {
        stopCountdown();
        if (_menu)
            _menu->goBack(false);
    }
}

// Ends counting so that update does nothing more, and silences the table item's "in" sound; it is
// called on timeout and by the revive and decline buttons.
void MenuReviveExt::stopCountdown() {
    _counting = false;
    PanelItem* table = _panel ? _panel->findItem("table") : nullptr;
    if (table && table->getSounds())
        table->getSounds()->stop("in");
}

}  // namespace Zelvan
