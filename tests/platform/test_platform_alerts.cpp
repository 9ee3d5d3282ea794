// The system alerts: their text set in the window's lines (on a font of ten pixels a glyph that
// counts what it is asked), and the record and presenter they reach from any thread.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/plat_linux/SystemAlert.h"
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

// Alerts come from any thread (a save that fails, a network reply) while the window that shows
// them opens and closes: each is recorded once, and a presenter once cleared is never called again
// (the window it holds may be gone by then).
TEST(SystemAlert, AlertsFromAnyThreadNeverReachAPresenterOnceItIsCleared) {
    platform::clearAlerts();
    struct Window {
        std::atomic<bool> gone{false};
    };
    std::atomic<int> late{0}, presented{0}, running{4};
    std::atomic<bool> go{false};
    std::vector<std::unique_ptr<Window>> windows;
    auto openWindow = [&windows, &late, &presented] {
        windows.push_back(std::make_unique<Window>());
        Window* w = windows.back().get();
        platform::setAlertPresenter([w, &late, &presented](const platform::AlertRecord&) {
            late += w->gone ? 1 : 0;
            std::this_thread::yield();
            late += w->gone ? 1 : 0;
            ++presented;
        });
        return w;
    };
    auto closeWindow = [](Window* w) {
        platform::setAlertPresenter(nullptr);
        w->gone = true;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&running, &go, t] {
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < 200; ++i)
                platform::showAlert("Thread " + std::to_string(t), std::to_string(i), "OK", "");
            --running;
        });
    // The first window stays until it has shown alerts; then windows open and close meanwhile.
    Window* first = openWindow();
    go = true;
    while (presented == 0 && running > 0)
        std::this_thread::yield();
    closeWindow(first);
    while (running > 0) {
        Window* w = openWindow();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        closeWindow(w);
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(late, 0) << "a cleared presenter was called";
    EXPECT_GT(presented, 0);
    const std::vector<platform::AlertRecord> shown = platform::alertsShown();
    EXPECT_EQ(shown.size(), 800u);
    std::vector<int> next(4, 0);
    for (const platform::AlertRecord& alert : shown) {
        const int t = alert.title.back() - '0';
        ASSERT_TRUE(t >= 0 && t < 4) << alert.title;
        EXPECT_EQ(alert.message, std::to_string(next[(size_t)t]++)) << "out of order or torn";
    }
    platform::clearAlerts();
}

}  // namespace
