#pragma once
// Which screen the main window shows, and the moves between them.
#include "session/app.h"

namespace velquin {

// Installs the flows' answer to an expired session (clear the stored cookies, show the sign-in
// screen) on the record; start-up calls it once.
void installFlows(App& app);

// The sign-in screen with a clean state; the text already typed into the boxes stays.
void showLogin(App& app);

// Offline screen and a connection cycle (no-op while one runs). Within eleven seconds of the
// last cycle's start it carries on with that cycle instead of starting afresh.
void showOffline(App& app);
// A fresh connection cycle (Retry, Enter): eleven session checks one second apart.
void retryOffline(App& app);
// Sends the sign-in form of the current mode.
void submitLogin(App& app);
// Fetches the list and enters the main screen.
void enterProtectedMain(App& app);

// A release of the left button at (x, y) on the sign-in screen: the band of the three mode tabs
// switches the sign-in mode. False when the click is not in the band (or another screen shows).
bool onModeTabClick(App& app, int x, int y, int clientWidth);
// A point in the row of the sign-in tabs: on a tab (its mode) or between them (no mode).
struct ModeTabHit {
    std::optional<SignInMode> mode;
    friend bool operator==(const ModeTabHit&, const ModeTabHit&) = default;
};
// Where (x, y) is in the row of the sign-in tabs; nothing outside the row or when no tabs show.
std::optional<ModeTabHit> modeTabAt(const App& app, int x, int y, int clientWidth);
// "Use Passkey in Browser": the browser signs in with the passkey and hands out a link code,
// which the user then pastes into the link-code form.
void onPasskeyButton(App& app);

} // namespace velquin
