// Set-Cookie parsing, cookie dates and the cookie jar's storage and retrieval rules.
#include "service/cookie_jar.h"
#include "service/set_cookie.h"
#include "service/timestamp.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace velquin;

// A value without seconds marks a text that the parser has to refuse; otherwise they count from
// 1970 in UTC.
struct DateCase {
    const char* text;
    std::optional<std::int64_t> seconds;
};

class CookieDate : public testing::TestWithParam<DateCase> {};

TEST_P(CookieDate, ParsesTheWaysDatesAreWritten) {
    const auto t = parseCookieDate(GetParam().text);
    // Stops the test when just one side has a value, so that both optionals can be dereferenced
    // below.
    ASSERT_EQ(t.has_value(), GetParam().seconds.has_value()) << GetParam().text;
    if (t) {
        EXPECT_EQ(t->seconds, *GetParam().seconds) << GetParam().text;
    }
}

// The first four rows write the same instant in different ways, including a full month name in
// capitals and single digits in the time. Two-digit years split by century: 15 is read as 2015 and
// 70 as 1970. Dates before 1970 are negative: 1965 lies 1,826 days back, and 1,826 * 86,400 =
// 157,766,400. The refused rows have a day the month lacks, a year that is too early, hour 24, no
// time of day, or a day of three digits.
INSTANTIATE_TEST_SUITE_P(Table, CookieDate,
                         testing::Values(DateCase{"Wed, 21 Oct 2015 07:28:00 GMT", 1445412480},
                                         DateCase{"Wednesday, 21-Oct-15 07:28:00 GMT", 1445412480},
                                         DateCase{"Wed Oct 21 07:28:00 2015", 1445412480},
                                         DateCase{"21 OCTOBER 2015 7:28:0", 1445412480},
                                         DateCase{"Thu, 01 Jan 70 00:00:00 GMT", 0},
                                         DateCase{"Fri, 01 Jan 1965 00:00:00 GMT", -157766400},
                                         DateCase{"Sat, 29 Feb 2020 23:59:59 GMT", 1583020799},
                                         DateCase{"Sun, 30 Feb 2020 00:00:00 GMT", std::nullopt},
                                         DateCase{"Wed, 21 Oct 1600 07:28:00 GMT", std::nullopt},
                                         DateCase{"Wed, 21 Oct 2015 24:00:00 GMT", std::nullopt},
                                         DateCase{"Wed, 21 Oct 2015", std::nullopt},
                                         DateCase{"", std::nullopt},
                                         DateCase{"Wed, 211 Oct 2015 07:28:00 GMT", std::nullopt},
                                         DateCase{"0", std::nullopt}));

TEST(RFC3339, WritesFractionOnlyWhenNotZeroAndReadsOffsets) {
    EXPECT_EQ(formatRFC3339(Timestamp{1445412480, 0}), "2015-10-21T07:28:00Z");
    // The fraction counts nanoseconds and loses its trailing zeros: 500,000,000 is written as
    // ".5", while 123 needs all nine digits, ".000000123".
    EXPECT_EQ(formatRFC3339(Timestamp{1445412480, 500'000'000}), "2015-10-21T07:28:00.5Z");
    EXPECT_EQ(formatRFC3339(Timestamp{1445412480, 123}), "2015-10-21T07:28:00.000000123Z");
    EXPECT_EQ(formatRFC3339(kZeroTime), "0001-01-01T00:00:00Z");
    // Negative seconds have to round down to the day before: 86,400 - 100 = 86,300 seconds into 31
    // December, which is 23:58:20.
    EXPECT_EQ(formatRFC3339(Timestamp{-100, 0}), "1969-12-31T23:58:20Z");
    EXPECT_FALSE(formatRFC3339(Timestamp{400'000'000'000, 0})); // year beyond 9999

    // The offset is subtracted to get UTC: 09:28 at +02:00 is 07:28.
    EXPECT_EQ(parseRFC3339("2015-10-21T09:28:00+02:00"), (Timestamp{1445412480, 0}));
    // Digits after the point are a fraction, not a count, so ".25" becomes 250,000,000
    // nanoseconds.
    EXPECT_EQ(parseRFC3339("2015-10-21T07:28:00.25Z"), (Timestamp{1445412480, 250'000'000}));
    EXPECT_EQ(parseRFC3339("0001-01-01T00:00:00Z"), kZeroTime);
    // In order: a space in place of the "T", no offset at all, a day that February lacks, second
    // 60, a point without digits, an offset without its colon, and plain text.
    for (const char* bad : {"2015-10-21 07:28:00Z", "2015-10-21T07:28:00", "2015-02-30T00:00:00Z",
                            "2015-10-21T07:28:60Z", "2015-10-21T07:28:00.Z", "2015-10-21T07:28:00+0200", "x"})
        EXPECT_FALSE(parseRFC3339(bad)) << bad;
}

TEST(SetCookieHeader, ReadsNameValueAndAttributes) {
    const auto c = parseSetCookie(
        "sid=abc123; Path=/app; Domain=.Example.COM; Secure; HttpOnly; Max-Age=60; Expires=Wed, 21 Oct 2015 "
        "07:28:00 GMT; SameSite=Lax");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->name, "sid");
    EXPECT_EQ(c->value, "abc123");
    EXPECT_EQ(c->path, "/app");
    // The parser hands the domain on as it was written, with leading dot and capitals. Folding it
    // is left to the jar, as the ".H.TEST" row of the jar table shows.
    EXPECT_EQ(c->domain, ".Example.COM");
    EXPECT_TRUE(c->secure);
    EXPECT_TRUE(c->httpOnly);
    EXPECT_EQ(c->maxAge, 60);
    ASSERT_TRUE(c->expires);
    EXPECT_EQ(c->expires->seconds, 1445412480);

    // Zero and negative ages are kept as numbers here. The jar is what turns them into a deletion.
    EXPECT_EQ(parseSetCookie("a=; Max-Age=0")->maxAge, 0);
    EXPECT_EQ(parseSetCookie("a=; Max-Age=-5")->maxAge, -5);
    // A number too large for the type must stay positive. If it wrapped round to a negative value,
    // a cookie meant to last would be deleted.
    EXPECT_GT(*parseSetCookie("a=1; Max-Age=99999999999999999999999999")->maxAge, 0);
}

// What a user agent keeps of one Set-Cookie header (RFC 6265, section 5.2): the name and value
// as sent, white space around them aside, or nothing at all.
struct ParseCase {
    // A C string ends at its first NUL, so a header with a NUL inside cannot be a row here and has
    // a test of its own below.
    const char* header;
    std::optional<std::pair<std::string, std::string>> kept; // name, value
};

class SetCookieNameValue : public testing::TestWithParam<ParseCase> {};

TEST_P(SetCookieNameValue, KeepsTheOctetsAsSentOrIgnoresTheHeader) {
    const auto c = parseSetCookie(GetParam().header);
    // Compares whether there is a cookie at all before the name and value are read from either
    // optional.
    ASSERT_EQ(c.has_value(), GetParam().kept.has_value()) << GetParam().header;
    if (c) {
        EXPECT_EQ(c->name, GetParam().kept->first) << GetParam().header;
        EXPECT_EQ(c->value, GetParam().kept->second) << GetParam().header;
    }
}

using NV = std::pair<std::string, std::string>;

INSTANTIATE_TEST_SUITE_P(
    Table, SetCookieNameValue,
    testing::Values(
        // The examples of RFC 6265 itself.
        ParseCase{"SID=31d4d96e407aad42; Path=/; Secure; HttpOnly", NV{"SID", "31d4d96e407aad42"}},
        ParseCase{"lang=en-US; Expires=Wed, 09 Jun 2021 10:18:14 GMT", NV{"lang", "en-US"}},
        ParseCase{"lang=; Expires=Sun, 06 Nov 1994 08:49:37 GMT", NV{"lang", ""}},
        // Quotes are part of the value, and so is white space inside them.
        ParseCase{"foo=\"bar\"", NV{"foo", "\"bar\""}}, ParseCase{"foo=\"zzz \"", NV{"foo", "\"zzz \""}},
        ParseCase{"  foo  =  \" zzz \"  ; Path=/", NV{"foo", "\" zzz \""}},
        ParseCase{"foo=\"", NV{"foo", "\""}}, ParseCase{"foo=a\"b\\c", NV{"foo", "a\"b\\c"}},
        ParseCase{"foo=a,b c=d", NV{"foo", "a,b c=d"}},
        // Names need not be tokens; text beyond ASCII is kept as it came.
        ParseCase{"a b=1", NV{"a b", "1"}}, ParseCase{"(a)=1", NV{"(a)", "1"}},
        ParseCase{"\"q\"=1", NV{"\"q\"", "1"}},
        ParseCase{"caf\xC3\xA9=\xE6\x9D\xB1", NV{"caf\xC3\xA9", "\xE6\x9D\xB1"}},
        ParseCase{"e=\xF0\x9F\x94\x91", NV{"e", "\xF0\x9F\x94\x91"}},
        ParseCase{"r=\xEF\xBF\xBD", NV{"r", "\xEF\xBF\xBD"}}, ParseCase{"a=\t1\t", NV{"a", "1"}},
        ParseCase{"a=", NV{"a", ""}}, ParseCase{"a=x;y", NV{"a", "x"}},
        // Ignored whole: no "=", an empty name, a control character in the name or value.
        ParseCase{"", std::nullopt}, ParseCase{"novalue", std::nullopt},
        ParseCase{"novalue; a=1", std::nullopt}, ParseCase{"=1", std::nullopt},
        ParseCase{"  =1", std::nullopt}, ParseCase{"a=1\x01", std::nullopt},
        ParseCase{"a=x\ty", std::nullopt}, ParseCase{"a\x7F=1", std::nullopt},
        ParseCase{"a=\r\nX-Evil: 1", std::nullopt},
        // Ignored whole too: bytes that are not UTF-8 (stray, cut short, overlong, a surrogate,
        // beyond U+10FFFF) in the name or value, which the session file could not keep.
        ParseCase{"raw=\xFF\x80", std::nullopt}, ParseCase{"sid\xCE\xCE=1", std::nullopt},
        ParseCase{"a=\xE6\x9D", std::nullopt}, ParseCase{"a=\xC0\xAF", std::nullopt},
        ParseCase{"a=\xED\xA0\x80", std::nullopt}, ParseCase{"a=\xF4\x90\x80\x80", std::nullopt}));

TEST(SetCookieHeader, NULInsideTheValueIgnoresTheHeader) {
    // The length 5 counts the NUL: "a", "=", "x", NUL, "y". Without it the header would be a
    // harmless "a=x" and be accepted.
    EXPECT_FALSE(parseSetCookie(std::string("a=x\0y", 5)));
}

TEST(SetCookieHeader, AnAttributeThatDoesNotParseIsLeftOutAndTheLastGoodOneCounts) {
    // Both later ages fail to parse, "abc" for its letters and "+5" for its sign, so 60 stands,
    // and "never" likewise leaves the date before it. Path behaves differently: an empty one is a
    // valid value and replaces "/app".
    const auto c = parseSetCookie("a=1; Domain=h.test; Domain=; Max-Age=60; Max-Age=abc; Max-Age=+5; "
                                  "Expires=Wed, 21 Oct 2015 07:28:00 GMT; Expires=never; Path=/app; Path=");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->domain, "h.test"); // an empty Domain is ignored, not a reset
    EXPECT_EQ(c->maxAge, 60);
    ASSERT_TRUE(c->expires);
    EXPECT_EQ(c->expires->seconds, 1445412480);
    EXPECT_EQ(c->path, ""); // an empty Path is the default path, chosen by the jar
    EXPECT_EQ(parseSetCookie("a=1; Domain=")->domain, "");
    // With two good values the later one counts, and no attempt is made to merge them.
    EXPECT_EQ(parseSetCookie("a=1; Domain=a.test; Domain=.b.test")->domain, ".b.test");
    // A sign without digits is not a number, so the age stays unset; it is not read as zero, which
    // would delete the cookie.
    EXPECT_FALSE(parseSetCookie("a=1; Max-Age=-")->maxAge);
}

TEST(SetCookieHeader, HostileHeadersAreBounded) {
    // The two characters of "a=" take the header just past the limit on its whole length.
    EXPECT_FALSE(parseSetCookie("a=" + std::string(kMaxSetCookieLength, 'x')));
    // With the one-character name, name and value together are one over kMaxCookieNameValue.
    EXPECT_FALSE(parseSetCookie("a=" + std::string(kMaxCookieNameValue, 'x')));
    // An attribute that is too long is dropped by itself. The cookie survives with an empty path,
    // which the jar replaces with the default.
    const auto longPath = parseSetCookie("a=1; Path=/" + std::string(kMaxCookieAttributeValue + 1, 'p'));
    ASSERT_TRUE(longPath);
    EXPECT_EQ(longPath->path, "");
    // As 37 is odd, i * 37 % 256 runs through all 256 byte values before it repeats, control
    // characters and invalid UTF-8 among them. This header and the two after it have their results
    // thrown away: the calls merely have to return.
    std::string garbage;
    for (int i = 0; i < 8000; ++i)
        garbage += static_cast<char>(i * 37 % 256);
    (void)parseSetCookie(garbage);
    (void)parseSetCookie(std::string(7000, ';'));
    (void)parseSetCookie("a=1;" + std::string(7000, '='));

    std::vector<std::string> many(1000, "c=1");
    // Headers beyond the limit are left out; the ones within it are still parsed.
    EXPECT_EQ(parseSetCookies(many).size(), kMaxSetCookieHeaders);
}

struct JarFixture : testing::Test {
    // The jar's clock in milliseconds, which tests move by writing to *now. It starts in November
    // 2023, so cookie dates of 2015 are past and those of 2099 are to come. It must be declared
    // before jar, whose initializer copies the pointer into the clock function.
    std::shared_ptr<std::int64_t> now = std::make_shared<std::int64_t>(1'700'000'000'000);
    CookieJar jar{[n = now] { return *n; }};

    // Parses and stores in one step, as if the answer came from url. It returns void because
    // ASSERT_TRUE can only be used in such a function, and a failure leaves this helper but not
    // the calling test.
    void set(std::string_view url, std::string_view header) {
        auto c = parseSetCookie(header);
        ASSERT_TRUE(c) << header;
        jar.setCookies(url, {*c});
    }
    // An empty string means that no cookie applies to the URL.
    std::string sent(std::string_view url) { return jar.cookieHeader(url); }
};

// The cookie in header comes in an answer from setFrom; expected is the Cookie header that a later
// request to askedBy should carry, empty for none.
struct JarCase {
    const char* setFrom;
    const char* header;
    const char* askedBy;
    const char* expected;
};

// Takes the jar and clock from JarFixture and the row from WithParamInterface. GoogleTest builds a
// new object for each row, so cookies do not pass from one row to the next.
class JarRules : public JarFixture, public testing::WithParamInterface<JarCase> {};

TEST_P(JarRules, StoresAndSendsByDomainPathAndSecure) {
    const auto& c = GetParam();
    set(c.setFrom, c.header);
    EXPECT_EQ(sent(c.askedBy), c.expected) << c.header << " from " << c.setFrom << " asked by " << c.askedBy;
}

INSTANTIATE_TEST_SUITE_P(
    Table, JarRules,
    testing::Values(
        // Default path: the request path up to its last "/".
        JarCase{"https://h.test/app/x", "a=1", "https://h.test/app/y", "a=1"},
        JarCase{"https://h.test/app/x", "a=1", "https://h.test/app", "a=1"},
        JarCase{"https://h.test/app/x", "a=1", "https://h.test/apple", ""},
        JarCase{"https://h.test/app/x", "a=1", "https://h.test/", ""},
        JarCase{"https://h.test/app/x", "a=1; Path=relative", "https://h.test/app/z", "a=1"},
        JarCase{"https://h.test", "a=1", "https://h.test/any/where", "a=1"},
        JarCase{"https://h.test/x", "a=1; Path=/app/", "https://h.test/app/", "a=1"},
        JarCase{"https://h.test/x", "a=1; Path=/app/", "https://h.test/app", ""},
        // Host-only against domain cookies; ports do not matter.
        JarCase{"https://a.h.test", "a=1", "https://b.h.test", ""},
        JarCase{"https://a.h.test", "a=1", "https://a.h.test:8443/", "a=1"},
        JarCase{"https://a.h.test", "a=1; Domain=h.test", "https://b.h.test", "a=1"},
        JarCase{"https://a.h.test", "a=1; Domain=.H.TEST", "https://h.test", "a=1"},
        JarCase{"https://a.h.test", "a=1; Domain=h.test", "https://xh.test", ""},
        JarCase{"https://h.test", "a=1; Domain=other.test", "https://other.test", ""},
        JarCase{"https://h.example.com", "a=1; Domain=com", "https://x.com", ""},
        JarCase{"https://localhost", "a=1; Domain=localhost", "https://localhost/", "a=1"},
        JarCase{"https://127.0.0.1", "a=1; Domain=127.0.0.1", "https://127.0.0.1/", "a=1"},
        JarCase{"https://127.0.0.1", "a=1; Domain=0.0.1", "https://127.0.0.1/", ""},
        // Secure cookies go over https only and cannot be set over http.
        JarCase{"https://h.test", "a=1; Secure", "http://h.test/", ""},
        JarCase{"https://h.test", "a=1; Secure", "https://h.test/", "a=1"},
        JarCase{"http://h.test", "a=1; Secure", "https://h.test/", ""},
        // Expiry: Max-Age wins over Expires; zero, negative or past means not stored.
        JarCase{"https://h.test", "a=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT", "https://h.test/", ""},
        JarCase{"https://h.test", "a=1; Max-Age=60; Expires=Wed, 21 Oct 2015 07:28:00 GMT", "https://h.test/",
                "a=1"},
        JarCase{"https://h.test", "a=1; Max-Age=0; Expires=Wed, 21 Oct 2099 07:28:00 GMT", "https://h.test/",
                ""},
        JarCase{"https://h.test", "a=1; Max-Age=-1", "https://h.test/", ""},
        JarCase{"https://h.test", "a=1; Expires=Wed, 21 Oct 2099 07:28:00 GMT", "https://h.test/", "a=1"},
        // An empty Domain after a real one is no reset: the foreign domain still refuses it.
        JarCase{"https://h.test", "a=1; Domain=other.test; Domain=", "https://h.test/", ""},
        JarCase{"https://a.h.test", "a=1; Domain=h.test; Domain=", "https://b.h.test/", "a=1"},
        JarCase{"https://a.h.test", "a=1; Domain=", "https://b.h.test/", ""},
        // A domain of one label is a public suffix: only its own host gets it, host-only.
        JarCase{"https://localhost", "a=1; Domain=localhost", "https://sub.localhost/", ""},
        JarCase{"https://h.test", "a=1; Domain=.", "https://h.test/", "a=1"},
        JarCase{"https://h.test", "a=1; Domain=.", "https://x.h.test/", ""},
        // The value goes back as it came: quotes, white space inside, bytes beyond ASCII.
        JarCase{"https://h.test", "foo=\"zzz \"", "https://h.test/", "foo=\"zzz \""},
        JarCase{"https://h.test", "n\xC3\xA9=a\"b\\c,d", "https://h.test/", "n\xC3\xA9=a\"b\\c,d"}));

TEST_F(JarFixture, TheExampleExchangeOfTheCookieRFC) {
    set("https://example.com/", "SID=31d4d96e407aad42; Path=/; Secure; HttpOnly");
    *now += 1;
    set("https://example.com/", "lang=en-US; Path=/; Domain=example.com");
    // The clock moved by one millisecond between the two cookies, so their creation times differ
    // and the older SID goes first.
    EXPECT_EQ(sent("https://example.com/"), "SID=31d4d96e407aad42; lang=en-US");
    // SID came without a Domain and belongs to example.com alone, while lang names the domain and
    // reaches its subdomains too.
    EXPECT_EQ(sent("https://www.example.com/"), "lang=en-US");
    // SID is missing because it is Secure and this request goes over plain http.
    EXPECT_EQ(sent("http://example.com/"), "lang=en-US");
    set("https://example.com/", "lang=; Expires=Sun, 06 Nov 1994 08:49:37 GMT");
    // The deleting header has no Domain, yet it removes the lang that was stored with one: both
    // have the domain example.com and the path "/", and being host-only is not part of a cookie's
    // identity.
    EXPECT_EQ(sent("https://example.com/"), "SID=31d4d96e407aad42");
}

TEST_F(JarFixture, ACookieFromTheSessionFileWithAControlCharacterOrNotUTF8IsNotKept) {
    // Built by hand and so never seen by parseSetCookie(). The jar has to apply the same limits
    // itself, or a restored value with a line break could add a header of its own to a request.
    SetCookie restored;
    restored.name = "sid";
    restored.value = "a\r\nX-Evil: 1";
    jar.setCookies("https://h.test", {restored});
    restored.value = "\xFF";
    jar.setCookies("https://h.test", {restored});
    restored.value = "ok";
    // The value is good again by now, so this third try can only fail on length: the name alone
    // fills the limit and "ok" adds two more.
    restored.name = std::string(kMaxCookieNameValue, 'n');
    jar.setCookies("https://h.test", {restored});
    EXPECT_EQ(jar.size(), 0u);
}

TEST_F(JarFixture, ReplacingKeepsCreationOrderAndLongerPathsComeFirst) {
    set("https://h.test", "a=1; Path=/");
    *now += 1;
    set("https://h.test", "b=2; Path=/");
    *now += 1;
    set("https://h.test", "c=3; Path=/app");
    *now += 1;
    set("https://h.test", "a=9; Path=/");
    // "c" comes first for its longer path. "a" was set again last but keeps the creation time of
    // its first value, so it still goes before "b".
    EXPECT_EQ(sent("https://h.test/app/x"), "c=3; a=9; b=2");
    EXPECT_EQ(sent("https://h.test/"), "a=9; b=2");
}

TEST_F(JarFixture, NameDomainAndPathTogetherIdentifyACookie) {
    set("https://h.test", "a=1; Path=/");
    *now += 1;
    set("https://h.test", "a=2; Path=/app");
    // A domain cookie for the same domain and path is the same cookie, host-only or not.
    set("https://x.h.test", "a=3; Domain=h.test; Path=/");
    // Three cookies were set but the third took the place of the first, as both are "a" for h.test
    // with the path "/". The one with the path "/app" is separate.
    EXPECT_EQ(jar.size(), 2u);
    EXPECT_EQ(sent("https://h.test/app"), "a=2; a=3");
    // The replacement is a domain cookie and reaches the subdomain, unlike the host-only one it
    // replaced.
    EXPECT_EQ(sent("https://x.h.test/"), "a=3");
}

TEST_F(JarFixture, DeletionByExpiredDateOrMaxAgeRemovesTheStoredCookie) {
    set("https://h.test", "a=1; Path=/");
    set("https://h.test", "b=1; Path=/");
    set("https://h.test", "a=; Path=/; Max-Age=0");
    set("https://h.test", "b=; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(sent("https://h.test/"), "");
    // An empty header could also mean that the cookies are merely held back; the size shows that
    // they are gone.
    EXPECT_EQ(jar.size(), 0u);
}

TEST_F(JarFixture, DeletionMustNameTheSamePath) {
    set("https://h.test/", "a=1; Path=/app");
    set("https://h.test/", "a=; Path=/; Max-Age=0");
    // The deletion for "/" finds nothing under that path, and the cookie stored for "/app" is
    // another one and stays.
    EXPECT_EQ(sent("https://h.test/app"), "a=1");
}

TEST_F(JarFixture, CookiesLapseWhenTheirTimeComes) {
    set("https://h.test", "a=1; Max-Age=10");
    set("https://h.test", "s=1");
    *now += 9'999;
    // 9,999 ms have passed of the 10 * 1,000 that Max-Age=10 allows, so the cookie is still sent.
    EXPECT_EQ(sent("https://h.test/"), "a=1; s=1");
    *now += 1;
    // The end is exclusive: at exactly 10,000 ms the cookie is no longer valid. "s" has no expiry
    // and does not lapse with the clock.
    EXPECT_EQ(sent("https://h.test/"), "s=1");
}

TEST_F(JarFixture, RemoveForHostForgetsEveryPathAndParentDomainCookie) {
    set("https://a.h.test", "p=1; Path=/app/");
    set("https://a.h.test", "d=1; Domain=h.test");
    set("https://a.h.test", "s=1");
    set("https://b.h.test", "other=1");
    // The host alone counts: the cookie under "/app/" goes although the URL names no path, and so
    // does the one held for the parent domain h.test.
    jar.removeForHost("https://a.h.test");
    EXPECT_EQ(sent("https://a.h.test/app/x"), "");
    // The sibling host keeps its own cookie but no longer gets "d", which it had shared through
    // the parent domain.
    EXPECT_EQ(sent("https://b.h.test/"), "other=1");
}

TEST_F(JarFixture, AnAnswerSentBeforeTheJarWasClearedSetsNothing) {
    // Stands for the moment a request is sent: its answer is later stored with the generation that
    // was current then.
    const std::uint64_t before = jar.generation();
    jar.removeForHost("https://h.test");
    const std::uint64_t after = jar.generation();
    ASSERT_NE(before, after) << "clearing starts a new generation";
    jar.setCookies("https://h.test/", {*parseSetCookie("late=1")}, before);
    EXPECT_EQ(sent("https://h.test/"), "") << "a cookie of the session that was signed out came back";
    // The current generation is accepted, and so is a call without one, as used for cookies that
    // do not come from a request.
    jar.setCookies("https://h.test/", {*parseSetCookie("now=1")}, after);
    jar.setCookies("https://h.test/", {*parseSetCookie("restored=1")});
    EXPECT_EQ(sent("https://h.test/"), "now=1; restored=1");
}

TEST_F(JarFixture, AFloodOfCookiesIsBoundedPerDomainAndKeepsTheNewest) {
    // The clock moves before each cookie, so the creation times give a clear order from oldest to
    // newest.
    for (int i = 0; i < 500; ++i) {
        *now += 1;
        set("https://h.test", "c" + std::to_string(i) + "=v");
    }
    EXPECT_EQ(jar.size(), kMaxCookiesPerDomain);
    EXPECT_NE(sent("https://h.test/").find("c499=v"), std::string::npos);
    // Looking for "c0=v" finds no other cookie by accident: in "c10=v" the "0" follows a "1" and
    // not the "c".
    EXPECT_EQ(sent("https://h.test/").find("c0=v"), std::string::npos);
}

TEST_F(JarFixture, BadUrlsAreIgnored) {
    set("not a url", "a=1");
    set("ftp://h.test", "a=1");
    // Neither text without a scheme nor a scheme other than http and https stores anything, and no
    // error is raised.
    EXPECT_EQ(jar.size(), 0u);
    // Asking with a URL that cannot be read gives an empty header, the same as having no cookies.
    EXPECT_EQ(sent("::"), "");
}

TEST(CookiePaths, DefaultPathAndPathMatch) {
    EXPECT_EQ(defaultCookiePath(""), "/");
    EXPECT_EQ(defaultCookiePath("/"), "/");
    // The last slash is also the first one, so cutting there would leave nothing, and "/" is used
    // instead.
    EXPECT_EQ(defaultCookiePath("/a"), "/");
    // Cut at the last slash, which is itself left off: "/a/b/c" gives "/a/b".
    EXPECT_EQ(defaultCookiePath("/a/b/c"), "/a/b");
    EXPECT_EQ(defaultCookiePath("x/y"), "/");
    // The request path comes first and the cookie's path second. Swapping them turns the rule
    // round, as the last line shows: a request for "/" does not match a cookie for "/a".
    EXPECT_TRUE(pathMatch("/a/b", "/a"));
    EXPECT_TRUE(pathMatch("/a/b", "/a/"));
    // A common beginning is not enough: unless the cookie's path ends in a slash, the next
    // character of the request path has to be one.
    EXPECT_FALSE(pathMatch("/ab", "/a"));
    EXPECT_FALSE(pathMatch("/", "/a"));
}

} // namespace
