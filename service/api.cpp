#include "service/api.h"

#include <chrono>
#include <optional>

namespace velquin {

Clock systemClock() {
    return Clock{[] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }};
}

std::unique_ptr<APIClient> newAPIClient(APIClientOptions options) {
    auto client = std::make_unique<APIClient>();
    client->origin = std::move(options.origin);
    client->clock = options.clock.nowMs ? options.clock : systemClock();
    client->jar = std::make_shared<CookieJar>(client->clock.nowMs);
    client->http = HttpClient{std::move(options.transport), client->jar, kServiceTimeLimit};
    client->protection = std::move(options.protection);
    createFolder(options.stateFolder);
    client->statePath = options.stateFolder / "session.json";
    client->loadCookies();
    return client;
}

namespace {

Error sessionExpired() {
    return apiError(APIError{std::string(kSessionExpiredMessage), 401, "session"});
}

bool validMethodAndPath(std::string_view method, std::string_view path) {
    if (method.empty() || path.empty() || path.front() != '/') return false;
    for (const char c : method)
        if (c < 'A' || c > 'Z') return false;
    return true;
}

} // namespace

Result<Json> APIClient::requestJSONContext(const Context& ctx, std::string_view method, std::string_view path,
                                           const Json* body, const HttpHeaders* headers,
                                           const SecretFields* secrets) {
    HttpRequest request;
    const bool hasSecrets = secrets != nullptr && !secrets->empty();
    const bool hasBody = (body != nullptr && !body->is_null()) || hasSecrets;
    if (hasSecrets)
        request.body = encodePayload(body ? *body : Json::object(), *secrets);
    else if (hasBody)
        request.body = Secret(encodeJSON(*body));
    if (!validMethodAndPath(method, path))
        return std::unexpected(
            plainError("invalid request: " + std::string(method) + " " + std::string(path)));
    request.method = std::string(method);
    request.url = origin + std::string(path);

    setHeader(request.headers, "User-Agent", std::string(kUserAgent));
    setHeader(request.headers, "Accept", "application/json");
    if (hasBody) setHeader(request.headers, "Content-Type", "application/json");
    if (headers)
        for (const auto& h : *headers)
            setHeader(request.headers, h.name, h.value);

    const std::int64_t t0 = clock.nowMs();
    auto response = httpSend(http, ctx, std::move(request));
    if (!response) return std::unexpected(response.error());
    const std::int64_t t1 = clock.nowMs();

    // An answer to a request of a session that has since been signed out is no answer: none of
    // it may reach the session file, the csrf token or the caller.
    saveCookiesFrom(response->jarGeneration);
    if (jar->generation() != response->jarGeneration) return std::unexpected(endedSessionError());

    const int status = response->status;
    if (status == 401 || (status == 303 && headerValue(response->headers, "Location").starts_with("/login/")))
        return std::unexpected(sessionExpired());
    // A proxy between here and the service wants credentials of its own: the service never saw
    // the request, so the session stands, and the user is told what stands in the way.
    if (status == 407) return std::unexpected(apiError(APIError{std::string(kProxyAuthMessage), 407, "proxy"}));

    auto bytes = response->readBody(kMaxResponseBody);
    if (!bytes) return std::unexpected(bytes.error());

    // An answer cut off at the limit is not the answer the service sent, even when the part read
    // happens to decode; it is as unreadable as one that does not.
    std::optional<Json> decoded;
    if (!bytes->truncated) decoded = decodeJSON(bytes->bytes);
    if (decoded && decoded->is_null()) decoded = Json::object();
    if (!decoded || !decoded->is_object()) {
        Error invalid = apiError(APIError{std::string(kInvalidResponseMessage), status, ""});
        // A page that is not JSON on the sign-in path is the sign-in form the service sends
        // instead of an answer; but a gateway's or proxy's error page (5xx, 408, 429) means the
        // service cannot be reached, there as anywhere else.
        if (!isConnectivityError(invalid) && path.find("/login/") != std::string_view::npos)
            return std::unexpected(sessionExpired());
        return std::unexpected(std::move(invalid));
    }
    Json& object = *decoded;

    const bool ok = boolv(object, "ok");
    if (status >= 200 && status <= 299 && ok) {
        // Exact on the whole numbers; halving a double is exact, so the .5 survives.
        object["_client_midpoint_ms"] = static_cast<double>(t0 + t1) / 2;
        return std::move(object);
    }

    APIError refusal{std::string(kRefusedMessage), status, ""};
    if (const auto* m = member(object, "message").get_ptr<const std::string*>(); m && !m->empty())
        refusal.Message = *m;
    if (const auto* c = member(object, "error").get_ptr<const std::string*>()) refusal.Code = *c;
    return std::unexpected(apiError(std::move(refusal)));
}

Result<Json> APIClient::requestJSON(std::string_view method, std::string_view path, const Json* body,
                                    const HttpHeaders* headers, const SecretFields* secrets) {
    return requestJSONContext(backgroundContext(), method, path, body, headers, secrets);
}

} // namespace velquin
