// Set-Cookie headers from hostile answers, stored in the cookie jar and selected again.
// Input, one item per line:
//   "@ URL"  the headers that follow arrive in one answer from URL (until the next command)
//   "? URL"  a request to URL: its cookies are selected and checked
//   "+ N"    N seconds pass
//   "- URL"  the cookies of URL's host are removed (as on sign-out)
//   else     one Set-Cookie header value
// At the end the URLs seen (the first sixteen) are selected once more.
#include "service/cookie_jar.h"
#include "service/session_file.h"
#include "service/set_cookie.h"
#include "service/url.h"
#include "tests/fuzz/fuzz_support.h"

#include <algorithm>
#include <memory>

namespace {

using namespace velquin;
using fuzz::require;

constexpr std::string_view kDefaultUrl = "https://svc.example.test/native/login/";

bool hasControl(std::string_view s) {
    for (const char ch : s)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) return true;
    return false;
}

// What a Set-Cookie parse may hand on: a name and value the Cookie header carries back
// unchanged (no control character, nothing that splits a pair), attributes within their
// bounds, and a record the session file keeps as it is.
void checkParsed(const SetCookie& c) {
    require(!c.name.empty(), "a stored cookie has a name");
    require(!hasControl(c.name) && !hasControl(c.value), "a cookie name or value holds no control character");
    require(c.name.find_first_of("=;") == std::string::npos, "a cookie name holds no = or ;");
    require(c.value.find(';') == std::string::npos, "a cookie value holds no ;");
    require(c.name.size() + c.value.size() <= kMaxCookieNameValue, "name and value stay within their bound");
    require(c.domain.size() <= kMaxCookieAttributeValue && c.path.size() <= kMaxCookieAttributeValue,
            "attributes stay within their bound");

    const persistedCookie p = persistedFromCookie(c);
    const auto encoded = encodeSessionCookies({p});
    require(encoded.has_value(), "a cookie from a header can be written to the session file");
    const auto decoded = decodeSessionCookies(*encoded);
    require(decoded && decoded->size() == 1, "the session file written for a cookie reads back");
    const persistedCookie& back = decoded->front();
    require(back.Name == p.Name && back.Value == p.Value && back.Secure == p.Secure &&
                back.HttpOnly == p.HttpOnly && back.Expires == p.Expires,
            "the session file keeps a cookie's name, value, flags and expiry");
    if (fuzz::isAscii(p.Path) && fuzz::isAscii(p.Domain))
        require(back.Path == p.Path && back.Domain == p.Domain, "the session file keeps path and domain");
}

// The same request over another scheme (the jar ignores the port).
std::string withScheme(const UrlParts& u, std::string_view scheme) {
    const std::string host = u.host.find(':') != std::string::npos ? "[" + u.host + "]" : u.host;
    return std::string(scheme) + "://" + host + u.target;
}

// A request's cookies: a header a server splits back into the same pairs, never a line break,
// and over plain http never more than over https (Secure cookies stay behind).
void checkSelected(CookieJar& jar, std::string_view url) {
    const auto pairs = jar.cookies(url);
    const std::string header = jar.cookieHeader(url);
    require(!fuzz::breaksHeaderLine(header), "the Cookie header holds no CR, LF or NUL");
    std::string joined;
    for (const auto& p : pairs) {
        require(!p.name.empty() && p.name.find_first_of("=;") == std::string::npos,
                "a sent cookie name holds no = or ;");
        require(p.value.find(';') == std::string::npos, "a sent cookie value holds no ;");
        if (!joined.empty()) joined += "; ";
        joined += p.name + "=" + p.value;
    }
    require(joined == header, "the Cookie header is the selected pairs, in order");

    const auto parts = parseUrl(url);
    if (!parts) return;
    auto secure = jar.cookies(withScheme(*parts, "https"));
    for (const auto& p : jar.cookies(withScheme(*parts, "http"))) {
        const auto it = std::find_if(secure.begin(), secure.end(), [&](const CookiePair& s) {
            return s.name == p.name && s.value == p.value;
        });
        require(it != secure.end(), "a cookie sent over http is also sent over https");
        secure.erase(it);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto now = std::make_shared<std::int64_t>(1'700'000'000'000);
    CookieJar jar([now] { return *now; });
    std::string from(kDefaultUrl);
    std::vector<std::string> pending;
    // The URLs checked again at the end and on removal; a few distinct ones are enough.
    std::vector<std::string> seen{from};
    const auto remember = [&](std::string_view url) {
        if (seen.size() < 16 && std::find(seen.begin(), seen.end(), url) == seen.end())
            seen.emplace_back(url);
    };

    const auto deliver = [&] {
        const auto cookies = parseSetCookies(pending);
        require(cookies.size() <= kMaxSetCookieHeaders, "at most 64 cookies of one answer are looked at");
        for (const auto& c : cookies)
            checkParsed(c);
        jar.setCookies(from, cookies);
        require(jar.size() <= kMaxCookies, "the jar stays within its bound");
        pending.clear();
    };

    for (const std::string_view line : fuzz::lines(fuzz::bytesOf(data, size))) {
        const std::string_view arg = line.size() >= 2 ? line.substr(2) : std::string_view{};
        if (line.starts_with("@ ")) {
            deliver();
            from = std::string(arg);
            remember(from);
        } else if (line.starts_with("? ")) {
            deliver();
            checkSelected(jar, arg);
            remember(arg);
        } else if (line.starts_with("+ ")) {
            deliver();
            // A wall clock moves forward and stays within a few centuries.
            *now += fuzz::leadingNumber(arg, 0, 400LL * 366 * 86400, 0) * 1000;
        } else if (line.starts_with("- ")) {
            deliver();
            jar.removeForHost(arg);
            if (const auto u = parseUrl(arg)) {
                for (const std::string& url : seen) {
                    const auto v = parseUrl(url);
                    if (v && v->host == u->host)
                        require(jar.cookies(url).empty(), "no cookie of a removed host is sent");
                }
            }
        } else {
            pending.emplace_back(line);
        }
    }
    deliver();
    for (const std::string& url : seen)
        checkSelected(jar, url);
    return 0;
}
