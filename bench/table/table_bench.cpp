// The table engine on a 10^5 x 10 table: adding the rows, filling every cell (no flush),
// measuring the automatic widths, saving, and opening the saved file again. Then one cell edit
// and one appended row at 10^5 and 10^6 rows x 10 columns, which should cost the same at both
// sizes: each reports its time per operation, and at 10^6 rows its ratio to 10^5 rows. Last, a
// cell edit with its flush of a table held in memory with its file, at 10^6 and 10^7 rows, beside
// the same edit in file mode, a flushed copy of the bytes that move, and one SAVE; a same-length
// edit that changes its column's automatic width, and two same-length edits far apart in one unit,
// with the bytes each writes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/benchdir.h"
#include "engine/table/moxdbedit.h"
#include "platform/fileio.h"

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

// --- a table held in memory with its file -------------------------------------------------------

// The database file of a table of rows x Columns holding FilledTable's cells, written straight
// in the file's format (the header and columns of an empty table, then the cells row by row), so
// that a table of 10^7 rows needs no import; on the disk before the timing starts.
void WriteTableFile(int32_t rows, const std::string& name) {
    std::vector<uint8_t> block;
    {
        TMOXDBEDIT empty(nullptr);
        empty.AddColumns(Columns, false);
        empty.SaveToMemory(block);
    }
    uint32_t headerCount = 0;
    std::memcpy(&headerCount, block.data(), 4);
    const uint64_t cells = static_cast<uint64_t>(rows) * Columns;
    const uint32_t count = headerCount + static_cast<uint32_t>(cells);
    std::string sizes(4 + 4 * static_cast<size_t>(count), '\0');
    std::memcpy(sizes.data(), &count, 4);
    std::memcpy(sizes.data() + 4, block.data() + 4, 4 * static_cast<size_t>(headerCount));
    std::string bytes(block.begin() + 4 + 4 * headerCount, block.end());
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < Columns; ++c) {
            const uint32_t size = 1 + static_cast<uint32_t>((r * 7 + c * 13) % 12);
            const size_t entry = 4 + 4 * (headerCount + static_cast<size_t>(r) * Columns + c);
            std::memcpy(sizes.data() + entry, &size, 4);
            bytes.append(size, static_cast<char>('a' + (r + c) % 26));
        }
    }
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (!file || std::fwrite(sizes.data(), 1, sizes.size(), file) != sizes.size() ||
        std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fflush(file) != 0 ||
        ::fsync(::fileno(file)) != 0 || std::fclose(file) != 0)
        std::abort();
}

// The same table twice, from one file: held in memory with its file (OPEN(name, FALSE, TRUE))
// and edited in its file, each in a copy of it, so that the kernel holds the pages of both files
// alike (a file written in large pieces is cached in large pages, into which a small write costs
// more). Column 2 gets a fixed width, so that an edit writes its cell and nothing else, and each
// table makes its first edit (which measures the automatic columns) before the timing starts.
struct TTwoTables {
    BenchDir dir;
    std::string MemoryName = dir.path + "/memory.db", FileName = dir.path + "/file.db";
    TMOXDBEDIT Memory{nullptr}, File{nullptr};
    explicit TTwoTables(int32_t rows) {
        const std::string made = dir.path + "/made.db";
        WriteTableFile(rows, made);
        std::filesystem::copy_file(made, MemoryName);
        std::filesystem::copy_file(made, FileName);
        std::filesystem::remove(made);
        if (!Memory.OpenFile(MemoryName, false, true) || !File.OpenFile(FileName, false, false) ||
            !Memory.SetColumnWidth(2, 80) || !File.SetColumnWidth(2, 80) || Memory.GetROWSCOUNT() != rows ||
            !Memory.SetCell(0, 2, Memory.GetCell(0, 2), true) || !File.SetCell(0, 2, File.GetCell(0, 2), true))
            std::abort();
    }
};

double Milliseconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

double TimedSetCell(benchmark::State& state, TMOXDBEDIT& table, int32_t row, const std::string& text) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!table.SetCell(row, 2, text, true)) state.SkipWithError("edit failed");
    return Milliseconds(t0);
}

// A same-length edit with its flush of a table held in memory with its file, beside the same
// edit of the table edited in its file.
void SetCellWithFile(benchmark::State& state) {
    const int32_t rows = static_cast<int32_t>(state.range(0));
    TTwoTables tables(rows);
    double memory = 0, file = 0;
    uint64_t k = 0;
    for (auto _ : state) {
        const int32_t row = static_cast<int32_t>((k * 2654435761u) % static_cast<uint64_t>(rows));
        const std::string text(static_cast<size_t>(tables.File.GetCellSize(row, 2)), "iWm"[k % 3]);
        // Each goes first every other time, so that neither pays for what the other left.
        const bool fileFirst = k++ % 2;
        if (fileFirst) file += TimedSetCell(state, tables.File, row, text);
        memory += TimedSetCell(state, tables.Memory, row, text);
        if (!fileFirst) file += TimedSetCell(state, tables.File, row, text);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["edit_ms"] = memory / n;
    state.counters["file_mode_ms"] = file / n;
    state.counters["x_file_mode"] = memory / file;
}
BENCHMARK(SetCellWithFile)->Arg(1000000)->Arg(10000000)->Iterations(20)->Unit(benchmark::kMillisecond);

// A cell one byte longer at rows spread over the table, held in memory with its file, beside the
// same edit in file mode, a flushed copy of the bytes that move (those behind the cell: about
// the part of the file behind its row), and one SAVE of the table (to the other of two names,
// which the table goes on under).
void SetCellWithFileLengthChange(benchmark::State& state) {
    const int32_t rows = static_cast<int32_t>(state.range(0));
    TTwoTables tables(rows);
    const std::string names[2] = {tables.MemoryName, tables.dir.path + "/saved.db"};
    const std::string copy = tables.dir.path + "/copy.bin";
    std::vector<char> buffer(4 << 20);
    double memory = 0, file = 0, copied = 0, saved = 0;
    uint64_t k = 0;
    for (auto _ : state) {
        const int32_t row = static_cast<int32_t>((k * 2654435761u) % static_cast<uint64_t>(rows));
        const std::string text(static_cast<size_t>(tables.File.GetCellSize(row, 2)) + 1, 'w');
        memory += TimedSetCell(state, tables.Memory, row, text);
        file += TimedSetCell(state, tables.File, row, text);
        const std::string& from = names[k % 2];
        const uint64_t size = std::filesystem::file_size(from);
        const uint64_t behind = size * static_cast<uint64_t>(rows - row) / static_cast<uint64_t>(rows);
        auto t0 = std::chrono::steady_clock::now();
        const int in = ::open(from.c_str(), O_RDONLY), out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (uint64_t at = 0; at < behind;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), behind - at));
            if (::pread(in, buffer.data(), n, static_cast<off_t>(size - behind + at)) != static_cast<ssize_t>(n) ||
                ::pwrite(out, buffer.data(), n, static_cast<off_t>(at)) != static_cast<ssize_t>(n))
                std::abort();
            at += n;
        }
        ::fsync(out);
        ::close(in);
        ::close(out);
        copied += Milliseconds(t0);
        t0 = std::chrono::steady_clock::now();
        if (!tables.Memory.Save(names[++k % 2])) state.SkipWithError("save failed");
        saved += Milliseconds(t0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["edit_ms"] = memory / n;
    state.counters["file_mode_ms"] = file / n;
    state.counters["copy_ms"] = copied / n;
    state.counters["save_ms"] = saved / n;
    state.counters["x_copy"] = memory / copied;
    state.counters["x_file_mode"] = memory / file;
    state.counters["x_save"] = memory / saved;
}
BENCHMARK(SetCellWithFileLengthChange)->Arg(1000000)->Arg(10000000)->Iterations(5)->Unit(benchmark::kMillisecond);

// One edit with its write-back, timed, and the bytes the process wrote to files meanwhile (the
// journal's and the file's).
struct TTimedWrite {
    double Ms = 0;
    double Bytes = 0;
};

template <class F>
void TimeWrite(benchmark::State& state, TTimedWrite& into, F edit) {
    const int64_t before = fileio::BytesWritten();
    const auto t0 = std::chrono::steady_clock::now();
    if (!edit()) state.SkipWithError("edit failed");
    into.Ms += Milliseconds(t0);
    into.Bytes += static_cast<double>(fileio::BytesWritten() - before);
}

// A same-length edit that changes its column's automatic width, with its write-back: the width
// item near the front of the file, the cell near its end. The twelve letters of a cell near the
// last row turn to W's, which widen the column, then back to what they were, which narrows it
// again. Held in memory with its file, beside the same edit in file mode; with the bytes each
// edit writes.
void SetCellAutomaticWidthWithFile(benchmark::State& state) {
    const int32_t rows = static_cast<int32_t>(state.range(0));
    TTwoTables tables(rows);
    constexpr int32_t column = 3;  // automatic, as every column but 2
    int32_t row = rows - 1;
    while (row > 0 && tables.File.GetCellSize(row, column) != 12) --row;
    const std::string original = tables.File.GetCell(row, column), wide(12, 'W');
    if (tables.File.GetColumnWidth(column, false) >= 0) state.SkipWithError("the column's width is fixed");
    // The first narrowing of the column builds what later ones keep: it goes before the timing.
    for (TMOXDBEDIT* table : {&tables.Memory, &tables.File})
        if (!table->SetCell(row, column, wide, true) || !table->SetCell(row, column, original, true))
            state.SkipWithError("edit failed");
    TTimedWrite memory, file;
    uint64_t k = 0;
    for (auto _ : state) {
        const std::string& text = k % 2 ? original : wide;
        const int32_t width = tables.File.GetColumnWidth(column, false);
        const bool fileFirst = k++ % 2;
        auto edit = [&](TMOXDBEDIT& table) { return table.SetCell(row, column, text, true); };
        if (fileFirst) TimeWrite(state, file, [&] { return edit(tables.File); });
        TimeWrite(state, memory, [&] { return edit(tables.Memory); });
        if (!fileFirst) TimeWrite(state, file, [&] { return edit(tables.File); });
        if (tables.File.GetColumnWidth(column, false) == width ||
            tables.Memory.GetColumnWidth(column, false) != tables.File.GetColumnWidth(column, false))
            state.SkipWithError("the edit did not change the column's width");
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["edit_ms"] = memory.Ms / n;
    state.counters["file_mode_ms"] = file.Ms / n;
    state.counters["x_file_mode"] = memory.Ms / file.Ms;
    state.counters["edit_KiB"] = memory.Bytes / n / 1024;
    state.counters["file_mode_KiB"] = file.Bytes / n / 1024;
}
BENCHMARK(SetCellAutomaticWidthWithFile)->Arg(1000000)->Arg(10000000)->Iterations(8)->Unit(benchmark::kMillisecond);

// Two same-length edits as one unit of the caller's, the first without its write-back and the
// second with it: in the first row and the last, beside the same two in the first two rows. Held
// in memory with its file and in file mode; with the bytes each unit writes.
void SetCellFarApartWithFile(benchmark::State& state) {
    const int32_t rows = static_cast<int32_t>(state.range(0));
    TTwoTables tables(rows);
    constexpr int32_t column = 2;  // a fixed width: only the two cells change
    TTimedWrite far[2], near[2];   // memory, file mode
    uint64_t k = 0;
    for (auto _ : state) {
        const char letter = "iWm"[k % 3];
        auto pair = [&](TMOXDBEDIT& table, int32_t second) {
            const std::string first(static_cast<size_t>(table.GetCellSize(0, column)), letter);
            const std::string last(static_cast<size_t>(table.GetCellSize(second, column)), letter);
            return table.SetCell(0, column, first, false) && table.SetCell(second, column, last, true);
        };
        const bool fileFirst = k++ % 2;
        for (int m = 0; m < 2; ++m) {
            const int which = fileFirst ? 1 - m : m;
            TMOXDBEDIT& table = which ? tables.File : tables.Memory;
            TimeWrite(state, far[which], [&] { return pair(table, rows - 1); });
            TimeWrite(state, near[which], [&] { return pair(table, 1); });
        }
    }
    const double n = static_cast<double>(state.iterations());
    const char* names[2] = {"memory_", "file_mode_"};
    for (int m = 0; m < 2; ++m) {
        const std::string name = names[m];
        state.counters[name + "far_ms"] = far[m].Ms / n;
        state.counters[name + "near_ms"] = near[m].Ms / n;
        state.counters[name + "x_near"] = far[m].Ms / near[m].Ms;
        state.counters[name + "far_KiB"] = far[m].Bytes / n / 1024;
        state.counters[name + "near_KiB"] = near[m].Bytes / n / 1024;
    }
}
BENCHMARK(SetCellFarApartWithFile)->Arg(1000000)->Arg(10000000)->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
