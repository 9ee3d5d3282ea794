#pragma once
// Pictures the tests read back: a PNG file's pixels through libpng's simplified interface.

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace programtest {

// A PNG file's pixels in one of libpng's simplified formats (PNG_FORMAT_GRAY, PNG_FORMAT_RGB),
// rows from the top; empty when it cannot be read.
inline std::vector<uint8_t> readPngPixels(const std::string& path, uint32_t format, int& width, int& height) {
    width = height = 0;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = format;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    width = (int)image.width;
    height = (int)image.height;
    return pixels;
}

}  // namespace programtest
