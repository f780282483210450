// How fast quick pick answers the shortcut: from WM_HOTKEY reaching the main window to the first
// paint of the quick-pick window, against what the main window takes to show its hidden card list
// (ShowWindow, then its first paint), both with the same twelve signed-in codes. Each iteration
// runs the real window procedures through the thread's message loop; the closing and hiding
// between iterations is not timed.
#include "menus/menu_bar_win.h"
#include "render/draw_win.h"
#include "render/fonts_win.h"
#include "render/gdiplus_win.h"
#include "shell/controls_win.h"
#include "shell/main_wndproc_win.h"
#include "shell/quick_pick_win.h"
#include "shell/startup_win.h"
#include "tests/support/picture_win.h"

#include <benchmark/benchmark.h>

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>

namespace velquin {
namespace {

// The thread's messages until `done`; false after two seconds.
bool pumpUntil(App& app, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            pumpOne(app, msg);
        if (done()) break;
        if (std::chrono::steady_clock::now() >= end) return false;
        MsgWaitForMultipleObjectsEx(0, nullptr, 1, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    return true;
}

// The main window as start-up makes it, signed in on twelve codes (the logo for their icons),
// without a service: nothing but the windows is measured. The list counts as just synced and
// no code runs out during a run, so the window's timers never start a request.
struct SignedInWindow {
    App app;
    SignedInWindow() {
        const double now =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        app.iconImages.logoImage = testsupport::opaquePicture(512, 0x30);
        for (int i = 0; i < 12; ++i)
            app.items.push_back(
                std::make_shared<Item>(Json{{"title", "Service " + std::to_string(i)},
                                            {"account", "someone" + std::to_string(i) + "@example.com"},
                                            {"code", std::to_string(100000 + i * 7919)},
                                            {"next_code", std::to_string(200000 + i * 104729)},
                                            {"period", 30},
                                            {"valid_until", now + 600 + i * 7 % 29}}));
        app.authenticated = true;
        app.lastServerSync = std::chrono::steady_clock::now();
        HINSTANCE instance = GetModuleHandleW(nullptr);
        registerClasses(instance, nullptr);
        app.hwnd =
            CreateWindowExW(0, kMainClass, L"Velquin", WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_CLIPCHILDREN,
                            100, 100, 500, 700, nullptr, nullptr, instance, nullptr);
        theApp = &app;
        wireMainWindow(app.host, app.hwnd);
        app.menus = createMainMenus();
        updateBrushes(app);
        createControls(app);
        layout(app);
        app.devicePrefs.quickPickHotkey =
            Hotkey{kModControl | kModAlt | kModShift, 0x7B}; // Ctrl+Alt+Shift+F12
        startQuickPick(app);
    }
    ~SignedInWindow() {
        theApp = nullptr;
        DestroyWindow(app.hwnd);
    }
};

void BM_QuickPickFromHotkey(benchmark::State& state) {
    SignedInWindow main;
    ShowWindow(main.app.hwnd, SW_MINIMIZE);
    for (auto _ : state) {
        PostMessageW(main.app.hwnd, WM_HOTKEY, kQuickPickHotkeyId, 0);
        HWND open = nullptr;
        if (!pumpUntil(main.app, [&] { return (open = quickPickWindow()) && quickPickPainted(open); })) {
            state.SkipWithError("quick pick did not paint");
            break;
        }
        state.PauseTiming();
        DestroyWindow(open);
        pumpUntil(main.app, [] { return quickPickWindow() == nullptr; });
        state.ResumeTiming();
    }
}

void BM_MainWindowFromHidden(benchmark::State& state) {
    SignedInWindow main;
    for (auto _ : state) {
        main.app.cardHits.clear();
        ShowWindow(main.app.hwnd, SW_SHOW);
        if (!pumpUntil(main.app, [&] { return !main.app.cardHits.empty(); })) {
            state.SkipWithError("the main window did not paint its cards");
            break;
        }
        state.PauseTiming();
        ShowWindow(main.app.hwnd, SW_HIDE);
        pumpUntil(main.app, [&] { return !IsWindowVisible(main.app.hwnd); });
        state.ResumeTiming();
    }
}

// A fixed number of rounds: what is left out of the timing (closing quick pick, hiding the
// window) can take Wine's X driver a second or two a round without a window manager, and a
// minimum time would then run for minutes.
BENCHMARK(BM_QuickPickFromHotkey)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_MainWindowFromHidden)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace
} // namespace velquin
