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

// One anti-aliasing GDI+ graphics on a device context, made on first use and kept for the
// drawings of one frame: under Wine the first fill through a new graphics costs several times the
// fill itself, and a main screen draws a dozen stopwatches per tick. Make it once the context's
// clipping and origin are what its drawings need, and flush before plain GDI draws over them.
class SharedGraphics {
  public:
    explicit SharedGraphics(HDC dc) : dc_(dc) {}
    SharedGraphics(const SharedGraphics&) = delete;
    SharedGraphics& operator=(const SharedGraphics&) = delete;
    ~SharedGraphics();

    HDC dc() const { return dc_; }
    // The graphics, or nullptr when GDI+ is not running or cannot draw on the context.
    Gdiplus::GpGraphics* get();

  private:
    HDC dc_;
    Gdiplus::GpGraphics* graphics_ = nullptr;
    bool tried_ = false;
};

} // namespace velquin
