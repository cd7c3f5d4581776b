// The table engine on a 10^5 x 10 table: adding the rows, filling every cell (no flush),
// measuring the automatic widths, saving, and opening the saved file again. Then one cell edit
// and one appended row at 10^5 and 10^6 rows x 10 columns, which should cost the same at both
// sizes: each reports its time per operation, and at 10^6 rows its ratio to 10^5 rows.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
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

// --- one operation at two table sizes ------------------------------------------------------------

// A table of rows x Columns held in memory without a file, every column automatic, its cells
// words of 1 to 12 letters. Each benchmark gets a table of its own, made from one kept block
// per size, so that no benchmark runs on rows or widths that another one left; the kept
// measures are built before the timing starts.
std::unique_ptr<TMOXDBEDIT> FilledTable(int32_t rows) {
    static std::map<int32_t, std::vector<uint8_t>> blocks;
    std::vector<uint8_t>& block = blocks[rows];
    if (block.empty()) {
        std::string tsv;
        tsv.reserve(static_cast<size_t>(rows) * Columns * 8);
        for (int32_t r = 0; r < rows; ++r) {
            for (int32_t c = 0; c < Columns; ++c) {
                if (c) tsv += '\t';
                tsv.append(1 + static_cast<size_t>((r * 7 + c * 13) % 12), static_cast<char>('a' + (r + c) % 26));
            }
            tsv += '\n';
        }
        tsv.pop_back();
        TMemoryStream stream;
        stream.Write(tsv.data(), static_cast<int64_t>(tsv.size()));
        TMOXDBEDIT made(nullptr);
        made.ImportTSVFromStream(stream, "", "", false);
        made.SaveToMemory(block);
    }
    auto table = std::make_unique<TMOXDBEDIT>(nullptr, block.data(), block.size());
    table->SetCell(0, 0, "a", false);  // the first edit builds what later edits keep
    return table;
}

// Time per operation of the loop, and at 10^6 rows its ratio to the same loop at 10^5 rows.
class TPerOperation {
public:
    TPerOperation(benchmark::State& state, const char* name) : state_(state), name_(name) {}
    void Start() { start_ = std::chrono::steady_clock::now(); }
    void Stop() {
        const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start_;
        const double perOperation = elapsed.count() / static_cast<double>(std::max<int64_t>(state_.iterations(), 1));
        static std::map<std::string, double> atSmallSize;
        state_.counters["us_per_op"] = perOperation;
        const int64_t rows = state_.range(0);
        if (rows == 100000) atSmallSize[name_] = perOperation;
        if (rows == 1000000 && atSmallSize.count(name_))
            state_.counters["x_of_1e5"] = perOperation / atSmallSize[name_];
    }

private:
    benchmark::State& state_;
    std::string name_;
    std::chrono::steady_clock::time_point start_;
};

// Texts of a few widths: most edits keep the column's widest text, some widen it, and the
// edit that follows a widening one takes the widest text away again.
const char* EditText(uint64_t k) {
    static const char* texts[] = {"x",   "word", "WWWWWWWWWWWWWWWWWWWW", "longer words",
                                  "iii", "MMMMMMMMMMMMMMMMMMMMMMMM"};
    return texts[k % 6];
}

// SetCell without a file at rows spread over the whole table; column 0 has an automatic
// width, column 1 a fixed one, so that the difference is the cost of keeping the width.
void SetCellAt(benchmark::State& state, int32_t column, const char* name) {
    const auto owned = FilledTable(static_cast<int32_t>(state.range(0)));
    TMOXDBEDIT& table = *owned;
    if (column == 1) table.SetColumnWidth(1, 80);
    const uint64_t rows = static_cast<uint64_t>(table.GetROWSCOUNT());
    uint64_t k = 0;
    TPerOperation timing(state, name);
    timing.Start();
    for (auto _ : state) {
        const int32_t row = static_cast<int32_t>((k * 2654435761u) % rows);
        benchmark::DoNotOptimize(table.SetCell(row, column, EditText(k), false));
        ++k;
    }
    timing.Stop();
}

void SetCellAutomaticWidth(benchmark::State& state) { SetCellAt(state, 0, "auto"); }
BENCHMARK(SetCellAutomaticWidth)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void SetCellFixedWidth(benchmark::State& state) { SetCellAt(state, 1, "fixed"); }
BENCHMARK(SetCellFixedWidth)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// Edits that keep the cell's size at rows spread over the table: no item bytes move, what
// grows with the table is the item list's offset index, rebuilt from the changed item on.
void SetCellSameSize(benchmark::State& state) {
    const auto owned = FilledTable(static_cast<int32_t>(state.range(0)));
    TMOXDBEDIT& table = *owned;
    const uint64_t rows = static_cast<uint64_t>(table.GetROWSCOUNT());
    constexpr int32_t column = 2;  // no other benchmark edits it
    uint64_t k = 0;
    std::string text;
    TPerOperation timing(state, "samesize");
    timing.Start();
    for (auto _ : state) {
        const int32_t row = static_cast<int32_t>((k * 2654435761u) % rows);
        // The length the cell was filled with, in letters of another width.
        text.assign(1 + static_cast<size_t>((row * 7 + column * 13) % 12), "iWm"[k % 3]);
        benchmark::DoNotOptimize(table.SetCell(row, column, text, false));
        ++k;
    }
    timing.Stop();
}
BENCHMARK(SetCellSameSize)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// The same edits, all in the last row: no item bytes move and the list's offsets stay valid,
// so what is left is the engine's own cost.
void SetCellLastRow(benchmark::State& state) {
    const auto owned = FilledTable(static_cast<int32_t>(state.range(0)));
    TMOXDBEDIT& table = *owned;
    uint64_t k = 0;
    TPerOperation timing(state, "last");
    timing.Start();
    for (auto _ : state) benchmark::DoNotOptimize(table.SetCell(table.GetROWSCOUNT() - 1, 0, EditText(k++), false));
    timing.Stop();
}
BENCHMARK(SetCellLastRow)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void AddRowFromData(benchmark::State& state) {
    const auto owned = FilledTable(static_cast<int32_t>(state.range(0)));
    TMOXDBEDIT& table = *owned;
    std::string data;
    for (int32_t c = 0; c < Columns; ++c) data += c % 3 ? "4,word;" : "7,WWWWWWW;";
    TPerOperation timing(state, "addrow");
    timing.Start();
    for (auto _ : state) benchmark::DoNotOptimize(table.AddRowFromData(data, false));
    timing.Stop();
}
BENCHMARK(AddRowFromData)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// The first edit after opening a table in file mode measures every automatic column: one
// pass over the cells in large blocks of the file.
void FirstEditAfterOpen(benchmark::State& state) {
    const int32_t rows = static_cast<int32_t>(state.range(0));
    const std::string file = TempFile() + "." + std::to_string(rows);
    {
        std::vector<uint8_t> block;
        FilledTable(rows)->SaveToMemory(block);
        TMemoryStream stream;
        stream.Write(block.data(), static_cast<int64_t>(block.size()));
        stream.SaveToFile(file);
    }
    TMOXDBEDIT table(nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        table.OpenFile(file, false, false);
        state.ResumeTiming();
        // A text of the cell's own size, so that no bytes of the file move.
        benchmark::DoNotOptimize(table.SetCell(0, 0, "W", false));
    }
    state.SetItemsProcessed(state.iterations() * rows * Columns);
}
BENCHMARK(FirstEditAfterOpen)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Edits of a formula column and of the column its formulas read: only the edited row's
// values are evaluated again.
void SetCellFormulas(benchmark::State& state) {
    const int32_t rows = static_cast<int32_t>(state.range(0));
    TMOXDBEDIT table(nullptr);
    table.SetDEVELOPERVISUALIZATIONMODE(false);
    table.AddColumns(2, false);
    table.AddRows(rows, false);
    for (int32_t r = 0; r < rows; ++r) {
        table.SetCell(r, 0, std::to_string(r % 1000), false);
        table.SetCell(r, 1, "[a]*2", false);
    }
    table.RenameColumn(0, "A [a]");
    table.SetColumnType(1, ColumnInterpret);
    uint64_t k = 0;
    TPerOperation timing(state, "formulas");
    timing.Start();
    for (auto _ : state) {
        const int32_t row = static_cast<int32_t>((k * 2654435761u) % static_cast<uint64_t>(rows));
        if (k % 2)
            table.SetCell(row, 0, std::to_string(k % 100000), false);
        else
            table.SetCell(row, 1, k % 4 ? "[a]*3" : "[a]*2", false);
        ++k;
    }
    timing.Stop();
}
BENCHMARK(SetCellFormulas)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

// SetCell of a table held in memory with its file, beside one SAVE of the same table in the
// same run: an edit writes the table back once, and that is its whole cost.
void SetCellWithFile(benchmark::State& state) {
    const auto owned = FilledTable(static_cast<int32_t>(state.range(0)));
    TMOXDBEDIT& table = *owned;
    const std::string name = (std::filesystem::temp_directory_path() / "gridwell-bench-setcell.db").string();
    if (!table.Save(name)) state.SkipWithError("save failed");
    const uint64_t rows = static_cast<uint64_t>(table.GetROWSCOUNT());
    double edit = 0, save = 0;
    uint64_t k = 0;
    for (auto _ : state) {
        const int32_t row = static_cast<int32_t>((k * 2654435761u) % rows);
        auto t0 = std::chrono::steady_clock::now();
        if (!table.SetCell(row, 0, EditText(k++), true)) state.SkipWithError("edit failed");
        auto t1 = std::chrono::steady_clock::now();
        if (!table.Save("")) state.SkipWithError("save failed");
        auto t2 = std::chrono::steady_clock::now();
        edit += std::chrono::duration<double, std::milli>(t1 - t0).count();
        save += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    state.counters["edit_ms"] = edit / static_cast<double>(state.iterations());
    state.counters["save_ms"] = save / static_cast<double>(state.iterations());
    state.counters["x_save"] = edit / save;
    // Registered last: the table keeps its file from here on.
    std::filesystem::remove(name);
}
BENCHMARK(SetCellWithFile)->Arg(100000)->Arg(1000000)->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
