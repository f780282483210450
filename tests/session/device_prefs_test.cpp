/*
 * Sends preferences through their JSON form and through the file that holds them, and checks what
 * comes back. Decoding has no failure result: whatever can't be used, from one member to the whole
 * text, leaves the default in place. The file tests rest on the same rule, so a missing or
 * oversized file also reads as the defaults.
 */
#include "session/device_prefs.h"

#include "../service/fakes.h"

#include <gtest/gtest.h>

#include <string>

namespace velquin {
namespace {

TEST(DevicePrefs, WhatIsWrittenReadsBackTheSame) {
    // Defaults alone would also come back from a decoder that ignored its input, so a second set
    // with other values makes the trip too.
    DevicePrefs changed;
    changed.quickPickHotkey = Hotkey{kModWin | kModShift, 0x70}; // Win+Shift+F1
    changed.notificationIcon = false;
    changed.closeToNotificationArea = true;
    changed.startWithWindows = true;
    changed.shiftEnter = ShiftEnterAction::CopyCode;
    for (const DevicePrefs& prefs : {DevicePrefs{}, changed})
        EXPECT_EQ(decodeDevicePrefs(encodeDevicePrefs(prefs)), prefs);
}

// A damaged member costs only itself: the others are read as written.
TEST(DevicePrefs, ABadMemberKeepsItsDefaultAndSparesTheOthers) {
    const Hotkey winF1{kModWin, 0x70};
    struct Case {
        const char* json;
        Hotkey hotkey;
        bool closeToNotificationArea;
    };
    // A usable hotkey needs whole, non-negative numbers, a known modifier besides Shift and a key
    // that is neither 0 nor 255. Modifiers 8 with key 112 is Win+F1; 24 is 8 plus the unknown bit
    // 16, and the entire hotkey falls back, not just that bit. Unknown members are skipped, while
    // text that is cut short or not an object gives defaults throughout.
    const Case cases[] = {
        {R"({"quick_pick_hotkey":{"modifiers":8,"key":112},"close_to_notification_area":true})", winF1, true},
        {R"({"quick_pick_hotkey":{"modifiers":4,"key":112},"close_to_notification_area":true})",
         kDefaultQuickPickHotkey, true}, // Shift alone
        {R"({"quick_pick_hotkey":{"modifiers":0,"key":112},"close_to_notification_area":true})",
         kDefaultQuickPickHotkey, true},
        {R"({"quick_pick_hotkey":{"modifiers":24,"key":112},"close_to_notification_area":true})",
         kDefaultQuickPickHotkey, true}, // an unknown modifier bit
        {R"({"quick_pick_hotkey":{"modifiers":2,"key":0},"close_to_notification_area":true})",
         kDefaultQuickPickHotkey, true},
        {R"({"quick_pick_hotkey":{"modifiers":2,"key":255},"close_to_notification_area":true})",
         kDefaultQuickPickHotkey, true},
        {R"({"quick_pick_hotkey":{"modifiers":2.5,"key":81},"close_to_notification_area":true})",
         kDefaultQuickPickHotkey, true},
        {R"({"quick_pick_hotkey":{"modifiers":-2,"key":81},"close_to_notification_area":true})",
         kDefaultQuickPickHotkey, true},
        {R"({"quick_pick_hotkey":{"modifiers":"2","key":81},"close_to_notification_area":true})",
         kDefaultQuickPickHotkey, true},
        {R"({"quick_pick_hotkey":[2,81],"close_to_notification_area":true})", kDefaultQuickPickHotkey, true},
        {R"({"quick_pick_hotkey":{"modifiers":8,"key":112},"close_to_notification_area":"yes"})", winF1, false},
        {R"({"quick_pick_hotkey":{"modifiers":8,"key":112},"close_to_notification_area":1})", winF1, false},
        {R"({"quick_pick_hotkey":{"modifiers":8,"key":112},"a later member":{"x":[1,2]}})", winF1, false},
        {R"([1,2,3])", kDefaultQuickPickHotkey, false},
        {R"("text")", kDefaultQuickPickHotkey, false},
        {R"({"quick_pick_hotkey":)", kDefaultQuickPickHotkey, false},
        {"", kDefaultQuickPickHotkey, false},
    };
    for (const Case& c : cases) {
        const DevicePrefs prefs = decodeDevicePrefs(c.json);
        EXPECT_EQ(prefs.quickPickHotkey, c.hotkey) << c.json;
        EXPECT_EQ(prefs.closeToNotificationArea, c.closeToNotificationArea) << c.json;
        // No row names this member, so it must keep its default, true, even when the text can't be
        // parsed.
        EXPECT_TRUE(prefs.notificationIcon) << c.json;
    }
}

TEST(DevicePrefs, ShiftEnterIsOneOfTwoWords) {
    // The match is exact, including case; another word, another type or no member at all means
    // TypeCode.
    const std::pair<const char*, ShiftEnterAction> cases[] = {
        {R"({"shift_enter":"copy"})", ShiftEnterAction::CopyCode},
        {R"({"shift_enter":"type"})", ShiftEnterAction::TypeCode},
        {R"({"shift_enter":"Copy"})", ShiftEnterAction::TypeCode},
        {R"({"shift_enter":true})", ShiftEnterAction::TypeCode},
        {R"({})", ShiftEnterAction::TypeCode},
    };
    for (const auto& [json, action] : cases) EXPECT_EQ(decodeDevicePrefs(json).shiftEnter, action) << json;
}

TEST(DevicePrefs, TheFileBesideTheSessionKeepsThemAndAMissingOneGivesTheDefaults) {
    fakes::TempFolder temp;
    const std::filesystem::path folder = temp.path / "Velquin";
    // Nothing has made the folder yet, so this is the first start on a device.
    EXPECT_EQ(loadDevicePrefs(folder), DevicePrefs{});

    DevicePrefs prefs;
    prefs.startWithWindows = true;
    // A letter's virtual key code is its upper-case ASCII value.
    prefs.quickPickHotkey = Hotkey{kModControl | kModShift, 'K'};
    ASSERT_TRUE(saveDevicePrefs(folder, prefs)) << "the folder is made when missing";
    EXPECT_EQ(loadDevicePrefs(folder), prefs);

    // A file too large to be ours is not read.
    fakes::writeFile(folder / kDevicePrefsFileName, std::string(64 * 1024 + 1, ' '));
    // The oversized file replaced the saved one, so getting defaults also shows that nothing is
    // remembered from the load before.
    EXPECT_EQ(loadDevicePrefs(folder), DevicePrefs{});
}

} // namespace
} // namespace velquin
