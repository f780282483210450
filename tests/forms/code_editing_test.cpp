// Adding, customising and deleting a code through the forms, over a stand-in service.
#include "forms/code_editing.h"

#include "session/theme.h"
#include "session/host.h"
#include "tests/forms/form_rig.h"

namespace rig {
namespace {

using CodeEditing = FormTest;

// Drives openAdd and customize with scripted form answers and checks the request bodies, the list
// reloads and the error boxes that follow. A test queues its answers before opening a form,
// because the form takes the front one at once and counts as cancelled when none is left. The work
// then runs on until settle returns, so sent bodies and counts are read only after it. What the
// form was asked to show is kept in asked, and signIn accounts for one list request in the counts.
constexpr const char* kList = R"({"ok":true,"revision":"r1","items":[]})";

TEST_F(CodeEditing, AddSendsTheSetupAsUriOrSecretThenReloads) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> values;
        Json sent;
    };
    const Case cases[] = {
        {"provisioning URI in capitals, padded", {{"setup", "  OTPAUTH://totp/Mail?secret=AB  "}, {"name", " Mail "}},
         Json{{"title", "Mail"}, {"otpauth_uri", "OTPAUTH://totp/Mail?secret=AB"}}},
        {"scheme without its second slash is a secret", {{"setup", "otpauth:/x"}, {"name", ""}},
         Json{{"title", ""}, {"secret", "otpauth:/x"}}},
        {"empty setup goes to the service as it is", {{"setup", ""}, {"name", ""}},
         Json{{"title", ""}, {"secret", ""}}},
    };
    signIn(kList);
    service->always("add", ok(R"({"ok":true})"));
    service->always("list", ok(kList));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The service counts over the whole test, so each case compares with its own starting
        // point.
        const int listsBefore = service->count("list");
        answers.push_back(submitted(c.values));
        openAdd(app);
        ASSERT_TRUE(settle());
        ASSERT_FALSE(sentBodies("add").empty());
        // Compares the whole body apart from the action, so an extra field would fail too, such as
        // secret sent beside otpauth_uri.
        EXPECT_EQ(sentBodies("add").back(), c.sent);
        EXPECT_EQ(service->count("list"), listsBefore + 1);
    }
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0].title, "Add Code");
    EXPECT_EQ(asked[0].submit, "Add Code");
    EXPECT_EQ(asked[0].danger, "");
    ASSERT_EQ(asked[0].fields.size(), 2u);
    EXPECT_EQ(asked[0].fields[0].Key, "setup");
    EXPECT_EQ(asked[0].fields[1].Label, "Name (optional)");
}

TEST_F(CodeEditing, FailuresAreBoxedUnderTheOperationAndNothingReloads) {
    signIn(kList);
    service->always("add", status(400, R"({"ok":false,"message":"That setup key is not valid."})"));
    answers.push_back(submitted({{"setup", "x"}, {"name", ""}}));
    openAdd(app);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(sawCall("error Add Code: That setup key is not valid."));
    // A failed add must not fetch the list again, so the count stays where signing in left it.
    EXPECT_EQ(service->count("list"), 1); // only the sign-in's
}

TEST_F(CodeEditing, AnExpiredSessionShowsSignInWithoutABox) {
    signIn(kList);
    service->always("add", status(401, R"({"ok":false})"));
    answers.push_back(submitted({{"setup", "x"}, {"name", ""}}));
    openAdd(app);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(app.authenticated);
    // rfind with position 0 can match only at the start, so this rejects calls that begin with
    // "error" and ignores the word further along.
    for (const auto& call : calls) EXPECT_NE(call.rfind("error", 0), 0u) << call;
}

TEST_F(CodeEditing, CancelledFormsSendNothing) {
    signIn(kList);
    // One answer serves two forms: openAdd takes it, and customize finds the queue empty, which
    // also counts as cancelled.
    answers.push_back(cancelled());
    openAdd(app);
    customize(app, std::make_shared<Item>(Json{{"id", 1}}));
    ASSERT_TRUE(settle());
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_TRUE(service->requests("add").empty());
    EXPECT_TRUE(service->requests("update").empty());
}

TEST_F(CodeEditing, CustomizeFormStartsFromTheItem) {
    // Set before the forms open, so the swatch expected below follows the theme in force and not
    // the one the rig started with.
    app.theme = themeColours(ThemeId::Daylight);
    customize(app, std::make_shared<Item>(Json{{"id", 5}, {"title", "Mail"}, {"url", " https://m.test "}}));
    customize(app, std::make_shared<Item>(Json{{"id", 6}, {"color", " #aa00cc "}, {"account", 7}}));
    ASSERT_EQ(asked.size(), 2u);
    const formReq& plain = asked[0];
    EXPECT_EQ(plain.title, "Customize Code");
    EXPECT_EQ(plain.submit, "Save Changes");
    EXPECT_EQ(plain.danger, "Delete Code");
    ASSERT_EQ(plain.fields.size(), 4u);
    EXPECT_EQ(plain.fields[0].Value, "Mail");
    EXPECT_EQ(plain.fields[1].Value, "");
    // The address is shown with its spaces and trimmed only when saved, whereas the colour is
    // trimmed on its way into the form: " #aa00cc " becomes "#aa00cc".
    EXPECT_EQ(plain.fields[2].Value, " https://m.test ");
    EXPECT_EQ(plain.fields[3].Key, "color");
    EXPECT_EQ(plain.fields[3].Value, app.theme.Progress);
    // The account was stored as the number 7; the form receives it as text.
    EXPECT_EQ(asked[1].fields[1].Value, "7");
    EXPECT_EQ(asked[1].fields[3].Value, "#aa00cc");
}

TEST_F(CodeEditing, SaveSendsTheUpdateUnderTheColourRule) {
    const std::string progress = app.theme.Progress; // "#6F57FC" in Midnight
    struct Case {
        const char* name;
        Json item;
        std::string colour;
        std::optional<std::string> sent;
    };
    // The colour is left out only when the item has none of its own and the choice equals the
    // theme's, ignoring case: "#6f57fc" against "#6F57FC" sends nothing. An item with its own
    // colour always sends it, even when it matches the theme, since otherwise saving would not
    // keep that choice explicit.
    const Case cases[] = {
        {"no colour, swatch untouched", Json{{"id", 42}}, progress, std::nullopt},
        {"no colour, the theme's colour chosen in other case", Json{{"id", 42}}, "#6f57fc", std::nullopt},
        {"no colour, another colour chosen", Json{{"id", 42}}, "#AA00CC", "#AA00CC"},
        {"own colour in lower case, untouched", Json{{"id", "k"}, {"color", "#aa00cc"}}, "#aa00cc", "#aa00cc"},
        {"own colour that equals the theme's", Json{{"id", "k"}, {"color", progress}}, progress, progress},
    };
    signIn(kList);
    service->always("update", ok(R"({"ok":true})"));
    service->always("list", ok(kList));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers.push_back(submitted({{"title", " T "}, {"account", "a "}, {"url", " https://u.test "}, {"color", c.colour}}));
        customize(app, std::make_shared<Item>(c.item));
        ASSERT_TRUE(settle());
        const Json body = sentBodies("update").back();
        // Ids are a number in some cases and a string in others, and must go back in the type they
        // came in.
        EXPECT_EQ(body["id"], c.item["id"]);
        EXPECT_EQ(body["title"], " T ");
        EXPECT_EQ(body["account"], "a ");
        // Only the address is trimmed; title and account keep their spaces.
        EXPECT_EQ(body["url"], "https://u.test");
        if (c.sent)
            EXPECT_EQ(body.value("color", ""), *c.sent);
        else
            EXPECT_FALSE(body.contains("color"));
    }
    // One list from signing in and one after each of the five saves, so 6.
    EXPECT_EQ(service->count("list"), 1 + static_cast<int>(std::size(cases)));
}

TEST_F(CodeEditing, TheIdSentIsTheOpenedEntrysEvenAfterAReload) {
    signIn(R"({"ok":true,"revision":"r1","items":[{"id":9,"title":"Old"}]})");
    service->always("update", ok(R"({"ok":true})"));
    service->always("list", ok(kList));
    // Copied before the list is swapped, as the window holds it when the user opens an entry.
    const ItemRef opened = app.items.front();
    FormAnswer a = submitted({{"title", "New"}, {"account", ""}, {"url", ""}, {"color", "#3B82F6"}});
    // Runs while the form is open and puts id 10 where id 9 was. Looking the entry up again by
    // position after the form closes would update the wrong code.
    a.meanwhile = [&] { app.items = {std::make_shared<Item>(Json{{"id", 10}, {"title", "Other"}})}; };
    answers.push_back(std::move(a));
    customize(app, opened);
    ASSERT_TRUE(settle());
    EXPECT_EQ(sentBodies("update").back()["id"], 9);
}

TEST_F(CodeEditing, DeleteAsksFirst) {
    struct Case {
        bool yes;
        int deletes;
    };
    signIn(kList);
    // The service refuses the delete, so the confirmed case also shows that the failure is boxed
    // under the form's operation.
    service->always("delete", status(500, R"({"ok":false,"message":"Not now."})"));
    // The count runs across both cases, so the refusal has to come first: 0 after No, then 1 after
    // Yes.
    for (const Case c : {Case{false, 0}, Case{true, 1}}) {
        SCOPED_TRACE(c.yes);
        std::vector<std::string> questions;
        app.host.ask = [&](WindowHandle, const std::string& title, const std::string& q) {
            questions.push_back(title + ": " + q);
            return c.yes;
        };
        answers.push_back(dangerPressed());
        customize(app, std::make_shared<Item>(Json{{"id", "d1"}}));
        ASSERT_TRUE(settle());
        EXPECT_EQ(questions, std::vector<std::string>{"Delete Code: Delete this authentication code? This cannot be undone."});
        EXPECT_EQ(service->count("delete"), c.deletes);
        // The lambda refers to questions and c, which end with this pass of the loop, so it must
        // not stay installed.
        app.host.ask = nullptr; // it answers from this case's locals
    }
    EXPECT_EQ(sentBodies("delete").back(), (Json{{"id", "d1"}}));
    EXPECT_TRUE(sawCall("error Delete Code: Not now."));
    // The danger button leaves the form without saving its fields, whichever way the question is
    // answered.
    EXPECT_TRUE(service->requests("update").empty());
}

} // namespace
} // namespace rig
