#pragma once
// The quick-pick window's rules that need no device context: what it shows (the codes matching
// what was typed, by the main screen's own search rule, or why there are none to pick), which
// row is selected and how the keys move it, which code a row hands out, and where the window and
// its parts go. Sizes are 96-DPI values scaled with px.
#include "session/app.h"

#include <optional>
#include <string>
#include <string_view>

namespace velquin {

// What the window offers: codes to pick, or a line saying why not and the way to the main window.
enum class QuickPickState { Codes, SignedOut, Offline };
QuickPickState quickPickState(const App& app);

// The line shown instead of codes: the sign-in request, the connection's own status while
// offline (or a plain "offline" when it has none), or, with codes, the hint for a search that
// matches nothing (empty while something matches).
std::string quickPickNotice(const App& app, std::size_t matches);

// The window's own record: what was typed, the selected row (an index into the matches; -1 when
// there are none) and the first row in view.
struct QuickPickView {
    std::string query;
    int selected = -1;
    int top = 0;
};

// The rows for `query`: exactly the main screen's search over the same list, in its order.
ItemList quickPickMatches(const App& app, std::string_view query);

// After the query changed: the best match, the first row, is selected and in view.
void resetSelection(QuickPickView& view, std::size_t matches);

enum class QuickPickKey { Up, Down, PageUp, PageDown, Home, End };

// The selection after a key, among `count` rows of which `pageRows` are seen at once. The ends
// stop it (no wrapping: a held key must not race round the list), and the page keys move by a
// page less one row, so the row selected stays in view across the turn.
int moveSelection(int selected, QuickPickKey key, int count, int pageRows);

// The first row in view once `selected` is: unchanged while the selection is seen, else scrolled
// just far enough.
int topForSelection(int top, int selected, int count, int visibleRows);

// The code a row hands out now, whether copied or typed: nothing while codes are hidden or when
// the row has no code. A code whose time has run out is moved on to its next one first (the
// main screen's own rule, applied to the shared entry), so the code handed out is the one shown
// once the countdown rolled over.
std::optional<std::string> codeToHandOut(const App& app, const ItemRef& item, double serviceNowMs);

// --- Geometry -----------------------------------------------------------------------------------

inline constexpr int kQuickPickWidth = 440;
inline constexpr int kQuickPickRowHeight = 52;
inline constexpr int kQuickPickRows = 6;

struct QuickPickLayout {
    int width = 0;
    int height = 0;
    Rect searchBox;  // the rounded box painted around the edit control
    Rect searchEdit; // the edit control itself, inside the box
    int listTop = 0; // the first row's top
    int rowHeight = 0;
    int visibleRows = 0;
    Rect notice; // the notice line (no codes, or no match)
    Rect button; // "Open Velquin" on the signed-out and offline states
    Rect hint;   // the keys' line under the rows
};
QuickPickLayout quickPickLayout(int dpi);

// The keys' line: what Enter and Shift+Enter do with the selected code.
std::string quickPickHint(const App& app);

// Row `index` (0 = the first in view) across the window.
Rect quickPickRowRect(const QuickPickLayout& layout, int index);

// The row (an index into the matches) under (x, y), given the first row in view.
std::optional<int> quickPickRowAt(const QuickPickLayout& layout, int top, std::size_t count, int x, int y);

// The parts of one row: the icon's square, the name and account lines, the code, the countdown.
struct QuickPickRowParts {
    Rect icon;
    Rect title;
    Rect account;
    Rect code;
    Rect countdown; // a square
};
QuickPickRowParts quickPickRowParts(const Rect& row, int dpi);

// Where the window goes on the monitor under the mouse: centred across its work area, with its
// middle a third of the way down (where the eye already is), never past the work area's edges.
Rect quickPickPlacement(const Rect& workArea, int width, int height);

} // namespace velquin
