#include "shell/app_lock_win.h"

#include "commands/app_lock_settings.h"
#include "service/pbkdf2_win.h"
#include "service/protect_dpapi_win.h"
#include "service/text_win.h"
#include "session/app_lock_flow.h"
#include "session/host.h"
#include "shell/layout.h"
#include "shell/notify_icon_win.h"
#include "shell/quick_pick_win.h"
#include "shell/windows_hello_win.h"

#include <wtsapi32.h>

#include <chrono>
#include <utility>
#include <vector>

namespace velquin {

namespace {

// wtsapi32 is no DLL Windows knows: it is loaded from System32 on first use, like the other
// optional ones, and its two entry points resolved once.
struct SessionNotifications {
    BOOL(WINAPI* subscribe)(HWND, DWORD) = nullptr;
    BOOL(WINAPI* unsubscribe)(HWND) = nullptr;
};

const SessionNotifications& sessionNotifications() {
    static const SessionNotifications entries = [] {
        SessionNotifications e;
        if (HMODULE dll = LoadLibraryExW(L"wtsapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
            e.subscribe = reinterpret_cast<decltype(e.subscribe)>(
                reinterpret_cast<void*>(GetProcAddress(dll, "WTSRegisterSessionNotification")));
            e.unsubscribe = reinterpret_cast<decltype(e.unsubscribe)>(
                reinterpret_cast<void*>(GetProcAddress(dll, "WTSUnRegisterSessionNotification")));
        }
        return e;
    }();
    return entries;
}

std::optional<LockInput> sessionInput(WPARAM change) {
    switch (change) {
    case WTS_SESSION_LOCK: return LockInput::WindowsLocked;
    case WTS_CONSOLE_DISCONNECT: return LockInput::ConsoleSwitched;
    case WTS_REMOTE_DISCONNECT: return LockInput::RemoteSwitched;
    default: return std::nullopt;
    }
}

bool isUserInput(UINT msg) {
    return (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) ||
           (msg >= WM_LBUTTONDOWN && msg <= WM_MOUSELAST && msg != WM_MOUSEMOVE) || msg == WM_NCLBUTTONDOWN;
}

// The countdown of a wrong-PIN wait, once a second until it ends.
void paceWaitTimer(App& app) {
    if (refreshLockStatus(app))
        SetTimer(app.hwnd, kLockWaitTimer, 1000, nullptr);
    else
        KillTimer(app.hwnd, kLockWaitTimer);
}

void focusPinBox(App& app) {
    if (app.password && IsWindowVisible(app.password)) SetFocus(app.password);
}

// Open forms show names and codes: they hide while locked. A form keeps its window disabled,
// and that window has to take the PIN meanwhile.
void hideOpenForms(App& app) {
    for (HWND form : shownOwnedWindows(app.hwnd)) {
        ShowWindow(form, SW_HIDE);
        app.hiddenByLock.forms.push_back(form);
    }
    if (!IsWindowEnabled(app.hwnd)) {
        app.hiddenByLock.ownerWasDisabled = true;
        EnableWindow(app.hwnd, TRUE);
    }
}

// Unlocked: the forms come back as they were, with those hidden in the notification area while
// locked, and the one on top takes the keys again.
void showOpenForms(App& app) {
    std::vector<WindowHandle> forms = std::exchange(app.hiddenByLock.forms, {});
    for (HWND form : std::exchange(app.notificationArea.hiddenWithWindow, {}))
        forms.push_back(form);
    HWND front = nullptr;
    for (HWND form : forms)
        if (IsWindow(form) && GetWindow(form, GW_OWNER) == app.hwnd) {
            ShowWindow(form, SW_SHOWNA);
            if (!front) front = form;
        }
    if (std::exchange(app.hiddenByLock.ownerWasDisabled, false) && front) EnableWindow(app.hwnd, FALSE);
    if (front) SetForegroundWindow(front);
}

// Signed out from the lock screen: what the forms were doing goes with the session, unseen.
void cancelOpenForms(App& app) {
    std::vector<WindowHandle> forms = std::exchange(app.hiddenByLock.forms, {});
    for (HWND form : std::exchange(app.notificationArea.hiddenWithWindow, {}))
        forms.push_back(form);
    app.hiddenByLock.ownerWasDisabled = false;
    for (HWND form : forms)
        if (IsWindow(form) && GetWindow(form, GW_OWNER) == app.hwnd) PostMessageW(form, WM_CLOSE, 0, 0);
}

// The window's part of locking: quick pick goes, the PIN box takes the keys.
void engaged(App& app) {
    if (HWND quickPick = quickPickWindow()) SendMessageW(quickPick, WM_CLOSE, 0, 0);
    // Windows Hello may have come up since the last look (a reader plugged in, a service that was
    // still starting when the program did): its button shows once the system says so.
    if (app.devicePrefs.appLock.windowsHello && app.lockSystem.consent.refresh) app.lockSystem.consent.refresh();
    hideOpenForms(app);
    if (app.host.layout) app.host.layout(app);
    focusPinBox(app);
    paceWaitTimer(app);
}

// The PIN is checked on a background task; meanwhile Enter and Unlock do nothing, and what is
// typed into the box waits there for the answer.
void submitFromBox(App& app) {
    if (app.lock.checking) return;
    Secret pin = windowText(app.password);
    SetWindowTextW(app.password, L"");
    submitPinInBackground(app, std::move(pin), [&app](PinOutcome outcome) {
        if (outcome == PinOutcome::Unlocked) {
            KillTimer(app.hwnd, kLockWaitTimer);
            if (GetActiveWindow() == app.hwnd) SetFocus(app.hwnd);
            showOpenForms(app);
        } else {
            paceWaitTimer(app);
            if (GetActiveWindow() == app.hwnd) focusPinBox(app);
        }
        InvalidateRect(app.hwnd, nullptr, TRUE);
    });
}

void afterConsent(App& app) {
    if (!unlockWithConsent(app)) return;
    KillTimer(app.hwnd, kLockWaitTimer);
    SetFocus(app.hwnd);
    showOpenForms(app);
    InvalidateRect(app.hwnd, nullptr, TRUE);
}

// "Forgot PIN?": asks, then signs out of this device and turns the lock off.
void forgotFromLockScreen(App& app) {
    forgotPin(app);
    if (!isLocked(app.lock)) cancelOpenForms(app);
    InvalidateRect(app.hwnd, nullptr, TRUE);
}

// Tab and Shift+Tab among the lock screen's controls that show.
void tabOnLockScreen(App& app, bool back) {
    HWND order[] = {app.password, app.submit, app.passkey, app.forgot};
    std::vector<HWND> shown;
    for (HWND h : order)
        if (h && IsWindowVisible(h)) shown.push_back(h);
    if (shown.empty()) return;
    // The keys are in use: the focus shows from here on, as a dialog's Tab shows it.
    SendMessageW(app.hwnd, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    std::size_t at = 0;
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (shown[i] == GetFocus())
            at = back ? (i + shown.size() - 1) % shown.size() : (i + 1) % shown.size();
    SetFocus(shown[at]);
}

// While the lock screen shows: what would reach a code is used up here.
std::optional<LRESULT> onLockedMessage(App& app, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_COMMAND:
        if (LOWORD(wp) == controlId(Control::Submit)) {
            submitFromBox(app);
            return 0;
        }
        if (LOWORD(wp) == controlId(Control::Passkey)) {
            afterConsent(app);
            return 0;
        }
        if (LOWORD(wp) == controlId(Control::Forgot)) {
            forgotFromLockScreen(app);
            return 0;
        }
        // The PIN box reports its changes; commands of menus and keys have nothing to act on.
        if (reinterpret_cast<HWND>(lp) == app.password) return std::nullopt;
        return 0;
    case WM_LBUTTONUP:
        app.pressAt.reset();
        if (GetCapture() == hwnd) ReleaseCapture();
        return 0;
    case WM_SETCURSOR:
        // The link's button asks its parent first.
        if (LOWORD(lp) == HTCLIENT && reinterpret_cast<HWND>(wp) == app.forgot) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
        return std::nullopt;
    case WM_KEYDOWN:
    case WM_CHAR:
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
    case WM_VSCROLL: return 0;
    case WM_SYSCOMMAND:
        if ((wp & 0xFFF0) == SC_KEYMENU) return 0;
        return std::nullopt;
    case WM_HOTKEY:
        // Quick pick's shortcut asks to unlock first.
        if (app.host.showMainWindow) app.host.showMainWindow();
        focusPinBox(app);
        return 0;
    case WM_SETFOCUS: focusPinBox(app); return 0;
    default: return std::nullopt;
    }
}

} // namespace

void startAppLock(App& app) {
    app.lockSystem.derive = bcryptPbkdf2();
    app.lockSystem.protection = dpapiProtection();
    // With Windows Hello chosen, whether it is set up is learnt in the background; until the
    // system answers, the lock screen offers the PIN alone. Otherwise nobody asks until the lock's
    // form does.
    app.lockSystem.consent = windowsHello(app);
    if (app.devicePrefs.appLock.on && app.devicePrefs.appLock.windowsHello) app.lockSystem.consent.refresh();
    app.lockSystem.engaged = engaged;
    app.lock = startLock(app.devicePrefs.appLock, std::chrono::steady_clock::now());
    // A wait that ran when the program ended goes on counting down on the lock screen.
    if (isLocked(app.lock)) paceWaitTimer(app);
    if (const auto& wts = sessionNotifications(); wts.subscribe)
        wts.subscribe(app.hwnd, NOTIFY_FOR_THIS_SESSION);
}

std::optional<LRESULT> onAppLockMessage(App& app, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_WTSSESSION_CHANGE:
        if (const std::optional<LockInput> input = sessionInput(wp)) lockApp(app, *input);
        return 0;
    case WM_POWERBROADCAST:
        if (wp == PBT_APMSUSPEND) lockApp(app, LockInput::Suspend);
        return std::nullopt;
    case WM_TIMER:
        if (wp == kLockWaitTimer) {
            paceWaitTimer(app);
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        }
        // The idle check rides on the window's own timers: nothing ticks for it alone.
        lockApp(app, LockInput::Tick);
        break;
    case WM_DESTROY:
        if (const auto& wts = sessionNotifications(); wts.unsubscribe) wts.unsubscribe(hwnd);
        KillTimer(hwnd, kLockWaitTimer);
        return std::nullopt;
    case WM_KEYDOWN:
        if (wp == 'L' && (GetKeyState(VK_CONTROL) & 0x8000) && app.authenticated && !app.offline &&
            !isLocked(app.lock)) {
            lockNow(app);
            return 0;
        }
        break;
    default: break;
    }
    if (!lockScreenShown(app) || app.offline) return std::nullopt;
    return onLockedMessage(app, hwnd, msg, wp, lp);
}

bool preTranslateAppLock(App& app, const MSG& msg) {
    if (isUserInput(msg.message)) stepLock(app.lock, LockInput::Input, std::chrono::steady_clock::now());
    if (!lockScreenShown(app) || app.offline || msg.message != WM_KEYDOWN) return false;
    if (msg.hwnd != app.hwnd && !(app.hwnd && IsChild(app.hwnd, msg.hwnd))) return false;
    switch (msg.wParam) {
    case VK_RETURN:
        if (msg.hwnd == app.passkey) {
            afterConsent(app);
            return true;
        }
        if (msg.hwnd == app.forgot) {
            forgotFromLockScreen(app);
            return true;
        }
        submitFromBox(app);
        return true;
    case VK_ESCAPE:
        SetWindowTextW(app.password, L"");
        focusPinBox(app);
        return true;
    case VK_TAB: tabOnLockScreen(app, (GetKeyState(VK_SHIFT) & 0x8000) != 0); return true;
    default: return false;
    }
}

} // namespace velquin
