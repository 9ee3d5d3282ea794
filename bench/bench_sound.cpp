// Sound benchmarks on OpenAL Soft's null device: one frame of the voice system under load, Ogg
// decoding, and the music player starting and playing a long track.

#include <AL/al.h>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "engine/clock.h"
#include "../tests/sound/Mp3Fixtures.h"
#include "engine/sound/MusicPlayer.h"
#include "engine/sound/OggVorbis.h"
#include "engine/sound/SoundBuffer.h"
#include "engine/sound/sfx.h"

namespace {

struct NullDevice {
    NullDevice() { setenv("ALSOFT_DRIVERS", "null", 0); }
} g_nullDevice;

// Not __FILE__: it names the source from the repository's root, not where the build finds it.
std::string oggFixture() { return std::string(ZELVAN_TESTS_DIR) + "/sound/data/tone_mono.ogg"; }

// Sixteen busy voices, then each frame 64 starts (of sounds at their instance limit, so they
// are all turned away after walking the pool) and the frame's update with a voice update due.
void BM_SfxUpdate16Voices64Plays(benchmark::State& state) {
    testsupport::TempDir documents;
    testsupport::ScopedStores stores(testsupport::contentDir(), documents.path());
    SfxInitParams p;
    p.pitchIntervalMs = 66;
    p.voiceIntervalMs = 100;
    p.maxVoices = 16;
    sfx_Init(p);
    std::vector<std::unique_ptr<SoundBuffer>> sounds;
    for (int i = 0; i < 4; ++i) {
        sounds.emplace_back(new SoundBuffer());
        sounds.back()->AddFile("sounds/engine_loop.wav");
        sounds.back()->max_instances = 4;
        sounds.back()->attenuation = 1;
        sounds.back()->max_distance = 100;
    }
    SoundParams params;
    params.flags = SoundLoop | SoundPositional;
    for (int i = 0; i < 16; ++i) {
        params.position[0] = (float)i * 5;
        params.group = i % 4;
        sfx_Play(sounds[(size_t)i % 4].get(), params);
    }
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
    std::string bytes = testsupport::readFile(oggFixture());
    std::vector<short> out(4096);
    int64_t samples = 0;
    for (auto _ : state) {
        for (int pass = 0; pass < 4; ++pass) {
            int error = 0;
            stb_vorbis* v = stb_vorbis_open_memory((const unsigned char*)bytes.data(), (int)bytes.size(), &error, nullptr);
            int got;
            while ((got = stb_vorbis_get_samples_short_interleaved(v, 1, out.data(), (int)out.size())) > 0)
                samples += got;
            stb_vorbis_close(v);
        }
    }
    state.SetItemsProcessed(samples);
}

// The whole loader path for the same file: open, decode, upload into an OpenAL buffer.
void BM_LoadOggQuarterSecond(benchmark::State& state) {
    sfx_Init(SfxInitParams());
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    std::string path = oggFixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadOgg(path.c_str(), buffer));
    alDeleteBuffers(1, &buffer);
    sfx_Shutdown();
}

// A bundle holding "music/long.mp3", a three-minute track: range 0 the sample tune (6 s of
// 22050 Hz mono) thirty times over, range 1 the test fixture's second of 44100 Hz stereo 180
// times over.
struct LongTrack {
    explicit LongTrack(int64_t kind) : stores(bundle.path(), documents.path()) {
        std::string here = __FILE__;
        std::string stereo = here.substr(0, here.rfind("/bench/")) + "/tests/sound/data/tone_stereo.mp3";
        std::string tune = testsupport::readFile(kind == 0 ? testsupport::contentDir() + "/data/music/theme.mp3" : stereo);
        path = bundle.path() + "/data/music/long.mp3";
        testsupport::writeFile(path, mp3fixture::repeated(tune, kind == 0 ? 30 : 180));
    }
    testsupport::TempDir bundle, documents;
    testsupport::ScopedStores stores;
    std::string path;
};

// Play of a three-minute track, as a run's start, a menu or a region switch asks for it: the
// second range plays the same file again each time (0) or a file changed since its last play
// (1).
void BM_MusicPlayThreeMinuteTrack(benchmark::State& state) {
    sfx_Init(SfxInitParams());
    LongTrack track(state.range(0));
    std::unique_ptr<ISimpleMusicPlayer> player(createMusicPlayer());
    player->Play("music/long.ogg", 2147483647, 1.0f);
    int64_t touched = 1000;
    for (auto _ : state) {
        if (state.range(1) == 1) {
            state.PauseTiming();
            const struct timespec times[2] = {{touched, 0}, {touched, 0}};
            ++touched;
            utimensat(AT_FDCWD, track.path.c_str(), times, 0);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(player->Play("music/long.ogg", 2147483647, 1.0f));
    }
    player.reset();
    sfx_Shutdown();
}

// Four seconds of frames at 60 a second while a three-minute track plays (range as above):
// frame 0 starts it, every frame runs the sound update (the sound system's and the music
// player's). Each iteration is one frame's sound work; worst_frame_ms is the slowest frame,
// worst_refill_ms the slowest one after the start.
void BM_MusicFramesWhilePlaying(benchmark::State& state) {
    sfx_Init(SfxInitParams());
    LongTrack track(state.range(0));
    std::unique_ptr<ISimpleMusicPlayer> player(createMusicPlayer());
    using Clock = std::chrono::steady_clock;
    const auto frame = std::chrono::microseconds(16667);
    auto next = Clock::now();
    double worstFrame = 0, worstRefill = 0;
    int index = 0;
    for (auto _ : state) {
        auto begun = Clock::now();
        if (index == 0)
            player->Play("music/long.ogg", 2147483647, 1.0f);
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
    state.counters["worst_frame_ms"] = worstFrame * 1000.0;
    state.counters["worst_refill_ms"] = worstRefill * 1000.0;
    player.reset();
    sfx_Shutdown();
}

}  // namespace

BENCHMARK(BM_MusicPlayThreeMinuteTrack)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MusicFramesWhilePlaying)->Arg(0)->Arg(1)->Iterations(240)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SfxUpdate16Voices64Plays)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_OggDecodeOneSecond)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_LoadOggQuarterSecond)->Unit(benchmark::kNanosecond);
