// The main of the Windows benchmarks.
#include "render/fonts_win.h"
#include "render/gdiplus_win.h"

#include <benchmark/benchmark.h>

// GDI+ and the fonts are process-wide, set up once as start-up does.
int main(int argc, char** argv) {
    velquin::startGDIPlus();
    velquin::initFonts();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    velquin::stopGDIPlus();
    return 0;
}
