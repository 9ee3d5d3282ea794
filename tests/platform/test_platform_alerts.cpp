// The system alerts: their text set in the window's lines (on a font of ten pixels a glyph that
// counts what it is asked).

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/plat_linux/host/AlertText.h"

namespace {

// Every glyph ten pixels wide ("i" four), "A" and "V" kerned together by -5; it counts the
// glyphs and pairs it measures.
class TenPixels : public alerttext::Measure {
public:
    int advance(uint32_t codePoint) override {
        ++measured;
        return codePoint == 'i' ? 4 : 10;
    }
    int kerning(uint32_t left, uint32_t right) override {
        ++measured;
        return (left == 'A' && right == 'V') || (left == 'V' && right == 'A') ? -5 : 0;
    }
    long measured = 0;
};

using Strings = std::vector<std::string>;

TEST(AlertText, WordsFillLinesAndLongWordsBreakAtTheEdge) {
    const std::string e = "\xC3\xA9";              // é, two bytes
    const std::string euro = "\xE2\x82\xAC";       // €, three
    const std::string train = "\xF0\x9F\x9A\x86";  // a train, four
    const struct {
        const char* name;
        std::string text;
        int width;
        size_t maxLines;
        Strings lines;
        bool cut;
    } cases[] = {
        {"a short line", "Hi there", 100, 10, {"Hi there"}, false},
        {"a line that fits exactly", "abcde fghj", 100, 10, {"abcde fghj"}, false},
        {"one glyph more", "abcde fghjk", 100, 10, {"abcde", "fghjk"}, false},
        {"runs of spaces count as one", "  ab   cd  ", 100, 10, {"ab cd"}, false},
        {"line ends start lines, an empty paragraph an empty line", "one\n\ntwo", 100, 10, {"one", "", "two"}, false},
        {"kerning narrows the line", "AVAVAVAVAVAV", 100, 10, {"AVAVAVAVAVAV"}, false},
        {"narrow glyphs", "iiiiiiiiiiiiiiiiiiiiiiiii", 100, 10, {"iiiiiiiiiiiiiiiiiiiiiiiii"}, false},
        {"a long word breaks where it reaches the edge", "abcdefghijklmnopqrstuvwxy", 100, 10,
         {"abcdefghij", "klmnopqrst", "uvwxy"}, false},
        {"a long word after a short one starts its own line", "ab cdefghijklmnop", 100, 10,
         {"ab", "cdefghijkl", "mnop"}, false},
        {"words go on after a broken word's end", "abcdefghijkl mn op", 100, 10, {"abcdefghij", "kl mn op"}, false},
        {"a glyph wider than the box takes a line", "ab", 5, 10, {"a", "b"}, false},
        {"two-byte code points are never cut", std::string() + e + e + e + e + e + e + e + e + e + e + e, 100, 10,
         {e + e + e + e + e + e + e + e + e + e, e}, false},
        {"three- and four-byte ones neither", euro + euro + euro + train + train + train, 30, 10,
         {euro + euro + euro, train + train + train}, false},
        {"a byte of no sequence stands for itself", "ab\xFF" "cd", 30, 10, {"ab\xFF", "cd"}, false},
        {"a sequence cut short by the text's end", "ab\xE2\x82", 30, 10, {"ab\xE2", "\x82"}, false},
        {"lines past the last shown are cut", "one\ntwo\nthree", 100, 2, {"one", "two"}, true},
        {"all lines shown: nothing cut", "one\ntwo\nthree", 100, 3, {"one", "two", "three"}, false},
        {"an empty last paragraph is a line too", "one\n", 100, 1, {"one"}, true},
        {"a long word cut at the last line", std::string(100, 'w'), 100, 2, {"wwwwwwwwww", "wwwwwwwwww"}, true},
        {"no line shown", "one", 100, 0, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TenPixels measure;
        const alerttext::Lines got = alerttext::wrap(measure, c.text, c.width, c.maxLines);
        EXPECT_EQ(got.lines, c.lines);
        EXPECT_EQ(got.cut, c.cut);
    }
}

TEST(AlertText, ACutLineEndsInAnEllipsisWithinTheWidth) {
    const std::string dots = "\xE2\x80\xA6";
    const std::string e = "\xC3\xA9";
    const struct {
        std::string line;
        int width;
        std::string cut;
    } cases[] = {
        {"abcdefghjk", 100, "abcdefghj" + dots},
        {"abc", 100, "abc" + dots},
        {e + e + e + e + e + e + e + e + e + e, 100, e + e + e + e + e + e + e + e + e + dots},
        {"AVAVAVAVAVAVAVAVAV", 100, "AVAVAVAVAVAVAVAVA" + dots},
        {"abc", 5, dots},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TenPixels measure;
        EXPECT_EQ(alerttext::withEllipsis(measure, c.line, c.width), c.cut);
    }
}

// A leaderboard of 120 kB and a word of 8,000 characters: laid out whole, each glyph is measured a
// few times at most; for a window that shows a few lines, only about those lines are read.
TEST(AlertText, TheMeasuringFollowsTheTextShownNotItsLength) {
    std::string leaderboard = "meadow:";
    for (int i = 1; leaderboard.size() < 120 * 1024; ++i)
        leaderboard += "\n" + std::to_string(i) + ". Player" + std::to_string(i) + " " + std::to_string(900000 - i);
    const std::string word(8000, 'w');
    const std::string* const texts[] = {&leaderboard, &word};
    for (const std::string* text : texts) {
        SCOPED_TRACE(text->substr(0, 20));
        TenPixels whole;
        const alerttext::Lines all = alerttext::wrap(whole, *text, 240, SIZE_MAX);
        EXPECT_FALSE(all.cut);
        EXPECT_GT(all.lines.size(), 300u);
        EXPECT_LE(whole.measured, 3 * (long)text->size());

        TenPixels shown;
        const alerttext::Lines window = alerttext::wrap(shown, *text, 240, 30);
        ASSERT_EQ(window.lines.size(), 30u);
        EXPECT_TRUE(window.cut);
        size_t bytes = 0;
        for (const std::string& line : window.lines)
            bytes += line.size() + 1;
        // Two measures a glyph (its advance, its kerning), for the lines shown and the next one.
        EXPECT_LE(shown.measured, 2 * (long)(bytes + 24) + 8);
    }
}

}  // namespace
