/*
 * Game items and obstacles built on Actor. ActorItem spins about one axis and reads its spin and
 * spacing keys. ActorItemGift can start a fly from its world position and be collected through the
 * "get" conductor. ActorItemObstacle is a kinematic body that smash() can turn dynamic and kick
 * apart. ActorObstacle plays a move animation once per reset. Each createComponents calls its base
 * first, then reads keys from the class section and then from the actor's own section, so the
 * actor's own values override, and then loads conductors for the class section.
 */
#include "game/actors/ZelvanActorItem.h"

#include <algorithm>
#include <cmath>

#include "engine/clock.h"
#include "engine/platform.h"
#include "engine/random.h"
#include "engine/bounds.h"
#include "engine_game/Body.h"
#include "engine_game/Transform.h"
#include "game/actors/ZelvanActorAnimator.h"
#include "game/actors/ZelvanActorKeys.h"
#include "game/actors/ZelvanActorSoundList.h"
#include "game/actors/ZelvanConductors.h"
#include "game/actors/ZelvanNodeContainer.h"
#include "game/actors/ZelvanObjectTree.h"

namespace Zelvan {

namespace {

// kDegrees turns radians into degrees. Config holds degrees, and the members hold radians.
const float kPi = 3.14159265358979f;
const float kDegrees = 180.0f / kPi;

// Zero while the clock is paused, so spinning stops.
float frameDelta() { return Clock::isPaused() ? 0.0f : frameTime().dt; }

// Depth-first over the node and its children, calling visit for each node that has a physics body.
template <class Visit>
void visitBodyNodes(Object* node, Visit&& visit) {
    if (node->_physicsBody)
        visit(node, node->_physicsBody);
    for (Object* child : node->_children)
        visitBodyNodes(child, visit);
}

// Starts the named conductor with index 0. If it does not start, every conductor of the actor is
// stopped.
void startOrStop(Actor* actor, const char* name) {
    if (!actor || !actor->_conductors)
        return;
    if (!actor->_conductors->start(name, 0, -1))
        actor->_conductors->stopAll();
}

}  // namespace

void playDelete(Actor* actor) { startOrStop(actor, "delete"); }

// ---------------------------------------------------------------------------------------------
// ActorItem

void ActorItem::createComponents() {
    Actor::createComponents();
    _typeId = TypeActorItem;
    // The shared section is read first and the actor's own section second, so the actor's values
    // override.
    for (const std::string& prefix : {std::string("actorItem"), getSourceName()}) {
        // |rotAxis| - 1 is the row index that rotate keeps fixed. Values out of range are clamped
        // and 0 becomes 1; for example, 5 gives 3 and -7 gives -3.
        actorkeys::readInt(prefix, ".rotAxis", _rotAxis);
        _rotAxis = std::clamp(_rotAxis, -3, 3);
        if (_rotAxis == 0)
            _rotAxis = 1;
        // The member is converted to degrees, possibly overwritten by the key, and converted back.
        // A rotSpeed of 90 gives about 1.5708 rad/s.
        float speed = _rotSpeed * kDegrees;
        actorkeys::readFloat(prefix, ".rotSpeed", speed);
        _rotSpeed = speed / kDegrees;
        float step = _rotStep * kDegrees;
        actorkeys::readFloat(prefix, ".rotStep", step);
        _rotStep = step / kDegrees;
        actorkeys::readBool(prefix, ".rotRandom", _rotRandom);
        actorkeys::readBool(prefix, ".oriented", _oriented);
        // The spacing of the item's rows: a level lays a row's items one spacing apart, so one
        // that is no positive length would lay them without end. Such a value is a content error
        // and the spacing read so far stays (the shared section's, else the class default); a
        // tiny positive one is raised to the smallest spacing.
        const std::string key = actorkeys::key(prefix, ".density");
        const float spacing = ConfigStore::instance().getFloat(key, _density);
        if (spacing > 0 && std::isfinite(spacing))
            _density = std::max(0.0001f, spacing);
        else
            configError(key, "%s = %g is no positive spacing; %g kept", key.c_str(), spacing, _density);
    }
    // Adds the actorItem section's conductors to those loaded under the source name in
    // Actor::createComponents.
    _conductors->load("actorItem");
}

void ActorItem::rotate(float angle) {
    if (angle == 0)
        return;
    Vector3 rows[3];
    getRotation(rows);
    // For example, rotAxis 2 gives a = 1, b = 2, c = 0, so rows 2 and 0 turn.
    const int a = std::abs(_rotAxis) - 1;  // the fixed axis
    const int b = (a + 1) % 3;
    const int c = (a + 2) % 3;
    const float co = std::cos(angle);
    const float si = std::sin(angle);
    // Right-handed turn about axis a in row form: row b turns towards row c.
    const Vector3 rb = rows[b] * co + rows[c] * si;
    const Vector3 rc = rows[c] * co - rows[b] * si;
    rows[b] = rb;
    rows[c] = rc;
    setRotation(rows);
}

// Turns by speed × frame time. For example, 1.5708 rad/s at dt = 0.5 turns about 0.785 rad.
void ActorItem::update() {
    Actor::update();
    if (_rotSpeed != 0)
        rotate(frameDelta() * _rotSpeed);
}

void ActorItem::reset() {
    Actor::reset();
    if (_nodes)
        _nodes->_shadowsEnabled = false;
    // Picks a random start angle from 0 up to 2π.
    if (_rotRandom)
        rotate((float)motherRandom().nextDouble() * 2 * kPi);
}

void ActorItem::startOrStopAll(const char* name) { startOrStop(this, name); }

// ---------------------------------------------------------------------------------------------
// ActorItemGift

Object* ActorItemGift::create(World* world, Scene* scene, Object* parent) {
    return new ActorItemGift(world, scene, parent);
}

void ActorItemGift::createComponents() {
    ActorItem::createComponents();
    _typeId = TypeActorItemGift;
    _itemSphere = 1.0f;
    // itemSphere defaults to the largest extent of the local bounds, or to 1 without bounds; for
    // example, extents 2 × 1 × 3 give 3. The ".itemSphere" key can override it.
    if (_bounds) {
        const Vector3 extent = _bounds->_localMax - _bounds->_localMin;
        _itemSphere = std::max(extent.x, std::max(extent.y, extent.z));
    }
    for (const std::string& prefix : {std::string("actorItemGift"), getSourceName()}) {
        actorkeys::readBool(prefix, ".snap", _snap);
        actorkeys::readBool(prefix, ".magnet", _magnet);
        actorkeys::readBool(prefix, ".alone", _alone);
        actorkeys::readRoundedInt(prefix, ".flyMode", _flyMode);
        actorkeys::readFloat(prefix, ".flyScale", _flyScale);
        actorkeys::readVector3(prefix, ".flyCameraPos", _flyCameraPos);
        actorkeys::readString(prefix, ".shopUpdateName", _shopUpdateName);
        // An empty boost is skipped. Boosts from both sections and from their boostUpdates lists
        // add up rather than override.
        if (const char* boost = actorkeys::findString(prefix, ".boost"))
            if (*boost)
                _boosts.push_back(boost);
        for (const std::string& name : ConfigStore::instance().getList(prefix + ".boostUpdates"))
            _boosts.push_back(name);
        actorkeys::readFloat(prefix, ".itemSphere", _itemSphere);
    }
    _conductors->load("actorItemGift");
}

void ActorItemGift::reset() {
    ActorItem::reset();
    // -1 means not flying; startFly and collect set it to 0.
    _flyProgress = -1;
    _collected = false;
}

void ActorItemGift::startFly(bool playSounds) {
    // Starts only when not already flying, which includes a flight begun by collect().
    if (_flyProgress >= 0)
        return;
    _flyProgress = 0;
    _flyStart = getWorldPosition();
    if (_nodes)
        _nodes->_shadowsEnabled = true;
    // playSounds decides whether the sound list plays during this flight.
    if (_sounds)
        _sounds->_enabled = playSounds;
    startOrStopAll("fly");
}

void ActorItemGift::collect(bool playSounds, uint32_t index) {
    if (_collected)
        return;
    _flyProgress = 0;
    _collected = true;
    _flyStart = getWorldPosition();
    // Indices at or beyond the "get" count n cycle over entries q to n - 1, with q = floor(0.75n).
    // For example, n = 8 gives q = 6, so index 10 maps to 6 and index 11 maps to 7.
    const uint32_t n = _conductors ? _conductors->getIndexNum("get") : 0;
    if (n >= 1 && index >= n) {
        const uint32_t q = (uint32_t)(0.75 * n);
        if (q != n)
            index = (index - n) % (n - q) + q;
    }
    if (_sounds)
        _sounds->_enabled = playSounds;
    if (_conductors && !_conductors->start("get", index, -1))
        _conductors->stopAll();
}

// ---------------------------------------------------------------------------------------------
// ActorItemObstacle

Object* ActorItemObstacle::create(World* world, Scene* scene, Object* parent) {
    return new ActorItemObstacle(world, scene, parent);
}

void ActorItemObstacle::createComponents() {
    ActorItem::createComponents();
    _typeId = TypeActorItemObstacle;
    // Bodies are built and set kinematic here. smash() switches them to dynamic, and reset() sets
    // them kinematic again.
    buildPhysics(Body::Kinematic);
    setObjectBodyType(this, Body::Kinematic);
    for (const std::string& prefix : {std::string("actorItemObstacle"), getSourceName()}) {
        // Unknown type text means Static, and unknown damageType text means Deathly.
        if (const char* type = actorkeys::findString(prefix, ".type"))
            _obstacleType = std::string(type) == "dynamic" ? Dynamic : Static;
        if (const char* damage = actorkeys::findString(prefix, ".damageType")) {
            const std::string d = damage;
            _damageType = d == "shield" ? Shield : d == "dash" ? Dash : Deathly;
        }
        actorkeys::readFloat(prefix, ".damage", _damage);
    }
    _conductors->load("actorItemObstacle");
}

void ActorItemObstacle::reset() {
    ActorItem::reset();
    // Restores the type id that smash() changes.
    _typeId = TypeActorItemObstacle;
    setObjectBodyType(this, Body::Kinematic);
}

// Only Dynamic obstacles break. Each body gets push × f, with f = 1 - (d/radius)², where d is its
// distance from the line through origin along push. It also gets an outward kick of 0.5·f·strength
// along that offset. For example, radius 2 and d = 1 give f = 0.75, and bodies at or beyond radius
// get nothing.
void ActorItemObstacle::smash(const Vector3& origin, const Vector3& push, float radius) {
    if (_obstacleType != Dynamic)
        return;
    // Dynamic first: the kick then lands on bodies that keep it.
    _typeId = TypeActorItem;
    setObjectBodyType(this, Body::Dynamic);
    const float strength = push.length();
    if (radius > 0 && strength > 0) {
        const Vector3 axis = push * (1.0f / strength);
        visitBodyNodes(this, [&](Object* node, IPhysicsBody* body) {
            const Vector3 rel = node->getWorldPosition() - origin;
            const Vector3 perp = rel - axis * rel.dot(axis);
            const float dist = perp.length();
            const float k = std::min(1.0f, dist / radius);
            const float f = 1.0f - k * k;
            Vector3 velocity = body->getLinearVelocity() + push * f;
            if (dist > 0)
                velocity += perp * (0.5f * f * strength / dist);
            body->setLinearVelocity(velocity);
        });
    }
    // Shadows are turned on for the broken pieces.
    if (_nodes)
        _nodes->_shadowsEnabled = true;
    startOrStopAll("dash");
}

void ActorItemObstacle::playDamage() { startOrStopAll("damage"); }

void ActorItemObstacle::playDeath() { startOrStopAll("death"); }

// ---------------------------------------------------------------------------------------------
// ActorObstacle

Object* ActorObstacle::create(World* world, Scene* scene, Object* parent) {
    return new ActorObstacle(world, scene, parent);
}

void ActorObstacle::createComponents() {
    Actor::createComponents();
    _typeId = TypeActorObstacle;
    buildPhysics(Body::Kinematic);
    setObjectBodyType(this, Body::Kinematic);
    for (const std::string& prefix : {std::string("actorObstacle"), getSourceName()})
        actorkeys::readString(prefix, ".animMove", _animMove);
}

void ActorObstacle::reset() {
    Actor::reset();
    _started = false;
}

// Runs once per reset. _started blocks repeats, and an obstacle with no animMove never starts. A
// duration of -1 keeps the animation's drawn speed.
void ActorObstacle::startMove() {
    if (_started || _animMove.empty())
        return;
    _started = true;
    reportRunEvent("obstacle moves");
    if (_animator)
        _animator->play(_animMove, -1);
}

}  // namespace Zelvan
