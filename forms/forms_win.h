#pragma once
// The form window and the reorder window: Win32 halves of the form engine and of reordering.
#include "session/app.h"
#include "service/text_win.h"
#include "session/host.h"

#include <windows.h>

#include <string>

namespace velquin {

inline constexpr wchar_t kFormWindowClass[] = L"Tamberlo.Velquin.FormWindow";
inline constexpr wchar_t kReorderWindowClass[] = L"Tamberlo.Velquin.ReorderWindow";

// Control ids inside a form: field i is 3000 + i.
inline constexpr int kFormFieldFirst = 3000;
inline constexpr int kFormSubmit = 4001;
inline constexpr int kFormCancel = 4002;
inline constexpr int kFormDanger = 4003;

// Control ids of the reorder window.
inline constexpr int kReorderList = 5000;
inline constexpr int kReorderUp = 5001;
inline constexpr int kReorderDown = 5002;
inline constexpr int kReorderSave = 5003;
inline constexpr int kReorderCancel = 5004;

LRESULT CALLBACK formWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK reorderWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// Puts `req` on the form queue and asks the main window to open it (wmOpenForm; at once when the
// message cannot be posted). False when the queue is full: the form is cancelled. The caller then
// runs the program's message loop until `req.result` holds the answer.
bool requestForm(App& app, formReq& req);

// The main window's answer to wmOpenForm: opens the next queued form over `parent`.
void openNextForm(App& app, HWND parent);

// Modal windows over `owner` (forms, the reorder window), counted: the first to open disables
// the owner, and only the last to close enables it again, so closing an inner form never wakes
// the main window under an outer one that is still open.
void beginModal(HWND owner);
void endModal(HWND owner);

// The system colour chooser with the process's custom colours; cancelled leaves `current`.
ColourChoice chooseColourWin32(WindowHandle owner, const std::string& current);

// The backup file's save or open dialog (OPENFILENAMEW with the backup filters and extension).
FileChoice fileDialogWin32(WindowHandle owner, bool save, const std::string& title, const std::string& initialName);

// Opens the reorder window over the main window with `list`; returns at once.
void openReorderWindow(App& app, ReorderList list);

} // namespace velquin
