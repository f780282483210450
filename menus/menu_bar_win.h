#pragma once
// The painted menu bar of the main screen and its system popup menus.
#include "menus/menu_model.h"

#include <windows.h>

#include <cstddef>
#include <vector>

namespace velquin {

struct App;

// The preference submenus, kept for their radio marks; 0 until createMainMenus.
extern HMENU themeMenu;
extern HMENU densityMenu;
extern HMENU animationMenu;

// Builds the five popups (once, at start-up; they live as long as the process) and returns the
// bar's entries in order with zero rectangles.
std::vector<menuHit> createMainMenus();

// Radio marks of the theme, density and animation submenus from the record.
void updateMenuChecks(const App& app);

// Paints the bar across `client` and rewrites each entry's rect. Nothing unless signed in.
void paintMenuBar(App& app, HDC dc, const RECT& client);

// What runs a chosen menu command (handleMenu).
using CommandHandler = void (*)(App& app, int id);

// Opens the popup of menus[index] right under its title and hands the chosen command, if any,
// to `handle`. The popup's own modal loop keeps timers, painting and queued work running.
void showMenuAt(App& app, std::size_t index, CommandHandler handle);

} // namespace velquin
