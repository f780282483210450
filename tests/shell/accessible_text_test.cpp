/*
 * Checks the words given to assistive technology for what the window paints. cardAccessibleName
 * joins an item's title, account, code and time left into one line, with the hidden flag and the
 * seconds handed in by the caller, so no clock is needed here. screenTexts reads the state of an
 * App and lists the texts of its offline or sign-in screen in order, and gives nothing once the
 * user is signed in.
 */
#include "shell/accessible_text.h"

#include <gtest/gtest.h>

namespace velquin {
namespace {

// A code is split in the middle, 123 456 or 1234 5678, and one that already has its space is not
// split again. An account that is missing, null or blank drops out together with its comma. Hiding
// is decided before the code is looked at, so a hidden card without a code says "code hidden" and
// not "no code".
TEST(AccessibleText, CardNamesSayTitleAccountCodeAndTimeLeft) {
    struct Case {
        Json item;
        bool hidden;
        int seconds;
        std::string expected;
    };
    const Case cases[] = {
        {{{"title", "GitHub"}, {"account", "dev@example.com"}, {"code", "123456"}},
         false,
         17,
         "GitHub, dev@example.com, code 123 456, 17 seconds left"},
        {{{"title", "GitHub"}, {"account", "dev@example.com"}, {"code", "123456"}},
         true,
         17,
         "GitHub, dev@example.com, code hidden, 17 seconds left"},
        {{{"title", "Mail"}, {"code", "123456"}}, false, 5, "Mail, code 123 456, 5 seconds left"},
        {{{"title", "Mail"}, {"account", "  "}, {"code", "123456"}},
         false,
         5,
         "Mail, code 123 456, 5 seconds left"},
        {{{"title", "Mail"}, {"account", nullptr}, {"code", "123456"}},
         true,
         5,
         "Mail, code hidden, 5 seconds left"},
        {{{"title", "Bank"}, {"account", "me"}, {"code", "12345678"}},
         false,
         30,
         "Bank, me, code 1234 5678, 30 seconds left"},
        {{{"title", "Bank"}, {"code", "123 456"}}, false, 1, "Bank, code 123 456, 1 second left"},
        // The card draws "Velquin" for an untitled entry; a missing code says so.
        {{{"account", "x@y"}, {"code", "654321"}}, false, 9, "Velquin, x@y, code 654 321, 9 seconds left"},
        {{{"title", "Cloud"}}, false, 9, "Cloud, no code, 9 seconds left"},
        {{{"title", "Cloud"}}, true, 9, "Cloud, code hidden, 9 seconds left"},
        // The service's texts are read as one line.
        {{{"title", "Two\nlines"}, {"account", "a\tb"}, {"code", "000000"}},
         false,
         2,
         "Two lines, a b, code 000 000, 2 seconds left"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cardAccessibleName(c.item, c.hidden, c.seconds), c.expected) << c.item.dump();
}

TEST(AccessibleText, SignInAndOfflineScreensSayWhatTheyPaint) {
    using enum ScreenTextRole;
    // Flattens the list into one string, so a single comparison covers the number of texts, their
    // order, roles and selection. A selected tab of role 1 would read 1*:Password|.
    const auto describe = [](const std::vector<ScreenText>& texts) {
        std::string out;
        for (const ScreenText& t : texts)
            out += std::to_string(static_cast<int>(t.role)) + (t.selected ? "*" : "") + ":" + t.text + "|";
        return out;
    };
    // Builds one expected entry and has to keep the same format as describe.
    const auto line = [](ScreenTextRole role, std::string text, bool selected = false) {
        return std::to_string(static_cast<int>(role)) + (selected ? "*" : "") + ":" + text + "|";
    };

    // Being offline comes ahead of sign-in: this App is not authenticated either, yet shows no
    // sign-in texts. While the connection is loading, the heading stands alone.
    App offline;
    offline.offline = true;
    offline.connectionLoading = true;
    EXPECT_EQ(describe(screenTexts(offline)), line(Heading, "Loading"));
    offline.connectionLoading = false;
    offline.offlineStatus = "Check your internet connection, then try again.";
    EXPECT_EQ(describe(screenTexts(offline)),
              line(Heading, "No Internet Connection") + line(Status, offline.offlineStatus));

    // A new App starts in password mode, so that tab is the selected one.
    App signIn;
    signIn.loginStatus = "Incorrect email or password.";
    EXPECT_EQ(describe(screenTexts(signIn)), line(Heading, "Velquin") + line(Tab, "Password", true) +
                                                 line(Tab, "Link Code") + line(Tab, "Recovery") +
                                                 line(Label, "Email address") + line(Label, "Password") +
                                                 line(Status, "Incorrect email or password."));
    signIn.loginMode = SignInMode::Link;
    // An empty status adds no entry at all, so both modes below end with their field labels.
    signIn.loginStatus.clear();
    EXPECT_EQ(describe(screenTexts(signIn)), line(Heading, "Velquin") + line(Tab, "Password") +
                                                 line(Tab, "Link Code", true) + line(Tab, "Recovery") +
                                                 line(Label, "Device linking code"));
    signIn.loginMode = SignInMode::Recovery;
    EXPECT_EQ(describe(screenTexts(signIn)), line(Heading, "Velquin") + line(Tab, "Password") +
                                                 line(Tab, "Link Code") + line(Tab, "Recovery", true) +
                                                 line(Label, "Email address") + line(Label, "Recovery code"));

    App main;
    main.authenticated = true;
    EXPECT_TRUE(screenTexts(main).empty());
}

} // namespace
} // namespace velquin
