// Configured numbers that become counts, indices, codes and prices, each given a value no
// integer holds (3e9, -1e30) and the words "inf" and "nan" (which the configuration keeps as
// texts, so the key counts as unset): the game loads and plays a few seconds, every value it
// made is the nearest it can hold (or the key's default), and nothing casts out of range (the
// sanitizer build stops at such a cast).

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "GameFixture.h"
#include "engine_game/Scene.h"
#include "engine_game/World.h"
#include "game/actors/ZelvanActorAnimator.h"
#include "game/actors/ZelvanActorEnemy.h"
#include "game/actors/ZelvanActorItem.h"
#include "game/actors/ZelvanBoost.h"
#include "game/actors/ZelvanBoostKinds.h"
#include "game/actors/ZelvanConductors.h"
#include "game/actors/ZelvanNodeContainer.h"
#include "game/menu/ZelvanMenuReviveExt.h"
#include "game/menu/ZelvanMenuShopExt.h"
#include "game/track/ZelvanLevelCamera.h"
#include "game/track/ZelvanLevelItem.h"
#include "game/track/ZelvanLevelSet.h"
#include "game/track/ZelvanProxyContainer.h"
#include "game/track/ZelvanRoad.h"

namespace {

// The values given to every key, in the order of a key's expectations.
const char* const kValues[] = {"3e9", "-1e30", "inf", "nan"};

// A reader's answer when what it reads is not there.
const int64_t kMissing = INT64_MIN;

// The field of what was found, or kMissing.
template <class Found, class Read>
int64_t of(Found* found, Read read) {
    return found ? (int64_t)read(found) : kMissing;
}

// What the loaded game made of the keys, found by name.
struct Game {
    Stage* _stage;
    Menu* _menu;

    LevelItem* levelItem(const std::string& name) const {
        for (LevelItem* item : _stage->getRoad()->levelItems)
            if (item && item->name == name)
                return item;
        return nullptr;
    }
    ProxyGroup* proxyGroup(const std::string& name) const {
        for (Proxy* proxy : _stage->getProxyContainer()->_proxies)
            for (ProxyGroup* group : proxy->groups)
                if (group->name == name)
                    return group;
        return nullptr;
    }
    Proxy* proxy(const std::string& objectName) const {
        for (Proxy* p : _stage->getProxyContainer()->_proxies)
            if (p->name == objectName)
                return p;
        return nullptr;
    }
    // The cluster whose groups begin with the given one.
    LevelCluster* cluster(const std::string& firstGroup) const {
        for (LevelGroupSet* set : _stage->getLevelGroupSets())
            for (LevelCluster* c : set->clusters)
                if (!c->groups.empty() && c->groups.front()->name == firstGroup)
                    return c;
        return nullptr;
    }
    // A field of an actor of the object file, fresh from its pool and given back.
    template <class A, class Read>
    int64_t actorField(const std::string& file, Read read) const {
        World* world = _stage->getWorld();
        ObjectPool* pool = world->loadObjectFile(file) ? world->getObjectPool(file) : nullptr;
        Object* object = pool ? pool->acquire(0) : nullptr;
        const int64_t value = of(dynamic_cast<A*>(object), read);
        if (object)
            pool->release(object);
        return value;
    }
    int64_t boostField(const char* name, std::function<int64_t(Boost*)> read) const {
        Boost* boost = _stage->getBoostContainer()->acquire(name);
        const int64_t value = of(boost, read);
        if (boost)
            _stage->getBoostContainer()->release(boost);
        return value;
    }
    MenuShopExt::Item* shopItem(const std::string& name) const { return _menu->getShopExt()->findItem(name); }
};

class ConfiguredCounts : public GameFixture, public ::testing::WithParamInterface<int> {};

// One key (or a few read together), its section as the fixture gives it ("V" stands for the
// value) and the values the game made of it, for each of kValues ("inf" and "nan" are words to the
// configuration: the sample's own value stays).
struct Key {
    const char* name;
    const char* fixture;
    std::function<int64_t(Game&)> read;
    int64_t expected[4];
};

const char* const kWaggon = "objects/enemies/enemy_waggon.object";
const char* const kCoin = "objects/items/coin.object";

// The configured counts of the game: the level items' rules, the decorations, the cameras, the
// clusters and their rolls, boosts, actors and their parts, the menus' counts and prices, the
// start balances, and the coins a run counts (each coin is worth V).
std::vector<Key> keys() {
    using T = Game;
    return {
        {"levelItem numberLimit", "[levelItemTicket]\nnumberLimit = V\n",
         [](T& t) { return of(t.levelItem("levelItemTicket"), [](LevelItem* i) { return i->numberLimit; }); },
         {INT32_MAX, 0, 0, 0}},
        {"levelItem railIndexMin", "[levelItemLetter]\nrailIndexMin = V\nrailIndexMax = V\n",
         [](T& t) { return of(t.levelItem("levelItemLetter"), [](LevelItem* i) { return i->railIndexMin; }); },
         {65535, 0, 0, 0}},
        {"levelItem railIndexMax", "",
         [](T& t) { return of(t.levelItem("levelItemLetter"), [](LevelItem* i) { return i->railIndexMax; }); },
         {65535, 0, 2, 2}},
        {"proxy typePerLevel", "[proxyTreeCommon]\ntypePerLevel = V\n",
         [](T& t) { return of(t.proxyGroup("proxyTreeCommon"), [](ProxyGroup* g) { return g->typePerLevel; }); },
         {1024, 0, 1, 1}},
        {"proxy numPerLevel", "[proxySign]\nnumPerLevel = V\n",
         [](T& t) { return of(t.proxy("sign"), [](Proxy* p) { return p->numPerLevel; }); }, {INT32_MAX, 0, 2, 2}},
        {"camera cameraMode", "[camera_tunnel]\ncameraMode = V\n",
         [](T& t) { return of(t._stage->findCamera("tunnel"), [](LevelCamera* c) { return c->_mode; }); },
         {INT32_MAX, INT32_MIN, 1, 1}},
        // Bounds of 0 or less become the number of the cluster's levels (-1 here).
        {"cluster levelNumMin", "[hills_busy]\nlevelNumMin = V\nlevelNumMax = V\n",
         [](T& t) {
             return of(t.cluster("hills_g5"), [](LevelCluster* c) {
                 int64_t levels = 0;
                 for (LevelGroup* g : c->groups)
                     levels += (int64_t)g->levels.size();
                 return c->levelNumMin == levels ? -1 : (int64_t)c->levelNumMin;
             });
         },
         {INT32_MAX, -1, 4, 4}},
        {"cluster level-count roll within its bounds", "",
         [](T& t) {
             return of(t.cluster("hills_g5"), [](LevelCluster* c) {
                 c->reset();
                 return c->levelNumLimit >= c->levelNumMin && c->levelNumLimit <= c->levelNumMax;
             });
         },
         {1, 1, 1, 1}},
        {"boost priority", "[boostDoubler]\npriority = V\nmul = V\n",
         [](T& t) { return t.boostField("doubler", [](Boost* b) { return (int64_t)b->_priority; }); },
         {INT32_MAX, INT32_MIN, 1, 1}},
        {"boost mul", "",
         [](T& t) {
             return t.boostField("doubler", [](Boost* b) {
                 return of(dynamic_cast<BoostGoodsMultiplier*>(b), [](BoostGoodsMultiplier* m) { return m->_mul; });
             });
         },
         {3000000000LL, 1, 2, 2}},
        {"conductor indexNum", "[coinGet]\nindexNum = V\n",
         [](T& t) {
             return t.actorField<Actor>(kCoin, [](Actor* a) { return a->_conductors->getIndexNum("get"); });
         },
         {1048576, 1, 4, 4}},
        {"item rotAxis", "[actorItem]\nrotAxis = V\n",
         [](T& t) { return t.actorField<ActorItem>(kCoin, [](ActorItem* a) { return a->_rotAxis; }); },
         {3, -3, 3, 3}},
        {"gift flyMode", "[actorItemGift]\nflyMode = V\n",
         [](T& t) { return t.actorField<ActorItemGift>(kCoin, [](ActorItemGift* a) { return a->_flyMode; }); },
         {INT32_MAX, INT32_MIN, 1, 1}},
        {"enemy damageNum", "[objects/enemies/enemy_waggon.object]\ndamageNum = V\n",
         [](T& t) { return t.actorField<ActorEnemy>(kWaggon, [](ActorEnemy* a) { return a->_damageNum; }); },
         {INT32_MAX, INT32_MIN, 1, 1}},
        {"wheel axis", "[enemyWaggonWheel]\naxis = V\n",
         [](T& t) {
             return t.actorField<Actor>(kWaggon, [](Actor* a) {
                 int64_t axis = kMissing;
                 for (const WheelEntry& w : a->_nodes->_wheels)
                     if (w.name.empty())  // the configuration's wheel
                         axis = w.axis;
                 return axis;
             });
         },
         {3, -3, 1, 1}},
        {"animation frameBegin", "[enemyWaggonRide]\nframeBegin = V\n",
         [](T& t) {
             return t.actorField<Actor>(kWaggon, [](Actor* a) {
                 return of(a->_animator->findAnimation("ride"), [](Animation* r) { return r->frameBegin; });
             });
         },
         {16777216, -16777216, 0, 0}},
        {"menu rateGameNum", "[menu]\nrateGameNum = V\n", [](T& t) { return (int64_t)t._menu->_rateGameNum; },
         {INT32_MAX, 1, 5, 5}},
        {"revive price", "[menu_revive_extension]\nreviveCoins = V\n",
         [](T& t) { return of(t._menu->getReviveExt(), [](MenuReviveExt* r) { return r->getPrice(); }); },
         {3000000000LL, 0, 100, 100}},
        {"start coins", "[game]\nstartCoins = V\nstartTickets = V\n",
         [](T& t) { return of(t._menu->getShopExt(), [](MenuShopExt* s) { return s->_coins; }); },
         {INT32_MAX, 0, 500, 500}},
        {"start tickets", "",
         [](T& t) { return of(t._menu->getShopExt(), [](MenuShopExt* s) { return s->_tickets; }); },
         {INT32_MAX, 0, 1, 1}},
        {"shop ticket row", "[menu_shop_extension]\nrowTicket = V\n",
         [](T& t) {
             return of(t._menu->getShopExt(), [](MenuShopExt* s) { return s->_ticketRow - s->_bank.first; });
         },
         {1 << 24, -(1 << 24), 3, 3}},
        {"shop character price", "[charBear]\ncoins = V\n",
         [](T& t) {
             return of(dynamic_cast<MenuShopExt::ItemCharacter*>(t.shopItem("charBear")),
                       [](MenuShopExt::ItemCharacter* i) { return i->_price; });
         },
         {INT32_MAX, 0, 2500, 2500}},
        {"bank coins", "[zelvan_pack_1]\ncoins = V\ntickets = V\n",
         [](T& t) {
             return of(dynamic_cast<MenuShopExt::ItemBank*>(t.shopItem("zelvan_pack_1")),
                       [](MenuShopExt::ItemBank* i) { return i->_price; });
         },
         {INT32_MAX, INT32_MIN, -1000, -1000}},
        {"bank tickets", "",
         [](T& t) {
             return of(dynamic_cast<MenuShopExt::ItemBank*>(t.shopItem("zelvan_pack_1")),
                       [](MenuShopExt::ItemBank* i) { return i->_tickets; });
         },
         {INT32_MAX, INT32_MIN, 0, 0}},
        // A word list's numbers are read by strtod, which takes "inf" and "nan" as numbers: the
        // top price, and the 0 of a word that is no number.
        {"shop upgrade price", "[shopMagnet]\nupgrade = { V 7 }\n",
         [](T& t) {
             return of(dynamic_cast<MenuShopExt::ItemItem*>(t.shopItem("shopMagnet")),
                       [](MenuShopExt::ItemItem* i) { return i->_prices.empty() ? kMissing : i->_prices.front(); });
         },
         {INT32_MAX, 0, INT32_MAX, 0}},
        // Each coin on the road is worth V: the run's count saturates; the sample's coin (1) gives
        // a modest count (1 here).
        {"coins a run counts", "[boostCoin]\nnum = V\n",
         [](T&) {
             const int64_t coins = runReport().coins;
             return coins > 0 && coins < 1000 ? 1 : coins;
         },
         {INT32_MAX, INT32_MIN, 1, 1}},
    };
}

TEST_P(ConfiguredCounts, LoadAndPlayWithTheNearestValueTheyHold) {
    const int which = GetParam();
    const std::string value = kValues[which];
    std::string fixture;
    for (const Key& key : keys())
        for (const char* c = key.fixture; *c; ++c)
            fixture += *c == 'V' && (c[1] == '\n' || c[1] == ' ') ? value : std::string(1, *c);
    load(fixture);
    ASSERT_FALSE(HasFatalFailure());
    _menu->startRun();
    ASSERT_EQ(_stage->getState(), Stage::StateRunning);
    frames(240);

    Game game{_stage, _menu};
    for (const Key& key : keys()) {
        SCOPED_TRACE(key.name);
        EXPECT_EQ(key.read(game), key.expected[which]);
    }
}

std::string valueName(const ::testing::TestParamInfo<int>& info) {
    const char* const names[] = {"Huge", "HugeNegative", "Inf", "NaN"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Values, ConfiguredCounts, ::testing::Range(0, 4), valueName);

}  // namespace
