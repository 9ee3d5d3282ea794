// The social platform's platform half: the device identifier, the social network, the game
// centre, the keychain and the share sheet (engine/platform_social.h). Every completion arrives on
// the main thread, where the friends list and the profiles live.

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "engine/online/SafeFiles.h"
#include "engine/online/SocialPlatform.h"
#include "engine/platform.h"
#include "engine/platform_social.h"
#include "engine/utils.h"

namespace {

// User-defaults key for the device id that getDeviceId makes itself; it is read only when the
// platform gives no vendor identifier.
const char* const kVendorKey = "identifierForVendor";
// The photos are a cache of what the game centre holds, not the player's data: one whose write
// fails is logged once, and the game goes on without it (no "not saved", no status of its own).
const char* const kOwnPhoto = "pic.gcme.jpg";
// Asks for those friends of the signed-in user who also use the app; the callback reads each
// result's id, name and pictureUrl into addFacebookFriend.
const char* const kFriendsQuery =
    "SELECT uid, first_name, last_name, name, pic_square FROM user WHERE is_app_user=1 AND uid IN "
    "(SELECT uid2 FROM friend WHERE uid1=me())";

// Scores are whole metres: only 1 .. 2^32-1 is a distance; anything else is a broken or forged
// entry and would land as a wrapped-around best distance.
bool isDistanceScore(int64_t value) { return value > 0 && value <= (int64_t)UINT32_MAX; }

}  // namespace

// Tries three sources in order: the vendor identifier, then a stored id, then a new UUID that is
// stored under kVendorKey so later calls return the same value. Whenever the vendor identifier is
// non-empty, it wins over any stored id.
std::string SocialPlatform::getDeviceId() {
    std::string id = platform::identifierForVendor();
    if (!id.empty())
        return id;
    // A stored but empty string counts as absent, so a new UUID replaces it.
    if (platform::getUserDefaultString(kVendorKey, id) && !id.empty())
        return id;
    id = platform::createUUIDString();
    platform::setUserDefault(kVendorKey, id);
    return id;
}

// ---------------------------------------------------------------------------------------------
// The social network

void SocialPlatform::facebookOpenSession() {
    // Every other social-network method returns early until this has run, because they all test
    // _facebookAvailable first.
    platform::socialnet::createActiveSession();
    _facebookAvailable = true;
}

void SocialPlatform::facebookLogin() {
    // _loginInProgress stops a second open while one is pending. The callback clears it for every
    // session state, including the default case.
    if (!_facebookAvailable || !platform::socialnet::hasActiveSession() || _loginInProgress)
        return;
    _loginInProgress = true;
    // The callbacks capture this as a raw pointer. They go on only while alive still locks, so a
    // completion that lands after the object is gone touches no members.
    std::weak_ptr<char> alive = _alive;
    platform::socialnet::openActiveSession([this, alive](platform::socialnet::SessionState state,
                                                         const std::string& error) {
        if (!alive.lock())
            return;
        using namespace platform::socialnet;
        switch (state) {
        // A session reported as still opening is handled the same as a failed login. The token is
        // dropped and a fresh session is created, so the next facebookLogin call still finds
        // hasActiveSession true.
        case SessionOpening:
        case SessionClosedLoginFailed:
            closeActiveSessionAndClearToken();
            createActiveSession();
            postEvent(SOCIAL_FACEBOOK_LOGIN_FAILED, nullptr);
            platform::showAlert("Facebook login failed!", error, "Cancel", "");
            break;
        case SessionOpen:
        case SessionOpenTokenExtended:
            // The profile fetch runs after the switch has already cleared _loginInProgress. A
            // share queued by facebookShare is presented only once this fetch succeeds.
            requestMe([this, alive](const std::string& meError, long long id, const std::string& name) {
                if (!alive.lock() || !meError.empty() || !_myProfile)
                    return;
                // 32 bytes hold any long long in decimal (at most 20 characters with the sign), so
                // snprintf never truncates here.
                char text[32];
                std::snprintf(text, sizeof(text), "%lld", id);
                _myProfile->facebook = true;
                _myProfile->facebookId = text;
                _myProfile->facebookName = name;
                _accessMark = "1";
                postEvent(SOCIAL_FACEBOOK_LOGIN, nullptr);
                presentPendingShare();
            });
            break;
        default:
            break;
        }
        // This clears the flag as soon as the session state is handled, not when requestMe
        // finishes, so another login can begin while the profile is still loading.
        _loginInProgress = false;
    });
}

// Returns false when the network was never opened or has no session, leaving the URL to other
// handlers.
bool SocialPlatform::facebookHandleOpenURL(const std::string& url, const std::string& sourceApplication) {
    if (!_facebookAvailable || !platform::socialnet::hasActiveSession())
        return false;
    return platform::socialnet::handleOpenURL(url, sourceApplication);
}

void SocialPlatform::facebookHandleDidBecomeActive() {
    if (_facebookAvailable && platform::socialnet::hasActiveSession())
        platform::socialnet::handleDidBecomeActive();
}

// Friends are asked for only while the session is open or its token was extended. Each returned
// user goes through addFacebookFriend, then one SOCIAL_FACEBOOK_FRIENDS event follows; on error,
// no event is posted.
void SocialPlatform::facebookQueryFriends() {
    using namespace platform::socialnet;
    if (!_facebookAvailable || !hasActiveSession())
        return;
    const SessionState state = activeSessionState();
    if (state != SessionOpen && state != SessionOpenTokenExtended)
        return;
    std::weak_ptr<char> alive = _alive;
    requestFriends(kFriendsQuery, [this, alive](const std::string& error, const std::vector<User>& friends) {
        if (!alive.lock() || !error.empty())
            return;
        for (const User& user : friends)
            addFacebookFriend(user.id, user.name, user.pictureUrl);
        postEvent(SOCIAL_FACEBOOK_FRIENDS, nullptr);
    });
}

// Builds the share and replaces any pending one. With an open session it is shown at once.
// Otherwise a login starts, and a successful login presents the share. If a login is already
// running, the share stays pending for that login.
void SocialPlatform::facebookShare(const std::string& caption, const std::string& description,
                                   const std::string& pictureKey) {
    using namespace platform::socialnet;
    if (!_facebookAvailable)
        return;
    // The pending flag stays false while the map is rebuilt and is set again only once every field
    // is filled.
    _hasPendingShare = false;
    _pendingShare.clear();
    auto picture = _settings.pictureMap.find(pictureKey);
    _pendingShare["link"] = _settings.shareLink;
    _pendingShare["name"] = _settings.shareName;
    _pendingShare["caption"] = caption;
    // An unknown pictureKey gives an empty picture field rather than leaving the field out.
    _pendingShare["picture"] = picture == _settings.pictureMap.end() ? std::string() : picture->second;
    _pendingShare["description"] = description;
    _hasPendingShare = true;
    // With no active session, activeSessionState is not asked; the state counts as closed.
    const SessionState state = hasActiveSession() ? activeSessionState() : SessionClosed;
    if (state == SessionOpen || state == SessionOpenTokenExtended)
        presentPendingShare();
    else if (!_loginInProgress)
        facebookLogin();
}

// Copies the pending share and clears it before presenting. A later login success or share call
// therefore cannot show the same share twice.
void SocialPlatform::presentPendingShare() {
    using namespace platform::socialnet;
    if (!_hasPendingShare)
        return;
    const ShareParams params = _pendingShare;
    _hasPendingShare = false;
    _pendingShare.clear();
    std::weak_ptr<char> alive = _alive;
    // The native share dialog is used when it can take these params; otherwise the feed dialog is.
    // In either dialog, an error or a cancel posts SOCIAL_SHARE_FAILED.
    if (canPresentShareDialog(params)) {
        presentShareDialog(params, [this, alive](const std::string& error, const std::string& gesture) {
            if (alive.lock())
                postEvent(!error.empty() || gesture == "cancel" ? SOCIAL_SHARE_FAILED : SOCIAL_SHARE_DONE, nullptr);
        });
    } else {
        presentFeedDialog(params, [this, alive](const std::string& error, bool completed) {
            if (alive.lock())
                postEvent(!error.empty() || !completed ? SOCIAL_SHARE_FAILED : SOCIAL_SHARE_DONE, nullptr);
        });
    }
}

void SocialPlatform::twitterCompose(const std::string& text) { platform::presentTwitterComposer(text); }

// ---------------------------------------------------------------------------------------------
// The game centre

void SocialPlatform::gameCenterAuthenticate() {
    // Only registers the handler. A call asking to present the sign-in screen, an error, or no
    // profile does nothing. A signed-in player with a non-empty id fills the profile and posts
    // SOCIAL_GAMECENTER_LOGIN before any photo is loaded.
    if (!_settings.useGameCenter)
        return;
    std::weak_ptr<char> alive = _alive;
    platform::gamecenter::setAuthenticateHandler([this, alive](bool presentScreen, const std::string& error) {
        if (!alive.lock() || presentScreen || !error.empty() || !_myProfile)
            return;
        const platform::gamecenter::Player player = platform::gamecenter::localPlayer();
        if (player.playerId.empty())
            return;
        _myProfile->gameCenter = true;
        _myProfile->gameCenterId = player.playerId;
        _myProfile->gameCenterAlias = player.alias;
        postEvent(SOCIAL_GAMECENTER_LOGIN, nullptr);
        if (!_settings.usePictures)
            return;
        // The picture name is set before the photo arrives. The photo callback checks it is still
        // non-empty, so clearing the name in the meantime drops the write.
        _myProfile->gameCenterPicture = kOwnPhoto;
        platform::gamecenter::loadLocalPlayerPhoto([this, alive](const std::string& photoError,
                                                                 const std::string& jpeg) {
            if (!alive.lock() || !photoError.empty() || !_myProfile || _myProfile->gameCenterPicture.empty())
                return;
            // When the write fails, the ready flag stays false and SOCIAL_OWN_PICTURE is not
            // posted.
            if (!writeFileDurably(documentsFile(_myProfile->gameCenterPicture), jpeg.data(), jpeg.size(), 0644,
                                  FileRole::CacheOrLog))
                return;
            _myProfile->gameCenterPictureReady = true;
            postEvent(SOCIAL_OWN_PICTURE, nullptr);
        });
    });
    // This reset runs right after the handler is registered and does not wait for authentication.
    if (_settings.resetAchievements)
        platform::gamecenter::resetAchievements();
}

// Runs in two stages, ids and then players. An error in the first stage posts nothing. An error in
// the second stage still posts SOCIAL_GAMECENTER_FRIENDS, only without adding friends.
void SocialPlatform::gameCenterLoadFriends() {
    if (!_settings.useGameCenter)
        return;
    std::weak_ptr<char> alive = _alive;
    platform::gamecenter::loadFriendIds([this, alive](const std::string& error, const std::vector<std::string>& ids) {
        if (!alive.lock() || !error.empty())
            return;
        platform::gamecenter::loadPlayers(ids, [this, alive](const std::string& playersError,
                                                             const std::vector<platform::gamecenter::Player>& players) {
            if (!alive.lock())
                return;
            if (playersError.empty()) {
                for (const auto& player : players) {
                    // Only friends whose profile has a picture name get a photo request, and only
                    // when pictures are enabled.
                    PlayerProfile* profile = addGameCenterFriend(player.playerId, player.alias);
                    if (!_settings.usePictures || profile->gameCenterPicture.empty())
                        continue;
                    // The id is copied into the capture because the players vector is gone by the
                    // time the photo arrives.
                    const std::string playerId = player.playerId;
                    platform::gamecenter::loadPhoto(playerId, [this, alive, playerId](const std::string& photoError,
                                                                                      const std::string& jpeg) {
                        if (!alive.lock() || !photoError.empty())
                            return;
                        // Every friend profile with this id and a picture name gets the file. The
                        // events are posted after the loop, so each handler sees all matching
                        // flags already set.
                        std::vector<PlayerProfile*> stored;
                        for (PlayerProfile* f : _friends) {
                            if (f->gameCenter && f->gameCenterId == playerId && !f->gameCenterPicture.empty() &&
                                writeFileDurably(documentsFile(f->gameCenterPicture), jpeg.data(), jpeg.size(), 0644,
                                                 FileRole::CacheOrLog)) {
                                f->gameCenterPictureReady = true;
                                stored.push_back(f);
                            }
                        }
                        for (PlayerProfile* f : stored)
                            postEvent(SOCIAL_FRIEND_PICTURE, f);
                    });
                }
            }
            postEvent(SOCIAL_GAMECENTER_FRIENDS, nullptr);
        });
    });
}

// Without a signed-in game-centre profile, the system's game centre is opened by URL instead of
// the in-game screen.
void SocialPlatform::gameCenterShow() {
    if (!_settings.useGameCenter)
        return;
    if (!_myProfile || !_myProfile->gameCenter)
        platform::openApplicationURL("gamecenter:");
    else
        platform::gamecenter::presentGameCenterScreen();
}

void SocialPlatform::gameCenterReportScore(const std::string& leaderboardId, uint64_t score) {
    if (!_settings.useGameCenter)
        return;
    // Clamps to the signed range; for example, 2^63 is reported as INT64_MAX.
    platform::gamecenter::reportScore(leaderboardId, score > (uint64_t)INT64_MAX ? INT64_MAX : (int64_t)score);
}

// Asks for scores of the signed-in player and every game-centre friend. The callback is called
// once for the local score and once for each accepted entry. The own profile can therefore receive
// its score twice: once as the local value and once from the list.
void SocialPlatform::gameCenterLoadScores(const std::string& leaderboardId, const ScoreCallback& callback) {
    if (!_settings.useGameCenter || !callback)
        return;
    std::vector<std::string> ids;
    if (_myProfile && _myProfile->gameCenter)
        ids.push_back(_myProfile->gameCenterId);
    for (PlayerProfile* f : _friends)
        if (f->gameCenter)
            ids.push_back(f->gameCenterId);
    std::weak_ptr<char> alive = _alive;
    platform::gamecenter::loadScores(
        leaderboardId, ids,
        [this, alive, callback, leaderboardId](const std::string& error, bool hasLocal, int64_t localValue,
                                               const std::vector<platform::gamecenter::Score>& scores) {
            if (!alive.lock() || !error.empty())
                return;
            // The local value goes through the same 1 .. 2^32-1 check as the listed scores, but a
            // rejected local value is not logged.
            if (hasLocal && isDistanceScore(localValue) && _myProfile)
                callback(_myProfile, localValue);
            for (const auto& score : scores) {
                if (!isDistanceScore(score.value)) {
                    Logger::error("[SocialPlatform::gameCenterLoadScores] score %" PRId64
                                  " of '%s' on '%s' is no distance; ignored",
                                  score.value, score.playerId.c_str(), leaderboardId.c_str());
                    continue;
                }
                // The own-profile match and the friend match are checked separately, so one entry
                // can reach both.
                if (_myProfile && _myProfile->gameCenter && score.playerId == _myProfile->gameCenterId)
                    callback(_myProfile, score.value);
                for (PlayerProfile* f : _friends) {
                    // The search stops at the first friend with this id, so later profiles sharing
                    // the id get no callback.
                    if (f->gameCenter && f->gameCenterId == score.playerId) {
                        callback(f, score.value);
                        break;
                    }
                }
            }
        });
}

// ---------------------------------------------------------------------------------------------
// The keychain

bool SocialPlatform::keychainSetString(const std::string& key, const std::string& value) {
    // Probes for the item first. A missing item is added and an existing one updated. Any other
    // status is logged and returned as false with nothing written.
    int status = platform::keychain::copyMatching(key);
    if (status == platform::keychain::ItemNotFound) {
        status = platform::keychain::add(key, value);
        if (status != platform::keychain::Success)
            Logger::error("SecItemAdd failed: %ld", (long)status);
    } else if (status != platform::keychain::Success) {
        Logger::error("SecItemCopyMatching failed: %ld", (long)status);
    } else {
        status = platform::keychain::update(key, value);
        if (status != platform::keychain::Success)
            Logger::error("SecItemUpdate failed: %ld", (long)status);
    }
    // True only when the last keychain call, add or update, succeeded.
    return status == platform::keychain::Success;
}

// A missing item counts as removed, so removing a key twice returns true both times.
bool SocialPlatform::keychainRemove(const std::string& key) {
    const int status = platform::keychain::remove(key);
    if (status == platform::keychain::Success || status == platform::keychain::ItemNotFound)
        return true;
    Logger::error("SecItemDelete failed: %ld", (long)status);
    return false;
}

// Missing, damaged and unreadable items all give an empty string; keychainRead tells these cases
// apart.
std::string SocialPlatform::keychainGetString(const std::string& key) {
    std::string data;
    return keychainRead(key, data) == KeychainFound ? data : std::string();
}

// The value is cleared before the read and again on failure, so a caller never sees partial data.
// A decode error maps to KeychainDamaged, and any other failure except not-found maps to
// KeychainUnreadable.
SocialPlatform::KeychainRead SocialPlatform::keychainRead(const std::string& key, std::string& value) {
    value.clear();
    const int status = platform::keychain::copyData(key, value);
    if (status == platform::keychain::Success)
        return KeychainFound;
    value.clear();
    if (status == platform::keychain::ItemNotFound)
        return KeychainMissing;
    Logger::error("SecItemCopyMatching failed: %ld", (long)status);
    return status == platform::keychain::DecodeError ? KeychainDamaged : KeychainUnreadable;
}

// As with keychainRemove, a missing item counts as success; only other statuses are logged and
// return false.
bool SocialPlatform::keychainKeepAside(const std::string& key) {
    const int status = platform::keychain::keepAside(key);
    if (status == platform::keychain::Success || status == platform::keychain::ItemNotFound)
        return true;
    Logger::error("the keychain item '%s' could not be kept aside: %ld", key.c_str(), (long)status);
    return false;
}
