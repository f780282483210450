/*
 * Decides what the quick-pick window shows, selects and hands out, and where its parts go, without
 * drawing anything. The state derived from App comes first: notice, matches and hint all branch on
 * it. A new query goes through quickPickMatches and then resetSelection; after a key,
 * moveSelection gives the row and topForSelection the scroll position that shows it. Painting and
 * mouse hits can share quickPickRowRect, so they agree on where a row lies.
 */
#include "render/quick_pick.h"

#include "render/card_layout.h"
#include "session/timing.h"

#include <algorithm>

namespace velquin {

QuickPickState quickPickState(const App& app) {
    // Being signed in wins over the offline flag, so codes stay available without a connection.
    if (app.authenticated) return QuickPickState::Codes;
    return app.offline ? QuickPickState::Offline : QuickPickState::SignedOut;
}

std::string quickPickNotice(const App& app, std::size_t matches) {
    switch (quickPickState(app)) {
    case QuickPickState::SignedOut: return "Sign in to Velquin to use quick pick.";
    case QuickPickState::Offline:
        return app.offlineStatus.empty() ? std::string("Velquin is offline.") : app.offlineStatus;
    case QuickPickState::Codes: break;
    }
    // The hint is told whether the account list holds anything at all, apart from whether the
    // search matched.
    return matches ? std::string() : std::string(emptyListHint(!app.items.empty()));
}

ItemList quickPickMatches(const App& app, std::string_view query) {
    if (quickPickState(app) != QuickPickState::Codes) return {};
    return filteredItems(app.items, query);
}

void resetSelection(QuickPickView& view, std::size_t matches) {
    view.selected = matches ? 0 : -1;
    view.top = 0;
}

int moveSelection(int selected, QuickPickKey key, int count, int pageRows) {
    if (count <= 0) return -1;
    // With 6 rows in view a page is 5, so PageDown from row 2 goes to 7. At least 1, so the page
    // keys still move when a single row fits.
    const int page = std::max(1, pageRows - 1);
    int to = selected;
    switch (key) {
    case QuickPickKey::Up: to = selected - 1; break;
    case QuickPickKey::Down: to = selected + 1; break;
    case QuickPickKey::PageUp: to = selected - page; break;
    case QuickPickKey::PageDown: to = selected + page; break;
    case QuickPickKey::Home: to = 0; break;
    case QuickPickKey::End: to = count - 1; break;
    }
    // Also brings a selection of -1 back into the list: Up from -1 gives -2, clamped to 0.
    return std::clamp(to, 0, count - 1);
}

int topForSelection(int top, int selected, int count, int visibleRows) {
    // The last top that leaves no blank rows below: 10 rows with 6 in view give 4; a list shorter
    // than the view gives 0.
    const int lastTop = std::max(0, count - std::max(1, visibleRows));
    top = std::clamp(top, 0, lastTop);
    if (selected < 0) return top;
    if (selected < top) return selected;
    // Puts the selected row last in view: selecting row 7 with 6 rows visible gives top 2, showing
    // rows 2 to 7.
    if (selected >= top + visibleRows) return std::min(lastTop, selected - visibleRows + 1);
    return top;
}

std::optional<std::string> codeToHandOut(const App& app, const ItemRef& item, double serviceNowMs) {
    if (app.hideCodes || !item) return std::nullopt;
    ItemList one{item};
    // Must run before the code is read, or an expired one would be handed out.
    advanceExpiredCodesAt(one, serviceNowMs);
    std::string code = str(*item, "code");
    if (code.empty()) return std::nullopt;
    return code;
}

QuickPickLayout quickPickLayout(int dpi) {
    QuickPickLayout l;
    l.width = px(kQuickPickWidth, dpi);
    l.rowHeight = px(kQuickPickRowHeight, dpi);
    l.visibleRows = kQuickPickRows;
    const int margin = px(12, dpi);
    l.searchBox = Rect{margin, margin, l.width - margin, margin + px(38, dpi)};
    const int inset = px(10, dpi);
    const int editHeight = px(22, dpi);
    const int editTop = l.searchBox.top + (l.searchBox.height() - editHeight) / 2;
    l.searchEdit = Rect{l.searchBox.left + inset, editTop, l.searchBox.right - inset, editTop + editHeight};
    l.listTop = l.searchBox.bottom + px(8, dpi);
    // At 96 DPI the search box ends at 50, the rows run from 58 to 370, the hint from 374 to 396,
    // and the window is 402 high.
    const int rowsBottom = l.listTop + l.rowHeight * l.visibleRows;
    l.hint = Rect{margin, rowsBottom + px(4, dpi), l.width - margin, rowsBottom + px(26, dpi)};
    l.height = l.hint.bottom + px(6, dpi);
    l.notice = Rect{margin, l.listTop + px(16, dpi), l.width - margin, l.listTop + px(64, dpi)};
    const int buttonWidth = px(160, dpi);
    l.button = Rect{(l.width - buttonWidth) / 2, l.notice.bottom + px(16, dpi), (l.width + buttonWidth) / 2,
                    l.notice.bottom + px(52, dpi)};
    return l;
}

std::string quickPickHint(const App& app) {
    switch (quickPickState(app)) {
    case QuickPickState::Codes: break;
    case QuickPickState::SignedOut:
    case QuickPickState::Offline: return "Enter opens Velquin  \u00b7  Esc closes";
    }
    // Checked before the Enter texts because codeToHandOut returns nothing while codes are hidden.
    if (app.hideCodes) return "Codes are hidden (Settings > Hide Codes)  \u00b7  Esc closes";
    return app.devicePrefs.shiftEnter == ShiftEnterAction::CopyCode
               ? "Enter copies  \u00b7  Esc closes"
               : "Enter copies  \u00b7  Shift+Enter types  \u00b7  Esc closes";
}

Rect quickPickRowRect(const QuickPickLayout& layout, int index) {
    const int inset = layout.searchBox.left / 2;
    const int top = layout.listTop + index * layout.rowHeight;
    return Rect{inset, top, layout.width - inset, top + layout.rowHeight};
}

std::optional<int> quickPickRowAt(const QuickPickLayout& layout, int top, std::size_t count, int x, int y) {
    // Stops at the last match, so blank space under a short list hits nothing. With top 3, the
    // third visible row returns 5.
    for (int i = 0; i < layout.visibleRows && top + i < static_cast<int>(count); ++i)
        if (quickPickRowRect(layout, i).contains(x, y)) return top + i;
    return std::nullopt;
}

QuickPickRowParts quickPickRowParts(const Rect& row, int dpi) {
    QuickPickRowParts p;
    const int inset = px(10, dpi);
    const int icon = px(28, dpi);
    const int iconTop = row.top + (row.height() - icon) / 2;
    p.icon = Rect{row.left + inset, iconTop, row.left + inset + icon, iconTop + icon};
    const int ring = px(30, dpi);
    const int ringTop = row.top + (row.height() - ring) / 2;
    p.countdown = Rect{row.right - inset - ring, ringTop, row.right - inset, ringTop + ring};
    const int codeWidth = px(118, dpi);
    p.code =
        Rect{p.countdown.left - px(10, dpi) - codeWidth, row.top, p.countdown.left - px(10, dpi), row.bottom};
    const int textLeft = p.icon.right + px(12, dpi);
    // The texts take what the fixed-width parts leave: at 96 DPI, in a row from 6 to 434, they
    // span 56 to 258.
    const int textRight = p.code.left - px(8, dpi);
    const int mid = row.top + row.height() / 2;
    p.title = Rect{textLeft, mid - px(20, dpi), textRight, mid + px(1, dpi)};
    p.account = Rect{textLeft, mid + px(1, dpi), textRight, mid + px(19, dpi)};
    return p;
}

Rect quickPickPlacement(const Rect& workArea, int width, int height) {
    // Shrinking to the work area first keeps the clamp's upper bound from falling below its lower
    // one, which std::clamp does not allow. A 402-high window in a work area from 0 to 1040 gets
    // top 346 - 201 = 145.
    const int w = std::min(width, workArea.width());
    const int h = std::min(height, workArea.height());
    const int left = workArea.left + (workArea.width() - w) / 2;
    const int top =
        std::clamp(workArea.top + workArea.height() / 3 - h / 2, workArea.top, workArea.bottom - h);
    return Rect{left, top, left + w, top + h};
}

} // namespace velquin
