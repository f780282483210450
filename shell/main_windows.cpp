// Velquin for Windows.
#include "shell/startup_win.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // First of all: every DLL loaded from here on (the delay-loaded imports on their first call,
    // cmake/DelayLoad.cmake, and every LoadLibrary) comes from System32, never from the folder
    // the exe was started from, where a planted DLL would run with the user's rights. Windows 10
    // always has the call; should it fail, nothing more is loaded at all.
    if (!SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return 1;
    return velquin::runVelquin();
}
