/*
 * Runs named conductors, each a bundle of node visibility, animations, effects and sounds read
 * from configuration and picked by an index. start, stop, stopAll and startAll only queue
 * commands. update counts down each conductor's repeat delay and then has flush execute the queue
 * in order. A start that arrives during a conductor's repeat delay is dropped, and a command with
 * no conductor plays the automatic effects and every sound.
 */
#include "game/actors/ZelvanConductors.h"

#include <algorithm>

#include "engine/ConfigStore.h"
#include "engine/random.h"
#include "game/actors/ZelvanActorAnimator.h"
#include "game/actors/ZelvanActorSoundList.h"
#include "game/actors/ZelvanEffectContainer.h"
#include "game/actors/ZelvanNodeContainer.h"

namespace {

// The single-name key first (when not empty), then the non-empty items of the list key.
std::vector<std::string> nameList(const ConfigStore& config, const std::string& entry, const char* single,
                                  const char* list) {
    std::vector<std::string> names;
    const char* one = config.getString(entry + single, "");
    if (*one)
        names.push_back(one);
    for (const std::string& item : config.getList(entry + list))
        if (!item.empty())
            names.push_back(item);
    return names;
}

// Read as a number and truncated; negative numbers give 0 and then 1. Far more variants than
// any conductor names are held back.
uint32_t indexCount(const std::string& key) {
    const int32_t n = ConfigStore::instance().getInteger<int32_t>(key, 1, INT32_MIN, 1048576);
    return n < 2 ? 1u : (uint32_t)n;
}

const std::string& chosen(const std::vector<std::string>& names, uint32_t index) {
    // An index past the end takes the last name: with three names, index 5 gives the third. The
    // list must not be empty; every caller checks this first.
    return names[std::min<size_t>(index, names.size() - 1)];
}

}  // namespace

ConductorContainer::ConductorContainer(NodeContainer* nodes, ActorAnimator* animator,
                                       Zelvan::EffectContainer* effects, ActorSoundList* sounds)
    : _nodes(nodes), _animator(animator), _effects(effects), _sounds(sounds) {}

ConductorContainer::~ConductorContainer() {
    for (Conductor* c : _conductors)
        delete c;
}

void ConductorContainer::load(const std::string& prefix) {
    const ConfigStore& config = ConfigStore::instance();
    for (const std::string& e : config.getList(prefix + ".conductors")) {
        Conductor* c = new Conductor();
        // The entry key serves as the name when .name is missing.
        c->name = config.getString(e + ".name", e.c_str());
        c->indexNum = indexCount(e + ".indexNum");
        c->nodeNames = nameList(config, e, ".nodeName", ".nodeNames");
        c->nodeVisible = config.getBool(e + ".nodeVisible", true);
        c->animNames = nameList(config, e, ".animName", ".animNames");
        c->effectNames = nameList(config, e, ".effectName", ".effectNames");
        // soundChance is a percent clamped to 0..100, and repeatDelay is never negative.
        c->soundChance = std::clamp(config.getFloat(e + ".soundChance", 100.0f), 0.0f, 100.0f);
        c->soundNames = nameList(config, e, ".soundName", ".soundNames");
        c->repeatDelay = std::max(0.0f, config.getFloat(e + ".repeatDelay", 0.0f));
        _conductors.push_back(c);
    }
    // Room for a start and a stop of every conductor, so queueing never allocates in a frame.
    _queue.reserve(_conductors.size() * 2 + 2);
}

Conductor* ConductorContainer::find(const std::string& name) const {
    if (name.empty())
        return nullptr;
    for (Conductor* c : _conductors)
        if (c->name == name)
            return c;
    return nullptr;
}

uint32_t ConductorContainer::getIndexNum(const std::string& name) const {
    const Conductor* c = find(name);
    return c ? c->indexNum : 0;
}

// Returns true whenever the conductor exists, even if its start is later dropped for the repeat
// delay.
bool ConductorContainer::start(const std::string& name, uint32_t index, float duration) {
    Conductor* c = find(name);
    if (!c)
        return false;
    ConductorCommand command;
    command.kind = ConductorCommand::Start;
    command.conductor = c;
    command.index = index;
    command.duration = duration;
    _queue.push_back(command);
    return true;
}

bool ConductorContainer::stop(const std::string& name) {
    Conductor* c = find(name);
    if (!c)
        return false;
    ConductorCommand command;
    command.kind = ConductorCommand::Stop;
    command.conductor = c;
    _queue.push_back(command);
    return true;
}

void ConductorContainer::stopAll() {
    for (Conductor* c : _conductors) {
        ConductorCommand command;
        command.kind = ConductorCommand::Stop;
        command.conductor = c;
        _queue.push_back(command);
    }
}

void ConductorContainer::startAll() {
    ConductorCommand command;
    command.kind = ConductorCommand::Start;
    // A start with no conductor, which execute turns into playing the automatic effects and all
    // sounds.
    _queue.push_back(command);
}

void ConductorContainer::flush() {
    // The loop reads the live size, so a command queued while the queue is executing also runs in
    // this flush.
    for (size_t i = 0; i < _queue.size(); ++i)
        execute(_queue[i]);
    _queue.clear();
}

void ConductorContainer::update(float dt) {
    // Counting down before flush lets a delay that ends this frame admit this frame's starts.
    for (Conductor* c : _conductors)
        if (c->countdown > 0)
            c->countdown -= dt;
    flush();
}

void ConductorContainer::reset() {
    for (Conductor* c : _conductors)
        c->countdown = 0;
    // Queued commands are discarded without running.
    _queue.clear();
}

void ConductorContainer::execute(const ConductorCommand& command) {
    if (!command.conductor) {
        if (command.kind == ConductorCommand::Start) {
            if (_effects)
                _effects->playAuto();
            if (_sounds)
                _sounds->playAll();
        }
        return;
    }
    if (command.kind == ConductorCommand::Start)
        executeStart(*command.conductor, command.index, command.duration);
    else
        executeStop(*command.conductor);
}

void ConductorContainer::executeStart(Conductor& c, uint32_t index, float duration) {
    if (c.countdown > 0)
        return;  // in its repeat delay: dropped, not deferred
    // A repeat delay of 0 leaves countdown at 0, so every start runs.
    c.countdown = c.repeatDelay;
    // indexNum is at least 1, so this cannot underflow; index 7 with an indexNum of 3 becomes 2.
    const uint32_t i = std::min(index, c.indexNum - 1);

    if (!c.nodeNames.empty() && _nodes)
        _nodes->setVisible(chosen(c.nodeNames, i), c.nodeVisible);
    if (!c.animNames.empty() && _animator) {
        // A failed play stops whatever the animator was playing.
        if (!_animator->play(chosen(c.animNames, i), duration))
            _animator->stop();
    }
    if (!c.effectNames.empty() && _effects)
        _effects->play(chosen(c.effectNames, i));
    if (!c.soundNames.empty() && _sounds) {
        const float r = (float)motherRandom().nextDouble();
        // Plays when the chance is at least the roll times 100. With a chance of 30, a roll of 0.2
        // (20) plays and a roll of 0.5 (50) does not.
        if (!(c.soundChance < r * 100.0f))
            _sounds->play(chosen(c.soundNames, i));
    }
}

void ConductorContainer::executeStop(Conductor& c) {
    // Stop covers every listed name, not just the indexed one, and sets each node to the opposite
    // of nodeVisible.
    if (_nodes)
        for (const std::string& name : c.nodeNames)
            _nodes->setVisible(name, !c.nodeVisible);
    if (!c.animNames.empty() && _animator)
        _animator->stop();
    if (_effects)
        for (const std::string& name : c.effectNames)
            _effects->stop(name);
    if (_sounds)
        for (const std::string& name : c.soundNames)
            _sounds->stop(name);
}
