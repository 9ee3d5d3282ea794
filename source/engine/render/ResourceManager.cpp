#include "engine/render/ResourceManager.h"

#include <cstring>
#include <vector>

#include "engine/file.h"
#include "engine/font/TextFont.h"
#include "engine/render/Geometry.h"
#include "engine/render/Material.h"
#include "engine/render/Render.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture.h"
#include "engine/utils.h"

ResourceManager& ResourceManager::instance() {
    static ResourceManager* manager = new ResourceManager();
    return *manager;
}

Geometry* ResourceManager::getGeometry(const std::string& name) {
    auto it = _geometries.find(name);
    if (it != _geometries.end())
        return it->second;
    Geometry* geometry = new Geometry();
    _geometries[name] = geometry;
    return geometry;
}

Material* ResourceManager::getMaterial(const std::string& name) {
    auto it = _materials.find(name);
    if (it != _materials.end())
        return it->second;
    std::string fileName = name;
    if (fileName.find(".xml") != std::string::npos)
        fileName.replace(fileName.size() - 3, 3, "txt");
    File file;
    if (!file.open(fileName.c_str(), "rt", StoreAuto, 1))
        return nullptr;  // not cached: the next request looks again
    Material* material = new Material();
    material->_name = name;
    std::string fault;
    // A documents' copy that does not read whole, or names no shader to draw with, gives way to
    // the bundle's file.
    LogHold held(File::readsDataCopy(fileName.c_str()));
    if (!material->load(file, &fault) &&
        File::setAsideDataCopy(fileName.c_str(), "ResourceManager::getMaterial", fault, &held) &&
        file.open(fileName.c_str(), "rt", StoreAuto, 1)) {
        delete material;
        material = new Material();
        material->_name = name;
        material->load(file);
    }
    _materials[name] = material;
    return material;
}

Shader* ResourceManager::getShader(const std::string& name) {
    auto it = _shaders.find(name);
    if (it != _shaders.end())
        return it->second;
    File file;
    if (!file.open(name.c_str(), "rb", StoreAuto, 1, kMaxTextFileBytes))
        return nullptr;
    Shader* shader = new Shader();
    shader->_file = name;
    // A documents' copy the back end cannot build gives way to the bundle's file.
    LogHold held(File::readsDataCopy(name.c_str()));
    shader->loadSource(file);
    if (Render* render = Render::current()) {
        render->createShader(shader);
        if (shader->_buildFailed &&
            File::setAsideDataCopy(name.c_str(), "ResourceManager::getShader", "does not compile", &held) &&
            file.open(name.c_str(), "rb", StoreAuto, 1, kMaxTextFileBytes)) {
            shader->loadSource(file);
            render->createShader(shader);
        }
    }
    _shaders[name] = shader;
    return shader;
}

Texture* ResourceManager::getTexture(const std::string& name) { return getTexture(name, TextureSettings()); }

Texture* ResourceManager::getTexture(const std::string& name, const TextureSettings& settings) {
    std::string key = name;
    if (!settings.isDefault()) {
        uint32_t aniso = 0;
        std::memcpy(&aniso, &settings.maxAniso, sizeof aniso);
        key.push_back('\0');
        key += formatString("%d %08x %u %u %u", settings.addressMode, aniso, settings.mipMaps, settings.colorizer,
                            settings.colorizerFirst);
    }
    auto it = _textures.find(key);
    if (it != _textures.end())
        return it->second;
    Texture* texture = loadTextureFile(name, "ResourceManager::getTexture");
    if (!texture)
        return nullptr;
    texture->_file = name;
    texture->_settings = settings;
    if (!settings.isDefault())
        settings.applyTo(*texture);
    _textures[key] = texture;
    return texture;
}

Texture* ResourceManager::loadTextureFile(const std::string& name, const char* where) {
    File file;
    if (!file.open(name.c_str(), "rb", StoreAuto, 1, kMaxPictureFileBytes))
        return nullptr;
    Texture* texture = new Texture();
    LogHold held(File::readsDataCopy(name.c_str()));
    texture->load(file);
    if (texture->_format == TextureNone && File::setAsideDataCopy(name.c_str(), where, "cannot be decoded", &held) &&
        file.open(name.c_str(), "rb", StoreAuto, 1, kMaxPictureFileBytes))
        texture->load(file);
    return texture;
}

bool ResourceManager::hasTextureFile(const std::string& name) {
    if (_textures.count(name))
        return true;
    File file;
    return file.open(name.c_str(), "rb", StoreAuto, 1, kMaxPictureFileBytes);
}

void ResourceManager::registerShader(const std::string& name, Shader* shader) {
    shader->validateUniforms();
    _shaders.emplace(name, shader);  // a name already cached keeps its first shader
}

void ResourceManager::uploadMaterialTextures(Material& material) {
    // Without a renderer nothing can take the pixels, so the memory copies are kept for later.
    Render* render = Render::current();
    if (!render)
        return;
    for (Texture* texture : material._textures) {
        if (texture->_levelCount != 0 && !texture->_levels.empty() && texture->_levels[0])
            render->uploadTexture(texture);
    }
    for (Texture* texture : material._textures)
        texture->freeData();
}

void ResourceManager::uploadAll() {
    Render* render = Render::current();
    if (!render)
        return;
    for (auto& entry : _textures) {
        Texture* texture = entry.second;
        if (texture->_reload)
            render->deleteTexture(texture);
        render->uploadTexture(texture);
        texture->_reload = 0;
        texture->freeData();
    }
    for (auto& entry : _shaders)
        render->createShader(entry.second);
    std::vector<Geometry*> statics;
    for (auto& entry : _geometries) {
        Geometry* geometry = entry.second;
        if (geometry->isDynamic()) {
            render->createGeometry(geometry);
        } else if (!geometry->_deviceBuffers && geometry->_vertices && geometry->_vertexCount > 0) {
            // Packed once: a geometry already in device buffers may have released its memory copy.
            statics.push_back(geometry);
        }
    }
    if (!statics.empty())
        render->batchGeometries(statics);
}

// Fonts are the font module's: the virtual destructor runs its code, so this library needs no
// link to it. The type check of the undefined-behaviour sanitizer would ask for the font type's
// run-time type information, which lives in the font module, so it is left out here.
__attribute__((no_sanitize("vptr"))) static void releaseFont(TextFont* font) { delete font; }

void ResourceManager::resetForTests() {
    for (auto& e : _materials)
        delete e.second;
    for (auto& e : _textures)
        delete e.second;
    // Program records belong to the back end that made them.
    Render* render = Render::current();
    for (auto& e : _shaders) {
        if (render && e.second->_program)
            render->deleteShader(e.second);
        delete e.second;
    }
    for (auto& e : _geometries)
        delete e.second;
    _materials.clear();
    _textures.clear();
    _shaders.clear();
    _geometries.clear();
    for (auto& e : _fonts)
        releaseFont(e.second);
    _fonts.clear();
}
