/*
 * Computes one-time codes and converts their secrets between base32 text and bytes. totpWindow
 * turns a clock reading into a step number and asks hotp for the codes of that step and the next
 * two. Both take the key as raw bytes, so a stored secret goes through base32Decode first. Nothing
 * is kept between calls.
 */
#include "tools/devservice/totp.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cctype>

namespace devservice {

namespace {

// The position of a letter is its 5-bit value; base32Value is the reverse and must agree with it.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// 'A' to 'Z' give 0 to 25 and '2' to '7' give 26 to 31, in either letter case. Anything else, the
// padding sign included, gives -1.
int base32Value(char c) {
    const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (u >= 'A' && u <= 'Z') return u - 'A';
    if (u >= '2' && u <= '7') return u - '2' + 26;
    return -1;
}

const EVP_MD* digestOf(HashAlgorithm algorithm) {
    switch (algorithm) {
    case HashAlgorithm::sha1: return EVP_sha1();
    case HashAlgorithm::sha256: return EVP_sha256();
    case HashAlgorithm::sha512: return EVP_sha512();
    }
    return EVP_sha1();
}

// Floor division: service clocks shifted far into the past must not round toward zero.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    // C++ division drops the fraction: -1 / 30 is 0 with remainder -1, and the signs differ, so
    // the result becomes -1. -60 / 30 has no remainder and stays -2.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

} // namespace

// Dashes and letter case are ignored, so "sha-256" and "SHA256" are the same.
std::optional<HashAlgorithm> parseAlgorithm(std::string_view name) {
    std::string n;
    for (char c : name) {
        if (c == '-') continue;
        n.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    if (n == "SHA1") return HashAlgorithm::sha1;
    if (n == "SHA256") return HashAlgorithm::sha256;
    if (n == "SHA512") return HashAlgorithm::sha512;
    return std::nullopt;
}

std::string_view algorithmName(HashAlgorithm algorithm) {
    switch (algorithm) {
    case HashAlgorithm::sha1: return "SHA1";
    case HashAlgorithm::sha256: return "SHA256";
    case HashAlgorithm::sha512: return "SHA512";
    }
    return "SHA1";
}

// Collects and checks the symbols first, then packs their bits, so no bytes are produced from text
// that turns out to be invalid.
Result<std::string> base32Decode(std::string_view text) {
    std::string symbols;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '-' || c == '\t') continue;
        // Padding ends the data. The loop below lets just '=' and spaces follow, so "MZ=XW" is
        // refused; the number of padding signs is not checked.
        if (c == '=') break;
        if (base32Value(c) < 0)
            return fail("invalid_secret", "The secret key contains characters that are not base32.");
        symbols.push_back(c);
    }
    for (; i < text.size(); ++i) {
        if (text[i] != '=' && text[i] != ' ')
            return fail("invalid_secret", "The secret key is not valid base32.");
    }
    // Lengths that leave 1, 3 or 6 symbols over cannot come from whole bytes.
    const std::size_t rest = symbols.size() % 8;
    // Three symbols, for example, carry 15 bits: one byte and 7 bits over, so the last symbol
    // would be superfluous.
    if (rest == 1 || rest == 3 || rest == 6)
        return fail("invalid_secret", "The secret key has an impossible length.");
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : symbols) {
        // At most 7 bits wait from before, so 12 are in use at once and older ones may fall off
        // the top. "MY" is 12 and 24: 12 * 32 + 24 = 408, and without its last two bits that is
        // 102, the letter f. Bits left at the end are dropped.
        buffer = (buffer << 5) | static_cast<std::uint32_t>(base32Value(c));
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    if (out.empty()) return fail("invalid_secret", "The secret key is empty.");
    return out;
}

std::string base32Encode(std::string_view bytes) {
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (unsigned char b : bytes) {
        buffer = (buffer << 8) | b;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            out.push_back(kAlphabet[(buffer >> bits) & 0x1F]);
        }
    }
    // Fills the last symbol with zero bits and adds no padding signs. The byte 102 gives 12, 'M',
    // and leaves 110, which becomes 11000, 24, 'Y'.
    if (bits > 0) out.push_back(kAlphabet[(buffer << (5 - bits)) & 0x1F]);
    return out;
}

// digits may be at most 9, because ten to that power has to fit the 32-bit modulus.
std::string hotp(std::string_view key, std::uint64_t counter, HashAlgorithm algorithm, int digits) {
    std::array<unsigned char, 8> message{};
    // The counter is hashed as eight bytes with the highest first, whatever the byte order of the
    // machine.
    for (int i = 7; i >= 0; --i) {
        message[static_cast<std::size_t>(i)] = static_cast<unsigned char>(counter & 0xFF);
        counter >>= 8;
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int macLength = 0;
    if (!HMAC(digestOf(algorithm), key.data(), static_cast<int>(key.size()), message.data(), message.size(),
              mac.data(), &macLength) ||
        macLength < 20) {
        return std::string(static_cast<std::size_t>(digits), '0');
    }
    // The offset is 0 to 15, so the last byte read is at most number 18, within the 20 required
    // above. Masking with 0x7F leaves a 31-bit number.
    const unsigned offset = mac[macLength - 1] & 0x0F;
    const std::uint32_t binary = (static_cast<std::uint32_t>(mac[offset] & 0x7F) << 24) |
                                 (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                                 (static_cast<std::uint32_t>(mac[offset + 2]) << 8) |
                                 static_cast<std::uint32_t>(mac[offset + 3]);
    std::uint32_t modulus = 1;
    for (int i = 0; i < digits; ++i)
        modulus *= 10;
    std::string code = std::to_string(binary % modulus);
    // Puts back leading zeros: 1234 with six digits becomes "001234".
    if (code.size() < static_cast<std::size_t>(digits))
        code.insert(0, static_cast<std::size_t>(digits) - code.size(), '0');
    return code;
}

// period must be positive. At 59000 ms with a period of 30 the step is 1, so the codes are for
// counters 1, 2 and 3 and validUntil is 60, in seconds rather than milliseconds.
CodeWindow totpWindow(std::string_view key, std::int64_t unixMs, int period, HashAlgorithm algorithm,
                      int digits) {
    const std::int64_t step = floorDiv(floorDiv(unixMs, 1000), period);
    // Times before 1970 give a negative step, which would become a huge unsigned counter; they use
    // step 0 instead.
    const auto counter = static_cast<std::uint64_t>(step < 0 ? 0 : step);
    CodeWindow w;
    w.code = hotp(key, counter, algorithm, digits);
    w.nextCode = hotp(key, counter + 1, algorithm, digits);
    w.followingCode = hotp(key, counter + 2, algorithm, digits);
    w.validUntil = (static_cast<std::int64_t>(counter) + 1) * period;
    return w;
}

} // namespace devservice
