/*
 * Keeps cookies in one vector behind one mutex and decides which of them a request may carry.
 * Answers come in through setCookies, which parses the URL once and passes each cookie to store
 * for the domain, path and lifetime rules. Requests go out through cookies or cookieHeader, which
 * rely on select to filter and order. removeForHost raises a generation counter under the same
 * mutex, so setCookies can turn away answers to requests sent earlier.
 */
#include "service/cookie_jar.h"

#include "service/ascii.h"
#include "service/url.h"

#include <algorithm>
#include <limits>

namespace velquin {

bool isIPAddress(std::string_view host) {
    if (host.find(':') != std::string_view::npos) return true; // IPv6
    if (host.empty()) return false;
    int dots = 0;
    for (const char c : host) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots == 3;
}

// Takes "a.example.com" for "example.com" (sizes 13 and 11, so index 1 must be the dot) but not
// "badexample.com". The size test keeps that index from wrapping below zero. An IP address matches
// only itself.
bool domainMatch(std::string_view host, std::string_view domain) {
    if (host == domain) return true;
    if (isIPAddress(host)) return false;
    return host.size() > domain.size() && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.';
}

// "/app" matches "/app" and "/app/x" but not "/apple". Past the prefix test the request path is
// strictly longer, so the index is in range.
bool pathMatch(std::string_view requestPath, std::string_view cookiePath) {
    if (requestPath == cookiePath) return true;
    if (!requestPath.starts_with(cookiePath)) return false;
    return cookiePath.ends_with('/') || requestPath[cookiePath.size()] == '/';
}

// Cuts at the last slash: "/a/b" gives "/a", "/a/" gives "/a", and "/a" gives "/".
std::string defaultCookiePath(std::string_view requestPath) {
    if (requestPath.empty() || requestPath.front() != '/') return "/";
    const std::size_t last = requestPath.rfind('/');
    if (last == 0) return "/";
    return std::string(requestPath.substr(0, last));
}

// The clock is called with mu_ held, so it must not call back into the jar.
CookieJar::CookieJar(std::function<std::int64_t()> nowMs) : nowMs_(std::move(nowMs)) {}

void CookieJar::setCookies(std::string_view url, const std::vector<SetCookie>& cookies,
                           std::optional<std::uint64_t> sentIn) {
    const auto u = parseUrl(url);
    if (!u || (u->scheme != "https" && u->scheme != "http")) return;
    std::lock_guard lock(mu_);
    // Compared under the lock that removeForHost takes, so no removal can slip in between this
    // test and the storing below.
    if (sentIn && *sentIn != generation_) return;
    const std::int64_t now = nowMs_();
    for (const auto& c : cookies)
        store(u->host, u->path, u->scheme == "https", c, now);
}

void CookieJar::store(const std::string& host, const std::string& requestPath, bool secureChannel,
                      const SetCookie& c, std::int64_t now) {
    // Cookies restored from the session file come here without the parser's checks.
    if (!acceptableCookie(c.name, c.value)) return;
    // Not in RFC 6265 itself, but in its successor: a Secure cookie only comes over https. The
    // client only ever talks https, so this costs nothing and keeps the rule where it belongs.
    if (c.secure && !secureChannel) return;

    StoredCookie s;
    s.name = c.name;
    s.value = c.value;
    s.secure = c.secure;
    s.httpOnly = c.httpOnly;

    // Max-Age wins over Expires; zero or below, or a date already past, means "delete".
    bool deleteNow = false;
    if (c.maxAge) {
        s.persistent = true;
        if (*c.maxAge <= 0) {
            deleteNow = true;
        } else {
            const std::int64_t maxMs = std::numeric_limits<std::int64_t>::max() / 2;
            // Dividing first avoids overflow in the multiplication. With now at 1,000,000 and a
            // Max-Age of 60 the result is 1,060,000; a huge Max-Age is capped at maxMs.
            s.expiresMs = *c.maxAge > (maxMs - now) / 1000 ? maxMs : now + *c.maxAge * 1000;
        }
    } else if (c.expires) {
        // Only here is the Expires date the cookie's lifetime; beside Max-Age it is not, and
        // recording it (a past date, say) would lose the cookie on the next start.
        s.expiresAttribute = c.expires;
        s.persistent = true;
        s.expiresMs = c.expires->unixMs();
        if (s.expiresMs <= now) deleteNow = true;
    }

    std::string domain = asciiLower(c.domain);
    if (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
    // Without a public-suffix list, every name of a single label ("com", "localhost") counts as
    // a public suffix: it is only good for the host of that very name, as a host-only cookie.
    if (!domain.empty() && domain.find('.') == std::string::npos) {
        // "localhost" from the host "localhost" goes on as a host-only cookie, while "com" from
        // "example.com" is dropped.
        if (domain != host) return;
        domain.clear();
    }
    if (domain.empty()) {
        s.hostOnly = true;
        s.domain = host;
    } else {
        if (!domainMatch(host, domain)) return;
        s.hostOnly = false;
        s.domain = domain;
    }

    s.path = (c.path.empty() || c.path.front() != '/') ? defaultCookiePath(requestPath) : c.path;

    // Name, domain and path identify a cookie. hostOnly is not part of the key, so a host-only
    // cookie and a domain cookie that agree on all three replace each other.
    const auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const StoredCookie& o) {
        return o.name == s.name && o.domain == s.domain && o.path == s.path;
    });
    if (same != cookies_.end()) {
        // A replacement keeps its age, so updating a value does not change the cookie's place in
        // the order select produces.
        s.creationMs = same->creationMs;
        s.seq = same->seq;
        cookies_.erase(same);
    } else {
        s.creationMs = now;
        s.seq = nextSeq_++;
    }
    // Must come after the erase above: a deletion is an expired cookie that takes out its stored
    // match and is not stored itself.
    if (deleteNow) return;
    s.lastAccessMs = now;
    cookies_.push_back(std::move(s));
    removeExpired(now);
    evict(cookies_.back().domain);
}

void CookieJar::removeExpired(std::int64_t now) {
    // Session cookies are not persistent and stay, whatever their expiresMs. A cookie expiring
    // exactly now is already gone.
    std::erase_if(cookies_, [&](const StoredCookie& c) { return c.persistent && c.expiresMs <= now; });
}

void CookieJar::evict(const std::string& domain) {
    // Finds the least recently used match, with seq breaking ties. It returns end() when nothing
    // matches, which must not reach erase.
    const auto oldestWhere = [&](auto pred) {
        auto victim = cookies_.end();
        for (auto it = cookies_.begin(); it != cookies_.end(); ++it)
            if (pred(*it) && (victim == cookies_.end() || it->lastAccessMs < victim->lastAccessMs ||
                              (it->lastAccessMs == victim->lastAccessMs && it->seq < victim->seq)))
                victim = it;
        return victim;
    };
    const auto inDomain = [&](const StoredCookie& c) { return c.domain == domain; };
    while (static_cast<std::size_t>(std::count_if(cookies_.begin(), cookies_.end(), inDomain)) >
           kMaxCookiesPerDomain)
        cookies_.erase(oldestWhere(inDomain));
    while (cookies_.size() > kMaxCookies)
        cookies_.erase(oldestWhere([](const StoredCookie&) { return true; }));
}

// The pointers lead into cookies_, so they hold only while mu_ is held and the vector is
// unchanged. Expired cookies are therefore removed before any pointer is taken.
std::vector<StoredCookie*> CookieJar::select(std::string_view url, std::int64_t now) {
    const auto u = parseUrl(url);
    if (!u || (u->scheme != "https" && u->scheme != "http")) return {};
    removeExpired(now);
    std::vector<StoredCookie*> chosen;
    for (auto& c : cookies_) {
        const bool hostOk = c.hostOnly ? u->host == c.domain : domainMatch(u->host, c.domain);
        if (!hostOk || !pathMatch(u->path, c.path)) continue;
        if (c.secure && u->scheme != "https") continue;
        chosen.push_back(&c);
    }
    // A cookie for "/app" goes before one for "/"; with equal path lengths the earlier created
    // goes first.
    std::stable_sort(chosen.begin(), chosen.end(), [](const StoredCookie* a, const StoredCookie* b) {
        if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
        if (a->creationMs != b->creationMs) return a->creationMs < b->creationMs;
        return a->seq < b->seq;
    });
    return chosen;
}

std::vector<CookiePair> CookieJar::cookies(std::string_view url) {
    std::lock_guard lock(mu_);
    const std::int64_t now = nowMs_();
    std::vector<CookiePair> out;
    for (StoredCookie* c : select(url, now)) {
        // A cookie that is sent counts as used, which puts it later in the eviction order.
        c->lastAccessMs = now;
        out.push_back({c->name, c->value});
    }
    return out;
}

std::vector<StoredCookie> CookieJar::stored(std::string_view url) {
    std::lock_guard lock(mu_);
    std::vector<StoredCookie> out;
    for (const StoredCookie* c : select(url, nowMs_()))
        out.push_back(*c);
    return out;
}

// Gives, for example, "a=1; b=2". It takes no lock itself, because cookies() locks mu_ and
// std::mutex cannot be locked twice by one thread.
std::string CookieJar::cookieHeader(std::string_view url) {
    std::string header;
    for (const auto& c : cookies(url)) {
        if (!header.empty()) header += "; ";
        header += c.name;
        header += '=';
        header += c.value;
    }
    return header;
}

void CookieJar::removeForHost(std::string_view url) {
    const auto u = parseUrl(url);
    if (!u) return;
    std::lock_guard lock(mu_);
    // Path, scheme and the secure flag play no part. For the host "app.example.com" a domain
    // cookie of "example.com" goes too, but one of "x.app.example.com" stays.
    std::erase_if(cookies_, [&](const StoredCookie& c) {
        return c.hostOnly ? u->host == c.domain : domainMatch(u->host, c.domain);
    });
    // Raised even when nothing was erased, since a request still under way may bring cookies back.
    ++generation_;
}

std::uint64_t CookieJar::generation() {
    std::lock_guard lock(mu_);
    return generation_;
}

// May include expired cookies, which are purged only when one is stored or selected.
std::size_t CookieJar::size() {
    std::lock_guard lock(mu_);
    return cookies_.size();
}

} // namespace velquin
