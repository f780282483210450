#pragma once
// Settings > "Quick Pick Shortcut...": the system-wide shortcut that opens quick pick and what
// Shift+Enter does there. Both are this device's own preferences, stored beside the session file.
#include "session/app.h"

#include <optional>
#include <string_view>

namespace velquin {

// What the form's Shift+Enter box says for each choice, and what it accepts: anything starting
// with "type" or "copy" in any letter case.
std::string_view shiftEnterText(ShiftEnterAction action);
std::optional<ShiftEnterAction> parseShiftEnter(std::string_view text);

// Asks for the shortcut and the Shift+Enter choice until they are usable or the form is
// cancelled. A shortcut the system refuses (another program holds it) is named in the form with
// the system's reason, and the previous one stays registered and stored.
void quickPickShortcut(App& app);

} // namespace velquin
