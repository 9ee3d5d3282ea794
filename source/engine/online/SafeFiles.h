#pragma once
// File helpers of the online services: keeping a damaged file out of the way of the next save,
// and checking identifiers that end up inside file names. Replacing a file so that a crash never
// leaves it half written (writeFileDurably) is the engine core's, in engine/file.h.

#include <cstddef>
#include <string>

#include "engine/file.h"

// How many damaged copies of one file are kept.
const size_t kDamagedCopies = 5;

// Renames a file that could not be read to "<path>.damaged.<n>", n one past the highest number
// there, so that the next save does not destroy what may still be recovered from it and a second
// damage does not replace the first; of more than kDamagedCopies copies the oldest are removed.
// True when it was moved.
bool moveFileAside(const std::string& path, std::string* movedTo = nullptr);

// True when an identifier may be used inside a file name: not empty, only ASCII letters, digits and
// ':', '_', '.', '-', and no "..". Service ids come from the network and are never trusted as paths.
bool isSafeFileId(const std::string& id);
