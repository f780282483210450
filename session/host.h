#pragma once
// Everything the flows ask of the main window and of the operating system: layout and repaints,
// the controls' text, forms, message boxes and questions, the browser, the clipboard, and the
// file and colour dialogs. The App owns one record of functions; start-up wires the Win32
// versions once and tests wire scripted ones (no test ever waits on a modal box or starts a
// browser).
#include "session/device_prefs.h"
#include "session/form_records.h"
#include "session/handles.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velquin {

struct App;

struct FileChoice {
    std::string path;
    bool chosen = false;
};

struct ColourChoice {
    std::string colour; // "#RRGGBB"
    bool chosen = false;
};

// Every member may be left empty: then that step does nothing and a question gets its neutral
// answer (nothing shown, No, cancelled, false, 0). `post` is the only one called from background
// tasks. Flows reach the system members through the free functions below, which hold the rules
// no wiring may skip.
struct Host {
    // The main window.
    std::function<void(App&)> layout;                 // place the controls for the screen
    std::function<void()> show;                       // ShowWindow(SW_SHOW), UpdateWindow
    std::function<void()> invalidate;                 // repaint the whole client area
    std::function<void(WindowHandle)> focus;          // SetFocus
    std::function<void(bool)> showScrollBar;          // the vertical scroll bar
    std::function<void(unsigned wParam)> post;        // wake the UI thread with wmAsync
    std::function<std::string(WindowHandle)> getText; // text of an edit box (UTF-8)
    std::function<Secret(WindowHandle)> getSecret;    // the same for a credential, never copied unwiped
    std::function<void()> redraw;                     // repaint the whole client area without erasing
    std::function<void(App&)> updateBrushes;          // rebuild the theme brushes from app.theme
    std::function<void(bool dark)> preferDarkMenus;   // dark or light menus and frame of the main window
    std::function<void(App&)> updateMenuChecks;       // check marks of the display menus
    std::function<void(WindowHandle, std::string_view)> setText; // replace a control's text
    std::function<void()> destroy; // DestroyWindow(main window): the program ends
    // Shows a form and runs the message loop until it answers (or the loop ends: cancelled).
    std::function<FormResult(App&, formReq&)> runForm;
    // Opens the reorder window over the main window with this list; returns at once.
    std::function<void(App&, ReorderList)> openReorder;
    // Opens the quick-pick window (the notification-area menu and the hotkey ask for it).
    std::function<void(App&)> openQuickPick;
    // Out of the notification area (or from behind other windows): shown, restored, in front.
    std::function<void()> showMainWindow;
    // Adds or removes the notification-area icon; true when it is as asked.
    std::function<bool(bool shown)> notificationIcon;
    // The user's Run value: whether it starts this exe now, and writing it (on) or deleting it
    // (off); true when the registry took the change.
    std::function<bool()> startsWithWindows;
    std::function<bool(bool on)> setStartWithWindows;
    // Makes `hotkey` the system-wide quick-pick shortcut in place of the one registered: "" when
    // it is, else why the system refused it (the previous one then stays registered).
    std::function<std::string(const Hotkey& hotkey)> registerQuickPickHotkey;
    // Runs onClipboardTimer once, after `wait` (a later call replaces an earlier one).
    std::function<void(std::chrono::milliseconds wait)> clipboardTimer;

    // The system.
    std::function<void(WindowHandle owner, const std::string& title, const std::string& text, bool error)>
        message;
    std::function<bool(WindowHandle owner, const std::string& title, const std::string& question)> ask;
    std::function<void(const std::string& url)> openURL;
    // True when the text is on the clipboard (false when another program held it too long).
    std::function<bool(WindowHandle owner, const std::string& text)> copyText;
    // The clipboard's sequence number, which changes with every change of its content (0: none).
    std::function<std::uint32_t()> clipboardSequence;
    // Empties the clipboard only while its sequence number is still `sequence`; true when it did.
    std::function<bool(WindowHandle owner, std::uint32_t sequence)> clearClipboardIf;
    std::function<FileChoice(WindowHandle owner, bool save, const std::string& title,
                             const std::string& initialName)>
        fileDialog;
    std::function<ColourChoice(WindowHandle owner, const std::string& current)> chooseColour;
};

// Whether the program starts with Windows: what the registry says where the host can ask it,
// else `preference`, the device's own setting.
bool startsWithWindows(const Host& host, bool preference);

// Asks for a repaint of the main window's whole client area.
void invalidate(const Host& host);

// An information box (or an error box when `error`) with one OK button; returns when closed.
void message(const Host& host, WindowHandle owner, std::string_view title, std::string_view text, bool error);

// A Yes/No question; true only for Yes (closing the box counts as No).
bool ask(const Host& host, WindowHandle owner, std::string_view title, std::string_view question);

// The save (or open) dialog for a backup file; cancelled when no dialog is available.
FileChoice fileDialog(const Host& host, WindowHandle owner, bool save, std::string_view title,
                      std::string_view initialName);

// The colour dialog starting at `current`; a cancelled dialog answers `current`, unchosen.
ColourChoice chooseColour(const Host& host, WindowHandle owner, const std::string& current);

// Whether `url` is one the browser may be sent to: the service origin itself or the origin
// followed by "/" and printable ASCII without spaces.
bool isServiceURL(std::string_view url);

// Opens `url` in the user's browser, only when isServiceURL holds; anything else is refused
// silently, so no caller can hand arbitrary text to the shell.
void openURL(const Host& host, std::string_view url);

// Puts `text` on the clipboard as Unicode text, exactly as given. An empty text touches nothing;
// so does a text containing a NUL, which the clipboard's NUL-terminated form cannot hold whole
// (a code cut short must never be pasted as if it were the code). True only when the text is on
// the clipboard, so nothing says "copied" of a text that is not.
bool copyText(const Host& host, WindowHandle owner, std::string_view text);

// The clipboard's sequence number now; 0 when it cannot be read.
std::uint32_t clipboardSequence(const Host& host);

// Empties the clipboard if nothing has changed it since it had `sequence`; true when emptied.
bool clearClipboardIf(const Host& host, WindowHandle owner, std::uint32_t sequence);

} // namespace velquin
