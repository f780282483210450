#pragma once
// The main window's child controls: created once, then shown, hidden and placed per screen.
#include "shell/layout.h"

#include <windows.h>

namespace velquin {

struct App;

// The record's field for a control (email, password, link, recovery, submit, passkey, search).
HWND& controlHandle(App& app, Control control);

// Creates the eight controls as hidden children of app.hwnd, in Tab order, with their fonts and
// the entry boxes' 4-pixel margins. Call once, after initFonts.
void createControls(App& app);

// Gives the controls the shared fonts and margins of app.dpi: at creation and after the window
// moved to a monitor of another DPI (initFonts(app.dpi) first).
void setControlFonts(App& app);

// ShowWindow with SW_SHOW or SW_HIDE.
void show(HWND window, bool visible);

// Places, shows and hides the controls for the current screen and rebuilds inputRects.
void layout(App& app);

} // namespace velquin
