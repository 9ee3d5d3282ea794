// The platform services' Linux stand-ins: user defaults over their small file, the bundle and
// documents paths, local notifications.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unistd.h>

#include "NamedPipe.h"
#include "TestSupport.h"
#include "engine/file.h"
#include "engine/plat_linux/LocalNotifications.h"
#include "engine/plat_linux/PlatformPaths.h"
#include "engine/platform.h"

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    // Each test starts with no defaults in its own fresh folder; TearDown points the preferences
    // back at an empty path and reloads, so no later test reads this folder after _dir removes it.
    void SetUp() override {
        platform::setPreferencesPath(_dir.path());
        platform::reloadUserDefaults();
    }
    void TearDown() override {
        platform::setPreferencesPath("");
        platform::reloadUserDefaults();
    }
    testsupport::TempDir _dir;
};

TEST_F(UserDefaultsTest, ReadsByType) {
    struct Case {
        const char* stored;  // null: key absent
        bool asBool;
        int asInt;
        float asFloat;  // read with the default 9.5
    };
    // Bool reads any nonzero number, true and YES as true; Int truncates 2.5 to 2 and reads the
    // word forms as 1, while Float reads them as 0. Float's default applies only to an absent key;
    // a stored empty string reads as 0.
    const Case cases[] = {
        {nullptr, false, 0, 9.5f}, {"1", true, 1, 1.0f},     {"0", false, 0, 0.0f},
        {"5", true, 5, 5.0f},      {"2.5", true, 2, 2.5f},   {"true", true, 1, 0.0f},
        {"YES", true, 1, 0.0f},    {"no", false, 0, 0.0f},   {"-3", true, -3, -3.0f},
        {"", false, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "absent");
        if (c.stored)
            platform::setUserDefault("key", c.stored);
        else
            platform::removeUserDefault("key");
        EXPECT_EQ(getUserDefaultBool("key"), c.asBool);
        EXPECT_EQ(getUserDefaultInt("key", 77), c.asInt);  // the default argument is not used
        EXPECT_FLOAT_EQ(getUserDefaultFloat("key", 9.5f), c.asFloat);
    }
}

TEST_F(UserDefaultsTest, PersistInTheirFile) {
    platform::setUserDefault("sound_disabled", "1");
    platform::setUserDefault("speed_pref", "12.25");
    // Each set writes the file at once, so both values survive the reload.
    platform::reloadUserDefaults();
    EXPECT_TRUE(getUserDefaultBool("sound_disabled"));
    EXPECT_FLOAT_EQ(getUserDefaultFloat("speed_pref", 0), 12.25f);

    // A hand-written file reads as well; lines without '=' are skipped.
    testsupport::writeFile(_dir.file(".userdefaults"), "environment_preference=2\r\njunk\nx=a=b\n");
    platform::reloadUserDefaults();
    EXPECT_EQ(getUserDefaultInt("environment_preference", 0), 2);
    EXPECT_FALSE(getUserDefaultBool("sound_disabled"));
    EXPECT_FALSE(getUserDefaultBool("junk"));
    EXPECT_FLOAT_EQ(getUserDefaultFloat("x", 1), 0.0f);  // value "a=b"
}

TEST_F(UserDefaultsTest, RefusesKeysAndValuesThatWouldBreakTheFile) {
    // Keys that are empty or contain =, and values with a line end, are refused before reaching
    // the file; otherwise line would have planted sound_disabled=1 as its own line.
    platform::setUserDefault("good", "1");
    platform::setUserDefault("a=b", "1");
    platform::setUserDefault("line", "1\nsound_disabled=1");
    platform::setUserDefault("", "1");
    platform::reloadUserDefaults();
    EXPECT_TRUE(getUserDefaultBool("good"));
    EXPECT_FALSE(getUserDefaultBool("a"));
    EXPECT_FALSE(getUserDefaultBool("line"));
    EXPECT_FALSE(getUserDefaultBool("sound_disabled"));
    EXPECT_EQ(testsupport::readFile(_dir.file(".userdefaults")), "good=1\n");
}

TEST_F(UserDefaultsTest, AFailedWriteKeepsTheOldFile) {
    platform::setUserDefault("sound_disabled", "1");
    const std::string before = testsupport::readFile(_dir.file(".userdefaults"));
    ASSERT_EQ(before, "sound_disabled=1\n");
    {
        // The disk is full.
        testsupport::FileSizeLimit full(0);
        // The write fails here, yet the file keeps its old contents and no .userdefaults.tmp stays
        // behind, as the checks below require.
        platform::setUserDefault("speed_pref", "12.25");
    }
    EXPECT_EQ(testsupport::readFile(_dir.file(".userdefaults")), before);
    EXPECT_FALSE(pathExists(_dir.file(".userdefaults.tmp").c_str()));  // the failed temporary is gone
    platform::reloadUserDefaults();
    EXPECT_TRUE(getUserDefaultBool("sound_disabled"));

    // With room again, the next write goes through.
    platform::setUserDefault("speed_pref", "12.25");
    EXPECT_EQ(testsupport::readFile(_dir.file(".userdefaults")), "sound_disabled=1\nspeed_pref=12.25\n");
}

// A pipe in place of the defaults' file holds none: reading gives the defaults at once, and the
// next write puts a file in its place.
TEST_F(UserDefaultsTest, APipeInPlaceOfTheFileHoldsNoDefaultsAndIsNotWaitedOn) {
    // Opening a named pipe for reading can block until a writer appears; released() staying false
    // shows the reload did not wait, and the next set replaces the pipe with a regular file.
    testsupport::NamedPipe pipe(_dir.file(".userdefaults"));
    ASSERT_TRUE(pipe.made());
    platform::reloadUserDefaults();
    EXPECT_FLOAT_EQ(getUserDefaultFloat("speed_pref", 3.5f), 3.5f);
    EXPECT_FALSE(pipe.released()) << "the read waited on the pipe";
    platform::setUserDefault("sound_disabled", "1");
    EXPECT_EQ(testsupport::readFile(_dir.file(".userdefaults")), "sound_disabled=1\n");
}

// A write killed before its rename leaves the temporary file; the next read drops it and reads the
// file, which is whole.
TEST_F(UserDefaultsTest, AnUnfinishedWriteIsDroppedWhenTheDefaultsAreRead) {
    platform::setUserDefault("sound_disabled", "1");
    // The temporary ends in a cut line; the reload must read the main file and delete the
    // temporary rather than use it.
    testsupport::writeFile(_dir.file(".userdefaults.tmp"), "sound_disabled=1\nspeed_p");
    platform::reloadUserDefaults();
    EXPECT_TRUE(getUserDefaultBool("sound_disabled"));
    EXPECT_FALSE(pathExists(_dir.file(".userdefaults.tmp").c_str()));
}

TEST(PlatformPathsTest, BundleAndDocumentsPaths) {
    // Only strings are built, so the roots need not exist; bundle paths put data/ before the name,
    // and a null name gives that folder with its trailing slash.
    testsupport::ScopedStores stores("/bundle/root", "/docs/root");
    std::string out;
    getBundleDataPath(out, "configs/config.txt");
    EXPECT_EQ(out, "/bundle/root/data/configs/config.txt");
    getDocumentsPath(out, "profile.dat");
    EXPECT_EQ(out, "/docs/root/profile.dat");
    getBundleDataPath(out, nullptr);
    EXPECT_EQ(out, "/bundle/root/data/");
}

TEST(LocalNotificationsTest, RecordsEachCallAndAppendsItToTheDocumentsLog) {
    testsupport::TempDir docs;
    testsupport::ScopedStores stores(testsupport::contentDir(), docs.path());
    // Cleared before and after so other tests' calls do not change the counts here.
    platform::clearNotificationRecords();

    cancelLocalNotifications();  // clears the badge even with nothing scheduled
    EXPECT_EQ(platform::applicationBadge(), 0);
    scheduleLocalNotification("Come back", 0.0);  // due at once, still with the badge
    scheduleLocalNotification("Two\nlines", 120.0);
    EXPECT_EQ(platform::applicationBadge(), 1);
    ASSERT_EQ(platform::scheduledNotifications().size(), 2u);
    const platform::NotificationCall& late = platform::scheduledNotifications()[1];
    EXPECT_EQ(late.text, "Two\nlines");
    EXPECT_NEAR(late.fireTime - platform::scheduledNotifications()[0].fireTime, 120.0, 1.0);
    cancelLocalNotifications();
    EXPECT_TRUE(platform::scheduledNotifications().empty());
    EXPECT_EQ(platform::applicationBadge(), 0);
    // notificationCalls keeps all four calls, cancels included; scheduledNotifications holds only
    // those still pending.
    EXPECT_EQ(platform::notificationCalls().size(), 4u);

    std::string log = testsupport::readFile(platform::notificationLogPath());
    EXPECT_EQ(platform::notificationLogPath(), docs.file("notifications.log"));
    // One line per call in order, starting and ending with a 15-character cancel line; the line
    // end inside Two lines is written as a space so each call stays one line.
    EXPECT_EQ(log.find("cancel badge=0\n"), 0u);
    EXPECT_NE(log.find(" badge=1 text=Come back\n"), std::string::npos);
    EXPECT_NE(log.find(" badge=1 text=Two lines\n"), std::string::npos);
    EXPECT_EQ(log.rfind("cancel badge=0\n"), log.size() - 15);
    platform::clearNotificationRecords();
}

// The log keeps its last lines, however long it had grown, and is replaced whole: a write that
// fails (the disk is full) leaves the log as it was.
TEST(LocalNotificationsTest, TheDocumentsLogKeepsItsLastLinesAndIsReplacedWhole) {
    testsupport::TempDir docs;
    testsupport::ScopedStores stores(testsupport::contentDir(), docs.path());
    platform::clearNotificationRecords();
    const size_t keep = platform::kNotificationLogLines;
    struct Case {
        size_t linesBefore;
        bool endsInLineEnd;
    } cases[] = {{0, true}, {keep - 1, true}, {keep, true}, {keep + 50, true}, {20000, true}, {3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.linesBefore));
        std::string before;
        for (size_t i = 0; i < c.linesBefore; ++i)
            before += "cancel badge=0 old " + std::to_string(i) + "\n";
        if (!c.endsInLineEnd)
            before += "schedule fire=1.000 badge=1 text=cut sh";
        testsupport::writeFile(platform::notificationLogPath(), before);
        cancelLocalNotifications();
        const std::string log = testsupport::readFile(platform::notificationLogPath());
        const size_t linesAfter = (size_t)std::count(log.begin(), log.end(), '\n');
        // A cut last line counts as one line. Above the limit the oldest go: with keep + 50 old
        // lines, the keep - 1 newest, numbered 51 onward, stay beside the new cancel line.
        const size_t had = c.linesBefore + (c.endsInLineEnd ? 0 : 1);
        EXPECT_EQ(std::min(had + 1, keep), linesAfter);
        // The size check keeps compare from starting before the beginning of a short log.
        EXPECT_EQ(log.size() >= 15 ? log.compare(log.size() - 15, 15, "cancel badge=0\n") : -1, 0);
        if (c.linesBefore > keep) {
            EXPECT_EQ(0u, log.find("cancel badge=0 old " + std::to_string(c.linesBefore - keep + 1) + "\n"));
        }
        EXPECT_FALSE(pathExists((platform::notificationLogPath() + ".tmp").c_str()));
    }

    const std::string kept = testsupport::readFile(platform::notificationLogPath());
    {
        // The disk is full.
        testsupport::FileSizeLimit full(0);
        // This log write fails, and the log must read exactly as before, not cut short.
        scheduleLocalNotification("Come back", 60.0);
    }
    EXPECT_EQ(kept, testsupport::readFile(platform::notificationLogPath()));
    EXPECT_EQ(1u, platform::scheduledNotifications().size()) << "the call itself is kept";
    platform::clearNotificationRecords();
}

}  // namespace
