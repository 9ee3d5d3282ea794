// The window's alert text set in lines on the system's DejaVu Sans, as a game centre's alert holds
// it: a leaderboard of 120 kB, and a word of 8,000 characters. Each is laid out for the box of a
// 360x640 window (its message at 13 pixels in lines of 238, 34 of them shown, the last cut with an
// ellipsis) and, to show the cost per character, whole. Every layout measures its glyphs anew, as
// one after a change of the window's size does.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "engine/plat_linux/host/AlertText.h"

namespace {

const int kWidth = 238;
const int kPx = 13;
const size_t kShown = 34;

std::string leaderboard() {
    std::string text = "meadow:";
    for (int i = 1; text.size() < 120 * 1024; ++i)
        text += "\n" + std::to_string(i) + ". Player" + std::to_string(i) + " " + std::to_string(900000 - i * 7);
    return text;
}

void layOut(benchmark::State& state, const std::string& text, size_t shown) {
    std::unique_ptr<alerttext::Fonts> fonts = alerttext::Fonts::load();
    if (!fonts) {
        state.SkipWithError("no DejaVu Sans (fonts-dejavu-core)");
        return;
    }
    alerttext::Lines lines;
    for (auto _ : state) {
        std::unique_ptr<alerttext::Measure> measure = fonts->measure(false, kPx);
        lines = alerttext::wrap(*measure, text, kWidth, shown);
        if (lines.cut && !lines.lines.empty())
            lines.lines.back() = alerttext::withEllipsis(*measure, lines.lines.back(), kWidth);
        benchmark::DoNotOptimize(lines.lines.data());
    }
    // The work done: the lines the box shows, each within its width, the last cut when the text
    // goes on, or the whole text in lines.
    size_t bytes = 0;
    std::unique_ptr<alerttext::Measure> measure = fonts->measure(false, kPx);
    for (const std::string& line : lines.lines) {
        bytes += line.size();
        if (alerttext::widthOf(*measure, line) > kWidth) {
            state.SkipWithError("a line wider than the box");
            return;
        }
    }
    const bool whole = shown == SIZE_MAX;
    if (whole ? lines.cut || bytes + lines.lines.size() < text.size()
              : lines.lines.size() != shown || !lines.cut || lines.lines.back().find("\xE2\x80\xA6") == std::string::npos) {
        state.SkipWithError("not laid out");
        return;
    }
    state.counters["lines"] = (double)lines.lines.size();
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)(whole ? text.size() : bytes));
}

void BM_AlertLeaderboardInTheWindow(benchmark::State& state) { layOut(state, leaderboard(), kShown); }
void BM_AlertLeaderboardWhole(benchmark::State& state) { layOut(state, leaderboard(), SIZE_MAX); }
void BM_AlertLongWordInTheWindow(benchmark::State& state) { layOut(state, std::string(8000, 'w'), kShown); }
void BM_AlertLongWordWhole(benchmark::State& state) { layOut(state, std::string(8000, 'w'), SIZE_MAX); }

}  // namespace

BENCHMARK(BM_AlertLeaderboardInTheWindow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AlertLeaderboardWhole)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AlertLongWordInTheWindow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AlertLongWordWhole)->Unit(benchmark::kMicrosecond);
