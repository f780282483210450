#pragma once
// The one application-state record. It belongs to the UI thread: window procedures and the
// continuations that background tasks queue back are the only code that reads or writes it.
#include "render/theme.h"
#include "service/json_value.h"
#include "shell/handles.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velquin {

struct APIClient;

// One code entry exactly as the service sent it in "items"; read with str/num, and only
// "code", "next_code", "following_code" and "valid_until" are ever written by the client.
using Item = Json;

struct App {
    WindowHandle hwnd = nullptr;
    std::shared_ptr<APIClient> client;

    std::string themeName{defaultThemeName};
    Theme theme = themeColours(defaultThemeName);
    std::string density = "super";
    std::string animationStyle = "stopwatch";
    bool hideCodes = false;

    std::vector<Item> items;
    std::string revision;
    double serverOffsetMs = 0;

    bool authenticated = false;
    bool offline = false;
    std::string offlineStatus;
    bool connectionLoading = false;
    std::function<void()> connectionCancel;

    // Monotonic time of the last applied list or poll answer; the epoch value means never.
    std::chrono::steady_clock::time_point lastServerSync{};
    bool polling = false;

    std::string loginMode = "password";
    std::string loginStatus;

    WindowHandle email = nullptr;
    WindowHandle password = nullptr;
    WindowHandle link = nullptr;
    WindowHandle recovery = nullptr;
    WindowHandle submit = nullptr;
    WindowHandle passkey = nullptr;
    WindowHandle search = nullptr;

    bool searchVisible = false;
    std::string searchText;
    int scrollY = 0;
    int maxScroll = 0;

    std::mutex iconMu;

    BrushHandle brushBG = nullptr;
    BrushHandle brushInput = nullptr;
    BrushHandle brushDialog = nullptr;
    BrushHandle brushPanel = nullptr;

    std::map<WindowHandle, Rect> inputRects;
};

} // namespace velquin
