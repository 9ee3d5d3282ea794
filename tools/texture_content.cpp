// Writes the sample textures of the content folder: a small checker PNG (RGB) and its evening
// colours (RGB), a soft glow PNG (RGBA), the trains' shadow blot (RGBA), a ground TGA (24-bit,
// run-length), the sky's gradient (RGB) and its cloud blot (RGBA), both also in evening colours,
// and the dark stone of the tunnel's roof (RGB).
// They are committed under content/data/textures; run this to make them again:
// texture_content <content/data folder>.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "writer/PngWriter.h"

namespace {

// Run-length true-colour TGA, bottom row first; one packet per row run of equal pixels.
bool writeTga(const std::string& path, int width, int height, const std::vector<uint8_t>& rgbTopDown) {
    std::vector<uint8_t> out = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    out.push_back((uint8_t)width);
    out.push_back((uint8_t)(width >> 8));
    out.push_back((uint8_t)height);
    out.push_back((uint8_t)(height >> 8));
    out.push_back(24);
    out.push_back(0);
    for (int y = height - 1; y >= 0; --y) {
        const uint8_t* row = rgbTopDown.data() + (size_t)y * width * 3;
        int x = 0;
        while (x < width) {
            int run = 1;
            while (x + run < width && run < 128 && row[(x + run) * 3] == row[x * 3] &&
                   row[(x + run) * 3 + 1] == row[x * 3 + 1] && row[(x + run) * 3 + 2] == row[x * 3 + 2])
                ++run;
            out.push_back((uint8_t)(127 + run));
            out.push_back(row[x * 3 + 2]);
            out.push_back(row[x * 3 + 1]);
            out.push_back(row[x * 3]);
            x += run;
        }
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

struct Rgb {
    float r, g, b;
};

Rgb mix(const Rgb& a, const Rgb& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// The sky dome's gradient, one row a latitude: the dome's texture rows run from the zenith (row 0)
// down to the nadir, the horizon halfway. Above it the zenith's colour pales into the horizon's;
// below it a haze darkens towards the ground where no level covers the view.
std::vector<uint8_t> skyGradient(int width, int height, const Rgb& zenith, const Rgb& horizon,
                                 const Rgb& below) {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < height; ++y) {
        const float t = (y + 0.5f) / height;  // 0 at the zenith, 0.5 at the horizon
        const Rgb c = t < 0.5f ? mix(zenith, horizon, std::pow(t / 0.5f, 3.0f))
                               : mix(horizon, below, std::sqrt((t - 0.5f) / 0.5f));
        for (int x = 0; x < width; ++x)
            pixels.insert(pixels.end(), {(uint8_t)(c.r * 255), (uint8_t)(c.g * 255), (uint8_t)(c.b * 255)});
    }
    return pixels;
}

// A cloud: a soft blot, opaque in its middle and clear at its rim, a little greyer underneath.
std::vector<uint8_t> cloudBlot(const Rgb& light, const Rgb& shade) {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            float dx = (x + 0.5f - 8) / 8, dy = (y + 0.5f - 8) / 8;
            float a = std::fmin(1.0f, std::fmax(0.0f, 1.6f * (1.0f - std::sqrt(dx * dx + dy * dy))));
            const Rgb c = mix(light, shade, (dy + 1) * 0.5f);
            pixels.insert(pixels.end(),
                          {(uint8_t)(c.r * 255), (uint8_t)(c.g * 255), (uint8_t)(c.b * 255), (uint8_t)(a * 255)});
        }
    return pixels;
}

}  // namespace

using contentwriter::writePng;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: texture_content <content/data folder>\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/textures/";

    std::vector<uint8_t> checker;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t v = ((x / 4 + y / 4) & 1) ? 200 : 90;
            checker.insert(checker.end(), {v, v, v});
        }

    // The checker in evening colours: the dusk atmosphere swaps it in for the checker.
    std::vector<uint8_t> checkerDusk;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            bool light = ((x / 4 + y / 4) & 1) != 0;
            checkerDusk.insert(checkerDusk.end(), {(uint8_t)(light ? 210 : 90), (uint8_t)(light ? 140 : 60),
                                                   (uint8_t)(light ? 110 : 80)});
        }

    std::vector<uint8_t> glow;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            float dx = (x + 0.5f - 8) / 8, dy = (y + 0.5f - 8) / 8;
            float a = std::fmax(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
            glow.insert(glow.end(), {255, 230, 160, (uint8_t)(a * 255)});
        }

    std::vector<uint8_t> ground;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            bool line = y % 8 == 0 || x == (y < 8 ? 4 : 12);
            ground.insert(ground.end(), {(uint8_t)(line ? 70 : 140), (uint8_t)(line ? 60 : 110), (uint8_t)(line ? 50 : 80)});
        }

    // Dark stone blocks, half a block staggered from one row to the next: the tunnel's roof and
    // walls, which stay dark under the dusk's bright exposure too.
    std::vector<uint8_t> roof;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool joint = y % 4 == 0 || (x + (y / 4 % 2) * 4) % 8 == 0;
            roof.insert(roof.end(), {(uint8_t)(joint ? 10 : 28), (uint8_t)(joint ? 9 : 26), (uint8_t)(joint ? 8 : 25)});
        }

    // A soft dark blot: the trains' shadow plate, darkest in the middle, fading to its rim.
    std::vector<uint8_t> shadow;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            float dx = (x + 0.5f - 8) / 8, dy = (y + 0.5f - 8) / 8;
            float a = std::fmin(1.0f, std::fmax(0.0f, 1.3f * (1.0f - std::fmax(std::fabs(dx), std::fabs(dy)))));
            shadow.insert(shadow.end(), {0, 0, 0, (uint8_t)(a * 150)});
        }

    // Midday's sky and clouds, and the dusk's, which its atmosphere swaps in. The dusk is tonemapped
    // at a high exposure that whitens whatever is not dark, so its colours are far darker than
    // they are meant to look.
    const std::vector<uint8_t> sky =
        skyGradient(4, 64, {0.18f, 0.38f, 0.72f}, {0.62f, 0.76f, 0.88f}, {0.42f, 0.46f, 0.44f});
    const std::vector<uint8_t> skyDusk =
        skyGradient(4, 64, {0.06f, 0.05f, 0.14f}, {0.66f, 0.20f, 0.10f}, {0.13f, 0.09f, 0.10f});
    const std::vector<uint8_t> cloud = cloudBlot({0.96f, 0.96f, 0.98f}, {0.74f, 0.77f, 0.82f});
    const std::vector<uint8_t> cloudDusk = cloudBlot({0.60f, 0.26f, 0.20f}, {0.16f, 0.09f, 0.14f});

    bool ok = writePng(dir + "checker.png", 16, 16, false, checker) &&
              writePng(dir + "sky.png", 4, 64, false, sky) &&
              writePng(dir + "sky_dusk.png", 4, 64, false, skyDusk) &&
              writePng(dir + "cloud.png", 16, 16, true, cloud) &&
              writePng(dir + "cloud_dusk.png", 16, 16, true, cloudDusk) &&
              writePng(dir + "shadow.png", 16, 16, true, shadow) &&
              writePng(dir + "checker_dusk.png", 16, 16, false, checkerDusk) && writePng(dir + "glow.png", 16, 16, true, glow) &&
              writePng(dir + "roof.png", 16, 16, false, roof) && writeTga(dir + "ground.tga", 16, 16, ground);
    if (!ok)
        std::fprintf(stderr, "texture_content: cannot write into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
