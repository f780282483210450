#include "session/flow.h"

#include "service/actions.h"
#include "service/api.h"
#include "session/async.h"
#include "session/sign_in_tabs.h"
#include "session/sync.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velquin {

namespace {

using namespace std::chrono_literals;

// One connection cycle: a session check once a second for at most eleven seconds, each given
// 950 ms. A dead network fails fast on some systems and hangs on others; the fixed cadence
// gives both the same eleven seconds before the user is told.
constexpr auto kCycleLength = 11s;
constexpr auto kAttemptSpacing = 1s;
constexpr auto kAttemptLimit = 950ms;
constexpr int kAttempts = 11;

constexpr std::string_view kConnecting = "Connecting to Velquin\u2026";
constexpr std::string_view kCheckConnection = "Check your internet connection, then try again.";
constexpr std::string_view kSigningIn = "Signing in...";
constexpr std::string_view kVerifying = "Verifying account...";
constexpr std::string_view kNoConnection =
    "No Internet Connection. Check Wi-Fi or mobile data, then try again.";
constexpr std::string_view kPasskeyHint =
    "Sign in with your passkey in the browser, choose Link New Device, then paste the one-time code here.";

// Sleeps until `until` or until the cycle's context ends; the error when it ended.
std::optional<Error> sleepUntil(const Context& cycle, SteadyTime until) {
    std::mutex mu;
    std::condition_variable cv;
    waitWithContext(cycle.withDeadline(until), cv, mu, [] { return false; });
    return cycle.done();
}

// Runs on the background task. `onResult` is queued to the UI thread with the first answer
// that came back without error, ahead of the task's own completion.
Result<void> connectionCycle(APIClient& client, const CancelSource& source, const Context& cycle, SteadyTime start,
                             int firstAttempt, const std::function<void(Json)>& onResult) {
    for (int k = firstAttempt; k < kAttempts; ++k) {
        if (auto err = sleepUntil(cycle, start + k * kAttemptSpacing)) return std::unexpected(*err);
        auto answer = client.resumeContext(cycle.withTimeout(kAttemptLimit));
        if (answer) {
            onResult(std::move(*answer));
            source.cancel();
            return {};
        }
        // Refusals count like a dead network: only the end of the cycle tells the user.
        if (auto err = cycle.done()) return std::unexpected(*err);
    }
    std::mutex mu;
    std::condition_variable cv;
    if (auto err = waitWithContext(cycle, cv, mu, [] { return false; })) return std::unexpected(*err);
    if (auto err = cycle.done()) return std::unexpected(*err);
    return {};
}

// Where a new cycle starts. A cycle asked for by the program itself (a list fetch or poll that
// lost the connection) within eleven seconds of the last one's start carries on with that
// cycle's attempts and ends at its end, so a service that answers the session check but fails
// every list fetch is asked once a second for eleven seconds, never in a tight loop. A cycle the
// user asks for (Retry, Enter) starts afresh.
struct CycleStart {
    SteadyTime start;
    int firstAttempt = 0;
};

CycleStart cycleStartFor(const App& app, bool continuing, SteadyTime now) {
    if (continuing && app.cycleStartedAt != SteadyTime{} && now - app.cycleStartedAt < kCycleLength) {
        const auto since = now - app.cycleStartedAt;
        return {app.cycleStartedAt, static_cast<int>(since / kAttemptSpacing) + 1};
    }
    return {now, 0};
}

void startCycle(App& app, bool continuing);

// The session check answered: a valid session goes on to the list, anything else to sign-in.
void onSessionAnswer(App& app, const Json& response) {
    app.connectionLoading = false;
    app.connectionCancel = nullptr;
    if (boolv(response, "ok")) {
        applySettings(app, response);
        enterProtectedMain(app);
    } else {
        showLogin(app);
    }
}

void layout(App& app) {
    if (app.host.layout) app.host.layout(app);
}

std::string textOf(App& app, WindowHandle box) {
    return app.host.getText ? app.host.getText(box) : std::string();
}

Secret secretOf(App& app, WindowHandle box) {
    return app.host.getSecret ? app.host.getSecret(box) : Secret();
}

// The offline screen with the service's reason and the Retry button, and no new cycle: a
// service that refuses the list would refuse it again at once.
void showOfflineRefusal(App& app, const std::string& reason) {
    app.authenticated = false;
    app.offline = true;
    app.polling = false;
    app.scrollY = 0;
    app.maxScroll = 0;
    app.offlineStatus = reason.empty() ? std::string(kCheckConnection) : reason;
    layout(app);
    if (app.host.show) app.host.show();
    if (app.host.focus) app.host.focus(app.submit);
}

} // namespace

void installFlows(App& app) {
    app.sessionExpired = [](App& a) {
        if (a.client) a.client->clearCookies();
        showLogin(a);
    };
}

namespace {

// The password, recovery code and link code are credentials: no sign-in screen shown after a
// sign-out or an expiry, and no signed-in session, keeps them in their boxes (the e-mail stays).
void forgetTypedSecrets(App& app) {
    if (!app.host.setText) return;
    for (WindowHandle box : {app.password, app.recovery, app.link})
        if (box) app.host.setText(box, "");
}

} // namespace

void showLogin(App& app) {
    forgetTypedSecrets(app);
    // Every answer still on its way is of the session that ends here; none of them clears the
    // flags below when it is dropped, so they are cleared now.
    ++app.sessionGeneration;
    if (app.connectionCancel) app.connectionCancel();
    app.connectionCancel = nullptr;
    app.connectionLoading = false;
    app.refreshing = false;
    app.refreshAgain = false;
    app.authenticated = false;
    app.offline = false;
    app.offlineStatus.clear();
    app.polling = false;
    app.items.clear();
    app.revision.clear();
    app.loginMode = SignInMode::Password;
    app.loginStatus.clear();
    app.scrollY = 0;
    app.maxScroll = 0;
    auto& w = app.host;
    if (w.showScrollBar) w.showScrollBar(false);
    layout(app);
    if (w.show) w.show();
    invalidate(app.host);
    if (w.focus) w.focus(app.email);
}

void showOffline(App& app) {
    if (app.connectionLoading) return;
    app.authenticated = false;
    app.offline = true;
    app.polling = false;
    app.scrollY = 0;
    app.maxScroll = 0;
    startCycle(app, true);
}

void retryOffline(App& app) {
    startCycle(app, false);
}

namespace {

void startCycle(App& app, bool continuing) {
    if (app.connectionLoading) return;
    app.connectionLoading = true;
    app.offline = true;
    app.offlineStatus = std::string(kConnecting);
    auto& w = app.host;
    layout(app);
    if (w.show) w.show();
    invalidate(app.host);

    const CycleStart at = cycleStartFor(app, continuing, std::chrono::steady_clock::now());
    app.cycleStartedAt = at.start;
    CancelSource source;
    const Context cycle = source.context(at.start + kCycleLength);
    app.connectionCancel = [source] { source.cancel(); };

    auto work = [&app, client = app.client, post = app.host.post, source, cycle, at,
                 generation = app.sessionGeneration] {
        return connectionCycle(*client, source, cycle, at.start, at.firstAttempt, [&](Json answer) {
            enqueueContinuation(post, [&app, generation, answer = std::move(answer)] {
                if (app.sessionGeneration == generation) onSessionAnswer(app, answer);
            });
        });
    };
    async(app, std::move(work), [&app](Result<void> finished) {
        // A cycle that got an answer has already handed it to onSessionAnswer.
        if (finished) return;
        app.connectionLoading = false;
        app.connectionCancel = nullptr;
        app.offlineStatus = std::string(kCheckConnection);
        layout(app);
        invalidate(app.host);
        if (app.host.focus) app.host.focus(app.submit);
    });
}

} // namespace

void submitLogin(App& app) {
    const SignInMode mode = app.loginMode;
    Payload fields;
    switch (mode) {
    case SignInMode::Password:
        fields = passwordLoginFields(textOf(app, app.email), secretOf(app, app.password));
        break;
    case SignInMode::Link: fields = linkLoginFields(secretOf(app, app.link)); break;
    case SignInMode::Recovery:
        fields = recoveryLoginFields(textOf(app, app.email), secretOf(app, app.recovery));
        break;
    }
    app.loginStatus = std::string(kSigningIn);
    invalidate(app.host);

    auto work = [client = app.client, name = rowOf(mode).name, fields = std::move(fields)] {
        return client->login(name, fields);
    };
    async(app, std::move(work), [&app](Result<Json> answer) {
        if (answer) {
            forgetTypedSecrets(app);
            app.loginStatus = std::string(kVerifying);
            enterProtectedMain(app);
        } else if (isConnectivityError(answer.error())) {
            app.loginStatus = std::string(kNoConnection);
        } else {
            app.loginStatus = answer.error().message();
        }
        invalidate(app.host);
    });
}

void enterProtectedMain(App& app) {
    app.authenticated = false;
    app.items.clear();
    app.revision.clear();

    async(app, [client = app.client] { return client->api("list"); }, [&app](Result<Json> list) {
        if (list) {
            applyListData(app, *list);
            app.authenticated = true;
            app.offline = false;
            app.offlineStatus.clear();
            auto& w = app.host;
            layout(app);
            if (w.show) w.show();
        } else if (isSessionError(list.error())) {
            if (app.sessionExpired) app.sessionExpired(app);
            app.loginStatus = std::string(kSessionExpiredMessage);
        } else if (isConnectivityError(list.error())) {
            showOffline(app);
        } else {
            showOfflineRefusal(app, list.error().message());
        }
        invalidate(app.host);
    });
}

std::optional<ModeTabHit> modeTabAt(const App& app, int x, int y, int clientWidth) {
    if (app.authenticated || app.offline) return std::nullopt;
    const auto tabs = signInTabs(clientWidth, app.dpi);
    // The row takes the line under the tabs too: a click there has always picked the tab above.
    if (y < tabs[0].rect.top || y > tabs[0].rect.bottom) return std::nullopt;
    for (const SignInTab& tab : tabs)
        if (x >= tab.rect.left && x < tab.rect.right) return ModeTabHit{tab.mode};
    return ModeTabHit{};
}

bool onModeTabClick(App& app, int x, int y, int clientWidth) {
    const auto tab = modeTabAt(app, x, y, clientWidth);
    if (!tab) return false;
    if (tab->mode) app.loginMode = *tab->mode;
    app.loginStatus.clear();
    layout(app);
    if (app.host.focus) app.host.focus(app.loginMode == SignInMode::Link ? app.link : app.email);
    invalidate(app.host);
    return true;
}

void onPasskeyButton(App& app) {
    app.loginMode = SignInMode::Link;
    layout(app);
    const std::string origin = app.client ? app.client->origin : std::string(ServiceOrigin);
    openURL(app.host, origin + "/login/");
    app.loginStatus = std::string(kPasskeyHint);
    invalidate(app.host);
}

} // namespace velquin
