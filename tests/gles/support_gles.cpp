/*
 * Implements the pixel-test fixture and its helpers. SetUp binds a renderer and a fixed-size game
 * to the process's one headless EGL context. The factory methods build shaders, materials, quads,
 * meshes and render targets, and the fixture keeps them until TearDown. A test adds meshes to
 * targets, calls frame() to render, then reads pixels back by binding the screen's or a target's
 * framebuffer. TearDown undoes SetUp: meshes leave targets before they are destroyed, shader
 * programs are freed through the renderer before the resource manager is reset, and the renderer
 * goes last, with any GL error left over failing the test.
 */
#include "support_gles.h"

#include <GLES2/gl2.h>

#include <cstdlib>
#include <cstring>

#include "engine/render/ResourceManager.h"
#include "engine/render/Shader.h"
#include "engine/utils.h"

namespace glestest {

// The low byte is red: 0xff0000ff gives (255, 0, 0, 255).
Rgba unpack(uint32_t packed) {
    Rgba c;
    c.r = (int)(packed & 0xff);
    c.g = (int)((packed >> 8) & 0xff);
    c.b = (int)((packed >> 16) & 0xff);
    c.a = (int)(packed >> 24);
    return c;
}

::testing::AssertionResult near(const Rgba& got, const Rgba& want, int tolerance) {
    // The comparison is inclusive per channel. With the default tolerance of 3, a 252 where 255 is
    // wanted passes and 251 fails; the failure message gives both colours.
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance && std::abs(got.a - want.a) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.r << ", " << got.g << ", " << got.b << ", " << got.a
                                         << "), want (" << want.r << ", " << want.g << ", " << want.b << ", "
                                         << want.a << ")";
}

Geometry* makeQuad(float x0, float y0, float x1, float y1, float z, bool clockwise) {
    Geometry* g = new Geometry();
    static const char* const kNames[4] = {"vertPos", "texCoords0", "vertNormal", "vertColor"};
    static const uint8_t kComponents[4] = {3, 2, 3, 3};
    for (int i = 0; i < 4; ++i) {
        GeometryAttribute a;
        a.components = kComponents[i];
        a.name = kNames[i];
        g->_attributes.push_back(a);
    }
    g->updateStride();
    g->_vertexCount = 4;
    g->_indexCount = 6;
    // Each vertex is eleven floats, 3 + 2 + 3 + 3 as the attributes above: position, texture
    // coordinates at the corners, normal +Z, then white. Vertex 0 is (x0, y0), 1 is (x1, y0), 2 is
    // (x0, y1) and 3 is (x1, y1).
    const float v[4][11] = {{x0, y0, z, 0, 0, 0, 0, 1, 1, 1, 1},
                            {x1, y0, z, 1, 0, 0, 0, 1, 1, 1, 1},
                            {x0, y1, z, 0, 1, 0, 0, 1, 1, 1, 1},
                            {x1, y1, z, 1, 1, 0, 0, 1, 1, 1, 1}};
    g->_vertices = static_cast<uint8_t*>(std::malloc(sizeof(v)));
    std::memcpy(g->_vertices, v, sizeof(v));
    // With x right and y up, 0-1-2 and 2-1-3 turn counter-clockwise; the clockwise list swaps the
    // last two of each triangle.
    const uint16_t ccw[6] = {0, 1, 2, 2, 1, 3};
    const uint16_t cw[6] = {0, 2, 1, 2, 3, 1};
    g->_indices = static_cast<uint16_t*>(std::malloc(sizeof(ccw)));
    std::memcpy(g->_indices, clockwise ? cw : ccw, sizeof(ccw));
    // The adjacency list is a plain copy of the draw indices.
    g->_adjacencyIndices = static_cast<uint16_t*>(std::malloc(sizeof(ccw)));
    std::memcpy(g->_adjacencyIndices, g->_indices, sizeof(ccw));
    // The bounds are flat, with both corners at depth z.
    g->_boundsMin = Vector3(x0, y0, z);
    g->_boundsMax = Vector3(x1, y1, z);
    return g;
}

const char* const kCopyShader = R"(
#ifdef GL_ES
precision mediump float;
#endif
varying vec2 vUv;
#ifdef VERTEX_SHADER
attribute vec3 vertPos;
attribute vec2 texCoords0;
void main() { gl_Position = vec4(vertPos.xy, 0.0, 1.0); vUv = texCoords0; }
#endif
#ifdef FRAGMENT_SHADER
uniform sampler2D tex0;
void main() { gl_FragColor = texture2D(tex0, vUv); }
#endif
)";

const char* const kTexturedShader = R"(
#ifdef GL_ES
precision mediump float;
#endif
varying vec2 vUv;
#ifdef VERTEX_SHADER
attribute vec3 vertPos;
attribute vec2 texCoords0;
uniform mat4 projMat;
uniform mat4 viewMat;
uniform mat4 worldMat;
void main() { gl_Position = projMat * (viewMat * (worldMat * vec4(vertPos, 1.0))); vUv = texCoords0; }
#endif
#ifdef FRAGMENT_SHADER
uniform sampler2D tex0;
uniform vec4 meshColor;
void main() { gl_FragColor = texture2D(tex0, vUv) * meshColor; }
#endif
)";

void GlesTest::SetUp() {
    // An ASSERT here ends SetUp early with render still null, which is why TearDown checks render
    // before using it.
    context = EglHeadless::shared(kWidth, kHeight);
    ASSERT_NE(context, nullptr) << "no headless EGL context";
    _game.reset(new FixedSizeGame((float)context->width(), (float)context->height()));
    IGame::setInstance(_game.get());
    ResourceManager::instance().resetForTests();
    render = OpenGLES2Render::create();
}

void GlesTest::TearDown() {
    // Every mesh is taken off every target before the meshes are destroyed, so no target is left
    // holding one.
    for (auto& t : _targets)
        for (auto& m : _meshes) t->removeMesh(m.get());
    _meshes.clear();
    _targets.clear();
    _materials.clear();
    _geometries.clear();
    if (render) {
        // Shaders do not free their program records; the back end does.
        for (auto& entry : ResourceManager::instance()._shaders) render->deleteShader(entry.second);
    }
    ResourceManager::instance().resetForTests();
    if (render) {
        // The targets were already destroyed with _targets, so the renderer's list is emptied and
        // the current renderer unset before the renderer is deleted.
        render->targets.clear();
        Render::setCurrent(nullptr);
        delete render;
        render = nullptr;
    }
    IGame::setInstance(nullptr);
    _game.reset();
    // This check runs last, so a GL error left by the test or by this teardown fails the test.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

Shader* GlesTest::shader(const std::string& name, const char* source) {
    Shader* s = new Shader();
    const size_t length = std::strlen(source);
    // A zeroed buffer one byte longer than the text keeps it terminated; _sourceLength counts the
    // text without the terminator.
    s->_source = static_cast<char*>(std::calloc(length + 1, 1));
    std::memcpy(s->_source, source, length);
    s->_sourceLength = (uint32_t)length;
    s->_file = name;
    // The shader is built now and then registered, so TearDown's loop over the manager's shaders
    // deletes its program.
    render->createShader(s);
    ResourceManager::instance().registerShader(name, s);
    return s;
}

Material* GlesTest::material(Shader* s, Vector4 colour, int blendMode, int orderID) {
    _materials.emplace_back(new Material());
    Material* m = _materials.back().get();
    m->_shader = s;
    m->_colour = colour;
    m->_blendMode = blendMode;
    m->_orderID = orderID;
    return m;
}

// Takes ownership of a geometry made elsewhere, such as by makeQuad.
Geometry* GlesTest::geometry(Geometry* g) {
    _geometries.emplace_back(g);
    return g;
}

Mesh* GlesTest::mesh(Geometry* g, Material* m) {
    _meshes.emplace_back(new Mesh());
    Mesh* mesh = _meshes.back().get();
    // The material is only borrowed; the fixture owns both it and the geometry.
    mesh->setGeometry(g, -1, -1);
    mesh->_material = m;
    return mesh;
}

RenderTarget* GlesTest::screen(const std::string& name) {
    // The target is owned by _targets and destroyed in TearDown.
    RenderTarget* t = render->createRenderTarget();
    t->_name = name;
    _targets.emplace_back(t);
    return t;
}

RenderTarget* GlesTest::offscreen(const std::string& name, uint16_t w, uint16_t h, uint32_t flags) {
    RenderTarget* t = screen(name);
    // An offscreen target starts out as a screen target; _external is then cleared and the target
    // gets its own size and buffer flags.
    t->_external = 0;
    t->_width = w;
    t->_height = h;
    t->_flags = flags;
    return t;
}

void GlesTest::frame() {
    // No buffer swap follows, so the pixel reads see whatever framebuffer they bind.
    render->beginFrame();
    render->render();
}

Rgba GlesTest::screenPixel(int x, int y) {
    // A negative default framebuffer is read as 0, the context's own surface.
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)std::max(render->defaultFramebuffer, 0));
    return unpack(EglHeadless::readPixel(x, y));
}

Rgba GlesTest::targetPixel(RenderTarget* target, int x, int y) {
    auto* fb = static_cast<DeviceFramebuffer*>(target->_framebuffer);
    // A target without a framebuffer reads as (0, 0, 0, 0).
    if (!fb) return Rgba();
    glBindFramebuffer(GL_FRAMEBUFFER, fb->framebuffer);
    return unpack(EglHeadless::readPixel(x, y));
}

std::vector<uint8_t> GlesTest::targetPixels(RenderTarget* target, int width, int height) {
    auto* fb = static_cast<DeviceFramebuffer*>(target->_framebuffer);
    // The result is empty when the target has no framebuffer; otherwise it is the lower-left width
    // × height block as EglHeadless::readPixels returns it.
    if (!fb) return {};
    glBindFramebuffer(GL_FRAMEBUFFER, fb->framebuffer);
    return EglHeadless::readPixels(0, 0, width, height);
}

}  // namespace glestest
