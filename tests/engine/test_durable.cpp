// Whole-file saves (writeFileDurably) and the writers of the documents folder over them: nothing
// found at the temporary name or in the file's place takes a save elsewhere or stops it for good,
// no writer of the game's files (the appending ones included) goes through a link, a folder that
// cannot be synced fails the save, and the session keeps every file whose latest save failed, told
// once to the player, until a save of it lands; a cache or a log that fails is only logged, once.
// Its own program: the folder's sync is made to fail on demand through a wrapped fsync (the store
// stand-in's records included), and a link is put at a file's name as it is opened through a
// wrapped open.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "TestSupport.h"
#include "engine/KeyValueStore.h"
#include "engine/file.h"
#include "engine/plat_linux/Analytics.h"
#include "engine/plat_linux/LocalNotifications.h"
#include "engine/plat_linux/MainThreadQueue.h"
#include "engine/plat_linux/PlatformPaths.h"
#include "engine/plat_linux/SystemAlert.h"
#include "engine/plat_linux/SocialServices.h"
#include "engine/plat_linux/storekit/StoreKit.h"
#include "engine/platform.h"
#include "engine/platform_social.h"
#include "engine/render/gles2/EglHeadless.h"
#include "engine/utils.h"

namespace {
std::atomic<bool> g_failFolderSyncs{false};
}

extern "C" int __real_fsync(int fd);
extern "C" int __wrap_fsync(int fd) {
    struct stat st;
    if (g_failFolderSyncs && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EIO;
        return -1;
    }
    return __real_fsync(fd);
}

namespace {
// Armed: the next open of this name finds a link to the other file put there just before.
std::atomic<bool> g_linkAtOpen{false};
std::string g_linkName, g_linkTarget;
}  // namespace

extern "C" int __real_open(const char* path, int flags, ...);
extern "C" int __wrap_open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    if (g_linkAtOpen && path && g_linkName == path && g_linkAtOpen.exchange(false)) {
        ::unlink(path);
        if (::symlink(g_linkTarget.c_str(), path) != 0)
            std::abort();
    }
    return __real_open(path, flags, mode);
}

namespace {

using testsupport::readFile;
using testsupport::writeFile;

enum Kind { Missing, Regular, Link, Pipe, Folder };

Kind kindAt(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return Missing;
    return S_ISREG(st.st_mode) ? Regular : S_ISLNK(st.st_mode) ? Link : S_ISFIFO(st.st_mode) ? Pipe : Folder;
}

bool isUnsaved(const std::string& path) {
    for (const std::string& unsaved : unsavedFiles())
        if (unsaved == path)
            return true;
    return false;
}

class DurableWrite : public ::testing::Test {
protected:
    DurableWrite() : _stores(_bundle.path(), _documents.path()) {}
    void SetUp() override {
        g_failFolderSyncs = false;
        platform::clearMainThreadTasks();
        platform::clearAlerts();
    }
    void TearDown() override {
        g_failFolderSyncs = false;
        platform::clearMainThreadTasks();
        platform::clearAlerts();
    }

    testsupport::TempDir _bundle, _documents, _outside;
    testsupport::ScopedStores _stores;
    testsupport::LogCapture _log;
};

// Whatever is found at the temporary name was left there by a killed save or planted: a link is
// never followed (the file it names stays as it was), a pipe never takes the bytes or holds the
// save, a folder is kept aside; a folder in the file's own place is kept aside too. Every time the
// save lands as a regular file and leaves nothing at the temporary name.
TEST_F(DurableWrite, NothingAtTheTemporaryNameOrInTheFilesPlaceTakesTheSaveElsewhere) {
    const std::string path = _documents.file("notifications.log");
    const std::string temp = durableTempPath(path);
    const std::string target = _outside.file("elsewhere.txt");
    const std::string fresh = "cancel badge=0\n";
    int reader = -1;
    struct Case {
        const char* planted;
        std::function<void()> plant;
        std::function<void()> check;
    } cases[] = {
        {"a link to a file outside the folder",
         [&] {
             writeFile(target, "not the game's");
             ASSERT_EQ(::symlink(target.c_str(), temp.c_str()), 0);
         },
         [&] { EXPECT_EQ(readFile(target), "not the game's"); }},
        {"a link to a file not there yet", [&] { ASSERT_EQ(::symlink(target.c_str(), temp.c_str()), 0); },
         [&] { EXPECT_EQ(kindAt(target), Missing); }},
        {"a pipe nobody reads", [&] { ASSERT_EQ(::mkfifo(temp.c_str(), 0644), 0); }, [] {}},
        {"a pipe someone reads",
         [&] {
             ASSERT_EQ(::mkfifo(temp.c_str(), 0644), 0);
             reader = ::open(temp.c_str(), O_RDONLY | O_NONBLOCK);
             ASSERT_GE(reader, 0);
         },
         [&] {
             char got[64];
             EXPECT_LE(::read(reader, got, sizeof got), 0) << "the save's bytes went into the pipe";
         }},
        {"a leftover of a killed save", [&] { writeFile(temp, "half a sa"); }, [] {}},
        {"a folder",
         [&] { writeFile(temp + "/inside.txt", "kept"); },
         [&] { EXPECT_EQ(readFile(temp + ".damaged.1/inside.txt"), "kept"); }},
        {"a folder in the file's place",
         [&] { writeFile(path + "/inside.txt", "kept"); },
         [&] { EXPECT_EQ(readFile(path + ".damaged.1/inside.txt"), "kept"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.planted);
        std::error_code ignored;
        for (const std::string& clear : {path, temp, target, path + ".damaged.1", temp + ".damaged.1"})
            std::filesystem::remove_all(clear, ignored);
        c.plant();
        EXPECT_TRUE(writeFileDurably(path, fresh.data(), fresh.size())) << _log.all();
        EXPECT_EQ(kindAt(path), Regular);
        EXPECT_EQ(readFile(path), fresh);
        EXPECT_EQ(kindAt(temp), Missing);
        EXPECT_FALSE(isUnsaved(path));
        c.check();
        if (reader >= 0)
            ::close(reader);
        reader = -1;
    }
}

// Every writer of a file of the documents folder saves over a folder found in its file's place,
// which is kept aside, instead of failing at every save for good.
TEST_F(DurableWrite, EveryWriterOfTheDocumentsFolderSavesOverAFolderInItsPlace) {
    platform::setPreferencesPath(std::string());
    const struct {
        const char* file;
        std::function<void()> save;
        const char* holds;
    } cases[] = {
        {"hdr_exposure", [] { st_SetValue("hdr_exposure", "1.5"); }, "1.5"},
        {".userdefaults", [] { platform::setUserDefault("identifierForVendor", "A-1"); },
         "identifierForVendor=A-1\n"},
        {"notifications.log", [] { cancelLocalNotifications(); }, "cancel badge=0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = _documents.file(c.file);
        writeFile(path + "/inside.txt", "kept");
        st_ResetCacheForTests();
        platform::reloadUserDefaults();
        c.save();
        EXPECT_EQ(readFile(path), c.holds);
        EXPECT_EQ(readFile(path + ".damaged.1/inside.txt"), "kept");
        EXPECT_FALSE(isUnsaved(path));
    }
    st_ResetCacheForTests();
    platform::reloadUserDefaults();
}

// The folder's sync makes the rename last: one that fails is a failed save, though the new
// content is in place, and it stays unsaved until a later save of the file lands.
TEST_F(DurableWrite, AFolderThatCannotBeSyncedFailsTheSaveUntilOneLands) {
    const std::string path = _documents.file("player.profile");
    g_failFolderSyncs = true;
    EXPECT_FALSE(writeFileDurably(path, "new", 3));
    EXPECT_TRUE(_log.contains("can't sync the folder of '" + path + "'"));
    EXPECT_EQ(readFile(path), "new");
    EXPECT_TRUE(isUnsaved(path));

    g_failFolderSyncs = false;
    EXPECT_TRUE(writeFileDurably(path, "newer", 5));
    EXPECT_FALSE(isUnsaved(path));
}

// A payment whose record's folder cannot be synced is reported failed (the record may not last),
// and the record that reached the file all the same is written again without it: no later start
// delivers a payment the player was told had failed.
TEST_F(DurableWrite, APaymentReportedFailedIsNeverDeliveredLater) {
    writeFile(_documents.file("products.txt"), "zelvan_pack_1 0.99 USD .\n");
    storekit::setProductFile(_documents.file("products.txt"));
    storekit::restart();
    struct Observer : storekit::PaymentTransactionObserver {
        void paymentQueueUpdatedTransactions(storekit::PaymentQueue&,
                                             const std::vector<storekit::TransactionPtr>& transactions) override {
            seen.insert(seen.end(), transactions.begin(), transactions.end());
        }
        std::vector<storekit::TransactionPtr> seen;
    } observer;
    storekit::PaymentQueue& queue = storekit::PaymentQueue::defaultQueue();
    queue.addTransactionObserver(&observer);
    g_failFolderSyncs = true;
    storekit::Payment payment;
    payment.productIdentifier = "zelvan_pack_1";
    queue.addPayment(payment);
    platform::runMainThreadTasks();
    g_failFolderSyncs = false;
    queue.removeTransactionObserver(&observer);
    ASSERT_EQ(observer.seen.size(), 1u);
    EXPECT_EQ(observer.seen[0]->transactionState, storekit::TransactionFailed);
    storekit::restart();
    EXPECT_TRUE(queue.transactions().empty());
    storekit::setProductFile(std::string());
    storekit::restart();
}

// A file whose saves fail is told to the player once, on the main thread, with what went wrong;
// further failures of it are only logged, and once a save of it lands it is saved again.
TEST_F(DurableWrite, AFileThatCannotBeSavedIsToldOnceAndForgottenOnceSaved) {
    const std::string path = _documents.file("later/.userdefaults");
    const std::string other = _documents.file("later/store_transactions.txt");
    EXPECT_FALSE(writeFileDurably(path, "a", 1));
    EXPECT_FALSE(writeFileDurably(path, "b", 1));
    EXPECT_FALSE(writeFileDurably(other, "c", 1));
    EXPECT_TRUE(platform::alertsShown().empty()) << "the alert waits for the main thread";
    platform::runMainThreadTasks();
    const std::vector<platform::AlertRecord>& alerts = platform::alertsShown();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].title, "Not saved");
    EXPECT_EQ(alerts[0].message,
              "The game could not save .userdefaults (No such file or directory). It tries again at its next save.");
    EXPECT_NE(alerts[1].message.find("store_transactions.txt"), std::string::npos);
    EXPECT_TRUE(isUnsaved(path));
    EXPECT_TRUE(isUnsaved(other));

    ASSERT_TRUE(makeDirectories(_documents.file("later")));
    EXPECT_TRUE(writeFileDurably(path, "d", 1));
    EXPECT_FALSE(isUnsaved(path));
    EXPECT_TRUE(isUnsaved(other));
    EXPECT_TRUE(_log.contains("'" + path + "' is saved again"));
    EXPECT_TRUE(writeFileDurably(other, "e", 1));
    EXPECT_FALSE(isUnsaved(other));
}

// Every writer of a file the game makes, with a link at the file's own name (to a file outside the
// folder, or to one not there yet): nothing is written through it. A whole-file writer replaces
// the link by its file; an appending one (and a screenshot, a file opened with File for appending
// or for update) refuses it and leaves it as it is. Either way the file the link names keeps its bytes, or is still not there.
TEST_F(DurableWrite, NoWriterGoesThroughALinkAtItsFilesName) {
    testsupport::TempDir keychain;
    platform::setKeychainPath(keychain.path());
    platform::setPreferencesPath(std::string());
    startAnalytics("UA-90463807-4");
    const std::vector<uint8_t> pixels(4 * 4 * 4, 0x80);
    enum Outcome { Replaced, Refused };
    const struct {
        const char* writer;
        std::string path;
        std::function<void(const std::string&)> write;
        Outcome outcome;
        const char* holds;  // what a replacing writer leaves at the name
    } writers[] = {
        {"a whole-file save (the profile)", _documents.file("player.profile"),
         [](const std::string& path) { writeFileDurably(path, "profile", 7); }, Replaced, "profile"},
        {"the user defaults", _documents.file(".userdefaults"),
         [](const std::string&) { platform::setUserDefault("identifierForVendor", "A-1"); }, Replaced,
         "identifierForVendor=A-1\n"},
        {"a stored value", _documents.file("hdr_exposure"), [](const std::string&) { st_SetValue("hdr_exposure", "1.5"); },
         Replaced, "1.5"},
        {"the keychain's item", keychain.file("zelvan-check.item"),
         [](const std::string&) {
             if (platform::keychain::add("zelvan-check", "coins") != platform::keychain::Success)
                 platform::keychain::update("zelvan-check", "coins");
         },
         Replaced, "coins"},
        {"the notification log", _documents.file("notifications.log"), [](const std::string&) { cancelLocalNotifications(); },
         Replaced, "cancel badge=0\n"},
        {"the analytics log", _documents.file("analytics.log"),
         [](const std::string&) { sendAnalyticsEvent("menu main", "play", "", 1); }, Refused, nullptr},
        {"the debug log", _documents.file("_debug.log"),
         [](const std::string& path) { Logger::fileSink(1, "a line\n", const_cast<char*>(path.c_str())); }, Refused,
         nullptr},
        {"a screenshot", _documents.file("1-main.png"),
         [&pixels](const std::string& path) { EglHeadless::writePng(path, 4, 4, pixels); }, Refused, nullptr},
        {"a file opened for appending", _documents.file("notes.txt"),
         [](const std::string& path) {
             File f;
             f.open(path.c_str(), "at", StoreRaw, 0);
             if (f.isOpened())
                 f.printf("a line\n");
         },
         Refused, nullptr},
        {"a file opened for update", _documents.file("notes.dat"),
         [](const std::string& path) {
             File f;
             f.open(path.c_str(), "rb+", StoreRaw, 0);
             if (f.isOpened())
                 f.printf("a line\n");
         },
         Refused, nullptr},
    };
    const std::string target = _outside.file("elsewhere.txt");
    for (const auto& w : writers) {
        for (const bool targetThere : {true, false}) {
            SCOPED_TRACE(std::string(w.writer) + (targetThere ? ", a link to a file outside" : ", a dangling link"));
            std::error_code ignored;
            std::filesystem::remove(w.path, ignored);
            std::filesystem::remove(target, ignored);
            if (targetThere)
                writeFile(target, "not the game's");
            ASSERT_EQ(::symlink(target.c_str(), w.path.c_str()), 0);
            st_ResetCacheForTests();
            platform::reloadUserDefaults();
            w.write(w.path);
            if (targetThere)
                EXPECT_EQ(readFile(target), "not the game's");
            else
                EXPECT_EQ(kindAt(target), Missing) << "the link's target was made";
            if (w.outcome == Replaced) {
                EXPECT_EQ(kindAt(w.path), Regular);
                EXPECT_EQ(readFile(w.path), w.holds);
            } else {
                EXPECT_EQ(kindAt(w.path), Link) << "the link was not left as it was";
            }
            EXPECT_FALSE(isUnsaved(w.path));
        }
    }
    // The store's records are sealed: the link's file is not taken into them either.
    const std::string records = storekit::transactionFilePath();
    writeFile(target, "not the game's");
    ASSERT_EQ(::symlink(target.c_str(), records.c_str()), 0);
    storekit::writeTransactionFile("next 1\n");
    EXPECT_EQ(readFile(target), "not the game's");
    EXPECT_EQ(kindAt(records), Regular);
    EXPECT_EQ(readFile(records).rfind("next 1\n", 0), 0u);
    platform::setKeychainPath(std::string());
    st_ResetCacheForTests();
    platform::reloadUserDefaults();
}

// The notification log is read back before each line is added. A link put at its name as it is
// opened (after any look at the name before) is not followed: the file it names never gets into
// the log, which goes on as a regular file of its own.
TEST_F(DurableWrite, ALinkPutAtTheNotificationLogAsItIsOpenedIsNeverRead) {
    const std::string path = _documents.file("notifications.log");
    g_linkTarget = _outside.file("elsewhere.txt");
    writeFile(g_linkTarget, "not the game's\n");
    cancelLocalNotifications();
    ASSERT_EQ(kindAt(path), Regular);
    g_linkName = path;
    g_linkAtOpen = true;
    scheduleLocalNotification("Come back", 60.0);
    EXPECT_FALSE(g_linkAtOpen) << "the log was not opened";
    g_linkAtOpen = false;
    EXPECT_EQ(kindAt(path), Regular);
    const std::string log = readFile(path);
    EXPECT_EQ(log.find("not the game's"), std::string::npos) << log;
    EXPECT_NE(log.find("text=Come back"), std::string::npos) << log;
    EXPECT_EQ(readFile(g_linkTarget), "not the game's\n");
}

// A disk that fills up: the player's own data (here the profile) is a save whose failure is told
// to the player and kept for the program's end status; a picture of the game centre, the analytics
// log and the notification log are a cache and logs, whose failures are logged once each for the
// whole session, not at every write, and make no alert and no unsaved file. The events and the
// notifications are still sent.
TEST_F(DurableWrite, ACacheOrALogThatFailsIsLoggedOnceAndIsNoSave) {
    startAnalytics("UA-90463807-4");
    platform::resetAnalytics();
    startAnalytics("UA-90463807-4");
    platform::clearNotificationRecords();
    const std::string profile = _documents.file("player.profile");
    const std::string picture = _documents.file("pic.gcme.jpg");
    {
        testsupport::FileSizeLimit full(0);
        for (int i = 0; i < 3; ++i) {
            sendAnalyticsEvent("menu main", "play", "", 1);
            scheduleLocalNotification("Come back", 60.0);
            EXPECT_FALSE(writeFileDurably(picture, "jpeg", 4, 0644, FileRole::CacheOrLog));
            EXPECT_FALSE(writeFileDurably(profile, "profile", 7));
        }
    }
    platform::runMainThreadTasks();
    EXPECT_EQ(platform::analyticsService().sent.size(), 3u);
    EXPECT_EQ(platform::notificationCalls().size(), 3u);

    const std::vector<platform::AlertRecord>& alerts = platform::alertsShown();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].message.find("player.profile"), std::string::npos) << alerts[0].message;
    EXPECT_TRUE(isUnsaved(profile));
    for (const std::string& path :
         {picture, _documents.file("analytics.log"), _documents.file("notifications.log")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(isUnsaved(path));
        int lines = 0;
        for (const std::string& error : _log.errors())
            lines += error.find("'" + path) != std::string::npos ? 1 : 0;
        EXPECT_EQ(lines, 1) << _log.all();
    }
    // A save's failures are each logged: the player hears of the first only.
    int profileLines = 0;
    for (const std::string& error : _log.errors())
        profileLines += error.find(profile) != std::string::npos ? 1 : 0;
    EXPECT_EQ(profileLines, 3) << _log.all();

    EXPECT_TRUE(writeFileDurably(profile, "profile", 7));
    EXPECT_FALSE(isUnsaved(profile));
}

}  // namespace
