// The table engine on a 10^5 x 10 table: adding the rows, filling every cell (no flush),
// measuring the automatic widths, saving, and opening the saved file again.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/benchdir.h"
#include "engine/table/moxdbedit.h"

namespace {

constexpr int32_t Rows = 100000;
constexpr int32_t Columns = 10;


std::string TempFile() {
    static BenchDir dir;
    return dir.path + "/table.db";
}

std::string CellText(int32_t row, int32_t column) {
    std::string text(1, 'r');
    text += std::to_string(row);
    text += 'c';
    text += std::to_string(column);
    return text;
}

void AddRows(benchmark::State& state) {
    for (auto _ : state) {
        TMOXDBEDIT table(nullptr);
        table.AddColumns(Columns, false);
        benchmark::DoNotOptimize(table.AddRows(Rows, false));
    }
    state.SetItemsProcessed(state.iterations() * Rows);
}
BENCHMARK(AddRows)->Unit(benchmark::kMillisecond)->Iterations(3);

// SetCell on automatic-width columns: each cell is measured against the column's kept measure.
void FillCells(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        TMOXDBEDIT table(nullptr);
        table.AddColumns(Columns, false);
        table.AddRows(Rows, false);
        state.ResumeTiming();
        for (int32_t r = 0; r < Rows; ++r)
            for (int32_t c = 0; c < Columns; ++c) table.SetCell(r, c, CellText(r, c), false);
        benchmark::DoNotOptimize(table.GetColumnWidth(0, false));
        state.PauseTiming();
        table.Save(TempFile());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Rows * Columns);
}
BENCHMARK(FillCells)->Unit(benchmark::kMillisecond)->Iterations(1);

void MeasureWidths(benchmark::State& state) {
    TMOXDBEDIT table(nullptr);
    table.OpenFile(TempFile(), false, true);
    for (auto _ : state) table.UpdateAutoWidths(-1);
    state.SetItemsProcessed(state.iterations() * Rows * Columns);
}
BENCHMARK(MeasureWidths)->Unit(benchmark::kMillisecond)->Iterations(3);

void Save(benchmark::State& state) {
    TMOXDBEDIT table(nullptr);
    table.OpenFile(TempFile(), false, true);
    const std::string copy = TempFile() + ".copy";
    for (auto _ : state) benchmark::DoNotOptimize(table.Save(copy));
}
BENCHMARK(Save)->Unit(benchmark::kMillisecond)->Iterations(3);

void Reopen(benchmark::State& state) {
    TMOXDBEDIT table(nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(table.OpenFile(TempFile(), false, true));
    if (table.GetROWSCOUNT() != Rows) state.SkipWithError("the saved table did not come back whole");
}
BENCHMARK(Reopen)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
