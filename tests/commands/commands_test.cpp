// Menu commands and the three display preferences, over a stand-in service.
#include "commands/commands.h"
#include "commands/device_commands.h"

#include "menus/menu_model.h"
#include "session/theme.h"
#include "session/host.h"
#include "tests/forms/form_rig.h"
#include "velquin_config.h"

namespace rig {
namespace {

// Sends menu command ids through handleMenu and judges each by three traces: the ordered host
// calls in `calls`, the fields of `app`, and the requests that reached the scripted service. The
// fixture adds recorders for search text, window destruction and questions to those of the form
// rig. Tests that need the service sign in and script its replies first, issue the command, and
// then wait with settle() or until() before reading what was sent. A derived fixture reuses all
// this for settings kept in a file on the device, with a bool in place of the registry value.
class Commands : public FormTest {
  protected:
    std::vector<std::string> questions;
    // Questions are declined unless a test sets this, so a command that asks first has no effect
    // by default.
    bool answerYes = false;

    void SetUp() override {
        FormTest::SetUp();
        // A handle of its own lets the setText recorder below tell the search box ("search") from
        // any other window ("other").
        app.search = handle(7);
        app.host.setText = [this](WindowHandle h, std::string_view text) {
            calls.push_back("set text " + std::string(h == app.search ? "search" : "other") + " '" + std::string(text) + "'");
        };
        app.host.destroy = [this] { calls.push_back("destroy"); };
        app.host.ask = [this](WindowHandle, const std::string& title, const std::string& q) {
            questions.push_back(title + ": " + q);
            return answerYes;
        };
    }
};

// The rows run in order on one app, so the values build up, and the checks after the loop see the
// last row of each group: Neon Blue, compact and progress.
TEST_F(Commands, PreferencesApplyAtOnceAndAreStored) {
    struct Case {
        const char* name;
        int id;
        std::vector<std::string> calls;
        Json stored;
    };
    // A theme row expects new brushes, a menu mode and a layout pass on top of what density and
    // animation rows expect, which is only the menu checks and a repaint. The order within a row
    // matters, because whole vectors are compared.
    const Case cases[] = {
        {"Daylight", cmd::ThemeDaylight,
         {"brushes " + themeColours(ThemeId::Daylight).BG, "light menus", "menu checks", "layout", "invalidate"},
         Json{{"theme", "Daylight"}}},
        {"Neon Blue", cmd::ThemeNeonBlue,
         {"brushes " + themeColours(ThemeId::NeonBlue).BG, "dark menus", "menu checks", "layout", "invalidate"},
         Json{{"theme", "Neon Blue"}}},
        {"standard", cmd::DensityStandard, {"menu checks", "invalidate"}, Json{{"density", "standard"}}},
        {"super", cmd::DensitySuper, {"menu checks", "invalidate"}, Json{{"density", "super"}}},
        {"compact", cmd::DensityCompact, {"menu checks", "invalidate"}, Json{{"density", "compact"}}},
        {"stopwatch", cmd::AnimationStopwatch, {"menu checks", "invalidate"},
         Json{{"animation_style", "stopwatch"}}},
        {"progress", cmd::AnimationProgress, {"menu checks", "invalidate"}, Json{{"animation_style", "progress"}}},
        {"the same value again repeats the request", cmd::AnimationProgress, {"menu checks", "invalidate"},
         Json{{"animation_style", "progress"}}},
    };
    signIn(R"({"ok":true,"revision":"r1","items":[]})");
    // A standing reply, because every row of the table sends its own request.
    service->always("account_settings", ok(R"({"ok":true})"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        handleMenu(app, c.id);
        // Compared before settle(), which shows that the preference takes effect without waiting
        // for the service's answer.
        EXPECT_EQ(calls, c.calls);
        ASSERT_TRUE(settle());
        // Bodies pile up over the loop, so the last one belongs to this row. It must hold just the
        // one changed key, for example {"density":"super"}.
        EXPECT_EQ(sentBodies("account_settings").back(), c.stored);
    }
    EXPECT_EQ(app.themeId, ThemeId::NeonBlue);
    EXPECT_EQ(app.theme, themeColours(ThemeId::NeonBlue));
    EXPECT_EQ(app.density, Density::Compact);
    EXPECT_EQ(app.countdownStyle, CountdownStyle::Progress);
}

TEST_F(Commands, UnknownValuesChangeNothingAndSendNothing) {
    signIn(R"({"ok":true,"revision":"r1","items":[]})");
    // Ids beside those of the theme, density and countdown submenus pick no value.
    for (const int id : {1299, 1309, 1400, 1404, 1410, 1413})
        handleMenu(app, id);
    ASSERT_TRUE(settle());
    // `calls` was not cleared after signing in, so this also relies on signIn logging no host
    // call.
    EXPECT_TRUE(calls.empty());
    // These three are the starting values, which other tests here use as their point of departure.
    EXPECT_EQ(app.themeId, ThemeId::Midnight);
    EXPECT_EQ(app.density, Density::Super);
    EXPECT_EQ(app.countdownStyle, CountdownStyle::Stopwatch);
    EXPECT_EQ(service->count("account_settings"), 0);
}

// With the service unreachable the choice is still applied on this device; the failure only adds
// an error box.
TEST_F(Commands, ARefusedPreferenceIsBoxedAndKept) {
    struct Case {
        int id;
        const char* box;
    };
    signIn(R"({"ok":true,"revision":"r1","items":[]})");
    service->always("account_settings", unreachable());
    // Each value differs from its starting one (Midnight, Super, Stopwatch), so the checks at the
    // end can tell a kept choice from one that was rolled back.
    for (const Case c : {Case{cmd::ThemeViolet, "error Theme: "}, Case{cmd::DensityStandard, "error Card Density: "},
                         Case{cmd::AnimationProgress, "error Animation Style: "}}) {
        calls.clear();
        handleMenu(app, c.id);
        ASSERT_TRUE(settle());
        // Must be an ASSERT: back() on an empty vector below would be undefined.
        ASSERT_FALSE(calls.empty());
        // rfind with position 0 matches only at the start, so this is a prefix test. The wording
        // after the title is left open, and the next line only requires that there is some.
        EXPECT_EQ(calls.back().rfind(c.box, 0), 0u) << calls.back();
        EXPECT_GT(calls.back().size(), std::string(c.box).size());
    }
    EXPECT_EQ(app.themeId, ThemeId::Violet);
    EXPECT_EQ(app.density, Density::Standard);
    EXPECT_EQ(app.countdownStyle, CountdownStyle::Progress);
}

TEST_F(Commands, HideCodesTogglesLocally) {
    handleMenu(app, cmd::HideCodes);
    EXPECT_TRUE(app.hideCodes);
    handleMenu(app, cmd::HideCodes);
    EXPECT_FALSE(app.hideCodes);
    EXPECT_EQ(calls, (std::vector<std::string>{"invalidate", "invalidate"}));
    // Nobody signs in here, so the request list has to be completely empty.
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(Commands, SearchShownGetsTheFocusAndHiddenIsEmptied) {
    handleMenu(app, cmd::Search);
    EXPECT_TRUE(app.searchVisible);
    EXPECT_EQ(calls, (std::vector<std::string>{"layout", "invalidate", "focus other"}));
    // Text is put in directly so that hiding has something to empty.
    app.searchText = "mail";
    calls.clear();
    handleMenu(app, cmd::Search);
    EXPECT_FALSE(app.searchVisible);
    EXPECT_EQ(app.searchText, "");
    // Both copies of the text go: the app's searchText and the edit control's own, the latter
    // before the layout pass.
    EXPECT_EQ(calls, (std::vector<std::string>{"set text search ''", "layout", "invalidate"}));
}

// The same command is issued twice, declined and then accepted, so the first half proves that a
// "no" leaves the session, the items and the service untouched.
TEST_F(Commands, LogOutAsksFirst) {
    signIn(R"({"ok":true,"revision":"r1","items":[{"id":1,"code":"123456"}]})");
    service->always("/native/logout/", ok(R"({"ok":true})"));
    handleMenu(app, cmd::LogOut);
    EXPECT_EQ(questions, std::vector<std::string>{"Log Out: Log out of this device?"});
    EXPECT_TRUE(app.authenticated);
    EXPECT_EQ(app.items.size(), 1u);
    EXPECT_TRUE(service->requests("/native/logout/").empty());

    answerYes = true;
    handleMenu(app, cmd::LogOut);
    // Checked before any waiting: the local sign-out does not depend on the service's reply.
    EXPECT_FALSE(app.authenticated);
    EXPECT_TRUE(app.items.empty());
    EXPECT_EQ(app.loginMode, SignInMode::Password);
    EXPECT_TRUE(until([&] { return service->count("/native/logout/") == 1; })); // sent in the background
}

TEST_F(Commands, PagesExitAndAbout) {
    // Taken from the build configuration, so the expected addresses follow whichever origin the
    // build uses.
    const std::string origin = VELQUIN_SERVICE_ORIGIN;
    handleMenu(app, cmd::Help);
    handleMenu(app, cmd::ManagePasskeys);
    handleMenu(app, cmd::ServiceSite);
    handleMenu(app, cmd::About);
    handleMenu(app, cmd::Exit);
    // An id that matches no command. It must add nothing, which is why the expected list ends with
    // "destroy".
    handleMenu(app, 1999);
    EXPECT_EQ(calls, (std::vector<std::string>{"open " + origin + "/help/", "open " + origin + "/account/#passkeySection",
                                               "open " + origin,
                                               "info About Velquin: Velquin 1.0.1\r\nWindows Edition\r\n\r\nTamberlo LLC\r\n" + origin,
                                               "destroy"}));
}

// Only the hand-over is tested: each flow is recognised by the trace it leaves, a form in `asked`,
// an entry in reorderOpened or a "list" request.
TEST_F(Commands, CodeCommandsReachTheirFlows) {
    signIn(R"({"ok":true,"revision":"r1","items":[{"id":1},{"id":2}]})");
    service->always("list", ok(R"({"ok":true,"revision":"r1","items":[]})"));
    handleMenu(app, cmd::AddCode);
    handleMenu(app, cmd::ReorderCodes);
    handleMenu(app, cmd::Refresh);
    ASSERT_TRUE(settle());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Add Code");
    EXPECT_EQ(reorderOpened.size(), 1u);
    EXPECT_EQ(service->count("list"), 2);
}

TEST_F(Commands, QrCommandsReachTheirFlows) {
    signIn(R"({"ok":true,"revision":"r1","items":[]})");
    std::vector<std::string> dialogs;
    // Returning a default FileChoice means no file was picked, so the image flow ends after its
    // dialog and adds nothing to `calls`.
    app.host.fileDialog = [&](WindowHandle, bool save, const std::string& title, const std::string&) {
        dialogs.push_back(std::string(save ? "save " : "open ") + title);
        return FileChoice{};
    };
    handleMenu(app, cmd::ScanQrCode); // no screen source in this rig: said so, nothing else
    handleMenu(app, cmd::AddQrImage);
    ASSERT_TRUE(settle());
    EXPECT_EQ(calls, std::vector<std::string>{"error Add Code from QR: The screen cannot be read here."});
    EXPECT_EQ(dialogs, std::vector<std::string>{"open Add Code from QR Image"});
}

// The device's own settings: kept in device.json beside the session file, never sent to the
// service; the icon and the Run value follow them through the seam.
class DeviceCommands : public Commands {
  protected:
    fakes::TempFolder state;
    bool registry = false;      // the Run value starts this exe
    // Makes setStartWithWindows fail and leave `registry` as it was.
    bool registryRefuses = false;

    void SetUp() override {
        Commands::SetUp();
        app.stateFolder = state.path;
        app.host.notificationIcon = [this](bool shown) {
            calls.push_back(shown ? "icon added" : "icon removed");
            return true;
        };
        app.host.showMainWindow = [this] { calls.push_back("show main window"); };
        app.host.startsWithWindows = [this] { return registry; };
        app.host.setStartWithWindows = [this](bool on) {
            // Logged before the refusal is decided, so a refused attempt still shows up in
            // `calls`.
            calls.push_back(on ? "run value written" : "run value deleted");
            if (registryRefuses) return false;
            registry = on;
            return true;
        };
    }
    // Reads the file again each time, so a test compares what was really written and not the copy
    // in memory.
    DevicePrefs saved() const { return loadDevicePrefs(state.path); }
};

// Each row toggles one setting on top of the row before. Starting from icon on and the other two
// off, row 1 turns close-to on, row 2 removes the icon while close-to stays on, and row 6 arrives
// back at the starting values. Reordering rows changes what the later ones must expect.
TEST_F(DeviceCommands, EachSettingTogglesIsSavedOnTheDeviceAndNeverSent) {
    struct Case {
        int id;
        std::vector<std::string> calls;
        bool icon, closeTo, start;
    } cases[] = {
        {cmd::CloseToNotificationArea, {"menu checks"}, true, true, false},
        {cmd::NotificationIcon, {"icon removed", "menu checks"}, false, true, false},
        {cmd::StartWithWindows, {"run value written", "menu checks"}, false, true, true},
        {cmd::NotificationIcon, {"icon added", "menu checks"}, true, true, true},
        {cmd::CloseToNotificationArea, {"menu checks"}, true, false, true},
        {cmd::StartWithWindows, {"run value deleted", "menu checks"}, true, false, false},
    };
    signIn(R"({"ok":true,"revision":"r1","items":[]})");
    // Signing in has already sent requests, so the test compares against this count instead of
    // zero.
    const int requests = static_cast<int>(service->requests().size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        calls.clear();
        handleMenu(app, c.id);
        EXPECT_EQ(calls, c.calls);
        // The shortcut, the Shift+Enter choice and the lock settings are expected at their
        // defaults, so a toggle that disturbed them would fail here too.
        const DevicePrefs expected{kDefaultQuickPickHotkey, c.icon, c.closeTo, c.start, ShiftEnterAction::TypeCode,
                                   AppLockPrefs{}};
        EXPECT_EQ(app.devicePrefs, expected);
        EXPECT_EQ(saved(), expected);
    }
    // Lets background work finish first; otherwise a request sent late would escape the count.
    ASSERT_TRUE(settle());
    EXPECT_EQ(static_cast<int>(service->requests().size()), requests);
}

// The check mark and the next click follow the registry, not only the preference: a value the
// user deleted elsewhere reads as off, and the click writes it again.
TEST_F(DeviceCommands, StartWithWindowsFollowsTheRegistry) {
    // Preference and registry are made to disagree. Flipping the preference alone would delete the
    // value, whereas following the registry writes it.
    app.devicePrefs.startWithWindows = true;
    registry = false;
    EXPECT_FALSE(startsWithWindows(app.host, app.devicePrefs.startWithWindows));
    handleMenu(app, cmd::StartWithWindows);
    EXPECT_EQ(calls, (std::vector<std::string>{"run value written", "menu checks"}));
    EXPECT_TRUE(registry);
    EXPECT_TRUE(saved().startWithWindows);

    // Refused (a locked-down machine): said so, and the preference stays where the registry is.
    registryRefuses = true;
    calls.clear();
    handleMenu(app, cmd::StartWithWindows);
    EXPECT_EQ(calls, (std::vector<std::string>{"run value deleted",
                                               "error Start with Windows: Velquin could not be removed from the "
                                               "programs that start with Windows.",
                                               "menu checks"}));
    // Still true from the first half of the test, since the refused deletion changed nothing.
    EXPECT_TRUE(registry);
    EXPECT_TRUE(app.devicePrefs.startWithWindows);
    EXPECT_TRUE(saved().startWithWindows);
}

TEST_F(DeviceCommands, TheIconMenusCommandsReachTheWindowAndQuickPick) {
    int quickPicks = 0;
    handleMenu(app, cmd::QuickPick); // not wired yet: nothing happens
    // Hooked up only after the first QuickPick command, so the count of 1 below comes from the
    // second one alone.
    app.host.openQuickPick = [&](App&) { ++quickPicks; };
    handleMenu(app, cmd::OpenWindow);
    handleMenu(app, cmd::QuickPick);
    EXPECT_EQ(calls, std::vector<std::string>{"show main window"});
    EXPECT_EQ(quickPicks, 1);
    EXPECT_FALSE(std::filesystem::exists(state.path / kDevicePrefsFileName)); // nothing to save
}

} // namespace
} // namespace rig
