#include "commands/device_commands.h"

#include "menus/menu_model.h"
#include "session/host.h"

namespace velquin {

namespace {

void savePrefs(App& app) {
    if (const Result<void> saved = saveDevicePrefs(app.stateFolder, app.devicePrefs); !saved)
        message(app.host, app.hwnd, "Settings", "The setting could not be saved: " + saved.error().message(), true);
    if (app.host.updateMenuChecks) app.host.updateMenuChecks(app);
}

void toggleNotificationIcon(App& app) {
    const bool on = !app.devicePrefs.notificationIcon;
    app.devicePrefs.notificationIcon = on;
    // Taken away or not there yet, the preference holds: an icon the shell refused now is added
    // when the taskbar comes (back).
    if (app.host.notificationIcon) app.host.notificationIcon(on);
    savePrefs(app);
}

// The registry is the truth: a value deleted or written by someone else since shows as it is, and
// a change the registry refused leaves the preference where the registry stands.
void toggleStartWithWindows(App& app) {
    const bool on = !startsWithWindows(app.host, app.devicePrefs.startWithWindows);
    if (app.host.setStartWithWindows && !app.host.setStartWithWindows(on))
        message(app.host, app.hwnd, "Start with Windows",
                on ? "Velquin could not be added to the programs that start with Windows."
                   : "Velquin could not be removed from the programs that start with Windows.",
                true);
    app.devicePrefs.startWithWindows = app.host.startsWithWindows ? app.host.startsWithWindows() : on;
    savePrefs(app);
}

} // namespace

bool handleDeviceCommand(App& app, int id) {
    switch (id) {
    case cmd::OpenWindow:
        if (app.host.showMainWindow) app.host.showMainWindow();
        return true;
    case cmd::QuickPick:
        if (app.host.openQuickPick) app.host.openQuickPick(app);
        return true;
    case cmd::NotificationIcon: toggleNotificationIcon(app); return true;
    case cmd::CloseToNotificationArea:
        app.devicePrefs.closeToNotificationArea = !app.devicePrefs.closeToNotificationArea;
        savePrefs(app);
        return true;
    case cmd::StartWithWindows: toggleStartWithWindows(app); return true;
    default: return false;
    }
}

} // namespace velquin
