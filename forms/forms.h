#pragma once
// The form engine's portable half: the geometry of a form window, the colour texts of its colour
// fields, and the one way flows ask for a form.
#include "session/app.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velquin {

// Every size below is the 96-DPI value passed through px(value, dpi).
inline constexpr int kFormWidth = 520;
inline constexpr int kFormMinTrackWidth = 390;
inline constexpr int kFormMinTrackHeight = 560;
inline constexpr std::string_view kDefaultCardColour = "#3B82F6";

// Window height (frame included) of a form with `fields` fields: 88 per field plus 190.
int formHeight(int fields, int dpi = kDefaultDpi);

// Top-left corner of the form window: centred on the owner's window rectangle when there is
// one, else (300, 180); never negative.
struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};
Point formOrigin(const std::optional<Rect>& owner, int fields, int dpi = kDefaultDpi);

// The smallest a form window may be made: 390 x 560 at 96 DPI, scaled, but never taller than
// the form's own height, so a form of one field is not stretched to 560 with nothing below
// its buttons.
Point formMinTrackSize(int fields, int dpi = kDefaultDpi);

// The control of field `index`: a colour button, a large-print edit box or an ordinary one.
Rect fieldControlRect(const FieldSpec& field, int index, int dpi = kDefaultDpi);
// The rounded box painted around an edit box (colour fields have none).
Rect fieldBoxRect(int index, int dpi = kDefaultDpi);
// Where the field's label and the heading are drawn, across a client area `clientRight` wide.
Rect fieldLabelRect(int index, int clientRight, int dpi = kDefaultDpi);
Rect formHeadingRect(int clientRight, int dpi = kDefaultDpi);

// The button row under `fields` fields.
struct FormButtons {
    Rect submit;
    Rect cancel;
    Rect danger;
};
FormButtons formButtons(int fields, int dpi = kDefaultDpi);

bool isColourField(const FieldSpec& field);
bool isLinkCodeDisplay(const FieldSpec& field);

// The starting colour of a colour field: its value, or the default card colour when blank.
std::string initialColour(const FieldSpec& field);

// "#RRGGBB" in upper case from a COLORREF (red in the low byte).
std::string colorRefHex(std::uint32_t colorRef);

// Asks for `req` through the main window and returns its answer; cancelled when no window can
// show forms.
FormResult runForm(App& app, formReq& req);

} // namespace velquin
