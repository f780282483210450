#include "session/timing.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace velquin {

double itemPeriod(const Item& item) {
    const double p = num(item, "period");
    if (!std::isfinite(p) || p <= 0) return 30;
    return std::min(p, kMaxPeriodSeconds);
}

double secondsLeftAt(const Item& item, double serviceNowMs) {
    const double p = itemPeriod(item);
    double r = num(item, "valid_until") - serviceNowMs / 1000;
    // A moment no clock reaches (an infinite "valid_until" or offset) shows a whole period.
    if (!std::isfinite(r)) return p;
    if (r <= 0 || r > p) {
        r = std::fmod(r, p);
        if (r <= 0) r += p;
    }
    return r;
}

double progressFractionAt(const Item& item, double serviceNowMs) {
    return std::clamp(secondsLeftAt(item, serviceNowMs) / itemPeriod(item), 0.0, 1.0);
}

int remainingSecondsAt(const Item& item, double serviceNowMs) {
    const double left = std::max(0.0, std::ceil(secondsLeftAt(item, serviceNowMs)));
    // A fractional period caps the display at its whole seconds (30.5 shows at most 30).
    return static_cast<int>(std::min(left, std::trunc(itemPeriod(item))));
}

// The first period boundary v + k·p (k >= 1) after `nowMs`. Jumps over the missed periods
// instead of stepping through them one by one: a stale "valid_until" with a tiny period would
// otherwise keep the UI thread in this loop for millions of steps, or for ever once p is too small
// to change v.
static double nextBoundaryAfter(double v, double p, double nowMs) {
    const double missed = std::floor((nowMs / 1000 - v) / p);
    if (missed > 0) v += missed * p;
    for (int step = 0; step < 4 && 1000 * v <= nowMs; ++step) v += p;
    if (1000 * v <= nowMs) v = std::nextafter(nowMs / 1000, HUGE_VAL) + p;
    return v;
}

CodesMoved advanceExpiredCodesAt(ItemList& items, double serviceNowMs) {
    CodesMoved result;
    for (const ItemRef& ref : items) {
        if (!ref) continue;
        Item& item = *ref;
        double v = num(item, "valid_until");
        // Written so that a NaN moment is never "expired": it would move the codes every tick.
        if (!(v > 0) || !std::isfinite(serviceNowMs) || 1000 * v > serviceNowMs) continue;
        const double p = itemPeriod(item);
        const std::string next = str(item, "next_code"), following = str(item, "following_code");
        const double boundary = nextBoundaryAfter(v, p, serviceNowMs);
        // One step per call, however many periods were missed; the poll that follows brings the
        // real codes.
        if (!next.empty()) item["code"] = next;
        if (!following.empty()) item["next_code"] = following;
        item["valid_until"] = boundary;
        result.moved = true;
        result.ranOut = result.ranOut || next.empty() || following.empty() || next == following || boundary > v + p;
    }
    return result;
}

double serviceNowMs(const App& app) {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return static_cast<double>(now.count()) + app.serverOffsetMs;
}

double progressFraction(const App& app, const Item& item) { return progressFractionAt(item, serviceNowMs(app)); }
int remainingSeconds(const App& app, const Item& item) { return remainingSecondsAt(item, serviceNowMs(app)); }
CodesMoved advanceExpiredCodes(App& app) { return advanceExpiredCodesAt(app.items, serviceNowMs(app)); }

std::chrono::milliseconds hiddenTickDelayAt(const ItemList& items, double serviceNowMs) {
    constexpr double kShortestMs = 250, kLongestMs = 30'000, kAfterMs = 50;
    double soonest = kLongestMs;
    for (const ItemRef& item : items)
        if (item) soonest = std::min(soonest, secondsLeftAt(*item, serviceNowMs) * 1000 + kAfterMs);
    return std::chrono::milliseconds(static_cast<long long>(std::clamp(soonest, kShortestMs, kLongestMs)));
}

std::chrono::milliseconds animationTickDelay(WindowSight sight, std::chrono::milliseconds seen,
                                             std::chrono::milliseconds unseen) {
    switch (sight) {
    case WindowSight::Seen: return seen;
    case WindowSight::Covered: return std::min(unseen, std::chrono::milliseconds(1000));
    case WindowSight::Unseen: return unseen;
    }
    return seen;
}

std::chrono::milliseconds hiddenTickDelay(const App& app) {
    return hiddenTickDelayAt(app.items, serviceNowMs(app));
}

} // namespace velquin
