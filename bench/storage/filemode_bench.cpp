// File-mode edits of a table-shaped list (rows of 10 items of 5 to 10 bytes) at 10^6 and 10^7
// items, each beside what the disk must do anyway, measured in the same run:
// - a same-length edit beside four small writes, each flushed to the disk, and the same without
//   the flushes (the unit's own cost);
// - a length change at the front, a row deleted at the front and a row added (the size header
//   grows, so every item byte moves) beside a flushed copy of the bytes that must move;
// - Open in file mode beside reading the size table (into fresh memory, as any reader of it
//   must: on some machines touching new memory costs more than the read itself).
// - a list held in memory with its file: the same edits, written back to the file, beside the
//   same edit in file mode and beside the baseline, in the same run;
// Every edit is one unit that writes back, as the table engine makes them. The counter
// "x_baseline" is the edit's time over the baseline's, "x_file" over the file-mode edit's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "bench/support/benchdir.h"
#include "engine/storage/virtuallist.h"
#include "engine/table/dbfiles.h"
#include "engine/table/moxdbedit.h"
#include "platform/fileio.h"
#include "platform/sysutils.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kColumns = 10;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

BenchDir& Dir() {
    static BenchDir dir;
    return dir;
}

// The database file of a list of count items, written straight in its format.
std::string TableFile(uint32_t count) {
    const std::string name = Dir().path + "/table" + std::to_string(count) + ".db";
    static std::vector<uint32_t> made;
    for (uint32_t m : made)
        if (m == count) return name;
    std::mt19937 random(count);
    std::string bytes(4 + 4 * static_cast<size_t>(count), '\0');
    std::memcpy(bytes.data(), &count, 4);
    std::string items;
    items.reserve(static_cast<size_t>(count) * 8);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t size = 5 + random() % 6;
        std::memcpy(bytes.data() + 4 + 4 * static_cast<size_t>(i), &size, 4);
        for (uint32_t k = 0; k < size; ++k) items.push_back(static_cast<char>('a' + random() % 26));
    }
    bytes += items;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || !fileio::Write(fd, bytes.data(), bytes.size()) || ::close(fd) != 0) std::abort();
    made.push_back(count);
    return name;
}

// A fresh copy of the table, on the disk before the timing starts, opened in file mode (or in
// memory with its file).
void OpenCopy(TVIRTUALLIST& list, uint32_t count, const std::string& name, bool inMemory = false) {
    std::filesystem::copy_file(TableFile(count), name, std::filesystem::copy_options::overwrite_existing);
    const int fd = ::open(name.c_str(), O_RDONLY);
    ::fsync(fd);
    ::close(fd);
    if (!list.SetOpenMode(inMemory) || !list.Open(name, false)) std::abort();
}

// Copies length bytes from one file to another through a 4 MiB buffer and forces them to disk.
double FlushedCopy(const std::string& from, uint64_t length) {
    const std::string to = Dir().path + "/copy.bin";
    const int in = ::open(from.c_str(), O_RDONLY);
    const int out = ::open(to.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    std::vector<char> buffer(4 << 20);
    const auto t0 = Clock::now();
    for (uint64_t at = 0; at < length;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), length - at));
        if (::pread(in, buffer.data(), n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) std::abort();
        if (::pwrite(out, buffer.data(), n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) std::abort();
        at += n;
    }
    ::fsync(out);
    const double s = Seconds(t0);
    ::close(in);
    ::close(out);
    return s;
}

double FourFlushedWrites() {
    const std::string name = Dir().path + "/small.bin";
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT, 0644);
    const auto t0 = Clock::now();
    for (int i = 0; i < 4; ++i) {
        if (::pwrite(fd, "0123456789abcdef", 16, 64 * i) != 16) std::abort();
        ::fsync(fd);
    }
    const double s = Seconds(t0);
    ::close(fd);
    return s;
}

void Report(benchmark::State& state, double edit, double baseline) {
    const double n = static_cast<double>(state.iterations());
    state.counters["edit_ms"] = edit * 1e3 / n;
    state.counters["baseline_ms"] = baseline * 1e3 / n;
    state.counters["x_baseline"] = edit / baseline;
}

void BM_SameLengthEdit(benchmark::State& state) {
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    TVIRTUALLIST list;
    OpenCopy(list, count, Dir().path + "/same.db");
    std::mt19937 random(1);
    double edit = 0, baseline = 0;
    for (auto _ : state) {
        const uint32_t i = random() % count;
        const std::string text(list.GetItemSize(i), static_cast<char>('A' + random() % 26));
        const auto t0 = Clock::now();
        TListUnit unit(list, true);
        if (!list.SetItem(i, text) || !unit.Commit()) state.SkipWithError("edit failed");
        edit += Seconds(t0);
        baseline += FourFlushedWrites();
    }
    Report(state, edit, baseline);
}
BENCHMARK(BM_SameLengthEdit)->Arg(1000000)->Arg(10000000)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same edit with the disk flushes skipped (the kernel keeps the bytes): what the unit costs
// besides the disk, that is its own calls and checks, beside four small writes that skip the
// flush too.
void BM_SameLengthEditWithoutFlushes(benchmark::State& state) {
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    TVIRTUALLIST list;
    OpenCopy(list, count, Dir().path + "/unflushed.db");
    const std::string small = Dir().path + "/small.bin";
    const int fd = ::open(small.c_str(), O_RDWR | O_CREAT, 0644);
    fileio::SkipDiskFlushes(true);
    std::mt19937 random(1);
    double edit = 0, baseline = 0;
    for (auto _ : state) {
        const uint32_t i = random() % count;
        const std::string text(list.GetItemSize(i), static_cast<char>('A' + random() % 26));
        auto t0 = Clock::now();
        TListUnit unit(list, true);
        if (!list.SetItem(i, text) || !unit.Commit()) state.SkipWithError("edit failed");
        edit += Seconds(t0);
        t0 = Clock::now();
        for (int k = 0; k < 4; ++k)
            if (::pwrite(fd, "0123456789abcdef", 16, 64 * k) != 16) std::abort();
        baseline += Seconds(t0);
    }
    fileio::SkipDiskFlushes(false);
    ::close(fd);
    const double n = static_cast<double>(state.iterations());
    state.counters["edit_us"] = edit * 1e6 / n;
    state.counters["baseline_us"] = baseline * 1e6 / n;
    state.counters["x_baseline"] = edit / baseline;
}
BENCHMARK(BM_SameLengthEditWithoutFlushes)->Arg(1000000)->Arg(10000000)->Iterations(20000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One byte longer, then one byte shorter: the bytes behind the item move each time.
void BM_LengthChangeAtTheFront(benchmark::State& state) {
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    const std::string name = Dir().path + "/grow.db";
    TVIRTUALLIST list;
    OpenCopy(list, count, name);
    double edit = 0, baseline = 0;
    bool longer = true;
    for (auto _ : state) {
        const std::string text(list.GetItemSize(0) + (longer ? 1 : -1), 'x');
        longer = !longer;
        const auto t0 = Clock::now();
        TListUnit unit(list, true);
        if (!list.SetItem(0, text) || !unit.Commit()) state.SkipWithError("edit failed");
        edit += Seconds(t0);
        baseline += FlushedCopy(name, static_cast<uint64_t>(FileSizeOf(name)) - (4 + 4 * static_cast<uint64_t>(count)));
    }
    Report(state, edit, baseline);
}
BENCHMARK(BM_LengthChangeAtTheFront)->Arg(1000000)->Arg(10000000)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// The first row out (the header shrinks too: every byte after the count moves), put back
// untimed.
void BM_DeleteRowAtTheFront(benchmark::State& state) {
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    const std::string name = Dir().path + "/delete.db";
    TVIRTUALLIST list;
    OpenCopy(list, count, name);
    double edit = 0, baseline = 0;
    for (auto _ : state) {
        std::vector<uint32_t> sizes;
        std::string row, item;
        for (uint32_t c = 0; c < kColumns; ++c) {
            list.GETITEM(c, item);
            sizes.push_back(static_cast<uint32_t>(item.size()));
            row += item;
        }
        const auto t0 = Clock::now();
        {
            TListUnit unit(list, true);
            if (!list.DeleteItems(0, kColumns) || !unit.Commit()) state.SkipWithError("delete failed");
        }
        edit += Seconds(t0);
        baseline += FlushedCopy(name, static_cast<uint64_t>(FileSizeOf(name)));
        state.PauseTiming();
        TListUnit unit(list, true);
        if (!list.InsertItems(0, sizes, row) || !unit.Commit()) state.SkipWithError("insert failed");
        state.ResumeTiming();
    }
    Report(state, edit, baseline);
}
BENCHMARK(BM_DeleteRowAtTheFront)->Arg(1000000)->Arg(10000000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// A row appended: its items go to the end, and the header grows by a row's sizes, so every
// item byte moves once. Taken back out untimed.
void BM_AddRow(benchmark::State& state) {
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    const std::string name = Dir().path + "/add.db";
    TVIRTUALLIST list;
    OpenCopy(list, count, name);
    const std::vector<uint32_t> sizes(kColumns, 0);
    double edit = 0, baseline = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        {
            TListUnit unit(list, true);
            if (!list.InsertItems(list.GetCOUNT(), sizes, "") || !unit.Commit()) state.SkipWithError("add failed");
        }
        edit += Seconds(t0);
        baseline += FlushedCopy(name, static_cast<uint64_t>(FileSizeOf(name)) - (4 + 4 * static_cast<uint64_t>(count)));
        state.PauseTiming();
        TListUnit unit(list, true);
        if (!list.DeleteItems(list.GetCOUNT() - kColumns, kColumns) || !unit.Commit()) state.SkipWithError("undo failed");
        state.ResumeTiming();
    }
    Report(state, edit, baseline);
}
BENCHMARK(BM_AddRow)->Arg(1000000)->Arg(10000000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// One unit that replaces item i and writes back; its time.
double TimedEdit(benchmark::State& state, TVIRTUALLIST& list, uint32_t i, const std::string& text) {
    const auto t0 = Clock::now();
    TListUnit unit(list, true);
    if (!list.SetItem(i, text) || !unit.Commit()) state.SkipWithError("edit failed");
    return Seconds(t0);
}

void ReportBeside(benchmark::State& state, double memory, double file, double baseline) {
    Report(state, memory, baseline);
    const double n = static_cast<double>(state.iterations());
    state.counters["file_ms"] = file * 1e3 / n;
    state.counters["x_file"] = memory / file;
}

// A same-length edit of a list held in memory with its file, beside the same edit in file mode
// and four flushed small writes.
void BM_MemoryModeSameLengthEdit(benchmark::State& state) {
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    TVIRTUALLIST memory, file;
    OpenCopy(memory, count, Dir().path + "/memory-same.db", true);
    OpenCopy(file, count, Dir().path + "/file-same.db");
    std::mt19937 random(1);
    double inMemory = 0, inFile = 0, baseline = 0;
    bool fileFirst = false;
    for (auto _ : state) {
        const uint32_t i = random() % count;
        const std::string text(file.GetItemSize(i), static_cast<char>('A' + random() % 26));
        // Each goes first every other time, so that neither pays for what the other left.
        fileFirst = !fileFirst;
        if (fileFirst) inFile += TimedEdit(state, file, i, text);
        inMemory += TimedEdit(state, memory, i, text);
        if (!fileFirst) inFile += TimedEdit(state, file, i, text);
        baseline += FourFlushedWrites();
    }
    ReportBeside(state, inMemory, inFile, baseline);
}
BENCHMARK(BM_MemoryModeSameLengthEdit)->Arg(1000000)->Arg(10000000)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);

// One byte longer, then one byte shorter, at the item range(1) percent into the list: in memory
// with its file, beside the same edit in file mode and a flushed copy of the bytes that move.
void BM_MemoryModeLengthChange(benchmark::State& state) {
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    const uint32_t at = static_cast<uint32_t>(static_cast<uint64_t>(count) * static_cast<uint64_t>(state.range(1)) / 100);
    const std::string memoryName = Dir().path + "/memory-grow.db";
    TVIRTUALLIST memory, file;
    OpenCopy(memory, count, memoryName, true);
    OpenCopy(file, count, Dir().path + "/file-grow.db");
    // The bytes behind the item, which move at each edit.
    uint64_t behind = static_cast<uint64_t>(FileSizeOf(memoryName));
    for (uint32_t i = 0; i < at; ++i) behind -= file.GetItemSize(i);
    behind -= 4 + 4 * static_cast<uint64_t>(count);
    double inMemory = 0, inFile = 0, baseline = 0;
    bool longer = true;
    for (auto _ : state) {
        const std::string text(file.GetItemSize(at) + (longer ? 1 : -1), 'x');
        longer = !longer;
        inMemory += TimedEdit(state, memory, at, text);
        inFile += TimedEdit(state, file, at, text);
        baseline += FlushedCopy(memoryName, behind);
    }
    ReportBeside(state, inMemory, inFile, baseline);
}
BENCHMARK(BM_MemoryModeLengthChange)
    ->Args({1000000, 0})
    ->Args({1000000, 50})
    ->Args({10000000, 0})
    ->Args({10000000, 50})
    ->Iterations(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_OpenFileMode(benchmark::State& state) {
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    const std::string name = TableFile(count);
    double edit = 0, baseline = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        {
            TVIRTUALLIST list;
            if (!list.SetOpenMode(false) || !list.Open(name, false)) state.SkipWithError("open failed");
            benchmark::DoNotOptimize(list.GetCOUNT());
        }
        edit += Seconds(t0);
        t0 = Clock::now();
        {
            std::unique_ptr<char[]> table(new char[4 + 4 * static_cast<size_t>(count)]);
            const int fd = ::open(name.c_str(), O_RDONLY);
            const size_t length = 4 + 4 * static_cast<size_t>(count);
            if (::pread(fd, table.get(), length, 0) != static_cast<ssize_t>(length)) std::abort();
            ::close(fd);
            benchmark::DoNotOptimize(table.get());
        }
        baseline += Seconds(t0);
    }
    Report(state, edit, baseline);
}
BENCHMARK(BM_OpenFileMode)->Arg(1000000)->Arg(10000000)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

// --- columns of a table -----------------------------------------------------------------------
// A table of rows x 10 columns (cells of 5 to 10 bytes, fixed widths) edited in its file: a
// column inserted at the front and deleted again, each one operation that flushes, as the view
// and the command language make them. Beside each, in the same run, a flushed copy of the bytes
// that move (every byte behind the size header's first changed entry), and the memory the
// operation added at its peak beyond what the process held before it (peak_MB), also over the
// size table (peak_over_sizes). The memory-mode case inserts the column into the table held in
// memory without a flush, beside a copy in memory of the bytes that SpliceMany rebuilds.

// The process's peak resident size (VmHWM) or its size now (VmRSS), in bytes.
int64_t StatusBytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + std::strlen(key)) * 1024;
    return -1;
}
// Starts the peak afresh from the size now.
void ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// The table's file, written straight in its format: the header items and the column items of
// a table made by the engine, then the cells.
std::string ColumnTableFile(int32_t rows) {
    const std::string name = Dir().path + "/columns" + std::to_string(rows) + ".db";
    static std::vector<int32_t> made;
    for (int32_t m : made)
        if (m == rows) return name;
    std::vector<uint8_t> block;
    {
        TMOXDBEDIT table(nullptr);
        if (!table.AddColumns(static_cast<int32_t>(kColumns), true)) std::abort();
        for (uint32_t c = 0; c < kColumns; ++c) table.SetColumnWidth(static_cast<int32_t>(c), 60);
        table.SaveToMemory(block);
    }
    uint32_t headCount = 0;
    std::memcpy(&headCount, block.data(), 4);
    const uint64_t cells = static_cast<uint64_t>(rows) * kColumns;
    const uint32_t count = static_cast<uint32_t>(headCount + cells);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::abort();
    auto put = [&](const void* data, size_t n) {
        if (!fileio::Write(fd, data, n)) std::abort();
    };
    put(&count, 4);
    put(block.data() + 4, 4 * static_cast<size_t>(headCount));
    uint64_t state = 88172645463325252ULL;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    // The sizes, then the cells, in blocks, from the same sequence.
    constexpr uint64_t kPer = 1 << 20;
    std::vector<uint32_t> sizes;
    std::string bytes;
    for (int pass = 0; pass < 2; ++pass) {
        state = 88172645463325252ULL;
        for (uint64_t at = 0; at < cells; at += kPer) {
            const uint64_t n = std::min(kPer, cells - at);
            sizes.resize(n);
            bytes.clear();
            for (uint64_t k = 0; k < n; ++k) {
                const uint64_t r = next();
                sizes[k] = static_cast<uint32_t>(5 + r % 6);
                if (pass == 1)
                    for (uint32_t b = 0; b < sizes[k]; ++b) bytes.push_back(static_cast<char>('a' + (r >> (8 + 4 * b)) % 26));
            }
            if (pass == 0)
                put(sizes.data(), 4 * n);
            else
                put(bytes.data(), bytes.size());
        }
        // The header's and the columns' bytes come before the cells'.
        const size_t headBytes = 4 + 4 * static_cast<size_t>(headCount);
        if (pass == 0) put(block.data() + headBytes, block.size() - headBytes);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) std::abort();
    made.push_back(rows);
    return name;
}

struct TColumnFigures {
    double Edit = 0, Baseline = 0;
    int64_t Peak = 0;
};

void ReportColumns(benchmark::State& state, const TColumnFigures& f, uint64_t sizeTable) {
    const double n = static_cast<double>(state.iterations());
    state.counters["edit_ms"] = f.Edit * 1e3 / n;
    state.counters["baseline_ms"] = f.Baseline * 1e3 / n;
    state.counters["x_baseline"] = f.Edit / f.Baseline;
    state.counters["peak_MB"] = static_cast<double>(f.Peak) / 1e6;
    state.counters["peak_over_sizes"] = static_cast<double>(f.Peak) / static_cast<double>(sizeTable);
}

// Runs the operation timed, with its peak of memory, then the flushed copy of the bytes that
// move (those behind the header's first changed entry, item firstChanged).
template <class Op>
void TimeColumnOperation(benchmark::State& state, TColumnFigures& f, const std::string& name, uint64_t firstChanged,
                         Op op) {
    const int64_t before = StatusBytes("VmRSS:");
    ResetPeak();
    const auto t0 = Clock::now();
    if (!op()) state.SkipWithError("column operation failed");
    f.Edit += Seconds(t0);
    f.Peak = std::max(f.Peak, StatusBytes("VmHWM:") - before);
    f.Baseline += FlushedCopy(name, static_cast<uint64_t>(FileSizeOf(name)) - (4 + 4 * firstChanged));
}

// A column in at the front and out again, on a fresh copy of the table: the one timed, the
// other untimed.
void ColumnInAndOut(benchmark::State& state, bool timeTheInsert) {
    const int32_t rows = static_cast<int32_t>(state.range(0));
    const std::string name = Dir().path + "/column.db";
    std::filesystem::copy_file(ColumnTableFile(rows), name, std::filesystem::copy_options::overwrite_existing);
    TMOXDBEDIT table(nullptr);
    if (!table.OpenFile(name, false, false) || table.GetROWSCOUNT() != rows) std::abort();
    auto insert = [&] { return table.InsertNamedColumns("COLUMN", 0, 1, true); };
    auto remove = [&] { return table.DeleteColumn(0, true); };
    TColumnFigures f;
    for (auto _ : state) {
        if (timeTheInsert)
            TimeColumnOperation(state, f, name, DbColumnNameItem(0), insert);
        else
            TimeColumnOperation(state, f, name, DbColumnNameItem(0), remove);
        state.PauseTiming();
        if (!(timeTheInsert ? remove() : insert())) state.SkipWithError("the column could not be put back");
        state.ResumeTiming();
    }
    ReportColumns(state, f, 4 * static_cast<uint64_t>(table.ItemList->GetCOUNT()));
}

void BM_InsertColumnInFileMode(benchmark::State& state) { ColumnInAndOut(state, true); }
BENCHMARK(BM_InsertColumnInFileMode)->Arg(1000000)->Arg(10000000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DeleteColumnInFileMode(benchmark::State& state) { ColumnInAndOut(state, false); }
BENCHMARK(BM_DeleteColumnInFileMode)->Arg(1000000)->Arg(10000000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// In memory, without a flush: the chunks are built anew with the new cells; the baseline copies
// the table's bytes in memory once.
void BM_InsertColumnInMemory(benchmark::State& state) {
    const int32_t rows = static_cast<int32_t>(state.range(0));
    TMOXDBEDIT table(nullptr);
    if (!table.OpenFile(ColumnTableFile(rows), false, true) || table.GetROWSCOUNT() != rows) std::abort();
    const uint64_t length = table.ItemList->GetMemorySize();
    std::unique_ptr<char[]> from(new char[length]), to(new char[length]);
    std::memset(from.get(), 'x', length);
    std::memset(to.get(), 'y', length);
    TColumnFigures f;
    for (auto _ : state) {
        const int64_t before = StatusBytes("VmRSS:");
        ResetPeak();
        auto t0 = Clock::now();
        if (!table.InsertNamedColumns("COLUMN", 0, 1, false)) state.SkipWithError("insert failed");
        f.Edit += Seconds(t0);
        f.Peak = std::max(f.Peak, StatusBytes("VmHWM:") - before);
        t0 = Clock::now();
        std::memcpy(to.get(), from.get(), length);
        benchmark::DoNotOptimize(to.get());
        f.Baseline += Seconds(t0);
        state.PauseTiming();
        if (!table.DeleteColumn(0, false)) state.SkipWithError("delete failed");
        state.ResumeTiming();
    }
    ReportColumns(state, f, 4 * static_cast<uint64_t>(table.ItemList->GetCOUNT()));
}
BENCHMARK(BM_InsertColumnInMemory)->Arg(1000000)->Arg(10000000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
