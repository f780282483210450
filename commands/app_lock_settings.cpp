/*
 * Runs the settings form of the app lock and the commands around it. lockSettings builds a form
 * from the device preferences, shows it again until the answers can be used, and then saves the
 * changed settings, turns the lock on or turns it off. A rejected answer is reported in a field's
 * label, so one request object goes through all rounds of the loop. lockNow falls back to that
 * form while the lock is off, forgotPin drops the lock together with the session, and
 * handleAppLockCommand maps menu ids to the first two.
 */
#include "commands/app_lock_settings.h"

#include "forms/forms.h"
#include "menus/menu_model.h"
#include "service/api.h"
#include "service/ascii.h"
#include "service/json_value.h"
#include "session/app_lock_flow.h"
#include "session/flow.h"
#include "session/host.h"

#include <string>

namespace velquin {

namespace {

constexpr std::string_view kTitle = "Lock Velquin";
constexpr std::string_view kPinLabel = "New PIN (6 or more digits)";
constexpr std::string_view kPinAgainLabel = "The same PIN again";
constexpr std::string_view kIdleLabel = "Lock after this many minutes without input: 1, 5, 15 or 60";
constexpr std::string_view kHelloLabel = "Use Windows Hello (yes or no); the PIN stays the fall-back";

FieldSpec field(std::string key, std::string_view label, bool secret, std::string value = {}) {
    return FieldSpec{std::move(key), std::string(label), secret, std::move(value)};
}

// The form's fields: the PIN twice only while the lock is off, Windows Hello only where the
// system offers it.
formReq settingsForm(const App& app) {
    const AppLockPrefs& prefs = app.devicePrefs.appLock;
    formReq req;
    req.title = std::string(kTitle);
    if (!prefs.on) {
        req.submit = "Turn On";
        req.fields.push_back(field("pin", kPinLabel, true));
        req.fields.push_back(field("pin_again", kPinAgainLabel, true));
    } else {
        req.submit = "Save";
        req.danger = "Turn Lock Off";
    }
    req.fields.push_back(field("idle", kIdleLabel, false, std::to_string(prefs.idleMinutes)));
    // While the lock is off the field starts at "yes", whatever choice is stored; once the lock is
    // on it shows the stored choice.
    if (consentAvailable(app.lockSystem.consent))
        req.fields.push_back(
            field("windows_hello", kHelloLabel, false, prefs.on && !prefs.windowsHello ? "no" : "yes"));
    return req;
}

// The pointer leads into req.fields, so it holds only until a field is added or removed. Null
// means the form has no such field, as with "windows_hello" where the system does not offer it.
FieldSpec* fieldOf(formReq& req, std::string_view key) {
    for (FieldSpec& f : req.fields)
        if (f.Key == key) return &f;
    return nullptr;
}

// Takes back the error texts of an earlier round, so a mistake already corrected is not still
// complained about.
void restoreLabels(formReq& req) {
    for (FieldSpec& f : req.fields) {
        if (f.Key == "pin") f.Label = kPinLabel;
        if (f.Key == "pin_again") f.Label = kPinAgainLabel;
        if (f.Key == "idle") f.Label = kIdleLabel;
        if (f.Key == "windows_hello") f.Label = kHelloLabel;
    }
}

} // namespace

// Compares text, not numbers: " 15 " gives 15, while "05" and "5 min" match no choice and give
// nothing.
std::optional<int> parseIdleMinutes(std::string_view text) {
    const std::string_view t = trimSpace(text);
    for (const int minutes : kIdleMinuteChoices)
        if (t == std::to_string(minutes)) return minutes;
    return std::nullopt;
}

std::optional<bool> parseYesNo(std::string_view text) {
    const std::string_view t = trimSpace(text);
    if (equalsIgnoreCase(t, "yes")) return true;
    if (equalsIgnoreCase(t, "no")) return false;
    return std::nullopt;
}

void lockSettings(App& app) {
    formReq req = settingsForm(app);
    for (;;) {
        FormResult result = runForm(app, req);
        // Has to come before the cancel test: the danger answer carries no values and would be
        // taken for a cancelled form.
        if (result.Action == "danger") {
            turnLockOff(app);
            if (app.host.updateMenuChecks) app.host.updateMenuChecks(app);
            return;
        }
        if (result.Cancel || !result.Values) return;
        restoreLabels(req);
        const std::string idleText(valueOf(result, "idle"));
        const std::string helloText(valueOf(result, "windows_hello"));
        // settingsForm adds "idle" in both states, so this pointer is not null; "windows_hello"
        // needs the test. Both texts go back into the request so that a rejected form reopens with
        // what was typed.
        fieldOf(req, "idle")->Value = idleText;
        if (FieldSpec* hello = fieldOf(req, "windows_hello")) hello->Value = helloText;
        const std::optional<int> idle = parseIdleMinutes(idleText);
        // A form without this field counts as "no". Treated as unreadable, it would lead to the
        // error label of a field that does not exist.
        const std::optional<bool> hello =
            fieldOf(req, "windows_hello") ? parseYesNo(helloText) : std::optional(false);
        if (!idle) {
            fieldOf(req, "idle")->Label = "Minutes without input: write 1, 5, 15 or 60";
            continue;
        }
        if (!hello) {
            fieldOf(req, "windows_hello")->Label = "Windows Hello: write \"yes\" or \"no\"";
            continue;
        }
        // With the lock already on no PIN was asked for. The new values take effect in memory,
        // app.lock.idle included, before the save, and a failed save is reported without undoing
        // them.
        if (app.devicePrefs.appLock.on) {
            app.devicePrefs.appLock.idleMinutes = *idle;
            app.devicePrefs.appLock.windowsHello = *hello;
            app.lock.idle = std::chrono::minutes(*idle);
            if (const Result<void> saved = saveDevicePrefs(app.stateFolder, app.devicePrefs); !saved)
                message(app.host, app.hwnd, kTitle,
                        "The setting could not be saved: " + saved.error().message(), true);
            return;
        }
        // Unlike the other answers the PINs are not written back into the request, so both boxes
        // are empty again after a rejected PIN.
        Secret pin = takeValue(result, "pin");
        const Secret again = takeValue(result, "pin_again");
        if (const PinProblem problem = checkNewPin(pin.view(), again.view()); problem != PinProblem::None) {
            fieldOf(req, "pin")->Label = std::string(pinProblemText(problem));
            continue;
        }
        // An empty string means success. A failure here is nothing the form's answers could
        // correct, so it is shown and the loop ends.
        if (const std::string failed = turnLockOn(app, std::move(pin), *idle, *hello); !failed.empty()) {
            message(app.host, app.hwnd, kTitle, "The lock could not be turned on: " + failed, true);
            return;
        }
        if (app.host.updateMenuChecks) app.host.updateMenuChecks(app);
        return;
    }
}

void lockNow(App& app) {
    if (!app.authenticated) return;
    if (!app.devicePrefs.appLock.on) return lockSettings(app);
    lockApp(app, LockInput::LockNow);
}

// Answering no changes nothing. Otherwise the lock goes first, then the session, and both lists
// are empty before the login screen appears.
void forgotPin(App& app) {
    if (!ask(app.host, app.hwnd, "Forgot PIN?",
             "Sign out of this device and turn the lock off? You sign in again with your password."))
        return;
    turnLockOff(app);
    if (app.client) app.client->logout();
    app.items.clear();
    app.cardHits.clear();
    showLogin(app);
}

bool handleAppLockCommand(App& app, int id) {
    switch (id) {
    case cmd::LockSettings: lockSettings(app); return true;
    case cmd::LockNow: lockNow(app); return true;
    default: return false;
    }
}

} // namespace velquin
