// Reading an effect folder: emitters.txt (layers, emitter types, the sort flag) and material.txt.

#include <cstring>

#include "engine/render/Mesh.h"
#include "engine/render/PSParticleSystem.h"
#include "engine/render/ResourceManager.h"
#include "engine/tokenizer.h"
#include "engine/utils.h"

namespace {

// Both preInit and init open emitters.txt with these flags, so the two passes read the file as the
// same sequence of tokens.
const uint32_t kTokenizerFlags = CTokenizer::FlagComments | CTokenizer::FlagQuotes;

// A null directory counts as empty, so the path becomes "/emitters.txt"; "fx/smoke" gives
// "fx/smoke/emitters.txt".
std::string emittersPath(const char* directory) { return std::string(directory ? directory : "") + "/emitters.txt"; }

// The output buffer must hold PSNameCapacity + 1 bytes. Longer text is cut to PSNameCapacity
// characters and the last byte is always set to 0. A null text gives an empty name.
void copyName(char* out, const char* text) {
    std::strncpy(out, text ? text : "", PSNameCapacity);
    out[PSNameCapacity] = 0;
}

// Angles are written in degrees and kept in radians, so a file value of 180 is stored as pi.
float readDegrees(CTokenizer& t) { return degToRad(t.NextFloat()); }

// Reads min, then max, exactly as written; nothing here orders the two values.
PSRange readRange(CTokenizer& t) {
    PSRange r;
    r.min = t.NextFloat();
    r.max = t.NextFloat();
    return r;
}

PSRange readDegreeRange(CTokenizer& t) {
    PSRange r;
    r.min = readDegrees(t);
    r.max = readDegrees(t);
    return r;
}

Vector3 readVector(CTokenizer& t) {
    Vector3 v;
    v.x = t.NextFloat();
    v.y = t.NextFloat();
    v.z = t.NextFloat();
    return v;
}

// Keeps the two layer factors within 0..1: -0.5 becomes 0 and 1.2 becomes 1.
float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// "{ key = a b ... }" of an emitter shape; unknown keys are reported and skipped.
void readShapeBlock(CTokenizer& t, PSLayerType& layer, const char* blockName, const std::string& path) {
    // The caller sets layer.shape before this call. That lets speed be accepted for every shape
    // while inclination, azimuth and radius are accepted only inside a sphere block. A key that is
    // not recognised has its values left unread, so each of those values comes back as a key and
    // is logged as well.
    t.Skip("{");
    for (;;) {
        std::string key = t.NextToken();
        if (key == "}")
            return;
        if (key == "speed") {
            t.Skip("=");
            layer.speed = readRange(t);
        } else if (layer.shape == PSShapeSphere && key == "inclination") {
            t.Skip("=");
            layer.inclination = readDegreeRange(t);
        } else if (layer.shape == PSShapeSphere && key == "azimuth") {
            t.Skip("=");
            layer.azimuth = readDegreeRange(t);
        } else if (layer.shape == PSShapeSphere && key == "radius") {
            t.Skip("=");
            layer.radius = readRange(t);
        } else {
            Logger::error("[PSParticleSystem::init] (%s) unexpected token: '%s' in: '%s'", blockName, key.c_str(),
                          path.c_str());
        }
    }
}

// Uses the same message format as readShapeBlock, so every unexpected token in a layer or emitter
// is logged the same way.
void unexpected(const char* what, const std::string& token, const std::string& path) {
    Logger::error("[PSParticleSystem::init] (%s) unexpected token: '%s' in: '%s'", what, token.c_str(), path.c_str());
}

}  // namespace

// Scans every token of the file for sprite_geom entries and ignores how the file is structured.
// Names come out in file order, duplicates included. The list is cleared first, so a file that
// cannot be opened gives an empty list. A tokenizer error keeps the names collected up to that
// point.
void PSParticleSystem::preInit(const char* directory, std::vector<std::string>& names) {
    names.clear();
    const std::string path = emittersPath(directory);
    CTokenizer t;
    if (!t.OpenFile(path.c_str(), StoreRead, kTokenizerFlags))
        return;
    try {
        while (const char* token = t.Next(0)) {
            if (std::strcmp(token, "sprite_geom") == 0) {
                t.Skip("=");
                names.push_back(t.NextToken());
            }
        }
    } catch (const CTokenizerException& e) {
        Logger::error("[PSParticleSystem::preInit] failed: '%s' (%s)", e.GetMessage(), path.c_str());
    }
}

// Layers hold pointers into _spriteGeometries and emitters hold indices into _layerTypes, so the
// three lists are emptied together.
void PSParticleSystem::clearDefinitions() {
    _layerTypes.clear();
    _emitterTypes.clear();
    _spriteGeometries.clear();
}

// Emitters are removed before the type lists are cleared and refilled, and removed again on each
// failure path.
bool PSParticleSystem::init(const char* directory, const std::vector<PSSpriteGeometry>& sprites) {
    removeAllEmitters();
    _maxParticles = MaxParticles;
    // The geometry and mesh are made on the first init and reused by later ones. setGeometry with
    // -1, -1 creates no bounds.
    if (!_geometry)
        _geometry = new PSGeometry();
    if (!_mesh) {
        _mesh = new Mesh();
        _mesh->_cullable = 0;  // the sprites move every frame; their box is never kept current
        _mesh->setGeometry(_geometry, -1, -1);
    }
    // Layers refer to sprite entries and emitter types to layer indices: a second init starts
    // from empty lists rather than mixing two files.
    clearDefinitions();
    // Layers keep pointers into this copy, not into the caller's vector, so the copy must stay
    // unchanged while the layer types are in use.
    _spriteGeometries = sprites;
    _backlog = 0;
    _isCameraValid = false;
    sort = false;
    visible = true;

    const std::string path = emittersPath(directory);
    CTokenizer t;
    if (!t.OpenFile(path.c_str(), StoreRead, kTokenizerFlags)) {
        Logger::error("[PSParticleSystem::init] Failed. (%s)", path.c_str());
        removeAllEmitters();
        return false;
    }
    // This name lives across all emitter blocks of one init and starts empty. An unnamed first
    // emitter therefore gets an empty name, and findEmitterType never returns it.
    char lastEmitterName[PSNameCapacity + 1] = {};
    try {
        // The layer and emitter readers expect the opening brace to be consumed here, and each
        // returns after its own closing brace.
        while (const char* token = t.Next(0)) {
            if (std::strcmp(token, "[layer]") == 0) {
                t.Skip("{");
                readLayer(t, path);
            } else if (std::strcmp(token, "[emitter]") == 0) {
                t.Skip("{");
                readEmitter(t, path, lastEmitterName);
            } else if (std::strcmp(token, "sort") == 0) {
                sort = t.ReadBool();
            } else {
                // An unknown top-level token is logged and skipped, and reading continues with the
                // next token.
                Logger::error("[PSParticleSystem::init] invalid token: '%s' in '%s'", token, path.c_str());
            }
        }
    } catch (const CTokenizerException& e) {
        Logger::error("[PSParticleSystem::init] failed: '%s' (%s)", e.GetMessage(), path.c_str());
        Logger::error("[PSParticleSystem::init] Failed. (%s)", path.c_str());
        removeAllEmitters();
        return false;
    }

    // A null directory gives "/material.txt", in the same way as emittersPath.
    const std::string materialPath = std::string(directory ? directory : "") + "/material.txt";
    _material = ResourceManager::instance().getMaterial(materialPath);
    if (!_material) {
        Logger::error("[PSParticleSystem::init] Failed");
        removeAllEmitters();
        return false;
    }
    // The material is attached only when the whole init succeeds. RenderTarget::addMesh skips a
    // mesh that has no material.
    _mesh->_material = _material;
    return true;
}

// Keys apply in file order. copy_layer overwrites everything set before it in the block, name
// included. So "name = b" followed by "copy_layer a" leaves a layer named a; the name must come
// after the copy.
void PSParticleSystem::readLayer(CTokenizer& t, const std::string& path) {
    PSLayerType layer;
    for (;;) {
        // Copied: the reads below reuse the tokenizer's buffer.
        const std::string key = t.NextToken();
        if (key == "}") {
            _layerTypes.push_back(layer);
            return;
        }
        if (key == "name") {
            copyName(layer.name, t.ReadToken());
        } else if (key == "copy_layer") {
            const std::string source = t.NextToken();
            const PSLayerType* found = nullptr;
            // There is no break, so when several earlier layers share the name, the last one
            // defined is copied.
            for (const PSLayerType& earlier : _layerTypes)
                if (source == earlier.name)
                    found = &earlier;
            if (found)
                layer = *found;
            else
                Logger::error("[PSParticleSystem::init] (copy layer) layer not found: '%s' in: '%s'", source.c_str(),
                              path.c_str());
        } else if (key == "particle_count_min") {
            layer.particleCountMin = t.ReadInt();
        } else if (key == "particle_count_max") {
            layer.particleCountMax = t.ReadInt();
        } else if (key == "drag") {
            t.Skip("=");
            layer.drag = readVector(t);
        } else if (key == "global_drag_factor") {
            t.Skip("=");
            layer.globalDragFactor = readVector(t);
        } else if (key == "velDamp") {
            layer.velDamp = clamp01(t.ReadFloat());
        } else if (key == "emitterVelocityFactor") {
            layer.emitterVelocityFactor = clamp01(t.ReadFloat());
        } else if (key == "life_time") {
            layer.lifeTime = t.ReadFloat();
        } else if (key == "delay") {
            layer.delay = t.ReadFloat();
        } else if (key == "particles_per_sec") {
            t.Skip("=");
            layer.particlesPerSec = readRange(t);
        } else if (key == "sprite_geom") {
            // The first sprite with the name wins. If none matches, the pointer stays null and
            // acceptLayer later refuses this layer wherever an emitter adds it.
            const std::string name = t.ReadToken();
            layer.spriteGeometry = nullptr;
            for (const PSSpriteGeometry& sprite : _spriteGeometries) {
                if (sprite.name == name) {
                    layer.spriteGeometry = &sprite;
                    break;
                }
            }
            if (!layer.spriteGeometry)
                Logger::error("[PSParticleSystem::init] sprite geometry not found: '%s' in: '%s'", name.c_str(),
                              path.c_str());
        } else if (key == "life_times") {
            t.Skip("=");
            // Three phase lengths separated by ':', each used as both min and max; for example "=
            // 0.2 : 1 : 0.5" gives three fixed phases.
            for (int i = 0; i < 3; ++i) {
                if (i > 0)
                    t.Skip(":");
                float v = t.NextFloat();
                layer.lifePhases[i].min = v;
                layer.lifePhases[i].max = v;
            }
        } else if (key == "life_times_rnd") {
            // Same three phases, but each is a min/max pair: "= a b : c d : e f".
            t.Skip("=");
            for (int i = 0; i < 3; ++i) {
                if (i > 0)
                    t.Skip(":");
                layer.lifePhases[i] = readRange(t);
            }
        } else if (key == "spin_vector") {
            t.Skip("=");
            Vector3 v = readVector(t);
            // Stored as a unit vector. A zero vector keeps whatever axis the layer already had,
            // either the default or one from copy_layer.
            if (v.lengthSquared() > 0.0f)
                layer.spinAxis = v / v.length();
            else
                Logger::error("[PSParticleSystem::init] (spin_vector) zero vector, no spin in: '%s'", path.c_str());
        } else if (key == "spin") {
            // accel and minmax both read a min and a max angle. none leaves the previous spin
            // range in place. For an unknown mode, its following numbers are then read as layer
            // keys and logged.
            const std::string mode = t.ReadToken();
            if (mode == "none") {
                layer.spinMode = PSSpinNone;
            } else if (mode == "accel") {
                layer.spinMode = PSSpinAccel;
                layer.spin = readDegreeRange(t);
            } else if (mode == "minmax") {
                layer.spinMode = PSSpinMinMax;
                layer.spin = readDegreeRange(t);
            } else {
                unexpected("spin", mode, path);
            }
        } else if (key == "random_start_rotation") {
            t.Skip("=");
            // Nothing in the file format clears this flag again, except a later copy_layer from a
            // layer that does not have it set.
            layer.randomStartRotation = true;
            layer.startRotation = readDegreeRange(t);
        } else if (key == "embedded_emitter") {
            // Reads into the fixed array and is bounded by its size.
            t.ReadString(layer.embeddedEmitter, sizeof(layer.embeddedEmitter));
        } else if (key == "sprite_rotation") {
            const std::string mode = t.ReadToken();
            if (mode == "none") {
                layer.rotationMode = PSRotationNone;
            } else if (mode == "anim4") {
                layer.rotationMode = PSRotationAnim4;
                for (int i = 0; i < 4; ++i)
                    layer.rotation[i] = readDegrees(t);
            } else if (mode == "minmax") {
                layer.rotationMode = PSRotationMinMax;
                layer.rotation[0] = readDegrees(t);
                layer.rotation[1] = readDegrees(t);
            } else {
                unexpected("sprite_rotation", mode, path);
            }
        } else if (key == "sizes") {
            const std::string mode = t.ReadToken();
            // fixed writes only sizes[0]. anim4 and anim4_rnd both set PSSizeAnim4 and differ only
            // in how the file gives the four sizes: single values, or min/max pairs separated by
            // ':'.
            if (mode == "fixed") {
                layer.sizeMode = PSSizeFixed;
                float s = t.NextFloat();
                layer.sizes[0].min = s;
                layer.sizes[0].max = s;
            } else if (mode == "anim4") {
                layer.sizeMode = PSSizeAnim4;
                for (int i = 0; i < 4; ++i) {
                    float s = t.NextFloat();
                    layer.sizes[i].min = s;
                    layer.sizes[i].max = s;
                }
            } else if (mode == "anim4_rnd") {
                layer.sizeMode = PSSizeAnim4;
                for (int i = 0; i < 4; ++i) {
                    if (i > 0)
                        t.Skip(":");
                    layer.sizes[i] = readRange(t);
                }
            } else {
                unexpected("sizes", mode, path);
            }
        } else if (key == "argb_colors") {
            const std::string mode = t.ReadToken();
            // fixed sets only colours[0]. anim4 reads four colours separated by ':'.
            if (mode == "fixed") {
                layer.colourMode = PSColourFixed;
                layer.colours[0] = t.read_color();
            } else if (mode == "anim4") {
                layer.colourMode = PSColourAnim4;
                for (int i = 0; i < 4; ++i) {
                    if (i > 0)
                        t.Skip(":");
                    layer.colours[i] = t.read_color();
                }
            } else {
                unexpected("argb_colors", mode, path);
            }
        } else if (key == "particle_direction") {
            const std::string mode = t.ReadToken();
            if (mode == "emitter_dir") {
                layer.directionMode = PSDirectionEmitter;
            } else if (mode == "vector") {
                // The mode switches to vector even for a zero vector, and in that case direction
                // keeps its previous value.
                Vector3 v = readVector(t);
                layer.directionMode = PSDirectionVector;
                if (v.lengthSquared() > 0.0f)
                    layer.direction = v / v.length();
                else
                    Logger::error("[PSParticleSystem::init] (particle_direction) zero vector, no speed in: '%s'",
                                  path.c_str());
            } else {
                unexpected("particle_direction", mode, path);
            }
        } else if (key == "sphere_emitter") {
            // Mesh and box layers are still read and stored, so copy_layer can use them.
            // acceptLayer refuses them when an emitter adds them.
            layer.shape = PSShapeSphere;
            readShapeBlock(t, layer, "sphere_emitter", path);
        } else if (key == "mesh_emitter") {
            layer.shape = PSShapeMesh;
            readShapeBlock(t, layer, "mesh_emitter", path);
        } else if (key == "bb_emitter") {
            layer.shape = PSShapeBox;
            readShapeBlock(t, layer, "bb_emitter", path);
        } else {
            unexpected("[layer]", key, path);
        }
    }
}

// Only layers the simulation and the geometry build can serve join an emitter: mesh and box
// shapes need emitter geometries that nothing provides, and a particle needs a sprite to be drawn.
bool PSParticleSystem::acceptLayer(const PSLayerType& layer, const std::string& path) const {
    // Each check logs the reason and refuses only this layer; the emitter keeps any other layers
    // it adds.
    if (layer.shape == PSShapeMesh || layer.shape == PSShapeBox) {
        Logger::error("[PSParticleSystem::init] (add_layer) layer '%s' refused: %s has no geometry to emit from in: '%s'",
                      layer.name, layer.shape == PSShapeMesh ? "mesh_emitter" : "bb_emitter", path.c_str());
        return false;
    }
    const PSSpriteGeometry* sprite = layer.spriteGeometry;
    if (!sprite || !sprite->geometry) {
        Logger::error("[PSParticleSystem::init] (add_layer) layer '%s' refused: no sprite geometry in: '%s'", layer.name,
                      path.c_str());
        return false;
    }
    const Geometry* g = sprite->geometry;
    // The sprite needs positions, at least one vertex and one index, and both arrays allocated.
    if (!g->hasPositions() || g->_vertexCount == 0 || g->_indexCount == 0 || !g->_vertices || !g->_indices) {
        Logger::error("[PSParticleSystem::init] (add_layer) layer '%s' refused: sprite geometry '%s' has no vertices "
                      "to draw in: '%s'",
                      layer.name, sprite->name.c_str(), path.c_str());
        return false;
    }
    // A sprite with more vertices than PSGeometry::MaxVertices is refused.
    if (g->_vertexCount > PSGeometry::MaxVertices) {
        Logger::error("[PSParticleSystem::init] (add_layer) layer '%s' refused: sprite geometry '%s' has %u vertices "
                      "in: '%s'",
                      layer.name, sprite->name.c_str(), g->_vertexCount, path.c_str());
        return false;
    }
    return true;
}

// lastName belongs to init and carries the most recent name from one block to the next.
void PSParticleSystem::readEmitter(CTokenizer& t, const std::string& path, char* lastName) {
    PSEmitterType emitter;
    for (;;) {
        const std::string key = t.NextToken();
        if (key == "}") {
            // A block without a name repeats the previous block's name.
            std::memcpy(emitter.name, lastName, PSNameCapacity + 1);
            _emitterTypes.push_back(emitter);
            return;
        }
        if (key == "name") {
            copyName(lastName, t.ReadToken());
        } else if (key == "particles_are_local") {
            emitter.particlesAreLocal = t.ReadBool();
        } else if (key == "offset") {
            emitter.offset = t.ReadFloat();
        } else if (key == "loop") {
            // The count comes before ':' and the delay range after it. Counts of 1 or less become
            // 1: 0 gives 1 and 3 gives 3.
            int32_t n = t.ReadInt();
            t.Skip(":");
            emitter.loopDelay = readRange(t);
            emitter.loop = n <= 1 ? 1 : n;
        } else if (key == "disable_rotation") {
            emitter.disableRotation = t.ReadBool();
        } else if (key == "add_layer") {
            // Stores an index rather than a pointer because _layerTypes can still grow, and
            // reallocate, as later layers are read. Here the first layer with the name wins,
            // whereas copy_layer takes the last.
            const std::string name = t.NextToken();
            int32_t index = -1;
            for (size_t i = 0; i < _layerTypes.size(); ++i) {
                if (name == _layerTypes[i].name) {
                    index = (int32_t)i;
                    break;
                }
            }
            if (index < 0)
                Logger::error("[PSParticleSystem::init] (add_layer) invalid layer name: '%s' in: '%s'", name.c_str(),
                              path.c_str());
            else if (acceptLayer(_layerTypes[(size_t)index], path))
                emitter.layers.push_back(index);
        } else {
            unexpected("[emitter]", key, path);
        }
    }
}

// A null or empty name finds nothing; otherwise the first type with that name is returned.
const PSEmitterType* PSParticleSystem::findEmitterType(const char* name) const {
    if (!name || !*name)
        return nullptr;
    for (const PSEmitterType& type : _emitterTypes)
        if (std::strcmp(type.name, name) == 0)
            return &type;
    return nullptr;
}

// Only null is rejected. An empty name is searched for like any other name.
const PSLayerType* PSParticleSystem::findLayerType(const char* name) const {
    if (!name)
        return nullptr;
    for (const PSLayerType& type : _layerTypes)
        if (std::strcmp(type.name, name) == 0)
            return &type;
    return nullptr;
}
