// The stage's level sets and their look: switching sets (start, stargates, map choice), keeping
// the road, skin, atmosphere, lights and level camera in step with the current set and level,
// blending the four stage lights from one level to the next, and the post-processing chain with
// its HDR values.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/ConfigStore.h"
#include "engine/KeyValueStore.h"
#include "engine/platform.h"
#include "engine/random.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/Render.h"
#include "engine/render/RenderTarget.h"
#include "engine/render/ResourceManager.h"
#include "engine/utils.h"
#include "engine_game/Camera.h"
#include "engine_game/Light.h"
#include "engine_game/Scene.h"
#include "engine_game/Transform.h"
#include "engine_game/World.h"
#include "game/ZelvanWords.h"
#include "game/menu/ZelvanMenu.h"
#include "game/menu/ZelvanMenuHudExt.h"
#include "game/menu/ZelvanMenuMapExt02.h"
#include "game/actors/ZelvanActorPlayer.h"
#include "game/actors/ZelvanPlayerGoods.h"
#include "game/stage/ZelvanLoader.h"
#include "game/stage/ZelvanStage.h"
#include "game/stage/ZelvanStageItems.h"
#include "game/track/ZelvanAtmosphere.h"
#include "game/track/ZelvanLevel.h"
#include "game/track/ZelvanLevelCamera.h"
#include "game/track/ZelvanLevelSet.h"
#include "game/track/ZelvanLevelSkin.h"
#include "game/track/ZelvanProxyContainer.h"
#include "game/track/ZelvanRoad.h"

namespace Zelvan {

namespace {

// Keys under which the HDR values of the post-processing chain are kept in the key-value store;
// the stored getters at the end of the file read them back.
const char* const kKeyExposure = "hdr_exposure";
const char* const kKeyTonemap = "hdr_enable_tonemap";
const char* const kKeyBrightThreshold = "hdr_bright_threshold";
const char* const kKeyBrightOffset = "hdr_bright_offset";

// Values buildPostChain applies without storing them, and the fallbacks of the stored getters when
// a key has never been written.
const float kDefaultExposure = 6.193871f;
const float kDefaultTonemap = 0.0f;
const float kDefaultBrightThreshold = 0.88914216f;
const float kDefaultBrightOffset = 0.671223f;

// The stage has four lights; further lights of a level scene are not used.
const size_t kStageLights = 4;

// Identity rotation rows, so placing a light sets only the direction it is given and never turns
// it.
const Vector3 kIdentityRows[3] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};

// Index drawn among n entries with the last one at half weight, formed in single precision.
uint32_t drawIndex(size_t n) {
    // With r in [0, 1), a draw among 4 spans [0, 3.5): indices 0 to 2 each take a width of 1,
    // index 3 only [3, 3.5), which is half as likely.
    const float r = (float)motherRandom().nextDouble();
    const uint32_t i = (uint32_t)(((float)n - 0.5f) * r);
    // The clamp keeps the result at most n - 1 whatever the float rounding of (n - 0.5) * r gives.
    return std::min<uint32_t>(i, n ? (uint32_t)n - 1 : 0);
}

// The level's lights the stage uses, at most four.
size_t usedLightCount(const Level* level) {
    // A null level or a level without a scene counts as having no lights, so callers blacken every
    // stage light for it.
    return level && level->scene ? std::min(level->scene->_lights.size(), kStageLights) : 0;
}

// The direction of a level light in its level's own frame, normalised; straight down when the
// light has no direction.
Vector3 levelLocalDirection(const Level* level, const Light* light) {
    // The inverse of the level's begin matrix turns the world direction into the level's own
    // frame, so two levels placed at different spots along the road compare as if they started at
    // the same place.
    const Vector3 d = level->getBeginMatrix().inverted().transformVector(light->_direction);
    const float length = d.length();
    // The negated test also catches NaN, which fails every comparison; isfinite catches an
    // infinite length. Either way the light points down.
    if (!(length > 0) || !std::isfinite(length))
        return Vector3(0, 0, -1);
    return d / length;
}

void placeLight(Light* light, const Vector3& direction) {
    // Identity rows with the direction as the second argument of setWorld; updateTransform must
    // follow or the light keeps its old placement.
    light->_transform->setWorld(kIdentityRows, direction);
    light->updateTransform();
}

void setBlack(Light* light) {
    // Energy and the second factor go to 1, the same neutral values blendLevelLights uses for a
    // missing light, so a blackened light and a blended-against-black light agree.
    light->_lightColor = Vector3(0, 0, 0);
    light->_energy = 1.0f;
    light->_secondFactor = 1.0f;
    placeLight(light, Vector3(0, 0, -1));
}

// Turns v about the unit axis by angle (Rodrigues).
Vector3 rotateAbout(const Vector3& v, const Vector3& axis, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    // The axis must be unit length; blendLevelLights divides the cross product by its length
    // before calling.
    return v * c + axis.cross(v) * s + axis * (axis.dot(v) * (1.0f - c));
}

// Null-safe access used by the map helpers below.
MenuMapExt02* mapOf(Menu* menu) { return menu ? menu->getMapExt() : nullptr; }

// The level set of the region the player is at; empty without a map or a region.
std::string currentMapLevelSet(Menu* menu) {
    const MenuMapExt02* map = mapOf(menu);
    // An empty result makes returnToStartSet fall back to the configured start set.
    return map ? map->currentLevelSet() : std::string();
}

void showStargateEnter(Menu* menu) {
    if (MenuHudExt* hud = menu ? menu->getHudExt() : nullptr)
        hud->showStargateEnter();
}

}  // namespace

// ---- Level group sets ----

LevelGroupSet* Stage::registerLevelGroupSet(const std::string& name) {
    // Only names in the configured list can create a set; an empty name falls to the list's first
    // entry.
    const std::vector<std::string> list = ConfigStore::instance().getList("level.levelSets");
    std::string wanted = name;
    if (wanted.empty() && !list.empty())
        wanted = list.front();
    // A set already made is returned before the list is checked, so each key creates at most one
    // set.
    for (LevelGroupSet* set : _levelGroupSets)
        if (set->key == wanted)
            return set;
    if (std::find(list.begin(), list.end(), wanted) == list.end())
        return nullptr;
    // A failed create returns null and stores nothing, so a later call tries again.
    LevelGroupSet* set = LevelGroupSet::create(_loader, _levelPool, wanted);
    if (set)
        _levelGroupSets.push_back(set);
    return set;
}

void Stage::setLevelGroupSet(LevelGroupSet* set) {
    // Reapplying the current set does nothing: no reset, no road restart, no camera push.
    if (set == _levelGroupSet)
        return;
    // The old set lets go of the atmosphere before the stage may hand it to the new set.
    if (_levelGroupSet)
        _levelGroupSet->setAtmosphere(nullptr);
    _levelGroupSet = set;
    // The shown letters start empty, so updatePickups sees a difference on its next frame and
    // shows the current word's letters again.
    _shownLetters.clear();
    if (_wordContainer)
        _wordContainer->showLetters(_proxyContainer, _shownLetters);
    // Dropping the whole level-set stack also drops any group camera; the stored handle goes to 0
    // because no entry has it any more.
    clearCameraStack(CameraLevelSet);
    _levelSetCameraHandle = 0;

    // No set: the road is emptied and no atmosphere stays active.
    if (!set) {
        if (_road) {
            _road->setLevelGroupSet(nullptr);
            _road->clear();
        }
        if (_atmosphere)
            _atmosphere->deactivate();
        _atmosphere = nullptr;
        return;
    }

    reportRunEvent("region " + set->name);
    // The stage's own skin wins when it has content; otherwise the set's default skin is looked up
    // by name.
    set->setSkin(_skin && !_skin->isEmpty() ? _skin : findSkin(set->defaultSkin));
    set->reset();
    if (_road) {
        _road->setLevelGroupSet(set);
        _road->restart();
    }
    // Gates come out armed when the battery is full or the switch came through a stargate
    // (TransitionArrived).
    armStargates(_battery >= 100.0f || _transition == TransitionArrived);
    // A player already holding surprises or tickets sees none on the new road; their gifts are
    // collected at once.
    if (_surpriseCount != 0)
        collectGifts(findGiftsByObject(_surpriseObjectFile));
    if (_ticketCount != 0)
        collectGifts(findGiftsByObject(_ticketObjectFile));

    // A set without a start atmosphere and no atmosphere to draw keeps the look it has.
    Atmosphere* atmosphere = set->startAtmosphere.empty() ? nullptr : findAtmosphere(set->startAtmosphere);
    // A named atmosphere that is not found falls to a weighted random one; only when both fail
    // does the current look stay.
    if (!atmosphere)
        atmosphere = randomAtmosphere();
    if (atmosphere && atmosphere != _atmosphere) {
        if (_atmosphere)
            _atmosphere->deactivate();
        _atmosphere = atmosphere;
        _atmosphere->activate(this);
    }
    set->setAtmosphere(_atmosphere);

    // The lights, player and camera follow only after the road has restarted, so they take the new
    // set's first level.
    if (Level* level = _road ? _road->getCurrentLevel() : nullptr)
        applyLevelLights(level);
    if (_actorPlayer) {
        _actorPlayer->setLights(_lights);
        placePlayer(_actorPlayer);
        clearItemsAhead(_actorPlayer);
    }
    // Without its camera the region would be filmed through whichever camera was in force last
    // (the menu's or the death camera), so a name that finds none is the content's fault.
    if (LevelCamera* camera = findCamera(set->startCamera))
        _levelSetCameraHandle = pushCamera(CameraLevelSet, camera);
    else if (!set->startCamera.empty())
        Logger::error("Start camera(%s) of level set(%s) names no level camera!", set->startCamera.c_str(),
                      set->key.c_str());
}

bool Stage::changeLevelGroupSet(const std::string& name) {
    // Only sets already registered are found; an unknown name changes nothing and returns false.
    if (name.empty())
        return false;
    LevelGroupSet* found = nullptr;
    for (LevelGroupSet* set : _levelGroupSets)
        if (set->key == name) {
            found = set;
            break;
        }
    if (!found)
        return false;
    setLevelGroupSet(found);
    Level* level = _road ? _road->getCurrentLevel() : nullptr;
    if (_actorPlayer && level) {
        // The new road is extended to the player's position along its current level before the
        // camera is placed.
        advanceRoad(level->distanceAlong(_actorPlayer->getWorldPosition()));
        if (_stageCamera) {
            // A reset then a zero-step update places the camera at once instead of damping it from
            // the old region's view.
            _stageCamera->reset();
            _stageCamera->update(0, level, _actorPlayer, Vector3(0, 0, 0), 0);
        }
    }
    if (_atmosphere && _stageCamera)
        _atmosphere->update(_stageCamera->getCamera(), 0);
    // A switch during a run brings the new region's music; a run's start sets its own.
    if (_state == StateRunning && !found->musicFile.empty() && found->musicFile != _musicFile)
        setMusicTrack(found->musicFile);
    return true;
}

void Stage::advanceRoad(float distance) {
    if (!_road)
        return;
    std::vector<Level*> added;
    // Only levels added by this call are handled below; levels already on the road were handled
    // when they arrived.
    _road->extend(distance, &added);
    if (added.empty())
        return;
    // Same arming rule as setLevelGroupSet, applied to the new levels only.
    const bool arm = _battery >= 100.0f || _transition == TransitionArrived;
    armStargatesIn(added, arm);
    std::vector<std::pair<Level*, ActorItemGift*>> gifts;
    if (_surpriseCount != 0) {
        findGiftsInLevels(added, _surpriseObjectFile, gifts);
        collectGifts(gifts);
    }
    if (_ticketCount != 0) {
        // The same vector is reused, so the surprise results are cleared before tickets are
        // searched.
        gifts.clear();
        findGiftsInLevels(added, _ticketObjectFile, gifts);
        collectGifts(gifts);
    }
    // While the camera boost runs, new levels arrive without shield obstacles, matching the clear
    // made when the boost started.
    if (_actorPlayer && _actorPlayer->_goods._cameraActive)
        clearShieldObstacles(added);
}

void Stage::updateLevelLook() {
    if (!_road)
        return;
    // The road moves its current level first, so the group read below is the one the train is in
    // now.
    _road->advanceLevel();
    Level* level = _road->getCurrentLevel();
    if (!level || !level->group)
        return;
    const LevelGroup* group = level->group;
    if (!group->camera.empty()) {
        if (LevelCamera* camera = findCamera(group->camera)) {
            // Groups name their camera level after level; like the atmosphere, the run's events
            // tell only when it changes.
            const std::vector<CameraStacks::Entry>& levelCameras = _cameraStacks._stacks[CameraLevelSet];
            // Only a different camera is pushed; consecutive levels of one group keep the entry
            // and its handle. popCamera of a handle of 0 simply returns false.
            if (levelCameras.empty() || levelCameras.back().camera != camera) {
                popCamera(_levelSetCameraHandle);
                _levelSetCameraHandle = pushCamera(CameraLevelSet, camera);
                reportRunEvent("camera " + camera->_name);
            }
        } else {
            Logger::error("Camera(%s) of a level group names no level camera!", group->camera.c_str());
        }
    }
    // The atmosphere is looked up only when the group names another one than the active
    // atmosphere.
    if (!group->atmosphere.empty() && (!_atmosphere || _atmosphere->_name != group->atmosphere))
        if (Atmosphere* atmosphere = findAtmosphere(group->atmosphere)) {
            if (_atmosphere)
                _atmosphere->deactivate();
            _atmosphere = atmosphere;
            _atmosphere->activate(this);
            reportRunEvent("atmosphere " + _atmosphere->_name);
            if (_levelGroupSet)
                _levelGroupSet->setAtmosphere(_atmosphere);
        }
}

// ---- Transitions ----

void Stage::setTransition(int32_t type) {
    // A crashed train stays where it crashed: a pending switch waits for the retry, which
    // drops it, instead of carrying the wreck onto another set's start rails.
    if (_actorPlayer && _actorPlayer->isCrashed())
        return;
    // TransitionArrived counts as TransitionNone here: a later TransitionNone request is ignored,
    // and a new request can start.
    const int32_t compared = _transition == TransitionArrived ? TransitionNone : _transition;
    if (type == compared)
        return;
    // A non-None request only arms the switch and shows the HUD; the later TransitionNone request
    // carries it out.
    switch (type) {
        case TransitionNone:
            if (compared == TransitionStargate) {
                // Arrived before the switch, so the new set's first stargates come out armed.
                _transition = TransitionArrived;
                enterStargate();
            } else if (compared == TransitionStartSet) {
                // Cleared before the switch, so the new set's gates are armed only by a full
                // battery.
                _transition = TransitionNone;
                returnToStartSet();
            } else if (compared == TransitionRandomMap) {
                _transition = TransitionNone;
                randomMapSet();
            }
            break;
        case TransitionStargate:
        case TransitionStartSet:
        case TransitionRandomMap:
            showStargateEnter(_menu);
            _transition = type;
            break;
        default:
            break;
    }
}

void Stage::enterStargate() {
    reportRunEvent("stargate in");
    if (_actorPlayer) {
        // The stargate counter goes up and the battery empties, in the goods and in the stage
        // copy, so updatePickups does not queue another gate.
        _actorPlayer->_goods.get("analyticsStargate")._amount += 1.0f;
        _actorPlayer->_goods.get("battery")._amount = 0;
    }
    _battery = 0;
    const std::vector<std::string> list = ConfigStore::instance().getList("level.stargateLevelSets");
    if (list.empty())
        return;
    // One name from the configured list; the last entry is half as likely (see drawIndex). An
    // empty name is skipped.
    const std::string& chosen = list[drawIndex(list.size())];
    if (!chosen.empty())
        changeLevelGroupSet(chosen);
}

void Stage::returnToStartSet() {
    // The battery is not emptied on this path.
    reportRunEvent("stargate out");
    if (_actorPlayer)
        _actorPlayer->_goods.get("analyticsStargate")._amount += 1.0f;
    std::string name = currentMapLevelSet(_menu);
    // The current map region's set comes first; the configured start set is the fallback.
    if (!name.empty() && changeLevelGroupSet(name))
        return;
    if (!name.empty())
        Logger::error("Level set(%s) of the current region cannot be set; the start level set is used", name.c_str());
    changeLevelGroupSet(ConfigStore::instance().getString("level.startLevelSet", ""));
}

void Stage::randomMapSet() {
    reportRunEvent("stargate other");
    if (_actorPlayer) {
        _actorPlayer->_goods.get("analyticsStargate")._amount += 1.0f;
        _actorPlayer->_goods.get("battery")._amount = 0;
    }
    _battery = 0;
    MenuMapExt02* map = mapOf(_menu);
    if (!map)
        return;
    // The other selectable continents; one of them at random becomes the player's region.
    std::vector<MenuMapExt02::Continent*> unlocked;
    // k is the current continent's index among the selectable ones, or -1 when it is not among
    // them.
    int32_t k = -1;
    for (MenuMapExt02::Continent* c : map->getContinents()) {
        if (!c->selectable)
            continue;
        if (c == map->getCurrent())
            k = (int32_t)unlocked.size();
        unlocked.push_back(c);
    }
    const int32_t c = (int32_t)unlocked.size();
    if (c <= 0)
        return;
    // Same half-weight draw as drawIndex. A draw that hits the current continent moves to the next
    // one, wrapping: with 3 continents and k = 1, a draw of 1 becomes 2.
    int32_t i = std::min((int32_t)(((float)c - 0.5f) * (float)motherRandom().nextDouble()), c - 1);
    // With only one selectable continent that is the current one, (0 + 1) % 1 picks it again.
    if (i == k)
        i = (k + 1) % c;
    // The set changes only when the map accepts the continent.
    if (map->selectContinent(unlocked[i]->name))
        changeLevelGroupSet(unlocked[i]->levelSet);
}

// ---- Atmospheres ----

Atmosphere* Stage::randomAtmosphere() {
    // Only positive chances count; the negated tests also leave out NaN chances.
    float sum = 0;
    for (Atmosphere* atmosphere : _atmospheres)
        if (atmosphere->_chance > 0)
            sum += atmosphere->_chance;
    if (!(sum > 0))
        return nullptr;
    // With chances 1 and 3, sum is 4; r = 0.5 gives 2, which stays above 0 after the first (1) and
    // drops to -2 on the second, so the second is chosen.
    float rest = sum * (float)motherRandom().nextDouble();
    Atmosphere* last = nullptr;
    for (Atmosphere* atmosphere : _atmospheres) {
        if (!(atmosphere->_chance > 0))
            continue;
        last = atmosphere;
        rest -= atmosphere->_chance;
        if (!(rest > 0))
            return atmosphere;
    }
    // Rounding may leave a sliver above 0 after the last weight.
    return last;
}

// ---- Lights ----

void Stage::applyLevelLights(Level* level) {
    // The assert reports a null level; the check after it returns in builds where the assert does
    // not stop.
    XAssert(level ? 1 : 0, "level", __FILE__, __LINE__);
    if (!level)
        return;
    // At most four level lights, and no more than the stage has.
    const size_t n = std::min(usedLightCount(level), _lights.size());
    for (size_t j = 0; j < n; ++j) {
        const Light* source = level->scene->_lights[j];
        Light* light = _lights[j];
        light->_lightColor = source->_lightColor;
        light->_energy = source->_energy;
        light->_secondFactor = source->_secondFactor;
        // In the level's own frame, as the blend places them, so a blend at t = 0 does not jump.
        placeLight(light, levelLocalDirection(level, source));
    }
    // Stage lights the level has no light for are blackened so the previous level's lights do not
    // linger.
    for (size_t j = n; j < _lights.size(); ++j)
        setBlack(_lights[j]);
}

void Stage::blendLevelLights(Level* level1, Level* level2, float t) {
    XAssert((level1 && level2) ? 1 : 0, "level1 && level2", __FILE__, __LINE__);
    if (!level1 || !level2 || !std::isfinite(t))
        return;
    // t is clamped to [0, 1]; a non-finite t left the lights unchanged above.
    t = std::min(1.0f, std::max(0.0f, t));
    const size_t n1 = usedLightCount(level1);
    const size_t n2 = usedLightCount(level2);
    // The larger light count of the two levels is blended so that lights present in only one fade
    // in or out.
    const size_t count = std::min(std::max(n1, n2), _lights.size());
    // A light of only one of the two levels blends against black, so t = 0 gives exactly the
    // first level's lights and t = 1 the second's.
    const Vector3 black(0, 0, 0);
    for (size_t j = 0; j < count; ++j) {
        const Light* a = j < n1 ? level1->scene->_lights[j] : nullptr;
        const Light* b = j < n2 ? level2->scene->_lights[j] : nullptr;
        const Vector3 c1 = a ? a->_lightColor : black, c2 = b ? b->_lightColor : black;
        const float e1 = a ? a->_energy : 1.0f, e2 = b ? b->_energy : 1.0f;
        const float f1 = a ? a->_secondFactor : 1.0f, f2 = b ? b->_secondFactor : 1.0f;
        Light* light = _lights[j];
        light->_lightColor = c1 + (c2 - c1) * t;
        light->_energy = e1 + (e2 - e1) * t;
        light->_secondFactor = f1 + (f2 - f1) * t;

        Vector3 d1 = a ? levelLocalDirection(level1, a) : Vector3(0, 0, -1);
        const Vector3 d2 = b ? levelLocalDirection(level2, b) : Vector3(0, 0, -1);
        // A light only the second level has takes that light's direction for the whole blend while
        // its colour fades in.
        if (!a)
            d1 = d2;
        else if (b && t > 0) {
            // The cross product gives the rotation axis and, for unit vectors, the sine of the
            // angle between them.
            const Vector3 axis = d1.cross(d2);
            const float s = axis.length();
            // atan2 keeps the whole angle: asin of the cross product's length folds angles
            // beyond 90 degrees back.
            if (s > 0)
                d1 = rotateAbout(d1, axis / s, std::atan2(s, d1.dot(d2)) * t);
            else if (d1.dot(d2) < 0 && t >= 1.0f)
                d1 = d2;
        }
        placeLight(light, d1);
    }
    // Lights beyond both levels' counts are blackened.
    for (size_t j = count; j < _lights.size(); ++j)
        setBlack(_lights[j]);
}

// ---- Post-processing ----

void Stage::buildPostChain(World* world) {
    // The world's own target is the source of the chain; without it nothing is built and the HDR
    // setters stay no-ops.
    RenderTarget* game = world ? world->_renderTarget : nullptr;
    if (!game) {
        Logger::error("[Stage::buildPostChain] no game target");
        return;
    }
    Render* render = Render::current();
    game->_name = "game";
    game->_external = 0;
    // The game target must keep a colour texture, since the bright pass and the combine step both
    // read it.
    game->_flags |= RenderTarget::FlagColourTexture;

    // The offscreen targets are a quarter of the game target, at least 1 by 1. A 1920x1080 target
    // gives 480x270 targets.
    const uint32_t w = std::max<uint32_t>(game->_width / 4, 1);
    const uint32_t h = std::max<uint32_t>(game->_height / 4, 1);
    // W and H become the smallest powers of two at or above w and h: 480x270 gives 512x512, the
    // size passed to both blurs.
    uint32_t W = 1, H = 1;
    while (W < w) W <<= 1;
    while (H < h) H <<= 1;

    // A target is created only when still null, so a second build reuses the targets; without a
    // renderer a null target fails the build.
    auto makeTarget = [render](RenderTarget*& target) {
        if (!target && render)
            target = render->createRenderTarget();
        return target != nullptr;
    };
    if (!makeTarget(_targetFinalPass) || !makeTarget(_targetBlurV) || !makeTarget(_targetBlurH) ||
        !makeTarget(_targetBrightPass)) {
        Logger::error("[Stage::buildPostChain] no renderer for the post-processing targets");
        return;
    }
    auto offscreen = [w, h](RenderTarget* target, const char* name) {
        target->_name = name;
        target->_width = (uint16_t)w;
        target->_height = (uint16_t)h;
        target->_flags = RenderTarget::FlagColourBuffer | RenderTarget::FlagColourTexture;
        target->_external = 0;
        target->_clearOnBegin = 1;
        target->_clearMask = RenderTarget::ClearColour;
    };
    offscreen(_targetBlurH, "blur_h");
    offscreen(_targetBlurV, "blur_v");
    offscreen(_targetBrightPass, "brightpass");
    _targetFinalPass->_name = "finalPass";
    // The final pass is marked external, unlike the three offscreen targets.
    _targetFinalPass->_external = 1;
    _targetFinalPass->_flags =
        RenderTarget::FlagColourBuffer | RenderTarget::FlagDepthBuffer | RenderTarget::FlagColourTexture;
    _targetFinalPass->_clearOnBegin = 1;
    _targetFinalPass->_clearMask = RenderTarget::ClearColour;

    // The frame draws the renderer's targets in list order; the chain must run game, bright
    // pass, blurs, final pass whoever made the targets first.
    if (render) {
        // Those of the five targets the renderer lists, in the order the chain needs.
        const RenderTarget* chain[] = {game, _targetBrightPass, _targetBlurH, _targetBlurV, _targetFinalPass};
        std::vector<RenderTarget*>& list = render->targets;
        std::vector<RenderTarget*> ordered;
        for (const RenderTarget* target : chain)
            if (std::find(list.begin(), list.end(), target) != list.end())
                ordered.push_back(const_cast<RenderTarget*>(target));
        // Only the slots holding chain targets are refilled, in chain order; other targets keep
        // their places. With [X, finalPass, game, brightpass], slots 1 to 3 become game,
        // brightpass, finalPass.
        size_t next = 0;
        for (RenderTarget*& slot : list)
            if (std::find(ordered.begin(), ordered.end(), slot) != ordered.end())
                slot = ordered[next++];
    }

    // Each effect reads the previous stage: game to bright pass, then horizontal blur, vertical
    // blur, and the combine step into the final pass.
    RenderTarget::RenderTargetMesh* bright = _targetBrightPass->addPostEffect(game, "brightpass");
    RenderTarget::RenderTargetMesh* blurH = _targetBlurH->addPostEffect(_targetBrightPass, "blur_h");
    if (blurH)
        blurH->setUniformVector3("u_textureSize", (float)W, (float)H, 0);
    RenderTarget::RenderTargetMesh* blurV = _targetBlurV->addPostEffect(_targetBlurH, "blur_v");
    if (blurV)
        blurV->setUniformVector3("u_textureSize", (float)W, (float)H, 0);
    RenderTarget::RenderTargetMesh* combine = _targetFinalPass->addPostEffect(_targetBlurV, "combine");
    _brightPassEffect = bright;
    _combineEffect = combine;

    // The effect's own copy of the material: the scene and the glow, after the source's texture.
    if (combine && combine->_material) {
        // Pushed after the source's texture: the scene's colour, then the blurred glow.
        combine->_material->_textures.push_back(game->_colourTexture);
        combine->_material->_textures.push_back(_targetBlurV->_colourTexture);
    }

    // The defaults go to the effects without being stored, so stored values stay as they are.
    setHdrExposure(kDefaultExposure, false);
    setHdrEnableTonemap(kDefaultTonemap, false);
    setHdrBrightThreshold(kDefaultBrightThreshold, false);
    setHdrBrightOffset(kDefaultBrightOffset, false);
    // Targets are created last, after sizes, flags and order are set.
    if (render)
        render->createRenderTargets();
}

void Stage::setHdrExposure(float value, bool persist) {
    // Before buildPostChain has made the combine effect, the value is neither applied nor stored.
    if (!_combineEffect)
        return;
    _combineEffect->setUniformFloat("hdrExposure", value);
    if (persist)
        st_SetFloat(kKeyExposure, value);
}

void Stage::setHdrEnableTonemap(float value, bool persist) {
    if (!_combineEffect)
        return;
    _combineEffect->setUniformFloat("hdrEnableTonemap", value);
    if (persist)
        st_SetFloat(kKeyTonemap, value);
}

void Stage::setHdrBrightThreshold(float value, bool persist) {
    if (!_brightPassEffect)
        return;
    // The threshold is capped at 1 before it is applied and stored, so a stored value is never
    // above 1.
    value = std::min(value, 1.0f);
    _brightPassEffect->setUniformFloat("hdrBrightThres", value);
    if (persist)
        st_SetFloat(kKeyBrightThreshold, value);
}

void Stage::setHdrBrightOffset(float value, bool persist) {
    if (!_brightPassEffect)
        return;
    _brightPassEffect->setUniformFloat("hdrBrightOffset", value);
    if (persist)
        st_SetFloat(kKeyBrightOffset, value);
}

// The stored values, or the defaults when never stored; these need not match what the effects
// currently use.
float Stage::storedHdrExposure() const { return st_GetFloat(kKeyExposure, kDefaultExposure); }
float Stage::storedHdrEnableTonemap() const { return st_GetFloat(kKeyTonemap, kDefaultTonemap); }
float Stage::storedHdrBrightThreshold() const { return st_GetFloat(kKeyBrightThreshold, kDefaultBrightThreshold); }
float Stage::storedHdrBrightOffset() const { return st_GetFloat(kKeyBrightOffset, kDefaultBrightOffset); }

}  // namespace Zelvan
