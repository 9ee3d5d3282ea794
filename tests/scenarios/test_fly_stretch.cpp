// The tour's long run, pictured frame by frame. The real executable plays the tour of
// scripts/run-game (scripts/headless-tour.txt, its seed) up to its long run, then pictures every
// frame from the tunnel on, about 453 to 510 m: the meadow level whose rails make the train fly
// and the levels after it, seen from high above the train, some 500 m from the world's origin.
//
// Past the tunnel every picture must show the rails below the train, near the bottom of the screen
// as well as further up: vertices placed at reduced precision there once let the track bed hide
// them in one frame of two, cut at a line across the screen or gone.
//
// And nothing may appear in one picture that neither neighbouring picture shows: the marker block
// of an enemy path, which the path's key frames carry along the rails at 200 m/s and more, once
// showed on the rails ahead of the train in one picture about every tenth frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

using namespace programtest;

// The pictured frames (the tour's), those past the tunnel where the rails are checked, and the
// tour's own picture of the tunnel, where its lines are cut: from there on the script pictures
// every frame.
const int kFirstFrame = 2550, kLastFrame = 2720, kRailsFirst = 2610, kRailsLast = 2700, kTourCut = 2525;
const uint32_t kTourSeed = 3;

// The tour's lines before kTourCut, then a picture of every frame of the stretch.
std::string stretchScript() {
    std::ifstream tour(ZELVAN_TOUR_SCRIPT);
    std::string script, line;
    while (std::getline(tour, line)) {
        const int frame = std::atoi(line.c_str());
        const bool event = !line.empty() && line[0] >= '0' && line[0] <= '9';
        if (event && frame >= kTourCut)
            break;
        script += line + "\n";
    }
    for (int frame = kFirstFrame; frame <= kLastFrame; ++frame)
        script += std::to_string(frame) + " screenshot fly-" + std::to_string(frame) + "\n";
    script += std::to_string(kLastFrame + 1) + " terminate\n";
    return script;
}

const uint8_t* pixelAt(const Rgb& picture, int x, int y) {
    return &picture.pixels[((size_t)y * (size_t)picture.width + (size_t)x) * 3];
}

// The largest difference of one colour channel between two pixels.
int colourDistance(const uint8_t* a, const uint8_t* b) {
    int most = 0;
    for (int c = 0; c < 3; ++c)
        most = std::max(most, std::abs(a[c] - b[c]));
    return most;
}

// The share of the rows of a band of the picture (fractions of its width and height) that cross
// the rails: rows holding at least two pixels of the rails' checkered purple, whose red is at
// least 1.3 times its green (both squares of the checker, lit or in shade; the track bed's brown
// stays below 1.25, the sky and the fog are not below the train). The rails run through the whole
// band; the other checkered things the road lays (sleepers, lamps, obstacles) are a few rows tall.
double railRows(const Rgb& picture, double left, double top, double right, double bottom) {
    const int y0 = (int)(top * picture.height), y1 = (int)(bottom * picture.height);
    int rows = 0;
    for (int y = y0; y < y1; ++y) {
        int pixels = 0;
        for (int x = (int)(left * picture.width); x < (int)(right * picture.width); ++x) {
            const uint8_t* p = pixelAt(picture, x, y);
            pixels += p[0] * 10 >= p[1] * 13 && p[0] > p[1] + 8;
        }
        rows += pixels >= 2;
    }
    return y1 > y0 ? (double)rows / (y1 - y0) : 0;
}

// Something a picture shows that neither neighbouring picture does: its box, how many of its
// pixels are new, and the largest share of them either neighbour shows nearby.
struct Flash {
    int left, top, right, bottom;
    size_t pixels;
    double before, after;
};

// A pixel is new where it differs from both neighbours by more than kChanged in a channel while
// the neighbours agree there within kAgreed. That alone also marks whatever moves by more than its
// own size from one frame to the next (the lamps and boxes that pass close to the camera at 20 m/s,
// evenly spaced posts seen at a multiple of their spacing, a message's text sliding in): so new
// pixels are gathered in groups (cells of kCell pixels a side of which a quarter are new, touching
// cells together), and a group of at least kGroupPixels new pixels (a block of 10 by 10) only
// counts when neither neighbour shows it nearby: no shift of up to kReach pixels brings kShown of
// its pixels onto pixels of like colour (within kLike in every channel). Things that move are found
// shifted in one neighbour at least (two thirds of their pixels and more, though they grow on their
// way or leave the picture); a block there for one frame only matches two fifths of its pixels at
// most, on the rails beside it.
const int kChanged = 40, kAgreed = 20, kCell = 6, kGroupPixels = 100, kReach = 48, kLike = 30;
const double kShown = 0.5;

// The shifts of up to kReach pixels either way, the small ones first: what moves is mostly found
// close by, and the search stops once it is found.
const std::vector<std::pair<int, int>>& shifts() {
    static const std::vector<std::pair<int, int>> all = [] {
        std::vector<std::pair<int, int>> s;
        for (int dy = -kReach; dy <= kReach; ++dy)
            for (int dx = -kReach; dx <= kReach; ++dx)
                s.push_back({dx, dy});
        std::stable_sort(s.begin(), s.end(), [](const std::pair<int, int>& a, const std::pair<int, int>& b) {
            return a.first * a.first + a.second * a.second < b.first * b.first + b.second * b.second;
        });
        return s;
    }();
    return all;
}

// The largest share of the pixels (indices into `picture`) that one shift brings onto pixels of
// like colour in `other`, searched until it reaches kShown.
double shownNearby(const Rgb& picture, const std::vector<int>& pixels, const Rgb& other) {
    double best = 0;
    for (const std::pair<int, int>& shift : shifts()) {
        size_t alike = 0;
        for (int p : pixels) {
            const int px = p % picture.width, py = p / picture.width;
            const int x = px + shift.first, y = py + shift.second;
            if (x >= 0 && y >= 0 && x < other.width && y < other.height)
                alike += colourDistance(pixelAt(picture, px, py), pixelAt(other, x, y)) < kLike;
        }
        best = std::max(best, (double)alike / (double)pixels.size());
        if (best >= kShown)
            break;
    }
    return best;
}

std::vector<Flash> flashes(const Rgb& before, const Rgb& picture, const Rgb& after) {
    const int width = picture.width, height = picture.height;
    const int columns = width / kCell, rows = height / kCell;
    std::vector<uint8_t> isNew((size_t)width * (size_t)height, 0);
    std::vector<int> newInCell((size_t)columns * (size_t)rows, 0);
    for (int y = 0; y < rows * kCell; ++y)
        for (int x = 0; x < columns * kCell; ++x) {
            const uint8_t *b = pixelAt(before, x, y), *p = pixelAt(picture, x, y), *a = pixelAt(after, x, y);
            if (colourDistance(p, b) > kChanged && colourDistance(p, a) > kChanged && colourDistance(a, b) <= kAgreed) {
                isNew[(size_t)y * width + x] = 1;
                ++newInCell[(size_t)(y / kCell) * columns + x / kCell];
            }
        }

    // Cells a quarter new, grouped with the cells they touch (corners too).
    std::vector<int> group(newInCell.size(), 0);
    int groups = 0;
    for (size_t start = 0; start < group.size(); ++start) {
        if (group[start] || newInCell[start] * 4 < kCell * kCell)
            continue;
        group[start] = ++groups;
        std::vector<size_t> open{start};
        while (!open.empty()) {
            const size_t cell = open.back();
            open.pop_back();
            const int cx = (int)(cell % columns), cy = (int)(cell / columns);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = cx + dx, ny = cy + dy;
                    if (nx < 0 || ny < 0 || nx >= columns || ny >= rows)
                        continue;
                    const size_t next = (size_t)ny * columns + nx;
                    if (!group[next] && newInCell[next] * 4 >= kCell * kCell) {
                        group[next] = groups;
                        open.push_back(next);
                    }
                }
        }
    }

    std::vector<std::vector<int>> members((size_t)groups + 1);
    for (int y = 0; y < rows * kCell; ++y)
        for (int x = 0; x < columns * kCell; ++x)
            if (isNew[(size_t)y * width + x])
                if (const int g = group[(size_t)(y / kCell) * columns + x / kCell])
                    members[(size_t)g].push_back(y * width + x);

    std::vector<Flash> found;
    for (const std::vector<int>& pixels : members) {
        if ((int)pixels.size() < kGroupPixels)
            continue;
        const double shownBefore = shownNearby(picture, pixels, before);
        if (shownBefore >= kShown)
            continue;
        const double shownAfter = shownNearby(picture, pixels, after);
        if (shownAfter >= kShown)
            continue;
        Flash f{width, height, 0, 0, pixels.size(), shownBefore, shownAfter};
        for (int p : pixels) {
            f.left = std::min(f.left, p % width);
            f.right = std::max(f.right, p % width);
            f.top = std::min(f.top, p / width);
            f.bottom = std::max(f.bottom, p / width);
        }
        found.push_back(f);
    }
    return found;
}

std::string describe(const Flash& f) {
    return std::to_string(f.pixels) + " new pixels in x " + std::to_string(f.left) + ".." + std::to_string(f.right) +
           ", y " + std::to_string(f.top) + ".." + std::to_string(f.bottom) + " (at most " +
           std::to_string((int)(f.before * 100)) + " % of them shown nearby before, " +
           std::to_string((int)(f.after * 100)) + " % after)";
}

TEST(FlyStretch, EveryPictureShowsTheRailsAndNothingThatNeitherNeighbourShows) {
    setenv("ALSOFT_DRIVERS", "null", 0);
    testsupport::TempDir dir;
    const std::string script = dir.file("stretch.txt"), shots = dir.file("shots");
    testsupport::writeFile(script, stretchScript());
    const ProgramRun run =
        runProgram(harnessArguments(testsupport::contentDir(), dir.file("documents"), kTourSeed,
                                    "--screenshots '" + shots + "' --script '" + script + "'"));
    const std::string tail = run.output.substr(run.output.size() > 3000 ? run.output.size() - 3000 : 0);
    ASSERT_EQ(run.status, 0) << tail;

    // The pictures are of that stretch: the long run, through the tunnel and past it, near 500 m.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.summary, m, std::regex("distance ([0-9.]+)"))) << run.summary;
    EXPECT_NEAR(std::stod(m[1]), 510.0, 15.0) << run.summary;
    EXPECT_NE(run.summary.find("camera tunnel; atmosphere atmoDusk"), std::string::npos) << run.summary;

    // In frame order (the file names begin with the frame).
    std::vector<std::string> names;
    std::vector<Rgb> pictures;
    for (const std::string& file : pngFiles(shots)) {
        const size_t at = file.find("-fly-");
        if (at == std::string::npos)
            continue;
        names.push_back(file.substr(at + 1, file.size() - at - 5));
        pictures.push_back(readRgb(shots + "/" + file));
        ASSERT_GT(pictures.back().width, 0) << file;
    }
    ASSERT_EQ(pictures.size(), (size_t)(kLastFrame - kFirstFrame + 1));

    // Past the tunnel, below the train (it stands above 0.55 of the screen's height) and clear of
    // the HUD's corner, in two halves, the rails near the bottom and the rails further up: in each,
    // the rails cross at least 95 % of the rows.
    const double left = 0.2, right = 0.8, top = 0.6, middle = 0.74, bottom = 0.88;
    std::string missing;
    for (int frame = kRailsFirst; frame <= kRailsLast; ++frame) {
        const Rgb& picture = pictures[(size_t)(frame - kFirstFrame)];
        const double further = railRows(picture, left, top, right, middle);
        const double nearer = railRows(picture, left, middle, right, bottom);
        if (further < 0.95 || nearer < 0.95)
            missing += "\n  " + names[(size_t)(frame - kFirstFrame)] + ": the rails cross " +
                       std::to_string((int)(further * 100)) + " % of the rows further up, " +
                       std::to_string((int)(nearer * 100)) + " % near the bottom";
    }
    EXPECT_TRUE(missing.empty()) << "pictures without the rails below the train:" << missing;

    std::string flashed;
    for (size_t i = 1; i + 1 < pictures.size(); ++i)
        for (const Flash& f : flashes(pictures[i - 1], pictures[i], pictures[i + 1]))
            flashed += "\n  " + names[i] + ": " + describe(f);
    EXPECT_TRUE(flashed.empty()) << "shown in one picture and in neither neighbour:" << flashed;

    // And the comparison finds such a thing: a checkered block of colours the stretch never shows,
    // pasted onto the rails ahead of the train in one picture.
    const size_t pasted = (size_t)(kRailsFirst + 10 - kFirstFrame);
    Rgb withBlock = pictures[pasted];
    const int bx = withBlock.width / 2 - 12, by = withBlock.height * 2 / 3;
    for (int y = by; y < by + 30; ++y)
        for (int x = bx; x < bx + 24; ++x) {
            uint8_t* p = &withBlock.pixels[((size_t)y * (size_t)withBlock.width + (size_t)x) * 3];
            const bool light = ((x - bx) / 6 + (y - by) / 6) % 2 == 0;
            p[0] = light ? 255 : 0;
            p[1] = light ? 0 : 255;
            p[2] = light ? 255 : 0;
        }
    const std::vector<Flash> found = flashes(pictures[pasted - 1], withBlock, pictures[pasted + 1]);
    EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const Flash& f) {
        return f.left < bx + 24 && f.right >= bx && f.top < by + 30 && f.bottom >= by;
    })) << names[pasted] << " with a block pasted at " << bx << "," << by;
}

}  // namespace
