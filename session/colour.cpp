/*
 * Turns colour texts into the packed integers that drawing needs, and blends two texts into a
 * third. Every conversion goes through parseColour, and its callers here replace a missing value
 * with black, so none of them can fail.
 */
#include "session/colour.h"

#include <cmath>
#include <cstdio>

namespace velquin {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Negative, so it cannot be confused with the digit 0.
    return -1;
}

// Callers mix with fractions in 0..1, which keeps every component in 0..255; a fraction outside
// that (or NaN) is pinned to the range rather than allowed to spill into a neighbouring digit pair.
int mix(int from, int toward, double t) {
    const int difference = toward - from;
    const double v = static_cast<double>(from) + static_cast<double>(difference) * t;
    // Written as a negated comparison because NaN compares false with everything: it lands here as
    // 0 and never reaches lround.
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    // Halfway from 0 to 255 is 127.5, which rounds to 128.
    return static_cast<int>(std::lround(v));
}

} // namespace

std::optional<RGB8> parseColour(std::string_view text) {
    if (text.starts_with('#')) text.remove_prefix(1);
    if (text.size() != 6) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        const int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    // Each cast keeps only the low byte: "#1A2B3C" gives 0x1A2B3C, whose shift by 8 is 0x1A2B, and
    // the cast leaves 0x2B.
    return RGB8{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                static_cast<std::uint8_t>(value)};
}

std::uint32_t rgb(std::string_view text) {
    const RGB8 c = parseColour(text).value_or(RGB8{});
    // "#FF8000" becomes 0x000080FF here, while argb at alpha 0x80 gives 0x80FF8000: red and blue
    // change places.
    return c.red | (std::uint32_t{c.green} << 8) | (std::uint32_t{c.blue} << 16);
}

std::uint32_t argb(std::string_view text, std::uint8_t alpha) {
    const RGB8 c = parseColour(text).value_or(RGB8{});
    return (std::uint32_t{alpha} << 24) | (std::uint32_t{c.red} << 16) | (std::uint32_t{c.green} << 8) |
           c.blue;
}

std::string blendHex(std::string_view from, std::string_view toward, double t) {
    const RGB8 a = parseColour(from).value_or(RGB8{});
    const RGB8 b = parseColour(toward).value_or(RGB8{});
    char out[32];
    std::snprintf(out, sizeof out, "#%02X%02X%02X", mix(a.red, b.red, t), mix(a.green, b.green, t),
                  mix(a.blue, b.blue, t));
    return out;
}

} // namespace velquin
