// Run states and runs: the state machine the menu drives, starting, resetting and retrying a run,
// placing the train on the start rails and keeping the track just ahead of it free of items,
// the shop's purchases, and music and sound switches.

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "engine/ConfigStore.h"
#include "engine/clock.h"
#include "engine/online/SocialPlatform.h"
#include "engine/render/PSParticleSystem.h"
#include "engine/utils.h"
#include "engine_game/Camera.h"
#include "engine_game/Transform.h"
#include "game/ZelvanSoundInterface.h"
#include "game/actors/ZelvanActorItem.h"
#include "game/actors/ZelvanActorPlayer.h"
#include "game/menu/ZelvanMenu.h"
#include "game/menu/ZelvanMenuMapExt02.h"
#include "game/menu/ZelvanMenuShopExt.h"
#include "game/stage/ZelvanControl.h"
#include "game/stage/ZelvanGameModes.h"
#include "game/stage/ZelvanStage.h"
#include "game/track/ZelvanAtmosphere.h"
#include "game/track/ZelvanLevel.h"
#include "game/track/ZelvanLevelSet.h"
#include "game/track/ZelvanProxyContainer.h"
#include "game/track/ZelvanRoad.h"

namespace Zelvan {

namespace {

// The music channel and the three sound channels of the sound front-end.
const int kMusicChannel = 0;
// The run channel is paused whenever the stage is not running and stopped by resetRun, so run
// sounds never carry over into menus or into a new run.
const int kRunChannel = 3;

}  // namespace

// Returns the state before the call, so a caller can restore it; asking for the current state
// again changes nothing and returns that state.
int32_t Stage::setState(int32_t state) {
    const int32_t previous = _state;
    if (state == _state)
        return previous;
    // The clock is paused only when entering the paused state and unpaused only when leaving it; a
    // switch such as standing to running leaves it alone.
    if (state == StatePaused || _state == StatePaused)
        Clock::setPaused(state == StatePaused);
    if (ActorPlayer* player = _actorPlayer) {
        const int32_t action = player->getAction();
        // A crashed player is never made to stand or run, and a player already standing or running
        // isn't told again.
        if (state == StateStanding && !(action & (ActorPlayer::Action_Crash | ActorPlayer::Action_Stay)))
            player->stay();
        else if (state == StateRunning && !(action & (ActorPlayer::Action_Crash | ActorPlayer::Action_Run)))
            player->run();
    }
    _state = state;
    // The road's level mode and the run channel follow the new state: running turns both on, and
    // every other state turns them off.
    if (_road)
        _road->setCurrentLevelMode(state == StateRunning);
    SoundInterface::get().setChannelPaused(kRunChannel, state != StateRunning);
    return previous;
}

// Starts a run on the attached level set without resetting the player, cameras or games, unlike
// resetRun and retryRun.
void Stage::startRun() {
    XAssert(_actorPlayer ? 1 : 0, "_actorPlayer && _levelGroupSet", __FILE__, __LINE__);
    if (!_levelGroupSet) {
        // Nothing to ride on: the stage stays where it is rather than running without a road.
        Logger::error("No level set to start a run on!");
        return;
    }
    _lastDistance = 0;
    _runTopSpeed = 0;
    // Shop upgrades are applied before the state switches, so the first running frame already has
    // them.
    applyPurchases();
    queueCarriedStargate();
    setMusicTrack(_levelGroupSet->musicFile);
    setState(StateRunning);
}

void Stage::clearRunCameras() {
    // Clears every camera priority from CameraRail to CameraDeath inclusive.
    for (int32_t priority = CameraRail; priority <= CameraDeath; ++priority)
        clearCameraStack(priority);
    // These handles pointed into the stacks just cleared; _flying goes false with them so the next
    // fly stretch pushes its camera afresh.
    _flyCameraHandle = 0;
    _duckCameraHandle = 0;
    _flying = false;
}

// Starts a new run from scratch: effects, input, games and proxies are reset, the player keeps
// only battery and word, then a level set is chosen by region and the run starts.
void Stage::resetRun() {
    XAssert(_actorPlayer ? 1 : 0, "_actorPlayer", __FILE__, __LINE__);
    ActorPlayer* player = _actorPlayer;
    if (!player)
        return;
    clearRunCameras();
    _prevCameraBoost = false;
    _transition = TransitionNone;
    _resultsCountdown.stop();
    SoundInterface::get().stopChannel(kRunChannel);
    if (_particleSystem) {
        _particleSystem->removeAllEmitters();
        _particleSystem->update(0, _stageCamera ? _stageCamera->getCamera() : nullptr);
    }
    if (_control)
        _control->releaseAll();
    for (Game* game : _games)
        game->reset();
    if (_proxyContainer)
        _proxyContainer->reset();
    _surpriseCount = 0;
    _ticketCount = 0;
    _lastDistance = 0;
    _runTopSpeed = 0;

    // The battery charge and the word being collected outlive the run; everything else starts over.
    const GoodsCounter battery = player->_goods.get("battery");
    const std::string word = player->_goods._word;
    const std::string missing = player->_goods._missingLetters;
    // reset would otherwise lose the battery and word, so they are copied out first and written
    // back after applyPurchases.
    player->reset();
    // Purchases are applied after reset, so reset can't undo the brake level or coin multiplier.
    applyPurchases();
    player->_goods.get("battery") = battery;
    player->_goods._word = word;
    player->_goods._missingLetters = missing;

    if (_road)
        _road->resetActors();
    // The set is detached before one is chosen; the checks on _levelGroupSet below tell whether
    // any change took.
    setLevelGroupSet(nullptr);
    // The region the player is at (paid for), never the one merely browsed on the map.
    std::string name;
    if (_menu)
        if (MenuMapExt02* map = _menu->getMapExt())
            name = map->currentLevelSet();
    // An empty name skips this attempt silently; a name that fails is logged and falls through to
    // the start set.
    if (!name.empty() && !changeLevelGroupSet(name))
        Logger::error("Level set(%s) of the current region cannot be set; the start level set is used", name.c_str());
    if (!_levelGroupSet) {
        // No region chosen (no menu yet, or a name no set has): the configured start region, else
        // the first region there is.
        std::string start = ConfigStore::instance().getString("level.startLevelSet", "");
        if (start.empty()) {
            // Example: with no level.startLevelSet and levelSets listing "a" then "b", the run
            // starts on "a".
            const auto& sets = ConfigStore::instance().getList("level.levelSets");
            if (!sets.empty())
                start = sets.front();
        }
        // If neither set can be attached, the run isn't started and the state stays as it was.
        if (start.empty() || !changeLevelGroupSet(start)) {
            Logger::error("No level set for region(%s) nor a start level set(%s)!", name.c_str(), start.c_str());
            return;
        }
    }
    if (!_levelGroupSet)
        return;
    queueCarriedStargate();
    setMusicTrack(_levelGroupSet->musicFile);
    setState(StateRunning);
}

// Restarts after a crash on the current level: counters, distance and word survive, the origin is
// rebased, and the train goes back to the level's start rail.
void Stage::retryRun() {
    XAssert(_actorPlayer ? 1 : 0, "_actorPlayer", __FILE__, __LINE__);
    ActorPlayer* player = _actorPlayer;
    if (!player)
        return;
    clearRunCameras();
    _prevCameraBoost = false;
    // A pending arrival survives the retry; any other transition is dropped.
    if (_transition != TransitionArrived)
        _transition = TransitionNone;
    _resultsCountdown.stop();
    if (_control)
        _control->releaseAll();
    for (Game* game : _games)
        game->reset();
    // Rebasing comes before the train is placed, so placement happens in the shifted frame.
    rebaseOrigin();

    // Unlike resetRun, every counter is kept, not only the battery, together with the distance
    // travelled.
    const std::deque<GoodsCounter> counters = player->_goods._counters;
    const float distance = player->_goods._distance;
    const std::string word = player->_goods._word;
    const std::string missing = player->_goods._missingLetters;
    player->reset();
    applyPurchases();
    player->_goods._counters = counters;
    player->_goods._distance = distance;
    player->_goods._word = word;
    player->_goods._missingLetters = missing;

    placePlayer(player);
    player->run();
    player->hit(0);
    if (_road)
        _road->resetActors();
    Level* level = _road ? _road->getCurrentLevel() : nullptr;
    // The road is advanced to where the placed train stands before the items ahead of it are
    // cleared.
    if (level)
        advanceRoad(level->distanceAlong(player->_transform->_world.getTranslation()));
    // Items within the free-way distance ahead go, so the train doesn't restart right in front of
    // one.
    clearItemsAhead(player);
    if (_stageCamera) {
        _stageCamera->reset();
        // A zero-time update settles the camera on the placed train at once, and the atmosphere is
        // updated from that camera.
        _stageCamera->update(0, _road ? _road->getCurrentLevel() : nullptr, player, Vector3(), 0);
        if (_atmosphere)
            _atmosphere->update(_stageCamera->getCamera(), 0);
    }
    setState(StateRunning);
}

// Brake level comes from zelvan_boost_brake clamped at zero (-1 becomes 0, 3 stays 3), and is 0
// when the shop can't describe the item.
void Stage::applyPurchases() {
    ActorPlayer* player = _actorPlayer;
    MenuShopExt* shop = _menu ? _menu->getShopExt() : nullptr;
    if (!player || !shop)
        return;
    MenuShopExt::ItemInfo info;
    if (shop->describeItem(info, "zelvan_boost_brake"))
        player->_brakeLevel = info.level < 0 ? 0 : info.level;
    else
        player->_brakeLevel = 0;
    if (shop->describeItem(info, "zelvan_double_coins"))
        player->_goods.get("coins")._multiplier = info.level >= 0 ? 2.0f : 1.0f;
}

// The file is stored even when empty; setMusicVolume reads it to decide whether music can be
// restarted, and an empty file just stops music.
void Stage::setMusicTrack(const std::string& file) {
    _musicFile = file;
    SoundInterface& sound = SoundInterface::get();
    sound.stopMusic();
    if (!file.empty())
        sound.playMusic(file.c_str());
}

void Stage::setMusicVolume(float volume) {
    SoundInterface& sound = SoundInterface::get();
    // wasOn is read before the flags change, so only a real off-to-on or on-to-off switch starts
    // or stops the track; volume 0.5 then 0.8 does neither.
    const bool wasOn = sound._musicEnabled;
    // _noMusic keeps music off at any volume.
    const bool on = !_noMusic && volume > 0;
    sound._channels[kMusicChannel].enabled = on;
    sound.setChannelVolume(kMusicChannel, volume);
    sound._musicEnabled = on;
    sound.setMusicVolume(volume);
    if (_musicFile.empty())
        return;
    if (!wasOn && on)
        sound.playMusic(_musicFile.c_str());
    else if (wasOn && !on)
        sound.stopMusic();
}

void Stage::setSoundVolume(float volume) {
    SoundInterface& sound = SoundInterface::get();
    const bool on = !_noSound && volume > 0;
    // Channels 1 to 3 are the sound channels, kRunChannel among them; _noSound or a volume of zero
    // disables all three.
    for (int channel = 1; channel <= 3; ++channel) {
        sound._channels[channel].enabled = on;
        sound.setChannelVolume(channel, volume);
    }
}

// Puts the train on the current level's rail nearest its start position, moving that rail's
// position to the hit point.
void Stage::placePlayer(ActorPlayer* player) {
    XAssert(player ? 1 : 0, "actorPlayer", __FILE__, __LINE__);
    Level* level = _road ? _road->getCurrentLevel() : nullptr;
    if (!player || !level)
        return;
    RailHit hit;
    if (!level->findNearestRail(hit, level->getStartPosition(), NearRail::kNoRail) || !hit.rail) {
        Logger::error("No rails in start level(%s)!", level->getName().c_str());
        XAssert(0, "false", __FILE__, __LINE__);
        return;
    }
    hit.rail->setPosition(hit.position);
    RoadSlot slot;
    slot.rail = hit.rail;
    // forward is 1 when the rail points the level's way (positive dot product) and 0 otherwise,
    // perpendicular included.
    slot.forward = level->getDirection().dot(hit.rail->getDirection()) > 0 ? 1 : 0;
    slot.level = level;
    player->setRoad(0, slot);
    // The slot for the rail ahead is emptied; updateGame fills it again on the next running frame.
    player->setRoad(1, RoadSlot());
    player->updatePose();
}

// Removes items on the train's rail within _freeWayDistance of it in the direction it runs, plus
// everything behind it on that rail.
void Stage::clearItemsAhead(ActorPlayer* player) {
    XAssert(player ? 1 : 0, "actorPlayer", __FILE__, __LINE__);
    player = _actorPlayer;
    if (!player)
        return;
    const RoadSlot& slot = player->getRoad(0);
    Rail* rail = slot.rail;
    Level* level = slot.level;
    if (!rail || !level)
        return;
    // The rail's position is borrowed to measure the train's distance along it and then restored,
    // leaving the rail as it was.
    const RailPos saved = rail->getRailPos();
    rail->setPosition(player->_railPos);
    const float distance = rail->getDistance() + player->_railOffset.y;
    const float length = rail->getLength();
    rail->setPosition(saved);
    float start = 0, end = 0;
    // Example: forward at distance 40 with _freeWayDistance 100, items strictly between 0 and 140
    // go; backward on a 200-long rail, those strictly between -60 and 200.
    if (slot.forward) {
        start = 0;
        end = distance + _freeWayDistance;
    } else {
        start = distance - _freeWayDistance;
        end = length;
    }
    std::vector<Actor*> doomed;
    for (const Level::OccupiedRange& range : level->occupiedRanges) {
        // Junction ranges and ranges on other rails are skipped; only actors in the level's items
        // list count, and an actor with several ranges is collected once.
        if (!range.actor || range.rail != rail || range.kind == Level::RangeJunction)
            continue;
        if (!(start < range.railDistance && range.railDistance < end))
            continue;
        if (std::find(level->items.begin(), level->items.end(), range.actor) == level->items.end())
            continue;
        if (std::find(doomed.begin(), doomed.end(), range.actor) == doomed.end())
            doomed.push_back(range.actor);
    }
    // Off the road as a collected item leaves it: the level's removal of a placed object only
    // takes it off the placed list and drops its range, which would leave a road-laid obstacle
    // standing, solid, where no range shows it to the autopilot or the swipes any more.
    for (Actor* item : doomed) {
        if (_road)
            _road->removeLevelActor(level, item);
        else
            level->removeItem(item);
    }
}

// The menu pauses the run unless the player has crashed; the profile is saved either way.
void Stage::onPause() {
    if (_menu && (!_actorPlayer || !_actorPlayer->isCrashed()))
        _menu->pauseRun();
    SocialPlatform::instance().saveProfile();
}

// Resuming ticks the clock with the current frame time.
void Stage::onResume() { Clock::tick(frameTime()); }

}  // namespace Zelvan
