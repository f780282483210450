// Sessions as a real service enforces them: cookie, CSRF, same origin, expiry, recent sign-in.
#include <gtest/gtest.h>

#include "tests/devservice/service_test_support.h"

namespace devservice::testing {
namespace {

// The refusal still has a JSON body with a message, so a client can show a reason and not just a
// status.
TEST(Session, CheckWithoutACookieIs401WithAJsonRefusal) {
    Harness h;
    const Response r = h.get("/native/session/");
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(bodyOf(r)["ok"], false);
    EXPECT_FALSE(bodyOf(r).value("message", "").empty());
}

// Follows one sign-in from the login answer to the session check, which must return the same token
// that login gave and the settings from the seed.
TEST(Session, PasswordSignInSetsASecureCookieAndTheSessionAnswersWithTokenAndSettings) {
    Harness h;
    const Response r = h.login();
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(bodyOf(r)["ok"], true);
    EXPECT_FALSE(h.csrf.empty());
    std::string setCookie;
    for (const auto& hd : r.headers) {
        if (hd.name == "Set-Cookie") setCookie = hd.value;
    }
    for (const char* attribute : {"; Path=/", "; HttpOnly", "; Secure", "; Expires="}) {
        EXPECT_NE(setCookie.find(attribute), std::string::npos) << attribute << " in " << setCookie;
    }
    EXPECT_GE(sessionCookieOf(r).size(), 32u);

    const Response check = h.get("/native/session/");
    ASSERT_EQ(check.status, 200);
    const json body = bodyOf(check);
    EXPECT_EQ(body["ok"], true);
    EXPECT_EQ(body["csrf"], h.csrf);
    EXPECT_EQ(body["settings"]["theme"], "Midnight");
    EXPECT_EQ(body["settings"]["density"], "super");
    EXPECT_EQ(body["settings"]["animation_style"], "stopwatch");
    // Equal to the millisecond because the service takes its time from the harness clock and not
    // from the system.
    EXPECT_EQ(body["server_time_ms"], h.clockMs);

    // A second sign-in is a new session with a new random cookie and token.
    const std::string firstCookie = h.cookie;
    const std::string firstToken = h.csrf;
    ASSERT_EQ(h.login().status, 200);
    EXPECT_NE(h.cookie, firstCookie);
    EXPECT_NE(h.csrf, firstToken);
}

// 401 is kept for a missing or ended session, so a refused sign-in uses 403, or 400 when the
// request itself is unusable. An unknown address gets the same error as a wrong password, so the
// answer does not tell whether an account exists. The last case is valid JSON but not an object.
TEST(Session, SignInRefusalsAreNot401AndSayWhy) {
    struct Case {
        json body;
        int status;
        const char* error;
    };
    const Case cases[] = {
        {{{"mode", "password"}, {"email", "demo@velquin.test"}, {"password", "wrong"}},
         403,
         "invalid_credentials"},
        {{{"mode", "password"}, {"email", "nobody@velquin.test"}, {"password", "demo password 1"}},
         403,
         "invalid_credentials"},
        // The password is compared exactly: blanks around it count.
        {{{"mode", "password"}, {"email", "demo@velquin.test"}, {"password", " demo password 1"}},
         403,
         "invalid_credentials"},
        {{{"mode", "password"}, {"email", ""}, {"password", ""}}, 400, "missing_fields"},
        {{{"mode", "recovery"}, {"email", "demo@velquin.test"}, {"recovery_code", "RC12-3456-7891"}},
         403,
         "invalid_recovery_code"},
        {{{"mode", "link"}, {"code", "ABCD-EFGH"}}, 403, "invalid_link_code"},
        {{{"mode", "passkey"}}, 400, "invalid_mode"},
        {json::array({1, 2}), 400, "bad_request"},
    };
    for (const auto& c : cases) {
        // A fresh service for each case keeps earlier failed attempts from influencing the next
        // one.
        Harness h;
        const Response r = h.send(makeRequest("POST", "/native/login/", c.body.dump()));
        EXPECT_EQ(r.status, c.status) << c.body.dump();
        EXPECT_EQ(bodyOf(r)["ok"], false) << c.body.dump();
        EXPECT_EQ(bodyOf(r)["error"], c.error) << c.body.dump();
        EXPECT_FALSE(bodyOf(r).value("message", "").empty());
        EXPECT_TRUE(sessionCookieOf(r).empty());
    }
}

// The address is matched without its outer blanks and letter case, and "rc12 3456 7890" equals the
// seeded "RC12-3456-7890" although blanks stand in for the dashes. The password gets no such
// tolerance.
TEST(Session, RecoveryCodeSignsInWhateverItsLetterCaseAndBlanks) {
    Harness h;
    const Response r = h.send(makeRequest(
        "POST", "/native/login/",
        json{{"mode", "recovery"}, {"email", " Demo@Velquin.Test "}, {"recovery_code", "rc12 3456 7890"}}
            .dump()));
    EXPECT_EQ(r.status, 200);
    EXPECT_FALSE(sessionCookieOf(r).empty());
}

TEST(Session, LinkCodeSignsInOnceAndExpires) {
    Harness h;
    ASSERT_EQ(h.login().status, 200);
    const Response made = h.api({{"action", "create_web_link"}});
    ASSERT_EQ(made.status, 200);
    const std::string code = bodyOf(made)["link_code"];
    // Sent without the cookie of the signed-in session, as a second device would, so only the code
    // can open the new session.
    const auto linkLogin = [&](const std::string& c) {
        return h.send(makeRequest("POST", "/native/login/", json{{"mode", "link"}, {"code", c}}.dump()));
    };
    const Response first = linkLogin(code);
    EXPECT_EQ(first.status, 200);
    EXPECT_FALSE(sessionCookieOf(first).empty());
    EXPECT_EQ(linkLogin(code).status, 403) << "a link code is for one device only";

    // Made before the clock moves, because creating a link needs a recent sign-in. Eleven minutes
    // later the unused code must be refused.
    const std::string late = bodyOf(h.api({{"action", "create_web_link"}}))["link_code"];
    h.advance(11 * 60 * 1000);
    EXPECT_EQ(linkLogin(late).status, 403);
}

TEST(Session, StateChangingRequestsNeedSameOriginAndTheCsrfToken) {
    struct Case {
        const char* what;
        std::vector<Header> headers;
        const char* error; // nullptr: accepted
    };
    const std::string o(kOrigin);
    const Case cases[] = {
        {"all present", {{"Origin", o}, {"Referer", o + "/app/"}, {"X-CSRF-Token", "TOKEN"}}, nullptr},
        {"no Origin", {{"Referer", o + "/app/"}, {"X-CSRF-Token", "TOKEN"}}, "origin_mismatch"},
        {"foreign Origin",
         {{"Origin", "https://evil.example"}, {"Referer", o + "/app/"}, {"X-CSRF-Token", "TOKEN"}},
         "origin_mismatch"},
        {"Origin with a slash",
         {{"Origin", o + "/"}, {"Referer", o + "/app/"}, {"X-CSRF-Token", "TOKEN"}},
         "origin_mismatch"},
        {"no Referer", {{"Origin", o}, {"X-CSRF-Token", "TOKEN"}}, "referer_mismatch"},
        {"Referer on a look-alike host",
         {{"Origin", o}, {"Referer", o + ".evil.example/app/"}, {"X-CSRF-Token", "TOKEN"}},
         "referer_mismatch"},
        {"Referer without a path",
         {{"Origin", o}, {"Referer", o}, {"X-CSRF-Token", "TOKEN"}},
         "referer_mismatch"},
        {"no token", {{"Origin", o}, {"Referer", o + "/app/"}}, "csrf_missing"},
        {"wrong token", {{"Origin", o}, {"Referer", o + "/app/"}, {"X-CSRF-Token", "0123"}}, "csrf_invalid"},
    };
    for (const std::string path : {"/app/api/", "/native/account/", "/passkey/", "/native/logout/"}) {
        for (const auto& c : cases) {
            // A new session for each of the 36 combinations, since an accepted logout ends the one
            // it was sent with.
            Harness h;
            ASSERT_EQ(h.login().status, 200);
            Request r = makeRequest("POST", path, "", std::vector<Header>{{"Cookie", h.cookie}});
            for (auto header : c.headers) {
                // The real token exists only after login, so the table holds "TOKEN" in its place.
                // The loop variable is a copy, which leaves the table intact for the next path.
                if (header.value == "TOKEN") header.value = h.csrf;
                r.headers.push_back(header);
            }
            // The body has to be one the endpoint accepts, or the case with all headers present
            // could not reach 200.
            r.body = path == "/passkey/" ? json{{"op", "password_reauth"}, {"password", kDemoPassword}}.dump()
                     : path == "/native/account/" ? json{{"action", "info"}}.dump()
                                                  : json{{"action", "list"}}.dump();
            const Response answer = h.send(r);
            if (c.error) {
                EXPECT_EQ(answer.status, 403) << path << ": " << c.what;
                EXPECT_EQ(bodyOf(answer)["error"], c.error) << path << ": " << c.what;
            } else {
                EXPECT_EQ(answer.status, 200) << path << ": " << c.what << " " << answer.body;
            }
        }
    }
}

TEST(Session, MissingOrExpiredSessionIs401OnEveryApiEndpoint) {
    Harness h;
    ASSERT_EQ(h.login().status, 200);
    const std::string cookie = h.cookie;
    // LL is needed: 31 days are 2,678,400,000 ms, more than a 32-bit int can hold.
    h.advance(31LL * 24 * 3600 * 1000); // past the 30-day lifetime
    for (const std::string path :
         {"/app/api/", "/native/account/", "/passkey/", "/native/logout/", "/app/import/"}) {
        // post still sends a matching origin and token, so the age of the session is the only
        // reason left for a refusal.
        const Response expired = h.post(path, {{"action", "list"}});
        EXPECT_EQ(expired.status, 401) << path;
        EXPECT_EQ(bodyOf(expired)["ok"], false) << path;
        h.cookie.clear();
        EXPECT_EQ(h.post(path, {{"action", "list"}}).status, 401) << path << " without a cookie";
        // Put back so that the next path, and the check after the loop, test the expired cookie
        // and not an absent one.
        h.cookie = cookie;
    }
    EXPECT_EQ(h.get("/native/session/").status, 401);
}

// Addresses opened in a browser lead to the sign-in page where API endpoints answer 401. The path
// asked for travels along in next, so that sign-in can return to it.
TEST(Session, BrowserAddressesWithoutASessionRedirectToSignIn) {
    Harness h;
    for (const std::string path : {"/app/export/0123abcd", "/app/", "/account/"}) {
        const Response r = h.get(path, false);
        EXPECT_EQ(r.status, 303) << path;
        EXPECT_TRUE(r.header("Location").starts_with("/login/?next=/")) << r.header("Location");
    }
    EXPECT_EQ(h.get("/app/export/0123abcd", false).header("Location"), "/login/?next=/app/export/0123abcd");
}

TEST(Session, LogoutEndsTheSessionAndDeletesTheCookie) {
    Harness h;
    ASSERT_EQ(h.login().status, 200);
    const Response r = h.post("/native/logout/", json::object());
    EXPECT_EQ(r.status, 200);
    // An expiry in the past is how a server makes the client drop a cookie.
    EXPECT_NE(r.header("Set-Cookie").find("Expires=Thu, 01 Jan 1970"), std::string::npos);
    // The harness still sends the old cookie, so this 401 shows that the session has ended in the
    // service and not just at the client.
    EXPECT_EQ(h.get("/native/session/").status, 401);
}

// Walks one session through three states: recent after login, no longer recent six minutes later,
// and recent again once the password is confirmed. The session itself stays valid throughout.
TEST(Session, SensitiveActionsNeedARecentSignInOrPasswordConfirmation) {
    Harness h;
    ASSERT_EQ(h.login().status, 200);
    // A lambda, because the status has to be asked again after each step.
    const auto recent = [&] { return bodyOf(h.api({{"action", "auth_recent_status"}}))["recent_auth"]; };
    EXPECT_EQ(recent(), true);
    EXPECT_EQ(h.api({{"action", "recovery_info"}}).status, 200);

    h.advance(6 * 60 * 1000);
    EXPECT_EQ(recent(), false);
    for (const char* action : {"recovery_info", "revoke_other_web_devices", "create_web_link"}) {
        const Response r = h.api({{"action", action}});
        EXPECT_EQ(r.status, 403) << action;
        EXPECT_EQ(bodyOf(r)["error"], "reauth_required") << action;
    }
    // Not re-verifying is no reason to end the session.
    EXPECT_EQ(h.api({{"action", "list"}}).status, 200);

    // Differs from the right password only by a trailing blank, so the comparison here has to be
    // as exact as at sign-in.
    const Response wrong = h.post("/passkey/", {{"op", "password_reauth"}, {"password", "demo password 1 "}});
    EXPECT_EQ(wrong.status, 403) << "a wrong password must not look like an expired session";
    EXPECT_EQ(bodyOf(wrong)["error"], "invalid_password");
    EXPECT_EQ(recent(), false);

    EXPECT_EQ(h.post("/passkey/", {{"op", "password_reauth"}, {"password", kDemoPassword}}).status, 200);
    EXPECT_EQ(recent(), true);
    const Response info = h.api({{"action", "recovery_info"}});
    EXPECT_EQ(bodyOf(info)["recovery_code"], kRecoveryCode);
    // One login was made; confirming the password renews that session and adds no device.
    EXPECT_EQ(bodyOf(info)["linked_devices"], 1);
}

} // namespace
} // namespace devservice::testing
