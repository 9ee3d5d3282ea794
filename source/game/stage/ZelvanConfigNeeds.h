#pragma once
// What the game cannot start or run without, of its configuration: the lists and keys the stage,
// the loader and a run stop the program over when they are missing. The configuration store asks
// it of every reading of the main file (the start's check and the stage's own), so a documents'
// copy that lacks any of it gives way to the bundle's copy and a content that lacks it is refused
// at the start.

#include <string>
#include <vector>

class ConfigStore;

namespace Zelvan {

// Each need the values of `config` leave unmet, as the key and what of it is wanted.
void configurationNeeds(const ConfigStore& config, std::vector<std::string>& unmet);

// Tells the configuration store the game's needs; before anything reads the main file.
void registerConfigurationNeeds();

}  // namespace Zelvan
