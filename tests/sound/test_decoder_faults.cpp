// The music player over a decoder that misbehaves. This program is linked with
// --wrap=mpg123_read: every read the player makes comes here first, and is counted, passed on to
// libmpg123, or answered in its place.

#include <gtest/gtest.h>
#include <mpg123.h>

#include <algorithm>
#include <memory>

#include "Mp3Fixtures.h"
#include "SoundTestSupport.h"
#include "TestSupport.h"
#include "engine/sound/AudioFilePlayer.h"
#include "engine/sound/MusicPlayer.h"

extern "C" int __real_mpg123_read(mpg123_handle* mh, void* out, size_t size, size_t* done);

namespace {

enum class Answer {
    Decoder,          // libmpg123's own
    EmptyAtRestarts,  // libmpg123's, but a few empty answers first after each end of the file
    Empty,            // no samples, as if all were well
    Error,            // a failure, nothing read
};

Answer g_answer = Answer::Decoder;
int g_reads = 0;
int g_emptyLeft = 0;

}  // namespace

extern "C" int __wrap_mpg123_read(mpg123_handle* mh, void* out, size_t size, size_t* done) {
    ++g_reads;
    *done = 0;
    switch (g_answer) {
    case Answer::Empty:
        return MPG123_OK;
    case Answer::Error:
        return MPG123_ERR;
    case Answer::EmptyAtRestarts:
        if (g_emptyLeft > 0) {
            --g_emptyLeft;
            return MPG123_OK;
        }
        break;
    case Answer::Decoder:
        break;
    }
    int r = __real_mpg123_read(mh, out, size, done);
    if (r == MPG123_DONE)
        g_emptyLeft = 4;
    return r;
}

namespace {

class DecoderFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(out.open());
        g_answer = Answer::Decoder;
        g_reads = 0;
        g_emptyLeft = 0;
        soundtest::clearLog();
    }
    void TearDown() override { g_answer = Answer::Decoder; }
    static std::string tune() { return testsupport::readFile(testsupport::contentDir() + "/data/music/theme.mp3"); }
    void writeTrack(const std::string& name, const std::string& bytes) {
        testsupport::writeFile(bundle.path() + "/data/" + name, bytes);
    }
    // Game frames of a sixtieth of a second, each played out before the frame update; the most
    // decoder reads one frame update made.
    int frames(double seconds) {
        int most = 0;
        const size_t frame = (size_t)out.rate / 60;
        const size_t end = out.heard.size() + (size_t)(seconds * out.rate);
        while (out.heard.size() < end) {
            out.render(frame);
            const int before = g_reads;
            player->Update();
            most = std::max(most, g_reads - before);
        }
        return most;
    }
    AudioFilePlayer* system() { return static_cast<CCocoaMusicPlayer*>(player.get())->player(); }

    testsupport::TempDir bundle, documents;
    testsupport::ScopedStores stores{bundle.path(), documents.path()};
    soundtest::Loopback out{22050};
    std::unique_ptr<ISimpleMusicPlayer> player{createMusicPlayer()};
};

// A short looped tune starts over several times within one piece; a decoder that answers empty a
// few times at each start is still making progress between them.
TEST_F(DecoderFaults, AShortLoopedTuneWhoseDecoderAnswersEmptyAtEachStartPlaysOn) {
    writeTrack("music/short.mp3", mp3fixture::firstFrames(tune(), 2));  // 1152 samples; a piece is 5512
    g_answer = Answer::EmptyAtRestarts;
    ASSERT_TRUE(player->Play("music/short.ogg", 2147483647, 3.0f));
    frames(3.0);
    EXPECT_TRUE(system()->isPlaying());
    EXPECT_GE(system()->frames(), 3u * 22050u);
    EXPECT_FALSE(soundtest::logContains("makes no progress"));
}

// A decoder that gets nowhere (no samples, no way on) ends the music after a bounded number of
// reads, whether it does so from the start or after playing a while.
TEST_F(DecoderFaults, AStuckDecoderEndsTheMusicWithoutSpinning) {
    writeTrack("music/theme.mp3", tune());
    const struct {
        const char* label;
        Answer answer;
        const char* logged;
    } cases[] = {
        {"answering empty", Answer::Empty, "makes no progress"},
        {"failing", Answer::Error, "decoding '"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        soundtest::clearLog();
        g_answer = c.answer;
        g_reads = 0;
        EXPECT_FALSE(player->Play("music/theme.ogg", 2147483647, 3.0f)) << "it holds no samples it could play";
        EXPECT_LT(g_reads, 100);
        EXPECT_TRUE(soundtest::logContains(c.logged)) << ::testing::PrintToString(soundtest::logLines());

        g_answer = Answer::Decoder;
        ASSERT_TRUE(player->Play("music/theme.ogg", 2147483647, 3.0f));
        frames(1.0);
        g_answer = c.answer;
        g_reads = 0;
        frames(3.0);
        EXPECT_LT(g_reads, 100);
        EXPECT_FALSE(system()->isPlaying());
        // Ended: silent, and the frame updates leave the decoder alone.
        out.heard.clear();
        g_reads = 0;
        frames(0.5);
        EXPECT_EQ(out.soundedShare(0.0, 0.5), 0.0);
        EXPECT_EQ(g_reads, 0);
    }
}

// Megabytes of zeros after a tune's first frames, a stretch that takes longer to go through than
// the queued pieces last: each frame update goes through a bounded part of it, the music waits
// without ending, and the tune comes back at each next pass.
TEST_F(DecoderFaults, ALongDamagedStretchIsGoneThroughABoundedPartAFrame) {
    writeTrack("music/zeros.mp3", mp3fixture::firstFrames(tune(), 10) + std::string(3 << 20, '\0'));
    ASSERT_TRUE(player->Play("music/zeros.ogg", 2147483647, 3.0f));
    EXPECT_LE(frames(8.0), 2 * AudioFilePlayer::kEmptyReadsPerFrame);
    EXPECT_GE(system()->frames(), 3u * 10u * 576u) << "the tune's start, pass after pass";
}

}  // namespace
