/*
 * Checks time-based one-time codes and the base32 decoding of their keys against known answers.
 * Published vectors fix the code for each hash, and shorter codes must be the tail of an
 * eight-digit one. The window test feeds the end time of one result into the next call, so
 * consecutive windows have to join without a gap or overlap. Times go in as milliseconds, but
 * validUntil comes back in seconds, hence the factors of 1000.
 */
#include <gtest/gtest.h>

#include "tools/devservice/totp.h"

namespace devservice {
namespace {

struct Vector {
    // 64 bits are needed: 20000000000 does not fit in 32, and the test multiplies it by 1000.
    std::int64_t seconds;
    HashAlgorithm algorithm;
    const char* code;
};

// RFC 6238, appendix B: 8 digits, period 30, a key per hash of the hash's natural length.
const Vector kRfc6238[] = {
    {59, HashAlgorithm::sha1, "94287082"},
    {59, HashAlgorithm::sha256, "46119246"},
    {59, HashAlgorithm::sha512, "90693936"},
    {1111111109, HashAlgorithm::sha1, "07081804"},
    {1111111109, HashAlgorithm::sha256, "68084774"},
    {1111111109, HashAlgorithm::sha512, "25091201"},
    {1111111111, HashAlgorithm::sha1, "14050471"},
    {1111111111, HashAlgorithm::sha256, "67062674"},
    {1111111111, HashAlgorithm::sha512, "99943326"},
    {1234567890, HashAlgorithm::sha1, "89005924"},
    {1234567890, HashAlgorithm::sha256, "91819424"},
    {1234567890, HashAlgorithm::sha512, "93441116"},
    {2000000000, HashAlgorithm::sha1, "69279037"},
    {2000000000, HashAlgorithm::sha256, "90698825"},
    {2000000000, HashAlgorithm::sha512, "38618901"},
    {20000000000, HashAlgorithm::sha1, "65353130"},
    {20000000000, HashAlgorithm::sha256, "77737706"},
    {20000000000, HashAlgorithm::sha512, "47863826"},
};

std::string rfcKey(HashAlgorithm algorithm) {
    switch (algorithm) {
    case HashAlgorithm::sha1: return "12345678901234567890";
    case HashAlgorithm::sha256: return "12345678901234567890123456789012";
    case HashAlgorithm::sha512: return "1234567890123456789012345678901234567890123456789012345678901234";
    }
    // Reached only for a value outside the three enumerators; the empty key then makes the vector
    // comparison fail.
    return {};
}

TEST(Totp, MatchesTheRfc6238VectorsForAllThreeHashes) {
    for (const auto& v : kRfc6238) {
        const CodeWindow w = totpWindow(rfcKey(v.algorithm), v.seconds * 1000, 30, v.algorithm, 8);
        EXPECT_EQ(w.code, v.code) << "t=" << v.seconds << " " << algorithmName(v.algorithm);
    }
}

TEST(Totp, ShorterCodesKeepLeadingZerosAndAreTheLowDigits) {
    // 07081804 at 1111111109 with SHA-1: six digits are its last six, seven its last seven.
    const std::string key = rfcKey(HashAlgorithm::sha1);
    EXPECT_EQ(totpWindow(key, 1111111109000, 30, HashAlgorithm::sha1, 6).code, "081804");
    EXPECT_EQ(totpWindow(key, 1111111109000, 30, HashAlgorithm::sha1, 7).code, "7081804");
}

TEST(Totp, WindowGivesTheNextTwoCodesAndTheEndOfTheCurrentOne) {
    const std::string key = rfcKey(HashAlgorithm::sha1);
    // At this instant periods 15 and 30 both end at 1111111110, leaving 500 ms, while period 60
    // ends at 1111111140, leaving 30500 ms.
    for (int period : {15, 30, 60}) {
        const std::int64_t ms = 1111111109500; // half a second into a second
        const CodeWindow now = totpWindow(key, ms, period, HashAlgorithm::sha1, 6);
        EXPECT_EQ(now.validUntil % period, 0);
        // Strictly greater, because the end belongs to the next window; exactly on a boundary a
        // full period remains, which the next check allows.
        EXPECT_GT(now.validUntil * 1000, ms);
        EXPECT_LE(now.validUntil * 1000 - ms, period * 1000);
        // The last millisecond of the window still has the same code; the first of the next
        // window has what was announced as next.
        EXPECT_EQ(totpWindow(key, now.validUntil * 1000 - 1, period, HashAlgorithm::sha1, 6).code, now.code);
        const CodeWindow next = totpWindow(key, now.validUntil * 1000, period, HashAlgorithm::sha1, 6);
        EXPECT_EQ(next.code, now.nextCode);
        EXPECT_EQ(next.nextCode, now.followingCode);
        EXPECT_EQ(next.validUntil, now.validUntil + period);
    }
}

TEST(Base32, DecodesWhatPeopleTypeAndRefusesTheRest) {
    struct Case {
        const char* text;
        bool ok;
        const char* bytes;
    };
    // Padding is optional: MZXW6 carries 25 bits, which give three bytes and one spare bit, with
    // or without the equals signs.
    const Case cases[] = {
        {"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", true, "12345678901234567890"},
        {"gezd gnbv-gy3t qojq gezd gnbv gy3t qojq", true, "12345678901234567890"},
        {"MZXW6===", true, "foo"},
        {"MZXW6", true, "foo"},
        {"MZXW6YQ=", true, "foob"},
        {"", false, ""},
        {"   ", false, ""},
        {"MZXW1", false, ""},     // 1 is not base32
        {"MZXW6=A", false, ""},   // data after padding
        {"MZXW6YTBO", false, ""}, // 9 symbols: no whole number of bytes
        {"ÄBCD", false, ""},
    };
    for (const auto& c : cases) {
        const auto decoded = base32Decode(c.text);
        EXPECT_EQ(decoded.has_value(), c.ok) << c.text;
        // A failed EXPECT does not stop the loop, so an empty result must not be dereferenced
        // here.
        if (decoded && c.ok) {
            EXPECT_EQ(*decoded, c.bytes) << c.text;
            // The round trip compares bytes, not text, since accepted input may be lower case,
            // grouped or unpadded.
            EXPECT_EQ(base32Decode(base32Encode(*decoded)).value_or(""), *decoded) << c.text;
        }
    }
}

} // namespace
} // namespace devservice
