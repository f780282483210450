#pragma once
// The menu bar as data: the five popups with their labels, command ids, separators and
// submenus; the painted titles and their rectangles; the radio marks of the three preference
// submenus. The Win32 side only turns this into HMENUs and pixels.
#include "session/records.h"
#include "session/settings.h"
#include "session/theme.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velquin {

// Command ids, grouped by menu; the density and animation ids are with their settings' tables
// (session/settings.h). Every id is within First..Last, the range the main window hands to
// the commands.
namespace cmd {
inline constexpr int First = 1000;
inline constexpr int Last = 1999;
inline constexpr int AddCode = 1001;
inline constexpr int ImportBackup = 1002;
inline constexpr int ExportBackup = 1003;
inline constexpr int Exit = 1004;
inline constexpr int ScanQrCode = 1005;
inline constexpr int AddQrImage = 1006;
inline constexpr int QuickPick = 1007;
inline constexpr int OpenWindow = 1008; // the notification-area menu's "Open Velquin"
inline constexpr int Search = 1101;
inline constexpr int ReorderCodes = 1102;
inline constexpr int Refresh = 1103;
inline constexpr int ManageAccount = 1201;
inline constexpr int RecoverySync = 1202;
inline constexpr int LinkedDevices = 1203;
inline constexpr int LinkNewDevice = 1204;
inline constexpr int ManagePasskeys = 1205;
inline constexpr int LogOut = 1206;
inline constexpr int RemoveOtherDevices = 1290;
inline constexpr int HideCodes = 1450;
inline constexpr int QuickPickShortcut = 1460;
inline constexpr int LockSettings = 1470;
inline constexpr int LockNow = 1471;
inline constexpr int NotificationIcon = 1481;
inline constexpr int CloseToNotificationArea = 1482;
inline constexpr int StartWithWindows = 1483;
inline constexpr int Help = 1501;
inline constexpr int About = 1502;
inline constexpr int ServiceSite = 1503;
} // namespace cmd

enum class MenuItemKind { Command, Separator, Submenu };

// The three submenus whose handles are kept for their radio marks.
enum class RadioMenu { None, Theme, Density, Animation };

struct MenuItemSpec {
    MenuItemKind kind = MenuItemKind::Command;
    std::string label;                  // the text after a tab is the right-aligned shortcut
    int id = 0;                         // commands only
    RadioMenu radio = RadioMenu::None;  // submenus only
    std::vector<MenuItemSpec> children; // submenus only
};

struct PopupSpec {
    std::string title;
    std::vector<MenuItemSpec> items;
};

// File, Codes, Account, Settings, Help, in bar order.
const std::vector<PopupSpec>& menuBarSpec();

// Rows 0..37 of the main screen; row 37 is the bottom rule.
inline constexpr int kMenuBarHeight = 38;

// Painted width of a title: File 58, Codes 70, Account 88, Settings 90, Help 58; any other 58.
int menuTitleWidth(std::string_view title, int dpi = 96);

// Rewrites every entry's rect: the first title from x 12, each (x, 1, x + width, 36), 4 apart.
void placeMenuTitles(std::vector<menuHit>& menus, int dpi = 96);

// Index of the first title whose rect holds the point (left and top inclusive, right and bottom
// exclusive).
std::optional<std::size_t> menuTitleAt(const std::vector<menuHit>& menus, int x, int y);

// The command id each preference submenu marks.
int themeMark(ThemeId theme);            // the row's command of kThemes
int densityMark(Density density);        // the row's command of kDensities
int animationMark(CountdownStyle style); // the row's command of kCountdownStyles

} // namespace velquin
