// The platform object's tables and forwarding: device models, notifications, URLs, orientation,
// audio-session failures, the program's options, the allocator's set-up.

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "PlatformTestSupport.h"
#include "engine/plat_iphone/AppController.h"
#include "engine/plat_iphone/GLView.h"
#include "engine/plat_linux/PlatformPaths.h"
#include "engine/plat_linux/RunServices.h"
#include "engine/plat_linux/SocialServices.h"
#include "engine/plat_linux/host/UIKit.h"

using namespace platformtest;
using Strings = std::vector<std::string>;

TEST(PlatformDevice, ModelStringsMapToGenerations) {
    const struct {
        const char* model;
        int generation;
    } cases[] = {
        {"iPhone1,1", 0}, {"iPhone3,3", 3},  {"iPhone6,2", 6},  {"iPhone7,1", 8},  {"iPhone7,2", 7},
        {"iPod5,1", 13},  {"iPad2,7", 16},   {"iPad4,9", 22},   {"iPad5,4", 21},   {"x86_64", 23},
        {"i386", 23},     {"iPhone6,3", 25}, {"iPhone8,1", 25}, {"iPad4,10", 25},  {"iPad4,6", 24},
        {"iPod5,2", 25},  {"IPHONE2,9", 24}, {"AppleTV2,1", 25}, {"iPhone", 24},   {"", 25},
    };
    for (const auto& c : cases)
        EXPECT_EQ(deviceGenerationOf(c.model), c.generation) << c.model;

    platform::setMachineModel("");
    EXPECT_EQ(getDeviceGeneration(), deviceGenerationOf(platform::machineModel()));
    platform::setMachineModel("iPhone4,1");
    EXPECT_EQ(getDeviceGeneration(), 4);
    platform::setMachineModel("");
}

TEST(PlatformDelegate, NotificationsAndURLsAreForwarded) {
    PlatformRun run;
    auto* delegate = dynamic_cast<AppController*>(run.host->delegate());
    ASSERT_NE(delegate, nullptr);
    using V = ui::Value;
    delegate->didReceiveRemoteNotification(V::makeDictionary(
        {{"aps", V::makeDictionary({{"alert", V::makeDictionary({{"body", V::makeText("Come back")}})},
                                    {"sound", V::makeText("ping.caf")}})}}));
    delegate->didReceiveRemoteNotification(
        V::makeDictionary({{"aps", V::makeDictionary({{"alert", V::makeText("Hi")}, {"badge", V::makeInteger(3)}})}}));
    delegate->didReceiveRemoteNotification(V::makeDictionary({{"other", V::makeText("x")}}));  // no "aps": ignored
    delegate->didRegisterForRemoteNotificationsWithDeviceToken("<00ff>");
    const std::string source = "com.example.app";
    EXPECT_TRUE(delegate->openURL("zelvan://a", &source));
    EXPECT_TRUE(delegate->openURL("zelvan://b", nullptr));
    EXPECT_TRUE(delegate->handleOpenURL("zelvan://c"));
    Strings tail(run.recorder.calls.end() - 6, run.recorder.calls.end());
    EXPECT_EQ(tail, (Strings{"OnRemoteNotification Come back 0 ping.caf", "OnRemoteNotification Hi 3 ",
                             "OnToken <00ff>", "OnOpenURL zelvan://a [com.example.app]", "OnOpenURL zelvan://b []",
                             "OnOpenURL zelvan://c []"}));

    CIphoneGame::instance()->OpenURL("https://example.com");
    EXPECT_EQ(ui::Application::shared().openedURLs, (Strings{"https://example.com"}));
}

TEST(PlatformDelegate, OrientationAnswersFollowTheModeAndTheSupportedList) {
    PlatformRun run;
    CIphoneGame* game = CIphoneGame::instance();
    MyUIViewController* controller = MyUIViewController::instance();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->supportedInterfaceOrientations(), 6u);
    EXPECT_TRUE(controller->shouldAutorotateToInterfaceOrientation(ui::OrientationPortraitUpsideDown));
    EXPECT_FALSE(controller->shouldAutorotateToInterfaceOrientation(ui::OrientationLandscapeLeft));
    const Strings list{"UIInterfaceOrientationLandscapeRight"};
    ui::setInfoPlistArray("UISupportedInterfaceOrientations", &list);
    game->SetOrientationMode(1);
    EXPECT_EQ(controller->supportedInterfaceOrientations(), 24u);
    EXPECT_TRUE(controller->shouldAutorotateToInterfaceOrientation(ui::OrientationLandscapeRight));
    EXPECT_FALSE(controller->shouldAutorotateToInterfaceOrientation(ui::OrientationLandscapeLeft));
    EXPECT_FALSE(controller->shouldAutorotateToInterfaceOrientation(ui::OrientationPortrait));
    EXPECT_EQ(game->GetInterfaceOrientation(), 0);
    ui::Application::shared().statusBarOrientation = ui::OrientationLandscapeLeft;
    EXPECT_EQ(game->GetInterfaceOrientation(), 2);
}

TEST(PlatformDelegate, AudioSessionFailuresAreLoggedAndTheLaunchGoesOn) {
    testsupport::LogCapture log;
    HostOptions options = headlessOptions();
    Host* host = Host::create(options);
    ASSERT_NE(host, nullptr);
    ui::AudioSession::shared().failInitialize = true;
    ui::AudioSession::shared().failQuery = true;
    ui::AudioSession::shared().otherAudioPlaying = true;
    ui::AudioSession::shared().failSetCategory = true;
    Recorder recorder;
    char name[] = "zelvan";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(CIphoneGame::Start(1, argv, gameSettings(), &recorder), 0);
    EXPECT_TRUE(log.contains("AudioSessionInitialize() hiba"));
    EXPECT_TRUE(log.contains("AudioSessionGetProperty() hiba"));
    // A failed query counts as no other audio.
    EXPECT_TRUE(log.contains("setCategory:AVAudioSessionCategorySoloAmbient hiba"));
    EXPECT_EQ(recorder.calls.back(), "OnAppResume");
    CIphoneGame::destroyInstance();
}

TEST(PlatformOptions, CommandLinesParseOrAreRefused) {
    auto parse = [](std::vector<std::string> args, HostOptions& o, std::string& error) {
        args.insert(args.begin(), "zelvan");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        return parseHostOptions((int)argv.size(), argv.data(), o, error);
    };
    HostOptions o;
    std::string error;
    ASSERT_TRUE(parse({"--headless"}, o, error)) << error;
    EXPECT_TRUE(o.headless);
    EXPECT_TRUE(o.fixedDt);
    EXPECT_EQ(o.width, 540);
    EXPECT_EQ(o.height, 960);
    EXPECT_FALSE(o.metal);
    EXPECT_EQ(o.frames, -1);

    ASSERT_TRUE(parse({"--headless", "--size", "320x480", "--metal", "--frames=5", "--seconds", "2.5", "--seed", "42",
                       "--autopilot", "--script", "s.txt", "--screenshots", "shots", "--screenshot-every", "0",
                       "--documents", "docs", "--content", "content", "--url", "safestart"},
                      o, error))
        << error;
    EXPECT_EQ(o.width, 320);
    EXPECT_EQ(o.height, 480);
    EXPECT_TRUE(o.metal);
    EXPECT_EQ(o.frames, 5);
    EXPECT_EQ(o.seconds, 2.5);
    EXPECT_TRUE(o.hasSeed);
    EXPECT_EQ(o.seed, 42u);
    EXPECT_TRUE(o.autopilot);
    EXPECT_EQ(o.script, "s.txt");
    EXPECT_EQ(o.screenshots, "shots");
    EXPECT_EQ(o.screenshotEvery, 0.0);
    EXPECT_EQ(o.documents, "docs");
    EXPECT_EQ(o.content, "content");
    EXPECT_TRUE(o.hasURL);
    EXPECT_EQ(o.url, "safestart");

    const std::vector<std::vector<std::string>> bad = {
        {"--size", "540"},   {"--size", "0x10"}, {"--size", "10x10x"}, {"--frames", "-1"}, {"--frames", "many"},
        {"--seconds", "0"},  {"--seed", "-4"},   {"--frames"},          {"--bogus"},        {"--screenshot-every", "x"},
    };
    for (const auto& args : bad) {
        error.clear();
        EXPECT_FALSE(parse(args, o, error)) << args[0];
        EXPECT_FALSE(error.empty());
    }
}

TEST(PlatformOptions, AutopilotSeedAndDocumentsReachTheRun) {
    testsupport::TempDir dir;
    HostOptions options = headlessOptions();
    options.autopilot = true;
    options.hasSeed = true;
    options.seed = 7;
    options.documents = dir.file("docs/nested");
    PlatformRun run(options);
    EXPECT_TRUE(getLaunchSwitch("debug.autopilot", false));
    EXPECT_FALSE(getLaunchSwitch("debug.other", false));
    const int first = rand();
    srand(7);
    EXPECT_EQ(first, rand());
    EXPECT_EQ(platform::documentsPath(), dir.file("docs/nested"));
}

// However the documents folder is spelled (a trailing '/', "./", a link to it, "..", doubled
// slashes), it is one folder with one keychain beside it; a folder not made yet is named as it will
// be once made.
TEST(PlatformOptions, EverySpellingOfTheDocumentsFolderNamesOneFolderAndOneKeychain) {
    testsupport::TempDir dir;
    char* real = ::realpath(dir.path().c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    const std::string root = real;
    std::free(real);
    ASSERT_EQ(::mkdir((root + "/KA").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("KA", (root + "/KB").c_str()), 0);
    ASSERT_EQ(::mkdir((root + "/far").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root + "/far/away").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("far/away", (root + "/L").c_str()), 0);
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(root.c_str()), 0);
    const std::string before = platform::documentsPath();
    const struct {
        std::string spelling;
        std::string folder;
    } cases[] = {
        {"KA", root + "/KA"},
        {"KA/", root + "/KA"},
        {"./KA", root + "/KA"},
        {"KA//", root + "/KA"},
        {"sub/../KA/.", root + "/KA"},
        {"KB", root + "/KA"},
        {root + "/KB/", root + "/KA"},
        {"new//deeper/", root + "/new/deeper"},
        {"KB/new/../later", root + "/KA/later"},
        // Past a missing folder and back, the walk goes on through what exists: the link, and out
        // of where it leads.
        {"nope/../L/../D", root + "/far/D"},
        {"nope/deeper/../../L/", root + "/far/away"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spelling);
        platform::setDocumentsPath(c.spelling);
        EXPECT_EQ(platform::documentsPath(), c.folder);
        EXPECT_EQ(platform::keychainPath(), c.folder + ".keychain");
        std::string file;
        getDocumentsPath(file, "player.profile");
        EXPECT_EQ(file, c.folder + "/player.profile");
    }
    // Paths the system cannot walk: a file on the way, a link to nothing.
    testsupport::writeFile(root + "/a-file", "x");
    ASSERT_EQ(::symlink("nowhere", (root + "/dangling").c_str()), 0);
    for (const char* unwalkable : {"a-file/under", "a-file/..", "dangling", "dangling/under"}) {
        SCOPED_TRACE(unwalkable);
        std::string resolved, why;
        EXPECT_FALSE(platform::resolvePath(unwalkable, resolved, why));
        EXPECT_NE(why.find(std::string(unwalkable).substr(0, std::string(unwalkable).find('/'))), std::string::npos)
            << why;
    }
    platform::setDocumentsPath(before);
    EXPECT_EQ(::chdir(previous), 0);
}

// Present when AddressSanitizer's runtime is linked in (the test code itself is built without it).
extern "C" void __asan_init() __attribute__((weak));

namespace {

// A session's pattern: the renderer's load-time upload buffer (2.6 MB) freed, then one of the GL
// driver's stream buffers (1 MB and 48 bytes on a page boundary) made and freed. 0 when that buffer
// had a mapping of its own (the allocator's mapped bytes grew by it) and gave it back; 1 when it
// came from the heap.
int streamBufferAfterTheLoad(bool setUp) {
    if (setUp)
        CIphoneGame::SetUpAllocator();
    const size_t uploadBytes = 2700000;
    char* upload = static_cast<char*>(std::malloc(uploadBytes));
    if (!upload)
        return 2;
    std::memset(upload, 1, uploadBytes);
    std::free(upload);
    const size_t before = mallinfo2().hblkhd;
    void* block = nullptr;
    if (posix_memalign(&block, 4096, (1 << 20) + 48) != 0)
        return 2;
    const size_t during = mallinfo2().hblkhd;
    std::free(block);
    const size_t after = mallinfo2().hblkhd;
    return during >= before + (1 << 20) && after == before ? 0 : 1;
}

}  // namespace

// A stream buffer that comes from the heap may extend it for good (see SetUpAllocator): after the
// set-up it never does. Each case runs in a process of its own, whose heap has none of this one's
// free places; without the set-up the buffer does come from the heap, so the check can tell.
TEST(PlatformAllocator, StreamBuffersKeepMappingsOfTheirOwnAfterTheLoadsLargeBuffersGo) {
    if (&__asan_init)
        GTEST_SKIP() << "the sanitizers' allocator stands in for the C library's";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(streamBufferAfterTheLoad(true)), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(std::exit(streamBufferAfterTheLoad(false)), ::testing::ExitedWithCode(1), "");
}
