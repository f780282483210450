#pragma once
// The notification-area icon while the program runs: a click shows the main window, or hides it
// when it was the window in front; its menu opens the window, quick pick, or exits. Closing the
// window may hide it there instead of exiting (a Settings item), and a start at sign-in opens
// there. The icon comes back when Explorer restarts and goes when the window does.
#include "session/app.h"

#include <windows.h>

#include <optional>
#include <vector>

namespace velquin {

// The icon's callback message (NOTIFYICON_VERSION_4: the event in LOWORD(lParam), the icon's
// anchor in screen coordinates in wParam) and its id.
inline constexpr UINT wmNotifyIcon = WM_APP + 0x10;
inline constexpr UINT kNotifyIconId = 1;

// Wires the Host's notification-area members (showMainWindow, notificationIcon) and the Run
// value's (startsWithWindows, setStartWithWindows) for app.hwnd, and keeps a window hidden in
// the notification area hidden when a new screen would show it. After wireMainWindow.
void wireNotificationArea(App& app);

// At start-up, before the first screen: the icon when the preference wants it, and for a start
// at sign-in the window hidden in the notification area, or minimised when there is no icon to
// bring it back by (it must never be out of reach).
void openNotificationArea(App& app, bool startAtSignIn);

// The messages of the main window this unit answers (the icon's callback, Explorer's
// "TaskbarCreated", WM_CLOSE while closing hides) or watches (activation, shown); nullopt for the
// window procedure to go on.
std::optional<LRESULT> onNotificationAreaMessage(App& app, UINT msg, WPARAM wp, LPARAM lp);

// Hides the main window into the notification area / brings it back, restored and in front.
void hideToNotificationArea(App& app);
void showFromNotificationArea(App& app);

// The visible windows `owner` owns (its open forms, the reorder window, a question), in z-order
// from the top.
std::vector<WindowHandle> shownOwnedWindows(HWND owner);

// Takes the icon away: the window is being destroyed, and no icon may outlive the program.
void removeNotifyIcon(App& app);

} // namespace velquin
