// The Metal stand-in itself: its function table, the checks it makes on draws and texture writes,
// the command log, and the GPU thread that tests hold back.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "TestSupport.h"
#include "engine/plat_linux/metal/Metal.h"

using namespace mtl;

namespace {

// Exercises the mtl layer under engine/plat_linux: its built-in library of shader functions with
// vertex strides and buffer uses, pipeline and texture creation checks, per-draw validation that
// records uniform bytes, the encoder's command log and lifetime rules, and a GPU thread that
// completes committed command buffers. Errors land on encoders and draws and in a device-wide list
// with a count, which tests compare before and after a call. holdGpu keeps committed buffers
// pending until stepGpu or releaseGpu lets them run, in commit order on one thread, so tests can
// change memory between commit and execution. makePass, Fixture and DrawSetup build the passes,
// pipelines and quad the tests share.
bool anyErrorContains(const std::vector<std::string>& errors, const std::string& part) {
    for (const std::string& e : errors)
        if (e.find(part) != std::string::npos)
            return true;
    return false;
}

// A colour + depth render pass of the given size.
RenderPassDescriptor makePass(Device& device, uint32_t w, uint32_t h, bool depth = true) {
    // The colour target is BGRA8 with render-target and shader-read usage, and the depth target is
    // Depth32Float, matching what Fixture::pipeline declares; w and h set the pass size that
    // viewports and attachment sizes are checked against.
    RenderPassDescriptor pass;
    TextureDescriptor c = TextureDescriptor::texture2D(PixelFormatBGRA8Unorm, w, h, false);
    c.usage = TextureUsageRenderTarget | TextureUsageShaderRead;
    pass.colorAttachments[0].texture = device.newTexture(c);
    pass.colorAttachments[0].loadAction = LoadActionClear;
    if (depth) {
        TextureDescriptor d = TextureDescriptor::texture2D(PixelFormatDepth32Float, w, h, false);
        d.usage = TextureUsageRenderTarget;
        pass.depthAttachment.texture = device.newTexture(d);
    }
    return pass;
}

// Members initialize in declaration order, so the library and queue are made from a device that
// already exists.
struct Fixture {
    DevicePtr device = std::make_shared<Device>();
    LibraryPtr library = device->newDefaultLibrary();
    CommandQueuePtr queue = device->newCommandQueue();

    // Finds both functions by class name plus suffix and targets the formats makePass uses; a
    // refused descriptor becomes a test failure carrying the error text, and a null pointer is
    // returned.
    RenderPipelineStatePtr pipeline(const std::string& cls, bool depth = true) {
        RenderPipelineDescriptor d;
        d.label = cls;
        d.vertexFunction = library->newFunctionWithName(cls + "VertexShader");
        d.fragmentFunction = library->newFunctionWithName(cls + "FragmentShader");
        d.colorAttachments[0].pixelFormat = PixelFormatBGRA8Unorm;
        d.depthAttachmentPixelFormat = depth ? PixelFormatDepth32Float : PixelFormatInvalid;
        ErrorPtr error;
        RenderPipelineStatePtr p = device->newRenderPipelineState(d, &error);
        EXPECT_TRUE(p) << (error ? error->localizedDescription : "");
        return p;
    }
};

TEST(MetalStandinLibrary, KnowsEveryShaderFunctionAndItsBuffers) {
    const char* classes[] = {"DecalShader",     "ParticlesShader",   "BrightpassShader",      "BlurHShader",
                             "BlurVShader",     "CombineShader",     "DebugDrawShader",       "MenuShader",
                             "ModelShader",     "TextShader",        "ModelRefShader",        "StencilMaskShader",
                             "MenuProgressbarShader", "UVScrollShader", "SkyShader",          "OutlineShader"};
    Device device;
    LibraryPtr library = device.newDefaultLibrary();
    ASSERT_TRUE(library);
    std::set<std::string> names;
    for (const std::string& n : library->functionNames())
        names.insert(n);
    // 32 names come from the 16 classes above; ClearShaderVertexShader is one of the other two.
    EXPECT_EQ(names.size(), 34u);
    for (const char* c : classes) {
        EXPECT_TRUE(names.count(std::string(c) + "VertexShader")) << c;
        EXPECT_TRUE(names.count(std::string(c) + "FragmentShader")) << c;
    }
    EXPECT_TRUE(library->newFunctionWithName("ClearShaderVertexShader"));
    EXPECT_FALSE(library->newFunctionWithName("NoSuchShaderVertexShader"));

    struct Case {
        const char* function;
        FunctionType type;
        uint32_t stride;
        std::vector<BufferUse> uses;
    };
    // Vertex functions expect 36-byte strides for byte colours and 44 for float ones, fragment
    // functions report stride 0. Struct buffers start at index 1 in vertex functions and at 0 in
    // fragment ones, e.g. SkyShader's per-instance struct is vertex buffer 1.
    const Case cases[] = {
        {"ModelShaderVertexShader", FunctionTypeVertex, 36, {{1, 288, false}, {2, 128, true}}},
        {"ModelShaderFragmentShader", FunctionTypeFragment, 0, {}},
        {"TextShaderVertexShader", FunctionTypeVertex, 44, {{1, 128, false}, {2, 80, true}}},
        {"BrightpassShaderVertexShader", FunctionTypeVertex, 44, {}},
        {"BrightpassShaderFragmentShader", FunctionTypeFragment, 0, {{0, 8, false}}},
        {"BlurVShaderVertexShader", FunctionTypeVertex, 44, {{1, 16, false}}},
        {"BlurVShaderFragmentShader", FunctionTypeFragment, 0, {{0, 16, false}}},
        {"UVScrollShaderFragmentShader", FunctionTypeFragment, 0, {{0, 144, false}, {1, 96, true}}},
        {"SkyShaderVertexShader", FunctionTypeVertex, 36, {{1, 192, true}}},
        {"ClearShaderVertexShader", FunctionTypeVertex, 12, {}},
    };
    for (const Case& c : cases) {
        FunctionPtr f = library->newFunctionWithName(c.function);
        ASSERT_TRUE(f) << c.function;
        EXPECT_EQ(f->functionType(), c.type) << c.function;
        EXPECT_EQ(f->vertexStride(), c.stride) << c.function;
        ASSERT_EQ(f->bufferUses().size(), c.uses.size()) << c.function;
        for (size_t i = 0; i < c.uses.size(); ++i) {
            EXPECT_EQ(f->bufferUses()[i].index, c.uses[i].index) << c.function;
            EXPECT_EQ(f->bufferUses()[i].structSize, c.uses[i].structSize) << c.function;
            EXPECT_EQ(f->bufferUses()[i].perInstance, c.uses[i].perInstance) << c.function;
        }
    }
}

TEST(MetalStandinLibrary, LoadsFromAFileOrFromSourceAndReportsFailures) {
    testsupport::TempDir dir;
    Device device;
    ErrorPtr error;
    // A missing file gives a null library and an error whose text contains "not found".
    EXPECT_FALSE(device.newLibraryWithFile(dir.file("missing.metallib"), &error));
    ASSERT_TRUE(error);
    EXPECT_NE(error->localizedDescription.find("not found"), std::string::npos);

    // Content "XXXX" is refused, while the "MTLB" file below loads the whole function set.
    testsupport::writeFile(dir.file("bad.metallib"), std::string("XXXX"));
    error.reset();
    EXPECT_FALSE(device.newLibraryWithFile(dir.file("bad.metallib"), &error));
    EXPECT_TRUE(error);

    testsupport::writeFile(dir.file("default.metallib"), std::string("MTLB....."));
    LibraryPtr fromFile = device.newLibraryWithFile(dir.file("default.metallib"), nullptr);
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile->functionNames().size(), 34u);

    // Names are taken in order of appearance; the declaration with a space before its parenthesis
    // still counts, and the comment line adds no name, not even a duplicate.
    LibraryPtr fromSource = device.newLibraryWithSource(
        "vertex VertexOut SkyShaderVertexShader (uint vid [[vertex_id]]) {}\n"
        "fragment float4 SkyShaderFragmentShader(VertexOut in [[stage_in]]) {}\n"
        "// SkyShaderVertexShaderX( is another name\n",
        nullptr);
    ASSERT_TRUE(fromSource);
    EXPECT_EQ(fromSource->functionNames(),
              (std::vector<std::string>{"SkyShaderVertexShader", "SkyShaderFragmentShader"}));

    error.reset();
    // Source that declares no shader function fails with an error.
    EXPECT_FALSE(device.newLibraryWithSource("int main() {}", &error));
    EXPECT_TRUE(error);

    device.setHasDefaultLibrary(false);
    EXPECT_FALSE(device.newDefaultLibrary());
}

TEST(MetalStandinPipeline, RefusesBrokenDescriptors) {
    Fixture f;
    struct Case {
        const char* name;
        std::function<void(RenderPipelineDescriptor&)> change;
        bool ok;
    };
    // Each case starts from a valid SkyShader pipeline and changes one field; the error text must
    // contain the case name, so names and messages must stay in step.
    const Case cases[] = {
        {"valid", [](RenderPipelineDescriptor&) {}, true},
        {"no vertex function", [](RenderPipelineDescriptor& d) { d.vertexFunction.reset(); }, false},
        {"fragment as vertex", [](RenderPipelineDescriptor& d) { d.vertexFunction = d.fragmentFunction; }, false},
        {"colour as depth",
         [](RenderPipelineDescriptor& d) { d.depthAttachmentPixelFormat = PixelFormatBGRA8Unorm; }, false},
        {"depth as colour",
         [](RenderPipelineDescriptor& d) { d.colorAttachments[0].pixelFormat = PixelFormatDepth32Float; }, false},
        {"sample count 3", [](RenderPipelineDescriptor& d) { d.sampleCount = 3; }, false},
    };
    for (const Case& c : cases) {
        RenderPipelineDescriptor d;
        d.label = c.name;
        d.vertexFunction = f.library->newFunctionWithName("SkyShaderVertexShader");
        d.fragmentFunction = f.library->newFunctionWithName("SkyShaderFragmentShader");
        d.colorAttachments[0].pixelFormat = PixelFormatBGRA8Unorm;
        c.change(d);
        ErrorPtr error;
        RenderPipelineStatePtr p = f.device->newRenderPipelineState(d, &error);
        EXPECT_EQ((bool)p, c.ok) << c.name;
        EXPECT_EQ((bool)error, !c.ok) << c.name;
        if (error) {
            EXPECT_NE(error->localizedDescription.find(c.name), std::string::npos) << error->localizedDescription;
        }
    }
}

// A 4-vertex, 6-index quad for a 36-byte-stride shader, and uniform blocks.
struct DrawSetup : Fixture {
    // Room for exactly 4 vertices at ModelShader's 36-byte stride, 144 bytes.
    BufferPtr vertices = device->newBuffer(4 * 36, ResourceCPUCacheModeDefaultCache);
    BufferPtr indices;
    // Four copies of the 288-byte shared struct and four 128-byte per-instance blocks, so tests
    // can run reads past either end.
    BufferPtr shared = device->newBuffer(288 * 4, ResourceCPUCacheModeDefaultCache);
    BufferPtr perInstance = device->newBuffer(128 * 4, ResourceCPUCacheModeDefaultCache);
    RenderPassDescriptor pass = makePass(*device, 64, 32);

    DrawSetup() {
        // Two triangles sharing vertices 1 and 2; six uint16 indices take 12 bytes.
        const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
        indices = device->newBuffer(idx, sizeof(idx), ResourceCPUCacheModeDefaultCache);
        // Block i is filled with 0x10 + i, so a draw's recorded bytes show which block each
        // instance read.
        for (int i = 0; i < 4; ++i)
            std::memset((uint8_t*)perInstance->contents() + 128 * i, 0x10 + i, 128);
    }
};

TEST(MetalStandinEncoder, ValidatesEachDrawAndRecordsItsUniformBytes) {
    struct Case {
        const char* name;
        std::function<void(DrawSetup&, RenderCommandEncoder&)> encode;
        const char* expectedError;  // nullptr: a clean draw
    };
    // Per-instance data is bound at offset 128, so instance i reads block i + 1: three instances
    // end exactly at 512 bytes, while four would need 128 + 512 = 640.
    auto bindAll = [](DrawSetup& s, RenderCommandEncoder& e) {
        e.setRenderPipelineState(s.pipeline("ModelShader"));
        e.setVertexBuffer(s.vertices, 0, 0);
        e.setVertexBuffer(s.shared, 0, 1);
        e.setVertexBuffer(s.perInstance, 128, 2);
    };
    const Case cases[] = {
        {"clean instanced draw",
         [&](DrawSetup& s, RenderCommandEncoder& e) {
             bindAll(s, e);
             e.drawIndexedPrimitives(PrimitiveTypeTriangle, 6, IndexTypeUInt16, s.indices, 0, 3);
         },
         nullptr},
        {"no pipeline",
         [&](DrawSetup& s, RenderCommandEncoder& e) {
             e.setVertexBuffer(s.vertices, 0, 0);
             e.drawPrimitives(PrimitiveTypeTriangle, 0, 3);
         },
         "without a render pipeline state"},
        {"missing shared struct",
         [&](DrawSetup& s, RenderCommandEncoder& e) {
             bindAll(s, e);
             e.setVertexBuffer(nullptr, 0, 1);
             e.drawIndexedPrimitives(PrimitiveTypeTriangle, 6, IndexTypeUInt16, s.indices, 0, 1);
         },
         "288-byte struct from vertex buffer 1, none is bound"},
        {"short per-instance block",
         [&](DrawSetup& s, RenderCommandEncoder& e) {
             bindAll(s, e);
             e.drawIndexedPrimitives(PrimitiveTypeTriangle, 6, IndexTypeUInt16, s.indices, 0, 4);
         },
         "reads 4 x 128 bytes from offset 128"},
        {"short shared struct",
         [&](DrawSetup& s, RenderCommandEncoder& e) {
             bindAll(s, e);
             // Offset 288 * 3 + 4 = 868 plus one 288-byte read needs 1156 bytes of a 1152-byte
             // buffer.
             e.setVertexBuffer(s.shared, 288 * 3 + 4, 1);
             e.drawIndexedPrimitives(PrimitiveTypeTriangle, 6, IndexTypeUInt16, s.indices, 0, 1);
         },
         "reads 1 x 288 bytes"},
        {"index range beyond the buffer",
         [&](DrawSetup& s, RenderCommandEncoder& e) {
             bindAll(s, e);
             // An index offset of 2 bytes plus 6 indices of 2 bytes reads 14 bytes of a 12-byte
             // buffer.
             e.drawIndexedPrimitives(PrimitiveTypeTriangle, 6, IndexTypeUInt16, s.indices, 2, 1);
         },
         "index buffer of 12 bytes, the draw reads 14"},
        {"vertices beyond the buffer",
         [&](DrawSetup& s, RenderCommandEncoder& e) {
             bindAll(s, e);
             // The indices reach vertex 3, so the draw reads 4 vertices: offset 36 plus 144 bytes
             // needs 180 of 144.
             e.setVertexBuffer(s.vertices, 36, 0);
             e.drawIndexedPrimitives(PrimitiveTypeTriangle, 6, IndexTypeUInt16, s.indices, 0, 1);
         },
         "reads 4 vertices of 36 bytes from offset 36"},
        {"pipeline without depth in a pass with depth",
         [&](DrawSetup& s, RenderCommandEncoder& e) {
             bindAll(s, e);
             // The later pipeline state replaces the one bindAll set, leaving a pipeline without
             // depth in a pass with depth.
             e.setRenderPipelineState(s.pipeline("ModelShader", false));
             e.drawIndexedPrimitives(PrimitiveTypeTriangle, 6, IndexTypeUInt16, s.indices, 0, 1);
         },
         "has depth format Invalid, the pass Depth32Float"},
    };
    for (const Case& c : cases) {
        DrawSetup s;
        CommandBufferPtr cb = s.queue->commandBuffer();
        RenderCommandEncoderPtr e = cb->renderCommandEncoder(s.pass);
        ASSERT_TRUE(e);
        c.encode(s, *e);
        e->endEncoding();
        // A draw that fails validation is still recorded, so every case leaves exactly one draw.
        ASSERT_EQ(e->draws().size(), 1u) << c.name;
        const DrawRecord& d = e->draws()[0];
        if (!c.expectedError) {
            EXPECT_TRUE(e->errors().empty()) << c.name << ": " << e->errors()[0];
            EXPECT_EQ(s.device->validationErrorCount(), 0u) << c.name;
            ASSERT_TRUE(d.uniform(FunctionTypeVertex, 2)) << c.name;
            const UniformRead& u = *d.uniform(FunctionTypeVertex, 2);
            // copies counts instances and bytes holds copies times the struct size; with offset
            // 128 instance i's first byte is 0x11 + i.
            EXPECT_EQ(u.copies, 3u);
            EXPECT_EQ(u.bytes.size(), 3u * 128);
            for (uint32_t i = 0; i < 3; ++i)
                EXPECT_EQ(u.copy(i)[0], 0x11 + i) << "instance " << i;
            ASSERT_TRUE(d.uniform(FunctionTypeVertex, 1));
            // The shared struct is read once per draw, not once per instance.
            EXPECT_EQ(d.uniform(FunctionTypeVertex, 1)->copies, 1u);
        } else {
            EXPECT_TRUE(anyErrorContains(d.errors, c.expectedError)) << c.name << ": "
                                                                     << (d.errors.empty() ? "no error" : d.errors[0]);
            EXPECT_GE(s.device->validationErrorCount(), 1u) << c.name;
        }
    }
}

TEST(MetalStandinEncoder, LogsCommandsAndRefusesCallsOutsideItsLife) {
    DrawSetup s;
    CommandBufferPtr cb = s.queue->commandBuffer();
    RenderCommandEncoderPtr first = cb->renderCommandEncoder(s.pass);
    ASSERT_TRUE(first);
    first->setCullMode(CullModeBack);
    first->setViewport({0, 8, 40, 24, 0, 1});
    first->setFragmentTexture(nullptr, 0);
    // Each call is appended as one line of text, with a null texture written as none.
    EXPECT_EQ(first->logText(),
              "setCullMode back\nsetViewport 0 8 40 24 0 1\nsetFragmentTexture index=0 none\n");

    // A second encoder while the first is open is refused.
    EXPECT_FALSE(cb->renderCommandEncoder(s.pass));
    first->endEncoding();
    first->setCullMode(CullModeNone);
    first->drawPrimitives(PrimitiveTypeTriangle, 0, 3);
    EXPECT_EQ(first->commands().size(), 4u);
    // Calls after endEncoding are reported as errors naming the call.
    EXPECT_TRUE(anyErrorContains(first->errors(), "setCullMode after endEncoding"));
    EXPECT_TRUE(anyErrorContains(first->errors(), "drawPrimitives after endEncoding"));

    RenderCommandEncoderPtr second = cb->renderCommandEncoder(s.pass);
    ASSERT_TRUE(second);
    second->setViewport({0, 0, 65, 32, 0, 1});
    // A viewport 65 wide goes past the right edge of the 64-wide pass.
    EXPECT_TRUE(anyErrorContains(second->errors(), "outside the 64 x 32 pass"));
    second->setFragmentSamplerState(nullptr, 16);
    EXPECT_TRUE(anyErrorContains(second->errors(), "setFragmentSamplerState index 16"));
    cb->commit();
    cb->waitUntilCompleted();
    // Committing with an encoder still open is a device-wide error; the second encoder is reported
    // as encoder 1, the first having been encoder 0.
    EXPECT_TRUE(anyErrorContains(s.device->validationErrors(), "committed with encoder 1 still open"));
    // A committed command buffer hands out no more encoders.
    EXPECT_FALSE(cb->renderCommandEncoder(s.pass));

    RenderPassDescriptor empty;
    CommandBufferPtr cb2 = s.queue->commandBuffer();
    // A pass with no attachments still yields an encoder, which records an error.
    RenderCommandEncoderPtr none = cb2->renderCommandEncoder(empty);
    ASSERT_TRUE(none);
    EXPECT_TRUE(anyErrorContains(none->errors(), "without attachments"));
}

TEST(MetalStandinEncoder, AttachmentsMustAgreeAndBeRenderable) {
    Fixture f;
    RenderPassDescriptor pass = makePass(*f.device, 64, 32);
    // A 32 x 32 depth texture with shader-read usage only, so the pass breaks two rules at once:
    // size agreement with the colour target and render-target usage.
    TextureDescriptor d = TextureDescriptor::texture2D(PixelFormatDepth32Float, 32, 32, false);
    d.usage = TextureUsageShaderRead;
    pass.depthAttachment.texture = f.device->newTexture(d);
    CommandBufferPtr cb = f.queue->commandBuffer();
    RenderCommandEncoderPtr e = cb->renderCommandEncoder(pass);
    ASSERT_TRUE(e);
    EXPECT_TRUE(anyErrorContains(e->errors(), "depth attachment is 32 x 32, the pass is 64 x 32"));
    EXPECT_TRUE(anyErrorContains(e->errors(), "depth attachment texture was not made for rendering"));
    e->endEncoding();
}

TEST(MetalStandinTexture, RefusesImpossibleTextures) {
    Device device;
    struct Case {
        const char* name;
        TextureDescriptor d;
        bool ok;
    };
    auto make = [](TextureType t, PixelFormat f, uint32_t w, uint32_t h, uint32_t depth, uint32_t levels) {
        TextureDescriptor d;
        d.textureType = t;
        d.pixelFormat = f;
        d.width = w;
        d.height = h;
        d.depth = depth;
        d.mipmapLevelCount = levels;
        return d;
    };
    const Case cases[] = {
        {"2D", make(TextureType2D, PixelFormatRGBA8Unorm, 8, 4, 1, 4), true},
        {"too many levels", make(TextureType2D, PixelFormatRGBA8Unorm, 8, 4, 1, 5), false},
        {"3D", make(TextureType3D, PixelFormatRGBA8Unorm, 4, 4, 2, 3), true},
        {"3D of depth 0", make(TextureType3D, PixelFormatRGBA8Unorm, 4, 4, 0, 1), false},
        {"2D with depth", make(TextureType2D, PixelFormatRGBA8Unorm, 4, 4, 2, 1), false},
        {"zero width", make(TextureType2D, PixelFormatRGBA8Unorm, 0, 4, 1, 1), false},
        {"no levels", make(TextureType2D, PixelFormatRGBA8Unorm, 4, 4, 1, 0), false},
        {"3D PVRTC", make(TextureType3D, PixelFormatPVRTC_RGB_4BPP, 8, 8, 2, 1), false},
    };
    for (const Case& c : cases) {
        // Device errors accumulate across cases, so each case compares the count before and after
        // its own call.
        size_t before = device.validationErrorCount();
        EXPECT_EQ((bool)device.newTexture(c.d), c.ok) << c.name;
        EXPECT_EQ(device.validationErrorCount() > before, !c.ok) << c.name;
    }
}

TEST(MetalStandinTexture, ReplaceRegionChecksBoundsAndRowLengths) {
    Device device;
    // Mipmapped 5 x 3 gives levels of 5 x 3, 2 x 1 and 1 x 1, each side halving and rounding down.
    TexturePtr t = device.newTexture(TextureDescriptor::texture2D(PixelFormatRGBA8Unorm, 5, 3, true));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->mipmapLevelCount(), 3u);
    EXPECT_EQ(t->levelWidth(1), 2u);
    EXPECT_EQ(t->levelHeight(2), 1u);

    std::vector<uint8_t> level0(5 * 3 * 4);
    for (size_t i = 0; i < level0.size(); ++i)
        level0[i] = (uint8_t)i;
    // 20 bytes per row is 5 pixels of 4 bytes.
    t->replaceRegion(Region::make2D(0, 0, 5, 3), 0, level0.data(), 20);
    EXPECT_EQ(t->levelBytes(0), level0);

    struct Case {
        const char* name;
        Region region;
        uint32_t level;
        uint32_t bytesPerRow;
        const char* error;
    };
    const Case bad[] = {
        {"beyond the right edge", Region::make2D(4, 0, 2, 1), 0, 8, "outside level 0 of 5 x 3"},
        {"beyond level 1", Region::make2D(0, 0, 3, 1), 1, 12, "outside level 1 of 2 x 1"},
        {"missing level", Region::make2D(0, 0, 1, 1), 3, 4, "level 3 of 3"},
        {"short rows", Region::make2D(0, 0, 5, 3), 0, 16, "shorter than a row of 20 bytes"},
    };
    for (const Case& c : bad) {
        size_t before = device.validationErrorCount();
        t->replaceRegion(c.region, c.level, level0.data(), c.bytesPerRow);
        ASSERT_EQ(device.validationErrorCount(), before + 1) << c.name;
        EXPECT_NE(device.validationErrors().back().find(c.error), std::string::npos)
            << c.name << ": " << device.validationErrors().back();
    }
    // Refused writes leave the bytes unchanged and are not counted as writes.
    EXPECT_EQ(t->levelBytes(0), level0);
    EXPECT_EQ(t->writeCount(0), 1u);

    // One pixel of a 3D slice lands at (x, y, z).
    TextureDescriptor d3;
    d3.textureType = TextureType3D;
    d3.width = d3.height = 2;
    d3.depth = 3;
    TexturePtr v = device.newTexture(d3);
    ASSERT_TRUE(v);
    const uint8_t px[4] = {1, 2, 3, 4};
    v->replaceRegion(Region::make3D(1, 0, 2, 1, 1, 1), 0, 0, px, 4, 4);
    // A pixel lands at ((z * height + y) * width + x) * 4, here ((2 * 2 + 0) * 2 + 1) * 4 = 36.
    EXPECT_EQ(std::memcmp(v->levelBytes(0).data() + ((2 * 2 + 0) * 2 + 1) * 4, px, 4), 0);

    // A compressed level goes in whole, with bytesPerRow 0.
    TexturePtr c = device.newTexture(TextureDescriptor::texture2D(PixelFormatPVRTC_RGBA_4BPP, 4, 4, false));
    ASSERT_TRUE(c);
    // A 4 x 4 level of this compressed format occupies 32 bytes and is written whole with
    // bytesPerRow 0; a non-zero bytesPerRow for it counts as one error.
    EXPECT_EQ(c->levelBytes(0).size(), 32u);
    std::vector<uint8_t> blocks(32, 7);
    size_t before = device.validationErrorCount();
    c->replaceRegion(Region::make2D(0, 0, 4, 4), 0, blocks.data(), 0);
    EXPECT_EQ(device.validationErrorCount(), before);
    EXPECT_EQ(c->levelBytes(0), blocks);
    c->replaceRegion(Region::make2D(0, 0, 4, 4), 0, blocks.data(), 16);
    EXPECT_EQ(device.validationErrorCount(), before + 1);
}

TEST(MetalStandinGpu, HeldBackCommandBuffersCompleteInOrderOneStepAtATime) {
    Fixture f;
    // Held before any commit, so no buffer can run before the checks below.
    f.device->holdGpu();
    std::mutex m;
    std::vector<uint64_t> order;
    std::set<std::thread::id> threads;
    std::vector<CommandBufferPtr> cbs;
    for (int i = 0; i < 3; ++i) {
        CommandBufferPtr cb = f.queue->commandBuffer();
        cb->addCompletedHandler([&](CommandBuffer& done) {
            std::lock_guard<std::mutex> lock(m);
            order.push_back(done.serial());
            threads.insert(std::this_thread::get_id());
        });
        cb->commit();
        cbs.push_back(cb);
    }
    // Gives the GPU thread time to run a buffer if the hold were not honoured.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(cbs[0]->status(), CommandBufferStatusCommitted);
    EXPECT_EQ(f.device->pendingCommandBuffers(), 3u);

    // Lets exactly one buffer run; the next stays committed.
    f.device->stepGpu(1);
    cbs[0]->waitUntilCompleted();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(cbs[1]->status(), CommandBufferStatusCommitted);
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ(order, (std::vector<uint64_t>{cbs[0]->serial()}));
    }
    // Releasing runs the rest in commit order; waitGpuIdle returns only after all have completed.
    f.device->releaseGpu();
    f.device->waitGpuIdle();
    EXPECT_EQ(order, (std::vector<uint64_t>{cbs[0]->serial(), cbs[1]->serial(), cbs[2]->serial()}));
    // Every handler ran on one thread, and not on the test thread.
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    EXPECT_EQ(f.device->counters().completedCommandBuffers.load(), 3u);
}

TEST(MetalStandinGpu, BytesRewrittenBeforeTheGpuRunsAreReported) {
    for (bool rewrite : {false, true}) {
        DrawSetup s;
        s.device->holdGpu();
        CommandBufferPtr cb = s.queue->commandBuffer();
        RenderCommandEncoderPtr e = cb->renderCommandEncoder(s.pass);
        e->setRenderPipelineState(s.pipeline("ModelShader"));
        e->setVertexBuffer(s.vertices, 0, 0);
        e->setVertexBuffer(s.shared, 0, 1);
        // Bound at offset 0 with one instance, the draw reads bytes 0 to 127 of this buffer.
        e->setVertexBuffer(s.perInstance, 0, 2);
        e->drawIndexedPrimitives(PrimitiveTypeTriangle, 6, IndexTypeUInt16, s.indices, 0, 1);
        e->endEncoding();
        cb->commit();
        // Bytes beside the ranges the draw reads may change freely.
        ((uint8_t*)s.perInstance->contents())[200] ^= 0xff;
        if (rewrite)
            ((uint8_t*)s.perInstance->contents())[5] ^= 0xff;
        s.device->releaseGpu();
        cb->waitUntilCompleted();
        EXPECT_EQ(s.device->validationErrorCount(), rewrite ? 1u : 0u);
        if (rewrite) {
            EXPECT_TRUE(anyErrorContains(s.device->validationErrors(), "vertex buffer 2 of ModelShaderVertexShader"));
        }
    }
}

TEST(MetalStandinGpu, DrawablesArePresentedWhenTheirCommandBufferCompletes) {
    Fixture f;
    MetalLayer layer(f.device);
    layer.drawableWidth = 32;
    layer.drawableHeight = 16;
    DrawablePtr drawable = layer.nextDrawable();
    ASSERT_TRUE(drawable);
    EXPECT_EQ(drawable->texture()->pixelFormat(), PixelFormatBGRA8Unorm);
    f.device->holdGpu();
    CommandBufferPtr cb = f.queue->commandBuffer();
    // Presentation is tied to this buffer and happens only when it completes.
    cb->presentDrawable(drawable);
    cb->commit();
    EXPECT_FALSE(drawable->presented());
    f.device->releaseGpu();
    cb->waitUntilCompleted();
    EXPECT_TRUE(drawable->presented());

    // With no drawables available, nextDrawable returns null.
    layer.setDrawablesAvailable(false);
    EXPECT_FALSE(layer.nextDrawable());
}

// A completion handler may hold the last reference to its device, so the device goes on the GPU
// thread when the command buffer is let go there. That thread then runs on only to the end of its
// loop, on a timeline still alive, and ends.
TEST(MetalStandinGpu, ADeviceLetGoOnTheGpuThreadLeavesNoThreadBehind) {
    // The first commit starts the GPU thread, adding one to this count.
    const int before = testsupport::threadCount();
    std::atomic<bool> handled{false};
    DevicePtr device = std::make_shared<Device>();
    CommandQueuePtr queue = device->newCommandQueue();
    device->holdGpu();
    CommandBufferPtr cb = queue->commandBuffer();
    // The handler captures the device by value, so it holds a reference until it is destroyed.
    cb->addCompletedHandler([device, &handled](CommandBuffer&) { handled = true; });
    cb->commit();
    EXPECT_EQ(before + 1, testsupport::threadCount());
    // A raw pointer is kept because every shared pointer here is reset before the hold is
    // released.
    Device* last = device.get();
    queue.reset();
    cb.reset();
    device.reset();
    last->releaseGpu();  // the device may be gone as soon as this returns
    // The handler must run, and afterwards the thread count must fall back to where it began.
    EXPECT_TRUE(testsupport::waitUntil([&] { return handled.load(); }, 10000));
    EXPECT_TRUE(testsupport::waitUntil([&] { return testsupport::threadCount() == before; }, 10000));
}

TEST(MetalStandinSemaphore, CountsWaitsAndSignals) {
    Semaphore s(2);
    s.wait();
    s.wait();
    EXPECT_EQ(s.value(), 0);
    // At value 0 a timed wait fails.
    EXPECT_FALSE(s.waitFor(10));
    std::thread waiter([&] { s.wait(); });
    // Polls until the waiter is blocked, so the signal below wakes it rather than raising the
    // count.
    for (int i = 0; i < 200 && s.waiting() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(s.waiting(), 1);
    // The signal goes to the waiting thread, leaving the value at 0.
    s.signal();
    waiter.join();
    EXPECT_EQ(s.waiting(), 0);
    EXPECT_EQ(s.value(), 0);
    s.signal();
    EXPECT_TRUE(s.waitFor(10));
}

TEST(MetalStandinDevice, SystemDefaultDeviceIsSharedWhileHeldAndCanBeSwitchedOff) {
    DevicePtr a = createSystemDefaultDevice();
    DevicePtr b = createSystemDefaultDevice();
    ASSERT_TRUE(a);
    // While one device is held, each call returns that same device.
    EXPECT_EQ(a, b);
    setSystemDefaultDeviceAvailable(false);
    // Switched off, the call returns null until switched back on.
    EXPECT_FALSE(createSystemDefaultDevice());
    setSystemDefaultDeviceAvailable(true);
    // A zero-length buffer is refused and counted as one device error.
    EXPECT_FALSE(a->newBuffer(0, ResourceCPUCacheModeDefaultCache));
    EXPECT_EQ(a->validationErrorCount(), 1u);
}

}  // namespace
