#pragma once
// Where each code stands on the service's clock. The service only sends the current code, the
// next two and the moment the current one stops being valid; everything the countdown shows
// is derived here, many times a second, without allocating.
#include "session/app.h"

#include <chrono>
#include <vector>

namespace velquin {

// The longest period the countdown takes. Service periods are seconds or minutes; anything
// near 1e12 would overflow the whole seconds shown, so it counts down a day at most.
inline constexpr double kMaxPeriodSeconds = 86400;

// Length of one code's validity in seconds: "period" when a finite number above 0 (at most
// kMaxPeriodSeconds), else 30.
double itemPeriod(const Item& item);

// Seconds left for the current code at service time `serviceNowMs`, folded into (0, period]
// when the code has already expired or lies more than a period ahead.
double secondsLeftAt(const Item& item, double serviceNowMs);
double progressFractionAt(const Item& item, double serviceNowMs);
int remainingSecondsAt(const Item& item, double serviceNowMs);

// What one advance did. `moved`: some item moved one code ahead. `ranOut`: one of them moved onto
// a code whose successor it does not hold (its "next_code" was already its "following_code", one
// of the two was missing, or whole periods went by unseen, so the codes held are of the past):
// only a poll tells that card's codes now. Reads as `moved`.
struct CodesMoved {
    bool moved = false;
    bool ranOut = false;
    explicit operator bool() const { return moved; }
};

// Moves every item whose validity has ended at `serviceNowMs` one code ahead and its
// "valid_until" to the first period boundary after that moment.
CodesMoved advanceExpiredCodesAt(ItemList& items, double serviceNowMs);

// The local wall clock in whole milliseconds plus the service clock offset.
double serviceNowMs(const App& app);

// How long the animation tick may sleep while nobody sees the window (minimised): until the
// soonest code of the list expires (a little after, so it has), at least 250 ms apart and at most
// 30 s. The visible window ticks every 33 ms for its countdowns; a hidden one only has codes to
// move on.
std::chrono::milliseconds hiddenTickDelayAt(const ItemList& items, double serviceNowMs);
std::chrono::milliseconds hiddenTickDelay(const App& app);

// The animation tick's delay for how the window is seen: `seen` (33 ms) while seen; while unseen
// (minimised or hidden) `unseen`, the sleep until the soonest code moves on; while covered the same
// but at most a second: nothing tells a covered window that it shows again (a composited desktop
// keeps its picture), so its own tick has to look.
std::chrono::milliseconds animationTickDelay(WindowSight sight, std::chrono::milliseconds seen,
                                             std::chrono::milliseconds unseen);

double progressFraction(const App& app, const Item& item);
int remainingSeconds(const App& app, const Item& item);
CodesMoved advanceExpiredCodes(App& app);

} // namespace velquin
