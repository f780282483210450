// storesession EMAIL PASSWORD: signs in to the service built into the app (ServiceOrigin) with
// the app's own client, so the session file under %LOCALAPPDATA%\Velquin is the one the app
// finds at its next start, and it opens signed in. scripts/measure uses it to time the signed-in
// start. Prints the error and exits 1 when the sign-in fails.
//
// storesession --lock PIN: turns the app lock on with PIN in the same folder's device.json, as
// Settings > "Lock Velquin..." does (60 minutes without input), so the app's next start opens
// locked. scripts/measure uses it to measure the lock screen's idle cost.
#include "service/actions.h"
#include "service/api.h"
#include "service/api_win.h"
#include "service/pbkdf2_win.h"
#include "service/protect_dpapi_win.h"
#include "service/text_win.h"
#include "session/app_lock_flow.h"

#include <cstdio>
#include <cwchar>

namespace {

int lockWith(const std::string& pin) {
    velquin::App app;
    app.stateFolder = velquin::windowsAPIClientOptions().stateFolder;
    app.devicePrefs = velquin::loadDevicePrefs(app.stateFolder);
    app.lockSystem.derive = velquin::bcryptPbkdf2();
    app.lockSystem.protection = velquin::dpapiProtection();
    if (const std::string why = velquin::turnLockOn(app, velquin::Secret(pin), 60, false); !why.empty()) {
        std::fprintf(stderr, "storesession: %s\n", why.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wcscmp(argv[1], L"--lock") == 0) return lockWith(velquin::narrow(argv[2]));
    if (argc != 3) {
        std::fputs("usage: storesession EMAIL PASSWORD | storesession --lock PIN\n", stderr);
        return 2;
    }
    const auto client = velquin::newAPIClient();
    const auto answer = client->login("password", velquin::passwordLoginFields(velquin::narrow(argv[1]),
                                                                             velquin::narrow(argv[2])));
    if (!answer) {
        std::fprintf(stderr, "storesession: %s\n", answer.error().message().c_str());
        return 1;
    }
    const auto check = client->resume();
    if (!check || !velquin::boolv(*check, "ok")) {
        std::fputs("storesession: the stored session does not resume\n", stderr);
        return 1;
    }
    return 0;
}
