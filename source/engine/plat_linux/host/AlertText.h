#pragma once
// The text of the window's alerts set in lines. A game centre's alert may hold a whole leaderboard
// (tens of thousands of characters) or a word longer than many lines, and the layout runs again
// whenever the window changes its size, in the middle of the game's frames: every glyph is
// measured once as the text is read, and the reading stops after the last line the window shows,
// so the cost follows what is shown, never the message's length.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct FT_FaceRec_;

namespace alerttext {

// The code point UTF-8 text holds at a byte, and how many bytes it takes. A byte that starts no
// valid sequence stands for itself, as U+FFFD, so a line is never cut inside a sequence.
struct CodePoint {
    uint32_t value;
    size_t length;
};
CodePoint codePointAt(const std::string& text, size_t at);

// How the glyphs of a font at one size take room on a line, in whole pixels: all the layout
// knows of the font.
class Measure {
public:
    virtual ~Measure() = default;
    virtual int advance(uint32_t codePoint) = 0;
    // The change to the pen between two glyphs set side by side (the font's kerning); 0 for none.
    virtual int kerning(uint32_t left, uint32_t right) = 0;
};

// The width of a line of text.
int widthOf(Measure& measure, const std::string& text);

struct Lines {
    std::vector<std::string> lines;
    bool cut = false;  // the text goes on past the last of the lines
};

// The text in lines of at most `width` pixels, no more than `maxLines` of them. Each line end of
// the text starts a new line (an empty paragraph is an empty line); words (runs of spaces between
// them count as one) fill a line as long as they fit, and a word wider than a line is broken
// where it reaches the edge, at least one code point to a line.
Lines wrap(Measure& measure, const std::string& text, int width, size_t maxLines);

// The line shortened, a code point at a time from its end, until it fits the width with an
// ellipsis after it; the ellipsis added.
std::string withEllipsis(Measure& measure, const std::string& line, int width);

// The alert's faces: DejaVu Sans and its bold (Debian's fonts-dejavu-core) through FreeType.
class Fonts {
public:
    // Null (logged) when FreeType or the regular face cannot be had; the bold one falls back to it.
    static std::unique_ptr<Fonts> load();
    ~Fonts();
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    // The face set to the size.
    FT_FaceRec_* face(bool bold, int px);
    // Its advances are kept per code point: each glyph is loaded once however often it comes.
    std::unique_ptr<Measure> measure(bool bold, int px);
    int lineHeight(bool bold, int px);
    int ascent(bool bold, int px);

private:
    Fonts() = default;
    void* _library = nullptr;  // FT_Library
    FT_FaceRec_* _regular = nullptr;
    FT_FaceRec_* _bold = nullptr;
    int _regularPx = 0, _boldPx = 0;  // the size each face is set to
};

// Without a font: every glyph as wide as 0.6 of the size, no kerning.
std::unique_ptr<Measure> roughMeasure(int px);

}  // namespace alerttext
