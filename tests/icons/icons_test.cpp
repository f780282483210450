// iconFor and its continuation: the logo standing in, one load per reference, the retry
// delays, success clearing the failure record, and eviction at 500 icons.
#include "icon_fakes.h"

#include <gtest/gtest.h>

#include <new>

namespace {

using namespace velquin;
using namespace iconfakes;

// The delay is five seconds doubled for each failure after the first and capped at 60: the fourth
// gives 40, and the fifth would give 80 but stays at 60. Zero failures count like one. The case of
// 1000 checks that the cap holds where plain doubling would long have overflowed.
TEST(IconRetryDelay, DoublesFromFiveToSixty) {
    const std::pair<int, int> cases[] = {{0, 5},  {1, 5},  {2, 10}, {3, 20},
                                         {4, 40}, {5, 60}, {6, 60}, {1000, 60}};
    for (const auto& [failures, seconds] : cases)
        EXPECT_EQ(iconRetryDelay(failures), std::chrono::seconds(seconds)) << failures;
}

// Members are built in the order declared, so net and folder must stand before store, which is
// made from both. They are destroyed in reverse, so the folder goes only after the store that uses
// its path.
struct Rig {
    TempFolder folder;
    std::shared_ptr<Net> net = std::make_shared<Net>();
    std::shared_ptr<iconStore> store = makeStore(net, folder.path);
    UiQueue ui;
    IconImages images;
    std::shared_ptr<const imageBits> logo;

    Rig() {
        imageBits b;
        b.W = b.H = 1;
        b.Pix = {0, 0, 0, 255};
        // The tests recognise the logo by pointer, not by its pixels, so one pixel is enough.
        logo = std::make_shared<const imageBits>(std::move(b));
        images.logoImage = logo;
        images.createBitmap = FakeBitmaps::make;
    }
    // This body runs before any member is destroyed, so images is still whole when a late
    // continuation writes to it.
    ~Rig() {
        // Loads still on their way must not outlive the record they report to.
        while (ui.runNext(0)) {
        }
    }
    // Passing `now` lets a test step past a retry time without sleeping.
    ImageRef draw(const Json& item, SteadyTime now = std::chrono::steady_clock::now()) {
        return iconFor(images, store, item, ui.toUI(), now);
    }
    std::size_t requests() { return net->requests().size(); }
};

Json withIcon(std::string ref) {
    return Json{{"id", "1"}, {"title", "T"}, {"icon_uri", std::move(ref)}};
}

TEST(IconFor, NoReferenceShowsTheLogoAndLoadsNothing) {
    Rig rig;
    // A missing field, an empty string and a null must all count as having no reference.
    for (const Json& item : {Json{{"id", "1"}}, withIcon(""), Json{{"icon_uri", nullptr}}})
        EXPECT_EQ(rig.draw(item), rig.logo);
    EXPECT_TRUE(rig.images.loading.empty());
    EXPECT_FALSE(rig.ui.runNext(50));
    EXPECT_EQ(rig.requests(), 0u);
}

TEST(IconFor, TenCardsWithOneReferenceStartOneLoad) {
    Rig rig;
    rig.net->handler = [](const HttpRequest&) { return ok(pngHeader(8, 8)); };
    const Json item = withIcon("/icons/a.png");
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(rig.draw(item), rig.logo) << "the logo stands in while loading";
    // The record of running loads is keyed by reference, so the first draw enters it and the nine
    // after it find the entry and start nothing.
    EXPECT_EQ(rig.images.loading.size(), 1u);
    // A load's result reaches images only when the queue runs its continuation on this thread. The
    // ten draws above therefore see the logo however fast the load was.
    ASSERT_TRUE(rig.ui.runNext());
    EXPECT_TRUE(rig.images.loading.empty());

    const ImageRef icon = rig.draw(item);
    ASSERT_NE(icon, rig.logo);
    EXPECT_EQ(icon->W, 8);
    EXPECT_TRUE(icon->HBitmap);
    // These compare pointers: each draw hands out the same shared image, not a new copy with a
    // bitmap of its own.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(rig.draw(item), icon);
    EXPECT_EQ(rig.requests(), 1u);
    EXPECT_FALSE(rig.ui.runNext(50)) << "a second load was started";
}

TEST(IconFor, AFailedIconKeepsTheLogoAndIsTriedAgainAfterItsDelay) {
    Rig rig;
    rig.net->handler = [](const HttpRequest&) { return status(404); };
    const Json item = withIcon("/icons/missing.png");
    EXPECT_EQ(rig.draw(item), rig.logo);
    // Taken before the continuation runs, because the failure is recorded during runNext. That
    // makes five seconds after it a sure lower bound for the retry time.
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(rig.ui.runNext());
    ASSERT_TRUE(rig.images.iconFailed.contains("/icons/missing.png"));
    const SteadyTime retryAt = rig.images.iconFailed.at("/icons/missing.png");
    EXPECT_GE(retryAt, before + std::chrono::seconds(5));
    EXPECT_EQ(rig.images.iconAttempts.at("/icons/missing.png"), 1);

    EXPECT_EQ(rig.draw(item, retryAt - std::chrono::milliseconds(1)), rig.logo);
    // The bound is exclusive: at exactly retryAt the icon still waits, and only a later time
    // starts a load.
    EXPECT_EQ(rig.draw(item, retryAt), rig.logo);
    EXPECT_TRUE(rig.images.loading.empty()) << "retried before its time";

    // The handler is changed before the draw because that draw starts the second load.
    rig.net->handler = [](const HttpRequest&) { return ok(pngHeader(8, 8)); };
    EXPECT_EQ(rig.draw(item, retryAt + std::chrono::milliseconds(1)), rig.logo);
    ASSERT_TRUE(rig.ui.runNext());
    EXPECT_NE(rig.draw(item), rig.logo);
    EXPECT_FALSE(rig.images.iconFailed.contains("/icons/missing.png"));
    EXPECT_FALSE(rig.images.iconAttempts.contains("/icons/missing.png"));
    EXPECT_EQ(rig.requests(), 2u);
}

TEST(IconFor, ALoadThatThrowsIsAFailedIconNotTheEndOfTheProgram) {
    // Every way memory can run out while an icon loads: the download, the decoder (a throw or
    // the platform's E_OUTOFMEMORY), and the decode of a cached copy.
    struct Case {
        const char* name;
        bool cached;
        std::function<Reply(const HttpRequest&)> network;
        std::function<Result<DecodedImage>()> decoder;
    };
    const auto picture = [](const HttpRequest&) { return ok(pngHeader(8, 8)); };
    const Case cases[] = {
        {"the download throws", false, [](const HttpRequest&) -> Reply { throw std::bad_alloc(); }, nullptr},
        {"the decoder throws", false, picture, []() -> Result<DecodedImage> { throw std::bad_alloc(); }},
        {"the decoder is out of memory", false, picture,
         []() -> Result<DecodedImage> { return std::unexpected(decodeError("CopyPixels: error 0x8007000E")); }},
        {"a cached copy's decoder throws", true, picture, []() -> Result<DecodedImage> { throw std::bad_alloc(); }},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh record. All use the same reference, and a failure left by the
        // case before would hold back the load for five seconds.
        Rig rig;
        rig.net->handler = c.network;
        // A null decoder leaves the one makeStore set. Capturing `c` by reference is sound because
        // the table outlives each rig, whose destructor drains the queue.
        if (c.decoder)
            rig.store->decoder = ImageDecoder{[&c](std::string_view, ImageFormat, int) { return c.decoder(); }};
        const Json item = withIcon("/icons/huge.png");
        // The file goes exactly where the store will look, under the path for the resolved URL.
        // Its folder is made by hand since no load has run yet.
        if (c.cached) {
            const std::filesystem::path file =
                rig.store->cachePath(resolveIconURL("/icons/huge.png", rig.store->origin).value_or(""));
            std::filesystem::create_directories(file.parent_path());
            writeFile(file, pngHeader(8, 8));
        }
        EXPECT_EQ(rig.draw(item), rig.logo) << c.name;
        ASSERT_TRUE(rig.ui.runNext()) << c.name;
        // An entry left behind by the throw would block this reference for good, as a draw starts
        // no load while one is recorded.
        EXPECT_TRUE(rig.images.loading.empty()) << c.name;
        EXPECT_TRUE(rig.images.iconFailed.contains("/icons/huge.png")) << c.name << ": tried again later like any failure";
        EXPECT_EQ(rig.draw(item), rig.logo) << c.name;
    }
}

TEST(IconLoaded, FailuresGrowTheDelayAndSuccessClearsIt) {
    IconImages images;
    images.createBitmap = FakeBitmaps::make;
    const SteadyTime t0{};
    const Result<DecodedImage> failed = std::unexpected(plainError("image request returned status 500"));
    // Calling iconLoaded directly with a fixed time makes the delays exact. Each call adds one
    // failure for the same reference, so the sixth still gives 60.
    for (const int seconds : {5, 10, 20, 40, 60, 60}) {
        iconLoaded(images, "r", failed, t0);
        EXPECT_EQ(images.iconFailed.at("r") - t0, std::chrono::seconds(seconds));
    }
    EXPECT_EQ(images.iconAttempts.at("r"), 6);

    // A picture that cannot become a bitmap fails the same way.
    images.createBitmap = [](const imageBits&) { return BitmapOwner(); };
    // The decode succeeded but the bitmap is empty, so this counts as the seventh failure and no
    // icon is stored.
    iconLoaded(images, "r", DecodedImage{1, 1, {1, 2, 3, 255}}, t0);
    EXPECT_EQ(images.iconAttempts.at("r"), 7);
    EXPECT_TRUE(images.icons.empty());

    images.createBitmap = FakeBitmaps::make;
    // Set by hand, as a running load would have left it, so that its removal can be seen.
    images.loading["r"] = true;
    iconLoaded(images, "r", DecodedImage{1, 1, {1, 2, 3, 255}}, t0);
    EXPECT_TRUE(images.icons.contains("r"));
    EXPECT_FALSE(images.loading.contains("r"));
    EXPECT_FALSE(images.iconFailed.contains("r"));
    EXPECT_FALSE(images.iconAttempts.contains("r"));
}

TEST(IconLoaded, The501stIconEvictsOneAndDeletesItsBitmap) {
    // The count of live bitmaps is shared by the whole program, so only differences from this
    // start value mean anything.
    const int liveBefore = FakeBitmaps::live;
    {
        IconImages images;
        images.createBitmap = FakeBitmaps::make;
        for (int i = 0; i < 500; ++i)
            iconLoaded(images, "ref" + std::to_string(i), DecodedImage{1, 1, {1, 2, 3, 255}});
        ASSERT_EQ(images.icons.size(), 500u);
        EXPECT_EQ(FakeBitmaps::live - liveBefore, 500);

        // Adding to a full record drops one older icon, and it must not be the one just added.
        iconLoaded(images, "newcomer", DecodedImage{1, 1, {1, 2, 3, 255}});
        EXPECT_EQ(images.icons.size(), 500u);
        EXPECT_TRUE(images.icons.contains("newcomer"));
        EXPECT_EQ(FakeBitmaps::live - liveBefore, 500) << "the evicted icon's bitmap was not deleted";

        // An evicted icon shows the logo again and is loaded anew.
        std::string evicted;
        // Which icon is evicted is not fixed, so the test searches for the one that is gone.
        for (int i = 0; i < 500 && evicted.empty(); ++i)
            if (!images.icons.contains("ref" + std::to_string(i))) evicted = "ref" + std::to_string(i);
        ASSERT_FALSE(evicted.empty());
        TempFolder folder;
        auto net = std::make_shared<Net>();
        net->handler = [](const HttpRequest&) { return ok(pngHeader(2, 2)); };
        auto store = makeStore(net, folder.path);
        UiQueue ui;
        EXPECT_EQ(iconFor(images, store, withIcon(evicted), ui.toUI()), images.logoImage);
        ASSERT_TRUE(ui.runNext());
        EXPECT_TRUE(images.icons.contains(evicted));
        // Loading the evicted icon again makes 501 once more, so another one had to leave.
        EXPECT_EQ(images.icons.size(), 500u);
    }
    EXPECT_EQ(FakeBitmaps::live, liveBefore) << "bitmaps outlived their record";
}

} // namespace
