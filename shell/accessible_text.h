#pragma once
// What a screen reader is told about the main window: the name of each card, and the texts the
// sign-in and offline screens paint (which are pixels, not controls, so nothing else says them).
#include "session/app.h"

#include <string>
#include <string_view>
#include <vector>

namespace velquin {

// Names and actions the accessibility tree hands out, in one place.
inline constexpr std::string_view kCodesListName = "Codes";
inline constexpr std::string_view kMenuBarName = "Menu bar";
inline constexpr std::string_view kCopyCodeAction = "Copy code";
inline constexpr std::string_view kOpenMenuAction = "Open";
inline constexpr std::string_view kCopiedAnnouncement = "Copied";

// "title, account, code 123 456, 17 seconds left": the title as the card draws it, the account
// when there is one, the code grouped as the card groups it ("code hidden" while codes are
// hidden, "no code" when the entry carries none) and the whole seconds left. Line breaks and
// other control characters of the service's texts become spaces, so the name is read as one line.
std::string cardAccessibleName(const Item& item, bool hideCodes, int secondsLeft);

// A text painted on the sign-in or offline screen, in reading order.
enum class ScreenTextRole {
    Heading, // the screen's title
    Tab,     // a sign-in mode; `selected` marks the one in use
    Label,   // the caption above an entry box
    Status,  // connection state, sign-in progress or why a sign-in failed
};
struct ScreenText {
    ScreenTextRole role = ScreenTextRole::Heading;
    std::string text;
    bool selected = false;
};

// The texts of the screen the record's flags choose: the offline screen's heading and status, the
// lock screen's heading, box label and status, or the sign-in screen's title, mode tabs, box
// labels and status line. Empty on the main screen.
std::vector<ScreenText> screenTexts(const App& app);

} // namespace velquin
