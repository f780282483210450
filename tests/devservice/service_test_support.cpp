/*
 * Builds a Service from a fixed seed and a hand-moved clock, and passes it requests as plain
 * objects, without sockets or TLS. All Harness helpers end in send; they differ in the headers
 * they add. A successful login stores the cookie and the CSRF token that later get and post calls
 * attach, so tests sign in first. The free functions below take answers apart for the tests and
 * for login itself.
 */
#include "tests/devservice/service_test_support.h"

#include <gtest/gtest.h>

namespace devservice::testing {

// Tests rely on these details: code 1 has 8 digits and a path as icon, code 2 uses the {origin}
// placeholder and has no title, code 3 has non-ASCII text and no icon. Changing the number of
// codes shifts tests that count or index them.
json testSeed() {
    return json::parse(R"({
    "accounts": [
      {"email": "demo@velquin.test", "password": "demo password 1", "recovery_code": "RC12-3456-7890",
       "billing_status": "Premium",
       "settings": {"theme": "Midnight", "density": "super", "animation_style": "stopwatch"},
       "items": [
         {"id": 1, "title": "Mail", "account": "me@example.com", "color": "#112233",
          "icon_uri": "/static/icons/mail.png", "secret": "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", "digits": 8},
         {"id": 2, "title": "", "account": "anon", "icon_uri": "{origin}/static/icons/chat.webp",
          "secret": "JBFHX9CSUMMI2IFV", "algorithm": "SHA256", "period": 60},
         {"id": 3, "title": "Café Zürich", "account": "山田", "secret": "JBJSF1KNJFDB6CCI", "digits": 7, "period": 15}
       ]},
      {"email": "other@velquin.test", "password": "other password 2", "recovery_code": "RC00-0000-0001"}
    ]
  })");
}

Request makeRequest(std::string method, std::string target, std::string body, std::vector<Header> headers) {
    Request r;
    r.method = std::move(method);
    r.target = std::move(target);
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

Harness::Harness(json seed) {
    ServiceConfig config;
    config.origin = std::string(kOrigin);
    config.controlToken = "control-token";
    config.seed = std::move(seed);
    config.backupIterations = 1000; // the format allows it; keeps the tests quick
    // The clock lambda holds this and reads clockMs at each call, which is how advance() reaches
    // the service. A Harness must therefore stay where it was constructed.
    auto created = Service::create(std::move(config), [this] { return clockMs; });
    EXPECT_TRUE(created.has_value()) << (created ? "" : created.error().message);
    if (created) service = std::move(*created);
}

Response Harness::send(Request request) {
    return service->handle(request);
}

Response Harness::get(std::string target, bool withCookie) {
    Request r = makeRequest("GET", std::move(target), "",
                            std::vector<Header>{{"User-Agent", "VelquinWindowsNative/1.0.1"}});
    if (withCookie && !cookie.empty()) r.headers.push_back({"Cookie", cookie});
    return send(std::move(r));
}

// Before a sign-in csrf is empty and no cookie is attached, so the request goes out without a
// session.
Response Harness::post(std::string target, const json& body) {
    Request r = makeRequest("POST", std::move(target), body.dump());
    r.headers = {{"User-Agent", "VelquinWindowsNative/1.0.1"},
                 {"Content-Type", "application/json"},
                 {"Origin", std::string(kOrigin)},
                 {"Referer", std::string(kOrigin) + "/app/"},
                 {"X-CSRF-Token", csrf}};
    if (!cookie.empty()) r.headers.push_back({"Cookie", cookie});
    return send(std::move(r));
}

Response Harness::login(std::string_view email, std::string_view password) {
    Request r = makeRequest("POST", "/native/login/",
                            json{{"mode", "password"}, {"email", email}, {"password", password}}.dump(),
                            std::vector<Header>{{"User-Agent", "VelquinWindowsNative/1.0.1"},
                                                {"Content-Type", "application/json"}});
    Response answer = send(std::move(r));
    // A refused sign-in leaves the earlier cookie and token in place, so the harness stays signed
    // in as before.
    if (answer.status == 200) {
        cookie = std::string(kSessionCookie) + "=" + sessionCookieOf(answer);
        csrf = bodyOf(answer).value("csrf", "");
    }
    return answer;
}

Response Harness::control(std::string method, std::string target, const json& body) {
    Request r = makeRequest(std::move(method), std::move(target), "",
                            std::vector<Header>{{"X-Control-Token", "control-token"}});
    // Tests r.method because the method parameter has already been moved from. For other methods
    // the body argument is ignored.
    if (r.method == "POST") r.body = body.dump();
    return send(std::move(r));
}

json bodyOf(const Response& response) {
    json parsed = json::parse(response.body, nullptr, false);
    // Text that is not JSON becomes null, so indexing the result by key gives null and a
    // comparison fails instead of throwing.
    return parsed.is_discarded() ? json() : parsed;
}

std::string sessionCookieOf(const Response& response) {
    const std::string prefix = std::string(kSessionCookie) + "=";
    for (const auto& h : response.headers) {
        if (equalsIgnoreCase(h.name, "Set-Cookie") && h.value.starts_with(prefix)) {
            // With "velquin_session=abc; Path=/" the prefix is 16 long and ';' stands at 19, so 3
            // characters are taken: "abc". Without a ';' the count is huge and substr stops at the
            // end of the string.
            return h.value.substr(prefix.size(), h.value.find(';') - prefix.size());
        }
    }
    return {};
}

} // namespace devservice::testing
