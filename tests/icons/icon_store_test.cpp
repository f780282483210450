// The icon store over a scripted network: cache naming, freshness, stale fallback, saving and
// pruning on a real folder; the download rules (headers, status, size, redirects, cookies);
// the six slots that downloads and decodes share, and their deadline.
#include "icon_fakes.h"

#include "service/api.h"
#include "service/ascii.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using namespace velquin;
using namespace iconfakes;
namespace fs = std::filesystem;

constexpr std::string_view kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(Sha256, NistVectors) {
    const Sha256 sha = testSha256();
    const std::pair<std::string, std::string_view> vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", kAbcDigest},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [message, digest] : vectors) {
        const auto d = sha(message);
        ASSERT_TRUE(d);
        EXPECT_EQ(hexDigest(*d), digest) << message.size() << " bytes";
    }
}

struct Rig {
    TempFolder folder;
    std::shared_ptr<Net> net = std::make_shared<Net>();
    std::shared_ptr<iconStore> store = makeStore(net, folder.path);

    std::string url(std::string_view reference) {
        return resolveIconURL(reference, store->origin).value_or("");
    }
    fs::path cacheFile(std::string_view reference) { return store->cachePath(url(reference)); }
    // A cached copy of `reference` as a 3 x 2 picture, saved `age` ago.
    void cache(std::string_view reference, std::chrono::seconds age, std::uint32_t width = 3) {
        fs::create_directories(store->dir);
        writeFile(cacheFile(reference), pngHeader(width, 2));
        setAge(cacheFile(reference), age);
    }
    std::vector<fs::path> filesIn(const fs::path& dir) {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir))
            out.push_back(e.path().filename());
        return out;
    }
};

constexpr std::chrono::hours kDay{24};

TEST(IconCache, NamedBySha256OfTheUrl) {
    Rig rig;
    EXPECT_EQ(rig.store->cachePath("abc"), rig.folder.path / "icons-v1" / (std::string(kAbcDigest) + ".img"));
    // One file for a path and the absolute URL of it, and for references that differ only in
    // their fragment.
    EXPECT_EQ(rig.cacheFile("/icons/a.png"), rig.cacheFile("https://svc.example.test:8443/icons/a.png"));
    EXPECT_EQ(rig.cacheFile("/icons/a.png#x"), rig.cacheFile("/icons/a.png#y"));
    EXPECT_NE(rig.cacheFile("/icons/a.png"), rig.cacheFile("/icons/b.png"));
    rig.store->sha256 = nullptr;
    EXPECT_TRUE(rig.store->cachePath("abc").empty());
}

TEST(IconCache, FreshFileAvoidsTheNetwork) {
    for (const auto age :
         {std::chrono::seconds(0), std::chrono::seconds(6 * kDay), -std::chrono::seconds(kDay)}) {
        Rig rig;
        rig.cache("/icons/a.png", age);
        auto image = rig.store->load(backgroundContext(), "/icons/a.png");
        ASSERT_TRUE(image) << image.error().text;
        EXPECT_EQ(image->width, 3);
        EXPECT_TRUE(rig.net->requests().empty()) << "age " << age.count() << " s";
    }
}

TEST(IconCache, StaleFileIsTheFallbackOfAFailedDownload) {
    Rig rig;
    rig.cache("/icons/a.png", 8 * kDay);
    rig.net->handler = [](const HttpRequest&) { return status(503); };
    auto fallback = rig.store->load(backgroundContext(), "/icons/a.png");
    ASSERT_TRUE(fallback) << fallback.error().text;
    EXPECT_EQ(fallback->width, 3);
    EXPECT_EQ(rig.net->requests().size(), 1u);

    // A download that works replaces the stale copy and makes it fresh.
    rig.net->handler = [](const HttpRequest&) { return ok(pngHeader(5, 2)); };
    auto fresh = rig.store->load(backgroundContext(), "/icons/a.png");
    ASSERT_TRUE(fresh) << fresh.error().text;
    EXPECT_EQ(fresh->width, 5);
    EXPECT_EQ(readFile(rig.cacheFile("/icons/a.png")), pngHeader(5, 2));
    auto again = rig.store->load(backgroundContext(), "/icons/a.png");
    ASSERT_TRUE(again);
    EXPECT_EQ(rig.net->requests().size(), 2u);
}

TEST(IconCache, UnusableFilesAreIgnoredAndReplaced) {
    std::string oversized = pngHeader(3, 2);
    oversized.resize(kMaxIconBytes + 1, '\0');
    for (const std::string& content : {oversized, std::string("not a picture"), std::string()}) {
        Rig rig;
        fs::create_directories(rig.store->dir);
        writeFile(rig.cacheFile("/a.png"), content);
        rig.net->handler = [](const HttpRequest&) { return ok(pngHeader(4, 4)); };
        auto image = rig.store->load(backgroundContext(), "/a.png");
        ASSERT_TRUE(image) << image.error().text;
        EXPECT_EQ(image->width, 4);
        EXPECT_EQ(rig.net->requests().size(), 1u);
        EXPECT_EQ(readFile(rig.cacheFile("/a.png")), pngHeader(4, 4));
    }
}

TEST(IconCache, SaveLeavesNoTemporaryFiles) {
    Rig rig;
    rig.net->handler = [](const HttpRequest&) { return ok(pngHeader(4, 4)); };
    ASSERT_TRUE(rig.store->load(backgroundContext(), "/a.png"));
    ASSERT_TRUE(rig.store->load(backgroundContext(), "/b.png"));
    std::set<fs::path> names;
    for (const auto& n : rig.filesIn(rig.store->dir))
        names.insert(n);
    EXPECT_EQ(names,
              (std::set<fs::path>{rig.cacheFile("/a.png").filename(), rig.cacheFile("/b.png").filename()}));
}

TEST(IconCache, DiskFailuresLoseOnlyTheCaching) {
    {
        // The cache folder cannot be created: a file stands in its place.
        Rig rig;
        writeFile(rig.store->dir, "in the way");
        rig.net->handler = [](const HttpRequest&) { return ok(pngHeader(4, 4)); };
        auto image = rig.store->load(backgroundContext(), "/a.png");
        ASSERT_TRUE(image) << image.error().text;
        EXPECT_EQ(readFile(rig.store->dir), "in the way");
    }
    {
        // The rename is refused: a folder holds the cache file's name.
        Rig rig;
        fs::create_directories(rig.cacheFile("/a.png") / "child");
        rig.net->handler = [](const HttpRequest&) { return ok(pngHeader(4, 4)); };
        auto image = rig.store->load(backgroundContext(), "/a.png");
        ASSERT_TRUE(image) << image.error().text;
        EXPECT_EQ(rig.filesIn(rig.store->dir).size(), 1u) << "the temporary file was left behind";
    }
}

TEST(IconCache, PruningKeeps500NewestImgFilesAndNothingElse) {
    Rig rig;
    const fs::path dir = rig.store->dir;
    fs::create_directories(dir / "folder.img");
    writeFile(dir / "notes.txt", "mine");
    writeFile(dir / "a.img.bak", "mine");
    setAge(dir / "notes.txt", 400 * kDay);
    setAge(dir / "a.img.bak", 400 * kDay);
    // 500 files, the oldest 30 days old; a save adds the 501st.
    for (int i = 0; i < 500; ++i) {
        const fs::path p = dir / ("old" + std::to_string(i) + ".img");
        writeFile(p, "x");
        setAge(p, std::chrono::seconds(kDay) + std::chrono::seconds(i * 60));
    }
    rig.net->handler = [](const HttpRequest&) { return ok(pngHeader(4, 4)); };
    ASSERT_TRUE(rig.store->load(backgroundContext(), "/new.png"));

    EXPECT_FALSE(fs::exists(dir / "old499.img")) << "the oldest file must go";
    EXPECT_TRUE(fs::exists(dir / "old498.img"));
    EXPECT_TRUE(fs::exists(rig.cacheFile("/new.png")));
    EXPECT_TRUE(fs::is_directory(dir / "folder.img"));
    EXPECT_EQ(readFile(dir / "notes.txt"), "mine");
    EXPECT_EQ(readFile(dir / "a.img.bak"), "mine");
    int img = 0;
    for (const auto& e : fs::directory_iterator(dir))
        img += e.path().extension() == ".img" && e.is_regular_file();
    EXPECT_EQ(img, 500);

    pruneIconCache(dir, 10);
    img = 0;
    for (const auto& e : fs::directory_iterator(dir))
        img += e.path().extension() == ".img" && e.is_regular_file();
    EXPECT_EQ(img, 10);
    EXPECT_TRUE(fs::exists(rig.cacheFile("/new.png")));
    EXPECT_TRUE(fs::exists(dir / "old0.img"));
    pruneIconCache(rig.folder.path / "missing"); // nothing to list, nothing happens
}

TEST(IconCache, OrphanedTemporaryFilesArePrunedOnceOld) {
    Rig rig;
    const fs::path dir = rig.store->dir;
    fs::create_directories(dir);
    const std::string digest(64, 'a');
    struct Case {
        std::string name;
        std::chrono::seconds age;
        bool pruned;
    };
    const Case cases[] = {
        {digest + ".img.0123456789abcdef.tmp", std::chrono::hours(1), true},
        {digest + ".img.fedcba9876543210.tmp", std::chrono::minutes(11), true},
        {digest + ".img.00000000000000ff.tmp", std::chrono::minutes(9), false}, // maybe another instance's
        {digest + ".img.ABCDEF0123456789.tmp", std::chrono::hours(1), false},   // not a name we make
        {digest + ".img.0123456789abcde.tmp", std::chrono::hours(1), false},
        {digest + ".img.tmp", std::chrono::hours(1), false},
        {"notes.0123456789abcdef.tmp", std::chrono::hours(1), false},
        {digest + ".img.0123456789abcdef.tmp.keep", std::chrono::hours(1), false},
    };
    for (const Case& c : cases) {
        writeFile(dir / c.name, "partial");
        setAge(dir / c.name, c.age);
    }
    fs::create_directories(dir / (digest + ".img.aaaaaaaaaaaaaaaa.tmp"));

    // Any save prunes, as it prunes the oldest pictures.
    rig.net->handler = [](const HttpRequest&) { return ok(pngHeader(4, 4)); };
    ASSERT_TRUE(rig.store->load(backgroundContext(), "/new.png"));
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(dir / c.name), !c.pruned) << c.name;
    EXPECT_TRUE(fs::exists(rig.cacheFile("/new.png")));
    // A folder of that name is never touched, however old the pruning thinks it is.
    pruneIconCache(dir, kMaxIconCacheFiles, fs::file_time_type::clock::now() + std::chrono::hours(2));
    EXPECT_TRUE(fs::is_directory(dir / (digest + ".img.aaaaaaaaaaaaaaaa.tmp")));
}

TEST(IconFetch, SendsTheImageHeadersAndTheJarsCookies) {
    Rig rig;
    rig.store->http.jar->setCookies("https://svc.example.test:8443/",
                                    parseSetCookies({"velquin_session=s1; Secure"}));
    rig.net->handler = [](const HttpRequest&) { return ok(pngHeader(4, 4)); };
    ASSERT_TRUE(rig.store->load(backgroundContext(), "/icons/a.png"));
    ASSERT_TRUE(rig.store->load(backgroundContext(), "https://cdn.example.test/b.png"));
    const auto sent = rig.net->requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].url, "https://svc.example.test:8443/icons/a.png");
    EXPECT_EQ(headerValue(sent[0].headers, "User-Agent"), "VelquinWindowsNative/1.0.1");
    EXPECT_EQ(headerValue(sent[0].headers, "Accept"),
              "image/png,image/jpeg,image/webp,image/gif;q=0.9,*/*;q=0.1");
    EXPECT_EQ(headerValue(sent[0].headers, "Cookie"), "velquin_session=s1");
    EXPECT_EQ(sent[0].headers.size(), 3u);
    EXPECT_EQ(headerValue(sent[1].headers, "Cookie"), "") << "the session cookie went to another site";
    EXPECT_EQ(sent[1].headers.size(), 2u);
}

struct FetchCase {
    const char* name;
    Reply reply;
    std::string_view error; // empty: succeeds; "*": any error
    int bodyReads;
};

TEST(IconFetch, StatusAndSizeRules) {
    std::string overLong = pngHeader(4, 4);
    overLong.resize(kMaxIconBytes + 1, '\0');
    std::string atLimit = pngHeader(4, 4);
    atLimit.resize(kMaxIconBytes, '\0');
    const FetchCase cases[] = {
        {"200", ok(pngHeader(4, 4)), "", 1},
        {"404", status(404), "image request returned status 404", 0},
        {"204", status(204), "image request returned status 204", 0},
        {"302 without Location", status(302), "image request returned status 302", 0},
        {"declared 8 MiB + 1", Reply{200, {{"Content-Length", "8388609"}}, "", std::nullopt},
         kIconFileTooLarge, 0},
        {"declared 8 MiB", Reply{200, {{"Content-Length", "8388608"}}, atLimit, std::nullopt}, "", 1},
        {"undeclared 8 MiB + 1", ok(overLong), kIconFileTooLarge, 1},
        {"empty body", ok(""), kIconFileTooLarge, 1},
        {"4097 x 4096", ok(pngHeader(4097, 4096)), kIconTooManyPixels, 1},
        {"not a picture", ok("<html>"), "image: unknown format", 1},
        {"damaged webp", ok(sampleIcon("forge.webp").substr(0, 60)), "*", 1},
        {"no answer", Reply{0, {}, "", transportError("connection refused")}, "connection refused", 0},
    };
    for (const FetchCase& c : cases) {
        Rig rig;
        rig.net->handler = [&](const HttpRequest&) { return c.reply; };
        auto image = rig.store->load(backgroundContext(), "/a.png");
        if (c.error.empty()) {
            EXPECT_TRUE(image) << c.name << ": " << image.error().text;
        } else {
            ASSERT_FALSE(image) << c.name;
            if (c.error != "*") {
                EXPECT_EQ(image.error().text, c.error) << c.name;
            }
        }
        EXPECT_EQ(rig.net->reads(), c.bodyReads) << c.name;
        EXPECT_EQ(fs::exists(rig.cacheFile("/a.png")), c.error.empty()) << c.name;
    }
}

// A chain of `n` redirects on the service, then the picture.
Reply chain(const HttpRequest& req, int code = 302) {
    const std::string prefix = "https://svc.example.test:8443/r/";
    if (req.url.starts_with(prefix)) {
        const int n = std::stoi(req.url.substr(prefix.size()));
        return redirect(code, n <= 1 ? "/icon.png" : "/r/" + std::to_string(n - 1));
    }
    if (req.url == "https://svc.example.test:8443/icon.png") return ok(pngHeader(4, 4));
    return status(404);
}

TEST(IconFetch, FollowsAtMostFiveRedirects) {
    for (const int n : {1, 5, 6}) {
        Rig rig;
        rig.net->handler = [](const HttpRequest& r) { return chain(r); };
        auto image = rig.store->load(backgroundContext(), "/r/" + std::to_string(n));
        if (n <= 5) {
            ASSERT_TRUE(image) << n << ": " << image.error().text;
            EXPECT_EQ(rig.net->requests().size(), static_cast<std::size_t>(n + 1));
            EXPECT_EQ(rig.net->requests().back().url, "https://svc.example.test:8443/icon.png");
        } else {
            ASSERT_FALSE(image);
            EXPECT_EQ(image.error().text, kUnsupportedImageRedirect);
            EXPECT_EQ(rig.net->requests().size(), 6u);
        }
    }
    for (const int code : {301, 303, 307, 308}) {
        Rig rig;
        rig.net->handler = [code](const HttpRequest& r) { return chain(r, code); };
        EXPECT_TRUE(rig.store->load(backgroundContext(), "/r/2")) << code;
    }
}

TEST(IconFetch, RedirectRule) {
    struct Case {
        const char* location;
        bool followed;
        const char* next;
    };
    const Case cases[] = {
        {"http://svc.example.test:8443/icon.png", false, ""},
        {"https://user@cdn.example.test/icon.png", false, ""},
        {"https://user:pass@cdn.example.test/icon.png", false, ""},
        {"https:///icon.png", false, ""},
        {"data:image/png;base64,AAAA", false, ""},
        {"https://cdn.example.test:bad/", false, ""},
        {"../other/icon.png#frag", true, "https://svc.example.test:8443/other/icon.png"},
        {"//cdn.example.test/icon.png", true, "https://cdn.example.test/icon.png"},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.net->handler = [&](const HttpRequest& r) {
            return r.url.ends_with("/from/here.png") ? redirect(302, c.location) : ok(pngHeader(4, 4));
        };
        auto image = rig.store->load(backgroundContext(), "/from/here.png");
        EXPECT_EQ(image.has_value(), c.followed) << c.location;
        const auto sent = rig.net->requests();
        if (c.followed) {
            ASSERT_EQ(sent.size(), 2u) << c.location;
            EXPECT_EQ(sent[1].url, c.next);
        } else {
            EXPECT_EQ(image.error().text, kUnsupportedImageRedirect) << c.location;
            EXPECT_EQ(sent.size(), 1u) << c.location;
        }
    }
}

TEST(IconFetch, EveryHopGoesThroughTheJar) {
    Rig rig;
    rig.net->handler = [](const HttpRequest& r) {
        if (r.url.ends_with("/start.png"))
            return Reply{302, {{"Location", "/next.png"}, {"Set-Cookie", "hop=1; Secure"}}, "", std::nullopt};
        if (r.url.ends_with("/next.png")) return redirect(302, "https://cdn.example.test/end.png");
        return ok(pngHeader(4, 4));
    };
    ASSERT_TRUE(rig.store->load(backgroundContext(), "/start.png"));
    const auto sent = rig.net->requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(headerValue(sent[1].headers, "Cookie"), "hop=1");
    EXPECT_EQ(headerValue(sent[2].headers, "Cookie"), "") << "a cookie crossed to another host";
}

TEST(IconFetch, TheTimeLimitCoversTheWholeChain) {
    Rig rig;
    rig.store->http.timeLimit = std::chrono::milliseconds(300);
    std::vector<std::optional<SteadyTime>> deadlines;
    rig.store->http.transport.send = [&, inner = rig.store->http.transport.send](const Context& ctx,
                                                                                 const HttpRequest& r) {
        deadlines.push_back(ctx.deadline);
        return inner(ctx, r);
    };
    rig.net->handler = [](const HttpRequest& r) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return chain(r);
    };
    ASSERT_TRUE(rig.store->load(backgroundContext(), "/r/3"));
    ASSERT_EQ(deadlines.size(), 4u);
    for (const auto& d : deadlines) {
        ASSERT_TRUE(d);
        EXPECT_EQ(*d, *deadlines[0]) << "a hop got a deadline of its own";
    }
}

TEST(IconSlots, SixDownloadsAtOnceAndTheSeventhWaits) {
    Rig rig;
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    int inFlight = 0, most = 0;
    rig.net->handler = [&](const HttpRequest&) {
        std::unique_lock lock(mu);
        most = std::max(most, ++inFlight);
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
        --inFlight;
        return ok(pngHeader(4, 4));
    };
    std::atomic<int> done = 0;
    std::vector<std::thread> loads;
    for (int i = 0; i < 8; ++i)
        loads.emplace_back([&, i] {
            EXPECT_TRUE(rig.store->load(backgroundContext(), "/icon" + std::to_string(i) + ".png"));
            ++done;
        });
    {
        std::unique_lock lock(mu);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return inFlight == 6; }));
    }
    EXPECT_EQ(rig.store->slots.available(), 0);
    // A cached icon waits for a slot too: its picture is not decoded while all six are taken.
    auto decodes = std::make_shared<std::atomic<int>>(0);
    rig.store->decoder = solidDecoder({1, 2, 3, 255}, decodes);
    rig.cache("/cached.png", std::chrono::seconds(0));
    auto waiting = rig.store->load(backgroundContext().withTimeout(std::chrono::milliseconds(50)), "/cached.png");
    // No ASSERT while the downloads' threads are held: they must be let go below.
    EXPECT_FALSE(waiting);
    if (!waiting) {
        EXPECT_EQ(waiting.error().kind, ErrorKind::deadline);
    }
    EXPECT_EQ(*decodes, 0);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(rig.net->requests().size(), 6u);
    {
        std::lock_guard lock(mu);
        open = true;
    }
    cv.notify_all();
    for (auto& t : loads)
        t.join();
    EXPECT_EQ(done, 8);
    EXPECT_TRUE(rig.store->load(backgroundContext(), "/cached.png"));
    EXPECT_EQ(most, 6);
    EXPECT_EQ(rig.store->slots.available(), kIconSlots);
}

TEST(IconSlots, WaitingEndsWithTheContext) {
    Rig rig;
    rig.net->handler = [](const HttpRequest&) { return ok(pngHeader(4, 4)); };
    for (int i = 0; i < kIconSlots; ++i)
        ASSERT_FALSE(rig.store->slots.acquire(backgroundContext()));

    // Its deadline passes while it waits: with or without a stale copy, the deadline's error
    // (the logo stays and the icon is tried again later); the stale copy is never decoded
    // outside a slot.
    rig.cache("/stale.png", 8 * kDay);
    for (const char* reference : {"/stale.png", "/never.png"}) {
        auto late = rig.store->load(backgroundContext().withTimeout(std::chrono::milliseconds(50)), reference);
        ASSERT_FALSE(late) << reference;
        EXPECT_EQ(late.error().kind, ErrorKind::deadline) << reference;
    }

    CancelSource cancel;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        cancel.cancel();
    });
    auto cancelled = rig.store->load(cancel.context(), "/a.png");
    canceller.join();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind, ErrorKind::cancelled);
    EXPECT_TRUE(rig.net->requests().empty());

    // A place given back lets the next waiter in.
    rig.store->slots.release();
    EXPECT_TRUE(rig.store->load(backgroundContext(), "/a.png"));
    EXPECT_EQ(rig.store->slots.available(), 1);
}

TEST(IconSlots, CachedCopiesDecodeSixAtATime) {
    Rig rig;
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    int decoding = 0, most = 0;
    const ImageDecoder solid = solidDecoder();
    rig.store->decoder = ImageDecoder{[&](std::string_view bytes, ImageFormat format, int maxSide) {
        std::unique_lock lock(mu);
        most = std::max(most, ++decoding);
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
        --decoding;
        return solid.decode(bytes, format, maxSide);
    }};
    std::vector<std::thread> loads;
    for (int i = 0; i < kIconSlots + 2; ++i) {
        rig.cache("/c" + std::to_string(i) + ".png", std::chrono::seconds(0));
        loads.emplace_back([&, i] { EXPECT_TRUE(rig.store->load(backgroundContext(), "/c" + std::to_string(i) + ".png")); });
    }
    {
        // Either six decodes hold the six slots, or (without the limit) every load decodes.
        std::unique_lock lock(mu);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] {
            return decoding == kIconSlots + 2 || (decoding == kIconSlots && rig.store->slots.available() == 0);
        }));
        open = true;
    }
    cv.notify_all();
    for (auto& t : loads)
        t.join();
    EXPECT_EQ(most, kIconSlots);
    EXPECT_TRUE(rig.net->requests().empty());
}

// Full frames of large pictures (cached or downloaded) are decoded one at a time, while small
// ones go on beside them: the peak is one full frame, not six.
TEST(IconSlots, LargeDecodesTakeTurnsCachedAndDownloaded) {
    Rig rig;
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    int large = 0, small = 0, mostLarge = 0;
    const ImageDecoder solid = solidDecoder();
    rig.store->decoder = ImageDecoder{[&](std::string_view bytes, ImageFormat format, int maxSide) {
        const auto header = readImageHeader(bytes);
        const bool isLarge = header && isLargeDecode(header->width, header->height);
        std::unique_lock lock(mu);
        int& decoding = isLarge ? large : small;
        ++decoding;
        mostLarge = std::max(mostLarge, large);
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
        --decoding;
        return solid.decode(bytes, format, maxSide);
    }};
    rig.net->handler = [](const HttpRequest&) { return ok(pngHeader(1025, 1024)); };
    fs::create_directories(rig.store->dir);
    const std::pair<std::string, std::string> cached[] = {
        {"/small1.png", pngHeader(1024, 1024)},
        {"/small2.png", pngHeader(64, 64)},
        {"/large1.png", pngHeader(4096, 4096)},
        {"/large2.png", pngHeader(2048, 1024)},
    };
    for (const auto& [reference, bytes] : cached)
        writeFile(rig.cacheFile(reference), bytes);
    std::vector<std::thread> loads;
    for (const auto& [reference, bytes] : cached)
        loads.emplace_back([&, r = reference] { EXPECT_TRUE(rig.store->load(backgroundContext(), r)) << r; });
    for (const char* reference : {"/download1.png", "/download2.png"})
        loads.emplace_back(
            [&, reference] { EXPECT_TRUE(rig.store->load(backgroundContext(), reference)) << reference; });
    {
        // Either both small ones and one large one decode while the large ones' turn is taken,
        // or (without turns) all four large ones decode at once.
        std::unique_lock lock(mu);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] {
            return small == 2 && (large == 4 || (large == 1 && rig.store->largeDecodes.available() == 0));
        }));
        open = true;
    }
    cv.notify_all();
    for (auto& t : loads)
        t.join();
    EXPECT_EQ(mostLarge, 1);
    EXPECT_EQ(rig.net->requests().size(), 2u);
    EXPECT_EQ(rig.store->largeDecodes.available(), 1);
    EXPECT_EQ(rig.store->slots.available(), kIconSlots);
}

TEST(IconSlots, WaitingForTheLargeDecodesTurnEndsWithTheContext) {
    Rig rig;
    auto decodes = std::make_shared<std::atomic<int>>(0);
    rig.store->decoder = solidDecoder({1, 2, 3, 255}, decodes);
    rig.net->handler = [](const HttpRequest& r) {
        return ok(r.url.ends_with("small.png") ? pngHeader(32, 32) : pngHeader(4096, 4096));
    };
    fs::create_directories(rig.store->dir);
    writeFile(rig.cacheFile("/cached.png"), pngHeader(4096, 4096));
    ASSERT_FALSE(rig.store->largeDecodes.acquire(backgroundContext()));

    for (const char* reference : {"/cached.png", "/downloaded.png"}) {
        auto late =
            rig.store->load(backgroundContext().withTimeout(std::chrono::milliseconds(50)), reference);
        ASSERT_FALSE(late) << reference;
        EXPECT_EQ(late.error().kind, ErrorKind::deadline) << reference;
    }
    EXPECT_EQ(*decodes, 0);
    EXPECT_EQ(rig.net->requests().size(), 1u) << "a cached copy that gave up waiting is downloaded";
    // A small picture does not wait for the large one's turn.
    EXPECT_TRUE(rig.store->load(backgroundContext().withTimeout(std::chrono::seconds(10)), "/small.png"));
    EXPECT_EQ(*decodes, 1);

    rig.store->largeDecodes.release();
    EXPECT_TRUE(rig.store->load(backgroundContext(), "/cached.png"));
    EXPECT_EQ(rig.store->largeDecodes.available(), 1);
    EXPECT_EQ(rig.store->slots.available(), kIconSlots);
}

TEST(IconSlots, LargePicturesAreDecodedAtTheSizeTheyAreKeptAt) {
    struct Case {
        const char* name;
        std::string bytes;
        int width;
        int height;
    };
    const Case cases[] = {
        {"4096 x 4096 png", pngHeader(4096, 4096), kMaxDecodedSide, kMaxDecodedSide},
        {"4096 x 1024 png", pngHeader(4096, 1024), kMaxDecodedSide, kMaxDecodedSide / 4},
        {"200 x 150 png", pngHeader(200, 150), 200, 150},
        {"1 x 4096 png", pngHeader(1, 4096), 1, kMaxDecodedSide},
    };
    for (const Case& c : cases) {
        Rig rig;
        std::vector<int> asked;
        const ImageDecoder solid = solidDecoder();
        rig.store->decoder = ImageDecoder{[&](std::string_view bytes, ImageFormat format, int maxSide) {
            asked.push_back(maxSide);
            return solid.decode(bytes, format, maxSide);
        }};
        rig.net->handler = [&](const HttpRequest&) { return ok(c.bytes); };
        for (const bool cached : {false, true}) {
            auto image = rig.store->load(backgroundContext(), "/big.png");
            ASSERT_TRUE(image) << c.name << ": " << image.error().text;
            EXPECT_EQ(image->width, c.width) << c.name << (cached ? ", cached" : "");
            EXPECT_EQ(image->height, c.height) << c.name << (cached ? ", cached" : "");
            EXPECT_EQ(image->bgra.size(), static_cast<std::size_t>(c.width) * c.height * 4) << c.name;
        }
        EXPECT_EQ(asked, (std::vector<int>{kMaxDecodedSide, kMaxDecodedSide})) << c.name;
    }
}

// A session cookie for the service at svc.example.test:8443, and a jar that starts with it.
struct JarRig : Rig {
    JarRig() {
        store->http.jar->setCookies("https://svc.example.test:8443/",
                                    parseSetCookies({"velquin_session=s1; Secure; HttpOnly"}));
    }
    // 500 cookies of a host that wants the jar for itself.
    static HttpHeaders flood(std::string_view prefix) {
        HttpHeaders headers;
        for (int i = 0; i < 500; ++i)
            headers.push_back({"Set-Cookie", std::string(prefix) + std::to_string(i) + "=x; Domain=example.test; Secure"});
        return headers;
    }
};

TEST(IconFetch, OnlyTheServicesOriginSendsAndStoresCookies) {
    struct Hop {
        const char* url;
        const char* next; // "" answers with the picture
        bool cookieSent;
    };
    struct Case {
        const char* name;
        std::vector<Hop> hops;
    };
    const Case cases[] = {
        {"a foreign host redirecting to the service's host on another port",
         {{"https://cdn.example.test/a.png", "https://svc.example.test:9443/b.png", false},
          {"https://svc.example.test:9443/b.png", "", false}}},
        {"the service redirecting to its own host on another port and back",
         {{"https://svc.example.test:8443/a.png", "https://svc.example.test/b.png", true},
          {"https://svc.example.test/b.png", "https://svc.example.test:8443/c.png", false},
          {"https://svc.example.test:8443/c.png", "", true}}},
        {"the service's host on the default port",
         {{"https://svc.example.test/a.png", "", false}}},
        {"a subdomain of the service's host",
         {{"https://img.svc.example.test:8443/a.png", "", false}}},
        {"the service's origin spelled in capitals",
         {{"https://SVC.Example.TEST:8443/a.png", "", true}}},
    };
    for (const Case& c : cases) {
        JarRig rig;
        rig.net->handler = [&](const HttpRequest& r) {
            for (const Hop& hop : c.hops) {
                if (!equalsIgnoreCase(r.url, hop.url)) continue;
                Reply reply = *hop.next ? redirect(302, hop.next) : ok(pngHeader(4, 4));
                for (auto& h : JarRig::flood(sameOrigin(r.url, "https://svc.example.test:8443") ? "own" : "foreign"))
                    reply.headers.push_back(std::move(h));
                return reply;
            }
            return status(404);
        };
        ASSERT_TRUE(rig.store->load(backgroundContext(), c.hops.front().url)) << c.name;
        const auto sent = rig.net->requests();
        ASSERT_EQ(sent.size(), c.hops.size()) << c.name;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            const std::string cookie = headerValue(sent[i].headers, "Cookie");
            EXPECT_EQ(cookie.find("velquin_session=s1") != std::string::npos, c.hops[i].cookieSent)
                << c.name << ", hop " << i << ": " << cookie;
            EXPECT_EQ(cookie.find("foreign"), std::string::npos) << c.name << ", hop " << i;
        }
        // The session cookie survives, and nothing a foreign origin sent was kept.
        const auto kept = rig.store->http.jar->cookies("https://svc.example.test:8443/");
        const bool ownHop = std::ranges::any_of(c.hops, [](const Hop& h) { return h.cookieSent; });
        EXPECT_TRUE(std::ranges::any_of(kept, [](const CookiePair& p) { return p.name == "velquin_session"; }))
            << c.name;
        for (const CookiePair& p : kept)
            EXPECT_FALSE(p.name.starts_with("foreign")) << c.name << ": kept " << p.name;
        if (!ownHop) {
            EXPECT_EQ(rig.store->http.jar->size(), 1u) << c.name;
        }
    }
}

TEST(IconFetch, SameOrigin) {
    const std::string_view service = "https://svc.example.test:8443";
    const std::pair<const char*, bool> cases[] = {
        {"https://svc.example.test:8443/a.png", true},
        {"https://svc.example.test:08443/a.png", true},
        {"https://SVC.example.test:8443/", true},
        {"https://svc.example.test/a.png", false},
        {"https://svc.example.test:443/a.png", false},
        {"https://svc.example.test:9443/a.png", false},
        {"http://svc.example.test:8443/a.png", false},
        {"https://svc.example.test.evil.test:8443/a.png", false},
        {"https://user@svc.example.test:8443/a.png", false},
        {"/a.png", false},
        {"", false},
    };
    for (const auto& [url, same] : cases)
        EXPECT_EQ(sameOrigin(url, service), same) << url;
    EXPECT_TRUE(sameOrigin("https://codes.example.test/x", "https://codes.example.test"));
    EXPECT_TRUE(sameOrigin("https://codes.example.test:443/x", "https://codes.example.test"));
}

TEST(NewIconStore, SharesTheClientsTransportAndJarBesideItsSessionFile) {
    TempFolder folder;
    auto net = std::make_shared<Net>();
    APIClientOptions o;
    o.origin = "https://svc.example.test:8443";
    o.stateFolder = folder.path / "Velquin";
    o.transport = transport(net);
    o.protection = DataProtection{[](std::string_view s) -> Result<std::string> { return std::string(s); },
                                  [](std::string_view s) -> Result<std::string> { return std::string(s); }};
    auto client = newAPIClient(std::move(o));
    auto store = newIconStore(*client, IconStoreOptions{solidDecoder(), testSha256()});
    EXPECT_EQ(store->dir, folder.path / "Velquin" / "icons-v1");
    EXPECT_FALSE(fs::exists(store->dir)) << "created before the first save";
    EXPECT_EQ(store->origin, "https://svc.example.test:8443");
    EXPECT_EQ(store->http.jar, client->jar);
    EXPECT_EQ(store->http.timeLimit, std::chrono::milliseconds(20000));
    EXPECT_EQ(client->http.timeLimit, std::chrono::milliseconds(12000)) << "the client's own limit changed";

    net->handler = [](const HttpRequest&) { return ok(pngHeader(4, 4)); };
    ASSERT_TRUE(store->load(backgroundContext(), "/icons/a.png"));
    EXPECT_EQ(net->requests().back().url, "https://svc.example.test:8443/icons/a.png");
    EXPECT_TRUE(fs::exists(store->cachePath("https://svc.example.test:8443/icons/a.png")));
}

} // namespace
