#pragma once
// One owner for every Win32 handle: the handle and the call that closes it, move-only, closed
// when the owner goes. Each kind of handle is a one-line alias below.
#include <windows.h>
#include <winhttp.h>

#include <string>
#include <utility>

namespace velquin {

template <class Handle, auto Close, Handle Invalid = Handle{}> class UniqueHandle {
  public:
    UniqueHandle() = default;
    explicit UniqueHandle(Handle h) : h_(h) {}
    UniqueHandle(UniqueHandle&& o) noexcept : h_(std::exchange(o.h_, Invalid)) {}
    UniqueHandle& operator=(UniqueHandle&& o) noexcept {
        if (this != &o) reset(std::exchange(o.h_, Invalid));
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    Handle get() const { return h_; }
    explicit operator bool() const { return h_ != Invalid; }
    Handle release() { return std::exchange(h_, Invalid); }
    void reset(Handle h = Invalid) {
        if (h_ != Invalid) Close(h_);
        h_ = h;
    }

  private:
    Handle h_ = Invalid;
};

namespace handle_close {
inline void internet(HINTERNET h) { WinHttpCloseHandle(h); }
inline void gdiObject(HGDIOBJ h) { DeleteObject(h); }
inline void memoryDC(HDC h) { DeleteDC(h); }
inline void module(HMODULE h) { FreeLibrary(h); }
inline void kernel(HANDLE h) { CloseHandle(h); }
inline void global(HGLOBAL h) { GlobalFree(h); }
inline void local(HLOCAL h) { LocalFree(h); }
inline void icon(HICON h) { DestroyIcon(h); }
inline void menu(HMENU h) { DestroyMenu(h); }
} // namespace handle_close

using UniqueInternet = UniqueHandle<HINTERNET, handle_close::internet>;
using UniqueBrush = UniqueHandle<HBRUSH, handle_close::gdiObject>;
using UniquePen = UniqueHandle<HPEN, handle_close::gdiObject>;
using UniqueFont = UniqueHandle<HFONT, handle_close::gdiObject>;
using UniqueBitmap = UniqueHandle<HBITMAP, handle_close::gdiObject>;
using UniqueRegion = UniqueHandle<HRGN, handle_close::gdiObject>;
using UniqueMemoryDC = UniqueHandle<HDC, handle_close::memoryDC>;
using UniqueModule = UniqueHandle<HMODULE, handle_close::module>;
using UniqueKernelHandle = UniqueHandle<HANDLE, handle_close::kernel>;
using UniqueGlobal = UniqueHandle<HGLOBAL, handle_close::global>;
using UniqueLocal = UniqueHandle<HLOCAL, handle_close::local>;
using UniqueIcon = UniqueHandle<HICON, handle_close::icon>;

// The text of a failed Win32 call, naming the call: "WinHttpSendRequest: The operation timed out".
// `code` is the GetLastError() value; `module` the DLL whose message table holds it (WinHTTP's
// codes live in winhttp.dll), or null for the system's.
std::string win32CallError(const char* call, unsigned long code, HMODULE module = nullptr);

} // namespace velquin
