// Sessions: the cookie, the CSRF token, the same-origin rule and the recent-sign-in window.
#include <algorithm>
#include <cctype>

#include "tools/devservice/crypto_util.h"
#include "tools/devservice/service.h"
#include "tools/devservice/text.h"

namespace devservice {

namespace {

// Codes read off a screen: letter case, blanks and hyphens do not matter.
std::string codeKey(std::string_view s) {
    std::string out;
    for (char c : s) {
        // Stored and typed codes both pass through here before they are compared, so "ab-12 cd"
        // and "AB12CD" are equal. Input made up of separators alone becomes empty, which login
        // treats as a missing field.
        if (c == ' ' || c == '-' || c == '\t') continue;
        // std::toupper is undefined for negative values, which a plain char can hold for non-ASCII
        // bytes; hence the cast.
        out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return out;
}

Response notSignedIn() {
    return refusal(401, "not_signed_in", "Sign in to continue.");
}

// A browser replaces a cookie only when name, domain and path agree, so Path=/ must stay the same
// as in startSession or the old cookie would survive.
void clearCookie(Response& response) {
    response.headers.push_back(
        {"Set-Cookie", std::string(kSessionCookie) +
                           "=; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=0; "
                           "HttpOnly; Secure; SameSite=Lax"});
}

std::string cookieToken(const Request& request) {
    for (const auto& h : request.headers) {
        if (!equalsIgnoreCase(h.name, "Cookie")) continue;
        const auto cookies = parseCookieHeader(h.value);
        // A Cookie header without this name does not end the search; a later one may still carry
        // it.
        if (const auto it = cookies.find(std::string(kSessionCookie)); it != cookies.end()) return it->second;
    }
    return {};
}

} // namespace

// Finds the session behind the request's cookie, or null. The caller must hold mu_, and must not
// use the pointer after sessions have been added or erased.
Session* Service::currentSession(const Request& request) {
    const std::string token = cookieToken(request);
    if (token.empty()) return nullptr;
    const std::int64_t now = nowLocked();
    // Expired sessions of all accounts are dropped before the lookup, so an expired token cannot
    // be found. A session ends at the very millisecond of expiresMs.
    std::erase_if(state_.sessions, [&](const Session& s) { return s.expiresMs <= now; });
    Session* session = state_.findSession(token);
    // Only the last-seen time moves; expiresMs stays as set at sign-in, so activity does not
    // prolong a session.
    if (session) session->lastSeenMs = now;
    return session;
}

// Returns the refusal to send, or nothing when the request may go on. Both headers have to match.
std::optional<Response> Service::checkSameOrigin(const Request& request) const {
    const std::string origin = request.header("Origin");
    const std::string referer = request.header("Referer");
    if (origin != config_.origin) {
        return refusal(403, "origin_mismatch", "This request did not come from the Velquin app.");
    }
    if (!referer.starts_with(config_.origin + "/")) {
        return refusal(403, "referer_mismatch", "This request did not come from the Velquin app.");
    }
    return std::nullopt;
}

// Origin and Referer are checked first, then the session's token, which may come in the header, as
// formToken or both. An empty result means the change is allowed.
std::optional<Response> Service::checkStateChange(const Request& request, const Session& session,
                                                  std::string_view formToken) const {
    if (auto refused = checkSameOrigin(request)) return refused;
    const std::string headerToken = request.header("X-CSRF-Token");
    if (headerToken.empty() && formToken.empty()) {
        return refusal(403, "csrf_missing", "The security token is missing. Reload and try again.");
    }
    // Each token that was sent has to be right, so a valid header does not make up for a wrong
    // form token.
    if ((!headerToken.empty() && !constantTimeEquals(headerToken, session.csrf)) ||
        (!formToken.empty() && !constantTimeEquals(formToken, session.csrf))) {
        return refusal(403, "csrf_invalid", "The security token is not valid. Reload and try again.");
    }
    return std::nullopt;
}

bool Service::recentlyAuthenticated(const Session& session) const {
    const std::int64_t now = nowLocked();
    // The first test matters when the service clock has been set back: a sign-in lying in the
    // future would give a negative age and count as recent. With the default window of 300000 ms,
    // a sign-in at 1000000 is recent up to and including 1300000.
    return session.authMs <= now && now - session.authMs <= config_.recentAuthMs;
}

// Shared end of all three ways to sign in. It does no checking of its own, so callers must have
// proved the account first.
Response Service::startSession(Account& account, const Request& request) {
    // Read once, so that creation, sign-in and last-seen times are equal and the expiry is exactly
    // one lifetime later.
    const std::int64_t now = nowLocked();
    // A sign-in never keeps the session it arrived with: no session fixation.
    const std::string previous = cookieToken(request);
    if (!previous.empty())
        std::erase_if(state_.sessions,
                      [&](const Session& s) { return constantTimeEquals(s.token, previous); });

    Session session;
    session.token = randomHex(32);
    session.csrf = randomHex(24);
    session.email = account.email;
    session.userAgent = request.header("User-Agent");
    session.createdMs = now;
    session.expiresMs = now + config_.sessionLifetimeMs;
    session.authMs = now;
    session.lastSeenMs = now;

    Response r = jsonResponse(200, json{{"ok", true},
                                        {"csrf", session.csrf},
                                        {"email", account.email},
                                        {"settings", settingsJSON(account.settings)},
                                        {"server_time_ms", now}});
    r.headers.push_back({"Set-Cookie", std::string(kSessionCookie) + "=" + session.token +
                                           "; Path=/; Expires=" + httpDate(session.expiresMs) +
                                           "; HttpOnly; Secure; SameSite=Lax"});
    // The move comes last because the JSON body and the cookie above still read the session's
    // token, csrf and expiry.
    state_.sessions.push_back(std::move(session));
    return r;
}

Response Service::sessionCheck(const Request& request) {
    Session* session = currentSession(request);
    if (!session) {
        Response r = notSignedIn();
        // Only a request that brought a token gets the clearing cookie, so that the browser stops
        // sending one that no longer leads to a session.
        if (!cookieToken(request).empty()) clearCookie(r);
        return r;
    }
    Account* account = state_.findAccount(session->email);
    if (!account) return notSignedIn();
    return jsonResponse(200, json{{"ok", true},
                                  {"csrf", session->csrf},
                                  {"email", account->email},
                                  {"settings", settingsJSON(account->settings)},
                                  {"server_time_ms", nowLocked()}});
}

Response Service::login(const Request& request) {
    // A browser always names the page that posts; the native client names none. A foreign one
    // is refused either way.
    if (request.hasHeader("Origin") && request.header("Origin") != config_.origin) {
        return refusal(403, "origin_mismatch", "This request did not come from the Velquin app.");
    }
    const auto body = parseObject(request.body);
    if (!body) return refusal(400, "bad_request", "The request is not a JSON object.");
    const std::string mode = textMember(*body, "mode");

    if (mode == "password") {
        const std::string email = trimmed(textMember(*body, "email"));
        const std::string password = textMember(*body, "password");
        if (email.empty() || password.empty())
            return refusal(400, "missing_fields", "Enter your e-mail address and password.");
        Account* account = state_.findAccount(email);
        // An unknown address and a wrong password get the same answer, so it does not reveal which
        // accounts exist.
        if (!account || !constantTimeEquals(account->password, password)) {
            return refusal(403, "invalid_credentials", "The e-mail address or password is not correct.");
        }
        return startSession(*account, request);
    }
    if (mode == "link") {
        const std::string code = codeKey(textMember(*body, "code"));
        if (code.empty()) return refusal(400, "missing_fields", "Enter the one-time link code.");
        const std::int64_t now = nowLocked();
        // Expired codes go first, so the search below can only hit a code that is still valid.
        std::erase_if(state_.linkCodes, [&](const LinkCode& l) { return l.expiresMs <= now; });
        const auto it =
            std::find_if(state_.linkCodes.begin(), state_.linkCodes.end(),
                         [&](const LinkCode& l) { return constantTimeEquals(codeKey(l.code), code); });
        if (it == state_.linkCodes.end()) {
            return refusal(403, "invalid_link_code", "This link code is not valid or has expired.");
        }
        // The address is copied because erasing the code invalidates the iterator. The code is
        // spent from here on, even if its account turns out to be gone.
        const std::string email = it->email;
        state_.linkCodes.erase(it); // one use only
        Account* account = state_.findAccount(email);
        if (!account) return refusal(403, "invalid_link_code", "This link code is not valid or has expired.");
        return startSession(*account, request);
    }
    if (mode == "recovery") {
        const std::string email = trimmed(textMember(*body, "email"));
        const std::string code = codeKey(textMember(*body, "recovery_code"));
        if (email.empty() || code.empty())
            return refusal(400, "missing_fields", "Enter your e-mail address and recovery code.");
        Account* account = state_.findAccount(email);
        // An account without a recovery code cannot be entered this way, and gives the same
        // refusal as a wrong code or an unknown address.
        if (!account || account->recoveryCode.empty() ||
            !constantTimeEquals(codeKey(account->recoveryCode), code)) {
            return refusal(403, "invalid_recovery_code",
                           "The e-mail address or recovery code is not correct.");
        }
        return startSession(*account, request);
    }
    return refusal(400, "invalid_mode", "This way of signing in is not supported.");
}

Response Service::logout(const Request& request) {
    Session* session = currentSession(request);
    if (!session) return notSignedIn();
    if (auto refused = checkStateChange(request, *session)) return *refused;
    // The token is copied because session points at the element about to be erased; comparing
    // against session->token during the erase would read moved or destroyed data.
    const std::string token = session->token;
    std::erase_if(state_.sessions, [&](const Session& s) { return s.token == token; });
    Response r = jsonResponse(200, json{{"ok", true}});
    clearCookie(r);
    return r;
}

Response Service::passkey(const Request& request) {
    Session* session = currentSession(request);
    if (!session) return notSignedIn();
    // Needs the same origin and token proof as any other change, and comes before the password is
    // looked at.
    if (auto refused = checkStateChange(request, *session)) return *refused;
    const auto body = parseObject(request.body);
    if (!body) return refusal(400, "bad_request", "The request is not a JSON object.");
    if (textMember(*body, "op") != "password_reauth") {
        return refusal(400, "unknown_op", "This operation is not supported.");
    }
    Account* account = state_.findAccount(session->email);
    // A wrong password is a refusal (403), never 401: the session itself is still good.
    if (!account || !constantTimeEquals(account->password, textMember(*body, "password"))) {
        return refusal(403, "invalid_password", "The password is not correct.");
    }
    // Restarts the window that recentlyAuthenticated measures. The session keeps its token, csrf
    // value and expiry, so the client needs no new cookie.
    session->authMs = nowLocked();
    return jsonResponse(200, json{{"ok", true}, {"recent_auth", true}});
}

} // namespace devservice
