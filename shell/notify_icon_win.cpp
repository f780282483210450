#include "shell/notify_icon_win.h"

#include "assets/resource_ids.h"
#include "commands/commands.h"
#include "menus/menu_model.h"
#include "service/text_win.h"
#include "shell/notification_area.h"
#include "shell/run_key_win.h"
#include "shell/start_at_sign_in.h"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <vector>

namespace velquin {

namespace {

// Explorer broadcasts it when its taskbar is (re)created: every icon has to be added again.
UINT taskbarCreatedMessage() {
    static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}

// The small icon at the size the notification area draws it; shared, so the system keeps it.
// A program without the icon resource (a test's) shows the system's application icon.
HICON notifyIconImage() {
    const int side = GetSystemMetrics(SM_CXSMICON);
    if (auto icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_VELQUIN),
                                                  IMAGE_ICON, side, side, LR_SHARED)))
        return icon;
    return LoadIconW(nullptr, IDI_APPLICATION);
}

NOTIFYICONDATAW iconData(HWND hwnd) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = hwnd;
    data.uID = kNotifyIconId;
    return data;
}

bool addNotifyIcon(App& app) {
    NOTIFYICONDATAW data = iconData(app.hwnd);
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = wmNotifyIcon;
    data.hIcon = notifyIconImage();
    wcsncpy(data.szTip, L"Velquin", std::size(data.szTip) - 1);
    // An icon left by an earlier taskbar would make the add fail.
    bool added = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    if (!added) {
        Shell_NotifyIconW(NIM_DELETE, &data);
        added = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    }
    if (added) {
        data.uVersion = NOTIFYICON_VERSION_4;
        Shell_NotifyIconW(NIM_SETVERSION, &data);
    }
    app.notificationArea.iconShown = added;
    return added;
}

bool setNotifyIcon(App& app, bool shown) {
    if (shown) return app.notificationArea.iconShown || addNotifyIcon(app);
    removeNotifyIcon(app);
    return true;
}

// In front counts the window or one of its forms.
MainWindowState windowState(const App& app) {
    const HWND front = GetForegroundWindow();
    return {IsWindowVisible(app.hwnd) != FALSE, IsIconic(app.hwnd) != FALSE,
            front && GetAncestor(front, GA_ROOTOWNER) == app.hwnd, app.notificationArea.deactivatedAt};
}

void onIconClick(App& app) {
    if (iconClickHides(windowState(app), std::chrono::steady_clock::now()))
        hideToNotificationArea(app);
    else
        showFromNotificationArea(app);
}

// The icon's menu at its anchor. The window takes the foreground first, or the menu would not
// close when the user clicks elsewhere; the message after it lets the menu's loop end cleanly.
void showIconMenu(App& app, POINT at) {
    const HMENU menu = CreatePopupMenu();
    if (!menu) return;
    AppendMenuW(menu, MF_STRING, cmd::OpenWindow, L"Open Velquin");
    AppendMenuW(menu, MF_STRING | (app.host.openQuickPick ? 0 : MF_GRAYED), cmd::QuickPick, L"Quick Pick");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, cmd::Exit, L"Exit");
    SetMenuDefaultItem(menu, cmd::OpenWindow, FALSE);
    SetForegroundWindow(app.hwnd);
    const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    const int id = static_cast<int>(TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN | align,
                                                     at.x, at.y, app.hwnd, nullptr));
    DestroyMenu(menu);
    PostMessageW(app.hwnd, WM_NULL, 0, 0);
    // Run once the menu's own loop is over and its window gone: a window the command opens (quick
    // pick) then keeps the keyboard focus it takes, rather than losing it to the closing menu.
    if (id) PostMessageW(app.hwnd, WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

// NOTIFYICON_VERSION_4: a mouse click arrives as WM_LBUTTONUP and then NIN_SELECT (one click,
// acted on once, at the button's release); Enter or Space on the icon as NIN_KEYSELECT; the
// right button, the menu key and Shift+F10 as WM_CONTEXTMENU.
LRESULT onIconEvent(App& app, WPARAM wp, LPARAM lp) {
    switch (LOWORD(lp)) {
    case WM_LBUTTONUP:
    case NIN_KEYSELECT: onIconClick(app); break;
    case WM_CONTEXTMENU: showIconMenu(app, POINT{GET_X_LPARAM(wp), GET_Y_LPARAM(wp)}); break;
    default: break;
    }
    return 0;
}

// Hides the visible windows the main window owns, or shows again those it hid, if they are
// still its own (a form closed meanwhile is gone; a handle may have been reused).
void showOwnedWindows(App& app, bool show) {
    std::vector<WindowHandle>& hidden = app.notificationArea.hiddenWithWindow;
    // Locked, they stay hidden until the lock opens, which shows them.
    if (show && isLocked(app.lock)) return;
    if (show) {
        for (HWND owned : hidden)
            if (IsWindow(owned) && GetWindow(owned, GW_OWNER) == app.hwnd) ShowWindow(owned, SW_SHOWNA);
        hidden.clear();
        return;
    }
    for (HWND owned : shownOwnedWindows(app.hwnd))
        hidden.push_back(owned);
    // The one that had the keys last goes last, to be given them again.
    const HWND active = GetLastActivePopup(app.hwnd);
    std::ranges::stable_partition(hidden, [active](WindowHandle h) { return h != active; });
    for (HWND owned : hidden)
        ShowWindow(owned, SW_HIDE);
}

} // namespace

void wireNotificationArea(App& app) {
    Host& host = app.host;
    host.show = [&app, show = std::move(host.show)] {
        if (!app.notificationArea.windowHidden && show) show();
    };
    host.showMainWindow = [&app] { showFromNotificationArea(app); };
    host.notificationIcon = [&app](bool shown) { return setNotifyIcon(app, shown); };
    host.startsWithWindows = [] {
        const std::optional<std::string> data = readRunValue();
        return data && runValueStartsExe(*data, runningExePath());
    };
    host.setStartWithWindows = [](bool on) { return on ? writeRunValue(runningExePath()) : deleteRunValue(); };
}

void openNotificationArea(App& app, bool startAtSignIn) {
    if (app.devicePrefs.notificationIcon) addNotifyIcon(app);
    if (!startAtSignIn) return;
    if (app.notificationArea.iconShown)
        app.notificationArea.windowHidden = true;
    else
        ShowWindow(app.hwnd, SW_SHOWMINNOACTIVE);
}

std::optional<LRESULT> onNotificationAreaMessage(App& app, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == wmNotifyIcon) return onIconEvent(app, wp, lp);
    if (msg == taskbarCreatedMessage() && msg != 0) {
        app.notificationArea.iconShown = false;
        if (app.devicePrefs.notificationIcon) addNotifyIcon(app);
        return 0;
    }
    switch (msg) {
    case WM_CLOSE:
        // Without an icon there would be no way back: closing then exits, as it always did.
        if (app.devicePrefs.closeToNotificationArea && app.notificationArea.iconShown) {
            hideToNotificationArea(app);
            return 0;
        }
        break;
    case WM_ACTIVATE:
        if (LOWORD(wp) == WA_INACTIVE) app.notificationArea.deactivatedAt = std::chrono::steady_clock::now();
        break;
    case WM_ACTIVATEAPP:
        // A form of ours was in front: the window itself lost nothing when the click came.
        if (!wp) app.notificationArea.deactivatedAt = std::chrono::steady_clock::now();
        break;
    case WM_SHOWWINDOW:
        // Shown by anyone (a second start of the program brings it up): no longer hidden there.
        if (wp) app.notificationArea.windowHidden = false;
        // Windows hides owned windows with a minimised owner, not with a hidden one: an open
        // form would stay on the screen without its window, and come back without it.
        if (lp == 0) showOwnedWindows(app, wp != 0);
        break;
    default: break;
    }
    return std::nullopt;
}

namespace {

struct OwnedWindows {
    HWND owner;
    std::vector<WindowHandle> found;
};

BOOL CALLBACK collectShownOwned(HWND h, LPARAM lp) {
    auto& owned = *reinterpret_cast<OwnedWindows*>(lp);
    if (GetWindow(h, GW_OWNER) == owned.owner && IsWindowVisible(h)) owned.found.push_back(h);
    return TRUE;
}

} // namespace

std::vector<WindowHandle> shownOwnedWindows(HWND owner) {
    OwnedWindows owned{owner, {}};
    EnumThreadWindows(GetCurrentThreadId(), collectShownOwned, reinterpret_cast<LPARAM>(&owned));
    return std::move(owned.found);
}

void hideToNotificationArea(App& app) {
    app.notificationArea.windowHidden = true;
    ShowWindow(app.hwnd, SW_HIDE);
}

void showFromNotificationArea(App& app) {
    app.notificationArea.windowHidden = false;
    // An open form keeps the window disabled: the form is what takes the keys.
    const std::vector<WindowHandle>& hidden = app.notificationArea.hiddenWithWindow;
    HWND front = hidden.empty() ? GetLastActivePopup(app.hwnd) : hidden.back();
    ShowWindow(app.hwnd, IsIconic(app.hwnd) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(IsWindow(front) && IsWindowVisible(front) ? front : app.hwnd);
}

void removeNotifyIcon(App& app) {
    if (!app.notificationArea.iconShown || !app.hwnd) return;
    NOTIFYICONDATAW data = iconData(app.hwnd);
    Shell_NotifyIconW(NIM_DELETE, &data);
    app.notificationArea.iconShown = false;
}

} // namespace velquin
