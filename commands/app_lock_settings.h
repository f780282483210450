#pragma once
// Settings > "Lock Velquin...", "Lock Now" (Ctrl+L) and the lock screen's "Forgot PIN?": the
// commands of the app lock. Its rules are session/app_lock.h, its flows session/app_lock_flow.h.
#include "session/app.h"

#include <optional>
#include <string_view>

namespace velquin {

// The idle minutes the form accepts: 1, 5, 15 or 60, with blanks around them.
std::optional<int> parseIdleMinutes(std::string_view text);
// "yes" or "no" in any letter case, with blanks around them.
std::optional<bool> parseYesNo(std::string_view text);

// Off: asks for a new PIN twice (the idle minutes and Windows Hello beside it) and turns the lock
// on. On: changes the idle minutes and Windows Hello, or turns the lock off.
void lockSettings(App& app);

// Locks now; with the lock off, opens its settings instead, so the command never does nothing.
void lockNow(App& app);

// Signs out of this device (the service's session is the real gate) and turns the lock off,
// after a question.
void forgotPin(App& app);

// The lock's menu commands; false for any other id.
bool handleAppLockCommand(App& app, int id);

} // namespace velquin
