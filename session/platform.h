#pragma once
// The small services of the operating system that flows use: message box, yes/no question,
// browser, clipboard, and the file and colour dialogs. Flows call the free functions below; they
// reach the system through one record of functions, so start-up wires the Win32 versions once
// and tests wire scripted answers (no test ever waits on a modal box or starts a browser).
#include "session/handles.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velquin {

struct FileChoice {
    std::string path;
    bool chosen = false;
};

struct ColourChoice {
    std::string colour; // "#RRGGBB"
    bool chosen = false;
};

// The raw services. An empty member means the service is not available: a message is not
// shown, a question is answered No, nothing is opened or copied, a dialog counts as cancelled.
struct Platform {
    std::function<void(WindowHandle owner, const std::string& title, const std::string& text, bool error)>
        message;
    std::function<bool(WindowHandle owner, const std::string& title, const std::string& question)> ask;
    std::function<void(const std::string& url)> openURL;
    // True when the text is on the clipboard (false when another program held it too long).
    std::function<bool(WindowHandle owner, const std::string& text)> copyText;
    // The clipboard's sequence number, which changes with every change of its content (0: none).
    std::function<std::uint32_t()> clipboardSequence;
    // Empties the clipboard only while its sequence number is still `sequence`; true when it did.
    std::function<bool(WindowHandle owner, std::uint32_t sequence)> clearClipboardIf;
    std::function<FileChoice(WindowHandle owner, bool save, const std::string& title,
                             const std::string& initialName)>
        fileDialog;
    std::function<ColourChoice(WindowHandle owner, const std::string& current)> chooseColour;
};

// The services in use; all empty until start-up (or a test) installs some.
Platform& platform();

// Installs `services` for the rest of the process (start-up, once).
void setPlatform(Platform services);

// Installs `services` for one scope and puts the previous ones back (tests).
class ScopedPlatform {
  public:
    explicit ScopedPlatform(Platform services);
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;
    ~ScopedPlatform();

  private:
    Platform previous_;
};

// An information box (or an error box when `error`) with one OK button; returns when closed.
void message(WindowHandle owner, std::string_view title, std::string_view text, bool error);

// A Yes/No question; true only for Yes (closing the box counts as No).
bool ask(WindowHandle owner, std::string_view title, std::string_view question);

// The save (or open) dialog for a backup file; cancelled when no dialog is available.
FileChoice fileDialog(WindowHandle owner, bool save, std::string_view title, std::string_view initialName);

// Whether `url` is one the browser may be sent to: the service origin itself or the origin
// followed by "/" and printable ASCII without spaces.
bool isServiceURL(std::string_view url);

// Opens `url` in the user's browser, only when isServiceURL holds; anything else is refused
// silently, so no caller can hand arbitrary text to the shell.
void openURL(std::string_view url);

// Puts `text` on the clipboard as Unicode text, exactly as given. An empty text touches nothing;
// so does a text containing a NUL, which the clipboard's NUL-terminated form cannot hold whole
// (a code cut short must never be pasted as if it were the code). True only when the text is on
// the clipboard, so nothing says "copied" of a text that is not.
bool copyText(WindowHandle owner, std::string_view text);

// The clipboard's sequence number now; 0 when it cannot be read.
std::uint32_t clipboardSequence();

// Empties the clipboard if nothing has changed it since it had `sequence`; true when emptied.
bool clearClipboardIf(WindowHandle owner, std::uint32_t sequence);

} // namespace velquin
