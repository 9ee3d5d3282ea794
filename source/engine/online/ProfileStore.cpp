#include "engine/online/ProfileStore.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/crypto.h"
#include "engine/online/SafeFiles.h"
#include "engine/utils.h"

namespace {
const char* const kAccessChunk = "fbaccess";
}

const char* const ProfileStore::kDigestChunk = "digest";

ProfileStore::ProfileStore() {
    // Before any file is named, the chunk data holds only the empty access mark.
    _chunks.get(kAccessChunk);
}

ProfileStore::~ProfileStore() {}

void ProfileStore::setFile(const std::string& path, const std::string& magic, const std::string& password) {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    _path = path;
    _magic = magic;
    _password = password;
}

void ProfileStore::registerChunk(const std::string& name, IProfileChunk* chunk, bool owned) {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    unregisterChunk(name);
    _registry[name] = std::make_pair(owned, chunk);
    if (_loaded && chunk) {
        FileBuffer& buffer = _chunks.get(name);
        buffer.seek(0, 0);
        chunk->onLoad(name, buffer);
    }
}

void ProfileStore::unregisterChunk(const std::string& name) {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    auto it = _registry.find(name);
    if (it == _registry.end())
        return;
    std::pair<bool, IProfileChunk*> entry = it->second;
    _registry.erase(it);
    if (entry.first)
        delete entry.second;
}

std::string ProfileStore::accessMark() const {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    return _accessMark;
}

void ProfileStore::setAccessMark(const std::string& mark) {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    _accessMark = mark;
}

namespace {

// The chunk map's layout walked strictly: every count, length and size read whole, every block
// there in full and nothing after the last one. The reader itself takes what it can; this tells a
// damaged file from a whole one.
bool isWholeChunkMap(const uint8_t* p, uint64_t size) {
    uint64_t at = 0;
    auto take = [&](uint64_t n, uint64_t& v) {
        if (size - at < n)
            return false;
        v = 0;
        for (uint64_t i = n; i-- > 0;)
            v = (v << 8) | p[at + i];
        at += n;
        return true;
    };
    uint64_t count = 0;
    if (!take(2, count))
        return false;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t nameLength = 0, dataSize = 0;
        if (!take(2, nameLength) || size - at < nameLength)
            return false;
        at += nameLength;
        if (!take(8, dataSize) || size - at < dataSize)
            return false;
        at += dataSize;
    }
    return at == size;
}

// MD5 of the chunk map as written, without the digest chunk itself.
std::string chunkMapDigest(const ProfileChunkMap& chunks) {
    FileBuffer bytes;
    ProfileChunkMap::write(bytes, chunks);
    uint8_t digest[crypto::Md5Size];
    if (!crypto::md5(bytes.data(), (size_t)bytes.size(), digest))
        return std::string();
    return std::string((const char*)digest, sizeof(digest));
}

}  // namespace

// Reads the file into `into`. `replace` tells whether its chunk map is to replace the chunk data
// (the content began with the magic and is whole). A file that is there but cannot be understood
// is moved aside.
bool ProfileStore::readFile(ProfileChunkMap& into, bool& replace) {
    replace = false;
    if (_path.empty())
        return false;
    // A save killed between writing and renaming leaves its temporary file; the real file is intact.
    if (::unlink(durableTempPath(_path).c_str()) == 0)
        Logger::message("[ProfileStore::loadProfile] dropped an unfinished save of '%s'", _path.c_str());
    struct stat st;
    const bool exists = ::stat(_path.c_str(), &st) == 0;
    const int statError = exists ? 0 : errno;
    const bool isFile = exists && S_ISREG(st.st_mode);

    // No file is a first start, not an error: nothing to read and nothing to report.
    if (!exists && statError == ENOENT)
        return false;
    auto damaged = [&](const char* why) {
        Logger::error("[ProfileStore::loadProfile] '%s' %s", _path.c_str(), why);
        if (isFile)
            moveFileAside(_path);
        return false;
    };
    // A profile is a few kilobytes: a huge one is damage, and reading it whole would stall the start.
    if (isFile && (uint64_t)st.st_size > kMaxFileSize)
        return damaged("is far larger than any profile; it is not read");
    FileBuffer content;
    if (!content.loadSealed(_path.c_str(), _password.c_str(), kMaxFileSize)) {
        if (isFile)
            moveFileAside(_path);
        return false;
    }
    if (content.size() < _magic.size() + 2 || std::memcmp(content.data(), _magic.data(), _magic.size()) != 0) {
        if (content.size() < _magic.size() + 2 && (content.size() == 0 || std::memcmp(content.data(), _magic.data(),
                                                                            (size_t)content.size()) == 0))
            return damaged("is cut short");
        return damaged("is no profile of this game (or sealed with another password)");
    }
    const uint8_t* map = content.data() + _magic.size();
    const uint64_t mapSize = content.size() - _magic.size();
    if (!isWholeChunkMap(map, mapSize))
        return damaged("is damaged: its chunks run past its end or are cut short");
    content.seek(0, (int64_t)_magic.size());
    ProfileChunkMap::read(into, content);
    // Profiles written before the digest was kept have none; they load as they are.
    if (FileBuffer* digest = into.find(kDigestChunk)) {
        std::string stored;
        digest->toString(stored);
        into.erase(kDigestChunk);
        if (stored.size() != crypto::Md5Size || stored != chunkMapDigest(into)) {
            into.clear();
            return damaged("is damaged: its content does not match its digest");
        }
    }
    replace = true;
    return true;
}

void ProfileStore::loadProfile() {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    ProfileChunkMap fresh;
    bool replace = false;
    readFile(fresh, replace);
    if (replace)
        _chunks = std::move(fresh);

    FileBuffer& access = _chunks.get(kAccessChunk);
    access.seek(0, 0);
    _accessMark = FileBuffer::readString(access);
    access.seek(0, 0);

    for (auto& entry : _registry) {
        FileBuffer& buffer = _chunks.get(entry.first);
        buffer.seek(0, 0);
        if (entry.second.second)
            entry.second.second->onLoad(entry.first, buffer);
    }
    _loaded = true;
}

bool ProfileStore::saveProfile() {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    FileBuffer& access = _chunks.get(kAccessChunk);
    access.clear();
    FileBuffer::writeString(access, _accessMark);
    access.seek(0, 0);

    for (auto& entry : _registry) {
        FileBuffer& buffer = _chunks.get(entry.first);
        buffer.clear();
        if (entry.second.second)
            entry.second.second->onSave(entry.first, buffer);
    }

    // The digest covers every other chunk; it is made anew on every save and never kept in memory.
    _chunks.erase(kDigestChunk);
    const std::string digest = chunkMapDigest(_chunks);
    FileBuffer content;
    if (!_magic.empty())
        content.write(_magic.data(), _magic.size());
    if (digest.empty()) {
        Logger::error("[ProfileStore::saveProfile] no digest could be made; '%s' is written without one", _path.c_str());
        ProfileChunkMap::write(content, _chunks);
    } else {
        _chunks.get(kDigestChunk).write(digest.data(), digest.size());
        ProfileChunkMap::write(content, _chunks);
        _chunks.erase(kDigestChunk);
    }

    bool written = false;
    if (!_path.empty()) {
        std::unique_ptr<FileBuffer> sealed = SealedFile::seal(content, _password.c_str());
        if (sealed)
            written = writeFileDurably(_path, sealed->data(), (size_t)sealed->size());
        else {
            Logger::error("[ProfileStore::saveProfile] sealing failed, '%s' not written", _path.c_str());
            recordSaveOutcome(_path, false, "sealing failed");
        }
    }
    bool inStep = true;
    for (auto& entry : _registry)
        if (entry.second.second && !entry.second.second->onSaved(entry.first, written))
            inStep = false;
    return written && inStep;
}
