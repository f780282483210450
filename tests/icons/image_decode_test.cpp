// Icon files: the format and size from the header, the limits checked before any decoding,
// and WebP decoding of good and damaged files.
#include "icon_fakes.h"

#include <gtest/gtest.h>

namespace {

using namespace velquin;
using namespace iconfakes;

// GIF sizes are stored low byte first: a width of 300 is 0x012C, written as 2C 01. The zeros after
// them are only filler, since no picture follows.
std::string gifHeader(std::uint16_t w, std::uint16_t h) {
    std::string b = "GIF89a";
    b += static_cast<char>(w & 0xFF);
    b += static_cast<char>(w >> 8);
    b += static_cast<char>(h & 0xFF);
    b += static_cast<char>(h >> 8);
    return b + std::string(8, '\0');
}

// SOI, an APP0 segment, a Huffman table (0xC4, which is no frame header), then the frame
// header `sof` declaring `w` × `h`.
std::string jpegHeader(std::uint16_t w, std::uint16_t h, unsigned char sof = 0xC0) {
    std::string b = "\xFF\xD8";
    // The explicit lengths here and below are needed because the text contains zero bytes, at
    // which a plain literal would end. The segment's own length, 0x0010, counts its two length
    // bytes but not the marker.
    b += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
    b += std::string("\xFF\xC4\x00\x04\x00\x00", 6);
    b += "\xFF\xFF"; // fill bytes before a marker
    b += static_cast<char>(sof);
    b += std::string("\x00\x11\x08", 3);
    // JPEG puts the height before the width, both high byte first, the reverse of the GIF and WebP
    // helpers. Swapped values would go unnoticed with square sizes, so the cases use unequal
    // sides.
    b += static_cast<char>(h >> 8);
    b += static_cast<char>(h & 0xFF);
    b += static_cast<char>(w >> 8);
    b += static_cast<char>(w & 0xFF);
    return b + std::string(12, '\0');
}

// A simple lossy WebP header: frame tag of a shown key frame, start code, 14-bit sizes.
std::string webpLossyHeader(std::uint16_t w, std::uint16_t h) {
    std::string chunk = std::string("\x30\x01\x00\x9D\x01\x2A", 6);
    chunk += static_cast<char>(w & 0xFF);
    chunk += static_cast<char>(w >> 8);
    chunk += static_cast<char>(h & 0xFF);
    chunk += static_cast<char>(h >> 8);
    chunk += std::string(20, '\0');
    const auto le32 = [](std::uint32_t v) {
        std::string out;
        for (int s = 0; s < 32; s += 8)
            out += static_cast<char>((v >> s) & 0xFF);
        return out;
    };
    // The chunk size counts only the chunk's data, here 6 + 4 + 20 = 30 bytes, while the RIFF size
    // counts everything after itself, 8 + 4 + 30 = 42. The data length is even, so no padding byte
    // is due.
    const std::string body = "WEBPVP8 " + le32(static_cast<std::uint32_t>(chunk.size())) + chunk;
    return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

// The format and sizes are compared only when `ok` is true; refused cases fill them with
// placeholders. The sizes are 64-bit so that a PNG width of 0xFFFFFFFF stays positive.
struct HeaderCase {
    const char* name;
    std::string bytes;
    bool ok;
    ImageFormat format;
    std::int64_t width, height;
};

TEST(ImageHeader, FormatAndSizeWithoutDecoding) {
    // The cuts fall inside the size fields: 8 bytes of the GIF end after the width, and 30 bytes
    // of the JPEG end within the length of the frame header. A JPEG segment length includes its
    // own two bytes, so zero is invalid, and a reader that skipped by it would not get past the
    // segment.
    const HeaderCase cases[] = {
        {"png", pngHeader(64, 32), true, ImageFormat::png, 64, 32},
        {"png, 32-bit size", pngHeader(0xFFFFFFFF, 1), true, ImageFormat::png, 0xFFFFFFFF, 1},
        {"png cut short", pngHeader(64, 32).substr(0, 20), false, {}, 0, 0},
        {"png without IHDR first",
         std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDX", 16) + std::string(16, '\0'),
         false,
         {},
         0,
         0},
        {"gif", gifHeader(300, 2), true, ImageFormat::gif, 300, 2},
        {"gif cut short", gifHeader(300, 2).substr(0, 8), false, {}, 0, 0},
        {"jpeg baseline", jpegHeader(512, 256), true, ImageFormat::jpeg, 512, 256},
        {"jpeg progressive", jpegHeader(7, 9, 0xC2), true, ImageFormat::jpeg, 7, 9},
        {"jpeg cut in the frame header", jpegHeader(7, 9).substr(0, 30), false, {}, 0, 0},
        {"jpeg scan before frame",
         std::string("\xFF\xD8\xFF\xDA\x00\x08", 6) + std::string(10, '\0'),
         false,
         {},
         0,
         0},
        {"jpeg zero-length segment",
         std::string("\xFF\xD8\xFF\xE1\x00\x00", 6) + std::string(10, '\0'),
         false,
         {},
         0,
         0},
        {"webp lossy", webpLossyHeader(100, 50), true, ImageFormat::webp, 100, 50},
        {"webp lossless", webpLosslessHeader(4097, 4096), true, ImageFormat::webp, 4097, 4096},
        {"webp extended with alpha", sampleIcon("chat.webp"), true, ImageFormat::webp, 64, 64},
        {"riff that is not webp",
         std::string("RIFF\x10\0\0\0WAVEfmt ", 16) + std::string(8, '\0'),
         false,
         {},
         0,
         0},
        {"bmp", "BM" + std::string(60, '\0'), false, {}, 0, 0},
        {"empty", "", false, {}, 0, 0},
    };
    for (const HeaderCase& c : cases) {
        auto h = readImageHeader(c.bytes);
        // The error is read only when there is no value, so a case that fails unexpectedly prints
        // its reason.
        ASSERT_EQ(h.has_value(), c.ok) << c.name << (h ? "" : ": " + h.error().text);
        if (!c.ok) continue;
        EXPECT_EQ(h->format, c.format) << c.name;
        EXPECT_EQ(h->width, c.width) << c.name;
        EXPECT_EQ(h->height, c.height) << c.name;
    }
}

// The pixel limit is inclusive: 4096 x 4096 is 16,777,216 pixels and passes, while one more column
// is refused. With both sides 0xFFFFFFFF the product leaves the signed 64-bit range and would wrap
// to a negative number, which a simple "greater than" test would let through. A zero side gets the
// same error, and an empty file gets the file size error.
TEST(DecodeIcon, LimitsComeBeforeDecoding) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string_view error; // empty: accepted
    };
    // Padding a valid header with zeros leaves the picture size at 1 x 1, so only the file length
    // can decide these two cases.
    std::string overLong = pngHeader(1, 1);
    overLong.resize(kMaxIconBytes + 1, '\0');
    std::string atLimit = pngHeader(1, 1);
    atLimit.resize(kMaxIconBytes, '\0');
    const Case cases[] = {
        {"4096 x 4096", pngHeader(4096, 4096), ""},
        {"4097 x 4096", pngHeader(4097, 4096), kIconTooManyPixels},
        {"zero width", pngHeader(0, 10), kIconTooManyPixels},
        {"product beyond 64 bits", pngHeader(0xFFFFFFFF, 0xFFFFFFFF), kIconTooManyPixels},
        {"webp 4097 x 4096", webpLosslessHeader(4097, 4096), kIconTooManyPixels},
        {"no bytes", "", kIconFileTooLarge},
        {"8 MiB", atLimit, ""},
        {"8 MiB and one byte", overLong, kIconFileTooLarge},
    };
    for (const Case& c : cases) {
        // Each case has its own counter, so the exact checks below, one call if accepted and none
        // if refused, don't depend on earlier cases. The decoder's copy of the pointer shares it.
        auto calls = std::make_shared<std::atomic<int>>(0);
        // The stand-in decoder answers 1 x 1 whatever the header says, so no test allocates 64 MiB.
        const ImageDecoder platform{[calls](std::string_view, ImageFormat, int) -> Result<DecodedImage> {
            ++*calls;
            return DecodedImage{1, 1, {0, 0, 0, 255}};
        }};
        auto image = decodeIcon(c.bytes, platform);
        if (c.error.empty()) {
            EXPECT_TRUE(image) << c.name << ": " << image.error().text;
            EXPECT_EQ(*calls, 1) << c.name;
        } else {
            ASSERT_FALSE(image) << c.name;
            EXPECT_EQ(image.error().text, c.error) << c.name;
            EXPECT_EQ(*calls, 0) << c.name << ": decoded although refused";
        }
    }
}

TEST(DecodeIcon, HoldsThePlatformDecoderToTheLimits) {
    // The header used with this decoder says 10 x 10 and passes the first check, so a refusal has
    // to come from checking the decoder's answer.
    const auto decoderGiving = [](int w, int h, std::size_t bytes) {
        return ImageDecoder{[=](std::string_view, ImageFormat, int) -> Result<DecodedImage> {
            return DecodedImage{w, h, std::vector<std::uint8_t>(bytes)};
        }};
    };
    // A GIF's first frame may be declared larger than its screen.
    auto big = decodeIcon(gifHeader(10, 10), decoderGiving(4097, 4096, 0));
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().text, kIconTooManyPixels);
    // 2 x 2 pixels of 4 bytes need 16, so 15 is refused and 16 accepted.
    EXPECT_FALSE(decodeIcon(gifHeader(10, 10), decoderGiving(2, 2, 15)));
    EXPECT_TRUE(decodeIcon(gifHeader(10, 10), decoderGiving(2, 2, 16)));
    EXPECT_FALSE(decodeIcon(gifHeader(10, 10), ImageDecoder{})) << "no platform decoder";
}

// Returns blue, green, red, alpha. Nothing checks the range, so callers must have confirmed the
// picture's size first.
std::array<std::uint8_t, 4> pixelAt(const DecodedImage& image, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 4;
    return {image.bgra[i], image.bgra[i + 1], image.bgra[i + 2], image.bgra[i + 3]};
}

TEST(DecodeWebP, LossyWithAlphaAndLossless) {
    // Both are a 64 x 64 rounded square: transparent corners, a solid background colour.
    auto lossy = decodeIcon(sampleIcon("chat.webp"), ImageDecoder{});
    ASSERT_TRUE(lossy) << lossy.error().text;
    ASSERT_EQ(lossy->width, 64);
    ASSERT_EQ(lossy->height, 64);
    EXPECT_EQ(pixelAt(*lossy, 0, 0)[3], 0);
    // This point lies near the left edge but halfway down, clear of the rounded corners. The
    // colours get a tolerance of 8, while alpha must be exactly opaque.
    const auto bg = pixelAt(*lossy, 6, 32); // #20A4A4, within lossy error
    EXPECT_NEAR(bg[0], 0xA4, 8);
    EXPECT_NEAR(bg[1], 0xA4, 8);
    EXPECT_NEAR(bg[2], 0x20, 8);
    EXPECT_EQ(bg[3], 255);

    auto lossless = decodeIcon(sampleIcon("forge.webp"), ImageDecoder{});
    ASSERT_TRUE(lossless) << lossless.error().text;
    ASSERT_EQ(lossless->width, 64);
    EXPECT_EQ(pixelAt(*lossless, 0, 0)[3], 0);
    // Lossless data has to come back exactly, so there is no tolerance here.
    EXPECT_EQ(pixelAt(*lossless, 6, 32), (std::array<std::uint8_t, 4>{0x42, 0x38, 0x33, 0xFF})); // #333842
}

TEST(DecodeWebP, ALargePictureIsScaledWhileDecoding) {
    const std::string bomb = iconBomb("bomb.webp");
    ASSERT_FALSE(bomb.empty());
    struct Case {
        int maxSide;
        int side;
    };
    // The first case goes through decodeIcon without naming a side and so tests its default; the
    // others call decodeWebP directly. At 4096 the picture comes out at full size, 4096 * 4096 * 4
    // bytes or 64 MiB, so this case takes real memory.
    for (const Case c : {Case{kMaxDecodedSide, kMaxDecodedSide}, Case{64, 64}, Case{4096, 4096}}) {
        auto image = c.maxSide == kMaxDecodedSide ? decodeIcon(bomb, ImageDecoder{}) : decodeWebP(bomb, c.maxSide);
        ASSERT_TRUE(image) << c.maxSide << ": " << image.error().text;
        EXPECT_EQ(image->width, c.side) << c.maxSide;
        EXPECT_EQ(image->height, c.side) << c.maxSide;
        EXPECT_EQ(image->bgra.size(), static_cast<std::size_t>(c.side) * c.side * 4) << c.maxSide;
        // A pixel in the bottom row shows that decoding reached the end, as a buffer filled only
        // in part could still have the right size.
        EXPECT_EQ(pixelAt(*image, c.side / 2, c.side - 1), (std::array<std::uint8_t, 4>{0xCC, 0x66, 0x33, 0xFF}))
            << c.maxSide;
    }
}

TEST(DecodeIcon, APlatformDecoderMustScaleAsAsked) {
    std::vector<int> asked;
    // `side` is captured by value because it is gone once this function returns, while `asked` is
    // captured by reference so that all three decoders add to one list.
    const auto decoderGiving = [&](int side) {
        return ImageDecoder{[&asked, side](std::string_view, ImageFormat, int maxSide) -> Result<DecodedImage> {
            asked.push_back(maxSide);
            return DecodedImage{side, side, std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side * 4)};
        }};
    };
    EXPECT_TRUE(decodeIcon(pngHeader(4096, 4096), decoderGiving(kMaxDecodedSide)));
    EXPECT_TRUE(decodeIcon(pngHeader(4096, 4096), decoderGiving(32), 32));
    // The result is one pixel larger than asked on each side. It is far below the pixel limit, yet
    // it is an error of kind decode and is not scaled down afterwards.
    auto ignored = decodeIcon(pngHeader(4096, 4096), decoderGiving(kMaxDecodedSide + 1));
    ASSERT_FALSE(ignored);
    EXPECT_EQ(ignored.error().kind, ErrorKind::decode);
    // The order matches the three calls: the default side, the explicit 32, then the default again
    // for the refused answer.
    EXPECT_EQ(asked, (std::vector<int>{kMaxDecodedSide, 32, kMaxDecodedSide}));
}

TEST(FitWithin, KeepsTheShapeAndNeverGrows) {
    struct Case {
        std::int64_t w, h;
        int maxSide;
        PictureSize want;
    };
    // The shorter side is cut down, not rounded up: 513 x 512 gives 512 * 512 / 513 = 511.002, so
    // 511. 4096 x 1 would give 0.125 and is held at 1. A maximum of 0 means no limit, so the size
    // comes back unchanged.
    const Case cases[] = {
        {4096, 4096, 512, {512, 512}}, {4096, 1024, 512, {512, 128}}, {1024, 4096, 512, {128, 512}},
        {513, 512, 512, {512, 511}},   {512, 512, 512, {512, 512}},   {64, 32, 512, {64, 32}},
        {4096, 1, 512, {512, 1}},      {4096, 4096, 0, {4096, 4096}}, {100, 50, 10, {10, 5}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fitWithin(c.w, c.h, c.maxSide), c.want) << c.w << " x " << c.h << " within " << c.maxSide;
}

// Large decodes take turns (icon_store_test); this is where the line between them lies.
TEST(IsLargeDecode, FullFramesOverFourMiB) {
    struct Case {
        std::int64_t w, h;
        bool large;
    };
    // At 4 bytes a pixel the line is 1,048,576 pixels, and exactly that many is not yet large.
    // Only the product counts, so 4096 x 1 is small despite its long side. Zero or negative sides
    // are not large, and two sides of 0xFFFFFFFF must still count as large although their product
    // overflows signed 64 bits.
    const Case cases[] = {
        {1024, 1024, false}, {1025, 1024, true},
        {1024, 1025, true},  {2048, 512, false},
        {2048, 513, true},   {512, 512, false},
        {4096, 4096, true},  {4096, 1, false},
        {1 << 20, 1, false}, {(1 << 20) + 1, 1, true},
        {0, 5000, false},    {5000, 0, false},
        {-1, 5000, false},   {0xFFFFFFFF, 0xFFFFFFFF, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isLargeDecode(c.w, c.h), c.large) << c.w << " x " << c.h;
}

TEST(DecodeWebP, DamagedFilesAreErrors) {
    for (const char* name : {"chat.webp", "forge.webp"}) {
        const std::string good = sampleIcon(name);
        // The cuts and the scrambling below assume a file longer than this; a shorter one could
        // pass through them unchanged.
        ASSERT_GT(good.size(), 64u);
        std::vector<std::pair<std::string, std::string>> damaged = {
            {"header only", good.substr(0, 30)},
            {"cut in half", good.substr(0, good.size() / 2)},
            {"last byte missing", good.substr(0, good.size() - 1)},
        };
        std::string noise = good;
        // The first 40 bytes stay intact, so the file still begins as a WebP file. XOR with a
        // nonzero value changes every byte after them.
        for (std::size_t i = 40; i < noise.size(); ++i)
            noise[i] = static_cast<char>(noise[i] ^ 0x5A);
        damaged.emplace_back("picture data scrambled", noise);
        for (const auto& [what, bytes] : damaged) {
            auto image = decodeIcon(bytes, ImageDecoder{});
            EXPECT_FALSE(image) << name << ", " << what;
        }
    }
    // A header that promises a picture and no data after it.
    auto empty = decodeWebP(webpLosslessHeader(16, 16));
    EXPECT_FALSE(empty);
}

} // namespace
