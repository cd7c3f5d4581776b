// Sorting and inverting a 10^5 x 10 table: the rows by a column of short texts, in memory
// and in file mode (the table open on its file), and the rows inverted.
//
// Beside sqlite3 (see peer.h): sorting the rows of the generated table (10^5 rows, and 10^6
// with GRIDWELL_BENCH_LARGE) by its number column, held in memory with its file (the sort
// writes the file at its end), against `CREATE TABLE t2 AS SELECT * FROM t ORDER BY c1` on
// a copy of a database holding the same table.
//
// Beside GNU sort: the same sort (10^6 rows, and 10^7 with GRIDWELL_BENCH_LARGE), by the
// number column and by a text column, under byte collation and under a language collation,
// in a process of its own that times the sort and measures its peak resident size, against
// `sort -s -t TAB -k N,N --parallel=1` on the same rows written as a TSV file (output to a
// file; LC_ALL=C for byte collation, the language's name for the other). Counters:
//   sort_ms          GNU sort's fastest run
//   vs_sort          our fastest run over GNU sort's fastest (goal: <= 1.0)
//   peak_over_table  our process's peak resident size during the sort (the table held in
//                    memory included) over the table's size (goal: <= 2.0), with GNU sort's
//                    whole peak over the same size beside it;
//   growth_over_table  what the sort added to the resident size at its peak, over the same.
// For a profiler: `sort_bench --make-db ROWS FILE` writes such a table, and `sort_bench
// --sort-child FILE COLUMN COLLATION` sorts it (and rewrites it) once.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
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

// --- beside GNU sort ------------------------------------------------------------------------------

const char* const GnuSort = "/usr/bin/sort";
constexpr int32_t TextColumn = 0;

// The language collation of the comparison: the first of these the C library knows.
const std::string& LanguageCollation() {
    static const std::string name = [] {
        const std::string saved = std::setlocale(LC_COLLATE, nullptr);
        std::string found;
        for (const char* n : {"en_US.UTF-8", "en_US.utf8", "de_DE.UTF-8", "C.UTF-8"})
            if (std::setlocale(LC_COLLATE, n)) {
                found = n;
                break;
            }
        std::setlocale(LC_COLLATE, saved.c_str());
        return found;
    }();
    return name;
}

// The generated rows without their names line: what GNU sort reads.
const std::string& RowsTsv(int64_t rows) {
    static std::map<int64_t, std::string> files;
    auto it = files.find(rows);
    if (it == files.end()) {
        const std::string name = peer::TheFiles().Of("rows-" + std::to_string(rows) + ".tsv");
        std::ifstream in(peer::TheFiles().Tsv(rows), std::ios::binary);
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
        it = files.emplace(rows, name).first;
    }
    return it->second;
}

// Forgets the process's peak resident size: from here on VmHWM counts from what is resident now.
bool ResetPeakResident() {
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
    if (fd < 0) return false;
    const bool ok = ::write(fd, "5", 1) == 1;
    ::close(fd);
    return ok;
}

// Opens the table held in memory with its file, sorts its rows by the column under the
// collation and prints the sort's seconds, the peak resident bytes during it, the resident
// bytes before it and the table's size.
int SortChild(const std::string& db, int32_t column, const std::string& collation) {
    if (!std::setlocale(LC_COLLATE, collation.c_str())) return 2;
    TMOXDBEDIT table(nullptr);
    if (!table.OpenFile(db, false, true)) return 3;
    const uint32_t tableBytes = table.GetMemorySize();
    const bool reset = ResetPeakResident();
    const int64_t before = peer::PeakResidentBytes();
    const auto start = peer::Clock::now();
    const bool ok = table.SortByValues(true, true, column);
    const double seconds = peer::SecondsSince(start);
    const int64_t peak = reset ? peer::PeakResidentBytes() : -1;
    std::printf("%.9f %lld %lld %u\n", seconds, static_cast<long long>(peak), static_cast<long long>(before),
                tableBytes);
    return ok ? 0 : 4;
}

struct TSortCase {
    int64_t Rows;
    int32_t Column;
    std::string Collation;
};

void SortBesideGnuSort(benchmark::State& state, const TSortCase& c) {
    peer::Files& files = peer::TheFiles();
    const std::string& ourDb = OurDb(c.Rows);
    const std::string& rowsTsv = RowsTsv(c.Rows);
    const std::string ours = files.Of("ours-gnusort.db"), report = files.Of("gnusort-child.txt"),
                      theirs = files.Of("peer-sorted.tsv");
    const std::string field = std::to_string(c.Column + 1) + "," + std::to_string(c.Column + 1);
    double oursMin = 0, theirsMin = 0, peakOverTable = 0, growthOverTable = 0, theirsPeakOverTable = 0;
    for (auto _ : state) {
        peer::CopyFile(ourDb, ours);
        if (peer::RunChild({"/proc/self/exe", "--sort-child", ours, std::to_string(c.Column), c.Collation}, "",
                           report) < 0)
            state.SkipWithError("the sorting child failed");
        double seconds = 0;
        long long peak = 0, before = 0, tableBytes = 0;
        FILE* in = std::fopen(report.c_str(), "r");
        const bool read = in && std::fscanf(in, "%lf %lld %lld %lld", &seconds, &peak, &before, &tableBytes) == 4;
        if (in) std::fclose(in);
        if (!read || tableBytes <= 0) {
            state.SkipWithError("no report from the sorting child");
            break;
        }
        state.SetIterationTime(seconds);
        // GNU sort reads LC_ALL from its environment, which the spawn passes on.
        const std::string saved = std::getenv("LC_ALL") ? std::getenv("LC_ALL") : "";
        const bool hadAll = std::getenv("LC_ALL") != nullptr;
        ::setenv("LC_ALL", c.Collation.c_str(), 1);
        int64_t theirsPeak = 0;
        const double theirsSeconds =
            peer::RunChild({GnuSort, "-s", "-t", "\t", "-k", field, "--parallel=1", "-T", files.Of("")}, rowsTsv,
                           theirs, &theirsPeak);
        if (hadAll)
            ::setenv("LC_ALL", saved.c_str(), 1);
        else
            ::unsetenv("LC_ALL");
        if (theirsSeconds < 0) {
            state.SkipWithError("GNU sort failed");
            break;
        }
        oursMin = oursMin == 0 ? seconds : std::min(oursMin, seconds);
        theirsMin = theirsMin == 0 ? theirsSeconds : std::min(theirsMin, theirsSeconds);
        peakOverTable = std::max(peakOverTable, static_cast<double>(peak) / static_cast<double>(tableBytes));
        growthOverTable =
            std::max(growthOverTable, static_cast<double>(peak - before) / static_cast<double>(tableBytes));
        theirsPeakOverTable =
            std::max(theirsPeakOverTable, static_cast<double>(theirsPeak) / static_cast<double>(tableBytes));
        state.counters["table_MB"] = static_cast<double>(tableBytes) / 1e6;
    }
    if (theirsMin > 0) {
        state.counters["ours_ms"] = 1000 * oursMin;
        state.counters["sort_ms"] = 1000 * theirsMin;
        state.counters["vs_sort"] = oursMin / theirsMin;
        state.counters["peak_over_table"] = peakOverTable;
        state.counters["growth_over_table"] = growthOverTable;
        state.counters["sort_peak_over_table"] = theirsPeakOverTable;
    }
    state.SetItemsProcessed(state.iterations() * c.Rows);
}

void RegisterBesideGnuSort() {
    if (::access(GnuSort, X_OK) != 0) return;
    std::vector<int64_t> sizes = {1000000};
    if (peer::LargeRuns()) sizes.push_back(10000000);
    std::vector<std::pair<std::string, std::string>> collations = {{"bytes", "C"}};
    if (!LanguageCollation().empty()) collations.emplace_back(LanguageCollation(), LanguageCollation());
    for (const int64_t rows : sizes)
        for (const auto& [what, collation] : collations)
            for (const auto& [kind, column] : {std::pair{"number", peer::NumberColumn}, std::pair{"text", TextColumn}}) {
                const std::string name = std::string("SortBesideGnuSort/") + kind + "/" + what +
                                         "/rows:" + std::to_string(rows);
                benchmark::RegisterBenchmark(name.c_str(), SortBesideGnuSort, TSortCase{rows, column, collation})
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(rows > 1000000 ? 2 : 5);
            }
}

// For a profiler: the table of that many rows, written to the file.
int MakeDb(int64_t rows, const std::string& db) { return peer::CopyFile(OurDb(rows), db) ? 0 : 1; }

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--sort-child") == 0)
        return SortChild(argv[2], static_cast<int32_t>(std::atoi(argv[3])), argv[4]);
    if (argc == 4 && std::strcmp(argv[1], "--make-db") == 0) return MakeDb(std::atoll(argv[2]), argv[3]);
    RegisterBesideGnuSort();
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
