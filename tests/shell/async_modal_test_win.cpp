// A continuation that opens a message box: the box's own message loop keeps draining the queue
// and dispatching timer ticks, so later continuations run while the box is open.
#include "session/async.h"
#include "tests/support/pump_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

namespace velquin {
namespace {

int gTicks = 0;

LRESULT CALLBACK queueWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case wmAsync: drainAsync(); return 0;
    case WM_TIMER: ++gTicks; return 0;
    default: return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

TEST(AsyncModal, LaterContinuationsAndTicksRunWhileABoxIsOpen) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = queueWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VelquinQueueTest";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                wc.hInstance, nullptr);
    ASSERT_NE(hwnd, nullptr);
    SetTimer(hwnd, 1, 20, nullptr);

    App app;
    app.hwnd = hwnd;
    app.host.post = [hwnd](unsigned wParam) { PostMessageW(hwnd, wmAsync, wParam, 0); };

    std::vector<std::string> order;
    int ticksWhileOpen = 0;
    async(app, [] { return Result<void>(); }, [&](Result<void>) {
        order.push_back("box opens");
        const int ticksBefore = gTicks;
        // A later task finishes while the box is open; its continuation closes the box.
        const auto post = app.host.post;
        std::thread([&, post, ticksBefore] {
            Sleep(200);
            enqueueContinuation(post, [&, ticksBefore] {
                order.push_back("later continuation");
                ticksWhileOpen = gTicks - ticksBefore;
                if (HWND box = FindWindowW(L"#32770", L"Velquin test box")) PostMessageW(box, WM_COMMAND, IDOK, 0);
            });
        }).detach();
        MessageBoxW(hwnd, L"open", L"Velquin test box", MB_OK);
        order.push_back("box closed");
    });

    ASSERT_TRUE(testsupport::pumpUntil([&] { return order.size() == 3; }, 10000));
    EXPECT_EQ(order, (std::vector<std::string>{"box opens", "later continuation", "box closed"}));
    EXPECT_GT(ticksWhileOpen, 0);
    KillTimer(hwnd, 1);
    DestroyWindow(hwnd);
}

} // namespace
} // namespace velquin
