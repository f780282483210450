/*
 * Tells an icon file's format and size from its leading bytes, refuses files with too many bytes
 * or pixels, and only then decodes them. decodeIcon drives the path: readImageHeader picks a
 * header reader by signature, withinPixelLimit judges the size, and decodeWebP or the platform's
 * decoder produces pixels that are checked again before they are returned. No state is shared
 * between calls, and failures travel back as Result errors. The small byte readers do no bounds
 * checks, so a header reader must test the length before it calls them.
 */
#include "icons/image_decode.h"

#include <webp/decode.h>

#include <algorithm>
#include <string>

namespace velquin {

namespace {

// The index must be below the size. The cast keeps bytes from 0x80 up positive: where char is
// signed, 0xFF would otherwise widen to 0xFFFFFFFF and spoil the shifts and marker tests.
std::uint32_t u8(std::string_view b, std::size_t i) {
    return static_cast<unsigned char>(b[i]);
}
std::uint32_t be16(std::string_view b, std::size_t i) {
    return u8(b, i) << 8 | u8(b, i + 1);
}
std::uint32_t le16(std::string_view b, std::size_t i) {
    return u8(b, i) | u8(b, i + 1) << 8;
}
std::uint32_t be32(std::string_view b, std::size_t i) {
    return be16(b, i) << 16 | be16(b, i + 2);
}

Result<ImageHeader> pngHeader(std::string_view b) {
    // The signature, then the IHDR chunk, which must come first: length 13, type, width, height.
    if (b.size() < 24 || be32(b, 8) != 13 || b.substr(12, 4) != "IHDR")
        return std::unexpected(decodeError("png: invalid header"));
    // Width sits in bytes 16 to 19 and height in 20 to 23, hence the 24 bytes asked for above.
    // Stored in 64 bits, even 0xFFFFFFFF stays positive and fails the pixel limit instead of
    // turning negative.
    return ImageHeader{ImageFormat::png, be32(b, 16), be32(b, 20)};
}

// Six signature bytes, then width and height with the low byte first: 40 01 reads as 0x0140, or
// 320.
Result<ImageHeader> gifHeader(std::string_view b) {
    if (b.size() < 10) return std::unexpected(decodeError("gif: invalid header"));
    // The logical screen, which every frame lies within.
    return ImageHeader{ImageFormat::gif, le16(b, 6), le16(b, 8)};
}

// C4, C8 and CC lie inside the range but are not frame headers (Huffman tables, a reserved code
// and arithmetic coding conditions), so reading a size from them would give nonsense.
bool isStartOfFrame(std::uint32_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the marker segments up to the first start-of-frame, whose lines and samples per line
// are the size. Bytes between segments that are not a marker are skipped, as decoders do.
Result<ImageHeader> jpegHeader(std::string_view b) {
    // Starts just past the two bytes of the start-of-image marker, which readImageHeader has
    // already matched.
    std::size_t i = 2;
    for (;;) {
        while (i < b.size() && u8(b, i) != 0xFF)
            ++i;
        // A marker may be preceded by any number of 0xFF fill bytes; this leaves i on the code
        // after them.
        while (i < b.size() && u8(b, i) == 0xFF)
            ++i;
        if (i >= b.size()) break;
        const std::uint32_t marker = u8(b, i++);
        // These markers stand alone, with no length field, so the bytes after them must not be
        // read as one.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        // At the end of the image or the start of scan data, no frame header has been seen, so
        // there is no size to report.
        if (marker == 0xD9 || marker == 0xDA) return std::unexpected(decodeError("jpeg: no frame header"));
        if (i + 2 > b.size()) break;
        const std::uint32_t length = be16(b, i);
        // The length counts its own two bytes, so 0 and 1 cannot be valid.
        if (length < 2) return std::unexpected(decodeError("jpeg: invalid segment length"));
        if (isStartOfFrame(marker)) {
            // From i come the length (2 bytes), precision (1), lines (2) and samples per line (2),
            // which is why 7 bytes must be present. Height is stored before width, so the two
            // offsets look swapped.
            if (length < 8 || i + 7 > b.size()) break;
            return ImageHeader{ImageFormat::jpeg, be16(b, i + 5), be16(b, i + 3)};
        }
        // May jump past the end of the data; both scans then stop at once and the result is the
        // truncated error.
        i += length;
    }
    return std::unexpected(decodeError("jpeg: truncated header"));
}

Result<ImageHeader> webpHeader(std::string_view b) {
    WebPBitstreamFeatures features;
    const VP8StatusCode status =
        WebPGetFeatures(reinterpret_cast<const std::uint8_t*>(b.data()), b.size(), &features);
    if (status != VP8_STATUS_OK) return std::unexpected(decodeError("webp: invalid header"));
    return ImageHeader{ImageFormat::webp, features.width, features.height};
}

std::string webpStatusText(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "webp: out of memory";
    case VP8_STATUS_INVALID_PARAM: return "webp: invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "webp: invalid bitstream";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "webp: unsupported feature";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "webp: truncated data";
    default: return "webp: decoding failed";
    }
}

} // namespace

// A prefix test fails on shorter input, so each reader can count on its signature being there. For
// WebP, bytes 4 to 7 hold the RIFF size and are not compared.
Result<ImageHeader> readImageHeader(std::string_view b) {
    if (b.starts_with("\x89PNG\r\n\x1A\n")) return pngHeader(b);
    if (b.starts_with("\xFF\xD8\xFF")) return jpegHeader(b);
    if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return gifHeader(b);
    if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return webpHeader(b);
    return std::unexpected(decodeError("image: unknown format"));
}

// Dividing the limit replaces a product that could overflow, and the sign tests come first so the
// divisor is never 0. 4096 x 4096 is exactly the limit and passes; 4097 x 4096 does not.
bool withinPixelLimit(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= kMaxIconPixels / height;
}

// The limit is 1,048,576 pixels, so 1024 x 1024 is not yet large and 1025 x 1024 is.
bool isLargeDecode(std::int64_t width, std::int64_t height) {
    constexpr std::int64_t kPixels = kLargeDecodeBytes / 4;
    return width > 0 && height > 0 && width > kPixels / height;
}

// One factor from the longer side serves both sides, and fractions are cut off: 1024 x 300 at 256
// gives 0.25 and so 256 x 75. For 2000 x 3 the height comes to 0.384, which the lower bound lifts
// to 1. The unscaled return narrows to int, so sizes should have passed the pixel limit before.
PictureSize fitWithin(std::int64_t width, std::int64_t height, int maxSide) {
    if (maxSide <= 0 || (width <= maxSide && height <= maxSide))
        return {static_cast<int>(width), static_cast<int>(height)};
    const double s = static_cast<double>(maxSide) / static_cast<double>(std::max(width, height));
    return {std::max(1, static_cast<int>(static_cast<double>(width) * s)),
            std::max(1, static_cast<int>(static_cast<double>(height) * s))};
}

Result<DecodedImage> decodeWebP(std::string_view bytes, int maxSide) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return std::unexpected(decodeError("webp: library version mismatch"));
    if (const VP8StatusCode s = WebPGetFeatures(data, bytes.size(), &config.input); s != VP8_STATUS_OK)
        return std::unexpected(decodeError(webpStatusText(s)));
    // Checked here as well as in decodeIcon, because this function can be called directly and the
    // buffer below is sized from these numbers.
    if (!withinPixelLimit(config.input.width, config.input.height))
        return std::unexpected(plainError(std::string(kIconTooManyPixels)));

    const PictureSize size = fitWithin(config.input.width, config.input.height, maxSide);
    if (size.width != config.input.width || size.height != config.input.height) {
        // Scaled while decoding: libwebp's rows go straight into the smaller buffer.
        config.options.use_scaling = 1;
        config.options.scaled_width = size.width;
        config.options.scaled_height = size.height;
    }
    DecodedImage image;
    image.width = size.width;
    image.height = size.height;
    image.bgra.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4);
    // Straight alpha into our own buffer, so the limit above is all the memory it takes.
    config.output.colorspace = MODE_BGRA;
    // Tells libwebp that the pixels belong to the caller, so WebPFreeDecBuffer leaves the vector's
    // memory alone.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.bgra.data();
    // Rows are packed without padding, which makes the buffer exactly width x height x 4 bytes, as
    // DecodedImage promises.
    config.output.u.RGBA.stride = image.width * 4;
    config.output.u.RGBA.size = image.bgra.size();
    const VP8StatusCode status = WebPDecode(data, bytes.size(), &config);
    // Runs before the status is looked at, so a failed decode is released too.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return std::unexpected(decodeError(webpStatusText(status)));
    return image;
}

Result<DecodedImage> decodeIcon(std::string_view bytes, const ImageDecoder& platform, int maxSide) {
    // An empty file is turned away with the same message as one over 8 MiB.
    if (bytes.empty() || bytes.size() > kMaxIconBytes)
        return std::unexpected(plainError(std::string(kIconFileTooLarge)));
    const auto header = readImageHeader(bytes);
    if (!header) return std::unexpected(header.error());
    if (!withinPixelLimit(header->width, header->height))
        return std::unexpected(plainError(std::string(kIconTooManyPixels)));

    // This error stands when the format needs the platform's decoder and none was supplied.
    Result<DecodedImage> image = std::unexpected(decodeError("image: no decoder"));
    if (header->format == ImageFormat::webp)
        image = decodeWebP(bytes, maxSide);
    else if (platform.decode)
        image = platform.decode(bytes, header->format, maxSide);
    if (!image) return image;
    // What a decoder hands back is held to the same limits and must fill its buffer exactly.
    if (!withinPixelLimit(image->width, image->height))
        return std::unexpected(plainError(std::string(kIconTooManyPixels)));
    if (maxSide > 0 && (image->width > maxSide || image->height > maxSide))
        return std::unexpected(decodeError("image: decoder returned a picture larger than asked for"));
    // The product cannot overflow, since the pixel limit was applied just above: at most 64 MiB.
    if (image->bgra.size() !=
        static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height) * 4)
        return std::unexpected(decodeError("image: decoder returned a malformed picture"));
    return image;
}

} // namespace velquin
