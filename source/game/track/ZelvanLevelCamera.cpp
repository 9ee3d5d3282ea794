/*
 * Loads a level camera's settings from the config store. The constructor reads the shared "camera"
 * section first and then the section named by the key. Each read takes the field's current value
 * as its default, so a key missing from the later section keeps the earlier value. Field of view,
 * speed field of view and both damps are kept at zero or above, and each follow axis is clamped to
 * 0..1.
 */
#include "game/track/ZelvanLevelCamera.h"

#include <algorithm>

#include "engine/ConfigStore.h"

namespace Zelvan {

namespace {

// A vector key holds "x,y,z"; the current value, written the same way, is the default.
Vector3 readVector(const ConfigStore& config, const std::string& key, const Vector3& current) {
    std::string text;
    Vector3ToString(text, current);
    Vector3 v = current;
    // The current vector, written as text, is the default, so a missing key parses back to the
    // same value.
    Vector3FromString(v, config.getString(key, text.c_str()));
    return v;
}

// For example, 1.3 gives 1 and -0.2 gives 0; a NaN also gives 0, because std::max returns its
// first argument when the comparison is false.
float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

}  // namespace

LevelCamera* LevelCamera::create(const std::string& key) { return new LevelCamera(key); }

LevelCamera::LevelCamera(const std::string& key) : _name(key) {
    loadConfig("camera");
    // Keeps this order: level values overlay the shared "camera" values, never the reverse.
    loadConfig(key);
}

void LevelCamera::loadConfig(const std::string& section) {
    const ConfigStore& config = ConfigStore::instance();
    const std::string s = section + ".";
    _name = config.getString(s + "name", _name.c_str());
    // Rounded half up, then cut toward zero: 1.6 gives 2, -0.7 gives 0.
    _mode = config.getRoundedInteger(s + "cameraMode", _mode);
    _roll = config.getFloat(s + "cameraRoll", _roll);
    _fov = std::max(0.0f, config.getFloat(s + "cameraFov", _fov));
    _speedFov = std::max(0.0f, config.getFloat(s + "cameraSpeedFov", _speedFov));
    _follow = readVector(config, s + "cameraFollow", _follow);
    // Each axis is clamped on its own: (1.5, -1, 0.3) becomes (1, 0, 0.3).
    _follow = Vector3(clamp01(_follow.x), clamp01(_follow.y), clamp01(_follow.z));
    _target = readVector(config, s + "cameraTarget", _target);
    _targetDamp = std::max(0.0f, config.getFloat(s + "cameraTargetDamp", _targetDamp));
    _offset = readVector(config, s + "cameraOffset", _offset);
    _offsetDamp = std::max(0.0f, config.getFloat(s + "cameraOffsetDamp", _offsetDamp));
}

}  // namespace Zelvan
