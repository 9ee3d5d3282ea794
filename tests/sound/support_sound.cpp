/*
 * Builds the sound tests' helpers: WAVE bytes assembled from a sine tone through ByteWriter,
 * fixture paths, an sfx_Init with fixed settings, an OpenAL Soft loopback context that mixes into
 * a float vector and measures it, and a watchdog that frees a call blocked on a named pipe.
 * makeWave writes the samples first, then the WAVE body around them, and last the RIFF header,
 * whose size is only known once the body is done. A Loopback's context is made current in its
 * constructor and stays current until it is destroyed, so its measures apply to whatever the test
 * played meanwhile.
 */
#include "SoundTestSupport.h"

#include <AL/alext.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "TestSupport.h"
#include "engine/sound/sfx.h"

namespace soundtest {

namespace {

// A global built before main; the 0 keeps a driver already chosen in the environment, so only an
// unset variable gets the null device.
struct RegisterCapture {
    RegisterCapture() {
        // Death tests read stderr: failed assertions go there too.
        testsupport::captureLog("ERROR: XASSERT");
        // Run by hand, the tests still use OpenAL Soft's null device, as under CTest.
        setenv("ALSOFT_DRIVERS", "null", 0);
    }
} g_registerCapture;

// Writes the id cut to four characters, the size, and size filler bytes; an odd size gets one pad
// byte not counted in the size, so 5 writes 4 + 4 + 5 + 1 = 14 bytes. An empty id writes nothing
// at all.
void chunk(testsupport::ByteWriter& w, const std::string& id, uint32_t size) {
    if (id.empty())
        return;
    w.raw(id.substr(0, 4));
    w.u32(size);
    for (uint32_t i = 0; i < size; ++i)
        w.u8((uint8_t)(i * 7));
    if (size & 1)
        w.u8(0);
}

}  // namespace

std::vector<uint8_t> makeWave(const WaveLayout& layout) {
    // Bytes per frame: two channels of 16 bits give 2 * 16 / 8 = 4.
    const uint16_t blockAlign = (uint16_t)(layout.channels * layout.bits / 8);
    testsupport::ByteWriter samples;
    for (uint32_t f = 0; f < layout.frames; ++f) {
        for (uint16_t c = 0; c < layout.channels; ++c) {
            // Every channel of a frame gets the same sample of the tone.
            float v = layout.amplitude * std::sin(2.0f * 3.14159265f * layout.frequency * (float)f / (float)layout.rate);
            // 16 bits are written signed, 8 bits unsigned around 128, and any other bit count as
            // 32-bit float.
            if (layout.bits == 16)
                samples.u16((uint16_t)(int16_t)(v * 32767.0f));
            else if (layout.bits == 8)
                samples.u8((uint8_t)(128 + (int)(v * 127.0f)));
            else
                samples.f32(v);
        }
    }

    testsupport::ByteWriter body;
    body.raw("WAVE");
    chunk(body, layout.chunkBeforeFmt, layout.chunkBeforeFmtSize);
    body.raw("fmt ");
    body.u32(layout.fmtSize);
    // A size of 40 or more writes the extensible tag whatever audioFormat says; the format code
    // then goes into the sub-format below.
    body.u16(layout.fmtSize >= 40 ? 0xFFFE : layout.audioFormat);
    body.u16(layout.channels);
    body.u32(layout.rate);
    // Byte rate: 22050 Hz mono 16-bit gives 22050 * 2 = 44100.
    body.u32(layout.rate * blockAlign);
    body.u16(blockAlign);
    body.u16(layout.bits);
    // The extra-size field counts the bytes after these 18: 0 for 18, 22 for 40.
    if (layout.fmtSize >= 18)
        body.u16((uint16_t)(layout.fmtSize - 18));
    if (layout.fmtSize >= 40) {
        body.u16(layout.bits);
        body.u32(layout.channels == 1 ? 0x4 : 0x3);
        // The sub-format GUID: the format code, then the fixed tail of the standard GUIDs.
        body.u16(layout.audioFormat);
        const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        body.raw(tail, sizeof(tail));
    }
    for (uint32_t i = 40; i < layout.fmtSize; ++i)
        body.u8(0);
    if (layout.fmtSize & 1)
        body.u8(0);
    chunk(body, layout.chunkBeforeData, layout.chunkBeforeDataSize);
    if (layout.withData) {
        body.raw(layout.dataId.substr(0, 4));
        // A stated size apart from the bytes lets a test claim more data than the file holds.
        body.u32(layout.dataSizeOverride >= 0 ? (uint32_t)layout.dataSizeOverride : (uint32_t)samples.bytes.size());
        body.raw(samples.bytes.data(), samples.bytes.size());
    }

    testsupport::ByteWriter out;
    out.raw("RIFF");
    // The RIFF size counts everything after itself: "WAVE" and every chunk.
    out.u32((uint32_t)body.bytes.size());
    out.raw(body.bytes.data(), body.bytes.size());
    return out.bytes;
}

std::string fixture(const char* name) {
    // Not __FILE__: a compiler cache with a base folder makes it relative to the build folder.
    return std::string(ZELVAN_TESTS_DIR) + "/sound/data/" + name;
}

// Only voices, the streaming thread and priority gain vary; the intervals and sleep are the same
// for every test.
int initSound(int maxVoices, bool streamThread, bool priorityGain) {
    SfxInitParams p;
    p.pitchIntervalMs = 66;
    p.reserved1 = 200;
    p.voiceIntervalMs = 100;
    p.maxVoices = maxVoices;
    p.threadSleepMs = 5;
    p.useStreamThread = streamThread ? 1 : 0;
    p.priorityGain = priorityGain ? 1 : 0;
    return sfx_Init(p);
}

// Any step that fails leaves open() false; render then appends silence instead of mixing.
Loopback::Loopback(int rate_) : rate(rate_) {
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
        return;
    auto openDevice = (LPALCLOOPBACKOPENDEVICESOFT)alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT");
    _device = openDevice ? openDevice(nullptr) : nullptr;
    if (!_device)
        return;
    // A zero-ended attribute list: mono float at the given rate, so each rendered frame is one
    // float of heard.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_MONO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, rate, 0};
    _context = alcCreateContext(_device, attributes);
    if (_context)
        alcMakeContextCurrent(_context);
}

// The context is released before it is destroyed, and the device closed only after its context is
// gone.
Loopback::~Loopback() {
    if (_context) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(_context);
    }
    if (_device)
        alcCloseDevice(_device);
}

void Loopback::render(size_t frames) {
    // Looked up once per process, on the first render.
    static auto renderSamples = (LPALCRENDERSAMPLESSOFT)alcGetProcAddress(nullptr, "alcRenderSamplesSOFT");
    const size_t at = heard.size();
    // heard grows first, so with no context the stretch stays zeros and time still advances.
    heard.resize(at + frames);
    if (_context && renderSamples)
        renderSamples(_device, heard.data() + at, (ALCsizei)frames);
}

double Loopback::soundedShare(double from, double to) const {
    // A window is a quarter second, 5512 frames at 22050 Hz; only whole windows inside from..to
    // count, and frames past heard count as silence.
    const size_t window = (size_t)rate / 4;
    size_t windows = 0, sounded = 0;
    // From 0 to 0.5 s at 22050 Hz the windows start at 0 and 5512; one at 11024 would end at
    // 16536, past 11025, so two windows.
    for (size_t at = (size_t)(from * rate); at + window <= (size_t)(to * rate); at += window) {
        ++windows;
        double sum = 0;
        for (size_t i = at; i < at + window; ++i) {
            const float v = i < heard.size() ? heard[i] : 0.0f;
            sum += (double)v * v;
        }
        // A window holds sound when its root mean square is above 0.02.
        if (std::sqrt(sum / (double)window) > 0.02)
            ++sounded;
    }
    return windows ? (double)sounded / (double)windows : 0.0;
}

double Loopback::pitch(double from, double to) const {
    // The end is clipped to heard, so asking past it reads nothing beyond.
    const size_t begin = (size_t)(from * rate), end = std::min((size_t)(to * rate), heard.size());
    size_t changes = 0;
    float last = 0.0f;
    for (size_t i = begin; i < end; ++i) {
        // Exact zeros are skipped, so a crossing through a zero sample counts once and silence
        // leaves changes at 0.
        if (heard[i] == 0.0f)
            continue;
        if (last != 0.0f && (heard[i] < 0.0f) != (last < 0.0f))
            ++changes;
        last = heard[i];
    }
    // A 440 Hz tone changes sign 880 times in a second: 880 / 2 / 1 = 440. An empty or reversed
    // span gives 0.
    return to > from ? (double)changes / 2.0 / (to - from) : 0.0;
}

bool returnsWithoutAWriter(const std::string& pipe, const std::function<void()>& fn, int seconds) {
    std::atomic<bool> returned{false};
    // fn runs on a thread of its own; the caller polls every 5 ms until it returns or time runs
    // out.
    std::thread run([&] {
        fn();
        returned = true;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!returned && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Taken before the pipe is touched, so the answer reflects fn alone.
    const bool onItsOwn = returned;
    // Still waiting: a writer that comes and goes lets an open (and any read) of the pipe return.
    while (!returned) {
        // O_NONBLOCK makes the open fail at once while fn has no read end open yet, so the loop
        // retries until fn's thread finishes.
        int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The thread holds references to these locals, so it must end before they go.
    run.join();
    return onItsOwn;
}

}  // namespace soundtest
