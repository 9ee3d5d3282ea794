/*
 * Shows queued alerts as an overlay drawn over an SDL window's picture. push() queues each alert
 * record with a serial under the lock. draw() lays out the front alert for the drawable size,
 * paints the box on the CPU (rounded corners, rule, button band, FreeType text) and uploads it as
 * a texture. It then draws a dimming quad and the box in its own OpenGL ES context. While an alert
 * shows, take() swallows keyboard and mouse input: clicks on a button, Return or Escape dismiss
 * the front alert. If the context or shaders fail, the overlay is marked failed, queued alerts go
 * to the log and later pushes are only logged.
 */
#include "engine/plat_linux/host/HostAlert.h"

#include <GLES2/gl2.h>
#include <SDL2/SDL.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

#include "engine/plat_linux/host/AlertText.h"
#include "engine/utils.h"

namespace {

// The box as the phone's alert view shows it: light, dark text, blue buttons under a thin rule.
const uint32_t kBoxRgb = 0xF2F2F2;
const uint32_t kTextRgb = 0x111111;
const uint32_t kRuleRgb = 0xC8C8CC;
const uint32_t kButtonRgb = 0x007AFF;
const uint32_t kPressedRgb = 0xDADADE;
// How much of the game's picture shows through around the box.
const float kShowsThrough = 0.55f;
// Once the overlay cannot be drawn, no alert waits for it (an alert up but not drawn would take
// the window's input from the player): each is said to be left to the log, where it stands.
const char* const kNotShown = "[host] the alert \"%s\" is not shown in the window (its overlay cannot be drawn): "
                              "only the log has it";

// Premultiplied RGBA: the colour at coverage `cover` over what the pixel holds.
void blend(uint8_t* pixel, uint32_t rgb, float cover) {
    // Zero or negative coverage leaves the pixel as it is; coverage above one is clamped so `keep`
    // never goes negative.
    if (cover <= 0.0f)
        return;
    cover = std::min(cover, 1.0f);
    const float keep = 1.0f - cover;
    // Alpha blends toward 255 like a colour channel, so the stored colour stays premultiplied:
    // channel 242 at cover 0.5 over a zero pixel gives 121 with alpha 128.
    const float colour[4] = {(float)((rgb >> 16) & 255), (float)((rgb >> 8) & 255), (float)(rgb & 255), 255.0f};
    for (int k = 0; k < 4; ++k)
        pixel[k] = (uint8_t)std::lround(colour[k] * cover + (float)pixel[k] * keep);
}

// How much of the pixel (x, y) lies inside a box of w x h with corners of the radius r.
float roundedCover(int x, int y, int w, int h, int r) {
    // The pixel centre is clamped to the rectangle shrunk by r on each side; if either coordinate
    // was unchanged, the pixel is outside the corner squares and fully covered.
    const float px = (float)x + 0.5f, py = (float)y + 0.5f;
    const float cx = px < (float)r ? (float)r : px > (float)(w - r) ? (float)(w - r) : px;
    const float cy = py < (float)r ? (float)r : py > (float)(h - r) ? (float)(h - r) : py;
    if (cx == px || cy == py)
        return 1.0f;
    // In a corner, coverage falls off over one pixel around the arc: r=12 and pixel (0,0) give
    // d≈16.26 and cover 0, so the corner stays transparent.
    const float d = std::sqrt((px - cx) * (px - cx) + (py - cy) * (py - cy));
    return std::max(0.0f, std::min(1.0f, (float)r - d + 0.5f));
}

// Returns 0 after logging a failed compile; 0 is never a shader name, so callers test it as false.
unsigned compile(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint done = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &done);
    if (!done) {
        char log[512] = {0};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        Logger::error("[host] the alert's shader does not compile: %s", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

// The window may be null; draw() and take() then do nothing.
WindowAlerts::WindowAlerts(SDL_Window* window) : _window(window) {}

// `_context` is made only on the first draw, so it may be null here.
WindowAlerts::~WindowAlerts() {
    // Deleting the context frees its program and textures; the caller makes its own current again.
    if (_window && _context)
        SDL_GL_DeleteContext((SDL_GLContext)_context);
}

// Only the queue is locked; logging happens after the lock is released. Each alert gets its own
// serial, so the caches tell two alerts apart even when their texts are equal.
void WindowAlerts::push(const platform::AlertRecord& alert) {
    {
        std::lock_guard<std::mutex> guard(_lock);
        if (!_overlayFailed) {
            _queue.push_back(alert);
            _serials.push_back(_nextSerial++);
            return;
        }
    }
    Logger::message(kNotShown, alert.title.c_str());
}

// An alert shows whenever the queue is non-empty; the front one is the one drawn and dismissed.
bool WindowAlerts::showing() const {
    std::lock_guard<std::mutex> guard(_lock);
    return !_queue.empty();
}

// Fonts are tried once only; a failed load is remembered and the layout then uses rough measures
// derived from the pixel size.
bool WindowAlerts::loadFonts() {
    if (!_fontsTried) {
        _fontsTried = true;
        _fonts = alerttext::Fonts::load();
    }
    return _fonts != nullptr;
}

std::unique_ptr<alerttext::Measure> WindowAlerts::measure(bool bold, int px) {
    return _fonts ? _fonts->measure(bold, px) : alerttext::roughMeasure(px);
}

// The cached layout is kept while the front alert's serial and the size match; with an empty queue
// the serial is 0 and the default alert lays out as a bare OK box.
const WindowAlerts::Layout& WindowAlerts::layoutFor(int width, int height) {
    platform::AlertRecord alert;
    uint64_t serial = 0;
    {
        // The alert is copied only when it is laid out anew, not at every frame it shows.
        std::lock_guard<std::mutex> guard(_lock);
        serial = _queue.empty() ? 0 : _serials.front();
        if (_layout.serial == serial && _layout.width == width && _layout.height == height)
            return _layout;
        if (!_queue.empty())
            alert = _queue.front();
    }
    loadFonts();
    Layout l;
    l.serial = serial;
    l.width = width;
    l.height = height;
    // Sized for the window: a phone's alert on a window of 360 pixels, larger on larger ones.
    const double unit = std::max(0.85, std::min(2.0, std::min(width, height) / 360.0));
    auto scaled = [unit](double v) { return std::max(1, (int)std::lround(v * unit)); };
    const int margin = scaled(12), pad = scaled(16);
    const int titlePx = scaled(17), messagePx = scaled(13), buttonPx = scaled(17);
    const int band = scaled(44);
    // The rule is at least one pixel thick at any scale.
    l.rule = std::max(1, (int)std::lround(unit));
    l.radius = scaled(12);
    l.box.width = std::max(1, std::min(width - 2 * margin, scaled(270)));
    const int inner = std::max(1, l.box.width - 2 * pad);

    auto lineHeight = [this](bool bold, int px) {
        return std::max(1, _fonts ? _fonts->lineHeight(bold, px) : (int)std::lround(px * 1.2));
    };
    auto ascent = [this](bool bold, int px) {
        return _fonts ? _fonts->ascent(bold, px) : (int)std::lround(px * 0.9);
    };
    const int titleLine = lineHeight(true, titlePx), messageLine = lineHeight(false, messagePx);
    // Too long for the window: the title keeps the lines it can have, the message those left, and
    // it ends where the window does, marked with an ellipsis; nothing past them is laid out.
    const int room = std::max(band + l.rule, height - 2 * margin);
    const int fixed = pad + pad + l.rule + band;
    // The line cap passed to wrap is whole lines only: 100 pixels of room and 22-pixel lines give
    // 4, and no room gives 0.
    auto linesIn = [](int pixels, int line) { return pixels > 0 ? (size_t)(pixels / line) : 0; };
    std::vector<std::string> title;
    if (!alert.title.empty())
        title = alerttext::wrap(*measure(true, titlePx), alert.title, inner, linesIn(room - fixed, titleLine)).lines;
    std::vector<std::string> message;
    if (!alert.message.empty()) {
        // The message gets only the room the title left, counting the title's lines and the gap
        // under them.
        const int above = fixed + (int)title.size() * titleLine + (title.empty() ? 0 : scaled(4));
        std::unique_ptr<alerttext::Measure> text = measure(false, messagePx);
        alerttext::Lines lines = alerttext::wrap(*text, alert.message, inner, linesIn(room - above, messageLine));
        message = std::move(lines.lines);
        // Only a message that was cut gets the ellipsis, put on its last kept line; a cut title
        // ends without one.
        if (lines.cut && !message.empty())
            message.back() = alerttext::withEllipsis(*text, message.back(), inner);
    }
    const int gap = !title.empty() && !message.empty() ? scaled(4) : 0;
    // pad + title + gap + message + pad + rule + band; the box is then centred with integer
    // division.
    l.box.height = pad + (int)title.size() * titleLine + gap + (int)message.size() * messageLine + pad + l.rule + band;
    l.box.x = (width - l.box.width) / 2;
    l.box.y = (height - l.box.height) / 2;

    // Text positions are relative to the box's top-left; each line's baseline is its top plus the
    // font's ascent.
    int y = pad;
    for (const std::string& t : title) {
        l.lines.push_back({t, true, titlePx, y + ascent(true, titlePx), kTextRgb, pad, l.box.width - pad});
        y += titleLine;
    }
    y += gap;
    for (const std::string& m : message) {
        l.lines.push_back({m, false, messagePx, y + ascent(false, messagePx), kTextRgb, pad, l.box.width - pad});
        y += messageLine;
    }
    y += pad;
    // `separator` is the first row of the rule; the button band starts right under it.
    l.separator = y;

    // The cancel button first (in bold, as the phone sets it), then the other one. An alert given
    // no button at all still gets one, so that the player can always dismiss it.
    std::vector<std::pair<std::string, bool>> buttons;
    if (!alert.cancelButton.empty())
        buttons.push_back({alert.cancelButton, true});
    if (!alert.otherButton.empty())
        buttons.push_back({alert.otherButton, false});
    if (buttons.empty())
        buttons.push_back({"OK", true});
    const int bandTop = l.separator + l.rule;
    // The label's baseline sits about midway down the band: band 44 and 17-pixel labels give (44 +
    // 12) / 2 = 28 below the band's top.
    const int baseline = bandTop + (band + (int)std::lround(buttonPx * 0.72)) / 2;
    for (size_t i = 0; i < buttons.size(); ++i) {
        // The band is split with integer cuts: width 270 and two buttons give 0–135 and 135–270.
        // Hit boxes are in drawable pixels (offset by the box origin); label lines stay
        // box-relative, with 4-unit insets.
        const int left = l.box.width * (int)i / (int)buttons.size();
        const int right = l.box.width * (int)(i + 1) / (int)buttons.size();
        l.buttons.push_back(Box{l.box.x + left, l.box.y + bandTop, right - left, band});
        l.labels.push_back(buttons[i].first);
        l.lines.push_back({buttons[i].first, buttons[i].second, buttonPx, baseline, kButtonRgb, left + scaled(4),
                           right - scaled(4)});
    }
    _layout = l;
    return _layout;
}

// Drawn back to front: fill, pressed highlight, rule, dividers, text. Every blend is scaled by the
// rounded-corner coverage, so nothing shows outside the corners.
void WindowAlerts::render(const Layout& l, std::vector<uint8_t>& rgba) {
    const int w = l.box.width, h = l.box.height;
    // The buffer starts fully transparent, which is zero in premultiplied RGBA.
    rgba.assign((size_t)w * (size_t)h * 4, 0);
    auto at = [&](int x, int y) { return &rgba[((size_t)y * (size_t)w + (size_t)x) * 4]; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            blend(at(x, y), kBoxRgb, roundedCover(x, y, w, h, l.radius));
    const int bandTop = l.separator + l.rule;
    // `_pressed` is checked against this layout's button count, since it may have been set against
    // an earlier layout.
    if (_pressed >= 0 && _pressed < (int)l.buttons.size()) {
        const Box& b = l.buttons[(size_t)_pressed];
        for (int y = bandTop; y < h; ++y)
            for (int x = b.x - l.box.x; x < b.x - l.box.x + b.width; ++x)
                blend(at(x, y), kPressedRgb, roundedCover(x, y, w, h, l.radius));
    }
    for (int y = l.separator; y < bandTop && y < h; ++y)
        for (int x = 0; x < w; ++x)
            blend(at(x, y), kRuleRgb, roundedCover(x, y, w, h, l.radius));
    // Each button after the first gets a vertical rule along its left edge.
    for (size_t i = 1; i < l.buttons.size(); ++i) {
        const int x0 = l.buttons[i].x - l.box.x;
        for (int y = bandTop; y < h; ++y)
            for (int x = x0; x < x0 + l.rule && x < w; ++x)
                blend(at(x, y), kRuleRgb, roundedCover(x, y, w, h, l.radius));
    }
    // Without fonts the box and its buttons are drawn but no text.
    if (!_fonts)
        return;
    for (const Line& line : l.lines) {
        const int width = alerttext::widthOf(*_fonts->measure(line.bold, line.px), line.text);
        // Text is centred between its left and right; text wider than that starts at the left, and
        // the per-pixel checks clip it at the box.
        const int x0 = line.left + std::max(0, (line.right - line.left - width) / 2);
        FT_Face face = _fonts->face(line.bold, line.px);
        long pen = x0;
        FT_UInt previous = 0;
        for (size_t next = 0; next < line.text.size();) {
            const alerttext::CodePoint p = alerttext::codePointAt(line.text, next);
            next += p.length;
            const FT_UInt glyph = FT_Get_Char_Index(face, p.value);
            // Kerning and advances are in 26.6 fixed point; shifting right by 6 keeps whole
            // pixels.
            if (previous && glyph && FT_HAS_KERNING(face)) {
                FT_Vector kern;
                if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern) == 0)
                    pen += kern.x >> 6;
            }
            previous = glyph;
            // A glyph that fails to load adds no advance; `previous` has already moved on to it.
            if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER) != 0)
                continue;
            const FT_GlyphSlot slot = face->glyph;
            const FT_Bitmap& bitmap = slot->bitmap;
            // Only 8-bit grey bitmaps are painted; glyphs in other modes still advance the pen.
            if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                for (unsigned row = 0; row < bitmap.rows; ++row) {
                    // `bitmap_top` counts rows from the baseline up to the bitmap's top row.
                    const int y = line.baseline - slot->bitmap_top + (int)row;
                    if (y < 0 || y >= h)
                        continue;
                    for (unsigned col = 0; col < bitmap.width; ++col) {
                        const int x = (int)pen + slot->bitmap_left + (int)col;
                        if (x < 0 || x >= w)
                            continue;
                        // Rows are read with the bitmap's pitch, which may exceed its width.
                        const unsigned char cover = bitmap.buffer[(long)row * bitmap.pitch + (long)col];
                        blend(at(x, y), line.rgb, (float)cover / 255.0f * roundedCover(x, y, w, h, l.radius));
                    }
                }
            }
            pen += slot->advance.x >> 6;
        }
    }
}

// Once the overlay is ready, only its context is made current; once it has failed, no retry is
// made.
bool WindowAlerts::makeContext() {
    if (_overlayReady)
        return SDL_GL_MakeCurrent(_window, (SDL_GLContext)_context) == 0;
    if (_overlayFailed)
        return false;
    // The attributes the window's context was made with (OpenGL ES 2.0) still stand.
    _context = SDL_GL_CreateContext(_window);
    if (!_context) {
        Logger::error("[host] no context for the alerts (%s)", SDL_GetError());
        return leaveToLog();
    }
    if (SDL_GL_MakeCurrent(_window, (SDL_GLContext)_context) != 0) {
        Logger::error("[host] the alerts' context cannot be made current (%s)", SDL_GetError());
        return leaveToLog();
    }
    const unsigned vertex = compile(GL_VERTEX_SHADER,
                                    "attribute vec2 position;\n"
                                    "attribute vec2 uv;\n"
                                    "varying vec2 v;\n"
                                    "void main() { v = uv; gl_Position = vec4(position, 0.0, 1.0); }\n");
    const unsigned fragment = compile(GL_FRAGMENT_SHADER,
                                      "precision mediump float;\n"
                                      "uniform sampler2D picture;\n"
                                      "uniform vec4 colour;\n"
                                      "varying vec2 v;\n"
                                      "void main() { gl_FragColor = texture2D(picture, v) * colour; }\n");
    // If only one shader compiled, it is deleted; then the overlay gives up.
    if (!vertex || !fragment) {
        if (vertex || fragment)
            glDeleteShader(vertex ? vertex : fragment);
        return leaveToLog();
    }
    _program = glCreateProgram();
    glAttachShader(_program, vertex);
    glAttachShader(_program, fragment);
    glLinkProgram(_program);
    // The program keeps the attached shaders after linking, so their names can go now.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = 0;
    glGetProgramiv(_program, GL_LINK_STATUS, &linked);
    if (!linked) {
        Logger::error("[host] the alert's shaders do not link");
        return leaveToLog();
    }
    _position = glGetAttribLocation(_program, "position");
    _uv = glGetAttribLocation(_program, "uv");
    _color = glGetUniformLocation(_program, "colour");
    _texture = glGetUniformLocation(_program, "picture");
    // One 1x1 white texture for the tinted dimming quad; the other receives the painted box each
    // time it changes.
    GLuint textures[2];
    glGenTextures(2, textures);
    _white = textures[0];
    _box = textures[1];
    const uint8_t white[4] = {255, 255, 255, 255};
    // Rows are packed with no padding, matching the tightly packed buffer from render().
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (GLuint t : textures) {
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glBindTexture(GL_TEXTURE_2D, _white);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    _overlayReady = true;
    return true;
}

// The failure is set under the lock together with taking the queue, so no push slips in between.
// Each taken alert is logged outside the lock. Returns false so that makeContext can return this
// call directly.
bool WindowAlerts::leaveToLog() {
    std::deque<platform::AlertRecord> left;
    {
        std::lock_guard<std::mutex> guard(_lock);
        _overlayFailed = true;
        left.swap(_queue);
        _serials.clear();
    }
    _pressed = -1;
    for (const platform::AlertRecord& alert : left)
        Logger::message(kNotShown, alert.title.c_str());
    return false;
}

// False when nothing was drawn: no window, an empty drawable, no alert, or no context. The overlay
// goes onto the default framebuffer over the game's frame.
bool WindowAlerts::draw(int width, int height) {
    if (!_window || width <= 0 || height <= 0 || !showing() || !makeContext())
        return false;
    const Layout& l = layoutFor(width, height);
    // The box is painted again only when the alert, the box size or the pressed button changed.
    if (_textureSerial != l.serial || _textureWidth != l.box.width || _textureHeight != l.box.height ||
        _texturePressed != _pressed) {
        std::vector<uint8_t> rgba;
        render(l, rgba);
        glBindTexture(GL_TEXTURE_2D, _box);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, l.box.width, l.box.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        _textureSerial = l.serial;
        _textureWidth = l.box.width;
        _textureHeight = l.box.height;
        _texturePressed = _pressed;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // ONE / ONE_MINUS_SRC_ALPHA fits premultiplied colour: the dimming quad of (0,0,0,0.45) keeps
    // 55% of the game's picture.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(_program);
    glUniform1i(_texture, 0);
    glActiveTexture(GL_TEXTURE0);
    glEnableVertexAttribArray((GLuint)_position);
    glEnableVertexAttribArray((GLuint)_uv);
    // A rectangle of the surface (pixels from the top left) with the whole texture on it.
    auto quad = [&](int x, int y, int w, int h) {
        // Pixels from the top-left map to clip space: with width 800, x=0 gives −1 and x=800 gives
        // 1; y=0 maps to +1.
        const float x0 = -1.0f + 2.0f * (float)x / (float)width, x1 = -1.0f + 2.0f * (float)(x + w) / (float)width;
        const float y0 = 1.0f - 2.0f * (float)y / (float)height, y1 = 1.0f - 2.0f * (float)(y + h) / (float)height;
        const GLfloat position[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
        // uv (0,0) is at the quad's top-left, where row 0 of the uploaded box, its top row, lands.
        const GLfloat uv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
        glVertexAttribPointer((GLuint)_position, 2, GL_FLOAT, GL_FALSE, 0, position);
        glVertexAttribPointer((GLuint)_uv, 2, GL_FLOAT, GL_FALSE, 0, uv);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    };
    glBindTexture(GL_TEXTURE_2D, _white);
    glUniform4f(_color, 0.0f, 0.0f, 0.0f, 1.0f - kShowsThrough);
    quad(0, 0, width, height);
    glBindTexture(GL_TEXTURE_2D, _box);
    glUniform4f(_color, 1.0f, 1.0f, 1.0f, 1.0f);
    quad(l.box.x, l.box.y, l.box.width, l.box.height);
    // Each alert is logged as shown once, when its serial is first drawn.
    if (_shownSerial != l.serial) {
        _shownSerial = l.serial;
        std::string title;
        {
            std::lock_guard<std::mutex> guard(_lock);
            if (!_queue.empty())
                title = _queue.front().title;
        }
        Logger::message("[host] the alert \"%s\" is shown in the window", title.c_str());
    }
    return true;
}

// The drawable size is in pixels and may differ from the window size used for mouse coordinates.
const WindowAlerts::Layout& WindowAlerts::layoutNow() {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(_window, &w, &h);
    return layoutFor(w, h);
}

int WindowAlerts::buttonAt(int x, int y) {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(_window, &ww, &wh);
    const Layout& l = layoutNow();
    if (ww <= 0 || wh <= 0 || l.width <= 0 || l.height <= 0)
        return -1;
    // Window coordinates are scaled to drawable pixels: window 400 wide, drawable 800 and x=100
    // give 200, where the button boxes lie.
    const int px = x * l.width / ww, py = y * l.height / wh;
    for (size_t i = 0; i < l.buttons.size(); ++i) {
        const Box& b = l.buttons[i];
        if (px >= b.x && px < b.x + b.width && py >= b.y && py < b.y + b.height)
            return (int)i;
    }
    return -1;
}

void WindowAlerts::dismiss(int button, const char* how) {
    std::string title, label;
    {
        std::lock_guard<std::mutex> guard(_lock);
        if (_queue.empty())
            return;
        title = _queue.front().title;
        // The label is read only when the cached layout belongs to this alert; otherwise it stays
        // empty in the log line.
        if (_layout.serial == _serials.front() && button >= 0 && button < (int)_layout.labels.size())
            label = _layout.labels[(size_t)button];
        _queue.pop_front();
        _serials.pop_front();
    }
    _pressed = -1;
    // Nothing is told back: the game's alerts only inform.
    Logger::message("[host] the alert \"%s\" is dismissed with \"%s\" (%s)", title.c_str(), label.c_str(), how);
}

// True means the event is consumed and the game must not see it.
bool WindowAlerts::take(const SDL_Event& e) {
    if (!_window)
        return false;
    switch (e.type) {
    case SDL_KEYDOWN: {
        const int key = (int)e.key.keysym.sym;
        // With no alert, a key still counts as taken while it is held from when an alert showed,
        // so its repeats and release don't reach the game without its press.
        if (!showing())
            return _heldKeys.count(key) > 0;
        _heldKeys.insert(key);
        // Repeats are swallowed so that a held Return does not dismiss one alert after another.
        if (e.key.repeat)
            return true;
        const Layout& l = layoutNow();
        // Return picks the last button (the other one when two, else the only one); Escape picks
        // index 0, the cancel button when there is one.
        const int last = l.buttons.empty() ? 0 : (int)l.buttons.size() - 1;
        if (key == SDLK_RETURN || key == SDLK_KP_ENTER)
            dismiss(last, "Return");
        else if (key == SDLK_ESCAPE)
            dismiss(0, "Escape");
        return true;
    }
    case SDL_KEYUP:
        return _heldKeys.erase((int)e.key.keysym.sym) > 0;
    case SDL_MOUSEBUTTONDOWN:
        if (!showing())
            return false;
        // Press records the button under the pointer, or −1; release dismisses only over that same
        // button, as a click.
        if (e.button.button == SDL_BUTTON_LEFT)
            _pressed = buttonAt(e.button.x, e.button.y);
        return true;
    case SDL_MOUSEBUTTONUP:
        if (!showing())
            return false;
        if (e.button.button == SDL_BUTTON_LEFT) {
            const int button = buttonAt(e.button.x, e.button.y);
            if (_pressed >= 0 && button == _pressed)
                dismiss(button, "a click");
            _pressed = -1;
        }
        return true;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEWHEEL:
        // Pointer motion and the wheel are swallowed only while an alert shows.
        return showing();
    default:
        return false;
    }
}
