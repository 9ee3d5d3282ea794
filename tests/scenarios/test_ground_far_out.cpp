// The ground far from the world's origin, pictured every few frames. The real executable plays the
// scenario "a run past 2000 m" (tests/scenarios/long_run.txt: its content variant and its script,
// the stargate closed, no enemy trains, on autopilot until the script pauses the run past 2,000 m),
// and pictures every third frame from some 440 m on. In the ground right of the rails, a streak is
// a row where most pixels are brighter or darker than both the pixel above and the one below by
// more than 3 levels while those two are alike: a thin line of the bed of one level showing
// through the bed of the next where the two overlap in one plane. Vertices rounded on their own a
// couple of kilometres out once let that happen in 15 pictures of this play; with the vertices
// placed from the camera, rounding in the depths of two triangles in one plane still let a row
// through now and then, far out as near the origin (1 picture). The beds now meet edge to edge and
// cover nothing of each other, so no picture may show a streak.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

using namespace programtest;

// Script frames (counted from the run's start, when the HUD came) of the first and last picture.
const int kFirstFrame = 1500, kLastFrame = 6195, kEvery = 3;
// The ground right of the rails and below the horizon, clear of the HUD's corner, in fractions of
// the picture's width and height.
const double kLeft = 0.72, kRight = 0.98, kTop = 0.6, kBottom = 0.85;

// The scenario's content variant (its "#> config" lines) and its script with a picture of every
// third frame of the run added before the script's next line past kFirstFrame.
void readScenario(std::vector<std::string>& config, std::string& script) {
    std::ifstream in(std::string(ZELVAN_SCENARIOS_DIR) + "/long_run.txt");
    std::string line;
    bool pictured = false;
    while (std::getline(in, line)) {
        if (line.compare(0, 10, "#> config ") == 0)
            config.push_back(line.substr(10));
        const bool event = !line.empty() && line[0] >= '0' && line[0] <= '9';
        if (event && !pictured && std::atoi(line.c_str()) > kFirstFrame) {
            for (int frame = kFirstFrame; frame <= kLastFrame; frame += kEvery)
                script += std::to_string(frame) + " screenshot ground-" + std::to_string(frame) + "\n";
            pictured = true;
        }
        script += line + "\n";
    }
}

// Rows of the region that are a streak, as "row (pixels)".
std::vector<std::string> streakRows(const Grey& picture) {
    std::vector<std::string> rows;
    const int x0 = (int)(kLeft * picture.width), x1 = (int)(kRight * picture.width);
    const int y0 = (int)(kTop * picture.height), y1 = (int)(kBottom * picture.height);
    auto at = [&](int x, int y) { return (int)picture.pixels[(size_t)y * (size_t)picture.width + (size_t)x]; };
    for (int y = y0; y < y1; ++y) {
        int odd = 0;
        for (int x = x0; x < x1; ++x) {
            const int p = at(x, y), above = at(x, y - 1), below = at(x, y + 1);
            if (std::abs(above - below) > 3)
                continue;
            odd += (p > above + 3 && p > below + 3) || (p < above - 3 && p < below - 3);
        }
        if (odd * 2 > x1 - x0)
            rows.push_back(std::to_string(y) + " (" + std::to_string(odd) + ")");
    }
    return rows;
}

// The share of the region's pixels that are the bed's brown (red over green over blue), lit or
// in shade: the region shows the ground.
double groundShare(const Rgb& picture) {
    const int x0 = (int)(kLeft * picture.width), x1 = (int)(kRight * picture.width);
    const int y0 = (int)(kTop * picture.height), y1 = (int)(kBottom * picture.height);
    int ground = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = &picture.pixels[((size_t)y * (size_t)picture.width + (size_t)x) * 3];
            ground += p[0] >= p[1] && p[1] >= p[2] && p[0] > p[2] + 3;
        }
    return (double)ground / ((x1 - x0) * (y1 - y0));
}

TEST(GroundFarOut, TheBedsOfALongRunShowNoStreak) {
    setenv("ALSOFT_DRIVERS", "null", 0);
    testsupport::TempDir dir;
    std::vector<std::string> config, unlinked;
    std::string script;
    readScenario(config, script);
    ASSERT_FALSE(config.empty());
    ASSERT_NE(script.find("screenshot ground-"), std::string::npos) << script;
    const std::string content = contentVariant(dir.file("content"), config, unlinked);
    ASSERT_TRUE(unlinked.empty()) << unlinked.front();
    const std::string scriptFile = dir.file("long_run.txt"), shots = dir.file("shots");
    testsupport::writeFile(scriptFile, script);
    const ProgramRun run = runProgram(harnessArguments(content, dir.file("documents"), 111,
                                                       "--screenshots '" + shots + "' --script '" + scriptFile + "'"));
    const std::string tail = run.output.substr(run.output.size() > 3000 ? run.output.size() - 3000 : 0);
    ASSERT_EQ(run.status, 0) << tail;

    // The run went past 2,000 m without a crash, and the world was moved back on the way.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.summary, m, std::regex("distance ([0-9.]+)"))) << run.summary;
    EXPECT_GE(std::stod(m[1]), 2000.0) << run.summary;
    EXPECT_NE(run.summary.find("rebase"), std::string::npos) << run.summary;
    EXPECT_EQ(run.summary.find("crash"), std::string::npos) << run.summary;

    int pictures = 0, onGround = 0;
    std::string streaks;
    int withStreaks = 0;
    for (const std::string& file : pngFiles(shots)) {
        const size_t at = file.find("-ground-");
        if (at == std::string::npos)
            continue;
        ++pictures;
        const Grey grey = readGrey(shots + "/" + file);
        ASSERT_GT(grey.width, 0) << file;
        onGround += groundShare(readRgb(shots + "/" + file)) >= 0.6;
        const std::vector<std::string> rows = streakRows(grey);
        if (rows.empty())
            continue;
        ++withStreaks;
        streaks += "\n  " + file.substr(at + 1, file.size() - at - 5) + ": rows";
        for (const std::string& row : rows)
            streaks += " " + row;
    }
    EXPECT_EQ(pictures, (kLastFrame - kFirstFrame) / kEvery + 1);
    // The region shows the ground (in the odd picture a tree or a lamp stands in it).
    EXPECT_GE(onGround * 10, pictures * 9) << onGround << " of " << pictures << " pictures show the ground";
    EXPECT_EQ(withStreaks, 0) << withStreaks << " of " << pictures << " pictures with streaks:" << streaks;
}

}  // namespace
