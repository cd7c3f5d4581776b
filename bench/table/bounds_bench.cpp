// Work bounded by what it makes: requests for many columns or a long row, wide imports, a
// formula column whose dependencies reach a directory tree, a long priority value, a long
// one-line comment, cell edits without flush on a table held in memory with its file, and
// operations of many steps: a directory import, SETCOLUMNSCOUNT downward, SETROWSCOUNT(0) on a
// table without columns.
//
// peak_MB is the process's peak resident size after the benchmark: run one benchmark per
// process (--benchmark_filter) to read it for that one alone.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/benchdir.h"
#include "engine/table/moxdbedit.h"
#include "platform/fileio.h"
#include "platform/sysutils.h"

namespace {

double PeakMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::string MemoryForm(TMOXDBEDIT& table) {
    std::vector<uint8_t> block;
    table.SaveToMemory(block);
    return std::string(block.begin(), block.end());
}

// Times run(table) on a fresh table loaded from the block; check(table) runs untimed.
template <class Run, class Check>
void TimeOnFreshTable(benchmark::State& state, const std::string& block, Run&& run, Check&& check) {
    for (auto _ : state) {
        state.PauseTiming();
        auto table = std::make_unique<TMOXDBEDIT>(nullptr);
        table->LoadFromMemory(reinterpret_cast<const uint8_t*>(block.data()), block.size());
        state.ResumeTiming();
        run(*table);
        state.PauseTiming();
        check(*table);
        table.reset();
        state.ResumeTiming();
    }
}

// ADDCOLUMNS(n) on a table of one column and 100 rows; the table's items per second.
void BM_AddColumns(benchmark::State& state) {
    TMOXDBEDIT start(nullptr);
    start.AddColumns(1, true);
    start.AddRows(100, true);
    const std::string block = MemoryForm(start);
    const std::string command = "ADDCOLUMNS(" + std::to_string(state.range(0)) + ")";
    std::string answer;
    TimeOnFreshTable(
        state, block, [&](TMOXDBEDIT& table) { answer = table.ExecuteCommand(command); },
        [&](TMOXDBEDIT& table) {
            if (answer != "" || table.GetCOLUMNSCOUNT() != state.range(0) + 1)
                state.SkipWithError("the columns were not added");
            state.counters["items"] = table.ItemList->GetCOUNT();
            state.counters["table_MB"] = table.GetMemorySize() / 1048576.0;
        });
    state.counters["peak_MB"] = PeakMB();
}
BENCHMARK(BM_AddColumns)->Arg(1000)->Arg(3000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Requests whose tables cannot be one list (10^9 items): ADDCOLUMNS(1000000) and a row of
// 600,000 fields on a table of 1000 rows, both refused.
void BM_RefusedRequests(benchmark::State& state) {
    TMOXDBEDIT table(nullptr);
    table.AddColumns(2, true);
    table.AddRows(1000, true);
    std::string data;
    for (int i = 0; i < 600000; ++i) data += "0,;";
    const std::string command = state.range(0) == 0 ? "ADDCOLUMNS(1000000)" : "ADDROWFROMDATA(" + data + ")";
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.ExecuteCommand(command));
        if (table.GetCOLUMNSCOUNT() != 2) state.SkipWithError("the table changed");
    }
    state.counters["peak_MB"] = PeakMB();
}
BENCHMARK(BM_RefusedRequests)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// ADDROWFROMDATA with n empty fields on a table of one column and 100 rows: n - 1 new columns.
void BM_AddRowFromManyFields(benchmark::State& state) {
    TMOXDBEDIT start(nullptr);
    start.AddColumns(1, true);
    start.AddRows(100, true);
    const std::string block = MemoryForm(start);
    std::string command = "ADDROWFROMDATA(";
    for (int64_t i = 0; i < state.range(0); ++i) command += "0,;";
    command += ")";
    TimeOnFreshTable(
        state, block, [&](TMOXDBEDIT& table) { table.ExecuteCommand(command); },
        [&](TMOXDBEDIT& table) {
            if (table.GetCOLUMNSCOUNT() != state.range(0) || table.GetROWSCOUNT() != 101) state.SkipWithError("no row");
        });
    state.counters["peak_MB"] = PeakMB();
}
BENCHMARK(BM_AddRowFromManyFields)->Arg(2000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// IMPORTFROMFILE of one TSV line of n tabs: a table of n + 1 columns.
void BM_ImportLineOfTabs(benchmark::State& state) {
    BenchDir dir;
    const std::string tsv = dir.path + "/tabs.tsv";
    {
        FILE* out = fopen(tsv.c_str(), "wb");
        const std::string tabs(static_cast<size_t>(state.range(0)), '\t');
        fwrite(tabs.data(), 1, tabs.size(), out);
        fclose(out);
    }
    for (auto _ : state) {
        TMOXDBEDIT table(nullptr);
        if (table.ExecuteCommand("IMPORTFROMFILE(" + tsv + ",TSV,FALSE)") != "" ||
            table.GetCOLUMNSCOUNT() != state.range(0) + 1)
            state.SkipWithError("not imported");
        state.PauseTiming();
        state.counters["table_MB"] = table.GetMemorySize() / 1048576.0;
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = PeakMB();
}
BENCHMARK(BM_ImportLineOfTabs)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// An "Interpret" column of n rows whose reference [z] is served by the last of 200 tables in
// a directory tree of the benchmark's own (DEPENDENCIES tree/***): one EDITCELL, which
// measures the whole column again on the first edit after loading.
void BM_EditWithDependencyTree(benchmark::State& state) {
    BenchDir dir;
    const std::string root = dir.path + "/tree";
    constexpr int tables = 200;
    for (int i = 0; i < tables; ++i) {
        const std::string sub = root + "/s" + std::to_string(i % 20) + "/t" + std::to_string(i % 7);
        std::filesystem::create_directories(sub);
        TMOXDBEDIT dependency(nullptr);
        dependency.NewDatabase(sub + "/d" + std::to_string(i) + ".db");
        dependency.AddColumns(1, true);
        dependency.RenameColumn(0, i == tables - 1 ? "[z]" : "other");
        dependency.AddRows(1, true);
        dependency.SetCell(0, 0, "5", true);
    }
    const int32_t rows = static_cast<int32_t>(state.range(0));
    TMOXDBEDIT start(nullptr);
    start.AddColumns(1, true);
    start.AddRows(rows, true);
    for (int32_t r = 0; r < rows; ++r) start.SetCell(r, 0, "[z]+1", false);
    start.SetDEPENDENCIES(root + "/***");
    start.SetDEVELOPERVISUALIZATIONMODE(false);
    start.SetColumnType(0, ColumnInterpret);
    std::string answer;
    TimeOnFreshTable(
        state, MemoryForm(start), [&](TMOXDBEDIT& table) { answer = table.ExecuteCommand("EDITCELL(0,0,[z]+2)"); },
        [&](TMOXDBEDIT& table) {
            if (answer != "" || table.GetCell(0, 0) != "+7" || table.GetCell(rows - 1, 0) != "+6")
                state.SkipWithError("wrong values");
        });
}
BENCHMARK(BM_EditWithDependencyTree)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

// An "Interpret" column of 1000 rows "[p]+row" with PRIORITYVALUES [p]=1+1+...+1 (60 KB):
// range 0 times SETCOLUMNTYPE to "Interpret", range 1 the first EDITCELL after loading.
void BM_LongPriorityValue(benchmark::State& state) {
    constexpr int32_t rows = 1000;
    std::string formula = "1";
    while (formula.size() < 60000) formula += "+1";
    TMOXDBEDIT start(nullptr);
    start.AddColumns(1, true);
    start.AddRows(rows, true);
    for (int32_t r = 0; r < rows; ++r) start.SetCell(r, 0, "[p]+" + std::to_string(r), false);
    start.SetPRIORITYVALUES("[p]=" + formula);
    start.SetDEVELOPERVISUALIZATIONMODE(false);
    const bool edit = state.range(0) == 1;
    if (edit) start.SetColumnType(0, ColumnInterpret);
    const std::string command = edit ? "EDITCELL(0,0,[p]+7)" : "SETCOLUMNTYPE(0,2)";
    std::string answer;
    TimeOnFreshTable(
        state, MemoryForm(start), [&](TMOXDBEDIT& table) { answer = table.ExecuteCommand(command); },
        [&](TMOXDBEDIT& table) {
            if (answer != "" || table.GetCell(1, 0) != "+30002") state.SkipWithError("wrong value");
        });
}
BENCHMARK(BM_LongPriorityValue)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// IMPORTFROMDIRECTORY of a table exported to about n files (10 columns, as many rows as make up
// the n items, short texts in every cell) into a table held in memory with its file: one unit of
// n steps, whose cost per file (us_per_file) should not grow with n. Beside it, reading the same
// files one by one (read_us_per_file), the floor that the file system sets.
void BM_ImportFromDirectory(benchmark::State& state) {
    constexpr int32_t columns = 10;
    const int32_t rows = static_cast<int32_t>((state.range(0) - 17 - 3 * columns) / columns);
    BenchDir dir;
    const std::string items = dir.path + "/items", name = dir.path + "/t.db";
    std::filesystem::create_directory(items);
    uint32_t files = 0;
    {
        TMOXDBEDIT maker(nullptr);
        maker.AddColumns(columns, false);
        maker.AddRows(rows, false);
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < columns; ++c) maker.SetCell(r, c, std::to_string(r * columns + c), false);
        if (!maker.ExportToDirectory(items)) state.SkipWithError("not exported");
        files = maker.ItemList->GetCOUNT();
    }
    const auto r0 = std::chrono::steady_clock::now();
    std::string bytes;
    for (uint32_t i = 0; i < files; ++i) ReadFileBytes(items + "/" + std::to_string(i), bytes);
    const double reading = std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count();
    double seconds = 0;
    bool done = true;
    for (auto _ : state) {
        state.PauseTiming();
        auto table = std::make_unique<TMOXDBEDIT>(nullptr);
        table->NewDatabase(name);
        table->OpenFile(name, false, true);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const std::string answer = table->ExecuteCommand("IMPORTFROMDIRECTORY(" + items + ")");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        done = done && answer == "" && table->GetROWSCOUNT() == rows;
        table.reset();
        state.ResumeTiming();
    }
    if (!done) state.SkipWithError("not imported");
    state.counters["files"] = files;
    state.counters["us_per_file"] = seconds * 1e6 / (static_cast<double>(files) * static_cast<double>(state.iterations()));
    state.counters["read_us_per_file"] = reading * 1e6 / static_cast<double>(files);
    state.counters["peak_MB"] = PeakMB();
}
BENCHMARK(BM_ImportFromDirectory)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

// SETCOLUMNSCOUNT(1) on a table of n columns and 2 rows (about 340 KB at 10^4 columns), held in
// memory with its file (memory 1) or edited in its file (memory 0): n - 1 columns go at once.
void BM_SetColumnsCountDown(benchmark::State& state) {
    const int32_t columns = static_cast<int32_t>(state.range(0));
    const bool inMemory = state.range(1) != 0;
    BenchDir dir;
    const std::string made = dir.path + "/made.db", name = dir.path + "/t.db";
    {
        TMOXDBEDIT maker(nullptr);
        maker.NewDatabase(made);
        maker.AddColumns(columns, false);
        maker.AddRows(2, true);
        state.counters["table_KB"] = maker.GetMemorySize() / 1024.0;
    }
    bool done = true;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file(made, name, std::filesystem::copy_options::overwrite_existing);
        auto table = std::make_unique<TMOXDBEDIT>(nullptr);
        table->OpenFile(name, false, inMemory);
        state.ResumeTiming();
        const std::string answer = table->ExecuteCommand("SETCOLUMNSCOUNT(1)");
        state.PauseTiming();
        done = done && answer == "" && table->GetCOLUMNSCOUNT() == 1 && table->GetROWSCOUNT() == 2;
        table.reset();
        state.ResumeTiming();
    }
    if (!done) state.SkipWithError("the columns did not go");
    state.counters["peak_MB"] = PeakMB();
}
BENCHMARK(BM_SetColumnsCountDown)
    ->ArgNames({"columns", "memory"})
    ->Args({10000, 1})
    ->Args({10000, 0})
    ->Args({25000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// SETROWSCOUNT(0) on a table without columns of 2^31 - 1 rows, which hold no items: only the
// count changes.
void BM_SetRowsCountToZeroWithoutColumns(benchmark::State& state) {
    bool done = true;
    for (auto _ : state) {
        state.PauseTiming();
        auto table = std::make_unique<TMOXDBEDIT>(nullptr);
        table->AddRows(std::numeric_limits<int32_t>::max(), false);
        state.ResumeTiming();
        const std::string answer = table->ExecuteCommand("SETROWSCOUNT(0)");
        state.PauseTiming();
        done = done && answer == "" && table->GetROWSCOUNT() == 0;
        table.reset();
        state.ResumeTiming();
    }
    if (!done) state.SkipWithError("the rows did not go");
    state.counters["peak_MB"] = PeakMB();
}
BENCHMARK(BM_SetRowsCountToZeroWithoutColumns)->Unit(benchmark::kMillisecond)->Iterations(1);

// A one-line comment of 12,000 characters rendered: the image's width (whole: 120,002).
void BM_OneLineComment(benchmark::State& state) {
    TMOXDBEDIT table(nullptr);
    const std::string comment(12000, 'W');
    for (auto _ : state) {
        table.SetCOMMENT(comment);
        state.PauseTiming();
        int32_t width = 0, height = 0;
        GetSizeBMP24(table.CommentBitmap, width, height);
        state.counters["width"] = width;
        state.counters["height"] = height;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OneLineComment)->Unit(benchmark::kMillisecond);

// n edits SetCell(row, 3, text, false) of a 10^5-row table of 10 automatic columns held in
// memory with its file, then one flush; writes counts the file changes of the edits.
void BM_SetCellWithoutFlush(benchmark::State& state) {
    BenchDir dir;
    const std::string name = dir.path + "/t.db";
    constexpr int32_t rows = 100000;
    {
        TMOXDBEDIT maker(nullptr);
        maker.NewDatabase(name);
        maker.AddColumns(10, false);
        maker.AddRows(rows, true);
    }
    TMOXDBEDIT table(nullptr);
    table.OpenFile(name, false, true);
    int64_t writes = 0, k = 0;
    for (auto _ : state) {
        fileio::ResetChangeCount();
        for (int64_t i = 0; i < state.range(0); ++i, ++k)
            table.SetCell(static_cast<int32_t>(k % rows), 3, "x" + std::to_string(k), false);
        writes += fileio::ChangeCount();
        if (!table.Save("")) state.SkipWithError("not saved");
    }
    state.counters["writes_per_edit"] = static_cast<double>(writes) / static_cast<double>(state.iterations() * state.range(0));
}
BENCHMARK(BM_SetCellWithoutFlush)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
