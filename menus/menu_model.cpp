/*
 * Holds the menu bar's contents as plain data, together with the layout and hit test of its
 * titles. Small helpers assemble the entries into one list that is built once and shared through
 * menuBarSpec. The preference submenus take their labels and command ids from the settings' own
 * tables, and the mark functions read the same tables, so a mark and its menu item agree on the
 * id. placeMenuTitles has to run before menuTitleAt can find a title.
 */
#include "menus/menu_model.h"

#include "session/scale.h"

#include "velquin_config.h"

namespace velquin {

namespace {

// The braces fill MenuItemSpec by position, here and in the two helpers below, so a change to the
// order of its fields must be followed in all three.
MenuItemSpec command(std::string label, int id) {
    return {MenuItemKind::Command, std::move(label), id, {}, {}};
}

MenuItemSpec separator() {
    return {MenuItemKind::Separator, {}, 0, {}, {}};
}

// `radio` is the tag by which buildPopup knows which submenu handle to keep for the marks.
MenuItemSpec submenu(std::string label, RadioMenu radio, std::vector<MenuItemSpec> children) {
    return {MenuItemKind::Submenu, std::move(label), 0, radio, std::move(children)};
}

// The submenu of one setting's table: each row's label and command, in the table's order.
template <class Rows> std::vector<MenuItemSpec> settingItems(const Rows& rows) {
    std::vector<MenuItemSpec> items;
    for (const auto& row : rows)
        items.push_back(command(std::string(row.label), row.command));
    return items;
}

// menuTitleWidth matches "Codes", "Account" and "Settings" by their text, so a title renamed here
// falls back to the width of 58 unless it is renamed there too.
std::vector<PopupSpec> buildSpec() {
    return {
        {"File",
         {command("Add Code...\tCtrl+N", cmd::AddCode), command("Scan QR Code on Screen", cmd::ScanQrCode),
          command("Add Code from QR Image...", cmd::AddQrImage), separator(),
          command("Import Encrypted Backup...", cmd::ImportBackup),
          command("Export Encrypted Backup...", cmd::ExportBackup), separator(), command("Exit", cmd::Exit)}},
        {"Codes",
         {command("Search...\tCtrl+F", cmd::Search), command("Reorder Codes...", cmd::ReorderCodes),
          separator(), command("Refresh\tCtrl+R", cmd::Refresh)}},
        {"Account",
         {command("Manage Account...", cmd::ManageAccount), separator(),
          command("Recovery and Sync...", cmd::RecoverySync),
          command("Linked Devices...", cmd::LinkedDevices), command("Link New Device...", cmd::LinkNewDevice),
          command("Manage Passkeys...", cmd::ManagePasskeys), separator(),
          command("Log Out Of This Device", cmd::LogOut)}},
        {"Settings",
         {submenu("Theme", RadioMenu::Theme, settingItems(kThemes)),
          submenu("Card Density", RadioMenu::Density, settingItems(kDensities)),
          submenu("Animation Style", RadioMenu::Animation, settingItems(kCountdownStyles)),
          command("Remove Other Browsers and Apps...", cmd::RemoveOtherDevices), separator(),
          command("Hide Codes", cmd::HideCodes), separator(),
          command("Show Icon in Notification Area", cmd::NotificationIcon),
          command("Close to Notification Area", cmd::CloseToNotificationArea),
          command("Start with Windows", cmd::StartWithWindows), separator(),
          command("Quick Pick Shortcut...", cmd::QuickPickShortcut), separator(),
          command("Lock Velquin...", cmd::LockSettings), command("Lock Now\tCtrl+L", cmd::LockNow)}},
        {"Help",
         {command("Velquin Help", cmd::Help), command(VELQUIN_SERVICE_ORIGIN, cmd::ServiceSite), separator(),
          command("About Velquin", cmd::About)}},
    };
}

} // namespace

const std::vector<PopupSpec>& menuBarSpec() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<PopupSpec> menus = buildSpec();
    return menus;
}

int menuTitleWidth(std::string_view title, int dpi) {
    if (title == "Codes") return px(70, dpi);
    if (title == "Account") return px(88, dpi);
    if (title == "Settings") return px(90, dpi);
    return px(58, dpi); // "File", "Help" and anything else
}

// At 96 dpi File spans x 12 to 70, Codes 74 to 144, Account 148 to 236, Settings 240 to 330 and
// Help 334 to 392. Each length is scaled by itself before it is added.
void placeMenuTitles(std::vector<menuHit>& menus, int dpi) {
    int x = px(12, dpi);
    for (menuHit& m : menus) {
        const int width = menuTitleWidth(m.title, dpi);
        m.rect = Rect{x, px(1, dpi), x + width, px(36, dpi)};
        x += width + px(4, dpi);
    }
}

// The gaps between titles belong to no entry, and neither do the bar's top row and its last two:
// at 96 dpi the point (72, 10) falls between File and Codes and gives nullopt. Entries that still
// have zero rectangles match nothing.
std::optional<std::size_t> menuTitleAt(const std::vector<menuHit>& menus, int x, int y) {
    for (std::size_t i = 0; i < menus.size(); ++i)
        if (menus[i].rect.contains(x, y)) return i;
    return std::nullopt;
}

int themeMark(ThemeId theme) {
    return rowOf(theme).command;
}

// The result must lie within DensityStandard..DensitySuper, the range updateMenuChecks clears
// before it sets the mark.
int densityMark(Density density) {
    return rowOf(density).command;
}

int animationMark(CountdownStyle style) {
    return rowOf(style).command;
}

} // namespace velquin
