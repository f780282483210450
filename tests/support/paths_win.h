#pragma once
#include <string>

namespace testsupport {

// Value of an environment variable as UTF-16 ("" when unset).
std::wstring envW(const wchar_t* name);

// The test scripts hand over Unix paths; Wine maps the Unix root to drive Z:.
std::wstring hostPath(const std::wstring& unixOrWindowsPath);

// Whole file as bytes ("" when it cannot be read).
std::string readFileBytes(const std::wstring& path);

} // namespace testsupport
