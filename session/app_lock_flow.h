#pragma once
// The app lock's flows over the application record: locking (and hiding what showed), a PIN or
// Windows Hello at the lock screen, and turning the lock on and off. The window feeds the events
// in (shell/app_lock_win.h); the settings form is commands/app_lock_settings.h.
#include "session/app.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace velquin {

// The wall clock in milliseconds since 1970 (the back-off's deadlines outlive the process).
std::int64_t wallClockMs(const App& app);

// Whether the lock screen stands in for the codes now: signed in and locked.
bool lockScreenShown(const App& app);

// Whether the lock screen offers Windows Hello: chosen, and available on this machine now.
bool helloOffered(const App& app);

// Feeds one event to the lock; when it locks the app now, whatever showed a code goes: the
// clipboard is cleared if it still holds what the app put there, the search box closes, the
// copy mark goes, the window is laid out for the lock screen and repainted, and the window's own
// hook (closing quick pick, telling screen readers) runs. True when it locked now.
bool lockApp(App& app, LockInput input,
             std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// The PIN typed at the lock screen, which is wiped here. Refused unchecked while a back-off wait
// runs; the outcome is also written to the lock screen's status line, and the count is saved.
PinOutcome submitPin(App& app, Secret pin);

// As submitPin, with the check (a tenth of a second by design, longer on a slow machine) on a
// background task so that the window stays responsive; `done` gets the outcome on the UI thread,
// unless the lock was turned off meanwhile. False, and the PIN wiped unchecked, while another
// check runs.
bool submitPinInBackground(App& app, Secret pin, std::function<void(PinOutcome)> done);

// Unlocks through the system's user-consent verification, where it is available; false when it is
// not, or the user was not verified (the PIN stays the way in).
bool unlockWithConsent(App& app);

// The lock screen's status while a back-off wait runs ("Too many wrong PINs. Try again in 0:25."),
// else the status as it stands; true while a wait runs.
bool refreshLockStatus(App& app);

// Turns the lock on with a verifier made for `pin` (wiped here): the iteration count is measured
// on this machine, the record sealed and saved. The app stays unlocked. Empty text on success,
// else why not.
std::string turnLockOn(App& app, Secret pin, int idleMinutes, bool windowsHello);

// Off: the verifier and the wrong-PIN count go, and the preference is saved.
void turnLockOff(App& app);

} // namespace velquin
