#pragma once
// What screen readers see of the main window, through Active Accessibility. The window paints
// its cards, texts and menu titles, so it describes them itself: on the main screen a client
// with the menu bar (its titles as menu items), the list of codes (one item per card, scrolled
// into view or not) and a status line that announces copies; on the sign-in and offline screens
// the texts they paint. Every object reads the App record afresh when asked, on the UI thread.
#include "session/app.h"

#include <windows.h>

namespace velquin {

// Object ids of the window's own objects, for the events raised about their children: a client
// that hears of item N of kCodesListObjectId asks the window for that object and then the item.
inline constexpr LONG kCodesListObjectId = 1;
inline constexpr LONG kMenuBarObjectId = 2;
// The client object's child that carries announcements ("Copied") on the main screen.
inline constexpr LONG kStatusChildId = 3;

// WM_GETOBJECT: the client object, the list or the menu bar; anything else goes to DefWindowProc.
LRESULT onGetObject(App& app, HWND hwnd, WPARAM wp, LPARAM lp);

// Moves the keyboard focus to card `index` of those shown (clamped; -1 when there are none),
// scrolls the list so it is seen whole, repaints and raises the focus event.
void focusCard(App& app, int index);

// The keyboard focus is on app.focusedCard: a focus event for that item of the list, when the
// main window has the focus.
void notifyCardFocus(const App& app);

// The copy rule shared by a click on the code, Enter, Ctrl+C and a reader's default action (and,
// for the next code, Shift+click and N): nothing while codes are hidden or where the card shows
// no such code; else the code goes to the clipboard, "Copied" is announced and the card wears
// the mark for a moment.
void copyCode(App& app, const ItemRef& item, CopyWhich which = CopyWhich::Current);

// A code went to the clipboard: the status line says "Copied", and a reader hears it.
void announceCopied(App& app);

// Once per paint: events for what changed since the last one (another screen, cards added or
// gone, a new sign-in or connection status). A card's seconds change every second and raise no
// event; a reader asks for the name when it reads the card.
void notifyAccessibleChanges(App& app);

// The window is going: objects that clients still hold answer "disconnected" from now on.
void disconnectAccessible(const App& app);

} // namespace velquin
