#pragma once
// Linux stand-in for the platform's compressed-audio player: plays an MP3 file with libmpg123 on
// an OpenAL source of its own, outside the sound system's voices. A track is decoded a quarter of
// a second at a time into a few queued buffers that update() (the frame update) refills as the
// source plays them, so starting a track costs no more than its first pieces however long it is,
// and a track holds the same few buffers whatever its length. A damaged stretch is skipped, a
// bounded part of it a frame, and frames of another format are converted to the track's own, so
// the music goes on after them. A file's decoder outlives its player: the next play of the same
// file reuses it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AudioFilePlayer {
public:
    // A player for the file at a full path, or null when the file cannot be decoded or no
    // OpenAL context is current (no sound device).
    static AudioFilePlayer* createWithFile(const std::string& path);
    ~AudioFilePlayer();
    AudioFilePlayer(const AudioFilePlayer&) = delete;
    AudioFilePlayer& operator=(const AudioFilePlayer&) = delete;

    void setVolume(float volume);
    float volume() const { return _volume; }
    // Extra plays after the first; a negative number plays endlessly.
    void setNumberOfLoops(int loops) { _loops = loops; }
    int numberOfLoops() const { return _loops; }
    // Starts from the beginning with the first pieces decoded. False when the source refused to
    // start or the file holds no samples.
    bool play();
    void stop();
    bool isPlaying() const;
    // Refills the buffers the source has played and starts a source again that ran dry while
    // frames stalled. Called once a frame.
    void update();

    const std::string& path() const { return _path; }
    int channels() const;
    int sampleRate() const;
    // Frames (samples per channel) decoded since the last play, every pass of the file counted.
    uint64_t frames() const { return _frames; }
    uint32_t source() const { return _source; }

    // Buffers a track is played through; a play starts with kStartPieces of them filled and the
    // frame update keeps at least kAheadPieces queued.
    static const int kBuffers = 8;
    static const int kStartPieces = 2;
    static const int kAheadPieces = 4;
    // Decoder reads without samples (over a damaged stretch, a kilobyte of the file each) one
    // frame update may make; the rest of such a stretch waits for the next frames.
    static const int kEmptyReadsPerFrame = 32;
    // Decoders opened so far in this process.
    static uint64_t decodersOpened();

    struct Track;

private:
    AudioFilePlayer();
    size_t decode(short* out, size_t maxFrames);
    bool rewind();
    // The decoder reached the end of the file, or a place it cannot get past: the next pass
    // starts while plays are left, else the track ends.
    void endPass();
    // Decodes the next piece into a free buffer and queues it; false when nothing was left.
    bool queuePiece();

    std::string _path;
    std::unique_ptr<Track> _track;
    uint32_t _source = 0;
    uint32_t _buffers[kBuffers] = {};
    std::vector<uint32_t> _free;  // buffers not queued on the source
    std::vector<short> _piece;    // one piece of samples, decoded before its upload
    size_t _pieceFrames = 0;
    float _volume = 1.0f;
    int _loops = 0;
    int64_t _playsLeft = 0;       // passes still to start, this one included; negative: endless
    uint64_t _frames = 0;
    uint64_t _passFrames = 0;
    int _emptyReadsLeft = kEmptyReadsPerFrame;
    bool _active = false;         // playing or meant to: the frame update refills it
    bool _ended = false;          // the last pass is decoded to its end
};
