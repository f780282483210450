/*
 * Folds ASCII case and turns bytes into hex digits, one char at a time and independent of the
 * locale. The comparisons fold both sides as they go, without lowered copies, and random names are
 * raw bytes put through the same hex encoder.
 */
#include "service/ascii.h"

#include <exception>
#include <random>

namespace velquin {

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

bool isHexDigit(char c) {
    return hexValue(c) >= 0;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // Folding first lets one range serve both cases: 'F' becomes 'f', then 5 + 10 = 15.
    c = lowerAscii(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string hexLower(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0xE9 is negative and would index outside the digit
        // table.
        const auto u = static_cast<unsigned char>(c);
        out += kHexDigitsLower[u >> 4];
        out += kHexDigitsLower[u & 0xF];
    }
    return out;
}

Result<std::string> randomHex(std::size_t bytes) {
    try {
        std::random_device source;
        std::string raw(bytes, '\0');
        // Each draw fills up to four bytes, lowest first; 6 bytes take two draws and drop half of
        // the second.
        for (std::size_t i = 0; i < bytes; i += 4) {
            const unsigned v = source();
            for (std::size_t k = 0; k < 4 && i + k < bytes; ++k)
                raw[i + k] = static_cast<char>(v >> (8 * k));
        }
        return hexLower(raw);
    } catch (const std::exception& e) {
        return std::unexpected(plainError(std::string("no random source: ") + e.what()));
    }
}

} // namespace velquin
