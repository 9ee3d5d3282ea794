/*
 * Writes pictures of presented frames into a folder as PNG files. framePresented is called once
 * for each presented frame and decides which pictures are due; take binds the given framebuffer,
 * reads its pixels and writes the file. The periodic schedule is kept in _next, which moves
 * forward in whole steps of _every until it passes the current media time, so a long stall gives
 * one picture rather than a burst of them.
 */
#include "engine/plat_linux/host/HostScreenshots.h"

#include <GLES2/gl2.h>

#include <cctype>
#include <cstdio>
#include <vector>

#include "engine/plat_linux/RunServices.h"
#include "engine/plat_linux/host/UIKit.h"
#include "engine/render/gles2/EglHeadless.h"
#include "engine/utils.h"

HostScreenshots::HostScreenshots(const std::string& folder, double every)
    : _folder(folder), _every(every), _next(every > 0 ? every : 0) {}

void HostScreenshots::framePresented(bool first, long refresh, uint32_t framebuffer, int width, int height) {
    // The first frame shows the first screen.
    if (first)
        take("start", refresh, framebuffer, width, height);
    // Requests are drained on every frame, even with no folder, so old ones never pile up; an
    // empty label becomes "screen".
    for (const std::string& label : platform::takeScreenshotRequests())
        take(label.empty() ? "screen" : label, refresh, framebuffer, width, height);
    // The 1e-9 margin keeps a picture due at exactly this media time from being lost to rounding.
    if (_every > 0 && ui::mediaTime() + 1e-9 >= _next) {
        take("every", refresh, framebuffer, width, height);
        while (_next <= ui::mediaTime() + 1e-9)
            _next += _every;
    }
}

void HostScreenshots::take(const std::string& label, long refresh, uint32_t framebuffer, int width, int height) {
    if (_folder.empty() || width <= 0 || height <= 0)
        return;
    std::string safe;
    // Any character that is not a letter, digit, '-' or '_' becomes '_': "a b/c" gives "a_b_c", so
    // the name stays inside the folder.
    for (char c : label)
        safe += std::isalnum((unsigned char)c) || c == '-' || c == '_' ? c : '_';
    char name[64];
    // Zero-padded to six digits: refresh 42 gives "000042-", so the files sort in refresh order.
    std::snprintf(name, sizeof(name), "%06ld-", refresh);
    const std::string path = _folder + "/" + name + safe + ".png";
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    std::vector<uint8_t> pixels = EglHeadless::readPixels(0, 0, width, height);
    if (!EglHeadless::writePng(path, width, height, pixels))
        Logger::error("[host] cannot write the screenshot %s", path.c_str());
}
