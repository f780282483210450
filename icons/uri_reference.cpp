/*
 * Splits a URI reference into checked, normalised parts, resolves one reference against another,
 * and writes the parts back as text, following RFC 3986. parseUriReference takes the scheme and
 * authority off the front, then the fragment and query off the end, and what is left is the path.
 * resolveReference combines two such values and recompose joins the result. An absent scheme,
 * query or fragment is kept distinct from an empty one, because that difference decides what is
 * inherited from the base and which delimiters are written.
 */
#include "icons/uri_reference.h"

#include "service/ascii.h"
#include "service/percent_coding.h"

#include <cstddef>

namespace velquin {

namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isSubDelim(char c) {
    return c != '\0' && std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}
bool isControl(char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would count
    // as control characters.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

Error parseError(std::string_view what, std::string_view text) {
    return decodeError("invalid URL (" + std::string(what) + "): " + std::string(text));
}

// Checks a path, query or fragment: `extra` are the characters allowed beyond pchar. Escapes
// keep their value, written again with upper-case digits; other printable bytes the grammar has no place for
// are escaped.
Result<std::string> cleanPart(std::string_view part, std::string_view extra, std::string_view whole) {
    std::string out;
    out.reserve(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (c == '%') {
            const int byte = percentEscapeAt(part, i);
            if (byte < 0) return std::unexpected(parseError("bad percent-escape", whole));
            appendPercentEscape(out, static_cast<unsigned char>(byte));
            // With the loop's own step this passes all three characters of the escape. The byte is
            // written back as an escape, never as itself, so "%2f" becomes "%2F" and cannot turn
            // into a path separator.
            i += 2;
        } else if (isControl(c)) {
            return std::unexpected(parseError("control character", whole));
        } else if (isUnreservedChar(c) || isSubDelim(c) || c == ':' || c == '@' ||
                   extra.find(c) != std::string_view::npos) {
            out += c;
        } else {
            // Works byte by byte, so a character of several UTF-8 bytes becomes several escapes; a
            // space becomes "%20".
            appendPercentEscape(out, static_cast<unsigned char>(c));
        }
    }
    return out;
}

// Checks user information or a registered name: unreserved, escapes, sub-delims and, for user
// information, ":". Letters of a host are made lower case.
std::optional<std::string> cleanAuthorityPart(std::string_view part, bool colonAllowed, bool lower) {
    std::string out;
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (c == '%') {
            const int byte = percentEscapeAt(part, i);
            if (byte < 0) return std::nullopt;
            appendPercentEscape(out, static_cast<unsigned char>(byte));
            i += 2;
        } else if (isUnreservedChar(c) || isSubDelim(c) || (colonAllowed && c == ':')) {
            // Only letters written literally are lowered; a byte given as an escape keeps its
            // value.
            out += lower ? lowerAscii(c) : c;
        } else {
            // Unlike cleanPart, a character with no place here is refused rather than escaped, so
            // a space in a host is an error.
            return std::nullopt;
        }
    }
    return out;
}

bool isIPv4(std::string_view s) {
    int parts = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t start = i;
        int value = 0;
        while (i < s.size() && isDigit(s[i])) {
            value = value * 10 + (s[i] - '0');
            // i - start counts the digits before this one, so a fourth digit is refused even in
            // "0000". Stopping above 255 also keeps value far from overflow.
            if (value > 255 || i - start >= 3) return false;
            ++i;
        }
        const std::size_t len = i - start;
        // Refuses an empty part, as in "1..2.3" or after a trailing dot, and a leading zero as in
        // "01"; a lone "0" is fine.
        if (len == 0 || (len > 1 && s[start] == '0')) return false;
        ++parts;
        if (i == s.size()) break;
        if (s[i] != '.' || parts == 4) return false;
        ++i;
    }
    return parts == 4;
}

// IPv6address of RFC 3986 section 3.2.2: eight 16-bit groups, the last two possibly written as
// an IPv4 address, and at most one "::" standing for one or more zero groups.
bool isIPv6(std::string_view s) {
    const std::size_t gap = s.find("::");
    // Searching from one character further on also catches overlapping pairs, so ":::" is refused.
    if (gap != std::string_view::npos && s.find("::", gap + 1) != std::string_view::npos) return false;
    // `last` marks the part that ends the address, the only place where a dotted IPv4 tail may
    // stand; it counts as two groups.
    const auto groups = [](std::string_view part, bool last) -> int {
        // Number of 16-bit groups in `part`, or -1 when it is malformed.
        if (part.empty()) return 0;
        int count = 0;
        std::size_t i = 0;
        while (true) {
            std::size_t end = part.find(':', i);
            const std::string_view g = part.substr(i, end == std::string_view::npos ? part.npos : end - i);
            if (end == std::string_view::npos && last && g.find('.') != std::string_view::npos)
                return isIPv4(g) ? count + 2 : -1;
            // An empty group means a stray single colon at the start or end of the part.
            if (g.empty() || g.size() > 4) return -1;
            for (const char c : g)
                if (!isHexDigit(c)) return -1;
            ++count;
            if (end == std::string_view::npos) return count;
            i = end + 1;
        }
    };
    if (gap == std::string_view::npos) return groups(s, true) == 8;
    const int before = groups(s.substr(0, gap), false);
    const int after = groups(s.substr(gap + 2), true);
    return before >= 0 && after >= 0 && before + after <= 7;
}

Result<std::string> cleanHost(std::string_view host, std::string_view whole) {
    if (!host.empty() && host.front() == '[') {
        // Only IPv6 is accepted in brackets. The brackets stay in the returned host, so recompose
        // can write it as it is.
        if (host.size() < 2 || host.back() != ']' || !isIPv6(host.substr(1, host.size() - 2)))
            return std::unexpected(parseError("unsupported IP literal", whole));
        return asciiLower(host);
    }
    auto name = cleanAuthorityPart(host, false, true);
    if (!name) return std::unexpected(parseError("bad host", whole));
    return *name;
}

} // namespace

Result<UriReference> parseUriReference(std::string_view text) {
    for (const char c : text)
        if (isControl(c)) return std::unexpected(parseError("control character", text));

    UriReference uri;
    std::string_view rest = text;

    // A scheme is whatever comes before the first ":" when no "/", "?" or "#" comes earlier.
    if (const std::size_t colon = rest.find(':');
        colon != std::string_view::npos && colon < rest.find_first_of("/?#")) {
        const std::string_view scheme = rest.substr(0, colon);
        // A bad scheme is an error, not a sign of a relative path: "1a:b" is refused, while
        // "./1a:b" has a slash before the colon and never gets here.
        bool valid = !scheme.empty() && isAlpha(scheme.front());
        for (const char c : scheme)
            valid = valid && (isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.');
        if (!valid) return std::unexpected(parseError("bad scheme", text));
        uri.scheme = asciiLower(scheme);
        rest.remove_prefix(colon + 1);
    }

    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t end = rest.find_first_of("/?#");
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        uri.hasAuthority = true;

        // The last "@" ends the user information. An earlier one stays inside it and is refused
        // there, so "a@b@host" fails.
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
            auto info = cleanAuthorityPart(authority.substr(0, at), true, false);
            if (!info) return std::unexpected(parseError("bad user information", text));
            uri.userInfo = std::move(*info);
            authority.remove_prefix(at + 1);
        }
        std::string_view host = authority, port;
        const std::size_t close = authority.rfind(']');
        const std::size_t colon = authority.rfind(':');
        // A colon inside brackets belongs to the address: "[::1]" has no port, while "[::1]:80"
        // has port 80.
        if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close)) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        auto cleanedHost = cleanHost(host, text);
        if (!cleanedHost) return std::unexpected(cleanedHost.error());
        uri.host = std::move(*cleanedHost);
        // The number serves only the range check, made at each digit so it cannot overflow. The
        // port is stored as written, so "0080" keeps its zeros, and an empty port is allowed.
        unsigned value = 0;
        for (const char c : port) {
            if (!isDigit(c)) return std::unexpected(parseError("bad port", text));
            value = value * 10 + static_cast<unsigned>(c - '0');
            if (value > 65535) return std::unexpected(parseError("bad port", text));
        }
        uri.port = std::string(port);
    }

    // The fragment goes first because it may contain "?", which would otherwise be taken for the
    // start of a query. Later question marks stay inside the query.
    const std::size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        auto fragment = cleanPart(rest.substr(hash + 1), "/?", text);
        if (!fragment) return std::unexpected(fragment.error());
        uri.fragment = std::move(*fragment);
        rest = rest.substr(0, hash);
    }
    const std::size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        auto query = cleanPart(rest.substr(question + 1), "/?", text);
        if (!query) return std::unexpected(query.error());
        uri.query = std::move(*query);
        rest = rest.substr(0, question);
    }
    auto path = cleanPart(rest, "/", text);
    if (!path) return std::unexpected(path.error());
    uri.path = std::move(*path);
    return uri;
}

// Moves one segment at a time from `in` to `output`, taking back the last one at each "..". For
// "/a/b/../c" the output grows to "/a/b", drops to "/a" and ends as "/a/c".
std::string removeDotSegments(std::string_view path) {
    std::string input(path);
    std::string output;
    std::string_view in = input;
    // Removes the last segment together with its slash. On empty output it does nothing, so
    // surplus ".." segments cannot climb above the root.
    const auto dropLastSegment = [&] {
        const std::size_t slash = output.rfind('/');
        output.erase(slash == std::string::npos ? 0 : slash);
    };
    while (!in.empty()) {
        if (in.starts_with("../")) {
            in.remove_prefix(3);
        } else if (in.starts_with("./")) {
            in.remove_prefix(2);
        } else if (in.starts_with("/./")) {
            // Two of the three characters go; the remaining slash begins the next segment. The
            // "/../" case keeps its last slash likewise.
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.starts_with("/../")) {
            in.remove_prefix(3);
            dropLastSegment();
        } else if (in == "/..") {
            in = "/";
            dropLastSegment();
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            // Skips a leading slash in the search so that the slash travels with its segment. At
            // least one character is consumed each time, which lets the loop end.
            const std::size_t next = in.find('/', in.front() == '/' ? 1 : 0);
            const std::size_t len = next == std::string_view::npos ? in.size() : next;
            output.append(in.substr(0, len));
            in.remove_prefix(len);
        }
    }
    return output;
}

namespace {

void copyAuthority(UriReference& to, const UriReference& from) {
    to.hasAuthority = from.hasAuthority;
    to.userInfo = from.userInfo;
    to.host = from.host;
    to.port = from.port;
}

std::string merge(const UriReference& base, const std::string& refPath) {
    // With an authority and no base path, a slash must be supplied, or the reference would run
    // into the host.
    if (base.hasAuthority && base.path.empty()) return "/" + refPath;
    const std::size_t slash = base.path.rfind('/');
    if (slash == std::string::npos) return refPath;
    // Keeps the base up to and including its last slash: "/x/y" with "z" gives "/x/z".
    return base.path.substr(0, slash + 1) + refPath;
}

} // namespace

// The first part that the reference has, in the order scheme, authority, path, query, decides
// where the base stops contributing. The base should have a scheme; if it has none, a relative
// reference resolves to a result without one.
UriReference resolveReference(const UriReference& base, const UriReference& ref) {
    UriReference t;
    if (ref.scheme) {
        t.scheme = ref.scheme;
        copyAuthority(t, ref);
        t.path = removeDotSegments(ref.path);
        t.query = ref.query;
    } else {
        if (ref.hasAuthority) {
            copyAuthority(t, ref);
            t.path = removeDotSegments(ref.path);
            t.query = ref.query;
        } else {
            if (ref.path.empty()) {
                t.path = base.path;
                // With "#f" alone the base's query is kept. A bare "?" is a present but empty
                // query and replaces it.
                t.query = ref.query ? ref.query : base.query;
            } else {
                t.path = ref.path.front() == '/' ? removeDotSegments(ref.path)
                                                 : removeDotSegments(merge(base, ref.path));
                t.query = ref.query;
            }
            copyAuthority(t, base);
        }
        t.scheme = base.scheme;
    }
    // The base's fragment is never inherited.
    t.fragment = ref.fragment;
    return t;
}

std::string recompose(const UriReference& uri) {
    std::string out;
    if (uri.scheme) out += *uri.scheme + ":";
    if (uri.hasAuthority) {
        out += "//";
        if (uri.userInfo) out += *uri.userInfo + "@";
        out += uri.host;
        // An empty port loses its colon, so "host:" is written back as "host".
        if (!uri.port.empty()) out += ":" + uri.port;
    }
    out += uri.path;
    if (uri.query) out += "?" + *uri.query;
    if (uri.fragment) out += "#" + *uri.fragment;
    return out;
}

} // namespace velquin
