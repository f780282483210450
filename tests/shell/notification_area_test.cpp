/*
 * Runs a table of window states through iconClickHides with a fixed current time, so no real
 * window, click or wait is involved.
 */
#include "shell/notification_area.h"

#include <gtest/gtest.h>

namespace velquin {
namespace {

using std::chrono::milliseconds;

TEST(NotificationArea, AClickHidesOnlyAWindowThatWasSeenAndInFront) {
    // Far from the clock's zero, so that `never` lies 1000 s back, well past a grace that the 501
    // ms row shows to be shorter than that.
    const std::chrono::steady_clock::time_point now{std::chrono::seconds(1000)};
    const std::chrono::steady_clock::time_point never{};
    struct Case {
        const char* what;
        // Filled by position: shown, minimised, in front, then when the foreground was lost.
        MainWindowState window;
        bool hides;
    } cases[] = {
        {"in front", {true, false, true, never}, true},
        {"lost the foreground to the click", {true, false, false, now - milliseconds(120)}, true},
        {"lost it at the grace's end", {true, false, false, now - kIconClickGrace}, true},
        {"behind other windows for a while", {true, false, false, now - milliseconds(501)}, false},
        {"behind other windows since the start", {true, false, false, never}, false},
        {"hidden in the notification area", {false, false, false, now - milliseconds(10)}, false},
        {"minimised", {true, true, false, now - milliseconds(10)}, false},
        {"minimised yet foreground", {true, true, true, never}, false},
        {"a clock that went back", {true, false, false, now + milliseconds(50)}, false},
    };
    // EXPECT lets the remaining rows run after a mismatch.
    for (const Case& c : cases)
        EXPECT_EQ(iconClickHides(c.window, now), c.hides) << c.what;
}

} // namespace
} // namespace velquin
