// The table over its item list and file: damaged table files, read through every way in, and
// large changes undone before the list has written its header.
#include <gtest/gtest.h>

#include <functional>

#include "engine/storage/virtuallist.h"
#include "engine/table/dbfiles.h"
#include "engine/table/moxdbedit.h"
#include "tests/support/dbfixtures.h"
#include "tests/support/tempdir.h"

namespace {

using gwtest::DbFileBytes;
using gwtest::Le32;
using gwtest::ReadAll;
using Items = std::vector<std::string>;
using Cells = std::vector<std::vector<std::string>>;

const Items kNames = {"A", "B"};
const Cells kCells = {{"a0", "b0"}, {"a1", "b1long"}};

// A two-column table with empty font items (they read as the built-in font), so that its
// file is small and every cut below falls among the cells.
Items TableOf(const Cells& cells) { return gwtest::TableItems("", kNames, cells); }

struct TMode {
    const char* Name;
    bool ReadOnly;
    bool InMemory;
};
const TMode kModes[] = {{"memory", false, true}, {"file", false, false}, {"read-only", true, true}};

std::string OpenCommand(const std::string& file, const TMode& mode) {
    return "OPEN(" + file + "," + (mode.ReadOnly ? "TRUE" : "FALSE") + "," + (mode.InMemory ? "TRUE" : "FALSE") + ")";
}

Cells CellsOf(TMOXDBEDIT& t) {
    Cells out(static_cast<size_t>(t.GetROWSCOUNT()));
    for (int32_t r = 0; r < t.GetROWSCOUNT(); ++r)
        for (int32_t c = 0; c < t.GetCOLUMNSCOUNT(); ++c) out[r].push_back(t.GetRawCell(r, c));
    return out;
}

Cells CellsByName(const std::string& file) {
    Cells out(static_cast<size_t>(std::max(RowCountOfFile(file), 0)));
    for (int32_t r = 0; r < RowCountOfFile(file); ++r)
        for (int32_t c = 0; c < ColumnCountOfFile(file); ++c) out[r].push_back(CellFromFile(file, r, c));
    return out;
}

// A table file whose sizes claim more bytes than it holds.
struct TCutTable {
    const char* What;
    std::string Bytes;
    Cells Reads;  // the cells as they open: what the file holds of each
};

std::vector<TCutTable> CutTables() {
    const std::string whole = DbFileBytes(TableOf(kCells));
    std::string inflated = whole;  // the size of cell (0, 1) claims 755 MB
    const size_t entry = 4 + 4 * static_cast<size_t>(DbCellItem(0, 1, 2));
    inflated.replace(entry, 4, Le32(755000000));
    return {
        {"a copy cut by 2 bytes", whole.substr(0, whole.size() - 2), {{"a0", "b0"}, {"a1", "b1lo"}}},
        {"a copy cut among the cells", whole.substr(0, whole.size() - 7), {{"a0", "b0"}, {"a", ""}}},
        {"a size that claims 755 MB", inflated, {{"a0", "b0a1b1long"}, {"", ""}}},
    };
}

struct Storage : ::testing::Test {
    gwtest::TempDir dir;
    std::string file = dir.file("t.db");
};

// Such a table opens in every mode and through every reader with each cell reading what the
// file holds of it; the file stays as it is until something writes, and what is then written
// is a whole, consistent file of the real bytes only (no gap, no size that claims more).
TEST_F(Storage, TablesWhoseSizesReachPastTheEndOpenAndWriteBackConsistently) {
    for (const TCutTable& cut : CutTables()) {
        for (const TMode& mode : kModes) {
            for (const bool byCommand : {false, true}) {
                SCOPED_TRACE(std::string(cut.What) + ", " + mode.Name + (byCommand ? ", by command" : ""));
                gwtest::WriteAll(file, cut.Bytes);
                EXPECT_TRUE(IsDbFile(file));
                EXPECT_EQ(CellsByName(file), cut.Reads);
                EXPECT_EQ(FindRowByValueInFile(file, cut.Reads[0][1], 1, true), 0);

                TMOXDBEDIT t(nullptr);
                if (byCommand)
                    ASSERT_EQ(t.ExecuteCommand(OpenCommand(file, mode)), "");
                else
                    ASSERT_TRUE(t.OpenFile(file, mode.ReadOnly, mode.InMemory));
                EXPECT_EQ(CellsOf(t), cut.Reads);
                for (int32_t c = 0; c < 2; ++c)
                    EXPECT_EQ(t.GetCellSize(1, c), static_cast<int64_t>(cut.Reads[1][c].size()));
                // The table's size is the file's: nothing was taken from the sizes' claim.
                EXPECT_EQ(t.GetMemorySize(), cut.Bytes.size());
                EXPECT_EQ(ReadAll(file), cut.Bytes);

                ASSERT_EQ(t.ExecuteCommand("EDITCELL(1,1,new)"), "");
                ASSERT_EQ(t.ExecuteCommand("ADDROWS(1)"), "");
                ASSERT_EQ(t.ExecuteCommand("EDITCELL(2,0,last)"), "");
                Cells now = cut.Reads;
                now[1][1] = "new";
                now.push_back({"last", ""});
                EXPECT_EQ(CellsOf(t), now);
                const std::string written = DbFileBytes(TableOf(now));
                EXPECT_EQ(ReadAll(file), mode.ReadOnly ? cut.Bytes : written);
                if (mode.ReadOnly) {
                    ASSERT_EQ(t.ExecuteCommand("SAVE(" + dir.file("copy.db") + ")"), "");
                    EXPECT_EQ(ReadAll(dir.file("copy.db")), written);
                }
            }
        }
    }
}

// The first write-back of a table that was only opened already writes the consistent file;
// so do the by-name writers.
TEST_F(Storage, AWriteBackWithoutAnEditWritesTheCutSizes) {
    for (const TCutTable& cut : CutTables()) {
        for (const TMode& mode : kModes) {
            SCOPED_TRACE(std::string(cut.What) + ", " + mode.Name);
            gwtest::WriteAll(file, cut.Bytes);
            TMOXDBEDIT t(nullptr);
            ASSERT_TRUE(t.OpenFile(file, mode.ReadOnly, mode.InMemory));
            ASSERT_TRUE(t.Save(""));
            EXPECT_EQ(ReadAll(file), mode.ReadOnly ? cut.Bytes : DbFileBytes(TableOf(cut.Reads)));
        }
        gwtest::WriteAll(file, cut.Bytes);
        ASSERT_TRUE(SetScrollStepOfFile(file, 7));
        Items items = TableOf(cut.Reads);
        items[dbiScrollStep] = Le32(7);
        EXPECT_EQ(ReadAll(file), DbFileBytes(items));
        gwtest::WriteAll(file, cut.Bytes);
        ASSERT_TRUE(SetCellInFile(file, 1, 0, "x"));
        Cells cells = cut.Reads;
        cells[1][0] = "x";
        EXPECT_EQ(ReadAll(file), DbFileBytes(TableOf(cells)));
    }
}

// A count or size table longer than the file describes no table: every way in refuses it,
// and nothing is ever written to it.
TEST_F(Storage, TablesWhoseSizeTableIsCutShortAreRefused) {
    const std::string whole = DbFileBytes(TableOf(kCells));
    const std::string bytes = whole.substr(0, 40);
    for (const TMode& mode : kModes) {
        SCOPED_TRACE(mode.Name);
        gwtest::WriteAll(file, bytes);
        TVIRTUALLIST list;
        ASSERT_TRUE(list.SetOpenMode(mode.InMemory));
        EXPECT_FALSE(list.Open(file, mode.ReadOnly));
        TMOXDBEDIT t(nullptr);
        EXPECT_EQ(t.ExecuteCommand(OpenCommand(file, mode)), "ERROR!");
        EXPECT_EQ(t.GetFileName(), "");
        EXPECT_EQ(t.ExecuteCommand("ADDCOLUMNS(1)"), "");  // the empty table in memory
        EXPECT_EQ(ReadAll(file), bytes);
    }
    EXPECT_FALSE(IsDbFile(file));
    EXPECT_EQ(ColumnCountOfFile(file), 0);
    EXPECT_EQ(CellFromFile(file, -1, 0), "");
    EXPECT_FALSE(SetCellInFile(file, -1, 0, "x"));
    EXPECT_FALSE(SetScrollStepOfFile(file, 3));
    EXPECT_EQ(ReadAll(file), bytes);
}

// Whatever was added can be deleted again, also before the list has written a header that
// counts the additions (a read-only table never writes one; an operation without flush
// leaves it for later).
TEST_F(Storage, DeletionsAfterLargeAdditionsAreDone) {
    using Op = std::function<bool(TMOXDBEDIT&)>;
    auto command = [](const std::string& text) { return [text](TMOXDBEDIT& t) { return t.ExecuteCommand(text) == ""; }; };
    struct TAddition {
        const char* What;
        Op Add;
    };
    const TAddition additions[] = {
        {"ADDROWS(20000)", command("ADDROWS(20000)")},
        {"ADDCOLUMNS(300)", command("ADDCOLUMNS(300)")},
        {"AddRows(20000) without flush", [](TMOXDBEDIT& t) { return t.AddRows(20000, false); }},
        {"AddColumns(300) without flush", [](TMOXDBEDIT& t) { return t.AddColumns(300, false); }},
    };
    using Left = std::pair<int32_t, int32_t>;  // rows and columns afterwards, from those before
    struct TDeletion {
        const char* What;
        Op Delete;
        std::function<Left(int32_t, int32_t)> Leaves;
    };
    const TDeletion deletions[] = {
        {"SETROWSCOUNT(0)", command("SETROWSCOUNT(0)"), [](int32_t, int32_t c) { return Left{0, c}; }},
        {"DELETEROW(0)", command("DELETEROW(0)"), [](int32_t r, int32_t c) { return Left{r - 1, c}; }},
        {"DeleteRow(0) without flush", [](TMOXDBEDIT& t) { return t.DeleteRow(0, false); },
         [](int32_t r, int32_t c) { return Left{r - 1, c}; }},
        {"DELETECOLUMN(0)", command("DELETECOLUMN(0)"), [](int32_t r, int32_t c) { return Left{r, c - 1}; }},
        {"SETCOLUMNSCOUNT(1)", command("SETCOLUMNSCOUNT(1)"), [](int32_t r, int32_t) { return Left{r, 1}; }},
        {"SETCOLUMNSCOUNT(0)", command("SETCOLUMNSCOUNT(0)"), [](int32_t r, int32_t) { return Left{r, 0}; }},
    };
    // Rows enough that the cells of the added columns outnumber the bytes of their names.
    const std::string start = DbFileBytes(TableOf(Cells(20, {"x", "y"})));
    for (const TMode& mode : kModes) {
        for (const TAddition& addition : additions) {
            for (const TDeletion& deletion : deletions) {
                SCOPED_TRACE(std::string(mode.Name) + ": " + addition.What + ", then " + deletion.What);
                gwtest::WriteAll(file, start);
                TMOXDBEDIT t(nullptr);
                ASSERT_TRUE(t.OpenFile(file, mode.ReadOnly, mode.InMemory));
                ASSERT_TRUE(addition.Add(t));
                const Left expected = deletion.Leaves(t.GetROWSCOUNT(), t.GetCOLUMNSCOUNT());
                EXPECT_TRUE(deletion.Delete(t));
                EXPECT_EQ(Left(t.GetROWSCOUNT(), t.GetCOLUMNSCOUNT()), expected);
                // The file as it ends: the table itself after a write-back, untouched when read-only.
                ASSERT_TRUE(t.Save(""));
                std::vector<uint8_t> block;
                ASSERT_GT(t.SaveToMemory(block), 0);
                const std::string image(block.begin(), block.end());
                EXPECT_EQ(ReadAll(file), mode.ReadOnly ? start : image);
            }
        }
    }
}

}  // namespace
