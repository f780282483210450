// The account commands over a stand-in service: the identity check, the account details, the
// devices and recovery code, and the backup flows with scripted dialogs.
#include "account/account.h"

#include "forms/file_dialog.h"
#include "session/host.h"
#include "tests/forms/form_rig.h"

#include <fstream>

namespace rig {
namespace {

// Fixture for the account flows. It replaces the host's clipboard, question and file dialog
// callbacks with ones that record what they were given and answer from the fields below, so a test
// sets a field, runs a flow, settles it and compares the records. The callbacks capture the
// fixture itself, so they hold only as long as it lives.
class Account : public FormTest {
  protected:
    // Holds only the texts the clipboard took. A refused copy leaves no entry, which lets a test
    // tell "tried and failed" from "copied".
    std::vector<std::string> copied;
    bool clipboardBusy = false; // another program holds the clipboard
    std::vector<std::string> questions;
    std::vector<std::string> dialogs; // "save Title initial" / "open Title initial"
    // The scripted answer to every question. It starts as No, so a test has to opt in before a
    // flow may go past its question.
    bool answerYes = false;
    // Left at its default it plays a cancelled dialog. A test that wants a file sets the path and
    // true.
    FileChoice chosenFile;

    void SetUp() override {
        FormTest::SetUp();
        Host& p = app.host;
        p.copyText = [this](WindowHandle, const std::string& text) {
            if (clipboardBusy) return false;
            copied.push_back(text);
            return true;
        };
        p.ask = [this](WindowHandle, const std::string& title, const std::string& q) {
            questions.push_back(title + ": " + q);
            return answerYes;
        };
        p.fileDialog = [this](WindowHandle, bool save, const std::string& title, const std::string& initial) {
            // The initial name is appended even when it is empty, so an open dialog without one is
            // recorded with a trailing space, as in "open Import Encrypted Backup ".
            dialogs.push_back(std::string(save ? "save " : "open ") + title + " " + initial);
            return chosenFile;
        };
        // Each test starts signed in with an empty list at revision r1.
        signIn(R"({"ok":true,"revision":"r1","items":[]})");
    }
    // The returned callback keeps a reference to the caller's counter, so the counter must outlive
    // the flow. The tests settle before it goes out of scope.
    std::function<void(App&)> recordRun(int& runs) {
        return [&runs](App&) { ++runs; };
    }
};

// Only the JSON value true counts as a recent session. The text "true", the number 1 and a missing
// field all lead to the password form, so a loosely typed answer can't skip the check.
TEST_F(Account, TheGateAsksForThePasswordUnlessTheSessionIsRecent) {
    struct Case {
        const char* name;
        const char* status;
        bool asks;
    };
    const Case cases[] = {
        {"JSON true", R"({"ok":true,"recent_auth":true})", false},
        {"the text true", R"({"ok":true,"recent_auth":"true"})", true},
        {"the number 1", R"({"ok":true,"recent_auth":1})", true},
        {"absent", R"({"ok":true})", true},
    };
    service->always("/passkey/", ok(R"({"ok":true})"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service->push("auth_recent_status", ok(c.status));
        // The list of forms grows over the whole loop, so each case compares against the length it
        // started from.
        const std::size_t forms = asked.size();
        // Queued even for the case that should ask nothing. If a form did open there it would be
        // answered, and the count of forms would show it.
        answers.push_back(submitted({{"password", " pass word "}}));
        int runs = 0;
        requireRecent(app, recordRun(runs));
        ASSERT_TRUE(settle());
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(asked.size(), forms + (c.asks ? 1 : 0));
        // The answer was not used up when no form opened. Left in the queue, it would be taken by
        // a later case.
        if (!c.asks) answers.clear();
    }
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0].title, "Verify Your Identity");
    EXPECT_EQ(asked[0].submit, "Continue");
    ASSERT_EQ(asked[0].fields.size(), 1u);
    EXPECT_TRUE(asked[0].fields[0].Secret);
    const auto checks = service->requests("/passkey/");
    // Three of the four cases ask, and each sends one password check.
    ASSERT_EQ(checks.size(), 3u);
    EXPECT_EQ(checks[0].body, (Json{{"op", "password_reauth"}, {"password", " pass word "}})); // as typed
}

// Three ways to stop before the continuation: cancelling sends no check and shows no box, a
// refused password shows the service's message, and a failed status request shows its message
// without opening the form.
TEST_F(Account, TheGateStopsOnCancelRefusalOrFailure) {
    struct Case {
        const char* name;
        Answer status;
        // Empty when the case should end before a form opens.
        std::optional<FormAnswer> form;
        // Empty when no password may be sent. It also sets the expected number of checks, one with
        // an answer here and none without.
        std::optional<Answer> check;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"form cancelled", ok(R"({"ok":true})"), cancelled(), std::nullopt, {}},
        {"wrong password", ok(R"({"ok":true})"), submitted({{"password", "x"}}),
         status(403, R"({"ok":false,"message":"That password is not correct."})"),
         {"error Verify Your Identity: That password is not correct."}},
        {"status refused", status(503, R"({"ok":false,"message":"Try again later."})"), std::nullopt, std::nullopt,
         {"error Verify Your Identity: Try again later."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The boxes are compared as a whole list, so those of the previous case have to go first.
        calls.clear();
        service->push("auth_recent_status", c.status);
        if (c.form) answers.push_back(*c.form);
        if (c.check) service->push("/passkey/", *c.check);
        const int checksBefore = service->count("/passkey/");
        int runs = 0;
        requireRecent(app, recordRun(runs));
        ASSERT_TRUE(settle());
        EXPECT_EQ(runs, 0);
        EXPECT_EQ(calls, c.boxes);
        EXPECT_EQ(service->count("/passkey/"), checksBefore + (c.check ? 1 : 0)); // one attempt only
    }
}

// A 401 differs from the 503 in the test above: it ends the session, so the app is no longer
// authenticated, and the continuation still doesn't run.
TEST_F(Account, AnExpiredSessionDuringTheCheckShowsSignIn) {
    service->push("auth_recent_status", status(401, R"({"ok":false})"));
    int runs = 0;
    requireRecent(app, recordRun(runs));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(app.authenticated);
    EXPECT_EQ(runs, 0);
}

TEST_F(Account, ManageAccountShowsTheDetailsThenOpensThePage) {
    service->push("/native/account/", ok(R"({"ok":true,"billing":{"email":"a@b.test","status":"active"}})"));
    manageAccount(app);
    ASSERT_TRUE(settle());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "info Manage Account: Email: a@b.test\r\nSubscription: active\r\n\r\n"
                        "Account and passkey changes open securely in your browser.");
    // Only the start and the end of the opened address are checked, which leaves the service's
    // origin out of the test.
    EXPECT_EQ(calls[1].rfind("open ", 0), 0u);
    EXPECT_TRUE(calls[1].ends_with("/account/"));

    calls.clear();
    // Billing that is text instead of an object gives empty details, not an error, and the box is
    // still shown.
    service->push("/native/account/", ok(R"({"ok":true,"billing":"none"})"));
    manageAccount(app);
    ASSERT_TRUE(settle());
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], "info Manage Account: Email: \r\nSubscription: \r\n\r\n"
                        "Account and passkey changes open securely in your browser.");

    calls.clear();
    service->push("/native/account/", unreachable());
    manageAccount(app);
    ASSERT_TRUE(settle());
    ASSERT_EQ(calls.size(), 1u); // the box, and no browser
    EXPECT_EQ(calls[0].rfind("error Manage Account: ", 0), 0u);
}

// An empty web_devices list falls back to devices. A label of blanks counts as missing, so
// device_label is tried next and then the default text. The entry 5 is no object and is skipped,
// which is why three entries give two lines.
TEST(AccountTexts, LinkedDevices) {
    struct Case {
        const char* name;
        const char* answer;
        std::string text;
    };
    const Case cases[] = {
        {"web devices empty, devices used", R"({"web_devices":[],"devices":[{"label":"Laptop"},{"label":"TV","current":true}]})",
         "\u2022 Laptop\r\n\u2022 TV (this device)\r\n"},
        {"label blank, then device_label, then the default",
         R"({"web_devices":[{"label":" ","device_label":"Phone"},{"label":"","device_label":""},5]})",
         "\u2022 Phone\r\n\u2022 Linked device\r\n"},
        {"current as text is not this device", R"({"web_devices":[{"label":"Desk","current":"true"}]})", "\u2022 Desk\r\n"},
        {"nothing at all", R"({"ok":true})", "No linked devices found."},
    };
    for (const auto& c : cases) EXPECT_EQ(linkedDevicesText(Json::parse(c.answer)), c.text) << c.name;
}

TEST_F(Account, RecoveryCodeIsCopiedAndShown) {
    service->push("recovery_info", ok(R"({"ok":true,"recovery_code":"RC-12","linked_devices":3})"));
    // The second answer has no code and gives the device count as text. The count is shown as it
    // came, while the clipboard is left alone.
    service->push("recovery_info", ok(R"({"ok":true,"linked_devices":"two"})"));
    recoverySyncVerified(app);
    ASSERT_TRUE(settle());
    recoverySyncVerified(app);
    ASSERT_TRUE(settle());
    EXPECT_EQ(copied, std::vector<std::string>{"RC-12"});
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "info Recovery and Sync: Recovery code:\r\nRC-12\r\n\r\nLinked devices: 3\r\n\r\n"
                         "The recovery code was copied to the clipboard.",
                         // nothing was copied, so nothing says it was
                         "info Recovery and Sync: Recovery code:\r\n\r\n\r\nLinked devices: two"}));
}

// When both fields are present link_code wins over code, and code alone is enough. The third
// request fails, so three runs give two copies, two forms and one error box.
TEST_F(Account, LinkCodeIsCopiedAndShownInLargePrint) {
    service->push("create_web_link", ok(R"({"ok":true,"link_code":"LINK-1","code":"OTHER"})"));
    service->push("create_web_link", ok(R"({"ok":true,"code":"CODE-2"})"));
    service->push("create_web_link", status(500, R"({"ok":false,"message":"No."})"));
    for (int i = 0; i < 3; ++i) {
        linkNewDeviceVerified(app);
        ASSERT_TRUE(settle());
    }
    EXPECT_EQ(copied, (std::vector<std::string>{"LINK-1", "CODE-2"}));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].title, "Link New Device");
    EXPECT_EQ(asked[0].submit, "Close");
    EXPECT_EQ(asked[0].fields[0].Key, "link_code_display");
    EXPECT_EQ(asked[0].fields[0].Label, "One-time linking code (copied to clipboard)");
    EXPECT_EQ(asked[1].fields[0].Value, "CODE-2");
    EXPECT_EQ(calls, std::vector<std::string>{"error Link New Device: No."});
    // Without a successful copy to report, the label is the plain one with no note in brackets.
    EXPECT_EQ(linkCodeForm("", false).fields[0].Label, "One-time linking code");
}

TEST_F(Account, ACodeTheClipboardRefusedIsNotSaidToBeCopied) {
    clipboardBusy = true;
    service->push("recovery_info", ok(R"({"ok":true,"recovery_code":"RC-12","linked_devices":3})"));
    service->push("create_web_link", ok(R"({"ok":true,"link_code":"LINK-1"})"));
    recoverySyncVerified(app);
    ASSERT_TRUE(settle());
    linkNewDeviceVerified(app);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(copied.empty());
    EXPECT_EQ(calls, std::vector<std::string>{"info Recovery and Sync: Recovery code:\r\nRC-12\r\n\r\nLinked devices: 3"
                                              "\r\n\r\nThe recovery code could not be copied: another program is using the clipboard."});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].fields[0].Label,
              "One-time linking code (could not be copied: another program is using the clipboard)");
    EXPECT_EQ(asked[0].fields[0].Value, "LINK-1") << "the code is still there to read";
}

TEST_F(Account, RemovingOtherDevicesAsksThenChecksIdentity) {
    // The scripted answer is still No here, so the flow has to end at the question.
    removeOtherDevices(app);
    ASSERT_TRUE(settle());
    EXPECT_EQ(questions, std::vector<std::string>{"Remove Other Devices: Sign out all other browsers and apps? "
                                                  "This device and linked TV devices remain linked."});
    EXPECT_EQ(service->count("auth_recent_status"), 0); // no identity check, no removal
    EXPECT_EQ(service->count("revoke_other_web_devices"), 0);

    answerYes = true;
    // A recent session lets the flow go on to the removal without a password form.
    service->push("auth_recent_status", ok(R"({"ok":true,"recent_auth":true})"));
    service->push("revoke_other_web_devices", ok(R"({"ok":true})"));
    removeOtherDevices(app);
    ASSERT_TRUE(settle());
    EXPECT_EQ(service->count("revoke_other_web_devices"), 1);
    EXPECT_EQ(calls, std::vector<std::string>{"info Linked Devices: Other browsers and apps have been removed."});
}

TEST_F(Account, ExportChecksThePasswordsThenAsksWhereToSave) {
    // The confirmation differs only by a trailing space, so the two are compared exactly and not
    // trimmed.
    answers.push_back(submitted({{"password", "a long backup password"}, {"confirm", "a long backup password "}}));
    exportBackupVerified(app);
    // Checked without settling first: the mismatch is reported before the call returns, and the
    // save dialog never opens.
    EXPECT_EQ(calls, std::vector<std::string>{"error Backup: Passwords do not match."});
    EXPECT_TRUE(dialogs.empty());

    calls.clear();
    answers.push_back(submitted({{"password", "pw"}, {"confirm", "pw"}}));
    exportBackupVerified(app); // the dialog is cancelled
    ASSERT_TRUE(settle());
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].rfind("save Save Encrypted Backup Velquin-Backup-", 0), 0u) << dialogs[0];
    EXPECT_TRUE(dialogs[0].ends_with(".velquin"));
    // Cancelling the save dialog is silent, and since it comes before any request, no export is
    // started on the service.
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(service->requests("/app/export/").empty());
}

TEST_F(Account, ExportWritesTheDownloadedBytes) {
    // The length is given because the data holds a NUL, at which a plain literal would stop after
    // three bytes. The literal is split so that the "bac" of "backup" isn't read as more hex
    // digits of \x01. That makes 5 + 12 = 17 bytes.
    const std::string bytes("VQB\0\x01" "backup bytes", 17);
    // Export takes two steps: the first answer names the download address, and the second request
    // fetches the bytes that go into the file.
    service->push("/app/export/", ok(R"({"ok":true,"download_url":"/app/export/abc"})"));
    service->push("/app/export/abc", ok(bytes));
    chosenFile = {(folder.path / "out.velquin").string(), true};
    answers.push_back(submitted({{"password", "pw"}, {"confirm", "pw"}}));
    exportBackupVerified(app);
    ASSERT_TRUE(settle());
    EXPECT_EQ(calls, std::vector<std::string>{"info Backup: Encrypted backup saved."});
    // Read in binary so that line-end translation can't hide a difference from the downloaded
    // bytes.
    std::ifstream in(folder.path / "out.velquin", std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, bytes);
}

// Import opens the file dialog first and the password form after it, the reverse of export. A
// refused import reports the service's message and leaves the list alone, and only the successful
// one reloads it.
TEST_F(Account, ImportSendsTheFileThenReloads) {
    const auto file = folder.path / "in.velquin";
    std::ofstream(file, std::ios::binary) << "backup";
    const int listsBefore = service->count("list");

    chosenFile = {};
    importBackupVerified(app); // the dialog is cancelled: no form either
    EXPECT_TRUE(asked.empty());

    chosenFile = {file.string(), true};
    service->push("/app/import/", status(400, R"({"ok":false,"message":"Wrong backup password."})"));
    service->push("/app/import/", ok(R"({"ok":true})"));
    service->always("list", ok(R"({"ok":true,"revision":"r2","items":[]})"));
    for (int i = 0; i < 2; ++i) {
        answers.push_back(submitted({{"password", "pw"}}));
        importBackupVerified(app);
        ASSERT_TRUE(settle());
    }
    EXPECT_EQ(dialogs, (std::vector<std::string>{"open Import Encrypted Backup ", "open Import Encrypted Backup ",
                                                 "open Import Encrypted Backup "}));
    std::erase(calls, "invalidate"); // the reloaded list's repaint
    EXPECT_EQ(calls, (std::vector<std::string>{"error Import Backup: Wrong backup password.",
                                               "info Import Backup: Backup imported successfully."}));
    // Two imports but one more list request, so the refused one did not reload.
    EXPECT_EQ(service->count("list"), listsBefore + 1);
    EXPECT_EQ(asked[0].title, "Import Encrypted Backup");
}

TEST(FileDialog, FiltersAndNameBuffer) {
    constexpr char16_t kFilters[] = u"Velquin backup (*.velquin)\0*.velquin\0All files (*.*)\0*.*\0\0";
    // The array ends in the two NULs written out plus the one the compiler adds. Taking one off
    // the size drops only the added one, so the expected text keeps the double NUL that ends a
    // filter list.
    EXPECT_EQ(backupFilters(), std::u16string(kFilters, std::size(kFilters) - 1));
    EXPECT_EQ(multiW({}), std::u16string(1, u'\0'));
    const std::u16string empty = fileNameBuffer("");
    // The buffer has the same full size whatever the name, with NULs filling the rest.
    EXPECT_EQ(empty.size(), kFileNameUnits);
    EXPECT_EQ(empty.find_first_not_of(u'\0'), std::u16string::npos);
    const std::u16string name = u"Velquin-Backup-2026-12-15.velquin";
    // Compares one unit more than the name, to see that a NUL follows it directly.
    EXPECT_EQ(fileNameBuffer("Velquin-Backup-2026-12-15.velquin").substr(0, name.size() + 1), name + u'\0');
    // A name longer than the buffer is cut to one unit less than its size, which leaves the last
    // unit for the NUL.
    const std::u16string full = fileNameBuffer(std::string(40000, 'a'));
    EXPECT_EQ(full.size(), kFileNameUnits);
    EXPECT_EQ(full[kFileNameUnits - 2], u'a');
    EXPECT_EQ(full[kFileNameUnits - 1], u'\0'); // always ends in a NUL
}

} // namespace
} // namespace rig
