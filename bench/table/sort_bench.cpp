// Sorting and inverting a 10^5 x 10 table: the rows by a column of short texts, in memory
// and in file mode (the table open on its file), and the rows inverted.
//
// Beside sqlite3 (see peer.h): sorting the rows of the generated table (10^5 rows, and 10^6
// with GRIDWELL_BENCH_LARGE) by its number column, held in memory with its file (the sort
// writes the file at its end), against `CREATE TABLE t2 AS SELECT * FROM t ORDER BY c1` on
// a copy of a database holding the same table.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/support/benchdir.h"
#include "bench/table/peer.h"
#include "engine/table/moxdbedit.h"

namespace {

constexpr int32_t Rows = 100000;
constexpr int32_t Columns = 10;


const std::string& TableFile() {
    static BenchDir dir;
    static const std::string name = dir.path + "/table.db";
    return name;
}

// The table in its memory form: column 0 holds short random words, the others row and
// column numbers. Built by appending, which costs nothing per cell.
const std::vector<uint8_t>& TableBlock() {
    static const std::vector<uint8_t> block = [] {
        TMOXDBEDIT table(nullptr);
        table.AddColumns(Columns, true);
        for (int32_t c = 0; c < Columns; ++c) table.SetColumnWidth(c, 60);
        std::mt19937 random(12345);
        std::uniform_int_distribution<int> letter('a', 'z'), length(3, 6);
        for (int32_t r = 0; r < Rows; ++r) {
            std::string word(static_cast<size_t>(length(random)), ' ');
            for (char& ch : word) ch = static_cast<char>(letter(random));
            table.ItemList->Add(word);
            for (int32_t c = 1; c < Columns; ++c) table.ItemList->Add("r" + std::to_string(r) + "c" + std::to_string(c));
        }
        std::vector<uint8_t> bytes;
        table.ItemList->SaveToMemory(bytes);
        return bytes;
    }();
    return block;
}

void Load(TMOXDBEDIT& table, bool fileMode) {
    const std::vector<uint8_t>& block = TableBlock();
    if (!fileMode) {
        table.LoadFromMemory(block.data(), block.size());
        return;
    }
    {
        std::ofstream out(TableFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    }
    table.OpenFile(TableFile(), false, false);
}

void Run(benchmark::State& state, bool fileMode, void (*operation)(TMOXDBEDIT&)) {
    for (auto _ : state) {
        state.PauseTiming();
        TMOXDBEDIT table(nullptr);
        Load(table, fileMode);
        if (table.GetROWSCOUNT() != Rows) state.SkipWithError("the table did not load");
        state.ResumeTiming();
        operation(table);
        benchmark::DoNotOptimize(table.GetRawCell(0, 0));
    }
    state.SetItemsProcessed(state.iterations() * Rows);
}

void SortRowsInMemory(benchmark::State& state) {
    Run(state, false, [](TMOXDBEDIT& t) { t.SortByValues(true, true, 0); });
}
BENCHMARK(SortRowsInMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

void SortRowsInFileMode(benchmark::State& state) {
    Run(state, true, [](TMOXDBEDIT& t) { t.SortByValues(true, true, 0); });
}
BENCHMARK(SortRowsInFileMode)->Unit(benchmark::kMillisecond)->Iterations(3);

void SortRowsDescendingInMemory(benchmark::State& state) {
    Run(state, false, [](TMOXDBEDIT& t) { t.SortByValues(true, false, 0); });
}
BENCHMARK(SortRowsDescendingInMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

void InvertRowsInMemory(benchmark::State& state) {
    Run(state, false, [](TMOXDBEDIT& t) { t.Invert(true); });
}
BENCHMARK(InvertRowsInMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

void InvertRowsInFileMode(benchmark::State& state) {
    Run(state, true, [](TMOXDBEDIT& t) { t.Invert(true); });
}
BENCHMARK(InvertRowsInFileMode)->Unit(benchmark::kMillisecond)->Iterations(3);

void InvertColumnsInMemory(benchmark::State& state) {
    Run(state, false, [](TMOXDBEDIT& t) { t.Invert(false); });
}
BENCHMARK(InvertColumnsInMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

// Ours is the engine's database of the imported TSV, made once per size.
const std::string& OurDb(int64_t rows) {
    static std::map<int64_t, std::string> dbs;
    auto it = dbs.find(rows);
    if (it == dbs.end()) {
        const std::string db = peer::TheFiles().Of("ours-" + std::to_string(rows) + ".db");
        TMOXDBEDIT table(nullptr);
        table.NewDatabase(db);
        table.ImportFromFile(peer::TheFiles().Tsv(rows), "", "", true, TSV);
        it = dbs.emplace(rows, db).first;
    }
    return it->second;
}

void SortByNumberColumn(benchmark::State& state, int64_t rows) {
    peer::Files& files = peer::TheFiles();
    const std::string& ourDb = OurDb(rows);
    const std::string& peerDb = files.SqliteDb(rows);
    const std::string ours = files.Of("ours-sort.db"), theirs = files.Of("peer-sort.sqlite");
    const std::string script = files.Script(
        "sort.sql", "CREATE TABLE t2 AS SELECT * FROM t ORDER BY c" + std::to_string(peer::NumberColumn) + ";\n");
    peer::BesidePeer times;
    for (auto _ : state) {
        peer::CopyFile(ourDb, ours);
        TMOXDBEDIT table(nullptr);
        if (!table.OpenFile(ours, false, true) || table.GetROWSCOUNT() != rows) state.SkipWithError("no table");
        const auto start = peer::Clock::now();
        table.SortByValues(true, true, peer::NumberColumn);
        const double oursSeconds = peer::SecondsSince(start);
        peer::CopyFile(peerDb, theirs);
        const double theirsSeconds = peer::RunSqlite(theirs, script);
        if (theirsSeconds < 0) state.SkipWithError("sqlite3 failed");
        times.Add(state, oursSeconds, theirsSeconds);
    }
    times.Report(state);
    state.SetItemsProcessed(state.iterations() * rows);
}

}  // namespace

int main(int argc, char** argv) {
    if (peer::SqliteAvailable()) {
        for (const int64_t rows : peer::RowCounts()) {
            benchmark::RegisterBenchmark(("SortByNumberColumn/rows:" + std::to_string(rows)).c_str(),
                                         SortByNumberColumn, rows)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(rows > 100000 ? 1 : 3);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
