/*
 * Turns a menu id into its effect. handleMenu offers the id to the device commands and the app
 * lock first, then looks it up among themes, densities and countdown styles, and leaves the rest
 * to a switch. A display preference takes one path: change App, refresh the menu checks and the
 * window, then send the choice through storePreference without waiting for the answer. Host
 * callbacks may be unset, so the ones called directly here are tested before use.
 */
#include "commands/commands.h"

#include "account/account.h"
#include "commands/app_lock_settings.h"
#include "commands/device_commands.h"
#include "forms/code_editing.h"
#include "forms/qr_import.h"
#include "commands/quick_pick_settings.h"
#include "forms/reorder.h"
#include "menus/menu_model.h"
#include "session/theme.h"
#include "service/actions.h"
#include "service/api.h"
#include "session/async.h"
#include "session/flow.h"
#include "session/sync.h"
#include "session/host.h"
#include "session/settings.h"
#include "velquin_config.h"

#include <utility>

namespace velquin {

namespace {

constexpr std::string_view kOrigin = VELQUIN_SERVICE_ORIGIN;

void updateMenuChecks(App& app) {
    if (app.host.updateMenuChecks) app.host.updateMenuChecks(app);
}

// Stores one preference with the service. Only a failure is reported; the answer is not used.
void storePreference(App& app, std::string_view key, std::string_view value, std::string title) {
    // The first function works on its own copies of the client pointer and the fields and touches
    // no App, because it runs in the background. The second receives the answer and needs App only
    // to show an error.
    async(
        app,
        [client = app.client, fields = settingFields(key, value)] {
            return client->api("account_settings", fields);
        },
        [&app, title = std::move(title)](Result<Json> answer) {
            if (!answer) message(app.host, app.hwnd, title, answer.error().message(), true);
        });
}

void toggleSearch(App& app) {
    const bool wasVisible = app.searchVisible;
    app.searchVisible = !app.searchVisible;
    // Closing empties both the box and the stored search text, so the next opening starts without
    // a search.
    if (wasVisible) {
        if (app.host.setText) app.host.setText(app.search, "");
        app.searchText.clear();
    }
    if (app.host.layout) app.host.layout(app);
    invalidate(app.host);
    if (app.searchVisible && app.host.focus) app.host.focus(app.search);
}

// Takes the same steps as forgotPin but leaves out turnLockOff. The lists are emptied before the
// login screen appears, so it does not start with the old account's codes still in App.
void logOut(App& app) {
    if (!ask(app.host, app.hwnd, "Log Out", "Log out of this device?")) return;
    if (app.client) app.client->logout();
    app.items.clear();
    app.cardHits.clear();
    showLogin(app);
}

// The path is appended as it stands and so brings its own leading slash; an empty path opens the
// origin itself.
void openServicePage(App& app, std::string_view path) {
    openURL(app.host, std::string(kOrigin) + std::string(path));
}

} // namespace

// Both theme fields change first because the callbacks below receive App and would otherwise work
// from the old colours. The service is told last, when the window already has the new look.
void setTheme(App& app, ThemeId value) {
    app.themeId = value;
    app.theme = themeColours(value);
    auto& w = app.host;
    if (w.updateBrushes) w.updateBrushes(app);
    if (w.preferDarkMenus) w.preferDarkMenus(rowOf(value).dark);
    updateMenuChecks(app);
    if (w.layout) w.layout(app);
    invalidate(app.host);
    storePreference(app, "theme", rowOf(value).name, "Theme");
}

// Asks for new menu checks and a repaint only; the brushes and the layout are left as they are.
void setDensity(App& app, Density value) {
    app.density = value;
    updateMenuChecks(app);
    invalidate(app.host);
    storePreference(app, "density", rowOf(value).name, "Card Density");
}

// The service keeps this choice under the key "animation_style", so that key has to stay even if
// the names here change.
void setCountdownStyle(App& app, CountdownStyle value) {
    app.countdownStyle = value;
    updateMenuChecks(app);
    invalidate(app.host);
    storePreference(app, "animation_style", rowOf(value).name, "Animation Style");
}

// CRLF separates the lines, and the blank one counts towards the five.
std::string aboutText() {
    return std::string("Velquin ") + VELQUIN_VERSION + "\r\nWindows Edition\r\n\r\nTamberlo LLC\r\n" +
           std::string(kOrigin);
}

void about(App& app) {
    message(app.host, app.hwnd, "About Velquin", aboutText(), false);
}

// Each step returns once it has handled the id, so an id claimed by an earlier step does not reach
// the switch. A new command therefore must not reuse an id that one of the lookups accepts.
void handleMenu(App& app, int id) {
    if (handleDeviceCommand(app, id)) return;
    if (handleAppLockCommand(app, id)) return;
    if (const auto theme = themeOfCommand(id)) {
        setTheme(app, *theme);
        return;
    }
    if (const auto density = densityOfCommand(id)) {
        setDensity(app, *density);
        return;
    }
    if (const auto style = countdownStyleOfCommand(id)) {
        setCountdownStyle(app, *style);
        return;
    }
    switch (id) {
    case cmd::AddCode: openAdd(app); break;
    case cmd::ScanQrCode: scanScreenForQr(app); break;
    case cmd::AddQrImage: addCodeFromQrImage(app); break;
    case cmd::ImportBackup: importBackup(app); break;
    case cmd::ExportBackup: exportBackup(app); break;
    case cmd::Exit:
        if (app.host.destroy) app.host.destroy();
        break;
    case cmd::Search: toggleSearch(app); break;
    case cmd::ReorderCodes: openReorder(app); break;
    case cmd::Refresh: refresh(app); break;
    case cmd::ManageAccount: manageAccount(app); break;
    case cmd::RecoverySync: recoverySync(app); break;
    case cmd::LinkedDevices: linkedDevices(app); break;
    case cmd::LinkNewDevice: linkNewDevice(app); break;
    case cmd::ManagePasskeys: openServicePage(app, "/account/#passkeySection"); break;
    case cmd::LogOut: logOut(app); break;
    case cmd::RemoveOtherDevices: removeOtherDevices(app); break;
    // This switch changes App alone: unlike the theme, it is neither sent to the service nor saved
    // here.
    case cmd::HideCodes:
        app.hideCodes = !app.hideCodes;
        invalidate(app.host);
        break;
    case cmd::QuickPick:
        if (app.host.openQuickPick) app.host.openQuickPick(app);
        break;
    case cmd::QuickPickShortcut: quickPickShortcut(app); break;
    case cmd::Help: openServicePage(app, "/help/"); break;
    case cmd::About: about(app); break;
    case cmd::ServiceSite: openServicePage(app, ""); break;
    default: break;
    }
}

} // namespace velquin
