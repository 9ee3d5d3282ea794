/*
 * Sets the text of the window's alerts in lines of a given pixel width. UTF-8 is read one code
 * point at a time, and each one is measured through a Measure: FaceMeasure uses FreeType advances
 * and kerning, while RoughMeasure uses a fixed guess. Fonts owns the FreeType library and faces,
 * comes only from load, and hands out the face set to a size. FaceMeasure borrows a Fonts and
 * caches each glyph. wrap reads the text once and stops when maxLines lines are full, and
 * withEllipsis shortens a line that is cut.
 */
#include "engine/plat_linux/host/AlertText.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <unordered_map>

#include "engine/utils.h"

namespace alerttext {

namespace {

const char* const kRegularFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kBoldFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// The UTF-8 bytes of kEllipsisPoint: the code point is measured, the bytes are appended.
const char* const kEllipsis = "\xE2\x80\xA6";
const uint32_t kEllipsisPoint = 0x2026;

class FaceMeasure : public Measure {
public:
    FaceMeasure(Fonts& fonts, bool bold, int px) : _fonts(fonts), _bold(bold), _px(px) {}

    int advance(uint32_t codePoint) override { return glyph(codePoint).advance; }

    int kerning(uint32_t left, uint32_t right) override {
        // Glyph index 0 is FreeType's missing glyph, which has no kerning pair.
        const FT_UInt a = glyph(left).index, b = glyph(right).index;
        FT_Face face = _fonts.face(_bold, _px);
        if (!a || !b || !FT_HAS_KERNING(face))
            return 0;
        FT_Vector kern;
        // FreeType gives kerning in 26.6 fixed point, so shifting by 6 yields whole pixels: 128
        // becomes 2.
        return FT_Get_Kerning(face, a, b, FT_KERNING_DEFAULT, &kern) == 0 ? (int)(kern.x >> 6) : 0;
    }

private:
    struct Glyph {
        FT_UInt index = 0;
        int advance = 0;
    };

    // A miss is loaded and cached even when loading fails (advance 0), so it is never retried. The
    // face is fetched every time because another measure may have set the shared face to another
    // size.
    const Glyph& glyph(uint32_t codePoint) {
        auto known = _glyphs.find(codePoint);
        if (known != _glyphs.end())
            return known->second;
        FT_Face face = _fonts.face(_bold, _px);
        Glyph g;
        g.index = FT_Get_Char_Index(face, codePoint);
        if (FT_Load_Glyph(face, g.index, FT_LOAD_DEFAULT) == 0)
            g.advance = (int)(face->glyph->advance.x >> 6);
        return _glyphs.emplace(codePoint, g).first->second;
    }

    Fonts& _fonts;
    bool _bold;
    int _px;
    std::unordered_map<uint32_t, Glyph> _glyphs;
};

class RoughMeasure : public Measure {
public:
    // A size of 20 px gives 12 px per glyph.
    explicit RoughMeasure(int px) : _advance((int)std::lround(0.6 * px)) {}
    int advance(uint32_t) override { return _advance; }
    int kerning(uint32_t, uint32_t) override { return 0; }

private:
    int _advance;
};

}  // namespace

CodePoint codePointAt(const std::string& text, size_t at) {
    const unsigned char c = (unsigned char)text[at];
    // Lead byte 110xxxxx gives 2 bytes, 1110xxxx gives 3 and 11110xxx gives 4. A continuation or
    // invalid byte gives 0; for example 0xC3 >> 5 is 6, so 2 bytes.
    size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    uint32_t value = length == 1 ? c : length == 2 ? (c & 0x1Fu) : length == 3 ? (c & 0x0Fu) : (c & 0x07u);
    for (size_t k = 1; k < length; ++k) {
        // Past the end, 0 fails the continuation test, so a truncated sequence also becomes
        // U+FFFD.
        const unsigned char n = at + k < text.size() ? (unsigned char)text[at + k] : 0;
        if ((n & 0xC0) != 0x80) {
            length = 0;
            break;
        }
        value = (value << 6) | (n & 0x3Fu);
    }
    // A length of 1 lets the caller resume at the very next byte.
    if (length == 0)
        return {0xFFFD, 1};
    return {value, length};
}

int widthOf(Measure& measure, const std::string& text) {
    int width = 0;
    uint32_t previous = 0;
    for (size_t at = 0; at < text.size();) {
        const CodePoint p = codePointAt(text, at);
        // Kerning applies only between neighbours, so the first code point has none.
        width += (at ? measure.kerning(previous, p.value) : 0) + measure.advance(p.value);
        previous = p.value;
        at += p.length;
    }
    return width;
}

Lines wrap(Measure& measure, const std::string& text, int width, size_t maxLines) {
    Lines out;
    if (maxLines == 0) {
        out.cut = true;  // even an empty text is one (empty) line
        return out;
    }
    // Each line is given up to the next only once it is known to be whole; when there is no room
    // for it the text is cut there and nothing after it is read.
    auto give = [&out, maxLines](std::string& line) {
        if (out.lines.size() >= maxLines) {
            out.cut = true;
            return false;
        }
        out.lines.push_back(std::move(line));
        line.clear();
        return true;
    };
    std::string line;
    int lineWidth = 0;
    uint32_t lineLast = 0;
    // The word being read: from its first byte, its width so far, and what the line is wide with
    // a space and the word's first glyph after it.
    const size_t none = std::string::npos;
    size_t word = none;
    int wordWidth = 0;
    uint32_t wordLast = 0;
    // joined is the line's width plus a space plus the kerning on both sides of that space. It is
    // valid only while the line is non-empty.
    int joined = 0;
    // The space's advance is measured lazily, once per call.
    int space = -1;
    for (size_t at = 0;;) {
        const bool end = at == text.size();
        // A space with no word pending does nothing, which is why runs of spaces count as one.
        if (end || text[at] == ' ' || text[at] == '\n') {
            if (word != none) {
                if (line.empty()) {
                    line.assign(text, word, at - word);
                    lineWidth = wordWidth;
                } else {
                    line += ' ';
                    line.append(text, word, at - word);
                    lineWidth = joined + wordWidth;
                }
                lineLast = wordLast;
                word = none;
            }
            if (end || text[at] == '\n') {
                // This gives the line even when it is empty, so an empty text or an empty
                // paragraph yields an empty line.
                if (!give(line))
                    return out;
                lineWidth = 0;
                if (end)
                    return out;
            }
            ++at;
            continue;
        }
        const CodePoint p = codePointAt(text, at);
        const int advance = measure.advance(p.value);
        if (word == none) {
            word = at;
            wordWidth = advance;
            if (!line.empty()) {
                if (space < 0)
                    space = measure.advance(' ');
                // This is computed at the word's first glyph; the word's own width is kept apart
                // in wordWidth.
                joined = lineWidth + measure.kerning(lineLast, ' ') + space + measure.kerning(' ', p.value);
            }
        } else {
            const int wider = wordWidth + measure.kerning(wordLast, p.value) + advance;
            // With width 100, a 96 px part and an 8 px glyph make 104. The line so far goes first,
            // then the 96 px part, and the glyph starts the rest of the word.
            if (wider > width) {
                // Wider than a line on its own: what of it fits fills one, the rest goes on.
                if (!line.empty() && !give(line))
                    return out;
                std::string part = text.substr(word, at - word);
                if (!give(part))
                    return out;
                word = at;
                wordWidth = advance;
            } else {
                wordWidth = wider;
            }
        }
        wordLast = p.value;
        // Once the word no longer fits after the line's words, it starts the next line.
        if (!line.empty() && joined + wordWidth > width && !give(line))
            return out;
        at += p.length;
    }
}

std::string withEllipsis(Measure& measure, const std::string& line, int width) {
    // keep ends as the longest prefix that fits before the ellipsis. If even the ellipsis alone is
    // too wide, only the ellipsis is returned.
    const int ellipsis = measure.advance(kEllipsisPoint);
    size_t keep = 0;
    int pen = 0;
    uint32_t previous = 0;
    for (size_t at = 0;;) {
        // The code points before `at`, and the ellipsis after them.
        const int with = at ? pen + measure.kerning(previous, kEllipsisPoint) + ellipsis : ellipsis;
        // With width 50, ellipsis 10 and 15 px glyphs, two glyphs (30 + 10) fit and three (55) do
        // not.
        if (with <= width)
            keep = at;
        if (at == line.size())
            break;
        const CodePoint p = codePointAt(line, at);
        pen += (at ? measure.kerning(previous, p.value) : 0) + measure.advance(p.value);
        previous = p.value;
        at += p.length;
    }
    return line.substr(0, keep) + kEllipsis;
}

std::unique_ptr<Fonts> Fonts::load() {
    std::unique_ptr<Fonts> fonts(new Fonts);
    FT_Library library = nullptr;
    // The unique_ptr frees what was set up so far on each early return.
    if (FT_Init_FreeType(&library) != 0) {
        Logger::error("[host] FreeType does not start: the alerts in the window show no text");
        return nullptr;
    }
    // Stored before the face loads so the destructor frees the library if the regular face fails.
    fonts->_library = library;
    FT_Face face = nullptr;
    if (FT_New_Face(library, kRegularFont, 0, &face) != 0) {
        Logger::error("[host] no font at %s (Debian's fonts-dejavu-core): the alerts in the window show no text",
                      kRegularFont);
        return nullptr;
    }
    fonts->_regular = face;
    face = nullptr;
    // The bold face is optional; face() falls back to the regular one.
    if (FT_New_Face(library, kBoldFont, 0, &face) == 0)
        fonts->_bold = face;
    return fonts;
}

Fonts::~Fonts() {
    if (_bold)
        FT_Done_Face(_bold);
    if (_regular)
        FT_Done_Face(_regular);
    if (_library)
        FT_Done_FreeType((FT_Library)_library);
}

FT_Face Fonts::face(bool bold, int px) {
    // Each face remembers its own size, so alternating regular and bold does not reset sizes.
    const bool own = bold && _bold;
    FT_Face f = own ? _bold : _regular;
    int& size = own ? _boldPx : _regularPx;
    // Starting at 0, the first call at any nonzero size sets it.
    if (size != px) {
        FT_Set_Pixel_Sizes(f, 0, (FT_UInt)px);
        size = px;
    }
    return f;
}

std::unique_ptr<Measure> Fonts::measure(bool bold, int px) { return std::make_unique<FaceMeasure>(*this, bold, px); }

// FreeType size metrics are in 26.6 fixed point, so shifting by 6 gives pixels.
int Fonts::lineHeight(bool bold, int px) { return (int)(face(bold, px)->size->metrics.height >> 6); }

int Fonts::ascent(bool bold, int px) { return (int)(face(bold, px)->size->metrics.ascender >> 6); }

std::unique_ptr<Measure> roughMeasure(int px) { return std::make_unique<RoughMeasure>(px); }

}  // namespace alerttext
