// Velquin for Windows.
#include "shell/startup_win.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return velquin::runVelquin();
}
