#include "session/sign_in_tabs.h"

#include "session/app.h"
#include "session/flow.h"

#include <gtest/gtest.h>

namespace velquin {
namespace {

TEST(SignInTabs, StandCentredInTheirRowAt96Dpi) {
    const auto tabs = signInTabs(500, 96); // centred on 250
    const Rect expected[] = {{65, 176, 185, 218}, {190, 176, 310, 218}, {315, 176, 435, 218}};
    const char* modes[] = {"password", "link", "recovery"};
    const char* labels[] = {"Password", "Link Code", "Recovery"};
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        EXPECT_EQ(tabs[i].rect, expected[i]) << i;
        EXPECT_EQ(rowOf(tabs[i].mode).name, modes[i]);
        EXPECT_EQ(tabs[i].label, labels[i]);
    }
}

// The hit test asks the same function the painter draws with: every pixel of a drawn tab picks
// that tab, the gaps between the tabs and the row beside them pick none, above and below the
// row is no tab click at all. The line just under the tabs belongs to the row.
TEST(SignInTabs, AClickInADrawnTabPicksItAndBetweenTabsPicksNone) {
    struct Case {
        int width, dpi;
    };
    for (const Case c : {Case{500, 96}, Case{800, 144}, Case{333, 120}, Case{1001, 192}}) {
        SCOPED_TRACE(testing::Message() << c.width << "@" << c.dpi);
        App app;
        app.dpi = c.dpi;
        const auto tabs = signInTabs(c.width, c.dpi);
        const Rect& first = tabs.front().rect;
        for (const SignInTab& tab : tabs) {
            const Rect& r = tab.rect;
            for (const auto& [x, y] : {std::pair{r.left, r.top},
                                       {r.right - 1, r.top},
                                       {r.left, r.bottom - 1},
                                       {r.right - 1, r.bottom},
                                       {(r.left + r.right) / 2, (r.top + r.bottom) / 2}})
                EXPECT_EQ(modeTabAt(app, x, y, c.width), ModeTabHit{tab.mode}) << x << "," << y;
            EXPECT_EQ(modeTabAt(app, r.left, r.top - 1, c.width), std::nullopt);
            EXPECT_EQ(modeTabAt(app, r.left, r.bottom + 1, c.width), std::nullopt);
        }
        for (std::size_t i = 0; i + 1 < tabs.size(); ++i) {
            EXPECT_LT(tabs[i].rect.right, tabs[i + 1].rect.left) << "tabs stand apart";
            for (int x = tabs[i].rect.right; x < tabs[i + 1].rect.left; ++x)
                EXPECT_EQ(modeTabAt(app, x, first.top, c.width), ModeTabHit{}) << x;
        }
        EXPECT_EQ(modeTabAt(app, first.left - 1, first.top, c.width), ModeTabHit{});
        EXPECT_EQ(modeTabAt(app, tabs.back().rect.right, first.top, c.width), ModeTabHit{});
    }
}

} // namespace
} // namespace velquin
