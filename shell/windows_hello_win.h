#pragma once
// Windows Hello for the app lock, through the system's user-consent verification (Windows 10 and
// later): whether it is set up on this machine, and asking the user to verify.
#include "session/app.h"

namespace velquin {

// The lock's user consent on this system. `available` answers from what the system last said;
// only when it was never asked does it ask, then and there. `refresh` asks again on a background
// task, and the lock screen is laid out again when the answer changes. `verify` shows the
// system's own prompt over the main window and keeps the window's messages flowing until the
// user has answered.
UserConsent windowsHello(App& app);

} // namespace velquin
