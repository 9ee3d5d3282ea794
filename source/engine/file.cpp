#include "engine/file.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/platform.h"
#include "engine/utils.h"

static const char* const kFileSource = "source/engine/file";

int File::useDocumentsData = 1;

File::File() {}

File::~File() { close(); }

bool File::binaryMode() const {
    XAssert(_mode[0] != 0 ? 1 : 0, "_mode[0] != 0", kFileSource, 60);
    return _mode[1] == 'b';
}

int File::open(const char* name, const char* mode, int store, int logFailure, uint64_t maxBytes) {
    size_t ml = mode ? std::strlen(mode) : 0;
    XAssert(ml >= 2 && ml <= 3 ? 1 : 0, "strlen(mode) >= 2 && strlen(mode) <= 3", kFileSource, 96);
    XAssert(mode[0] == 'r' || mode[0] == 'w' || mode[0] == 'a' ? 1 : 0,
            "mode[0] == 'r' || mode[0] == 'w' || mode[0] == 'a'", kFileSource, 97);
    XAssert(mode[1] == 'b' || mode[1] == 't' ? 1 : 0, "mode[1] == 'b' || mode[1] == 't'", kFileSource, 98);
    XAssert(!(store == StoreRead && (mode[0] == 'w' || mode[0] == 'a')) ? 1 : 0,
            "!(store == StoreRead && (mode[0] == 'w' || mode[0] == 'a'))", kFileSource, 99);

    close();
    if (store == StoreAuto)
        store = mode[0] == 'r' ? StoreRead : StoreWrite;
    std::memset(_mode, 0, sizeof(_mode));
    std::memcpy(_mode, mode, ml);

    std::string path;
    if (store == StoreRaw)
        path = name ? name : "";
    else
        resolvePath(path, name, store);

    // A pipe planted where a file is expected would block the open or the reads for good; only
    // regular files are read (a read is sized by the length measured here), and writing to a
    // device is the caller's business.
    const char* refused = nullptr;
    if (maxBytes == 0)
        maxBytes = mode[1] == 't' ? kMaxTextFileBytes : kMaxPictureFileBytes;
    _handle = openRegularFile(path, _mode, &refused, true, mode[0] == 'r' ? maxBytes : 0);
    if (_handle) {
        int64_t end = -1;
        if (fseeko(_handle, 0, SEEK_END) == 0)
            end = (int64_t)ftello(_handle);
        if (mode[0] == 'r' && (end < 0 || end > (int64_t)UINT32_MAX))
            refused = end < 0 ? "cannot be measured" : "is too large";
        if (!refused) {
            _size = end < 0 ? 0 : end > (int64_t)UINT32_MAX ? UINT32_MAX : (uint32_t)end;
            fseeko(_handle, 0, SEEK_SET);
            return 1;
        }
        std::fclose(_handle);
        _handle = nullptr;
    }
    _mode[0] = 0;
    // A documents' copy refused at its open (far too large for its kind, say) gives way to the
    // bundle's own for the rest of the run, as a copy its reader cannot use does.
    if (refused && store == StoreRead && name) {
        const std::string why = refused;
        if (setAsideDataCopy(name, "File::open", why))
            return open(name, mode, store, logFailure, maxBytes);
    }
    if (logFailure != 1)
        return 0;
    if (refused) {
        Logger::error("[File::open] '%s' %s", path.c_str(), refused);
    } else {
        char cwd[1024];
        const char* where = getcwd(cwd, sizeof(cwd)) ? cwd : "<unknown>";
        Logger::error("FAILED: cannot open '%s' cwd = '%s'", path.c_str(), where);
    }
    return 0;
}

void File::close() {
    if (_handle) {
        std::fclose(_handle);
        _handle = nullptr;
    }
    _mode[0] = 0;
    _size = 0;
}

void File::resolvePath(std::string& out, const char* name, int store) {
    switch (store) {
    case StoreRaw:
        out = name ? name : "";
        return;
    case StoreRead:
        readStorePath(out, name);
        return;
    case StoreWrite:
        writeStorePath(out, name);
        return;
    default:
        XAssert(0, "!\"ervenytelen store\"", kFileSource, 180);
    }
}

namespace {

// The documents' copies set aside in this run, by their path (a documents folder of its own, as
// a test may point to, sets nothing aside for another).
std::mutex gSetAsideMutex;
std::set<std::string> gSetAside;

std::string dataCopyPath(const char* name) {
    std::string path;
    File::writeStorePath(path, (std::string("data/") + (name ? name : "")).c_str());
    return path;
}

bool isSetAside(const std::string& copy) {
    std::lock_guard<std::mutex> lock(gSetAsideMutex);
    return gSetAside.count(copy) != 0;
}

// True when this call set it aside (the first one).
bool setAside(const std::string& copy) {
    std::lock_guard<std::mutex> lock(gSetAsideMutex);
    return gSetAside.insert(copy).second;
}

}  // namespace

void File::readStorePath(std::string& out, const char* name) {
    if (useDocumentsData) {
        const std::string copy = dataCopyPath(name);
        struct stat st;
        if (stat(copy.c_str(), &st) == 0 && !isSetAside(copy)) {
            // Only a regular file is a copy of bundle data. A folder reads as an empty file, and a
            // pipe or device would hang whoever reads it (some readers open the path themselves):
            // the bundle's own is read.
            if (S_ISREG(st.st_mode)) {
                out = copy;
                return;
            }
            if (setAside(copy))
                Logger::errorKept("[File] '%s' %s; the bundle's copy is read", copy.c_str(),
                              S_ISDIR(st.st_mode) ? "is a folder" : "is no regular file");
        }
    }
    getBundleDataPath(out, name);
}

bool File::readsDataCopy(const char* name) {
    std::string path, bundled;
    readStorePath(path, name);
    getBundleDataPath(bundled, name);
    return path != bundled;
}

bool File::setAsideDataCopy(const char* name, const char* where, const std::string& why, LogHold* held) {
    const std::string copy = dataCopyPath(name);
    if (!readsDataCopy(name) || !setAside(copy)) {
        if (held)
            held->release();
        return false;
    }
    const std::string detail = held ? triedDetail(*held, copy, name) : std::string();
    Logger::errorKept("[%s] '%s' %s%s%s%s; the bundle's copy is read", where ? where : "File", copy.c_str(),
                      why.c_str(), detail.empty() ? "" : " (", detail.c_str(), detail.empty() ? "" : ")");
    return true;
}

std::string File::triedDetail(LogHold& held, const std::string& path, const char* name) {
    std::string detail = held.drop();
    // The line that carries it names the file already: the name goes, with the word that leads
    // to it ("the end of 'x'", "a token in 'x'").
    const std::string files[] = {path, name ? name : ""};
    for (const std::string& file : files) {
        if (file.empty())
            continue;
        for (const std::string& named : {"'" + file + "'", "(" + file + ")"}) {
            for (size_t at; (at = detail.find(named)) != std::string::npos;) {
                size_t from = at;
                while (from > 0 && detail[from - 1] == ' ')
                    --from;
                size_t word = from;
                while (word > 0 && detail[word - 1] != ' ')
                    --word;
                const std::string leading = detail.substr(word, from - word);
                if (leading == "of" || leading == "in" || leading == "from")
                    for (from = word; from > 0 && detail[from - 1] == ' ';)
                        --from;
                detail.erase(from, at + named.size() - from);
            }
        }
    }
    // "failed to load: (what)" once the name between them went.
    const size_t colon = detail.find(": (");
    if (colon != std::string::npos && !detail.empty() && detail.back() == ')' &&
        detail.find(')', colon) == detail.size() - 1) {
        detail.pop_back();
        detail.erase(colon + 2, 1);
    }
    const size_t first = detail.find_first_not_of(" :");
    if (first == std::string::npos)
        return std::string();
    detail.erase(0, first);
    detail.erase(detail.find_last_not_of(" :") + 1);
    return detail;
}

void File::forgetSetAsideCopies() {
    std::lock_guard<std::mutex> lock(gSetAsideMutex);
    gSetAside.clear();
}

void File::writeStorePath(std::string& out, const char* name) { getDocumentsPath(out, name); }

int File::exists(const char* name) {
    std::string path;
    readStorePath(path, name);
    return pathExists(path.c_str());
}

char* File::readLine(char* buffer, int capacity) {
    XAssert(isOpened() ? 1 : 0, "isOpened()", kFileSource, 143);
    XAssert(!binaryMode() ? 1 : 0, "!binaryMode()", kFileSource, 144);
    // Room for at least one character besides the terminator and the spare byte; a smaller
    // buffer would return empty lines forever without moving through the file.
    if (!buffer || capacity < 3) {
        Logger::error("[File::readLine] buffer too small (capacity = %d)", capacity);
        return nullptr;
    }
    if (!std::fgets(buffer, capacity - 1, _handle))
        return nullptr;
    size_t len = std::strlen(buffer);
    // Only a line end is dropped: a last line without one, or a long line split over several
    // reads, keeps all its characters.
    if (len > 0 && buffer[len - 1] == '\n')
        buffer[len - 1] = 0;
    return buffer;
}

void File::ungetChar(int character) {
    XAssert(isOpened() ? 1 : 0, "isOpened()", kFileSource, 143);
    XAssert(!binaryMode() ? 1 : 0, "!binaryMode()", kFileSource, 160);
    std::ungetc(character, _handle);
}

int File::readAll(Buffer& buffer, int zeroTerminate) {
    XAssert(isOpened() ? 1 : 0, "isOpened()", kFileSource, 143);
    XAssert(!binaryMode() ? 1 : 0, "!binaryMode()", kFileSource, 170);
    buffer.Clear();
    // The buffer counts in signed 32 bits: a file it cannot hold is refused before any byte is
    // stored, and the size measured at open is only a hint (the file may have grown since).
    if ((uint64_t)_size + 1 > (uint64_t)INT32_MAX) {
        Logger::error("[File::readAll] file too large (%u bytes)", _size);
        return 0;
    }
    if (!buffer.Reserve((int32_t)_size + 1)) {
        Logger::error("[File::readAll] out of memory (%u bytes)", _size);
        return 0;
    }
    int c;
    while ((c = std::fgetc(_handle)) != EOF) {
        if (!buffer.Append((uint8_t)c))
            return 0;
    }
    if (zeroTerminate == 1 && !buffer.Append(0))
        return 0;
    return 1;
}

long File::tell() {
    XAssert(isOpened() ? 1 : 0, "isOpened()", kFileSource, 143);
    XAssert(binaryMode() ? 1 : 0, "binaryMode()", kFileSource, 200);
    return std::ftell(_handle);
}

int File::read(void* destination, size_t count, uint8_t fillByte) {
    XAssert(isOpened() ? 1 : 0, "isOpened()", kFileSource, 143);
    XAssert(binaryMode() ? 1 : 0, "binaryMode()", kFileSource, 210);
    if (count == 0)
        return 1;
    size_t got = std::fread(destination, 1, count, _handle);
    if (got != count) {
        std::memset(destination, fillByte, count);
        return 0;
    }
    return 1;
}

void File::seek(long offset) {
    XAssert(isOpened() ? 1 : 0, "isOpened()", kFileSource, 143);
    XAssert(binaryMode() ? 1 : 0, "binaryMode()", kFileSource, 220);
    std::fseek(_handle, offset, SEEK_SET);
}

void File::seekRelative(long offset) {
    XAssert(isOpened() ? 1 : 0, "isOpened()", kFileSource, 143);
    XAssert(binaryMode() ? 1 : 0, "binaryMode()", kFileSource, 226);
    std::fseek(_handle, offset, SEEK_CUR);
}

int File::eof() {
    XAssert(isOpened() ? 1 : 0, "isOpened()", kFileSource, 143);
    long pos = std::ftell(_handle);
    return pos < 0 || (uint64_t)pos >= _size ? 1 : 0;
}

void File::skip(long offset) {
    XAssert(isOpened() ? 1 : 0, "isOpened()", kFileSource, 143);
    std::fseek(_handle, offset, SEEK_CUR);
}

size_t File::write(const void* data, size_t count) {
    XAssert(isOpened() ? 1 : 0, "isOpened()", kFileSource, 143);
    return std::fwrite(data, 1, count, _handle);
}

int File::printf(const char* format, ...) {
    XAssert(isOpened() ? 1 : 0, "isOpened()", kFileSource, 143);
    va_list args;
    va_start(args, format);
    int n = std::vfprintf(_handle, format, args);
    va_end(args);
    return n;
}

int pathExists(const char* path) {
    if (!path)
        return 0;
    struct stat st;
    return stat(path, &st) == 0 ? 1 : 0;
}

void dirName(const char* path, std::string& out) {
    out.clear();
    if (!path)
        return;
    const char* a = std::strrchr(path, '/');
    const char* b = std::strrchr(path, '\\');
    const char* cut = a > b ? a : b;
    if (!cut)
        return;
    out.assign(path, (size_t)(cut - path));
}

bool makeDirectories(const std::string& path) {
    if (path.empty())
        return false;
    std::string partial;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!partial.empty() && !pathExists(partial.c_str()))
                mkdir(partial.c_str(), 0755);
        }
        if (i < path.size())
            partial += path[i];
    }
    return pathExists(path.c_str()) == 1;
}

namespace {

const char* kindRefused(const struct stat& st) { return S_ISDIR(st.st_mode) ? "is a folder" : "is no regular file"; }

const char* tooLarge(uint64_t size, uint64_t limit) {
    thread_local std::string text;
    text = "is too large (" + std::to_string((unsigned long long)size) + " bytes; at most " +
           std::to_string((unsigned long long)limit) + ")";
    return text.c_str();
}

bool writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= (size_t)n;
    }
    return true;
}

}  // namespace

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool readToEndAndClose(FILE* file, std::string& out) {
    char block[4096];
    size_t got;
    while ((got = std::fread(block, 1, sizeof(block), file)) > 0)
        out.append(block, got);
    const bool whole = !std::ferror(file);
    std::fclose(file);
    return whole;
}

FILE* openRegularFile(const std::string& path, const char* mode, const char** refusal, bool deviceWrites,
                      uint64_t maxBytes) {
    if (refusal)
        *refusal = nullptr;
    if (!mode || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) {
        errno = EINVAL;
        return nullptr;
    }
    const bool update = std::strchr(mode + 1, '+') != nullptr;
    int flags = O_CLOEXEC | O_NONBLOCK | (update ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY);
    if (mode[0] == 'w')
        flags |= O_CREAT | O_TRUNC;
    else if (mode[0] == 'a')
        flags |= O_CREAT | O_APPEND;
    if (mode[0] != 'r' && std::strchr(mode + 1, 'x'))
        flags |= O_EXCL;
    // What is written lands in the file at this name, never in one a link there names (an update,
    // "r+", writes too).
    if (mode[0] != 'r' || update)
        flags |= O_NOFOLLOW;
    // Non-blocking only for the open: a pipe without a writer opens at once (and is refused below),
    // one without a reader fails at once instead of waiting for one.
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        const int error = errno;
        struct stat st;
        if (refusal && error == ELOOP && (flags & O_NOFOLLOW) && ::lstat(path.c_str(), &st) == 0 &&
            S_ISLNK(st.st_mode))
            *refusal = "is a link";
        else if (refusal && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode))
            *refusal = kindRefused(st);
        errno = error;
        return nullptr;
    }
    struct stat st;
    const char* refused = nullptr;
    if (::fstat(fd, &st) != 0)
        refused = "cannot be examined";
    else if (!S_ISREG(st.st_mode) && !(deviceWrites && mode[0] != 'r' && S_ISCHR(st.st_mode)))
        refused = kindRefused(st);
    else if (maxBytes > 0 && mode[0] == 'r' && S_ISREG(st.st_mode) && (uint64_t)st.st_size > maxBytes)
        refused = tooLarge((uint64_t)st.st_size, maxBytes);
    const int status = refused ? -1 : ::fcntl(fd, F_GETFL);
    if (!refused && (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0))
        refused = "cannot be examined";
    FILE* file = nullptr;
    if (!refused) {
        const char streamMode[4] = {mode[0], update ? '+' : 'b', update ? 'b' : '\0', '\0'};
        file = ::fdopen(fd, streamMode);
    }
    if (!file) {
        const int error = errno;
        ::close(fd);
        if (refusal)
            *refusal = refused;
        errno = refused ? EINVAL : error;
    }
    return file;
}

std::string durableTempPath(const std::string& path) { return path + ".tmp"; }

namespace {

bool isFolder(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The temporary name made free for a file of this write's own: whatever is there (a leftover, a
// link, a pipe) is removed, never opened, and a folder is kept aside.
bool clearTempName(const std::string& temp) {
    if (::unlink(temp.c_str()) == 0 || errno == ENOENT)
        return true;
    const int error = errno;
    if (isFolder(temp))
        return moveFileAside(temp);
    errno = error;
    return false;
}

bool syncFolderOf(const std::string& path) {
    const int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    const bool synced = ::fsync(dir) == 0;
    const int error = errno;
    ::close(dir);
    errno = error;
    return synced;
}

}  // namespace

bool writeFileDurably(const std::string& path, const void* data, size_t size, unsigned mode, FileRole role) {
    if (path.empty())
        return false;
    const std::string temp = durableTempPath(path);
    // A save's every failure is logged and recorded; a cache's or a log's is logged once for the
    // file, and the player hears nothing of it.
    auto failed = [&path, role](int error, const std::string& what) {
        const std::string message = "[writeFileDurably] " + what + ": " + std::strerror(error);
        if (role == FileRole::CacheOrLog) {
            logFileFailureOnce(path, message);
            return false;
        }
        Logger::error("%s", message.c_str());
        recordSaveOutcome(path, false, std::strerror(error));
        return false;
    };
    if (!clearTempName(temp)) {
        const int error = errno;
        return failed(error, "can't clear '" + temp + "' for the save");
    }
    // A new file, never one found at the name: the exclusive create refuses whatever appeared there
    // since it was cleared, a link included. Without waiting, should that be a pipe.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, (mode_t)mode);
    if (fd < 0) {
        const int error = errno;
        return failed(error, "can't create '" + temp + "'");
    }
    bool ok = writeAll(fd, data, size);
    int err = ok ? 0 : errno;
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        err = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return failed(err, "writing '" + temp + "' failed");
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int error = errno;
        // A folder where the file belongs would refuse every save for good: it is kept aside as a
        // damaged file is, and the file takes its place.
        bool replaced = false;
        if (isFolder(path) && moveFileAside(path)) {
            replaced = ::rename(temp.c_str(), path.c_str()) == 0;
            error = errno;
        }
        if (!replaced) {
            ::unlink(temp.c_str());
            return failed(error, "can't replace '" + path + "'");
        }
    }
    // The new name lives in the folder's own data; without this the rename may be lost on a power cut.
    if (!syncFolderOf(path)) {
        const int error = errno;
        return failed(error, "can't sync the folder of '" + path + "'");
    }
    if (role == FileRole::Save)
        recordSaveOutcome(path, true);
    return true;
}

// ---- Damaged files kept aside ----

namespace {

// A damaged copy's number as its name spells it: decimal digits of any length, so no copy found is
// ever overlooked and no number overflows. Values are compared without their leading zeros, a
// shorter number being the smaller.
struct CopyNumber {
    std::string value, name;
    bool operator<(const CopyNumber& other) const {
        if (value.size() != other.value.size())
            return value.size() < other.value.size();
        return value != other.value ? value < other.value : name < other.name;
    }
};

std::string plusOne(std::string digits) {
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return digits;
        }
        digits[i] = '0';
    }
    return "1" + digits;
}

}  // namespace

bool moveFileAside(const std::string& path, std::string* movedTo, bool onlyFolder) {
    // "<path>.damaged.<n>": numbers only grow, so a later damage never replaces an earlier copy;
    // beyond the bound the oldest copies go.
    const size_t slash = path.rfind('/');
    const std::string folder = folderOf(path);
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".damaged.";
    std::vector<CopyNumber> copies;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const struct dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
                continue;
            const std::string digits = name.substr(prefix.size());
            if (digits.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const size_t first = digits.find_first_not_of('0');
            copies.push_back({first == std::string::npos ? "0" : digits.substr(first), name});
        }
        ::closedir(dir);
    }
    std::sort(copies.begin(), copies.end());
    // One past the highest; and should that name be taken all the same (a folder that could not be
    // listed, a copy made since), the next free one.
    std::string next = copies.empty() ? "1" : plusOne(copies.back().value);
    struct stat st;
    while (::lstat((path + ".damaged." + next).c_str(), &st) == 0)
        next = plusOne(next);
    const std::string aside = path + ".damaged." + next;
    const bool folderThere = isFolder(path);
    // A trailing '/' renames only a folder: the system refuses it for anything else.
    if (::rename((onlyFolder ? path + "/" : path).c_str(), aside.c_str()) != 0) {
        Logger::error("[moveFileAside] can't move '%s' aside: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    Logger::error("[moveFileAside] unreadable '%s'%s kept as '%s'", path.c_str(), folderThere ? " (a folder)" : "",
                  aside.c_str());
    copies.push_back({next, prefix + next});
    for (size_t i = 0; i + kDamagedCopies < copies.size(); ++i) {
        const std::string old = folder + "/" + copies[i].name;
        // A folder's contents are not the game's to remove: only an empty one goes.
        if (::unlink(old.c_str()) == 0 || (isFolder(old) && ::rmdir(old.c_str()) == 0))
            Logger::message("[moveFileAside] dropped the oldest damaged copy '%s'", old.c_str());
    }
    syncFolderOf(path);
    if (movedTo)
        *movedTo = aside;
    return true;
}

// ---- The session's saves ----

namespace {

struct SaveOutcomes {
    std::mutex lock;
    std::set<std::string> unsaved;
};

SaveOutcomes& saveOutcomes() {
    static SaveOutcomes* outcomes = new SaveOutcomes();
    return *outcomes;
}

}  // namespace

void recordSaveOutcome(const std::string& path, bool saved, const char* reason) {
    SaveOutcomes& outcomes = saveOutcomes();
    bool first = false;
    {
        std::lock_guard<std::mutex> guard(outcomes.lock);
        if (saved) {
            if (outcomes.unsaved.erase(path))
                Logger::message("[save] '%s' is saved again", path.c_str());
            return;
        }
        first = outcomes.unsaved.insert(path).second;
    }
    if (!first)
        return;
    // Told once, not at every save point that fails again; saves run on other threads too, the
    // alert is shown on the main thread.
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string why = reason && *reason ? std::string(" (") + reason + ")" : std::string();
    postMainThreadTask([name, why] {
        platform::showAlert("Not saved", "The game could not save " + name + why + ". It tries again at its next save.",
                            "OK", "");
    });
}

std::vector<std::string> unsavedFiles() {
    SaveOutcomes& outcomes = saveOutcomes();
    std::lock_guard<std::mutex> guard(outcomes.lock);
    return std::vector<std::string>(outcomes.unsaved.begin(), outcomes.unsaved.end());
}

bool logFileFailureOnce(const std::string& path, const std::string& message) {
    static std::mutex* lock = new std::mutex();
    static std::set<std::string>* failed = new std::set<std::string>();
    {
        std::lock_guard<std::mutex> guard(*lock);
        if (!failed->insert(path).second)
            return false;
    }
    Logger::error("%s (not said again for this file)", message.c_str());
    return true;
}
