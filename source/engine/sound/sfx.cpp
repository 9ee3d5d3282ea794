/*
 * Runs the sound system on OpenAL. sfx_Init creates a fixed pool of SoundInstance voices, each
 * with its own source, and sfx_Shutdown frees them. sfx_Play finds a free voice for a SoundBuffer,
 * honouring max_instances and reuse by owner, and SoundInstance::Play configures that voice's
 * source. Once a frame, sfx_Update runs the voice pass: it sends pitch changes, runs the priority
 * mix (each voice's gain scaled by its priority relative to the loudest voice and eased toward
 * that target), and flushes dirty source and listener state. Streaming voices are refilled either
 * by that same call or by a separate streaming thread that shares the state under one mutex. All
 * of this state lives in the single static SfxState.
 */
#include "engine/sound/sfx.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/clock.h"
#include "engine/sound/OggVorbis.h"
#include "engine/sound/SoundBuffer.h"
#include "engine/utils.h"

// This is the file name passed to XAssert in the assertion reports below.
static const char* const kSfxSource = "source/engine/sound/sfx";

namespace {

// This is the upper bound on how many sources sfx_Init probes, and so on the size of the voice
// pool.
enum { MaxSources = 256 };
// These listener dirty bits are separate from the voices' Dirty flags; sfx_UpdateVoices clears
// each one after sending its value.
enum ListenerDirty : uint32_t { ListenerPositionDirty = 4, ListenerOrientationDirty = 8 };

struct SfxState {
    SfxInitParams params;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    std::vector<SoundInstance*> voices;
    // A snapshot of IsBusy taken at the start of each voice pass, so the mix loop and the send
    // loop agree on which voices are live.
    std::vector<uint8_t> busy;  // per voice, filled during a voice update
    SoundInstance* dummy = nullptr;
    float listenerPosition[3] = {0, 0, 0};
    float listenerOrientation[6] = {0, 0, 0, 0, 0, 0};
    uint32_t listenerDirty = 0;
    float groupVolume[SFX_MAX_GROUP_ID];
    // The times of the last pitch pass and the last voice pass; they throttle each kind of pass to
    // its configured interval.
    int32_t lastPitchMs = 0;
    int32_t lastVoiceMs = 0;
    std::mutex mutex;
    std::thread thread;
    std::atomic<bool> threadRun{false};
    bool threadStarted = false;

    // Group volumes start at full even before sfx_Init runs, so the getters and setters work
    // without a device.
    SfxState() {
        for (float& v : groupVolume)
            v = 1.0f;
    }
};

// A function-local static is built on first use, so it does not depend on the order in which
// globals are initialised.
SfxState& sfx() {
    static SfxState s;
    return s;
}

// The decode buffer of the stream refills, made once at program start.
Buffer& decodeBuffer() {
    static Buffer buffer(51200);
    return buffer;
}
// Calling decodeBuffer during static initialisation makes the buffer before main runs.
const bool kDecodeBufferMade = (decodeBuffer(), true);

// Holds the sound mutex only while the streaming thread runs; without it everything is on
// the main thread and nothing needs locking.
class StreamLock {
public:
    // threadStarted is set before the thread is created and cleared only after it has been joined.
    // This keeps the lock in place for as long as the thread can run.
    StreamLock() {
        if (sfx().threadStarted)
            _lock = std::unique_lock<std::mutex>(sfx().mutex);
    }

private:
    std::unique_lock<std::mutex> _lock;
};

// Every caller indexes groupVolume right after this check, or only compares group numbers.
void checkGroup(int group) {
    XAssert(group >= 0 && group < SFX_MAX_GROUP_ID ? 1 : 0, "group_id >= 0 && group_id < SFX_MAX_GROUP_ID",
            kSfxSource, 412);
}

ALint sourceState(uint32_t source) {
    // Source 0 belongs to the dummy voice or to a failed generation. It reads as AL_INITIAL and is
    // never treated as playing.
    if (!source)
        return AL_INITIAL;
    ALint value = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &value);
    return value;
}

bool stateIsBusy(const SoundInstance* voice, ALint state) {
    // A streaming voice stays busy while its source is initial or stopped, because the stream
    // still owns it until sfx_UpdateStreams restarts a starved source or releases the stream.
    // Paused voices are not busy, but sfx_Play skips them as well.
    return state == AL_PLAYING || (voice->streaming && (state == AL_INITIAL || state == AL_STOPPED));
}

float sentGain(const SoundInstance* voice) {
    const SfxState& s = sfx();
    // A group outside the range falls back to group 0's volume.
    int group = voice->group >= 0 && voice->group < SFX_MAX_GROUP_ID ? voice->group : 0;
    // Example: gain 0.8, a mix factor of 0.5 and a group volume of 0.5 give 0.2. Without
    // priorityGain, the factor is ignored.
    float g = voice->gain * (s.params.priorityGain ? voice->currentFactor : 1.0f) * s.groupVolume[group];
    // OpenAL refuses negative gains; a NaN or negative product is silence.
    return g > 0 ? g : 0.0f;
}

// The attenuation distances as OpenAL accepts them: both positive, the maximum not below the
// reference.
float alReference(const SoundInstance* voice) {
    // Example: a reference of 0.3 is sent as 1. A maximum of 0.5 with that reference is sent as 1
    // as well.
    return voice->referenceDistance >= 1.0f ? voice->referenceDistance : 1.0f;
}
float alMaximum(const SoundInstance* voice) {
    float ref = alReference(voice);
    return voice->maxDistance > ref ? voice->maxDistance : ref;
}
float alRolloff(const SoundInstance* voice) { return voice->rolloff > 0 ? voice->rolloff : 0.0f; }

void sendPosition(SoundInstance* voice) {
    alSource3f(voice->source, AL_POSITION, voice->position[0], voice->position[1], voice->position[2]);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// SoundInstance

SoundInstance::SoundInstance() {}

SoundInstance::~SoundInstance() {
    // The stream is released first; it detaches and deletes its buffers. Then the source is
    // detached from its buffer before it is deleted.
    ReleaseStream();
    if (source) {
        alSourceStop(source);
        alSourcei(source, AL_BUFFER, 0);
        alDeleteSources(1, &source);
        source = 0;
    }
}

bool SoundInstance::IsBusy() { return stateIsBusy(this, sourceState(source)); }

int SoundInstance::IsPlaying() { return source && sourceState(source) == AL_PLAYING ? 1 : 0; }

int SoundInstance::IsPaused() { return source && sourceState(source) == AL_PAUSED ? 1 : 0; }

void SoundInstance::Stop() {
    if (source) {
        alSourceStop(source);
        alSourcei(source, AL_BUFFER, 0);
    }
    // The stream is released under the lock, so the streaming thread cannot refill it at the same
    // moment.
    StreamLock lock;
    ReleaseStream();
}

void SoundInstance::Pause() {
    // Pausing a streaming voice trips an assertion; the pause is still sent afterwards.
    if (streaming)
        XAssert(0, "!\"SoundInstance::Pause nem tamogatott stream-eken\"", kSfxSource, 301);
    if (source)
        alSourcePause(source);
}

void SoundInstance::SetPosition(float x, float y, float z) {
    // The silent stand-in voice answers every start without a device, positional or not.
    if (!source)
        return;
    XAssert(Is3D() ? 1 : 0, "Is3D()", kSfxSource, 322);
    const float p[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        // Only coordinates that actually changed mark the voice dirty, so a sound that stays put
        // costs no AL calls. Gain is marked too, because the priority mix depends on distance.
        if (position[i] != p[i]) {
            position[i] = p[i];
            dirty |= DirtyPosition | DirtyGain;
        }
    }
}

void SoundInstance::ReleaseStream() {
    // Returns early when the voice has no stream and owns no stream buffers.
    if (!streaming && !stream.vorbis && !stream.buffers[0])
        return;
    // Queued buffers cannot be deleted: detach them first.
    if (source) {
        alSourceStop(source);
        alSourcei(source, AL_BUFFER, 0);
    }
    if (stream.vorbis) {
        oggClose(stream.vorbis);
        stream.vorbis = nullptr;
    }
    for (uint32_t& b : stream.buffers) {
        if (b) {
            alDeleteBuffers(1, &b);
            b = 0;
        }
    }
    // The flag is cleared last, after the decoder and the buffers are gone.
    streaming = 0;
}

void SoundInstance::Play(SoundBuffer* sound, const SoundParams& params) {
    {
        // The lock is scoped to the release only; the source setup below runs without it.
        StreamLock lock;
        ReleaseStream();
    }
    SfxState& s = sfx();
    if (source) {
        alSourceStop(source);
        alSourcei(source, AL_BUFFER, 0);
    }
    // Example: a params volume of 0.5 and a sound volume of 80 give a gain of 0.5 × 0.01 × 80 =
    // 0.4.
    gain = params.volume * 0.01f * (float)sound->volume;
    pitch = params.pitch;
    std::memcpy(position, params.position, sizeof(position));
    rolloff = sound->attenuation;
    referenceDistance = sound->min_distance;
    maxDistance = sound->max_distance;
    // The dirty bits are cleared because every property is sent directly below.
    dirty = 0;
    group = params.group;
    buffer = sound;
    ownerId = params.ownerId;
    flags = params.flags;
    // streaming is 0 here: the stream was released above, under the lock the thread takes.

    priority = sfx_Priority(sound, flags, position);
    // A sound that starts without priority stays out of the priority mix. It is this sound's
    // priority that decides, not the one the voice played before: that one would leave an
    // unrelated sound out of the mix, its gain frozen, and (its priority no longer updated)
    // every later sound of the voice too.
    if (priority <= 0)
        flags |= SoundUnmixed;
    // Only other busy voices are compared. Their priorities are recomputed from their current
    // positions, not taken from the last voice pass.
    int32_t loudest = priority;
    for (SoundInstance* other : s.voices) {
        if (other == this || !other->buffer || !other->IsBusy())
            continue;
        int32_t p = sfx_Priority(other->buffer, other->flags, other->position);
        if (p > loudest)
            loudest = p;
    }
    // Example: a priority of 50 against a loudest of 200 gives 0.25. Both the current and the
    // target factor are set, so the sound starts at its mixed level instead of fading in.
    targetFactor = currentFactor = loudest > 0 ? std::max(0.0f, (float)priority / (float)loudest) : 1.0f;

    // Without keepSources, each play gets a newly generated source. If generation fails, source
    // stays 0 and the play ends at the check below.
    if (!s.params.keepSources && source) {
        alDeleteSources(1, &source);
        source = 0;
        alGenSources(1, &source);
    }

    XAssert(sound->m_BufferCount >= 1 ? 1 : 0, "m_BufferCount >= 1", kSfxSource, 503);
    // rand is called only when there is more than one variant; a single variant is drawn with
    // value 0.
    int index = sound->PickVariant(sound->m_BufferCount == 1 ? 0u : (uint32_t)std::rand());
    if (index < 0 || !source)
        return;

    alSourcei(source, AL_BUFFER, (ALint)sound->m_Variants[(size_t)index].buffer);
    alSourcei(source, AL_LOOPING, (flags & SoundLoop) ? AL_TRUE : AL_FALSE);
    alSourcef(source, AL_PITCH, pitch);
    alSourcef(source, AL_GAIN, sentGain(this));
    // A positional voice is placed in world coordinates, with distances clamped to what OpenAL
    // accepts.
    if (Is3D()) {
        sendPosition(this);
        alSourcef(source, AL_REFERENCE_DISTANCE, alReference(this));
        alSourcef(source, AL_MAX_DISTANCE, alMaximum(this));
        alSourcef(source, AL_ROLLOFF_FACTOR, alRolloff(this));
        alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
    } else {
        // Pinned to the listener, with distances no level ever reaches.
        alSource3f(source, AL_POSITION, 0, 0, 0);
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcef(source, AL_ROLLOFF_FACTOR, 1.0f);
        alSourcef(source, AL_REFERENCE_DISTANCE, 9999899.0f);
        alSourcef(source, AL_MAX_DISTANCE, 9999989.0f);
    }
    alSourcePlay(source);
}

// ---------------------------------------------------------------------------------------------
// The system

int32_t sfx_Priority(const SoundBuffer* sound, uint32_t flags, const float position[3]) {
    if (!sound)
        return 0;
    // A sound that is not positional always plays at its full power.
    if (!(flags & SoundPositional))
        return sound->power;
    const SfxState& s = sfx();
    float dx = position[0] - s.listenerPosition[0];
    float dy = position[1] - s.listenerPosition[1];
    float dz = position[2] - s.listenerPosition[2];
    float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    float minD = sound->min_distance;
    float maxD = sound->max_distance;
    float factor;
    // Example: power 100, min_distance 1, max_distance 11, attenuation 1, at distance 6: factor =
    // 1 + 1 × (1 − 6) / 10 = 0.5, so the priority is 50. At distance 20, the distance is clamped
    // to 11 and the priority is 0.
    if (!(d > minD)) {
        factor = 1.0f;  // within min_distance (or an unknown distance): full power
    } else if (!(maxD > minD)) {
        // No falling range: everything beyond min_distance is at the far end.
        factor = 1.0f - sound->attenuation;
    } else {
        float c = d < maxD ? d : maxD;
        factor = 1.0f + sound->attenuation * (minD - c) / (maxD - minD);
    }
    float p = (float)sound->power * factor;
    if (!(p == p))
        return 0;
    // 2147483520 is the largest float below 2^31, so every value that reaches the cast fits in an
    // int32.
    if (p >= 2147483520.0f)
        return INT32_MAX;
    if (p <= -2147483648.0f)
        return INT32_MIN;
    return (int32_t)p;
}

bool sfx_HasDevice() { return sfx().device != nullptr && sfx().context != nullptr; }
int sfx_VoiceCount() { return (int)sfx().voices.size(); }
SoundInstance* sfx_Voice(int index) {
    SfxState& s = sfx();
    return index >= 0 && index < (int)s.voices.size() ? s.voices[(size_t)index] : nullptr;
}
SoundInstance* sfx_DummyVoice() { return sfx().dummy; }
const SfxInitParams& sfx_Params() { return sfx().params; }

int sfx_Init(const SfxInitParams& params) {
    // Shutting down first lets sfx_Init run again without leaking the previous device or voices.
    sfx_Shutdown();
    SfxState& s = sfx();
    s.params = params;

    s.device = alcOpenDevice(nullptr);
    if (!s.device) {
        Logger::error("[sfx_Init] alcOpenDevice() failed");
        // Without a device, sfx_Play returns this voice, whose source is 0, so callers get a voice
        // that plays nothing.
        s.dummy = new SoundInstance();
        return 0;
    }
    s.context = alcCreateContext(s.device, nullptr);
    if (!s.context) {
        Logger::error("[sfx_Init] alcCreateContext() failed");
        sfx_Shutdown();
        s.dummy = new SoundInstance();
        return 0;
    }
    alcMakeContextCurrent(s.context);
    alGetError();

    // How many sources this device gives, at most 256.
    ALuint probe[MaxSources];
    int available = 0;
    while (available < MaxSources) {
        alGenSources(1, &probe[available]);
        if (alGetError() != AL_NO_ERROR)
            break;
        ++available;
    }
    // The probe sources are deleted again so the voices can claim their share below.
    if (available > 0)
        alDeleteSources(available, probe);
    // Example: 256 available sources and maxVoices 32 give 32 voices. A negative maxVoices gives
    // none, and sfx_Play then returns null.
    int count = std::min(available, std::max(0, params.maxVoices));

    s.voices.reserve((size_t)count);
    for (int i = 0; i < count; ++i) {
        SoundInstance* voice = new SoundInstance();
        alGenSources(1, &voice->source);
        voice->priority = 100;
        voice->targetFactor = voice->currentFactor = 1.0f;
        s.voices.push_back(voice);
    }
    // busy must stay the same length as voices, because the voice pass indexes both with the same
    // i.
    s.busy.assign(s.voices.size(), 0);

    std::memset(s.listenerPosition, 0, sizeof(s.listenerPosition));
    std::memset(s.listenerOrientation, 0, sizeof(s.listenerOrientation));
    s.listenerDirty = 0;
    alListenerfv(AL_POSITION, s.listenerPosition);
    alListenerfv(AL_ORIENTATION, s.listenerOrientation);
    // This distance model is the one that the reference and maximum distances sent per source
    // apply to.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    s.lastPitchMs = 0;
    s.lastVoiceMs = 0;

    if (params.useStreamThread) {
        s.threadRun = true;
        // Both flags are set before the thread starts, so StreamLock and sfx_Update take the mutex
        // from the thread's first refill on.
        s.threadStarted = true;
        s.thread = std::thread(sfx_StreamThread);
    }
    for (float& v : s.groupVolume)
        v = 1.0f;
    return 1;
}

void sfx_Shutdown() {
    SfxState& s = sfx();
    // The thread is stopped and joined first, so it no longer touches voices while they are
    // stopped and deleted.
    s.threadRun = false;
    if (s.thread.joinable())
        s.thread.join();
    s.threadStarted = false;
    for (SoundInstance* voice : s.voices)
        voice->Stop();
    for (SoundInstance* voice : s.voices)
        delete voice;
    s.voices.clear();
    s.busy.clear();
    // The context is released and destroyed before the device it belongs to is closed.
    if (s.context) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(s.context);
        s.context = nullptr;
    }
    if (s.device) {
        alcCloseDevice(s.device);
        s.device = nullptr;
    }
    delete s.dummy;
    s.dummy = nullptr;
}

SoundInstance* sfx_Play(SoundBuffer* sound, const SoundParams& params) {
    SfxState& s = sfx();
    if (!sfx_HasDevice())
        return s.dummy;
    if (s.voices.empty())
        return nullptr;
    checkGroup(params.group);
    // A sound whose variants all failed (or that has none) has nothing to play.
    if (!sound || !sound->HasPlayableVariant())
        return nullptr;

    // A max_instances of 0 is treated as 1.
    uint32_t limit = sound->max_instances > 0 ? sound->max_instances : 1;
    uint32_t instances = 0;
    SoundInstance* chosen = nullptr;
    for (SoundInstance* voice : s.voices) {
        ALint state = sourceState(voice->source);
        if (stateIsBusy(voice, state)) {
            // When SoundReuse is set and a voice of the same owner is busy, that voice is returned
            // as it is, and the new sound does not start.
            if (voice->ownerId == params.ownerId && (params.flags & SoundReuse))
                return voice;
            // Example: with a limit of 2, a third play of the same sound while two voices are busy
            // with it returns null.
            if (voice->buffer == sound && ++instances >= limit)
                return nullptr;
            continue;
        }
        // Paused voices keep their sound and are never taken over.
        if (state == AL_PAUSED)
            continue;
        // The first free voice that is not reserved is chosen, but the loop keeps running so the
        // instance limit is checked against every voice.
        if (!chosen && !voice->reserved)
            chosen = voice;
    }
    if (!chosen)
        return nullptr;
    chosen->Play(sound, params);
    return chosen;
}

void sfx_Update() {
    SfxState& s = sfx();
    if (!sfx_HasDevice())
        return;
    // With the thread running, streams are refilled by the thread, and the voice pass takes the
    // same mutex.
    if (s.threadStarted) {
        std::lock_guard<std::mutex> lock(s.mutex);
        sfx_UpdateVoices();
    } else {
        sfx_UpdateVoices();
        sfx_UpdateStreams();
    }
}

void sfx_UpdateVoices() {
    SfxState& s = sfx();
    if (!sfx_HasDevice())
        return;
    const int32_t now = frameTime().msSinceStart;
    const size_t n = s.voices.size();

    // The pitch pass and the voice pass each run at most once per configured interval.
    if (now - s.lastPitchMs > s.params.pitchIntervalMs) {
        s.lastPitchMs = now;
        for (SoundInstance* voice : s.voices) {
            // A pitch change for a voice that is not busy keeps its dirty bit until that voice
            // plays again.
            if ((voice->dirty & DirtyPitch) && voice->IsBusy()) {
                voice->dirty &= ~(uint32_t)DirtyPitch;
                alSourcef(voice->source, AL_PITCH, voice->pitch);
            }
        }
    }

    if (!(now - s.lastVoiceMs > s.params.voiceIntervalMs))
        return;
    s.lastVoiceMs = now;
    for (size_t i = 0; i < n; ++i)
        s.busy[i] = s.voices[i]->IsBusy() ? 1 : 0;

    // The priority mix: every mixed voice relative to the loudest one.
    int32_t loudest = 0;
    for (size_t i = 0; i < n; ++i) {
        SoundInstance* voice = s.voices[i];
        // Unmixed voices neither count toward the loudest voice nor get their priority updated.
        if (!s.busy[i] || (voice->flags & SoundUnmixed))
            continue;
        voice->priority = sfx_Priority(voice->buffer, voice->flags, voice->position);
        if (voice->priority > loudest)
            loudest = voice->priority;
    }
    const float f = loudest > 0 ? 1.0f / (float)loudest : 1.0f;
    const float dt = frameTime().dt;
    for (size_t i = 0; i < n; ++i) {
        SoundInstance* voice = s.voices[i];
        if (!s.busy[i] || (voice->flags & SoundUnmixed))
            continue;
        // The loudest voice targets a factor of 1; the others target a fraction of it.
        float target = f * (float)voice->priority;
        if (target != voice->targetFactor) {
            voice->targetFactor = target;
            voice->dirty |= DirtyGain;
        }
        float diff = voice->targetFactor - voice->currentFactor;
        // Differences below 0.0001 snap straight to the target, so the fade ends.
        if (std::fabs(diff) < 0.0001f) {
            voice->currentFactor = voice->targetFactor;
            continue;
        }
        if (diff > 0) {
            // The rise is slow. Example: with diff 0.5, the rate is 2.5 per second, so a frame
            // with dt 0.1 adds 0.25.
            float rate = std::min(std::max(5.0f * diff, 0.1f), 5.5f);
            voice->currentFactor = std::min(voice->currentFactor + dt * rate, voice->targetFactor);
        } else {
            // The fall is faster. Example: with diff −0.5, the rate is 20, and a frame with dt 0.1
            // drops straight to the target.
            float rate = std::min(std::max(40.0f * -diff, 0.4f), 50.0f);
            voice->currentFactor = std::max(voice->currentFactor - dt * rate, voice->targetFactor);
        }
        voice->dirty |= DirtyGain;
    }

    if (s.listenerDirty & ListenerPositionDirty) {
        alListenerfv(AL_POSITION, s.listenerPosition);
        s.listenerDirty &= ~(uint32_t)ListenerPositionDirty;
    }
    if (s.listenerDirty & ListenerOrientationDirty) {
        alListenerfv(AL_ORIENTATION, s.listenerOrientation);
        s.listenerDirty &= ~(uint32_t)ListenerOrientationDirty;
    }

    for (size_t i = 0; i < n; ++i) {
        SoundInstance* voice = s.voices[i];
        // A voice that is not busy keeps its dirty bits until it is busy in a later pass.
        if (!s.busy[i] || !voice->dirty)
            continue;
        if (voice->dirty & DirtyGain)
            alSourcef(voice->source, AL_GAIN, sentGain(voice));
        if (voice->dirty & DirtyRolloff)
            alSourcef(voice->source, AL_ROLLOFF_FACTOR, alRolloff(voice));
        if (voice->dirty & DirtyPosition)
            sendPosition(voice);
        if (voice->dirty & DirtyReferenceDistance)
            alSourcef(voice->source, AL_REFERENCE_DISTANCE, alReference(voice));
        if (voice->dirty & DirtyMaxDistance)
            alSourcef(voice->source, AL_MAX_DISTANCE, alMaximum(voice));
        // Every bit except pitch is cleared; the pitch bit is handled by its own pass and
        // interval.
        voice->dirty &= (uint32_t)DirtyPitch;
    }
}

void sfx_UpdateStreams() {
    SfxState& s = sfx();
    Buffer& decoded = decodeBuffer();
    for (SoundInstance* voice : s.voices) {
        if (!voice->streaming)
            continue;
        SoundStream& st = voice->stream;
        // samplesPerRefill is used as the byte size of the decode buffer, so half of it is the
        // number of shorts the buffer holds.
        const int32_t shorts = st.samplesPerRefill / 2;
        if (shorts <= 0 || st.channels <= 0 || !decoded.Resize(st.samplesPerRefill))
            continue;
        ALint processed = 0;
        alGetSourcei(voice->source, AL_BUFFERS_PROCESSED, &processed);
        // Each buffer the source has finished is decoded again and queued. At the end of the file,
        // nothing is decoded, so the buffer is not queued again.
        while (processed-- > 0) {
            ALuint b = 0;
            alSourceUnqueueBuffers(voice->source, 1, &b);
            int frames = st.vorbis ? oggGetSamplesShortInterleaved(
                                         st.vorbis, st.channels, (short*)decoded.data, shorts)
                                   : 0;
            if (frames > 0) {
                alBufferData(b, st.format, decoded.data, frames * st.channels * 2, st.sampleRate);
                alSourceQueueBuffers(voice->source, 1, &b);
            }
        }
        // A source that ran dry while buffers are still queued is started again. When nothing is
        // left queued, the stream has ended and is released.
        if (sourceState(voice->source) != AL_PLAYING) {
            ALint queued = 0;
            alGetSourcei(voice->source, AL_BUFFERS_QUEUED, &queued);
            if (queued > 0) {
                alSourcePlay(voice->source);
            } else {
                alSourceStop(voice->source);
                alSourcei(voice->source, AL_BUFFER, 0);
                voice->ReleaseStream();
            }
        }
    }
}

void sfx_StreamThread() {
    SfxState& s = sfx();
    // The loop body always runs at least once.
    do {
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            sfx_UpdateStreams();
        }
        // The thread sleeps outside the lock, so the main thread can run its voice pass in the
        // meantime. A negative sleep time is treated as 0.
        sleepMs((uint32_t)std::max(0, s.params.threadSleepMs));
    } while (s.threadRun);
}

// ---------------------------------------------------------------------------------------------
// Groups and listener

void sfx_SetGroupVolume(int group, float volume) {
    checkGroup(group);
    SfxState& s = sfx();
    // An unchanged volume marks no voices dirty.
    if (s.groupVolume[group] == volume)
        return;
    s.groupVolume[group] = volume;
    for (SoundInstance* voice : s.voices) {
        if (voice->group == group)
            voice->dirty |= DirtyGain;
    }
}

float sfx_GetGroupVolume(int group) {
    checkGroup(group);
    return sfx().groupVolume[group];
}

void sfx_StopGroup(int group) {
    checkGroup(group);
    for (SoundInstance* voice : sfx().voices) {
        // Streaming voices are excluded from stopping, pausing and resuming by group.
        if (voice->group == group && !voice->streaming)
            voice->Stop();
    }
}

void sfx_PauseGroup(int group) {
    checkGroup(group);
    for (SoundInstance* voice : sfx().voices) {
        if (voice->group == group && !voice->streaming)
            alSourcePause(voice->source);
    }
}

void sfx_ResumeGroup(int group) {
    checkGroup(group);
    // Only paused voices go on: telling a finished voice to play would start it again.
    for (SoundInstance* voice : sfx().voices) {
        if (voice->group == group && !voice->streaming && sourceState(voice->source) == AL_PAUSED)
            alSourcePlay(voice->source);
    }
}

void sfx_SetListenerPosition(float x, float y, float z) {
    SfxState& s = sfx();
    // Without a device, the position is not stored, so sfx_Priority keeps measuring from the last
    // stored position.
    if (!sfx_HasDevice())
        return;
    if (s.listenerPosition[0] != x || s.listenerPosition[1] != y || s.listenerPosition[2] != z) {
        s.listenerPosition[0] = x;
        s.listenerPosition[1] = y;
        s.listenerPosition[2] = z;
        // The new position reaches OpenAL at the next voice pass.
        s.listenerDirty |= ListenerPositionDirty;
    }
}

void sfx_SetListenerOrientation(float fx, float fy, float fz, float ux, float uy, float uz) {
    SfxState& s = sfx();
    if (!sfx_HasDevice())
        return;
    const float o[6] = {fx, fy, fz, ux, uy, uz};
    bool changed = false;
    // Once one component differs, the rest are not compared.
    for (int i = 0; i < 6; ++i)
        changed = changed || o[i] != s.listenerOrientation[i];
    if (changed) {
        std::memcpy(s.listenerOrientation, o, sizeof(o));
        s.listenerDirty |= ListenerOrientationDirty;
    }
}
