#pragma once
// An App over a stand-in service, with the main window replaced by a recorder. The test thread
// plays the UI thread: it drains the continuation queue while it waits for a condition.
//
// The stand-in answers by route ("session", "login", "list", "codes", ...) from a script per
// route, or from a standing answer. An answer can hang until the request's context ends (a
// silent network) or be held until the test opens its latch (a request in flight).
#include "service/api.h"
#include "session/app.h"
#include "session/flow.h"
#include "session/async.h"
#include "tests/service/fakes.h"
#include "velquin_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace rig {

using namespace velquin;
using namespace std::chrono_literals;

struct Answer {
    int status = 200;
    std::string body;
    HttpHeaders headers;
    std::optional<Error> sendError; // no response at all
    bool hang = false;              // no response until the request's context ends
    std::string latch;              // held until the test opens this latch
};

inline Answer status(int code, std::string body = "") {
    Answer a;
    a.status = code;
    a.body = std::move(body);
    return a;
}
inline Answer ok(std::string body) {
    return status(200, std::move(body));
}
inline Answer redirect(std::string location) {
    Answer a = status(303);
    a.headers = {{"Location", std::move(location)}};
    return a;
}
inline Answer unreachable() {
    Answer a;
    a.sendError = transportError("The host could not be reached.");
    return a;
}
inline Answer silent() {
    Answer a;
    a.hang = true;
    return a;
}
inline Answer held(std::string latch, Answer then) {
    then.latch = std::move(latch);
    return then;
}

struct Sent {
    std::string route;
    Json body;
    SteadyTime at;
    std::optional<std::chrono::nanoseconds> timeLeft; // until the request's deadline, when it has one
};

struct Service {
    std::mutex mu;
    std::condition_variable cv;
    std::map<std::string, std::deque<Answer>> script;
    std::map<std::string, Answer> standing;
    std::set<std::string> opened;
    std::vector<Sent> sent;
    bool closed = false; // the test is ending: everything answers at once, unreachable

    void push(const std::string& route, Answer a) {
        std::lock_guard lock(mu);
        script[route].push_back(std::move(a));
    }
    void always(const std::string& route, Answer a) {
        std::lock_guard lock(mu);
        standing[route] = std::move(a);
    }
    void open(const std::string& latch) {
        std::lock_guard lock(mu);
        opened.insert(latch);
        cv.notify_all();
    }
    void close() {
        std::lock_guard lock(mu);
        closed = true;
        cv.notify_all();
    }
    std::vector<Sent> requests() {
        std::lock_guard lock(mu);
        return sent;
    }
    std::vector<Sent> requests(const std::string& route) {
        std::lock_guard lock(mu);
        std::vector<Sent> out;
        for (const auto& s : sent)
            if (s.route == route) out.push_back(s);
        return out;
    }
    int count(const std::string& route) { return static_cast<int>(requests(route).size()); }
};

inline std::string pathOf(const std::string& url) {
    const auto scheme = url.find("://");
    const auto slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    return slash == std::string::npos ? "/" : url.substr(slash);
}

inline std::string routeOf(const HttpRequest& req, const Json& body) {
    const std::string path = pathOf(req.url);
    if (path == "/native/session/") return "session";
    if (path == "/native/login/") return "login";
    if (path == "/app/api/") return str(body, "action");
    return path;
}

inline HttpTransport transport(std::shared_ptr<Service> svc) {
    return HttpTransport{[svc](const Context& ctx, const HttpRequest& req) -> Result<HttpResponse> {
        const Json body = req.body.empty() ? Json() : decodeJSON(req.body).value_or(Json());
        const std::string route = routeOf(req, body);
        Answer a;
        {
            std::lock_guard lock(svc->mu);
            Sent s{route, body, std::chrono::steady_clock::now(), std::nullopt};
            if (ctx.deadline) s.timeLeft = *ctx.deadline - s.at;
            svc->sent.push_back(std::move(s));
            if (svc->closed) return std::unexpected(transportError("The test has ended."));
            if (auto it = svc->script.find(route); it != svc->script.end() && !it->second.empty()) {
                a = std::move(it->second.front());
                it->second.pop_front();
            } else if (auto st = svc->standing.find(route); st != svc->standing.end()) {
                a = st->second;
            } else {
                return std::unexpected(transportError("Nothing answers " + route + "."));
            }
        }
        if (a.hang || !a.latch.empty()) {
            const std::string latch = a.latch;
            auto err = waitWithContext(ctx, svc->cv, svc->mu, [&] {
                return svc->closed || (!latch.empty() && svc->opened.contains(latch));
            });
            if (err) return std::unexpected(*err);
            std::lock_guard lock(svc->mu);
            if (svc->closed) return std::unexpected(transportError("The test has ended."));
        }
        if (a.sendError) return std::unexpected(*a.sendError);
        HttpResponse resp;
        resp.status = a.status;
        resp.headers = a.headers;
        resp.readBody = [body = a.body](std::size_t limit) -> Result<HttpBody> {
            if (body.size() > limit) return HttpBody{body.substr(0, limit), true};
            return HttpBody{body, false};
        };
        return resp;
    }};
}

// A session cookie as the service would have set it.
inline SetCookie sessionCookie() {
    SetCookie c;
    c.name = "sid";
    c.value = "abc";
    c.path = "/";
    return c;
}

// Window handles of the sign-in and offline controls: distinct values, never dereferenced.
inline WindowHandle handle(std::uintptr_t n) {
    return reinterpret_cast<WindowHandle>(n);
}

class SessionTest : public ::testing::Test {
  protected:
    fakes::TempFolder folder;
    std::shared_ptr<Service> service = std::make_shared<Service>();
    std::shared_ptr<fakes::ManualClock> time = std::make_shared<fakes::ManualClock>();
    App app;
    std::vector<std::string> calls; // what the flows asked of the window, in order
    std::map<WindowHandle, std::string> boxes;
    // The build's own origin: the browser is only ever sent there.
    std::string origin = VELQUIN_SERVICE_ORIGIN;

    void SetUp() override {
        APIClientOptions o;
        o.origin = origin;
        o.stateFolder = folder.path / "Velquin";
        o.transport = transport(service);
        o.protection = fakes::protection(std::make_shared<fakes::Protection>());
        o.clock = fakes::clock(time);
        app.client = newAPIClient(std::move(o));

        app.email = handle(1);
        app.password = handle(2);
        app.link = handle(3);
        app.recovery = handle(4);
        app.submit = handle(5);
        app.passkey = handle(6);

        auto& w = app.host;
        w.layout = [this](App&) { calls.push_back("layout"); };
        w.show = [this] { calls.push_back("show"); };
        w.invalidate = [this] { calls.push_back("invalidate"); };
        w.redraw = [this] { calls.push_back("redraw"); };
        w.focus = [this](WindowHandle h) { calls.push_back("focus " + nameOf(h)); };
        w.showScrollBar = [this](bool on) { calls.push_back(on ? "scrollbar on" : "scrollbar off"); };
        w.getText = [this](WindowHandle h) { return boxes[h]; };
        w.getSecret = [this](WindowHandle h) { return Secret(boxes[h]); };
        w.setText = [this](WindowHandle h, std::string_view text) { boxes[h] = std::string(text); };
        w.openURL = [this](std::string_view url) { calls.push_back("open " + std::string(url)); };
        w.message = [this](WindowHandle, std::string_view title, std::string_view text, bool error) {
            calls.push_back((error ? "error " : "info ") + std::string(title) + ": " + std::string(text));
        };
        w.updateBrushes = [this](App& a) { calls.push_back("brushes " + a.theme.BG); };
        w.preferDarkMenus = [this](bool dark) { calls.push_back(dark ? "dark menus" : "light menus"); };
        w.updateMenuChecks = [this](App&) { calls.push_back("menu checks"); };
        installFlows(app);
    }

    // Every task started by the flows holds the client until it has queued its continuation, so
    // once the App is the only owner left and the queue is drained, nothing can touch it again.
    void TearDown() override {
        service->close();
        const bool quiet = until(
            [&] {
                if (app.connectionCancel) app.connectionCancel();
                return app.client.use_count() == 1 && asyncQueue().size() == 0;
            },
            20000);
        drainAsync();
        ASSERT_TRUE(quiet) << "background tasks still running at the end of the test";
    }

    std::string nameOf(WindowHandle h) const {
        if (h == app.email) return "email";
        if (h == app.password) return "password";
        if (h == app.link) return "link";
        if (h == app.recovery) return "recovery";
        if (h == app.submit) return "submit";
        if (h == app.passkey) return "passkey";
        return "other";
    }

    // Plays the UI thread until `done` holds; false after `ms`.
    template <class F> bool until(F done, int ms = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            drainAsync();
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(1ms);
        }
    }

    // Plays the UI thread until every task has handed its continuation back and it has run.
    bool settle(int ms = 5000) {
        return until([&] { return app.client.use_count() == 1 && asyncQueue().size() == 0; }, ms);
    }

    bool sawCall(const std::string& call) const {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    // Main screen with `items` as the list, reached through a stored session.
    void signIn(const std::string& listBody) {
        service->push("session", ok(R"({"ok":true,"csrf":"t1"})"));
        service->push("list", ok(listBody));
        showOfflineAndWait();
    }
    void showOfflineAndWait() {
        showOffline(app);
        ASSERT_TRUE(until([&] { return app.authenticated; }));
        ASSERT_TRUE(settle());
        calls.clear();
    }
};

} // namespace rig
