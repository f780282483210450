#pragma once
// An opaque square picture of `side` pixels with its device bitmap, standing in for a decoded
// icon or the logo where tests and benchmarks draw cards (premultiplied, so any opaque colour
// will do; the green channel varies so a wrong copy shows).
#include "icons/icons_win.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace testsupport {

inline velquin::ImageRef opaquePicture(int side, std::uint8_t shade) {
    auto bits = std::make_shared<velquin::imageBits>();
    bits->W = side;
    bits->H = side;
    bits->Pix.resize(static_cast<std::size_t>(side) * side * 4);
    for (std::size_t i = 0; i < bits->Pix.size(); i += 4) {
        bits->Pix[i] = shade;
        bits->Pix[i + 1] = static_cast<std::uint8_t>(i / 4 % 251);
        bits->Pix[i + 2] = 0x60;
        bits->Pix[i + 3] = 0xFF;
    }
    bits->HBitmap = velquin::ownedDIBBitmap(*bits);
    return bits;
}

} // namespace testsupport
