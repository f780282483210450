#include "service/set_cookie.h"

#include "service/ascii.h"
#include "service/unicode.h"

namespace velquin {
namespace {

// WSP of the cookie grammar: space and horizontal tab.
std::string_view trimWhitespace(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// A control character inside a name or value could end the header line it is sent back on;
// such a cookie is dropped whole. Every other octet is kept as sent: quotes, backslashes,
// commas, spaces and text beyond ASCII are part of the value.
bool hasControlCharacter(std::string_view s) {
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return true;
    }
    return false;
}

// The session file holds names and values as JSON text, which can only carry UTF-8: bytes that
// are not would come back from a restart as U+FFFD, and the client would then send a cookie the
// service never set. Such a cookie is refused on arrival instead, so that a restart never
// changes what the client sends.
bool isUTF8(std::string_view s) {
    constexpr std::string_view encodedReplacement = "\xEF\xBF\xBD";
    while (!s.empty()) {
        const bool replacementAsSent = s.starts_with(encodedReplacement);
        if (popCodePoint(s) == kReplacementCharacter && !replacementAsSent) return false;
    }
    return true;
}

// Max-Age: an optional "-" and digits, nothing else; anything else leaves the attribute out.
std::optional<std::int64_t> parseMaxAge(std::string_view v) {
    if (v.empty()) return std::nullopt;
    bool negative = false;
    std::size_t i = 0;
    if (v[0] == '-') {
        negative = true;
        i = 1;
        if (v.size() == 1) return std::nullopt;
    }
    std::int64_t value = 0;
    constexpr std::int64_t cap = 400LL * 365 * 86400 * 100; // far beyond any date the jar keeps
    for (; i < v.size(); ++i) {
        if (v[i] < '0' || v[i] > '9') return std::nullopt;
        if (value < cap) value = value * 10 + (v[i] - '0');
    }
    if (value > cap) value = cap;
    return negative ? -value : value;
}

} // namespace

bool acceptableCookie(std::string_view name, std::string_view value) {
    return !name.empty() && name.size() + value.size() <= kMaxCookieNameValue && !hasControlCharacter(name) &&
           !hasControlCharacter(value) && isUTF8(name) && isUTF8(value);
}

std::optional<SetCookie> parseSetCookie(std::string_view header) {
    if (header.size() > kMaxSetCookieLength) return std::nullopt;
    const std::size_t semi = header.find(';');
    const std::string_view pair = header.substr(0, semi);
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view name = trimWhitespace(pair.substr(0, eq));
    const std::string_view value = trimWhitespace(pair.substr(eq + 1));
    if (!acceptableCookie(name, value)) return std::nullopt;
    SetCookie c;
    c.name = std::string(name);
    c.value = std::string(value);

    // Each attribute that parses replaces an earlier one of the same name; one that does not
    // parse (a bad date, a bad Max-Age, an empty Domain) is left out as if it had not been sent.
    std::string_view rest = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    while (!rest.empty()) {
        const std::size_t next = rest.find(';');
        const std::string_view av = rest.substr(0, next);
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
        const std::size_t aeq = av.find('=');
        const std::string attr = asciiLower(trimWhitespace(av.substr(0, aeq)));
        const std::string_view val =
            aeq == std::string_view::npos ? std::string_view() : trimWhitespace(av.substr(aeq + 1));
        if (val.size() > kMaxCookieAttributeValue) continue;
        if (attr == "expires") {
            if (auto t = parseCookieDate(val)) c.expires = t;
        } else if (attr == "max-age") {
            if (auto m = parseMaxAge(val)) c.maxAge = m;
        } else if (attr == "domain") {
            if (!val.empty()) c.domain = std::string(val);
        } else if (attr == "path") {
            c.path = std::string(val);
        } else if (attr == "secure") {
            c.secure = true;
        } else if (attr == "httponly") {
            c.httpOnly = true;
        }
    }
    return c;
}

std::vector<SetCookie> parseSetCookies(const std::vector<std::string>& headerValues) {
    std::vector<SetCookie> out;
    std::size_t seen = 0;
    for (const auto& h : headerValues) {
        if (++seen > kMaxSetCookieHeaders) break;
        if (auto c = parseSetCookie(h)) out.push_back(std::move(*c));
    }
    return out;
}

} // namespace velquin
