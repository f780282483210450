// Cost of one countdown ring drawn straight into 32-bit pixels, the work each visible card's ring
// takes on a tick that moves it, and of its key, the work of a tick that leaves it as it was.
// The card's stopwatch of the standard density at 96 and 144 DPI; the fraction moves every
// iteration as it does from tick to tick.
#include "render/card_layout.h"
#include "render/ring_raster.h"
#include "session/scale.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace velquin {
namespace {

constexpr RGB8 kColour{0xE4, 0x57, 0x2E}, kPanel{0x1B, 0x2A, 0x47};

int ringSize(int dpi) { return cardParams(Density::Standard, px(468, dpi), false, dpi).stopwatch; }

void BM_DrawRing(benchmark::State& state) {
    const int dpi = static_cast<int>(state.range(0)), size = ringSize(dpi);
    const StopwatchMeasures m = stopwatchMeasures(size, dpi);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4, 0x30);
    const PixelView view{pixels.data(), size, size, std::ptrdiff_t{size} * 4};
    double fraction = 0.61;
    for (auto _ : state) {
        fraction = fraction > 0.002 ? fraction - 1.0 / 900 : 1.0;
        drawRing(view, {0, 0, size, size}, ringFigure(0, 0, size, m, fraction), kColour, kPanel);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.counters["size"] = size;
}
BENCHMARK(BM_DrawRing)->Arg(96)->Arg(144)->Unit(benchmark::kMicrosecond);

void BM_RingKey(benchmark::State& state) {
    const int dpi = static_cast<int>(state.range(0)), size = ringSize(dpi);
    const StopwatchMeasures m = stopwatchMeasures(size, dpi);
    double fraction = 0.61;
    for (auto _ : state) {
        fraction = fraction > 0.002 ? fraction - 1.0 / 900 : 1.0;
        benchmark::DoNotOptimize(ringKey(ringFigure(0, 0, size, m, fraction), kColour, kPanel, kPanel));
    }
    state.counters["size"] = size;
}
BENCHMARK(BM_RingKey)->Arg(96)->Arg(144)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velquin
