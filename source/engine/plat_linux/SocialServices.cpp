/*
 * Stands in for the device, social-network, game-centre and keychain services on the desktop. One
 * process-wide Services record, behind a recursive mutex, holds the fixture, the switches, the
 * records of calls, and the session and sign-in state. The fixture is read lazily from the
 * bundle's social.txt unless a test or host sets one. Calls with a completion read the switches
 * and fixture under the lock when called, then post their answer through postMainThreadTask, so
 * completions run only on a later runMainThreadTasks turn. Keychain items are files named from the
 * account under keychainPath, replaced whole through writeFileDurably.
 */
#include "engine/plat_linux/SocialServices.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/file.h"
#include "engine/plat_linux/MainThreadQueue.h"
#include "engine/platform.h"

namespace platform {
namespace {

struct Services {
    // Recursive because a locked call takes it again: fixture() runs inside locked calls, and
    // keychain add, update and remove hold it while itemPath calls keychainPath, which locks once
    // more.
    std::recursive_mutex lock;
    // Set before the bundle's file is read, so a missing or bad file is tried once and leaves the
    // empty fixture until a reset.
    bool fixtureSet = false;
    SocialFixture fixture;
    SocialSwitches switches;
    SocialRecords records;
    bool hasSession = false;
    socialnet::SessionState sessionState = socialnet::SessionCreated;
    bool tokenStored = false;  // a login that completed before leaves its token behind
    bool authenticated = false;
    // Kept here rather than in the posted answer, so the answer calls whichever handler is current
    // on its turn.
    std::function<void(bool, const std::string&)> authHandler;
    std::string keychainFolder;
};

Services& services() {
    // Never destroyed, so an answer that runs late in the program's end still finds the record
    // whole.
    static Services* s = new Services();
    return *s;
}

// Empty or all-blank text returns empty before the end is looked for, which keeps e - b + 1 from
// running on npos.
std::string trim(const std::string& text) {
    size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return std::string();
    size_t e = text.find_last_not_of(" \t\r\n");
    return text.substr(b, e - b + 1);
}

// Splits on every '|' and trims each piece: "a||b" gives three fields with an empty middle, and
// text with no '|' (even empty text) gives one field.
std::vector<std::string> fields(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t bar = text.find('|', start);
        out.push_back(trim(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    return out;
}

// Fixture paths are taken relative to the fixture's own folder: folder "data" and "me.png" give
// "data/me.png"; an empty or absolute name is kept as given.
std::string relativeTo(const std::string& folder, const std::string& file) {
    if (file.empty() || file[0] == '/')
        return file;
    return folder + "/" + file;
}

// Only a regular file is read: a pipe put in a file's place would hold the reader for good. Nor is
// one larger than maxBytes, the bound of its kind, which is judged by its size and said.
bool readWhole(const std::string& path, std::string& out, uint64_t maxBytes) {
    const char* refused = nullptr;
    // A refusal gets its own line here; a failure without a reason returns false quietly, and
    // loadSocialFixture prints its own line for that.
    FILE* f = openRegularFile(path, "rb", &refused, false, maxBytes);
    if (!f) {
        if (refused)
            std::fprintf(stderr, "[social stand-in] '%s' %s; it is not read\n", path.c_str(), refused);
        return false;
    }
    out.clear();
    return readToEndAndClose(f, out);
}

// The fixture of the program's bundle, read once when no test or host has set one.
SocialFixture& fixture() {
    Services& s = services();
    if (!s.fixtureSet) {
        s.fixtureSet = true;
        std::string path;
        getBundleDataPath(path, "social.txt");
        loadSocialFixture(path, s.fixture);
    }
    return s.fixture;
}

// Every answer waits for a later turn of the run loop.
void answer(std::function<void()> task) { postMainThreadTask(std::move(task)); }

const char* kNotSignedIn = "The player is not signed in.";

}  // namespace

bool loadSocialFixture(const std::string& path, SocialFixture& out) {
    // Reset first: an unreadable file leaves an empty fixture, whose empty playerId makes logins
    // fail and whose empty gameCenterId makes sign-in fail.
    out = SocialFixture();
    std::string text;
    if (!readWhole(path, text, kMaxTextFileBytes)) {
        std::fprintf(stderr, "[social stand-in] no fixture '%s': nobody is signed in\n", path.c_str());
        return false;
    }
    const std::string folder = folderOf(path);
    size_t pos = 0;
    int lineNumber = 0;
    // The <= keeps a last line with no '\n': for "a=1", find gives npos, the whole text is the
    // line and pos becomes 4, ending the loop.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() + 1 : end + 1;
        ++lineNumber;
        // A '#' anywhere starts a comment, so no value can hold one.
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        line = trim(line);
        if (line.empty())
            continue;
        // Only the first '=' splits, so later '=' signs stay in the fields.
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            std::fprintf(stderr, "[social stand-in] %s:%d: no '=', line skipped\n", path.c_str(), lineNumber);
            continue;
        }
        const std::string key = trim(line.substr(0, eq));
        // The key and the number of fields together choose the entry; a known key with the wrong
        // count is skipped as not understood.
        const std::vector<std::string> f = fields(line.substr(eq + 1));
        bool ok = true;
        if (key == "player.id" && f.size() == 1)
            out.playerId = f[0];
        else if (key == "player.name" && f.size() == 1)
            out.playerName = f[0];
        else if (key == "friend" && f.size() == 3)
            out.friends.push_back({f[0], f[1], f[2]});
        else if (key == "gamecenter.id" && f.size() == 1)
            out.gameCenterId = f[0];
        else if (key == "gamecenter.alias" && f.size() == 1)
            out.gameCenterAlias = f[0];
        else if (key == "gamecenter.photo" && f.size() == 1)
            out.gameCenterPhoto = relativeTo(folder, f[0]);
        else if (key == "gamecenter.friend" && (f.size() == 2 || f.size() == 3))
            out.gameCenterFriends.push_back({f[0], f[1], f.size() == 3 ? relativeTo(folder, f[2]) : std::string()});
        else if (key == "score" && f.size() == 3) {
            char* rest = nullptr;
            errno = 0;
            long long v = std::strtoll(f[2].c_str(), &rest, 10);
            // The whole field must be digits within long long: "12x" stops at 'x', "" is refused,
            // and an overflow sets errno to ERANGE, so each of these skips the line.
            ok = !f[2].empty() && rest && *rest == 0 && errno == 0;
            if (ok)
                out.scores.push_back({f[0], f[1], (int64_t)v});
        } else
            ok = false;
        // A bad line is reported with its number and skipped; the lines around it still load.
        if (!ok)
            std::fprintf(stderr, "[social stand-in] %s:%d: '%s' not understood, line skipped\n", path.c_str(),
                         lineNumber, key.c_str());
    }
    // True once the file is read, however many lines were skipped.
    return true;
}

void setSocialFixture(const SocialFixture& f) {
    Services& s = services();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    s.fixture = f;
    // Marking it set keeps fixture() from ever reading the bundle's file over it.
    s.fixtureSet = true;
}

const SocialFixture& socialFixture() {
    std::lock_guard<std::recursive_mutex> g(services().lock);
    return fixture();
}

// Each service reads the switches when it is called, so a change counts for the next call, not for
// answers already posted.
SocialSwitches& socialSwitches() { return services().switches; }
const SocialRecords& socialRecords() { return services().records; }

// The keychain folder is not reset, and answers already queued still run with the outcomes they
// captured.
void resetSocialServices() {
    Services& s = services();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    s.fixtureSet = false;
    s.fixture = SocialFixture();
    s.switches = SocialSwitches();
    s.records = SocialRecords();
    s.hasSession = false;
    s.sessionState = socialnet::SessionCreated;
    s.tokenStored = false;
    s.authenticated = false;
    s.authHandler = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Device

std::string identifierForVendor() {
    // The desktop has no identifier for vendor; the game keeps one of its own in the user defaults.
    return std::string();
}

// Sixteen bytes from /dev/urandom; when fewer come back, std::rand fills all sixteen instead.
std::string createUUIDString() {
    unsigned char b[16];
    bool ok = false;
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ok = ::read(fd, b, sizeof(b)) == (ssize_t)sizeof(b);
        ::close(fd);
    }
    if (!ok) {
        std::fprintf(stderr, "[platform] /dev/urandom unreadable; the identifier comes from a weaker source\n");
        for (auto& c : b)
            c = (unsigned char)(std::rand() & 0xFF);
    }
    // The masks keep the low bits: 0xA7 becomes 0x47 here, and 0xF3 becomes 0xB3 below.
    b[6] = (unsigned char)((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = (unsigned char)((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    // 32 hex digits, 4 dashes and the terminating NUL make 37.
    char text[37];
    std::snprintf(text, sizeof(text), "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

// Only recorded and printed; nothing is opened.
void openApplicationURL(const std::string& url) {
    Services& s = services();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    s.records.openedUrls.push_back(url);
    std::fprintf(stderr, "[platform] open URL '%s'\n", url.c_str());
}

void presentTwitterComposer(const std::string& text) {
    Services& s = services();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    s.records.twitterTexts.push_back(text);
    std::fprintf(stderr, "[platform] share sheet (Twitter): %s\n", text.c_str());
}

// ---------------------------------------------------------------------------------------------
// The social-network client

namespace socialnet {

// Puts a session back to SessionCreated even when one was open, without touching the stored token.
void createActiveSession() {
    Services& s = services();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    s.hasSession = true;
    s.sessionState = SessionCreated;
}

bool hasActiveSession() { return services().hasSession; }
SessionState activeSessionState() { return services().sessionState; }

// With no session the completion is never called; the flow is counted only when one exists.
void openActiveSession(const std::function<void(SessionState, const std::string&)>& completion) {
    Services& s = services();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    if (!s.hasSession)
        return;
    ++s.records.loginFlows;
    s.sessionState = SessionOpening;
    // An empty player id fails the login whatever the switch says.
    const SocialSwitches::Login outcome = fixture().playerId.empty() ? SocialSwitches::LoginFails : s.switches.login;
    answer([completion, outcome] {
        Services& s = services();
        SessionState state;
        std::string error;
        {
            std::lock_guard<std::recursive_mutex> g(s.lock);
            if (outcome == SocialSwitches::LoginSucceeds) {
                // The first success gives SessionOpen; later successes give
                // SessionOpenTokenExtended until closeActiveSessionAndClearToken forgets the
                // token.
                state = s.tokenStored ? SessionOpenTokenExtended : SessionOpen;
                s.tokenStored = true;
            } else if (outcome == SocialSwitches::LoginClosed) {
                state = SessionClosed;
            } else {
                state = SessionClosedLoginFailed;
                error = "The login could not be completed.";
            }
            // The state is set before the completion runs, so a completion that reads
            // activeSessionState sees this outcome.
            s.sessionState = state;
        }
        // A scripted play reads the outcome from the program's output.
        std::fprintf(stderr, "[social stand-in] login %s\n",
                     outcome == SocialSwitches::LoginSucceeds ? "succeeded" : "did not succeed");
        if (completion)
            completion(state, error);
    });
}

// Closes the session but keeps hasSession, so openActiveSession can run again.
void closeActiveSessionAndClearToken() {
    Services& s = services();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    s.sessionState = SessionClosed;
    s.tokenStored = false;
}

void requestMe(const std::function<void(const std::string&, long long, const std::string&)>& completion) {
    Services& s = services();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // Fails unless the session is open at call time, whatever the switch.
    const bool open = s.sessionState == SessionOpen || s.sessionState == SessionOpenTokenExtended;
    const bool fails = s.switches.meFails || !open;
    // The fixture is copied now, so a later setSocialFixture does not change this answer; a player
    // id that is not a number gives 0.
    const SocialFixture f = fixture();
    answer([completion, fails, f] {
        if (!completion)
            return;
        if (fails)
            completion("The request for \"me\" failed.", 0, std::string());
        else
            completion(std::string(), std::strtoll(f.playerId.c_str(), nullptr, 10), f.playerName);
    });
}

void requestFriends(const std::string& query,
                    const std::function<void(const std::string&, const std::vector<User>&)>& completion) {
    Services& s = services();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // Every query is recorded, even one that will fail.
    s.records.friendQueries.push_back(query);
    const bool fails = s.switches.friendsFail;
    std::vector<User> users;
    // The list is built now from the fixture; a failure answers with an empty list and an error.
    for (const auto& fr : fixture().friends)
        users.push_back({fr.id, fr.name, fr.pictureUrl});
    answer([completion, fails, users] {
        if (completion)
            completion(fails ? "The friends query failed." : "", fails ? std::vector<User>() : users);
    });
}

bool handleOpenURL(const std::string& url, const std::string& sourceApplication) {
    (void)sourceApplication;
    // The client takes the addresses of its own login hand-off.
    return url.compare(0, 2, "fb") == 0;
}

void handleDidBecomeActive() {
    Services& s = services();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    ++s.records.didBecomeActive;
}

// The words a share carries (its description; the caption when there is none), for the log line.
static std::string shareCaption(const ShareParams& params) {
    // An empty description falls back to the caption; with neither, the log line is empty.
    auto description = params.find("description");
    if (description != params.end() && !description->second.empty())
        return description->second;
    auto caption = params.find("caption");
    return caption == params.end() ? std::string() : caption->second;
}

bool canPresentShareDialog(const ShareParams& params) {
    (void)params;
    // The params are not looked at: only the switch decides.
    return services().switches.nativeShareDialog;
}

void presentShareDialog(const ShareParams& params,
                        const std::function<void(const std::string&, const std::string&)>& completion) {
    Services& s = services();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // Params and kind are pushed together, so the two records line up index by index.
    s.records.sharesPresented.push_back(params);
    s.records.shareDialogKinds.push_back("native");
    std::fprintf(stderr, "[social stand-in] share dialog (native): %s\n", shareCaption(params).c_str());
    const SocialSwitches::Share outcome = s.switches.share;
    answer([completion, outcome] {
        if (!completion)
            return;
        if (outcome == SocialSwitches::ShareFails)
            completion("The share failed.", std::string());
        else
            completion(std::string(), outcome == SocialSwitches::ShareCancelled ? "cancel" : "post");
    });
}

void presentFeedDialog(const ShareParams& params, const std::function<void(const std::string&, bool)>& completion) {
    Services& s = services();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    s.records.sharesPresented.push_back(params);
    s.records.shareDialogKinds.push_back("feed");
    std::fprintf(stderr, "[social stand-in] share dialog (feed): %s\n", shareCaption(params).c_str());
    const SocialSwitches::Share outcome = s.switches.share;
    answer([completion, outcome] {
        if (!completion)
            return;
        if (outcome == SocialSwitches::ShareFails)
            completion("The share failed.", false);
        else
            completion(std::string(), outcome == SocialSwitches::ShareCompletes);
    });
}

}  // namespace socialnet

// ---------------------------------------------------------------------------------------------
// The game centre

namespace gamecenter {

namespace {

void photoOf(const std::string& file, bool fails,
             const std::function<void(const std::string&, const std::string&)>& completion) {
    // The file is read on the answer's turn, not at the request; an empty name (not signed in, or
    // an unknown friend) fails without reading, as does a file over kMaxPictureFileBytes.
    answer([file, fails, completion] {
        std::string bytes;
        if (fails || file.empty() || !readWhole(file, bytes, kMaxPictureFileBytes))
            completion("The photo could not be loaded.", std::string());
        else
            completion(std::string(), bytes);
    });
}

}  // namespace

void setAuthenticateHandler(const std::function<void(bool, const std::string&)>& handler) {
    Services& s = services();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    s.authHandler = handler;
    SocialSwitches::Auth outcome = s.switches.auth;
    // Without a game-centre id a success turns into a failure; the other outcomes are kept.
    if (fixture().gameCenterId.empty() && outcome == SocialSwitches::AuthSucceeds)
        outcome = SocialSwitches::AuthFails;
    answer([outcome] {
        Services& s = services();
        std::function<void(bool, const std::string&)> h;
        {
            std::lock_guard<std::recursive_mutex> g(s.lock);
            // The handler current on this turn is called, so a later setAuthenticateHandler
            // replaces what this answer reaches.
            h = s.authHandler;
            if (outcome == SocialSwitches::AuthShowsScreen)
                ++s.records.signInScreens;
            // Only AuthSucceeds signs the player in; showing the sign-in screen leaves them signed
            // out.
            s.authenticated = outcome == SocialSwitches::AuthSucceeds;
        }
        if (!h)
            return;
        // The screen outcome passes true with no error; the others pass false, with kNotSignedIn
        // unless sign-in succeeded.
        if (outcome == SocialSwitches::AuthShowsScreen)
            h(true, std::string());
        else
            h(false, outcome == SocialSwitches::AuthSucceeds ? std::string() : std::string(kNotSignedIn));
    });
}

bool isAuthenticated() { return services().authenticated; }

Player localPlayer() {
    Services& s = services();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // A signed-out player is an empty Player, not the fixture's.
    if (!s.authenticated)
        return Player();
    return {fixture().gameCenterId, fixture().gameCenterAlias};
}

void loadLocalPlayerPhoto(const std::function<void(const std::string&, const std::string&)>& completion) {
    Services& s = services();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // A signed-out player asks for an empty file name, which photoOf answers as a failure.
    photoOf(s.authenticated ? fixture().gameCenterPhoto : std::string(), s.switches.photosFail, completion);
}

void loadPhoto(const std::string& playerId,
               const std::function<void(const std::string&, const std::string&)>& completion) {
    Services& s = services();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    std::string file;
    // With a player id listed twice, the last match's photo is used.
    for (const auto& fr : fixture().gameCenterFriends)
        if (fr.playerId == playerId)
            file = fr.photo;
    photoOf(file, s.switches.photosFail, completion);
}

void loadFriendIds(const std::function<void(const std::string&, const std::vector<std::string>&)>& completion) {
    Services& s = services();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // Signed out, the friend ids fail even when the switch says otherwise.
    const bool fails = s.switches.friendIdsFail || !s.authenticated;
    std::vector<std::string> ids;
    for (const auto& fr : fixture().gameCenterFriends)
        ids.push_back(fr.playerId);
    answer([completion, fails, ids] {
        completion(fails ? "The friends could not be loaded." : "", fails ? std::vector<std::string>() : ids);
    });
}

void loadPlayers(const std::vector<std::string>& ids,
                 const std::function<void(const std::string&, const std::vector<Player>&)>& completion) {
    Services& s = services();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    const bool fails = s.switches.playersFail;
    std::vector<Player> players;
    // Players come in the order of ids; unknown ids are left out, and an id asked twice appears
    // twice.
    for (const auto& id : ids)
        for (const auto& fr : fixture().gameCenterFriends)
            if (fr.playerId == id) {
                players.push_back({fr.playerId, fr.alias});
                break;
            }
    answer([completion, fails, players] {
        completion(fails ? "The players could not be loaded." : "", fails ? std::vector<Player>() : players);
    });
}

void resetAchievements() {
    Services& s = services();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    ++s.records.achievementResets;
}

void presentGameCenterScreen() {
    Services& s = services();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    ++s.records.gameCenterScreens;
    // The system's game centre screen lists each leaderboard's players, best first. Here the
    // system alert shows them, so the player sees what the service holds: the fixture's scores
    // and what this player reported since (a player's best counts once).
    const SocialFixture& f = fixture();
    // Counted as shown even when the player is not signed in.
    if (!s.authenticated || f.gameCenterId.empty()) {
        showAlert("Game Center", "Not signed in.", "Done", "");
        return;
    }
    // Falls back to the id when the alias is empty or the player is unknown.
    auto aliasOf = [&f](const std::string& id) {
        if (id == f.gameCenterId)
            return f.gameCenterAlias.empty() ? id : f.gameCenterAlias;
        for (const auto& fr : f.gameCenterFriends)
            if (fr.playerId == id)
                return fr.alias.empty() ? id : fr.alias;
        return id;
    };
    struct Board {
        std::string id;
        std::vector<std::pair<std::string, int64_t>> best;  // player id, best value
    };
    std::vector<Board> boards;
    // Boards keep the order they are first seen in, with one entry per player holding that
    // player's best: fixture 50, then reported 30 and 70, leaves 70.
    auto add = [&boards](const std::string& board, const std::string& player, int64_t value) {
        auto b = std::find_if(boards.begin(), boards.end(), [&](const Board& x) { return x.id == board; });
        if (b == boards.end()) {
            boards.push_back(Board{board, {}});
            b = boards.end() - 1;
        }
        auto e = std::find_if(b->best.begin(), b->best.end(), [&](const auto& x) { return x.first == player; });
        if (e == b->best.end())
            b->best.push_back({player, value});
        else
            e->second = std::max(e->second, value);
    };
    for (const auto& sc : f.scores)
        add(sc.leaderboard, sc.playerId, sc.value);
    // Reported scores are credited to the local game-centre id.
    for (const auto& reported : s.records.reportedScores)
        add(reported.first, f.gameCenterId, reported.second);
    std::string text;
    for (Board& b : boards) {
        // Stable, so equal values keep the order they were first seen in; a board reads like "b1:
        // 1. Ann 70, 2. Bob 50".
        std::stable_sort(b.best.begin(), b.best.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
        text += (text.empty() ? "" : "\n") + b.id + ":";
        for (size_t i = 0; i < b.best.size(); ++i)
            text += (i ? ", " : " ") + std::to_string(i + 1) + ". " + aliasOf(b.best[i].first) + " " +
                    std::to_string((long long)b.best[i].second);
    }
    showAlert("Game Center", text.empty() ? std::string("No scores yet.") : text, "Done", "");
}

void reportScore(const std::string& leaderboardId, int64_t value) {
    Services& s = services();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // Only recorded: presentGameCenterScreen shows it, but loadScores answers from the fixture
    // alone.
    s.records.reportedScores.push_back({leaderboardId, value});
}

void loadScores(const std::string& leaderboardId, const std::vector<std::string>& playerIds,
                const std::function<void(const std::string&, bool, int64_t, const std::vector<Score>&)>& completion) {
    Services& s = services();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    s.records.scoreQueries.push_back(playerIds);
    const bool fails = s.switches.scoresFail;
    bool hasLocal = false;
    int64_t localValue = 0;
    std::vector<Score> scores;
    for (const auto& sc : fixture().scores) {
        if (sc.leaderboard != leaderboardId)
            continue;
        // The local score counts only when signed in; with several fixture lines for the local
        // player, the last one wins.
        if (s.authenticated && sc.playerId == fixture().gameCenterId) {
            hasLocal = true;
            localValue = sc.value;
        }
        // Only the asked players' scores are returned, in fixture order, one entry for each
        // matching fixture line.
        for (const auto& id : playerIds)
            if (id == sc.playerId) {
                scores.push_back({sc.playerId, sc.value});
                break;
            }
    }
    answer([completion, fails, hasLocal, localValue, scores] {
        if (fails)
            completion("The scores could not be loaded.", false, 0, std::vector<Score>());
        else
            completion(std::string(), hasLocal, localValue, scores);
    });
}

}  // namespace gamecenter

// ---------------------------------------------------------------------------------------------
// The keychain: one file per account, "<folder>/<account>.item".

void setKeychainPath(const std::string& path) {
    Services& s = services();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    s.keychainFolder = path;
}

std::string keychainPath() {
    Services& s = services();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // By default a sibling of the documents folder: "/home/u/docs" gives "/home/u/docs.keychain".
    return s.keychainFolder.empty() ? documentsPath() + ".keychain" : s.keychainFolder;
}

namespace keychain {
namespace {

// Account names become file names: anything but plain characters is written as %XX.
std::string itemPath(const std::string& account) {
    std::string name;
    for (unsigned char c : account) {
        // Letters, digits, '_' and '-' are kept and every other byte is written as uppercase hex:
        // "a.b" becomes "a%2Eb.item", and an empty account becomes ".item".
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
            name += (char)c;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof(hex), "%%%02X", c);
            name += hex;
        }
    }
    return keychainPath() + "/" + name + ".item";
}

bool fileExists(const std::string& path) {
    struct stat st;
    // stat follows links: a link to a regular file counts as an item, while a folder or a link to
    // nothing does not.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A rename or removal lives in the folder's own data: unsynced, a power cut could bring an older
// item back and with it older amounts.
bool syncFolder(const std::string& folder) {
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    // Both fsync and close must succeed for true; close runs even when fsync failed.
    bool ok = ::fsync(dir) == 0;
    ok = ::close(dir) == 0 && ok;
    return ok;
}

int writeItem(const std::string& account, const std::string& data) {
    // The switch fails the write before anything on disk is touched.
    if (services().switches.keychainWritesFail)
        return IOError;
    const std::string folder = keychainPath();
    // mkdir makes only the last folder (mode 0700); a missing parent fails the write.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return IOError;
    // Replaced whole through a temporary file made new (a link or pipe at its name is never
    // followed), its folder synced: an unsynced rename could bring an older item back.
    return writeFileDurably(itemPath(account), data.data(), data.size(), 0600) ? Success : IOError;
}

// Reads at most one byte past the bound: a file larger than any item (a damaged one, or one made
// to stall the start) is never read whole.
int readItem(const std::string& path, std::string& data) {
    FILE* f = openRegularFile(path, "rb");
    if (!f)
        return IOError;
    // One byte past the bound is enough to tell an oversized file from one exactly at the bound.
    char block[kMaxItemBytes + 1];
    // A single fread: a short read with no error is taken as the whole file.
    const size_t got = std::fread(block, 1, sizeof(block), f);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        return IOError;
    if (got > kMaxItemBytes) {
        std::fprintf(stderr, "[keychain stand-in] '%s' is larger than any item (over %zu bytes); it is not read\n",
                     path.c_str(), kMaxItemBytes);
        return DecodeError;
    }
    data.assign(block, got);
    return Success;
}

}  // namespace

// Checks only that the item exists; the read switch fails it first.
int copyMatching(const std::string& account) {
    if (services().switches.keychainReadsFail)
        return IOError;
    return fileExists(itemPath(account)) ? Success : ItemNotFound;
}

int add(const std::string& account, const std::string& data) {
    std::lock_guard<std::recursive_mutex> g(services().lock);
    // The lock keeps this check and the write together against other add, update, remove and
    // keepAside calls.
    if (fileExists(itemPath(account)))
        return -25299;  // the item exists already
    return writeItem(account, data);
}

int update(const std::string& account, const std::string& data) {
    std::lock_guard<std::recursive_mutex> g(services().lock);
    if (!fileExists(itemPath(account)))
        return ItemNotFound;
    return writeItem(account, data);
}

int copyData(const std::string& account, std::string& data) {
    // Cleared first, so every failure leaves data empty.
    data.clear();
    if (services().switches.keychainReadsFail)
        return IOError;
    const std::string path = itemPath(account);
    if (!fileExists(path))
        return ItemNotFound;
    return readItem(path, data);
}

int remove(const std::string& account) {
    if (services().switches.keychainRemovesFail)
        return IOError;
    std::lock_guard<std::recursive_mutex> g(services().lock);
    // Only a missing item is "not found": a folder that refuses the removal keeps the item, and
    // a caller that took that for a removal would let the item decide over newer amounts. A
    // folder at the item's name is no item (the next write keeps it aside).
    const std::string path = itemPath(account);
    int status = Success;
    // A missing name (ENOENT) or a folder at the name (EISDIR) is "not found"; any other refusal
    // keeps the item and is an IOError.
    if (::unlink(path.c_str()) != 0) {
        if (errno != ENOENT && errno != EISDIR)
            return IOError;
        status = ItemNotFound;
    } else if (!syncFolder(keychainPath())) {
        return IOError;
    }
    // No item is what its owner wants now, whatever write of it failed before.
    recordSaveOutcome(path, true);
    return status;
}

int keepAside(const std::string& account) {
    std::lock_guard<std::recursive_mutex> g(services().lock);
    const std::string path = itemPath(account);
    if (!fileExists(path))
        return ItemNotFound;
    // Moves the existing file out of the item's name, so the next add finds none there.
    return moveFileAside(path) ? Success : IOError;
}

}  // namespace keychain

}  // namespace platform
