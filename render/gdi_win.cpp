#include "render/gdi_win.h"

#include <algorithm>

namespace velquin {

namespace {

// Made on first use and kept until the process ends, like the fonts.
HDC copyingContext() {
    static const UniqueMemoryDC context(CreateCompatibleDC(nullptr));
    return context.get();
}

// A width x height 32-bit top-down DIB section: the frames' pixels can then be reached by the
// countdown's own rasteriser, and GDI draws into it as into a bitmap compatible with the screen.
HBITMAP frameBitmap(HDC like, int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(like, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // Without a DIB section the frame is an ordinary bitmap, and the ring is drawn by GDI+.
    return bitmap ? bitmap : CreateCompatibleBitmap(like, width, height);
}

} // namespace

BitmapSource::BitmapSource(HBITMAP bitmap) : dc_(copyingContext()) {
    if (!dc_ || !bitmap) return;
    previous_ = SelectObject(dc_, bitmap);
    selected_ = previous_ && previous_ != HGDI_ERROR;
}

BitmapSource::~BitmapSource() {
    if (selected_) SelectObject(dc_, previous_);
}

KeptFrame::~KeptFrame() {
    if (memory && previous) SelectObject(memory.get(), previous);
}

bool fitKept(KeptFrame& kept, HDC like, int width, int height) {
    if (kept.memory && kept.previous && kept.width == width && kept.height == height) return true;
    // The old bitmap goes back out of the DC before it is deleted.
    if (kept.memory && kept.previous) SelectObject(kept.memory.get(), kept.previous);
    kept.previous = nullptr;
    kept.width = kept.height = 0;
    kept.bitmap.reset(frameBitmap(like, width, height));
    if (!kept.memory) kept.memory.reset(CreateCompatibleDC(like));
    if (!kept.bitmap || !kept.memory) return false;
    kept.previous = SelectObject(kept.memory.get(), kept.bitmap.get());
    if (!kept.previous || kept.previous == HGDI_ERROR) {
        kept.previous = nullptr;
        return false;
    }
    kept.width = width;
    kept.height = height;
    return true;
}

PaintBuffer::PaintBuffer(HDC target, RECT area, KeptFrame* kept) : target_(target), area_(area) {
    const int width = std::max<LONG>(area.right - area.left, 1);
    const int height = std::max<LONG>(area.bottom - area.top, 1);
    if (kept) {
        if (!fitKept(*kept, target, width, height)) return;
        savedState_ = SaveDC(kept->memory.get());
        if (!savedState_) return;
        memoryDC_ = kept->memory.get();
    } else {
        UniqueMemoryDC memory(CreateCompatibleDC(target));
        if (!memory) return;
        UniqueBitmap bitmap(CreateCompatibleBitmap(target, width, height));
        if (!bitmap) return;
        previous_ = SelectObject(memory.get(), bitmap.get());
        memory_ = std::move(memory);
        bitmap_ = std::move(bitmap);
        memoryDC_ = memory_.get();
    }
    // The buffer's origin is the area's top-left corner, so callers paint in target coordinates.
    SetWindowOrgEx(memoryDC_, area.left, area.top, nullptr);
}

PaintBuffer::~PaintBuffer() {
    if (!memoryDC_) return;
    BitBlt(target_, area_.left, area_.top, area_.right - area_.left, area_.bottom - area_.top, memoryDC_,
           area_.left, area_.top, SRCCOPY);
    if (savedState_) RestoreDC(memoryDC_, savedState_);
    if (memory_ && previous_) SelectObject(memory_.get(), previous_);
}

} // namespace velquin
