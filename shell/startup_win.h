#pragma once
// Process entry and composition root: single instance, window classes, the main window, the App
// record and the UI thread's message loop.
#include "session/app.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velquin {

inline constexpr wchar_t kMutexName[] = L"Local\\Tamberlo.Velquin.SingleInstance";
inline constexpr wchar_t kMainClass[] = L"Tamberlo.Velquin.NativeWindow";
inline constexpr int kMainWidth = 500;
inline constexpr int kMainHeight = 700;

// The one App record; published once during start-up, before the message loop, never replaced.
extern App* theApp;

void enableDPIAwareness();

struct InstanceLock {
    HANDLE mutex = nullptr;
    bool proceed = true;
};
// Takes the per-session instance mutex, or says stop, after bringing the running window forward
// (out of the notification area too) unless this is a start at sign-in.
InstanceLock enforceSingleInstance(bool startAtSignIn = false);

// The program's command line, argv[0] first, UTF-8.
std::vector<std::string> programArguments();

// The program's icon, `side96` pixels square at 96 DPI scaled to `dpi`, from the exe's own icon
// resource: never through a file, which whoever can write to that folder could swap.
HICON loadAppIcon(HINSTANCE instance, int side96, int dpi);
void registerClasses(HINSTANCE instance, HICON icon);

// The DPI of the monitor nearest `at` (the system DPI where the system cannot tell per monitor).
int monitorDpi(POINT at);

// The window's DPI: GetDpiForWindow where the system has it, else its monitor's.
int windowDpi(HWND hwnd);

// Makes `dpi` the main window's scale: the record, the shared fonts and the controls' fonts.
// The caller lays out and repaints.
void useDpi(App& app, int dpi);

// Top-left corner that centres the main window on a screen of the given size (never negative).
POINT centredOrigin(int screenWidth, int screenHeight, int dpi = 96);

// Creates the hidden main window centred on the primary screen's work area (and no larger than
// it) at that monitor's DPI, and builds `app` around it: the client from `makeClient`, theApp,
// menus, brushes, controls, icons, layout and timers; then shows the first screen and starts
// connecting. False (nothing shown) when the window cannot be created. A start at sign-in keeps
// the window hidden in the notification area (openNotificationArea).
bool openMainWindow(App& app, HINSTANCE instance, const std::function<std::shared_ptr<APIClient>()>& makeClient,
                    bool startAtSignIn = false);

// The whole life of the UI thread; returns the process exit code, which is always 0.
int runVelquin();

} // namespace velquin
