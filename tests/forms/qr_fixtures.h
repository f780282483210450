#pragma once
// QR codes for the tests: the module grids in tests/forms/fixtures/*.qr (made once by
// tools/qr-fixtures/make-fixtures with qrencode), drawn into grey pictures at any module size,
// angle and contrast, on clean or noisy backgrounds.
#include "forms/qr_decode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace qrtest {

// The payloads make-fixtures encoded, by fixture name.
inline const std::string kSetupExample =
    "otpauth://totp/Example:alice@example.test?secret=JBSWY3DPEHPK3PXP&issuer=Example";
inline const std::string kPlainLink = "https://example.test/welcome";
inline const std::string kUtf8Text = "Grüße aus Köln, 東京";
// export-three: Acme (carol, SHA-1, 6 digits), Globex (dave, SHA-256, 8 digits), Initech (erin).

struct QrGrid {
    std::vector<std::string> rows; // '#' dark, '.' light; square, no quiet zone
    int size() const { return static_cast<int>(rows.size()); }
    bool dark(int x, int y) const { return rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#'; }
};

inline std::filesystem::path fixtureFolder() {
    const char* root = std::getenv("VELQUIN_SOURCE_DIR");
    std::string dir = root ? root : ".";
#ifdef _WIN32
    if (!dir.empty() && dir.front() == '/') dir = "Z:" + dir; // Wine shows the Unix root as Z:
#endif
    return std::filesystem::path(dir) / "tests" / "forms" / "fixtures";
}

inline QrGrid loadQr(const std::string& name) {
    QrGrid grid;
    std::ifstream in(fixtureFolder() / (name + ".qr"));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) grid.rows.push_back(line);
    EXPECT_FALSE(grid.rows.empty()) << "fixture " << name << " not found in " << fixtureFolder().string();
    return grid;
}

inline velquin::GreyImage blank(int width, int height, std::uint8_t fill = 255) {
    return {width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, fill)};
}

struct Look {
    double module = 4;  // pixels per module
    double degrees = 0; // turned clockwise about the code's centre
    std::uint8_t dark = 0;
    std::uint8_t light = 255;
    int quiet = 4; // modules of light margin around the code
};

// The code with its quiet zone, centred on (cx, cy); pixels outside it keep the background.
inline void drawQr(velquin::GreyImage& image, const QrGrid& grid, double cx, double cy, const Look& look) {
    const double half = (grid.size() / 2.0 + look.quiet) * look.module;
    const double reach = half * 1.5;
    const double a = look.degrees * 3.14159265358979 / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    for (int y = std::max(0, int(cy - reach)); y < std::min(image.height, int(cy + reach) + 1); ++y)
        for (int x = std::max(0, int(cx - reach)); x < std::min(image.width, int(cx + reach) + 1); ++x) {
            // Back into the code's own frame, sampled at the pixel's centre.
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double u = c * dx + s * dy, v = -s * dx + c * dy;
            if (std::abs(u) >= half || std::abs(v) >= half) continue;
            const int mx = static_cast<int>(std::floor((u + half) / look.module)) - look.quiet;
            const int my = static_cast<int>(std::floor((v + half) / look.module)) - look.quiet;
            const bool inCode = mx >= 0 && my >= 0 && mx < grid.size() && my < grid.size();
            image.pixels[static_cast<std::size_t>(y) * image.width + x] =
                inCode && grid.dark(mx, my) ? look.dark : look.light;
        }
}

// Every pixel moved by up to ±amplitude, the same way for the same seed.
inline void addNoise(velquin::GreyImage& image, int amplitude, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delta(-amplitude, amplitude);
    for (auto& p : image.pixels) p = static_cast<std::uint8_t>(std::clamp(int(p) + delta(random), 0, 255));
}

// A background that is not plain: grey blocks of every shade, as a page around a code looks.
inline void addClutter(velquin::GreyImage& image, unsigned seed = 11) {
    std::mt19937 random(seed);
    for (int i = 0; i < 40; ++i) {
        const int w = 10 + int(random() % 80), h = 10 + int(random() % 40);
        const int x0 = int(random() % unsigned(image.width)), y0 = int(random() % unsigned(image.height));
        const auto shade = static_cast<std::uint8_t>(random() % 256);
        for (int y = y0; y < std::min(image.height, y0 + h); ++y)
            for (int x = x0; x < std::min(image.width, x0 + w); ++x)
                image.pixels[static_cast<std::size_t>(y) * image.width + x] = shade;
    }
}

// One code alone on white, with room for it at any angle.
inline velquin::GreyImage picture(const QrGrid& grid, const Look& look = {}) {
    const int side = static_cast<int>((grid.size() + 2 * look.quiet) * look.module * 1.5) + 8;
    velquin::GreyImage image = blank(side, side, look.light);
    drawQr(image, grid, side / 2.0, side / 2.0, look);
    return image;
}

} // namespace qrtest
