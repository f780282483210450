#pragma once
// What this device keeps of the app lock in its preferences (device.json): whether it is on,
// after how many idle minutes it locks, whether Windows Hello may unlock it, the sealed PIN
// verifier, and the wrong PINs in a row with the moment the next try is allowed, so that a
// restart neither forgets the lock nor resets the back-off.
#include "service/json_value.h"

#include <array>
#include <cstdint>
#include <string>

namespace velquin {

inline constexpr std::array<int, 4> kIdleMinuteChoices{1, 5, 15, 60};
inline constexpr int kDefaultIdleMinutes = 5;
// Wrong PINs beyond this many add nothing: the back-off has long reached its ceiling.
inline constexpr int kMaxCountedWrongPins = 1000;

struct AppLockPrefs {
    bool on = false;
    int idleMinutes = kDefaultIdleMinutes;
    bool windowsHello = false;
    // The PIN verifier sealed with the user's data protection, as hex digits; empty: none.
    std::string verifier;
    int wrongPins = 0;
    // Wall-clock milliseconds since 1970 before which no PIN is tried; 0: none. A wall clock,
    // not a monotonic one, since it has to mean the same moment after a restart.
    std::int64_t retryAtMs = 0;
    friend bool operator==(const AppLockPrefs&, const AppLockPrefs&) = default;
};

bool isIdleChoice(int minutes);

// {"on":false,"idle_minutes":5,"windows_hello":false,"verifier":"","wrong_pins":0,"retry_at_ms":0}
Json encodeAppLockPrefs(const AppLockPrefs& prefs);
// Members missing, of the wrong type or out of range keep their defaults.
AppLockPrefs decodeAppLockPrefs(const Json& object);

} // namespace velquin
