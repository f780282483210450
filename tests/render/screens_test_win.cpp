// Cards, countdowns, screens and buttons against real GDI and GDI+: pixels read back from a
// memory DC. Text widths depend on the installed fonts, so only colours and places are checked.
#include "icons/icons_win.h"
#include "menus/menu_bar_win.h"
#include "render/buttons_win.h"
#include "render/card_layout.h"
#include "render/card_win.h"
#include "render/draw_win.h"
#include "session/colour.h"
#include "render/fonts_win.h"
#include "render/gdiplus_win.h"
#include "render/lock_screen.h"
#include "render/screens_win.h"
#include "session/theme.h"
#include "tests/render/canvas_win.h"
#include "service/text_win.h"
#include "tests/support/paths_win.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace velquin {
namespace {

using testsupport::Canvas;
using testsupport::colourOf;
using testsupport::nowSeconds;

// An item whose code has `left` of its 30 s still to run (in whole seconds, so the fraction
// moves by well under a pixel while a test runs).
ItemRef liveItem(std::string code, double left, std::string colour = "#22AA88") {
    return std::make_shared<Item>(Json{{"title", "Example"},
                                       {"account", "user@example.com"},
                                       {"code", code},
                                       {"next_code", "654321"},
                                       {"color", colour},
                                       {"period", 30},
                                       {"valid_until", nowSeconds() + left}});
}

class Drawing : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        startGDIPlus();
        initFonts();
    }
    static void TearDownTestSuite() { stopGDIPlus(); }
};

// Share of the pixels of a small square around (x, y) that have exactly `colour`.
int countNear(const Canvas& c, int x, int y, COLORREF colour) {
    int n = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            n += c.at(x + dx, y + dy) == colour;
    return n;
}

TEST_F(Drawing, StopwatchRingFollowsTheFractionClockwiseFromTwelve) {
    ASSERT_NE(gdiplusToken, 0u);
    const COLORREF strong = RGB(0x22, 0xAA, 0x88), panel = RGB(0x10, 0x20, 0x30);
    struct Case {
        double fraction;
        bool right, bottom, left; // is the ring strong at three, six and nine o'clock (at 0.5 the end cap sits at six)
    } cases[] = {{1.0, true, true, true}, {0.5, true, true, false}, {0.3, true, false, false}, {0.0004, false, false, false}};
    for (const Case& k : cases) {
        Canvas c(64, 64, panel);
        ASSERT_TRUE(c.ok());
        // Ring of size 44 centred at (32, 32): V = 40, R = 4; the ring's middle is 18 from the centre.
        drawStopwatch(c.dc(), 32, 32, 44, k.fraction, 7, "#22AA88", "#132A55", "#102030", "#FFFFFF", 96);
        EXPECT_EQ(countNear(c, 32 + 18, 32, strong) > 4, k.right) << k.fraction;
        EXPECT_EQ(countNear(c, 32, 32 + 18, strong) > 4, k.bottom) << k.fraction;
        EXPECT_EQ(countNear(c, 32 - 18, 32, strong) > 4, k.left) << k.fraction;
        // The faint disc always shows as a ring: neither the panel nor the full colour.
        const COLORREF faint = c.at(32 - 18, 32 - 6);
        if (!k.left) {
            EXPECT_NE(faint, panel) << k.fraction;
            EXPECT_NE(faint, strong) << k.fraction;
        }
        // The hole keeps the card face (away from the seconds text) and outside the ring too.
        EXPECT_EQ(c.at(32 - 11, 32 - 11), panel) << k.fraction;
        EXPECT_EQ(c.at(2, 2), panel) << k.fraction;
    }
}

TEST_F(Drawing, LegacyStopwatchDrawsTheTrackRingAndTheRemainingArc) {
    const COLORREF track = RGB(0x13, 0x2A, 0x55), strong = RGB(0x22, 0xAA, 0x88), panel = RGB(0x10, 0x20, 0x30);
    Canvas c(64, 64, RGB(0, 0, 0));
    // Size 44: pen 4, the ring's middle 20 from the centre.
    drawStopwatchLegacy(c.dc(), 32, 32, 44, 0.5, 15, "#22AA88", "#132A55", "#102030", "#FFFFFF", 96);
    EXPECT_EQ(c.at(32 + 20, 32), strong);  // three o'clock: remaining
    EXPECT_EQ(c.at(32 - 20, 32), track);   // nine o'clock: spent
    EXPECT_EQ(c.at(32 - 12, 32 - 12), panel);
    Canvas none(64, 64, RGB(0, 0, 0));
    drawStopwatchLegacy(none.dc(), 32, 32, 44, 0.0005, 0, "#22AA88", "#132A55", "#102030", "#FFFFFF", 96);
    EXPECT_EQ(none.at(32 + 20, 32), track);
}

// The theme the service names `theme` (the previews' files carry the same name).
void useTheme(App& app, std::string_view theme) {
    const std::optional<ThemeId> id = parseTheme(theme);
    ASSERT_TRUE(id) << theme;
    app.themeId = *id;
    app.theme = themeColours(*id);
}

TEST_F(Drawing, CardFaceStripCodeAndProgressBarInTwoThemes) {
    for (std::string_view theme : {"Midnight", "Daylight"}) {
        App app;
        useTheme(app, theme);
        app.countdownStyle = CountdownStyle::Progress;
        Canvas c(500, 140, colourOf(app.theme.BG));
        const ItemRef item = liveItem("123456", 15);
        drawCard(app, c.dc(), item, 16, 10, 468, 110);
        ASSERT_EQ(app.cardHits.size(), 1u);
        const CardHit& hit = app.cardHits[0];
        EXPECT_EQ(hit.item, item); // the shared object itself
        EXPECT_EQ(hit.rect, (Rect{16, 10, 484, 120}));
        EXPECT_EQ(c.at(250, 14), colourOf(app.theme.Panel)) << theme; // face, above the text block
        EXPECT_EQ(c.at(19, 60), RGB(0x22, 0xAA, 0x88)) << theme;  // colour strip
        // The code is drawn in the theme's code colour inside its rectangle.
        EXPECT_GT(hit.code.width(), 0);
        const int codePixels = (hit.code.right - hit.code.left) * (hit.code.bottom - hit.code.top) -
                               c.countOther(hit.code.left, hit.code.top, hit.code.right, hit.code.bottom, colourOf(app.theme.Code));
        EXPECT_GT(codePixels, 20) << theme;
        // Progress bar from IX = 30 to D = 470 (440 long) at rows 106..109; half of 30 s left.
        const int filled = 440 * 15 / 30;
        EXPECT_EQ(c.at(30, 107), RGB(0x22, 0xAA, 0x88)) << theme;
        EXPECT_EQ(c.at(30 + filled - 3, 107), RGB(0x22, 0xAA, 0x88)) << theme;
        EXPECT_EQ(c.at(30 + filled + 3, 107), colourOf(app.theme.Track)) << theme;
        EXPECT_EQ(c.at(469, 107), colourOf(app.theme.Track)) << theme;
    }
}

TEST_F(Drawing, HiddenCodesDrawBulletsAndTheIconFallsBackToTheLetter) {
    App app;
        useTheme(app, "Midnight");
    Canvas shown(500, 130, colourOf(app.theme.BG)), hidden(500, 130, colourOf(app.theme.BG));
    const ItemRef item = liveItem("123456", 20);
    drawCard(app, shown.dc(), item, 16, 10, 468, 110);
    app.hideCodes = true;
    app.cardHits.clear();
    drawCard(app, hidden.dc(), item, 16, 10, 468, 110);
    const Rect code = app.cardHits.at(0).code;
    const COLORREF ink = colourOf(app.theme.Code);
    const int area = code.width() * code.height();
    const int inkShown = area - shown.countOther(code.left, code.top, code.right, code.bottom, ink);
    const int inkHidden = area - hidden.countOther(code.left, code.top, code.right, code.bottom, ink);
    EXPECT_GT(inkHidden, 0);
    EXPECT_NE(inkShown, inkHidden); // bullets are not the digits
    // The letter V in the icon box (30, 39)..(82, 91), in the Meta colour.
    const int boxArea = 52 * 52;
    EXPECT_GT(boxArea - shown.countOther(30, 39, 82, 91, colourOf(app.theme.Meta)), 10);
}

TEST_F(Drawing, MainScreenClipsCardsBelowTheListTopAndKeepsHitsOfDrawnCardsOnly) {
    App app;
        useTheme(app, "Midnight");
    app.authenticated = true;
    for (int i = 0; i < 10; ++i)
        app.items.push_back(liveItem("12345" + std::to_string(i), 10));
    app.scrollY = 60; // the first card (86..196) now runs from 26: above the list top
    Canvas c(500, 700);
    paintScreen(app, c.dc(), RECT{0, 0, 500, 700}, nullptr);
    EXPECT_EQ(app.maxScroll, 10 * 122 + 86 - 700 + 6);
    // Rows 38..85 between the (absent) bar and the list top show the background, not a card
    // face, left of the title text.
    EXPECT_EQ(c.at(8, 60), colourOf(app.theme.BG));
    EXPECT_EQ(c.at(250, 84), colourOf(app.theme.BG));
    EXPECT_EQ(c.at(478, 88), colourOf(app.theme.Panel)); // the first card, cut at the list top
    // Cards drawn: those touching 86..700; the hit records point at the items in order.
    ASSERT_FALSE(app.cardHits.empty());
    EXPECT_EQ(app.cardHits.front().item, app.items[0]);
    EXPECT_EQ(app.cardHits.front().rect.top, 86 - 60);
    EXPECT_LE(app.cardHits.back().rect.top, 700);
    EXPECT_LT(app.cardHits.size(), app.items.size());

    // Scrolled beyond the end: lowered to maxScroll.
    app.scrollY = 100000;
    paintScreen(app, c.dc(), RECT{0, 0, 500, 700}, nullptr);
    EXPECT_EQ(app.scrollY, app.maxScroll);
}

TEST_F(Drawing, OfflineScreenIsBlackWithWhiteHeadingAndSignInTabsMarkTheMode) {
    App app;
        useTheme(app, "Daylight");
    app.offline = true;
    app.connectionLoading = true;
    Canvas loading(500, 400), failed(500, 400);
    paintScreen(app, loading.dc(), RECT{0, 0, 500, 400}, nullptr);
    app.connectionLoading = false;
    paintScreen(app, failed.dc(), RECT{0, 0, 500, 400}, nullptr);
    EXPECT_EQ(loading.at(5, 5), RGB(0, 0, 0));
    const int whiteLoading = 440 * 48 - loading.countOther(30, 232, 470, 280, RGB(255, 255, 255));
    const int whiteFailed = 440 * 48 - failed.countOther(30, 232, 470, 280, RGB(255, 255, 255));
    EXPECT_GT(whiteLoading, 0);
    EXPECT_GT(whiteFailed, whiteLoading); // "No Internet Connection" is the longer heading

    App login;
        useTheme(login, "Midnight");
    login.loginMode = SignInMode::Link;
    Canvas s(500, 600);
    paintScreen(login, s.dc(), RECT{0, 0, 500, 600}, nullptr);
    // cx = 250: "Link Code" spans 190..310 and is active; "Password" spans 65..185.
    EXPECT_EQ(s.at(200, 182), colourOf(login.theme.Focus));
    EXPECT_EQ(s.at(75, 182), colourOf(login.theme.Button));
}

TEST_F(Drawing, PressedButtonsBlendTowardTheBackground) {
    struct Case {
        const char* theme;
        bool primary;
        COLORREF face;
    } cases[] = {{"Midnight", true, RGB(0x09, 0x56, 0x89)}, {"Daylight", false, RGB(0xEC, 0xF0, 0xF4)}};
    for (const Case& k : cases) {
        App app;
        useTheme(app, k.theme);
        Canvas c(200, 44);
        DRAWITEMSTRUCT item{};
        item.hDC = c.dc();
        item.rcItem = RECT{0, 0, 200, 44};
        item.itemState = ODS_SELECTED;
        drawOwnerButton(app, &item, k.primary);
        EXPECT_EQ(c.at(100, 6), k.face) << k.theme;
        EXPECT_EQ(c.at(0, 0), colourOf(app.theme.Dialog)) << k.theme; // not on the main window: dialog corners
        item.itemState = 0;
        drawOwnerButton(app, &item, k.primary);
        EXPECT_EQ(c.at(100, 6), colourOf(k.primary ? app.theme.Focus : app.theme.Button)) << k.theme;
    }
    drawOwnerButton(*std::make_unique<App>(), nullptr, true); // nothing to draw, no crash
}

// The button with the keyboard focus wears a dotted frame inside its edge, unless the window hides
// keyboard cues; the face elsewhere is the same as unfocused.
TEST_F(Drawing, TheFocusedButtonWearsAFrameWhileCuesShow) {
    App app;
    useTheme(app, "Midnight");
    const auto draw = [&](UINT state, bool link) {
        auto c = std::make_unique<Canvas>(200, 44);
        DRAWITEMSTRUCT item{};
        item.hDC = c->dc();
        item.rcItem = RECT{0, 0, 200, 44};
        item.itemState = state;
        if (link)
            drawLinkButton(app, &item);
        else
            drawOwnerButton(app, &item, true);
        GdiFlush();
        return c;
    };
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "link" : "button");
        const auto plain = draw(0, link), focused = draw(ODS_FOCUS, link),
                   hidden = draw(ODS_FOCUS | ODS_NOFOCUSRECT, link);
        const int inset = link ? 2 : 4;
        int onFrame = 0, elsewhere = 0, whenHidden = 0;
        for (int y = 0; y < 44; ++y)
            for (int x = 0; x < 200; ++x) {
                const bool frame = (x == inset || x == 199 - inset || y == inset || y == 43 - inset) &&
                                   x >= inset && x <= 199 - inset && y >= inset && y <= 43 - inset;
                const bool differs = focused->at(x, y) != plain->at(x, y);
                (frame ? onFrame : elsewhere) += differs;
                whenHidden += hidden->at(x, y) != plain->at(x, y);
            }
        EXPECT_GT(onFrame, 150) << "a dotted frame";
        EXPECT_EQ(elsewhere, 0);
        EXPECT_EQ(whenHidden, 0);
    }
}

// The mark covers the code that was copied, in the theme's focus colours, and only while it is due.
TEST_F(Drawing, ACopiedCardWearsTheMarkOverTheCodeCopied) {
    for (std::string_view theme : {"Midnight", "Daylight", "Pink Nova"}) {
        for (const auto which : {std::optional<CopyWhich>{}, std::optional{CopyWhich::Current}, std::optional{CopyWhich::Next}}) {
            SCOPED_TRACE(std::string(theme) + (which ? (*which == CopyWhich::Next ? " next" : " current") : " none"));
            App app;
            useTheme(app, theme);
            const ItemRef item = liveItem("123456", 20);
            const auto now = std::chrono::steady_clock::now();
            if (which) markCopied(app.copyMark, item, *which, now);
            const COLORREF panel = colourOf(app.theme.Panel);
            Canvas c(460, 110, colourOf(app.theme.BG));
            drawCard(app, c.dc(), item, 0, 0, 460, 110);
            ASSERT_EQ(app.cardHits.size(), 1u);
            const Rect code = app.cardHits[0].code;
            const CardParams p = cardParams(app.density, 460, false, 96);
            const CardFrame f = cardFrame(p, 0, 0, 460, 110);
            const auto count = [&](int left, int right, COLORREF colour) {
                int n = 0;
                for (int y = code.top; y < code.bottom; ++y)
                    for (int x = left; x < right; ++x)
                        n += c.at(x, y) == colour;
                return n;
            };
            const COLORREF focus = colourOf(app.theme.Focus), focusText = colourOf(app.theme.FocusText);
            const bool onCode = which == CopyWhich::Current, onNext = which == CopyWhich::Next;
            EXPECT_EQ(count(code.left, code.left + 40, focus) > 100, onCode);
            EXPECT_EQ(count(f.contentRight - 40, f.contentRight, focus) > 100, onNext);
            // The word is written in the pair's text colour, so it reads on the pill in every theme.
            if (onCode) {
                EXPECT_GT(count(code.left, code.left + 90, focusText), 10);
            }
            if (onNext) {
                EXPECT_GT(count(f.contentRight - 90, f.contentRight, focusText), 10);
            }
            EXPECT_NE(focus, panel);
        }
    }
}

// Locked, the screen is the lock screen whatever the list, the copy mark or the search hold: the
// same pixels with a list of codes as with none, and none of them drawn.
TEST_F(Drawing, TheLockScreenDrawsTheSameWhateverTheCodes) {
    const auto lock = [](App& app, bool withCodes) {
        app.authenticated = true;
        app.lock.state = LockState::Locked;
        app.lock.status = "Wrong PIN.";
        if (withCodes) {
            app.items = {liveItem("492039", 12), liveItem("118274", 25, "#E4572E")};
            app.searchVisible = true;
            app.searchText = "4";
            markCopied(app.copyMark, app.items[0], CopyWhich::Current, std::chrono::steady_clock::now());
        }
    };
    App codes, none;
    lock(codes, true);
    lock(none, false);
    Canvas a(500, 600), b(500, 600);
    paintScreen(codes, a.dc(), RECT{0, 0, 500, 600}, paintMenuBar);
    paintScreen(none, b.dc(), RECT{0, 0, 500, 600}, paintMenuBar);
    int differ = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 500; ++x)
            differ += a.at(x, y) != b.at(x, y);
    EXPECT_EQ(differ, 0);
    EXPECT_TRUE(codes.cardHits.empty());
    // And it is no empty picture: the heading and the status are drawn.
    const LockScreenLayout l = lockScreenLayout(500, kDefaultDpi, false);
    const COLORREF bg = palette(codes).BG;
    EXPECT_GT(a.countOther(l.heading.left, l.heading.top, l.heading.right, l.heading.bottom, bg), 50);
    EXPECT_GT(a.countOther(l.status.left, l.status.top, l.status.right, l.status.bottom, bg), 20);
    // Unlocked (the search let go), the same record draws its cards.
    codes.lock.state = LockState::Unlocked;
    codes.searchText.clear();
    Canvas c(500, 600);
    paintScreen(codes, c.dc(), RECT{0, 0, 500, 600}, paintMenuBar);
    EXPECT_FALSE(codes.cardHits.empty());
}

// Pictures for a person to look at, written when VELQUIN_PREVIEW_DIR names a folder: the main
// screen with a list like the stand-in's in three themes, every density and both countdowns,
// and the offline and sign-in screens.
constexpr CLSID kPngEncoder = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

bool savePNG(HBITMAP bitmap, const std::wstring& path) {
    Gdiplus::GpBitmap* image = nullptr;
    if (Gdiplus::DllExports::GdipCreateBitmapFromHBITMAP(bitmap, nullptr, &image) != Gdiplus::Ok) return false;
    const bool ok = Gdiplus::DllExports::GdipSaveImageToFile(image, path.c_str(), &kPngEncoder, nullptr) == Gdiplus::Ok;
    Gdiplus::DllExports::GdipDisposeImage(image);
    return ok;
}

// The program's logo from the assets (the test binary carries no resources), or null.
ImageRef assetLogo() {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::string bytes =
        testsupport::readFileBytes(testsupport::hostPath(testsupport::envW(L"VELQUIN_SOURCE_DIR")) + L"/assets/logo.png");
    Result<imageBits> bits = decodeImage(bytes);
    if (SUCCEEDED(com)) CoUninitialize();
    return bits ? std::make_shared<const imageBits>(std::move(*bits)) : nullptr;
}

// A hidden window standing in for the main window, with owner-drawn buttons on it, so that the
// buttons draw their labels and take the main window's background at their corners.
struct ButtonHost {
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 500, 700, nullptr, nullptr, nullptr, nullptr);
    ~ButtonHost() {
        if (window) DestroyWindow(window);
    }
    HWND button(const wchar_t* label) const {
        return CreateWindowExW(0, L"BUTTON", label, WS_CHILD | BS_OWNERDRAW, 0, 0, 10, 10, window, nullptr, nullptr,
                               nullptr);
    }
};

TEST_F(Drawing, PreviewWritesTheScreens) {
    const std::wstring dir = testsupport::envW(L"VELQUIN_PREVIEW_DIR");
    if (dir.empty()) GTEST_SKIP() << "set VELQUIN_PREVIEW_DIR to write the pictures";
    const std::wstring folder = testsupport::hostPath(dir);
    CreateDirectoryW(folder.c_str(), nullptr);
    // VELQUIN_PREVIEW_DPI=144 draws them as on a 150 % display (file names end in "-144dpi").
    const int dpi = std::max(kDefaultDpi, _wtoi(testsupport::envW(L"VELQUIN_PREVIEW_DPI").c_str()));
    const auto s = [dpi](int value96) { return px(value96, dpi); };
    const std::string suffix = dpi == kDefaultDpi ? "" : "-" + std::to_string(dpi) + "dpi";
    initFonts(dpi);
    const ImageRef logo = assetLogo();
    EXPECT_NE(logo, nullptr) << "assets/logo.png did not decode";
    const std::vector<menuHit> menus = createMainMenus();
    const ButtonHost host;
    ASSERT_NE(host.window, nullptr);
    const HWND signIn = host.button(L"Sign In"), passkey = host.button(L"Use Passkey in Browser");
    const HWND unlock = host.button(L"Unlock"), forgot = host.button(L"Forgot PIN?");
    const auto save = [&](const Canvas& c, std::string name) {
        for (char& ch : name)
            if (ch == ' ') ch = '-';
        const std::wstring path = folder + L"\\" + w(name + suffix) + L".png";
        EXPECT_TRUE(savePNG(c.bitmap(), path)) << name;
    };
    struct Seed {
        const char* title;
        const char* account;
        const char* code;
        const char* next;
        const char* color;
        int period;
        double left;
    } seeds[] = {
        {"GitHub", "octo@example.com", "492039", "118274", "#24292F", 30, 21},
        {"Caf\xc3\xa9 M\xc3\xbcnchen \xe2\x80\x94 \xe6\x9d\xb1\xe4\xba\xac", "k\xc3\xa4the@example.de", "8812044", "1190233", "#E4572E", 30, 9},
        {"", "no-title@example.com", "12345678", "87654321", "", 60, 44},
        {"A very long service title that cannot possibly fit on one card line", "someone.with.a.long.address@example.org", "300100", "200300", "#6F57FC", 30, 2},
        {"Bank", "", "555111", "555222", " #22AA88 ", 90, 80},
        {"Mail", "me@example.com", "031337", "424242", "#FFD166", 30, 29.5},
    };
    // A signed-in main screen in `theme` at the preview's scale, with no codes yet.
    const auto showSignedIn = [&](App& app, std::string_view theme) {
        app.dpi = dpi;
        useTheme(app, theme);
        app.iconImages.logoImage = logo;
        app.menus = menus;
        app.authenticated = true;
    };
    for (std::string_view theme : {"Midnight", "Daylight", "Pink Nova"}) {
        for (const Density density : {Density::Super, Density::Standard, Density::Compact}) {
            for (const CountdownStyle style : {CountdownStyle::Stopwatch, CountdownStyle::Progress}) {
                for (int width : {500, 1200}) {
                    App app;
                    showSignedIn(app, theme);
                    app.density = density;
                    app.countdownStyle = style;
                    for (const Seed& s : seeds) {
                        Json item{{"code", s.code}, {"next_code", s.next}, {"color", s.color}, {"period", s.period},
                                  {"valid_until", nowSeconds() + s.left}, {"account", s.account}};
                        if (*s.title) item["title"] = s.title;
                        app.items.push_back(std::make_shared<Item>(item));
                    }
                    Canvas c(s(width), s(700));
                    paintScreen(app, c.dc(), RECT{0, 0, s(width), s(700)}, paintMenuBar);
                    save(c, "main-" + std::string(theme) + "-" + std::string(rowOf(density).name) + "-" +
                                std::string(rowOf(style).name) + "-" + std::to_string(width));
                }
            }
        }
        // A copy just made: the first card's code, and the second card's next code.
        for (const CopyWhich which : {CopyWhich::Current, CopyWhich::Next}) {
            App app;
            showSignedIn(app, theme);
            for (const Seed& s : seeds)
                app.items.push_back(std::make_shared<Item>(Json{{"title", s.title}, {"account", s.account},
                                                                {"code", s.code}, {"next_code", s.next},
                                                                {"color", s.color}, {"period", s.period},
                                                                {"valid_until", nowSeconds() + s.left}}));
            const bool next = which == CopyWhich::Next;
            markCopied(app.copyMark, app.items[next ? 1 : 0], which, std::chrono::steady_clock::now());
            Canvas c(s(500), s(700));
            paintScreen(app, c.dc(), RECT{0, 0, s(500), s(700)}, paintMenuBar);
            save(c, std::string(next ? "main-copied-next-" : "main-copied-") + std::string(theme));
        }

        App app;
        app.dpi = dpi;
        useTheme(app, theme);
        app.iconImages.logoImage = logo;
        app.menus = menus;
        app.authenticated = true;
        app.searchVisible = true;
        app.inputRects[nullptr] = Rect{s(16), s(86), s(484), s(130)};
        app.searchText = "zzz";
        app.items.push_back(liveItem("123456", 10));
        Canvas empty(s(500), s(400));
        paintScreen(app, empty.dc(), RECT{0, 0, s(500), s(400)}, paintMenuBar);
        save(empty, "main-empty-" + std::string(theme));

        App offline;
        offline.dpi = dpi;
        useTheme(offline, theme);
        offline.iconImages.logoImage = logo;
        offline.offline = true;
        offline.offlineStatus = "Could not reach the service.\nRetrying in 3 s";
        Canvas off(s(500), s(700));
        paintScreen(offline, off.dc(), RECT{0, 0, s(500), s(700)}, nullptr);
        save(off, "offline-" + std::string(theme));

        // The lock screen over a list of codes (none of which may show), with a wait running.
        App locked;
        showSignedIn(locked, theme);
        locked.hwnd = host.window;
        for (const Seed& seed : seeds)
            locked.items.push_back(std::make_shared<Item>(
                Json{{"title", seed.title}, {"code", seed.code}, {"valid_until", nowSeconds() + seed.left}}));
        locked.lock.state = LockState::Locked;
        locked.lock.status = "Too many wrong PINs. Try again in 0:25.";
        const LockScreenLayout lockParts = lockScreenLayout(s(500), dpi, false);
        locked.inputRects[nullptr] = lockParts.shell;
        Canvas lockedCanvas(s(500), s(700));
        paintScreen(locked, lockedCanvas.dc(), RECT{0, 0, s(500), s(700)}, paintMenuBar);
        DRAWITEMSTRUCT unlockButton{};
        unlockButton.hDC = lockedCanvas.dc();
        unlockButton.hwndItem = unlock;
        unlockButton.rcItem = RECT{lockParts.unlock.left, lockParts.unlock.top, lockParts.unlock.right,
                                   lockParts.unlock.bottom};
        drawOwnerButton(locked, &unlockButton, true);
        DRAWITEMSTRUCT forgotLink = unlockButton;
        forgotLink.hwndItem = forgot;
        forgotLink.rcItem = RECT{lockParts.forgot.left, lockParts.forgot.top, lockParts.forgot.right,
                                 lockParts.forgot.bottom};
        drawLinkButton(locked, &forgotLink);
        save(lockedCanvas, "locked-" + std::string(theme));

        for (const SignInModeRow& row : kSignInModes) {
            const std::string_view mode = row.name;
            App login;
            login.dpi = dpi;
            useTheme(login, theme);
            login.iconImages.logoImage = logo;
            login.hwnd = host.window;
            login.loginMode = row.value;
            login.loginStatus = "No connection to the service.";
            const int base = mode == "link" ? 370 : 458;
            login.inputRects[nullptr] = Rect{s(60), s(282), s(440), s(328)};
            if (mode != "link") login.inputRects[reinterpret_cast<HWND>(1)] = Rect{s(60), s(370), s(440), s(416)};
            Canvas in(s(500), s(700));
            paintScreen(login, in.dc(), RECT{0, 0, s(500), s(700)}, nullptr);
            // Stand-ins for the two buttons, which are child controls in the real window.
            DRAWITEMSTRUCT b{};
            b.hDC = in.dc();
            b.hwndItem = signIn;
            b.rcItem = RECT{s(60), s(base + 2), s(440), s(base + 46)};
            drawOwnerButton(login, &b, true);
            b.hwndItem = passkey;
            b.rcItem = RECT{s(60), s(base + 58), s(440), s(base + 102)};
            drawOwnerButton(login, &b, false);
            save(in, "login-" + std::string(mode) + "-" + std::string(theme));
        }
    }
    initFonts(kDefaultDpi);
}

} // namespace
} // namespace velquin
