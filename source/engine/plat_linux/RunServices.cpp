/*
 * Keeps the desktop run's services in one process-wide record, whose mutex guards the switches,
 * the screenshot labels, the model override and the content refusal. The host sets launch switches
 * and takes the queued screenshot labels. The game reads switches with a default, asks for
 * screenshots and reports a refused content file, and only the first refusal is kept.
 */
#include "engine/plat_linux/RunServices.h"

#include <sys/utsname.h>

#include <map>
#include <mutex>

#include "engine/file.h"
#include "engine/utils.h"

namespace {

struct RunServicesState {
    std::mutex mutex;
    RunReport report;
    std::map<std::string, bool> switches;
    std::vector<std::string> screenshotRequests;
    std::string modelOverride;
    std::string refusal;
};

RunServicesState& state() {
    static RunServicesState s;
    return s;
}

}  // namespace

// Hands out the report itself, not a copy, and takes no lock: the mutex covers only the other
// fields.
RunReport& runReport() { return state().report; }

// A null key, or one the host never set, gives the caller's default; a set key gives its stored
// value even when that is false.
bool getLaunchSwitch(const char* key, bool defaultValue) {
    if (!key)
        return defaultValue;
    RunServicesState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.switches.find(key);
    return it == s.switches.end() ? defaultValue : it->second;
}

void requestScreenshot(const char* label) {
    RunServicesState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.screenshotRequests.push_back(label ? label : "");
}

void refuseContentFile(const char* name, const std::string& why) {
    std::string path;
    // The path is built before the lock is taken, so File is never called with the mutex held.
    File::readStorePath(path, name ? name : "");
    const std::string line = "the game cannot start: '" + path + "' " + why;
    RunServicesState& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Only the first refusal is kept and logged; a later one returns here with no log line, so
        // contentRefusal names the first file that stopped the start until it is cleared.
        if (!s.refusal.empty())
            return;
        s.refusal = line;
    }
    // Told whatever becomes of the lines a reader's try holds back around it.
    Logger::errorKept("[Content] %s", line.c_str());
}

namespace platform {

std::string contentRefusal() {
    RunServicesState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.refusal;
}

void clearContentRefusal() {
    RunServicesState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.refusal.clear();
}

void setLaunchSwitch(const std::string& key, bool value) {
    RunServicesState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.switches[key] = value;
}

void clearLaunchSwitches() {
    RunServicesState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.switches.clear();
}

std::vector<std::string> takeScreenshotRequests() {
    RunServicesState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<std::string> out;
    // The swap hands the caller every label and leaves the list empty for the next present.
    out.swap(s.screenshotRequests);
    return out;
}

std::string machineModel() {
    RunServicesState& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.modelOverride.empty())
            return s.modelOverride;
    }
    // The override wins; when uname fails the answer is an empty string, not a guess.
    utsname name;
    if (uname(&name) != 0)
        return std::string();
    return name.machine;
}

void setMachineModel(const std::string& model) {
    RunServicesState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.modelOverride = model;
}

}  // namespace platform
