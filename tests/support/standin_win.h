#pragma once
// The stand-in service of an end-to-end test (tools/devservice, started by a CTest fixture) and
// its control interface: faults, clock offset, resets and the log of requests it received.
#include "service/http.h"
#include "service/http_winhttp_win.h"
#include "service/json_value.h"
#include "tests/support/certs_win.h"
#include "tests/support/paths_win.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

using velquin::Json;

inline std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

// The stand-in service of the fixture and its control interface.
struct StandIn {
    std::string origin;
    std::string token;
    velquin::HttpClient control{velquin::winHttpTransport(), nullptr, std::chrono::milliseconds(10000)};

    Json call(const char* method, const std::string& path, const Json& body = Json()) {
        velquin::HttpRequest r{
            method, origin + path, {{"X-Control-Token", token}}, velquin::Secret(body.is_null() ? "" : velquin::encodeJSON(body))};
        if (!body.is_null()) r.headers.push_back({"Content-Type", "application/json"});
        auto response = velquin::httpSend(control, velquin::backgroundContext(), r);
        if (!response) return Json{{"transport_error", response.error().text}};
        auto bytes = response->readBody(velquin::kMaxResponseBody);
        if (!bytes) return Json{{"read_error", bytes.error().text}};
        return velquin::decodeJSON(bytes->bytes).value_or(Json{{"bad_json", bytes->bytes}});
    }

    // What the service received, oldest first, as "METHOD path" or "POST /app/api/ action".
    Json logged() {
        Json answer = call("GET", "/__control/log");
        if (!velquin::member(answer, "requests").is_array())
            ADD_FAILURE() << "request log unavailable: " << answer.dump();
        return velquin::member(answer, "requests");
    }
    std::vector<std::string> log() {
        std::vector<std::string> out;
        for (const auto& r : logged()) {
            std::string line = velquin::str(r, "method") + " " + velquin::str(r, "path");
            if (const std::string action = velquin::str(velquin::member(r, "json"), "action"); !action.empty())
                line += " " + action;
            out.push_back(line);
        }
        return out;
    }
    std::vector<Json> requests(std::string_view path) {
        std::vector<Json> out;
        for (const auto& r : logged())
            if (velquin::str(r, "path") == path) out.push_back(r);
        return out;
    }
    // Connects to the fixture's service in the folder named by VELQUIN_DEVSERVICE_DIR and trusts
    // its CA; false (with a test failure) when the fixture is not there.
    bool attach() {
        const std::wstring dir = hostPath(envW(L"VELQUIN_DEVSERVICE_DIR"));
        if (dir.empty()) {
            ADD_FAILURE() << "VELQUIN_DEVSERVICE_DIR is not set (run through ctest)";
            return false;
        }
        if (const std::string err = trustRootCertificate(dir + L"/ca.pem"); !err.empty()) {
            ADD_FAILURE() << err;
            return false;
        }
        origin = "https://localhost:" + trimmed(readFileBytes(dir + L"/port"));
        token = trimmed(readFileBytes(dir + L"/control-token"));
        const Json health = call("GET", "/__control/health");
        if (!velquin::boolv(health, "ok")) {
            ADD_FAILURE() << "the stand-in service does not answer: " << health.dump();
            return false;
        }
        origin = velquin::str(health, "origin");
        return true;
    }

    // A new client of the fixture's service, or null (with a test failure) when it is not there.
    static StandIn* attachNew() {
        auto* service = new StandIn;
        if (service->attach()) return service;
        delete service;
        return nullptr;
    }

    // The service back at its seed with an empty request log, as each test expects to find it.
    bool reset() {
        return velquin::boolv(call("POST", "/__control/reset"), "ok") &&
               velquin::boolv(call("POST", "/__control/log/clear"), "ok");
    }

    void fault(const Json& f) { ASSERT_TRUE(velquin::boolv(call("POST", "/__control/fault", f), "ok")) << f.dump(); }
};

} // namespace testsupport
