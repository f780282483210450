// The app lock from the user's side, over the scripted window: turning it on through the form,
// locking, the PIN at the lock screen with its back-off, Windows Hello's fall-back and "Forgot
// PIN?".
#include "commands/app_lock_settings.h"

#include "commands/commands.h"
#include "menus/menu_model.h"
#include "session/app_lock_flow.h"
#include "session/clipboard.h"
#include "tests/forms/form_rig.h"

#include <system_error>

namespace rig {
namespace {

// A stand-in derivation: fast, and different for every PIN, salt and count (these tests are about
// the flows; the real one is checked against the RFC's answers in test_app_lock).
std::optional<Secret> quickDerive(std::string_view pin, std::string_view salt, std::uint32_t iterations,
                                  std::size_t length) {
    Secret key;
    key.resize(length);
    for (std::size_t i = 0; i < length; ++i)
        key.data()[i] =
            static_cast<char>((pin.empty() ? 0 : pin[i % pin.size()]) * 31 + salt[i % salt.size()] * 7 +
                              static_cast<int>(iterations >> (i % 24)) + static_cast<int>(i));
    return key;
}

class AppLockFlows : public FormTest {
  protected:
    int derivations = 0;
    std::int64_t wallMs = 1'800'000'000'000;
    std::uint32_t clipboardSeq = 0;
    std::vector<std::uint32_t> cleared; // sequences the clipboard was cleared at
    bool helloAvailable = false;
    std::vector<std::string> helloAsked;
    bool questionAnswer = true;
    std::vector<std::string> questions;

    void SetUp() override {
        FormTest::SetUp();
        app.stateFolder = folder.path / "Velquin";
        std::filesystem::create_directories(app.stateFolder);
        app.lockSystem.derive = [this](std::string_view pin, std::string_view salt, std::uint32_t n,
                                       std::size_t len) {
            ++derivations;
            return quickDerive(pin, salt, n, len);
        };
        app.lockSystem.protection = fakes::protection(std::make_shared<fakes::Protection>());
        app.lockSystem.wallClockMs = [this] { return wallMs; };
        app.lockSystem.consent.available = [this] { return helloAvailable; };
        app.lockSystem.consent.verify = [this](std::string_view reason) {
            helloAsked.emplace_back(reason);
            return true;
        };
        app.lockSystem.engaged = [this](App&) { calls.push_back("engaged"); };
        app.host.copyText = [this](WindowHandle, const std::string&) {
            ++clipboardSeq;
            return true;
        };
        app.host.clipboardSequence = [this] { return clipboardSeq; };
        app.host.clearClipboardIf = [this](WindowHandle, std::uint32_t seq) {
            if (seq != clipboardSeq) return false;
            cleared.push_back(seq);
            ++clipboardSeq;
            return true;
        };
        app.host.ask = [this](WindowHandle, const std::string&, const std::string& question) {
            questions.push_back(question);
            return questionAnswer;
        };
        app.authenticated = true;
    }

    void turnOn(const std::string& pin = "4815162342", const std::string& idle = "5") {
        answers.push_back(submitted({{"pin", pin}, {"pin_again", pin}, {"idle", idle}}));
        handleMenu(app, cmd::LockSettings);
    }
    DevicePrefs stored() const { return loadDevicePrefs(app.stateFolder); }
};

TEST_F(AppLockFlows, TurningOnAsksThePinTwiceAndKeepsOnlyASealedVerifier) {
    answers.push_back(submitted({{"pin", "12345"}, {"pin_again", "12345"}, {"idle", "5"}}));
    answers.push_back(submitted({{"pin", "123456"}, {"pin_again", "123465"}, {"idle", "15"}}));
    answers.push_back(submitted({{"pin", "123456"}, {"pin_again", "123456"}, {"idle", "7"}}));
    answers.push_back(submitted({{"pin", "123456"}, {"pin_again", "123456"}, {"idle", " 15 "}}));
    handleMenu(app, cmd::LockSettings);

    ASSERT_EQ(asked.size(), 4u);
    // Where Windows Hello is not available the form does not offer it.
    for (const formReq& req : asked) {
        ASSERT_EQ(req.fields.size(), 3u);
        EXPECT_TRUE(req.fields[0].Secret);
        EXPECT_TRUE(req.fields[1].Secret);
        EXPECT_EQ(req.fields[0].Value, ""); // a PIN is never put back into the form
    }
    EXPECT_EQ(asked[0].fields[2].Value, "5");
    EXPECT_EQ(asked[1].fields[0].Label, "The PIN must have at least 6 digits.");
    EXPECT_EQ(asked[2].fields[0].Label, "The two PINs are not the same.");
    EXPECT_EQ(asked[3].fields[2].Label, "Minutes without input: write 1, 5, 15 or 60");
    EXPECT_EQ(asked[3].fields[2].Value, "7");

    const DevicePrefs kept = stored();
    EXPECT_TRUE(kept.appLock.on);
    EXPECT_EQ(kept.appLock.idleMinutes, 15);
    EXPECT_FALSE(kept.appLock.windowsHello);
    EXPECT_EQ(app.lock.state, LockState::Unlocked);
    EXPECT_EQ(app.lock.idle, std::chrono::minutes(15));
    // device.json holds neither the PIN nor anything of it in the clear.
    const std::string file = *readWholeFile(app.stateFolder / kDevicePrefsFileName, 1 << 16);
    EXPECT_EQ(file.find("123456"), std::string::npos);
    const std::optional<PinVerifier> v = openVerifier(app.lockSystem.protection, kept.appLock.verifier);
    ASSERT_TRUE(v);
    EXPECT_GE(v->iterations, kMinPinIterations);
    EXPECT_TRUE(pinMatches(app.lockSystem.derive, *v, Secret("123456")));
    EXPECT_FALSE(pinMatches(app.lockSystem.derive, *v, Secret("123457")));
}

TEST_F(AppLockFlows, LockingTakesTheCodeOffTheClipboardAndClosesTheSearch) {
    turnOn();
    ASSERT_TRUE(copyForAWhile(app, "123456", std::chrono::steady_clock::now() + std::chrono::minutes(1)));
    const std::uint32_t ours = clipboardSeq;
    app.searchVisible = true;
    app.searchText = "mail";
    app.focusedCard = 2;
    calls.clear();

    handleMenu(app, cmd::LockNow);

    EXPECT_TRUE(isLocked(app.lock));
    EXPECT_TRUE(lockScreenShown(app));
    EXPECT_EQ(cleared, (std::vector<std::uint32_t>{ours}));
    EXPECT_FALSE(app.clipboardClaim);
    EXPECT_FALSE(app.searchVisible);
    EXPECT_EQ(app.searchText, "");
    EXPECT_EQ(app.focusedCard, -1);
    EXPECT_EQ(calls, (std::vector<std::string>{"engaged", "layout", "invalidate"}));

    // What the user copied since is theirs: a second lock leaves it alone.
    submitPin(app, Secret("4815162342"));
    ASSERT_TRUE(copyForAWhile(app, "654321", std::chrono::steady_clock::now() + std::chrono::minutes(1)));
    ++clipboardSeq; // the user copies something else
    lockApp(app, LockInput::WindowsLocked);
    EXPECT_EQ(cleared.size(), 1u);
}

TEST_F(AppLockFlows, LockNowWithTheLockOffOpensItsSettings) {
    handleMenu(app, cmd::LockNow);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Lock Velquin");
    EXPECT_EQ(app.lock.state, LockState::Off);
}

// Five wrong PINs start a wait that no PIN (not even the right one) gets through, a restart keeps
// it, and the right PIN after it unlocks.
TEST_F(AppLockFlows, WrongPinsStartAWaitThatARestartKeeps) {
    turnOn("2468013579");
    lockApp(app, LockInput::LockNow);
    derivations = 0;
    const char* const statuses[] = {"Wrong PIN.", "Wrong PIN.", "Wrong PIN. 2 tries before a wait.",
                                    "Wrong PIN. 1 try before a wait.",
                                    "Too many wrong PINs. Try again in 0:30."};
    for (const char* status : statuses) {
        EXPECT_EQ(submitPin(app, Secret("1111111")), PinOutcome::Wrong);
        EXPECT_EQ(app.lock.status, status);
    }
    EXPECT_EQ(derivations, 5);
    wallMs += 12'000;
    EXPECT_EQ(submitPin(app, Secret("2468013579")), PinOutcome::Waiting);
    EXPECT_EQ(derivations, 5);
    EXPECT_EQ(app.lock.status, "Too many wrong PINs. Try again in 0:18.");
    EXPECT_TRUE(isLocked(app.lock));

    // A restart: the record as read back from device.json, a fresh lock from it.
    App& restarted = app;
    restarted.devicePrefs = stored();
    EXPECT_EQ(restarted.devicePrefs.appLock.wrongPins, 5);
    restarted.lock = startLock(restarted.devicePrefs.appLock, std::chrono::steady_clock::now());
    EXPECT_TRUE(isLocked(restarted.lock));
    EXPECT_TRUE(refreshLockStatus(restarted));
    EXPECT_EQ(restarted.lock.status, "Too many wrong PINs. Try again in 0:18.");

    wallMs += 18'000;
    EXPECT_FALSE(refreshLockStatus(restarted));
    EXPECT_EQ(restarted.lock.status, "");
    EXPECT_EQ(submitPin(restarted, Secret("2222222")), PinOutcome::Wrong);
    EXPECT_EQ(restarted.lock.status, "Too many wrong PINs. Try again in 1:00.");
    wallMs += 60'000;
    EXPECT_EQ(submitPin(restarted, Secret("2468013579")), PinOutcome::Unlocked);
    EXPECT_FALSE(isLocked(restarted.lock));
    EXPECT_EQ(stored().appLock.wrongPins, 0);
    EXPECT_EQ(stored().appLock.retryAtMs, 0);
}

TEST_F(AppLockFlows, WithoutWindowsHelloThePinIsTheWayIn) {
    turnOn();
    lockApp(app, LockInput::Suspend);
    EXPECT_FALSE(helloOffered(app));
    EXPECT_FALSE(unlockWithConsent(app));
    EXPECT_TRUE(helloAsked.empty());
    EXPECT_TRUE(isLocked(app.lock));
    EXPECT_EQ(submitPin(app, Secret("4815162342")), PinOutcome::Unlocked);
}

TEST_F(AppLockFlows, WhereWindowsHelloIsAvailableItIsOfferedBesideThePin) {
    helloAvailable = true;
    answers.push_back(
        submitted({{"pin", "135791"}, {"pin_again", "135791"}, {"idle", "1"}, {"windows_hello", "Yes"}}));
    handleMenu(app, cmd::LockSettings);
    ASSERT_EQ(asked.size(), 1u);
    ASSERT_EQ(asked[0].fields.size(), 4u);
    EXPECT_EQ(asked[0].fields[3].Key, "windows_hello");
    EXPECT_TRUE(stored().appLock.windowsHello);

    lockApp(app, LockInput::ConsoleSwitched);
    EXPECT_TRUE(helloOffered(app));
    EXPECT_TRUE(unlockWithConsent(app));
    EXPECT_EQ(helloAsked, (std::vector<std::string>{"Unlock Velquin"}));
    EXPECT_FALSE(isLocked(app.lock));

    // After a restart on a machine where it is gone (the reboot that greys it out elsewhere),
    // the PIN still opens the lock.
    helloAvailable = false;
    lockApp(app, LockInput::RemoteSwitched);
    EXPECT_FALSE(helloOffered(app));
    EXPECT_FALSE(unlockWithConsent(app));
    EXPECT_EQ(submitPin(app, Secret("135791")), PinOutcome::Unlocked);
}

// At the lock screen the PIN is checked on a background task, one at a time; the answer is used
// on the UI thread, unless the lock was turned off meanwhile.
TEST_F(AppLockFlows, ThePinIsCheckedOnABackgroundTaskOneAtATime) {
    turnOn();
    lockApp(app, LockInput::LockNow);
    std::vector<std::function<void()>> tasks; // started, not yet run
    bool threadless = false;
    app.spawn = [&](std::function<void()> body) {
        if (threadless) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        tasks.push_back(std::move(body));
    };
    std::vector<PinOutcome> outcomes;
    const auto note = [&](PinOutcome o) { outcomes.push_back(o); };
    const auto runTasks = [&] {
        for (auto& task : std::exchange(tasks, {}))
            task();
        drainAsync();
    };

    const int before = derivations;
    ASSERT_TRUE(submitPinInBackground(app, Secret("1111111"), note));
    EXPECT_EQ(derivations, before) << "nothing derived on the UI thread";
    EXPECT_TRUE(app.lock.checking);
    EXPECT_FALSE(submitPinInBackground(app, Secret("4815162342"), note)) << "one check at a time";
    ASSERT_EQ(tasks.size(), 1u);
    runTasks();
    EXPECT_EQ(outcomes, std::vector{PinOutcome::Wrong});
    EXPECT_FALSE(app.lock.checking);
    EXPECT_EQ(stored().appLock.wrongPins, 1);

    // Turned off while the right PIN was being checked: there is nothing left to open.
    ASSERT_TRUE(submitPinInBackground(app, Secret("4815162342"), note));
    turnLockOff(app);
    runTasks();
    EXPECT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(app.lock.checking);

    // No thread to be had: the check still runs, on the UI thread, and opens the lock.
    turnOn();
    lockApp(app, LockInput::LockNow);
    threadless = true;
    ASSERT_TRUE(submitPinInBackground(app, Secret("4815162342"), note));
    drainAsync();
    EXPECT_EQ(outcomes.back(), PinOutcome::Unlocked);
    EXPECT_FALSE(isLocked(app.lock));
    EXPECT_FALSE(app.lock.checking);
}

TEST_F(AppLockFlows, ForgotPinSignsOutAndTurnsTheLockOff) {
    turnOn();
    lockApp(app, LockInput::LockNow);
    questionAnswer = false;
    forgotPin(app);
    EXPECT_TRUE(isLocked(app.lock));
    EXPECT_TRUE(app.authenticated);

    questionAnswer = true;
    forgotPin(app);
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(app.lock.state, LockState::Off);
    EXPECT_FALSE(app.authenticated);
    EXPECT_FALSE(stored().appLock.on);
    EXPECT_EQ(stored().appLock.verifier, "");
}

TEST_F(AppLockFlows, TurningOffFromTheSettingsForgetsTheVerifier) {
    turnOn();
    answers.push_back(dangerPressed());
    handleMenu(app, cmd::LockSettings);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].danger, "Turn Lock Off");
    EXPECT_EQ(asked[1].fields.size(), 1u); // only the minutes: no PIN asked while unlocked
    EXPECT_EQ(app.lock.state, LockState::Off);
    EXPECT_EQ(stored().appLock, AppLockPrefs{});
}

TEST(AppLockSettingsText, ReadsTheMinutesAndYesOrNo) {
    const struct {
        const char* text;
        std::optional<int> minutes;
    } minutes[] = {{"1", 1}, {" 5 ", 5}, {"15", 15}, {"60", 60}, {"0", {}}, {"30", {}}, {"5m", {}}, {"", {}}};
    for (const auto& c : minutes)
        EXPECT_EQ(parseIdleMinutes(c.text), c.minutes) << c.text;
    const struct {
        const char* text;
        std::optional<bool> yes;
    } answers[] = {{"yes", true}, {" YES", true}, {"No ", false}, {"y", {}}, {"", {}}, {"nope", {}}};
    for (const auto& c : answers)
        EXPECT_EQ(parseYesNo(c.text), c.yes) << c.text;
}

} // namespace
} // namespace rig
