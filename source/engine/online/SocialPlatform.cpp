/*
 * Runs the social platform: it makes and frees the own and friend profiles, forwards profile-file
 * work to its ProfileStore, keeps the handler list in priority order, and turns service events and
 * HTTP answers into profile changes and events. Finished requests arrive on a worker thread
 * through onNetworkNodeDone, which parses the body there and queues a task for the main thread.
 * Each task holds a weak copy of _alive and is dropped once reset or the destructor has replaced
 * that token. A login event starts a sync and a friends query, and a friends event starts a
 * collection. The records in a collection answer are merged into _friends under _friendsLock.
 */
#include "engine/online/SocialPlatform.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "engine/online/SafeFiles.h"
#include "engine/platform.h"
#include "engine/utils.h"

namespace {

// The name under which the own profile is registered with the store; init registers it, and the
// destructor unregisters it before deleting the profile.
const char* const kPlayerDataChunk = "playerdata";

// Every platform alive, so a handler that goes away leaves each one's list.
std::mutex gPlatformsLock;
std::vector<SocialPlatform*>& platforms() {
    // Allocated on first use and never destroyed, so a handler or platform destroyed during
    // program exit still finds a live list.
    static std::vector<SocialPlatform*>* list = new std::vector<SocialPlatform*>();
    return *list;
}

// A friend's picture is a small JPEG or PNG; anything else (a page of text, a server's error
// answer, a huge body) is not kept.
DownloadRules pictureRules() {
    DownloadRules rules;
    // At most 512 * 1024 = 524288 bytes per picture.
    rules.maxSize = 512 * 1024;
    rules.leadingBytes = {std::string("\xFF\xD8\xFF"), std::string("\x89PNG\r\n\x1A\n")};
    return rules;
}

}  // namespace

ISocialEventHandler::~ISocialEventHandler() {
    std::vector<SocialPlatform*> alive;
    {
        std::lock_guard<std::mutex> guard(gPlatformsLock);
        // The list is copied under the lock and the platforms are called outside it, so
        // removeHandler never runs while gPlatformsLock is held.
        alive = platforms();
    }
    for (SocialPlatform* platform : alive)
        platform->removeHandler(this);
}

sSocialPlatformSettings::sSocialPlatformSettings()
    : createMyProfile([] { return new PlayerProfile(); }), createFriend([] { return new PlayerProfile(); }) {}

SocialPlatform& SocialPlatform::instance() {
    // A function-local static: it is built on the first call and destroyed at program exit, which
    // runs the destructor below.
    static SocialPlatform platform;
    return platform;
}

// Each platform enters the global list so that destroyed handlers can leave its handler list.
SocialPlatform::SocialPlatform() : _store(new ProfileStore()), _alive(std::make_shared<char>(0)) {
    std::lock_guard<std::mutex> guard(gPlatformsLock);
    platforms().push_back(this);
}

SocialPlatform::~SocialPlatform() {
    // No request of this platform runs its handler from here on, and answers already queued for
    // the main thread find the platform gone.
    NetworkManager::cancelEverywhere(this);
    // Dropping the token makes every queued answer's weak_ptr expire, so each such task returns
    // without touching this platform.
    _alive.reset();
    // The profiles live as long as the platform: nothing that runs after it may hold one.
    _store->unregisterChunk(kPlayerDataChunk);
    for (PlayerProfile* profile : _friends)
        delete profile;
    _friends.clear();
    PlayerProfile* own = _myProfile;
    _myProfile = nullptr;
    delete own;
    {
        std::lock_guard<std::mutex> guard(gPlatformsLock);
        auto& list = platforms();
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    // The HTTP manager is stopped last, after this platform's requests were cancelled and it left
    // the list.
    NetworkManager::instance().shutdown();
}

void SocialPlatform::reset() {
    NetworkManager::cancelEverywhere(this);
    // Requests are cancelled first and the token is then replaced: answers read before the reset
    // find their weak token expired, while new requests watch the fresh one.
    _alive = std::make_shared<char>(0);
    for (PlayerProfile* profile : _friends)
        delete profile;
    _friends.clear();
    // A fresh store drops the registry, chunk data, file settings and loaded flag; the old store
    // deletes no owner, so the own profile's unowned registration goes before the profile is
    // deleted below.
    _store.reset(new ProfileStore());
    PlayerProfile* own = _myProfile;
    _myProfile = nullptr;
    delete own;
    _handlers.clear();
    _settings = sSocialPlatformSettings();
    _accessMark.clear();
    _resyncedSinceLogin = false;
    _facebookAvailable = false;
    _loginInProgress = false;
    _hasPendingShare = false;
    _pendingShare.clear();
}

std::string SocialPlatform::documentsFile(const std::string& name) const {
    std::string path;
    // Fills path with name placed in the documents folder; picture paths are compared in this full
    // form.
    getDocumentsPath(path, name.c_str());
    return path;
}

PlayerProfile* SocialPlatform::createFriend() {
    XASSERT_AT(_settings.createFriend != nullptr, "engine/online/SocialPlatform.cpp");
    // Every friend comes from the game's factory and gets onCreated before it is returned; adding
    // it to _friends is the caller's job.
    PlayerProfile* profile = _settings.createFriend();
    XASSERT_AT(profile != nullptr, "engine/online/SocialPlatform.cpp");
    profile->onCreated();
    return profile;
}

// ---------------------------------------------------------------------------------------------
// Start and the profile file

void SocialPlatform::init(const sSocialPlatformSettings& settings) {
    if (_myProfile) {
        // A second stage in one process (tests, benchmarks) finds the platform started: the services
        // and the profiles stay, the profile file follows the new settings.
        Logger::message("[SocialPlatform::init] already started; only the profile file is taken from the new settings");
        _settings.profilePath = settings.profilePath;
        _settings.profileMagic = settings.profileMagic;
        _settings.profilePassword = settings.profilePassword;
        // The store is pointed at the new file and reloaded; its registry, including the
        // "playerdata" registration, stays as it was.
        _store->setFile(_settings.profilePath, _settings.profileMagic, _settings.profilePassword);
        loadProfile();
        return;
    }
    _settings = settings;
    // Cleared before registering, so registerChunk does not hand the own profile stale chunk data;
    // loadProfile below hands each owner its chunk and sets the flag again.
    _store->setLoaded(false);
    _store->setFile(_settings.profilePath, _settings.profileMagic, _settings.profilePassword);

    XASSERT_AT(_settings.createMyProfile != nullptr, "engine/online/SocialPlatform.cpp");
    _myProfile = _settings.createMyProfile();
    XASSERT_AT(_myProfile != nullptr, "engine/online/SocialPlatform.cpp");
    _myProfile->onCreated();
    registerChunk(kPlayerDataChunk, _myProfile, false);
    _myProfile->deviceId = getDeviceId();
    loadProfile();

    if (!_settings.shareLink.empty())
        facebookOpenSession();
    if (_settings.useGameCenter)
        gameCenterAuthenticate();
    // A non-empty access mark read from the file means a login completed before, so the login is
    // started again.
    if (!_accessMark.empty())
        facebookLogin();
}

void SocialPlatform::loadProfile() {
    _store->loadProfile();
    // Read back after the load, so the mark follows the file's content.
    _accessMark = _store->accessMark();
}

bool SocialPlatform::saveProfile() {
    // The mark is put in the store first so that it is written into the file together with the
    // chunks.
    _store->setAccessMark(_accessMark);
    return _store->saveProfile();
}

void SocialPlatform::registerChunk(const std::string& name, IProfileChunk* chunk, bool owned) {
    _store->registerChunk(name, chunk, owned);
}

void SocialPlatform::unregisterChunk(const std::string& name) { _store->unregisterChunk(name); }

// ---------------------------------------------------------------------------------------------
// Handlers and events

void SocialPlatform::addHandler(ISocialEventHandler* handler, int priority) {
    if (!handler)
        return;
    // The loop walks past every entry of lower or equal priority, so equal priorities keep the
    // order they were added in, and only the entries passed are checked for this handler. Example:
    // with priorities [0, 5, 5], adding priority 5 stops at index 3 and appends; adding priority 3
    // stops at index 1 after checking only the first entry.
    size_t at = 0;
    while (at < _handlers.size() && _handlers[at].first <= priority) {
        if (_handlers[at].second == handler)
            return;
        ++at;
    }
    _handlers.insert(_handlers.begin() + (ptrdiff_t)at, std::make_pair(priority, handler));
}

void SocialPlatform::removeHandler(ISocialEventHandler* handler) {
    for (auto it = _handlers.begin(); it != _handlers.end(); ++it) {
        if (it->second == handler) {
            _handlers.erase(it);
            return;
        }
    }
}

void SocialPlatform::postEvent(int event, PlayerProfile* profile) {
    switch (event) {
    case SOCIAL_FACEBOOK_LOGIN:
        // A new sign-in lets an erased identifier be asked for once more.
        _resyncedSinceLogin = false;
        sync();
        if (_settings.useFriends)
            facebookQueryFriends();
        break;
    case SOCIAL_FACEBOOK_FRIENDS:
        collect(true, false);
        break;
    case SOCIAL_GAMECENTER_LOGIN:
        _resyncedSinceLogin = false;
        sync();
        if (_settings.useGameCenter && _settings.useFriends)
            gameCenterLoadFriends();
        break;
    case SOCIAL_GAMECENTER_FRIENDS:
        collect(false, true);
        break;
    default:
        break;
    }
    // Every event reaches the handlers after its reaction, if any, has been started.
    deliver(event, profile);
}

void SocialPlatform::deliver(int event, PlayerProfile* profile) {
    // A handler may leave the list (or add one) while the event goes round: the round is over the
    // list as it was, skipping those that have left since.
    const std::vector<std::pair<int, ISocialEventHandler*>> round = _handlers;
    for (const auto& entry : round) {
        bool listed = false;
        // A handler counts as listed when the current list still holds it anywhere.
        for (const auto& current : _handlers)
            listed = listed || current.second == entry.second;
        if (!listed)
            continue;
        // Only the friend-picture event carries a profile; every other event goes to onPlayerEvent
        // without it.
        if (event == SOCIAL_FRIEND_PICTURE)
            entry.second->onProfileEvent(event, profile);
        else
            entry.second->onPlayerEvent(event);
    }
}

// ---------------------------------------------------------------------------------------------
// Friends

std::string SocialPlatform::toPlainHttp(const std::string& address) {
    if (address.size() < 8)
        return address;
    std::string head = address.substr(0, 8);
    for (char& c : head)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    if (head == "https://")
        head = "http://";
    return head + address.substr(8);
}

PlayerProfile* SocialPlatform::addFacebookFriend(const std::string& id, const std::string& name,
                                                 const std::string& pictureUrl) {
    // The lock is held over the lookup, the insert and the field changes below.
    std::lock_guard<std::mutex> guard(_friendsLock);
    PlayerProfile* profile = nullptr;
    // Only among those known from the service: everyone else has an empty id there.
    for (PlayerProfile* f : _friends) {
        if (f->facebook && f->facebookId == id) {
            profile = f;
            break;
        }
    }
    // A new friend takes the id it was looked up by; an existing one keeps its other fields, such
    // as a global id from collection.
    if (!profile) {
        profile = createFriend();
        _friends.push_back(profile);
        profile->facebookId = id;
    }
    profile->facebook = true;
    profile->facebookName = name;
    // Stays false until onPictureStored matches the stored file's path.
    profile->facebookPictureReady = false;
    if (_settings.usePictures) {
        if (!isSafeFileId(id)) {
            // The id comes from the network and would name a file: it is not trusted as a path.
            Logger::error("[SocialPlatform::addFacebookFriend] id '%s' can't name a picture file; no picture",
                          id.c_str());
            profile->facebookPicture.clear();
            profile->facebookPictureUrl.clear();
        } else {
            profile->facebookPictureUrl = toPlainHttp(pictureUrl);
            // The file is named "pic.<id>.jpg" in the documents folder; the download ends in
            // onNetworkNodeDone under TagPicture, and onPictureStored finds the friend again by
            // that full path.
            profile->facebookPicture = "pic." + id + ".jpg";
            NetworkManager::instance().download(this, profile->facebookPictureUrl, TagPicture,
                                                documentsFile(profile->facebookPicture), pictureRules());
        }
    }
    return profile;
}

PlayerProfile* SocialPlatform::addGameCenterFriend(const std::string& id, const std::string& alias) {
    std::lock_guard<std::mutex> guard(_friendsLock);
    PlayerProfile* profile = nullptr;
    for (PlayerProfile* f : _friends) {
        if (f->gameCenter && f->gameCenterId == id) {
            profile = f;
            break;
        }
    }
    if (!profile) {
        profile = createFriend();
        _friends.push_back(profile);
        profile->gameCenterId = id;
    }
    profile->gameCenter = true;
    profile->gameCenterAlias = alias;
    // No download starts here, and onPictureStored only sets the social-network flag, so nothing
    // in this file sets this flag true.
    profile->gameCenterPictureReady = false;
    if (_settings.usePictures) {
        if (isSafeFileId(id)) {
            profile->gameCenterPicture = "pic." + id + ".jpg";
        } else {
            Logger::error("[SocialPlatform::addGameCenterFriend] id '%s' can't name a picture file; no picture",
                          id.c_str());
            profile->gameCenterPicture.clear();
        }
    }
    return profile;
}

// ---------------------------------------------------------------------------------------------
// Finished requests. Called on a worker thread: the answer is read here, everything else is done
// on the main thread.

void SocialPlatform::onNetworkNodeDone(NetworkNode* node) {
    // Failed picture downloads are logged unless they were cancelled, so a reset or shutdown logs
    // no error.
    if (node && node->tag() == TagPicture && node->failed() && !node->cancelled())
        Logger::error("[SocialPlatform] picture '%s' not kept: %s", node->address().c_str(), node->errorText().c_str());
    if (!node || !node->succeeded())
        return;
    // Replaced only after every request has been cancelled, so no call is running then.
    std::weak_ptr<char> alive = _alive;
    switch (node->tag()) {
    case TagPicture: {
        const std::string path = node->path();
        postMainThreadTask([this, alive, path] {
            if (alive.lock())
                onPictureStored(path);
        });
        break;
    }
    case TagSync:
    case TagCollect: {
        std::string body;
        node->body().toString(body);
        // The body is parsed here on the worker thread; the rows are shared with the task through
        // a pointer, so copying the queued function does not copy them.
        auto rows = std::make_shared<std::vector<std::vector<std::string>>>(parseResponseRows(body));
        const bool isSync = node->tag() == TagSync;
        postMainThreadTask([this, alive, rows, isSync] {
            // If a reset or destruction happened after this answer was read, the token has expired
            // and the answer is dropped.
            if (!alive.lock())
                return;
            if (isSync)
                onSyncAnswer(*rows);
            else
                onCollectAnswer(*rows);
        });
        break;
    }
    default:
        break;
    }
}

void SocialPlatform::onPictureStored(const std::string& path) {
    // The own picture is checked first and sent straight through deliver as SOCIAL_OWN_PICTURE, so
    // no reaction from postEvent runs for it.
    if (_myProfile && !_myProfile->facebookPicture.empty() && documentsFile(_myProfile->facebookPicture) == path) {
        _myProfile->facebookPictureReady = true;
        deliver(SOCIAL_OWN_PICTURE, nullptr);
        return;
    }
    PlayerProfile* found = nullptr;
    {
        std::lock_guard<std::mutex> guard(_friendsLock);
        for (PlayerProfile* f : _friends) {
            // The first friend whose full documents path matches the stored path is marked ready.
            if (!f->facebookPicture.empty() && documentsFile(f->facebookPicture) == path) {
                f->facebookPictureReady = true;
                found = f;
                break;
            }
        }
    }
    // Delivered without the friends lock: a handler may call back into the platform.
    if (found)
        deliver(SOCIAL_FRIEND_PICTURE, found);
}

std::vector<std::vector<std::string>> SocialPlatform::parseResponseRows(const std::string& body) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string token;
    // Ends the current token and drops it when empty, so runs of separators give no empty tokens.
    auto endToken = [&] {
        if (!token.empty())
            row.push_back(token);
        token.clear();
    };
    for (size_t i = 0; i <= body.size(); ++i) {
        // The loop runs one step past the end with an added "\n", so the last line is closed even
        // without a final newline. Example: "a;;b\n\n" gives one row ["a", "b"].
        const char c = i < body.size() ? body[i] : '\n';
        if (c == '\n') {
            endToken();
            if (!row.empty())
                rows.push_back(row);
            row.clear();
        } else if (c == ';' || c == ',' || c == '\r' || c == '\t' || c == ' ') {
            endToken();
        } else {
            token += c;
        }
    }
    return rows;
}

// ---------------------------------------------------------------------------------------------
// Identity sync and identifier collection

void SocialPlatform::sync() {
    // Nothing is sent without a sync address, before init made the own profile, or before the
    // player signed in to either service.
    if (_settings.syncUrl.empty() || !_myProfile)
        return;
    if (!_myProfile->facebook && !_myProfile->gameCenter)
        return;
    PlayerProfile::Values values;
    _myProfile->writeValues(values);
    std::string url;
    buildQueryUrl(url, NetworkManager::instance(), _settings.syncUrl, values, 1);
    NetworkManager::instance().request(this, url, TagSync);
}

void SocialPlatform::onSyncAnswer(const std::vector<std::vector<std::string>>& rows) {
    if (!_myProfile)
        return;
    bool identified = false;
    for (const auto& row : rows) {
        // An erase row ends the handling of the answer at once: later rows are not read and
        // nothing is saved.
        if (row.size() == 1 && row[0] == "erased_gen_id") {
            _myProfile->globalId.clear();
            // The server forgot the player: ask once more for a new identifier. A server that keeps
            // answering so would otherwise be asked again and again without end.
            if (!_resyncedSinceLogin) {
                _resyncedSinceLogin = true;
                // If the new answer erases the identifier again, the flag set just above stops a
                // third request until a login event clears it.
                sync();
            } else {
                Logger::error("[SocialPlatform::sync] the identifier was erased again; no new sync until the next sign-in");
            }
            return;
        }
        // Rows of the form gen_id = <value>; when several come, the last one is kept.
        if (row.size() == 3 && row[0] == "gen_id" && row[1] == "=") {
            _myProfile->globalId = row[2];
            identified = true;
        }
    }
    // Saved only when an identifier came.
    if (identified)
        saveProfile();
}

void SocialPlatform::collect(bool byFacebook, bool byGameCenter) {
    if (_settings.collectUrl.empty())
        return;
    std::string genIds, fbIds, gcIds;
    // Joins ids with commas: appending "7" and then "9" to an empty list gives "7,9".
    auto append = [](std::string& list, const std::string& id) {
        if (!list.empty())
            list += ",";
        list += id;
    };
    {
        std::lock_guard<std::mutex> guard(_friendsLock);
        for (PlayerProfile* f : _friends) {
            // With both services, friends that have a global id are sent by it; the others fall
            // through to their social-network id, or else their game-centre id.
            if (byFacebook && byGameCenter && !f->globalId.empty())
                append(genIds, f->globalId);
            else if (byFacebook && f->facebook)
                append(fbIds, f->facebookId);
            else if (byGameCenter && f->gameCenter)
                append(gcIds, f->gameCenterId);
        }
    }
    std::map<std::string, std::string> parameters;
    // Only the first non-empty list in this order is sent, so with both flags and any global ids
    // the fb_ids list built above is not sent; with no list, no request is made.
    if (byFacebook && byGameCenter && !genIds.empty())
        parameters["gen_ids"] = genIds;
    else if (byFacebook && !fbIds.empty())
        parameters["fb_ids"] = fbIds;
    else if (byGameCenter && !gcIds.empty())
        parameters["gc_ids"] = gcIds;
    else
        return;
    std::string url;
    buildQueryUrl(url, NetworkManager::instance(), _settings.collectUrl, parameters, 1);
    NetworkManager::instance().request(this, url, TagCollect);
}

void SocialPlatform::onCollectAnswer(const std::vector<std::vector<std::string>>& rows) {
    PlayerProfile::Values record;
    for (const auto& row : rows) {
        // Rows between begin and end fill one record, and end merges it; key = value rows whose
        // key is "collect" are skipped, and the record is cleared only at begin.
        if (row.size() == 1 && row[0] == "begin")
            record.clear();
        else if (row.size() == 1 && row[0] == "end")
            applyCollected(record);
        else if (row.size() == 3 && row[1] == "=" && row[0] != "collect")
            record[row[0]] = row[2];
    }
    // Posted once per answer, after all records were merged, even when the answer held none.
    postEvent(SOCIAL_COLLECTED, nullptr);
}

PlayerProfile* SocialPlatform::applyCollected(const PlayerProfile::Values& record) {
    auto value = [&record](const char* key) {
        auto it = record.find(key);
        return it == record.end() ? std::string() : it->second;
    };
    const std::string genId = value("gen_id");
    if (genId.empty())
        return nullptr;
    // The server may list the player among their own friends: the player is no friend of theirs.
    if (_myProfile) {
        const std::string fbId = value("fb_id"), gcId = value("gc_id");
        // A record is the player's own when it matches the own global id, or the own
        // social-network or game-centre id while that service is signed in.
        if ((!_myProfile->globalId.empty() && genId == _myProfile->globalId) ||
            (_myProfile->facebook && !fbId.empty() && fbId == _myProfile->facebookId) ||
            (_myProfile->gameCenter && !gcId.empty() && gcId == _myProfile->gameCenterId)) {
            Logger::message("[SocialPlatform::applyCollected] the record of the player's own id '%s' is no friend",
                            genId.c_str());
            return nullptr;
        }
    }

    std::lock_guard<std::mutex> guard(_friendsLock);
    for (PlayerProfile* f : _friends) {
        // A friend already holding this global id is updated in place and keeps its pointer.
        if (f->globalId == genId) {
            f->readValues(record);
            return f;
        }
    }
    PlayerProfile* profile = createFriend();
    profile->readValues(record);
    // A new record may name a friend first added from the social network's list; that entry's name
    // and picture state move to the new profile and the old one is deleted, so pointers to it from
    // earlier events or from getFriends no longer point to a live profile.
    if (profile->facebook) {
        for (auto it = _friends.begin(); it != _friends.end(); ++it) {
            PlayerProfile* old = *it;
            if (old->facebook && old->facebookId == profile->facebookId) {
                profile->facebookPictureReady = old->facebookPictureReady;
                profile->facebookName = old->facebookName;
                profile->facebookPicture = old->facebookPicture;
                profile->facebookPictureUrl = old->facebookPictureUrl;
                _friends.erase(it);
                delete old;
                break;
            }
        }
    }
    // The same merge for a friend first added from the game centre's list.
    if (profile->gameCenter) {
        for (auto it = _friends.begin(); it != _friends.end(); ++it) {
            PlayerProfile* old = *it;
            if (old->gameCenter && old->gameCenterId == profile->gameCenterId) {
                profile->gameCenterPictureReady = old->gameCenterPictureReady;
                profile->gameCenterAlias = old->gameCenterAlias;
                profile->gameCenterPicture = old->gameCenterPicture;
                _friends.erase(it);
                delete old;
                break;
            }
        }
    }
    _friends.push_back(profile);
    return profile;
}

// ---------------------------------------------------------------------------------------------
// Application events

void SocialPlatform::OnAppPause() {
    // The profile hears of the suspension before the save, so what onSuspend changes can reach the
    // file.
    if (_myProfile)
        _myProfile->onSuspend();
    saveProfile();
}

void SocialPlatform::OnAppResume() { facebookHandleDidBecomeActive(); }

// Entering the background saves without calling onSuspend.
void SocialPlatform::OnEnterBackground() { saveProfile(); }

bool SocialPlatform::OnOpenURL(const char* url, const char* sourceApplication) {
    (void)sourceApplication;
    // A null address is passed on as an empty string, and the source application is not passed on.
    return facebookHandleOpenURL(url ? url : "", std::string());
}
