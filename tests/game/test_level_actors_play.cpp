// The sample levels' actors in a run of the real game: the horn drops the meadow's barrier through
// its animation group (and only when the cry is on), the enemy train rides a random group of rides
// with its chimney smoking and its roof light glowing from the level's start, and engine and
// waggon keep their shadows on the ground.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "engine_game/Transform.h"
#include "game/actors/ZelvanActorAnimator.h"
#include "game/actors/ZelvanActorEnemy.h"
#include "game/actors/ZelvanActorItem.h"
#include "game/actors/ZelvanEffectContainer.h"
#include "game/actors/ZelvanNodeContainer.h"
#include "game/track/ZelvanLevel.h"
#include "game/track/ZelvanRoad.h"
#include "game/stage/ZelvanControl.h"

namespace {

class LevelActorsPlayTest : public GameFixture {
protected:
    LevelActorsPlayTest() { _drawEvery = 60; }

    void start(const std::string& fixture, bool autopilot) {
        _seed = 7;
        load(fixture, autopilot);
        ASSERT_FALSE(HasFatalFailure());
        _player = _stage->getPlayer();
        _menu->startRun();
        ASSERT_EQ(_stage->getState(), Stage::StateRunning);
    }

    // Every actor of a type on the road's levels, the current level's first.
    std::vector<Actor*> actorsOf(int32_t type) const {
        std::vector<Actor*> out;
        Road* road = _stage->getRoad();
        for (const std::vector<Level*>* list : {&road->aheadLevels, &road->behindLevels})
            for (Level* level : *list) {
                if (!level || !level->scene)
                    continue;
                for (const std::vector<Object*>* nodes : {&level->scene->_nodes, &level->placedObjects})
                    for (Object* node : *nodes)
                        if (node && node->_typeId == type)
                            out.push_back(static_cast<Actor*>(node));
            }
        return out;
    }

    // A swipe down the screen: with the brake off and the cry on, the horn.
    void swipeDown() {
        touch(InputTouchBegan, Vector3(0.5f, 0.4f, 0));
        frame();
        for (int i = 1; i <= 4; ++i) {
            touch(InputTouchMoved, Vector3(0.5f, 0.4f + 0.03f * (float)i, 0));
            frame();
        }
        touch(InputTouchEnded, Vector3(0.5f, 0.52f, 0));
        frame();
    }

    ActorPlayer* _player = nullptr;
};

// The barrier stands beside the first level's right lane; it starts its move only from the horn.
TEST_F(LevelActorsPlayTest, TheHornDropsTheBarrierAcrossTheRailOnlyWhenTheCryIsOn) {
    const struct {
        const char* name;
        const char* fixture;
        bool moves;
    } cases[] = {
        {"cry on, brake off", "[control]\ncryEnable = true\nbrakeEnable = false\n", true},
        {"the sample's control: the down swipe brakes", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.fixture, false);
        ASSERT_FALSE(HasFatalFailure());
        // Ride on until a barrier stands within the horn's reach ahead.
        ActorObstacle* barrier = nullptr;
        for (int i = 0; i < 900 && !barrier; ++i) {
            frame();
            for (Actor* a : actorsOf(TypeActorObstacle)) {
                const Vector3 d = a->getWorldPosition() - _player->getWorldPosition();
                if (d.dot(_player->_transform->_world.row3(1).normalized()) > 10 && d.length() < 0.6f * _player->_cryRadius)
                    barrier = static_cast<ActorObstacle*>(a);
            }
        }
        ASSERT_NE(barrier, nullptr) << "the meadow's levels place barriers";
        ASSERT_NE(barrier->_animator, nullptr);
        EXPECT_FALSE(barrier->_started);
        EXPECT_EQ(barrier->_animMove, "barrierMove");
        // The key frames move the object file's top node, below the level's node.
        Object* arm = barrier->_animation ? barrier : nullptr;
        for (Object* child : barrier->_children)
            if (!arm && child->_animation)
                arm = child;
        ASSERT_NE(arm, nullptr);
        EXPECT_GT(arm->_transform->_world.row3(2).normalized().z, 0.95f) << "upright until its move";

        swipeDown();
        frames(3);
        EXPECT_EQ(barrier->_started, c.moves);
        if (c.moves) {
            ASSERT_NE(barrier->_animator->_current, nullptr) << "the move is a group";
            EXPECT_EQ(barrier->_animator->_current->name, "barrierMove");
            EXPECT_TRUE(barrier->_animator->isPlaying());
        }
        // The drop (24 key frames) and the bounce (12) at 24 a second: the whole group in 1.5 s.
        frames(120);
        EXPECT_EQ(barrier->_animator->_current, nullptr) << "an ordered group without loop ends";
        EXPECT_FALSE(barrier->_animator->isPlaying());
        const Vector3 up = arm->_transform->_world.row3(2).normalized();
        if (c.moves) {
            EXPECT_LT(std::fabs(up.z), 0.3f) << "the arm lies down after its bounce";
            // It falls towards the train's rails, not away from them.
            const Vector3 side = _player->_transform->_world.row3(0).normalized();
            const float railSide = (_player->getWorldPosition() - barrier->getWorldPosition()).dot(side);
            EXPECT_GT(up.dot(side) * railSide, 0.0f) << "it falls across the rails";
        } else {
            EXPECT_GT(up.z, 0.95f) << "no horn, no move";
        }
        unload();
    }
}

TEST_F(LevelActorsPlayTest, EnemyTrainsRideAGroupSmokeAndKeepTheirShadowsOnTheGround) {
    start("", true);
    ASSERT_FALSE(HasFatalFailure());
    // Ride on until the current level carries an engine and its waggons, and a while longer.
    Road* road = _stage->getRoad();
    auto onCurrentLevel = [&](int32_t type) {
        std::vector<Actor*> out;
        Level* level = road->aheadLevels.empty() ? nullptr : road->aheadLevels.front();
        if (level)
            for (Object* node : level->placedObjects)
                if (node && node->_typeId == type)
                    out.push_back(static_cast<Actor*>(node));
        return out;
    };
    std::vector<Actor*> engines, waggons;
    for (int i = 0; i < 1200 && (engines.empty() || waggons.empty()); ++i) {
        frame();
        engines = onCurrentLevel(TypeActorEnemyTrain);
        waggons = onCurrentLevel(TypeActorEnemyWaggon);
    }
    ASSERT_FALSE(engines.empty());
    ASSERT_FALSE(waggons.empty());
    frames(30);
    ASSERT_FALSE(_player->isCrashed());

    Actor* engine = engines.front();
    ASSERT_NE(engine->_animator, nullptr);
    ASSERT_NE(engine->_animator->_current, nullptr) << "the ride is a looping group";
    EXPECT_EQ(engine->_animator->_current->name, "ride");
    EXPECT_TRUE(engine->_animator->isPlaying());

    ASSERT_NE(engine->_effects, nullptr);
    EffectContainer::Effect* puff = engine->_effects->find("puff");
    ASSERT_NE(puff, nullptr) << "the chimney's effect comes from the object file";
    EXPECT_NE(puff->_psEmitterInstance, nullptr) << "the run smokes";
    EffectContainer::Effect* glow = engine->_effects->find("default");
    ASSERT_NE(glow, nullptr) << "the roof light's effect plays by itself";
    EXPECT_TRUE(glow->_autoPlay);
    EXPECT_NE(glow->_psEmitterInstance, nullptr) << "started with its level";

    // Both shadows are placed: the plates left the casters (0.3 above the rails) for the ground.
    struct Expected {
        Actor* actor;
        size_t probes;
    } shadows[] = {{engine, 0}, {waggons.front(), 2}};
    for (const Expected& e : shadows) {
        ASSERT_NE(e.actor->_nodes, nullptr);
        ASSERT_EQ(e.actor->_nodes->_shadows.size(), 1u) << e.actor->getSourceName();
        const ShadowEntry& shadow = e.actor->_nodes->_shadows.front();
        EXPECT_EQ(shadow.mode, NodeContainer::ShadowRaycast);
        EXPECT_TRUE(shadow.oriented);
        EXPECT_EQ(shadow.probes.size(), e.probes);
        ASSERT_NE(shadow.shadow, nullptr);
        ASSERT_NE(shadow.caster, nullptr);
        const float drop = shadow.caster->getWorldPosition().z - shadow.shadow->getWorldPosition().z;
        EXPECT_GT(drop, 0.2f) << e.actor->getSourceName() << ": the plate lies on the ground below its caster";
        EXPECT_LT(drop, 0.4f) << e.actor->getSourceName();
    }
    EXPECT_EQ(waggons.front()->_nodes->_wheels.size(), 2u) << "one wheel from the object file, one configured";
}

}  // namespace
