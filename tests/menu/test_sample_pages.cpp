// The sample content's interface through the panel container: "title" then "menu" load every
// panel with its items, every button binds one of the menu's events (and all of them are
// bound), and the buttons answer taps where they are drawn once their panel has come in.

#include <gtest/gtest.h>
#include <cmath>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/ConfigStore.h"
#include "engine/IGame.h"
#include "engine/clock.h"
#include "engine/ui/Page.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/View.h"
#include "engine_game/Camera.h"
#include "engine_game/Object.h"
#include "game/menu/ZelvanPanel.h"
#include "game/menu/ZelvanPanelContainer.h"
#include "game/menu/ZelvanPanelItem.h"
#include "support_menu.h"

namespace {

// The menu's 61 events, in the menu's order.
const char* const kMenuEvents[] = {
    "onTutorialStart", "onMainStart", "onMainOptions", "onMainShop", "onMainShopSelectCharacters",
    "onMainShopSelectTrains", "onMainMap", "onMainMissions", "onMapBack", "onMapTicket", "onMapStart", "onMapSelect",
    "onMapSelectLeft", "onMapSelectRight", "onMissionBack", "onOptionsMusic", "onOptionsSFX", "onOptionsTutorial",
    "onOptionsGamecenter", "onOptionsFacebook", "onOptionsTwitter", "onOptionsMorefun", "onOptionsKavelWeb",
    "onOptionsRestorePurchases", "onOptionsCredits", "onOptionsBack", "onCreditsBack", "onShopCoin2",
    "onShopTicket2", "onShopItem", "onShopBank", "onShopSelectBoosts", "onShopSelectCharacters",
    "onShopSelectTrains", "onShopSelectSkin", "onShopSelectBank", "onShopBack", "onMessageYes", "onMessageOk",
    "onMessageNo", "onHudPause", "onHudRecord", "onHudPlayerSelect", "onHudDebug", "onReviveVideo", "onReviveCoins",
    "onReviveNo", "onSurpriseboxOpen", "onResultsCoin2", "onResultsMap", "onResultsMissions", "onResultsRestart",
    "onResultsShop", "onResultsExit", "onResultsTwitter", "onResultsPlayback", "onResultsFacebook", "onPauseBack",
    "onPauseResume", "onPauseExit", "onPauseRestart"};

// One counting event is made for each menu event name, kept alive by owned; raw pointers go into
// the handler's events list in the same order as kMenuEvents.
class MenuEvents : public UiEventHandler {
public:
    MenuEvents() {
        for (const char* name : kMenuEvents) {
            owned.emplace_back(new menutest::CountingEvent(name));
            events.push_back(owned.back().get());
        }
    }
    int runs(const std::string& name) const {
        for (const auto& e : owned)
            if (name == e->name)
                return e->runs;
        // -1 marks a name that is not in the list, so a misspelled event name cannot pass as zero
        // runs.
        return -1;
    }
    std::vector<std::unique_ptr<menutest::CountingEvent>> owned;
};

// Depth-first, parent before children, returning the first object with the name; a null start
// gives null.
Object* findBelow(Object* top, const std::string& name) {
    if (!top)
        return nullptr;
    if (top->_name == name)
        return top;
    for (Object* child : top->_children)
        if (Object* found = findBelow(child, name))
            return found;
    return nullptr;
}

class SamplePages : public ::testing::Test {
protected:
    void SetUp() override {
        // Content stores are set up first, since the config and the pages below load through them.
        _stores.reset(new testsupport::ScopedStores(testsupport::contentDir(), _docs.path()));
        // The screen size comes from the game instance, so the fixed 540 x 960 one is installed,
        // and the previous instance is saved for TearDown to put back.
        _oldGame = IGame::instance();
        IGame::setInstance(&_screen);
        frameTime().dt = 1.0f / 60.0f;
        // The config is reset before loading, so values from an earlier test cannot leak in.
        ConfigStore::instance().resetForTests();
        ConfigStore::instance().loadMainFile("configs/config.txt");
        _container = Zelvan::PanelContainer::create(&_events, "menu");
        ASSERT_NE(_container, nullptr);
        // The title is loaded before the menu, in that order, and the first panel checked later is
        // the title's loading panel.
        _container->load("title");
        _container->load("menu");
    }
    void TearDown() override {
        // The container is deleted before the shared resources are released and the old game
        // instance is restored, which undoes SetUp in reverse order.
        delete _container;
        _container = nullptr;
        menutest::releaseResources();
        ConfigStore::instance().resetForTests();
        frameTime().dt = 0;
        IGame::setInstance(_oldGame);
    }

    Panel* panel(const std::string& name) const { return _container->findPanel(name); }

    void frames(int n) {
        // Each step advances the container by one sixtieth of a second, the same dt set in SetUp.
        for (int i = 0; i < n; ++i)
            _container->update(1.0f / 60.0f);
    }
    bool showUntilActive(Panel* p) {
        // A panel counts as shown once it is active, given up to 120 frames (two seconds). Two
        // more frames let the layout settle before positions are read.
        p->show(false);
        for (int i = 0; i < 120 && !p->isActive(); ++i)
            frames(1);
        frames(2);
        return p->isActive();
    }
    void hideUntilGone(Panel* p) {
        // This waits up to 120 frames for the panel to stop being visible; callers check the
        // result themselves.
        p->hide(true);
        for (int i = 0; i < 120 && p->isVisible(); ++i)
            frames(1);
    }

    // The finger (normalised, y down) at the centre of a button node's screen rectangle.
    Vector3 fingerOn(View* view) const {
        // Own rectangles have y pointing up, so y is flipped: a button from 0.1 to 0.3 high is
        // touched at 1 - 0.2 = 0.8.
        return Vector3((view->_ownLow.x + view->_ownHigh.x) * 0.5f, 1.0f - (view->_ownLow.y + view->_ownHigh.y) * 0.5f,
                       0);
    }
    View* buttonIn(const std::string& panelName, const std::string& item, const std::string& node) const {
        Panel* p = panel(panelName);
        PanelItem* i = p ? p->findItem(item) : nullptr;
        // Null if the panel, the item or the node is missing, or if the node is not a View.
        return i ? dynamic_cast<View*>(findBelow(i->getNode(), node)) : nullptr;
    }
    void tap(View* view) {
        const Vector3 finger = fingerOn(view);
        // A frame between press and release lets the container handle each touch phase in turn.
        _container->touchBegan(0, finger);
        frames(1);
        _container->touchEnded(0, finger);
        frames(1);
    }

    testsupport::TempDir _docs;
    std::unique_ptr<testsupport::ScopedStores> _stores;
    testsupport::FixedSizeGame _screen{540, 960};
    IGame* _oldGame = nullptr;
    MenuEvents _events;
    Zelvan::PanelContainer* _container = nullptr;
};

TEST_F(SamplePages, TitleThenMenuLoadEveryPanelWithItsItems) {
    const std::vector<std::string> names = {"loading", "main",     "tutorial", "options", "shop",
                                            "map",     "mission",  "hud",      "pause",   "revive",
                                            "surprise", "results", "message",  "credits"};
    // Fourteen panels: the title's loading panel, then the menu's pages.
    ASSERT_EQ(_container->getPanels().size(), names.size());
    const ConfigStore& c = ConfigStore::instance();
    // Panel i's config section is entries[i]: "loading" for the first, then the menu.pages list in
    // order, so panels and config entries must line up one to one.
    std::vector<std::string> entries = {"loading"};
    for (const std::string& e : c.getList("menu.pages"))
        entries.push_back(e);
    for (size_t i = 0; i < names.size(); ++i) {
        Panel* p = _container->getPanels()[i];
        EXPECT_EQ(p->getName(), names[i]);
        EXPECT_NE(p->getPage(), nullptr);
        // Every configured item came to be: none named a missing node.
        EXPECT_EQ(p->getItems().size(), c.getList(entries[i] + ".items").size()) << names[i];
        bool automatic = false;
        for (PanelItem* item : p->getItems()) {
            // At least one item in every panel must be automatic.
            automatic = automatic || item->isAutomatic();
            for (size_t t = 0; t < item->getTexts().size(); ++t)
                EXPECT_NE(item->getTexts()[t], nullptr) << names[i] << "." << item->getName() << " line " << t;
        }
        EXPECT_TRUE(automatic) << names[i];
    }
    // The controller's named lookups.
    for (const char* item : {"message_text", "message_ok", "message_yes", "message_no"})
        EXPECT_NE(panel("message")->findItem(item), nullptr) << item;
    EXPECT_NE(panel("hud")->findItem("energy")->findNode("progressbar"), nullptr);
    EXPECT_NE(panel("loading")->findItem("loading")->findNode("progressbar10"), nullptr);
    EXPECT_NE(panel("credits")->findNode("credits_up"), nullptr);
    EXPECT_NE(panel("shop")->findNode("shop_down"), nullptr);
    EXPECT_TRUE(_container->setItemText("message", "message_text", 2, "text"));
}

TEST_F(SamplePages, EveryButtonBindsAMenuEventAndEveryEventHasAButton) {
    std::set<std::string> bound;
    size_t buttons = 0;
    for (View* v : _container->_views) {
        if (v->kind() != View::KindButton)
            continue;
        ++buttons;
        // A button with neither an up event nor a down event would never run anything.
        EXPECT_TRUE(v->_upEvent || v->_downEvent) << "button " << v->_name << " binds nothing";
        if (v->_upEvent)
            bound.insert(v->_upEvent->name);
        if (v->_downEvent)
            bound.insert(v->_downEvent->name);
        // Hits are found on meshes, so a button with none could never be tapped.
        EXPECT_NE(v->_meshes.size(), 0u) << "button " << v->_name << " has no mesh to be hit on";
    }
    // There are 61 events, so more than 61 buttons means some events are bound by several buttons.
    EXPECT_GT(buttons, 61u);
    for (const char* e : kMenuEvents)
        EXPECT_EQ(bound.count(e), 1u) << "no button runs " << e;
}

TEST_F(SamplePages, ButtonsAnswerTapsWhereTheyAreDrawn) {
    // The first shown panel's play button.
    ASSERT_TRUE(showUntilActive(panel("main")));
    View* play = buttonIn("main", "start", "button");
    ASSERT_NE(play, nullptr);
    // The button's own rectangle is in normalised screen units: wider than a fifth of the screen
    // and fully within it horizontally.
    EXPECT_GT(play->_ownHigh.x - play->_ownLow.x, 0.2f) << "the play button is drawn wide on the screen";
    EXPECT_GT(play->_ownLow.x, 0.0f);
    EXPECT_LT(play->_ownHigh.x, 1.0f);
    tap(play);
    EXPECT_EQ(_events.runs("onMainStart"), 1);
    tap(buttonIn("main", "shop_trains", "button"));
    EXPECT_EQ(_events.runs("onMainShopSelectTrains"), 1);
    hideUntilGone(panel("main"));
    EXPECT_FALSE(panel("main")->isVisible());

    // The message box with its OK button only.
    ASSERT_TRUE(_container->setItemVisible("message", "message_ok", true));
    ASSERT_TRUE(showUntilActive(panel("message")));
    tap(buttonIn("message", "message_ok", "button"));
    EXPECT_EQ(_events.runs("onMessageOk"), 1);
    EXPECT_EQ(_events.runs("onMessageYes"), 0);
    hideUntilGone(panel("message"));

    // The volume buttons run their events as the finger goes down.
    ASSERT_TRUE(showUntilActive(panel("options")));
    View* music = buttonIn("options", "music", "button");
    ASSERT_NE(music, nullptr);
    _container->touchBegan(0, fingerOn(music));
    // No frame passes between the press and this check, so the music event runs on touch down
    // itself.
    EXPECT_EQ(_events.runs("onOptionsMusic"), 1);
    _container->touchEnded(0, fingerOn(music));
    hideUntilGone(panel("options"));

    // The HUD's pause button stays in its corner.
    ASSERT_TRUE(showUntilActive(panel("hud")));
    View* pause = buttonIn("hud", "pause", "button");
    ASSERT_NE(pause, nullptr);
    // With y pointing up, a low corner above 0.7 in x and 0.85 in y puts the pause button in the
    // top-right corner.
    EXPECT_GT(pause->_ownLow.x, 0.7f);
    EXPECT_GT(pause->_ownLow.y, 0.85f);
    tap(pause);
    EXPECT_EQ(_events.runs("onHudPause"), 1);
}

// The parts of the sample pages that scroll or are placed for the screen: the options' links in
// their scroll view still take taps and give under a drag, then spring back; the how-to-play
// hint sits on its marker; the credits' rails, aligned through the page's own perspective camera,
// stand just inside the screen's side edges.
TEST_F(SamplePages, ScrollingAndAlignedPartsSitWhereTheirPagesPutThem) {
    ASSERT_TRUE(showUntilActive(panel("options")));
    View* credits = buttonIn("options", "links", "credits");
    ASSERT_NE(credits, nullptr);
    ScrollView* list = credits->nearestScrollView();
    ASSERT_NE(list, nullptr) << "the links are in a scroll view";
    tap(credits);
    EXPECT_EQ(_events.runs("onOptionsCredits"), 1);
    // The button's top edge is recorded before the drag; with y up, a list dragged upward raises
    // it.
    const float top = credits->_ownHigh.y;
    // The finger moves 0.1 up the screen in finger coordinates (y down), from a point that hits no
    // link.
    const Vector3 from(0.5f, 0.5f, 0), to(0.5f, 0.4f, 0);  // between the columns, 0.1 up
    _container->touchBegan(0, from);
    frames(1);
    _container->touchMoved(0, to);
    frames(1);
    const float lifted = credits->_ownHigh.y - top;
    EXPECT_GT(lifted, 0.005f) << "the list follows the finger";
    // The list follows the finger but by less than the full 0.1.
    EXPECT_LT(lifted, 0.1f) << "but gives less than the finger moved";
    _container->touchEnded(0, to);
    // Two seconds of frames let the list spring back to within 0.002 of where it began.
    frames(120);
    EXPECT_NEAR(credits->_ownHigh.y, top, 0.002f) << "and springs back";
    EXPECT_EQ(_events.runs("onOptionsCredits"), 1) << "a drag is no tap";
    hideUntilGone(panel("options"));

    PanelItem* text = panel("tutorial")->findItem("text");
    ASSERT_NE(text, nullptr);
    Object* more = text->findNode("more");
    Object* spot = findBelow(text->getNode(), "more_spot");
    ASSERT_NE(more, nullptr);
    ASSERT_NE(spot, nullptr);
    // The hint node must sit exactly on its marker, within float rounding.
    EXPECT_NEAR((more->getPosition() - spot->getPosition()).length(), 0.0f, 1e-5f);

    ASSERT_TRUE(showUntilActive(panel("credits")));
    frames(60);  // every item has come in
    for (const char* name : {"left_rail", "right_rail"}) {
        PanelItem* rail = panel("credits")->findItem(name);
        ASSERT_NE(rail, nullptr) << name;
        // 4.5 is the edge of the 540 x 960 screen; the page file puts the rails at 3.85.
        EXPECT_NEAR(std::fabs(rail->getNode()->getWorldPosition().x), 4.25f, 0.01f) << name;
    }
}

}  // namespace
