#include "service/api_win.h"

#include "service/http_winhttp_win.h"
#include "service/protect_dpapi_win.h"

#include <windows.h>

#include <system_error>

namespace velquin {
namespace {

std::wstring environmentW(const wchar_t* name) {
    const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return {};
    std::wstring value(n, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), n));
    return value;
}

std::string utf8(std::wstring_view s) {
    if (s.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

} // namespace

APIClientOptions windowsAPIClientOptions() {
    APIClientOptions o;
    o.origin = std::string(ServiceOrigin);
    std::error_code ec;
    o.stateFolder =
        stateFolderFor(utf8(environmentW(L"LOCALAPPDATA")), std::filesystem::temp_directory_path(ec));
    o.transport = winHttpTransport();
    o.protection = dpapiProtection();
    o.clock = systemClock();
    return o;
}

std::unique_ptr<APIClient> newAPIClient() {
    return newAPIClient(windowsAPIClientOptions());
}

} // namespace velquin
