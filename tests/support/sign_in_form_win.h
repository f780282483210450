#pragma once
// The sign-in form of a program started in another process, found and filled from the test.
#include "shell/layout.h"
#include "shell/startup_win.h"
#include "tests/support/pump_win.h"

#include <windows.h>

#include <optional>

namespace testsupport {

struct SignInForm {
    HWND window = nullptr;
    HWND email = nullptr;
    HWND password = nullptr;
};

// The main window once its sign-in form shows; nothing after `ms`.
inline std::optional<SignInForm> awaitSignInForm(int ms) {
    SignInForm form;
    const bool shown = pumpUntil(
        [&] {
            form.window = FindWindowW(velquin::kMainClass, nullptr);
            form.email = form.window ? GetDlgItem(form.window, velquin::controlId(velquin::Control::Email)) : nullptr;
            form.password = form.window ? GetDlgItem(form.window, velquin::controlId(velquin::Control::Password)) : nullptr;
            return form.email && form.password && IsWindowVisible(form.email);
        },
        ms);
    if (!shown) return std::nullopt;
    return form;
}

inline void submitSignIn(const SignInForm& form, const wchar_t* email, const wchar_t* password) {
    SetWindowTextW(form.email, email);
    SetWindowTextW(form.password, password);
    PostMessageW(form.window, WM_COMMAND, velquin::controlId(velquin::Control::Submit), 0);
}

} // namespace testsupport
