/*
 * Lays the sign-in tabs out in one row around the middle of the client area, so resizing moves
 * them sideways without changing their size.
 */
#include "session/sign_in_tabs.h"

#include "session/scale.h"

namespace velquin {

std::array<SignInTab, 3> signInTabs(int clientWidth, int dpi) {
    constexpr int kLefts[] = {-185, -60, 65}; // of each tab from the middle
    constexpr int kWidth = 120, kTop = 176, kBottom = 218;
    const int middle = clientWidth / 2;
    std::array<SignInTab, 3> tabs;
    // A client 800 wide at 96 DPI gives left edges 215, 340 and 465.
    for (std::size_t i = 0; i < tabs.size(); ++i)
        tabs[i] = {kSignInModes[i].value, kSignInModes[i].label,
                   Rect{middle + px(kLefts[i], dpi), px(kTop, dpi), middle + px(kLefts[i] + kWidth, dpi),
                        px(kBottom, dpi)}};
    return tabs;
}

} // namespace velquin
