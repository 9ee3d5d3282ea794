// Whole-file saves (writeFileDurably) and the writers of the documents folder over them: nothing
// found at the temporary name or in the file's place takes a save elsewhere or stops it for good,
// a folder that cannot be synced fails the save, and the session keeps every file whose latest
// save failed, told once to the player, until a save of it lands. Its own program: the folder's
// sync is made to fail on demand through a wrapped fsync (the store stand-in's records included).

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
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
#include "engine/plat_linux/MainThreadQueue.h"
#include "engine/plat_linux/PlatformPaths.h"
#include "engine/plat_linux/SystemAlert.h"
#include "engine/plat_linux/storekit/StoreKit.h"
#include "engine/platform.h"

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

}  // namespace
