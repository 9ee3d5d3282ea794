// The music player: name mapping, the read store, volume scaling, loops, failures, and playing
// a track a piece at a time.

#include <AL/al.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Mp3Fixtures.h"
#include "SoundTestSupport.h"
#include "TestSupport.h"
#include "engine/sound/AudioFilePlayer.h"
#include "engine/sound/MusicPlayer.h"
#include "engine/sound/SoundBuffer.h"
#include "engine/sound/sfx.h"

namespace {

TEST(MusicName, OnlyAFinalOggBecomesMp3) {
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"music/theme.ogg", "music/theme.mp3"},
        {"theme", "theme.mp3"},
        {"music/theme.mp3", "music/theme.mp3"},
        {"oggs.ogg/theme.ogg", "oggs.ogg/theme.mp3"},
        {"music.ogg/theme", "music.ogg/theme.mp3"},
        {"theme.ogg.bak", "theme.ogg.bak.mp3"},
        {"", ".mp3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(musicFileName(c.name), c.file) << c.name;
    EXPECT_EQ(musicFileName(nullptr), ".mp3");
}

class Music : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(soundtest::initSound(), 1);
        testsupport::writeFile(bundle.path() + "/data/music/theme.mp3",
                               testsupport::readFile(testsupport::contentDir() + "/data/music/theme.mp3"));
        soundtest::clearLog();
    }
    void TearDown() override {
        player.reset();
        sfx_Shutdown();
    }
    CCocoaMusicPlayer* cocoa() { return static_cast<CCocoaMusicPlayer*>(player.get()); }
    // The sample tune: 6 s of 22050 Hz mono in MPEG frames of 576 samples.
    static std::string tune() { return testsupport::readFile(testsupport::contentDir() + "/data/music/theme.mp3"); }
    void writeTrack(const std::string& name, const std::string& bytes) {
        testsupport::writeFile(bundle.path() + "/data/" + name, bytes);
    }
    // Plays a name and runs a few frames: enough to decode every piece the queue holds.
    uint64_t framesDecodedAfterAFewFrames(const char* name, int loops) {
        EXPECT_TRUE(player->Play(name, loops, 1.0f)) << name;
        if (!cocoa()->player())
            return 0;
        for (int i = 0; i < 12; ++i)
            player->Update();
        return cocoa()->player()->frames();
    }

    testsupport::TempDir bundle, documents;
    testsupport::ScopedStores stores{bundle.path(), documents.path()};
    std::unique_ptr<ISimpleMusicPlayer> player{createMusicPlayer()};
};

TEST_F(Music, PlaysTheMp3OfAnOggNameFromTheReadStore) {
    EXPECT_STREQ(player->GetFileName(), "");
    EXPECT_EQ(player->GetVolume(), 0.0f);
    ASSERT_TRUE(player->Play("music/theme.ogg", 2147483647, 0.9f));
    EXPECT_STREQ(player->GetFileName(), "music/theme.ogg");
    AudioFilePlayer* system = cocoa()->player();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->path(), bundle.path() + "/data/music/theme.mp3");
    EXPECT_EQ(system->channels(), 1);
    EXPECT_EQ(system->sampleRate(), 22050);
    EXPECT_GT(system->frames(), 0u);
    EXPECT_TRUE(system->isPlaying());

    // The documents copy of the data folder wins over the bundle.
    testsupport::writeFile(documents.path() + "/data/music/theme.mp3",
                           testsupport::readFile(bundle.path() + "/data/music/theme.mp3"));
    ASSERT_TRUE(player->Play("music/theme", 0, 1.0f));
    EXPECT_EQ(cocoa()->player()->path(), documents.path() + "/data/music/theme.mp3");
}

TEST_F(Music, VolumeSeenByTheGameIsThreeTimesThePlayers) {
    player->SetVolume(0.5f);  // no player yet: nothing to set
    EXPECT_EQ(player->GetVolume(), 0.0f);
    ASSERT_TRUE(player->Play("music/theme.mp3", 0, 1.5f));
    EXPECT_FLOAT_EQ(cocoa()->player()->volume(), 0.5f);
    player->SetVolume(0.9f);
    EXPECT_NEAR(cocoa()->player()->volume(), 0.3f, 1e-6);
    EXPECT_NEAR(player->GetVolume(), 0.9f, 1e-6);
    ALfloat gain = 0;
    alGetSourcef(cocoa()->player()->source(), AL_GAIN, &gain);
    EXPECT_NEAR(gain, 0.3f, 1e-6);
}

// A short track's passes fit the queued buffers, so each pass the loop count asks for is decoded
// within a few frames, one after another.
TEST_F(Music, LoopsAreExtraPlays) {
    writeTrack("music/short.mp3", mp3fixture::firstFrames(tune(), 12));  // 0.31 s
    const uint64_t pass = framesDecodedAfterAFewFrames("music/short.ogg", 0);
    EXPECT_GE(pass, 12u * 576u - 1152u);
    EXPECT_LE(pass, 12u * 576u);
    const struct {
        int loops;
        uint64_t passes;
    } cases[] = {{1, 2}, {2, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(framesDecodedAfterAFewFrames("music/short.ogg", c.loops), c.passes * pass) << c.loops;
    // Endless: pass after pass, as far ahead as the queue reaches.
    for (int loops : {-1, 2147483647})
        EXPECT_GT(framesDecodedAfterAFewFrames("music/short.ogg", loops), 4 * pass) << loops;

    // Two passes play out, then the source stops and the frame update leaves it stopped.
    ASSERT_TRUE(player->Play("music/short.ogg", 1, 1.0f));
    AudioFilePlayer* system = cocoa()->player();
    EXPECT_TRUE(soundtest::waitUntil(
        [&] {
            player->Update();
            return !system->isPlaying();
        },
        5000));
    EXPECT_EQ(system->frames(), 2 * pass);
    player->Update();
    EXPECT_FALSE(system->isPlaying());
}

TEST_F(Music, StereoAt44kHz) {
    writeTrack("music/stereo.mp3", testsupport::readFile(soundtest::fixture("tone_stereo.mp3")));
    const uint64_t frames = framesDecodedAfterAFewFrames("music/stereo.ogg", 0);
    AudioFilePlayer* system = cocoa()->player();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->channels(), 2);
    EXPECT_EQ(system->sampleRate(), 44100);
    EXPECT_TRUE(system->isPlaying());
    // One second, give or take the encoder's padding.
    EXPECT_NEAR((double)frames / 44100.0, 1.0, 0.06);
}

// Ten minutes of music: decoded whole, 26 MB of samples; played a piece at a time, a few pieces
// (what that costs in memory and time is measured in bench_sound).
TEST_F(Music, ALongTrackStartsWithoutDecodingItAndHoldsLittleOfIt) {
    writeTrack("music/long.mp3", mp3fixture::repeated(tune(), 100));
    ASSERT_TRUE(player->Play("music/long.ogg", 2147483647, 1.0f));
    AudioFilePlayer* system = cocoa()->player();
    ASSERT_NE(system, nullptr);
    EXPECT_TRUE(system->isPlaying());
    EXPECT_GT(system->frames(), 0u);
    EXPECT_LE(system->frames(), 22050u) << "a second at most at the start";
    for (int i = 0; i < 60; ++i)
        player->Update();
    EXPECT_LE(system->frames(), 3u * 22050u) << "no more than the queue holds";
    EXPECT_TRUE(system->isPlaying());
}

// Frames that stall longer than the queue lasts let the source run dry; the next frame update
// refills it and the music goes on.
TEST_F(Music, GoesOnAfterFramesStalled) {
    writeTrack("music/long.mp3", mp3fixture::repeated(tune(), 30));
    ASSERT_TRUE(player->Play("music/long.ogg", 2147483647, 1.0f));
    AudioFilePlayer* system = cocoa()->player();
    ASSERT_TRUE(soundtest::waitUntil([&] { return !system->isPlaying(); }, 5000));
    const uint64_t decoded = system->frames();
    player->Update();
    EXPECT_TRUE(system->isPlaying());
    EXPECT_GT(system->frames(), decoded);
}

// The game starts a tune at every run, menu and region: a file played again keeps its decoder.
TEST_F(Music, PlayingAFileAgainReusesItsDecoder) {
    writeTrack("music/short.mp3", mp3fixture::firstFrames(tune(), 12));
    writeTrack("music/other.mp3", mp3fixture::firstFrames(tune(), 20));
    const uint64_t opened = AudioFilePlayer::decodersOpened();
    const uint64_t pass = framesDecodedAfterAFewFrames("music/short.ogg", 0);
    EXPECT_EQ(AudioFilePlayer::decodersOpened(), opened + 1);
    // Its decoder had reached the end: the track starts from the beginning again.
    EXPECT_EQ(framesDecodedAfterAFewFrames("music/short.ogg", 0), pass);
    EXPECT_GT(framesDecodedAfterAFewFrames("music/other.ogg", 0), pass);
    EXPECT_EQ(framesDecodedAfterAFewFrames("music/short.ogg", 0), pass);
    EXPECT_EQ(AudioFilePlayer::decodersOpened(), opened + 2);

    // A file changed since its last play is opened anew: its new samples play.
    writeTrack("music/short.mp3", mp3fixture::firstFrames(tune(), 24));
    EXPECT_GT(framesDecodedAfterAFewFrames("music/short.ogg", 0), pass);
    EXPECT_EQ(AudioFilePlayer::decodersOpened(), opened + 3);
}

TEST_F(Music, FailuresLeaveNoPlayer) {
    const struct {
        const char* label;
        const char* name;
        const char* bytes;  // written as the mapped file when not null
    } cases[] = {
        {"missing file", "music/none.ogg", nullptr},
        {"no MPEG audio", "music/text.ogg", "this is no mp3 file at all, only some text"},
        {"empty file", "music/empty.ogg", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.bytes)
            testsupport::writeFile(bundle.path() + "/data/" + musicFileName(c.name), std::string(c.bytes));
        ASSERT_TRUE(player->Play("music/theme.ogg", 0, 1.0f));
        EXPECT_FALSE(player->Play(c.name, 0, 1.0f));
        EXPECT_EQ(cocoa()->player(), nullptr);
        EXPECT_STREQ(player->GetFileName(), c.name);
        EXPECT_EQ(player->GetVolume(), 0.0f);
    }
}

TEST_F(Music, PlaysBesideAFullVoicePoolAndStops) {
    soundtest::WaveLayout tone;
    testsupport::writeFile(bundle.path() + "/data/t.wav", soundtest::makeWave(tone));
    SoundBuffer sound;
    ASSERT_EQ(sound.AddFile("t.wav"), 1);
    sound.max_instances = 16;
    SoundParams p;
    p.flags = SoundLoop;
    for (int i = 0; i < 16; ++i)
        ASSERT_NE(sfx_Play(&sound, p), nullptr);
    ASSERT_TRUE(player->Play("music/theme.ogg", 0, 1.0f));
    EXPECT_TRUE(cocoa()->player()->isPlaying());
    for (int i = 0; i < sfx_VoiceCount(); ++i)
        EXPECT_NE(sfx_Voice(i)->source, cocoa()->player()->source());
    player->Update();
    player->Stop();
    EXPECT_STREQ(player->GetFileName(), "");
    EXPECT_FALSE(cocoa()->player()->isPlaying());
    player->Update();
    EXPECT_FALSE(cocoa()->player()->isPlaying()) << "the frame update does not start it again";
    player->SetFileName("x");
    EXPECT_STREQ(player->GetFileName(), "x");
    for (int i = 0; i < sfx_VoiceCount(); ++i)
        sfx_Voice(i)->Stop();
}

// A pipe at the music's place holds nothing to play, and nothing waits for it to be written to.
TEST_F(Music, APipeAtTheFilesPlaceIsRefusedWithoutWaiting) {
    const std::string pipe = bundle.path() + "/data/music/pipe.mp3";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    bool played = true;
    EXPECT_TRUE(soundtest::returnsWithoutAWriter(pipe, [&] { played = player->Play("music/pipe.ogg", 0, 1.0f); }));
    EXPECT_FALSE(played);
    EXPECT_EQ(cocoa()->player(), nullptr);
    EXPECT_TRUE(soundtest::logContains("is no regular file"));
}

// Arbitrary bytes, the same at every run.
std::string junk(size_t bytes) { return testsupport::noiseBytes(bytes, 12345, 23); }

// The music as a player hears it: the player on a loopback device, each frame of the game (a
// sixtieth of a second) played out and mixed before the next frame update.
class MusicHeard : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(out.open());
        soundtest::clearLog();
    }
    // The sample tune: 6 s of 22050 Hz mono (a melody with a half-second rest at 3.5 s) in MPEG
    // frames of 576 samples.
    static std::string tune() { return testsupport::readFile(testsupport::contentDir() + "/data/music/theme.mp3"); }
    // 20 s of 22050 Hz mono, each second one steady tone: second k at 300 + 50 k Hz.
    static std::string steps() { return testsupport::readFile(soundtest::fixture("steps_mono.mp3")); }
    static std::string frames(const std::string& track, size_t count) { return mp3fixture::firstFrames(track, count); }
    void writeTrack(const std::string& name, const std::string& bytes) {
        testsupport::writeFile(bundle.path() + "/data/" + name, bytes);
    }
    // Plays a name as the game does (endlessly unless told otherwise), at the player's full gain,
    // and listens for the seconds given.
    void listen(const char* name, double seconds, int loops = 2147483647) {
        out.heard.clear();
        ASSERT_TRUE(player->Play(name, loops, 3.0f)) << name;
        const size_t frame = (size_t)out.rate / 60;
        while (out.heard.size() < (size_t)(seconds * out.rate)) {
            out.render(frame);
            player->Update();
        }
    }
    // The seconds of the steps tune heard from..to, each once where it begins: a quarter second
    // of heard counts when it holds one of the tune's tones (not two, nor the noise of damage).
    std::vector<int> secondsHeard(double from, double to) const {
        std::vector<int> seconds;
        for (double at = from; at + 0.25 <= to + 1e-9; at += 0.25) {
            const double hz = out.pitch(at, at + 0.25);
            const int second = (int)std::lround((hz - 300.0) / 50.0);
            if (second < 0 || second >= 20 || std::fabs(hz - (300.0 + 50.0 * second)) > 3.0)
                continue;
            if (seconds.empty() || seconds.back() != second)
                seconds.push_back(second);
        }
        return seconds;
    }
    static std::vector<int> secondsUpTo(int last) {
        std::vector<int> seconds;
        for (int s = 0; s <= last; ++s)
            seconds.push_back(s);
        return seconds;
    }
    AudioFilePlayer* system() { return static_cast<CCocoaMusicPlayer*>(player.get())->player(); }

    testsupport::TempDir bundle, documents;
    testsupport::ScopedStores stores{bundle.path(), documents.path()};
    soundtest::Loopback out{22050};
    std::unique_ptr<ISimpleMusicPlayer> player{createMusicPlayer()};
};

// A damaged stretch is skipped: the music plays on after it where the tune goes on, and from the
// start at the next pass. The tune tells where it is: each of its 20 seconds is a tone of its own.
TEST_F(MusicHeard, PlaysOnPastADamagedStretch) {
    const std::string whole = steps();
    const std::string sixSeconds = frames(whole, 230);
    const std::string rest = whole.substr(sixSeconds.size());
    const std::string threeFrames = frames(whole, 3);
    const struct {
        const char* label;
        std::string bytes;
        double passEnds;  // where the first pass ends, and the second starts
    } cases[] = {
        {"20 KB of junk at 6 s", sixSeconds + junk(20480) + rest, 20.0},
        {"20 KB of zeros at 6 s", sixSeconds + std::string(20480, '\0') + rest, 20.0},
        {"junk after its first frames", threeFrames + junk(20480) + whole.substr(threeFrames.size()), 20.0},
        {"junk before its first frame", junk(20480) + whole, 20.0},
        {"cut short within a frame", whole.substr(0, frames(whole, 700).size() + 50), 18.3},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        soundtest::clearLog();
        const std::string name = "music/damaged" + std::to_string(n++) + ".ogg";
        writeTrack(musicFileName(name.c_str()), c.bytes);
        listen(name.c_str(), c.passEnds + 7.0);
        ASSERT_NE(system(), nullptr);
        EXPECT_EQ(system()->channels(), 1);
        EXPECT_EQ(system()->sampleRate(), 22050);
        // Every second of the tune up to the end of the pass, in order: after the damage comes
        // what follows it in the tune, not its beginning again, and nothing is left out.
        EXPECT_EQ(secondsHeard(0.0, c.passEnds - 0.5), secondsUpTo((int)(c.passEnds - 0.5)));
        EXPECT_EQ(secondsHeard(c.passEnds + 0.25, c.passEnds + 7.0), secondsUpTo(6)) << "the next pass";
        // And no more than a moment's silence where the damage was.
        EXPECT_GT(out.soundedShare(0.0, c.passEnds - 0.5), 0.95);
        EXPECT_GT(out.soundedShare(c.passEnds + 0.5, c.passEnds + 6.5), 0.95) << "the next pass";
    }
}

// A file joined from two tunes of different formats plays whole: the second part is converted to
// the first one's rate and channels.
TEST_F(MusicHeard, ATrackThatChangesItsFormatPlaysOnConverted) {
    writeTrack("music/mixed.mp3", frames(tune(), 12) + testsupport::readFile(soundtest::fixture("tone_stereo.mp3")));
    listen("music/mixed.ogg", 2.5, 0);
    ASSERT_NE(system(), nullptr);
    EXPECT_EQ(system()->channels(), 1);
    EXPECT_EQ(system()->sampleRate(), 22050);
    // 0.31 s of the tune, then the stereo second at 44100 Hz as 22050 Hz mono.
    EXPECT_NEAR((double)system()->frames() / 22050.0, 0.31 + 1.0, 0.06);
    EXPECT_GT(out.soundedShare(0.4, 1.2), 0.99);
    EXPECT_EQ(out.soundedShare(1.5, 2.5), 0.0) << "played once";
}

// A tune shorter than one piece, looped, starts over within a piece: it plays on and is not taken
// for a decoder that makes no progress.
TEST_F(MusicHeard, AShortLoopedTunePlaysOn) {
    writeTrack("music/short.mp3", frames(tune(), 8));  // 0.21 s; a piece is 0.25 s
    listen("music/short.ogg", 5.0);
    ASSERT_NE(system(), nullptr);
    EXPECT_GT(out.soundedShare(0.0, 5.0), 0.99);
    EXPECT_GE(system()->frames(), 5u * 22050u);
    EXPECT_FALSE(soundtest::logContains("makes no progress"));
}

}  // namespace
