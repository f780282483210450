// The cookie session: session.json round trips, resume, sign-in, sign-out.
#include "fakes.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

namespace {

using namespace velquin;
using fakes::json;

// Undoes the fake protection: the mark is cut off and the remaining bytes are reversed, so a mark
// followed by "cba" gives "abc". A file without the mark comes back with "(not sealed) " in front,
// so a comparison with the expected JSON fails and its message shows what was really on disk.
std::string unsealed(const std::filesystem::path& p) {
    const std::string bytes = fakes::readFile(p);
    if (!bytes.starts_with(fakes::kSealMark)) return "(not sealed) " + bytes;
    const std::string inner = bytes.substr(fakes::kSealMark.size());
    return std::string(inner.rbegin(), inner.rend());
}

// The index counts the requests of the whole rig from 0, not those of one client, so a client made
// after a restart continues the numbering. at() throws when fewer requests were sent, which fails
// the test instead of reading past the end.
std::string cookieSent(fakes::Service& svc, std::size_t i) {
    return headerValue(svc.requests().at(i).headers, "Cookie");
}

TEST(SessionCodec, RoundTripsInTableOrderWithOptionalMembersLeftOut) {
    const std::vector<persistedCookie> cookies{
        {"sid", "abc", "/", "svc.example.test", true, true, Timestamp{1893456000, 0}},
        {"pref", "1", "", "", false, false, std::nullopt},
        {"frac", "2", "/app", "", false, true, Timestamp{1893456000, 250'000'000}}};
    // Empty strings and false flags are left out, so "pref" has neither path nor domain nor flags.
    // Its missing expiry is still written, as the zero time of year 1. 1893456000 seconds is
    // 2030-01-01T00:00:00Z, and 250'000'000 nanoseconds becomes ".25" with the trailing zeros
    // dropped.
    const auto text = encodeSessionCookies(cookies);
    ASSERT_TRUE(text);
    EXPECT_EQ(
        *text,
        R"([{"name":"sid","value":"abc","path":"/","domain":"svc.example.test","secure":true,)"
        R"("http_only":true,"expires":"2030-01-01T00:00:00Z"},)"
        R"({"name":"pref","value":"1","expires":"0001-01-01T00:00:00Z"},)"
        R"({"name":"frac","value":"2","path":"/app","http_only":true,"expires":"2030-01-01T00:00:00.25Z"}])");
    const auto back = decodeSessionCookies(*text);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 3u);
    EXPECT_EQ((*back)[0].Domain, "svc.example.test");
    EXPECT_TRUE((*back)[0].Secure);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ((*back)[0].Expires, (Timestamp{1893456000, 0}));
    // The zero time in the text reads back as no expiry at all, not as a date long past; otherwise
    // each session cookie would count as expired after a restart.
    EXPECT_FALSE((*back)[1].Expires);
    EXPECT_EQ((*back)[2].Expires, (Timestamp{1893456000, 250'000'000}));
    // An empty list is still an array. An empty text would not do, because the decoder refuses ""
    // as shown in the next test.
    EXPECT_EQ(encodeSessionCookies({}), "[]");
}

TEST(SessionCodec, RefusesFilesThatAreNotCookieArrays) {
    // One wrong element or member refuses the whole text: an object at the top, a number as
    // element, a number for the name, a string for a flag, an unreadable date, or text after the
    // closing bracket. No partial list is returned.
    for (const char* bad :
         {"", "{}", "[1]", R"([{"name":5}])", R"([{"name":"a","secure":"true"}])",
          R"([{"name":"a","expires":"tomorrow"}])", R"([{"name":"a"}] trailing)", "\x01\x02"})
        EXPECT_FALSE(decodeSessionCookies(bad)) << bad;
    // Unknown members are skipped even when they hold objects, and a null path does not fail the
    // decoding, unlike a member of a wrong type.
    const auto lenient = decodeSessionCookies(R"([{"name":"a","value":"1","extra":{"x":1},"path":null}])");
    ASSERT_TRUE(lenient);
    EXPECT_EQ((*lenient)[0].Name, "a");
    EXPECT_FALSE((*lenient)[0].Expires); // no "expires" at all: no expiry
}

TEST(Session, CookiesSurviveARestartThroughTheProtectedFile) {
    fakes::Rig rig;
    {
        // The scope ends the first client before the second one is made, so whatever the second
        // knows must have come from the file.
        auto client = rig.client();
        rig.service->push(
            json(200, R"({"ok":true,"csrf":"t1"})",
                 {{"Set-Cookie", "sid=abc; Path=/; Secure; HttpOnly; Expires=Tue, 01 Jan 2030 00:00:00 GMT"},
                  {"Set-Cookie", "lang=en; Path=/"}}));
        ASSERT_TRUE(client->resume());
        EXPECT_EQ(client->csrfToken(), "t1");
    }
    EXPECT_TRUE(fakes::readFile(rig.sessionFile()).starts_with(fakes::kSealMark));
    // The domain is missing because neither cookie named one. "lang" has no Expires and therefore
    // gets the zero time, yet it is stored like the dated cookie.
    EXPECT_EQ(
        unsealed(rig.sessionFile()),
        R"([{"name":"sid","value":"abc","path":"/","secure":true,"http_only":true,"expires":"2030-01-01T00:00:00Z"},)"
        R"({"name":"lang","value":"en","path":"/","expires":"0001-01-01T00:00:00Z"}])");

    auto again = rig.client();
    // The token is not part of the file's text, so a new client has none until an answer brings
    // one.
    EXPECT_EQ(again->csrfToken(), ""); // stored session, unchecked
    EXPECT_EQ(again->persisted.at("sid").Value, "abc");
    rig.service->push(json(200, R"({"ok":true})"));
    ASSERT_TRUE(again->requestJSON("GET", "/native/session/", nullptr, nullptr));
    // Request 0 was the first client's resume, so the restarted client's first request has index
    // 1. The cookies go out in the order in which they were set and stored.
    EXPECT_EQ(cookieSent(*rig.service, 1), "sid=abc; lang=en");
}

TEST(Session, ValuesComeBackByteForByteAfterARestart) {
    // Quotes, backslashes, commas, white space inside and text beyond ASCII, in names and values.
    const std::vector<std::string> setCookies{"q=\"x y \"; Path=/", "p=a\"b\\c,d; Path=/",
                                              "caf\xC3\xA9=\xE6\x9D\xB1; Path=/"};
    // Quotes belong to the value and are sent back as they came, and the comma does not end a
    // value. Only the "; " between pairs is added by the client.
    const std::string header = "q=\"x y \"; p=a\"b\\c,d; caf\xC3\xA9=\xE6\x9D\xB1";
    fakes::Rig rig;
    {
        auto client = rig.client();
        HttpHeaders headers;
        for (const auto& c : setCookies)
            headers.push_back({"Set-Cookie", c});
        rig.service->push(json(200, R"({"ok":true})", headers));
        rig.service->push(json(200, R"({"ok":true})"));
        ASSERT_TRUE(client->requestJSON("GET", "/native/session/", nullptr, nullptr));
        ASSERT_TRUE(client->requestJSON("GET", "/native/session/", nullptr, nullptr));
        // The first client is checked as well, so that a difference after the restart can be
        // blamed on the file and not on the parsing of Set-Cookie.
        EXPECT_EQ(cookieSent(*rig.service, 1), header);
    }
    auto again = rig.client();
    // The stored value keeps its own quotes and the space before the closing one, so the JSON
    // escaping has to bring back exactly the five characters "x y " within the two quotes.
    EXPECT_EQ(again->persisted.at("q").Value, "\"x y \"");
    rig.service->push(json(200, R"({"ok":true})"));
    ASSERT_TRUE(again->requestJSON("GET", "/native/session/", nullptr, nullptr));
    EXPECT_EQ(cookieSent(*rig.service, 2), header);
}

TEST(Session, UnchangedCookiesWriteNothing) {
    fakes::Rig rig;
    auto client = rig.client();
    // The four answers are used up in order: a new cookie, no cookie, the same cookie again, then
    // a new value. Only the first and the last change what the file must hold.
    rig.service->push(json(200, R"({"ok":true})", {{"Set-Cookie", "sid=abc; Path=/"}}));
    rig.service->push(json(200, R"({"ok":true})"));
    rig.service->push(json(200, R"({"ok":true})", {{"Set-Cookie", "sid=abc; Path=/"}}));
    rig.service->push(json(200, R"({"ok":true})", {{"Set-Cookie", "sid=new; Path=/"}}));
    ASSERT_TRUE(client->requestJSON("GET", "/native/session/", nullptr, nullptr));
    // The counter of protect calls stands for writes: 1 after the first answer, still 1 after the
    // two that change nothing, and 2 after "sid=new".
    EXPECT_EQ(rig.prot->protects, 1);
    ASSERT_TRUE(client->requestJSON("GET", "/native/session/", nullptr, nullptr));
    ASSERT_TRUE(client->requestJSON("GET", "/native/session/", nullptr, nullptr));
    EXPECT_EQ(rig.prot->protects, 1);
    ASSERT_TRUE(client->requestJSON("GET", "/native/session/", nullptr, nullptr));
    EXPECT_EQ(rig.prot->protects, 2);
    EXPECT_NE(unsealed(rig.sessionFile()).find(R"("value":"new")"), std::string::npos);
    // No temporary file may stay beside the session file once the write is done.
    EXPECT_FALSE(std::filesystem::exists(rig.sessionFile().string() + ".tmp"));
}

// Only a date from Expires has a place in the file. A lifetime given by Max-Age is lost on a
// restart, and the cookie then has no expiry.
TEST(Session, MaxAgeOnlyIsStoredWithTheZeroTimeAndLivesOnAsASessionCookie) {
    fakes::Rig rig;
    {
        auto client = rig.client();
        rig.service->push(json(200, R"({"ok":true})", {{"Set-Cookie", "sid=abc; Path=/; Max-Age=3600"}}));
        ASSERT_TRUE(client->requestJSON("GET", "/native/session/", nullptr, nullptr));
    }
    EXPECT_EQ(unsealed(rig.sessionFile()),
              R"([{"name":"sid","value":"abc","path":"/","expires":"0001-01-01T00:00:00Z"}])");
    // The clock moves while no client exists. Had the lifetime been stored, the next client would
    // drop the cookie; it still sends it, because the zero time in the file means no expiry.
    rig.time->now += 7'200'000; // long past the Max-Age
    auto again = rig.client();
    rig.service->push(json(200, R"({"ok":true})"));
    ASSERT_TRUE(again->requestJSON("GET", "/native/session/", nullptr, nullptr));
    EXPECT_EQ(cookieSent(*rig.service, 1), "sid=abc");
}

TEST(Session, ExpiredCookieInTheFileIsNotRestored) {
    fakes::Rig rig;
    // The stored cookies are already there right after a client is made, so the file has to be in
    // place before that. The folder is created here because no client has made it yet.
    std::filesystem::create_directories(rig.sessionFile().parent_path());
    fakes::writeFile(
        rig.sessionFile(),
        fakes::seal(R"([{"name":"old","value":"1","path":"/","expires":"2001-01-01T00:00:00Z"},)"
                    R"({"name":"live","value":"2","path":"/","expires":"2099-01-01T00:00:00Z"}])"));
    auto client = rig.client();
    rig.service->push(json(200, R"({"ok":true})"));
    ASSERT_TRUE(client->requestJSON("GET", "/native/session/", nullptr, nullptr));
    // The client's clock stands between the two dates, so "old" is dropped on loading and only
    // "live" reaches the jar. Index 0 is right because no earlier client sent anything.
    EXPECT_EQ(cookieSent(*rig.service, 0), "live=2");
}

// A session file without the seal mark is accepted as plain JSON. Reading alone does not convert
// it; the sealed form comes with the next write, and a write needs a change of the cookies.
TEST(Session, PlainJsonFileIsReadAndUpgradedOnlyWhenCookiesChange) {
    fakes::Rig rig;
    std::filesystem::create_directories(rig.sessionFile().parent_path());
    const std::string plain = R"([{"name":"sid","value":"abc","path":"/","expires":"0001-01-01T00:00:00Z"}])";
    fakes::writeFile(rig.sessionFile(), plain);
    auto client = rig.client();
    rig.service->push(json(200, R"({"ok":true})"));
    rig.service->push(json(200, R"({"ok":true})", {{"Set-Cookie", "n=1; Path=/"}}));
    ASSERT_TRUE(client->requestJSON("GET", "/native/session/", nullptr, nullptr));
    EXPECT_EQ(cookieSent(*rig.service, 0), "sid=abc");
    // Compared as raw bytes: the first answer sets no cookie, so the plain file has to be exactly
    // as it was.
    EXPECT_EQ(fakes::readFile(rig.sessionFile()), plain);
    ASSERT_TRUE(client->requestJSON("GET", "/native/session/", nullptr, nullptr));
    EXPECT_TRUE(fakes::readFile(rig.sessionFile()).starts_with(fakes::kSealMark));
    // The rewrite holds the cookie loaded from the plain file as well as the new one, so upgrading
    // loses nothing.
    EXPECT_EQ(unsealed(rig.sessionFile()),
              R"([{"name":"sid","value":"abc","path":"/","expires":"0001-01-01T00:00:00Z"},)"
              R"({"name":"n","value":"1","path":"/","expires":"0001-01-01T00:00:00Z"}])");
}

TEST(Session, CorruptForeignOrHugeFilesMeanNoStoredSession) {
    // The first text is given its length of 9 because the NUL after "garbage" would otherwise end
    // it. The last one is one byte over the limit, the smallest size that has to be refused.
    for (const std::string& bytes :
         {std::string("garbage\x00\x01", 9), std::string("SEALED1:not json"), std::string("[{\"name\":"),
          std::string("OTHERUSER:xyz"), std::string(kMaxSessionFileSize + 1, '[')}) {
        // A fresh rig for each text keeps one file from influencing the next case.
        fakes::Rig rig;
        std::filesystem::create_directories(rig.sessionFile().parent_path());
        fakes::writeFile(rig.sessionFile(), bytes);
        auto client = rig.client();
        // Making the client succeeds in spite of the bad file; it just starts with nothing stored.
        EXPECT_EQ(client->jar->size(), 0u);
        EXPECT_TRUE(client->persisted.empty());
        // The unreadable file stays until a change of the cookies replaces it.
        EXPECT_EQ(fakes::readFile(rig.sessionFile()).size(), bytes.size());
    }
}

TEST(Session, DeletingTheSessionCookieRewritesTheFileWithoutIt) {
    fakes::Rig rig;
    auto client = rig.client();
    rig.service->push(
        json(200, R"({"ok":true})", {{"Set-Cookie", "sid=abc; Path=/"}, {"Set-Cookie", "keep=1; Path=/"}}));
    // Max-Age=0 deletes the cookie only because name, path and host are those of the stored one.
    rig.service->push(json(200, R"({"ok":true})", {{"Set-Cookie", "sid=; Path=/; Max-Age=0"}}));
    ASSERT_TRUE(client->requestJSON("GET", "/native/session/", nullptr, nullptr));
    ASSERT_TRUE(client->requestJSON("GET", "/native/session/", nullptr, nullptr));
    // The file follows the jar, not the persisted map: "sid" is gone here although the map still
    // has an entry for it. Code that needs the live cookies has to ask the jar.
    EXPECT_EQ(unsealed(rig.sessionFile()),
              R"([{"name":"keep","value":"1","path":"/","expires":"0001-01-01T00:00:00Z"}])");
    EXPECT_TRUE(client->persisted.contains("sid")); // entries go only all together
}

// What the file records is the cookie the jar keeps and sends, whatever else the answers set
// under its name; a restarted client sends the same cookies as before.
struct KeptCase {
    // Also used as the name of the generated test, so it must be unique in the table and made of
    // letters, digits and underscores.
    const char* name;
    // A cookie without a Path gets its default path from this address, which does not match "/".
    std::vector<const char*> setCookies; // one answer to "/native/session/", in order
    const char* file;                    // the unprotected session file afterwards
    // Since the request goes to "/", cookies kept for a longer path do not appear here.
    const char* sent;                    // the Cookie header at "/", before and after a restart
};

class KeptCookies : public testing::TestWithParam<KeptCase> {};

// Request 0 receives the cookies, request 1 shows what the running client sends, and request 2
// what a restarted one sends. Comparing both with the same text proves that the file neither loses
// nor adds anything for "/".
TEST_P(KeptCookies, AreWhatTheFileRecords) {
    const KeptCase& c = GetParam();
    fakes::Rig rig;
    {
        auto client = rig.client();
        HttpHeaders headers;
        for (const char* h : c.setCookies)
            headers.push_back({"Set-Cookie", h});
        rig.service->push(json(200, R"({"ok":true})", headers));
        rig.service->push(json(200, R"({"ok":true})"));
        ASSERT_TRUE(client->requestJSON("GET", "/native/session/", nullptr, nullptr));
        ASSERT_TRUE(client->requestJSON("GET", "/", nullptr, nullptr));
        EXPECT_EQ(cookieSent(*rig.service, 1), c.sent);
    }
    EXPECT_EQ(unsealed(rig.sessionFile()), c.file);
    auto again = rig.client();
    rig.service->push(json(200, R"({"ok":true})"));
    ASSERT_TRUE(again->requestJSON("GET", "/", nullptr, nullptr));
    EXPECT_EQ(cookieSent(*rig.service, 2), c.sent);
}

// Cookies are told apart by name, domain and path together. "sid=2" without a Path belongs under
// "/native/session" and leaves the one for "/" alone, while "sid=2; Path=/" replaces it whole, so
// the old Secure flag and date vanish. A host-only cookie and one for the parent domain are two
// cookies and are both written. The domain is stored in lower case without its leading dot:
// ".Example.TEST" becomes "example.test".
INSTANTIATE_TEST_SUITE_P(
    Table, KeptCookies,
    testing::Values(
        KeptCase{"refused_foreign_domain_lends_nothing",
                 {"sid=1; Path=/", "sid=2; Domain=other.test"},
                 R"([{"name":"sid","value":"1","path":"/","expires":"0001-01-01T00:00:00Z"}])",
                 "sid=1"},
        KeptCase{"other_path_lends_nothing",
                 {"sid=1; Path=/", "sid=2; Path=/app; Secure; HttpOnly"},
                 R"([{"name":"sid","value":"1","path":"/","expires":"0001-01-01T00:00:00Z"}])",
                 "sid=1"},
        KeptCase{"default_path_elsewhere_lends_nothing",
                 {"sid=1; Path=/; Expires=Tue, 01 Jan 2030 00:00:00 GMT", "sid=2"},
                 R"([{"name":"sid","value":"1","path":"/","expires":"2030-01-01T00:00:00Z"}])",
                 "sid=1"},
        KeptCase{"deleting_another_path_lends_nothing",
                 {"sid=1; Path=/; Secure", "sid=; Path=/app; Max-Age=0"},
                 R"([{"name":"sid","value":"1","path":"/","secure":true,"expires":"0001-01-01T00:00:00Z"}])",
                 "sid=1"},
        KeptCase{"parent_domain_kept_with_its_flags_and_date",
                 {"sid=1; Domain=.Example.TEST; Path=/; HttpOnly; Expires=Tue, 01 Jan 2030 00:00:00 GMT",
                  "sid=2; Domain=evil.test; Path=/"},
                 R"([{"name":"sid","value":"1","path":"/","domain":"example.test","http_only":true,)"
                 R"("expires":"2030-01-01T00:00:00Z"}])",
                 "sid=1"},
        // Max-Age rules the jar, so the Expires date beside it (here long past) is no lifetime.
        KeptCase{"expires_beside_max_age_is_not_recorded",
                 {"sid=1; Path=/; Max-Age=3600; Expires=Wed, 21 Oct 2015 07:28:00 GMT"},
                 R"([{"name":"sid","value":"1","path":"/","expires":"0001-01-01T00:00:00Z"}])",
                 "sid=1"},
        KeptCase{"replacement_on_the_same_path_takes_over",
                 {"sid=1; Path=/; Secure; Expires=Tue, 01 Jan 2030 00:00:00 GMT", "sid=2; Path=/"},
                 R"([{"name":"sid","value":"2","path":"/","expires":"0001-01-01T00:00:00Z"}])",
                 "sid=2"},
        KeptCase{
            "same_name_host_only_and_for_the_parent_domain",
            {"sid=1; Path=/", "sid=2; Domain=example.test; Path=/"},
            R"([{"name":"sid","value":"1","path":"/","expires":"0001-01-01T00:00:00Z"},)"
            R"({"name":"sid","value":"2","path":"/","domain":"example.test","expires":"0001-01-01T00:00:00Z"}])",
            "sid=1; sid=2"}),
    [](const auto& info) { return std::string(info.param.name); });

// The file is JSON and so has to be UTF-8; bytes that are not could not come back unchanged. Such
// a cookie is therefore refused on arrival, in the name as in the value: FF and FE occur in no
// UTF-8 text, and CE needs a continuation byte where another CE or the end follows.
TEST(Session, ACookieThatIsNotUTF8IsRefusedSoARestartSendsTheSame) {
    fakes::Rig rig;
    {
        auto client = rig.client();
        rig.service->push(json(200, R"({"ok":true})",
                               {{"Set-Cookie", "sid=\xFF\xFE; Path=/"},
                                {"Set-Cookie", "sid\xCE\xCE=1; Path=/"},
                                {"Set-Cookie", "lang=en; Path=/"}}));
        rig.service->push(json(200, R"({"ok":true})"));
        ASSERT_TRUE(client->requestJSON("GET", "/native/session/", nullptr, nullptr));
        ASSERT_TRUE(client->requestJSON("GET", "/native/session/", nullptr, nullptr));
        // Already the running client leaves both out, not just the restarted one. The valid cookie
        // of the same answer is kept.
        EXPECT_EQ(cookieSent(*rig.service, 1), "lang=en");
    }
    EXPECT_EQ(unsealed(rig.sessionFile()),
              R"([{"name":"lang","value":"en","path":"/","expires":"0001-01-01T00:00:00Z"}])");
    auto again = rig.client();
    rig.service->push(json(200, R"({"ok":true})"));
    ASSERT_TRUE(again->requestJSON("GET", "/native/session/", nullptr, nullptr));
    EXPECT_EQ(cookieSent(*rig.service, 2), "lang=en");
}

TEST(Session, FailedProtectionOrWriteLeavesTheOldFileAndTheJar) {
    fakes::Rig rig;
    auto client = rig.client();
    rig.service->push(json(200, R"({"ok":true})", {{"Set-Cookie", "sid=abc; Path=/"}}));
    ASSERT_TRUE(client->requestJSON("GET", "/native/session/", nullptr, nullptr));
    // Taken with its seal, so that the later comparison also notices a rewrite in another form.
    const std::string before = fakes::readFile(rig.sessionFile());

    // Replaces the protection of this client only after the first write has succeeded, so there is
    // an old file to preserve.
    client->protection.protect = [](std::string_view) -> Result<std::string> {
        return std::unexpected(plainError("no key"));
    };
    rig.service->push(json(200, R"({"ok":true})", {{"Set-Cookie", "sid=new; Path=/"}}));
    rig.service->push(json(200, R"({"ok":true})"));
    // The failed save does not fail the request, whose answer still reaches the caller.
    ASSERT_TRUE(client->requestJSON("GET", "/native/session/", nullptr, nullptr));
    EXPECT_EQ(fakes::readFile(rig.sessionFile()), before);
    ASSERT_TRUE(client->requestJSON("GET", "/native/session/", nullptr, nullptr));
    // The jar took the new value although the file still has "abc". The running client goes on
    // with "new"; only a restart would fall back to the old cookie.
    EXPECT_EQ(cookieSent(*rig.service, 2), "sid=new");
}

TEST(Session, ResumeAgainstAnExpiredSessionClearsEverything) {
    fakes::Rig rig;
    auto client = rig.client();
    // Three answers for three requests: a working session, the refusal with 401, and a plain
    // answer that serves to look at the cookies sent afterwards.
    rig.service->push(json(200, R"({"ok":true,"csrf":"t1"})", {{"Set-Cookie", "sid=abc; Path=/"}}));
    rig.service->push(json(401, ""));
    rig.service->push(json(200, R"({"ok":true})"));
    ASSERT_TRUE(client->resume());
    // Makes sure the file was there, so that its absence further down means it was deleted and not
    // that it was never written.
    ASSERT_TRUE(std::filesystem::exists(rig.sessionFile()));
    // A 401 is an answer to the question whether a session exists, so resume succeeds with "ok"
    // false instead of returning an error. Callers have to look at "ok" and not just at success.
    auto r = client->resume();
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (Json{{"ok", false}}));
    EXPECT_EQ(client->csrfToken(), "");
    EXPECT_FALSE(std::filesystem::exists(rig.sessionFile()));
    EXPECT_TRUE(client->persisted.empty());
    ASSERT_TRUE(client->requestJSON("GET", "/native/session/", nullptr, nullptr));
    EXPECT_EQ(cookieSent(*rig.service, 2), "");
}

TEST(Session, ResumeReturnsOtherFailuresAndKeepsTheSession) {
    fakes::Rig rig;
    auto client = rig.client();
    rig.service->push(json(200, R"({"ok":true,"csrf":"t1","settings":{"theme":"Dark"}})",
                           {{"Set-Cookie", "sid=abc; Path=/"}}));
    // sendError makes the send itself fail, so the 200 given here is never seen as an answer.
    fakes::Reply down = json(200, "");
    down.sendError = transportError("unreachable");
    rig.service->push(down);
    rig.service->push(json(503, "busy"));
    auto ok = client->resume();
    ASSERT_TRUE(ok);
    // The answer is handed on whole, not just the token, so callers can read the settings from it.
    EXPECT_EQ(str(member(*ok, "settings"), "theme"), "Dark");
    // The first call meets the failed send and the second the 503. Both count as connectivity
    // errors, which say nothing about the session; that is why token and file stay, unlike after a
    // 401.
    EXPECT_TRUE(isConnectivityError(client->resume().error()));
    EXPECT_TRUE(isConnectivityError(client->resume().error()));
    EXPECT_EQ(client->csrfToken(), "t1");
    EXPECT_TRUE(std::filesystem::exists(rig.sessionFile()));
}

TEST(Session, LoginSendsModeFirstWithoutActionHeadersAndTakesTheToken) {
    fakes::Rig rig;
    auto client = rig.client();
    rig.service->push(json(200, R"({"ok":true,"csrf":"fresh"})"));
    // The spaces around the password must arrive unchanged: " pw " may not be trimmed.
    auto r = client->login("password", Json{{"email", "a@b.c"}, {"password", " pw "}});
    ASSERT_TRUE(r);
    EXPECT_EQ(client->csrfToken(), "fresh");
    const auto sent = rig.service->requests().at(0);
    EXPECT_EQ(sent.url, "https://svc.example.test/native/login/");
    EXPECT_EQ(decodeJSON(sent.body), (Json{{"mode", "password"}, {"email", "a@b.c"}, {"password", " pw "}}));
    // headerValues gives a list, so an empty result means the header is missing and not merely
    // sent without a value.
    for (const char* h : {"Origin", "Referer", "X-CSRF-Token"})
        EXPECT_TRUE(headerValues(sent.headers, h).empty()) << h;

    // The status is 200 here; the "ok" of false alone turns the answer into an error, with its
    // message as the error's text. The token from the earlier sign-in is left as it was.
    rig.service->push(json(200, R"({"ok":false,"message":"Wrong password."})"));
    auto refused = client->login("password", Json::object());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "Wrong password.");
    EXPECT_EQ(client->csrfToken(), "fresh");
}

TEST(Session, LogoutWithoutTokenClearsLocallyAndSendsNothing) {
    fakes::Rig rig;
    auto client = rig.client();
    // The answer has no "csrf", so the client holds a cookie but no token. In that state logout
    // has no call to make and the request count stays at 1.
    rig.service->push(json(200, R"({"ok":true})", {{"Set-Cookie", "sid=abc; Path=/"}}));
    ASSERT_TRUE(client->requestJSON("GET", "/native/session/", nullptr, nullptr));
    client->logout();
    EXPECT_EQ(client->jar->size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(rig.sessionFile()));
    EXPECT_EQ(rig.service->requests().size(), 1u);
}

TEST(Session, LogoutTellsTheServiceWithCopiedCookiesOnItsOwn) {
    fakes::Rig rig;
    auto client = rig.client();
    rig.service->push(json(200, R"({"ok":true,"csrf":"tok"})",
                           {{"Set-Cookie", "sid=abc; Path=/"}, {"Set-Cookie", "deep=1; Path=/app/"}}));
    ASSERT_TRUE(client->resume());
    // Queued before logout, because the request runs on its own and may ask for its answer at
    // once.
    rig.service->push(json(200, R"({"ok":true})", {{"Set-Cookie", "sid=again; Path=/"}}));
    client->logout();
    // Signed out locally before the service has answered.
    EXPECT_EQ(client->csrfToken(), "");
    EXPECT_TRUE(client->persisted.empty());
    EXPECT_FALSE(std::filesystem::exists(rig.sessionFile()));
    // logout returns before the service has been called, so the test has to wait for the second
    // request to show up.
    ASSERT_TRUE(fakes::eventually([&] { return rig.service->requests().size() == 2; }));
    const auto sent = rig.service->requests()[1];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.url, "https://svc.example.test/native/logout/");
    EXPECT_EQ(sent.body, "{}");
    // Cookies and token were copied before the client was cleared, since its own are already gone
    // by now. "deep" is missing because its path /app/ does not cover /native/logout/.
    EXPECT_EQ(headerValue(sent.headers, "Cookie"), "sid=abc");
    EXPECT_EQ(headerValue(sent.headers, "Origin"), "https://svc.example.test");
    EXPECT_EQ(headerValue(sent.headers, "Referer"), "https://svc.example.test/app/");
    EXPECT_EQ(headerValue(sent.headers, "X-CSRF-Token"), "tok");
    EXPECT_EQ(headerValue(sent.headers, "Content-Type"), "application/json");
    EXPECT_EQ(headerValue(sent.headers, "User-Agent"), "VelquinWindowsNative/1.0.1");
    // The answer's cookie went to the sign-out call's own jar, not to this client.
    EXPECT_EQ(client->jar->size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(rig.sessionFile()));
}

// A request on its way when the user signs out: its answer must not bring the session back
// (no cookie in the jar, no session file, no token), whatever request it was.
TEST(Session, AnAnswerToARequestSentBeforeASignOutLeavesNoTrace) {
    // Each entry sends another kind of request through the same steps; "sign-in" matters because
    // its answer would normally bring a new token.
    struct Case {
        const char* name;
        std::function<Result<Json>(APIClient&)> send;
    } cases[] = {
        {"session check", [](APIClient& c) { return c.resume(); }},
        {"sign-in", [](APIClient& c) { return c.login("password", Json::object()); }},
        {"list", [](APIClient& c) { return c.api("list"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::Rig rig;
        auto client = rig.client();
        rig.service->push(json(200, R"({"ok":true,"csrf":"tok"})", {{"Set-Cookie", "sid=abc; Path=/"}}));
        ASSERT_TRUE(client->resume());
        // The queue holds the late answer first, meant for the request from c.send, and then the
        // one for the sign-out. The late one carries a token and two cookies, each of which would
        // be visible if it were taken over.
        rig.service->push(json(200, R"({"ok":true,"csrf":"late","items":[]})",
                               {{"Set-Cookie", "sid=late; Path=/"}, {"Set-Cookie", "more=1; Path=/"}}));
        rig.service->push(json(200, R"({"ok":true})")); // the sign-out itself
        // Signs out in the middle of the request from c.send, before its answer is processed. The
        // sign-out's own request runs through this hook too; exchange returns true only the first
        // time, so logout is not called again from there.
        rig.service->onSend = [&, once = true]() mutable {
            if (std::exchange(once, false)) client->logout();
        };
        auto answer = c.send(*client);
        EXPECT_FALSE(answer) << "an answer of a session that ended reached its caller";
        EXPECT_EQ(client->jar->size(), 0u);
        EXPECT_TRUE(client->persisted.empty());
        EXPECT_EQ(client->csrfToken(), "");
        EXPECT_FALSE(std::filesystem::exists(rig.sessionFile())) << "the late answer wrote the session file again";
        // The hook refers to the local client, so the background request has to be finished before
        // the hook is taken away and the client goes out of scope.
        ASSERT_TRUE(client->awaitSignOut(std::chrono::seconds(5)));
        rig.service->onSend = nullptr;
    }
}

// The program's exit waits for a sign-out still on its way, but only for a moment.
TEST(Session, AwaitSignOutWaitsForTheRequestOnItsWayAndNoLonger) {
    fakes::Rig rig;
    auto client = rig.client();
    rig.service->push(json(200, R"({"ok":true,"csrf":"tok"})", {{"Set-Cookie", "sid=abc; Path=/"}}));
    ASSERT_TRUE(client->resume());
    // Without a sign-out the answer is true even with a wait of 0, so an ordinary exit is not
    // delayed.
    EXPECT_TRUE(client->awaitSignOut(std::chrono::milliseconds(0))) << "nothing to wait for before a sign-out";

    std::mutex mu;
    std::condition_variable cv;
    bool release = false;
    // Holds the sign-out's request until release is set. It is installed only after resume, whose
    // request would otherwise block this thread with nobody left to release it.
    rig.service->onSend = [&] {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return release; });
    };
    rig.service->push(json(200, R"({"ok":true})"));
    client->logout();
    // The request is held at the gate, so the 20 milliseconds run out and the result is false. The
    // sign-out itself is not given up, as the second wait shows.
    EXPECT_FALSE(client->awaitSignOut(std::chrono::milliseconds(20))) << "the exit would wait for nothing";
    {
        // The flag changes under the mutex, so the waiting thread cannot miss it between its check
        // and its sleep. The scope ends the lock before the notification, so the woken thread need
        // not wait for it.
        std::lock_guard lock(mu);
        release = true;
    }
    cv.notify_all();
    EXPECT_TRUE(client->awaitSignOut(std::chrono::seconds(5)));
    ASSERT_EQ(rig.service->requests().size(), 2u);
    EXPECT_EQ(rig.service->requests()[1].url, "https://svc.example.test/native/logout/");
    // The hook refers to mu, cv and release, which are destroyed before the rig because they were
    // declared after it.
    rig.service->onSend = nullptr;
}

TEST(Session, ClearForgetsCookiesOfOtherPathsAndParentDomains) {
    fakes::Rig rig;
    // The host has to lie below example.test, otherwise the cookie for the parent domain would be
    // refused and there would be nothing to clear.
    rig.origin = "https://app.example.test";
    auto client = rig.client();
    rig.service->push(
        json(200, R"({"ok":true,"csrf":"t"})",
             {{"Set-Cookie", "sid=abc; Domain=example.test; Path=/"}, {"Set-Cookie", "deep=1; Path=/app/"}}));
    rig.service->push(json(200, R"({"ok":true})"));
    ASSERT_TRUE(client->resume());
    client->clearCookies();
    // Both cookies would match this address, the one by its parent domain and the other by its
    // path, so the empty header proves that both are gone.
    ASSERT_TRUE(client->requestJSON("POST", "/app/api/", nullptr, nullptr));
    EXPECT_EQ(cookieSent(*rig.service, 1), "");
    // Clearing leaves a file with an empty array, whereas logout removes the file.
    EXPECT_EQ(unsealed(rig.sessionFile()), "[]");
}

// The first folder wins when it is not empty; otherwise the second, temporary one is used.
// "Velquin" is appended in both cases, so the session never lies directly in a shared folder.
TEST(Session, StateFolderFollowsLocalAppDataOrTheTempFolder) {
    EXPECT_EQ(stateFolderFor("C:/Users/x/AppData/Local", "/tmp"),
              std::filesystem::path("C:/Users/x/AppData/Local") / "Velquin");
    EXPECT_EQ(stateFolderFor("", "/tmp"), std::filesystem::path("/tmp") / "Velquin");
    const std::string utf8 = "/home/J\xC3\xB6rg";
    // The two path helpers have to be each other's inverse for names beyond ASCII, whatever
    // encoding paths use on the platform.
    EXPECT_EQ(pathToUtf8(pathFromUtf8(utf8)), utf8);
}

TEST(Session, NewClientCreatesItsFolderWithParents) {
    fakes::TempFolder root;
    APIClientOptions o;
    // None of these three levels exists yet, and one has a name beyond ASCII, so creating only the
    // last folder would not be enough.
    o.stateFolder = root.path / "a" / pathFromUtf8("b\xC3\xA9") / "Velquin";
    auto client = newAPIClient(std::move(o));
    EXPECT_TRUE(std::filesystem::is_directory(client->statePath.parent_path()));
    EXPECT_EQ(client->statePath.filename(), "session.json");
    // No origin was set in the options, so the built-in one applies.
    EXPECT_EQ(client->origin, std::string(ServiceOrigin));
}

} // namespace
