#pragma once
// The app lock: while it is locked no code, name or account is shown, read out or copied, and
// only the PIN (or Windows Hello) opens it again. This unit holds its rules: when it locks, the
// PIN's shape, the verifier that stands in for the PIN, and the back-off after wrong PINs. The
// window wires the events in and asks these functions what to do.
#include "service/error.h"
#include "service/pbkdf2.h"
#include "service/secret.h"
#include "service/session_file.h"
#include "session/app_lock_prefs.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velquin {

enum class LockState { Off, Unlocked, Locked };

// What can move the lock. Input is anything the user does in the app's windows; Tick is a look
// at the clock by one of the existing timers.
enum class LockInput {
    Input,
    Tick,
    WindowsLocked,   // WTS_SESSION_LOCK
    ConsoleSwitched, // WTS_CONSOLE_DISCONNECT: another user took the console
    RemoteSwitched,  // WTS_REMOTE_DISCONNECT
    Suspend,         // PBT_APMSUSPEND
    LockNow,         // Ctrl+L, the menu item
    TurnedOn,        // the PIN was just set: the user is here, so unlocked
    TurnedOff,
};

struct AppLock {
    LockState state = LockState::Off;
    // The idle time that locks: the chosen minutes (end-to-end tests shorten it).
    std::chrono::milliseconds idle = std::chrono::minutes(kDefaultIdleMinutes);
    // The last input while unlocked; idle time counts from here.
    std::chrono::steady_clock::time_point lastInput{};
    // What the lock screen says under the PIN box: a wrong PIN, the wait.
    std::string status;
    // A PIN is being checked on a background task: another waits until it is done.
    bool checking = false;
};

// A start while the lock is on starts locked.
AppLock startLock(const AppLockPrefs& prefs, std::chrono::steady_clock::time_point now);

// Applies one event; true when it locked the app just now (the caller then hides what shows).
bool stepLock(AppLock& lock, LockInput input, std::chrono::steady_clock::time_point now);

// How long from `now` until the idle time runs out; nothing while the lock is not unlocked.
std::optional<std::chrono::milliseconds> untilIdleLock(const AppLock& lock,
                                                       std::chrono::steady_clock::time_point now);

inline bool isLocked(const AppLock& lock) {
    return lock.state == LockState::Locked;
}

// ---- The PIN ----

inline constexpr std::size_t kMinPinDigits = 6;
inline constexpr std::size_t kMaxPinDigits = 32;

enum class PinProblem { None, TooShort, TooLong, NotDigits, Mismatch };

// A new PIN, typed twice: 6 to 32 digits, both the same.
PinProblem checkNewPin(std::string_view first, std::string_view second);
// What the form says of a problem; empty for None.
std::string_view pinProblemText(PinProblem problem);

// ---- The verifier ----

inline constexpr std::uint32_t kMinPinIterations = 600'000;
// A record asking for more is damaged: one check would take minutes.
inline constexpr std::uint32_t kMaxPinIterations = 50'000'000;
inline constexpr std::size_t kPinSaltBytes = 16;
inline constexpr std::size_t kPinKeyBytes = 32;
// One PIN check should take about this long on this machine.
inline constexpr std::chrono::milliseconds kPinCheckTarget{100};

// What stands in for the PIN: PBKDF2-HMAC-SHA256 of it under a random salt, with the iteration
// count it was made with, so a later, faster machine still checks the PIN it was set with.
struct PinVerifier {
    std::string salt;
    std::uint32_t iterations = 0;
    Secret key;
};

// The record's bytes: "VQPV", version 1, the iterations (big-endian), the salt's and the key's
// lengths and bytes.
Secret encodeVerifier(const PinVerifier& verifier);
// Nothing for anything but a whole, plausible record (lengths, iterations in range, nothing more).
std::optional<PinVerifier> decodeVerifier(std::string_view bytes);

// The record protected with `protection`, as hex digits for device.json.
Result<std::string> sealVerifier(const DataProtection& protection, const PinVerifier& verifier);
std::optional<PinVerifier> openVerifier(const DataProtection& protection, std::string_view sealedHex);

// The iteration count that makes one check take about kPinCheckTarget, from `timeOf`, which
// runs one derivation of the count it is given and says how long it took (nothing: it failed).
// Never fewer than kMinPinIterations, never more than kMaxPinIterations.
std::uint32_t
chooseIterations(const std::function<std::optional<std::chrono::nanoseconds>(std::uint32_t)>& timeOf);

// A verifier for `pin` under `salt` (kPinSaltBytes random bytes).
std::optional<PinVerifier> makeVerifier(const Pbkdf2& derive, const Secret& pin, std::string salt,
                                        std::uint32_t iterations);

// Derives from `pin` as the verifier was made and compares every byte, whatever the first
// difference.
bool pinMatches(const Pbkdf2& derive, const PinVerifier& verifier, const Secret& pin);

// Equal length and equal bytes, in a time that depends on the length alone.
bool constantTimeEqual(std::string_view a, std::string_view b) noexcept;

// ---- Wrong PINs ----

// Wrong PINs in a row that are let go without a wait.
inline constexpr int kFreePinTries = 5;
// The first wait; each wrong PIN after it doubles the wait, up to kLongestPinWait.
inline constexpr std::chrono::seconds kFirstPinWait{30};
inline constexpr std::chrono::seconds kLongestPinWait{std::chrono::hours(24)};

// The wait that follows `wrongInARow` wrong PINs: none below five, then 30 s, 60 s, 120 s, ...
std::chrono::seconds pinWaitAfter(int wrongInARow);

// How long until a PIN may be tried again at wall-clock `nowMs`. Never longer than the wait the
// count calls for, so a clock set back cannot stretch it.
std::chrono::milliseconds pinWaitLeft(const AppLockPrefs& prefs, std::int64_t nowMs);

enum class PinOutcome { Unlocked, Wrong, Waiting };

// A PIN was checked (or refused unchecked, while a wait runs: `matched` is then ignored) at
// wall-clock `nowMs` (`now` on the monotonic clock): unlocks, or counts one more wrong PIN and
// sets the next wait. The caller saves `prefs`.
PinOutcome notePinTry(AppLock& lock, AppLockPrefs& prefs, bool matched, std::int64_t nowMs,
                      std::chrono::steady_clock::time_point now);

// Unlocks (the PIN matched, or Windows Hello verified the user) and forgets the wrong PINs; the
// idle time starts again from `now`.
void unlock(AppLock& lock, AppLockPrefs& prefs, std::chrono::steady_clock::time_point now);

// ---- Windows Hello ----

// The system's user-consent verification: whether it is available on this machine, and asking
// the user (true: verified). Empty members mean unavailable. `refresh`, where given, asks the
// system again whether it is available (the answer can change: a fingerprint reader plugged in, a
// service that was still starting when the program did).
struct UserConsent {
    std::function<bool()> available;
    std::function<bool(std::string_view reason)> verify;
    std::function<void()> refresh;
};

bool consentAvailable(const UserConsent& consent);

struct App;

// What the lock needs of the system, wired once at start-up (scripted in tests).
struct AppLockSystem {
    Pbkdf2 derive;
    DataProtection protection; // DPAPI of the current user, as for the session file
    UserConsent consent;
    std::function<std::int64_t()> wallClockMs; // empty: the system clock
    // The window's part of locking: quick pick closes, screen readers hear the change.
    std::function<void(App&)> engaged;
};

} // namespace velquin
