// The list, the codes, the service clock and the display settings kept in step with the service.
#include "session/sync.h"

#include "session/timing.h"
#include "session/theme.h"
#include "tests/session/session_rig.h"

#include <cmath>
#include <functional>

namespace rig {
namespace {

using SyncTest = SessionTest;

// Reads the machine's real clock. The client runs on the rig's fake clock instead, so expiry times
// come from here, while a midpoint stamped by the client is compared with the fake clock's
// reading.
double wallNowMs() {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

// Three items valid for a while yet, on the local clock (no clock sample in the list).
std::string threeItems() {
    // Expiry is in whole seconds, not milliseconds: at 1700000000900 ms this gives 1700000000 +
    // 600 = 1700000600. Ten minutes outlast any test here, so a card expires only where a test
    // rewrites its valid_until.
    const double validUntil = std::floor(wallNowMs() / 1000) + 600;
    Json items = Json::array();
    // Each code carries its item's id ("old-b" for "b"), so a test can tell whether a card still
    // holds its own code even after the list was reordered.
    for (const char* id : {"a", "b", "c"})
        items.push_back(Json{{"id", id},
                             {"code", std::string("old-") + id},
                             {"next_code", "n"},
                             {"following_code", "f"},
                             {"valid_until", validUntil},
                             {"period", 30}});
    // A poll sends the revision "r1" back. Without a server_time_ms, signing in with this list
    // leaves app.serverOffsetMs as it was, which is why tests that check the clock set it to 0
    // themselves.
    return Json{{"ok", true}, {"revision", "r1"}, {"items", items}}.dump();
}

// Runs applySettings on its own, without a request. Every case starts from Super and Stopwatch, so
// "super" and "stopwatch" among the expected values mean that the answer left them alone.
TEST_F(SyncTest, ApplySettingsChangesThemeDensityAndStyle) {
    struct Case {
        const char* name;
        ThemeId startTheme;
        Json response;
        ThemeId theme;
        const char* density;
        const char* style;
        std::vector<std::string> calls;
    };
    // The exact calls of a theme change, in order. "menu checks" comes twice: a case whose theme
    // stays the same still gets one for the settings, and the switch of theme adds its own.
    const std::vector<std::string> toDaylight = {"brushes " + themeColours(ThemeId::Daylight).BG,
                                                 "light menus",
                                                 "menu checks",
                                                 "layout",
                                                 "invalidate",
                                                 "menu checks"};
    const std::vector<std::string> toMidnight = {"brushes " + themeColours(ThemeId::Midnight).BG,
                                                 "dark menus",
                                                 "menu checks",
                                                 "layout",
                                                 "invalidate",
                                                 "menu checks"};
    // A missing or unknown theme falls back to Midnight, whereas a missing, unknown or wrongly
    // typed density or style keeps the value shown before. An answer without a settings object
    // must not touch the window at all, hence the empty call lists.
    const Case cases[] = {
        {"theme in lower case", ThemeId::Midnight, Json::parse(R"({"settings":{"theme":"daylight"}})"),
         ThemeId::Daylight, "super", "stopwatch", toDaylight},
        {"settings without theme select the default", ThemeId::Daylight, Json::parse(R"({"settings":{}})"),
         ThemeId::Midnight, "super", "stopwatch", toMidnight},
        {"unknown theme selects the default", ThemeId::Daylight,
         Json::parse(R"({"settings":{"theme":"Sepia"}})"), ThemeId::Midnight, "super", "stopwatch",
         toMidnight},
        {"same theme rebuilds nothing",
         ThemeId::Ember,
         Json::parse(R"({"settings":{"theme":"EMBER","density":"Compact"}})"),
         ThemeId::Ember,
         "compact",
         "stopwatch",
         {"menu checks"}},
        {"known density and style",
         ThemeId::Midnight,
         Json::parse(R"({"settings":{"density":"STANDARD","animation_style":"Progress"}})"),
         ThemeId::Midnight,
         "standard",
         "progress",
         {"menu checks"}},
        {"unknown density and style change nothing",
         ThemeId::Midnight,
         Json::parse(R"({"settings":{"density":"huge","animation_style":"spinner"}})"),
         ThemeId::Midnight,
         "super",
         "stopwatch",
         {"menu checks"}},
        {"density of another type changes nothing",
         ThemeId::Midnight,
         Json::parse(R"({"settings":{"density":3,"animation_style":true}})"),
         ThemeId::Midnight,
         "super",
         "stopwatch",
         {"menu checks"}},
        {"settings that are no object are ignored",
         ThemeId::Daylight,
         Json::parse(R"({"settings":"Midnight"})"),
         ThemeId::Daylight,
         "super",
         "stopwatch",
         {}},
        {"no settings at all",
         ThemeId::Daylight,
         Json::parse(R"({"ok":true})"),
         ThemeId::Daylight,
         "super",
         "stopwatch",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.themeId = c.startTheme;
        // The id and the palette are separate fields. When the theme does not change the palette
        // is not rebuilt, so setting the id alone would leave the colours of the previous case and
        // fail the BG check below.
        app.theme = themeColours(c.startTheme);
        app.density = Density::Super;
        app.countdownStyle = CountdownStyle::Stopwatch;
        calls.clear();
        applySettings(app, c.response);
        EXPECT_EQ(rowOf(app.themeId).name, rowOf(c.theme).name);
        EXPECT_EQ(app.theme.BG, themeColours(c.theme).BG);
        EXPECT_EQ(rowOf(app.density).name, c.density);
        EXPECT_EQ(rowOf(app.countdownStyle).name, c.style);
        EXPECT_EQ(calls, c.calls);
    }
}

// The first answer covers replacement of the list and the offset. The table after it then varies
// the clock sample, with 42 as the offset that must either survive or be replaced.
TEST_F(SyncTest, ApplyListDataReplacesListRevisionAndClock) {
    app.items = {std::make_shared<Item>(Json{{"id", "stale"}})};
    app.serverOffsetMs = 42;
    // The offset is service time minus midpoint, 1700000000500 - 1700000000000 = 500, so a
    // positive value means the service is ahead. The array mixes in a string, a null and an array
    // to show that they are dropped without losing the objects around them.
    applyListData(app,
                  Json::parse(R"({"ok":true,"revision":"r9","items":[{"id":1},"text",null,[1,2],{"id":2}],
        "server_time_ms":1700000000500,"_client_midpoint_ms":1700000000000})"));
    ASSERT_EQ(app.items.size(), 2u) << "only objects become items";
    EXPECT_EQ((*app.items[0])["id"], 1);
    EXPECT_EQ((*app.items[1])["id"], 2);
    EXPECT_EQ(app.revision, "r9");
    EXPECT_EQ(app.serverOffsetMs, 500);
    // The default time point stands for "never synced", on which the next poll tick polls at once.
    EXPECT_NE(app.lastServerSync, std::chrono::steady_clock::time_point{});

    struct Case {
        const char* name;
        Json response;
        double offset; // NAN: the local clock at the moment of applying
    };
    // A sample counts only when it is a number above 0. A usable one is subtracted without
    // rounding, 1000 - 4000.5 = -3000.5, and a missing or zero midpoint is replaced by the local
    // time.
    const Case cases[] = {
        {"no clock sample keeps the offset", Json::parse(R"({"items":[]})"), 42},
        {"a sample of 0 keeps the offset", Json::parse(R"({"server_time_ms":0,"_client_midpoint_ms":5})"),
         42},
        {"a negative sample keeps the offset",
         Json::parse(R"({"server_time_ms":-9,"_client_midpoint_ms":5})"), 42},
        {"a sample sent as text is no sample", Json::parse(R"({"server_time_ms":"1700000000500"})"), 42},
        {"service behind us", Json::parse(R"({"server_time_ms":1000,"_client_midpoint_ms":4000.5})"),
         -3000.5},
        {"no midpoint: the local clock", Json::parse(R"({"server_time_ms":1700000000000})"), NAN},
        {"zero midpoint: the local clock",
         Json::parse(R"({"server_time_ms":1700000000000,"_client_midpoint_ms":0})"), NAN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.serverOffsetMs = 42;
        const double before = wallNowMs();
        applyListData(app, c.response);
        const double after = wallNowMs();
        // NAN equals nothing, itself included, so it has to be recognised with isnan. The local
        // time used lies between the two readings, and subtracting it swaps the bounds: readings
        // of 1700000005000 and 1700000005002 allow offsets from -5002 to -5000.
        if (std::isnan(c.offset)) {
            EXPECT_LE(app.serverOffsetMs, 1700000000000 - before);
            EXPECT_GE(app.serverOffsetMs, 1700000000000 - after);
        } else {
            EXPECT_EQ(app.serverOffsetMs, c.offset);
        }
        // The first case proves this, as it follows the two items and "r9" left from above: an
        // answer without a revision clears the old one instead of keeping it.
        EXPECT_TRUE(app.items.empty());
        EXPECT_TRUE(app.revision.empty());
    }
}

// The test above hands the midpoint in by hand. This one goes through a real list request whose
// answer has none, so the client has to supply it; the machine's own clock would not give exactly
// 1234.
TEST_F(SyncTest, ListAnswerTakesTheClockOfTheRequestMidpoint) {
    // The fake wall clock of the client stands still, so the midpoint is exactly its reading.
    const auto midpoint = static_cast<double>(time->now.load());
    signIn(Json{{"ok", true}, {"items", Json::array()}, {"server_time_ms", midpoint + 1234}}.dump());
    EXPECT_EQ(app.serverOffsetMs, 1234);
}

// A row of codes carries no id: it belongs to the item at the same index and holds code, next
// code, following code and expiry, in that order. A row with fewer than four values is skipped,
// and values past the fourth are ignored.
TEST_F(SyncTest, PollUpdatesCodesByPosition) {
    signIn(threeItems());
    service->push("codes", ok(R"({"ok":true,"codes":[
        ["111111","222222","333333",1800000000],
        ["44","55","66"],
        [7,"8",null,1800000030.5,"extra"]],
        "server_time_ms":1700000000700})"));
    poll(app);
    // Not a race: the answer is applied by a continuation that runs only when this thread drains
    // the queue, which first happens inside until().
    EXPECT_TRUE(app.polling);
    ASSERT_TRUE(until([&] { return !app.polling; }));
    ASSERT_TRUE(settle());

    const auto sent = service->requests("codes");
    ASSERT_EQ(sent.size(), 1u);
    // The revision tells the service which list the positions refer to; it is the one that
    // threeItems() brought.
    EXPECT_EQ(sent[0].body["revision"], "r1");

    EXPECT_EQ((*app.items[0])["code"], "111111");
    EXPECT_EQ((*app.items[0])["next_code"], "222222");
    EXPECT_EQ((*app.items[0])["following_code"], "333333");
    EXPECT_EQ((*app.items[0])["valid_until"], 1800000000);
    // Three values are not enough: the item keeps its codes.
    EXPECT_EQ((*app.items[1])["code"], "old-b");
    // Stored exactly as received, whatever the type.
    EXPECT_EQ((*app.items[2])["code"], 7);
    EXPECT_EQ((*app.items[2])["next_code"], "8");
    EXPECT_TRUE((*app.items[2])["following_code"].is_null());
    EXPECT_EQ((*app.items[2])["valid_until"], 1800000030.5);
    // The midpoint is the client's own: its fake wall clock stands at 1 700 000 000 000 ms.
    EXPECT_EQ(app.serverOffsetMs, 700);
    // signIn() emptied the calls, so the last one comes from the poll.
    EXPECT_EQ(calls.back(), "invalidate");
    EXPECT_TRUE(app.authenticated);
}

// Rows are matched by position, so they mean something only for the list they were asked for. The
// answer is held while the list changes under it, and then let go.
TEST_F(SyncTest, PollAnsweredAfterTheListChangedPutsNoCodeOnAWrongCard) {
    struct Case {
        const char* change;
        std::function<void(ItemList&)> apply;
    } cases[] = {
        {"reordered", [](ItemList& items) { std::swap(items[0], items[1]); }},
        {"one deleted and one added",
         [](ItemList& items) {
             // One out and one in keeps the count at three, like the three rows of the answer, so
             // a comparison of lengths alone would not notice the change.
             items.erase(items.begin());
             items.push_back(std::make_shared<Item>(Json{{"id", "d"}, {"code", "old-d"}}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        signIn(threeItems());
        service->push("codes", held(c.change, ok(R"({"ok":true,"codes":[["1","2","3",4],["5","6","7",8],["9","0","1",2]],
            "server_time_ms":1700000000300})")));
        // The list of signIn() has no clock sample, so without this the 300 of the previous case
        // would still stand and the check below would prove nothing.
        app.serverOffsetMs = 0;
        const int before = service->count("codes");
        poll(app);
        ASSERT_TRUE(until([&] { return service->count("codes") > before; }));
        c.apply(app.items);
        service->open(c.change);
        ASSERT_TRUE(until([&] { return !app.polling; }));
        ASSERT_TRUE(settle());
        for (const ItemRef& item : app.items)
            EXPECT_EQ(str(*item, "code"), "old-" + str(*item, "id")) << "the codes were asked for another list";
        EXPECT_EQ(app.serverOffsetMs, 300) << "the clock sample holds whatever the list";
        showLogin(app);
    }
}

// Two rows, four rows and a string, against three items. The first rows would fit by index, yet
// none is used: a different count means that the service was speaking of another list.
TEST_F(SyncTest, PollWithAnotherNumberOfCodesChangesNoCodeButTakesTheClock) {
    signIn(threeItems());
    for (const char* codes :
         {R"([["1","2","3",4],["1","2","3",4]])",
          R"([["1","2","3",4],["1","2","3",4],["1","2","3",4],["1","2","3",4]])", R"("not a list")"}) {
        SCOPED_TRACE(codes);
        service->push("codes",
                      ok(std::string(R"({"ok":true,"server_time_ms":1700000000300,"codes":)") + codes + "}"));
        app.serverOffsetMs = 0;
        poll(app);
        ASSERT_TRUE(until([&] { return !app.polling; }));
        ASSERT_TRUE(settle());
        for (const char* id : {"a", "b", "c"}) {
            // Turns the id into its index, "a" to 0 and "c" to 2; the list is never replaced here,
            // so the order of threeItems() holds.
            const auto& item = *app.items[static_cast<std::size_t>(id[0] - 'a')];
            EXPECT_EQ(item["code"], std::string("old-") + id);
        }
        EXPECT_EQ(app.serverOffsetMs, 300);
    }
}

// Whatever still holds an entry (a drawn card's hit record, an open edit form) keeps a whole,
// unchanged entry with the id it was taken with when the list is replaced or signed out of.
TEST_F(SyncTest, EntryHeldAcrossAListReplacementAndASignOutStaysWhole) {
    signIn(threeItems());
    // A second owner next to app.items, as a hit record or an edit form would be.
    const ItemRef held = app.items[1];
    const std::string heldId = str(*held, "id");

    service->push("list", ok(R"({"ok":true,"revision":"r2","items":[{"id":"z","code":"999999"}]})"));
    refresh(app);
    ASSERT_TRUE(until([&] { return app.revision == "r2"; }));
    ASSERT_TRUE(settle());
    ASSERT_EQ(app.items.size(), 1u);
    // Compares pointers: the new list has to bring new entries, since refilling the old object
    // would change what the holder sees.
    EXPECT_NE(app.items[0], held);
    EXPECT_EQ(str(*held, "id"), heldId);
    EXPECT_EQ(str(*held, "code"), "old-b") << "a later list never writes into an entry of an earlier one";

    // A poll of the new list updates the new entries only.
    service->push("codes", ok(R"({"ok":true,"codes":[["7","8","9",1800000000]]})"));
    poll(app);
    ASSERT_TRUE(until([&] { return !app.polling; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(str(*app.items[0], "code"), "7");
    EXPECT_EQ(str(*held, "code"), "old-b");

    showLogin(app);
    EXPECT_TRUE(app.items.empty());
    // A count of 1 also shows that no task or continuation still keeps a reference to the entry.
    EXPECT_EQ(held.use_count(), 1) << "the holder alone keeps it, and it is still whole";
    EXPECT_EQ(str(*held, "id"), heldId);
}

// The answer says "changed" but also carries three fitting rows and a clock sample, so that
// ignoring the sample is a decision and not a lack of data. Only its settings are used; the list
// is then fetched anew.
TEST_F(SyncTest, PollThatLearnsOfAChangeFetchesTheListInstead) {
    signIn(threeItems());
    app.serverOffsetMs = 0;
    service->push("codes",
                  ok(R"({"ok":true,"changed":true,"codes":[["1","2","3",4],["1","2","3",4],["1","2","3",4]],
        "server_time_ms":1700000000900,"settings":{"density":"compact"}})"));
    service->push("list", ok(R"({"ok":true,"revision":"r2","items":[{"id":"z","code":"999999"}]})"));
    poll(app);
    ASSERT_TRUE(until([&] { return app.revision == "r2"; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(app.density, Density::Compact) << "the settings of the poll answer still apply";
    EXPECT_EQ(app.serverOffsetMs, 0) << "a changed answer carries no usable clock sample";
    ASSERT_EQ(app.items.size(), 1u);
    EXPECT_EQ((*app.items[0])["code"], "999999");
    // One fetch from signIn() and one caused by the poll.
    EXPECT_EQ(service->count("list"), 2);
    EXPECT_FALSE(app.polling);
}

// A poll runs unasked, so its failures stay silent. They fall into three groups: an unreachable or
// unavailable service goes offline, a 401 signs out, and other answers are ignored until the next
// poll.
TEST_F(SyncTest, PollFailures) {
    struct Case {
        const char* name;
        Answer answer;
        bool offline;
        bool signedOut;
    };
    const Case cases[] = {
        {"service unavailable goes offline", status(503, R"({"ok":false})"), true, false},
        {"no network goes offline", unreachable(), true, false},
        {"refusal is ignored", status(404, R"({"ok":false,"message":"Gone."})"), false, false},
        {"invalid answer is ignored", status(200, "not json"), false, false},
        {"expired session signs out", status(401), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        signIn(threeItems());
        // Gives the jar something to lose, so that the size check below can tell signing out,
        // which empties it, from going offline, which has to keep the session for the next
        // attempt.
        app.client->jar->setCookies(origin + "/", {sessionCookie()});
        // The cycle that going offline starts stays in flight.
        if (c.offline) service->push("session", held("never", ok(R"({"ok":true})")));
        service->push("codes", c.answer);
        poll(app);
        // The comparison binds tighter than &&, so this waits for the end of the poll and for the
        // sign-in state the case expects. For the 404 the right side is false, so authenticated
        // has to be true.
        ASSERT_TRUE(until([&] { return !app.polling && !app.authenticated == (c.offline || c.signedOut); }));
        drainAsync();
        EXPECT_FALSE(app.polling);
        EXPECT_EQ(app.offline, c.offline);
        EXPECT_EQ(app.authenticated, !c.offline && !c.signedOut);
        EXPECT_FALSE(std::any_of(calls.begin(), calls.end(), [](const std::string& s) {
            return s.starts_with("error");
        })) << "a poll shows no message";
        if (c.offline) {
            EXPECT_EQ(app.offlineStatus, "Connecting to Velquin\u2026");
            EXPECT_EQ(app.items.size(), 3u) << "the list survives a trip offline";
            // Nothing opens the latch "never", so the attempt ends only when its context is
            // cancelled. Until then its task holds the client, and the settle() at the end of the
            // case would run out of time.
            app.connectionCancel();
            ASSERT_TRUE(until([&] { return !app.connectionLoading; }));
        }
        EXPECT_EQ(app.client->jar->size(), c.signedOut ? 0u : 1u);
        if (c.signedOut) {
            // An expired session found by a poll leads to a plain sign-in screen, without a status
            // text.
            EXPECT_TRUE(app.loginStatus.empty());
            EXPECT_TRUE(app.items.empty());
        }
        ASSERT_TRUE(settle());
    }
}

// Polls are not queued: while one is in flight, further expiries and poll ticks start none and
// leave none to run afterwards. Refreshes differ, as those asked for meanwhile end in one more
// fetch.
TEST_F(SyncTest, TwoExpiriesWithinOnePollsFlightStartOnePoll) {
    signIn(threeItems());
    service->push("codes", held("codes", ok(R"({"ok":true,"codes":[]})")));
    const double past = std::floor(wallNowMs() / 1000) - 1;
    (*app.items[0])["valid_until"] = past;
    onAnimationTick(app);
    // Makes sure that the first request has reached the service, so the second expiry really falls
    // within its flight.
    ASSERT_TRUE(until([&] { return service->count("codes") == 1; }));
    (*app.items[1])["valid_until"] = past;
    onAnimationTick(app);
    // An hour is far beyond the 55 seconds between polls, so only the poll in flight can hold this
    // tick back.
    onPollTickAt(app, std::chrono::steady_clock::now() + 1h);
    EXPECT_TRUE(app.polling);

    service->open("codes");
    ASSERT_TRUE(until([&] { return !app.polling; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(service->count("codes"), 1);

    // With the flight over, the next expiry polls again.
    service->push("codes", ok(R"({"ok":true,"codes":[]})"));
    (*app.items[2])["valid_until"] = past;
    onAnimationTick(app);
    ASSERT_TRUE(until([&] { return !app.polling; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(service->count("codes"), 2);
}

TEST_F(SyncTest, AnimationTickAdvancesPollsAndRedraws) {
    onAnimationTick(app);
    EXPECT_TRUE(calls.empty()) << "nothing happens before sign-in";

    signIn(threeItems());
    onAnimationTick(app);
    // The whole vector is compared: a tick on which nothing expired redraws and does nothing else.
    EXPECT_EQ(calls, std::vector<std::string>{"redraw"});
    EXPECT_FALSE(app.polling);

    service->push("codes", ok(R"({"ok":true,"codes":[]})"));
    (*app.items[0])["valid_until"] = std::floor(wallNowMs() / 1000) - 1;
    calls.clear();
    onAnimationTick(app);
    EXPECT_TRUE(app.polling);
    // The card moves on within the tick, before any answer. The answer cannot be the cause later
    // either, since its empty list of codes does not fit three items.
    EXPECT_EQ((*app.items[0])["code"], "n") << "moved to its next code";
    EXPECT_EQ(calls, std::vector<std::string>{"redraw"});
    ASSERT_TRUE(until([&] { return !app.polling; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(service->count("codes"), 1);
}

// While nobody sees the window a card moved on once without an answer still shows right (its next
// code becomes the one after), so the poll waits for a move onto a code whose successor the card
// does not hold. Quick pick's tick moves codes on through the same call.
TEST_F(SyncTest, UnseenWindowPollsOnceACardRunsOutOfCodes) {
    signIn(threeItems());
    service->always("codes", ok(R"({"ok":true,"codes":[]})"));
    const double now = std::floor(wallNowMs() / 1000);
    struct Case {
        const char* name;
        WindowSight sight;
        const char* next;
        const char* following;
        double expiredFor; // seconds
        bool polls;
    };
    // The fourth case is the state after one unanswered move: the next code has become "f", the
    // same as the following one, so nothing is known beyond it. In the last, 95 seconds are more
    // than three periods of 30, so the codes held are out of date and even an unseen window polls.
    const Case cases[] = {
        {"seen: every move polls", WindowSight::Seen, "n", "f", 1, true},
        {"minimised, the code after is held", WindowSight::Unseen, "n", "f", 1, false},
        {"covered, the code after is held", WindowSight::Covered, "n", "f", 1, false},
        {"minimised, second move without an answer", WindowSight::Unseen, "f", "f", 1, true},
        {"minimised, no following code", WindowSight::Unseen, "n", "", 1, true},
        {"minimised, whole periods missed", WindowSight::Unseen, "n", "f", 95, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = service->count("codes");
        app.sight = c.sight;
        app.pollOwed = false;
        // Only this card expires; the other two stay valid for minutes and cannot cause a poll.
        // The reference holds through the case because the empty answers do not replace the list.
        Item& card = *app.items[1];
        card["next_code"] = c.next;
        card["following_code"] = c.following;
        card["valid_until"] = now - c.expiredFor;
        EXPECT_TRUE(moveCodesOn(app));
        EXPECT_EQ(str(card, "code"), c.next);
        EXPECT_EQ(app.polling, c.polls);
        // A move either starts a poll or leaves one owed, so no expiry is forgotten while the
        // window is unseen.
        EXPECT_EQ(app.pollOwed, !c.polls) << "a poll left out is owed";
        ASSERT_TRUE(until([&] { return !app.polling; }));
        ASSERT_TRUE(settle());
        EXPECT_EQ(service->count("codes"), before + (c.polls ? 1 : 0));
    }
}

TEST_F(SyncTest, PollLeftOutWhileUnseenGoesOutOnceTheWindowIsSeen) {
    signIn(threeItems());
    service->always("codes", ok(R"({"ok":true,"codes":[]})"));
    app.sight = WindowSight::Unseen;
    (*app.items[0])["valid_until"] = std::floor(wallNowMs() / 1000) - 1;
    onAnimationTick(app);
    // Nothing expires on this second tick. It must neither send the owed poll while the window is
    // unseen nor drop the debt.
    onAnimationTick(app);
    EXPECT_FALSE(app.polling) << "nothing else moved: the poll stays owed";
    EXPECT_TRUE(app.pollOwed);

    app.sight = WindowSight::Seen;
    onAnimationTick(app);
    EXPECT_TRUE(app.polling) << "the first tick seen pays what is owed";
    ASSERT_TRUE(until([&] { return !app.polling; }));
    ASSERT_TRUE(settle());
    onAnimationTick(app);
    EXPECT_FALSE(app.polling) << "and only once";
    EXPECT_EQ(service->count("codes"), 1);
}

// The tick takes the time as an argument, so the test shifts lastServerSync back from one fixed
// moment instead of waiting. The pair 55 s - 1 ns and 55 s pins the limit: reaching it exactly is
// enough.
TEST_F(SyncTest, PollTickWaitsFiftyFiveSecondsAfterTheLastAnswer) {
    const auto now = std::chrono::steady_clock::now();
    onPollTickAt(app, now);
    EXPECT_FALSE(app.polling) << "no poll before sign-in";

    signIn(threeItems());
    service->always("codes", ok(R"({"ok":true,"codes":[]})"));
    struct Case {
        const char* name;
        std::chrono::steady_clock::duration sinceSync;
        bool polls;
    };
    const Case cases[] = {
        {"40 s after a refresh", 40s, false},
        {"50 s after", 50s, false},
        {"just short of 55 s", 55s - 1ns, false},
        {"55 s after", 55s, true},
        {"a minute after", 60s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case, because signing in and every answered poll write the current
        // time here.
        app.lastServerSync = now - c.sinceSync;
        onPollTickAt(app, now);
        EXPECT_EQ(app.polling, c.polls);
        ASSERT_TRUE(until([&] { return !app.polling; }));
        ASSERT_TRUE(settle());
    }
    // Only the cases of 55 and 60 seconds polled.
    EXPECT_EQ(service->count("codes"), 2);

    app.lastServerSync = {};
    onPollTickAt(app, now);
    EXPECT_TRUE(app.polling) << "never synced: the first tick polls";
    ASSERT_TRUE(until([&] { return !app.polling; }));
    // The answer counts as a sync although its codes fit no item; otherwise every following tick
    // would poll again.
    EXPECT_NE(app.lastServerSync, std::chrono::steady_clock::time_point{});
}

// Three calls make two fetches. The first goes out at once, and the other two merge into a single
// one that starts after it, so the newest answer is applied last.
TEST_F(SyncTest, RefreshesAskedWhileOneIsOnItsWayRunOneAfterTheOther) {
    signIn(threeItems());
    service->push("list", held("first", ok(R"({"ok":true,"revision":"r-old","items":[{"id":"x"}]})")));
    service->push("list", ok(R"({"ok":true,"revision":"r-new","items":[{"id":"y"},{"id":"z"}]})"));
    const int before = service->count("list");
    refresh(app);
    refresh(app);
    refresh(app);
    ASSERT_TRUE(until([&] { return service->count("list") == before + 1; }));
    // The result is ignored because it cannot be true: the held request keeps the client in use.
    // The call serves to play the UI thread for its full five seconds, time enough for a wrong
    // second fetch to show up.
    settle();
    EXPECT_EQ(service->count("list"), before + 1) << "a second fetch went out while the first was on its way";
    service->open("first");
    ASSERT_TRUE(until([&] { return app.revision == "r-new"; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(service->count("list"), before + 2) << "the refreshes asked meanwhile make one more fetch";
    EXPECT_EQ(app.items.size(), 2u);
    EXPECT_FALSE(app.refreshing);
}

// Signed out while an answer was on its way, then signed in to another account: the late answer
// belongs to the session that ended and changes nothing of the new one.
TEST_F(SyncTest, AnswersOfASessionThatEndedAreDropped) {
    // One item, like the single row of the late poll, so matching counts cannot be what keeps the
    // old codes out.
    const std::string otherAccount = R"({"ok":true,"revision":"other","items":[{"id":"o1","code":"999999"}]})";
    struct Case {
        const char* name;
        const char* route;
        Answer late;
        std::function<void(App&)> send;
    } cases[] = {
        {"a list fetch", "list", ok(R"({"ok":true,"revision":"late","items":[{"id":"a"},{"id":"b"}]})"),
         [](App& a) { refresh(a); }},
        {"a poll that learns of a change", "codes", ok(R"({"ok":true,"changed":true})"), [](App& a) { poll(a); }},
        {"a poll of the old codes", "codes", ok(R"({"ok":true,"codes":[["x","y","z",1]]})"),
         [](App& a) { poll(a); }},
        {"a 401", "list", status(401, R"({"ok":false,"error":"session"})"), [](App& a) { refresh(a); }},
        {"an error to show", "list", status(400, R"({"ok":false,"message":"Old account refused."})"),
         [](App& a) { refresh(a); }},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        signIn(threeItems());
        service->push(c.route, held(c.name, c.late));
        const int before = service->count(c.route);
        c.send(app);
        // The old request has to take its held answer before the new session queues its own.
        // Answers leave a route's script in the order they were pushed, so otherwise the new
        // sign-in could receive the late list.
        ASSERT_TRUE(until([&] { return service->count(c.route) > before; }));

        showLogin(app); // what Log Out does once the service has been told
        service->push("session", ok(R"({"ok":true,"csrf":"t2"})"));
        service->push("list", ok(otherAccount));
        showOffline(app);
        // Not settle(): the held request still holds the client.
        ASSERT_TRUE(until([&] { return app.authenticated && app.revision == "other" && !app.connectionLoading; }));
        calls.clear();
        // Taken after the new sign-in has fetched its list, so any further fetch comes from the
        // late answer.
        const int lists = service->count("list");

        service->open(c.name);
        // With the latch open the last task can let go of the client, so settling now proves that
        // the late answer has been dealt with.
        ASSERT_TRUE(settle());
        EXPECT_TRUE(app.authenticated) << "the new session was signed out";
        EXPECT_EQ(app.revision, "other");
        ASSERT_EQ(app.items.size(), 1u);
        EXPECT_EQ(str(*app.items[0], "code"), "999999");
        EXPECT_EQ(service->count("list"), lists) << "the late answer fetched the list again";
        // Catches the refusal meant for the old account, which would otherwise appear as a message
        // in the new session.
        for (const std::string& call : calls)
            EXPECT_FALSE(call.starts_with("error")) << call;
        EXPECT_FALSE(app.polling || app.refreshing);
        showLogin(app);
    }
}

TEST_F(SyncTest, RefreshReplacesTheListOrReportsWhyNot) {
    refresh(app);
    ASSERT_TRUE(settle());
    // Looks at every route, so a refresh before sign-in must not send anything at all.
    EXPECT_TRUE(service->requests().empty()) << "no refresh before sign-in";

    signIn(threeItems());
    service->push("list", ok(R"({"ok":true,"revision":"r5","items":[{"id":"x"}]})"));
    refresh(app);
    ASSERT_TRUE(until([&] { return app.revision == "r5"; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(app.items.size(), 1u);
    EXPECT_EQ(calls.back(), "invalidate");

    struct Case {
        const char* name;
        Answer answer;
        std::string shown; // empty: goes offline instead
    };
    // For an unreadable body the status decides: 404 shows a general message, while 503 counts as
    // an outage and goes offline. A readable refusal shows the service's own text. The 503 comes
    // last because it leaves the app signed out and still connecting, which TearDown cancels.
    const Case cases[] = {
        {"invalid answer, status 404", status(404, "<html>Not found</html>"),
         "error Velquin: The server returned an invalid response."},
        {"refusal", status(409, R"({"ok":false,"message":"Try later."})"), "error Velquin: Try later."},
        {"invalid answer, status 503", status(503, "<html>Unavailable</html>"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service->push("list", c.answer);
        if (c.shown.empty()) service->push("session", held("never", ok(R"({"ok":true})")));
        calls.clear();
        refresh(app);
        if (c.shown.empty()) {
            ASSERT_TRUE(until([&] { return app.offline; }));
            EXPECT_FALSE(app.authenticated);
            EXPECT_TRUE(app.connectionLoading);
            EXPECT_EQ(app.items.size(), 1u);
            EXPECT_FALSE(std::any_of(calls.begin(), calls.end(),
                                     [](const std::string& s) { return s.starts_with("error"); }));
        } else {
            // A failed refresh leaves the revision alone, so the message is the sign that the
            // answer has arrived.
            ASSERT_TRUE(until([&] { return !calls.empty(); }));
            ASSERT_TRUE(settle());
            // Exactly one message and no "invalidate": a failed refresh changes nothing that would
            // need painting.
            EXPECT_EQ(calls, std::vector<std::string>{c.shown});
            EXPECT_TRUE(app.authenticated);
        }
    }
}

} // namespace
} // namespace rig
