#pragma once
// Secrets the app puts on the clipboard do not stay there: a code goes a few seconds after it
// expires, a recovery or link code after a minute, and whatever is still the app's when it
// exits. "Still the app's" is decided by the clipboard's sequence number, which changes with
// every change of its content: what the user copied since is never touched.
#include "service/context.h"
#include "session/app.h"

#include <chrono>
#include <string_view>

namespace velquin {

// A copied code stays this long after it stops being valid: long enough to paste one copied in
// its last second, short enough that an old code does not linger.
inline constexpr std::chrono::seconds kCodeClipboardGrace{5};
// A recovery code and a link code are whole sign-in credentials.
inline constexpr std::chrono::seconds kCredentialClipboardLife{60};

// Copies `text` (copyText's rules) and notes that it is to be taken off the clipboard at
// `clearAt`, unless something else has been copied by then. True when it was copied.
bool copyForAWhile(App& app, std::string_view text, SteadyTime clearAt);

// When the clipboard should let go of the current code of `item` copied now: a few seconds after
// the code stops being valid on the service's clock. The next code (`periodsAhead` 1) is valid
// for one period more.
SteadyTime codeClearTime(const App& app, const Item& item, SteadyTime now, int periodsAhead = 0);

// The clipboard timer fired: clears what is due and still the app's, or waits on for what is
// not due yet.
void onClipboardTimer(App& app, SteadyTime now);

// The app is exiting: whatever it put there and is still there goes now.
void clearClipboardOnExit(App& app);

// The app locked: whatever it put there and is still there goes now, before its time.
void clearClipboardNow(App& app);

} // namespace velquin
