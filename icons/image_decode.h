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

// The platform's decoder of PNG, JPEG and GIF. It is only handed bytes whose header has passed
// the limits; it must still refuse a picture that decodes to a size beyond them.
struct ImageDecoder {
    std::function<Result<DecodedImage>(std::string_view bytes, ImageFormat format)> decode;
};

// The format from the signature and the width and height from the header, without decoding.
Result<ImageHeader> readImageHeader(std::string_view bytes);

// Width and height both positive and their product (formed without overflow) within the limit.
bool withinPixelLimit(std::int64_t width, std::int64_t height);

Result<DecodedImage> decodeWebP(std::string_view bytes);

// Limits on the byte count and the header size first, then the whole picture: WebP by
// decodeWebP, every other format by `platform`.
Result<DecodedImage> decodeIcon(std::string_view bytes, const ImageDecoder& platform);

} // namespace velquin
