/*
 * Declares, for each Metal shader the game draws with, the uniforms it reads and the vertex
 * attributes it takes, and registers one instance of each under its shader file path. The
 * MetalGameShader helpers add shared groups (camera matrices, world matrix, four lights, padding
 * floats, the standard vertex layout) through addUniform, whose first argument picks uniform
 * struct 0 or 1, and addAttribute. Each constructor lists a struct's uniforms in sequence, padding
 * included. registerMetalShaders calls registerOne for every shader; a path already registered
 * keeps the shader it had.
 */
#include "game/metal/MetalShaders.h"

#include "engine/render/Geometry.h"
#include "engine/render/ResourceManager.h"
#include "engine/utils.h"

// Four attributes in a fixed order: position (3 floats), first texture coordinates (2), normal
// (3), then colour, which floatColour makes three floats and otherwise four unsigned bytes.
void MetalGameShader::addStandardAttributes(bool floatColour) {
    addAttribute(GeometryAttribute::TypeFloat, 3, "vertPos");
    addAttribute(GeometryAttribute::TypeFloat, 2, "texCoords0");
    addAttribute(GeometryAttribute::TypeFloat, 3, "vertNormal");
    if (floatColour)
        addAttribute(GeometryAttribute::TypeFloat, 3, "vertColor");
    else
        addAttribute(GeometryAttribute::TypeUnsignedByte, 4, "vertColor");
}

void MetalGameShader::addCamera() {
    // The projection and view matrices always go in struct 0.
    addUniform(0, UniformMatrix4, "projMat");
    addUniform(0, UniformMatrix4, "viewMat");
}

void MetalGameShader::addCameraAndWorld() {
    addCamera();
    addUniform(0, UniformMatrix4, "worldMat");
}

void MetalGameShader::addLights() {
    static const char* const kColours[4] = {"light0Color", "light1Color", "light2Color", "light3Color"};
    static const char* const kDirections[4] = {"light0Direction", "light1Direction", "light2Direction",
                                               "light3Direction"};
    // All four colours are declared before any direction, each a 3-vector in struct 0.
    for (const char* name : kColours)
        addUniform(0, UniformVector3, name);
    for (const char* name : kDirections)
        addUniform(0, UniformVector3, name);
}

void MetalGameShader::addPadding(int structID, int count) {
    static const char* const kNames[3] = {"padding0", "padding1", "padding2"};
    // Adds at most three padding floats to the struct: a count of five still adds three, zero or
    // less adds none.
    for (int i = 0; i < count && i < 3; ++i)
        addUniform(structID, UniformFloat, kNames[i]);
}

DecalShader::DecalShader() {
    addCameraAndWorld();
    addStandardAttributes(false);
}

ParticlesShader::ParticlesShader() {
    addCameraAndWorld();
    addStandardAttributes(false);
}

// The post-processing shaders (brightpass, both blurs, combine) declare no camera or world matrix
// and take float colours.
BrightpassShader::BrightpassShader() {
    addUniform(0, UniformFloat, "hdrBrightThres");
    addUniform(0, UniformFloat, "hdrBrightOffset");
    addStandardAttributes(true);
}

BlurHShader::BlurHShader() {
    addUniform(0, UniformVector3, "u_textureSize");
    addStandardAttributes(true);
}

BlurVShader::BlurVShader() {
    addUniform(0, UniformVector3, "u_textureSize");
    addStandardAttributes(true);
}

CombineShader::CombineShader() {
    addUniform(0, UniformFloat, "hdrExposure");
    addStandardAttributes(true);
}

DebugDrawShader::DebugDrawShader() {
    addCameraAndWorld();
    // Debug lines carry their colour as three floats, as every geometry the engine fills in code.
    addStandardAttributes(true);
}

MenuShader::MenuShader() {
    // The menu and text shaders keep the camera in struct 0 and the per-object world matrix and
    // colour in struct 1.
    addCamera();
    addUniform(1, UniformMatrix4, "worldMat");
    addUniform(1, UniformVector4, "meshColor");
    addStandardAttributes(false);
}

ModelShader::ModelShader() {
    addCamera();
    addLights();
    addUniform(0, UniformVector4, "meshColor");
    addUniform(0, UniformFloat, "morphFactor");
    addUniform(0, UniformFloat, "fogDistance");
    // Where a shader pads, its single floats in one struct come to four: here morphFactor,
    // fogDistance and two pads in struct 0, and materialEmit with three pads in struct 1.
    addPadding(0, 2);
    addUniform(1, UniformMatrix4, "worldMat");
    addUniform(1, UniformMatrix3, "normalMat");
    addUniform(1, UniformFloat, "materialEmit");
    addPadding(1, 3);
    addStandardAttributes(false);
}

int ModelShader::getUniformSize() {
    XAssert(0, "0", "source/game/metal/ModelShader", 23);
    return 0;
}

TextShader::TextShader() {
    addCamera();
    addUniform(1, UniformMatrix4, "worldMat");
    addUniform(1, UniformVector4, "meshColor");
    addStandardAttributes(true);
}

ModelRefShader::ModelRefShader() {
    addCamera();
    addLights();
    addUniform(0, UniformFloat, "morphFactor");
    addUniform(0, UniformFloat, "materialEmit");
    addUniform(0, UniformFloat, "fogDistance");
    // The fourth float of struct 0 is declared by name here rather than through addPadding.
    addUniform(0, UniformFloat, "padding2");
    addUniform(1, UniformMatrix4, "worldMat");
    addUniform(1, UniformMatrix3, "normalMat");
    addStandardAttributes(false);
}

StencilMaskShader::StencilMaskShader() {
    addCameraAndWorld();
    addStandardAttributes(false);
}

MenuProgressbarShader::MenuProgressbarShader() {
    addCameraAndWorld();
    addUniform(0, UniformVector4, "meshColor");
    addUniform(0, UniformFloat, "progressbarIntensity");
    addPadding(0, 3);
    addStandardAttributes(false);
}

UVScrollShader::UVScrollShader() {
    addCamera();
    addUniform(0, UniformFloat, "morphFactor");
    addPadding(0, 3);
    addUniform(1, UniformMatrix4, "worldMat");
    addUniform(1, UniformVector4, "meshColor");
    addUniform(1, UniformVector3, "uvOffset");
    addStandardAttributes(false);
}

SkyShader::SkyShader() {
    addCameraAndWorld();
    addStandardAttributes(false);
}

OutlineShader::OutlineShader() {
    addCameraAndWorld();
    addUniform(0, UniformVector4, "outlineColor");
    addUniform(0, UniformFloat, "morphFactor");
    addPadding(0, 3);
    addStandardAttributes(false);
}

template <class T>
static void registerOne(const char* file) {
    ResourceManager& rm = ResourceManager::instance();
    T* shader = new T();
    // registerShader takes a new instance on every call; whether it kept it is judged by looking
    // the path up afterwards.
    rm.registerShader(file, shader);
    // A name registered before keeps its first shader; this one is then nobody's.
    auto it = rm._shaders.find(file);
    if (it == rm._shaders.end() || it->second != shader)
        delete shader;
}

int registerMetalShaders() {
    registerOne<DecalShader>("shaders/decal.shader");
    registerOne<ParticlesShader>("particles/particles.shader");
    registerOne<BrightpassShader>("shaders/brightpass.shader");
    registerOne<BlurHShader>("shaders/blur_h.shader");
    registerOne<BlurVShader>("shaders/blur_v.shader");
    registerOne<CombineShader>("shaders/combine.shader");
    registerOne<DebugDrawShader>("shaders/debugdraw.shader");
    registerOne<MenuShader>("shaders/menu.shader");
    registerOne<ModelShader>("shaders/model.shader");
    registerOne<TextShader>("shaders/text.shader");
    registerOne<ModelRefShader>("shaders/model_ref.shader");
    registerOne<StencilMaskShader>("shaders/stencilmask.shader");
    registerOne<MenuProgressbarShader>("shaders/menu_progressbar.shader");
    registerOne<UVScrollShader>("shaders/uvscroll.shader");
    registerOne<SkyShader>("shaders/sky.shader");
    registerOne<OutlineShader>("shaders/outline.shader");
    // Always returns 1.
    return 1;
}
