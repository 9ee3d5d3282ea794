#pragma once
// MP3 fixtures made from the sample tune: its stream is bare MPEG frames (no tag that states a
// length), so whole frames can be cut off its end or the stream repeated into a track of any
// length. Header-only: the benchmarks use it too.

#include <cstddef>
#include <cstdint>
#include <string>

namespace mp3fixture {

// Bytes of the MPEG audio frame whose header starts at `at`, or 0 when none starts there
// (Layer III only, which is all the sample tunes are).
inline size_t frameBytes(const std::string& s, size_t at) {
    if (at + 4 > s.size())
        return 0;
    const uint8_t b1 = (uint8_t)s[at + 1], b2 = (uint8_t)s[at + 2];
    if ((uint8_t)s[at] != 0xFF || (b1 & 0xE0) != 0xE0 || ((b1 >> 1) & 3) != 1)
        return 0;
    const int version = (b1 >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int bitrateIndex = b2 >> 4, rateIndex = (b2 >> 2) & 3, padding = (b2 >> 1) & 1;
    static const int kbpsV1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int kbpsV2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    static const int ratesV1[3] = {44100, 48000, 32000};
    if (version == 1 || rateIndex == 3 || bitrateIndex == 0 || bitrateIndex == 15)
        return 0;
    const int rate = ratesV1[rateIndex] / (version == 3 ? 1 : version == 2 ? 2 : 4);
    const int kbps = (version == 3 ? kbpsV1 : kbpsV2)[bitrateIndex];
    return (size_t)((version == 3 ? 144000 : 72000) * kbps / rate + padding);
}

// The first `count` frames of the stream (fewer when it has fewer).
inline std::string firstFrames(const std::string& s, size_t count) {
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        size_t n = frameBytes(s, at);
        if (!n || at + n > s.size())
            break;
        at += n;
    }
    return s.substr(0, at);
}

// The stream `times` times over, one copy after another.
inline std::string repeated(const std::string& s, int times) {
    std::string out;
    out.reserve(s.size() * (size_t)(times > 0 ? times : 0));
    for (int i = 0; i < times; ++i)
        out += s;
    return out;
}

}  // namespace mp3fixture
