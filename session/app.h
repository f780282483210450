#pragma once
// The one application-state record. It belongs to the UI thread: window procedures and the
// continuations that background tasks queue back are the only code that reads or writes it.
#include "icons/icons.h"
#include "service/json_value.h"
#include "session/app_lock.h"
#include "session/copy_mark.h"
#include "session/device_prefs.h"
#include "session/form_records.h"
#include "session/scale.h"
#include "session/handles.h"
#include "session/host.h"
#include "session/records.h"
#include "session/settings.h"
#include "session/sign_in_tabs.h"
#include "session/theme.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velquin {

struct APIClient;
struct App;

// The notification-area icon, and the main window hidden into it (shell/notify_icon_win.h).
struct NotificationArea {
    bool iconShown = false;
    // Hidden there: a new screen (connecting, signed in) does not show the window again.
    bool windowHidden = false;
    // When the main window last lost the foreground: a click on the icon takes the foreground
    // from it before the click arrives.
    std::chrono::steady_clock::time_point deactivatedAt{};
    // The open forms hidden with the window, shown again with it.
    std::vector<WindowHandle> hiddenWithWindow;
};

// What the app last put on the clipboard, to be taken off again at `clearAt` if the clipboard's
// sequence number shows it is still there.
struct ClipboardClaim {
    std::uint32_t sequence = 0;
    std::chrono::steady_clock::time_point clearAt;
};

// How much of the main window anybody can see, as far as its countdowns care.
enum class WindowSight {
    Seen,
    Covered, // shown, but other windows hide all of its client area, or it lies off every screen
    Unseen,  // minimised or hidden
};

// One code entry exactly as the service sent it in "items"; read with str/num, and only
// "code", "next_code", "following_code" and "valid_until" are ever written by the client.
using Item = Json;
// Entries are shared: the list, the hit record of a drawn card, an open edit form and a reorder
// snapshot hold the same object, so replacing the list never leaves any of them dangling, and
// an entry keeps the id it was opened with.
using ItemRef = std::shared_ptr<Item>;
using ItemList = std::vector<ItemRef>;

struct App {
    WindowHandle hwnd = nullptr;
    int dpi = kDefaultDpi; // of the main window; every size goes through px(value96, dpi)
    std::vector<menuHit> menus; // the painted menu-bar titles and their popups
    Host host;                  // the main window and the system, as the flows reach them
    // The expired-session rule's action: start-up installs clearing the stored cookies and
    // showing the sign-in screen (installFlows).
    std::function<void(App&)> sessionExpired;
    // Starts a background task's body; empty means a new detached thread. May throw
    // std::system_error, as starting a thread can.
    std::function<void(std::function<void()>)> spawn;
    std::shared_ptr<APIClient> client;

    // The folder of the session file, and this device's own preferences kept there (start-up
    // reads them; whoever changes one saves them with saveDevicePrefs).
    std::filesystem::path stateFolder;
    DevicePrefs devicePrefs;
    // The app lock (its preferences are devicePrefs.appLock).
    AppLock lock;
    AppLockSystem lockSystem;
    // Open forms show names and codes: hidden while locked, shown again on unlock, with whether
    // their window was disabled by them (it takes the PIN meanwhile).
    struct {
        std::vector<WindowHandle> forms;
        bool ownerWasDisabled = false;
    } hiddenByLock;

    ThemeId themeId = kDefaultTheme;
    Theme theme; // the default theme's colours
    Density density = Density::Super;
    CountdownStyle countdownStyle = CountdownStyle::Stopwatch;
    bool hideCodes = false;

    ItemList items;
    std::string revision;
    double serverOffsetMs = 0;

    bool authenticated = false;
    // Counts the sign-in screens shown (a sign-out, an expiry, a refused session check). A task
    // carries the number it started under, and its answer is dropped when the number has moved
    // on: it belongs to a session that has ended, perhaps of another account.
    std::uint64_t sessionGeneration = 0;
    bool offline = false;
    std::string offlineStatus;
    bool connectionLoading = false;
    std::function<void()> connectionCancel;
    // Monotonic start of the last connection cycle; the epoch value means none yet.
    std::chrono::steady_clock::time_point cycleStartedAt{};

    // Monotonic time of the last applied list or poll answer; the epoch value means never.
    std::chrono::steady_clock::time_point lastServerSync{};
    bool polling = false;
    // A poll left out while nobody saw the window (see moveCodesOn), owed once it is seen again.
    bool pollOwed = false;
    // One list fetch at a time: a refresh asked for while one is on its way runs once that one
    // has answered, so an older list never lands over a newer one.
    bool refreshing = false;
    bool refreshAgain = false;

    SignInMode loginMode = SignInMode::Password;
    std::string loginStatus;

    WindowHandle email = nullptr;
    WindowHandle password = nullptr;
    WindowHandle link = nullptr;
    WindowHandle recovery = nullptr;
    WindowHandle submit = nullptr;
    WindowHandle passkey = nullptr;
    WindowHandle forgot = nullptr; // the lock screen's "Forgot PIN?"
    WindowHandle search = nullptr;

    bool searchVisible = false;
    std::string searchText;
    int scrollY = 0;
    int maxScroll = 0;
    // The animation tick's pace follows the sight; a seen window looks again every few ticks.
    WindowSight sight = WindowSight::Seen;
    int ticksToSightCheck = 0;
    std::vector<CardHit> cardHits; // the cards of the last main-screen paint, in drawing order
    // The keyboard focus among the cards shown (an index after the search filter; -1: none yet),
    // and whether the keyboard has been used: only then is the focus drawn, as Windows does.
    int focusedCard = -1;
    bool keyboardCues = false;
    // Where the left button went down in the client area, until it comes up: a click acts only
    // when its press and its release were on the same target (a card, its code, a menu title, a
    // sign-in tab), never on a release alone (a menu or a dialog closed by the press).
    std::optional<std::pair<int, int>> pressAt;
    // Only the last copy can still be on the clipboard: a new one replaces the claim.
    std::optional<ClipboardClaim> clipboardClaim;
    // The card that wears the "Copied" mark for a moment after a copy.
    CopyMark copyMark;
    NotificationArea notificationArea;

    // The icon download cache and the icon bitmaps (with their own lock, iconMu); start-up makes
    // the store, the logo and the bitmap maker.
    std::shared_ptr<struct iconStore> iconStore;
    IconImages iconImages;

    std::shared_ptr<const ThemeBrushes> brushes; // of `theme`; null until start-up makes them

    std::map<WindowHandle, Rect> inputRects;
};

} // namespace velquin
