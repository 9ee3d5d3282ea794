// Sound benchmarks on OpenAL Soft's null device: one frame of the voice system under load, Ogg
// decoding, and the music player starting and playing a long track. Each stops with an error when
// it did not do what it times: a fixture or sound that did not load, a decode without samples, a
// Play that failed, a track that was not refilled while it played.

#include <AL/al.h>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "engine/clock.h"
#include "../tests/sound/Mp3Fixtures.h"
#include "engine/sound/AudioFilePlayer.h"
#include "engine/sound/MusicPlayer.h"
#include "engine/sound/OggVorbis.h"
#include "engine/sound/SoundBuffer.h"
#include "engine/sound/sfx.h"

namespace {

struct NullDevice {
    NullDevice() { setenv("ALSOFT_DRIVERS", "null", 0); }
} g_nullDevice;

// A committed fixture of the sound tests, found as they find it. Not from __FILE__: the build
// takes the source folder out of it (-fmacro-prefix-map), leaving "bench/bench_sound.cpp".
std::string fixture(const char* name) { return std::string(ZELVAN_TESTS_DIR) + "/sound/data/" + name; }

// Sixteen busy voices, then each frame 64 starts (of sounds at their instance limit, so they
// are all turned away after walking the pool) and the frame's update with a voice update due.
void BM_SfxUpdate16Voices64Plays(benchmark::State& state) {
    testsupport::TempDir documents;
    testsupport::ScopedStores stores(testsupport::contentDir(), documents.path());
    SfxInitParams p;
    p.pitchIntervalMs = 66;
    p.voiceIntervalMs = 100;
    p.maxVoices = 16;
    if (!sfx_Init(p)) {
        state.SkipWithError("no OpenAL device");
        return;
    }
    std::vector<std::unique_ptr<SoundBuffer>> sounds;
    int loaded = 0;
    for (int i = 0; i < 4; ++i) {
        sounds.emplace_back(new SoundBuffer());
        loaded += sounds.back()->AddFile("sounds/engine_loop.wav");
        sounds.back()->max_instances = 4;
        sounds.back()->attenuation = 1;
        sounds.back()->max_distance = 100;
    }
    SoundParams params;
    params.flags = SoundLoop | SoundPositional;
    int started = 0;
    for (int i = 0; i < 16; ++i) {
        params.position[0] = (float)i * 5;
        params.group = i % 4;
        started += sfx_Play(sounds[(size_t)i % 4].get(), params) ? 1 : 0;
    }
    if (loaded != 4)
        state.SkipWithError("the sample's sounds/engine_loop.wav did not load");
    else if (started != 16)
        state.SkipWithError("the sixteen voices did not all start");
    int frame = 0;
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            params.position[1] = (float)(i % 7);
            benchmark::DoNotOptimize(sfx_Play(sounds[(size_t)i % 4].get(), params));
        }
        frameTime().msSinceStart += 101;
        sfx_SetListenerPosition((float)(++frame % 50), 0, 0);
        sfx_Update();
    }
    int busy = 0;
    for (int i = 0; i < sfx_VoiceCount(); ++i)
        busy += sfx_Voice(i)->IsBusy() ? 1 : 0;
    state.counters["busy_voices"] = busy;
    sounds.clear();
    sfx_Shutdown();
}

// Decoding one second of 22050 Hz mono Ogg Vorbis: four passes over a quarter-second file.
void BM_OggDecodeOneSecond(benchmark::State& state) {
    const std::string path = fixture("tone_mono.ogg");
    const std::string bytes = testsupport::readFile(path);
    int error = 0;
    stb_vorbis* probe = stb_vorbis_open_memory((const unsigned char*)bytes.data(), (int)bytes.size(), &error, nullptr);
    if (!probe) {
        state.SkipWithError(("no Ogg Vorbis stream in " + path).c_str());
        return;
    }
    stb_vorbis_close(probe);
    std::vector<short> out(4096);
    int64_t samples = 0;
    for (auto _ : state) {
        for (int pass = 0; pass < 4; ++pass) {
            stb_vorbis* v = stb_vorbis_open_memory((const unsigned char*)bytes.data(), (int)bytes.size(), &error, nullptr);
            int got;
            while ((got = stb_vorbis_get_samples_short_interleaved(v, 1, out.data(), (int)out.size())) > 0)
                samples += got;
            stb_vorbis_close(v);
        }
    }
    if (samples == 0)
        state.SkipWithError("the decoder returned no samples");
    state.SetItemsProcessed(samples);
}

// The whole loader path for the same file: open, decode, upload into an OpenAL buffer.
void BM_LoadOggQuarterSecond(benchmark::State& state) {
    if (!sfx_Init(SfxInitParams())) {
        state.SkipWithError("no OpenAL device");
        return;
    }
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    const std::string path = fixture("tone_mono.ogg");
    for (auto _ : state) {
        if (!LoadOgg(path.c_str(), buffer)) {
            state.SkipWithError(("LoadOgg failed on " + path).c_str());
            break;
        }
    }
    alDeleteBuffers(1, &buffer);
    sfx_Shutdown();
}

// A bundle holding "music/long.mp3", a three-minute track: range 0 the sample tune (6 s of
// 22050 Hz mono) thirty times over, range 1 the sound tests' second of 44100 Hz stereo 180
// times over. `trouble` says why there is no track.
struct LongTrack {
    explicit LongTrack(int64_t kind) : stores(bundle.path(), documents.path()) {
        const std::string source =
            kind == 0 ? testsupport::contentDir() + "/data/music/theme.mp3" : fixture("tone_stereo.mp3");
        const std::string tune = testsupport::readFile(source);
        if (mp3fixture::frameBytes(tune, 0) == 0) {
            trouble = "no MP3 stream in " + source;
            return;
        }
        path = bundle.path() + "/data/music/long.mp3";
        testsupport::writeFile(path, mp3fixture::repeated(tune, kind == 0 ? 30 : 180));
    }
    testsupport::TempDir bundle, documents;
    testsupport::ScopedStores stores;
    std::string path, trouble;
};

// The system player under the music player, once Play has made it.
const AudioFilePlayer* systemPlayer(ISimpleMusicPlayer* player) {
    auto* cocoa = dynamic_cast<CCocoaMusicPlayer*>(player);
    return cocoa ? cocoa->player() : nullptr;
}

// Play of a three-minute track, as a run's start, a menu or a region switch asks for it: the
// second range plays the same file again each time (0) or a file changed since its last play
// (1).
void BM_MusicPlayThreeMinuteTrack(benchmark::State& state) {
    if (!sfx_Init(SfxInitParams())) {
        state.SkipWithError("no OpenAL device");
        return;
    }
    {
        LongTrack track(state.range(0));
        std::unique_ptr<ISimpleMusicPlayer> player(createMusicPlayer());
        if (!track.trouble.empty())
            state.SkipWithError(track.trouble.c_str());
        else if (!player->Play("music/long.ogg", 2147483647, 1.0f))
            state.SkipWithError("Play of music/long.ogg failed");
        int64_t touched = 1000;
        for (auto _ : state) {
            if (state.range(1) == 1) {
                state.PauseTiming();
                const struct timespec times[2] = {{touched, 0}, {touched, 0}};
                ++touched;
                const bool changed = utimensat(AT_FDCWD, track.path.c_str(), times, 0) == 0;
                if (!changed) {
                    state.SkipWithError("the track's time could not be changed");
                    break;
                }
                state.ResumeTiming();
            }
            if (!player->Play("music/long.ogg", 2147483647, 1.0f)) {
                state.SkipWithError("Play of music/long.ogg failed");
                break;
            }
        }
        if (const AudioFilePlayer* playing = systemPlayer(player.get())) {
            state.counters["channels"] = playing->channels();
            state.counters["rate"] = playing->sampleRate();
        }
    }
    sfx_Shutdown();
}

// Four seconds of frames at 60 a second while a three-minute track plays (range as above):
// frame 0 starts it, every frame runs the sound update (the sound system's and the music
// player's). Each iteration is one frame's sound work; worst_frame_ms is the slowest frame,
// worst_refill_ms the slowest one after the start.
void BM_MusicFramesWhilePlaying(benchmark::State& state) {
    if (!sfx_Init(SfxInitParams())) {
        state.SkipWithError("no OpenAL device");
        return;
    }
    {
        LongTrack track(state.range(0));
        std::unique_ptr<ISimpleMusicPlayer> player(createMusicPlayer());
        if (!track.trouble.empty())
            state.SkipWithError(track.trouble.c_str());
        using Clock = std::chrono::steady_clock;
        const auto frame = std::chrono::microseconds(16667);
        auto next = Clock::now();
        double worstFrame = 0, worstRefill = 0;
        uint64_t framesAtStart = 0;
        int index = 0;
        for (auto _ : state) {
            auto begun = Clock::now();
            if (index == 0 && !player->Play("music/long.ogg", 2147483647, 1.0f)) {
                state.SkipWithError("Play of music/long.ogg failed");
                break;
            }
            if (index == 0 && systemPlayer(player.get()))
                framesAtStart = systemPlayer(player.get())->frames();
            sfx_Update();
            player->Update();
            double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
            state.SetIterationTime(seconds);
            worstFrame = std::max(worstFrame, seconds);
            if (index > 0)
                worstRefill = std::max(worstRefill, seconds);
            ++index;
            next += frame;
            std::this_thread::sleep_until(next);
        }
        // Four seconds of a track play more than the pieces its start decoded: the frames refilled it.
        const AudioFilePlayer* playing = systemPlayer(player.get());
        if (!state.error_occurred() && (!playing || !playing->isPlaying() || playing->frames() <= framesAtStart))
            state.SkipWithError("the track was not refilled while it played");
        state.counters["worst_frame_ms"] = worstFrame * 1000.0;
        state.counters["worst_refill_ms"] = worstRefill * 1000.0;
        if (playing) {
            state.counters["channels"] = playing->channels();
            state.counters["rate"] = playing->sampleRate();
        }
    }
    sfx_Shutdown();
}

}  // namespace

BENCHMARK(BM_MusicPlayThreeMinuteTrack)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MusicFramesWhilePlaying)->Arg(0)->Arg(1)->Iterations(240)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SfxUpdate16Voices64Plays)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_OggDecodeOneSecond)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_LoadOggQuarterSecond)->Unit(benchmark::kNanosecond);
