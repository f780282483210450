// Cost of one full paint of the main screen, the work of every 33 ms animation tick while signed
// in: header, clock, every visible card with its icon, texts and countdown. Painted into a memory
// DC compatible with the screen, as the window's off-screen frame is; "pct_of_33ms" is the share
// of the tick one frame takes. A second family adds the making and copying of a new frame each
// time, a third the copying of a frame kept between ticks; the last is the tick as the main
// window takes it, drawing only the countdowns that moved into the kept frame.
#include "icons/icons_win.h"
#include "render/draw_win.h"
#include "render/fonts_win.h"
#include "render/gdi_win.h"
#include "render/gdiplus_win.h"
#include "render/screens_win.h"
#include "session/theme.h"
#include "tests/support/picture_win.h"

#include <benchmark/benchmark.h>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velquin {
namespace {

constexpr double kTickSeconds = 0.033;

using testsupport::opaquePicture;

// A list like the stand-in's: most items with a 64-pixel icon ready, every fourth without one
// (the 512-pixel logo stands in), an item without a colour now and then, countdowns spread over
// the period.
void fill(App& app, int count) {
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const char* colours[] = {"#D85A3A", "#4A7FD0", "", "#20A4A4", "#FF8A3D", "#7A3FB0"};
    app.iconImages.logoImage = opaquePicture(512, 0x30);
    for (int i = 0; i < count; ++i) {
        Json item{{"id", i},
                  {"title", "Service " + std::to_string(i)},
                  {"account", "someone" + std::to_string(i) + "@example.com"},
                  {"code", std::to_string(100000 + i * 7919 % 900000)},
                  {"next_code", std::to_string(200000 + i * 104729 % 800000)},
                  {"color", colours[i % 6]},
                  {"period", 30},
                  {"valid_until", now + 1 + i * 7 % 29}};
        if (i % 4 != 3) {
            const std::string ref = "/static/icons/" + std::to_string(i) + ".png";
            item["icon_uri"] = ref;
            app.iconImages.icons[ref] = opaquePicture(64, static_cast<std::uint8_t>(i * 40));
        }
        app.items.push_back(std::make_shared<Item>(std::move(item)));
    }
}

struct Screen {
    int width, height;
    std::unique_ptr<App> app = std::make_unique<App>();
    HDC screen = GetDC(nullptr);
    UniqueMemoryDC dc{CreateCompatibleDC(screen)};
    UniqueBitmap bitmap{CreateCompatibleBitmap(screen, width, height)};

    Screen(const benchmark::State& state)
        : width(static_cast<int>(state.range(0))), height(static_cast<int>(state.range(1))) {
        app->authenticated = true;
        app->countdownStyle = state.range(3) ? CountdownStyle::Progress : CountdownStyle::Stopwatch;
        updateBrushes(*app);
        fill(*app, static_cast<int>(state.range(2)));
        SelectObject(dc.get(), bitmap.get());
    }
    ~Screen() { ReleaseDC(nullptr, screen); }
    bool ok() const { return screen && dc && bitmap; }
    RECT client() const { return RECT{0, 0, width, height}; }
};

// The frame's share of the tick in per cent, from the wall-clock time of the whole loop (the
// time Google Benchmark reports is the same per iteration; its counters only know rates).
class TickShare {
  public:
    explicit TickShare(benchmark::State& state) : state_(state) {}
    ~TickShare() {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        if (state_.iterations() > 0)
            state_.counters["pct_of_33ms"] =
                100 * seconds / static_cast<double>(state_.iterations()) / kTickSeconds;
    }

  private:
    benchmark::State& state_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

void BM_PaintMain(benchmark::State& state) {
    Screen s(state);
    if (!s.ok()) return state.SkipWithError("no memory DC");
    const RECT client = s.client();
    {
        const TickShare share(state);
        for (auto _ : state) {
            paintScreen(*s.app, s.dc.get(), client, nullptr);
            GdiFlush();
        }
    }
}

// As WM_PAINT does it: the frame made off-screen, painted, copied to the target and released.
void BM_PaintFrame(benchmark::State& state) {
    Screen s(state);
    if (!s.ok()) return state.SkipWithError("no memory DC");
    const RECT client = s.client();
    {
        const TickShare share(state);
        for (auto _ : state) {
            {
                PaintBuffer frame(s.dc.get(), client);
                paintScreen(*s.app, frame.dc(), client, nullptr);
            }
            GdiFlush();
        }
    }
}

// As the main window's WM_PAINT does it: the off-screen DC and bitmap kept from frame to frame.
// Each frame is one tick later on the service's clock, as in the window, so the countdowns move
// as much between two frames as they do on screen.
void BM_PaintKeptFrame(benchmark::State& state) {
    Screen s(state);
    if (!s.ok()) return state.SkipWithError("no memory DC");
    const RECT client = s.client();
    KeptFrame kept;
    {
        const TickShare share(state);
        for (auto _ : state) {
            s.app->serverOffsetMs += kTickSeconds * 1000;
            {
                PaintBuffer frame(s.dc.get(), client, &kept);
                paintScreen(*s.app, frame.dc(), client, nullptr);
            }
            GdiFlush();
        }
    }
}

// As the main window's tick and WM_PAINT do it: the countdowns that moved drawn into the kept
// frame and only their areas copied to the target; a whole frame when anything else changed
// (here only the clock's minute, and the first frame). "whole_frames" is their share.
void BM_PaintTick(benchmark::State& state) {
    Screen s(state);
    if (!s.ok()) return state.SkipWithError("no memory DC");
    const RECT client = s.client();
    ShownFrame frame;
    std::vector<Rect> changed;
    std::int64_t whole = 0;
    {
        const TickShare share(state);
        for (auto _ : state) {
            s.app->serverOffsetMs += kTickSeconds * 1000;
            changed.clear();
            if (advanceFrame(*s.app, frame, client, nullptr, changed)) {
                for (const Rect& r : changed)
                    BitBlt(s.dc.get(), r.left, r.top, r.width(), r.height(), frame.kept.memory.get(), r.left,
                           r.top, SRCCOPY);
            } else {
                paintFrame(*s.app, frame, s.dc.get(), client, nullptr);
                ++whole;
            }
            GdiFlush();
        }
    }
    state.counters["whole_frames"] = static_cast<double>(whole) / static_cast<double>(state.iterations());
}

void sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"width", "height", "items", "progress"});
    for (const auto& [width, height] : {std::pair{500, 700}, std::pair{1200, 900}})
        for (int items : {12, 60})
            for (int progress : {0, 1})
                b->Args({width, height, items, progress});
    b->UseRealTime();
}

BENCHMARK(BM_PaintMain)->Apply(sizes);
BENCHMARK(BM_PaintFrame)
    ->ArgNames({"width", "height", "items", "progress"})
    ->Args({500, 700, 12, 0})
    ->Args({500, 700, 12, 1})
    ->UseRealTime();
BENCHMARK(BM_PaintKeptFrame)
    ->ArgNames({"width", "height", "items", "progress"})
    ->Args({500, 700, 12, 0})
    ->Args({500, 700, 12, 1})
    ->UseRealTime();
BENCHMARK(BM_PaintTick)
    ->ArgNames({"width", "height", "items", "progress"})
    ->Args({500, 700, 12, 0})
    ->Args({500, 700, 12, 1})
    ->Args({1200, 900, 60, 0})
    ->UseRealTime();

} // namespace
} // namespace velquin
