/*
 * These tests pin down the app lock from the PIN's derived key up to the lock's state changes. A
 * PIN, a salt and an iteration count go through an injected derivation function into a verifier,
 * which is encoded as a binary record, sealed, and carried as hex text in the device preferences.
 * The second half feeds inputs and made-up times to the lock and its wrong-PIN count, so nothing
 * sleeps. Clocks, data protection, timing and consent are passed in as values or callables, and
 * the lock and its preferences are plain objects that each test owns and steps in order.
 */
#include "session/app_lock.h"

#include "pbkdf2_rig.h"
#include "service/ascii.h"
#include "session/device_prefs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace velquin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// ---- PBKDF2 ----

// RFC 7914, section 11: PBKDF2-HMAC-SHA256 with the password "passwd" and "Password".
TEST(AppLockPbkdf2, GivesTheKnownAnswers) {
    struct Case {
        std::string_view password, salt;
        std::uint32_t iterations;
        std::string_view hex;
    };
    // The two rows differ in every input, and one of them has an iteration count of 1, where the
    // result is the first HMAC round alone. The other runs the repeated rounds too.
    const Case cases[] = {
        {"passwd", "salt", 1,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"Password", "NaCl", 80000,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
    };
    const Pbkdf2 derive = locktest::testPbkdf2();
    for (const Case& c : cases) {
        // 64 bytes are two SHA-256 outputs of 32 bytes, so the second block, with its own block
        // index, is checked as well. In hex that makes the 128 digits of each expected string.
        const std::optional<Secret> key = derive(c.password, c.salt, c.iterations, 64);
        ASSERT_TRUE(key) << c.password;
        EXPECT_EQ(hexLower(key->view()), c.hex) << c.password;
    }
}

// ---- The verifier ----

PinVerifier sampleVerifier() {
    // Salt and key are filled with different bytes, so a decoder that mixed up the two fields
    // would not compare equal. The count is not a multiple of 10,000: a record has to carry any
    // count in range, not just those chooseIterations gives.
    return PinVerifier{std::string(kPinSaltBytes, '\x5a'), 612'345,
                       Secret(std::string(kPinKeyBytes, '\xa7'))};
}

// Compares the salt, the count and the key, the three values sampleVerifier sets, so a round trip
// that loses any one of them fails.
bool sameVerifier(const PinVerifier& a, const PinVerifier& b) {
    return a.salt == b.salt && a.iterations == b.iterations && a.key == b.key;
}

// Encoding and decoding must be exact inverses, since the key can be compared again only with the
// same salt and count beside it.
TEST(AppLockVerifier, ARecordReadsBackAsWritten) {
    const PinVerifier v = sampleVerifier();
    const Secret bytes = encodeVerifier(v);
    const std::optional<PinVerifier> back = decodeVerifier(bytes.view());
    ASSERT_TRUE(back);
    EXPECT_TRUE(sameVerifier(*back, v));
}

// A record cut short, lengthened, or with any field out of shape is no verifier at all: the lock
// must never take a damaged record for one that any PIN (or none) opens.
TEST(AppLockVerifier, ADamagedRecordIsRefused) {
    // The one good record from which each damaged one is made. The offsets below follow its
    // layout: magic from byte 0, version at 4, iteration count at 5 to 8, salt length at 9, salt
    // from 10, then the key length and the key.
    const std::string good(encodeVerifier(sampleVerifier()).view());
    std::vector<std::pair<std::string, std::string>> damaged;
    // Takes every proper prefix, from the empty string to the record less its last byte, so a cut
    // inside any field and on any field boundary is covered.
    for (std::size_t n = 0; n < good.size(); ++n)
        damaged.emplace_back("cut to " + std::to_string(n), good.substr(0, n));
    // The extra byte is a zero, which a decoder that stopped after the last field would pass over.
    // The length has to match exactly.
    damaged.emplace_back("a byte more", good + '\0');
    // Works on a copy, so each entry has one wrong byte and a refusal can be put down to that byte
    // alone. The offset must lie inside the record, because operator[] does not check it.
    const auto with = [&good](std::size_t at, char c) {
        std::string s = good;
        s[at] = c;
        return s;
    };
    damaged.emplace_back("other magic", with(0, 'X'));
    damaged.emplace_back("version 2", with(4, '\x02'));
    damaged.emplace_back("version 0", with(4, '\x00'));
    // The four bytes are the count with the high byte first: 0x000927bf is 599,999. The explicit
    // length 4 is needed because the literal starts with a zero byte; without it the string would
    // be empty and the replace would delete the field instead.
    damaged.emplace_back("too few iterations",
                         std::string(good).replace(5, 4, std::string("\0\x09\x27\xbf", 4)));
    // Changes only the count's high byte, turning 612,345 (0x000957f9) into 0xff0957f9, more than
    // four thousand million. Without an upper limit, such a record would make a single PIN check
    // run for a very long time.
    damaged.emplace_back("too many iterations", with(5, '\xff'));
    // Only the length byte changes here, not the salt itself, so the stated size no longer agrees
    // with the bytes that follow it.
    damaged.emplace_back("a salt of 15", with(9, '\x0f'));
    damaged.emplace_back("a salt of 17", with(9, '\x11'));
    // The key's length byte comes right after the salt, hence 10 + kPinSaltBytes. One below and
    // one above the true size show that just the exact size is taken.
    damaged.emplace_back("a key of 31", with(10 + kPinSaltBytes, '\x1f'));
    damaged.emplace_back("a key of 33", with(10 + kPinSaltBytes, '\x21'));
    for (const auto& [what, bytes] : damaged)
        EXPECT_FALSE(decodeVerifier(bytes)) << what;
}

// A stand-in for DPAPI that really changes the bytes, so a record that skipped it would not read.
DataProtection scriptedProtection(bool unprotectFails = false) {
    DataProtection p;
    // XOR with a fixed byte is its own inverse, so unprotect gets the plain bytes back by applying
    // the same 0x33 again. The prefix lets unprotect tell its own output from other text.
    p.protect = [](std::string_view plain) -> Result<std::string> {
        std::string out = "sealed:";
        for (char c : plain)
            out += static_cast<char>(c ^ 0x33);
        return out;
    };
    p.unprotect = [unprotectFails](std::string_view sealed) -> Result<std::string> {
        // The prefix test comes before substr(7), which drops the seven characters of "sealed:"
        // and would throw on a shorter input. The flag is captured by value, as the lambda
        // outlives this call.
        if (unprotectFails || !sealed.starts_with("sealed:")) return std::unexpected(plainError("not ours"));
        std::string out;
        for (char c : sealed.substr(7))
            out += static_cast<char>(c ^ 0x33);
        return out;
    };
    return p;
}

// Follows a verifier through sealing, the hex text and the preferences file, then changes that
// text in one way at a time and expects openVerifier to give nothing back.
TEST(AppLockVerifier, IsSealedForDeviceJsonAndOpensOnlyWhole) {
    const DataProtection protection = scriptedProtection();
    const Result<std::string> sealed = sealVerifier(protection, sampleVerifier());
    ASSERT_TRUE(sealed);
    // Hex digits only, and nothing of the key in the clear.
    EXPECT_TRUE(std::all_of(sealed->begin(), sealed->end(), isHexDigit));
    // Looks for the key's own hex form inside the sealed text. It would be found if sealVerifier
    // wrote the record as hex without calling protect first.
    EXPECT_EQ(sealed->find(hexLower(std::string(kPinKeyBytes, '\xa7'))), std::string::npos);
    const std::optional<PinVerifier> opened = openVerifier(protection, *sealed);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(sameVerifier(*opened, sampleVerifier()));

    // The same record passes through device.json unchanged.
    DevicePrefs prefs;
    prefs.appLock.on = true;
    // The sealed text is stored as it is. The preferences decoder accepts the verifier only as hex
    // of even length, which is what sealVerifier produces.
    prefs.appLock.verifier = *sealed;
    EXPECT_TRUE(openVerifier(protection, decodeDevicePrefs(encodeDevicePrefs(prefs)).appLock.verifier));

    // Each row fails at a different stage: the hex text, the unprotect call, or the record inside.
    // The last row has no callables at all, so openVerifier must check for them before calling, as
    // an empty std::function throws.
    const struct {
        const char* what;
        std::string text;
        DataProtection protection;
    } refused[] = {
        {"empty", "", protection},
        {"odd length", sealed->substr(1), protection},
        {"not hex", "zz" + sealed->substr(2), protection},
        // The stand-in's sealed bytes are "sealed:" and the record: hex digit 14 is the record's first.
        {"the record's magic altered",
         sealed->substr(0, 14) + (sealed->at(14) == '0' ? "1" : "0") + sealed->substr(15), protection},
        {"protection refuses", *sealed, scriptedProtection(true)},
        {"no protection", *sealed, DataProtection{}},
    };
    for (const auto& r : refused)
        EXPECT_FALSE(openVerifier(r.protection, r.text)) << r.what;
}

TEST(AppLockVerifier, TheRightPinMatchesAndNoOtherDoes) {
    const Pbkdf2 derive = locktest::testPbkdf2();
    const std::string salt(kPinSaltBytes, '\x11');
    // Uses the smallest count that makeVerifier accepts, which keeps the real derivation quick and
    // checks that the lower limit itself is allowed.
    const std::optional<PinVerifier> v = makeVerifier(derive, Secret("246810"), salt, kMinPinIterations);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->iterations, kMinPinIterations);
    EXPECT_EQ(v->key.size(), kPinKeyBytes);
    EXPECT_TRUE(pinMatches(derive, *v, Secret("246810")));
    // The three wrong PINs are one with a different last digit, the right one with a digit added,
    // and an empty one. The longer one would match if the input were cut to six digits.
    for (const char* other : {"246811", "2468100", ""})
        EXPECT_FALSE(pinMatches(derive, *v, Secret(other))) << other;
    // Through the record and back, as device.json keeps it.
    const std::optional<PinVerifier> read = decodeVerifier(encodeVerifier(*v).view());
    ASSERT_TRUE(read);
    EXPECT_TRUE(pinMatches(derive, *read, Secret("246810")));
}

// The verifier derives with the count it holds (not a count of the day) and refuses to be made
// with too few rounds or a salt of the wrong size.
TEST(AppLockVerifier, DerivesWithItsOwnCountAndSalt) {
    std::vector<std::uint32_t> counts;
    std::vector<std::string> salts;
    // Records what each derivation is asked for and returns a key of the requested length filled
    // with the PIN's first character. That is enough for makeVerifier and pinMatches to agree on
    // one PIN; the test for an empty PIN keeps pin[0] from reading past the end.
    const Pbkdf2 recording = [&](std::string_view pin, std::string_view salt, std::uint32_t iterations,
                                 std::size_t length) -> std::optional<Secret> {
        counts.push_back(iterations);
        salts.emplace_back(salt);
        return Secret(std::string(length, pin.empty() ? '\0' : pin[0]));
    };
    const std::string salt(kPinSaltBytes, 's');
    const auto v = makeVerifier(recording, Secret("135790"), salt, 777'000);
    ASSERT_TRUE(v);
    EXPECT_TRUE(pinMatches(recording, *v, Secret("135790")));
    // Two entries are expected, the first from makeVerifier and the second from pinMatches. The
    // second shows that matching takes 777,000 from the verifier and not the minimum or a newly
    // chosen count.
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{777'000, 777'000}));
    EXPECT_EQ(salts, (std::vector<std::string>{salt, salt}));

    // One round below the floor is refused. The next check uses an allowed count and a salt one
    // byte short, so there the salt is the only reason to refuse.
    EXPECT_FALSE(makeVerifier(recording, Secret("135790"), salt, kMinPinIterations - 1));
    EXPECT_FALSE(makeVerifier(recording, Secret("135790"), salt.substr(1), kMinPinIterations));
    // A derivation that fails returns an empty optional. makeVerifier must then make no verifier,
    // and pinMatches must answer false: a failure never counts as a match.
    const Pbkdf2 refusing = [](std::string_view, std::string_view, std::uint32_t, std::size_t) {
        return std::optional<Secret>();
    };
    EXPECT_FALSE(makeVerifier(refusing, Secret("135790"), salt, kMinPinIterations));
    EXPECT_FALSE(pinMatches(refusing, *v, Secret("135790")));
}

// Differences at the first byte, at the last byte and in length must all count. The rows with a
// zero byte give explicit lengths, since a comparison that stopped at the zero would call "a\0c"
// and "a\0d" equal.
TEST(AppLockVerifier, ComparesEveryByte) {
    const struct {
        std::string_view a, b;
        bool equal;
    } cases[] = {
        {"", "", true},
        {"abc", "abc", true},
        {"abc", "abd", false},
        {"abc", "xbc", false},
        {"abc", "ab", false},
        {"ab", "abc", false},
        {std::string_view("a\0c", 3), std::string_view("a\0d", 3), false},
        {std::string_view("a\0c", 3), "a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(constantTimeEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

// The count makes one check take about 100 ms on the machine that measured it, rounded up to a
// step, and never falls below the floor however fast the machine.
TEST(AppLockVerifier, ChoosesTheIterationsFromOneMeasurement) {
    // The measured time is for 100,000 rounds, and the count is 100 ms divided by it, times
    // 100,000. At 12.345 ms that gives about 810,045, which rounds up to 820,000. At 20 ms it
    // gives 500,000, below the floor. At 1 ns it gives 10,000,000,000,000, far beyond 32 bits, so
    // the limit has to be applied before narrowing.
    const struct {
        std::optional<std::chrono::nanoseconds> per100k;
        std::uint32_t expected;
    } cases[] = {
        {10ms, 1'000'000},                            // 10 ms per 100,000: 1,000,000 for 100 ms
        {std::chrono::microseconds(12'345), 820'000}, // 810,044.6, rounded up to the next step
        {1ms, 10'000'000},
        {20ms, kMinPinIterations}, // a slow machine still gets the floor
        {1ns, kMaxPinIterations},  // a clock that says nothing took time
        {0ns, kMinPinIterations},  // a clock that did not move at all
        {std::nullopt, kMinPinIterations},
    };
    for (const auto& c : cases) {
        std::vector<std::uint32_t> asked;
        // Stands in for the stopwatch and notes each request, so the test can show that
        // chooseIterations measures just once. An empty result means that the measurement failed,
        // and the floor is used.
        const auto timeOf = [&](std::uint32_t n) {
            asked.push_back(n);
            return c.per100k;
        };
        const std::uint32_t chosen = chooseIterations(timeOf);
        EXPECT_EQ(asked.size(), 1u);
        EXPECT_EQ(chosen, c.expected);
        // Holds for the floor and the ceiling too, so both limits are themselves whole steps of
        // 10,000.
        EXPECT_EQ(chosen % 10'000, 0u);
    }
    // With no timing function there is nothing to call, and the floor is the answer.
    EXPECT_EQ(chooseIterations({}), kMinPinIterations);
}

// ---- The PIN's shape ----

TEST(AppLockPin, SixToThirtyTwoDigitsTypedTwice) {
    // Each row leads to one problem. Length is judged on the first entry, so two empty entries are
    // too short rather than equal, while a good first entry with an empty second is a mismatch.
    // The six full-width digits take 18 bytes in UTF-8, which is within the length limits, so they
    // are refused for not being digits.
    const struct {
        std::string_view first, second;
        PinProblem problem;
    } cases[] = {
        {"123456", "123456", PinProblem::None},
        {"00000000000000000000000000000000", "00000000000000000000000000000000", PinProblem::None},
        {"12345", "12345", PinProblem::TooShort},
        {"", "", PinProblem::TooShort},
        {"000000000000000000000000000000000", "000000000000000000000000000000000", PinProblem::TooLong},
        {"12345a", "12345a", PinProblem::NotDigits},
        {"123 456", "123 456", PinProblem::NotDigits},
        {"１２３４５６", "１２３４５６", PinProblem::NotDigits}, // full-width digits are no digits here
        {"123456", "123457", PinProblem::Mismatch},
        {"123456", "1234567", PinProblem::Mismatch},
        {"123456", "", PinProblem::Mismatch},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checkNewPin(c.first, c.second), c.problem) << c.first << " / " << c.second;
        // The message is empty exactly when there is no problem, so a caller can use the text
        // itself to decide whether to show one.
        EXPECT_EQ(pinProblemText(checkNewPin(c.first, c.second)).empty(), c.problem == PinProblem::None);
    }
}

// ---- When it locks ----

TEST(AppLockMachine, LocksOnEveryTriggerAndOnlyWhenUnlocked) {
    // Any starting point would do, because the lock works with differences between the times it is
    // given.
    const Clock::time_point t0{};
    struct Step {
        LockInput input;
        std::chrono::seconds at;
        LockState after;
        // The expected return value of stepLock: true just on the step that goes from unlocked to
        // locked. A trigger that finds the lock already locked or off returns false, so a caller
        // acts once per lock.
        bool lockedNow = false;
    };
    struct Case {
        const char* what;
        bool startOn;
        int idleMinutes;
        std::vector<Step> steps;
    };
    // The idle rows test both sides of the limit: with one minute and a start at 100 s, a tick at
    // 159 s leaves the lock open and one at 160 s closes it. Input at 299 s moves a five-minute
    // limit from 300 s to 599 s.
    const Case cases[] = {
        {"off stays off whatever happens",
         false,
         5,
         {{LockInput::Tick, 3600s, LockState::Off},
          {LockInput::WindowsLocked, 3601s, LockState::Off},
          {LockInput::Suspend, 3602s, LockState::Off},
          {LockInput::LockNow, 3603s, LockState::Off}}},
        {"a start while on starts locked", true, 5, {{LockInput::Input, 1s, LockState::Locked}}},
        {"turned on: unlocked, idle counts from then",
         false,
         1,
         {{LockInput::TurnedOn, 100s, LockState::Unlocked},
          {LockInput::Tick, 159s, LockState::Unlocked},
          {LockInput::Tick, 160s, LockState::Locked, true},
          {LockInput::Tick, 161s, LockState::Locked}}},
        {"input puts the idle lock off",
         false,
         5,
         {{LockInput::TurnedOn, 0s, LockState::Unlocked},
          {LockInput::Input, 299s, LockState::Unlocked},
          {LockInput::Tick, 300s, LockState::Unlocked},
          {LockInput::Tick, 598s, LockState::Unlocked},
          {LockInput::Tick, 599s, LockState::Locked, true}}},
        {"fifteen minutes",
         false,
         15,
         {{LockInput::TurnedOn, 0s, LockState::Unlocked},
          {LockInput::Tick, 899s, LockState::Unlocked},
          {LockInput::Tick, 900s, LockState::Locked, true}}},
        {"an hour",
         false,
         60,
         {{LockInput::TurnedOn, 0s, LockState::Unlocked},
          {LockInput::Tick, 3599s, LockState::Unlocked},
          {LockInput::Tick, 3600s, LockState::Locked, true}}},
        {"Windows locks",
         false,
         60,
         {{LockInput::TurnedOn, 0s, LockState::Unlocked},
          {LockInput::WindowsLocked, 1s, LockState::Locked, true}}},
        {"another user takes the console",
         false,
         60,
         {{LockInput::TurnedOn, 0s, LockState::Unlocked},
          {LockInput::ConsoleSwitched, 1s, LockState::Locked, true}}},
        {"the remote session goes",
         false,
         60,
         {{LockInput::TurnedOn, 0s, LockState::Unlocked},
          {LockInput::RemoteSwitched, 1s, LockState::Locked, true}}},
        {"the system suspends",
         false,
         60,
         {{LockInput::TurnedOn, 0s, LockState::Unlocked}, {LockInput::Suspend, 1s, LockState::Locked, true}}},
        {"lock now, twice",
         false,
         60,
         {{LockInput::TurnedOn, 0s, LockState::Unlocked},
          {LockInput::LockNow, 1s, LockState::Locked, true},
          {LockInput::LockNow, 2s, LockState::Locked}}},
        {"input at the lock screen does not unlock",
         false,
         1,
         {{LockInput::TurnedOn, 0s, LockState::Unlocked},
          {LockInput::LockNow, 1s, LockState::Locked, true},
          {LockInput::Input, 2s, LockState::Locked}}},
        {"turned off while locked",
         true,
         5,
         {{LockInput::TurnedOff, 1s, LockState::Off}, {LockInput::Tick, 3600s, LockState::Off}}},
    };
    for (const Case& c : cases) {
        AppLockPrefs prefs;
        prefs.on = c.startOn;
        prefs.idleMinutes = c.idleMinutes;
        AppLock lock = startLock(prefs, t0);
        EXPECT_EQ(lock.state, c.startOn ? LockState::Locked : LockState::Off) << c.what;
        // The steps of a case share one lock and run in order, so each depends on the state and
        // the last activity time left by the one before.
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            EXPECT_EQ(stepLock(lock, s.input, t0 + s.at), s.lockedNow) << c.what << ", step " << i;
            EXPECT_EQ(lock.state, s.after) << c.what << ", step " << i;
        }
    }
}

// The time left exists just while the lock is unlocked. Off and locked both give an empty
// optional, which is different from zero, meaning that the lock is due now.
TEST(AppLockMachine, SaysWhenTheIdleLockIsDue) {
    AppLockPrefs prefs;
    prefs.idleMinutes = 5;
    const Clock::time_point t0{};
    AppLock lock = startLock(prefs, t0);
    EXPECT_FALSE(untilIdleLock(lock, t0));
    stepLock(lock, LockInput::TurnedOn, t0);
    // Five minutes are 300 s, of which 60 have gone, leaving 240,000 ms. At 400 s the limit is 100
    // s past, and the answer stops at zero rather than going negative.
    EXPECT_EQ(untilIdleLock(lock, t0 + 60s), std::chrono::milliseconds(240'000));
    EXPECT_EQ(untilIdleLock(lock, t0 + 400s), std::chrono::milliseconds(0));
    stepLock(lock, LockInput::LockNow, t0 + 401s);
    EXPECT_FALSE(untilIdleLock(lock, t0 + 402s));
}

// ---- Wrong PINs ----

TEST(AppLockBackOff, FiveFreeTriesThenAWaitThatDoubles) {
    // From the fifth wrong PIN the wait is 30 s doubled for each further one: the twelfth gives 30
    // × 128 = 3840 s. The seventeenth would give 122,880 s, more than a day, so it is held at 24
    // h. The row for 1000 shows that the doubling must not overflow on a large count.
    const struct {
        int wrong;
        std::chrono::seconds wait;
    } cases[] = {
        {0, 0s},   {4, 0s},     {5, 30s},     {6, 60s},  {7, 120s},
        {8, 240s}, {12, 3840s}, {16, 61440s}, {17, 24h}, {1000, 24h},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pinWaitAfter(c.wrong), c.wait) << c.wrong;
}

// Five wrong PINs in a row start the wait; PINs during it are not even tried; the count and the
// moment survive a restart (device.json written and read back); a right PIN after the wait
// unlocks and forgets them.
TEST(AppLockBackOff, TheCountAndTheWaitSurviveARestart) {
    const Clock::time_point t0{};
    // The wait is kept in wall-clock milliseconds, separate from the steady clock used for idle
    // time, because a steady clock's reading means nothing after the machine restarts.
    const std::int64_t wall0 = 1'800'000'000'000;
    AppLockPrefs prefs;
    prefs.on = true;
    AppLock lock = startLock(prefs, t0);
    // The first four wrong PINs are counted but start no wait, so each next try is still judged.
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(notePinTry(lock, prefs, false, wall0 + i, t0), PinOutcome::Wrong);
        EXPECT_EQ(pinWaitLeft(prefs, wall0 + i).count(), 0);
    }
    EXPECT_EQ(notePinTry(lock, prefs, false, wall0 + 5, t0), PinOutcome::Wrong);
    EXPECT_EQ(prefs.wrongPins, 5);
    EXPECT_EQ(pinWaitLeft(prefs, wall0 + 5), 30s);

    // A restart ten seconds later.
    DevicePrefs stored;
    stored.appLock = prefs;
    // Goes through the JSON text and back, so what carries over is what the file holds, not an
    // object left in memory.
    AppLockPrefs restarted = decodeDevicePrefs(encodeDevicePrefs(stored)).appLock;
    EXPECT_EQ(restarted, prefs);
    AppLock again = startLock(restarted, t0 + 10s);
    EXPECT_TRUE(isLocked(again));
    // The fifth wrong PIN at wall0 + 5 set the retry moment to wall0 + 30,005, and 30,005 less
    // 10,005 leaves 20,000 ms.
    EXPECT_EQ(pinWaitLeft(restarted, wall0 + 10'005), 20s);
    // Even the right PIN is refused unchecked while the wait runs.
    EXPECT_EQ(notePinTry(again, restarted, true, wall0 + 10'005, t0 + 10s), PinOutcome::Waiting);
    EXPECT_TRUE(isLocked(again));
    // A try made during the wait leaves the count alone; otherwise trying too early would lengthen
    // the wait.
    EXPECT_EQ(restarted.wrongPins, 5);

    // After the wait: one more wrong PIN doubles it.
    EXPECT_EQ(notePinTry(again, restarted, false, wall0 + 30'005, t0 + 30s), PinOutcome::Wrong);
    EXPECT_EQ(pinWaitLeft(restarted, wall0 + 30'005), 60s);
    // A clock set back a day cannot stretch the wait past what the count calls for.
    EXPECT_EQ(pinWaitLeft(restarted, wall0 + 30'005 - 86'400'000), 60s);

    // Also exactly on the retry moment, now wall0 + 90,005. Unlocking clears both the count and
    // the moment, so the next wrong PIN is again the first of the free tries.
    EXPECT_EQ(notePinTry(again, restarted, true, wall0 + 90'005, t0 + 90s), PinOutcome::Unlocked);
    EXPECT_EQ(again.state, LockState::Unlocked);
    EXPECT_EQ(restarted.wrongPins, 0);
    EXPECT_EQ(restarted.retryAtMs, 0);
    // The idle time starts at the unlock, not at the last input before the lock.
    EXPECT_FALSE(stepLock(again, LockInput::Tick, t0 + 90s + 299s));
}

TEST(AppLockPrefs, DamagedMembersKeepTheirDefaults) {
    // Each member is judged alone, so a bad one falls back to its default without spoiling its
    // neighbours: the third row keeps "on" although the other three are refused. Refused values
    // include 7 idle minutes, a verifier of odd length or with other than hex digits, a wrong-PIN
    // count of -1 or 1001, and a retry moment that is a fraction or too large for 64 bits.
    const struct {
        const char* json;
        AppLockPrefs expected;
    } cases[] = {
        {R"({"app_lock":{"on":true,"idle_minutes":15,"windows_hello":true,"verifier":"0a1b","wrong_pins":6,"retry_at_ms":1800000030000}})",
         AppLockPrefs{true, 15, true, "0a1b", 6, 1'800'000'030'000}},
        {R"({"app_lock":{"on":"yes","idle_minutes":7,"verifier":"0a1","wrong_pins":-1,"retry_at_ms":1.5}})",
         AppLockPrefs{}},
        {R"({"app_lock":{"on":true,"idle_minutes":0,"verifier":"xyz0","wrong_pins":1001}})",
         AppLockPrefs{true, 5, false, "", 0, 0}},
        {R"({"app_lock":{"idle_minutes":1,"retry_at_ms":1e300}})", AppLockPrefs{false, 1, false, "", 0, 0}},
        {R"({"app_lock":[true]})", AppLockPrefs{}},
        {R"({})", AppLockPrefs{}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeDevicePrefs(c.json).appLock, c.expected) << c.json;
}

// Consent needs both a first callable that answers true and a second one to ask with; either alone
// is not enough. The third member may stay empty. The first row has no callables, so they must be
// tested before being called.
TEST(AppLockConsent, IsOfferedOnlyWhereTheSystemSaysSo) {
    EXPECT_FALSE(consentAvailable(UserConsent{}));
    EXPECT_FALSE(consentAvailable(UserConsent{[] { return false; }, [](std::string_view) { return true; }, {}}));
    EXPECT_FALSE(consentAvailable(UserConsent{[] { return true; }, {}, {}}));
    EXPECT_TRUE(consentAvailable(UserConsent{[] { return true; }, [](std::string_view) { return true; }, {}}));
}

} // namespace
} // namespace velquin
