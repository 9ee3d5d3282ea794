// What the game needs of its configuration: the sample content gives all of it, and each gap
// that would stop the program (no level set, a set of one group, a group without levels, a
// level without rails, no train, a missing object file, an item that is no item, a screen the
// game opens by itself) is told under its key.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/ConfigStore.h"
#include "game/stage/ZelvanConfigNeeds.h"

namespace {

TEST(ConfigurationNeeds, TheSampleGivesThemAndEachGapIsToldUnderItsKey) {
    testsupport::TempDir documents;
    testsupport::ScopedStores content(testsupport::contentDir(), documents.path());
    const struct {
        const char* before;  // read before the sample's files: its values win
        std::vector<std::string> unmet;
    } cases[] = {
        {"", {}},
        {"[level]\nlevelSets = { regionMeadow nowhere }\n", {"nowhere.groups (2 level groups or more)"}},
        {"[level]\nlevelSets = { }\n", {"level.levelSets (a level set)"}},
        {"[meadow_g1]\nlevels = { }\n", {"meadow_g1.levels (the group's levels)"}},
        {"[scenes/l01.txt]\nrailGroups = { }\n", {"scenes/l01.txt.railGroups (the level's rails)"}},
        {"[actorPlayer]\nplayers = { }\n", {"actorPlayer.players (a train)"}},
        {"[trainRed]\nobjectFile = objects/actors/none.object\n",
         {"trainRed.objectFile (objects/actors/none.object is missing)"}},
        {"[charBear]\nobjectFile = \"\"\n", {"charBear.objectFile (an object file)"}},
        {"[levelItem]\nitems = { }\n", {"levelItem.items (the items the road lays)"}},
        {"[levelItemCoin]\nobjectFile = objects/actors/train_red.object\n",
         {"levelItemCoin.objectFile (objects/actors/train_red.object in actorItemGift.objectFiles or "
          "actorItemObstacle.objectFiles)"}},
        {"[title]\npages = { }\n[menu]\npages = { main shop }\n",
         {"title.pages (the loading screen)", "menu.pages (the tutorial screen)", "menu.pages (the hud screen)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        ConfigStore store;
        testsupport::writeFile(documents.file("data/configs/before.txt"), c.before);
        store.loadFile("configs/before.txt", "");
        store.loadMainFile("configs/config.txt");
        std::vector<std::string> unmet;
        Zelvan::configurationNeeds(store, unmet);
        EXPECT_EQ(c.unmet, unmet);
    }
}

}  // namespace
