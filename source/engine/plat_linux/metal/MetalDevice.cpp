// The stand-in device: resources, states, the validation log, the GPU thread and the semaphore.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "engine/plat_linux/metal/MetalInternal.h"
#include "engine/utils.h"

namespace mtl {

// Maps each enumerator to its printed name for validation messages; a value outside the
// enumeration falls out of the switch and gets "Unknown".
const char* pixelFormatName(PixelFormat format) {
    switch (format) {
        case PixelFormatInvalid: return "Invalid";
        case PixelFormatRGBA8Unorm: return "RGBA8Unorm";
        case PixelFormatBGRA8Unorm: return "BGRA8Unorm";
        case PixelFormatPVRTC_RGB_4BPP: return "PVRTC_RGB_4BPP";
        case PixelFormatPVRTC_RGBA_4BPP: return "PVRTC_RGBA_4BPP";
        case PixelFormatDepth32Float: return "Depth32Float";
    }
    return "Unknown";
}

bool isDepthFormat(PixelFormat format) { return format == PixelFormatDepth32Float; }

bool isCompressedFormat(PixelFormat format) {
    return format == PixelFormatPVRTC_RGB_4BPP || format == PixelFormatPVRTC_RGBA_4BPP;
}

namespace {

// Lists the formats that newTexture accepts, so PixelFormatInvalid and any out-of-range value both
// count as unknown.
bool isKnownFormat(PixelFormat format) {
    switch (format) {
        case PixelFormatRGBA8Unorm:
        case PixelFormatBGRA8Unorm:
        case PixelFormatPVRTC_RGB_4BPP:
        case PixelFormatPVRTC_RGBA_4BPP:
        case PixelFormatDepth32Float: return true;
        default: return false;
    }
}

// Counts the levels in a full mip chain by halving down to 1. For example, 8 gives 8, 4, 2, 1,
// which is 4 levels; 5 gives 5, 2, 1, which is 3 levels; and 0 or 1 gives 1 level.
uint32_t levelsFor(uint32_t size) {
    uint32_t n = 1;
    while (size > 1) {
        size >>= 1;
        ++n;
    }
    return n;
}

uint32_t shrink(uint32_t size, uint32_t level) {
    // Shifting a 32-bit value by 32 or more is undefined, so those levels go straight to 0. A side
    // that shifts down to 0 is then raised to 1. For example, 5 at level 3 gives 0, which becomes
    // 1.
    uint32_t s = level >= 32 ? 0 : size >> level;
    return s ? s : 1;
}

// PVRTC 4 bits a pixel: 4 x 4 blocks of 8 bytes, at least 2 x 2 blocks.
uint64_t pvrtcLevelBytes(uint32_t w, uint32_t h) {
    // Each side is raised to 8 pixels before the bits are counted and then rounded up to bytes.
    // For example, 16 x 16 gives 1024 bits, which is 128 bytes, and 2 x 2 is treated as 8 x 8,
    // which is 32 bytes.
    return ((uint64_t)std::max(w, 8u) * std::max(h, 8u) * 4 + 7) / 8;
}

}  // namespace

// Mixes each byte into a 64-bit value by xor and then multiply, so the result depends on byte
// order. A length of 0 returns the starting constant without reading data.
uint64_t hashBytes(const void* data, uint64_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint64_t h = 1469598103934665603ull;
    for (uint64_t i = 0; i < length; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

// ---------------------------------------------------------------------------------------------------

void DeviceState::report(const std::string& text, bool gpuThread) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // _total counts every report, but only the first 10000 texts are kept, so count() can be
        // larger than errors().size().
        ++_total;
        if (_errors.size() < 10000)
            _errors.push_back(text);
    }
    // Printing happens after the lock is released, so a slow log write never holds up other
    // threads that are reporting or reading.
    if (gpuThread)
        std::fprintf(stderr, "[MetalValidation] %s\n", text.c_str());
    else
        Logger::error("[MetalValidation] %s", text.c_str());
}

std::vector<std::string> DeviceState::errors() const {
    std::lock_guard<std::mutex> lock(_mutex);
    // Returns a copy taken under the lock, so the caller can walk it while other threads keep
    // reporting.
    return _errors;
}

size_t DeviceState::count() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _total;
}

void DeviceState::clear() {
    std::lock_guard<std::mutex> lock(_mutex);
    _errors.clear();
    _total = 0;
}

// ---------------------------------------------------------------------------------------------------

GpuTimeline::~GpuTimeline() {
    // Stops and drains the timeline first, so no queued command buffer is dropped.
    shutdown();
    // The thread held the timeline until it ended, so it has ended, or this runs on it as the last
    // thing it does (its reference was the last one).
    if (_thread.joinable()) {
        // A thread cannot join itself, and std::thread::join throws in that case, so the thread
        // detaches when it runs the destructor.
        if (_thread.get_id() == std::this_thread::get_id())
            _thread.detach();
        else
            _thread.join();
    }
}

void GpuTimeline::submit(const CommandBufferPtr& commandBuffer) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Once shutdown has finished, there is no worker to run the buffer, so it falls through
        // and executes synchronously on the caller's thread.
        if (!_stopped) {
            _queue.push_back(commandBuffer);
            // While a shutdown runs, its own pass over the queue completes what arrives.
            if (!_thread.joinable() && !_stopping)
                _thread = std::thread([self = shared_from_this()] { self->run(); });
            _wake.notify_all();
            return;
        }
    }
    commandBuffer->execute();
}

// While held, the worker runs a buffer only when the budget is above 0. hold() zeroes the budget,
// so nothing further starts until step() is called.
void GpuTimeline::hold() {
    std::lock_guard<std::mutex> lock(_mutex);
    _held = true;
    _budget = 0;
}

void GpuTimeline::step(uint32_t n) {
    std::lock_guard<std::mutex> lock(_mutex);
    // Each unit lets exactly one queued buffer run. For example, hold() then step(2) with five
    // buffers queued runs two and leaves three pending.
    _budget += n;
    _wake.notify_all();
}

void GpuTimeline::release() {
    std::lock_guard<std::mutex> lock(_mutex);
    _held = false;
    _budget = 0;
    _wake.notify_all();
}

void GpuTimeline::waitIdle() {
    std::unique_lock<std::mutex> lock(_mutex);
    // Also returns when held with no budget and nothing executing. Otherwise, waiting while held
    // would block forever on buffers that cannot start.
    _idle.wait(lock, [&] { return (_queue.empty() && !_busy) || (_held && _budget == 0 && !_busy); });
}

size_t GpuTimeline::pending() const {
    std::lock_guard<std::mutex> lock(_mutex);
    // Includes the buffer currently executing, which has already left the queue.
    return _queue.size() + (_busy ? 1 : 0);
}

void GpuTimeline::shutdown() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // A second call returns at once, which makes the destructor's call after Device::~Device
        // harmless.
        if (_stopped)
            return;
        _stopping = true;
        // Clearing the hold lets the worker drain every queued buffer before it exits, because
        // run() stops only once the queue is empty.
        _held = false;
        _wake.notify_all();
        // When called on the worker itself, the thread is left in place rather than joined,
        // because a thread cannot join itself.
        if (_thread.get_id() != std::this_thread::get_id())
            thread = std::move(_thread);
    }
    if (thread.joinable())
        thread.join();
    std::deque<CommandBufferPtr> left;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopped = true;
        // Catches buffers that no worker ran, for example those submitted during shutdown, when
        // submit starts no thread. They execute here in order, outside the lock.
        left.swap(_queue);
    }
    for (CommandBufferPtr& cb : left)
        cb->execute();
}

void GpuTimeline::run() {
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        // Sleeps until there is a shutdown, or until there is work that the hold allows: either
        // not held, or held with budget left.
        _wake.wait(lock, [&] { return _stopping || (!_queue.empty() && (!_held || _budget > 0)); });
        // Exits only with an empty queue, so buffers already queued when stopping begins still
        // run.
        if (_queue.empty() && _stopping)
            break;
        if (_queue.empty())
            continue;
        if (_held && _budget > 0)
            --_budget;
        CommandBufferPtr cb = _queue.front();
        _queue.pop_front();
        // _busy covers the gap between popping a buffer and finishing it, so waitIdle and pending
        // do not report idle while a buffer is still executing.
        _busy = true;
        // Execution runs without the lock, so submit, step and pending stay usable from other
        // threads during a long buffer.
        lock.unlock();
        cb->execute();
        _state->counters.completedCommandBuffers++;
        // Drops this reference before relocking, so any work done when the buffer is released
        // happens outside the mutex.
        cb.reset();
        lock.lock();
        _busy = false;
        _idle.notify_all();
    }
    // Wakes waitIdle callers one last time after the loop ends.
    _idle.notify_all();
}

// ---------------------------------------------------------------------------------------------------

Device::Device() : _log(std::make_shared<DeviceState>()), _gpu(std::make_shared<GpuTimeline>(_log)) {}

// Drains outstanding command buffers now. Command queues share _gpu and may keep it alive after
// the device is gone.
Device::~Device() { _gpu->shutdown(); }

CommandQueuePtr Device::newCommandQueue() { return std::make_shared<CommandQueue>(_log, _gpu); }

RenderPipelineStatePtr Device::newRenderPipelineState(const RenderPipelineDescriptor& d, ErrorPtr* error) {
    std::string problem;
    // The checks run in order and the first failure is the only one reported.
    if (!d.vertexFunction)
        problem = "no vertex function";
    else if (d.vertexFunction->functionType() != FunctionTypeVertex)
        problem = "function " + d.vertexFunction->name() + " is not a vertex function";
    else if (d.fragmentFunction && d.fragmentFunction->functionType() != FunctionTypeFragment)
        problem = "function " + d.fragmentFunction->name() + " is not a fragment function";
    else if (d.sampleCount != 1 && d.sampleCount != 2 && d.sampleCount != 4)
        problem = "sample count " + std::to_string(d.sampleCount) + " is not supported";
    else if (d.depthAttachmentPixelFormat != PixelFormatInvalid && !isDepthFormat(d.depthAttachmentPixelFormat))
        problem = std::string("depth attachment format ") + pixelFormatName(d.depthAttachmentPixelFormat) +
                  " is not a depth format";
    else {
        // Every attachment is checked. If several are unrenderable, the last one's message is
        // kept.
        for (const RenderPipelineColorAttachmentDescriptor& c : d.colorAttachments) {
            if (isDepthFormat(c.pixelFormat) || isCompressedFormat(c.pixelFormat))
                problem = std::string("colour attachment format ") + pixelFormatName(c.pixelFormat) +
                          " is not renderable";
        }
    }
    // Failure goes only to the optional error out-parameter, not to the validation log, and
    // returns null.
    if (!problem.empty()) {
        if (error)
            *error = std::make_shared<Error>(Error{"Render pipeline \"" + d.label + "\": " + problem});
        return nullptr;
    }
    _log->counters.pipelineStates++;
    return std::make_shared<RenderPipelineState>(d);
}

DepthStencilStatePtr Device::newDepthStencilState(const DepthStencilDescriptor& d) {
    _log->counters.depthStencilStates++;
    return std::make_shared<DepthStencilState>(d);
}

SamplerStatePtr Device::newSamplerState(const SamplerDescriptor& d) {
    SamplerDescriptor copy = d;
    // An out-of-range value is reported but still yields a sampler, with the value clamped: 0
    // becomes 1 and 32 becomes 16.
    if (d.maxAnisotropy < 1 || d.maxAnisotropy > 16) {
        _log->report("sampler maxAnisotropy " + std::to_string(d.maxAnisotropy) + " is outside 1..16");
        copy.maxAnisotropy = std::min(16u, std::max(1u, d.maxAnisotropy));
    }
    _log->counters.samplerStates++;
    return std::make_shared<SamplerState>(copy);
}

BufferPtr Device::newBuffer(uint64_t length, ResourceOptions options) {
    // A zero length is reported and returns null. The copying overload passes this on without a
    // second report.
    if (length == 0) {
        _log->report("newBuffer: length 0");
        return nullptr;
    }
    _log->counters.buffers++;
    return std::make_shared<Buffer>(length, options);
}

BufferPtr Device::newBuffer(const void* bytes, uint64_t length, ResourceOptions options) {
    BufferPtr b = newBuffer(length, options);
    // Null bytes still return the new buffer, uncopied, after a report.
    if (b && bytes)
        std::memcpy(b->contents(), bytes, length);
    else if (b)
        _log->report("newBuffer: no bytes to copy");
    return b;
}

TexturePtr Device::newTexture(const TextureDescriptor& d) {
    std::string problem;
    uint32_t largest = std::max(d.width, d.height);
    // Depth widens the mip limit only for 3D textures.
    if (d.textureType == TextureType3D)
        largest = std::max(largest, d.depth);
    if (!isKnownFormat(d.pixelFormat))
        problem = "unknown pixel format " + std::to_string((uint32_t)d.pixelFormat);
    else if (d.width == 0 || d.height == 0 || d.depth == 0)
        problem = "zero size";
    else if (d.textureType == TextureType2D && d.depth != 1)
        problem = "a 2D texture with depth " + std::to_string(d.depth);
    else if (d.textureType != TextureType2D && d.textureType != TextureType3D)
        problem = "unsupported texture type";
    else if (d.textureType == TextureType3D && (isCompressedFormat(d.pixelFormat) || isDepthFormat(d.pixelFormat)))
        problem = std::string("a 3D texture of ") + pixelFormatName(d.pixelFormat);
    else if (d.mipmapLevelCount == 0 || d.mipmapLevelCount > levelsFor(largest))
        problem = std::to_string(d.mipmapLevelCount) + " mip levels for a largest side of " + std::to_string(largest);
    if (!problem.empty()) {
        _log->report("newTexture: " + problem + " (" + std::to_string(d.width) + "x" + std::to_string(d.height) + "x" +
                     std::to_string(d.depth) + " " + pixelFormatName(d.pixelFormat) + ")");
        return nullptr;
    }
    _log->counters.textures++;
    return std::make_shared<Texture>(_log, d);
}

void Device::holdGpu() { _gpu->hold(); }
void Device::stepGpu(uint32_t n) { _gpu->step(n); }
void Device::releaseGpu() { _gpu->release(); }
void Device::waitGpuIdle() { _gpu->waitIdle(); }
size_t Device::pendingCommandBuffers() const { return _gpu->pending(); }
std::vector<std::string> Device::validationErrors() const { return _log->errors(); }
size_t Device::validationErrorCount() const { return _log->count(); }
void Device::clearValidationErrors() { _log->clear(); }
void Device::setReadChecks(bool on) { _log->readChecks = on; }
const DeviceCounters& Device::counters() const { return _log->counters; }

namespace {
std::mutex g_defaultMutex;
std::weak_ptr<Device> g_defaultDevice;
bool g_defaultAvailable = true;
}  // namespace

DevicePtr createSystemDefaultDevice() {
    std::lock_guard<std::mutex> lock(g_defaultMutex);
    if (!g_defaultAvailable)
        return nullptr;
    DevicePtr d = g_defaultDevice.lock();
    if (!d) {
        d = std::make_shared<Device>();
        g_defaultDevice = d;
    }
    return d;
}

void setSystemDefaultDeviceAvailable(bool available) {
    std::lock_guard<std::mutex> lock(g_defaultMutex);
    g_defaultAvailable = available;
}

// ---------------------------------------------------------------------------------------------------

TextureDescriptor TextureDescriptor::texture2D(PixelFormat format, uint32_t width, uint32_t height, bool mipmapped) {
    TextureDescriptor d;
    d.pixelFormat = format;
    d.width = width;
    d.height = height;
    // A mipmapped request gets the full chain. For example, 256 x 64 gets 9 levels.
    d.mipmapLevelCount = mipmapped ? levelsFor(std::max(width, height)) : 1;
    return d;
}

Texture::Texture(std::shared_ptr<DeviceState> log, const TextureDescriptor& d) : _log(std::move(log)), _desc(d) {
    _levels.resize(d.mipmapLevelCount);
    _writeCounts.assign(d.mipmapLevelCount, 0);
    for (uint32_t l = 0; l < d.mipmapLevelCount; ++l) {
        // Uncompressed formats are stored as 4 bytes per texel. For example, level 1 of an 8 x 4
        // 2D texture is 4 x 2 x 1 x 4 = 32 bytes.
        uint64_t bytes = isCompressedFormat(d.pixelFormat)
                             ? pvrtcLevelBytes(levelWidth(l), levelHeight(l))
                             : (uint64_t)levelWidth(l) * levelHeight(l) * levelDepth(l) * 4;
        _levels[l].assign(bytes, 0);
    }
}

uint32_t Texture::levelWidth(uint32_t level) const { return shrink(_desc.width, level); }
uint32_t Texture::levelHeight(uint32_t level) const { return shrink(_desc.height, level); }
uint32_t Texture::levelDepth(uint32_t level) const {
    return _desc.textureType == TextureType3D ? shrink(_desc.depth, level) : 1;
}

uint32_t Texture::writeCount(uint32_t level) const {
    // An out-of-range level reads as 0 writes instead of failing.
    return level < _writeCounts.size() ? _writeCounts[level] : 0;
}

void Texture::replaceRegion(const Region& region, uint32_t level, const void* bytes, uint32_t bytesPerRow) {
    replaceRegion(region, level, 0, bytes, bytesPerRow, 0);
}

void Texture::replaceRegion(const Region& r, uint32_t level, uint32_t slice, const void* bytes, uint32_t bytesPerRow,
                            uint32_t bytesPerImage) {
    std::string where = "replaceRegion on a " + std::to_string(_desc.width) + "x" + std::to_string(_desc.height) +
                        "x" + std::to_string(_desc.depth) + " " + pixelFormatName(_desc.pixelFormat) + " texture: ";
    // Each check reports and returns before any byte is copied, so a rejected call leaves the
    // level and its write count unchanged.
    if (level >= _desc.mipmapLevelCount) {
        _log->report(where + "level " + std::to_string(level) + " of " + std::to_string(_desc.mipmapLevelCount));
        return;
    }
    if (slice != 0) {
        _log->report(where + "slice " + std::to_string(slice) + " of a texture with one slice");
        return;
    }
    if (!bytes) {
        _log->report(where + "no bytes");
        return;
    }
    uint32_t lw = levelWidth(level), lh = levelHeight(level), ld = levelDepth(level);
    // The sums are computed in 64 bits, so a large origin plus a large size cannot wrap around and
    // pass the check.
    if ((uint64_t)r.origin.x + r.size.width > lw || (uint64_t)r.origin.y + r.size.height > lh ||
        (uint64_t)r.origin.z + r.size.depth > ld) {
        char text[160];
        std::snprintf(text, sizeof(text), "region (%u, %u, %u) size %u x %u x %u outside level %u of %u x %u x %u",
                      r.origin.x, r.origin.y, r.origin.z, r.size.width, r.size.height, r.size.depth, level, lw, lh,
                      ld);
        _log->report(where + text);
        return;
    }
    std::vector<uint8_t>& dst = _levels[level];
    if (isCompressedFormat(_desc.pixelFormat)) {
        // A compressed level can only be replaced whole, with both strides 0.
        if (bytesPerRow != 0 || bytesPerImage != 0 || r.origin.x || r.origin.y || r.size.width != lw ||
            r.size.height != lh) {
            _log->report(where + "a compressed level is written whole, with bytesPerRow 0");
            return;
        }
        // Reads dst.size() bytes from the caller, which is the full level size given by
        // pvrtcLevelBytes.
        std::memcpy(dst.data(), bytes, dst.size());
    } else {
        uint64_t row = (uint64_t)r.size.width * 4;
        if (bytesPerRow < row) {
            _log->report(where + "bytesPerRow " + std::to_string(bytesPerRow) + " is shorter than a row of " +
                         std::to_string(row) + " bytes");
            return;
        }
        // bytesPerImage is checked and used only when more than one image is written. With depth
        // 1, z stays 0, so its value is never applied.
        if (r.size.depth > 1 && bytesPerImage < (uint64_t)bytesPerRow * r.size.height) {
            _log->report(where + "bytesPerImage " + std::to_string(bytesPerImage) + " is shorter than an image");
            return;
        }
        const uint8_t* src = static_cast<const uint8_t*>(bytes);
        for (uint32_t z = 0; z < r.size.depth; ++z)
            for (uint32_t y = 0; y < r.size.height; ++y) {
                // The destination is tightly packed, with rows of lw * 4 bytes and images of lh
                // rows. For example, in an 8 x 4 level, origin (2, 1, 0) starts at ((0 * 4 + 1) *
                // 8 + 2) * 4 = 40.
                uint64_t to = (((uint64_t)(r.origin.z + z) * lh + (r.origin.y + y)) * lw + r.origin.x) * 4;
                std::memcpy(dst.data() + to, src + (uint64_t)z * bytesPerImage + (uint64_t)y * bytesPerRow, row);
            }
    }
    ++_writeCounts[level];
    // Write records stop at 4096, but _writeCounts keeps counting.
    if (_writes.size() < 4096)
        _writes.push_back({level, r, bytesPerRow});
}

// ---------------------------------------------------------------------------------------------------

void Semaphore::wait() {
    std::unique_lock<std::mutex> lock(_mutex);
    // _waiting counts the threads blocked here, which waiting() reports.
    ++_waiting;
    _cv.wait(lock, [&] { return _count > 0; });
    --_waiting;
    // The count is only decremented after the predicate has seen it above 0, so waiting never
    // takes it below its starting value.
    --_count;
}

bool Semaphore::waitFor(uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(_mutex);
    ++_waiting;
    bool ok = _cv.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return _count > 0; });
    --_waiting;
    // A timeout leaves the count untouched and returns false.
    if (ok)
        --_count;
    return ok;
}

void Semaphore::signal() {
    std::lock_guard<std::mutex> lock(_mutex);
    ++_count;
    // Each signal adds one unit and wakes at most one waiter.
    _cv.notify_one();
}

long Semaphore::value() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _count;
}

int Semaphore::waiting() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _waiting;
}

DrawablePtr MetalLayer::nextDrawable() {
    // Returns null when the layer is unavailable or has no device.
    if (!_available || !_device)
        return nullptr;
    TextureDescriptor d = TextureDescriptor::texture2D(pixelFormat, drawableWidth, drawableHeight, false);
    d.usage = TextureUsageRenderTarget;
    // Each call creates a fresh single-level render-target texture. If newTexture rejects the size
    // or format, it has already reported why, and null is returned.
    TexturePtr t = _device->newTexture(d);
    if (!t)
        return nullptr;
    return std::make_shared<Drawable>(t);
}

}  // namespace mtl
