#pragma once
// Dark or light system rendering of the popup menus and the window frame, matched to the theme.
// Every entry used here is optional and looked up at run time: uxtheme.dll exports the dark-mode
// switches by ordinal only on most Windows 10 releases and by name on some, dwmapi's frame
// attribute is missing on old ones, and Wine has neither.
#include <windows.h>

#include <initializer_list>

namespace velquin {

struct OrdinalCall {
    INT_PTR result = 0; // the entry's return register; callers ignore it
    bool found = false;
};

// Calls uxtheme.dll's entry `ordinal` with zero, one or two pointer-sized arguments. Not found
// (module or entry missing, or more than two arguments): {0, false}. The entries are looked
// up once for the life of the process.
OrdinalCall callUxThemeOrdinal(WORD ordinal, std::initializer_list<INT_PTR> arguments);

// Switches the process's menu rendering, and `window`'s frame when it is not null, to dark or
// light. Steps whose entry is missing are skipped; all results are ignored.
void preferDarkMenus(HWND window, bool dark);

} // namespace velquin
