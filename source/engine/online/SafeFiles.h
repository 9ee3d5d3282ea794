#pragma once
// File helpers of the online services: checking identifiers that end up inside file names.
// Replacing a file so that a crash never leaves it half written (writeFileDurably) and keeping a
// damaged file out of the way of the next save (moveFileAside) are the engine core's, in
// engine/file.h.

#include <cstddef>
#include <string>

#include "engine/file.h"

// True when an identifier may be used inside a file name: not empty, only ASCII letters, digits and
// ':', '_', '.', '-', and no "..". Service ids come from the network and are never trusted as paths.
bool isSafeFileId(const std::string& id);
