// The configuration store: parsing, kinds, first value wins, sealed and plain files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/ConfigStore.h"
#include "engine/FileBuffer.h"
#include "engine/file.h"

using testsupport::contentDir;
using testsupport::readFile;
using testsupport::ScopedStores;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

class ConfigStoreTest : public ::testing::Test {
protected:
    ConfigStoreTest() : stores(bundle.path(), docs.path()) {}

    void put(const std::string& name, const std::string& text) { writeFile(bundle.file("data/" + name), text); }
    void putSealed(const std::string& name, const std::string& text, const char* password = "") {
        FileBuffer plain(text.data(), text.size());
        std::string path = bundle.file("data/" + name);
        writeFile(path, "");
        ASSERT_EQ(1, plain.saveSealed(path.c_str(), password));
    }
    ConfigStore& load(const std::string& text) {
        put("configs/test.txt", text);
        store.loadFile("configs/test.txt", "");
        return store;
    }

    TempDir bundle, docs;
    ScopedStores stores;
    ConfigStore store;
};

const Vector3 kNone(-7, -7, -7);

}  // namespace

TEST_F(ConfigStoreTest, SectionsFormFullKeys) {
    load("startCoins = 100\n"
         "[game]\n"
         "startCoins = 200 // the game's own\n"
         "[ui.menu]\n"
         "title = \"Main menu\"\n"
         "[]\n"
         "bare = 1\n");
    EXPECT_EQ(100.0f, store.getFloat("startCoins", -1));
    EXPECT_EQ(200.0f, store.getFloat("game.startCoins", -1));
    EXPECT_STREQ("Main menu", store.getString("ui.menu.title", "-"));
    EXPECT_EQ(1.0f, store.getFloat("bare", -1));
    EXPECT_EQ((std::vector<std::string>{"game", "ui.menu", ""}), store.sectionNames());
}

TEST_F(ConfigStoreTest, ValueKinds) {
    load("[k]\n"
         "flagT = true\n"
         "flagF = false\n"
         "one = 1\n"
         "neg = -2.5e1\n"
         "dot = .5\n"
         "word = information\n"
         "notnum = nan\n"
         "inf = inf\n"
         "mixed = 12abc\n"
         "quoted = \"  spaced  out \"\n"
         "quotedNum = \"42\"\n"
         "empty = \"\"\n"
         "vec = { 0 0 1 }\n"
         "wordy = { 1 two 3 }\n"
         "four = { 1 2 3 4 }\n"
         "words = { alpha \"b c\" }\n"
         "tuple = (1,2,3)\n");
    struct Case {
        const char* key;
        bool hasFloat;
        float number;
        const char* text;  // null: no text
        int flag;          // -1: no flag
    } cases[] = {
        {"k.flagT", false, 0, nullptr, 1},      {"k.flagF", false, 0, nullptr, 0},
        {"k.one", true, 1, nullptr, -1},        {"k.neg", true, -25, nullptr, -1},
        {"k.dot", true, 0.5f, nullptr, -1},     {"k.word", false, 0, "information", -1},
        {"k.notnum", false, 0, "nan", -1},      {"k.inf", false, 0, "inf", -1},
        {"k.mixed", false, 0, "12abc", -1},     {"k.quoted", false, 0, "  spaced  out ", -1},
        {"k.quotedNum", false, 0, "42", -1},    {"k.empty", false, 0, "", -1},
        {"k.tuple", false, 0, nullptr, -1},     {"k.vec", false, 0, nullptr, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        if (c.hasFloat)
            EXPECT_EQ(c.number, store.getFloat(c.key, -99));
        else
            EXPECT_EQ(-99.0f, store.getFloat(c.key, -99));
        EXPECT_STREQ(c.text ? c.text : "dflt", store.getString(c.key, "dflt"));
        if (c.flag < 0) {
            EXPECT_TRUE(store.getBool(c.key, true));
            EXPECT_FALSE(store.getBool(c.key, false));
        } else {
            EXPECT_EQ(c.flag == 1, store.getBool(c.key, c.flag != 1));
        }
    }
    EXPECT_EQ(Vector3(0, 0, 1), store.getVector3("k.vec", kNone));
    EXPECT_EQ((std::vector<std::string>{"0", "0", "1"}), store.getList("k.vec"));
    EXPECT_EQ(kNone, store.getVector3("k.wordy", kNone));
    EXPECT_EQ(3u, store.getList("k.wordy").size());
    EXPECT_EQ(kNone, store.getVector3("k.four", kNone));
    EXPECT_EQ((std::vector<std::string>{"alpha", "\"b c\""}), store.getList("k.words"));
    EXPECT_TRUE(store.getList("k.tuple").empty());
    EXPECT_EQ(kNone, store.getVector3("k.tuple", kNone));
    EXPECT_TRUE(store.getList("missing").empty());
}

TEST_F(ConfigStoreTest, FirstValueWinsPerKindAcrossFiles) {
    put("configs/a.txt", "[s]\nx = 1\nx = 2\ny = \"first\"\n");
    put("configs/b.txt", "[s]\nx = 3\nx = \"later text\"\ny = \"second\"\ny = true\nz = { a }\n");
    store.loadFile("configs/a.txt", "");
    store.loadFile("configs/b.txt", "");
    EXPECT_EQ(1.0f, store.getFloat("s.x", -1));
    EXPECT_STREQ("later text", store.getString("s.x", "-"));
    EXPECT_STREQ("first", store.getString("s.y", "-"));
    EXPECT_TRUE(store.getBool("s.y", false));
    EXPECT_EQ((std::vector<std::string>{"a"}), store.getList("s.z"));
    EXPECT_EQ((std::vector<std::string>{"s", "s"}), store.sectionNames());
}

TEST_F(ConfigStoreTest, CommentsEndEntriesEvenInsideQuotes) {
    load("a = 5 // five\n"
         "b = \"x // y\"\n"
         "c = 7\n");
    EXPECT_EQ(5.0f, store.getFloat("a", -1));
    EXPECT_STREQ("x ", store.getString("b", "-"));
    // The line after the comment still reads as the pair after it.
    EXPECT_EQ(7.0f, store.getFloat("c", -1));
}

TEST_F(ConfigStoreTest, MalformedFileKeepsWhatCameBefore) {
    struct Case {
        const char* what;
        std::string text;
        const char* lastKept;
        const char* lost;
    } cases[] = {
        {"cut after a key", "a = 1\nb = 2\nc", "b", "c"},
        {"cut after equals", "a = 1\nb = 2\nc =", "b", "c"},
        {"missing equals", "a = 1\nb = 2\nc 3\nd = 4", "b", "d"},
        {"list never closed", "a = 1\nb = 2\nc = { 1 2 3\n", "b", "c"},
        {"quote never closed", "a = 1\nb = 2\nc = \"open\nd = 4\n", "b", "d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store.resetForTests();
        load(c.text);
        EXPECT_EQ(1.0f, store.getFloat("a", -1));
        EXPECT_EQ(2.0f, store.getFloat(c.lastKept, -1));
        EXPECT_EQ(-1.0f, store.getFloat(c.lost, -1));
        EXPECT_STREQ("-", store.getString(c.lost, "-"));
        EXPECT_TRUE(store.getList(c.lost).empty());
    }
}

TEST_F(ConfigStoreTest, SealedAndPlainGiveTheSameStore) {
    const std::string text = "[game]\nspeed = 12.5\nname = \"Sealed train\"\nlist = { 1 2 3 }\non = true\n";
    put("configs/plain.txt", text);
    putSealed("configs/sealed.txt", text);
    ASSERT_NE(text, readFile(bundle.file("data/configs/sealed.txt")));

    ConfigStore plain, sealed;
    plain.loadFile("configs/plain.txt", "");
    sealed.loadFile("configs/sealed.txt", "");
    for (const ConfigStore* s : {&plain, &sealed}) {
        EXPECT_EQ(12.5f, s->getFloat("game.speed", -1));
        EXPECT_STREQ("Sealed train", s->getString("game.name", "-"));
        EXPECT_EQ(Vector3(1, 2, 3), s->getVector3("game.list", kNone));
        EXPECT_TRUE(s->getBool("game.on", false));
    }
}

TEST_F(ConfigStoreTest, MainFileAndItsListedFilesOneSealed) {
    put("configs/config.txt", "[config]\nfiles = { tuning.txt secret.txt }\n[game]\nspeed = 10\n");
    put("configs/tuning.txt", "[game]\nspeed = 20\njump = 3\n");
    putSealed("configs/secret.txt", "[game]\njump = 4\nbonus = { 0 1 0 }\n[text]\nhello = \"Hi there\"\n");
    store.loadMainFile("configs/config.txt");
    EXPECT_EQ(10.0f, store.getFloat("game.speed", -1));
    EXPECT_EQ(3.0f, store.getFloat("game.jump", -1));
    EXPECT_EQ(Vector3(0, 1, 0), store.getVector3("game.bonus", kNone));
    EXPECT_STREQ("Hi there", store.getString("text.hello", "-"));
    EXPECT_EQ(42.0f, store.getFloat("game.missing", 42));
}

TEST_F(ConfigStoreTest, DamagedOrMissingFilesAddNothing) {
    store.loadFile("configs/none.txt", "");
    writeFile(bundle.file("data/configs/cut.txt"), std::string("kavelDAT") + std::string(20, 'z'));
    store.loadFile("configs/cut.txt", "");
    put("configs/empty.txt", "");
    store.loadFile("configs/empty.txt", "");
    EXPECT_TRUE(store.sectionNames().empty());
}

TEST_F(ConfigStoreTest, DocumentsDataReplacesBundleFile) {
    put("configs/over.txt", "v = 1\n");
    writeFile(docs.file("data/configs/over.txt"), "v = 2\n");
    store.loadFile("configs/over.txt", "");
    EXPECT_EQ(2.0f, store.getFloat("v", -1));
}

// A copy in the documents' data that gives no configuration is damaged: it is logged, in one line
// that carries what its reader found, and the bundle's copy is read, as if the copy were not there.
TEST_F(ConfigStoreTest, ADamagedDocumentsCopyGivesWayToTheBundlesCopy) {
    const std::string noise = testsupport::noiseBytes(4096);
    const struct {
        const char* name;
        std::string bytes;
        const char* found;
    } cases[] = {
        {"empty", "", ""},
        {"random bytes", noise, " (Wrong token (received: "},
        {"comments only", "// nothing here\n", ""},
        {"a cut sealed file", std::string("kavelDAT") + std::string(20, 'z'),
         " (damaged container: 4 cipher bytes is no multiple of 32)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        ConfigStore loaded;
        put("configs/over.txt", "[game]\nspeed = 12\n");
        writeFile(docs.file("data/configs/over.txt"), c.bytes);
        loaded.loadFile("configs/over.txt", "");
        EXPECT_EQ(12.0f, loaded.getFloat("game.speed", -1));
        const std::vector<std::string> errors = log.errors();
        ASSERT_EQ(errors.size(), 1u) << log.all();
        const std::string& line = errors[0];
        EXPECT_NE(line.find("over.txt' holds no configuration" + std::string(c.found)), std::string::npos) << line;
        EXPECT_EQ(line.substr(line.size() - 27), "; the bundle's copy is read") << line;
    }
}

// A documents' copy whose reading stops at a fault (a file cut short: a list left open, a key
// without its value, a quote left open) is damaged as a whole: none of the values read before the
// fault stay beside the bundle's, which are read instead. The bundle's own file cut short keeps
// what it gave.
TEST_F(ConfigStoreTest, ADocumentsCopyCutShortGivesWayWhole) {
    const std::string full = "[game]\nspeed = 12\nlist = { a b }\n";
    const char* cuts[] = {
        "[game]\nspeed = 99\nextra = 5\nlist = { a",
        "[game]\nspeed = 99\nextra = 5\nlist",
        "[game]\nspeed = 99\nextra = 5\nlist = \"a b",
    };
    for (const char* cut : cuts) {
        SCOPED_TRACE(cut);
        testsupport::LogCapture log;
        ConfigStore loaded;
        put("configs/over.txt", full);
        writeFile(docs.file("data/configs/over.txt"), cut);
        loaded.loadFile("configs/over.txt", "");
        EXPECT_EQ(12.0f, loaded.getFloat("game.speed", -1));
        EXPECT_EQ(-1.0f, loaded.getFloat("game.extra", -1));
        EXPECT_EQ((ConfigStore::WordList{"a", "b"}), loaded.getList("game.list"));
        EXPECT_EQ((std::vector<std::string>{"game"}), loaded.sectionNames());
        int told = 0;
        for (const std::string& line : log.errors())
            told += line.find("'" + docs.file("data/configs/over.txt") + "' is cut short or damaged") !=
                        std::string::npos &&
                    line.find("; the bundle's copy is read") != std::string::npos;
        EXPECT_EQ(1, told) << log.all();
    }
    // No copy: the bundle's file cut short gives what it has.
    testsupport::LogCapture log;
    ConfigStore loaded;
    std::remove(docs.file("data/configs/over.txt").c_str());
    put("configs/over.txt", cuts[0]);
    loaded.loadFile("configs/over.txt", "");
    EXPECT_EQ(99.0f, loaded.getFloat("game.speed", -1));
    EXPECT_EQ(5.0f, loaded.getFloat("game.extra", -1));
    EXPECT_TRUE(log.contains("reading of 'configs/over.txt' stopped; earlier values kept")) << log.all();
}

namespace {

// A program's needs as the game states its own: a level set, and two groups in every set.
void setsNeeds(const ConfigStore& store, std::vector<std::string>& unmet) {
    const ConfigStore::WordList& sets = store.getList("level.levelSets");
    if (sets.empty())
        unmet.push_back("level.levelSets (a level set)");
    for (const std::string& set : sets)
        if (store.getList(set + ".groups").size() < 2)
            unmet.push_back(set + ".groups (2 groups)");
}

class MainFileNeedsTest : public ConfigStoreTest {
protected:
    void SetUp() override {
        ConfigStore::setNeeds(&setsNeeds);
        put("configs/config.txt", "[config]\nfiles = { road.txt groups.txt }\n");
        put("configs/road.txt", "[level]\nlevelSets = { a }\nstart = a\n");
        put("configs/groups.txt", "[a]\ngroups = { g1 g2 }\n[g1]\nlength = 3\n[g2]\nlength = 4\n");
    }
    void TearDown() override { ConfigStore::setNeeds(nullptr); }

    void copy(const std::string& name, const std::string& text) {
        writeFile(docs.file("data/configs/" + name), text);
    }
    std::string copyPath(const std::string& name) { return "'" + docs.file("data/configs/" + name) + "'"; }
};

}  // namespace

// A documents' copy that reads whole but lacks what the program needs, or drops a section that a
// list names and the bundle's files give, is logged once with what it lacks, and the bundle's
// copy is read in its place; a copy that meets the needs in another way stays.
TEST_F(MainFileNeedsTest, ACopyLackingTheNeedsGivesWayToTheBundles) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> copies;
        std::vector<std::pair<std::string, std::string>> lacking;  // the copies logged, with what each lacks
        std::vector<std::string> sets;  // level.levelSets read
        float g1Length;                 // g1.length read (-1: none)
    } cases[] = {
        {"a stray section", {{"road.txt", "[x]\n"}}, {{"road.txt", "level.levelSets (a level set)"}}, {"a"}, 3},
        {"a stray key", {{"road.txt", "x = 1\n"}}, {{"road.txt", "level.levelSets (a level set)"}}, {"a"}, 3},
        {"a main file without its list", {{"config.txt", "[junk]\nx = 1\n"}},
         {{"config.txt", "level.levelSets (a level set)"}}, {"a"}, 3},
        {"one group short", {{"groups.txt", "[a]\ngroups = { g1 }\n[g1]\nlength = 30\n"}},
         {{"groups.txt", "a.groups (2 groups)"}}, {"a"}, 3},
        {"cut at a line's end", {{"groups.txt", "[a]\ngroups = { g1 g2 }\n[g1]\nlength = 30\n"}},
         {{"groups.txt", "g2 (a section a.groups names)"}}, {"a"}, 3},
        {"another set, whole",
         {{"road.txt", "[level]\nlevelSets = { b }\n"},
          {"groups.txt", "[b]\ngroups = { g1 g2 }\n[g1]\nlength = 30\n[g2]\n"}},
         {},
         {"b"},
         30},
        {"another set, in two copies that lack it together",
         {{"road.txt", "[level]\nlevelSets = { b }\n"}, {"groups.txt", "[b]\ngroups = { g1 }\n[g1]\nlength = 30\n"}},
         {{"road.txt", "b.groups (2 groups)"},
          {"groups.txt", "a.groups (2 groups), a (a section level.levelSets names)"}},
         {"a"},
         3},
        {"a copy that only adds", {{"road.txt", "[level]\nlevelSets = { a }\nstart = a\n[extra]\nx = 1\n"}}, {},
         {"a"}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* f : {"config.txt", "road.txt", "groups.txt"})
            std::remove(docs.file(std::string("data/configs/") + f).c_str());
        for (const auto& file : c.copies)
            copy(file.first, file.second);
        testsupport::LogCapture log;
        ConfigStore loaded;
        const ConfigStore::MainFileResult result = loaded.loadMainFile("configs/config.txt");
        EXPECT_TRUE(result.unmet.empty());
        EXPECT_EQ(c.sets, loaded.getList("level.levelSets"));
        EXPECT_EQ(c.g1Length, loaded.getFloat("g1.length", -1));
        EXPECT_EQ(-1.0f, loaded.getFloat("x", -1));
        int told = 0;
        for (const std::string& line : log.errors())
            told += line.find("lacks what the game needs") != std::string::npos;
        EXPECT_EQ((int)c.lacking.size(), told) << log.all();
        for (const auto& copy : c.lacking)
            EXPECT_EQ(1, log.count(copyPath(copy.first) + " lacks what the game needs: " + copy.second +
                                   "; the bundle's copy is read"))
                << log.all();
    }
}

// The bundle's own files lacking the needs: the reading says what is unmet (the start's check
// refuses the content with it), and a copy that is not what is lacking stays. Quiet, a reading
// logs none of the copies it passes over.
TEST_F(MainFileNeedsTest, TheBundlesOwnLackIsToldAndAQuietReadingLogsNoCopy) {
    put("configs/groups.txt", "[a]\ngroups = { g1 }\n[g1]\nlength = 3\n");
    copy("road.txt", "[level]\nlevelSets = { a }\nstart = b\n");
    {
        testsupport::LogCapture log;
        ConfigStore loaded;
        const ConfigStore::MainFileResult result = loaded.loadMainFile("configs/config.txt");
        EXPECT_EQ((std::vector<std::string>{"a.groups (2 groups)"}), result.unmet);
        EXPECT_EQ(2u, result.mainEntries);
        EXPECT_STREQ("b", loaded.getString("level.start", "-"));
        EXPECT_FALSE(log.contains("lacks what the game needs")) << log.all();
    }
    copy("road.txt", "[x]\n");
    copy("groups.txt", "[a]\ngroups = { g1");
    copy("config.txt", "");
    testsupport::LogCapture log;
    ConfigStore loaded;
    const ConfigStore::MainFileResult result = loaded.loadMainFile("configs/config.txt", true);
    EXPECT_EQ((std::vector<std::string>{"a.groups (2 groups)"}), result.unmet);
    EXPECT_EQ((ConfigStore::WordList{"a"}), loaded.getList("level.levelSets"));
    EXPECT_FALSE(log.contains("[ConfigStore::")) << log.all();
}

namespace {

// The sets' needs, and a run that starts on the set "a".
void startNeeds(const ConfigStore& store, std::vector<std::string>& unmet) {
    setsNeeds(store, unmet);
    if (std::string(store.getString("level.start", "")) != "a")
        unmet.push_back("level.start (the set a)");
}

}  // namespace

// Many copies in the documents' data/ (the main file's copy names them), one of which lacks what
// the program needs (a text it asks for, not a list nor a section): every file is read once, and
// finding the copy to blame merges each file's values into a reading a few times, not once for
// every other copy (which took minutes with a thousand copies). The copies that lack nothing stay.
TEST_F(MainFileNeedsTest, ManyCopiesAreReadOnceAndMergedAFewTimesEach) {
    ConfigStore::setNeeds(&startNeeds);
    put("configs/config.txt", "[config]\nfiles = { start.txt road.txt groups.txt }\n");
    put("configs/start.txt", "[level]\nstart = a\n");
    const int extras = 300;
    std::string list = "[config]\nfiles = { start.txt road.txt groups.txt";
    for (int i = 0; i < extras; ++i) {
        const std::string n = std::to_string(i);
        list += " extra" + n + ".txt";
        copy("extra" + n + ".txt", "[extra" + n + "]\nvalue = " + n + "\n");
    }
    copy("config.txt", list + " }\n");
    copy("start.txt", "[level]\nstart = b\n");
    const ConfigStore::Work before = ConfigStore::workForTests();
    testsupport::LogCapture log;
    ConfigStore loaded;
    const ConfigStore::MainFileResult result = loaded.loadMainFile("configs/config.txt");
    const ConfigStore::Work after = ConfigStore::workForTests();
    EXPECT_TRUE(result.unmet.empty());
    EXPECT_EQ(1, log.count(copyPath("start.txt") + " lacks what the game needs: level.start (the set a)")) << log.all();
    EXPECT_FALSE(log.contains("extra")) << log.all();
    EXPECT_STREQ("a", loaded.getString("level.start", "-"));
    EXPECT_EQ(299.0f, loaded.getFloat("extra299.value", -1));
    const uint64_t files = extras + 4;
    EXPECT_LE(after.reads - before.reads, 2 * files);
    EXPECT_LE(after.merges - before.merges, 8 * files);
}

TEST_F(ConfigStoreTest, LongQuotedTextIsKeptWhole) {
    const std::string longText(300, 'q');
    load("t = \"" + longText + "\"\nafter = 1\n");
    EXPECT_EQ(longText, store.getString("t", "-"));
    EXPECT_EQ(1.0f, store.getFloat("after", -1));
}

TEST(ConfigStoreInstance, OneGlobalStore) { EXPECT_EQ(&ConfigStore::instance(), &ConfigStore::instance()); }

TEST(ConfigStoreSample, SampleConfigurationLoads) {
    TempDir docs;
    ScopedStores stores(contentDir(), docs.path());
    ConfigStore store;
    store.loadFile("configs/config.txt", "");
    const ConfigStore::WordList& files = store.getList("config.files");
    ASSERT_FALSE(files.empty());
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        EXPECT_TRUE(File::exists(("configs/" + f).c_str()));
        store.loadFile(("configs/" + f).c_str(), "");
    }
    EXPECT_GT(store.sectionNames().size(), 1u);
}

namespace {

// One written entry of a configuration text: the section and key as written, the value with its
// quotes dropped and its spaces (list words over several lines included) reduced to one.
struct WrittenEntry {
    std::string key;
    std::string value;
};

std::string withoutComment(const std::string& line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (!quoted && line.compare(i, 2, "//") == 0)
            return line.substr(0, i);
    }
    return line;
}

std::string squeezed(const std::string& text) {
    std::istringstream words(text);
    std::string word, out;
    while (words >> word) {
        std::string bare;
        for (char c : word)
            if (c != '"')
                bare.push_back(c);
        out += (out.empty() ? "" : " ") + bare;
    }
    return out;
}

// The entries of a sample configuration file in writing order, read the simple way the sample is
// written: "[section]" lines, "key = value" lines, lists in braces that may run over lines.
std::vector<WrittenEntry> writtenEntries(const std::string& text) {
    std::vector<WrittenEntry> out;
    std::istringstream lines(text);
    std::string line, section, pending;
    while (std::getline(lines, line)) {
        line = withoutComment(line);
        if (!pending.empty()) {
            pending += " " + line;
            if (line.find('}') == std::string::npos)
                continue;
            line = pending;
            pending.clear();
        }
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos)
            continue;
        if (line[first] == '[') {
            const size_t close = line.find(']', first);
            section = line.substr(first + 1, close == std::string::npos ? std::string::npos : close - first - 1);
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string value = line.substr(equals + 1);
        if (value.find('{') != std::string::npos && value.find('}') == std::string::npos) {
            pending = line;
            continue;
        }
        out.push_back({section + "." + squeezed(line.substr(0, equals)), squeezed(value)});
    }
    return out;
}

}  // namespace

// A key keeps the first value it is given, so a second value of the same key in the sample is
// never read: it misleads whoever tunes it. Each key is written once, or again only with the
// same value.
TEST(ConfigStoreSample, NoKeyOfTheSampleIsGivenTwoDifferentValues) {
    const std::string folder = contentDir() + "/data/configs/";
    TempDir docs;
    ScopedStores stores(contentDir(), docs.path());
    ConfigStore store;
    store.loadFile("configs/config.txt", "");
    std::vector<std::string> files = {"config.txt"};
    for (const std::string& f : store.getList("config.files"))
        files.push_back(f);
    ASSERT_GT(files.size(), 1u);

    std::map<std::string, std::pair<std::string, std::string>> first;  // key: value, file
    std::vector<WrittenEntry> texts;
    for (const std::string& f : files) {
        const std::string text = readFile(folder + f);
        ASSERT_FALSE(text.empty()) << f;
        for (const WrittenEntry& e : writtenEntries(text)) {
            auto found = first.find(e.key);
            if (found == first.end())
                first.emplace(e.key, std::make_pair(e.value, f));
            else
                EXPECT_EQ(found->second.first, e.value)
                    << e.key << " is given in " << found->second.second << " and again in " << f;
        }
        if (f == "english.txt")
            texts = writtenEntries(text);
    }

    // Every text entry of the language file is one its language lists: others are never read.
    ASSERT_FALSE(texts.empty());
    std::set<std::string> listed, sections;
    for (const WrittenEntry& e : texts) {
        const std::string section = e.key.substr(0, e.key.find('.'));
        if (e.key == section + ".texts") {
            std::istringstream words(e.value);
            std::string word;
            while (words >> word)
                if (word != "{" && word != "}")
                    listed.insert(word);
        } else if (e.key == section + ".string") {
            sections.insert(section);
        }
    }
    ASSERT_FALSE(listed.empty());
    for (const std::string& section : sections)
        EXPECT_TRUE(listed.count(section)) << "text entry " << section << " is listed by no language";
}

// Counts, indices and codes come from float numbers: cut toward zero and held to the target's
// range (a cast beyond it is undefined), NaN giving the caller's fallback; with a key, what had
// to be changed is logged under it.
TEST(ConfigInteger, CutTowardZeroAndHeldToTheTargetsRange) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float in;
        int32_t asInt;
        uint32_t asUnsigned;
        bool intLogged, unsignedLogged;
    } cases[] = {
        {2.7f, 2, 2u, false, false},
        {-0.5f, 0, 0u, false, false},
        {-3.9f, -3, 0u, false, true},
        {3e9f, INT32_MAX, 3000000000u, true, false},
        {-1e20f, INT32_MIN, 0u, true, true},
        {1e20f, INT32_MAX, UINT32_MAX, true, true},
        {-1e30f, INT32_MIN, 0u, true, true},
        {inf, INT32_MAX, UINT32_MAX, true, true},
        {-inf, INT32_MIN, 0u, true, true},
        {NAN, 17, 23u, true, true},  // the fallbacks
    };
    testsupport::LogCapture log;
    ConfigStore::instance().resetForTests();  // keys logged by earlier tests may be logged again
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        log.clear();
        // A key is logged once: each case has keys of its own.
        const std::string asInt = "test.asInt" + std::to_string(n), asUnsigned = "test.asUnsigned" + std::to_string(n);
        ++n;
        EXPECT_EQ(configInteger<int32_t>(c.in, 17, asInt), c.asInt);
        EXPECT_EQ(log.contains(asInt), c.intLogged);
        EXPECT_EQ(configInteger<uint32_t>(c.in, 23u, asUnsigned), c.asUnsigned);
        EXPECT_EQ(log.contains(asUnsigned), c.unsignedLogged);
        // Without a key (a count made while the game runs) the same values come, silently.
        EXPECT_EQ(configInteger<int32_t>(c.in, 17), c.asInt);
        EXPECT_EQ(configInteger<uint32_t>(c.in, 23u), c.asUnsigned);
    }
    log.clear();
    EXPECT_EQ(configInteger<int32_t>(1e30f, 0), INT32_MAX);
    EXPECT_TRUE(log.lines.empty());

    // A caller's own range: its ends are given for what lies beyond them.
    EXPECT_EQ(configInteger<int>(7.0f, 2, "test.axis1", -3, 3), 3);
    EXPECT_EQ(configInteger<int>(-9.0f, 2, "test.axis2", -3, 3), -3);
    EXPECT_EQ(configInteger<int>(-3.9f, 2, "test.axis3", -3, 3), -3);
    EXPECT_EQ(configInteger<int>(NAN, 2, "test.axis4", -3, 3), 2);
    EXPECT_EQ(log.count("test.axis"), 3);
}

// A key read by every instance of an object, every level or every frame is refused in one line:
// later refusals of the same key are silent, other keys still speak, and a fresh store (new
// content) speaks again.
TEST(ConfigError, LogsEachKeyOnce) {
    ConfigStore::instance().resetForTests();
    testsupport::LogCapture log;
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(configInteger<int32_t>(3e9f, 0, "test.once"), INT32_MAX);
    EXPECT_EQ(configError("test.once", "test.once again"), false);
    EXPECT_EQ(configError("test.other", "test.other = %d refused", 7), true);
    EXPECT_EQ(configError("test.other", "test.other = %d refused", 8), false);
    EXPECT_EQ(log.count("test.once"), 1) << log.all();
    EXPECT_EQ(log.count("test.other = 7 refused"), 1) << log.all();
    EXPECT_EQ(log.count("test.other"), 1) << log.all();
    ConfigStore::instance().resetForTests();
    EXPECT_EQ(configError("test.other", "test.other refused anew"), true);
    EXPECT_TRUE(log.contains("test.other refused anew"));
    ConfigStore::instance().resetForTests();
}

TEST_F(ConfigStoreTest, IntegerGettersConvertOnlyAStoredNumber) {
    ConfigStore& s = load(
        "[n]\nhuge = 3e9\nlow = -1e30\nword = nan\ninfinite = inf\nplain = 12.9\nhalf = 2.5\nnegativeHalf = -0.7\n");
    testsupport::LogCapture log;
    EXPECT_EQ(s.getInteger<int32_t>("n.huge", 5), INT32_MAX);
    EXPECT_TRUE(log.contains("n.huge")) << log.all();
    EXPECT_EQ(s.getInteger<int32_t>("n.low", 5), INT32_MIN);
    EXPECT_EQ(s.getInteger<uint32_t>("n.low", 5u), 0u);
    EXPECT_EQ(s.getInteger<int32_t>("n.plain", 5), 12);
    EXPECT_EQ(s.getInteger<int32_t>("n.plain", 5, 0, 10), 10);
    EXPECT_EQ(s.getRoundedInteger<int32_t>("n.plain", 5), 13);
    EXPECT_EQ(s.getRoundedInteger<int32_t>("n.half", 5), 3);
    EXPECT_EQ(s.getRoundedInteger<int32_t>("n.negativeHalf", 5), 0);
    EXPECT_EQ(s.getRoundedInteger<int32_t>("n.huge", 5), INT32_MAX);
    log.clear();
    // "nan" and "inf" are words, not numbers, and a missing key has no number: the default
    // comes back as it is, also where a float could not hold it, and nothing is logged.
    EXPECT_EQ(s.getInteger<int32_t>("n.word", INT32_MAX), INT32_MAX);
    EXPECT_EQ(s.getInteger<int32_t>("n.infinite", 7), 7);
    EXPECT_EQ(s.getRoundedInteger<int32_t>("n.missing", INT32_MAX - 1), INT32_MAX - 1);
    EXPECT_EQ(s.getInteger<uint32_t>("n.missing", UINT32_MAX - 1), UINT32_MAX - 1);
    EXPECT_TRUE(log.lines.empty()) << log.all();
}
