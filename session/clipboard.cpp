/*
 * A successful copy leaves a claim in the app, made of the clipboard's sequence number and a due
 * time, and sets the host's timer. The timer either waits again or ends the claim; lock and exit
 * end it without looking at the time.
 */
#include "session/clipboard.h"

#include "session/host.h"
#include "session/timing.h"

#include <algorithm>
#include <cmath>

namespace velquin {

namespace {

void scheduleCheck(App& app, SteadyTime now) {
    if (!app.clipboardClaim || !app.host.clipboardTimer) return;
    // Rounded up so the timer is not asked to fire early: 1.2 ms left becomes 2 ms. A claim
    // already due gives zero or less, hence the floor of 1 ms.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(app.clipboardClaim->clearAt - now);
    app.host.clipboardTimer(std::max(wait, std::chrono::milliseconds(1)));
}

void clearIfStillOurs(App& app) {
    if (!app.clipboardClaim) return;
    const std::uint32_t sequence = app.clipboardClaim->sequence;
    // Dropped before clearing, so a later timer, lock or exit finds no claim and does nothing.
    app.clipboardClaim.reset();
    clearClipboardIf(app.host, app.hwnd, sequence);
}

} // namespace

bool copyForAWhile(App& app, std::string_view text, SteadyTime clearAt) {
    if (!copyText(app.host, app.hwnd, text)) return false;
    // Without a sequence number there is no telling later whether the text is still ours, and
    // clearing on a guess could take away what the user copied since: then it stays.
    const std::uint32_t sequence = clipboardSequence(app.host);
    if (sequence == 0) {
        app.clipboardClaim.reset();
        return true;
    }
    app.clipboardClaim = ClipboardClaim{sequence, clearAt};
    scheduleCheck(app, std::chrono::steady_clock::now());
    return true;
}

SteadyTime codeClearTime(const App& app, const Item& item, SteadyTime now, int periodsAhead) {
    const double seconds = secondsLeftAt(item, serviceNowMs(app)) + periodsAhead * itemPeriod(item);
    // With 12.5 s left, a 30 s period and periodsAhead 1, this is 42,500 ms; the grace makes it
    // 47.5 s from now.
    const auto left = std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
    return now + left + kCodeClipboardGrace;
}

void onClipboardTimer(App& app, SteadyTime now) {
    if (!app.clipboardClaim) return;
    if (now < app.clipboardClaim->clearAt) return scheduleCheck(app, now);
    clearIfStillOurs(app);
}

void clearClipboardOnExit(App& app) {
    clearIfStillOurs(app);
}

void clearClipboardNow(App& app) {
    clearIfStillOurs(app);
}

} // namespace velquin
