// The sample interface pages against the configuration that describes them: every panel of the
// "title" and "menu" sets loads its page as a scene, every item names a top-level node, every
// text line and named node the screens look up is there, and every button is bound to one of
// the menu's events with a mesh of its own to be touched by.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/ConfigStore.h"
#include "engine/bounds.h"
#include "engine/render/Mesh.h"
#include "engine_game/Camera.h"
#include "engine_game/KeyFramePlayer.h"
#include "engine_game/ObjectNode.h"
#include "engine_game/Scene.h"
#include "engine_game/Text.h"
#include "engine_game/Transform.h"
#include "engine_game/World.h"
#include "support_world.h"

namespace {

// The menu's events, the only names a page button may carry.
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

// What the screens look up: panel, item name, named nodes, least number of text lines.
struct Expected {
    const char* panel;
    const char* item;
    std::vector<std::string> nodes;
    size_t texts;
};

std::vector<std::string> numbered(const std::string& prefix, int first, int last) {
    std::vector<std::string> names;
    char buffer[8];
    for (int i = first; i <= last; ++i) {
        std::snprintf(buffer, sizeof buffer, "%02d", i);
        names.push_back(prefix + buffer);
    }
    return names;
}

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Expected> expectedItems() {
    const std::vector<std::string> figure = {"view", "coin", "button", "button_buy", "button_select", "flag",
                                             "selected"};
    std::vector<std::string> stats;
    for (const char* s : {"speed", "energy", "brake", "jump"})
        stats = plus(stats, numbered(s, 1, 5));
    return {
        {"loading", "loading", numbered("progressbar", 0, 10), 1},
        {"main", "start", {}, 0},
        {"main", "mission", {"available"}, 0},
        {"main", "shop", {"available"}, 0},
        {"main", "shop_characters", {"available"}, 0},
        {"main", "shop_trains", {"available"}, 0},
        {"tutorial", "start", {}, 0},
        {"tutorial", "text", {"more"}, 0},
        {"options", "music", {}, 1},
        {"options", "sound", {}, 1},
        {"credits", "scroll", {}, 1},
        {"shop", "coins", {}, 1},
        {"shop", "tickets", {}, 1},
        {"shop", "boosts", {"available"}, 0},
        {"shop", "characters", {"available"}, 0},
        {"shop", "trains", {"available"}, 0},
        {"shop", "skins", {"available"}, 0},
        {"shop", "table_item", plus({"icon00", "coin", "button_buy"}, numbered("update", 1, 5)), 3},
        {"shop", "table_object", {"view"}, 1},
        {"shop", "table_character", figure, 3},
        {"shop", "table_train", plus(plus(figure, {"button_info", "locked"}), stats), 3},
        {"shop", "table_skin", figure, 3},
        {"shop", "table_bank", {"icon00", "button_buy"}, 3},
        {"shop", "header_boosts", {}, 0},
        {"shop", "header_characters", {}, 0},
        {"shop", "header_trains", {}, 0},
        {"shop", "header_skins", {}, 0},
        {"shop", "header_bank", {}, 0},
        {"map", "globe", {}, 0},
        {"map", "stars", {}, 0},
        {"map", "description", {}, 2},
        {"map", "travel", {}, 0},
        {"map", "start", {}, 0},
        {"map", "ticket", {}, 1},
        {"mission", "progress", {}, 1},
        {"mission", "item", {}, 0},
        {"hud", "message", {}, 1},
        {"hud", "coins", {}, 1},
        {"hud", "distance", {}, 1},
        {"hud", "energy", {"progressbar"}, 0},
        {"hud", "battery", {"progressbar"}, 0},
        {"hud", "brake", {"icon", "progressbar"}, 0},
        {"hud", "boost", {"hit", "magnet", "turbo", "fps", "coin2x", "progressbar"}, 0},
        {"hud", "movie01", {}, 0},
        {"hud", "movie02", {}, 0},
        {"hud", "fps", {}, 0},
        {"hud", "stargate", {}, 0},
        {"hud", "word", numbered("letter", 0, 7), 8},
        {"hud", "everyplay", {}, 0},
        {"hud", "debug_log", {}, 1},
        {"hud", "debug_levelset", {}, 1},
        {"hud", "debug_level", {}, 1},
        {"hud", "debug_r", {}, 1},
        {"hud", "debug_l", {}, 1},
        {"hud", "debug_d", {}, 1},
        {"revive", "table", {"progressbar"}, 1},
        {"revive", "coins", {}, 1},
        {"revive", "revive_coins", {}, 1},
        {"revive", "revive_video", {}, 0},
        {"surprise", "box", {"gift_coins", "gift_tickets", "gift_bigcoins"}, 0},
        {"surprise", "message", {}, 1},
        {"surprise", "button", {}, 0},
        {"surprise", "stars", {}, 0},
        {"surprise", "ray", {}, 0},
        {"results", "table", {"view"}, 11},
        {"results", "coins", {}, 1},
        {"results", "mission", {"available"}, 1},
        {"results", "shop", {"available"}, 0},
        {"results", "everyplay", {}, 0},
        {"message", "message_text", {}, 3},
        {"message", "message_ok", {}, 0},
        {"message", "message_yes", {}, 0},
        {"message", "message_no", {}, 0},
    };
}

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

// A configured item as the panel would build it.
struct Item {
    std::string key, name, object;
    bool automatic = true;
    Object* node = nullptr;
    std::vector<Text*> texts;
    std::map<std::string, Object*> nodes;  // by entry name
};

struct Panel {
    std::string entry, name, sceneFile;
    Scene* page = nullptr;
    std::vector<Item> items;
    const Item* find(const std::string& name) const {
        for (const Item& i : items)
            if (i.name == name)
                return &i;
        return nullptr;
    }
};

// A button of an item's object file: its event properties and whether its node draws a mesh.
struct Button {
    std::string panel, node, event, onTouch;
    bool hasMesh = false;
};

void collectButtons(const ObjectNode* node, const std::string& panel, std::vector<Button>& out) {
    const std::string* cls = node->property("class");
    if (cls && *cls == "Button") {
        Button b;
        b.panel = panel;
        b.node = node->_name;
        if (const std::string* e = node->property("onTouchUpInside"))
            b.event = *e;
        if (const std::string* e = node->property("onTouch"))
            b.onTouch = *e;
        for (const MaterialRange& r : node->_ranges)
            b.hasMesh = b.hasMesh || r.indexCount > 0;
        out.push_back(b);
    }
    for (const ObjectNode* child : node->_children)
        collectButtons(child, panel, out);
}

class MenuPages : public worldtest::WorldFixture {
protected:
    void SetUp() override {
        _content.reset(new testsupport::ScopedStores(testsupport::contentDir(), _dir.path()));
        ConfigStore::instance().resetForTests();
        ConfigStore::instance().loadMainFile("configs/config.txt");
        _pages = new World(0);
        // Texts take the interface's scale, as in the game's menu world.
        _pages->_textScale = ConfigStore::instance().getFloat("menu.textScale", 0.3f);
        // Both sets into one world, in the order the menu loads them.
        for (const char* set : {"title", "menu"})
            for (const std::string& entry : ConfigStore::instance().getList(std::string(set) + ".pages"))
                _panels.push_back(load(entry));
    }
    void TearDown() override {
        delete _pages;
        _pages = nullptr;
        resetWorld();  // the game world of the mission maps goes before the resources it uses
        worldtest::releaseResources();
        ConfigStore::instance().resetForTests();
        _content.reset();
    }

    Panel load(const std::string& entry) {
        const ConfigStore& c = ConfigStore::instance();
        Panel p;
        p.entry = entry;
        p.name = c.getString(entry + ".name", entry.c_str());
        p.sceneFile = c.getString(entry + ".sceneFile", "");
        p.page = _pages->loadScene(p.sceneFile, 0, 0);
        for (const std::string& key : c.getList(entry + ".items")) {
            Item item;
            item.key = key;
            item.name = c.getString(key + ".name", key.c_str());
            item.object = c.getString(key + ".object", "");
            item.automatic = c.getBool(key + ".auto", true);
            item.node = p.page ? p.page->findObject(item.object) : nullptr;
            for (const std::string& t : c.getList(key + ".texts"))
                item.texts.push_back(dynamic_cast<Text*>(findBelow(item.node, t)));
            for (const std::string& w : c.getList(key + ".nodes"))
                item.nodes[c.getString(w + ".name", w.c_str())] = findBelow(item.node, c.getString(w + ".node", ""));
            p.items.push_back(item);
        }
        return p;
    }
    const Panel* panel(const std::string& name) const {
        for (const Panel& p : _panels)
            if (p.name == name)
                return &p;
        return nullptr;
    }

    std::unique_ptr<testsupport::ScopedStores> _content;
    World* _pages = nullptr;
    std::vector<Panel> _panels;
};

TEST_F(MenuPages, EveryPanelLoadsItsPageAndItsItemsFindTheirNodes) {
    const std::vector<std::string> expectedPanels = {"loading", "main",     "tutorial", "options", "shop",
                                                     "map",     "mission",  "hud",      "pause",   "revive",
                                                     "surprise", "results", "message",  "credits"};
    ASSERT_EQ(_panels.size(), expectedPanels.size());
    for (size_t i = 0; i < _panels.size(); ++i) {
        const Panel& p = _panels[i];
        EXPECT_EQ(p.name, expectedPanels[i]);
        ASSERT_NE(p.page, nullptr) << p.entry;
        EXPECT_FALSE(p.page->_nodes.empty()) << p.sceneFile << " loads no node";
        bool automatic = false;
        std::set<std::string> names;
        for (const Item& item : p.items) {
            EXPECT_NE(item.node, nullptr) << p.name << ": item " << item.key << " names no page node";
            EXPECT_TRUE(names.insert(item.name).second) << p.name << ": two items named " << item.name;
            automatic = automatic || item.automatic;
            for (size_t t = 0; t < item.texts.size(); ++t)
                EXPECT_NE(item.texts[t], nullptr) << p.name << "." << item.name << " text line " << t;
            for (const auto& n : item.nodes)
                EXPECT_NE(n.second, nullptr) << p.name << "." << item.name << " node " << n.first;
        }
        EXPECT_TRUE(automatic) << p.name << " has no automatic item, so it never becomes active";
    }
    // The first page holds the interface camera. The credits page, the last one, brings a
    // perspective camera that only aligns it (a page's camera aligns the pages after it too); no
    // other page brings one.
    ASSERT_EQ(_panels.front().page->_cameras.size(), 1u);
    EXPECT_EQ(_pages->getCamera(), _panels.front().page->_cameras.front());
    ASSERT_EQ(_panels.back().name, "credits");
    ASSERT_EQ(_panels.back().page->_cameras.size(), 1u);
    const Camera* credits = _panels.back().page->_cameras.front();
    EXPECT_TRUE(credits->_orthoWidth == 1.0f && credits->_orthoHeight == 1.0f) << "a perspective camera";
    for (size_t i = 1; i + 1 < _panels.size(); ++i)
        EXPECT_TRUE(_panels[i].page->_cameras.empty()) << _panels[i].name;
}

TEST_F(MenuPages, ScreensFindTheItemsNodesAndTextLinesTheyUse) {
    for (const Expected& e : expectedItems()) {
        const Panel* p = panel(e.panel);
        ASSERT_NE(p, nullptr) << e.panel;
        const Item* item = p->find(e.item);
        ASSERT_NE(item, nullptr) << e.panel << " has no item " << e.item;
        EXPECT_GE(item->texts.size(), e.texts) << e.panel << "." << e.item;
        for (const std::string& n : e.nodes) {
            auto it = item->nodes.find(n);
            EXPECT_TRUE(it != item->nodes.end() && it->second) << e.panel << "." << e.item << " lacks node " << n;
        }
    }
    // Markers the credits and the shop find by configured name.
    const ConfigStore& c = ConfigStore::instance();
    for (const char* key : {"menu_credits_extension.objectUp", "menu_credits_extension.objectDown",
                            "menu_shop_extension.objectUp", "menu_shop_extension.objectDown"})
        EXPECT_NE(_pages->findEmpty(c.getString(key, "")), nullptr) << key;
    // The map's globe and continents, the surprise box's gifts.
    const Item* globe = panel("map")->find("globe");
    for (const char* n : {"globe", "clouds"})
        EXPECT_NE(findBelow(globe->node, n), nullptr) << n;
    for (const std::string& continent : c.getList("menu_map_extension02.continents"))
        for (const char* key : {".node", ".nodeSelected", ".nodeCharacter"})
            EXPECT_NE(findBelow(globe->node, c.getString(continent + key, "")), nullptr) << continent << key;
    EXPECT_NE(findBelow(panel("surprise")->find("stars")->node, "stars"), nullptr);
    EXPECT_NE(findBelow(panel("surprise")->find("ray")->node, "ray"), nullptr);
    // The icon every boost and bank entry of the catalogue shows is a node of its row template.
    for (const std::string& entry : c.getList("menu_shop_extension.items")) {
        const std::string type = c.getString(entry + ".type", "");
        const std::string icon = c.getString(entry + ".icon", "");
        if (type != "item" && type != "bank")
            continue;
        const Item* row = panel("shop")->find(type == "item" ? "table_item" : "table_bank");
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->nodes.count(icon), 1u) << entry << " shows the icon " << icon;
    }
    const Item* box = panel("surprise")->find("box");
    for (const std::string& gift : c.getList("menu_surprise_extension.randomGifts"))
        EXPECT_EQ(box->nodes.count(c.getString(gift + ".node", "")), 1u) << gift;
}

TEST_F(MenuPages, EveryButtonIsTouchableAndBoundToAMenuEvent) {
    const std::set<std::string> events(std::begin(kMenuEvents), std::end(kMenuEvents));
    ASSERT_EQ(events.size(), 61u);
    std::vector<Button> buttons;
    for (const Panel& p : _panels)
        for (const Item& item : p.items) {
            ASSERT_NE(item.node, nullptr);
            const ObjectNode* file = _pages->loadObjectFile(item.node->_sourceName);
            ASSERT_NE(file, nullptr) << item.node->_sourceName;
            collectButtons(file, p.name, buttons);
        }
    std::set<std::string> bound;
    for (const Button& b : buttons) {
        const std::string& event = b.event.empty() ? b.onTouch : b.event;
        EXPECT_TRUE(b.hasMesh) << b.panel << ": button " << b.node << " has no mesh to be hit on";
        EXPECT_EQ(events.count(event), 1u) << b.panel << ": button " << b.node << " runs '" << event << "'";
        bound.insert(event);
    }
    for (const std::string& e : events)
        EXPECT_EQ(bound.count(e), 1u) << "no button runs " << e;
    // The volume buttons take their event as the finger goes down.
    size_t onTouch = 0;
    for (const Button& b : buttons)
        if (!b.onTouch.empty()) {
            ++onTouch;
            EXPECT_EQ(b.panel, "options");
        }
    EXPECT_EQ(onTouch, 2u);
}

TEST_F(MenuPages, MenuKeysAndShownTextsAreConfigured) {
    const ConfigStore& c = ConfigStore::instance();
    EXPECT_STRNE(c.getString("menu.cameraName", ""), "");
    EXPECT_FALSE(testsupport::readFile(testsupport::contentDir() + "/data/" + c.getString("menu.musicFile", "")).empty());
    for (const char* key : {"menu.progressbarColor1", "menu.progressbarColor2", "menu.progressbarColor3"}) {
        Vector4 colour(-1, -1, -1, -1);
        Vector4FromString(colour, c.getString(key, ""));
        EXPECT_GE(colour.x, 0.0f) << key;
        EXPECT_EQ(colour.w, 1.0f) << key;
    }
    EXPECT_FLOAT_EQ(c.getFloat("menu.textScale", 0), 0.3f);

    // Every text key the screens translate is in the sample language.
    std::set<std::string> texts;
    for (const std::string& language : c.getList("text.languages"))
        for (const std::string& t : c.getList(language + ".texts"))
            texts.insert(std::string("#") + c.getString(t + ".name", t.c_str()));
    std::vector<std::string> shown = {
        "#text_bank_item_coin_pack_coins", "#text_bank_item_ticket_1", "#text_menu_hud_completedword",
        "#text_menu_hud_newrecord", "#text_menu_hud_retry", "#text_menu_hud_stargateactivated",
        "#text_menu_hud_start", "#text_menu_loading_init", "#text_menu_loading_load",
        "#text_menu_main_rategame_caption", "#text_menu_main_rategame_message", "#text_menu_map_select_caption",
        "#text_menu_map_select_message", "#text_menu_options_music", "#text_menu_options_restorepurchase_caption",
        "#text_menu_options_restorepurchase_message", "#text_menu_options_sound", "#text_menu_player_death",
        "#text_menu_revivecoins_button", "#text_menu_revivecoins_caption", "#text_menu_revivecoins_message",
        "#text_menu_shop_buy_caption", "#text_menu_shop_buy_message", "#text_menu_shop_locked_caption",
        "#text_menu_shop_locked_description", "#text_menu_shop_nobuy_caption", "#text_menu_shop_nobuy_message",
        "#text_menu_store_failed_caption", "#text_menu_store_failed_message", "#text_menu_store_wait_caption",
        "#text_menu_store_wait_message"};
    for (const std::string& continent : c.getList("menu_map_extension02.continents"))
        for (const char* key : {".textName", ".textDescription"})
            shown.push_back(c.getString(continent + key, ""));
    for (const std::string& gift : c.getList("menu_surprise_extension.randomGifts"))
        shown.push_back(c.getString(gift + ".textName", ""));
    for (const std::string& entry : c.getList("menu_shop_extension.items"))
        shown.push_back(c.getString(entry + ".textMenuName", ""));
    for (const char* entry : {"charFox", "charBear", "trainRed", "trainBlue", "skin_classic", "skin_gold"})
        for (const char* key : {".textMenuName", ".textMenuDescription"})
            shown.push_back(c.getString(std::string(entry) + key, ""));
    for (const std::string& key : shown)
        EXPECT_EQ(texts.count(key), 1u) << key << " is not in the sample language";
}

}  // namespace

namespace {

// The mission maps are scenes of the game's world with the nodes their configuration names.
TEST_F(MenuPages, MissionMapsLoadWithTheNodesTheyName) {
    const ConfigStore& c = ConfigStore::instance();
    World* game = world(1);
    const ConfigStore::WordList& maps = c.getList("menu_mission_extension.maps");
    ASSERT_EQ(maps.size(), 2u);
    std::set<std::string> levelSets;
    for (const std::string& map : maps) {
        Scene* scene = game->loadScene(c.getString(map + ".levelMission", ""), 1, 0);
        ASSERT_NE(scene, nullptr) << map;
        levelSets.insert(c.getString(map + ".levelSet", ""));
        ASSERT_EQ(scene->_cameras.size(), 1u);
        EXPECT_EQ(scene->_cameras[0]->_name, c.getString(map + ".camera", ""));
        EXPECT_NE(scene->_cameras[0]->_animation, nullptr) << "the camera follows the path";
        Object* figure = scene->findObject(c.getString(map + ".objectPlayer", ""));
        ASSERT_NE(figure, nullptr);
        EXPECT_NE(figure->_animation, nullptr) << "the figure moves along the path";
        for (const char* key : {".objectTrainLocked", ".objectTrainUnlocked"})
            EXPECT_NE(scene->findObject(c.getString(map + key, "")), nullptr) << map << key;
        const ConfigStore::WordList& waypoints = c.getList(map + ".waypoints");
        ASSERT_EQ(waypoints.size() % 3, 0u);
        for (size_t i = 0; i + 2 < waypoints.size(); i += 3) {
            EXPECT_NE(scene->findObject(waypoints[i + 1]), nullptr) << waypoints[i + 1];
            EXPECT_NE(scene->findObject(waypoints[i + 2]), nullptr) << waypoints[i + 2];
        }
        // Nothing of a map falls or blocks the game's bodies: its objects carry no bodies.
        EXPECT_EQ(figure->_physicsBody, nullptr);
        EXPECT_EQ(scene->findObject(waypoints[2])->_physicsBody, nullptr);
    }
    EXPECT_EQ(levelSets, (std::set<std::string>{"regionMeadow", "regionHills"}));
}

}  // namespace

namespace {

// Where a node draws on its page, seen by the interface camera (x across, z up, y the depth:
// smaller is nearer), in page units: 16 to the screen's height, 9 to the width of the upright
// 540 x 960 screen. Nodes are measured at their item's resting place, so sliding items count as
// come in.
struct Area {
    float x0 = 1e9f, x1 = -1e9f, z0 = 1e9f, z1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    bool empty() const { return x0 > x1; }
    void grow(const Vector3& p) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
        z0 = std::min(z0, p.z), z1 = std::max(z1, p.z);
        y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    bool overlaps(const Area& o) const { return x0 < o.x1 && o.x0 < x1 && z0 < o.z1 && o.z0 < z1; }
    // o lies inside, at least `margin` from the left and right edges.
    bool holds(const Area& o, float margin) const {
        return o.x0 >= x0 + margin && o.x1 <= x1 - margin && o.z0 >= z0 && o.z1 <= z1;
    }
};

std::ostream& operator<<(std::ostream& out, const Area& a) {
    return out << "x " << a.x0 << ".." << a.x1 << ", z " << a.z0 << ".." << a.z1;
}

Area middle(const Area& a) {
    Area m;
    m.grow(Vector3((a.x0 + a.x1) * 0.5f, (a.y0 + a.y1) * 0.5f, (a.z0 + a.z1) * 0.5f));
    return m;
}

// The item's resting place: its "idle" key frame (frame 6) when it slides, else where it stands.
Vector3 restOf(Object* item) {
    const KeyFramePlayer* player = item->_animation;
    if (player && player->_keys && player->_keys->size() > 6)
        return (*player->_keys)[6].position;
    return item->getPosition();
}

// The node's placement on the page: its local matrices up to its item, then the item at rest.
Matrix4 placement(const Object* node, Object* item) {
    Matrix4 m;
    for (const Object* n = node; n && n != item; n = n->_parent)
        m = m * n->_transform->_local;
    return m * Matrix4::translation(restOf(item));
}

Area boxArea(const Matrix4& m, const Vector3& lo, const Vector3& hi) {
    Area a;
    for (int k = 0; k < 8; ++k)
        a.grow(m.transformPoint(Vector3(k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z)));
    return a;
}

// The area the node's own meshes cover (empty for a node that draws nothing itself).
Area areaOf(Object* node, Object* item) {
    Area a;
    const Matrix4 m = placement(node, item);
    for (Mesh* mesh : node->_meshes) {
        if (!mesh->_bounds)
            continue;
        const Area b = boxArea(m, mesh->_bounds->_localMin, mesh->_bounds->_localMax);
        if (b.x1 - b.x0 <= 0 && b.z1 - b.z0 <= 0)
            continue;  // an empty text
        a.grow(Vector3(b.x0, b.y0, b.z0));
        a.grow(Vector3(b.x1, b.y1, b.z1));
    }
    return a;
}

void collect(Object* node, std::vector<Object*>& out) {
    out.push_back(node);
    for (Object* child : node->_children)
        collect(child, out);
}

bool isAncestor(const Object* a, const Object* node) {
    for (const Object* n = node->_parent; n; n = n->_parent)
        if (n == a)
            return true;
    return false;
}

Object* siblingNamed(Object* node, const std::string& name) {
    if (node->_parent)
        for (Object* s : node->_parent->_children)
            if (s != node && s->_name == name)
                return s;
    return nullptr;
}

// The names of the nodes its object file makes scrolling views.
void scrollingNames(const ObjectNode* node, std::set<std::string>& out) {
    if (!node)
        return;
    const std::string* cls = node->property("class");
    if (cls && (*cls == "ScrollView" || *cls == "TextView"))
        out.insert(node->_name);
    for (const ObjectNode* child : node->_children)
        scrollingNames(child, out);
}

bool scrollsWith(const Object* node, const std::set<std::string>& scrolling) {
    for (const Object* n = node->_parent; n; n = n->_parent)
        if (scrolling.count(n->_name))
            return true;
    return false;
}

// Some distance from the frame's sides: a caption that touches its button's edges reads as spilling.
const float kSideMargin = 0.08f;
// The upright screen.
const Area kScreen = [] {
    Area a;
    a.grow(Vector3(-4.5f, 0, -8));
    a.grow(Vector3(4.5f, 0, 8));
    return a;
}();

// Every fault of the item's shown texts: a text outside its frame (the button or row it is
// drawn on, the plate behind it, else the screen), or crossed by another text or by a part of the
// item that covers it only partly (a badge over a caption, an icon over a price).
void textFaults(const std::string& where, Object* item, const ObjectNode* file, std::vector<std::string>& faults) {
    std::set<std::string> scrolling;
    scrollingNames(file, scrolling);
    std::vector<Object*> nodes;
    collect(item, nodes);
    for (Object* node : nodes) {
        Text* text = dynamic_cast<Text*>(node);
        if (!text || text->_text.empty())
            continue;
        const Area area = areaOf(text, item);
        if (area.empty())
            continue;
        std::ostringstream out;
        // A text in a scrolling view is longer than its window on purpose and slides behind the
        // page's covers: it only has to fit the screen's width.
        if (scrollsWith(text, scrolling)) {
            if (!kScreen.holds(area, 0))
                faults.push_back(where + ": the scrolling text '" + text->_text + "' is wider than the screen");
            continue;
        }
        // A text is drawn on its parent when its middle lies on it; a label beside an icon is not.
        const Area parent = text->_parent ? areaOf(text->_parent, item) : Area();
        Area frame = parent.holds(middle(area), 0) ? parent : Area();
        const char* frameName = "its button or row";
        Object* plate = siblingNamed(text, "plate");
        if (frame.empty() && plate)
            frame = areaOf(plate, item), frameName = "its plate";
        if (frame.empty())
            frame = kScreen, frameName = "the screen";
        if (!frame.holds(area, kSideMargin))
            out << " leaves " << frameName << " (" << frame << ")";
        for (Object* other : nodes) {
            if (other == text || !other->_active || isAncestor(other, text))
                continue;
            const Area o = areaOf(other, item);
            if (o.empty() || !o.overlaps(area))
                continue;
            if (dynamic_cast<Text*>(other)) {
                // Captions of buttons in one place (BUY, SELECT, INFO) are never shown together.
                const Area otherParent = other->_parent ? areaOf(other->_parent, item) : Area();
                if (other->_parent != text->_parent && !parent.empty() && !otherParent.empty() &&
                    parent.overlaps(otherParent))
                    continue;
                out << " runs into the text '" << static_cast<Text*>(other)->_text << "' (" << o << ")";
            } else if (!o.holds(area, 0))
                out << " is partly covered by " << other->_name << " (" << o << ")";
        }
        if (!out.str().empty())
            faults.push_back(where + ": '" + text->_text + "' (" + [&] {
                std::ostringstream a;
                a << area;
                return a.str();
            }() + ")" + out.str());
    }
}

// The sample language's texts by key (without the "#"), with "%s" filled in.
class Texts {
public:
    Texts() {
        const ConfigStore& c = ConfigStore::instance();
        for (const std::string& language : c.getList("text.languages"))
            for (const std::string& t : c.getList(language + ".texts"))
                _texts[c.getString(t + ".name", t.c_str())] = c.getString(t + ".string", "");
    }
    std::string operator()(const std::string& key, const std::string& fill = "") const {
        auto it = _texts.find(key.size() && key[0] == '#' ? key.substr(1) : key);
        std::string s = it == _texts.end() ? key : it->second;
        const size_t at = s.find("%s");
        if (at != std::string::npos)
            s.replace(at, 2, fill);
        return s;
    }

private:
    std::map<std::string, std::string> _texts;
};

void setText(Object* item, const std::string& node, const std::string& text) {
    Text* t = dynamic_cast<Text*>(findBelow(item, node));
    ASSERT_NE(t, nullptr) << item->_name << " has no text " << node;
    t->setString(text.c_str());
}

// The captions of the sample pages fit where they are drawn: inside their buttons, rows and
// plates with a margin, clear of one another and of the badges and icons beside them, also with
// the longest texts the screens write into them.
TEST_F(MenuPages, CaptionsFitTheirButtonsAndFrames) {
    const ConfigStore& c = ConfigStore::instance();
    const Texts translate;
    std::vector<std::string> faults;
    for (const Panel& p : _panels)
        for (const Item& item : p.items) {
            ASSERT_NE(item.node, nullptr);
            std::vector<Object*> nodes;
            collect(item.node, nodes);
            for (Object* node : nodes) {
                // Without a font a text measures nothing and could not fail.
                if (Text* t = dynamic_cast<Text*>(node)) {
                    ASSERT_NE(t->_font, nullptr) << p.name << "." << item.name << " " << t->_name;
                }
            }
            textFaults(p.name + "." + item.name, item.node, _pages->loadObjectFile(item.node->_sourceName), faults);
        }

    // What the screens write in at run time, each at its longest.
    auto check = [&](const char* panel, const char* item, const std::string& what) {
        const Item* i = this->panel(panel)->find(item);
        ASSERT_NE(i, nullptr) << panel << "." << item;
        textFaults(std::string(panel) + "." + item + " with " + what, i->node, _pages->loadObjectFile(i->node->_sourceName), faults);
    };
    Object* description = panel("map")->find("description")->node;
    for (const std::string& continent : c.getList("menu_map_extension02.continents")) {
        setText(description, "name", translate(c.getString(continent + ".textName", "")));
        setText(description, "about", translate(c.getString(continent + ".textDescription", "")));
        check("map", "description", continent);
    }
    setText(panel("map")->find("ticket")->node, "amount", "999");
    check("map", "ticket", "999 tickets");

    // Shop rows: every entry's name with the dearest price its row shows.
    const std::map<std::string, std::string> rowOf = {
        {"item", "table_item"}, {"bank", "table_bank"}, {"character", "table_character"},
        {"train", "table_train"}, {"skin", "table_skin"}, {"object", "table_object"}};
    std::vector<std::string> entries = c.getList("menu_shop_extension.items");
    for (const char* e : {"charFox", "charBear", "trainRed", "trainBlue", "skin_classic", "skin_gold"})
        entries.push_back(e);
    for (const std::string& entry : entries) {
        std::string type = c.getString(entry + ".type", "");
        if (type.empty())
            type = entry.rfind("char", 0) == 0 ? "character" : entry.rfind("train", 0) == 0 ? "train" : "skin";
        const auto row = rowOf.find(type);
        ASSERT_NE(row, rowOf.end()) << entry << " of type " << type;
        Object* node = panel("shop")->find(row->second)->node;
        setText(node, "name", translate(c.getString(entry + ".textMenuName", "")));
        const float coins = c.getFloat(entry + ".coins", 0);
        if (type == "bank") {
            // The store's own price of a real-money pack, else a price in coins.
            setText(node, "price", coins <= 0 ? "9.99 USD" : translate("#text_bank_item_ticket_1", "99999"));
            setText(node, "description",
                    coins < 0 ? translate("#text_bank_item_coin_pack_coins", std::to_string((int)-coins)) : "");
        } else {
            setText(node, "price", "99999 ");
        }
        check("shop", row->second.c_str(), entry);
    }
    setText(panel("shop")->find("coins")->node, "amount", "99999 ");
    check("shop", "coins", "a long balance");

    // The results: a long run and the ranking's rows.
    Object* table = panel("results")->find("table")->node;
    setText(table, "distance", "99999m");
    setText(table, "coins", "99999");
    for (const char* row : {"00", "01", "02"}) {
        setText(table, std::string("rank") + row, "3.");
        setText(table, std::string("name") + row, "Ada Lane");
        setText(table, std::string("best") + row, "99999m");
    }
    check("results", "table", "a long run");
    setText(panel("results")->find("mission")->node, "percent", "100.0%");
    check("results", "mission", "a completed map");

    for (const std::string& gift : c.getList("menu_surprise_extension.randomGifts")) {
        setText(panel("surprise")->find("message")->node, "text", translate(c.getString(gift + ".textName", "")));
        check("surprise", "message", gift);
    }
    setText(panel("revive")->find("revive_coins")->node, "label",
            translate("#text_menu_revivecoins_button", std::to_string((int)c.getFloat("menu_revive_extension.reviveCoins", 0) * 10)));
    check("revive", "revive_coins", "the price of a later revive");
    setText(panel("hud")->find("coins")->node, "amount", "9999");
    check("hud", "coins", "many coins");
    setText(panel("hud")->find("distance")->node, "amount", "99999");
    check("hud", "distance", "a long run");

    for (const std::string& f : faults)
        ADD_FAILURE() << f;
}

// The map turns its star field about the screen's vertical axis. Whatever the turn, no star comes
// in front of the globe or a text, and none shows through the glyphs of the region's name and
// description or of the ticket counter: a star keeps its height as it turns, so no star may stand
// at a text's height.
TEST_F(MenuPages, MapStarsStayBehindAndBesideTheTexts) {
    const Panel* map = panel("map");
    ASSERT_NE(map, nullptr);
    Object* item = map->find("stars")->node;
    Object* field = findBelow(item, "stars");
    ASSERT_NE(field, nullptr);
    ASSERT_FALSE(field->_meshes.empty());
    const Matrix4 onPage = placement(field, item);
    const Vector3 axis = onPage.getTranslation();

    // The texts drawn on the page itself, not on a button.
    std::vector<std::pair<std::string, Area>> texts;
    for (const Item& i : map->items) {
        if (i.name == "background")
            continue;
        std::vector<Object*> nodes;
        collect(i.node, nodes);
        for (Object* node : nodes) {
            Text* t = dynamic_cast<Text*>(node);
            if (!t)
                continue;
            if (t->_text.empty())
                t->setString("Wg");  // the description's lines, filled when a region is chosen
            const Area a = areaOf(t, i.node);
            const Area on = t->_parent ? areaOf(t->_parent, i.node) : Area();
            if (!a.empty() && !on.holds(middle(a), 0))
                texts.push_back({i.name + "." + t->_name, a});
        }
    }
    ASSERT_GE(texts.size(), 3u) << "the region's name and description and the ticket counter";
    const Area globe = areaOf(findBelow(map->find("globe")->node, "globe"), map->find("globe")->node);
    ASSERT_FALSE(globe.empty());

    // A star a mesh.
    for (size_t k = 0; k < field->_meshes.size(); ++k) {
        const Bounds* bounds = field->_meshes[k]->_bounds;
        ASSERT_NE(bounds, nullptr);
        const Vector3 lo = bounds->_localMin, hi = bounds->_localMax;
        const Area star = boxArea(onPage, lo, hi);
        const Vector3 centre((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, 0);
        // Turned about the field's Z axis, the star's depth ranges over its distance from it.
        const float nearest = axis.y - std::sqrt(centre.x * centre.x + centre.y * centre.y);
        EXPECT_GT(nearest, (globe.y0 + globe.y1) * 0.5f) << "star " << k << " turns in front of the globe";
        for (const auto& text : texts) {
            EXPECT_GT(nearest, text.second.y1) << "star " << k << " turns in front of " << text.first;
            EXPECT_FALSE(star.z0 < text.second.z1 && text.second.z0 < star.z1)
                << "star " << k << " (" << star << ") stands at the height of " << text.first << " ("
                << text.second << ")";
        }
    }
}

// Poses every animated node of the tree at key frame f.
void poseAt(Object* node, int32_t f) {
    if (KeyFramePlayer* p = node->_animation) {
        p->_firstFrame = p->_lastFrame = f;
        p->setFrame(0);
    }
    for (Object* child : node->_children)
        poseAt(child, f);
}

// The surprise box keeps its gift out of sight, inside and behind its front, until it opens; its
// "open" frames then swing the lid away and raise the gift clear of the box, which itself stays
// where it stands.
TEST_F(MenuPages, SurpriseBoxHidesItsGiftUntilItsLidOpens) {
    const ConfigStore& c = ConfigStore::instance();
    const Item* box = panel("surprise")->find("box");
    ASSERT_NE(box, nullptr);
    Object* lid = findBelow(box->node, "lid");
    ASSERT_NE(lid, nullptr) << "the box has a lid";
    ASSERT_NE(lid->_animation, nullptr) << "the lid moves by key frames";
    std::map<std::string, std::pair<int32_t, int32_t>> anims;  // by name: first and last frame
    for (const std::string& a : c.getList(box->key + ".anims"))
        anims[c.getString(a + ".name", "")] = {(int32_t)c.getFloat(a + ".frameBegin", -1),
                                               (int32_t)c.getFloat(a + ".frameEnd", -1)};
    for (const char* name : {"in", "wait", "open"})
        ASSERT_EQ(anims.count(name), 1u) << name;
    const int32_t openBegin = anims["open"].first, openEnd = anims["open"].second;
    ASSERT_GT(openEnd, openBegin);

    std::vector<Object*> gifts;
    for (const std::string& gift : c.getList("menu_surprise_extension.randomGifts")) {
        Object* node = findBelow(box->node, c.getString(gift + ".node", ""));
        ASSERT_NE(node, nullptr) << gift;
        gifts.push_back(node);
    }
    ASSERT_FALSE(gifts.empty());

    // Closed: sliding in, waiting and the first frame of the opening.
    std::vector<int32_t> closed = {openBegin};
    for (const char* name : {"in", "wait"})
        for (int32_t f = anims[name].first; f <= anims[name].second; ++f)
            closed.push_back(f);
    for (int32_t f : closed) {
        poseAt(box->node, f);
        const Area body = areaOf(box->node, box->node);
        ASSERT_FALSE(body.empty());
        for (Object* gift : gifts) {
            const Area g = areaOf(gift, box->node);
            EXPECT_TRUE(body.holds(g, 0) && g.y0 > body.y1)
                << "frame " << f << ": the gift " << gift->_name << " (" << g << ") shows beside or before the box ("
                << body << ")";
        }
    }
    poseAt(box->node, openBegin);
    const Area closedLid = areaOf(lid, box->node);
    poseAt(box->node, openEnd);
    const Area body = areaOf(box->node, box->node);
    const Area openLid = areaOf(lid, box->node);
    EXPECT_GT(openLid.z1, closedLid.z1 + 0.5f) << "the lid swings up";
    for (Object* gift : gifts) {
        const Area g = areaOf(gift, box->node);
        EXPECT_GE(g.z0, body.z1) << gift->_name << " (" << g << ") stays in the open box (" << body << ")";
        EXPECT_FALSE(openLid.overlaps(g)) << gift->_name << " (" << g << ") under the open lid (" << openLid << ")";
    }
    // The box itself does not move while it opens.
    const std::vector<KeyFrame>* keys = box->node->_animation ? box->node->_animation->_keys : nullptr;
    ASSERT_TRUE(keys && (int32_t)keys->size() > openEnd);
    for (int32_t f = openBegin; f <= openEnd; ++f) {
        EXPECT_EQ((*keys)[(size_t)f].position, (*keys)[6].position) << "frame " << f;
        EXPECT_EQ((*keys)[(size_t)f].angles, (*keys)[6].angles) << "frame " << f;
    }
}

}  // namespace
