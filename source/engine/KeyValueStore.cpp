#include "engine/KeyValueStore.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <utility>
#include <vector>

#include "engine/file.h"
#include "engine/utils.h"

namespace {

typedef std::vector<std::pair<std::string, std::string>> Cache;

Cache& cache() {
    static Cache entries;
    return entries;
}

std::string* cached(const char* key) {
    for (auto& entry : cache())
        if (entry.first == key)
            return &entry.second;
    return nullptr;
}

const size_t kMaxReadLength = 1023;

}  // namespace

void st_SetValue(const char* key, const char* value) {
    if (!key || !*key) {
        Logger::error("[st_SetValue] Failed. Key: '%s' Value: '%s'", key ? key : "", value ? value : "");
        return;
    }
    if (!value)
        value = "";
    // Written beside the key's file and renamed over it: a crash or a full disk leaves the old
    // value, never an empty or cut one.
    std::string path;
    File::writeStorePath(path, key);
    if (!writeFileDurably(path, value, std::strlen(value))) {
        Logger::error("[st_SetValue] Failed. Key: '%s' Value: '%s'", key, value);
        return;
    }
    if (std::string* entry = cached(key))
        *entry = value;
    else
        cache().emplace_back(key, value);
}

void st_GetValue(const char* key, std::string& out, const char* defaultText) {
    if (key && *key) {
        if (const std::string* entry = cached(key)) {
            out = *entry;
            return;
        }
        std::string path;
        File::writeStorePath(path, key);
        // A write killed before its rename leaves its temporary file; the key's own file is whole.
        ::unlink(durableTempPath(path).c_str());
        File file;
        // A key never written has no file: that is the normal first-run case, not an error.
        if (file.open(path.c_str(), "rt", StoreRaw, 0)) {
            std::string text;
            int c;
            while (text.size() < kMaxReadLength && (c = std::fgetc(file.handle())) != EOF)
                text += (char)c;
            file.close();
            cache().emplace_back(key, text);
            out = text;
            return;
        }
        if (pathExists(path.c_str()))
            Logger::error("[st_GetValue] '%s' cannot be read; the default is used", path.c_str());
    }
    out = defaultText ? defaultText : "";
}

void st_SetFloat(const char* key, float x) {
    char text[512];
    std::snprintf(text, sizeof(text), "%.12f", x);
    st_SetValue(key, text);
}

float st_GetFloat(const char* key, float defaultValue) {
    char defaultText[512];
    std::snprintf(defaultText, sizeof(defaultText), "%.12f", defaultValue);
    std::string text;
    st_GetValue(key, text, defaultText);
    float value = defaultValue;
    std::sscanf(text.c_str(), "%f", &value);
    return value;
}

void st_ResetCacheForTests() { cache().clear(); }
