#pragma once
// The checks of the program's start, before anything loads.

#include <string>
#include <vector>

#include "engine/plat_linux/host/HostOptions.h"

// What the start settled, for the host to use as it is.
struct HostStart {
    // The documents folder as resolved, made and locked: the platform's documents path.
    std::string documents;
    // The script's events, when the options name a script.
    bool scriptRead = false;
    std::vector<HostEvent> script;
};

// What the program's start needs before anything loads, checked in this order, the first fault
// ending the check. First what makes nothing: the documents folder's path (the option's, else
// ZELVAN_DOCUMENTS_DIR's, else "documents" in the working folder) resolved once, as the system
// walks it, and set as the platform's documents path; the content folder, whose configuration
// must load as the game will read it (a copy in the documents' data/ included); the script, a
// regular file of at most 4 MB that reads and has no bad line. Then the documents folder, made
// when missing and locked for this process (".zelvan.lock" in it, held until the process ends: no
// other game may use it meanwhile; a folder or a socket at the lock's name is kept aside as a
// damaged file is), before anything else is made; the keychain folder beside it, made when missing; both
// folders writable (a probe file as large as a save written, synced and removed in each); the
// screenshot folder, made when missing. False with the faults' lines in `errors` (one, or one a
// bad script line) and the exit status: 1 for the folders the game keeps and reads, 2 for what
// the options and the script ask. True with what was settled in `start`, when given.
bool checkHostStart(const HostOptions& options, std::vector<std::string>& errors, int& status,
                    HostStart* start = nullptr);

// Makes the folder and the folders above it that are missing (the owner may read, write and enter
// every folder made); false when one cannot be made.
bool makeFolders(const std::string& path);
// The folder exists or was made; why not otherwise.
bool makeFolder(const std::string& path, std::string& why);
