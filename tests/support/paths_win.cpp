/*
 * Fetches environment values, maps paths and reads files for the tests, with an empty result
 * standing for failure.
 */
#include "tests/support/paths_win.h"

#include <windows.h>

#include <fstream>
#include <iterator>

namespace testsupport {

std::wstring envW(const wchar_t* name) {
    // This first length counts the terminating null, the second does not: "abc" gives 4, then 3,
    // so the resize drops the null.
    const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return {};
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(name, value.data(), n);
    value.resize(got);
    return value;
}

std::wstring hostPath(const std::wstring& path) {
    if (!path.empty() && path[0] == L'/') return L"Z:" + path;
    return path;
}

std::string readFileBytes(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace testsupport
