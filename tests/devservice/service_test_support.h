#pragma once
// A service driven request by request, with a clock the test moves by hand.
#include <cstdint>
#include <memory>
#include <string>

#include "tools/devservice/service.h"

namespace devservice::testing {

constexpr std::string_view kOrigin = "https://localhost:8443";
constexpr std::string_view kDemoEmail = "demo@velquin.test";
constexpr std::string_view kDemoPassword = "demo password 1";
constexpr std::string_view kRecoveryCode = "RC12-3456-7890";
// RFC 6238's SHA-1 key ("12345678901234567890") in base32.
constexpr std::string_view kRfcSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

// Three codes for the demo account (ids 1, 2, 3) and a second, empty account.
json testSeed();

Request makeRequest(std::string method, std::string target, std::string body,
                    std::vector<Header> headers = {});

struct Harness {
    explicit Harness(json seed = testSeed());

    std::int64_t clockMs = 1'700'000'000'000; // 2023-11-14T22:13:20Z
    std::unique_ptr<Service> service;
    std::string cookie; // "velquin_session=..." of the last sign-in
    std::string csrf;

    Response send(Request request);
    Response get(std::string target, bool withCookie = true);
    // A browser-correct state-changing request: cookie, Origin, Referer and CSRF header.
    Response post(std::string target, const json& body);
    Response api(const json& body) { return post("/app/api/", body); }
    // Signs in by password and keeps the cookie and token.
    Response login(std::string_view email = kDemoEmail, std::string_view password = kDemoPassword);
    Response control(std::string method, std::string target, const json& body = json::object());
    void advance(std::int64_t ms) { clockMs += ms; }
};

json bodyOf(const Response& response);
// The value of the session cookie set by a response, or "".
std::string sessionCookieOf(const Response& response);

} // namespace devservice::testing
