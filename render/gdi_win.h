#pragma once
// Owned GDI handles and the UTF-16 conversion every Win32 call goes through.
#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

namespace velquin {

// NUL-terminated UTF-16 copy of UTF-8 `text` for Win32. Never fails: invalid UTF-8 reads as
// U+FFFD, and so does a NUL inside the text (see utf16), so drawing and measuring always get
// the whole text.
std::wstring w(std::string_view text);

// A GDI object (brush, pen, bitmap) deleted when its owner goes. Move-only.
template <class Handle> class GdiObject {
  public:
    GdiObject() = default;
    explicit GdiObject(Handle h) : h_(h) {}
    GdiObject(GdiObject&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    GdiObject& operator=(GdiObject&& o) noexcept {
        if (this != &o) reset(std::exchange(o.h_, nullptr));
        return *this;
    }
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    ~GdiObject() { reset(); }

    Handle get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    Handle release() { return std::exchange(h_, nullptr); }
    void reset(Handle h = nullptr) {
        if (h_) DeleteObject(h_);
        h_ = h;
    }

  private:
    Handle h_ = nullptr;
};

using OwnedBrush = GdiObject<HBRUSH>;
using OwnedPen = GdiObject<HPEN>;
using OwnedBitmap = GdiObject<HBITMAP>;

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

} // namespace velquin
