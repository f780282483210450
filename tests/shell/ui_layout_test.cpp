/*
 * Checks the layout arithmetic on plain values, without creating a window. A LayoutState with the
 * screen's flags, the sign-in mode and the client width goes into planLayout, and the returned
 * plan gives each control's visibility and bounds, the shells drawn around the boxes, the submit
 * text and the scroll and repaint requests. The column functions are tested on their own first,
 * since the sign-in and offline rectangles rest on them. Each plan is built from its own state, so
 * the order of the tests does not matter.
 */
#include "shell/layout.h"

#include <gtest/gtest.h>

namespace velquin {
namespace {

// With all four flags off the plan is the sign-in screen. As the tests below use them, the flags
// select the main screen, the offline screen, a running attempt and the search box, in that order.
LayoutState signIn(SignInMode mode, int width) {
    return LayoutState{false, false, false, false, mode, width};
}

// The result follows the order of controlSpecs, not the order of placement, so expected lists have
// to be written in table order.
std::vector<Control> visibleControls(const LayoutPlan& plan) {
    std::vector<Control> out;
    for (const ControlSpec& entry : controlSpecs)
        if (plan[entry.control].visible) out.push_back(entry.control);
    return out;
}

// From 440 up the column is 380 wide; below that it is the client width less 50, but at least 280.
// So 439 gives 389, which is wider than at 440, and 300 gives 280. The left edge is half of the
// remainder and goes negative when the client is narrower than the column: 121 gives -159 / 2 =
// -79, rounded towards zero.
TEST(Layout, ColumnWidthAndLeftEdgeFollowTheClientWidth) {
    struct Case {
        int width, column, left;
    };
    const Case cases[] = {
        {484, 380, 52}, {440, 380, 30}, {439, 389, 25},  {435, 385, 25},  {431, 381, 25},
        {330, 280, 25}, {300, 280, 10}, {120, 280, -80}, {121, 280, -79}, {0, 280, -140},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(signInColumnWidth(c.width), c.column) << c.width;
        EXPECT_EQ(signInColumnLeft(c.width), c.left) << c.width;
    }
    // Scaled: the thresholds and widths are 96-DPI values too.
    const struct {
        int width, dpi, column, left;
    } scaled[] = {
        {726, 144, 570, 78}, {660, 144, 570, 45}, {659, 144, 584, 37}, {450, 144, 420, 15},
        {968, 192, 760, 104}, {600, 192, 560, 20},
    };
    for (const auto& c : scaled) {
        EXPECT_EQ(signInColumnWidth(c.width, c.dpi), c.column) << c.width << "@" << c.dpi;
        EXPECT_EQ(signInColumnLeft(c.width, c.dpi), c.left) << c.width << "@" << c.dpi;
    }
}

// The widths cover the three column rules: 484 the fixed column, 435 the client less its margins,
// and 300 the minimum. At 435 the column is 385 wide from 25, so its right edge is at 410.
TEST(Layout, SignInModesPlaceTheirBoxesInTheShellsAndTheButtonsBelow) {
    struct Case {
        SignInMode mode;
        int width;
        std::vector<Control> visible;
        std::vector<std::pair<Control, Rect>> shells;
        std::vector<std::pair<Control, Rect>> boxes;
        Rect submit, passkey;
    };
    const Case cases[] = {
        {SignInMode::Password,
         484,
         {Control::Email, Control::Password, Control::Submit, Control::Passkey},
         {{Control::Email, {52, 282, 432, 328}}, {Control::Password, {52, 370, 432, 416}}},
         {{Control::Email, {62, 291, 422, 319}}, {Control::Password, {62, 379, 422, 407}}},
         {52, 460, 432, 504},
         {52, 516, 432, 560}},
        {SignInMode::Link,
         484,
         {Control::Link, Control::Submit, Control::Passkey},
         {{Control::Link, {52, 282, 432, 328}}},
         {{Control::Link, {62, 291, 422, 319}}},
         {52, 372, 432, 416},
         {52, 428, 432, 472}},
        {SignInMode::Recovery,
         435,
         {Control::Email, Control::Recovery, Control::Submit, Control::Passkey},
         {{Control::Email, {25, 282, 410, 328}}, {Control::Recovery, {25, 370, 410, 416}}},
         {{Control::Email, {35, 291, 400, 319}}, {Control::Recovery, {35, 379, 400, 407}}},
         {25, 460, 410, 504},
         {25, 516, 410, 560}},
        {SignInMode::Password,
         300,
         {Control::Email, Control::Password, Control::Submit, Control::Passkey},
         {{Control::Email, {10, 282, 290, 328}}, {Control::Password, {10, 370, 290, 416}}},
         {{Control::Email, {20, 291, 280, 319}}, {Control::Password, {20, 379, 280, 407}}},
         {10, 460, 290, 504},
         {10, 516, 290, 560}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rowOf(c.mode).name) + " at " + std::to_string(c.width));
        const LayoutPlan plan = planLayout(signIn(c.mode, c.width));
        EXPECT_EQ(visibleControls(plan), c.visible);
        // Compares the whole list, so a surplus shell or a different order fails as well.
        EXPECT_EQ(plan.shells, c.shells);
        for (const auto& [control, rect] : c.boxes)
            EXPECT_EQ(plan[control].bounds, rect);
        EXPECT_EQ(plan[Control::Submit].bounds, c.submit);
        EXPECT_EQ(plan[Control::Passkey].bounds, c.passkey);
        EXPECT_EQ(plan.submitText, "Sign In");
        EXPECT_TRUE(plan.resetScroll);
        EXPECT_TRUE(plan.invalidateSubmit && plan.invalidatePasskey);
        // The bounds are optional, and a sign-in plan leaves those of the search box unset.
        EXPECT_FALSE(plan[Control::Search].bounds);
    }
}

// The second box starts at 370 and the first at 282, and Link mode has only the first. The buttons
// move up by that difference: Submit from 460 to 372, Passkey from 516 to 428.
TEST(Layout, LinkModeLiftsTheButtonsByEightyEightPixels) {
    const LayoutPlan password = planLayout(signIn(SignInMode::Password, 484));
    const LayoutPlan link = planLayout(signIn(SignInMode::Link, 484));
    EXPECT_EQ(password[Control::Submit].bounds->top - link[Control::Submit].bounds->top, 88);
    EXPECT_EQ(password[Control::Passkey].bounds->top - link[Control::Passkey].bounds->top, 88);
    EXPECT_FALSE(link[Control::Email].visible);
}

TEST(Layout, OfflineScreenShowsOnlyRetryAndOnlyBetweenAttempts) {
    for (bool loading : {false, true}) {
        SCOPED_TRACE(loading ? "attempt running" : "attempt failed");
        const LayoutPlan plan =
            planLayout(LayoutState{false, true, loading, true, SignInMode::Password, 484});
        EXPECT_EQ(visibleControls(plan),
                  loading ? std::vector<Control>{} : std::vector<Control>{Control::Submit});
        // The bounds are the same in both passes: a running attempt changes the button's
        // visibility, not its place.
        EXPECT_EQ(plan[Control::Submit].bounds, (Rect{52, 392, 432, 438}));
        EXPECT_EQ(plan.submitText, "Retry");
        EXPECT_TRUE(plan.shells.empty());
        EXPECT_TRUE(plan.resetScroll);
        EXPECT_TRUE(plan.invalidateSubmit);
        EXPECT_FALSE(plan.invalidatePasskey);
    }
    // A narrow client puts Retry in the same column as the sign-in boxes: 280 wide from 10.
    EXPECT_EQ(
        planLayout(LayoutState{false, true, false, false, SignInMode::Password, 300})[Control::Submit].bounds,
        (Rect{10, 392, 290, 438}));
}

TEST(Layout, MainScreenShowsOnlyTheSearchBoxWhenAskedFor) {
    struct Case {
        int width;
        Rect shell, box;
    };
    // The shell keeps 16 pixels from each side of the client, so a width of 484 ends it at 468.
    // The box lies 10 further in at the sides and 8 at top and bottom.
    const Case cases[] = {
        {484, {16, 86, 468, 130}, {26, 94, 458, 122}},
        {120, {16, 86, 104, 130}, {26, 94, 106, 122}}, // the box keeps its minimum width of 80
        {500, {16, 86, 484, 130}, {26, 94, 474, 122}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const LayoutPlan plan =
            planLayout(LayoutState{true, false, false, true, SignInMode::Password, c.width});
        EXPECT_EQ(visibleControls(plan), std::vector<Control>{Control::Search});
        EXPECT_EQ(plan.shells, (std::vector<std::pair<Control, Rect>>{{Control::Search, c.shell}}));
        EXPECT_EQ(plan[Control::Search].bounds, c.box);
        // The main screen has no submit button to label, and unlike the other two screens it
        // leaves the scroll position alone.
        EXPECT_FALSE(plan.submitText);
        EXPECT_FALSE(plan.resetScroll);
    }
    // The same screen without the search flag: nothing is shown, and no button is asked to
    // repaint.
    const LayoutPlan hidden = planLayout(LayoutState{true, false, false, false, SignInMode::Password, 484});
    EXPECT_TRUE(visibleControls(hidden).empty());
    EXPECT_TRUE(hidden.shells.empty());
    EXPECT_FALSE(hidden.invalidateSubmit || hidden.invalidatePasskey);
}

} // namespace
} // namespace velquin
