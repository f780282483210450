// The three action endpoints and the headers each gets.
#include "service/api.h"

namespace velquin {
namespace {

Json envelope(std::string_view key, std::string_view name, const Json& fields) {
    Json body = Json::object();
    body[std::string(key)] = name;
    if (fields.is_object())
        for (const auto& [k, v] : fields.items())
            body[k] = v;
    return body;
}

} // namespace

HttpHeaders APIClient::actionHeaders(std::string_view referer) {
    return HttpHeaders{
        {"Origin", origin}, {"Referer", origin + std::string(referer)}, {"X-CSRF-Token", csrfToken()}};
}

Result<Json> APIClient::api(std::string_view action, const Payload& fields) {
    if (csrfToken().empty()) {
        // An expired session answers "ok": false here, which is no error: the action still goes
        // out with an empty token and comes back as session-expired.
        if (auto resumed = resume(); !resumed) return resumed;
    }
    const Json body = envelope("action", action, fields.fields);
    const HttpHeaders headers = actionHeaders("/app/");
    return requestJSON("POST", "/app/api/", &body, &headers, &fields.secrets);
}

Result<Json> APIClient::account(std::string_view action, const Payload& fields) {
    const Json body = envelope("action", action, fields.fields);
    const HttpHeaders headers = actionHeaders("/account/");
    return requestJSON("POST", "/native/account/", &body, &headers, &fields.secrets);
}

Result<Json> APIClient::reauth(std::string_view password) {
    const Json body = Json{{"op", "password_reauth"}};
    SecretFields secrets;
    secrets.push_back({"password", Secret(password)});
    const HttpHeaders headers = actionHeaders("/app/");
    return requestJSON("POST", "/passkey/", &body, &headers, &secrets);
}

} // namespace velquin
