#pragma once
// How the client reaches the service through the user's proxy. A desktop program is expected to
// use the proxy the user set in Windows' settings, not the machine-wide WinHTTP setting (which
// is rarely set), so the WinHTTP session is opened after the user's settings, read once.
#include <string>

namespace velquin {

// The user's proxy settings as Windows hands them out (WinHttpGetIEProxyConfigForCurrentUser).
struct UserProxySettings {
    bool autoDetect = false;   // "Automatically detect settings"
    std::string autoConfigUrl; // "Use setup script": the script's address
    std::string proxy;         // "Use a proxy server": "host:port" or "scheme=host:port;..."
    std::string bypass;        // hosts that go direct: "<local>;*.example.com"
};

// How the WinHTTP session is opened; the numbers are WinHTTP's access types.
enum class ProxyAccess : unsigned long {
    machineDefault = 0, // the machine-wide WinHTTP setting (WINHTTP_ACCESS_TYPE_DEFAULT_PROXY)
    named = 3,          // the proxy and bypass list given (WINHTTP_ACCESS_TYPE_NAMED_PROXY)
    automatic = 4,      // WinHTTP finds the proxy itself (WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY)
};

struct ProxyChoice {
    ProxyAccess access = ProxyAccess::machineDefault;
    std::string proxy;  // set only for named
    std::string bypass; // set only for named; empty: every host goes through the proxy
};

// Detection or a setup script → automatic: WinHTTP (Windows 8.1 and later) then runs the
// discovery and the script itself and, where they find nothing, falls back to the user's
// manual proxy, the same order the browser follows. A manual proxy alone → named, with its
// bypass list. Nothing set → the machine-wide setting.
ProxyChoice chooseProxy(const UserProxySettings& settings);

} // namespace velquin
