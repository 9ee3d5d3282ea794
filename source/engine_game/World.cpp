/*
 * Holds a world's scenes, pools, render target, optional Bullet physics world and a default light,
 * and keeps every list that points at a node consistent with that node's life. Each time a node is
 * pushed into a world, scene, group, pool or player list, noteListed records the kind, owner and
 * list on the node, and noteUnlisted takes the record back down. Because the world registers
 * itself as a release listener, onObjectReleased walks those records and dropListing erases the
 * node from each list it names, so none keeps a released pointer. Each frame, update steps
 * physics, then advances players and updates the nodes of shown scenes and pools. attachObject and
 * detachObject move a subtree's players between the active and parked lists.
 */
#include "engine_game/World.h"

#include <algorithm>
#include <cmath>

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>

#include "engine/clock.h"
#include "engine/render/Mesh.h"
#include "engine/render/Render.h"
#include "engine/render/RenderTarget.h"
#include "engine/utils.h"
#include "engine_game/Body.h"
#include "engine_game/Camera.h"
#include "engine_game/DebugDraw.h"
#include "engine_game/Light.h"
#include "engine_game/ObjectNode.h"
#include "engine_game/Scene.h"

namespace {

template <typename T>
void eraseAll(std::vector<T*>& list, const void* item) {
    // Removes every occurrence, compared by address, so an item of another type can be passed.
    list.erase(std::remove_if(list.begin(), list.end(), [item](T* p) { return (const void*)p == item; }),
               list.end());
}

template <typename T>
bool contains(const std::vector<T*>& list, const T* item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

template <typename T>
bool eraseFirst(std::vector<T*>& list, const T* item) {
    // Only the earliest occurrence is removed. The result says whether one was there, so the
    // caller can take down its listing only then.
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

// Takes count occurrences out of a list, searching from the back: nodes are mostly released in
// the reverse order they were listed in. Without count occurrences the whole list is searched.
template <typename T>
void eraseCounted(std::vector<T*>& list, const void* item, uint32_t count) {
    // Walks down from the last index. For example, [a,b,a,c,a] with count 2 erases indices 4 and
    // 2, which leaves [a,b,c].
    for (size_t i = list.size(); i-- > 0 && count > 0;) {
        if ((const void*)list[i] == item) {
            list.erase(list.begin() + (long)i);
            --count;
        }
    }
}

// Every node of a tree, parents before children (work list: take the first, append its children),
// into nodes (emptied first; its storage is the caller's to reuse).
const std::vector<Object*>& walkTree(Object* top, std::vector<Object*>& nodes) {
    // Breadth-first: a root with children A and B, where A has child C, gives root, A, B, C.
    // Callers pass _treeNodes, so the result lasts only until the next walk.
    nodes.clear();
    if (!top)
        return nodes;
    nodes.push_back(top);
    for (size_t i = 0; i < nodes.size(); ++i)
        for (Object* child : nodes[i]->_children)
            nodes.push_back(child);
    return nodes;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Physics worlds

class PhysicsWorld::Parts {
public:
    // Bullet pieces the dynamics world points at but does not own, kept so the destructor can free
    // them after it.
    btDefaultCollisionConfiguration* configuration = nullptr;
    btCollisionDispatcher* dispatcher = nullptr;
    btDbvtBroadphase* broadphase = nullptr;
    btGhostPairCallback* ghostPairs = nullptr;
    btSequentialImpulseConstraintSolver* solver = nullptr;
};

PhysicsWorld::PhysicsWorld(const Vector3& gravity) : _parts(new Parts()) {
    btDefaultCollisionConstructionInfo info;
    // Pools of 256 manifolds and collision algorithms are preallocated, and EPA is used for
    // penetration depth.
    info.m_defaultMaxPersistentManifoldPoolSize = 256;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 256;
    info.m_useEpaPenetrationAlgorithm = true;
    _parts->configuration = new btDefaultCollisionConfiguration(info);
    _parts->dispatcher = new btCollisionDispatcher(_parts->configuration);
    _parts->broadphase = new btDbvtBroadphase();
    _parts->ghostPairs = new btGhostPairCallback();
    // The ghost pair callback lets ghost objects keep their own lists of overlapping pairs.
    _parts->broadphase->getOverlappingPairCache()->setInternalGhostPairCallback(_parts->ghostPairs);
    _parts->solver = new btSequentialImpulseConstraintSolver();
    _dynamicsWorld = new btDiscreteDynamicsWorld(_parts->dispatcher, _parts->broadphase, _parts->solver,
                                                 _parts->configuration);
    _dynamicsWorld->setGravity(btVector3(gravity.x, gravity.y, gravity.z));
}

PhysicsWorld::~PhysicsWorld() {
    // Runs from the last object down, so each removal leaves the indices still to visit in place.
    // Shapes and objects are freed as well.
    for (int i = _dynamicsWorld->getNumCollisionObjects() - 1; i >= 0; --i) {
        btCollisionObject* object = _dynamicsWorld->getCollisionObjectArray()[i];
        btRigidBody* body = btRigidBody::upcast(object);
        if (body)
            _dynamicsWorld->removeRigidBody(body);
        else
            _dynamicsWorld->removeCollisionObject(object);
        deleteCollisionShape(object->getCollisionShape());
        delete object;
    }
    // The dynamics world goes first, since it uses the solver, broadphase, dispatcher and
    // configuration deleted after it.
    delete _dynamicsWorld;
    delete _parts->solver;
    delete _parts->broadphase;
    delete _parts->ghostPairs;
    delete _parts->dispatcher;
    delete _parts->configuration;
    delete _parts;
}

void deleteCollisionShape(btCollisionShape* shape) {
    if (!shape)
        return;
    // A triangle mesh shape does not own its mesh interface, so the interface is freed here before
    // the shape.
    if (shape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE)
        delete static_cast<btBvhTriangleMeshShape*>(shape)->getMeshInterface();
    delete shape;
}

// Builds rotation rows from x, y, z angles in radians. Zero angles give the identity, and
// (0,0,pi/2) gives rows (0,1,0), (-1,0,0) and (0,0,1).
void eulerToRows(const Vector3& a, Vector3 rows[3]) {
    const float sx = std::sin(a.x), cx = std::cos(a.x);
    const float sy = std::sin(a.y), cy = std::cos(a.y);
    const float sz = std::sin(a.z), cz = std::cos(a.z);
    rows[0] = Vector3(cy * cz, cy * sz, -sy);
    rows[1] = Vector3(sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy);
    rows[2] = Vector3(cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy);
}

// ---------------------------------------------------------------------------------------------
// Construction and destruction

World::World(int physics) {
    // A black, zero-energy light, used to pad every node's four light slots.
    _defaultLight = new Light(nullptr);
    _defaultLight->_lightColor = Vector3(0, 0, 0);
    _defaultLight->_energy = 0;
    _defaultLight->_secondFactor = 0;

    Render* render = Render::current();
    if (render) {
        _renderTarget = render->createRenderTarget();
    } else {
        // No renderer yet (tools, tests of the scene graph): a screen-like target of its own.
        _renderTarget = new RenderTarget();
        _renderTarget->_flags = RenderTarget::FlagColourBuffer | RenderTarget::FlagDepthBuffer;
    }

    if (physics == 1) {
        // Gravity points down z at 20 units, so z is up in every physics world made here.
        _physics = new PhysicsWorld(Vector3(0, 0, -20));
        _dynamicsWorld = _physics->dynamicsWorld();
    }
    // From here on, every released node passes through onObjectReleased.
    Object::addReleaseListener(this);
}

World::~World() {
    _destroying = true;

    // Pools first: world-level instances have no parent that would free them.
    std::vector<ObjectPool*> pools;
    // Swapping empties _pools before any pool is deleted, so listings of world-level pools find no
    // pool while that happens.
    pools.swap(_pools);
    for (ObjectPool* pool : pools)
        delete pool;

    // Scenes, last made first; each frees its node tree (the listener keeps the lists clean).
    while (!_scenes.empty()) {
        // The scene leaves _scenes before it is deleted, so listedScene no longer finds it, and
        // listings owned by it stay on its nodes as they are released.
        Scene* scene = _scenes.back();
        _scenes.pop_back();
        delete scene;
    }

    // Nodes the world made without a scene.
    while (!_ownedObjects.empty()) {
        // Erased before delete, because onObjectReleased erases it from this set too.
        Object* node = *_ownedObjects.begin();
        _ownedObjects.erase(_ownedObjects.begin());
        delete node;
    }

    for (auto& entry : _objectFiles)
        delete entry.second;
    _objectFiles.clear();

    // The listener is removed only after every scene and owned node is gone, so their releases are
    // still handled.
    Object::removeReleaseListener(this);
    delete _defaultLight;
    _defaultLight = nullptr;

    // The target leaves the list of the renderer that made it, whichever renderer is current now.
    delete _renderTarget;
    _renderTarget = nullptr;

    // Bodies the game made and never destroyed go with the physics world.
    _madeBodies.clear();
    delete _physics;
    _physics = nullptr;
    _dynamicsWorld = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Per-frame update

void World::update() {
    const float dt = frameTime().dt;
    if (_dynamicsWorld)
        _dynamicsWorld->stepSimulation(dt, 2, 1.0f / 60.0f);

    for (size_t i = 0; i < _animations.size(); ++i) {
        KeyFramePlayer* player = _animations[i];
        // World-level players advance before any scene updates, and only enabled players whose
        // node is not hidden.
        if (player->_enabled && player->_node && !player->_node->_hidden)
            player->advance();
    }

    // Lists may change while nodes update (a node released, a pool instance handed out): every
    // index is checked against the current size, and no scene is listed twice.
    for (size_t s = 0; s < _scenes.size(); ++s) {
        Scene* scene = _scenes[s];
        if (!scene->_shown)
            continue;
        scene->update();
        for (size_t i = 0; i < scene->_animations.size(); ++i) {
            KeyFramePlayer* player = scene->_animations[i];
            if (player->_enabled && player->_node && !player->_node->_hidden)
                player->advance();
        }
        // Nodes appended during this pass wait for the next frame. A list that shrinks stops the
        // loop at its current size.
        const size_t count = scene->_nodes.size();
        for (size_t i = 0; i < count && i < scene->_nodes.size(); ++i) {
            Object* node = scene->_nodes[i];
            if (node->_active)
                node->update();
        }
    }

    for (size_t i = 0; i < _pools.size(); ++i)
        _pools[i]->update();

    // Lines are cleared and drawn again every frame while a debug drawer is set.
    if (_physicsDebugDraw && _dynamicsWorld) {
        _physicsDebugDraw->clearLines();
        _dynamicsWorld->setDebugDrawer(_physicsDebugDraw);
        _dynamicsWorld->debugDrawWorld();
    }
}

// ---------------------------------------------------------------------------------------------
// Cameras, lights, nodes

btDynamicsWorld* World::getDynamicsWorld(Scene* scene) {
    // No scene means the world's physics world. A scene without physics gets null, and otherwise
    // the world's physics world is preferred over the scene's own.
    if (!scene)
        return _dynamicsWorld;
    if (!scene->_physics)
        return nullptr;
    return _dynamicsWorld ? _dynamicsWorld : scene->_dynamicsWorld;
}

void World::setCamera(Camera* camera) {
    _camera = camera;
    if (_renderTarget)
        _renderTarget->_camera = camera;
}

Light* World::createLight() { return new Light(nullptr); }

void World::deleteObject(Object* node) { delete node; }

KeyFramePlayer* World::getAnimation(Object* node) const { return node ? node->_animation : nullptr; }

void World::clearLights(Object* node) {
    // Clears the lights of every node in the subtree, not only the top one.
    for (Object* n : walkTree(node, _treeNodes))
        n->_lights.clear();
}

// The given lights go only to node itself, padded to four with the default light. Two lights give
// two plus two defaults, and more than four are all added with no padding.
void World::setLights(Object* node, const std::vector<Light*>& lights) {
    if (!node)
        return;
    clearLights(node);
    for (Light* light : lights)
        node->addLight(light);
    for (size_t i = lights.size(); i < 4; ++i)
        node->addLight(_defaultLight);
}

void World::setDefaultLights(Object* node) {
    if (!node)
        return;
    clearLights(node);
    for (int i = 0; i < 4; ++i)
        node->addLight(_defaultLight);
}

// Every player in the subtree is enabled and listed once in the scene's active list, or in the
// world's when there is no scene. It is also taken out of the parked list and, for a scene, out of
// the world's list. The count ~0u drops the matching listing whatever its count.
void World::attachObject(Scene* scene, Object* node) {
    if (!node)
        return;
    // A scene's players are advanced with the scene; the world's list would advance them twice.
    std::vector<KeyFramePlayer*>& active = scene ? scene->_animations : _animations;
    const void* activeOwner = scene ? (const void*)scene : (const void*)this;
    for (Object* n : walkTree(node, _treeNodes)) {
        KeyFramePlayer* player = n->_animation;
        if (!player)
            continue;
        player->_enabled = 1;
        if (!contains(active, player)) {
            active.push_back(player);
            noteListed(n, ListedPlayers, activeOwner, &active);
        }
        if (scene) {
            eraseAll(_animations, player);
            noteUnlisted(n, ListedPlayers, this, &_animations, ~0u);
        }
        eraseAll(_parkedAnimations, player);
        noteUnlisted(n, ListedPlayers, this, &_parkedAnimations, ~0u);
    }
    // A hidden scene's nodes are not drawn; showing the scene links every node it lists, this one
    // too. Pages, menu figures and gift rows take instances from pools of scenes that are hidden
    // at the time.
    if (!scene || scene->_shown)
        _renderTarget->addObject(node);
    // _objects may hold a node more than once; noteListed counts each time.
    _objects.push_back(node);
    noteListed(node, ListedObjects, this);
    if (scene) {
        scene->_nodes.push_back(node);
        noteListed(node, ListedNodes, scene);
    }
}

// Undoes attachObject for the subtree: every player is disabled and parked once, then taken out of
// the world's and the scene's active lists. The node leaves the render target, and one occurrence
// each of it leaves _objects and the scene's nodes.
void World::detachObject(Scene* scene, Object* node) {
    if (!node)
        return;
    for (Object* n : walkTree(node, _treeNodes)) {
        KeyFramePlayer* player = n->_animation;
        if (!player)
            continue;
        player->_enabled = 0;
        if (!contains(_parkedAnimations, player)) {
            _parkedAnimations.push_back(player);
            noteListed(n, ListedPlayers, this, &_parkedAnimations);
        }
        eraseAll(_animations, player);
        noteUnlisted(n, ListedPlayers, this, &_animations, ~0u);
        if (scene) {
            eraseAll(scene->_animations, player);
            noteUnlisted(n, ListedPlayers, scene, &scene->_animations, ~0u);
        }
    }
    _renderTarget->removeObject(node);
    if (eraseFirst(_objects, node))
        noteUnlisted(node, ListedObjects, this);
    if (scene && eraseFirst(scene->_nodes, node))
        noteUnlisted(node, ListedNodes, scene);
}

// Scenes are searched in _scenes order. An entry whose node was released is skipped, since
// dropListing nulls it.
Object* World::findEmpty(const std::string& name) const {
    for (Scene* scene : _scenes) {
        auto it = scene->_empties.find(name);
        if (it != scene->_empties.end() && it->second->node)
            return it->second->node;
    }
    return nullptr;
}

DebugDraw* World::createDebugDraw() {
    DebugDraw* draw = new DebugDraw();
    _objects.push_back(draw);
    noteListed(draw, ListedObjects, this);
    // The world owns the debug draw and deletes it with the world's own nodes.
    _ownedObjects.insert(draw);
    _renderTarget->addObject(draw);
    return draw;
}

// createParticleSystem and destroyParticleSystem: WorldParticles.cpp.

// ---------------------------------------------------------------------------------------------
// Released nodes

void World::forgetPlayer(KeyFramePlayer* player) {
    // Removes the player from every player list of the world and its scenes without touching any
    // node's listings.
    eraseAll(_animations, player);
    eraseAll(_parkedAnimations, player);
    for (Scene* scene : _scenes)
        eraseAll(scene->_animations, player);
}

// One record per kind, owner and list, counting how often the node was listed there. Pushing a
// node into _objects twice gives one record with count 2.
void World::noteListed(Object* node, uint8_t kind, const void* owner, const void* list) {
    for (NodeListing& listing : node->_listings) {
        if (listing.kind == kind && listing.owner == owner && listing.list == list) {
            ++listing.count;
            return;
        }
    }
    NodeListing listing;
    listing.kind = kind;
    listing.owner = owner;
    listing.list = list;
    listing.count = 1;
    // A node moves between a few lists (a player parked, then active again): room for some
    // listings from the first one on, so those moves in the frames of a run do not allocate.
    if (node->_listings.capacity() == node->_listings.size())
        node->_listings.reserve(std::max<size_t>(4, 2 * node->_listings.size()));
    node->_listings.push_back(listing);
}

// Lowers the matching record's count and drops the record once count reaches it. The last record
// is swapped in, so listing order is not kept. With no matching record nothing happens.
void World::noteUnlisted(Object* node, uint8_t kind, const void* owner, const void* list, uint32_t count) {
    std::vector<NodeListing>& listings = node->_listings;
    for (size_t k = 0; k < listings.size(); ++k) {
        NodeListing& listing = listings[k];
        if (listing.kind != kind || listing.owner != owner || listing.list != list)
            continue;
        if (listing.count > count) {
            listing.count -= count;
        } else {
            listings[k] = listings.back();
            listings.pop_back();
        }
        return;
    }
}

// Compares addresses only, so an owner that is no longer a live scene is never dereferenced.
Scene* World::listedScene(const void* owner) const {
    for (Scene* scene : _scenes)
        if ((const void*)scene == owner)
            return scene;
    return nullptr;
}

// Returns false for an owner that is neither this world nor one of its live scenes. The caller
// then leaves that record on the node.
bool World::dropListing(Object* node, const NodeListing& listing) {
    const bool mine = listing.owner == (const void*)this;
    Scene* scene = mine ? nullptr : listedScene(listing.owner);
    if (!mine && !scene)
        return false;  // another world's, or its scene is gone with everything it listed
    switch (listing.kind) {
        case ListedObjects:
            eraseCounted(_objects, node, listing.count);
            break;
        case ListedNodes:
            eraseCounted(scene->_nodes, node, listing.count);
            break;
        case ListedCameras:
            eraseCounted(scene->_cameras, node, listing.count);
            break;
        case ListedLights:
            eraseCounted(scene->_lights, node, listing.count);
            break;
        case ListedGroup:
            // The group is found by the address of its vector, which is what the listing stored.
            for (auto& group : scene->_groups)
                if ((const void*)&group.second == listing.list)
                    eraseCounted(group.second, node, listing.count);
            break;
        case ListedRenderList:
            if (scene->_renderList)
                eraseCounted(scene->_renderList->nodes, node, listing.count);
            break;
        case ListedEmpty:
            // The empty's entry stays under its name, with its node set to null.
            for (auto& empty : scene->_empties)
                if (empty.second->node == node)
                    empty.second->node = nullptr;
            break;
        case ListedRoot:
            if (scene->_root == node)
                scene->_root = nullptr;
            break;
        case ListedPool: {
            // The owner decides whether the scene's pools or the world's are searched for the pool
            // at the listed address.
            const std::vector<ObjectPool*>& pools = scene ? scene->_pools : _pools;
            for (ObjectPool* pool : pools)
                if ((const void*)pool == listing.list)
                    pool->forget(node);
            break;
        }
        case ListedPlayers:
            if (node->_animation) {
                // The list is one of the owner's own player lists.
                auto* players = static_cast<std::vector<KeyFramePlayer*>*>(const_cast<void*>(listing.list));
                eraseCounted(*players, node->_animation, listing.count);
            }
            break;
        default:
            break;
    }
    return true;
}

// Clears every camera reference to the node, unlinks its meshes from the render target, drops
// world ownership, then erases it from every list its records name.
void World::onObjectReleased(Object* node) {
    if (node == _camera)
        _camera = nullptr;
    if (_renderTarget) {
        if ((Object*)_renderTarget->_camera == node)
            _renderTarget->_camera = nullptr;
        for (Mesh* mesh : node->_meshes)
            _renderTarget->removeMesh(mesh);
    }
    _ownedObjects.erase(node);

    // The lists of this world, its scenes and pools that hold the node; other worlds' stay.
    std::vector<NodeListing>& listings = node->_listings;
    // k only moves on after a record is kept, because a removal swaps an unchecked record into
    // slot k.
    for (size_t k = 0; k < listings.size();) {
        if (dropListing(node, listings[k])) {
            listings[k] = listings.back();
            listings.pop_back();
        } else {
            ++k;
        }
    }

    // The rigid body of a body this world made goes with its handle.
    if (node->_physicsBody) {
        // Only a rigid body this world made is destroyed. The handle is cleared first, so the node
        // never points at a destroyed body.
        btRigidBody* rigidBody = node->_physicsBody->getRigidBody();
        if (rigidBody && _madeBodies.count(rigidBody)) {
            IPhysicsBody* body = node->_physicsBody;
            node->_physicsBody = nullptr;
            destroyBody(body);
        }
    }
}

void World::forgetScene(Scene* scene) {
    // Forgets, without destroying, the made bodies tied to this scene or to its own dynamics
    // world, then removes the scene from _scenes.
    for (auto it = _madeBodies.begin(); it != _madeBodies.end();) {
        if (it->second.scene == scene || (scene->_dynamicsWorld && it->second.world == scene->_dynamicsWorld))
            it = _madeBodies.erase(it);
        else
            ++it;
    }
    eraseAll(_scenes, scene);
}
