/*
 * Runs the account commands as chains of asynchronous steps. In each one, a first function calls
 * the service without touching App, and a second takes the Result and shows a box, a form or a
 * dialog. Operations on secrets, backups and device removal go through requireRecent first, which
 * runs them at once or after a password check; account details and the device list do not. The
 * text and form builders are plain functions of their arguments, so the wording can be checked
 * without a window or a service.
 */
#include "account/account.h"

#include "forms/forms.h"
#include "service/actions.h"
#include "service/api.h"
#include "service/backup.h"
#include "service/session_file.h"
#include "session/async.h"
#include "session/sync.h"
#include "session/clipboard.h"
#include "session/host.h"
#include "velquin_config.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <utility>

namespace velquin {

namespace {

constexpr std::string_view kOrigin = VELQUIN_SERVICE_ORIGIN;

void box(App& app, std::string_view title, std::string_view text, bool error) {
    message(app.host, app.hwnd, title, text, error);
}

std::string todaysBackupName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    // The two variants take their arguments in opposite order. Both fill the caller's struct, not
    // the shared buffer that plain localtime returns.
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    // tm_year counts from 1900 and tm_mon from 0, so tm_year 125, tm_mon 0 and tm_mday 9 are
    // passed on as 2025, 1, 9.
    return defaultBackupName(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// One service action whose answer is shown by `show` on the UI thread; a failure is boxed under
// `title` (an expired session goes to the sign-in screen instead).
void actionThenShow(App& app, std::string action, std::string title, std::function<void(App&, const Json&)> show) {
    // The client is copied into the work function, which leaves App to the completion function
    // alone.
    async(
        app, [client = app.client, action = std::move(action)] { return client->api(action); },
        [&app, title = std::move(title), show = std::move(show)](Result<Json> answer) {
            if (!answer) return box(app, title, answer.error().message(), true);
            show(app, *answer);
        });
}

} // namespace

formReq verifyIdentityForm() {
    formReq req;
    req.title = "Verify Your Identity";
    req.submit = "Continue";
    // The first string is the key that requireRecent hands to takeValue, so the two must stay the
    // same.
    req.fields = {{"password", "Current password", true, ""}};
    return req;
}

// An empty code takes the plain label whatever `copied` says; otherwise `copied` picks between the
// other two.
formReq linkCodeForm(const std::string& code, bool copied) {
    formReq req;
    req.title = "Link New Device";
    req.submit = "Close";
    // Only a code that is on the clipboard is said to be there.
    const char* label = code.empty() ? "One-time linking code"
                        : copied     ? "One-time linking code (copied to clipboard)"
                                     : "One-time linking code (could not be copied: another program is using the clipboard)";
    req.fields = {{"link_code_display", label, false, code}};
    return req;
}

formReq exportBackupForm() {
    formReq req;
    req.title = "Export Encrypted Backup";
    req.submit = "Export";
    req.fields = {{"password", "Backup password (15+ characters)", true, ""},
                  {"confirm", "Confirm backup password", true, ""}};
    return req;
}

formReq importBackupForm() {
    formReq req;
    req.title = "Import Encrypted Backup";
    req.submit = "Import";
    req.fields = {{"password", "Backup password", true, ""}};
    return req;
}

std::string accountDetailsText(const Json& info) {
    const Json& billing = member(info, "billing");
    // Stands in when "billing" is not an object. It needs a name because `b` is a reference: both
    // branches of the conditional are const Json lvalues, so nothing is copied and `none` must
    // live as long as `b`.
    const Json none = Json::object();
    const Json& b = billing.is_object() ? billing : none;
    return "Email: " + str(b, "email") + "\r\nSubscription: " + str(b, "status") +
           "\r\n\r\nAccount and passkey changes open securely in your browser.";
}

std::string linkedDevicesText(const Json& answer) {
    std::string text;
    for (const Json& device : linkedDevicesOf(answer)) {
        std::string name = strOr(device, "label", "");
        // Trimming only decides whether the label is blank; a label with text is shown untrimmed.
        // With label "  " and device_label "Phone", the line reads "Phone".
        if (trimSpace(name).empty()) name = strOr(device, "device_label", "Linked device");
        text += "\u2022 " + name;
        // Compared with the JSON boolean, so a string "true" does not mark the device.
        if (member(device, "current") == Json(true)) text += " (this device)";
        text += "\r\n";
    }
    return text.empty() ? "No linked devices found." : text;
}

std::string recoveryText(const Json& answer, bool copied) {
    const std::string code = str(answer, "recovery_code");
    std::string text = "Recovery code:\r\n" + code + "\r\n\r\nLinked devices: " + str(answer, "linked_devices");
    // Only a code that is on the clipboard is said to be there.
    if (!code.empty())
        text += copied ? "\r\n\r\nThe recovery code was copied to the clipboard."
                       : "\r\n\r\nThe recovery code could not be copied: another program is using the clipboard.";
    return text;
}

// Works in up to two rounds: the first asks for the sign-in status, the second sends the password
// and is skipped when the status is already recent. Any failure or a cancelled form ends the chain
// without calling `operation`.
void requireRecent(App& app, std::function<void(App&)> operation) {
    async(
        app,
        [client = app.client]() -> Result<bool> {
            auto status = client->api("auth_recent_status");
            if (!status) return std::unexpected(status.error());
            return recentAuthOf(*status);
        },
        [&app, operation = std::move(operation)](Result<bool> recent) {
            if (!recent) return box(app, "Verify Your Identity", recent.error().message(), true);
            if (*recent) return operation(app);
            formReq req = verifyIdentityForm();
            FormResult result = runForm(app, req);
            if (result.Cancel || !result.Values) return;
            // The password moves into the work function, which is mutable so that it can clear its
            // copy once reauth returns, whether or not the check succeeded. The completion
            // function holds its own copy of `operation`, because it runs after the enclosing one
            // has returned.
            async(
                app,
                [client = app.client, password = takeValue(result, "password")]() mutable {
                    auto checked = client->reauth(password);
                    password.clear();
                    return checked;
                },
                [&app, operation](Result<Json> checked) {
                    if (!checked) return box(app, "Verify Your Identity", checked.error().message(), true);
                    operation(app);
                });
        });
}

void manageAccount(App& app) {
    async(
        app, [client = app.client] { return client->account("info"); },
        [&app](Result<Json> info) {
            if (!info) return box(app, "Manage Account", info.error().message(), true);
            box(app, "Manage Account", accountDetailsText(*info), false);
            // Reached only when the details were fetched; a failed request opens no page. kOrigin
            // is a string_view, so it becomes a string before the path is appended.
            openURL(app.host, std::string(kOrigin) + "/account/");
        });
}

void recoverySyncVerified(App& app) {
    actionThenShow(app, "recovery_info", "Recovery and Sync", [](App& a, const Json& answer) {
        // Copying comes before the text is built, since recoveryText reports whether it worked.
        // The deadline is on the steady clock, so changing the system time does not move it.
        const bool copied = copyForAWhile(a, str(answer, "recovery_code"),
                                          std::chrono::steady_clock::now() + kCredentialClipboardLife);
        box(a, "Recovery and Sync", recoveryText(answer, copied), false);
    });
}

void linkedDevices(App& app) {
    actionThenShow(app, "linked_devices", "Linked Devices",
                   [](App& a, const Json& answer) { box(a, "Linked Devices", linkedDevicesText(answer), false); });
}

void linkNewDeviceVerified(App& app) {
    actionThenShow(app, "create_web_link", "Link New Device", [](App& a, const Json& answer) {
        const std::string code = linkCodeOf(answer);
        // The copy is tried before the form is made, because its label states the outcome.
        const bool copied = copyForAWhile(a, code, std::chrono::steady_clock::now() + kCredentialClipboardLife);
        formReq req = linkCodeForm(code, copied);
        (void)runForm(a, req); // whatever the answer, nothing more happens
    });
}

void removeOtherDevices(App& app) {
    // The question comes before the identity check, so declining it makes no service call and asks
    // for no password.
    if (!ask(app.host, app.hwnd, "Remove Other Devices",
             "Sign out all other browsers and apps? This device and linked TV devices remain linked."))
        return;
    requireRecent(app, [](App& a) {
        actionThenShow(a, "revoke_other_web_devices", "Linked Devices", [](App& b, const Json&) {
            box(b, "Linked Devices", "Other browsers and apps have been removed.", false);
        });
    });
}

void exportBackupVerified(App& app) {
    formReq req = exportBackupForm();
    FormResult result = runForm(app, req);
    if (result.Cancel || !result.Values) return;
    Secret password = takeValue(result, "password");
    // Compared before the file dialog opens, so a mismatch ends the command before a place to save
    // is asked for.
    if (password != takeValue(result, "confirm")) return box(app, "Backup", "Passwords do not match.", true);
    const FileChoice file = fileDialog(app.host, app.hwnd, true, "Save Encrypted Backup", todaysBackupName());
    if (!file.chosen) return;
    async(
        app,
        [client = app.client, password = std::move(password), path = pathFromUtf8(file.path)]() mutable -> Result<void> {
            // The password is cleared before the result is examined, which covers success and
            // failure alike. A failed export returns before saveBackupFile, so that call never
            // gets missing bytes.
            auto bytes = client->exportBackup(password);
            password.clear();
            if (!bytes) return std::unexpected(bytes.error());
            return saveBackupFile(path, *bytes);
        },
        [&app](Result<void> saved) {
            if (!saved) return box(app, "Backup", saved.error().message(), true);
            box(app, "Backup", "Encrypted backup saved.", false);
        });
}

void importBackupVerified(App& app) {
    // The file is chosen first here, the reverse of the export, so cancelling the dialog means no
    // password is asked for.
    const FileChoice file = fileDialog(app.host, app.hwnd, false, "Import Encrypted Backup", "");
    if (!file.chosen) return;
    formReq req = importBackupForm();
    FormResult result = runForm(app, req);
    if (result.Cancel || !result.Values) return;
    async(
        app,
        [client = app.client, password = takeValue(result, "password"), path = pathFromUtf8(file.path)]() mutable {
            auto imported = client->importBackup(path, password);
            password.clear();
            return imported;
        },
        [&app](Result<Json> imported) {
            if (!imported) return box(app, "Import Backup", imported.error().message(), true);
            box(app, "Import Backup", "Backup imported successfully.", false);
            // Only a successful import refreshes, after the message box call has returned.
            refresh(app);
        });
}

void importBackup(App& app) {
    requireRecent(app, importBackupVerified);
}
void exportBackup(App& app) {
    requireRecent(app, exportBackupVerified);
}
void recoverySync(App& app) {
    requireRecent(app, recoverySyncVerified);
}
void linkNewDevice(App& app) {
    requireRecent(app, linkNewDeviceVerified);
}

} // namespace velquin
