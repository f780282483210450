// The Windows test harness itself: a real window painted into a memory DC, the message pump
// with its time-out, and WinHTTP trusting a local CA through the current user's Root store.
#include "tests/support/certs_win.h"
#include "tests/support/paths_win.h"
#include "tests/support/pump_win.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winhttp.h>

#include <string>

namespace {

constexpr COLORREF kFace = RGB(0x12, 0x34, 0x56);

LRESULT CALLBACK paintProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PRINTCLIENT) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        HBRUSH brush = CreateSolidBrush(kFace);
        FillRect(reinterpret_cast<HDC>(wp), &rc, brush);
        DeleteObject(brush);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

TEST(Harness, WindowPaintsIntoMemoryDcAndPixelReadsBack) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = paintProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VelquinHarnessPaint";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                nullptr, wc.hInstance, nullptr);
    ASSERT_NE(hwnd, nullptr);

    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 50, 50);
    HGDIOBJ old = SelectObject(mem, bmp);
    SendMessageW(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(mem), PRF_CLIENT);
    EXPECT_EQ(GetPixel(mem, 10, 10), kFace);
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    DestroyWindow(hwnd);
}

bool gTimerFired = false;
void CALLBACK onTestTimer(HWND, UINT, UINT_PTR, DWORD) { gTimerFired = true; }

TEST(Harness, PumpDispatchesUntilConditionHoldsOrTimesOut) {
    // The timer callback only runs when the pump dispatches WM_TIMER.
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, onTestTimer);
    EXPECT_TRUE(testsupport::pumpUntil([] { return gTimerFired; }, 2000));
    KillTimer(nullptr, timer);

    const ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(testsupport::pumpUntil([] { return false; }, 50));
    EXPECT_GE(GetTickCount64() - start, 40u);
}

struct Internet {
    HINTERNET h = nullptr;
    explicit Internet(HINTERNET handle) : h(handle) {}
    ~Internet() { reset(nullptr); }
    void reset(HINTERNET handle) {
        if (h) WinHttpCloseHandle(h);
        h = handle;
    }
    Internet(const Internet&) = delete;
    Internet& operator=(const Internet&) = delete;
};

TEST(Harness, WinHttpTrustsLocalCaAddedToRootStore) {
    const std::wstring dir = testsupport::hostPath(testsupport::envW(L"VELQUIN_TLS_DIR"));
    ASSERT_FALSE(dir.empty()) << "VELQUIN_TLS_DIR is not set (run through ctest)";
    const std::string portText = testsupport::readFileBytes(dir + L"/port");
    ASSERT_FALSE(portText.empty());
    const auto port = static_cast<INTERNET_PORT>(std::stoi(portText));
    ASSERT_EQ(testsupport::trustRootCertificate(dir + L"/ca.pem"), "");

    Internet session(WinHttpOpen(L"VelquinHarness/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0));
    ASSERT_NE(session.h, nullptr);
    Internet connect(WinHttpConnect(session.h, L"localhost", port, 0));
    ASSERT_NE(connect.h, nullptr);
    // The first handshake in a freshly made 32-bit prefix under the emulator has twice failed
    // whole (ERROR_WINHTTP_SECURE_CHANNEL_ERROR) on a clean clone, and never again in the same
    // prefix. That error alone is tried again, with a request of its own; a certificate the store
    // does not trust fails with another error (ERROR_WINHTTP_SECURE_FAILURE), and at once.
    Internet request(nullptr);
    bool sent = false;
    DWORD error = 0;
    for (int attempt = 0; attempt < 3 && !sent; ++attempt) {
        request.reset(WinHttpOpenRequest(connect.h, L"GET", L"/", nullptr, WINHTTP_NO_REFERER,
                                         WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
        ASSERT_NE(request.h, nullptr);
        sent = WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0);
        error = sent ? 0 : GetLastError();
        if (!sent && error != ERROR_WINHTTP_SECURE_CHANNEL_ERROR) break;
        if (!sent) RecordProperty("handshake_failed_" + std::to_string(attempt), static_cast<int>(error));
    }
    ASSERT_TRUE(sent) << error;
    ASSERT_TRUE(WinHttpReceiveResponse(request.h, nullptr)) << GetLastError();

    DWORD status = 0, size = sizeof(status);
    ASSERT_TRUE(WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                    WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX));
    EXPECT_EQ(status, 200u);

    std::string body;
    for (DWORD avail = 0; WinHttpQueryDataAvailable(request.h, &avail) && avail > 0;) {
        std::string chunk(avail, '\0');
        DWORD read = 0;
        if (!WinHttpReadData(request.h, chunk.data(), avail, &read) || read == 0) break;
        body.append(chunk, 0, read);
    }
    EXPECT_NE(body.find("velquin test server"), std::string::npos) << body.substr(0, 200);
}

} // namespace
