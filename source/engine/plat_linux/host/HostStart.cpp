// The start's checks: the folders the game keeps, the lock of its documents folder, the content
// it reads and what the options ask, all settled before anything loads.

#include "engine/plat_linux/host/HostStart.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "engine/ConfigStore.h"
#include "engine/file.h"
#include "engine/platform.h"
#include "engine/plat_linux/PlatformPaths.h"
#include "engine/plat_linux/SocialServices.h"
#include "engine/utils.h"

namespace {

// The probe files of the start begin with this; the rest of the name is the process's own.
const char* const kProbePrefix = ".zelvan-probe-";
// Held in the documents folder for the process's life.
const char* const kLockName = ".zelvan.lock";

// Room for the largest file a save writes, next to the file it replaces: the profile, the user
// defaults, the store's transactions and the notification log are each a few kilobytes to some
// tens of kilobytes (the profile with its most credited transactions), with a margin.
const size_t kProbeBytes = 256 * 1024;

// Probes a killed start left behind. The documents folder is locked, and the keychain folder is
// named after it, so no other start is probing either.
void removeLeftoverProbes(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const size_t prefix = std::strlen(kProbePrefix);
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, kProbePrefix, prefix) != 0)
            continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// A name no file, folder, pipe or link can already hold: the process's id and a random part.
std::string probeName() {
    uint64_t random = 0;
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != (ssize_t)sizeof random) {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        random = (uint64_t)ts.tv_nsec ^ ((uint64_t)ts.tv_sec << 20);
    }
    char name[64];
    std::snprintf(name, sizeof name, "%s%ld-%016llx", kProbePrefix, (long)::getpid(), (unsigned long long)random);
    return name;
}

// The folder takes a new file as large as a save and lets it go again: what every save does (a
// temporary file written, synced and renamed over the old one). A read-only mount, a folder
// without write permission, a full disk or a file-size limit below a save passes the folder
// checks and would let a whole session play and lose every save.
bool probeWritable(const std::string& folder, std::string& why) {
    std::string probe;
    int fd = -1;
    // Made new, never opened where something is: a pipe, a link or a folder of that name is left
    // alone (and a name taken by chance is drawn again).
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        probe = folder + "/" + probeName();
        fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    // Bytes that neither compress nor repeat, so no file system can store them in less room.
    std::vector<uint32_t> bytes(kProbeBytes / sizeof(uint32_t));
    uint32_t x = 2463534242u;
    for (uint32_t& word : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        word = x;
    }
    const char* data = reinterpret_cast<const char*>(bytes.data());
    int error = 0;
    for (size_t written = 0; written < kProbeBytes && !error;) {
        const ssize_t got = ::write(fd, data + written, kProbeBytes - written);
        if (got > 0)
            written += (size_t)got;
        else if (got == 0)
            error = ENOSPC;
        else if (errno != EINTR)
            error = errno;
    }
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (::unlink(probe.c_str()) != 0 && !error)
        error = errno;
    if (error) {
        why = std::strerror(error);
        return false;
    }
    return true;
}

// One game a documents folder. Each game keeps the profile and the keychain item it loaded and
// writes them back when it saves and when it ends, so a second game on the folder would put its
// older coins and purchases over a purchase the first has made, whose store transaction is already
// finished: the purchase would be gone for good. flock's lock belongs to the open file, which
// stays open for the process's life, so the system lets it go however the process ends (a crash
// included) and no stale lock is left to clear by hand.
int g_documentsLock = -1;
std::string g_lockedDocuments;

enum class LockResult { Held, Busy, Failed };

// Something at the lock file's name that no open can take (a socket, a device node without its
// device) would refuse every start for good: it is kept aside as a damaged file is, and the lock
// file made new. Only such a thing is moved, and the folder itself is locked meanwhile: two starts
// meeting it at once would otherwise each move aside what is there, the later one the lock file
// the earlier one has just made and locked, and both would play on the folder. True when it was
// moved (or another start moved it first).
bool keepAsideWhatNoOpenTakes(const std::string& folder, const std::string& path) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    // Another start holds it only while it moves the thing aside; a second at most.
    bool locked = false;
    for (int attempt = 0; attempt < 100 && !locked; ++attempt) {
        locked = ::flock(dir, LOCK_EX | LOCK_NB) == 0;
        if (!locked && errno != EWOULDBLOCK)
            break;
        if (!locked)
            ::usleep(10000);
    }
    bool moved = false;
    if (locked) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) {
            moved = errno == ENOENT;
        } else if (S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
            std::string aside;
            moved = moveFileAside(path, &aside);
            if (moved)
                Logger::error("[host] %s at the lock file's name '%s' was kept aside as '%s'",
                              S_ISSOCK(st.st_mode) ? "a socket" : "a device", path.c_str(), aside.c_str());
        } else {
            moved = true;  // another start's lock file by now, whose lock decides
        }
    }
    ::close(dir);  // and its lock with it
    return moved;
}

// `why` names the lock file. flock needs the file open, not open for writing: opened read-only, a
// lock file that a umask of 0222 made read-only locks as well as any. A link at its name is not
// followed (a link to a missing file would make that file, outside the folder) nor removed (the
// lock file is not the game's to remove), and a pipe there does not hold the open.
LockResult lockDocuments(const std::string& folder, std::string& why) {
    if (g_documentsLock >= 0 && g_lockedDocuments == folder)
        return LockResult::Held;
    const std::string path = folder + "/" + kLockName;
    const int flags = O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0 && errno == EISDIR) {
        // A folder where the lock file belongs is kept aside as one at any other file's name is,
        // and the lock file made new. Only a folder is moved: a lock file another start made
        // there meanwhile stays, and its lock decides.
        std::string aside;
        if (moveFileAside(path, &aside, true))
            Logger::error("[host] a folder at the lock file's name '%s' was kept aside as '%s'", path.c_str(),
                          aside.c_str());
        fd = ::open(path.c_str(), flags, 0644);
    }
    if (fd < 0 && (errno == ENXIO || errno == ENODEV)) {
        const int error = errno;
        if (keepAsideWhatNoOpenTakes(folder, path))
            fd = ::open(path.c_str(), flags, 0644);
        else
            errno = error;
    }
    if (fd < 0 && errno == EACCES) {
        // The game's own lock file left without read permission (chmod 000): the owner may give it
        // back, and the lock works again. Another user's file stays as it is, and refused.
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::fchmodat(AT_FDCWD, path.c_str(), (st.st_mode & 07777) | S_IRUSR, AT_SYMLINK_NOFOLLOW) == 0)
            fd = ::open(path.c_str(), flags, 0644);
        else
            errno = EACCES;
    }
    if (fd < 0) {
        const int error = errno;
        struct stat st;
        if (error == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            why = "the lock file '" + path + "' is a link";
        else
            why = "cannot open the lock file '" + path + "': " + std::strerror(error);
        return LockResult::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        why = "cannot lock the lock file '" + path + "': " + std::strerror(error);
        return error == EWOULDBLOCK ? LockResult::Busy : LockResult::Failed;
    }
    if (g_documentsLock >= 0)
        ::close(g_documentsLock);
    g_documentsLock = fd;
    g_lockedDocuments = folder;
    return LockResult::Held;
}

// The content folder and its configuration, read as the game will read it (a copy in the
// documents' data/ included); the line that says what is wrong, or empty.
std::string checkContent(const HostOptions& options) {
    const std::string content = options.content.empty() ? platform::bundlePath() : options.content;
    const std::string configuration = content + "/data/configs/config.txt";
    struct stat st;
    if (::stat(content.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "no content folder '" + content + "'";
    // The same reading the game does (quietly: the game logs it), documents' copies that lack what
    // the game needs passed over: only the content's own files are to blame.
    const std::string bundle = platform::bundlePath();
    platform::setBundlePath(content);
    ConfigStore check;
    const ConfigStore::MainFileResult read = check.loadMainFile("configs/config.txt", true);
    platform::setBundlePath(bundle);
    File::forgetSetAsideCopies();
    if (read.mainEntries == 0)
        return "the content folder '" + content + "' has no configuration ('" + configuration +
               "' is missing, empty or unreadable)";
    if (!read.unmet.empty())
        return "the configuration of the content folder '" + content + "' ('" + configuration +
               "' and the files it names) lacks what the game needs: " + ConfigStore::describeNeeds(read.unmet);
    return std::string();
}

}  // namespace

bool makeFolders(const std::string& path) {
    if (path.empty())
        return false;
    std::string partial;
    std::stringstream parts(path);
    std::string piece;
    if (path[0] == '/')
        partial = "/";
    while (std::getline(parts, piece, '/')) {
        if (piece.empty())
            continue;
        partial += piece;
        if (mkdir(partial.c_str(), 0755) == 0) {
            // A umask such as 0222 makes the folder without write permission: every save in it
            // would fail, and every later start would be refused. The game's own folders are the
            // owner's to use whatever the umask keeps from the others.
            struct stat st;
            if (::stat(partial.c_str(), &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU)
                ::chmod(partial.c_str(), (st.st_mode & 07777) | S_IRWXU);
        } else if (errno != EEXIST) {
            return false;
        }
        partial += "/";
    }
    return true;
}

// The folder exists or was made; why not otherwise.
bool makeFolder(const std::string& path, std::string& why) {
    if (!makeFolders(path)) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = "it is not a folder";
        return false;
    }
    return true;
}

bool checkHostStart(const HostOptions& options, std::vector<std::string>& errors, int& status, HostStart* start) {
    errors.clear();
    status = 0;
    auto fault = [&](int code, const std::string& line) {
        errors.push_back(line);
        status = code;
    };
    std::string why;
    // Saves go to the documents folder: a start without it would play on and keep nothing. Its
    // path is settled once, here, and everything after uses that one path: the lock, the probe,
    // the keychain's folder named after it and every file the game keeps.
    const std::string asked = options.documents.empty() ? platform::documentsPath() : options.documents;
    std::string documents;
    if (!platform::resolvePath(asked, documents, why)) {
        fault(1, "cannot use the documents folder '" + asked + "': " + why);
        return false;
    }
    platform::setDocumentsPath(documents);

    // What can be checked without making anything comes first: a start refused for it leaves no
    // folder behind.
    const std::string content = checkContent(options);
    if (!content.empty()) {
        fault(1, content);
        return false;
    }
    std::vector<HostEvent> script;
    if (!options.script.empty()) {
        std::string text, unread;
        if (!readHostScript(options.script, text, unread)) {
            fault(2, unread);
        } else {
            std::vector<std::string> lines;
            script = parseHostScript(text, lines);
            for (const std::string& line : lines)
                fault(2, "the script '" + options.script + "', " + line);
        }
        if (!errors.empty())
            return false;
    }

    if (!makeFolder(documents, why)) {
        fault(1, "cannot use the documents folder '" + documents + "': " + why);
        return false;
    }
    // The lock before anything else is made or touched: a start that is refused because another
    // game plays on the folder leaves nothing behind, and two starts at once do not meet in the
    // folders. Only the documents folder itself comes first, to hold the lock file.
    switch (lockDocuments(documents, why)) {
    case LockResult::Held:
        break;
    case LockResult::Busy:
        fault(1, "the documents folder '" + documents + "' is in use by another running game");
        break;
    case LockResult::Failed:
        fault(1, "cannot lock the documents folder '" + documents + "': " + why);
        break;
    }
    if (!errors.empty())
        return false;
    const std::string keychain = platform::keychainPath();
    if (!makeFolder(keychain, why)) {
        fault(1, "cannot use the keychain folder '" + keychain + "': " + why);
        return false;
    }
    removeLeftoverProbes(documents);
    removeLeftoverProbes(keychain);
    if (!probeWritable(documents, why))
        fault(1, "cannot write to the documents folder '" + documents + "': " + why);
    else if (!probeWritable(keychain, why))
        fault(1, "cannot write to the keychain folder '" + keychain + "': " + why);
    if (!errors.empty())
        return false;

    if (!options.screenshots.empty() && !makeFolder(options.screenshots, why)) {
        fault(2, "cannot use the screenshot folder '" + options.screenshots + "': " + why);
        return false;
    }
    if (start) {
        start->documents = documents;
        start->scriptRead = !options.script.empty();
        start->script = std::move(script);
    }
    return true;
}
