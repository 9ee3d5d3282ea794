// Level loading: the scene's nodes become rails, rail sets, chain nodes and the level's settings.

#include "game/track/ZelvanLevel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/ConfigStore.h"
#include "engine/file.h"
#include "engine/platform.h"
#include "engine/render/PSParticleSystem.h"
#include "engine/utils.h"
#include "engine_game/Camera.h"
#include "engine_game/Object.h"
#include "engine_game/Scene.h"
#include "engine_game/Transform.h"
#include "engine_game/World.h"
#include "game/actors/ZelvanActor.h"
#include "game/actors/ZelvanActorEnemy.h"

namespace Zelvan {

namespace {

// A list word that closes the current rail set instead of naming a group or node.
const char* const kSeparator = "separator";
// The configuration's defaults: rails along Y with Z up, points closer than 0.1 merged, nodes
// within 0.5 of a rail on it.
const int kAxisDir = 2;
// Axis codes count from 1 and carry a sign; the Level constructor turns 2 into row index 1 and 3
// into row index 2.
const int kAxisUp = 3;
const float kMergeDistance = 0.1f;
const float kOnRailDistance = 0.5f;

// An empty prefix matches every text; a text shorter than the prefix never matches.
bool beginsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// "level." + key, then the level's own key with that as its default.
std::string levelText(const std::string& level, const char* key, const char* fallback) {
    const ConfigStore& config = ConfigStore::instance();
    const std::string global = config.getString(std::string("level.") + key, fallback);
    // For level "a" and key "camera": "a.camera" if set, else "level.camera", else the fallback.
    return config.getString(level + "." + key, global.c_str());
}

// A signed axis code, cut toward zero and clamped to -3..3; 0 stands for 1.
int axisCode(const char* key, int fallback) {
    // A configured 5 becomes 3, -7 becomes -3 and 0 becomes 1.
    const int code = std::clamp(ConfigStore::instance().getInteger(key, fallback), -3, 3);
    return code == 0 ? 1 : code;
}

Object* findEmptyNode(Scene* scene, const std::string& name) {
    auto it = scene->_empties.find(name);
    // Looks only in the scene's EMPTY map and returns that entry's node, or null.
    return it == scene->_empties.end() ? nullptr : it->second->node;
}

// A node that carries rails. An EMPTY placeholder has no parent, so rails in its space would
// stay where the level was built; they get a node under the level root at the placeholder's
// level-space matrix instead, which follows the level (the placeholder itself is left alone).
Transform* railOwner(Scene* scene, const std::string& parentName, std::vector<Object*>& madeOwners) {
    // An empty parent name, or one naming no node at all, gives the level root.
    if (!parentName.empty()) {
        if (Object* empty = findEmptyNode(scene, parentName)) {
            // Groups naming the same placeholder share one made owner rather than each getting a
            // copy.
            for (Object* made : madeOwners)
                if (made->_name == parentName)
                    return made->_transform;
            Object* owner = new Object(scene->_root);
            owner->_name = parentName;
            // The placeholder's matrix is copied as the new node's own, so the owner sits where
            // the placeholder sits relative to the root.
            owner->setMatrix(empty->_transform->_world);
            owner->updateTransform();
            madeOwners.push_back(owner);
            return owner->_transform;
        }
        // A name that is no EMPTY placeholder but names some scene object uses that object's
        // transform directly.
        if (Object* node = scene->findObject(parentName))
            return node->_transform;
    }
    return scene->_root->_transform;
}

// What enemy trains read of the level that placed them.
class LevelEnemyReader : public EnemyLevelReader {
public:
    // A null level reads as off the road, not running, road index 0 and no ranges.
    bool isOnRoad(const Level* level) const override { return level && level->onRoad; }
    int32_t getRoadIndex(const Level* level) const override { return level ? level->roadIndex : 0; }
    bool isRunning(const Level* level) const override { return level && level->runFlag; }
    size_t getRangeCount(const Level* level) const override { return level ? level->occupiedRanges.size() : 0; }
    bool getRange(const Level* level, size_t index, EnemyRange& out) const override {
        // An index past the end returns false and leaves out untouched.
        if (!level || index >= level->occupiedRanges.size())
            return false;
        const Level::OccupiedRange& r = level->occupiedRanges[index];
        out.kind = r.kind;
        out.actor = r.actor;
        out.rail = r.rail;
        out.start = r.railDistance;
        out.length = r.length;
        return true;
    }
};

}  // namespace

// Only type ids above TypeLastPlain count as actors; null is none.
bool Level::isActor(const Object* object) { return object && object->_typeId > TypeLastPlain; }

uint32_t Level::readRailKinds(const std::string& section) {
    const ConfigStore& config = ConfigStore::instance();
    static const struct {
        const char* key;
        uint32_t bit;
    } kinds[] = {
        {".railItemLeft", 0x1},       {".railItemCenter", 0x2},     {".railItemRight", 0x4},
        {".railObstacle", 0x8},       {".railLeft", 0x10},          {".railRight", 0x20},
        {".railJumpLeft", 0x80},      {".railJumpRight", 0x100},    {".railNoFly", 0x200},
        {".railCameraLeft", 0x2000},  {".railCameraRight", 0x4000}, {".railCameraUp", 0x8000},
        {".railCameraDown", 0x10000},
    };
    // Each kind defaults to true, so a section with no keys gets every bit in the table; setting
    // railObstacle false leaves 0x8 out.
    uint32_t mask = 0;
    for (const auto& k : kinds)
        if (config.getBool(section + k.key, true))
            mask |= k.bit;
    const std::string stargate = config.getString(section + ".railStargate", "");
    // "in", "out" and "rnd" each set two of the three bits 0x1000, 0x0800 and 0x0400; any other
    // word, or none, sets all three.
    if (stargate == "in")
        mask |= 0x1800;
    else if (stargate == "out")
        mask |= 0x1400;
    else if (stargate == "rnd")
        mask |= 0x0C00;
    else
        mask |= 0x1C00;
    return mask;
}

Level* Level::load(World* world, PSParticleSystem* particleSystem, ProxyContainer* proxyContainer,
                   const std::string& name) {
    XAssert(world ? 1 : 0, "world", __FILE__, __LINE__);
    // A single reader shared by every level, installed only when no reader is set yet, so a reader
    // set elsewhere stays.
    static const LevelEnemyReader enemyReader;
    if (!ActorEnemy::getLevelReader())
        ActorEnemy::setLevelReader(&enemyReader);
    const ConfigStore& config = ConfigStore::instance();

    // The world would make an empty scene for a missing file, which has no chain nodes.
    {
        // The file is opened only to see that it exists, inside its own block.
        File probe;
        if (!probe.open(name.c_str(), "rb", StoreAuto, 0)) {
            Logger::error("Level file (%s) not found!", name.c_str());
            refuseContentFile(name.c_str(), "is missing: the level cannot be laid");
            return nullptr;
        }
    }
    const std::string beginName = levelText(name, "nodeChainBegin", "chain_begin");
    const std::string endName = levelText(name, "nodeChainEnd", "chain_end");
    // What a level's file cannot go without: its chain nodes and the rails its configuration
    // names (a copy cut short loses them, or some of their nodes). A documents' copy that lacks them gives way to the
    // bundle's file.
    auto needs = [&](const SceneSurvey& survey) {
        std::vector<std::string> lacks;
        for (const std::string* chain : {&beginName, &endName})
            if (!survey.empties.count(*chain))
                lacks.push_back("the EMPTY node " + *chain);
        for (const std::string& group : config.getList(name + ".railGroups")) {
            // A rail runs through two points or more.
            auto found = survey.groups.find(group);
            // Separators are skipped; a group with fewer than two nodes counts as lacking.
            if (group != kSeparator && (found == survey.groups.end() || found->second < 2))
                lacks.push_back("the rail group " + group + " (two nodes or more)");
        }
        // A rail node may be an EMPTY placeholder or any other scene node.
        for (const std::string& node : config.getList(name + ".railAnims"))
            if (node != kSeparator && !survey.empties.count(node) && !survey.nodes.count(node))
                lacks.push_back("the rail node " + node);
        return lacks;
    };
    Scene* scene = world->loadScene(name, 0, 0, needs);
    if (!scene)
        return nullptr;
    scene->_physics = 1;

    const ConfigStore::WordList& ground = config.getList("object.groundObjectFiles");
    // Nodes whose source file is in the ground list become TypeGround; an empty list skips the
    // walk.
    if (!ground.empty())
        for (Object* node : scene->_nodes)
            if (std::find(ground.begin(), ground.end(), node->getSourceName()) != ground.end())
                node->_typeId = TypeGround;

    // Without its chain nodes a level cannot be joined to the road: a content file that lacks
    // them refuses the start.
    Object* chainBegin = findEmptyNode(scene, beginName);
    if (!chainBegin) {
        // The scene is released before returning null so the world keeps no half-used level scene.
        world->releaseScene(scene);
        Logger::error("nodeChainBegin(%s) not found in level(%s)!", beginName.c_str(), name.c_str());
        refuseContentFile(name.c_str(), "lacks what the game needs: the EMPTY node " + beginName);
        return nullptr;
    }
    Object* chainEnd = findEmptyNode(scene, endName);
    if (!chainEnd) {
        world->releaseScene(scene);
        Logger::error("nodeChainEnd(%s) not found in level(%s)!", endName.c_str(), name.c_str());
        refuseContentFile(name.c_str(), "lacks what the game needs: the EMPTY node " + endName);
        return nullptr;
    }
    // Optional: when no start node is found, getStartPosition falls back to the chain begin.
    Object* startNode = findEmptyNode(scene, levelText(name, "nodeStart", "train_stopplace"));

    int dirCode = axisCode("level.railAxisDir", kAxisDir);
    int upCode = axisCode("level.railAxisUp", kAxisUp);
    // Absolute values are compared, so 2 and -2 count as the same axis; both codes then fall back
    // to the defaults.
    if (std::abs(dirCode) == std::abs(upCode)) {
        // Rails along their own up axis have no direction, and levels measured along it no
        // length: the road could chain none of them. Such a pair is a content error.
        configError("level.railAxisDir+railAxisUp",
                    "level.railAxisDir = %d and level.railAxisUp = %d name one axis; %d and %d used", dirCode, upCode,
                    kAxisDir, kAxisUp);
        dirCode = kAxisDir;
        upCode = kAxisUp;
    }
    // railItems false clears bits 0x1, 0x2 and 0x4, the three railItem kinds in readRailKinds,
    // from every rail of the level.
    const uint32_t itemMask = config.getBool(name + ".railItems", true) ? 0xFFFFFFFFu : ~0x7u;
    // Negative distances are raised to 0.
    const float mergeDistance = std::max(0.0f, config.getFloat("level.railPointMergeDistance", kMergeDistance));
    const float nearDistance = std::max(0.0f, config.getFloat("level.railNearPointMaxDistance", 5.0f));

    // built holds every rail the level made, for deletion; list also marks set boundaries.
    std::vector<Rail*> list;  // null: end of a rail set
    std::vector<Rail*> built;
    std::vector<Object*> madeOwners;
    for (const std::string& word : config.getList(name + ".railGroups")) {
        if (word == kSeparator) {
            list.push_back(nullptr);
            continue;
        }
        const std::vector<Object*> nodes = scene->getGroup(word);
        // A missing group is logged and skipped without closing the current set.
        if (nodes.empty()) {
            Logger::error("RailGroup (%s) not found in level (%s)!", word.c_str(), name.c_str());
            continue;
        }
        // Rail sections are named level, "/", then the group or node.
        const std::string section = name + "/" + word;
        const uint32_t kinds = readRailKinds(section) & itemMask;
        Transform* owner = railOwner(scene, config.getString(section + ".parentObject", ""), madeOwners);
        Rail* rail = Rail::buildPoints(word, kinds, world, scene, owner, nodes, dirCode, upCode, mergeDistance,
                                       nearDistance);
        // Retried only when the configured distance exceeds the default; the error is reported
        // only if the retry does give a rail.
        if (!rail && mergeDistance > kMergeDistance) {
            // Merging is for points on one spot. A distance that merges a group's points into
            // fewer than two (where the default leaves a rail) takes the rail away, and with it
            // every rail-bound actor's place: a content error, and the group is built with the
            // default.
            rail = Rail::buildPoints(word, kinds, world, scene, owner, nodes, dirCode, upCode, kMergeDistance,
                                     nearDistance);
            if (rail)
                configError("level.railPointMergeDistance",
                            "level.railPointMergeDistance = %g merges rail group %s of level %s into one point; %g "
                            "used",
                            mergeDistance, word.c_str(), name.c_str(), kMergeDistance);
        }
        if (rail) {
            list.push_back(rail);
            built.push_back(rail);
        }
    }
    // Closes the last group set, so rail-anim rails never join it. A list ending in a separator
    // thus holds two nulls, which below yields one empty set.
    if (!list.empty())
        list.push_back(nullptr);

    const std::string railPrefix = config.getString("level.railPrefix", "rail");
    // Warns of groups that carry the rail prefix and have nodes but built no rail, such as those
    // left out of railGroups.
    for (const std::string& groupName : scene->getGroupNames()) {
        if (!beginsWith(groupName, railPrefix))
            continue;
        bool used = false;
        for (Rail* rail : built)
            used = used || rail->getName() == groupName;
        if (!used && !scene->getGroup(groupName).empty())
            Logger::error("Possible rail group (%s) on level (%s), but not defined!", groupName.c_str(),
                          name.c_str());
    }

    for (const std::string& word : config.getList(name + ".railAnims")) {
        if (word == kSeparator) {
            list.push_back(nullptr);
            continue;
        }
        Object* node = findEmptyNode(scene, word);
        // An EMPTY placeholder is preferred over a scene object of the same name; a node without
        // an animation player is skipped without a message.
        if (!node)
            node = scene->findObject(word);
        KeyFramePlayer* player = node ? world->getAnimation(node) : nullptr;
        if (!player)
            continue;
        const std::string section = name + "/" + word;
        const uint32_t kinds = readRailKinds(section) & itemMask;
        Transform* owner = railOwner(scene, config.getString(section + ".parentObject", ""), madeOwners);
        if (Rail* rail = Rail::fromObject(word, kinds, owner, node, player, dirCode, upCode)) {
            list.push_back(rail);
            built.push_back(rail);
        }
    }

    std::vector<RailSet*> sets;
    std::vector<Rail*> gathered;
    // Each null closes the gathered rails into a set, even when none were gathered: [A, B, null,
    // C, null, D] gives {A, B}, {C} and {D}.
    for (Rail* rail : list) {
        if (rail) {
            gathered.push_back(rail);
            continue;
        }
        sets.push_back(RailSet::create(gathered));
        gathered.clear();
    }
    if (!gathered.empty())
        sets.push_back(RailSet::create(gathered));

    // The level takes ownership of the sets and of the rails in built; the destructor deletes
    // both.
    Level* level = new Level(world, scene, particleSystem, proxyContainer, chainBegin, chainEnd, startNode, sets,
                             dirCode, upCode);
    level->ownedRails = built;
    return level;
}

Level::Level(World* world_, Scene* scene_, PSParticleSystem* particleSystem_, ProxyContainer* proxyContainer_,
             Object* chainBegin_, Object* chainEnd_, Object* startNode_, const std::vector<RailSet*>& railSets_,
             int directionCode, int upCode) {
    XAssert(world_ && scene_ ? 1 : 0, "world && scene", __FILE__, __LINE__);
    world = world_;
    scene = scene_;
    particleSystem = particleSystem_;
    proxyContainer = proxyContainer_;
    chainBegin = chainBegin_;
    chainEnd = chainEnd_;
    startNode = startNode_;
    railSets = railSets_;
    // The sign of each code is dropped and the code becomes a matrix row index 0..2.
    axisDir = std::abs(directionCode) - 1;
    axisUp = std::abs(upCode) - 1;

    const ConfigStore& config = ConfigStore::instance();
    const std::string& name = getName();
    railOffset = config.getVector3("actorItem.railOffset", Vector3());
    // Nothing lies closer to a rail than a distance that is no positive length: no gift, enemy or
    // obstacle of the level would find its rail.
    const float onRail = config.getFloat("level.onRailDistance", kOnRailDistance);
    // A value that is not above zero, NaN included, keeps 0.5 and is reported.
    onRailDistance = kOnRailDistance;
    if (onRail > 0)
        onRailDistance = onRail;
    else
        configError("level.onRailDistance", "level.onRailDistance = %g is no positive length; %g used", onRail,
                    kOnRailDistance);
    camera = scene->findCamera(levelText(name, "camera", "Camera"));
    cameraAnimation = camera ? world->getAnimation(camera) : nullptr;
    chance = config.getFloat(name + ".chance", 100);

    // Sets are first turned so their start lies toward the chain begin, then placed by
    // resetRailSets; the group and range collection that follows runs on sets already in place.
    orientRailSets();
    resetRailSets();
    collectAnimatedActors();
    buildGiftRows();
    collectGroups(randomGroups, "randomGroups", "randomGroupPrefix", "rem");
    collectGroups(selectGroups, "selectGroups", "selectGroupPrefix", "or");
    collectGroups(linkGroups, "linkGroups", "linkGroupPrefix", "link");
    collectGroups(waggonGroups, "waggonGroups", "waggonGroupPrefix", "snake");
    addJunctionRanges();
    // Every actor node gets the level's particle system; the destructor takes it back before the
    // scene is released.
    for (Object* node : scene->_nodes)
        if (isActor(node))
            static_cast<Actor*>(node)->setParticleSystem(particleSystem);
}

Level::~Level() {
    if (particleSystem)
        for (PSEmitter* emitter : emitters)
            particleSystem->stopEmitter(emitter);
    emitters.clear();
    if (scene) {
        for (Object* node : scene->_nodes)
            if (isActor(node))
                static_cast<Actor*>(node)->setParticleSystem(nullptr);
        world->releaseScene(scene);
    }
    for (RailSet* set : railSets)
        delete set;
    for (Rail* rail : ownedRails)
        delete rail;
}

void Level::collectGroups(std::vector<NodeGroup>& target, const char* listWord, const char* prefixWord,
                          const char* defaultPrefix) {
    const std::string& name = getName();
    const std::string prefix = levelText(name, prefixWord, defaultPrefix);
    // Empty groups are skipped. startHidden and startActive hold each node's flags at load, index
    // for index with nodes.
    auto append = [&](const std::string& groupName) {
        NodeGroup g;
        g.name = groupName;
        g.nodes = scene->getGroup(groupName);
        if (g.nodes.empty())
            return;
        for (Object* node : g.nodes) {
            g.startHidden.push_back(node->_hidden);
            g.startActive.push_back(node->_active);
        }
        target.push_back(std::move(g));
    };
    // Prefixed groups come first, then the listed names; a group that is both prefixed and listed
    // is added twice.
    for (const std::string& groupName : scene->getGroupNames())
        if (beginsWith(groupName, prefix))
            append(groupName);
    for (const std::string& word : ConfigStore::instance().getList(name + "." + listWord))
        append(word);
}

void Level::orientRailSets() {
    // The chain begin's translation, carried from level space into world space by the root's
    // matrix.
    const Vector3 e = rootWorld().transformPoint(chainBegin->_transform->_world.getTranslation());
    for (RailSet* set : railSets) {
        if (set->getRails().empty())
            continue;
        // Compares the positions reset(true) and reset(false) leave; when the second lies nearer
        // the chain begin, the set is reversed. For example, 10 against 2 reverses it.
        set->reset(true);
        const Vector3 s = set->getPosition();
        set->reset(false);
        const Vector3 t = set->getPosition();
        if ((t - e).length() < (s - e).length())
            set->reverse();
    }
}

void Level::resetRailSets() {
    const Vector3 b = rootWorld().transformPoint(chainBegin->_transform->_world.getTranslation());
    const Vector3 e = rootWorld().transformPoint(chainEnd->_transform->_world.getTranslation());
    const Vector3 d = (e - b).normalized();
    for (RailSet* set : railSets) {
        if (set->getRails().empty())
            continue;
        set->reset(true);
        // A set whose direction at reset(true) points against chain begin to end is placed with
        // reset(false) instead.
        if (set->getDirection().dot(d) < 0)
            set->reset(false);
    }
}

const Matrix4& Level::rootWorld() const { return scene->_root->_transform->_world; }

const std::string& Level::getName() const { return scene->_name; }

Matrix4 Level::getBeginLocalMatrix() const { return chainBegin->_transform->_world; }

Matrix4 Level::getEndLocalMatrix() const { return chainEnd->_transform->_world; }

// The level-space matrix followed by the root's, giving the chain begin in world space.
Matrix4 Level::getBeginMatrix() const { return getBeginLocalMatrix() * rootWorld(); }

Matrix4 Level::getEndMatrix() const { return getEndLocalMatrix() * rootWorld(); }

Vector3 Level::getStartPosition() const {
    const Object* node = startNode ? startNode : chainBegin;
    return rootWorld().transformPoint(node->_transform->_world.getTranslation());
}

Vector3 Level::getDirection() const {
    const Vector3 b = getBeginMatrix().getTranslation();
    const Vector3 e = rootWorld().transformPoint(getEndLocalMatrix().getTranslation());
    return (e - b).normalized();
}

// Row axisUp of the begin matrix, normalised.
Vector3 Level::getUpAxis() const { return getBeginMatrix().row3(axisUp).normalized(); }

// The begin-to-end offset projected onto the begin matrix's direction row, unsigned: a row (0,2,0)
// and offset (1,10,0) give 20 / 2 = 10. A zero-length row gives 0.
float Level::getLength() const {
    const Matrix4 begin = getBeginMatrix();
    const Vector3 a = begin.row3(axisDir);
    const float len = a.length();
    if (!(len > 0))
        return 0;
    const Vector3 e = rootWorld().transformPoint(getEndLocalMatrix().getTranslation());
    return std::fabs((e - begin.getTranslation()).dot(a)) / len;
}

// Signed like getLength's projection: points behind the chain begin give negative distances.
float Level::distanceAlong(const Vector3& p) const {
    const Matrix4 begin = getBeginMatrix();
    const Vector3 a = begin.row3(axisDir);
    const float len = a.length();
    if (!(len > 0))
        return 0;
    return (p - begin.getTranslation()).dot(a) / len;
}

bool Level::findNearestRail(RailHit& hit, const Vector3& p, float maxDistance) const {
    // Cleared before the search; found, railIndex and position are written only when a rail is
    // closer than maxDistance.
    hit.rail = nullptr;
    hit.railDistance = 0;
    hit.railSet = nullptr;
    hit.setDistance = 0;
    hit.railSetIndex = -1;
    float best = maxDistance;
    for (size_t i = 0; i < railSets.size(); ++i) {
        RailSet* set = railSets[i];
        float s = 0;
        const std::vector<Rail*>& rails = set->getRails();
        for (size_t j = 0; j < rails.size(); ++j) {
            Rail* rail = rails[j];
            // Each rail's position is saved and put back, so the search leaves every rail where it
            // was.
            const RailPos saved = rail->getRailPos();
            rail->projectPoint(p);
            const Vector3 q = rail->getPosition();
            const float r = rail->getDistance();
            const Vector3 u = rail->getUp();
            Vector3 v = q - p;
            // The part of the offset along the rail's up is removed: offset (3,0,4) with up
            // (0,0,1) measures 3.
            v = v - u * v.dot(u);
            const float distance = v.length();
            // Strictly less: a rail at exactly maxDistance never counts, and ties keep the earlier
            // rail.
            if (distance < best) {
                hit.rail = rail;
                hit.railDistance = r;
                hit.railSet = set;
                hit.railSetIndex = (int32_t)i;
                // Lengths of the set's earlier rails plus the distance along this one.
                hit.setDistance = s + r;
                hit.found = true;
                hit.railIndex = (int32_t)j;
                hit.position = rail->getRailPos();
                best = distance;
            }
            rail->setPosition(saved);
            s += rail->getLength();
        }
    }
    // True only when some rail lay closer than maxDistance.
    return hit.railSetIndex >= 0;
}

// True while the scene's shown flag is non-zero.
bool Level::isSceneActive() const { return scene->_shown != 0; }

// A rail not in the set gives the set's whole length.
float Level::summedLengthBefore(const RailSet* set, const Rail* rail) const {
    float s = 0;
    for (Rail* r : set->getRails()) {
        if (r == rail)
            break;
        s += r->getLength();
    }
    return s;
}

}  // namespace Zelvan
