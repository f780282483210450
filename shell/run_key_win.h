#pragma once
// The user's own Run value (HKCU\Software\Microsoft\Windows\CurrentVersion\Run, "Velquin"), which
// starts the program at sign-in: no administrator rights, and only for this user.
#include <windows.h>

#include <optional>
#include <string>

namespace velquin {

// The full path of the running exe, UTF-8; "" when Windows does not say.
std::string runningExePath();

// The value's data, UTF-8; nullopt when there is no such value (or it is no string).
std::optional<std::string> readRunValue();

// Writes the value for the exe at `exePath` (runCommandFor's quoting); false when the path cannot
// be quoted or the registry refuses.
bool writeRunValue(const std::string& exePath);

// Deletes the value; true when it is gone (or was never there).
bool deleteRunValue();

} // namespace velquin
