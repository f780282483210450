// The two backup transfers over the scripted transport, and the backup file on disk.
#include "fakes.h"
#include "service/backup.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace velquin;
using fakes::json;
namespace fs = std::filesystem;

// Request URLs, Origin and Referer are compared with strings built on this value, so it has to
// equal the address that the Rig gives its client, without a trailing slash.
const std::string kOrigin = "https://svc.example.test";

// A client whose session check handed it the CSRF token `token`.
std::unique_ptr<APIClient> signedIn(fakes::Rig& rig, const std::string& token = "tok") {
    // The session reply is queued before resume() runs, since the scripted transport can only
    // answer with what was pushed earlier. Replies for the transfer itself are pushed after this
    // helper returns, so they cannot be used up by the session check.
    auto client = rig.client();
    rig.service->push(json(200, Json{{"ok", true}, {"csrf", token}}.dump()));
    EXPECT_TRUE(client->resume());
    return client;
}

// What was sent after the session check.
std::vector<HttpRequest> transfers(fakes::Rig& rig) {
    // Needs a rig that went through signedIn(): the first request is dropped as the session check,
    // and erasing the first element of an empty vector is undefined.
    auto sent = rig.service->requests();
    sent.erase(sent.begin());
    return sent;
}

// Gives the session file as plain text. A file that does not unprotect yields an empty string
// instead of failing the test by itself.
std::string unsealedSessionFile(fakes::Rig& rig) {
    auto opened = fakes::protection(rig.prot).unprotect(fakes::readFile(rig.sessionFile()));
    return opened ? *opened : std::string();
}

// Lists one level, names without their folder. The set makes two listings comparable, because
// directory_iterator promises no order.
std::set<std::string> folderListing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(pathToUtf8(e.path().filename()));
    return names;
}

// ---- Export ------------------------------------------------------------------------------

TEST(ExportBackup, PostsTheFormThenDownloadsTheBytesUnchanged) {
    fakes::Rig rig;
    // The token holds "/", "+" and "=", which have to be percent-encoded in the form body but go
    // as they are in the X-CSRF-Token header. A plain "tok" could not tell the two apart.
    auto client = signedIn(rig, "t/k+=");
    rig.service->push(
        json(200, R"({"ok":true,"download_url":"/app/export/abc123"})", {{"Set-Cookie", "dl=1; Path=/"}}));
    // The length is passed explicitly because a string made from the bare literal would stop at
    // the NUL after "VQB". The CR LF, the 0xFF and the dashes show up a client that treats the
    // download as text.
    const std::string backup("VQB\0\x01\xff\r\n--end\0", 13);
    rig.service->push(json(200, backup));

    auto bytes = client->exportBackup("pa ss&w=rd+%\xc3\xbc");
    ASSERT_TRUE(bytes) << bytes.error().text;
    EXPECT_EQ(*bytes, backup);

    const auto sent = transfers(rig);
    ASSERT_EQ(sent.size(), 2u);
    const HttpRequest& form = sent[0];
    EXPECT_EQ(form.method, "POST");
    EXPECT_EQ(form.url, kOrigin + "/app/export/");
    // Form encoding turns the space into "+", so the password's own "+" must become %2B, or the
    // service would read it as a space. "&" and "=" become %26 and %3D to keep them from splitting
    // the field, and the two UTF-8 bytes of the last letter are escaped one by one as %C3%BC.
    EXPECT_EQ(form.body, "backup_password=pa+ss%26w%3Drd%2B%25%C3%BC&csrf=t%2Fk%2B%3D");
    const std::vector<std::pair<std::string, std::string>> headers{
        {"Content-Type", "application/x-www-form-urlencoded"},
        {"Accept", "application/json"},
        {"User-Agent", "VelquinWindowsNative/1.0.1"},
        {"Origin", kOrigin},
        {"Referer", kOrigin + "/app/"},
        {"X-CSRF-Token", "t/k+="}};
    // headerValues() is compared with a vector of one element, so a header that is sent twice
    // fails just as a missing one does.
    for (const auto& [name, value] : headers)
        EXPECT_EQ(headerValues(form.headers, name), std::vector<std::string>{value}) << name;

    const HttpRequest& download = sent[1];
    EXPECT_EQ(download.method, "GET");
    EXPECT_EQ(download.url, kOrigin + "/app/export/abc123");
    EXPECT_TRUE(download.body.empty());
    // The download is a bare GET. The CSRF token and the headers that belong to the form post must
    // not travel with it.
    for (const char* own : {"Content-Type", "Origin", "Referer", "X-CSRF-Token"})
        EXPECT_TRUE(headerValues(download.headers, own).empty()) << own;
    // The jar keeps the export's cookies for this run; the session file does not take them.
    EXPECT_NE(headerValue(download.headers, "Cookie").find("dl=1"), std::string::npos);
    EXPECT_EQ(unsealedSessionFile(rig).find("dl"), std::string::npos);
}

// One row of the table below. The number of replies is also the number of requests the client may
// make after signing in, which is how a row states whether the download is attempted.
struct ExportFailure {
    const char* name;
    std::vector<fakes::Reply> replies; // the export reply, then the download's when there is one
    const char* text;
    ErrorKind kind;
};

// The reply starts as an empty 200, but sendError makes the send itself fail. The rows that use it
// expect the transport text and ErrorKind::transport, so the status underneath must not win.
fakes::Reply unreachable(const char* text) {
    fakes::Reply r = json(200, "");
    r.sendError = transportError(text);
    return r;
}

// A good first reply whose path lies in the export folder. Rows that begin with it get past the
// URL check and fail in the second request, the download.
const fakes::Reply kReady = json(200, R"({"ok":true,"download_url":"/app/export/t0k"})");

class ExportFailures : public testing::TestWithParam<ExportFailure> {};

TEST_P(ExportFailures, AreShownAsTheirTextAndNeverAsAnExpiredSession) {
    const ExportFailure& f = GetParam();
    fakes::Rig rig;
    auto client = signedIn(rig);
    // Pushed after signedIn(), whose own reply has to be the first one taken.
    for (const auto& r : f.replies)
        rig.service->push(r);
    auto result = client->exportBackup("a long backup password");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, f.text);
    EXPECT_EQ(result.error().kind, f.kind);
    // Holds for the 401 row as well: a refused export is a plain error, while an import answered
    // with 401 counts as an expired session.
    EXPECT_FALSE(isSessionError(result.error()));
    // Nothing outside the export folder is ever fetched; a refusal fetches nothing at all.
    EXPECT_EQ(transfers(rig).size(), f.replies.size());
}

// "ok" must be the JSON value true; the text "true" is a refusal. A message is shown exactly as
// sent, outer spaces included, unless it is blank, when the fixed text steps in. A full URL is
// refused even on the service's own host, and "/app/exports/x" because the slash after "export"
// belongs to the prefix. In "/app/export/%2E./../api/" the segment "%2E." decodes to "..", so the
// path climbs twice and ends at "/api/". The lambda supplies test names, which GoogleTest limits
// to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ExportFailures,
    testing::Values(
        ExportFailure{
            "not_json", {json(200, "<html>busy</html>")}, "invalid backup response", ErrorKind::plain},
        ExportFailure{
            "json_but_no_object", {json(200, "[true]")}, "invalid backup response", ErrorKind::plain},
        ExportFailure{"refused_with_message",
                      {json(400, R"({"ok":false,"message":" Too short. "})")},
                      " Too short. ",
                      ErrorKind::plain},
        ExportFailure{"refused_without_message",
                      {json(200, R"({"ok":false})")},
                      "Unable to prepare backup.",
                      ErrorKind::plain},
        ExportFailure{"refused_with_blank_message",
                      {json(403, R"({"ok":false,"message":" \t "})")},
                      "Unable to prepare backup.",
                      ErrorKind::plain},
        ExportFailure{"no_ok_member",
                      {json(200, R"({"download_url":"/app/export/x"})")},
                      "Unable to prepare backup.",
                      ErrorKind::plain},
        ExportFailure{"ok_only_as_text",
                      {json(200, R"({"ok":"true","download_url":"/app/export/x"})")},
                      "Unable to prepare backup.",
                      ErrorKind::plain},
        ExportFailure{"refused_as_401",
                      {json(401, R"({"ok":false,"message":"Sign in to continue."})")},
                      "Sign in to continue.",
                      ErrorKind::plain},
        ExportFailure{"full_url",
                      {json(200, R"({"ok":true,"download_url":"https://svc.example.test/app/export/x"})")},
                      "invalid backup URL",
                      ErrorKind::plain},
        ExportFailure{"path_elsewhere",
                      {json(200, R"({"ok":true,"download_url":"/app/exports/x"})")},
                      "invalid backup URL",
                      ErrorKind::plain},
        ExportFailure{"prefix_in_other_case",
                      {json(200, R"({"ok":true,"download_url":"/APP/export/x"})")},
                      "invalid backup URL",
                      ErrorKind::plain},
        ExportFailure{"dot_segments_out_of_the_folder",
                      {json(200, R"({"ok":true,"download_url":"/app/export/%2E./../api/"})")},
                      "invalid backup URL",
                      ErrorKind::plain},
        ExportFailure{
            "no_download_url", {json(200, R"({"ok":true})")}, "invalid backup URL", ErrorKind::plain},
        ExportFailure{"download_redirected",
                      {kReady, json(302, "", {{"Location", "/login/"}})},
                      "backup download failed (302)",
                      ErrorKind::plain},
        ExportFailure{"download_gone",
                      {kReady, json(404, R"({"ok":false})")},
                      "backup download failed (404)",
                      ErrorKind::plain},
        ExportFailure{"export_unreachable",
                      {unreachable("no route to host")},
                      "no route to host",
                      ErrorKind::transport},
        ExportFailure{"download_unreachable",
                      {kReady, unreachable("connection reset")},
                      "connection reset",
                      ErrorKind::transport}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExportBackup, TakesADownloadOfUpTo64MiBAndRefusesALongerOne) {
    // Tries both sides of the limit: 67,108,864 bytes pass and one more is refused. Each size gets
    // its own Rig, so neither scripted replies nor recorded requests carry over.
    for (const std::size_t size : {kMaxBackupSize, kMaxBackupSize + 1}) {
        fakes::Rig rig;
        auto client = signedIn(rig);
        rig.service->push(kReady);
        rig.service->push(json(200, std::string(size, 'b')));
        auto result = client->exportBackup("a long backup password");
        if (size <= kMaxBackupSize) {
            ASSERT_TRUE(result) << result.error().text;
            EXPECT_EQ(result->size(), size);
        } else {
            ASSERT_FALSE(result) << "a download cut at the limit is not a backup";
            // The parentheses hold the reason here and not a status as in "backup download failed
            // (404)", since the reply itself was a 200.
            EXPECT_EQ(result.error().text, "backup download failed (larger than 64 MiB)");
        }
    }
}

// ---- Import ------------------------------------------------------------------------------

std::string boundaryOf(const HttpRequest& r) {
    // Expects the boundary to be the last parameter and unquoted. Any other Content-Type gives an
    // empty string, which the caller's length check then reports.
    const std::string type = headerValue(r.headers, "Content-Type");
    const std::string prefix = "multipart/form-data; boundary=";
    return type.starts_with(prefix) ? type.substr(prefix.size()) : std::string();
}

TEST(ImportBackup, SendsTokenPasswordAndTheWholeFileAsMultipart) {
    fakes::Rig rig;
    auto client = signedIn(rig, "tok-1");
    // The folder name has a space and must not show up in the request; the part header carries
    // just the last component, "my backup.velquin".
    const fs::path folder = rig.folder.path / "sub folder";
    fs::create_directories(folder);
    const fs::path file = folder / "my backup.velquin";
    // Twelve bytes with a NUL at both ends, hence the explicit length. The "\r\n--" in the middle
    // looks like the start of a multipart delimiter, so the file also checks that its content is
    // neither cut nor escaped there.
    const std::string bytes("\0VQB\r\n--\r\n\xff\0", 12);
    fakes::writeFile(file, bytes);
    // Two replies for two imports of the same file. The second import exists to compare its
    // boundary with the first one's.
    rig.service->push(json(200, R"({"ok":true,"imported":2})"));
    rig.service->push(json(200, R"({"ok":true})"));

    auto reply = client->importBackup(file, "pass \"word\"\r\n");
    ASSERT_TRUE(reply) << reply.error().text;
    EXPECT_EQ(num(*reply, "imported"), 2);
    ASSERT_TRUE(client->importBackup(file, "pass \"word\"\r\n"));

    const auto sent = transfers(rig);
    ASSERT_EQ(sent.size(), 2u);
    const HttpRequest& r = sent[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.url, kOrigin + "/app/import/");
    // Content-Type is left out of this list because its boundary differs from run to run;
    // boundaryOf() takes it apart below.
    const std::vector<std::pair<std::string, std::string>> headers{
        {"Accept", "application/json"},
        {"User-Agent", "VelquinWindowsNative/1.0.1"},
        {"Origin", kOrigin},
        {"Referer", kOrigin + "/app/"},
        {"X-CSRF-Token", "tok-1"}};
    for (const auto& [name, value] : headers)
        EXPECT_EQ(headerValues(r.headers, name), std::vector<std::string>{value}) << name;
    const std::string b = boundaryOf(r);
    // Stops here when the boundary is missing or short, as the expected body below is built from
    // it.
    ASSERT_GE(b.size(), 16u) << headerValue(r.headers, "Content-Type");
    // The whole body is compared, which fixes the order of the parts: token, password, file. The
    // password keeps its quotes and line break because it stands in a part's content and not in a
    // header; of the two line breaks after it, the first is its own and the second belongs to the
    // delimiter. The last delimiter ends in an extra "--".
    EXPECT_EQ(r.body,
              "--" + b + "\r\nContent-Disposition: form-data; name=\"csrf\"\r\n\r\ntok-1\r\n" + "--" + b +
                  "\r\nContent-Disposition: form-data; name=\"backup_password\"\r\n\r\n" +
                  "pass \"word\"\r\n\r\n" + "--" + b +
                  "\r\nContent-Disposition: form-data; name=\"backup\"; filename=\"my backup.velquin\"\r\n" +
                  "Content-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n--" + b + "--\r\n");
    EXPECT_NE(boundaryOf(sent[1]), b) << "every import picks a fresh boundary";
}

TEST(ImportBackup, FileNameCannotBreakThePartHeader) {
    // Both names are UTF-8. The second is what must stand between the quotes of the filename
    // parameter.
    struct Case {
        std::string onDisk;
        std::string sent;
    };
    // The literal is split after \xbc because a hex escape swallows all hex digits that follow,
    // and the "be" of "ber" would be read as part of it.
    std::vector<Case> cases{{"Velquin-Backup-2024-01-02.velquin", "Velquin-Backup-2024-01-02.velquin"},
                            {"\xc3\xbc"
                             "ber.velquin",
                             "\xc3\xbc"
                             "ber.velquin"}};
#ifndef _WIN32 // names Windows does not allow
    // A bare quote would end the filename parameter early, so it is sent as %22.
    cases.push_back({"a\"b.velquin", "a%22b.velquin"});
    // CR and LF become %0D and %0A, which keeps "X-Part: evil" inside the quoted name. Sent raw,
    // the first line break would start a new header and the double one would end the part's
    // headers.
    cases.push_back({"x\r\nX-Part: evil\r\n\r\n.velquin", "x%0D%0AX-Part: evil%0D%0A%0D%0A.velquin"});
#endif
    for (const Case& c : cases) {
        fakes::Rig rig;
        auto client = signedIn(rig);
        // Goes through pathFromUtf8 because Windows reads a narrow string given to a path in the
        // local code page, not as UTF-8.
        const fs::path file = rig.folder.path / pathFromUtf8(c.onDisk);
        fakes::writeFile(file, "backup");
        // Makes sure that the file system took the odd name, so that a later failure is about the
        // request and not about the setup.
        ASSERT_TRUE(fs::exists(file)) << c.onDisk;
        rig.service->push(json(200, R"({"ok":true})"));
        ASSERT_TRUE(client->importBackup(file, "pw"));
        // Copied into a string because the vector returned by transfers() dies at the end of this
        // statement, and a view into it would dangle.
        const std::string body(transfers(rig).at(0).body.view());
        // The searched text runs without a gap from the filename to the end of the file's bytes,
        // so an extra header in between would break the match.
        EXPECT_NE(body.find("; filename=\"" + c.sent +
                            "\"\r\nContent-Type: application/octet-stream\r\n\r\nbackup\r\n"),
                  std::string::npos)
            << body;
    }
}

// When accepted is true the last three members are not looked at, and the status is checked only
// for ErrorKind::api. The values there are fillers in such rows.
struct ImportReply {
    const char* name;
    fakes::Reply reply;
    bool accepted;
    ErrorKind kind;
    int status;
    const char* text;
};

class ImportReplies : public testing::TestWithParam<ImportReply> {};

TEST_P(ImportReplies, FollowOkThenTheServicesMessage) {
    const ImportReply& c = GetParam();
    fakes::Rig rig;
    auto client = signedIn(rig);
    const fs::path file = rig.folder.path / "b.velquin";
    fakes::writeFile(file, "sealed bytes");
    rig.service->push(c.reply);
    auto result = client->importBackup(file, "pw");
    // The message picks the side the result really holds, as error() may not be read from a result
    // with a value. Being an ASSERT, it also guards the reads of error() below.
    ASSERT_EQ(result.has_value(), c.accepted) << (result ? result->dump() : result.error().text);
    if (c.accepted) return;
    EXPECT_EQ(result.error().kind, c.kind);
    EXPECT_EQ(result.error().text, c.text);
    if (c.kind == ErrorKind::api) {
        // The status is read through bareAPIError(), which is dereferenced only inside this
        // branch, where the kind is known to be api.
        EXPECT_EQ(bareAPIError(result.error())->Status, c.status);
        EXPECT_EQ(isSessionError(result.error()), c.status == 401);
    }
}

// A refusal in JSON keeps its status, even a 200. The redirect to /login/ arrives as 303 but is
// reported as 401 with the expiry text, as is a 401 without JSON; other replies that are not JSON
// become a plain error. The last row would be valid JSON with "ok" true if read whole: its padding
// alone is 8 << 20 = 8,388,608 characters, so the refusal comes from the size of the reply.
INSTANTIATE_TEST_SUITE_P(
    Table, ImportReplies,
    testing::Values(
        ImportReply{"imported", json(200, R"({"ok":true,"imported":3})"), true, ErrorKind::api, 0, ""},
        ImportReply{"refused_with_message", json(400, R"({"ok":false,"message":"Wrong backup password."})"),
                    false, ErrorKind::api, 400, "Wrong backup password."},
        ImportReply{"refused_with_blank_message", json(400, R"({"ok":false,"message":"  "})"), false,
                    ErrorKind::api, 400, "Unable to import backup."},
        ImportReply{"ok_only_as_text", json(200, R"({"ok":"true"})"), false, ErrorKind::api, 200,
                    "Unable to import backup."},
        ImportReply{"session_expired", json(401, R"({"ok":false,"message":"Sign in to continue."})"), false,
                    ErrorKind::api, 401, "Sign in to continue."},
        ImportReply{"session_expired_without_json", json(401, ""), false, ErrorKind::api, 401,
                    "Your session expired. Sign in again."},
        ImportReply{"sent_to_sign_in", json(303, "<html>", {{"Location", "/login/?next=/app/import/"}}),
                    false, ErrorKind::api, 401, "Your session expired. Sign in again."},
        ImportReply{"not_json", json(200, "<html>ok</html>"), false, ErrorKind::plain, 0,
                    "invalid backup response"},
        ImportReply{"gateway_page", json(502, "<html>Bad gateway</html>"), false, ErrorKind::plain, 0,
                    "invalid backup response"},
        ImportReply{"reply_past_8_MiB",
                    json(200, R"({"ok":true,"pad":")" + std::string(8 << 20, 'x') + "\"}"), false,
                    ErrorKind::plain, 0, "invalid backup response"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImportBackup, KeepsTheSessionCookiesOfItsReply) {
    fakes::Rig rig;
    auto client = signedIn(rig);
    const fs::path file = rig.folder.path / "b.velquin";
    fakes::writeFile(file, "sealed bytes");
    rig.service->push(json(200, R"({"ok":true})", {{"Set-Cookie", "sid=renewed; Path=/"}}));
    ASSERT_TRUE(client->importBackup(file, "pw"));
    // Searches the decrypted session file and not the jar, so the renewed cookie must have reached
    // the disk. Export replies differ: their cookies stay out of this file.
    EXPECT_NE(unsealedSessionFile(rig).find("renewed"), std::string::npos);
}

TEST(ImportBackup, RefusesWhatCannotBeABackupBeforeSendingAnything) {
    fakes::Rig rig;
    auto client = signedIn(rig);
    const fs::path big = rig.folder.path / "big.velquin";
    // resize_file() works on an existing file only, so an empty one is written first.
    fakes::writeFile(big, "");
    fs::resize_file(big, kMaxBackupSize + 1); // sparse: no disk or memory spent
    const fs::path folder = rig.folder.path / "a folder.velquin";
    fs::create_directories(folder);
    // One path that does not exist, one that is a folder despite its extension, and one file a
    // single byte over the limit.
    for (const fs::path& file : {rig.folder.path / "missing.velquin", folder, big}) {
        auto result = client->importBackup(file, "pw");
        ASSERT_FALSE(result) << pathToUtf8(file);
        EXPECT_EQ(result.error().kind, ErrorKind::file);
        // The error has to name the file by its last component, so that the user can tell which
        // choice was refused.
        EXPECT_NE(result.error().text.find(pathToUtf8(file.filename())), std::string::npos)
            << result.error().text;
    }
    EXPECT_TRUE(transfers(rig).empty());

    // Takes away the one byte too many. The same file must now pass, which ties the refusal above
    // to its size.
    fs::resize_file(big, kMaxBackupSize);
    rig.service->push(json(200, R"({"ok":true})"));
    ASSERT_TRUE(client->importBackup(big, "pw")) << "64 MiB exactly is still a backup";
    // The limit counts the bytes of the file. The request body is larger, as the other parts and
    // the delimiters come on top.
    EXPECT_GT(transfers(rig).at(0).body.size(), kMaxBackupSize);
}

TEST(Boundary, SkipsCandidatesThatOccurInAnyPart) {
    // Tried in order: "BND1" occurs in the first part, the empty string occurs in any text, "BND2"
    // occurs in the third part, and "BND3" is the first that fits.
    std::vector<std::string> candidates{"BND1", "", "BND2", "BND3"};
    std::size_t next = 0;
    // The return type is spelled out because the lambda would otherwise return a plain string and
    // not a Result. at() throws if more candidates are asked for than the list has.
    const auto source = [&]() -> Result<std::string> { return candidates.at(next++); };
    auto chosen = chooseBoundary({"file with BND1 inside", "token", "pw BND2"}, source);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, "BND3");

    // The one candidate this source offers is the part itself, so chooseBoundary() must give up
    // after a bounded number of tries instead of looping for good.
    const auto stuck = [&]() -> Result<std::string> { return std::string("x"); };
    EXPECT_FALSE(chooseBoundary({"x"}, stuck)) << "a source that never fits ends in an error";
    const auto broken = [&]() -> Result<std::string> { return std::unexpected(plainError("no entropy")); };
    auto failed = chooseBoundary({"x"}, broken);
    ASSERT_FALSE(failed);
    // An error of the source comes back with its own text and is not taken for a candidate that
    // did not fit.
    EXPECT_EQ(failed.error().text, "no entropy");

    auto a = randomBoundary();
    auto b = randomBoundary();
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    // With lower-case hex digits alone, the boundary can stand in the Content-Type header without
    // quotes, which is the form boundaryOf() reads.
    EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos) << *a;
}

// ---- The backup file ---------------------------------------------------------------------

TEST(SaveBackupFile, WritesEveryByteAndReplacesAnOlderFile) {
    fakes::TempFolder tmp;
    const fs::path target = tmp.path / "Velquin-Backup.velquin";
    // One MiB of a pattern that repeats after 251 bytes. As 251 does not divide any power of two,
    // a block that is dropped, repeated or swapped shifts the pattern and shows in the comparison.
    std::string first(1 << 20, '\0');
    for (std::size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<char>(i * 31 % 251);
    ASSERT_TRUE(saveBackupFile(target, first));
    EXPECT_EQ(fakes::readFile(target), first);
#ifndef _WIN32
    // Reading and writing for the owner and nothing for group or others. The test is limited to
    // systems with such permission bits.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);
#endif

    const std::string second("new\0backup", 10);
    // Ten bytes over a file of one MiB: a tail of the older content would show in the comparison.
    // The NUL in the middle must not end the write.
    ASSERT_TRUE(saveBackupFile(target, second));
    EXPECT_EQ(fakes::readFile(target), second);
    // Empty content is written like any other and gives a file of zero bytes, not an error.
    ASSERT_TRUE(saveBackupFile(target, ""));
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_EQ(folderListing(tmp.path), std::set<std::string>{"Velquin-Backup.velquin"})
        << "no temporary file left";
}

TEST(SaveBackupFile, AFailureLeavesWhatWasThereAndNoTemporaryFile) {
    fakes::TempFolder tmp;
    // A folder where the file should go: the temporary file is written, the rename fails.
    const fs::path folderTarget = tmp.path / "taken.velquin";
    fs::create_directories(folderTarget);
    fakes::writeFile(folderTarget / "inside", "keep");
    // The second target lies in a folder that does not exist, so not even the temporary file can
    // be created.
    std::vector<fs::path> targets{folderTarget, tmp.path / "no such folder" / "b.velquin"};
#ifndef _WIN32
    // A name just short of the system's limit: the file exists, its temporary sibling cannot.
    const fs::path longName = tmp.path / (std::string(240, 'n') + ".velquin");
    // The name has 240 + 8 = 248 characters, below the usual limit of 255, but leaves little room
    // for the longer name of a temporary file beside it.
    fakes::writeFile(longName, "old backup");
    ASSERT_EQ(fakes::readFile(longName), "old backup");
    targets.push_back(longName);
#endif
    // Taken once all the setup is done, so that any difference afterwards comes from
    // saveBackupFile().
    const auto before = folderListing(tmp.path);

    for (const fs::path& target : targets) {
        auto saved = saveBackupFile(target, "new bytes");
        ASSERT_FALSE(saved) << pathToUtf8(target);
        EXPECT_EQ(saved.error().kind, ErrorKind::file);
        EXPECT_FALSE(saved.error().text.empty());
    }
    EXPECT_EQ(folderListing(tmp.path), before);
    // The listing above shows only the top level, so the folder that stands in the file's place is
    // looked into separately.
    EXPECT_EQ(folderListing(folderTarget), std::set<std::string>{"inside"});
    EXPECT_EQ(fakes::readFile(folderTarget / "inside"), "keep");
#ifndef _WIN32
    EXPECT_EQ(fakes::readFile(longName), "old backup");
#endif
}

TEST(BackupName, IsTheLocalDateWithFixedWidths) {
    EXPECT_EQ(defaultBackupName(2024, 3, 7), "Velquin-Backup-2024-03-07.velquin");
    EXPECT_EQ(defaultBackupName(1999, 12, 31), "Velquin-Backup-1999-12-31.velquin");
    // The year is padded to four digits, as the month and day are to two. Names of equal width
    // sort by date when sorted as text.
    EXPECT_EQ(defaultBackupName(987, 1, 1), "Velquin-Backup-0987-01-01.velquin");
}

TEST(Wipe, ZeroesTheWholeBufferBeforeEmptyingIt) {
    // Must be longer than what std::string stores inside the object. A short text has no heap
    // buffer that could be examined afterwards.
    std::string secret = "a backup password long enough to live on the heap";
    // Shrinking keeps the buffer and its capacity, so wiping only the eight characters in size()
    // would miss the remaining text.
    secret.resize(8); // the tail still holds the rest of the password
    // Pointer and capacity are noted before the wipe, because the string is empty afterwards and
    // its size says nothing about the bytes behind it.
    const char* buffer = secret.data();
    const std::size_t capacity = secret.capacity();
    wipe(secret);
    EXPECT_TRUE(secret.empty());
    // Has to be an ASSERT: if the string had let go of this buffer, the next line would read freed
    // memory.
    ASSERT_EQ(secret.data(), buffer) << "the buffer is kept, so it can be inspected";
    EXPECT_EQ(std::string(buffer, capacity), std::string(capacity, '\0'));
}

} // namespace
