// Device resources on Mesa: shader builds and their logs, texture uploads (also asked for from
// another thread), packed static geometry and the vertex-array cache.

#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/render/ResourceManager.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture.h"
#include "support_gles.h"

namespace glestest {
namespace {

// A texture of w x h pixels of one RGBA colour, not uploaded.
Texture* solidTexture(uint16_t w, uint16_t h, const uint8_t rgba[4]) {
    Texture* t = new Texture();
    t->_format = TextureRGBA;
    t->_width = w;
    t->_height = h;
    t->_levelCount = t->_levelsLoaded = 1;
    // One RGBA level of w*h*4 bytes; the size_t cast keeps the product out of int arithmetic, and
    // a 2 x 2 texture gets 16 bytes filled with four copies of the colour.
    uint8_t* level = static_cast<uint8_t*>(std::malloc((size_t)w * h * 4));
    for (size_t i = 0; i < (size_t)w * h; ++i) std::memcpy(level + i * 4, rgba, 4);
    t->_levels.push_back(level);
    return t;
}

// Serves frames until done is set (at most two seconds).
// Serves the render thread's queues until the loader thread is done. There is no deadline short
// of a real hang: under a sanitizer on a loaded machine the loader can take many seconds, and a
// loader still waiting when the serving stops would block join() forever.
void serveFramesUntil(OpenGLES2Render* render, const std::atomic<bool>& done) {
    // The two-minute limit only catches a loader that will never finish.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done) {
        if (std::chrono::steady_clock::now() > end) {
            std::fprintf(stderr, "the loader thread never finished: stopping\n");
            // Aborting rather than returning matters here: the caller joins the loader next, and a
            // loader still waiting would block that join for good.
            std::abort();
        }
        // Each pass runs one frame start on this thread, which is where the loader's queued
        // request is carried out; one millisecond of sleep keeps the loop from spinning flat out.
        render->beginFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

using Resources = GlesTest;

// Each case builds one shader under its own name, then checks whether it linked and what was
// logged: one exact message for a failed stage or link, and nothing at all for a good build.
TEST_F(Resources, ShaderBuildsWriteTheirLogsOnlyWhenThereIsSomethingToSay) {
    struct Case {
        const char* name;
        const char* source;
        bool linked;
        const char* log;
    };
    const Case cases[] = {
        {"good", kFlatShader, true, nullptr},
        {"vertex", "#ifdef VERTEX_SHADER\nvoid main() { gl_Position = nonsense; }\n#endif\n"
                   "#ifdef FRAGMENT_SHADER\nvoid main() { gl_FragColor = vec4(1.0); }\n#endif\n",
         false, "the vertex stage of 'test/vertex' does not compile"},
        {"fragment", "#ifdef VERTEX_SHADER\nvoid main() { gl_Position = vec4(0.0); }\n#endif\n"
                     "#ifdef FRAGMENT_SHADER\nvoid main() { gl_FragColor = nonsense; }\n#endif\n",
         false, "the fragment stage of 'test/fragment' does not compile"},
        {"link", "#ifdef GL_ES\nprecision mediump float;\n#endif\n"
                 "#ifdef VERTEX_SHADER\nvoid main() { gl_Position = vec4(0.0); }\n#endif\n"
                 "#ifdef FRAGMENT_SHADER\nvarying vec3 missing;\nvoid main() { gl_FragColor = vec4(missing, 1.0); }\n#endif\n",
         false, "the stages of 'test/link' do not link"},
        {"runtime", "#ifndef RUNTIME\nbroken\n#endif\n"
                    "#ifdef VERTEX_SHADER\nvoid main() { gl_Position = vec4(0.0); }\n#endif\n"
                    "#ifdef FRAGMENT_SHADER\nvoid main() { gl_FragColor = vec4(1.0); }\n#endif",  // no final newline
         true, nullptr},
    };
    for (const Case& c : cases) {
        // The log capture is created before the build, so only the lines written for this case are
        // counted.
        LogLines log;
        Shader* s = shader(std::string("test/") + c.name, c.source);
        EXPECT_EQ(s->_program != nullptr, c.linked) << c.name;
        if (c.log) {
            EXPECT_EQ(log.count(c.log), 1) << c.name;
            // A failed build leaves the shader with no uniforms.
            EXPECT_TRUE(s->_uniforms.empty());
        } else {
            // On failure the first logged line is printed as well, so the unexpected message shows
            // in the test output.
            EXPECT_TRUE(log.lines.empty()) << c.name << ": " << (log.lines.empty() ? "" : log.lines[0]);
        }
    }
}

TEST_F(Resources, LinkingBuildsTheUniformsAndTheStandardTable) {
    Shader* s = shader("test/textured", kTexturedShader);
    ASSERT_NE(s->_program, nullptr);
    auto* program = static_cast<ShaderProgram*>(s->_program);
    // After linking, the program's standard table points at the uniforms the source declares; the
    // textured shader declares a world matrix and one sampler.
    ASSERT_NE(program->worldMat, nullptr);
    EXPECT_EQ(program->worldMat->getType(), UniformMatrix4);
    EXPECT_NE(dynamic_cast<OpenGLES2Matrix4ShaderUniform*>(program->worldMat), nullptr);
    ASSERT_NE(program->tex[0], nullptr);
    // The first sampler is set to texture unit 0. There is no second sampler and no colour
    // uniform, so those table entries stay null.
    EXPECT_EQ(*static_cast<int32_t*>(program->tex[0]->getValue()), 0);
    EXPECT_EQ(program->tex[1], nullptr);
    EXPECT_EQ(program->color, nullptr);
    // Attribute lookup returns -1 for a name the program lacks; two attributes are recorded in
    // all.
    EXPECT_EQ(program->attributeLocation("vertPos") >= 0, true);
    EXPECT_EQ(program->attributeLocation("vertNormal"), -1);
    EXPECT_EQ(program->attributes.size(), 2u);

    // Deleting the program also clears the uniforms reached through the shader, so neither handle
    // survives the delete.
    render->deleteShader(s);
    EXPECT_EQ(s->_program, nullptr);
    EXPECT_EQ(s->getUniform("worldMat"), nullptr);
    render->createShader(s);  // built again on request
    EXPECT_NE(s->_program, nullptr);
}

TEST_F(Resources, TexturesUploadTheirLevelsAndSampling) {
    const uint8_t green[4] = {0, 255, 0, 255};
    std::unique_ptr<Texture> t(solidTexture(4, 4, green));
    // Each sampling setting is read back from GL to check that the upload turned it into the
    // matching texture parameter.
    t->_filter = FilterNearest;
    t->_addressMode = AddressClamp;
    t->_maxAniso = 4;
    render->uploadTexture(t.get());
    ASSERT_NE(t->_deviceTexture, nullptr);
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, static_cast<DeviceTexture*>(t->_deviceTexture)->handle);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, GL_NEAREST);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(value, GL_CLAMP_TO_EDGE);
    GLfloat aniso = 0;
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &aniso);
    EXPECT_FLOAT_EQ(aniso, 4);

    // With mip levels generated, a fresh upload is expected to choose the trilinear minifying
    // filter, even though _filter still asks for nearest.
    t->generateMipMaps();
    render->deleteTexture(t.get());
    EXPECT_EQ(t->_deviceTexture, nullptr);
    render->uploadTexture(t.get());
    glBindTexture(GL_TEXTURE_2D, static_cast<DeviceTexture*>(t->_deviceTexture)->handle);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR_MIPMAP_LINEAR);
}

TEST_F(Resources, CompressedFormatsTheDeviceLacksGetAnEmptyTexture) {
    // PVRTC is missing on this device and ETC1 is present. Both PVRTC variants still get a device
    // texture, with one log line naming PVRTC; ETC1 uploads silently.
    EXPECT_FALSE(render->extensions().pvrtc);  // Mesa has no PVRTC
    struct Case {
        int format;
        int logLines;
    };
    const Case cases[] = {{TexturePVRTC4RGB, 1}, {TexturePVRTC4RGBA, 1}, {TextureETC1, 0}};
    for (const Case& c : cases) {
        std::unique_ptr<Texture> t(new Texture());
        t->_format = c.format;
        t->_width = t->_height = 16;
        t->_levelCount = t->_levelsLoaded = 2;
        // 128 and 32 bytes are the 16 x 16 and 8 x 8 levels at four bits per pixel, zero-filled,
        // since only the upload path is tested.
        t->_levels.push_back(static_cast<uint8_t*>(std::calloc(128, 1)));
        t->_levels.push_back(static_cast<uint8_t*>(std::calloc(32, 1)));
        LogLines log;
        render->uploadTexture(t.get());
        EXPECT_NE(t->_deviceTexture, nullptr) << c.format;
        EXPECT_EQ(log.count("PVRTC"), c.logLines) << c.format;
        // Checking the total number of lines as well as the matches makes sure nothing else was
        // logged.
        EXPECT_EQ(log.lines.size(), (size_t)c.logLines) << c.format;
    }
}

TEST_F(Resources, ATextureAskedForFromAnotherThreadIsUploadedByTheRenderThread) {
    Shader* textured = shader("test/textured", kTexturedShader);
    const uint8_t magenta[4] = {255, 0, 255, 255};
    std::unique_ptr<Texture> t(solidTexture(2, 2, magenta));
    std::atomic<bool> done{false};
    std::thread loader([&] {
        // The loader's call only queues the upload and waits. The main thread's frames carry it
        // out, which is why this thread needs serveFramesUntil on the other side.
        render->uploadTexture(t.get());  // returns once the render thread has uploaded it
        EXPECT_NE(t->_deviceTexture, nullptr);
        // The pixel data is freed on the loader once the upload is done, so the draw below can
        // only sample the device copy.
        t->freeData();
        done = true;
    });
    serveFramesUntil(render, done);
    loader.join();
    ASSERT_TRUE(done);

    RenderTarget* s = screen();
    Material* m = material(textured);
    m->_textures.push_back(t.get());
    s->addMesh(mesh(geometry(makeQuad(-1, -1, 1, 1)), m));
    frame();
    // The quad covers the whole screen, so the centre pixel shows the uploaded magenta.
    EXPECT_TRUE(near(screenPixel(128, 128), Rgba{255, 0, 255, 255}));
    s->_disabled = 1;
}

TEST_F(Resources, AMaterialLoadedOnAnotherThreadGetsItsShaderAndTexturesFromTheRenderThread) {
    testsupport::TempDir documents;
    testsupport::ScopedStores stores(testsupport::contentDir(), documents.path());
    Material* loaded = nullptr;
    std::atomic<bool> done{false};
    std::thread loader([&] {
        // Loading a material from the loader thread needs its shader build and texture upload, and
        // both are queued for the render thread served below.
        loaded = ResourceManager::instance().getMaterial("materials/model.txt");
        done = true;
    });
    serveFramesUntil(render, done);
    loader.join();
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->_shader, nullptr);
    EXPECT_NE(loaded->_shader->_program, nullptr);
    ASSERT_FALSE(loaded->_textures.empty());
    EXPECT_NE(loaded->_textures[0]->_deviceTexture, nullptr);
    EXPECT_EQ(loaded->_textures[0]->_levelCount, 0);  // memory copy released after the upload
}

// Two materials of the sample share "textures/glow.png": the glow clamps it with one level, the
// gold rails repeat it with mip maps. Whichever loads first, the device textures sample as each
// material asks, and the mip levels are really there (a texture filtered through levels it lacks
// is incomplete and samples black).
TEST_F(Resources, SampleMaterialsSharingATextureSampleAsEachAsksInEitherOrder) {
    testsupport::TempDir documents;
    testsupport::ScopedStores stores(testsupport::contentDir(), documents.path());
    struct Want {
        const char* material;
        GLint wrap, minFilter;
    };
    const Want wants[] = {{"materials/glow.txt", GL_CLAMP_TO_EDGE, GL_LINEAR},
                          {"materials/rail_gold.txt", GL_REPEAT, GL_LINEAR_MIPMAP_LINEAR}};
    RenderTarget* s = screen();
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "gold rails first" : "glow first");
        // Clearing the resource cache before each order makes the second pass load both materials
        // afresh, with the texture loaded first by whichever material comes first.
        ResourceManager::instance().resetForTests();
        Material* loaded[2] = {nullptr, nullptr};
        for (int k = 0; k < 2; ++k) {
            // With reversed set, k = 0 gives i = 1, so the gold rails load before the glow; the
            // results still land at the index matching wants.
            const int i = reversed ? 1 - k : k;
            loaded[i] = ResourceManager::instance().getMaterial(wants[i].material);
            ASSERT_NE(loaded[i], nullptr);
            ASSERT_EQ(loaded[i]->_textures.size(), 1u);
            ASSERT_NE(loaded[i]->_textures[0]->_deviceTexture, nullptr);
        }
        // The shader is built after both materials are loaded, so it does not affect which
        // material loads the texture first.
        Shader* textured = shader("test/textured", kTexturedShader);
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(wants[i].material);
            glBindTexture(GL_TEXTURE_2D, static_cast<DeviceTexture*>(loaded[i]->_textures[0]->_deviceTexture)->handle);
            GLint value = 0;
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
            EXPECT_EQ(value, wants[i].wrap);
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &value);
            EXPECT_EQ(value, wants[i].wrap);
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
            EXPECT_EQ(value, wants[i].minFilter);

            Material* m = material(textured);
            m->_textures.push_back(loaded[i]->_textures[0]);
            Mesh* quad = mesh(geometry(makeQuad(-1, -1, 1, 1)), m);
            s->addMesh(quad);
            frame();
            const Rgba centre = screenPixel(128, 128);
            EXPECT_GT(centre.r, 200) << "the glow's warm white, not an incomplete texture's black";
            // Removing the quad and clearing the borrowed texture keeps this material from drawing
            // in the next frame or pass.
            s->removeMesh(quad);
            m->_textures.clear();
        }
    }
}

// A shader with no name is built from the loader thread. Even though its build fails, the waiting
// call must return, or the loader never sets done.
TEST_F(Resources, AFailedBuildStillReleasesTheWaitingThread) {
    Shader broken;
    const char* text = "this is not a shader";
    // calloc with one byte more than the text leaves the source zero-terminated after the memcpy.
    broken._source = static_cast<char*>(std::calloc(std::strlen(text) + 1, 1));
    std::memcpy(broken._source, text, std::strlen(text));
    std::atomic<bool> done{false};
    LogLines log;
    std::thread loader([&] {
        render->createShader(&broken);
        done = true;
    });
    serveFramesUntil(render, done);
    loader.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(broken._program, nullptr);
    // A shader without a name is called a shader made in code in the message.
    EXPECT_EQ(log.count("the vertex stage of a shader made in code does not compile"), 1);
}

// n vertices (positions only, spread along x) with count indices cycling through them.
Geometry* indexedGeometry(uint32_t vertices, uint32_t indices, const char* name = "vertPos") {
    Geometry* g = new Geometry();
    // One float-per-component attribute; updateStride must run after the attributes are set, since
    // the vertex buffer size below depends on it.
    GeometryAttribute a;
    a.components = 3;
    a.name = name;
    g->_attributes.push_back(a);
    g->updateStride();
    g->_vertexCount = vertices;
    g->_indexCount = indices;
    g->_vertices = static_cast<uint8_t*>(std::calloc(vertices, g->_stride));
    g->_indices = static_cast<uint16_t*>(std::calloc(indices, 2));
    // Indices cycle through the vertices: 3 vertices and 6 indices give 0,1,2,0,1,2, and 40000
    // vertices with 3 indices give 0,1,2.
    for (uint32_t i = 0; i < indices; ++i) g->_indices[i] = (uint16_t)(i % vertices);
    return g;
}

TEST_F(Resources, PackingGroupsByIndexCountVertexCountAndLayout) {
    std::unique_ptr<Geometry> a(indexedGeometry(3, 40000)), b(indexedGeometry(3, 30000)), c(indexedGeometry(3, 20000));
    std::unique_ptr<Geometry> manyA(indexedGeometry(40000, 3)), manyB(indexedGeometry(40000, 3));
    std::unique_ptr<Geometry> named(indexedGeometry(3, 6, "position"));
    std::unique_ptr<Geometry> wider(indexedGeometry(3, 6));
    // Widening the attribute to four components changes the stride, so the zeroed vertex memory is
    // allocated again at the new size.
    wider->_attributes[0].components = 4;
    wider->updateStride();
    std::free(wider->_vertices);
    wider->_vertices = static_cast<uint8_t*>(std::calloc(3, wider->_stride));
    // Only c asks for its memory copy to be released after packing; a keeps its copy, as checked
    // at the end.
    c->_releaseData = 1;

    render->batchGeometries({a.get(), b.get(), c.get(), manyA.get(), manyB.get(), named.get(), wider.get()});
    auto buffers = [](const std::unique_ptr<Geometry>& g) { return static_cast<GeometryBuffers*>(g->_deviceBuffers); };
    for (auto* g : {&a, &b, &c, &manyA, &manyB, &named, &wider}) ASSERT_NE(buffers(*g), nullptr);
    // 40000 + 30000 would reach 70000 indices: b goes on; c joins a after a's 40000 indices.
    EXPECT_EQ(buffers(a)->shared, buffers(c)->shared);
    // c's indices start right after a's 40000 in the shared index buffer.
    EXPECT_EQ(buffers(c)->firstIndex, 40000u);
    EXPECT_NE(buffers(b)->shared, buffers(a)->shared);
    // manyA fits beside a and c; manyB would take that group to 80006 vertices, past what
    // rebased 16-bit indices reach, so it goes with b.
    EXPECT_EQ(buffers(manyA)->shared, buffers(a)->shared);
    EXPECT_EQ(buffers(manyB)->shared, buffers(b)->shared);
    // The a group ends with 3 + 3 + 40000 + 3 = 40009 vertices and the b group with 3 + 40000 =
    // 40003, both within the limit checked here.
    for (auto* g : {&a, &b, &c, &manyA, &manyB, &named, &wider}) EXPECT_LE(buffers(*g)->shared->vertexCount, 65536u);
    // Names are not compared: the same layout packs together.
    EXPECT_EQ(buffers(named)->shared, buffers(a)->shared);
    // Four components give a different layout from the others, so wider packs alone.
    EXPECT_EQ(buffers(wider)->shared->memberCount, 1);
    EXPECT_EQ(c->_vertices, nullptr);  // released once in the device
    EXPECT_NE(a->_vertices, nullptr);
}

TEST_F(Resources, PackedGeometriesDrawFromTheirOwnPartOfTheSharedBuffers) {
    Shader* flat = shader("test/flat.shader", kFlatShader);
    Geometry* left = geometry(makeQuad(-1, -1, 0, 1));
    Geometry* right = geometry(makeQuad(0, -1, 1, 1));
    // Both quads share one layout and are small, so they pack into the same group.
    render->batchGeometries({left, right});
    ASSERT_EQ(static_cast<GeometryBuffers*>(left->_deviceBuffers)->shared,
              static_cast<GeometryBuffers*>(right->_deviceBuffers)->shared);
    RenderTarget* s = screen();
    s->addMesh(mesh(right, material(flat, {0, 0, 1, 1})));
    frame();
    // Only the right quad is drawn, covering the right half: pixel 192 is blue and pixel 64 stays
    // clear.
    EXPECT_TRUE(near(screenPixel(192, 128), Rgba{0, 0, 255, 255}));
    EXPECT_TRUE(near(screenPixel(64, 128), Rgba{0, 0, 0, 0}));

    // One vertex array per group and attribute layout of the program, shared by the members.
    s->addMesh(mesh(left, material(flat, {1, 0, 0, 1})));
    frame();
    EXPECT_TRUE(near(screenPixel(64, 128), Rgba{255, 0, 0, 255}));
    EXPECT_EQ(static_cast<GeometryBuffers*>(left->_deviceBuffers)->shared->vertexArrays.size(), 1u);
    Shader* textured = shader("test/textured", kTexturedShader);
    const uint8_t white[4] = {255, 255, 255, 255};
    std::unique_ptr<Texture> t(solidTexture(1, 1, white));
    Material* m = material(textured);
    m->_textures.push_back(t.get());
    s->addMesh(mesh(left, m));
    frame();
    // The textured program has a different attribute layout from the flat one, so the same group
    // gains a second vertex array.
    EXPECT_EQ(static_cast<GeometryBuffers*>(left->_deviceBuffers)->shared->vertexArrays.size(), 2u);
    s->_disabled = 1;
}

TEST_F(Resources, DynamicGeometryIsDrawnFromMemory) {
    Shader* flat = shader("test/flat.shader", kFlatShader);
    class Dynamic : public Geometry {
    public:
        // A geometry that reports itself dynamic is expected never to get device buffers, and is
        // drawn from its memory copy each frame.
        bool isDynamic() const override { return true; }
    };
    Dynamic* d = new Dynamic();
    std::unique_ptr<Geometry> source(makeQuad(-1, -1, 0, 0));
    d->_attributes = source->_attributes;
    d->updateStride();
    d->_vertexCount = 4;
    d->_indexCount = 6;
    d->_vertices = static_cast<uint8_t*>(std::malloc(4 * d->_stride));
    std::memcpy(d->_vertices, source->_vertices, 4 * d->_stride);
    // Twelve bytes are the six 16-bit indices of the quad's two triangles.
    d->_indices = static_cast<uint16_t*>(std::malloc(12));
    std::memcpy(d->_indices, source->_indices, 12);
    // The fixture takes the geometry, like the others made through geometry().
    geometry(d);
    RenderTarget* s = screen();
    s->addMesh(mesh(d, material(flat, {0, 1, 0, 1})));
    frame();
    EXPECT_EQ(d->_deviceBuffers, nullptr);
    EXPECT_TRUE(near(screenPixel(64, 64), Rgba{0, 255, 0, 255}));
    // The content changes between frames.
    float* v = reinterpret_cast<float*>(d->_vertices);
    // One float of each of the four vertices gets 1.0 added, and the test expects the quad to move
    // from the lower-left quarter to the lower-right one.
    for (int i = 0; i < 4; ++i) v[i * 11] += 1.0f;
    // No re-upload is asked for; the next frame draws straight from the changed memory.
    frame();
    EXPECT_TRUE(near(screenPixel(64, 64), Rgba{0, 0, 0, 0}));
    EXPECT_TRUE(near(screenPixel(192, 64), Rgba{0, 255, 0, 255}));
}

}  // namespace
}  // namespace glestest
