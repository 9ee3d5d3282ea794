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
#include "engine/render/Render.h"
#include "engine/render/RenderTarget.h"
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

// The screen rectangle (x and y from -1 to 1) that the shown meshes of a tree cover through a
// camera, from the corners of their exact boxes; false when nothing of it shows.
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

// The player scrolls the shop every way it moves: the list's first showing, each tab button's
// glide, slow drags, flicks that coast on and spring back past the list's ends. Every frame is
// judged by its picture against the same frame drawn two other ways: without the rows (and their
// figures), and with every part of every row shown. Above and below the list window the picture
// must be the page without its rows: a row's plate may pass behind a cover there, but texts,
// icons, buttons, the locked train's padlock and the figures would be drawn over the covers, and
// while the page comes in the covers slide in after the rows. Within the window, a row that lies
// wholly inside shows whole. The rows are told apart on the picture: each is a patch of pixels
// the rows add to the page, parted from the next by the page's background.
class ShopScrolling : public MenuScreens2 {
protected:
    using Picture = std::vector<uint8_t>;
    // Pixel rows this close to an edge of the window count as on it.
    static constexpr float kAtEdge = 3.0f;
    // Frames at the most between two drawings of the rows whole.
    static constexpr int kCheckEvery = 3;

    // Heights of the window's edges in pixel rows from the top of the screen.
    struct Window {
        float top = 0, bottom = 0;
    };
    Window window() const {
        Vector3 up = _shop->_objectUp->getWorldPosition(), down = _shop->_objectDown->getWorldPosition();
        Camera* camera = _shop->interfaceCamera();
        camera->project(up);
        camera->project(down);
        Window w;
        w.top = (0.5f - 0.5f * up.y) * kHeight;
        w.bottom = (0.5f - 0.5f * down.y) * kHeight;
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

    // What is hidden of the rows and their figures, to be put back after drawing them another way.
    struct Hidden {
        std::vector<std::pair<Object*, uint8_t>> nodes;
        std::vector<std::pair<Mesh*, uint8_t>> meshes;
    };
    Hidden hidden() const {
        Hidden h;
        for (MenuShopExt::Item* item : rows()) {
            for (Object* root : {item->_row ? item->_row->getNode() : nullptr, (Object*)figureOf(item)}) {
                std::vector<Object*> stack;
                if (root)
                    stack.push_back(root);
                while (!stack.empty()) {
                    Object* n = stack.back();
                    stack.pop_back();
                    stack.insert(stack.end(), n->_children.begin(), n->_children.end());
                    h.nodes.emplace_back(n, n->_hidden);
                    for (Mesh* mesh : n->_meshes)
                        if (mesh)
                            h.meshes.emplace_back(mesh, mesh->_hidden);
                }
            }
        }
        return h;
    }
    static void restore(const Hidden& h) {
        for (const auto& n : h.nodes)
            n.first->_hidden = n.second;
        for (const auto& m : h.meshes)
            m.first->_hidden = m.second;
    }
    // Draws the frame with the rows as they are, none of them, or each with all of its parts (its
    // figure too, when it has one in use), and with the figures alone; the rows are left as they were.
    enum class Rows { AsTheyAre, None, Whole, FiguresOnly };
    Picture picture(Rows how) {
        const Hidden before = hidden();
        auto show = [](Object* node, bool shown) {
            node->setHidden(!shown);
            if (shown)
                hideInactiveObjects(node);
        };
        if (how != Rows::AsTheyAre) {
            for (MenuShopExt::Item* item : rows()) {
                if (item->_row && item->_row->getNode())
                    show(item->_row->getNode(), how == Rows::Whole);
                if (ActorMenu* figure = figureOf(item))
                    show(figure, (how == Rows::Whole || how == Rows::FiguresOnly) && figure->_active);
            }
        }
        _app->OnRender();
        Picture pixels = EglHeadless::readPixels(0, 0, kWidth, kHeight);
        restore(before);
        return pixels;
    }
    static bool differs(const Picture& a, const Picture& b, size_t pixel) {
        for (int c = 0; c < 3; ++c)
            if (std::abs((int)a[pixel * 4 + c] - (int)b[pixel * 4 + c]) > 8)
                return true;
        return false;
    }
    // The patches of pixels where `with` differs from `without`, each with the pixels in it (four
    // neighbours joined).
    static std::vector<std::vector<size_t>> patches(const Picture& with, const Picture& without) {
        const size_t count = (size_t)kWidth * kHeight;
        // 1: differs and not yet in a patch.
        std::vector<uint8_t> open(count);
        for (size_t at = 0; at < count; ++at)
            open[at] = differs(with, without, at) ? 1 : 0;
        std::vector<std::vector<size_t>> found;
        for (size_t start = 0; start < count; ++start) {
            if (!open[start])
                continue;
            std::vector<size_t> patch(1, start);
            open[start] = 0;
            for (size_t i = 0; i < patch.size(); ++i) {
                const size_t at = patch[i], x = at % kWidth;
                const size_t next[4] = {x > 0 ? at - 1 : at, x + 1 < (size_t)kWidth ? at + 1 : at,
                                        at >= (size_t)kWidth ? at - kWidth : at, at + kWidth < count ? at + kWidth : at};
                for (size_t n : next) {
                    if (open[n]) {
                        open[n] = 0;
                        patch.push_back(n);
                    }
                }
            }
            found.push_back(std::move(patch));
        }
        return found;
    }
    // Pixel rows from..to (from the top) that a patch spans.
    static void span(const std::vector<size_t>& patch, int& from, int& to) {
        from = kHeight;
        to = -1;
        for (size_t at : patch) {
            from = std::min(from, (int)(at / kWidth));
            to = std::max(to, (int)(at / kWidth));
        }
    }
    // A patch that reaches from a pixel row or more above an edge to one or more below it.
    static bool crosses(int from, int to, float edge) { return from < edge - 1.0f && to > edge + 1.0f; }

    void savePicture(const std::string& what, const Picture& pixels) const {
        if (const char* folder = std::getenv("ZELVAN_SHOP_SHOT"))
            EglHeadless::writePng(std::string(folder) + "/" + what + "-" + std::to_string(_frameCount) + ".png", kWidth,
                                  kHeight, pixels);
    }

    // The picture of the frame, above and below the window against the page without its rows,
    // within it against the rows drawn whole.
    void checkPicture(const std::string& when) {
        const Window w = window();
        // Each drawing moves the renderer's clock on by a frame: the other ways are drawn at the
        // moment the frame itself is.
        Render* render = Render::current();
        // The renderer culls in two phases on alternate drawings (one takes back what came into
        // view, the next drops what left it), so a frame's first drawing may lack what just came
        // into view, and a second one of the same frame shows it. Every picture here is drawn with
        // both phases behind it, so that the drawings of one frame compare.
        for (RenderTarget* target : render->targets)
            target->cull();
        const float drawnFrom = render->time;
        const Picture seen = picture(Rows::AsTheyAre);
        auto sameMoment = [&](Rows how) {
            render->time = drawnFrom;
            return picture(how);
        };
        const Picture page = _page.empty() ? sameMoment(Rows::None) : _page;
        ASSERT_EQ(seen.size(), page.size());
        // A pixel row on the window's edge may take either side.
        const int above = (int)std::floor(w.top) - 1, below = (int)std::ceil(w.bottom) + 1;
        int outside = 0, firstX = 0, firstY = 0;
        for (int y = 0; y < kHeight; ++y) {
            if (y >= above && y < below)
                continue;
            for (int x = 0; x < kWidth; ++x) {
                if (differs(seen, page, (size_t)y * kWidth + (size_t)x) && outside++ == 0)
                    firstX = x, firstY = y;
            }
        }
        EXPECT_EQ(outside, 0) << when << ": pixels of a row outside the window, the first at (" << firstX << ", "
                              << firstY << ")";
        if (outside) {
            savePicture("seen", seen);
            savePicture("page", page);
        }

        // Drawn whole, the rows show what must show of them within the window: at every frame
        // that changes what is hidden of them, and every few frames between, as they move.
        const Hidden now = hidden();
        const bool changed = now.nodes != _hiddenBefore.nodes || now.meshes != _hiddenBefore.meshes;
        _hiddenBefore = now;
        const bool checkInside = _page.empty() || changed || ++_framesUnchecked >= kCheckEvery;
        if (!checkInside)
            return;
        _framesUnchecked = 0;
        const Picture whole = sameMoment(Rows::Whole);

        int partial = 0;
        for (const std::vector<size_t>& row : patches(whole, page)) {
            int from = 0, to = 0;
            span(row, from, to);
            _sawTopEdge |= crosses(from, to, w.top);
            _sawBottomEdge |= crosses(from, to, w.bottom);
            // The covers stand over the window's edges in every picture: a row cut by one ends
            // at the edge.
            if (from <= w.top + kAtEdge || to >= w.bottom - kAtEdge)
                continue;
            for (size_t at : row) {
                if (differs(seen, whole, at)) {
                    ADD_FAILURE() << when << ": a row wholly inside the window (pixel rows " << from << " to " << to
                                  << ", window " << w.top << " to " << w.bottom << ") does not show whole at ("
                                  << at % kWidth << ", " << at / kWidth << ")";
                    ++partial;
                    break;
                }
            }
        }
        if (!_sawFigureEdge) {
            for (const std::vector<size_t>& figure : patches(sameMoment(Rows::FiguresOnly), page)) {
                int from = 0, to = 0;
                span(figure, from, to);
                _sawFigureEdge |= crosses(from, to, w.top) || crosses(from, to, w.bottom);
            }
        }
        if (partial) {
            savePicture("seen", seen);
            savePicture("whole", whole);
        }
    }

    // One frame as the player sees it.
    void step(const std::string& when) {
        frame();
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
    // The page without its rows once it has come in and stands still; drawn anew each frame before.
    Picture _page;
    Hidden _hiddenBefore;
    int _framesUnchecked = 0;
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
    _page = picture(Rows::None);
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
