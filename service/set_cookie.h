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
    std::string name;
    std::string value;
    std::string path;   // as given; the jar substitutes the default path when it is not absolute
    std::string domain; // as given, leading dot included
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

// Nothing when the header must be ignored (no "=", an empty or invalid name, a value with
// characters a cookie cannot hold, too long).
std::optional<SetCookie> parseSetCookie(std::string_view header);

// Every cookie of the "Set-Cookie" values of one response, in order, bounded as above.
std::vector<SetCookie> parseSetCookies(const std::vector<std::string>& headerValues);

} // namespace velquin
