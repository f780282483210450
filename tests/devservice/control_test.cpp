// The test control interface and the request log.
#include <gtest/gtest.h>

#include "tests/devservice/service_test_support.h"

namespace devservice::testing {
namespace {

TEST(Control, RefusesRequestsWithoutTheToken) {
    Harness h;
    // The first round sends no token header at all. The second sends a token whose last letter is
    // in the wrong case, so the comparison has to be exact.
    for (const char* token : {"", "control-tokeN"}) {
        Request r = makeRequest("GET", "/__control/health", "");
        if (*token) r.headers.push_back({"X-Control-Token", token});
        const Response answer = h.send(r);
        EXPECT_EQ(answer.status, 403);
        EXPECT_EQ(bodyOf(answer)["error"], "control_token");
    }
    // The harness's control() adds the right token, which the tests below rely on.
    EXPECT_EQ(h.control("GET", "/__control/health").status, 200);
}

TEST(Control, FaultAnswersTheNextNRequestsToItsPathThenLetsThemThrough) {
    Harness h;
    // The harness is not signed in here, so the service's own answer to this path is 401. That
    // makes it easy to tell the planted 502 answers from the real one that follows them.
    ASSERT_EQ(h.control("POST", "/__control/fault",
                        {{"path", "/native/session/"},
                         {"count", 2},
                         {"status", 502},
                         {"body", "<html>bad gateway</html>"},
                         {"content_type", "text/html"},
                         {"delay_ms", 250}})
                  .status,
              200);
    for (int i = 0; i < 2; ++i) {
        const Response r = h.get("/native/session/");
        EXPECT_EQ(r.status, 502);
        EXPECT_EQ(r.body, "<html>bad gateway</html>");
        EXPECT_EQ(r.header("Content-Type"), "text/html");
        // The delay is reported as a number on the answer, so the test can check it without
        // waiting.
        EXPECT_EQ(r.delayMs, 250);
    }
    EXPECT_EQ(h.get("/native/session/").status, 401) << "the fault is used up";
    EXPECT_EQ(h.get("/native/session/").delayMs, 0);
}

TEST(Control, AFaultPathEndingInAStarCoversEveryPathUnderIt) {
    Harness h;
    // The count of 2 is spent by the two requests under the prefix, one of them for the bare
    // prefix itself. The request without the final slash does not match and must not use up a
    // turn, or the third request below would already get through.
    h.control("POST", "/__control/fault", {{"path", "/app/export/*"}, {"count", 2}, {"status", 418}});
    EXPECT_NE(h.get("/app/export").status, 418) << "not under /app/export/";
    EXPECT_EQ(h.get("/app/export/a1b2").status, 418);
    EXPECT_EQ(h.get("/app/export/").status, 418);
    EXPECT_NE(h.get("/app/export/c3").status, 418) << "the fault is used up";
}

TEST(Control, DropAndStallAreHandedToTheSocketLayer) {
    Harness h;
    ASSERT_EQ(h.login().status, 200);
    // Two faults wait on the same path. They are used in the order they were set, and without a
    // count each one serves a single request, so the first list is dropped and the second is
    // stalled.
    h.control("POST", "/__control/fault", {{"path", "/app/api/"}, {"mode", "drop"}});
    h.control("POST", "/__control/fault", {{"path", "/app/api/"}, {"mode", "stall"}, {"delay_ms", 3000}});
    const Response dropped = h.api({{"action", "list"}});
    EXPECT_TRUE(dropped.drop);
    const Response stalled = h.api({{"action", "list"}});
    EXPECT_FALSE(stalled.drop);
    EXPECT_EQ(stalled.delayMs, 3000);
    EXPECT_EQ(stalled.status, 200) << "a stalled request is still served";
    EXPECT_EQ(bodyOf(stalled)["items"].size(), 3u);
    // Method filter: a GET does not use up a POST fault.
    h.control("POST", "/__control/fault",
              {{"path", "/native/session/"}, {"method", "POST"}, {"status", 500}});
    EXPECT_EQ(h.get("/native/session/").status, 200);
    // One fault is left: the POST fault that the GET did not touch. The drop and the stall are
    // gone, so clearing removes exactly one.
    EXPECT_EQ(bodyOf(h.control("GET", "/__control/faults"))["faults"].size(), 1u);
    EXPECT_EQ(bodyOf(h.control("POST", "/__control/faults/clear"))["cleared"], 1);
}

TEST(Control, AFaultForOneActionLetsTheOthersPass) {
    Harness h;
    ASSERT_EQ(h.login().status, 200);
    // All actions share the path /app/api/, so this fault is chosen by the action named in the
    // request body. The codes request must pass without using it up.
    h.control("POST", "/__control/fault", {{"path", "/app/api/"}, {"action", "list"}, {"status", 500}});
    EXPECT_EQ(h.api({{"action", "codes"}, {"revision", ""}}).status, 200) << "another action";
    EXPECT_EQ(h.api({{"action", "list"}}).status, 500);
    EXPECT_EQ(h.api({{"action", "list"}}).status, 200) << "the fault is used up";
}

TEST(Control, TruncateAndOversizeSpoilTheAnswerBody) {
    struct Case {
        const char* name;
        json fault;
        int status;
        bool processed;      // the request reached the service's logic
        // -2 and -3 stand for lengths that are not known until the real answer exists: half of it,
        // and all of it but one byte.
        long truncateTo;     // -1: sent whole
        // Zero means the size is not checked, because the length of the real answer is not fixed
        // here.
        std::size_t size;    // of the body announced
    };
    const std::string own = R"({"ok":true,"items":[]})";
    // own is 22 bytes long, so cutting it in half sends 11. A keep_bytes of 1 << 20 is longer than
    // the real answer and is lowered to one byte less than the whole. The default oversize is
    // 8388609 bytes.
    const Case cases[] = {
        {"truncate cuts the real answer in half", {{"mode", "truncate"}}, 200, true, -2, 0},
        {"truncate keeps the bytes asked for", {{"mode", "truncate"}, {"keep_bytes", 7}}, 200, true, 7, 0},
        {"truncate never sends the whole body", {{"mode", "truncate"}, {"keep_bytes", 1 << 20}}, 200, true, -3, 0},
        {"truncate of a body of its own", {{"mode", "truncate"}, {"body", own}, {"status", 502}}, 502, false,
         static_cast<long>(own.size() / 2), own.size()},
        {"oversize is one byte over 8 MiB by default", {{"mode", "oversize"}}, 200, false, -1, 8u * 1024 * 1024 + 1},
        {"oversize of a given size and object", {{"mode", "oversize"}, {"size", 100}, {"body", own}}, 200, false, -1,
         100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each case keeps a fault left over from one case away from the next.
        Harness h;
        ASSERT_EQ(h.login().status, 200);
        json fault = c.fault;
        fault["path"] = "/app/api/";
        ASSERT_EQ(h.control("POST", "/__control/fault", fault).status, 200);
        const Response r = h.api({{"action", "list"}});
        EXPECT_EQ(r.status, c.status);
        EXPECT_FALSE(r.drop);
        if (c.size) {
            EXPECT_EQ(r.body.size(), c.size);
        }
        // The body stays whole even when it is to be cut; the cut is given by truncateTo alone.
        // That is why a truncated answer can still be parsed and measured here.
        const auto parsed = parseObject(r.body);
        if (c.processed) {
            ASSERT_TRUE(parsed) << "the real answer is sent as the service made it";
            EXPECT_EQ((*parsed)["items"].size(), 3u);
            const long whole = static_cast<long>(r.body.size());
            // Turns the two markers into real lengths; any other value is used as it stands. An
            // answer of 901 bytes, for example, would give 450 for half and 900 for all but one
            // byte.
            const long expected = c.truncateTo == -2 ? whole / 2 : c.truncateTo == -3 ? whole - 1 : c.truncateTo;
            EXPECT_EQ(r.truncateTo, expected);
        } else if (c.truncateTo >= 0) {
            EXPECT_EQ(r.body, own);
            EXPECT_EQ(r.truncateTo, c.truncateTo);
        } else {
            // Whole and well formed: a client that read past its limit would accept it.
            ASSERT_TRUE(parsed);
            EXPECT_EQ((*parsed)["ok"], true);
            EXPECT_EQ(r.truncateTo, -1);
        }
        EXPECT_EQ(h.api({{"action", "list"}}).truncateTo, -1) << "the fault is used up";
    }
    Harness h;
    // A mode the service does not know is refused when the fault is set, so a misspelt one cannot
    // pass unnoticed as a fault that does nothing.
    EXPECT_EQ(h.control("POST", "/__control/fault", {{"path", "/app/api/"}, {"mode", "shorten"}}).status, 400);
}

TEST(Control, PaddedObjectsHaveExactlyTheSizeAskedFor) {
    // The objects cover the shapes padding has to cope with: no members, one member, and white
    // space between the braces. The result must still parse as an object.
    for (const std::string& object : {std::string("{}"), std::string(R"({"ok":true})"), std::string("{ }")}) {
        for (const std::size_t size : {std::size_t{40}, std::size_t{1000}}) {
            const std::string padded = paddedObject(object, size);
            EXPECT_EQ(padded.size(), size) << object;
            EXPECT_TRUE(parseObject(padded)) << object;
        }
    }
    // The object has 11 bytes, more than the 4 asked for, and must not be cut. Text that is not an
    // object is filled up with spaces instead: 8 characters and 4 spaces make 12.
    EXPECT_EQ(paddedObject(R"({"ok":true})", 4), R"({"ok":true})") << "already longer: unchanged";
    EXPECT_EQ(paddedObject("not json", 12), "not json    ");
}

TEST(Control, ClockOffsetMovesTheServiceClockAndTheCodes) {
    Harness h;
    ASSERT_EQ(h.login().status, 200);
    const json before = bodyOf(h.api({{"action", "list"}}));
    // The offset is added to the harness clock, which itself stays where it is. 90 s is exactly
    // three 30 s steps, so valid_until moves by 90 wherever in its window the first reading fell.
    const Response set = h.control("POST", "/__control/clock", {{"offset_ms", 90000}});
    EXPECT_EQ(bodyOf(set)["server_time_ms"], h.clockMs + 90000);
    const json after = bodyOf(h.api({{"action", "list"}}));
    EXPECT_EQ(after["server_time_ms"], h.clockMs + 90000);
    EXPECT_EQ(after["items"][0]["valid_until"].get<std::int64_t>() -
                  before["items"][0]["valid_until"].get<std::int64_t>(),
              90);
    // advance_ms adds to the offset already set and may be negative: 90000 - 30000 = 60000.
    h.control("POST", "/__control/clock", {{"advance_ms", -30000}});
    EXPECT_EQ(bodyOf(h.control("GET", "/__control/clock"))["offset_ms"], 60000);
}

TEST(Control, ExpireSessionEndsTheChosenSessions) {
    Harness h;
    ASSERT_EQ(h.login().status, 200);
    const std::string older = h.cookie;
    // Gives the two sign-ins different times, so it is clear which session is the latest.
    h.advance(1000);
    ASSERT_EQ(h.login().status, 200);
    EXPECT_EQ(bodyOf(h.control("POST", "/__control/expire-session", {{"latest", true}}))["expired"], 1);
    EXPECT_EQ(h.get("/native/session/").status, 401);
    // Ending the latest session must leave the older one working, so its cookie is put back to ask
    // again.
    h.cookie = older;
    EXPECT_EQ(h.get("/native/session/").status, 200);
    // The answer is 1 and not 2, because the latest session has already ended and is not counted a
    // second time.
    EXPECT_EQ(bodyOf(h.control("POST", "/__control/expire-session", {{"all", true}}))["expired"], 1);
    EXPECT_EQ(h.get("/native/session/").status, 401);
}

TEST(Control, EndRecentAuthKeepsTheSessionButAsksForThePasswordAgain) {
    Harness h;
    ASSERT_EQ(h.login().status, 200);
    // The address is written in another case than the account's, and the account must still be
    // found.
    h.control("POST", "/__control/end-recent-auth", {{"email", "DEMO@velquin.test"}});
    EXPECT_EQ(bodyOf(h.api({{"action", "auth_recent_status"}}))["recent_auth"], false);
    EXPECT_EQ(h.api({{"action", "list"}}).status, 200);
}

TEST(Control, ResetReturnsToTheSeed) {
    Harness h;
    ASSERT_EQ(h.login().status, 200);
    ASSERT_EQ(h.api({{"action", "delete"}, {"id", 1}}).status, 200);
    ASSERT_EQ(h.api({{"action", "account_settings"}, {"theme", "Ember"}}).status, 200);
    // Together with the deleted entry and the changed theme, this gives the reset three different
    // things to undo.
    h.control("POST", "/__control/clock", {{"offset_ms", 5000}});

    // Keeping the sessions lets the same cookie read the list afterwards and see the seeded state.
    ASSERT_EQ(h.control("POST", "/__control/reset", {{"keep_sessions", true}}).status, 200);
    const json list = bodyOf(h.api({{"action", "list"}}));
    EXPECT_EQ(list["items"].size(), 3u);
    EXPECT_EQ(list["settings"]["theme"], "Midnight");
    // Equal to the harness clock with nothing added, so the 5 s offset is gone.
    EXPECT_EQ(list["server_time_ms"], h.clockMs);
    EXPECT_EQ(bodyOf(h.control("GET", "/__control/items"))["items"].size(), 3u);

    ASSERT_EQ(h.control("POST", "/__control/reset").status, 200);
    EXPECT_EQ(h.get("/native/session/").status, 401) << "sessions go unless kept";
}

TEST(Control, LinkCodeFromTheControlInterfaceSignsIn) {
    Harness h;
    // The code is made through the control interface and spent in a login request that carries no
    // cookie, so the code alone has to sign in.
    const std::string code = bodyOf(h.control("POST", "/__control/link-code", json::object()))["link_code"];
    const Response r =
        h.send(makeRequest("POST", "/native/login/", json{{"mode", "link"}, {"code", code}}.dump()));
    EXPECT_EQ(r.status, 200);
}

TEST(Control, RequestLogShowsWhatWasSentButNoCredential) {
    Harness h;
    ASSERT_EQ(h.login().status, 200);
    // The same secret is sent twice, once as a bare member and once inside a provisioning link,
    // because hiding it by member name would not be enough for the link.
    const std::string secret = "MFRGGZDFMZTWQ2LKNNWG23TPOBYXE43U";
    ASSERT_EQ(h.api({{"action", "add"}, {"title", "T"}, {"secret", secret}}).status, 200);
    ASSERT_EQ(h.api({{"action", "add"}, {"title", "U"}, {"otpauth_uri", "otpauth://totp/x?secret=" + secret}})
                  .status,
              200);
    // The answers to these logins are ignored: what matters is how the requests are logged,
    // whether or not they succeed.
    h.send(makeRequest(
        "POST", "/native/login/",
        json{{"mode", "recovery"}, {"email", kDemoEmail}, {"recovery_code", kRecoveryCode}}.dump()));
    h.send(makeRequest("POST", "/native/login/", json{{"mode", "link"}, {"code", "WXYZ-2345"}}.dump()));
    // A JSON body declared as a form, and a real form.
    h.send(makeRequest(
        "POST", "/native/login/",
        json{{"mode", "password"}, {"email", kDemoEmail}, {"password", "form-typed secret"}}.dump(),
        {{"Content-Type", "application/x-www-form-urlencoded"}}));
    h.send(makeRequest("POST", "/app/export/", "backup_password=backup+pass+phrase%21&csrf=x",
                       {{"Content-Type", "application/x-www-form-urlencoded"}}));
    h.control("GET", "/__control/health");

    const json log = bodyOf(h.control("GET", "/__control/log"));
    const std::string dump = log.dump();
    // The cookie's name stays readable in the log, so the search uses just the part after the "=".
    const std::string cookieValue = h.cookie.substr(h.cookie.find('=') + 1);
    // Fragments are searched for as well as whole values, so a partly hidden password is found
    // too. The form password is looked for both as sent, with "+", and as decoded, with a space.
    for (const std::string& credential :
         {std::string(kDemoPassword), secret, std::string(kRecoveryCode), std::string("WXYZ-2345"),
          std::string("form-typed"), std::string("backup+pass"), std::string("backup pass"), cookieValue}) {
        EXPECT_EQ(dump.find(credential), std::string::npos) << credential;
    }
    const json& requests = log["requests"];
    // The seven are the sign-in, two adds, the recovery login, the link login, the JSON body
    // declared as a form, and the export form.
    ASSERT_EQ(requests.size(), 7u) << "control requests are not logged";
    EXPECT_EQ(requests[0]["path"], "/native/login/");
    EXPECT_EQ(requests[0]["json"]["password"], "<redacted 15 bytes>");
    EXPECT_EQ(requests[0]["json"]["email"], kDemoEmail);
    EXPECT_EQ(requests[1]["json"]["action"], "add");
    EXPECT_EQ(requests[1]["headers"]["Cookie"], "velquin_session=<redacted>");
    EXPECT_EQ(requests[1]["headers"]["X-CSRF-Token"], h.csrf);
    EXPECT_EQ(requests[1]["headers"]["Origin"], kOrigin);
    // The count is that of the decoded value: "backup pass phrase!" has 19 bytes, while its
    // encoded form has 21.
    EXPECT_EQ(requests[6]["form"]["backup_password"], "<redacted 19 bytes>");
    EXPECT_EQ(requests[6]["form"]["csrf"], "x");

    // since leaves out the entry with that number, so one further request gives a list of exactly
    // one. Reading the log adds nothing to it, as control requests are not recorded.
    const std::int64_t last = log["last_seq"];
    h.get("/native/session/");
    EXPECT_EQ(bodyOf(h.control("GET", "/__control/log?since=" + std::to_string(last)))["requests"].size(),
              1u);
    h.control("POST", "/__control/log/clear");
    EXPECT_TRUE(bodyOf(h.control("GET", "/__control/log"))["requests"].empty());
}

TEST(Control, OriginAnswersAsAnotherLoopbackPortUntilSetAgainAndRefusesOthers) {
    Harness h;
    ASSERT_EQ(h.login().status, 200);
    // Refused in turn: the wrong scheme, an empty port, a path after the port, a host that is not
    // loopback, and a port of six digits.
    for (const char* bad : {"http://localhost:1", "https://localhost:", "https://localhost:1/x",
                            "https://evil.example:443", "https://localhost:123456"}) {
        EXPECT_EQ(h.control("POST", "/__control/origin", {{"origin", bad}}).status, 400) << bad;
    }
    const Response set = h.control("POST", "/__control/origin", {{"origin", "https://localhost:8444"}});
    ASSERT_EQ(set.status, 200);
    EXPECT_EQ(bodyOf(set)["origin"], "https://localhost:8444");

    // The client's Origin no longer matches; one sent as the new origin does.
    EXPECT_EQ(bodyOf(h.api({{"action", "list"}}))["error"], "origin_mismatch");
    // Built by hand because h.api() sends the old origin. Origin and Referer both name the new
    // port, while the cookie and token are those of the session opened before the change, which
    // stays valid.
    Request r = makeRequest("POST", "/app/api/", json{{"action", "list"}}.dump(),
                            {{"Content-Type", "application/json"},
                             {"Origin", "https://localhost:8444"},
                             {"Referer", "https://localhost:8444/app/"},
                             {"X-CSRF-Token", h.csrf},
                             {"Cookie", h.cookie}});
    const json listed = bodyOf(h.send(r));
    EXPECT_EQ(listed["ok"], true) << listed.dump();
    // Absolute icon addresses follow the new origin too, so they are not fixed to the one the
    // service started with.
    EXPECT_EQ(listed["items"][1]["icon_uri"], "https://localhost:8444/static/icons/chat.webp");

    // This reset restores the seed and ends the sessions, but the origin is not part of what it
    // undoes.
    EXPECT_EQ(h.control("POST", "/__control/reset").status, 200);
    EXPECT_EQ(bodyOf(h.control("GET", "/__control/origin"))["origin"], "https://localhost:8444")
        << "reset keeps it";
}

} // namespace
} // namespace devservice::testing
