// The game's Metal shader classes: struct layouts, lookups, registration, and agreement with the
// functions of the shader library they name.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "engine/plat_linux/metal/Metal.h"
#include "engine/render/Geometry.h"
#include "engine/render/ResourceManager.h"
#include "game/metal/MetalShaders.h"

namespace {

// Checks each game Metal shader class against a table of expected shapes: one row per class gives
// the resource file it registers under, its name, a factory, the byte size of each uniform struct,
// which struct is per-instance, the uniform stage and whether the vertex colour is float. The
// first test compares what each instance reports with its row. The second compares the same
// declarations with the vertex stride and buffer uses of the library functions the class names,
// read from an mtl::Device. Later tests cover uniform lookup, initial uniform state, struct byte
// layout, validation failures that end the process, and registration into the ResourceManager
// singleton, which is reset before and after.
struct ClassRow {
    const char* file;
    const char* name;
    // Returns a new instance that the caller owns; every test wraps it in a unique_ptr at once.
    std::function<MetalShader*()> make;
    // One entry per uniform struct in struct-id order; rows with two entries are also expected to
    // answer getUniformStructSize for each id.
    std::vector<int> sizes;
    // Index into sizes of the one struct whose isPerInstanceStruct must return 1; every other
    // struct must return 0.
    int perInstanceStruct;  // -1: none
    int stage;
    // Chooses the expected vertColor format: true expects type 0 with 3 components, false expects
    // type 1 with 4.
    bool floatColour;
};

// A function-local static, built once, so every test walks the same rows in the same order; the
// registration test also needs its size to equal the number of shaders registered.
const std::vector<ClassRow>& classTable() {
    static const std::vector<ClassRow> rows = {
        {"shaders/decal.shader", "DecalShader", [] { return new DecalShader(); }, {192}, 0, 1, false},
        {"particles/particles.shader", "ParticlesShader", [] { return new ParticlesShader(); }, {192}, 0, 1, false},
        {"shaders/brightpass.shader", "BrightpassShader", [] { return new BrightpassShader(); }, {8}, -1, 0, true},
        {"shaders/blur_h.shader", "BlurHShader", [] { return new BlurHShader(); }, {16}, -1, 1, true},
        {"shaders/blur_v.shader", "BlurVShader", [] { return new BlurVShader(); }, {16}, -1, 2, true},
        {"shaders/combine.shader", "CombineShader", [] { return new CombineShader(); }, {4}, -1, 1, true},
        {"shaders/debugdraw.shader", "DebugDrawShader", [] { return new DebugDrawShader(); }, {192}, -1, 1, true},
        {"shaders/menu.shader", "MenuShader", [] { return new MenuShader(); }, {128, 80}, 1, 1, false},
        {"shaders/model.shader", "ModelShader", [] { return new ModelShader(); }, {288, 128}, 1, 1, false},
        {"shaders/text.shader", "TextShader", [] { return new TextShader(); }, {128, 80}, 1, 1, true},
        {"shaders/model_ref.shader", "ModelRefShader", [] { return new ModelRefShader(); }, {272, 112}, 1, 1, false},
        {"shaders/stencilmask.shader", "StencilMaskShader", [] { return new StencilMaskShader(); }, {192}, 0, 1, false},
        {"shaders/menu_progressbar.shader", "MenuProgressbarShader", [] { return new MenuProgressbarShader(); }, {224},
         0, 1, false},
        {"shaders/uvscroll.shader", "UVScrollShader", [] { return new UVScrollShader(); }, {144, 96}, 1, 2, false},
        {"shaders/sky.shader", "SkyShader", [] { return new SkyShader(); }, {192}, 0, 1, false},
        {"shaders/outline.shader", "OutlineShader", [] { return new OutlineShader(); }, {224}, 0, 1, false},
    };
    return rows;
}

TEST(MetalShaderClasses, EveryClassValidatesAndDescribesItself) {
    for (const ClassRow& row : classTable()) {
        // A fresh instance per row, destroyed before the next row starts.
        std::unique_ptr<MetalShader> s(row.make());
        SCOPED_TRACE(row.name);
        s->validateUniforms();  // stops the program on a mismatch
        EXPECT_STREQ(s->getName(), row.name);
        // Function names are the class name plus a fixed suffix, e.g. ModelShader gives
        // ModelShaderVertexShader; the library test finds the functions by exactly these names.
        EXPECT_EQ(std::string(s->getVertexFunctionName()), std::string(row.name) + "VertexShader");
        EXPECT_EQ(std::string(s->getFragmentFunctionName()), std::string(row.name) + "FragmentShader");
        EXPECT_EQ(s->getUniformStage(), row.stage);
        // ASSERT rather than EXPECT, so the loop below never indexes past sizes.
        ASSERT_EQ(s->getNumberOfUniformStructs(), (int)row.sizes.size());
        for (int st = 0; st < (int)row.sizes.size(); ++st) {
            // structByteSize derives the size from the uniforms themselves, while
            // getUniformStructSize and getUniformSize are what the class declares; checking both
            // catches a declaration that disagrees with its members.
            EXPECT_EQ((int)MetalShader::structByteSize(s->getUniforms(st)), row.sizes[st]) << "struct " << st;
            EXPECT_EQ(s->isPerInstanceStruct(st), st == row.perInstanceStruct ? 1 : 0) << "struct " << st;
            // Only two-struct classes answer getUniformStructSize; single-struct classes declare
            // their size through getUniformSize instead.
            if (row.sizes.size() == 2) {
                EXPECT_EQ(s->getUniformStructSize(st), row.sizes[st]);
            }
        }
        if (row.sizes.size() == 2) {
            // One past the last struct id reports 0.
            EXPECT_EQ(s->getUniformStructSize(2), 0);
        } else {
            // The death test below shows ModelShader, a two-struct class, ends the program when
            // asked for getUniformSize, so this call is kept to one-struct rows.
            EXPECT_EQ(s->getUniformSize(), row.sizes[0]);
        }

        const std::vector<MetalVertexAttribute>& a = s->getAttributes();
        // All classes share these four attributes in this order; only the colour attribute's
        // format differs by row.
        ASSERT_EQ(a.size(), 4u);
        EXPECT_EQ(a[0].name, "vertPos");
        EXPECT_EQ(a[1].name, "texCoords0");
        EXPECT_EQ(a[2].name, "vertNormal");
        EXPECT_EQ(a[3].name, "vertColor");
        EXPECT_EQ(a[3].type, row.floatColour ? 0 : 1);
        EXPECT_EQ(a[3].components, row.floatColour ? 3 : 4);
    }
}

// What the classes declare must be what their library functions read.
TEST(MetalShaderClasses, AgreeWithTheLibraryFunctionsTheyName) {
    mtl::Device device;
    mtl::LibraryPtr library = device.newDefaultLibrary();
    for (const ClassRow& row : classTable()) {
        std::unique_ptr<MetalShader> s(row.make());
        SCOPED_TRACE(row.name);
        mtl::FunctionPtr vf = library->newFunctionWithName(s->getVertexFunctionName());
        mtl::FunctionPtr ff = library->newFunctionWithName(s->getFragmentFunctionName());
        ASSERT_TRUE(vf && ff);
        uint32_t stride = 0;
        // Stride is summed from the attributes: type 0 counts 4 bytes per component, any other
        // type 1 byte. A float colour of 3 components adds 12 bytes and a byte colour of 4 adds 4,
        // which is why TextShader's vertex function expects 44 and ModelShader's 36.
        for (const MetalVertexAttribute& a : s->getAttributes())
            stride += a.type == 0 ? a.components * 4u : a.components;
        EXPECT_EQ(vf->vertexStride(), stride);

        std::vector<mtl::BufferUse> vertexUses, fragmentUses;
        for (int st = 0; st < s->getNumberOfUniformStructs(); ++st) {
            // Index 0 is a placeholder; each stage below gives the struct its own buffer index.
            mtl::BufferUse use{0, MetalShader::structByteSize(s->getUniforms(st)), s->isPerInstanceStruct(st) != 0};
            // A stage other than fragment-only reads the structs from vertex buffers starting at
            // 1, after the vertex data in buffer 0; a stage other than vertex-only reads them from
            // fragment buffers starting at 0. A stage that is neither fills both lists, e.g.
            // BlurVShader's 16-byte struct is vertex buffer 1 and fragment buffer 0.
            if (s->getUniformStage() != MetalStageFragment)
                vertexUses.push_back({(uint32_t)st + 1, use.structSize, use.perInstance});
            if (s->getUniformStage() != MetalStageVertex)
                fragmentUses.push_back({(uint32_t)st, use.structSize, use.perInstance});
        }
        // Compares element by element, so the library must list a function's buffer uses in
        // struct-id order.
        auto same = [](const std::vector<mtl::BufferUse>& a, const std::vector<mtl::BufferUse>& b) {
            if (a.size() != b.size())
                return false;
            for (size_t i = 0; i < a.size(); ++i)
                if (a[i].index != b[i].index || a[i].structSize != b[i].structSize || a[i].perInstance != b[i].perInstance)
                    return false;
            return true;
        };
        EXPECT_TRUE(same(vf->bufferUses(), vertexUses));
        EXPECT_TRUE(same(ff->bufferUses(), fragmentUses));
    }
}

TEST(MetalShaderClasses, LookupTakesTheLastStructHoldingTheName) {
    ModelShader model;
    // padding0 resolves to index 3 of struct 1, the later of the structs searched.
    ShaderUniform* padding = model.getUniform("padding0");
    ASSERT_TRUE(padding);
    EXPECT_EQ(padding, model.getUniforms(1)[3]);
    EXPECT_EQ(model.getUniform("worldMat"), model.getUniforms(1)[0]);
    EXPECT_EQ(model.getUniform("projMat"), model.getUniforms(0)[0]);
    EXPECT_EQ(model.getUniform("nothing"), nullptr);
    // A name no struct of this class declares gives nullptr, the same as an invented one.
    EXPECT_EQ(model.getUniform("color"), nullptr);
}

// Every uniform starts marked changed with a value no real value equals: floats hold 10000000.0f,
// other types have every bit set, so the first real write always registers as a change.
TEST(MetalShaderClasses, UniformsStartChangedWithValuesNoRealValueEquals) {
    ModelShader model;
    for (int st = 0; st < 2; ++st)
        for (ShaderUniform* u : model.getUniforms(st)) {
            EXPECT_EQ(u->_changed, 1) << u->_name;
            if (u->getType() == UniformFloat) {
                EXPECT_EQ(*static_cast<float*>(u->getValue()), 10000000.0f);
                // Float uniforms are also expected to be MetalFloatShaderUniform objects.
                EXPECT_NE(dynamic_cast<MetalFloatShaderUniform*>(u), nullptr);
            } else {
                uint32_t bits;
                std::memcpy(&bits, u->getValue(), 4);
                EXPECT_EQ(bits, 0xffffffffu) << u->_name;
            }
        }
}

TEST(MetalShaderClasses, StructsAreWrittenByTheLayoutRules) {
    ModelShader model;
    std::vector<ShaderUniform*>& s1 = model.getUniforms(1);  // worldMat, normalMat, materialEmit, 3 x padding
    float world[16];
    for (int i = 0; i < 16; ++i)
        world[i] = (float)i;
    const float normal[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    writeUniformMatrix4(s1[0], world);
    writeUniformMatrix3(s1[1], normal);
    writeUniformFloat(s1[2], 0.5f);
    // Filled with 0xab first so any byte writeStruct skips stays visible.
    uint8_t bytes[128];
    std::memset(bytes, 0xab, sizeof(bytes));
    MetalShader::writeStruct(s1, bytes);
    // The 4x4 matrix is copied as 64 contiguous bytes at offset 0.
    EXPECT_EQ(std::memcmp(bytes, world, 64), 0);
    for (int c = 0; c < 3; ++c) {
        // A 3x3 matrix takes three 16-byte columns of 12 data bytes and 4 padding bytes: column c
        // starts at 64 + 16c, so column 2 covers 96 to 107 and its padding 108 to 111 keeps 0xab.
        EXPECT_EQ(std::memcmp(bytes + 64 + 16 * c, normal + 3 * c, 12), 0) << "column " << c;
        EXPECT_EQ(bytes[64 + 16 * c + 12], 0xab) << "the column's padding is left alone";
    }
    float emit;
    // The float that follows starts right after the three columns, at 64 + 48 = 112.
    std::memcpy(&emit, bytes + 112, 4);
    EXPECT_EQ(emit, 0.5f);
    // writeStruct clears each uniform's changed flag once its bytes are written.
    for (ShaderUniform* u : s1)
        EXPECT_EQ(u->_changed, 0) << u->_name;
}

// Declares no structs and placeholder function names; validation accepts it and lookup finds
// nothing.
class NoStructShader : public MetalShader {
public:
    const char* getName() override { return "NoStructShader"; }
    int getNumberOfUniformStructs() override { return 0; }
    int isPerInstanceStruct(int) override { return 0; }
    const char* getVertexFunctionName() override { return "x"; }
    const char* getFragmentFunctionName() override { return "y"; }
};

class WrongSizeShader : public NoStructShader {
public:
    // One vector3 and one float in struct 0 against a declared 16 bytes; under the layout rules
    // they take 20, which the death message reports.
    WrongSizeShader() { addUniform(0, UniformVector3, "a"); addUniform(0, UniformFloat, "b"); }
    int getNumberOfUniformStructs() override { return 1; }
    int getUniformSize() override { return 16; }
};

class NineStructShader : public NoStructShader {
public:
    // Declares more structs than validation allows, so the struct id check fails.
    int getNumberOfUniformStructs() override { return 9; }
};

TEST(MetalShaderClasses, ShapeErrorsAreCaughtAtValidation) {
    // The threadsafe style re-executes the test binary for each death check instead of forking the
    // running process, which may already hold other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    NoStructShader none;
    none.validateUniforms();
    EXPECT_EQ(none.getUniform("a"), nullptr);

    EXPECT_DEATH(
        {
            WrongSizeShader wrong;
            wrong.validateUniforms();
        },
        "struct 0: 20 != 16(.|\n)*offset == uniformSize");
    EXPECT_DEATH(
        {
            NineStructShader nine;
            nine.validateUniforms();
        },
        "structID < MAX_NUMBER_OF_UNIFORM_STRUCTS");
    EXPECT_DEATH(
        {
            ModelShader model;
            model.getUniformSize();
        },
        "source/game/metal/ModelShader@23: 0");
}

TEST(MetalShaderClasses, RegistrationEntersEveryClassUnderItsFileOnce) {
    ResourceManager& rm = ResourceManager::instance();
    // Starts from an empty manager so the size check counts only these registrations.
    rm.resetForTests();
    EXPECT_EQ(registerMetalShaders(), 1);
    ASSERT_EQ(rm._shaders.size(), classTable().size());
    for (const ClassRow& row : classTable()) {
        auto* s = dynamic_cast<MetalShader*>(rm._shaders[row.file]);
        ASSERT_TRUE(s) << row.file;
        EXPECT_STREQ(s->getName(), row.name);
    }
    Shader* model = rm._shaders["shaders/model.shader"];
    // A second call succeeds without adding or replacing anything: the same pointer and the same
    // count remain.
    EXPECT_EQ(registerMetalShaders(), 1);
    EXPECT_EQ(rm._shaders["shaders/model.shader"], model);
    EXPECT_EQ(rm._shaders.size(), classTable().size());
    EXPECT_EQ(rm.getShader("shaders/model.shader"), model);
    // Leaves the singleton empty for later tests.
    rm.resetForTests();
}

}  // namespace
