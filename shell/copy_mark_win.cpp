/*
 * Marks a copied card and keeps one timer for taking the mark off. Both entry points read the
 * clock once and use that instant for the mark and for the next wait.
 */
#include "shell/copy_mark_win.h"

#include <algorithm>

namespace velquin {

namespace {

void scheduleCopyMark(App& app, std::chrono::steady_clock::time_point now) {
    if (!app.hwnd) return;
    const std::optional<std::chrono::milliseconds> wait = copyMarkDelay(app.copyMark, now);
    if (!wait) {
        KillTimer(app.hwnd, kCopyMarkTimer);
        return;
    }
    // A remaining wait of 3 ms is raised to the 10 ms minimum. Setting the same timer id again
    // replaces the running wait.
    const auto ms = std::clamp<long long>(wait->count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    SetTimer(app.hwnd, kCopyMarkTimer, static_cast<UINT>(ms), nullptr);
}

} // namespace

void showCopyMark(App& app, const ItemRef& item, CopyWhich which) {
    if (!item) return;
    const auto now = std::chrono::steady_clock::now();
    markCopied(app.copyMark, item, which, now);
    scheduleCopyMark(app, now);
    if (app.hwnd) InvalidateRect(app.hwnd, nullptr, FALSE);
}

void onCopyMarkTimer(App& app) {
    const auto now = std::chrono::steady_clock::now();
    if (expireCopyMark(app.copyMark, now) && app.hwnd) InvalidateRect(app.hwnd, nullptr, FALSE);
    scheduleCopyMark(app, now);
}

} // namespace velquin
