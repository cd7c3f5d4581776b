/*
 * Checks the table component TMOXDBEDIT against exact file bytes, whether the table is held in
 * memory or edited inside its file. The fixture owns a temporary directory, one component and a
 * target path. Expected files are built as item lists and encoded with DbFileBytes. A list holds
 * 17 header items (item 10 is the column count), then three items per column (name, width, type),
 * then the cells row by row. Kept column widths are checked either against arithmetic on measured
 * text widths or against WholeMeasure, which measures a whole column afresh.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <random>

#include "engine/table/moxdbedit.h"
#include "platform/fileio.h"
#include "platform/sysutils.h"
#include "tests/engine/table/wholemeasure.h"
#include "tests/support/dbfixtures.h"
#include "tests/support/tempdir.h"

namespace {

using gwtest::DbFileBytes;
using gwtest::Le32;
using gwtest::WholeMeasure;
using Items = std::vector<std::string>;

// Copies the raw bytes of the built-in cached font into a string, because the helpers that build
// header and table items take the font as bytes.
std::string BuiltInBytes() {
    return std::string(reinterpret_cast<const char*>(BuiltInCachedFont.Data()), BuiltInCachedFont.Size());
}

// Gives the pixel width of a text in the built-in font, so expected widths follow that font's
// measures instead of fixed numbers.
int32_t W(const std::string& text) { return CachedTextWidth(text, &BuiltInCachedFont); }

// Name, automatic width at line thickness 1, As-Is.
Items AutoColumn(const std::string& name, int32_t widest) {
    // The width item is the negated total stored as four little-endian bytes; for example, widest
    // 52 gives -56, which is 0xFFFFFFC8. A negative width marks an automatic column.
    return {name, Le32(static_cast<uint32_t>(-(widest + 4))), "\x01"};
}

// Starts from the default 17 header items and overwrites item 10, the column count, so each
// expected file states how many column triples follow.
Items Header(uint32_t columns) {
    Items items = gwtest::DefaultHeaderItems(BuiltInBytes());
    items[10] = Le32(columns);
    return items;
}

// Flattens the parts in order; the tests use it to lay out header, column triples and cells the
// same way the file holds them.
Items Concat(std::initializer_list<Items> parts) {
    Items all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Members are built in the order they are declared, so the directory exists before path asks it
// for a file name. The component starts with no owner and an empty table in memory.
struct Table : ::testing::Test {
    gwtest::TempDir dir;
    TMOXDBEDIT t{nullptr};
    std::string path = dir.file("t.db");

    // Writes the encoded items under the given name and returns the full path, ready for OpenFile.
    std::string Write(const std::string& name, const Items& items) {
        gwtest::WriteAll(dir.file(name), DbFileBytes(items));
        return dir.file(name);
    }
    // Reads back the fixture's own target file, for byte-for-byte comparison with an encoded item
    // list.
    std::string OnDisk() { return gwtest::ReadAll(path); }
    // Uses raw cells, so formulas come back as stored text and not as computed values; the loop
    // stops at the component's current row count.
    std::vector<std::string> Column(int32_t c) {
        std::vector<std::string> cells;
        for (int32_t r = 0; r < t.GetROWSCOUNT(); ++r) cells.push_back(t.GetRawCell(r, c));
        return cells;
    }
};

// A fresh component already holds the 17 header items. Its row height of 19 is the line height of
// 17 plus the borders at the default line thickness. With no columns, no point (not even the
// origin) finds a cell, and both outputs are set to -1. Saving writes only the header, and the
// component then takes the path as its file name.
TEST_F(Table, NewComponentHoldsAnEmptyTableInMemory) {
    EXPECT_EQ(t.ItemList->GetCOUNT(), 17u);
    EXPECT_EQ(t.GetCOLUMNSCOUNT(), 0);
    EXPECT_EQ(t.GetROWSCOUNT(), 0);
    EXPECT_EQ(t.GetFileName(), "");
    EXPECT_EQ(t.GetTableHeight(), 0);
    EXPECT_EQ(t.GetTableWidth(), 0);
    EXPECT_EQ(t.GetLineHeight(), 17);
    EXPECT_EQ(t.GetRowHeight(), 19);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{5, 5}, std::pair{-1, 3}}) {
        int32_t row = 7, column = 7;
        EXPECT_FALSE(t.CellAtPoint(x, y, row, column));
        EXPECT_EQ(row, -1);
        EXPECT_EQ(column, -1);
    }
    ASSERT_TRUE(t.Save(path));
    EXPECT_EQ(OnDisk(), DbFileBytes(Header(0)));
    // The memory size the component reports is exactly the number of bytes that Save wrote.
    EXPECT_EQ(t.GetMemorySize(), OnDisk().size());
    EXPECT_EQ(t.GetFileName(), path);
}

// With flushing on, each change is written at once, so the file can be checked after every step.
// Two automatic columns and three rows give 6 empty cell items, and asking for zero rows fails.
TEST_F(Table, ColumnsRowsAndCellsOnDisk) {
    ASSERT_TRUE(t.NewDatabase(path));
    EXPECT_EQ(OnDisk(), DbFileBytes(Header(0)));
    t.AddColumns(2, true);
    EXPECT_TRUE(t.AddRows(3, true));
    EXPECT_FALSE(t.AddRows(0, true));
    EXPECT_EQ(t.GetROWSCOUNT(), 3);
    // Pins the measure of a default name: 52 pixels of text plus 4 gives 56, the width stored for
    // COLUMN0 and COLUMN1.
    EXPECT_EQ(W("COLUMN0") + 4, 56);
    Items expected = Concat({Header(2), AutoColumn("COLUMN0", 52), AutoColumn("COLUMN1", 52), Items(6, "")});
    EXPECT_EQ(OnDisk(), DbFileBytes(expected));

    EXPECT_TRUE(t.SetCell(1, 0, "abc", true));
    EXPECT_TRUE(t.SetCell(2, 1, "WWWWWWWWWW", true));
    // Cells out of range are refused: row 3 of 3 rows, column 2 of 2 columns, and row -2 (row -1
    // is the name row).
    EXPECT_FALSE(t.SetCell(3, 0, "no", true));
    EXPECT_FALSE(t.SetCell(0, 2, "no", true));
    EXPECT_FALSE(t.SetCell(-2, 0, "no", true));
    // Cell (r, c) is item 17 + 3 * columns + r * columns + c, so with 2 columns (1, 0) is item 25
    // and (2, 1) is item 28.
    expected[17 + 6 + 2] = "abc";
    expected[17 + 6 + 5] = "WWWWWWWWWW";
    // Item 21 is column 1's width item (17 + 3 * 1 + 1); it widens to fit the ten W's, because
    // they are wider than the name COLUMN1.
    expected[17 + 4] = Le32(static_cast<uint32_t>(-(W("WWWWWWWWWW") + 4)));
    EXPECT_EQ(OnDisk(), DbFileBytes(expected));
    EXPECT_EQ(t.GetColumnWidth(1, true), W("WWWWWWWWWW") + 4);
    // The table width is the sum of the column widths: 56 for column 0, plus the widened column 1.
    EXPECT_EQ(t.GetTableWidth(), 56 + W("WWWWWWWWWW") + 4);
    // The height counts the name row as well: 3 rows plus 1, times 19.
    EXPECT_EQ(t.GetTableHeight(), 4 * 19);

    // Renaming is setting row -1; the width follows the name.
    t.RenameColumn(0, "A much longer column name");
    // GetCell with row -1 returns the column name.
    EXPECT_EQ(t.GetCell(-1, 0), "A much longer column name");
    EXPECT_EQ(t.GetColumnWidth(0, false), -(W("A much longer column name") + 4));
    // With true the name match ignores letter case; with false it must be exact, so the mixed-case
    // query finds nothing and returns -1.
    EXPECT_EQ(t.FindColumnByName("a MUCH longer column name", true), 0);
    EXPECT_EQ(t.FindColumnByName("a MUCH longer column name", false), -1);
    EXPECT_EQ(t.FindColumnByName("COLUMN1", false), 1);
}

// Item 10 must match the number of column triples after each add and delete, or a reopened file
// would read a different column count.
TEST_F(Table, ColumnCountItemFollowsEveryColumnChange) {
    ASSERT_TRUE(t.NewDatabase(path));
    t.AddColumns(2, false);
    // An empty name saves to the file already open.
    ASSERT_TRUE(t.Save(""));
    Items items = gwtest::DbFileItems(OnDisk());
    // No rows, so there are only the header plus two triples: 17 + 6 items.
    ASSERT_EQ(items.size(), 17u + 6);
    EXPECT_EQ(items[10], Le32(2));
    t.DeleteColumn(0, false);
    ASSERT_TRUE(t.Save(""));
    // Deleting column 0 leaves the second column with its own name, COLUMN1, and does not rename
    // it.
    EXPECT_EQ(OnDisk(), DbFileBytes(Concat({Header(1), AutoColumn("COLUMN1", 52)})));
    // Reopening reads the count back from item 10, which proves the item was written.
    ASSERT_TRUE(t.OpenFile(path, false, true));
    EXPECT_EQ(t.GetCOLUMNSCOUNT(), 1);
}

// Names are the prefix plus consecutive numbers from the given position, and the position is
// clamped into the table. Position 10 of 3 columns appends COLUMN10 and COLUMN11, while -5 inserts
// C-5 at the front. Cells that exist move with their columns, so column 2 (COLUMN1) still holds 1
// and 11.
TEST_F(Table, InsertedColumnsAreNamedFromTheGivenPosition) {
    ASSERT_TRUE(t.NewDatabase(path));
    t.AddColumns(3, true);
    t.AddRows(2, true);
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t r = 0; r < 2; ++r) t.SetCell(r, c, std::to_string(10 * r + c), false);
    t.InsertNamedColumns("COLUMN", 10, 2, true);
    t.InsertNamedColumns("C", -5, 1, true);
    const std::vector<std::string> names = {"C-5", "COLUMN0", "COLUMN1", "COLUMN2", "COLUMN10", "COLUMN11"};
    ASSERT_EQ(t.GetCOLUMNSCOUNT(), 6);
    for (int32_t c = 0; c < 6; ++c) EXPECT_EQ(t.GetCell(-1, c), names[c]);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(Column(2), (std::vector<std::string>{"1", "11"}));
    EXPECT_EQ(Column(5), (std::vector<std::string>{"", ""}));
    // New columns have empty cells, so their automatic widths come from their names alone;
    // COLUMN10 and COLUMN11 are wider than 52.
    Items expected = Concat({Header(6), AutoColumn("C-5", W("C-5")), AutoColumn("COLUMN0", 52),
                             AutoColumn("COLUMN1", 52), AutoColumn("COLUMN2", 52), AutoColumn("COLUMN10", W("COLUMN10")),
                             AutoColumn("COLUMN11", W("COLUMN11")), {"", "0", "1", "2", "", "", "", "10", "11", "12", "", ""}});
    EXPECT_EQ(OnDisk(), DbFileBytes(expected));
}

// A column in or out of a table edited in its file moves every later byte of the file in one
// pass (in windows): the file ends byte for byte as the same table held in memory writes it.
TEST_F(Table, ColumnsInAndOutOfAFileWriteWhatMemoryWrites) {
    // Forty rows give cells of varying sizes, with row 3 holding 900 bytes, so inserting or
    // removing a column shifts data by different amounts at each row.
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < 40; ++r)
        rows.push_back({std::string(static_cast<size_t>(r % 7), 'a'), "b" + std::to_string(r), std::string(r == 3 ? 900 : 2, 'c')});
    const Items items = gwtest::TableItems(BuiltInBytes(), {"A", "B", "C"}, rows);
    // The same items are written under two names: one copy is edited in its file, the other in
    // memory.
    const std::string inFile = Write("file.db", items), inMemory = Write("memory.db", items);
    TMOXDBEDIT other(nullptr);
    // The last argument picks memory or file mode: t edits its file directly, other loads
    // everything into memory.
    ASSERT_TRUE(t.OpenFile(inFile, false, false));
    ASSERT_TRUE(other.OpenFile(inMemory, false, true));
    ASSERT_FALSE(t.ItemList->GetINMEMORY());
    fileio::SkipDiskFlushes(true);  // no power is cut here
    // Each step is applied to both components, with the flush flag saying whether the file is
    // written at once or only on Save.
    const std::vector<std::pair<const char*, std::function<bool(TMOXDBEDIT&)>>> steps = {
        {"in at the front", [](TMOXDBEDIT& e) { return e.InsertNamedColumns("COLUMN", 0, 1, true); }},
        {"two in the middle", [](TMOXDBEDIT& e) { return e.InsertNamedColumns("X", 2, 2, true); }},
        {"in at the end", [](TMOXDBEDIT& e) { return e.InsertNamedColumns("COLUMN", 99, 1, true); }},
        {"out at the front", [](TMOXDBEDIT& e) { return e.DeleteColumn(0, true); }},
        {"out in the middle", [](TMOXDBEDIT& e) { return e.DeleteColumn(3, true); }},
        {"out at the end", [](TMOXDBEDIT& e) { return e.DeleteColumn(e.GetCOLUMNSCOUNT() - 1, true); }},
        {"in and out without a flush, then saved",
         [](TMOXDBEDIT& e) { return e.InsertNamedColumns("N", 1, 3, false) && e.DeleteColumn(2, false) && e.Save(""); }},
        {"the count set down and up", [](TMOXDBEDIT& e) { return e.SetCOLUMNSCOUNT(1) && e.SetCOLUMNSCOUNT(4); }},
        {"every row out, then a column in", [](TMOXDBEDIT& e) { return e.SetROWSCOUNT(0) && e.InsertNamedColumns("E", 1, 1, true); }},
    };
    // The whole sequence runs with a move window of 64, then again with 0, so both settings are
    // checked against the memory copy.
    for (const uint64_t window : {64u, 0u}) {
        TVIRTUALLIST::SetMoveWindow(window);
        for (const auto& [what, step] : steps) {
            SCOPED_TRACE(std::string(what) + ", window " + std::to_string(window));
            ASSERT_TRUE(step(t));
            ASSERT_TRUE(step(other));
            // After every step the file edited in place must equal the file written from memory.
            ASSERT_EQ(gwtest::ReadAll(inFile), gwtest::ReadAll(inMemory));
        }
        // Fills 30 new rows with texts whose length and letter depend on row and column, so the
        // second pass starts from a table with data in every column.
        ASSERT_TRUE(t.AddRows(30, true) && other.AddRows(30, true));
        for (int32_t r = 0; r < 30; ++r)
            for (int32_t c = 0; c < t.GetCOLUMNSCOUNT(); ++c) {
                const std::string text(static_cast<size_t>((r * 7 + c) % 11), static_cast<char>('k' + c));
                ASSERT_TRUE(t.SetCell(r, c, text, false) && other.SetCell(r, c, text, false));
            }
        ASSERT_TRUE(t.Save("") && other.Save(""));
    }
    // Restores the process-wide window and flushing settings, so later tests run with the
    // defaults.
    TVIRTUALLIST::SetMoveWindow(0);
    fileio::SkipDiskFlushes(false);
    EXPECT_EQ(gwtest::ReadAll(inFile), gwtest::ReadAll(inMemory));
}

// Trace: a,b,c; insert at -4 goes to the front; 99 goes to the end; 2 rows at 2 go before b; a
// count of 0 inserts nothing.
TEST_F(Table, RowsInsertAndDelete) {
    t.AddColumns(1, true);
    t.AddRows(3, true);
    for (int32_t r = 0; r < 3; ++r) t.SetCell(r, 0, std::string(1, static_cast<char>('a' + r)), true);
    t.InsertRows(-4, 1, true);
    t.InsertRows(99, 1, true);
    t.InsertRows(2, 2, false);
    t.InsertRows(1, 0, true);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"", "a", "", "", "b", "c", ""}));
    // Rows -1 and 7 lie outside the 7 rows and are ignored. Deleting 2 and then 0 leaves a, "", b,
    // c, "".
    t.DeleteRow(-1, true);
    t.DeleteRow(7, true);
    t.DeleteRow(2, true);
    t.DeleteRow(0, true);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"a", "", "b", "c", ""}));
    // 17 header items, one column triple and five cells.
    EXPECT_EQ(t.ItemList->GetCOUNT(), 17u + 3 + 5);
    t.SetROWSCOUNT(2);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"a", ""}));
    // A negative count leaves zero rows, keeping only the 20 items of header and column.
    t.SetROWSCOUNT(-1);
    EXPECT_EQ(t.GetROWSCOUNT(), 0);
    EXPECT_EQ(t.ItemList->GetCOUNT(), 20u);
    // Rows added back are empty; the cells dropped earlier do not return.
    t.SetROWSCOUNT(3);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"", "", ""}));
}

// Without columns, rows exist only as a count in memory and add no items. The file stays a bare
// header, and reopening finds 0 rows, because the row count comes from the items.
TEST_F(Table, RowsWithoutColumnsHoldNoItems) {
    ASSERT_TRUE(t.NewDatabase(path));
    EXPECT_TRUE(t.AddRows(5, true));
    EXPECT_EQ(t.GetROWSCOUNT(), 5);
    EXPECT_EQ(t.ItemList->GetCOUNT(), 17u);
    // 5 rows plus the name row, at 19 each.
    EXPECT_EQ(t.GetTableHeight(), 6 * 19);
    t.DeleteRow(0, true);
    EXPECT_EQ(t.GetROWSCOUNT(), 4);
    EXPECT_EQ(OnDisk(), DbFileBytes(Header(0)));
    ASSERT_TRUE(t.OpenFile(path, false, true));
    EXPECT_EQ(t.GetROWSCOUNT(), 0);
}

// A negative count is ignored and leaves the count at 3. Setting 1 drops columns 1 and 2, and with
// them the cell z.
TEST_F(Table, ColumnCountSetterAddsAndDeletesAtTheEnd) {
    ASSERT_TRUE(t.NewDatabase(path));
    t.SetCOLUMNSCOUNT(3);
    t.AddRows(1, true);
    t.SetCell(0, 0, "x", true);
    t.SetCell(0, 2, "z", true);
    t.SetCOLUMNSCOUNT(-1);
    EXPECT_EQ(t.GetCOLUMNSCOUNT(), 3);
    t.SetCOLUMNSCOUNT(1);
    EXPECT_EQ(OnDisk(), DbFileBytes(Concat({Header(1), AutoColumn("COLUMN0", 52), {"x"}})));
    // Three columns are now COLUMN0, COLUMN1 and COLUMN2. Deleting 1 leaves two columns, so the
    // later delete of index 2 is out of range and changes nothing.
    t.AddColumns(2, true);
    t.DeleteColumn(1, true);
    t.DeleteColumn(2, true);
    EXPECT_EQ(OnDisk(), DbFileBytes(Concat({Header(2), AutoColumn("COLUMN0", 52), AutoColumn("COLUMN2", 52), {"x", ""}})));
}

// The count set down takes every column from the count on in one change: the table, its file
// and its kept widths end as deleting those columns one at a time leaves them. Column 0 is a
// formula that reads a tag of a column that goes, and the widest texts go with their columns.
TEST_F(Table, ColumnCountSetDownEndsAsDeletingColumnsOneAtATime) {
    struct Case {
        int32_t columns, rows, to;
        bool inMemory;
    };
    // Each case gives columns, rows, the target count and the mode, and covers no rows, a target
    // of 0, and 40 columns.
    const Case cases[] = {{6, 4, 1, true},  {6, 4, 1, false}, {6, 0, 2, true},  {6, 0, 2, false},
                          {5, 3, 0, true},  {5, 3, 0, false}, {40, 7, 3, true}, {40, 7, 3, false}};
    fileio::SkipDiskFlushes(true);
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.columns) + " columns, " + std::to_string(k.rows) + " rows, to " +
                     std::to_string(k.to) + (k.inMemory ? ", in memory" : ", in the file"));
        const std::string made = dir.file("made.db"), one = dir.file("one.db"), all = dir.file("all.db");
        {
            // Names carry a tag [tN] followed by 0 to 3 W's, so the column widths differ. Cell
            // texts vary in length and letter by row and column.
            TMOXDBEDIT maker(nullptr);
            ASSERT_TRUE(maker.NewDatabase(made));
            ASSERT_TRUE(maker.AddColumns(k.columns, false));
            ASSERT_TRUE(k.rows == 0 || maker.AddRows(k.rows, false));
            for (int32_t c = 0; c < k.columns; ++c) {
                ASSERT_TRUE(maker.RenameColumn(c, "[t" + std::to_string(c) + "]" + std::string(static_cast<size_t>(c % 4), 'W')));
                for (int32_t r = 0; r < k.rows; ++r)
                    ASSERT_TRUE(maker.SetCell(r, c, std::string(static_cast<size_t>((r * 5 + c * 3) % 9), static_cast<char>('a' + c % 26)), false));
            }
            if (k.rows > 0) {
                // Cell (0, 0) becomes a formula on the tag of the last column, and that column is
                // always among those removed, since to is below columns.
                ASSERT_TRUE(maker.SetCell(0, 0, "[t" + std::to_string(k.columns - 1) + "]+1", false));
            }
            // Column 0 computes its values and developer mode is off, so the shown values, and
            // with them the widths, depend on the formula.
            ASSERT_TRUE(maker.SetColumnType(0, ColumnInterpret));
            ASSERT_TRUE(maker.SetDEVELOPERVISUALIZATIONMODE(false));
            ASSERT_TRUE(maker.Save(""));
        }
        // Both working files start as identical copies of the same table.
        std::filesystem::copy_file(made, one, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(made, all, std::filesystem::copy_options::overwrite_existing);
        TMOXDBEDIT byOne(nullptr), atOnce(nullptr);
        ASSERT_TRUE(byOne.OpenFile(one, false, k.inMemory));
        ASSERT_TRUE(atOnce.OpenFile(all, false, k.inMemory));
        // Both keep measures of every column before the change.
        ASSERT_TRUE(byOne.UpdateAutoWidths(-1) && atOnce.UpdateAutoWidths(-1));
        // Deletes from the last column down to the target, so earlier indexes do not shift.
        // Nothing is flushed until the single Save.
        for (int32_t c = k.columns - 1; c >= k.to; --c) ASSERT_TRUE(byOne.DeleteColumn(c, false));
        ASSERT_TRUE(byOne.Save(""));
        // The other component drops the same columns with one call and no separate Save; its file
        // must still end identical.
        ASSERT_TRUE(atOnce.SetCOLUMNSCOUNT(k.to));
        EXPECT_EQ(atOnce.GetCOLUMNSCOUNT(), k.to);
        EXPECT_EQ(atOnce.GetROWSCOUNT(), k.rows);
        EXPECT_EQ(gwtest::ReadAll(all), gwtest::ReadAll(one));
        // Updating the widths again writes the kept measures; the files must still match, so the
        // two paths kept the same measures.
        ASSERT_TRUE(atOnce.UpdateAutoWidths(-1) && byOne.UpdateAutoWidths(-1));
        EXPECT_EQ(gwtest::ReadAll(all), gwtest::ReadAll(one));
        // Each remaining column's kept width must equal a fresh whole measure, so no stale measure
        // of a removed column survives.
        for (int32_t c = 0; c < k.to; ++c) EXPECT_EQ(atOnce.GetColumnWidth(c, true), WholeMeasure(atOnce, c)) << c;
    }
    fileio::SkipDiskFlushes(false);
}

// A header-only file opens: the one column added before is gone and the new file name is taken.
TEST_F(Table, OpeningReplacesTheTableOnlyWithATable) {
    t.AddColumns(1, true);
    EXPECT_TRUE(t.OpenFile(Write("header.db", Header(0)), false, true));
    EXPECT_EQ(t.GetCOLUMNSCOUNT(), 0);
    EXPECT_EQ(t.GetROWSCOUNT(), 0);
    EXPECT_EQ(t.GetFileName(), dir.file("header.db"));

    // Each refusal says why, the same in every way of opening.
    const std::string whole = DbFileBytes(Concat({Header(1), AutoColumn("A", 1), {"a0"}}));  // 21 items
    struct Case {
        const char* name;
        std::optional<std::string> bytes;  // none: no such file
        const char* reason;
    } failures[] = {
        {"missing.db", std::nullopt, "no such file or directory"},
        {"empty.db", "", "the file is empty"},
        {"cut-count.db", Le32(21).substr(0, 3), "the table's item count is cut short: the file holds 3 of its 4 bytes"},
        {"cut-sizes.db", whole.substr(0, 4 + 4 * 5),
         "the table's size list is cut short (21 items need 84 bytes of sizes, 20 follow the count)"},
        {"cut.db", Le32(1000) + "abc", "the table's size list is cut short (1000 items need 4000 bytes of sizes, 3 follow the count)"},
        {"huge.db", Le32(0xFFFFFFFF),
         "the table's size list is cut short (4294967295 items need 17179869180 bytes of sizes, 0 follow the count)"},
        {"short.db", DbFileBytes(Items(16, "x")), "it holds 16 items, fewer than the 17 of a table's header"},
        {"none.db", DbFileBytes({}), "it holds 0 items, fewer than the 17 of a table's header"},
    };
    // Before each attempt a column is added, so a refused open is seen to reset the component to
    // an empty 17-item table with no file name, and to leave the file's bytes as they were.
    for (const auto& f : failures) {
        if (f.bytes) gwtest::WriteAll(dir.file(f.name), *f.bytes);
        for (const auto& [readOnly, inMemory] : {std::pair{false, true}, std::pair{true, true}, std::pair{false, false}}) {
            SCOPED_TRACE(std::string(f.name) + (readOnly ? " read-only" : "") + (inMemory ? " in memory" : " in its file"));
            t.AddColumns(1, true);
            fileio::ClearLastError();
            EXPECT_FALSE(t.OpenFile(dir.file(f.name), readOnly, inMemory));
            EXPECT_EQ(fileio::LastErrorText(), f.reason);
            EXPECT_EQ(t.GetCOLUMNSCOUNT(), 0);
            EXPECT_EQ(t.ItemList->GetCOUNT(), 17u);
            EXPECT_EQ(t.GetFileName(), "");
            if (f.bytes) {
                EXPECT_EQ(gwtest::ReadAll(dir.file(f.name)), *f.bytes);
            }
        }
    }
    // No way of opening creates the missing file.
    EXPECT_FALSE(FileExists(dir.file("missing.db")));
    // Every cut of a table file that is refused says why: each cut inside its count and size
    // list, and a few behind them.
    for (size_t cut = 0; cut < whole.size(); cut += cut < 100 ? 1 : 401) {
        gwtest::WriteAll(dir.file("cut"), whole.substr(0, cut));
        for (const auto& [readOnly, inMemory] : {std::pair{false, true}, std::pair{true, true}, std::pair{false, false}}) {
            fileio::ClearLastError();
            if (!t.OpenFile(dir.file("cut"), readOnly, inMemory)) {
                EXPECT_NE(fileio::LastErrorText(), "") << cut;
            }
        }
    }
    // A block that holds no table says so too.
    const std::string block = DbFileBytes(Items(3, "x"));
    fileio::ClearLastError();
    // LoadFromMemory returns 0 when it refuses a block, and it sets the same reason text as a
    // file.
    EXPECT_EQ(t.LoadFromMemory(reinterpret_cast<const uint8_t*>(block.data()), block.size()), 0);
    EXPECT_EQ(fileio::LastErrorText(), "it holds 3 items, fewer than the 17 of a table's header");

    // A count item beyond what the items hold is brought into range; the stray cell is ignored.
    // A count item beyond what the items hold is brought into 0 .. (COUNT - 17) / 3.
    Items items = Concat({Header(1000), AutoColumn("A", 1), AutoColumn("B", 1), {"a0", "b0", "a1", "b1"}});
    ASSERT_TRUE(t.OpenFile(Write("clamp.db", items), true, true));
    EXPECT_EQ(t.GetCOLUMNSCOUNT(), 3);
    EXPECT_EQ(t.GetROWSCOUNT(), 0);
    EXPECT_EQ(t.GetCell(-1, 2), "a0");
    // A count item of -2 gives 0 columns.
    items[10] = Le32(static_cast<uint32_t>(-2));
    ASSERT_TRUE(t.OpenFile(Write("negative.db", items), true, true));
    EXPECT_EQ(t.GetCOLUMNSCOUNT(), 0);
}

// In file mode a flushed SetCell writes straight into the file, here at item 17 + 6 + 3, the cell
// at row 1, column 1.
TEST_F(Table, FileModeAndReadOnlyTables) {
    Items items = gwtest::TableItems(BuiltInBytes(), {"A", "B"}, {{"a0", "b0"}, {"a1", "b1"}});
    const std::string f = Write("f.db", items);
    ASSERT_TRUE(t.OpenFile(f, false, false));
    EXPECT_FALSE(t.ItemList->GetINMEMORY());
    EXPECT_EQ(t.GetROWSCOUNT(), 2);
    EXPECT_TRUE(t.SetCell(1, 1, "B1", true));
    items[17 + 6 + 3] = "B1";
    EXPECT_EQ(gwtest::ReadAll(f), DbFileBytes(items));

    // Asked for file mode on a read-only open, the component still loads into memory, so the edit
    // stays out of the file.
    ASSERT_TRUE(t.OpenFile(f, true, false));
    EXPECT_TRUE(t.ItemList->GetINMEMORY());  // a read-only table stays in memory
    EXPECT_TRUE(t.SetCell(0, 0, "changed", true));
    EXPECT_EQ(t.GetRawCell(0, 0), "changed");
    EXPECT_EQ(gwtest::ReadAll(f), DbFileBytes(items));
}

// When the new file cannot be created, the old table stays untouched. An empty name makes a new
// empty table with no file.
TEST_F(Table, NewDatabaseThatCannotBeWrittenKeepsTheTable) {
    t.AddColumns(2, true);
    t.AddRows(1, true);
    t.SetCell(0, 1, "kept", true);
    EXPECT_FALSE(t.NewDatabase(dir.file("no/such/dir/x.db")));
    EXPECT_EQ(t.GetCOLUMNSCOUNT(), 2);
    EXPECT_EQ(t.GetRawCell(0, 1), "kept");
    EXPECT_TRUE(t.NewDatabase(""));
    EXPECT_EQ(t.GetCOLUMNSCOUNT(), 0);
    EXPECT_EQ(t.ItemList->GetCOUNT(), 17u);
}

// Round-trips a table through a memory block, including a cell with an embedded zero byte.
// SaveToMemory returns the block size, which equals GetMemorySize.
TEST_F(Table, MemoryBlocksRoundTrip) {
    t.AddColumns(2, true);
    t.AddRows(2, true);
    t.SetCell(1, 0, std::string("a\0b", 3), true);
    std::vector<uint8_t> block;
    const int32_t size = t.SaveToMemory(block);
    ASSERT_EQ(size, static_cast<int32_t>(t.GetMemorySize()));
    ASSERT_EQ(block.size(), static_cast<size_t>(size));

    // Builds a second component straight from the block; it has no file name.
    TMOXDBEDIT copy(nullptr, block.data(), block.size());
    EXPECT_EQ(copy.GetCOLUMNSCOUNT(), 2);
    EXPECT_EQ(copy.GetROWSCOUNT(), 2);
    EXPECT_EQ(copy.GetRawCell(1, 0), std::string("a\0b", 3));
    EXPECT_EQ(copy.GetFileName(), "");
    // A block one byte short is refused, returns 0 and leaves an empty 17-item table. A 3-item
    // block is refused as well, and the full block then loads again and returns its size.
    EXPECT_EQ(copy.LoadFromMemory(block.data(), block.size() - 1), 0);
    EXPECT_EQ(copy.GetCOLUMNSCOUNT(), 0);
    EXPECT_EQ(copy.ItemList->GetCOUNT(), 17u);
    const std::string small = DbFileBytes(Items(3, "x"));
    EXPECT_EQ(copy.LoadFromMemory(reinterpret_cast<const uint8_t*>(small.data()), small.size()), 0);
    EXPECT_EQ(copy.LoadFromMemory(block.data(), block.size()), size);
    EXPECT_EQ(copy.GetROWSCOUNT(), 2);
}

// A type value of 3 leaves column 0 at As-Is, and asking the type of column 2, outside the table,
// gives 0.
TEST_F(Table, CellAccessByKind) {
    t.AddColumns(2, true);
    t.AddRows(1, true);
    t.SetColumnType(1, ColumnInterpret);
    t.SetColumnType(0, 3);
    EXPECT_EQ(t.GetColumnType(0), ColumnAsIs);
    EXPECT_EQ(t.GetColumnType(1), ColumnInterpret);
    EXPECT_EQ(t.GetColumnType(2), 0);
    t.SetCell(0, 1, "1+2", true);
    // With developer mode off, the name row still shows the name and a missing row gives an empty
    // text. With developer mode on, GetCell returns the formula as stored.
    t.SetDEVELOPERVISUALIZATIONMODE(false);
    EXPECT_EQ(t.GetCell(-1, 1), "COLUMN1");
    EXPECT_EQ(t.GetRawCell(0, 1), "1+2");
    EXPECT_EQ(t.GetCell(1, 0), "");
    t.SetDEVELOPERVISUALIZATIONMODE(true);
    EXPECT_EQ(t.GetCell(0, 1), "1+2");

    // Cell sizes are byte lengths (COLUMN0 has 7), and -1 means no such cell.
    EXPECT_EQ(t.GetCellSize(0, 1), 3);
    EXPECT_EQ(t.GetCellSize(-1, 0), 7);
    EXPECT_EQ(t.GetCellSize(1, 0), -1);
    TMemoryStream stream;
    t.GetCellToStream(0, 1, stream);
    EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), "1+2");
    stream.Clear();
    stream.Write("WWWW", 4);
    // A cell set from a stream widens the automatic column to the wider of the cell and the name.
    EXPECT_TRUE(t.SetCellFromStream(0, 0, stream, true));
    EXPECT_EQ(t.GetRawCell(0, 0), "WWWW");
    EXPECT_EQ(t.GetColumnWidth(0, true), std::max(W("WWWW"), W("COLUMN0")) + 4);
    // Row 1 does not exist, so the stream write is refused.
    EXPECT_FALSE(t.SetCellFromStream(1, 0, stream, true));
}

TEST_F(Table, WidthsFixedAutomaticAndCut) {
    t.AddColumns(2, true);
    t.AddRows(1, true);
    t.RenameColumn(0, "AB");
    t.SetCell(0, 0, "ABCDE", true);
    // A limit of 3 characters shows ABCDE as ABC.., and the automatic width is measured from that
    // shown text.
    t.SetMAXCELLCHARACTERS(3);
    EXPECT_EQ(t.GetColumnWidth(0, false), -(std::max(W("AB"), W("ABC..")) + 4));
    EXPECT_EQ(t.MeasureColumnWidth(0), std::max(W("AB"), W("ABC..")) + 4);
    // A positive width is fixed and stays as set even when wider text arrives. Any negative value
    // returns the column to automatic, stored as the negated measure.
    t.SetColumnWidth(1, 30);
    EXPECT_EQ(t.GetColumnWidth(1, false), 30);
    t.SetCell(0, 1, "WWWWWWWWWWWWWWW", true);
    EXPECT_EQ(t.GetColumnWidth(1, false), 30);  // a fixed width is not measured
    t.SetColumnWidth(1, -7);
    EXPECT_EQ(t.GetColumnWidth(1, false), -t.MeasureColumnWidth(1));
    // Column 5 does not exist, and its width reads as 0.
    t.SetColumnWidth(5, 10);
    EXPECT_EQ(t.GetColumnWidth(5, true), 0);
    // Line thickness 3 pads text by 8 instead of the 4 used at thickness 1.
    t.SetLINETHICKNESS(3);
    EXPECT_EQ(t.GetColumnWidth(0, true), std::max(W("AB"), W("ABC..")) + 8);

    // Two maximal widths would overflow when summed; the table width stops at the largest int32
    // value instead.
    t.SetColumnWidth(0, std::numeric_limits<int32_t>::max());
    t.SetColumnWidth(1, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(t.GetTableWidth(), std::numeric_limits<int32_t>::max());

    // The width item 0x80000000 is read back as the largest int32 width. Header item 1, set to -9,
    // is read back as a character limit of -1, under which the name is measured whole.
    Items items = Concat({Header(1), {"A", Le32(0x80000000), "\x01"}});
    items[1] = Le32(static_cast<uint32_t>(-9));
    ASSERT_TRUE(t.OpenFile(Write("wide.db", items), true, true));
    EXPECT_EQ(t.GetColumnWidth(0, true), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(t.GetMAXCELLCHARACTERS(), -1);
    EXPECT_EQ(t.MeasureColumnWidth(0), W("A") + 4);
}

// Makes 400 random writes with a fixed seed to column 0, including its name row. Each time, the
// kept automatic width must match a width computed from a shadow copy of every shown text.
TEST_F(Table, KeptWidthsAgreeWithAWholeMeasure) {
    t.AddColumns(2, true);
    t.AddRows(40, true);
    std::mt19937 random(7);
    std::vector<std::string> shadow(40);
    std::string name = "COLUMN0";
    size_t limit = std::string::npos;
    // Texts longer than the limit are measured as their first limit characters plus two dots, as
    // the table shows them.
    auto shown = [&](const std::string& s) { return s.size() > limit ? W(s.substr(0, limit) + "..") : W(s); };
    auto expected = [&] {
        int32_t widest = shown(name);
        for (const auto& s : shadow) widest = std::max(widest, shown(s));
        return -(widest + 4);
    };
    for (int step = 0; step < 400; ++step) {
        // Row is -1..39, so the name row is hit too.
        const int32_t row = static_cast<int32_t>(random() % 41) - 1;
        // Length 0..11 of one of four letters of different widths.
        const std::string text(random() % 12, "Wi.M"[random() % 4]);
        ASSERT_TRUE(t.SetCell(row, 0, text, false));
        (row < 0 ? name : shadow[static_cast<size_t>(row)]) = text;
        ASSERT_EQ(t.GetColumnWidth(0, false), expected()) << "step " << step;
        if (step == 200) {
            // Cells moved behind the engine's back are measured afresh once it is told.
            ASSERT_TRUE(t.SetCell(0, 1, "WWWWWWWWWWWWWWWWWWWW", false));
            ASSERT_TRUE(t.SetCell(0, 0, "i", false));
            // Swaps the items of cells (0, 0) and (0, 1) directly in the item list, around the
            // engine, so the kept width of column 0 is stale until InvalidateWidthCache.
            t.ItemList->Exchange(static_cast<uint32_t>(DbCellItem(0, 0, 2)), static_cast<uint32_t>(DbCellItem(0, 1, 2)));
            t.InvalidateWidthCache();
            // Column 0 now holds the long W text, and the shadow follows it.
            shadow[0] = t.GetRawCell(0, 0);
        }
        // From step 300 the limit of 5 cuts long texts for both the engine and the shadow.
        if (step == 300) {
            t.SetMAXCELLCHARACTERS(5);
            limit = 5;
        }
    }
}

// Selects whether the parameterized fixture edits a table in memory or in its file.
enum class TableMode { Memory, FileMode };

// Seeds the random source per mode so each mode runs its own repeatable sequence. The dependency
// file provides the tag [d] in rows of different widths.
struct KeptWidths : Table, ::testing::WithParamInterface<TableMode> {
    std::mt19937 random{11 + static_cast<unsigned>(GetParam())};
    std::string dependency = Write("dep.db", gwtest::TableItems(BuiltInBytes(), {"[d]"}, {{"1"}, {"22222"}, {"333"}}));

    // In file mode the table is created and then reopened in file mode, and the checks confirm it
    // is no longer in memory. Each mode then gets 4 columns and 6 rows, two tagged names, two
    // formula columns and the dependency table.
    void SetUp() override {
        if (GetParam() == TableMode::FileMode) {
            ASSERT_TRUE(t.NewDatabase(path));
            ASSERT_TRUE(t.OpenFile(path, false, false));
            ASSERT_FALSE(t.ItemList->GetINMEMORY());
        }
        t.SetDEVELOPERVISUALIZATIONMODE(false);
        t.AddColumns(4, true);
        t.AddRows(6, true);
        t.RenameColumn(0, "A [a]");
        t.RenameColumn(1, "B [b]");
        t.SetColumnType(2, ColumnInterpret);
        t.SetColumnType(3, ColumnInterpret);
        t.SetDEPENDENCIES(dependency);
    }

    // Returns 0 when n is 0, which avoids a modulo by zero when the table has no rows or columns.
    size_t Pick(size_t n) { return n == 0 ? 0 : random() % n; }
    // With names, gives -1..rows-1, so the name row can be picked; without names, gives 0..rows-1.
    int32_t Row(bool names) {
        const int32_t rows = t.GetROWSCOUNT();
        return static_cast<int32_t>(Pick(static_cast<size_t>(rows) + (names ? 1 : 0))) - (names ? 1 : 0);
    }
    int32_t Column() { return static_cast<int32_t>(Pick(static_cast<size_t>(t.GetCOLUMNSCOUNT()))); }
    // Plain texts of several widths, formulas that reach the tagged columns, the priority
    // values and the dependency table, and names that provide tags or none.
    std::string Text() {
        static const char* texts[] = {"",      "i",       "WW",   "MMMMMMMMM", "7",     "123456", "-2.5",  "[a]*3",
                                      "[b]+[p]", "[d]", "[a]+[d]", "1+2",      "[zz]", "[c]-1",  "[a]/[b]", "[b]"};
        return texts[Pick(std::size(texts))];
    }
    std::string Name() {
        static const char* names[] = {"A [a]", "B [b]", "[p] P", "C", "D [d]", "[c]", "COLUMN", "WWWWWWWW"};
        return names[Pick(std::size(names))];
    }
    // Each entry is length, comma, text and semicolon, for example 3,[d]; and there can be one
    // more entry than the table has columns.
    std::string RowData() {
        std::string data;
        for (size_t n = 1 + Pick(static_cast<size_t>(t.GetCOLUMNSCOUNT()) + 1); n > 0; --n) {
            const std::string text = Text();
            data += std::to_string(text.size()) + "," + text + ";";
        }
        return data;
    }
    // The first line holds names, the other lines hold texts, with up to 6 columns and 8 lines.
    // The last argument is chosen at random.
    void ImportSomeTsv() {
        const size_t columns = 1 + Pick(6), lines = 1 + Pick(8);
        std::string tsv;
        for (size_t l = 0; l < lines; ++l) {
            if (l) tsv += '\n';
            for (size_t c = 0; c < columns; ++c) tsv += (c ? "\t" : "") + (l == 0 ? Name() : Text());
        }
        TMemoryStream stream;
        stream.Write(tsv.data(), static_cast<int64_t>(tsv.size()));
        t.ImportTSVFromStream(stream, "", "", Pick(2) == 0);
    }

    // One change of the kind (0 .. 26) with random arguments; returns its name.
    std::string Change(size_t kind) {
        // Counts are read before the change, and the guards use them to keep the table under 25
        // rows and 7 columns.
        const int32_t rows = t.GetROWSCOUNT(), columns = t.GetCOLUMNSCOUNT();
        switch (kind) {
            case 0: case 1: case 2: case 3: {
                const int32_t r = Row(true), c = Column();
                t.SetCell(r, c, r < 0 ? Name() : Text(), false);
                return "SetCell";
            }
            case 4: {
                TMemoryStream stream;
                const std::string text = Text();
                stream.Write(text.data(), static_cast<int64_t>(text.size()));
                t.SetCellFromStream(Row(false), Column(), stream, false);
                return "SetCellFromStream";
            }
            case 5: t.RenameColumn(Column(), Name()); return "RenameColumn";
            case 6: if (rows < 25) t.AddRows(1 + static_cast<int32_t>(Pick(3)), false); return "AddRows";
            case 7:
                if (rows < 25) t.InsertRows(Row(false), 1 + static_cast<int32_t>(Pick(2)), false);
                return "InsertRows";
            case 8: case 9: t.DeleteRow(Row(false), false); return "DeleteRow";
            // Moves the count to rows - 4 .. rows + 2, and never below 0.
            case 10: t.SetROWSCOUNT(std::max(0, rows + static_cast<int32_t>(Pick(7)) - 4)); return "SetROWSCOUNT";
            case 11: if (rows < 25 && columns < 7) t.AddRowFromData(RowData(), false); return "AddRowFromData";
            case 12:
                if (columns < 7) t.InsertNamedColumns(Pick(2) ? "[c]" : "COLUMN", Column(), 1, false);
                return "InsertNamedColumns";
            case 13: if (columns > 1) t.DeleteColumn(Column(), false); return "DeleteColumn";
            case 14:
                // Several columns may go at once.
                t.SetCOLUMNSCOUNT(std::clamp(columns + static_cast<int32_t>(Pick(6)) - 4, 1, 7));
                return "SetCOLUMNSCOUNT";
            case 15: t.ExchangeRows(Row(false), Row(false), false); return "ExchangeRows";
            case 16: t.ExchangeColumns(Column(), Column(), false); return "ExchangeColumns";
            case 17: t.ExchangeCells(Row(true), Column(), Row(true), Column(), false); return "ExchangeCells";
            case 18: {
                const bool byColumn = Pick(2) == 0;
                t.SortByValues(byColumn, Pick(2) == 0, byColumn ? Column() : Row(false));
                return "SortByValues";
            }
            case 19: t.Invert(Pick(2) == 0); return "Invert";
            case 20: t.SetColumnType(Column(), Pick(3) ? ColumnInterpret : ColumnAsIs); return "SetColumnType";
            case 21: t.SetColumnWidth(Column(), Pick(3) ? -1 : 40); return "SetColumnWidth";
            case 22: {
                static const char* values[] = {"", "[p]=7", "[p]=123456;[a]=5", "[b]=~8"};
                t.SetPRIORITYVALUES(values[Pick(std::size(values))]);
                return "SetPRIORITYVALUES";
            }
            case 23: t.SetDEPENDENCIES(Pick(2) ? dependency : ""); return "SetDEPENDENCIES";
            case 24: t.SetDEVELOPERVISUALIZATIONMODE(Pick(5) == 0); return "SetDEVELOPERVISUALIZATIONMODE";
            case 25:
                // A limit of -1..6 characters, or a line thickness of 0..3.
                if (Pick(2)) t.SetMAXCELLCHARACTERS(static_cast<int32_t>(Pick(8)) - 1);
                else t.SetLINETHICKNESS(static_cast<uint8_t>(Pick(4)));
                return "MAXCELLCHARACTERS or LINETHICKNESS";
            // Kind 26, and any larger kind, imports a random TSV.
            default: ImportSomeTsv(); return "ImportTSVFromStream";
        }
    }
};

TEST_P(KeptWidths, AgreeWithAWholeMeasureOverEveryKindOfChange) {
    for (int step = 0; step < 400; ++step) {
        // Every kind comes first once, then kinds at random.
        const std::string kind = Change(step < 27 ? static_cast<size_t>(step) : Pick(27));
        // Every automatic width is stored from the kept measure, which must be that of a
        // whole measure of the column as it now shows.
        t.UpdateAutoWidths(-1);
        for (int32_t c = 0; c < t.GetCOLUMNSCOUNT(); ++c) {
            const int32_t stored = t.GetColumnWidth(c, false);
            if (stored < 0) {
                // Only automatic widths, stored negative, are checked; fixed widths are not
                // measured.
                ASSERT_EQ(-stored, WholeMeasure(t, c)) << "step " << step << " after " << kind << ", column " << c;
            }
        }
    }
}

// Runs every kind of change once with the table in memory and once with it in its file.
INSTANTIATE_TEST_SUITE_P(Modes, KeptWidths,
                         ::testing::Values(TableMode::Memory, TableMode::FileMode));

// Each change alters computed values beyond the cell it writes; the kept measures must follow.
TEST_F(Table, ComputedWidthsFollowWhatTheValuesDependOn) {
    // Its [d] rows have widths 1, 5 and 3, so moving rows changes what [d] yields.
    const std::string dep = Write("dep.db", gwtest::TableItems(BuiltInBytes(), {"[d]"}, {{"1"}, {"22222"}, {"333"}}));
    struct Case {
        const char* name;
        std::function<void(TMOXDBEDIT&)> change;
    } cases[] = {
        {"a tagged cell of the row", [](TMOXDBEDIT& e) { e.SetCell(1, 0, "1000000", false); }},
        {"a name that loses its tag", [](TMOXDBEDIT& e) { e.SetCell(-1, 0, "A", false); }},
        {"a name that gains a tag", [](TMOXDBEDIT& e) { e.RenameColumn(3, "[a]"); }},
        {"rows inserted above", [](TMOXDBEDIT& e) { e.InsertRows(0, 1, false); }},
        {"a row deleted above", [](TMOXDBEDIT& e) { e.DeleteRow(0, false); }},
        {"rows exchanged", [](TMOXDBEDIT& e) { e.ExchangeRows(1, 2, false); }},
        {"rows inverted", [](TMOXDBEDIT& e) { e.Invert(true); }},
        {"rows sorted", [](TMOXDBEDIT& e) { e.SortByValues(true, false, 3); }},
        {"the providing column moved behind another", [](TMOXDBEDIT& e) { e.ExchangeColumns(0, 4, false); }},
        {"columns inverted", [](TMOXDBEDIT& e) { e.Invert(false); }},
        {"the providing column deleted", [](TMOXDBEDIT& e) { e.DeleteColumn(0, false); }},
        {"a column that provides first", [](TMOXDBEDIT& e) { e.InsertNamedColumns("[a]", 0, 1, false); }},
        {"the providing column turned to formulas", [](TMOXDBEDIT& e) { e.SetColumnType(0, ColumnInterpret); }},
        {"a tagged cell exchanged", [](TMOXDBEDIT& e) { e.ExchangeCells(1, 0, 1, 4, false); }},
        {"a name exchanged with a cell", [](TMOXDBEDIT& e) { e.ExchangeCells(-1, 0, 0, 3, false); }},
        {"a row appended", [](TMOXDBEDIT& e) { e.AddRowFromData("7,1000000;6,[a]*10;3,[d];0,;", false); }},
        {"priority values", [](TMOXDBEDIT& e) { e.SetPRIORITYVALUES("[p]=1000000"); }},
        {"dependencies", [](TMOXDBEDIT& e) { e.SetDEPENDENCIES(""); }},
        {"developer mode", [](TMOXDBEDIT& e) { e.SetDEVELOPERVISUALIZATIONMODE(true); }},
    };
    // Each case starts from a fresh in-memory table, so cases do not affect one another.
    for (const Case& c : cases) {
        // A [a] holds numbers, B computes from [a] and [p], C from the dependency table (whose
        // rows differ), D is plain, E [a] provides a after A.
        TMOXDBEDIT e(nullptr);
        e.SetDEVELOPERVISUALIZATIONMODE(false);
        e.AddColumns(5, true);
        e.AddRows(4, true);
        const char* names[] = {"A [a]", "B", "C", "D", "E [a]"};
        for (int32_t col = 0; col < 5; ++col) e.RenameColumn(col, names[col]);
        e.SetColumnType(1, ColumnInterpret);
        e.SetColumnType(2, ColumnInterpret);
        // Rows differ in every column so that each change moves some computed value.
        const std::vector<std::vector<std::string>> rows = {{"=5000", "[a]+[p]+0*0*0*0", "[d]", "b", "99999999"},
                                                            {"2", "[a]*2", "1", "a", "1000000"},
                                                            {"3", "[a]", "[d]", "c", "1"},
                                                            {"4", "[p]", "1", "a", "1"}};
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t col = 0; col < 5; ++col) e.SetCell(r, col, rows[r][col], false);
        e.SetPRIORITYVALUES("[p]=1");
        e.SetDEPENDENCIES(dep);
        e.UpdateAutoWidths(-1);  // every column now keeps a measure
        std::vector<int32_t> before;
        // Fresh measures taken before the change, used to tell whether the case changed any width.
        for (int32_t col = 0; col < 5; ++col) before.push_back(WholeMeasure(e, col));

        c.change(e);
        e.UpdateAutoWidths(-1);
        bool changed = false;
        for (int32_t col = 0; col < e.GetCOLUMNSCOUNT(); ++col) {
            const int32_t whole = WholeMeasure(e, col);
            EXPECT_EQ(e.GetColumnWidth(col, false), -whole) << c.name << ", column " << col;
            // A column beyond the first five is new, and that counts as a change.
            changed = changed || col >= 5 || whole != before[static_cast<size_t>(col)];
        }
        // Fails a case in which no width changed, since such a case would prove nothing about
        // following dependencies.
        EXPECT_TRUE(changed) << c.name << " changes no width: the case shows nothing";
    }
}

// An "Interpret" value that is read back from the table's own file can change with any write
// of the file, whatever row the change was in: such a column is measured whole every time.
TEST_F(Table, ComputedWidthsReadFromTheOwnFileAreMeasuredWhole) {
    // Column 0 gets a fixed width, so only the computed column 1 is automatic. Every row of column
    // 1 reads [a].
    ASSERT_TRUE(t.NewDatabase(path));
    t.SetDEVELOPERVISUALIZATIONMODE(false);
    t.AddColumns(2, true);
    t.AddRows(3, true);
    t.RenameColumn(0, "X [a]");
    t.SetColumnWidth(0, 60);
    t.RenameColumn(1, "B");
    t.SetColumnType(1, ColumnInterpret);
    const char* values[] = {"111111", "2", "3"};
    for (int32_t r = 0; r < 3; ++r) {
        t.SetCell(r, 0, values[r], true);
        t.SetCell(r, 1, "[a]", true);
    }
    // The table's own file becomes its dependency, so [a] can be served from what is on disk.
    t.SetDEPENDENCIES(path);
    // The name loses its tag in memory only, so [a] is now served by the file.
    ASSERT_TRUE(t.SetCell(-1, 0, "X", false));
    // Value computed from the file's copy, which still has the tag.
    EXPECT_EQ(t.GetCell(0, 1), "+111111");
    const int32_t fromFile = WholeMeasure(t, 1);
    t.UpdateAutoWidths(1);  // measures, then writes the file: the tag is gone there as well
    EXPECT_EQ(t.GetColumnWidth(1, false), -fromFile);
    // After the write the tag is gone from the file too, so [a] yields nothing.
    EXPECT_EQ(t.GetCell(0, 1), "");
    // An edit of a row whose value does not change still measures the other rows again.
    ASSERT_TRUE(t.SetCell(1, 0, "5", false));
    t.UpdateAutoWidths(1);
    // All rows now compute to empty, so the width falls back to the name B plus 4, narrower than
    // before.
    EXPECT_EQ(t.GetColumnWidth(1, false), -(W("B") + 4));
    EXPECT_LT(W("B") + 4, fromFile);
}

// Rows are 19 high: y 1 and 19 fall in the name row (-1), 20 in row 0, 39 in row 1, and 58 past
// the table; y 0 gives -2. Column 0 is 30 wide, so x 29 and 30 report its border while 28 does
// not. Column 1 ends at 70, and x 71 is outside.
TEST_F(Table, CellAtPointFindsCellsAndBorders) {
    t.AddColumns(2, true);
    t.AddRows(2, true);
    t.SetColumnWidth(0, 30);
    t.SetColumnWidth(1, 40);
    struct Case {
        int32_t x, y;
        bool border;
        int32_t row, column;
    } cases[] = {{10, 1, false, -1, 0}, {10, 19, false, -1, 0}, {10, 20, false, 0, 0}, {10, 0, false, -2, 0},
                 {10, 39, false, 1, 0}, {30, 25, true, 0, 0},   {29, 25, true, 0, 0},   {28, 25, false, 0, 0},
                 {50, 25, false, 0, 1}, {70, 57, true, 1, 1},   {71, 5, false, -1, -1}, {5, 58, false, -1, -1}};
    for (const auto& c : cases) {
        int32_t row = 9, column = 9;
        EXPECT_EQ(t.CellAtPoint(c.x, c.y, row, column), c.border) << c.x << "," << c.y;
        EXPECT_EQ(row, c.row) << c.x << "," << c.y;
        EXPECT_EQ(column, c.column) << c.x << "," << c.y;
    }
    // No row height: nothing lies under any point.
    t.SetLINETHICKNESS(0);
    // Removing the font record together with thickness 0 makes the row height 0. The record is put
    // back afterwards so the component keeps its font.
    PCACHEDFONTHEADER font = t.Header.TableFontRecord;
    t.Header.TableFontRecord = nullptr;
    int32_t row = 9, column = 9;
    EXPECT_FALSE(t.CellAtPoint(0, 0, row, column));
    EXPECT_EQ(row, -1);
    EXPECT_EQ(column, -1);
    t.Header.TableFontRecord = font;
}

// After the item list fails to make a new file while in file mode, it has no stream to write to.
// SetCell must then fail and the cell must read back empty.
TEST_F(Table, FailedWriteIsReported) {
    const std::string f = Write("f.db", gwtest::TableItems(BuiltInBytes(), {"A"}, {{"a"}}));
    ASSERT_TRUE(t.OpenFile(f, false, false));
    // The list loses its stream: a file-mode New on a name that cannot be created.
    EXPECT_FALSE(t.ItemList->New(dir.file("no/such/dir/x.db")));
    EXPECT_FALSE(t.SetCell(0, 0, "x", false));
    EXPECT_EQ(t.GetCell(0, 0), "");
}

}  // namespace
