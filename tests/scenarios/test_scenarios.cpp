// Scenario plays: each script of this folder (*.txt) is played by the real executable with the
// harness's settings, and its outcome is checked from what the game left behind: the summary line,
// the analytics log of the documents folder, or the program's output (the stand-ins' lines).
//
// Besides the script lines the host reads, a scenario carries lines of its own, which the host
// skips as comments:
//   #> seed N                      the seed (default 111)
//   #> args <options>              more options for the program (e.g. --metal)
//   #> autopilot off               the player steers alone (the harness turns the autopilot on,
//                                  and it leaves no gesture or tilt to the player)
//   #> then <file>                 when this start has ended and passed its checks, the game is
//                                  started again on the same documents folder with the scenario
//                                  of that file (named from this file's folder; its own "#>"
//                                  lines, a follow-up kept in a subfolder so it is not played alone)
//   #> keychain lost               before this start the keychain folder beside the documents is
//                                  removed (the documents restored onto another phone)
//   #> folder <name>               before this start a folder (holding a file) is put at <name> in
//                                  the documents folder, where the game keeps a file
//   #> config <line>               a line put before the sample configuration, in a copy of the
//                                  content (a key keeps the first value it is given, so the line
//                                  wins over the sample's value): a content variant
//   #> expect <source> <regex>     some line of the source matches (ECMAScript)
//   #> expect-not <source> <regex> no line of the source matches
//   #> expect-min <source> <regex with one number group> <least>
//   #> expect-max <source> <regex with one number group> <most>
//                                  some line matches, and its number (the largest, or the least,
//                                  of the lines that match) is at least <least> / at most <most>
//   #> region <name> <left> <top> <right> <bottom>
//                                  a part of the pictures, in fractions of their width and height
//                                  from the top left corner, that "pictures" also compares alone
// The sources are "summary" (the summary line), "screens" (one line: the screens as they settled,
// in order, and the script's own pictures, joined by ","; taken from the pictures the game saves
// at each screen change), "analytics" (one line an event, its fields joined by " | ") and
// "output" (every line the program wrote) and "pictures" (a line for each two pictures of the
// play: "<label> changed <d> from <earlier label>", d the mean difference of their grey values,
// 0 to 255: how much the screen changed between them; and for each region, "<label> changed <n>
// pixels in <region> from <earlier label>", n the pixels of the region whose grey values differ
// by more than 8). The play must end with status 0.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

using namespace programtest;

struct Expectation {
    enum Kind { Matches, Absent, AtLeast, AtMost } kind = Matches;
    std::string source, pattern;
    double bound = 0;
    int line = 0;
};

// A part of the pictures, in fractions of their size.
struct Region {
    std::string name;
    double left = 0, top = 0, right = 1, bottom = 1;
};

struct Scenario {
    std::string name, path;
    uint32_t seed = 111;
    std::string args;
    bool autopilot = true;
    std::vector<std::string> config;
    std::vector<Expectation> expectations;
    std::vector<Region> regions;
    std::vector<std::string> errors;
    std::string then;           // the scenario of the next start on the same documents, or empty
    bool keychainLost = false;  // the keychain is gone before this start
    std::vector<std::string> folders;  // put in the documents folder before this start
};

std::string trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return std::string();
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

Scenario readScenario(const std::string& name) {
    Scenario scenario;
    scenario.name = name;
    scenario.path = std::string(ZELVAN_SCENARIOS_DIR) + "/" + name + ".txt";
    std::ifstream in(scenario.path);
    if (!in) {
        scenario.errors.push_back("cannot read " + scenario.path);
        return scenario;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.compare(0, 2, "#>") != 0)
            continue;
        std::istringstream words(line.substr(2));
        std::string word;
        words >> word;
        std::string rest;
        std::getline(words, rest);
        rest = trimmed(rest);
        const std::string where = name + ".txt:" + std::to_string(number) + ": ";
        if (word == "seed") {
            scenario.seed = (uint32_t)std::strtoul(rest.c_str(), nullptr, 10);
        } else if (word == "args") {
            scenario.args += " " + rest;
        } else if (word == "autopilot" && (rest == "on" || rest == "off")) {
            scenario.autopilot = rest == "on";
        } else if (word == "config") {
            scenario.config.push_back(rest);
        } else if (word == "then" && !rest.empty()) {
            // Named from the folder of the scenario that names it.
            const size_t slash = name.find_last_of('/');
            const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
            scenario.then = folder + (rest.size() > 4 && rest.compare(rest.size() - 4, 4, ".txt") == 0
                                          ? rest.substr(0, rest.size() - 4)
                                          : rest);
        } else if (word == "region") {
            Region region;
            std::istringstream parts(rest);
            if (!(parts >> region.name >> region.left >> region.top >> region.right >> region.bottom) ||
                !(0 <= region.left && region.left < region.right && region.right <= 1) ||
                !(0 <= region.top && region.top < region.bottom && region.bottom <= 1)) {
                scenario.errors.push_back(where + "a region is a name and left, top, right, bottom from 0 to 1");
                continue;
            }
            scenario.regions.push_back(region);
        } else if (word == "keychain" && rest == "lost") {
            scenario.keychainLost = true;
        } else if (word == "folder" && !rest.empty() && rest.find('/') == std::string::npos && rest != "." &&
                   rest != "..") {
            scenario.folders.push_back(rest);
        } else if (word == "expect" || word == "expect-not" || word == "expect-min" || word == "expect-max") {
            Expectation e;
            e.line = number;
            e.kind = word == "expect"       ? Expectation::Matches
                     : word == "expect-not" ? Expectation::Absent
                     : word == "expect-min" ? Expectation::AtLeast
                                            : Expectation::AtMost;
            std::istringstream parts(rest);
            parts >> e.source;
            std::getline(parts, e.pattern);
            e.pattern = trimmed(e.pattern);
            const bool bounded = e.kind == Expectation::AtLeast || e.kind == Expectation::AtMost;
            if (bounded) {
                const size_t space = e.pattern.find_last_of(' ');
                char* end = nullptr;
                e.bound = space == std::string::npos ? 0 : std::strtod(e.pattern.c_str() + space + 1, &end);
                if (space == std::string::npos || !end || *end) {
                    scenario.errors.push_back(where + word + " needs a number at its end");
                    continue;
                }
                e.pattern = trimmed(e.pattern.substr(0, space));
            }
            if (e.source != "summary" && e.source != "screens" && e.source != "analytics" && e.source != "output" &&
                e.source != "pictures") {
                scenario.errors.push_back(where + "unknown source '" + e.source + "'");
                continue;
            }
            try {
                std::regex check(e.pattern);
            } catch (const std::regex_error&) {
                scenario.errors.push_back(where + "bad pattern '" + e.pattern + "'");
                continue;
            }
            scenario.expectations.push_back(e);
        } else {
            scenario.errors.push_back(where + "unknown line '" + line + "'");
        }
    }
    return scenario;
}

// The scenarios of the folder, by name (the file's name without ".txt"), sorted; the build
// compiles their names in, so CTest lists a case for each.
std::vector<std::string> scenarioNames() {
    std::vector<std::string> names;
    std::istringstream list(ZELVAN_SCENARIO_NAMES);
    std::string name;
    while (std::getline(list, name, ','))
        if (!name.empty())
            names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// The analytics log with each event's fields joined by " | ".
std::vector<std::string> analyticsLines(const std::string& path) {
    std::vector<std::string> lines = linesOf(testsupport::readFile(path));
    for (std::string& line : lines) {
        std::string joined;
        for (char c : line)
            joined += c == '\t' ? std::string(" | ") : std::string(1, c);
        line = joined;
    }
    return lines;
}

// "<label> changed <d> from <earlier label>" for each picture of the folder and each picture
// taken before it, then a line for each region: "<label> changed <n> pixels in <region> from
// <earlier label>".
std::vector<std::string> pictureChanges(const std::string& folder, const std::vector<Region>& regions) {
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, Grey>> earlier;
    for (const std::string& shot : pngFiles(folder)) {
        const size_t dash = shot.find('-');
        const std::string label = dash == std::string::npos ? shot : shot.substr(dash + 1, shot.size() - dash - 1 - 4);
        Grey grey = readGrey(folder + "/" + shot);
        for (const auto& before : earlier) {
            if (grey.pixels.empty() || grey.pixels.size() != before.second.pixels.size())
                continue;
            double sum = 0;
            for (size_t i = 0; i < grey.pixels.size(); ++i)
                sum += std::abs((int)grey.pixels[i] - (int)before.second.pixels[i]);
            char d[32];
            std::snprintf(d, sizeof d, "%.2f", sum / (double)grey.pixels.size());
            lines.push_back(label + " changed " + d + " from " + before.first);
            for (const Region& region : regions) {
                const int x0 = (int)(region.left * grey.width), x1 = (int)(region.right * grey.width);
                const int y0 = (int)(region.top * grey.height), y1 = (int)(region.bottom * grey.height);
                int changed = 0;
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x) {
                        const size_t i = (size_t)y * (size_t)grey.width + (size_t)x;
                        changed += std::abs((int)grey.pixels[i] - (int)before.second.pixels[i]) > 8;
                    }
                lines.push_back(label + " changed " + std::to_string(changed) + " pixels in " + region.name + " from " +
                                before.first);
            }
        }
        earlier.emplace_back(label, std::move(grey));
    }
    return lines;
}

class Play : public ::testing::TestWithParam<std::string> {};

// Plays one start of a scenario on the documents folder of `dir` and checks its expectations.
void playStart(const Scenario& scenario, const testsupport::TempDir& dir, int start) {
    for (const std::string& error : scenario.errors)
        ADD_FAILURE() << error;
    ASSERT_TRUE(scenario.errors.empty());
    ASSERT_FALSE(scenario.expectations.empty()) << scenario.name << " checks nothing";

    const std::string documents = dir.file("documents");
    if (scenario.keychainLost) {
        // The documents come back onto a phone whose keychain never held the game's entries.
        std::error_code ignored;
        std::filesystem::remove_all(documents + ".keychain", ignored);
    }
    for (const std::string& folder : scenario.folders) {
        std::filesystem::create_directories(documents + "/" + folder);
        testsupport::writeFile(documents + "/" + folder + "/inside.txt", "not the game's");
    }
    const std::string suffix = start ? std::to_string(start + 1) : std::string();
    const std::string shots = dir.file("shots" + suffix);
    std::vector<std::string> unlinked;
    const std::string content = scenario.config.empty()
                                    ? testsupport::contentDir()
                                    : contentVariant(dir.file("content" + suffix), scenario.config, unlinked);
    for (const std::string& entry : unlinked)
        ADD_FAILURE() << "cannot link " << entry;
    std::string arguments = harnessArguments(content, documents, scenario.seed,
                                             "--screenshots '" + shots + "' --script '" + scenario.path + "'" +
                                                 scenario.args);
    const size_t autopilot = arguments.find("--autopilot ");
    if (!scenario.autopilot && autopilot != std::string::npos)
        arguments.erase(autopilot, std::string("--autopilot ").size());
    const ProgramRun run = runProgram(arguments);
    const std::string tail = run.output.substr(run.output.size() > 3000 ? run.output.size() - 3000 : 0);
    ASSERT_EQ(run.status, 0) << scenario.name << "\n" << tail;
    ASSERT_FALSE(run.summary.empty()) << scenario.name << "\n" << tail;

    // "001234-main.png" -> "main", in the order they were taken.
    std::string screens;
    for (const std::string& shot : pngFiles(shots)) {
        const size_t dash = shot.find('-');
        if (dash != std::string::npos)
            screens += (screens.empty() ? "" : ",") + shot.substr(dash + 1, shot.size() - dash - 1 - 4);
    }
    const std::vector<std::string> sources[] = {{run.summary}, {screens}, analyticsLines(documents + "/analytics.log"),
                                                linesOf(run.output), pictureChanges(shots, scenario.regions)};
    const char* const sourceNames[] = {"summary", "screens", "analytics", "output", "pictures"};
    for (const Expectation& e : scenario.expectations) {
        size_t which = 0;
        while (which < 4 && e.source != sourceNames[which])
            ++which;
        const std::vector<std::string>& lines = sources[which];
        const std::regex pattern(e.pattern);
        const bool bounded = e.kind == Expectation::AtLeast || e.kind == Expectation::AtMost;
        bool found = false;
        double best = 0;
        for (const std::string& line : lines) {
            std::smatch m;
            if (!std::regex_search(line, m, pattern))
                continue;
            if (!bounded) {
                found = true;
                break;
            }
            if (m.size() < 2 || !m[1].matched)
                continue;
            const double value = std::strtod(m[1].str().c_str(), nullptr);
            if (!found || (e.kind == Expectation::AtLeast ? value > best : value < best))
                best = value;
            found = true;
        }
        const std::string where =
            scenario.name + ".txt:" + std::to_string(e.line) + " " + e.source + " /" + e.pattern + "/";
        if (e.kind == Expectation::Absent)
            EXPECT_FALSE(found) << where << " matched";
        else
            EXPECT_TRUE(found) << where << " matched nothing";
        if (found && e.kind == Expectation::AtLeast) {
            EXPECT_GE(best, e.bound) << where;
        }
        if (found && e.kind == Expectation::AtMost) {
            EXPECT_LE(best, e.bound) << where;
        }
    }
    if (::testing::Test::HasFailure()) {
        std::string events;
        for (const std::string& line : sources[2])
            events += line + "\n";
        std::string pictures;
        for (const std::string& line : sources[4])
            pictures += line + "\n";
        ADD_FAILURE() << "what the play left:\n"
                      << run.summary << "\nscreens " << screens << "\npictures\n"
                      << pictures << "analytics\n"
                      << events << "output (end)\n"
                      << tail;
    }
}


TEST_P(Play, ReachesItsOutcome) {
    setenv("ALSOFT_DRIVERS", "null", 0);
    // A scenario may go on with further starts of the game on the same documents folder.
    testsupport::TempDir dir;
    std::string name = GetParam();
    for (int start = 0; !name.empty() && !HasFatalFailure() && start < 8; ++start) {
        const Scenario scenario = readScenario(name);
        playStart(scenario, dir, start);
        name = scenario.then;
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Play, ::testing::ValuesIn(scenarioNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum((unsigned char)c))
                                     c = '_';
                             return name;
                         });

}  // namespace
