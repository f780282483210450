#include "render/dark_mode_win.h"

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

// uxtheme's and dwmapi's optional entries, looked up once for the life of the process; each is
// null where this Windows lacks it. The two modules stay loaded.
struct DarkModeEntries {
    HMODULE uxtheme = nullptr;
    FARPROC byOrdinal[3] = {}; // kAllowDarkModeForWindow, kSetPreferredAppMode, kFlushMenuThemes
    int(WINAPI* setPreferredAppMode)(int) = nullptr;
    BOOL(WINAPI* allowDarkModeForWindow)(HWND, BOOL) = nullptr;
    HRESULT(WINAPI* setWindowTheme)(HWND, LPCWSTR, LPCWSTR) = nullptr;
    void(WINAPI* flushMenuThemes)() = nullptr;
    HRESULT(WINAPI* dwmSetWindowAttribute)(HWND, DWORD, LPCVOID, DWORD) = nullptr;
};

const DarkModeEntries& darkModeEntries() {
    static const DarkModeEntries entries = [] {
        DarkModeEntries e;
        // From System32 only: never a uxtheme.dll or dwmapi.dll that lies beside the exe.
        e.uxtheme = LoadLibraryExW(L"uxtheme.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (e.uxtheme) {
            const WORD ordinals[] = {kAllowDarkModeForWindow, kSetPreferredAppMode, kFlushMenuThemes};
            for (int i = 0; i < 3; ++i)
                // MAKEINTRESOURCEA: the ordinal in the low word of the name pointer.
                e.byOrdinal[i] = GetProcAddress(e.uxtheme, MAKEINTRESOURCEA(ordinals[i]));
        }
        e.setPreferredAppMode = entry<decltype(e.setPreferredAppMode)>(e.uxtheme, "SetPreferredAppMode");
        e.allowDarkModeForWindow = entry<decltype(e.allowDarkModeForWindow)>(e.uxtheme, "AllowDarkModeForWindow");
        e.setWindowTheme = entry<decltype(e.setWindowTheme)>(e.uxtheme, "SetWindowTheme");
        e.flushMenuThemes = entry<decltype(e.flushMenuThemes)>(e.uxtheme, "FlushMenuThemes");
        e.dwmSetWindowAttribute = entry<decltype(e.dwmSetWindowAttribute)>(
            LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), "DwmSetWindowAttribute");
        return e;
    }();
    return entries;
}

FARPROC ordinalEntry(WORD ordinal) {
    const DarkModeEntries& e = darkModeEntries();
    switch (ordinal) {
    case kAllowDarkModeForWindow: return e.byOrdinal[0];
    case kSetPreferredAppMode: return e.byOrdinal[1];
    case kFlushMenuThemes: return e.byOrdinal[2];
    default: return e.uxtheme ? GetProcAddress(e.uxtheme, MAKEINTRESOURCEA(ordinal)) : nullptr;
    }
}

} // namespace

OrdinalCall callUxThemeOrdinal(WORD ordinal, std::initializer_list<INT_PTR> arguments) {
    if (arguments.size() > 2) return {};
    FARPROC proc = ordinalEntry(ordinal);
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
    const DarkModeEntries& e = darkModeEntries();
    const auto hwnd = reinterpret_cast<INT_PTR>(window);
    // By ordinal the preferred-app-mode entry takes 2 to force dark and 3 to force light; the
    // named export of the same name counts light as 1.
    callUxThemeOrdinal(kSetPreferredAppMode, {dark ? 2 : 3});
    if (window) callUxThemeOrdinal(kAllowDarkModeForWindow, {hwnd, dark ? 1 : 0});
    callUxThemeOrdinal(kFlushMenuThemes, {});

    if (e.setPreferredAppMode) e.setPreferredAppMode(dark ? 2 : 1);
    if (window && e.allowDarkModeForWindow) e.allowDarkModeForWindow(window, dark);
    if (window && e.setWindowTheme) e.setWindowTheme(window, dark ? L"DarkMode_Explorer" : L"Explorer", nullptr);
    if (window && e.dwmSetWindowAttribute) {
        const DWORD value = dark ? 1 : 0;
        e.dwmSetWindowAttribute(window, kUseImmersiveDarkMode, &value, sizeof value);
        e.dwmSetWindowAttribute(window, kUseImmersiveDarkModeBefore20H1, &value, sizeof value);
    }
    if (e.flushMenuThemes) e.flushMenuThemes();
    if (window) DrawMenuBar(window);
}

} // namespace velquin
