// storesession EMAIL PASSWORD: signs in to the service built into the app (ServiceOrigin) with
// the app's own client, so the session file under %LOCALAPPDATA%\Velquin is the one the app
// finds at its next start, and it opens signed in. scripts/measure uses it to time the signed-in
// start. Prints the error and exits 1 when the sign-in fails.
#include "service/actions.h"
#include "service/api.h"
#include "service/text_win.h"

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fputs("usage: storesession EMAIL PASSWORD\n", stderr);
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
