#pragma once
// Where the lock screen's parts go: the logo, "Velquin is locked", the PIN box in its shell, the
// Unlock button, Windows Hello's button where it is offered, the "Forgot PIN?" link and the status
// line. One function, so the painting, the controls and the link's click agree.
#include "session/handles.h"

#include <string_view>

namespace velquin {

inline constexpr std::string_view kLockedHeading = "Velquin is locked";
inline constexpr std::string_view kPinLabel = "PIN";
inline constexpr std::string_view kUnlockText = "Unlock";
inline constexpr std::string_view kHelloText = "Use Windows Hello";
inline constexpr std::string_view kForgotPinText = "Forgot PIN?";

struct LockScreenLayout {
    Rect logo;
    Rect heading;
    Rect label;
    Rect shell; // the painted frame of the PIN box
    Rect box;   // the PIN box itself
    Rect unlock;
    Rect hello; // empty when Windows Hello is not offered
    Rect forgot;
    Rect status;
};

// For a client area `clientWidth` wide at `dpi`, the column centred as the sign-in screen's.
LockScreenLayout lockScreenLayout(int clientWidth, int dpi, bool hello);

} // namespace velquin
