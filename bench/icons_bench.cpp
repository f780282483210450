// Cost of turning a 512 x 512 icon into something drawable: WebP decoding through libwebp
// (lossy and lossless) and the conversion to premultiplied, scaled pixels. The two files are
// the program's logo, made with `convert assets/logo.png -quality 90 bench/logo-512-lossy.webp`
// and `convert assets/logo.png -define webp:lossless=true bench/logo-512-lossless.webp`.
// PNG, JPEG and GIF go through WIC, which only the Windows builds have.
#include "icons/image_bits.h"
#include "icons/image_decode.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

namespace velquin {
namespace {

std::string benchFile(const char* name) {
    std::ifstream in(std::string(VELQUIN_BENCH_DIR) + "/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void decodeFile(benchmark::State& state, const char* name) {
    const std::string bytes = benchFile(name);
    for (auto _ : state) {
        auto image = decodeIcon(bytes, ImageDecoder{});
        if (!image) {
            state.SkipWithError(image.error().text.c_str());
            break;
        }
        benchmark::DoNotOptimize(image->bgra.data());
    }
}

void BM_DecodeWebP512Lossy(benchmark::State& state) {
    decodeFile(state, "logo-512-lossy.webp");
}
BENCHMARK(BM_DecodeWebP512Lossy)->Unit(benchmark::kMillisecond);

void BM_DecodeWebP512Lossless(benchmark::State& state) {
    decodeFile(state, "logo-512-lossless.webp");
}
BENCHMARK(BM_DecodeWebP512Lossless)->Unit(benchmark::kMillisecond);

void fakeFree(BitmapHandle) {}

// imageToBits without the device bitmap: `side` × `side` semi-transparent pixels.
void BM_ImageToBits(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    DecodedImage image{side, side,
                       std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side * 4, 0x80)};
    const CreateBitmap noBitmap = [](const imageBits&) {
        return BitmapOwner(reinterpret_cast<BitmapHandle>(1), BitmapDeleter{fakeFree});
    };
    for (auto _ : state) {
        auto bits = imageToBits(image, noBitmap);
        benchmark::DoNotOptimize(bits->Pix.data());
    }
}
BENCHMARK(BM_ImageToBits)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velquin
