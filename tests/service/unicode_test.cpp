/*
 * Checks the conversion between UTF-8 and UTF-16, the validation and writing of single code
 * points, and the comparison of texts without regard to case. Most tests walk through a table of
 * inputs and expected results. The converters replace what is ill-formed, while the validator
 * rejects it, so the same bytes appear in both tables with different outcomes. Case folding is
 * tested from the bottom up: first the run lookup with made-up runs, then the real table, then
 * whole texts.
 */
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
    // A sequence that is cut off counts as one part, so E2 82 gives a single U+FFFD. In ED A0 80
    // the second byte may not follow ED, so each of the three bytes is replaced by itself. Some
    // literals are split because an escape would otherwise swallow the next characters: "\x80b"
    // would be one number.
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
    // The surrogate is built from its number because a literal may not name one. EF BF BD is
    // U+FFFD in UTF-8.
    EXPECT_EQ(utf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(utf8(u"x" + std::u16string(1, char16_t(0xDC00))), "x\xEF\xBF\xBD");
}

TEST(Unicode, ValidUtf8AcceptsOnlyWellFormedSequences) {
    using namespace std::string_view_literals;
    struct Case {
        const char* name;
        std::string_view text;
        // 0 stands for an ill-formed sequence. This concerns the start only: "ok ..." has 1 here
        // although a later byte makes the whole text invalid.
        std::size_t firstLength; // utf8SequenceLength(text, 0)
        bool valid;
    };
    const Case cases[] = {
        {"ascii", "Code 1", 1, true},
        {"NUL is a character", "\0x"sv, 1, true},
        {"two bytes", "\xC3\xA9", 2, true},
        {"three bytes", "\xE2\x82\xAC", 3, true},
        {"four bytes", "\xF0\x9F\x94\x91", 4, true},
        {"lowest of each length", "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80", 2, true},
        {"highest of each length", "\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", 2, true},
        {"U+FFFD itself", "\xEF\xBF\xBD", 3, true},
        {"last before the surrogates", "\xED\x9F\xBF", 3, true},
        {"empty", "", 0, true},
        {"stray continuation", "\x80", 0, false},
        {"overlong two", "\xC0\xAF", 0, false},
        {"overlong three", "\xE0\x9F\xBF", 0, false},
        {"overlong four", "\xF0\x8F\xBF\xBF", 0, false},
        {"surrogate", "\xED\xA0\x80", 0, false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0, false},
        {"no lead byte", "\xF5\x80\x80\x80", 0, false},
        {"cut off", "\xE2\x82", 0, false},
        {"second continuation missing", "\xE2\x82x", 0, false},
        {"bad byte after good text", "ok \xC3\xA9 \xFF", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(validUtf8(c.text), c.valid);
        // An empty text is valid but has no position 0 to ask about.
        if (!c.text.empty()) {
            EXPECT_EQ(utf8SequenceLength(c.text, 0), c.firstLength);
        }
    }
    // Counts from the given offset: the two bytes of é after the "a".
    EXPECT_EQ(utf8SequenceLength("a\xC3\xA9", 1), 2u);
}

TEST(Unicode, AppendUtf8WritesTheShortestFormThatReadsBack) {
    struct Case {
        char32_t c;
        std::string_view bytes;
    };
    // The values sit on both sides of each change of length, such as 7F with one byte and 80 with
    // two. The NUL needs its length given, or the view would be empty.
    const Case cases[] = {
        {0x00, std::string_view("\0", 1)},
        {U'A', "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFD, "\xEF\xBF\xBD"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F511, "\xF0\x9F\x94\x91"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.c));
        // The "x" in front shows that the bytes are appended and the existing text is kept.
        std::string out = "x";
        appendUtf8(out, c.c);
        EXPECT_EQ(out, "x" + std::string(c.bytes));
        std::string_view back = c.bytes;
        EXPECT_EQ(popCodePoint(back), c.c);
        // popCodePoint shortens the view by what it read, so nothing may be left over.
        EXPECT_TRUE(back.empty());
    }
}

TEST(Unicode, CaseRunsMoveOnlyTheMembersOfARun) {
    // A run of every code point, one of every second one, and one that moves down.
    const CaseRun runs[] = {{0x100, 0x104, 1, 2}, {0x200, 0x202, 0x10, 1}, {0x300, 0x300, -0x100, 1}};
    struct Case {
        char32_t c;
        char32_t mapped;
    };
    // With a step of 2 the first run moves 0x102 to 0x103 but leaves 0x101 alone. The result is
    // not mapped again: 0x300 becomes 0x200, not 0x210. ASCII letters are folded although no run
    // covers them.
    const Case cases[] = {
        {U'A', U'a'},   {U'Z', U'z'},   {U'a', U'a'},   {U'@', U'@'},   {0xFF, 0xFF},         {0x100, 0x101},
        {0x101, 0x101}, {0x102, 0x103}, {0x104, 0x105}, {0x105, 0x105}, {0x1FF, 0x1FF},       {0x200, 0x210},
        {0x202, 0x212}, {0x203, 0x203}, {0x300, 0x200}, {0x301, 0x301}, {0x10FFFF, 0x10FFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(applyCaseRuns(runs, c.c), c.mapped) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(applyCaseRuns({}, 0x100), char32_t{0x100});
}

TEST(Unicode, SimpleFoldFollowsTheUnicodeTable) {
    struct Case {
        char32_t c;
        char32_t folded;
    };
    // Several code points may share one result, as both 03A3 and 03C2 give 03C3. A fold always
    // yields one code point, so 0130 and 00DF stay as they are.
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
    // Equal texts can differ in byte length, 7 against 5 here, so the lengths may not be compared
    // first.
    EXPECT_TRUE(equalFold("BLAC\xE2\x84\xAA", "black"));            // Kelvin sign folds to k
    EXPECT_TRUE(equalFold("", ""));
    // Tried in both orders, since a text that is only the beginning of the other must not count as
    // equal on either side.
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
