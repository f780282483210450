/*
 * Turns bitmaps into 8-bit grey pictures and reads the QR codes in them with zbar. greyFromBMPFile
 * strips the file header and hands the rest to greyFromDIB, which checks header, masks, palette
 * and size before it reads a pixel; raw BGRA pixels enter through greyFromBGRA. Both converters
 * weigh colours with greyOf, so decodeQrCodes gets the same grey scale from either. It scans the
 * picture and, if nothing turns up, its negative. No state is kept between calls.
 */
#include "forms/qr_decode.h"

#include <zbar.h>

#include <algorithm>
#include <array>
#include <bit>
#include <memory>

namespace velquin {

namespace {

constexpr std::string_view kNoPicture = "The picture could not be read.";
constexpr std::string_view kTooLarge = "The picture is too large to scan.";
constexpr std::string_view kCompressed = "Compressed bitmaps are not supported.";

std::uint32_t le16(std::string_view bytes, std::size_t at) {
    // The bytes go through uint8_t because char may be signed, and 0xFF would otherwise widen to
    // 0xFFFFFFFF. Callers must check the length first.
    return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 8;
}

std::uint32_t le32(std::string_view bytes, std::size_t at) {
    return le16(bytes, at) | le16(bytes, at + 2) << 16;
}

Error pictureError(std::string_view text) {
    return decodeError(std::string(text));
}

} // namespace

Error pictureUnreadable(const Error& detail) {
    if (detail.text.empty() || detail.text == kNoPicture) return pictureError(kNoPicture);
    return decodeError(std::string(kNoPicture) + "\n\n" + detail.text);
}

namespace {

// One channel of a bit-field pixel, scaled to 0..255 whatever its width.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;

    // For mask 0x7C00 the shift is 10 and max is 31. A zero mask leaves max at 0, which of()
    // answers with 0 instead of dividing by it.
    explicit Channel(std::uint32_t m = 0) : mask(m) {
        if (!m) return;
        shift = std::countr_zero(m);
        max = m >> shift;
    }
    std::uint8_t of(std::uint32_t pixel) const {
        if (!max) return 0;
        // With mask 0x7C00, pixel 0x4000 holds 16, and 16 * 255 / 31 gives 131; a full channel
        // gives 255.
        return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255u / max);
    }
};

bool contiguous(std::uint32_t mask) {
    if (!mask) return true;
    // Shifted down, an unbroken run of ones shares no bit with its successor: 0x1F & 0x20 is 0,
    // while 0x05 & 0x06 is 4. Channel needs this because it takes the shifted mask as the
    // channel's largest value.
    const std::uint32_t bits = mask >> std::countr_zero(mask);
    return (bits & (bits + 1)) == 0;
}

constexpr std::uint32_t kRGB = 0;      // BI_RGB
constexpr std::uint32_t kBitFields = 3; // BI_BITFIELDS
constexpr std::uint32_t kAlphaBitFields = 6;

struct ZbarScanner {
    void operator()(zbar::zbar_image_scanner_t* s) const { zbar::zbar_image_scanner_destroy(s); }
};
struct ZbarImage {
    void operator()(zbar::zbar_image_t* i) const { zbar::zbar_image_destroy(i); }
};

Result<std::vector<std::string>> scanOnce(const std::vector<std::uint8_t>& pixels, int width, int height) {
    std::unique_ptr<zbar::zbar_image_scanner_t, ZbarScanner> scanner(zbar::zbar_image_scanner_create());
    std::unique_ptr<zbar::zbar_image_t, ZbarImage> picture(zbar::zbar_image_create());
    if (!scanner || !picture) return std::unexpected(plainError("Not enough memory to scan the picture."));
    // Every symbology is switched off first and then QR alone switched on, so the order of these
    // two calls matters.
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    // Raw bytes: the text is checked as UTF-8 by whoever reads it, never guessed at here.
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_BINARY, 1);

    zbar::zbar_image_set_format(picture.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(picture.get(), static_cast<unsigned>(width), static_cast<unsigned>(height));
    // zbar only reads the pixels; the image holds no cleanup handler, so it never frees them.
    zbar::zbar_image_set_data(picture.get(), pixels.data(), pixels.size(), nullptr);
    if (zbar::zbar_scan_image(scanner.get(), picture.get()) < 0) return std::unexpected(pictureError(kNoPicture));

    std::vector<std::string> found;
    for (const zbar::zbar_symbol_t* s = zbar::zbar_image_first_symbol(picture.get()); s; s = zbar::zbar_symbol_next(s)) {
        if (zbar::zbar_symbol_get_type(s) != zbar::ZBAR_QRCODE) continue;
        found.emplace_back(zbar::zbar_symbol_get_data(s), zbar::zbar_symbol_get_data_length(s));
    }
    return found;
}

} // namespace

std::uint8_t greyOf(std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a) {
    // Rec. 601 weights in 1/256ths: what the eye calls dark, so a coloured code keeps its contrast.
    const unsigned luma = (77u * r + 150u * g + 29u * b + 128u) >> 8;
    // Blends over white, with 127 added for rounding: alpha 0 gives 255 whatever the colour, and
    // black at alpha 128 gives 127. The weights above add up to 256, so opaque white stays 255.
    return static_cast<std::uint8_t>((luma * a + 255u * (255u - a) + 127u) / 255u);
}

// The stride is the distance in bytes between row starts and may exceed width * 4. The buffer must
// reach through width * 4 bytes of the last row, as its length is not known here. Bad sizes or a
// null pointer give back an untouched GreyImage.
GreyImage greyFromBGRA(int width, int height, const std::uint8_t* bgra, std::size_t stride, bool alpha) {
    GreyImage out;
    if (width <= 0 || height <= 0 || !bgra) return out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = bgra + static_cast<std::size_t>(y) * stride;
        std::uint8_t* to = out.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x, row += 4) to[x] = greyOf(row[0], row[1], row[2], alpha ? row[3] : 255);
    }
    return out;
}

// The pixelOffset counts from the start of the DIB and overrides the computed position; 0 means
// the pixels follow straight after the header, masks and palette.
Result<GreyImage> greyFromDIB(std::string_view dib, std::size_t pixelOffset) {
    if (dib.size() < 4) return std::unexpected(pictureError(kNoPicture));
    const std::uint32_t headerSize = le32(dib, 0);
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t bits = 0;
    std::uint32_t compression = kRGB;
    std::uint32_t coloursUsed = 0;
    std::array<std::uint32_t, 4> masks{}; // red, green, blue, alpha
    std::size_t paletteEntry = 4;
    if (headerSize == 12) { // the old core header: 16-bit sizes, three-byte palette entries
        if (dib.size() < 12) return std::unexpected(pictureError(kNoPicture));
        width = le16(dib, 4);
        height = static_cast<std::int16_t>(le16(dib, 6));
        bits = le16(dib, 10);
        paletteEntry = 3;
    } else if (headerSize >= 40 && headerSize <= dib.size()) {
        width = static_cast<std::int32_t>(le32(dib, 4));
        height = static_cast<std::int32_t>(le32(dib, 8));
        bits = le16(dib, 14);
        compression = le32(dib, 16);
        coloursUsed = le32(dib, 32);
        if (headerSize >= 52) masks = {le32(dib, 40), le32(dib, 44), le32(dib, 48), headerSize >= 56 ? le32(dib, 52) : 0};
    } else {
        return std::unexpected(pictureError(kNoPicture));
    }
    const bool topDown = height < 0;
    if (topDown) height = -height;
    if (width <= 0 || height <= 0) return std::unexpected(pictureError(kNoPicture));
    // Each factor fits in 32 bits, so the 64-bit product cannot overflow. The limit is applied
    // before the pixel buffer is allocated.
    if (width * height > kMaxQrPixels) return std::unexpected(pictureError(kTooLarge));
    if (compression != kRGB && compression != kBitFields && compression != kAlphaBitFields)
        return std::unexpected(pictureError(kCompressed));
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return std::unexpected(pictureError(kNoPicture));

    std::size_t at = headerSize;
    // A plain info header keeps its masks after it, in the place of a palette.
    if (compression != kRGB && headerSize == 40) {
        const std::size_t count = compression == kAlphaBitFields ? 4 : 3;
        if (dib.size() < at + count * 4) return std::unexpected(pictureError(kNoPicture));
        for (std::size_t i = 0; i < count; ++i) masks[i] = le32(dib, at + i * 4);
        at += count * 4;
    }
    if (compression == kRGB) {
        // Uncompressed pixels have fixed layouts, 5-5-5 at 16 bits, which replace any masks the
        // header holds; the zero alpha mask makes these pictures opaque.
        if (bits == 16) masks = {0x7C00, 0x03E0, 0x001F, 0};
        if (bits == 32) masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
    } else if (bits != 16 && bits != 32) {
        return std::unexpected(pictureError(kCompressed));
    }
    for (const std::uint32_t m : masks)
        if (!contiguous(m)) return std::unexpected(pictureError(kNoPicture));

    std::vector<std::uint8_t> palette; // grey of each entry
    if (bits <= 8) {
        const std::size_t most = std::size_t{1} << bits;
        // A count of 0, or one above what the depth can index, means the full table: 256 entries
        // at 8 bits.
        const std::size_t count = coloursUsed == 0 || coloursUsed > most ? most : coloursUsed;
        if (dib.size() < at + count * paletteEntry) return std::unexpected(pictureError(kNoPicture));
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t e = at + i * paletteEntry;
            palette.push_back(greyOf(static_cast<std::uint8_t>(dib[e]), static_cast<std::uint8_t>(dib[e + 1]),
                                     static_cast<std::uint8_t>(dib[e + 2])));
        }
        at += count * paletteEntry;
        palette.resize(most, 255); // an index past the palette reads as white
    }
    if (pixelOffset) at = pixelOffset;

    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h = static_cast<std::size_t>(height);
    // Rows are padded to four bytes: 5 pixels at 24 bits need 15 bytes and are stored as 16.
    const std::size_t rowBytes = (w * bits + 31) / 32 * 4;
    // Dividing the remaining bytes by the row size avoids multiplying two large numbers, and at is
    // compared first so the subtraction cannot wrap. After this, each row read below lies inside
    // dib.
    if (at > dib.size() || (dib.size() - at) / rowBytes < h) return std::unexpected(pictureError(kNoPicture));

    // Alpha only counts when the bitmap carries a mask for it; a 32-bit capture's fourth byte is
    // often left at zero and would otherwise turn the whole picture white.
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    GreyImage out;
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.pixels.resize(w * h);
    for (std::size_t y = 0; y < h; ++y) {
        // Bottom-up storage keeps the last row first, so with h = 3 output row 0 comes from stored
        // row 2.
        const auto* row = reinterpret_cast<const std::uint8_t*>(dib.data()) + at + (topDown ? y : h - 1 - y) * rowBytes;
        std::uint8_t* to = out.pixels.data() + y * w;
        for (std::size_t x = 0; x < w; ++x) {
            switch (bits) {
            // The leftmost pixel sits in the highest bit: x = 10 reads byte 1 shifted right by 5.
            case 1: to[x] = palette[(row[x / 8] >> (7 - x % 8)) & 1]; break;
            case 4: to[x] = palette[(row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F]; break;
            case 8: to[x] = palette[row[x]]; break;
            case 24: to[x] = greyOf(row[x * 3], row[x * 3 + 1], row[x * 3 + 2]); break;
            default: {
                const std::uint32_t p = bits == 16 ? static_cast<std::uint32_t>(row[x * 2] | row[x * 2 + 1] << 8)
                                                   : static_cast<std::uint32_t>(row[x * 4]) | row[x * 4 + 1] << 8 |
                                                         row[x * 4 + 2] << 16 |
                                                         static_cast<std::uint32_t>(row[x * 4 + 3]) << 24;
                to[x] = greyOf(blue.of(p), green.of(p), red.of(p), masks[3] ? alpha.of(p) : 255);
            }
            }
        }
    }
    return out;
}

bool looksLikeBMP(std::string_view bytes) {
    // Eighteen bytes cover the 14-byte file header and the DIB's header size, so greyFromBMPFile
    // can read the offset at byte 10.
    return bytes.size() >= 18 && bytes.substr(0, 2) == "BM";
}

Result<GreyImage> greyFromBMPFile(std::string_view bytes) {
    if (!looksLikeBMP(bytes)) return std::unexpected(pictureError(kNoPicture));
    const std::uint32_t offset = le32(bytes, 10);
    // The offset counts from the file's start; the DIB starts after the 14-byte file header.
    if (offset < 14 + 12 || offset > bytes.size()) return std::unexpected(pictureError(kNoPicture));
    // The check above keeps offset - 14 at 12 or more, so greyFromDIB cannot take it for the 0
    // that means no offset.
    return greyFromDIB(bytes.substr(14), offset - 14);
}

Result<std::vector<std::string>> decodeQrCodes(const GreyImage& image) {
    if (image.width <= 0 || image.height <= 0) return std::unexpected(pictureError(kNoPicture));
    if (static_cast<std::int64_t>(image.width) * image.height > kMaxQrPixels)
        return std::unexpected(pictureError(kTooLarge));
    // scanOnce hands zbar the dimensions and the buffer separately, so a buffer that does not
    // match them must be stopped here.
    if (image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
        return std::unexpected(pictureError(kNoPicture));

    auto found = scanOnce(image.pixels, image.width, image.height);
    // Errors and finds return at once; only a scan that worked and found nothing goes on to the
    // negative.
    if (!found || !found->empty()) return found;
    // Light on dark, as sites in a dark theme show it, is found in the negative. (zbar's own
    // inverted pass is not used: it copies the picture a machine word at a time and runs past
    // the end of any picture whose byte count is not a multiple of the word size.)
    std::vector<std::uint8_t> negative(image.pixels.size());
    std::ranges::transform(image.pixels, negative.begin(), [](std::uint8_t p) { return std::uint8_t(255 - p); });
    // An empty list from this second scan is the final answer: no code was found, which is not an
    // error.
    return scanOnce(negative, image.width, image.height);
}

} // namespace velquin
