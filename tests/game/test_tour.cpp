// The whole game played as a player would: the real executable runs the tour of scripts/run-game
// (scripts/headless-tour.txt) on the sample content with the harness's settings (a temporary
// documents folder, fixed frame time and seed, headless EGL, no sound device, the fixture's screen
// size), then starts a second time on the same documents folder. Each screen must come in the
// tour's order, its picture must show something, the long run must go the way the README tells,
// and the second start must find what the first one bought, chose and paid.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

using namespace programtest;

// The game's panels: pictures named after one of them are screen changes, the others the tour's
// own pictures of a run or a screen.
const char* const kPanels[] = {"loading", "main", "tutorial", "options", "credits", "shop",    "map",
                               "mission", "hud",  "pause",    "revive",  "surprise", "results", "message"};

bool isPanel(const std::string& name) {
    for (const char* panel : kPanels)
        if (name == panel)
            return true;
    return false;
}

// "001234-main.png" -> "main".
std::string labelOf(const std::string& file) {
    const size_t dash = file.find('-');
    return file.substr(dash + 1, file.size() - dash - 1 - 4);
}

// The seed of scripts/run-game's tour, whose long run the README tells.
const uint32_t kTourSeed = 3;

std::string arguments(const testsupport::TempDir& dir, const std::string& script, const std::string& shots) {
    return harnessArguments(testsupport::contentDir(), dir.file("documents"), kTourSeed,
                            "--screenshots '" + dir.file(shots) + "' --script '" + script + "'");
}

// The player's part of a summary line: "bank coins ... skin ...".
std::string playerPart(const std::string& summary) {
    std::smatch m;
    if (!std::regex_search(summary, m, std::regex("bank coins [0-9]+ tickets [0-9]+, region [^,]+, train [^,]+, "
                                                  "character [^,]+, skin [^,]+")))
        return std::string();
    return m[0];
}

// How much a grey picture varies: a blank or one-colour frame has next to none.
double deviation(const Grey& grey) {
    double sum = 0, squares = 0;
    for (uint8_t v : grey.pixels) {
        sum += v;
        squares += (double)v * v;
    }
    const double n = (double)grey.pixels.size();
    if (n == 0)
        return 0;
    const double mean = sum / n;
    return std::sqrt(std::max(0.0, squares / n - mean * mean));
}

// The values of the analytics events of that category and action, in the order they were written.
std::vector<std::string> analyticsValues(const std::string& documents, const std::string& category,
                                         const std::string& action) {
    std::vector<std::string> values;
    std::ifstream in(documents + "/analytics.log");
    const std::string prefix = category + "\t" + action + "\t";
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, prefix.size(), prefix) == 0)
            values.push_back(line.substr(prefix.size(), line.find('\t', prefix.size()) - prefix.size()));
    return values;
}

// How far the bottom of a run's picture, where the rails run from the train to the screen's edge,
// is from its mirror image: a view straight from behind the train shows them symmetric about the
// middle, a view from the side shows them slanting one way. The HUD's corner is left out; 255 for
// a picture that could not be read.
const int kBrightPickup = 150;

double railAsymmetry(const Grey& grey) {
    if (grey.width < 12 || grey.height < 12 || grey.pixels.size() != (size_t)grey.width * (size_t)grey.height)
        return 255.0;
    const int w = grey.width, y0 = grey.height * 3 / 4, y1 = grey.height * 49 / 50, x0 = w / 6;
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < w / 2; ++x) {
            const size_t row = (size_t)y * (size_t)w;
            const int left = grey.pixels[row + (size_t)x], right = grey.pixels[row + (size_t)(w - 1 - x)];
            // The rails and the ground are dark; a bright pickup passing one side of the train says
            // nothing of where the camera looks.
            if (left > kBrightPickup || right > kBrightPickup)
                continue;
            sum += std::abs(left - right);
        }
    return sum / ((double)(y1 - y0) * (w / 2 - x0));
}
// The straight views of the sample's start measure about 1.2, the death camera's side view 4.9.
const double kStraightView = 2.5;

// The mean grey of a run picture's sky: the band between the HUD and the horizon (a run's view
// has its horizon about a third down the screen). A sky left undrawn is black.
double skyGrey(const Grey& grey) {
    if (grey.width < 1 || grey.height < 4 || grey.pixels.size() != (size_t)grey.width * (size_t)grey.height)
        return 0;
    const int y0 = grey.height * 60 / 480, y1 = grey.height * 115 / 480;
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < grey.width; ++x)
            sum += grey.pixels[(size_t)y * (size_t)grey.width + (size_t)x];
    return sum / ((double)(y1 - y0) * grey.width);
}

TEST(Tour, EveryScreenInOrderThenTheSecondStartKeepsWhatThePlayerOwns) {
    setenv("ALSOFT_DRIVERS", "null", 0);
    testsupport::TempDir dir;
    const ProgramRun first = runProgram(arguments(dir, ZELVAN_TOUR_SCRIPT, "first"));
    ASSERT_EQ(first.status, 0) << first.output.substr(first.output.size() > 4000 ? first.output.size() - 4000 : 0);
    ASSERT_FALSE(first.summary.empty());

    // The screens as they settled, one picture each time, in the tour's order.
    std::vector<std::string> screens, own;
    const std::vector<std::string> shots = pngFiles(dir.file("first"));
    for (const std::string& shot : shots) {
        const std::string label = labelOf(shot);
        if (isPanel(label))
            screens.push_back(label);
        else if (label != "start")
            own.push_back(label);
    }
    // A screen that came back before the next one (the store's wait message over the shop went
    // before it settled) counts once. The run picks up a surprise box on its way, so the box
    // comes between the declined revive and the results; RUN AGAIN's run and the run in the hills
    // the map travelled to are each left through the pause.
    screens.erase(std::unique(screens.begin(), screens.end()), screens.end());
    const std::vector<std::string> expected = {
        "loading", "tutorial", "hud",     "pause",    "main",    "options", "credits", "options",
        "main",    "shop",     "message", "shop",     "main",    "mission", "main",    "map",
        "hud",     "revive",   "surprise", "results", "hud",     "pause",   "main",    "map",
        "hud",     "pause",    "main"};
    EXPECT_EQ(screens, expected) << first.summary;
    EXPECT_GE(own.size(), 3u) << "the tour's pictures of the run";

    std::smatch m;
    // The long run's figures, as its results reported them (the summary has the last run's).
    const std::vector<std::string> distances = analyticsValues(dir.file("documents"), "menu results", "distance");
    ASSERT_FALSE(distances.empty()) << "the run's results were reported";
    EXPECT_NEAR(std::stod(distances.front()), 625.0, 30.0) << "about 625 m, as the README says; " << first.summary;

    // The long run as the README tells it: through the tunnel's camera into the dusk, the run camera
    // again after the tunnel, to the meadow's dead end; then RUN AGAIN in the meadow and the run in
    // the hills.
    ASSERT_TRUE(std::regex_search(first.summary, m, std::regex("events (.*)$"))) << first.summary;
    EXPECT_EQ(m[1].str(), "region meadow; camera tunnel; atmosphere atmoDusk; camera run; crash rail end; "
                          "region meadow; region hills");

    // The run is filmed through its region's camera, and RUN AGAIN gives the same straight view
    // from behind the train as PLAY a second into the run (not the death camera's from the side).
    EXPECT_EQ(first.output.find("names no level camera"), std::string::npos) << first.output;
    std::string runStart, runAgain;
    for (const std::string& shot : shots) {
        runStart = labelOf(shot) == "run-start" ? shot : runStart;
        runAgain = labelOf(shot) == "run-again" ? shot : runAgain;
    }
    ASSERT_FALSE(runStart.empty());
    ASSERT_FALSE(runAgain.empty());
    const Grey play = readGrey(dir.file("first") + "/" + runStart);
    const Grey again = readGrey(dir.file("first") + "/" + runAgain);
    EXPECT_LT(railAsymmetry(play), kStraightView) << runStart;
    EXPECT_LT(railAsymmetry(again), kStraightView) << runAgain;

    // Every run picture shows the sky above the horizon: the day's, the dusk's and the hills'.
    std::vector<std::string> runPictures, runLabels;
    for (const std::string& shot : shots)
        if (labelOf(shot).compare(0, 3, "run") == 0) {
            runPictures.push_back(shot);
            runLabels.push_back(labelOf(shot));
        }
    for (const char* label : {"run-start", "run-tunnel", "run-dusk", "run-hills"})
        EXPECT_EQ(std::count(runLabels.begin(), runLabels.end(), label), 1) << "the tour pictures " << label;
    // Under the roof its dark stone stands there instead, far darker than the dusk's sky once the
    // train is out.
    double tunnelTop = 255, duskSky = 0;
    for (const std::string& shot : runPictures) {
        const double grey = skyGrey(readGrey(dir.file("first") + "/" + shot));
        if (labelOf(shot) == "run-tunnel") {
            tunnelTop = grey;
            continue;
        }
        if (labelOf(shot) == "run-dusk")
            duskSky = grey;
        EXPECT_GT(grey, 60.0) << shot << ": no sky";
    }
    EXPECT_LT(tunnelTop, 0.6 * duskSky) << "no roof over the train in the tunnel's picture";

    // What the tour did: a coin pack from the store (+5000), the bear for 2500, the run's coins on
    // top, the start's ticket spent on the hills (a run holds at most one ticket of the road, so
    // one may be left).
    const std::string player = playerPart(first.summary);
    ASSERT_FALSE(player.empty()) << first.summary;
    ASSERT_TRUE(std::regex_search(player, m, std::regex("bank coins ([0-9]+) tickets ([0-9]+)")));
    EXPECT_GE(std::stoi(m[1]), 3000) << player;
    EXPECT_LE(std::stoi(m[2]), 1) << player;
    EXPECT_NE(player.find(", region hills"), std::string::npos) << player;
    EXPECT_NE(player.find("character charBear"), std::string::npos) << player;

    // Every screen's picture shows its page over the game world, not a cleared frame.
    for (const std::string& shot : shots) {
        if (labelOf(shot) == "start")
            continue;
        const Grey grey = readGrey(dir.file("first") + "/" + shot);
        ASSERT_EQ(grey.width, 270) << shot;
        ASSERT_EQ(grey.height, 480) << shot;
        EXPECT_GT(deviation(grey), 10.0) << shot << " looks blank";
    }

    // The second start: no tutorial, the main menu, the same balances, region and choices.
    const ProgramRun second = runProgram(arguments(dir, ZELVAN_TOUR_AGAIN_SCRIPT, "second"));
    ASSERT_EQ(second.status, 0) << second.output.substr(second.output.size() > 4000 ? second.output.size() - 4000 : 0);
    EXPECT_NE(second.summary.find("screens loading,main"), std::string::npos) << second.summary;
    EXPECT_EQ(playerPart(second.summary), player) << second.summary;
}

}  // namespace
