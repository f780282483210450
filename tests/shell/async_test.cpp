// Continuations of background tasks reach the UI thread in completion order, none lost, and an
// expired session while signed in turns into the sign-in screen instead of an error.
#include "shell/async.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace velquin {
namespace {

// The test thread plays the UI thread: it drains until `done` holds or the time is up.
template <class Pred>
bool drainUntil(Pred done, int timeoutMs = 5000) {
    // Steady clock, so a change of the system time can neither shorten nor stretch the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        drainAsync();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One more drain after the deadline: work that arrived during the last sleep still counts, and
    // a timeout of 0 still drains once before `done` is asked.
    drainAsync();
    return done();
}

// The bare form of the session error; the expiry test also passes it through wrapError to get the
// wrapped form.
Error expired() { return apiError({"Your session expired. Sign in again.", 401, "session"}); }

struct AsyncTest : ::testing::Test {
    App app;
    std::vector<std::string> focusLog;
    void SetUp() override {
        drainAsync(); // nothing left over from an earlier test
        // Focus requests go to a log instead of a real window, so a test can count them.
        app.window.focus = [this](WindowHandle) { focusLog.push_back("focus"); };
    }
};

TEST_F(AsyncTest, DoneRunsInTheOrderTheWorkFinished) {
    std::latch firstMayEnd(1);
    std::vector<std::string> order;
    // Started first but held on the latch, which opens only after "second" has been delivered; the
    // finishing order is therefore the reverse of the starting order on every run, without relying
    // on sleeps.
    async(app, [&] { firstMayEnd.wait(); return std::optional<Error>(); }, [&](auto) { order.push_back("first"); });
    async(app, [&] { return std::optional<Error>(); }, [&](auto) { order.push_back("second"); });
    ASSERT_TRUE(drainUntil([&] { return order.size() == 1; }));
    firstMayEnd.count_down();
    ASSERT_TRUE(drainUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"second", "first"}));
}

TEST_F(AsyncTest, DataQueuedByTheWorkRunsBeforeItsDone) {
    std::vector<std::string> order;
    // Copied here and captured by value, so the task does not read `app.window` from its own
    // thread.
    const auto post = app.window.post;
    async(
        app,
        [&, post] {
            // Queued from inside the work, before it returns, so it stands ahead of the done
            // continuation in the same first-in, first-out queue.
            enqueueContinuation(post, [&] { order.push_back("data"); });
            return std::optional<Error>();
        },
        [&](std::optional<Error> err) { order.push_back(err ? "error" : "done"); });
    ASSERT_TRUE(drainUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"data", "done"}));
}

// `doneRuns` is the expected outcome: only a bare session error that arrives while signed in is
// kept from the done callback.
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
        // Set anew for each case, because the first one signs the app out. One item and the
        // "recovery" mode make the later change to no items and "password" visible.
        app.authenticated = c.authenticated;
        app.items = {Json::object()};
        app.loginMode = "recovery";
        focusLog.clear();
        std::optional<Error> received;
        bool ran = false;
        const Error err = c.wrapped ? wrapError(expired(), "Refresh") : expired();
        async(app, [err] { return std::optional<Error>(err); }, [&](std::optional<Error> e) {
            ran = true;
            received = e;
        });
        if (c.doneRuns) {
            ASSERT_TRUE(drainUntil([&] { return ran; }));
            ASSERT_TRUE(received.has_value());
            EXPECT_TRUE(isSessionError(*received));
            EXPECT_EQ(app.authenticated, c.authenticated);
        } else {
            // Done is not expected here, so the wait is for the sign-out itself.
            ASSERT_TRUE(drainUntil([&] { return !app.authenticated; }));
            EXPECT_FALSE(ran);
            EXPECT_EQ(app.loginMode, "password");
            EXPECT_TRUE(app.items.empty());
            EXPECT_EQ(focusLog.size(), 1u);
        }
    }
}

TEST_F(AsyncTest, ThreeHundredTasksFinishingAtOnceAllArrive) {
    constexpr int kTasks = 300;
    // Atomic because the tasks count on their own threads; `delivered` is a plain int because it
    // changes only while this thread drains.
    std::atomic<int> finishedWork = 0;
    int delivered = 0;
    for (int i = 0; i < kTasks; ++i)
        async(app, [&] { ++finishedWork; return std::optional<Error>(); }, [&](auto) { ++delivered; });

    // Without a drain the queue fills to its capacity and the remaining producers wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (finishedWork < kTasks && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(finishedWork, kTasks);
    // A finished body may not have queued its continuation yet, so this waits for the queue itself
    // to fill, within the same ten seconds.
    while (asyncQueue().size() < asyncQueue().capacity() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // 256 of the 300 continuations fit; the other 44 get in only as the drain below makes room.
    EXPECT_EQ(asyncQueue().size(), 256u);
    EXPECT_EQ(delivered, 0);

    ASSERT_TRUE(drainUntil([&] { return delivered == kTasks; }, 10000));
    EXPECT_EQ(asyncQueue().size(), 0u);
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
    // All three are queued before the drain starts, so the nested drain finds "second" and "third"
    // and empties the queue before the outer continuation goes on.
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
    // With 1 and 2 filling both places, 3 is turned away at once; taking 1 frees a place, and 3
    // then goes in behind 2.
    EXPECT_FALSE(q.tryPut(3));
    EXPECT_EQ(*q.tryTake(), 1);
    EXPECT_TRUE(q.tryPut(3));
    EXPECT_EQ(*q.tryTake(), 2);
    EXPECT_EQ(*q.tryTake(), 3);
}

} // namespace
} // namespace velquin
