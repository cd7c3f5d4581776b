#pragma once
// Benchmarks beside a peer: the sqlite3 command-line shell (/usr/bin/sqlite3), run as a child
// process on the same generated data in the same run, and timed from its start to its end.
//
// Each benchmark times our operation (manual time) and reports counters beside it:
//   sqlite3_ms   the peer's time for the same work, per iteration
//   vs_sqlite3   our time divided by the peer's (the goal reads straight off it: <= 1.0)
// and the import's peak memory reports peak_over_tsv (goal: <= 2.5).
//
// The 10^6-row cases (and the exports' 10^7-row cases) take long: they are registered only
// when GRIDWELL_BENCH_LARGE is set (any value but "0"); the 10^5-row cases always run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/support/benchdir.h"

extern char** environ;

namespace peer {

inline const char* const Sqlite = "/usr/bin/sqlite3";
inline constexpr int32_t Columns = 10;
inline constexpr int32_t NumberColumn = 1;  // the column the sorts order by

inline bool SqliteAvailable() { return ::access(Sqlite, X_OK) == 0; }

inline bool LargeRuns() {
    const char* v = std::getenv("GRIDWELL_BENCH_LARGE");
    return v && *v && std::string(v) != "0";
}

// The row counts to run: 10^5 always, 10^6 on request.
inline std::vector<int64_t> RowCounts() {
    if (LargeRuns()) return {100000, 1000000};
    return {100000};
}

// The exports' row counts: 10^5 always, 10^6 and 10^7 on request, so that the growth per 10x
// reads off two steps.
inline std::vector<int64_t> ExportRowCounts() {
    if (LargeRuns()) return {100000, 1000000, 10000000};
    return {100000};
}

using Clock = std::chrono::steady_clock;
inline double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A table of `rows` rows and ten columns, column names c0 .. c9 first: even columns hold
// words of 5 to 10 letters, odd ones numbers of 5 to 10 digits (some with a fraction), so a
// cell is about 7.5 bytes. Every line ends with LF, as most tools write it.
inline std::string GenerateTsv(int64_t rows) {
    std::mt19937_64 random(0x5eed + static_cast<uint64_t>(rows));
    std::uniform_int_distribution<int> length(5, 10), letter('a', 'z'), digit('0', '9'), chance(0, 9);
    std::string text;
    text.reserve(static_cast<size_t>(rows) * Columns * 9 + 64);
    for (int32_t c = 0; c < Columns; ++c) {
        if (c) text += '\t';
        text += 'c';
        text += std::to_string(c);
    }
    text += '\n';
    for (int64_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < Columns; ++c) {
            if (c) text += '\t';
            const int n = length(random);
            if (c % 2 == 0) {
                for (int i = 0; i < n; ++i) text += static_cast<char>(letter(random));
            } else {
                const int point = chance(random) < 3 ? n - 2 : -1;
                text += static_cast<char>('1' + chance(random) % 9);
                for (int i = 1; i < n; ++i) text += i == point ? '.' : static_cast<char>(digit(random));
            }
        }
        text += '\n';
    }
    return text;
}

inline bool WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

inline bool CopyFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    return !ec;
}

inline void RemoveFile(const std::string& name) {
    std::error_code ec;
    std::filesystem::remove(name, ec);
}

inline uint64_t FileSize(const std::string& name) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(name, ec);
    return ec ? 0 : static_cast<uint64_t>(size);
}

// The peak resident size (VmHWM, bytes) of a process's own memory, -1 when unknown. Unlike
// ru_maxrss it does not start from the parent's peak after a spawn.
inline int64_t StatusBytes(const std::string& pid, const char* field) {
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0) return 1024 * std::strtoll(line.c_str() + n, nullptr, 10);
    return -1;
}
inline int64_t PeakResidentBytes(const std::string& pid = "self") { return StatusBytes(pid, "VmHWM:"); }
// The resident size now (VmRSS, bytes), -1 when unknown.
inline int64_t ResidentBytes() { return StatusBytes("self", "VmRSS:"); }
// Starts the process's peak resident size afresh from its size now, so that a peak measured
// after it belongs to the work that follows. False when the kernel does not offer it.
inline bool ResetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// Runs a program with stdin from a file (or /dev/null) and stdout into a file (or
// /dev/null). The wall time from start to end in seconds, -1 when it did not run or failed.
// With peakBytes, the child's peak resident size is sampled while it runs.
inline double RunChild(const std::vector<std::string>& args, const std::string& input, const std::string& output,
                       int64_t* peakBytes = nullptr) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.empty() ? "/dev/null" : output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (peakBytes) {
        *peakBytes = 0;
        pid_t done = 0;
        while ((done = ::waitpid(pid, &status, WNOHANG)) == 0) {
            *peakBytes = std::max(*peakBytes, PeakResidentBytes(std::to_string(pid)));
            ::usleep(1000);
        }
        if (done != pid) return -1;
    } else if (::waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    const double seconds = SecondsSince(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return seconds;
}

// The sqlite3 shell on a database with a script on its stdin; seconds or -1.
inline double RunSqlite(const std::string& db, const std::string& scriptFile, int64_t* peakBytes = nullptr) {
    return RunChild({Sqlite, "-batch", "-bail", db}, scriptFile, "", peakBytes);
}

// Reports ours and the peer's totals over the iterations as the counters described above.
struct BesidePeer {
    double ours = 0, theirs = 0;
    void Add(benchmark::State& state, double oursSeconds, double theirsSeconds) {
        state.SetIterationTime(oursSeconds);
        ours += oursSeconds;
        theirs += theirsSeconds;
    }
    void Report(benchmark::State& state) {
        const double n = static_cast<double>(state.iterations());
        if (n <= 0 || theirs <= 0) return;
        state.counters["sqlite3_ms"] = 1000 * theirs / n;
        state.counters["vs_sqlite3"] = ours / theirs;
    }
};

// The files of one benchmark program, in a directory of its own: the generated TSV of each
// size and a sqlite3 database of it (table t, columns c0 .. c9), each made once.
class Files {
public:
    std::string Of(const std::string& name) const { return dir.path + "/" + name; }

    const std::string& Tsv(int64_t rows) {
        auto it = tsv.find(rows);
        if (it == tsv.end()) {
            const std::string name = Of("table-" + std::to_string(rows) + ".tsv");
            WriteFile(name, GenerateTsv(rows));
            it = tsv.emplace(rows, name).first;
        }
        return it->second;
    }

    // The shell's script that imports the TSV of that size into table t.
    std::string ImportScript(int64_t rows) { return Script("import.sql", ".mode tabs\n.import " + Tsv(rows) + " t\n"); }

    const std::string& SqliteDb(int64_t rows) {
        auto it = dbs.find(rows);
        if (it == dbs.end()) {
            const std::string db = Of("peer-" + std::to_string(rows) + ".sqlite");
            RemoveFile(db);
            RunSqlite(db, ImportScript(rows));
            it = dbs.emplace(rows, db).first;
        }
        return it->second;
    }

    std::string Script(const std::string& name, const std::string& text) const {
        const std::string file = Of(name);
        WriteFile(file, text);
        return file;
    }

private:
    BenchDir dir;
    std::map<int64_t, std::string> tsv, dbs;
};

inline Files& TheFiles() {
    static Files files;
    return files;
}

}  // namespace peer
