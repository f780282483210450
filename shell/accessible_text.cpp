/*
 * Builds the strings a screen reader gets from an item or the app record, keeping no state between
 * calls. A card's name is joined piece by piece, with the service's text flattened first. For
 * whole screens the order of the flag checks decides: offline hides the lock, and the lock hides
 * the signed-in state.
 */
#include "shell/accessible_text.h"

#include "render/card_layout.h"
#include "render/lock_screen.h"
#include "session/sign_in_tabs.h"

namespace velquin {

namespace {

std::string oneLine(std::string text) {
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative, pass the
    // < 0x20 test and be blanked. CR LF becomes two spaces.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return text;
}

} // namespace

std::string cardAccessibleName(const Item& item, bool hideCodes, int secondsLeft) {
    std::string name = oneLine(strOr(item, "title", "Velquin"));
    if (const std::string account = oneLine(str(item, "account")); !trimSpace(account).empty())
        name += ", " + account;
    const std::string code = str(item, "code");
    // Tested before the empty check, so a hidden card without a code still says "code hidden".
    if (hideCodes)
        name += ", code hidden";
    else if (trimSpace(code).empty())
        name += ", no code";
    else
        name += ", code " + oneLine(codeText(code, false));
    name += ", " + std::to_string(secondsLeft) + (secondsLeft == 1 ? " second left" : " seconds left");
    return name;
}

std::vector<ScreenText> screenTexts(const App& app) {
    std::vector<ScreenText> texts;
    if (app.offline) {
        texts.push_back(
            {ScreenTextRole::Heading, app.connectionLoading ? "Loading" : "No Internet Connection"});
        if (!app.offlineStatus.empty()) texts.push_back({ScreenTextRole::Status, app.offlineStatus});
        return texts;
    }
    if (app.authenticated && isLocked(app.lock)) {
        texts.push_back({ScreenTextRole::Heading, std::string(kLockedHeading)});
        texts.push_back({ScreenTextRole::Label, std::string(kPinLabel)});
        if (!app.lock.status.empty()) texts.push_back({ScreenTextRole::Status, app.lock.status});
        return texts;
    }
    // Signed in and unlocked means the main screen, so the list stays empty; below here the user
    // is signed out.
    if (app.authenticated) return texts;
    texts.push_back({ScreenTextRole::Heading, "Velquin"});
    for (const SignInModeRow& m : kSignInModes)
        texts.push_back({ScreenTextRole::Tab, std::string(m.label), app.loginMode == m.value});
    if (app.loginMode == SignInMode::Link) {
        texts.push_back({ScreenTextRole::Label, "Device linking code"});
    } else {
        texts.push_back({ScreenTextRole::Label, "Email address"});
        texts.push_back(
            {ScreenTextRole::Label, app.loginMode == SignInMode::Password ? "Password" : "Recovery code"});
    }
    if (!app.loginStatus.empty()) texts.push_back({ScreenTextRole::Status, app.loginStatus});
    return texts;
}

} // namespace velquin
