// The icons on Windows: WIC and libwebp decoding real PNG, JPEG, GIF and WebP bytes, damaged
// files failing as values, the bitmaps drawn with AlphaBlend and read back, the built-in logo,
// and downloads from the stand-in service over WinHTTP (formats, one load per reference,
// redirects, the cache, size limits, deadlines, retries).
#include "icon_fakes.h"
#include "icons/icons_win.h"
#include "service/actions.h"
#include "service/api_win.h"
#include "service/ascii.h"
#include "service/text_win.h"
#include "tests/support/process_win.h"
#include "tests/support/standin_win.h"

#include <gtest/gtest.h>
#include <wincodec.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>

namespace {

using namespace velquin;
using namespace iconfakes;

// A 32-bit top-down memory canvas filled with one colour, for reading back what was drawn.
struct Canvas {
    int w, h;
    UniqueMemoryDC dc{CreateCompatibleDC(nullptr)};
    UniqueBitmap bitmap;
    std::uint32_t* pixels = nullptr;
    HGDIOBJ previous = nullptr;

    Canvas(int width, int height, std::uint32_t fill = 0x00FFFFFF) : w(width), h(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        // A negative height makes the rows run from the top down, which is what lets `at` index
        // with y * w + x.
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        // The pixel memory belongs to the bitmap, so `pixels` is valid only as long as `bitmap`
        // lives.
        bitmap = UniqueBitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        pixels = static_cast<std::uint32_t*>(bits);
        previous = SelectObject(dc.get(), bitmap.get());
        for (int i = 0; i < w * h; ++i)
            pixels[i] = fill;
    }
    // GDI does not delete a bitmap that is still selected into a device context. The old object
    // must go back in before the members are destroyed.
    ~Canvas() { SelectObject(dc.get(), previous); }
    // 0x00RRGGBB of the pixel.
    std::uint32_t at(int x, int y) {
        // GDI may hold drawing calls in a batch, so they must be flushed before the memory is read
        // directly.
        GdiFlush();
        // The top byte of a BI_RGB pixel carries no colour and AlphaBlend may write to it, so it
        // is masked off before comparing.
        return pixels[y * w + x] & 0xFFFFFF;
    }
};

int channel(std::uint32_t rgb, int shift) {
    return static_cast<int>((rgb >> shift) & 0xFF);
}

// Channels are compared one by one, since a difference between the packed numbers would let a
// small change in red outweigh a large one in blue. The tolerance takes up lossy compression and
// rounding in the blend.
void expectColour(std::uint32_t got, std::uint32_t want, int tolerance, const std::string& what) {
    for (const int s : {16, 8, 0})
        EXPECT_NEAR(channel(got, s), channel(want, s), tolerance)
            << what << ": got " << std::hex << got << ", want " << want;
}

struct Sample {
    const char* name;
    std::uint32_t background; // 0xRRGGBB of the rounded square
    // False for the JPEG, a format without alpha, whose corners therefore show the background
    // colour.
    bool transparentCorners;
};

const Sample kSamples[] = {
    {"mail.png", 0xD85A3A, true},  {"cloud.jpg", 0x4A7FD0, false}, {"bank.gif", 0x1F4E5F, true},
    {"chat.webp", 0x20A4A4, true}, {"forge.webp", 0x333842, true},
};

TEST(Decode, EachFormatDecodesAndDraws) {
    for (const Sample& s : kSamples) {
        auto bits = decodeImage(sampleIcon(s.name));
        ASSERT_TRUE(bits) << s.name << ": " << bits.error().text;
        EXPECT_EQ(bits->W, 64) << s.name;
        EXPECT_EQ(bits->H, 64) << s.name;
        ASSERT_TRUE(bits->HBitmap) << s.name;

        Canvas full(64, 64);
        drawImage(full.dc.get(), &*bits, 0, 0, 64, 64);
        // Six pixels in from the left at mid height lies inside the square and clear of its
        // rounded corners.
        expectColour(full.at(6, 32), s.background, 12, std::string(s.name) + " background");
        // A transparent corner leaves the canvas fill, white, untouched.
        expectColour(full.at(0, 0), s.transparentCorners ? 0xFFFFFF : s.background, 12,
                     std::string(s.name) + " corner");

        // Scaled into a smaller box by AlphaBlend at draw time.
        Canvas half(40, 40);
        // The box covers 4 to 35 on both axes at half size. Canvas point (7, 20) is thus source
        // point ((7 - 4) * 2, (20 - 4) * 2) = (6, 32), the same spot as in the full-size check.
        // Point (1, 1) lies in the margin and must stay white.
        drawImage(half.dc.get(), &*bits, 4, 4, 32, 32);
        expectColour(half.at(7, 20), s.background, 12, std::string(s.name) + " scaled");
        EXPECT_EQ(half.at(1, 1), 0xFFFFFFu) << s.name << " drew outside its box";
    }
}

// 4096 x 4096 pictures come out of the decoder at the size they are kept at: the buffer the
// decode fills is that size, never a full frame of 64 MiB.
TEST(Decode, LargePicturesAreScaledWhileDecoding) {
    const char* bombs[] = {"bomb.png", "bomb.jpg", "bomb.webp"};
    for (const char* name : bombs) {
        const std::string bytes = iconBomb(name);
        ASSERT_FALSE(bytes.empty()) << name;
        // Two limits show that the output size follows the argument and is not one fixed size.
        for (const int maxSide : {kMaxDecodedSide, 48}) {
            auto image = decodeIcon(bytes, wicImageDecoder(), maxSide);
            ASSERT_TRUE(image) << name << ": " << image.error().text;
            EXPECT_EQ(image->width, maxSide) << name;
            EXPECT_EQ(image->height, maxSide) << name;
            EXPECT_EQ(image->bgra.size(), static_cast<std::size_t>(maxSide) * maxSide * 4) << name;
            // Byte offset of the centre pixel, four bytes to a pixel: for a side of 48 it is (24 *
            // 48 + 24) * 4 = 4704.
            const std::size_t middle = (static_cast<std::size_t>(maxSide / 2) * maxSide + maxSide / 2) * 4;
            // The bytes are stored blue, green, red, alpha, so red is read from offset 2 and blue
            // from offset 0.
            const std::uint32_t rgb = image->bgra[middle + 2] << 16 | image->bgra[middle + 1] << 8 | image->bgra[middle];
            expectColour(rgb, 0x3366CC, 4, std::string(name) + " at " + std::to_string(maxSide));
            EXPECT_EQ(image->bgra[middle + 3], 255) << name;
        }
        auto bits = decodeImage(bytes);
        ASSERT_TRUE(bits) << name << ": " << bits.error().text;
        // decodeImage takes no limit from the caller and brings a large picture down to
        // kMaxImageSide by itself.
        EXPECT_EQ(bits->W, kMaxImageSide) << name;
        Canvas c(32, 32);
        drawImage(c.dc.get(), &*bits, 0, 0, 32, 32);
        expectColour(c.at(16, 16), 0x3366CC, 4, std::string(name) + " drawn");
    }
}

// This test program's Linux process: the one whose command line names this exe's path (the
// worktree's own, so no other run's).
int ownLinuxPid() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::string own = narrow(std::wstring_view(path, n));
    // Drops the drive, so that C:\\dir\\a.exe becomes \\dir\\a.exe, because a Linux command line
    // names no drive letter.
    if (own.size() > 2 && own[1] == ':') own.erase(0, 2);
    return testsupport::linuxPidOf(own);
}

// The growth of process `pid`'s peak resident set (VmHWM, set back to what is resident when
// `work` begins) while `work` runs; nullopt when /proc cannot tell.
std::optional<std::int64_t> peakGrowth(int pid, const std::function<void()>& work) {
    {
        // Wine maps drive Z: to the root of the Linux file system. Where there is no such path the
        // stream fails and the function gives nullopt.
        std::ofstream reset(std::filesystem::path(L"Z:\\proc") / std::to_wstring(pid) / L"clear_refs",
                            std::ios::binary);
        // Writing 5 to clear_refs makes Linux set the peak back to the current resident size.
        // Without it the peak of an earlier, larger decode would hide this one.
        reset << "5";
        reset.flush();
        if (!reset) return std::nullopt;
    }
    // Read after the reset, so this is the level from which the new peak grows. Reading it earlier
    // could mix in memory given back meanwhile.
    const auto before = testsupport::linuxProcKiB(pid, L"status", {"VmRSS:"});
    work();
    const auto peak = testsupport::linuxProcKiB(pid, L"status", {"VmHWM:"});
    if (!before || !peak) return std::nullopt;
    return *peak - *before;
}

// Wine's WIC decodes a PNG or JPEG frame whole before its scaler reads it, and libwebp keeps a
// lossless picture's every pixel: 64 MiB for each of these bombs however small the output. Six
// cached bombs loading at once (as six cards on start-up do) cost no more than the largest alone:
// their full frames take turns.
TEST(Decode, SixLargeDecodesAtOnceCostNoMoreThanOne) {
    constexpr std::int64_t kMiB = 1024 * 1024;
    const char* names[] = {"bomb.png", "bomb.jpg", "bomb.webp"};
    TempFolder folder;
    // The net gets no handler because each picture is put in the cache below and no load should
    // need a download.
    auto store = makeStore(std::make_shared<Net>(), folder.path);
    store->decoder = wicImageDecoder();
    std::filesystem::create_directories(store->dir);
    std::vector<std::string> references;
    // The copy number in the path makes six different URLs, and so six cache files, from three
    // pictures. The first three references follow the order of `names`, which the single runs
    // below rely on when they pair names[i] with references[i].
    for (int copy = 0; copy < 2; ++copy)
        for (const char* name : names) {
            const std::string bytes = iconBomb(name);
            ASSERT_FALSE(bytes.empty()) << name;
            references.push_back("/" + std::to_string(copy) + "/" + name);
            writeFile(store->cachePath(resolveIconURL(references.back(), store->origin).value_or("")), bytes);
        }
    // Ties the test to the constant: if kIconSlots changes, the set of references has to change
    // with it.
    ASSERT_EQ(references.size(), static_cast<std::size_t>(kIconSlots));
    // An ASSERT returns only from this lambda, so a failed load is reported but does not stop the
    // loads on other threads.
    const auto loadOne = [&](const std::string& reference) {
        auto image = store->load(backgroundContext(), reference);
        ASSERT_TRUE(image) << reference << ": " << image.error().text;
        EXPECT_EQ(image->width, kMaxDecodedSide) << reference;
    };

    const int pid = ownLinuxPid();
    ASSERT_NE(pid, 0) << "no Linux process of this test";
    // Each kind is measured by itself first, and the largest growth becomes the base for the run
    // with all six.
    std::int64_t largestAlone = 0;
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const auto alone = peakGrowth(pid, [&] { loadOne(references[i]); });
        ASSERT_TRUE(alone) << "no resident set figures under /proc";
        std::printf("%s alone: peak resident +%.1f MiB\n", names[i], double(*alone) / kMiB);
        largestAlone = std::max(largestAlone, *alone);
    }
    const auto together = peakGrowth(pid, [&] {
        std::vector<std::thread> loads;
        for (const std::string& reference : references)
            loads.emplace_back(loadOne, reference);
        // Joining inside the measured work means the peak is read only after all six loads have
        // ended.
        for (auto& t : loads)
            t.join();
    });
    ASSERT_TRUE(together);
    std::printf("six at once: peak resident +%.1f MiB\n", double(*together) / kMiB);
    // A full frame is 64 MiB: a second one decoding beside the first would be far over.
    EXPECT_LE(*together, largestAlone + 16 * kMiB)
        << "six large decodes at once held more than one full frame";
}

// A PNG made by WIC's own encoder from straight-alpha BGRA pixels.
std::string encodePng(int w, int h, const std::vector<std::uint8_t>& bgra) {
    // COM must be running on this thread before the factory is created. The matching
    // CoUninitialize comes last, after every interface has been released.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::string out;
    IWICImagingFactory* factory = nullptr;
    IStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    // SetPixelFormat may replace this value with the nearest format the encoder supports. The
    // comparison in the chain below rejects that, since the bytes would then be read in the wrong
    // layout.
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    // The first step to fail skips the rest, leaving the later pointers null and `out` empty,
    // which the caller sees as failure. The frame must be committed before the encoder, or the
    // file is incomplete. Rows are w * 4 bytes apart: 8 for a picture two pixels wide.
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))) &&
        SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) &&
        SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
        SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
        SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
        SUCCEEDED(frame->SetSize(w, h)) && SUCCEEDED(frame->SetPixelFormat(&format)) &&
        format == GUID_WICPixelFormat32bppBGRA &&
        SUCCEEDED(
            frame->WritePixels(h, w * 4, static_cast<UINT>(bgra.size()), const_cast<BYTE*>(bgra.data()))) &&
        SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit())) {
        HGLOBAL global = nullptr;
        STATSTG stat{};
        // The length comes from the stream because the memory block behind it may be larger than
        // what was written.
        if (SUCCEEDED(GetHGlobalFromStream(stream, &global)) &&
            SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME))) {
            const void* p = GlobalLock(global);
            // The bytes must be copied here: the stream was created to free its memory block on
            // its last release, which follows below.
            out.assign(static_cast<const char*>(p), static_cast<std::size_t>(stat.cbSize.QuadPart));
            GlobalUnlock(global);
        }
    }
    for (IUnknown* u : std::initializer_list<IUnknown*>{frame, encoder, stream, factory})
        if (u) u->Release();
    CoUninitialize();
    return out;
}

TEST(Decode, SemiTransparentPixelIsPremultiplied) {
    // Top row: red at alpha 128, opaque blue. Bottom row: transparent, opaque green.
    const std::string png = encodePng(2, 2, {0, 0, 255, 128, 255, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 255});
    ASSERT_FALSE(png.empty());
    auto bits = decodeImage(png);
    ASSERT_TRUE(bits) << bits.error().text;
    ASSERT_EQ(bits->Pix.size(), 16u);
    // Colour is multiplied by alpha: red 255 * 128 / 255 = 128 = 0x80, beside an alpha of 0x80.
    // The opaque blue stays as it was. AlphaBlend needs its source in this form.
    EXPECT_EQ(std::vector<std::uint8_t>(bits->Pix.begin(), bits->Pix.begin() + 8),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x80, 0x80, 0xFF, 0x00, 0x00, 0xFF}));

    // Rows from the top, blended over white: half red, blue, white, green.
    Canvas c(2, 2);
    drawImage(c.dc.get(), &*bits, 0, 0, 2, 2);
    // The blend adds what white lets through, 255 * (255 - 128) / 255 = 127, to each channel. Red
    // becomes 128 + 127 = 255, green and blue 127 = 0x7F. The tolerance of 2 allows for rounding,
    // which the fully opaque and fully transparent pixels do not need.
    expectColour(c.at(0, 0), 0xFF7F7F, 2, "half red");
    expectColour(c.at(1, 0), 0x0000FF, 0, "blue");
    expectColour(c.at(0, 1), 0xFFFFFF, 0, "transparent");
    expectColour(c.at(1, 1), 0x00FF00, 0, "green");
}

TEST(Decode, NothingToDrawDrawsNothing) {
    Canvas c(4, 4);
    drawImage(c.dc.get(), nullptr, 0, 0, 4, 4);
    // Pixels alone are not enough to draw: without a bitmap the call must leave the canvas as it
    // is.
    imageBits noBitmap;
    noBitmap.W = noBitmap.H = 1;
    noBitmap.Pix = {0, 0, 0, 255};
    drawImage(c.dc.get(), &noBitmap, 0, 0, 4, 4);
    EXPECT_EQ(c.at(2, 2), 0xFFFFFFu);
    EXPECT_FALSE(createDIBBitmap(imageBits{}));
    imageBits shortPix;
    shortPix.W = shortPix.H = 2;
    // A picture of 2 by 2 needs 16 bytes and has 4 here. It must be refused, as copying the full
    // size would read past the end of the vector.
    shortPix.Pix = {1, 2, 3, 4};
    EXPECT_FALSE(createDIBBitmap(shortPix));
}

std::vector<std::pair<std::string, std::string>> damagedCopies(const std::string& good,
                                                               std::size_t headerEnd) {
    std::string scrambled = good;
    // XOR with a value other than zero changes every byte from the header's end on, while the
    // length and the header stay intact. The decoder thus accepts the start and has to notice the
    // damage in the data.
    for (std::size_t i = headerEnd; i < scrambled.size(); ++i)
        scrambled[i] = static_cast<char>(scrambled[i] ^ 0x5A);
    return {
        {"header only", good.substr(0, headerEnd)},
        {"cut in half", good.substr(0, good.size() / 2)},
        {"data scrambled", scrambled},
    };
}

TEST(Decode, DamagedFilesFailAsValues) {
    // Where each file's header ends (PNG after IHDR, JPEG after its tables and frame header,
    // GIF after the screen descriptor and palette, WebP after the chunk headers).
    const std::pair<const char*, std::size_t> files[] = {
        {"app.png", 33}, {"cloud.jpg", 0}, {"bank.gif", 13}, {"chat.webp", 40}, {"forge.webp", 25}};
    // The pair is copied, not bound by reference, so headerEnd can be filled in below for the JPEG
    // without touching the table, where 0 marks an offset still to be found.
    for (auto [name, headerEnd] : files) {
        const std::string good = sampleIcon(name);
        // Adding 2 keeps the marker itself within the part left undamaged.
        if (headerEnd == 0) headerEnd = good.find("\xFF\xDA") + 2; // JPEG: up to the start of scan
        for (const auto& [what, bytes] : damagedCopies(good, headerEnd)) {
            auto bits = decodeImage(bytes);
            EXPECT_FALSE(bits) << name << ", " << what << ": decoded " << (bits ? bits->W : 0);
        }
    }
}

TEST(Logo, DecodedFromTheBuiltInPng) {
    const ImageRef logo = decodeLogoImage();
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->W, 512);
    EXPECT_EQ(logo->H, 512);
    EXPECT_TRUE(logo->HBitmap);
    // Alpha is the fourth byte of a pixel, hence the + 3 after the offset of row 256, column 256.
    EXPECT_GT(logo->Pix[(256 * 512 + 256) * 4 + 3], 0) << "the logo's centre is transparent";
    // A missing resource gives an empty reference, not a crash or an exception.
    EXPECT_FALSE(decodeLogoImage(GetModuleHandleW(L"kernel32.dll"))) << "a module without the resource";
}

// Against the stand-in service.
class Live : public testing::Test {
  protected:
    // One service is shared by the whole suite, so what a test leaves in it must be cleared by the
    // reset in SetUp.
    static testsupport::StandIn* service;

    static void SetUpTestSuite() { service = testsupport::StandIn::attachNew(); }
    static void TearDownTestSuite() {
        delete service;
        service = nullptr;
    }

    void SetUp() override {
        // Checked here and not when the suite starts, so that each test fails by itself if there
        // is no service.
        ASSERT_NE(service, nullptr);
        ASSERT_TRUE(service->reset());
        APIClientOptions o = windowsAPIClientOptions();
        o.origin = service->origin;
        // The state, including the icon cache, lives in a folder made anew for each test. No test
        // can find an icon that another one downloaded.
        o.stateFolder = folder.path / "Velquin";
        client = newAPIClient(std::move(o));
        // The login comes before the store is made from the client, and its session is what the
        // icon requests later carry as a cookie.
        auto r = client->login("password", passwordLoginFields("demo@velquin.test", "velquin-demo-2fa"));
        ASSERT_TRUE(r) << r.error().text;
        store = newIconStore(*client);
        images.createBitmap = ownedDIBBitmap;
        images.logoImage = decodeLogoImage();
    }
    // Runs while the members still exist, so late continuations can write to images. Draining in
    // their destructors would be too late.
    void TearDown() override {
        while (ui.runNext(0)) {
        }
    }

    Result<DecodedImage> load(const std::string& ref,
                              std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return store->load(backgroundContext().withTimeout(limit), ref);
    }
    std::size_t requestsTo(const std::string& path) { return service->requests(path).size(); }

    TempFolder folder;
    std::unique_ptr<APIClient> client;
    std::shared_ptr<iconStore> store;
    UiQueue ui;
    IconImages images;
};

testsupport::StandIn* Live::service = nullptr;

// Header names are compared without regard to case. A header that was not sent gives an empty
// string, so a comparison with the expected value fails plainly.
std::string loggedHeader(const Json& logged, std::string_view name) {
    for (const auto& [k, v] : member(logged, "headers").items())
        if (equalsIgnoreCase(k, name)) return str(v);
    return {};
}

TEST_F(Live, EachFormatDownloadsWithTheSessionCookie) {
    for (const Sample& s : kSamples) {
        const std::string path = std::string("/static/icons/") + s.name;
        auto image = load(path);
        ASSERT_TRUE(image) << s.name << ": " << image.error().text;
        EXPECT_EQ(image->width, 64) << s.name;
        const auto sent = service->requests(path);
        // Must stop the test on failure, because sent[0] is read next.
        ASSERT_EQ(sent.size(), 1u) << s.name;
        EXPECT_EQ(loggedHeader(sent[0], "User-Agent"), "VelquinWindowsNative/1.0.1");
        EXPECT_EQ(loggedHeader(sent[0], "Accept"),
                  "image/png,image/jpeg,image/webp,image/gif;q=0.9,*/*;q=0.1");
        // The service's log hides the value, so this shows that the session cookie was sent but
        // not what it held.
        EXPECT_EQ(loggedHeader(sent[0], "Cookie"), "velquin_session=<redacted>");
    }
}

TEST_F(Live, TenCardsWithOneReferenceMakeOneDownload) {
    // A full URL on the service's own origin is accepted here just like the bare paths in the
    // other tests.
    const Json item{{"id", "x"}, {"icon_uri", service->origin + "/static/icons/shop.png"}};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(iconFor(images, store, item, ui.toUI()), images.logoImage);
    ASSERT_TRUE(ui.runNext(30000));
    const ImageRef icon = iconFor(images, store, item, ui.toUI());
    ASSERT_NE(icon, images.logoImage);
    Canvas c(64, 64);
    drawImage(c.dc.get(), icon.get(), 0, 0, 64, 64);
    expectColour(c.at(6, 32), 0x3E9E5F, 4, "shop.png");
    EXPECT_EQ(requestsTo("/static/icons/shop.png"), 1u);
}

TEST_F(Live, RedirectChains) {
    auto five = load("/static/redirect/5/app.png");
    ASSERT_TRUE(five) << five.error().text;
    EXPECT_EQ(requestsTo("/static/icons/app.png"), 1u);

    // Clears the log of the login and the first chain, so that the count of six below covers this
    // load alone.
    ASSERT_TRUE(service->reset());
    auto six = load("/static/redirect/6/app.png");
    ASSERT_FALSE(six);
    EXPECT_EQ(six.error().text, kUnsupportedImageRedirect);
    // The first request and five followed redirects make six. The sixth answer is one redirect too
    // many and is not followed, so the icon itself is never asked for.
    EXPECT_EQ(service->log().size(), 6u);
    EXPECT_EQ(requestsTo("/static/icons/app.png"), 0u);

    auto insecure = load("/static/redirect-insecure/mail.png");
    ASSERT_FALSE(insecure);
    EXPECT_EQ(insecure.error().text, kUnsupportedImageRedirect);
}

TEST_F(Live, AFreshCacheFileAvoidsTheNetwork) {
    ASSERT_TRUE(load("/static/icons/bank.gif"));
    // The cache file is named by the SHA-256 of the full URL, although the load above was given
    // only a path: the reference is resolved first.
    const std::string url = service->origin + "/static/icons/bank.gif";
    EXPECT_TRUE(std::filesystem::exists(folder.path / "Velquin" / "icons-v1" /
                                        (hexDigest(*bcryptSha256()(url)) + ".img")));
    // A fragment is no part of what a server is asked for. It is dropped before the cache name is
    // made, so this load finds the same file.
    ASSERT_TRUE(load(url + "#again"));
    EXPECT_EQ(requestsTo("/static/icons/bank.gif"), 1u);
}

TEST_F(Live, FailuresOfTheService) {
    auto missing = load("/static/icons/missing.png");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, "image request returned status 404");

    // One byte over the limit is the smallest body that must be refused. It is no real picture
    // either, so the size error also shows that the size is checked before decoding.
    service->fault(Json{{"path", "/static/icons/huge.png"},
                        {"status", 200},
                        {"content_type", "image/png"},
                        {"body", std::string(kMaxIconBytes + 1, 'A')}});
    auto huge = load("/static/icons/huge.png");
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().text, kIconFileTooLarge);

    // The stall lasts ten times the limit of 400 ms, so the deadline is sure to come first. The
    // error's kind is checked because it sets a timeout apart from other failures.
    service->fault(Json{{"path", "/static/icons/star.gif"}, {"mode", "stall"}, {"delay_ms", 4000}});
    auto slow = load("/static/icons/star.gif", std::chrono::milliseconds(400));
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().kind, ErrorKind::deadline);
}

TEST_F(Live, AFailedIconKeepsTheLogoAndIsRetriedAfterItsDelay) {
    const std::string ref = "/static/icons/later.png";
    const Json item{{"id", "x"}, {"icon_uri", ref}};
    EXPECT_EQ(iconFor(images, store, item, ui.toUI()), images.logoImage);
    ASSERT_TRUE(ui.runNext(30000));
    ASSERT_TRUE(images.iconFailed.contains(ref));
    const SteadyTime retryAt = images.iconFailed.at(ref);
    EXPECT_EQ(iconFor(images, store, item, ui.toUI(), retryAt - std::chrono::milliseconds(1)),
              images.logoImage);
    // Leaves a load started too early some time to report before the request count is read.
    EXPECT_FALSE(ui.runNext(200));
    EXPECT_EQ(requestsTo(ref), 1u);

    EXPECT_EQ(iconFor(images, store, item, ui.toUI(), retryAt + std::chrono::milliseconds(1)),
              images.logoImage);
    ASSERT_TRUE(ui.runNext(30000));
    EXPECT_EQ(requestsTo(ref), 2u);
    // The second failure is added to the first, so the next wait will be ten seconds and not five.
    EXPECT_EQ(images.iconAttempts.at(ref), 2);
}

} // namespace
