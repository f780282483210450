// Bitmaps from the clipboard (CF_DIB, CF_DIBV5) and .bmp files: headers, masks, palettes and row
// sizes all come from whoever put them there. A bitmap that is read has exactly its pixels.
#include "forms/qr_decode.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velquin;
    using fuzz::require;
    const std::string_view bytes = fuzz::bytesOf(data, size);
    for (const auto& grey : {greyFromDIB(bytes), greyFromBMPFile(bytes)}) {
        if (!grey) continue;
        require(grey->width > 0 && grey->height > 0, "a bitmap read has a size");
        require(static_cast<std::int64_t>(grey->width) * grey->height <= kMaxQrPixels, "within the limit");
        require(grey->pixels.size() == static_cast<std::size_t>(grey->width) * static_cast<std::size_t>(grey->height),
                "one byte per pixel");
        // Small enough pictures go on to the decoder, as a pasted bitmap does.
        if (grey->pixels.size() <= 4096) (void)decodeQrCodes(*grey);
    }
    return 0;
}
