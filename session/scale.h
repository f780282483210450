#pragma once
// The one scale function of layout and painting. Every size is written as its 96-DPI value and
// passed through px with the window's DPI; at 96 DPI it is the identity.
#include <cstdint>

namespace velquin {

inline constexpr int kDefaultDpi = 96;

// value96 * dpi / 96, rounded to the nearest pixel (halves away from zero), as MulDiv does.
constexpr int px(int value96, int dpi) {
    if (dpi == kDefaultDpi) return value96;
    const std::int64_t n = std::int64_t{value96} * dpi;
    return static_cast<int>(n >= 0 ? (n + kDefaultDpi / 2) / kDefaultDpi : -((-n + kDefaultDpi / 2) / kDefaultDpi));
}

} // namespace velquin
