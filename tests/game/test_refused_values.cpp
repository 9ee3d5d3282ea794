// Configured lengths, spacings and axes that would hang the game's start or stop it: each is
// refused as a content error (the value it had stays, or the key's default), the game loads and
// plays a few seconds, and the refused key is logged once, however many instances of an object,
// levels or frames read it. Each column of values is one load of the game with every row's line.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "GameFixture.h"
#include "engine_game/Scene.h"
#include "engine_game/World.h"
#include "game/actors/ZelvanActorItem.h"
#include "game/track/ZelvanLevel.h"
#include "game/track/ZelvanRailSet.h"
#include "game/track/ZelvanRoad.h"

namespace {

const char* const kCoin = "objects/items/coin.object";

// What a row reads of the loaded game, as a whole number (lengths in thousandths).
using Read = std::function<int64_t(Stage*)>;

int64_t milli(float v) { return std::isfinite(v) ? (int64_t)std::lround(v * 1000.0f) : INT64_MIN; }

// Every level of the road, behind and ahead.
std::vector<Level*> roadLevels(Stage* stage) {
    std::vector<Level*> levels = stage->getRoad()->behindLevels;
    levels.insert(levels.end(), stage->getRoad()->aheadLevels.begin(), stage->getRoad()->aheadLevels.end());
    return levels;
}

struct Row {
    const char* name;
    const char* fixture;  // "V" stands for the column's value
    const char* values[4];
    Read read;
    int64_t expected[4];
    const char* logged;  // the text of the refusal's line
    int lines[4];        // how many lines hold it
};

std::vector<Row> rows() {
    return {
        // Read by every coin the pools make; a spacing far below a coin's size lays bounded rows.
        {"coin spacing",
         "[objects/items/coin.object]\ndensity = V\n",
         {"0", "-0", "-1e30", "0.0001"},
         [](Stage* stage) {
             ObjectPool* pool = stage->getWorld()->getObjectPool(kCoin);
             Object* coin = pool ? pool->acquire(0) : nullptr;
             auto* item = dynamic_cast<ActorItem*>(coin);
             const int64_t density = item ? std::lround(item->_density * 10000.0f) : INT64_MIN;
             if (coin)
                 pool->release(coin);
             size_t longest = 0;
             for (Level* level : roadLevels(stage))
                 for (const Level::GiftRow& row : level->giftRows)
                     longest = std::max(longest, row.items.size());
             return longest <= 256 ? density : -(int64_t)longest;
         },
         {10000, 10000, 10000, 1},  // the shared section's spacing of 1 m, or the smallest
         "objects/items/coin.object",
         {1, 1, 1, 1}},
        {"road ahead",
         "[road]\ndistanceBefore = V\n",
         {"3e9", "-0", "-1e30", "nan"},
         [](Stage* stage) { return milli(stage->getRoad()->distanceBefore); },
         {100000, 100000, 100000, 100000},
         "road.distanceBefore",
         {1, 1, 1, 0}},
        {"train placement",
         "[trainRed]\nrailOffset = V\n",
         {"0,3e9,0", "nan,0,0", "-1e30,0,0", "0,0,inf"},
         [](Stage* stage) { return milli(stage->getPlayer()->_railOffset.length()); },
         {0, 0, 0, 0},  // the shared section's (none)
         "trainRed.railOffset",
         {1, 1, 1, 1}},
        {"train's rear wheel",
         "[trainRed]\nrailWheel1 = V\n",
         {"-3e9", "-1e30", "-0", "nan"},
         [](Stage* stage) { return milli(stage->getPlayer()->_railWheel1); },
         {-1200, -1200, 0, -1200},
         "trainRed.railWheel1",
         {1, 1, 0, 0}},
        // An axis code beyond -3..3 is held to it, and one that then names the up axis is refused.
        {"rail direction axis",
         "[level]\nrailAxisDir = V\n",
         {"3e9", "-1e30", "3", "nan"},
         [](Stage* stage) {
             Level* level = stage->getRoad()->getCurrentLevel();
             return level && level->getLength() > 1 ? (int64_t)level->axisDir : -1;
         },
         {1, 1, 1, 1},
         "name one axis",
         {1, 1, 1, 0}},
        {"rail point merging",
         "[level]\nrailPointMergeDistance = V\n",
         {"3e9", "-1e30", "-0", "nan"},
         [](Stage* stage) {
             // Every sample level has its three lanes.
             int64_t fewest = INT64_MAX;
             for (Level* level : roadLevels(stage)) {
                 int64_t rails = 0;
                 for (RailSet* set : level->railSets)
                     rails += (int64_t)set->getRails().size();
                 fewest = std::min(fewest, rails);
             }
             return fewest >= 3 ? 1 : fewest;
         },
         {1, 1, 1, 1},
         "level.railPointMergeDistance",
         {1, 0, 0, 0}},
        {"on-rail distance",
         "[level]\nonRailDistance = V\n",
         {"-3e9", "0", "-0", "nan"},
         [](Stage* stage) {
             Level* level = stage->getRoad()->getCurrentLevel();
             return level ? milli(level->onRailDistance) : INT64_MIN;
         },
         {500, 500, 500, 500},
         "level.onRailDistance",
         {1, 1, 1, 0}},
    };
}

class RefusedValues : public GameFixture, public ::testing::WithParamInterface<int> {};

TEST_P(RefusedValues, AreLoggedOnceAndThePreviousValueKept) {
    const int column = GetParam();
    std::string fixture;
    for (const Row& row : rows())
        for (const char* c = row.fixture; *c; ++c)
            fixture += *c == 'V' && c[1] == '\n' ? std::string(row.values[column]) : std::string(1, *c);
    testsupport::LogCapture log;
    load(fixture);
    ASSERT_FALSE(HasFatalFailure());
    _menu->startRun();
    ASSERT_EQ(_stage->getState(), Stage::StateRunning);
    frames(240);
    EXPECT_GT(_stage->getRoad()->aheadLevels.size(), 1u);

    for (const Row& row : rows()) {
        SCOPED_TRACE(std::string(row.name) + " = " + row.values[column]);
        EXPECT_EQ(row.read(_stage), row.expected[column]);
        EXPECT_EQ(log.count(row.logged), row.lines[column]) << log.all();
    }
}

std::string columnName(const ::testing::TestParamInfo<int>& info) { return "Column" + std::to_string(info.param); }

INSTANTIATE_TEST_SUITE_P(Values, RefusedValues, ::testing::Range(0, 4), columnName);

}  // namespace
