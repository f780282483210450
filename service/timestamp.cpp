/*
 * Converts Timestamp to and from RFC 3339 text, and reads the looser dates of cookies. Both
 * parsers cut the text into integer fields, check them with validDate and have daysFromCivil turn
 * the date into a day count, to which the time of day is added; formatRFC3339 goes the other way
 * through civilFromDays. Every day counts 86400 seconds, with no leap seconds. Nothing is kept
 * between calls, and input that does not fit gives an empty optional.
 */
#include "service/timestamp.h"

#include <array>
#include <cctype>
#include <cstdio>

namespace velquin {
namespace {

bool isLeap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m must be 1 to 12, as it indexes the table unchecked; validDate tests it first.
unsigned daysInMonth(std::int64_t y, unsigned m) {
    static constexpr std::array<unsigned, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// civil_from_days (H. Hinnant's algorithm).
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    // Moves day 0 to 0000-03-01. With years that start in March, the leap day comes last and
    // shifts no other month.
    z += 719468;
    // Lowers negative days first to get a floor from truncating division: z = -1 gives era -1 and
    // doe 146096, the era's last day.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March. For 1970-01-01 doy is 306, so mp = 1532 / 153 = 10, d = 306 -
    // 306 + 1 = 1 and m = 1, and the year then steps from 1969 to 1970.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// s must hold digits only, at most nine of them, so that the value fits an int.
int digitsValue(std::string_view s) {
    int v = 0;
    for (const char c : s)
        v = v * 10 + (c - '0');
    return v;
}

bool isCookieDelimiter(unsigned char c) {
    return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// 1*2DIGIT at the start of `s`, followed by non-digits or nothing; returns the digit count.
std::size_t leadingDigits(std::string_view s, std::size_t min, std::size_t max) {
    std::size_t n = 0;
    while (n < s.size() && isDigit(s[n]))
        ++n;
    // A run longer than max is no match rather than a shorter one, so 2015 is not taken as day 20.
    return n >= min && n <= max ? n : 0;
}

// Sets the outputs only on success and leaves ranges to the caller: 99:99:99 passes here.
bool parseTimeToken(std::string_view t, int& h, int& mi, int& se) {
    // hms-time = time-field ":" time-field ":" time-field, time-field = 1*2DIGIT, then anything.
    int parts[3];
    std::size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t n = leadingDigits(t.substr(pos), 1, 2);
        if (n == 0) return false;
        parts[i] = digitsValue(t.substr(pos, n));
        pos += n;
        if (i < 2) {
            if (pos >= t.size() || t[pos] != ':') return false;
            ++pos;
        }
    }
    h = parts[0], mi = parts[1], se = parts[2];
    return true;
}

} // namespace

// Undoes civilFromDays. For 1970-01-01 y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and
// 584388 + 135080 - 719468 = 0.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool validDate(std::int64_t y, unsigned m, unsigned d) {
    return m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(y, m);
}

std::optional<std::string> formatRFC3339(Timestamp t) {
    std::int64_t days = t.seconds / 86400;
    std::int64_t rem = t.seconds % 86400;
    // Before 1970 the remainder can be negative and then borrows a day: -1 becomes day -1 and
    // 86399 seconds, 23:59:59 on 1969-12-31.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    std::int64_t y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    if (y < 0 || y > 9999 || t.nanos < 0 || t.nanos > 999'999'999) return std::nullopt;
    char buf[40];
    const int h = static_cast<int>(rem / 3600), mi = static_cast<int>(rem / 60 % 60),
              s = static_cast<int>(rem % 60);
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(y), m, d, h, mi, s);
    std::string out = buf;
    if (t.nanos != 0) {
        std::snprintf(buf, sizeof buf, ".%09d", static_cast<int>(t.nanos));
        std::string frac = buf;
        // nanos is not zero here, so some digit stops the loop: .500000000 becomes .5.
        while (frac.back() == '0')
            frac.pop_back();
        out += frac;
    }
    out += 'Z';
    return out;
}

std::optional<Timestamp> parseRFC3339(std::string_view s) {
    // YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM)
    if (s.size() < 20) return std::nullopt;
    // With at least 20 characters, the fixed positions up to s[19] can be read unchecked.
    const auto field = [&](std::size_t pos, std::size_t len, int& out) {
        if (!allDigits(s.substr(pos, len))) return false;
        out = digitsValue(s.substr(pos, len));
        return true;
    };
    int y, mo, d, h, mi, se;
    if (!field(0, 4, y) || s[4] != '-' || !field(5, 2, mo) || s[7] != '-' || !field(8, 2, d) ||
        s[10] != 'T' || !field(11, 2, h) || s[13] != ':' || !field(14, 2, mi) || s[16] != ':' ||
        !field(17, 2, se))
        return std::nullopt;
    if (!validDate(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) || h > 23 || mi > 59 || se > 59)
        return std::nullopt;
    std::size_t pos = 19;
    std::int32_t nanos = 0;
    if (s[pos] == '.') {
        ++pos;
        const std::size_t start = pos;
        while (pos < s.size() && isDigit(s[pos]))
            ++pos;
        const std::size_t n = pos - start;
        if (n == 0 || n > 9) return std::nullopt;
        nanos = digitsValue(s.substr(start, n));
        // For .25 n is 2, so 25 is multiplied by ten seven times to 250'000'000.
        for (std::size_t i = n; i < 9; ++i)
            nanos *= 10;
    }
    std::int64_t offset = 0;
    const std::string_view zone = s.substr(pos);
    if (zone == "Z") {
        offset = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int oh, om;
        if (!allDigits(zone.substr(1, 2)) || !allDigits(zone.substr(4, 2))) return std::nullopt;
        oh = digitsValue(zone.substr(1, 2));
        om = digitsValue(zone.substr(4, 2));
        if (oh > 23 || om > 59) return std::nullopt;
        // Local time minus its offset is UTC: 12:00:00+02:00 has offset 7200 and ends up as
        // 10:00:00.
        offset = (oh * 3600 + om * 60) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const std::int64_t secs = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
                              h * 3600 + mi * 60 + se;
    return Timestamp{secs - offset, nanos};
}

// Each token goes to the first field still open that it fits, tried as time, day, month, year;
// words that fit none, such as Wed or GMT, are skipped, so the time counts as UTC whatever zone is
// named. Wed, 21 Oct 2015 07:28:00 GMT gives day 21, month 10, year 2015 and 1445412480 seconds.
std::optional<Timestamp> parseCookieDate(std::string_view s) {
    static constexpr std::array<std::string_view, 12> months{"jan", "feb", "mar", "apr", "may", "jun",
                                                             "jul", "aug", "sep", "oct", "nov", "dec"};
    bool foundTime = false, foundDay = false, foundMonth = false, foundYear = false;
    int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;

    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isCookieDelimiter(static_cast<unsigned char>(s[i])))
            ++i;
        const std::size_t start = i;
        while (i < s.size() && !isCookieDelimiter(static_cast<unsigned char>(s[i])))
            ++i;
        const std::string_view token = s.substr(start, i - start);
        if (token.empty()) continue;

        int h, mi, se;
        if (!foundTime && parseTimeToken(token, h, mi, se)) {
            foundTime = true, hour = h, minute = mi, second = se;
            continue;
        }
        if (!foundDay) {
            const std::size_t n = leadingDigits(token, 1, 2);
            if (n > 0 && (n == token.size() || !isDigit(token[n]))) {
                foundDay = true, day = digitsValue(token.substr(0, n));
                continue;
            }
        }
        if (!foundMonth && token.size() >= 3) {
            std::string prefix;
            for (int k = 0; k < 3; ++k)
                prefix += static_cast<char>(std::tolower(static_cast<unsigned char>(token[k])));
            bool matched = false;
            for (std::size_t k = 0; k < months.size(); ++k)
                if (prefix == months[k]) {
                    foundMonth = matched = true, month = static_cast<int>(k) + 1;
                    break;
                }
            if (matched) continue;
        }
        if (!foundYear) {
            const std::size_t n = leadingDigits(token, 2, 4);
            if (n > 0) {
                foundYear = true, year = digitsValue(token.substr(0, n));
                continue;
            }
        }
    }
    // Two-digit years get their century here: 94 becomes 1994 and 15 becomes 2015.
    if (foundYear && year >= 70 && year <= 99) year += 1900;
    if (foundYear && year >= 0 && year <= 69) year += 2000;
    if (!foundTime || !foundDay || !foundMonth || !foundYear) return std::nullopt;
    if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    // The test above lets day 31 through in every month; this one refuses 31 April.
    if (!validDate(year, static_cast<unsigned>(month), static_cast<unsigned>(day))) return std::nullopt;
    const std::int64_t secs =
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
        minute * 60 + second;
    return Timestamp{secs, 0};
}

} // namespace velquin
