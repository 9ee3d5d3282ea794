#pragma once
// Reading an actor's keys: each reader looks up prefix + key and leaves the field as it is when
// the store has no value, so a class reads its shared section first and the object's own
// section second, and the object's values win.

#include <string>
#include <vector>

#include "engine/ConfigStore.h"
#include "engine/math.h"

namespace Zelvan {
namespace actorkeys {

inline std::string key(const std::string& prefix, const char* name) { return prefix + name; }

inline void readFloat(const std::string& prefix, const char* name, float& field) {
    field = ConfigStore::instance().getFloat(key(prefix, name), field);
}

// A number truncated towards zero.
inline void readInt(const std::string& prefix, const char* name, int32_t& field) {
    field = ConfigStore::instance().getInteger(key(prefix, name), field);
}

// A number rounded half up (x + 0.5, then cut toward zero) into an integer.
inline void readRoundedInt(const std::string& prefix, const char* name, int32_t& field) {
    field = ConfigStore::instance().getRoundedInteger(key(prefix, name), field);
}

inline void readBool(const std::string& prefix, const char* name, bool& field) {
    field = ConfigStore::instance().getBool(key(prefix, name), field);
}

inline void readString(const std::string& prefix, const char* name, std::string& field) {
    if (const char* text = ConfigStore::instance().getString(key(prefix, name), nullptr))
        field = text;
}

// A vector is written "x,y,z"; the list form "{ x y z }" is read too.
inline void readVector3(const std::string& prefix, const char* name, Vector3& field) {
    const std::string k = key(prefix, name);
    if (const char* text = ConfigStore::instance().getString(k, nullptr))
        Vector3FromString(field, text);
    else
        field = ConfigStore::instance().getVector3(k, field);
}

// The text of the key, or null when it has none.
inline const char* findString(const std::string& prefix, const char* name) {
    return ConfigStore::instance().getString(key(prefix, name), nullptr);
}

}  // namespace actorkeys
}  // namespace Zelvan
