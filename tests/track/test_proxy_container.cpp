// The proxy container: loading, the visibility test with its difficulty ramp and delays, the
// per-level limits and types, the weighted draw, the group chosen per placeholder deciding what
// is spawned, and pools back at their baseline after repeated place and remove cycles.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "ProxyFixtures.h"
#include "engine/ConfigStore.h"
#include "engine/plat_linux/RunServices.h"
#include "engine_game/Object.h"
#include "engine_game/Scene.h"
#include "engine_game/World.h"
#include "game/actors/ZelvanObjectTree.h"
#include "game/track/ZelvanProxyContainer.h"
#include "support_atmo.h"

namespace {

using atmotest::peekRandom;
using atmotest::TrackWorldTest;
using Zelvan::ProxyContainer;
using Zelvan::ProxyGroup;

class ProxyTest : public TrackWorldTest {
protected:
    void SetUp() override {
        for (const char* name : {"a", "b", "c"})
            writeData(std::string("objects/") + name + ".object",
                      contentwriter::writeObjectFile(atmotest::boxObject(name, true, {{"coll", "box"}})));
    }
    ProxyContainer& load(const std::string& config) {
        loadConfig(config);
        _proxies.reset(ProxyContainer::create());
        _proxies->load(world(), "deco");
        return *_proxies;
    }
    std::unique_ptr<ProxyContainer> _proxies;
};

// pEmpty's only group, gNone, lists no object files, so the group is dropped, and then the proxy
// is dropped because it has no group left. gNone disappears from pTree the same way, which leaves
// gTree as its only group.
TEST_F(ProxyTest, LoadReadsWeightedPairsAndSkipsGroupsWithoutFiles) {
    ProxyContainer& c = load(
        "[deco]\nproxies = { pTree pEmpty pSign }\n"
        "[pTree]\nobjectName = tree\nnumPerLevel = 2.7\ngroups = { gNone gTree }\n"
        "[gNone]\nvisibleDelayMin = 3\n"
        "[gTree]\nobjectFiles = { 2 objects/a.object heavy objects/b.object 3 }\ntypePerLevel = 0.5\n"
        "difficultyVisiblePercentMin = 20\nvisibleDelayMin = 1\nvisibleDelayMax = 1\n"
        "[pEmpty]\nobjectName = nothing\ngroups = { gNone }\n"
        "[pSign]\nobjectName = sign\nnumPerLevel = -3\ngroups = { gSign }\n"
        "[gSign]\nname = Signs\nobjectFiles = { 1 objects/a.object }\n");
    // Of the three proxies named in deco, only pTree and pSign remain, and they keep their listed
    // order.
    ASSERT_EQ(c._proxies.size(), 2u);
    const Zelvan::Proxy& tree = *c._proxies[0];
    EXPECT_EQ(tree.name, "tree");
    // 2.7 is read as the whole number 2.
    EXPECT_EQ(tree.numPerLevel, 2);
    ASSERT_EQ(tree.groups.size(), 1u);
    const ProxyGroup& g = *tree.groups[0];
    EXPECT_EQ(g.name, "gTree");
    // A fractional typePerLevel of 0.5 reads as 0, the same as having no level types.
    EXPECT_EQ(g.typePerLevel, 0);
    EXPECT_EQ(g.difficultyVisiblePercentMin, 20.0f);
    // No maximum is given, so it stays at 100.
    EXPECT_EQ(g.difficultyVisiblePercentMax, 100.0f);
    // With both delay bounds at 1, the first due time of the group is exactly 1.
    EXPECT_EQ(g.nextVisible, 1.0f);
    ASSERT_EQ(g.objects.size(), 2u);  // the odd last word is ignored
    EXPECT_EQ(g.objects[0].weight, 2.0f);
    EXPECT_EQ(g.objects[1].weight, 0.0f);  // a weight that is no number
    EXPECT_EQ(g.objects[0].pool, world()->getObjectPool("objects/a.object"));
    EXPECT_EQ(g.objects[1].pool, world()->getObjectPool("objects/b.object"));
    const Zelvan::Proxy& sign = *c._proxies[1];
    // A negative count of -3 reads as 0.
    EXPECT_EQ(sign.numPerLevel, 0);
    // A group's own name key replaces its section name; gTree has none and keeps "gTree".
    EXPECT_EQ(sign.groups[0]->name, "Signs");
    EXPECT_EQ(sign.groups[0]->objects[0].pool, g.objects[0].pool);  // one pool a file

    // clear() drops every proxy but keeps the clock at 7, so a later spawn finds no matching proxy
    // and returns null.
    c.addTime(7);
    c.clear();
    EXPECT_TRUE(c._proxies.empty());
    EXPECT_EQ(c._time, 7.0f);
    EXPECT_EQ(c.spawn("tree1", false), nullptr);
}

// A decoration the content names but does not ship refuses the start, naming the file.
TEST_F(ProxyTest, MissingObjectFileRefusesTheStart) {
    // The refusal is shared platform state, so it is emptied before and after the test to keep
    // other tests from seeing it.
    platform::clearContentRefusal();
    loadConfig("[deco]\nproxies = { pTree }\n[pTree]\nobjectName = tree\ngroups = { gTree }\n"
               "[gTree]\nobjectFiles = { 1 objects/a.object 1 objects/missing.object }\n");
    testsupport::LogCapture log;
    // The container is built directly rather than through the fixture's load(). Loading goes on
    // past the missing file, and the log line and the refusal are the only outcomes checked.
    ProxyContainer c;
    c.load(world(), "deco");
    EXPECT_TRUE(log.contains("Object file(objects/missing.object) not found!"));
    const std::string refusal = platform::contentRefusal();
    // rfind with position 0 returns 0 only when the refusal text begins with this prefix.
    EXPECT_EQ(refusal.rfind("the game cannot start: '", 0), 0u) << refusal;
    EXPECT_NE(refusal.find("/data/objects/missing.object' does not load"), std::string::npos) << refusal;
    platform::clearContentRefusal();
}

// The ramp runs the group percentage from 20 to 80 over 60 seconds and then holds it. That value
// is scaled by the node's 50: at time 30 it is 20 + 60 * 30 / 60 = 50, and half of that is 25.
TEST_F(ProxyTest, VisibilityFollowsTheDifficultyRamp) {
    ProxyContainer& c = load("[deco]\nproxies = { pTree }\n[pTree]\nobjectName = tree\ngroups = { gTree }\n"
                             "[gTree]\ndifficultyVisiblePercentMin = 20\ndifficultyVisiblePercentMax = 80\n"
                             "difficultyVisiblePercentTime = 60\nobjectFiles = { 1 objects/a.object }\n");
    // A node of percentage 50 shows with 10 % at time 0, 25 % at 30 and 40 % from 60 on.
    const struct {
        float time, percent;
    } cases[] = {{0, 10}, {30, 25}, {60, 40}, {600, 40}};
    for (const auto& k : cases) {
        // The clock is set directly so each case sits at a known point on the ramp.
        c._time = k.time;
        int shown = 0;
        for (int i = 0; i < 400; ++i) {
            // peekRandom reads the upcoming random value without using it up, so the expected
            // outcome of hasProxy's draw is known beforehand. A draw shows when draw * 100 is at
            // or below the percentage.
            const bool expected = peekRandom() * 100.0f <= k.percent;
            ASSERT_EQ(c.hasProxy("tree7", 50), expected) << "time " << k.time;
            shown += expected;
        }
        // Over 400 real draws the share shown must land within 0.08 of the target, which also
        // checks that the generator spreads its values evenly.
        EXPECT_NEAR(shown / 400.0, k.percent / 100.0, 0.08) << "time " << k.time;
    }
    // No proxy matches: false, and nothing is drawn.
    const float next = peekRandom();
    // No proxy name begins "house1", because the only proxy here is tree.
    EXPECT_FALSE(c.hasProxy("house1", 100));
    EXPECT_EQ(peekRandom(), next);
}

// Both groups halve what reaches them. The first tests 80 * 0.5 = 40 with draw r1, and only when
// that fails does the second test 40 * 0.5 = 20 with draw r2.
TEST_F(ProxyTest, EachGroupStartsFromThePreviousGroupsPercentage) {
    ProxyContainer& c = load("[deco]\nproxies = { pTree }\n[pTree]\nobjectName = tree\ngroups = { gHalfA gHalfB }\n"
                             "[gHalfA]\ndifficultyVisiblePercentMin = 50\ndifficultyVisiblePercentMax = 50\n"
                             "objectFiles = { 1 objects/a.object }\n"
                             "[gHalfB]\ndifficultyVisiblePercentMin = 50\ndifficultyVisiblePercentMax = 50\n"
                             "objectFiles = { 1 objects/b.object }\n");
    for (int i = 0; i < 300; ++i) {
        // peekRandom(0) and peekRandom(1) read the next two values without using them, one for
        // each group's possible draw.
        const float r1 = peekRandom(0), r2 = peekRandom(1);
        // 80 % halved to 40 for the first group, halved again to 20 for the second.
        const bool first = r1 * 100 <= 40;
        ASSERT_EQ(c.hasProxy("tree", 80), first || r2 * 100 <= 20);
        if (first) {
            // Exactly one value was used, so a passing group ends the search over the groups.
            ASSERT_EQ(peekRandom(), r2);  // the second group drew nothing
        }
    }
}

// pTree is due every 5 seconds and pHouse every 20. Only a group that has shown gets a new due
// time from updateDelays.
TEST_F(ProxyTest, DelaysPassGroupsOverAndRenewOnlyWhenDue) {
    ProxyContainer& c = load("[deco]\nproxies = { pTree pHouse }\n"
                             "[pTree]\nobjectName = tree\ngroups = { gTree }\n"
                             "[gTree]\nvisibleDelayMin = 5\nvisibleDelayMax = 5\nobjectFiles = { 1 objects/a.object }\n"
                             "[pHouse]\nobjectName = house\ngroups = { gHouse }\n"
                             "[gHouse]\nvisibleDelayMin = 20\nvisibleDelayMax = 20\nobjectFiles = { 1 objects/b.object }\n");
    // The clock is moved first so that reset can be seen putting it back to 0.
    c.addTime(3);
    c.reset();
    EXPECT_EQ(c._time, 0.0f);
    ProxyGroup& tree = *c._proxies[0]->groups[0];
    ProxyGroup& house = *c._proxies[1]->groups[0];
    // reset draws the first due time, which is 0 + 5.
    EXPECT_EQ(tree.nextVisible, 5.0f);
    // 4.9 is short of the due time 5, so the group is skipped, as the next check shows.
    c.addTime(4.9f);
    const float next = peekRandom();
    EXPECT_FALSE(c.hasProxy("tree1", 100));
    EXPECT_EQ(peekRandom(), next);  // passed over without a draw
    // 4.9 + 0.1 reaches the due time, so the group draws and, at 100 %, shows.
    c.addTime(0.1f);
    EXPECT_TRUE(c.hasProxy("tree1", 100));
    c.updateDelays();
    // The new due time is the current 5 plus the 5-second delay. FLOAT_EQ is used because 4.9 +
    // 0.1 need not be exactly 5 in float.
    EXPECT_FLOAT_EQ(tree.nextVisible, 10.0f);
    // pHouse was never asked for and did not show, so its due time stays where reset put it.
    EXPECT_EQ(house.nextVisible, 20.0f);
    // The clock is still at 5, which is before the new due time of 10.
    EXPECT_FALSE(c.hasProxy("tree1", 100));
}

// Signs are capped at 2 a level. Trees use one drawn type a level out of a and b, while bushes
// draw per object from b and c. Twelve levels give each random outcome many chances to vary.
TEST_F(ProxyTest, PerLevelLimitAndLevelTypes) {
    ProxyContainer& c = load("[deco]\nproxies = { pSign pTree pBush }\n"
                             "[pSign]\nobjectName = sign\nnumPerLevel = 2\ngroups = { gSign }\n"
                             "[gSign]\nobjectFiles = { 1 objects/a.object }\n"
                             "[pTree]\nobjectName = tree\ngroups = { gTree }\n"
                             "[gTree]\ntypePerLevel = 1\nobjectFiles = { 1 objects/a.object 1 objects/b.object }\n"
                             "[pBush]\nobjectName = bush\ngroups = { gBush }\n"
                             "[gBush]\nobjectFiles = { 1 objects/b.object 1 objects/c.object }\n");
    std::map<std::string, int> treeLevels, bushes;
    for (int level = 0; level < 12; ++level) {
        // Starts a new level: the sign count starts over, so sign1 and sign2 spawn again after the
        // last level's cap.
        c.prepareLevel();
        EXPECT_NE(c.spawn("sign1", false), nullptr);
        EXPECT_NE(c.spawn("sign2", false), nullptr);
        // The third sign of a level is refused because numPerLevel is 2.
        EXPECT_EQ(c.spawn("sign3", false), nullptr);
        std::string type;
        for (int i = 0; i < 5; ++i) {
            Object* tree = c.spawn("tree" + std::to_string(i), false);
            ASSERT_NE(tree, nullptr);
            if (i == 0)
                type = tree->getSourceName();
            EXPECT_EQ(tree->getSourceName(), type) << "one type a level";
            Object* bush = c.spawn("bush" + std::to_string(i), false);
            ASSERT_NE(bush, nullptr);
            ++bushes[bush->getSourceName()];
        }
        ++treeLevels[type];
        // A copy of each in-use list is walked while the objects are released. world()->update()
        // then runs before the next level.
        for (ObjectPool* pool : world()->_pools)
            for (Object* o : std::vector<Object*>(pool->_inUse))
                c.release(o);
        world()->update();
    }
    // Both tree files must have been each level's type at least once in the 12 levels.
    EXPECT_EQ(treeLevels.size(), 2u);  // the type changes from level to level
    EXPECT_EQ(bushes.size(), 2u);      // without level types each object draws its own
}

// The weights 2 and 1 add up to 3, so a draw r picks entry 0 when r * 3 - 2 <= 0. For example, r =
// 0.5 gives -0.5 and entry 0, while r = 0.8 gives 0.4 and entry 1.
TEST_F(ProxyTest, WeightedDrawAndDisabledEntries) {
    ProxyContainer& c = load("[deco]\nproxies = { pTr pTree }\n"
                             "[pTr]\nobjectName = tr\ngroups = { gTr }\n"
                             "[gTr]\nobjectFiles = { 2 objects/a.object 1 objects/b.object }\n"
                             "[pTree]\nobjectName = tree\ngroups = { gTree }\n"
                             "[gTree]\nobjectFiles = { 1 objects/c.object }\n");
    // g belongs to pTr, the first proxy, with a.object at weight 2 and b.object at weight 1.
    const ProxyGroup& g = *c._proxies[0]->groups[0];
    int first = 0;
    for (int i = 0; i < 600; ++i) {
        const int expected = peekRandom() * 3.0f - 2.0f <= 0 ? 0 : 1;
        ASSERT_EQ(c.pickType(g), expected);
        first += expected == 0;
    }
    // About two thirds of 600 draws should land on the weight-2 entry.
    EXPECT_NEAR(first / 600.0, 2.0 / 3.0, 0.06);

    // Only the first proxy whose name begins the text is searched.
    EXPECT_FALSE(c.setObjectEnabled("tree1", "objects/c.object", false));
    EXPECT_FALSE(c.setObjectEnabled("house1", "objects/a.object", false));
    // The proxy is found but none of its entries has this file, which also gives false.
    EXPECT_FALSE(c.setObjectEnabled("tree1", "objects/missing.object", false));
    // pTree's c.object entry is still enabled after the three refused calls.
    EXPECT_TRUE(c._proxies[1]->groups[0]->objects[0].enabled);

    // With a disabled, only b has weight left, so every draw gives 1.
    ASSERT_TRUE(c.setObjectEnabled("tree1", "objects/a.object", false));
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(c.pickType(g), 1);
    ASSERT_TRUE(c.setObjectEnabled("tree1", "objects/b.object", false));
    // With every entry disabled the draw returns -1, and spawn then hands out nothing for this
    // proxy.
    EXPECT_EQ(c.pickType(g), -1);
    c.prepareLevel();
    EXPECT_EQ(c.spawn("tree1", false), nullptr);
    ASSERT_TRUE(c.setObjectEnabled("tree1", "objects/a.object", true));
    EXPECT_EQ(c.pickType(g), 0);
    // A group with no entries at all also draws -1.
    ProxyGroup empty;
    EXPECT_EQ(c.pickType(empty), -1);
}

// The second argument of spawn is true here, and the object comes with a physics body.
TEST_F(ProxyTest, SpawnedObjectsComeAtTheOriginWithBodiesAndGoBack) {
    ProxyContainer& c = load("[deco]\nproxies = { pTree }\n[pTree]\nobjectName = tree\ngroups = { gTree }\n"
                             "[gTree]\nobjectFiles = { 1 objects/a.object }\n");
    Object* tree = c.spawn("tree1", true);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->getWorldPosition(), Vector3(0, 0, 0));
    ASSERT_NE(tree->_physicsBody, nullptr);
    Object* part = findObjectByName(tree, "part");
    ASSERT_NE(part, nullptr);
    // Moved about while placed; the next hand-out is placed as the object file says.
    tree->setPosition(Vector3(5, 5, 5));
    part->setPosition(Vector3(1, 1, 1));
    c.release(tree);
    // Releasing null is allowed, and the pool counts checked below show no effect from it.
    c.release(nullptr);
    ObjectPool* pool = world()->getObjectPool("objects/a.object");
    // The release is only checked after world()->update(); after it the instance is back in the
    // free list.
    world()->update();
    EXPECT_TRUE(pool->_inUse.empty());
    ASSERT_EQ(pool->_free.size(), 1u);

    // A new level is prepared before handing the object out again.
    c.prepareLevel();
    Object* again = c.spawn("tree2", true);
    // The freed instance is handed out again; no new one is made.
    ASSERT_EQ(again, tree);
    EXPECT_EQ(again->getWorldPosition(), Vector3(0, 0, 0));
    // The child part was moved to (1,1,1) while placed and is back at (0,0,2) when handed out
    // again.
    EXPECT_EQ(part->getPosition(), Vector3(0, 0, 2));
    EXPECT_FALSE(again->_hidden);
}

// Difficulty and delays decide which group shows on a placeholder, and that group is the one
// whose object appears, although the level draws its types after the visibility tests.
TEST_F(ProxyTest, TheGroupThatPassedDecidesWhatAppears) {
    // For pTree, gLater is not due until 1000 seconds and gNever shows at 0 %, so only gNow with
    // b.object can pass. pHouse draws a level type from a and c, which is the same pool as
    // gLater's a.
    ProxyContainer& c =
        load("[deco]\nproxies = { pTree pHouse }\n"
             "[pTree]\nobjectName = tree\ngroups = { gLater gNow gNever }\n"
             "[gLater]\nvisibleDelayMin = 1000\nvisibleDelayMax = 1000\nobjectFiles = { 1 objects/a.object }\n"
             "[gNever]\ndifficultyVisiblePercentMin = 0\ndifficultyVisiblePercentMax = 0\n"
             "objectFiles = { 1 objects/c.object }\n"
             "[gNow]\nobjectFiles = { 1 objects/b.object }\n"
             "[pHouse]\nobjectName = house\ngroups = { gHouse }\n"
             "[gHouse]\ntypePerLevel = 1\nobjectFiles = { 1 objects/a.object 1 objects/c.object }\n");
    // Eight placeholders of each name give 16 empties in the loaded scene.
    writeData("scenes/row.bin", proxyfixtures::placeholderScene(proxyfixtures::placeholderRow({"tree", "house"}, 8)));
    Scene* scene = world()->loadScene("scenes/row.bin", 0, 0);
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->_empties.size(), 16u);
    // The level places the container's objects on the scene's empties and removes them again.
    proxyfixtures::PlaceholderLevel level(scene, &c);
    int trees = 0;
    for (int visit = 0; visit < 20; ++visit) {
        level.place();
        for (auto& placement : level.placements) {
            if (placement.first->_name.rfind("tree", 0) == 0) {
                // Whatever type the house level draws, every tree is gNow's b.object.
                EXPECT_EQ(placement.second->getSourceName(), "objects/b.object");
                ++trees;
            }
            // Each object stands at its placeholder's world position.
            EXPECT_EQ(placement.second->getWorldPosition(), placement.first->getWorldPosition());
        }
        level.remove();
        world()->update();
    }
    // 20 visits of 8 tree placeholders each, every one of them filled.
    EXPECT_EQ(trees, 20 * 8);
}

// Random ramps, delays, weights and a per-level cap over 200 cycles. The check is that every pool
// ends each cycle with all of its instances returned.
TEST_F(ProxyTest, PlaceAndRemoveCyclesReturnThePoolsToTheirBaseline) {
    ProxyContainer& c = load("[deco]\nproxies = { pTree pHouse }\n"
                             "[pTree]\nobjectName = tree\ngroups = { gTree }\n"
                             "[gTree]\ndifficultyVisiblePercentMin = 30\ndifficultyVisiblePercentMax = 90\n"
                             "difficultyVisiblePercentTime = 10\nobjectFiles = { 2 objects/a.object 1 objects/b.object }\n"
                             "[pHouse]\nobjectName = house\nnumPerLevel = 3\ngroups = { gHouse }\n"
                             "[gHouse]\nvisibleDelayMin = 0.5\nvisibleDelayMax = 2\nobjectFiles = { 1 objects/c.object }\n");
    std::vector<proxyfixtures::Placeholder> placeholders = proxyfixtures::placeholderRow({"tree", "house"}, 10);
    // The visible_always and visible_percent properties on a placeholder can change how its
    // visibility test comes out.
    placeholders.push_back({"tree_always", contentwriter::Vec3(0, 200, 0), {{"visible_always", "1"}}});
    placeholders.push_back({"tree_rare", contentwriter::Vec3(0, 210, 0), {{"visible_percent", "5"}}});
    // The name lamp begins no proxy name, so this placeholder is never filled.
    placeholders.push_back({"lamp", contentwriter::Vec3(0, 220, 0), {}});
    writeData("scenes/row.bin", proxyfixtures::placeholderScene(placeholders));
    Scene* scene = world()->loadScene("scenes/row.bin", 0, 0);
    ASSERT_NE(scene, nullptr);
    proxyfixtures::PlaceholderLevel level(scene, &c);
    // reset is called after the level is built, so the clock starts at 0 and the first delays are
    // drawn.
    c.reset();

    // Each pool holds as many instances as were ever out at once, and after every cycle all of
    // them are back.
    std::map<ObjectPool*, size_t> highWater;
    for (int cycle = 0; cycle < 200; ++cycle) {
        level.place();
        // At most 10 trees, the two extra tree placeholders and 3 houses because of numPerLevel;
        // the lamp adds nothing.
        EXPECT_LE(level.placements.size(), 10u + 1u + 1u + 3u);
        for (ObjectPool* pool : world()->_pools)
            highWater[pool] = std::max(highWater[pool], pool->_inUse.size());
        level.remove();
        world()->update();
        // 0.25 a cycle adds up to 50 seconds, which runs past the 10-second ramp and through many
        // house delays of 0.5 to 2 seconds.
        c.addTime(0.25f);
        for (ObjectPool* pool : world()->_pools) {
            ASSERT_TRUE(pool->_inUse.empty());
            ASSERT_TRUE(pool->_releasing.empty());
            // The free count equals the most ever out at once, so a pool grows only when it is
            // short.
            ASSERT_EQ(pool->_free.size(), highWater[pool]) << pool->_path << " at cycle " << cycle;
        }
    }
    // Never more instances than placeholders of a kind could hold at once.
    EXPECT_LE(world()->getObjectPool("objects/c.object")->_free.size(), 3u);

    // A placement whose object is gone is dropped like any other: the removal ends.
    level.place();
    // Null placements at both ends of the list do not stop the removal from clearing it.
    level.placements.push_back({nullptr, nullptr});
    level.placements.insert(level.placements.begin(), {nullptr, nullptr});
    level.remove();
    EXPECT_TRUE(level.placements.empty());
}

class SampleProxies : public TrackWorldTest {
protected:
    SampleProxies() : TrackWorldTest(true) {}
};

// Loads section "object" of the shipped sample configuration.
TEST_F(SampleProxies, SampleDecorationsStandOnPlaceholders) {
    ProxyContainer c;
    c.load(world(), "object");
    // The decorations, then the level's obstacle, enemy train, waggon and letter placeholders.
    ASSERT_EQ(c._proxies.size(), 7u);
    EXPECT_EQ(c._proxies[0]->name, "tree");
    EXPECT_EQ(c._proxies[5]->name, "waggon");
    EXPECT_EQ(c._proxies[6]->name, "letters");
    // Built in memory: a row of decoration placeholders only.
    std::vector<proxyfixtures::Placeholder> placeholders = proxyfixtures::placeholderRow({"tree", "house", "sign"}, 6);
    // The scene is filled by hand with one empty node per placeholder, each at the placeholder's
    // position.
    Scene* scene = world()->createScene("row", 0, 0);
    for (const proxyfixtures::Placeholder& p : placeholders) {
        EmptyEntry* entry = new EmptyEntry();
        entry->node = new Object(nullptr);
        entry->node->_name = p.name;
        entry->node->setPosition(Vector3(p.position.x, p.position.y, p.position.z));
        scene->_empties[p.name] = entry;
    }
    proxyfixtures::PlaceholderLevel level(scene, &c);
    c.reset();
    // The clock moves 200 before the first visit and 1 after each, so the time-based ramps and
    // delays of the sample groups act at later times.
    c.addTime(200);
    std::map<std::string, int> placed;
    for (int visit = 0; visit < 10; ++visit) {
        level.place();
        int signs = 0;
        for (auto& placement : level.placements) {
            ++placed[placement.second->getSourceName()];
            signs += placement.first->_name.rfind("sign", 0) == 0;
        }
        // Each visit may fill at most two sign placeholders.
        EXPECT_LE(signs, 2);
        level.remove();
        world()->update();
        c.addTime(1);
    }
    // Over ten visits each of the four decoration files must appear at least once.
    for (const char* file : {"objects/deco/tree.object", "objects/deco/bush.object", "objects/deco/house.object",
                             "objects/deco/sign.object"})
        EXPECT_GT(placed[file], 0) << file;
}

// Only the files under objects/atmo/ and objects/deco/ are compared with the bytes their writers
// produce. A mismatch names the file and the command that writes it.
TEST(AtmoContent, CommittedFilesMatchTheWriters) {
    for (const contentwriter::ContentFile& f : contentwriter::demoContent()) {
        if (f.path.rfind("objects/atmo/", 0) != 0 && f.path.rfind("objects/deco/", 0) != 0)
            continue;
        std::string have = testsupport::readFile(testsupport::contentDir() + "/data/" + f.path);
        EXPECT_EQ(have, std::string(f.bytes.begin(), f.bytes.end()))
            << f.path << " is out of date: run zelvan_content write content/data";
    }
}

}  // namespace
