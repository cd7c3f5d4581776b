// Item list speed on a table-sized list: 10^6 items of 8 to 40 bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "engine/storage/virtuallist.h"
#include "platform/classes.h"
#include "platform/sysutils.h"

namespace {

// The item count for every list here; Values makes this many strings, and random reads pick
// indices 0 to kItems - 1.
constexpr uint32_t kItems = 1000000;

// The directory is made once, on the first call, and a failed mkdtemp aborts the run; mkdtemp
// rewrites the trailing XXXXXX in place, so it gets the string's writable buffer.
const std::string& WorkDir() {
    static const std::string dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "gridwell-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        std::atexit([] { std::filesystem::remove_all(WorkDir()); });
        return tmpl;
    }();
    return dir;
}

// Joins a file name onto the shared work directory, so all benchmark files land in one place.
std::string Path(const char* name) { return WorkDir() + "/" + name; }

// The fixed seed 42 gives every run and every benchmark the same 10^6 strings, each 8 to 40
// lowercase letters long (both bounds inclusive); they are built once on the first call.
const std::vector<std::string>& Values() {
    static const std::vector<std::string> values = [] {
        std::mt19937 rng(42);
        std::uniform_int_distribution<int> len(8, 40), ch('a', 'z');
        std::vector<std::string> v(kItems);
        for (auto& s : v) {
            s.resize(len(rng));
            for (auto& c : s) c = static_cast<char>(ch(rng));
        }
        return v;
    }();
    return values;
}

// Items are added in Values order, so item i of a filled list holds Values()[i].
void Fill(TVIRTUALLIST& list) {
    for (const auto& s : Values()) list.Add(s);
}

// The database file of the full list, written once.
const std::string& FullFile() {
    static const std::string name = [] {
        TVIRTUALLIST list;
        Fill(list);
        const std::string n = Path("full.db");
        if (!list.Flush(n)) std::abort();
        return n;
    }();
    return name;
}

// In file mode the list gets scratch.db through New and leaves memory mode before Open is called;
// a failed Open aborts the whole run.
void OpenIn(TVIRTUALLIST& list, const std::string& name, bool inMemory) {
    if (!inMemory) {
        list.New(Path("scratch.db"));
        list.SetInMemory(false);
    }
    if (!list.Open(name, false)) std::abort();
}

// Overwriting lets each iteration or benchmark replace the copy left by the one before it.
void CopyTo(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

void BM_AddMillion(benchmark::State& state) {
    // Building the strings here keeps their one-time generation out of the timed loop.
    Values();
    for (auto _ : state) {
        TVIRTUALLIST list;
        Fill(list);
        benchmark::DoNotOptimize(list.GetCOUNT());
    }
}
BENCHMARK(BM_AddMillion)->Unit(benchmark::kMillisecond);

void BM_GetItemRandom(benchmark::State& state) {
    // Arg(1) opens the list in memory and Arg(0) opens it in file mode.
    const bool inMemory = state.range(0) != 0;
    const std::string name = Path("get.db");
    CopyTo(FullFile(), name);
    TVIRTUALLIST list;
    OpenIn(list, name, inMemory);
    std::mt19937 rng(7);
    std::uniform_int_distribution<uint32_t> pick(0, kItems - 1);
    std::string value;
    list.GETITEM(kItems - 1, value);  // the offset index is built once
    for (auto _ : state) {
        list.GETITEM(pick(rng), value);
        benchmark::DoNotOptimize(value.data());
    }
}
BENCHMARK(BM_GetItemRandom)->Arg(1)->Arg(0)->ArgName("memory")->Unit(benchmark::kNanosecond);

// Inserts at the front: every insert moves the whole stream behind it.
void BM_InsertFront(benchmark::State& state) {
    const bool inMemory = state.range(0) != 0;
    const int64_t inserts = state.range(1);
    double seconds = 0;
    // Copying and opening are paused, so the clock covers only the inserts.
    for (auto _ : state) {
        state.PauseTiming();
        const std::string name = Path("insert.db");
        CopyTo(FullFile(), name);
        TVIRTUALLIST list;
        OpenIn(list, name, inMemory);
        state.ResumeTiming();
        // The inserts are also timed by hand so that us_per_insert divides the insert time alone
        // by the insert count.
        const auto t0 = std::chrono::steady_clock::now();
        for (int64_t i = 0; i < inserts; ++i) list.Insert(0, Values()[static_cast<size_t>(i)]);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(list.GetCOUNT());
    }
    // With Args {1, 10000} and one iteration, 2.5 seconds gives 2.5e6 / 10000 = 250 us per insert.
    state.counters["us_per_insert"] = seconds * 1e6 / static_cast<double>(inserts * state.iterations());
}
// File mode runs only 10 inserts and memory mode 10000, with one iteration each.
BENCHMARK(BM_InsertFront)->Args({1, 10000})->Args({0, 10})->Iterations(1)->Unit(benchmark::kMillisecond);

// The first flush after building the list puts the header in front of all items.
void BM_FlushMemoryFirst(benchmark::State& state) {
    // The memory block is built once; each iteration loads it into a new list, so every timed
    // Flush is the first flush of that list.
    std::vector<uint8_t> block;
    {
        TVIRTUALLIST list;
        Fill(list);
        list.SaveToMemory(block);
    }
    for (auto _ : state) {
        state.PauseTiming();
        TVIRTUALLIST list;
        list.LoadFromMemory(block.data(), block.size());
        state.ResumeTiming();
        if (!list.Flush(Path("flush.db"))) state.SkipWithError("flush failed");
    }
}
BENCHMARK(BM_FlushMemoryFirst)->Unit(benchmark::kMillisecond);

// A flush after a change to one item: the header keeps its size.
void BM_FlushAgain(benchmark::State& state) {
    const bool inMemory = state.range(0) != 0;
    const std::string name = Path("again.db");
    CopyTo(FullFile(), name);
    TVIRTUALLIST list;
    OpenIn(list, name, inMemory);
    for (auto _ : state) {
        // Each iteration writes the same value to the same item before it flushes.
        list.SetItem(5, std::string("changed"));
        if (!list.Flush("")) state.SkipWithError("flush failed");
    }
}
BENCHMARK(BM_FlushAgain)->Arg(1)->Arg(0)->ArgName("memory")->Unit(benchmark::kMillisecond);

// A flush after one more item: in file mode every item byte moves by 4 through the buffer.
void BM_FlushFileAfterAdd(benchmark::State& state) {
    const std::string name = Path("grow.db");
    CopyTo(FullFile(), name);
    TVIRTUALLIST list;
    OpenIn(list, name, false);
    for (auto _ : state) {
        // The list keeps the item added in each iteration, so every later flush writes one more
        // item.
        list.Add(std::string("one more"));
        if (!list.Flush("")) state.SkipWithError("flush failed");
    }
}
BENCHMARK(BM_FlushFileAfterAdd)->Unit(benchmark::kMillisecond);

void BM_Open(benchmark::State& state) {
    const bool inMemory = state.range(0) != 0;
    // Opening reads the shared full file in place, without making a copy.
    const std::string name = FullFile();
    for (auto _ : state) {
        TVIRTUALLIST list;
        OpenIn(list, name, inMemory);
        benchmark::DoNotOptimize(list.GetCOUNT());
    }
}
BENCHMARK(BM_Open)->Arg(1)->Arg(0)->ArgName("memory")->Unit(benchmark::kMillisecond);

// Baselines: copying the same file, plainly and forced to disk as a flush does.
void BM_CopyFile(benchmark::State& state) {
    // Arg(0) writes with a plain open and write; Arg(1) goes through WriteFileAtomically.
    const bool sync = state.range(0) != 0;
    for (auto _ : state) {
        std::string bytes;
        // The read happens inside the timed loop, so both variants include the read time.
        ReadFileBytes(FullFile(), bytes);
        if (sync) {
            WriteFileAtomically(Path("copy.db"), bytes);
        } else {
            const int fd = ::open(Path("copy.db").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
                state.SkipWithError("copy failed");
            ::close(fd);
        }
    }
    // The file size is recorded so that the times can be read as bytes per second.
    state.counters["bytes"] = static_cast<double>(FileSizeOf(FullFile()));
}
BENCHMARK(BM_CopyFile)->Arg(0)->Arg(1)->ArgName("synced")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
