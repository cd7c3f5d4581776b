// Table operations as units of the item list: each one reaches the file wholly or not at all,
// and a failure (a full disk, a broken device) answers as one, with the table in memory equal
// to its file.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/table/moxdbedit.h"
#include "platform/fileio.h"
#include "platform/sysutils.h"
#include "tests/support/dbfixtures.h"

namespace {

using gwtest::ReadAll;
using gwtest::TempDir;

// The table's own memory form, which must equal its file after every operation.
std::string TableBytes(TMOXDBEDIT& table) {
    std::vector<uint8_t> block;
    table.SaveToMemory(block);
    return std::string(block.begin(), block.end());
}

// A table of a few rows with a formula column, written to name and opened as a user opens it.
void MakeTable(const std::string& name, bool inMemory, TMOXDBEDIT& table) {
    TMOXDBEDIT maker(nullptr);
    ASSERT_TRUE(maker.NewDatabase(name));
    ASSERT_TRUE(maker.AddColumns(3, true));
    ASSERT_TRUE(maker.AddRows(6, true));
    for (int32_t r = 0; r < 6; ++r)
        for (int32_t c = 0; c < 3; ++c)
            ASSERT_TRUE(maker.SetCell(r, c, std::string(static_cast<size_t>(1 + (r * 3 + c) % 5), static_cast<char>('a' + r + c)),
                                      true));
    ASSERT_TRUE(maker.RenameColumn(0, "[x]"));
    ASSERT_TRUE(maker.SetCell(2, 1, "[x]+1", true));
    ASSERT_TRUE(maker.SetColumnType(1, ColumnInterpret));
    ASSERT_TRUE(table.OpenFile(name, false, inMemory));
    ASSERT_EQ(table.ItemList->GetINMEMORY(), inMemory);
}

// Commands of every kind that change the table; each must answer '' on success.
const char* const kCommands[] = {
    "ADDROWS(2)",
    "INSERTROWS(0,3)",
    "DELETEROW(0)",
    "SETROWSCOUNT(2)",
    "ADDCOLUMNS(2)",
    "INSERTCOLUMNS(1,1)",
    "DELETECOLUMN(0)",
    "SETCOLUMNSCOUNT(1)",
    "EDITCELL(1,2,a much longer text than before)",
    "CLEARCELL(0,0)",
    "EXCHANGEROWS(0,5)",
    "EXCHANGECOLUMNS(0,2)",
    "EXCHANGECELLS(0,0,4,2)",
    "SORTBYCOLUMNVALUESDESCENDING(0)",
    "SORTBYROWVALUESASCENDING(1)",
    "INVERTROWS()",
    "INVERTCOLUMNS()",
    "RENAMECOLUMN(2,renamed)",
    "SETCOLUMNTYPE(2,INTERPRET)",
    "SETCOLUMNWIDTH(0,-1)",
    "SETCOMMENT(a comment)",
    "SETCOMMENTPOSITION(TOP)",
    "SETTABLETHICKNESS(3)",
    "SETPRIORITYVALUES([x]=5)",
    "SETVISUALIZATIONMODE(USER)",
    "SETTABLEFONT(DejaVu Sans,12,clBlue,BOLD)",
    "ADDROWFROMDATA(2,ab;3,cde;)",
};

class FailedOperations : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { fileio::SkipDiskFlushes(true); }
    void TearDown() override {
        fileio::FailNthChange(0, 0);
        fileio::SkipDiskFlushes(false);
    }
};

INSTANTIATE_TEST_SUITE_P(Mode, FailedOperations, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Memory" : "File"; });

TEST_P(FailedOperations, AnswerErrorAndLeaveTableAndFileAsTheyWere) {
    for (const char* command : kCommands) {
        SCOPED_TRACE(command);
        bool succeeded = false;
        for (int n = 1; n < 60 && !succeeded; ++n) {
            TempDir dir;
            const std::string name = dir.file("t.db");
            std::string before;
            {
                TMOXDBEDIT table(nullptr);
                MakeTable(name, GetParam(), table);
                before = ReadAll(name);
                ASSERT_EQ(TableBytes(table), before);
                fileio::FailNthChange(n, n % 2 ? ENOSPC : EIO);
                const std::string answer = table.ExecuteCommand(command);
                fileio::FailNthChange(0, 0);
                if (answer.empty()) {
                    succeeded = true;
                } else {
                    SCOPED_TRACE("fault at change " + std::to_string(n));
                    EXPECT_EQ(answer, "ERROR!");
                    EXPECT_EQ(ReadAll(name), before);
                }
                // In memory, the table is what its file holds, whichever way the command went.
                EXPECT_EQ(TableBytes(table), ReadAll(name));
                const std::string shown = table.GetCell(0, 0) + "|" + table.GetCell(-1, 0);
                TMOXDBEDIT reopened(nullptr);
                ASSERT_TRUE(reopened.OpenFile(name, true, true));
                EXPECT_EQ(reopened.GetROWSCOUNT(), table.GetROWSCOUNT());
                EXPECT_EQ(reopened.GetCOLUMNSCOUNT(), table.GetCOLUMNSCOUNT());
                EXPECT_EQ(reopened.GetCell(0, 0) + "|" + reopened.GetCell(-1, 0), shown);
                EXPECT_EQ(reopened.GetCOMMENT(), table.GetCOMMENT());
            }
            for (auto& e : std::filesystem::directory_iterator(dir.path()))
                EXPECT_EQ(e.path().filename(), "t.db") << "a journal or temporary file was left";
        }
        EXPECT_TRUE(succeeded);
    }
}

TEST_P(FailedOperations, ImportsAnswerFalseAndKeepTheTable) {
    TempDir dir;
    const std::string tsv = dir.file("in.tsv");
    gwtest::WriteAll(tsv, "a\tb\tc\n1\t2\t3\n4\t5\t6\n");
    bool succeeded = false;
    for (int n = 1; n < 60 && !succeeded; ++n) {
        const std::string name = dir.file("t.db");
        TMOXDBEDIT table(nullptr);
        MakeTable(name, GetParam(), table);
        const std::string before = ReadAll(name);
        fileio::FailNthChange(n, ENOSPC);
        const bool ok = table.ImportFromFile(tsv, "", "", true, TSV);
        fileio::FailNthChange(0, 0);
        succeeded = ok;
        if (!ok) {
            EXPECT_EQ(ReadAll(name), before) << n;
            EXPECT_EQ(table.GetROWSCOUNT(), 6) << n;
        } else {
            EXPECT_EQ(table.GetROWSCOUNT(), 2);
            EXPECT_EQ(table.GetCell(1, 2), "6");
        }
        EXPECT_EQ(TableBytes(table), ReadAll(name)) << n;
    }
    EXPECT_TRUE(succeeded);
}

// Rows of a table without columns live in its row count alone: a command that fails keeps
// that count as well.
TEST_P(FailedOperations, KeepTheRowsOfATableWithoutColumns) {
    const char* const commands[] = {"SETCOMMENT(a comment)", "ADDCOLUMNS(2)", "SETCOLUMNSCOUNT(3)",
                                    "SETTABLETHICKNESS(3)", "ADDROWFROMDATA(2,ab;)"};
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        bool succeeded = false;
        for (int n = 1; n < 60 && !succeeded; ++n) {
            TempDir dir;
            const std::string name = dir.file("t.db");
            TMOXDBEDIT table(nullptr);
            ASSERT_TRUE(table.NewDatabase(name));
            ASSERT_TRUE(table.OpenFile(name, false, GetParam()));
            ASSERT_EQ(table.ExecuteCommand("ADDROWS(5)"), "");
            fileio::FailNthChange(n, ENOSPC);
            const std::string answer = table.ExecuteCommand(command);
            fileio::FailNthChange(0, 0);
            succeeded = answer.empty();
            if (!succeeded) {
                EXPECT_EQ(answer, "ERROR!");
                EXPECT_EQ(table.GetROWSCOUNT(), 5) << "fault at change " << n;
                EXPECT_EQ(table.GetCOLUMNSCOUNT(), 0);
            }
        }
        EXPECT_TRUE(succeeded);
    }
}

// One write-back per operation: a cell edit of a table held in memory with its file writes the
// file back once, width measure and all. A write-back of a cell edit that measures nothing is the
// yardstick: a second write-back would make at least as many changes again.
TEST(Operations, ACellEditWritesTheFileBackOnce) {
    TempDir dir;
    const std::string name = dir.file("t.db");
    TMOXDBEDIT table(nullptr);
    MakeTable(name, true, table);
    ASSERT_TRUE(table.SetColumnWidth(0, -1));
    ASSERT_TRUE(table.SetColumnWidth(2, 80));
    fileio::ResetChangeCount();
    ASSERT_TRUE(table.SetCell(3, 2, std::string(static_cast<size_t>(table.GetCellSize(3, 2)), 'z'), true));
    const int64_t once = fileio::ChangeCount();
    ASSERT_GT(once, 0);
    fileio::ResetChangeCount();
    ASSERT_TRUE(table.SetCell(3, 0, "a text that is wider than the others", true));
    EXPECT_LT(fileio::ChangeCount(), 2 * once);
    TMOXDBEDIT reopened(nullptr);
    ASSERT_TRUE(reopened.OpenFile(name, true, true));
    EXPECT_EQ(reopened.GetColumnWidth(0, false), table.GetColumnWidth(0, false));
    EXPECT_LT(table.GetColumnWidth(0, false), -100);
}

TEST(Operations, OpenFileFailsWithoutTouchingANameThatHoldsNoTableOrIsBeingEdited) {
    TempDir dir;
    TMOXDBEDIT table(nullptr);
    const std::string missing = dir.file("missing.db");
    EXPECT_FALSE(table.OpenFile(missing, false, false));
    EXPECT_FALSE(std::filesystem::exists(missing)) << "nothing created";
    gwtest::WriteAll(dir.file("short.db"), "ab");
    EXPECT_FALSE(table.OpenFile(dir.file("short.db"), false, false));
    EXPECT_EQ(ReadAll(dir.file("short.db")), "ab");

    // A table that another editor is changing in its file cannot be opened to edit it too.
    const std::string name = dir.file("t.db");
    TMOXDBEDIT editor(nullptr);
    MakeTable(name, false, editor);
    editor.ItemList->BeginUnit(true);
    ASSERT_TRUE(editor.ItemList->SetItem(0, std::string("1")));
    EXPECT_FALSE(table.OpenFile(name, false, false));
    EXPECT_TRUE(table.OpenFile(name, true, true)) << "reading it is fine";
    EXPECT_TRUE(editor.ItemList->CommitUnit());
}

}  // namespace

namespace {

// What a killed editor was doing: commands of every kind, in turn, on a table edited in its
// file. The file's hash after each command comes from a run of the same commands that was not
// killed.
std::string EditCommand(uint64_t k) {
    static const char* const commands[] = {
        "EDITCELL(5,1,edited)",     "INSERTROWS(3,2)",        "DELETEROW(0)",         "EXCHANGEROWS(1,19000)",
        "EDITCELL(0,0,a longer cell text than the others)", "ADDROWS(3)", "SORTBYCOLUMNVALUESASCENDING(2)",
        "INSERTCOLUMNS(1,1)",       "EXCHANGECOLUMNS(0,2)",   "DELETECOLUMN(1)",      "SETCOMMENT(commented)",
        "INVERTROWS()",             "CLEARCELL(7,2)",         "ADDROWFROMDATA(1,x;2,yz;)",
    };
    return commands[k % (sizeof commands / sizeof commands[0])];
}

size_t FileHash(const std::string& name) { return std::hash<std::string>()(ReadAll(name)); }

TEST(Operations, AKilledFileModeEditorLeavesTheTableBeforeOrAfterItsLastCommand) {
    TempDir dir;
    const std::string name = dir.file("t.db");
    const std::string reference = dir.file("reference.db");
    {
        TMOXDBEDIT maker(nullptr);
        ASSERT_TRUE(maker.NewDatabase(name));
        ASSERT_TRUE(maker.AddColumns(3, false));
        ASSERT_TRUE(maker.AddRows(20000, false));
        for (int32_t r = 0; r < 20000; r += 7) ASSERT_TRUE(maker.SetCell(r, r % 3, IntToStr(r * 7919 % 1000), false));
        ASSERT_TRUE(maker.Save(""));
    }
    std::filesystem::copy_file(name, reference);
    constexpr uint64_t kCommands = 60;
    std::vector<size_t> hashes{FileHash(reference)};
    double commandSeconds = 0;  // how long a command takes here, to kill inside the commands
    {
        TMOXDBEDIT table(nullptr);
        ASSERT_TRUE(table.OpenFile(reference, false, true));
        for (uint64_t k = 0; k < kCommands; ++k) {
            const auto start = std::chrono::steady_clock::now();
            ASSERT_EQ(table.ExecuteCommand(EditCommand(k)), "") << EditCommand(k);
            commandSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            hashes.push_back(FileHash(reference));
        }
        commandSeconds /= kCommands;
    }
    const uint32_t killWindow = static_cast<uint32_t>(std::max(4.0 * commandSeconds * 1e6, 1000.0));
    uint64_t done = 0;
    std::mt19937 random(5);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int kills = 0;
    for (; kills < 25 && done < kCommands && std::chrono::steady_clock::now() < deadline; ++kills) {
        int acks[2];
        ASSERT_EQ(::pipe(acks), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(acks[0]);
            TMOXDBEDIT table(nullptr);
            if (!table.OpenFile(name, false, false)) ::_exit(3);
            // Opened: the kill comes among the commands from here.
            if (::write(acks[1], &done, sizeof done) != sizeof done) ::_exit(5);
            for (uint64_t k = done; k < kCommands; ++k) {
                if (!table.ExecuteCommand(EditCommand(k)).empty()) ::_exit(4);
                const uint64_t finished = k + 1;
                if (::write(acks[1], &finished, sizeof finished) != sizeof finished) ::_exit(5);
            }
            ::pause();
            ::_exit(0);
        }
        ::close(acks[1]);
        uint64_t acked = done, value = 0;
        if (::read(acks[0], &value, sizeof value) == sizeof value) ::usleep(static_cast<useconds_t>(random() % killWindow));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the editor stopped by itself: " << WEXITSTATUS(status);
        while (::read(acks[0], &value, sizeof value) == sizeof value) acked = value;
        ::close(acks[0]);
        // An editor's Open puts back what the killed one left (a reader would write nothing).
        TMOXDBEDIT reopened(nullptr);
        ASSERT_TRUE(reopened.OpenFile(name, false, true)) << "kill " << kills;
        const size_t now = FileHash(name);
        if (acked < kCommands && now == hashes[acked + 1]) {
            done = acked + 1;
        } else {
            ASSERT_EQ(now, hashes[acked]) << "kill " << kills << ": neither before nor after command " << acked;
            done = acked;
        }
    }
    EXPECT_GE(kills, 5);
    EXPECT_GT(done, 0u);
}

}  // namespace

namespace {

// The process's address space in bytes, as the limit below counts it.
uint64_t AddressSpaceInUse() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

// Runs check in a child process and gives back its findings ('' when all was well, else what
// was wrong). Within check, a TMemoryLimit lets the address space grow by at most its headroom.
// A child that does not end within a minute is killed.
std::string InChild(const std::function<std::string()>& check) {
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child < 0) return "no child";
    if (child == 0) {
        ::close(out[0]);
        std::string found;
        try {
            found = check();
        } catch (...) {
            found = "raised";
        }
        const ssize_t written = ::write(out[1], found.data(), found.size());
        ::_exit(written == static_cast<ssize_t>(found.size()) ? 0 : 1);
    }
    ::close(out[1]);
    std::string found;
    char buffer[256];
    pollfd wait{out[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            found = "the child took more than a minute";
            break;
        }
        if (::poll(&wait, 1, 100) <= 0) continue;
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        found.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (found.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) return "the child died";
    return found;
}

class TMemoryLimit {
public:
    explicit TMemoryLimit(uint64_t headroom) {
        ::getrlimit(RLIMIT_AS, &old_);
        rlimit limit = old_;
        limit.rlim_cur = static_cast<rlim_t>(AddressSpaceInUse() + headroom);
        ::setrlimit(RLIMIT_AS, &limit);
    }
    ~TMemoryLimit() { ::setrlimit(RLIMIT_AS, &old_); }
    TMemoryLimit(const TMemoryLimit&) = delete;
    TMemoryLimit& operator=(const TMemoryLimit&) = delete;

private:
    rlimit old_{};
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// Commands that run out of memory part-way (a table of one column: 5 million rows take 20 MB
// in each of the size tables and the header they build) answer "ERROR!" and leave the table
// and its file as they were, and the next edit writes the table as it was: at every limit, so
// that memory runs out at every stage of the command.
TEST(Operations, CommandsThatRunOutOfMemoryLeaveTheTableAsItWas) {
    if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than a small limit allows";
    const char* const commands[] = {"ADDROWS(5000000)", "INSERTROWS(1,5000000)", "SETROWSCOUNT(5000003)"};
    const uint64_t headrooms[] = {4, 22, 30, 38, 46};
    TempDir dir;
    const std::string name = dir.file("t.db");
    fileio::SkipDiskFlushes(true);  // no power is cut here
    for (const bool inMemory : {true, false}) {
        for (const char* command : commands) {
            for (const uint64_t headroom : headrooms) {
                SCOPED_TRACE(std::string(command) + (inMemory ? " in memory" : " in the file") + " with " +
                             std::to_string(headroom) + " MB to spare");
                {
                    TMOXDBEDIT maker(nullptr);
                    ASSERT_TRUE(maker.NewDatabase(name));
                    ASSERT_TRUE(maker.AddColumns(1, false) && maker.AddRows(3, false));
                    ASSERT_TRUE(maker.SetCell(0, 0, "first", false) && maker.SetCell(2, 0, "last", true));
                }
                const std::string before = ReadAll(name);
                const std::string found = InChild([&]() -> std::string {
                    TMOXDBEDIT table(nullptr);
                    if (!table.OpenFile(name, false, inMemory)) return "not opened";
                    std::string answer;
                    {
                        const TMemoryLimit limit(headroom << 20);
                        answer = table.ExecuteCommand(command);
                    }
                    if (answer.empty()) return table.GetROWSCOUNT() == 5000003 ? "" : "done, but with other rows";
                    if (answer != "ERROR!") return "answered " + answer;
                    if (table.GetROWSCOUNT() != 3 || table.GetCell(2, 0) != "last") return "the rows changed";
                    if (ReadAll(name) != before) return "the file changed";
                    if (TableBytes(table) != before) return "the table in memory changed";
                    if (table.ExecuteCommand("EDITCELL(1,0,x)") != "") return "the next edit failed";
                    if (ReadAll(name).size() != before.size() + 1) return "the next edit wrote other rows";
                    return "";
                });
                EXPECT_EQ(found, "");
            }
        }
    }
    fileio::SkipDiskFlushes(false);
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename(), "t.db") << "a journal or temporary file was left";
}

// Rows of a table without columns hold no items: taking away any number of them costs what
// changes, the count, within a few MB.
TEST(Operations, RowsOfATableWithoutColumnsGoAtTheCostOfTheCount) {
    if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than a small limit allows";
    constexpr int32_t most = std::numeric_limits<int32_t>::max();
    const struct {
        const char* Command;
        int32_t Rows;
    } cases[] = {{"SETROWSCOUNT(0)", 0}, {"SETROWSCOUNT(7)", 7}, {"DELETEROW(5)", most - 1}};
    TempDir dir;
    const std::string name = dir.file("t.db");
    for (const bool inMemory : {true, false}) {
        for (const auto& k : cases) {
            SCOPED_TRACE(std::string(k.Command) + (inMemory ? " in memory" : " in the file"));
            const std::string found = InChild([&]() -> std::string {
                TMOXDBEDIT table(nullptr);
                if (!table.NewDatabase(name) || !table.OpenFile(name, false, inMemory)) return "not opened";
                if (table.ExecuteCommand("ADDROWS(" + std::to_string(most) + ")") != "") return "no rows";
                const std::string before = ReadAll(name);
                std::string answer;
                {
                    const TMemoryLimit limit(16 << 20);
                    answer = table.ExecuteCommand(k.Command);
                }
                if (answer != "") return "answered " + answer;
                if (table.GetROWSCOUNT() != k.Rows) return "left " + std::to_string(table.GetROWSCOUNT()) + " rows";
                return ReadAll(name) == before ? "" : "the file changed";
            });
            EXPECT_EQ(found, "");
        }
    }
}

}  // namespace
