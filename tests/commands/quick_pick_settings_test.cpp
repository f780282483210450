// Settings > "Quick Pick Shortcut...": the form, the system's refusal and what is kept.
#include "commands/quick_pick_settings.h"

#include "commands/commands.h"
#include "menus/menu_model.h"
#include "session/hotkey_text.h"
#include "tests/forms/form_rig.h"

namespace rig {
namespace {

// Runs the shortcut form through handleMenu with scripted answers and a fake system registration
// that can refuse chosen shortcuts. An answer passes through parsing, then registration, and only
// then into app.devicePrefs and the file; a failure at either of the first two steps shows the
// form again with the reason in a field's label. Tests must queue their answers, and any refusals,
// before issuing the command, because the whole exchange happens inside that one call.
class QuickPickShortcut : public FormTest {
  protected:
    std::vector<std::string> registered; // every shortcut handed to the system, in order
    // Keyed by the shortcut as formatHotkey writes it, with the system's message as the value. A
    // shortcut without an entry is accepted.
    std::map<std::string, std::string> refusals;

    void SetUp() override {
        FormTest::SetUp();
        app.stateFolder = folder.path / "Velquin";
        std::filesystem::create_directories(app.stateFolder);
        app.host.registerQuickPickHotkey = [this](const Hotkey& hotkey) {
            // Recorded before the refusal lookup, so `registered` lists refused attempts as well.
            registered.push_back(formatHotkey(hotkey));
            const auto it = refusals.find(formatHotkey(hotkey));
            // An empty string means success; other text is the reason that the form shows.
            return it == refusals.end() ? std::string() : it->second;
        };
    }
    DevicePrefs stored() const { return loadDevicePrefs(app.stateFolder); }
};

TEST_F(QuickPickShortcut, ANewShortcutIsRegisteredAndKeptWithTheShiftEnterChoice) {
    answers.push_back(submitted({{"shortcut", " ctrl+shift+f9 "}, {"shift_enter", "copy it"}}));
    handleMenu(app, cmd::QuickPickShortcut);

    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].fields[0].Value, "Ctrl+Alt+Q"); // the form starts from what is in use
    EXPECT_EQ(asked[0].fields[1].Value, "Type the code");
    EXPECT_EQ(registered, (std::vector<std::string>{"Ctrl+Shift+F9"}));
    // 0x78 is the Windows virtual-key code of F9. The input's spaces and lower case are gone, and
    // the three flags after the key keep their defaults.
    const DevicePrefs expected{Hotkey{kModControl | kModShift, 0x78}, true, false, false,
                               ShiftEnterAction::CopyCode, AppLockPrefs{}};
    EXPECT_EQ(app.devicePrefs, expected);
    EXPECT_EQ(stored(), expected);
}

TEST_F(QuickPickShortcut, ARefusedShortcutIsNamedInTheFormAndThePreviousOneStays) {
    refusals["Ctrl+Alt+T"] = "Hot key is already registered.";
    answers.push_back(submitted({{"shortcut", "Ctrl+Alt+T"}, {"shift_enter", "Copy the code"}}));
    // Ends the exchange; a refused shortcut brings the form back until it is accepted or
    // cancelled.
    answers.push_back(cancelled());
    handleMenu(app, cmd::QuickPickShortcut);

    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].fields[0].Label, "Windows refused Ctrl+Alt+T: Hot key is already registered.");
    // What was typed is still there to correct.
    EXPECT_EQ(asked[1].fields[0].Value, "Ctrl+Alt+T");
    EXPECT_EQ(asked[1].fields[1].Value, "Copy the code");
    EXPECT_EQ(app.devicePrefs, DevicePrefs{});
    // The file is not even created, so a refusal followed by a cancel leaves no trace on disk.
    EXPECT_FALSE(std::filesystem::exists(app.stateFolder / kDevicePrefsFileName));
}

TEST_F(QuickPickShortcut, TextThatIsNoShortcutOrNoChoiceIsAskedAgainWithoutTouchingTheSystem) {
    struct Case {
        const char* shortcut;
        const char* shiftEnter;
        std::size_t field; // the field whose label says what is wrong
    };
    // The first three fail on the shortcut: no modifier, Shift alone, and a key that is not
    // accepted. The last two pair a good shortcut with a bad choice, and it must still not be
    // registered, so both fields have to be read before the system is asked.
    const Case cases[] = {
        {"Q", "Type the code", 0},     {"Shift+Q", "Type the code", 0}, {"Ctrl+Alt+;", "Type the code", 0},
        {"Ctrl+Alt+W", "paste it", 1}, {"Ctrl+Alt+W", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortcut + std::string(" / ") + c.shiftEnter);
        asked.clear();
        registered.clear();
        answers.push_back(submitted({{"shortcut", c.shortcut}, {"shift_enter", c.shiftEnter}}));
        answers.push_back(cancelled());
        handleMenu(app, cmd::QuickPickShortcut);
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_NE(asked[1].fields[c.field].Label, asked[0].fields[c.field].Label);
        // There are two fields, so 1 - c.field is the other one: 1 for field 0 and 0 for field 1.
        // Its label must stay as it was.
        EXPECT_EQ(asked[1].fields[1 - c.field].Label, asked[0].fields[1 - c.field].Label);
        EXPECT_TRUE(registered.empty());
        EXPECT_EQ(app.devicePrefs, DevicePrefs{});
    }
}

TEST_F(QuickPickShortcut, ACorrectedAnswerAfterARefusalIsKept) {
    refusals["Ctrl+Alt+T"] = "Hot key is already registered.";
    answers.push_back(submitted({{"shortcut", "Ctrl+Alt+T"}, {"shift_enter", "Type the code"}}));
    answers.push_back(submitted({{"shortcut", "Win+Alt+K"}, {"shift_enter", "Type the code"}}));
    handleMenu(app, cmd::QuickPickShortcut);
    ASSERT_EQ(asked.size(), 2u);
    // "Win+Alt+K" comes back as "Alt+Win+K" because formatHotkey writes modifiers in its own
    // order, whatever order was typed.
    EXPECT_EQ(registered, (std::vector<std::string>{"Ctrl+Alt+T", "Alt+Win+K"}));
    EXPECT_EQ(stored().quickPickHotkey, (Hotkey{kModWin | kModAlt, 'K'}));
}

TEST(QuickPickShiftEnter, ReadsTheFirstWordOfEitherChoice) {
    // Round trip: the text the form is filled with must be readable again, or submitting it
    // unchanged would be rejected.
    EXPECT_EQ(parseShiftEnter(shiftEnterText(ShiftEnterAction::TypeCode)), ShiftEnterAction::TypeCode);
    EXPECT_EQ(parseShiftEnter(shiftEnterText(ShiftEnterAction::CopyCode)), ShiftEnterAction::CopyCode);
    EXPECT_EQ(parseShiftEnter("  TYPE"), ShiftEnterAction::TypeCode);
    EXPECT_EQ(parseShiftEnter("copy"), ShiftEnterAction::CopyCode);
    EXPECT_EQ(parseShiftEnter("paste"), std::nullopt);
    EXPECT_EQ(parseShiftEnter(""), std::nullopt);
}

} // namespace
} // namespace rig
