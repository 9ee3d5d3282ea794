#pragma once
// Files named relative to a store: the read store (bundle data or its documents "data/" copy),
// the write store (the documents folder), a raw path, or chosen by the open mode.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class Buffer;
class LogHold;

enum FileStore { StoreRaw = 0, StoreRead = 1, StoreWrite = 2, StoreAuto = 3 };

// The most bytes a file of each kind that the game reads whole may hold. A larger one is no file of
// the game's (a damaged copy, something else put in its place): it is judged by its size before a
// byte is read, refused with a logged line naming it and its size, and its reader goes on as for a
// file it cannot read (a copy in the documents' data/ gives way to the content's own). Read, it
// would hold the start for as long as reading and parsing it takes, and its size in memory. Each
// bound is far above the largest file of its kind a game's content has; the sample content's
// largest are a 46 kB configuration text, a 34 kB object file, a 15 kB picture and a 9 kB sound.
//
// Texts: configuration, definitions (sounds, particles, materials, fonts' glyphs), shader sources,
// scenes and pages written as text, scripts, the stand-ins' records and fixtures (user defaults,
// the store's transactions and products, the social fixture). A whole game's configuration
// written by hand is some hundreds of kilobytes.
const uint64_t kMaxTextFileBytes = 4ull << 20;
// Binary scenes and pages, and object files with their meshes: the largest mesh a phone draws,
// some tens of thousands of vertices, takes a few megabytes.
const uint64_t kMaxSceneFileBytes = 64ull << 20;
// Textures and font sheets: a 4096 x 4096 RGBA picture with its mipmaps is some 90 MB.
const uint64_t kMaxPictureFileBytes = 128ull << 20;
// Sounds read whole (WAV): six minutes of 16-bit stereo at 44.1 kHz. Ogg files have their own
// bound (kOggMaxFileBytes); the music is streamed, never read whole.
const uint64_t kMaxSoundFileBytes = 64ull << 20;

class File {
public:
    File();
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // A file opened for reading holds at most maxBytes (0: kMaxTextFileBytes in text mode,
    // kMaxPictureFileBytes, the largest bound, in binary mode); a larger one is refused unread.
    int open(const char* name, const char* mode, int store = StoreAuto, int logFailure = 1, uint64_t maxBytes = 0);
    void close();
    bool isOpened() const { return _handle != nullptr; }
    bool binaryMode() const;

    // Text mode only.
    char* readLine(char* buffer, int capacity);
    void ungetChar(int character);
    int readAll(Buffer& buffer, int zeroTerminate);

    // Binary mode only.
    long tell();
    int read(void* destination, size_t count, uint8_t fillByte = 0);
    void seek(long offset);
    void seekRelative(long offset);

    // Any mode.
    int eof();
    void skip(long offset);
    size_t write(const void* data, size_t count);
    int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    uint32_t size() const { return _size; }
    FILE* handle() { return _handle; }
    const char* mode() const { return _mode; }

    static void resolvePath(std::string& out, const char* name, int store);
    static void readStorePath(std::string& out, const char* name);
    static void writeStorePath(std::string& out, const char* name);
    static int exists(const char* name);

    // Set at program start; cleared by a "safestart" launch so every read comes from the bundle.
    static int useDocumentsData;

    // A copy in the documents folder's "data/" stands in for the bundle's file of its name. One
    // that does not load, or lacks what its reader needs, is set aside for the rest of the run:
    // logged once, naming it, and the read store gives the bundle's own from then on.
    //
    // True when the read store gives the documents' copy of `name` (not set aside).
    static bool readsDataCopy(const char* name);
    // Sets the documents' copy of `name` aside, logged as "[where] '<the copy>' <why>; the bundle's
    // copy is read". True when it was read until now (read the name again); false when the read
    // store gave the bundle's own, so there is nothing else to read.
    //
    // `held`: the hold of the reader's try (made active when readsDataCopy(name)). The copy set
    // aside, its lines are dropped and the first of them, freed of the file's name, is told in
    // the one line in parentheses after `why`; else they are written as they came.
    static bool setAsideDataCopy(const char* name, const char* where, const std::string& why,
                                 LogHold* held = nullptr);
    // The first of a try's held lines (LogHold::drop), freed of the file's name (`path`, or the
    // name it was asked for, `name`), as the line that sets the file aside carries it.
    static std::string triedDetail(LogHold& held, const std::string& path, const char* name);
    // Forgets the copies set aside: a reading ahead of the game's own (the start's check) leaves
    // the game to find and tell them.
    static void forgetSetAsideCopies();

private:
    FILE* _handle = nullptr;
    uint32_t _size = 0;
    char _mode[4] = {0, 0, 0, 0};
};

int pathExists(const char* path);
void dirName(const char* path, std::string& out);
// The folder a file lies in, as open(2) takes it: "." for a bare name, "/" at the root.
std::string folderOf(const std::string& path);
// Creates a folder and its parents; true when it exists afterwards.
bool makeDirectories(const std::string& path);

// Opens a regular file with an fopen mode ("rb", "wt", "ab", ...). The open itself never waits:
// a pipe (whose open blocks until another program opens its other end), a socket, a device or a
// folder is refused before anything is read or written; with `deviceWrites` a character device
// (such as /dev/null) may still be opened for writing. A file opened for writing, appending or
// updating ("r+") is never reached through a link at its own name (one to a file elsewhere would
// take the bytes there, a dangling one would make its target): the link is refused and left as it
// is; the folders on the way may be links. Null on failure: `refusal`, when given, names what was found there ("is a
// folder", "is no regular file", "is a link"), or is null when the system could not open the path
// at all (errno tells why). Opened for reading with `maxBytes` (0: no bound), a file larger than
// that is refused by the size the open finds, and `refusal` says so with both sizes ("is too large
// (N bytes; at most M)"; that text stays valid until the thread's next such refusal).
FILE* openRegularFile(const std::string& path, const char* mode, const char** refusal = nullptr,
                      bool deviceWrites = false, uint64_t maxBytes = 0);
// Appends the rest of an open file to `out` and closes it. False when the reading failed.
bool readToEndAndClose(FILE* file, std::string& out);

// Replaces the file at `path` by the bytes: they go to "<path>.tmp" in the same folder, are
// flushed to the disk, and the temporary file is renamed over the old one, after which the folder
// itself is synced so the rename survives a power cut. At every moment the path holds either the
// old content or the new one. The temporary file is made new by every write: whatever was left at
// its name (a leftover, a link, a pipe) is removed first, and a file that appears there meanwhile
// fails the write, so no write ever goes through a link to somewhere else. A folder at the path or
// at the temporary name is kept aside as a damaged file is (moveFileAside) and the write goes on.
// False (logged) when any step fails: before the rename the old file is untouched; when only the
// folder's sync failed, the new content is in place but may not survive a power cut, and the
// caller treats the save as not done (it is tried again at its next save). The new file gets
// `mode` less the process's umask. What follows a failure depends on what the file is to the
// player (FileRole).
//
// A save (the player's own data: the profile, the keychain's item, the user defaults, the stored
// values, the store's records) has every outcome recorded (recordSaveOutcome): its failure is told
// to the player and ends the program with a status of its own. A cache or a log (a downloaded
// picture, the notification log) is something the game does without: a failure of it is logged
// once a session for that file (logFileFailureOnce) and nothing else follows.
enum class FileRole { Save, CacheOrLog };
bool writeFileDurably(const std::string& path, const void* data, size_t size, unsigned mode = 0644,
                      FileRole role = FileRole::Save);

// The temporary file name writeFileDurably uses for `path`. One left behind (the program was
// killed between writing and renaming) holds nothing the path does not: it may be removed.
std::string durableTempPath(const std::string& path);

// How many damaged copies of one file are kept.
const size_t kDamagedCopies = 5;

// Renames a file that could not be read (or a folder where a file belongs) to
// "<path>.damaged.<n>", n one past the highest number there, so that the next save does not
// destroy what may still be recovered from it and a second damage does not replace the first; of
// more than kDamagedCopies copies the oldest are removed (a folder only when it is empty). True
// when it was moved. With `onlyFolder` only a folder is moved: a file made at the name meanwhile
// (by another process) stays.
bool moveFileAside(const std::string& path, std::string* movedTo = nullptr, bool onlyFolder = false);

// The saves of the session: a file whose latest save failed stays unsaved until a later save of it
// lands (or its owner no longer needs it, `saved` true then as well). The first failure of a file
// is told to the player (the system alert, on the main thread); the program names the files still
// unsaved when it ends and ends with a status of its own.
void recordSaveOutcome(const std::string& path, bool saved, const char* reason = nullptr);
// The files whose latest save failed, in name order.
std::vector<std::string> unsavedFiles();

// A write of a cache or a log that failed: `message` (which names the file) is logged as an error
// the first time `path` fails in the session; its later failures are not, so a log written at every
// event says so once rather than at each. True when this call logged.
bool logFileFailureOnce(const std::string& path, const std::string& message);
