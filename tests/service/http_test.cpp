// The raw header block of a response, as the WinHTTP transport hands it over, read into headers.
#include "service/http.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using namespace velquin;

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs pairsOf(const HttpHeaders& headers) {
    Pairs out;
    for (const auto& h : headers)
        out.emplace_back(h.name, h.value);
    return out;
}

TEST(RawHeaders, SkipTheStatusLineAndKeepRepeatedHeadersInOrder) {
    struct Case {
        const char* raw;
        Pairs expected;
    };
    const Case cases[] = {
        {"", {}},
        {"HTTP/1.1 204 No Content\r\n\r\n", {}},
        // The first line is the status line, whatever it looks like.
        {"Set-Cookie: a=1\r\nSet-Cookie: b=2\r\n", {{"Set-Cookie", "b=2"}}},
        {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nSet-Cookie: a=1; Path=/\r\n"
         "set-cookie: b=2\r\n\r\n",
         {{"Content-Type", "application/json"}, {"Set-Cookie", "a=1; Path=/"}, {"set-cookie", "b=2"}}},
        // Blanks around a value go, those inside stay; a value may hold colons or be empty.
        {"HTTP/1.1 303 See Other\r\nLocation: \t /login/?next=a:b \t\r\nX-Empty:\r\nX-Blank:  \r\n",
         {{"Location", "/login/?next=a:b"}, {"X-Empty", ""}, {"X-Blank", ""}}},
        // Lines without a name are no headers; the last line needs no CRLF.
        {"HTTP/1.1 200 OK\r\nnot a header\r\n: orphan\r\n\r\nB: 2", {{"B", "2"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pairsOf(parseRawHeaders(c.raw)), c.expected) << c.raw;

    const HttpHeaders h =
        parseRawHeaders("HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nX: y\r\nSET-COOKIE: b=2\r\n");
    EXPECT_EQ(headerValues(h, "set-cookie"), (std::vector<std::string>{"a=1", "b=2"}));
    EXPECT_EQ(headerValue(h, "Set-Cookie"), "a=1");
}

} // namespace
