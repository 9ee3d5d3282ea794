// The sample content's boosts, words, texts, reminders and control settings load as the game
// reads them.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>

#include "GameConfigFixture.h"
#include "engine_game/ObjectNode.h"
#include "engine_game/World.h"
#include "game/ZelvanNotifications.h"
#include "game/ZelvanTexts.h"
#include "game/ZelvanWords.h"
#include "game/actors/ZelvanBoost.h"
#include "game/actors/ZelvanBoostKinds.h"
#include "game/actors/ZelvanPlayerGoods.h"
#include "game/stage/ZelvanControl.h"

using namespace Zelvan;

namespace {

class GoodsSampleTest : public GameConfigFixture {
protected:
    void TearDown() override {
        TextContainer::destroyInstance();
        GameConfigFixture::TearDown();
    }
};

TEST_F(GoodsSampleTest, EveryContainerFindsItsKeys) {
    loadSampleConfig();

    BoostContainer boosts;
    boosts.load();
    EXPECT_GE(boosts.definitions().size(), 5u);
    Boost* coins = boosts.acquire("coinsFive");
    ASSERT_NE(coins, nullptr);
    EXPECT_EQ(coins->_type, Boost::TypeGoods);
    Boost* turbo = boosts.acquire("turbo");
    ASSERT_NE(turbo, nullptr);
    EXPECT_TRUE(turbo->_onlyOne);

    // Every word awards a boost that exists, and every letter of a word has a letter object.
    std::unique_ptr<WordContainer> words(WordContainer::create());
    words->load("word");
    EXPECT_EQ(words->_letterProxy, "letters");
    ASSERT_FALSE(words->_words.empty());
    for (const WordContainer::Word& w : words->_words) {
        SCOPED_TRACE(w.word);
        EXPECT_EQ(words->findWordFor(w.word), &w);
        EXPECT_NE(boosts.acquire(w.boost), nullptr);
        for (char c : w.word)
            EXPECT_NE(words->findLetterObject(std::string(1, c)), nullptr);
    }

    // Every boost message and reminder has its text in the start language (a plain coin has no
    // message: one would show for every coin).
    TextContainer* texts = TextContainer::instance();
    texts->load("text");
    ASSERT_NE(texts->_current, nullptr);
    EXPECT_EQ(texts->_current->name, "english");
    for (const BoostDefinition& d : boosts.definitions()) {
        Boost* b = boosts.acquire(d.name);
        ASSERT_NE(b, nullptr);
        if (!b->_textMessage.empty() || d.name != "coin") {
            EXPECT_NE(texts->translate(b->_textMessage), b->_textMessage) << d.name;
        }
    }
    EXPECT_NE(texts->translate("#text_menu_loading_load"), "#text_menu_loading_load");
    NotificationContainer reminders;
    reminders.load("notification");
    ASSERT_FALSE(reminders._messages.empty());
    for (const NotificationContainer::Message& m : reminders._messages)
        EXPECT_NE(texts->translate(m.text), m.text);

    std::unique_ptr<Control> control(Control::create());
    EXPECT_EQ(control->_holdTime, 0.5f);
    EXPECT_NEAR(control->_waggleAngleIn, 25.0f * 0.017453292f, 1e-6f);
}

// What the road lays: the object files of the random item rules and of the proxy groups.
std::set<std::string> laidObjectFiles() {
    const ConfigStore& cfg = ConfigStore::instance();
    std::set<std::string> files;
    for (const std::string& item : cfg.getList("levelItem.items"))
        files.insert(cfg.getString(item + ".objectFile", ""));
    for (const std::string& proxy : cfg.getList("object.proxies"))
        for (const std::string& group : cfg.getList(proxy + ".groups")) {
            const ConfigStore::WordList& pairs = cfg.getList(group + ".objectFiles");
            for (size_t i = 1; i < pairs.size(); i += 2)
                files.insert(pairs[i]);
        }
    return files;
}

// The sound an actor's list plays under a name (empty when it has none).
std::string soundNamed(const std::string& section, const std::string& name) {
    const ConfigStore& cfg = ConfigStore::instance();
    for (const std::string& entry : cfg.getList(section + ".sounds"))
        if (cfg.getString(entry + ".name", entry.c_str()) == name)
            return cfg.getString(entry + ".sound", "");
    return std::string();
}

std::string conductorSound(const std::string& section, const std::string& conductor) {
    const ConfigStore& cfg = ConfigStore::instance();
    for (const std::string& entry : cfg.getList(section + ".conductors"))
        if (cfg.getString(entry + ".name", "") == conductor)
            return cfg.getString(entry + ".soundName", "");
    return std::string();
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each word can be completed on the road: every one of its letters is a gift the road lays,
// whose boost takes that letter off the word, and the letter proxy draws those gifts.
TEST_F(GoodsSampleTest, EveryWordIsSpelledByLetterGiftsOnTheRoad) {
    loadSampleConfig();
    const ConfigStore& cfg = ConfigStore::instance();
    BoostContainer boosts;
    boosts.load();
    std::unique_ptr<WordContainer> words(WordContainer::create());
    words->load("word");
    const std::set<std::string> laid = laidObjectFiles();
    std::set<std::string> proxyFiles;
    for (const std::string& proxy : cfg.getList("object.proxies"))
        if (cfg.getString(proxy + ".objectName", "") == words->_letterProxy)
            for (const std::string& group : cfg.getList(proxy + ".groups")) {
                const ConfigStore::WordList& pairs = cfg.getList(group + ".objectFiles");
                for (size_t i = 1; i < pairs.size(); i += 2)
                    proxyFiles.insert(pairs[i]);
            }
    ASSERT_FALSE(proxyFiles.empty()) << "no proxy named " << words->_letterProxy;
    ASSERT_FALSE(words->_words.empty());
    for (const WordContainer::Word& w : words->_words)
        for (char c : w.word) {
            const std::string letter(1, c);
            SCOPED_TRACE(w.word + " " + letter);
            const std::string* object = words->findLetterObject(letter);
            ASSERT_NE(object, nullptr);
            EXPECT_TRUE(laid.count(*object)) << *object;
            EXPECT_TRUE(proxyFiles.count(*object)) << *object;
            const std::string boostName = cfg.getString(*object + ".boost", "");
            Boost* boost = boosts.acquire(boostName);
            ASSERT_NE(boost, nullptr) << *object << " names no boost";
            ASSERT_EQ(boost->_type, Boost::TypeLetter);
            EXPECT_NE(static_cast<BoostLetter*>(boost)->_letters.find(c), std::string::npos);
        }
}

// A run can meet every boost kind: some gift the road lays awards it (the random boost counts for
// the kinds it draws only through its own gift).
TEST_F(GoodsSampleTest, EveryBoostKindHasAGiftOnTheRoad) {
    loadSampleConfig();
    const ConfigStore& cfg = ConfigStore::instance();
    BoostContainer boosts;
    boosts.load();
    const std::set<std::string> laid = laidObjectFiles();
    int32_t kinds = 0;
    for (const std::string& file : cfg.getList("actorItemGift.objectFiles")) {
        if (!laid.count(file))
            continue;
        if (Boost* boost = boosts.acquire(cfg.getString(file + ".boost", "")))
            kinds |= boost->_type;
    }
    for (int32_t kind : {Boost::TypeGoods, Boost::TypeGoodsMultiplier, Boost::TypeMagnet, Boost::TypeShield,
                         Boost::TypeHit, Boost::TypeSpeed, Boost::TypeEnergy, Boost::TypeBrake, Boost::TypeLetter,
                         Boost::TypeCamera, Boost::TypeRandom})
        EXPECT_TRUE(kinds & kind) << "no gift on the road awards boost kind " << kind;
}

// Gifts, hits, the crash, the engine, the horn, the revive countdown and the buttons are heard
// apart, every sound they name is in the sound table, and the menus and the hills have tunes of
// their own.
TEST_F(GoodsSampleTest, SoundsAndMusicAreTheirOwn) {
    loadSampleConfig();
    const ConfigStore& cfg = ConfigStore::instance();
    const std::string table = readAll(std::string(ZELVAN_TESTS_DIR) + "/../tools/content/sound.txt");
    ASSERT_FALSE(table.empty());
    std::set<std::string> tableNames{"steps"};
    const std::regex block("\\[([A-Za-z0-9_]+)\\]");
    for (auto it = std::sregex_iterator(table.begin(), table.end(), block); it != std::sregex_iterator(); ++it)
        tableNames.insert((*it)[1]);

    const std::string button = soundNamed("loading_panel", "click");
    EXPECT_EQ(button, "menu_click");
    std::map<std::string, std::string> byBoost;  // a gift's boost -> its sound
    for (const std::string& file : cfg.getList("actorItemGift.objectFiles")) {
        SCOPED_TRACE(file);
        const std::string sound = soundNamed(file, "get");
        EXPECT_TRUE(tableNames.count(sound)) << "'" << sound << "'";
        EXPECT_NE(sound, button);
        const std::string boost = cfg.getString(file + ".boost", file.c_str());
        const bool letter = boost.compare(0, 6, "letter") == 0;
        byBoost[letter ? "letter" : boost] = sound;
    }
    std::set<std::string> distinct;
    for (const auto& entry : byBoost)
        EXPECT_TRUE(distinct.insert(entry.second).second) << entry.first << " shares " << entry.second;

    // The train: the engine while it runs, the horn on its cry, the crash on its death.
    const struct {
        const char* conductor;
        const char* sound;
    } train[] = {{"run", "engine"}, {"cry", "horn"}, {"death", "crash"}};
    for (const auto& t : train) {
        SCOPED_TRACE(t.conductor);
        const std::string name = conductorSound("actorPlayer", t.conductor);
        ASSERT_FALSE(name.empty());
        EXPECT_EQ(soundNamed("actorPlayer", name), t.sound);
        EXPECT_TRUE(tableNames.count(t.sound));
    }
    const std::string tick = soundNamed("revive_table", "in");
    EXPECT_TRUE(tableNames.count(tick)) << "'" << tick << "'";
    EXPECT_NE(tick, button);
    EXPECT_NE(soundNamed("objects/enemies/enemy_train.object", "hit"), button);
    EXPECT_NE(soundNamed("objects/obstacles/obstacle_deathly.object", "hit"), button);

    const std::string menuMusic = readAll(testsupport::contentDir() + "/data/" + cfg.getString("menu.musicFile", ""));
    const std::string hillsMusic = readAll(testsupport::contentDir() + "/data/" + cfg.getString("regionHills.musicFile", ""));
    ASSERT_FALSE(menuMusic.empty());
    ASSERT_FALSE(hillsMusic.empty());
    EXPECT_NE(menuMusic, hillsMusic);
}

// Every effect a conductor starts is in its actor's effect list (a name without one shows
// nothing), for the trains, every gift, the enemy train and the tree.
TEST_F(GoodsSampleTest, ConductorsStartEffectsTheirActorsHave) {
    loadSampleConfig();
    const ConfigStore& cfg = ConfigStore::instance();
    // An actor's effects: its section's list, and the nodes of its object file that name a
    // particle ("effect" names them, else they are its "default").
    auto effectsOf = [&](const std::string& section) {
        std::set<std::string> names;
        for (const std::string& e : cfg.getList(section + ".effects"))
            if (*cfg.getString(e + ".particleName", ""))
                names.insert(cfg.getString(e + ".name", e.c_str()));
        testsupport::ScopedStores content(testsupport::contentDir(), documents.path());
        World world(0);
        std::vector<const ObjectNode*> nodes;
        if (const ObjectNode* top = world.loadObjectFile(section))
            nodes.push_back(top);
        while (!nodes.empty()) {
            const ObjectNode* node = nodes.back();
            nodes.pop_back();
            const std::string* particle = node->property("particle");
            const std::string* effect = node->property("effect");
            if (particle && !particle->empty())
                names.insert(effect && !effect->empty() ? *effect : std::string("default"));
            nodes.insert(nodes.end(), node->_children.begin(), node->_children.end());
        }
        return names;
    };
    auto check = [&](const std::string& conductorSection, const std::string& effectSection, int& started) {
        const std::set<std::string> have = effectsOf(effectSection);
        for (const std::string& c : cfg.getList(conductorSection + ".conductors")) {
            const std::string effect = cfg.getString(c + ".effectName", "");
            if (effect.empty())
                continue;
            ++started;
            EXPECT_TRUE(have.count(effect)) << conductorSection << " starts '" << effect << "', " << effectSection
                                            << " has no such effect";
        }
    };
    int started = 0;
    for (const char* train : {"trainRed", "trainBlue"})
        check("actorPlayer", cfg.getString(std::string(train) + ".objectFile", ""), started);
    for (const std::string& file : cfg.getList("actorItemGift.objectFiles"))
        check(file, file, started);
    check("objects/enemies/enemy_train.object", "objects/enemies/enemy_train.object", started);
    EXPECT_TRUE(effectsOf("objects/level/tree.object").count(cfg.getString("objects/level/tree.object.effectAction", "")));
    EXPECT_GE(started, 10);
}

}  // namespace
