/*
 * Shows a mission map. A mission map is a preloaded scene seen through its own camera, where the
 * run's progress moves the player figure, waypoints hold gifts and a reward train waits at the
 * end. load builds one MissionMap per configured entry. selectMapForLevelSet must pick the current
 * map before onShow; onShow covers the game, starts the scene's animations and effects and glides
 * the camera to the player's progress, and onHidden undoes those steps. Taps claim gifts and
 * trains, vertical drags scrub the camera frame that update springs, damps and applies, and
 * reportDistance passes distances to the profile and leaderboards.
 */
#include "game/menu/ZelvanMenuMissionExt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/ConfigStore.h"
#include "engine/IGame.h"
#include "engine/online/SocialPlatform.h"
#include "engine/random.h"
#include "engine/render/PSParticleSystem.h"
#include "engine/render/RenderTarget.h"
#include "engine/utils.h"
#include "engine_game/Camera.h"
#include "engine_game/ObjectNode.h"
#include "engine_game/Scene.h"
#include "engine_game/Transform.h"
#include "engine_game/World.h"
#include "game/ZelvanTexts.h"
#include "game/actors/ZelvanActor.h"
#include "game/actors/ZelvanActorSoundList.h"
#include "game/actors/ZelvanConductors.h"
#include "game/actors/ZelvanEffectContainer.h"
#include "game/actors/ZelvanObjectTree.h"
#include "game/menu/ZelvanMenu.h"
#include "game/menu/ZelvanMenuMapExt02.h"
#include "game/menu/ZelvanMenuShopExt.h"
#include "game/menu/ZelvanPanel.h"
#include "game/profile/ZelvanFriendProfile.h"
#include "game/stage/ZelvanStage.h"
#include "game/stage/ZelvanStageCamera.h"
#include "game/track/ZelvanAtmosphere.h"
#include "game/track/ZelvanLevel.h"
#include "game/track/ZelvanRoad.h"

namespace Zelvan {

namespace {

// load gives this type id to trains and gifts, and touchBegan picks only nodes of this type.
const int32_t kPickType = 1016;
// A wider view than this turns the picture inside out; wide windows would reach it.
const float kMaxFov = 170.0f;

// NaN becomes 0 and other values are held to [0, 1], so 1.3 gives 1 and -0.2 gives 0.
float clamp01(float v) { return std::isnan(v) ? 0.0f : std::min(1.0f, std::max(0.0f, v)); }

std::string translate(const std::string& text) {
    TextContainer* texts = TextContainer::get();
    // Without a text container the text comes back unchanged.
    return texts ? texts->translate(text) : text;
}

// The own profile keeps the best distances that friends' rankings compare.
void storeBest(const std::string& leaderboard, float distance) {
    // Nothing is stored without a leaderboard name, or when the own profile is not a
    // FriendProfile.
    if (leaderboard.empty())
        return;
    if (FriendProfile* own = dynamic_cast<FriendProfile*>(SocialPlatform::instance().getMyProfile()))
        own->setBestDistance(leaderboard, configInteger<uint32_t>(distance, 0u));
}

void reportScore(const std::string& leaderboard, float distance) {
    // Nothing to tell a leaderboard without a name, and no run of 0 m to report.
    if (leaderboard.empty() || !(distance > 0))
        return;
    // A train tuned fast enough runs past what the score holds (inf among them): the score stops
    // at its top.
    const uint64_t score = distance >= 18446744073709551616.0f ? UINT64_MAX : (uint64_t)distance;
    SocialPlatform::instance().gameCenterReportScore(leaderboard, score);
}

void setTreeActive(Object* node, bool on) {
    if (node)
        setObjectActive(node, on);
}

void setWorldTarget(World* world, bool on) {
    // Turning a world off disables its render target, and turning it on enables it again.
    if (world && world->_renderTarget)
        world->_renderTarget->_disabled = on ? 0 : 1;
}

// The actors of a scene: its top-level nodes of an actor type.
template <typename F>
void forEachActor(Scene* scene, F f) {
    // Visits only the root's direct children, not nested nodes.
    if (!scene || !scene->_root)
        return;
    // The pick type id given to gifts and trains would pass a plain node for an actor.
    for (Object* node : scene->_root->_children)
        if (node && isActorTypeId(node->_typeId))
            if (Actor* actor = dynamic_cast<Actor*>(node))
                f(actor);
}

template <typename F>
void visitNodes(Object* node, F f) {
    // Walks depth first, visiting each node before its children and skipping null children.
    f(node);
    for (Object* child : node->_children)
        if (child)
            visitNodes(child, f);
}

}  // namespace

float MenuMissionExt::MissionMap::progress() const {
    // A distance of 0 gives 0 instead of dividing. Travelled 1500 of 1000 gives 1.
    return distance > 0 ? clamp01(travelled / distance) : 0.0f;
}

float MenuMissionExt::MissionMap::progressValue() const {
    // Maps progress onto the frames from the first waypoint to the last. With frames 10..110 and
    // progress 0.25, the result is 35.
    if (waypoints.empty())
        return 0;
    const float first = waypoints.front().frame, last = waypoints.back().frame;
    return first + progress() * (last - first);
}

float MenuMissionExt::MissionMap::clampFrame(float f) const {
    // Relies on cameraFrameMin ≤ cameraFrameMax, which load ensures.
    return std::max(cameraFrameMin, std::min(cameraFrameMax, f));
}

MenuMissionExt::MenuMissionExt(const std::string& name, Menu* menu, Panel* panel, World* world,
                               PSParticleSystem* particles)
    : MenuExtension(name), _menu(menu), _panel(panel), _world(world), _particles(particles) {
    _particleEvent._ext = this;
    // Without a system of the menu's the maps' effects get one of their own in the game's world.
    if (!_particles && _world) {
        _particles = _world->createParticleSystem("particles");
        if (_particles) {
            _ownParticles = true;
            _particles->_eventHandler = &_particleEvent;
        }
    }
    load();
}

void MenuMissionExt::ParticleEvent::onEmitterReleased(PSEmitter* emitter, PSParticleSystem* system) {
    // Releases from any other system, or with no current map, are ignored. The search ends at the
    // first top-level actor that claims the emitter.
    if (!_ext || system != _ext->_particles || !_ext->_currentMap)
        return;
    Scene* scene = _ext->_currentMap->scene;
    if (!scene || !scene->_root)
        return;
    for (Object* node : scene->_root->_children)
        if (Actor* actor = node && isActorTypeId(node->_typeId) ? dynamic_cast<Actor*>(node) : nullptr)
            if (actor->forgetParticleInstance(emitter, system))
                return;
}

MenuMissionExt::~MenuMissionExt() {
    // The current map is cleared first, since the maps it points to are deleted below.
    _currentMap = nullptr;
    if (_ownParticles && _world && _particles) {
        _particles->removeAllEmitters();
        _world->destroyParticleSystem(_particles);
    }
    _particles = nullptr;
    for (MissionMap* m : _maps) {
        if (_world && m->scene)
            _world->releaseScene(m->scene);
        delete m;
    }
    _maps.clear();
}

void MenuMissionExt::load() {
    ConfigStore& cfg = ConfigStore::instance();
    _cameraNearPlane = cfg.getFloat(_name + ".cameraNearPlane", _cameraNearPlane);
    _cameraFarPlane = cfg.getFloat(_name + ".cameraFarPlane", _cameraFarPlane);
    // The multiplier and the cap are taken as magnitudes. The damp is held to [0, 1] because
    // update raises it to the power dt.
    _velocityMul = std::fabs(cfg.getFloat(_name + ".velocityMul", _velocityMul));
    _velocityMax = std::fabs(cfg.getFloat(_name + ".velocityMax", _velocityMax));
    _velocityDamp = clamp01(cfg.getFloat(_name + ".velocityDamp", _velocityDamp));
    _gamecenter = cfg.getString(_name + ".gamecenter", "");
    // Without a world no scene can load, so no map exists and every map lookup fails.
    if (!_world)
        return;
    // Each entry is the key prefix of one map's settings.
    for (const std::string& entry : cfg.getList(_name + ".maps")) {
        const std::string levelSet = cfg.getString(entry + ".levelSet", "");
        const std::string sceneFile = cfg.getString(entry + ".levelMission", "");
        if (sceneFile.empty())
            continue;
        Scene* scene = _world->loadScene(sceneFile, 0, 0);
        if (!scene) {
            Logger::error("%s: mission map(%s) has no scene(%s)", _name.c_str(), entry.c_str(), sceneFile.c_str());
            continue;
        }
        // The scene stays hidden until onShow, and every actor's effects go to the shared particle
        // system.
        scene->hide();
        forEachActor(scene, [&](Actor* actor) { actor->setParticleSystem(_particles); });
        MissionMap* m = new MissionMap();
        m->levelSet = levelSet;
        m->scene = scene;
        Object* root = scene->_root;
        auto find = [&](const char* key) -> Object* {
            const std::string n = cfg.getString(entry + key, "");
            return n.empty() || !root ? nullptr : findObjectByName(root, n);
        };
        // The name defaults to the entry key.
        m->name = cfg.getString(entry + ".name", entry.c_str());
        m->atmosphere = cfg.getString(entry + ".atmosphere", "");
        m->actorPlayer = cfg.getString(entry + ".actorPlayer", "");
        const std::string cameraName = cfg.getString(entry + ".camera", "");
        // The loop does not break, so when several cameras share the name the last one wins.
        for (Camera* c : scene->_cameras)
            if (c->_name == cameraName)
                m->camera = c;
        // A map whose named camera is missing shows through the scene's first one; a scene with
        // no camera at all gives a map that never becomes current (selectMapForLevelSet).
        if (!m->camera && !scene->_cameras.empty()) {
            m->camera = scene->_cameras.front();
            if (!cameraName.empty())
                Logger::error("%s: mission map(%s) has no camera(%s); the scene's first camera shows it",
                              _name.c_str(), entry.c_str(), cameraName.c_str());
        }
        if (m->camera)
            m->cameraFov = m->camera->_fov * 180.0f / kPi;
        m->objectPlayer = find(".objectPlayer");
        m->objectTrainLocked = find(".objectTrainLocked");
        m->objectTrainUnlocked = find(".objectTrainUnlocked");
        // A reward train is offered only when both its locked and unlocked objects exist.
        m->trainWaiting = m->objectTrainLocked && m->objectTrainUnlocked;
        m->distance = std::max(0.0f, cfg.getFloat(entry + ".distance", 0.0f));
        m->gamecenter = cfg.getString(entry + ".gamecenter", "");
        for (Object* train : {m->objectTrainLocked, m->objectTrainUnlocked})
            if (train) {
                setObjectTypeId(train, kPickType);
                train->setBlocking(true);
            }
        // The list is read as triples of frame, marker name and gift name, and an incomplete last
        // triple is ignored, so seven words give two waypoints. An empty name leaves that object
        // null.
        const std::vector<std::string> words(cfg.getList(entry + ".waypoints").begin(),
                                             cfg.getList(entry + ".waypoints").end());
        for (size_t i = 0; i + 2 < words.size(); i += 3) {
            Waypoint w;
            w.frame = (float)std::atof(words[i].c_str());
            w.marker = root && !words[i + 1].empty() ? findObjectByName(root, words[i + 1]) : nullptr;
            w.gift = root && !words[i + 2].empty() ? findObjectByName(root, words[i + 2]) : nullptr;
            w.giftWaiting = w.gift != nullptr;
            if (w.gift) {
                setObjectTypeId(w.gift, kPickType);
                w.gift->setBlocking(true);
            }
            m->waypoints.push_back(w);
        }
        // The sort is stable, so waypoints with the same frame keep their config order.
        std::stable_sort(m->waypoints.begin(), m->waypoints.end(),
                         [](const Waypoint& a, const Waypoint& b) { return a.frame < b.frame; });
        // A map always has at least one waypoint, so front and back are valid in progressValue and
        // update.
        if (m->waypoints.empty())
            m->waypoints.push_back(Waypoint());
        // The fallback is "0,<last frame>", and a failed parse uses the same range. The pair may
        // come in either order: "50,10" gives min 10 and max 50.
        char fallback[64];
        std::snprintf(fallback, sizeof fallback, "%f,%f", 0.0, (double)m->waypoints.back().frame);
        float lo = 0, hi = m->waypoints.back().frame;
        const std::string limit = cfg.getString(entry + ".cameraFrameLimit", fallback);
        if (std::sscanf(limit.c_str(), "%f,%f", &lo, &hi) != 2) {
            lo = 0;
            hi = m->waypoints.back().frame;
        }
        m->cameraFrameMin = std::min(lo, hi);
        m->cameraFrameMax = std::max(lo, hi);
        m->cameraFrame = m->clampFrame(m->waypoints.front().frame);
        // The camera and player animations are stopped so that only rewinds to the chosen frame
        // set their pose.
        if (m->camera)
            stopObjectAnimations(m->camera);
        if (m->objectPlayer)
            stopObjectAnimation(m->objectPlayer);
        _maps.push_back(m);
    }
}

MenuMissionExt::MissionMap* MenuMissionExt::findMap(const std::string& name) const {
    for (MissionMap* m : _maps)
        if (m->name == name)
            return m;
    return nullptr;
}

bool MenuMissionExt::selectMapForLevelSet(const std::string& levelSet) {
    // The current map is cleared first, so a failed search leaves none. Maps without a camera are
    // skipped.
    _currentMap = nullptr;
    for (MissionMap* m : _maps)
        if (m->levelSet == levelSet && m->camera) {
            _currentMap = m;
            return true;
        }
    return false;
}

bool MenuMissionExt::hasAvailable() const {
    const MissionMap* m = _currentMap;
    if (!m)
        return false;
    // True when the reward train can be claimed, or when a reached waypoint still holds its gift.
    if (m->isCompleted() && m->trainWaiting)
        return true;
    for (const Waypoint& w : m->waypoints)
        if (m->isReached(w) && w.giftWaiting)
            return true;
    return false;
}

void MenuMissionExt::setBestDistance(float distance) {
    // Overwrites the best, unlike reportDistance, which keeps the greater.
    _bestDistance = distance;
    storeBest(_gamecenter, distance);
}

void MenuMissionExt::setMapBest(const std::string& name, float distance) {
    if (MissionMap* m = findMap(name)) {
        m->best = distance;
        storeBest(m->gamecenter, distance);
    }
}

void MenuMissionExt::reportDistance(float distance) {
    // The kept bests take the greater value, while the profile and the leaderboards get this
    // distance as given. This happens once for the overall board and once for the current map's.
    _bestDistance = std::max(_bestDistance, distance);
    storeBest(_gamecenter, distance);
    reportScore(_gamecenter, distance);
    if (MissionMap* m = _currentMap) {
        m->best = std::max(m->best, distance);
        storeBest(m->gamecenter, distance);
        reportScore(m->gamecenter, distance);
    }
}

void MenuMissionExt::addRunDistance(float distance) {
    // Zero, negative and NaN distances add nothing.
    if (!(distance > 0))
        return;
    reportDistance(distance);
    if (_currentMap)
        _currentMap->travelled += distance;
}

void MenuMissionExt::showWaypoints() {
    MissionMap* m = _currentMap;
    if (!m)
        return;
    for (const Waypoint& w : m->waypoints) {
        // A marker shows once its gift has been claimed, or when the waypoint has no gift. A gift
        // animates only while it is reached and still waiting.
        setTreeActive(w.marker, !w.giftWaiting);
        setTreeActive(w.gift, w.giftWaiting);
        if (w.gift)
            setObjectAnimationsPlaying(w.gift, w.giftWaiting && m->isReached(w));
    }
}

void MenuMissionExt::showTrain() {
    MissionMap* m = _currentMap;
    if (!m)
        return;
    const bool completed = m->isCompleted();
    // The locked train stays until the map is completed and the train claimed, and it animates
    // only while it can be claimed.
    setTreeActive(m->objectTrainLocked, !completed || m->trainWaiting);
    setTreeActive(m->objectTrainUnlocked, completed && !m->trainWaiting);
    if (m->objectTrainLocked)
        setObjectAnimationsPlaying(m->objectTrainLocked, completed && m->trainWaiting);
}

void MenuMissionExt::onShow(bool) {
    // The last run's distance first, so the map shows where it has brought the player.
    if (_menu)
        _menu->collectRunGoods();
    // Without a current map, only the shown flag and the reset flag change.
    _currentAtmosphere = nullptr;
    _shown = true;
    MissionMap* m = _currentMap;
    Stage* stage = Stage::get();
    if (m) {
        if (stage && stage->getAtmosphere())
            stage->getAtmosphere()->deactivate();
        coverGame(true);
        if (_world && m->camera)
            _world->setCamera(m->camera);
        if (m->scene)
            m->scene->show();
        // The map's atmosphere is looked up on the stage and lights the map's scene while it
        // shows.
        _currentAtmosphere = stage && !m->atmosphere.empty() ? stage->findAtmosphere(m->atmosphere) : nullptr;
        if (_currentAtmosphere) {
            _currentAtmosphere->activate(stage);
            _currentAtmosphere->applyLights(m->scene);
        }
        startScene(m);
        _frameVelocity = 0;
        const float f = m->progressValue();
        if (m->objectPlayer)
            rewindObjectAnimation(m->objectPlayer, f);
        showWaypoints();
        showTrain();
        std::string text;
        MenuMapExt02* map = _menu ? _menu->getMapExt() : nullptr;
        if (map)
            for (MenuMapExt02::Continent* c : map->getContinents())
                if (c->levelSet == m->levelSet) {
                    // The share of the map's distance travelled, held to 0..100.
                    const float percent =
                        m->distance > 0 ? std::max(0.0f, std::min(100.0f, 100.0f * m->travelled / m->distance)) : 0.0f;
                    char line[256];
                    // The "%%%%" leaves "%%" in the text, the doubled form the panel's formatting
                    // expects, so 42.5 is written as "42.5%%".
                    std::snprintf(line, sizeof line, "%s: %.1f%%%%", translate(c->textName).c_str(), (double)percent);
                    text = line;
                    break;
                }
        if (_panel)
            _panel->setItemText("progress", 0, text);
        // After a normal show, the camera glides from its frame to the player's. After coming back
        // from a panel a tap opened, the flag is false and the camera stays where it was.
        if (_resetFrameOnHide) {
            _gliding = true;
            _glideTarget = m->clampFrame(f);
        } else {
            _gliding = false;
        }
    }
    // The flag is set again so the next hide resets the frame, unless another tap clears it.
    _resetFrameOnHide = true;
}

void MenuMissionExt::onHidden() {
    _shown = false;
    MissionMap* m = _currentMap;
    if (!m)
        return;
    _gliding = false;
    // A hide caused by a tap keeps the frame the player was looking at.
    if (_resetFrameOnHide)
        m->cameraFrame = m->clampFrame(m->progressValue());
    // Only active actors are stopped, along with their effects and sounds.
    forEachActor(m->scene, [](Actor* actor) {
        if (!actor->isActive())
            return;
        actor->stopAnimations();
        if (actor->_effects)
            actor->_effects->stopAll();
        if (actor->_sounds)
            actor->_sounds->stopAll();
    });
    if (_currentAtmosphere)
        _currentAtmosphere->deactivate();
    _currentAtmosphere = nullptr;
    if (_particles)
        _particles->removeAllEmitters();
    if (m->scene)
        m->scene->hide();
    Stage* stage = Stage::get();
    if (_world) {
        // The camera is cleared first. The stage camera comes back only when the stage draws this
        // same world.
        _world->setCamera(nullptr);
        if (stage && stage->getWorld() == _world && stage->getStageCamera())
            _world->setCamera(stage->getStageCamera()->getCamera());
    }
    coverGame(false);
    if (stage && stage->getAtmosphere())
        stage->getAtmosphere()->activate(stage);
}

void MenuMissionExt::coverGame(bool cover) {
    // With a separate world, the two render targets swap. When the map shares the game's world,
    // the road's shown level scenes are hidden and remembered instead.
    Stage* stage = Stage::get();
    if (!stage)
        return;
    if (stage->getWorld() != _world) {
        setWorldTarget(stage->getWorld(), !cover);
        setWorldTarget(_world, cover);
        return;
    }
    // The map stands in the game's world: the road's levels make way for it while it shows.
    Road* road = stage->getRoad();
    if (cover) {
        // A second cover without an uncover in between keeps what the first one hid.
        if (road)
            for (const std::vector<Level*>* levels : {&road->behindLevels, &road->aheadLevels})
                for (Level* level : *levels)
                    if (level && level->scene && level->scene->_shown) {
                        level->scene->hide();
                        _hiddenScenes.push_back(level->scene);
                    }
    } else {
        // Only what is still on the road comes back: a level released meanwhile stays hidden.
        if (road)
            for (const std::vector<Level*>* levels : {&road->behindLevels, &road->aheadLevels})
                for (Level* level : *levels)
                    if (level && level->scene &&
                        std::find(_hiddenScenes.begin(), _hiddenScenes.end(), level->scene) != _hiddenScenes.end())
                        level->scene->show();
        _hiddenScenes.clear();
    }
    // The stage's particles are hidden while the map covers the game.
    if (PSParticleSystem* particles = stage->getParticleSystem())
        particles->visible = !cover;
}

void MenuMissionExt::startScene(MissionMap* m) {
    // Each active actor loops its whole animation tree from a random start, at a speed of 0.8 plus
    // 0.2 times a random draw, so copies of one actor do not move in step.
    MotherRandom& random = motherRandom();
    forEachActor(m->scene, [&](Actor* actor) {
        if (!actor->isActive())
            return;
        AnimationRange range;
        range.begin = 1;
        range.end = -1;
        range.loop = true;
        range.speed = 0.8f + 0.2f * (float)random.nextDouble();
        range.start = (float)random.nextDouble();
        playObjectAnimationTree(actor, range);
        if (actor->_conductors)
            actor->_conductors->startAll();
    });
    if (!_particles || !m->scene || !m->scene->_root)
        return;
    // Each emitter's position is the node's world position passed through the root's world matrix.
    const Matrix4& root = m->scene->_root->_transform->_world;
    // Every node of the map may carry an effect, not only the scene's own actors: a lamp inside
    // a station object lights as well as the station itself.
    for (Object* top : m->scene->_root->_children) {
        if (!top)
            continue;
        // The list starts empty for each top-level node, so one object file's description adds its
        // effect once per instance.
        std::vector<const ObjectNode*> described;  // each description of the instance once
        visitNodes(top, [&](Object* node) {
            const std::string* effect = particleOf(m->scene, top, node, described);
            if (effect && !effect->empty())
                _particles->addEmitter(root.transformPoint(node->getWorldPosition()), effect->c_str());
        });
    }
}

const std::string* MenuMissionExt::particleOf(Scene* scene, Object* top, Object* node,
                                             std::vector<const ObjectNode*>& described) const {
    // The pick type marks whole trees of plain nodes too: the type id alone does not make an actor.
    if (const Actor* actor = dynamic_cast<const Actor*>(node))
        return actor->getProperty("particle");
    // A plain node keeps no properties of its own: its object file's description of it does.
    if (!_world)
        return nullptr;
    const ObjectNode* description = findObjectDescription(_world, scene, node);
    if (!description)
        return nullptr;
    // A node the file does not name falls back to the file's top description, which speaks
    // for the instance's top node only.
    if (node != top && description->_name != node->_name)
        return nullptr;
    // A description already used under this top node gives nothing more.
    if (std::find(described.begin(), described.end(), description) != described.end())
        return nullptr;
    described.push_back(description);
    return findNodeProperty(description, "particle");
}

bool MenuMissionExt::handleTap(const std::vector<Object*>& hits) {
    // Hits are tried in order, and for each hit the locked train comes first, then the unlocked
    // train, then the gifts. The first hit that acts ends the tap and clears _resetFrameOnHide, so
    // the map keeps its frame on return.
    MissionMap* m = _currentMap;
    if (!m)
        return false;
    MenuShopExt* shop = _menu ? _menu->getShopExt() : nullptr;
    // The shop opens on the reward train's entry.
    auto openShop = [&]() {
        if (shop)
            shop->focusListIndex(shop->findListIndex(m->actorPlayer));
        if (_menu)
            _menu->goToPanel("shop", false);
    };
    for (Object* hit : hits) {
        if (m->objectTrainLocked && isObjectInTree(m->objectTrainLocked, hit)) {
            // Anything but 1 from setItemState, or no shop at all, logs the failure and moves on
            // to the next hit with the train still waiting.
            if (m->isCompleted() && m->trainWaiting) {
                // The train is given before the flag goes, so a failed grant can be tried again.
                if (!shop || shop->setItemState(m->actorPlayer, 0) != 1) {
                    Logger::error("%s: reward train(%s) of mission map(%s) could not be granted", _name.c_str(),
                                  m->actorPlayer.c_str(), m->name.c_str());
                    continue;
                }
                m->trainWaiting = false;
                showTrain();
                if (_panel)
                    _panel->playItemAnimation("item", "click");
                openShop();
                _resetFrameOnHide = false;
                return true;
            }
            continue;
        }
        if (m->objectTrainUnlocked && isObjectInTree(m->objectTrainUnlocked, hit)) {
            if (_panel)
                _panel->playItemAnimation("item", "click");
            openShop();
            _resetFrameOnHide = false;
            return true;
        }
        for (Waypoint& w : m->waypoints)
            if (w.gift && isObjectInTree(w.gift, hit) && m->isReached(w) && w.giftWaiting) {
                // The gift is marked claimed only after the surprise panel opens. If it does not
                // open, the tap fails without trying the other hits.
                if (!_menu || !_menu->goToPanel("surprise", false)) {
                    Logger::error("%s: no surprise screen for the gift of mission map(%s)", _name.c_str(),
                                  m->name.c_str());
                    return false;
                }
                w.giftWaiting = false;
                showWaypoints();
                if (_panel)
                    _panel->playItemAnimation("item", "click");
                _resetFrameOnHide = false;
                return true;
            }
    }
    return false;
}

bool MenuMissionExt::touchBegan(int32_t, const Vector3& point) {
    // Without a map there is nothing to tap or drag.
    if (!_currentMap)
        return true;
    std::vector<Object*> objects;
    // Without a world camera nothing is picked, and the touch becomes a drag.
    if (_world && _world->getCamera()) {
        std::vector<RayHit> hits;
        _world->pick(hits, point.x, point.y, kPickType, nullptr);
        for (const RayHit& h : hits)
            objects.push_back(h.node);
    }
    if (handleTap(objects))
        return true;
    _dragging = true;
    _moved = false;
    _dragAccum = Vector3();
    _lastTouch = point;
    _gliding = false;
    return true;
}

bool MenuMissionExt::touchMoved(int32_t, const Vector3& point) {
    // Only a touch that began a drag on the map counts, and each move adds its delta.
    if (!_dragging)
        return false;
    _moved = true;
    _dragAccum += point - _lastTouch;
    _lastTouch = point;
    return true;
}

bool MenuMissionExt::touchEnded(int32_t, const Vector3&) {
    // Returns whether this touch was a drag on the map.
    const bool was = _dragging;
    _dragging = _moved = false;
    return was;
}

void MenuMissionExt::update(float dt) {
    MissionMap* m = _currentMap;
    if (!m)
        return;
    // When no drag has moved, the frame springs toward a target if it lies outside the camera
    // limits or a glide is running. Each step is 10·dt of the gap, capped at the gap so it never
    // overshoots: a gap of 4 with dt 0.02 moves 0.8.
    if (!_moved) {
        bool spring = true;
        float target = 0;
        if (m->cameraFrame < m->cameraFrameMin)
            target = m->cameraFrameMin;
        else if (m->cameraFrame > m->cameraFrameMax)
            target = m->cameraFrameMax;
        else if (_gliding)
            target = _glideTarget;
        else
            spring = false;
        if (spring) {
            const float d = target - m->cameraFrame;
            const float step = dt * 10.0f * d;
            m->cameraFrame += std::max(-std::fabs(d), std::min(std::fabs(d), step));
        }
        // Velocity left from a drag decays by velocityDamp per second, so a damp of 0.1 leaves a
        // tenth after one second.
        _frameVelocity *= std::pow(_velocityDamp, dt);
        m->cameraFrame += _frameVelocity * dt;
    } else {
        // A drag moves the frame by its vertical movement times velocityMul and sets the fling
        // velocity. For example, 20 × 0.05 = 1 frame in dt 0.02 gives 50 per second, which
        // velocityMax then caps.
        const float s = _dragAccum.y * _velocityMul;
        _frameVelocity = dt > 0 ? std::max(-_velocityMax, std::min(_velocityMax, s / dt)) : 0.0f;
        _dragAccum = Vector3();
        m->cameraFrame += s;
    }
    // Whatever the springs and drags do, the frame stays within the waypoint frames. A NaN or
    // infinite frame is put back at the player's.
    m->cameraFrame = std::max(m->waypoints.front().frame, std::min(m->waypoints.back().frame, m->cameraFrame));
    if (!std::isfinite(m->cameraFrame))
        m->cameraFrame = m->clampFrame(m->progressValue());
    if (m->camera) {
        rewindObjectAnimations(m->camera, m->cameraFrame);
        IGame* game = IGame::instance();
        // No game, or a height of 0, gives an aspect of 1.
        const float aspect = game && game->GetHeight() > 0 ? game->GetWidth() / game->GetHeight() : 1.0f;
        // The field of view widens with the aspect, so 60° at 1.5 gives 90°, and it is kept within
        // 1..kMaxFov.
        const float fov = std::max(1.0f, std::min(kMaxFov, m->cameraFov * aspect));
        m->camera->setPerspective(fov, aspect, _cameraNearPlane, _cameraFarPlane);
    }
    if (_currentAtmosphere && m->camera)
        _currentAtmosphere->update(m->camera, dt);
    // Only a particle system created by the constructor is updated and built here.
    if (_ownParticles && _particles && _world && _world->getCamera()) {
        _particles->update(dt, _world->getCamera());
        _particles->buildGeometry();
    }
}

}  // namespace Zelvan
