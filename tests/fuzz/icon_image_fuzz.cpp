// Icon files from any site: the header check runs before any decoder sees the bytes, and the
// WebP path decodes in-process. No decoder sees a file beyond the limits; a decoded picture has exactly the pixels its size says and stays within the limit.
#include "icons/image_decode.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velquin;
    using fuzz::require;
    const std::string_view bytes = fuzz::bytesOf(data, size);

    const auto header = readImageHeader(bytes);
    const bool checked = header && bytes.size() <= kMaxIconBytes && withinPixelLimit(header->width, header->height);

    // The platform decoder stands in for WIC: it must only ever see bytes whose header passed.
    const ImageDecoder platform{[&](std::string_view seen, ImageFormat, int) -> Result<DecodedImage> {
        require(seen.size() == bytes.size(), "the platform decoder sees the whole file");
        require(checked, "the platform decoder only sees files within the limits");
        return std::unexpected(decodeError("not decoded here"));
    }};
    if (const auto image = decodeIcon(bytes, platform)) {
        require(checked, "only a file within the limits decodes");
        require(image->width > 0 && image->height > 0, "a decoded picture has a size");
        require(withinPixelLimit(image->width, image->height), "a decoded picture is within the limit");
        require(image->width <= kMaxDecodedSide && image->height <= kMaxDecodedSide,
                "a decoded icon is no larger than the size it is kept at");
        require(image->bgra.size() == static_cast<std::size_t>(image->width) * image->height * 4,
                "four bytes per pixel");
    }
    return 0;
}
