// The menu's screens as a player meets them on the sample game: the world map's train on its
// continent, the missions screen taking the game's world over and giving it back, the shop's rows
// beyond the list window, the menu cameras' view angle and the banner of the screens that show it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "engine/bounds.h"
#include "engine/render/Mesh.h"
#include "engine/render/PSParticleSystem.h"
#include "engine_game/Camera.h"
#include "engine_game/Object.h"
#include "engine_game/Scene.h"
#include "engine_game/Text.h"
#include "engine_game/Transform.h"
#include "engine_game/World.h"
#include "game/actors/ZelvanActorMenu.h"
#include "game/actors/ZelvanObjectTree.h"
#include "game/menu/ZelvanMenuMapExt02.h"
#include "game/menu/ZelvanMenuMissionExt.h"
#include "game/menu/ZelvanMenuResultsExt.h"
#include "game/menu/ZelvanMenuShopExt.h"
#include "game/menu/ZelvanPanel.h"
#include "game/menu/ZelvanPanelItem.h"
#include "game/stage/ZelvanStageCamera.h"
#include "game/track/ZelvanLevel.h"
#include "game/track/ZelvanLevelSkin.h"
#include "game/track/ZelvanRoad.h"
#include "engine/plat_linux/AdServices.h"
#include "engine/services.h"

namespace {

bool activeChain(const Object* node) {
    for (; node; node = node->_parent)
        if (!node->_active)
            return false;
    return true;
}

class MenuScreens2 : public GameFixture {
protected:
    // Loads the game and brings the main menu up (a first start shows the tutorial first).
    void toMainMenu() {
        load();
        ASSERT_TRUE(settle());
        _menu->goToPanel("main", false);
        ASSERT_TRUE(reaches("main"));
        ASSERT_TRUE(settle());
    }
    // Opens the panel from the main menu and lets it come in.
    void open(const std::string& name) {
        ASSERT_TRUE(_menu->goToPanel(name, false));
        ASSERT_TRUE(reaches(name));
        ASSERT_TRUE(activates(name));
    }
    // Steps back to the main menu and lets the panel before it go.
    void back() {
        ASSERT_TRUE(_menu->goBack(true));
        ASSERT_TRUE(reaches("main"));
        ASSERT_TRUE(settle());
        frames(5);
    }
    std::vector<Scene*> roadScenes() const {
        std::vector<Scene*> scenes;
        if (Road* road = _stage->getRoad())
            for (const std::vector<Level*>* levels : {&road->behindLevels, &road->aheadLevels})
                for (Level* level : *levels)
                    if (level && level->scene)
                        scenes.push_back(level->scene);
        return scenes;
    }
};

TEST_F(MenuScreens2, TheMissionsScreenTakesTheGamesWorldOverAndGivesItBack) {
    toMainMenu();
    MenuMissionExt* missions = _menu->getMissionExt();
    ASSERT_NE(missions, nullptr);
    MenuMissionExt::MissionMap* map = missions->getCurrentMap();
    ASSERT_NE(map, nullptr);
    const std::vector<Scene*> road = roadScenes();
    ASSERT_FALSE(road.empty());
    for (Scene* scene : road)
        ASSERT_TRUE(scene->_shown);
    World* world = _stage->getWorld();
    Camera* stageCamera = world->getCamera();
    ASSERT_NE(stageCamera, nullptr);

    open("mission");
    frames(10);
    EXPECT_TRUE(map->scene->_shown);
    EXPECT_EQ(world->getCamera(), map->camera);
    for (Scene* scene : road)
        EXPECT_FALSE(scene->_shown) << "the road shows through the mission map";
    ASSERT_NE(_stage->getParticleSystem(), nullptr);
    EXPECT_FALSE(_stage->getParticleSystem()->visible);
    // Shown once more before it was hidden, it still gives back all it took.
    missions->onShow(true);

    back();
    EXPECT_FALSE(map->scene->_shown);
    EXPECT_EQ(world->getCamera(), _stage->getStageCamera()->getCamera());
    for (Scene* scene : roadScenes())
        EXPECT_TRUE(scene->_shown);
    EXPECT_TRUE(_stage->getParticleSystem()->visible);
}

// A run left by the pause reaches the missions screen with its distance not yet collected: the
// screen collects it first, so the map shows where the run has brought the player.
TEST_F(MenuScreens2, TheMissionsScreenCountsTheLastRunOnItsMap) {
    toMainMenu();
    MenuMissionExt::MissionMap* map = _menu->getMissionExt()->getCurrentMap();
    ASSERT_NE(map, nullptr);
    map->travelled = 100;
    _stage->getPlayer()->_goods._distance = 250;

    open("mission");
    EXPECT_FLOAT_EQ(map->travelled, 350);
    EXPECT_FLOAT_EQ(_stage->getPlayer()->_goods._distance, 0);
    EXPECT_GE(map->best, 250);
    back();
    // Shown again, nothing is counted twice.
    open("mission");
    EXPECT_FLOAT_EQ(map->travelled, 350);
}

TEST_F(MenuScreens2, TheMapShowsThePlayersTrainOnTheCurrentContinentInTheCurrentSkin) {
    toMainMenu();
    MenuMapExt02* map = _menu->getMapExt();
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->getCurrent(), nullptr);
    Object* spot = map->getCurrent()->characterNode;
    ASSERT_NE(spot, nullptr);
    ASSERT_TRUE(_stage->selectSkin("skin_gold"));

    open("map");
    frames(30);
    ActorMenu* train = map->getTrainActor();
    ASSERT_NE(train, nullptr);
    EXPECT_EQ(train->_skin, _stage->findSkin("skin_gold"));
    EXPECT_FALSE(train->_hidden);
    // The map's scene is seen through the camera of the globe's page.
    EXPECT_EQ(_menu->getMenuWorld()->getCamera(), panel("map")->getWorld()->getCamera());
    // It stands on the continent's spot and moves with the globe.
    const Vector3 before = train->getWorldPosition();
    EXPECT_NEAR((before - spot->getWorldPosition()).length(), 0, 1e-3f);
    // A fling moves the globe off its place; the spring brings it back.
    map->_globeOffset = Vector3(0.5f, 0, 0.3f);
    frames(1);
    EXPECT_NEAR((train->getWorldPosition() - spot->getWorldPosition()).length(), 0, 1e-3f);
    EXPECT_GT((train->getWorldPosition() - before).length(), 1e-3f) << "the globe moved without the train";

    back();
    ASSERT_TRUE(_stage->selectSkin("skin_classic"));
    open("map");
    frames(5);
    EXPECT_EQ(map->getTrainActor(), train) << "the same player keeps the same train";
    EXPECT_EQ(train->_skin, _stage->findSkin("skin_classic"));

    // Another train chosen: the map shows that one; the first goes back to its pool.
    back();
    ASSERT_GE(_stage->getPlayers().size(), 2u);
    ActorPlayer* other = _stage->getPlayers()[0] == _stage->getPlayer() ? _stage->getPlayers()[1]
                                                                        : _stage->getPlayers()[0];
    ASSERT_TRUE(_stage->selectPlayer(other->_playerName));
    open("map");
    frames(5);
    EXPECT_EQ(map->_player, other);
    ActorMenu* now = map->getTrainActor();
    ASSERT_NE(now, nullptr);
    EXPECT_TRUE(now->_active && !now->_hidden);
    // (The pool may hand the same instance out again when both trains share an object file.)
    if (now != train) {
        EXPECT_FALSE(train->_active) << "the first train stayed on the map";
    }
}

// The banner is the business of the screens that show it: each one shows it when it comes and
// hides it once gone, so that going from one such screen to the next keeps it up.
TEST_F(MenuScreens2, TheMapKeepsTheBannerUpLikeTheMainMenu) {
    toMainMenu();
    // The load end makes the game's banner (replacing any made before it).
    platform::BannerView* banner = platform::bannerView();
    ASSERT_NE(banner, nullptr);
    EXPECT_FALSE(banner->hidden);
    open("map");
    frames(5);
    EXPECT_FALSE(banner->hidden) << "the main menu's banner went with it";
    ASSERT_TRUE(_menu->goToPanel("shop", false));
    ASSERT_TRUE(reaches("shop"));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(banner->hidden) << "the map left its banner over the shop";
    platform::resetAdServices();
}

// The next screen shows before the last one has left: the leaving screen must not take the
// banner the new one just put up.
TEST_F(MenuScreens2, TheBannerStaysWhileAnyScreenHoldsIt) {
    toMainMenu();
    // The load end makes the game's banner (replacing any made before it).
    platform::BannerView* banner = platform::bannerView();
    ASSERT_NE(banner, nullptr);
    int leaving = 0, coming = 0;
    _menu->showBanner(&leaving);
    _menu->showBanner(&coming);
    _menu->hideBanner(&leaving);
    EXPECT_FALSE(banner->hidden);
    _menu->hideBanner(&leaving);
    EXPECT_FALSE(banner->hidden) << "letting go twice counts once";
    _menu->showBanner(&leaving);
    _menu->hideBanner();
    EXPECT_TRUE(banner->hidden) << "hiding without a holder hides at once";
    _menu->showBanner(&coming);
    _menu->hideBanner(&coming);
    EXPECT_TRUE(banner->hidden) << "the last holder letting go hides it";
    platform::resetAdServices();
}

TEST_F(MenuScreens2, TheMainMenuMarksTheMissionsWhenARewardWaits) {
    toMainMenu();
    MenuMissionExt::MissionMap* map = _menu->getMissionExt()->getCurrentMap();
    ASSERT_NE(map, nullptr);
    PanelItem* mission = panel("main")->findItem("mission");
    ASSERT_NE(mission, nullptr);
    Object* mark = mission->findNode("available");
    ASSERT_NE(mark, nullptr);
    ASSERT_TRUE(map->trainWaiting);

    const struct {
        bool gifts;
        bool completed;
        bool marked;
    } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}};
    for (const auto& c : cases) {
        for (MenuMissionExt::Waypoint& w : map->waypoints)
            w.giftWaiting = c.gifts && w.gift != nullptr;
        map->travelled = c.completed ? map->distance : 0;
        open("options");
        back();
        EXPECT_EQ(mark->_active != 0, c.marked) << "gifts " << c.gifts << ", completed " << c.completed;
    }
}

// The heights (Z of the interface world) a node's own meshes span; false without meshes.
bool ownHeights(const Object* node, float& low, float& high) {
    bool any = false;
    for (const Mesh* mesh : node->_meshes) {
        if (!mesh || !mesh->_bounds)
            continue;
        const Vector3& a = mesh->_bounds->_localMin;
        const Vector3& b = mesh->_bounds->_localMax;
        for (int k = 0; k < 8; ++k) {
            const float z =
                mesh->_worldMatrix.transformPoint(Vector3((k & 1) ? b.x : a.x, (k & 2) ? b.y : a.y, (k & 4) ? b.z : a.z)).z;
            low = any ? std::min(low, z) : z;
            high = any ? std::max(high, z) : z;
            any = true;
        }
    }
    return any;
}

// Whether any mesh of the node itself is drawn.
bool drawsOwnMesh(const Object* node) {
    for (const Mesh* mesh : node->_meshes)
        if (mesh && !mesh->_hidden)
            return true;
    return false;
}

// Rows scrolled out of the list window pass behind the covers; what would be drawn over them
// goes: texts once their middle has passed, every other part of a row (the locked train's
// padlock among them) once it lies wholly beyond, and the figures with their rows' view. Inside
// the window everything switched on shows.
TEST_F(MenuScreens2, ShopRowsBeyondTheListWindowShowNothingOverTheCovers) {
    toMainMenu();
    MenuShopExt* shop = _menu->getShopExt();
    ASSERT_NE(shop, nullptr);
    open("shop");
    frames(30);
    const float top = shop->_objectUp->getWorldPosition().z;
    const float bottom = shop->_objectDown->getWorldPosition().z;
    float total = 0;
    Vector3 origin = shop->_objectUp->getWorldPosition();
    shop->layoutList(origin, total, nullptr, -1, nullptr, 0);
    ASSERT_GT(total, top - bottom) << "the sample's list is taller than its window";

    const struct {
        const char* name;
        float scroll;
    } cases[] = {{"scrolled by two thirds of the window", 0.66f * (top - bottom)},
                 {"scrolled to the list's end", total - (top - bottom)}};
    int padlocksAbove = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shop->_scroll = c.scroll;
        frames(2);
        shop->_scroll = c.scroll;
        shop->update(0);
        int above = 0, inside = 0, partsAbove = 0, partsInside = 0, figuresAbove = 0, figuresInside = 0;
        for (MenuShopExt::Node* node : shop->getList()) {
            MenuShopExt::Item* item = dynamic_cast<MenuShopExt::Item*>(node);
            if (!item || !item->_row)
                continue;
            std::vector<Object*> stack(1, item->_row->getNode());
            while (!stack.empty()) {
                Object* n = stack.back();
                stack.pop_back();
                stack.insert(stack.end(), n->_children.begin(), n->_children.end());
                if (Text* text = dynamic_cast<Text*>(n)) {
                    if (text->_text.empty())
                        continue;
                    const float z = text->getWorldPosition().z;
                    if (z > top + 0.5f) {
                        ++above;
                        EXPECT_TRUE(text->_hidden) << "\"" << text->_text << "\" shows above the window";
                    } else if (z < top - 0.5f && z > bottom + 0.5f && activeChain(text)) {
                        ++inside;
                        EXPECT_FALSE(text->_hidden) << "\"" << text->_text << "\" is hidden inside the window";
                    }
                    continue;
                }
                float low = 0, high = 0;
                if (!ownHeights(n, low, high))
                    continue;
                if (low > top) {
                    ++partsAbove;
                    if (n->_name == "locked_outline" && activeChain(n))
                        ++padlocksAbove;
                    EXPECT_FALSE(drawsOwnMesh(n)) << item->_key << ": " << n->_name << " shows above the window";
                } else if (high < top && low > bottom && activeChain(n)) {
                    ++partsInside;
                    EXPECT_TRUE(drawsOwnMesh(n)) << item->_key << ": " << n->_name << " is hidden inside the window";
                }
            }
            if (MenuShopExt::ItemCharacter* character = dynamic_cast<MenuShopExt::ItemCharacter*>(item)) {
                Object* view = item->_row->findNode("view");
                if (!character->_menu.object || !character->_menu.object->_active || !view)
                    continue;
                const float z = view->getWorldPosition().z;
                if (z > top) {
                    ++figuresAbove;
                    EXPECT_TRUE(character->_menu.object->_hidden) << character->_key;
                } else if (z > bottom) {
                    ++figuresInside;
                    EXPECT_FALSE(character->_menu.object->_hidden) << character->_key;
                }
            }
        }
        EXPECT_GT(above, 0);
        EXPECT_GT(inside, 0);
        EXPECT_GT(partsAbove, 0);
        EXPECT_GT(partsInside, 0);
        EXPECT_GT(figuresAbove + figuresInside, 0);
    }
    EXPECT_GT(padlocksAbove, 0) << "the locked train's padlock passed above the window";
}

// The screen rectangle (x and y from -1 to 1) that the shown meshes of a tree cover through a
// camera, from their exact boxes; false when nothing of it shows.
bool screenBox(Object* root, Camera* camera, Vector3& low, Vector3& high) {
    bool any = false;
    std::vector<Object*> stack(1, root);
    while (!stack.empty()) {
        Object* n = stack.back();
        stack.pop_back();
        stack.insert(stack.end(), n->_children.begin(), n->_children.end());
        for (const Mesh* mesh : n->_meshes) {
            if (!mesh || mesh->_hidden || !mesh->_bounds)
                continue;
            const Vector3& a = mesh->_bounds->_localMin;
            const Vector3& b = mesh->_bounds->_localMax;
            for (int k = 0; k < 8; ++k) {
                Vector3 p = mesh->_worldMatrix.transformPoint(
                    Vector3((k & 1) ? b.x : a.x, (k & 2) ? b.y : a.y, (k & 4) ? b.z : a.z));
                camera->project(p);
                low = any ? Vector3(std::min(low.x, p.x), std::min(low.y, p.y), 0) : Vector3(p.x, p.y, 0);
                high = any ? Vector3(std::max(high.x, p.x), std::max(high.y, p.y), 0) : Vector3(p.x, p.y, 0);
                any = true;
            }
        }
    }
    return any;
}

// The results show the current character as a figure turning in the table's frame: every sample
// character stands within that frame all the way round its turn.
TEST_F(MenuScreens2, TheResultsFigureStaysWithinItsFrameAllTheWayRound) {
    toMainMenu();
    MenuResultsExt* results = _menu->getResultsExt();
    ASSERT_NE(results, nullptr);
    for (const char* name : {"charFox", "charBear"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(_stage->selectCharacter(name));
        open("results");
        frames(5);
        ASSERT_NE(results->_figure, nullptr);
        PanelItem* table = panel("results")->findItem("table");
        ASSERT_NE(table, nullptr);
        Object* view = table->findNode("view");
        ASSERT_NE(view, nullptr);
        Camera* interface = panel("results")->getWorld()->getCamera();
        ASSERT_NE(interface, nullptr);
        Vector3 frameLow, frameHigh;
        ASSERT_TRUE(screenBox(view, interface, frameLow, frameHigh));
        // A full turn in steps of 10 degrees.
        const float step = 10.0f / std::fabs(results->_objectAngularVelocity * 57.29578f);
        for (int i = 0; i < 36; ++i) {
            results->update(step);
            Vector3 low, high;
            ASSERT_TRUE(screenBox(results->_figure, results->_camera, low, high));
            EXPECT_GE(low.x, frameLow.x) << "left, at " << 10 * i << " degrees";
            EXPECT_LE(high.x, frameHigh.x) << "right, at " << 10 * i << " degrees";
            EXPECT_GE(low.y, frameLow.y) << "bottom, at " << 10 * i << " degrees";
            EXPECT_LE(high.y, frameHigh.y) << "top, at " << 10 * i << " degrees";
        }
        back();
    }
}

TEST_F(MenuScreens2, MenuCamerasKeepASaneViewWhateverTheScreensShape) {
    const struct {
        float aspect;
        float fov;
    } cases[] = {{270.0f / 480.0f, 75.0f * 270.0f / 480.0f},
                 {1.0f, 75.0f},
                 {2.4f, MenuExtension::kMenuFovMax},
                 {0.0f, MenuExtension::kMenuFovMin},
                 {-1.0f, MenuExtension::kMenuFovMin}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(MenuExtension::menuFieldOfView(c.aspect), c.fov) << c.aspect;

    load();
    Camera* camera = _menu->getShopExt()->getShopCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_NEAR(camera->_fov * 180.0f / kPi, MenuExtension::menuFieldOfView((float)kWidth / kHeight), 1e-3f);
}

}  // namespace
