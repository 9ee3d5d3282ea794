#pragma once
// What a person sees of the game's window, read from the X server through a connection of the
// test's own (never from the game's framebuffer).

#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace windowpictures {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB, rows top to bottom
    uint32_t at(int x, int y) const { return rgb[(size_t)y * (size_t)width + (size_t)x]; }
    bool empty() const { return rgb.empty(); }
};

inline int red(uint32_t p) { return (int)((p >> 16) & 255); }
inline int green(uint32_t p) { return (int)((p >> 8) & 255); }
inline int blue(uint32_t p) { return (int)(p & 255); }
inline int grey(uint32_t p) { return (red(p) * 3 + green(p) * 6 + blue(p)) / 10; }

// The window's whole picture as the X server holds it.
inline Picture windowPicture(unsigned long window) {
    Picture picture;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return picture;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) && attributes.width > 0 && attributes.height > 0) {
        if (XImage* image = XGetImage(display, window, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height,
                                      AllPlanes, ZPixmap)) {
            picture.width = attributes.width;
            picture.height = attributes.height;
            for (int y = 0; y < picture.height; ++y)
                for (int x = 0; x < picture.width; ++x)
                    picture.rgb.push_back((uint32_t)XGetPixel(image, x, y) & 0xffffffu);
            XDestroyImage(image);
        }
    }
    XCloseDisplay(display);
    return picture;
}

// The top-level window of that name on the display, 0 while there is none.
inline unsigned long windowNamed(const std::string& name) {
    unsigned long found = 0;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            char* title = nullptr;
            XWindowAttributes attributes;
            if (XFetchName(display, children[i], &title) && title) {
                if (name == title && XGetWindowAttributes(display, children[i], &attributes) &&
                    attributes.map_state == IsViewable)
                    found = children[i];
                XFree(title);
            }
        }
        if (children)
            XFree(children);
    }
    XCloseDisplay(display);
    return found;
}

// A PNG a person can look at (ZELVAN_TEST_PICTURES names a folder to keep them in).
inline void keep(const Picture& picture, const std::string& name) {
    const char* folder = std::getenv("ZELVAN_TEST_PICTURES");
    if (!folder || !*folder || picture.empty())
        return;
    std::vector<uint8_t> bytes;
    for (uint32_t p : picture.rgb) {
        bytes.push_back((uint8_t)red(p));
        bytes.push_back((uint8_t)green(p));
        bytes.push_back((uint8_t)blue(p));
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)picture.width;
    image.height = (png_uint_32)picture.height;
    image.format = PNG_FORMAT_RGB;
    png_image_write_to_file(&image, (std::string(folder) + "/" + name + ".png").c_str(), 0, bytes.data(), 0, nullptr);
}

}  // namespace windowpictures
