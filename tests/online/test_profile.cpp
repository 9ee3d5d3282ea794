// The profile file: chunk-map layout, short data, unknown chunks kept, registration, unreadable
// files kept aside, and saves that survive being killed at any moment.

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <cstring>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "NamedPipe.h"
#include "TestSupport.h"
#include "engine/FileBuffer.h"
#include "engine/crypto.h"
#include "engine/online/PlayerProfile.h"
#include "engine/online/ProfileChunk.h"
#include "engine/online/ProfileStore.h"
#include "engine/online/SafeFiles.h"

using testsupport::ByteWriter;
using testsupport::LogCapture;
using testsupport::TempDir;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

const char* const kMagic = "zeLVAN";
const char* const kPassword = "31415926";

// Keeps its bytes in its chunk as they are.
struct BlobChunk : IProfileChunk {
    // The store hands each chunk an empty buffer to save into, so any size other than 0 means it
    // reused a buffer; the name it passes is recorded for the tests to check.
    void onSave(const std::string& name, FileBuffer& buffer) override {
        EXPECT_EQ(0u, buffer.size());
        savedAs = name;
        buffer.write(bytes.data(), bytes.size());
    }
    // A load hands over a buffer rewound to position 0, and toString copies its content into
    // bytes, replacing "defaults" even when the chunk is empty.
    void onLoad(const std::string& name, FileBuffer& buffer) override {
        EXPECT_EQ(0u, buffer.position());
        loadedAs = name;
        ++loads;
        buffer.toString(bytes);
    }
    // Starts as "defaults" so a test can tell whether onLoad ran: on a first start it is replaced
    // by "" (an empty chunk), never left as it was.
    std::string bytes = "defaults";
    std::string savedAs, loadedAs;
    int loads = 0;
};

struct Record {
    std::string name, data;
};

// Builds a chunk map by hand: a u16 count, then for each record a u16-prefixed name, a u32 data
// size, a u32 zero and the data. The count is passed apart from the records so a case can make
// them disagree. Record {"a", "AAAA"} takes 2 + 1 + 4 + 4 + 4 = 15 bytes.
std::string chunkMapBytes(const std::vector<Record>& records, uint16_t count) {
    ByteWriter w;
    w.u16(count);
    for (const Record& r : records) {
        w.str16(r.name);
        w.u32((uint32_t)r.data.size());
        w.u32(0);
        w.raw(r.data);
    }
    return std::string(w.bytes.begin(), w.bytes.end());
}

// The plain content of a profile: the magic straight before the chunk map, with no container
// around it, as a hand-made file would be.
std::string profileBytes(const std::vector<Record>& records) {
    return kMagic + chunkMapBytes(records, (uint16_t)records.size());
}

// What a save writes: the records (all named after "digest") behind the digest of their chunk map.
std::string savedBytes(const std::vector<Record>& records) {
    // The digest covers only the map of the given records, without the digest record itself.
    // Putting the digest first matches the byte-order write only while every other name sorts
    // after "digest", as "fbaccess", "gamma" and "playerdata" do.
    const std::string map = chunkMapBytes(records, (uint16_t)records.size());
    uint8_t digest[crypto::Md5Size];
    EXPECT_TRUE(crypto::md5(map.data(), map.size(), digest));
    std::vector<Record> all = {{"digest", std::string((const char*)digest, sizeof(digest))}};
    all.insert(all.end(), records.begin(), records.end());
    return profileBytes(all);
}

// The plain content of a profile file on disk.
std::string unsealed(const std::string& path) {
    // Opens the sealed container with the test password; the EXPECT fails the test if the file
    // cannot be opened that way.
    FileBuffer buffer;
    EXPECT_TRUE(buffer.loadSealed(path.c_str(), kPassword));
    std::string out;
    buffer.toString(out);
    return out;
}

struct Profile {
    // Each test makes a new Profile to stand for a new start of the game over the same file.
    explicit Profile(const std::string& path) { store.setFile(path, kMagic, kPassword); }
    ProfileStore store;
};

TEST(ProfileChunkMap, ShortOrOddDataReadsAsFarAsItGoes) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<Record> expected;
    };
    const std::string two = chunkMapBytes({{"a", "AAAA"}, {"b", "BBBB"}}, 2);
    // Offsets are traced from the layout: the first record ends at 2 (count) + 3 (name) + 8 (size,
    // zero) + 4 = 17 bytes, so 17 + 3 + 5 stops inside the second record's sizes. The map is
    // sorted by name, so a record with a cut name shows up first as the empty name. A name given
    // twice gets the data of both, "12" then "34".
    const Case cases[] = {
        {"nothing", "", {}},
        {"half a count", std::string("\x02", 1), {}},
        {"count 0", chunkMapBytes({}, 0), {}},
        {"whole", two, {{"a", "AAAA"}, {"b", "BBBB"}}},
        {"second block cut short", two.substr(0, two.size() - 2), {{"a", "AAAA"}, {"b", "BB"}}},
        {"second size cut short", two.substr(0, 2 + 2 + 1 + 8 + 4 + 2 + 1 + 5), {{"a", "AAAA"}, {"b", ""}}},
        {"second name cut short", two.substr(0, 2 + 2 + 1 + 8 + 4 + 2), {{"", ""}, {"a", "AAAA"}}},
        {"count larger than the records", chunkMapBytes({{"a", "AAAA"}}, 3), {{"", ""}, {"a", "AAAA"}}},
        {"a name twice", chunkMapBytes({{"a", "12"}, {"a", "34"}}, 2), {{"a", "1234"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileBuffer source(c.bytes.data(), c.bytes.size());
        ProfileChunkMap map;
        // Reading never fails: each case expects whatever whole or partial records the bytes hold.
        ProfileChunkMap::read(map, source);
        ASSERT_EQ(c.expected.size(), map.size());
        size_t i = 0;
        for (auto& entry : map) {
            std::string data;
            entry.second.toString(data);
            EXPECT_EQ(c.expected[i].name, entry.first);
            EXPECT_EQ(c.expected[i].data, data);
            // Every chunk's buffer is handed back rewound, so a chunk's onLoad can read it from
            // the start.
            EXPECT_EQ(0u, entry.second.position());
            ++i;
        }
        // The reader takes every byte it was given, even when it stops inside a record.
        EXPECT_EQ(c.bytes.size(), source.position());
    }
}

TEST(ProfileChunkMap, WritesNamesInByteOrderAndLongStringsWhole) {
    ProfileChunkMap map;
    map.get("a").write("x", 1);
    map.get("B").write("yy", 2);
    map.get("ab");
    FileBuffer& cursorInside = map.get("c");
    cursorInside.write("zzz", 3);
    cursorInside.seek(0, 1);  // written whole, whatever the cursor
    FileBuffer out;
    ProfileChunkMap::write(out, map);
    std::string bytes;
    out.toString(bytes);
    // "B" (0x42) sorts before "a" (0x61): names go out in byte order, not in the order they were
    // added, and a chunk that was only looked up ("ab") is written with no data.
    EXPECT_EQ(chunkMapBytes({{"B", "yy"}, {"a", "x"}, {"ab", ""}, {"c", "zzz"}}, 4), bytes);

    // 65535 is the longest length a u16 prefix can hold: the prefix 0xFFFF plus 65535 bytes makes
    // 65537.
    const std::string longest(65535, 'q');
    FileBuffer strings;
    FileBuffer::writeString(strings, longest);
    ASSERT_EQ(65537u, strings.size());
    EXPECT_EQ(0xFF, strings.data()[0]);
    EXPECT_EQ(0xFF, strings.data()[1]);
    strings.seek(0, 0);
    EXPECT_EQ(longest, FileBuffer::readString(strings));
    // A single byte cannot make the two-byte length, so the read gives an empty string.
    FileBuffer oneByte("\x05", 1);
    EXPECT_EQ("", FileBuffer::readString(oneByte));
    // The prefix says 5 bytes but only 3 follow; the read returns the 3 it has.
    FileBuffer cut("\x05\x00" "abc", 5);
    EXPECT_EQ("abc", FileBuffer::readString(cut));
}

TEST(ProfileStore, FirstStartLoadsDefaultsAndTheFirstSaveWritesBothChunks) {
    TempDir dir;
    Profile p(dir.file("player.profile"));
    BlobChunk own;
    p.store.registerChunk("playerdata", &own, false);
    // Registering before loadProfile does not call onLoad; the load hands every registered chunk
    // its data.
    EXPECT_EQ(0, own.loads);  // nothing is handed out before the first load
    p.store.loadProfile();
    EXPECT_TRUE(p.store.loaded());
    EXPECT_EQ(1, own.loads);
    // With no file, each registered chunk gets an empty buffer, so "defaults" becomes "".
    EXPECT_EQ("", own.bytes);
    // A first start has no access mark.
    EXPECT_EQ("", p.store.accessMark());

    own.bytes = "state";
    ASSERT_TRUE(p.store.saveProfile());
    const std::string raw = readFile(dir.file("player.profile"));
    // On disk the profile is inside the sealed container, whose first 8 bytes are checked here,
    // not the plain magic.
    EXPECT_EQ(0, raw.compare(0, 8, "kavelDAT"));
    // Even with no access mark the save writes an "fbaccess" chunk: an empty u16-prefixed string,
    // two zero bytes.
    EXPECT_EQ(savedBytes({{"fbaccess", std::string(2, '\0')}, {"playerdata", "state"}}),
              unsealed(dir.file("player.profile")));
}

TEST(ProfileStore, EveryChunkSurvivesLoadAndSaveByteForByteIncludingUnknownOnes) {
    TempDir dir;
    const std::string path = dir.file("player.profile");
    std::string binary;
    // 300 bytes of i * 13, wrapping through all byte values including zero, so the unknown chunk
    // tests byte-exact copying.
    for (int i = 0; i < 300; ++i)
        binary += (char)(i * 13);
    // The access mark "1" as the store keeps it: a little-endian u16 length of 1, then the text.
    const std::string access = std::string("\x01\x00", 2) + "1";
    // A plain file, as an older or hand-made one might be.
    writeFile(path, profileBytes({{"fbaccess", access}, {"gamma", binary}, {"playerdata", "old state"}}));

    {
        // The plain file has no container; the load still reads it.
        Profile p(path);
        BlobChunk own;
        p.store.registerChunk("playerdata", &own, false);
        p.store.loadProfile();
        EXPECT_EQ("old state", own.bytes);
        EXPECT_EQ("playerdata", own.loadedAs);
        // The access mark comes from the "fbaccess" chunk's string.
        EXPECT_EQ("1", p.store.accessMark());
        own.bytes = "new state";
        ASSERT_TRUE(p.store.saveProfile());
        EXPECT_EQ("playerdata", own.savedAs);
    }
    // The file had no digest (written before one was kept): it loads, and the save adds one.
    const std::string expected = savedBytes({{"fbaccess", access}, {"gamma", binary}, {"playerdata", "new state"}});
    // "gamma" has no registered chunk, yet the save writes it back unchanged beside the registered
    // one.
    EXPECT_EQ(expected, unsealed(path));

    // A second round changes nothing.
    Profile again(path);
    // The second round reads the sealed file with its digest, and saving it again gives the very
    // same plain content.
    BlobChunk own;
    again.store.registerChunk("playerdata", &own, false);
    again.store.loadProfile();
    EXPECT_EQ("new state", own.bytes);
    ASSERT_TRUE(again.store.saveProfile());
    EXPECT_EQ(expected, unsealed(path));
}

TEST(ProfileStore, RegistrationAfterLoadHandsTheChunkOverAndOwnedChunksGoWithTheirRegistration) {
    TempDir dir;
    const std::string path = dir.file("player.profile");
    writeFile(path, profileBytes({{"extra", "E"}}));
    Profile p(path);
    p.store.loadProfile();

    // The store already holds "extra" from the file, so registering after the load calls onLoad at
    // once with that data.
    BlobChunk late;
    p.store.registerChunk("extra", &late, false);
    EXPECT_EQ(1, late.loads);
    EXPECT_EQ("E", late.bytes);

    struct Owned : PlayerProfile {
        explicit Owned(bool& d) : gone(d) {}
        ~Owned() override { gone = true; }
        bool& gone;
    };
    bool gone = false;
    // With the last argument true the store takes the chunk, and unregistering it deletes it,
    // which the destructor reports through gone.
    p.store.registerChunk("owned", new Owned(gone), true);
    p.store.unregisterChunk("owned");
    EXPECT_TRUE(gone);
    p.store.unregisterChunk("extra");  // not owned: stays the caller's, its data stays
    // A name that was never registered is ignored.
    p.store.unregisterChunk("never registered");
    EXPECT_TRUE(p.store.chunkData().contains("extra"));
    // Unregistering does not call onLoad again; the chunk's data stays in chunkData for the next
    // save.
    EXPECT_EQ(1, late.loads);
}

TEST(ProfileStore, UnreadableFilesAreKeptAsideBeforeAnySaveReplacesThem) {
    TempDir dir;
    const std::string path = dir.file("player.profile");
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Only the first 20 bytes of a plain profile are sealed under a different password, so the
    // container is whole but cannot be opened with the test password.
    FileBuffer other(profileBytes({{"playerdata", "theirs"}}).data(), 20);
    other.saveSealed(dir.file("other").c_str(), "another password");
    // Three ways a file fails to open as a profile: a container header followed by junk, the wrong
    // password, and plain bytes with no magic.
    const Case cases[] = {
        {"damaged container", std::string("kavelDAT") + std::string(37, 'z')},
        {"another password", readFile(dir.file("other"))},
        {"no magic", "something else entirely"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path, c.bytes);
        // A leftover temporary from an unfinished save is planted beside each file; the load must
        // remove it (checked below).
        writeFile(durableTempPath(path), std::string("half a save"));
        LogCapture log;
        Profile p(path);
        BlobChunk own;
        p.store.registerChunk("playerdata", &own, false);
        p.store.loadProfile();
        EXPECT_EQ("", own.bytes);
        // The log names the copy kept aside.
        EXPECT_TRUE(log.contains("player.profile.damaged"));
        // The kept-aside copy is the damaged file byte for byte.
        EXPECT_EQ(c.bytes, readFile(path + ".damaged.1"));
        EXPECT_FALSE(std::ifstream(durableTempPath(path)).good());

        own.bytes = "fresh";
        ASSERT_TRUE(p.store.saveProfile());
        // The save that follows writes a new profile and leaves the kept copy alone.
        EXPECT_EQ(c.bytes, readFile(path + ".damaged.1"));
        EXPECT_EQ(savedBytes({{"fbaccess", std::string(2, '\0')}, {"playerdata", "fresh"}}), unsealed(path));
        ::unlink((path + ".damaged.1").c_str());
    }
}

// A pipe where the profile belongs holds nothing: the load goes on at once as a first start,
// logged, and the first save puts a profile in its place.
TEST(ProfileStore, APipeInPlaceOfTheFileLoadsAsAFirstStartWithoutWaiting) {
    TempDir dir;
    const std::string path = dir.file("player.profile");
    // The pipe is made at the very path the profile is read from.
    testsupport::NamedPipe pipe(path);
    ASSERT_TRUE(pipe.made());
    LogCapture log;
    Profile p(path);
    BlobChunk own;
    p.store.registerChunk("playerdata", &own, false);
    p.store.loadProfile();
    // The check fails if the pipe was released, which its message ties to the load waiting on the
    // pipe.
    EXPECT_FALSE(pipe.released()) << "the load waited on the pipe";
    EXPECT_EQ(1, own.loads);
    EXPECT_EQ("", own.bytes);
    EXPECT_TRUE(log.contains("player.profile' is no regular file"));

    own.bytes = "fresh";
    ASSERT_TRUE(p.store.saveProfile());
    EXPECT_EQ(savedBytes({{"fbaccess", std::string(2, '\0')}, {"playerdata", "fresh"}}), unsealed(path));
}

// A profile as the game saves it, its chunks well past 600 bytes; the owner's bytes in `state`.
std::string savedProfile(const std::string& path, std::string& state) {
    // 800 letters cycling a to z make the chunks large enough that a cut at 600 bytes and flips at
    // 161 and 400 all land inside the sealed file.
    Profile p(path);
    BlobChunk own;
    for (int i = 0; i < 800; ++i)
        state += (char)('a' + i % 26);
    own.bytes = state;
    p.store.registerChunk("playerdata", &own, false);
    EXPECT_TRUE(p.store.saveProfile());
    return readFile(path);
}

// Damage that leaves a file that still opens: cut short, a flipped byte, counts and sizes past the
// end, a digest that does not fit, a size no profile reaches. Each is kept aside and the load goes
// on as for a missing file; the next save writes a whole file.
TEST(ProfileStore, DamageInsideTheFileIsCaughtAndKeptAside) {
    std::string state;
    std::string whole;
    {
        TempDir dir;
        whole = savedProfile(dir.file("player.profile"), state);
    }
    // The damage cases below cut and flip at offsets up to 600, so the whole file must be longer.
    ASSERT_GT(whole.size(), 610u);
    // Each flip toggles bit 0x20 of one byte of the sealed file, which the container must catch.
    auto flipped = [&whole](size_t at) {
        std::string b = whole;
        b[at] = (char)(b[at] ^ 0x20);
        return b;
    };
    // A correct two-chunk map that the cases cut short or extend.
    const std::string goodMap = chunkMapBytes({{"fbaccess", std::string(2, '\0')}, {"playerdata", "x"}}, 2);
    // The digest is computed over "state", then the last data byte becomes 'S', so the file reads
    // cleanly but its digest no longer fits.
    std::string badDigest = savedBytes({{"fbaccess", std::string(2, '\0')}, {"playerdata", "state"}});
    badDigest[badDigest.size() - 1] = 'S';
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Unlike ProfileChunkMap::read, which takes short data as far as it goes, the store treats
    // each of these as a damaged file: a count past the records, a size past the end, a cut name,
    // trailing bytes and a wrong digest.
    const Case cases[] = {
        {"cut to 0 bytes", ""},
        {"cut to 56 bytes", whole.substr(0, 56)},
        {"cut to 600 bytes", whole.substr(0, 600)},
        {"byte 161 flipped", flipped(161)},
        {"byte 400 flipped", flipped(400)},
        {"magic alone", kMagic},
        {"a count past the end", kMagic + chunkMapBytes({{"playerdata", "x"}}, 3)},
        {"a data size past the end", kMagic + goodMap.substr(0, goodMap.size() - 1)},
        {"a name cut short", kMagic + chunkMapBytes({{"playerdata", "x"}}, 1).substr(0, 6)},
        {"bytes after the last chunk", kMagic + goodMap + "zz"},
        {"a plain file whose digest does not fit", badDigest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("player.profile");
        writeFile(path, c.bytes);
        LogCapture log;
        Profile p(path);
        BlobChunk own;
        p.store.registerChunk("playerdata", &own, false);
        p.store.loadProfile();
        // Not even the chunks before the damage are handed out.
        EXPECT_EQ("", own.bytes) << "nothing of a damaged file is taken";
        EXPECT_TRUE(log.contains("player.profile.damaged.1"));
        EXPECT_EQ(c.bytes, readFile(path + ".damaged.1"));
        own.bytes = "fresh";
        ASSERT_TRUE(p.store.saveProfile());
        Profile again(path);
        BlobChunk reread;
        again.store.registerChunk("playerdata", &reread, false);
        again.store.loadProfile();
        EXPECT_EQ("fresh", reread.bytes);
        // The file the save wrote loads without being taken for damage, so no second copy is made.
        EXPECT_FALSE(std::ifstream(path + ".damaged.2").good()) << "the new file is whole";
    }
    {
        SCOPED_TRACE("the whole file");
        TempDir dir;
        const std::string path = dir.file("player.profile");
        writeFile(path, whole);
        Profile p(path);
        BlobChunk own;
        p.store.registerChunk("playerdata", &own, false);
        p.store.loadProfile();
        EXPECT_EQ(state, own.bytes);
        // The digest chunk is dropped after the load is checked and made again by each save.
        EXPECT_FALSE(p.store.chunkData().contains(ProfileStore::kDigestChunk)) << "made anew by each save";
    }
    {
        SCOPED_TRACE("3 GB, sparse: refused unread");
        TempDir dir;
        const std::string path = dir.file("player.profile");
        writeFile(path, whole);
        // truncate extends the file to 3 << 30 = 3221225472 bytes without writing them; the store
        // refuses it by its size alone.
        ASSERT_EQ(0, ::truncate(path.c_str(), 3LL << 30));
        LogCapture log;
        Profile p(path);
        BlobChunk own;
        p.store.registerChunk("playerdata", &own, false);
        p.store.loadProfile();
        EXPECT_EQ("", own.bytes);
        EXPECT_TRUE(log.contains("far larger"));
        struct stat st;
        ASSERT_EQ(0, ::stat((path + ".damaged.1").c_str(), &st));
        // The kept-aside copy has the full size of the refused file.
        EXPECT_EQ(3LL << 30, (long long)st.st_size);
    }
}

// Every damage keeps its own copy; beyond the bound the oldest go.
TEST(ProfileStore, EachDamageKeepsItsOwnCopyUpToABound) {
    TempDir dir;
    const std::string path = dir.file("player.profile");
    // Two more damages than the bound, so exactly two of the oldest copies must go.
    const int damages = (int)kDamagedCopies + 2;
    for (int i = 1; i <= damages; ++i) {
        writeFile(path, "damage " + std::to_string(i));
        Profile p(path);
        p.store.loadProfile();
        // The load moves the damaged file away, leaving no file at the profile's path.
        ASSERT_FALSE(std::ifstream(path).good());
        EXPECT_EQ("damage " + std::to_string(i), readFile(path + ".damaged." + std::to_string(i)));
        if (i == 2) {
            EXPECT_EQ("damage 1", readFile(path + ".damaged.1")) << "a second damage keeps the first";
        }
    }
    for (int i = 1; i <= damages; ++i) {
        // The last kDamagedCopies numbers stay: with damages = kDamagedCopies + 2, copies 1 and 2
        // are gone and every later one is kept.
        const bool kept = i > damages - (int)kDamagedCopies;
        EXPECT_EQ(kept, std::ifstream(path + ".damaged." + std::to_string(i)).good()) << i;
    }
}

// Copies planted with numbers of nine digits and more (past any integer type), or spelt with a
// leading zero, are counted: each later damage gets a number past them, no copy replaces another,
// and only the five highest numbers stay.
TEST(ProfileStore, DamagedCopiesOfAnyNumberAreCountedAndNeverReplaced) {
    // Each case gives the number after the planted one, worked out in decimal: 999999999 + 1 =
    // 1000000000, and 20 nines + 1 = 1 followed by 20 zeros.
    const struct {
        std::string planted, first, second;
    } cases[] = {
        {"999999999", "1000000000", "1000000001"},
        {"99999999999999999999", "100000000000000000000", "100000000000000000001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.planted);
        TempDir dir;
        const std::string path = dir.file("player.profile");
        for (const std::string& old : {std::string("1"), std::string("2"), std::string("3"), std::string("04"), c.planted})
            writeFile(path + ".damaged." + old, "planted " + old);
        // Two damages on top of five planted copies make seven; the two lowest, "1" and "2", are
        // dropped, while "04" counts by its value and stays.
        for (int i = 1; i <= 2; ++i) {
            writeFile(path, "damage " + std::to_string(i));
            Profile p(path);
            p.store.loadProfile();
            ASSERT_FALSE(std::ifstream(path).good());
        }
        EXPECT_EQ("damage 1", readFile(path + ".damaged." + c.first));
        EXPECT_EQ("damage 2", readFile(path + ".damaged." + c.second));
        EXPECT_EQ("planted " + c.planted, readFile(path + ".damaged." + c.planted));
        for (const char* kept : {"3", "04"})
            EXPECT_EQ(std::string("planted ") + kept, readFile(path + ".damaged." + kept));
        for (const char* dropped : {"1", "2"})
            EXPECT_FALSE(std::ifstream(path + ".damaged." + dropped).good()) << dropped;
    }
}

TEST(ProfileStore, WithoutAPathNothingIsWritten) {
    ProfileStore store;
    BlobChunk own;
    store.registerChunk("playerdata", &own, false);
    LogCapture log;
    store.loadProfile();
    EXPECT_FALSE(store.saveProfile());
    // Even without a file the load makes the "fbaccess" chunk beside the registered one, and the
    // failed save leaves both in place.
    EXPECT_EQ(2u, store.chunkData().size());
    EXPECT_TRUE(store.chunkData().contains("fbaccess"));
}

// The state a killed saver may leave: a counter and a block that must match it.
struct CountedChunk : IProfileChunk {
    // 8 KB so a save takes long enough that a kill often lands in the middle of one.
    enum { BlockSize = 8 * 1024 };
    // The block depends only on n, so a counter from one save beside a block from another shows up
    // as inconsistent.
    static std::string blockFor(uint32_t n) {
        std::string b(BlockSize, '\0');
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = (char)((n * 31 + i * 7) & 0xFF);
        return b;
    }
    // Writes the counter's 4 bytes in host order, then its block.
    void onSave(const std::string&, FileBuffer& buffer) override {
        buffer.write(&n, 4);
        std::string b = blockFor(n);
        buffer.write(b.data(), b.size());
    }
    void onLoad(const std::string&, FileBuffer& buffer) override {
        std::string all;
        buffer.toString(all);
        loaded = true;
        // Anything but exactly 4 + 8192 bytes, or a block that does not match the counter, counts
        // as a torn save.
        consistent = all.size() == 4 + BlockSize;
        if (consistent) {
            std::memcpy(&n, all.data(), 4);
            consistent = all.compare(4, std::string::npos, blockFor(n)) == 0;
        }
    }
    uint32_t n = 0;
    bool loaded = false, consistent = false;
};

TEST(ProfileStore, ASaveKilledAtAnyMomentLeavesTheOldOrTheNewState) {
    TempDir dir;
    const std::string path = dir.file("player.profile");
    {
        Profile p(path);
        CountedChunk c;
        p.store.registerChunk("playerdata", &c, false);
        // A first whole save, with counter 0, so every round starts from a valid file.
        ASSERT_TRUE(p.store.saveProfile());
    }
    std::mt19937 random(20240611);
    uint32_t last = 0;
    for (int round = 0; round < 200; ++round) {
        int ready[2];
        ASSERT_EQ(0, pipe(ready));
        // The child saves with a rising counter until it is killed; its loop never ends by itself.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            Profile p(path);
            CountedChunk c;
            // The child starts from the counter the parent last loaded, so each round must leave a
            // strictly higher one.
            c.n = last;
            p.store.registerChunk("playerdata", &c, false);
            for (bool first = true;; first = false) {
                ++c.n;
                p.store.saveProfile();
                // The byte goes to the parent only after the first save of this round has
                // returned, which is why the loaded counter must be above last.
                if (first && write(ready[1], "s", 1) != 1)
                    _exit(1);
            }
        }
        close(ready[1]);
        // The kill lands at a random moment of the saving loop, once one save has gone through.
        char got = 0;
        ASSERT_EQ(1, read(ready[0], &got, 1));
        close(ready[0]);
        // Waits 0 to 6000 microseconds, then kills the child during whichever save or step it has
        // reached.
        usleep(std::uniform_int_distribution<int>(0, 6000)(random));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);

        Profile p(path);
        CountedChunk c;
        p.store.registerChunk("playerdata", &c, false);
        p.store.loadProfile();
        ASSERT_TRUE(c.loaded);
        ASSERT_TRUE(c.consistent) << "round " << round;
        ASSERT_GT(c.n, last) << "round " << round;
        // A killed save must leave a file that loads cleanly, never one the load keeps aside as
        // damaged.
        ASSERT_FALSE(std::ifstream(path + ".damaged.1").good()) << "round " << round;
        last = c.n;
    }
}

}  // namespace
