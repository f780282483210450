/*
 * Holds one process-wide GDI+ session whose token is stored only after a successful start and
 * zeroed on stop, so a repeated stop does nothing.
 */
#include "render/gdiplus_win.h"

namespace velquin {

ULONG_PTR gdiplusToken = 0;

ULONG_PTR startGDIPlus() {
    Gdiplus::GdiplusStartupInput input;
    input.GdiplusVersion = 1;
    input.DebugEventCallback = nullptr;
    input.SuppressBackgroundThread = FALSE;
    input.SuppressExternalCodecs = FALSE;
    ULONG_PTR token = 0;
    // A failed start returns before gdiplusToken is written, leaving its earlier value.
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return 0;
    gdiplusToken = token;
    return token;
}

void stopGDIPlus() {
    if (gdiplusToken) Gdiplus::GdiplusShutdown(gdiplusToken);
    gdiplusToken = 0;
}

Gdiplus::GpSolidFill* gdipBrush(std::uint32_t colour) {
    Gdiplus::GpSolidFill* brush = nullptr;
    if (Gdiplus::DllExports::GdipCreateSolidFill(colour, &brush) != Gdiplus::Ok) return nullptr;
    return brush;
}

} // namespace velquin
