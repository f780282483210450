// The connection cycle, the sign-in flow and the moves between the three screens.
#include "session/flow.h"

#include "tests/session/session_rig.h"

namespace rig {
namespace {

const std::string kConnecting = "Connecting to Velquin\u2026";
const std::string kCheckConnection = "Check your internet connection, then try again.";
const std::string kNoConnection = "No Internet Connection. Check Wi-Fi or mobile data, then try again.";
const std::string kExpired = "Your session expired. Sign in again.";

// One item is enough for the flow to enter main. The tests read revision "r1" and code "123456"
// back from the app to prove that this very answer was applied.
const char* kOneItem = R"({"ok":true,"revision":"r1","items":[{"id":1,"title":"Mail","code":"123456"}]})";

using FlowTest = SessionTest;

// connectionCancel is checked as a truth value: it is set while there are attempts to stop and
// empty otherwise. The exact text matters too, because some waits below compare offlineStatus with
// kConnecting to tell a cycle in progress from an ended one.
void expectConnecting(const App& app) {
    EXPECT_TRUE(app.offline);
    EXPECT_FALSE(app.authenticated);
    EXPECT_TRUE(app.connectionLoading);
    EXPECT_TRUE(app.connectionCancel);
    EXPECT_EQ(app.offlineStatus, kConnecting);
}

// Shares offline and authenticated with expectConnecting; the loading flag, the empty cancel and
// the text tell the two states apart.
void expectOffline(const App& app) {
    EXPECT_TRUE(app.offline);
    EXPECT_FALSE(app.authenticated);
    EXPECT_FALSE(app.connectionLoading);
    EXPECT_FALSE(app.connectionCancel);
    EXPECT_EQ(app.offlineStatus, kCheckConnection);
}

// status is the line expected under the form, empty when the user has nothing to be told. Mode and
// items are checked as well, so leftovers from an earlier sign-in attempt or from the main screen
// fail here.
void expectSignIn(const App& app, const std::string& status) {
    EXPECT_FALSE(app.offline);
    EXPECT_FALSE(app.authenticated);
    EXPECT_FALSE(app.connectionLoading);
    EXPECT_TRUE(app.offlineStatus.empty());
    EXPECT_EQ(app.loginMode, SignInMode::Password);
    EXPECT_EQ(app.loginStatus, status);
    EXPECT_TRUE(app.items.empty());
}

// Pins the two-step entry: the session answer brings the settings, and the list answer brings the
// change of screen. Between the two the user must not see an empty main screen.
TEST_F(FlowTest, StoredValidSessionAppliesSettingsThenEntersMainWhenTheListArrives) {
    service->push("session",
                  ok(R"({"ok":true,"csrf":"t1","settings":{"theme":"daylight","density":"Compact"}})"));
    // The held answer keeps the list request open until service->open("list"), which makes the
    // moment between the two answers observable.
    service->push("list", held("list", ok(kOneItem)));

    showOffline(app);
    expectConnecting(app);
    EXPECT_EQ(calls, (std::vector<std::string>{"layout", "show", "invalidate"}));

    // The session answer is in; the list is not: still the connecting screen, settings applied.
    ASSERT_TRUE(until([&] { return service->count("list") == 1 && !app.connectionLoading; }));
    EXPECT_TRUE(app.offline);
    EXPECT_FALSE(app.authenticated);
    EXPECT_EQ(app.offlineStatus, kConnecting);
    // The text still says connecting, but the cancel is already gone: it belongs to the session
    // attempts, and those are over.
    EXPECT_FALSE(app.connectionCancel);
    EXPECT_EQ(app.themeId, ThemeId::Daylight);
    EXPECT_EQ(app.density, Density::Compact);

    // Entering main logs the same three calls as opening the offline screen, so the log has to be
    // emptied for the later comparison to prove anything.
    calls.clear();
    service->open("list");
    ASSERT_TRUE(until([&] { return app.authenticated; }));
    EXPECT_FALSE(app.offline);
    EXPECT_TRUE(app.offlineStatus.empty());
    ASSERT_EQ(app.items.size(), 1u);
    EXPECT_EQ(str((*app.items[0]), "code"), "123456");
    EXPECT_EQ(app.revision, "r1");
    EXPECT_EQ(calls, (std::vector<std::string>{"layout", "show", "invalidate"}));
    EXPECT_FALSE(sawCall("focus submit")) << "a successful cycle must not end like a failed one";
    EXPECT_EQ(service->count("session"), 1);
}

// Both answers mean that nobody is signed in: a plain 401, and a redirect to the sign-in page.
// Neither may be treated as a lost connection and tried again.
TEST_F(FlowTest, SessionCheckWithoutValidSessionShowsSignInAndForgetsTheCookies) {
    struct Case {
        const char* name;
        Answer answer;
    };
    const Case cases[] = {
        {"status 401", status(401, R"({"ok":false})")},
        {"redirect to the sign-in page", redirect("/login/?next=/native/session/")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One cookie goes in before each case, so the later size of 0 shows that it was removed
        // and not that the jar was empty all along.
        app.client->jar->setCookies(origin + "/", {sessionCookie()});
        // Mode and status get values that sign-in must reset, while the typed e-mail must survive
        // the move.
        app.loginMode = SignInMode::Recovery;
        app.loginStatus = "old";
        boxes[app.email] = "typed@example.test";
        calls.clear();
        service->push("session", c.answer);

        showOffline(app);
        ASSERT_TRUE(until([&] { return !app.offline; }));
        ASSERT_TRUE(settle());
        expectSignIn(app, "");
        EXPECT_FALSE(app.connectionCancel);
        EXPECT_EQ(app.client->jar->size(), 0u);
        EXPECT_EQ(boxes[app.email], "typed@example.test");
        // The first three calls come from opening the connecting screen, the other five from the
        // move to sign-in. They are the same five that
        // ShowLoginCleansTheStateAndTheCredentialsButKeepsTheEmail expects from showLogin alone.
        EXPECT_EQ(calls, (std::vector<std::string>{"layout", "show", "invalidate", "scrollbar off", "layout",
                                                   "show", "invalidate", "focus email"}));
        EXPECT_EQ(service->count("list"), 0);
    }
}

// The list is fetched after a session check or after a sign-in, and its failure is sorted the same
// way on both paths. A 401 goes to sign-in, a 503 or no network starts connecting again, and
// another refusal or an unreadable answer stops on the offline screen with its reason.
TEST_F(FlowTest, ListFetchFailureOnEnteringGoesToSignInBackToConnectingOrShowsTheRefusal) {
    enum Outcome { Expired, Reconnects, Refused };
    struct Case {
        const char* name;
        bool viaSignIn;
        Answer list;
        Outcome outcome;
    };
    const Case cases[] = {
        {"expired after the session check", false, status(401), Expired},
        {"expired after signing in", true, status(401), Expired},
        {"service unavailable after the session check", false, status(503, R"({"ok":false})"), Reconnects},
        {"refused after signing in", true, status(404, R"({"ok":false,"message":"No such thing."})"), Refused},
        {"refused after the session check", false, status(403, R"({"ok":false,"message":"Plan ended."})"), Refused},
        {"not JSON after the session check", false, ok("<html>maintenance</html>"), Refused},
        {"unreachable after signing in", true, unreachable(), Reconnects},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.cycleStartedAt = {}; // each case begins long after any earlier cycle
        // The service's counts run on through all cases, so each case compares with the count it
        // started from.
        const int sessionChecks = service->count("session");
        app.client->jar->setCookies(origin + "/", {sessionCookie()});
        // The list answer is queued before the flow starts, because the flow asks for the list by
        // itself as soon as the session check or the sign-in is accepted.
        service->push("list", c.list);
        if (c.viaSignIn) {
            showLogin(app);
            service->push("login", ok(R"({"ok":true,"csrf":"t2"})"));
        } else {
            // Only this path makes a session check of its own. That one extra request is why the
            // expected counts below differ by one between the two paths.
            service->push("session", ok(R"({"ok":true,"csrf":"t1"})"));
        }
        const bool expired = c.outcome == Expired;
        // A lost connection starts a new cycle, whose session check stays in flight.
        if (c.outcome == Reconnects) service->push("session", held("never", ok(R"({"ok":true})")));
        if (c.viaSignIn)
            submitLogin(app);
        else
            showOffline(app);
        // What the start of the flow logged is dropped, so the focus calls checked below come from
        // the outcome.
        calls.clear();
        if (c.outcome == Refused) {
            // The reason on the offline screen, Retry offered, and no new cycle: a refusal would
            // only come back at once.
            ASSERT_TRUE(until([&] { return app.offline && !app.connectionLoading && !app.offlineStatus.empty() &&
                                           app.offlineStatus != kConnecting; }));
            ASSERT_TRUE(settle());
            // A refusal adds no session check. After signing in the count stays where it was; on
            // the other path it is one higher, for the check that led to the list.
            EXPECT_EQ(service->count("session"), sessionChecks + (c.viaSignIn ? 0 : 1));
            // The reason must be the refusal's own. The general advice to check the connection
            // would mislead a user whose connection works.
            EXPECT_NE(app.offlineStatus, kCheckConnection);
            EXPECT_FALSE(app.connectionCancel);
            EXPECT_TRUE(sawCall("focus submit"));
            EXPECT_EQ(app.client->jar->size(), 1u) << "a refusal keeps the session";
        } else if (expired) {
            // The wait is on the text because the sign-in path begins on the sign-in screen, where
            // the screen flags could already look right before the list has failed.
            ASSERT_TRUE(until([&] { return app.loginStatus == kExpired; }));
            ASSERT_TRUE(settle());
            expectSignIn(app, kExpired);
            // An expired session is of no more use, so its cookie goes. The refused and
            // reconnecting cases keep theirs.
            EXPECT_EQ(app.client->jar->size(), 0u);
            EXPECT_EQ(calls.back(), "invalidate");
            EXPECT_TRUE(sawCall("focus email"));
        } else {
            // Signing in makes no session check, so the new cycle's check is the first one: plus
            // 1. On the other path the check that led to the list comes before it: plus 2.
            ASSERT_TRUE(
                until([&] { return service->count("session") == sessionChecks + (c.viaSignIn ? 1 : 2); }));
            drainAsync();
            expectConnecting(app);
            EXPECT_EQ(app.client->jar->size(), 1u) << "a lost connection keeps the session";
            EXPECT_FALSE(sawCall("focus email"));
            // Back to a clean slate for the next case.
            app.connectionCancel();
            // The held answer is not opened, so only the cancel ends this cycle. Without it the
            // next case would start inside a running cycle, where showOffline does nothing.
            ASSERT_TRUE(until([&] { return !app.connectionLoading; }));
            ASSERT_TRUE(settle());
        }
        EXPECT_FALSE(app.authenticated);
    }
}

// The task queues two continuations for the UI thread, first the session answer and then the
// completion of the cycle. If the completion ran first, or acted after an answer, the offline
// screen would replace the one the answer had chosen.
TEST_F(FlowTest, ResultHandlerRunsBeforeTheCycleCompletes) {
    service->push("session", status(401));
    showOffline(app);
    // Let the task finish without playing the UI thread: both continuations wait in the queue.
    ASSERT_TRUE(fakes::eventually([&] { return app.client.use_count() == 1; }));
    // A use count of 1 means that app alone still holds the client, so the task has let go of it
    // and will queue nothing more. The queue can then be counted and played by hand.
    ASSERT_EQ(asyncQueue().size(), 2u);

    auto first = asyncQueue().tryTake();
    ASSERT_TRUE(first);
    first->fn();
    // The answer itself ends the loading state; it does not wait for the completion behind it.
    EXPECT_FALSE(app.connectionLoading);
    EXPECT_FALSE(app.offline) << "the first continuation is the session answer: sign-in screen";
    // The whole call log is kept, so a completion that merely laid out or redrew the screen again
    // would also be noticed.
    const auto before = calls;
    auto second = asyncQueue().tryTake();
    ASSERT_TRUE(second);
    second->fn();
    EXPECT_EQ(calls, before) << "the completion of a cycle that got an answer changes nothing";
    expectSignIn(app, "");
}

// Impatient clicks must not multiply requests. The held session answer keeps the cycle running
// while Retry, Enter and showOffline are all tried.
TEST_F(FlowTest, RetryAndEnterDuringACycleStartNoSecondCycle) {
    service->push("session", held("session", ok(R"({"ok":true,"csrf":"t1"})")));
    service->push("list", ok(kOneItem));
    showOffline(app);
    ASSERT_TRUE(until([&] { return service->count("session") == 1; }));
    // An arbitrary mark: a showOffline that went ahead and then started no cycle would still be
    // caught by the changed scroll position.
    app.scrollY = 7;
    calls.clear();

    retryOffline(app); // the Retry button
    retryOffline(app); // Enter
    showOffline(app);
    EXPECT_EQ(app.scrollY, 7) << "showOffline does nothing at all while a cycle runs";
    EXPECT_TRUE(calls.empty());

    service->open("session");
    ASSERT_TRUE(until([&] { return app.authenticated; }));
    ASSERT_TRUE(settle());
    // Counted after the cycle has entered main and settled, so a second cycle that was merely put
    // off would show up here too.
    EXPECT_EQ(service->count("session"), 1);
    EXPECT_EQ(service->count("list"), 1);
}

// A cycle can be cancelled in two places: inside a request that gets no answer, and in the pause
// between two attempts. Both must end on the ordinary offline screen.
TEST_F(FlowTest, CancellingACycleStopsItsAttempts) {
    struct Case {
        const char* name;
        Answer first;
    };
    const Case cases[] = {
        {"during an attempt", silent()},
        {"while waiting for the next attempt", unreachable()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = service->count("session");
        service->push("session", c.first);
        // Any further attempt would find an answer and be counted, so an attempt loop that
        // outlived the cancel could not go unnoticed.
        service->always("session", unreachable());
        showOffline(app);
        // The cancel must come after the first attempt has reached the service, or the case would
        // test a cycle that had not asked anything yet.
        ASSERT_TRUE(until([&] { return service->count("session") == before + 1; }));
        calls.clear();

        app.connectionCancel(); // the window goes away
        ASSERT_TRUE(until([&] { return !app.connectionLoading; }));
        ASSERT_TRUE(settle());
        expectOffline(app);
        // There is no "show" here, unlike at the start of a cycle: the offline screen is already
        // up and only its contents change. The focus goes to the button that offers Retry.
        EXPECT_EQ(calls, (std::vector<std::string>{"layout", "invalidate", "focus submit"}));
        // The task has ended (its completion ran), so no attempt can follow.
        EXPECT_EQ(service->count("session"), before + 1);
    }
}

TEST_F(FlowTest, RetryOnTheOfflineScreenStartsANewCycle) {
    // A check that gets no answer holds the first cycle open until the cancel, which brings the
    // app to the offline screen without waiting out all eleven seconds.
    service->push("session", silent());
    showOffline(app);
    ASSERT_TRUE(until([&] { return service->count("session") == 1; }));
    app.connectionCancel();
    ASSERT_TRUE(until([&] { return !app.connectionLoading; }));
    ASSERT_TRUE(settle());
    expectOffline(app);

    service->push("session", ok(R"({"ok":true,"csrf":"t1"})"));
    service->push("list", ok(kOneItem));
    calls.clear();
    retryOffline(app);
    expectConnecting(app);
    EXPECT_EQ(calls, (std::vector<std::string>{"layout", "show", "invalidate"}));
    ASSERT_TRUE(until([&] { return app.authenticated; }));
    // One check belongs to the cancelled cycle and one to the retry, which got its answer at the
    // first attempt.
    EXPECT_EQ(service->count("session"), 2);
}

// One failure must not end the cycle: the second attempt finds the service back and goes on to the
// list as a first success would.
TEST_F(FlowTest, ServiceBackDuringACycleEndsItAtTheNextAttempt) {
    service->push("session", unreachable());
    service->push("session", ok(R"({"ok":true,"csrf":"t1"})"));
    service->push("list", ok(kOneItem));
    showOffline(app);
    ASSERT_TRUE(until([&] { return app.authenticated; }));
    ASSERT_TRUE(settle());
    const auto checks = service->requests("session");
    ASSERT_EQ(checks.size(), 2u);
    // The bound is 900ms and not a full second, which leaves room for the time the first request
    // took to arrive.
    EXPECT_GE(checks[1].at - checks[0].at, 900ms) << "attempts are a second apart";
    for (const auto& s : checks) {
        ASSERT_TRUE(s.timeLeft);
        // An attempt is given less than its second, so one that hangs is over before the next is
        // due. At 950ms the two cannot overlap.
        EXPECT_LE(*s.timeLeft, 950ms);
    }
}

// The one slow case: a whole cycle of eleven seconds.
// A service that answers the session check but fails every list fetch must not be asked in a
// tight loop: the failures carry on the cycle that began, once a second, and after its eleven
// seconds the user sees the offline screen with Retry.
TEST_F(FlowTest, ListThatKeepsFailingIsAskedAtMostOnceASecondUntilTheCycleEnds) {
    app.client->jar->setCookies(origin + "/", {sessionCookie()});
    // The session check succeeds every time and the list fails every time. If each success counted
    // as a fresh start, the eleven seconds would begin anew and the cycle would not end.
    service->always("session", ok(R"({"ok":true,"csrf":"t1"})"));
    service->always("list", status(503, R"({"ok":false})"));
    showOffline(app);
    // Loading is also false while a list request is open, so the text is needed to recognise the
    // real end. The limit of 15000 ms leaves four seconds beyond the cycle.
    ASSERT_TRUE(until([&] { return !app.connectionLoading && app.offlineStatus == kCheckConnection; }, 15000));
    ASSERT_TRUE(settle());
    EXPECT_EQ(app.offlineStatus, kCheckConnection);
    // One attempt a second for eleven seconds gives at most 11. Slow answers can only lower the
    // number, hence an upper bound and no exact count.
    EXPECT_LE(service->count("session"), 11);
    EXPECT_LE(service->count("list"), 11);
    EXPECT_GE(service->count("list"), 2) << "a lost connection is still retried within the cycle";
}

// Runs a full cycle in which no attempt succeeds, each kind of failure appearing once before the
// service stays unreachable. None of them may end the cycle early or lead to sign-in.
TEST_F(FlowTest, ElevenFailedAttemptsEndOnTheOfflineScreen) {
    service->push("session", unreachable());
    service->push("session", status(503, R"({"ok":false})"));
    // The same 403 from the list would stop the cycle with its message. From the session check it
    // counts as one more failed attempt.
    service->push("session", status(403, R"({"ok":false,"message":"Forbidden."})"));
    service->push("session", ok(R"({"ok":false})")); // a 200 that says no is a refusal, not "signed out"
    service->push("session", silent());
    service->push("session", status(502, "<html>Bad gateway</html>"));
    // The six answers above serve attempts 1 to 6; this one serves 7 to 11.
    service->always("session", unreachable());
    const auto start = std::chrono::steady_clock::now();
    showOffline(app);

    ASSERT_TRUE(until([&] { return !app.connectionLoading; }, 20000));
    ASSERT_TRUE(settle());
    expectOffline(app);
    // The eleven attempts start at seconds 0 to 10, and the last one's second is waited out too,
    // so the cycle takes at least 11 seconds.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 11s);
    EXPECT_EQ(calls.back(), "focus submit");
    const auto checks = service->requests("session");
    ASSERT_EQ(checks.size(), 11u);
    for (std::size_t k = 0; k < checks.size(); ++k) {
        SCOPED_TRACE(k);
        // Attempt k may not come before second k: the first at once, the last, k = 10, no earlier
        // than ten seconds after the start. Measuring from the start keeps small delays from
        // adding up unseen.
        EXPECT_GE(checks[k].at - start, std::chrono::seconds(k));
        ASSERT_TRUE(checks[k].timeLeft);
        EXPECT_LE(*checks[k].timeLeft, 950ms);
    }
    EXPECT_EQ(service->count("list"), 0);
}

// All four boxes are filled for every mode, so the exact comparison of the body also proves that a
// mode sends none of the other modes' fields.
TEST_F(FlowTest, SignInSendsTheFieldsOfItsModeTrimmedAsTheModeSays) {
    boxes[app.email] = " \tuser@example.test \n";
    // Blanks can be part of a password, so this one must arrive as typed. The other three boxes
    // are trimmed.
    boxes[app.password] = "  pass word  ";
    // A no-break space in front and an ideographic space behind, as pasted text may carry them:
    // trimming has to know more than the ASCII blanks.
    boxes[app.link] = "\u00a0 1234-5678\u3000";
    boxes[app.recovery] = "  AAAA-BBBB  ";
    struct Case {
        SignInMode mode;
        Json expected;
    };
    const Case cases[] = {
        {SignInMode::Password,
         Json{{"mode", "password"}, {"email", "user@example.test"}, {"password", "  pass word  "}}},
        {SignInMode::Link, Json{{"mode", "link"}, {"code", "1234-5678"}}},
        {SignInMode::Recovery,
         Json{{"mode", "recovery"}, {"email", "user@example.test"}, {"recovery_code", "AAAA-BBBB"}}},
    };
    // A refusal keeps the app on the form and the boxes filled, so the three modes can be sent one
    // after the other.
    service->always("login", status(403, R"({"ok":false,"message":"No."})"));
    for (const auto& c : cases) {
        SCOPED_TRACE(rowOf(c.mode).name);
        const std::size_t before = service->requests("login").size();
        app.loginMode = c.mode;
        submitLogin(app);
        ASSERT_TRUE(until([&] { return service->requests("login").size() == before + 1; }));
        EXPECT_EQ(service->requests("login").back().body, c.expected);
        ASSERT_TRUE(settle());
    }
}

// A refusal shows the service's own words, or a general sentence if it sent none. An unavailable
// or overloaded service reads as no connection, even when it sent a message, and a 200 that is no
// JSON reads as an expired session.
TEST_F(FlowTest, SignInOutcomesShowUnderTheForm) {
    struct Case {
        const char* name;
        Answer answer;
        std::string status;
    };
    const Case cases[] = {
        {"refused with a message", status(403, R"({"ok":false,"message":"  Wrong e-mail or password. "})"),
         "  Wrong e-mail or password. "},
        {"refused without a message", status(400, R"({"ok":false})"), "Unable to complete the request."},
        {"service unavailable", status(503, R"({"ok":false,"message":"Down for maintenance."})"),
         kNoConnection},
        {"too many requests", status(429, R"({"ok":false})"), kNoConnection},
        {"no network", unreachable(), kNoConnection},
        {"answer that is no JSON", status(200, "<html></html>"), kExpired},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the status of the case before, which could otherwise pass for this one's result.
        showLogin(app);
        service->push("login", c.answer);
        calls.clear();
        submitLogin(app);
        EXPECT_EQ(app.loginStatus, "Signing in...");
        // Submitting redraws the status line and nothing more: no layout and no change of focus
        // while the user waits.
        EXPECT_EQ(calls, std::vector<std::string>{"invalidate"});
        ASSERT_TRUE(until([&] { return app.loginStatus != "Signing in..."; }));
        ASSERT_TRUE(settle());
        EXPECT_EQ(app.loginStatus, c.status);
        EXPECT_FALSE(app.offline);
        EXPECT_FALSE(app.authenticated);
        EXPECT_EQ(calls.back(), "invalidate");
        // A sign-in that was not accepted must not go on to fetch the list.
        EXPECT_EQ(service->count("list"), 0);
    }
}

TEST_F(FlowTest, AcceptedSignInVerifiesThenEntersMain) {
    showLogin(app);
    boxes[app.email] = "user@example.test";
    boxes[app.password] = "secret";
    // The sign-in names one theme and the list another, so the final theme shows which answer was
    // applied last.
    service->push("login", ok(R"({"ok":true,"csrf":"t9","settings":{"theme":"Ember"}})"));
    service->push("list", held("list", ok(R"({"ok":true,"revision":"r7","items":[{"id":"a"},{"id":"b"}],
        "settings":{"theme":"Violet"}})")));
    submitLogin(app);
    // The held list keeps the app in this state: accepted, but still on the sign-in screen until
    // the list is there.
    ASSERT_TRUE(until([&] { return app.loginStatus == "Verifying account..."; }));
    EXPECT_FALSE(app.authenticated);
    EXPECT_FALSE(app.offline);
    ASSERT_TRUE(until([&] { return service->count("list") == 1; }));
    EXPECT_EQ(app.client->csrfToken(), "t9");
    EXPECT_EQ(service->count("session"), 0) << "the token of the sign-in answer is used";

    // Checked while the list is still held: the box is emptied on acceptance, not only once main
    // opens.
    EXPECT_EQ(boxes[app.password], "") << "the password is gone from its box once accepted";
    EXPECT_EQ(boxes[app.email], "user@example.test");
    service->open("list");
    ASSERT_TRUE(until([&] { return app.authenticated; }));
    EXPECT_EQ(app.items.size(), 2u);
    EXPECT_EQ(app.revision, "r7");
    EXPECT_EQ(app.themeId, ThemeId::Violet) << "the list answer's settings";
}

TEST_F(FlowTest, ShowLoginCleansTheStateAndTheCredentialsButKeepsTheEmail) {
    // Each field starts with a value that differs from its clean one, so a reset that is left out
    // fails its own check below.
    app.authenticated = true;
    app.offlineStatus = "x";
    app.polling = true;
    app.items = {std::make_shared<Item>(Json{{"id", 1}})};
    app.revision = "r1";
    app.loginMode = SignInMode::Link;
    app.loginStatus = "old";
    app.scrollY = 40;
    app.maxScroll = 80;
    boxes[app.email] = "kept@example.test";
    boxes[app.password] = "typed before the sign-out";
    boxes[app.recovery] = "AAAA-BBBB";
    boxes[app.link] = "1234-5678";
    showLogin(app);
    EXPECT_FALSE(app.authenticated);
    EXPECT_FALSE(app.offline);
    EXPECT_TRUE(app.offlineStatus.empty());
    EXPECT_FALSE(app.polling);
    EXPECT_TRUE(app.items.empty());
    EXPECT_TRUE(app.revision.empty());
    EXPECT_EQ(app.loginMode, SignInMode::Password);
    EXPECT_TRUE(app.loginStatus.empty());
    EXPECT_EQ(app.scrollY, 0);
    EXPECT_EQ(app.maxScroll, 0);
    EXPECT_EQ(boxes[app.email], "kept@example.test");
    // Enter on this screen must not sign straight back in with what was typed before.
    EXPECT_EQ(boxes[app.password], "");
    EXPECT_EQ(boxes[app.recovery], "");
    EXPECT_EQ(boxes[app.link], "");
    // The scrollbar goes before the layout, which then works with the full width, and the focus
    // comes last, when the e-mail box is on screen.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"scrollbar off", "layout", "show", "invalidate", "focus email"}));
}

TEST_F(FlowTest, ModeTabsSwitchTheSignInForm) {
    // The rows fit three tabs 120 wide with gaps of 5: 3 * 120 + 2 * 5 = 370, and 250 - 185 = 65.
    // Password then covers x 65 to 184, Link 190 to 309 and Recovery 315 to 434. The band reaches
    // from y 176 to 218.
    constexpr int width = 500; // tabs centred on 250
    constexpr SignInMode P = SignInMode::Password, L = SignInMode::Link, R = SignInMode::Recovery;
    struct Case {
        int x, y;
        SignInMode startMode;
        std::optional<SignInMode> mode; // nothing: outside the band, nothing happens
        // The box that gets the focus: link for the Link form, email for the other two. Null in
        // the rows where nothing happens.
        const char* focus;
    };
    const Case cases[] = {
        {65, 200, L, P, "email"},
        {184, 176, L, P, "email"},
        {190, 218, P, L, "link"},
        {309, 200, P, L, "link"},
        {315, 200, P, R, "email"},
        {434, 200, L, R, "email"},
        {188, 200, P, P, "email"}, // gap between the first two tabs: mode stays
        {188, 200, L, L, "link"},
        {312, 200, R, R, "email"},
        {64, 200, L, L, "link"},
        {435, 200, P, P, "email"},
        {250, 175, P, std::nullopt, nullptr},
        {250, 219, P, std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " from " << rowOf(c.startMode).name);
        app.loginMode = c.startMode;
        app.loginStatus = "status";
        calls.clear();
        const bool handled = onModeTabClick(app, c.x, c.y, width);
        if (!c.mode) {
            EXPECT_FALSE(handled);
            EXPECT_EQ(app.loginMode, c.startMode);
            EXPECT_EQ(app.loginStatus, "status");
            EXPECT_TRUE(calls.empty());
            // Leaving here also keeps the null focus of these rows away from the std::string built
            // below, which would be undefined behaviour.
            continue;
        }
        // A click in a gap or beside the tabs still counts as handled while y is in the band: the
        // mode stays, but the status is cleared and the focus set again.
        EXPECT_TRUE(handled);
        EXPECT_EQ(app.loginMode, *c.mode);
        EXPECT_TRUE(app.loginStatus.empty());
        EXPECT_EQ(calls, (std::vector<std::string>{"layout", std::string("focus ") + c.focus, "invalidate"}));
    }

    // The point used below lies in the middle of the Link tab, so only the offline flag can be the
    // reason for the refusal.
    app.offline = true;
    app.loginMode = SignInMode::Password;
    EXPECT_FALSE(onModeTabClick(app, 250, 200, width)) << "no tabs on the offline screen";
    EXPECT_EQ(app.loginMode, SignInMode::Password);
}

// The passkey is used in the browser and the app takes the code that comes out of it, so the
// button has to leave the Link form ready and say what to do next.
TEST_F(FlowTest, PasskeyButtonOpensTheBrowserAndSwitchesToLinkCode) {
    app.loginStatus = "old";
    onPasskeyButton(app);
    EXPECT_EQ(app.loginMode, SignInMode::Link);
    EXPECT_EQ(app.loginStatus,
              "Sign in with your passkey in the browser, choose Link New Device, then paste the "
              "one-time code here.");
    EXPECT_EQ(calls, (std::vector<std::string>{"layout", "open " + origin + "/login/", "invalidate"}));
}

} // namespace
} // namespace rig
