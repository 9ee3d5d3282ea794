#pragma once
// The one global store of the game's tuning: configuration texts (plain or sealed) read into
// typed maps under dotted keys. The first value given for a key, per kind, stays.

#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/math.h"

// The configuration keeps every number as a float, and a float beyond what an integer type holds
// (3e9 for an int32_t, -1e30) has no integer value: casting it is undefined. Every count, index,
// price or code taken from a configured number goes through here: truncated toward zero and held
// to [lo, hi] (by default everything Int holds), a number beyond them giving the nearer end and
// NaN (from a word list or a node property, which strtod and atof read as numbers) giving
// fallback. With a key, either is logged as a content error under that key; without one (a count
// made from configured numbers while the game runs, which would log every frame) it is silent.
// Rounding callers add their half first, as the configuration rules say.
int64_t configIntegerIn(double value, int64_t fallback, std::string_view key, int64_t lo, int64_t hi);

// Logs a content error about the value configured under key, the first time that key is refused
// only: a key is read again by every instance a pool makes and by every level that loads, and
// one line says what is wrong with it. Keys start afresh when the store does (a new content).
// True when this call wrote the line.
bool configError(std::string_view key, const char* format, ...) __attribute__((format(printf, 2, 3)));

template <class Int>
Int configInteger(double value, Int fallback, std::string_view key = {}, Int lo = std::numeric_limits<Int>::min(),
                  Int hi = std::numeric_limits<Int>::max()) {
    // Every bound of a type up to 32 bits is exact as a double, which the comparisons rely on.
    static_assert(std::is_integral_v<Int> && sizeof(Int) <= 4, "a 32-bit or smaller integer type");
    return (Int)configIntegerIn(value, fallback, key, lo, hi);
}

class ConfigStore {
public:
    typedef std::vector<std::string> WordList;

    static ConfigStore& instance();

    ConfigStore();
    ConfigStore(const ConfigStore&) = delete;
    ConfigStore& operator=(const ConfigStore&) = delete;

    // What the program cannot go without, of its configuration: given the values read, each need
    // they leave unmet, as the key wanted and what of it ("level.levelSets (a level set)").
    typedef void (*Needs)(const ConfigStore& store, std::vector<std::string>& unmet);
    // Told once by the program, before anything reads the main file (the start's check does).
    static void setNeeds(Needs needs);

    // Reads one configuration file of the read store and adds its values. A copy in the
    // documents' data that gives nothing or whose reading stops at a fault (a file cut short) is
    // logged and the bundle's copy read instead; none of its values stay.
    void loadFile(const char* name, const char* password);

    struct MainFileResult {
        uint32_t mainEntries = 0;        // sections and keys the main file gave as read
        std::vector<std::string> unmet;  // the needs still unmet: the bundle's own files lack them
    };
    // Reads the main configuration file, then every file its "config.files" list names, in
    // order, from the same folder (plain files; a key keeps the first value it is given). Beyond
    // loadFile's faults, a documents' copy lacks what the game needs when the bundle's copy in its
    // place meets needs the copy leaves unmet: the program's needs, and the sections the lists
    // name that the bundle's files give (a copy cut at a line's end drops sections the other
    // files still name). It is logged (unless `quiet`: a check ahead of the game's own reading)
    // and the bundle's copy is read.
    MainFileResult loadMainFile(const char* name, bool quiet = false);

    float getFloat(std::string_view key, float defaultValue) const;
    // The number under key as a whole number of type Int (configInteger, logged under the key),
    // cut toward zero or, for keys read "as x + 0.5, truncated", rounded half up; without a
    // number under key, defaultValue as it is.
    template <class Int>
    Int getInteger(std::string_view key, Int defaultValue, Int lo = std::numeric_limits<Int>::min(),
                   Int hi = std::numeric_limits<Int>::max()) const {
        noteRead(key);
        auto it = _numbers.find(key);
        return it == _numbers.end() ? defaultValue : configInteger<Int>(it->second, defaultValue, key, lo, hi);
    }
    template <class Int>
    Int getRoundedInteger(std::string_view key, Int defaultValue, Int lo = std::numeric_limits<Int>::min(),
                          Int hi = std::numeric_limits<Int>::max()) const {
        noteRead(key);
        auto it = _numbers.find(key);
        return it == _numbers.end() ? defaultValue
                                    : configInteger<Int>(it->second + 0.5f, defaultValue, key, lo, hi);
    }
    // The stored text stays valid as long as the store lives.
    const char* getString(std::string_view key, const char* defaultValue) const;
    bool getBool(std::string_view key, bool defaultValue) const;
    // The empty list when the key holds no list.
    const WordList& getList(std::string_view key) const;
    Vector3 getVector3(std::string_view key, const Vector3& defaultValue) const;

    const std::vector<std::string>& sectionNames() const {
        if (_reads)
            _reads->sections = true;
        return _sectionNames;
    }

    // The needs for a log line: the first few, and how many more there are.
    static std::string describeNeeds(const std::vector<std::string>& unmet);

    // Tests only: forget every value, as at a fresh start.
    void resetForTests();

    // Tests only: the configuration files read, and the files' values merged into a store (the
    // one being loaded, or a trial reading of loadMainFile's), since the process started.
    struct Work {
        uint64_t reads = 0, merges = 0;
    };
    static Work workForTests();

private:
    struct Reading {
        uint32_t entries = 0;  // sections and keys read (0: none, or the file could not be read)
        bool whole = true;     // false when a fault stopped the reading
    };
    struct Copies;
    struct Trial;
    // What a reading of the store asked for: the keys, and whether it looked at the section names.
    struct Reads {
        std::set<std::string, std::less<>> keys;
        bool sections = false;
    };

    void noteRead(std::string_view key) const {
        if (_reads)
            _reads->keys.emplace(key);
    }
    Reading loadPath(const std::string& path, const char* password);
    Reading parse(const void* data, uint32_t size);
    // Every value of `other` this store does not hold yet, as if its file were read here.
    void absorb(const ConfigStore& other);
    // Whether this store's values, read in a trial reading's place or taken out of it, may change
    // what the reading leaves unmet: they hold a key its check of the needs asked for (or any
    // section, when it asked for the section names), a list naming one of `bundledSections` as
    // given here or as the reading has it, or one of `namedSections` (the bundle's sections that
    // the reading's lists name).
    bool mayChange(const Trial& trial, const std::set<std::string>& bundledSections,
                   const std::set<std::string>& namedSections) const;
    // The main file and the files it names, each from its documents' copy when it has a usable
    // one, else the bundle's (the bundle's for the names in `bundled`, for all with
    // `everyBundled`), added to this store; the names read from documents' copies go to
    // `fromDocuments`, each once, in the order they are read.
    void compose(const std::string& main, Copies& copies, const std::set<std::string>& bundled, bool everyBundled,
                 std::vector<std::string>& fromDocuments);

    std::vector<std::string> _sectionNames;
    WordList _emptyList;
    std::map<std::string, Vector3, std::less<>> _vectors;
    std::map<std::string, float, std::less<>> _numbers;
    std::map<std::string, std::string, std::less<>> _texts;
    std::map<std::string, bool, std::less<>> _flags;
    std::map<std::string, WordList, std::less<>> _wordLists;
    std::map<std::string, std::vector<float>, std::less<>> _tuples;
    // While set, every key a getter is asked for is noted there (loadMainFile's trial readings).
    Reads* _reads = nullptr;
};
