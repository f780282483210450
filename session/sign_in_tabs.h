#pragma once
// The three sign-in modes and their tabs on the sign-in screen: one table gives each mode the
// name the service's sign-in takes and its tab's label, and one function places the tabs. The
// painter draws these rectangles and a click is tested against the same ones.
#include "session/enum_rows.h"
#include "session/handles.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace velquin {

enum class SignInMode { Password, Link, Recovery };

struct SignInModeRow {
    SignInMode value;
    std::string_view name;  // as the service's sign-in takes it
    std::string_view label; // on the tab
};

// In the order of the enum, which is also the order the tabs stand in, left to right.
inline constexpr std::array<SignInModeRow, 3> kSignInModes = {{
    {SignInMode::Password, "password", "Password"},
    {SignInMode::Link, "link", "Link Code"},
    {SignInMode::Recovery, "recovery", "Recovery"},
}};

static_assert(inEnumOrder(kSignInModes), "a sign-in mode indexes its row");

constexpr const SignInModeRow& rowOf(SignInMode mode) {
    return kSignInModes[static_cast<std::size_t>(mode)];
}

struct SignInTab {
    SignInMode mode;
    std::string_view label;
    Rect rect; // client coordinates
};

// The tabs for a client area `clientWidth` wide: 120 x 42 each (96 DPI) from y 176, centred on
// the middle of the area, 5 apart.
std::array<SignInTab, 3> signInTabs(int clientWidth, int dpi);

} // namespace velquin
