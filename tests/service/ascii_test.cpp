// ASCII letter case and hexadecimal digits: only A-Z change case, only 0-9, a-f and A-F are
// digits, and bytes above 0x7F (UTF-8) pass through untouched.
#include "service/ascii.h"

#include <gtest/gtest.h>

#include <set>

namespace velquin {
namespace {

TEST(Ascii, LetterCaseTouchesOnlyAToZ) {
    // For prefix, other is the text to look for at the start of text. In the "Data" row it is
    // longer than the text, so the answer must be false.
    struct Case {
        std::string_view text, other;
        std::string_view lower; // asciiLower(text)
        bool equal;             // equalsIgnoreCase(text, other)
        bool prefix;            // startsWithIgnoreCase(text, other)
    };
    const Case cases[] = {
        {"OTPAUTH://totp/x", "otpauth://", "otpauth://totp/x", false, true},
        {"Set-Cookie", "set-cookie", "set-cookie", true, true},
        {"set-cookie", "SET-COOKIE", "set-cookie", true, true},
        {"@[`{", "@[`{", "@[`{", true, true}, // the neighbours of A-Z and a-z stay
        {"@", "`", "@", false, false},
        {"[", "{", "[", false, false},
        {"\xC3\x84rger", "\xC3\xA4rger", "\xC3\x84rger", false, false}, // no UTF-8 letter folds
        {"Data", "data=", "data", false, false},
        {"", "", "", true, true},
        {"x", "", "x", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::string(c.other));
        EXPECT_EQ(asciiLower(c.text), c.lower);
        EXPECT_EQ(equalsIgnoreCase(c.text, c.other), c.equal);
        // Equality has to hold in both directions. The prefix test has no such twin, as "x" starts
        // with "" but not the reverse.
        EXPECT_EQ(equalsIgnoreCase(c.other, c.text), c.equal);
        EXPECT_EQ(startsWithIgnoreCase(c.text, c.other), c.prefix);
    }
}

TEST(Ascii, HexDigitsAreTheSixteenOfEitherCase) {
    // The counter is an int because a char cannot reach 256 and the loop would not end. The cast
    // also yields the negative values that bytes from 0x80 up have where char is signed.
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        int expected = -1;
        if (c >= '0' && c <= '9') expected = c - '0';
        if (c >= 'a' && c <= 'f') expected = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') expected = c - 'A' + 10;
        EXPECT_EQ(hexValue(c), expected) << b;
        EXPECT_EQ(isHexDigit(c), expected >= 0) << b;
        if (expected >= 0) {
            // A round trip through the tables: 'F' has the value 15, and the lower-case table
            // holds 'f' there.
            EXPECT_EQ(kHexDigitsLower[static_cast<std::size_t>(expected)], lowerAscii(c)) << b;
            EXPECT_EQ(hexValue(kHexDigitsUpper[static_cast<std::size_t>(expected)]), expected) << b;
        }
    }
}

TEST(Ascii, HexLowerWritesTwoDigitsABytePaddedAndInOrder) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the length of the literal. Without it "\0" would be read as a C string
    // and become an empty view.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"\0"sv, "00"},
        {"\x0f\xf0\xff\x10"sv, "0ff0ff10"},
        {"abc", "616263"},
    };
    for (const auto& [bytes, hex] : cases)
        EXPECT_EQ(hexLower(bytes), hex) << hex;
}

TEST(Ascii, RandomHexHasTheLengthAskedForAndDiffersEachTime) {
    std::set<std::string> seen;
    for (const std::size_t bytes :
         {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{24}}) {
        auto a = randomHex(bytes);
        ASSERT_TRUE(a) << a.error().text;
        EXPECT_EQ(a->size(), bytes * 2);
        EXPECT_EQ(a->find_first_not_of(kHexDigitsLower), std::string::npos) << *a;
        // Short draws may repeat by chance: zero bytes give just "", and one byte has only 256
        // values. So only draws of 8 bytes or more must be new.
        if (bytes >= 8) {
            EXPECT_TRUE(seen.insert(*a).second) << *a;
        }
    }
    // The second draw of 24 bytes is the real comparison, since the lengths in the loop all
    // differ.
    auto b = randomHex(24);
    ASSERT_TRUE(b);
    EXPECT_TRUE(seen.insert(*b).second) << "two draws of 24 bytes must not meet";
}

} // namespace
} // namespace velquin
