/*
 * Converts the device's preferences to and from JSON and keeps them in one file. Loading starts
 * from a default DevicePrefs and overwrites only the members that pass their checks, so reading
 * has no error to report; saving does return one.
 */
#include "session/device_prefs.h"

#include "service/atomic_file.h"
#include "service/json_value.h"
#include "service/session_file.h"

namespace velquin {

namespace {

constexpr std::uintmax_t kMaxDevicePrefsSize = 64 * 1024;
// Any other bit makes a shortcut unusable, including RegisterHotKey's own 0x4000 (no repeat).
constexpr std::uint32_t kModifierBits = kModAlt | kModControl | kModShift | kModWin;

void readBool(const Json& object, std::string_view key, bool& into) {
    const Json& v = member(object, key);
    if (v.is_boolean()) into = v.get<bool>();
}

// A whole number in 0..max, or nothing.
std::optional<std::uint32_t> readSmallWhole(const Json& object, std::string_view key, std::uint32_t max) {
    const Json& v = member(object, key);
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    // The range is tested before the cast, since converting an out-of-range double to an integer
    // is undefined; the negated form also rejects NaN. The round trip then rejects fractions: 3.0
    // passes, 3.5 becomes 3 and differs.
    if (!(d >= 0 && d <= max) || d != static_cast<double>(static_cast<std::uint32_t>(d))) return std::nullopt;
    return static_cast<std::uint32_t>(d);
}

} // namespace

bool isUsableHotkey(const Hotkey& hotkey) {
    // Modifiers 3 (Alt and Ctrl) with key 81 pass; modifiers 4 (Shift alone) fail the second test.
    return (hotkey.modifiers & ~kModifierBits) == 0 && (hotkey.modifiers & (kModAlt | kModControl | kModWin)) != 0 &&
           hotkey.key >= 1 && hotkey.key <= 254;
}

std::string encodeDevicePrefs(const DevicePrefs& prefs) {
    Json j = Json::object();
    j["quick_pick_hotkey"] = Json{{"modifiers", prefs.quickPickHotkey.modifiers}, {"key", prefs.quickPickHotkey.key}};
    j["notification_icon"] = prefs.notificationIcon;
    j["close_to_notification_area"] = prefs.closeToNotificationArea;
    j["start_with_windows"] = prefs.startWithWindows;
    // These two words are the ones decodeDevicePrefs compares with, so both places must change
    // together.
    j["shift_enter"] = prefs.shiftEnter == ShiftEnterAction::CopyCode ? "copy" : "type";
    j["app_lock"] = encodeAppLockPrefs(prefs.appLock);
    return encodeJSON(j);
}

DevicePrefs decodeDevicePrefs(std::string_view json) {
    DevicePrefs prefs;
    const std::optional<Json> doc = decodeJSON(json);
    if (!doc || !doc->is_object()) return prefs;
    const Json& hotkey = member(*doc, "quick_pick_hotkey");
    const auto modifiers = readSmallWhole(hotkey, "modifiers", 0xFFFF);
    const auto key = readSmallWhole(hotkey, "key", 0xFFFF);
    // The pair is taken whole or not at all: a good key beside a bad modifier would otherwise form
    // a shortcut nobody chose.
    if (modifiers && key && isUsableHotkey(Hotkey{*modifiers, *key})) prefs.quickPickHotkey = Hotkey{*modifiers, *key};
    readBool(*doc, "notification_icon", prefs.notificationIcon);
    readBool(*doc, "close_to_notification_area", prefs.closeToNotificationArea);
    readBool(*doc, "start_with_windows", prefs.startWithWindows);
    // Any other word matches neither test and leaves the default.
    if (const Json& v = member(*doc, "shift_enter"); v.is_string()) {
        if (v.get<std::string>() == "copy") prefs.shiftEnter = ShiftEnterAction::CopyCode;
        if (v.get<std::string>() == "type") prefs.shiftEnter = ShiftEnterAction::TypeCode;
    }
    prefs.appLock = decodeAppLockPrefs(member(*doc, "app_lock"));
    return prefs;
}

DevicePrefs loadDevicePrefs(const std::filesystem::path& folder) {
    const Result<std::string> bytes = readWholeFile(folder / kDevicePrefsFileName, kMaxDevicePrefsSize);
    // A failed read, whatever its cause, gives the defaults.
    return bytes ? decodeDevicePrefs(*bytes) : DevicePrefs{};
}

Result<void> saveDevicePrefs(const std::filesystem::path& folder, const DevicePrefs& prefs) {
    // The file is written inside this folder, so the folder has to come first.
    createFolder(folder);
    return replaceFile(folder / kDevicePrefsFileName, encodeDevicePrefs(prefs));
}

} // namespace velquin
