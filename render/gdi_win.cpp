#include "render/gdi_win.h"

#include <algorithm>

namespace velquin {

namespace {

// Made on first use and kept until the process ends, like the fonts.
HDC copyingContext() {
    static const UniqueMemoryDC context(CreateCompatibleDC(nullptr));
    return context.get();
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

PaintBuffer::PaintBuffer(HDC target, RECT area) : target_(target), area_(area) {
    const int width = std::max<LONG>(area.right - area.left, 1);
    const int height = std::max<LONG>(area.bottom - area.top, 1);
    UniqueMemoryDC memory(CreateCompatibleDC(target));
    if (!memory) return;
    UniqueBitmap bitmap(CreateCompatibleBitmap(target, width, height));
    if (!bitmap) return;
    previous_ = SelectObject(memory.get(), bitmap.get());
    // The buffer's origin is the area's top-left corner, so callers paint in target coordinates.
    SetWindowOrgEx(memory.get(), area.left, area.top, nullptr);
    memory_ = std::move(memory);
    bitmap_ = std::move(bitmap);
}

PaintBuffer::~PaintBuffer() {
    if (!memory_) return;
    BitBlt(target_, area_.left, area_.top, area_.right - area_.left, area_.bottom - area_.top, memory_.get(),
           area_.left, area_.top, SRCCOPY);
    if (previous_) SelectObject(memory_.get(), previous_);
}

} // namespace velquin
