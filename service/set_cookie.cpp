#include "service/set_cookie.h"

#include "service/url.h"

namespace velquin {
namespace {

std::string_view trimWhitespace(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool isTokenChar(char c) {
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
    return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

// Cookie values must survive the Cookie header and the session file unchanged: visible ASCII
// and the space, without the characters that end or quote a value.
bool isValueChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x7F && c != '"' && c != ';' && c != '\\';
}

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

std::optional<SetCookie> parseSetCookie(std::string_view header) {
    if (header.size() > kMaxSetCookieLength) return std::nullopt;
    const std::size_t semi = header.find(';');
    const std::string_view pair = header.substr(0, semi);
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    SetCookie c;
    const std::string_view name = trimWhitespace(pair.substr(0, eq));
    std::string_view value = trimWhitespace(pair.substr(eq + 1));
    if (name.empty() || name.size() + value.size() > kMaxCookieNameValue) return std::nullopt;
    for (const char ch : name)
        if (!isTokenChar(ch)) return std::nullopt;
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    for (const char ch : value)
        if (!isValueChar(ch)) return std::nullopt;
    c.name = std::string(name);
    c.value = std::string(value);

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
            c.domain = std::string(val);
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
