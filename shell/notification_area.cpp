/*
 * Rules out an unseen window first, then accepts one in front now or until just now.
 */
#include "shell/notification_area.h"

namespace velquin {

bool iconClickHides(const MainWindowState& window, std::chrono::steady_clock::time_point now) {
    if (!window.visible || window.minimised) return false;
    if (window.foreground) return true;
    // A loss 500 ms ago still hides, 501 ms shows; the unset epoch is excluded however small `now`
    // is.
    const bool lostItJustNow = window.deactivatedAt != std::chrono::steady_clock::time_point{} &&
                               now >= window.deactivatedAt && now - window.deactivatedAt <= kIconClickGrace;
    return lostItJustNow;
}

} // namespace velquin
