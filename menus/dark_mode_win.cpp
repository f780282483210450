#include "menus/dark_mode_win.h"

namespace velquin {

namespace {

// Ordinals of uxtheme.dll's undocumented dark-mode entries.
constexpr WORD kAllowDarkModeForWindow = 133;
constexpr WORD kSetPreferredAppMode = 135;
constexpr WORD kFlushMenuThemes = 136;

// Attributes of DwmSetWindowAttribute: the immersive dark frame, and its number on Windows 10
// releases before 20H1.
constexpr DWORD kUseImmersiveDarkMode = 20;
constexpr DWORD kUseImmersiveDarkModeBefore20H1 = 19;

// Entry points are typed here by how they are called; the cast goes through void(*)() so the
// compiler accepts the change of function type.
template <class Fn> Fn entry(HMODULE module, const char* name) {
    if (!module) return nullptr;
    FARPROC proc = GetProcAddress(module, name);
    return proc ? reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc)) : nullptr;
}

} // namespace

OrdinalCall callUxThemeOrdinal(WORD ordinal, std::initializer_list<INT_PTR> arguments) {
    if (arguments.size() > 2) return {};
    HMODULE uxtheme = LoadLibraryW(L"uxtheme.dll");
    if (!uxtheme) return {};
    // MAKEINTRESOURCEA: the ordinal in the low word of the name pointer.
    FARPROC proc = GetProcAddress(uxtheme, MAKEINTRESOURCEA(ordinal));
    if (!proc) return {};
    const auto generic = reinterpret_cast<void (*)()>(proc);
    const INT_PTR* a = arguments.begin();
    switch (arguments.size()) {
    case 0: return {reinterpret_cast<INT_PTR(WINAPI*)()>(generic)(), true};
    case 1: return {reinterpret_cast<INT_PTR(WINAPI*)(INT_PTR)>(generic)(a[0]), true};
    default: return {reinterpret_cast<INT_PTR(WINAPI*)(INT_PTR, INT_PTR)>(generic)(a[0], a[1]), true};
    }
}

void preferDarkMenus(HWND window, bool dark) {
    const auto hwnd = reinterpret_cast<INT_PTR>(window);
    // By ordinal the preferred-app-mode entry takes 2 to force dark and 3 to force light; the
    // named export of the same name counts light as 1.
    callUxThemeOrdinal(kSetPreferredAppMode, {dark ? 2 : 3});
    if (window) callUxThemeOrdinal(kAllowDarkModeForWindow, {hwnd, dark ? 1 : 0});
    callUxThemeOrdinal(kFlushMenuThemes, {});

    HMODULE uxtheme = LoadLibraryW(L"uxtheme.dll");
    if (auto setMode = entry<int(WINAPI*)(int)>(uxtheme, "SetPreferredAppMode")) setMode(dark ? 2 : 1);
    if (window)
        if (auto allow = entry<BOOL(WINAPI*)(HWND, BOOL)>(uxtheme, "AllowDarkModeForWindow"))
            allow(window, dark);
    if (window)
        if (auto setTheme = entry<HRESULT(WINAPI*)(HWND, LPCWSTR, LPCWSTR)>(uxtheme, "SetWindowTheme"))
            setTheme(window, dark ? L"DarkMode_Explorer" : L"Explorer", nullptr);
    if (window) {
        HMODULE dwmapi = LoadLibraryW(L"dwmapi.dll");
        if (auto setAttribute =
                entry<HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD)>(dwmapi, "DwmSetWindowAttribute")) {
            const DWORD value = dark ? 1 : 0;
            setAttribute(window, kUseImmersiveDarkMode, &value, sizeof value);
            setAttribute(window, kUseImmersiveDarkModeBefore20H1, &value, sizeof value);
        }
    }
    if (auto flush = entry<void(WINAPI*)()>(uxtheme, "FlushMenuThemes")) flush();
    if (window) DrawMenuBar(window);
}

} // namespace velquin
