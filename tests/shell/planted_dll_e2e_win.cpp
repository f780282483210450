// A DLL planted beside the exe never runs: the real program, started from a folder that also
// holds copies of a DLL that writes a marker when loaded, named after the system DLLs the
// program uses, starts, signs in against the stand-in and shows the list, and none of the copies
// is loaded. Wine is told to prefer a DLL found on the search path to its own (WINEDLLOVERRIDES
// NAME=n,b), so any load that searches the exe's folder picks the planted copy, as Windows would.
#include "shell/layout.h"
#include "shell/startup_win.h"
#include "tests/support/paths_win.h"
#include "tests/support/process_win.h"
#include "tests/support/proxy_win.h"
#include "tests/support/pump_win.h"
#include "tests/support/sign_in_form_win.h"
#include "tests/support/standin_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace velquin {
namespace {

namespace fs = std::filesystem;
using testsupport::StandIn;

// The system DLLs the program loads itself, delay-loaded since. Not among them, because under
// Wine something other than the program loads them before or beside it: uxtheme (Wine's X11
// driver, while the process starts) and crypt32 with its import bcrypt (Wine's own winhttp.dll
// delay-loads crypt32 without regard to the program's search setting).
constexpr const wchar_t* kPlanted[] = {L"winhttp",       L"dwmapi", L"msimg32",
                                       L"windowscodecs", L"winmm",  L"gdiplus"};

class PlantedDll : public testing::Test {
  protected:
    void SetUp() override {
        service.reset(StandIn::attachNew());
        ASSERT_NE(service, nullptr);
        ASSERT_TRUE(service->reset());
        std::random_device rd;
        folder = fs::temp_directory_path() / ("velquin-downloads-" + std::to_string(rd()));
        fs::create_directories(folder / "appdata");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    std::unique_ptr<StandIn> service;
    fs::path folder;
};

TEST_F(PlantedDll, ProgramSignsInWithoutLoadingADllBesideIt) {
    const fs::path exe = testsupport::hostPath(testsupport::envW(L"VELQUIN_APP_EXE"));
    const fs::path planted = testsupport::hostPath(testsupport::envW(L"VELQUIN_PLANTED_DLL"));
    ASSERT_FALSE(exe.empty()) << "VELQUIN_APP_EXE is not set (run through ctest)";
    ASSERT_FALSE(planted.empty()) << "VELQUIN_PLANTED_DLL is not set (run through ctest)";
    fs::copy_file(exe, folder / exe.filename());
    std::wstring overrides;
    for (const wchar_t* name : kPlanted) {
        fs::copy_file(planted, folder / (std::wstring(name) + L".dll"));
        overrides += (overrides.empty() ? L"" : L",") + std::wstring(name);
    }

    // The program is built for the service's own port; the proxy leads its tunnel to the
    // stand-in's. The user's proxy setting is read when the program opens its session.
    const int port = std::stoi(service->origin.substr(service->origin.rfind(':') + 1));
    testsupport::ConnectProxy proxy(port);
    ASSERT_NE(proxy.port(), 0);
    testsupport::UserProxyOverride user("127.0.0.1:" + std::to_string(proxy.port()));
    ASSERT_TRUE(user.written());

    testsupport::Process app(
        (folder / exe.filename()).wstring(),
        testsupport::environmentWith({L"WINEDLLOVERRIDES=" + overrides + L"=n,b;mscoree,mshtml=",
                                      L"LOCALAPPDATA=" + (folder / "appdata").wstring()}),
        folder.wstring());
    ASSERT_TRUE(app.started);
    const std::optional<testsupport::SignInForm> form = testsupport::awaitSignInForm(30000);
    ASSERT_TRUE(form) << "the sign-in form never showed";
    const HWND hwnd = form->window;
    testsupport::submitSignIn(*form, L"demo@velquin.test", L"velquin-demo-2fa");

    // Signed in and listed: the program asks for the list only once the login was accepted.
    const auto listed = [&] {
        bool loggedIn = false;
        for (const Json& r : service->logged()) {
            if (str(r, "path") == "/native/login/") loggedIn = true;
            if (loggedIn && str(r, "path") == "/app/api/" && str(member(r, "json"), "action") == "list")
                return true;
        }
        return false;
    };
    EXPECT_TRUE(testsupport::pumpUntil(listed, 30000)) << "the program never signed in and listed the codes";
    EXPECT_FALSE(proxy.connects().empty());

    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(app.waitExit(20000), 0u);
    for (const wchar_t* name : kPlanted)
        EXPECT_FALSE(fs::exists(folder / (std::wstring(name) + L".dll.loaded")))
            << fs::path(name).string() << ".dll ran";
}

} // namespace
} // namespace velquin
