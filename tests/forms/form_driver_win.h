#pragma once
// Playing the user of a form from a second thread (the UI thread sits in the form's own loop),
// and scripted answers for the boxes, the questions and the system dialogs.
#include "forms/forms_win.h"
#include "session/host.h"
#include "shell/host_win.h"
#include "tests/support/main_window_win.h"

#include <windows.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velquin {

using testsupport::waitFor;

inline HWND findForm(const wchar_t* title) {
    return FindWindowW(kFormWindowClass, title);
}

inline HWND waitForForm(const wchar_t* title) {
    HWND form = nullptr;
    waitFor([&] { return (form = findForm(title)) != nullptr && IsWindowVisible(form); });
    return form;
}

inline void typeInto(HWND edit, std::wstring_view text) {
    for (const wchar_t c : text) PostMessageW(edit, WM_CHAR, c, 1);
}

inline void click(HWND button) {
    PostMessageW(button, BM_CLICK, 0, 0);
}

inline HWND focusOf(DWORD thread) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
}

// Scripted answers for the boxes and the colour chooser; everything else is the real system.
struct Answers {
    std::mutex mu;
    std::vector<std::string> boxes;     // "title: text" of every message box
    std::vector<std::string> questions; // "title: question"
    std::deque<bool> yes;               // answers to the questions, in order (then No)
    std::string colour = "#AA00CC";     // what the colour chooser picks
    FileChoice file;                    // what the file dialogs choose (cancelled by default)
    std::vector<std::string> dialogs;   // "save Title Name" / "open Title Name"

    // The real system's members of `p`, with the boxes, questions and dialogs scripted.
    void wire(Host& p) {
        wireWin32System(p);
        p.message = [this](WindowHandle, const std::string& title, const std::string& text, bool) {
            std::lock_guard lock(mu);
            boxes.push_back(title + ": " + text);
        };
        p.ask = [this](WindowHandle, const std::string& title, const std::string& question) {
            std::lock_guard lock(mu);
            questions.push_back(title + ": " + question);
            if (yes.empty()) return false;
            const bool answer = yes.front();
            yes.pop_front();
            return answer;
        };
        p.chooseColour = [this](WindowHandle, const std::string&) { return ColourChoice{colour, true}; };
        p.fileDialog = [this](WindowHandle, bool save, const std::string& title, const std::string& name) {
            std::lock_guard lock(mu);
            dialogs.push_back(std::string(save ? "save " : "open ") + title + " " + name);
            return file;
        };
    }
    std::size_t boxCount() {
        std::lock_guard lock(mu);
        return boxes.size();
    }
    std::string lastBox() {
        std::lock_guard lock(mu);
        return boxes.empty() ? std::string() : boxes.back();
    }
};

// The real main window with the system's boxes, questions and dialogs answered by `answers`,
// and commands sent as the menus send them.
class ScriptedWindowTest : public testsupport::MainWindowTest {
  protected:
    Answers answers;

    void SetUp() override {
        MainWindowTest::SetUp();
        answers.wire(system);
    }
    void command(int id) { PostMessageW(app->hwnd, WM_COMMAND, static_cast<WPARAM>(id), 0); }
};

} // namespace velquin
