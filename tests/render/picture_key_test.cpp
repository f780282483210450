#include "render/picture_key.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string_view>

namespace velquin {
namespace {

// Pictures are reused when their keys are equal, so inputs that draw differently must give
// different keys, in particular those that pack into the same bytes.
TEST(PictureKey, InputsThatDrawDifferentlyGetDifferentKeys) {
    const auto key = [](auto&&... parts) {
        PictureKey k;
        (k.add(parts), ...);
        return k.take();
    };
    using sv = std::string_view;
    EXPECT_EQ(key(sv("ab"), 7), key(sv("ab"), 7));
    const std::uint64_t keys[] = {
        key(),
        key(sv("")),
        key(sv(""), sv("")),
        key(sv("ab"), sv("c")),
        key(sv("a"), sv("bc")),
        key(sv("abc")),
        key(1, 2),
        key(2, 1),
        key(true),
        key(false),
        key(sv("123456"), sv("654321")),
        key(sv("123456"), sv("654322")),
    };
    EXPECT_EQ(std::set<std::uint64_t>(std::begin(keys), std::end(keys)).size(), std::size(keys));
}

} // namespace
} // namespace velquin
