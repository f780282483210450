// QR codes found in grey pictures, and the bitmaps of the clipboard and of .bmp files made grey.
#include "forms/qr_decode.h"

#include "tests/forms/qr_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace velquin {
namespace {

using namespace qrtest;
using testing::ElementsAre;
using testing::UnorderedElementsAre;

// An empty text means that only the start of the decoded text is checked, which the denser export
// uses. Noise and clutter default to none, so a case names them only when it wants them.
TEST(QrDecode, FindsTheTextAtEverySizeAngleAndBackground) {
    struct Case {
        const char* name;
        const char* fixture;
        std::string text;
        Look look;
        int noise = 0;
        bool clutter = false;
    };
    const Case cases[] = {
        {"2 px modules, the smallest supported", "setup-example", kSetupExample, {.module = 2}},
        {"large modules", "setup-example", kSetupExample, {.module = 9}},
        {"scaled by a fraction", "setup-example", kSetupExample, {.module = 3.4}},
        {"turned a quarter", "setup-example", kSetupExample, {.module = 4, .degrees = 90}},
        {"turned at an odd angle", "setup-example", kSetupExample, {.module = 5, .degrees = 23}},
        {"upside down and noisy", "setup-example", kSetupExample, {.module = 4, .degrees = 180}, 40},
        {"low contrast on a cluttered page", "setup-example", kSetupExample,
         {.module = 4, .dark = 70, .light = 200}, 10, true},
        {"light on dark, as a dark theme shows it", "setup-example", kSetupExample,
         {.module = 4, .dark = 230, .light = 20}},
        {"an export, denser", "export-three", "", {.module = 3, .degrees = 8}, 20},
        {"not a setup code", "plain-link", kPlainLink, {.module = 3}},
        {"UTF-8 bytes come back untouched", "utf8-text", kUtf8Text, {.module = 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GreyImage image = picture(loadQr(c.fixture), c.look);
        if (c.clutter) {
            // The first picture serves only for its size here: the code is drawn afresh on a page
            // 200 wider and 120 taller. Clutter goes down before the code, since drawn afterwards
            // it could cover modules.
            GreyImage page = blank(image.width + 200, image.height + 120, c.look.light);
            addClutter(page);
            drawQr(page, loadQr(c.fixture), page.width / 2.0, page.height / 2.0, c.look);
            image = std::move(page);
        }
        // Noise comes last so that it falls on the code and its background alike.
        if (c.noise) addNoise(image, c.noise);
        const auto found = decodeQrCodes(image);
        ASSERT_TRUE(found.has_value()) << found.error().message();
        // This stops the test before front(), which must not be called on an empty vector.
        ASSERT_EQ(found->size(), 1u);
        if (c.text.empty()) EXPECT_TRUE(found->front().starts_with("otpauth-migration://offline?data="));
        else EXPECT_EQ(found->front(), c.text);
    }
}

// The two codes differ in size and angle, and the matcher accepts them in either order, so no scan
// order is promised. A picture without codes is a success with an empty list, unlike the pictures
// in the next test, which give an error.
TEST(QrDecode, FindsEveryCodeOnAScreenAndNoneOnAnEmptyOne) {
    GreyImage screen = blank(900, 500, 235);
    addClutter(screen, 3);
    drawQr(screen, loadQr("setup-example"), 200, 250, {.module = 4});
    drawQr(screen, loadQr("plain-link"), 650, 240, {.module = 3, .degrees = -12});
    const auto found = decodeQrCodes(screen);
    ASSERT_TRUE(found.has_value());
    EXPECT_THAT(*found, UnorderedElementsAre(kSetupExample, kPlainLink));

    GreyImage empty = blank(640, 480, 200);
    addClutter(empty);
    addNoise(empty, 30);
    const auto none = decodeQrCodes(empty);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}

TEST(QrDecode, RefusesPicturesItCannotScan) {
    const GreyImage cases[] = {
        {},                                        // no pixels
        {10, 10, std::vector<std::uint8_t>(99)},   // fewer bytes than width × height
        {-4, 10, {}},                              // a negative side
        {100'000, 1'000, {}},                      // beyond the size limit: refused before anything is read
    };
    for (const auto& image : cases) EXPECT_FALSE(decodeQrCodes(image).has_value()) << image.width;
}

TEST(QrGrey, ComposesAlphaOverWhiteAndWeighsGreenMost) {
    EXPECT_EQ(greyOf(0, 0, 0, 255), 0);
    // Zero alpha leaves nothing of the colour, so black turns into the white behind it.
    EXPECT_EQ(greyOf(0, 0, 0, 0), 255);
    EXPECT_EQ(greyOf(255, 255, 255, 255), 255);
    EXPECT_GT(greyOf(0, 255, 0), greyOf(0, 0, 255));
    // The middle argument weighs most, then the third, then the first. With the usual weights,
    // green over red over blue, this fits the blue, green, red order in which a bitmap stores a
    // pixel.
    EXPECT_GT(greyOf(0, 0, 255), greyOf(255, 0, 0));
}

// ---- Device-independent bitmaps ------------------------------------------------------------

void put16(std::string& s, std::uint32_t v) {
    // Low byte first, as bitmap headers store their numbers: 0x07E0 becomes E0 07. Anything above
    // the low 16 bits is dropped, which put32 avoids by splitting its value beforehand.
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8 & 0xFF));
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// The defaults describe a plain 2 x 2 bitmap of 24 bits, so a test case names only what differs.
// Designated initializers must follow the order of these members, so moving one breaks the cases
// that use it.
struct DibHeader {
    int width = 2;
    int height = 2; // negative: top-down
    int bits = 24;
    std::uint32_t compression = 0;
    int headerSize = 40;
    std::vector<std::uint32_t> masks = {};   // after a 40-byte header, or inside a larger one
    std::vector<std::uint32_t> palette = {}; // 0x00RRGGBB
};

// A packed DIB whose rows (given top row first, each already padded) follow the header.
std::string dib(const DibHeader& header, const std::vector<std::string>& rowsTopFirst) {
    std::string s;
    put32(s, std::uint32_t(header.headerSize));
    put32(s, std::uint32_t(header.width));
    // A negative height wraps to its two's complement form, so -2 is stored as FE FF FF FF and
    // reads back as -2.
    put32(s, std::uint32_t(header.height));
    put16(s, 1);
    put16(s, std::uint32_t(header.bits));
    put32(s, header.compression);
    put32(s, 0);
    put32(s, 2835);
    put32(s, 2835);
    // The count tells a reader where the rows begin: a palette of one colour puts them 4 bytes
    // after the header, not 1024 as a full 8-bit palette would.
    put32(s, std::uint32_t(header.palette.size()));
    put32(s, 0);
    // A larger header has its mask fields inside, from byte 40, so four are written with zero for
    // those not given, and the rest is padded with zeros to the stated size. A 40-byte header is
    // followed by just the masks listed.
    if (header.headerSize > 40) {
        for (int i = 0; i < 4; ++i) put32(s, i < int(header.masks.size()) ? header.masks[std::size_t(i)] : 0);
        s.resize(std::size_t(header.headerSize), '\0');
    } else {
        for (auto m : header.masks) put32(s, m);
    }
    // A 0x00RRGGBB value written low byte first gives blue, green, red, zero, the order of a
    // palette entry.
    for (auto c : header.palette) put32(s, c);
    // A positive height means that the bottom row is stored first, so the rows are appended in
    // reverse; a negative one keeps them as given.
    if (header.height > 0)
        for (auto it = rowsTopFirst.rbegin(); it != rowsTopFirst.rend(); ++it) s += *it;
    else
        for (const auto& row : rowsTopFirst) s += row;
    return s;
}

// Taking int allows values such as 255, which would be a narrowing error in a list of signed char,
// and zero bytes need no special care as they would in a literal.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(char(v));
    return s;
}

TEST(QrGrey, ReadsEveryUncompressedBitmapLayout) {
    // Each picture is 2 × 2: black, white on the top row; white, black below.
    const std::vector<std::uint8_t> expected = {0, 255, 255, 0};
    struct Case {
        const char* name;
        DibHeader header;
        std::vector<std::string> rows;
    };
    // Rows are padded to four bytes, so two 24-bit pixels take 6 + 2. In the 4-bit case 0x10 holds
    // index 1, then 0, because the high half is the left pixel; in the 1-bit case 0x40 is binary
    // 01 followed by padding. White is FF FF with 5-6-5 fields but FF 7F with 5-5-5, whose top bit
    // is unused. The plain 32-bit case would come out all white if its zero fourth byte were taken
    // for alpha.
    const Case cases[] = {
        {"24 bits, bottom-up", {.bits = 24}, {bytes({0, 0, 0, 255, 255, 255, 0, 0}), bytes({255, 255, 255, 0, 0, 0, 0, 0})}},
        {"24 bits, top-down", {.height = -2, .bits = 24},
         {bytes({0, 0, 0, 255, 255, 255, 0, 0}), bytes({255, 255, 255, 0, 0, 0, 0, 0})}},
        {"32 bits whose unused fourth byte is zero", {.bits = 32},
         {bytes({0, 0, 0, 0, 255, 255, 255, 0}), bytes({255, 255, 255, 0, 0, 0, 0, 0})}},
        {"32 bits with bit fields after the header", {.bits = 32, .compression = 3, .masks = {0xFF0000, 0xFF00, 0xFF}},
         {bytes({0, 0, 0, 0, 255, 255, 255, 0}), bytes({255, 255, 255, 0, 0, 0, 0, 0})}},
        {"version 5 header with an alpha mask", {.bits = 32, .compression = 3, .headerSize = 124,
                                                  .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
         {bytes({0, 0, 0, 255, 0, 0, 0, 0}), bytes({0, 0, 0, 0, 0, 0, 0, 255})}}, // transparent reads white
        {"16 bits, 5-6-5 fields", {.bits = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F}},
         {bytes({0, 0, 0xFF, 0xFF}), bytes({0xFF, 0xFF, 0, 0})}},
        {"16 bits, 5-5-5 by default", {.bits = 16}, {bytes({0, 0, 0xFF, 0x7F}), bytes({0xFF, 0x7F, 0, 0})}},
        {"8-bit palette", {.bits = 8, .palette = {0x000000, 0xFFFFFF}}, {bytes({0, 1, 0, 0}), bytes({1, 0, 0, 0})}},
        {"4-bit palette", {.bits = 4, .palette = {0xFFFFFF, 0x000000}}, {bytes({0x10, 0, 0, 0}), bytes({0x01, 0, 0, 0})}},
        {"1-bit palette", {.bits = 1, .palette = {0x000000, 0xFFFFFF}}, {bytes({0x40, 0, 0, 0}), bytes({0x80, 0, 0, 0})}},
        {"index past a short palette reads white", {.bits = 8, .palette = {0x000000}},
         {bytes({0, 9, 0, 0}), bytes({9, 0, 0, 0})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto grey = greyFromDIB(dib(c.header, c.rows));
        ASSERT_TRUE(grey.has_value()) << grey.error().message();
        EXPECT_EQ(grey->width, 2);
        EXPECT_EQ(grey->height, 2);
        EXPECT_EQ(grey->pixels, expected);
    }
}

// The valid bitmap is 40 bytes of header and two rows of 8, 56 in all, and several cases damage a
// copy of it. Sides of 0x7FFFFFFF at one bit a pixel need about 2^59 bytes, which a 32-bit size
// calculation would wrap to something small.
TEST(QrGrey, RefusesDamagedAndCompressedBitmapsWithoutReadingPastThem) {
    const std::string good = dib({.bits = 24}, {bytes({0, 0, 0, 255, 255, 255, 0, 0}), bytes({0, 0, 0, 0, 0, 0, 0, 0})});
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::vector<Case> cases = {
        {"empty", ""},
        {"header only", good.substr(0, 40)},
        {"last row cut short", good.substr(0, good.size() - 1)},
        {"run-length compressed", dib({.bits = 8, .compression = 1, .palette = {0}}, {bytes({0, 0, 0, 0}), bytes({0, 0, 0, 0})})},
        {"header larger than the data", [&] {
             // The header size is a little-endian number at the very start, so changing its first
             // byte turns 40 into 200, more than the 56 bytes present.
             std::string s = good;
             s[0] = char(200);
             return s;
         }()},
        {"unknown header size", [&] {
             std::string s = good;
             s[0] = char(20);
             return s;
         }()},
        {"zero width", dib({.width = 0, .bits = 24}, {})},
        {"2 bits a pixel", dib({.bits = 2}, {bytes({0, 0, 0, 0}), bytes({0, 0, 0, 0})})},
        {"huge sides", dib({.width = 0x7FFFFFFF, .height = 0x7FFFFFFF, .bits = 1}, {})},
        {"masks missing", good.substr(0, 40) + bytes({0, 0}) /* BI_BITFIELDS set below */},
        {"scattered mask bits", dib({.bits = 32, .compression = 3, .masks = {0xF0F000, 0xFF00, 0xFF}},
                                    {std::string(8, '\0'), std::string(8, '\0')})},
    };
    // Index 9 is the "masks missing" case, so a case inserted before it means changing both lines.
    // Byte 16 holds the compression and byte 14 the bits per pixel; together they call for 12
    // bytes of masks where only two bytes follow the header.
    cases[9].bytes[16] = 3;
    cases[9].bytes[14] = 32;
    for (const auto& c : cases) EXPECT_FALSE(greyFromDIB(c.bytes).has_value()) << c.name;
}

TEST(QrGrey, BmpFilesAndClipboardBitmapsOfACodeDecode) {
    const QrGrid grid = loadQr("setup-example");
    // The 8 extra modules are a light margin of four on each side, the quiet zone a QR code needs
    // round it.
    const int module = 3, side = (grid.size() + 8) * module;
    // Rounds the row up to a multiple of four: a side of 87 needs 261 bytes and gets 264.
    const int rowBytes = (side * 3 + 3) / 4 * 4;
    std::vector<std::string> rows;
    for (int y = 0; y < side; ++y) {
        std::string row(std::size_t(rowBytes), '\0');
        for (int x = 0; x < side; ++x) {
            // Takes off the margin: pixels 0 to 11 give -4 to -1, and pixel 12 is the first in
            // module 0.
            const int mx = x / module - 4, my = y / module - 4;
            // The range checks come first so that grid.dark is not asked about the margin.
            const bool dark = mx >= 0 && my >= 0 && mx < grid.size() && my < grid.size() && grid.dark(mx, my);
            // All three channels get the same value, so the pixel is grey whatever their order.
            std::memset(&row[std::size_t(x) * 3], dark ? 0x10 : 0xF0, 3);
        }
        rows.push_back(row);
    }
    const std::string packed = dib({.width = side, .height = side, .bits = 24}, rows);
    const auto fromClipboard = greyFromDIB(packed);
    ASSERT_TRUE(fromClipboard.has_value());
    // A failed decode becomes an empty list here, so it shows up as a mismatch and not as a read
    // of a missing value.
    EXPECT_THAT(decodeQrCodes(*fromClipboard).value_or(std::vector<std::string>{}), ElementsAre(kSetupExample));

    std::string file = "BM";
    put32(file, std::uint32_t(14 + packed.size()));
    put32(file, 0);
    // The pixels start after the 14-byte file header and the 40-byte bitmap header, since 24 bits
    // need neither masks nor a palette.
    put32(file, 14 + 40);
    file += packed;
    ASSERT_TRUE(looksLikeBMP(file));
    const auto fromFile = greyFromBMPFile(file);
    ASSERT_TRUE(fromFile.has_value());
    // Equal pixels are enough: the same picture has just been decoded above.
    EXPECT_EQ(fromFile->pixels, fromClipboard->pixels);

    std::string badOffset = file;
    // Bytes 10 and 11 are the low half of the pixel offset, which goes from 54 to 65,535 and
    // leaves too few bytes for the rows.
    badOffset[10] = char(0xFF);
    badOffset[11] = char(0xFF);
    EXPECT_FALSE(greyFromBMPFile(badOffset).has_value());
}

} // namespace
} // namespace velquin
