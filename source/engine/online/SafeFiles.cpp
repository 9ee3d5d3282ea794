/*
 * Checks whether an identifier may go into a file name: it must be non-empty, use only whitelisted
 * characters and contain no "..".
 */
#include "engine/online/SafeFiles.h"

bool isSafeFileId(const std::string& id) {
    if (id.empty() || id.find("..") != std::string::npos)
        return false;
    for (unsigned char c : id) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
                  c == '_' || c == '.' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}
