#pragma once
// Owner-drawn push buttons: the rounded look of the client in the current theme.
#include "session/app.h"

#include <windows.h>

#include <string_view>

namespace velquin {

// Primary buttons in the focus colours, ordinary ones in the button colours; pressed, the face
// moves 18 % toward the window background. The corners take the colour of the window behind.
// Each draws a dotted frame inside its edge while it has the keyboard focus and the window shows
// keyboard cues.
void drawOwnerButton(App& app, const DRAWITEMSTRUCT* item, bool primary);
void drawDangerButton(App& app, const DRAWITEMSTRUCT* item);
void drawColorPickerButton(App& app, const DRAWITEMSTRUCT* item, std::string_view colour);
// A button that reads as a link: its text in the focus colour on the window's background.
void drawLinkButton(App& app, const DRAWITEMSTRUCT* item);

} // namespace velquin
