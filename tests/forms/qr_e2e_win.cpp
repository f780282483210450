// Adding codes from QR codes in the real window against the stand-in service: a code shown by
// another window on the screen, a picture file, a picture on the clipboard, and an export of
// three accounts. Each new card must show the code the stand-in computes for the secret the QR
// code carried, which the test recomputes itself (RFC 6238 over BCrypt's HMAC).
#include "forms/qr_sources_win.h"
#include "menus/menu_model.h"
#include "render/gdiplus_win.h"
#include "service/handle_win.h"
#include "tests/forms/form_driver_win.h"
#include "tests/forms/qr_fixtures.h"
#include "tests/support/main_window_win.h"
#include "tests/support/png_win.h"
#include "tests/support/pump_win.h"
#include "tests/support/totp_win.h"

#include <cstring>

namespace velquin {
namespace {

using testsupport::Driver;
using testsupport::waitFor;

// ---- The codes the stand-in should show --------------------------------------------------------

// The code of `item` for the step its "valid_until" ends.
std::string expectedCode(const Json& item, std::string_view secret, const wchar_t* algorithm, int digits) {
    // A missing or non-positive "period" counts as 30 seconds. "valid_until" is the end of the
    // step, so the step in force is one below the quotient: valid_until 90 with period 30 gives 90
    // / 30 - 1 = 2, which covers seconds 60 to 89.
    const auto period = static_cast<std::uint64_t>(num(item, "period") > 0 ? num(item, "period") : 30);
    const std::uint64_t step = static_cast<std::uint64_t>(num(item, "valid_until")) / period - 1;
    return testsupport::totpCode(secret, algorithm, digits, step);
}

// ---- Pictures of the fixtures ------------------------------------------------------------------

// A top-down 32-bit DIB section of grey pixels.
UniqueBitmap bitmapOf(const GreyImage& grey) {
    // The negative height makes the first row in memory the top one, the same order as
    // `grey.pixels`.
    BITMAPINFO info{};
    info.bmiHeader = {DWORD{sizeof(BITMAPINFOHEADER)}, grey.width, -grey.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    // The pixel memory belongs to the bitmap, so `bits` must not be freed and is valid only as
    // long as the bitmap lives.
    UniqueBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap) return bitmap;
    auto* px = static_cast<std::uint8_t*>(bits);
    // At 32 bits a row needs no padding, so pixel i starts at byte i * 4 whatever the width, and
    // one flat loop covers the picture.
    for (std::size_t i = 0; i < grey.pixels.size(); ++i) {
        px[i * 4] = px[i * 4 + 1] = px[i * 4 + 2] = grey.pixels[i];
        px[i * 4 + 3] = 255;
    }
    return bitmap;
}

// A window of another application showing a picture, where no window of the program lies.
class PictureWindow {
  public:
    // The picture is converted before the window exists, since painting needs the finished bitmap.
    explicit PictureWindow(const GreyImage& picture) : bitmap_(bitmapOf(picture)) {
        // A class name can be registered only once per process, so a local static does it for the
        // first window and later windows reuse it.
        static const ATOM cls = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"Velquin.Test.QrPicture";
            return RegisterClassExW(&wc);
        }();
        (void)cls;
        // A popup without a border has a client area as large as the picture, so picture pixel
        // (px, py) lies at screen position (8 + px, 8 + py). waitUntilOnScreen relies on that
        // offset of 8.
        hwnd_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"Velquin.Test.QrPicture", L"QR", WS_POPUP, 8, 8,
                                picture.width, picture.height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        // This must come before the window is shown, because WM_PAINT takes the bitmap from the
        // user data.
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(bitmap_.get()));
        // Showing without activation leaves the focus where it was. UpdateWindow then sends
        // WM_PAINT at once instead of leaving it for the message loop.
        ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
        UpdateWindow(hwnd_);
        // A failed ASSERT in there returns only from that method: the failure is recorded, but
        // construction and the test go on.
        waitUntilOnScreen(picture);
    }
    PictureWindow(const PictureWindow&) = delete;
    PictureWindow& operator=(const PictureWindow&) = delete;
    // The destructor's body runs before the members are destroyed, so the window is gone before
    // the bitmap it paints from.
    ~PictureWindow() { DestroyWindow(hwnd_); }
    HWND hwnd() const { return hwnd_; }

  private:
    // Wine hands a window's pixels to the X server a moment after its paint: a scan started
    // before then would see the desktop. Waits (pumping) until the screen shows the picture's
    // first dark pixel.
    void waitUntilOnScreen(const GreyImage& picture) const {
        // Finds the first pixel below 128 in row order and turns its index into a screen position:
        // index 250 in a picture 100 wide is column 50, row 2, so the screen is read at (58, 10).
        std::size_t dark = 0;
        while (dark < picture.pixels.size() && picture.pixels[dark] >= 128)
            ++dark;
        ASSERT_LT(dark, picture.pixels.size()) << "the picture has no dark pixel";
        const int x = 8 + static_cast<int>(dark % static_cast<std::size_t>(picture.width));
        const int y = 8 + static_cast<int>(dark / static_cast<std::size_t>(picture.width));
        // Pumping keeps messages flowing while it polls, for up to five seconds. The red channel
        // is enough to judge by, as the picture is grey.
        const bool shown = testsupport::pumpUntil(
            [&] {
                HDC screen = GetDC(nullptr);
                const COLORREF at = GetPixel(screen, x, y);
                ReleaseDC(nullptr, screen);
                return at != CLR_INVALID && GetRValue(at) < 128;
            },
            5000);
        ASSERT_TRUE(shown) << "the picture window never reached the screen";
    }

    // Copies the bitmap unscaled, so a module keeps the pixel size the fixture drew it with.
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg != WM_PAINT) return DefWindowProcW(hwnd, msg, wp, lp);
        PAINTSTRUCT ps;
        // BeginPaint also validates the window. Without it Windows would keep sending WM_PAINT.
        HDC dc = BeginPaint(hwnd, &ps);
        auto bitmap = reinterpret_cast<HBITMAP>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        BITMAP size{};
        GetObjectW(bitmap, sizeof size, &size);
        HDC memory = CreateCompatibleDC(dc);
        // The previous object goes back before the DC is deleted, which releases the bitmap. A
        // bitmap can be selected into only one DC at a time, so the next paint needs it free.
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(dc, 0, 0, size.bmWidth, size.bmHeight, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
        EndPaint(hwnd, &ps);
        return 0;
    }
    // Owned here; the window holds only the raw handle.
    UniqueBitmap bitmap_;
    HWND hwnd_ = nullptr;
};

// Puts `grey` on the clipboard as a 24-bit CF_DIB, as an image editor's Copy does.
bool putDIBOnClipboard(const GreyImage& grey) {
    // DIB rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes (15 +
    // 3) / 4 * 4 = 16.
    const std::size_t rowBytes = (std::size_t(grey.width) * 3 + 3) / 4 * 4;
    const std::size_t size = sizeof(BITMAPINFOHEADER) + rowBytes * std::size_t(grey.height);
    // The clipboard takes only movable global memory, hence the handle that is locked for writing
    // and unlocked before it is handed over.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!memory) return false;
    auto* bytes = static_cast<std::uint8_t*>(GlobalLock(memory));
    // Also clears the padding at the end of each row, which the loop below does not write.
    std::memset(bytes, 0, size);
    BITMAPINFOHEADER header{sizeof header, grey.width, grey.height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    std::memcpy(bytes, &header, sizeof header);
    for (int y = 0; y < grey.height; ++y) {
        // The positive height in the header means bottom-up, so picture row 0 goes to the last row
        // in memory.
        std::uint8_t* row = bytes + sizeof header + std::size_t(grey.height - 1 - y) * rowBytes; // bottom-up
        for (int x = 0; x < grey.width; ++x)
            std::memset(row + std::size_t(x) * 3, grey.pixels[std::size_t(y) * std::size_t(grey.width) + std::size_t(x)], 3);
    }
    GlobalUnlock(memory);
    // Until SetClipboardData succeeds the block still belongs to this function, so each failure
    // path frees it.
    if (!OpenClipboard(nullptr)) {
        GlobalFree(memory);
        return false;
    }
    EmptyClipboard();
    // On success the system owns the block, and freeing it here would destroy what the clipboard
    // holds.
    const bool put = SetClipboardData(CF_DIB, memory) != nullptr;
    if (!put) GlobalFree(memory);
    CloseClipboard();
    return put;
}

// Runs the scripted window with the real screen and clipboard sources in place of test ones. The
// ASSERTs in its helpers leave only the helper, so a test goes on after one fails.
class QrE2E : public ScriptedWindowTest {
  protected:
    // The GDI+ token; zero means it did not start, and then it is not stopped either.
    ULONG_PTR gdiplus = 0;

    void SetUp() override {
        ScriptedWindowTest::SetUp();
        setQrSources(win32QrSources());
        gdiplus = startGDIPlus();
    }
    // The base is torn down first, while the sources and GDI+ are still in place. Emptying the
    // sources keeps later tests in this process off the real screen and clipboard.
    void TearDown() override {
        ScriptedWindowTest::TearDown();
        setQrSources({});
        if (gdiplus) stopGDIPlus();
    }

    // Matches the whole title and returns the first such card, or null if there is none, so
    // callers assert before they dereference it.
    ItemRef card(std::string_view title) {
        for (const auto& item : app->items)
            if (str(*item, "title") == title) return item;
        return nullptr;
    }
    // Index 0 is the setup text and 1 the name. Texts are cut at 511 characters, and a control
    // that does not exist reads as empty.
    std::wstring fieldText(HWND form, int index) {
        wchar_t text[512] = {};
        GetWindowTextW(GetDlgItem(form, kFormFieldFirst + index), text, 512);
        return text;
    }

    // The "Add Code" form as a user finds it: filled in from the QR code; one click adds it.
    void confirmFilledForm(const std::wstring& setup, const std::wstring& name) {
        // Counted before the form is submitted, so the wait below can tell the new card from those
        // already there.
        const std::size_t before = app->items.size();
        std::wstring setupSeen, nameSeen;
        // Declared after the strings it writes to, so it is destroyed before them even when the
        // ASSERT below returns early.
        Driver user([&] {
            HWND form = waitForForm(L"Add Code");
            if (!form) return;
            setupSeen = fieldText(form, 0);
            nameSeen = fieldText(form, 1);
            click(GetDlgItem(form, kFormSubmit));
        });
        // Both conditions are needed: the driver also finishes when no form appears, and then the
        // missing card makes the wait time out and the last message box is reported. The two texts
        // are compared only once the driver is done.
        ASSERT_TRUE(run([&] { return user.finished() && app->items.size() == before + 1; }, 30000))
            << answers.lastBox();
        EXPECT_EQ(setupSeen, setup);
        EXPECT_EQ(nameSeen, name);
    }

    // JBSWY3DPEHPK3PXP is Base32 for the ten bytes "Hello!" DE AD BE EF. The link names neither
    // algorithm nor digit count, so the defaults apply: SHA-1 and 6 digits.
    void expectExampleCard() {
        const ItemRef added = card("Example: alice@example.test");
        ASSERT_TRUE(added);
        EXPECT_EQ(str(*added, "code"), expectedCode(*added, "Hello!\xde\xad\xbe\xef", BCRYPT_SHA1_ALGORITHM, 6));
        EXPECT_EQ(str(*added, "account"), "alice@example.test");
    }
};

// Must equal the payload of the setup-example fixture character for character, as the form is
// expected to show the link unchanged.
const std::wstring kExampleURI = L"otpauth://totp/Example:alice@example.test?secret=JBFHX9CSUMMI2IFV&issuer=Example";

TEST_F(QrE2E, ACodeShownByAnotherWindowIsScannedFromTheScreen) {
    startSignedIn();
    // Lives until the end of the test, so the picture stays on the screen for the whole scan.
    const PictureWindow other(qrtest::picture(qrtest::loadQr("setup-example"), {.module = 4}));
    command(cmd::ScanQrCode);
    confirmFilledForm(kExampleURI, L"Example: alice@example.test");
    expectExampleCard();
    EXPECT_TRUE(IsWindowVisible(app->hwnd)); // hidden only for the capture
    EXPECT_EQ(answers.boxCount(), 0u);
}

TEST_F(QrE2E, APictureFileIsDecodedWithTheProgramsImageDecoding) {
    startSignedIn();
    // Turned and noisy at once: ±25 leaves dark pixels at 25 or less and light ones at 230 or
    // more, so the contrast stays wide while no edge is straight.
    GreyImage picture = qrtest::picture(qrtest::loadQr("setup-example"), {.module = 3, .degrees = 12});
    qrtest::addNoise(picture, 25);
    const UniqueBitmap bitmap = bitmapOf(picture);
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "setup code.png";
    ASSERT_TRUE(testsupport::savePNG(bitmap.get(), file.wstring()));
    // The scripted reply of the file dialog, which has to be in place before the command opens it.
    answers.file = {narrow(file.wstring()), true};
    command(cmd::AddQrImage);
    confirmFilledForm(kExampleURI, L"Example: alice@example.test");
    expectExampleCard();
    EXPECT_EQ(answers.dialogs, std::vector<std::string>{"open Add Code from QR Image "});
}

TEST_F(QrE2E, APictureOnTheClipboardIsPastedWithCtrlV) {
    startSignedIn();
    ASSERT_TRUE(putDIBOnClipboard(qrtest::picture(qrtest::loadQr("setup-example"), {.module = 3})));
    // A posted WM_KEYDOWN does not change the key state, so Ctrl is marked as down by hand for
    // this thread. The high bit, 0x80, means pressed.
    BYTE keys[256];
    ASSERT_TRUE(GetKeyboardState(keys));
    keys[VK_CONTROL] = 0x80;
    ASSERT_TRUE(SetKeyboardState(keys));
    PostMessageW(app->hwnd, WM_KEYDOWN, 'V', 0);
    confirmFilledForm(kExampleURI, L"Example: alice@example.test");
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys); // Ctrl up again, whatever happened above
    expectExampleCard();
}

TEST_F(QrE2E, AnExportOfThreeAccountsBecomesThreeCardsAfterOneQuestion) {
    startSignedIn();
    const std::size_t before = app->items.size();
    const PictureWindow other(qrtest::picture(qrtest::loadQr("export-three"), {.module = 3}));
    // Queued before the scan, as the question can come up as soon as the picture is decoded.
    answers.yes.push_back(true);
    command(cmd::ScanQrCode);
    ASSERT_TRUE(run([&] { return app->items.size() == before + 3; }, 30000)) << answers.lastBox();
    {
        // The block keeps the lock on the recorded answers short: it is released before the later
        // checks use `answers` again.
        std::lock_guard lock(answers.mu);
        EXPECT_EQ(answers.questions, std::vector<std::string>{"Add Code from QR: Add 3 codes?\r\n\r\n"
                                                              "Acme: carol@example.test\r\n"
                                                              "Globex: dave@example.test\r\n"
                                                              "Initech: erin@example.test"});
    }
    struct Expected {
        const char* title;
        std::string secret;
        const wchar_t* algorithm;
        int digits;
    };
    // Secrets are raw bytes here, not Base32. Globex differs in both algorithm and digit count, so
    // a card that fell back to the defaults would show a wrong code.
    const Expected cards[] = {
        {"Acme: carol@example.test", "Hello!\xde\xad\xbe\xef", BCRYPT_SHA1_ALGORITHM, 6},
        {"Globex: dave@example.test", "0123456789abcdefghij", BCRYPT_SHA256_ALGORITHM, 8},
        {"Initech: erin@example.test", std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a", 10), BCRYPT_SHA1_ALGORITHM, 6},
    };
    for (const auto& c : cards) {
        const ItemRef added = card(c.title);
        ASSERT_TRUE(added) << c.title;
        EXPECT_EQ(str(*added, "code"), expectedCode(*added, c.secret, c.algorithm, c.digits)) << c.title;
    }
    EXPECT_EQ(answers.boxCount(), 0u) << answers.lastBox();
    // Several codes are added straight after the question, without the "Add Code" form.
    EXPECT_FALSE(findForm(nullptr));
}

TEST_F(QrE2E, AScreenWithoutASetupCodeSaysSoAndSendsNothing) {
    startSignedIn();
    const PictureWindow other(qrtest::picture(qrtest::loadQr("plain-link"), {.module = 4}));
    command(cmd::ScanQrCode);
    ASSERT_TRUE(run([&] { return answers.boxCount() == 1; }, 30000));
    EXPECT_EQ(answers.lastBox(), "Add Code from QR: The QR code is not a two-factor setup code. Nothing was added.");
    // A request to add would leave " add" in the service's log, so this also catches one that was
    // sent and failed.
    for (const auto& line : service->log()) EXPECT_EQ(line.find(" add"), std::string::npos) << line;
}

} // namespace
} // namespace velquin
