// The pixel form of drawn pictures: the sizes after scaling down, nearest-neighbour sampling,
// premultiplied alpha, and the bitmap that comes with them.
#include "icon_fakes.h"

#include <gtest/gtest.h>

namespace {

using namespace velquin;
using namespace iconfakes;

// The buffer holds exactly w * h * 4 bytes, rows without padding, so a 2 x 2 picture has 16. A
// single colour keeps the size and alpha tests independent of which source pixel gets sampled.
DecodedImage solid(int w, int h, std::array<std::uint8_t, 4> bgra) {
    DecodedImage image{w, h, {}};
    for (int i = 0; i < w * h; ++i)
        image.bgra.insert(image.bgra.end(), bgra.begin(), bgra.end());
    return image;
}

TEST(ImageToBits, ScalesDownToAtMost512) {
    struct Case {
        int w, h, expectW, expectH;
    };
    // The longer side becomes 512 and the other follows in proportion, cut down to a whole number:
    // 300 x 900 gives 300 * 512 / 900 = 170.67, so 170. 1000 x 1 would give a height of 0, which
    // is raised to 1. Pictures that already fit keep their size.
    for (const Case c :
         {Case{1024, 256, 512, 128}, Case{300, 900, 170, 512}, Case{1000, 1, 512, 1}, Case{64, 64, 64, 64},
          Case{512, 512, 512, 512}, Case{1, 4000, 1, 512}, Case{1, 1, 1, 1}}) {
        auto bits = imageToBits(solid(c.w, c.h, {1, 2, 3, 255}), FakeBitmaps::make);
        // This must be an assertion that ends the test, because the lines below dereference the
        // result.
        ASSERT_TRUE(bits) << c.w << "x" << c.h;
        EXPECT_EQ(bits->W, c.expectW) << c.w << "x" << c.h;
        EXPECT_EQ(bits->H, c.expectH) << c.w << "x" << c.h;
        EXPECT_EQ(bits->Pix.size(), static_cast<std::size_t>(c.expectW) * c.expectH * 4);
        EXPECT_TRUE(bits->HBitmap);
    }
}

TEST(ImageToBits, PremultipliesEachPixel) {
    struct Case {
        const char* name;
        std::array<std::uint8_t, 4> in, out; // blue, green, red, alpha
    };
    // Each colour becomes colour * alpha / 255, rounded to the nearest value, and alpha itself is
    // kept. In the last row 0xC0 at alpha 0xC8 is 192 * 200 / 255 = 150.6, so 151 or 0x97; plain
    // truncation would give 0x96.
    const Case cases[] = {
        {"red at alpha 128", {0x00, 0x00, 0xFF, 0x80}, {0x00, 0x00, 0x80, 0x80}},
        {"opaque stays", {0x12, 0x34, 0x56, 0xFF}, {0x12, 0x34, 0x56, 0xFF}},
        {"transparent is black", {0xFF, 0xFF, 0xFF, 0x00}, {0x00, 0x00, 0x00, 0x00}},
        {"white at alpha 1", {0xFF, 0xFF, 0xFF, 0x01}, {0x01, 0x01, 0x01, 0x01}},
        {"grey at alpha 200", {0x80, 0x40, 0xC0, 0xC8}, {0x64, 0x32, 0x97, 0xC8}},
    };
    for (const Case& c : cases) {
        auto bits = imageToBits(solid(1, 1, c.in), FakeBitmaps::make);
        ASSERT_TRUE(bits) << c.name;
        EXPECT_EQ((std::array<std::uint8_t, 4>{bits->Pix[0], bits->Pix[1], bits->Pix[2], bits->Pix[3]}),
                  c.out)
            << c.name;
    }
}

TEST(ImageToBits, SamplesTheNearestSourcePixel) {
    // 1024 x 4, each pixel's blue its column mod 256 and green its row: scaled to 512 x 2,
    // target (x, y) shows source (2x, 2y).
    DecodedImage image{1024, 4, {}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 1024; ++x)
            image.bgra.insert(image.bgra.end(),
                              {static_cast<std::uint8_t>(x & 0xFF), static_cast<std::uint8_t>(y), 0, 255});
    // The source is opaque, so premultiplying changes nothing and the bytes still tell which
    // source pixel was taken. Averaging neighbours would show up as odd values in the green
    // channel.
    auto bits = imageToBits(image, FakeBitmaps::make);
    ASSERT_TRUE(bits);
    // The index below has the row length of 512 built in, so both sizes must hold before a pixel
    // is read.
    ASSERT_EQ(bits->W, 512);
    ASSERT_EQ(bits->H, 2);
    for (int y = 0; y < 2; ++y)
        for (int x : {0, 1, 127, 128, 300, 511}) {
            const std::size_t i = (static_cast<std::size_t>(y) * 512 + x) * 4;
            EXPECT_EQ(bits->Pix[i], (2 * x) & 0xFF) << x << "," << y;
            EXPECT_EQ(bits->Pix[i + 1], 2 * y) << x << "," << y;
        }
}

TEST(ImageToBits, FailsWithoutABitmap) {
    // The maker reports failure by returning an owner that holds nothing, and the conversion then
    // fails as a whole instead of returning pixels without a bitmap.
    auto noBitmap = imageToBits(solid(2, 2, {0, 0, 0, 255}), [](const imageBits&) { return BitmapOwner(); });
    ASSERT_FALSE(noBitmap);
    EXPECT_EQ(noBitmap.error().text, kBitmapFailed);
    EXPECT_FALSE(imageToBits(DecodedImage{2, 2, {1, 2, 3}}, FakeBitmaps::make)) << "short pixel buffer";
    EXPECT_FALSE(imageToBits(DecodedImage{}, FakeBitmaps::make)) << "empty picture";
}

TEST(ImageToBits, TheBitmapMakerSeesTheFinishedPixels) {
    int seenW = 0, seenH = 0;
    std::vector<std::uint8_t> seen;
    // 600 x 300 at half alpha needs both scaling and premultiplying. The maker copies what it is
    // given, so a step done after the call would make the copy differ from the returned pixels.
    auto bits = imageToBits(solid(600, 300, {0, 0, 0xFF, 0x80}), [&](const imageBits& b) {
        seenW = b.W;
        seenH = b.H;
        seen = b.Pix;
        return FakeBitmaps::make(b);
    });
    ASSERT_TRUE(bits);
    EXPECT_EQ(seenW, 512);
    EXPECT_EQ(seenH, 256);
    EXPECT_EQ(seen, bits->Pix);
}

} // namespace
