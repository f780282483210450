// Secrets put on the clipboard are taken off again when their time is up or the app exits, only
// while the clipboard still holds them.
#include "session/clipboard.h"

#include "session/host.h"
#include "session/timing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace velquin {
namespace {

using namespace std::chrono_literals;

// A clipboard shared with "other programs": every change moves its sequence number on.
struct FakeClipboard {
    std::string text;
    std::uint32_t sequence = 7;
    bool numbered = true; // the system tells the sequence number

    void put(std::string t) {
        text = std::move(t);
        ++sequence;
    }
    // Wires the clipboard's members of `host`.
    void wire(Host& p) {
        p.copyText = [this](WindowHandle, const std::string& t) {
            put(t);
            return true;
        };
        p.clipboardSequence = [this] { return numbered ? sequence : 0u; };
        p.clearClipboardIf = [this](WindowHandle, std::uint32_t s) {
            if (s != sequence) return false;
            put("");
            return true;
        };
    }
};

struct ClipboardTest : ::testing::Test {
    FakeClipboard clipboard;
    App app;
    std::vector<std::chrono::milliseconds> timers;

    void SetUp() override {
        clipboard.wire(app.host);
        app.host.clipboardTimer = [this](std::chrono::milliseconds wait) { timers.push_back(wait); };
    }
};

TEST_F(ClipboardTest, ASecretLeavesWhenItsTimeIsUpUnlessSomethingElseWasCopiedSince) {
    struct Case {
        const char* name;
        std::function<void(FakeClipboard&, App&)> meanwhile; // between the copy and its time
        bool exit;                                          // the app exits instead
        std::string left;
        bool numbered = true;
    } cases[] = {
        {"untouched, time up", nullptr, false, ""},
        {"untouched, the app exits", nullptr, true, ""},
        {"the user copied since, time up", [](FakeClipboard& c, App&) { c.put("the user's"); }, false, "the user's"},
        {"the user copied since, the app exits", [](FakeClipboard& c, App&) { c.put("the user's"); }, true,
         "the user's"},
        {"the user copied the same text since", [](FakeClipboard& c, App&) { c.put("123456"); }, false, "123456"},
        {"the system cannot tell what changed", nullptr, false, "123456", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clipboard = FakeClipboard{};
        clipboard.numbered = c.numbered;
        app.clipboardClaim.reset();
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(copyForAWhile(app, "123456", start + 60s));
        ASSERT_EQ(clipboard.text, "123456");
        if (c.meanwhile) c.meanwhile(clipboard, app);
        if (c.exit) {
            clearClipboardOnExit(app);
        } else {
            const std::string before = clipboard.text;
            onClipboardTimer(app, start + 30s);
            EXPECT_EQ(clipboard.text, before) << "cleared before its time";
            onClipboardTimer(app, start + 60s);
        }
        EXPECT_EQ(clipboard.text, c.left);
        EXPECT_FALSE(app.clipboardClaim);
    }
}

TEST_F(ClipboardTest, TheTimerIsSetForTheTimeLeftAndSetAgainWhenItFiresEarly) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(copyForAWhile(app, "123456", start + 60s));
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_GT(timers[0], 59s);
    EXPECT_LE(timers[0], 60s);
    onClipboardTimer(app, start + 45s);
    ASSERT_EQ(timers.size(), 2u);
    EXPECT_EQ(timers[1], 15s);
    EXPECT_EQ(clipboard.text, "123456");
}

TEST_F(ClipboardTest, OnlyTheLastCopyIsTakenOff) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(copyForAWhile(app, "recovery", start + 60s));
    ASSERT_TRUE(copyForAWhile(app, "123456", start + 10s));
    onClipboardTimer(app, start + 10s);
    EXPECT_EQ(clipboard.text, "");
    clipboard.put("the user's");
    onClipboardTimer(app, start + 60s);
    EXPECT_EQ(clipboard.text, "the user's") << "an earlier copy's time took away what came later";
}

TEST_F(ClipboardTest, NothingCopiedNothingClaimed) {
    app.host.copyText = [](WindowHandle, const std::string&) { return false; };
    EXPECT_FALSE(copyForAWhile(app, "123456", std::chrono::steady_clock::now()));
    EXPECT_FALSE(app.clipboardClaim);
    EXPECT_TRUE(timers.empty());
}

TEST_F(ClipboardTest, ACodeGoesAFewSecondsAfterItStopsBeingValid) {
    struct Case {
        double validIn; // seconds from now on the service's clock
        double period;
        double clearedIn;
    } cases[] = {
        {12.5, 30, 17.5},
        {0.2, 30, 5.2},
        {29.9, 30, 34.9},
        {-3, 30, 32},       // already expired here, not yet advanced: the next code's end
        {70, 60, 15},       // more than a period ahead: folded, as the countdown shows it
    };
    app.serverOffsetMs = 90'000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.validIn);
        const auto now = std::chrono::steady_clock::now();
        const Item item{{"valid_until", serviceNowMs(app) / 1000 + c.validIn}, {"period", c.period}};
        const auto at = codeClearTime(app, item, now);
        EXPECT_NEAR(std::chrono::duration<double>(at - now).count(), c.clearedIn, 0.05);
    }
}

// The code shown as "Next" is valid for one more period of its own card.
TEST_F(ClipboardTest, ANextCodeGoesAFewSecondsAfterItsPeriodEnds) {
    struct Case {
        double validIn;
        double period;
        double clearedIn;
    } cases[] = {
        {12.5, 30, 47.5},
        {0.2, 60, 65.2},
        {-3, 30, 62}, // the current code expired, not yet advanced: the next one ends a period later
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.validIn);
        const auto now = std::chrono::steady_clock::now();
        const Item item{{"valid_until", serviceNowMs(app) / 1000 + c.validIn}, {"period", c.period}};
        EXPECT_NEAR(std::chrono::duration<double>(codeClearTime(app, item, now, 1) - now).count(), c.clearedIn, 0.05);
    }
}

} // namespace
} // namespace velquin
