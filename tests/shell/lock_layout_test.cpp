// The lock screen's placement: the sign-in screen's password box and buttons stand in for the PIN
// box, Unlock and Windows Hello, "Forgot PIN?" is a control of its own that shows there alone,
// nothing else shows, and the parts never overlap.
#include "render/lock_screen.h"
#include "shell/layout.h"

#include <gtest/gtest.h>

namespace velquin {
namespace {

// Strict comparisons mean rectangles that merely share an edge do not overlap: one ending at x =
// 100 and another starting at 100 pass as apart.
bool overlap(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

TEST(LockScreenLayout, BorrowsThePasswordBoxAndButtonsAndShowsNothingElse) {
    for (const bool hello : {false, true})
        for (const bool search : {false, true}) {
            LayoutState state;
            state.authenticated = true;
            state.searchVisible = search;
            state.clientWidth = 500;
            state.locked = true;
            state.hello = hello;
            const LayoutPlan plan = planLayout(state);
            // Walking the whole control table, not just the four wanted entries, makes any other
            // control left visible on the lock screen fail here, the search box included when
            // searchVisible is set.
            for (const ControlSpec& entry : controlSpecs) {
                const bool wanted = entry.control == Control::Password || entry.control == Control::Submit ||
                                    entry.control == Control::Forgot || (hello && entry.control == Control::Passkey);
                EXPECT_EQ(plan[entry.control].visible, wanted) << entry.id << (hello ? " hello" : "");
            }
            // The state is given no scale, so the plan is expected to match the layout at 96 DPI.
            EXPECT_EQ(plan[Control::Forgot].bounds, lockScreenLayout(500, 96, hello).forgot);
            EXPECT_EQ(plan.submitText, kUnlockText);
            EXPECT_EQ(plan.passkeyText, kHelloText);
            // Must stop the test on failure, because the next line indexes the first shell.
            ASSERT_EQ(plan.shells.size(), 1u);
            EXPECT_EQ(plan.shells[0].first, Control::Password);
            EXPECT_TRUE(plan.resetScroll);
        }
    // Unlocked again, the sign-in screen's own labels come back with it.
    LayoutState signIn;
    signIn.clientWidth = 500;
    EXPECT_EQ(planLayout(signIn).submitText, "Sign In");
    EXPECT_EQ(planLayout(signIn).passkeyText, "Use Passkey in Browser");
    EXPECT_FALSE(planLayout(signIn)[Control::Forgot].visible);
    signIn.authenticated = true;
    EXPECT_FALSE(planLayout(signIn)[Control::Forgot].visible) << "the cards";
}

TEST(LockScreenLayout, PartsStayApartAndInsideTheWindowAtEveryScale) {
    for (const int dpi : {96, 120, 144, 192})
        for (const int width96 : {320, 500, 1200})
            for (const bool hello : {false, true}) {
                // Multiplying before dividing keeps the scale exact: 500 at 144 DPI gives 750,
                // whereas 144 / 96 alone would truncate to 1.
                const int width = width96 * dpi / 96;
                const LockScreenLayout l = lockScreenLayout(width, dpi, hello);
                // The box is left out because it lies within the shell and would count as an
                // overlap; it has its own check below. The hello part joins only when offered,
                // since without it its width is not positive and the size check would fail.
                std::vector<Rect> parts = {l.logo, l.heading, l.label, l.shell, l.unlock, l.forgot, l.status};
                if (hello) parts.push_back(l.hello);
                for (std::size_t i = 0; i < parts.size(); ++i) {
                    EXPECT_GT(parts[i].width(), 0);
                    EXPECT_GT(parts[i].height(), 0);
                    // Starting at i + 1 compares each pair once and never a part with itself,
                    // which would always overlap.
                    for (std::size_t j = i + 1; j < parts.size(); ++j)
                        EXPECT_FALSE(overlap(parts[i], parts[j]))
                            << dpi << " " << width96 << " " << i << "/" << j;
                }
                EXPECT_EQ(l.hello.width() > 0, hello);
                // The box sits inside its shell.
                EXPECT_TRUE(l.box.left > l.shell.left && l.box.right < l.shell.right &&
                            l.box.top > l.shell.top && l.box.bottom < l.shell.bottom);
                // The limit scales with the DPI too, for example 780 at 144.
                EXPECT_LE(l.status.bottom, 520 * dpi / 96) << "below the smallest client area";
            }
}

} // namespace
} // namespace velquin
