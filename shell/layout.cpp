/*
 * Works out, from the screen state and client width alone, which controls show, where they sit and
 * which shells frame them. The first matching screen wins: locked, signed in, offline, then
 * sign-in, so the offline flag counts only while signed out. Each branch starts from an empty
 * plan, in which every control is hidden and has no bounds, and fills in just what its screen
 * needs. The two column functions give the offline and sign-in screens the same width and left
 * edge.
 */
#include "shell/layout.h"

#include "render/lock_screen.h"
#include "session/scale.h"

#include <algorithm>

namespace velquin {

namespace {

constexpr int kFirstShellTop = 282;
constexpr int kSecondShellTop = 370;
constexpr int kShellHeight = 46;
constexpr int kBoxInset = 10;
// Drop and height centre the box in its shell: 9 above, 28 for the box, 9 below make 46.
constexpr int kBoxDrop = 9;
constexpr int kBoxHeight = 28;
constexpr int kButtonHeight = 44;
constexpr int kRetryTop = 392;
constexpr int kRetryHeight = 46;

Rect box(int x, int y, int width, int height) {
    return Rect{x, y, x + width, y + height};
}

} // namespace

int signInColumnWidth(int clientWidth, int dpi) {
    return clientWidth >= px(440, dpi) ? px(380, dpi) : std::max(clientWidth - px(50, dpi), px(280, dpi));
}

int signInColumnLeft(int clientWidth, int dpi) {
    // Below the minimum column width this goes negative: at 96 DPI a client width of 200 gives
    // (200 - 280) / 2 = -40.
    return (clientWidth - signInColumnWidth(clientWidth, dpi)) / 2;
}

LayoutPlan planLayout(const LayoutState& state) {
    LayoutPlan plan;
    const int W = state.clientWidth;
    // For 96-DPI values only; W, B and X are already in device pixels and must not be scaled
    // again.
    const auto s = [&](int value96) { return px(value96, state.dpi); };

    // The lock screen borrows the sign-in screen's password box and buttons: none of them is in
    // use while signed in.
    if (state.authenticated && state.locked) {
        const LockScreenLayout l = lockScreenLayout(W, state.dpi, state.hello);
        plan.resetScroll = true;
        plan[Control::Password] = {true, l.box};
        plan.shells.emplace_back(Control::Password, l.shell);
        plan.submitText = kUnlockText;
        plan[Control::Submit] = {true, l.unlock};
        plan.passkeyText = kHelloText;
        plan[Control::Passkey] = {state.hello, l.hello};
        plan[Control::Forgot] = {true, l.forgot};
        plan.invalidateSubmit = true;
        plan.invalidatePasskey = true;
        return plan;
    }

    if (state.authenticated) {
        if (state.searchVisible) {
            // At 96 DPI and W = 800 the box spans 26 to 774 inside a shell from 16 to 784.
            plan[Control::Search] = {true, box(s(26), s(94), std::max(W - s(52), s(80)), s(kBoxHeight))};
            plan.shells.emplace_back(Control::Search, Rect{s(16), s(86), W - s(16), s(130)});
        }
        // resetScroll stays false here, so the card list keeps its scroll position.
        return plan;
    }

    plan.resetScroll = true;
    const int B = signInColumnWidth(W, state.dpi);
    const int X = signInColumnLeft(W, state.dpi);

    if (state.offline) {
        plan.submitText = "Retry";
        plan[Control::Submit] = {!state.connectionLoading, box(X, s(kRetryTop), B, s(kRetryHeight))};
        plan.invalidateSubmit = true;
        return plan;
    }

    plan.submitText = "Sign In";
    plan.passkeyText = controlSpecs[static_cast<std::size_t>(Control::Passkey)].text;
    const SignInMode mode = state.loginMode;
    plan[Control::Email].visible = mode != SignInMode::Link;
    plan[Control::Password].visible = mode == SignInMode::Password;
    plan[Control::Link].visible = mode == SignInMode::Link;
    plan[Control::Recovery].visible = mode == SignInMode::Recovery;

    std::vector<Control> inShells;
    // Under two shells Submit starts at 460 and Passkey at 518; Link mode has one shell, so they
    // move up to 372 and 428.
    int buttonTop = 458;
    switch (mode) {
    case SignInMode::Password: inShells = {Control::Email, Control::Password}; break;
    case SignInMode::Link:
        inShells = {Control::Link};
        buttonTop = 370;
        break;
    case SignInMode::Recovery: inShells = {Control::Email, Control::Recovery}; break;
    }
    const int shellTops[] = {kFirstShellTop, kSecondShellTop};
    // shellTops has two entries, so no mode may list more than two controls.
    for (std::size_t i = 0; i < inShells.size(); ++i) {
        const int top = s(shellTops[i]);
        plan.shells.emplace_back(inShells[i], Rect{X, top, X + B, top + s(kShellHeight)});
        plan[inShells[i]].bounds =
            box(X + s(kBoxInset), top + s(kBoxDrop), B - 2 * s(kBoxInset), s(kBoxHeight));
    }

    plan[Control::Submit] = {true, box(X, s(buttonTop + 2), B, s(kButtonHeight))};
    plan[Control::Passkey] = {true, box(X, s(buttonTop + 58), B, s(kButtonHeight))};
    plan.invalidateSubmit = true;
    plan.invalidatePasskey = true;
    return plan;
}

} // namespace velquin
