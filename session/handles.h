#pragma once
// Window-system handles and rectangles as plain values, so records that hold them (App) and the
// geometry that places them stay free of <windows.h>. On Windows these are the very types
// <windows.h> declares (HWND is HWND__* there), so no cast is needed at the boundary.

struct HWND__;
struct HBRUSH__;
struct HFONT__;
struct HMENU__;
struct HICON__;

namespace velquin {

using WindowHandle = HWND__*;
using BrushHandle = HBRUSH__*;
using FontHandle = HFONT__*;
using MenuHandle = HMENU__*;
using IconHandle = HICON__*;

// A rectangle in device pixels; right and bottom are exclusive, as in GDI.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

} // namespace velquin
