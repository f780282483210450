#include "service/json_value.h"

#include "service/unicode.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace velquin {
namespace {

std::string replaceInvalidUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 16);
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = utf8SequenceLength(s, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

bool nestingWithin(std::string_view s, int limit) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (const char c : s) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// Unicode White_Space, as UTF-8, beyond the ASCII ones.
constexpr std::string_view kWideSpaces[] = {"\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80",
                                            "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
                                            "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
                                            "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9",
                                            "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

// The length of the white space at the front of `s` (at its back with `atEnd`); 0 for none.
std::size_t spaceAt(std::string_view s, bool atEnd) {
    if (s.empty()) return 0;
    const char c = atEnd ? s.back() : s.front();
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') return 1;
    for (const auto sp : kWideSpaces)
        if (atEnd ? s.ends_with(sp) : s.starts_with(sp)) return sp.size();
    return 0;
}

} // namespace

std::optional<Json> decodeJSON(std::string_view bytes) {
    if (!nestingWithin(bytes, kMaxJsonDepth)) return std::nullopt;
    std::string repaired;
    if (!validUtf8(bytes)) {
        repaired = replaceInvalidUtf8(bytes);
        bytes = repaired;
    }
    Json value = Json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::string encodeJSON(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

const Json& member(const Json& object, std::string_view key) {
    static const Json absent;
    if (!object.is_object()) return absent;
    const auto it = object.find(key);
    return it == object.end() ? absent : *it;
}

std::string formatNumber(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    // The fewest significant digits that read back as v: correctly rounded, so also the closest
    // such text to v. Asked of the C library rather than std::to_chars, whose floating-point
    // half (some 150 KB of tables and code in the 32-bit exe) nothing else needs.
    char buf[64];
    int length = 0;
    for (int digits = 1; digits <= 17; ++digits) {
        length = std::snprintf(buf, sizeof buf, "%.*e", digits - 1, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    const std::string_view sci(buf, static_cast<std::size_t>(length));
    const std::size_t e = sci.find('e');
    const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
    if (exponent < -4 || exponent >= 6) return std::string(sci);

    std::string_view mantissa = sci.substr(0, e);
    std::string out;
    if (mantissa.front() == '-') {
        out += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (const char c : mantissa)
        if (c != '.') digits += c;
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
        return out;
    }
    const auto intLen = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= intLen) {
        out += digits;
        out.append(intLen - digits.size(), '0');
    } else {
        out += digits.substr(0, intLen);
        out += '.';
        out += digits.substr(intLen);
    }
    return out;
}

// The exact digits of a whole number below 1e21 in magnitude, as "%.0f" writes them, worked out
// here: std::to_chars' fixed notation would bring back the floating-point half formatNumber does
// without, and the C library's "%.0f" is not exact for large numbers under every Windows runtime.
std::string wholeNumberText(double v) {
    std::string digits = "0";
    if (v != 0) {
        int exponent = 0;
        const double fraction = std::frexp(std::fabs(v), &exponent); // |v| = fraction * 2^exponent
        // |v| < 1e21 < 2^70 is a 53-bit integer times 2^(exponent - 53); whole, so a negative
        // shift only drops zero bits (|v| >= 1: the shift is at least -52).
        auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
        int shift = exponent - 53;
        if (shift < 0) mantissa >>= -shift;
        digits = std::to_string(mantissa);
        for (; shift > 0; --shift) { // doubled digit by digit, the lowest first
            int carry = 0;
            for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
                const int d = (*it - '0') * 2 + carry;
                *it = static_cast<char>('0' + d % 10);
                carry = d / 10;
            }
            if (carry) digits.insert(digits.begin(), '1');
        }
    }
    return std::signbit(v) ? "-" + digits : digits;
}

std::string_view trimSpace(std::string_view s) {
    while (const std::size_t n = spaceAt(s, false))
        s.remove_prefix(n);
    while (const std::size_t n = spaceAt(s, true))
        s.remove_suffix(n);
    return s;
}

// A number the service sent where text is expected (an id, a title) goes back as the service
// wrote it: whole numbers as their digits, never "1e+06", which the service would not know.
std::string str(const Json& value) {
    switch (value.type()) {
    case Json::value_t::string: return *value.get_ptr<const std::string*>();
    case Json::value_t::boolean: return *value.get_ptr<const bool*>() ? "true" : "false";
    case Json::value_t::number_integer: return std::to_string(*value.get_ptr<const std::int64_t*>());
    case Json::value_t::number_unsigned: return std::to_string(*value.get_ptr<const std::uint64_t*>());
    case Json::value_t::number_float: {
        const double v = *value.get_ptr<const double*>();
        if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e21) return wholeNumberText(v);
        return formatNumber(v);
    }
    default: return {};
    }
}

std::string strOr(const Json& value, std::string_view fallback) {
    std::string s = str(value);
    if (trimSpace(s).empty()) return std::string(fallback);
    return s;
}

double num(const Json& value) {
    switch (value.type()) {
    case Json::value_t::number_float: return *value.get_ptr<const double*>();
    case Json::value_t::number_integer: return static_cast<double>(*value.get_ptr<const std::int64_t*>());
    case Json::value_t::number_unsigned: return static_cast<double>(*value.get_ptr<const std::uint64_t*>());
    default: return 0;
    }
}

bool boolv(const Json& value) {
    const bool* b = value.get_ptr<const bool*>();
    return b != nullptr && *b;
}

} // namespace velquin
