#pragma once
// Points in time as cookies and the session file carry them: whole seconds since the Unix epoch
// (negative before 1970) and a nanosecond part, in UTC.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velquin {

struct Timestamp {
    std::int64_t seconds = 0;
    std::int32_t nanos = 0; // 0 .. 999'999'999

    std::int64_t unixMs() const { return seconds * 1000 + nanos / 1'000'000; }
    friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// 0001-01-01T00:00:00Z: what the session file writes for "no expiry".
inline constexpr Timestamp kZeroTime{-62135596800, 0};

std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);
bool validDate(std::int64_t year, unsigned month, unsigned day);

// RFC 3339 in UTC ("Z"), fractional seconds only when not zero, trailing zeros dropped.
// Nothing for years outside 0000..9999, which the format cannot hold.
std::optional<std::string> formatRFC3339(Timestamp t);
// RFC 3339 with "Z" or a numeric offset; the result is in UTC.
std::optional<Timestamp> parseRFC3339(std::string_view s);

// A cookie date as RFC 6265 section 5.1.1 reads it ("Wed, 21 Oct 2015 07:28:00 GMT" and the
// many variants seen in the wild). Nothing when the text holds no valid date.
std::optional<Timestamp> parseCookieDate(std::string_view s);

} // namespace velquin
