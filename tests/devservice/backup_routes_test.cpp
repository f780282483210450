// Export, download and import of encrypted backups through the handler.
#include <gtest/gtest.h>

#include "tests/devservice/service_test_support.h"
#include "tools/devservice/backup_crypto.h"

namespace devservice::testing {
namespace {

constexpr std::string_view kBackupPassword = "fifteen chars!!"; // exactly 15

// Signs in before each test and offers the export and import steps as helpers, so a test can vary
// the password, the form token or the file and leave the rest correct.
struct Backups : ::testing::Test {
    void SetUp() override { ASSERT_EQ(h.login().status, 200); }

    // Builds the request a page under /app/ would send, with the body left for the caller. The
    // header token is the session's real one, so a test that forges the token does it in the form
    // field alone.
    Request browserPost(std::string target) {
        Request r = makeRequest("POST", std::move(target), "");
        r.headers = {{"Cookie", h.cookie},
                     {"Origin", std::string(kOrigin)},
                     {"Referer", std::string(kOrigin) + "/app/"},
                     {"X-CSRF-Token", h.csrf}};
        return r;
    }
    Response exportWith(std::string_view password, std::string_view formToken) {
        Request r = browserPost("/app/export/");
        r.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
        // Both values are percent-encoded because characters such as "&", "+" or the bytes of "é"
        // would otherwise be misread or altered when the form is decoded.
        r.body = "backup_password=" + percentEncode(password) + "&csrf=" + percentEncode(formToken);
        return h.send(r);
    }
    // Export takes two requests: the POST prepares the file and answers with its address, and the
    // GET fetches the bytes. The checks are EXPECT because ASSERT returns without a value and
    // cannot be used in a function that returns a string.
    std::string download() {
        const Response prepared = exportWith(kBackupPassword, h.csrf);
        EXPECT_EQ(prepared.status, 200) << prepared.body;
        const std::string url = bodyOf(prepared).value("download_url", "");
        EXPECT_TRUE(url.starts_with("/app/export/")) << url;
        const Response file = h.get(url);
        EXPECT_EQ(file.status, 200);
        EXPECT_EQ(file.header("Content-Type"), "application/octet-stream");
        return file.body;
    }
    // Fills in the already parsed parts instead of encoding a multipart body. Without a mode the
    // part is left out altogether, so the service's default applies.
    Response importFile(const std::string& bytes, std::string_view password, std::string mode = "") {
        Request r = browserPost("/app/import/");
        r.multipart = true;
        r.parts = {{"csrf", "", "", h.csrf},
                   {"backup_password", "", "", std::string(password)},
                   {"backup", "Velquin-Backup.velquin", "application/octet-stream", bytes}};
        if (!mode.empty()) r.parts.push_back({"mode", "", "", mode});
        return h.send(r);
    }
    std::size_t itemCount() { return bodyOf(h.api({{"action", "list"}}))["items"].size(); }

    Harness h;
};

TEST_F(Backups, ExportedFileDecryptsToEveryCodeWithItsSecret) {
    const std::string file = download();
    const auto plain = decryptBackup(file, kBackupPassword);
    ASSERT_TRUE(plain.has_value()) << plain.error().message;
    const json document = json::parse(*plain);
    ASSERT_EQ(document["items"].size(), 3u);
    // The opened document holds the secrets as readable text, so the encryption around it is what
    // protects them.
    EXPECT_EQ(document["items"][0]["secret"], kRfcSecret);
    EXPECT_EQ(document["items"][2]["title"], "Café Zürich");
}

TEST_F(Backups, ExportNeedsALongPasswordTheFormTokenAndARecentSignIn) {
    // This password has fourteen characters, one fewer than kBackupPassword, which is accepted.
    EXPECT_EQ(bodyOf(exportWith("fourteen chars", h.csrf))["error"], "weak_password");
    // Fifteen characters, fewer bytes would not do: counted as characters.
    EXPECT_EQ(exportWith("ééééééééééééééé", h.csrf).status, 200);
    EXPECT_EQ(bodyOf(exportWith(kBackupPassword, "forged"))["error"], "csrf_invalid");
    // Comes last because the moved clock affects every later request. The session itself is still
    // accepted after six minutes; just the recent sign-in has lapsed, hence reauth_required.
    h.advance(6 * 60 * 1000);
    EXPECT_EQ(bodyOf(exportWith(kBackupPassword, h.csrf))["error"], "reauth_required");
}

TEST_F(Backups, DownloadBelongsToItsAccountAndAnotherSessionCannotTakeIt) {
    const Response prepared = exportWith(kBackupPassword, h.csrf);
    const std::string url = bodyOf(prepared)["download_url"];
    // Signing in to the other account replaces the cookie in h, so the next GET asks as that
    // account. The file has not been fetched yet, so the 404 cannot come from a link that was
    // already used.
    ASSERT_EQ(h.login("other@velquin.test", "other password 2").status, 200);
    EXPECT_EQ(h.get(url).status, 404);
}

TEST_F(Backups, ImportMergesByDefaultAndReplacesOnRequest) {
    const std::string file = download();
    // The file holds entries 1, 2 and 3, while the account now holds 1, 3 and "Kept". Merging
    // skips the two it already has and adds one, which makes four. Replacing drops "Kept" and
    // leaves the three from the file.
    ASSERT_EQ(h.api({{"action", "delete"}, {"id", 2}}).status, 200);
    ASSERT_EQ(h.api({{"action", "add"}, {"title", "Kept"}, {"secret", "MFRGGZDFMZTWQ2LK"}}).status, 200);

    Response merged = importFile(file, kBackupPassword);
    ASSERT_EQ(merged.status, 200) << merged.body;
    EXPECT_EQ(bodyOf(merged)["imported"], 1); // only the deleted one comes back
    EXPECT_EQ(bodyOf(merged)["skipped"], 2);
    EXPECT_EQ(itemCount(), 4u);

    Response replaced = importFile(file, kBackupPassword, "replace");
    ASSERT_EQ(replaced.status, 200) << replaced.body;
    EXPECT_EQ(itemCount(), 3u);
}

TEST_F(Backups, ImportRefusesAWrongPasswordOrADamagedFileAndChangesNothing) {
    const std::string file = download();
    std::string damaged = file;
    // A changed byte in the middle leaves the start of the file intact, so it is still recognised
    // as a backup and fails when it is decrypted.
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x40);
    struct Case {
        std::string bytes;
        std::string password;
        const char* error;
    };
    // The wrong password has the right length and differs in its last character. A file cut to 30
    // bytes is refused as malformed before the password matters, and an absent file or password
    // has an error of its own.
    const Case cases[] = {
        {file, "fifteen chars!?", "wrong_password_or_damaged"},
        {damaged, std::string(kBackupPassword), "wrong_password_or_damaged"},
        {file.substr(0, 30), std::string(kBackupPassword), "invalid_backup"},
        {"not a backup at all, just some text that is long enough", std::string(kBackupPassword),
         "invalid_backup"},
        {"", std::string(kBackupPassword), "missing_file"},
        {file, "", "missing_password"},
    };
    for (const auto& c : cases) {
        const Response r = importFile(c.bytes, c.password);
        EXPECT_EQ(r.status, 400) << c.error;
        EXPECT_EQ(bodyOf(r)["ok"], false);
        EXPECT_EQ(bodyOf(r)["error"], c.error);
        EXPECT_FALSE(bodyOf(r).value("message", "").empty());
    }
    // The imports above use the default merge, so the count would have grown if one of them had
    // added entries.
    EXPECT_EQ(itemCount(), 3u);
}

TEST_F(Backups, ImportChecksTheFormTokenLikeEveryStateChange) {
    const std::string file = download();
    Request r = browserPost("/app/import/");
    r.multipart = true;
    // The password, the file and the header token are all correct, so the forged form field is the
    // one thing that can cause the refusal.
    r.parts = {{"csrf", "", "", "forged"},
               {"backup_password", "", "", std::string(kBackupPassword)},
               {"backup", "b.velquin", "application/octet-stream", file}};
    EXPECT_EQ(bodyOf(h.send(r))["error"], "csrf_invalid");
}

} // namespace
} // namespace devservice::testing
