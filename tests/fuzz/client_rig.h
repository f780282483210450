#pragma once
// A service client over the scripted seams of tests/service/fakes.h, with its state folder in a
// temporary folder of the fuzzing process, and the property that ties a client to its session
// file: a client started on what another one wrote sends the service the same cookies.
#include "service/api.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/service/fakes.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace fuzz {

struct ClientRig {
    fakes::TempFolder folder;
    std::shared_ptr<fakes::Service> service = std::make_shared<fakes::Service>();
    std::shared_ptr<fakes::Protection> prot = std::make_shared<fakes::Protection>();
    std::shared_ptr<fakes::ManualClock> time = std::make_shared<fakes::ManualClock>();
    std::string origin = "https://svc.example.test";

    std::filesystem::path stateFolder() const { return folder.path / "Velquin"; }
    std::filesystem::path sessionFile() const { return stateFolder() / "session.json"; }

    std::unique_ptr<velquin::APIClient> client() {
        velquin::APIClientOptions o;
        o.origin = origin;
        o.stateFolder = stateFolder();
        o.transport = fakes::transport(service);
        o.protection = fakes::protection(prot);
        o.clock = fakes::clock(time);
        return velquin::newAPIClient(std::move(o));
    }

    // Every reply the client asks for is `reply`, whatever the request.
    void answerWith(const fakes::Reply& reply, int times) {
        std::lock_guard lock(service->mu);
        service->script.clear();
        service->sent.clear();
        for (int i = 0; i < times; ++i)
            service->script.push_back(reply);
    }

    void forgetSessionFile() {
        std::error_code ec;
        std::filesystem::remove_all(stateFolder(), ec);
    }
};

// The cookies a client sends to the service's root, by name.
inline std::multimap<std::string, std::string> sentCookies(velquin::APIClient& client) {
    std::multimap<std::string, std::string> out;
    for (const auto& c : client.jar->cookies(client.origin + "/"))
        out.emplace(c.name, c.value);
    return out;
}

// The session file keeps one record per cookie name, so a name the service sent twice (on
// different domains) comes back once; every other cookie comes back as it was.
inline void requireSameSession(const std::multimap<std::string, std::string>& before,
                               const std::multimap<std::string, std::string>& after) {
    for (auto it = before.begin(); it != before.end(); it = before.upper_bound(it->first)) {
        const auto count = before.count(it->first);
        require(after.count(it->first) >= 1, "a cookie the client sent survives a restart");
        if (count == 1)
            require(after.count(it->first) == 1 && after.find(it->first)->second == it->second,
                    "a cookie the client sent comes back with its value after a restart");
    }
    for (const auto& [name, value] : after)
        require(before.contains(name), "a restart brings back no cookie the client did not send");
}

// The session file, if there is one, is one the client can read.
inline void requireReadableSessionFile(const ClientRig& rig) {
    std::error_code ec;
    if (!std::filesystem::exists(rig.sessionFile(), ec)) return;
    const auto bytes = velquin::readWholeFile(rig.sessionFile(), velquin::kMaxSessionFileSize);
    require(bytes.has_value(), "the session file written can be read");
    const auto json = velquin::openSessionBytes(fakes::protection(rig.prot), *bytes);
    require(json.has_value(), "the session file written can be unprotected");
    require(velquin::decodeSessionCookies(*json).has_value(), "the session file written decodes");
}

} // namespace fuzz
