/*
 * Turns the app lock's preferences into JSON and back, checking each member on its own when
 * reading, so that one damaged value falls back to its default without costing the others.
 */
#include "session/app_lock_prefs.h"

#include "service/ascii.h"

#include <algorithm>
#include <cmath>

namespace velquin {

namespace {

std::optional<std::int64_t> wholeIn(const Json& v, double max) {
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
    // floor test refuses fractions: 5 passes, 5.5 does not.
    if (!(d >= 0 && d <= max) || d != std::floor(d)) return std::nullopt;
    return static_cast<std::int64_t>(d);
}

bool isHexText(std::string_view text) {
    // Whole bytes only, hence the even length; empty text passes and stands for no verifier.
    return text.size() % 2 == 0 && std::all_of(text.begin(), text.end(), isHexDigit);
}

} // namespace

bool isIdleChoice(int minutes) {
    return std::find(kIdleMinuteChoices.begin(), kIdleMinuteChoices.end(), minutes) !=
           kIdleMinuteChoices.end();
}

Json encodeAppLockPrefs(const AppLockPrefs& prefs) {
    return Json{{"on", prefs.on},
                {"idle_minutes", prefs.idleMinutes},
                {"windows_hello", prefs.windowsHello},
                {"verifier", prefs.verifier},
                {"wrong_pins", prefs.wrongPins},
                {"retry_at_ms", prefs.retryAtMs}};
}

AppLockPrefs decodeAppLockPrefs(const Json& object) {
    AppLockPrefs prefs;
    if (const Json& v = member(object, "on"); v.is_boolean()) prefs.on = v.get<bool>();
    // The limit of 60 is the longest choice and keeps the cast to int in range; 10 passes it but
    // is not a choice, so the default of 5 stays.
    if (const auto m = wholeIn(member(object, "idle_minutes"), 60); m && isIdleChoice(static_cast<int>(*m)))
        prefs.idleMinutes = static_cast<int>(*m);
    if (const Json& v = member(object, "windows_hello"); v.is_boolean()) prefs.windowsHello = v.get<bool>();
    if (const Json& v = member(object, "verifier"); v.is_string() && isHexText(v.get<std::string>()))
        prefs.verifier = v.get<std::string>();
    if (const auto n = wholeIn(member(object, "wrong_pins"), kMaxCountedWrongPins))
        prefs.wrongPins = static_cast<int>(*n);
    // 2^53: beyond it a JSON number no longer holds every whole millisecond.
    if (const auto t = wholeIn(member(object, "retry_at_ms"), 9007199254740992.0)) prefs.retryAtMs = *t;
    return prefs;
}

} // namespace velquin
