#pragma once
// Owned GDI handles, the object selector and the off-screen paint buffer.
#include <windows.h>

#include "service/handle_win.h"
#include "service/text_win.h"

#include <string>
#include <string_view>
#include <utility>

namespace velquin {

using OwnedBrush = UniqueBrush;
using OwnedPen = UniquePen;
using OwnedBitmap = UniqueBitmap;

// Selects an object into a device context for one scope and puts the previous one back. A null
// object selects nothing, so the context keeps what it has (a font that failed to be created
// leaves the current font in use).
class Selection {
  public:
    Selection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(object ? SelectObject(dc, object) : nullptr) {}
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;
    ~Selection() {
        if (previous_ && previous_ != HGDI_ERROR) SelectObject(dc_, previous_);
    }

  private:
    HDC dc_;
    HGDIOBJ previous_;
};

// A bitmap selected into the process's one copying context for one scope, to be drawn from
// (BitBlt, AlphaBlend) into a frame. Icons, the logo and finished countdown rings are copied a
// few dozen times a frame; a context made and deleted for each copy would be wasted work. UI
// thread only, one at a time: a second source would take the bitmap out of the first.
class BitmapSource {
  public:
    explicit BitmapSource(HBITMAP bitmap);
    BitmapSource(const BitmapSource&) = delete;
    BitmapSource& operator=(const BitmapSource&) = delete;
    ~BitmapSource();

    // The context holding the bitmap; nullptr when there is none to copy from.
    HDC dc() const { return selected_ ? dc_ : nullptr; }

  private:
    HDC dc_;
    HGDIOBJ previous_ = nullptr;
    bool selected_ = false;
};

// A bitmap kept selected into a DC of its own from one frame to the next: the main window's
// off-screen frame (a frame-sized bitmap made, cleared and freed every 33 ms was a large part of an
// idle window's cost) and the cards' pictures. Remade when the size changes. UI thread only; the
// bitmap stays selected into the DC for the DC's life.
struct KeptFrame {
    UniqueBitmap bitmap; // declared first so that it goes after the DC it is selected into
    UniqueMemoryDC memory;
    HGDIOBJ previous = nullptr;
    int width = 0, height = 0;

    KeptFrame() = default;
    KeptFrame(const KeptFrame&) = delete;
    KeptFrame& operator=(const KeptFrame&) = delete;
    ~KeptFrame();
};

// Makes `kept` a width x height 32-bit DIB section (a bitmap compatible with `like` when none can
// be made), selected into its own DC, unless it already is one; its pixels are undefined after a
// remake. False when it cannot be made.
bool fitKept(KeptFrame& kept, HDC like, int width, int height);

// One frame painted off-screen: a memory DC with a bitmap the size of `area` selected into it.
// The destructor copies the frame to the target in one step and releases everything, so the
// 33 ms repaint never flickers. With a KeptFrame, its DC and bitmap are used instead of new ones
// and stay for the next frame; the DC's state is saved before the frame and put back after it,
// so every frame starts from the same state as one in a new DC. When the off-screen DC or bitmap
// cannot be made, dc() is the target itself and painting goes straight to the screen.
class PaintBuffer {
  public:
    PaintBuffer(HDC target, RECT area, KeptFrame* kept = nullptr);
    PaintBuffer(const PaintBuffer&) = delete;
    PaintBuffer& operator=(const PaintBuffer&) = delete;
    ~PaintBuffer();

    HDC dc() const { return memoryDC_ ? memoryDC_ : target_; }
    bool buffered() const { return memoryDC_ != nullptr; }

  private:
    HDC target_;
    RECT area_;
    UniqueMemoryDC memory_;
    UniqueBitmap bitmap_;
    HGDIOBJ previous_ = nullptr;
    HDC memoryDC_ = nullptr; // memory_ or the kept frame's
    int savedState_ = 0;     // the kept DC's state before this frame
};

} // namespace velquin
