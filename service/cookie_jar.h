#pragma once
// In-memory cookie store after RFC 6265 (storage model of section 5.3, retrieval of 5.4),
// without a public-suffix list. WinHTTP's own cookie handling is switched off, so every cookie
// the client keeps goes through here. Safe for concurrent use.
#include "service/set_cookie.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velquin {

struct CookiePair {
    std::string name;
    std::string value;
};

struct StoredCookie {
    std::string name, value;
    std::string domain; // lower case, no leading dot
    std::string path;
    bool hostOnly = true;
    bool secure = false;
    bool httpOnly = false;
    bool persistent = false;
    std::int64_t expiresMs = 0; // unix ms, meaningful when persistent
    // The Expires date that set the cookie's lifetime; none when Max-Age did (the session file
    // records no Max-Age) or the cookie lives for the session.
    std::optional<Timestamp> expiresAttribute;
    std::int64_t creationMs = 0;
    std::int64_t lastAccessMs = 0;
    std::uint64_t seq = 0; // orders cookies created in the same millisecond
};

// Bounds against hostile answers; RFC 6265 asks for at least 50 per domain and 3000 in all.
inline constexpr std::size_t kMaxCookiesPerDomain = 50;
inline constexpr std::size_t kMaxCookies = 3000;

class CookieJar {
  public:
    // `nowMs`: the wall clock in milliseconds since the Unix epoch.
    explicit CookieJar(std::function<std::int64_t()> nowMs);

    // Stores the cookies of a response to `url`, in order. Cookies that may not be set from
    // that URL are ignored; an expired one removes the stored cookie it names. `sentIn` is the
    // generation the request went out in: an answer to a request sent before a sign-out cleared
    // the jar belongs to a session that has ended, and none of its cookies are taken.
    void setCookies(std::string_view url, const std::vector<SetCookie>& cookies,
                    std::optional<std::uint64_t> sentIn = std::nullopt);
    // The cookies a request to `url` carries, longest path first, then oldest first.
    std::vector<CookiePair> cookies(std::string_view url);
    // The value of a "Cookie" header for `url`; empty when there are none.
    std::string cookieHeader(std::string_view url);
    // The cookies a request to `url` would carry, whole and in the same order, for recording
    // them; this is no request, so it leaves their last-access time alone.
    std::vector<StoredCookie> stored(std::string_view url);

    // Removes every cookie that requests to the host of `url` would carry, on any path, and
    // starts a new generation.
    void removeForHost(std::string_view url);
    // Counts the removals so far; read it before sending a request and hand it to setCookies.
    std::uint64_t generation();

    std::size_t size();

  private:
    void store(const std::string& host, const std::string& requestPath, bool secureChannel,
               const SetCookie& c, std::int64_t now);
    void removeExpired(std::int64_t now);
    // Under mu_: the cookies for a request to `url`, longest path first, then oldest first.
    std::vector<StoredCookie*> select(std::string_view url, std::int64_t now);
    void evict(const std::string& domain);

    std::function<std::int64_t()> nowMs_;
    std::mutex mu_;
    std::vector<StoredCookie> cookies_;
    std::uint64_t nextSeq_ = 0;
    std::uint64_t generation_ = 0;
};

// RFC 6265 helpers, exposed for their tests.
bool domainMatch(std::string_view host, std::string_view domain);
bool pathMatch(std::string_view requestPath, std::string_view cookiePath);
std::string defaultCookiePath(std::string_view requestPath);
bool isIPAddress(std::string_view host);

} // namespace velquin
