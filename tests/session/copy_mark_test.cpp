#include "session/copy_mark.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace velquin {
namespace {

using std::chrono::milliseconds;

// The copy takes what the card shows: its code, or what it writes after "Next:".
TEST(CopyMark, ACopyTakesTheCodeTheCardShows) {
    const Json both{{"code", "123456"}, {"next_code", "654321"}};
    const Json noNext{{"code", "123456"}, {"next_code", ""}};
    const Json nextOnly{{"next_code", "654321"}};
    const Json numericNext{{"code", "123456"}, {"next_code", 654321}};
    struct Case {
        const char* what;
        const Json& item;
        bool hidden;
        CopyWhich which;
        const char* code; // nullptr: nothing is copied
        int periodsAhead;
    } cases[] = {
        {"current", both, false, CopyWhich::Current, "123456", 0},
        {"next", both, false, CopyWhich::Next, "654321", 1},
        {"current while hidden", both, true, CopyWhich::Current, nullptr, 0},
        {"next while hidden", both, true, CopyWhich::Next, nullptr, 0},
        {"an empty next", noNext, false, CopyWhich::Next, nullptr, 0},
        {"no next member", Json{{"code", "1"}}, false, CopyWhich::Next, nullptr, 0},
        {"no current code", nextOnly, false, CopyWhich::Current, nullptr, 0},
        {"a next sent as a number", numericNext, false, CopyWhich::Next, "654321", 1}, // shown as its digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = codeToCopy(c.item, c.hidden, c.which);
        ASSERT_EQ(got.has_value(), c.code != nullptr);
        if (!got) continue;
        EXPECT_EQ(got->code, c.code);
        EXPECT_EQ(got->periodsAhead, c.periodsAhead);
    }
}

TEST(CopyMark, TheMarkShowsOnTheCopiedCardForItsLifeThenGoes) {
    const auto a = std::make_shared<const Json>(Json{{"code", "1"}});
    const auto b = std::make_shared<const Json>(Json{{"code", "2"}});
    const SteadyTime t0{std::chrono::seconds(100)};
    CopyMark mark;
    EXPECT_FALSE(copyMarkOn(mark, a.get(), t0));
    EXPECT_FALSE(copyMarkDelay(mark, t0));

    markCopied(mark, a, CopyWhich::Next, t0);
    struct Case {
        milliseconds at;
        bool onA;
    } cases[] = {{milliseconds(0), true}, {milliseconds(1499), true}, {milliseconds(1500), false},
                 {milliseconds(4000), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at.count());
        EXPECT_EQ(copyMarkOn(mark, a.get(), t0 + c.at).has_value(), c.onA);
        EXPECT_FALSE(copyMarkOn(mark, b.get(), t0 + c.at));
    }
    EXPECT_EQ(copyMarkOn(mark, a.get(), t0), CopyWhich::Next);
    EXPECT_EQ(copyMarkDelay(mark, t0 + milliseconds(400)), milliseconds(1100));
    // A timer that fires a little early finds the mark still due: it waits on, never erases it early.
    EXPECT_FALSE(expireCopyMark(mark, t0 + milliseconds(1490)));
    EXPECT_EQ(copyMarkDelay(mark, t0 + milliseconds(1490)), milliseconds(10));
    EXPECT_EQ(copyMarkDelay(mark, t0 + milliseconds(1500)), milliseconds(1)); // late: at once
    EXPECT_TRUE(expireCopyMark(mark, t0 + milliseconds(1500)));
    EXPECT_FALSE(copyMarkDelay(mark, t0 + milliseconds(1500)));
    EXPECT_FALSE(expireCopyMark(mark, t0 + milliseconds(1600))); // nothing left to take away
}

TEST(CopyMark, ALaterCopyMovesTheMarkAndStartsItsTimeAgain) {
    const auto a = std::make_shared<const Json>(Json{{"code", "1"}});
    const auto b = std::make_shared<const Json>(Json{{"code", "2"}});
    const SteadyTime t0{std::chrono::seconds(100)};
    CopyMark mark;
    markCopied(mark, a, CopyWhich::Current, t0);
    markCopied(mark, b, CopyWhich::Current, t0 + milliseconds(1000));
    EXPECT_FALSE(copyMarkOn(mark, a.get(), t0 + milliseconds(1000)));
    EXPECT_EQ(copyMarkOn(mark, b.get(), t0 + milliseconds(2400)), CopyWhich::Current);
    markCopied(mark, b, CopyWhich::Next, t0 + milliseconds(2000)); // the same card again, its next code
    EXPECT_EQ(copyMarkOn(mark, b.get(), t0 + milliseconds(3400)), CopyWhich::Next);
}

// The list replaced by a sync: the copied entry is gone, no other card takes the mark, and the
// timer that was due finds nothing to repaint.
TEST(CopyMark, AnEntryGoneWithTheOldListTakesItsMarkAlong) {
    auto a = std::make_shared<const Json>(Json{{"code", "1"}});
    const SteadyTime t0{std::chrono::seconds(100)};
    CopyMark mark;
    markCopied(mark, a, CopyWhich::Current, t0);
    a.reset();
    const auto fresh = std::make_shared<const Json>(Json{{"code", "1"}});
    EXPECT_FALSE(copyMarkOn(mark, fresh.get(), t0));
    EXPECT_FALSE(copyMarkOn(mark, nullptr, t0));
    EXPECT_FALSE(copyMarkDelay(mark, t0));
    EXPECT_FALSE(expireCopyMark(mark, t0 + milliseconds(2000)));
}

} // namespace
} // namespace velquin
