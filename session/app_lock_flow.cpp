/*
 * Applies the lock's rules to the application record: hides what showed when the app locks, judges
 * PINs, asks for Windows Hello, and sets the lock up or removes it. A typed PIN, checked at once
 * or on a background task, goes through the same steps: the back-off wait is looked at first, then
 * the sealed verifier is opened and the PIN compared, and notePin counts the outcome. Preferences
 * that must outlive a restart sit in app.devicePrefs.appLock and are saved after a change;
 * app.lock holds the running state and the status line.
 */
#include "session/app_lock_flow.h"

#include "service/ascii.h"
#include "session/async.h"
#include "session/clipboard.h"
#include "session/host.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace velquin {

namespace {

void relayout(App& app) {
    if (app.host.layout) app.host.layout(app);
    invalidate(app.host);
}

// A failed write does not undo the change: the preferences in memory stay in force for this run,
// and the failure is put on the status line.
void save(App& app) {
    if (const Result<void> saved = saveDevicePrefs(app.stateFolder, app.devicePrefs); !saved)
        app.lock.status = "The lock's state could not be saved: " + saved.error().message();
}

std::string waitText(std::chrono::milliseconds left) {
    // Rounded up, so a wait that still runs never reads 0:00: 24,001 ms shows as 0:25. From an
    // hour on the hours are added: 3,725 s gives 1:02:05.
    const long long seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
    char text[64];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    // refreshLockStatus recognises this text by its opening words, so the two must change
    // together.
    return "Too many wrong PINs. Try again in " + std::string(text) + ".";
}

} // namespace

std::int64_t wallClockMs(const App& app) {
    if (app.lockSystem.wallClockMs) return app.lockSystem.wallClockMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool lockScreenShown(const App& app) {
    return app.authenticated && isLocked(app.lock);
}

bool helloOffered(const App& app) {
    return app.devicePrefs.appLock.windowsHello && consentAvailable(app.lockSystem.consent);
}

bool lockApp(App& app, LockInput input, std::chrono::steady_clock::time_point now) {
    if (!stepLock(app.lock, input, now)) return false;
    // From here the state is already Locked, so the hook and the layout below see a locked app.
    // Events that did not lock have returned above and hide nothing.
    clearClipboardNow(app);
    app.copyMark = CopyMark{};
    if (app.searchVisible) {
        app.searchVisible = false;
        app.searchText.clear();
        if (app.host.setText) app.host.setText(app.search, "");
    }
    app.focusedCard = -1;
    app.cardHits.clear();
    app.lock.status.clear();
    // The line was emptied first so that an old "Wrong PIN." does not greet the next user; a wait
    // still running from earlier tries is then written back.
    refreshLockStatus(app);
    if (app.lockSystem.engaged) app.lockSystem.engaged(app);
    relayout(app);
    return true;
}

bool refreshLockStatus(App& app) {
    const std::chrono::milliseconds left = pinWaitLeft(app.devicePrefs.appLock, wallClockMs(app));
    if (left.count() <= 0) {
        // Only the countdown's own text is removed once the wait is over; "Wrong PIN." or a failed
        // save stays readable.
        if (app.lock.status.starts_with("Too many wrong PINs")) app.lock.status.clear();
        return false;
    }
    app.lock.status = waitText(left);
    return true;
}

namespace {

// No derivation at all while a wait runs: the wait is the point.
bool worthChecking(const App& app, const Secret& pin) {
    return !pin.empty() && pinWaitLeft(app.devicePrefs.appLock, wallClockMs(app)).count() <= 0;
}

// Thread-agnostic: the system's derivation and protection, and the sealed verifier, by value.
bool matchesSealed(const Pbkdf2& derive, const DataProtection& protection, std::string_view sealed,
                   const Secret& pin) {
    // A record that cannot be opened counts as no match, the same as a wrong PIN.
    const std::optional<PinVerifier> verifier = openVerifier(protection, sealed);
    return verifier && pinMatches(derive, *verifier, pin);
}

PinOutcome notePin(App& app, bool matched) {
    AppLockPrefs& prefs = app.devicePrefs.appLock;
    const std::int64_t nowMs = wallClockMs(app);
    // Read before notePinTry, which forgets the count on success; an unlock without earlier wrong
    // PINs then needs no write.
    const int wrongBefore = prefs.wrongPins;
    const PinOutcome outcome = notePinTry(app.lock, prefs, matched, nowMs, std::chrono::steady_clock::now());
    if (outcome == PinOutcome::Unlocked) {
        // Cleared before saving, so that the message of a failed save is not wiped with it.
        app.lock.status.clear();
        if (wrongBefore != 0) save(app);
        relayout(app);
        return outcome;
    }
    if (outcome == PinOutcome::Wrong) {
        save(app);
        // The count already includes this try. After the third wrong PIN 2 tries are left and
        // after the fourth 1, so the hint shows; after the fifth, 0 are left and the countdown
        // takes over.
        const int left = kFreePinTries - prefs.wrongPins;
        app.lock.status = "Wrong PIN.";
        if (left > 0 && left <= 2)
            app.lock.status +=
                " " + std::to_string(left) + (left == 1 ? " try" : " tries") + " before a wait.";
    }
    // Replaces the text above when this try started a wait, and shows the time left when the PIN
    // was refused during one.
    refreshLockStatus(app);
    invalidate(app.host);
    return outcome;
}

} // namespace

PinOutcome submitPin(App& app, Secret pin) {
    // The order matters: during a wait, or for an empty PIN, the && stops before the costly
    // derivation and notePin gets false.
    const bool matched = worthChecking(app, pin) &&
                         matchesSealed(app.lockSystem.derive, app.lockSystem.protection,
                                       app.devicePrefs.appLock.verifier, pin);
    pin.clear();
    return notePin(app, matched);
}

bool submitPinInBackground(App& app, Secret pin, std::function<void(PinOutcome)> done) {
    if (app.lock.checking) {
        pin.clear();
        return false;
    }
    if (!worthChecking(app, pin)) {
        pin.clear();
        done(notePin(app, false));
        return true;
    }
    app.lock.checking = true;
    // Both steps share the PIN: the check runs on the task, or on the UI thread when no task
    // could start. The Secret wipes itself when the last of them goes.
    auto typed = std::make_shared<Secret>(std::move(pin));
    auto finish = [&app, done](bool matched) {
        return [&app, done, matched] {
            // Reset before the early return below; otherwise a check whose lock was turned off
            // meanwhile would block every later PIN.
            app.lock.checking = false;
            // "Forgot PIN?" or the settings turned the lock off meanwhile: nothing left to open.
            if (!isLocked(app.lock)) return;
            done(notePin(app, matched));
        };
    };
    // Everything the check needs is copied here on the UI thread, so the task never reads App
    // while the settings may be changing it.
    auto check = [typed, derive = app.lockSystem.derive, protection = app.lockSystem.protection,
                  sealed = app.devicePrefs.appLock.verifier] {
        const bool matched = matchesSealed(derive, protection, sealed, *typed);
        typed->clear();
        return matched;
    };
    startTask(app, TaskSteps{
                       [check, finish]() -> std::function<void()> { return finish(check()); },
                       [check, finish](Error) -> std::function<void()> {
                           // Reached when no thread could start: the check then runs inside the
                           // continuation and holds up the UI thread while it derives.
                           return [check, finish] { finish(check())(); };
                       },
                   });
    return true;
}

bool unlockWithConsent(App& app) {
    if (!isLocked(app.lock) || !app.devicePrefs.appLock.windowsHello ||
        !consentAvailable(app.lockSystem.consent))
        return false;
    if (!app.lockSystem.consent.verify("Unlock Velquin")) return false;
    // Read before unlock forgets the count. The back-off wait is not consulted on this path, so
    // Windows Hello opens the lock while a wait runs and ends it.
    const bool hadWrong = app.devicePrefs.appLock.wrongPins != 0;
    unlock(app.lock, app.devicePrefs.appLock, std::chrono::steady_clock::now());
    app.lock.status.clear();
    if (hadWrong) save(app);
    relayout(app);
    return true;
}

std::string turnLockOn(App& app, Secret pin, int idleMinutes, bool windowsHello) {
    const Pbkdf2& derive = app.lockSystem.derive;
    if (!derive) return "This system offers no key derivation.";
    // Times trial derivations with the same salt and key lengths as the real one, so the measured
    // cost carries over to checking the PIN.
    const std::uint32_t iterations =
        chooseIterations([&](std::uint32_t n) -> std::optional<std::chrono::nanoseconds> {
            const auto start = std::chrono::steady_clock::now();
            if (!derive("000000", std::string(kPinSaltBytes, '\0'), n, kPinKeyBytes)) return std::nullopt;
            return std::chrono::steady_clock::now() - start;
        });
    const Result<std::string> salt = randomHex(kPinSaltBytes);
    if (!salt) return salt.error().message();
    std::string saltBytes;
    // Two hex digits make one byte: "3f" becomes 3 * 16 + 15 = 63.
    for (std::size_t i = 0; i + 1 < salt->size(); i += 2)
        saltBytes += static_cast<char>(hexValue((*salt)[i]) * 16 + hexValue((*salt)[i + 1]));
    const std::optional<PinVerifier> verifier = makeVerifier(derive, pin, std::move(saltBytes), iterations);
    pin.clear();
    if (!verifier) return "The PIN could not be turned into a verifier.";
    const Result<std::string> sealed = sealVerifier(app.lockSystem.protection, *verifier);
    if (!sealed) return "The PIN could not be protected: " + sealed.error().message();
    // Nothing is changed until the verifier is made and sealed, so the failures above leave the
    // earlier lock settings as they were.
    AppLockPrefs& prefs = app.devicePrefs.appLock;
    prefs.on = true;
    // A value that is not on offer falls back to the default: 10 becomes 5.
    prefs.idleMinutes = isIdleChoice(idleMinutes) ? idleMinutes : kDefaultIdleMinutes;
    prefs.windowsHello = windowsHello && consentAvailable(app.lockSystem.consent);
    prefs.verifier = *sealed;
    prefs.wrongPins = 0;
    prefs.retryAtMs = 0;
    app.lock.idle = std::chrono::minutes(prefs.idleMinutes);
    stepLock(app.lock, LockInput::TurnedOn, std::chrono::steady_clock::now());
    if (const Result<void> saved = saveDevicePrefs(app.stateFolder, app.devicePrefs); !saved)
        return "The lock could not be saved: " + saved.error().message();
    return {};
}

void turnLockOff(App& app) {
    // The chosen idle minutes are kept, so the choice is still there when the lock is turned on
    // again.
    app.devicePrefs.appLock = AppLockPrefs{false, app.devicePrefs.appLock.idleMinutes, false, {}, 0, 0};
    stepLock(app.lock, LockInput::TurnedOff, std::chrono::steady_clock::now());
    app.lock.status.clear();
    save(app);
    relayout(app);
}

} // namespace velquin
