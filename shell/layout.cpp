#include "shell/layout.h"

#include <algorithm>

namespace velquin {

namespace {

constexpr int kFirstShellTop = 282;
constexpr int kSecondShellTop = 370;
constexpr int kShellHeight = 46;
constexpr int kBoxInset = 10;
constexpr int kBoxDrop = 9;
constexpr int kBoxHeight = 28;
constexpr int kButtonHeight = 44;
constexpr int kRetryTop = 392;
constexpr int kRetryHeight = 46;

Rect box(int x, int y, int width, int height) {
    return Rect{x, y, x + width, y + height};
}

} // namespace

int signInColumnWidth(int clientWidth) {
    return clientWidth >= 440 ? 380 : std::max(clientWidth - 50, 280);
}

int signInColumnLeft(int clientWidth) {
    return (clientWidth - signInColumnWidth(clientWidth)) / 2;
}

LayoutPlan planLayout(const LayoutState& state) {
    LayoutPlan plan;
    const int W = state.clientWidth;

    if (state.authenticated) {
        if (state.searchVisible) {
            plan[Control::Search] = {true, box(26, 94, std::max(W - 52, 80), kBoxHeight)};
            plan.shells.emplace_back(Control::Search, Rect{16, 86, W - 16, 130});
        }
        return plan;
    }

    plan.resetScroll = true;
    const int B = signInColumnWidth(W);
    const int X = signInColumnLeft(W);

    if (state.offline) {
        plan.submitText = "Retry";
        plan[Control::Submit] = {!state.connectionLoading, box(X, kRetryTop, B, kRetryHeight)};
        plan.invalidateSubmit = true;
        return plan;
    }

    plan.submitText = "Sign In";
    const std::string& mode = state.loginMode;
    plan[Control::Email].visible = mode == "password" || mode == "recovery";
    plan[Control::Password].visible = mode == "password";
    plan[Control::Link].visible = mode == "link";
    plan[Control::Recovery].visible = mode == "recovery";

    std::vector<Control> inShells;
    int buttonTop = 458;
    if (mode == "password") {
        inShells = {Control::Email, Control::Password};
    } else if (mode == "link") {
        inShells = {Control::Link};
        buttonTop = 370;
    } else {
        inShells = {Control::Email, Control::Recovery};
    }
    const int shellTops[] = {kFirstShellTop, kSecondShellTop};
    for (std::size_t i = 0; i < inShells.size(); ++i) {
        const int top = shellTops[i];
        plan.shells.emplace_back(inShells[i], Rect{X, top, X + B, top + kShellHeight});
        plan[inShells[i]].bounds = box(X + kBoxInset, top + kBoxDrop, B - 2 * kBoxInset, kBoxHeight);
    }

    plan[Control::Submit] = {true, box(X, buttonTop + 2, B, kButtonHeight)};
    plan[Control::Passkey] = {true, box(X, buttonTop + 58, B, kButtonHeight)};
    plan.invalidateSubmit = true;
    plan.invalidatePasskey = true;
    return plan;
}

} // namespace velquin
