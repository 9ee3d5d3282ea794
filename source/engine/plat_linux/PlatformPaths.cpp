#include "engine/plat_linux/PlatformPaths.h"
#include "engine/file.h"
#include "engine/platform_social.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace platform {

// The folder's path with every link, ".", ".." and repeated or trailing '/' resolved, from the
// root. Its nearest folder that exists is asked of the system; what follows it does not exist yet,
// holds no link, and is joined to it as written.
std::string canonicalPath(const std::string& path) {
    if (path.empty())
        return path;
    std::string absolute = path;
    if (path[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return path;
        absolute = std::string(cwd) + "/" + path;
    }
    std::vector<std::string> pieces;
    for (size_t at = 0; at <= absolute.size();) {
        const size_t slash = std::min(absolute.find('/', at), absolute.size());
        const std::string piece = absolute.substr(at, slash - at);
        if (!piece.empty() && piece != ".")
            pieces.push_back(piece);
        at = slash + 1;
    }
    // The longest leading part the system resolves.
    size_t known = pieces.size();
    std::string base;
    for (;; --known) {
        std::string prefix = "/";
        for (size_t i = 0; i < known; ++i)
            prefix += (i ? "/" : "") + pieces[i];
        if (char* real = ::realpath(prefix.c_str(), nullptr)) {
            base = real;
            std::free(real);
            break;
        }
        if (known == 0)
            return absolute;
    }
    for (size_t i = known; i < pieces.size(); ++i) {
        if (pieces[i] == "..") {
            const size_t slash = base.find_last_of('/');
            base = slash == 0 || slash == std::string::npos ? std::string("/") : base.substr(0, slash);
        } else {
            base += (base == "/" ? "" : "/") + pieces[i];
        }
    }
    return base;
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
    // Anything but a regular file there (a pipe would block the start for good) holds no defaults.
    const std::string path = defaultsFile(s);
    // A save killed between writing and renaming leaves its temporary file; the file itself is whole.
    ::unlink(durableTempPath(path).c_str());
    const char* refused = nullptr;
    FILE* f = openRegularFile(path, "rb", &refused);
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
