/*
 * Turns the data of menuBarSpec into Win32 popup menus, paints the bar's titles and runs the popup
 * of a chosen title. createMainMenus has to come first, since it yields the entries and sets the
 * three submenu handles that updateMenuChecks marks. paintMenuBar then gives the entries in
 * app.menus their rectangles, and showMenuAt hangs its popup from them, so it relies on an earlier
 * paint.
 */
#include "menus/menu_bar_win.h"

#include "render/dark_mode_win.h"
#include "render/draw_win.h"
#include "render/fonts_win.h"
#include "render/gdi_win.h"
#include "session/app.h"
#include "session/host.h"
#include "session/scale.h"

namespace velquin {

HMENU themeMenu = nullptr;
HMENU densityMenu = nullptr;
HMENU animationMenu = nullptr;

namespace {

// Works depth first: a submenu is complete before it is appended, because MF_POPUP takes its
// handle in the place of a command id. The parent then owns the submenu and would destroy it along
// with itself.
HMENU buildPopup(const std::vector<MenuItemSpec>& items) {
    HMENU popup = CreatePopupMenu();
    for (const MenuItemSpec& item : items) {
        switch (item.kind) {
        case MenuItemKind::Separator: AppendMenuW(popup, MF_SEPARATOR, 0, nullptr); break;
        case MenuItemKind::Command:
            AppendMenuW(popup, MF_STRING, static_cast<UINT_PTR>(item.id), w(item.label).c_str());
            break;
        case MenuItemKind::Submenu: {
            HMENU sub = buildPopup(item.children);
            if (item.radio == RadioMenu::Theme) themeMenu = sub;
            if (item.radio == RadioMenu::Density) densityMenu = sub;
            if (item.radio == RadioMenu::Animation) animationMenu = sub;
            AppendMenuW(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), w(item.label).c_str());
            break;
        }
        }
    }
    return popup;
}

// CheckMenuRadioItem clears the marks of first..last and sets the one at `marked`, so all three
// must be ids of the same submenu. A null menu, as before createMainMenus, is skipped.
void markRadio(HMENU menu, int first, int last, int marked) {
    if (menu)
        CheckMenuRadioItem(menu, static_cast<UINT>(first), static_cast<UINT>(last), static_cast<UINT>(marked),
                           MF_BYCOMMAND);
}

} // namespace

std::vector<menuHit> createMainMenus() {
    std::vector<menuHit> menus;
    for (const PopupSpec& popup : menuBarSpec())
        menus.push_back(menuHit{popup.title, buildPopup(popup.items), {}});
    return menus;
}

void updateMenuChecks(const App& app) {
    markRadio(themeMenu, kThemes.front().command, kThemes.back().command, themeMark(app.themeId));
    markRadio(densityMenu, cmd::DensityStandard, cmd::DensitySuper, densityMark(app.density));
    markRadio(animationMenu, cmd::AnimationProgress, cmd::AnimationStopwatch,
              animationMark(app.countdownStyle));
    // The device's own settings; "Start with Windows" as the registry has it, asked again each
    // time a menu opens (the user may have removed the value in Task Manager since).
    const bool startsAtSignIn = startsWithWindows(app.host, app.devicePrefs.startWithWindows);
    const std::pair<int, bool> checks[] = {
        {cmd::NotificationIcon, app.devicePrefs.notificationIcon},
        {cmd::CloseToNotificationArea, app.devicePrefs.closeToNotificationArea},
        {cmd::StartWithWindows, startsAtSignIn},
    };
    // Only the Settings popup holds these ids; on the others CheckMenuItem finds no such item and
    // changes nothing.
    for (const menuHit& popup : app.menus)
        for (const auto& [id, on] : checks)
            CheckMenuItem(popup.menu, static_cast<UINT>(id), MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

void paintMenuBar(App& app, HDC dc, const RECT& client) {
    if (!app.authenticated) return;
    const int height = px(kMenuBarHeight, app.dpi);
    fillRect(dc, 0, 0, client.right, height, app.theme.Panel);
    fillRect(dc, 0, height - 1, client.right, height, app.theme.Track);
    // Must precede the loop, which draws into the rectangles set here for the current dpi.
    placeMenuTitles(app.menus, app.dpi);
    for (const menuHit& m : app.menus)
        textDraw(dc, m.title, m.rect.left, m.rect.top, m.rect.right, m.rect.bottom, app.theme.ButtonText,
                 fontSmall, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void showMenuAt(App& app, std::size_t index, CommandHandler handle) {
    if (index >= app.menus.size()) return;
    const menuHit& entry = app.menus[index];
    // The rectangle is in client coordinates, while TrackPopupMenu expects screen coordinates.
    POINT pt{entry.rect.left, entry.rect.bottom};
    ClientToScreen(app.hwnd, &pt);
    updateMenuChecks(app);
    preferDarkMenus(app.hwnd, rowOf(app.themeId).dark);
    // TPM_RETURNCMD makes the call return the chosen id instead of sending WM_COMMAND; 0 means the
    // popup was dismissed or could not open, and then no command runs.
    const int id = static_cast<int>(
        TrackPopupMenu(entry.menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, pt.x, pt.y, 0, app.hwnd, nullptr));
    if (id != 0 && handle) handle(app, id);
}

} // namespace velquin
