#pragma once
// The real main window against the stand-in service: start-up's window and App record, the
// program's service client over TLS, driven by posted messages through the program's own message
// routing. The test thread is the UI thread; `run` pumps it like the program's loop does.
#include "render/fonts_win.h"
#include "service/api_win.h"
#include "service/text_win.h"
#include "session/async.h"
#include "shell/main_wndproc_win.h"
#include "shell/startup_win.h"
#include "tests/support/standin_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>

namespace testsupport {

class MainWindowTest : public testing::Test {
  protected:
    static inline StandIn* service = nullptr;
    std::filesystem::path folder;
    std::unique_ptr<velquin::App> app;
    // The system's members the App starts with; all empty (no box waits, nothing is copied) unless
    // a test wires them before start().
    velquin::Host system;

    static void SetUpTestSuite() {
        service = StandIn::attachNew();
        if (!service) return;
        velquin::initFonts(); // as start-up does before the window opens
        velquin::registerClasses(GetModuleHandleW(nullptr), nullptr);
    }
    static void TearDownTestSuite() {
        delete service;
        service = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(service, nullptr);
        ASSERT_TRUE(service->reset());
        std::random_device rd;
        folder = std::filesystem::temp_directory_path() / ("velquin-window-" + std::to_string(rd()));
    }

    void TearDown() override {
        if (app && IsWindow(app->hwnd)) close();
        velquin::theApp = nullptr;
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // The window against the stand-in, or against the service at `origin` when one is given.
    void start(std::string origin = {}) {
        app = std::make_unique<velquin::App>();
        app->host = system;
        if (origin.empty()) origin = service->origin;
        const auto state = folder / "Velquin";
        ASSERT_TRUE(velquin::openMainWindow(*app, GetModuleHandleW(nullptr), [origin, state] {
            velquin::APIClientOptions o = velquin::windowsAPIClientOptions();
            o.origin = origin;
            o.stateFolder = state;
            return std::shared_ptr<velquin::APIClient>(velquin::newAPIClient(std::move(o)));
        }));
    }

    // Starts and signs in as the stand-in's demo account; the seed list is on the cards.
    void startSignedIn() {
        start();
        ASSERT_TRUE(run([&] { return !app->offline && !app->connectionLoading; }));
        SetWindowTextW(app->email, L"demo@velquin.test");
        SetWindowTextW(app->password, L"velquin-demo-2fa");
        PostMessageW(app->hwnd, WM_COMMAND, 2005, 0);
        ASSERT_TRUE(run([&] { return app->authenticated && !app->items.empty(); })) << app->loginStatus;
    }

    // The program's message loop, one message at a time, until `done` or the time is up.
    template <class F> bool run(F done, int ms = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) continue;
                velquin::pumpOne(*app, msg);
            }
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        }
    }
    void idle(int ms) {
        run([] { return false; }, ms);
    }

    // Closing the window cancels a running cycle; every task then hands its continuation back.
    void close() {
        PostMessageW(app->hwnd, WM_CLOSE, 0, 0);
        EXPECT_TRUE(run([&] { return !IsWindow(app->hwnd); }));
        // With the window gone nothing wakes the queue any more; drain what the tasks hand back.
        EXPECT_TRUE(run(
            [&] {
                velquin::drainAsync();
                return app->client.use_count() == 1 && velquin::asyncQueue().size() == 0;
            },
            15000));
    }
};

// The clipboard's Unicode text as UTF-8 ("" when there is none).
inline std::string clipboardText() {
    if (!OpenClipboard(nullptr)) return {};
    std::string out;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT))
        if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
            out = velquin::narrow(text);
            GlobalUnlock(data);
        }
    CloseClipboard();
    return out;
}

// Polls `done` from a thread other than the UI thread; false after `ms`.
template <class F> bool waitFor(F done, int ms = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A second thread that plays the user while the UI thread sits in a modal loop (a form waits
// inside the very dispatch that opened it, so the test thread cannot act until it answers).
// Failures inside are recorded and reported when the driver is joined.
class Driver {
  public:
    explicit Driver(std::function<void()> steps) : thread_([steps = std::move(steps), this] {
                                                        steps();
                                                        finished_ = true;
                                                    }) {}
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;
    ~Driver() {
        if (thread_.joinable()) thread_.join();
    }
    bool finished() const { return finished_; }

  private:
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

} // namespace testsupport
