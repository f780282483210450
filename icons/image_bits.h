#pragma once
// The pixel form of every picture the client draws (`imageBits`): at most 512 × 512 pixels,
// premultiplied blue, green, red, alpha, rows from the top, with a device bitmap holding a copy.
// The bitmap is the platform's (a DIB section in the program); this unit only owns it.
#include "icons/image_decode.h"
#include "service/error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct HBITMAP__;

namespace velquin {

// The same type <windows.h> calls HBITMAP.
using BitmapHandle = HBITMAP__*;

// Frees a device bitmap through the call its maker names (DeleteObject in the program).
struct BitmapDeleter {
    void (*free)(BitmapHandle) = nullptr;
    void operator()(BitmapHandle h) const {
        if (free) free(h);
    }
};
using BitmapOwner = std::unique_ptr<HBITMAP__, BitmapDeleter>;

inline constexpr int kMaxImageSide = 512;
inline constexpr std::string_view kBitmapFailed = "unable to create image bitmap";

struct imageBits {
    int W = 0;
    int H = 0;
    std::vector<std::uint8_t> Pix; // W × H × 4 bytes
    BitmapOwner HBitmap;           // never null in a stored value
};

// Makes the device bitmap of `bits` (createDIBBitmap in the program); null when it cannot.
using CreateBitmap = std::function<BitmapOwner(const imageBits& bits)>;

// Width and height after scaling down so that neither side exceeds 512 (never scaled up).
struct BitsSize {
    int w = 0;
    int h = 0;
};
BitsSize bitsSize(int dx, int dy);

// `image` scaled down by nearest-neighbour sampling, premultiplied, and given its bitmap;
// fails with "unable to create image bitmap" when there is no bitmap.
Result<imageBits> imageToBits(const DecodedImage& image, const CreateBitmap& createBitmap);

} // namespace velquin
