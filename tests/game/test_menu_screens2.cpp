// The menu's screens as a player meets them on the sample game: the world map's train on its
// continent, the missions screen taking the game's world over and giving it back, the shop's rows
// at the list window's edges while the list moves, the menu cameras' view angle and the banner of
// the screens that show it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

// Calls `use` with the eight corners of a mesh's exact box in the world (none without a box).
template <typename Use>
void eachWorldCorner(const Mesh* mesh, Use use) {
    if (!mesh || !mesh->_bounds)
        return;
    const Vector3& a = mesh->_bounds->_localMin;
    const Vector3& b = mesh->_bounds->_localMax;
    for (int k = 0; k < 8; ++k)
        use(mesh->_worldMatrix.transformPoint(Vector3((k & 1) ? b.x : a.x, (k & 2) ? b.y : a.y, (k & 4) ? b.z : a.z)));
}

// Widens [low, high] to take `v`; the first value sets both.
void widen(float v, bool& any, float& low, float& high) {
    low = any ? std::min(low, v) : v;
    high = any ? std::max(high, v) : v;
    any = true;
}

// The meshes of a tree, walked from its root: all of them, or only those of its active parts.
template <typename Use>
void eachTreeMesh(Object* root, bool activeOnly, Use use) {
    std::vector<Object*> stack(1, root);
    while (!stack.empty()) {
        Object* n = stack.back();
        stack.pop_back();
        if (activeOnly && !n->_active)
            continue;
        stack.insert(stack.end(), n->_children.begin(), n->_children.end());
        for (const Mesh* mesh : n->_meshes)
            use(mesh);
    }
}

// The screen rectangle (x and y from -1 to 1) that the shown meshes of a tree cover through a
// camera, from their exact boxes; false when nothing of it shows.
bool screenBox(Object* root, Camera* camera, Vector3& low, Vector3& high) {
    bool anyX = false, anyY = false;
    eachTreeMesh(root, false, [&](const Mesh* mesh) {
        if (mesh && !mesh->_hidden)
            eachWorldCorner(mesh, [&](Vector3 p) {
                camera->project(p);
                widen(p.x, anyX, low.x, high.x);
                widen(p.y, anyY, low.y, high.y);
            });
    });
    low.z = high.z = 0;
    return anyX;
}

// The span along an axis of the interface world (0: x, 2: z, the heights) of the meshes of a node
// itself, those shown only or all of them; false when there are none.
bool ownSpan(const Object* node, bool shownOnly, int axis, float& low, float& high) {
    bool any = false;
    for (const Mesh* mesh : node->_meshes)
        if (mesh && !(shownOnly && mesh->_hidden))
            eachWorldCorner(mesh, [&](const Vector3& p) { widen(p[axis], any, low, high); });
    return any;
}
bool ownHeights(const Object* node, bool shownOnly, float& low, float& high) {
    return ownSpan(node, shownOnly, 2, low, high);
}

// The screen heights (-1 to 1) that the meshes of a figure's active parts cover through a camera,
// whether they show or not; false when it has none.
bool figureHeights(Object* root, Camera* camera, float& low, float& high) {
    bool any = false;
    eachTreeMesh(root, true, [&](const Mesh* mesh) {
        eachWorldCorner(mesh, [&](Vector3 p) {
            camera->project(p);
            widen(p.y, any, low, high);
        });
    });
    return any;
}

// The player scrolls the shop every way it moves: the list's first showing, each tab button's
// glide, slow drags, flicks that coast on and spring back past the list's ends. After every frame
// nothing of a row shows beyond the list window but its plate, and that only where a cover
// stands over the edge it passes (texts, icons, buttons, the locked train's padlock and the
// figures would be drawn over the covers; while the page comes in, the covers slide in after the
// rows), and a row wholly inside shows whole. Once the page has come in, every picture shows above and
// below the window what the page shows there without its rows.
class ShopScrolling : public MenuScreens2 {
protected:
    // A little more than rounding: what passes an edge by less is not seen.
    static constexpr float kSlack = 0.01f;

    struct Window {
        float top = 0, bottom = 0;              // heights of the interface world
        float screenTop = 0, screenBottom = 0;  // -1 at the bottom of the screen, 1 at the top
    };
    Window window() const {
        Window w;
        Vector3 up = _shop->_objectUp->getWorldPosition(), down = _shop->_objectDown->getWorldPosition();
        w.top = up.z;
        w.bottom = down.z;
        Camera* camera = _shop->interfaceCamera();
        camera->project(up);
        camera->project(down);
        w.screenTop = up.y;
        w.screenBottom = down.y;
        return w;
    }
    std::vector<MenuShopExt::Item*> rows() const {
        std::vector<MenuShopExt::Item*> items;
        for (MenuShopExt::Node* node : _shop->getList()) {
            if (!node)
                continue;
            if (node->_kind == MenuShopExt::KindGroup) {
                for (MenuShopExt::Item* member : static_cast<MenuShopExt::Group*>(node)->_members)
                    items.push_back(member);
            } else {
                items.push_back(static_cast<MenuShopExt::Item*>(node));
            }
        }
        return items;
    }
    static ActorMenu* figureOf(MenuShopExt::Item* item) {
        if (auto* character = dynamic_cast<MenuShopExt::ItemCharacter*>(item))
            return character->_menu.object;
        if (auto* object = dynamic_cast<MenuShopExt::ItemObject*>(item))
            return object->_menu.object;
        return nullptr;
    }

    // Whether the page's item of that name shows across the whole width from left to right.
    bool hides(const char* cover, float left, float right) const {
        PanelItem* item = panel("shop")->findItem(cover);
        if (!item || !item->getNode())
            return false;
        float low = 0, high = 0;
        bool any = false;
        std::vector<Object*> stack(1, item->getNode());
        while (!stack.empty()) {
            Object* n = stack.back();
            stack.pop_back();
            stack.insert(stack.end(), n->_children.begin(), n->_children.end());
            float a = 0, b = 0;
            if (ownSpan(n, true, 0, a, b)) {
                low = any ? std::min(low, a) : a;
                high = any ? std::max(high, b) : b;
                any = true;
            }
        }
        return any && low <= left && high >= right;
    }

    // What the frame left to be drawn of every row.
    void checkRows(const std::string& when) {
        const Window w = window();
        for (MenuShopExt::Item* item : rows()) {
            if (!item->_row || !item->_row->getNode())
                continue;
            Object* root = item->_row->getNode();
            const std::string key = item->_key.empty() ? std::string("a heading") : item->_key;
            float rowLow = 0, rowHigh = 0;
            bool measured = false;
            std::vector<Object*> stack(1, root);
            while (!stack.empty()) {
                Object* n = stack.back();
                stack.pop_back();
                stack.insert(stack.end(), n->_children.begin(), n->_children.end());
                float low = 0, high = 0;
                if (activeChain(n) && ownHeights(n, false, low, high)) {
                    rowLow = measured ? std::min(rowLow, low) : low;
                    rowHigh = measured ? std::max(rowHigh, high) : high;
                    measured = true;
                }
                if (!ownHeights(n, true, low, high))
                    continue;
                if (n == root) {
                    EXPECT_TRUE(high > w.bottom - kSlack && low < w.top + kSlack)
                        << when << ": " << key << "'s plate shows wholly beyond the window";
                    // Where it passes an edge, the cover over that edge must hide it.
                    float left = 0, right = 0;
                    ownSpan(n, true, 0, left, right);
                    if (high > w.top + kSlack) {
                        EXPECT_TRUE(hides("cover_top", left, right))
                            << when << ": " << key << "'s plate passes the window's top with no cover over it";
                    }
                    if (low < w.bottom - kSlack) {
                        EXPECT_TRUE(hides("cover_bottom", left, right))
                            << when << ": " << key << "'s plate passes the window's bottom with no cover over it";
                    }
                } else if (high > w.top + kSlack || low < w.bottom - kSlack) {
                    ADD_FAILURE() << when << ": " << key << ": " << n->_name << " shows beyond the window ("
                                  << low << " to " << high << ", window " << w.bottom << " to " << w.top << ")";
                }
            }
            if (!measured)
                continue;
            const bool inside = rowLow > w.bottom + kSlack && rowHigh < w.top - kSlack;
            _sawTopEdge |= rowLow < w.top && rowHigh > w.top + kSlack;
            _sawBottomEdge |= rowLow < w.bottom - kSlack && rowHigh > w.bottom;
            if (inside) {
                stack.assign(1, root);
                while (!stack.empty()) {
                    Object* n = stack.back();
                    stack.pop_back();
                    stack.insert(stack.end(), n->_children.begin(), n->_children.end());
                    if (!activeChain(n))
                        continue;
                    for (const Mesh* mesh : n->_meshes)
                        EXPECT_FALSE(mesh && mesh->_hidden)
                            << when << ": " << key << ": " << n->_name << " is hidden inside the window";
                }
            }
            ActorMenu* figure = figureOf(item);
            if (!figure || !figure->_active)
                continue;
            Vector3 low, high;
            if (screenBox(figure, _shop->getShopCamera(), low, high)) {
                EXPECT_TRUE(high.y <= w.screenTop + kSlack && low.y >= w.screenBottom - kSlack)
                    << when << ": " << key << "'s figure reaches beyond the window (" << low.y << " to "
                    << high.y << ", window " << w.screenBottom << " to " << w.screenTop << ")";
            }
            float figureLow = 0, figureHigh = 0;
            if (figureHeights(figure, _shop->getShopCamera(), figureLow, figureHigh)) {
                _sawFigureEdge |= (figureLow < w.screenTop && figureHigh > w.screenTop + kSlack) ||
                                  (figureLow < w.screenBottom - kSlack && figureHigh > w.screenBottom);
                if (inside && figureLow > w.screenBottom + kSlack && figureHigh < w.screenTop - kSlack) {
                    EXPECT_FALSE(figure->_hidden) << when << ": " << key << "'s figure is hidden inside the window";
                }
            }
        }
    }

    // The picture of the frame, compared above and below the window with the page's own.
    void checkPicture(const std::string& when) {
        _app->OnRender();
        const std::vector<uint8_t> pixels = EglHeadless::readPixels(0, 0, kWidth, kHeight);
        ASSERT_EQ(pixels.size(), _reference.size());
        const Window w = window();
        // Pixel rows from the top; a row on the window's edge may take either side.
        const int above = (int)std::floor((0.5f - 0.5f * w.screenTop) * kHeight) - 1;
        const int below = (int)std::ceil((0.5f - 0.5f * w.screenBottom) * kHeight) + 1;
        int differing = 0, firstX = 0, firstY = 0;
        for (int y = 0; y < kHeight; ++y) {
            if (y >= above && y < below)
                continue;
            for (int x = 0; x < kWidth; ++x) {
                const size_t i = ((size_t)y * kWidth + (size_t)x) * 4;
                for (int c = 0; c < 3; ++c) {
                    if (std::abs((int)pixels[i + c] - (int)_reference[i + c]) > 8) {
                        if (differing++ == 0)
                            firstX = x, firstY = y;
                        break;
                    }
                }
            }
        }
        EXPECT_EQ(differing, 0) << when << ": pixels of a row outside the window, the first at (" << firstX << ", "
                                << firstY << ")";
        if (differing && std::getenv("ZELVAN_SHOP_SHOT"))
            EglHeadless::writePng(std::string(std::getenv("ZELVAN_SHOP_SHOT")) + "/leak-" + std::to_string(_frameCount) +
                                      ".png",
                                  kWidth, kHeight, pixels);
    }

    // The page above and below the window, drawn with every row and figure hidden.
    void takeReference() {
        std::vector<Object*> hidden;
        for (MenuShopExt::Item* item : rows()) {
            if (item->_row && item->_row->getNode())
                hidden.push_back(item->_row->getNode());
            if (ActorMenu* figure = figureOf(item))
                hidden.push_back(figure);
        }
        for (Object* node : hidden)
            node->setHidden(true);
        _app->OnRender();
        _reference = EglHeadless::readPixels(0, 0, kWidth, kHeight);
        for (Object* node : hidden) {
            node->setHidden(false);
            hideInactiveObjects(node);
        }
    }

    // One frame as the player sees it.
    void step(const std::string& when) {
        frame();
        checkRows(when);
        if (!_reference.empty())
            checkPicture(when);
    }
    // A finger on the middle of the list's column, clear of the rows' buttons, at screen height h
    // (0 at the bottom).
    static Vector3 at(float h) { return Vector3(0.5f, 1.0f - h, 0); }
    // Down at one height, one movement a frame to the other, lifted, then frames to coast.
    void drag(const std::string& what, float from, float to, int moves, int coast) {
        touch(InputTouchBegan, at(from));
        step(what + ", finger down");
        for (int i = 1; i <= moves; ++i) {
            touch(InputTouchMoved, at(from + (to - from) * (float)i / (float)moves));
            step(what + ", move " + std::to_string(i));
        }
        touch(InputTouchEnded, at(to));
        for (int i = 0; i < coast; ++i)
            step(what + ", " + std::to_string(i) + " frames after the lift");
    }
    void tapTab(const std::string& what, const char* event, int glide) {
        const Vector3 button = buttonOf("shop", event);
        ASSERT_GE(button.x, 0) << event;
        touch(InputTouchBegan, button);
        step(what);
        touch(InputTouchEnded, button);
        for (int i = 0; i < glide; ++i)
            step(what + ", " + std::to_string(i) + " frames of its glide");
    }

    MenuShopExt* _shop = nullptr;
    std::vector<uint8_t> _reference;
    bool _sawTopEdge = false, _sawBottomEdge = false, _sawFigureEdge = false;
};

TEST_F(ShopScrolling, NothingOfARowShowsOutsideTheListWindowWhileItMoves) {
    toMainMenu();
    _shop = _menu->getShopExt();
    ASSERT_NE(_shop, nullptr);
    ASSERT_NE(_shop->_objectUp, nullptr);
    ASSERT_NE(_shop->_objectDown, nullptr);
    // The first showing, every frame from the moment it is asked for.
    ASSERT_TRUE(_menu->goToPanel("shop", false));
    for (int i = 0; i < 300 && !(current() == "shop" && panel("shop")->isActive() && !_menu->isChangePending()); ++i)
        step("coming in, frame " + std::to_string(i));
    ASSERT_EQ(current(), "shop");
    for (int i = 0; i < 30; ++i)
        step("come in, frame " + std::to_string(i));
    takeReference();
    if (HasFatalFailure())
        return;
    step("settled");

    const struct {
        const char* name;
        const char* event;
    } tabs[] = {{"boosts", "onShopSelectBoosts"},
                {"characters", "onShopSelectCharacters"},
                {"trains", "onShopSelectTrains"},
                {"skins", "onShopSelectSkin"},
                {"bank", "onShopSelectBank"}};
    for (const auto& tab : tabs) {
        const std::string name = tab.name;
        tapTab(name + " tab", tab.event, 45);
        drag(name + ": slow drag up", 0.3f, 0.5f, 40, 20);
        drag(name + ": flick down", 0.65f, 0.35f, 5, 60);
        drag(name + ": flick up", 0.35f, 0.65f, 5, 60);
        if (HasFatalFailure())
            return;
    }
    // Flung past both ends, the list springs back.
    drag("fling past the end", 0.2f, 0.7f, 3, 120);
    drag("fling past the start", 0.7f, 0.2f, 3, 120);
    EXPECT_TRUE(_sawTopEdge) << "no row crossed the window's top";
    EXPECT_TRUE(_sawBottomEdge) << "no row crossed the window's bottom";
    EXPECT_TRUE(_sawFigureEdge) << "no figure crossed the window's edge";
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
