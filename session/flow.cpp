#include "session/flow.h"

#include "service/api.h"
#include "session/sync.h"
#include "shell/async.h"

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
std::optional<Error> connectionCycle(APIClient& client, const CancelSource& source, const Context& cycle,
                                     const std::function<void(Json)>& onResult) {
    const SteadyTime start = std::chrono::steady_clock::now();
    for (int k = 0; k < kAttempts; ++k) {
        if (auto err = sleepUntil(cycle, start + k * kAttemptSpacing)) return err;
        auto answer = client.resumeContext(cycle.withTimeout(kAttemptLimit));
        if (answer) {
            onResult(std::move(*answer));
            source.cancel();
            return std::nullopt;
        }
        // Refusals count like a dead network: only the end of the cycle tells the user.
        if (auto err = cycle.done()) return err;
    }
    std::mutex mu;
    std::condition_variable cv;
    if (auto err = waitWithContext(cycle, cv, mu, [] { return false; })) return err;
    return cycle.done();
}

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

void invalidate(App& app) {
    if (app.window.invalidate) app.window.invalidate();
}

void layout(App& app) {
    if (app.window.layout) app.window.layout(app);
}

std::string textOf(App& app, WindowHandle box) {
    return app.window.getText ? app.window.getText(box) : std::string();
}

std::string trimmedTextOf(App& app, WindowHandle box) {
    return std::string(trimSpace(textOf(app, box)));
}

} // namespace

void showLogin(App& app) {
    app.authenticated = false;
    app.offline = false;
    app.offlineStatus.clear();
    app.polling = false;
    app.items.clear();
    app.revision.clear();
    app.loginMode = "password";
    app.loginStatus.clear();
    app.scrollY = 0;
    app.maxScroll = 0;
    auto& w = app.window;
    if (w.showScrollBar) w.showScrollBar(false);
    layout(app);
    if (w.show) w.show();
    invalidate(app);
    if (w.focus) w.focus(app.email);
}

void showOffline(App& app) {
    if (app.connectionLoading) return;
    app.authenticated = false;
    app.offline = true;
    app.polling = false;
    app.scrollY = 0;
    app.maxScroll = 0;
    retryOffline(app);
}

void retryOffline(App& app) {
    if (app.connectionLoading) return;
    app.connectionLoading = true;
    app.offline = true;
    app.offlineStatus = std::string(kConnecting);
    auto& w = app.window;
    layout(app);
    if (w.show) w.show();
    invalidate(app);

    CancelSource source;
    const Context cycle = source.context(std::chrono::steady_clock::now() + kCycleLength);
    app.connectionCancel = [source] { source.cancel(); };

    auto work = [&app, client = app.client, post = app.window.post, source, cycle]() -> std::optional<Error> {
        return connectionCycle(*client, source, cycle, [&app, &post](Json answer) {
            enqueueContinuation(post, [&app, answer = std::move(answer)] { onSessionAnswer(app, answer); });
        });
    };
    async(app, std::move(work), [&app](std::optional<Error> err) {
        // Without an error the session answer has already been handled.
        if (!err) return;
        app.connectionLoading = false;
        app.connectionCancel = nullptr;
        app.offlineStatus = std::string(kCheckConnection);
        layout(app);
        invalidate(app);
        if (app.window.focus) app.window.focus(app.submit);
    });
}

void submitLogin(App& app) {
    const std::string mode = app.loginMode;
    Json fields = Json::object();
    if (mode == "password") {
        fields["email"] = trimmedTextOf(app, app.email);
        fields["password"] = textOf(app, app.password);
    } else if (mode == "link") {
        fields["code"] = trimmedTextOf(app, app.link);
    } else if (mode == "recovery") {
        fields["email"] = trimmedTextOf(app, app.email);
        fields["recovery_code"] = trimmedTextOf(app, app.recovery);
    }
    app.loginStatus = std::string(kSigningIn);
    invalidate(app);

    auto work = [client = app.client, mode, fields = std::move(fields)]() -> std::optional<Error> {
        auto answer = client->login(mode, fields);
        if (!answer) return answer.error();
        return std::nullopt;
    };
    async(app, std::move(work), [&app](std::optional<Error> err) {
        if (!err) {
            app.loginStatus = std::string(kVerifying);
            enterProtectedMain(app);
        } else if (isConnectivityError(*err)) {
            app.loginStatus = std::string(kNoConnection);
        } else {
            app.loginStatus = err->message();
        }
        invalidate(app);
    });
}

void enterProtectedMain(App& app) {
    app.authenticated = false;
    app.items.clear();
    app.revision.clear();

    auto work = [&app, client = app.client, post = app.window.post]() -> std::optional<Error> {
        auto response = client->api("list");
        if (!response) return response.error();
        enqueueContinuation(post, [&app, list = std::move(*response)] {
            applyListData(app, list);
            app.authenticated = true;
            app.offline = false;
            app.offlineStatus.clear();
            auto& w = app.window;
            layout(app);
            if (w.show) w.show();
            invalidate(app);
        });
        return std::nullopt;
    };
    async(app, std::move(work), [&app](std::optional<Error> err) {
        if (!err) return;
        if (isSessionError(*err)) {
            if (app.client) app.client->clearCookies();
            showLogin(app);
            app.loginStatus = std::string(kSessionExpiredMessage);
        } else {
            showOffline(app);
        }
        invalidate(app);
    });
}

bool onModeTabClick(App& app, int x, int y, int clientWidth) {
    if (app.authenticated || app.offline) return false;
    if (y < 176 || y > 218) return false;
    const int c = clientWidth / 2;
    if (x >= c - 185 && x < c - 65)
        app.loginMode = "password";
    else if (x >= c - 60 && x < c + 60)
        app.loginMode = "link";
    else if (x >= c + 65 && x < c + 185)
        app.loginMode = "recovery";
    app.loginStatus.clear();
    layout(app);
    if (app.window.focus) app.window.focus(app.loginMode == "link" ? app.link : app.email);
    invalidate(app);
    return true;
}

void onPasskeyButton(App& app) {
    app.loginMode = "link";
    layout(app);
    if (app.window.openURL) {
        const std::string origin = app.client ? app.client->origin : std::string(ServiceOrigin);
        app.window.openURL(origin + "/login/");
    }
    app.loginStatus = std::string(kPasskeyHint);
    invalidate(app);
}

} // namespace velquin
