#pragma once
// Keeping the list, the service clock and the display settings in step with the service: the
// full fetch ("list"), the light poll ("codes") and the two timers of the main window.
#include "session/app.h"

#include <chrono>

namespace velquin {

// A poll tick skips when the last list or poll answer is younger than this.
inline constexpr std::chrono::seconds kPollGuard{55};

// Theme, card density and countdown style from the answer's "settings" object; nothing when the
// answer has none.
void applySettings(App& app, const Json& response);
// Replaces the list, the revision and the clock offset with a "list" answer.
void applyListData(App& app, const Json& response);
// Fetches the whole list again (signed in only).
void refresh(App& app);
// Asks for fresh codes for the list held; at most one poll is in flight.
void poll(App& app);

// Moves expired codes on and asks for fresh ones: at every move while the window is seen. While
// nobody sees it (minimised, hidden, covered or locked) a card still shows right after one move
// without an answer (its next code becomes the one after), so the poll waits until a card has
// moved onto a code whose successor it does not hold, about every other period; the poll it
// skipped goes out on the first tick the window is seen again. True when a code moved.
bool moveCodesOn(App& app);
// Timer 1 (33 ms): moves expired codes on (moveCodesOn), repaints.
void onAnimationTick(App& app);
// Timer 2 (60 s): polls unless an answer arrived within the last 55 s.
void onPollTick(App& app);
// The same at the monotonic moment `now`.
void onPollTickAt(App& app, std::chrono::steady_clock::time_point now);

} // namespace velquin
