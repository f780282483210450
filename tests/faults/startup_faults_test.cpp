// What the client finds on disk at start-up is outside input too: a session file that is
// damaged, empty, far too large or not a file at all, a state folder that cannot be written, an
// icon cache folder full of junk. None of it may stop the client; at worst it starts signed out
// or loses only what it would have stored.
#include "icons/icon_store.h"
#include "tests/icons/icon_fakes.h"
#include "tests/service/fakes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace {

namespace fs = std::filesystem;
using namespace velquin;

// Puts bad files under a fakes::Rig's folder, runs the client or the icon store over them, and
// checks both what was sent and what is left on disk. Answers are queued on rig.service in the
// order the requests will come, and cookieOf reads requests back by position, so an added call
// shifts the indexes after it. The session tests compare the cookies sent in one run with what
// storedSid finds in the file. The icon test loads through one store, then through a second one to
// show that the files written by the first are enough.
const char* kSessionAnswer = R"({"ok":true,"csrf":"t1"})";

// Goes through encodeSessionCookies, so a planted session has the client's own encoding and
// storedSid can read it back.
std::string sealedSession(std::string_view value) {
    persistedCookie sid;
    sid.Name = "sid";
    sid.Value = std::string(value);
    sid.Path = "/";
    return fakes::seal(*encodeSessionCookies({sid}));
}

// Throws through at() when fewer than i + 1 requests were sent, so a missing request fails the
// test instead of reading past the end.
std::string cookieOf(fakes::Service& svc, std::size_t i) {
    return headerValue(svc.requests().at(i).headers, "Cookie");
}

// The cookies the file holds, read as the client reads it; empty when it holds none.
std::string storedSid(const fs::path& file) {
    std::error_code ec;
    // The error_code form reports a path below a plain file as not regular instead of throwing,
    // which the cases with a file in the way rely on.
    if (!fs::is_regular_file(file, ec)) return {};
    const auto opened = openSessionBytes(fakes::protection(std::make_shared<fakes::Protection>()),
                                         fakes::readFile(file));
    if (!opened) return {};
    const auto cookies = decodeSessionCookies(*opened);
    if (!cookies) return {};
    for (const auto& c : *cookies)
        if (c.Name == "sid") return c.Value;
    return {};
}

TEST(StartUpFaults, ABadSessionFileMeansSignedOutAndIsReplacedByTheNextSession) {
    // Plain JSON, not sealed. It is 41 bytes long, so the half-way cut keeps 20 and breaks off
    // inside the second key, after "valu.
    const std::string valid = R"([{"name":"sid","value":"old","path":"/"}])";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        bool replaced; // the next session is stored in its place
    };
    // The random bytes are given their length, 11, because they begin with a NUL, where a plain C
    // string would end.
    const Case cases[] = {
        {"random bytes", [](const fs::path& p) { fakes::writeFile(p, std::string("\x00\xff\x13garbage\x80", 11)); },
         true},
        {"sealed, but not JSON", [](const fs::path& p) { fakes::writeFile(p, fakes::seal("not json {")); }, true},
        {"sealed JSON of another shape",
         [](const fs::path& p) { fakes::writeFile(p, fakes::seal(R"({"name":"sid","value":"old"})")); }, true},
        {"cut off half way", [valid](const fs::path& p) { fakes::writeFile(p, valid.substr(0, valid.size() / 2)); },
         true},
        {"sealed for someone else", [](const fs::path& p) { fakes::writeFile(p, "SEALED2:" + sealedSession("old")); },
         true},
        {"empty", [](const fs::path& p) { fakes::writeFile(p, ""); }, true},
        // A cookie the client would accept, behind 20 MiB it never wrote: not read at all.
        {"20 MiB", [valid](const fs::path& p) { fakes::writeFile(p, valid + std::string(20 << 20, ' ')); }, true},
        {"a folder in its place",
         [](const fs::path& p) {
             // A folder with content can be neither replaced by a rename nor deleted by a plain
             // remove; the note inside would reveal a recursive removal.
             fs::create_directories(p / "inside");
             fakes::writeFile(p / "inside" / "note", "mine");
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so request positions start again at 0 and no file carries over.
        fakes::Rig rig;
        fs::create_directories(rig.sessionFile().parent_path());
        c.make(rig.sessionFile());
        // Must come after make, so that the client starts over the damaged file.
        auto client = rig.client();
        EXPECT_TRUE(client->csrfToken().empty());

        // The cookie arrives with the answer to request 0, so that request goes out without one
        // and request 1 is the first to carry sid=fresh.
        rig.service->push(fakes::json(200, kSessionAnswer, {{"Set-Cookie", "sid=fresh; Path=/"}}));
        rig.service->push(fakes::json(200, R"({"ok":true,"items":[]})"));
        ASSERT_TRUE(client->resume());
        EXPECT_EQ(cookieOf(*rig.service, 0), "") << "nothing of the damaged file is sent";
        ASSERT_TRUE(client->api("list"));
        EXPECT_EQ(cookieOf(*rig.service, 1), "sid=fresh") << "the session of this run works";

        if (c.replaced) {
            EXPECT_EQ(storedSid(rig.sessionFile()), "fresh");
            // JSON allows trailing spaces, so storedSid alone could pass with the 20 MiB of
            // padding still there; the size shows that the old content is gone.
            EXPECT_LT(fs::file_size(rig.sessionFile()), 4096u);
            // The second client shares only the rig with the first, so the cookie in request 2 has
            // to come from the stored file.
            auto restarted = rig.client();
            rig.service->push(fakes::json(200, kSessionAnswer));
            ASSERT_TRUE(restarted->resume());
            EXPECT_EQ(cookieOf(*rig.service, 2), "sid=fresh") << "and survives a restart";
        } else {
            EXPECT_EQ(fakes::readFile(rig.sessionFile() / "inside" / "note"), "mine") << "nothing of it is removed";
        }
    }
}

TEST(StartUpFaults, AStateFolderThatCannotBeWrittenLosesOnlyPersistence) {
    struct Case {
        const char* name;
        std::function<void(fakes::Rig&)> make;
        std::string storedAfter; // the session the file holds afterwards ("" none)
    };
    const Case cases[] = {
        {"the state folder is a file",
         [](fakes::Rig& rig) { fakes::writeFile(rig.folder.path / "Velquin", "in the way"); }, ""},
        {"the state folder's parent is a file",
         [](fakes::Rig& rig) {
             // The folder has to go first, since a file cannot be written where a directory
             // stands.
             fs::remove_all(rig.folder.path);
             fakes::writeFile(rig.folder.path, "in the way");
         },
         ""},
        {"the temporary file cannot be made",
         [](fakes::Rig& rig) {
             fs::create_directories(rig.sessionFile().parent_path());
             fakes::writeFile(rig.sessionFile(), sealedSession("old"));
             // Relies on the temporary file being named after the session file plus ".tmp". If the
             // client's naming changes, this folder blocks nothing and "old" is overwritten.
             fs::create_directories(fs::path(rig.sessionFile().string() + ".tmp") / "inside");
         },
         "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::Rig rig;
        c.make(rig);
        auto client = rig.client();

        rig.service->push(fakes::json(200, kSessionAnswer, {{"Set-Cookie", "sid=fresh; Path=/"}}));
        rig.service->push(fakes::json(200, R"({"ok":true,"items":[]})"));
        // Answers request 2, the second list call, so the changed cookie first shows in request 3.
        rig.service->push(fakes::json(200, R"({"ok":true,"items":[]})", {{"Set-Cookie", "sid=newer; Path=/"}}));
        rig.service->push(fakes::json(200, R"({"ok":true,"items":[]})"));
        ASSERT_TRUE(client->resume());
        ASSERT_TRUE(client->api("list"));
        // Request 0 is left unchecked because the cases differ there: the last one starts with a
        // readable session on disk.
        EXPECT_EQ(cookieOf(*rig.service, 1), "sid=fresh");
        ASSERT_TRUE(client->api("list"));
        ASSERT_TRUE(client->api("list"));
        EXPECT_EQ(cookieOf(*rig.service, 3), "sid=newer") << "cookies live on in memory for this run";
        EXPECT_EQ(storedSid(rig.sessionFile()), c.storedAfter) << "the stored session is as it was";
        // Clearing has to cope with the same blocked paths, and the token is dropped even so.
        client->clearCookies();
        EXPECT_TRUE(client->csrfToken().empty());
    }
    {
        // No request is made here, so this covers what merely starting a client does to the file
        // in the way.
        fakes::Rig rig;
        fakes::writeFile(rig.folder.path / "Velquin", "in the way");
        auto client = rig.client();
        EXPECT_EQ(fakes::readFile(rig.folder.path / "Velquin"), "in the way") << "the file in the way is left alone";
    }
}

TEST(StartUpFaults, AnIconCacheFullOfJunkStillServesIconsAndKeepsItsBound) {
    fakes::Rig rig;
    auto client = rig.client();
    auto store = newIconStore(*client, IconStoreOptions{iconfakes::solidDecoder(), iconfakes::testSha256()});
    const fs::path dir = store->dir;
    // A directory with the cache's own extension, and not empty: trimming has to pass over it, and
    // the count below leaves it out.
    fs::create_directories(dir / "folder.img" / "inside");
    iconfakes::writeFile(dir / "notes.txt", "mine");
    iconfakes::writeFile(dir / ".icon-leftover", "half a download");
    for (int i = 0; i < 520; ++i) {
        const fs::path junk = dir / ("junk-" + std::to_string(i) + ".img");
        iconfakes::writeFile(junk, i % 3 == 0 ? std::string() : "not a picture " + std::to_string(i));
        // Ages run from 30 days for junk-0 to 549 days for junk-519, which fixes the order in
        // which trimming should remove them.
        iconfakes::setAge(junk, std::chrono::hours(24 * (30 + i)));
    }
    // The cache files the first two icons will use hold junk of their own.
    const auto cacheFile = [&](std::string_view reference) {
        // Resolves the reference against the client's origin before asking for the path, so the
        // junk lands in the very files that load will look up.
        return store->cachePath(*resolveIconURL(reference, client->origin));
    };
    iconfakes::writeFile(cacheFile("/icons/a.png"), "\x89PNG but nothing after");
    std::string huge = iconfakes::pngHeader(2, 2);
    // The header is well formed and the size is one byte over the limit, so size is what rules
    // this file out. Its width of 2 also differs from the 5 the service will send.
    huge.resize(kMaxIconBytes + 1, '\0');
    iconfakes::writeFile(cacheFile("/icons/b.png"), huge);

    // The widths differ from one another, so an image mixed up with another icon's, or taken from
    // the junk, fails the width check.
    const std::vector<std::pair<std::string, std::uint32_t>> icons = {
        {"/icons/a.png", 4}, {"/icons/b.png", 5}, {"/icons/c.png", 6}};
    for (const auto& [reference, width] : icons)
        rig.service->push(fakes::json(200, iconfakes::pngHeader(width, 2)));
    for (const auto& [reference, width] : icons) {
        SCOPED_TRACE(reference);
        auto image = store->load(backgroundContext(), reference);
        ASSERT_TRUE(image) << image.error().text;
        EXPECT_EQ(image->width, static_cast<int>(width));
        EXPECT_EQ(iconfakes::readFile(cacheFile(reference)), iconfakes::pngHeader(width, 2));
    }
    // Three requests for three icons: the junk under a.png and b.png was not served, and no icon
    // was fetched twice.
    EXPECT_EQ(rig.service->requests().size(), icons.size());

    std::size_t imgFiles = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == ".img") ++imgFiles;
    // There were 520 junk files, and the three icons bring the total to 523, so reaching the bound
    // means junk was removed.
    EXPECT_EQ(imgFiles, kMaxIconCacheFiles);
    EXPECT_TRUE(fs::is_directory(dir / "folder.img" / "inside"));
    EXPECT_EQ(iconfakes::readFile(dir / "notes.txt"), "mine");
    EXPECT_TRUE(fs::exists(dir / "junk-0.img")) << "the newest junk stays within the bound";
    EXPECT_FALSE(fs::exists(dir / "junk-519.img")) << "the oldest goes first";

    // And the whole cache served from disk on the next run, without the network.
    auto again = newIconStore(*client, IconStoreOptions{iconfakes::solidDecoder(), iconfakes::testSha256()});
    // No answers are queued for this round, and the request count must still be 3 afterwards.
    for (const auto& [reference, width] : icons)
        EXPECT_TRUE(again->load(backgroundContext(), reference)) << reference;
    EXPECT_EQ(rig.service->requests().size(), icons.size());
}

} // namespace
