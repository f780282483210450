// JSON accessors: every number a double, null as absent, texts never failing.
#include "service/json_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using velquin::Json;

// The value handed to formatNumber and the exact text expected back.
struct NumberText {
    double value;
    const char* text;
};

class FormatNumber : public testing::TestWithParam<NumberText> {};

// Plain digits are kept for decimal exponents from -4 to 5: 999999 stays as it is while 1000000
// turns into "1e+06", and 0.0001 stays while 0.00001 turns into "1e-05".
TEST_P(FormatNumber, ShortestRoundTripWithExponentOutsideMinus4To5) {
    EXPECT_EQ(velquin::formatNumber(GetParam().value), GetParam().text);
}

// The rows sit on both sides of each switch to exponent form. They also fix that an exponent has
// at least two digits and a sign, that negative zero keeps its minus, and that a value gets as
// many digits as it needs to read back: 0.1 + 0.2 takes 17.
INSTANTIATE_TEST_SUITE_P(Table, FormatNumber,
                         testing::Values(NumberText{30, "30"}, NumberText{1.5, "1.5"},
                                         NumberText{100000, "100000"}, NumberText{999999, "999999"},
                                         NumberText{1000000, "1e+06"}, NumberText{1234567, "1.234567e+06"},
                                         NumberText{0.00001, "1e-05"}, NumberText{0.0001, "0.0001"},
                                         NumberText{0.000123, "0.000123"}, NumberText{123456.7, "123456.7"},
                                         NumberText{-2.5, "-2.5"}, NumberText{0, "0"}, NumberText{-0.0, "-0"},
                                         NumberText{1e21, "1e+21"}, NumberText{1e100, "1e+100"},
                                         NumberText{1.5e-7, "1.5e-07"},
                                         NumberText{0.1 + 0.2, "0.30000000000000004"},
                                         NumberText{1700000000123.5, "1.7000000001235e+12"},
                                         NumberText{std::numeric_limits<double>::infinity(), "+Inf"}));

// Every digit exact, as "%.0f" writes it, from the smallest whole numbers to just below 1e21,
// across 2^53 (where doubles stop holding every integer) and 2^63 and 2^64 (where no integer
// type of the 32-bit build holds them any more).
TEST(WholeNumberText, WritesEveryDigitOfTheDoubleExactly) {
    // The expected text is that of the stored double, not of the literal. Near 1.2e20 doubles lie
    // 16384 apart, so 123456789012345678901 is held as 123456789012345683968. The last row is the
    // largest double below 1e21, and 9007199254740994 is the next double after 2^53.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {1.0, "1"},
        {-7.0, "-7"},
        {30.0, "30"},
        {2.5e6, "2500000"},
        {9007199254740992.0, "9007199254740992"},
        {9007199254740994.0, "9007199254740994"},
        {9223372036854775808.0, "9223372036854775808"},
        {-9223372036854775808.0, "-9223372036854775808"},
        {18446744073709551616.0, "18446744073709551616"},
        {1e20, "100000000000000000000"},
        {123456789012345678901.0, "123456789012345683968"},
        {999999999999999868928.0, "999999999999999868928"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(velquin::wholeNumberText(value), text) << value;
}

// One member value and what each of the three accessors must return for it.
struct Accessed {
    const char* json; // the member "v" of {"v": <json>}, or "" for an absent member
    const char* str;
    double num;
    bool boolv;
};

class Accessors : public testing::TestWithParam<Accessed> {};

TEST_P(Accessors, ReadMemberWithoutFailing) {
    const auto& c = GetParam();
    // An empty c.json leaves the member out: "30" builds {"v":30}, while "" builds {}, since
    // {"v":} would not decode at all.
    const auto object =
        velquin::decodeJSON(std::string("{") + (c.json[0] ? std::string("\"v\":") + c.json : "") + "}");
    // Must stop the test here, because the lines below dereference the result.
    ASSERT_TRUE(object);
    EXPECT_EQ(velquin::str(*object, "v"), c.str);
    EXPECT_EQ(velquin::num(*object, "v"), c.num);
    // EXPECT_EQ on doubles takes 0.0 and -0.0 as equal, so for the "-0.0" row only the text from
    // str shows that the sign survived.
    EXPECT_EQ(velquin::boolv(*object, "v"), c.boolv);
}

// str writes whole numbers below 1e21 in full, so 1000000 does not become "1e+06" as it does in
// formatNumber; from 1e21 on the exponent form returns. It also keeps the last digit of
// 18446744073709551615, which num rounds to 2^64. num and boolv do not convert between types: the
// text "30" is 0 as a number, and neither the text "true" nor the number 1 is true. Arrays and
// objects give an empty text.
INSTANTIATE_TEST_SUITE_P(
    Table, Accessors,
    testing::Values(Accessed{"", "", 0, false}, Accessed{"null", "", 0, false},
                    Accessed{"30", "30", 30, false}, Accessed{"\"30\"", "30", 0, false},
                    Accessed{"1.5", "1.5", 1.5, false}, Accessed{"1000000", "1000000", 1e6, false},
                    Accessed{"1e6", "1000000", 1e6, false}, Accessed{"2.5e6", "2500000", 2.5e6, false},
                    Accessed{"1e21", "1e+21", 1e21, false}, Accessed{"0.25", "0.25", 0.25, false},
                    Accessed{"1e20", "100000000000000000000", 1e20, false}, Accessed{"-0.0", "-0", -0.0, false},
                    Accessed{"-7", "-7", -7, false},
                    Accessed{"18446744073709551615", "18446744073709551615", 18446744073709551615.0, false},
                    Accessed{"-9223372036854775808", "-9223372036854775808", -9223372036854775808.0, false},
                    Accessed{"true", "true", 0, true}, Accessed{"false", "false", 0, false},
                    Accessed{"\"true\"", "true", 0, false}, Accessed{"1", "1", 1, false},
                    Accessed{"[1,2]", "", 0, false}, Accessed{"{\"a\":1}", "", 0, false},
                    Accessed{"\"h\\u00e9\"", "h\xC3\xA9", 0, false}));

// White space of one, two and three bytes is mixed at the same end, so trimming has to go on after
// each kind. The zero width space shares its first two bytes with the em space, so only a whole
// sequence may be matched.
TEST(TrimSpace, TakesAsciiAndUnicodeWhiteSpaceFromBothEndsOnly) {
    // Between the white space and the word stands a "-", which no hex escape can swallow.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"  -Acme-\t", "-Acme-"},
        {"\r\n\v\f-Acme Corp-\f", "-Acme Corp-"},
        {"\xC2\xA0-Acme-\xE3\x80\x80", "-Acme-"},               // no-break and ideographic space
        {"\xE2\x80\x83 -Acme- \xE2\x80\xA8\xC2\x85", "-Acme-"}, // em space, line separator, NEL
        {"-\xC2\xA0-", "-\xC2\xA0-"},                           // inside stays
        {"\xE2\x80\x8B-", "\xE2\x80\x8B-"},                     // a zero width space is no white space
        {" \t\xC2\xA0", ""},
        {"", ""},
    };
    for (const auto& [text, trimmed] : cases)
        EXPECT_EQ(velquin::trimSpace(text), trimmed) << text;
}

// Blankness decides about the fallback but does not change the result: " Phone " comes back with
// its spaces. Zero and false have a text of their own and are kept, while null has none and falls
// back.
TEST(Accessors, StrOrFallsBackOnlyForBlankText) {
    EXPECT_EQ(velquin::strOr(Json("   "), "Linked device"), "Linked device");
    EXPECT_EQ(velquin::strOr(Json(" \t\xC2\xA0"), "x"), "x"); // no-break space counts as white space
    EXPECT_EQ(velquin::strOr(Json(" Phone "), "x"), " Phone ");
    EXPECT_EQ(velquin::strOr(Json(), "x"), "x");
    EXPECT_EQ(velquin::strOr(Json(0), "x"), "0");
    EXPECT_EQ(velquin::strOr(Json(false), "x"), "false");
}

// Looking up a name in an array, a number or a text gives null or an empty text instead of
// failing, so callers may chain lookups without checking types first.
TEST(Accessors, MemberOfNonObjectIsAbsent) {
    EXPECT_TRUE(velquin::member(Json::array({1}), "v").is_null());
    EXPECT_TRUE(velquin::member(Json(5), "v").is_null());
    EXPECT_EQ(velquin::str(Json("text"), "v"), "");
}

TEST(DecodeJSON, RefusesWhatIsNotOneDocument) {
    // Besides broken syntax this covers a good document followed by more text, and 1e400, which is
    // beyond the range of a double.
    for (const char* bad : {"", "{", "{\"a\":}", "{\"ok\":true} x", "[1,]", "nul", "1e400", "{'a':1}"})
        EXPECT_FALSE(velquin::decodeJSON(bad)) << bad;
    // What is tested is whether decoding succeeded, not the value, so a decoded null passes as
    // well.
    EXPECT_TRUE(velquin::decodeJSON(" {\"ok\":true} \n"));
    EXPECT_TRUE(velquin::decodeJSON("null"));
}

TEST(DecodeJSON, RepairsInvalidUtf8InsteadOfRefusing) {
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // \xFF escape.
    const auto v = velquin::decodeJSON("{\"m\":\"a\xFF"
                                       "b\"}");
    ASSERT_TRUE(v);
    // The bad byte turns into the three bytes of U+FFFD, and the letters on both sides stay.
    EXPECT_EQ(velquin::str(*v, "m"), "a\xEF\xBF\xBD"
                                     "b");
}

// The limit is inclusive: exactly kMaxJsonDepth open brackets still decode. In the last case 5000
// brackets stand in a text that ends in an escaped quote, so finding the end of the text means
// stepping over escapes.
TEST(DecodeJSON, RefusesHostileNestingButKeepsOrdinaryDepth) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(velquin::decodeJSON(deep));
    const std::string fine =
        std::string(velquin::kMaxJsonDepth, '[') + std::string(velquin::kMaxJsonDepth, ']');
    EXPECT_TRUE(velquin::decodeJSON(fine));
    // Brackets inside texts are not nesting.
    EXPECT_TRUE(velquin::decodeJSON("{\"s\":\"" + std::string(5000, '[') + "\\\"\"}"));
}

// Members are written without spaces between them, and an invalid byte is replaced by U+FFFD just
// as in decoding.
TEST(EncodeJSON, CompactAndNeverThrowsOnBadText) {
    EXPECT_EQ(velquin::encodeJSON(Json{{"action", "list"}, {"n", 1}}), R"({"action":"list","n":1})");
    EXPECT_EQ(velquin::encodeJSON(Json("a\xFF")), "\"a\xEF\xBF\xBD\"");
}

} // namespace
