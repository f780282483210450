/*
 * Checks the layer between the flows and the system: free functions that take a Host, test the
 * arguments and then call the matching member, or give a neutral answer where that member is
 * empty. Recorder builds a Host whose members log each request as one line of text and answer from
 * a script. A test therefore compares whole logs, which shows both what got through and what was
 * held back. No state is shared between records, so two of them can work side by side.
 */
#include "session/host.h"

#include "velquin_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velquin {
namespace {

// Scripted system members: record what was asked, answer from a script.
struct Recorder {
    std::vector<std::string> calls;
    // Serves two members: the reply to ask, and whether the colour dialog counts as confirmed.
    bool answer = false;

    // The members capture this, so the Recorder must outlive the Host and stay where it is.
    // invalidate and fileDialog are left empty.
    Host host() {
        Host h;
        h.message = [this](WindowHandle, const std::string& title, const std::string& text, bool error) {
            calls.push_back("message:" + title + ":" + text + (error ? ":error" : ":info"));
        };
        h.ask = [this](WindowHandle, const std::string& title, const std::string& question) {
            calls.push_back("ask:" + title + ":" + question);
            return answer;
        };
        h.openURL = [this](const std::string& url) { calls.push_back("open:" + url); };
        h.copyText = [this](WindowHandle, const std::string& text) {
            calls.push_back("copy:" + text);
            return true;
        };
        // A fixed number that is not logged; reading the sequence leaves no trace in calls.
        h.clipboardSequence = [] { return 7u; };
        h.clearClipboardIf = [this](WindowHandle, std::uint32_t sequence) {
            calls.push_back("clear:" + std::to_string(sequence));
            return true;
        };
        h.chooseColour = [this](WindowHandle, const std::string& current) {
            calls.push_back("colour:" + current);
            // The colour comes back even when answer is false. That is what lets the cancel test
            // show that an unconfirmed colour is ignored.
            return ColourChoice{"#102030", answer};
        };
        return h;
    }
};

const std::string kOrigin = VELQUIN_SERVICE_ORIGIN;

// Two apps in one process (as the tests run them) never hear each other's questions.
TEST(Host, EachRecordAnswersOnlyTheFlowsGivenIt) {
    Recorder first, second;
    const Host one = first.host();
    const Host two = second.host();
    // Only the second record says yes, so the same question must get two different answers below.
    second.answer = true;
    message(one, nullptr, "Theme", "Refused", true);
    EXPECT_FALSE(ask(one, nullptr, "Log Out", "Log out of this device?"));
    message(two, nullptr, "Backup", "Saved.", false);
    EXPECT_TRUE(ask(two, nullptr, "Log Out", "Log out of this device?"));
    EXPECT_EQ(first.calls, (std::vector<std::string>{"message:Theme:Refused:error",
                                                     "ask:Log Out:Log out of this device?"}));
    EXPECT_EQ(second.calls, (std::vector<std::string>{"message:Backup:Saved.:info",
                                                      "ask:Log Out:Log out of this device?"}));
}

// A default Host has no member set, and calling an empty std::function would throw. Each function
// must check first and answer as if the user had declined.
TEST(Host, EmptyMembersDoNothingAndGiveTheNeutralAnswer) {
    const Host none;
    invalidate(none);
    message(none, nullptr, "t", "x", true);
    EXPECT_FALSE(ask(none, nullptr, "t", "q"));
    openURL(none, kOrigin + "/help/");
    EXPECT_FALSE(copyText(none, nullptr, "123 456")) << "nothing copied, nothing said to be";
    EXPECT_EQ(clipboardSequence(none), 0u);
    EXPECT_FALSE(clearClipboardIf(none, nullptr, 7));
    const FileChoice file = fileDialog(none, nullptr, true, "Save Encrypted Backup", "backup.vqb");
    EXPECT_FALSE(file.chosen);
    EXPECT_EQ(file.path, "");
    const ColourChoice colour = chooseColour(none, nullptr, "#AABBCC");
    EXPECT_FALSE(colour.chosen);
    // The caller gets its own colour back and can store the result without looking at chosen.
    EXPECT_EQ(colour.colour, "#AABBCC");
}

// Sequence 0 means the number could not be read: clearing on it could take what the user copied.
TEST(Host, ClearingNeedsARealSequenceNumber) {
    Recorder r;
    const Host host = r.host();
    EXPECT_EQ(clipboardSequence(host), 7u);
    EXPECT_FALSE(clearClipboardIf(host, nullptr, 0));
    EXPECT_TRUE(clearClipboardIf(host, nullptr, 7));
    // The refused call with 0 left no line, so it was stopped before the member and not merely
    // answered with false.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"clear:7"}));
}

// A dialog closed without a choice keeps the field's colour, whatever the wiring hands back.
TEST(Host, ACancelledColourDialogKeepsTheCurrentColour) {
    Recorder r;
    const Host host = r.host();
    const ColourChoice cancelled = chooseColour(host, nullptr, "#AABBCC");
    EXPECT_FALSE(cancelled.chosen);
    EXPECT_EQ(cancelled.colour, "#AABBCC");
    r.answer = true;
    const ColourChoice chosen = chooseColour(host, nullptr, "#AABBCC");
    EXPECT_TRUE(chosen.chosen);
    EXPECT_EQ(chosen.colour, "#102030");
}

TEST(Host, CopyPassesTextUnchangedAndSkipsEmptyOrNulText) {
    Recorder r;
    const Host host = r.host();
    EXPECT_TRUE(copyText(host, nullptr, "123 456"));
    EXPECT_FALSE(copyText(host, nullptr, ""));
    // The length of 7 is given because a plain C string would end at the NUL. The literal is in
    // two pieces because "\0456" would be read as the octal escape \045 followed by a 6.
    EXPECT_FALSE(copyText(host, nullptr,
                          std::string_view("123\0"
                                           "456",
                                           7)));
    // Blanks and the two UTF-8 bytes of an accented letter must arrive as they are: copying
    // neither trims nor converts.
    copyText(host, nullptr, " \xC3\xA9 ");
    EXPECT_EQ(r.calls, (std::vector<std::string>{"copy:123 456", "copy: \xC3\xA9 "}));
}

TEST(Host, OnlyServiceURLsReachTheBrowser) {
    Recorder r;
    const Host host = r.host();
    const std::string allowed[] = {kOrigin, kOrigin + "/login/", kOrigin + "/account/#passkeySection",
                                   kOrigin + "/help/"};
    // Several of these begin with the whole origin and still lead elsewhere, such as origin +
    // ".example.invalid/", so comparing the beginning is not enough. substr(5) cuts "https" off
    // and leaves the same address under plain http. Blanks, control characters and bytes beyond
    // ASCII are refused as well.
    const std::string refused[] = {
        "",
        "https://example.invalid/",
        kOrigin + ".example.invalid/",
        kOrigin + "0/",
        kOrigin + "@example.invalid/",
        "http" + kOrigin.substr(5) + "/",
        kOrigin + "/a b",
        kOrigin + "/\n",
        kOrigin + "/\xC3\xA9",
        "file:///C:/Windows/System32/calc.exe",
        "calc.exe",
        " " + kOrigin,
    };
    for (const auto& url : allowed)
        openURL(host, url);
    for (const auto& url : refused) {
        EXPECT_FALSE(isServiceURL(url)) << url;
        openURL(host, url);
    }
    std::vector<std::string> expected;
    for (const auto& url : allowed)
        expected.push_back("open:" + url);
    // One comparison covers both lists: the allowed addresses arrive unchanged and in order, and
    // the refused ones add nothing.
    EXPECT_EQ(r.calls, expected);
}

} // namespace
} // namespace velquin
