#pragma once
// The three screens of the main window, painted off-screen and copied in one step.
#include "render/card_win.h"
#include "session/app.h"

#include "render/gdi_win.h"

#include <windows.h>

#include <string>
#include <cstdint>
#include <optional>
#include <vector>

namespace velquin {


// The menu bar sits above rendering (its popups are the menus layer's), so the main screen is
// handed its painter; nullptr leaves the strip empty.
using MenuBarPainter = void (*)(App& app, HDC dc, const RECT& client);

// The whole WM_PAINT work of the main window: the parts the animation tick drew are copied from
// its frame, anything else paints the whole screen afresh.
// True when the screen was painted afresh, false when the paint only copied what the tick drew
// (nothing but countdowns moved, so nothing a screen reader is told about changed).
bool paint(App& app, HWND hwnd, MenuBarPainter menuBar);

// The animation tick's repaint of the main window. When only countdowns moved since the last
// paint, they are drawn into the kept frame and only their areas are invalidated: an idle window
// then redraws and copies a few rings, not the whole screen. Anything else invalidates the whole
// client. A minimised or hidden window, or one with no client area, is left alone.
void redrawMoved(App& app, HWND hwnd, MenuBarPainter menuBar);

// A screen painted off-screen and kept, with the key of what it shows besides its countdowns.
struct ShownFrame {
    KeptFrame kept;
    std::optional<std::uint64_t> scene; // nothing: the frame is not to be reused
};

// Paints the whole screen into `frame` (made to fit `client`) and copies it to `target`. False
// when no off-screen frame could be made and the screen went straight to `target`.
bool paintFrame(App& app, ShownFrame& frame, HDC target, const RECT& client, MenuBarPainter menuBar);

// Brings `frame` to the present when nothing but countdowns moved since it was painted: draws
// the countdowns whose pixels changed and appends their areas (within the list) to `changed`.
// False when anything else changed, or the frame is of another screen: the screen must be
// painted whole.
bool advanceFrame(App& app, ShownFrame& frame, const RECT& client, MenuBarPainter menuBar,
                  std::vector<Rect>& changed);

// The screen the record's flags choose, drawn into `dc` over a client area `client`, background
// included.
void paintScreen(App& app, HDC dc, const RECT& client, MenuBarPainter menuBar);

void paintOffline(App& app, HDC dc, const RECT& client);
// The lock screen: the logo, "Velquin is locked", the PIN box's shell, "Forgot PIN?" and the
// status; the PIN box and the buttons are controls of their own.
void paintLocked(App& app, HDC dc, const RECT& client);
void paintLogin(App& app, HDC dc, const RECT& client);
void paintMain(App& app, HDC dc, const RECT& client, MenuBarPainter menuBar);
void paintInputShells(App& app, HDC dc);

} // namespace velquin
