#include "engine/sound/AudioFilePlayer.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <mpg123.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/file.h"
#include "engine/utils.h"

// An open decoder of one file and what it decodes to.
struct AudioFilePlayer::Track {
    std::string path;
    // The file the decoder was opened on: a file replaced or rewritten since is opened anew.
    struct stat file = {};
    FILE* input = nullptr;  // what the decoder reads, through readInput and seekInput
    mpg123_handle* decoder = nullptr;
    long rate = 0;
    int channels = 0;
    bool atStart = true;
    bool broken = false;         // a decoder that cannot go on: opened anew at the next play
    bool damageLogged = false;   // a damaged stretch is told once, not at every pass over it

    ~Track() {
        if (decoder) {
            mpg123_close(decoder);
            mpg123_delete(decoder);
        }
        if (input)
            std::fclose(input);
    }
};

namespace {

uint64_t g_decodersOpened = 0;

// libmpg123 reads the file through a stdio stream: over a damaged stretch it looks for the next
// frame header a byte at a time, which on its own file reading is a system call a byte (some
// 3 ms for each kilobyte of junk).
ssize_t readInput(void* handle, void* buffer, size_t bytes) {
    FILE* input = (FILE*)handle;
    size_t got = std::fread(buffer, 1, bytes, input);
    if (got == 0 && std::ferror(input))
        return -1;
    return (ssize_t)got;
}

off_t seekInput(void* handle, off_t offset, int whence) {
    FILE* input = (FILE*)handle;
    std::clearerr(input);  // a read that failed is tried again at the next pass
    if (fseeko(input, offset, whence) != 0)
        return -1;
    return ftello(input);
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Decoders of the files played last, newest first. The game starts its tracks again and again
// (each run, each return to the menus, each region), so a track that comes back finds its
// decoder open. A handful: the menus' tune and the regions' tunes. Main thread only, as the
// players are.
const size_t kKeptTracks = 4;

std::vector<std::unique_ptr<AudioFilePlayer::Track>>& keptTracks() {
    static std::vector<std::unique_ptr<AudioFilePlayer::Track>> tracks;
    return tracks;
}

std::unique_ptr<AudioFilePlayer::Track> takeKeptTrack(const std::string& path, const struct stat& file) {
    auto& kept = keptTracks();
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if ((*it)->path != path)
            continue;
        std::unique_ptr<AudioFilePlayer::Track> track = std::move(*it);
        kept.erase(it);
        if (sameFile(track->file, file))
            return track;
        return nullptr;
    }
    return nullptr;
}

void keepTrack(std::unique_ptr<AudioFilePlayer::Track> track) {
    if (!track || track->broken)
        return;
    auto& kept = keptTracks();
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if ((*it)->path == track->path) {
            kept.erase(it);
            break;
        }
    }
    kept.insert(kept.begin(), std::move(track));
    if (kept.size() > kKeptTracks)
        kept.resize(kKeptTracks);
}

std::unique_ptr<AudioFilePlayer::Track> openTrack(const std::string& path, const struct stat& file) {
    static std::once_flag initOnce;
    std::call_once(initOnce, [] { mpg123_init(); });
    int error = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &error);
    if (!mh) {
        Logger::error("[AudioFilePlayer] mpg123_new failed: %s", mpg123_plain_strerror(error));
        return nullptr;
    }
    std::unique_ptr<AudioFilePlayer::Track> track(new AudioFilePlayer::Track());
    track->path = path;
    track->file = file;
    track->decoder = mh;
    // A pipe at the file's place would hold the open (and the frame) until something writes to it.
    const char* refusal = nullptr;
    track->input = openRegularFile(path, "rb", &refusal);
    if (!track->input) {
        Logger::error("[AudioFilePlayer] cannot open '%s': %s", path.c_str(), refusal ? refusal : std::strerror(errno));
        return nullptr;
    }
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // One output format whatever the file: signed 16-bit at its own rate and channel count.
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);

    if (mpg123_replace_reader_handle(mh, readInput, seekInput, nullptr) != MPG123_OK ||
        mpg123_open_handle(mh, track->input) != MPG123_OK) {
        Logger::error("[AudioFilePlayer] cannot open '%s': %s", path.c_str(), mpg123_strerror(mh));
        return nullptr;
    }
    ++g_decodersOpened;
    int encoding = 0;
    if (mpg123_getformat(mh, &track->rate, &track->channels, &encoding) != MPG123_OK) {
        Logger::error("[AudioFilePlayer] '%s' is no MPEG audio file: %s", path.c_str(), mpg123_strerror(mh));
        return nullptr;
    }
    if (track->channels != 1 && track->channels != 2) {
        Logger::error("[AudioFilePlayer] '%s': %d channels not supported", path.c_str(), track->channels);
        return nullptr;
    }
    if (track->rate <= 0) {
        Logger::error("[AudioFilePlayer] '%s': sample rate %ld not supported", path.c_str(), track->rate);
        return nullptr;
    }
    // The queued buffers all have the first frames' format. Later frames of another rate or
    // channel count (a file joined from two, or junk that happens to read as a frame header)
    // are converted to it by the decoder rather than breaking the track.
    mpg123_format_none(mh);
    mpg123_format(mh, track->rate, track->channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
    return track;
}

}  // namespace

AudioFilePlayer::AudioFilePlayer() {}

uint64_t AudioFilePlayer::decodersOpened() { return g_decodersOpened; }

int AudioFilePlayer::channels() const { return _track ? _track->channels : 0; }
int AudioFilePlayer::sampleRate() const { return _track ? (int)_track->rate : 0; }

AudioFilePlayer* AudioFilePlayer::createWithFile(const std::string& path) {
    if (!alcGetCurrentContext())
        return nullptr;
    struct stat file = {};
    if (stat(path.c_str(), &file) != 0) {
        Logger::error("[AudioFilePlayer] cannot open '%s'", path.c_str());
        return nullptr;
    }
    std::unique_ptr<Track> track = takeKeptTrack(path, file);
    if (!track)
        track = openTrack(path, file);
    if (!track)
        return nullptr;

    AudioFilePlayer* player = new AudioFilePlayer();
    player->_path = path;
    // A quarter of a second a piece: small enough that decoding one fits in any frame.
    player->_pieceFrames = (size_t)(track->rate / 4 > 256 ? track->rate / 4 : 256);
    player->_piece.resize(player->_pieceFrames * (size_t)track->channels);
    player->_track = std::move(track);
    alGetError();
    alGenBuffers(kBuffers, player->_buffers);
    bool ok = alGetError() == AL_NO_ERROR;
    if (!ok)
        std::fill(player->_buffers, player->_buffers + kBuffers, 0u);
    if (ok) {
        alGenSources(1, &player->_source);
        if (alGetError() != AL_NO_ERROR)
            player->_source = 0;
    }
    if (!player->_source) {
        Logger::error("[AudioFilePlayer] no OpenAL buffers or source for '%s'", path.c_str());
        delete player;
        return nullptr;
    }
    player->_free.assign(player->_buffers, player->_buffers + kBuffers);
    // Music follows the listener: no position, no distance attenuation.
    alSourcei(player->_source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(player->_source, AL_POSITION, 0, 0, 0);
    alSourcef(player->_source, AL_ROLLOFF_FACTOR, 0.0f);
    alSourcei(player->_source, AL_LOOPING, AL_FALSE);
    alSourcef(player->_source, AL_GAIN, player->_volume);
    return player;
}

AudioFilePlayer::~AudioFilePlayer() {
    if (_source) {
        alSourceStop(_source);
        alSourcei(_source, AL_BUFFER, 0);
        alDeleteSources(1, &_source);
    }
    if (_buffers[0])
        alDeleteBuffers(kBuffers, _buffers);
    keepTrack(std::move(_track));
}

void AudioFilePlayer::setVolume(float volume) {
    _volume = volume;
    alSourcef(_source, AL_GAIN, volume > 0 ? volume : 0.0f);
}

bool AudioFilePlayer::rewind() {
    if (_track->atStart)
        return true;
    if (mpg123_seek(_track->decoder, 0, SEEK_SET) < 0) {
        Logger::error("[AudioFilePlayer] cannot go back to the start of '%s': %s", _path.c_str(),
                      mpg123_strerror(_track->decoder));
        _track->broken = true;
        return false;
    }
    _track->atStart = true;
    return true;
}

void AudioFilePlayer::endPass() {
    // A pass without samples would loop without end.
    if (_passFrames > 0 && (_playsLeft < 0 || --_playsLeft > 0) && rewind()) {
        _passFrames = 0;
        return;
    }
    _ended = true;
}

size_t AudioFilePlayer::decode(short* out, size_t maxFrames) {
    Track& t = *_track;
    const size_t frameBytes = (size_t)t.channels * sizeof(short);
    unsigned char* bytes = (unsigned char*)out;
    const size_t want = maxFrames * frameBytes;
    size_t got = 0;
    int idleReads = 0;  // reads in a row that neither gave samples nor moved through the file
    while (got < want && !_ended && _emptyReadsLeft > 0) {
        const off_t before = mpg123_tell_stream(t.decoder);
        size_t done = 0;
        int r = mpg123_read(t.decoder, bytes + got, want - got, &done);
        t.atStart = false;
        got += done;
        _passFrames += done / frameBytes;
        // A short track looped within one piece starts over many times in it, each pass perhaps
        // one read that ends the file: any samples between restarts are progress.
        if (done)
            idleReads = 0;
        if (r == MPG123_DONE) {
            endPass();
            continue;
        }
        if (r == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(t.decoder, &rate, &channels, &encoding);
            // The decoder converts whatever it finds to the track's format; should it still
            // answer with another, that pass ends there and the next one plays.
            if (rate != t.rate || channels != t.channels || encoding != MPG123_ENC_SIGNED_16) {
                Logger::error("[AudioFilePlayer] '%s' turns to a format it cannot be played in; going on at its next pass",
                              _path.c_str());
                t.broken = true;
                endPass();
                continue;
            }
        }
        const bool moved = mpg123_tell_stream(t.decoder) > before;
        const bool failed = r != MPG123_OK && r != MPG123_NEW_FORMAT;
        if (failed && !moved && !done) {
            // Nothing decoded and nothing skipped: the decoder cannot get on from here.
            Logger::error("[AudioFilePlayer] decoding '%s' failed: %s", _path.c_str(), mpg123_strerror(t.decoder));
            t.broken = true;
            endPass();
            continue;
        }
        if (failed && !t.damageLogged) {
            // A damaged stretch: the decoder skips part of it at each read (a kilobyte at most)
            // and finds the frames after it.
            t.damageLogged = true;
            Logger::error("[AudioFilePlayer] '%s' is damaged at %.1f s (%s); playing on past it", _path.c_str(),
                          (double)_passFrames / (double)t.rate, mpg123_strerror(t.decoder));
        }
        if (done)
            continue;
        // Reads without samples spend the frame's allowance: a long damaged stretch is gone
        // through over several frames, and the music goes on after it.
        --_emptyReadsLeft;
        // A decoder that keeps answering without samples and without moving on would hold the
        // frame forever; only such reads in a row count.
        idleReads = moved ? 0 : idleReads + 1;
        if (idleReads > 16) {
            Logger::error("[AudioFilePlayer] decoding '%s' makes no progress", _path.c_str());
            t.broken = true;
            idleReads = 0;
            endPass();
        }
    }
    const size_t frames = got / frameBytes;
    _frames += frames;
    return frames;
}

bool AudioFilePlayer::queuePiece() {
    if (_free.empty() || _ended)
        return false;
    size_t frames = decode(_piece.data(), _pieceFrames);
    if (!frames)
        return false;
    ALuint buffer = _free.back();
    _free.pop_back();
    alBufferData(buffer, _track->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, _piece.data(),
                 (ALsizei)(frames * (size_t)_track->channels * sizeof(short)), (ALsizei)_track->rate);
    alSourceQueueBuffers(_source, 1, &buffer);
    return true;
}

bool AudioFilePlayer::play() {
    alSourceStop(_source);
    alSourcei(_source, AL_BUFFER, 0);
    _free.assign(_buffers, _buffers + kBuffers);
    _active = false;
    _frames = 0;
    _passFrames = 0;
    _ended = false;
    _playsLeft = _loops < 0 ? -1 : (int64_t)_loops + 1;
    _emptyReadsLeft = kEmptyReadsPerFrame;
    if (!rewind())
        return false;
    alGetError();
    for (int i = 0; i < kStartPieces; ++i)
        queuePiece();
    if (_frames == 0 && _ended) {
        Logger::error("[AudioFilePlayer] '%s' holds no samples", _path.c_str());
        return false;
    }
    // Nothing decoded yet but more to read (damage near the start): the frame updates go on
    // reading and start the source.
    if (_frames > 0)
        alSourcePlay(_source);
    _active = alGetError() == AL_NO_ERROR;
    return _active;
}

void AudioFilePlayer::update() {
    if (!_active)
        return;
    // The state before the buffers: a source that stops between the two reads then still
    // counts as playing and is started again at the next frame. Read the other way round, it
    // would keep the piece it played last queued, and starting it would play that piece twice.
    ALint state = AL_STOPPED;
    alGetSourcei(_source, AL_SOURCE_STATE, &state);
    _emptyReadsLeft = kEmptyReadsPerFrame;
    ALint processed = 0;
    alGetSourcei(_source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(_source, 1, &buffer);
        if (buffer)
            _free.push_back(buffer);
    }
    // One piece a frame outruns the track many times over; only after frames stalled is more
    // than that decoded at once, up to a second ahead.
    int decoded = 0;
    while (decoded == 0 || kBuffers - (int)_free.size() < kAheadPieces) {
        if (!queuePiece())
            break;
        ++decoded;
    }
    if (state == AL_PLAYING)
        return;
    if (kBuffers - (int)_free.size() > 0)
        alSourcePlay(_source);  // it ran dry (frames stalled, or a damaged stretch): go on
    else if (_ended)
        _active = false;        // played to its end
}

void AudioFilePlayer::stop() {
    alSourceStop(_source);
    _active = false;
}

bool AudioFilePlayer::isPlaying() const {
    ALint state = AL_STOPPED;
    alGetSourcei(_source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}
