#include "session/sync.h"

#include "session/theme.h"
#include "service/actions.h"
#include "service/api.h"
#include "session/async.h"
#include "session/flow.h"
#include "session/settings.h"
#include "session/timing.h"

#include <cstdint>
#include <utility>

namespace velquin {

namespace {

std::int64_t wallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The service's clock minus ours, from the moment the service answered and the middle of our
// request. An answer without a sample keeps the offset we have.
void applyClockSample(App& app, const Json& response) {
    const double served = num(response, "server_time_ms");
    if (!std::isfinite(served) || served <= 0) return;
    double midpoint = num(response, "_client_midpoint_ms");
    if (midpoint <= 0) midpoint = static_cast<double>(wallClockMs());
    app.serverOffsetMs = served - midpoint;
}

// The first four values of a "codes" entry go into the item at the same position as sent.
void applyCodes(App& app, const Json& codes) {
    if (!codes.is_array() || codes.size() != app.items.size()) return;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const Json& entry = codes[i];
        if (!entry.is_array() || entry.size() < 4) continue;
        Item& item = *app.items[i];
        item["code"] = entry[0];
        item["next_code"] = entry[1];
        item["following_code"] = entry[2];
        item["valid_until"] = entry[3];
    }
}

// `asked` is the list the poll was sent for. Codes go by position, so they are applied only to
// that very list: after a reorder, or a delete and an add that keep the count, they would land
// on the wrong cards; the next poll brings the codes of the list now shown.
void onPollAnswer(App& app, const Json& response, const ItemList& asked) {
    app.lastServerSync = std::chrono::steady_clock::now();
    applySettings(app, response);
    if (boolv(response, "changed")) {
        // The codes are of another list; the fetch brings both the list and a fresh clock sample.
        refresh(app);
        return;
    }
    if (app.items == asked) applyCodes(app, member(response, "codes"));
    applyClockSample(app, response);
    invalidate(app.host);
}

} // namespace

void applySettings(App& app, const Json& response) {
    const Json& settings = member(response, "settings");
    if (!settings.is_object()) return;
    auto& w = app.host;

    // Unlike the density and the countdown style, a theme the client does not know (or none)
    // means the default one: the service shows its default theme for it too.
    const ThemeId theme = parseTheme(str(settings, "theme")).value_or(kDefaultTheme);
    if (theme != app.themeId) {
        app.themeId = theme;
        app.theme = themeColours(theme);
        if (w.updateBrushes) w.updateBrushes(app);
        if (w.preferDarkMenus) w.preferDarkMenus(rowOf(theme).dark);
        if (w.updateMenuChecks) w.updateMenuChecks(app);
        if (w.layout) w.layout(app);
        invalidate(app.host);
    }

    // A value this client does not know (a newer one, or none) keeps the one shown.
    if (const auto d = parseDensity(str(settings, "density"))) app.density = *d;
    if (const auto s = parseCountdownStyle(str(settings, "animation_style"))) app.countdownStyle = *s;

    if (w.updateMenuChecks) w.updateMenuChecks(app);
}

void applyListData(App& app, const Json& response) {
    app.items.clear();
    if (const Json& items = member(response, "items"); items.is_array())
        for (const Json& entry : items)
            if (entry.is_object()) app.items.push_back(std::make_shared<Item>(entry));
    app.revision = str(response, "revision");
    applyClockSample(app, response);
    applySettings(app, response);
    app.lastServerSync = std::chrono::steady_clock::now();
    app.pollOwed = false;
}

void refresh(App& app) {
    if (!app.authenticated) return;
    if (app.refreshing) {
        app.refreshAgain = true;
        return;
    }
    app.refreshing = true;
    async(app, [client = app.client] { return client->api("list"); }, [&app](Result<Json> list) {
        app.refreshing = false;
        if (std::exchange(app.refreshAgain, false) && app.authenticated) {
            // A newer fetch was asked for meanwhile: its answer is the one to show.
            refresh(app);
            return;
        }
        if (list) {
            applyListData(app, *list);
            invalidate(app.host);
        } else if (isConnectivityError(list.error())) {
            showOffline(app);
        } else {
            message(app.host, app.hwnd, "Velquin", list.error().message(), true);
        }
    });
}

void poll(App& app) {
    if (!app.authenticated || app.polling) return;
    app.polling = true;
    app.pollOwed = false;
    auto work = [client = app.client, revision = app.revision] { return client->api("codes", codesFields(revision)); };
    async(app, std::move(work), [&app, asked = app.items](Result<Json> answer) {
        if (answer) onPollAnswer(app, *answer, asked);
        app.polling = false;
        // Anything but a lost connection is left for the next poll to try again.
        if (!answer && isConnectivityError(answer.error())) showOffline(app);
    });
}

bool moveCodesOn(App& app) {
    if (!app.authenticated) return false;
    const CodesMoved moved = advanceExpiredCodes(app);
    const bool seen = app.sight == WindowSight::Seen;
    if (moved.ranOut || (seen && (moved.moved || app.pollOwed)))
        poll(app);
    else if (moved.moved)
        app.pollOwed = true;
    return moved.moved;
}

void onAnimationTick(App& app) {
    if (!app.authenticated) return;
    moveCodesOn(app);
    if (app.host.redraw) app.host.redraw();
}

void onPollTick(App& app) {
    onPollTickAt(app, std::chrono::steady_clock::now());
}

void onPollTickAt(App& app, std::chrono::steady_clock::time_point now) {
    if (!app.authenticated) return;
    const bool never = app.lastServerSync == std::chrono::steady_clock::time_point{};
    if (never || now - app.lastServerSync >= kPollGuard) poll(app);
}

} // namespace velquin
