#pragma once
// A first-in-first-out queue of fixed capacity: producers that find it full wait for room, the
// consumer never waits.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace velquin {

template <class T>
class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t capacity) : capacity_(capacity) {}
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    // Blocks while the queue holds `capacity` entries.
    void put(T value) {
        std::unique_lock lock(mu_);
        room_.wait(lock, [&] { return items_.size() < capacity_; });
        items_.push_back(std::move(value));
    }

    // False instead of waiting when the queue is full.
    bool tryPut(T value) {
        std::lock_guard lock(mu_);
        if (items_.size() >= capacity_) return false;
        items_.push_back(std::move(value));
        return true;
    }

    // The oldest entry, or nothing when the queue is empty; never waits.
    std::optional<T> tryTake() {
        std::optional<T> out;
        {
            std::lock_guard lock(mu_);
            if (items_.empty()) return out;
            out.emplace(std::move(items_.front()));
            items_.pop_front();
        }
        room_.notify_one();
        return out;
    }

    std::size_t size() const {
        std::lock_guard lock(mu_);
        return items_.size();
    }
    std::size_t capacity() const { return capacity_; }

private:
    const std::size_t capacity_;
    mutable std::mutex mu_;
    std::condition_variable room_;
    std::deque<T> items_;
};

} // namespace velquin
