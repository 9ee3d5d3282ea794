// A level on the road: shown, placed, its bodies built bit by bit, its actors, emitters and
// camera animation started and stopped, and its looks (atmosphere, skin, particle system).

#include <algorithm>
#include <cstring>

#include "engine/random.h"
#include "engine/render/PSParticleSystem.h"
#include "engine_game/Body.h"
#include "engine_game/DebugDraw.h"
#include "engine_game/KeyFramePlayer.h"
#include "engine_game/Light.h"
#include "engine_game/Object.h"
#include "engine_game/Scene.h"
#include "engine_game/Transform.h"
#include "engine_game/World.h"
#include "game/actors/ZelvanActor.h"
#include "game/actors/ZelvanActorAnimator.h"
#include "game/actors/ZelvanActorSoundList.h"
#include "game/actors/ZelvanConductors.h"
#include "game/actors/ZelvanEffectContainer.h"
#include "game/actors/ZelvanObjectTree.h"
#include "game/track/ZelvanAtmosphere.h"
#include "game/track/ZelvanLevel.h"
#include "game/track/ZelvanLevelSkin.h"

namespace Zelvan {

namespace {

// Takes the next value from motherRandom as a float. Callers use it as a fraction that scales a
// range, such as the ambient speed and start below.
float draw() { return (float)motherRandom().nextDouble(); }

// An actor counts as having named animations only when it has an animator and that animator is not
// empty. Such actors keep their own animations: collectAnimatedActors leaves them out of both
// lists, and startActors and stopActors do not touch their animations.
bool hasNamedAnimations(const Actor* actor) { return actor->_animator && !actor->_animator->empty(); }

// Loops the object animation from frame 1. Speed and start are drawn for each actor, so actors
// sharing one animation need not move in step. For example, a draw of 0.5 gives a speed of 0.8 +
// 0.2 * 0.5 = 0.9.
void playAmbient(Actor* actor) {
    AnimationRange range;
    range.begin = 1;
    range.end = -1;
    range.loop = true;
    range.speed = 0.8f + (1.0f - 0.8f) * draw();
    range.start = draw();
    playObjectAnimation(actor, range);
}

// Effects and sounds stop only where the actor has them. The animations flag lets stopActors leave
// a placed actor's named animations running.
void stopActorParts(Actor* actor, bool animations) {
    if (animations)
        actor->stopAnimations();
    if (actor->_effects)
        actor->_effects->stopAll();
    if (actor->_sounds)
        actor->_sounds->stopAll();
}

}  // namespace

// Placed objects are kept in placedObjects, apart from the scene's nodes, so each is activated
// here after the scene is shown.
void Level::show() {
    scene->show();
    for (Object* object : placedObjects)
        if (isActor(object))
            static_cast<Actor*>(object)->setActive(true);
}

// Conductors are reset both on the scene's actor nodes and on the placed actors. Placed actors are
// also made inactive, and the scene is hidden only after that.
void Level::hide() {
    for (Object* node : scene->_nodes)
        if (isActor(node))
            static_cast<Actor*>(node)->resetConductors();
    for (Object* object : placedObjects)
        if (isActor(object)) {
            Actor* actor = static_cast<Actor*>(object);
            actor->setActive(false);
            actor->resetConductors();
        }
    scene->hide();
}

// Depth first over the node and all its children. Only physics bodies that are a Body and of type
// Dynamic are gathered, into the dynamicBodies scratch list.
void Level::collectDynamicBodies(Object* node) {
    if (Body* body = dynamic_cast<Body*>(node->_physicsBody))
        if (body->getType() == Body::Dynamic)
            dynamicBodies.push_back(body);
    for (Object* child : node->_children)
        collectDynamicBodies(child);
}

void Level::setWorldMatrix(const Matrix4& m) {
    // D carries what lies in the old placement into the new one: world' = world * R^-1 * M.
    const Matrix4 d = rootWorld().inverted() * m;
    for (Object* object : placedObjects) {
        if (isActor(object)) {
            static_cast<Actor*>(object)->applyTransform(d);
            continue;
        }
        // A non-actor object gets its world matrix rebuilt from the rows and translation of its
        // old world times d. Body sync is switched on only around this object's transform update
        // and off again right after.
        const Matrix4 placed = object->_transform->_world * d;
        const Vector3 rows[3] = {placed.row3(0), placed.row3(1), placed.row3(2)};
        object->_transform->setWorld(rows, placed.getTranslation());
        setObjectBodySync(object, true);
        object->_transform->_dirty = 1;
        object->updateTransform();
        setObjectBodySync(object, false);
    }
    // The scene's dynamic bodies, down through their children, are flagged _synced only while the
    // scene takes its new transform. The list is cleared afterwards so the next call starts empty.
    for (Object* node : scene->_nodes)
        collectDynamicBodies(node);
    for (Body* body : dynamicBodies)
        body->_synced = true;
    const Vector3 rows[3] = {m.row3(0), m.row3(1), m.row3(2)};
    scene->setTransform(rows, m.getTranslation());
    for (Body* body : dynamicBodies)
        body->_synced = false;
    dynamicBodies.clear();
}

// The new bodies take the level's current physicsEnabled. Bodies built while physics is off
// therefore stay disabled until enablePhysics.
void Level::buildBodies(Object* node) {
    buildObjectPhysics(world, scene, node, 1);
    setObjectPhysicsEnabled(node, physicsEnabled);
}

void Level::enablePhysics() {
    physicsEnabled = true;
    // Hidden scene nodes are skipped when enabling, while disablePhysics turns off every node.
    // Placed objects are always switched.
    for (Object* node : scene->_nodes)
        if (!node->_hidden)
            setObjectPhysicsEnabled(node, true);
    for (Object* object : placedObjects)
        setObjectPhysicsEnabled(object, true);
}

void Level::disablePhysics() {
    physicsEnabled = false;
    for (Object* node : scene->_nodes)
        setObjectPhysicsEnabled(node, false);
    for (Object* object : placedObjects)
        setObjectPhysicsEnabled(object, false);
}

// With now false, the build is only scheduled: a cursor of 0 lets update build the bodies a few at
// a time. With now true, every ground and plain actor node from the cursor on is built at once,
// and -1 marks the build as finished.
void Level::showActors(bool now) {
    if (!now) {
        physicsCursor = 0;
        return;
    }
    // A cursor of -1 is taken as the first node.
    physicsCursor = std::max(physicsCursor, 0);
    for (size_t i = (size_t)physicsCursor; i < scene->_nodes.size(); ++i) {
        Object* node = scene->_nodes[i];
        if ((node->_typeId == TypeGround || node->_typeId == TypePlainActor) && !node->_hidden)
            buildBodies(node);
    }
    physicsCursor = -1;
}

void Level::destroyPhysics() {
    for (Object* node : scene->_nodes)
        if ((node->_typeId == TypeGround || node->_typeId == TypePlainActor) && node->_physicsBody) {
            // The node's pointer is cleared before the body is destroyed, so the node never holds
            // a destroyed body. Only ground and plain actor nodes lose their bodies here.
            IPhysicsBody* body = node->_physicsBody;
            node->_physicsBody = nullptr;
            world->destroyBody(body);
        }
}

void Level::update(float) {
    updateMovingRanges();
    // Each call builds every visible ground node it passes and at most one visible plain actor.
    // For example, with nodes [ground, hidden, actor, ground, actor], the first call builds nodes
    // 0 and 2 and stops with the cursor at 3. The second call builds 3 and 4, and the cursor
    // reaches the end and becomes -1.
    while (physicsCursor >= 0) {
        if ((size_t)physicsCursor >= scene->_nodes.size()) {
            physicsCursor = -1;
            break;
        }
        Object* node = scene->_nodes[(size_t)physicsCursor++];
        if (node->_hidden)
            continue;
        // Ground is built as the cursor passes it: the rest of the build starts at the cursor,
        // so ground left behind would never get its body.
        if (node->_typeId == TypeGround) {
            buildBodies(node);
            continue;
        }
        if (node->_typeId == TypePlainActor) {
            buildBodies(node);
            // When the actor was the last node, the cursor is set to -1 now rather than on the
            // next update.
            if ((size_t)physicsCursor >= scene->_nodes.size())
                physicsCursor = -1;
            break;
        }
    }
}

// Plain actor nodes are stopped first. Those with near_anim go to nearActors and wait for
// startConductors; the rest go to ambientActors. Both lists are appended to, not cleared.
void Level::collectAnimatedActors() {
    for (Object* node : scene->_nodes) {
        if (node->_typeId != TypePlainActor)
            continue;
        Actor* actor = static_cast<Actor*>(node);
        actor->stopAnimations();
        if (hasNamedAnimations(actor))
            continue;
        if (actor->getProperty("near_anim"))
            nearActors.push_back(actor);
        else
            ambientActors.push_back(actor);
    }
}

void Level::startActors() {
    for (Actor* actor : ambientActors) {
        if (!actor->isActive())
            continue;
        playAmbient(actor);
        if (actor->_conductors)
            actor->_conductors->startAll();
    }
    for (Object* object : placedObjects) {
        if (!isActor(object))
            continue;
        Actor* actor = static_cast<Actor*>(object);
        if (!actor->isActive())
            continue;
        if (!hasNamedAnimations(actor))
            playAmbient(actor);
        if (actor->_conductors)
            actor->_conductors->startAll();
    }
    // Near actors are only rewound to frame 0 here; they start playing in startConductors.
    for (Actor* actor : nearActors)
        actor->rewindAnimations(0);
    // The emitters from any earlier start are stopped before new ones are added, so restarting
    // does not stack emitters. Each scene empty with a "particle" property gets one emitter, and
    // an addEmitter that returns none is skipped.
    if (!particleSystem)
        return;
    for (PSEmitter* emitter : emitters)
        particleSystem->stopEmitter(emitter);
    emitters.clear();
    for (auto& entry : scene->_empties) {
        auto particle = entry.second->properties.find("particle");
        if (particle == entry.second->properties.end())
            continue;
        // The empty's position is local to the scene, so it is carried into world space by
        // rootWorld().
        const Vector3 at = rootWorld().transformPoint(entry.second->node->_transform->_world.getTranslation());
        if (PSEmitter* emitter = particleSystem->addEmitter(at, particle->second.c_str()))
            emitters.push_back(emitter);
    }
}

// Near actors are left running here; stopNearActors stops them.
void Level::stopActors() {
    for (Actor* actor : ambientActors)
        stopActorParts(actor, true);
    for (Object* object : placedObjects)
        if (isActor(object)) {
            Actor* actor = static_cast<Actor*>(object);
            stopActorParts(actor, !hasNamedAnimations(actor));
        }
    if (particleSystem) {
        for (PSEmitter* emitter : emitters)
            particleSystem->stopEmitter(emitter);
        emitters.clear();
    }
}

void Level::startConductors() {
    for (Actor* actor : nearActors) {
        if (!actor->isActive())
            continue;
        // Unlike ambient actors, near actors always start at frame 1 at full speed from the start
        // of the range.
        AnimationRange range;
        range.begin = 1;
        range.end = -1;
        range.loop = true;
        range.speed = 1.0f;
        range.start = 0;
        playObjectAnimation(actor, range);
        if (actor->_conductors)
            actor->_conductors->startAll();
    }
}

void Level::stopNearActors() {
    for (Actor* actor : nearActors)
        stopActorParts(actor, true);
}

// The camera animation is played once, not looped, from frame 1 and time 1.
void Level::startCamera() {
    if (!cameraAnimation)
        return;
    cameraAnimation->_enabled = 1;
    cameraAnimation->setFrame(1.0f);
    cameraAnimation->_firstFrame = 1;
    cameraAnimation->_loop = 0;
    cameraAnimation->_time = 1.0f;
    cameraAnimation->_playing = 1;
}

void Level::stopCamera() {
    if (cameraAnimation)
        cameraAnimation->_enabled = 0;
}

// Returns true when the finished emitter belonged to this level. It looks first in the level's own
// emitters, removing the match, then in the scene's actors, then in the placed actors. Emitters of
// another particle system are never claimed.
bool Level::onParticleFinished(PSEmitter* emitter, PSParticleSystem* system) {
    if (system != particleSystem)
        return false;
    auto it = std::find(emitters.begin(), emitters.end(), emitter);
    if (it != emitters.end()) {
        emitters.erase(it);
        return true;
    }
    for (Object* node : scene->_nodes)
        if (isActor(node) && static_cast<Actor*>(node)->forgetParticleInstance(emitter, system))
            return true;
    for (Object* object : placedObjects)
        if (isActor(object) && static_cast<Actor*>(object)->forgetParticleInstance(emitter, system))
            return true;
    return false;
}

// Setting the same atmosphere again does nothing. A null atmosphere is stored but leaves the
// lights as they are. Each atmosphere light colors and powers the first scene light with its name;
// names with no match are skipped.
void Level::setAtmosphere(Atmosphere* a) {
    if (a == atmosphere)
        return;
    atmosphere = a;
    if (!a)
        return;
    for (const Atmosphere::Light& entry : a->_lights)
        for (::Light* light : scene->_lights)
            if (light->_name == entry.name) {
                light->_lightColor = entry.color;
                light->_energy = entry.energy;
                break;
            }
}

// Setting the same skin again does nothing. A null skin is stored without changing any object.
void Level::setSkin(LevelSkin* s) {
    if (s == skin)
        return;
    skin = s;
    if (!s)
        return;
    for (Object* node : scene->_nodes)
        s->apply(node);
    for (Object* object : placedObjects)
        s->apply(object);
}

void Level::setParticleSystem(PSParticleSystem* system) {
    if (system == particleSystem)
        return;
    // The level's own emitters belong to the old system; the new one must never be asked to
    // stop them.
    if (particleSystem)
        for (PSEmitter* emitter : emitters)
            particleSystem->stopEmitter(emitter);
    emitters.clear();
    particleSystem = system;
    // Every actor, in the scene and among the placed objects, is given the new system, even when
    // it is null.
    for (Object* node : scene->_nodes)
        if (isActor(node))
            static_cast<Actor*>(node)->setParticleSystem(system);
    for (Object* object : placedObjects)
        if (isActor(object))
            static_cast<Actor*>(object)->setParticleSystem(system);
}

void Level::debugDraw(DebugDraw* drawer) {
    if (!drawer)
        return;
    // The chain line from chainBegin to chainEnd is lifted 5 units on z and drawn in cyan once for
    // each rail set. It is drawn together with that set's own debug lines.
    const Vector3 lift(0, 0, 5);
    const Vector3 b = rootWorld().transformPoint(chainBegin->_transform->_world.getTranslation()) + lift;
    const Vector3 e = rootWorld().transformPoint(chainEnd->_transform->_world.getTranslation()) + lift;
    for (RailSet* set : railSets) {
        drawer->drawLine(b, e, Vector3(0, 255, 255));
        set->debugDraw(drawer, rootWorld());
    }
    for (Object* object : placedObjects)
        if (isActor(object))
            static_cast<Actor*>(object)->debugDraw(drawer);
}

}  // namespace Zelvan
