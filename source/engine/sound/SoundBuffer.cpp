/*
 * Loads sound definitions into SoundBuffer objects and decodes their audio files into OpenAL
 * buffers. A definition comes either from a ".sfd" file (Load, then LoadDefinition, which reads
 * the file twice: once to count its "[snd]" records and once to build them) or from a block of a
 * sound table (LoadFromMemory). Each audio file becomes one Variant through addVariant, and
 * decodeFile picks LoadOgg or LoadWave by the file's name. PickVariant later draws one variant,
 * weighted by chance. When a documents' copy of a definition or an audio file fails, it gives way
 * to the bundle's file through File::setAsideDataCopy.
 */
#include "engine/sound/SoundBuffer.h"

#include <AL/al.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/file.h"
#include "engine/sound/OggVorbis.h"
#include "engine/sound/sfx.h"
#include "engine/tokenizer.h"
#include "engine/utils.h"

namespace {

// Both loaders reject a definition whose totalChance exceeds this. addVariant saturates
// totalChance at INT32_MAX, so a sum that would overflow still fails this check instead of
// wrapping to a small value.
const int32_t kChanceLimit = 2147483646;  // a total above this cannot be drawn with rand()

// Longest Ogg sound decoded into one buffer: ten minutes at 48 kHz, far beyond any effect.
const size_t kMaxOggSamples = 48000u * 600u;

bool equals(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// strncpy copies at most 47 characters and the last byte is always set to 0, so a longer name is
// cut off and the result is always terminated. A null name gives an empty string.
void copyName(char (&out)[48], const char* name) {
    std::strncpy(out, name ? name : "", sizeof(out) - 1);
    out[sizeof(out) - 1] = 0;
}

// An empty directory returns the file name unchanged, so a definition at the store's root yields
// bare names rather than ones with a leading "/".
std::string joinPath(const std::string& directory, const char* file) {
    if (directory.empty())
        return file;
    return directory + "/" + file;
}

// The decoder is chosen by ".ogg" appearing anywhere in the name, not only at its end; every other
// name is read as WAVE. LoadOgg takes a full path, so the store path is resolved here, while
// LoadWave opens the name through File itself.
int decodeInto(const char* file, ALuint buffer) {
    if (!std::strstr(file, ".ogg"))
        return LoadWave(file, buffer);
    std::string path;
    File::readStorePath(path, file);
    return LoadOgg(path.c_str(), buffer);
}

// Decodes a file into a fresh OpenAL buffer; 0 when it failed (nothing is left behind). A
// documents' copy that cannot be decoded gives way to the bundle's file.
uint32_t decodeFile(const char* file) {
    ALuint buffer = 0;
    // Clears any stale error so the check below sees only the result of alGenBuffers.
    alGetError();
    alGenBuffers(1, &buffer);
    // With buffer 0 both decoders refuse the call in decoderArgumentsValid, so decodeFile returns
    // 0 without touching the file.
    if (alGetError() != AL_NO_ERROR)
        buffer = 0;
    LogHold held(buffer && File::readsDataCopy(file));
    int ok = decodeInto(file, buffer);
    // The retry runs only when the copy could be set aside, and it decodes into the same buffer.
    if (!ok && buffer && File::setAsideDataCopy(file, "SoundBuffer::Load", "cannot be decoded", &held))
        ok = decodeInto(file, buffer);
    if (!ok) {
        // Deleting the buffer here keeps the rule that a failed decode leaves no OpenAL buffer
        // behind.
        if (buffer)
            alDeleteBuffers(1, &buffer);
        return 0;
    }
    return buffer;
}

// Reads "= value" after one of the property keys; false when the token is no property.
bool readProperty(SoundBuffer& sound, const char* token, CTokenizer& tokenizer) {
    if (equals(token, "max_instances")) {
        sound.max_instances = tokenizer.ReadUInt();
    } else if (equals(token, "power")) {
        sound.power = tokenizer.ReadInt();
    } else if (equals(token, "volume")) {
        sound.volume = tokenizer.ReadInt();
    } else if (equals(token, "min_distance")) {
        float v = tokenizer.ReadFloat();
        // A value below 1 becomes 1, and so does NaN, because the comparison is false for it. For
        // example, 0.5 is stored as 1.0. This matches alReference in the sound system, which also
        // refuses references below 1.
        sound.min_distance = v >= 1.0f ? v : 1.0f;
    } else if (equals(token, "max_distance")) {
        sound.max_distance = tokenizer.ReadFloat();
    } else if (equals(token, "attenuation")) {
        sound.attenuation = tokenizer.ReadFloat();
    } else {
        // The caller then tries the token as a record keyword or as a closing brace.
        return false;
    }
    return true;
}

}  // namespace

SoundBuffer::SoundBuffer() { copyName(name, "unnamed"); }

SoundBuffer::~SoundBuffer() { Release(); }

// Besides the variants, this also resets max_instances to 1, totalChance to 0 and the name. Power,
// volume and the distances keep their values, which is why Load resets them itself before its
// second try.
void SoundBuffer::Release() {
    for (Variant& v : m_Variants) {
        if (v.buffer)
            alDeleteBuffers(1, &v.buffer);
    }
    m_Variants.clear();
    m_BufferCount = 0;
    max_instances = 1;
    totalChance = 0;
    copyName(name, "unnamed");
}

// A variant counts as playable as soon as it has a buffer, whatever its chance. Failed files stay
// in m_Variants with buffer 0.
bool SoundBuffer::HasPlayableVariant() const {
    for (const Variant& v : m_Variants) {
        if (v.buffer)
            return true;
    }
    return false;
}

int SoundBuffer::PickVariant(uint32_t randomValue) const {
    // The first variant with a buffer is the fallback when no variant has a positive chance.
    int first = -1;
    // The sum is kept in 64 bits, so adding many int32 chances cannot overflow.
    int64_t total = 0;
    for (size_t i = 0; i < m_Variants.size(); ++i) {
        const Variant& v = m_Variants[i];
        if (!v.buffer)
            continue;
        if (first < 0)
            first = (int)i;
        if (v.chance > 0)
            total += v.chance;
    }
    if (first < 0 || total <= 0)
        return first;
    // Example: the chances are 100, a failed variant, and 300, so the total is 400. A randomValue
    // of 250 gives r = 250. The first variant does not take it (250 ≥ 100), leaving r = 150. The
    // failed one is skipped. Then 150 < 300, so index 2 is returned.
    int64_t r = (int64_t)randomValue % total;
    for (size_t i = 0; i < m_Variants.size(); ++i) {
        const Variant& v = m_Variants[i];
        if (!v.buffer || v.chance <= 0)
            continue;
        if (r < v.chance)
            return (int)i;
        r -= v.chance;
    }
    return first;
}

int SoundBuffer::addVariant(const char* file, int32_t chance) {
    // A negative chance is clamped to 0. Such a variant is still decoded, but it is never drawn
    // while another variant has a positive chance.
    if (chance < 0) {
        Logger::error("[SoundBuffer::Load] '%s': chance %d below 0 taken as 0", file, chance);
        chance = 0;
    }
    uint32_t buffer = decodeFile(file);
    // The name follows the last file tried, even when that file failed to decode.
    copyName(name, file);
    if (!buffer)
        return 0;
    Variant v;
    v.chance = chance;
    v.buffer = buffer;
    m_Variants.push_back(v);
    // m_BufferCount mirrors the size of m_Variants, with failed entries counted.
    m_BufferCount = (uint32_t)m_Variants.size();
    int64_t total = (int64_t)totalChance + chance;
    // The sum saturates. For example, 2147483600 + 100 becomes INT32_MAX rather than a negative
    // number, so the kChanceLimit check still rejects it.
    totalChance = total > INT32_MAX ? INT32_MAX : (int32_t)total;
    return 1;
}

int SoundBuffer::AddFile(const char* file) {
    if (!file) {
        Logger::error("[SoundBuffer::AddFile] Failed to load 'NULL'");
        return 0;
    }
    if (addVariant(file, 100))
        return 1;
    // The failed file keeps its place with no buffer and no chance, so it is never drawn.
    m_Variants.push_back(Variant());
    // AddFile returns 0 while the sound keeps one more entry, so callers may go on and rely on
    // HasPlayableVariant at the end.
    m_BufferCount = (uint32_t)m_Variants.size();
    return 0;
}

int SoundBuffer::Load(const char* fileName) {
    // Without a device nothing is decoded and success is reported, so callers carry on as if the
    // sound had loaded.
    if (!sfx_HasDevice())
        return 1;
    if (!fileName) {
        // A null name clears the variants and fails.
        Release();
        return 0;
    }
    // A documents' copy of the definition that does not load gives way to the bundle's file.
    LogHold held(File::readsDataCopy(fileName));
    const int loaded = LoadDefinition(fileName);
    if (!loaded && File::setAsideDataCopy(fileName, "SoundBuffer::Load", "does not load", &held)) {
        // Nothing the copy set may stay.
        power = 100;
        volume = 100;
        min_distance = 1.0f;
        max_distance = 1e12f;
        attenuation = 1.0f;
        return LoadDefinition(fileName);
    }
    return loaded;
}

int SoundBuffer::LoadDefinition(const char* fileName) {
    // Release comes first, so a reload replaces the old variants instead of appending to them.
    Release();
    const uint32_t flags = CTokenizer::FlagComments | CTokenizer::FlagQuotes;
    CTokenizer tokenizer;
    // In the first pass only the "[snd]" tokens count. Their number sizes the vector and caps how
    // many variants closing braces may create.
    if (!tokenizer.OpenFile(fileName, StoreRead, flags))
        return 0;
    try {
        size_t records = 0;
        while (const char* token = tokenizer.Next(0)) {
            if (equals(token, "[snd]"))
                ++records;
        }
        if (records == 0) {
            Logger::error("[SoundBuffer::Load] Failed to load '%s' (no sound files found)", fileName);
            return 0;
        }
        m_Variants.reserve(records);
        // Reopening restarts the tokenizer at the top of the file for the second pass.
        if (!tokenizer.OpenFile(fileName, StoreRead, flags))
            return 0;

        std::string directory;
        // Audio file names in the records are relative to the definition's own directory.
        dirName(fileName, directory);
        std::string file = "unnamed";
        int32_t chance = 100;
        bool inRecord = false;
        while (const char* token = tokenizer.Next(0)) {
            // A property may appear inside or outside a record, and it always applies to the whole
            // sound.
            if (readProperty(*this, token, tokenizer))
                continue;
            if (equals(token, "[snd]")) {
                // Each record resets the file name and the chance, so a record without "chance"
                // weighs 100.
                tokenizer.Skip("{");
                file = "unnamed";
                chance = 100;
                inRecord = true;
            } else if (equals(token, "filename")) {
                file = joinPath(directory, tokenizer.ReadToken());
            } else if (equals(token, "chance")) {
                chance = tokenizer.ReadInt();
            } else if (equals(token, "}")) {
                // Only a brace that closes a record makes a variant: stray ones would add
                // variants beyond the records counted.
                if (!inRecord || m_Variants.size() >= records) {
                    Logger::error("[SoundBuffer::Load] '%s': '}' without a \"[snd]\" record ignored", fileName);
                    continue;
                }
                inRecord = false;
                // One undecodable file fails the whole definition. The variants decoded before it
                // stay until the next Release.
                if (!addVariant(file.c_str(), chance))
                    return 0;
            }
        }
    } catch (const CTokenizerException& e) {
        Logger::error("[SoundBuffer::Load] Failed to load '%s' (%s)", fileName, e.GetMessage());
        return 0;
    }
    // A file whose records never closed adds no variant and fails here.
    if (!HasPlayableVariant()) {
        Logger::error("[SoundBuffer::Load] Failed to load '%s' (no sound files found)", fileName);
        return 0;
    }
    if (totalChance > kChanceLimit) {
        Logger::error("[SoundBuffer::Load] Failed to load '%s' (total chance >= RAND_MAX)", fileName);
        return 0;
    }
    return 1;
}

int SoundBuffer::addFromBlock(const char* directory, const char* file) {
    std::string path = joinPath(directory ? directory : "", file);
    // Tables name ".wav" files that may ship as Ogg: fall back to the ".ogg" of the same name.
    if (!File::exists(path.c_str()) && endsWith(path, ".wav"))
        path.replace(path.size() - 3, 3, "ogg");
    // The ".ogg" fallback is not checked for existence, so a missing file of either name is
    // reported by AddFile.
    return AddFile(path.c_str());
}

int SoundBuffer::LoadFromMemory(const char* directory, CTokenizer& tokenizer) {
    try {
        if (!sfx_HasDevice()) {
            // Nothing is decoded without a device, but the block is still consumed so the
            // table's reader goes on after it.
            int depth = 1;
            while (const char* token = tokenizer.Next(0)) {
                if (equals(token, "{"))
                    ++depth;
                else if (equals(token, "}") && --depth == 0)
                    break;
            }
            return 1;
        }
        // Release clears the variants, but properties the block does not mention keep their
        // earlier values.
        Release();
        while (const char* token = tokenizer.Next(0)) {
            // Reaching the block's own closing brace ends the read, and the brace is consumed with
            // it.
            if (equals(token, "}"))
                break;
            if (readProperty(*this, token, tokenizer))
                continue;
            if (equals(token, "sound")) {
                // A single "sound" that fails to decode fails the whole block.
                if (!addFromBlock(directory, tokenizer.ReadToken()))
                    return 0;
            } else if (equals(token, "randomSounds")) {
                tokenizer.Skip("=");
                tokenizer.Skip("{");
                bool failed = false;
                while (const char* file = tokenizer.Next(0)) {
                    if (equals(file, "}"))
                        break;
                    // After the first failed file in the list, the remaining names are still
                    // consumed up to the list's brace, but they are not decoded. The failure alone
                    // does not fail the block; only the check for a playable variant at the end
                    // can.
                    if (!failed && !addFromBlock(directory, file))
                        failed = true;
                }
            } else if (equals(token, "[snd]")) {
                tokenizer.Skip("{");
                std::string file = "unnamed";
                while (const char* inner = tokenizer.Next(0)) {
                    if (equals(inner, "}"))
                        break;
                    if (equals(inner, "filename"))
                        file = tokenizer.ReadToken();
                    else if (equals(inner, "chance"))
                        tokenizer.ReadInt();  // every variant of a table block weighs the same
                }
                // Each variant from a block gets chance 100 through AddFile.
                if (!addFromBlock(directory, file.c_str()))
                    return 0;
            }
        }
    } catch (const CTokenizerException& e) {
        Logger::error("[SoundBuffer::Load] Failed to load from memory (%s)", e.GetMessage());
        return 0;
    }
    if (!HasPlayableVariant()) {
        Logger::error("[SoundBuffer::Load] Failed to load from memory (no sound files found)");
        return 0;
    }
    if (totalChance > kChanceLimit) {
        Logger::error("[SoundBuffer::Load] Failed to load (total chance >= RAND_MAX)");
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Decoders

namespace {

// The checks every decoder makes before touching the file; `decoder` names it in the messages.
bool decoderArgumentsValid(const char* decoder, const char* name, uint32_t buffer) {
    if (!name) {
        Logger::error("[%s] Failed to load 'NULL'", decoder);
        return false;
    }
    // alIsBuffer also rejects a name OpenAL no longer knows, such as that of a deleted buffer.
    if (buffer == 0 || !alIsBuffer(buffer)) {
        Logger::error("[%s] Failed to load '%s' (invalid buffer_id)", decoder, name);
        return false;
    }
    return true;
}

}  // namespace

int LoadOgg(const char* path, uint32_t buffer) {
    if (!decoderArgumentsValid("LoadOgg", path, buffer))
        return 0;
    // The file is read whole (up to a cap) and checked before the decoder sees it.
    unsigned char* data = nullptr;
    size_t size = 0;
    const char* refusal = nullptr;
    if (!oggReadFile(path, &data, &size, &refusal)) {
        Logger::error("[LoadOgg] failed to load: '%s' (%s)", path, refusal);
        return 0;
    }
    int error = 0;
    // A refusal message and the decoder's error code are reported separately, and the refusal
    // message takes precedence in the log.
    stb_vorbis* vorbis = oggOpenMemory(data, (int)size, &error, &refusal);
    if (!vorbis) {
        if (refusal)
            Logger::error("[LoadOgg] failed to load: '%s' (%s)", path, refusal);
        else if (error == VORBIS_outofmem)
            Logger::error("[LoadOgg] failed to load: '%s' (the decoder needs more than %u MiB)", path,
                          (unsigned)(kOggDecoderBudget >> 20));
        else
            Logger::error("[LoadOgg] failed to load: '%s'", path);
        // The decoder was not created, so the file's bytes are freed here.
        std::free(data);
        return 0;
    }
    stb_vorbis_info info = stb_vorbis_get_info(vorbis);
    // Only mono files are accepted; the buffer is always uploaded as AL_FORMAT_MONO16.
    if (info.channels != 1) {
        Logger::error("[LoadOgg] channels != 1 (%s)", path);
        oggClose(vorbis);
        std::free(data);
        return 0;
    }
    // The stated length only sizes the first block: the decoder's own end decides.
    std::vector<short> samples;
    unsigned int stated = stb_vorbis_stream_length_in_samples(vorbis);
    // The reservation is capped, so a stated length that is too large cannot make a huge
    // allocation up front.
    samples.reserve(stated < kMaxOggSamples ? stated : kMaxOggSamples);
    const int chunk = 4096;
    size_t used = 0;
    for (;;) {
        // The cap is checked before each chunk is read. A stream is refused once the next chunk
        // would pass kMaxOggSamples, even if that chunk would turn out short. With the cap at
        // 28,800,000, a stream at 28,797,000 samples is refused, because adding 4096 goes over.
        if (used + chunk > kMaxOggSamples) {
            Logger::error("[LoadOgg] Failed to load '%s' (longer than %u samples)", path, (unsigned)kMaxOggSamples);
            oggClose(vorbis);
            std::free(data);
            return 0;
        }
        samples.resize(used + chunk);
        // With one channel, the returned count of frames equals the count of samples. It is 0 or
        // less at the end of the stream or on an error, and either one ends the loop.
        int got = oggGetSamplesShortInterleaved(vorbis, 1, samples.data() + used, chunk);
        if (got <= 0)
            break;
        used += (size_t)got;
    }
    samples.resize(used);
    oggClose(vorbis);
    // The bytes are freed only after the decoder is closed, because the decoder reads from them.
    std::free(data);

    alGetError();
    // The size is in bytes: two per mono sample.
    alBufferData(buffer, AL_FORMAT_MONO16, samples.data(), (ALsizei)(used * sizeof(short)), (ALsizei)info.sample_rate);
    ALenum alError = alGetError();
    if (alError != AL_NO_ERROR) {
        Logger::error("[LoadOgg] Failed to load: '%s' alGetError() = %d (%s)", path, alError, path);
        return 0;
    }
    return 1;
}

namespace {

// RIFF stores its integers little-endian. These helpers read them byte by byte, whatever the
// host's byte order.
uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24); }

// Core OpenAL has only mono and stereo formats. The counts 4, 6, 7 and 8 are looked up by name,
// and any other count gives format 0, so the upload's AL error check fails the load.
ALenum waveFormat(int channels) {
    switch (channels) {
    case 1:
        return AL_FORMAT_MONO16;
    case 2:
        return AL_FORMAT_STEREO16;
    case 4:
        return alGetEnumValue("AL_FORMAT_QUAD16");
    case 6:
        return alGetEnumValue("AL_FORMAT_51CHN16");
    case 7:
        return alGetEnumValue("AL_FORMAT_61CHN16");
    case 8:
        return alGetEnumValue("AL_FORMAT_71CHN16");
    default:
        return 0;
    }
}

// Logs the generic failure line and returns 0, so every error path can end with one return.
int waveFailed(const char* name) {
    Logger::error("[LoadSound] Failed to load: '%s'", name);
    return 0;
}

}  // namespace

int LoadWave(const char* name, uint32_t buffer) {
    if (!decoderArgumentsValid("LoadSound", name, buffer))
        return 0;
    File file;
    if (!file.open(name, "rb", StoreAuto, 1, kMaxSoundFileBytes))
        return waveFailed(name);

    // The bytes not yet read are tracked, so each chunk size is checked against the real file size
    // rather than the RIFF header's own size field, which is never read.
    uint64_t remaining = file.size();
    uint8_t header[12];
    if (remaining < sizeof(header) || !file.read(header, sizeof(header))) {
        Logger::error("[LoadWave] Error: not a RIFF file '%s'", name);
        return waveFailed(name);
    }
    remaining -= sizeof(header);
    if (std::memcmp(header, "RIFF", 4) != 0) {
        Logger::error("[LoadWave] Error: not a RIFF file '%s'", name);
        return waveFailed(name);
    }
    if (std::memcmp(header + 8, "WAVE", 4) != 0) {
        Logger::error("[LoadWave] Error: RIFF file but not a wave file: '%s'", name);
        return waveFailed(name);
    }

    bool haveFormat = false;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    std::vector<uint8_t> samples;
    bool haveData = false;
    while (remaining >= 8) {
        uint8_t chunk[8];
        if (!file.read(chunk, sizeof(chunk)))
            break;
        remaining -= 8;
        const uint32_t size = le32(chunk + 4);
        // Example: a 17-byte chunk occupies 18 bytes before the next one begins.
        const uint32_t padded = size + (size & 1);  // chunks start on even offsets
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            uint8_t fmt[40];
            // A "fmt " chunk needs at least the 16 bytes of the basic PCM fields.
            if (size < 16 || size > remaining) {
                Logger::error("[LoadWave] Error: bad 'fmt ' chunk (%u bytes): '%s'", size, name);
                return waveFailed(name);
            }
            uint32_t take = size < sizeof(fmt) ? size : (uint32_t)sizeof(fmt);
            if (!file.read(fmt, take))
                break;
            uint16_t audioFormat = le16(fmt);
            channels = le16(fmt + 2);
            sampleRate = le32(fmt + 4);
            uint16_t bits = le16(fmt + 14);
            // The extensible form names the real sample format in its sub-format GUID.
            if (audioFormat == 0xFFFE && take >= 26)
                audioFormat = le16(fmt + 24);
            if (audioFormat != 1 || bits != 16) {
                Logger::error("[LoadWave] Unsupported type: '%s'", name);
                return waveFailed(name);
            }
            // Skips the rest of the padded chunk, but never past the file's end. Example: a
            // 41-byte chunk pads to 42; 40 bytes were read, so 2 are skipped.
            uint64_t rest = (uint64_t)padded - take;
            if (rest > remaining - take)
                rest = remaining - take;
            file.skip((long)rest);
            remaining -= take + rest;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0 || std::memcmp(chunk, "DATA", 4) == 0) {
            // A data chunk seen before any "fmt " chunk is refused, because its format is still
            // unknown.
            if (!haveFormat) {
                Logger::error("[LoadWave] Unsupported type: '%s'", name);
                return waveFailed(name);
            }
            if (size > remaining) {
                Logger::error("[LoadWave] Error: 'data' chunk of %u bytes beyond the end of '%s'", size, name);
                return waveFailed(name);
            }
            samples.resize(size);
            if (size > 0 && !file.read(samples.data(), size))
                return waveFailed(name);
            haveData = true;
            // Chunks after the first data chunk are ignored.
            break;
        } else {
            // An unknown chunk that runs past the file's end stops the walk. This leaves haveData
            // false unless data was already read.
            if (padded > remaining)
                break;
            file.skip((long)padded);
            remaining -= padded;
        }
    }
    if (!haveData) {
        Logger::error("[LoadWave] 'data' chunk not found: %s", name);
        return waveFailed(name);
    }

    // A trailing partial frame cannot be uploaded.
    size_t frameBytes = (size_t)channels * 2;
    // Example: for stereo, a frame is 4 bytes, so 10 bytes of data are cut to 8. With 0 channels
    // nothing is trimmed and the upload fails on format 0.
    if (frameBytes > 0)
        samples.resize(samples.size() - samples.size() % frameBytes);

    alGetError();
    alBufferData(buffer, waveFormat(channels), samples.data(), (ALsizei)samples.size(), (ALsizei)sampleRate);
    ALenum alError = alGetError();
    if (alError != AL_NO_ERROR) {
        Logger::error("[LoadSound] Failed to load: '%s' alGetError() = %d", name, alError);
        return 0;
    }
    return 1;
}
