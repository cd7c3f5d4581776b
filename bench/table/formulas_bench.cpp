// "Interpret" cells: 10^5 typical formulas on one table, and a screen of cells whose
// references go to a dependency table, with the number of times that file is opened.
#include <benchmark/benchmark.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/table/moxdbedit.h"

namespace {

struct Column {
    std::string name;
    uint8_t type;
};

void AppendLe32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Loads a table of the given columns and rows at once: the header and column items as the
// engine makes them, the cells appended in the list's memory form.
void LoadTable(TMOXDBEDIT& table, const std::vector<Column>& columns, const std::vector<std::vector<std::string>>& rows) {
    table.NewDatabase("");
    table.AddColumns(static_cast<int32_t>(columns.size()), true);
    for (size_t c = 0; c < columns.size(); ++c) {
        const auto col = static_cast<int32_t>(c);
        table.SetColumnWidth(col, 80);
        table.RenameColumn(col, columns[c].name);
        table.SetColumnType(col, columns[c].type);
    }
    std::vector<uint8_t> head;
    table.SaveToMemory(head);
    uint32_t count = 0;
    for (int i = 0; i < 4; ++i) count |= static_cast<uint32_t>(head[static_cast<size_t>(i)]) << (8 * i);
    const size_t sizesEnd = 4 + 4 * static_cast<size_t>(count);

    std::string sizes, bytes;
    uint32_t total = count;
    for (const auto& row : rows)
        for (const std::string& cell : row) {
            AppendLe32(sizes, static_cast<uint32_t>(cell.size()));
            bytes += cell;
            ++total;
        }
    std::string block;
    AppendLe32(block, total);
    block.append(head.begin() + 4, head.begin() + static_cast<std::ptrdiff_t>(sizesEnd));
    block += sizes;
    block.append(head.begin() + static_cast<std::ptrdiff_t>(sizesEnd), head.end());
    block += bytes;
    table.LoadFromMemory(reinterpret_cast<const uint8_t*>(block.data()), block.size());
    table.SetDEVELOPERVISUALIZATIONMODE(false);
}

void BM_TypicalFormulas(benchmark::State& state) {
    constexpr int32_t rows = 50000;  // two formula columns: 10^5 cells
    TMOXDBEDIT table(nullptr);
    std::vector<std::vector<std::string>> cells;
    for (int32_t r = 0; r < rows; ++r)
        cells.push_back({std::to_string(r % 97), std::to_string(r % 13) + ".5", std::to_string(r % 360), "[a]*2+[b]",
                         "sindeg([x])+1"});
    LoadTable(table, {{"A [a]", ColumnAsIs}, {"B [b]", ColumnAsIs}, {"X [x]", ColumnAsIs}, {"F", ColumnInterpret}, {"G", ColumnInterpret}},
              cells);
    if (table.GetCell(1, 3) != "+3.5" || table.GetCell(30, 4) != "+1.5") {
        state.SkipWithError("the formulas do not give their values");
        return;
    }
    size_t shown = 0;
    for (auto _ : state) {
        for (int32_t r = 0; r < rows; ++r) {
            shown += table.GetCell(r, 3).size();
            shown += table.GetCell(r, 4).size();
        }
    }
    benchmark::DoNotOptimize(shown);
    state.SetItemsProcessed(state.iterations() * 2 * rows);
}
BENCHMARK(BM_TypicalFormulas)->Unit(benchmark::kMillisecond);

// Counts the times files of one directory are opened. Closes are watched too: the kernel
// merges repeated identical events that are not yet read, and an open followed by its close
// never repeats the event before it.
class OpenCounter {
public:
    explicit OpenCounter(const std::string& dir) : fd_(inotify_init1(IN_NONBLOCK)) {
        if (fd_ >= 0) inotify_add_watch(fd_, dir.c_str(), IN_OPEN | IN_CLOSE_NOWRITE | IN_CLOSE_WRITE);
    }
    ~OpenCounter() {
        if (fd_ >= 0) close(fd_);
    }
    // Opens of the named file since the last call.
    int64_t Take(const std::string& name) {
        int64_t opens = 0;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = fd_ >= 0 ? read(fd_, buffer, sizeof buffer) : -1;
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & IN_OPEN) && event->len > 0 && name == event->name) ++opens;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opens;
    }

private:
    int fd_;
};

// A screen of 40 rows by 5 "Interpret" columns whose references go to rates.db, found through
// DEPENDENCIES; state.range(0) references per cell.
void BM_ScreenFromDependencyTable(benchmark::State& state) {
    constexpr int32_t screenRows = 40, screenColumns = 5;
    std::string tmpl = (std::filesystem::temp_directory_path() / "gridwell-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string dir = tmpl + "/";
    {
        TMOXDBEDIT rates(nullptr);
        std::vector<std::vector<std::string>> cells;
        for (int32_t r = 0; r < 100; ++r) cells.push_back({"row" + std::to_string(r), std::to_string(r) + ".25"});
        LoadTable(rates, {{"Name", ColumnAsIs}, {"Rate [r]", ColumnAsIs}}, cells);
        rates.Save(dir + "rates.db");
    }
    const std::string formula = state.range(0) == 1 ? "[r]*2" : "[r]*[r]+[r]";
    TMOXDBEDIT table(nullptr);
    std::vector<Column> columns;
    std::vector<std::vector<std::string>> cells(screenRows, std::vector<std::string>(screenColumns, formula));
    for (int32_t c = 0; c < screenColumns; ++c) columns.push_back({"F" + std::to_string(c), ColumnInterpret});
    LoadTable(table, columns, cells);
    table.Save(dir + "main.db");
    table.SetDEPENDENCIES("rates.db");

    if (table.GetCell(3, 0) != (state.range(0) == 1 ? "+6.5" : "+13.8125")) {
        state.SkipWithError("the references do not reach rates.db");
        return;
    }
    OpenCounter counter(dir);
    counter.Take("rates.db");
    int64_t opens = 0;
    size_t shown = 0;
    for (auto _ : state) {
        for (int32_t r = 0; r < screenRows; ++r)
            for (int32_t c = 0; c < screenColumns; ++c) shown += table.GetCell(r, c).size();
        state.PauseTiming();
        opens += counter.Take("rates.db");
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(shown);
    const double screens = static_cast<double>(state.iterations());
    state.counters["opens_per_screen"] = static_cast<double>(opens) / screens;
    state.counters["opens_per_cell"] = static_cast<double>(opens) / (screens * screenRows * screenColumns);
    state.SetItemsProcessed(state.iterations() * screenRows * screenColumns);
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
}
BENCHMARK(BM_ScreenFromDependencyTable)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
