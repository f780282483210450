#pragma once
// The three mode tabs of the sign-in screen: their modes and labels, and the one function that
// places them. The painter draws these rectangles and a click is tested against the same ones.
#include "session/handles.h"

#include <array>
#include <string_view>

namespace velquin {

struct SignInMode {
    std::string_view mode;  // as the service's sign-in takes it
    std::string_view label; // on the tab
};

// In the order the tabs stand, left to right.
inline constexpr std::array<SignInMode, 3> kSignInModes = {{
    {"password", "Password"},
    {"link", "Link Code"},
    {"recovery", "Recovery"},
}};

struct SignInTab {
    std::string_view mode;
    std::string_view label;
    Rect rect; // client coordinates
};

// The tabs for a client area `clientWidth` wide: 120 x 42 each (96 DPI) from y 176, centred on
// the middle of the area, 5 apart.
std::array<SignInTab, 3> signInTabs(int clientWidth, int dpi);

} // namespace velquin
