#pragma once
// Percent-encoding (RFC 3986 section 2.1) for the places the client writes or reads it: form
// bodies, the labels and parameters of setup links, and the escapes of icon URLs. Only the
// unreserved characters (letters, digits, "-._~") ever stay as they are, so what is written
// here reads back the same in any part of a URL.
#include "service/secret.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velquin {

bool isUnreservedChar(char c);

// "%XX" for one byte, upper-case digits as RFC 3986 recommends.
void appendPercentEscape(std::string& out, unsigned char byte);

// Unreserved bytes as they are, every other byte escaped.
std::string percentEncode(std::string_view text);

// application/x-www-form-urlencoded: as percentEncode, but a space as "+". Appends
// rather than returns so that a secret (a backup password) goes straight into the request body
// without a copy of its own.
void appendFormEncoded(std::string& out, std::string_view text);
void appendFormEncoded(Secret& out, std::string_view text);

// The byte the escape "%XX" at text[at] stands for (digits in either case), or -1 when no
// escape begins there.
int percentEscapeAt(std::string_view text, std::size_t at);

// Every %XX decoded; nothing when an escape is malformed ("%", "%4", "%G1"). With `plusIsSpace`,
// for query values written the form way, "+" reads as a space.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace);

} // namespace velquin
