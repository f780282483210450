#pragma once
// Colour texts ("#" and six hexadecimal digits) and their conversions. Colours travel as texts
// and are converted only when drawn; a malformed text draws black and is never reported.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velquin {

struct RGB8 {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const RGB8&, const RGB8&) = default;
};

// The three components of a colour text: one optional leading "#", then exactly six
// hexadecimal digits (either case) and nothing else. Anything else has no value.
std::optional<RGB8> parseColour(std::string_view text);

// Win32 COLORREF layout: red in the low byte, then green, then blue. Malformed text gives 0.
std::uint32_t rgb(std::string_view text);

// GDI+ colour: alpha in the top byte, then red, green, blue. Malformed text gives black at the
// requested alpha (the alpha alone).
std::uint32_t argb(std::string_view text, std::uint8_t alpha);

// Mixes `from` toward `toward` by `t` (0..1) per component, rounding halves away from zero, and
// formats the result as "#RRGGBB" with upper-case digits. Malformed texts count as black.
std::string blendHex(std::string_view from, std::string_view toward, double t);

} // namespace velquin
