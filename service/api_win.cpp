/*
 * Gathers the Windows transport, data protection, system clock and state folder into one set of
 * client options, and builds the default client from them.
 */
#include "service/api_win.h"

#include "service/http_winhttp_win.h"
#include "service/protect_dpapi_win.h"
#include "service/text_win.h"

#include <windows.h>

#include <system_error>

namespace velquin {
namespace {

std::wstring environmentW(const wchar_t* name) {
    const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return {};
    // The first call's count includes the terminator and the second's does not, so the resize
    // trims it: a four-character value gives 5, then 4.
    std::wstring value(n, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), n));
    return value;
}

} // namespace

APIClientOptions windowsAPIClientOptions() {
    APIClientOptions o;
    o.origin = std::string(ServiceOrigin);
    std::error_code ec;
    o.stateFolder =
        stateFolderFor(narrow(environmentW(L"LOCALAPPDATA")), std::filesystem::temp_directory_path(ec));
    o.transport = winHttpTransport();
    o.protection = dpapiProtection();
    o.clock = systemClock();
    return o;
}

std::unique_ptr<APIClient> newAPIClient() {
    return newAPIClient(windowsAPIClientOptions());
}

} // namespace velquin
