// The main screen with cards copied from their last pictures is the main screen drawn afresh,
// pixel for pixel, through every kind of change a card sees while the window is open.
#include "icons/icons_win.h"
#include "render/card_images_win.h"
#include "render/draw_win.h"
#include "render/fonts_win.h"
#include "render/gdiplus_win.h"
#include "render/screens_win.h"
#include "render/theme.h"
#include "tests/support/picture_win.h"
#include "tests/render/canvas_win.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace velquin {
namespace {

using testsupport::Canvas;

// A period so long that the few milliseconds between two paints never move a ring's pixels,
// and the service clock pinned again before every paint, so both ways draw the same moment.
constexpr double kPeriod = 1e9;
constexpr double kMomentMs = 1.9e15;

using testsupport::opaquePicture;

class CardImages : public ::testing::Test {
  protected:
    static constexpr int kWidth = 500, kHeight = 700;
    App app;
    double momentMs = kMomentMs;

    static void SetUpTestSuite() {
        startGDIPlus();
        initFonts();
    }
    static void TearDownTestSuite() { stopGDIPlus(); }

    void SetUp() override {
        ASSERT_NE(gdiplusToken, 0u);
        app.authenticated = true;
        app.themeName = "Midnight";
        app.theme = themeColours("Midnight");
        updateBrushes(app);
        app.iconImages.logoImage = opaquePicture(512, 0x30);
        const char* colours[] = {"#D85A3A", "#4A7FD0", "", "#20A4A4"};
        for (int i = 0; i < 14; ++i) {
            Json item{{"id", i},
                      {"title", "Service " + std::to_string(i)},
                      {"account", "someone" + std::to_string(i) + "@example.com"},
                      {"code", std::to_string(100000 + i * 7919)},
                      {"next_code", std::to_string(200000 + i * 104729)},
                      {"color", colours[i % 4]},
                      {"period", kPeriod},
                      // Spread over the period, half a second off every whole second.
                      {"valid_until", kMomentMs / 1000 + kPeriod * (i + 1) / 15 + 0.5}};
            if (i % 3 != 2) {
                const std::string ref = "/static/icons/" + std::to_string(i) + ".png";
                item["icon_uri"] = ref;
                app.iconImages.icons[ref] = opaquePicture(64, static_cast<std::uint8_t>(i * 40));
            }
            app.items.push_back(std::make_shared<Item>(std::move(item)));
        }
    }
    void TearDown() override { keepCardImages(true); }

    void paintAt(Canvas& canvas) {
        const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
        app.serverOffsetMs = static_cast<std::int64_t>(momentMs) - wall;
        paintScreen(app, canvas.dc(), RECT{0, 0, kWidth, kHeight}, nullptr);
        GdiFlush();
    }

    static int differences(const Canvas& a, const Canvas& b) {
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                n += a.at(x, y) != b.at(x, y);
        return n;
    }
};

TEST_F(CardImages, CopiedCardsMatchCardsDrawnAfresh) {
    struct Step {
        const char* change;
        std::function<void(App&, double&)> apply;
        bool facesStay = false; // only countdowns moved: every face is copied, not drawn
    };
    const Step steps[] = {
        {"nothing", [](App&, double&) {}},
        {"a moment later, every countdown moved", [](App&, double& ms) { ms += kPeriod * 1000 / 37; }, true},
        {"a code changed in place", [](App& a, double&) { (*a.items[1])["code"] = "424242"; }},
        {"a next code changed in place", [](App& a, double&) { (*a.items[2])["next_code"] = "555123"; }},
        {"an icon arrived", [](App& a, double&) { a.iconImages.icons["/static/icons/0.png"] = opaquePicture(48, 0xC0); }},
        {"codes hidden", [](App& a, double&) { a.hideCodes = true; }},
        {"another theme",
         [](App& a, double&) {
             a.themeName = "Daylight";
             a.theme = themeColours("Daylight");
             updateBrushes(a);
         }},
        {"scrolled part-way into a card", [](App& a, double&) { a.scrollY = 37; }},
        {"searched", [](App& a, double&) { a.searchText = "Service 1"; }},
        {"progress bars", [](App& a, double&) { a.animationStyle = "progress"; }},
        {"a moment later, every bar moved", [](App&, double& ms) { ms += kPeriod * 1000 / 41; }, true},
        {"a denser list", [](App& a, double&) { a.density = "compact"; }},
    };

    Canvas kept(kWidth, kHeight), fresh(kWidth, kHeight);
    ASSERT_TRUE(kept.ok() && fresh.ok());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        step.apply(app, momentMs);
        // The first paint after a change draws what changed and takes its pictures; the second
        // copies every card.
        keepCardImages(true);
        const std::uint64_t first = cardsCopied();
        paintAt(kept);
        if (step.facesStay) {
            EXPECT_EQ(cardsCopied() - first, app.cardHits.size()) << "a face was drawn again";
        }
        const std::uint64_t before = cardsCopied();
        paintAt(kept);
        EXPECT_EQ(cardsCopied() - before, app.cardHits.size()) << "not every unchanged card was copied";
        EXPECT_FALSE(app.cardHits.empty());
        const auto hits = app.cardHits;

        keepCardImages(false);
        paintAt(fresh);
        EXPECT_EQ(differences(kept, fresh), 0);
        ASSERT_EQ(app.cardHits.size(), hits.size());
        for (std::size_t i = 0; i < hits.size(); ++i) {
            EXPECT_EQ(app.cardHits[i].rect, hits[i].rect);
            EXPECT_EQ(app.cardHits[i].code, hits[i].code);
            EXPECT_EQ(app.cardHits[i].item, hits[i].item);
        }
    }
}

} // namespace
} // namespace velquin
