#pragma once
// GDI+ through its flat interface: start-up, shutdown and the solid brushes of the stopwatch.
#include <windows.h>
// gdiplus.h needs the COM declarations that WIN32_LEAN_AND_MEAN leaves out.
#include <objidl.h>

#include <gdiplus.h>

#include <cstdint>

namespace velquin {

// The process-wide GDI+ token; 0 while GDI+ is not running, and drawing then uses plain GDI.
extern ULONG_PTR gdiplusToken;

// Starts GDI+ (version 1, background thread and external codecs not suppressed) and keeps the
// token in gdiplusToken. 0 when it fails; the program runs on without it.
ULONG_PTR startGDIPlus();

// Shuts GDI+ down when it was started, and forgets the token.
void stopGDIPlus();

// A GDI+ solid brush of the ARGB colour, or nullptr. Delete it with GdipDeleteBrush.
Gdiplus::GpSolidFill* gdipBrush(std::uint32_t colour);

} // namespace velquin
