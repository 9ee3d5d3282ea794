// Material files: every key, the texture entries and their suffixes, and each content error
// with its message (the entry skipped, parsing going on).

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "engine/render/Material.h"
#include "engine/render/RecordingRender.h"
#include "engine/render/ResourceManager.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture.h"
#include "support_RenderFixtures.h"

using namespace renderfixtures;
using testsupport::writeFile;

namespace {

// A bundle in a temporary folder holding two textures and a shader.
class MaterialFiles : public ::testing::Test {
protected:
    // Both textures hold the same 4x4 24-bit image, one under a name containing a space. Clearing
    // the manager here and in the destructor keeps cached resources from passing between tests.
    MaterialFiles() : _stores(_bundle.path(), _documents.path()) {
        std::vector<uint8_t> tga = tgaHeader(2, 4, 4, 24);
        std::vector<uint8_t> px = pattern(4, 4, 3);
        tga.insert(tga.end(), px.begin(), px.end());
        writeFile(_bundle.file("data/textures/a.tga"), tga);
        writeFile(_bundle.file("data/textures/b c.tga"), tga);
        writeFile(_bundle.file("data/shaders/s.shader"), std::string("// shader\n"));
        ResourceManager::instance().resetForTests();
    }
    ~MaterialFiles() override { ResourceManager::instance().resetForTests(); }

    // Parses text as a material; errors of the material parser collected in order.
    Material* load(const std::string& text) {
        // The counter is static, so every load in the process writes a new file name. The manager
        // can therefore never hand back a material cached by an earlier call.
        static int n = 0;
        std::string name = "materials/m" + std::to_string(++n) + ".txt";
        writeFile(_bundle.file("data/" + name), text);
        LogCapture log;
        Material* m = ResourceManager::instance().getMaterial(name);
        // _errors keeps only lines starting with the material parser's prefix (rfind at 0 is a
        // prefix test). _allErrors keeps everything logged during the fetch, such as tokenizer and
        // file messages.
        _errors.clear();
        _allErrors = log.errors();
        for (const std::string& e : _allErrors)
            if (e.rfind("[Material::load] ", 0) == 0)
                _errors.push_back(e);
        return m;
    }

    // Looks up the manager's texture cache by the file name as the material gives it.
    Texture* texture(const char* name) { return ResourceManager::instance()._textures[name]; }

    // Declared before _stores, so they are constructed before its initialiser reads their paths.
    testsupport::TempDir _bundle, _documents;
    testsupport::ScopedStores _stores;
    std::vector<std::string> _errors, _allErrors;
};

typedef std::vector<std::string> Lines;

}  // namespace

// With no keys, every field keeps its default (white colour, back culling, emit 0.2, no textures)
// and nothing is logged.
TEST_F(MaterialFiles, EmptyFileKeepsEveryDefault) {
    Material* m = load("");
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(Vector4(1, 1, 1, 1), m->_colour);
    EXPECT_EQ(BlendNone, m->_blendMode);
    EXPECT_EQ(CullBack, m->_cullMode);
    EXPECT_EQ(nullptr, m->_shader);
    EXPECT_EQ(1, m->_depthWrite);
    EXPECT_EQ(1, m->_depthTest);
    EXPECT_EQ(1, m->_colorWrite);
    EXPECT_EQ(0, m->_alphatestEnabled);
    EXPECT_EQ(0.2f, m->_emit);
    EXPECT_EQ(0, m->_uvAnimSpeed);
    EXPECT_EQ(0u, m->_uvAnimWidth);
    EXPECT_TRUE(m->_textures.empty());
    EXPECT_EQ(0, m->_orderID);
    EXPECT_TRUE(_allErrors.empty());
}

// One line per key, plus a comment line and a trailing comment. Every texture suffix refers to an
// entry already read above it.
TEST_F(MaterialFiles, EveryKeySetsItsField) {
    Material* m = load(
        "shader = shaders/s.shader\n"
        "// textures and their sampling\n"
        "texture0 = textures/a.tga\n"
        "texture1 = \"textures/b c.tga\"  // quoted: the name holds a space\n"
        "texture0_addressMode = clamp\n"
        "texture1_maxAniso = 8\n"
        "texture0_generateMipMap = true\n"
        "texture1_colorizer = 1\n"
        "blendMode = additive\n"
        "cullMode = front\n"
        "depthWrite = false\n"
        "colorWrite = 0\n"
        "depthTest = false\n"
        "emit = 0.75\n"
        "uvAnimWidth = 4\n"
        "uvAnimNumberOfFrames = 10\n"
        "uvAnimSpeed = 12.5\n"
        "uvAnimScrollSpeedU = 0.25\n"
        "uvAnimScrollSpeedV = -0.5\n"
        "alphatestEnabled = true\n"
        "orderID = -7\n");
    ASSERT_NE(nullptr, m);
    // gtest streams the message only when the check fails, so _allErrors[0] is read only when the
    // list is not empty.
    EXPECT_TRUE(_allErrors.empty()) << _allErrors[0];
    EXPECT_EQ(ResourceManager::instance().getShader("shaders/s.shader"), m->_shader);
    ASSERT_EQ(2u, m->_textures.size());
    EXPECT_EQ("textures/a.tga", m->_textures[0]->_file);
    EXPECT_EQ("textures/b c.tga", m->_textures[1]->_file);
    EXPECT_EQ(AddressClamp, m->_textures[0]->_addressMode);
    EXPECT_EQ(8.0f, m->_textures[1]->_maxAniso);
    EXPECT_EQ(3, m->_textures[0]->_levelCount);  // 4x4 -> 2x2 -> 1x1
    EXPECT_EQ(TextureRGBColorizer, m->_textures[1]->_format);
    EXPECT_EQ(BlendAdditive, m->_blendMode);
    EXPECT_EQ(CullFront, m->_cullMode);
    EXPECT_EQ(0, m->_depthWrite);
    EXPECT_EQ(0, m->_colorWrite);
    EXPECT_EQ(0, m->_depthTest);
    EXPECT_EQ(0.75f, m->_emit);
    EXPECT_EQ(4u, m->_uvAnimWidth);
    EXPECT_EQ(10u, m->_uvAnimNumberOfFrames);
    EXPECT_EQ(12.5f, m->_uvAnimSpeed);
    EXPECT_EQ(0.25f, m->_uvAnimScrollSpeedU);
    EXPECT_EQ(-0.5f, m->_uvAnimScrollSpeedV);
    EXPECT_EQ(1, m->_alphatestEnabled);
    EXPECT_EQ(-7, m->_orderID);
}

// Keys and mode words are taken when the text starts with a known word, so trailing letters are
// ignored: a later "nonetheless" resets the blend to none. orderIDs is the exception here, with
// its three tokens each logged. For a plain entry, the text after "texture" need not be the next
// number: texture256 and texture+1 both add an entry.
TEST_F(MaterialFiles, KeysAndModeWordsMatchByPrefix) {
    struct Case {
        const char* text;
        std::function<void(const Material&)> check;
        Lines errors;
    };
    std::vector<Case> cases = {
        {"blendMode = premult_alpha_blend", [](const Material& m) { EXPECT_EQ(BlendPremultAlpha, m._blendMode); }, {}},
        {"blendMode = alpha_blend", [](const Material& m) { EXPECT_EQ(BlendAlpha, m._blendMode); }, {}},
        {"blendMode = alpha_blending", [](const Material& m) { EXPECT_EQ(BlendAlpha, m._blendMode); }, {}},
        {"blendMode = additive\nblendMode = nonetheless", [](const Material& m) { EXPECT_EQ(BlendNone, m._blendMode); }, {}},
        {"cullModeX = none", [](const Material& m) { EXPECT_EQ(CullNone, m._cullMode); }, {}},
        {"cullMode = backside", [](const Material& m) { EXPECT_EQ(CullBack, m._cullMode); }, {}},
        {"shaderX = shaders/s.shader", [](const Material& m) { EXPECT_NE(nullptr, m._shader); }, {}},
        {"emitter = 0.5", [](const Material& m) { EXPECT_EQ(0.5f, m._emit); }, {}},
        {"orderIDs = 3", [](const Material& m) { EXPECT_EQ(0, m._orderID); },
         {"[Material::load] invalid token: orderIDs", "[Material::load] invalid token: =",
          "[Material::load] invalid token: 3"}},
        {"texture256 = textures/a.tga", [](const Material& m) { EXPECT_EQ(1u, m._textures.size()); }, {}},
        {"texture0 = textures/a.tga\ntexture+1 = textures/a.tga",
         [](const Material& m) { EXPECT_EQ(2u, m._textures.size()); }, {}},
    };
    // Each load logs into its own capture, so _errors holds only that text's messages.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Material* m = load(c.text);
        ASSERT_NE(nullptr, m);
        c.check(*m);
        EXPECT_EQ(c.errors, _errors);
    }
}

// A bad mode word logs one message and consumes its value. An unknown key logs itself, then '='
// and the value, each as an invalid token. A suffix whose index has no entry yet logs the index,
// then '=' and the value. In every case the following line is still read.
TEST_F(MaterialFiles, EachContentErrorIsLoggedAndTheEntrySkipped) {
    struct Case {
        const char* name;
        const char* text;
        Lines errors;
        std::function<void(const Material&)> check;
    };
    std::vector<Case> cases = {
        {"unknown key", "sparkle = 1\nemit = 0.5",
         {"[Material::load] invalid token: sparkle", "[Material::load] invalid token: =",
          "[Material::load] invalid token: 1"},
         [](const Material& m) { EXPECT_EQ(0.5f, m._emit); }},
        {"blend mode", "blendMode = multiply\ncullMode = none", {"[Material::load] invalid blend mode: multiply"},
         [](const Material& m) {
             // The bad blend word leaves the default, and cullMode on the next line still applies.
             EXPECT_EQ(BlendNone, m._blendMode);
             EXPECT_EQ(CullNone, m._cullMode);
         }},
        {"cull mode", "cullMode = sideways\nemit = 1", {"[Material::load] invalid cull mode: sideways"},
         [](const Material& m) {
             EXPECT_EQ(CullBack, m._cullMode);
             EXPECT_EQ(1.0f, m._emit);
         }},
        {"suffix before its texture", "texture0_maxAniso = 4\ntexture0 = textures/a.tga",
         {"[Material::load] invalid texture index: 0", "[Material::load] invalid token: =",
          "[Material::load] invalid token: 4"},
         [](const Material& m) {
             // The aniso line came before the entry existed, so the loaded texture keeps 0.
             ASSERT_EQ(1u, m._textures.size());
             EXPECT_EQ(0.0f, m._textures[0]->_maxAniso);
         }},
        {"suffix of a later index", "texture0 = textures/a.tga\ntexture3_colorizer = true",
         {"[Material::load] invalid texture index: 3", "[Material::load] invalid token: =",
          "[Material::load] invalid token: true"},
         [](const Material& m) { EXPECT_EQ(TextureRGB, m._textures[0]->_format); }},
        {"address mode", "texture0 = textures/a.tga\ntexture0_addressMode = mirror",
         {"[Material::load] invalid address mode: mirror"},
         [](const Material& m) { EXPECT_EQ(AddressRepeat, m._textures[0]->_addressMode); }},
        // (A file word starting with "texture" would itself be read as a texture key.)
        {"texture entry skipping an index", "texture1 = maps/a.tga",
         {"[Material::load] invalid token: =", "[Material::load] invalid token: maps/a.tga"},
         [](const Material& m) { EXPECT_TRUE(m._textures.empty()); }},
        {"missing texture file", "texture0 = textures/none.png\ntexture0 = textures/a.tga", {},
         [](const Material& m) { EXPECT_EQ(1u, m._textures.size()); }},
        {"missing shader file", "shader = shaders/none.shader", {},
         [](const Material& m) { EXPECT_EQ(nullptr, m._shader); }},
    };
    // texture1 with no texture0 is dropped without a message of its own, and '=' and the path are
    // then logged as tokens. A texture or shader file that is not found logs no parser message and
    // adds nothing, so the second texture0 fills entry 0 again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Material* m = load(c.text);
        ASSERT_NE(nullptr, m);
        EXPECT_EQ(c.errors, _errors);
        c.check(*m);
    }
}

// Entry i is bound to unit i, so a texture that fails to come ends the list there: the later
// ones do not move down into its unit. A file can pass the parse's look and fail the fetch when
// the cache knew it by name and it has gone since; a file that is there but does not decode is a
// texture without content and keeps its unit.
TEST_F(MaterialFiles, ATextureThatFailsToComeEndsTheList) {
    // Present but not an image, so it is found yet does not decode; this is the third case.
    writeFile(_bundle.file("data/textures/damaged.tga"), std::string("not an image"));
    struct Case {
        const char* name;
        const char* text;
        Lines files;
    };
    // When gone is first, the list is empty and the later a.tga does not move into unit 0. When
    // gone is second, only a.tga is kept and the suffix and entry after it are dropped. A damaged
    // first file keeps unit 0, with a.tga after it.
    const Case cases[] = {
        {"gone first", "texture0 = textures/gone.tga\ntexture0_addressMode = clamp\ntexture1 = textures/a.tga", {}},
        {"gone second",
         "texture0 = textures/a.tga\ntexture1 = textures/gone.tga\ntexture1_maxAniso = 2\n"
         "texture2 = \"textures/b c.tga\"",
         {"textures/a.tga"}},
        {"damaged first", "texture0 = textures/damaged.tga\ntexture1 = textures/a.tga",
         {"textures/damaged.tga", "textures/a.tga"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty cache. A first material then caches gone.tga by name, and
        // the file is deleted before the case's own load.
        ResourceManager::instance().resetForTests();
        // Cached by name, then taken away.
        writeFile(_bundle.file("data/textures/gone.tga"), std::string("x"));
        ASSERT_NE(nullptr, load("texture0 = textures/gone.tga"));
        ASSERT_NE(nullptr, texture("textures/gone.tga"));
        ASSERT_EQ(0, std::remove(_bundle.file("data/textures/gone.tga").c_str()));

        Material* m = load(c.text);
        ASSERT_NE(nullptr, m);
        Lines files;
        for (const Texture* t : m->_textures)
            files.push_back(t->_file);
        EXPECT_EQ(c.files, files);
        EXPECT_TRUE(_errors.empty());
    }
}

// A tokenizer error stops the parse at that point. Keys before it keep their values, later lines
// (even later repeats) are never read, and the material is still returned. The tokenizer logs
// under its own prefix, so _errors stays empty.
TEST_F(MaterialFiles, TokenizerErrorsEndParsingKeepingWhatWasRead) {
    struct Case {
        const char* name;
        const char* text;
        const char* tokenizerMessage;
        std::function<void(const Material&)> check;
    };
    std::vector<Case> cases = {
        {"missing equals sign", "cullMode = none\ntexture0 = textures/a.tga\nemit 0.5\ndepthTest = false",
         "<CTokenizer::Skip> Wrong token (received: \"0.5\", expected: \"=\")",
         [](const Material& m) {
             EXPECT_EQ(CullNone, m._cullMode);
             EXPECT_EQ(1u, m._textures.size());
             EXPECT_EQ(0.2f, m._emit);
             EXPECT_EQ(1, m._depthTest);
         }},
        {"not a boolean", "emit = 0.9\ndepthWrite = maybe\nemit = 0.1",
         "<CTokenizer::NextBool> unacceptable token (maybe)", [](const Material& m) {
             EXPECT_EQ(0.9f, m._emit);
             EXPECT_EQ(1, m._depthWrite);
         }},
        {"value missing at the end", "orderID = 4\nemit =", "<CTokenizer::Next> c == EOF",
         [](const Material& m) { EXPECT_EQ(4, m._orderID); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Material* m = load(c.text);
        ASSERT_NE(nullptr, m);
        EXPECT_TRUE(_errors.empty());
        bool found = false;
        // The tokenizer text may sit inside a longer line, so any line containing it counts.
        for (const std::string& e : _allErrors)
            found = found || e.find(c.tokenizerMessage) != std::string::npos;
        EXPECT_TRUE(found) << c.tokenizerMessage;
        c.check(*m);
    }
}

// The file is written only so that the folder exists. The open is refused with a single File::open
// message naming the full path, and nothing is cached under the name.
TEST_F(MaterialFiles, AShaderNamingAFolderIsRefused) {
    // A folder opens for reading and used to measure as 4 GiB, which the shader then allocated.
    writeFile(_bundle.file("data/particles/spark.txt"), std::string("x"));
    Material* m = load("shader = particles\n");
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(nullptr, m->_shader);
    EXPECT_EQ(0u, ResourceManager::instance()._shaders.count("particles"));
    ASSERT_EQ(_allErrors.size(), 1u);
    EXPECT_EQ(_allErrors[0], "[File::open] '" + _bundle.file("data/particles") + "' is a folder");
}

// Materials sharing a texture file with settings that conflict, loaded in either order under a
// renderer (which frees a texture's pixels once it has uploaded them): each keeps what it asked
// for, and those asking alike share one texture.
TEST_F(MaterialFiles, MaterialsSharingATextureFileKeepTheirOwnSettingsInEitherOrder) {
    // A 4x4 32-bit image next to the 24-bit a.tga, for the RGBA formats.
    std::vector<uint8_t> rgba = tgaHeader(2, 4, 4, 32);
    std::vector<uint8_t> px = pattern(4, 4, 4);
    rgba.insert(rgba.end(), px.begin(), px.end());
    writeFile(_bundle.file("data/textures/rgba.tga"), rgba);
    struct Want {
        const char* text;
        int address;
        float aniso;
        int levels;
        int format;
    };
    // A 4x4 image has 1 level without mip maps and 3 with them. Each want differs from every other
    // in at least one setting, so each needs its own texture.
    const Want wants[] = {
        {"texture0 = textures/a.tga\ntexture0_addressMode = clamp", AddressClamp, 0, 1, TextureRGB},
        {"texture0 = textures/a.tga\ntexture0_generateMipMap = true\ntexture0_maxAniso = 4", AddressRepeat, 4, 3,
         TextureRGB},
        {"texture0 = textures/a.tga\ntexture0_colorizer = true\ntexture0_generateMipMap = true", AddressRepeat, 0, 3,
         TextureRGBColorizer},
        {"texture0 = textures/a.tga", AddressRepeat, 0, 1, TextureRGB},
        // An RGBA colorizer image gets no mip maps, so the order of the two keys counts.
        {"texture0 = textures/rgba.tga\ntexture0_colorizer = true\ntexture0_generateMipMap = true", AddressRepeat, 0, 1,
         TextureRGBAColorizer},
        {"texture0 = textures/rgba.tga\ntexture0_generateMipMap = true\ntexture0_colorizer = true", AddressRepeat, 0, 3,
         TextureRGBAColorizer},
        {"texture0 = textures/rgba.tga\ntexture0_generateMipMap = true", AddressRepeat, 0, 3, TextureRGBA},
    };
    const size_t n = sizeof(wants) / sizeof(wants[0]);
    // Makes a recording renderer current for one pass and clears it at scope end. Uploads are thus
    // counted per pass, and no pointer to the renderer outlives it.
    struct CurrentRender {
        RecordingRender render;
        CurrentRender() { Render::setCurrent(&render); }
        ~CurrentRender() { Render::setCurrent(nullptr); }
    };
    // Loading in both orders checks that a texture made for one material is not changed by a later
    // material naming the same file.
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "last first" : "first first");
        ResourceManager::instance().resetForTests();
        CurrentRender current;
        std::vector<Material*> materials(n);
        for (size_t k = 0; k < n; ++k) {
            const size_t i = reversed ? n - 1 - k : k;
            materials[i] = load(wants[i].text);
            ASSERT_NE(nullptr, materials[i]);
            ASSERT_EQ(1u, materials[i]->_textures.size());
        }
        for (size_t i = 0; i < n; ++i) {
            SCOPED_TRACE(wants[i].text);
            const Texture* t = materials[i]->_textures[0];
            EXPECT_EQ(wants[i].address, t->_addressMode);
            EXPECT_EQ(wants[i].aniso, t->_maxAniso);
            EXPECT_EQ(wants[i].levels, t->_levelsLoaded);
            EXPECT_EQ(wants[i].format, t->_format);
            EXPECT_NE(nullptr, t->_deviceTexture);
        }
        // One upload per material, so no two of the seven differing wants shared a texture.
        EXPECT_EQ((int)n, current.render.count("uploadTexture"));
        // The same wishes in another order and words share the texture.
        Material* alike = load("texture0 = textures/a.tga\ntexture0_maxAniso = 4.0\ntexture0_generateMipMap = 1\n"
                               "texture0_addressMode = repeat");
        ASSERT_NE(nullptr, alike);
        // This asks the same as wants[1]: repeat is the default address mode, and 4.0 and 1 spell
        // 4 and true. The cached texture is returned and nothing more is uploaded.
        EXPECT_EQ(materials[1]->_textures[0], alike->_textures[0]);
        EXPECT_EQ((int)n, current.render.count("uploadTexture"));
        // _allErrors holds only the last load's messages.
        EXPECT_TRUE(_allErrors.empty());
    }
}
