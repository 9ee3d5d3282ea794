/*
 * Keeps the game's named sounds, read from a sealed sound table, and plays them on sixteen
 * channels through the sfx layer. A sound can play fire-and-forget through play(), or through a
 * SoundHandle that this interface allocates, lists and deletes. Each handle points back to its
 * owner and reads its channel's enabled and paused flags before it starts a voice, and marks the
 * voice reserved while it holds it. update() is meant for every frame: it lets go of voices whose
 * channel was switched off or whose sound ended, and it sends a changed music volume to the music
 * player. Unknown names get a shared dummy handle that never plays.
 */
#include "game/ZelvanSoundInterface.h"

#include <algorithm>
#include <cstring>

#include "engine/ConfigStore.h"
#include "engine/FileBuffer.h"
#include "engine/file.h"
#include "engine/platform.h"
#include "engine/sound/MusicPlayer.h"
#include "engine/sound/SoundBuffer.h"
#include "engine/sound/sfx.h"
#include "engine/tokenizer.h"
#include "engine/utils.h"

// Passed to FileBuffer::loadSealed when readTable opens the sound table.
const char* const SoundInterface::kTablePassword = "Qp8Sc3Vj0An5Mh3Q";

namespace {

// Loops passed to the music player: the track plays until it is stopped.
const int kEndlessLoops = 2147483647;

// Accepts 0 to ChannelCount - 1, that is 0..15. Any other value is logged with the caller's tag
// and refused; for example, 16 logs "invalid channel 16".
bool validChannel(int channel, const char* where) {
    if (channel >= 0 && channel < SoundInterface::ChannelCount)
        return true;
    Logger::error("[%s] invalid channel %d", where, channel);
    return false;
}

// An empty directory leaves the name as it is: ("", "hit.sfd") gives "hit.sfd", and ("sfx",
// "hit.sfd") gives "sfx/hit.sfd".
std::string joinPath(const std::string& directory, const std::string& name) {
    return directory.empty() ? name : directory + "/" + name;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// SoundHandle

void SoundHandle::start(int channel, bool loop, const float* position) {
    // A handle holds at most one voice. Starting while a voice is held does nothing, and so does
    // starting a handle with no sound (the dummy) or no owner.
    if (_voice || !_sound || !_owner)
        return;
    // Both play and play3d log under the "SoundHandle::play" tag.
    if (!validChannel(channel, "SoundHandle::play"))
        return;
    const SoundInterface::Channel& ch = _owner->_channels[channel];
    // Sound switched off silences handles too.
    if (!ch.enabled)
        return;
    SoundParams params;
    // The handle's own flags, such as FlagPositional for handles from createHandle3d, are kept,
    // and looping is added only on request.
    params.flags = _flags | (loop ? (uint32_t)SoundLoop : 0u);
    // The channel's volume is applied by the sound system itself; passing it here as well
    // would apply it twice.
    params.volume = 1.0f;
    params.pitch = 1.0f;
    // The group is the channel number, which lets the channel-wide sfx group calls in
    // SoundInterface reach this voice.
    params.group = channel;
    // Only play3d passes a position. play leaves params.position as SoundParams sets it.
    if (position)
        std::memcpy(params.position, position, sizeof(params.position));
    // When sfx_Play gives no voice, the handle stays idle and _channel stays -1.
    _voice = sfx_Play(_sound, params);
    if (!_voice)
        return;
    // A voice started on a paused channel is paused at once, so it waits along with the rest of
    // that channel.
    if (ch.paused)
        _voice->Pause();
    // The reserved mark is cleared again in stop(). _channel is set only once a voice exists,
    // which is what update() checks against the channel's enabled flag.
    _voice->reserved = 1;
    _channel = channel;
}

void SoundHandle::play(int channel, bool loop) { start(channel, loop, nullptr); }

void SoundHandle::play3d(int channel, bool loop, float x, float y, float z) {
    const float position[3] = {x, y, z};
    start(channel, loop, position);
}

// Without a voice this returns at once, so repeated calls do nothing.
void SoundHandle::stop() {
    if (!_voice)
        return;
    _voice->reserved = 0;
    _voice->Stop();
    _voice = nullptr;
    _channel = -1;
}

// A paused voice counts as not playing here, even though update() keeps it for the handle.
bool SoundHandle::isPlaying() { return _voice && _voice->IsPlaying(); }

// Moves only a voice that is already held. A position set before play is not remembered.
void SoundHandle::setPosition(const Vector3& position) {
    if (_voice)
        _voice->SetPosition(position.x, position.y, position.z);
}

// ---------------------------------------------------------------------------------------------
// SoundInterface

SoundInterface& SoundInterface::get() {
    static SoundInterface* instance = new SoundInterface();
    return *instance;
}

SoundInterface::SoundInterface() {
    bool soundOn = ConfigStore::instance().getFloat("options.sound", 1.0f) != 0.0f &&
                   !getUserDefaultBool("sound_disabled");
    for (Channel& ch : _channels) {
        ch.enabled = soundOn;
        ch.paused = false;
    }
    // The dummy handle gets this owner, but its null sound still makes start() return before
    // anything plays.
    _dummyHandle._owner = this;
}

// Stops the music, then stops and deletes every listed handle. Pointers handed out by createHandle
// are invalid after this.
SoundInterface::~SoundInterface() {
    stopMusic();
    for (SoundHandle* handle : _handles) {
        handle->stop();
        delete handle;
    }
    _handles.clear();
    _namedSounds.clear();
}

void SoundInterface::loadData(const char* name) {
    // A documents' copy of the table that does not read whole, or names no sound, gives way to
    // the bundle's file; none of the sounds it gave stay.
    const bool copy = File::readsDataCopy(name);
    // before is the count from earlier loads. resize(before) therefore drops only the sounds that
    // this failed reading added.
    const size_t before = _namedSounds.size();
    std::string why;
    LogHold held(copy);
    if (!readTable(name, why) && copy) {
        _namedSounds.resize(before);
        // The table is read again, from the bundle, only when the copy is set aside. The outcome
        // of that second reading is not checked.
        if (File::setAsideDataCopy(name, "SoundInterface::loadData", why, &held))
            readTable(name, why);
    }
}

// Opens the resolved path as a sealed file and tokenizes it with comments and quotes kept. Three
// top-level forms are read. "soundDir <dir>" sets the directory for later entries. "sounds { a b
// }" loads each name from <dir>/<name>.sfd. "[name] { ... }" hands the tokenizer to
// SoundBuffer::LoadFromMemory, which reads an inline definition.
bool SoundInterface::readTable(const char* name, std::string& why) {
    std::string path;
    File::resolvePath(path, name, StoreRead);
    FileBuffer table;
    if (!table.loadSealed(path.c_str(), kTablePassword)) {
        why = "cannot be read";
        return false;
    }
    CTokenizer tokenizer;
    tokenizer.OpenMemory(table.data(), (uint32_t)table.size(),
                         CTokenizer::FlagComments | CTokenizer::FlagQuotes | CTokenizer::FlagKeepQuotes);
    const size_t before = _namedSounds.size();
    std::string soundDir;
    // whole turns false on any unknown top-level token or on a tokenizer exception. Reading goes
    // on past an unknown token, but an exception ends it.
    bool whole = true;
    try {
        while (const char* token = tokenizer.Next(0)) {
            size_t length = std::strlen(token);
            // soundDir affects only the entries that follow it in the file.
            if (std::strcmp(token, "soundDir") == 0) {
                soundDir = tokenizer.ReadToken();
            } else if (std::strcmp(token, "sounds") == 0) {
                // The brace is taken without being checked. Names are then read until a closing
                // brace or the end of input.
                tokenizer.NextToken();  // the opening brace
                while (const char* entry = tokenizer.Next(0)) {
                    if (std::strcmp(entry, "}") == 0)
                        break;
                    std::string soundName = entry;
                    // For example, after "soundDir sfx" the entry "jump" loads sfx/jump.sfd under
                    // the name "jump". A file that fails to load is skipped without marking the
                    // table incomplete.
                    addSound(joinPath(soundDir, soundName + ".sfd").c_str(), soundName.c_str());
                }
            } else if (length >= 2 && token[0] == '[' && token[length - 1] == ']') {
                std::string soundName(token + 1, length - 2);
                tokenizer.NextToken();  // the opening brace
                std::unique_ptr<SoundBuffer> sound(new SoundBuffer());
                // A definition that fails to load is dropped, and the table still counts as whole.
                if (sound->LoadFromMemory(soundDir.c_str(), tokenizer))
                    _namedSounds.push_back(NamedSound{soundName, std::move(sound)});
            } else {
                Logger::error("[SoundInterface::loadData] invalid token: %s", token);
                whole = false;
            }
        }
    } catch (const CTokenizerException& e) {
        Logger::error("[SoundInterface::loadData] '%s': %s", name ? name : "", e.GetMessage());
        whole = false;
    }
    // why stays empty only when the reading was whole and added at least one sound. A whole file
    // holding only a soundDir line reports "names no sound".
    if (!whole)
        why = "does not read whole";
    else if (_namedSounds.size() == before)
        why = "names no sound";
    return why.empty();
}

// A null name is stored as empty. Duplicate names are all kept, but findSound returns the
// earliest.
void SoundInterface::addSound(const char* path, const char* name) {
    std::unique_ptr<SoundBuffer> sound(new SoundBuffer());
    if (sound->Load(path))
        _namedSounds.push_back(NamedSound{name ? name : "", std::move(sound)});
}

SoundBuffer* SoundInterface::findSound(const char* name) const {
    if (!name)
        return nullptr;
    for (const NamedSound& named : _namedSounds) {
        if (named.name == name)
            return named.sound.get();
    }
    return nullptr;
}

// Fire-and-forget: the voice is not kept, so only stopChannel or the channel's pause reach it
// later. Of the params, only pitch and group are set here.
void SoundInterface::play(const char* name, int channel, float pitch) {
    if (!validChannel(channel, "SoundInterface::play") || !_channels[channel].enabled)
        return;
    SoundBuffer* sound = findSound(name);
    if (!sound) {
        Logger::message("Sound not found %s", name ? name : "");
        return;
    }
    SoundParams params;
    params.pitch = pitch;
    params.group = channel;
    SoundInstance* voice = sfx_Play(sound, params);
    if (voice && _channels[channel].paused)
        voice->Pause();
}

// Each real handle is allocated on the heap and listed, so update() can watch it and the
// destructor can free it. It is given back through releaseHandle.
SoundHandle* SoundInterface::makeHandle(const char* name, uint32_t flags) {
    SoundBuffer* sound = findSound(name);
    // The dummy handle is never released, so it is not listed either.
    if (!sound)
        return &_dummyHandle;
    SoundHandle* handle = new SoundHandle();
    handle->_flags = flags;
    handle->_sound = sound;
    handle->_owner = this;
    _handles.push_back(handle);
    return handle;
}

SoundHandle* SoundInterface::createHandle(const char* name) { return makeHandle(name, 0); }

SoundHandle* SoundInterface::createHandle3d(const char* name) {
    return makeHandle(name, SoundHandle::FlagPositional);
}

// Null and the dummy handle are ignored. A pointer not in the list is only logged, so releasing
// the same handle twice logs the second time.
void SoundInterface::releaseHandle(SoundHandle* handle) {
    if (!handle || handle == &_dummyHandle || _handles.empty())
        return;
    auto it = std::find(_handles.begin(), _handles.end(), handle);
    if (it == _handles.end()) {
        Logger::error("[SoundInterface::releaseHandle] unknown handle %p", (void*)handle);
        return;
    }
    _handles.erase(it);
    handle->stop();
    delete handle;
}

// Each call replaces the player. The old track is stopped and deleted, and a new player is made
// even if the new track then fails to play.
void SoundInterface::playMusic(const char* name) {
    if (!_musicEnabled)
        return;
    stopMusic();
    _musicPlayer = createMusicPlayer();
    if (!_musicPlayer->Play(name, kEndlessLoops, _musicVolume))
        Logger::error("[SoundInterface::playMusic] cannot play '%s'", name ? name : "");
}

void SoundInterface::stopMusic() {
    if (!_musicPlayer)
        return;
    _musicPlayer->Stop();
    delete _musicPlayer;
    _musicPlayer = nullptr;
}

// Only stores the value. The player receives it in the next update() that finds a player.
void SoundInterface::setMusicVolume(float volume) {
    _musicVolume = volume;
    _musicVolumeDirty = true;
}

// Goes to the sfx group at once, without a channel check, and also marks the music volume to be
// sent again.
void SoundInterface::setChannelVolume(int channel, float volume) {
    sfx_SetGroupVolume(channel, volume);
    _musicVolumeDirty = true;
}

// Only a real change reaches sfx. The stored flag lets handles and play() pause voices they start
// later on a paused channel.
void SoundInterface::setChannelPaused(int channel, bool paused) {
    if (!validChannel(channel, "SoundInterface::setChannelPaused") || _channels[channel].paused == paused)
        return;
    _channels[channel].paused = paused;
    if (paused)
        sfx_PauseGroup(channel);
    else
        sfx_ResumeGroup(channel);
}

// No channel check, and the enabled and paused flags are not touched. Handles whose voices end
// this way let go of them in the next update().
void SoundInterface::stopChannel(int channel) { sfx_StopGroup(channel); }

void SoundInterface::update() {
    for (SoundHandle* handle : _handles) {
        SoundInstance* voice = handle->_voice;
        if (!voice)
            continue;
        // A paused voice is kept for its handle: it goes on when its channel resumes.
        bool switchedOff = handle->_channel >= 0 && !_channels[handle->_channel].enabled;
        // For example, a voice whose sound has ended is neither playing nor paused, so stop()
        // clears its reservation and the handle can start again.
        if (switchedOff || (!voice->IsPlaying() && !voice->IsPaused()))
            handle->stop();
    }
    if (_musicPlayer) {
        _musicPlayer->Update();
        // The flag is cleared only while a player exists, so a volume set with no music playing is
        // still sent once the next player runs.
        if (_musicVolumeDirty) {
            _musicVolumeDirty = false;
            _musicPlayer->SetVolume(_musicVolume);
        }
    }
}
