// Forms, code editing, reordering and the menu commands in the real window against the stand-in
// service. A form runs its own message loop inside the dispatch that opened it, so a second
// thread plays the user (finds the form, types, clicks) while the test thread sits in that loop.
#include "forms/forms.h"
#include "forms/forms_win.h"
#include "menus/menu_bar_win.h"
#include "menus/menu_model.h"
#include "service/text_win.h"
#include "session/flow.h"
#include "shell/host_win.h"
#include "render/gdiplus_win.h"
#include "tests/forms/form_driver_win.h"
#include "tests/support/main_window_win.h"
#include "tests/support/png_win.h"

#include <mutex>

namespace velquin {
namespace {

using testsupport::Driver;
using testsupport::waitFor;

class Forms : public ScriptedWindowTest {
  protected:
    DWORD uiThread = GetCurrentThreadId();

    Json standInItems() { return member(service->call("GET", "/__control/items"), "items"); }
    Json standInItem(int id) {
        for (const auto& item : standInItems())
            if (member(item, "id") == id) return item;
        return Json();
    }
    std::vector<Json> actions(std::string_view action) {
        std::vector<Json> out;
        for (const auto& r : service->requests("/app/api/"))
            if (str(member(r, "json"), "action") == action) out.push_back(member(r, "json"));
        return out;
    }
    // A click on a card away from its code opens the card's form.
    void clickCard(std::size_t index) {
        ASSERT_TRUE(run([&] { return app->cardHits.size() > index; }));
        const Rect r = app->cardHits[index].rect;
        PostMessageW(app->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.left + 2, r.top + 2));
        PostMessageW(app->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(r.left + 2, r.top + 2));
    }
    bool noForms() { return !findForm(nullptr) && IsWindowEnabled(app->hwnd); }
};

TEST_F(Forms, AddCodeFromTheMenuByKeystrokesWhileTheWindowGoesOn) {
    startSignedIn();
    const std::size_t before = standInItems().size();
    const std::wstring uri = L"otpauth://totp/Example:alice@example.test?secret=JBSWY3DPEHPK3PXP&issuer=Example";
    std::atomic<bool> continuationRan{false};
    RECT formRect{};
    bool ownerDisabled = false;
    HWND focusAfterTab = nullptr;
    HWND nameEdit = nullptr;

    command(cmd::AddCode);
    Driver user([&] {
        HWND form = waitForForm(L"Add Code");
        if (!form) return;
        GetWindowRect(form, &formRect);
        ownerDisabled = !IsWindowEnabled(app->hwnd);
        // A task that finishes while the form is open still has its continuation run.
        enqueueContinuation(app->host.post, [&] { continuationRan = true; });
        waitFor([&] { return continuationRan.load(); });
        typeInto(GetDlgItem(form, kFormFieldFirst), uri);
        PostMessageW(GetDlgItem(form, kFormFieldFirst), WM_KEYDOWN, VK_TAB, 0);
        nameEdit = GetDlgItem(form, kFormFieldFirst + 1);
        waitFor([&] { return (focusAfterTab = focusOf(uiThread)) == nameEdit; }, 5000);
        typeInto(nameEdit, L" Work");
        click(GetDlgItem(form, kFormSubmit));
    });
    ASSERT_TRUE(run([&] { return user.finished() && app->items.size() == before + 1; }));
    EXPECT_TRUE(continuationRan);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_EQ(formRect.right - formRect.left, 520);
    // 88 x 2 + 190: sized to its two fields, not stretched to the 560 of a larger form.
    EXPECT_EQ(formRect.bottom - formRect.top, 88 * 2 + 190);
    EXPECT_EQ(focusAfterTab, nameEdit);
    EXPECT_TRUE(noForms());

    const auto added = actions("add");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_TRUE(added[0].contains("otpauth_uri")); // its value is kept out of the service's log
    EXPECT_FALSE(added[0].contains("secret"));
    EXPECT_EQ(str(added[0], "title"), "Work");
    const Json items = standInItems();
    ASSERT_EQ(items.size(), before + 1);
    EXPECT_EQ(str(items.back(), "account"), "alice@example.test"); // read from the URI as typed
    EXPECT_EQ(str(*app->items.back(), "title"), "Work"); // the reloaded list draws the new card
}

TEST_F(Forms, AddCodeBySetupKeyAndCtrlShortcuts) {
    startSignedIn();
    const std::size_t before = standInItems().size();
    // Posted keys carry no keyboard state of their own: hold Ctrl down in the thread's state.
    BYTE keys[256];
    ASSERT_TRUE(GetKeyboardState(keys));
    keys[VK_CONTROL] = 0x80;
    ASSERT_TRUE(SetKeyboardState(keys));

    PostMessageW(app->hwnd, WM_KEYDOWN, 'F', 0);
    ASSERT_TRUE(run([&] { return app->searchVisible; }));
    EXPECT_EQ(GetFocus(), app->search);
    PostMessageW(app->hwnd, WM_KEYDOWN, 'F', 0);
    ASSERT_TRUE(run([&] { return !app->searchVisible; }));
    // From inside the box, Ctrl+F closes it too, and Escape clears and closes it; the focus goes
    // back to the cards.
    PostMessageW(app->hwnd, WM_KEYDOWN, 'F', 0);
    ASSERT_TRUE(run([&] { return app->searchVisible && GetFocus() == app->search; }));
    PostMessageW(app->search, WM_KEYDOWN, 'F', 0);
    ASSERT_TRUE(run([&] { return !app->searchVisible && GetFocus() == app->hwnd; }));
    PostMessageW(app->hwnd, WM_KEYDOWN, 'F', 0);
    ASSERT_TRUE(run([&] { return app->searchVisible && GetFocus() == app->search; }));
    PostMessageW(app->search, WM_CHAR, L'x', 1);
    ASSERT_TRUE(run([&] { return app->searchText == "x"; }));
    PostMessageW(app->search, WM_KEYDOWN, VK_ESCAPE, 1);
    ASSERT_TRUE(run([&] { return !app->searchVisible && app->searchText.empty() && GetFocus() == app->hwnd; }));

    PostMessageW(app->hwnd, WM_KEYDOWN, 'N', 0);
    Driver user([&] {
        HWND form = waitForForm(L"Add Code");
        if (!form) return;
        typeInto(GetDlgItem(form, kFormFieldFirst), L"  jbsw y3dp ehpk 3pxp ");
        // Enter in a box presses the form's primary button.
        PostMessageW(GetDlgItem(form, kFormFieldFirst), WM_KEYDOWN, VK_RETURN, 1);
    });
    keys[VK_CONTROL] = 0;
    const bool added = run([&] { return user.finished() && app->items.size() == before + 1; });
    SetKeyboardState(keys); // Ctrl up again, whatever happens above
    ASSERT_TRUE(added);
    const auto sent = actions("add");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].contains("secret"));
    EXPECT_EQ(str(sent[0], "title"), "");
}

TEST_F(Forms, CancelCloseBoxAndAltF4AllCancel) {
    struct Way {
        const char* name;
        std::function<void(HWND form)> act;
    };
    const Way ways[] = {
        {"Cancel button", [](HWND form) { click(GetDlgItem(form, kFormCancel)); }},
        {"close box", [](HWND form) { PostMessageW(form, WM_SYSCOMMAND, SC_CLOSE, 0); }},
        {"Alt+F4", [](HWND form) { PostMessageW(GetDlgItem(form, kFormFieldFirst), WM_SYSKEYDOWN, VK_F4, 1 << 29); }},
        {"Escape", [](HWND form) { PostMessageW(GetDlgItem(form, kFormFieldFirst), WM_KEYDOWN, VK_ESCAPE, 1); }},
        {"Enter on Cancel",
         [](HWND form) {
             // Tab along the boxes and the primary button to Cancel; Enter presses Cancel.
             const HWND cancel = GetDlgItem(form, kFormCancel);
             const DWORD ui = GetWindowThreadProcessId(form, nullptr);
             for (int i = 0; i < 6 && focusOf(ui) != cancel; ++i) {
                 const HWND from = focusOf(ui);
                 PostMessageW(from, WM_KEYDOWN, VK_TAB, 1);
                 waitFor([&] { return focusOf(ui) != from; }, 5000);
             }
             if (focusOf(ui) != cancel) ADD_FAILURE() << "the focus did not reach Cancel";
             PostMessageW(cancel, WM_KEYDOWN, VK_RETURN, 1);
         }},
    };
    startSignedIn();
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        command(cmd::AddCode);
        Driver user([&] {
            HWND form = waitForForm(L"Add Code");
            if (!form) return;
            typeInto(GetDlgItem(form, kFormFieldFirst), L"JBSWY3DPEHPK3PXP");
            way.act(form);
        });
        ASSERT_TRUE(run([&] { return user.finished() && noForms(); }));
        idle(300);
        EXPECT_TRUE(actions("add").empty());
    }
}

// Signed out, with the sign-in boxes filled: Enter in a form answers that form and starts no
// sign-in behind it.
TEST_F(Forms, EnterInAFormWhileSignedOutActsOnTheFormOnly) {
    startSignedIn();
    showLogin(*app);
    SetWindowTextW(app->email, L"demo@velquin.test");
    SetWindowTextW(app->password, L"velquin-demo-2fa");
    const std::size_t signIns = service->requests("/native/login/").size();
    formReq req;
    req.title = "Name It";
    req.submit = "Save";
    req.fields = {{"name", "Name", false, ""}};
    Driver user([&] {
        HWND form = waitForForm(L"Name It");
        if (!form) return;
        typeInto(GetDlgItem(form, kFormFieldFirst), L"Desk");
        PostMessageW(GetDlgItem(form, kFormFieldFirst), WM_KEYDOWN, VK_RETURN, 1);
    });
    const FormResult result = runForm(*app, req);
    ASSERT_TRUE(run([&] { return user.finished(); }));
    ASSERT_TRUE(result.Values);
    EXPECT_EQ(result.Values->at("name"), "Desk");
    idle(1500);
    EXPECT_FALSE(app->authenticated);
    EXPECT_EQ(service->requests("/native/login/").size(), signIns) << "Enter started a sign-in behind the form";
}

TEST_F(Forms, NestedFormsAnswerInnermostFirst) {
    startSignedIn();
    ASSERT_TRUE(run([&] { return !app->cardHits.empty(); }));
    const Rect card = app->cardHits[0].rect;
    const Json id = member(*app->cardHits[0].item, "id");
    bool updatedWhileOuterOpen = false;
    bool mainEnabledUnderOuter = true;

    command(cmd::AddCode);
    Driver user([&] {
        HWND outer = waitForForm(L"Add Code");
        if (!outer) return;
        // The card's own form, opened while the first one waits.
        PostMessageW(app->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(card.left + 2, card.top + 2));
        PostMessageW(app->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(card.left + 2, card.top + 2));
        HWND inner = waitForForm(L"Customize Code");
        if (!inner) return;
        SendMessageW(GetDlgItem(inner, kFormFieldFirst), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L" Renamed "));
        click(GetDlgItem(inner, kFormSubmit));
        updatedWhileOuterOpen = waitFor([&] { return str(standInItem(id.get<int>()), "title") == " Renamed "; }) &&
                                findForm(L"Add Code") != nullptr;
        // The inner form closed, the outer one is open: the main window stays disabled under it.
        Sleep(200);
        mainEnabledUnderOuter = IsWindowEnabled(app->hwnd) != FALSE;
        click(GetDlgItem(outer, kFormCancel));
    });
    ASSERT_TRUE(run([&] { return user.finished() && noForms(); }));
    EXPECT_TRUE(updatedWhileOuterOpen);
    EXPECT_FALSE(mainEnabledUnderOuter);
    EXPECT_TRUE(IsWindowEnabled(app->hwnd)) << "enabled again once the last form closed";
    EXPECT_TRUE(actions("add").empty());
    ASSERT_EQ(actions("update").size(), 1u);
    EXPECT_EQ(member(actions("update")[0], "id"), id); // the id as the service sent it
}

TEST_F(Forms, CustomizeRecoloursThenDeleteAsksFirst) {
    startSignedIn();
    ASSERT_TRUE(run([&] { return !app->cardHits.empty(); }));
    const int id = member(*app->cardHits[0].item, "id").get<int>();
    const std::size_t before = app->items.size();

    clickCard(0);
    Driver recolour([&] {
        HWND form = waitForForm(L"Customize Code");
        if (!form) return;
        click(GetDlgItem(form, kFormFieldFirst + 3)); // the colour button: the chooser picks #AA00CC
        click(GetDlgItem(form, kFormSubmit));
    });
    ASSERT_TRUE(run([&] { return recolour.finished() && str(standInItem(id), "color") == "#AA00CC"; }));
    ASSERT_TRUE(run([&] { return str(*app->items.front(), "color") == "#AA00CC"; })); // redrawn from the reload

    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        answers.yes = {yes};
        clickCard(0);
        Driver remove([&] {
            if (HWND form = waitForForm(L"Customize Code")) click(GetDlgItem(form, kFormDanger));
        });
        ASSERT_TRUE(run([&] { return remove.finished() && noForms() && !answers.questions.empty(); }));
        idle(300);
    }
    ASSERT_EQ(answers.questions.size(), 2u);
    EXPECT_EQ(answers.questions[0], "Delete Code: Delete this authentication code? This cannot be undone.");
    ASSERT_TRUE(run([&] { return app->items.size() == before - 1; }));
    EXPECT_TRUE(standInItem(id).is_null());
    ASSERT_EQ(actions("delete").size(), 1u); // the first answer, No, sent nothing
}

TEST_F(Forms, ReorderMovesAndSaves) {
    startSignedIn();
    const auto idsOf = [](const ItemList& items) {
        std::vector<std::string> ids;
        for (const auto& item : items) ids.push_back(str(*item, "id"));
        return ids;
    };
    std::vector<std::string> expected = idsOf(app->items);
    ASSERT_GE(expected.size(), 3u);

    // Cancel discards the moves.
    command(cmd::ReorderCodes);
    HWND window = nullptr;
    ASSERT_TRUE(run([&] { return (window = FindWindowW(kReorderWindowClass, nullptr)) != nullptr; }));
    EXPECT_FALSE(IsWindowEnabled(app->hwnd));
    HWND list = GetDlgItem(window, kReorderList);
    click(GetDlgItem(window, kReorderDown));
    click(GetDlgItem(window, kReorderCancel));
    ASSERT_TRUE(run([&] { return !IsWindow(window) && IsWindowEnabled(app->hwnd); }));

    command(cmd::ReorderCodes);
    ASSERT_TRUE(run([&] { return (window = FindWindowW(kReorderWindowClass, nullptr)) != nullptr; }));
    list = GetDlgItem(window, kReorderList);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 0);
    click(GetDlgItem(window, kReorderUp)); // the first does not move up
    SendMessageW(list, LB_SETCURSEL, 2, 0);
    click(GetDlgItem(window, kReorderUp));
    click(GetDlgItem(window, kReorderUp));
    idle(200);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 0);
    std::rotate(expected.begin(), expected.begin() + 2, expected.begin() + 3);
    wchar_t first[256] = {};
    SendMessageW(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(first));
    EXPECT_EQ(narrow(first), str(*app->items[2], "title"));

    click(GetDlgItem(window, kReorderSave));
    ASSERT_TRUE(run([&] { return !IsWindow(window) && idsOf(app->items) == expected; }));
    EXPECT_TRUE(IsWindowEnabled(app->hwnd));
    const auto saved = actions("reorder_all");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(member(saved[0], "ids"), Json(expected)); // ids as text
    std::vector<std::string> kept;
    for (const auto& item : standInItems()) kept.push_back(str(item, "id"));
    EXPECT_EQ(kept, expected);
}

TEST_F(Forms, PreferencesAreStoredMarkedAndKeptWhenRefused) {
    startSignedIn();
    command(cmd::ThemeDaylight);
    ASSERT_TRUE(run([&] {
        return str(member(service->call("GET", "/__control/items"), "settings"), "theme") == "Daylight";
    }));
    EXPECT_EQ(app->themeId, ThemeId::Daylight);
    EXPECT_TRUE(GetMenuState(themeMenu, cmd::ThemeDaylight, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_FALSE(GetMenuState(themeMenu, cmd::ThemeMidnight, MF_BYCOMMAND) & MF_CHECKED);

    // The settings request only: a poll started by an expiring code meanwhile must not take it.
    service->fault(Json{{"path", "/app/api/"}, {"action", "account_settings"}, {"status", 503}});
    command(cmd::DensityCompact);
    ASSERT_TRUE(run([&] { return answers.boxCount() > 0; }));
    EXPECT_EQ(answers.boxes[0].rfind("Card Density: ", 0), 0u) << answers.boxes[0];
    EXPECT_EQ(app->density, Density::Compact);
    EXPECT_TRUE(GetMenuState(densityMenu, cmd::DensityCompact, MF_BYCOMMAND) & MF_CHECKED);
}

TEST_F(Forms, LogOutAnsweredNoThenYes) {
    startSignedIn();
    answers.yes = {false, true};
    command(cmd::LogOut);
    idle(300);
    EXPECT_TRUE(app->authenticated);
    EXPECT_TRUE(service->requests("/native/logout/").empty());
    // The boxes as a sign-in by typing leaves them in the hidden sign-in screen.
    SetWindowTextW(app->email, L"demo@velquin.test");
    SetWindowTextW(app->password, L"velquin-demo-2fa");
    command(cmd::LogOut);
    ASSERT_TRUE(run([&] { return !app->authenticated; }));
    EXPECT_TRUE(app->items.empty());
    EXPECT_EQ(app->loginMode, SignInMode::Password);
    EXPECT_TRUE(run([&] { return !service->requests("/native/logout/").empty(); }));

    // The password is gone, the e-mail stays: Enter does not sign straight back in.
    EXPECT_EQ(GetWindowTextLengthW(app->password), 0);
    EXPECT_GT(GetWindowTextLengthW(app->email), 0);
    PostMessageW(app->email, WM_KEYDOWN, VK_RETURN, 1);
    idle(2000);
    EXPECT_FALSE(app->authenticated);
}

// Pictures for a person to look at, written when VELQUIN_PREVIEW_DIR names a folder: the two
// code forms and the reorder window in a dark and the light theme, as they are on the screen.
TEST_F(Forms, PreviewWritesTheFormsAndTheReorderWindow) {
    const std::wstring folder = testsupport::previewFolder();
    if (folder.empty()) GTEST_SKIP() << "set VELQUIN_PREVIEW_DIR to write the pictures";
    ASSERT_NE(startGDIPlus(), 0u);
    startSignedIn();
    for (const int theme : {cmd::ThemeMidnight, cmd::ThemeDaylight}) {
        command(theme);
        idle(300);
        const std::wstring name = theme == cmd::ThemeMidnight ? L"midnight" : L"daylight";
        struct Shot {
            std::function<void()> open;
            const wchar_t* title;
            const wchar_t* file;
        };
        const Shot shots[] = {{[&] { command(cmd::AddCode); }, L"Add Code", L"form-add-"},
                              {[&] { clickCard(0); }, L"Customize Code", L"form-customize-"}};
        for (const auto& shot : shots) {
            shot.open();
            bool saved = false;
            Driver user([&] {
                HWND form = waitForForm(shot.title);
                if (!form) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(400)); // painted
                saved = testsupport::saveWindowPNG(form, folder + L"\\" + shot.file + name + L".png");
                click(GetDlgItem(form, kFormCancel));
            });
            ASSERT_TRUE(run([&] { return user.finished() && noForms(); }));
            EXPECT_TRUE(saved);
        }
        command(cmd::ReorderCodes);
        HWND window = nullptr;
        ASSERT_TRUE(run([&] { return (window = FindWindowW(kReorderWindowClass, nullptr)) != nullptr; }));
        idle(400);
        EXPECT_TRUE(testsupport::saveWindowPNG(window, folder + L"\\reorder-" + name + L".png"));
        EXPECT_TRUE(testsupport::saveWindowPNG(app->hwnd, folder + L"\\main-" + name + L".png"));
        click(GetDlgItem(window, kReorderCancel));
        ASSERT_TRUE(run([&] { return !IsWindow(window); }));
    }
    stopGDIPlus();
}

} // namespace
} // namespace velquin
