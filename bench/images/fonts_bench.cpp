// Cached-font drawing and building. Goals: a screen of 80 columns x 60 lines drawn into a
// 1920 x 1080 image in under 2 ms; a 10-point font cached in under 50 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/images/bitmap24bit.h"
#include "engine/images/cachedfontmanager.h"

namespace {

std::vector<std::string> ScreenLines() {
    std::vector<std::string> lines;
    for (int line = 0; line < 60; ++line) {
        std::string text;
        for (int column = 0; column < 80; ++column) text += static_cast<char>(33 + (line * 7 + column) % 94);
        lines.push_back(text);
    }
    return lines;
}

// The image is made and filled white once; every iteration draws the same lines over what the
// previous pass left.
void DrawScreen(benchmark::State& state, PCACHEDFONTHEADER font, bool forceAliased) {
    TMemoryStream image;
    CreateBMP24(1920, 1080, image, false);
    FillBMP24(image, T24BITCULOARE{255, 255, 255});
    const std::vector<std::string> lines = ScreenLines();
    for (auto _ : state) {
        for (size_t i = 0; i < lines.size(); ++i)
            DrawCachedString(lines[i], 4, 1080 - 17 * static_cast<int32_t>(i + 1), font, image, forceAliased);
        benchmark::DoNotOptimize(image.Memory());
    }
    // Items are characters: 80 x 60 = 4,800 per pass.
    state.SetItemsProcessed(state.iterations() * 80 * 60);
}

void BM_DrawScreenBlended(benchmark::State& state) { DrawScreen(state, &BuiltInCachedFont, false); }
BENCHMARK(BM_DrawScreenBlended)->Unit(benchmark::kMillisecond);

void BM_DrawScreenForcedAliased(benchmark::State& state) { DrawScreen(state, &BuiltInCachedFont, true); }
BENCHMARK(BM_DrawScreenForcedAliased)->Unit(benchmark::kMillisecond);

void BM_CreateCachedFont10pt(benchmark::State& state) {
    TFont font;
    font.Name = "DejaVu Sans";
    font.Size = 10;
    // The same header pointer goes to every call and is freed once after the loop.
    PCACHEDFONTHEADER variable = nullptr;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CreateCachedFont(font, variable, false));
    }
    FreeCachedFont(variable);
}
BENCHMARK(BM_CreateCachedFont10pt)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
