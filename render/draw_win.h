#pragma once
// The three drawing primitives every screen uses, the theme-dependent objects of App (the four
// control brushes and the converted colours) and the answers to the control-colour messages.
#include "session/theme.h"
#include "session/handles.h"

#include <windows.h>

#include <string_view>

namespace velquin {

struct App;

// Fills left..right-1, top..bottom-1 with `colour`.
void fillRect(HDC dc, int left, int top, int right, int bottom, COLORREF colour);
void fillRect(HDC dc, int left, int top, int right, int bottom, std::string_view colour);

// A rectangle with rounded corners (ellipse `corner` wide and high) filled with `fill` and
// outlined one pixel wide in `border`. The context's brush and pen are put back.
void roundBox(HDC dc, const Rect& rect, COLORREF fill, COLORREF border, int corner);
void roundBox(HDC dc, const Rect& rect, std::string_view fill, std::string_view border, int corner);

// Draws `text` with DrawTextW `flags` in a transparent background mode. The background mode and
// the text colour stay as set; the font is put back.
void textDraw(HDC dc, std::string_view text, int left, int top, int right, int bottom, COLORREF colour,
              HFONT font, UINT flags);
void textDraw(HDC dc, std::string_view text, int left, int top, int right, int bottom,
              std::string_view colour, HFONT font, UINT flags);

// Replaces App::brushes with the four control brushes and the converted colours of the current
// theme, deleting the old brushes first.
void updateBrushes(App& app);

// The current theme's colours: those converted by updateBrushes, or converted now when the
// record has none yet (an App built by hand, before start-up made them).
Palette palette(const App& app);

// Answers a WM_CTLCOLOR* message of `window`: sets the text and background colours on `dc` and
// returns the brush to hand back to Win32. nullptr when the message is not one this window
// answers; the caller then leaves it to DefWindowProcW.
HBRUSH onCtlColor(App& app, HDC dc, ColourWindow window, UINT message);

} // namespace velquin
