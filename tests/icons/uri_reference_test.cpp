// RFC 3986 references: the RFC's own resolution examples, what the parser refuses, and the
// icon rule on top (https only, a host, no user information, no fragment).
#include "icons/icon_store.h"
#include "icons/uri_reference.h"

#include <gtest/gtest.h>

namespace {

using namespace velquin;

std::string resolved(std::string_view base, std::string_view ref) {
    auto b = parseUriReference(base);
    auto r = parseUriReference(ref);
    if (!b) return "base error: " + b.error().text;
    if (!r) return "ref error: " + r.error().text;
    return recompose(resolveReference(*b, *r));
}

struct Example {
    const char* ref;
    const char* target;
};

// RFC 3986 section 5.4.1 and 5.4.2, base "http://a/b/c/d;p?q".
const Example kRfcExamples[] = {
    // Normal examples.
    {"g:h", "g:h"},
    {"g", "http://a/b/c/g"},
    {"./g", "http://a/b/c/g"},
    {"g/", "http://a/b/c/g/"},
    {"/g", "http://a/g"},
    {"//g", "http://g"},
    {"?y", "http://a/b/c/d;p?y"},
    {"g?y", "http://a/b/c/g?y"},
    {"#s", "http://a/b/c/d;p?q#s"},
    {"g#s", "http://a/b/c/g#s"},
    {"g?y#s", "http://a/b/c/g?y#s"},
    {";x", "http://a/b/c/;x"},
    {"g;x", "http://a/b/c/g;x"},
    {"g;x?y#s", "http://a/b/c/g;x?y#s"},
    {"", "http://a/b/c/d;p?q"},
    {".", "http://a/b/c/"},
    {"./", "http://a/b/c/"},
    {"..", "http://a/b/"},
    {"../", "http://a/b/"},
    {"../g", "http://a/b/g"},
    {"../..", "http://a/"},
    {"../../", "http://a/"},
    {"../../g", "http://a/g"},
    // Abnormal examples.
    {"../../../g", "http://a/g"},
    {"../../../../g", "http://a/g"},
    {"/./g", "http://a/g"},
    {"/../g", "http://a/g"},
    {"g.", "http://a/b/c/g."},
    {".g", "http://a/b/c/.g"},
    {"g..", "http://a/b/c/g.."},
    {"..g", "http://a/b/c/..g"},
    {"./../g", "http://a/b/g"},
    {"./g/.", "http://a/b/c/g/"},
    {"g/./h", "http://a/b/c/g/h"},
    {"g/../h", "http://a/b/c/h"},
    {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
    {"g;x=1/../y", "http://a/b/c/y"},
    {"g?y/./x", "http://a/b/c/g?y/./x"},
    {"g?y/../x", "http://a/b/c/g?y/../x"},
    {"g#s/./x", "http://a/b/c/g#s/./x"},
    {"g#s/../x", "http://a/b/c/g#s/../x"},
    {"http:g", "http:g"}, // strict parsers keep the scheme
};

TEST(UriReference, ResolvesTheRfcExamples) {
    for (const Example& e : kRfcExamples)
        EXPECT_EQ(resolved("http://a/b/c/d;p?q", e.ref), e.target) << "reference " << e.ref;
}

TEST(UriReference, RemovesDotSegmentsAsTheRfcShows) {
    EXPECT_EQ(removeDotSegments("/a/b/c/./../../g"), "/a/g");
    EXPECT_EQ(removeDotSegments("mid/content=5/../6"), "mid/6");
    EXPECT_EQ(removeDotSegments("/.."), "/");
    EXPECT_EQ(removeDotSegments("a/.."), "/");
}

TEST(UriReference, SplitsTheComponents) {
    auto u = parseUriReference("HTTPS://User:Pw@[2001:DB8::1]:8443/p/a%2fb?q=1/2?#f/g");
    ASSERT_TRUE(u) << u.error().text;
    EXPECT_EQ(u->scheme, "https");
    EXPECT_TRUE(u->hasAuthority);
    EXPECT_EQ(u->userInfo, "User:Pw");
    EXPECT_EQ(u->host, "[2001:db8::1]");
    EXPECT_EQ(u->port, "8443");
    EXPECT_EQ(u->path, "/p/a%2Fb");
    EXPECT_EQ(u->query, "q=1/2?");
    EXPECT_EQ(u->fragment, "f/g");

    auto bare = parseUriReference("x/y");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->scheme);
    EXPECT_FALSE(bare->hasAuthority);
    EXPECT_FALSE(bare->query);
    EXPECT_FALSE(bare->fragment);
}

TEST(UriReference, EscapesBytesTheGrammarHasNoPlaceFor) {
    auto u = parseUriReference("/a b/\xC3\xBC.png?x=<y>#{z}");
    ASSERT_TRUE(u) << u.error().text;
    EXPECT_EQ(recompose(*u), "/a%20b/%C3%BC.png?x=%3Cy%3E#%7Bz%7D");
}

TEST(UriReference, RefusesWhatDoesNotParse) {
    for (const char* text : {
             "https://h/%zz",                // not an escape
             "https://h/%4",                 // cut-off escape
             "https://h/a\x01",              // control character
             "https://h/a\x7F",              // DEL
             "1https://h/",                  // scheme must start with a letter
             "ht tp://h/",                   // nor contain a space
             "a@b:c",                        // a colon in the first segment of a relative path
             "https://ex ample.test/",       // space in the host
             "https://h\xC3\xA9.test/",      // a raw non-ASCII host
             "https://h:99999/",             // port beyond 65535
             "https://h:8a/",                // port not a number
             "https://[::1/",                // unclosed IP literal
             "https://[fe80::1%25eth0]/",    // zone identifiers are not supported
             "https://[1:2:3:4:5:6:7:8:9]/", // nine groups
             "https://[v1.x]/",              // IPvFuture
             "https://a@b@c/",               // "@" inside user information
         }) {
        EXPECT_FALSE(parseUriReference(text)) << text;
    }
    EXPECT_TRUE(parseUriReference("https://[::ffff:127.0.0.1]:1/"));
    EXPECT_TRUE(parseUriReference("https://[::]/"));
}

constexpr std::string_view kOrigin = "https://svc.example.test:8443";

TEST(ResolveIconURL, LandsOnTheServiceOriginOrKeepsItsOwn) {
    const Example cases[] = {
        {"/icons/a.png", "https://svc.example.test:8443/icons/a.png"},
        {"  icons/a.png\n", "https://svc.example.test:8443/icons/a.png"},
        {"https://svc.example.test:8443/icons/a.png", "https://svc.example.test:8443/icons/a.png"},
        {"HTTPS://SVC.Example.Test:8443/icons/a.png", "https://svc.example.test:8443/icons/a.png"},
        {"/icons/a.png#one", "https://svc.example.test:8443/icons/a.png"},
        {"/icons/a.png#two", "https://svc.example.test:8443/icons/a.png"},
        {"/x/./y/../../icons/./a.png", "https://svc.example.test:8443/icons/a.png"},
        {"../../../icons/a.png", "https://svc.example.test:8443/icons/a.png"},
        {"?v=2", "https://svc.example.test:8443/?v=2"},
        {"//cdn.example.test/logo.png", "https://cdn.example.test/logo.png"},
        {"https://cdn.example.test:443/logo.png", "https://cdn.example.test/logo.png"},
        {"https://cdn.example.test", "https://cdn.example.test/"},
        {"https://cdn.example.test/a b.png", "https://cdn.example.test/a%20b.png"},
        {"https://[::1]:9/i.png", "https://[::1]:9/i.png"},
    };
    for (const Example& c : cases) {
        auto url = resolveIconURL(c.ref, kOrigin);
        ASSERT_TRUE(url) << c.ref << ": " << url.error().text;
        EXPECT_EQ(*url, c.target) << c.ref;
    }
}

TEST(ResolveIconURL, RefusesWhatIsNotPlainHttps) {
    for (const char* ref : {
             "http://svc.example.test:8443/icons/a.png",
             "https://user:pass@svc.example.test:8443/icons/a.png",
             "https://@svc.example.test/icons/a.png",
             "https:///icons/a.png",
             "https:icons/a.png",
             "data:image/png;base64,iVBORw0KGgo=",
             "javascript:alert(1)",
             "file:///C:/icons/a.png",
             "ftp://svc.example.test/a.png",
         }) {
        auto url = resolveIconURL(ref, kOrigin);
        ASSERT_FALSE(url) << ref << " gave " << *url;
        EXPECT_EQ(url.error().text, kUnsupportedImageURL) << ref;
    }
}

TEST(ResolveIconURL, HandsBackParseErrors) {
    auto url = resolveIconURL("/icons/%zz.png", kOrigin);
    ASSERT_FALSE(url);
    EXPECT_NE(url.error().text, kUnsupportedImageURL);
    EXPECT_FALSE(resolveIconURL("https://cdn.example.test:70000/a.png", kOrigin));
}

TEST(RedirectTarget, FollowsOnlyToPlainHttps) {
    const std::string from = "https://cdn.example.test/a/b.png?x#frag";
    EXPECT_EQ(redirectTarget(from, "c.png").value_or("?"), "https://cdn.example.test/a/c.png");
    EXPECT_EQ(redirectTarget(from, "/z/../y.png#f").value_or("?"), "https://cdn.example.test/y.png");
    EXPECT_EQ(redirectTarget(from, "//other.test/y.png").value_or("?"), "https://other.test/y.png");
    for (const char* bad : {"http://cdn.example.test/a.png", "https://u@cdn.example.test/a.png",
                            "https://u:p@cdn.example.test/a.png", "https:///a.png", "https://h/%zz"}) {
        auto next = redirectTarget(from, bad);
        ASSERT_FALSE(next) << bad;
        EXPECT_EQ(next.error().text, kUnsupportedImageRedirect) << bad;
    }
}

} // namespace
