// The Metal renderer: construction, the frame, render targets, materials, geometry and drawing.

#include "engine/MetalRender/MetalRender.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/MetalRender/MetalShader.h"
#include "engine/MetalRender/MetalShaderData.h"
#include "engine/FileBuffer.h"
#include "engine/file.h"
#include "engine/platform.h"
#include "engine/render/Geometry.h"
#include "engine/render/Material.h"
#include "engine/render/RenderTarget.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture.h"
#include "engine/utils.h"

static const char* const kMetalRenderSource = "source/engine/MetalRender/MetalRender";

// The renderer that the static entry points forward to; create() replaces it and destroyInstance()
// or the renderer's own destructor clears it.
static MetalRender* s_entryRender = nullptr;
// Encoders of every renderer are numbered from one counter, so a serial is never seen twice.
static std::atomic<uint64_t> s_encoderSerial{0};

// ---------------------------------------------------------------------------------------------------
// Entry points

MetalRender* MetalRender::create() {
    // The new renderer is stored before the old one is deleted, so the old destructor's check
    // finds another renderer in s_entryRender and leaves the pointer alone. Its
    // MetalShaderData::destroyAll() still runs after the new renderer exists.
    MetalRender* previous = s_entryRender;
    s_entryRender = new MetalRender();
    delete previous;
    return s_entryRender;
}

void MetalRender::callInit() {
    if (s_entryRender)
        s_entryRender->init();
}

void MetalRender::beginDrawable(const mtl::RenderPassDescriptorPtr& passDescriptor) {
    if (s_entryRender)
        s_entryRender->beginDrawableFrame(passDescriptor);
}

void MetalRender::presentDrawable(const mtl::DrawablePtr& drawable, const mtl::RenderPassDescriptorPtr& passDescriptor) {
    if (s_entryRender)
        s_entryRender->presentDrawableFrame(drawable, passDescriptor);
}

MetalRender* MetalRender::instance() { return s_entryRender; }

void MetalRender::destroyInstance() {
    delete s_entryRender;
    s_entryRender = nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Construction

// Well-formed UTF-8 (the shader text must decode before it can be compiled).
static bool isUtf8(const std::string& s) {
    // Checks only the lead byte's pattern and that each follow byte has the form 10xxxxxx. For
    // example, "é" as C3 A9 gives follow 1; A9 >> 6 is 2, so i moves to 2 and the text passes.
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = (unsigned char)s[i];
        size_t follow = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xe ? 2 : (c >> 3) == 0x1e ? 3 : 4;
        // Lead bytes of the form 10xxxxxx or 11111xxx give follow 4 and fail. So does a sequence
        // whose follow bytes would run past the end: C3 as the last byte gives i + 1 >= n.
        if (follow == 4 || (follow > 0 && i + follow >= n))
            return false;
        for (size_t k = 1; k <= follow; ++k)
            if (((unsigned char)s[i + k] >> 6) != 0x2)
                return false;
        i += follow + 1;
    }
    return true;
}

MetalRender::MetalRender() {
    // The first cull mode is front faces, matching setCullFace(1).
    cullMode = mtl::CullModeFront;
    Render::setCurrent(this);
    depthPixelFormat = mtl::PixelFormatDepth32Float;

    device = mtl::createSystemDefaultDevice();
    // The platform takes the Metal path only when a device exists.
    XAssert(device ? 1 : 0, "device != nil", kMetalRenderSource, __LINE__);
    // The library is looked for in three places, each tried only when the one before gave nothing:
    // the default library, then default.metallib in the bundle, then metal.shaders in the bundle
    // compiled from source.
    commandQueue = device->newCommandQueue();
    library = device->newDefaultLibrary();

    if (!library) {
        std::string path = platform::bundlePath() + "/default.metallib";
        if (pathExists(path.c_str()))
            library = device->newLibraryWithFile(path, nullptr);
    }
    if (!library) {
        std::string path = platform::bundlePath() + "/metal.shaders";
        FileBuffer data;
        std::string text;
        // The source text is compiled only when the file exists, loads with the default size bound
        // and passes isUtf8. When any of these fails, library stays null and no alert is shown.
        if (pathExists(path.c_str()) && data.loadFromFile(path.c_str()) &&
            isUtf8(text.assign((const char*)data.data(), (size_t)data.size()))) {
            mtl::ErrorPtr error;
            library = device->newLibraryWithSource(text, &error);
            if (!library)
                platform::showAlert("Error", error ? error->localizedDescription : std::string("error is nil"), "OK",
                                    "nil");
        }
    }

    frameIndex = 0;
    // Permits for FramesInFlight frames: beginDrawableFrame takes one and presentDrawableFrame, or
    // a command buffer's completion, gives it back.
    inFlight = std::make_shared<mtl::Semaphore>(FramesInFlight);
}

MetalRender::~MetalRender() {
    // An encoder that is still open is ended before its command buffer is dropped.
    if (encoder && !encoder->ended())
        encoder->endEncoding();
    encoder.reset();
    commandBuffer.reset();
    // The rings belong to this renderer's device; shaders get fresh data from the next renderer.
    MetalShaderData::destroyAll();
    if (s_entryRender == this)
        s_entryRender = nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Frame

void MetalRender::beginFrame() {
    // Culling is switched on with face 1, and depth writes and tests are switched on, through the
    // base class toggles.
    toggleCulling(true);
    toggleCullFace(1);
    toggleDepthWrite(true);
    toggleDepthTest(true);
}

void MetalRender::beginDrawableFrame(const mtl::RenderPassDescriptorPtr& passDescriptor) {
    currentTarget = nullptr;
    for (mtl::SamplerStatePtr& s : boundSamplers)
        s.reset();
    // resetUniformBlocks runs for the lane of frameIndex before the wait for the frame permit.
    resetUniformBlocks(frameIndex);

    inFlight->wait();
    // Frames that committed nothing return their permit at once, so the permit alone does not say
    // the GPU is done with this lane: wait for the frame that used it last.
    mtl::CommandBufferPtr& previous = laneCommandBuffer[frameIndex];
    // After this wait, the lane's dynamic geometry buffers and uniform data can be rewritten. The
    // last command buffer that used them has completed.
    if (previous && previous->status() != mtl::CommandBufferStatusCompleted)
        previous->waitUntilCompleted();
    previous.reset();

    ++frameSerial;
    // A command buffer is made even without a pass descriptor. Off-screen targets can still encode
    // into it, but presentDrawableFrame commits it only with a drawable and descriptor.
    commandBuffer = commandQueue->commandBuffer();
    if (passDescriptor) {
        screenPassDescriptor = passDescriptor;
        _framePermitHeld = true;
    } else {
        screenPassDescriptor.reset();
        _framePermitHeld = false;
        // With no screen descriptor, the permit is handed back at once and _framePermitHeld
        // records that there is nothing to return later.
        inFlight->signal();
    }
}

void MetalRender::presentDrawableFrame(const mtl::DrawablePtr& drawable,
                                       const mtl::RenderPassDescriptorPtr& passDescriptor) {
    // Any encoder still open is ended, whether or not the frame will be committed.
    if (encoder) {
        encoder->endEncoding();
        encoder.reset();
    }
    if (commandBuffer && drawable && passDescriptor) {
        if (_framePermitHeld) {
            // The handler holds its own shared pointer to the semaphore, so the signal after GPU
            // completion does not depend on this renderer still existing.
            mtl::SemaphorePtr semaphore = inFlight;
            commandBuffer->addCompletedHandler([semaphore](mtl::CommandBuffer&) { semaphore->signal(); });
        }
        commandBuffer->presentDrawable(drawable);
        commandBuffer->commit();
        // Kept so the next beginDrawableFrame on this lane can wait for it.
        laneCommandBuffer[frameIndex] = commandBuffer;
    } else if (_framePermitHeld) {
        // Nothing is committed, so no completion will give the permit back.
        inFlight->signal();
    }
    _framePermitHeld = false;
    // The lane advances on every present, committed or not. For example, with FramesInFlight 3 the
    // lanes go 0, 1, 2, 0.
    frameIndex = (frameIndex + 1) % FramesInFlight;
    commandBuffer.reset();
    screenPassDescriptor.reset();
    currentTarget = nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Render targets

static uint16_t roundUpPowerOfTwo(uint32_t v) {
    // Stops at 32768, so the result fits in uint16_t. For example, 300 gives 512, 1 gives 1, and
    // 40000 gives 32768.
    uint32_t p = 1;
    while (p < v && p < 32768)
        p <<= 1;
    return (uint16_t)p;
}

static void attachTexture(Texture* texture, const mtl::TexturePtr& metalTexture) {
    if (!texture)
        return;
    // The texture takes ownership of a new box, and any box it held before is deleted.
    auto* box = new MetalTextureBox();
    box->texture = metalTexture;
    delete texture->_deviceTexture;
    texture->_deviceTexture = box;
}

uint32_t MetalRender::targetFormat(const RenderTarget* target) {
    // Bit 1 means a colour attachment and bit 2 a depth attachment. An external target always
    // counts as having depth: with no flags it gives 2, and a colour texture on a non-external
    // target gives 1.
    bool colour = (target->_flags & (RenderTarget::FlagColourBuffer | RenderTarget::FlagColourTexture)) != 0;
    bool depth = target->_external ||
                 (target->_flags & (RenderTarget::FlagDepthBuffer | RenderTarget::FlagDepthTexture)) != 0;
    return (colour ? 1u : 0u) | (depth ? 2u : 0u);
}

void MetalRender::createRenderTargets() {
    // Only targets that are not external and have no target data yet get it here. Others get it on
    // their first beginRenderTarget.
    for (RenderTarget* t : targets)
        if (!t->_external && !t->_framebuffer)
            createTargetData(t);
}

void MetalRender::createTargetData(RenderTarget* target) {
    auto* data = new MetalTargetData();
    // The textures are power-of-two sized, and the target uses a corner of them. A 300x200 target
    // gets 512x256 textures.
    data->textureWidth = roundUpPowerOfTwo(target->_width);
    data->textureHeight = roundUpPowerOfTwo(target->_height);
    Logger::message("%s", target->_name.c_str());

    // An external target's data holds only the sizes and, later, the clear pipeline. It draws
    // through the screen's pass descriptor.
    if (!target->_external) {
        data->passDescriptor = std::make_shared<mtl::RenderPassDescriptor>();
        if (target->_flags & (RenderTarget::FlagDepthBuffer | RenderTarget::FlagDepthTexture)) {
            mtl::TextureDescriptor d =
                mtl::TextureDescriptor::texture2D(depthPixelFormat, data->textureWidth, data->textureHeight, false);
            d.usage = mtl::TextureUsageRenderTarget | mtl::TextureUsageShaderRead;
            mtl::TexturePtr depth = device->newTexture(d);
            mtl::RenderPassDepthAttachment& a = data->passDescriptor->depthAttachment;
            a.texture = depth;
            a.loadAction = mtl::LoadActionClear;
            a.storeAction = mtl::StoreActionStore;
            a.clearDepth = 1.0;
            attachTexture(target->_depthTexture, depth);
            // The returned sampler is discarded; the call is made only for its effect on the
            // texture.
            if (target->_depthTexture)
                getSamplerState(target->_depthTexture);
        }
        if (target->_flags & (RenderTarget::FlagColourBuffer | RenderTarget::FlagColourTexture)) {
            mtl::TextureDescriptor d = mtl::TextureDescriptor::texture2D(mtl::PixelFormatBGRA8Unorm, data->textureWidth,
                                                                         data->textureHeight, false);
            d.usage = mtl::TextureUsageRenderTarget | mtl::TextureUsageShaderRead;
            mtl::TexturePtr colour = device->newTexture(d);
            mtl::RenderPassColorAttachment& a = data->passDescriptor->colorAttachments[0];
            a.texture = colour;
            a.loadAction = mtl::LoadActionClear;
            a.storeAction = mtl::StoreActionStore;
            attachTexture(target->_colourTexture, colour);
            if (target->_colourTexture)
                getSamplerState(target->_colourTexture);
        }
    }
    delete target->_framebuffer;
    target->_framebuffer = data;
}

void MetalRender::forgetBoundState() {
    // Empties the cache of bound encoder state, so the next material, clear or geometry sets its
    // state on the encoder instead of matching a pointer bound on an earlier encoder.
    boundPipeline.reset();
    boundDepthStencil.reset();
    boundVertexBuffer.reset();
    for (mtl::SamplerStatePtr& s : boundSamplers)
        s.reset();
    for (Texture*& t : boundTextures)
        t = nullptr;
}

void MetalRender::beginRenderTarget(RenderTarget* target) {
    // A new encoder starts with culling off; make the cache say so.
    toggleCulling(true);
    toggleCulling(false);

    // Target data is made before the early return below, so even a repeated begin leaves the
    // target with data.
    if (!target->_framebuffer)
        createTargetData(target);
    auto* data = static_cast<MetalTargetData*>(target->_framebuffer);

    // Staying on the same target, or moving between two external targets, keeps the open encoder
    // and its bindings.
    if (target == currentTarget || (target->_external && currentTarget && currentTarget->_external))
        return;

    if (encoder) {
        encoder->endEncoding();
        encoder.reset();
    }
    // Cleared before the command-buffer check, so after an early return no binding left from the
    // ended encoder is thought to be in place.
    forgetBoundState();
    // Outside a frame, or on a frame without a drawable, there is nothing to encode into.
    if (!commandBuffer)
        return;
    if (target->_external) {
        if (!screenPassDescriptor)
            return;
        encoder = commandBuffer->renderCommandEncoder(*screenPassDescriptor);
    } else {
        if (!data->passDescriptor)
            return;
        encoder = commandBuffer->renderCommandEncoder(*data->passDescriptor);
        if (encoder) {
            mtl::Viewport v;
            v.originX = 0;
            // Metal's origin is at the top left, so the viewport sits at the bottom of the
            // texture. A 200-high target in a 256-high texture starts at y 56.
            v.originY = (double)data->textureHeight - target->_height;
            v.width = target->_width;
            v.height = target->_height;
            v.znear = 0;
            v.zfar = 1;
            encoder->setViewport(v);
        }
    }
    if (!encoder)
        return;
    // The serial is given only once an encoder really exists.
    encoderSerial = ++s_encoderSerial;

    if (target->_external && target->_clearOnBegin)
        clearScreenDepth(target, data);
    // Cleared again after the clear draw, so the first material's pipeline and depth state are set
    // even if they equal what the clear bound.
    forgetBoundState();
}

void MetalRender::clearScreenDepth(RenderTarget* target, MetalTargetData* data) {
    // Built once per target's data. If pipeline creation fails, nothing is stored, so the next
    // clear tries again, and no clear is drawn meanwhile.
    if (!data->clearPipeline) {
        mtl::RenderPipelineDescriptor d;
        d.label = "RenderTargetClear";
        if (library) {
            d.vertexFunction = library->newFunctionWithName("ClearShaderVertexShader");
            d.fragmentFunction = library->newFunctionWithName("ClearShaderFragmentShader");
        }
        d.sampleCount = 1;
        d.colorAttachments[0].pixelFormat = mtl::PixelFormatBGRA8Unorm;
        // Colour writes are masked off, so only depth is cleared.
        d.colorAttachments[0].writeMask = mtl::ColorWriteMaskNone;
        bool depth = target->_external ||
                     (target->_flags & (RenderTarget::FlagDepthBuffer | RenderTarget::FlagDepthTexture));
        d.depthAttachmentPixelFormat = depth ? depthPixelFormat : mtl::PixelFormatInvalid;
        mtl::ErrorPtr error;
        data->clearPipeline = device->newRenderPipelineState(d, &error);
        if (!data->clearPipeline) {
            Logger::message(">> ERROR: Couldnt create a pipeline: %s",
                            error ? error->localizedDescription.c_str() : "(no error)");
            return;
        }
        mtl::DepthStencilDescriptor ds;
        // The depth test always passes and depth is written, so each covered pixel takes the
        // quad's depth whatever was there.
        ds.depthCompareFunction = mtl::CompareFunctionAlways;
        ds.depthWriteEnabled = true;
        data->clearDepthStencil = device->newDepthStencilState(ds);
        // Two triangles of x, y, z triples covering the clip square from -1 to 1, with z 1 in
        // every vertex.
        const float quad[18] = {1, 1, 1, -1, 1, 1, 1, -1, 1, 1, -1, 1, -1, 1, 1, -1, -1, 1};
        data->clearVertices = device->newBuffer(quad, sizeof(quad), mtl::ResourceCPUCacheModeDefaultCache);
    }
    if (boundDepthStencil != data->clearDepthStencil) {
        encoder->setDepthStencilState(data->clearDepthStencil);
        boundDepthStencil = data->clearDepthStencil;
    }
    if (boundPipeline != data->clearPipeline) {
        encoder->setRenderPipelineState(data->clearPipeline);
        boundPipeline = data->clearPipeline;
    }
    // The vertex buffer is set without the cache check that depth and pipeline state get.
    encoder->setVertexBuffer(data->clearVertices, 0, 0);
    boundVertexBuffer = data->clearVertices;
    encoder->drawPrimitives(mtl::PrimitiveTypeTriangle, 0, 6, 1);
}

// ---------------------------------------------------------------------------------------------------
// Culling

void MetalRender::enableCulling() { cullFaceCache = -1; }

void MetalRender::disableCulling() {
    // -1 matches neither face 0 nor face 1, so the cached face is never taken as already set.
    cullFaceCache = -1;
    cullMode = mtl::CullModeNone;
    if (encoder)
        encoder->setCullMode(mtl::CullModeNone);
}

void MetalRender::setCullFace(int face) {
    // Face 0 culls back faces and 1 front faces. Any other value keeps the previous cull mode,
    // which is still sent to the encoder.
    if (face == 0)
        cullMode = mtl::CullModeBack;
    else if (face == 1)
        cullMode = mtl::CullModeFront;
    if (encoder)
        encoder->setCullMode(cullMode);
}

// ---------------------------------------------------------------------------------------------------
// Materials

void MetalRender::applyMaterial(Material* material) {
    // Needs both a current shader data and a current target, since pipelines are built per target.
    if (!currentData || !currentTarget)
        return;
    auto* state = static_cast<MetalMaterialState*>(material->_backEndState);
    const MetalMaterialState::Entry* entry = nullptr;
    if (state) {
        auto it = state->entries.find(currentTarget);
        // A stored entry is reused only while the target's colour and depth bits match the ones it
        // was built for. A target whose flags changed gets a new pipeline.
        if (it != state->entries.end() && it->second.targetFormat == targetFormat(currentTarget))
            entry = &it->second;
    }
    if (!entry) {
        bindMaterial(material);
        state = static_cast<MetalMaterialState*>(material->_backEndState);
        // bindMaterial has just stored this target's entry, so the lookup finds it.
        entry = &state->entries[currentTarget];
    }
    if (encoder) {
        // State is set only when it differs from what the encoder already has bound.
        if (boundDepthStencil != entry->depthStencil) {
            encoder->setDepthStencilState(entry->depthStencil);
            boundDepthStencil = entry->depthStencil;
        }
        if (boundPipeline != entry->pipeline) {
            encoder->setRenderPipelineState(entry->pipeline);
            boundPipeline = entry->pipeline;
        }
    }
    // The base class part of applying a material runs even when there is no encoder.
    Render::applyMaterial(material);
}

void MetalRender::bindMaterial(Material* material) {
    RenderTarget* t = currentTarget;
    auto* data = material->_shader ? dynamic_cast<MetalShaderData*>(material->_shader->_program) : nullptr;
    // The material's shader program has to be Metal shader data; its vertex and fragment functions
    // build the pipeline.
    XAssert(data ? 1 : 0, "data != NULL", kMetalRenderSource, 656);
    uint32_t format = targetFormat(t);
    bool hasDepth = (format & 2) != 0;
    bool hasColour = (format & 1) != 0;

    mtl::RenderPipelineDescriptor d;
    d.label = material->_name;
    d.sampleCount = 1;
    d.vertexFunction = data->vertexFunction;
    d.fragmentFunction = data->fragmentFunction;
    // The depth format is set only when the target has depth, and the colour attachment only when
    // it has colour, so the pipeline's attachments match the target's pass.
    d.depthAttachmentPixelFormat = hasDepth ? depthPixelFormat : mtl::PixelFormatInvalid;
    if (hasColour) {
        mtl::RenderPipelineColorAttachmentDescriptor& c = d.colorAttachments[0];
        c.pixelFormat = mtl::PixelFormatBGRA8Unorm;
        switch (material->_blendMode) {
            // Premultiplied alpha gets the same source-alpha factors as plain alpha here.
            case BlendPremultAlpha:
            case BlendAlpha:
                c.blendingEnabled = true;
                c.sourceRGBBlendFactor = mtl::BlendFactorSourceAlpha;
                c.destinationRGBBlendFactor = mtl::BlendFactorOneMinusSourceAlpha;
                break;
            case BlendAdditive:
                c.blendingEnabled = true;
                c.sourceRGBBlendFactor = mtl::BlendFactorOne;
                c.destinationRGBBlendFactor = mtl::BlendFactorOne;
                break;
            default:
                c.blendingEnabled = false;
                // Opaque materials with alpha testing use alpha to coverage instead of blending.
                d.alphaToCoverageEnabled = material->_alphatestEnabled != 0;
                break;
        }
    }
    mtl::ErrorPtr error;
    mtl::RenderPipelineStatePtr pipeline = device->newRenderPipelineState(d, &error);
    if (!pipeline) {
        Logger::message(">> ERROR: Couldnt create a pipeline: %s",
                        error ? error->localizedDescription.c_str() : "(no error)");
        XAssert(0, "0", kMetalRenderSource, 734);
    }

    // A target without depth gets the state that neither tests nor writes, whatever the material asks.
    uint8_t depthWrite = hasDepth ? material->_depthWrite : 0;
    uint8_t depthTest = hasDepth ? material->_depthTest : 0;
    mtl::DepthStencilStatePtr depthStencil;
    // Depth-stencil states are shared across materials, one per pair of depth-write and depth-test
    // values, found by a linear search.
    for (const DepthStencilEntry& e : depthStencilCache)
        if (e.depthWrite == depthWrite && e.depthTest == depthTest)
            depthStencil = e.state;
    if (!depthStencil) {
        mtl::DepthStencilDescriptor ds;
        // LessEqual when testing; otherwise Always, which passes every fragment.
        ds.depthCompareFunction = depthTest ? mtl::CompareFunctionLessEqual : mtl::CompareFunctionAlways;
        ds.depthWriteEnabled = depthWrite != 0;
        depthStencil = device->newDepthStencilState(ds);
        depthStencilCache.push_back({depthStencil, depthWrite, depthTest});
    }

    auto* state = static_cast<MetalMaterialState*>(material->_backEndState);
    if (!state) {
        state = new MetalMaterialState();
        material->_backEndState = state;
    }
    // Entries are kept per target, with the format they were built for, so applyMaterial can tell
    // when a rebuild is needed.
    state->entries[t] = {pipeline, depthStencil, format};
}

// ---------------------------------------------------------------------------------------------------
// Geometry

void MetalRender::createGeometry(Geometry* geometry) {
    // Geometry that already has device data, including batched geometry, is left as it is.
    if (geometry->_deviceBuffers)
        return;
    auto* data = new MetalGeometryData();
    // Static geometry is copied to buffers once here. Dynamic geometry gets empty data and is
    // filled per frame in bindGeometry.
    if (!geometry->isDynamic()) {
        uint64_t vertexBytes = (uint64_t)geometry->_stride * geometry->_vertexCount;
        if (vertexBytes && geometry->_vertices)
            data->vertexBuffer =
                device->newBuffer(geometry->_vertices, vertexBytes, mtl::ResourceCPUCacheModeDefaultCache);
        // Indices are 16-bit, so the buffer is 2 bytes per index.
        if (geometry->_indexCount && geometry->_indices)
            data->indexBuffer = device->newBuffer(geometry->_indices, (uint64_t)geometry->_indexCount * 2,
                                                  mtl::ResourceCPUCacheModeDefaultCache);
    }
    geometry->_deviceBuffers = data;
}

static bool sameLayout(const Geometry* a, const Geometry* b) {
    // Layouts match by stride and by each attribute's type and component count, in order.
    // Attribute names are not compared.
    if (a->_stride != b->_stride || a->_attributes.size() != b->_attributes.size())
        return false;
    for (size_t i = 0; i < a->_attributes.size(); ++i)
        if (a->_attributes[i].type != b->_attributes[i].type ||
            a->_attributes[i].components != b->_attributes[i].components)
            return false;
    return true;
}

void MetalRender::batchGeometries(const std::vector<Geometry*>& geometries) {
    // Only static geometries that still hold their data and have no buffers yet can be packed.
    std::vector<Geometry*> left;
    for (Geometry* g : geometries)
        if (g && !g->isDynamic() && !g->_deviceBuffers && g->_vertexCount && g->_vertices && g->_stride)
            left.push_back(g);

    std::vector<bool> taken(left.size(), false);
    for (size_t first = 0; first < left.size(); ++first) {
        if (taken[first])
            continue;
        // Indices are 16-bit once shifted by their geometry's vertex base, so a group stays below
        // 65536 indices and 65536 vertices.
        std::vector<Geometry*> group;
        // Grouping is greedy. The first free geometry always joins, and each later one with the
        // same layout joins while the totals stay under the bounds. For example, A (40000
        // vertices, 60000 indices) refuses B (30000, 3000) because the vertex total would be
        // 70000, but takes C (100, 300); B then starts a group of its own.
        uint32_t indexTotal = 0, vertexTotal = 0;
        for (size_t i = first; i < left.size(); ++i) {
            Geometry* g = left[i];
            if (taken[i] || (i != first && !sameLayout(left[first], g)))
                continue;
            if (i != first && (indexTotal + g->_indexCount >= 65536 || vertexTotal + g->_vertexCount > 65536))
                continue;
            taken[i] = true;
            group.push_back(g);
            indexTotal += g->_indexCount;
            vertexTotal += g->_vertexCount;
        }

        // Every geometry in the group shares the first one's stride.
        uint32_t stride = group[0]->_stride;
        // Scratch storage reused by every group; only the device buffers made from it are kept.
        _batchVertices.resize((size_t)vertexTotal * stride);
        _batchIndices.resize((size_t)indexTotal * 2);
        auto shared = std::make_shared<MetalGeometryGroup>();
        uint32_t vertexBase = 0, indexBaseSoFar = 0;
        std::vector<uint32_t> bases;
        for (Geometry* g : group) {
            std::memcpy(_batchVertices.data() + (size_t)vertexBase * stride, g->_vertices, (size_t)g->_vertexCount * stride);
            uint16_t* out = reinterpret_cast<uint16_t*>(_batchIndices.data()) + indexBaseSoFar;
            for (uint32_t k = 0; k < g->_indexCount; ++k)
                out[k] = (uint16_t)((g->_indices ? g->_indices[k] : 0) + vertexBase);
            // The index offset at which this geometry's indices start in the shared buffer, used
            // later as indexBase.
            bases.push_back(indexBaseSoFar);
            vertexBase += g->_vertexCount;
            indexBaseSoFar += g->_indexCount;
        }
        shared->vertexBuffer =
            device->newBuffer(_batchVertices.data(), _batchVertices.size(), mtl::ResourceCPUCacheModeDefaultCache);
        if (!_batchIndices.empty())
            shared->indexBuffer =
                device->newBuffer(_batchIndices.data(), _batchIndices.size(), mtl::ResourceCPUCacheModeDefaultCache);
        for (size_t k = 0; k < group.size(); ++k) {
            auto* data = new MetalGeometryData();
            data->indexBase = bases[k];
            data->group = shared;
            data->vertexBuffer = shared->vertexBuffer;
            data->indexBuffer = shared->indexBuffer;
            group[k]->_deviceBuffers = data;
            // Each geometry's own copy is freed once it is in the shared buffers, so later
            // batching skips it because it no longer holds vertices.
            group[k]->freeData();
        }
    }
}

void MetalRender::bindGeometry(Geometry* geometry) {
    if (!geometry->_deviceBuffers)
        createGeometry(geometry);
    auto* data = static_cast<MetalGeometryData*>(geometry->_deviceBuffers);

    // Vertices of a dynamic geometry go into the frame's lane only while a frame is encoded.
    if (geometry->isDynamic() && encoder) {
        MetalGeometryData::Lane& lane = data->lanes[frameIndex];
        // The first bind in a new frame starts the lane's pairs over. This is safe because
        // beginDrawableFrame has waited for the lane's last command buffer.
        if (lane.frame != frameSerial) {
            lane.frame = frameSerial;
            lane.used = 0;
        }
        if (lane.used >= lane.pairs.size())
            lane.pairs.emplace_back();
        // Each bind within a frame takes its own pair, so a draw already encoded keeps reading the
        // data it was given.
        MetalGeometryData::BufferPair& pair = lane.pairs[lane.used++];
        uint64_t vertexBytes = (uint64_t)geometry->_stride * geometry->_vertexCount;
        uint64_t indexBytes = (uint64_t)geometry->_indexCount * 2;
        if (vertexBytes && geometry->_vertices) {
            // A pair's buffer is replaced only when too small; otherwise the new bytes are copied
            // over the old.
            if (!pair.vertices || pair.vertices->length() < vertexBytes)
                pair.vertices =
                    device->newBuffer(geometry->_vertices, vertexBytes, mtl::ResourceCPUCacheModeWriteCombined);
            else
                std::memcpy(pair.vertices->contents(), geometry->_vertices, vertexBytes);
        }
        if (indexBytes && geometry->_indices) {
            if (!pair.indices || pair.indices->length() < indexBytes)
                pair.indices = device->newBuffer(geometry->_indices, indexBytes, mtl::ResourceCPUCacheModeWriteCombined);
            else
                std::memcpy(pair.indices->contents(), geometry->_indices, indexBytes);
        }
        data->vertexBuffer = vertexBytes ? pair.vertices : nullptr;
        data->indexBuffer = indexBytes ? pair.indices : nullptr;
    }

    // Kept on the renderer for drawPrimitive. A non-batched geometry has index base 0.
    indexBuffer = data->indexBuffer;
    indexBase = data->indexBase;
    if (encoder && data->vertexBuffer && boundVertexBuffer != data->vertexBuffer) {
        encoder->setVertexBuffer(data->vertexBuffer, 0, 0);
        boundVertexBuffer = data->vertexBuffer;
    }

    MetalShader* shader = currentData ? currentData->shader : nullptr;
    if (!shader)
        return;
    // Vertex attributes are compared in order by type and component count. A mismatch is only
    // logged, and the geometry stays bound.
    const std::vector<MetalVertexAttribute>& expected = shader->getAttributes();
    bool same = expected.size() == geometry->_attributes.size();
    for (size_t i = 0; same && i < expected.size(); ++i)
        same = expected[i].type == geometry->_attributes[i].type &&
               expected[i].components == geometry->_attributes[i].components;
    if (!same) {
        Logger::message("invalid vertex attributes %s %d", shader->getName(), (int)geometry->_stride);
        for (const MetalVertexAttribute& a : expected)
            Logger::message("shader: %s %d %d", a.name.c_str(), (int)a.type, (int)a.components);
        for (const GeometryAttribute& a : geometry->_attributes)
            Logger::message("geometry: %s %d %d", a.name.c_str(), (int)a.type, (int)a.components);
    }
}

// ---------------------------------------------------------------------------------------------------
// Drawing

void MetalRender::drawPrimitive(mtl::PrimitiveType type, int32_t firstIndex, int32_t indexCount, uint32_t instances) {
    if (!encoder || !currentData || indexCount <= 0)
        return;
    // The byte offset is (firstIndex + indexBase) * 2, and a negative firstIndex counts as 0.
    // Index 6 of a geometry batched at 300 starts at byte 612.
    if (indexBuffer)
        encoder->drawIndexedPrimitives(type, (uint32_t)indexCount, mtl::IndexTypeUInt16, indexBuffer,
                                       ((uint64_t)(firstIndex < 0 ? 0 : firstIndex) + indexBase) * 2, instances);
    else
        encoder->drawPrimitives(type, 0, (uint32_t)indexCount, instances);
    ++drawCalls;
    // Only triangle lists are counted. For example, 36 indices drawn twice add 24 triangles.
    if (type == mtl::PrimitiveTypeTriangle)
        triangles += (uint32_t)indexCount / 3 * instances;
}

void MetalRender::drawTriangles(int32_t firstIndex, int32_t indexCount) {
    drawPrimitive(mtl::PrimitiveTypeTriangle, firstIndex, indexCount, 1);
}

void MetalRender::drawLines(int32_t firstIndex, int32_t indexCount) {
    drawPrimitive(mtl::PrimitiveTypeLine, firstIndex, indexCount, 1);
}
