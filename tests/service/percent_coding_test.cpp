// Percent-encoding as form bodies, setup links and icon URLs use it: what is escaped, how "+"
// and spaces travel, and which escapes are refused.
#include "service/percent_coding.h"

#include <gtest/gtest.h>

namespace velquin {
namespace {

using namespace std::string_view_literals;

TEST(PercentEncoding, KeepsOnlyTheUnreservedAndEscapesEveryOtherByte) {
    // The two expected columns differ only where the text holds a space: "%20" for percentEncode,
    // "+" for the form.
    struct Case {
        std::string_view text;
        std::string_view encoded; // percentEncode
        std::string_view form;    // appendFormEncoded
    };
    // Hex digits are written in upper case. The row with the NUL needs the sv suffix: a view made
    // from a plain literal would end at the first byte and be empty.
    const Case cases[] = {
        {"AZaz09-._~", "AZaz09-._~", "AZaz09-._~"},
        {"a b", "a%20b", "a+b"},
        {"a+b", "a%2Bb", "a%2Bb"}, // a "+" of the text never reads back as a space
        {"100%", "100%25", "100%25"},
        {"x=1&y=2", "x%3D1%26y%3D2", "x%3D1%26y%3D2"},
        {"Acme:carol@example.test", "Acme%3Acarol%40example.test", "Acme%3Acarol%40example.test"},
        {"/?#[]!*'()", "%2F%3F%23%5B%5D%21%2A%27%28%29", "%2F%3F%23%5B%5D%21%2A%27%28%29"},
        {"\xC3\xA9", "%C3%A9", "%C3%A9"},
        {"\0\x7F\xFF"sv, "%00%7F%FF", "%00%7F%FF"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(percentEncode(c.text), c.encoded);
        // Starts with content so that an append which overwrites the string would show.
        std::string body = "p=";
        appendFormEncoded(body, c.text);
        EXPECT_EQ(body, "p=" + std::string(c.form)) << "appended after what is there";
    }
}

TEST(PercentDecoding, ReadsEscapesOfEitherCaseAndRefusesBrokenOnes) {
    struct Case {
        std::string_view text;
        // Concerns only a "+" that stands in the text itself; "%2B" decodes to a plus either way.
        // So the replacement must not run over bytes that are already decoded.
        bool plusIsSpace;
        std::optional<std::string> decoded;
    };
    // One broken escape refuses the whole text, with no partial result. In "%%20" the first "%" is
    // followed by "%2", which is no pair of hex digits, so the good escape after it does not help.
    // The NUL row gives its length because the constructor without one would stop at once.
    const Case cases[] = {
        {"a%20b", false, "a b"},       {"%c3%A9", false, "\xC3\xA9"},
        {"a+b", false, "a+b"},         {"a+b", true, "a b"},
        {"a%2Bb", true, "a+b"},        {"%00", false, std::string("\0", 1)},
        {"plain", false, "plain"},     {"", false, ""},
        {"%", false, std::nullopt},    {"abc%4", false, std::nullopt},
        {"%G1", false, std::nullopt},  {"%1G", false, std::nullopt},
        {"%%20", false, std::nullopt}, {"% 20", false, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(percentDecode(c.text, c.plusIsSpace), c.decoded)
            << c.text << " plusIsSpace " << c.plusIsSpace;
}

TEST(PercentDecoding, EveryByteComesBackAsItWasEncoded) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    EXPECT_EQ(percentDecode(percentEncode(all), false), all);
    std::string form;
    appendFormEncoded(form, all);
    // Has to decode with plusIsSpace set, because the form encoding wrote byte 0x20 as "+". The
    // real plus, 0x2B, went out as "%2B" and so survives.
    EXPECT_EQ(percentDecode(form, true), all);
}

TEST(PercentEscapes, AreReadOnlyWhereAWholeOneBegins) {
    struct Case {
        std::string_view text;
        std::size_t at;
        // The decoded byte from 0 to 255, or -1 where no complete escape starts at that position.
        int byte;
    };
    // The position must be that of the "%" itself: "%41" gives 0x41 at 0 but -1 at 1. A position
    // equal to the length is allowed and gives -1.
    const Case cases[] = {
        {"%41", 0, 0x41}, {"x%ff", 1, 0xFF}, {"%7e", 0, 0x7E}, {"%41", 1, -1}, {"%4", 0, -1},
        {"%4x", 0, -1},   {"41", 0, -1},     {"%41", 3, -1},   {"", 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(percentEscapeAt(c.text, c.at), c.byte) << c.text << " at " << c.at;
    std::string out;
    // Escapes whatever byte it is given, even 0x7E, the "~" that percentEncode leaves alone. Small
    // values keep their leading zero, so 0x0A becomes "%0A".
    for (const unsigned char b : {0x00, 0x0A, 0x7E, 0xA0, 0xFF})
        appendPercentEscape(out, b);
    EXPECT_EQ(out, "%00%0A%7E%A0%FF");
}

} // namespace
} // namespace velquin
