#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "engine/table/moxdbedit.h"
#include "platform/sysutils.h"
#include "tests/support/dbfixtures.h"
#include "tests/support/tempdir.h"

namespace {

using gwtest::DbFileBytes;
using gwtest::Le32;
using Items = std::vector<std::string>;

std::string BuiltInBytes() {
    return std::string(reinterpret_cast<const char*>(BuiltInCachedFont.Data()), BuiltInCachedFont.Size());
}

int32_t W(const std::string& text) { return CachedTextWidth(text, &BuiltInCachedFont); }

// Name, automatic width at line thickness 1, As-Is.
Items AutoColumn(const std::string& name, int32_t widest) {
    return {name, Le32(static_cast<uint32_t>(-(widest + 4))), "\x01"};
}

Items Header(uint32_t columns) {
    Items items = gwtest::DefaultHeaderItems(BuiltInBytes());
    items[10] = Le32(columns);
    return items;
}

Items Concat(std::initializer_list<Items> parts) {
    Items all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct Table : ::testing::Test {
    gwtest::TempDir dir;
    TMOXDBEDIT t{nullptr};
    std::string path = dir.file("t.db");

    std::string Write(const std::string& name, const Items& items) {
        gwtest::WriteAll(dir.file(name), DbFileBytes(items));
        return dir.file(name);
    }
    std::string OnDisk() { return gwtest::ReadAll(path); }
    std::vector<std::string> Column(int32_t c) {
        std::vector<std::string> cells;
        for (int32_t r = 0; r < t.GetROWSCOUNT(); ++r) cells.push_back(t.GetRawCell(r, c));
        return cells;
    }
};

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
    EXPECT_EQ(t.GetMemorySize(), OnDisk().size());
    EXPECT_EQ(t.GetFileName(), path);
}

TEST_F(Table, ColumnsRowsAndCellsOnDisk) {
    ASSERT_TRUE(t.NewDatabase(path));
    EXPECT_EQ(OnDisk(), DbFileBytes(Header(0)));
    t.AddColumns(2, true);
    EXPECT_TRUE(t.AddRows(3, true));
    EXPECT_FALSE(t.AddRows(0, true));
    EXPECT_EQ(t.GetROWSCOUNT(), 3);
    EXPECT_EQ(W("COLUMN0") + 4, 56);
    Items expected = Concat({Header(2), AutoColumn("COLUMN0", 52), AutoColumn("COLUMN1", 52), Items(6, "")});
    EXPECT_EQ(OnDisk(), DbFileBytes(expected));

    EXPECT_TRUE(t.SetCell(1, 0, "abc", true));
    EXPECT_TRUE(t.SetCell(2, 1, "WWWWWWWWWW", true));
    EXPECT_FALSE(t.SetCell(3, 0, "no", true));
    EXPECT_FALSE(t.SetCell(0, 2, "no", true));
    EXPECT_FALSE(t.SetCell(-2, 0, "no", true));
    expected[17 + 6 + 2] = "abc";
    expected[17 + 6 + 5] = "WWWWWWWWWW";
    expected[17 + 4] = Le32(static_cast<uint32_t>(-(W("WWWWWWWWWW") + 4)));
    EXPECT_EQ(OnDisk(), DbFileBytes(expected));
    EXPECT_EQ(t.GetColumnWidth(1, true), W("WWWWWWWWWW") + 4);
    EXPECT_EQ(t.GetTableWidth(), 56 + W("WWWWWWWWWW") + 4);
    EXPECT_EQ(t.GetTableHeight(), 4 * 19);

    // Renaming is setting row -1; the width follows the name.
    t.RenameColumn(0, "A much longer column name");
    EXPECT_EQ(t.GetCell(-1, 0), "A much longer column name");
    EXPECT_EQ(t.GetColumnWidth(0, false), -(W("A much longer column name") + 4));
    EXPECT_EQ(t.FindColumnByName("a MUCH longer column name", true), 0);
    EXPECT_EQ(t.FindColumnByName("a MUCH longer column name", false), -1);
    EXPECT_EQ(t.FindColumnByName("COLUMN1", false), 1);
}

TEST_F(Table, ColumnCountItemFollowsEveryColumnChange) {
    ASSERT_TRUE(t.NewDatabase(path));
    t.AddColumns(2, false);
    ASSERT_TRUE(t.Save(""));
    Items items = gwtest::DbFileItems(OnDisk());
    ASSERT_EQ(items.size(), 17u + 6);
    EXPECT_EQ(items[10], Le32(2));
    t.DeleteColumn(0, false);
    ASSERT_TRUE(t.Save(""));
    EXPECT_EQ(OnDisk(), DbFileBytes(Concat({Header(1), AutoColumn("COLUMN1", 52)})));
    ASSERT_TRUE(t.OpenFile(path, false, true));
    EXPECT_EQ(t.GetCOLUMNSCOUNT(), 1);
}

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
    Items expected = Concat({Header(6), AutoColumn("C-5", W("C-5")), AutoColumn("COLUMN0", 52),
                             AutoColumn("COLUMN1", 52), AutoColumn("COLUMN2", 52), AutoColumn("COLUMN10", W("COLUMN10")),
                             AutoColumn("COLUMN11", W("COLUMN11")), {"", "0", "1", "2", "", "", "", "10", "11", "12", "", ""}});
    EXPECT_EQ(OnDisk(), DbFileBytes(expected));
}

TEST_F(Table, RowsInsertAndDelete) {
    t.AddColumns(1, true);
    t.AddRows(3, true);
    for (int32_t r = 0; r < 3; ++r) t.SetCell(r, 0, std::string(1, static_cast<char>('a' + r)), true);
    t.InsertRows(-4, 1, true);
    t.InsertRows(99, 1, true);
    t.InsertRows(2, 2, false);
    t.InsertRows(1, 0, true);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"", "a", "", "", "b", "c", ""}));
    t.DeleteRow(-1, true);
    t.DeleteRow(7, true);
    t.DeleteRow(2, true);
    t.DeleteRow(0, true);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"a", "", "b", "c", ""}));
    EXPECT_EQ(t.ItemList->GetCOUNT(), 17u + 3 + 5);
    t.SetROWSCOUNT(2);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"a", ""}));
    t.SetROWSCOUNT(-1);
    EXPECT_EQ(t.GetROWSCOUNT(), 0);
    EXPECT_EQ(t.ItemList->GetCOUNT(), 20u);
    t.SetROWSCOUNT(3);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"", "", ""}));
}

TEST_F(Table, RowsWithoutColumnsHoldNoItems) {
    ASSERT_TRUE(t.NewDatabase(path));
    EXPECT_TRUE(t.AddRows(5, true));
    EXPECT_EQ(t.GetROWSCOUNT(), 5);
    EXPECT_EQ(t.ItemList->GetCOUNT(), 17u);
    EXPECT_EQ(t.GetTableHeight(), 6 * 19);
    t.DeleteRow(0, true);
    EXPECT_EQ(t.GetROWSCOUNT(), 4);
    EXPECT_EQ(OnDisk(), DbFileBytes(Header(0)));
    ASSERT_TRUE(t.OpenFile(path, false, true));
    EXPECT_EQ(t.GetROWSCOUNT(), 0);
}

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
    t.AddColumns(2, true);
    t.DeleteColumn(1, true);
    t.DeleteColumn(2, true);
    EXPECT_EQ(OnDisk(), DbFileBytes(Concat({Header(2), AutoColumn("COLUMN0", 52), AutoColumn("COLUMN2", 52), {"x", ""}})));
}

TEST_F(Table, OpeningReplacesTheTableOnlyWithATable) {
    t.AddColumns(1, true);
    EXPECT_TRUE(t.OpenFile(Write("header.db", Header(0)), false, true));
    EXPECT_EQ(t.GetCOLUMNSCOUNT(), 0);
    EXPECT_EQ(t.GetROWSCOUNT(), 0);
    EXPECT_EQ(t.GetFileName(), dir.file("header.db"));

    struct Case {
        const char* name;
        std::string bytes;
    } failures[] = {{"missing.db", ""}, {"short.db", DbFileBytes(Items(16, "x"))}, {"cut.db", Le32(1000) + "abc"},
                    {"huge.db", Le32(0xFFFFFFFF)}};
    for (const auto& f : failures) {
        if (f.bytes.size()) gwtest::WriteAll(dir.file(f.name), f.bytes);
        t.AddColumns(1, true);
        EXPECT_FALSE(t.OpenFile(dir.file(f.name), false, true)) << f.name;
        EXPECT_EQ(t.GetCOLUMNSCOUNT(), 0) << f.name;
        EXPECT_EQ(t.ItemList->GetCOUNT(), 17u) << f.name;
        EXPECT_EQ(t.GetFileName(), "") << f.name;
        if (f.bytes.size()) {
            EXPECT_EQ(gwtest::ReadAll(dir.file(f.name)), f.bytes) << f.name;
        }
    }
    EXPECT_FALSE(FileExists(dir.file("missing.db")));

    // A count item beyond what the items hold is brought into range; the stray cell is ignored.
    // A count item beyond what the items hold is brought into 0 .. (COUNT - 17) / 3.
    Items items = Concat({Header(1000), AutoColumn("A", 1), AutoColumn("B", 1), {"a0", "b0", "a1", "b1"}});
    ASSERT_TRUE(t.OpenFile(Write("clamp.db", items), true, true));
    EXPECT_EQ(t.GetCOLUMNSCOUNT(), 3);
    EXPECT_EQ(t.GetROWSCOUNT(), 0);
    EXPECT_EQ(t.GetCell(-1, 2), "a0");
    items[10] = Le32(static_cast<uint32_t>(-2));
    ASSERT_TRUE(t.OpenFile(Write("negative.db", items), true, true));
    EXPECT_EQ(t.GetCOLUMNSCOUNT(), 0);
}

TEST_F(Table, FileModeAndReadOnlyTables) {
    Items items = gwtest::TableItems(BuiltInBytes(), {"A", "B"}, {{"a0", "b0"}, {"a1", "b1"}});
    const std::string f = Write("f.db", items);
    ASSERT_TRUE(t.OpenFile(f, false, false));
    EXPECT_FALSE(t.ItemList->GetINMEMORY());
    EXPECT_EQ(t.GetROWSCOUNT(), 2);
    EXPECT_TRUE(t.SetCell(1, 1, "B1", true));
    items[17 + 6 + 3] = "B1";
    EXPECT_EQ(gwtest::ReadAll(f), DbFileBytes(items));

    ASSERT_TRUE(t.OpenFile(f, true, false));
    EXPECT_TRUE(t.ItemList->GetINMEMORY());  // a read-only table stays in memory
    EXPECT_TRUE(t.SetCell(0, 0, "changed", true));
    EXPECT_EQ(t.GetRawCell(0, 0), "changed");
    EXPECT_EQ(gwtest::ReadAll(f), DbFileBytes(items));
}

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

TEST_F(Table, MemoryBlocksRoundTrip) {
    t.AddColumns(2, true);
    t.AddRows(2, true);
    t.SetCell(1, 0, std::string("a\0b", 3), true);
    std::vector<uint8_t> block;
    const int32_t size = t.SaveToMemory(block);
    ASSERT_EQ(size, static_cast<int32_t>(t.GetMemorySize()));
    ASSERT_EQ(block.size(), static_cast<size_t>(size));

    TMOXDBEDIT copy(nullptr, block.data(), block.size());
    EXPECT_EQ(copy.GetCOLUMNSCOUNT(), 2);
    EXPECT_EQ(copy.GetROWSCOUNT(), 2);
    EXPECT_EQ(copy.GetRawCell(1, 0), std::string("a\0b", 3));
    EXPECT_EQ(copy.GetFileName(), "");
    EXPECT_EQ(copy.LoadFromMemory(block.data(), block.size() - 1), 0);
    EXPECT_EQ(copy.GetCOLUMNSCOUNT(), 0);
    EXPECT_EQ(copy.ItemList->GetCOUNT(), 17u);
    const std::string small = DbFileBytes(Items(3, "x"));
    EXPECT_EQ(copy.LoadFromMemory(reinterpret_cast<const uint8_t*>(small.data()), small.size()), 0);
    EXPECT_EQ(copy.LoadFromMemory(block.data(), block.size()), size);
    EXPECT_EQ(copy.GetROWSCOUNT(), 2);
}

TEST_F(Table, CellAccessByKind) {
    t.AddColumns(2, true);
    t.AddRows(1, true);
    t.SetColumnType(1, ColumnInterpret);
    t.SetColumnType(0, 3);
    EXPECT_EQ(t.GetColumnType(0), ColumnAsIs);
    EXPECT_EQ(t.GetColumnType(1), ColumnInterpret);
    EXPECT_EQ(t.GetColumnType(2), 0);
    t.SetCell(0, 1, "1+2", true);
    t.SetDEVELOPERVISUALIZATIONMODE(false);
    EXPECT_EQ(t.GetCell(-1, 1), "COLUMN1");
    EXPECT_EQ(t.GetRawCell(0, 1), "1+2");
    EXPECT_EQ(t.GetCell(1, 0), "");
    t.SetDEVELOPERVISUALIZATIONMODE(true);
    EXPECT_EQ(t.GetCell(0, 1), "1+2");

    EXPECT_EQ(t.GetCellSize(0, 1), 3);
    EXPECT_EQ(t.GetCellSize(-1, 0), 7);
    EXPECT_EQ(t.GetCellSize(1, 0), -1);
    TMemoryStream stream;
    t.GetCellToStream(0, 1, stream);
    EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), "1+2");
    stream.Clear();
    stream.Write("WWWW", 4);
    EXPECT_TRUE(t.SetCellFromStream(0, 0, stream, true));
    EXPECT_EQ(t.GetRawCell(0, 0), "WWWW");
    EXPECT_EQ(t.GetColumnWidth(0, true), std::max(W("WWWW"), W("COLUMN0")) + 4);
    EXPECT_FALSE(t.SetCellFromStream(1, 0, stream, true));
}

TEST_F(Table, WidthsFixedAutomaticAndCut) {
    t.AddColumns(2, true);
    t.AddRows(1, true);
    t.RenameColumn(0, "AB");
    t.SetCell(0, 0, "ABCDE", true);
    t.SetMAXCELLCHARACTERS(3);
    EXPECT_EQ(t.GetColumnWidth(0, false), -(std::max(W("AB"), W("ABC..")) + 4));
    EXPECT_EQ(t.MeasureColumnWidth(0), std::max(W("AB"), W("ABC..")) + 4);
    t.SetColumnWidth(1, 30);
    EXPECT_EQ(t.GetColumnWidth(1, false), 30);
    t.SetCell(0, 1, "WWWWWWWWWWWWWWW", true);
    EXPECT_EQ(t.GetColumnWidth(1, false), 30);  // a fixed width is not measured
    t.SetColumnWidth(1, -7);
    EXPECT_EQ(t.GetColumnWidth(1, false), -t.MeasureColumnWidth(1));
    t.SetColumnWidth(5, 10);
    EXPECT_EQ(t.GetColumnWidth(5, true), 0);
    t.SetLINETHICKNESS(3);
    EXPECT_EQ(t.GetColumnWidth(0, true), std::max(W("AB"), W("ABC..")) + 8);

    t.SetColumnWidth(0, std::numeric_limits<int32_t>::max());
    t.SetColumnWidth(1, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(t.GetTableWidth(), std::numeric_limits<int32_t>::max());

    Items items = Concat({Header(1), {"A", Le32(0x80000000), "\x01"}});
    items[1] = Le32(static_cast<uint32_t>(-9));
    ASSERT_TRUE(t.OpenFile(Write("wide.db", items), true, true));
    EXPECT_EQ(t.GetColumnWidth(0, true), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(t.GetMAXCELLCHARACTERS(), -1);
    EXPECT_EQ(t.MeasureColumnWidth(0), W("A") + 4);
}

TEST_F(Table, KeptWidthsAgreeWithAWholeMeasure) {
    t.AddColumns(2, true);
    t.AddRows(40, true);
    std::mt19937 random(7);
    std::vector<std::string> shadow(40);
    std::string name = "COLUMN0";
    size_t limit = std::string::npos;
    auto shown = [&](const std::string& s) { return s.size() > limit ? W(s.substr(0, limit) + "..") : W(s); };
    auto expected = [&] {
        int32_t widest = shown(name);
        for (const auto& s : shadow) widest = std::max(widest, shown(s));
        return -(widest + 4);
    };
    for (int step = 0; step < 400; ++step) {
        const int32_t row = static_cast<int32_t>(random() % 41) - 1;
        const std::string text(random() % 12, "Wi.M"[random() % 4]);
        ASSERT_TRUE(t.SetCell(row, 0, text, false));
        (row < 0 ? name : shadow[static_cast<size_t>(row)]) = text;
        ASSERT_EQ(t.GetColumnWidth(0, false), expected()) << "step " << step;
        if (step == 200) {
            // Cells moved behind the engine's back are measured afresh once it is told.
            ASSERT_TRUE(t.SetCell(0, 1, "WWWWWWWWWWWWWWWWWWWW", false));
            ASSERT_TRUE(t.SetCell(0, 0, "i", false));
            t.ItemList->Exchange(static_cast<uint32_t>(DbCellItem(0, 0, 2)), static_cast<uint32_t>(DbCellItem(0, 1, 2)));
            t.InvalidateWidthCache();
            shadow[0] = t.GetRawCell(0, 0);
        }
        if (step == 300) {
            t.SetMAXCELLCHARACTERS(5);
            limit = 5;
        }
    }
}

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
    PCACHEDFONTHEADER font = t.Header.TableFontRecord;
    t.Header.TableFontRecord = nullptr;
    int32_t row = 9, column = 9;
    EXPECT_FALSE(t.CellAtPoint(0, 0, row, column));
    EXPECT_EQ(row, -1);
    EXPECT_EQ(column, -1);
    t.Header.TableFontRecord = font;
}

TEST_F(Table, FailedWriteIsReported) {
    const std::string f = Write("f.db", gwtest::TableItems(BuiltInBytes(), {"A"}, {{"a"}}));
    ASSERT_TRUE(t.OpenFile(f, false, false));
    // The list loses its stream: a file-mode New on a name that cannot be created.
    EXPECT_FALSE(t.ItemList->New(dir.file("no/such/dir/x.db")));
    EXPECT_FALSE(t.SetCell(0, 0, "x", false));
    EXPECT_EQ(t.GetCell(0, 0), "");
}

}  // namespace
