// Files in their stores: the documents "data/" override, StoreAuto, line reading and path helpers.

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "NamedPipe.h"
#include "TestSupport.h"
#include "engine/FileBuffer.h"
#include "engine/KeyValueStore.h"
#include "engine/file.h"
#include "engine/tokenizer.h"
#include "engine/utils.h"

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// A bundle and a documents folder of their own for every test, and the log lines it writes.
class FileTest : public ::testing::Test {
protected:
    FileTest() : _stores(_bundle.path(), _documents.path()) {}
    void SetUp() override { File::useDocumentsData = 1; }
    void TearDown() override { File::useDocumentsData = 1; }

    std::string readText(const char* name, int store) {
        File f;
        if (!f.open(name, "rt", store, 0))
            return "<not opened>";
        char line[256];
        std::string all;
        while (f.readLine(line, sizeof(line)))
            all += line;
        return all;
    }

    testsupport::TempDir _bundle, _documents;
    testsupport::ScopedStores _stores;
    testsupport::LogCapture _log;
};

TEST_F(FileTest, ReadStoreTakesTheDocumentsCopyOnlyWhenAllowedAndPresent) {
    writeFile(_bundle.file("data/configs/config.txt"), "bundle");
    struct Case {
        const char* name;
        bool documentsCopy;
        int flag;
        const char* expected;
    };
    const Case cases[] = {
        {"copy present, override on", true, 1, "documents"},
        {"copy present, safe start", true, 0, "bundle"},
        {"no copy, override on", false, 1, "bundle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string copy = _documents.file("data/configs/config.txt");
        std::remove(copy.c_str());
        if (c.documentsCopy)
            writeFile(copy, "documents");
        File::useDocumentsData = c.flag;
        EXPECT_EQ(readText("configs/config.txt", StoreRead), c.expected);
        EXPECT_EQ(File::exists("configs/config.txt"), 1);
    }
    EXPECT_EQ(File::exists("configs/missing.txt"), 0);
}

// A documents' copy its reader sets aside is told once, naming it, and the bundle's file is read
// for the rest of the run; there is nothing to set aside where the bundle's own is read.
TEST_F(FileTest, ACopySetAsideGivesWayToTheBundlesForTheRestOfTheRun) {
    writeFile(_bundle.file("data/scenes/a.txt"), "bundle");
    writeFile(_bundle.file("data/scenes/b.txt"), "bundle");
    writeFile(_documents.file("data/scenes/a.txt"), "documents");
    EXPECT_FALSE(File::readsDataCopy("scenes/b.txt"));
    EXPECT_FALSE(File::setAsideDataCopy("scenes/b.txt", "Reader", "is damaged"));
    File::useDocumentsData = 0;
    EXPECT_FALSE(File::setAsideDataCopy("scenes/a.txt", "Reader", "is damaged"));
    File::useDocumentsData = 1;
    EXPECT_TRUE(_log.lines.empty());

    EXPECT_TRUE(File::readsDataCopy("scenes/a.txt"));
    EXPECT_TRUE(File::setAsideDataCopy("scenes/a.txt", "Reader", "is damaged"));
    EXPECT_FALSE(File::setAsideDataCopy("scenes/a.txt", "Reader", "is damaged"));
    EXPECT_FALSE(File::readsDataCopy("scenes/a.txt"));
    EXPECT_EQ(readText("scenes/a.txt", StoreRead), "bundle");
    ASSERT_EQ(_log.lines.size(), 1u);
    EXPECT_EQ(_log.lines[0], "ERROR: [Reader] '" + _documents.file("data/scenes/a.txt") +
                                 "' is damaged; the bundle's copy is read\n");
}

// The line that sets a copy aside carries the first error its reader's try held back, freed of
// the copy's name (which the line gives already); the other held lines go. Where the bundle's own
// was read, nothing is set aside and the held lines are written as they came.
TEST_F(FileTest, ACopySetAsideCarriesWhatItsReaderFound) {
    writeFile(_bundle.file("data/sounds/a.wav"), "bundle");
    writeFile(_bundle.file("data/sounds/b.wav"), "bundle");
    writeFile(_documents.file("data/sounds/a.wav"), "documents");
    const std::string copy = _documents.file("data/sounds/a.wav");
    const struct {
        std::vector<std::string> held;
        const char* told;
    } cases[] = {
        {{}, "is damaged"},
        {{"[LoadWave] Error: 'data' chunk of 88 bytes beyond the end of 'sounds/a.wav'", "[LoadSound] Failed"},
         "is damaged (Error: 'data' chunk of 88 bytes beyond the end)"},
        {{"[LoadOgg] failed to load: '" + copy + "' (the file ends inside a page)"},
         "is damaged (failed to load: the file ends inside a page)"},
        {{"[Font] Failed (sounds/a.wav)"}, "is damaged (Failed)"},
        {{"<Tokenizer> c == EOF"}, "is damaged (c == EOF)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        File::forgetSetAsideCopies();
        _log.clear();
        LogHold held(File::readsDataCopy("sounds/a.wav"));
        for (const std::string& line : c.held)
            Logger::error("%s", line.c_str());
        EXPECT_TRUE(File::setAsideDataCopy("sounds/a.wav", "Reader", "is damaged", &held));
        EXPECT_EQ(_log.lines, std::vector<std::string>{"ERROR: [Reader] '" + copy + "' " + c.told +
                                                       "; the bundle's copy is read\n"});
    }

    _log.clear();
    LogHold held(File::readsDataCopy("sounds/b.wav"));
    EXPECT_FALSE(held.active());
    Logger::error("[LoadWave] Error: not a RIFF file 'sounds/b.wav'");
    EXPECT_FALSE(File::setAsideDataCopy("sounds/b.wav", "Reader", "is damaged", &held));
    LogHold bundled;
    Logger::error("[LoadWave] Error: not a RIFF file 'sounds/b.wav'");
    Logger::message("second");
    EXPECT_FALSE(File::setAsideDataCopy("sounds/b.wav", "Reader", "is damaged", &bundled));
    Logger::message("after");
    EXPECT_EQ(_log.lines, (std::vector<std::string>{"ERROR: [LoadWave] Error: not a RIFF file 'sounds/b.wav'\n",
                                                    "ERROR: [LoadWave] Error: not a RIFF file 'sounds/b.wav'\n",
                                                    "second\n", "after\n"}));
}

TEST_F(FileTest, StorePathsAndStoreAutoByMode) {
    std::string path;
    File::writeStorePath(path, "profile.dat");
    EXPECT_EQ(path, _documents.path() + "/profile.dat");
    File::readStorePath(path, "a/b.txt");
    EXPECT_EQ(path, _bundle.path() + "/data/a/b.txt");
    File::resolvePath(path, "/raw/name", StoreRaw);
    EXPECT_EQ(path, "/raw/name");

    {
        File f;
        ASSERT_EQ(f.open("made.txt", "wt", StoreAuto), 1);
        f.printf("%s", "written");
    }
    EXPECT_EQ(readFile(_documents.file("made.txt")), "written");
    EXPECT_EQ(pathExists(_bundle.file("data/made.txt").c_str()), 0);

    writeFile(_bundle.file("data/read.txt"), "from bundle");
    writeFile(_documents.file("read.txt"), "from documents");
    EXPECT_EQ(readText("read.txt", StoreAuto), "from bundle");
    EXPECT_EQ(readText(_documents.file("read.txt").c_str(), StoreRaw), "from documents");
}

TEST_F(FileTest, ReadLineKeepsEveryCharacter) {
    struct Case {
        const char* name;
        std::string content;
        int capacity;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"last line without a line end", "abc", 64, {"abc"}},
        {"last line with a line end", "abc\n", 64, {"abc"}},
        {"two lines, unterminated tail", "abc\nde", 64, {"abc", "de"}},
        {"empty lines", "\n\nx", 64, {"", "", "x"}},
        {"empty file", "", 64, {}},
        {"one-character tail", "ab\nc", 64, {"ab", "c"}},
        {"long line split", "abcdefgh\nij", 5, {"abc", "def", "gh", "ij"}},
        {"smallest buffer", "ab", 3, {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(_documents.file("lines.txt"), c.content);
        File f;
        ASSERT_EQ(f.open("lines.txt", "rt", StoreWrite), 1);
        std::vector<std::string> got;
        std::vector<char> buffer((size_t)c.capacity);
        while (f.readLine(buffer.data(), c.capacity))
            got.push_back(buffer.data());
        EXPECT_EQ(got, c.lines);
    }
}

TEST_F(FileTest, ReadLineRefusesABufferWithNoRoomForACharacter) {
    writeFile(_documents.file("lines.txt"), "abc\n");
    File f;
    ASSERT_EQ(f.open("lines.txt", "rt", StoreWrite), 1);
    char buffer[2];
    EXPECT_EQ(f.readLine(buffer, 2), nullptr);
    ASSERT_EQ(_log.lines.size(), 1u);
    EXPECT_EQ(_log.lines[0], "ERROR: [File::readLine] buffer too small (capacity = 2)\n");
}

TEST_F(FileTest, ReadAllAndUngetChar) {
    writeFile(_documents.file("all.txt"), "hello");
    File f;
    ASSERT_EQ(f.open("all.txt", "rt", StoreWrite), 1);
    f.ungetChar('>');
    Buffer b(0);
    EXPECT_EQ(f.readAll(b, 1), 1);
    ASSERT_EQ(b.size, 7);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data)), ">hello");
}

TEST_F(FileTest, BinaryReadsSeeksAndEof) {
    writeFile(_documents.file("empty.bin"), "");
    writeFile(_documents.file("data.bin"), std::string("\x01\x02\x03\x04\x05", 5));
    {
        File f;
        ASSERT_EQ(f.open("empty.bin", "rb", StoreWrite), 1);
        EXPECT_EQ(f.eof(), 1);
    }
    File f;
    ASSERT_EQ(f.open("data.bin", "rb", StoreWrite), 1);
    EXPECT_EQ(f.size(), 5u);
    EXPECT_EQ(f.eof(), 0);
    uint8_t two[2];
    EXPECT_EQ(f.read(two, 2, 0xee), 1);
    EXPECT_EQ(two[0], 1);
    EXPECT_EQ(two[1], 2);
    f.seekRelative(1);
    EXPECT_EQ(f.tell(), 3);
    uint8_t four[4] = {0, 0, 0, 0};
    EXPECT_EQ(f.read(four, 4, 0xee), 0);  // only two bytes left: all four become the fill byte
    for (uint8_t v : four)
        EXPECT_EQ(v, 0xee);
    EXPECT_EQ(f.eof(), 1);
    f.seek(4);
    EXPECT_EQ(f.read(two, 1, 0), 1);
    EXPECT_EQ(two[0], 5);
}

TEST_F(FileTest, FailedOpenLogsOnlyWhenAsked) {
    File f;
    EXPECT_EQ(f.open("missing.txt", "rt", StoreRead, 0), 0);
    EXPECT_FALSE(f.isOpened());
    EXPECT_TRUE(_log.lines.empty());
    EXPECT_EQ(f.open("missing.txt", "rt", StoreRead, 1), 0);
    ASSERT_EQ(_log.lines.size(), 1u);
    std::string expectedStart = "ERROR: FAILED: cannot open '" + _bundle.path() + "/data/missing.txt' cwd = '";
    EXPECT_EQ(_log.lines[0].compare(0, expectedStart.size(), expectedStart), 0) << _log.lines[0];
}

// Reading takes only a regular file. A pipe is refused in every mode without waiting for another
// program to open its other end.
TEST_F(FileTest, OnlyRegularFilesOpenForReading) {
    writeFile(_bundle.file("data/folder/inside.txt"), "x");
    testsupport::NamedPipe pipe(_documents.file("pipe"));
    ASSERT_TRUE(pipe.made());
    struct Case {
        const char* path;
        const char* mode;
        const char* reason;  // null: opens
    };
    const std::string folder = _bundle.file("data/folder");
    const std::string piped = _documents.file("pipe");
    const Case cases[] = {
        {folder.c_str(), "rt", "is a folder"},
        {folder.c_str(), "rb", "is a folder"},
        {"/dev/null", "rb", "is no regular file"},
        {"/dev/null", "wb", nullptr},  // writing to a device is the caller's business
        {piped.c_str(), "rb", "is no regular file"},
        {piped.c_str(), "rt", "is no regular file"},
        {piped.c_str(), "wb", "is no regular file"},
        {piped.c_str(), "at", "is no regular file"},
        {nullptr, "rb", nullptr},      // the file inside the folder
    };
    for (const Case& c : cases) {
        std::string path = c.path ? c.path : _bundle.file("data/folder/inside.txt");
        SCOPED_TRACE(path + " " + c.mode);
        _log.clear();
        File f;
        EXPECT_EQ(f.open(path.c_str(), c.mode, StoreRaw, 1), c.reason ? 0 : 1);
        EXPECT_EQ(f.isOpened(), !c.reason);
        if (c.reason) {
            EXPECT_EQ(f.size(), 0u);
            ASSERT_EQ(_log.lines.size(), 1u);
            EXPECT_EQ(_log.lines[0], "ERROR: [File::open] '" + path + "' " + c.reason + "\n");
            _log.clear();
            EXPECT_EQ(f.open(path.c_str(), c.mode, StoreRaw, 0), 0);
            EXPECT_TRUE(_log.lines.empty());
        }
    }
    EXPECT_FALSE(pipe.released()) << "an open waited on the pipe";
}

// A pipe or a folder in the documents' "data/" folder is no copy of bundle data: the bundle's file
// is read, also by readers that open the resolved path themselves. Each is told once.
TEST_F(FileTest, OnlyARegularFileInTheDocumentsDataFolderTakesTheBundlesPlace) {
    writeFile(_bundle.file("data/configs/config.txt"), "bundle");
    writeFile(_bundle.file("data/configs/game.txt"), "bundle");
    writeFile(_documents.file("data/configs/keep.txt"), "");
    {
        testsupport::NamedPipe pipe(_documents.file("data/configs/config.txt"));
        ASSERT_TRUE(pipe.made());
        std::string path;
        File::readStorePath(path, "configs/config.txt");
        EXPECT_EQ(path, _bundle.file("data/configs/config.txt"));
        EXPECT_EQ(readText("configs/config.txt", StoreRead), "bundle");
        EXPECT_EQ(_log.count("config.txt' is no regular file; the bundle's copy is read"), 1);
        EXPECT_FALSE(pipe.released());
    }
    ASSERT_EQ(::mkdir(_documents.file("data/configs/game.txt").c_str(), 0755), 0);
    std::string path;
    File::readStorePath(path, "configs/game.txt");
    EXPECT_EQ(path, _bundle.file("data/configs/game.txt"));
    EXPECT_EQ(readText("configs/game.txt", StoreRead), "bundle");
    EXPECT_EQ(_log.count("game.txt' is a folder; the bundle's copy is read"), 1);
}

// Every writer of a whole file replaces it whole or not at all: a write that fails part way leaves
// the old file as it was and reports the failure; with room again the same call goes through.
TEST_F(FileTest, AWholeFileWriteThatFailsPartWayLeavesTheOldFile) {
    const std::string fresh(64, 'n');
    const std::string keyFile = _documents.file("hdr_exposure");
    const struct {
        const char* writer;
        std::string path;
        std::function<bool()> write;
        bool sealed;
    } cases[] = {
        {"FileBuffer::saveToFile", _documents.file("raw.bin"),
         [&] { return FileBuffer(fresh.data(), fresh.size()).saveToFile(_documents.file("raw.bin").c_str()) == 1; },
         false},
        {"FileBuffer::saveSealed", _documents.file("sealed.bin"),
         [&] {
             return FileBuffer(fresh.data(), fresh.size()).saveSealed(_documents.file("sealed.bin").c_str(), "pw") == 1;
         },
         true},
        {"st_SetValue", keyFile,
         [&] {
             st_SetValue("hdr_exposure", fresh.c_str());
             std::string now;
             st_GetValue("hdr_exposure", now, "");
             return now == fresh;
         },
         false},
        {"writeFileDurably", _documents.file("plain.txt"),
         [&] { return writeFileDurably(_documents.file("plain.txt"), fresh.data(), fresh.size()); }, false},
    };
    const std::string old = "old content that must survive";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        st_ResetCacheForTests();
        writeFile(c.path, old);
        {
            testsupport::FileSizeLimit full(8);
            EXPECT_FALSE(c.write());
        }
        EXPECT_EQ(old, readFile(c.path));
        EXPECT_FALSE(pathExists(durableTempPath(c.path).c_str()));
        st_ResetCacheForTests();
        std::string value;
        st_GetValue("hdr_exposure", value, "");
        EXPECT_EQ(c.path == keyFile ? old : std::string(), value) << "after a restart too";

        EXPECT_TRUE(c.write());
        FileBuffer back;
        ASSERT_EQ(1, c.sealed ? back.loadSealed(c.path.c_str(), "pw") : back.loadFromFile(c.path.c_str()));
        std::string now;
        back.toString(now);
        EXPECT_EQ(fresh, now);
        ::unlink(keyFile.c_str());
    }
    st_ResetCacheForTests();
}

TEST_F(FileTest, ReadAllRefusesAFileItsBufferCannotHold) {
    // A sparse file: 2 GiB measured, no block written, so nothing is read before the refusal.
    std::string path = _documents.file("huge.txt");
    writeFile(path, "");
    ASSERT_EQ(truncate(path.c_str(), (off_t)INT32_MAX), 0);
    File f;
    ASSERT_EQ(f.open("huge.txt", "rt", StoreWrite, 1, UINT32_MAX), 1);
    EXPECT_EQ(f.size(), (uint32_t)INT32_MAX);
    Buffer buffer;
    EXPECT_EQ(f.readAll(buffer, 1), 0);
    EXPECT_EQ(buffer.size, 0);
    EXPECT_TRUE(_log.contains("[File::readAll] file too large (2147483647 bytes)"));
}

// A file far larger than any of its kind is judged by its size and refused before a byte is read,
// whichever way the game reads it whole, with a line naming it and its size; one of the bound's
// size is read. The files are sparse: their size takes no room.
TEST_F(FileTest, AFileBeyondItsKindsBoundIsRefusedUnread) {
    const struct {
        const char* name;
        uint64_t bound;
        std::function<bool(const char* name, const std::string& path)> read;
    } readers[] = {
        {"a whole buffer", kMaxTextFileBytes,
         [](const char*, const std::string& path) { return FileBuffer().loadFromFile(path.c_str()) == 1; }},
        {"a sealed buffer", kMaxTextFileBytes,
         [](const char*, const std::string& path) { return FileBuffer().loadSealed(path.c_str(), "pw") == 1; }},
        {"a text", kMaxTextFileBytes, [](const char* name, const std::string&) { return File().open(name, "rt") == 1; }},
        {"a tokenizer's text", kMaxTextFileBytes,
         [](const char* name, const std::string&) { return CTokenizer().OpenFile(name, StoreRead, 0) == 1; }},
        {"an object file", kMaxSceneFileBytes,
         [](const char* name, const std::string&) {
             return File().open(name, "rb", StoreAuto, 1, kMaxSceneFileBytes) == 1;
         }},
        {"a binary file of no stated kind", kMaxPictureFileBytes,
         [](const char* name, const std::string&) { return File().open(name, "rb") == 1; }},
    };
    const std::string path = _documents.file("data/big.dat");
    for (const auto& r : readers) {
        for (const uint64_t size : {r.bound, r.bound + 1}) {
            SCOPED_TRACE(std::string(r.name) + ", " + std::to_string(size) + " bytes");
            writeFile(path, "");
            ASSERT_EQ(::truncate(path.c_str(), (off_t)size), 0);
            File::forgetSetAsideCopies();
            testsupport::LogCapture log;
            EXPECT_EQ(r.read("big.dat", path), size <= r.bound);
            const std::string said = "'" + path + "' is too large (" + std::to_string(size) + " bytes; at most " +
                                     std::to_string(r.bound) + ")";
            EXPECT_EQ(log.contains(said), size > r.bound) << log.all();
        }
    }
}

TEST_F(FileTest, ADocumentsCopyTooLargeForItsKindGivesWayToTheBundles) {
    writeFile(_bundle.file("data/scenes/a.txt"), "bundle");
    const std::string copy = _documents.file("data/scenes/a.txt");
    writeFile(copy, "");
    ASSERT_EQ(::truncate(copy.c_str(), (off_t)kMaxTextFileBytes + 1), 0);
    EXPECT_EQ(readText("scenes/a.txt", StoreRead), "bundle");
    EXPECT_EQ(readText("scenes/a.txt", StoreRead), "bundle");
    ASSERT_EQ(_log.lines.size(), 1u);
    EXPECT_EQ(_log.lines[0], "ERROR: [File::open] '" + copy + "' is too large (" +
                                 std::to_string(kMaxTextFileBytes + 1) + " bytes; at most " +
                                 std::to_string(kMaxTextFileBytes) + "); the bundle's copy is read\n");
}

using FileDeathTest = FileTest;

TEST_F(FileDeathTest, BrokenModeRulesStop) {
    GTEST_FLAG_SET(death_test_style, "fast");
    testsupport::logToStderr();
    writeFile(_documents.file("t.txt"), "text");
    struct Case {
        const char* name;
        void (*action)();
        const char* message;
    };
    const Case cases[] = {
        {"read on a closed file", [] { File f; char b[8]; f.readLine(b, 8); }, "@143: isOpened\\(\\)"},
        {"text read on a binary file",
         [] { File f; f.open("t.txt", "rb", StoreWrite); char b[8]; f.readLine(b, 8); }, "!binaryMode\\(\\)"},
        {"binary read on a text file", [] { File f; f.open("t.txt", "rt", StoreWrite); f.tell(); }, ": binaryMode\\(\\)"},
        {"writing in the read store", [] { File f; f.open("x.txt", "wt", StoreRead); }, "!\\(store == StoreRead"},
        {"bad mode text", [] { File f; f.open("x.txt", "r", StoreWrite); }, "strlen\\(mode\\) >= 2"},
        {"store out of range", [] { File f; f.open("x.txt", "rt", 7); }, "ervenytelen store"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(c.action(), c.message);
    }
}

TEST(PathTest, DirNameAndPathExists) {
    struct Case {
        const char* path;
        const char* dir;
    };
    const Case cases[] = {
        {"a/b/c.txt", "a/b"}, {"a\\b/c\\d.txt", "a\\b/c"}, {"a/b\\c", "a/b"}, {"file.txt", ""},
        {"/top", ""},         {nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "null");
        std::string out = "stale";
        dirName(c.path, out);
        EXPECT_EQ(out, c.dir);
    }
    testsupport::TempDir dir;
    EXPECT_EQ(pathExists(dir.path().c_str()), 1);
    EXPECT_EQ(pathExists(dir.file("none").c_str()), 0);
    EXPECT_EQ(pathExists(nullptr), 0);
    EXPECT_TRUE(makeDirectories(dir.file("x/y/z")));
    EXPECT_EQ(pathExists(dir.file("x/y/z").c_str()), 1);
}

}  // namespace
