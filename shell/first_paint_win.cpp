#include "shell/first_paint_win.h"

#include <windows.h>

#include <fstream>

namespace velquin {

namespace {

// 100-ns intervals between 1601-01-01 (FILETIME's epoch) and 1970-01-01.
constexpr std::int64_t kUnixEpochInFileTime = 116444736000000000;

// The file named by the variable, read once; empty when the moment is not wanted or is taken.
std::wstring& pendingPath() {
    static std::wstring path = [] {
        const DWORD n = GetEnvironmentVariableW(kFirstPaintVariable, nullptr, 0);
        if (n == 0) return std::wstring();
        std::wstring value(n, L'\0');
        value.resize(GetEnvironmentVariableW(kFirstPaintVariable, value.data(), n));
        return value;
    }();
    return path;
}

} // namespace

std::int64_t unixMicroseconds() {
    FILETIME ft{};
    GetSystemTimePreciseAsFileTime(&ft);
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    return (ticks - kUnixEpochInFileTime) / 10;
}

bool writeTimestamp(const std::wstring& path, std::int64_t micros) {
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out << micros << '\n';
    out.close();
    return !out.fail();
}

void noteMainPaint(const App& app) {
    std::wstring& path = pendingPath();
    if (path.empty() || app.offline || !app.authenticated || app.items.empty()) return;
    writeTimestamp(path, unixMicroseconds());
    path.clear();
}

} // namespace velquin
