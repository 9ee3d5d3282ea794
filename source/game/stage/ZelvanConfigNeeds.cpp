#include "game/stage/ZelvanConfigNeeds.h"

#include <algorithm>
#include <set>

#include "engine/ConfigStore.h"
#include "engine/file.h"

namespace Zelvan {

namespace {

// The object file under name + ".objectFile", when the read store has it; else the need is told.
std::string objectFileOf(const ConfigStore& config, const std::string& name, std::vector<std::string>& unmet) {
    const std::string key = name + ".objectFile";
    const std::string file = config.getString(key, "");
    if (file.empty()) {
        unmet.push_back(key + " (an object file)");
        return std::string();
    }
    if (!File::exists(file.c_str())) {
        unmet.push_back(key + " (" + file + " is missing)");
        return std::string();
    }
    return file;
}

}  // namespace

void configurationNeeds(const ConfigStore& config, std::vector<std::string>& unmet) {
    // The level sets: the stage registers every set of the list and needs one; a set needs two
    // groups or more; a group the road picks without levels ends the road under the train; the
    // level a run starts on needs rails to place the train on, and a level without them has none
    // for its enemies either, so every level a set's groups name has its rail groups.
    const ConfigStore::WordList& sets = config.getList("level.levelSets");
    if (sets.empty())
        unmet.push_back("level.levelSets (a level set)");
    std::set<std::string> seenSets, seenGroups, seenLevels;
    for (const std::string& set : sets) {
        if (!seenSets.insert(set).second)
            continue;
        const ConfigStore::WordList& groups = config.getList(set + ".groups");
        if (groups.size() < 2)
            unmet.push_back(set + ".groups (2 level groups or more)");
        for (const std::string& group : groups) {
            if (!seenGroups.insert(group).second)
                continue;
            const ConfigStore::WordList& levels = config.getList(group + ".levels");
            if (levels.empty())
                unmet.push_back(group + ".levels (the group's levels)");
            for (const std::string& level : levels)
                if (seenLevels.insert(level).second && config.getList(level + ".railGroups").empty())
                    unmet.push_back(level + ".railGroups (the level's rails)");
        }
    }

    // A run needs a train; the loader makes every train and character of the lists from its
    // object file and stops the program when one is missing.
    const ConfigStore::WordList& players = config.getList("actorPlayer.players");
    if (players.empty())
        unmet.push_back("actorPlayer.players (a train)");
    for (const std::string& player : players)
        objectFileOf(config, player, unmet);
    for (const std::string& character : config.getList("actorCharacter.characters"))
        objectFileOf(config, character, unmet);

    // The items the road lays (coins, tickets, letters, boosts): each is made from an object file
    // that one of the item classes' lists names, or the program stops.
    const ConfigStore::WordList& items = config.getList("levelItem.items");
    if (items.empty())
        unmet.push_back("levelItem.items (the items the road lays)");
    const ConfigStore::WordList& gifts = config.getList("actorItemGift.objectFiles");
    const ConfigStore::WordList& obstacles = config.getList("actorItemObstacle.objectFiles");
    for (const std::string& item : items) {
        const std::string file = objectFileOf(config, item, unmet);
        if (!file.empty() && std::find(gifts.begin(), gifts.end(), file) == gifts.end() &&
            std::find(obstacles.begin(), obstacles.end(), file) == obstacles.end())
            unmet.push_back(item + ".objectFile (" + file +
                            " in actorItemGift.objectFiles or actorItemObstacle.objectFiles)");
    }

    // The screens the game opens by itself: the loading screen, the first one after it (the
    // tutorial at a first start, else the main menu) and the run's. Without them the player
    // looks at nothing for good.
    const struct {
        const char* key;
        const char* page;
    } screens[] = {{"title.pages", "loading"}, {"menu.pages", "tutorial"}, {"menu.pages", "main"},
                   {"menu.pages", "hud"}};
    for (const auto& screen : screens) {
        const ConfigStore::WordList& pages = config.getList(screen.key);
        if (std::find(pages.begin(), pages.end(), screen.page) == pages.end())
            unmet.push_back(std::string(screen.key) + " (the " + screen.page + " screen)");
    }
}

void registerConfigurationNeeds() { ConfigStore::setNeeds(&configurationNeeds); }

}  // namespace Zelvan
