#pragma once
// JSON values as the service client sees them. Answers are read only through str, strOr, num
// and boolv, which never fail: every number counts as a double and null counts as absent.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace velquin {

using Json = nlohmann::json;

// Nesting deeper than this is refused when decoding: copying or comparing a value recurses once
// per level, and an answer nested a million deep must not exhaust the stack.
inline constexpr int kMaxJsonDepth = 512;

// Decodes one JSON document; never throws. Invalid UTF-8 inside the text is replaced by U+FFFD
// rather than refused. Trailing bytes other than white space make it fail.
std::optional<Json> decodeJSON(std::string_view bytes);

// Compact encoding (no insignificant white space); never throws. Invalid UTF-8 in a text is
// replaced by U+FFFD.
std::string encodeJSON(const Json& value);

// The member `key` of an object; a shared null when the value is no object or has no such member.
const Json& member(const Json& object, std::string_view key);

// Text of a value: "" for absent/null, a string unchanged, a number in its shortest round-trip
// form, "true"/"false". Lists and objects give "" (nothing reads text out of them).
std::string str(const Json& value);
// Text of a value unless it is blank (only white space), then `fallback`. Not trimmed.
std::string strOr(const Json& value, std::string_view fallback);
// A number's value as a double; everything else (a string holding digits included) gives 0.
double num(const Json& value);
// True only for the JSON literal true.
bool boolv(const Json& value);

inline std::string str(const Json& object, std::string_view key) {
    return str(member(object, key));
}
inline std::string strOr(const Json& object, std::string_view key, std::string_view fallback) {
    return strOr(member(object, key), fallback);
}
inline double num(const Json& object, std::string_view key) {
    return num(member(object, key));
}
inline bool boolv(const Json& object, std::string_view key) {
    return boolv(member(object, key));
}

// Shortest decimal text that reads back to `v`, with an exponent of at least two digits when the
// decimal exponent is below -4 or at least 6 (30, 1.5, 100000, 1e+06, 1e-05, 1.234567e+06).
std::string formatNumber(double v);

// A whole number below 1e21 in magnitude written out in full, exactly ("-0" for negative zero).
std::string wholeNumberText(double v);

// Removes leading and trailing white space (ASCII and the Unicode space characters).
std::string_view trimSpace(std::string_view s);

} // namespace velquin
