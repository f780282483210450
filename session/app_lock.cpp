/*
 * Runs the app lock as a small state machine and holds the rules for its PIN. stepLock and unlock
 * move the state and the idle clock; notePinTry takes the result of a PIN check and either unlocks
 * or counts the miss and sets the next wait. A verifier goes from makeVerifier through
 * sealVerifier into hex text, and openVerifier brings it back for pinMatches. Time, key derivation
 * and data protection are passed in by the caller.
 */
#include "session/app_lock.h"

#include "service/ascii.h"

#include <algorithm>
#include <cmath>

namespace velquin {

namespace {

constexpr std::string_view kVerifierMagic = "VQPV";
// decodeVerifier accepts this version alone, so raising it makes records already stored
// unreadable.
constexpr unsigned char kVerifierVersion = 1;
// A count probed first, to measure by: large enough that the time is not all overhead.
constexpr std::uint32_t kProbeIterations = 100'000;
// Counts are rounded up to this, so the record does not hint at how fast the machine is to the
// last iteration.
constexpr std::uint32_t kIterationStep = 10'000;

// Highest byte first, as decodeVerifier reads it: 100'000 is 0x186A0 and becomes 00 01 86 A0.
void appendBig32(Secret& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

// True for empty text too, so checkNewPin reports an empty PIN as too short.
bool isDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> fromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes += static_cast<char>(hi * 16 + lo);
    }
    return bytes;
}

} // namespace

// With the lock on the app starts locked, so a restart asks for the PIN again.
AppLock startLock(const AppLockPrefs& prefs, std::chrono::steady_clock::time_point now) {
    return AppLock{
        prefs.on ? LockState::Locked : LockState::Off, std::chrono::minutes(prefs.idleMinutes), now, {}};
}

// Returns true only on the step from Unlocked to Locked, so the caller can do its locking work
// once. Lock events that arrive while Locked or Off change nothing.
bool stepLock(AppLock& lock, LockInput input, std::chrono::steady_clock::time_point now) {
    switch (input) {
    case LockInput::TurnedOn:
        lock.state = LockState::Unlocked;
        lock.lastInput = now;
        return false;
    case LockInput::TurnedOff: lock.state = LockState::Off; return false;
    case LockInput::Input:
        // Input to a locked app is someone at the lock screen: it does not restart anything.
        if (lock.state == LockState::Unlocked) lock.lastInput = now;
        return false;
    case LockInput::Tick:
        // The boundary counts: with an idle span of 5 minutes, a tick exactly 5 minutes after the
        // last input locks.
        if (lock.state != LockState::Unlocked || now - lock.lastInput < lock.idle) return false;
        break;
    case LockInput::WindowsLocked:
    case LockInput::ConsoleSwitched:
    case LockInput::RemoteSwitched:
    case LockInput::Suspend:
    case LockInput::LockNow:
        if (lock.state != LockState::Unlocked) return false;
        break;
    }
    lock.state = LockState::Locked;
    return true;
}

std::optional<std::chrono::milliseconds> untilIdleLock(const AppLock& lock,
                                                       std::chrono::steady_clock::time_point now) {
    if (lock.state != LockState::Unlocked) return std::nullopt;
    const auto left = lock.lastInput + lock.idle - now;
    // Rounds up so that a timer set to this is not early: 1.2 ms left gives 2 ms, while after 1 ms
    // a Tick would still find the span unfinished. An overdue lock gives 0.
    return std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(left));
}

PinProblem checkNewPin(std::string_view first, std::string_view second) {
    if (!isDigits(first)) return PinProblem::NotDigits;
    if (first.size() < kMinPinDigits) return PinProblem::TooShort;
    if (first.size() > kMaxPinDigits) return PinProblem::TooLong;
    if (!constantTimeEqual(first, second)) return PinProblem::Mismatch;
    return PinProblem::None;
}

// The limits 6 and 32 are spelled out in the texts, so they have to be kept in step with
// kMinPinDigits and kMaxPinDigits.
std::string_view pinProblemText(PinProblem problem) {
    switch (problem) {
    case PinProblem::None: return {};
    case PinProblem::TooShort: return "The PIN must have at least 6 digits.";
    case PinProblem::TooLong: return "The PIN can have at most 32 digits.";
    case PinProblem::NotDigits: return "The PIN can only hold digits (0-9).";
    case PinProblem::Mismatch: return "The two PINs are not the same.";
    }
    return {};
}

Secret encodeVerifier(const PinVerifier& verifier) {
    Secret out;
    // The 7 is one version byte, four for the iterations and one length byte each for salt and
    // key. A length byte holds at most 255, which bounds both fields.
    out.reserve(kVerifierMagic.size() + 7 + verifier.salt.size() + verifier.key.size());
    out += kVerifierMagic;
    out += static_cast<char>(kVerifierVersion);
    appendBig32(out, verifier.iterations);
    out += static_cast<char>(verifier.salt.size());
    out += verifier.salt;
    out += static_cast<char>(verifier.key.size());
    out += verifier.key.view();
    return out;
}

std::optional<PinVerifier> decodeVerifier(std::string_view bytes) {
    if (!bytes.starts_with(kVerifierMagic)) return std::nullopt;
    bytes.remove_prefix(kVerifierMagic.size());
    if (bytes.size() < 5 || static_cast<unsigned char>(bytes[0]) != kVerifierVersion) return std::nullopt;
    std::uint32_t iterations = 0;
    for (int i = 1; i <= 4; ++i)
        iterations = (iterations << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    bytes.remove_prefix(5);
    // Refused before anything is derived with it, since a huge count would keep pinMatches busy
    // for very long.
    if (iterations < kMinPinIterations || iterations > kMaxPinIterations) return std::nullopt;
    // Takes one value with its length byte off the front. The result is a view into the caller's
    // bytes, copied only when the PinVerifier is built.
    const auto field = [&bytes](std::size_t expected) -> std::optional<std::string_view> {
        if (bytes.empty() || static_cast<unsigned char>(bytes[0]) != expected || bytes.size() < 1 + expected)
            return std::nullopt;
        const std::string_view value = bytes.substr(1, expected);
        bytes.remove_prefix(1 + expected);
        return value;
    };
    const auto salt = field(kPinSaltBytes);
    const auto key = salt ? field(kPinKeyBytes) : std::nullopt;
    // A missing salt leaves key empty too, so one test covers both; leftover bytes also void the
    // record.
    if (!key || !bytes.empty()) return std::nullopt;
    return PinVerifier{std::string(*salt), iterations, Secret(*key)};
}

Result<std::string> sealVerifier(const DataProtection& protection, const PinVerifier& verifier) {
    if (!protection.protect) return std::unexpected(plainError("no data protection"));
    const Secret plain = encodeVerifier(verifier);
    Result<std::string> sealed = protection.protect(plain.view());
    if (!sealed) return std::unexpected(sealed.error());
    return hexLower(*sealed);
}

// Gives the same empty answer for no stored text, bad hex, a failed unprotect and a record that
// does not decode.
std::optional<PinVerifier> openVerifier(const DataProtection& protection, std::string_view sealedHex) {
    if (!protection.unprotect || sealedHex.empty()) return std::nullopt;
    const std::optional<std::string> sealed = fromHex(sealedHex);
    if (!sealed) return std::nullopt;
    Result<std::string> plain = protection.unprotect(*sealed);
    if (!plain) return std::nullopt;
    const Secret bytes = Secret::take(*plain);
    return decodeVerifier(bytes.view());
}

std::uint32_t
chooseIterations(const std::function<std::optional<std::chrono::nanoseconds>(std::uint32_t)>& timeOf) {
    const std::optional<std::chrono::nanoseconds> probe = timeOf ? timeOf(kProbeIterations) : std::nullopt;
    // Without a usable measurement the lowest count is taken, which also keeps a zero out of the
    // division below.
    if (!probe || probe->count() <= 0) return kMinPinIterations;
    const double perIteration = static_cast<double>(probe->count()) / kProbeIterations;
    const double wanted = std::chrono::nanoseconds(kPinCheckTarget).count() / perIteration;
    // If the probe took 30 ms, one iteration costs 300 ns; a target of, say, 250 ms would want
    // 833'333 and round up to 840'000.
    const double steps = std::ceil(wanted / kIterationStep);
    // Clamped while still a double, as casting a value too large for 32 bits is undefined.
    const double count = std::clamp(steps * kIterationStep, static_cast<double>(kMinPinIterations),
                                    static_cast<double>(kMaxPinIterations));
    return static_cast<std::uint32_t>(count);
}

std::optional<PinVerifier> makeVerifier(const Pbkdf2& derive, const Secret& pin, std::string salt,
                                        std::uint32_t iterations) {
    // These are the limits decodeVerifier checks, so a verifier made here can be read back.
    if (!derive || salt.size() != kPinSaltBytes || iterations < kMinPinIterations ||
        iterations > kMaxPinIterations)
        return std::nullopt;
    std::optional<Secret> key = derive(pin.view(), salt, iterations, kPinKeyBytes);
    if (!key || key->size() != kPinKeyBytes) return std::nullopt;
    return PinVerifier{std::move(salt), iterations, std::move(*key)};
}

bool pinMatches(const Pbkdf2& derive, const PinVerifier& verifier, const Secret& pin) {
    // An empty stored key is refused first, since it would equal an empty derived one.
    if (!derive || verifier.key.empty()) return false;
    const std::optional<Secret> key =
        derive(pin.view(), verifier.salt, verifier.iterations, verifier.key.size());
    return key && constantTimeEqual(key->view(), verifier.key.view());
}

bool constantTimeEqual(std::string_view a, std::string_view b) noexcept {
    // The lengths are no secret here (a key's length is fixed, a PIN's typed length is the
    // user's own), so a length difference answers at once.
    if (a.size() != b.size()) return false;
    // Differences are gathered over the whole length, so the time does not depend on where the
    // first one lies; volatile keeps the compiler from ending the loop early.
    volatile unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::chrono::seconds pinWaitAfter(int wrongInARow) {
    if (wrongInARow < kFreePinTries) return std::chrono::seconds(0);
    std::chrono::seconds wait = kFirstPinWait;
    // kFreePinTries misses give kFirstPinWait and each further one doubles it. Stopping at the
    // longest wait keeps large counts from overflowing.
    for (int n = kFreePinTries; n < wrongInARow && wait < kLongestPinWait; ++n)
        wait *= 2;
    return std::min(wait, std::chrono::seconds(kLongestPinWait));
}

std::chrono::milliseconds pinWaitLeft(const AppLockPrefs& prefs, std::int64_t nowMs) {
    if (prefs.retryAtMs <= nowMs) return std::chrono::milliseconds(0);
    const std::chrono::milliseconds left(prefs.retryAtMs - nowMs);
    // If nowMs has moved back since the miss, retryAtMs lies too far ahead, so the wait is capped
    // at what wrongPins calls for.
    return std::min(left,
                    std::chrono::duration_cast<std::chrono::milliseconds>(pinWaitAfter(prefs.wrongPins)));
}

// Without the new lastInput the next Tick could lock again at once. prefs changes in memory only;
// saving it is left to the caller.
void unlock(AppLock& lock, AppLockPrefs& prefs, std::chrono::steady_clock::time_point now) {
    prefs.wrongPins = 0;
    prefs.retryAtMs = 0;
    lock.state = LockState::Unlocked;
    lock.lastInput = now;
}

PinOutcome notePinTry(AppLock& lock, AppLockPrefs& prefs, bool matched, std::int64_t nowMs,
                      std::chrono::steady_clock::time_point now) {
    // While a wait runs the try is not judged: a right PIN does not unlock and a wrong one is not
    // counted.
    if (pinWaitLeft(prefs, nowMs).count() > 0) return PinOutcome::Waiting;
    if (matched) {
        unlock(lock, prefs, now);
        return PinOutcome::Unlocked;
    }
    prefs.wrongPins = std::min(prefs.wrongPins + 1, kMaxCountedWrongPins);
    const auto wait = pinWaitAfter(prefs.wrongPins);
    prefs.retryAtMs =
        wait.count() > 0 ? nowMs + std::chrono::duration_cast<std::chrono::milliseconds>(wait).count() : 0;
    return PinOutcome::Wrong;
}

// Both callbacks must be set before available is called, so a true answer also means that there is
// a verify to call.
bool consentAvailable(const UserConsent& consent) {
    return consent.available && consent.verify && consent.available();
}

} // namespace velquin
