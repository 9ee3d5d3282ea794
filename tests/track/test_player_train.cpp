// The sample train driven frame by frame over a stand-in of the road (support_player.h).

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/ConfigStore.h"
#include "engine/platform.h"
#include "engine/utils.h"
#include "engine_game/Body.h"
#include "engine_game/Object.h"
#include "engine_game/Scene.h"
#include "engine_game/Transform.h"
#include "engine_game/World.h"
#include "engine_game/Camera.h"
#include "game/actors/ZelvanActorCharacter.h"
#include "game/actors/ZelvanActorPlayer.h"
#include "game/actors/ZelvanBoostKinds.h"
#include "game/actors/ZelvanNodeContainer.h"
#include "game/actors/ZelvanObjectTree.h"
#include "game/actors/ZelvanTrackServices.h"
#include "game/stage/ZelvanStageCamera.h"
#include "game/track/ZelvanLevelCamera.h"
#include "game/track/ZelvanRail.h"
#include "support_player.h"

using namespace Zelvan;
using namespace playertest;

namespace {

// The fixture's train carries the sample tuning. The numbers checked here (minimum 8, maximum 20,
// start speed 8) are the ones the later tests rely on when they count frames and speeds. The wreck
// actor must exist and start inactive.
TEST_F(PlayerTrainTest, SampleTuningIsRead) {
    EXPECT_EQ(_train->_playerName, "trainRed");
    EXPECT_FLOAT_EQ(_train->_speedMin, 8);
    EXPECT_FLOAT_EQ(_train->_speedMax, 20);
    EXPECT_FLOAT_EQ(_train->_railWheel1, -1.2f);
    EXPECT_EQ(_train->_brakeUpdates.size(), 3u);
    EXPECT_EQ(_train->_cameraDeath, "camera_death");
    ASSERT_NE(_train->_actorCrash, nullptr);
    ASSERT_NE(_train->_actorHit, nullptr);
    EXPECT_FALSE(_train->_actorCrash->_active) << "the wreck waits outside the world";
    EXPECT_FLOAT_EQ(_train->_startGoods._speed, 8);
}

TEST_F(PlayerTrainTest, TenSecondsOfRunningFollowTheSpeedCurveWithoutJumps) {
    place(_train);
    Vector3 last;
    float worstStep = 0;
    bool first = true;
    // The test name calls these 600 frames ten seconds, so 240 frames are the 4 s that the comment
    // below refers to.
    for (int i = 0; i < 600; ++i) {
        frame(_train);
        const Vector3 p = shownPosition();
        // The first frame has no earlier pose to compare with, so its step is skipped rather than
        // measured from the origin.
        if (!first)
            worstStep = std::max(worstStep, (p - last).length());
        first = false;
        last = p;
        if (i == 239) {  // 4 s of 8: half-way from minimum to maximum
            // The speed rises linearly from 8 to 20 over 8 s. At the end of frame 239 (the 240th),
            // that gives 8 + 12 * 4/8 = 14.
            EXPECT_NEAR(_train->_goods._speed, 14.0f, 0.1f);
        }
    }
    EXPECT_FLOAT_EQ(_train->_goods._speed, 20.0f);
    // No frame may move the shown pose further than top speed times one frame, plus 0.05 of slack.
    EXPECT_LT(worstStep, 20.0f * kDt + 0.05f) << "the pose jumped between two rail pieces";
    // The first 8 s average 14, about 112, and the last 2 s at 20 add about 40, roughly 152 in
    // all. So 140 leaves some margin.
    EXPECT_GT(_train->_goods._distance, 140.0f);
    // The train starts on the middle lane at x = 0 and never leaves it here.
    EXPECT_NEAR(shownPosition().x, 0.0f, 1e-3f);
}

TEST_F(PlayerTrainTest, RailChangeArcPeaksAtHalfTimeAndLandsOnTheNewLane) {
    place(_train);
    for (int i = 0; i < 30; ++i)
        frame(_train);
    RoadSlot left, right;
    // Fills the left and right slots with the neighbouring rails. This test only uses the left
    // one.
    _road->findSwitchRails(left, right, _train, 0, 10, 0, 1);
    ASSERT_NE(left.rail, nullptr);
    _train->jumpLeft(left.rail, left.level);
    EXPECT_EQ(_train->getAction(), ActorPlayer::Action_JumpLeft);
    float peak = 0;
    int peakFrame = -1;
    Vector3 last = shownPosition();
    float worstStep = 0;
    // Forty frames outlast the 0.5 s (30 frame) jump, so the change is over when the loop ends.
    for (int i = 1; i <= 40; ++i) {
        frame(_train);
        worstStep = std::max(worstStep, (shownPosition() - last).length());
        last = shownPosition();
        // The comparison is strict, so peakFrame records the first frame that reaches the highest
        // offset.
        if (_train->_currentOffset.z > peak) {
            peak = _train->_currentOffset.z;
            peakFrame = i;
        }
    }
    EXPECT_NEAR(peak, _train->_jumpHeight, 1e-3f);
    EXPECT_EQ(peakFrame, 15) << "jumpTime 0.5 s: the top at 0.25 s";
    EXPECT_EQ(_train->getAction(), ActorPlayer::Action_Run);
    // The left lane lies at x = -2, 2 units from the middle lane the train started on.
    EXPECT_NEAR(shownPosition().x, -2.0f, 1e-3f);
    EXPECT_LT(worstStep, 0.5f);
    EXPECT_EQ(_train->getRoad(0).rail, left.rail) << "the continuation follows the new lane";
}

// The sample train casts its shadow from the line it runs along, below the arc of a rail change:
// the shadow follows it across to the new lane and stays on the ground however high it jumps.
TEST_F(PlayerTrainTest, TheShadowFollowsARailChangeOnTheGround) {
    ASSERT_NE(_train->_nodes, nullptr);
    // The shadow entry is looked up by the name "game" in the train's node container.
    ShadowEntry* entry = _train->_nodes->findShadow("game");
    ASSERT_NE(entry, nullptr) << "the sample train casts a shadow";
    Object* shadow = entry->shadow;
    ASSERT_NE(shadow, nullptr);
    place(_train);
    for (int i = 0; i < 30; ++i)
        frame(_train);
    ASSERT_FALSE(shadow->_hidden);
    // The ground height is taken while the train runs flat, before any jump, and serves as the
    // reference for every later frame.
    const float groundZ = shadow->getWorldPosition().z;
    EXPECT_LT(groundZ, shownPosition().z);
    EXPECT_NEAR(shadow->getWorldPosition().x, shownPosition().x, 1e-3f);
    EXPECT_NEAR(shadow->getWorldPosition().y, shownPosition().y, 0.05f);

    RoadSlot left, right;
    _road->findSwitchRails(left, right, _train, 0, 10, 0, 1);
    ASSERT_NE(left.rail, nullptr);
    _train->jumpLeft(left.rail, left.level);
    float highest = 0;
    for (int i = 1; i <= 40; ++i) {
        frame(_train);
        SCOPED_TRACE(i);
        highest = std::max(highest, _train->_currentOffset.z);
        // Removing the jump offset from the shown position leaves the point on the line beneath
        // the arc. The shadow must sit there in x and y.
        const Vector3 line = shownPosition() - _train->_currentOffset;
        ASSERT_NEAR(shadow->getWorldPosition().x, line.x, 0.02f);
        ASSERT_NEAR(shadow->getWorldPosition().y, line.y, 0.05f);
        // The shadow's height must stay at the recorded ground level throughout the arc.
        ASSERT_NEAR(shadow->getWorldPosition().z, groundZ, 0.02f);
    }
    EXPECT_GT(highest, 0.3f) << "the train jumped";
    EXPECT_NEAR(shadow->getWorldPosition().x, -2.0f, 0.02f) << "on the new lane";
}

TEST_F(PlayerTrainTest, LeapLastsItsTrackLengthAndStartsItsConductorWithSeconds) {
    place(_train);
    frame(_train);
    const float start = _train->_goods._distance;
    _train->leap();
    EXPECT_TRUE(_train->isLeaping());
    float highest = 0;
    int frames = 0;
    // The 1000 frame cap stops the loop if the leap never ends.
    while (_train->isLeaping() && frames < 1000) {
        frame(_train);
        highest = std::max(highest, shownPosition().z);
        ++frames;
    }
    // One more frame after isLeaping turns false lets the final advance of the leap land in the
    // distance.
    frame(_train);
    const float travelled = _train->_goods._distance - start;
    // The leap timer's duration is a track length. The tolerance allows two frames at the minimum
    // speed 8, plus 0.2.
    EXPECT_NEAR(travelled, _train->_leapTimer._duration, 8.0f * 2 * kDt + 0.2f);
    EXPECT_GT(highest, _train->_leapHeight);
    // With the speed forced to 0, a second leap must not raise a fatal failure.
    _train->_goods._speed = 0;
    EXPECT_NO_FATAL_FAILURE(_train->leap());
}

TEST_F(PlayerTrainTest, BrakeDragsTheSpeedDownToTheMinimumOnly) {
    place(_train);
    // 480 frames are 8 s, enough to climb from 8 to the maximum 20.
    for (int i = 0; i < 480; ++i)
        frame(_train);
    ASSERT_NEAR(_train->totalSpeed(), 20.0f, 1e-3f);
    _train->brake();
    // Each accepted brake adds one to the "analyticsBrake" goods counter.
    EXPECT_FLOAT_EQ(_train->_goods.get("analyticsBrake")._amount, 1);
    _train->brake();  // locked: refused, not counted
    EXPECT_FLOAT_EQ(_train->_goods.get("analyticsBrake")._amount, 1);
    for (int i = 0; i < 30; ++i)
        frame(_train);
    EXPECT_NEAR(_train->totalSpeed(), 14.0f, 0.01f) << "the first brake line takes 6 at full level";
    // The brake still drags here. From 9, the drag would pull the total below 8, so the result is
    // clamped at the minimum 8.
    _train->_goods._speed = 9;
    frame(_train);
    EXPECT_NEAR(_train->totalSpeed(), 8.0f, 1e-4f) << "never below the minimum";
}

// The brake light shows for the whole brake, and the plate of the train's menu look never shows
// in a run, whatever shows and hides the train as a whole (start, damage flashes).
TEST_F(PlayerTrainTest, SwitchedOffPartsStayHiddenAndTheBrakeLightStaysOnWhileBraking) {
    // The three parts are found by name in the train's object tree. Each must exist before its
    // visibility can be checked.
    Object* plate = findObjectByName(_train, "menu_plate");
    Object* cab = findObjectByName(_train, "cab");
    Object* light = findObjectByName(_train, "brake_light");
    ASSERT_NE(plate, nullptr);
    ASSERT_NE(cab, nullptr);
    ASSERT_NE(light, nullptr);
    place(_train);
    for (int i = 0; i < 120; ++i)
        frame(_train);
    for (int i = 0; i < 60; ++i) {
        // The hit lands on frame 10, so the plate is checked on frames both before and during the
        // damage flash.
        if (i == 10)
            _train->hit(1);  // the damage flash hides and shows the train
        frame(_train);
        ASSERT_TRUE(plate->_hidden) << "frame " << i;
    }
    // These 120 frames let the damage flash end, so the train and cab are shown again before the
    // brake starts.
    for (int i = 0; i < 120; ++i)
        frame(_train);
    ASSERT_FALSE(_train->_hidden);
    EXPECT_FALSE(cab->_hidden);
    EXPECT_TRUE(light->_hidden) << "no brake yet";

    _train->brake();
    int shown = 0, frames = 0;
    // The loop counts only the frames in which the brake envelope runs. It stops at the first
    // frame after the envelope ends.
    for (int i = 0; i < 180; ++i) {
        frame(_train);
        if (!_train->_brakeEnvelope.isRunning())
            break;
        ++frames;
        shown += light->_hidden ? 0 : 1;
    }
    // The brake must last more than 60 frames, and the light must be shown on each one of them.
    EXPECT_GT(frames, 60);
    EXPECT_EQ(shown, frames) << "the brake light went out during the brake";
    for (int i = 0; i < 10; ++i)
        frame(_train);
    EXPECT_TRUE(light->_hidden) << "and out after it";
    EXPECT_TRUE(plate->_hidden);
}

TEST_F(PlayerTrainTest, DashFollowsItsCurve) {
    place(_train);
    _train->dash();
    frame(_train, 0);  // dt 0: timers hold, the curve is read at r = 1
    EXPECT_NEAR(_train->_goods._dashSpeed, 0.0f, 1e-3f);
    for (int i = 0; i < 30; ++i)
        frame(_train);
    // Half-way (r = 0.5): the full dash, between dashMin and dashMax by the speed.
    const float k = (_train->_goods._speed - 8) / 12;
    // With dashMin 10 and dashMax 15 implied by the formula, a speed of 14 gives k = 0.5 and an
    // expected dash of 12.5.
    EXPECT_NEAR(_train->_goods._dashSpeed, 10 + 5 * k, 0.2f);
    // Together with the 30 frames above, these make 70 frames, which runs past the dash's end, so
    // its speed returns to 0.
    for (int i = 0; i < 40; ++i)
        frame(_train);
    EXPECT_FLOAT_EQ(_train->_goods._dashSpeed, 0);
}

TEST_F(PlayerTrainTest, HitsThenCrashAndRetryLeavesTheWreckOutsideTheWorld) {
    place(_train);
    frame(_train);
    // Energy starts at 100, so the first hit leaves 60.
    _train->hit(40);
    _train->hit(40);  // within the second of immunity: ignored
    EXPECT_FLOAT_EQ(_train->_goods._energy, 60);
    // 61 frames run past the one second of immunity, so the next hit counts: 60 - 40 = 20.
    for (int i = 0; i < 61; ++i)
        frame(_train);
    _train->hit(40);
    EXPECT_FLOAT_EQ(_train->_goods._energy, 20);
    for (int i = 0; i < 61; ++i)
        frame(_train);
    _train->hit(20);  // exactly to 0: a crash
    EXPECT_TRUE(_train->isCrashed());
    ASSERT_TRUE(_train->_actorCrash->_active);
    EXPECT_NEAR((_train->_actorCrash->getWorldPosition() - _train->getWorldPosition()).length(), 0.0f, 1e-3f)
        << "the wreck starts where the train was";
    // A second crash call must not recompute the fling vector.
    const Vector3 fling = _train->_crashFling1;
    _train->crash();  // twice: nothing new
    EXPECT_EQ(_train->_crashFling1, fling);
    frame(_train);
    EXPECT_TRUE(_train->_hidden) << "with a wreck the train itself is hidden";
    // The crashed train stands still. Only the wreck moves.
    EXPECT_EQ(_train->getVelocity(), Vector3());

    // The reset takes the wreck out of the world and refills the energy to 100.
    _train->reset();
    EXPECT_FALSE(_train->_actorCrash->_active);
    EXPECT_FLOAT_EQ(_train->_goods._energy, 100);
    place(_train);
    for (int i = 0; i < 60; ++i)
        frame(_train);
    EXPECT_EQ(_train->getAction(), ActorPlayer::Action_Run);
    EXPECT_FALSE(_train->_actorCrash->_active);
    _train->hit(20);
    EXPECT_FALSE(_train->isCrashed()) << "the retry starts with full energy and no crash left over";
    EXPECT_FLOAT_EQ(_train->_goods._energy, 80);
    // Deactivating and reactivating a running train must not bring the wreck back.
    _train->setActive(false);
    _train->setActive(true);
    EXPECT_FALSE(_train->_actorCrash->_active) << "activating a running train keeps the wreck out";
}

TEST_F(PlayerTrainTest, BoostsActAndExpire) {
    ConfigStore::instance();
    place(_train);
    // The word set here drives the letter boost checked below.
    _train->setWord("rail");
    frame(_train);
    auto give = [&](const char* name) {
        Boost* b = _boosts.acquire(name);
        EXPECT_NE(b, nullptr) << name;
        _train->addBoost(b);
        return b;
    };
    give("coinsFive");
    give("doubler");
    frame(_train);
    // The first five coins count once. The doubler only raises the multiplier to 2, so the next
    // five coins add 10, giving 15.
    EXPECT_FLOAT_EQ(_train->_goods.get("coins")._amount, 5);
    EXPECT_FLOAT_EQ(_train->_goods.get("coins")._multiplier, 2);
    give("coinsFive");
    frame(_train);
    EXPECT_FLOAT_EQ(_train->_goods.get("coins")._amount, 15);
    give("magnet");
    give("turbo");
    give("lettera");
    give("repair");
    give("shield");
    // Energy is set to 50 before the repair takes effect, so the repair adds 35 and the check
    // reads 85.
    _train->_goods._energy = 50;
    frame(_train);
    EXPECT_TRUE(_train->_goods._magnetActive);
    EXPECT_FLOAT_EQ(_train->_goods._magnetSphere, 20);
    EXPECT_TRUE(_train->_goods._speedActive);
    EXPECT_TRUE(_train->_goods._shieldActive);
    // After the letter boost, the missing letters read "ril".
    EXPECT_EQ(_train->_goods._missingLetters, "ril");
    EXPECT_FLOAT_EQ(_train->_goods._energy, 85);
    // 540 frames (9 s) let every timed boost run out, so the list empties and the multiplier
    // returns to 1.
    for (int i = 0; i < 60 * 9; ++i)
        frame(_train);
    EXPECT_FALSE(_train->_goods._magnetActive);
    EXPECT_FLOAT_EQ(_train->_goods._magnetSphere, 0);
    EXPECT_FALSE(_train->_goods._speedActive);
    EXPECT_FLOAT_EQ(_train->_goods._speedUp, 0);
    EXPECT_FLOAT_EQ(_train->_goods.get("coins")._multiplier, 1) << "the doubler restored the multiplier";
    EXPECT_EQ(_train->_boosts.size(), 0u);

    // A second onlyOne boost replaces the first.
    Boost* first = give("turbo");
    frame(_train);
    Boost* second = give("doubler");
    frame(_train);
    frame(_train);
    // Two frames after the doubler arrives, the cut turbo is still listed while it fades out.
    EXPECT_EQ(_train->_boosts.size(), 2u) << "the turbo fades out after its cut";
    EXPECT_NE(first, second);
    EXPECT_TRUE(static_cast<BoostSpeed*>(first)->_cut);
    EXPECT_FALSE(_train->_goods._speedActive) << "a cut turbo sets no flags";
    for (int i = 0; i < 40; ++i)
        frame(_train);
    // After 40 more frames only the doubler remains, as the same object that was handed in.
    ASSERT_EQ(_train->_boosts.size(), 1u);
    EXPECT_EQ(_train->_boosts[0], second);

    // The reset empties the boost list and restores the goods to their start values, coins and
    // multiplier included.
    _train->reset();
    EXPECT_EQ(_train->_boosts.size(), 0u);
    EXPECT_FLOAT_EQ(_train->_goods.get("coins")._amount, 0) << "reset restores the goods";
    EXPECT_FLOAT_EQ(_train->_goods.get("coins")._multiplier, 1);
}

TEST_F(PlayerTrainTest, DoublerCutBeforeItsFirstFrameAfterAResetLeavesTheMultiplier) {
    place(_train);
    frame(_train);
    Boost* doubler = _boosts.acquire("doubler");
    ASSERT_NE(doubler, nullptr);
    _train->addBoost(doubler);
    frame(_train);
    ASSERT_FLOAT_EQ(_train->_goods.get("coins")._multiplier, 2);
    // The reset gives back the factor the running doubler raised, so the multiplier drops to 1 at
    // once.
    _train->reset();  // gives the raised doubler back while it runs
    ASSERT_FLOAT_EQ(_train->_goods.get("coins")._multiplier, 1);

    Boost* again = _boosts.acquire("doubler");
    // The container hands out the same idle doubler object again. This is what makes the cut below
    // act on a reused boost.
    ASSERT_EQ(again, doubler) << "the idle doubler is handed out again";
    _train->addBoost(again);
    // The doubler is cut before any frame lets it raise the multiplier, so its expiry must not
    // lower the multiplier either.
    again->deactivate();  // cut before it ever raised the multiplier
    frame(_train);
    EXPECT_EQ(_train->_boosts.size(), 0u);
    EXPECT_FLOAT_EQ(_train->_goods.get("coins")._multiplier, 1) << "nothing raised, nothing lowered";
}

TEST_F(PlayerTrainTest, BrakeEnergyRandomAndCameraBoosts) {
    CameraStacks stacks;
    StageCamera camera(world());
    // One level camera is created for each name listed under "camera.cameras" in the config.
    for (const std::string& name : ConfigStore::instance().getList("camera.cameras"))
        stacks.addCamera(LevelCamera::create(name));
    stacks.bind(&camera, _train);
    _train->_cameras = &stacks;
    place(_train);
    frame(_train);
    _train->brake();
    // 150 frames after the brake, the envelope is locked. That is the state the brake charge acts
    // on.
    for (int i = 0; i < 150; ++i)
        frame(_train);
    ASSERT_TRUE(_train->_brakeEnvelope.isLocked());
    _train->addBoost(_boosts.acquire("brakecharge"));
    frame(_train);
    // The brake charge sets the envelope's delay to 0.1.
    EXPECT_NEAR(_train->_brakeEnvelope._delay, 0.1f, 1e-6f);

    Boost* flyby = _boosts.acquire("flyby");
    _train->addBoost(flyby);
    frame(_train);
    // The flyby boost pushes "camera_boost" onto the stack and turns on the shield while it runs.
    EXPECT_EQ(stacks.top(), stacks.findCamera("camera_boost"));
    EXPECT_TRUE(_train->_goods._cameraActive);
    EXPECT_TRUE(_train->_goods._shieldActive);
    for (int i = 0; i < 200; ++i)
        frame(_train);
    EXPECT_EQ(stacks.top(), nullptr) << "popped at its end";

    Boost* surprise = _boosts.acquire("surprise");
    ASSERT_NE(surprise, nullptr);
    // The surprise boost reports a non-empty inner name, which is the boost it stands for.
    EXPECT_FALSE(surprise->getInnerName().empty());
    _train->addBoost(surprise);
    frame(_train);
    // The stacks live only in this test, so the train's pointer to them is cleared before they go
    // out of scope.
    _train->_cameras = nullptr;
}

TEST_F(PlayerTrainTest, RailChangeBouncesBackOnce) {
    place(_train);
    for (int i = 0; i < 30; ++i)
        frame(_train);
    Rail* origin = _train->getRoad(0).rail;
    RoadSlot left, right;
    _road->findSwitchRails(left, right, _train, 0, 10, 0, 1);
    // Before any rail change, updateRailJump reports false and changes nothing.
    EXPECT_FALSE(_train->updateRailJump()) << "no rail change, no bounce";
    _train->jumpLeft(left.rail, left.level);
    for (int i = 0; i < 6; ++i)
        frame(_train);
    // Six frames into the change, the collision bounces the train back: the action turns to
    // JumpRight and the road returns to the origin rail.
    ASSERT_TRUE(_train->updateRailJump());
    EXPECT_EQ(_train->getAction(), ActorPlayer::Action_JumpRight);
    EXPECT_EQ(_train->getRoad(0).rail, origin);
    // The same change bounces only once. A second call returns false and keeps the action.
    EXPECT_FALSE(_train->updateRailJump()) << "a second collision of the same change";
    EXPECT_EQ(_train->getAction(), ActorPlayer::Action_JumpRight);
    for (int i = 0; i < 40; ++i)
        frame(_train);
    EXPECT_EQ(_train->getAction(), ActorPlayer::Action_Run);
    EXPECT_NEAR(shownPosition().x, 0.0f, 1e-3f) << "back on the lane it came from";
}

TEST_F(PlayerTrainTest, CharacterRidesThenFliesToTheCamera) {
    // Identity rotation rows, so the fox is created unrotated at the origin with unit scale.
    Vector3 rows[3] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};
    auto* fox = dynamic_cast<ActorCharacter*>(world()->createObject(
        nullptr, "objects/characters/fox.object", "Fox", PropertyList(), 1, rows, Vector3(), Vector3(1, 1, 1), nullptr));
    ASSERT_NE(fox, nullptr);
    StageCamera camera(world());
    camera.attach();
    camera.setTrack(_road.get());
    _train->setCharacter(fox);
    EXPECT_EQ(_train->getCharacter(), fox);
    place(_train);
    // Placing the train sets the character running.
    EXPECT_TRUE(fox->_running);
    for (int i = 0; i < 60; ++i) {
        frame(_train);
        camera.update(kDt, _road->level(0), _train, Vector3(), 0);
    }
    // After a second of running, the character sits exactly on the train's character node.
    tracktest::expectVec(fox->getWorldPosition(), _train->_characterNode->getWorldPosition(), 1e-4f);

    _train->crash();
    EXPECT_FALSE(fox->_running) << "the character dies with the train";
    const float flyTime = _train->_characterDieFlyTimer._duration;
    const float cameraTime = _train->_characterDieCameraTimer._duration;
    const Vector3 start = fox->getWorldPosition();
    // Projects the fox's offset from the camera onto the camera's normalised axes. This gives its
    // position in camera space.
    auto inCamera = [&]() {
        const Matrix4& cw = camera.getCamera()->_transform->_world;
        const Vector3 d = fox->getWorldPosition() - cw.getTranslation();
        return Vector3(d.dot(cw.row3(0).normalized()), d.dot(cw.row3(1).normalized()),
                       d.dot(cw.row3(2).normalized()));
    };
    float lastDistance = 1e9f;
    int frames = 0;
    // The loop stops half a frame before the fly time, so rounding can't add a frame. Each frame
    // must bring the fox no further from the camera.
    for (; frames * kDt < flyTime - kDt * 0.5f; ++frames) {
        frame(_train);
        camera.update(kDt, _road->level(0), _train, Vector3(), 0);
        const float d = inCamera().length();
        ASSERT_LE(d, lastDistance + 1e-4f) << "closer every frame, frame " << frames;
        lastDistance = d;
    }
    frame(_train);
    const Vector3 a = _train->_crashFling1;
    // When the fly ends, the fox rests at crashFling1 in camera space. That is 1.5 units along the
    // camera's negative z axis.
    tracktest::expectVec(inCamera(), a, 1e-3f);
    EXPECT_NEAR(inCamera().z, -1.5f, 1e-3f) << "1.5 in front of the lens";
    EXPECT_GT((start - fox->getWorldPosition()).length(), 2.0f);
    // Facing the camera: its forward axis points back at the lens.
    const Vector3 back = camera.getCamera()->_transform->_world.row3(2).normalized();
    EXPECT_GT(fox->_transform->_world.row3(1).normalized().dot(back), 0.99f);

    // After the camera timer plus one frame, the fox rests at crashFling2 in camera space.
    for (int i = 0; i * kDt < cameraTime + kDt; ++i)
        frame(_train);
    tracktest::expectVec(inCamera(), _train->_crashFling2, 1e-3f);

    // Reset brings it back onto the train; detach lets it go.
    _train->reset();
    place(_train);
    frame(_train);
    tracktest::expectVec(fox->getWorldPosition(), _train->_characterNode->getWorldPosition(), 1e-4f);
    // Detaching releases the character and deactivates it.
    _train->detach();
    EXPECT_EQ(_train->getCharacter(), nullptr);
    EXPECT_FALSE(fox->_active);
    _train = nullptr;
}

TEST_F(PlayerTrainTest, TeardownWithAWreckAndABoostInTheList) {
    place(_train);
    frame(_train);
    _train->addBoost(_boosts.acquire("magnet"));
    _train->addBoost(_boosts.acquire("turbo"));
    frame(_train);
    // The crash deactivates both boosts, but they stay listed until the next update.
    _train->crash();
    // Deactivated, but still listed until the next update; the wreck lies in the world.
    EXPECT_EQ(_train->_boosts.size(), 2u);
    EXPECT_TRUE(_train->_actorCrash->_active);
    // Detaching clears the boost list and drops the wreck, and every boost goes back to the
    // container.
    _train->detach();
    EXPECT_EQ(_train->_boosts.size(), 0u);
    EXPECT_EQ(_train->_actorCrash, nullptr);
    EXPECT_EQ(_boosts.active().size(), 0u) << "every boost went back to its container";
    _train = nullptr;  // the world deletes it with the rest
}

TEST_F(PlayerTrainTest, LeadInMovesOnTheStraightBeforeTheRail) {
    // The train is placed 3 units before the rail starts, on the lead-in straight.
    place(_train, 1, -3.0f);
    const float y0 = _train->getRoad(0).rail->getPosition().y;
    // Advancing 2 units moves the train from -3 to -1.
    _train->advance(2.0f, nullptr, nullptr);
    EXPECT_FLOAT_EQ(_train->getRoad(0).distance, -1.0f);
    _train->update(kDt);
    // With railWheel1 at -1.2, the pose lies at y0 - 1 + 1.2 = y0 + 0.2.
    EXPECT_NEAR(_train->_currentPose.position.y, y0 - 1.0f - _train->_railWheel1, 1e-3f);
    // These 2 units carry the train from -1 past the rail's start. The road distance stops at 0,
    // and the remaining 1 shows as the rail's own distance.
    _train->advance(2.0f, nullptr, nullptr);
    EXPECT_FLOAT_EQ(_train->getRoad(0).distance, 0.0f);
    EXPECT_NEAR(_train->getRoad(0).rail->getDistance(), 1.0f, 1e-4f);
}

TEST_F(PlayerTrainTest, NoRailHasNoSegmentFlags) {
    // The train was never placed, so it has no rail: its flags are 0, and advancing reports 0.
    EXPECT_EQ(_train->getRailFlags(), 0u);
    EXPECT_EQ(_train->advance(1, nullptr, nullptr), 0);
}

TEST_F(PlayerTrainTest, TakeOverKeepsItsOwnName) {
    place(_train);
    _train->_goods.get("coins")._amount = 42;
    _train->_goods._distance = 99;
    ActorPlayer* blue = makeTrain("trainBlue");
    ASSERT_NE(blue, nullptr);
    // takeOver copies the goods and the action from the red train, but the blue train keeps its
    // own name.
    blue->takeOver(_train);
    EXPECT_EQ(blue->_playerName, "trainBlue");
    EXPECT_FLOAT_EQ(blue->_goods.get("coins")._amount, 42);
    EXPECT_FLOAT_EQ(blue->_goods._distance, 99);
    EXPECT_EQ(blue->getAction(), ActorPlayer::Action_Run);
    // The blue train is detached here, so nothing of it is left attached after the test.
    blue->detach();
}

// Each case holds config text for section [t], an optional user-default key and value that are set
// while the tuning loads, and the expected results.
struct TuningCase {
    const char* config;
    const char* prefKey;
    const char* prefValue;
    float speedMin, speedMax, wheel2, jumpTime;
};

class PlayerTuningTest : public tracktest::TrackWorldTest, public ::testing::WithParamInterface<TuningCase> {};

TEST_P(PlayerTuningTest, RulesAndOverrides) {
    const TuningCase& c = GetParam();
    loadConfig(std::string("[t]\n") + c.config);
    // The preference is set only around loadTuning and removed right after, so it can't leak into
    // later cases.
    if (c.prefKey)
        platform::setUserDefault(c.prefKey, c.prefValue);
    ActorPlayer train(world(), nullptr, nullptr);
    train.loadTuning("t");
    if (c.prefKey)
        platform::removeUserDefault(c.prefKey);
    EXPECT_FLOAT_EQ(train._speedMin, c.speedMin);
    EXPECT_FLOAT_EQ(train._speedMax, c.speedMax);
    EXPECT_FLOAT_EQ(train._railWheel2, c.wheel2);
    EXPECT_FLOAT_EQ(train._jumpTime, c.jumpTime);
    // Whatever the config says, the start speed must land inside the range that was read.
    EXPECT_GE(train._startGoods._speed, train._speedMin);
    EXPECT_LE(train._startGoods._speed, train._speedMax);
}

// Swapped bounds read back sorted (30 and 20 become 20 and 30). A railWheel2 of 0 still reads back
// 1. The jump time preference is used for 0.4, and reads 0 for "-2", "fast" and "nan". Cases are
// named by their index.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerTuningTest,
    ::testing::Values(TuningCase{"speedMin = 30\nspeedMax = 20\n", nullptr, nullptr, 20, 30, 1, 0.5f},
                      TuningCase{"railWheel1 = 0\nrailWheel2 = 0\n", nullptr, nullptr, 5, 20, 1, 0.5f},
                      TuningCase{"", "playerjumptime_pref", "0.4", 5, 20, 1, 0.4f},
                      TuningCase{"", "playerjumptime_pref", "-2", 5, 20, 1, 0.0f},
                      TuningCase{"", "playerjumptime_pref", "fast", 5, 20, 1, 0.0f},
                      TuningCase{"", "playerjumptime_pref", "nan", 5, 20, 1, 0.0f}),
    [](const ::testing::TestParamInfo<TuningCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(PlayerTrainTest, ZeroTimesDoNotDivideByZero) {
    // Both times are zeroed before placing, so the waggle and the rail change run with zero
    // durations.
    _train->_waggleTime = 0;
    _train->_jumpTime = 0;
    place(_train);
    frame(_train);
    _train->waggleLeft();
    frame(_train);
    EXPECT_TRUE(std::isfinite(shownPosition().x));
    _train->waggleBack();
    frame(_train);
    frame(_train);
    RoadSlot left, right;
    _road->findSwitchRails(left, right, _train, 0, 10, 0, 1);
    // Even with a zero jump time, the change is complete after one frame, on the right lane at x =
    // 2, with a finite position.
    _train->jumpRight(right.rail, right.level);
    frame(_train);
    EXPECT_TRUE(std::isfinite(shownPosition().x));
    EXPECT_NEAR(shownPosition().x, 2.0f, 1e-3f);
}

}  // namespace
