// The real program played in its window under a display of its own (CTest runs it under Xvfb):
// the end of a game whose connection to the display another program closes. Every step waits for what the game does (a
// line of its output, its own pictures of game time gone by), never for a span of wall time; a
// generous limit ends a step that never comes.

#include <gtest/gtest.h>
#include <signal.h>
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
#include "TestSupport.h"

// Last: Xlib's macros would clash with the test framework's names.
#include "WindowPictures.h"

using namespace windowpictures;

namespace {

// The program started in its window, its output (both streams) read through a pipe as it comes.
class WindowGame {
public:
    explicit WindowGame(const std::string& arguments) {
        int ends[2];
        if (::pipe(ends) != 0)
            return;
        const std::string command = "exec '" + std::string(ZELVAN_PROGRAM) + "' " + arguments;
        _pid = fork();
        if (_pid == 0) {
            ::dup2(ends[1], 1);
            ::dup2(ends[1], 2);
            ::close(ends[0]);
            ::close(ends[1]);
            execl("/bin/sh", "sh", "-c", command.c_str(), (char*)nullptr);
            _exit(127);
        }
        ::close(ends[1]);
        _reader = std::thread([this, from = ends[0]] {
            char block[4096];
            ssize_t n;
            while ((n = ::read(from, block, sizeof block)) > 0) {
                std::lock_guard<std::mutex> guard(_lock);
                _output.append(block, (size_t)n);
            }
            ::close(from);
        });
    }
    ~WindowGame() {
        if (_pid > 0)
            ::kill(_pid, SIGKILL);
        wait(1000);
    }
    pid_t pid() const { return _pid; }
    std::string output() const {
        std::lock_guard<std::mutex> guard(_lock);
        return _output;
    }
    bool said(const std::string& text) const { return output().find(text) != std::string::npos; }
    bool running() const { return _pid > 0 && ::waitpid(_pid, nullptr, WNOHANG) == 0; }
    // Waits for the end (killed after the limit); the status as waitpid gives it, -1 when it had
    // to be killed.
    int wait(int limitMs) {
        if (_pid > 0) {
            int status = 0;
            const bool ended = testsupport::waitUntil([&] { return ::waitpid(_pid, &status, WNOHANG) == _pid; },
                                                      limitMs);
            if (!ended) {
                ::kill(_pid, SIGKILL);
                ::waitpid(_pid, &status, 0);
                status = -1;
            }
            _status = status;
            _pid = -1;
        }
        if (_reader.joinable())
            _reader.join();
        return _status;
    }
    std::string tail() const {
        const std::string out = output();
        return out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
    }

private:
    pid_t _pid = -1;
    int _status = -1;
    std::thread _reader;
    mutable std::mutex _lock;
    std::string _output;
};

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

// Another program closes the game's connection to the display ("xdotool windowkill"): the game
// notices within a frame or two and ends as a closed window ends it: the profile saved, the
// summary printed, status 0.
TEST(WindowProgram, AConnectionClosedFromOutsideEndsTheGameAsACloseDoes) {
    if (!haveXdotool() || !std::getenv("DISPLAY"))
        GTEST_SKIP() << "xdotool or a display is missing";
    testsupport::TempDir dir;
    // On the first start's screen, its button starts the tutorial's run.
    testsupport::writeFile(dir.file("script.txt"), "0 await tutorial 6000\n10 tap 135 300 on tutorial\n");
    WindowGame game(windowArguments(dir, "--script '" + dir.file("script.txt") + "'"));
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
