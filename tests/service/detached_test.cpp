// Work started on threads nobody joins: each body runs once and at once, however many are
// running, the threads kept afterwards carry the next work, and nothing a body held outlives it.
// Alone in its binary: the counts of threads are this file's alone.
#include "service/detached.h"

#include "tests/support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace velquin {
namespace {

using namespace std::chrono_literals;

// Waits (for at most ten seconds) until `done` holds; false when it never did.
template <class Pred> bool waitUntil(Pred done) { return testsupport::waitUntil(done, 10s); }

// What the bodies of one case report, under one lock. (std::latch is not used: the MinGW
// runtime's latch can miss a wake-up.)
struct Board {
    std::mutex mu;
    std::condition_variable cv;
    int started = 0;
    int finished = 0;
    bool release = false;
    std::multiset<std::thread::id> threads;

    void start() {
        std::lock_guard lock(mu);
        ++started;
        threads.insert(std::this_thread::get_id());
        cv.notify_all();
    }
    void finish() {
        std::lock_guard lock(mu);
        ++finished;
        cv.notify_all();
    }
    // Blocks the calling body until release.
    void hold() {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return release; });
    }
    void letGo() {
        std::lock_guard lock(mu);
        release = true;
        cv.notify_all();
    }
    bool waitFor(int Board::*count, int n) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, 10s, [&] { return this->*count >= n; });
    }
};

TEST(Detached, WorkStartedOneAfterAnotherRunsOnTheThreadKeptFromTheLast) {
    Board board;
    const auto runOne = [&board](int nth) {
        startDetached([&board] {
            board.start();
            board.finish();
        });
        ASSERT_TRUE(board.waitFor(&Board::finished, nth));
        // The thread is back waiting before the next body comes.
        ASSERT_TRUE(waitUntil([] { return keptThreads() >= 1; }));
    };
    runOne(1); // leaves a thread waiting, whatever ran before
    const int started = threadsStarted();
    constexpr int kRounds = 20;
    for (int i = 0; i < kRounds; ++i) runOne(i + 2);
    EXPECT_EQ(threadsStarted(), started);
    std::lock_guard lock(board.mu);
    EXPECT_EQ(board.threads.size(), std::size_t{kRounds + 1});
    EXPECT_EQ(board.threads.count(std::this_thread::get_id()), 0u);
}

TEST(Detached, ManyBodiesAtOnceEachRunAtOnceOnAThreadOfTheirOwnAndFewThreadsAreKept) {
    Board board;
    constexpr int kBodies = 48;
    std::vector<std::thread> starters;
    // Started from several threads at once, while kept threads are taken and new ones begin.
    for (int s = 0; s < 4; ++s)
        starters.emplace_back([&board] {
            for (int i = 0; i < kBodies / 4; ++i)
                startDetached([&board] {
                    board.start();
                    board.hold();
                    board.finish();
                });
        });
    for (auto& t : starters) t.join();
    // Every body is running together: none waits behind another that holds its thread.
    ASSERT_TRUE(board.waitFor(&Board::started, kBodies));
    {
        std::lock_guard lock(board.mu);
        EXPECT_EQ(std::set<std::thread::id>(board.threads.begin(), board.threads.end()).size(),
                  std::size_t{kBodies});
    }
    board.letGo();
    ASSERT_TRUE(board.waitFor(&Board::finished, kBodies));
    std::lock_guard lock(board.mu);
    EXPECT_EQ(board.started, kBodies);
    EXPECT_EQ(board.finished, kBodies);
    // A few stay for the next work; the rest have ended.
    EXPECT_TRUE(waitUntil([] { return keptThreads() == kMostKeptThreads; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(keptThreads(), kMostKeptThreads);
}

TEST(Detached, WhatABodyHoldsIsReleasedWhenItReturnsOnANewThreadAndOnAKeptOne) {
    // The first body takes a kept thread; the next five are started while it and the others
    // before them still run, so new threads carry some of them.
    Board board;
    std::vector<std::weak_ptr<int>> held;
    for (int i = 0; i < 6; ++i) {
        auto owned = std::make_shared<int>(i);
        held.push_back(owned);
        startDetached([&board, owned] {
            board.start();
            board.hold();
            board.finish();
        });
    }
    ASSERT_TRUE(board.waitFor(&Board::started, 6));
    for (const auto& h : held) EXPECT_FALSE(h.expired()); // still running: still held
    board.letGo();
    ASSERT_TRUE(board.waitFor(&Board::finished, 6));
    for (const auto& h : held) EXPECT_TRUE(waitUntil([&] { return h.expired(); }));
}

} // namespace
} // namespace velquin
