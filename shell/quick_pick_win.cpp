#include "shell/quick_pick_win.h"

#include "render/draw_win.h"
#include "render/fonts_win.h"
#include "render/gdi_win.h"
#include "render/quick_pick_win.h"
#include "service/handle_win.h"
#include "service/text_win.h"
#include "session/app_lock_flow.h"
#include "session/sync.h"
#include "session/timing.h"
#include "shell/accessibility_win.h"
#include "shell/main_wndproc_win.h"
#include "shell/notify_icon_win.h"
#include "shell/startup_win.h"

#include <commctrl.h>

#include <chrono>
#include <optional>
#include <vector>

namespace velquin {

static_assert(kModAlt == MOD_ALT && kModControl == MOD_CONTROL && kModShift == MOD_SHIFT &&
              kModWin == MOD_WIN);

namespace {

constexpr UINT_PTR kTickTimer = 1;
constexpr UINT_PTR kHandOverTimer = 2;
constexpr UINT kHandOverPollMs = 15;
// How long the window that had the focus gets to take it back before a code is typed into it.
constexpr auto kHandOverWait = std::chrono::milliseconds(1500);

// Everything one open window needs; made with the window and freed with it.
struct QuickPick {
    App* app = nullptr;
    HWND hwnd = nullptr;
    HWND edit = nullptr;
    HWND previous = nullptr; // the foreground window when the shortcut was pressed
    WNDPROC editProc = nullptr;
    int dpi = kDefaultDpi;
    QuickPickLayout layout;
    QuickPickView view;
    ItemList matches;
    std::optional<int> pressedRow;
    bool pressedButton = false;
    bool painted = false;
    // Shift+Enter: the window is hidden and waits for the focus to be back where it was before
    // it types `typing` there.
    bool handingOver = false;
    Secret typing;
    std::chrono::steady_clock::time_point handOverUntil;
};

QuickPick* stateOf(HWND hwnd) {
    return reinterpret_cast<QuickPick*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void refreshMatches(QuickPick& qp) {
    qp.matches = quickPickMatches(*qp.app, qp.view.query);
    const int count = static_cast<int>(qp.matches.size());
    if (qp.view.selected >= count || (qp.view.selected < 0 && count > 0)) qp.view.selected = count ? 0 : -1;
    qp.view.top = topForSelection(qp.view.top, qp.view.selected, count, qp.layout.visibleRows);
}

void giveFocusBack(const QuickPick& qp) {
    if (qp.previous && IsWindow(qp.previous)) SetForegroundWindow(qp.previous);
}

// Escape, Enter and a click: the focus goes back to where it was, then the window goes.
void closeAndReturn(QuickPick& qp) {
    giveFocusBack(qp);
    DestroyWindow(qp.hwnd);
}

void openMainWindow(QuickPick& qp) {
    App& app = *qp.app; // qp goes with its window
    DestroyWindow(qp.hwnd);
    if (app.hwnd) showFromNotificationArea(app);
}

void startHandOver(QuickPick& qp, std::string code) {
    qp.handingOver = true;
    qp.typing = Secret(code);
    qp.handOverUntil = std::chrono::steady_clock::now() + kHandOverWait;
    ShowWindow(qp.hwnd, SW_HIDE);
    giveFocusBack(qp);
    SetTimer(qp.hwnd, kHandOverTimer, kHandOverPollMs, nullptr);
}

// Types the code only once the window it is meant for demonstrably has the focus again: typed
// anywhere else, a code could land in a chat box.
void onHandOverTick(QuickPick& qp) {
    const bool back = qp.previous && GetForegroundWindow() == qp.previous;
    if (!back && std::chrono::steady_clock::now() < qp.handOverUntil) return;
    KillTimer(qp.hwnd, kHandOverTimer);
    App& app = *qp.app;
    const bool typed = back && typeUnicode(qp.typing.view());
    DestroyWindow(qp.hwnd);
    if (!typed)
        message(app.host, nullptr, "Quick Pick",
                back ? "The code could not be typed: Windows did not accept the keystrokes."
                     : "The code was not typed: the window you came from could not be given the focus back.",
                true);
}

// Enter (or a click, which is Enter on that row): the selected code is copied, or with Shift and
// the preference to type, typed into the window the shortcut was pressed in.
void pick(QuickPick& qp, bool shift) {
    App& app = *qp.app;
    if (quickPickState(app) != QuickPickState::Codes) {
        openMainWindow(qp);
        return;
    }
    if (qp.view.selected < 0 || qp.view.selected >= static_cast<int>(qp.matches.size())) return;
    const ItemRef item = qp.matches[static_cast<std::size_t>(qp.view.selected)];
    moveCodesOn(app); // a code due to move on does so now, with the poll it calls for
    const std::optional<std::string> code = codeToHandOut(app, item, serviceNowMs(app));
    if (!code) return;                                      // hidden codes are neither copied nor typed
    if (app.hwnd) InvalidateRect(app.hwnd, nullptr, FALSE); // the card may have moved on
    if (shift && app.devicePrefs.shiftEnter == ShiftEnterAction::TypeCode) {
        startHandOver(qp, *code);
        return;
    }
    copyCode(app, item);
    closeAndReturn(qp);
}

std::optional<QuickPickKey> selectionKey(WPARAM key) {
    switch (key) {
    case VK_UP: return QuickPickKey::Up;
    case VK_DOWN: return QuickPickKey::Down;
    case VK_PRIOR: return QuickPickKey::PageUp;
    case VK_NEXT: return QuickPickKey::PageDown;
    case VK_HOME: return QuickPickKey::Home;
    case VK_END: return QuickPickKey::End;
    default: return std::nullopt;
    }
}

// The search box takes every key, so that Enter and Escape reach it through any message loop
// (the program's routes dialog keys of the active window first).
LRESULT CALLBACK searchBoxProc(HWND edit, UINT msg, WPARAM wp, LPARAM lp) {
    HWND hwnd = GetParent(edit);
    QuickPick* qp = stateOf(hwnd);
    if (!qp) return DefWindowProcW(edit, msg, wp, lp);
    const WNDPROC base = qp->editProc;
    switch (msg) {
    case WM_GETDLGCODE: return CallWindowProcW(base, edit, msg, wp, lp) | DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
        if (const auto key = selectionKey(wp)) {
            qp->view.selected = moveSelection(qp->view.selected, *key, static_cast<int>(qp->matches.size()),
                                              qp->layout.visibleRows);
            qp->view.top = topForSelection(qp->view.top, qp->view.selected,
                                           static_cast<int>(qp->matches.size()), qp->layout.visibleRows);
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        }
        if (wp == VK_RETURN) {
            pick(*qp, (GetKeyState(VK_SHIFT) & 0x8000) != 0);
            return 0;
        }
        if (wp == VK_ESCAPE) {
            closeAndReturn(*qp);
            return 0;
        }
        break;
    case WM_CHAR:
        if (wp == '\r' || wp == '\n' || wp == 0x1B) return 0; // no beep for the keys above
        break;
    default: break;
    }
    return CallWindowProcW(base, edit, msg, wp, lp);
}

void onSearchChanged(QuickPick& qp) {
    std::string query(windowText(qp.edit).view());
    if (query == qp.view.query) return;
    qp.view.query = std::move(query);
    qp.matches = quickPickMatches(*qp.app, qp.view.query);
    resetSelection(qp.view, qp.matches.size());
    InvalidateRect(qp.hwnd, nullptr, FALSE);
}

void placeSearchBox(QuickPick& qp) {
    const Rect& e = qp.layout.searchEdit;
    MoveWindow(qp.edit, e.left, e.top, e.width(), e.height(), TRUE);
    SendMessageW(qp.edit, WM_SETFONT, reinterpret_cast<WPARAM>(cardFont(px(16, qp.dpi), FW_NORMAL)), TRUE);
}

LRESULT onCreate(HWND hwnd, LPARAM lp) {
    auto* qp = static_cast<QuickPick*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    qp->hwnd = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(qp));
    qp->edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 0, 0, hwnd,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!qp->edit) return -1;
    qp->editProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(qp->edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(searchBoxProc)));
    SendMessageW(qp->edit, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(L"Search codes"));
    placeSearchBox(*qp);
    refreshMatches(*qp);
    SetTimer(hwnd, kTickTimer, kAnimationMs, nullptr);
    return 0;
}

LRESULT onPaint(QuickPick& qp) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(qp.hwnd, &ps);
    {
        const PaintBuffer buffer(dc, RECT{0, 0, qp.layout.width, qp.layout.height});
        paintQuickPick(*qp.app, buffer.dc(), qp.layout, qp.view, qp.matches, qp.dpi);
    }
    EndPaint(qp.hwnd, &ps);
    qp.painted = true;
    return 0;
}

// The countdowns move, codes roll over and a sync may bring another list while the window is
// open: the rows follow, the selection stays where it is. Codes move on here as on the main
// window's tick, polls and all: this tick, every 33 ms, usually comes first.
void onTick(QuickPick& qp) {
    if (moveCodesOn(*qp.app) && qp.app->hwnd) InvalidateRect(qp.app->hwnd, nullptr, FALSE);
    refreshMatches(qp);
    InvalidateRect(qp.hwnd, nullptr, FALSE);
}

LRESULT onButtonUp(QuickPick& qp, int x, int y) {
    const std::optional<int> pressed = std::exchange(qp.pressedRow, std::nullopt);
    const bool button = std::exchange(qp.pressedButton, false);
    if (GetCapture() == qp.hwnd) ReleaseCapture();
    if (quickPickState(*qp.app) != QuickPickState::Codes) {
        if (button && qp.layout.button.contains(x, y)) openMainWindow(qp);
        return 0;
    }
    const std::optional<int> row = quickPickRowAt(qp.layout, qp.view.top, qp.matches.size(), x, y);
    if (row && row == pressed) {
        qp.view.selected = *row;
        pick(qp, false);
    }
    return 0;
}

LRESULT onButtonDown(QuickPick& qp, int x, int y) {
    qp.pressedRow = quickPickRowAt(qp.layout, qp.view.top, qp.matches.size(), x, y);
    qp.pressedButton = qp.layout.button.contains(x, y);
    if (qp.pressedRow) {
        qp.view.selected = *qp.pressedRow;
        InvalidateRect(qp.hwnd, nullptr, FALSE);
    }
    SetCapture(qp.hwnd);
    return 0;
}

LRESULT onDpiChanged(QuickPick& qp, WPARAM wp, LPARAM lp) {
    qp.dpi = LOWORD(wp);
    qp.layout = quickPickLayout(qp.dpi);
    if (const auto* r = reinterpret_cast<const RECT*>(lp))
        SetWindowPos(qp.hwnd, nullptr, r->left, r->top, qp.layout.width, qp.layout.height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    placeSearchBox(qp);
    refreshMatches(qp);
    InvalidateRect(qp.hwnd, nullptr, FALSE);
    return 0;
}

// Clicking elsewhere closes it, as a menu closes; the focus stays where the click put it.
LRESULT onActivate(QuickPick& qp, WPARAM wp) {
    if (LOWORD(wp) == WA_INACTIVE && !qp.handingOver) PostMessageW(qp.hwnd, WM_CLOSE, 0, 0);
    if (LOWORD(wp) != WA_INACTIVE) SetFocus(qp.edit);
    return 0;
}

LRESULT onCtlColor(QuickPick& qp, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (HBRUSH brush = onCtlColor(*qp.app, reinterpret_cast<HDC>(wp), ColourWindow::Main, msg))
        return reinterpret_cast<LRESULT>(brush);
    return DefWindowProcW(hwnd, msg, wp, lp);
}

Rect workAreaUnder(POINT at) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST), &info))
        return Rect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return Rect{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}

} // namespace

LRESULT CALLBACK quickPickWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CREATE) return onCreate(hwnd, lp);
    QuickPick* qp = stateOf(hwnd);
    if (!qp) return DefWindowProcW(hwnd, msg, wp, lp);
    switch (msg) {
    case WM_PAINT: return onPaint(*qp);
    case WM_ERASEBKGND: return 1;
    case WM_TIMER: wp == kHandOverTimer ? onHandOverTick(*qp) : onTick(*qp); return 0;
    case WM_COMMAND:
        if (HIWORD(wp) == EN_CHANGE) onSearchChanged(*qp);
        return 0;
    case WM_CTLCOLOREDIT: return onCtlColor(*qp, hwnd, msg, wp, lp);
    case WM_LBUTTONDOWN:
        return onButtonDown(*qp, static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
    case WM_LBUTTONUP: return onButtonUp(*qp, static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
    case WM_ACTIVATE: return onActivate(*qp, wp);
    case WM_DPICHANGED: return onDpiChanged(*qp, wp, lp);
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_NCDESTROY:
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        delete qp;
        return DefWindowProcW(hwnd, msg, wp, lp);
    default: return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

void openQuickPick(App& app) {
    // Locked, quick pick asks to unlock first: the main window comes up on its lock screen.
    if (lockScreenShown(app)) {
        if (app.host.showMainWindow) app.host.showMainWindow();
        return;
    }
    if (HWND open = quickPickWindow()) {
        if (const QuickPick* qp = stateOf(open); qp && !qp->handingOver) {
            SetForegroundWindow(open);
            return;
        }
    }
    auto* qp = new QuickPick;
    qp->app = &app;
    qp->previous = GetForegroundWindow();
    POINT cursor{};
    GetCursorPos(&cursor);
    qp->dpi = monitorDpi(cursor);
    qp->layout = quickPickLayout(qp->dpi);
    const Rect at = quickPickPlacement(workAreaUnder(cursor), qp->layout.width, qp->layout.height);
    // No owner: an owned window would hide with a minimised main window.
    HWND hwnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kQuickPickClass, L"Velquin Quick Pick",
                                WS_POPUP, at.left, at.top, at.width(), at.height(), nullptr, nullptr,
                                GetModuleHandleW(nullptr), qp);
    if (!hwnd) {
        delete qp;
        return;
    }
    // Where Windows gives the new window another scale than the monitor reported, its own wins.
    if (const int dpi = windowDpi(hwnd); dpi != qp->dpi) {
        qp->dpi = dpi;
        qp->layout = quickPickLayout(dpi);
        const Rect again = quickPickPlacement(workAreaUnder(cursor), qp->layout.width, qp->layout.height);
        SetWindowPos(hwnd, nullptr, again.left, again.top, again.width(), again.height(),
                     SWP_NOZORDER | SWP_NOACTIVATE);
        placeSearchBox(*qp);
    }
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
    SetFocus(qp->edit);
    UpdateWindow(hwnd);
}

HWND quickPickWindow() {
    // The class is the process's own: another instance's window has its own process.
    for (HWND w = FindWindowExW(nullptr, nullptr, kQuickPickClass, nullptr); w;
         w = FindWindowExW(nullptr, w, kQuickPickClass, nullptr)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == GetCurrentProcessId()) return w;
    }
    return nullptr;
}

bool quickPickPainted(HWND hwnd) {
    const QuickPick* qp = hwnd ? stateOf(hwnd) : nullptr;
    return qp && qp->painted;
}

bool typeUnicode(std::string_view text) {
    const std::wstring wide = w(text);
    std::vector<INPUT> keys;
    for (const wchar_t c : wide)
        for (const DWORD up : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}}) {
            INPUT in{};
            in.type = INPUT_KEYBOARD;
            in.ki.wScan = c;
            in.ki.dwFlags = KEYEVENTF_UNICODE | up;
            keys.push_back(in);
        }
    const UINT sent = SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT));
    return sent == keys.size();
}

std::string replaceQuickPickHotkey(HWND hwnd, const Hotkey& previous, const Hotkey& next) {
    UnregisterHotKey(hwnd, kQuickPickHotkeyId);
    if (RegisterHotKey(hwnd, kQuickPickHotkeyId, next.modifiers | MOD_NOREPEAT, next.key)) return {};
    // The system's own words, without the call's name the program's error texts lead with.
    constexpr std::string_view kCall = "RegisterHotKey";
    std::string reason = win32CallError(kCall.data(), GetLastError());
    if (reason.starts_with(kCall)) reason.erase(0, kCall.size() + 2);
    RegisterHotKey(hwnd, kQuickPickHotkeyId, previous.modifiers | MOD_NOREPEAT, previous.key);
    return reason;
}

void startQuickPick(App& app) {
    app.host.openQuickPick = [](App& a) { openQuickPick(a); };
    app.host.registerQuickPickHotkey = [&app](const Hotkey& next) {
        return replaceQuickPickHotkey(app.hwnd, app.devicePrefs.quickPickHotkey, next);
    };
    const Hotkey& h = app.devicePrefs.quickPickHotkey;
    RegisterHotKey(app.hwnd, kQuickPickHotkeyId, h.modifiers | MOD_NOREPEAT, h.key);
}

LRESULT onQuickPickHotkey(App& app, WPARAM id) {
    if (static_cast<int>(id) == kQuickPickHotkeyId && app.host.openQuickPick) app.host.openQuickPick(app);
    return 0;
}

} // namespace velquin
