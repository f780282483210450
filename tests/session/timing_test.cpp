// Countdown and advance of codes on the service clock.
#include "session/timing.h"

#include <gtest/gtest.h>

#include <limits>

namespace velquin {
namespace {

constexpr double kNowMs = 1'700'000'000'000.0; // a fixed service time
// Items carry valid_until in seconds, while the functions take the clock in milliseconds. This is
// a whole number, so adding or taking whole seconds in the cases below is exact.
constexpr double kNow = kNowMs / 1000;

// A null argument leaves its key out altogether, which is how the cases build an item with a
// missing field. Zero or a value of the wrong type is still stored.
Item item(Json validUntil, Json period) {
    Item it = Json::object();
    if (!validUntil.is_null()) it["valid_until"] = validUntil;
    if (!period.is_null()) it["period"] = period;
    return it;
}

struct CountdownCase {
    const char* name;
    Item item;
    double nowMs;
    double fraction;
    int seconds;
};

// The time left is valid_until minus now, folded by whole periods until it is above 0 and at most
// one period: 100 s ahead with a period of 30 gives 10, and 5 s past gives 25. The fraction uses
// that exact time, but the seconds shown are rounded up, so 0.4 s reads 1. They also stop at the
// whole seconds of the period: 30.4 s of 30.5 would round up to 31 but reads 30.
TEST(Countdown, SecondsLeftAndShareOfPeriod) {
    const CountdownCase cases[] = {
        {"mid-period", item(kNow + 12, 30), kNowMs, 12.0 / 30, 12},
        {"expired 5 s ago keeps counting", item(kNow - 5, 30), kNowMs, 25.0 / 30, 25},
        {"more than a period ahead folds", item(kNow + 100, 30), kNowMs, 10.0 / 30, 10},
        {"exact expiry shows the full period", item(kNow, 30), kNowMs, 1, 30},
        {"29.2 s left shows 30", item(kNow + 29.2, 30), kNowMs, 29.2 / 30, 30},
        {"0.4 s left shows 1", item(kNow + 0.4, 30), kNowMs, 0.4 / 30, 1},
        {"period missing falls back to 30", item(kNow + 45, nullptr), kNowMs, 15.0 / 30, 15},
        {"period 0 falls back to 30", item(kNow + 45, 0), kNowMs, 15.0 / 30, 15},
        {"negative period falls back to 30", item(kNow + 45, -60), kNowMs, 15.0 / 30, 15},
        {"period as a string is no number", item(kNow + 45, "60"), kNowMs, 15.0 / 30, 15},
        {"other period", item(kNow + 50, 60), kNowMs, 50.0 / 60, 50},
        {"fractional period caps the display", item(kNow + 30.4, 30.5), kNowMs, 30.4 / 30.5, 30},
        {"no valid_until cycles with the period", item(nullptr, 30), 1000.0 * 70, 20.0 / 30, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // valid_until near 1.7e9 s carries about 2e-7 s of rounding.
        EXPECT_NEAR(progressFractionAt(c.item, c.nowMs), c.fraction, 1e-6);
        EXPECT_EQ(remainingSecondsAt(c.item, c.nowMs), c.seconds);
    }
}

// A null pointer leaves the key out, while an empty string is stored as it is; the cases need
// both, since a next code can be missing or present but empty. The period is fixed at 30 s.
Item codes(Json validUntil, const char* code, const char* next, const char* following) {
    Item it = item(validUntil, 30);
    if (code) it["code"] = code;
    if (next) it["next_code"] = next;
    if (following) it["following_code"] = following;
    return it;
}

struct AdvanceCase {
    const char* name;
    Item before;
    bool moved;
    bool ranOut; // only a poll can tell the card's next code now
    const char* code;
    const char* next;
    // In seconds. It is 0 both for a stored 0 and for a missing key, because num reads a missing
    // number as 0.
    double validUntil;
};

// Each entry is copied into an item of its own, so advancing the list leaves the case it came from
// unchanged and the two can be compared afterwards.
ItemList listOf(std::initializer_list<Item> entries) {
    ItemList out;
    for (const Item& e : entries)
        out.push_back(std::make_shared<Item>(e));
    return out;
}

// Codes and validity move by different amounts. However long ago the code expired, next_code moves
// into code once and following_code into next_code once, but valid_until gains as many periods as
// it takes to pass now: 95 s ago needs four periods of 30, giving 25 s ahead. ranOut is set if
// more than one period went by, or if the step leaves no newer code to come. An expiry exactly at
// now already counts as expired.
TEST(AdvanceExpiredCodes, MovesOneStepAndCatchesUpValidity) {
    const AdvanceCase cases[] = {
        {"still valid", codes(kNow + 1, "111", "222", "333"), false, false, "111", "222", kNow + 1},
        {"expired 95 s ago: one step, validity +120, codes of the past", codes(kNow - 95, "111", "222", "333"), true,
         true, "222", "333", kNow + 25},
        {"expires exactly now, the code after is held", codes(kNow, "111", "222", "333"), true, false, "222", "333",
         kNow + 30},
        {"second move without an answer", codes(kNow - 1, "222", "333", "333"), true, true, "333", "333", kNow + 29},
        {"no following code", codes(kNow - 1, "111", "222", nullptr), true, true, "222", "222", kNow + 29},
        {"no next code keeps the code but moves on", codes(kNow - 1, "111", nullptr, nullptr), true, true, "111",
         nullptr, kNow + 29},
        {"empty next code keeps the code", codes(kNow - 1, "111", "", "333"), true, true, "111", "333", kNow + 29},
        {"valid_until missing never advances", codes(nullptr, "111", "222", "333"), false, false, "111", "222", 0},
        {"valid_until 0 never advances", codes(0, "111", "222", "333"), false, false, "111", "222", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ItemList items = listOf({c.before});
        const CodesMoved result = advanceExpiredCodesAt(items, kNowMs);
        EXPECT_EQ(result.moved, c.moved);
        EXPECT_EQ(result.ranOut, c.ranOut);
        EXPECT_EQ(str(*items[0], "code"), c.code);
        EXPECT_EQ(str(*items[0], "next_code"), c.next ? c.next : "");
        // following_code is read but not shifted, so after one move it equals next_code. That
        // equality marks a second move as having run out.
        EXPECT_EQ(str(*items[0], "following_code"), str(c.before, "following_code"));
        EXPECT_DOUBLE_EQ(num(*items[0], "valid_until"), c.validUntil);
    }
}

TEST(AdvanceExpiredCodes, TwoAdvancesWithoutAnswerRepeatTheFollowingCode) {
    ItemList items = listOf({codes(kNow - 1, "111", "222", "333")});
    ASSERT_FALSE(advanceExpiredCodesAt(items, kNowMs).ranOut) << "the first move lands on a code whose next is held";
    // The first move left valid_until at 29 s past kNow, so a clock 30 s later finds the item
    // expired again, this time with next and following both 333.
    ASSERT_TRUE(advanceExpiredCodesAt(items, kNowMs + 30'000).ranOut);
    EXPECT_EQ(str(*items[0], "code"), "333");
    EXPECT_EQ(str(*items[0], "next_code"), "333");
}

TEST(AdvanceExpiredCodes, OnlyExpiredItemsMoveAndTheResultSaysSo) {
    ItemList items = listOf({codes(kNow + 5, "a1", "a2", "a3"), codes(kNow - 2, "b1", "b2", "b3")});
    const CodesMoved first = advanceExpiredCodesAt(items, kNowMs);
    EXPECT_TRUE(first.moved);
    EXPECT_FALSE(first.ranOut);
    EXPECT_EQ(str(*items[0], "code"), "a1");
    EXPECT_EQ(str(*items[1], "code"), "b2");
    // The moved item is now valid for another 28 s, so a repeated call at the same instant has to
    // change nothing.
    EXPECT_FALSE(advanceExpiredCodesAt(items, kNowMs).moved);
}

TEST(AdvanceExpiredCodes, StaleValidityWithTinyPeriodEndsPromptly) {
    // A period far too small to move a 1970 timestamp one step at a time must still land on a
    // moment after now instead of looping.
    Item it = codes(1, "111", "222", "333");
    // Near 1.7e9 neighbouring doubles lie about 2.4e-7 apart, so adding 1e-12 there leaves the
    // value as it was and a loop of single steps would not end.
    it["period"] = 1e-12;
    ItemList items = listOf({it});
    EXPECT_TRUE(advanceExpiredCodesAt(items, kNowMs).moved);
    EXPECT_GT(1000 * num(*items[0], "valid_until"), kNowMs);
}

// Numbers no service should send still count down within a day's period and never move the
// codes on every tick: each case is also run through a minute of ticks.
TEST(Countdown, OutlandishNumbersFromTheServiceStayInRange) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double validUntil;
        double period;
        double nowMs;
        int seconds; // at nowMs; -1: anything from 1 to a day
        bool advances;
    };
    // A period longer than a day is cut to 86400 s, so 5 s past expiry leaves 86395. One that is
    // zero, negative or not finite falls back to 30 s. A valid_until or clock that is not finite
    // shows the full period and moves nothing.
    const Case cases[] = {
        {"period 1e12", kNow + 1e11, 1e12, kNowMs, -1, false},
        {"period 1e12, expired", kNow - 5, 1e12, kNowMs, 86395, true},
        {"period 1e300 and valid_until 1e300", 1e300, 1e300, kNowMs, -1, false},
        {"valid_until 1e300", 1e300, 30, kNowMs, -1, false},
        {"valid_until -1e300", -1e300, 30, kNowMs, -1, false},
        {"period 0", kNow + 10, 0, kNowMs, 10, false},
        {"period -30", kNow + 10, -30, kNowMs, 10, false},
        {"period infinite", kNow + 10, inf, kNowMs, 10, false},
        {"period NaN", kNow + 10, nan, kNowMs, 10, false},
        {"valid_until infinite", inf, 30, kNowMs, 30, false},
        {"valid_until NaN", nan, 30, kNowMs, 30, false},
        {"service clock infinite", kNow + 10, 30, inf, 30, false},
        {"service clock 1e300", kNow + 10, 30, 1e300, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ItemList items = listOf({item(c.validUntil, c.period)});
        const int seconds = remainingSecondsAt(*items[0], c.nowMs);
        if (c.seconds >= 0) {
            EXPECT_EQ(seconds, c.seconds);
        } else {
            EXPECT_GE(seconds, 1);
            EXPECT_LE(seconds, 86400);
        }
        const double fraction = progressFractionAt(*items[0], c.nowMs);
        // Written as a range that must hold, so a NaN fails it too.
        EXPECT_TRUE(fraction >= 0 && fraction <= 1) << fraction;
        const auto delay = hiddenTickDelayAt(items, c.nowMs).count();
        EXPECT_TRUE(delay >= 250 && delay <= 30'000) << delay;
        EXPECT_EQ(advanceExpiredCodesAt(items, c.nowMs).moved, c.advances);
        // Counting starts after the call above, which may already have moved the codes once. The
        // list keeps its state from tick to tick: a code with 10 s left and a period of 30 moves
        // at ticks 10 and 40, which is the most allowed.
        int moves = 0;
        for (int tick = 1; tick <= 60; ++tick)
            moves += advanceExpiredCodesAt(items, c.nowMs + 1000.0 * tick).moved;
        // Every period here is 30 s or longer: twice a minute at most, never every tick.
        EXPECT_LE(moves, 2) << "the codes moved on more often than their period";
    }
}

// A minimised window wakes when the soonest code moves on, never in a tight loop and never so
// rarely that a poll for the new codes waits longer than a code's life.
TEST(HiddenTick, SleepsUntilTheSoonestCodeExpires) {
    const double now = 1'700'000'000'000.0;
    // Hides the item function above: validIn counts from now, and the result is already a shared
    // pointer that fits an ItemList.
    const auto item = [&](double validIn, double period) {
        return std::make_shared<Item>(Json{{"valid_until", now / 1000 + validIn}, {"period", period}});
    };
    // The wait is the shortest time left plus 50 ms, held between 250 and 30000 ms. So 3.5 s gives
    // 3550, 0.01 s gives 60 and is raised to 250, and 55 s is cut to 30000. A code 1 s past its
    // end folds to 29 s left and gives 29050.
    struct Case {
        const char* name;
        ItemList items;
        long long ms;
    } cases[] = {
        {"no codes", {}, 30'000},
        {"one code 12 s from its end", {item(12, 30)}, 12'050},
        {"the soonest of three", {item(20, 30), item(3.5, 30), item(50, 60)}, 3'550},
        {"one about to expire", {item(0.01, 30)}, 250},
        {"a long period", {item(55, 60)}, 30'000},
        {"already expired, not yet moved on", {item(-1, 30)}, 29'050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hiddenTickDelayAt(c.items, now).count(), c.ms);
    }
}

// A seen window ticks for its countdowns; a covered one sleeps like a hidden one but looks again
// within a second, since nothing else tells it that it shows again.
TEST(HiddenTick, TheTickFollowsWhatCanBeSeen) {
    using std::chrono::milliseconds;
    // Seen takes the 33 ms frame delay and Unseen the longer wait as given. Covered takes the
    // smaller of that wait and 1000 ms, so a wait of 250 stays 250.
    const struct {
        WindowSight sight;
        long long unseen;
        long long delay;
    } cases[] = {
        {WindowSight::Seen, 12'050, 33},
        {WindowSight::Unseen, 12'050, 12'050},
        {WindowSight::Unseen, 250, 250},
        {WindowSight::Covered, 12'050, 1'000},
        {WindowSight::Covered, 250, 250},
    };
    for (const auto& c : cases)
        EXPECT_EQ(animationTickDelay(c.sight, milliseconds(33), milliseconds(c.unseen)).count(), c.delay)
            << static_cast<int>(c.sight) << " " << c.unseen;
}

} // namespace
} // namespace velquin
