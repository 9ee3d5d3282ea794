// Textures and samplers of the Metal renderer.

#include <cstdlib>
#include <cstring>

#include "MetalTestSupport.h"
#include "engine/render/ResourceManager.h"
#include "engine/render/Texture.h"
#include "game/metal/MetalShaders.h"

using namespace metaltest;

namespace {

// Fixture that builds CPU-side Texture objects level by level and owns every one it makes. The
// tests then hand them to the renderer and check the Metal textures and sampler states that come
// back.
class MetalTextures : public MetalRenderTest {
protected:
    // Textures are deleted before MetalRenderTest::TearDown runs, so the renderer set up by the
    // base fixture is still in place while they go.
    void TearDown() override {
        for (Texture* t : textures)
            delete t;
        MetalRenderTest::TearDown();
    }

    // A texture of a format with `levels` levels of patterned bytes (level sizes never below 1).
    Texture* texture(int format, uint16_t w, uint16_t h, int levels) {
        auto* t = new Texture();
        textures.push_back(t);
        t->_format = format;
        t->_width = w;
        t->_height = h;
        // Both counts take `levels`, narrowed to uint8_t, so every level the loop below fills
        // counts as loaded.
        t->_levelCount = t->_levelsLoaded = (uint8_t)levels;
        for (int i = 0; i < levels; ++i) {
            // Level sizes come from levelWidth/levelHeight, so a 5 x 3 image gives level 1 as 2 x
            // 1. A format for which levelBytes answers 0 still gets an 8-byte buffer, so every
            // level has memory behind it.
            uint64_t bytes = Texture::levelBytes(format, t->levelWidth(i), t->levelHeight(i));
            if (!bytes)
                bytes = 8;
            auto* p = static_cast<uint8_t*>(std::malloc(bytes));
            // Byte b of level i holds b * 7 + i, so neighbouring bytes and the same byte in
            // different levels differ. For example, level 1 byte 2 is 15. A byte copied to the
            // wrong place therefore shows up in the comparisons.
            for (uint64_t b = 0; b < bytes; ++b)
                p[b] = (uint8_t)(b * 7 + i);
            t->_levels.push_back(p);
        }
        return t;
    }

    std::vector<Texture*> textures;
};

TEST_F(MetalTextures, EachTypeGetsItsMetalTexture) {
    struct Case {
        const char* name;
        int format;
        uint16_t w, h;
        int levels;
        bool made;
        mtl::TextureType type;
        mtl::PixelFormat pixelFormat;
        uint32_t mw, mh, md, mipLevels;
    };
    // Volumes split the image height into square slices of the width: 4 x 16 gives 4 x 4 x 4, and
    // 4 x 8 gives depth 2. When the image is shorter than wide (8 x 4), the slice is made square
    // (8 x 8) with depth 1. A 4 x 4 image asked for 6 levels gets 3 (4, 2, 1). ETC1 gets no Metal
    // texture at all.
    const Case cases[] = {
        {"RGB", TextureRGB, 8, 4, 1, true, mtl::TextureType2D, mtl::PixelFormatRGBA8Unorm, 8, 4, 1, 1},
        {"RGB mipmapped", TextureRGB, 8, 4, 3, true, mtl::TextureType2D, mtl::PixelFormatRGBA8Unorm, 8, 4, 1, 3},
        {"RGB volume", TextureRGBColorizer, 4, 16, 1, true, mtl::TextureType3D, mtl::PixelFormatRGBA8Unorm, 4, 4, 4, 1},
        {"RGB volume shorter than wide", TextureRGBColorizer, 8, 4, 1, true, mtl::TextureType3D,
         mtl::PixelFormatRGBA8Unorm, 8, 8, 1, 1},
        {"RGBA", TextureRGBA, 16, 16, 5, true, mtl::TextureType2D, mtl::PixelFormatRGBA8Unorm, 16, 16, 1, 5},
        {"RGBA volume", TextureRGBAColorizer, 4, 8, 1, true, mtl::TextureType3D, mtl::PixelFormatRGBA8Unorm, 4, 4, 2, 1},
        {"PVRTC RGB", TexturePVRTC4RGB, 16, 16, 2, true, mtl::TextureType2D, mtl::PixelFormatPVRTC_RGB_4BPP, 16, 16, 1, 2},
        {"PVRTC RGBA", TexturePVRTC4RGBA, 16, 16, 3, true, mtl::TextureType2D, mtl::PixelFormatPVRTC_RGBA_4BPP, 16, 16, 1,
         3},
        {"ETC1", TextureETC1, 16, 16, 1, false, mtl::TextureType2D, mtl::PixelFormatInvalid, 0, 0, 0, 0},
        {"more levels than the size allows", TextureRGBA, 4, 4, 6, true, mtl::TextureType2D, mtl::PixelFormatRGBA8Unorm, 4,
         4, 1, 3},
    };
    for (const Case& c : cases) {
        Texture* t = texture(c.format, c.w, c.h, c.levels);
        // Marked for reload so the upload has work to do; the check below expects the flag cleared
        // afterwards.
        t->_reload = 1;
        render->uploadTexture(t);
        // Every case, ETC1 included, ends with a device texture and at least one cached sampler,
        // even when no Metal texture is made.
        ASSERT_TRUE(t->_deviceTexture) << c.name;
        EXPECT_EQ(t->_reload, 0) << c.name;
        EXPECT_FALSE(render->samplerCache.empty()) << c.name;
        mtl::TexturePtr m = metalTexture(t);
        ASSERT_EQ((bool)m, c.made) << c.name;
        if (!m)
            continue;
        EXPECT_EQ(m->textureType(), c.type) << c.name;
        EXPECT_EQ(m->pixelFormat(), c.pixelFormat) << c.name;
        EXPECT_EQ(m->width(), c.mw) << c.name;
        EXPECT_EQ(m->height(), c.mh) << c.name;
        EXPECT_EQ(m->depth(), c.md) << c.name;
        EXPECT_EQ(m->mipmapLevelCount(), c.mipLevels) << c.name;
        // Uploading again does nothing while the texture has its Metal texture.
        render->uploadTexture(t);
        EXPECT_EQ(metalTexture(t), m) << c.name;
    }
}

// An 8 x 4 RGB image with 3 levels has 32, 8 and 2 pixels per level (8x4, 4x2, 2x1). One write per
// pixel gives exactly those write counts.
TEST_F(MetalTextures, RgbLevelsAreWrittenPixelByPixelWithOpaqueAlpha) {
    Texture* t = texture(TextureRGB, 8, 4, 3);
    render->uploadTexture(t);
    mtl::TexturePtr m = metalTexture(t);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->writeCount(0), 32u);
    EXPECT_EQ(m->writeCount(1), 8u);
    EXPECT_EQ(m->writeCount(2), 2u);
    for (int level = 0; level < 3; ++level) {
        const std::vector<uint8_t>& bytes = m->levelBytes(level);
        uint32_t pixels = t->levelWidth(level) * t->levelHeight(level);
        for (uint32_t p = 0; p < pixels; ++p) {
            // Source pixels are 3 bytes apart and Metal pixels 4, hence the two strides. The
            // fourth byte of every Metal pixel must be 255.
            EXPECT_EQ(bytes[4 * p + 0], t->_levels[level][3 * p + 0]);
            EXPECT_EQ(bytes[4 * p + 2], t->_levels[level][3 * p + 2]);
            EXPECT_EQ(bytes[4 * p + 3], 255);
        }
    }
}

TEST_F(MetalTextures, RgbaLevelsGoInWholeWithTheRowsOfEachLevel) {
    Texture* t = texture(TextureRGBA, 256, 128, 2);
    render->uploadTexture(t);
    mtl::TexturePtr m = metalTexture(t);
    ASSERT_EQ(m->writes().size(), 2u);
    EXPECT_EQ(m->writes()[0].region.size.width, 256u);
    EXPECT_EQ(m->writes()[0].region.size.height, 128u);
    // RGBA levels are written whole, with 4 bytes per pixel per row: 256 * 4 = 1024, and 128 * 4 =
    // 512 at level 1.
    EXPECT_EQ(m->writes()[0].bytesPerRow, 1024u);
    EXPECT_EQ(m->writes()[1].region.size.width, 128u);
    EXPECT_EQ(m->writes()[1].region.size.height, 64u);
    EXPECT_EQ(m->writes()[1].bytesPerRow, 512u);

    // An odd width: level 1 of a 5-pixel-wide image is 2 pixels, 8 bytes, a row.
    Texture* odd = texture(TextureRGBA, 5, 3, 2);
    render->uploadTexture(odd);
    mtl::TexturePtr mo = metalTexture(odd);
    ASSERT_EQ(mo->writes().size(), 2u);
    EXPECT_EQ(mo->writes()[0].bytesPerRow, 20u);
    EXPECT_EQ(mo->writes()[1].bytesPerRow, 8u);
    for (int level = 0; level < 2; ++level)
        EXPECT_EQ(std::memcmp(mo->levelBytes(level).data(), odd->_levels[level], mo->levelBytes(level).size()), 0)
            << "level " << level;
}

// Volume uploads are checked per format: RGB per pixel, RGBA per slice, and images shorter than
// wide as a single slice.
TEST_F(MetalTextures, VolumesAreWrittenSliceBySliceWithinTheirData) {
    // RGB: 2 x 2 slices, two of them, one pixel at a time at (x, y, z).
    Texture* rgb = texture(TextureRGBColorizer, 2, 4, 1);
    render->uploadTexture(rgb);
    mtl::TexturePtr m = metalTexture(rgb);
    // A 2 x 4 RGB volume has 8 pixels in all, two 2 x 2 slices, and each pixel is its own write.
    EXPECT_EQ(m->writeCount(0), 8u);
    const uint8_t* src = rgb->_levels[0];
    const uint8_t* dst = m->levelBytes(0).data();
    for (int p = 0; p < 8; ++p) {
        EXPECT_EQ(dst[4 * p + 1], src[3 * p + 1]);
        EXPECT_EQ(dst[4 * p + 3], 255);
    }

    // RGBA: one region a slice.
    Texture* rgba = texture(TextureRGBAColorizer, 4, 8, 1);
    render->uploadTexture(rgba);
    mtl::TexturePtr mv = metalTexture(rgba);
    // A 4 x 8 RGBA volume is two 4 x 4 slices; the second region starts at z = 1.
    ASSERT_EQ(mv->writes().size(), 2u);
    EXPECT_EQ(mv->writes()[1].region.origin.z, 1u);
    // 4 x 8 pixels at 4 bytes is 128 bytes, so the whole source lands unchanged across both
    // slices.
    EXPECT_EQ(std::memcmp(mv->levelBytes(0).data(), rgba->_levels[0], 4 * 8 * 4), 0);

    // Shorter than wide: one slice, and only the rows the image has are read.
    Texture* flat = texture(TextureRGBAColorizer, 8, 2, 1);
    render->uploadTexture(flat);
    mtl::TexturePtr mf = metalTexture(flat);
    // The Metal texture is 8 x 8, but only the image's 2 rows are written, in one region of height
    // 2.
    ASSERT_EQ(mf->writes().size(), 1u);
    EXPECT_EQ(mf->writes()[0].region.size.height, 2u);
    Texture* flatRgb = texture(TextureRGBColorizer, 4, 2, 1);
    render->uploadTexture(flatRgb);
    // A 4 x 2 RGB image shorter than wide gets 8 pixel writes, one for each pixel the image has.
    EXPECT_EQ(metalTexture(flatRgb)->writeCount(0), 8u);
}

TEST_F(MetalTextures, CompressedLevelsGoInWholeAndEtc1GetsNoTexture) {
    Texture* pvr = texture(TexturePVRTC4RGBA, 16, 16, 2);
    render->uploadTexture(pvr);
    mtl::TexturePtr m = metalTexture(pvr);
    ASSERT_EQ(m->writes().size(), 2u);
    // Compressed levels are written with a bytesPerRow of 0.
    EXPECT_EQ(m->writes()[0].bytesPerRow, 0u);
    EXPECT_EQ(std::memcmp(m->levelBytes(1).data(), pvr->_levels[1], m->levelBytes(1).size()), 0);

    // Bound, a texture without a Metal format leaves its channel empty but still gets a sampler.
    Texture* etc = texture(TextureETC1, 16, 16, 1);
    RenderTarget* s = screen();
    view->frame([&] {
        render->beginRenderTarget(s);
        render->bindTexture(1, etc);
        // Binding ETC1 on channel 1 ends with the sampler being set. The texture slot for that
        // channel is set to none exactly once.
        EXPECT_EQ(render->encoder->commands().back().text, "setFragmentSamplerState index=1");
        EXPECT_EQ(commandCount(*render->encoder, "setFragmentTexture index=1 none"), 1);
    });
}

// Two textures with equal filter, address mode, level count and anisotropy must lead to exactly
// one new sampler state on the device, shared by both.
TEST_F(MetalTextures, SamplerStatesAreSharedByKeyAndFollowFilterAddressAndLevels) {
    struct Case {
        const char* name;
        int filter, address, levels;
        float aniso;
        mtl::SamplerMinMagFilter minMag;
        mtl::SamplerMipFilter mip;
        mtl::SamplerAddressMode addressMode;
        uint32_t maxAnisotropy;
    };
    // One level gives no mip filtering. Several levels follow the filter: linear or nearest. An
    // anisotropy of 4.5 becomes 5, and 16 is kept as 16.
    const Case cases[] = {
        {"linear, one level", FilterLinear, AddressRepeat, 1, 0, mtl::SamplerMinMagFilterLinear,
         mtl::SamplerMipFilterNotMipmapped, mtl::SamplerAddressModeRepeat, 1},
        {"linear, mipmapped", FilterLinear, AddressRepeat, 2, 0, mtl::SamplerMinMagFilterLinear,
         mtl::SamplerMipFilterLinear, mtl::SamplerAddressModeRepeat, 1},
        {"nearest, clamped", FilterNearest, AddressClamp, 3, 0, mtl::SamplerMinMagFilterNearest,
         mtl::SamplerMipFilterNearest, mtl::SamplerAddressModeClampToEdge, 1},
        {"anisotropic", FilterLinear, AddressRepeat, 1, 4.5f, mtl::SamplerMinMagFilterLinear,
         mtl::SamplerMipFilterNotMipmapped, mtl::SamplerAddressModeRepeat, 5},
        {"anisotropy beyond the device", FilterLinear, AddressRepeat, 1, 16, mtl::SamplerMinMagFilterLinear,
         mtl::SamplerMipFilterNotMipmapped, mtl::SamplerAddressModeRepeat, 16},
    };
    for (const Case& c : cases) {
        Texture* a = texture(TextureRGBA, 4, 4, c.levels);
        Texture* b = texture(TextureRGBA, 4, 4, c.levels);
        for (Texture* t : {a, b}) {
            t->_filter = c.filter;
            t->_addressMode = c.address;
            t->_maxAniso = c.aniso;
        }
        // The device counter is read before the two uploads, so earlier cases' sampler states do
        // not affect the +1 check.
        uint32_t before = render->device->counters().samplerStates;
        render->uploadTexture(a);
        render->uploadTexture(b);
        EXPECT_EQ(render->device->counters().samplerStates, before + 1) << c.name << ": one state for both";
        mtl::SamplerStatePtr s = render->getSamplerState(a);
        EXPECT_EQ(s, render->getSamplerState(b)) << c.name;
        EXPECT_EQ(s->descriptor.minFilter, c.minMag) << c.name;
        EXPECT_EQ(s->descriptor.magFilter, c.minMag) << c.name;
        EXPECT_EQ(s->descriptor.mipFilter, c.mip) << c.name;
        EXPECT_EQ(s->descriptor.sAddressMode, c.addressMode) << c.name;
        EXPECT_EQ(s->descriptor.rAddressMode, c.addressMode) << c.name;
        EXPECT_EQ(s->descriptor.maxAnisotropy, c.maxAnisotropy) << c.name;
    }
}

// The sample's glow clamps "textures/glow.png" with one level, its gold rails repeat it with mip
// maps: whichever material loads first, each gets a Metal texture and a sampler as it asked.
TEST_F(MetalTextures, SampleMaterialsSharingATextureGetTheirOwnLevelsAndSamplersInEitherOrder) {
    testsupport::TempDir documents;
    testsupport::ScopedStores stores(testsupport::contentDir(), documents.path());
    struct Want {
        const char* material;
        uint32_t levels;
        mtl::SamplerAddressMode address;
        mtl::SamplerMipFilter mip;
    };
    const Want wants[] = {
        {"materials/glow.txt", 1, mtl::SamplerAddressModeClampToEdge, mtl::SamplerMipFilterNotMipmapped},
        {"materials/rail_gold.txt", 5, mtl::SamplerAddressModeRepeat, mtl::SamplerMipFilterLinear},
    };
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "gold rails first" : "glow first");
        // Each order starts from a reset ResourceManager, with the Metal shaders registered again
        // after the reset.
        ResourceManager::instance().resetForTests();
        registerMetalShaders();
        Material* loaded[2] = {nullptr, nullptr};
        for (int k = 0; k < 2; ++k) {
            // With `reversed`, k = 0 loads index 1 (the gold rails) first. Results stay stored by
            // i, so the checks below read the same slots in both orders.
            const int i = reversed ? 1 - k : k;
            loaded[i] = ResourceManager::instance().getMaterial(wants[i].material);
            ASSERT_NE(loaded[i], nullptr);
            ASSERT_EQ(loaded[i]->_textures.size(), 1u);
        }
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(wants[i].material);
            Texture* t = loaded[i]->_textures[0];
            mtl::TexturePtr m = metalTexture(t);
            ASSERT_TRUE(m);
            EXPECT_EQ(m->mipmapLevelCount(), wants[i].levels);
            mtl::SamplerStatePtr sampler = render->getSamplerState(t);
            EXPECT_EQ(sampler->descriptor.sAddressMode, wants[i].address);
            EXPECT_EQ(sampler->descriptor.tAddressMode, wants[i].address);
            EXPECT_EQ(sampler->descriptor.mipFilter, wants[i].mip);
        }
    }
}

// freeData drops _levelCount to 0, yet the sampler lookup still gives the same state, mipmapped
// with linear mip filtering from the 4 uploaded levels.
TEST_F(MetalTextures, TheSamplerFollowsTheUploadedLevelsAfterTheMemoryCopyIsFreed) {
    Texture* t = texture(TextureRGBA, 8, 8, 4);
    render->uploadTexture(t);
    mtl::SamplerStatePtr before = render->getSamplerState(t);
    t->freeData();
    EXPECT_EQ(t->_levelCount, 0);
    EXPECT_EQ(render->getSamplerState(t), before);
    EXPECT_EQ(before->descriptor.mipFilter, mtl::SamplerMipFilterLinear);
}

// A material with five texture entries; only the fifth is the separate texture b.
TEST_F(MetalTextures, BindingSetsTexturesAndSamplersOnlyOnChannelsZeroToThree) {
    RenderTarget* s = screen();
    Texture* a = texture(TextureRGBA, 4, 4, 1);
    Texture* b = texture(TextureRGBA, 4, 4, 1);
    Material* m = material("five", "shaders/model.shader");
    for (int i = 0; i < 5; ++i)
        m->_textures.push_back(i == 4 ? b : a);
    addMesh(s, quad(), m, Vector3(0, 0, 0));
    clearLog();
    // The first frame's command buffer is the one inspected. After the second frame the
    // out-of-range warning has still been logged only once.
    mtl::CommandBufferPtr cb = drawFrame();
    drawFrame();
    std::vector<DrawAt> draws = drawsWith(cb, "five");
    ASSERT_EQ(draws.size(), 1u);
    const mtl::DrawRecord& d = *draws[0].draw;
    EXPECT_EQ(d.fragmentTextures.size(), 4u);
    EXPECT_EQ(d.fragmentSamplers.size(), 4u);
    EXPECT_EQ(d.fragmentTextures.count(4), 0u);
    EXPECT_EQ(logCount("only channels 0 to 3 exist"), 1);
    // The four channels share one sampler state, set once each.
    EXPECT_EQ(commandCount(*draws[0].encoder, "setFragmentSamplerState"), 4);
    // Channel 4 is dropped before upload, so b never gets a Metal texture.
    EXPECT_FALSE(metalTexture(b)) << "the skipped texture is not even uploaded";
}

// Covers binding nothing to a channel, rewriting a reloaded texture in place, and deleting the
// device texture.
TEST_F(MetalTextures, BindingNoTextureKeepsTheSamplerAndAReloadRewritesInPlace) {
    RenderTarget* s = screen();
    Texture* t = texture(TextureRGBA, 4, 4, 1);
    view->frame([&] {
        render->beginRenderTarget(s);
        render->bindTexture(0, t);
        mtl::TexturePtr m = metalTexture(t);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->writeCount(0), 1u);
        // Binding null clears the texture slot but leaves the channel's sampler recorded as bound.
        render->bindTexture(0, nullptr);
        EXPECT_EQ(render->encoder->commands().back().text, "setFragmentTexture index=0 none");
        EXPECT_TRUE(render->boundSamplers[0]);

        // Changing a byte and setting _reload makes the next bind write level 0 again into the
        // same Metal texture: two writes in all, the new byte visible, and the flag back to 0.
        t->_levels[0][0] = 99;
        t->_reload = 1;
        render->bindTexture(0, t);
        EXPECT_EQ(metalTexture(t), m);
        EXPECT_EQ(m->writeCount(0), 2u);
        EXPECT_EQ(m->levelBytes(0)[0], 99);
        EXPECT_EQ(t->_reload, 0);
        // The rebind on channel 0 issues no second sampler command, because the same state is
        // already bound there.
        EXPECT_EQ(commandCount(*render->encoder, "setFragmentSamplerState"), 1) << "already bound";

        render->deleteTexture(t);
        EXPECT_FALSE(t->_deviceTexture);
    });
}

TEST_F(MetalTextures, AChannelOfFourOrMoreStopsTheSamplerSetter) {
    // The threadsafe style runs the death test in a fresh process, as the fixture's renderer
    // already runs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Channel 4 must stop the process with a message containing "channel < 4".
    EXPECT_DEATH(render->setFragmentSamplerState(4, nullptr), "channel < 4");
}

}  // namespace
