#include "engine/plat_linux/LocalNotifications.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/file.h"
#include "engine/plat_linux/PlatformPaths.h"

namespace platform {
namespace {

struct Notifications {
    std::mutex lock;
    std::vector<NotificationCall> calls;
    std::vector<NotificationCall> scheduled;
    int badge = 0;
    int permissionRequests = 0;
    int permissionTypes = 0;
    bool allowed = true;
};

Notifications& notifications() {
    static Notifications* n = new Notifications();
    return *n;
}

double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The game cancels its notifications at every start: appended to for good, the log would grow for
// as long as the game is played. It keeps its last lines, and is replaced whole (durably) so a kill
// never leaves it cut in the middle of a line. It is a log, not the player's data: the
// notifications are the system's to keep, and the game never reads them back from it. One that
// cannot be written is logged once, and the player is not told.
// Beyond this only the end of the log is read (more than its lines ever take).
const long kLogReadLimit = 64 * 1024;

std::string logTail(const std::string& path) {
    std::string text;
    // A link at the log's name is not the game's log: the lines of whatever file it names are
    // never taken into it, and the link itself is replaced by the new log. The name is looked at
    // only by the open itself (a link put there after a look would still be followed), and what
    // was opened is examined: a pipe, opened without waiting for a writer, is no log either.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    const char* refused = nullptr;
    struct stat st;
    if (fd < 0)
        refused = errno == ELOOP ? "is a link" : nullptr;
    else if (::fstat(fd, &st) != 0)
        refused = "cannot be examined";
    else if (!S_ISREG(st.st_mode))
        refused = S_ISDIR(st.st_mode) ? "is a folder" : "is no regular file";
    FILE* f = fd >= 0 && !refused ? ::fdopen(fd, "rb") : nullptr;
    if (!f) {
        if (fd >= 0)
            ::close(fd);
        if (refused)
            std::fprintf(stderr, "[platform] '%s' %s; a new log takes its place\n", path.c_str(), refused);
        return text;
    }
    off_t from = 0;
    if (fseeko(f, 0, SEEK_END) == 0) {
        const off_t size = ftello(f);
        from = size > kLogReadLimit ? size - kLogReadLimit : 0;
    }
    if (fseeko(f, from, SEEK_SET) == 0) {
        char block[4096];
        size_t n;
        while ((n = std::fread(block, 1, sizeof(block), f)) > 0)
            text.append(block, n);
    }
    std::fclose(f);
    // A read that starts inside the log starts inside a line: that line goes.
    if (from > 0) {
        const size_t end = text.find('\n');
        text.erase(0, end == std::string::npos ? text.size() : end + 1);
    }
    return text;
}

// Text goes last on its line; line ends in it are written as spaces so a line stays one call.
void appendLine(const NotificationCall& call) {
    const std::string path = notificationLogPath();
    std::string text = logTail(path);
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    char head[96];
    if (call.cancel) {
        std::snprintf(head, sizeof(head), "cancel badge=%d\n", call.badge);
        text += head;
    } else {
        std::string body = call.text;
        for (char& c : body)
            if (c == '\n' || c == '\r')
                c = ' ';
        std::snprintf(head, sizeof(head), "schedule fire=%.3f badge=%d text=", call.fireTime, call.badge);
        text += head + body + "\n";
    }
    // Every line ends in a line end: the one kNotificationLogLines + 1 from the end closes the last
    // line to go.
    size_t ends = 0;
    for (size_t i = text.size(); i-- > 0;)
        if (text[i] == '\n' && ++ends == kNotificationLogLines + 1) {
            text.erase(0, i + 1);
            break;
        }
    writeFileDurably(path, text.data(), text.size(), 0644, FileRole::CacheOrLog);
}

}  // namespace

const std::vector<NotificationCall>& notificationCalls() { return notifications().calls; }
const std::vector<NotificationCall>& scheduledNotifications() { return notifications().scheduled; }
int applicationBadge() { return notifications().badge; }
int notificationPermissionRequests() { return notifications().permissionRequests; }
int notificationPermissionTypes() { return notifications().permissionTypes; }

void setNotificationsAllowed(bool allowed) {
    Notifications& n = notifications();
    std::lock_guard<std::mutex> g(n.lock);
    n.allowed = allowed;
}

void clearNotificationRecords() {
    Notifications& n = notifications();
    std::lock_guard<std::mutex> g(n.lock);
    n.calls.clear();
    n.scheduled.clear();
    n.badge = 0;
    n.permissionRequests = 0;
    n.permissionTypes = 0;
    n.allowed = true;
}

std::string notificationLogPath() { return documentsPath() + "/notifications.log"; }

}  // namespace platform

void scheduleLocalNotification(const char* text, double seconds) {
    platform::Notifications& n = platform::notifications();
    std::lock_guard<std::mutex> g(n.lock);
    // Permission is asked for with every notification; the system asks the user only once.
    ++n.permissionRequests;
    n.permissionTypes = platform::NotificationTypesAll;

    platform::NotificationCall call;
    call.text = text ? text : "";
    call.seconds = seconds;
    call.fireTime = platform::nowSeconds() + seconds;
    call.badge = 1;
    call.alertAction = "View";
    call.sound = "default";
    call.allowed = n.allowed;
    n.calls.push_back(call);
    n.scheduled.push_back(call);
    n.badge = 1;
    platform::appendLine(call);
}

void cancelLocalNotifications() {
    platform::NotificationCall call;
    call.cancel = true;
    call.badge = 0;
    platform::Notifications& n = platform::notifications();
    std::lock_guard<std::mutex> g(n.lock);
    n.calls.push_back(call);
    n.scheduled.clear();
    n.badge = 0;
    platform::appendLine(call);
}
