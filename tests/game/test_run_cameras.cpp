// The run's cameras and the stargate over the whole game: the sample content loaded through the
// loader on headless EGL, fixed 1/60 s frames, a fixed seed, a temporary documents folder and
// OpenAL's null driver. Each region films its runs through its own start camera whichever way the
// run was started, the stage camera follows the level's up axis, and a battery carried in full
// into a new run opens that run's stargate.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "engine_game/Camera.h"
#include "engine_game/Transform.h"
#include "game/actors/ZelvanActorStargate.h"
#include "game/track/ZelvanLevel.h"
#include "game/track/ZelvanLevelCamera.h"
#include "game/track/ZelvanLevelSet.h"
#include "game/track/ZelvanRoad.h"

using namespace Zelvan;

namespace {

const float kDegPerRad = 57.29578f;

// Where the camera stands and looks, in the train's own frame: a straight view from behind has
// no sideways part in either.
struct Pose {
    Vector3 eye;      // camera position minus train position, on the train's axes
    Vector3 forward;  // the direction looked in, on the train's axes
    float yawDegrees() const { return std::atan2(forward.x, forward.y) * kDegPerRad; }
};

class RunCameras : public GameFixture {
protected:
    RunCameras() { _seed = 2024; }

    void SetUp() override {
        GameFixture::SetUp();
        if (HasFatalFailure())
            return;
        load(_fixture, false);
        ASSERT_FALSE(HasFatalFailure());
        // A first start offers the tutorial; the player goes to the main menu instead.
        _menu->_tutorialDue = false;
        _menu->enterMainMenu();
        ASSERT_TRUE(reaches("main"));
        player = _stage->getPlayer();
    }

    Pose pose() const {
        const Matrix4& train = player->_transform->_world;
        const Vector3 x = train.row3(0).normalized(), y = train.row3(1).normalized(), z = train.row3(2).normalized();
        Camera* camera = _stage->getStageCamera()->getCamera();
        Vector3 rows[3];
        camera->getRotation(rows);
        const Vector3 d = camera->getPosition() - train.getTranslation();
        const Vector3 f = -rows[2].normalized();
        Pose p;
        p.eye = Vector3(d.dot(x), d.dot(y), d.dot(z));
        p.forward = Vector3(f.dot(x), f.dot(y), f.dot(z));
        return p;
    }

    // The run goes on for a second on a train that meets nothing it cannot pass.
    Pose poseAfterASecond() {
        EXPECT_EQ(_stage->getState(), Stage::StateRunning);
        player->_godMode = 1;
        frames(60);
        return pose();
    }

    // MAIN MENU -> PLAY -> START.
    void startFromTheMainMenu() {
        ASSERT_TRUE(reaches("main"));
        fire("onMainStart");
        ASSERT_TRUE(reaches("map"));
        fire("onMapStart");
        ASSERT_TRUE(reaches("hud"));
    }

    // The train rides on unguarded until it crashes (the sample's dead end stops every lane), and
    // the run's end screens are declined until the results come.
    void crashToTheResults() {
        player->_godMode = 0;
        player->_autopilot = 0;
        for (int i = 0; i < 60 * 300 && !player->isCrashed(); ++i)
            frame();
        ASSERT_TRUE(player->isCrashed());
        ASSERT_NE(_stage->_cameraStacks._stacks[Stage::CameraDeath].size(), 0u) << "the death camera films the crash";
        for (int i = 0; i < 1200 && current() != "results"; ++i) {
            if (current() == "revive" && activates("revive"))
                fire("onReviveNo");
            else if (current() == "surprise" && activates("surprise"))
                fire("onSurpriseboxOpen");
            frame();
        }
        ASSERT_EQ(current(), "results");
        ASSERT_TRUE(activates("results"));
    }

    std::string _fixture;  // configuration read before the sample's
    ActorPlayer* player = nullptr;
};

// ---- The region's start camera ----

TEST_F(RunCameras, EveryRegionNamesACameraThatExistsAndFilmsItsRun) {
    for (LevelGroupSet* set : _stage->getLevelGroupSets()) {
        ASSERT_FALSE(set->startCamera.empty()) << set->key;
        EXPECT_NE(_stage->findCamera(set->startCamera), nullptr)
            << set->key << " names start camera " << set->startCamera;
    }
    startFromTheMainMenu();
    ASSERT_EQ(_stage->getLevelGroupSet()->key, "regionMeadow");
    const LevelCamera* run = _stage->findCamera("run");
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(_stage->_cameraStacks.top(), run);
    // The stage camera took the region camera's values, not the menu's.
    const StageCamera* camera = _stage->getStageCamera();
    EXPECT_EQ(camera->_cameraFov, run->_fov);
    // (The menus' spin of the camera is turned back when they leave, to within rounding.)
    EXPECT_NEAR(camera->_cameraOffset.x, run->_offset.x, 1e-3f);
    EXPECT_NEAR(camera->_cameraOffset.y, run->_offset.y, 1e-3f);
    EXPECT_NEAR(camera->_cameraOffset.z, run->_offset.z, 1e-3f);
}

TEST_F(RunCameras, PopReportsWhetherAnEntryWasRemoved) {
    const LevelCamera* run = _stage->findCamera("run");
    ASSERT_NE(run, nullptr);
    const int32_t handle = _stage->pushCamera(Stage::CameraBoost, run);
    ASSERT_NE(handle, 0);
    EXPECT_TRUE(_stage->popCamera(handle));
    EXPECT_FALSE(_stage->popCamera(handle)) << "an entry goes once";
    EXPECT_FALSE(_stage->popCamera(0));
}

// ---- The same straight view whichever way the run began ----

TEST_F(RunCameras, RunsStartedFromTheMainMenuTheResultsAndTheMapLookTheSame) {
    startFromTheMainMenu();
    const Pose fromMain = poseAfterASecond();
    EXPECT_LT(std::fabs(fromMain.yawDegrees()), 2.0f) << "the run is seen from behind the train";
    EXPECT_LT(fromMain.eye.y, 0.0f) << "the camera stands behind the train";

    crashToTheResults();
    fire("onResultsRestart");
    ASSERT_TRUE(reaches("hud"));
    const Pose runAgain = poseAfterASecond();

    crashToTheResults();
    fire("onResultsMap");
    ASSERT_TRUE(reaches("map"));
    ASSERT_TRUE(activates("map"));
    fire("onMapStart");
    ASSERT_TRUE(reaches("hud"));
    const Pose fromMap = poseAfterASecond();

    struct Case {
        const char* path;
        Pose pose;
    };
    for (const Case& c : {Case{"RUN AGAIN", runAgain}, Case{"MAP then START", fromMap}}) {
        EXPECT_NEAR(c.pose.yawDegrees(), fromMain.yawDegrees(), 1.0f) << c.path;
        EXPECT_NEAR(c.pose.eye.x, fromMain.eye.x, 0.1f) << c.path;
        EXPECT_NEAR(c.pose.eye.y, fromMain.eye.y, 0.1f) << c.path;
        EXPECT_NEAR(c.pose.eye.z, fromMain.eye.z, 0.1f) << c.path;
    }
}

// ---- Which camera films which stretch ----

// The sample's stretch under a roof (then up in the air), the one stretch its level groups film
// through the close tunnel camera.
const char* const kTunnelLevel = "scenes/l05.txt";

// Runs that go on in their region: no dead end, no way out to the other region.
class EndlessRunCameras : public RunCameras {
protected:
    EndlessRunCameras() {
        _fixture = "[meadow_end]\nacChance = 0\n[hills_end]\nacChance = 0\n[hills_out]\nacChance = 0\n";
    }
};

// A run in each region on a train that passes whatever it meets: the level camera in force is the
// tunnel camera on the tunnel's stretch and the run camera everywhere else, and the run's picture
// is taken from behind and above the train in the hills as in the meadow.
TEST_F(EndlessRunCameras, TheTunnelCameraFilmsOnlyTheTunnelStretchInEveryRegion) {
    const LevelCamera* run = _stage->findCamera("run");
    const LevelCamera* tunnel = _stage->findCamera("tunnel");
    ASSERT_NE(run, nullptr);
    ASSERT_NE(tunnel, nullptr);
    startFromTheMainMenu();
    ASSERT_EQ(_stage->getLevelGroupSet()->key, "regionMeadow");
    const Pose meadow = poseAfterASecond();

    for (const char* region : {"regionMeadow", "regionHills"}) {
        SCOPED_TRACE(region);
        if (_stage->getLevelGroupSet()->key != region) {
            ASSERT_TRUE(_stage->changeLevelGroupSet(region));
        }
        if (std::string(region) == "regionHills") {
            const Pose hills = poseAfterASecond();
            EXPECT_NEAR(hills.eye.y, meadow.eye.y, 0.3f) << "as far behind the train";
            EXPECT_NEAR(hills.eye.z, meadow.eye.z, 0.3f) << "as high above it";
            EXPECT_NEAR(hills.yawDegrees(), meadow.yawDegrees(), 1.0f);
        }
        player->_godMode = 1;
        player->_autopilot = 1;
        int tunnelFrames = 0, filmedByTunnel = 0, elsewhereNotRun = 0, afterTheTunnel = 0;
        // On until the run has left a tunnel's stretch for a while (the draws of the level groups
        // decide when one comes). The battery stays empty: no stargate takes the run away.
        for (int i = 0; i < 60 * 600 && afterTheTunnel < 120; ++i) {
            player->_goods.get("battery")._amount = 0;
            _stage->_battery = 0;
            frame();
            ASSERT_EQ(_stage->getLevelGroupSet()->key, region) << "the run stays in its region";
            const Level* level = _stage->getRoad()->getCurrentLevel();
            ASSERT_NE(level, nullptr);
            const std::vector<CameraStacks::Entry>& levelCameras = _stage->_cameraStacks._stacks[Stage::CameraLevelSet];
            ASSERT_EQ(levelCameras.size(), 1u) << "one level camera at a time";
            const LevelCamera* camera = levelCameras.back().camera;
            if (level->getName() == kTunnelLevel) {
                ++tunnelFrames;
                filmedByTunnel += camera == tunnel;
            } else {
                afterTheTunnel += tunnelFrames > 0;
                if (camera != run) {
                    ++elsewhereNotRun;
                    ADD_FAILURE() << "frame " << i << " on " << level->getName() << " of group " << level->group->key
                                  << " filmed by " << (camera ? camera->_name : std::string("nothing"));
                    break;
                }
            }
        }
        EXPECT_EQ(elsewhereNotRun, 0);
        EXPECT_EQ(afterTheTunnel, 120) << "the run passed the tunnel's stretch and went on";
        EXPECT_EQ(filmedByTunnel, tunnelFrames) << "the tunnel camera films its stretch";
    }
}

// ---- The level's up axis ----

TEST_F(RunCameras, TheStageCameraTakesItsUpFromTheLevel) {
    startFromTheMainMenu();
    Level* level = _stage->getRoad()->getCurrentLevel();
    ASSERT_NE(level, nullptr);
    // A level whose up is its own x axis: the camera must take it from the level, not world z.
    const int32_t axisUp = level->axisUp;
    level->axisUp = 0;
    const Vector3 up = level->getUpAxis();
    ASSERT_LT(up.dot(Vector3(0, 0, 1)), 0.5f) << "the fixture's up differs from world z";
    StageCamera* camera = _stage->getStageCamera();
    camera->reset();
    camera->update(0, level, player, Vector3(), 0);
    const Vector3 got = camera->_up;
    level->axisUp = axisUp;
    EXPECT_NEAR(got.x, up.x, 1e-4f);
    EXPECT_NEAR(got.y, up.y, 1e-4f);
    EXPECT_NEAR(got.z, up.z, 1e-4f);
}

// ---- A full battery carried into the next run ----

Level* aheadWithName(Stage* stage, const std::string& name) {
    for (Level* level : stage->getRoad()->aheadLevels)
        if (level->getName() == name)
            return level;
    return nullptr;
}

TEST_F(RunCameras, ABatteryCarriedInFullQueuesTheNextRunsStargate) {
    startFromTheMainMenu();
    // The run charged its battery in full and crashed before its gate: the stage saw it full.
    crashToTheResults();
    player->_goods.get("battery")._amount = 100;
    _stage->_battery = 100;

    // The next run carries the battery over.
    fire("onResultsRestart");
    ASSERT_TRUE(reaches("hud"));
    ASSERT_EQ(player->_goods.get("battery")._amount, 100.0f);
    _stage->advanceRoad(0);
    Level* gate = aheadWithName(_stage, "scenes/l03.txt");
    ASSERT_NE(gate, nullptr) << "the new run's road leads to a stargate";
    int gates = 0;
    for (Level* level : _stage->getRoad()->aheadLevels)
        gates += level->getName() == "scenes/l03.txt";
    EXPECT_EQ(gates, 1);

    // ... and the train rides through it into the other region.
    player->_godMode = 1;
    player->_autopilot = 1;
    for (int i = 0; i < 60 * 120 && _stage->getLevelGroupSet()->key == "regionMeadow"; ++i)
        frame();
    EXPECT_EQ(_stage->getLevelGroupSet()->key, "regionHills");
    EXPECT_EQ(_stage->_cameraStacks.top(), _stage->findCamera("run"));
}

// ---- Content errors ----

class RunCameraContent : public GameFixture {};

TEST_F(RunCameraContent, AStartCameraThatNamesNoCameraIsAContentError) {
    // The region names its camera by the section, which is not the camera's name.
    testsupport::LogCapture log;
    load("[regionMeadow]\nstartCamera = camera_run\n", false);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GE(log.count("Start camera(camera_run) of level set(regionMeadow) names no level camera!"), 1)
        << log.all();
}

}  // namespace
