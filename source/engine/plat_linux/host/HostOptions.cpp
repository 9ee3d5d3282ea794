// The program's options and the grammar of its input scripts.

#include "engine/plat_linux/host/HostOptions.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "engine/IGame.h"
#include "engine/file.h"
#include "engine/utils.h"

namespace {

// Succeeds only when the whole text is one base-10 integer: "12x" fails, and so does an
// out-of-range value (errno set). On failure `out` is left as it was. Leading blanks and a sign
// pass, as strtol takes them.
bool parseLong(const char* text, long& out) {
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno || !end || *end)
        return false;
    out = v;
    return true;
}

// Works like parseLong, and also refuses "inf" and "nan", which strtod accepts as text.
bool parseDouble(const char* text, double& out) {
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text, &end);
    if (errno || !end || *end || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// The cast to unsigned char keeps tolower defined for bytes above 127.
std::string lower(std::string s) {
    for (char& c : s)
        c = (char)std::tolower((unsigned char)c);
    return s;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Options

const char* hostUsage() {
    return "usage: zelvan [--headless] [--size WxH] [--metal] [--frames N] [--seconds S] [--fixed-dt]\n"
           "              [--seed N] [--autopilot] [--script FILE] [--screenshots DIR]\n"
           "              [--screenshot-every S] [--documents DIR] [--content DIR] [--url TEXT]\n";
}

bool parseHostOptions(int argc, char** argv, HostOptions& options, std::string& error) {
    // Reset first, so every option not given keeps its default, even if `options` held earlier
    // values.
    options = HostOptions();
    bool headlessGiven = false;
    bool fixedGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i] ? argv[i] : "";
        std::string value;
        bool hasValue = false;
        const size_t eq = arg.find('=');
        // Only "--name=value" is split: "--size=540x960" yields "--size" and "540x960", while
        // "-h=x" stays whole and is refused as unknown. "--url=" gives an empty value that still
        // counts as given.
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        // Returns the inline value if there is one; otherwise it takes the next argument and
        // advances i, so the loop does not read that argument again as an option.
        auto next = [&](std::string& out) {
            if (hasValue) {
                out = value;
                return true;
            }
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        // An option that names a folder or a file wants one: an empty path is no path, and taken
        // as the option not given it would quietly play on the default instead.
        auto nextPath = [&](std::string& out, const char* what) {
            if (!next(out))
                return false;
            if (out.empty()) {
                error = arg + " wants " + what + ", not an empty path";
                return false;
            }
            return true;
        };
        std::string v;
        if (arg == "--headless") {
            options.headless = headlessGiven = true;
        } else if (arg == "--metal") {
            options.metal = true;
        } else if (arg == "--fixed-dt") {
            options.fixedDt = fixedGiven = true;
        } else if (arg == "--autopilot") {
            options.autopilot = true;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--size") {
            if (!next(v))
                return false;
            int w = 0, h = 0;
            char extra = 0;
            // Only exactly two conversions pass: "540x960" gives 2, "540x960p" gives 3 because %c
            // caught the trailing 'p', and "540x" gives 1.
            if (std::sscanf(v.c_str(), "%dx%d%c", &w, &h, &extra) != 2 || w < 1 || h < 1 || w > 8192 || h > 8192) {
                error = "--size wants WxH (1..8192 each), not \"" + v + "\"";
                return false;
            }
            options.width = w;
            options.height = h;
        } else if (arg == "--frames") {
            long n = 0;
            if (!next(v))
                return false;
            // Zero frames is accepted; only negative counts and non-numbers are refused.
            if (!parseLong(v.c_str(), n) || n < 0) {
                error = "--frames wants a count, not \"" + v + "\"";
                return false;
            }
            options.frames = n;
        } else if (arg == "--seconds") {
            double s = 0;
            if (!next(v))
                return false;
            if (!parseDouble(v.c_str(), s) || s <= 0) {
                error = "--seconds wants a positive number, not \"" + v + "\"";
                return false;
            }
            options.seconds = s;
        } else if (arg == "--seed") {
            long n = 0;
            if (!next(v))
                return false;
            // The range is checked while the value is still a long, so nothing above 4294967295
            // can wrap in the cast to uint32_t.
            if (!parseLong(v.c_str(), n) || n < 0 || n > 0xffffffffL) {
                error = "--seed wants a number 0..4294967295, not \"" + v + "\"";
                return false;
            }
            options.hasSeed = true;
            options.seed = (uint32_t)n;
        } else if (arg == "--screenshot-every") {
            double s = 0;
            if (!next(v))
                return false;
            // Zero is allowed here, unlike --seconds, and means no periodic pictures.
            if (!parseDouble(v.c_str(), s) || s < 0) {
                error = "--screenshot-every wants seconds (0 = only screen changes), not \"" + v + "\"";
                return false;
            }
            options.screenshotEvery = s;
        } else if (arg == "--script") {
            if (!nextPath(options.script, "a file"))
                return false;
        } else if (arg == "--screenshots") {
            if (!nextPath(options.screenshots, "a folder"))
                return false;
        } else if (arg == "--documents") {
            if (!nextPath(options.documents, "a folder"))
                return false;
        } else if (arg == "--content") {
            if (!nextPath(options.content, "a folder"))
                return false;
        } else if (arg == "--url") {
            // Uses next, not nextPath, so an empty URL is accepted and still sets hasURL.
            if (!next(options.url))
                return false;
            options.hasURL = true;
        } else {
            error = "unknown option \"" + arg + "\"";
            return false;
        }
    }
    // The display decides only when --headless was absent: the host runs headless when both
    // DISPLAY and WAYLAND_DISPLAY are unset or empty.
    if (!headlessGiven) {
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        options.headless = !(display && *display) && !(wayland && *wayland);
    }
    // Runs after headless is settled, because the default for fixedDt follows that final value.
    if (!fixedGiven)
        options.fixedDt = options.headless;
    return true;
}


// ---------------------------------------------------------------------------------------------------
// Script

int hostKeyCode(const std::string& nameIn) {
    // Lowercased first, so "Escape", "LEFT" and "F1" match their table names.
    const std::string name = lower(nameIn);
    if (name.empty())
        return 0;
    if (name == "escape")
        return 41;
    // Computed once and used by two cases. A single digit is a digit key: "5" gives 27+5 = 32, not
    // engine code 5. Two or more digits are taken as a raw engine code.
    bool digits = std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z')
        return 1 + (name[0] - 'a');
    if (name.size() == 1 && digits)
        return 27 + (name[0] - '0');
    if (digits && name.size() > 1) {
        long v = 0;
        // A multi-digit name must be a code from 1 to 999: "12" gives 12, "05" gives 5, and "1000"
        // gives 0 (unknown).
        return parseLong(name.c_str(), v) && v > 0 && v < 1000 ? (int)v : 0;
    }
    static const struct {
        const char* name;
        int code;
    } named[] = {{"return", 37}, {"space", 38}, {"backspace", 39}, {"tab", 40}, {"home", 62},
                 {"end", 63},    {"left", 72},  {"right", 73},     {"up", 74},  {"down", 75},
                 {"pageup", 90}, {"pagedown", 91}};
    for (const auto& n : named)
        if (name == n.name)
            return n.code;
    // "f1" to "f12" give 76 to 87. "f0", "f13" and "fx" give 0. A lone "f" never gets here because
    // the single-letter case already made it 6.
    if (name.size() >= 2 && name[0] == 'f') {
        long f = 0;
        if (parseLong(name.c_str() + 1, f) && f >= 1 && f <= 12)
            return 75 + (int)f;
    }
    return 0;
}

std::vector<HostEvent> parseHostScript(const std::string& text, std::vector<std::string>& errors) {
    std::vector<HostEvent> events;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // The basis from the latest "points" line, in file order, is copied into every event parsed
    // after it, whatever their frame numbers.
    float basisWidth = 0, basisHeight = 0;
    auto fail = [&](const std::string& why) {
        std::string message = "script line " + std::to_string(number) + ": " + why + " (\"" + line + "\")";
        Logger::error("[host] %s", message.c_str());
        errors.push_back(message);
    };
    while (std::getline(lines, line)) {
        ++number;
        // A trailing carriage return from CRLF files is dropped before the line is split or quoted
        // in messages.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Everything from the first '#' is dropped, including a '#' inside a url line's text.
        std::string content = line.substr(0, line.find('#'));
        std::istringstream words(content);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty())
            continue;
        HostEvent e;
        e.basisWidth = basisWidth;
        e.basisHeight = basisHeight;
        long frame = 0;
        if (!parseLong(w[0].c_str(), frame) || frame < 0) {
            fail("a line starts with its frame number");
            continue;
        }
        e.frame = frame;
        if (w.size() < 2) {
            fail("no event after the frame number");
            continue;
        }
        const std::string kind = lower(w[1]);
        if (kind == "touch") {
            e.kind = HostEvent::Touch;
            // The array index is the HostEvent phase number (1 began through 4 cancelled); slot 0
            // is never matched, so a missing or unknown word leaves phase 0 and the line is
            // refused.
            static const char* phases[] = {"", "began", "ended", "moved", "cancelled"};
            e.phase = 0;
            if (w.size() > 2)
                for (int p = 1; p <= 4; ++p)
                    if (lower(w[2]) == phases[p])
                        e.phase = p;
            if (!e.phase) {
                fail("touch wants began, moved, ended or cancelled");
                continue;
            }
            // At least one complete id-x-y triple after the phase: 6 words is one finger, 9 is
            // two, and 7 or 8 are refused.
            if (w.size() < 6 || (w.size() - 3) % 3 != 0) {
                fail("touch wants <id> <x> <y> for each finger");
                continue;
            }
            bool ok = true;
            for (size_t k = 3; k + 2 < w.size(); k += 3) {
                long id = 0;
                double x = 0, y = 0;
                if (!parseLong(w[k].c_str(), id) || id < 0 || !parseDouble(w[k + 1].c_str(), x) ||
                    !parseDouble(w[k + 2].c_str(), y)) {
                    ok = false;
                    break;
                }
                e.fingers.push_back(HostEvent::Finger{(int)id, (float)x, (float)y});
            }
            if (!ok) {
                fail("a finger is <id> <x> <y> with numbers");
                continue;
            }
        } else if (kind == "key") {
            e.kind = HostEvent::Key;
            if (w.size() < 4 || (lower(w[2]) != "down" && lower(w[2]) != "up")) {
                fail("key wants down or up and a key");
                continue;
            }
            e.down = lower(w[2]) == "down";
            e.key = w[3];
            // The key is stored as written; hostKeyCode is called here only to refuse names it
            // maps to 0.
            if (hostKeyCode(e.key) == 0) {
                fail("unknown key \"" + e.key + "\"");
                continue;
            }
            bool ok = true;
            for (size_t k = 4; k < w.size(); ++k) {
                // Shift sets InputModifierCoarse and control sets InputModifierAlternative.
                // Repeating a word is harmless because the bits are ORed; any other word refuses
                // the whole line.
                if (lower(w[k]) == "shift")
                    e.modifiers |= InputModifierCoarse;
                else if (lower(w[k]) == "control")
                    e.modifiers |= InputModifierAlternative;
                else
                    ok = false;
            }
            if (!ok) {
                fail("key modifiers are shift and control");
                continue;
            }
        } else if (kind == "tilt") {
            e.kind = HostEvent::Tilt;
            if (w.size() != 5 || !parseDouble(w[2].c_str(), e.x) || !parseDouble(w[3].c_str(), e.y) ||
                !parseDouble(w[4].c_str(), e.z)) {
                fail("tilt wants three numbers (x y z in g)");
                continue;
            }
        } else if (kind == "points") {
            // The touches below are given on a screen of this size; the host scales them to its own.
            double pw = 0, ph = 0;
            // Width and height must each be at least 1. The line produces no event: `continue`
            // skips the push and only changes the basis given to later lines.
            if (w.size() != 4 || !parseDouble(w[2].c_str(), pw) || !parseDouble(w[3].c_str(), ph) || pw < 1 || ph < 1) {
                fail("points wants the width and height the touches are given in");
                continue;
            }
            basisWidth = (float)pw;
            basisHeight = (float)ph;
            continue;
        } else if (kind == "tap") {
            // A finger down and, two frames later, up at the same point.
            double x = 0, y = 0;
            // Either 4 words, or 6 with "on" as the fifth: "10 tap 100 200 on menu" gives text
            // "menu". Only the down touch is made here, with finger id 0 and tap set.
            const bool on = w.size() == 6 && lower(w[4]) == "on";
            if ((w.size() != 4 && !on) || !parseDouble(w[2].c_str(), x) || !parseDouble(w[3].c_str(), y)) {
                fail("tap wants <x> <y> [on <screen>]");
                continue;
            }
            if (on)
                e.text = w[5];
            e.kind = HostEvent::Touch;
            e.phase = 1;
            e.tap = true;
            e.fingers.push_back(HostEvent::Finger{0, (float)x, (float)y});
        } else if (kind == "await") {
            e.kind = HostEvent::Await;
            long limit = 0;
            // Three or four words; a given limit must be at least 1. Without one, limit keeps the
            // HostEvent default of 1800.
            if (w.size() < 3 || w.size() > 4 || (w.size() == 4 && (!parseLong(w[3].c_str(), limit) || limit < 1))) {
                fail("await wants a screen name and, optionally, the most frames to wait");
                continue;
            }
            e.text = w[2];
            if (w.size() == 4)
                e.limit = limit;
        } else if (kind == "repeat") {
            e.kind = HostEvent::Repeat;
            long from = 0;
            // The target must come before the line's own frame: "600 repeat 100" passes, "100
            // repeat 100" is refused, so each repeat goes strictly backwards.
            if (w.size() != 3 || !parseLong(w[2].c_str(), from) || from < 0 || from >= e.frame) {
                fail("repeat wants the frame to go back to, before its own");
                continue;
            }
            e.from = from;
        } else if (kind == "screenshot") {
            e.kind = HostEvent::Screenshot;
            if (w.size() > 3) {
                fail("screenshot takes at most a label");
                continue;
            }
            e.text = w.size() == 3 ? w[2] : "script";
        } else if (kind == "store") {
            e.kind = HostEvent::Store;
            static const char* const answers[] = {"cancel",      "error",    "deferred",      "approve",
                                                  "no-payments", "payments", "restore-fails", "restore-works"};
            // Matched in lowercase and stored in lowercase, so "Approve" and "approve" mean the
            // same.
            if (w.size() != 3 ||
                std::find(std::begin(answers), std::end(answers), lower(w[2])) == std::end(answers)) {
                fail("store wants cancel, error, deferred, approve, no-payments, payments, restore-fails or "
                     "restore-works");
                continue;
            }
            e.text = lower(w[2]);
        } else if (kind == "url") {
            e.kind = HostEvent::OpenURL;
            if (w.size() < 3) {
                fail("url wants a text");
                continue;
            }
            // The text is cut from the raw line, not rebuilt from the words, so its inner spacing
            // survives. The search for the first text word starts just past the kind word;
            // trailing blanks are then trimmed.
            const size_t at = content.find(w[2], content.find(w[1]) + w[1].size());
            e.text = content.substr(at);
            while (!e.text.empty() && std::isspace((unsigned char)e.text.back()))
                e.text.pop_back();
        } else {
            static const struct {
                const char* name;
                HostEvent::Kind kind;
            } lifeCycle[] = {{"resign", HostEvent::Resign},         {"active", HostEvent::Active},
                             {"background", HostEvent::Background}, {"foreground", HostEvent::Foreground},
                             {"terminate", HostEvent::Terminate},   {"memory", HostEvent::MemoryWarning}};
            bool found = false;
            // No break is needed: the names are distinct, so at most one entry matches.
            for (const auto& l : lifeCycle)
                if (kind == l.name) {
                    e.kind = l.kind;
                    found = true;
                }
            if (!found) {
                fail("unknown event \"" + w[1] + "\"");
                continue;
            }
            // Life-cycle words take no arguments; a known word followed by more is refused, not
            // trimmed.
            if (w.size() != 2) {
                fail("\"" + w[1] + "\" takes nothing more");
                continue;
            }
        }
        events.push_back(e);
    }
    // Events of one frame keep their order; frames come in order whatever the file's order.
    std::stable_sort(events.begin(), events.end(),
                     [](const HostEvent& a, const HostEvent& b) { return a.frame < b.frame; });
    return events;
}

// ---------------------------------------------------------------------------------------------------
// The script's file

// The script's text, or the line that says why not. Opened without blocking and looked at before it
// is read: a pipe would block the start, a folder reads as nothing.
// A script is a few kilobytes of text; one of hundreds of megabytes would be read whole and parsed
// before the first frame (tens of seconds and gigabytes), only to be refused for a bad line. It is
// a text as the game's own are, and held to their bound.
bool readHostScript(const std::string& path, std::string& text, std::string& fault) {
    // Cleared first, so `text` is empty whenever the function returns false.
    text.clear();
    const char* refused = nullptr;
    FILE* file = openRegularFile(path, "rb", &refused, false, kMaxTextFileBytes);
    if (!file) {
        // Too large, the refusal gives both sizes.
        if (!refused)
            fault = "cannot read the script '" + path + "': " + std::strerror(errno);
        else if (std::strncmp(refused, "is too large", 12) == 0)
            fault = "the script '" + path + "' " + refused;
        else
            fault = "the script '" + path + "' is not a regular file";
        return false;
    }
    bool ok = true;
    // Read to one byte past the limit: a file that grew since it was looked at is refused too.
    char buffer[65536];
    size_t n;
    // Reads 64 KiB chunks and stops at the first chunk that would pass kMaxTextFileBytes, without
    // appending it.
    while (ok && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        if (text.size() + n > kMaxTextFileBytes) {
            fault = "the script '" + path + "' is too large (more than " +
                    std::to_string(kMaxTextFileBytes) + " bytes)";
            ok = false;
        } else {
            text.append(buffer, n);
        }
    }
    // ferror tells a read error apart from the end of the file, since fread returns 0 for both.
    if (ok && std::ferror(file)) {
        fault = "cannot read the script '" + path + "': " + std::strerror(errno);
        ok = false;
    }
    std::fclose(file);
    if (!ok)
        text.clear();
    return ok;
}
