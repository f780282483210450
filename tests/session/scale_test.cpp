// Sizes written at 96 DPI and scaled as MulDiv(value, dpi, 96) does: nearest pixel, halves away
// from zero, the identity at 96.
#include "session/scale.h"

#include <gtest/gtest.h>

namespace velquin {
namespace {

TEST(Scale, RoundsToTheNearestPixelLikeMulDiv) {
    const struct {
        int value, dpi, expected;
    } cases[] = {
        {38, 96, 38},  {38, 144, 57}, {38, 120, 48},  {1, 120, 1},   {2, 120, 3},
        {-3, 144, -5}, {0, 192, 0},   {500, 192, 1000}, {7, 72, 5}, {-1, 120, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(px(c.value, c.dpi), c.expected) << c.value << " at " << c.dpi;
}

} // namespace
} // namespace velquin
