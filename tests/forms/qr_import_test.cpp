// What scanned texts hold (provisioning URIs, migration exports, anything else) and the flow from
// a scan to the "Add Code" form or to one "add" per account.
#include "forms/qr_import.h"

#include "forms/file_dialog.h"
#include "session/host.h"
#include "tests/forms/form_rig.h"
#include "tests/forms/qr_fixtures.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

namespace rig {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// ---- The export's message, written the way an exporting app writes it ----------------------

std::string varint(std::uint64_t n) {
    // Seven bits per byte, lowest first, with the high bit set while more follow: 300 gives 0xAC
    // 0x02. The loop tests at its end so that 0 still becomes one byte.
    std::string s;
    do {
        const auto b = static_cast<char>(n & 0x7F);
        n >>= 7;
        s.push_back(n ? static_cast<char>(b | 0x80) : b);
    } while (n);
    return s;
}
// The key is the field number shifted left by three plus wire type 2, so field 1 starts with 0x0A.
// Strings, byte strings and nested messages share this form.
std::string lengthField(int field, std::string_view payload) {
    return varint(std::uint64_t(field) << 3 | 2) + varint(payload.size()) + std::string(payload);
}
// Wire type 0 adds nothing to the key: field 4 starts with 0x20. A value of 0 is written out, not
// left away.
std::string numberField(int field, std::uint64_t value) {
    return varint(std::uint64_t(field) << 3) + varint(value);
}

// One account as the export writes it. The defaults make a valid account, so a test names only
// what it changes.
struct Acct {
    // In Base32 this is JBSWY3DPEHPK3PXP, the secret the provisioning URIs below are expected to
    // carry.
    std::string secret = "Hello!\xde\xad\xbe\xef";
    std::string name = "carol@example.test";
    std::string issuer = "Acme";
    // These are the numbers on the wire, not their meanings. Algorithm 1 to 4 is SHA-1, SHA-256,
    // SHA-512 and MD5; digits 1 means six and 2 means eight; type 1 is HOTP and 2 is TOTP. In all
    // three, 0 stands for unspecified.
    int algorithm = 1, digits = 1, type = 2;
    std::uint64_t counter = 0;
    std::string extra = {}; // unknown fields after the known ones
};
// Writes the fields in the order of their numbers, with `extra` appended as it is so a test can
// add bytes no known field has.
std::string account(const Acct& a) {
    std::string m = lengthField(1, a.secret) + lengthField(2, a.name) + lengthField(3, a.issuer) +
                    numberField(4, std::uint64_t(a.algorithm)) + numberField(5, std::uint64_t(a.digits)) +
                    numberField(6, std::uint64_t(a.type));
    // A zero counter is left out, so most accounts here have no field 7 at all.
    if (a.counter) m += numberField(7, a.counter);
    return m + a.extra;
}
// Each account is a nested message in field 1, repeated. The batch numbers follow the accounts,
// and a test can pass its own to add more of them.
std::string payload(const std::vector<Acct>& accounts, std::string batch = numberField(2, 1) + numberField(3, 1)) {
    std::string m;
    for (const auto& a : accounts) m += lengthField(1, account(a));
    return m + batch;
}
// `urlSafe` changes only the last two letters of the alphabet, and `pad` decides on the '=' signs,
// so one function writes both kinds the reader must accept.
std::string base64(std::string_view bytes, bool urlSafe = false, bool pad = true) {
    const char* alphabet = urlSafe ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                                   : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Whole groups of three bytes become four letters. Comparing i + 2 with the size, rather than
    // i with the size minus 2, avoids an unsigned wrap on short input.
    for (; i + 2 < bytes.size(); i += 3) {
        // The step through uint8_t keeps bytes such as 0xDE from being sign-extended and spilling
        // into the other bytes of the group.
        const unsigned v = unsigned(std::uint8_t(bytes[i])) << 16 | unsigned(std::uint8_t(bytes[i + 1])) << 8 |
                           std::uint8_t(bytes[i + 2]);
        for (int k = 18; k >= 0; k -= 6) out.push_back(alphabet[v >> k & 63]);
    }
    // One byte left over gives two letters and "==", two give three letters and "=". For "a", 0x61
    // fills the top of the group, so the letters are 24 and 16: "YQ==".
    if (i < bytes.size()) {
        unsigned v = unsigned(std::uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= unsigned(std::uint8_t(bytes[i + 1])) << 8;
        out.push_back(alphabet[v >> 18 & 63]);
        out.push_back(alphabet[v >> 12 & 63]);
        if (i + 1 < bytes.size()) out.push_back(alphabet[v >> 6 & 63]);
        if (pad) out += i + 1 < bytes.size() ? "=" : "==";
    }
    return out;
}
// Escapes just the three Base64 characters that mean something in a query, so '+' becomes %2B. It
// is no general encoder: a '%' or '&' would pass through.
std::string percent(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '+' || c == '/' || c == '=') {
            // Room for '%', two hex digits and the terminating zero.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", unsigned(std::uint8_t(c)));
            out += buf;
        } else {
            out.push_back(c);
        }
    }
    return out;
}
// The form a phone's export has in its QR code: message, then Base64, then percent-encoding.
// Reading undoes these in reverse.
std::string exportLink(const std::vector<Acct>& accounts) {
    return "otpauth-migration://offline?data=" + percent(base64(payload(accounts)));
}

// The name is "issuer: account", or whichever of the two is there. A label that cannot be read
// gives an empty name, never a partly decoded one.
TEST(QrSetupText, NameComesFromIssuerAndAccount) {
    const std::pair<const char*, const char*> cases[] = {
        {"otpauth://totp/Example:alice@example.test?secret=A&issuer=Example", "Example: alice@example.test"},
        {"otpauth://totp/alice@example.test?secret=A&issuer=Example", "Example: alice@example.test"},
        {"otpauth://totp/Old:alice?issuer=New+Name&secret=A", "New Name: alice"}, // the parameter wins
        {"otpauth://totp/Caf%C3%A9%20Bar:b%C3%B6b?secret=A", "Café Bar: böb"},
        {"OTPAUTH://TOTP/Mail?SECRET=A", "Mail"},
        {"otpauth://totp/?secret=A&issuer=OnlyIssuer", "OnlyIssuer"},
        {"otpauth://totp?secret=A", ""},
        {"otpauth://totp/Bad%ZZ?secret=A", ""},   // a broken label names nothing
        {"otpauth://totp/%FF%FE?secret=A", ""},  // nor does one that is not UTF-8
        {"https://example.test/a:b", ""},
    };
    for (const auto& [uri, name] : cases) EXPECT_EQ(setupName(uri), name) << uri;
    // Schemes are compared without regard to case. The export's scheme also begins with "otpauth",
    // so a test of the prefix alone would take an export for a setup link.
    EXPECT_TRUE(isProvisioningURI("OtpAuth://totp/x"));
    EXPECT_FALSE(isProvisioningURI("otpauth-migration://offline?data=x"));
    EXPECT_TRUE(isMigrationURI("OTPAUTH-MIGRATION://offline?data=x"));
}

TEST(QrMigration, ReadsEveryAccountWithItsParameters) {
    // Digits 2 on the wire must come out as 8.
    Acct sha256 = {.secret = "0123456789abcdefghij", .name = "dave@example.test", .issuer = "Globex", .algorithm = 2, .digits = 2};
    // Digits and type of 0 must stay recognisable as unspecified, not be turned into six digits
    // and TOTP at this stage.
    Acct sha512 = {.name = "x", .issuer = "", .algorithm = 3, .digits = 0, .type = 0};
    Acct md5 = {.name = "Initech:erin", .issuer = "Initech", .algorithm = 4};
    // A counter of 300 takes two varint bytes, so this fails if just the first is read.
    Acct hotp = {.name = "h", .issuer = "Counter", .algorithm = 0, .type = 1, .counter = 300};
    // One unknown field of each wire type: varint, length-delimited, eight fixed bytes and four
    // fixed bytes. A reader has to skip each by its own size, or it loses its place in the
    // account.
    Acct unknownFields = {.extra = numberField(9, 5) + lengthField(10, "zz") + varint(11 << 3 | 1) + std::string(8, 'x') +
                                   varint(12 << 3 | 5) + std::string(4, 'y')};
    // The batch numbers follow the accounts and must not count as any. The last, 0xFFFFFFFF, needs
    // a varint of five bytes.
    const auto parsed = parseMigrationPayload(payload({Acct{}, sha256, sha512, md5, hotp, unknownFields},
                                                      numberField(2, 1) + numberField(3, 2) + numberField(4, 1) +
                                                          numberField(5, 0xFFFFFFFFull)));
    // Stops here on failure, since everything below dereferences the result.
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    ASSERT_EQ(parsed->size(), 6u);
    const auto& a = *parsed;
    EXPECT_EQ(a[0].secret, "Hello!\xde\xad\xbe\xef");
    EXPECT_EQ(a[0].name, "carol@example.test");
    EXPECT_EQ(a[0].issuer, "Acme");
    EXPECT_EQ(a[0].algorithm, OtpAlgorithm::sha1);
    EXPECT_EQ(a[0].digits, 6);
    EXPECT_EQ(a[0].type, OtpType::totp);
    EXPECT_EQ(a[1].algorithm, OtpAlgorithm::sha256);
    EXPECT_EQ(a[1].digits, 8);
    EXPECT_EQ(a[2].algorithm, OtpAlgorithm::sha512);
    EXPECT_EQ(a[2].digits, 0);
    EXPECT_EQ(a[2].type, OtpType::unspecified);
    EXPECT_EQ(a[3].algorithm, OtpAlgorithm::md5);
    EXPECT_EQ(a[4].algorithm, OtpAlgorithm::unspecified);
    EXPECT_EQ(a[4].type, OtpType::hotp);
    EXPECT_EQ(a[4].counter, 300u);
    // The known fields of the account with unknown ones are still read in full.
    EXPECT_EQ(a[5].name, "carol@example.test");
}

TEST(QrMigration, DamagedOrHostileMessagesAreRefusedWithAReason) {
    const std::string one = payload({Acct{}});
    std::string accountTooLong = one;
    // Byte 0 is the key of field 1 and byte 1 its length, which is 44 for the default account.
    // Claiming 127 overshoots, as only 48 bytes follow in the whole message.
    accountTooLong[1] = char(0x7F); // the first account claims 127 bytes
    struct Case {
        const char* name;
        std::string message;
        const char* reason;
    };
    // Each row breaks one rule. A length of 2^64 - 16 would be -16 if read as signed and pass a
    // signed bounds check. Ten groups of seven bits already hold any 64-bit number, so an eleventh
    // byte is refused. Field number 0, groups and wire type 7 are malformed. The last three are
    // well formed but carry numbers without a known meaning.
    const Case cases[] = {
        {"empty", "", "lists no account"},
        {"only batch numbers", numberField(2, 1) + numberField(3, 1), "lists no account"},
        {"cut in the middle", one.substr(0, one.size() / 2), "longer than the code"},
        {"account longer than the message", accountTooLong, "longer than the code"},
        {"length near 2^64", varint(1 << 3 | 2) + varint(0xFFFFFFFFFFFFFFF0ull) + "abc", "longer than the code"},
        {"secret longer than its account", lengthField(1, varint(1 << 3 | 2) + varint(50) + "short"), "longer than the code"},
        {"varint of eleven bytes", std::string(10, char(0x80)) + "\x01", "cut off"},
        {"varint running off the end", lengthField(1, varint(4 << 3) + "\xFF\xFF"), "cut off"},
        {"key cut off", "\x80", "cut off"},
        {"field number 0", varint(0 << 3 | 0) + varint(1), "malformed"},
        {"group wire type", varint(2 << 3 | 3), "malformed"},
        {"wire type 7", varint(2 << 3 | 7), "malformed"},
        {"fixed64 cut short", varint(9 << 3 | 1) + "abc", "malformed"},
        {"fixed32 cut short", lengthField(1, varint(9 << 3 | 5) + "ab"), "malformed"},
        {"unknown algorithm", payload({Acct{.algorithm = 9}}), "unknown algorithm 9"},
        {"unknown digit count", payload({Acct{.digits = 3}}), "unknown digit count 3"},
        {"unknown type", payload({Acct{.type = 7}}), "unknown code type 7"},
    };
    // Both parts are checked: the particular reason and the common phrase that the export code is
    // damaged.
    for (const auto& c : cases) {
        const auto parsed = parseMigrationPayload(c.message);
        ASSERT_FALSE(parsed.has_value()) << c.name;
        EXPECT_THAT(parsed.error().message(), HasSubstr(c.reason)) << c.name;
        EXPECT_THAT(parsed.error().message(), HasSubstr("export code is damaged")) << c.name;
    }
    // Each account holds only a one-letter name and takes five bytes, so the message is small and
    // well formed, and it is the count of 1001 that gets it refused.
    std::string many;
    for (int i = 0; i < 1001; ++i) many += lengthField(1, lengthField(2, "n"));
    EXPECT_THAT(parseMigrationPayload(many).error().message(), HasSubstr("too many accounts"));
}

TEST(QrMigration, TheLinkIsPercentDecodedThenBase64OfEitherAlphabet) {
    const std::string message = payload({Acct{}, Acct{.name = "b"}});
    // The last link also checks that the parameter's name is matched without regard to case, that
    // other parameters are passed over and that a fragment does not become part of the data.
    const std::string cases[] = {
        "otpauth-migration://offline?data=" + percent(base64(message)),
        "otpauth-migration://offline?data=" + base64(message),              // '+' and '/' left as they are
        "otpauth-migration://offline?data=" + base64(message, true, false), // URL alphabet, no padding
        "OTPAUTH-MIGRATION://offline?other=1&DATA=" + percent(base64(message)) + "#end",
    };
    for (const auto& link : cases) {
        const auto parsed = parseMigrationURI(link);
        ASSERT_TRUE(parsed.has_value()) << link << ": " << parsed.error().message();
        EXPECT_EQ(parsed->size(), 2u);
    }
    // %G1 is not hex, '*' is in neither alphabet, and a lone "A" carries six bits, too few for a
    // byte. "AAAA" is valid Base64, so in the last row just the host is wrong.
    const std::pair<std::string, const char*> broken[] = {
        {"otpauth-migration://offline?", "no data"},
        {"otpauth-migration://offline?data=", "no data"},
        {"otpauth-migration://offline?data=%G1", "percent"},
        {"otpauth-migration://offline?data=ab*d", "base64"},
        {"otpauth-migration://offline?data=A", "base64"},
        {"otpauth-migration://online?data=AAAA", "not an export link"},
    };
    for (const auto& [link, reason] : broken) {
        const auto parsed = parseMigrationURI(link);
        ASSERT_FALSE(parsed.has_value()) << link;
        EXPECT_THAT(parsed.error().message(), HasSubstr(reason)) << link;
    }
}

// The raw secret becomes Base32 without padding: "a" is 01100 001(00), letters 12 and 4, so "ME".
// Defaults are left out of the link, so SHA-1 and six digits do not appear while SHA256 and
// digits=8 do.
TEST(QrMigration, EachAccountBecomesTheProvisioningUriThatStandsForIt) {
    struct Case {
        Acct account;
        const char* uri;
        const char* label;
    };
    // The issuer goes before the name once, even if the name already starts with it, as in
    // "Initech:erin". Without an issuer the colon in the name is escaped as %3A. The '&' of "C&D"
    // is escaped too, or it would end the parameter. HOTP adds its counter, and an empty name
    // leaves the label ending in a colon.
    const Case cases[] = {
        {{}, "otpauth://totp/Acme:carol%40example.test?secret=JBFHX9CSUMMI2IFV&issuer=Acme", "Acme: carol@example.test"},
        {{.secret = "0123456789abcdefghij", .name = "dave", .issuer = "Globex", .algorithm = 2, .digits = 2},
         "otpauth://totp/Globex:dave?secret=GAYTEMZUGU3DOOBZMFRGGZDFMZTWQ2LK&issuer=Globex&algorithm=SHA256&digits=8",
         "Globex: dave"},
        {{.secret = "a", .name = "Initech:erin", .issuer = "Initech", .algorithm = 3},
         "otpauth://totp/Initech:erin?secret=ME&issuer=Initech&algorithm=SHA512", "Initech: erin"},
        {{.secret = "a", .name = "Big Co:x y", .issuer = "", .algorithm = 0, .digits = 0, .type = 0},
         "otpauth://totp/Big%20Co%3Ax%20y?secret=ME", "Big Co: x y"},
        {{.secret = "a", .name = "h", .issuer = "C&D", .algorithm = 4, .type = 1, .counter = 7},
         "otpauth://hotp/C%26D:h?secret=ME&issuer=C%26D&algorithm=MD5&counter=7", "C&D: h"},
        {{.secret = "ab", .name = "", .issuer = "Only"}, "otpauth://totp/Only:?secret=MFRA&issuer=Only", "Only"},
    };
    for (const auto& c : cases) {
        // The account goes through the wire format first, so this covers the parser's enum values
        // as well as the link writer. The payload has exactly one account, which front() returns.
        MigrationAccount parsed = parseMigrationPayload(payload({c.account})).value().front();
        const auto uri = provisioningURI(parsed);
        ASSERT_TRUE(uri.has_value());
        EXPECT_EQ(*uri, c.uri);
        EXPECT_EQ(accountLabel(parsed), c.label);
        EXPECT_EQ(setupName(*uri), c.label) << "the form's name agrees with the question's label";
    }
    // Without a secret there is no link to build, which is how readFindings comes to list such an
    // account as a failure.
    MigrationAccount noSecret;
    noSecret.name = "no secret";
    EXPECT_FALSE(provisioningURI(noSecret).has_value());
}

TEST(QrFindingsOfAScan, SortsCodesFailuresAndEverythingElse) {
    const std::string setup = "otpauth://totp/Example:alice?secret=JBFHX9CSUMMI2IFV&issuer=Example";
    // Six texts give two codes, two failures and two others. The setup link counts once although
    // it appears twice, and the export contributes to both the codes and the failures.
    const QrFindings found = readFindings({
        "  " + setup + "\n",                                       // trimmed
        setup,                                                     // the same code again
        "https://example.test/",                                   // something else
        std::string("otpauth://totp/\xFF?secret=A"),               // not UTF-8: not read as a link
        exportLink({Acct{}, Acct{.secret = "", .name = "empty"}}), // one good, one without a secret
        "otpauth-migration://offline?data=%%%",                    // a broken export
    });
    ASSERT_EQ(found.codes.size(), 2u);
    EXPECT_EQ(found.codes[0].uri, setup);
    EXPECT_EQ(found.codes[0].label, "Example: alice");
    EXPECT_EQ(found.codes[1].label, "Acme: carol@example.test");
    // Failures keep the order of the texts. One about an account starts with its label, while one
    // about a whole export has only the reason.
    EXPECT_THAT(found.failures, ElementsAre("Acme: empty: The account has no secret key.",
                                            HasSubstr("export code is damaged (bad percent-encoding)")));
    // The web address and the link that is not UTF-8.
    EXPECT_EQ(found.others, 2u);
    // Tells an export from plain setup links, a difference the flow needs: an export is asked
    // about even when it holds one account.
    EXPECT_TRUE(found.migration);
}

TEST(QrFindingsOfAScan, TheQuestionListsTheLabelsAndCountsALongTail) {
    std::vector<SetupCode> codes;
    // 17 is two more than the question lists by name, so the tail reads "and 2 more" after Site
    // 15.
    for (int i = 1; i <= 17; ++i) codes.push_back({"u", "Site " + std::to_string(i)});
    const std::string many = addManyQuestion(codes);
    EXPECT_THAT(many, testing::StartsWith("Add 17 codes?\r\n\r\nSite 1\r\nSite 2"));
    EXPECT_THAT(many, HasSubstr("Site 15\r\n... and 2 more"));
    EXPECT_THAT(many, testing::Not(HasSubstr("Site 16")));
    // One code takes the singular, and an empty label gets a placeholder instead of a blank line.
    EXPECT_EQ(addManyQuestion({{"u", ""}}), "Add 1 code?\r\n\r\n(unnamed account)");
}

// ---- The flow, over the scripted service -----------------------------------------------------

constexpr const char* kList = R"({"ok":true,"revision":"r1","items":[]})";

// Runs the import against a scripted service, with questions and file dialogs answered from the
// fields below. Message boxes and dialogs are recorded in `calls`, questions in `questions` and
// forms in `asked`, so a test can also check that one of them did not happen.
class QrImport : public FormTest {
  protected:
    std::vector<std::string> questions;
    // Answers are taken from the front, one per question. Once the queue is empty every question
    // gets No, so a test that expects codes to be added must queue its Yes first.
    std::deque<bool> yes;
    FileChoice chosenFile;

    // The base creates `app`, so its host functions can be replaced only after that, and before
    // signIn runs anything that might use them.
    void SetUp() override {
        FormTest::SetUp();
        Host& p = app.host;
        p.ask = [this](WindowHandle, const std::string& title, const std::string& q) {
            questions.push_back(title + ": " + q);
            if (yes.empty()) return false;
            const bool answer = yes.front();
            yes.pop_front();
            return answer;
        };
        p.fileDialog = [this](WindowHandle, bool save, const std::string& title, const std::string&) {
            calls.push_back(std::string(save ? "save " : "open ") + title);
            return chosenFile;
        };
        signIn(kList);
        // A standing answer, as a successful import fetches the list again.
        service->always("list", ok(kList));
    }
    // The sources a test installs may hold references to its local variables, which are gone by
    // now, so they are dropped before anything else is taken down.
    void TearDown() override {
        setQrSources({});
        FormTest::TearDown();
    }
    bool sawCallWith(const std::string& part) {
        return std::ranges::any_of(calls, [&](const std::string& c) { return c.find(part) != std::string::npos; });
    }
    // Until a box came up or a form was asked for: a scan decodes in the background.
    bool scanned(std::size_t boxesBefore = 0) {
        // Any recorded call, form or question ends the wait, and settle() then lets the rest of
        // the work finish. It compares totals, so a test that already has calls must clear them or
        // pass their number.
        return until([&] { return calls.size() > boxesBefore || !asked.empty() || !questions.empty(); }, 20000) && settle();
    }
};

// A single setup link goes through the form, so the user can still change the name. Another text
// in the same scan does not get in the way.
TEST_F(QrImport, OneSetupCodeOpensTheAddFormFilledInAndSubmittingAddsIt) {
    const std::string uri = "otpauth://totp/Example:alice@example.test?secret=JBFHX9CSUMMI2IFV&issuer=Example";
    service->always("add", ok(R"({"ok":true})"));
    // Queued before the import, since the form is answered as soon as it is asked for.
    answers.push_back(submitted({{"setup", uri}, {"name", "Example: alice@example.test"}}));
    importFromQr(app, {"https://example.test/unrelated", uri});
    ASSERT_TRUE(settle());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Add Code");
    EXPECT_EQ(asked[0].fields[0].Value, uri);
    EXPECT_EQ(asked[0].fields[1].Value, "Example: alice@example.test");
    // The form's "name" is sent as "title" and its "setup" as "otpauth_uri", and there is exactly
    // one request.
    EXPECT_THAT(sentBodies("add"), ElementsAre(Json{{"title", "Example: alice@example.test"}, {"otpauth_uri", uri}}));
    EXPECT_TRUE(questions.empty());
}

TEST_F(QrImport, NothingFoundOrNothingUsableSaysSoAndSendsNothing) {
    struct Case {
        std::vector<std::string> texts;
        std::string box;
    };
    // Nothing found and nothing usable are information, a damaged export is an error. "AAAA"
    // decodes to three zero bytes, and a key of 0 means field number 0, hence the malformed field.
    const Case cases[] = {
        {{}, "info Add Code from QR: No QR code was found."},
        {{"https://example.test/", "WIFI:S:home;;"},
         "info Add Code from QR: The QR code is not a two-factor setup code. Nothing was added."},
        {{"otpauth-migration://offline?data=AAAA"}, "error Add Code from QR: This code was not added:\r\n"
                                                     "The export code is damaged (a malformed field)."},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that ElementsAre proves exactly one box per import.
        calls.clear();
        importFromQr(app, c.texts);
        ASSERT_TRUE(settle());
        EXPECT_THAT(calls, ElementsAre(c.box));
    }
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(service->requests("add").empty());
}

TEST_F(QrImport, SeveralCodesAreAddedAfterOneQuestionWithEachFailureNamedAndOneRefresh) {
    // The replies are used up in order: the first and third codes succeed and the second is
    // refused. The refusal must not stop the third.
    service->push("add", ok(R"({"ok":true})"));
    service->push("add", status(400, R"({"ok":false,"message":"Counter-based (HOTP) codes are not supported."})"));
    service->push("add", ok(R"({"ok":true})"));
    const int listsBefore = service->count("list");
    yes.push_back(true);
    // Four accounts go in but only three requests go out, because the one without a secret is
    // dropped while the export is read.
    importFromQr(app, {exportLink({Acct{}, Acct{.name = "h", .issuer = "Counter", .type = 1, .counter = 1},
                                   Acct{.secret = "", .name = "blank", .issuer = ""}}),
                       "otpauth://totp/Solo?secret=AAAA"});
    // The new list request comes after the adds, so waiting for it means they are through.
    // settle() then lets the closing box appear.
    ASSERT_TRUE(until([&] { return service->count("list") > listsBefore; }));
    ASSERT_TRUE(settle());
    // Only what can be added is counted and listed, so "blank" is missing here and turns up in the
    // closing box.
    EXPECT_THAT(questions, ElementsAre("Add Code from QR: Add 3 codes?\r\n\r\nAcme: carol@example.test\r\nCounter: h\r\nSolo"));
    const auto sent = sentBodies("add");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], (Json{{"title", "Acme: carol@example.test"},
                             {"otpauth_uri", "otpauth://totp/Acme:carol%40example.test?secret=JBFHX9CSUMMI2IFV&issuer=Acme"}}));
    EXPECT_EQ(str(sent[1], "title"), "Counter: h");
    EXPECT_EQ(sent[2], (Json{{"title", "Solo"}, {"otpauth_uri", "otpauth://totp/Solo?secret=AAAA"}}));
    // One box for all failures: first those from reading the codes, then those the service gave,
    // each with its label in front.
    EXPECT_TRUE(sawCall("error Add Code from QR: These codes were not added:\r\n"
                        "blank: The account has no secret key.\r\n"
                        "Counter: h: Counter-based (HOTP) codes are not supported."));
    // Three adds cause one refresh at the end, not one each.
    EXPECT_EQ(service->count("list"), listsBefore + 1);
    EXPECT_TRUE(asked.empty());
}

// No answer is queued, so the question gets No. Although there is one code, it is not offered in
// the form as a plain setup link would be.
TEST_F(QrImport, AnExportOfOneStillAsksAndNoAddsNothing) {
    importFromQr(app, {exportLink({Acct{}})});
    ASSERT_TRUE(settle());
    EXPECT_THAT(questions, ElementsAre("Add Code from QR: Add 1 code?\r\n\r\nAcme: carol@example.test"));
    EXPECT_TRUE(service->requests("add").empty());
    EXPECT_TRUE(asked.empty());
}

TEST_F(QrImport, AnExpiredSessionStopsTheAddsAndShowsSignIn) {
    // Every add would get this 401, so a count of one shows that the loop stopped by itself and
    // did not run out of codes.
    service->always("add", status(401, R"({"ok":false})"));
    yes.push_back(true);
    importFromQr(app, {exportLink({Acct{}, Acct{.name = "b"}})});
    ASSERT_TRUE(until([&] { return !app.authenticated; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(service->count("add"), 1);
    // The sign-in view says enough: no error box for the add that failed or for those never sent.
    EXPECT_FALSE(sawCallWith("error"));
}

// The parts run one after another on the same app, so `asked` keeps growing and each part checks
// for one more form than the last.
TEST_F(QrImport, TheScreenTheClipboardAndAFileAllReachTheSameFlow) {
    const qrtest::QrGrid grid = qrtest::loadQr("setup-example");
    const GreyImage code = qrtest::picture(grid, {.module = 3});
    int captures = 0;
    QrSources sources;
    // Counts its calls, to show that one command takes one capture.
    sources.captureScreen = [&](App&) -> Result<GreyImage> {
        ++captures;
        return code;
    };
    ClipboardContent clip;
    // Reads `clip` by reference at the time of the call, so changing the variable below changes
    // what the next paste finds.
    sources.readClipboard = [&] { return clip; };
    setQrSources(sources);

    scanScreenForQr(app);
    ASSERT_TRUE(scanned());
    EXPECT_EQ(captures, 1);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].fields[0].Value, qrtest::kSetupExample);

    clip.picture = code;
    pasteQr(app);
    // The form comes up only after the picture is decoded in the background, so this waits for the
    // second one.
    ASSERT_TRUE(until([&] { return asked.size() == 2; }, 20000));

    clip = {};
    // The blanks and line breaks around the link have to be trimmed before it reaches the form.
    clip.text = "\r\n  otpauth://totp/Pasted?secret=AAAA \r\n";
    clip.picture = code; // the link wins: nothing to scan
    pasteQr(app);
    ASSERT_TRUE(settle());
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[2].fields[0].Value, "otpauth://totp/Pasted?secret=AAAA");
    EXPECT_EQ(asked[2].fields[1].Value, "Pasted");

    clip = {};
    clip.text = "just some words";
    calls.clear();
    pasteQr(app);
    // Checked without waiting, since with no picture there is nothing to decode and the box
    // appears within the call.
    EXPECT_THAT(calls, ElementsAre("info Add Code from QR: The clipboard holds no picture and no otpauth:// link."));

    // A .bmp file on disk, read and decoded like a chosen picture.
    const auto file = folder.path / "code.bmp";
    {
        // The 14-byte file header, zero apart from its "BM" mark and the offset filled in below.
        // The 40-byte info header follows it.
        std::string bmp = "BM" + std::string(12, '\0');
        std::string info(40, '\0');
        // Writes four bytes, lowest first, as BMP stores its numbers whatever the machine's own
        // byte order.
        auto put = [](std::string& s, std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) s[at + std::size_t(i)] = char(v >> (8 * i) & 0xFF);
        };
        put(bmp, 10, 54);
        put(info, 0, 40);
        put(info, 4, std::uint32_t(code.width));
        put(info, 8, std::uint32_t(-code.height)); // top-down
        // One plane and 8 bits per pixel. Both are 16-bit fields whose high byte is already zero.
        info[12] = 1;
        info[14] = 8;
        std::string palette;
        // Palette entry i is grey level i, so the picture's pixels can be copied as indexes
        // without conversion. The fourth byte of each entry is unused.
        for (int i = 0; i < 256; ++i) palette += {char(i), char(i), char(i), '\0'};
        // The pixels start after 14 + 40 header bytes and 256 * 4 palette bytes, at offset 1078.
        put(bmp, 10, std::uint32_t(54 + palette.size()));
        // Rows are padded to four bytes: a width of 5 takes (5 + 3) / 4 * 4 = 8. The extra bytes
        // stay zero.
        const std::size_t rowBytes = (std::size_t(code.width) + 3) / 4 * 4;
        std::string rows;
        for (int y = 0; y < code.height; ++y) {
            std::string row(rowBytes, '\0');
            std::copy_n(code.pixels.begin() + std::ptrdiff_t(y) * code.width, code.width, row.begin());
            rows += row;
        }
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before it is opened for reading. Binary mode keeps pixel bytes equal to a newline from
        // being expanded on Windows.
        std::ofstream(file, std::ios::binary) << bmp << info << palette << rows;
    }
    chosenFile = {file.string(), true};
    calls.clear();
    addCodeFromQrImage(app);
    ASSERT_TRUE(until([&] { return asked.size() == 4; }, 20000));
    EXPECT_THAT(calls, testing::Contains("open " + std::string(kQrImageDialogTitle)));
    EXPECT_EQ(asked[3].fields[0].Value, qrtest::kSetupExample);

    // A file that cannot be opened ends in an error box, and the number of forms stays at four.
    chosenFile = {(folder.path / "missing.png").string(), true};
    calls.clear();
    addCodeFromQrImage(app);
    ASSERT_TRUE(until([&] { return sawCallWith("error Add Code from QR:"); }, 20000));
    EXPECT_EQ(asked.size(), 4u);

    // A link padded past 64 KiB is refused before it is read, as text that is no link; one
    // byte less is still read.
    for (const std::size_t size : {kMaxPastedText + 1, kMaxPastedText}) {
        clip = {};
        clip.text = "otpauth://totp/Long?secret=AAAA";
        // Filled up with spaces, which trimming would remove, so only the length can make the
        // difference between the two rounds.
        clip.text.resize(size, ' ');
        calls.clear();
        const std::size_t before = asked.size();
        pasteQr(app);
        ASSERT_TRUE(settle());
        if (size > kMaxPastedText) {
            EXPECT_THAT(calls, ElementsAre("info Add Code from QR: The clipboard holds no picture and no otpauth:// link."));
            EXPECT_EQ(asked.size(), before);
        } else {
            ASSERT_EQ(asked.size(), before + 1);
            EXPECT_EQ(asked.back().fields[0].Value, "otpauth://totp/Long?secret=AAAA");
        }
    }
}

TEST_F(QrImport, MissingSourcesAreReportedNotCrashedOn) {
    // Empty sources leave both functions unset, and calling one would throw, so each entry point
    // has to look before it calls. Without a screen source that is an error, while a missing
    // clipboard reads like an empty one.
    setQrSources({});
    scanScreenForQr(app);
    pasteQr(app);
    EXPECT_THAT(calls, ElementsAre("error Add Code from QR: The screen cannot be read here.",
                                   "info Add Code from QR: The clipboard holds no picture and no otpauth:// link."));
}

TEST(QrImageFile, AnUnreadablePictureIsSaidPlainlyWithTheDetailAfter) {
    // A decoder that fails the way WIC does on a damaged JPEG.
    ImageDecoder failing;
    // Ignores its input and always fails, so the detail in the first case can only come from the
    // decoder.
    failing.decode = [](std::string_view, ImageFormat, int) -> Result<DecodedImage> {
        return std::unexpected(decodeError("IWICBitmapDecoder::Initialize: error 0x88982F07"));
    };
    // A JPEG start mark and a frame header giving 16 by 16 pixels: enough to be taken for a JPEG
    // and handed to the decoder. The plain text in the second case is refused before that, so its
    // detail comes from the format check.
    const std::string jpeg = std::string("\xFF\xD8\xFF\xC0\x00\x11\x08\x00\x10\x00\x10", 11) + std::string(40, '\0');
    struct Case {
        std::string bytes;
        std::string message;
    } cases[] = {
        {jpeg, "The picture could not be read.\n\nIWICBitmapDecoder::Initialize: error 0x88982F07"},
        {"not a picture at all", "The picture could not be read.\n\nimage: unknown format"},
    };
    for (const Case& c : cases) {
        // The plain sentence comes first, for the user, and the technical detail follows after a
        // blank line.
        const auto grey = greyFromImageFile(c.bytes, failing);
        ASSERT_FALSE(grey.has_value());
        EXPECT_EQ(grey.error().message(), c.message);
    }
    // A step that already said it in those words is not made to say it twice.
    EXPECT_EQ(pictureUnreadable(decodeError("")).message(), "The picture could not be read.");
    EXPECT_EQ(pictureUnreadable(decodeError("The picture could not be read.")).message(),
              "The picture could not be read.");
}

TEST(QrImageFile, PicturesAreToldByTheirBytesAndTheImageDialogListsThem) {
    // Has no decode function, so neither input can become a picture: the text has no known
    // signature, and the second has the eight bytes of a PNG but only zeros after them.
    ImageDecoder none;
    EXPECT_FALSE(greyFromImageFile("not a picture", none).has_value());
    EXPECT_FALSE(greyFromImageFile(std::string("\x89PNG\r\n\x1a\n", 8) + std::string(30, '\0'), none).has_value());
    // The filters are chosen by the dialog's title, so this title has to stay the one
    // addCodeFromQrImage opens its dialog with. Each filter is a pair of label and patterns.
    const auto filters = dialogFilters(kQrImageDialogTitle);
    EXPECT_EQ(filters.filters, multiW({"Images (PNG, JPEG, GIF, BMP, WebP)", "*.png;*.jpg;*.jpeg;*.gif;*.bmp;*.webp",
                                       "All files (*.*)", "*.*"}));
    EXPECT_TRUE(filters.defaultExtension.empty());
    // The backup dialog keeps its own filters and default extension, so the picture types do not
    // leak into it.
    EXPECT_EQ(dialogFilters("Import Encrypted Backup").filters, backupFilters());
    EXPECT_EQ(dialogFilters("Import Encrypted Backup").defaultExtension, u"velquin");
}

} // namespace
} // namespace rig
