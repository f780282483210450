// The reorder window's list, its moves and saving the order.
#include "forms/reorder.h"

#include "tests/forms/form_rig.h"

namespace rig {
namespace {

// Ids and names are parallel: the entry at index i has the i-th digit and the i-th letter, so "3"
// belongs with "C" wherever it moves.
ReorderList fiveEntries() {
    return {{"1", "2", "3", "4", "5"}, {"A", "B", "C", "D", "E"}};
}

TEST(ReorderMoves, KeepIdsAndNamesTogetherAndStayInTheList) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> moves; // (selected, step)
        // One expected result per move: the entry's new index, or nullopt when the list must stay
        // as it was.
        std::vector<std::optional<int>> targets;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {"first up and last down change nothing", {{0, -1}, {4, 1}}, {std::nullopt, std::nullopt}, {"1", "2", "3", "4", "5"}},
        {"third up twice becomes first", {{2, -1}, {1, -1}}, {1, 0}, {"3", "1", "2", "4", "5"}},
        {"down one", {{0, 1}}, {1}, {"2", "1", "3", "4", "5"}},
        {"no selection or out of range", {{-1, 1}, {5, -1}}, {std::nullopt, std::nullopt}, {"1", "2", "3", "4", "5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReorderList list = fiveEntries();
        // Moves run in sequence on the same list, so a later one starts from the index the earlier
        // one returned. For "third up twice", (2, -1) gives 1, 3, 2, 4, 5 and returns 1; (1, -1)
        // then gives 3, 1, 2, 4, 5 and returns 0.
        for (std::size_t i = 0; i < c.moves.size(); ++i)
            EXPECT_EQ(moveEntry(list, c.moves[i].first, c.moves[i].second), c.targets[i]);
        EXPECT_EQ(list.ids, c.ids);
        // The expected name is worked out from the id now in that place: '3' - '1' is 2, hence
        // "C". A move that swapped only the ids fails here.
        for (std::size_t i = 0; i < list.ids.size(); ++i)
            EXPECT_EQ(list.names[i], std::string(1, static_cast<char>('A' + (list.ids[i][0] - '1'))));
    }
}

TEST(ReorderList, IdsAsTextAndTitlesWithTheirFallback) {
    // The ids and titles mix numbers and text. 1e6 is a floating-point value that must come out as
    // plain digits, and a title of spaces counts as missing.
    const ItemList items = {std::make_shared<Item>(Json{{"id", 3}, {"title", "Mail"}}),
                            std::make_shared<Item>(Json{{"id", "b"}, {"title", "  "}}),
                            std::make_shared<Item>(Json{{"id", 1e6}, {"title", 2000000}})};
    EXPECT_EQ(reorderListOf(items), (ReorderList{{"3", "b", "1000000"}, {"Mail", "Velquin", "2000000"}}));
}

using Reorder = FormTest;

TEST_F(Reorder, FewerThanTwoCodesIsAnInformationBox) {
    for (int n : {0, 1}) {
        app.items.clear();
        for (int i = 0; i < n; ++i) app.items.push_back(std::make_shared<Item>(Json{{"id", i}}));
        // Cleared on each round so that the comparison proves exactly one box per call.
        calls.clear();
        openReorder(app);
        EXPECT_EQ(calls, std::vector<std::string>{"info Reorder Codes: There is only one code to reorder."}) << n;
    }
    EXPECT_TRUE(reorderOpened.empty());
    // The loop's last round left the item with id 0 in the list, so this one makes two, the
    // smallest list that opens the window.
    app.items.push_back(std::make_shared<Item>(Json{{"id", 7}, {"title", "Z"}}));
    openReorder(app);
    ASSERT_EQ(reorderOpened.size(), 1u);
    EXPECT_EQ(reorderOpened[0], (ReorderList{{"0", "7"}, {"Velquin", "Z"}}));
}

TEST_F(Reorder, SaveClosesAndReloadsOrReportsAndStays) {
    signIn(R"({"ok":true,"revision":"r1","items":[]})");
    // The two answers serve the two saves in turn, first the refusal and then the success.
    service->push("reorder_all", status(503, R"({"ok":false,"message":"Busy."})"));
    service->push("reorder_all", ok(R"({"ok":true})"));
    service->always("list", ok(R"({"ok":true,"revision":"r2","items":[]})"));

    std::vector<std::string> events;
    // Both callbacks write to events by reference, so each save is settled before the events are
    // checked.
    auto save = [&] {
        saveReorder(app, {"3", "1"}, [&] { events.push_back("saved"); },
                    [&](const std::string& text) { events.push_back("failed " + text); });
        return settle();
    };
    ASSERT_TRUE(save());
    EXPECT_EQ(events, std::vector<std::string>{"failed Busy."});
    // Still one list request after the refusal; the successful save below adds the second, which
    // is the reload.
    EXPECT_EQ(service->count("list"), 1);
    ASSERT_TRUE(save());
    EXPECT_EQ(events.back(), "saved");
    EXPECT_EQ(service->count("list"), 2);
    // The retry must send the same body as the refused save, with the ids in the order given.
    for (const auto& body : sentBodies("reorder_all")) EXPECT_EQ(body, (Json{{"ids", {"3", "1"}}}));
}

} // namespace
} // namespace rig
