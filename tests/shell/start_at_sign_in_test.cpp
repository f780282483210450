#include "shell/start_at_sign_in.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velquin {
namespace {

TEST(StartAtSignIn, TheRunValueQuotesThePathWholeAndAddsTheFlag) {
    struct Case {
        const char* path;
        const char* data; // nullptr: refused
    } cases[] = {
        {R"(C:\Program Files\Velquin\Velquin-x64.exe)", R"("C:\Program Files\Velquin\Velquin-x64.exe" --background)"},
        // A user folder named in another script: the UTF-8 is kept as it is, byte for byte.
        {"C:\\Users\\J\xC3\xBCrgen \xC3\x85str\xC3\xB6m\\\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD1\x8B\\V.exe",
         "\"C:\\Users\\J\xC3\xBCrgen \xC3\x85str\xC3\xB6m\\\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD1\x8B\\V.exe\" --background"},
        {R"(\\server\share\V q\Velquin.exe)", R"("\\server\share\V q\Velquin.exe" --background)"},
        {R"(C:\V.exe)", R"("C:\V.exe" --background)"},
        {"", nullptr},
        {R"(C:\a"b\V.exe)", nullptr},      // a quote would end the path early
        {"C:\\a\nb\\V.exe", nullptr},      // a line break in a registry string is no path
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto data = runCommandFor(c.path);
        ASSERT_EQ(data.has_value(), c.data != nullptr);
        if (data) {
            EXPECT_EQ(*data, c.data);
        }
    }
    EXPECT_FALSE(runCommandFor(std::string_view("C:\\a\0b.exe", 10))); // an embedded NUL
}

TEST(StartAtSignIn, AValueStartsThisExeOnlyWhenItsProgramIsThisPath) {
    const std::string exe = "C:\\Program Files\\\xC3\x84pfel\\Velquin-x64.exe";
    struct Case {
        std::string data;
        bool starts;
    } cases[] = {
        {*runCommandFor(exe), true},
        {"\"C:\\PROGRAM FILES\\\xC3\xA4PFEL\\velquin-x64.EXE\" --background", true}, // case, non-ASCII too
        {"  \"" + exe + "\"", true},
        {"\"C:\\Program Files\\\xC3\x84pfel\\Velquin-x86.exe\" --background", false}, // the other build
        {"\"D:\\Old\\Velquin-x64.exe\" --background", false},                         // a moved copy
        {"C:\\Program Files\\\xC3\x84pfel\\Velquin-x64.exe --background", false}, // unquoted: "C:\Program"
        {"C:\\V.exe --background", false},
        {"\"" + exe, false}, // never closed
        {"", false},
        {"   ", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runValueStartsExe(c.data, exe), c.starts) << c.data;
    EXPECT_TRUE(runValueStartsExe("C:\\V.exe --background", "c:\\v.exe"));
    EXPECT_FALSE(runValueStartsExe("\"\" --background", ""));
}

TEST(StartAtSignIn, OnlyTheFlagAfterTheProgramNameMeansASignInStart) {
    struct Case {
        std::vector<std::string> args;
        bool background;
    } cases[] = {
        {{"Velquin-x64.exe"}, false},
        {{"Velquin-x64.exe", "--background"}, true},
        {{"Velquin-x64.exe", "--other", "--background"}, true},
        {{"--background"}, false}, // a program that happens to be named so
        {{"Velquin-x64.exe", "--Background"}, false},
        {{"Velquin-x64.exe", "--background=1"}, false},
        {{}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(startsInBackground(c.args), c.background) << (c.args.empty() ? "" : c.args.back());
}

} // namespace
} // namespace velquin
