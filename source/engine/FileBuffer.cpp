/*
 * Holds a file's bytes in a growable heap block with a read/write position, loads and saves them
 * whole, and wraps them in a password-sealed container. Loading takes only a regular file within a
 * size bound, measures it and reads it in one go; loadSealed then unseals it when it starts with
 * the container's tag, and keeps a plain file as read. Sealing derives a key and IV from the
 * password and a random salt, pads the data to the cipher's block alignment, and writes the tag,
 * the salt and the pad count ahead of the cipher text. Unsealing checks that header before it
 * decrypts anything. Strings are stored as a two-byte little-endian length followed by their
 * bytes, and md5Hex renders a digest as lowercase hex.
 */
#include "engine/FileBuffer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/crypto.h"
#include "engine/file.h"
#include "engine/utils.h"

// The tag that opens every sealed container; isSealed, loadSealed and unseal compare its eight
// bytes at offset 0.
const char SealedFile::kMagic[8] = {'k', 'a', 'v', 'e', 'l', 'D', 'A', 'T'};

// ---------------------------------------------------------------------------------------------
// FileBuffer

FileBuffer::FileBuffer() {}

FileBuffer::FileBuffer(const void* data, uint64_t size) { assign(data, size); }

FileBuffer::~FileBuffer() { clear(); }

FileBuffer::FileBuffer(FileBuffer&& other) noexcept
    : _data(other._data), _size(other._size), _position(other._position), _capacity(other._capacity) {
    // Leaves the source empty, so its destructor frees nothing and the block has a single owner.
    other._data = nullptr;
    other._size = other._position = other._capacity = 0;
}

FileBuffer& FileBuffer::operator=(FileBuffer&& other) noexcept {
    // Without this check, moving a buffer into itself would free the block before copying its own
    // pointer.
    if (this != &other) {
        clear();
        _data = other._data;
        _size = other._size;
        _position = other._position;
        _capacity = other._capacity;
        other._data = nullptr;
        other._size = other._position = other._capacity = 0;
    }
    return *this;
}

void FileBuffer::clear() {
    std::free(_data);
    _data = nullptr;
    _size = 0;
    _position = 0;
    _capacity = 0;
}

// Grows the block and never shrinks it. On failure the old block and capacity stay as they were,
// because realloc keeps the original block when it fails.
bool FileBuffer::reserve(uint64_t capacity) {
    if (capacity <= _capacity)
        return true;
    // realloc takes a size_t, so on a platform where size_t is 32 bits a larger request is refused
    // here rather than cut short.
    if (capacity > (uint64_t)SIZE_MAX)
        return false;
    void* grown = std::realloc(_data, (size_t)capacity);
    if (!grown)
        return false;
    _data = static_cast<uint8_t*>(grown);
    _capacity = capacity;
    return true;
}

bool FileBuffer::assign(const void* data, uint64_t size) {
    clear();
    // Empty data leaves an empty buffer whose data pointer may be null.
    if (size == 0)
        return true;
    if (!reserve(size)) {
        Logger::error("[FileBuffer::assign] out of memory (%llu bytes)", (unsigned long long)size);
        return false;
    }
    std::memcpy(_data, data, (size_t)size);
    _size = size;
    return true;
}

bool FileBuffer::isSealed() const {
    // A buffer shorter than 16 bytes never counts as sealed, even when it starts with the tag.
    return _size >= 16 && std::memcmp(_data, SealedFile::kMagic, sizeof(SealedFile::kMagic)) == 0;
}

int FileBuffer::loadFromFile(const char* path, uint64_t maxBytes) {
    clear();
    // Only a regular file is read: a folder measures as an absurd length, and a pipe put where a
    // file belongs would block the open until some other program wrote to it. A file far larger
    // than its kind is refused by the size the open finds.
    const char* refused = nullptr;
    FILE* f = path ? openRegularFile(path, "rb", &refused, false, maxBytes) : nullptr;
    if (!f) {
        if (refused)
            Logger::error("[FileBuffer::loadFromFile] '%s' %s; it is not read", path, refused);
        else
            Logger::error("FileBuffer::loadFromFile() can't open:%s", path ? path : "(null)");
        return 0;
    }
    // Stays -1 when either seek fails, so a stream that cannot be measured or rewound is refused
    // below.
    int64_t length = -1;
    if (fseeko(f, 0, SEEK_END) == 0) {
        length = (int64_t)ftello(f);
        if (fseeko(f, 0, SEEK_SET) != 0)
            length = -1;
    }
    if (length < 0) {
        Logger::error("[FileBuffer::loadFromFile] can't measure '%s': %s", path, std::strerror(errno));
        std::fclose(f);
        return 0;
    }
    // Grown past the bound since it was opened: refused as it would have been then.
    if (maxBytes > 0 && (uint64_t)length > maxBytes) {
        Logger::error("[FileBuffer::loadFromFile] '%s' is too large (%lld bytes; at most %llu); it is not read", path,
                      (long long)length, (unsigned long long)maxBytes);
        std::fclose(f);
        return 0;
    }
    // An empty file reserves nothing and loads as size 0 with a null data pointer, which still
    // counts as success.
    if (length > 0 && !reserve((uint64_t)length)) {
        Logger::error("[FileBuffer::loadFromFile] out of memory for '%s' (%lld bytes)", path, (long long)length);
        std::fclose(f);
        return 0;
    }
    size_t got = length > 0 ? std::fread(_data, 1, (size_t)length, f) : 0;
    std::fclose(f);
    // A file that grew after it was measured is read only up to the measured length, so this check
    // catches only a shrunken file.
    if ((int64_t)got != length) {
        // A file that shrank under us: nothing half-read is handed on.
        Logger::error("[FileBuffer::loadFromFile] short read of '%s': %llu of %lld bytes", path,
                      (unsigned long long)got, (long long)length);
        clear();
        return 0;
    }
    _size = (uint64_t)length;
    return 1;
}

int FileBuffer::loadSealed(const char* path, const char* password, uint64_t maxBytes) {
    if (!loadFromFile(path, maxBytes))
        return 0;
    // A file without the tag is returned as read; plain and sealed files load through the same
    // call.
    if (_size < 16 || std::memcmp(_data, SealedFile::kMagic, sizeof(SealedFile::kMagic)) != 0)
        return 1;
    std::unique_ptr<FileBuffer> plain = SealedFile::unseal(*this, password);
    if (!plain) {
        // Whatever unseal refused, whether a bad header, a failed key derivation or a cipher
        // error, ends up here as one message, and the buffer is emptied.
        Logger::error("[FileBuffer::loadSealed] damaged sealed file '%s'", path);
        clear();
        return 0;
    }
    *this = std::move(*plain);
    _position = 0;
    return 1;
}

// A file is replaced whole or not at all: the bytes go to a temporary file beside it, reach the
// disk, and only then take the file's name. A crash or a full disk in between leaves the old file,
// and the call reports the failure.
int FileBuffer::saveToFile(const char* path) const {
    // Returns 1 only when a path is given and the durable write succeeds; a null path gives 0
    // without any write.
    return path && writeFileDurably(path, _data, (size_t)_size) ? 1 : 0;
}

int FileBuffer::saveSealed(const char* path, const char* password) const {
    // Data that is sealed already goes out as it is: sealing twice would leave a reader
    // with a container inside a container.
    if (isSealed())
        return saveToFile(path);
    std::unique_ptr<FileBuffer> sealed = SealedFile::seal(*this, password);
    if (!sealed) {
        // The file on disk is left alone rather than replaced by nothing.
        Logger::error("[FileBuffer::saveSealed] sealing failed, '%s' not written", path ? path : "(null)");
        return 0;
    }
    return sealed->saveToFile(path);
}

// whence follows the stdio convention: 0 is from the start, 1 from the current position, 2 from
// the end. Any other value leaves the position unchanged. The result is always held to [0, size].
void FileBuffer::seek(int whence, int64_t offset) {
    uint64_t base;
    switch (whence) {
    case 0: base = 0; break;
    case 1: base = _position; break;
    case 2: base = _size; break;
    default: return;
    }
    if (offset < 0) {
        // Negating offset + 1 before adding 1 avoids overflow at INT64_MIN. For offset -5 this
        // gives 4 + 1 = 5 bytes back, and going back past the start clamps to 0.
        uint64_t back = (uint64_t)(-(offset + 1)) + 1;
        _position = back > base ? 0 : base - back;
    } else {
        uint64_t ahead = (uint64_t)offset;
        // The position never exceeds the size, so size - base does not wrap. Seeking past the end
        // clamps to the end.
        _position = ahead > _size - base ? _size : base + ahead;
    }
}

void FileBuffer::toString(std::string& out) const {
    if (_data)
        out.assign(reinterpret_cast<const char*>(_data), (size_t)_size);
    else
        out.clear();
}

// Inserts at the position instead of overwriting. The bytes after the position shift right by
// count, and the position ends just after the new bytes.
bool FileBuffer::write(const void* data, uint64_t count) {
    if (count == 0)
        return true;
    if (count > UINT64_MAX - _size)
        return false;
    uint64_t needed = _size + count;
    if (needed > _capacity) {
        // Capacity grows by half first, so repeated small writes are amortised. If that larger
        // block cannot be had, the exact size needed is tried.
        uint64_t grown = _capacity + _capacity / 2;
        if (!reserve(grown > needed ? grown : needed) && !reserve(needed)) {
            Logger::error("[FileBuffer::write] out of memory (%llu bytes)", (unsigned long long)needed);
            return false;
        }
    }
    if (_position < _size)
        std::memmove(_data + _position + count, _data + _position, (size_t)(_size - _position));
    std::memcpy(_data + _position, data, (size_t)count);
    _size += count;
    _position += count;
    return true;
}

uint64_t FileBuffer::read(void* destination, uint64_t count) {
    // Copies at most what remains after the position. For example, a request of 10 with 4 bytes
    // left copies 4 and returns 4.
    uint64_t n = count < remaining() ? count : remaining();
    if (n > 0)
        std::memcpy(destination, _data + _position, (size_t)n);
    _position += n;
    return n;
}

void FileBuffer::writeString(FileBuffer& buffer, const std::string& text) {
    // The length is stored low byte first; 300 is written as the bytes 44 and 1.
    uint16_t length = (uint16_t)(text.size() & 0xFFFF);
    uint8_t le[2] = {(uint8_t)(length & 0xFF), (uint8_t)(length >> 8)};
    buffer.write(le, 2);
    buffer.write(text.data(), length);
}

std::string FileBuffer::readString(FileBuffer& buffer) {
    uint8_t le[2];
    // With fewer than two bytes left the result is the empty string, though a single leftover byte
    // is still consumed.
    if (buffer.read(le, 2) != 2)
        return std::string();
    uint64_t length = (uint64_t)le[0] | ((uint64_t)le[1] << 8);
    // A length past the end of the data is cut to what remains, so a truncated buffer yields a
    // shorter string instead of a read past the end.
    if (length > buffer.remaining())
        length = buffer.remaining();
    std::string text(length ? reinterpret_cast<const char*>(buffer.data() + buffer.position()) : "", (size_t)length);
    buffer.seek(1, (int64_t)length);
    return text;
}

// ---------------------------------------------------------------------------------------------
// SealedFile

namespace {

struct KeyMaterial {
    uint8_t bytes[SealedFile::KeyMaterialSize];
};

bool deriveKey(const char* password, const uint8_t* salt, KeyMaterial& km) {
    // A null password is taken as the empty one, so sealing and unsealing with null agree.
    const char* pw = password ? password : "";
    return crypto::pbkdf2HmacMd5(pw, std::strlen(pw), salt, SealedFile::SaltSize, SealedFile::Pbkdf2Iterations,
                                 km.bytes, sizeof(km.bytes));
}

// Sealing and unsealing must cut the key and the IV from the same material; `caller` names the
// operation in the messages.
bool startCipher(crypto::BlowfishCbc& cipher, crypto::BlowfishCbc::Direction direction, const char* password,
                 const uint8_t* salt, const char* caller) {
    KeyMaterial km;
    if (!deriveKey(password, salt, km)) {
        Logger::error("[SealedFile::%s] key derivation failed", caller);
        return false;
    }
    // The key and the IV are two slices of the same derived material. KeySize is given in bytes
    // and the cipher takes bits.
    if (!cipher.start(direction, km.bytes + SealedFile::KeyOffset, SealedFile::KeySize * 8,
                      km.bytes + SealedFile::IvOffset)) {
        Logger::error("[SealedFile::%s] cipher set-up failed", caller);
        return false;
    }
    return true;
}

// Little-endian: bytes 0 to 7 hold the value from least to most significant. getU64 reverses this.
void putU64(uint8_t* at, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        at[i] = (uint8_t)(v >> (8 * i));
}

uint64_t getU64(const uint8_t* at) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= (uint64_t)at[i] << (8 * i);
    return v;
}

}  // namespace

std::unique_ptr<FileBuffer> SealedFile::seal(const FileBuffer& buffer, const char* password) {
    uint8_t salt[SaltSize];
    for (int i = 0; i < SaltSize; ++i)
        salt[i] = (uint8_t)(std::rand() & 0xFF);

    crypto::BlowfishCbc cipher;
    if (!startCipher(cipher, crypto::BlowfishCbc::Encrypt, password, salt, "seal"))
        return nullptr;

    const uint64_t size = buffer.size();
    // Pads only up to the next multiple of BlockAlign. For a size that is already a multiple, the
    // outer modulo turns BlockAlign into 0, so no pad is added.
    const uint64_t pad = (BlockAlign - size % BlockAlign) % BlockAlign;
    const uint64_t plainSize = size + pad;

    std::unique_ptr<FileBuffer> out(new FileBuffer);
    if (!out->reserve(HeaderSize + plainSize)) {
        Logger::error("[SealedFile::seal] out of memory (%llu bytes)", (unsigned long long)(HeaderSize + plainSize));
        return nullptr;
    }
    // Header layout: the tag at 0, the salt at 8, and the pad count as a little-endian u64 at 16.
    // The cipher text starts at HeaderSize.
    uint8_t* dst = out->_data;
    std::memcpy(dst, kMagic, sizeof(kMagic));
    std::memcpy(dst + 8, salt, SaltSize);
    putU64(dst + 16, pad);
    dst += HeaderSize;

    // Whole pieces straight from the source, then the tail with its padding.
    const uint8_t* src = buffer.data();
    // The length of the largest run of full pieces, which are encrypted straight from the source
    // without a copy.
    const uint64_t wholeBytes = size - size % PieceSize;
    for (uint64_t at = 0; at < wholeBytes; at += PieceSize) {
        if (!cipher.process(src + at, dst + at, PieceSize))
            return nullptr;
    }
    const uint64_t tailSource = size - wholeBytes;
    const uint64_t tailSize = tailSource + pad;  // at most one piece, a multiple of 32
    if (tailSize > 0) {
        uint8_t tail[PieceSize];
        // The leftover bytes are copied into a local piece so the pad bytes can follow them
        // without touching the source.
        std::memcpy(tail, src + wholeBytes, (size_t)tailSource);
        std::memset(tail + tailSource, kPadByte, (size_t)pad);
        if (!cipher.process(tail, dst + wholeBytes, (size_t)tailSize))
            return nullptr;
    }
    out->_size = HeaderSize + plainSize;
    out->_position = 0;
    return out;
}

std::unique_ptr<FileBuffer> SealedFile::unseal(const FileBuffer& buffer, const char* password) {
    const uint8_t* src = buffer.data();
    const uint64_t size = buffer.size();
    if (size < sizeof(kMagic) || std::memcmp(src, kMagic, sizeof(kMagic)) != 0) {
        Logger::error("[SealedFile::unseal] not a sealed container");
        return nullptr;
    }
    // The tag is checked before the length, so input that is not a container and a cut header
    // produce different messages.
    if (size < HeaderSize) {
        Logger::error("[SealedFile::unseal] container cut short: %llu bytes, header needs %d",
                      (unsigned long long)size, (int)HeaderSize);
        return nullptr;
    }
    const uint64_t cipherSize = size - HeaderSize;
    const uint64_t pad = getU64(src + 16);
    if (cipherSize % BlockAlign != 0) {
        Logger::error("[SealedFile::unseal] damaged container: %llu cipher bytes is no multiple of %d",
                      (unsigned long long)cipherSize, (int)BlockAlign);
        return nullptr;
    }
    // Seal only writes a pad count below BlockAlign, so any larger stored count marks a damaged
    // header.
    if (pad >= BlockAlign || pad > cipherSize) {
        Logger::error("[SealedFile::unseal] damaged container: pad count %llu with %llu cipher bytes",
                      (unsigned long long)pad, (unsigned long long)cipherSize);
        return nullptr;
    }

    crypto::BlowfishCbc cipher;
    if (!startCipher(cipher, crypto::BlowfishCbc::Decrypt, password, src + 8, "unseal"))
        return nullptr;

    std::unique_ptr<FileBuffer> out(new FileBuffer);
    if (cipherSize > 0 && !out->reserve(cipherSize)) {
        Logger::error("[SealedFile::unseal] out of memory (%llu bytes)", (unsigned long long)cipherSize);
        return nullptr;
    }
    const uint8_t* cipherText = src + HeaderSize;
    for (uint64_t at = 0; at < cipherSize; at += PieceSize) {
        // Pieces are cut from the start at PieceSize, the same boundaries seal used. Only the last
        // piece can be shorter.
        uint64_t piece = cipherSize - at < (uint64_t)PieceSize ? cipherSize - at : (uint64_t)PieceSize;
        if (!cipher.process(cipherText + at, out->_data + at, (size_t)piece))
            return nullptr;
    }
    // The pad bytes stay in the block but fall outside the size, so readers never see them.
    out->_size = cipherSize - pad;
    out->_position = 0;
    return out;
}

// ---------------------------------------------------------------------------------------------

std::string md5Hex(const std::string& text) {
    uint8_t digest[crypto::Md5Size];
    if (!crypto::md5(text.data(), text.size(), digest)) {
        Logger::error("[md5Hex] digest failed");
        return std::string();
    }
    // Each byte becomes two digits, high nibble first; 0xA3 becomes "a3". On a digest failure the
    // function returns the empty string instead.
    static const char hex[] = "0123456789abcdef";
    std::string out(2 * crypto::Md5Size, '0');
    for (int i = 0; i < crypto::Md5Size; ++i) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    return out;
}

// A null text is hashed as the empty string.
std::string md5Hex(const char* text) { return md5Hex(std::string(text ? text : "")); }
