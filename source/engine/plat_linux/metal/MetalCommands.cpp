// Command buffers and render command encoders of the stand-in: recording and validation.

#include <cstdio>
#include <cstring>

#include "engine/plat_linux/metal/MetalInternal.h"
#include "engine/utils.h"

namespace mtl {

namespace {

// Names a primitive type for the command log text; a value outside the five listed cases falls
// through the switch to "unknown".
const char* primitiveName(PrimitiveType type) {
    switch (type) {
        case PrimitiveTypePoint: return "point";
        case PrimitiveTypeLine: return "line";
        case PrimitiveTypeLineStrip: return "lineStrip";
        case PrimitiveTypeTriangle: return "triangle";
        case PrimitiveTypeTriangleStrip: return "triangleStrip";
    }
    return "unknown";
}

// Same for cull modes: any value that is not one of the three names gives "unknown".
const char* cullName(CullMode mode) {
    switch (mode) {
        case CullModeNone: return "none";
        case CullModeFront: return "front";
        case CullModeBack: return "back";
    }
    return "unknown";
}

}  // namespace

// Linear search of the draw's uniform reads for the first with that stage and buffer index; null
// when the function reads nothing there, or when checkFunction refused the read because no buffer
// was bound or it was too short.
const UniformRead* DrawRecord::uniform(FunctionType stage, uint32_t index) const {
    for (const UniformRead& u : uniforms)
        if (u.stage == stage && u.index == index)
            return &u;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------

RenderCommandEncoder::RenderCommandEncoder(std::shared_ptr<DeviceState> log, const RenderPassDescriptor& pass,
                                           uint64_t commandBuffer, uint32_t number)
    : _log(std::move(log)), _pass(pass), _commandBuffer(commandBuffer), _number(number) {
    // Attachments in the order colour 0 to 3, then depth; the stencil attachment is not examined
    // here. Each entry carries a label that is used in messages and, below, to tell the depth
    // entry apart.
    std::vector<std::pair<const char*, TexturePtr>> attachments;
    for (int i = 0; i < 4; ++i)
        if (pass.colorAttachments[i].texture)
            attachments.push_back({"colour", pass.colorAttachments[i].texture});
    if (pass.depthAttachment.texture)
        attachments.push_back({"depth", pass.depthAttachment.texture});
    // With no attachments the pass size and the viewport stay 0 x 0, so later viewport and vertex
    // checks measure against zero.
    if (attachments.empty()) {
        error("render pass without attachments");
        return;
    }
    // The first attachment fixes the pass size and every other one must match it; for example, a
    // 640 x 480 colour texture with a 320 x 240 depth texture reports the depth one.
    _width = attachments[0].second->width();
    _height = attachments[0].second->height();
    for (auto& a : attachments) {
        const TexturePtr& t = a.second;
        if (t->width() != _width || t->height() != _height)
            error(formatString("%s attachment is %u x %u, the pass is %u x %u", a.first, t->width(), t->height(), _width,
                             _height));
        if (!(t->usage() & TextureUsageRenderTarget))
            error(formatString("%s attachment texture was not made for rendering", a.first));
        // The label says which slot this is, and the slot must agree with the format: a depth
        // attachment needs a depth format, and a colour attachment must not have one.
        bool depth = std::strcmp(a.first, "depth") == 0;
        if (depth != isDepthFormat(t->pixelFormat()))
            error(formatString("%s attachment of format %s", a.first, pixelFormatName(t->pixelFormat())));
    }
    // The viewport starts as the whole pass, with znear 0 and zfar 1 from Viewport's defaults.
    _viewport.width = _width;
    _viewport.height = _height;
}

// Each encoder error is prefixed with the command buffer serial and this encoder's number. It is
// kept in this encoder's own list, which draw() slices per draw, and is also passed to the device
// log.
void RenderCommandEncoder::error(const std::string& text) {
    std::string full = formatString("command buffer %llu encoder %u: ", (unsigned long long)_commandBuffer, _number) + text;
    _errors.push_back(full);
    _log->report(full);
}

// Once endEncoding has run, every call, including another endEncoding, is reported and returns
// false; callers then leave the state and the command log untouched.
bool RenderCommandEncoder::usable(const char* call) {
    if (_ended) {
        error(std::string(call) + " after endEncoding");
        return false;
    }
    return true;
}

// Commands are appended in call order. The draw field stays -1 here, and draw() fills it in for
// draw commands.
void RenderCommandEncoder::record(CommandType type, uint32_t index, uint64_t offset, const void* object,
                                  std::string text) {
    Command c;
    c.type = type;
    c.index = index;
    c.offset = offset;
    c.object = object;
    c.text = std::move(text);
    _commands.push_back(std::move(c));
}

// A null state is accepted and clears the pipeline; a later draw then reports that it has none.
void RenderCommandEncoder::setRenderPipelineState(const RenderPipelineStatePtr& state) {
    if (!usable("setRenderPipelineState"))
        return;
    _pipeline = state;
    record(CommandSetRenderPipelineState, 0, 0, state.get(),
           "setRenderPipelineState " + (state ? state->label() : std::string("none")));
}

void RenderCommandEncoder::setDepthStencilState(const DepthStencilStatePtr& state) {
    if (!usable("setDepthStencilState"))
        return;
    _depthStencil = state;
    record(CommandSetDepthStencilState, 0, 0, state.get(),
           state ? formatString("setDepthStencilState compare=%u write=%d", (unsigned)state->descriptor.depthCompareFunction,
                              state->descriptor.depthWriteEnabled ? 1 : 0)
                 : std::string("setDepthStencilState none"));
}

void RenderCommandEncoder::setCullMode(CullMode mode) {
    if (!usable("setCullMode"))
        return;
    _cullMode = mode;
    record(CommandSetCullMode, 0, 0, nullptr, std::string("setCullMode ") + cullName(mode));
}

void RenderCommandEncoder::setViewport(const Viewport& v) {
    if (!usable("setViewport"))
        return;
    // Checks that the viewport lies inside the pass and that its depth range lies within 0..1. For
    // example, in a 320 x 240 pass, origin 10 with width 320 ends at 330 and is reported. The
    // viewport is stored and recorded even when reported.
    if (v.originX < 0 || v.originY < 0 || v.width <= 0 || v.height <= 0 || v.originX + v.width > _width ||
        v.originY + v.height > _height || v.znear < 0 || v.znear > 1 || v.zfar < 0 || v.zfar > 1)
        error(formatString("viewport (%g, %g, %g, %g, %g, %g) outside the %u x %u pass", v.originX, v.originY, v.width,
                         v.height, v.znear, v.zfar, _width, _height));
    _viewport = v;
    record(CommandSetViewport, 0, 0, nullptr,
           formatString("setViewport %g %g %g %g %g %g", v.originX, v.originY, v.width, v.height, v.znear, v.zfar));
}

void RenderCommandEncoder::setVertexBuffer(const BufferPtr& buffer, uint64_t offset, uint32_t index) {
    if (!usable("setVertexBuffer"))
        return;
    // Indices 0 to 30 are accepted. Anything from kMaxBufferIndex up is reported, and nothing is
    // bound or recorded.
    if (index >= kMaxBufferIndex) {
        error(formatString("setVertexBuffer index %u", index));
        return;
    }
    // An offset equal to the length passes. A larger one is reported, yet the binding is still
    // kept, so a draw that reads it reports again.
    if (buffer && offset > buffer->length())
        error(formatString("setVertexBuffer index %u: offset %llu beyond the buffer's %llu bytes", index,
                         (unsigned long long)offset, (unsigned long long)buffer->length()));
    // A null buffer removes the binding rather than storing an empty one, so find() in draw and
    // checkFunction sees the index as unbound.
    if (buffer)
        _vertexBuffers[index] = {buffer, offset};
    else
        _vertexBuffers.erase(index);
    record(CommandSetVertexBuffer, index, offset, buffer.get(),
           formatString("setVertexBuffer index=%u offset=%llu%s", index, (unsigned long long)offset, buffer ? "" : " none"));
}

void RenderCommandEncoder::setFragmentBuffer(const BufferPtr& buffer, uint64_t offset, uint32_t index) {
    if (!usable("setFragmentBuffer"))
        return;
    // Same index rule and binding rules as setVertexBuffer, applied to the fragment table.
    if (index >= kMaxBufferIndex) {
        error(formatString("setFragmentBuffer index %u", index));
        return;
    }
    if (buffer && offset > buffer->length())
        error(formatString("setFragmentBuffer index %u: offset %llu beyond the buffer's %llu bytes", index,
                         (unsigned long long)offset, (unsigned long long)buffer->length()));
    if (buffer)
        _fragmentBuffers[index] = {buffer, offset};
    else
        _fragmentBuffers.erase(index);
    record(CommandSetFragmentBuffer, index, offset, buffer.get(),
           formatString("setFragmentBuffer index=%u offset=%llu%s", index, (unsigned long long)offset,
                      buffer ? "" : " none"));
}

void RenderCommandEncoder::setFragmentTexture(const TexturePtr& texture, uint32_t index) {
    if (!usable("setFragmentTexture"))
        return;
    // Texture indices 0 to 30 are accepted; a null texture unbinds the index.
    if (index >= kMaxTextureIndex) {
        error(formatString("setFragmentTexture index %u", index));
        return;
    }
    if (texture)
        _textures[index] = texture;
    else
        _textures.erase(index);
    record(CommandSetFragmentTexture, index, 0, texture.get(),
           texture ? formatString("setFragmentTexture index=%u %s %ux%ux%u", index, pixelFormatName(texture->pixelFormat()),
                                texture->width(), texture->height(), texture->depth())
                   : formatString("setFragmentTexture index=%u none", index));
}

void RenderCommandEncoder::setFragmentSamplerState(const SamplerStatePtr& sampler, uint32_t index) {
    if (!usable("setFragmentSamplerState"))
        return;
    // Sampler indices 0 to 15 are accepted; a null sampler unbinds the index.
    if (index >= kMaxSamplerIndex) {
        error(formatString("setFragmentSamplerState index %u", index));
        return;
    }
    if (sampler)
        _samplers[index] = sampler;
    else
        _samplers.erase(index);
    record(CommandSetFragmentSamplerState, index, 0, sampler.get(),
           formatString("setFragmentSamplerState index=%u%s", index, sampler ? "" : " none"));
}

void RenderCommandEncoder::drawPrimitives(PrimitiveType type, uint32_t vertexStart, uint32_t vertexCount,
                                          uint32_t instanceCount) {
    if (!usable("drawPrimitives"))
        return;
    // The record gets only this call's arguments here; draw() copies in the encoder's bound state.
    DrawRecord r;
    r.primitive = type;
    r.vertexStart = vertexStart;
    r.vertexCount = vertexCount;
    r.instanceCount = instanceCount;
    // The command must be recorded before draw(), which writes the draw index into the last
    // command.
    record(CommandDrawPrimitives, 0, 0, nullptr,
           formatString("drawPrimitives %s start=%u count=%u instances=%u", primitiveName(type), vertexStart, vertexCount,
                      instanceCount));
    draw(std::move(r));
}

void RenderCommandEncoder::drawIndexedPrimitives(PrimitiveType type, uint32_t indexCount, IndexType indexType,
                                                 const BufferPtr& indexBuffer, uint64_t indexBufferOffset,
                                                 uint32_t instanceCount) {
    if (!usable("drawIndexedPrimitives"))
        return;
    DrawRecord r;
    r.primitive = type;
    r.indexed = true;
    r.indexCount = indexCount;
    r.indexBuffer = indexBuffer;
    r.indexBufferOffset = indexBufferOffset;
    r.instanceCount = instanceCount;
    // The command is recorded before the index-type check. A draw with 32-bit indices therefore
    // still shows in the log and still becomes a draw record, with its indices read as 16-bit.
    record(CommandDrawIndexedPrimitives, 0, indexBufferOffset, indexBuffer.get(),
           formatString("drawIndexedPrimitives %s count=%u offset=%llu instances=%u", primitiveName(type), indexCount,
                      (unsigned long long)indexBufferOffset, instanceCount));
    if (indexType != IndexTypeUInt16)
        error("drawIndexedPrimitives: only 16-bit indices are used here");
    draw(std::move(r));
}

void RenderCommandEncoder::draw(DrawRecord r) {
    // The counters grow for every draw that reaches here, with or without errors; line and
    // line-strip draws are also counted separately.
    _log->counters.draws++;
    if (r.primitive == PrimitiveTypeLine || r.primitive == PrimitiveTypeLineStrip)
        _log->counters.lineDraws++;
    // Links the command just recorded by drawPrimitives or drawIndexedPrimitives to the record
    // about to be appended, whose index is the current draw count.
    _commands.back().draw = (int)_draws.size();
    std::string tag = formatString("draw %zu: ", _draws.size());
    // Errors raised from this point on belong to this draw and are copied into its record at the
    // end.
    size_t errorsBefore = _errors.size();

    // Snapshots of the bound state. The maps are copied, so later binding changes do not alter
    // this record, while the buffers and textures themselves are shared pointers.
    r.pipeline = _pipeline;
    r.depthStencil = _depthStencil;
    r.cullMode = _cullMode;
    r.viewport = _viewport;
    r.vertexBuffers = _vertexBuffers;
    r.fragmentBuffers = _fragmentBuffers;
    r.fragmentTextures = _textures;
    r.fragmentSamplers = _samplers;

    if (r.instanceCount == 0)
        error(tag + "instance count 0");

    // The highest vertex an indexed draw reaches, read from the real index bytes.
    bool indicesOk = true;
    // maxIndex stays 0 when the index checks fail, and indicesOk then keeps the vertex and uniform
    // checks from running with it.
    uint32_t maxIndex = 0;
    if (r.indexed) {
        const BufferPtr& ib = r.indexBuffer;
        // Bytes the draw needs, measured from the index buffer's start at 2 per index. Offset 6
        // with 3 indices needs 12, so a 10-byte buffer is reported.
        uint64_t need = r.indexBufferOffset + (uint64_t)r.indexCount * 2;
        if (!ib) {
            error(tag + "indexed draw without an index buffer");
            indicesOk = false;
        } else if (r.indexBufferOffset % 2) {
            error(tag + formatString("index buffer offset %llu is not a multiple of 2", (unsigned long long)r.indexBufferOffset));
            indicesOk = false;
        } else if (need > ib->length()) {
            error(tag + formatString("index buffer of %llu bytes, the draw reads %llu", (unsigned long long)ib->length(),
                                   (unsigned long long)need));
            indicesOk = false;
        } else {
            // memcpy reads each 2-byte index in host byte order without assuming the buffer's
            // alignment; indices 0, 5, 2 give maxIndex 5.
            const uint8_t* p = static_cast<const uint8_t*>(ib->contents()) + r.indexBufferOffset;
            for (uint32_t i = 0; i < r.indexCount; ++i) {
                uint16_t v;
                std::memcpy(&v, p + 2 * i, 2);
                if (v > maxIndex)
                    maxIndex = v;
            }
            // The index range is hashed only when read checks are on and there is at least one
            // index.
            if (_log->readChecks && r.indexCount)
                r.reads.push_back({ib, r.indexBufferOffset, (uint64_t)r.indexCount * 2,
                                   hashBytes(p, (uint64_t)r.indexCount * 2), "indices"});
        }
    }

    if (!_pipeline) {
        error(tag + "draw without a render pipeline state");
    } else {
        const RenderPipelineDescriptor& d = _pipeline->descriptor;
        // Formats of colour attachment 0 and of the depth attachment. An absent attachment counts
        // as PixelFormatInvalid, so a pipeline that leaves a format invalid matches a pass without
        // that attachment.
        PixelFormat colour = _pass.colorAttachments[0].texture ? _pass.colorAttachments[0].texture->pixelFormat()
                                                               : PixelFormatInvalid;
        PixelFormat depth = _pass.depthAttachment.texture ? _pass.depthAttachment.texture->pixelFormat()
                                                          : PixelFormatInvalid;
        if (d.colorAttachments[0].pixelFormat != colour)
            error(tag + formatString("pipeline \"%s\" has colour format %s, the pass %s", d.label.c_str(),
                                   pixelFormatName(d.colorAttachments[0].pixelFormat), pixelFormatName(colour)));
        if (d.depthAttachmentPixelFormat != depth)
            error(tag + formatString("pipeline \"%s\" has depth format %s, the pass %s", d.label.c_str(),
                                   pixelFormatName(d.depthAttachmentPixelFormat), pixelFormatName(depth)));
        // Passes here are single-sampled, so any other sample count is reported.
        if (d.sampleCount != 1)
            error(tag + formatString("pipeline \"%s\" has sample count %u, the pass 1", d.label.c_str(), d.sampleCount));

        // Vertex and uniform checks run only with at least one instance and a usable index range;
        // otherwise maxIndex carries no meaning.
        if (r.instanceCount && indicesOk) {
            const FunctionPtr& vf = d.vertexFunction;
            // A vertex function with stride 0 reads no vertex buffer and skips this check.
            if (vf && vf->vertexStride()) {
                // Vertices are counted from the buffer's first vertex. An indexed draw reaches
                // maxIndex + 1, or 0 with no indices. A plain draw reaches vertexStart +
                // vertexCount, so start 2 with count 3 gives 5.
                uint64_t vertices = r.indexed ? (r.indexCount ? (uint64_t)maxIndex + 1 : 0)
                                              : (uint64_t)r.vertexStart + r.vertexCount;
                auto it = _vertexBuffers.find(0);
                if (vertices && it == _vertexBuffers.end()) {
                    error(tag + "no vertex buffer at index 0 for " + vf->name());
                } else if (vertices) {
                    const BufferBinding& b = it->second;
                    // Start of the bytes actually read. An indexed draw may touch any vertex up to
                    // maxIndex, so its range starts at vertex 0.
                    uint64_t first = r.indexed ? 0 : (uint64_t)r.vertexStart * vf->vertexStride();
                    // Byte end within the buffer. With offset 0, 5 vertices and stride 16, the
                    // draw reads up to byte 80 and needs an 80-byte buffer; for start 2 the read
                    // check then covers bytes 32 to 80.
                    uint64_t end = b.offset + vertices * vf->vertexStride();
                    if (end > b.buffer->length())
                        error(tag + formatString("%s reads %llu vertices of %u bytes from offset %llu of a %llu-byte buffer",
                                               vf->name().c_str(), (unsigned long long)vertices, vf->vertexStride(),
                                               (unsigned long long)b.offset, (unsigned long long)b.buffer->length()));
                    else if (_log->readChecks)
                        r.reads.push_back({b.buffer, b.offset + first, end - b.offset - first,
                                           hashBytes(static_cast<const uint8_t*>(b.buffer->contents()) + b.offset + first,
                                                     end - b.offset - first),
                                           "vertices"});
                }
            }
            // Uniform checks run for each stage whose function the pipeline has; a pipeline
            // without a fragment function checks only the vertex table.
            if (vf)
                checkFunction(r, vf, FunctionTypeVertex);
            if (d.fragmentFunction)
                checkFunction(r, d.fragmentFunction, FunctionTypeFragment);
        }
    }
    // Only errors raised inside this call are copied into the draw record. An error reported
    // before draw() was entered, such as the index-type one, stays only in the encoder's list.
    for (size_t i = errorsBefore; i < _errors.size(); ++i)
        r.errors.push_back(_errors[i]);
    _draws.push_back(std::move(r));
}

void RenderCommandEncoder::checkFunction(DrawRecord& r, const FunctionPtr& f, FunctionType stage) {
    // Vertex functions are checked against the vertex table and fragment functions against the
    // fragment table.
    const std::map<uint32_t, BufferBinding>& bound = stage == FunctionTypeVertex ? _vertexBuffers : _fragmentBuffers;
    const char* kind = stage == FunctionTypeVertex ? "vertex" : "fragment";
    // The tag uses the draw count before this draw is appended, which is the same number draw()
    // gave it.
    std::string tag = formatString("draw %zu: ", _draws.size());
    for (const BufferUse& use : f->bufferUses()) {
        // A per-instance struct needs one copy per instance: a 64-byte struct with 3 instances
        // needs 192 bytes from the binding's offset.
        uint32_t copies = use.perInstance ? r.instanceCount : 1;
        auto it = bound.find(use.index);
        // A missing or short binding is reported and that use is skipped, so no UniformRead exists
        // for it and DrawRecord::uniform returns null there.
        if (it == bound.end()) {
            error(tag + formatString("%s reads a %u-byte struct from %s buffer %u, none is bound", f->name().c_str(),
                                   use.structSize, kind, use.index));
            continue;
        }
        const BufferBinding& b = it->second;
        uint64_t need = (uint64_t)use.structSize * copies;
        if (b.offset + need > b.buffer->length()) {
            error(tag + formatString("%s reads %u x %u bytes from offset %llu of %s buffer %u, which has %llu",
                                   f->name().c_str(), copies, use.structSize, (unsigned long long)b.offset, kind,
                                   use.index, (unsigned long long)b.buffer->length()));
            continue;
        }
        UniformRead u;
        u.stage = stage;
        u.index = use.index;
        u.structSize = use.structSize;
        u.copies = copies;
        u.buffer = b.buffer;
        u.offset = b.offset;
        const uint8_t* p = static_cast<const uint8_t*>(b.buffer->contents()) + b.offset;
        // The bytes are copied now, so the record shows what the draw saw at encode time even if
        // the buffer is rewritten before the GPU thread runs it.
        u.bytes.assign(p, p + need);
        if (_log->readChecks)
            r.reads.push_back({b.buffer, b.offset, need, hashBytes(p, need),
                               formatString("%s buffer %u of %s", kind, use.index, f->name().c_str())});
        r.uniforms.push_back(std::move(u));
    }
}

// Ends the encoder for good. The command buffer then allows a new encoder, and commit no longer
// reports this one as open.
void RenderCommandEncoder::endEncoding() {
    if (!usable("endEncoding"))
        return;
    _ended = true;
    record(CommandEndEncoding, 0, 0, nullptr, "endEncoding");
}

// One line per command in recorded order, taken from each command's text.
std::string RenderCommandEncoder::logText() const {
    std::string out;
    for (const Command& c : _commands) {
        out += c.text;
        out += '\n';
    }
    return out;
}

// For each draw's recorded ranges, hashes the current buffer bytes and compares the result with
// the hash taken at encode time; a mismatch means the bytes were rewritten in between. Each
// ReadCheck holds its buffer, so the buffer is still alive here.
void RenderCommandEncoder::verifyReads() {
    for (size_t d = 0; d < _draws.size(); ++d) {
        for (const ReadCheck& rc : _draws[d].reads) {
            const uint8_t* p = static_cast<const uint8_t*>(rc.buffer->contents()) + rc.offset;
            if (hashBytes(p, rc.length) != rc.hash)
                _log->report(formatString("command buffer %llu encoder %u draw %zu: %s (bytes %llu..%llu) were rewritten "
                                        "before the GPU read them",
                                        (unsigned long long)_commandBuffer, _number, d, rc.what.c_str(),
                                        (unsigned long long)rc.offset, (unsigned long long)(rc.offset + rc.length)),
                             true);
        }
    }
}

// ---------------------------------------------------------------------------------------------------

CommandBuffer::CommandBuffer(std::shared_ptr<DeviceState> log, std::shared_ptr<GpuTimeline> gpu, uint64_t serial)
    : _log(std::move(log)), _gpu(std::move(gpu)), _serial(serial) {}

RenderCommandEncoderPtr CommandBuffer::renderCommandEncoder(const RenderPassDescriptor& pass) {
    // Once committed, the buffer hands out no encoder.
    if (_status != CommandBufferStatusNotEnqueued) {
        _log->report(formatString("command buffer %llu: renderCommandEncoder after commit", (unsigned long long)_serial));
        return nullptr;
    }
    // Only one encoder may be open at a time; the previous one must have had endEncoding.
    if (!_encoders.empty() && !_encoders.back()->ended()) {
        _log->report(formatString("command buffer %llu: a new encoder while encoder %u is still open",
                                (unsigned long long)_serial, _encoders.back()->number()));
        return nullptr;
    }
    // Encoder numbers are positions in this command buffer, starting at 0, and appear in every
    // message from that encoder.
    auto e = std::make_shared<RenderCommandEncoder>(_log, pass, _serial, (uint32_t)_encoders.size());
    _encoders.push_back(e);
    return e;
}

void CommandBuffer::addCompletedHandler(std::function<void(CommandBuffer&)> handler) {
    // Handlers must be added before commit; execute later runs every handler in the list.
    if (_status != CommandBufferStatusNotEnqueued) {
        _log->report(formatString("command buffer %llu: addCompletedHandler after commit", (unsigned long long)_serial));
        return;
    }
    _handlers.push_back(std::move(handler));
}

void CommandBuffer::presentDrawable(const DrawablePtr& drawable) {
    // A null drawable and one added after commit are both reported and not kept; kept drawables
    // are presented in execute.
    if (!drawable) {
        _log->report(formatString("command buffer %llu: presentDrawable without a drawable", (unsigned long long)_serial));
        return;
    }
    if (_status != CommandBufferStatusNotEnqueued) {
        _log->report(formatString("command buffer %llu: presentDrawable after commit", (unsigned long long)_serial));
        return;
    }
    _drawables.push_back(drawable);
}

void CommandBuffer::commit() {
    if (_status != CommandBufferStatusNotEnqueued) {
        _log->report(formatString("command buffer %llu: committed twice", (unsigned long long)_serial));
        return;
    }
    // An open encoder is reported, but the buffer is still committed.
    if (!_encoders.empty() && !_encoders.back()->ended())
        _log->report(formatString("command buffer %llu: committed with encoder %u still open", (unsigned long long)_serial,
                                _encoders.back()->number()));
    // The status changes before submit, so a GPU thread that completes the buffer at once cannot
    // have Completed overwritten by Committed.
    _status = CommandBufferStatusCommitted;
    _gpu->submit(shared_from_this());
}

void CommandBuffer::waitUntilCompleted() {
    // Waiting on an uncommitted buffer would never end, so the call is reported and returns at
    // once.
    if (_status == CommandBufferStatusNotEnqueued) {
        _log->report(formatString("command buffer %llu: waitUntilCompleted before commit", (unsigned long long)_serial));
        return;
    }
    std::unique_lock<std::mutex> lock(_mutex);
    // The predicate makes the wait return at once for an already completed buffer. execute sets
    // the status under the same mutex, so the notification cannot be missed.
    _completed.wait(lock, [&] { return _status == CommandBufferStatusCompleted; });
}

size_t CommandBuffer::drawCount() const {
    size_t n = 0;
    for (const RenderCommandEncoderPtr& e : _encoders)
        n += e->draws().size();
    return n;
}

void CommandBuffer::execute() {
    // Order on the GPU thread: reads are verified, drawables are presented, the status becomes
    // Completed, handlers run, and only then are waiters woken.
    if (_log->readChecks)
        for (RenderCommandEncoderPtr& e : _encoders)
            e->verifyReads();
    for (DrawablePtr& d : _drawables)
        d->present();
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _status = CommandBufferStatusCompleted;
    }
    // Handlers run in the order they were added, each receiving this buffer.
    for (auto& h : _handlers)
        h(*this);
    _completed.notify_all();
}

// ---------------------------------------------------------------------------------------------------

CommandBufferPtr CommandQueue::commandBuffer() {
    // Serials start at 1 per queue and grow by one per buffer.
    auto cb = std::make_shared<CommandBuffer>(_log, _gpu, _nextSerial++);
    _log->counters.commandBuffers++;
    // A limit of 0 keeps no history. Otherwise the oldest buffers are dropped; with the default
    // 16, the 17th buffer pushes out the first. Buffers in the history stay alive through their
    // shared pointers.
    if (_historyLimit) {
        _history.push_back(cb);
        while (_history.size() > _historyLimit)
            _history.pop_front();
    }
    return cb;
}

// A lower limit trims the history at once, oldest first.
void CommandQueue::setHistoryLimit(size_t limit) {
    _historyLimit = limit;
    while (_history.size() > _historyLimit)
        _history.pop_front();
}

}  // namespace mtl
