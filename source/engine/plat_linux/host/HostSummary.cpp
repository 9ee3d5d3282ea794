/*
 * Times each ticked frame on the calling thread's CPU clock and on the monotonic clock, and builds
 * the exit summary line. frameStarts records both clocks and clears the shown time; shownSince,
 * called during the frame, adds the window's display time; frameEnds subtracts that time before
 * recording. line() joins these times with runReport() and frameTime().
 */
#include "engine/plat_linux/host/HostSummary.h"

#include <cstdio>
#include <ctime>

#include "engine/clock.h"
#include "engine/platform.h"

double monotonicSeconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole seconds plus scaled nanoseconds: 3 s and 500000000 ns give 3.5.
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

double threadCpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

void HostSummary::frameStarts() {
    // Cleared here so that shownSince adds only the current frame's window time.
    _shownWallMs = _shownCpuMs = 0;
    _frameWall = monotonicSeconds();
    _frameCpu = threadCpuSeconds();
}

void HostSummary::frameEnds(bool ticked) {
    // An unticked frame changes neither the count nor the means and worsts.
    if (!ticked)
        return;
    ++_framesTicked;
    // For example, 20 ms of CPU with 5 ms of it spent showing records 15 ms.
    _cpuMs.add((threadCpuSeconds() - _frameCpu) * 1000.0 - _shownCpuMs);
    _wallMs.add((monotonicSeconds() - _frameWall) * 1000.0 - _shownWallMs);
}

void HostSummary::shownSince(double wall, double cpu) {
    _shownWallMs += (monotonicSeconds() - wall) * 1000.0;
    _shownCpuMs += (threadCpuSeconds() - cpu) * 1000.0;
}

std::string HostSummary::line() const {
    const RunReport& report = runReport();
    std::string screens;
    for (const std::string& s : report.screensVisited)
        screens += (screens.empty() ? "" : ",") + s;
    // What the player owns and chose, as the profile holds it.
    std::string player;
    if (report.player.known) {
        auto named = [](const std::string& name) { return name.empty() ? std::string("none") : name; };
        player = "bank coins " + std::to_string(report.player.coins) + " tickets " +
                 std::to_string(report.player.tickets) + ", region " + named(report.player.region) + ", train " +
                 named(report.player.train) + ", character " + named(report.player.character) + ", skin " +
                 named(report.player.skin) + ", ";
    }
    // snprintf cuts this part at 1023 characters; the events are appended afterwards and are never
    // cut.
    char text[1024];
    std::snprintf(text, sizeof(text),
                  "summary: frames %ld, game seconds %.2f, cpu ms per frame mean %.3f worst %.3f, wall ms per frame mean "
                  "%.3f worst %.3f, distance %.1f, top speed %.1f, coins %d, %sscreens %s",
                  _framesTicked, (double)frameTime().gameMs / 1000.0, _cpuMs.mean(), _cpuMs.worst, _wallMs.mean(),
                  _wallMs.worst, (double)report.distance,
                  (double)report.topSpeed, report.coins, player.c_str(), screens.empty() ? "none" : screens.c_str());
    std::string summary = text;
    // The first event gets ", events " before it, and each later one "; ".
    for (size_t i = 0; i < report.events.size(); ++i)
        summary += (i ? "; " : ", events ") + report.events[i];
    return summary;
}
