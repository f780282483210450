#include "shell/main_wndproc_win.h"

#include "forms/code_editing.h"
#include "forms/forms_win.h"
#include "menus/commands.h"
#include "menus/dark_mode_win.h"
#include "menus/menu_bar_win.h"
#include "render/buttons_win.h"
#include "render/card_layout.h"
#include "render/draw_win.h"
#include "render/screens_win.h"
#include "render/gdi_win.h"
#include "menus/menu_model.h"
#include "shell/layout.h"
#include "session/flow.h"
#include "session/sync.h"
#include "session/async.h"
#include "shell/controls_win.h"
#include "shell/platform.h"
#include "shell/startup_win.h"

#include <algorithm>

namespace velquin {

namespace {

LRESULT onGetMinMaxInfo(LPARAM lp) {
    auto* info = reinterpret_cast<MINMAXINFO*>(lp);
    const int dpi = theApp ? theApp->dpi : kDefaultDpi;
    info->ptMinTrackSize = {px(kMinTrackWidth, dpi), px(kMinTrackHeight, dpi)};
    return 0;
}

LRESULT onDestroy(App& app) {
    if (app.connectionCancel) app.connectionCancel();
    PostQuitMessage(0);
    return 0;
}

LRESULT onAsync(App& app, WPARAM wp) {
    drainAsync();
    if (wp == 1) openNextForm(app, app.hwnd);
    InvalidateRect(app.hwnd, nullptr, TRUE);
    return 0;
}

LRESULT onSize(App& app) {
    layout(app);
    InvalidateRect(app.hwnd, nullptr, TRUE);
    return 0;
}

LRESULT onTimer(App& app, HWND hwnd, WPARAM id, LPARAM lp) {
    if (id == kAnimationTimer)
        onAnimationTick(app);
    else if (id == kPollTimer)
        onPollTick(app);
    else
        return DefWindowProcW(hwnd, WM_TIMER, id, lp);
    return 0;
}

LRESULT onSearchChanged(App& app) {
    app.searchText = app.window.getText ? app.window.getText(app.search) : std::string();
    InvalidateRect(app.hwnd, nullptr, TRUE);
    return 0;
}

LRESULT onCommand(App& app, HWND hwnd, WPARAM wp, LPARAM lp) {
    switch (LOWORD(wp)) {
    case controlId(Control::Submit): app.offline ? retryOffline(app) : submitLogin(app); return 0;
    case controlId(Control::Passkey): onPasskeyButton(app); return 0;
    case controlId(Control::Search): return onSearchChanged(app);
    default:
        if (LOWORD(wp) >= 1000 && LOWORD(wp) <= 1999) {
            handleMenu(app, LOWORD(wp));
            return 0;
        }
        return DefWindowProcW(hwnd, WM_COMMAND, wp, lp);
    }
}

LRESULT onCtlColorMessage(App& app, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (HBRUSH brush = onCtlColor(app, reinterpret_cast<HDC>(wp), ColourWindow::Main, msg))
        return reinterpret_cast<LRESULT>(brush);
    return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT onLButtonUp(App& app, HWND hwnd, WPARAM wp, LPARAM lp) {
    const int x = static_cast<short>(LOWORD(lp));
    const int y = static_cast<short>(HIWORD(lp));
    if (app.authenticated && y >= 0 && y < px(kMenuBarHeight, app.dpi)) {
        if (const auto index = menuTitleAt(app.menus, x, y)) {
            showMenuAt(app, *index, handleMenu);
            return 0;
        }
    }
    // The offline screen draws no cards, and its hit records are those of the last main-screen
    // paint: a code copied from there could be a stale one, so such clicks are ignored.
    if (app.authenticated) {
        if (const auto hit = cardClickAt(app.cardHits, x, y)) {
            if (hit->onCode) {
                if (!app.hideCodes && hit->item) copyText(app.hwnd, str(*hit->item, "code"));
            } else {
                customize(app, hit->item);
            }
            return 0;
        }
    }
    if (!app.authenticated && !app.offline) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        if (onModeTabClick(app, x, y, rc.right - rc.left)) return 0;
    }
    return DefWindowProcW(hwnd, WM_LBUTTONUP, wp, lp);
}

LRESULT onPaint(App& app, HWND hwnd) {
    paint(app, hwnd, paintMenuBar);
    return 0;
}

LRESULT onDrawItem(App& app, HWND hwnd, WPARAM wp, LPARAM lp) {
    if (!lp) return DefWindowProcW(hwnd, WM_DRAWITEM, wp, lp);
    const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
    drawOwnerButton(app, item, item->CtlID == static_cast<UINT>(controlId(Control::Submit)));
    return 1;
}

void scrollTo(App& app, int y) {
    const int clamped = std::clamp(y, 0, std::max(0, app.maxScroll));
    if (clamped == app.scrollY) return;
    app.scrollY = clamped;
    InvalidateRect(app.hwnd, nullptr, TRUE);
}

LRESULT onMouseWheel(App& app, HWND hwnd, WPARAM wp, LPARAM lp) {
    if (!app.authenticated || app.maxScroll <= 0) return DefWindowProcW(hwnd, WM_MOUSEWHEEL, wp, lp);
    app.scrollY = wheelScroll(app.scrollY, static_cast<short>(HIWORD(wp)), app.maxScroll);
    InvalidateRect(hwnd, nullptr, TRUE);
    return 0;
}

// A scroll bar that is shown but cannot be dragged reads as broken, so it scrolls the list too:
// by a wheel step per arrow, by the visible part per page, and to wherever the thumb is taken.
LRESULT onVScroll(App& app, HWND hwnd, WPARAM wp, LPARAM lp) {
    if (!app.authenticated || app.maxScroll <= 0) return DefWindowProcW(hwnd, WM_VSCROLL, wp, lp);
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    GetScrollInfo(hwnd, SB_VERT, &info);
    const int line = px(40, app.dpi);
    const int page = std::max(line, static_cast<int>(info.nPage));
    switch (LOWORD(wp)) {
    case SB_LINEUP: scrollTo(app, app.scrollY - line); break;
    case SB_LINEDOWN: scrollTo(app, app.scrollY + line); break;
    case SB_PAGEUP: scrollTo(app, app.scrollY - page); break;
    case SB_PAGEDOWN: scrollTo(app, app.scrollY + page); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: scrollTo(app, info.nTrackPos); break;
    case SB_TOP: scrollTo(app, 0); break;
    case SB_BOTTOM: scrollTo(app, app.maxScroll); break;
    default: break;
    }
    return 0;
}

// Ctrl shortcuts of the main screen; Ctrl with any other key is swallowed.
LRESULT onKeyDown(App& app, HWND hwnd, WPARAM wp, LPARAM lp) {
    if (!(GetKeyState(VK_CONTROL) & 0x8000) || !app.authenticated) return DefWindowProcW(hwnd, WM_KEYDOWN, wp, lp);
    if (wp == 'F')
        handleMenu(app, cmd::Search);
    else if (wp == 'N')
        openAdd(app);
    else if (wp == 'R')
        refresh(app);
    return 0;
}

} // namespace

LRESULT CALLBACK mainWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_GETMINMAXINFO) return onGetMinMaxInfo(lp);
    App* app = theApp;
    if (!app) return DefWindowProcW(hwnd, msg, wp, lp);
    switch (msg) {
    case WM_DESTROY: return onDestroy(*app);
    case WM_SIZE: return onSize(*app);
    case WM_PAINT: return onPaint(*app, hwnd);
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_COMMAND: return onCommand(*app, hwnd, wp, lp);
    case WM_TIMER: return onTimer(*app, hwnd, wp, lp);
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: return onCtlColorMessage(*app, hwnd, msg, wp, lp);
    case WM_LBUTTONUP: return onLButtonUp(*app, hwnd, wp, lp);
    case WM_DRAWITEM: return onDrawItem(*app, hwnd, wp, lp);
    case WM_MOUSEWHEEL: return onMouseWheel(*app, hwnd, wp, lp);
    case WM_VSCROLL: return onVScroll(*app, hwnd, wp, lp);
    case WM_KEYDOWN: return onKeyDown(*app, hwnd, wp, lp);
    case wmAsync: return onAsync(*app, wp);
    default: return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

WindowOps mainWindowOps(HWND hwnd) {
    WindowOps ops;
    ops.layout = [](App& app) { layout(app); };
    ops.show = [hwnd] {
        ShowWindow(hwnd, SW_SHOW);
        UpdateWindow(hwnd);
    };
    ops.invalidate = [hwnd] { InvalidateRect(hwnd, nullptr, TRUE); };
    // The animation tick's repaint. A minimised window, or one with no client area, shows
    // nothing: the tick still moves codes on and polls, but paints nobody's pixels.
    ops.redraw = [hwnd] {
        RECT client;
        if (IsIconic(hwnd) || !GetClientRect(hwnd, &client) || IsRectEmpty(&client)) return;
        InvalidateRect(hwnd, nullptr, FALSE);
    };
    ops.focus = [](WindowHandle w) { SetFocus(w); };
    ops.showScrollBar = [hwnd](bool on) { ShowScrollBar(hwnd, SB_VERT, on); };
    ops.post = [hwnd](unsigned wParam) { PostMessageW(hwnd, wmAsync, wParam, 0); };
    ops.getText = [](WindowHandle w) {
        const int n = GetWindowTextLengthW(w);
        std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
        text.resize(static_cast<std::size_t>(GetWindowTextW(w, text.data(), n + 1)));
        return narrow(text);
    };
    ops.openURL = [](std::string_view url) { openURL(url); };
    ops.message = [hwnd](std::string_view title, std::string_view text, bool error) {
        message(hwnd, title, text, error);
    };
    ops.updateBrushes = [](App& app) { updateBrushes(app); };
    ops.preferDarkMenus = [hwnd](bool dark) { preferDarkMenus(hwnd, dark); };
    ops.updateMenuChecks = [](App& app) { updateMenuChecks(app); };
    ops.setText = [](WindowHandle box, std::string_view text) { SetWindowTextW(box, w(text).c_str()); };
    ops.destroy = [hwnd] { DestroyWindow(hwnd); };
    ops.runForm = [](App& app, formReq& req) { return runFormLoop(app, req); };
    ops.openReorder = [](App& app, ReorderList list) { openReorderWindow(app, std::move(list)); };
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
