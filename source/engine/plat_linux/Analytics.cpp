#include "engine/plat_linux/Analytics.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/platform.h"
#include "engine/file.h"

namespace platform {
namespace {

AnalyticsService& service() {
    static AnalyticsService* s = new AnalyticsService();
    return *s;
}

// One event stays one line: the separators and line ends inside a text become spaces.
std::string field(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return out;
}

// The log takes a line at every event: one that cannot be written (a full disk, a file-size limit)
// says so once, not at every event. Only a regular file at the log's own name is appended to: a
// pipe would hold the game until another program read it, and a link would send the line to a file
// elsewhere or make the file a dangling one names; either is left as it is. The event is sent all
// the same.
void appendLine(const AnalyticsEvent& e) {
    const std::string path = analyticsLogPath();
    const char* refused = nullptr;
    FILE* f = openRegularFile(path, "ab", &refused);
    if (!f) {
        const int error = errno;
        logFileFailureOnce(path, refused ? "[analytics] '" + path + "' " + refused + "; no event is appended to it"
                                         : "[analytics] cannot append to '" + path + "': " + std::strerror(error));
        return;
    }
    int error = std::fprintf(f, "%s\t%s\t%s\t%d\n", field(e.category).c_str(), field(e.action).c_str(),
                             field(e.label).c_str(), (int)e.value) < 0
                    ? errno
                    : 0;
    if (std::fclose(f) != 0 && error == 0)
        error = errno != 0 ? errno : EIO;
    if (error != 0)
        logFileFailureOnce(path, "[analytics] cannot append to '" + path + "': " + std::strerror(error));
}

}  // namespace

AnalyticsService& analyticsService() { return service(); }
void resetAnalytics() { service() = AnalyticsService(); }
std::string analyticsLogPath() { return documentsPath() + "/analytics.log"; }

}  // namespace platform

void startAnalytics(const char* propertyId) {
    platform::AnalyticsService& s = platform::service();
    s.reportUncaughtExceptions = false;
    s.dispatchInterval = 20.0;
    s.logLevel = 1;
    s.trackerId = propertyId ? propertyId : "";
    s.hasTracker = true;
    std::fprintf(stderr, "[analytics] tracking \"%s\"\n", s.trackerId.c_str());
}

void sendAnalyticsEvent(const char* category, const char* action, const char* label, int32_t value) {
    platform::AnalyticsService& s = platform::service();
    if (!s.hasTracker) {
        // No default tracker yet: the service drops the event.
        ++s.lost;
        return;
    }
    platform::AnalyticsEvent e;
    e.category = category ? category : "";
    e.action = action ? action : "";
    e.label = label ? label : "";
    e.value = value;
    s.sent.push_back(e);
    platform::appendLine(e);
}
