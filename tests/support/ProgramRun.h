#pragma once
// The real executable run from a test (ZELVAN_PROGRAM), its output and summary line kept, and its
// screenshots read back as grey or colour pictures.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "PngPixels.h"
#include "TestSupport.h"

namespace programtest {

struct ProgramRun {
    int status = -1;
    std::string output;  // stdout and stderr together
    std::string summary;
};

// Started in the working folder `folder` (empty: this process's), with `environment` put before
// the program's name as env(1) takes it ("-u NAME", "NAME=value"), and `launcher` (a command that
// runs the rest of its arguments, e.g. in a namespace of its own) before env. With `limitSeconds`
// the program is killed once that much wall time has passed (its status then tells timeout(1)'s 124
// or a kill): a play that hangs fails instead of holding the suite.
inline ProgramRun runProgramIn(const std::string& folder, const std::string& environment,
                               const std::string& arguments, const std::string& launcher = std::string(),
                               int limitSeconds = 0) {
    ProgramRun run;
    const std::string limit =
        limitSeconds > 0 ? "timeout -k 5 " + std::to_string(limitSeconds) + " " : std::string();
    const std::string command = (folder.empty() ? std::string() : "cd '" + folder + "' && ") + limit + launcher +
                                " env " +
                                environment + " '" + ZELVAN_PROGRAM + "' " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    run.status = pclose(pipe);
    size_t at = run.output.rfind("summary: ");
    if (at != std::string::npos)
        run.summary = run.output.substr(at, run.output.find('\n', at) - at);
    return run;
}

// The harness's options for a play of the real executable: headless at the small size, fixed frame
// time and seed, the autopilot, a documents folder of the test's own, no periodic pictures and
// a ten-minute limit of game time. `content` is the bundle folder (the sample content, or a
// variant of it); `more` adds options (a script, a picture folder, --metal).
inline std::string harnessArguments(const std::string& content, const std::string& documents, uint32_t seed,
                                    const std::string& more) {
    return "--headless --fixed-dt --autopilot --seed " + std::to_string(seed) +
           " --size 270x480 --screenshot-every 0 --seconds 600 --content '" + content + "' --documents '" +
           documents + "' " + more;
}

inline ProgramRun runProgram(const std::string& arguments) { return runProgramIn("", "", arguments); }

// A copy of the sample content at `root` whose configuration starts with `lines` (a key keeps the
// first value it is given, so they win over the sample's): every entry of the bundle is linked,
// except the configuration folder, whose files are linked but for config.txt, written anew. The
// entries that could not be linked are added to `failed`.
inline std::string contentVariant(const std::string& root, const std::vector<std::string>& lines,
                                  std::vector<std::string>& failed) {
    const std::string sample = testsupport::contentDir() + "/data";
    const std::string data = root + "/data";
    mkdir(root.c_str(), 0755);
    mkdir(data.c_str(), 0755);
    mkdir((data + "/configs").c_str(), 0755);
    auto linkEntries = [&failed](const std::string& from, const std::string& to, const std::string& except) {
        if (DIR* folder = opendir(from.c_str())) {
            while (dirent* entry = readdir(folder)) {
                const std::string name = entry->d_name;
                if (name == "." || name == ".." || name == except)
                    continue;
                if (symlink((from + "/" + name).c_str(), (to + "/" + name).c_str()) != 0)
                    failed.push_back(to + "/" + name);
            }
            closedir(folder);
        }
    };
    linkEntries(sample, data, "configs");
    linkEntries(sample + "/configs", data + "/configs", "config.txt");
    std::string config = "// The variant's own lines come first, so they win.\n";
    for (const std::string& line : lines)
        config += line + "\n";
    config += testsupport::readFile(sample + "/configs/config.txt");
    testsupport::writeFile(data + "/configs/config.txt", config);
    return root;
}

// The lines of the output that begin with `start`.
inline std::vector<std::string> linesStarting(const std::string& output, const std::string& start) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < output.size()) {
        const size_t end = std::min(output.find('\n', at), output.size());
        if (output.compare(at, start.size(), start) == 0)
            lines.push_back(output.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

inline std::vector<std::string> pngFiles(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct Grey {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

inline Grey readGrey(const std::string& path) {
    Grey grey;
    grey.pixels = readPngPixels(path, PNG_FORMAT_GRAY, grey.width, grey.height);
    return grey;
}

// The same picture in colour, three bytes (red, green, blue) a pixel, rows from the top.
struct Rgb {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

inline Rgb readRgb(const std::string& path) {
    Rgb rgb;
    rgb.pixels = readPngPixels(path, PNG_FORMAT_RGB, rgb.width, rgb.height);
    return rgb;
}

}  // namespace programtest
