/*
 * Runs tables of "#RRGGBB" texts through the conversions to packed numbers and the blending of two
 * colours, and compares each result with a fixed value. Malformed text never raises an error in
 * these cases: it counts as black.
 */
#include "session/colour.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace velquin {
namespace {

struct RgbCase {
    const char* text;
    // Blue, green, red from the top down: "#1A2B3C" is 0x3C2B1A.
    std::uint32_t colorref;
};

TEST(Colour, RgbPutsRedInTheLowByteAndReadsMalformedTextAsBlack) {
    // The hash may be left out, but exactly six ASCII hex digits must remain; one blank or sign
    // spoils the whole text.
    const RgbCase cases[] = {
        {"#1A2B3C", 0x3C2B1A},
        {"1A2B3C", 0x3C2B1A},
        {"#1a2b3c", 0x3C2B1A},
        {"#FFFFFF", 0xFFFFFF},
        {"#12345", 0},
        {"##1A2B3C", 0},
        {"#1A2B3G", 0},
        {"", 0},
        {"#", 0},
        {"#1A2B3C4", 0},
        {" #1A2B3C", 0},
        {"#1A2B3C ", 0},
        {"#+1A2B3", 0},
        {"0x1A2B3C", 0},
        {"#1A 2B3", 0},
        {"#\xEF\xBC\x91"
         "A2B3C",
         0},
    };
    for (const RgbCase& c : cases)
        EXPECT_EQ(rgb(c.text), c.colorref) << '"' << c.text << '"';
}

TEST(Colour, ArgbPutsAlphaOnTopAndRedBelowIt) {
    EXPECT_EQ(argb("#FF0000", 52), 0x34FF0000u);
    EXPECT_EQ(argb("#1A2B3C", 255), 0xFF1A2B3Cu);
    // Malformed text loses its colour but keeps the alpha asked for.
    EXPECT_EQ(argb("nonsense", 255), 0xFF000000u);
    EXPECT_EQ(argb("", 0), 0u);
}

struct BlendCase {
    const char* from;
    const char* toward;
    // Share of `toward`: red 0x0A to 0x02 by 0.18 is 10 - 1.44 = 8.56, written 09.
    double t;
    const char* expected;
};

TEST(Colour, BlendRoundsHalvesAwayFromZeroAndWritesUpperCase) {
    const BlendCase cases[] = {
        {"#0A67A0", "#02091F", 0.18, "#095689"},
        {"#000000", "#FFFFFF", 0.5, "#808080"},
        {"#000000", "#010101", 0.5, "#010101"}, // half goes up, not to even
        {"#010101", "#000000", 0.5, "#010101"}, // 0.5 away from zero is 1, not 0
        {"#abcdef", "#abcdef", 0.3, "#ABCDEF"},
        {"#123456", "#FEDCBA", 0.0, "#123456"},
        {"#123456", "#FEDCBA", 1.0, "#FEDCBA"},
        {"bad", "#FFFFFF", 0.5, "#808080"}, // malformed counts as black
        {"#FFFFFF", "", 1.0, "#000000"},
    };
    for (const BlendCase& c : cases)
        EXPECT_EQ(blendHex(c.from, c.toward, c.t), c.expected)
            << c.from << " -> " << c.toward << " by " << c.t;
}

TEST(Colour, BlendKeepsComponentsInRangeForFractionsOutsideZeroToOne) {
    // 128 + 2 * 127 = 382 stops at 255, and 128 - 254 at 0.
    EXPECT_EQ(blendHex("#808080", "#FFFFFF", 2.0), "#FFFFFF");
    EXPECT_EQ(blendHex("#808080", "#FFFFFF", -2.0), "#000000");
}

} // namespace
} // namespace velquin
