/*
 * Helpers that act on a whole object tree: activation and visibility, colours, shader uniforms and
 * materials, type ids, name lookups against object-file descriptions, key-frame animation control,
 * bounding boxes, physics body construction and tuning, rail placement and debug boxes. Most walk
 * the tree depth first, root before children, through visitTree, and apply one change per node;
 * bodies are reached through each node's _physicsBody. Physics building reads the properties
 * "nophysics", "shadow", "physics", "mass" and "coll" of an ObjectNode description and recurses by
 * matching description children to objects by name. Bounds start from an inverted box and report
 * whether any node added to it.
 */
#include "game/actors/ZelvanObjectTree.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <btBulletDynamicsCommon.h>

#include "engine/bounds.h"
#include "engine/random.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/utils.h"
#include "engine_game/Body.h"
#include "engine_game/DebugDraw.h"
#include "engine_game/KeyFramePlayer.h"
#include "engine_game/Object.h"
#include "engine_game/ObjectNode.h"
#include "engine_game/Scene.h"
#include "engine_game/Transform.h"
#include "engine_game/World.h"

namespace {

const char* const kSource = "source/game/actors/ZelvanObjectTree";

// Hands the condition, as 1 or 0, to XAssert together with the text, kSource and the line of the
// failing check.
#define TREE_ASSERT(cond, text) XAssert((cond) ? 1 : 0, text, kSource, __LINE__)

// Root first, then each child in order, depth first. The child list is read by index so a
// visitor may not add or remove children, but reading is safe while it changes flags.
template <class Visit>
void visitTree(Object* node, Visit&& visit) {
    visit(node);
    // The size is read again on every pass.
    for (size_t i = 0; i < node->_children.size(); ++i)
        visitTree(node->_children[i], visit);
}

template <class Visit>
void visitBodies(Object* node, Visit&& visit) {
    // Same order as visitTree, but only nodes whose _physicsBody is set reach the visitor.
    visitTree(node, [&](Object* n) {
        if (n->_physicsBody)
            visit(n->_physicsBody);
    });
}

// A player without a key list counts as zero keys, which callers treat as an empty animation.
int32_t keyCountOf(const KeyFramePlayer* player) {
    return player->_keys ? (int32_t)player->_keys->size() : 0;
}

// Boxes start inverted, with min at +1e7 and max at -1e7, so the first point grown in within that
// range sets both corners.
const float kBoundsStart = 1e7f;

// Each axis is widened on its own, so the result is the axis-aligned box around every point given.
void growBox(Vector3& min, Vector3& max, const Vector3& p) {
    for (int i = 0; i < 3; ++i) {
        min[i] = std::min(min[i], p[i]);
        max[i] = std::max(max[i], p[i]);
    }
}

// Inverted on any axis means empty; a flat or point box, with min equal to max, still counts.
bool validBox(const Vector3& min, const Vector3& max) {
    return min.x <= max.x && min.y <= max.y && min.z <= max.z;
}

// Each node's local box is widened by all eight corners taken through the accumulated matrix, so a
// rotated child adds the box around its rotated corners. A skipped node (hidden, or without a body
// when onlyBodies) still passes its matrix on, and its children are still visited.
void scaledBoundsOf(Object* node, const Matrix4& matrix, bool skipHidden, bool onlyBodies, Vector3& min,
                    Vector3& max, bool& any) {
    const bool skipped = (skipHidden && node->_hidden) || (onlyBodies && !node->_physicsBody);
    if (!skipped && node->_bounds && validBox(node->_bounds->_localMin, node->_bounds->_localMax)) {
        const Vector3& a = node->_bounds->_localMin;
        const Vector3& b = node->_bounds->_localMax;
        for (int c = 0; c < 8; ++c) {
            // Bit 0 of c picks x, bit 1 picks y and bit 2 picks z from the max corner b; e.g. c =
            // 5 gives (b.x, a.y, b.z).
            const Vector3 corner((c & 1) ? b.x : a.x, (c & 2) ? b.y : a.y, (c & 4) ? b.z : a.z);
            growBox(min, max, matrix.transformPoint(corner));
        }
        any = true;
    }
    for (size_t i = 0; i < node->_children.size(); ++i) {
        Object* child = node->_children[i];
        // The child's matrix is its local transform followed by the parent's accumulated one.
        scaledBoundsOf(child, child->_transform->_local * matrix, skipHidden, onlyBodies, min, max, any);
    }
}

float maxOf(float a, float b, float c) { return std::max(a, std::max(b, c)); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Activation, looks

void setObjectActive(Object* node, bool on) {
    // Switching on adds bodies first, then sets the flag, then unhides; hideInactiveObjects then
    // re-hides every node of the tree whose own _active is 0. onActiveChanged fires only on a real
    // change of the flag, in either direction.
    TREE_ASSERT(node, "object");
    if (on) {
        setObjectPhysicsEnabled(node, true);
        if (!node->_active) {
            node->_active = 1;
            node->onActiveChanged();
        }
        node->setHidden(false);
        hideInactiveObjects(node);
    } else {
        setObjectPhysicsEnabled(node, false);
        node->setHidden(true);
        if (node->_active) {
            node->_active = 0;
            node->onActiveChanged();
        }
    }
}

void setObjectPhysicsEnabled(Object* node, bool on) {
    TREE_ASSERT(node, "object");
    // Every body in the subtree is added or removed, whatever the _active flag of its node.
    visitBodies(node, [on](IPhysicsBody* body) {
        if (on)
            body->addToWorld();
        else
            body->removeFromWorld();
    });
}

void hideInactiveObjects(Object* node) {
    TREE_ASSERT(node, "object");
    visitTree(node, [](Object* n) {
        if (!n->_active)
            n->setHidden(true);
    });
}

void setObjectColor(Object* node, const Vector4& rgba) {
    TREE_ASSERT(node, "object");
    visitTree(node, [&rgba](Object* n) { n->setColor(rgba); });
}

namespace {

// Meshes without a material or without a shader are skipped; a null material selects every shaded
// mesh, otherwise only meshes whose material pointer equals it.
template <class Apply>
void forShadedMeshes(Object* node, Material* material, Apply&& apply) {
    visitTree(node, [&](Object* n) {
        for (Mesh* mesh : n->_meshes) {
            if (!mesh->_material || !mesh->_material->_shader)
                continue;
            if (material && mesh->_material != material)
                continue;
            apply(mesh);
        }
    });
}

}  // namespace

void setMeshUniformFloat(Object* node, Material* material, const char* name, float value) {
    TREE_ASSERT(node, "object");
    forShadedMeshes(node, material, [&](Mesh* mesh) { mesh->setUniformFloat(name, value); });
}

void setMeshUniformVector4(Object* node, Material* material, const char* name, const Vector4& value) {
    TREE_ASSERT(node, "object");
    forShadedMeshes(node, material,
                    [&](Mesh* mesh) { mesh->setUniformVector4(name, value.x, value.y, value.z, value.w); });
}

// An empty list replaces every mesh's material, including meshes that had none; otherwise only
// meshes whose material pointer is in the list.
void replaceMeshMaterials(Object* node, const std::vector<Material*>& materials, Material* material) {
    TREE_ASSERT(node, "object");
    visitTree(node, [&](Object* n) {
        for (Mesh* mesh : n->_meshes)
            if (materials.empty() || std::find(materials.begin(), materials.end(), mesh->_material) != materials.end())
                mesh->_material = material;
    });
}

void setObjectTypeId(Object* node, int32_t typeId) {
    TREE_ASSERT(node, "object");
    visitTree(node, [typeId](Object* n) { n->_typeId = typeId; });
}

// ---------------------------------------------------------------------------------------------
// Lookups

Object* findObjectByName(Object* node, const std::string& name) {
    TREE_ASSERT(node, "object");
    if (node->_name == name)
        return node;
    for (size_t i = 0; i < node->_children.size(); ++i)
        if (Object* found = findObjectByName(node->_children[i], name))
            return found;
    return nullptr;
}

// Climbs parent links from the candidate, so it is also true when candidate and node are the same
// object.
bool isObjectInTree(Object* node, Object* candidate) {
    TREE_ASSERT(node && candidate, "object && child");
    for (Object* n = candidate; n; n = n->_parent)
        if (n == node)
            return true;
    return false;
}

const std::string* findNodeProperty(const ObjectNode* description, const char* key) {
    return description ? description->property(key) : nullptr;
}

// Same pre-order search as findObjectByName, over the description tree.
ObjectNode* findDescriptionByName(ObjectNode* description, const std::string& name) {
    TREE_ASSERT(description, "tobject");
    if (description->_name == name)
        return description;
    for (ObjectNode* child : description->_children)
        if (ObjectNode* found = findDescriptionByName(child, name))
            return found;
    return nullptr;
}

ObjectNode* objectFileDescription(World* world, const Object* node) {
    // A node made without an object file has no source name of its own: looking its node name
    // up as a file would only fail (and log) each time.
    if (!world || !node || node->_sourceName.empty())
        return nullptr;
    return world->loadObjectFile(node->_sourceName);
}

// Climbs to the topmost ancestor below the scene root, or to the absolute root when there is no
// scene. That ancestor's source name picks the object file, and the node's own name is then looked
// up inside it; e.g. a "wheel" under a train under the scene root yields the "wheel" entry of the
// train's file. Without a named entry the whole file description is returned.
ObjectNode* findObjectDescription(World* world, Scene* scene, Object* node) {
    TREE_ASSERT(world && node, "world && object");
    Object* top = node;
    Object* sceneRoot = scene ? scene->_root : nullptr;
    while (top->_parent && top->_parent != sceneRoot)
        top = top->_parent;
    ObjectNode* description = objectFileDescription(world, top);
    if (!description)
        return nullptr;
    ObjectNode* named = findDescriptionByName(description, node->_name);
    return named ? named : description;
}

namespace {

void applyTransformsBelow(Object* root, const ObjectNode* description) {
    for (const ObjectNode* child : description->_children) {
        // Matched by name from the root, not from the parent's match, so a duplicate name resolves
        // to the first node in pre-order.
        if (Object* node = findObjectByName(root, child->_name)) {
            const Vector3& r = child->_rotation;
            const float sx = std::sin(r.x), cx = std::cos(r.x);
            const float sy = std::sin(r.y), cy = std::cos(r.y);
            const float sz = std::sin(r.z), cz = std::cos(r.z);
            // Rotation rows from the three angles in radians; with all angles 0 they are the
            // identity rows.
            const Vector3 rows[3] = {
                Vector3(cy * cz, cy * sz, -sy),
                Vector3(sx * sy * cz - cx * sz, cx * cz + sx * sy * sz, sx * cy),
                Vector3(cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy),
            };
            node->setTransform(rows, child->_position, child->_scale);
        }
        // Recurses even when no object matched, so deeper entries are still applied.
        applyTransformsBelow(root, child);
    }
}

}  // namespace

// Only the description's children are applied, never its top entry; a null description changes
// nothing.
void applyDescriptionTransforms(Object* root, const ObjectNode* description) {
    TREE_ASSERT(root, "object");
    if (description)
        applyTransformsBelow(root, description);
}

// ---------------------------------------------------------------------------------------------
// Key-frame animations

void rewindObjectAnimation(Object* node, float frame) {
    // Opens the range to the whole key list, e.g. 5 keys give frames 0 to 4 (0 to 0 with no keys),
    // turns looping off, sets the frame and leaves the player disabled.
    TREE_ASSERT(node, "object");
    KeyFramePlayer* player = node->_animation;
    if (!player)
        return;
    player->_firstFrame = 0;
    player->_lastFrame = std::max(0, keyCountOf(player) - 1);
    player->_loop = 0;
    player->setFrame(frame);
    player->_enabled = 0;
}

void rewindObjectAnimations(Object* node, float frame) {
    TREE_ASSERT(node, "object");
    visitTree(node, [frame](Object* n) { rewindObjectAnimation(n, frame); });
}

// Applies one range to every player in the tree, clamped to each player's own key count.
void playObjectAnimationTree(Object* node, const AnimationRange& range) {
    TREE_ASSERT(node, "object");
    visitTree(node, [&range](Object* n) {
        KeyFramePlayer* player = n->_animation;
        if (!player)
            return;
        const int32_t last = keyCountOf(player) - 1;
        if (last < 0) {
            // Nothing to play: left still, so it never counts as a running animation.
            player->_enabled = 0;
            player->_playing = 0;
            return;
        }
        // Begin is clamped into 0..last, and a negative end means the last key; e.g. 10 keys,
        // begin 2, end -1 give b 2, e 9.
        const int32_t b = std::clamp(range.begin, 0, last);
        const int32_t e = range.end < 0 ? last : std::clamp(range.end, 0, last);
        float t = range.start;
        // Also catches NaN, which fails every comparison, so NaN starts at 0.
        if (!(t >= 0.0f))
            t = 0.0f;
        if (t > 1.0f)
            t = 1.0f;
        player->_enabled = 1;
        player->_firstFrame = b;
        player->_lastFrame = e;
        player->_speed = range.speed;
        player->_loop = range.loop ? 1 : 0;
        // Start is a fraction of the range length; in the example above, start 0.5 sets frame 0.5
        // × 7 = 3.5.
        player->setFrame(t * (float)(e - b));
        player->_playing = 1;
    });
}

// Only the enabled flag changes; _playing, the range and the current frame are kept.
void setObjectAnimationsPlaying(Object* node, bool on) {
    TREE_ASSERT(node, "object");
    visitTree(node, [on](Object* n) {
        if (n->_animation)
            n->_animation->_enabled = on ? 1 : 0;
    });
}

// This node only; stopObjectAnimations covers the whole tree.
void stopObjectAnimation(Object* node) {
    TREE_ASSERT(node, "object");
    if (node->_animation)
        node->_animation->_enabled = 0;
}

void stopObjectAnimations(Object* node) { setObjectAnimationsPlaying(node, false); }

// True when any active node has an enabled, playing player with at least one key; an inactive node
// never counts, even if its player runs.
bool isObjectAnimating(Object* node) {
    TREE_ASSERT(node, "object");
    bool animating = false;
    visitTree(node, [&animating](Object* n) {
        const KeyFramePlayer* p = n->_animation;
        if (n->_active && p && p->_enabled && p->_playing && keyCountOf(p) > 0)
            animating = true;
    });
    return animating;
}

// ---------------------------------------------------------------------------------------------
// Bounds

bool getObjectBounds(Object* node, bool skipHidden, Vector3& min, Vector3& max) {
    TREE_ASSERT(node, "object");
    min = Vector3(kBoundsStart, kBoundsStart, kBoundsStart);
    max = Vector3(-kBoundsStart, -kBoundsStart, -kBoundsStart);
    bool any = false;
    visitTree(node, [&](Object* n) {
        if ((skipHidden && n->_hidden) || !n->_bounds)
            return;
        // A node whose meshes are gone keeps an inverted (empty) world box.
        if (!validBox(n->_bounds->_worldMin, n->_bounds->_worldMax))
            return;
        growBox(min, max, n->_bounds->_worldMin);
        growBox(min, max, n->_bounds->_worldMax);
        any = true;
    });
    if (!any)
        min = max = Vector3();
    return any;
}

// Starts from a pure scaling by the lengths of the first three rows of the world matrix. The box
// therefore lies in the node's own axes at world scale, without its rotation or position; e.g.
// uniform scale 2 and a local box of -1..1 give -2..2 wherever the node stands.
bool getObjectScaledBounds(Object* node, bool skipHidden, bool onlyBodies, Vector3& min, Vector3& max) {
    TREE_ASSERT(node, "object");
    min = Vector3(kBoundsStart, kBoundsStart, kBoundsStart);
    max = Vector3(-kBoundsStart, -kBoundsStart, -kBoundsStart);
    const Matrix4& w = node->_transform->_world;
    const Matrix4 start = Matrix4::scaling(Vector3(w.row3(0).length(), w.row3(1).length(), w.row3(2).length()));
    bool any = false;
    scaledBoundsOf(node, start, skipHidden, onlyBodies, min, max, any);
    if (!any)
        min = max = Vector3();
    return any;
}

// ---------------------------------------------------------------------------------------------
// Physics

void buildObjectPhysics(World* world, Scene* scene, Object* node, int32_t defaultType) {
    TREE_ASSERT(node, "object");
    if (ObjectNode* description = objectFileDescription(world, node))
        buildNodePhysics(world, scene, node, description, defaultType);
}

void buildNodePhysics(World* world, Scene* scene, Object* node, const ObjectNode* description, int32_t defaultType) {
    TREE_ASSERT(world && node && description, "world && object && tobject");

    // An animated object file's own shape sits on a holder of the object's name just below it
    // (its keys move the holder, not the object): the shape's body belongs on the holder, or the
    // object would have none (an enemy train the player drives through).
    if (description->_keys && !node->_bounds)
        for (Object* child : node->_children)
            if (child->_name == node->_name && child->_bounds) {
                node = child;
                break;
            }

    // A node marked "nophysics" or "shadow", or one that already has a body, gets none, but its
    // children below are still processed.
    if (!description->hasProperty("nophysics") && !description->hasProperty("shadow") && !node->_physicsBody) {
        const std::string* physics = description->property("physics");
        const int32_t type = physics ? Body::typeFromName(physics->c_str(), defaultType) : defaultType;
        float mass = 1.0f;
        if (const std::string* m = description->property("mass")) {
            // A non-number reads as 0, and zero or negative mass falls back to 1; e.g. "2.5" gives
            // 2.5, while "0" and "-3" give 1.
            const float value = std::max(0.0f, (float)std::atof(m->c_str()));
            mass = value > 0 ? value : 1.0f;
        }

        const Matrix4& w = node->_transform->_world;
        const Vector3 rows[3] = {w.row3(0), w.row3(1), w.row3(2)};
        const Vector3 position = w.getTranslation();
        const bool hasBox = node->_bounds && validBox(node->_bounds->_localMin, node->_bounds->_localMax);
        Vector3 extent, centre;
        if (hasBox) {
            // E.g. a local box from -1 to 3 on an axis gives extent 4 and centre 1 there; the
            // centre becomes the body's offset for box-based shapes.
            extent = node->_bounds->_localMax - node->_bounds->_localMin;
            centre = (node->_bounds->_localMin + node->_bounds->_localMax) * 0.5f;
        }
        auto boxBody = [&]() -> btRigidBody* {
            return hasBox ? world->createBoxBody(scene, extent, rows, position, mass) : nullptr;
        };

        const std::string* coll = description->property("coll");
        btRigidBody* body = nullptr;
        Vector3 offset = centre;
        bool wanted = true;
        if (coll) {
            const std::string& c = *coll;
            if (c == "convexhull" || c == "trimesh") {
                // "convexhull" is always convex; "trimesh" is built convex for any type other than
                // the two static ones.
                const int convex = (c == "convexhull" || (type != Body::Static && type != Body::Static_Obstacle)) ? 1 : 0;
                body = world->createMeshBody(scene, Vector3(1, 1, 1), convex, node, mass);
                // A mesh body takes no offset; if it fails, the box fallback below sets the offset
                // to the centre.
                offset = body ? Vector3() : centre;
            } else if (hasBox && c == "sphere") {
                // Radius is 0.35 of the largest extent; e.g. extents (2, 4, 1) give 1.4.
                body = world->createSphereBody(scene, 0.35f * maxOf(extent.x, extent.y, extent.z), rows, position, mass);
            } else if (hasBox && c == "cylinder_x") {
                // Each cylinder runs along its named axis (index 0, 1 or 2) with that extent as
                // height, and its radius is half the larger of the other two extents.
                body = world->createCylinderBody(scene, 0.5f * std::max(extent.y, extent.z), extent.x, 0, rows, position,
                                                 mass);
            } else if (hasBox && c == "cylinder_y") {
                body = world->createCylinderBody(scene, 0.5f * std::max(extent.x, extent.z), extent.y, 1, rows, position,
                                                 mass);
            } else if (hasBox && c == "cylinder_z") {
                body = world->createCylinderBody(scene, 0.5f * std::max(extent.x, extent.y), extent.z, 2, rows, position,
                                                 mass);
            }
        } else if (physics) {
            // The box below.
        } else if (type == Body::Static) {
            // With no "coll" and no "physics", only a Static type gets a body: a non-convex mesh
            // of the node with mass 1.
            body = world->createMeshBody(scene, Vector3(1, 1, 1), 0, node, 1.0f);
            offset = body ? Vector3() : centre;
        } else {
            wanted = false;
        }
        // Any other shape name, a missing one with "physics" given, and a shape that failed.
        if (wanted && !body) {
            body = boxBody();
            offset = centre;
        }

        if (body) {
            // Damping, friction, bounce, sleeping and continuous-collision settings are given to
            // non-static bodies only.
            if (type != Body::Static && type != Body::Static_Obstacle) {
                body->setDamping(0.1f, 0.1f);
                body->setFriction(0.5f);
                body->setRestitution(0.5f);
                body->setAngularFactor(btVector3(1, 1, 1));
                body->setSleepingThresholds(50.0f, 50.0f);
                body->setCcdMotionThreshold(0.01f);
            }
            // On success the rigid body points back to the node and the transform is marked dirty
            // and refreshed; on failure the rigid body is destroyed so it stays in no scene.
            if (Body* handle = world->createBody(scene, body, type, offset)) {
                body->setUserPointer(node);
                node->_physicsBody = handle;
                node->_transform->_dirty = 1;
                node->updateTransform();
            } else {
                world->destroyRigidBody(scene, body);
            }
        }
    }

    // Children are searched from node, which is the holder when one was chosen above, and the
    // search includes node itself.
    for (const ObjectNode* child : description->_children)
        if (Object* found = findObjectByName(node, child->_name))
            buildNodePhysics(world, scene, found, child, defaultType);
}

void setObjectBodyType(Object* node, int32_t type) {
    TREE_ASSERT(node, "object");
    // dynamic_cast keeps the change to Body instances; other IPhysicsBody kinds are left alone.
    visitBodies(node, [type](IPhysicsBody* b) {
        if (Body* body = dynamic_cast<Body*>(b))
            body->setType(type);
    });
}

void setObjectBodyMaterial(Object* node, const Body::Material& material) {
    TREE_ASSERT(node, "object");
    visitBodies(node, [&material](IPhysicsBody* b) {
        if (Body* body = dynamic_cast<Body*>(b))
            body->setMaterial(material);
    });
}

void setObjectBodySync(Object* node, bool on) {
    TREE_ASSERT(node, "object");
    visitBodies(node, [on](IPhysicsBody* b) {
        if (Body* body = dynamic_cast<Body*>(b))
            body->_synced = on;
    });
}

void flingObjectBodies(Object* node, const Vector3& linearMin, const Vector3& linearMax, const Vector3& angularMin,
                       const Vector3& angularMax) {
    TREE_ASSERT(node, "object");
    // Each axis draws its own uniform value between min and max from the shared generator, linear
    // first and then angular, and adds it to the current velocity. E.g. min -1, max 3 and a draw
    // of 0.25 add 0, and the draw order follows the depth-first order of the tree.
    visitBodies(node, [&](IPhysicsBody* body) {
        MotherRandom& random = motherRandom();
        Vector3 linear, angular;
        for (int i = 0; i < 3; ++i)
            linear[i] = linearMin[i] + (float)random.nextDouble() * (linearMax[i] - linearMin[i]);
        for (int i = 0; i < 3; ++i)
            angular[i] = angularMin[i] + (float)random.nextDouble() * (angularMax[i] - angularMin[i]);
        body->setLinearVelocity(body->getLinearVelocity() + linear);
        body->setAngularVelocity(body->getAngularVelocity() + angular);
    });
}

// ---------------------------------------------------------------------------------------------
// Placement and debugging

void placeObjectOnFrame(Object* node, const RailFrame& frame, const Vector3& offset) {
    TREE_ASSERT(node, "object");
    // Builds a frame with X to the side, Y along the direction and Z up, with up recomputed square
    // to both. E.g. direction (0,1,0) and up (0,0,1) give side (1,0,0) and up (0,0,1), so offset
    // (1,0,2) lands at position + (1,0,2).
    const Vector3 side = frame.direction.cross(frame.up).normalized();
    const Vector3 up = side.cross(frame.direction);
    const Vector3 rows[3] = {side, frame.direction, up};
    const Vector3 position = frame.position + side * offset.x + frame.direction * offset.y + up * offset.z;
    node->_transform->setWorld(rows, position);
    node->updateTransform();
}

// Draws the box's 12 edges through the matrix; a null draw does nothing.
void drawObjectBox(DebugDraw* draw, const Matrix4& matrix, const Vector3& min, const Vector3& max,
                   const Vector3& colour) {
    if (!draw)
        return;
    Vector3 corners[8];
    for (int c = 0; c < 8; ++c)
        corners[c] = matrix.transformPoint(
            Vector3((c & 1) ? max.x : min.x, (c & 2) ? max.y : min.y, (c & 4) ? max.z : min.z));
    // The debug lines take colours in 0..1.
    const Vector3 unit = colour * (1.0f / 255.0f);
    // Each corner is joined only to the corners that set one of its clear bits, so every edge is
    // drawn once: 8 corners × 3 bits / 2.
    for (int c = 0; c < 8; ++c)
        for (int bit = 1; bit < 8; bit <<= 1)
            if (!(c & bit))
                draw->drawLine(corners[c], corners[c | bit], unit);
}
