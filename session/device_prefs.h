#pragma once
// This device's own preferences: the quick-pick shortcut, the notification-area icon, closing to
// it, starting with Windows, and what Shift+Enter does in quick pick. They belong to the device,
// not the account: kept per user in "device.json" beside the session file, never sent anywhere.
#include "service/error.h"
#include "session/app_lock_prefs.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velquin {

// A system-wide shortcut as RegisterHotKey takes it: MOD_ALT/CONTROL/SHIFT/WIN bits and a
// virtual-key code (1..254).
struct Hotkey {
    std::uint32_t modifiers = 0;
    std::uint32_t key = 0;
    friend bool operator==(const Hotkey&, const Hotkey&) = default;
};

// The Win32 MOD_* values, so that portable code can name them.
inline constexpr std::uint32_t kModAlt = 0x1;
inline constexpr std::uint32_t kModControl = 0x2;
inline constexpr std::uint32_t kModShift = 0x4;
inline constexpr std::uint32_t kModWin = 0x8;

// Ctrl+Alt+Q: neither Windows nor the common applications own it.
inline constexpr Hotkey kDefaultQuickPickHotkey{kModControl | kModAlt, 'Q'};

// A shortcut worth registering: at least one of Ctrl, Alt or Win (Shift alone would steal a
// capital letter from every window), no other bits, and a key code in 1..254.
bool isUsableHotkey(const Hotkey& hotkey);

// What Shift+Enter does with the selected code in quick pick.
enum class ShiftEnterAction { TypeCode, CopyCode };

struct DevicePrefs {
    Hotkey quickPickHotkey = kDefaultQuickPickHotkey;
    bool notificationIcon = true;
    bool closeToNotificationArea = false;
    bool startWithWindows = false;
    ShiftEnterAction shiftEnter = ShiftEnterAction::TypeCode;
    AppLockPrefs appLock;
    friend bool operator==(const DevicePrefs&, const DevicePrefs&) = default;
};

inline constexpr std::string_view kDevicePrefsFileName = "device.json";

// Compact JSON: {"quick_pick_hotkey":{"modifiers":3,"key":81},"notification_icon":true,
// "close_to_notification_area":false,"start_with_windows":false,"shift_enter":"type"}.
std::string encodeDevicePrefs(const DevicePrefs& prefs);
// Each member that is missing, of the wrong type or out of range keeps its default, so a file
// written by a later version, or damaged, never costs the user the members that are still good;
// text that is no JSON object gives the defaults.
DevicePrefs decodeDevicePrefs(std::string_view json);

// The preferences in `folder` (the session file's folder): the defaults when the file is missing,
// unreadable or larger than 64 KiB.
DevicePrefs loadDevicePrefs(const std::filesystem::path& folder);
// Replaces the file whole (flushed, then renamed into place).
Result<void> saveDevicePrefs(const std::filesystem::path& folder, const DevicePrefs& prefs);

} // namespace velquin
