// requestJSONContext: the envelope of every request and how each answer becomes an object or
// an error; the connectivity and session tests; the cancellation context.
#include "fakes.h"

#include <gtest/gtest.h>

namespace {

using namespace velquin;
using fakes::json;

// One scripted answer and what the client must make of it. The status, code and message are those
// of the resulting error, which can differ from what was sent: a 303 to /login/ is reported as 401
// with the code "session".
struct Outcome {
    const char* name;
    const char* method;
    const char* path;
    // What the fake service hands back for the single request of the row.
    fakes::Reply reply;
    // When true, the error members of the row are not looked at; such rows leave them empty or
    // zero.
    bool ok;
    const char* message; // for errors
    int status;
    const char* code;
    // Expected for 408, 429 and the 5xx answers, and for no other status in the table, whether or
    // not the body could be read as JSON.
    bool connectivity;
    // False where the status or the Location header settles the result by itself: 401, 407 and a
    // 303 whose Location starts with /login/.
    bool bodyRead;
};

class Answers : public testing::TestWithParam<Outcome> {};

// Spaces are legal JSON padding, so an object followed by this text stays valid JSON and only the
// size limit can refuse it. It must stay longer than kMaxResponseBody, or the cut-off rows would
// no longer test the cut.
const std::string kHuge(9 * 1024 * 1024, ' ');

TEST_P(Answers, BecomeObjectOrError) {
    const Outcome& c = GetParam();
    fakes::Rig rig;
    auto client = rig.client();
    // The answer is queued before the request is made, because the fake replies from what was
    // pushed.
    rig.service->push(c.reply);
    const Json body{{"x", 1}};
    // Only POST rows carry a body. The method is compared as a string_view, since comparing two
    // const char pointers would compare addresses.
    auto result = client->requestJSONContext(backgroundContext(), c.method, c.path,
                                             std::string_view(c.method) == "POST" ? &body : nullptr, nullptr);
    // The test has to stop here on a mismatch, as the code below reads either the value or the
    // error. The failure text asks for the error only when there is one.
    ASSERT_EQ(result.has_value(), c.ok) << (result ? "" : result.error().text);
    // Counts how often the answer's body was read, which proves that an answer settled by its
    // status or headers leaves the body alone.
    EXPECT_EQ(rig.service->reads(), c.bodyRead ? 1 : 0);
    if (c.ok) {
        EXPECT_TRUE(boolv(*result, "ok"));
        return;
    }
    const Error& e = result.error();
    // Every failure in this table comes from an answer that did arrive, so the kind is api, even
    // for an unreadable body.
    ASSERT_EQ(e.kind, ErrorKind::api);
    // The same text must appear in the member, in Error() and in the outer error, so a caller can
    // show any of them.
    EXPECT_EQ(e.api.Message, c.message);
    EXPECT_EQ(e.api.Error(), c.message);
    EXPECT_EQ(e.text, c.message);
    EXPECT_EQ(e.api.Status, c.status);
    EXPECT_EQ(e.api.Code, c.code);
    EXPECT_EQ(isConnectivityError(e), c.connectivity);
    // Goes by the status in the error, not the one on the wire: the 200 HTML page on the sign-in
    // path becomes 401 and so counts as an expired session.
    EXPECT_EQ(isSessionError(e), c.status == 401);
}

// These texts are compared exactly, so a change of wording in the client must be made here too.
const char* kExpired = "Your session expired. Sign in again.";
const char* kInvalid = "The server returned an invalid response.";
const char* kRefused = "Unable to complete the request.";
const char* kProxy = "Your proxy requires sign-in. Velquin cannot connect through it.";

// The rows rank the checks. An unreadable answer on a path containing /login/ means an expired
// session, unless its status is 408, 429 or 5xx, which stays an invalid response and a
// connectivity error. In the last row {"ok":true} takes 11 bytes, so padding of kMaxResponseBody -
// 11 gives a body of exactly the limit, which is still accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, Answers,
    testing::Values(
        Outcome{"ok", "GET", "/native/session/", json(200, R"({"ok":true,"csrf":"t"})"), true, "", 0, "",
                false, true},
        Outcome{"ok_201", "POST", "/app/api/", json(201, R"({"ok":true})"), true, "", 0, "", false, true},
        Outcome{"refused_with_message", "POST", "/app/api/",
                json(200, R"({"ok":false,"message":"No such code.","error":"not_found"})"), false,
                "No such code.", 200, "not_found", false, true},
        Outcome{"ok_as_text_is_refusal", "POST", "/app/api/", json(200, R"({"ok":"true"})"), false, kRefused,
                200, "", false, true},
        Outcome{"message_kept_untrimmed", "POST", "/app/api/",
                json(400, R"({"ok":false,"message":"  spaced  "})"), false, "  spaced  ", 400, "", false,
                true},
        Outcome{"empty_or_non_text_members", "POST", "/app/api/", json(400, R"({"message":"","error":7})"),
                false, kRefused, 400, "", false, true},
        Outcome{"non_text_message", "POST", "/app/api/", json(400, R"({"message":5,"error":"e"})"), false,
                kRefused, 400, "e", false, true},
        Outcome{"too_many_requests", "POST", "/app/api/", json(429, R"({"ok":false})"), false, kRefused, 429,
                "", true, true},
        Outcome{"request_timeout", "POST", "/app/api/", json(408, R"({"ok":false})"), false, kRefused, 408,
                "", true, true},
        Outcome{"not_found", "POST", "/app/api/", json(404, R"({"ok":false})"), false, kRefused, 404, "",
                false, true},
        Outcome{"server_error_even_with_ok", "POST", "/app/api/", json(500, R"({"ok":true})"), false,
                kRefused, 500, "", true, true},
        Outcome{"bad_gateway_html", "GET", "/native/session/", json(502, "<html>Bad gateway</html>"), false,
                kInvalid, 502, "", true, true},
        Outcome{"unauthorized_body_unread", "POST", "/app/api/", json(401, R"({"ok":true})"), false, kExpired,
                401, "session", false, false},
        // A proxy that wants credentials is no expired session, on the sign-in path or elsewhere.
        Outcome{"proxy_wants_credentials_on_sign_in", "POST", "/native/login/",
                json(407, "<html>Proxy Authentication Required</html>"), false, kProxy, 407,
                "proxy", false, false},
        Outcome{"proxy_wants_credentials", "GET", "/native/session/", json(407, ""), false,
                kProxy, 407, "proxy", false, false},
        Outcome{"see_other_login_with_query", "GET", "/native/session/",
                json(303, "", {{"Location", "/login/?next=/app/"}}), false, kExpired, 401, "session", false,
                false},
        Outcome{"see_other_absolute_login", "GET", "/native/session/",
                json(303, "", {{"location", "https://svc.example.test/login/"}}), false, kInvalid, 303, "",
                false, true},
        Outcome{"see_other_prefix_is_case_sensitive", "GET", "/native/session/",
                json(303, "", {{"Location", "/LOGIN/"}}), false, kInvalid, 303, "", false, true},
        Outcome{"sign_in_answered_with_html", "POST", "/native/login/", json(200, "<html>sign in</html>"),
                false, kExpired, 401, "session", false, true},
        Outcome{"sign_in_not_found_page", "POST", "/native/login/", json(404, "<html>Not found</html>"),
                false, kExpired, 401, "session", false, true},
        // A gateway's or proxy's page on the sign-in path is an unreachable service, not a
        // redirect to sign in.
        Outcome{"sign_in_bad_gateway_page", "POST", "/native/login/", json(502, "<html>Bad gateway</html>"),
                false, kInvalid, 502, "", true, true},
        Outcome{"sign_in_unavailable_page", "POST", "/native/login/", json(503, "Service Unavailable"), false,
                kInvalid, 503, "", true, true},
        Outcome{"sign_in_server_error_empty", "POST", "/native/login/", json(500, ""), false, kInvalid, 500,
                "", true, true},
        Outcome{"sign_in_too_many_requests_page", "POST", "/native/login/",
                json(429, "<html>Slow down</html>"), false, kInvalid, 429, "", true, true},
        Outcome{"sign_in_request_timeout_page", "POST", "/native/login/", json(408, "<html>Timeout</html>"),
                false, kInvalid, 408, "", true, true},
        Outcome{"sign_in_unavailable_with_json", "POST", "/native/login/",
                json(503, R"({"ok":false,"message":"Down for maintenance.","error":"maintenance"})"), false,
                "Down for maintenance.", 503, "maintenance", true, true},
        Outcome{"login_anywhere_in_the_path_gateway_page", "GET", "/app/login/x",
                json(504, "<html>Timeout</html>"), false, kInvalid, 504, "", true, true},
        Outcome{"login_anywhere_in_the_path_html", "GET", "/app/login/x", json(200, "<html>sign in</html>"),
                false, kExpired, 401, "session", false, true},
        Outcome{"null_is_an_empty_object", "POST", "/app/api/", json(200, "null"), false, kRefused, 200, "",
                false, true},
        Outcome{"array_is_invalid", "POST", "/app/api/", json(200, "[1]"), false, kInvalid, 200, "", false,
                true},
        Outcome{"number_is_invalid", "POST", "/app/api/", json(200, "5"), false, kInvalid, 200, "", false,
                true},
        Outcome{"empty_body_is_invalid", "POST", "/app/api/", json(200, ""), false, kInvalid, 200, "", false,
                true},
        Outcome{"cut_off_at_the_limit", "POST", "/app/api/",
                json(200, R"({"ok":true,"pad":")" + kHuge + "\"}"), false, kInvalid, 200, "", false, true},
        // Cut off at the limit is unreadable even when the part read is a whole object.
        Outcome{"cut_off_after_a_whole_object", "POST", "/app/api/", json(200, R"({"ok":true})" + kHuge),
                false, kInvalid, 200, "", false, true},
        Outcome{"sign_in_cut_off_after_a_whole_object", "POST", "/native/login/",
                json(200, R"({"ok":true,"csrf":"t"})" + kHuge), false, kExpired, 401, "session", false, true},
        Outcome{"gateway_cut_off_after_a_whole_object", "GET", "/native/session/",
                json(502, R"({"ok":false})" + kHuge), false, kInvalid, 502, "", true, true},
        Outcome{"exactly_at_the_limit", "POST", "/app/api/",
                json(200, R"({"ok":true})" + std::string(kMaxResponseBody - 11, ' ')), true, "", 0, "", false,
                true}),
    [](const auto& info) { return std::string(info.param.name); });

// Separates errors before the answer from errors while its body is read. A transport failure keeps
// its kind when sending fails, but turns into a plain error, not a connectivity one, once headers
// have arrived. A deadline stays a deadline in both places.
TEST(Request, FailuresWithoutAnAnswerAreConnectivityErrorsUnlessTheBodyBreaks) {
    struct Case {
        fakes::Reply reply;
        ErrorKind kind;
        bool connectivity;
    };
    // Each variant starts from a good 200 answer and adds a single error, so that error alone
    // explains the result.
    fakes::Reply noAnswer = json(200, "");
    noAnswer.sendError = transportError("connection refused");
    fakes::Reply timedOut = json(200, "");
    timedOut.sendError = deadlineError();
    fakes::Reply cancelled = json(200, "");
    cancelled.sendError = cancelledError();
    // Here the headers arrive and the failure comes only when the body is read.
    fakes::Reply bodyBroke = json(200, "");
    bodyBroke.bodyError = transportError("connection reset");
    fakes::Reply bodyLate = json(200, "");
    bodyLate.bodyError = deadlineError();
    for (const auto& c :
         {Case{noAnswer, ErrorKind::transport, true}, Case{timedOut, ErrorKind::deadline, true},
          Case{cancelled, ErrorKind::cancelled, true}, Case{bodyBroke, ErrorKind::plain, false},
          Case{bodyLate, ErrorKind::deadline, true}}) {
        // A fresh rig for each case keeps cookies and queued answers of one case out of the next.
        fakes::Rig rig;
        auto client = rig.client();
        rig.service->push(c.reply);
        auto r = client->requestJSON("GET", "/native/session/", nullptr, nullptr);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, c.kind) << r.error().text;
        EXPECT_EQ(isConnectivityError(r.error()), c.connectivity) << r.error().text;
    }
}

// Checks the request as the transport receives it, once with a body and extra headers and once
// with neither.
TEST(Request, EnvelopeCarriesBaseHeadersCompactBodyAndCallerHeadersLast) {
    fakes::Rig rig;
    auto client = rig.client();
    // Two answers for the two requests below, used in the order they were pushed.
    rig.service->push(json(200, R"({"ok":true})"));
    rig.service->push(json(200, R"({"ok":true})"));
    const Json body{{"action", "list"}, {"n", 1.5}};
    // The lower-case name is deliberate: it must replace the client's own Accept header, because
    // header names are compared without regard to case.
    const HttpHeaders extra{{"accept", "text/plain"}, {"X-CSRF-Token", "tok"}};
    ASSERT_TRUE(client->requestJSON("POST", "/app/api/", &body, &extra));
    ASSERT_TRUE(client->requestJSON("GET", "/native/session/", nullptr, nullptr));

    const auto sent = rig.service->requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].url, "https://svc.example.test/app/api/");
    // Compact JSON, with no spaces between members, and 1.5 written as it was given.
    EXPECT_EQ(sent[0].body, R"({"action":"list","n":1.5})");
    EXPECT_EQ(headerValue(sent[0].headers, "User-Agent"), "VelquinWindowsNative/1.0.1");
    // Asks for all values, not just the first: an appended header would leave two Accept lines and
    // still pass a check of one.
    EXPECT_EQ(headerValues(sent[0].headers, "Accept"), std::vector<std::string>{"text/plain"});
    EXPECT_EQ(headerValue(sent[0].headers, "Content-Type"), "application/json");
    EXPECT_EQ(headerValue(sent[0].headers, "X-CSRF-Token"), "tok");

    EXPECT_EQ(sent[1].method, "GET");
    EXPECT_EQ(sent[1].body, "");
    EXPECT_EQ(headerValue(sent[1].headers, "Accept"), "application/json");
    // Without a body there is no Content-Type at all, which an empty value would not prove.
    EXPECT_TRUE(headerValues(sent[1].headers, "Content-Type").empty());
}

// The midpoint is the average of the client's clock before sending and after the headers arrive:
// (1000 + 1003) / 2 = 1001.5. It overwrites a member of the same name in the answer, here 5, so
// the service cannot supply its own.
TEST(Request, MidpointIsBetweenSendAndHeadersAndReplacesTheServicesMember) {
    fakes::Rig rig;
    auto client = rig.client();
    rig.time->now = 1'000;
    // Moves the fake clock while the request is under way; without this both readings would be
    // 1000 and the average would prove nothing.
    rig.service->onSend = [&] { rig.time->now = 1'003; }; // the answer's headers arrive 3 ms later
    rig.service->push(json(200, R"({"ok":true,"_client_midpoint_ms":5,"server_time_ms":1700000000000})"));
    auto r = client->requestJSON("GET", "/native/session/", nullptr, nullptr);
    ASSERT_TRUE(r);
    // The half millisecond must survive, so the member has to be a floating-point number rather
    // than a rounded integer.
    EXPECT_TRUE(member(*r, "_client_midpoint_ms").is_number_float());
    EXPECT_EQ(num(*r, "_client_midpoint_ms"), 1001.5);
    // The service's other members pass through unchanged.
    EXPECT_EQ(num(*r, "server_time_ms"), 1.7e12);
}

// Set-Cookie headers are taken in before the answer is judged, so even a failed request can change
// the session cookies.
TEST(Request, CookiesOfRefusedAndExpiredAnswersAreStoredToo) {
    fakes::Rig rig;
    auto client = rig.client();
    // The hardest case: the body of a 401 is not read, yet its cookie has to be kept.
    rig.service->push(json(401, "", {{"Set-Cookie", "sid=abc; Path=/"}}));
    rig.service->push(json(400, R"({"ok":false})", {{"Set-Cookie", "x=1; Path=/"}}));
    rig.service->push(json(200, R"({"ok":true})"));
    EXPECT_FALSE(client->requestJSON("GET", "/native/session/", nullptr, nullptr));
    EXPECT_FALSE(client->requestJSON("GET", "/native/session/", nullptr, nullptr));
    EXPECT_TRUE(client->requestJSON("GET", "/native/session/", nullptr, nullptr));
    // The third request shows what the first two left behind: both cookies in one header, in the
    // order they were received.
    EXPECT_EQ(headerValue(rig.service->requests()[2].headers, "Cookie"), "sid=abc; x=1");
    // The cookies went to disk as well, not only into the jar in memory.
    EXPECT_TRUE(std::filesystem::exists(rig.sessionFile()));
}

// A context that is already over is noticed before anything reaches the transport, and the error
// tells which way it ended.
TEST(Request, EndedContextSendsNothing) {
    fakes::Rig rig;
    auto client = rig.client();
    CancelSource cancel;
    cancel.cancel();
    auto r = client->requestJSONContext(cancel.context(), "GET", "/native/session/", nullptr, nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::cancelled);
    // A deadline one second in the past, with no cancellation attached, so only the clock can end
    // this one.
    auto late =
        client->requestJSONContext(Context{std::chrono::steady_clock::now() - std::chrono::seconds(1), {}},
                                   "GET", "/native/session/", nullptr, nullptr);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().kind, ErrorKind::deadline);
    EXPECT_TRUE(isConnectivityError(late.error()));
    // Covers both attempts above: neither left a trace at the fake service.
    EXPECT_TRUE(rig.service->requests().empty());
}

// The client adds its own limit of twelve seconds to a request without a deadline, and leaves a
// shorter deadline of the caller as it is.
TEST(Request, TransportSeesTheTwelveSecondLimitOrTheShorterDeadline) {
    // Shared with the lambda, which is moved into the client with the options; both sides then see
    // the same list.
    auto seen = std::make_shared<std::vector<Context>>();
    APIClientOptions o;
    fakes::TempFolder folder;
    o.origin = "https://svc.example.test";
    o.stateFolder = folder.path;
    // Records the context and fails at once, so the test measures the deadline handed over without
    // waiting for it.
    o.transport.send = [seen](const Context& ctx, const HttpRequest&) -> Result<HttpResponse> {
        seen->push_back(ctx);
        return std::unexpected(transportError("down"));
    };
    auto client = newAPIClient(std::move(o));
    // Taken before the call. The client reads the clock later, so its deadline is at least this
    // time plus twelve seconds, and only a lower bound can be checked.
    const auto before = std::chrono::steady_clock::now();
    (void)client->requestJSON("GET", "/native/session/", nullptr, nullptr);
    const auto near = before + std::chrono::milliseconds(950);
    (void)client->requestJSONContext(Context{near, {}}, "GET", "/native/session/", nullptr, nullptr);
    ASSERT_EQ(seen->size(), 2u);
    ASSERT_TRUE((*seen)[0].deadline);
    EXPECT_GE(*(*seen)[0].deadline, before + std::chrono::seconds(12));
    // Exact equality holds because the caller's deadline is passed on, not worked out again from a
    // remaining time.
    EXPECT_EQ((*seen)[1].deadline, near);
}

// In order: a path without a leading slash, an empty path, an empty method, a space in the path
// and a method in lower case.
TEST(Request, InvalidRequestsAreNotSent) {
    fakes::Rig rig;
    auto client = rig.client();
    for (const auto& [method, path] : std::vector<std::pair<const char*, const char*>>{
             {"GET", "native/session/"}, {"GET", ""}, {"", "/x"}, {"GET", "/a b"}, {"get", "/x"}}) {
        auto r = client->requestJSON(method, path, nullptr, nullptr);
        ASSERT_FALSE(r);
        // A malformed request is a mistake of the caller, so it must not look like an unreachable
        // service.
        EXPECT_FALSE(isConnectivityError(r.error())) << method << " " << path;
    }
    EXPECT_TRUE(rig.service->requests().empty());
}

// The token comes from the service and is copied into a request header, where a line break would
// start a header of its own. The request is refused instead of being sent with a changed token.
TEST(Request, ATokenThatWouldBreakTheHeaderLineIsNotSent) {
    fakes::Rig rig;
    auto client = rig.client();
    // The doubled backslashes leave JSON escapes in the body; parsing it turns them into a real
    // carriage return and line feed inside the token.
    rig.service->push(json(200, "{\"ok\":true,\"csrf\":\"t\\r\\nX-Evil: 1\"}"));
    // Taking the token in succeeds; the check comes when it is about to be used.
    ASSERT_TRUE(client->resume());
    auto r = client->account("info");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::plain);
    // The one request is that of resume(); the account call stopped before the transport.
    EXPECT_EQ(rig.service->requests().size(), 1u);
}

// Too many, too large and malformed cookies must neither fail the request nor grow the jar or the
// next request without bound.
TEST(Request, HostileSetCookieHeadersNeverHurt) {
    fakes::Rig rig;
    auto client = rig.client();
    HttpHeaders flood;
    for (int i = 0; i < 2000; ++i)
        flood.push_back({"Set-Cookie", "c" + std::to_string(i) + "=v; Path=/"});
    // One cookie of 1 MiB, far above what the Cookie header checked below may hold.
    flood.push_back({"Set-Cookie", "big=" + std::string(1 << 20, 'x')});
    // The length is given because the text begins with a zero byte, which would otherwise end it
    // at once: nine bytes, from the zero to the line feed.
    flood.push_back({"Set-Cookie", std::string("\x00\xff;;==;\r\n", 9)});
    rig.service->push(json(200, R"({"ok":true})", flood));
    rig.service->push(json(200, R"({"ok":true})"));
    EXPECT_TRUE(client->requestJSON("GET", "/native/session/", nullptr, nullptr));
    EXPECT_LE(client->jar->size(), kMaxCookiesPerDomain);
    EXPECT_TRUE(client->requestJSON("GET", "/native/session/", nullptr, nullptr));
    // The limit on the jar's count alone would not bound the header's length, so that is checked
    // on the next request.
    EXPECT_LT(headerValue(rig.service->requests()[1].headers, "Cookie").size(), 4096u);
}

// HRESULT-like values with the top bit set are written as 0x and eight hex digits, small system
// codes in decimal: 0x80070005 stays hex, 12029 stays 12029.
TEST(Errors, SystemCodesAreWrittenAsPeopleLookThemUp) {
    struct Case {
        unsigned long code;
        const char* text;
    } cases[] = {
        {0x88982F07ul, "0x88982F07"}, {0x80070005ul, "0x80070005"}, {0x80004005ul, "0x80004005"},
        {12029, "12029"},             {5, "5"},                     {0, "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(velquin::systemCodeText(c.code), c.text);
}

// Wrapping puts the name of the action before the text and keeps the kind and the API details.
// Code that asks isSessionError or findAPIError sees through the wrapping; bareAPIError does not
// and returns null.
TEST(Errors, WrappingKeepsTheKindButOnlyBareAPIErrorsCountForTheHandOff) {
    const Error expired = apiError(APIError{"Your session expired. Sign in again.", 401, "session"});
    const Error wrapped = wrapError(expired, "Import Backup");
    EXPECT_EQ(wrapped.text, "Import Backup: Your session expired. Sign in again.");
    EXPECT_TRUE(isSessionError(wrapped));
    EXPECT_NE(bareAPIError(expired), nullptr);
    EXPECT_EQ(bareAPIError(wrapped), nullptr);
    EXPECT_NE(findAPIError(wrapped), nullptr);

    EXPECT_TRUE(isConnectivityError(wrapError(transportError("x"), "list")));
    EXPECT_TRUE(isConnectivityError(wrapError(apiError(APIError{"busy", 503, ""}), "list")));
    // An empty optional stands for no error, so both questions answer false.
    EXPECT_FALSE(isConnectivityError(std::optional<Error>{}));
    EXPECT_FALSE(isSessionError(std::optional<Error>{}));
    EXPECT_FALSE(isConnectivityError(fileError("disk")));
    EXPECT_FALSE(isConnectivityError(decodeError("bad")));
    // The text plays no part: a plain error that happens to read 401 is no session error.
    EXPECT_FALSE(isSessionError(plainError("401")));
}

// The condition is never true, there is no deadline, and nobody here notifies cv, so the wait can
// end only if cancelling reaches it. This holds whether the cancel comes before or during the
// wait.
TEST(Context, CancelFromAnotherThreadEndsAWait) {
    CancelSource source;
    std::mutex mu;
    std::condition_variable cv;
    std::thread canceller([&] { source.cancel(); });
    auto ended = waitWithContext(source.context(), cv, mu, [] { return false; });
    // Joined before the first ASSERT, since that may return early and destroying a joinable thread
    // ends the process.
    canceller.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->kind, ErrorKind::cancelled);
}

// An empty result means the condition became true; an error tells why the wait was given up.
TEST(Context, DeadlineEndsAWaitAndReadinessWins) {
    std::mutex mu;
    std::condition_variable cv;
    auto ended = waitWithContext(backgroundContext().withTimeout(std::chrono::milliseconds(20)), cv, mu,
                                 [] { return false; });
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->kind, ErrorKind::deadline);

    bool ready = false;
    std::thread producer([&] {
        // The flag changes under the mutex the waiter uses, so the notification cannot fall
        // between its check of the flag and its going to sleep.
        std::lock_guard lock(mu);
        ready = true;
        cv.notify_all();
    });
    EXPECT_FALSE(waitWithContext(backgroundContext(), cv, mu, [&] { return ready; }));
    producer.join();
}

// A caller can tighten a deadline but never extend it: with t set, asking for t + 5 s leaves t,
// while t - 5 s is taken.
TEST(Context, WithDeadlineOnlyMovesEarlier) {
    const auto t = std::chrono::steady_clock::now();
    const Context c{t, {}};
    EXPECT_EQ(c.withDeadline(t + std::chrono::seconds(5)).deadline, t);
    EXPECT_EQ(c.withDeadline(t - std::chrono::seconds(5)).deadline, t - std::chrono::seconds(5));
    // The background context has no deadline and no cancellation, so it is never done.
    EXPECT_FALSE(backgroundContext().done());
}

} // namespace
