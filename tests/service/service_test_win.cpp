// The service client over WinHTTP and DPAPI against the stand-in service on loopback, with
// real TLS under a throw-away CA: what goes over the wire, the protected session file across
// two client instances, redirects, deadlines, cancellation and signing out.
#include "service/actions.h"
#include "service/api_win.h"
#include "service/ascii.h"
#include "service/http_winhttp_win.h"
#include "service/protect_dpapi_win.h"
#include "tests/support/certs_win.h"
#include "tests/support/paths_win.h"
#include "tests/support/standin_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <random>
#include <thread>

namespace {

using namespace velquin;

// Goes through a path so that the expected text is built with the same conversion the client's
// paths use.
std::string utf8(const std::wstring& w) {
    return pathToUtf8(std::filesystem::path(w));
}

// Polls every 20 ms until done() is true or the time is up. The condition is asked once more at
// the end, so something that came true during the last sleep still counts.
template <class F> bool eventually(F done, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

using testsupport::StandIn;

// Names match without regard to case. A missing header also gives an empty string, so use
// hasHeader where absence is the point.
std::string header(const Json& logged, std::string_view name) {
    for (const auto& [k, v] : member(logged, "headers").items())
        if (equalsIgnoreCase(k, name)) return str(v);
    return {};
}

bool hasHeader(const Json& logged, std::string_view name) {
    for (const auto& [k, v] : member(logged, "headers").items())
        if (equalsIgnoreCase(k, name)) return true;
    return false;
}

class Live : public testing::Test {
  protected:
    static StandIn* service;

    static void SetUpTestSuite() { service = testsupport::StandIn::attachNew(); }
    static void TearDownTestSuite() {
        delete service;
        service = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(service, nullptr);
        ASSERT_TRUE(service->reset());
        // A random suffix keeps the folder apart from those of other runs.
        std::random_device rd;
        // A user name outside ASCII, as the state folder under it would have.
        folder = std::filesystem::temp_directory_path() /
                 pathFromUtf8("velquin-J\xC3\xB6rg-\xE6\x9D\xB1-" + std::to_string(rd()));
    }
    void TearDown() override {
        // With an error code, a folder that cannot be removed does not throw out of the teardown.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // Takes the real Windows options and changes only the origin and the folder, so transport and
    // protection are the ones the program uses.
    std::unique_ptr<APIClient> client() {
        APIClientOptions o = windowsAPIClientOptions();
        o.origin = service->origin;
        o.stateFolder = folder / "Velquin";
        return newAPIClient(std::move(o));
    }

    // Leaves the client with a session cookie and a token, which the calls for actions and signing
    // out need. It returns void because the ASSERT macros require that.
    void signIn(APIClient& c) {
        auto r = c.login("password", passwordLoginFields("demo@velquin.test", "velquin-demo-2fa"));
        ASSERT_TRUE(r) << r.error().text;
        ASSERT_FALSE(c.csrfToken().empty());
    }

    std::filesystem::path folder;
};

StandIn* Live::service = nullptr;

TEST_F(Live, HeadersOnTheWireForSignInAndActions) {
    auto c = client();
    signIn(*c);
    auto list = c->api("list");
    ASSERT_TRUE(list) << list.error().text;
    EXPECT_TRUE(member(*list, "items").is_array());
    // 1.6e12 ms since 1970 falls in September 2020, so a larger value shows that the midpoint is
    // Unix time in milliseconds and not a tick count or seconds.
    EXPECT_GT(num(*list, "_client_midpoint_ms"), 1.6e12);

    const auto logins = service->requests("/native/login/");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(str(logins[0], "method"), "POST");
    EXPECT_EQ(header(logins[0], "User-Agent"), "VelquinWindowsNative/1.0.1");
    EXPECT_EQ(header(logins[0], "Accept"), "application/json");
    EXPECT_EQ(header(logins[0], "Content-Type"), "application/json");
    // A sign-in starts without a session, so it has no cookie or token to send; the origin headers
    // belong to the action requests checked below.
    for (const char* absent : {"Origin", "Referer", "X-CSRF-Token", "Cookie"})
        EXPECT_FALSE(hasHeader(logins[0], absent)) << absent;
    EXPECT_EQ(str(member(logins[0], "json"), "mode"), "password");

    const auto actions = service->requests("/app/api/");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(header(actions[0], "Origin"), service->origin);
    EXPECT_EQ(header(actions[0], "Referer"), service->origin + "/app/");
    EXPECT_EQ(header(actions[0], "X-CSRF-Token"), c->csrfToken());
    // The log replaces the cookie's value, so only its name, and that it is the only one, can be
    // checked here.
    EXPECT_EQ(header(actions[0], "Cookie"), "velquin_session=<redacted>");
    EXPECT_EQ(header(actions[0], "User-Agent"), "VelquinWindowsNative/1.0.1");
}

// The first client is gone before the file is read, so what the second one knows can only come
// from disk and from the service.
TEST_F(Live, SessionCrossesARestartInTheProtectedFile) {
    std::string token;
    {
        auto first = client();
        signIn(*first);
        token = first->csrfToken();
    }
    const std::filesystem::path file = folder / "Velquin" / "session.json";
    auto bytes = readWholeFile(file, kMaxSessionFileSize);
    ASSERT_TRUE(bytes);
    // The cookies are stored as a JSON array, so an unprotected file would begin with this
    // bracket.
    EXPECT_NE(bytes->front(), '[') << "the session file must not be plain JSON";
    // Opens the file without the client, to see exactly which cookies and attributes were saved.
    auto opened = dpapiProtection().unprotect(*bytes);
    ASSERT_TRUE(opened) << opened.error().text;
    auto cookies = decodeSessionCookies(*opened);
    ASSERT_TRUE(cookies);
    ASSERT_EQ(cookies->size(), 1u);
    EXPECT_EQ((*cookies)[0].Name, "velquin_session");
    EXPECT_TRUE((*cookies)[0].Secure);
    EXPECT_TRUE((*cookies)[0].HttpOnly);
    EXPECT_TRUE((*cookies)[0].Expires);
    // No temporary file may remain beside the finished one.
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));

    auto second = client();
    // The token is not restored from disk. A new client has none until resume() fetches it, and
    // the service then gives the same token for the same session.
    EXPECT_EQ(second->csrfToken(), "");
    auto resumed = second->resume();
    ASSERT_TRUE(resumed) << resumed.error().text;
    EXPECT_TRUE(boolv(*resumed, "ok"));
    EXPECT_EQ(second->csrfToken(), token);
    EXPECT_TRUE(second->api("list"));
}

// An expired session is an ordinary outcome for resume(): the call succeeds with ok false, and the
// token and the saved file are removed so the next start does not try them again.
TEST_F(Live, ExpiredSessionOnResumeClearsTheFile) {
    auto c = client();
    signIn(*c);
    ASSERT_TRUE(boolv(service->call("POST", "/__control/expire-session", Json{{"all", true}}), "ok"));
    auto r = c->resume();
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_FALSE(boolv(*r, "ok"));
    EXPECT_FALSE(std::filesystem::exists(folder / "Velquin" / "session.json"));
    EXPECT_EQ(c->csrfToken(), "");
}

TEST_F(Live, RedirectsAreNeverFollowed) {
    auto c = client();
    auto toLogin = c->requestJSON("GET", "/app/", nullptr, nullptr);
    ASSERT_FALSE(toLogin);
    EXPECT_TRUE(isSessionError(toLogin.error()));
    EXPECT_EQ(toLogin.error().api.Code, "session");

    auto elsewhere = c->requestJSON("GET", "/static/redirect-insecure/mail.png", nullptr, nullptr);
    ASSERT_FALSE(elsewhere);
    ASSERT_NE(findAPIError(elsewhere.error()), nullptr) << elsewhere.error().text;
    EXPECT_EQ(elsewhere.error().api.Status, 302);

    EXPECT_TRUE(service->requests("/login/").empty());
    EXPECT_TRUE(service->requests("/static/icons/mail.png").empty());
    EXPECT_EQ(service->requests("/app/").size(), 1u);
}

TEST_F(Live, StalledAnswerIsCutOffAtTheDeadline) {
    auto c = client();
    // The stall of 8 s is far longer than the 950 ms allowed below, so an answer in time cannot
    // hide a deadline that does not work. A fault must be spent by one request, or the last
    // resume() of this test would fail.
    service->fault(Json{{"path", "/native/session/"}, {"mode", "stall"}, {"delay_ms", 8000}});
    auto r = c->resumeContext(backgroundContext().withTimeout(std::chrono::milliseconds(950)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::deadline) << r.error().text;
    EXPECT_TRUE(isConnectivityError(r.error()));

    service->fault(Json{{"path", "/native/session/"}, {"mode", "drop"}});
    auto dropped = c->resume();
    ASSERT_FALSE(dropped);
    EXPECT_TRUE(isConnectivityError(dropped.error())) << dropped.error().text;

    service->fault(Json{{"path", "/native/session/"}, {"status", 503}});
    auto busy = c->resume();
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().api.Status, 503);
    EXPECT_TRUE(isConnectivityError(busy.error()));

    // The client is unharmed: the next exchange goes through.
    auto fine = c->resume();
    ASSERT_TRUE(fine) << fine.error().text;
}

TEST_F(Live, CancelEndsARequestInFlight) {
    auto c = client();
    service->fault(Json{{"path", "/native/session/"}, {"mode", "stall"}, {"delay_ms", 8000}});
    CancelSource cancel;
    // Starts as a success, so the check below fails if the thread never stores its error.
    Result<Json> result = Json();
    std::thread attempt([&] { result = c->resumeContext(cancel.context()); });
    const bool arrived = eventually([&] { return !service->requests("/native/session/").empty(); });
    cancel.cancel();
    // The join comes before any ASSERT and before result is read, as the other thread writes it.
    attempt.join();
    ASSERT_TRUE(arrived);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::cancelled) << result.error().text;
    EXPECT_TRUE(isConnectivityError(result.error()));
}

TEST_F(Live, LogoutSendsItsOwnRequestWithTheCopiedCookies) {
    auto c = client();
    signIn(*c);
    // Copied first, because logout() clears the token the request is later compared with.
    const std::string token = c->csrfToken();
    c->logout();
    EXPECT_EQ(c->csrfToken(), "");
    EXPECT_EQ(c->jar->size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(folder / "Velquin" / "session.json"));

    // logout() may return before its request arrives, so the log is polled.
    ASSERT_TRUE(eventually([&] { return !service->requests("/native/logout/").empty(); }));
    const Json sent = service->requests("/native/logout/")[0];
    EXPECT_EQ(str(sent, "method"), "POST");
    EXPECT_EQ(str(sent, "body"), "{}");
    EXPECT_EQ(header(sent, "X-CSRF-Token"), token);
    EXPECT_EQ(header(sent, "Cookie"), "velquin_session=<redacted>");
    EXPECT_EQ(header(sent, "Origin"), service->origin);
    EXPECT_EQ(header(sent, "Referer"), service->origin + "/app/");
    EXPECT_EQ(header(sent, "Content-Type"), "application/json");
    EXPECT_EQ(header(sent, "Accept"), "application/json");
    // The service ended that session: a sign-in is needed again.
    auto again = client();
    auto r = again->resume();
    ASSERT_TRUE(r);
    // Local clearing alone would not show that the service took the request.
    EXPECT_FALSE(boolv(*r, "ok"));
}

// The sign-out stalls for 20 s, yet the token, the cookies and the file must be gone as soon as
// logout() returns; clearing does not depend on an answer.
TEST_F(Live, LogoutClearsLocallyEvenWhenTheServiceNeverAnswers) {
    auto c = client();
    signIn(*c);
    service->fault(Json{{"path", "/native/logout/"}, {"mode", "stall"}, {"delay_ms", 20000}});
    c->logout();
    EXPECT_EQ(c->csrfToken(), "");
    EXPECT_EQ(c->jar->size(), 0u);
    EXPECT_TRUE(c->persisted.empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "Velquin" / "session.json"));
    EXPECT_TRUE(eventually([&] { return !service->requests("/native/logout/").empty(); }));
    // The main client goes on working while the sign-out call hangs.
    auto r = c->resume();
    // The call succeeds and reports no session, which shows that the hanging request neither
    // blocks this client nor lends it its cookies.
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_FALSE(boolv(*r, "ok"));
}

TEST(WinHttpFailures, NameTheCallThatFailed) {
    // Nothing listens on port 1 of loopback: the connection is refused while sending.
    HttpClient http{winHttpTransport(), nullptr, std::chrono::milliseconds(10000)};
    auto r = httpSend(http, backgroundContext(), HttpRequest{"GET", "https://localhost:1/", {}, {}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::transport);
    EXPECT_TRUE(isConnectivityError(r.error()));
    const std::string prefix = "WinHttpSendRequest: ";
    EXPECT_TRUE(r.error().text.starts_with(prefix)) << r.error().text;
    // Two characters more than the prefix are not enough: some description must follow the name of
    // the call.
    EXPECT_GT(r.error().text.size(), prefix.size() + 2) << "the system's text follows the call's name";
}

// The environment belongs to the whole process, so the old value is put back before the first
// check. An empty LOCALAPPDATA is treated as missing and leads to the temporary folder.
TEST(StateFolder, FollowsLocalAppDataWithNonAsciiNames) {
    const std::wstring saved = testsupport::envW(L"LOCALAPPDATA");
    const std::wstring local = L"C:\\Users\\J\u00f6rg \u6771\\AppData\\Local";
    SetEnvironmentVariableW(L"LOCALAPPDATA", local.c_str());
    const auto withLocal = windowsAPIClientOptions().stateFolder;
    SetEnvironmentVariableW(L"LOCALAPPDATA", L"");
    const auto withoutLocal = windowsAPIClientOptions().stateFolder;
    // A null value removes the variable, which restores the state where it was not set.
    SetEnvironmentVariableW(L"LOCALAPPDATA", saved.empty() ? nullptr : saved.c_str());
    EXPECT_EQ(withLocal, std::filesystem::path(local) / L"Velquin");
    EXPECT_EQ(withoutLocal, std::filesystem::temp_directory_path() / L"Velquin");
    EXPECT_EQ(utf8(withLocal.wstring()), "C:\\Users\\J\xC3\xB6rg \xE6\x9D\xB1\\AppData\\Local\\Velquin");
}

TEST(Dpapi, SealsForThisUserAndRefusesForeignBytes) {
    const auto p = dpapiProtection();
    auto sealed = p.protect("[{\"name\":\"a\"}]");
    ASSERT_TRUE(sealed);
    // The cookie names must not be readable in the sealed bytes.
    EXPECT_EQ(sealed->find("name"), std::string::npos);
    EXPECT_EQ(p.unprotect(*sealed), "[{\"name\":\"a\"}]");
    const auto foreign = p.unprotect("not a blob");
    ASSERT_FALSE(foreign);
    EXPECT_TRUE(foreign.error().text.starts_with("CryptUnprotectData: ")) << foreign.error().text;
    // Half a blob is refused as a whole; no partial text comes back.
    EXPECT_FALSE(p.unprotect(sealed->substr(0, sealed->size() / 2)));
}

} // namespace
