#include "service/detached.h"

#include <memory>
#include <mutex>
#include <thread>

namespace velquin {

void startDetached(std::function<void()> body) {
    auto gate = std::make_shared<std::mutex>();
    std::unique_lock closed(*gate);
    std::thread([gate, body = std::move(body)] {
        { std::lock_guard passed(*gate); }
        body();
    }).detach();
}

} // namespace velquin
