#pragma once
// ASCII text: letter case for names that are ASCII by definition (schemes, hosts, header and
// attribute names), and hexadecimal digits (digests, random names, percent escapes). Bytes
// outside A-Z are never changed, so UTF-8 passes through untouched.
#include "service/error.h"

#include <string>
#include <string_view>

namespace velquin {

inline constexpr std::string_view kHexDigitsLower = "0123456789abcdef";
inline constexpr std::string_view kHexDigitsUpper = "0123456789ABCDEF";

constexpr char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// ASCII lower case / case-insensitive comparison, for header names, hosts and attribute names.
std::string asciiLower(std::string_view s);
bool equalsIgnoreCase(std::string_view a, std::string_view b);
// Whether `text` begins with `prefix` in any letter case ("OTPAUTH://..." with "otpauth://").
bool startsWithIgnoreCase(std::string_view text, std::string_view prefix);

bool isHexDigit(char c);
// 0 to 15 for a hexadecimal digit in either case, -1 for anything else.
int hexValue(char c);

// Two lower-case digits a byte, in order.
std::string hexLower(std::string_view bytes);

// `bytes` bytes from the system's random source as lower-case hex digits: names that must not
// collide (temporary files) and multipart boundaries. Fails only when there is no random source.
Result<std::string> randomHex(std::size_t bytes);

} // namespace velquin
