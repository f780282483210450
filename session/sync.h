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

// Timer 1 (33 ms): moves expired codes on, polls when one moved, repaints.
void onAnimationTick(App& app);
// Timer 2 (60 s): polls unless an answer arrived within the last 55 s.
void onPollTick(App& app);
// The same at the monotonic moment `now`.
void onPollTickAt(App& app, std::chrono::steady_clock::time_point now);

} // namespace velquin
