// The game's sound front-end on OpenAL Soft's null device: the sound table, channels, handles
// and music.

#include <AL/al.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "TestSupport.h"
#include "engine/ConfigStore.h"
#include "engine/FileBuffer.h"
#include "engine/plat_linux/PlatformPaths.h"
#include "engine/sound/AudioFilePlayer.h"
#include "engine/sound/MusicPlayer.h"
#include "engine/sound/SoundBuffer.h"
#include "engine/sound/sfx.h"
#include "game/ZelvanSoundInterface.h"

namespace {

using testsupport::logContains;
using testsupport::logLines;
using testsupport::waitUntil;

// Built at namespace scope, so it runs before any test: logging is captured from the start, and
// OpenAL Soft is sent to its null device. The last argument of setenv keeps a driver choice
// already set in the environment.
struct Setup {
    Setup() {
        testsupport::captureLog();
        setenv("ALSOFT_DRIVERS", "null", 0);
    }
} g_setup;

// Counts the sfx pool's busy voices. Tests use it to check that nothing is left playing after a
// stop, a release, a switched-off channel or a refused play.
int busyVoices() {
    int n = 0;
    for (int i = 0; i < sfx_VoiceCount(); ++i)
        n += sfx_Voice(i)->IsBusy() ? 1 : 0;
    return n;
}

// Starts at -1, a gain OpenAL never reports, so a query that writes nothing shows up as -1 rather
// than as a plausible gain.
float gainOf(SoundInstance* voice) {
    ALfloat g = -1;
    alGetSourcef(voice->source, AL_GAIN, &g);
    return g;
}

std::string sampleTablePlainText() {
    // Not __FILE__: a compiler cache with a base folder makes it relative to the build folder.
    return testsupport::readFile(std::string(ZELVAN_TESTS_DIR) + "/../tools/content/sound.txt");
}

// Every test gets a fresh sfx pool, a temporary bundle holding copies of the sample sounds, and an
// empty documents folder. The front-end itself is built lazily by front().
class SoundFrontEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset first so that a sound option loaded by an earlier test cannot switch this test's
        // channels off.
        ConfigStore::instance().resetForTests();
        SfxInitParams p;
        p.pitchIntervalMs = 66;
        p.reserved1 = 200;
        p.voiceIntervalMs = 100;
        p.maxVoices = 16;
        p.threadSleepMs = 50;
        ASSERT_EQ(sfx_Init(p), 1);
        // A bundle of its own holding the sample sounds and music.
        std::string content = testsupport::contentDir() + "/data/";
        // Only these files are copied and no table is among them. Each test writes its own table
        // with writeTable, or points the stores at the content folder.
        for (const char* f : {"sounds/menu_click.wav", "sounds/engine_loop.wav", "sounds/coin.ogg", "sounds/horn.ogg",
                              "sounds/horn_low.ogg", "sounds/steps_a.ogg", "sounds/steps_b.wav", "sounds/steps.sfd",
                              "music/theme.mp3"})
            testsupport::writeFile(bundle.path() + "/data/" + f, testsupport::readFile(content + f));
        // Drops the lines logged by initialisation, so that logContains sees only what the test
        // itself caused.
        logLines().clear();
    }
    void TearDown() override {
        // The front-end goes before sfx_Shutdown because its handles hold voices from the sfx
        // pool. Removing the user default keeps "sound_disabled" from carrying into the next test.
        sound.reset();
        sfx_Shutdown();
        ConfigStore::instance().resetForTests();
        platform::removeUserDefault("sound_disabled");
    }
    // The default name is the path that loadData is given in most tests.
    void writeTable(const std::string& text, const char* name = "configs/sound.txt") {
        testsupport::writeFile(bundle.path() + "/data/" + name, text);
    }
    // After sound.reset() the next call builds a new interface. The construction reads the sound
    // option and user default again, which the sound-off test relies on.
    SoundInterface& front() {
        if (!sound)
            sound.reset(new SoundInterface());
        return *sound;
    }
    // Names come in table order, with duplicates kept, as the table-reading test shows with
    // "click" twice.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& n : front()._namedSounds)
            out.push_back(n.name);
        return out;
    }
    void loadSimpleTable() {
        // The volume of 80 on "click" becomes a gain of 0.8, which the channel-volume test
        // multiplies.
        writeTable("soundDir = sounds\n"
                   "[click] { sound = menu_click.wav volume = 80 max_instances = 4 }\n"
                   "[loop] { sound = engine_loop.wav min_distance = 2 max_distance = 50 }\n");
        front().loadData("configs/sound.txt");
        ASSERT_EQ(front()._namedSounds.size(), 2u);
    }

    // Declared before stores so that both folders exist when stores is built from their paths.
    testsupport::TempDir bundle, documents;
    testsupport::ScopedStores stores{bundle.path(), documents.path()};
    std::unique_ptr<SoundInterface> sound;
};

TEST_F(SoundFrontEnd, SampleTableIsSealedAndLoads) {
    // Points the stores at the committed content, so loadData reads the real sealed table.
    testsupport::ScopedStores content(testsupport::contentDir(), documents.path());
    std::string path = testsupport::contentDir() + "/data/configs/sound.txt";
    FileBuffer raw;
    ASSERT_EQ(raw.loadFromFile(path.c_str()), 1);
    EXPECT_TRUE(raw.isSealed());
    // The committed table is the sealed form of its plain text.
    FileBuffer unsealed;
    // Unsealing with the front-end's password must give back exactly the plain text kept under
    // tools.
    ASSERT_EQ(unsealed.loadSealed(path.c_str(), SoundInterface::kTablePassword), 1);
    std::string text;
    unsealed.toString(text);
    EXPECT_EQ(text, sampleTablePlainText());

    // All 24 entries load in table order, since every sound file is present in the content folder.
    front().loadData("configs/sound.txt");
    EXPECT_EQ(names(), (std::vector<std::string>{"steps",         "menu_click",    "coin",         "engine",
                                                "horn",          "ticket",        "letter",       "word",
                                                "surprise",      "battery",       "boost_magnet", "boost_turbo",
                                                "boost_shield",  "boost_doubler", "boost_hit",    "boost_repair",
                                                "boost_brake",   "boost_flyby",   "boost_random", "obstacle_hit",
                                                "enemy_hit",     "crash",         "revive_tick",  "talk"}));
    // "steps" is a set of two buffers whose chances add up to 100.
    EXPECT_EQ(front().findSound("steps")->m_BufferCount, 2u);
    EXPECT_EQ(front().findSound("steps")->totalChance, 100);
    EXPECT_EQ(front().findSound("coin")->m_BufferCount, 1u);
    EXPECT_STREQ(front().findSound("coin")->name, "sounds/coin.ogg");
    EXPECT_EQ(front().findSound("horn")->m_BufferCount, 2u);
    EXPECT_EQ(front().findSound("engine")->power, 80);
    EXPECT_FALSE(logContains("ERROR"));
}

TEST_F(SoundFrontEnd, SealedAndPlainTablesReadAlike) {
    std::string text = sampleTablePlainText();
    writeTable(text, "configs/plain.txt");
    FileBuffer plain(text.data(), text.size());
    // Seals the same plain text that the sample table comes from, so the only difference between
    // the two files is the sealing.
    std::unique_ptr<FileBuffer> sealed = SealedFile::seal(plain, SoundInterface::kTablePassword);
    ASSERT_TRUE(sealed);
    ASSERT_EQ(sealed->saveToFile((bundle.path() + "/data/configs/sealed.txt").c_str()), 1);

    front().loadData("configs/plain.txt");
    std::vector<std::string> fromPlain = names();
    sound.reset();
    front().loadData("configs/sealed.txt");
    EXPECT_EQ(names(), fromPlain);
    // The bundle holds only the copied sound files, and entries whose files are absent are
    // dropped, as with "broken" below. That leaves five names.
    EXPECT_EQ(fromPlain.size(), 5u);

    // The wrong password gives nothing.
    sealed = SealedFile::seal(plain, "another password");
    ASSERT_EQ(sealed->saveToFile((bundle.path() + "/data/configs/other.txt").c_str()), 1);
    sound.reset();
    front().loadData("configs/other.txt");
    EXPECT_TRUE(names().empty());
}

TEST_F(SoundFrontEnd, TableReadingKeepsWhatItCouldRead) {
    // Reading goes on past a stray word and past a missing file. It stops at the tokenizer error
    // on "soundDir sounds", which lacks '=', so "never" is not loaded. "nothing" looks for
    // nothing.sfd under the sound folder and only logs the miss.
    writeTable("soundDir = sounds\n"
               "sounds { steps nothing }\n"
               "[click] { sound = menu_click.wav }\n"
               "stray\n"
               "[click] { sound = coin.wav volume = 10 }\n"
               "[broken] { sound = missing.wav }\n"
               "soundDir sounds\n"  // a tokenizer error ends the reading
               "[never] { sound = horn.ogg }\n");
    front().loadData("configs/sound.txt");
    // Both "click" entries stay in the list, but findSound returns the first one.
    EXPECT_EQ(names(), (std::vector<std::string>{"steps", "click", "click"}));
    EXPECT_TRUE(logContains("[SoundInterface::loadData] invalid token: stray"));
    EXPECT_TRUE(logContains("sounds/nothing.sfd"));
    EXPECT_TRUE(logContains("[SoundInterface::loadData] 'configs/sound.txt': <CTokenizer::Skip>"));
    // The first of two definitions of a name wins.
    EXPECT_STREQ(front().findSound("click")->name, "sounds/menu_click.wav");
}

TEST_F(SoundFrontEnd, MissingTableLeavesOnlyTheDummy) {
    front().loadData("configs/none.txt");
    EXPECT_TRUE(names().empty());
    front().play("menu_click", 0, 1.0f);
    EXPECT_TRUE(logContains("Sound not found menu_click"));
    // With no sound found, the shared dummy handle comes back. It is not registered in _handles,
    // and every call on it does nothing.
    SoundHandle* h = front().createHandle3d("menu_click");
    EXPECT_EQ(h, &front()._dummyHandle);
    EXPECT_TRUE(front()._handles.empty());
    h->play3d(0, true, 1, 2, 3);
    h->setPosition(Vector3(4, 5, 6));
    EXPECT_FALSE(h->isPlaying());
    h->stop();
    front().releaseHandle(h);
    EXPECT_EQ(busyVoices(), 0);
}

TEST_F(SoundFrontEnd, SoundOffSilencesPlaysAndHandles) {
    // With sound = 0 in the options, every channel starts disabled. Plays are dropped and handles
    // get no voice.
    testsupport::writeFile(bundle.path() + "/data/configs/options.txt", std::string("[options]\nsound = 0\n"));
    ConfigStore::instance().loadFile("configs/options.txt", "");
    loadSimpleTable();
    for (const auto& ch : front()._channels)
        EXPECT_FALSE(ch.enabled);
    front().play("click", 1, 1.0f);
    SoundHandle* h = front().createHandle("loop");
    h->play(1, true);
    EXPECT_EQ(h->_voice, nullptr);
    EXPECT_EQ(busyVoices(), 0);

    ConfigStore::instance().resetForTests();
    // The user default alone disables the channels too. It is read when the interface is built,
    // hence the reset.
    platform::setUserDefault("sound_disabled", "1");
    sound.reset();
    EXPECT_FALSE(front()._channels[0].enabled);
    platform::removeUserDefault("sound_disabled");
    sound.reset();
    // Channel 15 is the last valid one.
    EXPECT_TRUE(front()._channels[15].enabled);
    EXPECT_FALSE(front()._channels[15].paused);
}

TEST_F(SoundFrontEnd, SwitchingAChannelOffStopsItsHandles) {
    loadSimpleTable();
    SoundHandle* h = front().createHandle("loop");
    h->play(2, true);
    ASSERT_TRUE(h->isPlaying());
    // The switch takes effect at the next update, which stops the handles on that channel.
    front()._channels[2].enabled = false;
    front().update();
    EXPECT_EQ(h->_voice, nullptr);
    EXPECT_EQ(busyVoices(), 0);
}

TEST_F(SoundFrontEnd, HandlePlaysOnceUntilItsSoundEnds) {
    loadSimpleTable();
    SoundHandle* h = front().createHandle("click");
    h->play(1, false);
    SoundInstance* voice = h->_voice;
    ASSERT_NE(voice, nullptr);
    EXPECT_TRUE(voice->reserved);
    // Playing a handle that is still playing keeps its voice and does not start a second one.
    h->play(1, false);
    EXPECT_EQ(h->_voice, voice);
    EXPECT_EQ(busyVoices(), 1);
    // The sound has ended, but the voice stays reserved to the handle until update frees it.
    ASSERT_TRUE(waitUntil([&] { return !h->isPlaying(); }));
    EXPECT_EQ(h->_voice, voice) << "held until the next update";
    front().update();
    EXPECT_EQ(h->_voice, nullptr);
    EXPECT_FALSE(voice->reserved);
    h->play(1, false);
    EXPECT_NE(h->_voice, nullptr);
}

TEST_F(SoundFrontEnd, PausedChannelKeepsItsHandleVoicesUntilResumed) {
    loadSimpleTable();
    SoundHandle* h = front().createHandle("loop");
    h->play(3, true);
    SoundInstance* voice = h->_voice;
    ASSERT_NE(voice, nullptr);
    front().setChannelPaused(3, true);
    EXPECT_TRUE(voice->IsPaused());
    // Update does not take a paused voice from its handle.
    front().update();
    EXPECT_EQ(h->_voice, voice);
    // Plays on a paused channel start paused.
    SoundHandle* late = front().createHandle3d("loop");
    late->play3d(3, true, 1, 2, 3);
    ASSERT_NE(late->_voice, nullptr);
    EXPECT_TRUE(late->_voice->IsPaused());
    front().play("click", 3, 1.0f);
    front().setChannelPaused(3, false);
    EXPECT_TRUE(h->isPlaying());
    EXPECT_TRUE(late->isPlaying());
    front().update();
    EXPECT_EQ(h->_voice, voice);
    // After the resume three voices are busy: h, late, and the plain play of "click".
    EXPECT_EQ(busyVoices(), 3);

    // stopChannel stops the voices, and the following update clears the handles that held them.
    front().stopChannel(3);
    front().update();
    EXPECT_EQ(h->_voice, nullptr);
    EXPECT_EQ(late->_voice, nullptr);
}

TEST_F(SoundFrontEnd, HandleGetsTheChannelVolumeOnce) {
    loadSimpleTable();
    front().setChannelVolume(2, 0.5f);
    // A change of channel volume also marks the music volume as needing to be applied.
    EXPECT_TRUE(front()._musicVolumeDirty);
    SoundHandle* h = front().createHandle("click");
    h->play(2, false);
    ASSERT_NE(h->_voice, nullptr);
    // The gain is the channel volume times the sound's volume: 0.5 × 0.8 = 0.4. A direct sfx_Play
    // skips the channel and gets 0.8.
    EXPECT_FLOAT_EQ(gainOf(h->_voice), 0.5f * 0.8f);
    SoundInstance* v = sfx_Play(front().findSound("click"), SoundParams());
    EXPECT_FLOAT_EQ(gainOf(v), 0.8f);
}

TEST_F(SoundFrontEnd, PositionalHandleFollowsItsPosition) {
    loadSimpleTable();
    SoundHandle* h = front().createHandle3d("loop");
    h->play3d(4, true, 1, 2, 3);
    ASSERT_NE(h->_voice, nullptr);
    EXPECT_TRUE(h->_voice->Is3D());
    EXPECT_EQ(h->_voice->position[2], 3.0f);
    h->setPosition(Vector3(7, 8, 9));
    EXPECT_EQ(h->_voice->position[0], 7.0f);
    h->stop();
    EXPECT_EQ(h->_voice, nullptr);
    EXPECT_EQ(busyVoices(), 0);
}

TEST_F(SoundFrontEnd, ReleaseRemovesExactlyThatHandle) {
    loadSimpleTable();
    SoundHandle* a = front().createHandle("loop");
    SoundHandle* b = front().createHandle("loop");
    SoundHandle* c = front().createHandle3d("loop");
    b->play(0, true);
    SoundInstance* voice = b->_voice;
    ASSERT_NE(voice, nullptr);
    // Removes only b and keeps a and c in their order. Its voice is stopped and unreserved.
    front().releaseHandle(b);
    EXPECT_EQ(front()._handles, (std::vector<SoundHandle*>{a, c}));
    EXPECT_FALSE(voice->reserved);
    EXPECT_FALSE(voice->IsPlaying());
    front().releaseHandle(b);  // released already: ignored
    EXPECT_TRUE(logContains("[SoundInterface::releaseHandle] unknown handle"));
    // Releasing the dummy handle or null leaves the list unchanged.
    front().releaseHandle(&front()._dummyHandle);
    front().releaseHandle(nullptr);
    EXPECT_EQ(front()._handles.size(), 2u);
}

TEST_F(SoundFrontEnd, ChannelsOutsideTheRangeAreRefused) {
    loadSimpleTable();
    // Channels run from 0 to 15, so 16 and -1 are refused with a log line, and so is 99 for
    // pausing.
    front().play("click", 16, 1.0f);
    front().play("click", -1, 1.0f);
    front().setChannelPaused(99, true);
    SoundHandle* h = front().createHandle("click");
    h->play(16, false);
    EXPECT_EQ(h->_voice, nullptr);
    EXPECT_EQ(busyVoices(), 0);
    EXPECT_TRUE(logContains("[SoundInterface::play] invalid channel 16"));
}

TEST_F(SoundFrontEnd, MusicVolumeAndSwitch) {
    // With no track playing, the volume stays pending through update and is applied when the next
    // track starts.
    front().setMusicVolume(0.6f);
    front().update();
    EXPECT_TRUE(front()._musicVolumeDirty) << "kept for the next track";
    front().playMusic("music/theme.ogg");
    ASSERT_NE(front()._musicPlayer, nullptr);
    EXPECT_NEAR(front()._musicPlayer->GetVolume(), 0.6f, 1e-6);
    EXPECT_STREQ(front()._musicPlayer->GetFileName(), "music/theme.ogg");
    // A change during playback reaches the player only at the next update, which also clears the
    // flag.
    front().setMusicVolume(0.3f);
    EXPECT_NEAR(front()._musicPlayer->GetVolume(), 0.6f, 1e-6);
    front().update();
    EXPECT_FALSE(front()._musicVolumeDirty);
    EXPECT_NEAR(front()._musicPlayer->GetVolume(), 0.3f, 1e-6);
    auto* system = static_cast<CCocoaMusicPlayer*>(front()._musicPlayer)->player();
    ASSERT_NE(system, nullptr);
    EXPECT_TRUE(system->isPlaying());

    front().stopMusic();
    EXPECT_EQ(front()._musicPlayer, nullptr);
    // With music disabled, playMusic creates no player.
    front()._musicEnabled = false;
    front().playMusic("music/theme.ogg");
    EXPECT_EQ(front()._musicPlayer, nullptr);
    front()._musicEnabled = true;
    front().playMusic("music/none.ogg");
    EXPECT_TRUE(logContains("[SoundInterface::playMusic] cannot play 'music/none.ogg'"));
}

// The music player is fed by the front-end's frame update: music that ran dry while frames
// stalled goes on at the next one.
TEST_F(SoundFrontEnd, MusicIsFedByTheFrameUpdate) {
    front().playMusic("music/theme.ogg");
    ASSERT_NE(front()._musicPlayer, nullptr);
    AudioFilePlayer* system = static_cast<CCocoaMusicPlayer*>(front()._musicPlayer)->player();
    ASSERT_NE(system, nullptr);
    // Waits up to five seconds for the first decoded pieces to run out while no update feeds the
    // player.
    ASSERT_TRUE(waitUntil([&] { return !system->isPlaying(); }, 5000)) << "the first pieces play out";
    const uint64_t decoded = system->frames();
    // A single update decodes more frames and playback resumes.
    front().update();
    EXPECT_TRUE(system->isPlaying());
    EXPECT_GT(system->frames(), decoded);
}

}  // namespace
