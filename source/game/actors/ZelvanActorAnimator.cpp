/*
 * ActorAnimator reads named frame ranges ("anims") and weighted lists of them ("animGroups") from
 * config under a prefix, and plays them on its actor's object tree. A single animation plays with
 * a speed and start time drawn at random from its configured ranges. A group sets _current, and
 * update() starts the group's next entry whenever the actor stops animating. Ordered groups take
 * their entries in list order; other groups take a weighted random pick. stop() clears _current,
 * so update() no longer advances a group.
 */
#include "game/actors/ZelvanActorAnimator.h"

#include <cstdlib>

#include "engine/ConfigStore.h"
#include "engine/random.h"
#include "game/actors/ZelvanObjectTree.h"

namespace {

// Frame numbers are read as floats and rounded half up; they are held to where a float still
// counts whole frames.
int32_t roundedFrame(const std::string& key) {
    // For example, 12.5 reads as 13. A missing key gives 0.
    const int32_t limit = 16777216;
    return ConfigStore::instance().getRoundedInteger<int32_t>(key, 0, -limit, limit);
}

// A uniform draw between range.x and range.y. For example, (0.5, 1.5) with r = 0.25 gives 0.75,
// and equal ends always give that value.
float drawBetween(const Vector2& range) {
    const float r = (float)motherRandom().nextDouble();
    return range.x + r * (range.y - range.x);
}

// A missing key gives the fallback. A present key is parsed by Vector2FromString into a copy of
// the fallback.
Vector2 vector2Key(const ConfigStore& config, const std::string& key, const Vector2& fallback) {
    const char* text = config.getString(key, nullptr);
    if (!text)
        return fallback;
    Vector2 v = fallback;
    Vector2FromString(v, text);
    return v;
}

}  // namespace

ActorAnimator::~ActorAnimator() {
    for (AnimationGroup* g : _groups)
        delete g;
    for (Animation* a : _animations)
        delete a;
}

void ActorAnimator::load(const std::string& prefix) {
    const ConfigStore& config = ConfigStore::instance();
    // Each listed word is itself a section, and the animation's name defaults to that word.
    for (const std::string& e : config.getList(prefix + ".anims")) {
        Animation* a = new Animation();
        a->name = config.getString(e + ".name", e.c_str());
        a->frameBegin = roundedFrame(e + ".frameBegin");
        a->frameEnd = roundedFrame(e + ".frameEnd");
        a->loop = config.getBool(e + ".loop", false);
        a->speed = vector2Key(config, e + ".speed", Vector2(1, 1));
        a->time = vector2Key(config, e + ".time", Vector2(0, 0));
        _animations.push_back(a);
    }
    for (const std::string& g : config.getList(prefix + ".animGroups")) {
        AnimationGroup* group = new AnimationGroup();
        group->name = config.getString(g + ".name", g.c_str());
        // Any type other than "ordered" means a weighted random pick.
        group->ordered = std::string(config.getString(g + ".type", "")) == "ordered";
        group->loop = config.getBool(g + ".loop", false);
        // The words alternate weight and name. For example, "2 walk 1 idle" gives walk a weight of
        // 2 and idle a weight of 1. An odd last word is ignored, and so is a name with no loaded
        // animation, which is why the anims are read first.
        const ConfigStore::WordList& words = config.getList(g + ".animNames");
        for (size_t i = 0; i + 1 < words.size(); i += 2) {
            if (Animation* a = findAnimation(words[i + 1]))
                group->entries.push_back(std::make_pair((float)std::atof(words[i].c_str()), a));
        }
        _groups.push_back(group);
    }
}

Animation* ActorAnimator::findAnimation(const std::string& name) const {
    for (Animation* a : _animations)
        if (a->name == name)
            return a;
    return nullptr;
}

AnimationGroup* ActorAnimator::findGroup(const std::string& name) const {
    for (AnimationGroup* g : _groups)
        if (g->name == name)
            return g;
    return nullptr;
}

// With duration > 0, the random speed keeps only its sign and is rescaled so the range lasts
// duration seconds at 24 frames per second. For example, frames 0 to 48 over 1 second give speed
// 2. A drawn speed of 0 stays 0.
void ActorAnimator::playRange(const Animation& a, float duration) {
    if (!_actor)
        return;
    float speed = drawBetween(a.speed);
    const float start = drawBetween(a.time);
    if (duration > 0) {
        const float sign = speed > 0 ? 1.0f : (speed < 0 ? -1.0f : 0.0f);
        speed = sign * (float)(a.frameEnd - a.frameBegin) / 24.0f / duration;
    }
    AnimationRange range;
    range.begin = a.frameBegin;
    range.end = a.frameEnd;
    range.loop = a.loop;
    range.speed = speed;
    range.start = start;
    playObjectAnimationTree(_actor, range);
}

// Animation names are checked before group names.
bool ActorAnimator::play(const std::string& name, float duration) {
    if (!_actor)
        return false;
    if (Animation* a = findAnimation(name)) {
        playRange(*a, duration);
        return true;
    }
    if (AnimationGroup* g = findGroup(name)) {
        _current = g;
        // Whatever is playing is stopped first, so the group's first entry starts on a still tree.
        stopObjectAnimations(_actor);
        if (g->entries.empty()) {
            _current = nullptr;
        } else {
            _index = 0;
            _duration = duration;
            playNext();
        }
        return true;
    }
    // An unknown name also drops any running group.
    _current = nullptr;
    return false;
}

void ActorAnimator::stop() {
    if (_actor)
        stopObjectAnimations(_actor);
    _current = nullptr;
}

// A group moves on only once its actor's tree has stopped animating.
void ActorAnimator::update() {
    if (_current && _actor && !isObjectAnimating(_actor))
        playNext();
}

bool ActorAnimator::isPlaying() const { return _actor && isObjectAnimating(_actor); }

void ActorAnimator::playNext() {
    AnimationGroup* g = _current;
    if (!g || g->entries.empty()) {
        _current = nullptr;
        return;
    }
    // Ordered groups play their entries in turn. After the last entry, a looping group wraps to 0
    // and any other group clears _current. For example, three entries without loop play 0, 1, 2
    // and then stop.
    if (g->ordered) {
        if (_index >= g->entries.size())
            _index = 0;
        Animation* a = g->entries[_index].second;
        ++_index;
        if (_index >= g->entries.size()) {
            if (g->loop)
                _index = 0;
            else
                _current = nullptr;
        }
        playRange(*a, _duration);
        return;
    }

    // Weighted pick: s is drawn up to total, and weights are subtracted until s is no longer
    // positive. For example, weights 2 and 1 with s = 2.4 give 0.4 after the first entry and -0.6
    // after the second, so the second is chosen.
    float total = 0;
    for (const auto& entry : g->entries)
        total += entry.first;
    float s = total * (float)motherRandom().nextDouble();
    const Animation* chosen = nullptr;
    for (const auto& entry : g->entries) {
        s -= entry.first;
        if (!(s > 0)) {
            chosen = entry.second;
            break;
        }
    }
    if (!chosen) {
        // Rounding, or negative weights, walked past the end: the last entry that has a
        // weight, or the first one when none has.
        chosen = g->entries.front().second;
        for (const auto& entry : g->entries)
            if (entry.first > 0)
                chosen = entry.second;
    }
    // A non-looping random group plays a single pick.
    if (!g->loop)
        _current = nullptr;
    playRange(*chosen, _duration);
}
