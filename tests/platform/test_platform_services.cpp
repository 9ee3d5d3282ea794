// The outside services as the game reaches them: interstitials, the rewarded video, the banner,
// analytics, local notifications, and the recording and offer operations that do nothing.

#include <functional>
#include <sstream>
#include <thread>

#include "NamedPipe.h"
#include "PlatformTestSupport.h"
#include "engine/plat_linux/AdServices.h"
#include "engine/plat_linux/Analytics.h"
#include "engine/plat_linux/LocalNotifications.h"
#include "engine/plat_linux/MainThreadQueue.h"
#include "engine/plat_linux/PlatformPaths.h"
#include "engine/services.h"

using namespace platformtest;

namespace {

class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
        setRoot(540, 960);
    }
    void TearDown() override { reset(); }
    // Called from both SetUp and TearDown, so a test that fails midway leaves no queued task or
    // recorded call for the next one; the video test also calls it before each of its cases.
    static void reset() {
        platform::clearMainThreadTasks();
        platform::resetAdServices();
        platform::resetAnalytics();
        platform::clearNotificationRecords();
    }
    // The lambda captures the size by value, so every query returns a fresh RootView that exists
    // and has that size, whenever it is asked for.
    static void setRoot(float width, float height) {
        platform::setRootViewSource([width, height] {
            platform::RootView root;
            root.exists = true;
            root.width = width;
            root.height = height;
            return root;
        });
    }
    // One turn of the main run loop.
    static void turn() { platform::runMainThreadTasks(); }

    // `_docs` is declared before `_stores` because members are built in declaration order and
    // `_stores` is given `_docs`'s path.
    testsupport::TempDir _docs;
    testsupport::ScopedStores _stores{testsupport::contentDir(), _docs.path()};
};

// The game's side of a rewarded video: counts the closes and the threads they arrived on.
class VideoWatcher : public VungleHandler {
public:
    // Recording the thread lets a test check that each close arrives on the thread that runs the
    // main queue, which here is the test's own.
    void onVideoClosed() override {
        ++closes;
        threads.push_back(std::this_thread::get_id());
    }
    int closes = 0;
    std::vector<std::thread::id> threads;
};

// Splits on '\n' with getline: a trailing newline adds no empty last element, and empty text gives
// an empty vector.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// ---------------------------------------------------------------------------------------------------
// Interstitials

TEST_F(ServicesTest, GameOverInterstitialShowsWhenCachedAndIsCachedAgain) {
    EXPECT_FALSE(hasChartboostInterstitial());
    showChartboostInterstitial();  // before any start: nothing shown, nothing asked for

    // Only this first start counts: the app id it passes is the one kept, and the second start
    // leaves `starts` at 1.
    startChartboost("a1f0c9e7b3d2a8f6c4e1b9d7", "0ef7efc0ec028a857cdc6d8062ebdcff8136f27f");
    startChartboost("other", "other");  // a second start starts nothing
    platform::InterstitialService& service = platform::interstitialService();
    EXPECT_EQ(service.starts, 1);
    EXPECT_EQ(service.appId, "a1f0c9e7b3d2a8f6c4e1b9d7");
    EXPECT_FALSE(hasChartboostInterstitial());  // the service answers on a later turn
    turn();
    ASSERT_TRUE(hasChartboostInterstitial());
    // Starting asks to cache both locations; Game Over has one request after the start, and
    // showing it adds a second.
    EXPECT_TRUE(service.locations["Main Menu"].cached);
    EXPECT_EQ(service.locations["Main Menu"].cacheRequests, 1);

    showChartboostInterstitial();
    EXPECT_EQ(service.locations["Game Over"].shows, 1);
    EXPECT_EQ(service.locations["Game Over"].cacheRequests, 2);  // the next one asked for at once
    EXPECT_FALSE(hasChartboostInterstitial());
    turn();
    EXPECT_EQ(service.dismissals, 1);
    EXPECT_TRUE(hasChartboostInterstitial());
    EXPECT_EQ(service.locations["Main Menu"].shows, 0);  // cached, never shown
}

TEST_F(ServicesTest, NoInterstitialForGameOverShowsNothingAndAsksForNothing) {
    // With Game Over never filling, `hasChartboostInterstitial` stays false, and the show neither
    // counts a show nor asks again, so the request count stays at the start's one.
    platform::interstitialService().locations["Game Over"].fills = false;
    startChartboost("id", "signature");
    turn();
    EXPECT_FALSE(hasChartboostInterstitial());
    EXPECT_TRUE(platform::interstitialService().locations["Main Menu"].cached);
    showChartboostInterstitial();
    EXPECT_EQ(platform::interstitialService().locations["Game Over"].shows, 0);
    EXPECT_EQ(platform::interstitialService().locations["Game Over"].cacheRequests, 1);
    EXPECT_EQ(platform::interstitialService().locations["Main Menu"].shows, 0);
}

// ---------------------------------------------------------------------------------------------------
// Rewarded video

TEST_F(ServicesTest, VideoClosesExactlyOnceOnTheMainThreadWhetherOrNotItPlays) {
    // `played` is 0 or 1, and the loop expects `failed` to be 1 - played, so each case must end in
    // exactly one of the two outcomes and in exactly one close.
    const struct {
        const char* name;
        bool fills, failsToPlay, offMainThread, root;
        int played;
    } cases[] = {
        {"plays", true, false, false, true, 1},
        {"plays, notices from the service's thread", true, false, true, true, 1},
        {"cached but fails to play", true, true, false, true, 0},
        {"cached but fails, service's thread", true, true, true, true, 0},
        {"nothing cached", false, false, false, true, 0},
        {"no root view to present on", true, false, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        if (c.root)
            setRoot(540, 960);
        platform::VideoService& video = platform::videoService();
        video.fills = c.fills;
        video.failsToPlay = c.failsToPlay;
        video.noticesOffMainThread = c.offMainThread;
        EXPECT_FALSE(isVungleAdCached());
        startVungle("402716367");
        EXPECT_TRUE(video.delegateSet);
        turn();
        EXPECT_EQ(isVungleAdCached(), c.fills);

        VideoWatcher watcher;
        playVungleAd(&watcher);
        EXPECT_EQ(watcher.closes, 0);  // never inside the call
        // Three turns leave room for the close to arrive even when the service notices on its own
        // thread and the notice is relayed through the main queue.
        for (int i = 0; i < 3; ++i)
            turn();
        EXPECT_EQ(video.played, c.played);
        EXPECT_EQ(video.failed, 1 - c.played);
        ASSERT_EQ(watcher.closes, 1);
        // The test thread is the one calling runMainThreadTasks, so a close that came straight
        // from the service's thread would show a different id here.
        EXPECT_EQ(watcher.threads[0], std::this_thread::get_id());
        // A video is cached again after each play.
        EXPECT_EQ(isVungleAdCached(), c.fills);
    }
}

// Two plays before any turn: the handler in use when each close is delivered is the second one, so
// both closes land on `second` and none on `first`.
TEST_F(ServicesTest, LaterPlayReplacesTheHandler) {
    startVungle("402716367");
    turn();
    VideoWatcher first, second;
    playVungleAd(&first);
    playVungleAd(&second);  // the first play's close comes after the handler changed
    for (int i = 0; i < 4; ++i)
        turn();
    EXPECT_EQ(first.closes, 0);
    EXPECT_EQ(second.closes, 2);

    // With a null handler the close is still delivered on a later turn but reaches no one, so
    // `second` keeps its count of 2.
    playVungleAd(nullptr);  // a close with no handler does nothing
    for (int i = 0; i < 3; ++i)
        turn();
    EXPECT_EQ(second.closes, 2);
}

// ---------------------------------------------------------------------------------------------------
// Banner

TEST_F(ServicesTest, BannerIsPlacedShownAndHidden) {
    // Before `createMopubBanner` the show answers false and the hide has nothing to act on.
    EXPECT_FALSE(showMopubBanner(0, 1));  // no banner yet
    hideMopubBanner();

    createMopubBanner("9a8b7c6d5e4f3a2b1c0d9e8f7a6b5c4d");
    platform::BannerView* banner = platform::bannerView();
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->adUnitId, "9a8b7c6d5e4f3a2b1c0d9e8f7a6b5c4d");
    // Against the 540 x 960 root, a 320 x 50 banner is centred at x = (540 - 320) / 2 = 110, and
    // it sits at the bottom edge at y = 960 - 50 = 910.
    EXPECT_FLOAT_EQ(banner->x, 110);  // centred at the bottom edge
    EXPECT_FLOAT_EQ(banner->y, 910);
    EXPECT_FLOAT_EQ(banner->width, 320);
    EXPECT_FLOAT_EQ(banner->height, 50);
    EXPECT_TRUE(banner->hidden);
    EXPECT_TRUE(banner->inViewTree);
    EXPECT_TRUE(banner->delegateSet);
    EXPECT_EQ(banner->loads, 1);

    // (top, bottom) -> y afterwards and the answer, from the banner at the bottom.
    const struct {
        int top, bottom;
        float y;
        bool atBottom;
    } steps[] = {
        {0, 1, 910, true}, {0, 1, 910, true}, {1, 1, 0, false}, {1, 1, 910, true},
        {1, 0, 0, false},  {0, 0, 0, false},  {0, 1, 910, true},
    };
    // Every show counts one refresh, even one that leaves the banner where it already was.
    int refreshes = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(::testing::Message() << s.top << ", " << s.bottom);
        EXPECT_EQ(showMopubBanner(s.top, s.bottom), s.atBottom);
        EXPECT_FLOAT_EQ(banner->y, s.y);
        EXPECT_FLOAT_EQ(banner->x, 110);
        EXPECT_FALSE(banner->hidden);
        EXPECT_TRUE(banner->autoRefresh);
        EXPECT_TRUE(banner->inViewTree);
        EXPECT_EQ(banner->refreshes, ++refreshes);
    }

    // Hiding stops auto-refresh and takes the banner out of the view tree, but the object is kept:
    // the next show puts the same pointer back.
    hideMopubBanner();
    EXPECT_TRUE(banner->hidden);
    EXPECT_FALSE(banner->autoRefresh);
    EXPECT_FALSE(banner->inViewTree);
    EXPECT_TRUE(showMopubBanner(0, 1));  // the same banner goes back into the root view
    EXPECT_EQ(platform::bannerView(), banner);
    EXPECT_TRUE(banner->inViewTree);
    EXPECT_FALSE(banner->hidden);
}

// With no root view the banner is reckoned against a 0 x 0 root: x = (0 - 320) / 2 = -160 and y =
// 0 - 50 = -50. It never enters the view tree, yet the show still answers true.
TEST_F(ServicesTest, BannerWithoutRootView) {
    platform::setRootViewSource(nullptr);
    createMopubBanner("unit");
    platform::BannerView* banner = platform::bannerView();
    ASSERT_NE(banner, nullptr);
    EXPECT_FLOAT_EQ(banner->x, -160);
    EXPECT_FLOAT_EQ(banner->y, -50);
    EXPECT_FALSE(banner->inViewTree);
    EXPECT_TRUE(showMopubBanner(0, 1));
    EXPECT_FLOAT_EQ(banner->y, -50);
    EXPECT_FALSE(banner->inViewTree);
}

// Under the platform game object the banner sits in the real root view: the host's window of
// 64 x 96 points.
TEST(PlatformServices, BannerAndVideoUnderThePlatformGameObject) {
    platform::clearMainThreadTasks();
    platform::resetAdServices();
    {
        PlatformRun run;
        createMopubBanner("unit");
        ASSERT_NE(platform::bannerView(), nullptr);
        // In the host's 64 x 96 window: x = (64 - 320) / 2 = -128 and y = 96 - 50 = 46.
        EXPECT_FLOAT_EQ(platform::bannerView()->x, (64.0f - 320.0f) * 0.5f);
        EXPECT_FLOAT_EQ(platform::bannerView()->y, 96.0f - 50.0f);
        EXPECT_TRUE(platform::bannerView()->inViewTree);

        startVungle("402716367");
        ASSERT_TRUE(run.turns(1));
        ASSERT_TRUE(isVungleAdCached());
        // Set after caching, so the play is attempted on a cached video and fails, and the close
        // still arrives once the host's loop has turned.
        platform::videoService().failsToPlay = true;
        VideoWatcher watcher;
        playVungleAd(&watcher);
        ASSERT_TRUE(run.turns(2));  // the host's run loop delivers the close
        EXPECT_EQ(watcher.closes, 1);
    }
    platform::clearMainThreadTasks();
    platform::resetAdServices();
}

// ---------------------------------------------------------------------------------------------------
// Analytics

TEST_F(ServicesTest, AnalyticsEventsLandOneLineEach) {
    // With no tracker the event is only counted as lost; it never reaches `sent` or the log file.
    sendAnalyticsEvent("menu main", "play", "", 1);  // no tracker yet: lost
    EXPECT_EQ(platform::analyticsService().lost, 1);

    startAnalytics("UA-90463807-4");
    const platform::AnalyticsService& service = platform::analyticsService();
    EXPECT_FALSE(service.reportUncaughtExceptions);
    EXPECT_DOUBLE_EQ(service.dispatchInterval, 20.0);
    EXPECT_EQ(service.logLevel, 1);
    EXPECT_EQ(service.trackerId, "UA-90463807-4");

    sendAnalyticsEvent("menu map", "start", "", 1);
    // `sent` keeps the label as given, while the log replaces the tab and the newline with spaces,
    // so each event stays one line of four tab-separated fields.
    sendAnalyticsEvent("menu results", "train", "Red\tline\nexpress", 1);
    sendAnalyticsEvent("menu results", "distance", "1234", 1);
    // Null action and label are written as empty fields, and the value -3 is written as it is.
    sendAnalyticsEvent("menu shop", nullptr, nullptr, -3);
    EXPECT_EQ(service.sent.size(), 4u);
    EXPECT_EQ(service.sent[1].label, "Red\tline\nexpress");

    EXPECT_EQ(platform::analyticsLogPath(), _docs.file("analytics.log"));
    const std::vector<std::string> expected = {
        "menu map\tstart\t\t1",
        "menu results\ttrain\tRed line express\t1",
        "menu results\tdistance\t1234\t1",
        "menu shop\t\t\t-3",
    };
    // The expected lines leave out the event sent before the start, since that one was lost.
    EXPECT_EQ(lines(testsupport::readFile(platform::analyticsLogPath())), expected);
}

// A pipe in place of a service's log is left alone at once: the game is never held until some
// other program reads it, and the call is still kept.
TEST_F(ServicesTest, APipeInPlaceOfAServiceLogNeverHoldsTheGame) {
    // Started once for both cases, so the analytics call is kept rather than lost; each service
    // has its own counter, so each case expects exactly 1.
    startAnalytics("UA-90463807-4");
    const struct {
        const char* log;
        std::function<void()> call;
        std::function<size_t()> kept;
    } cases[] = {
        {"analytics.log", [] { sendAnalyticsEvent("menu main", "play", "", 1); },
         [] { return platform::analyticsService().sent.size(); }},
        {"notifications.log", [] { scheduleLocalNotification("Come back", 60.0); },
         [] { return platform::notificationCalls().size(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        // A fresh named pipe at the log's path: `released()` staying false shows the call did not
        // wait on the pipe, and `kept()` of 1 shows the call was recorded anyway.
        testsupport::NamedPipe pipe(_docs.file(c.log));
        ASSERT_TRUE(pipe.made());
        c.call();
        EXPECT_FALSE(pipe.released()) << "the call waited on the pipe";
        EXPECT_EQ(1u, c.kept());
    }
}

// ---------------------------------------------------------------------------------------------------
// Local notifications, recording and offers

TEST_F(ServicesTest, EveryNotificationAsksPermissionAndRefusedOnesAreStillScheduled) {
    // Every scheduled notification asks for permission again, and each request asks for the same
    // set of types, 7.
    scheduleLocalNotification("Your train is ready", 0.0);
    EXPECT_EQ(platform::notificationPermissionRequests(), 1);
    EXPECT_EQ(platform::notificationPermissionTypes(), 7);
    // Refusing permission changes only the `allowed` flag recorded with the next notification;
    // that notification is still scheduled.
    platform::setNotificationsAllowed(false);
    scheduleLocalNotification("Come back", 60.0);
    EXPECT_EQ(platform::notificationPermissionRequests(), 2);

    const std::vector<platform::NotificationCall>& scheduled = platform::scheduledNotifications();
    ASSERT_EQ(scheduled.size(), 2u);
    EXPECT_EQ(scheduled[0].alertAction, "View");
    EXPECT_EQ(scheduled[0].sound, "default");
    EXPECT_EQ(scheduled[0].badge, 1);
    EXPECT_TRUE(scheduled[0].allowed);
    EXPECT_FALSE(scheduled[1].allowed);
    // Each notification carries a badge of 1, and the application badge is 1 after two of them,
    // not 2; cancelling clears the list and sets the badge to 0.
    EXPECT_EQ(platform::applicationBadge(), 1);
    cancelLocalNotifications();
    EXPECT_TRUE(platform::scheduledNotifications().empty());
    EXPECT_EQ(platform::applicationBadge(), 0);
}

// None of these calls queues main-thread work, checked through `pendingMainThreadTasks` at the
// end, and the recorder and the offer both report that they are unavailable.
TEST_F(ServicesTest, RecordingAndOffersDoNothing) {
    startRecorder(nullptr);
    EXPECT_FALSE(isRecorderSupported());
    startRecording();
    pauseRecording();
    resumeRecording();
    stopRecording();
    playLastRecording();
    startLeadBolt(nullptr);
    EXPECT_FALSE(isLeadBoltAdReady());
    showLeadBoltAd(1);
    EXPECT_EQ(platform::pendingMainThreadTasks(), 0u);
}

}  // namespace
