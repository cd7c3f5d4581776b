// Import and export of generated tables of 10^5 (and, with GRIDWELL_BENCH_LARGE, 10^6; the TSV
// imports and the exports also 10^7) rows x 10 columns, beside the sqlite3 shell on the same
// TSV file (see peer.h):
//   TSV import   into a table held in memory with its file (written at the end), against
//                `.mode tabs` + `.import` into a fresh database file;
//   TSV export   to a file from a table held in memory, against `.output` of `SELECT *`;
//   peak memory  of a TSV import, in a process of its own: its peak resident size less the
//                size before the import, divided by the TSV's size (peak_over_tsv), with the
//                whole sqlite3 process beside it for reference, and what the imported table
//                itself holds once the import is done (held_over_tsv: the floor of the peak);
//   export peak  of a TSV and an HTML export, in a process of its own that holds the table in
//                memory: its peak resident size while it exports, over the table's file size
//                (peak_over_table) and over its size before the export, the table as held
//                (peak_over_held), and what the export added (added_MB);
//   rows without columns  ADDROWS(2147483647) on a table without columns, then EXPORTTOFILE
//                in TSV (2 GiB of line breaks) and HTML, with the peak the export added
//                (large runs only);
//   HTML import  at both sizes, per cell, to show that it grows linearly; HTML export.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/table/peer.h"
#include "engine/table/moxdbedit.h"

namespace {

peer::Files& Files() { return peer::TheFiles(); }
std::string FileOf(const std::string& name) { return Files().Of(name); }
// The generated TSV of that size, on the disk: the first side to read it after it was
// written would otherwise share the disk with its write-back.
const std::string& TsvFile(int64_t rows) {
    const std::string& name = Files().Tsv(rows);
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return name;
}

std::unique_ptr<TMOXDBEDIT> ImportedTable(int64_t rows, const std::string& db) {
    auto table = std::make_unique<TMOXDBEDIT>(nullptr);
    table->NewDatabase(db);
    table->ImportFromFile(TsvFile(rows), "", "", true, TSV);
    return table;
}

// The generated table of that size as a database file, made once.
const std::string& DbFile(int64_t rows) {
    static std::map<int64_t, std::string> files;
    auto it = files.find(rows);
    if (it == files.end()) {
        const std::string name = FileOf("table-" + std::to_string(rows) + ".db");
        peer::RemoveFile(name);
        ImportedTable(rows, name);
        it = files.emplace(rows, name).first;
    }
    return it->second;
}

// The generated table of that size held in memory (read from its database file), shared by
// the exports of that size; the last one asked for is kept.
TMOXDBEDIT& ExportTable(int64_t rows) {
    static std::unique_ptr<TMOXDBEDIT> table;
    static int64_t tableRows = -1;
    if (tableRows != rows) {
        table.reset();
        table = std::make_unique<TMOXDBEDIT>(nullptr);
        table->OpenFile(DbFile(rows), true, true);
        tableRows = rows;
    }
    return *table;
}

bool ImportInto(TMOXDBEDIT& table, const std::string& tsv, int64_t rows) {
    return table.ImportFromFile(tsv, "", "", true, TSV) && table.GetROWSCOUNT() == rows &&
           table.GetCOLUMNSCOUNT() == peer::Columns;
}

void TsvImport(benchmark::State& state, int64_t rows) {
    const std::string& tsv = TsvFile(rows);
    const std::string ours = FileOf("ours-import.db"), theirs = FileOf("peer-import.sqlite");
    const std::string script = Files().ImportScript(rows);
    peer::BesidePeer times;
    for (auto _ : state) {
        peer::RemoveFile(ours);
        TMOXDBEDIT table(nullptr);
        table.NewDatabase(ours);
        const auto start = peer::Clock::now();
        const bool ok = ImportInto(table, tsv, rows);
        const double oursSeconds = peer::SecondsSince(start);
        if (!ok) state.SkipWithError("import failed");
        peer::RemoveFile(theirs);
        const double theirsSeconds = peer::RunSqlite(theirs, script);
        if (theirsSeconds < 0) state.SkipWithError("sqlite3 failed");
        times.Add(state, oursSeconds, theirsSeconds);
    }
    times.Report(state);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(peer::FileSize(tsv)));
}

void TsvExport(benchmark::State& state, int64_t rows) {
    TMOXDBEDIT* table = &ExportTable(rows);
    if (table->GetROWSCOUNT() != rows) state.SkipWithError("the table did not open");
    const std::string& db = Files().SqliteDb(rows);
    const std::string ours = FileOf("ours.tsv"), theirs = FileOf("peer.tsv");
    const std::string script = Files().Script("export.sql", ".headers on\n.mode tabs\n.output " + theirs + "\nSELECT * FROM t;\n");
    peer::BesidePeer times;
    for (auto _ : state) {
        const auto start = peer::Clock::now();
        const bool ok = table->ExportToFile(ours, "", "", true, TSV);
        const double oursSeconds = peer::SecondsSince(start);
        if (!ok) state.SkipWithError("export failed");
        const double theirsSeconds = peer::RunSqlite(db, script);
        if (theirsSeconds < 0) state.SkipWithError("sqlite3 failed");
        times.Add(state, oursSeconds, theirsSeconds);
    }
    times.Report(state);
    // Both wrote the same text; the shell ends the last line, we do not.
    if (peer::FileSize(ours) + 1 != peer::FileSize(theirs)) state.SkipWithError("the exports differ in size");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(peer::FileSize(ours)));
    state.counters["ns_per_cell"] = 1e9 * times.ours / static_cast<double>(state.iterations() * rows * peer::Columns);
    peer::RemoveFile(ours);
    peer::RemoveFile(theirs);
}

// Exports the table as the export children do and prints its resident size before the
// export, its peak while it exported, the export's seconds and whether it succeeded.
int MeasureExport(TMOXDBEDIT& table, const char* format, const char* out) {
    const bool html = std::strcmp(format, "html") == 0;
    if (!peer::ResetPeakResident()) return 1;
    const int64_t before = peer::ResidentBytes();
    const auto start = peer::Clock::now();
    const bool ok = table.ExportToFile(out, "", "", true, html ? HTML : TSV);
    const double seconds = peer::SecondsSince(start);
    const int64_t peak = peer::PeakResidentBytes();
    std::printf("%lld %lld %.6f %d\n", static_cast<long long>(before), static_cast<long long>(peak), seconds, ok ? 1 : 0);
    return before > 0 ? 0 : 1;
}

// The child of ExportPeakMemory: holds the table of the database file in memory and exports it.
int ExportPeakChild(const char* db, const char* format, const char* out) {
    TMOXDBEDIT table(nullptr);
    if (!table.OpenFile(db, true, true)) return 1;
    return MeasureExport(table, format, out);
}

// The child of ExportRowsWithoutColumns: a table without columns and 2147483647 rows, held in
// memory without a file, exported.
int EmptyRowsExportChild(const char* format, const char* out) {
    TMOXDBEDIT table(nullptr);
    if (table.ExecuteCommand("ADDROWS(2147483647)") != "") return 1;
    return MeasureExport(table, format, out);
}

// Runs an export child and reports its figures; tableBytes 0 reports megabytes instead of
// ratios.
void RunExportChild(benchmark::State& state, const std::vector<std::string>& args, const std::string& out,
                    double tableBytes) {
    const std::string report = FileOf("export-peak.txt");
    double added = 0, peak = 0, held = 0, written = 0;
    int exported = 1;
    for (auto _ : state) {
        peer::RemoveFile(out);
        const double seconds = peer::RunChild(args, "", report);
        long long before = 0, top = 0;
        double childSeconds = 0;
        int ok = 0;
        FILE* in = std::fopen(report.c_str(), "r");
        const bool read = in && std::fscanf(in, "%lld %lld %lf %d", &before, &top, &childSeconds, &ok) == 4;
        if (in) std::fclose(in);
        if (seconds < 0 || !read) state.SkipWithError("the export child failed");
        state.SetIterationTime(childSeconds);
        if (static_cast<double>(top) > peak) held = static_cast<double>(before);
        added = std::max(added, static_cast<double>(top - before));
        peak = std::max(peak, static_cast<double>(top));
        exported = exported && ok;
        written = static_cast<double>(peer::FileSize(out));
        peer::RemoveFile(out);
    }
    if (tableBytes > 0) {
        state.counters["peak_over_table"] = peak / tableBytes;
        if (held > 0) state.counters["peak_over_held"] = peak / held;
        state.counters["table_MB"] = tableBytes / 1e6;
    } else {
        state.counters["peak_MB"] = peak / 1e6;
    }
    state.counters["added_MB"] = added / 1e6;
    state.counters["file_MB"] = written / 1e6;
    state.counters["exported"] = exported;
}

void ExportPeakMemory(benchmark::State& state, int64_t rows, const char* format) {
    const std::string& db = DbFile(rows);
    RunExportChild(state, {"/proc/self/exe", "--export-peak", db, format, FileOf("peak-out")}, FileOf("peak-out"),
                   static_cast<double>(peer::FileSize(db)));
}

void ExportRowsWithoutColumns(benchmark::State& state, const char* format) {
    RunExportChild(state, {"/proc/self/exe", "--export-empty-rows", format, FileOf("rows-out")}, FileOf("rows-out"), 0);
}

// The resident size now (bytes, from /proc/self/statm), -1 when unknown.
int64_t ResidentNow() {
    long long pages = -1, resident = -1;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    const bool read = statm && std::fscanf(statm, "%lld %lld", &pages, &resident) == 2;
    if (statm) std::fclose(statm);
    return read ? resident * ::sysconf(_SC_PAGESIZE) : -1;
}

// The child of ImportPeakMemory: imports the TSV into a table held in memory with the file
// and prints its peak resident size (bytes) before and after the import, and its resident
// size before and after.
int ImportPeakChild(const char* tsv, const char* db) {
    TMOXDBEDIT table(nullptr);
    table.NewDatabase(db);
    const int64_t before = peer::PeakResidentBytes(), residentBefore = ResidentNow();
    const bool ok = table.ImportFromFile(tsv, "", "", true, TSV);
    const int64_t after = peer::PeakResidentBytes(), residentAfter = ResidentNow();
    std::printf("%lld %lld %lld %lld\n", static_cast<long long>(before), static_cast<long long>(after),
                static_cast<long long>(residentBefore), static_cast<long long>(residentAfter));
    return ok && before > 0 && residentBefore > 0 ? 0 : 1;
}

void ImportPeakMemory(benchmark::State& state, int64_t rows) {
    const std::string& tsv = TsvFile(rows);
    const double tsvBytes = static_cast<double>(peer::FileSize(tsv));
    const std::string db = FileOf("ours-peak.db"), report = FileOf("peak.txt"), theirs = FileOf("peer-peak.sqlite");
    const std::string script = Files().ImportScript(rows);
    double growth = 0, held = 0, theirsPeak = 0;
    for (auto _ : state) {
        peer::RemoveFile(db);
        const double seconds = peer::RunChild({"/proc/self/exe", "--import-peak", tsv, db}, "", report);
        long long before = 0, after = 0, residentBefore = 0, residentAfter = 0;
        FILE* in = std::fopen(report.c_str(), "r");
        const bool read = in && std::fscanf(in, "%lld %lld %lld %lld", &before, &after, &residentBefore, &residentAfter) == 4;
        if (in) std::fclose(in);
        if (seconds < 0 || !read) state.SkipWithError("the import child failed");
        state.SetIterationTime(seconds > 0 ? seconds : 0);
        growth = std::max(growth, static_cast<double>(after - before));
        held = std::max(held, static_cast<double>(residentAfter - residentBefore));
        peer::RemoveFile(theirs);
        int64_t peerPeak = 0;
        if (peer::RunSqlite(theirs, script, &peerPeak) < 0) state.SkipWithError("sqlite3 failed");
        theirsPeak = std::max(theirsPeak, static_cast<double>(peerPeak));
    }
    state.counters["peak_over_tsv"] = growth / tsvBytes;
    state.counters["held_over_tsv"] = held / tsvBytes;
    state.counters["sqlite3_peak_over_tsv"] = theirsPeak / tsvBytes;
    state.counters["tsv_MB"] = tsvBytes / 1e6;
}

const std::string& HtmlFile(int64_t rows) {
    static std::map<int64_t, std::string> files;
    auto it = files.find(rows);
    if (it == files.end()) {
        const std::string name = FileOf("table-" + std::to_string(rows) + ".html");
        ImportedTable(rows, "")->ExportToFile(name, "", "", true, HTML);
        it = files.emplace(rows, name).first;
    }
    return it->second;
}

void HtmlImport(benchmark::State& state, int64_t rows) {
    const std::string& file = HtmlFile(rows);
    double total = 0;
    for (auto _ : state) {
        TMOXDBEDIT table(nullptr);
        const auto start = peer::Clock::now();
        const bool ok = table.ImportFromFile(file, "", "", true, HTML) && table.GetROWSCOUNT() == rows;
        const double seconds = peer::SecondsSince(start);
        if (!ok) state.SkipWithError("import failed");
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.counters["ns_per_cell"] = 1e9 * total / static_cast<double>(state.iterations() * rows * peer::Columns);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(peer::FileSize(file)));
}

void HtmlExport(benchmark::State& state, int64_t rows) {
    TMOXDBEDIT& table = ExportTable(rows);
    const std::string out = FileOf("out.html");
    for (auto _ : state)
        if (!table.ExportToFile(out, "", "", true, HTML)) state.SkipWithError("export failed");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(peer::FileSize(out)));
    peer::RemoveFile(out);
}

// Importing over a full table of the same shape: the rows and columns are rebuilt, not edited.
void TsvImportOverFullTable(benchmark::State& state, int64_t rows) {
    const std::string& file = TsvFile(rows);
    auto table = ImportedTable(rows, "");
    for (auto _ : state)
        if (!table->ImportFromFile(file, "", "", true, TSV)) state.SkipWithError("import failed");
}

// The TSV imports run at 10^7 rows as well on large runs (the other cases only up to 10^6).
std::vector<int64_t> LargestImportRowCounts() {
    const std::vector<int64_t> others = peer::RowCounts();
    if (!peer::LargeRuns() || std::find(others.begin(), others.end(), 10000000) != others.end()) return {};
    return {10000000};
}

void Register() {
    for (const int64_t rows : peer::RowCounts()) {
        const int iterations = rows > 100000 ? 1 : 3;
        const std::string size = "/rows:" + std::to_string(rows);
        if (peer::SqliteAvailable()) {
            benchmark::RegisterBenchmark(("TsvImport" + size).c_str(), TsvImport, rows)
                ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterations);
            benchmark::RegisterBenchmark(("ImportPeakMemory" + size).c_str(), ImportPeakMemory, rows)
                ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
        }
        benchmark::RegisterBenchmark(("HtmlImport" + size).c_str(), HtmlImport, rows)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterations);
        benchmark::RegisterBenchmark(("TsvImportOverFullTable" + size).c_str(), TsvImportOverFullTable, rows)
            ->Unit(benchmark::kMillisecond)->Iterations(iterations);
    }
    for (const int64_t rows : LargestImportRowCounts()) {
        if (!peer::SqliteAvailable()) break;
        const std::string size = "/rows:" + std::to_string(rows);
        benchmark::RegisterBenchmark(("TsvImport" + size).c_str(), TsvImport, rows)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
        benchmark::RegisterBenchmark(("ImportPeakMemory" + size).c_str(), ImportPeakMemory, rows)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    }
    // The exports, each size's cases together, so that its table is held once.
    for (const int64_t rows : peer::ExportRowCounts()) {
        const int iterations = rows > 100000 ? 1 : 3;
        const std::string size = "/rows:" + std::to_string(rows);
        if (peer::SqliteAvailable())
            benchmark::RegisterBenchmark(("TsvExport" + size).c_str(), TsvExport, rows)
                ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterations);
        benchmark::RegisterBenchmark(("HtmlExport" + size).c_str(), HtmlExport, rows)
            ->Unit(benchmark::kMillisecond)->Iterations(iterations);
        for (const char* format : {"tsv", "html"})
            benchmark::RegisterBenchmark(("ExportPeakMemory" + size + "/" + format).c_str(), ExportPeakMemory, rows, format)
                ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    }
    if (peer::LargeRuns())
        for (const char* format : {"tsv", "html"})
            benchmark::RegisterBenchmark((std::string("ExportRowsWithoutColumns/") + format).c_str(),
                                         ExportRowsWithoutColumns, format)
                ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--import-peak") == 0) return ImportPeakChild(argv[2], argv[3]);
    if (argc == 5 && std::strcmp(argv[1], "--export-peak") == 0) return ExportPeakChild(argv[2], argv[3], argv[4]);
    if (argc == 4 && std::strcmp(argv[1], "--export-empty-rows") == 0) return EmptyRowsExportChild(argv[2], argv[3]);
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
