// The resource cache: one object per name, the ".xml" material names, retries of missing files,
// shader registration, the uploads after a material and at the end of loading, and the sample
// content read through it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "engine/render/Geometry.h"
#include "engine/render/Material.h"
#include "engine/render/RecordingRender.h"
#include "engine/render/ResourceManager.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture.h"
#include "support_RenderFixtures.h"

using namespace renderfixtures;
using testsupport::writeFile;

namespace {

// Builds a TGA file of w by h pixels: tgaHeader with image type 2 and 24 bits per pixel, then
// pattern's bytes at 3 per pixel, so tga(4, 4) is the header plus 48 bytes.
std::vector<uint8_t> tga(uint16_t w, uint16_t h) {
    std::vector<uint8_t> bytes = tgaHeader(2, w, h, 24);
    std::vector<uint8_t> px = pattern(w, h, 3);
    bytes.insert(bytes.end(), px.begin(), px.end());
    return bytes;
}

class Resources : public ::testing::Test {
protected:
    // The cache is a singleton, so it is reset before anything is written or read. _stores is
    // built from the two temporary directories, which works only because _bundle and _documents
    // are declared before it.
    explicit Resources(bool withRenderer = true) : _stores(_bundle.path(), _documents.path()) {
        ResourceManager::instance().resetForTests();
        if (withRenderer)
            Render::setCurrent(&_render);
        writeFile(_bundle.file("data/textures/a.tga"), tga(4, 4));
        writeFile(_bundle.file("data/textures/b.tga"), tga(2, 2));
        // Opens fine but holds no image, for the tests of a texture that is cached without
        // decoding.
        writeFile(_bundle.file("data/textures/broken.tga"), std::string("not an image at all"));
        // The uniforms here are what ShadersAreBuiltByTheCurrentRendererOrKeptAsText looks up:
        // projMat and tex1 land in the program's standard slots, while custom is found only by
        // name.
        writeFile(_bundle.file("data/shaders/s.shader"),
                  std::string("uniform mat4 projMat;\nuniform vec4 color;\nuniform sampler2D tex0, tex1;\n"
                              "uniform float custom;\n"));
    }
    // Resets the cache and clears the current renderer in the body, which runs before the members,
    // _render among them, are destroyed.
    ~Resources() override {
        ResourceManager::instance().resetForTests();
        Render::setCurrent(nullptr);
    }

    // Material names are relative to data/, so "materials/m.txt" is written to
    // data/materials/m.txt in the bundle.
    void writeMaterial(const std::string& name, const std::string& text) {
        writeFile(_bundle.file("data/" + name), text);
    }

    ResourceManager& rm() { return ResourceManager::instance(); }

    testsupport::TempDir _bundle, _documents;
    testsupport::ScopedStores _stores;
    RecordingRender _render;
};

// The same files, but no renderer is current while the test runs.
class ResourcesWithoutRenderer : public Resources {
protected:
    ResourcesWithoutRenderer() : Resources(false) {}
};

// Counts validateUniforms calls, so a test can see that every registration validates, including
// one whose shader is then not kept.
class CountingShader : public Shader {
public:
    void validateUniforms() override { ++validations; }
    int validations = 0;
};

// A geometry that reports itself dynamic: UploadAllHandsEverythingOverInNameOrder expects it to be
// created on its own rather than packed with the static ones.
class DynamicGeometry : public Geometry {
public:
    bool isDynamic() const override { return true; }
};

// A static geometry holding a little data of its own.
Geometry* fillGeometry(Geometry* g, uint32_t indexCount) {
    GeometryAttribute a;
    a.components = 3;
    a.name = "vertPos";
    g->_attributes = {a};
    // Must follow the attribute list, since the stride is computed from it.
    g->updateStride();
    g->_vertexCount = 1;
    g->_indexCount = indexCount;
    // Zeroed memory for the single vertex, so the geometry has data to pack and a pointer that can
    // be seen released.
    g->_vertices = static_cast<uint8_t*>(std::calloc(1, 12));
    // Index buffers hold one entry more than _indexCount, zeroed.
    g->_indices = static_cast<uint16_t*>(std::calloc(indexCount + 1, 2));
    g->_adjacencyIndices = static_cast<uint16_t*>(std::calloc(indexCount + 1, 2));
    return g;
}

}  // namespace

TEST_F(Resources, EveryKindIsSharedByNameAndReadOnce) {
    writeMaterial("materials/one.txt", "texture0 = textures/a.tga\nshader = shaders/s.shader\nemit = 0.5\n");
    writeMaterial("materials/two.txt", "texture0 = textures/a.tga\nshader = shaders/s.shader\n");
    Material* one = rm().getMaterial("materials/one.txt");
    ASSERT_NE(nullptr, one);
    EXPECT_EQ("materials/one.txt", one->_name);

    writeMaterial("materials/one.txt", "emit = 0.9\n");  // a cached material is not read again
    EXPECT_EQ(one, rm().getMaterial("materials/one.txt"));
    EXPECT_EQ(0.5f, one->_emit);

    Material* two = rm().getMaterial("materials/two.txt");
    ASSERT_NE(nullptr, two);
    EXPECT_NE(one, two);
    EXPECT_EQ(one->_textures[0], two->_textures[0]);
    EXPECT_EQ(one->_shader, two->_shader);
    EXPECT_EQ(rm().getTexture("textures/a.tga"), one->_textures[0]);
    // Both materials name shaders/s.shader and textures/a.tga, yet each is read once and shared.
    EXPECT_EQ(1, _render.count("createShader"));  // built once, when first read
    EXPECT_EQ(1, _render.count("uploadTexture"));  // uploaded by the first material only

    Geometry* g = rm().getGeometry("objects/train.obj");
    ASSERT_NE(nullptr, g);
    EXPECT_EQ(g, rm().getGeometry("objects/train.obj"));
    // Names are not trimmed: a trailing space makes a separate entry.
    EXPECT_NE(g, rm().getGeometry("objects/train.obj "));
    // A geometry name with no file behind it still yields an object, one with no vertices.
    EXPECT_EQ(0u, g->_vertexCount);
}

TEST_F(Resources, XmlMaterialNamesReadTheTxtFile) {
    writeMaterial("materials/old.txt", "emit = 0.4\n");
    Material* m = rm().getMaterial("materials/old.xml");
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(0.4f, m->_emit);
    EXPECT_EQ("materials/old.xml", m->_name);
    EXPECT_EQ(m, rm().getMaterial("materials/old.xml"));
    // The material is cached under the name it was asked for, not under the file that was read.
    EXPECT_EQ(1u, rm()._materials.count("materials/old.xml"));
    EXPECT_EQ(0u, rm()._materials.count("materials/old.txt"));
}

TEST_F(Resources, MissingFilesAreReportedNotCachedAndLookedUpAgain) {
    LogCapture log;
    EXPECT_EQ(nullptr, rm().getMaterial("materials/later.txt"));
    EXPECT_EQ(nullptr, rm().getShader("shaders/later.shader"));
    EXPECT_EQ(nullptr, rm().getTexture("textures/later.tga"));
    // One "cannot open" report per kind, and nothing is left in any of the three maps.
    EXPECT_EQ(3, log.count("FAILED: cannot open"));
    EXPECT_TRUE(rm()._materials.empty());
    EXPECT_TRUE(rm()._shaders.empty());
    EXPECT_TRUE(rm()._textures.empty());

    writeMaterial("materials/later.txt", "orderID = 3\n");
    writeFile(_bundle.file("data/textures/later.tga"), tga(2, 2));
    Material* m = rm().getMaterial("materials/later.txt");
    ASSERT_NE(nullptr, m);
    // The same names succeed once the files exist, showing that the earlier failures were not
    // remembered.
    EXPECT_EQ(3, m->_orderID);
    EXPECT_NE(nullptr, rm().getTexture("textures/later.tga"));

    // A file that opens but does not decode is cached like any other: it is never drawn.
    Texture* broken = rm().getTexture("textures/broken.tga");
    ASSERT_NE(nullptr, broken);
    // The cached object has format TextureNone and no pixels.
    EXPECT_EQ(TextureNone, broken->_format);
    EXPECT_EQ(broken, rm().getTexture("textures/broken.tga"));
}

TEST_F(Resources, ShadersAreBuiltByTheCurrentRendererOrKeptAsText) {
    Shader* s = rm().getShader("shaders/s.shader");
    ASSERT_NE(nullptr, s);
    // With a renderer current, the shader gets a program whose standard slots point at the same
    // uniform objects getUniform returns.
    ASSERT_NE(nullptr, s->_program);
    EXPECT_EQ(s->getUniform("projMat"), s->_program->projMat);
    EXPECT_EQ(s->getUniform("tex1"), s->_program->tex[1]);
    EXPECT_EQ(UniformSampler, s->getUniform("tex1")->getType());
    EXPECT_NE(nullptr, s->getUniform("custom"));

    // With no renderer, the file's text is kept in _source and no program is made.
    Render::setCurrent(nullptr);
    writeFile(_bundle.file("data/shaders/t.shader"), std::string("uniform float time;"));
    Shader* t = rm().getShader("shaders/t.shader");
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(nullptr, t->_program);
    EXPECT_STREQ("uniform float time;", t->_source);
    Render::setCurrent(&_render);  // so the program made above goes back to it
}

TEST_F(Resources, RegisterShaderKeepsTheFirstUnderAName) {
    CountingShader* first = new CountingShader();
    CountingShader second;
    // The cache takes the heap-allocated first shader; the stack-allocated second must not be
    // kept, and it is not.
    rm().registerShader("shaders/model.shader", first);
    rm().registerShader("shaders/model.shader", &second);
    EXPECT_EQ(1, first->validations);
    // Each registration validates its shader, even when the name is already taken and the shader
    // is dropped.
    EXPECT_EQ(1, second.validations);
    EXPECT_EQ(first, rm().getShader("shaders/model.shader"));  // no file needed
    EXPECT_EQ(0, _render.count("createShader"));
}

TEST_F(Resources, MaterialTexturesWithPixelsAreUploadedThenReleased) {
    writeMaterial("materials/m.txt",
                  "texture0 = textures/a.tga\ntexture1 = textures/broken.tga\ntexture2 = textures/b.tga\n");
    Material* m = rm().getMaterial("materials/m.txt");
    ASSERT_NE(nullptr, m);
    ASSERT_EQ(3u, m->_textures.size());
    std::vector<std::string> uploads;
    for (const RecordingRender::Call& c : _render.calls)
        if (c.slot == "uploadTexture")
            uploads.push_back(c.object == m->_textures[0] ? "a" : c.object == m->_textures[2] ? "b" : "?");
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), uploads);  // the undecodable one is skipped
    // After uploading, every texture of the material has its pixel levels released, the
    // undecodable one included.
    for (Texture* t : m->_textures) {
        EXPECT_EQ(0, t->_levelCount);
        EXPECT_TRUE(t->_levels.empty());
    }
    EXPECT_NE(nullptr, m->_textures[0]->_deviceTexture);
    EXPECT_EQ(nullptr, m->_textures[1]->_deviceTexture);
}

TEST_F(ResourcesWithoutRenderer, TexturesKeepTheirPixelsUntilARendererTakesThem) {
    writeMaterial("materials/m.txt", "texture0 = textures/a.tga\ntexture0_generateMipMap = true\n");
    Material* m = rm().getMaterial("materials/m.txt");
    ASSERT_NE(nullptr, m);
    Texture* t = m->_textures[0];
    // generateMipMap on a 4 by 4 texture gives levels of 4, 2 and 1 pixels, so 3 levels, kept in
    // memory while no renderer is current.
    EXPECT_EQ(3, t->_levelCount);
    rm().uploadAll();  // nothing to hand the data to
    EXPECT_EQ(3, t->_levelCount);

    Render::setCurrent(&_render);
    rm().uploadAll();
    // Once a renderer is current, uploadAll hands the levels over and frees them.
    EXPECT_EQ(0, t->_levelCount);
    EXPECT_NE(nullptr, t->_deviceTexture);
}

TEST_F(Resources, UploadAllHandsEverythingOverInNameOrder) {
    Texture* b = rm().getTexture("textures/b.tga");
    Texture* a = rm().getTexture("textures/a.tga");
    // b gets a device texture before uploadAll, so with _reload set it is deleted and uploaded
    // again. a has none, so it is only uploaded.
    _render.uploadTexture(b);
    b->_reload = 1;
    Shader* s = rm().getShader("shaders/s.shader");
    Geometry* g2 = fillGeometry(rm().getGeometry("objects/2"), 30);
    Geometry* g1 = fillGeometry(rm().getGeometry("objects/1"), 12);
    g1->_releaseData = 1;
    rm().getGeometry("objects/empty");  // asked for but never filled: nothing to pack
    DynamicGeometry* dyn = new DynamicGeometry();
    // Put straight into the map, so it needs no file.
    rm()._geometries["objects/dynamic"] = dyn;
    // Keeps only the calls uploadAll makes.
    _render.clearCalls();

    rm().uploadAll();
    // Textures come in name order (a before b, though b was requested first), then the shader,
    // then the dynamic geometry's own createGeometry. Only after that are the filled static
    // geometries packed in one batch, objects/1 before objects/2. objects/empty has no data and is
    // left out.
    std::vector<std::string> expected = {"uploadTexture", "deleteTexture", "uploadTexture", "createShader",
                                         "createGeometry", "batchGeometries", "batchGeometry", "batchGeometry"};
    EXPECT_EQ(expected, _render.slots());
    ASSERT_EQ(expected.size(), _render.calls.size());
    EXPECT_EQ(a, _render.calls[0].object);
    EXPECT_EQ(b, _render.calls[1].object);
    EXPECT_EQ(b, _render.calls[2].object);
    EXPECT_EQ(s, _render.calls[3].object);
    EXPECT_EQ(dyn, _render.calls[4].object);
    EXPECT_EQ(g1, _render.calls[6].object);
    EXPECT_EQ(g2, _render.calls[7].object);
    // The reload request is cleared once served, so the second pass deletes nothing.
    EXPECT_EQ(0, b->_reload);
    EXPECT_EQ(0, a->_levelCount);
    EXPECT_EQ(0, b->_levelCount);
    EXPECT_EQ(nullptr, g1->_vertices);  // released: its flag is set
    EXPECT_NE(nullptr, g2->_vertices);

    // A second pass packs nothing again: the packed geometries may have no memory copy left.
    _render.clearCalls();
    rm().uploadAll();
    EXPECT_EQ(0, _render.count("batchGeometries"));
    EXPECT_EQ(0, _render.count("deleteTexture"));
}

TEST(SampleContent, MaterialsShaderAndTexturesLoad) {
    testsupport::TempDir documents;
    // Reads the shipped content directory, with a temporary documents directory.
    testsupport::ScopedStores stores(testsupport::contentDir(), documents.path());
    ResourceManager& rm = ResourceManager::instance();
    rm.resetForTests();
    RecordingRender render;
    Render::setCurrent(&render);
    LogCapture log;

    // For each sample material: the states it must set, its one texture and that texture's
    // expected format and count of loaded levels.
    struct Case {
        const char* name;
        int blendMode, cullMode;
        uint8_t depthWrite;
        const char* texture;
        int format;
        int levels;
    } cases[] = {
        {"materials/model.txt", BlendNone, CullBack, 1, "textures/checker.png", TextureRGB, 5},
        {"materials/ground.txt", BlendNone, CullBack, 1, "textures/ground.tga", TextureRGB, 5},
        {"materials/glass.txt", BlendAlpha, CullNone, 0, "textures/checker.png", TextureRGB, 5},
        {"materials/glow.txt", BlendAdditive, CullBack, 0, "textures/glow.png", TextureRGBA, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Material* m = rm.getMaterial(c.name);
        ASSERT_NE(nullptr, m);
        EXPECT_EQ(c.blendMode, m->_blendMode);
        EXPECT_EQ(c.cullMode, m->_cullMode);
        EXPECT_EQ(c.depthWrite, m->_depthWrite);
        ASSERT_EQ(1u, m->_textures.size());
        Texture* t = m->_textures[0];
        EXPECT_EQ(c.texture, t->_file);
        // Asking again with the texture's own settings returns the same cached object.
        EXPECT_EQ(rm.getTexture(c.texture, t->_settings), t);
        EXPECT_EQ(c.format, t->_format);
        EXPECT_EQ(16, t->_width);
        // A 16-pixel texture has levels of 16, 8, 4, 2 and 1 pixels, so 5 with mipmaps. The glow
        // texture loads only its one level.
        EXPECT_EQ(c.levels, t->_levelsLoaded);
        EXPECT_NE(nullptr, t->_deviceTexture);
        ASSERT_NE(nullptr, m->_shader);
        EXPECT_EQ(rm.getShader("shaders/model.shader"), m->_shader);
    }
    // gtest streams the message only on failure, so errors()[0] is read only when the list is not
    // empty.
    EXPECT_TRUE(log.errors().empty()) << log.errors()[0];

    // The model shader declares the standard uniforms the renderer fills.
    Shader* shader = rm.getShader("shaders/model.shader");
    ASSERT_NE(nullptr, shader->_program);
    const StandardUniforms& p = *shader->_program;
    // Each standard uniform the model shader must declare has to be found in its program.
    for (ShaderUniform* u : {p.projMat, p.viewMat, p.worldMat, p.normalMat, p.fogDistance, p.tex[0], p.color,
                             p.meshColor, p.materialEmit, p.lightColor[0], p.lightDirection[0]})
        EXPECT_NE(nullptr, u);
    EXPECT_EQ(UniformMatrix3, p.normalMat->getType());
    EXPECT_EQ(UniformVector4, p.color->getType());
    // The source holds both stage markers and no #version line.
    EXPECT_EQ(nullptr, std::strstr(shader->_source, "#version"));
    EXPECT_NE(nullptr, std::strstr(shader->_source, "VERTEX_SHADER"));
    EXPECT_NE(nullptr, std::strstr(shader->_source, "FRAGMENT_SHADER"));

    // This test has no fixture, so it clears the singleton and the current renderer itself before
    // render goes out of scope.
    rm.resetForTests();
    Render::setCurrent(nullptr);
}
