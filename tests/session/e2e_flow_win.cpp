// The connection, sign-in and sync flows end to end: the program's service client (WinHTTP,
// DPAPI) over real TLS to the stand-in service on loopback. The main window is a recorder; the
// test thread plays the UI thread and drains the continuation queue.
#include "service/api_win.h"
#include "service/http_winhttp_win.h"
#include "session/flow.h"
#include "session/sync.h"
#include "session/timing.h"
#include "session/async.h"
#include "tests/support/certs_win.h"
#include "tests/support/standin_win.h"
#include "tests/support/paths_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

namespace {

using namespace velquin;
using namespace std::chrono_literals;

// Turns a small number into a handle that names no real window; here it serves as a key into
// `boxes` and as the number in a recorded "focus" call.
WindowHandle handle(std::uintptr_t n) {
    return reinterpret_cast<WindowHandle>(n);
}

class EndToEnd : public testing::Test {
  protected:
    // Owned by the suite: made before its first test and deleted after its last.
    static testsupport::StandIn* service;

    static void SetUpTestSuite() {
        service = testsupport::StandIn::attachNew();
    }
    static void TearDownTestSuite() {
        delete service;
        service = nullptr;
    }

    // Parent of the App's state folder. It outlives a single App, so a second one made in the same
    // test finds the session the first one stored.
    std::filesystem::path folder;
    // Null between closeApp() and the next makeApp().
    std::unique_ptr<App> app;
    // What the flows asked of the window, in order. Tests clear it when calls from an earlier
    // stage would spoil a check.
    std::vector<std::string> calls;
    // Text of the pretend input boxes; a box no test has filled reads as empty.
    std::map<WindowHandle, std::string> boxes;

    void SetUp() override {
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_NE(service, nullptr);
        ASSERT_TRUE(service->reset());
        std::random_device rd;
        // The random part keeps runs from finding each other's stored sessions.
        folder = std::filesystem::temp_directory_path() / ("velquin-e2e-" + std::to_string(rd()));
        app = makeApp();
    }
    void TearDown() override {
        // Null when SetUp stopped early.
        if (app) {
            EXPECT_TRUE(closeApp());
        }
        // With an error code, a file that can't be removed doesn't throw out of the teardown.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // A fresh start of the program on the same state folder.
    std::unique_ptr<App> makeApp() {
        auto a = std::make_unique<App>();
        APIClientOptions o = windowsAPIClientOptions();
        o.origin = service->origin;
        o.stateFolder = folder / "Velquin";
        // Shared ownership matters to the tests: settle() and closeApp() read the use count to see
        // whether a task still holds the client.
        a->client = std::shared_ptr<APIClient>(newAPIClient(std::move(o)));
        // The numbers must differ, as they are the keys of `boxes`. Number 1 is the e-mail box,
        // hence "focus 1" in the checks.
        a->email = handle(1);
        a->password = handle(2);
        a->link = handle(3);
        a->recovery = handle(4);
        a->submit = handle(5);
        installFlows(*a);
        // Assigned after installFlows, so the recorder's members are the ones in force. They
        // capture the fixture, not the App, and so keep writing to the same `calls` when a test
        // makes a second App.
        auto& w = a->host;
        w.layout = [this](App&) { calls.push_back("layout"); };
        w.show = [this] { calls.push_back("show"); };
        w.invalidate = [this] { calls.push_back("invalidate"); };
        w.redraw = [this] { calls.push_back("redraw"); };
        w.focus = [this](WindowHandle h) {
            calls.push_back("focus " + std::to_string(reinterpret_cast<std::uintptr_t>(h)));
        };
        w.showScrollBar = [this](bool on) { calls.push_back(on ? "scrollbar on" : "scrollbar off"); };
        w.getText = [this](WindowHandle h) { return boxes[h]; };
        w.getSecret = [this](WindowHandle h) { return Secret(boxes[h]); };
        w.message = [this](WindowHandle, std::string_view title, std::string_view text, bool) {
            calls.push_back("message " + std::string(title) + ": " + std::string(text));
        };
        w.preferDarkMenus = [this](bool dark) { calls.push_back(dark ? "dark menus" : "light menus"); };
        return a;
    }

    // The window goes away: the cycle is cancelled and every task hands its continuation back.
    bool closeApp() {
        const bool quiet = until(
            [&] {
                // Repeated on every pass, because a continuation drained meanwhile may have set a
                // new cycle going.
                if (app->connectionCancel) app->connectionCancel();
                // A count of 1 means the App alone holds the client, so no task is still using it;
                // the empty queue means no continuation is waiting either.
                return app->client.use_count() == 1 && asyncQueue().size() == 0;
            },
            30000);
        // After a timeout, whatever has been queued runs while the App still exists. The App is
        // then destroyed in either case, and the result tells whether it had gone quiet.
        drainAsync();
        app.reset();
        return quiet;
    }

    // Drains before each check, so `done` sees the effect of everything queued so far. It is
    // checked at least once, even with a limit of 0, and once more after the limit has passed if
    // the last sleep ran over it.
    template <class F> bool until(F done, int ms = 15000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            drainAsync();
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(5ms);
        }
    }
    // Waits for the same quiet state as closeApp(), but cancels nothing. Tests call it before
    // comparing the log or starting the next stage, so that no late request or continuation slips
    // in.
    bool settle() {
        return until([&] { return app->client.use_count() == 1 && asyncQueue().size() == 0; });
    }

    // Needs the exact text and says nothing about order or number of calls.
    bool saw(const std::string& call) const {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    // From start-up without a stored session, through the sign-in form, to the main screen.
    void signInWithPassword() {
        showOffline(*app);
        ASSERT_TRUE(until([&] { return !app->offline; })) << app->offlineStatus;
        ASSERT_FALSE(app->authenticated);
        // The blanks and the tab are there on purpose: the service must receive the address
        // without them.
        boxes[app->email] = "  demo@velquin.test\t";
        boxes[app->password] = "velquin-demo-2fa";
        submitLogin(*app);
        ASSERT_TRUE(until([&] { return app->authenticated; })) << app->loginStatus;
        ASSERT_TRUE(settle());
    }

    // The service's own list, fetched past the App and its client, as the measure for what the App
    // holds.
    Json controlItems() { return service->call("GET", "/__control/items"); }
};

testsupport::StandIn* EndToEnd::service = nullptr;

TEST_F(EndToEnd, FirstStartShowsSignInThenTheCodesAfterSigningIn) {
    showOffline(*app);
    // Read before the first drain, so showOffline() must have set the text itself and not left it
    // to a continuation.
    EXPECT_EQ(app->offlineStatus, "Connecting to Velquin\u2026");
    ASSERT_TRUE(until([&] { return !app->offline; }));
    EXPECT_EQ(app->loginMode, SignInMode::Password);
    EXPECT_TRUE(app->loginStatus.empty());
    EXPECT_TRUE(saw("focus 1")) << "the e-mail box has the focus";

    boxes[app->email] = "  demo@velquin.test\t";
    boxes[app->password] = "velquin-demo-2fa";
    submitLogin(*app);
    // Set by submitLogin() before it returns; the answer can't have been handled yet, as nothing
    // was drained.
    EXPECT_EQ(app->loginStatus, "Signing in...");
    ASSERT_TRUE(until([&] { return app->authenticated; })) << app->loginStatus;
    ASSERT_TRUE(settle());
    EXPECT_FALSE(app->offline);

    const Json expected = controlItems();
    ASSERT_EQ(app->items.size(), member(expected, "items").size());
    EXPECT_EQ(app->revision, str(expected, "revision"));
    // Compared index by index, so the App must also keep the service's order.
    for (std::size_t i = 0; i < app->items.size(); ++i) {
        const Item& item = (*app->items[i]);
        SCOPED_TRACE(str(item, "title"));
        EXPECT_EQ(str(item, "id"), str(member(expected, "items")[i], "id"));
        EXPECT_EQ(str(item, "code").size(),
                  static_cast<std::size_t>(num(member(expected, "items")[i], "digits")));
        EXPECT_FALSE(str(item, "next_code").empty());
        EXPECT_GT(num(item, "valid_until"), 0);
    }

    const auto logins = service->requests("/native/login/");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(str(member(logins[0], "json"), "mode"), "password");
    // Typed with blanks and a tab around it, received without.
    EXPECT_EQ(str(member(logins[0], "json"), "email"), "demo@velquin.test");
    // The whole conversation: a session check that finds none, one sign-in, one list. No second
    // session check follows the sign-in.
    EXPECT_EQ(service->log(), (std::vector<std::string>{"GET /native/session/", "POST /native/login/",
                                                        "POST /app/api/ list"}));
}

TEST_F(EndToEnd, StoredSessionEntersMainWithoutTheSignInForm) {
    signInWithPassword();
    // A direct call that waits for its answer. The running App isn't told, so the theme can only
    // reach the next one from the service.
    auto chosen = app->client->api("account_settings", Json{{"theme", "Daylight"}});
    ASSERT_TRUE(chosen) << chosen.error().text;
    // Closed before the log is cleared, so that no late request of the first App is counted for
    // the second.
    ASSERT_TRUE(closeApp());
    ASSERT_TRUE(boolv(service->call("POST", "/__control/log/clear"), "ok"));

    // The first App did focus the e-mail box; left in place, that entry would fail the check
    // below.
    calls.clear();
    app = makeApp();
    showOffline(*app);
    ASSERT_TRUE(until([&] { return app->authenticated; }));
    EXPECT_EQ(app->themeId, ThemeId::Daylight) << "the settings of the session answer";
    EXPECT_TRUE(saw("light menus"));
    EXPECT_FALSE(saw("focus 1")) << "no sign-in form on the way";
    // There is no settle() before this: the items must be in place by the time `authenticated` is
    // set.
    EXPECT_FALSE(app->items.empty());
    EXPECT_EQ(service->log(), (std::vector<std::string>{"GET /native/session/", "POST /app/api/ list"}));
}

TEST_F(EndToEnd, CodesFollowTheServiceClock) {
    constexpr double offset = 3'600'000; // the service runs an hour ahead
    ASSERT_TRUE(boolv(service->call("POST", "/__control/clock", Json{{"offset_ms", offset}}), "ok"));
    signInWithPassword();
    // The 5 seconds, here in milliseconds, leave room for the time the requests take.
    EXPECT_NEAR(app->serverOffsetMs, offset, 5000);
    // On the service's clock every code is current: nothing to advance, and each has at most a
    // period left.
    EXPECT_FALSE(advanceExpiredCodes(*app).moved);
    const double nowS = serviceNowMs(*app) / 1000;
    for (const ItemRef& ref : app->items) {
        const Item& item = *ref;
        SCOPED_TRACE(str(item, "title"));
        EXPECT_GT(num(item, "valid_until") - nowS, -5);
        // A code with a 30-second period may have at most 35 seconds left. Judged by the local
        // clock, an hour behind, it would seem to have over 3600.
        EXPECT_LE(num(item, "valid_until") - nowS, itemPeriod(item) + 5);
    }
}

TEST_F(EndToEnd, PollRefreshesCodesAndFollowsAChangedList) {
    signInWithPassword();
    const std::size_t held = app->items.size();
    ASSERT_TRUE(boolv(service->call("POST", "/__control/log/clear"), "ok"));

    // First poll, nothing changed: one "codes" request carrying the held revision is enough, and
    // no list follows.
    poll(*app);
    ASSERT_TRUE(until([&] { return !app->polling; }));
    ASSERT_TRUE(settle());
    auto sent = service->requests("/app/api/");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(str(member(sent[0], "json"), "action"), "codes");
    EXPECT_EQ(str(member(sent[0], "json"), "revision"), app->revision);
    EXPECT_EQ(app->items.size(), held);

    // Added through the client without telling the App, which still holds the old revision. The
    // next poll has to notice the difference and fetch the list, two requests in all.
    auto added = app->client->api("add", Json{{"title", "Added"}, {"secret", "JBFHX9CSUMMI2IFV"}});
    ASSERT_TRUE(added) << added.error().text;
    ASSERT_TRUE(boolv(service->call("POST", "/__control/log/clear"), "ok"));
    poll(*app);
    ASSERT_TRUE(until([&] { return app->items.size() == held + 1; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(service->log(), (std::vector<std::string>{"POST /app/api/ codes", "POST /app/api/ list"}));
    EXPECT_EQ(app->revision, str(controlItems(), "revision"));
}

TEST_F(EndToEnd, LostConnectionWhileSignedInReconnects) {
    signInWithPassword();
    ASSERT_TRUE(boolv(service->call("POST", "/__control/log/clear"), "ok"));
    // Only one request fails. The poll's "codes" uses it up, so the list asked for after
    // reconnecting gets through.
    service->fault(Json{{"path", "/app/api/"}, {"status", 503}, {"count", 1}});
    poll(*app);
    ASSERT_TRUE(until([&] { return app->offline; }));
    EXPECT_FALSE(app->authenticated);
    ASSERT_TRUE(until([&] { return app->authenticated; }));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(app->offline);
    // No sign-in in between: the stored session is enough to come back.
    EXPECT_EQ(service->log(), (std::vector<std::string>{"POST /app/api/ codes", "GET /native/session/",
                                                        "POST /app/api/ list"}));
}

// A service that checks the session but keeps failing the list must not be asked in a loop:
// a refusal shows its reason on the offline screen with Retry and asks nothing more; a lost
// connection carries on the one connection cycle and then offers Retry.
TEST_F(EndToEnd, ListThatKeepsFailingIsAskedABoundedNumberOfTimes) {
    // Leaves a stored session behind, so each case below starts past the sign-in form and runs
    // straight into the failing list.
    signInWithPassword();
    ASSERT_TRUE(closeApp());
    // `seconds` is how long the App is watched, not a limit for finishing early; `maxLists` is the
    // most list requests allowed in that time.
    const struct {
        const char* name;
        Json fault;
        int seconds;
        std::size_t maxLists;
        std::string status;
    } cases[] = {
        {"refused", {{"path", "/app/api/"}, {"status", 403}, {"count", 1000},
                     {"body", R"({"ok":false,"error":"plan","message":"Your plan has ended."})"}},
         30, 1, "Your plan has ended."},
        {"unavailable", {{"path", "/app/api/"}, {"status", 503}, {"count", 1000}}, 15, 11,
         "Check your internet connection, then try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case doesn't use up its 1000 faults, and the rest would hit the next case.
        ASSERT_TRUE(boolv(service->call("POST", "/__control/faults/clear"), "ok"));
        ASSERT_TRUE(boolv(service->call("POST", "/__control/log/clear"), "ok"));
        service->fault(c.fault);
        app = makeApp();
        showOffline(*app);
        // The condition is never met, so this always runs to the end and returns false; the result
        // is dropped on purpose.
        until([] { return false; }, c.seconds * 1000); // the whole period, answering as the UI would
        EXPECT_TRUE(app->offline);
        // The cycle must have ended by itself, not merely be between two attempts.
        EXPECT_FALSE(app->connectionLoading);
        EXPECT_EQ(app->offlineStatus, c.status);
        EXPECT_LE(service->requests("/app/api/").size(), c.maxLists);
        EXPECT_LE(service->requests("/native/session/").size(), 11u);
        ASSERT_TRUE(closeApp());
    }
    ASSERT_TRUE(boolv(service->call("POST", "/__control/faults/clear"), "ok"));
}

TEST_F(EndToEnd, ConnectionCycleOutlastsAnUnansweringService) {
    struct Case {
        const char* name;
        Json fault;
        // Session checks expected: the failed ones plus the one that succeeds, so 2 drops make 3
        // and 1 stall makes 2.
        std::size_t checks;
    };
    const Case cases[] = {
        {"connection dropped twice", Json{{"path", "/native/session/"}, {"mode", "drop"}, {"count", 2}}, 3},
        {"answer held past the attempt's limit",
         Json{{"path", "/native/session/"}, {"mode", "stall"}, {"delay_ms", 3000}, {"count", 1}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(boolv(service->call("POST", "/__control/log/clear"), "ok"));
        service->fault(c.fault);
        // The same App goes through both cases. Nobody signs in, so each cycle ends at the sign-in
        // form.
        showOffline(*app);
        ASSERT_TRUE(until([&] { return !app->offline; }));
        EXPECT_FALSE(app->authenticated);
        EXPECT_EQ(service->requests("/native/session/").size(), c.checks);
        // Keeps a late request out of the next case's count.
        ASSERT_TRUE(settle());
    }
}

TEST_F(EndToEnd, ExpiredSessionReturnsToSignIn) {
    signInWithPassword();
    const auto file = folder / "Velquin" / "session.json";
    EXPECT_TRUE(std::filesystem::exists(file));
    // Ends the sessions on the service only; the App learns of it from the answer to its next
    // poll.
    ASSERT_TRUE(boolv(service->call("POST", "/__control/expire-session", Json{{"all", true}}), "ok"));
    calls.clear();
    poll(*app);
    ASSERT_TRUE(until([&] { return !app->authenticated; }));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(app->offline);
    // A session that ends during use brings back an empty form without text or message box. The
    // next test covers the other way, where the list is refused right after signing in and the
    // text does appear.
    EXPECT_TRUE(app->loginStatus.empty());
    EXPECT_TRUE(app->items.empty());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(std::any_of(calls.begin(), calls.end(),
                             [](const std::string& s) { return s.starts_with("message"); }));
}

TEST_F(EndToEnd, ExpiredSessionOnEnteringShowsTheExpiryText) {
    // Aimed at the list: the sign-in goes to another path and succeeds, then the first request
    // under /app/api/ is told 401.
    service->fault(Json{{"path", "/app/api/"}, {"status", 401}, {"count", 1}});
    showOffline(*app);
    ASSERT_TRUE(until([&] { return !app->offline; }));
    boxes[app->email] = "demo@velquin.test";
    boxes[app->password] = "velquin-demo-2fa";
    submitLogin(*app);
    ASSERT_TRUE(until([&] { return app->loginStatus == "Your session expired. Sign in again."; }))
        << app->loginStatus;
    ASSERT_TRUE(settle());
    EXPECT_FALSE(app->authenticated);
    EXPECT_FALSE(app->offline);
    // The sign-in had been accepted, yet no session file may remain after the 401.
    EXPECT_FALSE(std::filesystem::exists(folder / "Velquin" / "session.json"));
}

TEST_F(EndToEnd, SignInWithALinkCodeAndARefusedPassword) {
    showOffline(*app);
    ASSERT_TRUE(until([&] { return !app->offline; }));

    // What the service says to a wrong password, asked directly.
    APIClientOptions o = windowsAPIClientOptions();
    o.origin = service->origin;
    // A folder of its own keeps this client away from the App's session file.
    o.stateFolder = folder / "other";
    auto other = newAPIClient(std::move(o));
    auto refused = other->login("password", Json{{"email", "demo@velquin.test"}, {"password", "wrong"}});
    ASSERT_FALSE(refused);
    ASSERT_FALSE(refused.error().text.empty());

    boxes[app->email] = "demo@velquin.test";
    boxes[app->password] = "wrong";
    submitLogin(*app);
    ASSERT_TRUE(until([&] { return app->loginStatus != "Signing in..."; }));
    // Compared with the service's own answer, so a change in its wording doesn't break the test.
    EXPECT_EQ(app->loginStatus, refused.error().text);
    EXPECT_FALSE(app->authenticated);

    const Json link = service->call("POST", "/__control/link-code", Json{{"email", "demo@velquin.test"}});
    ASSERT_TRUE(boolv(link, "ok")) << link.dump();
    // Must be taken as a click on the link tab, since submitLogin() goes by the mode shown.
    ASSERT_TRUE(onModeTabClick(*app, 250, 200, 500));
    EXPECT_EQ(app->loginMode, SignInMode::Link);
    // Blank and line end imitate a pasted code; the sign-in has to succeed in spite of them.
    boxes[app->link] = " " + str(link, "link_code") + "\r\n";
    submitLogin(*app);
    ASSERT_TRUE(until([&] { return app->authenticated; })) << app->loginStatus;
    EXPECT_FALSE(app->items.empty());
}

} // namespace
