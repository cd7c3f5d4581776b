// Import and export of a 10^5 x 10 table (about 5 MB of TSV): TSV and HTML into a new table
// in memory and back out to a file.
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


BenchDir& Dir() {
    static BenchDir dir;
    return dir;
}

std::string FileOf(const char* name) { return Dir().path + "/" + name; }

// The TSV file of the table, names first: four digits per cell, so 5 bytes with its separator.
const std::string& TsvFile() {
    static const std::string name = [] {
        std::string text;
        for (int32_t c = 0; c < Columns; ++c) text += (c ? "\tNAME" : "NAME") + std::to_string(c);
        for (int32_t r = 0; r < Rows; ++r) {
            text += '\n';
            for (int32_t c = 0; c < Columns; ++c) {
                if (c) text += '\t';
                const std::string digits = std::to_string(10000 + (r * 7 + c * 13) % 10000);
                text += digits.substr(1);
            }
        }
        const std::string file = FileOf("table.tsv");
        TMemoryStream stream;
        stream.Write(text.data(), static_cast<int64_t>(text.size()));
        stream.SaveToFile(file);
        return file;
    }();
    return name;
}

std::unique_ptr<TMOXDBEDIT> ImportedTable() {
    auto table = std::make_unique<TMOXDBEDIT>(nullptr);
    table->ImportFromFile(TsvFile(), "", "", true, TSV);
    return table;
}

const std::string& HtmlFile() {
    static const std::string name = [] {
        const std::string file = FileOf("table.html");
        ImportedTable()->ExportToFile(file, "", "", true, HTML);
        return file;
    }();
    return name;
}

void TsvImport(benchmark::State& state) {
    const std::string& file = TsvFile();
    for (auto _ : state) {
        TMOXDBEDIT table(nullptr);
        if (!table.ImportFromFile(file, "", "", true, TSV) || table.GetROWSCOUNT() != Rows)
            state.SkipWithError("import failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(file)));
}
BENCHMARK(TsvImport)->Unit(benchmark::kMillisecond)->Iterations(3);

void TsvExport(benchmark::State& state) {
    auto table = ImportedTable();
    const std::string out = FileOf("out.tsv");
    for (auto _ : state)
        if (!table->ExportToFile(out, "", "", true, TSV)) state.SkipWithError("export failed");
}
BENCHMARK(TsvExport)->Unit(benchmark::kMillisecond)->Iterations(3);

void HtmlImport(benchmark::State& state) {
    const std::string& file = HtmlFile();
    for (auto _ : state) {
        TMOXDBEDIT table(nullptr);
        if (!table.ImportFromFile(file, "", "", true, HTML) || table.GetROWSCOUNT() != Rows)
            state.SkipWithError("import failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(file)));
}
BENCHMARK(HtmlImport)->Unit(benchmark::kMillisecond)->Iterations(3);

void HtmlExport(benchmark::State& state) {
    auto table = ImportedTable();
    const std::string out = FileOf("out.html");
    for (auto _ : state)
        if (!table->ExportToFile(out, "", "", true, HTML)) state.SkipWithError("export failed");
}
BENCHMARK(HtmlExport)->Unit(benchmark::kMillisecond)->Iterations(3);

// Importing over a full table of the same shape: the rows and columns are rebuilt, not edited.
void TsvImportOverFullTable(benchmark::State& state) {
    const std::string& file = TsvFile();
    auto table = ImportedTable();
    for (auto _ : state)
        if (!table->ImportFromFile(file, "", "", true, TSV)) state.SkipWithError("import failed");
}
BENCHMARK(TsvImportOverFullTable)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
