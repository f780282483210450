#pragma once
#include <string>

namespace testsupport {

// Adds the PEM certificate at `pemPath` to the current user's "Root" store, so WinHTTP
// trusts servers whose chain ends in it. Certificate checks stay fully on.
// Returns an empty text on success, else what went wrong.
std::string trustRootCertificate(const std::wstring& pemPath);

} // namespace testsupport
