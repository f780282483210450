// The account commands in the real window against the stand-in service: the identity check,
// the recovery code, linking and listing devices, and a backup exported to a file and imported
// back. Boxes, questions and file dialogs are scripted; forms are played from a second thread.
#include "menus/menu_model.h"
#include "service/text_win.h"
#include "tests/forms/form_driver_win.h"

#include <filesystem>
#include <fstream>

namespace velquin {
namespace {

using testsupport::Driver;

using testsupport::clipboardText;

std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr wchar_t kBackupPassword[] = L"correct horse battery staple";

class AccountFlows : public ScriptedWindowTest {
  protected:
    void endRecentSignIn() { ASSERT_TRUE(boolv(service->call("POST", "/__control/end-recent-auth", Json{{"all", true}}), "ok")); }
    std::size_t logged(std::string_view path) { return service->requests(path).size(); }
    bool noForm() { return !findForm(nullptr) && IsWindowEnabled(app->hwnd); }
    // Fills the form titled `title` with `values` (one per field, in order) and presses `button`.
    Driver fill(const wchar_t* title, std::vector<std::wstring> values, int button = kFormSubmit) {
        return Driver([title, values = std::move(values), button] {
            HWND form = waitForForm(title);
            if (!form) return;
            for (std::size_t i = 0; i < values.size(); ++i)
                typeInto(GetDlgItem(form, kFormFieldFirst + static_cast<int>(i)), values[i]);
            click(GetDlgItem(form, button));
        });
    }
};

TEST_F(AccountFlows, ARecentSessionShowsAndCopiesTheRecoveryCodeWithoutAsking) {
    startSignedIn();
    command(cmd::RecoverySync);
    ASSERT_TRUE(run([&] { return answers.boxCount() == 1; }));
    const std::string box = answers.lastBox();
    EXPECT_EQ(box.rfind("Recovery and Sync: Recovery code:\r\nVQRC-7H2K-9MXD-4PLW\r\n\r\nLinked devices: ", 0), 0u) << box;
    EXPECT_TRUE(box.ends_with("The recovery code was copied to the clipboard."));
    EXPECT_EQ(clipboardText(), "VQRC-7H2K-9MXD-4PLW");
    EXPECT_EQ(logged("/passkey/"), 0u); // no password asked
}

TEST_F(AccountFlows, AnOldSessionAsksForThePasswordOnce) {
    startSignedIn();
    endRecentSignIn();
    struct Attempt {
        const char* name;
        std::wstring password;
        int button;
        std::size_t checks;
        const char* box; // the box that ends the attempt, or null when the link form opens
    };
    const Attempt attempts[] = {
        {"cancelled", L"", kFormCancel, 0, nullptr},
        {"wrong password", L"not it", kFormSubmit, 1, "Verify Your Identity: The password is not correct."},
        {"right password", L"velquin-demo-2fa", kFormSubmit, 2, nullptr},
    };
    for (const auto& a : attempts) {
        SCOPED_TRACE(a.name);
        const std::size_t boxes = answers.boxCount();
        command(cmd::LinkNewDevice);
        Driver password = fill(L"Verify Your Identity", {a.password}, a.button);
        ASSERT_TRUE(run([&] { return password.finished() && noForm() && logged("/passkey/") == a.checks; }));
        if (a.box) {
            ASSERT_TRUE(run([&] { return answers.boxCount() == boxes + 1; }));
            EXPECT_EQ(answers.lastBox(), a.box);
        } else if (a.button == kFormSubmit) {
            // The link form shows the code that is now on the clipboard.
            std::string shown;
            Driver link([&] {
                HWND form = waitForForm(L"Link New Device");
                if (!form) return;
                wchar_t text[128] = {};
                GetWindowTextW(GetDlgItem(form, kFormFieldFirst), text, 128);
                shown = narrow(text);
                click(GetDlgItem(form, kFormSubmit));
            });
            ASSERT_TRUE(run([&] { return link.finished() && noForm(); }));
            EXPECT_FALSE(shown.empty());
            EXPECT_EQ(clipboardText(), shown);
        } else {
            idle(300);
            EXPECT_EQ(answers.boxCount(), boxes);
        }
    }
}

TEST_F(AccountFlows, DevicesAreListedAndRemovalAnsweredNoSendsNothing) {
    startSignedIn();
    command(cmd::LinkedDevices);
    ASSERT_TRUE(run([&] { return answers.boxCount() == 1; }));
    EXPECT_EQ(answers.lastBox().rfind("Linked Devices: \u2022 ", 0), 0u) << answers.lastBox();
    EXPECT_NE(answers.lastBox().find(" (this device)"), std::string::npos);

    const auto before = service->logged().size();
    command(cmd::RemoveOtherDevices); // the scripted question answers No
    idle(500);
    ASSERT_EQ(answers.questions.size(), 1u);
    EXPECT_EQ(service->logged().size(), before);
}

TEST_F(AccountFlows, BackupExportedToAFileAndImportedBack) {
    startSignedIn();
    const auto file = folder / "codes.velquin";
    std::filesystem::create_directories(folder);
    answers.file = {narrow(file.wstring()), true};

    // A download that breaks off leaves a file already there exactly as it was.
    std::ofstream(file, std::ios::binary) << "the previous backup";
    service->fault(Json{{"path", "/app/export/*"}, {"method", "GET"}, {"mode", "drop"}});
    command(cmd::ExportBackup);
    Driver broken = fill(L"Export Encrypted Backup", {kBackupPassword, kBackupPassword});
    ASSERT_TRUE(run([&] { return broken.finished() && answers.boxCount() == 1; }));
    EXPECT_EQ(answers.lastBox().rfind("Backup: ", 0), 0u);
    EXPECT_NE(answers.lastBox(), "Backup: Encrypted backup saved.");
    EXPECT_EQ(fileBytes(file), "the previous backup");
    ASSERT_EQ(answers.dialogs.size(), 1u);
    EXPECT_EQ(answers.dialogs[0].rfind("save Save Encrypted Backup Velquin-Backup-", 0), 0u);

    command(cmd::ExportBackup);
    Driver good = fill(L"Export Encrypted Backup", {kBackupPassword, kBackupPassword});
    ASSERT_TRUE(run([&] { return good.finished() && answers.boxCount() == 2; }));
    EXPECT_EQ(answers.lastBox(), "Backup: Encrypted backup saved.");
    const std::string saved = fileBytes(file);
    EXPECT_GT(saved.size(), 100u);
    EXPECT_EQ(saved.find("Northwind"), std::string::npos); // encrypted, not the list in the clear

    // Delete a code, then import the file: the code is back and the cards are reloaded.
    const std::size_t count = app->items.size();
    const Json id = member(*app->items.front(), "id");
    const std::string title = str(*app->items.front(), "title");
    ASSERT_TRUE(app->client->api("delete", Json{{"id", id}}).has_value());
    command(cmd::Refresh);
    ASSERT_TRUE(run([&] { return app->items.size() == count - 1; }));

    for (const auto& [password, box] : {std::pair{L"a wrong backup password", "Import Backup: "},
                                        std::pair{kBackupPassword, "Import Backup: Backup imported successfully."}}) {
        const std::size_t boxes = answers.boxCount();
        command(cmd::ImportBackup);
        Driver import = fill(L"Import Encrypted Backup", {password});
        ASSERT_TRUE(run([&] { return import.finished() && answers.boxCount() == boxes + 1; }));
        EXPECT_EQ(answers.lastBox().rfind(box, 0), 0u) << answers.lastBox();
    }
    EXPECT_NE(answers.boxes[2], "Import Backup: Backup imported successfully."); // the wrong password's message
    ASSERT_TRUE(run([&] { return app->items.size() == count; }));
    bool back = false;
    for (const auto& item : app->items) back = back || str(*item, "title") == title;
    EXPECT_TRUE(back) << title;
}

} // namespace
} // namespace velquin
