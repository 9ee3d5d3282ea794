/*
 * Reads little-endian values from a File and checks each one against the bytes left, so a damaged
 * count or length fails instead of reading past the end. Every read goes through bytes or skip,
 * and both consult remaining(). The first failure goes through fail, which records its message,
 * logs it unless quiet, and sets a flag. After that, every later read returns false at once, so
 * callers can chain reads and check ok() once.
 */
#include "engine_game/BinaryReader.h"

#include <cstdarg>
#include <cstring>

#include "engine/file.h"
#include "engine/utils.h"

BinaryReader::BinaryReader(File& file, const char* where, const std::string& path, bool quiet)
    : _file(file), _where(where), _path(path), _quiet(quiet) {}

// A closed file, a failed tell (negative) or a position at or past the end all give 0, so any
// later read of a nonzero count fails.
uint64_t BinaryReader::remaining() const {
    File& f = const_cast<File&>(_file);
    if (!f.isOpened())
        return 0;
    long pos = f.tell();
    if (pos < 0 || (uint64_t)pos >= f.size())
        return 0;
    return f.size() - (uint64_t)pos;
}

bool BinaryReader::fail(const char* format, ...) {
    // Only the first failure is recorded and logged; vsnprintf cuts its text to 511 bytes.
    if (_failed)
        return false;
    _failed = true;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    _failure = text;
    if (!_quiet)
        Logger::error("[%s] %s: %s", _where, _path.c_str(), text);
    return false;
}

bool BinaryReader::bytes(void* out, size_t count, const char* what) {
    if (_failed)
        return false;
    if (count == 0)
        return true;
    if (count > remaining() || !_file.read(out, count))
        return fail("file ends inside %s", what);
    return true;
}

bool BinaryReader::u16(uint16_t& out, const char* what) {
    uint8_t b[2];
    out = 0;
    if (!bytes(b, 2, what))
        return false;
    // Low byte first: the bytes 0x34, 0x12 give 0x1234.
    out = (uint16_t)(b[0] | (b[1] << 8));
    return true;
}

bool BinaryReader::s16(int16_t& out, const char* what) {
    uint16_t v;
    bool r = u16(v, what);
    out = (int16_t)v;
    return r;
}

bool BinaryReader::u32(uint32_t& out, const char* what) {
    uint8_t b[4];
    out = 0;
    if (!bytes(b, 4, what))
        return false;
    out = (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
    return true;
}

bool BinaryReader::f32(float& out, const char* what) {
    uint32_t bits;
    out = 0;
    if (!u32(bits, what))
        return false;
    std::memcpy(&out, &bits, 4);
    return true;
}

bool BinaryReader::vec3(Vector3& out, const char* what) {
    return f32(out.x, what) && f32(out.y, what) && f32(out.z, what);
}

bool BinaryReader::str16(std::string& out, const char* what) {
    out.clear();
    uint16_t n;
    if (!u16(n, what))
        return false;
    // Checked before resize, so a damaged length such as 65535 with 10 bytes left fails without
    // allocating.
    if (n > remaining())
        return fail("%s claims %u bytes, the file holds %llu more", what, (unsigned)n,
                    (unsigned long long)remaining());
    out.resize(n);
    return bytes(n ? &out[0] : nullptr, n, what);
}

bool BinaryReader::skip(uint64_t count, const char* what) {
    if (_failed)
        return false;
    if (count > remaining())
        return fail("file ends inside %s", what);
    _file.skip((long)count);
    return true;
}

bool BinaryReader::fits(uint64_t count, uint64_t minBytes, const char* what) {
    if (_failed)
        return false;
    if (count * minBytes > remaining())
        return fail("%s count %llu does not fit the %llu bytes left", what, (unsigned long long)count,
                    (unsigned long long)remaining());
    return true;
}
