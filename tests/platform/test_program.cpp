// The whole program as a player starts it: the real executable on the sample game, headless, on
// autopilot with a fixed seed, read back through its summary line, its screenshots and its log.

#include <gtest/gtest.h>
#include <png.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProgramRun.h"
#include "RunningProgram.h"
#include "TestSupport.h"

namespace {

using namespace programtest;

// The first start shows the tutorial screen; a run starts when its start button is tapped (at the
// button's centre on the 540x960 screen, once the page has come in). The program draws a quarter
// of that screen: the software renderer's pixels are most of these tests' time.
const char* kStartScript =
    "0 points 540 960\n"
    "240 touch began 0 270 600\n"
    "242 touch ended 0 270 600\n";

std::string harnessArguments(const testsupport::TempDir& dir) {
    testsupport::writeFile(dir.file("start.txt"), kStartScript);
    return "--headless --fixed-dt --autopilot --seed 111 --size 270x480 --content '" + testsupport::contentDir() +
           "' --documents '" + dir.file("documents") + "' --screenshots '" + dir.file("screenshots") +
           "' --script '" + dir.file("start.txt") + "'";
}

// The CPU figures vary from run to run; everything else in the summary must not.
std::string withoutCpuFigures(const std::string& summary) {
    return std::regex_replace(
        summary, std::regex("cpu ms per frame mean [0-9.]+ worst [0-9.]+, wall ms per frame mean [0-9.]+ worst [0-9.]+"),
        "cpu");
}

// The train runs in the lower middle of the upright frame: the track, the rails and the train's
// nose there are lit geometry, where a blank or cleared frame is one flat colour.
struct Region {
    double mean = 0, deviation = 0, litShare = 0;
};

Region lowerMiddle(const Grey& grey) {
    Region r;
    const int x0 = grey.width / 4, x1 = grey.width * 3 / 4, y0 = grey.height * 3 / 5, y1 = grey.height;
    double sum = 0, squares = 0, lit = 0, count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const double v = grey.pixels[(size_t)y * grey.width + x];
            sum += v;
            squares += v * v;
            lit += v > 24 ? 1 : 0;
            ++count;
        }
    if (count == 0)
        return r;
    r.mean = sum / count;
    r.deviation = std::sqrt(std::max(0.0, squares / count - r.mean * r.mean));
    r.litShare = lit / count;
    return r;
}

double number(const std::string& summary, const std::string& key) {
    std::smatch m;
    if (!std::regex_search(summary, m, std::regex(key + " ([0-9.]+)")))
        return -1;
    return std::stod(m[1]);
}

TEST(Program, AutopilotRunIsRepeatableAndDrawsTheTrain) {
    testsupport::TempDir first, second;
    const std::string options = " --seconds 20";
    ProgramRun a, b;
    // Both runs at once: each is a whole process of its own.
    std::thread other([&] { b = runProgram(harnessArguments(second) + options); });
    a = runProgram(harnessArguments(first) + options);
    other.join();

    ASSERT_EQ(a.status, 0) << a.output;
    ASSERT_EQ(b.status, 0) << b.output;
    ASSERT_FALSE(a.summary.empty()) << a.output;
    EXPECT_NE(a.summary.find("frames 1200, game seconds 20.00"), std::string::npos) << a.summary;
    EXPECT_GT(number(a.summary, "distance"), 0.0) << a.summary;
    EXPECT_NE(a.summary.find("screens loading,tutorial,hud"), std::string::npos) << a.summary;
    EXPECT_EQ(withoutCpuFigures(a.summary), withoutCpuFigures(b.summary));

    // Each screen change has its picture (the loading page is on screen from the first frame);
    // the run's pictures show the train on its track, unlike the tutorial page.
    const std::vector<std::string> shots = pngFiles(first.file("screenshots"));
    ASSERT_GE(shots.size(), 3u);
    EXPECT_EQ(shots, pngFiles(second.file("screenshots")));
    auto shotOf = [&](const char* screen) {
        std::string found;
        int count = 0;
        for (const std::string& s : shots)
            if (s.find(screen) != std::string::npos) {
                found = s;
                ++count;
            }
        EXPECT_EQ(count, 1) << screen;
        return found;
    };
    for (const char* screen : {"-start.png", "-loading.png"})
        shotOf(screen);
    const std::string tutorial = shotOf("-tutorial.png");
    const std::string hud = shotOf("-hud.png");
    // The run passes dim stretches (tunnels, a dark obstacle right ahead): the run's most varied
    // picture is the one to compare with the tutorial page.
    std::string liveliest;
    Region during;
    for (const std::string& s : shots) {
        if (s <= hud)
            continue;
        const Grey running = readGrey(first.file("screenshots") + "/" + s);
        ASSERT_EQ(running.width, 270);
        ASSERT_EQ(running.height, 480);
        const Region region = lowerMiddle(running);
        if (liveliest.empty() || region.deviation > during.deviation) {
            liveliest = s;
            during = region;
        }
    }
    ASSERT_FALSE(liveliest.empty()) << "no picture of the run";
    const Grey menu = readGrey(first.file("screenshots") + "/" + tutorial);
    const Region before = lowerMiddle(menu);
    EXPECT_GT(during.deviation, 8.0) << liveliest;
    EXPECT_GT(during.litShare, 0.1) << liveliest;
    EXPECT_GT(std::fabs(during.mean - before.mean) + std::fabs(during.deviation - before.deviation), 5.0)
        << liveliest << " looks like " << tutorial;
}

TEST(Program, MetalPathRunsTheGameWithoutValidationErrors) {
    testsupport::TempDir dir;
    const ProgramRun run = runProgram(harnessArguments(dir) + " --metal --frames 600");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.summary.find("frames 600,"), std::string::npos) << run.output;
    EXPECT_GT(number(run.summary, "distance"), 0.0) << run.summary;
    // The stand-in logs each validation error; the OpenGL ES renderer must not have started.
    EXPECT_EQ(run.output.find("[MetalValidation]"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("OpenGLES2Render::init"), std::string::npos) << run.output;
}

// The player leaves the game for a while and comes back: the reminders are left with the system
// at their summed delays (a day, then three more) and withdrawn on the return, badge cleared.
// Analytics is running from the start.
TEST(Program, BackgroundLeavesRemindersAndForegroundWithdrawsThem) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("script.txt"), "300 background\n330 foreground\n");
    const double before = (double)std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    const ProgramRun run =
        runProgram(harnessArguments(dir) + " --frames 400 --script '" + dir.file("script.txt") + "'");
    const double after = before + 120.0;
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[analytics] tracking \"UA-90463807-4\""), std::string::npos) << run.output;

    std::vector<std::string> lines;
    {
        std::string log = testsupport::readFile(dir.file("documents") + "/notifications.log"), line;
        size_t at = 0;
        while (at < log.size()) {
            size_t end = log.find('\n', at);
            lines.push_back(log.substr(at, end - at));
            at = end == std::string::npos ? log.size() : end + 1;
        }
    }
    // Cancelled at load, scheduled in the background, cancelled on the return and at exit.
    ASSERT_EQ(lines.size(), 5u) << testsupport::readFile(dir.file("documents") + "/notifications.log");
    EXPECT_EQ(lines[0], "cancel badge=0");
    double fire[2] = {0, 0};
    char text[2][128] = {{0}, {0}};
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(std::sscanf(lines[1 + i].c_str(), "schedule fire=%lf badge=1 text=%127[^\n]", &fire[i], text[i]), 2)
            << lines[1 + i];
    EXPECT_STREQ(text[0], "Your train is ready to roll.");
    EXPECT_STREQ(text[1], "The rails miss you. Come back for a run!");
    EXPECT_GE(fire[0], before + 1440 * 60);
    EXPECT_LE(fire[0], after + 1440 * 60);
    // Each is due its delay after its own call, and each call first writes the log to the disk.
    EXPECT_NEAR(fire[1] - fire[0], 4320 * 60, 5.0);
    EXPECT_EQ(lines[3], "cancel badge=0");
    EXPECT_EQ(lines[4], "cancel badge=0");
}

// ---- The start: folders, content, options and script ----

bool isFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int exitStatus(const ProgramRun& run) { return WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1; }

const std::string kShortRun = "--headless --fixed-dt --seed 111 --size 270x480 --frames 30 ";

// No option names the documents folder: it is made in the working folder (or where the
// environment says), the keychain's beside it, and the game's saves land there.
TEST(ProgramStart, WithoutADocumentsOptionTheFoldersAreMadeAndTheSavesKept) {
    testsupport::TempDir work;
    // Long enough for the loading to end and the profile to be saved.
    const std::string options = kShortRun + "--frames 240 --content '" + testsupport::contentDir() + "'";
    const ProgramRun plain = runProgramIn(work.path(), "-u ZELVAN_DOCUMENTS_DIR", options);
    ASSERT_EQ(exitStatus(plain), 0) << plain.output;
    EXPECT_TRUE(isFolder(work.file("documents")));
    EXPECT_TRUE(isFolder(work.file("documents.keychain")));
    EXPECT_EQ(plain.output.find("can't create"), std::string::npos) << plain.output;
    EXPECT_TRUE(std::ifstream(work.file("documents/player.profile")).good()) << plain.output;

    const std::string deep = work.file("saves/of/zelvan");
    const ProgramRun named = runProgramIn(work.path(), "ZELVAN_DOCUMENTS_DIR='" + deep + "'", options);
    ASSERT_EQ(exitStatus(named), 0) << named.output;
    EXPECT_TRUE(isFolder(deep));
    EXPECT_TRUE(isFolder(deep + ".keychain"));
    EXPECT_TRUE(std::ifstream(deep + "/player.profile").good()) << named.output;
}

// Whatever stops the start does so before the first frame, with its line on standard error:
// status 1 for the folders the game keeps and reads, 2 for the options and the script.
TEST(ProgramStart, FaultsOfFoldersOptionsAndScriptStopTheStartWithOneLine) {
    testsupport::TempDir dir;
    const std::string content = testsupport::contentDir();
    testsupport::writeFile(dir.file("a-file"), "not a folder");
    ASSERT_EQ(::mkdir(dir.file("empty").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("no-config").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("no-config/data").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("no-config/data/configs").c_str(), 0755), 0);
    testsupport::writeFile(dir.file("no-config/data/configs/config.txt"), "");
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
    testsupport::writeFile(dir.file("bad.txt"), "0 points 540 960\n10 jump\n");
    testsupport::writeFile(dir.file("good.txt"), "5 tap 10 10\n");
    // Sparse: 300 MB that take no room, and would take tens of seconds and gigabytes to read.
    testsupport::writeFile(dir.file("huge.txt"), "");
    ASSERT_EQ(::truncate(dir.file("huge.txt").c_str(), 300L << 20), 0);
    ASSERT_EQ(::symlink("loop-b", dir.file("loop-a").c_str()), 0);
    ASSERT_EQ(::symlink("loop-a", dir.file("loop-b").c_str()), 0);
    const std::string docs = "--documents '" + dir.file("documents") + "' ";
    const std::string sample = "--content '" + content + "' ";
    // What can be checked without making anything (the content, the script) is checked before the
    // documents and keychain folders are made: such a refused start leaves neither behind.
    const struct {
        std::string options;
        int status;
        const char* says;
        bool makesNothing;
    } cases[] = {
        {"--documents '" + dir.file("a-file") + "' " + sample, 1, "cannot use the documents folder", false},
        {"--documents '" + dir.file("a-file") + "/under' " + sample, 1, "cannot use the documents folder", true},
        {"--documents '" + dir.file("loop-a") + "/documents' " + sample, 1, "loop-a' is a link that loops", true},
        {"--documents '' " + sample, 2, "--documents wants a folder, not an empty path", true},
        {docs + "--content ''", 2, "--content wants a folder, not an empty path", true},
        {docs + sample + "--script ''", 2, "--script wants a file, not an empty path", true},
        {docs + sample + "--screenshots=", 2, "--screenshots wants a folder, not an empty path", true},
        {docs + "--content '" + dir.file("missing") + "'", 1, "no content folder", true},
        {docs + "--content '" + dir.file("empty") + "'", 1, "has no configuration", true},
        {docs + "--content '" + dir.file("no-config") + "'", 1, "has no configuration", true},
        {docs + sample + "--screenshots '" + dir.file("a-file") + "/shots'", 2, "cannot use the screenshot folder",
         false},
        {docs + sample + "--script '" + dir.file("missing.txt") + "'", 2, "cannot read the script", true},
        {docs + sample + "--script '" + dir.file("empty") + "'", 2, "is not a regular file", true},
        {docs + sample + "--script '" + dir.file("fifo") + "'", 2, "is not a regular file", true},
        {docs + sample + "--script '" + dir.file("bad.txt") + "'", 2, "line 2: unknown event \"jump\"", true},
        {docs + sample + "--script '" + dir.file("huge.txt") + "'", 2, "is too large (314572800 bytes", true},
        {docs + sample + "--size 0x0", 2, "--size wants WxH", true},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(dir.file("documents"));
        std::filesystem::remove_all(dir.file("documents.keychain"));
        const ProgramRun run = runProgram(kShortRun + c.options);
        EXPECT_EQ(exitStatus(run), c.status) << c.options << "\n" << run.output;
        const std::vector<std::string> said = linesStarting(run.output, "zelvan: ");
        ASSERT_EQ(said.size(), 1u) << c.options << "\n" << run.output;
        EXPECT_NE(said[0].find(c.says), std::string::npos) << said[0];
        EXPECT_TRUE(run.summary.empty()) << "no frame was played: " << c.options;
        if (c.makesNothing) {
            EXPECT_FALSE(std::filesystem::exists(dir.file("documents"))) << c.options;
            EXPECT_FALSE(std::filesystem::exists(dir.file("documents.keychain"))) << c.options;
            EXPECT_FALSE(std::filesystem::exists(dir.file("a-file.keychain"))) << c.options;
        }
    }
    // The same start with a good script plays.
    const ProgramRun good = runProgram(kShortRun + docs + sample + "--script '" + dir.file("good.txt") + "'");
    EXPECT_EQ(exitStatus(good), 0) << good.output;
    EXPECT_FALSE(good.summary.empty());
}

// ---- One game a documents folder, and one it can write to ----

// The program started without waiting for it, its output (both streams) in `outputFile`.
pid_t startProgram(const std::string& arguments, const std::string& outputFile) {
    const std::string command =
        "exec '" + std::string(ZELVAN_PROGRAM) + "' " + arguments + " >'" + outputFile + "' 2>&1";
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), (char*)nullptr);
        _exit(127);
    }
    return pid;
}

// Two games on one documents folder would each write back the profile and keychain item they
// loaded, the later one over a purchase the other had made: the second start stops with its line
// while the first plays on, and once the first has ended the folder is free again.
TEST(ProgramStart, ASecondGameOnTheSameDocumentsFolderDoesNotStart) {
    testsupport::TempDir dir;
    const std::string options = kShortRun + "--content '" + testsupport::contentDir() + "' --documents '" +
                                dir.file("documents") + "' ";
    const pid_t first = startProgram(options + "--frames 100000000", dir.file("first.txt"));
    ASSERT_GT(first, 0);
    // Its console opens once the start's checks have passed: from its first line on it holds the folder.
    const bool started = testsupport::waitUntil(
        [&] { return testsupport::readFile(dir.file("first.txt")).find('\n') != std::string::npos; }, 60000);
    const ProgramRun second = started ? runProgram(options) : ProgramRun();
    ::kill(first, SIGTERM);
    int status = -1;
    ::waitpid(first, &status, 0);
    const std::string firstOutput = testsupport::readFile(dir.file("first.txt"));
    ASSERT_TRUE(started) << firstOutput;

    EXPECT_EQ(exitStatus(second), 1) << second.output;
    const std::vector<std::string> said = linesStarting(second.output, "zelvan: ");
    ASSERT_EQ(said.size(), 1u) << second.output;
    EXPECT_NE(said[0].find("is in use by another running game"), std::string::npos) << said[0];
    EXPECT_TRUE(second.summary.empty()) << second.output;
    // The first played on and ended as a terminate from outside ends it, with its summary.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << firstOutput;
    EXPECT_NE(firstOutput.find("summary: "), std::string::npos) << firstOutput;

    // No lock outlives its game.
    const ProgramRun third = runProgram(options);
    EXPECT_EQ(exitStatus(third), 0) << third.output;
    EXPECT_FALSE(third.summary.empty()) << third.output;
}

// The documents folder's path is resolved once, as the system walks it: through a missing folder
// and back ("nope/.."), then a link and back out of where it leads ("L/.." is the link's target's
// parent). The folder the start locks is the one the game saves into, so a second game on that
// folder, however it names it, is refused while the first plays, and the first one's saves land
// there; nothing is made where a plain reading of the text would lead.
TEST(ProgramStart, TheFolderLockedIsTheFolderSavedInto) {
    testsupport::TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("far").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("far/away").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("far/away", dir.file("L").c_str()), 0);
    const std::string options = kShortRun + "--content '" + testsupport::contentDir() + "' ";
    const std::string command = "cd '" + dir.path() + "' && exec '" + std::string(ZELVAN_PROGRAM) + "' " + options +
                                "--frames 100000000 --documents 'nope/../L/../D' --screenshot-every 0 --screenshots '" +
                                dir.file("shots") + "' >'" + dir.file("first.txt") + "' 2>&1";
    const pid_t first = fork();
    if (first == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), (char*)nullptr);
        _exit(127);
    }
    ASSERT_GT(first, 0);
    // Loaded (the first start's tutorial screen pictured), it holds the folder and has its profile.
    auto loaded = [&] {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(dir.file("shots"), error))
            if (entry.path().filename().string().find("tutorial") != std::string::npos)
                return true;
        return false;
    };
    const bool started = testsupport::waitUntil(loaded, 60000);
    const ProgramRun second = started ? runProgram(options + "--documents '" + dir.file("far/D") + "'") : ProgramRun();
    ::kill(first, SIGTERM);
    int status = -1;
    ::waitpid(first, &status, 0);
    const std::string firstOutput = testsupport::readFile(dir.file("first.txt"));
    ASSERT_TRUE(started) << firstOutput;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << firstOutput;
    // The first game's end saved into the folder it locked.
    EXPECT_TRUE(std::filesystem::exists(dir.file("far/D/player.profile"))) << firstOutput;

    EXPECT_EQ(exitStatus(second), 1) << second.output;
    const std::vector<std::string> said = linesStarting(second.output, "zelvan: ");
    ASSERT_EQ(said.size(), 1u) << second.output;
    EXPECT_NE(said[0].find("is in use by another running game"), std::string::npos) << said[0];
    EXPECT_TRUE(std::filesystem::exists(dir.file("far/D/.zelvan.lock")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("far/D.keychain")));
    for (const char* elsewhere : {"D", "D.keychain", "nope", "far/away/D"})
        EXPECT_FALSE(std::filesystem::exists(dir.file(elsewhere))) << elsewhere;
}

// The two folders the start probes, and the line it stops with for each.
struct UnwritableFolder {
    const char* folder;
    const char* says;
};
const UnwritableFolder kUnwritableFolders[] = {
    {"documents", "cannot write to the documents folder"},
    {"documents.keychain", "cannot write to the keychain folder"},
};

// The start stopped before its first frame with status 1 and the one line naming the folder.
void expectStoppedFor(const UnwritableFolder& c, const ProgramRun& run) {
    EXPECT_EQ(exitStatus(run), 1) << c.folder << "\n" << run.output;
    const std::vector<std::string> said = linesStarting(run.output, "zelvan: ");
    ASSERT_EQ(said.size(), 1u) << c.folder << "\n" << run.output;
    EXPECT_NE(said[0].find(c.says), std::string::npos) << said[0];
    EXPECT_TRUE(run.summary.empty()) << c.folder;
}

// The start probes each folder with a file of a name of its own, as large as a save, and removes
// it. Whatever else is in the folder, at the name the probe once had or at a leftover probe's, is
// not in its way: a folder, a pipe or a link there neither stops nor holds the start, nor is a
// link followed out of the folder. A probe file a killed start left behind goes.
TEST(ProgramStart, NothingInTheFoldersStandsInTheProbesWay) {
    const struct {
        const char* folder;
        const char* kind;
    } cases[] = {
        {"documents", "folder"},          {"documents", "pipe"}, {"documents", "link"},
        {"documents.keychain", "folder"}, {"documents.keychain", "pipe"}, {"documents.keychain", "link"},
    };
    const size_t count = sizeof(cases) / sizeof(cases[0]);
    std::vector<testsupport::TempDir> dirs(count);
    std::vector<ProgramRun> runs(count);
    std::vector<std::thread> starts;
    for (size_t i = 0; i < count; ++i) {
        const testsupport::TempDir& dir = dirs[i];
        std::filesystem::create_directories(dir.file("documents"));
        std::filesystem::create_directories(dir.file("documents.keychain"));
        const std::string at = dir.file(cases[i].folder) + "/.zelvan-probe";
        const std::string kind = cases[i].kind;
        if (kind == "folder") {
            ASSERT_EQ(::mkdir(at.c_str(), 0755), 0);
        } else if (kind == "pipe") {
            ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
        } else {
            ASSERT_EQ(::symlink(dir.file("outside").c_str(), at.c_str()), 0);
        }
        testsupport::writeFile(dir.file(cases[i].folder) + "/.zelvan-probe-4242-0123456789abcdef", "left");
    }
    for (size_t i = 0; i < count; ++i) {
        starts.emplace_back([&, i] {
            runs[i] = runProgramIn("", "",
                                   kShortRun + "--content '" + testsupport::contentDir() + "' --documents '" +
                                       dirs[i].file("documents") + "'",
                                   std::string(), 120);
        });
    }
    for (std::thread& start : starts)
        start.join();
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(std::string(cases[i].folder) + ", " + cases[i].kind);
        const testsupport::TempDir& dir = dirs[i];
        EXPECT_EQ(exitStatus(runs[i]), 0) << runs[i].output;
        EXPECT_FALSE(runs[i].summary.empty());
        struct stat st;
        const std::string at = dir.file(cases[i].folder) + "/.zelvan-probe";
        ASSERT_EQ(::lstat(at.c_str(), &st), 0) << "what was there stays";
        const std::string kind = cases[i].kind;
        EXPECT_TRUE(kind == "folder" ? S_ISDIR(st.st_mode) : kind == "pipe" ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
        EXPECT_FALSE(std::filesystem::exists(dir.file("outside")));
        EXPECT_FALSE(std::filesystem::exists(dir.file(cases[i].folder) + "/.zelvan-probe-4242-0123456789abcdef"));
    }
}

// The documents or the keychain folder on a read-only mount, or on a disk with less room left than
// a save takes: the start stops with its line rather than playing a session whose saves all fail.
// The folder gets its mount in a namespace of the program's own (unshare), which holds for root as
// well; where namespaces are not allowed, a folder without write permission stands in for the
// read-only mount, which stops only a user other than root, and the full disk is not tried.
TEST(ProgramStart, AReadOnlyOrFullDocumentsOrKeychainFolderStopsTheStart) {
    const struct {
        const char* name;
        const char* mount;  // run with the folder as $0, then the program
        const char* says;
    } mounts[] = {
        {"read-only", "mount --bind \"$0\" \"$0\" && mount -o remount,ro,bind \"$0\"", "Read-only file system"},
        {"full", "mount -t tmpfs -o size=64k tmpfs \"$0\"", "No space left on device"},
    };
    auto mountedIn = [](const char* mount, const std::string& folder) {
        return "unshare -rm sh -c '" + std::string(mount) + " && exec \"$@\"' '" + folder + "'";
    };
    testsupport::TempDir trial;
    const bool namespaces =
        std::system((mountedIn(mounts[0].mount, trial.path()) + " sh -c '! touch \"$0/probe\"' '" + trial.path() +
                     "' >/dev/null 2>&1")
                        .c_str()) == 0;
    if (!namespaces && ::geteuid() == 0)
        GTEST_SKIP() << "no mount namespace to bind a folder read-only, and root writes to any folder";
    for (const auto& m : mounts) {
        if (!namespaces && std::string(m.name) == "full")
            continue;
        for (const UnwritableFolder& c : kUnwritableFolders) {
            SCOPED_TRACE(m.name);
            testsupport::TempDir dir;
            std::filesystem::create_directories(dir.file("documents"));
            std::filesystem::create_directories(dir.file("documents.keychain"));
            // A folder the game has played on before: its lock file is there.
            testsupport::writeFile(dir.file("documents/.zelvan.lock"), "");
            const std::string folder = dir.file(c.folder);
            if (!namespaces) {
                ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
            }
            const ProgramRun run =
                runProgramIn("", "",
                             kShortRun + "--content '" + testsupport::contentDir() + "' --documents '" +
                                 dir.file("documents") + "'",
                             namespaces ? mountedIn(m.mount, folder) : std::string());
            ::chmod(folder.c_str(), 0755);
            expectStoppedFor(c, run);
            if (namespaces) {
                EXPECT_NE(run.output.find(m.says), std::string::npos) << run.output;
            }
        }
    }
}

// The console is a pipe whose reader goes early (`zelvan | head -n 1`, or a reader gone before
// the game writes at all): the game plays to its end, status 0, and its saves are there.
TEST(ProgramStart, AConsoleClosedEarlyStopsNeitherTheGameNorItsSaves) {
    for (const int linesRead : {0, 1}) {
        testsupport::TempDir dir;
        const std::string documents = dir.file("documents");
        // Long enough for the loading to end and the profile to be saved.
        const std::string command = "exec '" + std::string(ZELVAN_PROGRAM) + "' " + kShortRun +
                                    "--frames 240 --content '" + testsupport::contentDir() + "' --documents '" +
                                    documents + "' 2>'" + dir.file("errors.txt") + "'";
        FILE* console = popen(command.c_str(), "r");
        ASSERT_NE(console, nullptr);
        char line[4096];
        for (int i = 0; i < linesRead; ++i)
            ASSERT_NE(std::fgets(line, sizeof line, console), nullptr);
        const int status = pclose(console);
        const std::string errors = testsupport::readFile(dir.file("errors.txt"));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "lines read " << linesRead << ": status " << status << "\n" << errors;
        EXPECT_TRUE(std::ifstream(documents + "/player.profile").good()) << linesRead << "\n" << errors;
        std::error_code ec;
        const bool keychainKept = !std::filesystem::is_empty(documents + ".keychain", ec) && !ec;
        EXPECT_TRUE(keychainKept) << linesRead << " " << ec.message();
    }
}

// A pipe where the game keeps a file of its documents folder holds nothing: the start goes on at
// once as if the file were missing, says so, and plays. Each start has a time limit, so a start
// that waits on the pipe fails instead of holding the suite.
TEST(ProgramStart, APipeInPlaceOfADocumentsFileIsPassedOverAndTheGamePlays) {
    const struct {
        const char* file;
        const char* says;
    } cases[] = {
        {"player.profile", "player.profile' is no regular file"},
        {".userdefaults", ".userdefaults' is no regular file"},
        {"store_transactions.txt", "store_transactions.txt' is no regular file"},
        {"notifications.log", "notifications.log' is no regular file"},
    };
    const size_t count = sizeof(cases) / sizeof(cases[0]);
    std::vector<testsupport::TempDir> dirs(count);
    std::vector<ProgramRun> runs(count);
    std::vector<std::thread> starts;
    for (size_t i = 0; i < count; ++i) {
        ASSERT_EQ(::mkdir(dirs[i].file("documents").c_str(), 0755), 0);
        ASSERT_EQ(::mkfifo(dirs[i].file(std::string("documents/") + cases[i].file).c_str(), 0644), 0);
        // Long enough for the loading to end (the profile and the store are read at its last step).
        starts.emplace_back([&, i] {
            runs[i] = runProgramIn("", "", kShortRun + "--frames 240 --documents '" + dirs[i].file("documents") +
                                               "' --content '" + testsupport::contentDir() + "'",
                                   std::string(), 120);
        });
    }
    for (std::thread& start : starts)
        start.join();
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].file);
        const ProgramRun& run = runs[i];
        ASSERT_EQ(exitStatus(run), 0) << run.output;
        EXPECT_NE(run.summary.find("frames 240,"), std::string::npos) << run.summary;
        EXPECT_NE(run.output.find(cases[i].says), std::string::npos) << run.output;
    }
    // The profile saved at the end took the pipe's place, and holds the bank the start gave.
    struct stat st;
    ASSERT_EQ(::stat(dirs[0].file("documents/player.profile").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_NE(runs[0].summary.find("bank coins 500 tickets 1"), std::string::npos) << runs[0].summary;
}

// ---- The end of a session whose saves fail ----


// The disk fills up while the game plays (its files may no longer grow): the saves that follow
// fail, the player is told, and every save point tries again (here the application resigns and
// comes back every twenty frames). When the game ends so, it ends with status 4 and one line
// naming what was not saved; once there is room again the next save lands and the game ends as
// any other, status 0.
TEST(ProgramEnd, ASessionWhoseLastSaveFailedEndsWithItsOwnStatusAndLine) {
    for (const bool roomAgain : {false, true}) {
        SCOPED_TRACE(roomAgain ? "room again before the end" : "full to the end");
        testsupport::TempDir dir;
        const std::string documents = dir.file("documents");
        testsupport::writeFile(dir.file("script.txt"), "50 resign\n60 active\n70 repeat 50\n");
        RunningProgram game(kShortRun + "--frames 100000000 --content '" + testsupport::contentDir() +
                            "' --documents '" + documents + "' --script '" + dir.file("script.txt") + "'");
        ASSERT_GT(game.pid(), 0);
        const bool saved = testsupport::waitUntil(
            [&] { return std::ifstream(documents + "/player.profile").good(); }, 120000);
        const bool full = saved && setFileSizeLimit(game.pid(), 0);
        const bool told = full && testsupport::waitUntil(
                                      [&] { return game.said("could not save player.profile (File too large)"); }, 120000);
        bool savedAgain = false;
        if (told && roomAgain)
            savedAgain = setFileSizeLimit(game.pid(), RLIM_INFINITY) &&
                         testsupport::waitUntil([&] { return game.said("/player.profile' is saved again"); }, 120000);
        const int status = game.end(SIGTERM);
        const std::string output = game.output();
        const std::string tail = output.substr(output.size() > 4000 ? output.size() - 4000 : 0);
        ASSERT_TRUE(told) << tail;
        EXPECT_NE(output.find("[Alert] Not saved: The game could not save player.profile"), std::string::npos) << tail;
        EXPECT_NE(output.find("summary: "), std::string::npos) << tail;
        const std::vector<std::string> said = linesStarting(output, "zelvan: ");
        if (roomAgain) {
            ASSERT_TRUE(savedAgain) << tail;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << tail;
            EXPECT_TRUE(said.empty()) << tail;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << status << "\n" << tail;
            ASSERT_EQ(said.size(), 1u) << tail;
            EXPECT_EQ(said[0].find("zelvan: the last save failed; not saved: "), 0u) << said[0];
            EXPECT_NE(said[0].find(documents + "/player.profile"), std::string::npos) << said[0];
        }
    }
}

// The disk's room runs out for the game centre's photo and for the analytics log (a file-size
// limit, the photo larger than it, the log already past it) while the player's own saves still
// fit. The photo is a cache and the log a log: the game says once of each that it could not write
// it, however many events it sends, and neither is told to the player nor makes the session end
// with the status of a lost save. The same play with room writes the photo and several events.
TEST(ProgramEnd, APictureOrLogThatCannotBeWrittenIsLoggedOnceAndLosesNoSave) {
    testsupport::TempDir dir;
    const std::string content = dir.file("content");
    ASSERT_EQ(std::system(("cp -r '" + testsupport::contentDir() + "' '" + content + "'").c_str()), 0);
    const size_t limit = 1 << 20;
    testsupport::writeFile(dir.file("photo.jpg"), std::string(limit + limit / 2, 'j'));
    std::string social = testsupport::readFile(content + "/data/social.txt");
    social = std::regex_replace(social, std::regex("gamecenter\\.photo = [^\n]*"),
                                "gamecenter.photo = " + dir.file("photo.jpg"));
    testsupport::writeFile(content + "/data/social.txt", social);
    // Tutorial, the run, its pause, then the main menu and the shop in turn: an event each time.
    testsupport::writeFile(dir.file("script.txt"),
                           "0 points 540 960\n0 await tutorial 3000\n30 tap 270 600\n30 await hud\n"
                           "60 tap 503 36\n60 await pause\n90 tap 270 600\n90 await main\n"
                           "120 tap 168 660\n120 await shop\n150 tap 270 918\n150 await main\n180 repeat 120\n");
    const std::string options = kShortRun + "--frames 500 --content '" + content + "' --script '" +
                                dir.file("script.txt") + "' --documents ";

    const std::string roomy = dir.file("roomy");
    const ProgramRun withRoom = runProgramIn(dir.path(), "", options + "'" + roomy + "'", "", 120);
    ASSERT_EQ(exitStatus(withRoom), 0) << withRoom.output;
    const std::string sent = testsupport::readFile(roomy + "/analytics.log");
    const long events = std::count(sent.begin(), sent.end(), '\n');
    EXPECT_GE(events, 2) << sent;
    EXPECT_EQ(testsupport::readFile(roomy + "/pic.gcme.jpg").size(), limit + limit / 2);

    const std::string full = dir.file("full");
    ASSERT_TRUE(std::filesystem::create_directories(full));
    testsupport::writeFile(full + "/analytics.log", "");
    ASSERT_EQ(::truncate((full + "/analytics.log").c_str(), 2 * limit), 0);
    const ProgramRun run = runProgramIn(dir.path(), "", options + "'" + full + "'",
                                        "prlimit --fsize=" + std::to_string(limit) + " --", 120);
    const std::string tail = run.output.substr(run.output.size() > 4000 ? run.output.size() - 4000 : 0);
    EXPECT_EQ(exitStatus(run), 0) << tail;
    EXPECT_NE(run.summary.find("frames 500,"), std::string::npos) << tail;
    EXPECT_EQ(run.output.find("[Alert] Not saved"), std::string::npos) << tail;
    EXPECT_TRUE(linesStarting(run.output, "zelvan: ").empty()) << tail;
    EXPECT_TRUE(std::ifstream(full + "/player.profile").good());
    for (const std::string& file : {full + "/analytics.log", full + "/pic.gcme.jpg"}) {
        SCOPED_TRACE(file);
        size_t said = 0;
        for (const std::string& line : linesStarting(run.output, "ERROR: "))
            said += line.find("'" + file) != std::string::npos ? 1 : 0;
        EXPECT_EQ(said, 1u) << tail;
    }
    struct stat st;
    ASSERT_EQ(::stat((full + "/analytics.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, (off_t)(2 * limit));
}

// ---- The lock: first, and whatever is at its name ----

// Another game holds the folder (here the test holds its lock): the start is refused under every
// spelling of the folder and makes nothing, no keychain folder beside or inside it.
TEST(ProgramStart, ARefusedStartMakesNothing) {
    testsupport::TempDir dir;
    const std::string documents = dir.file("AL");
    ASSERT_EQ(::mkdir(documents.c_str(), 0755), 0);
    ASSERT_EQ(::symlink(documents.c_str(), dir.file("ALlink").c_str()), 0);
    const int lock = ::open((documents + "/.zelvan.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const std::string options = kShortRun + "--content '" + testsupport::contentDir() + "' ";
    const struct {
        std::string environment, documents;
    } spellings[] = {
        {"", documents},
        {"", documents + "/"},
        {"", dir.file("ALlink")},
        {"ZELVAN_DOCUMENTS_DIR='" + documents + "/'", ""},
    };
    for (const auto& spelling : spellings) {
        SCOPED_TRACE(spelling.environment + spelling.documents);
        const ProgramRun run = runProgramIn(
            "", spelling.environment,
            options + (spelling.documents.empty() ? std::string() : "--documents '" + spelling.documents + "'"));
        EXPECT_EQ(exitStatus(run), 1) << run.output;
        const std::vector<std::string> said = linesStarting(run.output, "zelvan: ");
        ASSERT_EQ(said.size(), 1u) << run.output;
        EXPECT_NE(said[0].find("is in use by another running game"), std::string::npos) << said[0];
        std::vector<std::string> made;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            made.push_back(entry.path().filename().string());
        for (const auto& entry : std::filesystem::directory_iterator(documents))
            made.push_back("AL/" + entry.path().filename().string());
        std::sort(made.begin(), made.end());
        EXPECT_EQ(made, (std::vector<std::string>{"AL", "AL/.zelvan.lock", "ALlink"}));
    }
    ::close(lock);
}

// The program as a user other than root would run it: as root, without the capabilities that
// let root read and write any file whatever its permissions say.
std::string asAUser() {
    return ::geteuid() == 0 ? "setpriv --inh-caps=-all --bounding-set=-dac_override,-dac_read_search" : "";
}

// The lock file needs only to be open to hold the lock: one the game cannot write to (made under a
// umask of 0222, or left with mode 000) locks as well as any, a pipe there does not hold the start,
// and a folder or a socket there (which no open takes) is kept aside. A link at its name is not
// followed out of the folder: the start stops, naming the lock.
TEST(ProgramStart, TheLockFileNeedsNoWritingAndFollowsNoLink) {
    const std::string user = asAUser();
    if (!user.empty() && std::system((user + " true >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "root's capabilities cannot be dropped here (setpriv)";
    const std::string options = kShortRun + "--content '" + testsupport::contentDir() + "' ";
    const struct {
        const char* name;
        const char* launcher;  // before the program, after the user's
        int status;
    } cases[] = {
        {"made under umask 0222", "sh -c 'umask 0222; exec \"$@\"' sh", 0},
        {"mode 000", "", 0},
        {"pipe", "", 0},
        {"folder", "", 0},
        {"socket", "", 0},
        {"dangling link", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const std::string documents = dir.file("documents"), lock = documents + "/.zelvan.lock";
        const std::string kind = c.name;
        if (kind != "made under umask 0222") {
            ASSERT_EQ(::mkdir(documents.c_str(), 0755), 0);
        }
        if (kind == "mode 000") {
            testsupport::writeFile(lock, "");
            ASSERT_EQ(::chmod(lock.c_str(), 0), 0);
        } else if (kind == "pipe") {
            ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0);
        } else if (kind == "folder") {
            ASSERT_EQ(::mkdir(lock.c_str(), 0755), 0);
            testsupport::writeFile(lock + "/kept", "what was in it");
        } else if (kind == "socket") {
            const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ASSERT_GE(s, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            ASSERT_LT(lock.size(), sizeof(address.sun_path));
            std::memcpy(address.sun_path, lock.c_str(), lock.size() + 1);
            ASSERT_EQ(::bind(s, (const sockaddr*)&address, sizeof(address)), 0) << std::strerror(errno);
            ::close(s);
        } else if (kind == "dangling link") {
            ASSERT_EQ(::symlink(dir.file("outside").c_str(), lock.c_str()), 0);
        }
        // The umask's start makes the folders and the lock; the one after it is the start that
        // must not be refused.
        if (*c.launcher) {
            const ProgramRun first = runProgramIn("", "", options + "--documents '" + documents + "'",
                                                  user + " " + c.launcher, 120);
            EXPECT_EQ(exitStatus(first), 0) << first.output;
        }
        const ProgramRun run = runProgramIn("", "", options + "--documents '" + documents + "'", user, 120);
        EXPECT_EQ(exitStatus(run), c.status) << run.output;
        if (c.status == 0) {
            EXPECT_FALSE(run.summary.empty()) << run.output;
            // A folder at the lock's name is kept aside, with what it held, as at any other name;
            // so is a socket.
            struct stat st;
            if (kind == "folder") {
                EXPECT_EQ(testsupport::readFile(lock + ".damaged.1/kept"), "what was in it");
            }
            if (kind == "socket") {
                ASSERT_EQ(::lstat((lock + ".damaged.1").c_str(), &st), 0);
                EXPECT_TRUE(S_ISSOCK(st.st_mode));
            }
            if (kind == "folder" || kind == "socket") {
                ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
                EXPECT_TRUE(S_ISREG(st.st_mode));
            }
        } else {
            const std::vector<std::string> said = linesStarting(run.output, "zelvan: ");
            ASSERT_EQ(said.size(), 1u) << run.output;
            EXPECT_NE(said[0].find("the lock file '" + lock + "' is a link"), std::string::npos) << said[0];
        }
        EXPECT_FALSE(std::filesystem::exists(dir.file("outside")));
    }
}

// ---- Descriptors, signals and limits the program is started with ----

// The program started by the shell with `redirections` (a standard descriptor closed, say) in the
// working folder `folder`: its exit status.
int runRedirected(const std::string& folder, const std::string& arguments, const std::string& redirections) {
    const std::string command = "cd '" + folder + "' && timeout -k 5 120 '" + std::string(ZELVAN_PROGRAM) + "' " +
                                arguments + " " + redirections;
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Standard input, output or error closed at the start: the files the program opens do not take
// their numbers, so nothing meant for the console lands in the lock file, and the game plays and
// saves. (A start that is refused after the lock is taken says so to the null device.)
TEST(ProgramStart, ClosedStandardDescriptorsAreNotTakenByTheGamesFiles) {
    const std::string content = "--content '" + testsupport::contentDir() + "' ";
    const struct {
        const char* redirections;
        bool plays;
    } cases[] = {
        {">&- 2>errors.txt", true},
        {"<&- >&- 2>&-", true},
        {">output.txt 2>&-", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.redirections);
        testsupport::TempDir dir;
        const std::string documents = dir.file("documents");
        // Long enough for the loading to end and the profile to be saved; the refused start cannot
        // make its screenshot folder (under a file), which it finds after the lock is taken.
        testsupport::writeFile(dir.file("a-file"), "x");
        const int status = runRedirected(dir.path(),
                                         kShortRun + "--frames 240 --documents '" + documents + "' " + content +
                                             (c.plays ? "" : "--screenshots '" + dir.file("a-file/shots") + "'"),
                                         c.redirections);
        EXPECT_EQ(status, c.plays ? 0 : 2);
        struct stat st;
        ASSERT_EQ(::stat((documents + "/.zelvan.lock").c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 0) << testsupport::readFile(documents + "/.zelvan.lock");
        if (c.plays) {
            EXPECT_TRUE(std::ifstream(documents + "/player.profile").good());
            EXPECT_NE(testsupport::readFile(dir.file("_debug.log")).find("CIphoneGame::Start"), std::string::npos);
        }
    }
}

// A terminal that closes (SIGHUP) ends the game as a terminate from outside (SIGTERM) does: the
// game's end runs, with its summary and status 0. So does a terminate that comes while the start
// still checks its folders (once it has made the documents folder, before the console opens): the
// game takes it at its first turn.
TEST(ProgramStart, AHangUpEndsTheGameAsATerminateDoes) {
    const struct {
        int signal;
        bool atTheChecks;
    } cases[] = {{SIGTERM, false}, {SIGHUP, false}, {SIGTERM, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.atTheChecks ? ", at the start's checks" : ""));
        testsupport::TempDir dir;
        const pid_t game = startProgram(kShortRun + "--frames 100000000 --content '" + testsupport::contentDir() +
                                            "' --documents '" + dir.file("documents") + "'",
                                        dir.file("output.txt"));
        ASSERT_GT(game, 0);
        const bool started = testsupport::waitUntil(
            [&] {
                return c.atTheChecks ? std::filesystem::exists(dir.file("documents"))
                                     : testsupport::readFile(dir.file("output.txt")).find('\n') != std::string::npos;
            },
            60000);
        ::kill(game, c.signal);
        int status = -1;
        ::waitpid(game, &status, 0);
        const std::string output = testsupport::readFile(dir.file("output.txt"));
        ASSERT_TRUE(started) << output;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << output;
        EXPECT_NE(output.find("summary: "), std::string::npos) << output;
    }
}

// Under a file-size limit (ulimit -f) smaller than a save, the start stops with its line. Under a
// larger one, a write past it (here to a log file already larger than the limit) fails, and the
// game plays on to its end instead of being killed by the limit's signal.
TEST(ProgramStart, AFileSizeLimitStopsTheStartOrFailsOnlyTheWritesPastIt) {
    testsupport::TempDir dir;
    const std::string options = kShortRun + "--frames 240 --content '" + testsupport::contentDir() + "' ";
    const ProgramRun small = runProgramIn(dir.path(), "", options + "--documents '" + dir.file("small") + "'",
                                          "prlimit --fsize=65536 --", 120);
    EXPECT_EQ(exitStatus(small), 1) << small.output;
    const std::vector<std::string> said = linesStarting(small.output, "zelvan: ");
    EXPECT_EQ(said.size(), 1u) << small.output;
    if (!said.empty()) {
        EXPECT_NE(said[0].find("cannot write to the documents folder"), std::string::npos) << said[0];
        EXPECT_NE(said[0].find("File too large"), std::string::npos) << said[0];
    }

    const off_t logSize = 2 << 20;
    testsupport::writeFile(dir.file("_debug.log"), "");
    ASSERT_EQ(::truncate(dir.file("_debug.log").c_str(), logSize), 0);
    const ProgramRun large = runProgramIn(dir.path(), "", options + "--documents '" + dir.file("large") + "'",
                                          "prlimit --fsize=1048576 --", 120);
    EXPECT_EQ(exitStatus(large), 0) << large.output;
    EXPECT_NE(large.summary.find("frames 240,"), std::string::npos) << large.output;
    EXPECT_TRUE(std::ifstream(dir.file("large/player.profile")).good());
    struct stat st;
    ASSERT_EQ(::stat(dir.file("_debug.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, logSize);
}

// ---- What the documents folder holds for the game to read ----

// A damaged copy of the configuration in the documents folder's data/ (empty, random bytes, a
// folder) is logged and the bundle's copy read, by the start's check and by the game; a good copy
// is read by both, also where the bundle's own is empty. (The documents folder is not the one the
// working folder's default would name, so the check must look where the option says.) A pipe in
// the log file's place holds nothing either.
TEST(ProgramStart, ADamagedConfigurationInTheDocumentsDataIsPassedOver) {
    const std::string noise = testsupport::noiseBytes(4096);
    const std::string sample = testsupport::readFile(testsupport::contentDir() + "/data/configs/config.txt");
    ASSERT_FALSE(sample.empty());
    const struct {
        const char* name;
        const char* says;
    } cases[] = {
        {"empty", "config.txt' holds no configuration; the bundle's copy is read"},
        {"random bytes", "config.txt' holds no configuration (Wrong token (received: "},
        {"folder", "config.txt' is a folder; the bundle's copy is read"},
        // Sparse: 1 GB that take no room, judged by its size and never read (reading and parsing it
        // held the start for tens of seconds and gigabytes).
        {"far too large", "config.txt' is too large (1073741824 bytes; at most 4194304); the bundle's copy is read"},
        {"good copy over an empty bundle", nullptr},
    };
    const size_t count = sizeof(cases) / sizeof(cases[0]);
    std::vector<testsupport::TempDir> dirs(count);
    std::vector<ProgramRun> runs(count);
    for (size_t i = 0; i < count; ++i) {
        const testsupport::TempDir& dir = dirs[i];
        const std::string copy = dir.file("saves/data/configs/config.txt");
        std::filesystem::create_directories(dir.file("saves/data/configs"));
        const std::string kind = cases[i].name;
        if (kind == "folder") {
            ASSERT_EQ(::mkdir(copy.c_str(), 0755), 0);
        } else {
            testsupport::writeFile(copy, kind == "empty" || kind == "far too large" ? std::string()
                                         : kind == "random bytes"                  ? noise
                                                                                   : sample);
        }
        if (kind == "far too large") {
            ASSERT_EQ(::truncate(copy.c_str(), 1L << 30), 0);
        }
        ASSERT_EQ(::mkfifo(dir.file("_debug.log").c_str(), 0644), 0);
    }
    // The bundle whose configuration is empty: every other entry of the sample's linked.
    testsupport::TempDir empty;
    {
        const std::string data = testsupport::contentDir() + "/data";
        std::filesystem::create_directories(empty.file("data/configs"));
        for (const auto& entry : std::filesystem::directory_iterator(data))
            if (entry.path().filename() != "configs")
                std::filesystem::create_symlink(entry.path(), empty.file("data/" + entry.path().filename().string()));
        for (const auto& entry : std::filesystem::directory_iterator(data + "/configs"))
            if (entry.path().filename() != "config.txt")
                std::filesystem::create_symlink(entry.path(),
                                                empty.file("data/configs/" + entry.path().filename().string()));
        testsupport::writeFile(empty.file("data/configs/config.txt"), "");
    }
    std::vector<std::thread> starts;
    for (size_t i = 0; i < count; ++i)
        starts.emplace_back([&, i] {
            const std::string content = cases[i].says ? testsupport::contentDir() : empty.path();
            runs[i] = runProgramIn(dirs[i].path(), "",
                                   kShortRun + "--frames 240 --content '" + content + "' --documents '" +
                                       dirs[i].file("saves") + "'",
                                   std::string(), 120);
        });
    for (std::thread& start : starts)
        start.join();
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].name);
        const ProgramRun& run = runs[i];
        EXPECT_EQ(exitStatus(run), 0) << run.output.substr(run.output.size() > 4000 ? run.output.size() - 4000 : 0);
        EXPECT_NE(run.summary.find("frames 240,"), std::string::npos) << run.summary;
        EXPECT_NE(run.summary.find("screens loading,tutorial"), std::string::npos) << run.summary;
        if (cases[i].says) {
            // One line tells the copy passed over, and nothing else names it.
            const std::string copy = dirs[i].file("saves/data/configs/config.txt");
            const size_t at = run.output.find(cases[i].says);
            EXPECT_NE(at, std::string::npos);
            EXPECT_EQ(run.output.find(copy, run.output.find(copy) + 1), std::string::npos) << run.output;
        }
    }
}

// A copy in the documents folder's data/ that reads but lacks what the game needs (a stray
// section, a stray key, a file cut short, mid-line or at a line's end) is logged once, naming the
// copy, and the bundle's file is read: every start reaches the first screen. The start's check
// reads the same way and refuses none of them.
TEST(ProgramStart, ADocumentsCopyLackingWhatTheGameNeedsGivesWayToTheBundles) {
    struct Case {
        std::string file, kind;
        size_t cut;  // the copy's bytes: the sample file's first `cut` (kind "cut")
    };
    std::vector<Case> cases;
    for (const char* file : {"config.txt", "road.txt", "levelactors.txt", "levels.txt", "player.txt", "items.txt"}) {
        const std::string sample = testsupport::readFile(testsupport::contentDir() + "/data/configs/" + file);
        ASSERT_GT(sample.size(), 320u) << file;
        for (const char* kind : {"[junk] x = 1", "[x]", "x = 1"})
            cases.push_back({file, kind, 0});
        // Half way, in a line and at the end of the line before.
        cases.push_back({file, "cut", sample.size() / 2});
        cases.push_back({file, "cut", sample.rfind('\n', sample.size() / 2) + 1});
    }
    for (size_t cut : {190, 250, 320})
        cases.push_back({"config.txt", "cut", cut});

    std::vector<testsupport::TempDir> dirs(cases.size());
    std::vector<ProgramRun> runs(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        std::string bytes = c.kind == "[junk] x = 1" ? "[junk]\nx = 1\n" : c.kind == "[x]" ? "[x]\n" : "x = 1\n";
        if (c.kind == "cut")
            bytes = testsupport::readFile(testsupport::contentDir() + "/data/configs/" + c.file).substr(0, c.cut);
        std::filesystem::create_directories(dirs[i].file("saves/data/configs"));
        testsupport::writeFile(dirs[i].file("saves/data/configs/" + c.file), bytes);
    }
    // A few starts at a time: each draws with the software renderer.
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 6; ++w)
        workers.emplace_back([&] {
            for (size_t i = next++; i < cases.size(); i = next++)
                runs[i] = runProgramIn(dirs[i].path(), "",
                                       kShortRun + "--frames 100 --content '" + testsupport::contentDir() +
                                           "' --documents '" + dirs[i].file("saves") + "'",
                                       std::string(), 120);
        });
    for (std::thread& worker : workers)
        worker.join();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.file + ", " + c.kind + (c.kind == "cut" ? " at " + std::to_string(c.cut) : std::string()));
        const ProgramRun& run = runs[i];
        EXPECT_EQ(exitStatus(run), 0) << run.output.substr(run.output.size() > 4000 ? run.output.size() - 4000 : 0);
        if (exitStatus(run) != 0)
            continue;
        EXPECT_NE(run.summary.find("frames 100,"), std::string::npos) << run.summary;
        EXPECT_NE(run.summary.find("screens loading,tutorial"), std::string::npos) << run.summary;
        // One line names the copy, on the console and in the log file alike (the start's check
        // reads quietly).
        const std::string copy = "'" + dirs[i].file("saves/data/configs/" + c.file) + "'";
        const std::string log = testsupport::readFile(dirs[i].file("_debug.log"));
        for (const std::string* said : {&run.output, &log}) {
            std::vector<std::string> lines;
            std::istringstream in(*said);
            for (std::string line; std::getline(in, line);)
                if (line.find("ERROR: [ConfigStore::") != std::string::npos && line.find(copy) != std::string::npos &&
                    line.find("the bundle's copy is read") != std::string::npos)
                    lines.push_back(line);
            EXPECT_EQ(lines.size(), 1u) << (said == &log ? "_debug.log" : "output") << "\n" << *said;
        }
    }
}

// The content's own configuration lacking what the game needs is refused at the start, with the
// line that says what it lacks, and no frame is played.
TEST(ProgramStart, ContentLackingWhatTheGameNeedsIsRefusedAtTheStart) {
    struct Case {
        const char* file;
        const char* text;
        const char* says;
    } cases[] = {
        {"road.txt", "[x]\n", "level.levelSets (a level set)"},
        {"player.txt", "[actorPlayer]\nplayers = { trainGone }\n", "trainGone.objectFile (an object file)"},
        {"config.txt", "x = 1\n", "level.levelSets (a level set)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testsupport::TempDir dir;
        // The sample content, linked, but for one configuration file.
        const std::string data = testsupport::contentDir() + "/data";
        std::filesystem::create_directories(dir.file("content/data/configs"));
        for (const auto& entry : std::filesystem::directory_iterator(data))
            if (entry.path().filename() != "configs")
                std::filesystem::create_symlink(entry.path(),
                                                dir.file("content/data/" + entry.path().filename().string()));
        for (const auto& entry : std::filesystem::directory_iterator(data + "/configs"))
            if (entry.path().filename() != c.file)
                std::filesystem::create_symlink(
                    entry.path(), dir.file("content/data/configs/" + entry.path().filename().string()));
        testsupport::writeFile(dir.file("content/data/configs/") + c.file, c.text);
        const ProgramRun run = runProgramIn(dir.path(), "",
                                            kShortRun + "--frames 100 --content '" + dir.file("content") +
                                                "' --documents '" + dir.file("saves") + "'",
                                            std::string(), 120);
        EXPECT_EQ(exitStatus(run), 1) << run.output;
        const std::vector<std::string> said = linesStarting(run.output, "zelvan: ");
        ASSERT_EQ(said.size(), 1u) << run.output;
        EXPECT_NE(said[0].find("the configuration of the content folder '" + dir.file("content") + "'"),
                  std::string::npos)
            << said[0];
        EXPECT_NE(said[0].find("lacks what the game needs: "), std::string::npos) << said[0];
        EXPECT_NE(said[0].find(c.says), std::string::npos) << said[0];
        EXPECT_TRUE(run.summary.empty());
    }
}

// The sample content at `content`, every entry linked, but for the one file `file` below its
// "data/" folder, which holds `bytes`.
void linkSampleContentBut(const std::string& content, const std::string& file, const std::string& bytes) {
    std::string from = testsupport::contentDir(), to = content;
    const std::string path = "data/" + file;
    for (size_t at = 0;;) {
        const size_t slash = path.find('/', at);
        const std::string part = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        std::filesystem::create_directories(to);
        for (const auto& entry : std::filesystem::directory_iterator(from))
            if (entry.path().filename() != part)
                std::filesystem::create_symlink(entry.path(), to + "/" + entry.path().filename().string());
        from += "/" + part;
        to += "/" + part;
        if (slash == std::string::npos)
            break;
        at = slash + 1;
    }
    testsupport::writeFile(to, bytes);
}

// The sample's file cut to its first half, noise bytes or nothing in its place.
std::string damagedSample(const std::string& file, const std::string& kind) {
    if (kind == "random bytes")
        return testsupport::noiseBytes(4096);
    if (kind == "empty")
        return std::string();
    const std::string sample = testsupport::readFile(testsupport::contentDir() + "/data/" + file);
    return sample.substr(0, sample.size() / 2);
}

// Runs the starts a few at a time: each draws with the software renderer.
void runStarts(std::vector<ProgramRun>& runs, const std::function<ProgramRun(size_t)>& start) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 6; ++w)
        workers.emplace_back([&] {
            for (size_t i = next++; i < runs.size(); i = next++)
                runs[i] = start(i);
        });
    for (std::thread& worker : workers)
        worker.join();
}

// A copy in the documents folder's data/ of any content file the game reads (level scenes, text
// and binary, pages, object files, shaders, textures, materials, fonts, particle definitions,
// sounds, the sound table, music, configuration) that does not load, or lacks what its reader
// needs, is told in one line naming it and the bundle's file is read: every start reaches the
// tutorial, whose start button begins a run. That line is all the run says of it: what the
// reader found wrong is told there, not in lines of the reader's own before it.
TEST(ProgramStart, ADamagedContentCopyInTheDocumentsDataGivesWayToTheBundles) {
    struct Case {
        std::string file, kind;
    };
    std::vector<Case> cases;
    for (const char* kind : {"first half", "random bytes"})
        for (const char* file : {"scenes/l01.txt", "scenes/l02.bin", "scenes/menu/tutorial.bin",
                                 "objects/actors/train_red.object", "objects/items/coin.object",
                                 "textures/checker.png", "materials/model.txt", "fonts/dejavu_sans.fnt",
                                 "particles/emitters.txt", "sounds/steps.sfd", "configs/sound.txt"})
            cases.push_back({file, kind});
    for (const char* file : {"scenes/mission/meadow.bin", "shaders/model.shader", "textures/ground.tga",
                             "fonts/dejavu_sans.png", "sounds/coin.ogg", "sounds/menu_click.wav", "music/theme.mp3"})
        cases.push_back({file, "random bytes"});
    for (const char* file : {"sounds/battery.ogg", "sounds/engine_loop.wav", "configs/player.txt"})
        cases.push_back({file, "first half"});

    std::vector<testsupport::TempDir> dirs(cases.size());
    std::vector<ProgramRun> runs(cases.size());
    const std::string script = "0 points 540 960\n0 await tutorial 3000\n30 tap 270 600 on tutorial\n"
                               "30 await hud 600\n";
    for (size_t i = 0; i < cases.size(); ++i) {
        testsupport::writeFile(dirs[i].file("saves/data/" + cases[i].file),
                               damagedSample(cases[i].file, cases[i].kind));
        testsupport::writeFile(dirs[i].file("start.txt"), script);
    }
    runStarts(runs, [&](size_t i) {
        return runProgramIn(dirs[i].path(), "",
                            kShortRun + "--frames 180 --autopilot --content '" + testsupport::contentDir() +
                                "' --documents '" + dirs[i].file("saves") + "' --script '" + dirs[i].file("start.txt") +
                                "'",
                            std::string(), 120);
    });
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.file + ", " + c.kind);
        const ProgramRun& run = runs[i];
        EXPECT_EQ(exitStatus(run), 0) << run.output.substr(run.output.size() > 4000 ? run.output.size() - 4000 : 0);
        if (exitStatus(run) != 0)
            continue;
        EXPECT_NE(run.summary.find("frames 180,"), std::string::npos) << run.summary;
        EXPECT_NE(run.summary.find("screens loading,tutorial,hud"), std::string::npos) << run.summary;
        EXPECT_GT(number(run.summary, "distance"), 0.0) << run.summary;
        // One line names the copy and no other error is told (a start with the sample content
        // alone tells none), on standard output and in the log file alike.
        const std::string copy = dirs[i].file("saves/data/" + c.file);
        const std::string log = testsupport::readFile(dirs[i].file("_debug.log"));
        for (const std::string* said : {&run.output, &log}) {
            std::vector<std::string> lines;
            std::istringstream in(*said);
            for (std::string line; std::getline(in, line);)
                if (line.find(copy) != std::string::npos || line.find("ERROR: ") != std::string::npos)
                    lines.push_back(line);
            EXPECT_EQ(lines.size(), 1u) << (said == &log ? "_debug.log" : "output") << "\n" << *said;
            if (lines.empty())
                continue;
            EXPECT_NE(lines[0].find("ERROR: ["), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find("'" + copy + "'"), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find("the bundle's copy is read"), std::string::npos) << lines[0];
        }
    }
}

// The content's own file that the game cannot go without refuses the start in one line that
// names it: a level without its chain node, a page without the buttons of its screen (which would
// hold the player there: the tutorial's start, the shop's or the credits' way back), a train's or
// an item's object file that does not load. Nothing aborts.
TEST(ProgramStart, AContentFileTheGameCannotUseRefusesTheStart) {
    const struct {
        const char* file;
        const char* kind;
        const char* says;
    } cases[] = {
        {"scenes/l01.txt", "first half", "lacks what the game needs: the EMPTY node chain_begin"},
        {"scenes/menu/tutorial.bin", "first half", "lacks what the screen 'tutorial' needs: "},
        {"scenes/menu/shop.bin", "empty", "lacks what the screen 'shop' needs: the node shop_background"},
        {"scenes/menu/credits.bin", "random bytes",
         "lacks what the screen 'credits' needs: the node credits_background"},
        {"objects/actors/train_red.object", "random bytes", "does not load: trainRed cannot be made"},
        {"objects/items/coin.object", "random bytes", "does not load: the item "},
    };
    const size_t count = sizeof(cases) / sizeof(cases[0]);
    std::vector<testsupport::TempDir> dirs(count);
    std::vector<ProgramRun> runs(count);
    for (size_t i = 0; i < count; ++i)
        linkSampleContentBut(dirs[i].file("content"), cases[i].file, damagedSample(cases[i].file, cases[i].kind));
    runStarts(runs, [&](size_t i) {
        return runProgramIn(dirs[i].path(), "",
                            kShortRun + "--frames 200 --content '" + dirs[i].file("content") + "' --documents '" +
                                dirs[i].file("saves") + "'",
                            std::string(), 120);
    });
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].file);
        const ProgramRun& run = runs[i];
        EXPECT_EQ(exitStatus(run), 1) << run.output;
        const std::vector<std::string> said = linesStarting(run.output, "zelvan: ");
        ASSERT_EQ(said.size(), 1u) << run.output;
        const std::string file = dirs[i].file("content/data/") + cases[i].file;
        EXPECT_EQ(said[0].rfind("zelvan: the game cannot start: '" + file + "' ", 0), 0u) << said[0];
        EXPECT_NE(said[0].find(cases[i].says), std::string::npos) << said[0];
        EXPECT_TRUE(run.summary.empty()) << run.summary;
    }
}

// ---- One documents folder, one keychain ----

// A coin pack bought from the store stand-in at each start, the documents folder named another way
// each time (a trailing '/', a link to it, the environment's variable with a trailing '/'): every
// start finds the coins of all the packs before it, and there is one keychain folder beside the
// documents folder, none inside it or beside the link.
TEST(ProgramStart, EverySpellingOfTheDocumentsFolderKeepsOneBank) {
    testsupport::TempDir dir;
    // From the tutorial of the first start or the main menu of a later one to the shop's bank,
    // where the first coin pack is bought; then the game ends.
    testsupport::writeFile(dir.file("buy.txt"), "0 points 540 960\n"
                                                "0 await tutorial|main 3000\n"
                                                "30 tap 270 600 on tutorial\n"
                                                "30 await hud|main\n"
                                                "130 tap 503 36 on hud\n"
                                                "130 await pause|main\n"
                                                "160 tap 270 600 on pause\n"
                                                "160 await main\n"
                                                "190 tap 270 564\n"
                                                "190 await shop\n"
                                                "220 tap 486 228\n"
                                                "290 tap 444 456\n"
                                                "400 terminate\n");
    const std::string documents = dir.file("KA");
    ASSERT_EQ(::symlink(documents.c_str(), dir.file("KB").c_str()), 0);
    const std::string options = "--headless --fixed-dt --autopilot --seed 111 --size 270x480 --screenshot-every 0 "
                                "--seconds 600 --content '" +
                                testsupport::contentDir() + "' --script '" + dir.file("buy.txt") + "' ";
    const struct {
        std::string environment, documents;
    } starts[] = {
        {"", documents},
        {"", documents + "/"},
        {"", dir.file("KB")},
        {"ZELVAN_DOCUMENTS_DIR='" + documents + "/'", ""},
    };
    long pack = 0;
    for (size_t i = 0; i < sizeof(starts) / sizeof(starts[0]); ++i) {
        SCOPED_TRACE(starts[i].environment + starts[i].documents);
        const ProgramRun run = runProgramIn(
            dir.path(), starts[i].environment,
            options + (starts[i].documents.empty() ? std::string() : "--documents '" + starts[i].documents + "'"));
        ASSERT_EQ(exitStatus(run), 0) << run.output;
        const long coins = (long)number(run.summary, "bank coins");
        if (i == 0) {
            pack = coins - 500;
            ASSERT_GT(pack, 0) << run.summary;
        }
        EXPECT_EQ(coins, 500 + (long)(i + 1) * pack) << run.summary;
    }
    EXPECT_TRUE(isFolder(documents + ".keychain"));
    EXPECT_FALSE(std::filesystem::exists(documents + "/.keychain"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("KB.keychain")));
}

}  // namespace
