#include "engine/plat_linux/PlatformPaths.h"
#include "engine/file.h"
#include "engine/platform_social.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace platform {

bool resolvePath(const std::string& path, std::string& resolved, std::string& why) {
    resolved.clear();
    if (path.empty()) {
        why = "no path";
        return false;
    }
    std::string base = "/";
    if (path[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) {
            why = std::string("the working folder: ") + std::strerror(errno);
            return false;
        }
        base = cwd;
    }
    // `base` is a folder that exists, under its real name; `missing` the names below it still to
    // be made. A name is only followed while nothing is missing: below a missing folder nothing
    // exists yet.
    std::vector<std::string> missing;
    auto shown = [&]() {
        std::string text = base;
        for (const std::string& name : missing)
            text += (text == "/" ? "" : "/") + name;
        return text;
    };
    for (size_t at = 0; at <= path.size();) {
        const size_t slash = std::min(path.find('/', at), path.size());
        const std::string name = path.substr(at, slash - at);
        at = slash + 1;
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            if (!missing.empty()) {
                missing.pop_back();
            } else {
                const size_t cut = base.find_last_of('/');
                base = cut == 0 || cut == std::string::npos ? std::string("/") : base.substr(0, cut);
            }
            continue;
        }
        if (!missing.empty()) {
            missing.push_back(name);
            continue;
        }
        const std::string next = base + (base == "/" ? "" : "/") + name;
        struct stat st;
        if (::lstat(next.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                why = "'" + next + "': " + std::strerror(errno);
                return false;
            }
            missing.push_back(name);
            continue;
        }
        char* real = ::realpath(next.c_str(), nullptr);
        if (!real) {
            // Links that lead back to themselves (or a chain longer than the system follows) are
            // not a link to nothing: the path is there, the system gives up on walking it.
            const int error = errno;
            why = "'" + next + "'";
            if (S_ISLNK(st.st_mode) && error == ELOOP)
                why += " is a link that loops";
            else if (S_ISLNK(st.st_mode) && (error == ENOENT || error == ENOTDIR))
                why += " is a link to nothing";
            else
                why += ": " + std::string(std::strerror(error));
            return false;
        }
        base = real;
        std::free(real);
        // The last name may be anything (the caller says what it wanted there); a name with more
        // below it must be a folder.
        const bool more = at < path.size() && path.find_first_not_of('/', at) != std::string::npos;
        if (more && (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
            why = "'" + next + "' is not a folder";
            return false;
        }
    }
    resolved = shown();
    why.clear();
    return true;
}

std::string canonicalPath(const std::string& path) {
    std::string resolved, why;
    if (resolvePath(path, resolved, why))
        return resolved;
    if (path.empty() || path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

namespace {

struct State {
    std::string bundle;
    std::string documents;
    std::string preferences;
    bool defaultsLoaded = false;
    std::map<std::string, std::string> defaults;
    std::mutex lock;
};

State* makeState() {
    State* s = new State();
    const char* content = std::getenv("ZELVAN_CONTENT_DIR");
    s->bundle = content && *content ? content : "content";
    const char* docs = std::getenv("ZELVAN_DOCUMENTS_DIR");
    s->documents = canonicalPath(docs && *docs ? docs : "documents");
    return s;
}

// Made once on first use (thread-safe) and kept for the whole process, so paths stay valid
// for code that runs during static destruction.
State& state() {
    static State* s = makeState();
    return *s;
}

std::string defaultsFile(State& s) {
    const std::string& dir = s.preferences.empty() ? s.documents : s.preferences;
    return dir + "/.userdefaults";
}

// One "key=value" line a default; values hold no line ends.
void loadDefaults(State& s) {
    if (s.defaultsLoaded)
        return;
    s.defaultsLoaded = true;
    s.defaults.clear();
    // Anything but a regular file there (a pipe would block the start for good) holds no defaults,
    // nor does a file far larger than any list of defaults.
    const std::string path = defaultsFile(s);
    // A save killed between writing and renaming leaves its temporary file; the file itself is whole.
    ::unlink(durableTempPath(path).c_str());
    const char* refused = nullptr;
    FILE* f = openRegularFile(path, "rb", &refused, false, kMaxTextFileBytes);
    if (!f) {
        if (refused)
            std::fprintf(stderr, "[platform] user defaults '%s' %s; none are read\n", path.c_str(), refused);
        return;
    }
    char line[4096];
    while (std::fgets(line, sizeof(line), f)) {
        size_t len = std::strlen(line);
        while (len && (line[len - 1] == '\n' || line[len - 1] == '\r'))
            line[--len] = 0;
        char* eq = std::strchr(line, '=');
        if (!eq)
            continue;
        *eq = 0;
        s.defaults[line] = eq + 1;
    }
    std::fclose(f);
}

// Replaced whole (writeFileDurably): a full disk or a failed write keeps the previous file.
void saveDefaults(State& s) {
    std::string text;
    for (auto& kv : s.defaults)
        text += kv.first + "=" + kv.second + "\n";
    const std::string path = defaultsFile(s);
    if (!writeFileDurably(path, text.data(), text.size()))
        std::fprintf(stderr, "[platform] user defaults not saved, '%s' kept\n", path.c_str());
}

bool lookup(const char* key, std::string& value) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    loadDefaults(s);
    auto it = s.defaults.find(key ? key : "");
    if (it == s.defaults.end())
        return false;
    value = it->second;
    return true;
}

}  // namespace

void setBundlePath(const std::string& path) { state().bundle = path; }
const std::string& bundlePath() { return state().bundle; }

// One folder has one name: the keychain's folder and every file are named after it, so "KA",
// "KA/", "./KA" or a link to it must not each lead to keychain folders of their own.
void setDocumentsPath(const std::string& path) {
    const std::string canonical = canonicalPath(path);
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.documents = canonical;
    s.defaultsLoaded = false;
}
const std::string& documentsPath() { return state().documents; }

void setPreferencesPath(const std::string& path) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.preferences = path;
    s.defaultsLoaded = false;
}

void reloadUserDefaults() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.defaultsLoaded = false;
}

void setUserDefault(const std::string& key, const std::string& value) {
    // One "key=value" line a default: a key with '=' or a line end, or a value with a line end,
    // would read back as other keys, so it is refused.
    if (key.empty() || key.find_first_of("=\r\n") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos) {
        std::fprintf(stderr, "[platform::setUserDefault] refused key '%s': '=' or line end in key or value\n",
                     key.c_str());
        return;
    }
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    loadDefaults(s);
    s.defaults[key] = value;
    saveDefaults(s);
}

void removeUserDefault(const std::string& key) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    loadDefaults(s);
    s.defaults.erase(key);
    saveDefaults(s);
}

}  // namespace platform

void getBundleDataPath(std::string& out, const char* name) {
    out = platform::bundlePath() + "/data/" + (name ? name : "");
}

void getDocumentsPath(std::string& out, const char* name) {
    out = platform::documentsPath() + "/" + (name ? name : "");
}

// Booleans are stored as text as the platform does: "1"/"true"/"yes" read as true.
bool getUserDefaultBool(const char* key) {
    std::string v;
    if (!platform::lookup(key, v))
        return false;
    if (v == "true" || v == "YES" || v == "yes")
        return true;
    return std::atof(v.c_str()) != 0.0;
}

int getUserDefaultInt(const char* key, int) {
    // The stored integer counts only when the key also reads as a true boolean; otherwise 0.
    if (!getUserDefaultBool(key))
        return 0;
    std::string v;
    platform::lookup(key, v);
    if (v == "true" || v == "YES" || v == "yes")
        return 1;
    return std::atoi(v.c_str());
}

float getUserDefaultFloat(const char* key, float defaultValue) {
    std::string v;
    if (!platform::lookup(key, v))
        return defaultValue;
    return (float)std::atof(v.c_str());
}

namespace platform {

bool getUserDefaultString(const std::string& key, std::string& value) { return lookup(key.c_str(), value); }

}  // namespace platform
