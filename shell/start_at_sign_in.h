#pragma once
// Starting with Windows: the command line the user's Run value holds, and how the program tells
// a start at sign-in (which opens hidden in the notification area) from one by the user.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velquin {

// The value's name under HKCU\Software\Microsoft\Windows\CurrentVersion\Run.
inline constexpr std::string_view kRunValueName = "Velquin";
// Given only by the Run value: the start the user did not ask for just now.
inline constexpr std::string_view kBackgroundFlag = "--background";

// The Run value's data for the exe at `exePath` (UTF-8): the path quoted, so that a folder with
// spaces ("C:\Program Files\...") is not read as a program "C:\Program" with arguments, then the
// flag. Nullopt for a path that cannot be quoted so (empty, holding a quote or a control
// character), which no Windows path does.
std::optional<std::string> runCommandFor(std::string_view exePath);

// Whether the Run value `data` starts the exe at `exePath`: its first word (quoted or not) is
// that path, letter case aside, as Windows compares paths. A value left by a copy of the program
// elsewhere does not count: this exe would not start.
bool runValueStartsExe(std::string_view data, std::string_view exePath);

// Whether the program's arguments (argv[0] first, then the rest) ask for a start at sign-in.
bool startsInBackground(const std::vector<std::string>& args);

} // namespace velquin
