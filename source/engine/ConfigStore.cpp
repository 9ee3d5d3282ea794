#include "engine/ConfigStore.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>

#include "engine/FileBuffer.h"
#include "engine/file.h"
#include "engine/platform.h"
#include "engine/tokenizer.h"
#include "engine/utils.h"

namespace {

// A number only when the whole text is one: "12abc", "information" and "nan" are words. Taking
// a leading number as enough, as a plain "%f" read does, would store "12abc" as 12, and glibc's
// "%f" also reads "information" as infinity and "nano" as not-a-number: texts that happen to
// start that way would become numbers nobody wrote.
bool parseWholeNumber(const std::string& text, float& out) {
    const char* s = text.c_str();
    const char* p = s;
    if (*p == '+' || *p == '-')
        ++p;
    if (!((*p >= '0' && *p <= '9') || *p == '.'))
        return false;
    char* end = nullptr;
    errno = 0;
    float v = std::strtof(s, &end);
    if (end == s || *end != 0 || errno == ERANGE || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// The keys configError has logged. Loader steps and a stage's objects read keys on the main
// thread, but the store is global and a test may load from elsewhere: the set is locked.
std::mutex gReportedMutex;
std::set<std::string, std::less<>> gReported;

ConfigStore::Needs gNeeds = nullptr;

std::atomic<uint64_t> gFilesRead{0}, gMerges{0};

bool isSection(const std::string& token) {
    return token.size() >= 2 && token.front() == '[' && token.back() == ']';
}

}  // namespace

ConfigStore& ConfigStore::instance() {
    // Never destroyed: texts handed out by getString stay valid until the process ends.
    static ConfigStore* store = new ConfigStore;
    return *store;
}

ConfigStore::ConfigStore() {}

ConfigStore::Work ConfigStore::workForTests() {
    Work work;
    work.reads = gFilesRead.load();
    work.merges = gMerges.load();
    return work;
}

void ConfigStore::resetForTests() {
    {
        std::lock_guard<std::mutex> lock(gReportedMutex);
        gReported.clear();
    }
    _sectionNames.clear();
    _vectors.clear();
    _numbers.clear();
    _texts.clear();
    _flags.clear();
    _wordLists.clear();
    _tuples.clear();
}

// The copies of the files one reading meets, each read once, on its own: the documents' copy when
// there is one and it reads whole (one that gives nothing or stops at a fault is logged once and
// left), and the bundle's when it is wanted.
struct ConfigStore::Copies {
    struct Copy {
        std::string documentsPath, bundledPath;
        std::unique_ptr<ConfigStore> documents, bundled;
        uint32_t documentsEntries = 0, bundledEntries = 0;
    };

    Copies(const char* password_, bool quiet_) : password(password_ ? password_ : ""), quiet(quiet_) {}

    Copy& at(const std::string& name) {
        auto found = files.find(name);
        if (found != files.end())
            return found->second;
        Copy& copy = files[name];
        std::string path;
        File::resolvePath(path, name.c_str(), StoreRead);
        getBundleDataPath(copy.bundledPath, name.c_str());
        if (path == copy.bundledPath)
            return copy;
        // Judged by its size alone, in the one line that tells the copy passed over.
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (uint64_t)st.st_size > kMaxTextFileBytes) {
            if (!quiet)
                Logger::error("[ConfigStore::loadFile] '%s' is too large (%llu bytes; at most %llu); the bundle's "
                              "copy is read",
                              path.c_str(), (unsigned long long)st.st_size, (unsigned long long)kMaxTextFileBytes);
            return copy;
        }
        std::unique_ptr<ConfigStore> read(new ConfigStore);
        // The reader's own lines about a copy passed over are told in the one line that says so.
        LogHold held;
        const Reading r = read->loadPath(path, password.c_str());
        if (r.entries > 0 && r.whole) {
            held.release();
            copy.documentsPath = path;
            copy.documents = std::move(read);
            copy.documentsEntries = r.entries;
        } else {
            const std::string detail = File::triedDetail(held, path, name.c_str());
            // A copy in the documents' data that gives nothing (empty, random bytes, a damaged
            // seal) or breaks off (cut short) is a damaged one, not a wish for less configuration.
            std::string why = r.entries == 0 ? std::string("holds no configuration")
                                             : "is cut short or damaged (its reading stopped after " +
                                                   std::to_string(r.entries) + " entries)";
            if (!detail.empty())
                why += " (" + detail + ")";
            if (!quiet)
                Logger::error("[ConfigStore::loadFile] '%s' %s; the bundle's copy is read", path.c_str(), why.c_str());
        }
        return copy;
    }

    const ConfigStore& values(const std::string& name, bool fromDocuments) {
        Copy& copy = at(name);
        if (fromDocuments && copy.documents)
            return *copy.documents;
        if (!copy.bundled) {
            copy.bundled.reset(new ConfigStore);
            const Reading r = copy.bundled->loadPath(copy.bundledPath, password.c_str());
            copy.bundledEntries = r.entries;
            // The content's own file: what it gives before the fault is all there is.
            if (!r.whole && !quiet)
                Logger::error("[ConfigStore::loadFile] reading of '%s' stopped; earlier values kept", name.c_str());
        }
        return *copy.bundled;
    }

    // The bundle's copy, read once, when the bundle has the file; else null, and nothing is read
    // (or logged): a copy of a file the content does not have is read in no other place.
    const ConfigStore* bundledIfThere(const std::string& name) {
        Copy& copy = at(name);
        struct stat st;
        if (!copy.bundled && ::stat(copy.bundledPath.c_str(), &st) != 0)
            return nullptr;
        return &values(name, false);
    }

    std::map<std::string, Copy> files;
    std::string password;
    bool quiet;
};

void ConfigStore::setNeeds(Needs needs) { gNeeds = needs; }

std::string ConfigStore::describeNeeds(const std::vector<std::string>& unmet) {
    const size_t shown = 4;
    std::string text;
    for (size_t i = 0; i < unmet.size() && i < shown; ++i)
        text += (i ? ", " : "") + unmet[i];
    if (unmet.size() > shown)
        text += " and " + std::to_string(unmet.size() - shown) + " more";
    return text;
}

void ConfigStore::loadFile(const char* name, const char* password) {
    Copies copies(password, false);
    absorb(copies.values(name ? name : "", true));
}

ConfigStore::Reading ConfigStore::loadPath(const std::string& path, const char* password) {
    ++gFilesRead;
    FileBuffer data;
    // A configuration text is small: a file far beyond any is damaged, and is judged by its size
    // before it is read.
    if (!data.loadSealed(path.c_str(), password, kMaxTextFileBytes))
        return Reading();
    return parse(data.data(), (uint32_t)data.size());
}

void ConfigStore::absorb(const ConfigStore& other) {
    ++gMerges;
    _sectionNames.insert(_sectionNames.end(), other._sectionNames.begin(), other._sectionNames.end());
    _vectors.insert(other._vectors.begin(), other._vectors.end());
    _numbers.insert(other._numbers.begin(), other._numbers.end());
    _texts.insert(other._texts.begin(), other._texts.end());
    _flags.insert(other._flags.begin(), other._flags.end());
    _wordLists.insert(other._wordLists.begin(), other._wordLists.end());
    _tuples.insert(other._tuples.begin(), other._tuples.end());
}

void ConfigStore::compose(const std::string& main, Copies& copies, const std::set<std::string>& bundled,
                          bool everyBundled, std::vector<std::string>& fromDocuments) {
    std::set<std::string> added;
    auto add = [&](const std::string& name) {
        const bool documents = !everyBundled && copies.at(name).documents && !bundled.count(name);
        absorb(copies.values(name, documents));
        if (documents && added.insert(name).second)
            fromDocuments.push_back(name);
    };
    add(main);
    const size_t slash = main.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : main.substr(0, slash + 1);
    // Copied: reading may grow the store's lists.
    const WordList files = getList("config.files");
    for (const std::string& f : files)
        add(folder + f);
}

// One reading of the main file and the files it names: the store it makes, what it leaves
// unmet, the files it took from the documents' copies (in order), and what its check of the
// program's needs asked for.
struct ConfigStore::Trial {
    std::unique_ptr<ConfigStore> store;
    std::vector<std::string> unmet;
    std::vector<std::string> fromDocuments;
    Reads reads;
};

bool ConfigStore::mayChange(const Trial& trial, const std::set<std::string>& bundledSections,
                            const std::set<std::string>& namedSections) const {
    // A key the needs asked for: its value may be another with this store's values in or out.
    auto asked = [&](const auto& values) {
        for (const auto& entry : values)
            if (trial.reads.keys.count(entry.first))
                return true;
        return false;
    };
    if (asked(_vectors) || asked(_numbers) || asked(_texts) || asked(_flags) || asked(_wordLists) || asked(_tuples))
        return true;
    if (trial.reads.sections && !_sectionNames.empty())
        return true;
    // The sections the lists name: only those of the bundle's files are ever missed, so a list
    // matters when it names one, as given here or as the trial has it under the same key.
    auto namesBundled = [&](const WordList& words) {
        for (const std::string& word : words)
            if (bundledSections.count(word))
                return true;
        return false;
    };
    for (const auto& list : _wordLists) {
        if (namesBundled(list.second))
            return true;
        const auto there = trial.store->_wordLists.find(list.first);
        if (there != trial.store->_wordLists.end() && namesBundled(there->second))
            return true;
    }
    for (const std::string& section : _sectionNames)
        if (namedSections.count(section))
            return true;
    return false;
}

ConfigStore::MainFileResult ConfigStore::loadMainFile(const char* name, bool quiet) {
    const std::string main = name ? name : "";
    Copies copies("", quiet);
    const Needs needs = gNeeds;
    // The sections of the bundle's own files, read when a documents' copy is met.
    std::unique_ptr<std::set<std::string>> bundledSections;
    // A reading with the documents' copies of `passedOver` passed over, and what it leaves unmet:
    // the program's needs, and every section some list names that the bundle's files give and
    // the reading's copies do not.
    auto read = [&](const std::set<std::string>& passedOver) {
        Trial t;
        t.store.reset(new ConfigStore);
        ConfigStore& trial = *t.store;
        trial.absorb(*this);
        trial.compose(main, copies, passedOver, false, t.fromDocuments);
        if (needs) {
            trial._reads = &t.reads;
            needs(trial, t.unmet);
            trial._reads = nullptr;
        }
        // Read from the bundle's files alone, the sections are the bundle's.
        if (t.fromDocuments.empty())
            return t;
        if (!bundledSections) {
            ConfigStore bundle;
            std::vector<std::string> none;
            bundle.absorb(*this);
            bundle.compose(main, copies, std::set<std::string>(), true, none);
            bundledSections.reset(
                new std::set<std::string>(bundle._sectionNames.begin(), bundle._sectionNames.end()));
        }
        const std::set<std::string> sections(trial._sectionNames.begin(), trial._sectionNames.end());
        std::set<std::string> told;
        for (const auto& list : trial._wordLists)
            for (const std::string& word : list.second)
                if (bundledSections->count(word) && !sections.count(word) && told.insert(word).second)
                    t.unmet.push_back(word + " (a section " + list.first + " names)");
        return t;
    };
    // Whether passing over the documents' copy of `file` can change what `base` leaves unmet. A
    // copy none of whose values the check of the needs asked for, that gives no list naming a
    // section of the bundle's nor such a section a list names, in the documents' copy or in the
    // bundle's, leaves the same reading either way: with many copies, reading everything again
    // for each of them would take time growing with the square of their number.
    auto mayMatter = [&](const std::string& file, const Trial& base, const std::set<std::string>& named) {
        if (file == main)
            return true;  // its list names the other files
        const Copies::Copy& copy = copies.at(file);
        if (copy.documents && copy.documents->mayChange(base, *bundledSections, named))
            return true;
        const ConfigStore* bundle = copies.bundledIfThere(file);
        return bundle && bundle->mayChange(base, *bundledSections, named);
    };
    // The files whose documents' copy lacks what the bundle's copy gives.
    std::set<std::string> bundled;
    Trial base = read(bundled);
    while (!base.unmet.empty() && !base.fromDocuments.empty()) {
        // A copy lacks what the bundle's copy in its place meets of the needs left unmet (a cut
        // file, one of another version); of several, the one whose place taken leaves the fewest
        // unmet. When no one copy makes a difference alone, they may together (copies that name
        // what only the others give).
        const std::vector<std::string>& unmet = base.unmet;
        auto met = [&](const std::vector<std::string>& without) {
            std::vector<std::string> lacking;
            for (const std::string& need : unmet)
                if (std::find(without.begin(), without.end(), need) == without.end())
                    lacking.push_back(need);
            return lacking;
        };
        std::set<std::string> named;
        for (const auto& list : base.store->_wordLists)
            for (const std::string& word : list.second)
                if (bundledSections->count(word))
                    named.insert(word);
        std::vector<std::string> blamed, lacking;
        size_t fewest = SIZE_MAX;
        for (const std::string& f : base.fromDocuments) {
            if (!mayMatter(f, base, named))
                continue;
            std::set<std::string> passedOver = bundled;
            passedOver.insert(f);
            const Trial without = read(passedOver);
            std::vector<std::string> given = met(without.unmet);
            if (!given.empty() && without.unmet.size() < fewest) {
                fewest = without.unmet.size();
                lacking = std::move(given);
                blamed.assign(1, f);
            }
        }
        if (blamed.empty()) {
            std::set<std::string> passedOver = bundled;
            passedOver.insert(base.fromDocuments.begin(), base.fromDocuments.end());
            lacking = met(read(passedOver).unmet);
            if (lacking.empty())
                break;  // The copies are not what is lacking: the bundle's own files are.
            blamed = base.fromDocuments;
        }
        for (const std::string& f : blamed) {
            if (!quiet)
                Logger::error("[ConfigStore::loadMainFile] '%s' lacks what the game needs: %s; the bundle's copy "
                              "is read",
                              copies.at(f).documentsPath.c_str(), describeNeeds(lacking).c_str());
            bundled.insert(f);
        }
        base = read(bundled);
    }
    std::vector<std::string> ignored;
    compose(main, copies, bundled, false, ignored);
    MainFileResult result;
    const Copies::Copy& mainCopy = copies.at(main);
    const bool mainFromDocuments = mainCopy.documents && !bundled.count(main);
    result.mainEntries = mainFromDocuments ? mainCopy.documentsEntries : mainCopy.bundledEntries;
    result.unmet = std::move(base.unmet);
    return result;
}

ConfigStore::Reading ConfigStore::parse(const void* data, uint32_t size) {
    Reading reading;
    uint32_t& entries = reading.entries;
    CTokenizer tok;
    tok.OpenMemory(data, size, CTokenizer::FlagComments | CTokenizer::FlagQuotes | CTokenizer::FlagKeepQuotes);
    std::string section;
    try {
        while (const char* t = tok.Next(0)) {
            std::string token = t;
            if (isSection(token)) {
                section = token.substr(1, token.size() - 2);
                _sectionNames.push_back(section);
                ++entries;
                continue;
            }
            std::string key = section.empty() ? token : section + "." + token;
            tok.Skip("=");
            std::string value = tok.NextToken();
            ++entries;

            if (value[0] == '(') {
                float f[10];
                int n = std::sscanf(value.c_str(), "(%f,%f,%f,%f,%f,%f,%f,%f,%f,%f)", &f[0], &f[1], &f[2], &f[3],
                                    &f[4], &f[5], &f[6], &f[7], &f[8], &f[9]);
                if (n < 0)
                    n = 0;
                _tuples.emplace(key, std::vector<float>(f, f + n));
            } else if (value[0] == '{') {
                WordList items;
                for (;;) {
                    std::string item = tok.NextToken();
                    if (item[0] == '}')
                        break;
                    items.push_back(item);
                }
                float v[3];
                if (items.size() == 3 && parseWholeNumber(items[0], v[0]) && parseWholeNumber(items[1], v[1]) &&
                    parseWholeNumber(items[2], v[2]))
                    _vectors.emplace(key, Vector3(v[0], v[1], v[2]));
                _wordLists.emplace(key, std::move(items));
            } else if (value.compare(0, 4, "true") == 0) {
                _flags.emplace(key, true);
            } else if (value.compare(0, 5, "false") == 0) {
                _flags.emplace(key, false);
            } else {
                float number;
                if (parseWholeNumber(value, number)) {
                    _numbers.emplace(key, number);
                } else if (value[0] == '"') {
                    size_t close = value.find('"', 1);
                    _texts.emplace(key, value.substr(1, close == std::string::npos ? std::string::npos : close - 1));
                } else {
                    _texts.emplace(key, value);
                }
            }
        }
    } catch (const CTokenizerException&) {
        // The tokenizer has logged what went wrong; the caller says where.
        reading.whole = false;
    }
    tok.Close();
    return reading;
}

float ConfigStore::getFloat(std::string_view key, float defaultValue) const {
    noteRead(key);
    auto it = _numbers.find(key);
    return it == _numbers.end() ? defaultValue : it->second;
}

const char* ConfigStore::getString(std::string_view key, const char* defaultValue) const {
    noteRead(key);
    auto it = _texts.find(key);
    return it == _texts.end() ? defaultValue : it->second.c_str();
}

bool ConfigStore::getBool(std::string_view key, bool defaultValue) const {
    noteRead(key);
    auto it = _flags.find(key);
    return it == _flags.end() ? defaultValue : it->second;
}

const ConfigStore::WordList& ConfigStore::getList(std::string_view key) const {
    noteRead(key);
    auto it = _wordLists.find(key);
    return it == _wordLists.end() ? _emptyList : it->second;
}

Vector3 ConfigStore::getVector3(std::string_view key, const Vector3& defaultValue) const {
    noteRead(key);
    auto it = _vectors.find(key);
    return it == _vectors.end() ? defaultValue : it->second;
}

bool configError(std::string_view key, const char* format, ...) {
    {
        std::lock_guard<std::mutex> lock(gReportedMutex);
        if (!gReported.emplace(key).second)
            return false;
    }
    va_list args;
    va_start(args, format);
    Logger::errorV(format, args);
    va_end(args);
    return true;
}

int64_t configIntegerIn(double value, int64_t fallback, std::string_view key, int64_t lo, int64_t hi) {
    const int keyLength = (int)std::min<size_t>(key.size(), 256);
    if (std::isnan(value)) {
        if (!key.empty())
            configError(key, "%.*s is not a number; %lld used", keyLength, key.data(), (long long)fallback);
        return fallback;
    }
    const double whole = std::trunc(value);
    if (whole >= (double)lo && whole <= (double)hi)
        return (int64_t)whole;
    const int64_t nearer = whole < (double)lo ? lo : hi;
    if (!key.empty())
        configError(key, "%.*s = %g is outside %lld..%lld; %lld used", keyLength, key.data(), value, (long long)lo,
                    (long long)hi, (long long)nearer);
    return nearer;
}
