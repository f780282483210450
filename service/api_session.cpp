// The cookie session: session.json, resuming, signing in and out.
#include "service/api.h"

#include "service/atomic_file.h"
#include "service/detached.h"
#include <system_error>
#include <thread>

namespace velquin {

std::vector<CookiePair> APIClient::originCookies() {
    return jar->cookies(origin + "/");
}

void APIClient::loadCookies() {
    const auto bytes = readWholeFile(statePath, kMaxSessionFileSize);
    if (!bytes) return;
    const auto json = openSessionBytes(protection, *bytes);
    if (!json) return;
    const auto records = decodeSessionCookies(*json);
    if (!records) return;
    std::vector<SetCookie> cookies;
    cookies.reserve(records->size());
    for (const auto& p : *records) {
        persisted[p.Name] = p;
        cookies.push_back(cookieFromPersisted(p));
    }
    jar->setCookies(origin, cookies);
}

void APIClient::saveCookiesFrom(std::optional<std::uint64_t> sentIn) {
    std::lock_guard lock(mu);
    // clearCookies starts the jar's new generation under this same lock, so a late answer
    // either lands before the clearing (which then removes the file) or is dropped here.
    if (sentIn && *sentIn != jar->generation()) return;
    // The jar has already applied this response's cookies, and what it kept is what is recorded:
    // a header of the same name that it refused, or stored under another path or domain, must
    // not lend its attributes to the cookie that is written, or a restart would restore that
    // cookie where it is never sent and the session would be lost.
    std::vector<persistedCookie> list;
    for (const auto& kept : jar->stored(origin + "/")) {
        persistedCookie p = persistedFromStored(kept);
        persisted[p.Name] = p;
        list.push_back(std::move(p));
    }
    const auto encoded = encodeSessionCookies(list);
    if (!encoded) return;

    std::string current;
    if (auto bytes = readWholeFile(statePath, kMaxSessionFileSize))
        if (auto opened = openSessionBytes(protection, *bytes)) current = std::move(*opened);
    if (*encoded == current) return;

    if (!protection.protect) return;
    const auto sealed = protection.protect(*encoded);
    if (!sealed) return;
    // A failed write or rename is not reported: the cookies live on in the jar, and the next
    // answer that changes them tries again.
    (void)replaceFile(statePath, *sealed);
}

void APIClient::clearCookies() {
    std::lock_guard lock(mu);
    // Every cookie of the service's host goes, whatever its path or domain attribute: a
    // deletion cookie for path "/" alone would leave behind a session cookie set with another
    // path or for a parent domain, and it would still be sent (and written back) afterwards.
    jar->removeForHost(origin);
    persisted.clear();
    csrf.clear();
    std::error_code ec;
    std::filesystem::remove(statePath, ec);
}

Result<Json> APIClient::resumeContext(const Context& ctx) {
    const std::uint64_t generation = jar->generation();
    auto response = requestJSONContext(ctx, "GET", "/native/session/", nullptr, nullptr);
    if (!response) {
        if (const APIError* e = findAPIError(response.error()); e && e->Status == 401) {
            clearCookies();
            return Json{{"ok", false}};
        }
        return response;
    }
    std::lock_guard lock(mu);
    if (jar->generation() != generation) return std::unexpected(endedSessionError());
    csrf = str(*response, "csrf");
    return response;
}

Result<Json> APIClient::resume() {
    return resumeContext(backgroundContext());
}

Result<Json> APIClient::login(std::string_view mode, const Payload& fields) {
    Json body = Json::object();
    body["mode"] = mode;
    if (fields.fields.is_object())
        for (const auto& [key, value] : fields.fields.items())
            body[key] = value;
    const std::uint64_t generation = jar->generation();
    auto response = requestJSON("POST", "/native/login/", &body, nullptr, &fields.secrets);
    if (!response) return response;
    std::lock_guard lock(mu);
    if (jar->generation() != generation) return std::unexpected(endedSessionError());
    csrf = str(*response, "csrf");
    return response;
}

std::string APIClient::csrfToken() {
    std::lock_guard lock(mu);
    return csrf;
}

void APIClient::logout() {
    const std::string token = csrfToken();

    // The sign-out call gets its own jar and client: it must not touch this client's state,
    // which is cleared below whatever the service answers.
    auto ownJar = std::make_shared<CookieJar>(clock.nowMs);
    std::vector<SetCookie> copied;
    for (const auto& c : originCookies()) {
        SetCookie s;
        s.name = c.name;
        s.value = c.value;
        copied.push_back(std::move(s));
    }
    ownJar->setCookies(origin, copied);

    clearCookies();
    if (token.empty()) return;

    HttpClient client{http.transport, ownJar, kLogoutTimeLimit};
    HttpRequest request;
    request.method = "POST";
    request.url = origin + "/native/logout/";
    request.body = Secret("{}");
    request.headers = {{"User-Agent", std::string(kUserAgent)}, {"Accept", "application/json"},
                       {"Content-Type", "application/json"},    {"Origin", origin},
                       {"Referer", origin + "/app/"},           {"X-CSRF-Token", token}};
    {
        std::lock_guard lock(signOuts->mu);
        ++signOuts->count;
    }
    const auto finished = [pending = signOuts] {
        std::lock_guard lock(pending->mu);
        --pending->count;
        pending->cv.notify_all();
    };
    try {
        startDetached([client = std::move(client), request = std::move(request), finished]() mutable {
            // Nothing looks at the outcome; the response, if any, is closed unread when it goes
            // out of scope, before the exit that may be waiting for it is let go.
            try {
                auto response = httpSend(client, backgroundContext(), std::move(request));
                (void)response;
            } catch (...) {
                // The local sign-out stands whatever became of the request.
            }
            finished();
        });
    } catch (const std::system_error&) {
        // No thread to spare: the service is not told, the local sign-out stands.
        finished();
    }
}

bool APIClient::awaitSignOut(std::chrono::milliseconds limit) {
    std::unique_lock lock(signOuts->mu);
    return signOuts->cv.wait_for(lock, limit, [&] { return signOuts->count == 0; });
}

} // namespace velquin
