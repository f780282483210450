// Continuations of background tasks reach the UI thread in completion order, none lost, and an
// expired session while signed in turns into the sign-in screen instead of an error.
#include "session/async.h"

#include "session/flow.h"

#include "session/sync.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velquin {
namespace {

// The test thread plays the UI thread: it drains until `done` holds or the time is up.
template <class Pred>
bool drainUntil(Pred done, int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        drainAsync();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    drainAsync();
    return done();
}

Error expired() { return apiError({"Your session expired. Sign in again.", 401, "session"}); }

struct AsyncTest : ::testing::Test {
    App app;
    std::vector<std::string> focusLog;
    void SetUp() override {
        drainAsync(); // nothing left over from an earlier test
        installFlows(app);
        app.host.focus = [this](WindowHandle) { focusLog.push_back("focus"); };
    }
};

// A gate one thread opens and others wait at. (std::latch is not used: the MinGW runtime's
// latch can miss a wake-up and leave a waiter asleep for good.)
class Gate {
  public:
    void open() {
        std::lock_guard lock(mu_);
        open_ = true;
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return open_; });
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool open_ = false;
};

TEST_F(AsyncTest, DoneRunsInTheOrderTheWorkFinished) {
    Gate firstMayEnd;
    std::vector<std::string> order;
    using Text = Result<std::string>;
    async(app, [&] { firstMayEnd.wait(); return Text("first"); }, [&](Text r) { order.push_back(r.value_or("?")); });
    async(app, [&] { return Text("second"); }, [&](Text r) { order.push_back(r.value_or("?")); });
    ASSERT_TRUE(drainUntil([&] { return order.size() == 1; }));
    firstMayEnd.open();
    ASSERT_TRUE(drainUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"second", "first"}));
}

TEST_F(AsyncTest, DataQueuedByTheWorkRunsBeforeItsDone) {
    std::vector<std::string> order;
    const auto post = app.host.post;
    async(
        app,
        [&, post] {
            enqueueContinuation(post, [&] { order.push_back("data"); });
            return Result<void>();
        },
        [&](Result<void> r) { order.push_back(r ? "done" : "error"); });
    ASSERT_TRUE(drainUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"data", "done"}));
}

struct ExpiryCase {
    const char* name;
    bool authenticated;
    bool wrapped;
    bool doneRuns;
};

TEST_F(AsyncTest, ExpiredSessionWhileSignedInShowsSignInInsteadOfDone) {
    const ExpiryCase cases[] = {
        {"bare 401 while signed in", true, false, false},
        {"wrapped 401 while signed in", true, true, true},
        {"bare 401 during sign-in", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.authenticated = c.authenticated;
        app.items = {std::make_shared<Item>(Json::object())};
        app.loginMode = SignInMode::Recovery;
        focusLog.clear();
        std::optional<Error> received;
        bool ran = false;
        const Error err = c.wrapped ? wrapError(expired(), "Refresh") : expired();
        async(app, [err] { return Result<Json>(std::unexpected(err)); }, [&](Result<Json> r) {
            ran = true;
            if (!r) received = r.error();
        });
        if (c.doneRuns) {
            ASSERT_TRUE(drainUntil([&] { return ran; }));
            ASSERT_TRUE(received.has_value());
            EXPECT_TRUE(isSessionError(*received));
            EXPECT_EQ(app.authenticated, c.authenticated);
        } else {
            ASSERT_TRUE(drainUntil([&] { return !app.authenticated; }));
            EXPECT_FALSE(ran);
            EXPECT_EQ(app.loginMode, SignInMode::Password);
            EXPECT_TRUE(app.items.empty());
            EXPECT_EQ(focusLog.size(), 1u);
        }
    }
}

TEST_F(AsyncTest, ThreeHundredTasksFinishingAtOnceAllArrive) {
    constexpr int kTasks = 300;
    // Shared counters: a task outliving a failed check must not write into a finished test.
    const auto delivered = std::make_shared<int>(0);
    for (int i = 0; i < kTasks; ++i)
        async(app, [] { return Result<void>(); }, [delivered](Result<void>) { ++*delivered; });

    // Without a drain the queue fills to its capacity and the remaining producers wait. (A task
    // whose thread could not start, as happens under load, is delivered by the drain too.)
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (asyncQueue().size() < asyncQueue().capacity() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(asyncQueue().size(), 256u);
    EXPECT_EQ(*delivered, 0);

    ASSERT_TRUE(drainUntil([&] { return *delivered == kTasks; }, 20000)) << *delivered;
    EXPECT_EQ(asyncQueue().size(), 0u);
}

TEST_F(AsyncTest, WorkThatThrowsReachesDoneAsAnError) {
    std::optional<Result<std::string>> received;
    async(app, []() -> Result<std::string> { throw std::runtime_error("boom"); }, [&](Result<std::string> r) { received = r; });
    ASSERT_TRUE(drainUntil([&] { return received.has_value(); }));
    ASSERT_FALSE(*received);
    EXPECT_FALSE(received->error().message().empty());
}

TEST_F(AsyncTest, TaskThatCannotStartHandsItsErrorToDoneOnTheUiThread) {
    // Starting a thread fails as it does when the process is out of threads or memory.
    app.spawn = [](std::function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    std::vector<std::string> order;
    int wakes = 0;
    app.host.post = [&](unsigned) { ++wakes; };
    // Fill the queue so the failure cannot take the fast path; the UI thread must not wait.
    for (std::size_t i = 0; i < asyncQueue().capacity(); ++i)
        asyncQueue().put({[&] { order.push_back("queued"); }});
    bool workRan = false;
    async(app, [&] { workRan = true; return Result<std::string>("ran"); }, [&](Result<std::string> r) {
        order.push_back(r ? "ok" : "failed: " + r.error().message());
    });
    EXPECT_TRUE(order.empty()) << "done never runs inside async itself";
    EXPECT_EQ(wakes, 1);
    drainAsync();
    EXPECT_FALSE(workRan);
    ASSERT_EQ(order.size(), asyncQueue().capacity() + 1);
    EXPECT_EQ(order.front(), "queued");
    EXPECT_TRUE(order.back().starts_with("failed: The task could not start")) << order.back();
}

TEST_F(AsyncTest, PollWhoseTaskCannotStartDoesNotStayInFlight) {
    app.authenticated = true;
    app.client = nullptr;
    app.spawn = [](std::function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    poll(app);
    EXPECT_TRUE(app.polling);
    drainAsync();
    EXPECT_FALSE(app.polling) << "the next expiry may poll again";
}

TEST(AsyncQueue, NestedDrainKeepsFirstInFirstOut) {
    drainAsync();
    std::vector<std::string> order;
    // The first continuation runs a nested drain, as a message box's own loop would.
    asyncQueue().put({[&] {
        order.push_back("outer begins");
        drainAsync();
        order.push_back("outer ends");
    }});
    asyncQueue().put({[&] { order.push_back("second"); }});
    asyncQueue().put({[&] { order.push_back("third"); }});
    drainAsync();
    EXPECT_EQ(order, (std::vector<std::string>{"outer begins", "second", "third", "outer ends"}));
}

TEST(AsyncQueue, FullQueueRefusesWithoutWaitingAndTakeNeverWaits) {
    BoundedQueue<int> q(2);
    EXPECT_FALSE(q.tryTake().has_value());
    EXPECT_TRUE(q.tryPut(1));
    EXPECT_TRUE(q.tryPut(2));
    EXPECT_FALSE(q.tryPut(3));
    EXPECT_EQ(*q.tryTake(), 1);
    EXPECT_TRUE(q.tryPut(3));
    EXPECT_EQ(*q.tryTake(), 2);
    EXPECT_EQ(*q.tryTake(), 3);
}

} // namespace
} // namespace velquin
