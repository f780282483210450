#pragma once
// The app lock's Win32 side: the system's events that lock it (the session locked or switched,
// the system suspending), the idle check on the window's existing timers, the lock screen's keys
// and clicks, and the wiring of BCrypt, DPAPI and the user-consent check.
#include "session/app.h"

#include <windows.h>

#include <optional>

namespace velquin {

// Once a second while a wrong-PIN wait runs, for its countdown.
inline constexpr UINT_PTR kLockWaitTimer = 12;

// Wires the lock's system members, reads its state from the preferences (a start while it is on
// starts locked) and asks for the session's notifications.
void startAppLock(App& app);

// The main window's messages the lock answers: the session and power events, Ctrl+L, the idle
// check on any timer, and, while the lock screen shows, everything that would reach a code (card
// clicks and keys, menus, quick pick's shortcut) and the lock screen's own buttons and link.
// Nothing for the messages it leaves to the window.
std::optional<LRESULT> onAppLockMessage(App& app, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// Every message of the thread's loop: input to any of the app's windows (the main window, quick
// pick, a form) puts the idle lock off; at the lock screen Enter submits the PIN, Escape clears
// the box and Tab moves between its controls. True when the message was used up.
bool preTranslateAppLock(App& app, const MSG& msg);

} // namespace velquin
