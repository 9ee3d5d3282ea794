/*
 * Turns PVR version 3, PNG and TGA files into malloc'd level buffers on a Texture. load reads the
 * first bytes, rewinds and picks one decoder. Each decoder checks its header against kMaxSide and
 * against the bytes left in the file before it allocates, and sets _format only at the very end,
 * so a failed decode leaves the format none and the texture loadable again.
 * TextureSettings::applyTo may then add a box-filtered mip chain and switch to a colorizer format.
 * Levels are released by freeData, setLevels and the destructor.
 */
#include "engine/render/Texture.h"

#include <png.h>

#include <algorithm>
#include <cinttypes>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/file.h"
#include "engine/utils.h"

// The largest side any image may claim, whatever the device could take: a header alone must
// not make the decoder allocate gigabytes before a pixel has been read (8192 x 8192 RGBA is
// 256 MiB). The same bound holds for every format.
static const uint32_t kMaxSide = 8192;

Texture::Texture() {}

Texture::~Texture() {
    for (uint8_t* level : _levels)
        std::free(level);
    delete _deviceTexture;
}

// Shifts level 0's side right by the level. For example, a width of 100 gives 12 at level 3 and 0
// at level 7, which is raised to 1.
uint32_t Texture::levelWidth(int level) const {
    uint32_t w = (uint32_t)_width >> level;
    return w ? w : 1;
}

uint32_t Texture::levelHeight(int level) const {
    uint32_t h = (uint32_t)_height >> level;
    return h ? h : 1;
}

uint32_t Texture::bytesPerPixel(int format) {
    switch (format) {
    case TextureRGB:
    case TextureRGBColorizer:
        return 3;
    case TextureRGBA:
    case TextureRGBAColorizer:
        return 4;
    default:
        return 0;
    }
}

// Computed in 64 bits so that a large size cannot wrap. For example, a 4x4 PVRTC level pads to
// 8x8, giving (8*8*4+7)/8 = 32 bytes, and a 5x3 ETC1 level is 2*1 blocks * 8 = 16 bytes.
uint64_t Texture::levelBytes(int format, uint32_t width, uint32_t height) {
    switch (format) {
    case TextureRGB:
    case TextureRGBColorizer:
    case TextureRGBA:
    case TextureRGBAColorizer:
        return (uint64_t)width * height * bytesPerPixel(format);
    case TexturePVRTC4RGB:
    case TexturePVRTC4RGBA:
        return ((uint64_t)std::max(height, 8u) * std::max(width, 8u) * 4 + 7) / 8;
    case TextureETC1:
        return (uint64_t)((height + 3) / 4) * ((width + 3) / 4) * 8;
    default:
        return 0;
    }
}

// Frees any old level buffers and leaves count null slots for the caller to fill. It sets
// _levelsLoaded to count beforehand, so a failing caller has to reset it.
void Texture::setLevels(int count) {
    for (uint8_t* level : _levels)
        std::free(level);
    _levels.assign((size_t)count, nullptr);
    _levelCount = (uint8_t)count;
    _levelsLoaded = (uint8_t)count;
}

// A failed tell (negative) or a position at or past the end counts as nothing left, so the size
// checks below refuse the file.
static uint64_t bytesLeft(File& file) {
    long pos = file.tell();
    if (pos < 0 || (uint64_t)pos >= file.size())
        return 0;
    return file.size() - (uint64_t)pos;
}

// The magic bytes start zeroed, so a file shorter than four bytes matches neither tag and falls
// through to the TGA decoder, which reports it. Seeking back to start lets each decoder read its
// own header from the first byte.
void Texture::load(File& file) {
    if (_format != TextureNone)
        return;
    long start = file.tell();
    uint8_t magic[4] = {0, 0, 0, 0};
    file.read(magic, 4, 0);
    file.seek(start);
    if (std::memcmp(magic, "PVR", 3) == 0)
        loadPVR(file);
    else if (std::memcmp(magic + 1, "PNG", 3) == 0)
        loadPNG(file);
    else
        loadTGA(file);
}

void Texture::freeData() {
    for (uint8_t* level : _levels)
        std::free(level);
    _levels.clear();
    _levelCount = 0;
}

bool TextureSettings::operator==(const TextureSettings& o) const {
    return addressMode == o.addressMode && maxAniso == o.maxAniso && mipMaps == o.mipMaps &&
           colorizer == o.colorizer && colorizerFirst == o.colorizerFirst;
}

// Sampling is copied in every case. The order matters: a colorizer applied first turns RGBA into
// RGBA colorizer, which generateMipMaps refuses, while an RGB colorizer image still gets its mips.
void TextureSettings::applyTo(Texture& texture) const {
    texture._addressMode = addressMode;
    texture._maxAniso = maxAniso;
    if (colorizer && colorizerFirst)
        texture.setColorizer();
    if (mipMaps)
        texture.generateMipMaps();
    if (colorizer && !colorizerFirst)
        texture.setColorizer();
}

void Texture::setColorizer() {
    if (_format == TextureRGB)
        _format = TextureRGBColorizer;
    else if (_format == TextureRGBA)
        _format = TextureRGBAColorizer;
}

// The flag is set even when no chain can be built. Building needs exactly one loaded level with
// data, in RGB, RGB colorizer or RGBA, and at least 2 on each side. For example, 8x2 gives levels
// 4x1, 2x1 and 1x1, so four in all.
void Texture::generateMipMaps() {
    _generateMipMaps = 1;
    if (_levelsLoaded != 1 || _levels.empty() || !_levels[0])
        return;
    if (_format != TextureRGB && _format != TextureRGBColorizer && _format != TextureRGBA)
        return;
    if (_width < 2 || _height < 2)
        return;
    const uint32_t bpp = bytesPerPixel(_format);
    uint32_t w = _width, h = _height;
    // The chain goes on until both sides are 1: a non-square image whose short side reached 1
    // keeps halving the long side, or OpenGL ES would treat the texture as incomplete.
    while (w > 1 || h > 1) {
        // max(1, ...) keeps a side that has already reached 1 at 1 while the other side goes on
        // halving.
        uint32_t nw = std::max(1u, w / 2), nh = std::max(1u, h / 2);
        const uint8_t* src = _levels.back();
        uint8_t* dst = static_cast<uint8_t*>(std::malloc((size_t)nw * nh * bpp));
        // On allocation failure the levels built so far stay, and the counts below match them.
        if (!dst) {
            Logger::error("[Texture::generateMipMaps] out of memory for a %ux%u level", nw, nh);
            break;
        }
        const size_t srcRow = (size_t)w * bpp;
        for (uint32_t y = 0; y < nh; ++y) {
            const uint8_t* r0 = src + (size_t)(2 * y) * srcRow;
            // When the source has one row (h == 1) the second row is clamped back to row 0, so the
            // read stays in bounds. An odd side's last row is dropped: 3 rows give 1 row from rows
            // 0 and 1.
            const uint8_t* r1 = src + (size_t)std::min(2 * y + 1, h - 1) * srcRow;
            uint8_t* out = dst + (size_t)y * nw * bpp;
            for (uint32_t x = 0; x < nw; ++x) {
                const size_t c0 = (size_t)(2 * x) * bpp;
                const size_t c1 = (size_t)std::min(2 * x + 1, w - 1) * bpp;
                for (uint32_t c = 0; c < bpp; ++c) {
                    // The average of four bytes truncated toward zero: exact in integers.
                    unsigned sum = r0[c0 + c] + r0[c1 + c] + r1[c0 + c] + r1[c1 + c];
                    out[x * bpp + c] = (uint8_t)(sum / 4);
                }
            }
        }
        _levels.push_back(dst);
        w = nw;
        h = nh;
    }
    // Both counts follow the actual list, including a chain cut short by a failed allocation.
    _levelCount = _levelsLoaded = (uint8_t)_levels.size();
}

// ---- PVR version 3 ----

void Texture::loadPVR(File& file) {
    // A fixed 52-byte header. Its fields are read little-endian by u32 at byte offsets 8, 12, 24,
    // 28, 44 and 48.
    uint8_t h[52];
    if (!file.read(h, sizeof(h), 0)) {
        Logger::error("[Texture::load] PVR header truncated");
        return;
    }
    auto u32 = [&](int at) {
        return (uint32_t)h[at] | ((uint32_t)h[at + 1] << 8) | ((uint32_t)h[at + 2] << 16) | ((uint32_t)h[at + 3] << 24);
    };
    uint32_t formatLow = u32(8), formatHigh = u32(12);
    uint32_t height = u32(24), width = u32(28);
    uint32_t mipMapCount = u32(44), metaDataSize = u32(48);

    int format = TextureNone;
    if (formatHigh == 0) {
        if (formatLow == 2)
            format = TexturePVRTC4RGB;
        else if (formatLow == 3)
            format = TexturePVRTC4RGBA;
        else if (formatLow == 6)
            format = TextureETC1;
    }
    // Refused before any level is read: only these formats have a known level size.
    if (format == TextureNone) {
        Logger::error("[Texture::load] PVR pixel format %u:%u is not supported", formatHigh, formatLow);
        return;
    }
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
        Logger::error("[Texture::load] PVR size %ux%u is outside 1..%u", width, height, kMaxSide);
        return;
    }
    // Counts the halvings of the longer side down to 1. For example, 100x20 allows 7 levels: 100,
    // 50, 25, 12, 6, 3, 1.
    uint32_t maxLevels = 1;
    for (uint32_t side = std::max(width, height); side > 1; side /= 2)
        ++maxLevels;
    if (mipMapCount == 0 || mipMapCount > maxLevels) {
        Logger::error("[Texture::load] PVR level count %u does not fit a %ux%u image", mipMapCount, width, height);
        return;
    }
    // Set before the total, because levelWidth and levelHeight read _width and _height. Every
    // failure path below puts them back to 0.
    _width = (uint16_t)width;
    _height = (uint16_t)height;
    // The metadata and every level are summed and compared with the bytes left before any buffer
    // is allocated, so a lying header allocates nothing.
    uint64_t total = metaDataSize;
    for (uint32_t i = 0; i < mipMapCount; ++i)
        total += levelBytes(format, levelWidth((int)i), levelHeight((int)i));
    uint64_t left = bytesLeft(file);
    if (total > left) {
        Logger::error("[Texture::load] PVR data truncated: %" PRIu64 " bytes needed, %" PRIu64 " left", total, left);
        _width = _height = 0;
        return;
    }
    // The metadata block follows the header and is not kept.
    file.skip(metaDataSize);
    setLevels((int)mipMapCount);
    for (uint32_t i = 0; i < mipMapCount; ++i) {
        size_t n = (size_t)levelBytes(format, levelWidth((int)i), levelHeight((int)i));
        _levels[i] = static_cast<uint8_t*>(std::malloc(n));
        // setLevels had set _levelsLoaded to mipMapCount, so it is zeroed here next to freeData,
        // which leaves it alone.
        if (!_levels[i] || !file.read(_levels[i], n, 0)) {
            Logger::error("[Texture::load] PVR level %u could not be read", i);
            freeData();
            _levelsLoaded = 0;
            _width = _height = 0;
            return;
        }
    }
    _format = format;
}

// ---- PNG through libpng ----

namespace {

// Routes libpng's reads through File. A short read raises png_error, which leads to pngError and a
// longjmp out of decodePng.
void pngRead(png_structp png, png_bytep data, png_size_t length) {
    File* file = static_cast<File*>(png_get_io_ptr(png));
    if (!file->read(data, length, 0))
        png_error(png, "file truncated");
}

// libpng explains a refused header in warnings before its one error ("Invalid IHDR data"); the
// last warning is kept so the error line can say why.
struct PngMessages {
    char lastWarning[128] = {0};
};

// Logs the message, with the last warning when there is one, then longjmps to the setjmp in
// decodePng, so this handler never returns to libpng.
void pngError(png_structp png, png_const_charp message) {
    PngMessages* messages = static_cast<PngMessages*>(png_get_error_ptr(png));
    if (messages && messages->lastWarning[0])
        Logger::error("[Texture::load] PNG: %s (%s)", message, messages->lastWarning);
    else
        Logger::error("[Texture::load] PNG: %s", message);
    png_longjmp(png, 1);
}

// snprintf keeps at most 127 characters and a terminating NUL. Each warning replaces the one
// before.
void pngWarning(png_structp png, png_const_charp message) {
    PngMessages* messages = static_cast<PngMessages*>(png_get_error_ptr(png));
    if (messages && message)
        std::snprintf(messages->lastWarning, sizeof(messages->lastWarning), "%s", message);
}

struct PngImage {
    uint8_t* pixels = nullptr;
    uint32_t width = 0, height = 0;
    int format = TextureNone;
};

// Plain C locals only between setjmp and any longjmp out of libpng.
bool decodePng(File& file, PngImage& image) {
    // It lives in decodePng's frame, so it stays valid for every callback until the read struct is
    // destroyed.
    PngMessages messages;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &messages, pngError, pngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // volatile so that values assigned after setjmp are still seen when the longjmp lands in the
    // cleanup branch.
    uint8_t* volatile pixels = nullptr;
    png_bytep* volatile rows = nullptr;
    // Reached again through longjmp from any png_error. Freeing null buffers does nothing, so this
    // works at any stage of the decode.
    if (setjmp(png_jmpbuf(png))) {
        std::free(pixels);
        std::free(rows);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &file, pngRead);
    // libpng itself refuses a larger header, before it or we allocate anything for the rows.
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    if (width > kMaxSide || height > kMaxSide) {
        Logger::error("[Texture::load] PNG size %ux%u is beyond %u on a side", (unsigned)width, (unsigned)height,
                      kMaxSide);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Palette, grey and 16-bit images are refused here; no conversion transforms are set.
    if (bitDepth != 8 || (colorType != PNG_COLOR_TYPE_RGB && colorType != PNG_COLOR_TYPE_RGBA)) {
        Logger::error("[Texture::load] PNG colour type %d with %d-bit channels is not supported (8-bit RGB or RGBA)",
                      colorType, bitDepth);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Adam7 files arrive in seven passes; libpng merges them into whole rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const uint32_t bpp = colorType == PNG_COLOR_TYPE_RGBA ? 4 : 3;
    const size_t rowBytes = (size_t)width * bpp;
    // With no transforms set, a row must be exactly width * bpp bytes, or the row pointers below
    // would overrun.
    if (png_get_rowbytes(png, info) != rowBytes)
        png_error(png, "unexpected row size");
    // The buffer is zero-filled, and its pointer goes to image.pixels at the end, so the caller
    // owns it.
    pixels = static_cast<uint8_t*>(std::calloc((size_t)height, rowBytes));
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (!pixels || !rows)
        png_error(png, "out of memory");
    for (uint32_t y = 0; y < height; ++y)
        rows[y] = pixels + (size_t)y * rowBytes;
    png_read_image(png, rows);
    png_read_end(png, nullptr);

    std::free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    image.pixels = pixels;
    image.width = width;
    image.height = height;
    image.format = bpp == 4 ? TextureRGBA : TextureRGB;
    return true;
}

}  // namespace

void Texture::loadPNG(File& file) {
    long start = file.tell();
    uint8_t signature[8];
    // libpng is not told the signature was checked, so the file is rewound and decodePng reads the
    // signature again from the start.
    bool isPng = file.read(signature, 8, 0) && png_sig_cmp(signature, 0, 8) == 0;
    file.seek(start);
    if (!isPng) {
        Logger::error("[Texture::load] PNG signature missing");
        return;
    }
    PngImage image;
    if (!decodePng(file, image))
        return;
    // The decoded buffer becomes level 0, freed by setLevels, freeData or the destructor.
    setLevels(1);
    _levels[0] = image.pixels;
    _width = (uint16_t)image.width;
    _height = (uint16_t)image.height;
    _format = image.format;
}

// ---- TGA ----

void Texture::loadTGA(File& file) {
    // The first 12 bytes must match a pattern exactly: image type 2 (raw) or 10 (run-length), with
    // no ID field, no colour map and zero origin.
    static const uint8_t kRaw[12] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    static const uint8_t kRle[12] = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    uint8_t header[12];
    if (!file.read(header, sizeof(header), 0)) {
        Logger::error("[Texture::load] TGA header truncated");
        return;
    }
    bool rle = std::memcmp(header, kRle, 12) == 0;
    if (!rle && std::memcmp(header, kRaw, 12) != 0) {
        Logger::error("[Texture::load] TGA is neither an uncompressed nor a run-length true-colour image");
        return;
    }
    uint8_t info[6];
    if (!file.read(info, sizeof(info), 0)) {
        Logger::error("[Texture::load] TGA header truncated");
        return;
    }
    // Width, height and bits per pixel are at bytes 12 to 16, little-endian. The descriptor byte
    // info[5] is read but not used.
    uint32_t width = info[0] | (info[1] << 8);
    uint32_t height = info[2] | (info[3] << 8);
    int format = info[4] == 24 ? TextureRGB : info[4] == 32 ? TextureRGBA : TextureNone;
    if (format == TextureNone) {
        Logger::error("[Texture::load] TGA with %u bits a pixel is not supported (24 or 32)", (unsigned)info[4]);
        return;
    }
    if (width == 0 || height == 0) {
        Logger::error("[Texture::load] TGA size %ux%u is empty", width, height);
        return;
    }
    if (width > kMaxSide || height > kMaxSide) {
        Logger::error("[Texture::load] TGA size %ux%u is beyond %u on a side", width, height, kMaxSide);
        return;
    }
    const uint32_t bpp = bytesPerPixel(format);
    const uint64_t pixelCount = (uint64_t)width * height;
    const uint64_t left = bytesLeft(file);
    // A run packet of 1 + bpp bytes gives at most 128 pixels: a file that cannot hold the image
    // is refused before its pixels are allocated.
    uint64_t canHold = rle ? left / (1 + bpp) * 128 : left / bpp;
    if (pixelCount > canHold) {
        Logger::error("[Texture::load] TGA data truncated: %ux%u pixels, %" PRIu64 " bytes left", width, height,
                      left);
        return;
    }
    uint8_t* pixels = static_cast<uint8_t*>(std::malloc((size_t)(pixelCount * bpp)));
    if (!pixels) {
        Logger::error("[Texture::load] out of memory for a %ux%u TGA", width, height);
        return;
    }
    if (!rle) {
        if (!file.read(pixels, (size_t)(pixelCount * bpp), 0)) {
            Logger::error("[Texture::load] TGA data truncated");
            std::free(pixels);
            return;
        }
    } else {
        // The whole rest of the file is read into memory, because packets can run up to its end.
        std::vector<uint8_t> data((size_t)left);
        if (left && !file.read(data.data(), (size_t)left, 0)) {
            Logger::error("[Texture::load] TGA data truncated");
            std::free(pixels);
            return;
        }
        size_t in = 0;
        uint64_t written = 0;
        bool ok = true;
        while (written < pixelCount) {
            if (in >= data.size()) {
                ok = false;
                break;
            }
            uint8_t packet = data[in++];
            // A packet never writes past the last pixel of the image.
            uint64_t count = std::min<uint64_t>(packet >= 128 ? packet - 127u : packet + 1u, pixelCount - written);
            if (packet >= 128) {
                // A run needs only its one stored pixel.
                if (in + bpp > data.size()) {
                    ok = false;
                    break;
                }
                for (uint64_t i = 0; i < count; ++i)
                    std::memcpy(pixels + (written + i) * bpp, &data[in], bpp);
                in += bpp;
            } else {
                // Only the pixels that are copied are checked, so a clamped literal packet at the
                // end of the data still passes.
                if (in + count * bpp > data.size()) {
                    ok = false;
                    break;
                }
                std::memcpy(pixels + written * bpp, &data[in], (size_t)(count * bpp));
                in += (size_t)((packet + 1u) * bpp);
            }
            written += count;
        }
        if (!ok) {
            Logger::error("[Texture::load] TGA run-length data truncated");
            std::free(pixels);
            return;
        }
    }
    // The file stores BGR(A).
    for (uint64_t i = 0; i < pixelCount; ++i)
        std::swap(pixels[i * bpp], pixels[i * bpp + 2]);
    // Rows are reversed whatever the descriptor's origin bits say.
    const size_t rowBytes = (size_t)width * bpp;
    // Swaps row k with row height-1-k through one spare row. A middle row of an odd height stays
    // in place.
    std::vector<uint8_t> scratch(rowBytes);
    for (uint32_t k = 0; k < height / 2; ++k) {
        uint8_t* a = pixels + (size_t)k * rowBytes;
        uint8_t* b = pixels + (size_t)(height - 1 - k) * rowBytes;
        std::memcpy(scratch.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, scratch.data(), rowBytes);
    }
    // The format is set last, after the pixels have been converted and flipped, so any failure
    // above leaves the texture unloaded.
    setLevels(1);
    _levels[0] = pixels;
    _width = (uint16_t)width;
    _height = (uint16_t)height;
    _format = format;
}
