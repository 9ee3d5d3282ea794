/*
 * Builds the level sets that feed the road and picks the next level for it. A set owns its groups
 * of pooled levels and, optionally, clusters that restrict the group draw to some groups for a
 * drawn distance and level count. With a loader, create queues an opening LoadLevelGroupSet, a
 * LoadLevel for each level of each group, and a closing step that builds the clusters once every
 * level is loaded; without a loader the clusters are built at once. nextLevel keeps handing out
 * levels from the current group, then moves to a linked group or to a group drawn by weight. Each
 * level's picked flag marks that it has been tried during the current visit, and onRoad marks that
 * it is on the road now.
 */
#include "game/track/ZelvanLevelSet.h"

#include <string>

#include "engine/ConfigStore.h"
#include "engine/random.h"
#include "engine/utils.h"
#include "game/track/ZelvanLevel.h"
#include "game/track/ZelvanLevelLoadSteps.h"
#include "game/track/ZelvanLevelPool.h"

namespace Zelvan {

namespace {

// Takes the next value from motherRandom as a float, used as a fraction for weighted draws and
// percentage tests.
float draw() { return float(motherRandom().nextDouble()); }

// The field's current value is the default, so a key that is absent leaves the field unchanged.
std::string readString(const std::string& key, const std::string& current) {
    return ConfigStore::instance().getString(key, current.c_str());
}

// Weights of 0 or less are stored as 0.
float weight(float value) { return value > 0 ? value : 0; }

// Read as a number and stored as int(x + 0.5), cut toward zero.
int32_t roundedCount(const std::string& key, int32_t current) {
    return ConfigStore::instance().getRoundedInteger(key, current);
}

}  // namespace

// ---- The closing step of a set's loading ----

bool LoadLevelGroupSet::load() {
    // begin tells the opening step, queued before the groups' LoadLevel steps, from the closing
    // step queued after them. The opening step marks every pooled level unused, and the closing
    // one marks them all used.
    if (pool) {
        if (begin)
            pool->markAllUnused();
        else
            pool->markAllUsed();
    }
    // The clusters need their groups' totals, which exist only now that every level step ran.
    if (!begin && set)
        set->buildClusters();
    return true;
}

// ---- LevelGroup ----

LevelGroup::LevelGroup(const std::string& key_) : key(key_), name(key_) {}

// Each key falls back to the field's value from the constructor. groupLinks is replaced only by a
// non-empty list. Levels are queued as LoadLevel steps only when a loader is given; otherwise the
// group starts with no levels from this call. The caller owns the returned group.
LevelGroup* LevelGroup::create(LoadQueue* loader, LevelPool* pool, const std::string& key) {
    ConfigStore& config = ConfigStore::instance();
    LevelGroup* group = new LevelGroup(key);
    group->name = readString(key + ".name", group->name);
    group->acChance = weight(config.getFloat(key + ".acChance", group->acChance));
    group->random = config.getBool(key + ".random", group->random);
    group->_onlyone = config.getBool(key + ".onlyone", group->_onlyone);
    group->atmosphere = readString(key + ".atmosphere", group->atmosphere);
    group->camera = readString(key + ".camera", group->camera);
    group->gameMode = readString(key + ".gameMode", group->gameMode);
    const ConfigStore::WordList& links = config.getList(key + ".groupLinks");
    if (!links.empty())
        group->groupLinks = links;
    if (loader) {
        for (const std::string& levelName : config.getList(key + ".levels"))
            loader->push(new LoadLevel(pool, group, levelName));
    }
    return group;
}

// A null level is ignored. A level is parked before it joins the group: hidden, its camera, actors
// and near actors stopped, and its physics turned off.
void LevelGroup::addLevel(Level* level) {
    if (!level)
        return;
    level->group = this;
    level->hide();
    level->stopCamera();
    level->stopActors();
    level->stopNearActors();
    level->disablePhysics();
    levels.push_back(level);
}

float LevelGroup::getLength() const {
    float sum = 0;
    for (const Level* level : levels)
        sum += level->getLength();
    return sum;
}

// True as soon as any level of the group is on the road. An empty group answers false here and in
// isUnqueuedLevel.
bool LevelGroup::isQueuedLevel() const {
    for (const Level* level : levels)
        if (level->onRoad)
            return true;
    return false;
}

bool LevelGroup::isUnqueuedLevel() const {
    for (const Level* level : levels)
        if (!level->onRoad)
            return true;
    return false;
}

bool LevelGroup::hasUnpickedLevel() const {
    for (const Level* level : levels)
        if (!level->picked)
            return true;
    return false;
}

int32_t LevelGroup::countUnpicked() const {
    int32_t n = 0;
    for (const Level* level : levels)
        if (!level->picked)
            ++n;
    return n;
}

void LevelGroup::setPicked(bool value) {
    for (Level* level : levels)
        level->picked = value;
}

// Levels still on the road count as picked. A group with the onlyone flag therefore starts over
// with only the levels that are off the road.
void LevelGroup::resetPicked() {
    XAssert((!isQueuedLevel() || (_onlyone && isUnqueuedLevel())) ? 1 : 0,
            "!isQueuedLevel() || (_onlyone && isUnqueuedLevel())", __FILE__, __LINE__);
    for (Level* level : levels)
        level->picked = level->onRoad;
}

void LevelGroup::setAtmosphere(Atmosphere* atmosphere_) {
    for (Level* level : levels)
        level->setAtmosphere(atmosphere_);
}

void LevelGroup::setSkin(LevelSkin* skin) {
    for (Level* level : levels)
        level->setSkin(skin);
}

// A group whose levels all have a chance of 0 or less can never hand one out.
bool LevelGroup::hasPlayableLevel() const {
    for (const Level* level : levels)
        if (level->chance > 0)
            return true;
    return false;
}

// ---- LevelCluster ----

LevelCluster::LevelCluster(const std::string& key_) : key(key_) {}

// The cluster's groups are matched by name against the set's groups, and the first match is taken.
// A name with no match is logged and skipped. Bounds read as 0 or less default to the totals of
// the found groups. For example, with groups 300 and 200 long holding 3 and 2 levels, a
// distanceMax of 0 becomes 500 and a levelNumMax of 0 becomes 5.
LevelCluster* LevelCluster::create(const std::string& key, const std::vector<LevelGroup*>& setGroups) {
    ConfigStore& config = ConfigStore::instance();
    const ConfigStore::WordList& names = config.getList(key + ".groups");
    if (names.empty()) {
        Logger::error("No group in cluster(%s)!", key.c_str());
        return nullptr;
    }
    LevelCluster* cluster = new LevelCluster(key);
    cluster->chance = weight(config.getFloat(key + ".chance", cluster->chance));
    cluster->distanceMin = config.getFloat(key + ".distanceMin", cluster->distanceMin);
    cluster->distanceMax = config.getFloat(key + ".distanceMax", cluster->distanceMax);
    cluster->levelNumMin = roundedCount(key + ".levelNumMin", cluster->levelNumMin);
    cluster->levelNumMax = roundedCount(key + ".levelNumMax", cluster->levelNumMax);

    float length = 0;
    int32_t levelCount = 0;
    for (const std::string& groupName : names) {
        LevelGroup* found = nullptr;
        for (LevelGroup* group : setGroups) {
            if (group->name == groupName) {
                found = group;
                break;
            }
        }
        if (!found) {
            Logger::error("Cluster(%s) group(%s) not found!", key.c_str(), groupName.c_str());
            continue;
        }
        cluster->groups.push_back(found);
        length += found->getLength();
        levelCount += int32_t(found->levels.size());
    }
    // A cluster that can hand out nothing would only stop the draw later: leave it out now.
    if (cluster->groups.empty()) {
        Logger::error("No group found for cluster(%s)!", key.c_str());
        delete cluster;
        return nullptr;
    }
    if (!(length > 0) || levelCount <= 0) {
        Logger::error("No level in cluster(%s)!", key.c_str());
        delete cluster;
        return nullptr;
    }
    if (cluster->distanceMin <= 0)
        cluster->distanceMin = length;
    if (cluster->distanceMax <= 0)
        cluster->distanceMax = length;
    if (cluster->levelNumMin <= 0)
        cluster->levelNumMin = levelCount;
    if (cluster->levelNumMax <= 0)
        cluster->levelNumMax = levelCount;
    // Until reset draws new limits, the cluster holds for its minimum distance and level count.
    cluster->distanceLimit = cluster->distanceMin;
    cluster->levelNumLimit = cluster->levelNumMin;
    return cluster;
}

void LevelCluster::reset() {
    // For example, with distanceMin 400, distanceMax 600 and a draw of 0.25, distanceLimit is 450.
    // With levelNumMin 3, levelNumMax 7 and a draw of 0.6, the value given to configInteger is 4 *
    // 0.6 + 3 + 0.5 = 5.9, with levelNumMin as the second argument.
    const float r = draw();
    distanceLimit = distanceMin + r * (distanceMax - distanceMin);
    const float r2 = draw();
    // Bounds near the top of the int range round up past it as floats.
    levelNumLimit = configInteger<int32_t>(float(levelNumMax - levelNumMin) * r2 + float(levelNumMin) + 0.5f,
                                           levelNumMin);
    // All of the cluster's groups start unpicked again.
    for (LevelGroup* group : groups)
        group->setPicked(false);
}

// ---- LevelGroupSet ----

LevelGroupSet* LevelGroupSet::create(LoadQueue* loader, LevelPool* pool, const std::string& setName) {
    ConfigStore& config = ConfigStore::instance();
    // The order of the pushes matters: the opening step, then every group's level steps from
    // LevelGroup::create, then the closing step. Fewer than 2 groups is logged and then asserted.
    if (loader)
        loader->push(new LoadLevelGroupSet(pool, true));
    std::vector<LevelGroup*> groups;
    for (const std::string& groupKey : config.getList(setName + ".groups"))
        groups.push_back(LevelGroup::create(loader, pool, groupKey));
    if (groups.size() < 2) {
        Logger::error("Minimum 2 level groups needed in LevelSet(%s)!", setName.c_str());
        XAssert(0, "false", __FILE__, __LINE__);
    }
    LevelGroupSet* set = new LevelGroupSet(setName, groups, std::vector<LevelCluster*>());
    if (loader) {
        LoadLevelGroupSet* closing = new LoadLevelGroupSet(pool, false);
        closing->set = set;
        loader->push(closing);
    } else {
        set->buildClusters();
    }
    return set;
}

LevelGroupSet::LevelGroupSet(const std::string& key_, const std::vector<LevelGroup*>& groups_,
                             const std::vector<LevelCluster*>& clusters_)
    : key(key_), name(key_), groups(groups_), clusters(clusters_) {
    // The shared "level" section is read first, so keys in the set's own section override it.
    readKeys("level");
    readKeys(key);
    reset();
}

LevelGroupSet::~LevelGroupSet() { destroy(); }

void LevelGroupSet::readKeys(const std::string& section) {
    name = readString(section + ".name", name);
    startGroup = readString(section + ".startGroup", startGroup);
    startAtmosphere = readString(section + ".startAtmosphere", startAtmosphere);
    startCamera = readString(section + ".startCamera", startCamera);
    defaultSkin = readString(section + ".defaultSkin", defaultSkin);
    musicFile = readString(section + ".musicFile", musicFile);
}

// Old clusters are deleted and currentCluster is cleared, so nothing points at a freed cluster.
// Clusters that LevelCluster::create refuses are left out.
void LevelGroupSet::buildClusters() {
    for (LevelCluster* cluster : clusters)
        delete cluster;
    clusters.clear();
    currentCluster = nullptr;
    for (const std::string& clusterKey : ConfigStore::instance().getList(key + ".clusters")) {
        if (LevelCluster* cluster = LevelCluster::create(clusterKey, groups))
            clusters.push_back(cluster);
    }
}

// The set owns its groups and clusters and deletes them. The current pointers are cleared along
// with them.
void LevelGroupSet::destroy() {
    for (LevelGroup* group : groups)
        delete group;
    groups.clear();
    for (LevelCluster* cluster : clusters)
        delete cluster;
    clusters.clear();
    currentCluster = nullptr;
    currentGroup = nullptr;
}

void LevelGroupSet::reset() {
    currentCluster = nullptr;
    currentGroup = nullptr;
    index = 0;
    distance = 0;
    count = 0;
    for (LevelGroup* group : groups) {
        for (Level* level : group->levels) {
            level->picked = false;
            // Sets share pooled levels; the stage reads the group's camera and atmosphere, so a
            // level must answer with this set's group while this set runs.
            level->group = group;
        }
    }
    // Every cluster draws fresh limits and unpicks its groups.
    for (LevelCluster* cluster : clusters)
        cluster->reset();
}

// An empty name finds nothing. Otherwise the first group with that name is returned.
LevelGroup* LevelGroupSet::findGroup(const std::string& groupName) const {
    if (groupName.empty())
        return nullptr;
    for (LevelGroup* group : groups)
        if (group->name == groupName)
            return group;
    return nullptr;
}

void LevelGroupSet::setAtmosphere(Atmosphere* atmosphere) {
    for (LevelGroup* group : groups)
        group->setAtmosphere(atmosphere);
}

void LevelGroupSet::setSkin(LevelSkin* skin) {
    for (LevelGroup* group : groups)
        group->setSkin(skin);
}

Level* LevelGroupSet::nextLevel() {
    // Each visit of a group that gives no level moves on to another group; after more visits
    // than the set has groups, no group can give one now (refused chance draws, empty groups).
    const size_t maxVisits = groups.size() + 1;
    size_t visits = 0;
    for (;;) {
        LevelGroup* candidate = nullptr;
        // With no current group, the walk begins at startGroup. If that name matches no group,
        // pickGroup is used below.
        if (!currentGroup) {
            index = 0;
            candidate = findGroup(startGroup);
        } else {
            LevelGroup* G = currentGroup;
            const int32_t n = int32_t(G->levels.size());
            // An onlyone group gives nothing once index has moved off 0 in this visit, and an
            // empty group never gives anything.
            if (!(G->_onlyone && index != 0) && n > 0) {
                Level* accepted = nullptr;
                if (G->random) {
                    // The start h is draw * (n - 0.5), truncated. With n = 4 and a draw of 0.9, h
                    // is 3 and the levels are tried in the order 3, 0, 1, 2. Every level tried is
                    // marked picked, even when its chance test fails.
                    const uint32_t h = uint32_t(draw() * (float(n) - 0.5f));
                    for (int32_t i = 0; i < n; ++i) {
                        Level* level = G->levels[(h + uint32_t(i)) % uint32_t(n)];
                        if (level->picked)
                            continue;
                        level->picked = true;
                        // chance is a percentage. With a chance of 25, a draw of 0.2 gives 20 and
                        // the level is taken; a draw of 0.3 gives 30 and the level stays picked
                        // but is passed over.
                        if (draw() * 100.0f <= level->chance) {
                            accepted = level;
                            break;
                        }
                    }
                    ++index;
                } else {
                    for (int32_t i = index; i < n; ++i) {
                        Level* level = G->levels[i];
                        if (!level->picked) {
                            level->picked = true;
                            if (draw() * 100.0f <= level->chance) {
                                accepted = level;
                                break;
                            }
                        }
                        // index moves past each level already picked or refused. It stays on an
                        // accepted level, which the next call skips because it is now picked.
                        index = i + 1;
                    }
                }
                // The handed-out level's length and the level count feed pickGroup's cluster
                // limits.
                if (accepted) {
                    distance += accepted->getLength();
                    ++count;
                    return accepted;
                }
            }
            // The group is done for this visit.
            if (++visits > maxVisits) {
                Logger::error("No level found in LevelSet(%s)!", key.c_str());
                // The run goes on in the group it is in: without a current group the next
                // request would take the start group again, in the middle of a run.
                index = 0;
                currentGroup = G;
                return nullptr;
            }
            index = 0;
            currentGroup = nullptr;
            // The group's links are tried from a random start, wrapping around. The first link
            // that exists, has no level on the road and has a playable level is taken.
            const int32_t m = int32_t(G->groupLinks.size());
            if (m > 0) {
                const int32_t h = int32_t(draw() * (float(m) - 0.5f));
                for (int32_t i = 0; i < m; ++i) {
                    LevelGroup* link = findGroup(G->groupLinks[(h + i) % m]);
                    if (link && !link->isQueuedLevel() && link->hasPlayableLevel()) {
                        candidate = link;
                        break;
                    }
                }
            }
        }
        if (!candidate)
            candidate = pickGroup();
        currentGroup = candidate;
        if (!candidate)
            return nullptr;
        // An onlyone group that still has untried levels keeps its picked flags and goes on where
        // it stopped. Any other group entered starts with all its levels unpicked.
        if (!(candidate->_onlyone && candidate->hasUnpickedLevel()))
            candidate->setPicked(false);
    }
}

bool LevelGroupSet::passes(LevelGroup* group) {
    // A group that can hand out nothing would be visited again and again.
    if (!group->hasPlayableLevel())
        return false;
    if (group->_onlyone) {
        if (group->hasUnpickedLevel())
            return true;
        // Every level still on the road: nothing to start over with.
        if (!group->isUnqueuedLevel())
            return false;
        group->resetPicked();
        return group->hasUnpickedLevel();
    }
    // A group without the onlyone flag is only entered when none of its levels is on the road.
    return !group->isQueuedLevel();
}

LevelGroup* LevelGroupSet::pickGroup() {
    const std::vector<LevelGroup*>* list = &groups;
    if (!clusters.empty()) {
        // The current cluster is kept while the distance and level count since it was drawn stay
        // within its limits. Otherwise a cluster is drawn by weight. For example, with chances 1
        // and 3 and a draw of 0.625, t is 2.5: after the first cluster t is 1.5, after the second
        // it is -1.5, so the second is chosen.
        if (!(currentCluster && distance <= currentCluster->distanceLimit && count <= currentCluster->levelNumLimit)) {
            currentCluster = nullptr;
            float sum = 0;
            for (const LevelCluster* cluster : clusters)
                sum += weight(cluster->chance);
            float t = draw() * sum;
            for (LevelCluster* cluster : clusters) {
                if (cluster->chance <= 0)
                    continue;
                t -= cluster->chance;
                if (t <= 0) {
                    currentCluster = cluster;
                    break;
                }
            }
            // The counters restart with each new cluster draw. If no cluster has a positive
            // chance, nothing is drawn and no group is returned.
            distance = 0;
            count = 0;
            if (!currentCluster)
                return nullptr;
            currentCluster->reset();
        }
        list = &currentCluster->groups;
    }

    const int32_t n = int32_t(list->size());
    float sum = 0;
    for (const LevelGroup* group : *list)
        sum += weight(group->acChance);
    float t = draw() * sum;
    // The groups are drawn by acChance in the same way as the clusters. hit stays -1 when no group
    // in the list has a positive weight.
    int32_t hit = -1;
    for (int32_t i = 0; i < n; ++i) {
        LevelGroup* group = (*list)[i];
        if (group->acChance <= 0)
            continue;
        t -= group->acChance;
        if (t <= 0) {
            hit = i;
            break;
        }
    }
    if (hit < 0)
        return nullptr;
    if (passes((*list)[hit]))
        return (*list)[hit];
    // If the drawn group does not pass, the following groups are tried in list order, wrapping
    // around and skipping those with zero weight.
    if (n >= 2) {
        for (int32_t j = 1; j < n; ++j) {
            LevelGroup* group = (*list)[(hit + j) % n];
            if (group->acChance <= 0)
                continue;
            if (passes(group))
                return group;
        }
    }
    // The road holds a level of every group: it asks for more track than these levels lay (a
    // road distance too long for them). No level is handed out, and the road ends short and
    // asks again; stopping the game here would end the player's run over a configured length.
    if (!exhaustedLogged)
        Logger::error("Need more level group!");
    // Set after the first message and never cleared by reset(), so the error is logged once for
    // the life of the set.
    exhaustedLogged = true;
    return nullptr;
}

}  // namespace Zelvan
