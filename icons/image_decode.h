#pragma once
// Icon files: the format told from the leading bytes, the size read from the header, the size
// limits checked before anything is decoded, and decoding (WebP here through libwebp; PNG, JPEG
// and GIF through the platform's decoder, WIC in the program).
#include "service/error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace velquin {

inline constexpr std::size_t kMaxIconBytes = 8 * 1024 * 1024;
inline constexpr std::int64_t kMaxIconPixels = 16'777'216;
inline constexpr std::string_view kIconFileTooLarge = "image file exceeds the supported limit";
inline constexpr std::string_view kIconTooManyPixels = "image dimensions exceed the supported limit";
// The longest side an icon is decoded to, so 256 KiB of pixels at most however large the file's
// picture is. The largest card icon is 72 px at 96 DPI: 256 covers it up to 350 % scaling. An
// icon is kept twice (its pixels and its bitmap), so ten 512-pixel icons would keep 20 MiB where
// these keep 5.
inline constexpr int kMaxDecodedSide = 256;
// A picture whose full frame (4 bytes a pixel) is larger than this is a "large decode". The
// decoders hold the whole frame however small the output is (WIC's PNG and JPEG decoders under
// Wine, and libwebp's lossless decoder, which keeps every pixel for its back references), so
// large decodes take turns: the peak is one full frame (64 MiB at the pixel limit) plus the
// small ones beside it. 4 MiB is a 1024 x 1024 frame, four times the side an icon is kept at.
inline constexpr std::int64_t kLargeDecodeBytes = 4 * 1024 * 1024;

enum class ImageFormat { png, jpeg, gif, webp };

struct ImageHeader {
    ImageFormat format = ImageFormat::png;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// A decoded picture: rows from the top, each pixel blue, green, red, alpha with straight
// (not premultiplied) alpha; `bgra` holds exactly width × height × 4 bytes.
struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;
};

struct PictureSize {
    int width = 0;
    int height = 0;
    bool operator==(const PictureSize&) const = default;
};

// `width` × `height` scaled down, keeping its shape, so that neither side exceeds `maxSide`;
// never scaled up, and as it is when `maxSide` is 0. Both sides stay at least 1.
PictureSize fitWithin(std::int64_t width, std::int64_t height, int maxSide);

// The platform's decoder of PNG, JPEG and GIF. It is only handed bytes whose header has passed
// the limits; it must still refuse a picture that decodes to a size beyond them. With `maxSide`
// above 0 it decodes straight to fitWithin(width, height, maxSide), never holding the picture at
// its full size; 0 asks for every pixel (QR codes need them).
struct ImageDecoder {
    std::function<Result<DecodedImage>(std::string_view bytes, ImageFormat format, int maxSide)> decode;
};

// The format from the signature and the width and height from the header, without decoding.
Result<ImageHeader> readImageHeader(std::string_view bytes);

// Width and height both positive and their product (formed without overflow) within the limit.
bool withinPixelLimit(std::int64_t width, std::int64_t height);

// True when `width` × `height` at its full size is more than kLargeDecodeBytes (sizes that are
// not positive are no decode at all).
bool isLargeDecode(std::int64_t width, std::int64_t height);

// libwebp's decoder, scaled while decoding as ImageDecoder's `maxSide` says.
Result<DecodedImage> decodeWebP(std::string_view bytes, int maxSide = 0);

// Limits on the byte count and the header size first, then the picture at no more than
// `maxSide` a side: WebP by decodeWebP, every other format by `platform`. A decoder that hands
// back more pixels than asked for is refused, so no icon outgrows the memory it was allowed.
Result<DecodedImage> decodeIcon(std::string_view bytes, const ImageDecoder& platform, int maxSide = kMaxDecodedSide);

} // namespace velquin
