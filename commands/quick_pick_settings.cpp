/*
 * Lets the user edit the quick pick shortcut and the Shift+Enter action in one form.
 * quickPickShortcut fills the form from the device preferences, parses both answers, has the host
 * register a changed shortcut, and only then updates and saves the preferences. Any answer that
 * fails a step goes back into the same form with the reason in its label.
 */
#include "commands/quick_pick_settings.h"

#include "forms/forms.h"
#include "service/ascii.h"
#include "service/json_value.h"
#include "session/hotkey_text.h"

#include <string>

namespace velquin {

namespace {

constexpr std::string_view kShortcutLabel = "Shortcut (for example Ctrl+Alt+Q)";
constexpr std::string_view kShiftEnterLabel = "Shift+Enter in quick pick (type the code, or copy it)";

// The order of the two fields matters: quickPickShortcut reaches them by position, 0 for the
// shortcut and 1 for Shift+Enter.
formReq shortcutForm(const DevicePrefs& prefs) {
    formReq req;
    req.title = "Quick Pick Shortcut";
    req.submit = "Save";
    req.fields = {
        {"shortcut", std::string(kShortcutLabel), false, formatHotkey(prefs.quickPickHotkey)},
        {"shift_enter", std::string(kShiftEnterLabel), false, std::string(shiftEnterText(prefs.shiftEnter))}};
    return req;
}

} // namespace

// Each text begins with the word parseShiftEnter looks for, so a form submitted unchanged gives
// back the stored choice.
std::string_view shiftEnterText(ShiftEnterAction action) {
    return action == ShiftEnterAction::CopyCode ? "Copy the code" : "Type the code";
}

// Only the beginning counts: " COPY it" gives CopyCode, while "the code" gives nothing.
std::optional<ShiftEnterAction> parseShiftEnter(std::string_view text) {
    const std::string_view t = trimSpace(text);
    if (startsWithIgnoreCase(t, "type")) return ShiftEnterAction::TypeCode;
    if (startsWithIgnoreCase(t, "copy")) return ShiftEnterAction::CopyCode;
    return std::nullopt;
}

void quickPickShortcut(App& app) {
    formReq req = shortcutForm(app.devicePrefs);
    for (;;) {
        const FormResult result = runForm(app, req);
        if (result.Cancel || !result.Values) return;
        const std::string typed(trimSpace(valueOf(result, "shortcut")));
        const std::string action(valueOf(result, "shift_enter"));
        req.fields[0].Value = typed;
        req.fields[1].Value = action;
        // Clears the error of the previous round before this one is judged. If both answers are
        // wrong, the shortcut is reported first and Shift+Enter in a later round.
        req.fields[0].Label = kShortcutLabel;
        req.fields[1].Label = kShiftEnterLabel;
        const std::optional<Hotkey> hotkey = parseHotkey(typed);
        const std::optional<ShiftEnterAction> shiftEnter = parseShiftEnter(action);
        if (!hotkey) {
            req.fields[0].Label =
                "\"" + typed + "\" is no shortcut: Ctrl, Alt or Win with a letter, digit or key";
            continue;
        }
        if (!shiftEnter) {
            req.fields[1].Label = "Shift+Enter: write \"Type the code\" or \"Copy the code\"";
            continue;
        }
        // An unchanged shortcut is not registered again, so Shift+Enter can be changed alone. Both
        // answers have been parsed by now, so a mistyped action cannot leave a new shortcut
        // registered but not stored.
        if (*hotkey != app.devicePrefs.quickPickHotkey && app.host.registerQuickPickHotkey) {
            if (const std::string refused = app.host.registerQuickPickHotkey(*hotkey); !refused.empty()) {
                req.fields[0].Label = "Windows refused " + formatHotkey(*hotkey) + ": " + refused;
                continue;
            }
        }
        // Reached only with a shortcut the host accepted, one that did not change, or no callback
        // to ask. A failed save leaves both values in force for this run.
        app.devicePrefs.quickPickHotkey = *hotkey;
        app.devicePrefs.shiftEnter = *shiftEnter;
        if (const Result<void> saved = saveDevicePrefs(app.stateFolder, app.devicePrefs); !saved)
            message(app.host, app.hwnd, "Quick Pick Shortcut",
                    "The shortcut works now but could not be kept for the next start: " + saved.error().text,
                    true);
        return;
    }
}

} // namespace velquin
