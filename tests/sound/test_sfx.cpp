// The voice pool on OpenAL Soft's null device: voice choice and limits, priorities, groups,
// the listener, throttled updates and streaming voices.

#include <AL/al.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include "SoundTestSupport.h"
#include "TestSupport.h"
#include "engine/clock.h"
#include "engine/sound/OggVorbis.h"
#include "engine/sound/SoundBuffer.h"
#include "engine/sound/sfx.h"

namespace {

// Reads the source state straight from OpenAL, so the tests check what the library holds rather
// than what the voice's own fields claim.
ALint sourceState(const SoundInstance* voice) {
    ALint state = 0;
    alGetSourcei(voice->source, AL_SOURCE_STATE, &state);
    return state;
}

// Reads one float property of the voice's source; the -1 start is returned unchanged if OpenAL
// writes nothing.
float sourceFloat(const SoundInstance* voice, ALenum what) {
    ALfloat v = -1;
    alGetSourcef(voice->source, what, &v);
    return v;
}

// Each test gets a temporary bundle holding a 0.1 s wave, a freshly initialised voice system and a
// frame clock set to zero. TearDown releases the sound buffers, then shuts the voice system down,
// then restores a default FrameTime so no clock value leaks into the next test.
class Sfx : public ::testing::Test {
protected:
    void SetUp() override {
        soundtest::WaveLayout shortTone;  // 0.1 s
        testsupport::writeFile(bundle.path() + "/data/short.wav", soundtest::makeWave(shortTone));
        // start() is virtual so SfxStreams can pick a smaller pool and the thread choice; SetUp
        // runs after construction, so the override is the one called.
        ASSERT_EQ(start(), 1);
        frameTime().msSinceStart = 0;
        // 0.016 s is a sixtieth of a second; the priority-mix tests overwrite it with 0.01 to make
        // their steps round numbers.
        frameTime().dt = 0.016f;
    }
    void TearDown() override {
        sounds.clear();
        sfx_Shutdown();
        frameTime() = FrameTime();
    }
    virtual int start() { return soundtest::initSound(16); }

    // The sounds vector owns every buffer until TearDown; each sits behind a unique_ptr, so
    // growing the vector never moves a SoundBuffer a voice points at.
    SoundBuffer* makeSound(uint32_t maxInstances = 32) {
        sounds.emplace_back(new SoundBuffer());
        SoundBuffer* s = sounds.back().get();
        EXPECT_EQ(s->AddFile("short.wav"), 1);
        s->max_instances = maxInstances;
        return s;
    }
    // Plays loop by default, so a voice stays busy for the whole test instead of freeing itself
    // after the 0.1 s tone.
    SoundInstance* play(SoundBuffer* sound, uint32_t flags = SoundLoop, int group = 0, float x = 0, float y = 0,
                        float z = 0) {
        SoundParams p;
        p.flags = flags;
        p.group = group;
        p.position[0] = x;
        p.position[1] = y;
        p.position[2] = z;
        return sfx_Play(sound, p);
    }
    // Runs one voice update: the clock moves past the voice interval first.
    void voiceUpdate() {
        // The extra millisecond matters: advancing by exactly voiceIntervalMs does not trigger a
        // voice update (see the gain test below).
        frameTime().msSinceStart += sfx_Params().voiceIntervalMs + 1;
        sfx_Update();
    }

    testsupport::TempDir bundle, documents;
    testsupport::ScopedStores stores{bundle.path(), documents.path()};
    std::vector<std::unique_ptr<SoundBuffer>> sounds;
};

// With 16 asked for, each voice holds its own valid source at the default priority 100, and a real
// device means no dummy voice; asking for 1000 gives 256, so the pool is capped by the sources the
// device provides.
TEST_F(Sfx, VoicePoolIsTheSmallerOfSourcesAndMaxVoices) {
    EXPECT_TRUE(sfx_HasDevice());
    ASSERT_EQ(sfx_VoiceCount(), 16);
    std::set<uint32_t> names;
    for (int i = 0; i < 16; ++i) {
        EXPECT_TRUE(alIsSource(sfx_Voice(i)->source));
        EXPECT_EQ(sfx_Voice(i)->priority, 100);
        names.insert(sfx_Voice(i)->source);
    }
    EXPECT_EQ(names.size(), 16u);
    EXPECT_EQ(sfx_DummyVoice(), nullptr);
    ASSERT_EQ(soundtest::initSound(1000), 1);
    EXPECT_EQ(sfx_VoiceCount(), 256);
}

// The failing second sound shows the limit here is the pool, not the per-sound instance count;
// stopping voice 5 makes exactly that voice the next one handed out.
TEST_F(Sfx, SeventeenthStartFindsNoVoice) {
    SoundBuffer* sound = makeSound();
    std::set<SoundInstance*> voices;
    for (int i = 0; i < 16; ++i) {
        SoundInstance* v = play(sound);
        ASSERT_NE(v, nullptr) << i;
        EXPECT_EQ(sourceState(v), AL_PLAYING);
        voices.insert(v);
    }
    EXPECT_EQ(voices.size(), 16u);
    EXPECT_EQ(play(sound), nullptr);
    EXPECT_EQ(play(makeSound()), nullptr);
    SoundInstance* freed = sfx_Voice(5);
    freed->Stop();
    EXPECT_EQ(play(sound), freed);
}

// The case {0, 1} shows a max_instances of 0 still allows one instance. Stopping all 16 voices
// after each case gives the next case an empty pool.
TEST_F(Sfx, MaxInstancesLimitsOneSoundWhateverVoicesAreFree) {
    const struct {
        uint32_t maxInstances;
        int allowed;
    } cases[] = {{2, 2}, {1, 1}, {0, 1}, {5, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxInstances);
        SoundBuffer* sound = makeSound(c.maxInstances);
        for (int i = 0; i < c.allowed; ++i)
            ASSERT_NE(play(sound), nullptr);
        EXPECT_EQ(play(sound), nullptr);
        EXPECT_NE(play(makeSound(1)), nullptr) << "another sound still starts";
        for (int i = 0; i < 16; ++i)
            sfx_Voice(i)->Stop();
    }
}

// With SoundReuse and the same ownerId the busy voice comes back without restarting: the 0.05 s
// offset set by hand survives. Without the bit the same owner gets a second voice.
TEST_F(Sfx, ReuseBitReturnsTheOwnersBusyVoice) {
    SoundBuffer* sound = makeSound();
    SoundParams p;
    p.ownerId = 7;
    p.flags = SoundLoop;
    SoundInstance* first = sfx_Play(sound, p);
    ASSERT_NE(first, nullptr);
    alSourcef(first->source, AL_SEC_OFFSET, 0.05f);  // a restart would rewind it
    p.flags |= SoundReuse;
    EXPECT_EQ(sfx_Play(sound, p), first);
    EXPECT_GT(sourceFloat(first, AL_SEC_OFFSET), 0.04f);
    p.flags = SoundLoop;
    SoundInstance* second = sfx_Play(sound, p);
    EXPECT_NE(second, nullptr);
    EXPECT_NE(second, first);
}

// A pool of two: a is stopped but reserved, b is paused, so nothing is free until a's reservation
// is cleared.
TEST_F(Sfx, ReservedAndPausedVoicesAreNotChosen) {
    ASSERT_EQ(soundtest::initSound(2), 1);
    SoundBuffer* sound = makeSound();
    SoundInstance* a = play(sound);
    SoundInstance* b = play(sound);
    ASSERT_TRUE(a && b);
    a->Stop();
    a->reserved = 1;
    b->Pause();
    EXPECT_EQ(sourceState(b), AL_PAUSED);
    EXPECT_EQ(play(sound), nullptr);
    a->reserved = 0;
    EXPECT_EQ(play(sound), a);
}

// The listener sits at (100, 0, 0) and the voice at (100, distance, 0), so the distance is the y
// value. The expected priorities keep full power up to min_distance and fall linearly to zero at
// max_distance: at 60 m, (60 − 10) / (110 − 10) = 0.5 of 200 gives 100; beyond 110 m it stays 0.
// The source gets rolloff = attenuation, reference = min_distance, max = max_distance, in world
// space.
TEST_F(Sfx, PositionalPriorityFallsWithDistance) {
    SoundBuffer* sound = makeSound();
    sound->power = 200;
    sound->min_distance = 10;
    sound->max_distance = 110;
    sound->attenuation = 1;
    sfx_SetListenerPosition(100, 0, 0);
    const struct {
        float distance;
        int32_t priority;
    } cases[] = {{0, 200}, {5, 200}, {10, 200}, {60, 100}, {110, 0}, {500, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        SoundInstance* v = play(sound, SoundPositional, 0, 100, c.distance, 0);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->priority, c.priority);
        v->Stop();
    }
    // Half the attenuation leaves half the power at the far end.
    sound->attenuation = 0.5f;
    SoundInstance* far = play(sound, SoundPositional, 0, 100, 110, 0);
    EXPECT_EQ(far->priority, 100);
    EXPECT_EQ(sourceFloat(far, AL_ROLLOFF_FACTOR), 0.5f);
    EXPECT_EQ(sourceFloat(far, AL_REFERENCE_DISTANCE), 10.0f);
    EXPECT_EQ(sourceFloat(far, AL_MAX_DISTANCE), 110.0f);
    ALint relative = -1;
    alGetSourcei(far->source, AL_SOURCE_RELATIVE, &relative);
    EXPECT_EQ(relative, AL_FALSE);
}

// Neither the distant listener nor max_distance 5 touches a non-positional voice: its priority is
// the raw power 70, and its source is listener-relative at the origin with gain 1 and fixed large
// reference and max distances.
TEST_F(Sfx, NonPositionalSoundIgnoresTheListener) {
    SoundBuffer* sound = makeSound();
    sound->power = 70;
    sound->attenuation = 1;
    sound->max_distance = 5;
    sfx_SetListenerPosition(1e6f, 0, 0);
    voiceUpdate();
    SoundInstance* v = play(sound, 0, 0, 1e6f, 1e6f, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->priority, 70);
    ALint relative = 0;
    alGetSourcei(v->source, AL_SOURCE_RELATIVE, &relative);
    EXPECT_EQ(relative, AL_TRUE);
    ALfloat pos[3] = {1, 1, 1};
    alGetSourcefv(v->source, AL_POSITION, pos);
    EXPECT_EQ(pos[0], 0.0f);
    EXPECT_EQ(sourceFloat(v, AL_REFERENCE_DISTANCE), 9999899.0f);
    EXPECT_EQ(sourceFloat(v, AL_MAX_DISTANCE), 9999989.0f);
    EXPECT_EQ(sourceFloat(v, AL_GAIN), 1.0f);
}

// The start gain is the play volume times the sound's volume percent: 0.5 × 0.01 × 80 = 0.4. A
// group volume reaches the source only at the next voice update: 0.4 × 0.5 = 0.2 for group 3,
// while group 4 keeps 0.4.
TEST_F(Sfx, GainAndGroupVolumeReachTheSourceAtTheNextVoiceUpdate) {
    SoundBuffer* sound = makeSound();
    sound->volume = 80;
    SoundParams p;
    p.flags = SoundLoop;
    p.volume = 0.5f;
    p.group = 3;
    SoundInstance* v = sfx_Play(sound, p);
    p.group = 4;
    SoundInstance* other = sfx_Play(sound, p);
    ASSERT_TRUE(v && other);
    EXPECT_FLOAT_EQ(v->gain, 0.5f * 0.01f * 80);
    EXPECT_FLOAT_EQ(sourceFloat(v, AL_GAIN), 0.4f);

    sfx_SetGroupVolume(3, 0.5f);
    EXPECT_FLOAT_EQ(sfx_GetGroupVolume(3), 0.5f);
    EXPECT_FLOAT_EQ(sourceFloat(v, AL_GAIN), 0.4f) << "not at once";
    frameTime().msSinceStart += sfx_Params().voiceIntervalMs;  // not past the interval yet
    sfx_Update();
    EXPECT_FLOAT_EQ(sourceFloat(v, AL_GAIN), 0.4f);
    voiceUpdate();
    EXPECT_FLOAT_EQ(sourceFloat(v, AL_GAIN), 0.2f);
    EXPECT_FLOAT_EQ(sourceFloat(other, AL_GAIN), 0.4f);

    // A voice started in a quiet group starts quiet.
    p.group = 3;
    SoundInstance* late = sfx_Play(sound, p);
    EXPECT_FLOAT_EQ(sourceFloat(late, AL_GAIN), 0.2f);
}

// Listener position and orientation are held back until a voice update; orientation is six floats,
// the at vector followed by the up vector.
TEST_F(Sfx, ListenerIsSentAtTheNextVoiceUpdate) {
    sfx_SetListenerPosition(1, 2, 3);
    sfx_SetListenerOrientation(0, 0, -1, 0, 1, 0);
    ALfloat pos[3] = {0, 0, 0};
    alGetListenerfv(AL_POSITION, pos);
    EXPECT_EQ(pos[0], 0.0f);
    voiceUpdate();
    alGetListenerfv(AL_POSITION, pos);
    EXPECT_EQ(pos[2], 3.0f);
    ALfloat o[6] = {0};
    alGetListenerfv(AL_ORIENTATION, o);
    EXPECT_EQ(o[2], -1.0f);
    EXPECT_EQ(o[4], 1.0f);
    // Only the up vector changes: still sent.
    sfx_SetListenerOrientation(0, 0, -1, 1, 0, 0);
    voiceUpdate();
    alGetListenerfv(AL_ORIENTATION, o);
    EXPECT_EQ(o[3], 1.0f);
    EXPECT_EQ(o[4], 0.0f);
}

// SetPosition marks both the position and the gain dirty and leaves the source where it was; the
// voice update sends the new position and clears every dirty bit.
TEST_F(Sfx, PositionMovesAreBatched) {
    SoundBuffer* sound = makeSound();
    SoundInstance* v = play(sound, SoundLoop | SoundPositional, 0, 1, 0, 0);
    ASSERT_NE(v, nullptr);
    v->SetPosition(5, 6, 7);
    EXPECT_EQ(v->dirty & (DirtyPosition | DirtyGain), (uint32_t)(DirtyPosition | DirtyGain));
    ALfloat pos[3];
    alGetSourcefv(v->source, AL_POSITION, pos);
    EXPECT_EQ(pos[0], 1.0f);
    voiceUpdate();
    alGetSourcefv(v->source, AL_POSITION, pos);
    EXPECT_EQ(pos[0], 5.0f);
    EXPECT_EQ(pos[2], 7.0f);
    EXPECT_EQ(v->dirty, 0u);
}

// The wait lets the 0.1 s one-shot finish first, so resuming the group can be seen not to restart
// it. A paused voice reports IsBusy false, yet the reserved/paused test shows the chooser still
// skips it.
TEST_F(Sfx, PauseAndResumeGroupWithoutReplayingFinishedVoices) {
    SoundBuffer* sound = makeSound();
    SoundInstance* looping = play(sound, SoundLoop, 2);
    SoundInstance* oneShot = play(sound, 0, 2);
    SoundInstance* otherGroup = play(sound, SoundLoop, 5);
    ASSERT_TRUE(looping && oneShot && otherGroup);
    ASSERT_TRUE(soundtest::waitUntil([&] { return sourceState(oneShot) == AL_STOPPED; }));

    sfx_PauseGroup(2);
    EXPECT_EQ(sourceState(looping), AL_PAUSED);
    EXPECT_EQ(sourceState(otherGroup), AL_PLAYING);
    EXPECT_FALSE(looping->IsBusy());
    sfx_ResumeGroup(2);
    EXPECT_EQ(sourceState(looping), AL_PLAYING);
    EXPECT_EQ(sourceState(oneShot), AL_STOPPED) << "a finished one-shot stays finished";

    sfx_StopGroup(2);
    EXPECT_EQ(sourceState(looping), AL_STOPPED);
    EXPECT_EQ(sourceState(otherGroup), AL_PLAYING);
}

// The far voice at 76 m has 100 × (1 − 75/100) = 25 priority against the near one's 100, giving a
// factor of 0.25 and a current factor that starts on it. After the near voice moves to 51 m its
// priority is 50, so it becomes the loudest (1.0) and far's target becomes 25/50 = 0.5. With dt
// 0.01 the first rising step is 5 × 0.25 × 0.01 = 0.0125, giving 0.2625, between the bounds
// checked.
TEST_F(Sfx, PriorityMixScalesByTheLoudestVoice) {
    ASSERT_EQ(soundtest::initSound(16, false, true), 1);
    SoundBuffer* sound = makeSound();
    sound->min_distance = 1;
    sound->max_distance = 101;
    sound->attenuation = 1;
    SoundInstance* near = play(sound, SoundLoop | SoundPositional, 0, 0, 0, 0);
    SoundInstance* far = play(sound, SoundLoop | SoundPositional, 0, 76, 0, 0);
    ASSERT_TRUE(near && far);
    EXPECT_EQ(far->priority, 25);
    EXPECT_FLOAT_EQ(far->targetFactor, 0.25f);
    EXPECT_FLOAT_EQ(far->currentFactor, 0.25f);
    // The near one moves away: its target falls, and the current factor follows in steps.
    near->SetPosition(51, 0, 0);
    frameTime().dt = 0.01f;
    voiceUpdate();
    EXPECT_EQ(near->priority, 50);
    EXPECT_FLOAT_EQ(near->targetFactor, 1.0f);
    EXPECT_FLOAT_EQ(far->targetFactor, 0.5f);
    EXPECT_GT(far->currentFactor, 0.25f);
    EXPECT_LT(far->currentFactor, 0.5f);
    float before = far->currentFactor;
    for (int i = 0; i < 200; ++i)
        voiceUpdate();
    EXPECT_GT(far->currentFactor, before);
    EXPECT_FLOAT_EQ(far->currentFactor, 0.5f);
    EXPECT_FLOAT_EQ(sourceFloat(far, AL_GAIN), 0.5f);
}

// Whether a voice takes part in the priority mix follows the sound it starts, not the one it
// played before. Out of the mix, the factor (and with the priority gain the source's gain) stays
// where the start put it; in it, it follows the loudest voice.
TEST_F(Sfx, PriorityMixLeavesOutTheSoundsThatStartWithoutPriority) {
    // Each case has a power-200 voice playing, starts the case sound on the voice just freed by
    // the before sound, moves it to the origin, stops the loud voice and runs 100 updates. A voice
    // in the mix then becomes the loudest and settles at 1. An unmixed one keeps the 0 its start
    // gave it: power 0, or a positional start at 200 m, past max_distance 101.
    ASSERT_EQ(soundtest::initSound(16, false, true), 1);
    SoundBuffer* loud = makeSound();
    loud->power = 200;
    SoundBuffer* none = makeSound();
    none->power = 0;
    SoundBuffer* normal = makeSound();
    SoundBuffer* positional = makeSound();  // power 100 within 1 m, none from 101 m on
    positional->min_distance = 1;
    positional->max_distance = 101;
    positional->attenuation = 1;
    const struct {
        const char* label;
        SoundBuffer* before;  // what the voice played last
        SoundBuffer* sound;
        float startX;         // where it starts; it then moves next to the listener
        bool unmixed;
        float factor;         // once the loud voice has stopped and the factor has settled
    } cases[] = {
        {"after a sound without priority", none, normal, 0, false, 1.0f},
        {"after a sound with priority", normal, normal, 0, false, 1.0f},
        {"without priority, after one with", normal, none, 0, true, 0.0f},
        {"positional, out of reach at its start", normal, positional, 200, true, 0.0f},
        {"positional, in reach at its start", none, positional, 51, false, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SoundInstance* loudVoice = play(loud);
        SoundInstance* voice = play(c.before, SoundLoop | SoundPositional);
        ASSERT_TRUE(loudVoice && voice);
        voice->Stop();
        // The stopped voice must be the one reused, so the SoundUnmixed flag shows the new sound's
        // choice and not the previous one's.
        ASSERT_EQ(play(c.sound, SoundLoop | SoundPositional, 0, c.startX), voice) << "the first free voice";
        EXPECT_EQ((voice->flags & SoundUnmixed) != 0, c.unmixed);
        voice->SetPosition(0, 0, 0);
        loudVoice->Stop();
        for (int i = 0; i < 100; ++i)
            voiceUpdate();
        EXPECT_NEAR(voice->currentFactor, c.factor, 1e-6);
        EXPECT_NEAR(sourceFloat(voice, AL_GAIN), c.factor, 1e-6);
        voice->Stop();
    }
}

// One voice update moves the current factor towards the target by dt × the rate: rising,
// 5 × the difference within 0.1..5.5; falling, 40 × the difference within 0.4..50; a step
// that would pass the target stops on it. The moving voice's priority is 100 next to the
// listener and falls by 2 a metre (attenuation 2), so its target, against a voice of power
// 100, runs from 1 down to -1.
TEST_F(Sfx, PriorityMixFactorStepsAtItsRates) {
    // Worked steps with dt 0.01: rising from 0.5, 5 × 0.5 = 2.5 gives +0.025; from 0.99 the rate
    // 0.05 is raised to 0.1 for +0.001; from −1 the rate 10 is cut to 5.5 for +0.055. Falling from
    // 1.0 to 0.5, 40 × 0.5 = 20 gives −0.2; from 1.0 to −1 the rate 80 is cut to 50 for −0.5; from
    // 0.503 the rate 0.12 is raised to 0.4, whose 0.004 step would overshoot, so it stops on 0.5.
    // The loud voice is non-positional, so its priority is its default power of 100.
    ASSERT_EQ(soundtest::initSound(16, false, true), 1);
    SoundBuffer* loud = makeSound();
    SoundBuffer* moving = makeSound();
    moving->min_distance = 1;
    moving->max_distance = 101;
    moving->attenuation = 2;
    ASSERT_NE(play(loud), nullptr);
    SoundInstance* voice = play(moving, SoundLoop | SoundPositional);
    ASSERT_NE(voice, nullptr);
    frameTime().dt = 0.01f;
    const struct {
        const char* label;
        float distance;
        float target;
        float from;
        float to;
    } cases[] = {
        {"rising at 5 x the difference", 1, 1.0f, 0.5f, 0.525f},
        {"rising at least at 0.1", 1, 1.0f, 0.99f, 0.991f},
        {"rising at most at 5.5", 1, 1.0f, -1.0f, -0.945f},
        {"rising, stopping on the target", 1, 1.0f, 0.9995f, 1.0f},
        {"falling at 40 x the difference", 26, 0.5f, 1.0f, 0.8f},
        {"falling at least at 0.4", 26, 0.5f, 0.505f, 0.501f},
        {"falling at most at 50", 101, -1.0f, 1.0f, 0.5f},
        {"falling, stopping on the target", 26, 0.5f, 0.503f, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        voice->SetPosition(c.distance, 0, 0);
        voice->currentFactor = c.from;
        voiceUpdate();
        EXPECT_FLOAT_EQ(voice->targetFactor, c.target);
        EXPECT_NEAR(voice->currentFactor, c.to, 1e-6);
    }
}

// With keepSources 0 the voice is reused but may hold a new source name; the check only fails if
// the old name is still a live source that differs from the current one.
TEST_F(Sfx, FreshSourcesWhenSourcesAreNotKept) {
    SfxInitParams p;
    p.maxVoices = 2;
    p.keepSources = 0;
    ASSERT_EQ(sfx_Init(p), 1);
    SoundBuffer* sound = makeSound();
    SoundInstance* v = play(sound);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(sourceState(v), AL_PLAYING);
    uint32_t firstSource = v->source;
    v->Stop();
    EXPECT_EQ(play(sound), v);
    EXPECT_TRUE(alIsSource(v->source));
    EXPECT_FALSE(alIsSource(firstSource) && firstSource != v->source);
    EXPECT_EQ(sourceState(v), AL_PLAYING);
}

// A stream set up by hand on a voice: four buffers of Ogg refilled as they finish.
void startStream(SoundInstance* voice, int32_t bytesPerRefill) {
    int error = 0;
    SoundStream& st = voice->stream;
    st.vorbis = oggOpenFile(soundtest::fixture("tone_mono.ogg").c_str(), &error, nullptr);
    ASSERT_NE(st.vorbis, nullptr);
    st.channels = 1;
    st.sampleRate = 22050;
    st.format = AL_FORMAT_MONO16;
    st.samplesPerRefill = bytesPerRefill;
    alGenBuffers(4, st.buffers);
    std::vector<short> block((size_t)bytesPerRefill / 2);
    for (uint32_t b : st.buffers) {
        int frames = oggGetSamplesShortInterleaved(st.vorbis, 1, block.data(), (int)block.size());
        alBufferData(b, st.format, block.data(), frames * 2, st.sampleRate);
    }
    alSourceQueueBuffers(voice->source, 4, st.buffers);
    alSourcePlay(voice->source);
    voice->streaming = 1;
}

// The bool goes to initSound as its second argument; the suite's instance name calls the two
// values main thread and stream thread.
class SfxStreams : public Sfx, public ::testing::WithParamInterface<bool> {
protected:
    int start() override { return soundtest::initSound(4, GetParam()); }
};

TEST_P(SfxStreams, StreamRefillsUntilTheEndThenReleases) {
    SoundInstance* voice = sfx_Voice(0);
    // 512 frames a refill: the 5512 frames need several rounds beyond the first four buffers.
    startStream(voice, 1024);
    EXPECT_TRUE(voice->IsBusy());
    SoundBuffer* sound = makeSound();
    EXPECT_NE(play(sound), voice) << "a streaming voice is not free";
    auto begun = std::chrono::steady_clock::now();
    // sfx_Update inside the wait drives the refills and notices the end of the stream; the elapsed
    // time above 0.18 s shows playback went past the first four buffers.
    ASSERT_TRUE(soundtest::waitUntil(
        [&] {
            sfx_Update();
            return !voice->streaming;
        },
        5000));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    // The first four buffers hold 0.09 s; the whole stream lasts 0.25 s.
    EXPECT_GT(seconds, 0.18);
    // At the end the decoder is closed and every buffer name is reset to 0.
    EXPECT_EQ(voice->stream.vorbis, nullptr);
    for (uint32_t b : voice->stream.buffers)
        EXPECT_EQ(b, 0u);
}

TEST_P(SfxStreams, StoppingAStreamReleasesIt) {
    SoundInstance* voice = sfx_Voice(1);
    // 4096 bytes is 2048 frames a buffer, so four buffers hold all 5512 frames and the stream is
    // stopped while still playing.
    startStream(voice, 4096);
    uint32_t first = voice->stream.buffers[0];
    voice->Stop();
    EXPECT_EQ(voice->streaming, 0);
    EXPECT_EQ(voice->stream.vorbis, nullptr);
    EXPECT_FALSE(alIsBuffer(first));
    EXPECT_EQ(sourceState(voice), AL_STOPPED);
}

INSTANTIATE_TEST_SUITE_P(MainThreadAndStreamThread, SfxStreams, ::testing::Bool());

using SfxDeath = Sfx;

TEST_F(SfxDeath, AssertionsOfTheVoiceSystem) {
    // The threadsafe style has gtest run each death statement in a freshly started copy of the
    // test binary rather than a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SoundBuffer* sound = makeSound();
    // Group ids must lie in 0 up to SFX_MAX_GROUP_ID − 1; 16 fails the upper bound and −1 the
    // lower, whether the call sets a volume, pauses a group or starts a sound.
    EXPECT_DEATH(sfx_SetGroupVolume(16, 1.0f), "group_id >= 0 && group_id < SFX_MAX_GROUP_ID");
    EXPECT_DEATH(sfx_PauseGroup(-1), "group_id >= 0");
    EXPECT_DEATH(play(sound, 0, 16), "group_id >= 0");
    SoundInstance* flat = play(sound);
    ASSERT_NE(flat, nullptr);
    // SetPosition asserts on a voice that is not 3D, and Pause asserts on a streaming voice.
    EXPECT_DEATH(flat->SetPosition(1, 2, 3), "Is3D\\(\\)");
    EXPECT_DEATH(
        {
            startStream(sfx_Voice(3), 2048);
            sfx_Voice(3)->Pause();
        },
        "SoundInstance::Pause nem tamogatott stream-eken");
}

}  // namespace
