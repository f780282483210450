#pragma once
// What a click on the notification-area icon does to the main window: the rule, apart from the
// window it acts on.
#include <chrono>

namespace velquin {

// A click on the icon moves the foreground to the taskbar (or to Wine's tray window) before the
// icon hears of it: the window counts as in front when it lost the foreground this recently.
inline constexpr std::chrono::milliseconds kIconClickGrace{500};

struct MainWindowState {
    bool visible = false;
    bool minimised = false;
    bool foreground = false; // the foreground window now
    std::chrono::steady_clock::time_point deactivatedAt{}; // the epoch: never
};

// True when the click hides the window (it was seen and in front), false when it shows it.
bool iconClickHides(const MainWindowState& window, std::chrono::steady_clock::time_point now);

} // namespace velquin
