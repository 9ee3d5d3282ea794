// The rails under the train, pictured frame by frame. The real executable plays the tour of
// scripts/run-game (scripts/headless-tour.txt, its seed) up to its long run, then pictures every
// frame of the stretch past the tunnel, about 475 to 505 m: the meadow level whose rails make the
// train fly and the level after it, seen from high above the train, some 500 m from the world's
// origin. Every picture must show the rails below the train, near the bottom of the screen as well
// as further up. Vertices placed at reduced precision there once let the track bed hide them in
// one frame of two, cut at a line across the screen or gone.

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

// The stretch, in the tour's frames, and the tour's own picture of the tunnel, where its lines are
// cut: from there on the script pictures every frame.
const int kFirstFrame = 2610, kLastFrame = 2700, kTourCut = 2525;
const uint32_t kTourSeed = 3;

// The tour's lines before kTourCut, then a picture of every frame of the stretch.
std::string stretchScript() {
    std::ifstream tour(ZELVAN_TOUR_SCRIPT);
    std::string script, line;
    while (std::getline(tour, line)) {
        const int frame = std::atoi(line.c_str());
        const bool event = !line.empty() && line[0] >= '0' && line[0] <= '9';
        if (event && frame >= kTourCut)
            break;
        script += line + "\n";
    }
    for (int frame = kFirstFrame; frame <= kLastFrame; ++frame)
        script += std::to_string(frame) + " screenshot rails-" + std::to_string(frame) + "\n";
    script += std::to_string(kLastFrame + 1) + " terminate\n";
    return script;
}

// The share of the rows of a band of the picture (fractions of its width and height) that cross
// the rails: rows holding at least two pixels of the rails' checkered purple, whose red is at
// least 1.3 times its green (both squares of the checker, lit or in shade; the track bed's brown
// stays below 1.25, the sky and the fog are not below the train). The rails run through the whole
// band; the other checkered things the road lays (sleepers, lamps, obstacles) are a few rows tall.
double railRows(const Rgb& picture, double left, double top, double right, double bottom) {
    const int y0 = (int)(top * picture.height), y1 = (int)(bottom * picture.height);
    int rows = 0;
    for (int y = y0; y < y1; ++y) {
        int pixels = 0;
        for (int x = (int)(left * picture.width); x < (int)(right * picture.width); ++x) {
            const uint8_t* p = &picture.pixels[((size_t)y * (size_t)picture.width + (size_t)x) * 3];
            pixels += p[0] * 10 >= p[1] * 13 && p[0] > p[1] + 8;
        }
        rows += pixels >= 2;
    }
    return y1 > y0 ? (double)rows / (y1 - y0) : 0;
}

TEST(RailsInView, EveryFrameOfTheFlyStretchShowsTheRailsBelowTheTrain) {
    setenv("ALSOFT_DRIVERS", "null", 0);
    testsupport::TempDir dir;
    const std::string script = dir.file("stretch.txt"), shots = dir.file("shots");
    testsupport::writeFile(script, stretchScript());
    const ProgramRun run =
        runProgram(harnessArguments(testsupport::contentDir(), dir.file("documents"), kTourSeed,
                                    "--screenshots '" + shots + "' --script '" + script + "'"));
    const std::string tail = run.output.substr(run.output.size() > 3000 ? run.output.size() - 3000 : 0);
    ASSERT_EQ(run.status, 0) << tail;

    // The pictures are of that stretch: the long run, past the tunnel, near 500 m.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.summary, m, std::regex("distance ([0-9.]+)"))) << run.summary;
    EXPECT_NEAR(std::stod(m[1]), 505.0, 15.0) << run.summary;
    EXPECT_NE(run.summary.find("camera tunnel; atmosphere atmoDusk"), std::string::npos) << run.summary;

    // Below the train (it stands above 0.55 of the screen's height) and clear of the HUD's corner,
    // in two halves, the rails near the bottom and the rails further up: in each, the rails cross
    // at least 95 % of the rows.
    const double left = 0.2, right = 0.8, top = 0.6, middle = 0.74, bottom = 0.88;
    int pictures = 0;
    std::string missing;
    for (const std::string& file : pngFiles(shots)) {
        const size_t at = file.find("-rails-");
        if (at == std::string::npos)
            continue;
        ++pictures;
        const Rgb picture = readRgb(shots + "/" + file);
        ASSERT_GT(picture.width, 0) << file;
        const double further = railRows(picture, left, top, right, middle);
        const double nearer = railRows(picture, left, middle, right, bottom);
        if (further < 0.95 || nearer < 0.95)
            missing += "\n  " + file.substr(at + 1, file.size() - at - 5) + ": the rails cross " +
                       std::to_string((int)(further * 100)) + " % of the rows further up, " +
                       std::to_string((int)(nearer * 100)) + " % near the bottom";
    }
    EXPECT_EQ(pictures, kLastFrame - kFirstFrame + 1);
    EXPECT_TRUE(missing.empty()) << "pictures without the rails below the train:" << missing;
}

}  // namespace
