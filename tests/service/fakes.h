/*
 * Builds a client through newAPIClient whose transport, protection and clock are lambdas over
 * state the test also holds. A test queues replies, lets the client work, then looks at the
 * recorded requests, the counters or the files left on disk. The state sits behind shared_ptr and
 * each lambda keeps its own reference, so it lives as long as a client that may still call it.
 * Replies are used up in the order they were pushed, one for each request.
 */
#pragma once
// Scripted stand-ins for the service client's seams: a transport that answers from a script
// and records what was sent, a reversible "protection", a wall clock the test moves, and a
// throw-away state folder.
#include "service/api.h"
#include "service/atomic_file.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fakes {

using namespace velquin;

// A sendError wins over everything else here. A bodyError surfaces only when the body is read,
// after status and headers have arrived as usual.
struct Reply {
    int status = 200;
    HttpHeaders headers;
    std::string body;
    std::optional<Error> sendError; // no response at all
    std::optional<Error> bodyError; // the body breaks off
};

// Neither checks that the body is JSON nor adds a Content-Type; a test that needs the header
// passes it.
inline Reply json(int status, std::string body, HttpHeaders headers = {}) {
    return Reply{status, std::move(headers), std::move(body), std::nullopt, std::nullopt};
}

struct Service {
    std::mutex mu;
    std::deque<Reply> script;
    std::vector<HttpRequest> sent;
    int bodyReads = 0;
    // Called without the mutex held, so the hook may itself call push() or requests(). Set it
    // before requests begin, as it is also read without the lock.
    std::function<void()> onSend; // runs while the request is "on the wire"

    void push(Reply r) {
        std::lock_guard lock(mu);
        script.push_back(std::move(r));
    }
    std::vector<HttpRequest> requests() {
        std::lock_guard lock(mu);
        return sent;
    }
    int reads() {
        std::lock_guard lock(mu);
        return bodyReads;
    }
};

inline HttpTransport transport(std::shared_ptr<Service> svc) {
    return HttpTransport{[svc](const Context&, const HttpRequest& req) -> Result<HttpResponse> {
        Reply r;
        {
            std::lock_guard lock(svc->mu);
            // Recorded before the script is looked at, so a request that finds no reply still
            // shows up in requests().
            svc->sent.push_back(req);
            if (svc->script.empty()) return std::unexpected(transportError("no scripted reply"));
            r = std::move(svc->script.front());
            svc->script.pop_front();
        }
        // The reply has already been taken, so what the hook pushes answers a later request.
        // Calling it under the lock would deadlock a hook that uses push().
        if (svc->onSend) svc->onSend();
        if (r.sendError) return std::unexpected(*r.sendError);
        HttpResponse resp;
        resp.status = r.status;
        resp.headers = r.headers;
        // Body and error are copied into the lambda because r ends with this call. Each read
        // counts in bodyReads and starts again from the first byte.
        resp.readBody = [svc, body = r.body, bodyError = r.bodyError](std::size_t limit) -> Result<HttpBody> {
            {
                std::lock_guard lock(svc->mu);
                ++svc->bodyReads;
            }
            if (bodyError) return std::unexpected(*bodyError);
            // A body of 10 bytes read with limit 4 gives the first 4 and true; one of exactly 4
            // bytes comes back whole with false.
            if (body.size() > limit) return HttpBody{body.substr(0, limit), true};
            return HttpBody{body, false};
        };
        return resp;
    }};
}

// "Protection" that tests can see through: a marker, then the bytes reversed.
struct Protection {
    // Counts sealing only; opening sealed bytes leaves it alone.
    std::atomic<int> protects = 0;
};
inline constexpr std::string_view kSealMark = "SEALED1:";

inline DataProtection protection(std::shared_ptr<Protection> p) {
    // "abc" becomes "SEALED1:cba"; the second lambda drops the marker and reverses again.
    return DataProtection{[p](std::string_view plain) -> Result<std::string> {
                              ++p->protects;
                              return std::string(kSealMark) + std::string(plain.rbegin(), plain.rend());
                          },
                          [](std::string_view sealed) -> Result<std::string> {
                              if (!sealed.starts_with(kSealMark))
                                  return std::unexpected(decodeError("not sealed for this user"));
                              sealed.remove_prefix(kSealMark.size());
                              return std::string(sealed.rbegin(), sealed.rend());
                          }};
}

// Gives the same bytes as protection() without raising its counter, so a test can prepare or
// compare sealed content. The two must change together.
inline std::string seal(std::string_view plain) {
    return std::string(kSealMark) + std::string(plain.rbegin(), plain.rend());
}

// Wall clock that advances `step` ms on every reading.
struct ManualClock {
    std::atomic<std::int64_t> now{1'700'000'000'000};
    std::atomic<std::int64_t> step{0};
};

inline Clock clock(std::shared_ptr<ManualClock> c) {
    // fetch_add returns the value before the step: with step 5 the first reading is 1700000000000
    // and the next 1700000000005. With step 0 the time stands still.
    return Clock{[c] { return c->now.fetch_add(c->step.load()); }};
}

struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        std::random_device rd;
        path = std::filesystem::temp_directory_path() /
               ("velquin-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    // A copy would delete the same folder a second time, under the feet of the other owner.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

inline std::string readFile(const std::filesystem::path& p) {
    auto bytes = readWholeFile(p, 1 << 30);
    // A failed read gives an empty string, so it looks the same as an empty file.
    return bytes ? *bytes : std::string();
}

inline void writeFile(const std::filesystem::path& p, std::string_view bytes) {
    (void)replaceFile(p, bytes);
}

// One client over the fakes, in its own folder.
struct Rig {
    TempFolder folder;
    std::shared_ptr<Service> service = std::make_shared<Service>();
    std::shared_ptr<Protection> prot = std::make_shared<Protection>();
    std::shared_ptr<ManualClock> time = std::make_shared<ManualClock>();
    std::string origin = "https://svc.example.test";

    // Each call makes a new client over the same folder and fakes, so a second one starts from the
    // state the first left behind. Changes to origin count only for clients made afterwards.
    std::unique_ptr<APIClient> client() {
        APIClientOptions o;
        o.origin = origin;
        o.stateFolder = folder.path / "Velquin";
        o.transport = transport(service);
        o.protection = protection(prot);
        o.clock = clock(time);
        return newAPIClient(std::move(o));
    }
    // Must name the same subfolder as stateFolder in client().
    std::filesystem::path sessionFile() const { return folder.path / "Velquin" / "session.json"; }
};

// Polls until `done` holds or `ms` pass.
template <class F> bool eventually(F done, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        // Asks once more after the deadline, so a condition that came true during the last sleep
        // still counts.
        if (std::chrono::steady_clock::now() >= end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace fakes
