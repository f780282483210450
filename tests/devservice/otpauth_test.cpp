/*
 * Feeds tables of otpauth links to parseOtpauthURI and checks both sides of its result: the parsed
 * fields or an error with a code and a message. The first table fixes the defaults, the decoding
 * and which source wins when two disagree; the second pairs each malformed link with the code it
 * must give. Each row stands alone, so a new rule needs only a new row.
 */
#include <gtest/gtest.h>

#include "tools/devservice/otpauth.h"

namespace devservice {
namespace {

// What a link leaves out falls back to SHA-1, 6 digits and 30 seconds. An issuer parameter beats
// the label prefix: "Old:bob" with issuer=New gives New. The label is split after decoding, so
// "Label%3A%20alice" yields "Label" and "alice" without the blank.
TEST(OtpauthURI, ReadsEveryParameterAndTheLabel) {
    struct Case {
        const char* uri;
        const char* issuer;
        const char* account;
        HashAlgorithm algorithm;
        int digits;
        int period;
    };
    const Case cases[] = {
        {"otpauth://totp/ACME%20Co:john@example.com?secret=JBFHX9CSUMMI2IFV&issuer=ACME%20Co", "ACME Co",
         "john@example.com", HashAlgorithm::sha1, 6, 30},
        {"OTPAUTH://TOTP/john?secret=jbakq3syrdoz7pza", "", "john", HashAlgorithm::sha1, 6, 30},
        {"otpauth://totp/Label%3A%20alice?secret=JBFHX9CSUMMI2IFV&algorithm=sha256&digits=8&period=60",
         "Label", "alice", HashAlgorithm::sha256, 8, 60},
        {"otpauth://totp/Old:bob?issuer=New&secret=JBFHX9CSUMMI2IFV&algorithm=SHA512&digits=7&period=15",
         "New", "bob", HashAlgorithm::sha512, 7, 15},
        {"otpauth://totp/Caf%C3%A9%20Z%C3%BCrich:%E5%B1%B1%E7%94%B0?secret=JBFHX9CSUMMI2IFV", "Café Zürich",
         "山田", HashAlgorithm::sha1, 6, 30},
        {"otpauth://totp?secret=JBFHX9CSUMMI2IFV&issuer=Bare", "Bare", "", HashAlgorithm::sha1, 6, 30},
        {"  otpauth://totp/x?secret=JBFHX9CSUMMI2IFV#fragment  ", "", "x", HashAlgorithm::sha1, 6, 30},
        // The first of repeated parameters decides.
        {"otpauth://totp/x?digits=8&digits=6&secret=JBFHX9CSUMMI2IFV", "", "x", HashAlgorithm::sha1, 8, 30},
    };
    for (const auto& c : cases) {
        const auto p = parseOtpauthURI(c.uri);
        ASSERT_TRUE(p.has_value()) << c.uri << ": " << (p ? "" : p.error().message);
        // One expected secret serves all rows, including the one written in lower case, so the
        // parser has to return it in upper case.
        EXPECT_EQ(p->secret, "JBFHX9CSUMMI2IFV") << c.uri;
        EXPECT_EQ(p->issuer, c.issuer) << c.uri;
        EXPECT_EQ(p->account, c.account) << c.uri;
        EXPECT_EQ(p->algorithm, c.algorithm) << c.uri;
        EXPECT_EQ(p->digits, c.digits) << c.uri;
        EXPECT_EQ(p->period, c.period) << c.uri;
    }
}

// Apart from the empty and the secret-related rows, a link carries a usable secret, so the code
// reported comes from the part under test. Digits 5 and 9 mark the outside of the accepted range 6
// to 8, and "30s" shows that a number with trailing text is not cut short but refused.
TEST(OtpauthURI, RefusesMalformedLinksWithAReason) {
    struct Case {
        const char* uri;
        const char* error;
    };
    const Case cases[] = {
        {"", "invalid_uri"},
        {"https://example.com/?secret=JBFHX9CSUMMI2IFV", "invalid_uri"},
        {"otpauth:/totp/x?secret=JBFHX9CSUMMI2IFV", "invalid_uri"},
        {"otpauth://hotp/x?secret=JBFHX9CSUMMI2IFV&counter=1", "unsupported_type"},
        {"otpauth://steam/x?secret=JBFHX9CSUMMI2IFV", "invalid_uri"},
        {"otpauth://totp/x", "invalid_secret"},
        {"otpauth://totp/x?secret=", "invalid_secret"},
        {"otpauth://totp/x?secret=NOT-BASE32!", "invalid_secret"},
        {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&algorithm=MD5", "invalid_algorithm"},
        {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=5", "invalid_digits"},
        {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=9", "invalid_digits"},
        {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=six", "invalid_digits"},
        {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=0", "invalid_period"},
        {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=-30", "invalid_period"},
        {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=30s", "invalid_period"},
        {"otpauth://totp/bad%zzlabel?secret=JBFHX9CSUMMI2IFV", "invalid_uri"},
        {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&issuer=%E", "invalid_uri"},
        // Text that is not UTF-8 would be stored and shown for ever.
        {"otpauth://totp/Issuer%FF:x?secret=JBFHX9CSUMMI2IFV", "invalid_uri"},
        {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&issuer=%C0%AF", "invalid_uri"},
        {"otpauth://totp/%ED%A0%80?secret=JBFHX9CSUMMI2IFV", "invalid_uri"},
    };
    for (const auto& c : cases) {
        const auto p = parseOtpauthURI(c.uri);
        // ASSERT, because error() may only be read when there is no value.
        ASSERT_FALSE(p.has_value()) << c.uri;
        EXPECT_EQ(p.error().code, c.error) << c.uri;
        EXPECT_FALSE(p.error().message.empty()) << c.uri;
    }
}

} // namespace
} // namespace devservice
