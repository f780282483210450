// Cost of one animation tick's timing work for a large list: the advance check over every item,
// and the countdown of every card.
#include "session/timing.h"

#include <benchmark/benchmark.h>

namespace velquin {
namespace {

// `nowMs` is in milliseconds but valid_until is in seconds, hence the division. The remainder runs
// from 0 to 28, so the codes end 1 to 29 seconds after `nowMs`: item 30 gets a period of 60 and
// ends 2 seconds after it.
ItemList makeItems(std::size_t n, double nowMs) {
    ItemList items;
    items.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        Item it = Json::object();
        it["id"] = i;
        it["title"] = "Item " + std::to_string(i);
        it["code"] = "123456";
        it["next_code"] = "234567";
        it["following_code"] = "345678";
        it["period"] = i % 3 == 0 ? 60 : 30;
        it["valid_until"] = nowMs / 1000 + 1 + static_cast<double>(i % 29);
        items.push_back(std::make_shared<Item>(std::move(it)));
    }
    return items;
}

void BM_AdvanceExpiredCodes500(benchmark::State& state) {
    // A fixed time keeps the codes valid in every iteration, however long the run takes.
    const double now = 1'700'000'000'000.0;
    auto items = makeItems(500, now);
    for (auto _ : state) benchmark::DoNotOptimize(advanceExpiredCodesAt(items, now));
}
BENCHMARK(BM_AdvanceExpiredCodes500)->Unit(benchmark::kMicrosecond);

void BM_Countdown500(benchmark::State& state) {
    const double now = 1'700'000'000'000.0;
    const auto items = makeItems(500, now);
    for (auto _ : state) {
        // Summing both results and handing over the total keeps the compiler from dropping the
        // calls.
        double sum = 0;
        for (const ItemRef& it : items) sum += progressFractionAt(*it, now) + remainingSecondsAt(*it, now);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_Countdown500)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velquin
