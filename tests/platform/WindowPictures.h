#pragma once
// What a person sees of the game's window, read from the X server through a connection of the
// test's own (never from the game's framebuffer), and the system alert the host draws over it
// found in that picture: a light box over the dimmed game, its text dark, its buttons' labels blue
// in a band under a thin rule.

#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "PngPixels.h"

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

// A PNG file as a picture (the game's own screenshots).
inline Picture readPng(const std::string& path) {
    Picture picture;
    const std::vector<uint8_t> bytes =
        programtest::readPngPixels(path, PNG_FORMAT_RGB, picture.width, picture.height);
    for (size_t i = 0; i + 2 < bytes.size(); i += 3)
        picture.rgb.push_back((uint32_t)bytes[i] << 16 | (uint32_t)bytes[i + 1] << 8 | bytes[i + 2]);
    return picture;
}

// The colours the host draws an alert in.
const uint32_t kBox = 0xF2F2F2;
const uint32_t kRule = 0xC8C8CC;

inline bool dark(uint32_t p) { return red(p) < 100 && green(p) < 100 && blue(p) < 100; }
inline bool buttonBlue(uint32_t p) { return blue(p) > 180 && red(p) < 150 && blue(p) - red(p) > 80; }

struct AlertBox {
    bool found = false;
    int x = 0, y = 0, width = 0, height = 0;  // the box, in the window
    int bandTop = 0;                           // the buttons' band, from its rule down to the box's end
    int buttons = 0;                           // how many buttons the band is split into
    int textPixels = 0;                        // dark pixels of the title and the message
    int labelPixels = 0;                       // blue pixels of the buttons' labels
    // The middle of a button, in the window.
    int buttonX(int i) const { return x + width * (2 * i + 1) / (2 * (buttons > 0 ? buttons : 1)); }
    int buttonY() const { return (bandTop + y + height) / 2; }
};

// The alert's box: the rows that hold a long run of the box's colour, one block of them, with the
// rule of the buttons' band across it.
inline AlertBox findAlertBox(const Picture& p, int minimumWidth = 60) {
    AlertBox box;
    int first = -1, last = -1, left = p.width, right = -1;
    for (int y = 0; y < p.height; ++y) {
        int run = 0, best = 0, bestEnd = 0;
        for (int x = 0; x < p.width; ++x) {
            run = p.at(x, y) == kBox ? run + 1 : 0;
            if (run > best) {
                best = run;
                bestEnd = x;
            }
        }
        if (best >= minimumWidth) {
            if (first < 0)
                first = y;
            else if (y != last + 1 && y - last > 40)
                break;  // a second block: not one box
            last = y;
            left = std::min(left, bestEnd - best + 1);
            right = std::max(right, bestEnd);
        }
    }
    if (first < 0)
        return box;
    // The box's rounded corners: its first and last rows are those of the box colour at its middle
    // column, from the first run found up and down.
    const int middle = (left + right) / 2;
    int top = first, bottom = last;
    while (top > 0 && p.at(middle, top - 1) == kBox)
        --top;
    while (bottom + 1 < p.height && (p.at(middle, bottom + 1) == kBox || buttonBlue(p.at(middle, bottom + 1))))
        ++bottom;
    box.x = left;
    box.y = top;
    box.width = right - left + 1;
    box.height = bottom - top + 1;
    // The band's rule: a row of the rule's colour across most of the box.
    for (int y = top; y <= bottom && !box.bandTop; ++y) {
        int rule = 0;
        for (int x = left; x <= right; ++x)
            rule += p.at(x, y) == kRule;
        if (rule > box.width * 8 / 10) {
            int below = y;
            while (below + 1 <= bottom && p.at(middle, below + 1) == kRule)
                ++below;
            box.bandTop = below + 1;
        }
    }
    if (!box.bandTop)
        return box;
    // The buttons: the band's rows just under its rule are split by vertical rules.
    int splits = 0;
    const int row = box.bandTop + 2;
    for (int x = left + 1; x < right; ++x)
        splits += p.at(x, row) == kRule && p.at(x - 1, row) != kRule;
    box.buttons = splits + 1;
    for (int y = top; y < box.bandTop; ++y)
        for (int x = left; x <= right; ++x)
            box.textPixels += dark(p.at(x, y));
    for (int y = box.bandTop; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            box.labelPixels += buttonBlue(p.at(x, y));
    box.found = true;
    return box;
}

// The mean difference (grey levels) between two pictures of one size over the pixels that `where`
// accepts; -1 when the sizes differ or nothing is compared.
template <typename Where>
double meanDifference(const Picture& a, const Picture& b, Where where) {
    if (a.width != b.width || a.height != b.height || a.empty())
        return -1;
    double sum = 0;
    long n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (where(x, y)) {
                sum += std::abs(grey(a.at(x, y)) - grey(b.at(x, y)));
                ++n;
            }
    return n ? sum / (double)n : -1;
}

// The mean grey level over the pixels that `where` accepts.
template <typename Where>
double meanGrey(const Picture& a, Where where) {
    double sum = 0;
    long n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (where(x, y)) {
                sum += grey(a.at(x, y));
                ++n;
            }
    return n ? sum / (double)n : -1;
}

}  // namespace windowpictures
