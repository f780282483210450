#pragma once
// A 32-bit top-down DIB selected into a memory DC: tests draw into it and read pixels back
// exactly (no palette, no display colour depth in the way).
#include "session/colour.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string_view>

namespace testsupport {

class Canvas {
  public:
    Canvas(int width, int height, COLORREF background = RGB(0, 0, 0)) : width_(width), height_(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc_ = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<std::uint32_t*>(bits);
        previous_ = SelectObject(dc_, bitmap_);
        clear(background);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    ~Canvas() {
        SelectObject(dc_, previous_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }

    HDC dc() const { return dc_; }
    HBITMAP bitmap() const { return bitmap_; }
    int width() const { return width_; }
    int height() const { return height_; }
    bool ok() const { return dc_ && bitmap_ && bits_; }

    void clear(COLORREF colour) {
        GdiFlush();
        for (int i = 0; i < width_ * height_; ++i)
            bits_[i] = toPixel(colour);
    }

    // The pixel at (x, y) as a COLORREF (red in the low byte).
    COLORREF at(int x, int y) const {
        GdiFlush();
        const std::uint32_t p = bits_[y * width_ + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }

    // Number of pixels in [left, right) x [top, bottom) that differ from `colour`.
    int countOther(int left, int top, int right, int bottom, COLORREF colour) const {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                n += at(x, y) != colour;
        return n;
    }

  private:
    static std::uint32_t toPixel(COLORREF c) {
        return (std::uint32_t{GetRValue(c)} << 16) | (std::uint32_t{GetGValue(c)} << 8) | GetBValue(c);
    }

    int width_, height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    std::uint32_t* bits_ = nullptr;
};

// A theme's "#RRGGBB" as the pixel a Canvas reads back.
inline COLORREF colourOf(std::string_view colour) {
    return static_cast<COLORREF>(velquin::rgb(colour));
}

// The wall clock in seconds, as the items' "valid_until" counts.
inline double nowSeconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() / 1000.0;
}

} // namespace testsupport
