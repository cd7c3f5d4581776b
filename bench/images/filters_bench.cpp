// Whole-image filters and transforms on a picture of screen size; reading a BMP file whose
// header asks for more than its bytes.
#include <benchmark/benchmark.h>

#include "engine/images/bitmap24bit.h"

namespace {

// Builds a w x h 24-bit picture whose red, green and blue follow x, y and x xor y, each cut to 8
// bits, so the filters meet varied pixels rather than one flat colour.
TMemoryStream Picture(int32_t w, int32_t h) {
    TMemoryStream s;
    CreateBMP24(w, h, s, false);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            SetPixelRGB24(s, x, y, static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x ^ y));
    return s;
}

// Built once on first use and shared by every benchmark: the filters work on copies of it, and the
// transforms take it only as a const source.
const TMemoryStream& Screen() {
    static const TMemoryStream s = Picture(1280, 800);
    return s;
}

template <typename F>
void RunFilter(benchmark::State& state, F filter) {
    // A copy, so the in-place filters never touch the shared picture; each iteration filters the
    // result of the one before it.
    TMemoryStream s = Screen();
    for (auto _ : state) {
        filter(s);
        // Keeps the filter's writes from being dropped as unused.
        benchmark::DoNotOptimize(s.Memory());
    }
    // Counts the whole stream per pass, header included, since GetSize is the stream's full size.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * s.GetSize());
}

void BM_Greyscale(benchmark::State& state) { RunFilter(state, GreyscaleBMP24); }
void BM_Contrast(benchmark::State& state) {
    RunFilter(state, [](TMemoryStream& s) { ContrastBMP24(s, 0.25f); });
}
void BM_BlurInPlace(benchmark::State& state) {
    RunFilter(state, [](TMemoryStream& s) { BlurBMP24(s, false); });
}
void BM_BlurExact(benchmark::State& state) {
    RunFilter(state, [](TMemoryStream& s) { BlurBMP24(s, true); });
}
void BM_Rotate90(benchmark::State& state) {
    // The output stream outlives the loop and is handed to every call.
    TMemoryStream out;
    for (auto _ : state) {
        RotateBMP24(Screen(), out, 90);
        benchmark::DoNotOptimize(out.Memory());
    }
}
void BM_ScaleDouble(benchmark::State& state) {
    TMemoryStream out;
    for (auto _ : state) {
        // Doubles both sides: 1280 x 800 becomes 2560 x 1600, four times the pixels.
        ScaleBMP24(Screen(), out, 2560, 1600, 0);
        benchmark::DoNotOptimize(out.Memory());
    }
}
// One pair of tables for every frame, as a moving picture uses them.
void BM_ScaleRowsReusedTables(benchmark::State& state) {
    TMemoryStream out;
    std::vector<int32_t> columns, rows;
    // The tables for this one scale are prepared once, untimed, so the loop times only the row
    // pass that uses them.
    PrepareScaleTables24(1280, 800, 2560, 1600, false, Screen(), out, columns, rows);
    for (auto _ : state) {
        ScaleRows24(Screen(), out, columns, rows);
        benchmark::DoNotOptimize(out.Memory());
    }
}

// A 74-byte BMP file of width 0 and height 2^31 - 1: refused without walking its rows.
void BM_ReadBmpOfWidthZero(benchmark::State& state) {
    TMemoryStream file;
    // Starts from an empty picture, cuts the stream to 74 bytes, then writes the height low byte
    // first into the four bytes at offset 22, the info header's height field.
    CreateBMP24(0, 0, file, false);
    file.SetSize(74);
    const uint32_t height = 0x7FFFFFFF;
    for (int i = 0; i < 4; ++i) file.Memory()[22 + i] = static_cast<uint8_t>(height >> (8 * i));
    const std::vector<uint8_t> bytes = file.Bytes();
    for (auto _ : state) {
        // Restores the crafted bytes each pass, so every call reads the same file whatever the
        // previous call left in the stream.
        file.Bytes() = bytes;
        benchmark::DoNotOptimize(BitmapToBMP24(file, false));
    }
}

BENCHMARK(BM_Greyscale);
BENCHMARK(BM_Contrast);
BENCHMARK(BM_BlurInPlace);
BENCHMARK(BM_BlurExact);
BENCHMARK(BM_Rotate90);
BENCHMARK(BM_ScaleDouble);
BENCHMARK(BM_ScaleRowsReusedTables);
BENCHMARK(BM_ReadBmpOfWidthZero);

}  // namespace

BENCHMARK_MAIN();
