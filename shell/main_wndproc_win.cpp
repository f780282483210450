#include "shell/main_wndproc_win.h"

#include "session/flow.h"
#include "shell/async.h"
#include "shell/startup_win.h"

namespace velquin {

namespace {

LRESULT onGetMinMaxInfo(LPARAM lp) {
    auto* info = reinterpret_cast<MINMAXINFO*>(lp);
    info->ptMinTrackSize = {kMinTrackWidth, kMinTrackHeight};
    return 0;
}

LRESULT onDestroy(App& app) {
    if (app.connectionCancel) app.connectionCancel();
    PostQuitMessage(0);
    return 0;
}

LRESULT onAsync(App& app, WPARAM wp) {
    drainAsync();
    (void)wp; // wParam 1 also opens the next queued form once the form engine exists
    InvalidateRect(app.hwnd, nullptr, TRUE);
    return 0;
}

LRESULT onPaint(App& app, HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    // Until the screens are painted, the whole client area in the theme's background colour.
    const std::string& bg = app.theme.BG;
    const unsigned v = bg.size() == 7 ? static_cast<unsigned>(std::strtoul(bg.c_str() + 1, nullptr, 16)) : 0;
    HBRUSH brush = CreateSolidBrush(RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF));
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
    EndPaint(hwnd, &ps);
    return 0;
}

} // namespace

LRESULT CALLBACK mainWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_GETMINMAXINFO) return onGetMinMaxInfo(lp);
    App* app = theApp;
    if (!app) return DefWindowProcW(hwnd, msg, wp, lp);
    switch (msg) {
    case WM_DESTROY: return onDestroy(*app);
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: return onPaint(*app, hwnd);
    case wmAsync: return onAsync(*app, wp);
    default: return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

WindowOps mainWindowOps(HWND hwnd) {
    WindowOps ops;
    ops.show = [hwnd] {
        ShowWindow(hwnd, SW_SHOW);
        UpdateWindow(hwnd);
    };
    ops.invalidate = [hwnd] { InvalidateRect(hwnd, nullptr, TRUE); };
    ops.focus = [](WindowHandle w) { SetFocus(w); };
    ops.showScrollBar = [hwnd](bool on) { ShowScrollBar(hwnd, SB_VERT, on); };
    ops.post = [hwnd](unsigned wParam) { PostMessageW(hwnd, wmAsync, wParam, 0); };
    return ops;
}

bool preTranslate(App& app, const MSG& msg) {
    if (!app.authenticated && msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN) {
        if (app.offline)
            retryOffline(app);
        else
            submitLogin(app);
        return true;
    }
    HWND active = GetActiveWindow();
    if (active && (!app.authenticated || active != app.hwnd))
        return IsDialogMessageW(active, const_cast<MSG*>(&msg)) != 0;
    return false;
}

void runMessageLoop(App& app) {
    MSG msg;
    for (;;) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) break;
        if (preTranslate(app, msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

} // namespace velquin
