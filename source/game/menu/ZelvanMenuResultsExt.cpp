/*
 * Runs the results screen shown after a run. The constructor makes a hidden scene in the menu
 * world and a camera this object owns. `onShow` fills the table with the run, moves the run's
 * goods into the totals, builds the friends' ranking and refreshes the badges and the figure;
 * `back` skips the parts that belong to a fresh run only. `update` then places the turning figure
 * beside the table every frame. `onHidden` undoes what `onShow` switched on: the scene, the
 * camera, the render target and the ads.
 */
#include "game/menu/ZelvanMenuResultsExt.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/ConfigStore.h"
#include "engine/IGame.h"
#include "engine/online/SocialPlatform.h"
#include "engine/render/RenderTarget.h"
#include "engine/services.h"
#include "engine/ui/Page.h"
#include "engine/ui/UIObject.h"
#include "engine/utils.h"
#include "engine_game/Camera.h"
#include "engine_game/Object.h"
#include "engine_game/Scene.h"
#include "engine_game/Transform.h"
#include "engine_game/World.h"
#include "game/ZelvanTexts.h"
#include "game/actors/ZelvanActorCharacter.h"
#include "game/actors/ZelvanActorMenu.h"
#include "game/actors/ZelvanActorPlayer.h"
#include "game/actors/ZelvanObjectTree.h"
#include "game/menu/ZelvanMenu.h"
#include "game/menu/ZelvanMenuMapExt02.h"
#include "game/menu/ZelvanMenuMissionExt.h"
#include "game/menu/ZelvanMenuShopExt.h"
#include "game/menu/ZelvanPanel.h"
#include "game/menu/ZelvanPanelItem.h"
#include "game/profile/ZelvanFriendProfile.h"
#include "game/stage/ZelvanStage.h"
#include "game/track/ZelvanLevelSkin.h"

namespace Zelvan {

namespace {

// Multiplier from degrees to radians: the config gives angles in degrees, so -45 becomes about
// -0.785.
const float kDegrees = 3.14159265358979f / 180.0f;
const char* const kCategory = "menu results";

// Without a text container the key is shown as it is.
std::string translated(const std::string& key) {
    TextContainer* texts = TextContainer::get();
    return texts ? texts->translate(key) : key;
}

// Every event goes under the one category, with a value of 1 unless given.
void send(const char* action, const std::string& label, int32_t value = 1) {
    sendAnalyticsEvent(kCategory, action, label.c_str(), value);
}

// A float as the whole number analytics and labels show, held to what an int32 can take.
int32_t whole(float value) {
    // The negated test also catches NaN, which becomes 0; -3e9 gives INT32_MIN, 3e9 gives
    // INT32_MAX, and 12.7 truncates to 12. 2147483647.0f rounds up to 2^31 as a float, so `>=`
    // takes every value an int32 cannot hold.
    if (!(value > -2147483648.0f))
        return value != value ? 0 : INT32_MIN;
    if (value >= 2147483647.0f)
        return INT32_MAX;
    return (int32_t)value;
}

// The stage's player for the run just ended, or null when there is no stage.
ActorPlayer* runTrain() {
    Stage* stage = Stage::get();
    return stage ? stage->getPlayer() : nullptr;
}

}  // namespace

float MenuResultsExt::fieldOfView(float aspect) { return menuFieldOfView(aspect); }

MenuResultsExt::MenuResultsExt(const std::string& name, Menu* menu, Panel* panel, World* menuWorld,
                               PSParticleSystem* particles)
    : MenuExtension(name), _panel(panel), _menu(menu), _menuWorld(menuWorld), _particles(particles) {
    // The figure's scene starts hidden and is shown only while the screen shows.
    if (_menuWorld) {
        _scene = _menuWorld->createScene("Map", 0, 0);
        if (_scene)
            _scene->hide();
    }
    const float width = IGame::hostWidth();
    const float height = IGame::hostHeight();
    // A zero height falls back to an aspect of 1 rather than dividing by zero.
    const float aspect = height > 0 ? width / height : 1.0f;
    // Owned here and deleted in the destructor; it looks down z from -50 with near 1 and far 150.
    _camera = new Camera(nullptr);
    _camera->setPerspective(fieldOfView(aspect), aspect, 1.0f, 150.0f);
    _camera->setPosition(Vector3(0, 0, -50));
    _camera->updateTransform();

    // Keys are prefixed with the extension's name; the three angles are kept in radians, so the
    // default spin of -20 degrees per unit of dt is about -0.349.
    ConfigStore& cfg = ConfigStore::instance();
    _menuScale = cfg.getFloat(name + ".menuScale", 1.0f);
    _objectScale = cfg.getFloat(name + ".objectScale", 1.0f);
    _objectFaceAngle = cfg.getFloat(name + ".objectFaceAngle", -45.0f) * kDegrees;
    _objectAngleStart = cfg.getFloat(name + ".objectAngleStart", -135.0f) * kDegrees;
    _objectAngularVelocity = cfg.getFloat(name + ".objectAngularVelocity", -20.0f) * kDegrees;
    _levelSkinDefault = cfg.getString(name + ".levelSkinDefault", "");
    _angle = _objectAngleStart;
}

MenuResultsExt::~MenuResultsExt() {
    // The figure goes back to its pool before the scene it was made in is released.
    releaseFigure();
    if (_menuWorld && _scene)
        _menuWorld->releaseScene(_scene);
    // The world is cleared of the camera only while it still holds this one, so it never keeps a
    // pointer to the deleted camera.
    if (_menuWorld && _menuWorld->getCamera() == _camera)
        _menuWorld->setCamera(nullptr);
    delete _camera;
}

// The table holds two lines (distance, coins) and then three lines per ranking row: 11 texts give
// (11 - 2) / 3 = 3 rows, and two or fewer give 0.
int32_t MenuResultsExt::rankingRows() const {
    PanelItem* table = _panel ? _panel->findItem("table") : nullptr;
    if (!table)
        return 0;
    const int32_t lines = (int32_t)table->getTexts().size();
    return lines > 2 ? (lines - 2) / 3 : 0;
}

// Sends "open", the region, the picked train and character, then the run's coins, distance and
// counters. Every number goes out as a label string.
void MenuResultsExt::sendRunAnalytics() {
    send("open", "");
    MenuMapExt02* map = _menu ? _menu->getMapExt() : nullptr;
    // The region the run was on: the one paid for.
    if (const MenuMapExt02::Continent* continent = map ? map->getCurrent() : nullptr)
        send("continent", translated(continent->textName.empty() ? continent->name : continent->textName));
    if (MenuShopExt* shop = _menu ? _menu->getShopExt() : nullptr) {
        const std::vector<MenuShopExt::Node*>& list = shop->getList();
        const struct {
            int32_t index;
            const char* action;
        } picks[] = {{shop->_trainIndex, "train"}, {shop->_characterIndex, "character"}};
        for (const auto& pick : picks) {
            // An index outside the shop's list, or a node that is not an item, is skipped without
            // an event.
            if (pick.index < 0 || pick.index >= (int32_t)list.size())
                continue;
            MenuShopExt::Item* item = dynamic_cast<MenuShopExt::Item*>(list[(size_t)pick.index]);
            if (!item)
                continue;
            MenuShopExt::ItemInfo info;
            item->describe(info);
            send(pick.action, translated(info.displayName));
        }
    }
    // Without a stage player the run's numbers are not sent.
    ActorPlayer* train = runTrain();
    if (!train)
        return;
    send("coins", formatString("%d", whole(train->_goods.get("coins")._amount)));
    send("distance", formatString("%d", whole(train->_goods._distance)));
    // Pairs of the goods key to read and the action name the event carries.
    static const char* const counters[][2] = {
        {"analyticsBoostLetter", "boost letter"},       {"analyticsBoostMagnet", "boost magnets"},
        {"analyticsBoostBrake", "boost brakes"},        {"analyticsBoostHit", "boost hits"},
        {"analyticsBoostFps", "boost fpss"},            {"analyticsBoostCoinBig", "boost big coins"},
        {"analyticsBoostTurbo", "boost turbo"},         {"analyticsBoostBattery", "boost battery"},
        {"analyticsBoostCoinDoubler", "boost coin doubler"}, {"analyticsBoostFruit", "boost fruits"},
        {"analyticsBoostRepair", "boost repairs"},      {"analyticsBrake", "player brakes"},
        {"analyticsStargate", "stargate enter"},
    };
    for (const auto& counter : counters)
        send(counter[1], formatString("%d", whole(train->_goods.get(counter[0])._amount)));
}

void MenuResultsExt::writeRun() {
    ActorPlayer* train = runTrain();
    _distance = train ? train->_goods._distance : 0.0f;
    // Coins round to the nearest whole: 12.5 becomes 13. Zero or a negative count shows 0.
    // `_distance` is kept even when the table is missing.
    const float runCoins = train ? train->_goods.get("coins")._amount + 0.5f : 0.0f;
    const int32_t coins = runCoins > 0 ? whole(runCoins) : 0;
    PanelItem* table = _panel->findItem("table");
    if (!table)
        return;
    table->setText(0, formatString("%dm", whole(_distance)));
    table->setText(1, formatString("%d", coins));
}

void MenuResultsExt::writeRanking() {
    PanelItem* table = _panel->findItem("table");
    if (!table)
        return;
    const int32_t rows = rankingRows();
    std::vector<RankingEntry> ranking;
    // Without a missions screen the ranking stays empty and every row below is blanked.
    if (MenuMissionExt* missions = _menu ? _menu->getMissionExt() : nullptr) {
        // The friends who ran the region the run was on; the overall board only without one.
        const MenuMissionExt::MissionMap* map = missions->getCurrentMap();
        const std::string& leaderboard = map ? map->gamecenter : missions->_gamecenter;
        const FriendProfile* own = dynamic_cast<const FriendProfile*>(SocialPlatform::instance().getMyProfile());
        ranking = buildFriendsRanking(own, leaderboard, (size_t)rows);
    }
    for (int32_t i = 0; i < rows; ++i) {
        const int32_t line = 3 * i + 2;
        if ((size_t)i < ranking.size()) {
            table->setText(line, formatString("%d.", i + 1));
            // Names come from the network: never a format.
            table->setText(line + 1, PanelItem::literalText(ranking[(size_t)i].first));
            table->setText(line + 2, formatString("%um", ranking[(size_t)i].second));
        } else {
            // Rows past the ranking are cleared so no names from an earlier show stay behind.
            table->setText(line, "");
            table->setText(line + 1, "");
            table->setText(line + 2, "");
        }
    }
}

void MenuResultsExt::refreshBadges() {
    MenuShopExt* shop = _menu ? _menu->getShopExt() : nullptr;
    _panel->setItemText("coins", 0, formatString("%d", shop ? shop->getCoins() : 0));
    // The mission button tells how far the current mission map has come, and whether a gift or
    // the reward train waits there. Without a missions screen the button keeps what it had.
    MenuMissionExt* missions = _menu ? _menu->getMissionExt() : nullptr;
    if (PanelItem* item = missions ? _panel->findItem("mission") : nullptr) {
        item->setNodeVisible("available", missions->hasAvailable());
        std::string percent;
        if (const MenuMissionExt::MissionMap* m = missions->getCurrentMap()) {
            // With travelled 750 and distance 2000 the share is 37.5. A zero distance with nothing
            // travelled gives NaN, and with something travelled gives infinity, which is held to
            // 100.
            const float share = 100.0f * m->travelled / m->distance;
            // Nothing travelled on a map without a distance is no number: nothing done.
            const float held = std::isnan(share) ? 0.0f : std::min(100.0f, std::max(0.0f, share));
            // The doubled `%%` makes formatString give "37.5%%".
            percent = formatString("%.1f%%%%", (double)held);
        }
        item->setText(0, percent);
    }
    if (shop) {
        if (PanelItem* item = _panel->findItem("shop")) {
            // The shop badge shows when any one of the four lists has an item the coins can pay
            // for.
            const bool any = shop->hasAffordableItem(shop->_boosts) || shop->hasAffordableItem(shop->_characters) ||
                             shop->hasAffordableItem(shop->_trains) || shop->hasAffordableItem(shop->_skins);
            item->setNodeVisible("available", any);
        }
    }
}

void MenuResultsExt::releaseFigure() {
    if (!_figure)
        return;
    Stage* stage = Stage::get();
    // The pooled actor goes back wearing the default level skin, not the character's. Without a
    // pool only the pointer is dropped.
    if (stage && !_levelSkinDefault.empty())
        if (LevelSkin* skin = stage->findSkin(_levelSkinDefault))
            _figure->setSkin(skin);
    if (_figure->_pool)
        _figure->_pool->release(_figure);
    _figure = nullptr;
}

void MenuResultsExt::refreshFigure() {
    Stage* stage = Stage::get();
    ActorCharacter* character = stage ? stage->getCharacter() : nullptr;
    // The figure is rebuilt only when the stage's character changed since the last show.
    if (character == _shownCharacter)
        return;
    _shownCharacter = character;
    releaseFigure();
    if (!character || !_scene)
        return;
    _figure = createMenuActor(_scene, _particles, character->_prefix, character->_skin);
    if (!_figure)
        return;
    if (Page* page = _panel->getPage())
        _figure->setLights(page->_lights);
    Vector3 low, high;
    // `_centre` is the figure's bounds centre, which `update` turns about; if the bounds fail it
    // keeps its old value.
    if (getObjectBounds(_figure, false, low, high))
        _centre = (low + high) * 0.5f;
}

// With `back` (returning from a deeper screen) the analytics, the run lines, the ranking and the
// interstitial are skipped. Goods collection, badges and the figure run on every show.
void MenuResultsExt::onShow(bool back) {
    if (!back)
        sendRunAnalytics();
    if (_scene)
        _scene->show();
    if (_menuWorld) {
        _menuWorld->setCamera(_camera);
        // 0 switches the world's render target on; `onHidden` sets it back to 1.
        if (_menuWorld->_renderTarget)
            _menuWorld->_renderTarget->_disabled = 0;
    }
    if (!_panel)
        return;
    if (!back)
        writeRun();
    // The run goes into the bests before the ranking is built, so the player's row already
    // counts the run it stands beside.
    if (_menu)
        _menu->collectRunGoods();
    if (!back)
        writeRanking();
    refreshBadges();
    // A recording of the run just ended becomes the one the playback button shows.
    if (_menu)
        _menu->stopRecording();
    // Read after `stopRecording`, so the button reflects the run just ended.
    _panel->showItem("everyplay", _menu && _menu->_recordingAvailable ? 1 : 0);
    refreshFigure();
    // Each show starts the figure from the same pose.
    _angle = _objectAngleStart;
    if (_menu) {
        _menu->showBanner(this);
        if (!back)
            _menu->showInterstitial();
    }
}

void MenuResultsExt::update(float dt) {
    if (!_figure || !_panel)
        return;
    PanelItem* table = _panel->findItem("table");
    Object* view = table ? table->findNode("view") : nullptr;
    if (!view)
        return;
    // The figure turns by the angular velocity times the frame's dt.
    _angle += _objectAngularVelocity * dt;

    Vector3 p = view->getWorldPosition();
    Vector3 low, high;
    // The node's bounds centre is used when it has bounds, otherwise its world position.
    if (getObjectBounds(view, false, low, high))
        p = (low + high) * 0.5f;
    Camera* uiCamera = _panel->getWorld() ? _panel->getWorld()->getCamera() : nullptr;
    if (!uiCamera)
        return;
    uiCamera->project(p);
    // The (x + 1) / 2 mapping takes the UI camera's -1..1 result to 0..1 before unprojecting at
    // depth 0.8 through the figure's camera: a node at the screen's centre gives (0.5, 0.5, 0.8).
    Vector3 at((p.x + 1.0f) * 0.5f, (p.y + 1.0f) * 0.5f, 0.8f);
    _camera->unproject(at);

    const float s = _menuScale * _objectScale;
    const float ca = std::cos(_objectFaceAngle), sa = std::sin(_objectFaceAngle);
    const float cb = std::cos(_angle), sb = std::sin(_angle);
    // A turn by `_angle` tilted by `_objectFaceAngle` and scaled by `s`; with both angles 0 the
    // rows are `s` times the identity.
    const Vector3 rows[3] = {Vector3(s * cb, s * sb * ca, s * sb * sa), Vector3(-s * sb, s * cb * ca, s * cb * sa),
                             Vector3(0, -s * sa, s * ca)};
    // The rotated centre is subtracted so the figure's bounds centre lands on `at` and it spins in
    // place rather than around its origin.
    const Vector3 position = at - (rows[0] * _centre.x + rows[1] * _centre.y + rows[2] * _centre.z);
    if (_figure->_transform) {
        _figure->_transform->setWorld(rows, position);
        _figure->updateTransform();
    }
}

void MenuResultsExt::onHide(bool) {
    // The playback button goes as soon as hiding begins, before `onHidden` runs.
    if (_panel)
        _panel->showItem("everyplay", 0);
}

void MenuResultsExt::onHidden() {
    if (_scene)
        _scene->hide();
    if (_menuWorld) {
        // Another screen may already have put its own camera on the world, so only this one is
        // removed.
        if (_menuWorld->getCamera() == _camera)
            _menuWorld->setCamera(nullptr);
        if (_menuWorld->_renderTarget)
            _menuWorld->_renderTarget->_disabled = 1;
    }
    if (_menu) {
        _menu->hideBanner(this);
        _menu->hideInterstitial();
    }
}

}  // namespace Zelvan
