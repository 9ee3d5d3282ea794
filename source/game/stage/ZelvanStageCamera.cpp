/*
 * Drives one engine camera from the player and the active level camera, and keeps the prioritised
 * stacks of level cameras that choose which settings apply. load reads a configuration section and
 * can build a kinematic collision box, applyLevelCamera copies a level camera's parameters, and
 * update damps target, eye, up, roll and field of view toward their wanted values. It then adds
 * rail bob, shake and wing sway, and hands the view to placeCamera, which builds the rotation and
 * projection and moves the audio listener with it. CameraStacks owns the loaded level cameras and
 * calls applyLevelCamera only when the changed entry is the overall top.
 */
#include "game/stage/ZelvanStageCamera.h"

#include <algorithm>
#include <cmath>

#include "engine/ConfigStore.h"
#include "engine/IGame.h"
#include "engine/random.h"
#include "engine/sound/sfx.h"
#include "engine/utils.h"
#include "engine_game/Body.h"
#include "engine_game/Camera.h"
#include "engine_game/Transform.h"
#include "engine_game/World.h"
#include "game/actors/ZelvanActorPlayer.h"
#include "game/actors/ZelvanObjectTree.h"
#include "game/actors/ZelvanTrackServices.h"
#include "game/track/ZelvanLevelCamera.h"

namespace Zelvan {

namespace {

const int32_t kCameraTypeId = 1001;
const float kDegPerRad = 57.29578f;
const float kRadPerDeg = 0.017453292f;
// A wider or narrower view than this breaks the projection.
const float kFovMin = 1.0f, kFovMax = 170.0f;

// The current value is written out as the default text, so a missing key leaves the vector
// unchanged.
Vector3 readVector(const ConfigStore& cfg, const std::string& key, const Vector3& current) {
    std::string text;
    Vector3ToString(text, current);
    Vector3 v = current;
    Vector3FromString(v, cfg.getString(key, text.c_str()));
    return v;
}

// Adds each coordinate along the player's normalized axes, so scale in the player's transform is
// dropped; local (0,-5,2) for an unrotated player at (10,0,0) gives (10,-5,2).
Vector3 pointToWorld(ActorPlayer* player, const Vector3& local) {
    const Matrix4& w = player->_transform->_world;
    return w.getTranslation() + w.row3(0).normalized() * local.x + w.row3(1).normalized() * local.y +
           w.row3(2).normalized() * local.z;
}

}  // namespace

// Asserts, then returns null for a null world.
StageCamera* StageCamera::create(World* world) {
    XASSERT_AT(world, __FILE__);
    return world ? new StageCamera(world) : nullptr;
}

// The "camera" section is read at once, which may also build the collision body.
StageCamera::StageCamera(World* world) : _world(world) {
    _camera = new Camera(nullptr);
    _camera->_typeId = kCameraTypeId;
    load("camera");
}

// The camera is detached from the world and its body destroyed before deletion, so the world keeps
// no pointer to freed objects.
StageCamera::~StageCamera() {
    if (_world && _world->getCamera() == _camera)
        _world->setCamera(nullptr);
    if (_world && _camera->_physicsBody) {
        _world->destroyBody(_camera->_physicsBody);
        _camera->_physicsBody = nullptr;
    }
    delete _camera;
}

// Every key falls back to the current value, with p as the key prefix; near and far planes are
// kept non-negative and the shake time positive.
void StageCamera::load(const std::string& p) {
    const ConfigStore& cfg = ConfigStore::instance();
    auto f = [&](const char* key, float current) { return cfg.getFloat(p + key, current); };
    _nearPlane = std::max(0.0f, f(".nearPlane", _nearPlane));
    _farPlane = std::max(0.0f, f(".farPlane", _farPlane));
    _fovSY = cfg.getBool(p + ".fovSY", _fovSY);
    _headRollDiv = f(".headRollDiv", _headRollDiv);
    _headRollPow = f(".headRollPow", _headRollPow);
    _headRollMul = f(".headRollMul", _headRollMul);
    _railSpeedMin = f(".railSpeedMin", _railSpeedMin);
    _railSpeedMax = f(".railSpeedMax", _railSpeedMax);
    _railFreq = f(".railFreq", _railFreq);
    _railPow = f(".railPow", _railPow);
    _railAmpl = f(".railAmpl", _railAmpl);
    _shakeTime = std::max(0.0001f, f(".shakeTime", _shakeTime));
    _shakeFreq = f(".shakeFreq", _shakeFreq);
    _shakeAmplTarget = f(".shakeAmplTarget", _shakeAmplTarget);
    _shakeAmplRoll = f(".shakeAmplRoll", _shakeAmplRoll);
    _wingAmplitude = readVector(cfg, p + ".wingAmplitude", _wingAmplitude);
    // Angles are degrees in the configuration and radians here; the default goes out in degrees so
    // a missing key converts back to the same value, e.g. 0.5 rad to 28.648 degrees and back.
    _wingAngularVelocity = readVector(cfg, p + ".wingAngularVelocity", _wingAngularVelocity * kDegPerRad) * kRadPerDeg;
    _wingAngularOffset = readVector(cfg, p + ".wingAngularOffset", _wingAngularOffset * kDegPerRad) * kRadPerDeg;
    _collisionSphere = f(".collisionSphere", _collisionSphere);
    // With collision off or no world, the function returns here and an existing body is kept.
    const bool collisionEnable = cfg.getBool(p + ".collisionEnable", false);
    Vector3 box = readVector(cfg, p + ".collisionBox", Vector3(1, 1, 1));
    box = Vector3(std::max(0.0f, box.x), std::max(0.0f, box.y), std::max(0.0f, box.z));
    if (!collisionEnable || !_world)
        return;
    // The previous body goes first, so reloading never leaves two bodies.
    if (_camera->_physicsBody) {
        _world->destroyBody(_camera->_physicsBody);
        _camera->_physicsBody = nullptr;
    }
    static const Vector3 kIdentity[3] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};
    // Half extents are half the configured box, with zero mass and an unrotated basis.
    btRigidBody* rigid = _world->createBoxBody(nullptr, box * 0.5f, kIdentity, Vector3(), 0.0f);
    if (!rigid)
        return;
    Body* body = _world->createBody(nullptr, rigid, Body::Kinematic_Camera, Vector3());
    // When wrapping fails, the rigid body is released so it is not orphaned.
    if (!body) {
        _world->destroyRigidBody(nullptr, rigid);
        return;
    }
    _camera->_physicsBody = body;
    _camera->updateTransform();
}

void StageCamera::attach() {
    if (!_world)
        return;
    _world->setCamera(_camera);
    setObjectPhysicsEnabled(_camera, true);
}

// The next update snaps to the wanted view without damping and restarts wing sway, rail bob and
// shake.
void StageCamera::reset() {
    _snap = true;
    _wingTime = _railPhase = _shakeTimeLeft = 0;
}

// Bit 2 of the mode stores target and eye in world space, otherwise relative to the player; when
// that bit flips, the player's position is added or removed so the view does not jump, e.g.
// relative eye (0,-5,2) with the player at (100,0,0) becomes (100,-5,2).
void StageCamera::applyLevelCamera(const LevelCamera* c, ActorPlayer* player) {
    if (!c)
        return;
    const int32_t oldMode = _cameraMode;
    _cameraMode = c->_mode;
    _cameraTargetDamp = c->_targetDamp;
    _cameraOffsetDamp = c->_offsetDamp;
    _cameraRoll = c->_roll;
    _cameraFov = c->_fov;
    _cameraSpeedFov = c->_speedFov;
    _cameraFollow = c->_follow;
    _cameraTarget = c->_target;
    _cameraOffset = c->_offset;
    if (((oldMode ^ _cameraMode) & 2) && player) {
        const Vector3 w = player->getWorldPosition();
        if (_cameraMode & 2) {
            _target += w;
            _eye += w;
        } else {
            _target -= w;
            _eye -= w;
        }
    }
}

// Only world-space points need moving; relative ones follow the player. The up is kept only when
// the transformed direction is non-zero.
void StageCamera::applyTransform(const Matrix4& m) {
    if (!(_cameraMode & 2))
        return;
    const Vector3 up = m.transformVector(_up).normalized();
    if (up.lengthSquared() > 0)
        _up = up;
    _target = m.transformPoint(_target);
    _eye = m.transformPoint(_eye);
}

// The shake lasts strength times the configured time, e.g. 2 × 0.5 s = 1 s; four random phases in
// [-pi, pi) cover three target axes and roll.
void StageCamera::shake(float strength) {
    _shakeTimeLeft = strength * _shakeTime;
    _shakeStrength = strength;
    MotherRandom& random = motherRandom();
    for (float& phase : _shakePhase)
        phase = (float)random.nextDouble() * kTwoPi - kPi;
}

void StageCamera::update(float dt, Level* level, ActorPlayer* player, const Vector3& movement, float step) {
    XASSERT_AT(level && player, __FILE__);
    if (!level || !player)
        return;
    const Matrix4& pw = player->_transform->_world;
    const Vector3 W = pw.getTranslation();
    const Vector3 X = pw.row3(0).normalized(), Y = pw.row3(1).normalized(), Z = pw.row3(2).normalized();
    const PlayerGoods& goods = player->_goods;

    // Bit 1 adds the offsets along world axes; otherwise they follow the player's own axes.
    Vector3 T = (_cameraMode & 1) ? W + _cameraTarget : pointToWorld(player, _cameraTarget);
    Vector3 E = (_cameraMode & 1) ? W + _cameraOffset : pointToWorld(player, _cameraOffset);
    if (!(_cameraMode & 2)) {
        T -= W;
        E -= W;
    } else {
        // The stored points move with the player's motion per player axis by the follow factor: 1
        // keeps pace, 0 leaves the catching up to damping.
        const Vector3 follow = X * (_cameraFollow.x * X.dot(movement)) + Y * (_cameraFollow.y * Y.dot(movement)) +
                               Z * (_cameraFollow.z * Z.dot(movement));
        _target += follow;
        _eye += follow;
    }

    // The roll leans toward the side the eye lags on: with div 4, pow 2, mul 10 and a lag of 2, it
    // is 10 × 0.5² = 2.5 degrees. A div of 0 disables it.
    float h = 0;
    if (_headRollDiv != 0) {
        const float x = _camera->_transform->_world.row3(0).normalized().dot(_eye - E);
        const float sign = x >= 0 ? 1.0f : -1.0f;
        h = sign * _headRollMul * std::pow(std::min(1.0f, std::fabs(x / _headRollDiv)), _headRollPow);
    }
    const float range = player->_speedMax - player->_speedMin;
    const float total = player->totalSpeed();
    // The fraction of the speed range can leave [0,1]; a zero range gives 0.
    const float s = range != 0 ? (total - player->_speedMin) / range : 0.0f;
    // Without a track, or with a zero answer, up is +Z.
    Vector3 levelUp = _track ? _track->getUpAxis(level) : Vector3(0, 0, 1);
    if (levelUp.lengthSquared() == 0)
        levelUp = Vector3(0, 0, 1);
    // The speed widening never takes the view past what a projection can show.
    const float wantedFov = clampf(_cameraFov + _cameraSpeedFov * s, kFovMin, kFovMax);

    if (!_snap) {
        // Each step closes a share of the remaining gap: damping 5 at dt 0.016 closes 8%, and a
        // long frame caps at the whole gap. The target uses its own damping, all else the offset
        // damping.
        const float a = std::min(1.0f, _cameraOffsetDamp * dt);
        const float b = std::min(1.0f, _cameraTargetDamp * dt);
        _roll += (h + _cameraRoll - _roll) * a;
        _fov += (wantedFov - _fov) * a;
        const Vector3 up = (_up + (levelUp - _up) * a).normalized();
        if (up.lengthSquared() > 0)
            _up = up;
        _target += (T - _target) * b;
        _eye += (E - _eye) * a;
    } else {
        _snap = false;
        _roll = _cameraRoll + h;
        _fov = wantedFov;
        _up = levelUp.normalized();
        _target = T;
        _eye = E;
    }

    View view;
    view.up = _up;
    view.target = _target;
    view.eye = _eye;
    view.roll = _roll;
    view.fov = _fov;
    view.nearPlane = _nearPlane;
    view.farPlane = _farPlane;

    _railPhase += step;
    const float w = std::sin(_railFreq * kTwoPi * _railPhase);
    float g = 0;
    // The bob fades from full at railSpeedMin to none at railSpeedMax and is zero above it; min
    // 10, max 30, speed 20 gives half. It raises only the target along up.
    if (_railSpeedMax != _railSpeedMin) {
        const float fr = std::max(0.0f, (total - _railSpeedMin) / (_railSpeedMax - _railSpeedMin));
        g = fr > 1 ? 0.0f : 1.0f - fr;
    }
    view.target += _up * (_railAmpl * g * std::pow(0.5f * w + 0.5f, _railPow));

    // The falloff starts at 1, since the time left begins at shakeTime × strength, and drops to 0;
    // the shake also scales with the speed share of the maximum.
    if (_shakeTimeLeft > 0) {
        const float q = player->_speedMax != 0 ? goods._speed / player->_speedMax : 0.0f;
        const float denom = _shakeTime * _shakeStrength;
        const float falloff = denom > 0 ? _shakeTimeLeft / denom : 0.0f;
        const float t = _shakeTimeLeft * kTwoPi * _shakeFreq;
        const float m = _shakeStrength * q * falloff;
        for (int i = 0; i < 3; ++i)
            view.target[i] += std::cos(_shakePhase[i] + t) * m * _shakeAmplTarget;
        view.roll += std::cos(_shakePhase[3] + t) * m * _shakeAmplRoll;
        _shakeTimeLeft -= dt;
    }

    // Wing time grows until reset; each eye axis sways on its own cosine.
    _wingTime += dt;
    for (int i = 0; i < 3; ++i)
        view.eye[i] += std::cos(_wingAngularOffset[i] + _wingAngularVelocity[i] * _wingTime) * _wingAmplitude[i];

    placeCamera(view, player);

    // The listener takes the camera's final pose, after placement.
    const Vector3 position = _camera->getPosition();
    sfx_SetListenerPosition(position.x, position.y, position.z);
    Vector3 rows[3];
    _camera->getRotation(rows);
    // OpenAL wants the direction looked in; the camera's third row points backwards. The up is
    // the camera's own second row unchanged: a mirrored up would hear the scene upside down.
    const Vector3 at = -rows[2].normalized();
    const Vector3 up = rows[1].normalized();
    sfx_SetListenerOrientation(at.x, at.y, at.z, up.x, up.y, up.z);
}

// b points from target to eye, r = up × b and u = b × r; the roll turns r and u about b.
void StageCamera::placeCamera(const View& view, ActorPlayer* player) {
    const Vector3 b = (view.eye - view.target).normalized();
    const Vector3 r = view.up.cross(b).normalized();
    if (b.lengthSquared() > 0 && r.lengthSquared() > 0) {
        const Vector3 u = b.cross(r);
        const float rho = view.roll * kRadPerDeg;
        _rows[0] = r * std::cos(rho) + u * std::sin(rho);
        _rows[1] = u * std::cos(rho) - r * std::sin(rho);
        _rows[2] = b;
    }  // otherwise the eye sits on the target or looks along up: the last good rotation stays

    // A zero host size gives aspect 1. Unless fovSY is set, the field is scaled by the aspect
    // before clamping: 60 at 16:9 becomes about 106.7.
    const float width = IGame::hostWidth(), height = IGame::hostHeight();
    const float aspect = (width > 0 && height > 0) ? width / height : 1.0f;
    const float fov = _fovSY ? view.fov : view.fov * aspect;
    _camera->setPerspective(clampf(fov, kFovMin, kFovMax), aspect, view.nearPlane, view.farPlane);
    _camera->setRotation(_rows);

    // In relative mode the eye is added to the player's world position less its current offset.
    Vector3 position = view.eye;
    if (!(_cameraMode & 2) && player)
        position = player->getWorldPosition() + view.eye - player->_currentOffset;
    _camera->setPosition(position);
}

// ---------------------------------------------------------------------------------------------

CameraStacks::~CameraStacks() { clear(); }

// Stacks are emptied before the owned cameras are deleted, so no entry points to a freed camera.
void CameraStacks::clear() {
    for (auto& stack : _stacks)
        stack.clear();
    for (LevelCamera* c : _cameras)
        delete c;
    _cameras.clear();
}

void CameraStacks::addCamera(LevelCamera* camera) {
    if (camera)
        _cameras.push_back(camera);
}

// The first camera with the name wins.
LevelCamera* CameraStacks::findCamera(const std::string& name) const {
    for (LevelCamera* c : _cameras)
        if (c->_name == name)
            return c;
    return nullptr;
}

// The last entry of the highest non-empty priority, or null when all are empty.
const LevelCamera* CameraStacks::top() const {
    for (int p = PriorityCount - 1; p >= 0; --p)
        if (!_stacks[p].empty())
            return _stacks[p].back().camera;
    return nullptr;
}

// Handles count up from 1, so 0 never names an entry. A push beneath a non-empty higher stack is
// only recorded: with a menu camera on stack 4, a rail push leaves the view alone.
int32_t CameraStacks::pushCamera(int32_t priority, const LevelCamera* camera) {
    if (priority < 0 || priority >= PriorityCount || !camera)
        return 0;
    const int32_t handle = ++_handleCounter;
    _stacks[priority].push_back(Entry{handle, camera});
    bool above = false;
    for (int p = priority + 1; p < PriorityCount; ++p)
        above = above || !_stacks[p].empty();
    if (!above && _stageCamera)
        _stageCamera->applyLevelCamera(camera, _player);
    return handle;
}

// Only removing the top of the highest non-empty stack changes the view, and the new top may sit
// in a lower stack. When nothing remains, the stage camera keeps its last settings.
bool CameraStacks::popCamera(int32_t handle) {
    if (handle == 0)
        return false;
    for (int p = 0; p < PriorityCount; ++p) {
        std::vector<Entry>& stack = _stacks[p];
        for (size_t i = 0; i < stack.size(); ++i) {
            if (stack[i].handle != handle)
                continue;
            const bool wasTop = i + 1 == stack.size();
            stack.erase(stack.begin() + (long)i);
            bool above = false;
            for (int q = p + 1; q < PriorityCount; ++q)
                above = above || !_stacks[q].empty();
            if (!wasTop || above)
                return true;
            if (const LevelCamera* c = top())
                if (_stageCamera)
                    _stageCamera->applyLevelCamera(c, _player);
            return true;
        }
    }
    return false;
}

}  // namespace Zelvan
