// The player's own profile through the whole game: what a player set survives quitting and
// starting again (a fresh social platform on the same documents and keychain folders), the
// keychain's check of coins and tickets and its failures, damaged "playerdata" content, and the
// credited store transactions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "engine/FileBuffer.h"
#include "engine/online/ProfileChunk.h"
#include "engine/online/SocialPlatform.h"
#include "engine/plat_linux/SocialServices.h"
#include "game/menu/ZelvanMenuMapExt02.h"
#include "game/menu/ZelvanMenuMissionExt.h"
#include "game/menu/ZelvanMenuOptionsExt.h"
#include "game/menu/ZelvanMenuShopExt.h"
#include "game/profile/ZelvanMyProfile.h"

using namespace Zelvan;

namespace {

const char* const kItem = "zelvan10.item";

bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// ---- "playerdata" content written by hand ----

struct Bytes {
    std::string b;
    Bytes& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b += (char)(uint8_t)(v >> (8 * i));
        return *this;
    }
    Bytes& f32(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        return u32(u);
    }
    Bytes& str(const std::string& s) {
        b += (char)(uint8_t)s.size();
        b += (char)(uint8_t)(s.size() >> 8);
        b += s;
        return *this;
    }
};

// Writes "player.profile" holding "playerdata" with these keys.
void writeProfile(const std::string& path, const std::map<std::string, std::string>& keys) {
    ProfileChunkMap nested;
    for (const auto& key : keys)
        nested.get(key.first).write(key.second.data(), key.second.size());
    ProfileChunkMap file;
    ProfileChunkMap::write(file.get("playerdata"), nested);
    FileBuffer content;
    content.write("zeLVAN", 6);
    ProfileChunkMap::write(content, file);
    ASSERT_TRUE(content.saveSealed(path.c_str(), "86420975"));
}

// The chunks of a saved profile file.
void readProfile(const std::string& path, ProfileChunkMap& chunks) {
    FileBuffer content;
    ASSERT_TRUE(content.loadSealed(path.c_str(), "86420975"));
    content.seek(0, 6);
    ProfileChunkMap::read(chunks, content);
}

MenuShopExt::Item* firstItem(MenuShopExt* shop, uint32_t kind, bool selected) {
    for (MenuShopExt::Item* item : shop->getItems())
        if (item->_kind == kind && item->isSelected() == selected)
            return item;
    return nullptr;
}

bool owned(MenuShopExt* shop, const std::string& name) {
    MenuShopExt::ItemInfo info;
    return shop->describeItem(info, name) == 1 && info.owned;
}

int32_t levelOf(MenuShopExt* shop, const std::string& name) {
    MenuShopExt::ItemInfo info;
    shop->describeItem(info, name);
    return info.level;
}

// The game harness with a keychain folder of its own. Every start is a fresh program: a new
// configuration, resource cache and social platform over the same documents and keychain. The
// window reports a device class of full interface scale and every loading frame is drawn.
class MyProfileTest : public GameFixture {
protected:
    MyProfileTest() {
        _generation = 23;
        _drawEvery = 1;
    }

    void SetUp() override {
        GameFixture::SetUp();
        platform::resetSocialServices();
        platform::setKeychainPath(keychain.path());
        SocialPlatform::instance().reset();
    }
    void TearDown() override {
        GameFixture::TearDown();
        SocialPlatform::instance().reset();
        platform::resetSocialServices();
    }

    Stage* start() {
        load(std::string(), false);
        EXPECT_NE(_menu->getShopExt(), nullptr);
        return _stage;
    }
    // Quits the game (it saves on the way) and ends the "process".
    void quit() {
        _app->OnAppTerminate();
        unload();
        SocialPlatform::instance().reset();
    }
    MenuShopExt* shop() { return Stage::get()->getMenu()->getShopExt(); }
    MyProfile* profile() { return dynamic_cast<MyProfile*>(SocialPlatform::instance().getMyProfile()); }
    std::string item() { return testsupport::readFile(keychain.file(kItem)); }

    testsupport::TempDir keychain;
};

TEST(MyProfileCheck, CheckStringAndKeychainNumbers) {
    EXPECT_EQ(MyProfile::checkString(120, 3), "120.3.491442df5f88c6aa018e86dac21d3606");
    EXPECT_EQ(MyProfile::checkString(0, 0), "0.0." + md5Hex("00"));
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {{"120", 120}, {"12ab", 12}, {"abc", 0}, {"", 0}, {"-5", -5},
                 {"2147483647", 2147483647}, {"99999999999999999999", 2147483647}, {"-99999999999", INT32_MIN}};
    for (const Case& c : cases)
        EXPECT_EQ(MyProfile::leadingNumber(c.text), c.value) << c.text;
}

// Everything a player sets comes back after quitting; the keychain holds the check string.
TEST_F(MyProfileTest, QuittingAndStartingAgainKeepsThePlayersState) {
    Stage* stage = start();
    ASSERT_NE(profile(), nullptr) << "the load end makes the player's own profile";
    Menu* menu = stage->getMenu();
    EXPECT_EQ(shop()->getCoins(), 500) << "the starting amounts on a first start";
    EXPECT_EQ(shop()->getTickets(), 1);

    menu->getOptionsExt()->setMusicOn(false);
    menu->getOptionsExt()->setMusicVolume(40);
    menu->getOptionsExt()->setSoundVolume(70);
    menu->_startCount = -1;
    menu->_tutorialDue = false;
    shop()->setCoins(120);
    shop()->setTickets(3);
    MenuShopExt::Item* character = firstItem(shop(), MenuShopExt::KindCharacter, false);
    MenuShopExt::Item* train = firstItem(shop(), MenuShopExt::KindTrain, false);
    MenuShopExt::Item* skin = firstItem(shop(), MenuShopExt::KindSkin, false);
    ASSERT_TRUE(character && train && skin) << "the sample shop sells another character, train and skin";
    // The items go with the first stage; their names stay.
    const std::string characterName = character->_name, trainName = train->_name, skinName = skin->_name;
    for (const std::string& name : {characterName, trainName, skinName}) {
        shop()->setItemState(name, 0);
        shop()->selectItemByName(name);
    }
    std::string boost;
    for (MenuShopExt::Item* it : shop()->getItems()) {
        MenuShopExt::ItemInfo info;
        shop()->describeItem(info, it->_name);
        if (it->_kind == MenuShopExt::KindItem && info.levelCount > 1) {
            boost = it->_name;
            break;
        }
    }
    ASSERT_FALSE(boost.empty());
    shop()->setItemState(boost, 1);
    ASSERT_TRUE(menu->getMapExt()->selectContinent(std::string("hills")));
    MenuMissionExt* missions = menu->getMissionExt();
    ASSERT_FALSE(missions->getMaps().empty());
    missions->setBestDistance(512.5f);
    MenuMissionExt::MissionMap* map = missions->getMaps().front();
    map->travelled = 1500;
    map->best = 400;
    map->trainWaiting = true;
    ASSERT_GE(map->waypoints.size(), 2u);
    map->waypoints[0].giftWaiting = false;
    map->waypoints[1].giftWaiting = true;
    quit();

    EXPECT_EQ(item(), "120.3.491442df5f88c6aa018e86dac21d3606");
    ProfileChunkMap chunks;
    readProfile(_documents.file("player.profile"), chunks);
    EXPECT_TRUE(chunks.contains("playerdata"));

    stage = start();
    menu = stage->getMenu();
    EXPECT_FALSE(menu->getOptionsExt()->isMusicOn());
    EXPECT_FLOAT_EQ(menu->getOptionsExt()->getMusicVolume(), 40);
    EXPECT_TRUE(menu->getOptionsExt()->isSoundOn());
    EXPECT_FLOAT_EQ(menu->getOptionsExt()->getSoundVolume(), 70);
    EXPECT_EQ(menu->_startCount, -1) << "the player agreed to rate: never asked again";
    EXPECT_FALSE(menu->_tutorialDue);
    EXPECT_EQ(shop()->getCoins(), 120);
    EXPECT_EQ(shop()->getTickets(), 3);
    EXPECT_EQ(firstItem(shop(), MenuShopExt::KindCharacter, true)->_name, characterName);
    EXPECT_EQ(firstItem(shop(), MenuShopExt::KindTrain, true)->_name, trainName);
    EXPECT_EQ(firstItem(shop(), MenuShopExt::KindSkin, true)->_name, skinName);
    EXPECT_EQ(levelOf(shop(), boost), 1);
    ASSERT_NE(menu->getMapExt()->getCurrent(), nullptr);
    EXPECT_EQ(menu->getMapExt()->getCurrent()->name, "hills");
    missions = menu->getMissionExt();
    EXPECT_FLOAT_EQ(missions->getBestDistance(), 512.5f);
    map = missions->getMaps().front();
    EXPECT_FLOAT_EQ(map->travelled, 1500);
    EXPECT_FLOAT_EQ(map->best, 400);
    EXPECT_TRUE(map->trainWaiting);
    EXPECT_FALSE(map->waypoints[0].giftWaiting);
    EXPECT_TRUE(map->waypoints[1].giftWaiting);
    EXPECT_EQ(profile()->getBestDistance(missions->_gamecenter), 512u);
    // The stage took the selection over.
    ASSERT_NE(stage->getPlayer(), nullptr);
    EXPECT_EQ(stage->getPlayer()->_playerName, trainName);

    // Said no (or never asked): the counting starts again after a restart.
    menu->_startCount = 3;
    quit();
    stage = start();
    EXPECT_EQ(stage->getMenu()->_startCount, 0);
    quit();
}

// The keychain decides coins and tickets when it holds an item. A check string whose digest does
// not fit (forged) gives the starting amounts whatever the file holds; an item that is no check
// string at all (damaged: other bytes, a line end after it, far larger than one) is kept aside and
// the file decides, as it does without an item.
TEST_F(MyProfileTest, KeychainItemDecidesCoinsAndTickets) {
    const std::string file = _documents.file("player.profile");
    const std::string noise = testsupport::noiseBytes(3000, 2024);
    const std::string valid = "120.3." + md5Hex("1203");
    struct Case {
        const char* name;
        std::string item;  // "-": no item
        bool fileThere;
        int32_t coins, tickets;
        bool damaged;
        off_t sparseSize;  // above 0: the item is made this long, its bytes never written
    } cases[] = {
        {"valid item, file deleted", valid, false, 120, 3, false, 0},
        {"valid item, file holds others", valid, true, 120, 3, false, 0},
        {"two points in a row", "120..3." + md5Hex("1203"), true, 120, 3, false, 0},
        {"wrong digest", "999.9." + md5Hex("1203"), true, 500, 1, false, 0},
        {"no item", "-", true, 777, 9, false, 0},
        {"two parts", "999.9", true, 777, 9, true, 0},
        {"random bytes", noise, true, 777, 9, true, 0},
        {"a line end after a valid item", valid + "\n", true, 777, 9, true, 0},
        {"far too large", valid, true, 777, 9, true, 64L << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(file.c_str());
        ::unlink(keychain.file(kItem).c_str());
        ::unlink(keychain.file(std::string(kItem) + ".damaged.1").c_str());
        if (c.fileThere)
            writeProfile(file, {{"coins", Bytes().u32(777).b}, {"tickets", Bytes().u32(9).b}});
        if (c.item != "-")
            testsupport::writeFile(keychain.file(kItem), c.item);
        if (c.sparseSize > 0) {
            ASSERT_EQ(0, ::truncate(keychain.file(kItem).c_str(), c.sparseSize));
        }
        start();
        EXPECT_EQ(shop()->getCoins(), c.coins);
        EXPECT_EQ(shop()->getTickets(), c.tickets);
        EXPECT_EQ(c.damaged, fileExists(keychain.file(std::string(kItem) + ".damaged.1")));
        if (c.damaged && c.sparseSize == 0) {
            EXPECT_EQ(c.item, testsupport::readFile(keychain.file(std::string(kItem) + ".damaged.1")));
        }
        quit();
        if (c.damaged) {
            EXPECT_EQ(item(), MyProfile::checkString(777, 9)) << "the next save writes a whole item";
        }
    }
}

// Balances below zero, from the file or from a check string that fits them, are read as none.
TEST_F(MyProfileTest, BalancesBelowZeroAreReadAsNone) {
    const std::string file = _documents.file("player.profile");
    struct Case {
        int32_t fileCoins, fileTickets;
        std::string item;  // "-": no item
        int32_t coins, tickets;
    } cases[] = {
        {-50, -2, "-", 0, 0},
        {-1, 4, "-", 0, 4},
        {(int32_t)INT32_MIN, 3, "-", 0, 3},
        {777, 9, "-5.-3." + md5Hex("-5-3"), 0, 0},
        {777, 9, "12.-3." + md5Hex("12-3"), 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fileCoins) + " " + std::to_string(c.fileTickets) + " " + c.item);
        ::unlink(keychain.file(kItem).c_str());
        writeProfile(file, {{"coins", Bytes().u32((uint32_t)c.fileCoins).b},
                            {"tickets", Bytes().u32((uint32_t)c.fileTickets).b}});
        if (c.item != "-")
            testsupport::writeFile(keychain.file(kItem), c.item);
        start();
        EXPECT_EQ(shop()->getCoins(), c.coins);
        EXPECT_EQ(shop()->getTickets(), c.tickets);
        quit();
    }
}

// The keychain never holds amounts the file does not: it is written after the file, removed when
// it cannot be written, and removed before a changed file is written.
TEST_F(MyProfileTest, KeychainFollowsTheFileWhateverFails) {
    start();
    shop()->setCoins(120);
    shop()->setTickets(3);
    ASSERT_TRUE(SocialPlatform::instance().saveProfile());
    EXPECT_EQ(item(), MyProfile::checkString(120, 3));

    // The file cannot be written: the keychain does not run ahead of it.
    shop()->setCoins(9000);
    ProfileStore& store = SocialPlatform::instance().profileStore();
    const std::string path = store.path();
    store.setFile(_documents.file("missing/player.profile"), "zeLVAN", "86420975");
    EXPECT_FALSE(SocialPlatform::instance().saveProfile());
    EXPECT_NE(item(), MyProfile::checkString(9000, 3));
    store.setFile(path, "zeLVAN", "86420975");
    quit();  // saves 9000 for real
    EXPECT_EQ(item(), MyProfile::checkString(9000, 3));

    // The keychain cannot be written after the file: the item goes, the file decides.
    start();
    EXPECT_EQ(shop()->getCoins(), 9000);
    shop()->setCoins(42);
    platform::socialSwitches().keychainWritesFail = true;
    testsupport::LogCapture log;
    quit();
    EXPECT_FALSE(fileExists(keychain.file(kItem)));
    platform::socialSwitches().keychainWritesFail = false;
    start();
    EXPECT_EQ(shop()->getCoins(), 42) << "nothing granted or lost";
    EXPECT_EQ(shop()->getTickets(), 3);
    quit();
    EXPECT_EQ(item(), MyProfile::checkString(42, 3)) << "the next save writes it again";
}

// A keychain that can be neither written nor cleared (a read-only folder) keeps an item older than
// the file: the file names it as behind, so the file decides at the next start; the save is not
// taken for done until the keychain follows.
TEST_F(MyProfileTest, AKeychainThatCannotBeUpdatedNeverOverridesANewerFile) {
    start();
    shop()->setCoins(3315);
    ASSERT_TRUE(SocialPlatform::instance().saveProfile());
    ASSERT_EQ(item(), MyProfile::checkString(3315, 1));

    platform::socialSwitches().keychainWritesFail = true;
    platform::socialSwitches().keychainRemovesFail = true;
    shop()->setCoins(8315);
    {
        testsupport::LogCapture log;
        EXPECT_FALSE(SocialPlatform::instance().saveProfile()) << "the keychain is behind the file";
        EXPECT_TRUE(log.contains("could neither be written nor cleared"));
        EXPECT_FALSE(log.contains("its item is removed"));
    }
    quit();
    EXPECT_EQ(item(), MyProfile::checkString(3315, 1)) << "the folder refused every change";

    start();
    EXPECT_EQ(shop()->getCoins(), 8315) << "the file decides over the item it names as behind";
    quit();

    platform::socialSwitches().keychainWritesFail = false;
    platform::socialSwitches().keychainRemovesFail = false;
    start();
    EXPECT_EQ(shop()->getCoins(), 8315);
    EXPECT_TRUE(SocialPlatform::instance().saveProfile());
    EXPECT_EQ(item(), MyProfile::checkString(8315, 1)) << "the keychain follows once it can";
    quit();
    ProfileChunkMap chunks, keys;
    readProfile(_documents.file("player.profile"), chunks);
    ProfileChunkMap::read(keys, chunks.get("playerdata"));
    EXPECT_FALSE(keys.contains(MyProfile::kKeychainBehindKey));

    // A file that only claims some other item is behind does not beat the keychain's check.
    writeProfile(_documents.file("player.profile"), {{"coins", Bytes().u32(99999).b},
                                                     {"keychainBehind", Bytes().str("1.1." + md5Hex("11")).b}});
    start();
    EXPECT_EQ(shop()->getCoins(), 8315);
    quit();
}

// The shop's record list is written the same at every start: no nameless rows, no item twice.
TEST_F(MyProfileTest, TheShopRecordDoesNotGrowFromStartToStart) {
    const std::string file = _documents.file("player.profile");
    // As an earlier version left it: a nameless row and an unknown item twice.
    start();
    const std::string character = firstItem(shop(), MenuShopExt::KindCharacter, true)->_name;
    quit();
    writeProfile(file, {{"shop", Bytes().u32(4).str(character).u32(0).str("").u32(0).str("futureTrain").u32(2)
                                     .str("futureTrain").u32(1).b}});
    std::vector<std::pair<std::string, int32_t>> previous;
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE(run);
        start();
        quit();
        ProfileChunkMap chunks, keys;
        readProfile(file, chunks);
        ProfileChunkMap::read(keys, chunks.get("playerdata"));
        FileBuffer& shopKey = keys.get("shop");
        std::vector<std::pair<std::string, int32_t>> records;
        uint32_t count = 0;
        ASSERT_EQ(4u, shopKey.read(&count, 4));
        for (uint32_t i = 0; i < count; ++i) {
            std::string name = FileBuffer::readString(shopKey);
            int32_t level = 0;
            ASSERT_EQ(4u, shopKey.read(&level, 4));
            records.emplace_back(name, level);
        }
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_FALSE(records[i].first.empty()) << "record " << i;
            for (size_t j = 0; j < i; ++j)
                EXPECT_NE(records[i].first, records[j].first);
        }
        EXPECT_EQ(1, std::count(records.begin(), records.end(), std::make_pair(std::string("futureTrain"), 2)));
        if (run > 0) {
            EXPECT_EQ(records, previous);
        }
        previous = records;
    }
}

// A map page without regions (or without the saved one) keeps the region the player paid for.
TEST_F(MyProfileTest, ARegionTheMapDoesNotKnowStaysSaved) {
    start();
    MenuMapExt02* map = Stage::get()->getMenu()->getMapExt();
    ASSERT_TRUE(map->selectContinent("hills"));
    quit();

    load("[menu_map_extension02]\ncontinents = { }\n", false);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Stage::get()->getMenu()->getMapExt()->getCurrent(), nullptr);
    quit();

    start();
    map = Stage::get()->getMenu()->getMapExt();
    ASSERT_NE(map->getCurrent(), nullptr);
    EXPECT_EQ(map->getCurrent()->name, "hills");
    // Travelling elsewhere replaces it as before.
    ASSERT_TRUE(map->selectContinent("meadow"));
    quit();
    start();
    EXPECT_EQ(Stage::get()->getMenu()->getMapExt()->getCurrent()->name, "meadow");
    quit();
}

// Damaged "playerdata" content: nothing is granted, nothing spins, the start items stay.
TEST_F(MyProfileTest, DamagedShopAndMissionRecordsGrantNothing) {
    // Find the sample catalogue's names first.
    start();
    const std::string startCharacter = firstItem(shop(), MenuShopExt::KindCharacter, true)->_name;
    const std::string startTrain = firstItem(shop(), MenuShopExt::KindTrain, true)->_name;
    const std::string otherCharacter = firstItem(shop(), MenuShopExt::KindCharacter, false)->_name;
    const std::string otherTrain = firstItem(shop(), MenuShopExt::KindTrain, false)->_name;
    std::string boost;
    int32_t boostLevels = 0;
    for (MenuShopExt::Item* it : shop()->getItems()) {
        MenuShopExt::ItemInfo info;
        shop()->describeItem(info, it->_name);
        if (it->_kind == MenuShopExt::KindItem && info.levelCount > 1) {
            boost = it->_name;
            boostLevels = info.levelCount;
            break;
        }
    }
    ASSERT_FALSE(boost.empty());
    ASSERT_FALSE(owned(shop(), otherCharacter));
    quit();

    const std::string file = _documents.file("player.profile");
    {
        SCOPED_TRACE("levels out of range, an unknown item, an unowned selection, a record cut short");
        Bytes shopRecords;
        shopRecords.u32(5)
            .str(startCharacter).u32((uint32_t)-1000)
            .str(boost).u32(1000)
            .str("futureTrain").u32(2)
            .str(otherTrain).u32((uint32_t)-1);
        shopRecords.str(otherCharacter).b += std::string("\x01\x00", 2);  // level cut short
        writeProfile(file, {{"shop", shopRecords.b},
                            {"trainSelect", Bytes().str(otherTrain).b},
                            {"characterSelect", Bytes().str(otherCharacter).b},
                            {"futureKey", "abc"}});
        start();
        EXPECT_TRUE(owned(shop(), startCharacter)) << "the start character stays owned";
        EXPECT_EQ(levelOf(shop(), boost), boostLevels - 1) << "levels held to the item's range";
        EXPECT_FALSE(owned(shop(), otherCharacter)) << "a record cut short grants nothing";
        EXPECT_EQ(firstItem(shop(), MenuShopExt::KindCharacter, true)->_name, startCharacter);
        EXPECT_EQ(firstItem(shop(), MenuShopExt::KindTrain, true)->_name, startTrain)
            << "a saved choice that is not owned falls back to the start item";
        quit();
        // The unknown item and key are written back for the version that knows them.
        ProfileChunkMap chunks, keys;
        readProfile(file, chunks);
        ProfileChunkMap::read(keys, chunks.get("playerdata"));
        ASSERT_TRUE(keys.contains("futureKey"));
        const FileBuffer& shopKey = keys.get("shop");
        const std::string bytes((const char*)shopKey.data(), (size_t)shopKey.size());
        EXPECT_NE(bytes.find(Bytes().str("futureTrain").u32(2).b), std::string::npos);
        EXPECT_TRUE(chunks.contains(MyProfile::kCreditsChunk));
    }
    {
        SCOPED_TRACE("counts of 0xFFFFFFFF over nothing; a boost level of -1000");
        writeProfile(file, {{"shop", Bytes().u32(0xFFFFFFFFu).b},
                            {"mission", Bytes().f32(10).u32(0xFFFFFFFFu).b}});
        start();
        EXPECT_TRUE(owned(shop(), startCharacter));
        EXPECT_FALSE(owned(shop(), otherCharacter));
        EXPECT_FLOAT_EQ(Stage::get()->getMenu()->getMissionExt()->getBestDistance(), 10);
        quit();
        writeProfile(file, {{"shop", Bytes().u32(1).str(boost).u32((uint32_t)-1000).b}});
        start();
        EXPECT_EQ(levelOf(shop(), boost), -1);
        quit();
    }
    {
        SCOPED_TRACE("mission block: best distance never lowered; a changed waypoint count keeps the gifts");
        start();
        MenuMissionExt* missions = Stage::get()->getMenu()->getMissionExt();
        MenuMissionExt::MissionMap* map = missions->getMaps().front();
        map->waypoints[0].giftWaiting = true;
        missions->setBestDistance(900);
        Bytes block;
        block.f32(500).u32(2).str("nowhere").f32(1).f32(1).u32(1).u32(2).u32(1).u32(1);
        block.str(map->name).f32(100).f32(80).u32(1).u32((uint32_t)map->waypoints.size() + 1);
        for (size_t i = 0; i <= map->waypoints.size(); ++i)
            block.u32(0);
        writeProfile(file, {{"mission", block.b}});
        SocialPlatform::instance().loadProfile();
        EXPECT_FLOAT_EQ(missions->getBestDistance(), 900);
        EXPECT_FLOAT_EQ(map->travelled, 100);
        EXPECT_FLOAT_EQ(map->best, 80);
        EXPECT_TRUE(map->trainWaiting);
        EXPECT_TRUE(map->waypoints[0].giftWaiting);
        quit();
    }
}

// A transaction is credited once, even when the store delivers it again after a restart; nothing
// is credited before the profile is in the menus.
TEST_F(MyProfileTest, CreditedTransactionsAreKeptAcrossRestarts) {
    {
        MyProfile early;  // no stage, nothing loaded
        EXPECT_FALSE(early.canCredit());
        EXPECT_FALSE(early.markTransactionCredited("t-1"));
    }
    start();
    ASSERT_TRUE(profile()->canCredit());
    EXPECT_FALSE(profile()->markTransactionCredited(""));
    EXPECT_TRUE(profile()->markTransactionCredited("t-1"));
    EXPECT_FALSE(profile()->markTransactionCredited("t-1"));
    quit();
    start();
    EXPECT_TRUE(profile()->isTransactionCredited("t-1"));
    EXPECT_FALSE(profile()->markTransactionCredited("t-1"));
    EXPECT_TRUE(profile()->markTransactionCredited("t-2"));
    quit();
}

// The sample's game-centre scores name the game's own leaderboards: once the signed-in player's
// friends are known, their distances and the player's own reach the profiles, and the region's
// board ranks the friends who ran it.
TEST_F(MyProfileTest, TheSampleGameCentreScoresReachTheGamesOwnBoards) {
    start();
    MenuMissionExt* missions = _menu->getMissionExt();
    ASSERT_NE(missions, nullptr);
    ASSERT_NE(missions->getCurrentMap(), nullptr);
    const std::string overall = missions->_gamecenter, region = missions->getCurrentMap()->gamecenter;
    ASSERT_FALSE(overall.empty());
    ASSERT_FALSE(region.empty());
    ASSERT_NE(profile(), nullptr);
    for (int i = 0; i < 300 && profile()->getBestDistance(overall) == 0; ++i) {
        serviceTurn();
        frame();
    }
    EXPECT_EQ(profile()->getBestDistance(overall), 1200u);
    const FriendProfile* dee = nullptr;
    for (PlayerProfile* f : SocialPlatform::instance().getFriends())
        if (f->gameCenter && f->gameCenterId == "G:2001")
            dee = dynamic_cast<const FriendProfile*>(f);
    ASSERT_NE(dee, nullptr) << "the game centre's friend G:2001";
    EXPECT_EQ(dee->getBestDistance(overall), 3400u);
    EXPECT_EQ(dee->getBestDistance(region), 450u);
    const std::vector<RankingEntry> ranking = buildFriendsRanking(profile(), region, 3);
    ASSERT_EQ(ranking.size(), 3u);
    // A new player has run no metre of the region yet.
    EXPECT_EQ(ranking[0], RankingEntry("dee", 450u));
    EXPECT_EQ(ranking[1], RankingEntry("eli", 120u));
    EXPECT_EQ(ranking[2], RankingEntry("Me", 0u));
    quit();
}

}  // namespace
