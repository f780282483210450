/*
 * Cuts an absolute URL into scheme, host, port, path and request target, each step working on what
 * the one before left over. Scheme and host are lowered, while path and target keep their case and
 * escapes. A break of the expected form gives nothing, so the caller gets no half-filled UrlParts.
 */
#include "service/url.h"

#include "service/ascii.h"

namespace velquin {

std::optional<UrlParts> parseUrl(std::string_view url) {
    // Line breaks are refused here, before any part can end up on a request line.
    for (const char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return std::nullopt;
    const std::size_t sep = url.find("://");
    if (sep == std::string_view::npos || sep == 0) return std::nullopt;
    UrlParts u;
    u.scheme = asciiLower(url.substr(0, sep));
    for (const char c : u.scheme)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
            return std::nullopt;
    std::string_view rest = url.substr(sep + 3);
    const std::size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (authority.find('@') != std::string_view::npos) return std::nullopt;

    std::string_view host = authority, portText;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // The brackets keep the colons of an IPv6 address apart from the one before the port.
        host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            portText = after.substr(1);
        }
    } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        portText = authority.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    u.host = asciiLower(host);
    if (!portText.empty()) {
        unsigned value = 0;
        for (const char c : portText) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
            // Testing after each digit keeps value from overflowing, however long the text.
            if (value > 65535) return std::nullopt;
        }
        u.port = static_cast<std::uint16_t>(value);
    } else {
        // A missing port, or a colon with nothing after it, takes the scheme's default, and 0 for
        // other schemes.
        u.port = u.scheme == "https" ? 443 : u.scheme == "http" ? 80 : 0;
    }

    // The fragment goes first, as a ? inside it starts no query: /a#b?c has path and target /a,
    // while ?x=1 alone gives / and /?x=1.
    const std::size_t hash = rest.find('#');
    if (hash != std::string_view::npos) rest = rest.substr(0, hash);
    const std::size_t query = rest.find('?');
    u.path = std::string(rest.substr(0, query));
    if (u.path.empty()) u.path = "/";
    u.target = u.path;
    if (query != std::string_view::npos) u.target += rest.substr(query);
    return u;
}

} // namespace velquin
