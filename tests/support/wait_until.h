#pragma once
// Waiting in tests for something another thread or process brings about: polls until `done`
// holds or `limit` has passed, never a fixed sleep. Portable, header only.
#include <chrono>
#include <thread>

namespace testsupport {

// True once `done` holds; false when `limit` passed first. Looks again every `step`.
template <class Done>
bool waitUntil(Done done, std::chrono::milliseconds limit,
               std::chrono::milliseconds step = std::chrono::milliseconds(1)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

} // namespace testsupport
