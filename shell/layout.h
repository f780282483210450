#pragma once
// The eight child controls of the main window and where they go on each screen. The placement
// is a pure function of the screen state and the client width; controls_win applies it.
#include "render/lock_screen.h"
#include "session/handles.h"
#include "session/sign_in_tabs.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velquin {

// In creation order, which is also the Tab order.
enum class Control { Email, Password, Link, Recovery, Submit, Passkey, Forgot, Search };
inline constexpr std::size_t kControlCount = 8;

enum class ControlFont { Body, Button };

struct ControlSpec {
    Control control;
    std::string_view className;
    int id;
    unsigned style;
    std::string_view text;
    ControlFont font;
    bool edit; // gets the 4-pixel inner margins
};

// WS_CHILD | WS_TABSTOP with ES_AUTOHSCROLL, ES_PASSWORD or BS_OWNERDRAW; no border of their
// own (the painted shell is their frame), hidden until laid out.
inline constexpr unsigned kEditStyle = 0x40010080;
inline constexpr unsigned kPasswordStyle = 0x400100A0;
inline constexpr unsigned kOwnerDrawButtonStyle = 0x4001000B;

inline constexpr std::array<ControlSpec, kControlCount> controlSpecs = {{
    {Control::Email, "EDIT", 2001, kEditStyle, "", ControlFont::Body, true},
    {Control::Password, "EDIT", 2002, kPasswordStyle, "", ControlFont::Body, true},
    {Control::Link, "EDIT", 2003, kEditStyle, "", ControlFont::Body, true},
    {Control::Recovery, "EDIT", 2004, kEditStyle, "", ControlFont::Body, true},
    {Control::Submit, "BUTTON", 2005, kOwnerDrawButtonStyle, "Sign In", ControlFont::Button, false},
    {Control::Passkey, "BUTTON", 2006, kOwnerDrawButtonStyle, "Use Passkey in Browser", ControlFont::Button,
     false},
    // The lock screen's "Forgot PIN?" link, a button so that Tab reaches it and screen readers
    // name it.
    {Control::Forgot, "BUTTON", 2007, kOwnerDrawButtonStyle, kForgotPinText, ControlFont::Body, false},
    {Control::Search, "EDIT", 2101, kEditStyle, "", ControlFont::Body, true},
}};

// The control id of `c`, from the table above.
constexpr int controlId(Control c) { return controlSpecs[static_cast<std::size_t>(c)].id; }

// What decides the placement.
struct LayoutState {
    bool authenticated = false;
    bool offline = false;
    bool connectionLoading = false;
    bool searchVisible = false;
    SignInMode loginMode = SignInMode::Password;
    int clientWidth = 0;
    int dpi = 96; // every size is its 96-DPI value through px
    bool locked = false; // the lock screen stands in for the cards
    bool hello = false;  // and offers Windows Hello
};

struct Placement {
    bool visible = false;
    std::optional<Rect> bounds; // moved there when set; otherwise left where it is
};

struct LayoutPlan {
    std::array<Placement, kControlCount> controls{};
    // Shells painted around the visible entry boxes, in client coordinates.
    std::vector<std::pair<Control, Rect>> shells;
    std::optional<std::string_view> submitText;
    std::optional<std::string_view> passkeyText;
    bool resetScroll = false; // scrollY = maxScroll = 0 and the scroll bar hidden
    bool invalidateSubmit = false;
    bool invalidatePasskey = false;

    const Placement& operator[](Control c) const { return controls[static_cast<std::size_t>(c)]; }
    Placement& operator[](Control c) { return controls[static_cast<std::size_t>(c)]; }
};

// Width B of the sign-in and offline column: 380 from a client width of 440, else the larger of
// W - 50 and 280 (so 389 at 439).
int signInColumnWidth(int clientWidth, int dpi = 96);
// Left edge X of that column, (W - B) / 2 truncated toward zero.
int signInColumnLeft(int clientWidth, int dpi = 96);

LayoutPlan planLayout(const LayoutState& state);

} // namespace velquin
