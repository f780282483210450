#pragma once
// QR codes in a picture: grey pixels in, the bytes each code holds out. zbar's QR reader does
// the finding and decoding; this unit owns the pictures handed to it, whatever they came from
// (a screen capture, an image file, the clipboard's device-independent bitmap).
#include "service/error.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velquin {

// Large enough for several 4K monitors side by side; a picture beyond it is refused rather than
// scanned for seconds with hundreds of megabytes held.
inline constexpr std::int64_t kMaxQrPixels = 80'000'000;

// 8-bit luminance, rows from the top, exactly width bytes a row.
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// Luminance of blue, green, red and straight alpha, composed over white: a dark code drawn on a
// transparent background is read as it is seen on a light page.
std::uint8_t greyOf(std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a = 255);

// Grey from top-down BGRA rows `stride` bytes apart (`alpha` false: the fourth byte is ignored,
// as in a screen capture).
GreyImage greyFromBGRA(int width, int height, const std::uint8_t* bgra, std::size_t stride, bool alpha);

// Grey from a packed device-independent bitmap (the clipboard's CF_DIB or CF_DIBV5: the info
// header, its colour masks or palette, then the pixel rows). 1, 4, 8, 16, 24 and 32 bits per
// pixel, uncompressed or with bit-field masks, bottom-up or top-down; compressed bitmaps are
// refused. `pixelOffset`, when not 0, is where the rows start (a BMP file says so itself).
Result<GreyImage> greyFromDIB(std::string_view dib, std::size_t pixelOffset = 0);

// A .bmp file: its 14-byte file header, then a DIB.
Result<GreyImage> greyFromBMPFile(std::string_view bytes);

// A picture that could not be read, as a person is told: "The picture could not be read." first,
// then the step's own words (a decoder's call and its code, a size limit) when it had any.
Error pictureUnreadable(const Error& detail);
bool looksLikeBMP(std::string_view bytes);

// The payload of every QR code found in `image`, raw bytes as encoded, in the order zbar reports
// them; empty when there is none. Fails for a picture without pixels or beyond kMaxQrPixels.
Result<std::vector<std::string>> decodeQrCodes(const GreyImage& image);

} // namespace velquin
