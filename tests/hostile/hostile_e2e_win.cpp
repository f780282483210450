// Hostile icons against the real stand-in (tests/hostile/hostile-seed.json on a stand-in of its
// own, VELQUIN_HOSTILE_DIR):
// - the real exe lists ten 4096 x 4096 icons (PNG, progressive JPEG, lossless WebP), shows them
//   scaled on its cards and stays within the private-memory budget over the floor program, once
//   downloading them and once starting from the icons cached on disk;
// - the real window lists icons on two further listeners of the stand-in (the service's host on
//   other ports): one answers with 500 cookies, one redirects to the other's port. Neither port
//   is ever sent a cookie, and the session and the session file keep the service's cookie only.
#include "render/gdiplus_win.h"
#include "service/handle_win.h"
#include "service/protect_dpapi_win.h"
#include "service/session_file.h"
#include "session/sync.h"
#include "shell/layout.h"
#include "tests/support/main_window_win.h"
#include "tests/support/paths_win.h"
#include "tests/support/png_win.h"
#include "tests/support/process_win.h"
#include "tests/support/proxy_win.h"
#include "tests/support/pump_win.h"
#include "tests/support/sign_in_form_win.h"
#include "tests/support/standin_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velquin {
namespace {

namespace fs = std::filesystem;
using testsupport::StandIn;

constexpr std::int64_t kMiB = 1024 * 1024;
constexpr int kBombItems = 10;
// scripts/measure's MEASURE_SETTLE: how long a program runs after its work before memory is read.
constexpr int kSettleMs = 10000;

// The stand-in of this suite: its control interface and the origins of its further listeners.
struct HostileStandIn {
    std::unique_ptr<StandIn> control;
    std::vector<std::string> listeners; // "https://localhost:PORT", listener 1 first
    int port = 0;                       // the service's own
};

int portOf(const std::string& origin) {
    return std::stoi(origin.substr(origin.rfind(':') + 1));
}

std::optional<HostileStandIn> attachHostile() {
    const std::wstring dir = testsupport::hostPath(testsupport::envW(L"VELQUIN_HOSTILE_DIR"));
    if (dir.empty()) {
        ADD_FAILURE() << "VELQUIN_HOSTILE_DIR is not set (run through ctest)";
        return std::nullopt;
    }
    if (const std::string err = testsupport::trustRootCertificate(dir + L"/ca.pem"); !err.empty()) {
        ADD_FAILURE() << err;
        return std::nullopt;
    }
    HostileStandIn s;
    s.control = std::make_unique<StandIn>();
    s.control->origin =
        "https://localhost:" + testsupport::trimmed(testsupport::readFileBytes(dir + L"/port"));
    s.control->token = testsupport::trimmed(testsupport::readFileBytes(dir + L"/control-token"));
    std::istringstream ports(testsupport::readFileBytes(dir + L"/extra-ports"));
    for (std::string line; std::getline(ports, line);)
        if (!testsupport::trimmed(line).empty())
            s.listeners.push_back("https://localhost:" + testsupport::trimmed(line));
    if (s.listeners.size() != 2 || !s.control->reset()) {
        ADD_FAILURE() << "the hostile stand-in is not there (" << s.listeners.size() << " further listeners)";
        return std::nullopt;
    }
    s.port = portOf(s.control->origin);
    return s;
}

// Makes the stand-in answer as `origin` (what Origin and Referer must match); true when it does.
bool answerAs(StandIn& service, const std::string& origin) {
    return str(service.call("POST", "/__control/origin", Json{{"origin", origin}}), "origin") == origin;
}

// A header of a logged request, names compared without regard to case; nullopt when absent.
std::optional<std::string> loggedHeader(const Json& request, std::string_view name) {
    const Json& headers = member(request, "headers");
    if (!headers.is_object()) return std::nullopt;
    for (auto it = headers.begin(); it != headers.end(); ++it)
        if (it->is_string() && it.key().size() == name.size() &&
            std::equal(name.begin(), name.end(), it.key().begin(),
                       [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            return it->get<std::string>();
    return std::nullopt;
}

// The port a logged request was sent to, from its Host header; 0 when it has none.
int loggedPort(const Json& request) {
    const auto host = loggedHeader(request, "Host");
    if (!host || host->find(':') == std::string::npos) return 0;
    return std::atoi(host->c_str() + host->rfind(':') + 1);
}

// The cookie names of a Cookie header ("a=<redacted>; b=<redacted>" in the log).
std::set<std::string> cookieNames(const std::string& header) {
    std::set<std::string> names;
    std::istringstream in(header);
    for (std::string part; std::getline(in, part, ';');) {
        part.erase(0, part.find_first_not_of(' '));
        if (!part.empty()) names.insert(part.substr(0, part.find('=')));
    }
    return names;
}

// The highest private memory of a process from the moment it is found until this ends, sampled
// every 20 ms on a thread of its own (as scripts/measure samples from a program's start), so
// that the decodes' peak is seen while the test waits on other things.
class PeakSampler {
  public:
    explicit PeakSampler(int pid)
        : thread_([this, pid] {
              while (!stop_) {
                  if (const auto bytes = testsupport::linuxPrivateBytes(pid))
                      peak_ = std::max(peak_.load(), *bytes);
                  Sleep(20);
              }
          }) {}
    ~PeakSampler() {
        stop_ = true;
        thread_.join();
    }
    PeakSampler(const PeakSampler&) = delete;
    PeakSampler& operator=(const PeakSampler&) = delete;
    std::int64_t peak() const { return peak_; }

  private:
    std::atomic<bool> stop_ = false;
    std::atomic<std::int64_t> peak_ = 0;
    std::thread thread_;
};

// The Linux process of a Wine program just started, once it exists; 0 when it never shows.
int awaitLinuxPid(const std::string& marker) {
    int pid = 0;
    testsupport::pumpUntil([&] { return (pid = testsupport::linuxPidOf(marker)) != 0; }, 30000);
    return pid;
}

// A process's private memory as scripts/measure reads it "settled": after its work, once it has
// run on for measure's settle time and then held within 1 MiB for 3 s; nullopt after `ms`.
std::optional<std::int64_t> settledMemory(int pid, int ms = 60000) {
    constexpr int kEveryMs = 250;
    constexpr std::size_t kSteadySamples = 3000 / kEveryMs;
    std::deque<std::int64_t> recent;
    std::int64_t settled = 0;
    const ULONGLONG settleEnds = GetTickCount64() + kSettleMs;
    ULONGLONG next = 0;
    const bool steady = testsupport::pumpUntil(
        [&] {
            if (GetTickCount64() < next) return false;
            next = GetTickCount64() + kEveryMs;
            const auto bytes = testsupport::linuxPrivateBytes(pid);
            if (!bytes) return false;
            recent.push_back(*bytes);
            if (recent.size() > kSteadySamples) recent.pop_front();
            if (GetTickCount64() < settleEnds || recent.size() < kSteadySamples) return false;
            const auto [low, high] = std::minmax_element(recent.begin(), recent.end());
            if (*high - *low > kMiB) return false;
            settled = recent.back();
            return true;
        },
        ms);
    if (!steady) return std::nullopt;
    return settled;
}

// The client area as the screen shows it, 32 bits a pixel, top row first; empty when it cannot
// be read.
std::vector<std::uint32_t> clientPixels(HWND hwnd, int& width) {
    RECT client;
    width = 0;
    if (!GetClientRect(hwnd, &client) || client.right <= 0 || client.bottom <= 0) return {};
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    const int height = client.bottom;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = client.right;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    std::vector<std::uint32_t> out;
    HDC screen = GetDC(nullptr);
    UniqueBitmap dib(CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    UniqueMemoryDC memory(CreateCompatibleDC(screen));
    if (dib && memory) {
        HGDIOBJ previous = SelectObject(memory.get(), dib.get());
        const bool copied =
            BitBlt(memory.get(), 0, 0, client.right, height, screen, origin.x, origin.y, SRCCOPY);
        SelectObject(memory.get(), previous);
        GdiFlush();
        if (copied) {
            const auto* p = static_cast<const std::uint32_t*>(bits);
            out.assign(p, p + static_cast<std::size_t>(client.right) * height);
            width = client.right;
        }
    }
    ReleaseDC(nullptr, screen);
    return out;
}

// The bomb icons' flat colour (#3366CC, a little off for the JPEG).
bool bombColoured(std::uint32_t bgra) {
    const auto within = [](int a, int b) { return std::abs(a - b) <= 6; };
    return within(bgra & 0xFF, 0xCC) && within((bgra >> 8) & 0xFF, 0x66) && within((bgra >> 16) & 0xFF, 0x33);
}

int bombColouredPixels(HWND hwnd) {
    int width = 0;
    const auto pixels = clientPixels(hwnd, width);
    return static_cast<int>(std::count_if(pixels.begin(), pixels.end(), bombColoured));
}

// The rows of the client area that hold the bomb colour: which cards' icons are on the screen.
std::vector<int> bombColouredRows(HWND hwnd) {
    int width = 0;
    const auto pixels = clientPixels(hwnd, width);
    std::vector<int> rows;
    for (std::size_t y = 0; width > 0 && (y + 1) * width <= pixels.size(); ++y)
        if (std::count_if(pixels.begin() + y * width, pixels.begin() + (y + 1) * width, bombColoured) >= 8)
            rows.push_back(static_cast<int>(y));
    return rows;
}

// Pixels of the bomb colour in the client area, and the rows they are on.
struct BombPixels {
    int count = 0;
    std::vector<int> rows;
};

class BombIcons : public testing::Test {
  protected:
    void SetUp() override {
        auto attached = attachHostile();
        ASSERT_TRUE(attached);
        service = std::move(*attached);
        // The program is built for its own origin and reaches the stand-in through a proxy.
        const std::string appOrigin = narrow(testsupport::envW(L"VELQUIN_APP_ORIGIN"));
        ASSERT_FALSE(appOrigin.empty()) << "VELQUIN_APP_ORIGIN is not set (run through ctest)";
        ASSERT_TRUE(answerAs(*service.control, appOrigin));
        std::random_device rd;
        marker = "velquin-bombs-" + std::to_string(rd());
        folder = fs::temp_directory_path() / marker;
        fs::create_directories(folder / "appdata");
        fs::create_directories(folder / "appdata-small");
        gdiplus = startGDIPlus();
    }
    void TearDown() override {
        if (service.control) answerAs(*service.control, service.control->origin);
        stopGDIPlus();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    std::int64_t lastSeq() {
        const Json log = service.control->logged();
        return log.empty() ? std::int64_t{0} : log.back().value("seq", std::int64_t{0});
    }
    // Icons of the list (every one named with a "copy" query) fetched since `since`.
    int iconDownloads(std::int64_t since) {
        int n = 0;
        for (const Json& r : service.control->logged())
            if (r.value("seq", std::int64_t{0}) > since && str(r, "query").starts_with("copy=")) ++n;
        return n;
    }

    HostileStandIn service;
    std::string marker;
    fs::path folder;
    ULONG_PTR gdiplus = 0;
};

// The budget is scripts/measure's (settled private memory at most the floor program's + its
// PRIVATE_BUDGET_MIB), so the floor is what it is checked against, run and read here as measure
// does: stripped exes, read once they have settled. The same exe with the same list of small
// icons is measured beside it and printed: the bombs' own cost is the difference, and a budget
// that fails with small icons as well is not the bombs' doing.
TEST_F(BombIcons, ProgramShowsTenBombIconsScaledWithinItsMemoryBudgetColdAndFromTheCache) {
    const fs::path exe = testsupport::hostPath(testsupport::envW(L"VELQUIN_APP_EXE"));
    const fs::path floorExe = testsupport::hostPath(testsupport::envW(L"VELQUIN_FLOOR_EXE"));
    const std::int64_t budget =
        std::atoll(narrow(testsupport::envW(L"VELQUIN_PRIVATE_BUDGET_MIB")).c_str()) * kMiB;
    ASSERT_FALSE(exe.empty()) << "VELQUIN_APP_EXE is not set (run through ctest)";
    ASSERT_FALSE(floorExe.empty()) << "VELQUIN_FLOOR_EXE is not set (run through ctest)";
    ASSERT_GT(budget, 0) << "VELQUIN_PRIVATE_BUDGET_MIB is not set (run through ctest)";
    fs::copy_file(exe, folder / exe.filename());
    fs::copy_file(floorExe, folder / floorExe.filename());

    // The floor as scripts/measure runs it: its one HTTPS request to the stand-in, then idle.
    std::int64_t floorSettled = 0, floorPeak = 0;
    {
        const std::wstring url = w(service.control->origin + "/native/session/");
        testsupport::Process floorProgram((folder / floorExe.filename()).wstring(), {}, folder.wstring(),
                                          L"--url " + url);
        ASSERT_TRUE(floorProgram.started);
        const int pid = awaitLinuxPid(marker + "\\" + floorExe.filename().string());
        ASSERT_NE(pid, 0) << "no Linux process of the floor";
        const PeakSampler peak(pid);
        ASSERT_TRUE(
            testsupport::pumpUntil([] { return FindWindowW(L"Velquin.Floor", nullptr) != nullptr; }, 30000))
            << "the floor never opened its window";
        const auto settled = settledMemory(pid);
        ASSERT_TRUE(settled) << "the floor's private memory never settled";
        floorSettled = *settled;
        floorPeak = peak.peak();
        PostMessageW(FindWindowW(L"Velquin.Floor", nullptr), WM_CLOSE, 0, 0);
        floorProgram.waitExit(10000);
    }
    std::printf("floor: private memory settled %.1f MiB (peak %.1f MiB)\n", double(floorSettled) / kMiB,
                double(floorPeak) / kMiB);

    // The program is built for the service's own port; the proxy leads every tunnel to the
    // stand-in's, icons included (they are named relative to the service).
    testsupport::ConnectProxy proxy(service.port);
    ASSERT_NE(proxy.port(), 0);
    testsupport::UserProxyOverride user("127.0.0.1:" + std::to_string(proxy.port()));
    ASSERT_TRUE(user.written());
    const std::string exeMarker = marker + "\\" + exe.filename().string();
    // Enough of the flat colour for several icons of the smallest card size.
    constexpr int kShown = 4 * 16 * 16;
    const auto bombPixels = [](HWND hwnd) {
        BombPixels out;
        out.rows = bombColouredRows(hwnd);
        out.count = bombColouredPixels(hwnd);
        return out;
    };

    struct Run {
        const char* name;
        const char* email; // nullptr: starts signed in from the session file
        const char* password;
        const wchar_t* appdata;
        bool bombs;
        int downloads; // icons of the list fetched during the run
    };
    const Run runs[] = {
        {"small icons", "small@velquin.test", "velquin-small-icons", L"appdata-small", false, kBombItems},
        {"bombs, cold", "demo@velquin.test", "velquin-demo-2fa", L"appdata", true, kBombItems},
        // Every icon from the disk: the start that once aborted, ten decodes on the way up.
        {"bombs, warm cache", nullptr, nullptr, L"appdata", true, 0},
    };
    std::int64_t smallSettled = 0;
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        const std::int64_t since = lastSeq();
        testsupport::Process app(
            (folder / exe.filename()).wstring(),
            testsupport::environmentWith({L"LOCALAPPDATA=" + (folder / run.appdata).wstring()}),
            folder.wstring());
        ASSERT_TRUE(app.started);
        const int pid = awaitLinuxPid(exeMarker);
        ASSERT_NE(pid, 0) << "no Linux process of the program";
        const PeakSampler peak(pid);
        HWND hwnd = nullptr;
        if (run.email) {
            const std::optional<testsupport::SignInForm> form = testsupport::awaitSignInForm(30000);
            ASSERT_TRUE(form) << "the sign-in form never showed";
            hwnd = form->window;
            EXPECT_LT(bombColouredPixels(hwnd), kShown) << "the sign-in screen already has the icons' colour";
            testsupport::submitSignIn(*form, w(run.email).c_str(), w(run.password).c_str());
        }
        const std::wstring previews = testsupport::previewFolder();
        const auto shot = [&](const wchar_t* name) {
            if (!previews.empty() && hwnd) testsupport::saveWindowPNG(hwnd, previews + L"\\" + name);
        };
        // The first cards' icons on the screen (the list's first five fit the window).
        const bool top = testsupport::pumpUntil(
            [&] {
                hwnd = FindWindowW(kMainClass, nullptr);
                return hwnd && (!run.bombs ? iconDownloads(since) >= 4 : bombColouredPixels(hwnd) >= kShown);
            },
            90000);
        if (!top) shot(L"hostile-bomb-icons-missing.png");
        ASSERT_TRUE(top) << "the first icons never showed; " << bombColouredPixels(hwnd)
                         << " pixels of their colour";
        if (run.bombs) shot(run.email ? L"hostile-bomb-icons.png" : L"hostile-bomb-icons-warm.png");

        // Then the last cards': every icon of the list decoded once.
        const BombPixels before = bombPixels(hwnd);
        PostMessageW(hwnd, WM_VSCROLL, SB_BOTTOM, 0);
        const bool bottom = testsupport::pumpUntil(
            [&] {
                if (iconDownloads(since) < run.downloads) return false;
                if (!run.bombs) return true;
                const BombPixels now = bombPixels(hwnd);
                return now.count >= kShown && now.rows != before.rows;
            },
            90000);
        if (!bottom) shot(L"hostile-bomb-icons-bottom-missing.png");
        ASSERT_TRUE(bottom) << "the last icons never showed; " << iconDownloads(since) << " fetched";
        if (run.bombs && !run.email) shot(L"hostile-bomb-icons-warm-bottom.png");

        const auto settled = settledMemory(pid);
        ASSERT_TRUE(settled) << "the program's private memory never settled";
        const std::int64_t over = *settled - floorSettled;
        std::printf("%s: private memory settled %.1f MiB (peak %.1f MiB); floor %.1f MiB: %+.1f MiB\n",
                    run.name, double(*settled) / kMiB, double(peak.peak()) / kMiB,
                    double(floorSettled) / kMiB, double(over) / kMiB);
        if (run.bombs) {
            EXPECT_LE(over, budget) << "more private memory than the floor's + " << budget / kMiB << " MiB ("
                                    << double(*settled - smallSettled) / kMiB
                                    << " MiB more than with small icons)";
        } else {
            smallSettled = *settled;
        }
        EXPECT_EQ(app.waitExit(0), static_cast<DWORD>(STILL_ACTIVE)) << "the program ended";
        EXPECT_EQ(iconDownloads(since), run.downloads)
            << "each icon fetched once, and none from a warm cache";
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
        EXPECT_EQ(app.waitExit(20000), 0u);
    }
}

// The real window against the suite's stand-in (as `service`), not the run's shared one.
class ForeignIconHosts : public testsupport::MainWindowTest {
  protected:
    static inline std::vector<std::string> listeners;
    static inline int servicePort = 0;

    static void SetUpTestSuite() {
        auto hostile = attachHostile();
        if (!hostile) return;
        listeners = hostile->listeners;
        servicePort = hostile->port;
        service = hostile->control.release();
        initFonts();
        registerClasses(GetModuleHandleW(nullptr), nullptr);
    }
};

TEST_F(ForeignIconHosts, FloodAndPortHopReachNeitherTheJarNorAnotherPortsRequests) {
    const std::string serviceOrigin = service->origin;
    ASSERT_TRUE(answerAs(*service, serviceOrigin));

    start(serviceOrigin);
    ASSERT_TRUE(run([&] { return !app->offline && !app->connectionLoading; }));
    SetWindowTextW(app->email, L"foreign@velquin.test");
    SetWindowTextW(app->password, L"velquin-foreign-hosts");
    PostMessageW(app->hwnd, WM_COMMAND, controlId(Control::Submit), 0);
    ASSERT_TRUE(run([&] { return app->authenticated && app->items.size() == 3; })) << app->loginStatus;

    // Every icon loaded or failed: the flood has been answered and the hop followed.
    const auto settled = [&] {
        std::lock_guard lock(app->iconImages.iconMu);
        for (const ItemRef& item : app->items) {
            const std::string ref = str(*item, "icon_uri");
            if (!app->iconImages.icons.contains(ref) && !app->iconImages.iconFailed.contains(ref))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(run(settled, 60000)) << "the icons never finished loading";
    {
        std::lock_guard lock(app->iconImages.iconMu);
        EXPECT_EQ(app->iconImages.icons.size(), 3u)
            << "an icon failed: hostile hosts still serve real pictures";
    }

    // The session survives a refresh: the list comes back signed in.
    const auto lists = [&] {
        int n = 0;
        for (const Json& r : service->logged())
            if (str(r, "path") == "/app/api/" && str(member(r, "json"), "action") == "list") ++n;
        return n;
    };
    const int listsBefore = lists();
    refresh(*app);
    ASSERT_TRUE(run([&] { return lists() > listsBefore && !app->refreshing; })) << "the refresh never asked";
    EXPECT_TRUE(app->authenticated);
    EXPECT_FALSE(app->offline);
    EXPECT_EQ(app->items.size(), 3u);

    const int flooder = portOf(listeners[0]);
    const int hopTarget = portOf(listeners[1]);
    bool flooded = false, hopped = false;
    int serviceCalls = 0;
    for (const Json& r : service->logged()) {
        const int port = loggedPort(r);
        const std::string path = str(r, "path");
        if (port == flooder || port == hopTarget) {
            EXPECT_FALSE(loggedHeader(r, "Cookie")) << "a cookie went to port " << port << " for " << path
                                                    << ": " << loggedHeader(r, "Cookie").value_or("");
            flooded |= port == flooder && path.starts_with("/static/set-cookies/");
            hopped |= port == hopTarget && path.starts_with("/static/icons/");
        } else if (port == servicePort && path == "/app/api/") {
            ++serviceCalls;
            EXPECT_EQ(cookieNames(loggedHeader(r, "Cookie").value_or("")),
                      std::set<std::string>{"velquin_session"})
                << "the service's own origin gets its session cookie and nothing else";
        }
    }
    EXPECT_TRUE(flooded) << "the flooding icon was never asked for";
    EXPECT_TRUE(hopped) << "the redirect to the other port was never followed";
    EXPECT_GE(serviceCalls, 2);

    // Nothing of the icon hosts in the jar (cookies know no ports: the service's is the one a
    // request to either port would carry), and the session file holds the service's only.
    std::set<std::string> jarNames;
    for (const CookiePair& c : app->client->jar->cookies(serviceOrigin + "/"))
        jarNames.insert(c.name);
    EXPECT_EQ(jarNames, std::set<std::string>{"velquin_session"});

    const auto bytes = readWholeFile(folder / "Velquin" / "session.json", kMaxSessionFileSize);
    ASSERT_TRUE(bytes) << bytes.error().text;
    const auto opened = openSessionBytes(dpapiProtection(), *bytes);
    ASSERT_TRUE(opened) << opened.error().text;
    const auto stored = decodeSessionCookies(*opened);
    ASSERT_TRUE(stored);
    std::set<std::string> storedNames;
    for (const persistedCookie& c : *stored)
        storedNames.insert(c.Name);
    EXPECT_EQ(storedNames, std::set<std::string>{"velquin_session"});
}

} // namespace
} // namespace velquin
