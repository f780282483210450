// The one writer of whole files: the target holds the old bytes or all of the new ones, and no
// temporary file outlives a write, whichever way the temporary file is named.
#include "fakes.h"
#include "service/atomic_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <vector>

namespace velquin {
namespace {

namespace fs = std::filesystem;

// Written directly, not through the writer under test.
void put(const fs::path& p, std::string_view bytes) {
    // Binary mode keeps line ends as given, and trunc drops earlier content. The stream closes on
    // return, so the bytes can be read back at once.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Names of files and folders directly inside, without descending. A set is used because a
// directory iterator gives no fixed order.
std::set<std::string> listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(pathToUtf8(e.path().filename()));
    return names;
}

#ifndef _WIN32
fs::perms modeOf(const fs::path& p) {
    return fs::status(p).permissions() & fs::perms::mask;
}
#endif

constexpr TempName kBothNames[] = {TempName::fixed, TempName::unique};

TEST(ReplaceFile, WritesReplacesAndLeavesOnlyTheTarget) {
    using namespace std::string_view_literals;
    // One MiB of a pattern that repeats every 251 bytes. That length does not divide any
    // power-of-two block size, so a block lost, repeated or misplaced would show.
    std::string large(1 << 20, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 31 % 251);
    // The order matters, as all four go to the same target: the later ones are shorter than the
    // large one, so any old tail left behind would be noticed.
    const std::string_view writes[] = {"first", large, "\0with\0NULs\r\n"sv, ""};
    for (const TempName name : kBothNames) {
        SCOPED_TRACE(name == TempName::fixed ? "fixed" : "unique");
        fakes::TempFolder tmp;
        const fs::path target = tmp.path / "state.json";
        for (const std::string_view bytes : writes) {
            ASSERT_TRUE(replaceFile(target, bytes, name));
            EXPECT_EQ(fakes::readFile(target), bytes);
            EXPECT_EQ(listing(tmp.path), std::set<std::string>{"state.json"}) << "no temporary file left";
#ifndef _WIN32
            // Read and write for the owner and nothing for anyone else, after the first write as
            // well as after each replacement.
            EXPECT_EQ(modeOf(target), fs::perms::owner_read | fs::perms::owner_write);
#endif
        }
    }
}

// The fixed name is the target's name plus ".tmp", so the leftover is used up by the write. The
// unique name is a different one, so the leftover stays with its content.
TEST(ReplaceFile, TheFixedNameTakesOverALeftoverAndTheUniqueOneLeavesItAlone) {
    struct Case {
        TempName name;
        std::set<std::string> after;
    };
    const Case cases[] = {
        {TempName::fixed, {"session.json"}},
        {TempName::unique, {"session.json", "session.json.tmp"}},
    };
    for (const Case& c : cases) {
        fakes::TempFolder tmp;
        const fs::path target = tmp.path / "session.json";
        const fs::path leftover = tmp.path / "session.json.tmp";
        // Longer than "new" on purpose: if the leftover were reused without being emptied, its
        // tail would end up in the target.
        put(leftover, "a longer leftover of an earlier run");
#ifndef _WIN32
        // Wider than the mode expected below, so a target that inherited it would be caught.
        fs::permissions(leftover, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
#endif
        ASSERT_TRUE(replaceFile(target, "new", c.name));
        EXPECT_EQ(fakes::readFile(target), "new");
        EXPECT_EQ(listing(tmp.path), c.after);
#ifndef _WIN32
        EXPECT_EQ(modeOf(target), fs::perms::owner_read | fs::perms::owner_write)
            << "not the leftover's mode";
#endif
        if (c.name == TempName::unique) {
            EXPECT_EQ(fakes::readFile(leftover), "a longer leftover of an earlier run");
        }
    }
}

TEST(ReplaceFile, AFailureLeavesTheTargetAndTheFolderAsTheyWere) {
    const std::vector<TempName> both(std::begin(kBothNames), std::end(kBothNames));
    // make prepares the folder and returns the target. It runs before the state is recorded, so
    // what it creates counts as the state to be kept.
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path& folder)> make; // the target
        std::vector<TempName> names;                          // the namings it fails with
    };
    const Case cases[] = {
        {"the target is a folder (the rename fails)",
         [](const fs::path& folder) {
             // A file cannot be renamed over a folder. The inner folder gives the later check of
             // the contents something to find.
             fs::create_directories(folder / "taken" / "inside");
             return folder / "taken";
         },
         both},
        {"the folder does not exist", [](const fs::path& folder) { return folder / "missing" / "file"; },
         both},
        {"no file name", [](const fs::path& folder) { return folder / ""; }, both},
        {"the fixed temporary name is taken by a folder",
         [](const fs::path& folder) {
             // The target is an ordinary file with old bytes; only its ".tmp" sibling is blocked.
             // A unique name avoids that sibling, so this case lists the fixed naming alone.
             put(folder / "kept", "old");
             fs::create_directories(folder / "kept.tmp" / "inside");
             return folder / "kept";
         },
         {TempName::fixed}},
#ifndef _WIN32
        // A name just short of the system's limit of 255 bytes: the file exists, no temporary
        // sibling can.
        {"no room for the temporary name",
         [](const fs::path& folder) {
             // 252 bytes fit the limit, but ".tmp" adds 4 and makes 256, one too many.
             const fs::path target = folder / std::string(252, 'n');
             put(target, "old");
             return target;
         },
         both},
#endif
    };
    for (const Case& c : cases) {
        for (const TempName name : c.names) {
            SCOPED_TRACE(std::string(c.name) + (name == TempName::fixed ? ", fixed" : ", unique"));
            fakes::TempFolder tmp;
            const fs::path target = c.make(tmp.path);
            const auto before = listing(tmp.path);
            // The target may be missing or a folder, so its bytes are read only if it is a regular
            // file, and its entries are listed only if it is a folder.
            const std::string old = fs::is_regular_file(target) ? fakes::readFile(target) : "";
            const auto inside = fs::is_directory(target) ? listing(target) : std::set<std::string>();

            auto written = replaceFile(target, "new bytes", name);
            ASSERT_FALSE(written);
            EXPECT_EQ(written.error().kind, ErrorKind::file);
            // The message must name the target, the path the caller knows.
            EXPECT_NE(written.error().text.find(pathToUtf8(target)), std::string::npos)
                << written.error().text;
            // An equal listing also shows that a temporary file already written before a failed
            // rename was removed again.
            EXPECT_EQ(listing(tmp.path), before);
            if (fs::is_regular_file(target)) {
                EXPECT_EQ(fakes::readFile(target), old);
            }
            if (fs::is_directory(target)) {
                EXPECT_EQ(listing(target), inside);
            }
        }
    }
}

} // namespace
} // namespace velquin
