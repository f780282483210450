/*
 * Checks the free functions through which flows reach message boxes, the browser and the clipboard
 * by way of one installed Platform. ScopedPlatform installs a set of services for its lifetime and
 * puts the previous set back at its end, so the calls themselves name no target. Recorder supplies
 * services that log each request as a line of text, and the tests compare these logs. Because the
 * installed set is shared state, each test installs its own before the first call.
 */
#include "session/platform.h"

#include "velquin_config.h"

#include <gtest/gtest.h>

#include <vector>

namespace velquin {
namespace {

// Scripted services: record what was asked, answer from a script.
struct Recorder {
    std::vector<std::string> calls;
    bool answer = false;

    // The services hold a pointer to this Recorder, so it has to be declared before the
    // ScopedPlatform that uses it and is then destroyed after it.
    Platform services() {
        Platform p;
        p.message = [this](WindowHandle, const std::string& title, const std::string& text, bool error) {
            calls.push_back("message:" + title + ":" + text + (error ? ":error" : ":info"));
        };
        p.ask = [this](WindowHandle, const std::string& title, const std::string& question) {
            calls.push_back("ask:" + title + ":" + question);
            return answer;
        };
        p.openURL = [this](const std::string& url) { calls.push_back("open:" + url); };
        p.copyText = [this](WindowHandle, const std::string& text) {
            calls.push_back("copy:" + text);
            return true;
        };
        return p;
    }
};

const std::string kOrigin = VELQUIN_SERVICE_ORIGIN;

TEST(Platform, FlowsReachTheInstalledServicesAndScopesRestoreThePrevious) {
    Recorder outer, inner;
    ScopedPlatform useOuter(outer.services());
    {
        // Hides the outer services until the block ends. Only the inner record is set to yes, so
        // the answer to ask also tells which of the two was reached.
        ScopedPlatform useInner(inner.services());
        inner.answer = true;
        message(nullptr, "Backup", "Saved.", false);
        EXPECT_TRUE(ask(nullptr, "Log Out", "Log out of this device?"));
    }
    message(nullptr, "Theme", "Refused", true);
    EXPECT_FALSE(ask(nullptr, "Log Out", "Log out of this device?"));
    EXPECT_EQ(inner.calls, (std::vector<std::string>{"message:Backup:Saved.:info",
                                                     "ask:Log Out:Log out of this device?"}));
    // The outer log holds nothing from inside the block, and its two lines prove that it was
    // installed again afterwards.
    EXPECT_EQ(outer.calls, (std::vector<std::string>{"message:Theme:Refused:error",
                                                     "ask:Log Out:Log out of this device?"}));
}

TEST(Platform, MissingServicesDoNothingAndAnswerNo) {
    // Installs a set with every service empty. Calling an empty std::function would throw, so each
    // function has to test before it calls.
    ScopedPlatform none{Platform{}};
    message(nullptr, "t", "x", true);
    EXPECT_FALSE(ask(nullptr, "t", "q"));
    openURL(kOrigin + "/help/");
    EXPECT_FALSE(copyText(nullptr, "123 456")) << "nothing copied, nothing said to be";
}

TEST(Platform, CopyPassesTextUnchangedAndSkipsEmptyOrNulText) {
    Recorder r;
    ScopedPlatform use(r.services());
    EXPECT_TRUE(copyText(nullptr, "123 456"));
    EXPECT_FALSE(copyText(nullptr, ""));
    // The explicit length carries the text past its NUL. A clipboard text that ends at the first
    // NUL would hold just "123", so the whole copy is refused.
    EXPECT_FALSE(copyText(nullptr, std::string_view("123\0"
                                                    "456",
                                                    7)));
    copyText(nullptr, " \xC3\xA9 ");
    EXPECT_EQ(r.calls, (std::vector<std::string>{"copy:123 456", "copy: \xC3\xA9 "}));
}

TEST(Platform, OnlyServiceURLsReachTheBrowser) {
    Recorder r;
    ScopedPlatform use(r.services());
    const std::string allowed[] = {kOrigin, kOrigin + "/login/", kOrigin + "/account/#passkeySection",
                                   kOrigin + "/help/"};
    // The near misses matter most: the origin with more host characters after it, with an @ that
    // turns it into user information, or under http instead of https. A program name or a file
    // address must not get through either.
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
        openURL(url);
    for (const auto& url : refused) {
        // The check is asked directly and then again through openURL, so an openURL that skipped
        // it would leave an extra line in the log.
        EXPECT_FALSE(isServiceURL(url)) << url;
        openURL(url);
    }
    std::vector<std::string> expected;
    for (const auto& url : allowed)
        expected.push_back("open:" + url);
    EXPECT_EQ(r.calls, expected);
}

} // namespace
} // namespace velquin
