#pragma once
// The checks of the program's start, before anything loads.

#include <string>
#include <vector>

#include "engine/plat_linux/host/HostOptions.h"

// What the program's start needs before anything loads, checked in this order, the first fault
// ending the check: the documents folder (the option's, else ZELVAN_DOCUMENTS_DIR's, else
// "documents" in the working folder), set as the platform's documents path under its canonical
// name and made when missing; the documents folder locked for this process (".zelvan.lock" in it,
// held until the process ends: no other game may use it meanwhile), before anything else is made;
// the keychain folder beside it, made when missing; both folders writable (a probe file as large
// as a save written, synced and removed in each); the content folder, whose configuration must
// load as the game will read it (a copy in the documents' data/ included); the screenshot folder,
// made when missing; the script, a regular file of at most 4 MB that reads and has no bad line.
// False with the faults' lines in `errors` (one, or one a bad script line) and the exit status: 1
// for the folders the game keeps and reads, 2 for what the options and the script ask.
bool checkHostStart(const HostOptions& options, std::vector<std::string>& errors, int& status);

// Makes the folder and the folders above it that are missing (the owner may read, write and enter
// every folder made); false when one cannot be made.
bool makeFolders(const std::string& path);
// The folder exists or was made; why not otherwise.
bool makeFolder(const std::string& path, std::string& why);
