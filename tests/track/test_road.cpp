// The endless road over the sample level sets: a point driven along the road's rails for 20 km
// with origin shifts (the levels' beds meeting edge to edge all the way), and the level sets'
// choices (order, links, weighted draws, clusters) with the faults of empty groups, shared levels
// and levels without length.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/ConfigStore.h"
#include "engine/bounds.h"
#include "engine/random.h"
#include "engine/render/Geometry.h"
#include "engine/render/Mesh.h"
#include "engine_game/Object.h"
#include "engine_game/Scene.h"
#include "engine_game/Transform.h"
#include "game/stage/ZelvanLoad.h"
#include "game/track/ZelvanLevel.h"
#include "game/track/ZelvanLevelPool.h"
#include "game/track/ZelvanLevelSet.h"
#include "game/track/ZelvanRoad.h"
#include "support_levels.h"

using namespace Zelvan;

namespace {

// Frame length for every drive and road update; at the drive's 30 m/s one frame moves the
// traveller 30 × 1/60 = 0.5 m.
const float kDt = 1.0f / 60.0f;

// A load queue that only collects the steps LevelGroupSet::create pushes and runs them when runAll
// is called, so a test can look at a set before its loading steps have run. The queue owns the
// steps and deletes them when it goes.
class StepQueue : public LoadQueue {
public:
    ~StepQueue() override {
        for (Load* step : steps)
            delete step;
    }
    void push(Load* step) override { steps.push_back(step); }
    // Runs the steps in the order they were pushed; the steps are kept, not removed.
    void runAll() {
        for (Load* step : steps)
            step->load();
    }
    std::vector<Load*> steps;
};

// Chain begin and end of a level in world space.
Vector3 beginOf(const Level* level) { return level->getBeginMatrix().getTranslation(); }
// The joint check compares one level's endOf with the next level's beginOf.
Vector3 endOf(const Level* level) { return level->getEndMatrix().getTranslation(); }

// A level's bed (a ground node) in world space: where it begins and ends on its middle line across,
// and its texture's v coordinate there.
struct Bed {
    // World points at the middle of the bed across, on its lower z face: from at the low y edge,
    // to at the high y edge.
    Vector3 from, to;
    float vFrom = 0, vTo = 0;
};

// Collects one Bed per ground node that has bounds, going by the node's local bounding box and
// world transform and, for v, by the texCoords0 attribute of its meshes' vertices.
std::vector<Bed> bedsOf(const Level* level) {
    std::vector<Bed> beds;
    for (Object* node : level->scene->_nodes) {
        // Nodes of other types, or without bounds, give no bed.
        if (node->_typeId != Level::TypeGround || !node->_bounds)
            continue;
        const Vector3 lo = node->_bounds->_localMin, hi = node->_bounds->_localMax;
        // Midpoint across, e.g. lo.x = -4 and hi.x = 6 give 1.
        const float across = (lo.x + hi.x) * 0.5f;
        const Matrix4& world = node->_transform->_world;
        Bed bed;
        bed.from = world.transformPoint(Vector3(across, lo.y, lo.z));
        bed.to = world.transformPoint(Vector3(across, hi.y, lo.z));
        for (const Mesh* mesh : node->_meshes) {
            const Geometry* g = mesh->_geometry;
            if (!g || !g->_vertices)
                continue;
            // Byte offset of texCoords0 inside a vertex: the sizes of the attributes before it are
            // summed, e.g. a 12-byte position and a 12-byte normal put it at 24.
            uint32_t offset = 0;
            auto a = g->_attributes.begin();
            for (; a != g->_attributes.end() && a->name != "texCoords0"; ++a)
                offset += a->byteSize();
            // Without a texCoords0 attribute the iterator stands at end and no vertex is read,
            // leaving both v at 0. Each vertex whose position y is exactly lo.y writes vFrom,
            // every other vertex writes vTo, so the last such vertex read sets each value. memcpy
            // reads the two floats without assuming they are aligned in the byte buffer.
            for (uint32_t v = 0; a != g->_attributes.end() && v < g->_vertexCount; ++v) {
                float uv[2];
                std::memcpy(uv, g->_vertices + (size_t)v * g->_stride + offset, sizeof(uv));
                (g->position(v).y == lo.y ? bed.vFrom : bed.vTo) = uv[1];
            }
        }
        beds.push_back(bed);
    }
    return beds;
}

// True when the rail's last point lies further along the level's direction than its first, both
// taken to world space through the rail's owner; a rail across the road, with a zero dot product,
// counts as backward.
bool forwardAlong(const Rail* rail, const Level* level) {
    const Vector3 a = rail->getOwner()->_world.transformPoint(rail->getPoints().front().position);
    const Vector3 b = rail->getOwner()->_world.transformPoint(rail->getPoints().back().position);
    return (b - a).dot(level->getDirection()) > 0;
}

class RoadTest : public ::testing::Test {
protected:
    // Builds one LevelGroupSet per name in "level.levelSets", all drawing from the sample world's
    // pool, then a road with random items turned off so only levels are placed.
    void SetUp() override {
        _sample.reset(new leveltest::SampleLevelWorld());
        ConfigStore& config = ConfigStore::instance();
        for (const std::string& name : std::vector<std::string>(config.getList("level.levelSets")))
            _sets.emplace_back(LevelGroupSet::create(&_queue, _sample->pool, name));
        // The sets hold no levels (and no clusters) until their queued steps run.
        _queue.runAll();
        // The drives go on without end: the dead ends of the meadow and the hills stay out of them.
        for (const char* region : {"regionMeadow", "regionHills"})
            if (LevelGroupSet* regionSet = set(region))
                for (const char* name : {"meadow_end", "hills_end"})
                    if (LevelGroup* end = regionSet->findGroup(name))
                        end->acChance = 0;
        // Made after the dead-end groups are switched off, so no run can reach them.
        _road.reset(Road::create());
        _road->placeRandomItems = false;
    }
    // The set is detached before clear, and the road goes before the sets and the sample world
    // whose levels its chain holds.
    void TearDown() override {
        _road->levelGroupSet = nullptr;
        _road->clear();
        _road.reset();
        _sets.clear();
        _sample.reset();
    }
    // Each call writes a file with a new numbered name (roadtest0.txt, roadtest1.txt, ...) under
    // the sample world's data folder and loads it into the shared ConfigStore by its relative
    // name.
    void addConfig(const std::string& text) {
        const std::string name = "configs/roadtest" + std::to_string(_configs++) + ".txt";
        testsupport::writeFile(_sample->_documents.path() + "/data/" + name, text);
        ConfigStore::instance().loadFile(name.c_str(), "");
    }
    // Linear search by key; nullptr when no loaded set has it.
    LevelGroupSet* set(const std::string& key) {
        for (auto& s : _sets)
            if (s->key == key)
                return s.get();
        return nullptr;
    }
    // The set's choice state is reset before restart so the run begins from its start group.
    void start(LevelGroupSet* s) {
        _road->levelGroupSet = s;
        s->reset();
        _road->restart();
    }
    // Oldest first: the levels behind, then the current level and those ahead of it.
    std::vector<Level*> chain() const {
        std::vector<Level*> all = _road->behindLevels;
        all.insert(all.end(), _road->aheadLevels.begin(), _road->aheadLevels.end());
        return all;
    }
    // Puts the traveller on the centre lane of the current level, at its start.
    void place(NearRail& traveller) {
        // Drops any rail the traveller held, so nothing from an earlier drive is carried over.
        traveller.clear();
        Level* level = _road->getCurrentLevel();
        ASSERT_NE(level, nullptr);
        // railSets[1] is the middle of the three lane sets (left, centre, right in the zeroSet
        // config); a level with fewer than two would fail here.
        Rail* rail = level->railSets[1]->getRails().front();
        traveller.current.rail = rail;
        traveller.current.forward = forwardAlong(rail, level);
        // The rail is reset to the end the traveller faces, and railPos is read only after that.
        rail->reset(traveller.current.forward);
        traveller.current.railPos = rail->getRailPos();
        traveller.current.level = level;
        traveller.current.distance = 0;
    }
    // Checks of the chain that hold after every frame.
    void checkChain(const char* when) {
        // Any ASSERT here only returns from this helper; drive checks HasFatalFailure to stop.
        const std::vector<Level*> all = chain();
        // Consecutive levels must join within 1 mm.
        for (size_t i = 0; i + 1 < all.size(); ++i)
            ASSERT_LT((endOf(all[i]) - beginOf(all[i + 1])).length(), 1e-3f) << when << " joint " << i;
        // The beds meet edge to edge, at the very same place from either side: where two beds in
        // one plane overlap, one shows through the other in thin lines, and between two that
        // miss each other the sky shows.
        for (size_t i = 0; i + 1 < all.size(); ++i) {
            // Every level in the chain is expected to have exactly one bed.
            const auto earlier = bedsOf(all[i]), later = bedsOf(all[i + 1]);
            ASSERT_EQ(earlier.size(), 1u) << when << ": " << all[i]->getName();
            ASSERT_EQ(later.size(), 1u) << when << ": " << all[i + 1]->getName();
            const Vector3 end = earlier[0].to, begin = later[0].from;
            // Compared with ==, not within a tolerance: any gap or overlap at all is a failure.
            ASSERT_TRUE(end.x == begin.x && end.y == begin.y && end.z == begin.z)
                << when << " joint " << i << " (" << all[i]->getName() << " to " << all[i + 1]->getName()
                << "): one bed ends at (" << end.x << ", " << end.y << ", " << end.z << "), the next begins at ("
                << begin.x << ", " << begin.y << ", " << begin.z << ")";
            // Its texture goes on where the other's ends, a whole number of repeats on: no seam.
            const float step = earlier[0].vTo - later[0].vFrom;
            // Both v staying at their default 0 would make every step a whole number, so a bed
            // whose texture was not found would pass the next check.
            ASSERT_NE(earlier[0].vTo, earlier[0].vFrom) << all[i]->getName() << ": a bed without its texture";
            ASSERT_NEAR(step, std::round(step), 1e-4f)
                << when << " joint " << i << " (" << all[i]->getName() << " to " << all[i + 1]->getName()
                << "): the texture ends at v " << earlier[0].vTo << " and goes on at v " << later[0].vFrom;
        }
        std::set<Level*> listed(all.begin(), all.end());
        ASSERT_EQ(listed.size(), all.size()) << "a level is listed twice";
        // A pool level's onRoad flag must be set exactly when it is in the chain, whether behind
        // or ahead.
        for (const LevelPool::Entry& entry : _sample->pool->entries)
            ASSERT_EQ(entry.level->onRoad, listed.count(entry.level) == 1) << when;
        // roadIndex is the level's place in aheadLevels, starting at 0 for the current level.
        for (size_t i = 0; i < _road->aheadLevels.size(); ++i)
            ASSERT_EQ(_road->aheadLevels[i]->roadIndex, int(i));
        // Track left ahead is the ahead levels' lengths minus the distance already covered in the
        // current one, e.g. three 40 m levels at position 15 give 105, which meets a
        // distanceBefore of 100.
        float ahead = -_road->position;
        for (Level* level : _road->aheadLevels)
            ahead += level->getLength();
        ASSERT_GE(ahead, _road->distanceBefore) << when;
    }
    // Every lane end of a level ahead has a rail of the next level within autoDistance.
    void checkLaneEnds() {
        // The last level ahead has no next level to check against, so it is skipped.
        for (size_t i = 0; i + 1 < _road->aheadLevels.size(); ++i) {
            Level* level = _road->aheadLevels[i];
            for (RailSet* lane : level->railSets) {
                NearRail probe;
                // The lane's far end in the road's direction: its last rail when that runs
                // forward, else its first.
                probe.current.rail = lane->getRails().back();
                probe.current.forward = forwardAlong(probe.current.rail, level);
                if (!probe.current.forward)
                    probe.current.rail = lane->getRails().front();
                probe.current.level = level;
                // next.distance is set to autoDistance before the search, matching the "within
                // autoDistance" reach checked here.
                probe.next.distance = _road->autoDistance;
                _road->findNearRail(&probe, _road->aheadLevels[i + 1]);
                ASSERT_NE(probe.next.rail, nullptr) << level->getName() << " lane without a continuation";
            }
        }
    }

    // sequence lists every level that entered the chain, in order, starting with the chain at
    // placement; realigns counts origin shifts; distance is the metres actually driven.
    struct Drive {
        std::vector<Level*> sequence;
        int realigns = 0;
        float distance = 0;
    };
    // A traveller at 30 m/s in 1/60 s frames along the road's rails, the stage's per-frame road
    // work around it, and the chain re-placed at the origin beyond "game.maxDistanceToTeleport".
    Drive drive(float metres) {
        // Levels added by each extend call, cleared every frame.
        Drive result;
        std::vector<Level*> added;
        NearRail traveller;
        place(traveller);
        for (Level* level : chain())
            result.sequence.push_back(level);
        const float teleport = ConfigStore::instance().getFloat("game.maxDistanceToTeleport", 2000);
        const float step = 30.0f * kDt;
        int frame = 0;
        while (result.distance < metres) {
            // A new next rail is searched only after the previous one was taken: first on the
            // traveller's own level, then on the level after it on the road, if there is one.
            if (!traveller.next.rail) {
                traveller.next.distance = _road->autoDistance;
                _road->findNearRail(&traveller, traveller.current.level);
                const auto at = std::find(_road->aheadLevels.begin(), _road->aheadLevels.end(), traveller.current.level);
                if (at != _road->aheadLevels.end() && at + 1 != _road->aheadLevels.end())
                    _road->findNearRail(&traveller, *(at + 1));
            }
            float moved = 0;
            // Any result other than 1 means the traveller left the rails; the drive stops there
            // instead of looping.
            const int on = _road->advanceNearRail(&traveller, &moved, step, true);
            EXPECT_EQ(on, 1) << "ran out of rail at " << result.distance;
            if (on != 1)
                break;
            result.distance += moved;
            added.clear();
            // The traveller has moved onto a new level, which must be the one after the current
            // level. The road then advances to it and extends from its start (0 m along).
            if (traveller.current.level != _road->getCurrentLevel()) {
                EXPECT_EQ(traveller.current.level, _road->aheadLevels.size() > 1 ? _road->aheadLevels[1] : nullptr);
                _road->advanceLevel();
                _road->extend(0, &added);
            } else {
                // Setting the rail to railPos turns the rail position into a world point for
                // distanceAlong.
                traveller.current.rail->setPosition(traveller.current.railPos);
                const Vector3 p = traveller.current.rail->getPosition();
                _road->extend(_road->getCurrentLevel()->distanceAlong(p), &added);
            }
            result.sequence.insert(result.sequence.end(), added.begin(), added.end());
            // Repeated after a possible level change, so the origin check below uses the
            // traveller's present world point.
            traveller.current.rail->setPosition(traveller.current.railPos);
            // Beyond the threshold the chain is moved back so the current level begins exactly at
            // the origin (the identity matrix).
            if (traveller.current.rail->getPosition().length() > teleport) {
                _road->realignLevels();
                ++result.realigns;
                const Matrix4 begin = _road->getCurrentLevel()->getBeginMatrix();
                for (int k = 0; k < 16; ++k)
                    EXPECT_NEAR(begin.m[k], Matrix4().m[k], 1e-4f) << "current level not at the origin";
            }
            _road->update(kDt);
            // Full chain and lane checks every 30 frames, i.e. every half second or 15 m.
            if (++frame % 30 == 0) {
                checkChain("drive");
                checkLaneEnds();
                // Fatal failures in the helpers only return from them, so the drive ends here.
                if (HasFatalFailure())
                    break;
            }
        }
        return result;
    }

    std::unique_ptr<leveltest::SampleLevelWorld> _sample;
    StepQueue _queue;
    std::vector<std::unique_ptr<LevelGroupSet>> _sets;
    std::unique_ptr<Road> _road;
    int _configs = 0;
};

TEST_F(RoadTest, SampleRoadReadsItsKeysAndSets) {
    // Only the two sets listed in the sample config are loaded.
    ASSERT_EQ(_sets.size(), 2u);
    EXPECT_FLOAT_EQ(_road->autoDistance, 0.5f);
    // π/3, so the angle is held in radians.
    EXPECT_NEAR(_road->jumpMaxAngle, 1.0471976f, 1e-5f);
    EXPECT_FLOAT_EQ(_road->distanceBefore, 100);
    EXPECT_EQ(std::string(ConfigStore::instance().getString("level.startLevelSet", "")), "regionMeadow");
    LevelGroupSet* hills = set("regionHills");
    ASSERT_NE(hills, nullptr);
    // Clusters are indexed in the order they were made.
    EXPECT_EQ(hills->clusters.size(), 2u) << "clusters are made once their groups hold levels";
    EXPECT_EQ(hills->clusters[1]->levelNumMin, 4);
    EXPECT_FLOAT_EQ(hills->clusters[0]->distanceMin, 300);
    ASSERT_NE(hills->findGroup("stargate"), nullptr);
    EXPECT_EQ(hills->findGroup("stargate")->levels.size(), 1u);
    for (LevelGroup* group : hills->groups)
        EXPECT_FALSE(group->levels.empty()) << group->key;
}

// After restart the first level is already behind the traveller with roadIndex -1, and the second
// is current with roadIndex 0.
TEST_F(RoadTest, RestartLeavesTheFirstLevelBehindAndTheSecondCurrent) {
    LevelGroupSet* meadow = set("regionMeadow");
    start(meadow);
    ASSERT_EQ(_road->behindLevels.size(), 1u);
    Level* first = _road->behindLevels[0];
    EXPECT_EQ(first->roadIndex, -1);
    EXPECT_EQ(_road->getCurrentLevel()->roadIndex, 0);
    // The ordered start group opens every run with its levels in order.
    const LevelGroup* opening = meadow->findGroup("meadow_start");
    // levels[0..2] of the ordered start group fill the first three places of the chain.
    EXPECT_EQ(first, opening->levels[0]);
    EXPECT_EQ(_road->getCurrentLevel(), opening->levels[1]);
    EXPECT_EQ(_road->aheadLevels[1], opening->levels[2]);
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(first->getBeginMatrix().m[k], Matrix4().m[k], 1e-5f) << "the first level begins at the origin";
    checkChain("restart");
    checkLaneEnds();
}

TEST_F(RoadTest, TwentyKilometresOfEndlessRoadStayChainedAndRepeatWithTheSameSeed) {
    // Seeding the shared random source makes the run repeatable; it is seeded again below for the
    // same result.
    motherRandom().seed(77);
    start(set("regionMeadow"));
    Drive first = drive(10000);
    ASSERT_FALSE(HasFatalFailure());
    // Through the stargate: the other region, with its clusters.
    _road->clear();
    start(set("regionHills"));
    Drive second = drive(10000);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GE(first.distance + second.distance, 20000.0f);
    EXPECT_GE(first.realigns + second.realigns, 9);
    std::set<std::string> groups;
    for (Level* level : second.sequence)
        groups.insert(level->group->key);
    EXPECT_GE(groups.size(), 5u) << "the hills hand out levels of every group";

    // The same seed gives the same levels in the same order.
    _road->clear();
    motherRandom().seed(77);
    start(set("regionMeadow"));
    // A 3 km drive from the same seed must repeat the start of the 10 km one, level for level.
    Drive again = drive(3000);
    ASSERT_GT(again.sequence.size(), 50u);
    // The shorter run's sequence is compared as a prefix of the longer one.
    ASSERT_LE(again.sequence.size(), first.sequence.size());
    for (size_t i = 0; i < again.sequence.size(); ++i)
        ASSERT_EQ(again.sequence[i], first.sequence[i]) << "level " << i;
}

TEST_F(RoadTest, ExtendWithoutASetChangesNothingAndBehindLevelsAreHiddenThenReleased) {
    // With no set attached, extend adds nothing and position stays 0.
    _road->extend(25);
    EXPECT_FLOAT_EQ(_road->position, 0);
    EXPECT_TRUE(_road->aheadLevels.empty());

    start(set("regionMeadow"));
    Level* oldest = _road->behindLevels[0];
    // Two more levels passed: three behind.
    _road->advanceLevel();
    _road->extend(0);
    _road->advanceLevel();
    _road->extend(0);
    ASSERT_EQ(_road->behindLevels.size(), 3u);
    // The oldest one's facing end is 80 + 20 behind: released; the others stay.
    _road->extend(20);
    ASSERT_EQ(_road->behindLevels.size(), 2u);
    EXPECT_FALSE(oldest->onRoad);
    EXPECT_FALSE(oldest->isSceneActive());
    // The nearest behind level is only hidden, and shown again when it comes back within reach.
    Level* nearest = _road->behindLevels.back();
    // At 100 m the two older levels behind are released; the nearest stays listed and on the road
    // but its scene is turned off.
    _road->extend(100);
    ASSERT_EQ(_road->behindLevels.size(), 1u);
    EXPECT_EQ(_road->behindLevels[0], nearest);
    EXPECT_FALSE(nearest->isSceneActive());
    EXPECT_TRUE(nearest->onRoad);
    // Coming back to 10 m brings it within reach and its scene is shown again.
    _road->extend(10);
    EXPECT_TRUE(nearest->isSceneActive());
    checkChain("hidden and shown");
}

TEST_F(RoadTest, AQueuedLevelIsSkippedAndAdvancingTheLastLevelLeavesNoCurrent) {
    start(set("regionMeadow"));
    Level* current = _road->getCurrentLevel();
    const Matrix4 endBefore = _road->aheadLevels.back()->getEndMatrix();
    const size_t ahead = _road->aheadLevels.size();
    // The current level is already on the road, so appending it changes neither the count nor
    // where the chain ends.
    _road->appendLevels({current});
    EXPECT_EQ(_road->aheadLevels.size(), ahead);
    EXPECT_LT((_road->aheadLevels.back()->getEndMatrix().getTranslation() - endBefore.getTranslation()).length(), 1e-6f);
    // Advancing past the last level ahead leaves the road without a current level.
    while (!_road->aheadLevels.empty())
        _road->advanceLevel();
    EXPECT_EQ(_road->getCurrentLevel(), nullptr);
}

TEST_F(RoadTest, RoadKeysAreClampedAndSwapped) {
    // The config is cleared so that only the keys written below are read by Road::create.
    ConfigStore::instance().resetForTests();
    addConfig("[road]\njumpMinDistance = 3\njumpMaxDistance = 1\njumpMaxAngle = 120\ndistanceBehind = -4\n");
    std::unique_ptr<Road> road(Road::create());
    // A minimum above the maximum is swapped: 3 and 1 become 1 and 3.
    EXPECT_FLOAT_EQ(road->jumpMinDistance, 1);
    EXPECT_FLOAT_EQ(road->jumpMaxDistance, 3);
    // 120 degrees is clamped to 90, held as π/2 radians; a negative distanceBehind is raised to 0.
    EXPECT_NEAR(road->jumpMaxAngle, 1.5707964f, 1e-6f);
    EXPECT_FLOAT_EQ(road->distanceBehind, 0);
    ConfigStore::instance().resetForTests();
    addConfig("[road]\njumpMaxAngle = -10\n");
    std::unique_ptr<Road> flat(Road::create());
    // A negative angle is clamped up to 0.
    EXPECT_FLOAT_EQ(flat->jumpMaxAngle, 0);
}

// Distances that ask the set for more levels than it holds (every group would hold a level on
// the road): the set gives none rather than stopping, the longer distance is refused for the
// compiled-in one (once, however many calls find the set short) and the road drives on without
// end; a road without track ahead is refused when it is read.
TEST_F(RoadTest, DistancesTheSetCannotHoldAreRefused) {
    // Each case sets one distance the sample set cannot fill with levels on the road; the road
    // must fall back to 100 and log the key once.
    const struct {
        const char* key;
        const char* value;
    } cases[] = {{"distanceBefore", "3e9"}, {"distanceBehind", "3e9"}, {"distanceBefore", "1000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        ConfigStore::instance().resetForTests();
        addConfig(std::string("[road]\n") + c.key + " = " + c.value + "\n");
        // A fresh road per case, so it reads the config written just before.
        _road.reset(Road::create());
        _road->placeRandomItems = false;
        testsupport::LogCapture log;
        motherRandom().seed(5);
        start(set("regionMeadow"));
        // 3 km of driving makes many extend calls, while only one log line naming the key is
        // allowed.
        drive(3000);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_FLOAT_EQ(_road->distanceBefore, 100);
        EXPECT_FLOAT_EQ(_road->distanceBehind, 100);
        EXPECT_EQ(log.count(std::string("road.") + c.key + " = "), 1) << log.all();
        // Detached and cleared so the next case starts without any level on the road.
        _road->levelGroupSet = nullptr;
        _road->clear();
    }
    // Zero, negative zero and a negative length are all refused when the road reads its config,
    // before any driving.
    for (const char* value : {"0", "-0", "-5"}) {
        SCOPED_TRACE(value);
        ConfigStore::instance().resetForTests();
        addConfig(std::string("[road]\ndistanceBefore = ") + value + "\n");
        testsupport::LogCapture log;
        std::unique_ptr<Road> road(Road::create());
        EXPECT_FLOAT_EQ(road->distanceBefore, 100);
        EXPECT_TRUE(log.contains("road.distanceBefore")) << log.all();
    }
}

// ---- Level sets ----

TEST_F(RoadTest, GroupsHandOutLevelsByOrderLinksAndShuffle) {
    LevelGroupSet* meadow = set("regionMeadow");
    motherRandom().seed(5);
    meadow->reset();
    const LevelGroup* opening = meadow->findGroup("meadow_start");
    // The ordered start group hands out its three levels in order.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(meadow->nextLevel(), opening->levels[i]);
    // Then one of the links, shuffled: each of its levels once per visit.
    Level* next = meadow->nextLevel();
    ASSERT_NE(next, nullptr);
    // currentGroup has moved on to the linked group the fourth level came from.
    LevelGroup* linked = meadow->currentGroup;
    ASSERT_TRUE(linked->name == "meadow_g1" || linked->name == "meadow_g2") << linked->name;
    std::set<Level*> visit{next};
    visit.insert(meadow->nextLevel());
    visit.insert(meadow->nextLevel());
    // Three requests in one visit give three different levels, and together they are the whole of
    // the linked group.
    EXPECT_EQ(visit.size(), 3u);
    EXPECT_EQ(std::set<Level*>(linked->levels.begin(), linked->levels.end()), visit);
    // Reset so the set's choice state does not carry into anything the test runs later.
    meadow->reset();
}

TEST_F(RoadTest, AnOnlyOneGroupGivesOneLevelPerVisitUntilAllWereGiven) {
    LevelGroupSet* meadow = set("regionMeadow");
    meadow->reset();
    LevelGroup* once = meadow->findGroup("meadow_g5");
    ASSERT_TRUE(once->_onlyone && once->random);
    std::set<Level*> given;
    for (int visit = 0; visit < 3; ++visit) {
        // Each pass starts a visit by hand: the group made current and its index set back to 0.
        meadow->currentGroup = once;
        meadow->index = 0;
        Level* level = meadow->nextLevel();
        ASSERT_EQ(level->group, once);
        EXPECT_TRUE(given.insert(level).second) << "a level came again before all were given";
        // A group with _onlyone set ends its visit after a single level.
        EXPECT_EQ(meadow->index, 1) << "the visit is over after one level";
        // The next visit keeps the flags while unpicked levels remain.
        if (visit < 2) {
            EXPECT_TRUE(once->hasUnpickedLevel());
        }
    }
    // After three visits every level of the group has been given once.
    EXPECT_EQ(once->countUnpicked(), 0);
    // All given: the next visit starts over.
    meadow->currentGroup = nullptr;
    meadow->startGroup = "meadow_g5";
    EXPECT_EQ(meadow->nextLevel()->group, once);
    meadow->startGroup = "meadow_start";
    meadow->reset();
}

TEST_F(RoadTest, WeightedDrawSkipsGroupsWithLevelsOnTheRoadAndEmptyGroups) {
    // t_empty, the start group, gets no level (its file has only an empty section), and t_zero's
    // one level is given chance 0 below, so only t_a and t_b can serve.
    addConfig(
        "[testSet]\nstartGroup = t_empty\ngroups = { t_empty t_zero t_a t_b }\n"
        "[t_empty]\nacChance = 50\nlevels = { scenes/none.txt }\n"
        "[t_zero]\nacChance = 50\nlevels = { scenes/l01.txt }\n"
        "[t_a]\nlevels = { scenes/l01.txt scenes/l02.bin }\n"
        "[t_b]\nlevels = { scenes/l02.bin }\n"
        "[scenes/none.txt]\n");
    StepQueue queue;
    std::unique_ptr<LevelGroupSet> s(LevelGroupSet::create(&queue, _sample->pool, "testSet"));
    {
        testsupport::LogCapture log;
        // The log capture keeps the loading messages out of the test output.
        queue.runAll();
    }
    LevelGroup* zero = s->findGroup("t_zero");
    ASSERT_EQ(zero->levels.size(), 1u);
    zero->levels[0]->chance = 0;  // a level that is never accepted
    LevelGroup* a = s->findGroup("t_a");
    LevelGroup* b = s->findGroup("t_b");
    s->reset();
    motherRandom().seed(3);
    // The empty start group and the group of refused levels give way to a and b, never loop.
    for (int i = 0; i < 40; ++i) {
        Level* level = s->nextLevel();
        ASSERT_NE(level, nullptr);
        ASSERT_TRUE(level->group == a || level->group == b);
    }
    // b's level on the road: the draw takes a whatever it hits.
    s->reset();
    // With t_b's only level on the road, pickGroup must land on t_a every time.
    b->levels[0]->onRoad = true;
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(s->pickGroup(), a);
    // The chances and flags are put back before the final reset.
    b->levels[0]->onRoad = false;
    zero->levels[0]->chance = 100;
    s->reset();
}

TEST_F(RoadTest, RefusedLevelsEverywhereEndTheRequestWithALogLine) {
    addConfig(
        "[refuseSet]\ngroups = { r_a r_b }\n"
        "[r_a]\nlevels = { scenes/l01.txt }\n"
        "[r_b]\nlevels = { scenes/l02.bin }\n");
    StepQueue queue;
    std::unique_ptr<LevelGroupSet> s(LevelGroupSet::create(&queue, _sample->pool, "refuseSet"));
    queue.runAll();
    for (LevelGroup* g : s->groups)
        g->levels[0]->chance = 0.0001f;
    s->reset();
    motherRandom().seed(9);
    testsupport::LogCapture log;
    // Giving up returns null and logs a line that names the set.
    EXPECT_EQ(s->nextLevel(), nullptr);
    EXPECT_TRUE(log.contains("No level found in LevelSet(refuseSet)!"));
    for (LevelGroup* g : s->groups)
        g->levels[0]->chance = 100;
    s->reset();
}

TEST_F(RoadTest, ARequestThatFindsNoLevelKeepsTheRunOutOfTheStartGroup) {
    addConfig(
        "[refuseMidSet]\nstartGroup = m_start\ngroups = { m_start m_a m_b }\n"
        "[m_start]\nacChance = 0\nlevels = { scenes/l01.txt }\n"
        "[m_a]\nlevels = { scenes/l01.txt }\n"
        "[m_b]\nlevels = { scenes/l02.bin }\n");
    StepQueue queue;
    std::unique_ptr<LevelGroupSet> s(LevelGroupSet::create(&queue, _sample->pool, "refuseMidSet"));
    queue.runAll();
    LevelGroup* start = s->findGroup("m_start");
    ASSERT_NE(start, nullptr);
    s->reset();
    motherRandom().seed(9);
    Level* first = s->nextLevel();
    ASSERT_NE(first, nullptr);
    // The start group serves the first level even with acChance 0, which only keeps it out of the
    // weighted draw.
    EXPECT_EQ(first->group, start);
    for (LevelGroup* g : s->groups)
        g->levels[0]->chance = 0.0001f;
    {
        testsupport::LogCapture log;
        EXPECT_EQ(s->nextLevel(), nullptr);
        EXPECT_TRUE(log.contains("No level found in LevelSet(refuseMidSet)!"));
    }
    // The failed request still leaves a group current, so the run does not fall back to its start.
    EXPECT_NE(s->currentGroup, nullptr) << "the run stays in a group";
    for (LevelGroup* g : s->groups)
        g->levels[0]->chance = 100;
    // The start group (never drawn) does not come back mid-run.
    for (int i = 0; i < 6; ++i) {
        Level* level = s->nextLevel();
        ASSERT_NE(level, nullptr);
        EXPECT_NE(level->group, start) << "request " << i;
    }
    s->reset();
}

TEST_F(RoadTest, AnOnlyOneGroupWithEveryLevelOnTheRoadFailsTheTestInsteadOfStopping) {
    LevelGroupSet* meadow = set("regionMeadow");
    meadow->reset();
    LevelGroup* once = meadow->findGroup("meadow_g5");
    // Every level of the group marked as picked and put on the road: the group has nothing it
    // could hand out.
    once->setPicked(true);
    for (Level* level : once->levels)
        level->onRoad = true;
    motherRandom().seed(1);
    // In 30 draws with seed 1, pickGroup must never choose that group.
    for (int i = 0; i < 30; ++i)
        EXPECT_NE(meadow->pickGroup(), once);
    for (Level* level : once->levels)
        level->onRoad = false;
    meadow->reset();
}

TEST_F(RoadTest, ClustersWithoutUsableGroupsAreLeftOutWithALogLine) {
    // c_none lists no groups, c_missing names only groups the set lacks, and c_good names two real
    // groups and one missing one.
    addConfig(
        "[clusterSet]\ngroups = { c_a c_b }\nclusters = { c_none c_missing c_good }\n"
        "[c_a]\nlevels = { scenes/l01.txt }\n[c_b]\nlevels = { scenes/l02.bin }\n"
        "[c_none]\nchance = 1\n"
        "[c_missing]\ngroups = { nowhere elsewhere }\n"
        "[c_good]\ndistanceMin = 300\ndistanceMax = 300\ngroups = { c_a c_b nowhere }\n");
    StepQueue queue;
    testsupport::LogCapture log;
    std::unique_ptr<LevelGroupSet> s(LevelGroupSet::create(&queue, _sample->pool, "clusterSet"));
    // Clusters are built by a queued step, so before runAll there are none.
    EXPECT_TRUE(s->clusters.empty()) << "clusters wait for the closing step";
    queue.runAll();
    EXPECT_TRUE(log.contains("No group in cluster(c_none)!"));
    EXPECT_TRUE(log.contains("Cluster(c_missing) group(nowhere) not found!"));
    EXPECT_TRUE(log.contains("No group found for cluster(c_missing)!"));
    // Only c_good survives, keeping just the two groups that exist.
    ASSERT_EQ(s->clusters.size(), 1u);
    LevelCluster* good = s->clusters[0];
    EXPECT_EQ(good->groups.size(), 2u);
    EXPECT_FLOAT_EQ(good->distanceMin, 300);
    // levelNumMin was not set, so it becomes the number of levels in its groups: one each in c_a
    // and c_b, 2 in all.
    EXPECT_EQ(good->levelNumMin, 2) << "a count bound of 0 or less becomes the cluster's level count";
    s->reset();
    // reset sets the cluster's limits from its bounds; with distanceMin and distanceMax both 300
    // the distance limit is 300.
    EXPECT_FLOAT_EQ(good->distanceLimit, 300);
    EXPECT_EQ(good->levelNumLimit, 2);
}

TEST_F(RoadTest, ASharedLevelAnswersWithTheGroupOfTheSetThatRuns) {
    LevelGroupSet* meadow = set("regionMeadow");
    LevelGroupSet* hills = set("regionHills");
    // The hills were loaded last and took the meadow's levels over.
    Level* shared = meadow->findGroup("meadow_start")->levels[0];
    meadow->reset();
    // Resetting a set points its levels back at that set's own groups.
    EXPECT_EQ(shared->group, meadow->findGroup("meadow_start"));
    hills->reset();
    EXPECT_NE(shared->group, meadow->findGroup("meadow_start"));
    meadow->reset();
}

TEST_F(RoadTest, ALevelWithoutLengthEndsTheExtensionWithALogLine) {
    std::string zero = testsupport::readFile(testsupport::contentDir() + "/data/scenes/l01.txt");
    // The chain_end line is rewritten with the same 22 characters, a trailing space making up for
    // the dropped digit, so the chain ends at height 0 and the level has no length.
    const size_t at = zero.find("EMPTY chain_end 0 40 0");
    ASSERT_NE(at, std::string::npos);
    zero.replace(at, 22, "EMPTY chain_end 0 0 0 ");
    testsupport::writeFile(_sample->_documents.path() + "/data/scenes/zero.txt", zero);
    addConfig(
        "[zeroSet]\ngroups = { z_a z_b }\n[z_a]\nlevels = { scenes/zero.txt }\n[z_b]\nlevels = { scenes/zero.txt }\n"
        "[scenes/zero.txt]\nrailGroups = { rail_l separator rail_c separator rail_r }\n");
    StepQueue queue;
    std::unique_ptr<LevelGroupSet> s(LevelGroupSet::create(&queue, _sample->pool, "zeroSet"));
    queue.runAll();
    ASSERT_EQ(s->groups[0]->levels.size(), 1u);
    EXPECT_FLOAT_EQ(s->groups[0]->levels[0]->getLength(), 0);
    testsupport::LogCapture log;
    _road->levelGroupSet = s.get();
    s->reset();
    // Extending with zero-length levels cannot reach distanceBefore; the road logs it and stops
    // instead of adding levels without end.
    _road->extend(0);
    EXPECT_EQ(log.count("of track ahead"), 1) << log.all();
    _road->extend(0);
    // A second call must not log the same line again.
    EXPECT_EQ(log.count("of track ahead"), 1) << "told once, not on every call";
    // Each zero-length level of the two groups is placed at most once.
    EXPECT_LE(_road->aheadLevels.size(), 2u) << "each zero-length level is placed once";
    _road->levelGroupSet = nullptr;
    _road->clear();
}

}  // namespace
