#include "service/unicode.h"

#include <gtest/gtest.h>

namespace velquin {
namespace {

struct Utf16Case {
    const char* name;
    std::string_view utf8;
    std::u16string utf16;
};

TEST(Unicode, Utf16ConvertsValidTextAndReplacesEachIllFormedPart) {
    using namespace std::string_view_literals;
    const Utf16Case cases[] = {
        {"ascii", "Code 123 456", u"Code 123 456"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91", u"\u00E9\u20AC\U0001F511"},
        {"empty", "", u""},
        {"stray continuation",
         "a\x80"
         "b",
         u"a\uFFFDb"},
        {"truncated sequence is one replacement", "a\xE2\x82", u"a\uFFFD"},
        {"truncated then ascii",
         "\xF0\x9F\x94"
         "x",
         u"\uFFFDx"},
        {"overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"surrogate encoded", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"invalid lead bytes", "\xFE\xFF", u"\uFFFD\uFFFD"},
        {"NUL inside is replaced, text kept whole",
         "12\0"
         "34"sv,
         u"12\uFFFD34"},
        {"NUL only", "\0"sv, u"\uFFFD"},
    };
    for (const Utf16Case& c : cases)
        EXPECT_EQ(utf16(c.utf8), c.utf16) << c.name;
}

TEST(Unicode, Utf8RoundTripsAndReplacesUnpairedSurrogates) {
    EXPECT_EQ(utf8(u"\u00E9\u20AC\U0001F511 ok"), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91 ok");
    EXPECT_EQ(utf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(utf8(u"x" + std::u16string(1, char16_t(0xDC00))), "x\xEF\xBF\xBD");
}

TEST(Unicode, SimpleFoldFollowsTheUnicodeTable) {
    struct Case {
        char32_t c;
        char32_t folded;
    };
    const Case cases[] = {
        {U'A', U'a'},     {U'z', U'z'},       {U'@', U'@'},       {U'[', U'['},         {0x00C4, 0x00E4},
        {0x00DF, 0x00DF}, {0x1E9E, 0x00DF},   {0x0100, 0x0101},   {0x0101, 0x0101},     {0x0178, 0x00FF},
        {0x017F, U's'},   {0x212A, U'k'},     {0x212B, 0x00E5},   {0x0130, 0x0130},     {0x0391, 0x03B1},
        {0x03A3, 0x03C3}, {0x03C2, 0x03C3},   {0x0410, 0x0430},   {0x0401, 0x0451},     {0xFF21, 0xFF41},
        {0xFF41, 0xFF41}, {0x10400, 0x10428}, {0x1E921, 0x1E943}, {0x10FFFF, 0x10FFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(simpleFold(c.c), c.folded) << std::hex << static_cast<unsigned>(c.c);
}

TEST(Unicode, EqualFoldComparesWholeTextsIgnoringCase) {
    EXPECT_TRUE(equalFold("Neon Blue", "nEON bLUE"));
    EXPECT_TRUE(equalFold("\xC3\x84RGER", "\xC3\xA4rger"));         // Ärger / ärger
    EXPECT_TRUE(equalFold("\xCE\xA3\xCE\xA3", "\xCF\x82\xCF\x83")); // ΣΣ / ςσ
    EXPECT_TRUE(equalFold("BLAC\xE2\x84\xAA", "black"));            // Kelvin sign folds to k
    EXPECT_TRUE(equalFold("", ""));
    EXPECT_FALSE(equalFold("Black", "Blac"));
    EXPECT_FALSE(equalFold("Blac", "Black"));
    EXPECT_FALSE(equalFold("\xEF\xBC\xA2lack", "black")); // full-width B stays full-width
    EXPECT_FALSE(equalFold("\xC4\xB0", "i"));             // capital I with dot: no simple fold
    EXPECT_FALSE(equalFold("stra\xC3\x9F"
                           "e",
                           "strasse")); // ß is one letter, not "ss"
}

} // namespace
} // namespace velquin
