// The real program played in its window under a display of its own (CTest runs it under Xvfb):
// what the player sees of a system alert, read from the X server, and the end of a game whose
// connection to the display another program closes. Every step waits for what the game does (a
// line of its output, its own pictures of game time gone by), never for a span of wall time; a
// generous limit ends a step that never comes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ProgramRun.h"
#include "RunningProgram.h"
#include "TestSupport.h"

// Last: Xlib's macros would clash with the test framework's names.
#include "WindowPictures.h"

using namespace windowpictures;
using programtest::RunningProgram;
using programtest::setFileSizeLimit;

namespace {

bool haveXdotool() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }

// The game's pictures of one label ("every", "tutorial"), oldest first.
std::vector<std::string> shots(const std::string& folder, const std::string& label) {
    std::vector<std::string> found;
    for (const std::string& name : programtest::pngFiles(folder))
        if (name.size() > label.size() + 4 && name.compare(name.size() - label.size() - 4, label.size(), label) == 0)
            found.push_back(name);
    return found;
}

// The refresh a picture was taken at (its name's number).
long refreshOf(const std::string& shot) { return std::atol(shot.c_str()); }

const int kLimitMs = 120000;

std::string windowArguments(const testsupport::TempDir& dir, const std::string& more) {
    return "--size 270x480 --seed 7 --fixed-dt --content '" + testsupport::contentDir() + "' --documents '" +
           dir.file("documents") + "' --screenshots '" + dir.file("shots") + "' --screenshot-every 0.1 " + more;
}

}  // namespace

// The disk fills up while the game plays in its window: the save that fails is told to the player
// as the system alert over the game, dimmed around the alert's box. The game plays on underneath
// (its own pictures go on, without the alert; the script's resign and return still save) until the
// player clicks the alert's button: the alert goes and the window shows the game as before.
TEST(WindowProgram, AFailedSaveIsShownInTheWindowUntilThePlayerDismissesIt) {
    if (!haveXdotool() || !std::getenv("DISPLAY"))
        GTEST_SKIP() << "xdotool or a display is missing";
    testsupport::TempDir dir;
    // Every resign saves the profile, once the game's first screen is up.
    testsupport::writeFile(dir.file("script.txt"), "0 await tutorial 6000\n30 resign\n35 active\n40 repeat 30\n");
    RunningProgram game(windowArguments(dir, "--script '" + dir.file("script.txt") + "'"));
    ASSERT_GT(game.pid(), 0);
    const std::string profile = dir.file("documents/player.profile");
    unsigned long window = 0;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return (window = windowNamed("Zelvan")) != 0 && std::ifstream(profile).good(); }, kLimitMs))
        << game.tail();

    // The game's first screen, as the window shows it, holds no alert.
    const size_t played = shots(dir.file("shots"), "every").size();
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return shots(dir.file("shots"), "every").size() >= played + 3; }, kLimitMs));
    const Picture before = windowPicture(window);
    keep(before, "program-before-alert");
    ASSERT_EQ(before.width, 270);
    ASSERT_EQ(before.height, 480);
    EXPECT_FALSE(findAlertBox(before).found);

    // The profile may not grow: the next save fails, the player is told.
    ASSERT_TRUE(setFileSizeLimit(game.pid(), 0));
    const bool told = testsupport::waitUntil(
        [&] { return game.said("[Alert] Not saved: The game could not save player.profile"); }, kLimitMs);
    ASSERT_TRUE(setFileSizeLimit(game.pid(), RLIM_INFINITY));
    ASSERT_TRUE(told) << game.tail();

    // The alert comes in the window: a box with its text and one button over the dimmed game.
    // Looked for until the game has played on a second (its own pictures again).
    const size_t atAlert = shots(dir.file("shots"), "every").size();
    Picture shown;
    testsupport::waitUntil(
        [&] {
            shown = windowPicture(window);
            return findAlertBox(shown).found || shots(dir.file("shots"), "every").size() >= atAlert + 10;
        },
        kLimitMs);
    keep(shown, "program-alert");
    const AlertBox box = findAlertBox(shown);
    ASSERT_TRUE(box.found) << "no alert in the window\n" << game.tail();
    EXPECT_EQ(box.buttons, 1);
    EXPECT_GT(box.textPixels, 200) << "no title or message";
    EXPECT_GT(box.labelPixels, 10) << "no button label";
    EXPECT_TRUE(box.x > 0 && box.x + box.width < 270 && box.y > 0 && box.y + box.height < 480);
    auto outside = [&box](int x, int y) {
        return x < box.x - 2 || x > box.x + box.width + 2 || y < box.y - 2 || y > box.y + box.height + 2;
    };
    EXPECT_LT(meanGrey(shown, outside), 0.7 * meanGrey(before, outside)) << "the game's picture is not dimmed";
    EXPECT_GT(meanGrey(shown, outside), 0.45 * meanGrey(before, outside)) << "the game's picture is hidden";
    // The game's output comes through a pipe, in blocks: the line may come after the picture.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return game.said("[host] the alert \"Not saved\" is shown in the window"); }, kLimitMs))
        << game.tail();

    // Nothing waits for the player: the script's resigns save the profile again and the game's own
    // pictures go on, none with the alert, while the window still shows it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return game.said("/player.profile' is saved again"); }, kLimitMs))
        << game.tail();
    const size_t waiting = shots(dir.file("shots"), "every").size();
    ASSERT_TRUE(testsupport::waitUntil([&] { return shots(dir.file("shots"), "every").size() >= waiting + 5; },
                                       kLimitMs));
    // The one before the last: the last may be in the writing.
    const std::vector<std::string> own = shots(dir.file("shots"), "every");
    const Picture ownPicture = readPng(dir.file("shots/" + own[own.size() - 2]));
    ASSERT_FALSE(ownPicture.empty());
    EXPECT_FALSE(findAlertBox(ownPicture).found) << "the game's own picture holds the alert";
    const Picture still = windowPicture(window);
    keep(still, "program-alert-still");
    EXPECT_TRUE(findAlertBox(still).found) << "the alert went without the player";

    // A click on its button: the alert goes, the game's picture is back as it was.
    const std::string click = "xdotool mousemove --window " + std::to_string(window) + " " +
                              std::to_string(box.buttonX(0)) + " " + std::to_string(box.buttonY()) + " click 1";
    ASSERT_EQ(std::system(click.c_str()), 0);
    Picture after;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            after = windowPicture(window);
            return !after.empty() && !findAlertBox(after).found;
        },
        kLimitMs))
        << game.tail();
    keep(after, "program-after-alert");
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return game.said("[host] the alert \"Not saved\" is dismissed with \"OK\" (a click)"); }, kLimitMs))
        << game.tail();
    const double changed = meanDifference(after, before, [](int, int) { return true; });
    EXPECT_GE(changed, 0.0);
    EXPECT_LT(changed, 2.0) << "the game's picture did not come back as it was";

    // The game ends as any other: saved, with its summary.
    ASSERT_EQ(::kill(game.pid(), SIGTERM), 0);
    const int status = game.wait(kLimitMs);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << game.tail();
    EXPECT_TRUE(game.said("\nsummary: frames ")) << game.tail();
}

// Another program closes the game's connection to the display ("xdotool windowkill"): the game
// notices within a frame or two and ends as a closed window ends it: the profile saved, the
// summary printed, status 0.
TEST(WindowProgram, AConnectionClosedFromOutsideEndsTheGameAsACloseDoes) {
    if (!haveXdotool() || !std::getenv("DISPLAY"))
        GTEST_SKIP() << "xdotool or a display is missing";
    testsupport::TempDir dir;
    // On the first start's screen, its button starts the tutorial's run.
    testsupport::writeFile(dir.file("script.txt"), "0 await tutorial 6000\n10 tap 135 300 on tutorial\n");
    RunningProgram game(windowArguments(dir, "--script '" + dir.file("script.txt") + "'"));
    ASSERT_GT(game.pid(), 0);
    unsigned long window = 0;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (window = windowNamed("Zelvan")) != 0; }, kLimitMs))
        << game.tail();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !shots(dir.file("shots"), "hud").empty(); }, kLimitMs))
        << "the run did not start\n" << game.tail();
    const size_t played = shots(dir.file("shots"), "every").size();
    ASSERT_TRUE(testsupport::waitUntil([&] { return shots(dir.file("shots"), "every").size() >= played + 5; },
                                       kLimitMs));

    // The latest of the game's pictures tells how far it had played when the connection went.
    const std::string profile = dir.file("documents/player.profile");
    testsupport::writeFile(dir.file("killed"), "");
    struct stat killed;
    ASSERT_EQ(::stat(dir.file("killed").c_str(), &killed), 0);
    const long refreshAtKill = refreshOf(shots(dir.file("shots"), "every").back());
    ASSERT_EQ(std::system(("xdotool windowkill " + std::to_string(window)).c_str()), 0);
    const int status = game.wait(kLimitMs);
    const std::string output = game.output();
    ASSERT_NE(status, -1) << "the game goes on without its display\n" << game.tail();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << game.tail();

    const std::vector<std::string> summary = programtest::linesStarting(output, "summary: ");
    ASSERT_EQ(summary.size(), 1u) << game.tail();
    EXPECT_NE(summary[0].find("screens loading,tutorial,hud"), std::string::npos) << summary[0];
    // Promptly: the game's frames after the kill, counted from its last picture before it.
    const long frames = std::atol(summary[0].c_str() + std::string("summary: frames ").size());
    EXPECT_GE(frames, refreshAtKill);
    EXPECT_LE(frames - refreshAtKill, 60) << "frames played on after the connection was closed";
    EXPECT_NE(output.find("[host] the connection to the display was closed from outside"), std::string::npos)
        << game.tail();
    // The profile was saved at the end.
    struct stat saved;
    ASSERT_EQ(::stat(profile.c_str(), &saved), 0) << "no profile saved";
    EXPECT_TRUE(saved.st_mtim.tv_sec > killed.st_mtim.tv_sec ||
                (saved.st_mtim.tv_sec == killed.st_mtim.tv_sec && saved.st_mtim.tv_nsec >= killed.st_mtim.tv_nsec))
        << "the profile was not saved at the end";
    EXPECT_EQ(output.find("XIO"), std::string::npos) << game.tail();
}
