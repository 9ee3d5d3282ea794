#include "engine/plat_linux/host/HostAlert.h"

#include "engine/plat_linux/host/Host.h"

#include <GLES2/gl2.h>
#include <SDL2/SDL.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

#include "engine/utils.h"

namespace {

const char* const kRegularFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kBoldFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// The box as the phone's alert view shows it: light, dark text, blue buttons under a thin rule.
const uint32_t kBoxRgb = 0xF2F2F2;
const uint32_t kTextRgb = 0x111111;
const uint32_t kRuleRgb = 0xC8C8CC;
const uint32_t kButtonRgb = 0x007AFF;
const uint32_t kPressedRgb = 0xDADADE;
// How much of the game's picture shows through around the box.
const float kShowsThrough = 0.55f;

// The code points of UTF-8 text, each with the byte it starts at; a byte that starts no valid
// sequence stands for itself as U+FFFD.
struct CodePoint {
    uint32_t value;
    size_t at;
};

std::vector<CodePoint> decode(const std::string& text) {
    std::vector<CodePoint> points;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = (unsigned char)text[i];
        int length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        uint32_t value = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < length; ++k) {
            const unsigned char n = i + (size_t)k < text.size() ? (unsigned char)text[i + (size_t)k] : 0;
            if ((n & 0xC0) != 0x80) {
                length = 0;
                break;
            }
            value = (value << 6) | (n & 0x3F);
        }
        if (length == 0) {
            points.push_back({0xFFFD, i});
            ++i;
        } else {
            points.push_back({value, i});
            i += (size_t)length;
        }
    }
    return points;
}

// Premultiplied RGBA: the colour at coverage `cover` over what the pixel holds.
void blend(uint8_t* pixel, uint32_t rgb, float cover) {
    if (cover <= 0.0f)
        return;
    cover = std::min(cover, 1.0f);
    const float keep = 1.0f - cover;
    const float colour[4] = {(float)((rgb >> 16) & 255), (float)((rgb >> 8) & 255), (float)(rgb & 255), 255.0f};
    for (int k = 0; k < 4; ++k)
        pixel[k] = (uint8_t)std::lround(colour[k] * cover + (float)pixel[k] * keep);
}

// How much of the pixel (x, y) lies inside a box of w x h with corners of the radius r.
float roundedCover(int x, int y, int w, int h, int r) {
    const float px = (float)x + 0.5f, py = (float)y + 0.5f;
    const float cx = px < (float)r ? (float)r : px > (float)(w - r) ? (float)(w - r) : px;
    const float cy = py < (float)r ? (float)r : py > (float)(h - r) ? (float)(h - r) : py;
    if (cx == px || cy == py)
        return 1.0f;
    const float d = std::sqrt((px - cx) * (px - cx) + (py - cy) * (py - cy));
    return std::max(0.0f, std::min(1.0f, (float)r - d + 0.5f));
}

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

struct WindowAlerts::Fonts {
    FT_Library library = nullptr;
    FT_Face regular = nullptr;
    FT_Face bold = nullptr;
    ~Fonts() {
        if (bold && bold != regular)
            FT_Done_Face(bold);
        if (regular)
            FT_Done_Face(regular);
        if (library)
            FT_Done_FreeType(library);
    }
    FT_Face face(bool strong, int px) const {
        FT_Face f = strong && bold ? bold : regular;
        FT_Set_Pixel_Sizes(f, 0, (FT_UInt)px);
        return f;
    }
};

void WindowAlertsDeleter::operator()(WindowAlerts* alerts) const { delete alerts; }

WindowAlerts::WindowAlerts(SDL_Window* window) : _window(window) {}

WindowAlerts::~WindowAlerts() {
    // Deleting the context frees its program and textures; the caller makes its own current again.
    if (_window && _context)
        SDL_GL_DeleteContext((SDL_GLContext)_context);
}

void WindowAlerts::push(const platform::AlertRecord& alert) {
    std::lock_guard<std::mutex> guard(_lock);
    _queue.push_back(alert);
    _serials.push_back(_nextSerial++);
}

bool WindowAlerts::showing() const {
    std::lock_guard<std::mutex> guard(_lock);
    return !_queue.empty();
}

bool WindowAlerts::loadFonts() {
    if (_fontsTried)
        return _fonts != nullptr;
    _fontsTried = true;
    std::unique_ptr<Fonts> fonts(new Fonts);
    if (FT_Init_FreeType(&fonts->library) != 0) {
        fonts->library = nullptr;
        Logger::error("[host] FreeType does not start: the alerts in the window show no text");
        return false;
    }
    if (FT_New_Face(fonts->library, kRegularFont, 0, &fonts->regular) != 0) {
        fonts->regular = nullptr;
        Logger::error("[host] no font at %s (Debian's fonts-dejavu-core): the alerts in the window show no text",
                      kRegularFont);
        return false;
    }
    if (FT_New_Face(fonts->library, kBoldFont, 0, &fonts->bold) != 0)
        fonts->bold = fonts->regular;
    _fonts = std::move(fonts);
    return true;
}

int WindowAlerts::textWidth(bool bold, int px, const std::string& text) const {
    const std::vector<CodePoint> points = decode(text);
    if (!_fonts)
        return (int)std::lround(0.6 * px * (double)points.size());
    FT_Face face = _fonts->face(bold, px);
    long width = 0;
    FT_UInt previous = 0;
    for (const CodePoint& p : points) {
        const FT_UInt glyph = FT_Get_Char_Index(face, p.value);
        if (previous && glyph && FT_HAS_KERNING(face)) {
            FT_Vector kern;
            if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern) == 0)
                width += kern.x >> 6;
        }
        if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) == 0)
            width += face->glyph->advance.x >> 6;
        previous = glyph;
    }
    return (int)width;
}

std::vector<std::string> WindowAlerts::wrap(bool bold, int px, const std::string& text, int width) const {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string paragraph = text.substr(start, end - start);
        std::string line;
        size_t at = 0;
        while (at < paragraph.size()) {
            const size_t space = std::min(paragraph.find(' ', at), paragraph.size());
            const std::string word = paragraph.substr(at, space - at);
            at = space + 1;
            if (word.empty())
                continue;
            const std::string longer = line.empty() ? word : line + " " + word;
            if (textWidth(bold, px, longer) <= width) {
                line = longer;
                continue;
            }
            if (!line.empty())
                lines.push_back(line);
            line = word;
            // A word wider than the box is broken where it reaches the edge.
            while (textWidth(bold, px, line) > width) {
                const std::vector<CodePoint> points = decode(line);
                size_t fit = 1;
                while (fit < points.size() && textWidth(bold, px, line.substr(0, points[fit].at)) <= width)
                    ++fit;
                const size_t cut = fit > 1 ? points[fit - 1].at : points.size() > 1 ? points[1].at : line.size();
                lines.push_back(line.substr(0, cut));
                line = line.substr(cut);
                if (line.empty())
                    break;
            }
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

const WindowAlerts::Layout& WindowAlerts::layoutFor(int width, int height) {
    platform::AlertRecord alert;
    uint64_t serial = 0;
    {
        std::lock_guard<std::mutex> guard(_lock);
        if (!_queue.empty()) {
            alert = _queue.front();
            serial = _serials.front();
        }
    }
    if (_layout.serial == serial && _layout.width == width && _layout.height == height)
        return _layout;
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
    l.rule = std::max(1, (int)std::lround(unit));
    l.radius = scaled(12);
    l.box.width = std::max(1, std::min(width - 2 * margin, scaled(270)));
    const int inner = std::max(1, l.box.width - 2 * pad);

    auto lineHeight = [this](bool bold, int px) {
        return _fonts ? (int)(_fonts->face(bold, px)->size->metrics.height >> 6) : (int)std::lround(px * 1.2);
    };
    auto ascent = [this](bool bold, int px) {
        return _fonts ? (int)(_fonts->face(bold, px)->size->metrics.ascender >> 6) : (int)std::lround(px * 0.9);
    };
    std::vector<std::string> title = alert.title.empty() ? std::vector<std::string>()
                                                          : wrap(true, titlePx, alert.title, inner);
    std::vector<std::string> message = alert.message.empty() ? std::vector<std::string>()
                                                              : wrap(false, messagePx, alert.message, inner);
    const int titleLine = lineHeight(true, titlePx), messageLine = lineHeight(false, messagePx);
    const int gap = !title.empty() && !message.empty() ? scaled(4) : 0;
    auto heightOf = [&] {
        return pad + (int)title.size() * titleLine + gap + (int)message.size() * messageLine + pad + l.rule + band;
    };
    // Too long for the window: the message ends where the window does, marked with an ellipsis.
    const int room = std::max(band + l.rule, height - 2 * margin);
    bool cut = false;
    while (heightOf() > room && !message.empty()) {
        message.pop_back();
        cut = true;
    }
    while (heightOf() > room && !title.empty())
        title.pop_back();
    if (cut && !message.empty()) {
        std::string& last = message.back();
        while (!last.empty() && textWidth(false, messagePx, last + "\xE2\x80\xA6") > inner) {
            const std::vector<CodePoint> points = decode(last);
            last.erase(points.back().at);
        }
        last += "\xE2\x80\xA6";
    }
    l.box.height = heightOf();
    l.box.x = (width - l.box.width) / 2;
    l.box.y = (height - l.box.height) / 2;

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
    const int baseline = bandTop + (band + (int)std::lround(buttonPx * 0.72)) / 2;
    for (size_t i = 0; i < buttons.size(); ++i) {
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

void WindowAlerts::render(const Layout& l, std::vector<uint8_t>& rgba) const {
    const int w = l.box.width, h = l.box.height;
    rgba.assign((size_t)w * (size_t)h * 4, 0);
    auto at = [&](int x, int y) { return &rgba[((size_t)y * (size_t)w + (size_t)x) * 4]; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            blend(at(x, y), kBoxRgb, roundedCover(x, y, w, h, l.radius));
    const int bandTop = l.separator + l.rule;
    if (_pressed >= 0 && _pressed < (int)l.buttons.size()) {
        const Box& b = l.buttons[(size_t)_pressed];
        for (int y = bandTop; y < h; ++y)
            for (int x = b.x - l.box.x; x < b.x - l.box.x + b.width; ++x)
                blend(at(x, y), kPressedRgb, roundedCover(x, y, w, h, l.radius));
    }
    for (int y = l.separator; y < bandTop && y < h; ++y)
        for (int x = 0; x < w; ++x)
            blend(at(x, y), kRuleRgb, roundedCover(x, y, w, h, l.radius));
    for (size_t i = 1; i < l.buttons.size(); ++i) {
        const int x0 = l.buttons[i].x - l.box.x;
        for (int y = bandTop; y < h; ++y)
            for (int x = x0; x < x0 + l.rule && x < w; ++x)
                blend(at(x, y), kRuleRgb, roundedCover(x, y, w, h, l.radius));
    }
    if (!_fonts)
        return;
    for (const Line& line : l.lines) {
        const int x0 = line.left + std::max(0, (line.right - line.left - textWidth(line.bold, line.px, line.text)) / 2);
        FT_Face face = _fonts->face(line.bold, line.px);
        long pen = x0;
        FT_UInt previous = 0;
        for (const CodePoint& p : decode(line.text)) {
            const FT_UInt glyph = FT_Get_Char_Index(face, p.value);
            if (previous && glyph && FT_HAS_KERNING(face)) {
                FT_Vector kern;
                if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern) == 0)
                    pen += kern.x >> 6;
            }
            previous = glyph;
            if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER) != 0)
                continue;
            const FT_GlyphSlot slot = face->glyph;
            const FT_Bitmap& bitmap = slot->bitmap;
            if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                for (unsigned row = 0; row < bitmap.rows; ++row) {
                    const int y = line.baseline - slot->bitmap_top + (int)row;
                    if (y < 0 || y >= h)
                        continue;
                    for (unsigned col = 0; col < bitmap.width; ++col) {
                        const int x = (int)pen + slot->bitmap_left + (int)col;
                        if (x < 0 || x >= w)
                            continue;
                        const unsigned char cover = bitmap.buffer[(long)row * bitmap.pitch + (long)col];
                        blend(at(x, y), line.rgb, (float)cover / 255.0f * roundedCover(x, y, w, h, l.radius));
                    }
                }
            }
            pen += slot->advance.x >> 6;
        }
    }
}

bool WindowAlerts::makeContext() {
    if (_context)
        return SDL_GL_MakeCurrent(_window, (SDL_GLContext)_context) == 0;
    if (_contextFailed)
        return false;
    _contextFailed = true;
    // The attributes the window's context was made with (OpenGL ES 2.0) still stand.
    _context = SDL_GL_CreateContext(_window);
    if (!_context) {
        Logger::error("[host] no context for the alerts (%s): they reach only the log", SDL_GetError());
        return false;
    }
    if (SDL_GL_MakeCurrent(_window, (SDL_GLContext)_context) != 0)
        return false;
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
    if (!vertex || !fragment)
        return false;
    _program = glCreateProgram();
    glAttachShader(_program, vertex);
    glAttachShader(_program, fragment);
    glLinkProgram(_program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = 0;
    glGetProgramiv(_program, GL_LINK_STATUS, &linked);
    if (!linked) {
        Logger::error("[host] the alert's shaders do not link: the alerts reach only the log");
        return false;
    }
    _position = glGetAttribLocation(_program, "position");
    _uv = glGetAttribLocation(_program, "uv");
    _color = glGetUniformLocation(_program, "colour");
    _texture = glGetUniformLocation(_program, "picture");
    GLuint textures[2];
    glGenTextures(2, textures);
    _white = textures[0];
    _box = textures[1];
    const uint8_t white[4] = {255, 255, 255, 255};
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
    _contextFailed = false;
    return true;
}

bool WindowAlerts::draw(int width, int height) {
    if (!_window || width <= 0 || height <= 0 || !showing())
        return false;
    const Layout& l = layoutFor(width, height);
    if (!makeContext())
        return false;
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
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(_program);
    glUniform1i(_texture, 0);
    glActiveTexture(GL_TEXTURE0);
    glEnableVertexAttribArray((GLuint)_position);
    glEnableVertexAttribArray((GLuint)_uv);
    // A rectangle of the surface (pixels from the top left) with the whole texture on it.
    auto quad = [&](int x, int y, int w, int h) {
        const float x0 = -1.0f + 2.0f * (float)x / (float)width, x1 = -1.0f + 2.0f * (float)(x + w) / (float)width;
        const float y0 = 1.0f - 2.0f * (float)y / (float)height, y1 = 1.0f - 2.0f * (float)(y + h) / (float)height;
        const GLfloat position[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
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
    if (_shownSerial != l.serial) {
        _shownSerial = l.serial;
        std::lock_guard<std::mutex> guard(_lock);
        if (!_queue.empty())
            Logger::message("[host] the alert \"%s\" is shown in the window", _queue.front().title.c_str());
    }
    return true;
}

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
        if (_layout.serial == _serials.front() && button >= 0 && button < (int)_layout.labels.size())
            label = _layout.labels[(size_t)button];
        _queue.pop_front();
        _serials.pop_front();
    }
    _pressed = -1;
    // Nothing is told back: the game's alerts only inform.
    Logger::message("[host] the alert \"%s\" is dismissed with \"%s\" (%s)", title.c_str(), label.c_str(), how);
}

bool WindowAlerts::take(const SDL_Event& e) {
    if (!_window)
        return false;
    switch (e.type) {
    case SDL_KEYDOWN: {
        const int key = (int)e.key.keysym.sym;
        if (!showing())
            return _heldKeys.count(key) > 0;
        _heldKeys.insert(key);
        if (e.key.repeat)
            return true;
        const Layout& l = layoutNow();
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
        return showing();
    default:
        return false;
    }
}
