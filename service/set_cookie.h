#pragma once
// One cookie as a "Set-Cookie" header (or the session file) describes it, before the cookie jar
// decides whether and how to store it.
#include "service/timestamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velquin {

struct SetCookie {
    std::string name;   // the octets as sent, white space around them removed
    std::string value;  // likewise; quotes around it are part of the value
    std::string path;   // as given; the jar substitutes the default path when it is not absolute
    std::string domain; // the last non-empty Domain as given, leading dot included
    std::optional<Timestamp> expires;   // the Expires attribute, when it held a valid date
    std::optional<std::int64_t> maxAge; // seconds; zero or below deletes the cookie
    bool secure = false;
    bool httpOnly = false;
};

// Bounds against hostile answers: longer headers and attribute values are ignored, and at most
// kMaxSetCookieHeaders headers of one response are looked at.
inline constexpr std::size_t kMaxSetCookieLength = 8192;
inline constexpr std::size_t kMaxCookieNameValue = 4096;
inline constexpr std::size_t kMaxCookieAttributeValue = 1024;
inline constexpr std::size_t kMaxSetCookieHeaders = 64;

// True when a cookie with this name and value may be kept: a name, both well-formed UTF-8
// without a control character, and within kMaxCookieNameValue together.
bool acceptableCookie(std::string_view name, std::string_view value);

// Reads a "Set-Cookie" value the way RFC 6265 (section 5.2) tells a user agent to. Nothing when
// the header must be ignored: no "=", an empty name, a control character or bytes that are not
// UTF-8 in the name or value, or longer than the bounds above.
std::optional<SetCookie> parseSetCookie(std::string_view header);

// Every cookie of the "Set-Cookie" values of one response, in order, bounded as above.
std::vector<SetCookie> parseSetCookies(const std::vector<std::string>& headerValues);

} // namespace velquin
