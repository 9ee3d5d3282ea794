/*
 * Builds and drives the shop's scrolling catalogue of boosts, figures (objects, characters,
 * trains, skins) and packs, each tied to a row copied from a panel template, and for figures to a
 * 3D actor drawn through the shop's own camera. reload builds it once from config and the stage's
 * roster; buy, credit and select calls change the shared coin and ticket balances and redraw rows.
 * Each update lays the list out between two marker nodes, turns touches into scrolling or
 * spinning, eases the scroll into range or to a focused entry, and hides parts beyond the window.
 * When the page is hidden, the choices made here go to the stage.
 */
#include "game/menu/ZelvanMenuShopExt.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "engine/ConfigStore.h"
#include "engine/IGame.h"
#include "engine/bounds.h"
#include "engine/render/Mesh.h"
#include "engine/render/RenderTarget.h"
#include "engine_game/Camera.h"
#include "engine_game/Transform.h"
#include "engine/online/SocialPlatform.h"
#include "engine/online/StoreManager.h"
#include "engine/ui/Page.h"
#include "engine/ui/UIObject.h"
#include "engine/utils.h"
#include "engine_game/Object.h"
#include "engine_game/Scene.h"
#include "engine_game/World.h"
#include "game/ZelvanTexts.h"
#include "game/actors/ZelvanActorCharacter.h"
#include "game/actors/ZelvanActorMenu.h"
#include "game/actors/ZelvanActorPlayer.h"
#include "game/actors/ZelvanObjectTree.h"
#include "game/menu/ZelvanPanel.h"
#include "game/menu/ZelvanPanelItem.h"
#include "game/stage/ZelvanStage.h"
#include "game/track/ZelvanLevelSkin.h"

namespace Zelvan {

namespace {

// Degrees-to-radians factor; config angles are written in degrees and held in radians.
const float kDegrees = 3.14159265358979f / 180.0f;

// A word of a number list: its leading decimal number, 0 when it does not begin with one.
int32_t wordToCount(const std::string& word, const std::string& key) {
    // strtod stops at the first character that cannot continue a number, so "150x" reads as 150
    // and a word with no leading number reads as 0.
    return configInteger<int32_t>(std::strtod(word.c_str(), nullptr), 0, key);
}

// Config keys are a section name followed by a suffix such as ".name".
std::string key(const std::string& section, const char* suffix) { return section + suffix; }

std::string cfgString(const std::string& section, const char* suffix, const std::string& fallback) {
    // Reads section plus suffix, with the fallback as the default value.
    return ConfigStore::instance().getString(key(section, suffix), fallback.c_str());
}

std::string translate(const std::string& text) {
    TextContainer* texts = TextContainer::get();
    // Without a text container the key itself is returned, so texts show untranslated.
    return texts ? texts->translate(text) : text;
}

// "%d " of a value: the shop's price and balance texts.
std::string countText(int32_t value) { return std::to_string(value) + " "; }

// A translated text used as a format with one string argument: its first "%s" takes the
// argument and "%%" stays for the row, which reads its texts as formats. Nothing else of the
// text is read as a conversion, so a translation cannot make the formatting read past its
// argument.
std::string formatWithText(const std::string& format, const std::string& argument) {
    std::string out;
    bool used = false;
    // One pass over the format: the first "%s" becomes the argument, "%%" stays "%%", and any
    // other character is copied as it is, including a lone '%' or a later "%s". For example, "Buy
    // %s for %%" with "5" gives "Buy 5 for %%".
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == 's' && !used) {
                out += argument;
                used = true;
                ++i;
                continue;
            }
            if (format[i + 1] == '%') {
                out += "%%";
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

// Row operations; a catalogue without a panel has no rows.
void rowText(PanelItem* row, int32_t line, const std::string& text) {
    if (row)
        row->setText(line, text);
}

void rowNode(PanelItem* row, const char* name, bool on) {
    if (row)
        row->setNodeVisible(std::string(name), on);
}

// Null when there is no row or no node of that name.
Object* rowFind(PanelItem* row, const std::string& name) { return row ? row->findNode(name) : nullptr; }

void rowShow(PanelItem* row) {
    if (row)
        row->setVisible(true);
}

// Coins paid for a step: a balance that would pass the 32-bit range refuses the step.
bool canPay(int32_t coins, int32_t price) { return coins >= price; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Nodes

void MenuShopExt::Group::update(MenuShopExt* shop, float shopTime, float dt) {
    // Forwards the frame to every member, so grouped rows spin and place like listed ones.
    for (Item* member : _members)
        member->update(shop, shopTime, dt);
}

Vector2 MenuShopExt::Item::extent() const {
    if (!_row || !_row->_node)
        return Vector2(0, 0);
    // The extent is the row's Z span as (low, high); layoutList stacks rows by its height, high
    // minus low.
    Vector3 low, high;
    _row->getExtent(low, high);
    // A row with nothing to measure takes no room rather than stacking the list backwards.
    if (!(low.z <= high.z) || !std::isfinite(low.z) || !std::isfinite(high.z))
        return Vector2(0, 0);
    return Vector2(low.z, high.z);
}

Vector3 MenuShopExt::Item::position() const {
    if (!_row || !_row->_node)
        return Vector3(0, 0, 0);
    return _row->_node->getWorldPosition();
}

void MenuShopExt::Item::describe(ItemInfo& info) const {
    // Reset first, so fields a subclass does not fill keep their defaults.
    info = ItemInfo();
    info.name = _name;
    info.displayName = _textName;
    info.description = _textDescription;
}

void MenuShopExt::ItemHeader::describe(ItemInfo& info) const {
    Item::describe(info);
    // Headings have no levels and report level -1.
    info.levelCount = 0;
    info.level = -1;
}

void MenuShopExt::ItemRotate::spin(float amount) {
    // Swipes between two updates add up; the next update applies their sum once.
    _spinQueued = 1;
    _queuedImpulse += amount;
}

void MenuShopExt::ItemRotate::update(MenuShopExt* shop, float shopTime, float dt) {
    if (_spinQueued) {
        // A swipe turns the item by its own length at once and leaves it turning that fast.
        _angle += _queuedImpulse;
        const float limit = shop->_angularVelocityMax;
        // The velocity is the swipe spread over the frame, clamped to the maximum: 0.3 rad in
        // 0.016 s would be 18.75 rad/s, cut to 720 degrees (about 12.57 rad/s) with the default
        // maximum. A zero dt leaves the item at rest.
        _angularVelocity = dt > 0 ? std::max(-limit, std::min(limit, _queuedImpulse / dt)) : 0.0f;
        _spinQueued = 0;
        _queuedImpulse = 0;
    } else {
        _angle += _angularVelocity * dt;
        // Settles to the default speed in the direction it had; at rest it starts the negative way.
        const float s = _angularVelocity > 0 ? 1.0f : -1.0f;
        // Each frame closes the fraction 1 - 0.05^dt of the gap between the default speed and the
        // current speed, so 95% of the gap is gone after one second. For example, -2 rad/s with a
        // default of -0.35 moves toward -0.35.
        _angularVelocity += s * (1.0f - std::pow(0.05f, dt)) *
                            (std::fabs(shop->_angularVelocityDefault) - std::fabs(_angularVelocity));
    }
    // Kept to one turn so that hours of spinning lose no precision.
    const float turn = 2.0f * 3.14159265358979f;
    if (std::fabs(_angle) > turn)
        _angle = std::fmod(_angle, turn);
    // A non-finite angle, from a non-finite swipe, restarts at the configured start angle.
    if (!std::isfinite(_angle))
        _angle = shop->_angleStart;
    if (!std::isfinite(_angularVelocity))
        _angularVelocity = 0;
    // Placement comes last, so it uses this frame's angle.
    place(shop, shopTime);
}

void MenuShopExt::ItemItem::place(MenuShopExt* shop, float) {
    // The icon is turned about the placeholder's own axes by placeIcon.
    if (_icon && _placeholder)
        shop->placeIcon(_icon, _placeholder, _angle);
}

void MenuShopExt::ItemBank::place(MenuShopExt* shop, float) {
    if (_icon && _placeholder)
        shop->placeIcon(_icon, _placeholder, _angle);
}

void MenuShopExt::ItemObject::place(MenuShopExt* shop, float) {
    if (_menu.object && _row)
        shop->placeObject(_row, _menu.object, _menu.centre, _menu.scale, _angle);
}

void MenuShopExt::ItemCharacter::place(MenuShopExt* shop, float shopTime) {
    if (_menu.object && _row)
        shop->placeObject(_row, _menu.object, _menu.centre, _menu.scale, _angle);
    pulse(shop, shopTime);
}

void MenuShopExt::ItemTrain::place(MenuShopExt* shop, float shopTime) {
    // A menu-locked train that is not owned has its figure made inactive by refresh, so it is not
    // placed.
    if (_menu.object && _menu.object->_active && _row)
        shop->placeObject(_row, _menu.object, _menu.centre, _menu.scale, _angle);
    pulse(shop, shopTime);
}

void MenuShopExt::ItemCharacter::pulse(MenuShopExt* shop, float shopTime) {
    if (!_selected)
        return;
    Object* node = rowFind(_row, "selected");
    if (!node)
        return;
    // The wave runs from 0 to 1 and the scale from _pulseMin to _pulseMax: a minimum of 0.9, a
    // maximum of 1.1 and a wave of 0.5 give 1.0.
    const float wave = 0.5f * std::sin(shopTime * shop->_pulseSpeed) + 0.5f;
    const float scale = shop->_pulseMin + (shop->_pulseMax - shop->_pulseMin) * wave;
    node->setScale(Vector3(scale, scale, scale));
}

// ---- Boost ----

void MenuShopExt::ItemItem::describe(ItemInfo& info) const {
    Item::describe(info);
    info.levelCount = count();
    info.level = _level;
    info.canBuy = (uint8_t)canBuy();
    // The price is that of the next level, _prices[0] at level -1 (nothing bought), and 0 once no
    // level is left to buy.
    info.price = info.canBuy ? _prices[_level + 1] : 0;
}

// Levels run from -1 (none) to count()-1: with count() at 3, levels -1, 0 and 1 can buy and level
// 2 cannot.
int32_t MenuShopExt::ItemItem::canBuy() const { return _level + 1 < count() ? 1 : 0; }

void MenuShopExt::ItemItem::setLevel(int32_t level) {
    // Clamped to [-1, count()-1], so a saved level beyond the current table lands on the top
    // level.
    _level = std::max(-1, std::min(level, count() - 1));
}

int32_t MenuShopExt::ItemItem::buy(MenuShopExt* shop) {
    if (!canBuy())
        return 0;
    const int32_t price = _prices[_level + 1];
    if (!canPay(shop->_coins, price))
        return 0;
    // Paid before the level rises; refreshCoins then redraws the balance and the tabs'
    // availability markers.
    shop->_coins -= price;
    _level += 1;
    shop->refreshCoins();
    return 1;
}

void MenuShopExt::ItemItem::refresh(MenuShopExt* shop) {
    (void)shop;
    const bool next = canBuy() != 0;
    // The price text and buy controls show only while a next level exists.
    rowText(_row, 1, next ? countText(_prices[_level + 1]) : std::string());
    rowNode(_row, "coin", next);
    rowNode(_row, "button_buy", next);
    static const char* const pips[] = {"update01", "update02", "update03", "update04", "update05"};
    // Pips 1 to 5 light up to the current level: level 2 lights update01 and update02, level -1 or
    // 0 lights none, and levels above 5 light all five.
    for (int32_t n = 1; n <= 5; ++n)
        rowNode(_row, pips[n - 1], n <= _level);
}

// ---- Object ----

static void releaseMenuObject(MenuShopExt::MenuObject& menu) {
    // Handed back to its pool when it has one; the pointer is cleared in every case, so a second
    // call does nothing.
    if (menu.object && menu.object->_pool)
        menu.object->_pool->release(menu.object);
    menu.object = nullptr;
}

MenuShopExt::ItemObject::~ItemObject() { releaseMenuObject(_menu); }

void MenuShopExt::ItemObject::describe(ItemInfo& info) const {
    Item::describe(info);
    info.levelCount = 1;
    // An object is sold once: level -1 while it is for sale, 0 after.
    info.level = _available ? -1 : 0;
    info.price = _available ? _price : 0;
    info.canBuy = _available;
}

int32_t MenuShopExt::ItemObject::buy(MenuShopExt* shop) {
    if (!_available || !canPay(shop->_coins, _price))
        return 0;
    shop->_coins -= _price;
    shop->refreshCoins();
    // Once bought, further buy calls return 0.
    _available = 0;
    return 1;
}

// ---- Character, skin ----

MenuShopExt::ItemCharacter::~ItemCharacter() { releaseMenuObject(_menu); }

void MenuShopExt::ItemCharacter::describe(ItemInfo& info) const {
    Item::describe(info);
    info.levelCount = 1;
    // _notOwned drives level (-1 or 0), price, canBuy and owned together.
    info.level = _notOwned ? -1 : 0;
    info.price = _notOwned ? _price : 0;
    info.canBuy = (uint8_t)canBuy();
    info.owned = _notOwned ? 0 : 1;
}

int32_t MenuShopExt::ItemCharacter::canBuy() const { return _notOwned; }

// Any negative level means not owned; 0 or above means owned.
void MenuShopExt::ItemCharacter::setLevel(int32_t level) { _notOwned = level < 0 ? 1 : 0; }

int32_t MenuShopExt::ItemCharacter::buy(MenuShopExt* shop) {
    if (!_notOwned || !canPay(shop->_coins, _price))
        return 0;
    shop->_coins -= _price;
    shop->refreshCoins();
    _notOwned = 0;
    return 1;
}

bool MenuShopExt::ItemCharacter::setSelected(bool selected) {
    const uint8_t flag = selected ? 1 : 0;
    // Returns true only when the flag actually changes.
    if (_selected == flag)
        return false;
    _selected = flag;
    return true;
}

void MenuShopExt::ItemCharacter::refresh(MenuShopExt* shop) {
    (void)shop;
    // For sale: price, coin, buy and button show. Owned but not chosen: button and button_select
    // show. Chosen and owned: only flag and the pulsing selected node show.
    const bool buyable = _notOwned != 0;
    rowText(_row, 1, buyable ? countText(_price) : std::string());
    rowNode(_row, "coin", buyable);
    rowNode(_row, "button_buy", buyable);
    rowNode(_row, "button", buyable || !_selected);
    rowNode(_row, "button_select", !buyable && !_selected);
    rowNode(_row, "flag", _selected != 0);
    rowNode(_row, "selected", _selected != 0);
}

// ---- Train ----

void MenuShopExt::ItemTrain::describe(ItemInfo& info) const {
    ItemCharacter::describe(info);
    // Set again because a menu-locked train is not for sale even when it is not owned.
    info.canBuy = (uint8_t)canBuy();
}

int32_t MenuShopExt::ItemTrain::canBuy() const { return _notOwned && !_menuLocked ? 1 : 0; }

int32_t MenuShopExt::ItemTrain::buy(MenuShopExt* shop) {
    // Locked trains cannot be bought from the menu; otherwise a character's purchase applies.
    if (_menuLocked)
        return 0;
    return ItemCharacter::buy(shop);
}

void MenuShopExt::ItemTrain::refresh(MenuShopExt* shop) {
    (void)shop;
    const bool buyable = canBuy() != 0;
    const bool owned = !_notOwned;
    rowText(_row, 1, buyable ? countText(_price) : std::string());
    rowNode(_row, "coin", buyable);
    rowNode(_row, "button_buy", buyable);
    // Unlike a character's, "button" here follows only the selection.
    rowNode(_row, "button", !_selected);
    rowNode(_row, "button_select", owned && !_selected);
    // The info button and padlock show only for a locked train not yet owned.
    rowNode(_row, "button_info", _menuLocked && !owned);
    rowNode(_row, "locked", _menuLocked && !owned);
    rowNode(_row, "flag", _selected != 0);
    rowNode(_row, "selected", _selected != 0);
    // A locked train's figure is active only once owned; place and clipItem leave inactive figures
    // alone.
    if (_menu.object && _menuLocked)
        setObjectActive(_menu.object, owned);
}

// ---- Bank ----

void MenuShopExt::ItemBank::describe(ItemInfo& info) const {
    Item::describe(info);
    info.levelCount = 1;
    // Packs sold once read level 0 when spent; repeatable packs stay at -1.
    info.level = _once && !_available ? 0 : -1;
    info.price = _price;
    info.canBuy = _available;
}

// Only packs sold once can be used up: a saved level of 0 or above marks one as spent, while
// repeatable packs stay available.
void MenuShopExt::ItemBank::setLevel(int32_t level) { _available = _once ? (level < 0 ? 1 : 0) : 1; }

// Grants the pack once it is paid: coins (a negative price gives coins) and tickets, balances
// kept inside 32 bits.
static void grantPack(MenuShopExt* shop, MenuShopExt::ItemBank* bank) {
    // The price is subtracted, so a price of -500 adds 500 coins. The sum is worked in 64 bits and
    // clamped, so a full balance plus a pack stays at INT32_MAX.
    const int64_t coins = (int64_t)shop->_coins - bank->_price;
    shop->_coins = (int32_t)std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, coins));
    shop->refreshCoins();
    // Tickets are added the same way, clamped to the 32-bit range.
    const int64_t tickets = (int64_t)shop->_tickets + bank->_tickets;
    shop->_tickets = (int32_t)std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, tickets));
    shop->refreshTickets();
    if (bank->_once)
        bank->_available = 0;
}

int32_t MenuShopExt::ItemBank::buy(MenuShopExt* shop) {
    // A pack sold for real money is never had for coins: at a price of 0 or below the coin
    // path would hand it out for nothing, or even pay coins for it.
    if (!_available || isRealMoney() || !canPay(shop->_coins, _price))
        return 0;
    grantPack(shop, this);
    return 1;
}

int32_t MenuShopExt::ItemBank::credit(MenuShopExt* shop) {
    // The real-money path, the converse of buy: only packs for which isRealMoney() holds are
    // granted here.
    if (!_available || !isRealMoney())
        return 0;
    grantPack(shop, this);
    return 1;
}

void MenuShopExt::ItemBank::refresh(MenuShopExt* shop) {
    (void)shop;
    std::string text;
    if (_available) {
        if (_price <= 0) {
            const StoreProduct* product = StoreProduct::findById(_name);
            text = product ? StoreManager::instance().findProduct(product->code) : std::string("???");
        } else {
            text = formatWithText(translate("#text_bank_item_ticket_1"), std::to_string(_price));
        }
    }
    rowText(_row, 1, text);
    // A spent pack hides its buy button and text.
    rowNode(_row, "button_buy", _available != 0);
}

// ---------------------------------------------------------------------------------------------
// The shop

MenuShopExt::Roster MenuShopExt::Roster::fromStage(const Stage* stage) {
    // Null characters, players and skins are skipped; trains carry no skin, and createItem also
    // builds train figures without one.
    Roster roster;
    if (!stage)
        return roster;
    for (ActorCharacter* character : stage->getCharacters())
        if (character)
            roster.characters.push_back({character->_prefix, character->_skin});
    for (ActorPlayer* player : stage->getPlayers())
        if (player)
            roster.trains.push_back({player->_playerName, nullptr});
    for (LevelSkin* skin : stage->getSkins())
        if (skin)
            roster.skins.push_back({skin->_key, skin});
    return roster;
}

MenuShopExt::MenuShopExt(const std::string& name, Panel* panel, World* menuWorld,
                         PSParticleSystem* particles)
    : MenuExtension(name),
      _panel(panel),
      _menuWorld(menuWorld),
      _particles(particles),
      _faceAngle(22.5f * kDegrees),
      _faceAngleTop(-52.5f * kDegrees),
      _faceAngleDown(-127.5f * kDegrees),
      _angularVelocityDefault(-20.0f * kDegrees),
      _angularVelocityMax(720.0f * kDegrees) {
    // The shop's own scene starts hidden and is shown only with the page.
    if (_menuWorld) {
        _scene = _menuWorld->createScene("Shop", 0, 0);
        if (_scene)
            _scene->hide();
    }
    // A screen not yet sized would divide by zero: it is taken as square until then.
    const float w = IGame::hostWidth(), h = IGame::hostHeight();
    const float aspect = w > 0 && h > 0 ? w / h : 1.0f;
    // The shop's camera is placed at (0, 0, -50) with near and far planes of 1 and 150;
    // placeObject unprojects figures through it.
    _camera = new Camera(nullptr);
    _camera->setPerspective(menuFieldOfView(aspect), aspect, 1.0f, 150.0f);
    _camera->setPosition(Vector3(0, 0, -50));
    _camera->updateTransform();
}

MenuShopExt::~MenuShopExt() {
    // Entries are deleted once, through _items. Groups hold only pointers to entries, and _list
    // holds both, so these are cleared without deleting anything again.
    for (Item* item : _items)
        delete item;
    for (Group* group : _groups)
        delete group;
    _items.clear();
    _groups.clear();
    _list.clear();
    if (_menuWorld && _scene)
        _menuWorld->releaseScene(_scene);
    // The world's camera is cleared only while it is still this shop's, so a camera set elsewhere
    // is kept.
    if (_menuWorld && _menuWorld->getCamera() == _camera)
        _menuWorld->setCamera(nullptr);
    delete _camera;
    _camera = nullptr;
}

// ---- Presentation ----

void MenuShopExt::onShow(bool back) {
    if (_scene)
        _scene->show();
    if (_menuWorld) {
        _menuWorld->setCamera(_camera);
        // The menu world's render target is enabled while the page shows; onHidden disables it
        // again.
        if (_menuWorld->_renderTarget)
            _menuWorld->_renderTarget->_disabled = 0;
    }
    // When back is false, shop time and any drag are reset; when it is true, they are kept.
    if (!back) {
        _shopTime = 0;
        _touching = 0;
        _dragMode = DragNone;
        _dragSum = Vector3();
        _dragVelocity = Vector3();
        _spunNode = nullptr;
    }
}

void MenuShopExt::onHide(bool) {
    // Leaving drops the focus and jumps the scroll to any pending target, so the list does not
    // ease into place on return.
    _focus = -1;
    if (_targetSet) {
        _targetSet = 0;
        _scroll = _target;
    }
}

void MenuShopExt::onHidden() {
    if (_scene)
        _scene->hide();
    if (_menuWorld && _menuWorld->_renderTarget)
        _menuWorld->_renderTarget->_disabled = 1;
    // Once the page is gone, the choices made here are handed to the stage.
    handSelectionToGame(Stage::get());
}

Camera* MenuShopExt::interfaceCamera() const {
    UIObject* world = _panel ? _panel->getWorld() : nullptr;
    // The interface camera is that of the panel's world; null when there is no panel or world.
    return world ? static_cast<World*>(world)->getCamera() : nullptr;
}

bool MenuShopExt::touchBegan(int32_t, const Vector3& point) {
    Camera* camera = interfaceCamera();
    if (!camera || !_objectUp || !_objectDown)
        return true;
    Vector3 up = _objectUp->getWorldPosition(), down = _objectDown->getWorldPosition();
    camera->project(up);
    camera->project(down);
    // Touches count only between the two markers: both are projected and mapped from -1..1 to
    // 0..1, and the touch's y is flipped to match. Markers at y 0.6 and -0.4 give top 0.8 and
    // bottom 0.3, so a touch at y 0.5 (h 0.5) starts a drag.
    const float top = 0.5f * up.y + 0.5f, bottom = 0.5f * down.y + 0.5f;
    const float h = 1.0f - point.y;
    if (bottom < h && h < top) {
        _touching = 1;
        _dragMode = DragUndecided;
        _dragSum = Vector3();
        _spunNode = nullptr;
        _dragVelocity = Vector3();
        _lastPoint = Vector3(point.x, h, point.z);
        // The last point is held in the interface world, so drag sums are in world units.
        camera->unproject(_lastPoint);
        // A new touch cancels any focus, so the drag wins over the ease to a focused entry.
        _focus = -1;
    }
    return true;
}

bool MenuShopExt::touchMoved(int32_t, const Vector3& point) {
    Camera* camera = interfaceCamera();
    // With no touch under way, or no camera, nothing changes; the result tells whether this shop
    // holds the touch.
    if (!_touching || !camera)
        return _touching != 0;
    Vector3 q(point.x, 1.0f - point.y, point.z);
    camera->unproject(q);
    // Movement builds up in _dragSum until update uses it. For example, a sum of (0.2, 0, -0.5)
    // picks scrolling, since 0.5 is at least 0.2, and ties also scroll.
    _dragSum = _dragSum + (q - _lastPoint);
    _lastPoint = q;
    // The first real movement decides the drag for good; a report without movement decides
    // nothing.
    if (_dragMode == DragUndecided && (_dragSum.x != 0 || _dragSum.z != 0))
        _dragMode = std::fabs(_dragSum.z) >= std::fabs(_dragSum.x) ? DragScroll : DragSpin;
    return _touching != 0;
}

bool MenuShopExt::touchEnded(int32_t, const Vector3&) {
    if (!_touching)
        return false;
    // The drag velocity is kept, so a released scroll coasts on in update.
    _touching = 0;
    _dragMode = DragNone;
    _spunNode = nullptr;
    return true;
}

int32_t MenuShopExt::focusListIndex(int32_t index) {
    // Out-of-range indices and separators refuse focus with 0; otherwise update eases the scroll
    // to that entry and any drag is dropped.
    if (index < 0 || index >= (int32_t)_list.size() || !_list[index])
        return 0;
    _focus = index;
    _touching = 0;
    _dragMode = DragNone;
    _dragSum = Vector3();
    _dragVelocity = Vector3();
    _spunNode = nullptr;
    return 1;
}

void MenuShopExt::layoutList(const Vector3& origin, float& total, float* focusOffset, int32_t focusIndex,
                             Node** probed, float probe) {
    // Rows are stacked downward from origin.z: a separator takes _spaceSeparator, a group
    // _spaceNode, and an item its height plus _spaceNode. Rows of height 2 and 3 with a spacing of
    // 0.5 put the second top 2.5 below the first and end with a total of 6.
    float offset = 0;
    if (focusOffset)
        *focusOffset = 0;
    if (probed)
        *probed = nullptr;
    for (size_t i = 0; i < _list.size(); ++i) {
        // The focused entry's offset is its distance from the list top, taken before it is placed.
        if ((int32_t)i == focusIndex && focusOffset)
            *focusOffset = offset;
        Node* node = _list[i];
        if (!node) {
            offset += _spaceSeparator;
            continue;
        }
        if (node->_kind == KindGroup) {
            offset += _spaceNode;
            continue;
        }
        Item* item = static_cast<Item*>(node);
        const Vector2 span = node->extent();
        const float height = span.y - span.x;
        const float top = origin.z - offset;
        // The probe hits the first item whose open span, from top minus height to top, contains
        // it; update uses this to find the row being spun.
        if (probed && !*probed && probe < top && probe > top - height)
            *probed = node;
        if (item->_row && item->_row->_node) {
            Object* root = item->_row->_node;
            const Matrix4& world = root->_transform->_world;
            const Vector3 rows[3] = {world.row3(0), world.row3(1), world.row3(2)};
            Vector3 position = world.getTranslation();
            position.z = top - span.y;
            // Only the root's world Z is rewritten, to top minus span.y; its rotation rows and X
            // and Y are kept.
            root->_transform->setWorld(rows, position);
            root->updateTransform();
        }
        offset += height + _spaceNode;
    }
    total = offset;
}

void MenuShopExt::placeIcon(Object* icon, Object* placeholder, float angle) {
    if (!icon || !placeholder)
        return;
    const Matrix4& world = placeholder->_transform->_world;
    const Vector3 r0 = world.row3(0), r1 = world.row3(1), r2 = world.row3(2);
    const float c = std::cos(angle), s = std::sin(angle);
    // The placeholder's first two axes are turned by the angle about its third: at π/2 row 0
    // becomes row 1 and row 1 becomes minus row 0. The icon takes this frame at the placeholder's
    // position.
    const Vector3 rows[3] = {r0 * c + r1 * s, r1 * c - r0 * s, r2};
    icon->_transform->setWorld(rows, world.getTranslation());
    icon->updateTransform();
}

void MenuShopExt::placeObject(PanelItem* row, Object* object, const Vector3& centre, float scale, float angle) {
    if (!row || !object)
        return;
    Object* view = row->findNode("view");
    Camera* camera = interfaceCamera();
    if (!view || !camera || !_camera)
        return;
    Vector3 p = view->getWorldPosition();
    if (view->_bounds)
        p = (view->_bounds->_worldMin + view->_bounds->_worldMax) * 0.5f;
    camera->project(p);
    // The figure follows the row's "view" node: its centre (the middle of its bounds when it has
    // bounds) is projected by the interface camera, mapped to 0..1, and unprojected through the
    // shop camera at depth 0.8, so the figure lies over the view on screen.
    const float sx = p.x * 0.5f + 0.5f, sy = p.y * 0.5f + 0.5f;
    Vector3 w(sx, sy, 0.8f);
    _camera->unproject(w);
    const float t = std::max(0.0f, std::min(1.0f, sy));
    // The tilt blends from _faceAngleDown at the screen bottom to _faceAngleTop at the top, plus
    // _faceAngle. With the defaults, a view at mid-screen (t 0.5) tilts -90 + 22.5 = -67.5
    // degrees.
    const float a = _faceAngle + _faceAngleDown + (_faceAngleTop - _faceAngleDown) * t;
    const float ca = std::cos(a), sa = std::sin(a), cb = std::cos(angle), sb = std::sin(angle);
    const Vector3 rows[3] = {Vector3(cb, sb * ca, sb * sa) * scale, Vector3(-sb, cb * ca, cb * sa) * scale,
                             Vector3(0, -sa, ca) * scale};
    // The rows combine the spin angle with the tilt, all scaled; subtracting the turned, scaled
    // centre makes the figure spin about the middle of its bounds.
    const Vector3 position = w - (rows[0] * centre.x + rows[1] * centre.y + rows[2] * centre.z);
    object->_transform->setWorld(rows, position);
    object->updateTransform();
}

void MenuShopExt::update(float dt) {
    // Shop time drives the selection pulse and advances even when the markers are missing.
    _shopTime += dt;
    if (!_objectUp || !_objectDown)
        return;
    Vector3 origin = _objectUp->getWorldPosition();
    // A larger scroll lifts every row by the same amount, since rows are placed below origin.z.
    origin.z += _scroll;
    float total = 0, focusOffset = 0;
    Node* probed = nullptr;
    // Only while a spin drag has no row yet is the row under the finger (at _lastPoint.z) looked
    // for; once found, it keeps spinning for the rest of the drag.
    const bool probe = _dragMode == DragSpin && !_spunNode;
    layoutList(origin, total, _focus >= 0 ? &focusOffset : nullptr, _focus, probe ? &probed : nullptr,
               _lastPoint.z);
    if (probe)
        _spunNode = probed;
    const float top = _objectUp->getWorldPosition().z, bottom = _objectDown->getWorldPosition().z;
    // The target is worked out afresh each frame; onHide uses whatever the last frame left.
    _targetSet = 0;
    if (_touching) {
        _dragVelocity = Vector3();
        if (_dragMode == DragScroll) {
            // The whole frame's drag is applied and its speed kept for coasting after release: 0.2
            // units in a 0.016 s frame leaves 12.5 units per second.
            _dragVelocity.z = dt > 0 ? _dragSum.z / dt : 0.0f;
            _scroll += _dragSum.z;
        } else if (_dragMode == DragSpin) {
            _dragVelocity.x = dt > 0 ? _dragSum.x / dt : 0.0f;
            if (_spunNode)
                _spunNode->spin(_dragSum.x);
        }
        // Used up, so the next frame sees only new movement.
        _dragSum = Vector3();
    } else {
        // The scroll may run from 0 to the total length minus the window's height; a list shorter
        // than the window allows 0 only.
        const float maxScroll = std::max(total - std::fabs(bottom - top), 0.0f);
        if (_scroll < 0) {
            _target = 0;
            _targetSet = 1;
        } else if (_scroll > maxScroll) {
            _target = maxScroll;
            _targetSet = 1;
        }
        if (_focus >= 0) {
            // A focus overrides the range check but is capped at maxScroll, so the last entries
            // are not pulled past the end.
            _target = std::min(maxScroll, focusOffset);
            _targetSet = 1;
        }
        if (_targetSet) {
            const float gap = _target - _scroll;
            // Eases by 10·dt of the gap without overshooting: a gap of 4 at dt 0.016 moves 0.64,
            // and a dt of 0.1 or more lands straight on the target.
            float step = 10.0f * dt * gap;
            if (std::fabs(step) > std::fabs(gap))
                step = gap;
            _scroll += step;
        }
        // Coasting goes on alongside the ease and keeps 5% of its speed after one second.
        _scroll += _dragVelocity.z * dt;
        _dragVelocity = _dragVelocity * std::pow(0.05f, dt);
    }
    if (!std::isfinite(_scroll))
        _scroll = 0;
    // Groups update their members and items update themselves; clipping runs after everything has
    // been placed.
    for (Node* node : _list)
        if (node)
            node->update(this, _shopTime, dt);
    clipToWindow();
}

namespace {

// Heights that differ by less than this are taken as equal: a row's edge laid at the window's
// edge must not count as beyond it through rounding.
const float kEdgeSlack = 1e-3f;

// Whether the node and every node above it are active: an inactive node's tree stays hidden.
bool activeChain(const Object* node) {
    for (; node; node = node->_parent)
        if (!node->_active)
            return false;
    return true;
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
    // any starts false, so the first value replaces whatever low and high held.
    low = any ? std::min(low, v) : v;
    high = any ? std::max(high, v) : v;
    any = true;
}

// The heights (Z of the interface world) that a node's own meshes span, from their exact boxes;
// false for a node without meshes.
bool ownHeights(const Object* node, float& low, float& high) {
    // Only this node's own meshes count, not its children's.
    bool any = false;
    for (const Mesh* mesh : node->_meshes)
        eachWorldCorner(mesh, [&](const Vector3& p) { widen(p.z, any, low, high); });
    return any;
}

// The screen heights (-1 at the bottom, 1 at the top) that the active meshes of a tree cover
// through a camera; false when it has none.
bool screenHeights(Object* root, Camera* camera, float& low, float& high) {
    bool any = false;
    std::vector<Object*> stack(1, root);
    while (!stack.empty()) {
        Object* node = stack.back();
        stack.pop_back();
        // An inactive node is skipped together with its whole subtree, since its children are
        // never pushed.
        if (!node->_active)
            continue;
        stack.insert(stack.end(), node->_children.begin(), node->_children.end());
        for (const Mesh* mesh : node->_meshes)
            eachWorldCorner(mesh, [&](Vector3 p) {
                camera->project(p);
                widen(p.y, any, low, high);
            });
    }
    return any;
}

// Hides or shows a tree; shown again, its inactive nodes (a figure's game-only parts) stay hidden.
void setTreeHidden(Object* node, bool hidden) {
    // Nothing happens when the state already matches, so hideInactiveObjects runs only when a tree
    // is actually shown again.
    if ((node->_hidden != 0) == hidden)
        return;
    node->setHidden(hidden);
    if (!hidden)
        hideInactiveObjects(node);
}

}  // namespace

void MenuShopExt::clipItem(Item* item, const Window& window) {
    if (!item || !item->_row || !item->_row->getNode())
        return;
    Object* root = item->_row->getNode();
    // The row's own plate lies behind everything else of the row and passes behind the covers
    // with it: it goes once it lies wholly beyond the window, or, while the page comes in or
    // goes and the covers slide, as soon as any of it passes an edge (the rows do not slide with
    // the page). Every other part goes as soon as any of it passes an edge, and its children
    // with it: texts are blended over everything, the spinning icons turn edge-on through the
    // covers, a locked train's padlock stands in front of them, and a button's caption must not
    // stay behind without its button.
    std::vector<std::pair<Object*, bool>> stack(1, std::make_pair(root, false));
    while (!stack.empty()) {
        Object* node = stack.back().first;
        // A hidden parent hides its whole subtree, inactive nodes are hidden, and nodes without
        // meshes take their parent's state.
        bool hidden = stack.back().second || !activeChain(node);
        stack.pop_back();
        float low = 0, high = 0;
        if (!hidden && ownHeights(node, low, high)) {
            // With a window from -5 to 5, a plate spanning 3 to 6 stays while the page is covered
            // but goes while the covers slide. Any other part spanning 4.9 to 5.0005 stays, within
            // the slack.
            hidden = node == root && window.covered
                         ? low > window.top - kEdgeSlack || high < window.bottom + kEdgeSlack
                         : high > window.top + kEdgeSlack || low < window.bottom - kEdgeSlack;
        }
        // setHidden is called only on a change.
        if ((node->_hidden != 0) != hidden)
            node->setHidden(hidden);
        for (Object* child : node->_children)
            if (child)
                stack.emplace_back(child, hidden);
    }
    // The figures are drawn over the whole interface through the shop's camera: one goes as soon
    // as any of it passes the window's edge on the screen.
    MenuObject* menu = nullptr;
    // Trains and skins are ItemCharacters too, so every figure entry reaches this point.
    if (ItemObject* object = dynamic_cast<ItemObject*>(item))
        menu = &object->_menu;
    else if (ItemCharacter* character = dynamic_cast<ItemCharacter*>(item))
        menu = &character->_menu;
    // An inactive figure, such as a locked train not yet owned, is left as it is.
    if (!menu || !menu->object || !menu->object->_active)
        return;
    Object* view = item->_row->findNode("view");
    // A hidden or inactive view hides its figure outright; otherwise the figure is checked on
    // screen through the shop's camera.
    bool hidden = view && (view->_hidden || !activeChain(view));
    float low = 0, high = 0;
    // Without the interface camera the screen window is unknown, and the figure stays shown.
    if (!hidden && _camera && window.onScreen && screenHeights(menu->object, _camera, low, high))
        hidden = high > window.screenTop + kEdgeSlack || low < window.screenBottom - kEdgeSlack;
    setTreeHidden(menu->object, hidden);
}

MenuShopExt::Window MenuShopExt::window() const {
    Window window;
    if (!_objectUp || !_objectDown)
        return window;
    Vector3 up = _objectUp->getWorldPosition(), down = _objectDown->getWorldPosition();
    // Heights come from the markers' world Z and screen heights from their projected Y.
    window.top = up.z;
    window.bottom = down.z;
    if (Camera* camera = interfaceCamera()) {
        camera->project(up);
        camera->project(down);
        window.screenTop = up.y;
        window.screenBottom = down.y;
        window.onScreen = true;
    }
    // covered holds only while the panel is shown and every automatic, wanted item has reached
    // StateShown.
    window.covered = _panel && _panel->isShown();
    if (_panel)
        for (const PanelItem* item : _panel->_items)
            if (item->isAutomatic() && item->isWanted() && item->state() != PanelItem::StateShown)
                window.covered = false;
    return window;
}

void MenuShopExt::clipToWindow() {
    // The covers above and below the window hide the panels of the rows that pass behind them,
    // but not what is drawn after them or in front of them; that is hidden instead.
    const Window bounds = window();
    // Groups clip each of their members; separators are skipped.
    for (Node* node : _list) {
        if (!node)
            continue;
        if (node->_kind == KindGroup) {
            for (Item* member : static_cast<Group*>(node)->_members)
                clipItem(member, bounds);
            continue;
        }
        clipItem(static_cast<Item*>(node), bounds);
    }
}

int32_t MenuShopExt::tabButtonIndex(const Range& tab) const {
    // -1 for a tab that was never set or has its last index before its first.
    if (tab.first < 0 || tab.last < tab.first)
        return -1;
    // A tab with only its heading shows its heading, not the next tab's.
    if (tab.last == tab.first)
        return tab.first;
    const int32_t next = _focus + 1;
    // The search starts after the focused entry when that entry lies inside the tab, else after
    // the heading. With tab 4..9 and focus 6, it searches 7..9 and returns 7 when nothing there is
    // affordable.
    const int32_t start = _focus >= 0 && tab.first + 1 <= next && next <= tab.last ? next : tab.first + 1;
    for (int32_t i = start; i <= tab.last; ++i)
        if (hasAffordableItem(i, i) == 1)
            return i;
    return start;
}

int32_t MenuShopExt::tabEntryIndex(const Range& tab, int32_t selectedIndex) const {
    // The first affordable index, searched from the tab's first index; failing that, the given
    // selection.
    if (!tab.isEmpty())
        for (int32_t i = tab.first; i <= tab.last; ++i)
            if (hasAffordableItem(i, i) == 1)
                return i;
    return selectedIndex;
}

// Builds from the current stage's roster; with no stage the roster is empty.
void MenuShopExt::reload() { reload(Roster::fromStage(Stage::get())); }

void MenuShopExt::setCoins(int32_t coins) {
    // Set without any range check; the balance and tab markers are redrawn.
    _coins = coins;
    refreshCoins();
}

void MenuShopExt::setTickets(int32_t tickets) {
    _tickets = tickets;
    refreshTickets();
}

MenuShopExt::Item* MenuShopExt::findItem(const std::string& name) const {
    // An empty name never matches, so the unnamed headings made by build cannot be found.
    if (name.empty())
        return nullptr;
    for (Item* item : _items)
        if (item->_name == name)
            return item;
    return nullptr;
}

int32_t MenuShopExt::describeItemAt(ItemInfo& info, int32_t index) const {
    // Indexes _items, the order entries were made in, not the visible list _list.
    if (index < 0 || index >= (int32_t)_items.size())
        return 0;
    _items[index]->describe(info);
    return 1;
}

int32_t MenuShopExt::describeItem(ItemInfo& info, const std::string& name) const {
    Item* item = findItem(name);
    if (!item)
        return 0;
    item->describe(info);
    return 1;
}

int32_t MenuShopExt::setItemState(const std::string& name, int32_t level) {
    Item* item = findItem(name);
    if (!item)
        return 0;
    // Restores a saved state: each kind reads the level its own way, then its row is redrawn.
    item->setLevel(level);
    item->refresh(this);
    return 1;
}

static int32_t buyItem(MenuShopExt* shop, MenuShopExt::Item* item) {
    // Only when canBuy reports exactly 1 and the purchase succeeds are the row and both balances
    // redrawn.
    if (!item || item->canBuy() != 1 || item->buy(shop) != 1)
        return 0;
    item->refresh(shop);
    shop->refreshCoins();
    shop->refreshTickets();
    return 1;
}

int32_t MenuShopExt::buyItemByName(const std::string& name) { return buyItem(this, findItem(name)); }

static int32_t creditItem(MenuShopExt* shop, MenuShopExt::Item* item) {
    // Only bank packs can be credited, and credit itself refuses packs not sold for real money.
    if (!item || item->_kind != MenuShopExt::KindBank)
        return 0;
    MenuShopExt::ItemBank* bank = static_cast<MenuShopExt::ItemBank*>(item);
    if (bank->credit(shop) != 1)
        return 0;
    bank->refresh(shop);
    shop->refreshCoins();
    shop->refreshTickets();
    // Paid with real money: the pack must outlive the program at once.
    SocialPlatform::instance().saveProfile();
    return 1;
}

int32_t MenuShopExt::creditItemByName(const std::string& name) { return creditItem(this, findItem(name)); }

int32_t MenuShopExt::refreshItemByName(const std::string& name) {
    Item* item = findItem(name);
    if (!item)
        return 0;
    item->refresh(this);
    return 1;
}

int32_t MenuShopExt::selectItemByName(const std::string& name) {
    Item* item = findItem(name);
    return item ? selectItem(item) : 0;
}

int32_t MenuShopExt::selectItem(Item* item) {
    // Already selected, or null, returns 0.
    if (!item || item->isSelected())
        return 0;
    int32_t index = -1;
    for (size_t i = 0; i < _list.size(); ++i) {
        Node* node = _list[i];
        // Every listed entry of the same kind loses its selection and is redrawn; entries of other
        // kinds keep theirs.
        if (!node || node->_kind != item->_kind || node->_kind == KindGroup)
            continue;
        Item* other = static_cast<Item*>(node);
        other->setSelected(false);
        other->refresh(this);
        // The index is the item's place in _list; it stays -1 when the item is not listed.
        if (other == item && index < 0)
            index = (int32_t)i;
    }
    item->setSelected(true);
    item->refresh(this);
    // The recorded keys are what handSelectionToGame later hands to the stage.
    switch (item->_kind) {
    case KindCharacter:
        _characterIndex = index;
        _characterKey = item->_key;
        break;
    case KindTrain:
        _trainIndex = index;
        _trainKey = item->_key;
        break;
    case KindSkin:
        _skinIndex = index;
        _skinKey = item->_key;
        break;
    default:
        break;
    }
    return 1;
}

MenuShopExt::Item* MenuShopExt::findItemAtObject(Object* object) const {
    if (!object)
        return nullptr;
    // The first entry whose row tree contains the object; this maps a touched node to its entry.
    for (Item* item : _items)
        if (item->_row && item->_row->_node && isObjectInTree(item->_row->_node, object))
            return item;
    return nullptr;
}

int32_t MenuShopExt::describeItemAtObject(ItemInfo& info, Object* object) const {
    Item* item = findItemAtObject(object);
    if (!item)
        return 0;
    item->describe(info);
    return 1;
}

int32_t MenuShopExt::buyItemAtObject(Object* object) { return buyItem(this, findItemAtObject(object)); }

int32_t MenuShopExt::creditItemAtObject(Object* object) { return creditItem(this, findItemAtObject(object)); }

int32_t MenuShopExt::selectItemAtObject(Object* object) {
    Item* item = findItemAtObject(object);
    return item ? selectItem(item) : 0;
}

void MenuShopExt::playBuyAnimation(Object* object) {
    Item* item = findItemAtObject(object);
    if (item && item->_row)
        item->_row->playAnimation("buy");
}

void MenuShopExt::playSelectAnimation(Object* object) {
    Item* item = findItemAtObject(object);
    if (item && item->_row)
        item->_row->playAnimation("select");
}

int32_t MenuShopExt::hasAffordableItem(int32_t first, int32_t last) const {
    const uint32_t a = (uint32_t)first, b = (uint32_t)last;
    const uint32_t length = (uint32_t)_list.size();
    // Indices are compared as unsigned, so they may come in either order, and a negative one
    // becomes huge: (-1, 3) searches from 3 to the list's end. The upper end is cut at the last
    // index.
    const uint32_t low = std::min(a, b);
    if (length == 0 || low >= length)
        return 0;
    const uint32_t high = std::min(std::max(a, b), length - 1);
    for (uint32_t i = low; i <= high; ++i) {
        Node* node = _list[i];
        // Only kinds with the KindBuyable bit count; headings, groups and separators are skipped.
        if (!node || !(node->_kind & KindBuyable))
            continue;
        Item* item = static_cast<Item*>(node);
        if (item->canBuy() != 1)
            continue;
        ItemInfo info;
        item->describe(info);
        // A negative price counts whatever the balance; otherwise the price must not exceed it, so
        // a price of 300 with 300 coins counts.
        if (info.price < 0 || info.price <= _coins)
            return 1;
    }
    return 0;
}

int32_t MenuShopExt::hasAffordableItem(const Range& tab) const {
    // An empty tab (first past last) would otherwise be read in the other order and answer for
    // its neighbours' entries.
    if (tab.isEmpty())
        return 0;
    return hasAffordableItem(tab.first, tab.last);
}

int32_t MenuShopExt::findListIndex(const std::string& name) const {
    // The index in the visible list; -1 when the name is absent or empty.
    if (name.empty())
        return -1;
    for (size_t i = 0; i < _list.size(); ++i)
        if (_list[i] && _list[i]->_name == name)
            return (int32_t)i;
    return -1;
}

void MenuShopExt::refreshCoins() {
    if (!_panel)
        return;
    _panel->setItemText("coins", -1, countText(_coins));
    const struct {
        const char* button;
        const Range* tab;
    } tabs[] = {{"boosts", &_boosts}, {"characters", &_characters}, {"trains", &_trains}, {"skins", &_skins}};
    // Each tab button's "available" marker shows while its tab holds something affordable, checked
    // again on every coin change.
    for (const auto& tab : tabs)
        if (PanelItem* button = _panel->findItem(tab.button))
            button->setNodeVisible("available", hasAffordableItem(*tab.tab) == 1);
}

void MenuShopExt::refreshTickets() {
    if (_panel)
        _panel->setItemText("tickets", -1, countText(_tickets));
}

MenuShopExt::Selection MenuShopExt::selectionToHand(const Selection& current) const {
    Selection hand;
    // Only choices made here that differ from the stage's current ones are handed over; an empty
    // field leaves that choice as it is.
    if (!_characterKey.empty() && _characterKey != current.character)
        hand.character = _characterKey;
    if (!_trainKey.empty() && _trainKey != current.train)
        hand.train = _trainKey;
    if (!_skinKey.empty() && _skinKey != current.skin)
        hand.skin = _skinKey;
    return hand;
}

void MenuShopExt::handSelectionToGame(Stage* stage) const {
    if (!stage)
        return;
    Selection current;
    if (stage->getCharacter())
        current.character = stage->getCharacter()->_prefix;
    if (stage->getPlayer())
        current.train = stage->getPlayer()->_playerName;
    if (stage->getSkin())
        current.skin = stage->getSkin()->_key;
    const Selection hand = selectionToHand(current);
    if (!hand.character.empty())
        stage->selectCharacter(hand.character);
    if (!hand.train.empty())
        stage->selectPlayer(hand.train);
    if (!hand.skin.empty())
        stage->selectSkin(hand.skin);
}

}  // namespace Zelvan

// ---------------------------------------------------------------------------------------------
// Building the catalogue

namespace Zelvan {

namespace {

// Indexed by RowTemplate, so both lists must keep the same order.
const char* const kRowTemplates[] = {"table_item", "table_object", "table_character",
                                     "table_train", "table_skin", "table_bank"};
enum RowTemplate { RowItem, RowObject, RowCharacter, RowTrain, RowSkin, RowBank, RowCount };

// What one build needs besides the shop: the templates of the panel.
struct Builder {
    MenuShopExt* shop;
    // Template rows found by name; null where the panel has none.
    PanelItem* rows[RowCount] = {};

    // A copy of a template row: null when there is no template or the copy fails. A catalogue
    // without a panel builds rowless entries, so "made" says whether the entry may be created.
    PanelItem* copy(PanelItem* source, bool& made) {
        if (!shop->_panel) {
            made = true;
            return nullptr;
        }
        // A missing template or a failed clone refuses the entry.
        PanelItem* row = source ? shop->cloneItem(shop->_panel, source) : nullptr;
        made = row != nullptr;
        return row;
    }

    PanelItem* findTemplate(const std::string& name) const {
        return shop->_panel ? shop->_panel->findItem(name) : nullptr;
    }

    // A 3D menu object for the entry's section; "made" as for rows. Without a menu world the
    // entry has none.
    MenuShopExt::MenuObject menuObject(const std::string& section, LevelSkin* skin, bool& made) {
        MenuShopExt::MenuObject menu;
        // The scale is read even without a scene, so figureless entries still carry it.
        menu.scale = ConfigStore::instance().getFloat(section + ".menuScale", 1.0f);
        if (!shop->_panel || !shop->_scene) {
            made = true;
            return menu;
        }
        menu.object = shop->createMenuActor(shop->_scene, shop->_particles, section, skin);
        made = menu.object != nullptr;
        if (menu.object) {
            // Lit as the rest of the shop's page.
            if (Page* page = shop->_panel->getPage())
                menu.object->setLights(page->_lights);
            Vector3 low, high;
            // The middle of the actor's bounds, which placeObject uses as the spin pivot.
            if (getObjectBounds(menu.object, false, low, high))
                menu.centre = (low + high) * 0.5f;
        }
        return menu;
    }
};

void setRowTexts(PanelItem* row, const std::string& section) {
    // Text slot 0 of the row takes the translated menu name.
    rowText(row, 0, translate(cfgString(section, ".textMenuName", "")));
}

void readTexts(MenuShopExt::Item* item, const std::string& section) {
    // Kept untranslated; describe hands them out as they are.
    item->_textName = cfgString(section, ".textMenuName", "");
    item->_textDescription = cfgString(section, ".textMenuDescription", "");
}

// Prices of things sold for coins are never below 0: a negative one would pay the player.
int32_t coinPrice(const std::string& section) {
    return std::max(0, ConfigStore::instance().getInteger<int32_t>(section + ".coins", 0));
}

}  // namespace

static MenuShopExt::Item* createItem(Builder& b, const std::string& word, const std::string& type,
                                     LevelSkin* skin) {
    MenuShopExt* shop = b.shop;
    ConfigStore& cfg = ConfigStore::instance();
    // The type picks the kind; an unknown type, or a row or menu actor that cannot be made, yields
    // null and no entry.
    const std::string name = cfgString(word, ".name", word);
    bool made = false;

    if (type == "header") {
        // A heading's template is named by its ".item" setting, defaulting to the word itself.
        PanelItem* row = b.copy(b.findTemplate(cfgString(word, ".item", word)), made);
        if (!made)
            return nullptr;
        MenuShopExt::ItemHeader* item = new MenuShopExt::ItemHeader(word, name, row);
        readTexts(item, word);
        return item;
    }
    if (type == "item" || type == "bank") {
        const bool bank = type == "bank";
        PanelItem* row = b.copy(b.rows[bank ? RowBank : RowItem], made);
        if (!made)
            return nullptr;
        setRowTexts(row, word);
        rowText(row, 2, std::string());
        Object* icon = rowFind(row, cfgString(word, ".icon", ""));
        Object* placeholder = rowFind(row, "icon00");
        if (icon)
            setObjectActive(icon, true);
        // The icon00 placeholder is hidden and the configured icon activated; placeIcon later lays
        // the icon over the placeholder's frame.
        rowNode(row, "icon00", false);
        if (!bank) {
            MenuShopExt::ItemItem* item = new MenuShopExt::ItemItem(word, name, row);
            readTexts(item, word);
            item->_angle = shop->_angleStart;
            item->_icon = icon;
            item->_placeholder = placeholder;
            // A price below 0 would pay the player for buying (coins made from nothing):
            // such a level is free, and the entry is named so it can be mended.
            for (const std::string& price : cfg.getList(word + ".upgrade")) {
                // A ".upgrade" list of "100", "250" and "x" gives prices 100, 250 and 0.
                const int32_t value = wordToCount(price, word + ".upgrade");
                if (value < 0)
                    Logger::error("%s: upgrade price(%s) of shop item(%s) is below 0; the level is free",
                                  shop->_name.c_str(), price.c_str(), word.c_str());
                item->_prices.push_back(std::max(0, value));
            }
            item->refresh(shop);
            return item;
        }
        MenuShopExt::ItemBank* item = new MenuShopExt::ItemBank(word, name, row);
        readTexts(item, word);
        item->_angle = shop->_angleStart;
        item->_icon = icon;
        item->_placeholder = placeholder;
        // A bank price may be negative; grantPack then adds that many coins, and text slot 2 names
        // the amount.
        item->_price = cfg.getInteger<int32_t>(word + ".coins", 0);
        item->_tickets = cfg.getInteger<int32_t>(word + ".tickets", 0);
        item->_once = cfg.getBool(word + ".one", false) ? 1 : 0;
        item->refresh(shop);
        std::string coinsText;
        if (item->_price < 0)
            coinsText = formatWithText(translate("#text_bank_item_coin_pack_coins"),
                                       std::to_string(-(int64_t)item->_price));
        rowText(row, 2, coinsText);
        return item;
    }
    if (type == "object" || type == "character" || type == "train" || type == "skin") {
        // Trains are built without the level skin; other figures take the roster's skin, which is
        // null for config entries.
        MenuShopExt::MenuObject menu = b.menuObject(word, type == "train" ? nullptr : skin, made);
        if (!made)
            return nullptr;
        const RowTemplate which = type == "object"      ? RowObject
                                  : type == "character" ? RowCharacter
                                  : type == "train"     ? RowTrain
                                                        : RowSkin;
        PanelItem* row = b.copy(b.rows[which], made);
        if (!made) {
            // The menu actor already made is released, so a refused entry leaves nothing in the
            // scene.
            releaseMenuObject(menu);
            return nullptr;
        }
        if (type == "object") {
            MenuShopExt::ItemObject* item = new MenuShopExt::ItemObject(word, name, row);
            readTexts(item, word);
            item->_angle = shop->_angleStart;
            item->_menu = menu;
            return item;
        }
        setRowTexts(row, word);
        rowNode(row, "view", true);
        MenuShopExt::ItemCharacter* item;
        if (type == "train") {
            MenuShopExt::ItemTrain* train = new MenuShopExt::ItemTrain(word, name, row);
            train->_menuLocked = cfg.getBool(word + ".menuLocked", false) ? 1 : 0;
            item = train;
        } else if (type == "skin") {
            item = new MenuShopExt::ItemSkin(word, name, row);
        } else {
            item = new MenuShopExt::ItemCharacter(word, name, row);
        }
        readTexts(item, word);
        item->_angle = shop->_angleStart;
        // Figures start turning at the default speed.
        item->_angularVelocity = shop->_angularVelocityDefault;
        item->_menu = menu;
        item->_price = coinPrice(word);
        if (type == "train") {
            static const char* const scores[] = {".menuSpeedScore", ".menuEnergyScore", ".menuBrakeScore",
                                                 ".menuJumpScore"};
            static const char* const prefixes[] = {"speed", "energy", "brake", "jump"};
            for (int s = 0; s < 4; ++s) {
                // Each stat lights pips 1 to 5 up to its score: a speed of 3 lights speed01 to
                // speed03 only, and a negative score lights none.
                const int32_t score = std::max(0, cfg.getInteger<int32_t>(word + scores[s], 0));
                for (int32_t n = 1; n <= 5; ++n)
                    rowNode(row, formatTemp("%s%02d", prefixes[s], (int)n), n <= score);
            }
        }
        item->refresh(shop);
        return item;
    }
    return nullptr;
}

void MenuShopExt::reload(const Roster& roster) {
    // The catalogue is made once; a second build would list every entry twice.
    if (!_built) {
        _built = true;
        build(roster);
    }
    // Balances are redrawn on every reload, whether or not it built anything.
    refreshCoins();
    refreshTickets();
}

void MenuShopExt::build(const Roster& roster) {
    ConfigStore& cfg = ConfigStore::instance();
    const std::string& s = _name;

    // Presentation settings; angles are written in degrees.
    _spaceNode = cfg.getFloat(s + ".spaceNode", _spaceNode);
    _spaceSeparator = cfg.getFloat(s + ".spaceSeparator", _spaceSeparator);
    _pulseMin = cfg.getFloat(s + ".selectionPulseScaleMin", _pulseMin);
    _pulseMax = cfg.getFloat(s + ".selectionPulseScaleMax", _pulseMax);
    _pulseSpeed = cfg.getFloat(s + ".selectionPulseSpeed", _pulseSpeed);
    // Angles are turned back into degrees for the fallback and then into radians, so a missing key
    // keeps 22.5 degrees.
    _faceAngle = cfg.getFloat(s + ".objectFaceAngle", _faceAngle / kDegrees) * kDegrees;
    _faceAngleTop = cfg.getFloat(s + ".objectFaceAngleTop", _faceAngleTop / kDegrees) * kDegrees;
    _faceAngleDown = cfg.getFloat(s + ".objectFaceAngleDown", _faceAngleDown / kDegrees) * kDegrees;
    _angleStart = cfg.getFloat(s + ".objectAngleStart", _angleStart / kDegrees) * kDegrees;
    _angularVelocityDefault =
        cfg.getFloat(s + ".objectAngularVelocityDefault", _angularVelocityDefault / kDegrees) * kDegrees;
    _angularVelocityMax =
        std::fabs(cfg.getFloat(s + ".objectAngularVelocityMax", _angularVelocityMax / kDegrees) * kDegrees);
    // A row counted from the bank's heading, whose list index is added to it later: held far
    // beyond any list, yet where the sum cannot overflow.
    _ticketRow = cfg.getInteger<int32_t>(s + ".rowTicket", 0, -(1 << 24), 1 << 24);

    if (_panel) {
        // The list is laid out between these two; the shop cannot show without them.
        const std::string up = cfgString(s, ".objectUp", "");
        const std::string down = cfgString(s, ".objectDown", "");
        // A missing marker leaves update and touches doing nothing.
        _objectUp = _panel->findNode(up);
        if (!_objectUp) {
            // A shop page that did not load: the shop lays nothing out.
            Logger::error("%s.objectUp (%s) not found!", s.c_str(), up.c_str());
        }
        _objectDown = _panel->findNode(down);
        if (!_objectDown) {
            Logger::error("%s.objectDown (%s) not found!", s.c_str(), down.c_str());
        }
    }

    Builder b{this};
    for (int i = 0; i < RowCount; ++i)
        b.rows[i] = b.findTemplate(kRowTemplates[i]);
    PanelItem* headers[5] = {b.findTemplate("header_boosts"), b.findTemplate("header_characters"),
                             b.findTemplate("header_trains"), b.findTemplate("header_skins"),
                             b.findTemplate("header_bank")};

    // Config entries are made first, in ".items" order; those with no valid type are dropped.
    for (const std::string& word : cfg.getList(s + ".items"))
        if (Item* item = createItem(b, word, cfgString(word, ".type", ""), nullptr))
            _items.push_back(item);

    for (const std::string& word : cfg.getList(s + ".groups")) {
        Group* group = new Group(word, cfgString(word, ".name", word));
        // Members are matched by key against the entries made so far; unknown names are skipped.
        for (const std::string& member : cfg.getList(word + ".items")) {
            for (Item* item : _items) {
                if (item->_key == member) {
                    group->_members.push_back(item);
                    break;
                }
            }
        }
        _groups.push_back(group);
    }

    // Every tab range is reset; one that the list never mentions stays unset.
    _boosts = _characters = _trains = _skins = _bank = Range();

    auto size = [this]() { return (int32_t)_list.size(); };
    // setVisible(true) is called only for rows that are listed.
    auto show = [this](Node* node) {
        if (node && node->_kind != KindGroup)
            rowShow(static_cast<Item*>(node)->_row);
        _list.push_back(node);
    };
    auto addHeading = [&](PanelItem* source) {
        bool made = false;
        PanelItem* row = b.copy(source, made);
        if (!made)
            return;
        Item* heading = new ItemHeader("", "", row);
        _items.push_back(heading);
        show(heading);
    };
    // Entries from the game's own lists: characters, trains or skins.
    auto addEntries = [&](Range& range, PanelItem* heading, const std::vector<Roster::Entry>& entries,
                          const char* type) {
        // The range covers the heading and every entry made; when the heading's row cannot be
        // made, it starts at the first entry.
        range.first = size();
        addHeading(heading);
        for (const Roster::Entry& entry : entries) {
            if (Item* item = createItem(b, entry.name, type, entry.skin)) {
                _items.push_back(item);
                show(item);
            }
        }
        // With nothing added, last ends below first and the tab counts as empty.
        range.last = size() - 1;
    };

    // ".list" gives the order: tab markers, the game's own lists, the bank, separators, or single
    // entries and groups by key.
    for (const std::string& word : cfg.getList(s + ".list")) {
        if (word == "boosts_begin") {
            _boosts.first = size();
            addHeading(headers[0]);
        } else if (word == "boosts_end") {
            _boosts.last = size() - 1;
        } else if (word == "characters") {
            addEntries(_characters, headers[1], roster.characters, "character");
        } else if (word == "trains") {
            addEntries(_trains, headers[2], roster.trains, "train");
        } else if (word == "skins") {
            addEntries(_skins, headers[3], roster.skins, "skin");
        } else if (word == "bank") {
            _bank.first = size();
            addHeading(headers[4]);
            // Packs appear in store code order, each only when an entry of the same name exists.
            std::map<int32_t, std::string> products;
            StoreProduct::buildCodeMap(products);
            for (const auto& product : products)
                if (Item* item = findItem(product.second))
                    show(item);
            _bank.last = size() - 1;
        } else if (word == "separator") {
            // A separator is a null node: layout gives it _spaceSeparator and everything else
            // skips it.
            _list.push_back(nullptr);
        } else {
            Node* found = nullptr;
            for (Item* item : _items) {
                if (item->_key == word) {
                    found = item;
                    break;
                }
            }
            // An entry key wins over a group with the same key.
            if (found) {
                show(found);
                continue;
            }
            for (Group* group : _groups) {
                if (group->_key == word) {
                    for (Item* member : group->_members)
                        rowShow(member->_row);
                    // The members' rows are shown but the members are not listed themselves; the
                    // group updates them and clipping reaches them through it.
                    _list.push_back(group);
                    break;
                }
            }
        }
    }

    // The ticket row becomes a list index counted from the bank heading: a rowTicket of 2 with the
    // bank at 14 gives 16.
    _ticketRow += _bank.first;
}

}  // namespace Zelvan
