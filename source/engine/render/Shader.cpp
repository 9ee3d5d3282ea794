/*
 * Holds a shader's source text and the uniforms it owns, each uniform caching its last value. The
 * write functions check the uniform's type, compare the new value with the cached one, and set
 * `_changed` only when it differs, so unchanged values cost nothing downstream. StandardUniforms
 * looks up the usual uniforms by name once per shader. Uniforms dropped by clearUniforms stay
 * owned by the shader until it is destroyed.
 */
#include "engine/render/Shader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/file.h"

const char* const kAttribVertPos = "vertPos";
const char* const kAttribTexCoords0 = "texCoords0";
const char* const kAttribVertNormal = "vertNormal";
const char* const kAttribVertColor = "vertColor";

// All bits set: a NaN that no real value compares equal to.
static void fillNaN(float* values, int count) { std::memset(values, 0xff, sizeof(float) * count); }

ShaderUniform::ShaderUniform(const char* name) : _name(name ? name : "") {}

ShaderUniform::~ShaderUniform() {}

// NaN compares unequal to every float, so the first write of any real value to these uniforms
// counts as a change.
Vector3ShaderUniform::Vector3ShaderUniform(const char* name) : ShaderUniform(name) { fillNaN(_value, 3); }
Vector4ShaderUniform::Vector4ShaderUniform(const char* name) : ShaderUniform(name) { fillNaN(_value, 4); }
Matrix3ShaderUniform::Matrix3ShaderUniform(const char* name) : ShaderUniform(name) { fillNaN(_value, 9); }
Matrix4ShaderUniform::Matrix4ShaderUniform(const char* name) : ShaderUniform(name) { fillNaN(_value, 16); }

// Returns false for a null uniform, a type mismatch or equal values. For example, cached {1,2,3}
// and new {1,2,4} differ at index 2, so all three floats are copied and the uniform is marked
// changed. A NaN in the new value always differs.
static bool writeFloats(ShaderUniform* uniform, int type, const float* value, int count) {
    if (!uniform || uniform->getType() != type)
        return false;
    float* cached = static_cast<float*>(uniform->getValue());
    bool differs = false;
    for (int i = 0; i < count; ++i) {
        if (cached[i] != value[i]) {
            differs = true;
            break;
        }
    }
    if (!differs)
        return false;
    std::memcpy(cached, value, sizeof(float) * count);
    uniform->_changed = 1;
    return true;
}

// Used for matrices: the bits are compared instead of the float values. So 0.0 against -0.0 counts
// as a change, while a NaN cached with the same bits counts as none.
static bool writeBytes(ShaderUniform* uniform, int type, const float* value, int count) {
    if (!uniform || uniform->getType() != type)
        return false;
    void* cached = uniform->getValue();
    if (std::memcmp(cached, value, sizeof(float) * count) == 0)
        return false;
    std::memcpy(cached, value, sizeof(float) * count);
    uniform->_changed = 1;
    return true;
}

bool writeUniformFloat(ShaderUniform* uniform, float value) { return writeFloats(uniform, UniformFloat, &value, 1); }
bool writeUniformVector3(ShaderUniform* uniform, const float value[3]) { return writeFloats(uniform, UniformVector3, value, 3); }
bool writeUniformVector4(ShaderUniform* uniform, const float value[4]) { return writeFloats(uniform, UniformVector4, value, 4); }
bool writeUniformMatrix3(ShaderUniform* uniform, const float value[9]) { return writeBytes(uniform, UniformMatrix3, value, 9); }
bool writeUniformMatrix4(ShaderUniform* uniform, const float value[16]) { return writeBytes(uniform, UniformMatrix4, value, 16); }

bool writeUniformSampler(ShaderUniform* uniform, int32_t unit) {
    if (!uniform || uniform->getType() != UniformSampler)
        return false;
    int32_t* cached = static_cast<int32_t*>(uniform->getValue());
    if (*cached == unit)
        return false;
    *cached = unit;
    uniform->_changed = 1;
    return true;
}

// Each slot is null when the shader has no uniform of that name. With withSamplers false, every
// tex slot is null.
void StandardUniforms::fill(Shader& shader, bool withSamplers) {
    char name[32];
    projMat = shader.getUniform("projMat");
    viewMat = shader.getUniform("viewMat");
    normalMat = shader.getUniform("normalMat");
    worldMat = shader.getUniform("worldMat");
    fogDistance = shader.getUniform("fogDistance");
    for (int i = 0; i < TextureUnits; ++i) {
        std::snprintf(name, sizeof(name), "tex%d", i);
        tex[i] = withSamplers ? shader.getUniform(name) : nullptr;
    }
    for (int i = 0; i < LightSlots; ++i) {
        std::snprintf(name, sizeof(name), "light%dColor", i);
        lightColor[i] = shader.getUniform(name);
        std::snprintf(name, sizeof(name), "light%dDirection", i);
        lightDirection[i] = shader.getUniform(name);
        std::snprintf(name, sizeof(name), "light%dPos", i);
        lightPos[i] = shader.getUniform(name);
    }
    aabbSize = shader.getUniform("aabbSize");
    color = shader.getUniform("color");
    materialEmit = shader.getUniform("materialEmit");
    meshColor = shader.getUniform("meshColor");
    uvOffset = shader.getUniform("uvOffset");
    time = shader.getUniform("time");
}

Shader::Shader() {}

// Both the live and the retired uniforms belong to the shader, so both lists are deleted here.
Shader::~Shader() {
    std::free(_source);
    for (ShaderUniform* u : _uniforms)
        delete u;
    for (ShaderUniform* u : _retired)
        delete u;
}

// A linear search that returns the first uniform whose name matches exactly. Returns null for a
// null name or an absent uniform.
ShaderUniform* Shader::getUniform(const char* name) {
    if (!name)
        return nullptr;
    for (ShaderUniform* u : _uniforms) {
        if (u->_name == name)
            return u;
    }
    return nullptr;
}

// Clearing `_buildFailed` lets a reloaded source be judged afresh by the next build. The extra
// zeroed byte keeps the source NUL-terminated. A null handle or an empty file leaves an all-zero
// buffer, and a failed allocation leaves a null source of length 0.
void Shader::loadSource(File& file) {
    std::free(_source);
    _source = nullptr;
    _buildFailed = 0;
    _sourceLength = file.size();
    _source = static_cast<char*>(std::calloc((size_t)_sourceLength + 1, 1));
    if (!_source) {
        _sourceLength = 0;
        return;
    }
    // Read straight from the handle so a short read keeps what arrived; the rest stays zero.
    if (file.handle() && _sourceLength > 0)
        (void)std::fread(_source, 1, _sourceLength, file.handle());
}

// The uniforms are retired rather than deleted, so pointers already handed out, such as those in
// StandardUniforms, stay valid until the shader is destroyed.
void Shader::clearUniforms() {
    _retired.insert(_retired.end(), _uniforms.begin(), _uniforms.end());
    _uniforms.clear();
}
