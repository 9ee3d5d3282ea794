/*
 * Reads one atmosphere's configuration section into HDR values, texture swap pairs, light entries
 * and up to two sky objects, then applies or withdraws them as a unit. activate sends the HDR
 * values and rewrites each cached material slot that holds a swap target, recording every write in
 * _changedSlots. It then shows the skies, and deactivate undoes only those recorded writes, newest
 * first, and hides the skies. update keeps the skies at the camera and turns the second about Z.
 * applyLights copies colours and energies onto scene lights by name. destroy restores slots before
 * freeing the skies.
 */
#include "game/track/ZelvanAtmosphere.h"

#include <algorithm>
#include <cmath>

#include "engine/ConfigStore.h"
#include "engine/render/Material.h"
#include "engine/render/ResourceManager.h"
#include "engine/render/Texture.h"
#include "engine/utils.h"
#include "engine_game/Light.h"
#include "engine_game/Object.h"
#include "engine_game/Scene.h"
#include "engine_game/Transform.h"
#include "engine_game/World.h"
#include "game/actors/ZelvanObjectTree.h"

namespace Zelvan {

namespace {

const char* const kSource = "source/game/track/ZelvanAtmosphere";
const float kTwoPi = 6.2831855f;
const float kDegreesToRadians = 0.017453292f;
const float kEnergyScale = 0.71428573f;  // 1 / 1.4
// Rows of an unrotated basis, so a new sky object starts with no rotation.
const Vector3 kIdentityRows[3] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};

// Compares the three sampling fields as one value, to tell whether a replacement already samples
// the way its target does.
struct Sampling {
    int32_t filter, addressMode;
    float maxAniso;
    bool operator==(const Sampling& o) const {
        return filter == o.filter && addressMode == o.addressMode && maxAniso == o.maxAniso;
    }
};
Sampling samplingOf(const Texture* texture) {
    return {texture->_filter, texture->_addressMode, texture->_maxAniso};
}

}  // namespace

// A null world gives nullptr; otherwise the atmosphere is allocated with new and returned to the
// caller.
Atmosphere* Atmosphere::create(World* world, const std::string& name) {
    if (!world)
        return nullptr;
    return new Atmosphere(world, name);
}

Atmosphere::Atmosphere(World* world, const std::string& name) : _world(world), _name(name) {
    XAssert(world ? 1 : 0, "world", kSource, __LINE__);
    loadConfig();
    // _active starts true, so this first deactivate does run: it restores no slots, since none
    // were written yet, and hides the skies loadConfig just made.
    deactivate();
}

Atmosphere::~Atmosphere() { destroy(); }

// Every scalar key falls back to the member's current value, so an absent key keeps the default.
// Swap pairs and lights are appended to the existing lists, not replaced.
void Atmosphere::loadConfig() {
    const ConfigStore& config = ConfigStore::instance();
    const std::string& s = _name;

    _chance = std::max(0.0f, config.getFloat(s + ".chance", _chance));
    _hdrExposure = std::max(0.0f, config.getFloat(s + ".hdrExposure", _hdrExposure));
    _hdrEnableTonemap = config.getBool(s + ".hdrEnableTonemap", _hdrEnableTonemap);
    // Clamped into 0..1: a configured 1.3 becomes 1 and -0.2 becomes 0.
    _hdrBrightThres = std::min(1.0f, std::max(0.0f, config.getFloat(s + ".hdrBrightThres", _hdrBrightThres)));
    _hdrBrightOffset = std::max(0.0f, config.getFloat(s + ".hdrBrightOffset", _hdrBrightOffset));
    const std::string sky1 = config.getString(s + ".skybox1", "");
    const std::string sky2 = config.getString(s + ".skybox2", "");
    // Configured in degrees a second: 90 becomes about 1.5708 radians a second.
    _skybox2RotationSpeed = config.getFloat(s + ".skybox2RotationSpeed", 0.0f) * kDegreesToRadians;

    ResourceManager& resources = ResourceManager::instance();
    // Each listed entry names a section of its own; an entry is dropped without a message when
    // either name is empty or the cache returns no texture for it.
    for (const std::string& entry : config.getList(s + ".textures")) {
        const std::string targetName = config.getString(entry + ".textureTarget", "");
        if (targetName.empty())
            continue;
        Texture* target = resources.getTexture(targetName);
        if (!target)
            continue;
        const std::string newName = config.getString(entry + ".textureNew", "");
        if (newName.empty())
            continue;
        Texture* texture2 = resources.getTexture(newName);
        if (!texture2)
            continue;
        // The replacement takes the target's sampling, which only counts before it is uploaded.
        // The cache outlives a stage, so a later stage finds the replacements an earlier one's
        // atmospheres had uploaded: no fault while they already sample as this target wants.
        const bool sampledAsWanted = texture2->_samplingAdopted && samplingOf(texture2) == samplingOf(target);
        // Only a replacement already on the device whose sampling was never adopted, or differs
        // from this target's, raises the assert.
        if (texture2->_deviceTexture && !sampledAsWanted) {
            const std::string text = formatString("texture2->getRenderData() == nullptr (%s)", newName.c_str());
            XAssert(0, text.c_str(), kSource, __LINE__);
        }
        texture2->_filter = target->_filter;
        texture2->_addressMode = target->_addressMode;
        texture2->_maxAniso = target->_maxAniso;
        texture2->_samplingAdopted = 1;
        _textures.push_back({target, texture2});
    }

    for (const std::string& entry : config.getList(s + ".lights")) {
        Light light;
        light.name = config.getString(entry + ".lightName", "");
        if (light.name.empty())
            continue;
        std::string color;
        // The Light default colour is written out as text and used as the fallback, so an entry
        // without a colour key stays white.
        Vector3ToString(color, light.color);
        Vector3FromString(light.color, config.getString(entry + ".color", color.c_str()));
        // A configured energy of 1.4 is stored as 1.0.
        light.energy = config.getFloat(entry + ".energy", 0.0f) * kEnergyScale;
        _lights.push_back(light);
    }

    // The old sky objects leave the world before the new files load, so reading the section again
    // replaces the skies rather than adding to them.
    removeSkyboxes();
    _skybox1 = loadSkybox(sky1);
    _skybox2 = loadSkybox(sky2);
}

Object* Atmosphere::loadSkybox(const std::string& file) {
    if (file.empty())
        return nullptr;
    // Created with no parent, at the origin, unrotated and at unit scale; morphFactor is zeroed on
    // its meshes.
    Object* sky = _world->createObject(nullptr, file, "Skybox", PropertyList(), 0, kIdentityRows, Vector3(),
                                       Vector3(1, 1, 1), nullptr);
    if (sky)
        setMeshUniformFloat(sky, nullptr, "morphFactor", 0.0f);
    return sky;
}

void Atmosphere::removeSkyboxes() {
    // Walks pointers to the two members so each can be set to null after its object is deleted.
    for (Object** sky : {&_skybox1, &_skybox2}) {
        if (!*sky)
            continue;
        _world->detachObject(nullptr, *sky);
        _world->deleteObject(*sky);
        *sky = nullptr;
    }
}

void Atmosphere::activate(HdrSettings* hdr) {
    if (_active)
        return;
    _active = true;
    if (hdr) {
        // Each value goes out with persist false; nothing puts the previous values back on
        // deactivate.
        hdr->setHdrExposure(_hdrExposure, false);
        hdr->setHdrEnableTonemap(_hdrEnableTonemap ? 1.0f : 0.0f, false);
        hdr->setHdrBrightThreshold(_hdrBrightThres, false);
        hdr->setHdrBrightOffset(_hdrBrightOffset, false);
    }
    // Slots are swapped before the skies are shown; the guard above keeps a second activate from
    // recording a slot twice.
    swapTextures();
    if (_skybox1)
        setObjectActive(_skybox1, true);
    if (_skybox2)
        setObjectActive(_skybox2, true);
}

void Atmosphere::deactivate() {
    if (!_active)
        return;
    _active = false;
    restoreTextures();
    if (_skybox1)
        setObjectActive(_skybox1, false);
    if (_skybox2)
        setObjectActive(_skybox2, false);
}

// The texture `held` becomes under `swap`, or null: the replacement itself for the target, else,
// for a texture of the target's file made with other settings, the replacement's file made with
// the same settings (made now when the cache has none).
Texture* Atmosphere::replacementFor(Texture* held, const TextureSwap& swap) {
    if (held == swap.target)
        return swap.replacement;
    // The identity test comes first, so the target itself always maps to the configured
    // replacement, whatever its settings.
    if (!held->_file.empty() && held->_file == swap.target->_file && !swap.replacement->_file.empty())
        return ResourceManager::instance().getTexture(swap.replacement->_file, held->_settings);
    return nullptr;
}

// Calls replacementFor only for its side effect of creating cache entries, stopping at the first
// matching pair per slot in the same order swapTextures uses, so it makes exactly the textures an
// activation would pick.
void Atmosphere::prepareReplacements() {
    for (auto& entry : ResourceManager::instance()._materials) {
        if (!entry.second)
            continue;
        for (Texture* held : entry.second->_textures) {
            if (!held)
                continue;
            for (const TextureSwap& swap : _textures)
                if (replacementFor(held, swap))
                    break;
        }
    }
}

void Atmosphere::swapTextures() {
    // With no swap pairs the material walk is skipped entirely.
    if (_textures.empty())
        return;
    ResourceManager& resources = ResourceManager::instance();
    for (auto& entry : resources._materials) {
        Material* material = entry.second;
        if (!material)
            continue;
        bool madeReplacement = false;
        for (size_t slot = 0; slot < material->_textures.size(); ++slot) {
            Texture* held = material->_textures[slot];
            if (!held)
                continue;
            // One swap a slot: a pair whose target is another pair's replacement does not chain.
            for (const TextureSwap& swap : _textures) {
                Texture* replacement = replacementFor(held, swap);
                if (!replacement)
                    continue;
                // Set only for a replacement reached through the file-and-settings path that has
                // no device texture yet.
                madeReplacement = madeReplacement || (held != swap.target && !replacement->_deviceTexture);
                material->_textures[slot] = replacement;
                // Records the material, slot, previous and new texture, so restoreTextures can
                // undo this one write.
                _changedSlots.push_back({material, (uint32_t)slot, held, replacement});
                break;
            }
        }
        // A replacement made now goes to the device at once, as the material's own textures did.
        if (madeReplacement)
            resources.uploadMaterialTextures(*material);
    }
}

void Atmosphere::restoreTextures() {
    // Only slots this activation wrote go back, and only while they still hold what it wrote:
    // a material that used a replacement texture of its own keeps it.
    for (auto it = _changedSlots.rbegin(); it != _changedSlots.rend(); ++it) {
        std::vector<Texture*>& slots = it->material->_textures;
        // The slot index is checked against the list's current size, since the material's list may
        // have changed since activation.
        if (it->slot < slots.size() && slots[it->slot] == it->after)
            slots[it->slot] = it->before;
    }
    _changedSlots.clear();
}

void Atmosphere::update(Object* camera, float delta) {
    // Without a first sky or a camera nothing moves, and the second sky's angle does not advance
    // either.
    if (!_skybox1 || !camera)
        return;
    const Vector3 position = camera->getWorldPosition();
    _skybox1->setPosition(position);
    // fmod keeps the angle within one turn; a negative speed gives a negative angle. At 1.5708
    // rad/s and delta 0.5, the angle grows by about 0.785.
    _skybox2Angle = std::fmod(_skybox2Angle + _skybox2RotationSpeed * delta, kTwoPi);
    if (!_skybox2)
        return;
    const float c = std::cos(_skybox2Angle), s = std::sin(_skybox2Angle);
    // Rows of a rotation about the Z axis by the current angle, with the camera position as
    // translation.
    const Vector3 rows[3] = {Vector3(c, s, 0), Vector3(-s, c, 0), Vector3(0, 0, 1)};
    _skybox2->_transform->setWorld(rows, position);
    _skybox2->updateTransform();
}

// Leaves _active unchanged; the skies are removed only when a world is set. The destructor runs
// this.
void Atmosphere::destroy() {
    restoreTextures();
    if (_world)
        removeSkyboxes();
    _textures.clear();
    _lights.clear();
}

void Atmosphere::applyLights(Scene* scene) const {
    if (!scene)
        return;
    // Each entry sets only the first non-null scene light with its name; later entries with the
    // same name overwrite earlier ones. ::Light is the engine's light, not Atmosphere::Light.
    for (const Light& entry : _lights) {
        for (::Light* light : scene->_lights) {
            if (light && light->_name == entry.name) {
                light->_lightColor = entry.color;
                light->_energy = entry.energy;
                break;
            }
        }
    }
}

}  // namespace Zelvan
