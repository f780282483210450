#include "icons/image_bits.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace velquin {

BitsSize bitsSize(int dx, int dy) {
    const PictureSize size = fitWithin(dx, dy, kMaxImageSide);
    return {size.width, size.height};
}

namespace {

// A colour component with straight alpha, premultiplied at 16 bits per channel and cut back to
// the top 8 bits, so that red 255 at alpha 128 gives 128.
std::uint8_t premultiply(std::uint32_t c, std::uint32_t a) {
    return static_cast<std::uint8_t>((c * 0x101u * (a * 0x101u) / 0xFFFFu) >> 8);
}

} // namespace

Result<imageBits> imageToBits(const DecodedImage& image, const CreateBitmap& createBitmap) {
    const int dx = image.width, dy = image.height;
    if (dx <= 0 || dy <= 0 ||
        image.bgra.size() != static_cast<std::size_t>(dx) * static_cast<std::size_t>(dy) * 4)
        return std::unexpected(plainError(std::string(kBitmapFailed)));
    const BitsSize size = bitsSize(dx, dy);
    imageBits bits;
    bits.W = size.w;
    bits.H = size.h;
    bits.Pix.resize(static_cast<std::size_t>(size.w) * static_cast<std::size_t>(size.h) * 4);
    // The source column of each target column, worked out once rather than per pixel.
    std::vector<std::int64_t> column(static_cast<std::size_t>(size.w));
    for (int x = 0; x < size.w; ++x)
        column[static_cast<std::size_t>(x)] = static_cast<std::int64_t>(dx) * x / size.w * 4;
    std::uint8_t* out = bits.Pix.data();
    for (int y = 0; y < size.h; ++y) {
        const std::uint8_t* row = image.bgra.data() + static_cast<std::int64_t>(y) * dy / size.h * dx * 4;
        for (const std::int64_t offset : column) {
            const std::uint8_t* p = row + offset;
            const std::uint32_t a = p[3];
            if (a == 255) {
                std::memcpy(out, p, 4);
            } else {
                out[0] = premultiply(p[0], a);
                out[1] = premultiply(p[1], a);
                out[2] = premultiply(p[2], a);
                out[3] = static_cast<std::uint8_t>(a);
            }
            out += 4;
        }
    }
    if (createBitmap) bits.HBitmap = createBitmap(bits);
    if (!bits.HBitmap) return std::unexpected(plainError(std::string(kBitmapFailed)));
    return bits;
}

} // namespace velquin
