#pragma once
// The three screens of the main window, painted off-screen and copied in one step.
#include "render/card_win.h"
#include "session/app.h"

#include <windows.h>

namespace velquin {


// The menu bar sits above rendering (its popups are the menus layer's), so the main screen is
// handed its painter; nullptr leaves the strip empty.
using MenuBarPainter = void (*)(App& app, HDC dc, const RECT& client);

// The whole WM_PAINT work of the main window.
void paint(App& app, HWND hwnd, MenuBarPainter menuBar);

// The screen the record's flags choose, drawn into `dc` over a client area `client`, background
// included.
void paintScreen(App& app, HDC dc, const RECT& client, MenuBarPainter menuBar);

void paintOffline(App& app, HDC dc, const RECT& client);
void paintLogin(App& app, HDC dc, const RECT& client);
void paintMain(App& app, HDC dc, const RECT& client, MenuBarPainter menuBar);
void paintInputShells(App& app, HDC dc);

} // namespace velquin
