#pragma once
// Linux stand-in for the platform's bundle and documents paths and its user defaults (the
// services themselves are declared in engine/platform.h). The bundle is the content folder; the
// documents folder is any writable folder. Both are settable so the desktop host and the tests
// can point them where they need.

#include <string>

#include "engine/platform.h"

namespace platform {

void setBundlePath(const std::string& path);
// The documents folder is kept under its canonical path (canonicalPath).
void setDocumentsPath(const std::string& path);

// The path from the root with links, ".", ".." and repeated or trailing '/' resolved (relative to
// the working folder), one name at a time as the system walks it once the missing folders on the
// way are made: a name that exists is followed (a link to where it leads), a missing one is a
// folder still to make, and ".." after it goes back to where it was made. False, with why, when
// the system could not walk it: a name on the way that is a file, a link to nothing, a folder
// that may not be entered, a link that loops.
bool resolvePath(const std::string& path, std::string& resolved, std::string& why);
// resolvePath's answer; a path it cannot walk is given back joined to the working folder.
std::string canonicalPath(const std::string& path);

// The folder holding the user-defaults file; defaults to the documents folder.
void setPreferencesPath(const std::string& path);

// Drops the cached user defaults so the next read loads the file again.
void reloadUserDefaults();

}  // namespace platform
