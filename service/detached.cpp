#include "service/detached.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace velquin {

namespace {

// Work handed to kept threads. Work is queued only while more threads wait than work is queued,
// so every entry has a thread about to take it.
struct Pool {
    std::mutex mu;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    int waiting = 0;
    int started = 0;
};

// Never destroyed: kept threads still wait on it while the process exits.
Pool& pool() {
    static auto* p = new Pool();
    return *p;
}

// Runs `first`, then whatever work is handed over, until enough threads are kept without this one.
void serve(std::function<void()> first) {
    first();
    first = nullptr;
    Pool& p = pool();
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock lock(p.mu);
            if (p.waiting >= kMostKeptThreads) return;
            ++p.waiting;
            p.wake.wait(lock, [&] { return !p.work.empty(); });
            --p.waiting;
            next = std::move(p.work.front());
            p.work.pop_front();
        }
        next();
    }
}

} // namespace

void startDetached(std::function<void()> body) {
    Pool& p = pool();
    {
        std::lock_guard lock(p.mu);
        if (p.waiting > static_cast<int>(p.work.size())) {
            p.work.push_back(std::move(body));
            p.wake.notify_one();
            return;
        }
        ++p.started;
    }
    auto gate = std::make_shared<std::mutex>();
    std::unique_lock closed(*gate);
    std::thread([gate, body = std::move(body)]() mutable {
        { std::lock_guard passed(*gate); }
        serve(std::move(body));
    }).detach();
}

int keptThreads() {
    Pool& p = pool();
    std::lock_guard lock(p.mu);
    return p.waiting - static_cast<int>(p.work.size());
}

int threadsStarted() {
    Pool& p = pool();
    std::lock_guard lock(p.mu);
    return p.started;
}

} // namespace velquin
