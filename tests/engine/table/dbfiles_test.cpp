/*
 * These tests cover the table-file helpers: the arithmetic that maps item counts to rows, columns
 * and cell items, and writing and reading the 17-item header with its two font records. They also
 * cover colour items, recognising table files, reading and writing cells and header fields by file
 * name, searches by tag, name and value, and directory listings. The fixture turns item vectors
 * into files through DbFileBytes. Most checks compare the whole file with a copy of those items
 * edited only at the indices a writer may touch.
 */
#include "engine/table/dbfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/storage/virtuallist.h"
#include "platform/fileio.h"
#include "platform/sysutils.h"
#include "tests/support/dbfixtures.h"
#include "tests/support/tempdir.h"

namespace {

using gwtest::DbFileBytes;
using gwtest::Le32;

// Copies the record's bytes as the font reports them, so records can be compared and edited as
// plain strings.
std::string FontBytes(PCACHEDFONTHEADER font) {
    return std::string(reinterpret_cast<const char*>(font->Data()), font->Size());
}

std::string BuiltInBytes() { return FontBytes(&BuiltInCachedFont); }

// The built-in record under another font text: still a sound record.
std::string CustomFontBytes(const std::string& text) {
    std::string bytes = BuiltInBytes();
    // The first byte holds the text's length and the text follows it, so a text as long as the
    // built-in one keeps the record's size.
    bytes[0] = static_cast<char>(text.size());
    bytes.replace(1, text.size(), text);
    return bytes;
}

struct Fixture : ::testing::Test {
    gwtest::TempDir dir;
    // Each test gets its own temporary directory, and files written here live only there.
    std::string Write(const std::string& name, const std::vector<std::string>& items) {
        const std::string path = dir.file(name);
        gwtest::WriteAll(path, DbFileBytes(items));
        return path;
    }
    // Columns "price [x] eur", "[X]", "Name"; rows abc/ABC/.. ; plus one stray cell item.
    std::string Prices() {
        auto items = gwtest::TableItems(BuiltInBytes(), {"price [x] eur", "[X]", "Name"},
                                        {{"10", "abc", "k1"}, {"20", "ABC", "k2"}});
        // The stray item is one cell item short of a third row, so it must not change the row
        // count and no writer may touch it.
        items.push_back("stray");
        return Write("prices.db", items);
    }
};

TEST(DbLayout, RowsFollowFromTheItemCount) {
    // A table of no columns has no rows, even with only the header present.
    EXPECT_EQ(DbRowCount(17, 0), 0);
    EXPECT_EQ(DbRowCount(17 + 6 + 5, 2), 2);  // the fifth cell item is not a row
    EXPECT_EQ(DbRowCount(20, 1), 0);          // the three column items are not rows
    EXPECT_EQ(DbRowCount(16, 1), 0);
    // An item count near 2^32 would give more rows than an int32_t holds, so the result stops at
    // 0x7FFFFFFF.
    EXPECT_EQ(DbRowCount(0xFFFFFFFFull, 1), 0x7FFFFFFF);  // clamped, never wraps
    EXPECT_EQ(DbClampColumnCount(-3, 40), 0);
    // With 24 items, 7 follow the header, enough for only two three-item columns, so a stored 1000
    // becomes 2.
    EXPECT_EQ(DbClampColumnCount(1000, 17 + 7), 2);
    EXPECT_EQ(DbClampColumnCount(2, 10), 0);
    // A row of -1 addresses the column name: 17 + 3 * 4 = 29. The cell case gives 17 + 3 * 3 + 2 *
    // 3 + 1 = 33.
    EXPECT_EQ(DbCellItem(-1, 4, 9), 29u);
    EXPECT_EQ(DbCellItem(2, 1, 3), 33u);
    // At the int32_t limits the index is 17 + (row + 3) * columns + column, and it only fits
    // because the sum is taken in 64 bits.
    EXPECT_EQ(DbCellItem(0x7FFFFFFF, 0x7FFFFFFE, 0x7FFFFFFF), (0x7FFFFFFFull + 3) * 0x7FFFFFFF + 0x7FFFFFFE + 17);
}

TEST_F(Fixture, NewHeaderIsWrittenByteForByte) {
    TMOXDBHEADER header;
    InitDbHeader(header);
    // A fresh header points both fonts at the shared built-in record rather than owned copies.
    EXPECT_TRUE(IsBuiltInCachedFont(header.InfoFontRecord));
    EXPECT_TRUE(IsBuiltInCachedFont(header.TableFontRecord));
    TVIRTUALLIST list;
    ASSERT_TRUE(WriteDbHeader(header, list, false));
    ASSERT_EQ(list.GetCOUNT(), 17u);
    const uint32_t s = static_cast<uint32_t>(CachedFontSize(&BuiltInCachedFont));
    // The expected item sizes in header order: items 7 and 8 are the font records, item 9 the
    // 32-bit scroll step, and items 2 and 12 start empty.
    const std::vector<uint32_t> sizes = {1, 4, 0, 7, 1, 7, 1, s, s, 4, 4, 1, 0, 1, 0, 1, 1};
    for (uint32_t i = 0; i < 17; ++i) EXPECT_EQ(list.GetItemSize(i), sizes[i]) << "item " << i;
    const std::string path = dir.file("new.db");
    ASSERT_TRUE(list.Flush(path));
    EXPECT_EQ(gwtest::ReadAll(path), DbFileBytes(gwtest::DefaultHeaderItems(BuiltInBytes())));

    // Written again in place after changes, only the changed items differ.
    header.ScrollStep = 7;
    header.Comment = "note";
    header.LineThickness = 3;
    ASSERT_TRUE(WriteDbHeader(header, list, true));
    // An empty name flushes back to the path the list was last flushed to.
    ASSERT_TRUE(list.Flush(""));
    auto expected = gwtest::DefaultHeaderItems(BuiltInBytes());
    expected[9] = Le32(7);
    expected[12] = "note";
    // Line thickness is stored as a single byte in item 4.
    expected[4] = "\x03";
    EXPECT_EQ(gwtest::ReadAll(path), DbFileBytes(expected));
    FreeDbHeaderFonts(header);
}

TEST_F(Fixture, HeaderReadsCustomFontsIntoOwnedBlocks) {
    const std::string before = BuiltInBytes();
    auto items = gwtest::DefaultHeaderItems(BuiltInBytes());
    items[7] = CustomFontBytes("Info,9,clRed,");
    items[8] = CustomFontBytes("Table,11,clBlue,BOLD");
    TVIRTUALLIST list;
    ASSERT_TRUE(list.Open(Write("fonts.db", items), true));
    TMOXDBHEADER header;
    InitDbHeader(header);
    ReadDbHeader(header, list);
    // A font that differs from the built-in record gets its own block, so the shared record is
    // never written through.
    ASSERT_FALSE(IsBuiltInCachedFont(header.InfoFontRecord));
    ASSERT_FALSE(IsBuiltInCachedFont(header.TableFontRecord));
    EXPECT_EQ(header.InfoFontRecord->FontText(), "Info,9,clRed,");
    EXPECT_EQ(header.TableFontRecord->FontText(), "Table,11,clBlue,BOLD");
    // The built-in record's bytes must be unchanged after reading custom fonts.
    EXPECT_EQ(BuiltInBytes(), before);

    // Reading again refills the owned blocks.
    ReadDbHeader(header, list);
    EXPECT_EQ(header.TableFontRecord->FontText(), "Table,11,clBlue,BOLD");
    FreeDbHeaderFonts(header);
    EXPECT_EQ(header.InfoFontRecord, nullptr);
    EXPECT_EQ(header.TableFontRecord, nullptr);
}

TEST_F(Fixture, DamagedHeaderItemsReadSafely) {
    auto items = gwtest::DefaultHeaderItems(BuiltInBytes());
    // Each damaged item reads as the header default instead of the stored value.
    items[1] = Le32(static_cast<uint32_t>(-5));  // a cell limit below -1
    items[3] = "\x01\x02";                      // a colour cut short
    items[4] = "";                              // a byte item without its byte
    items[7] = "";                              // an empty font item
    items[8] = std::string(2000, 'x');          // a damaged font item
    items[9] = "\x05";                          // a 32-bit item of one byte
    // The six appended items hold exactly two columns, so the count read is clamped to 2.
    items[10] = Le32(1000);                     // more columns than the items hold
    items.insert(items.end(), {"A", Le32(10), "\x01", "B", Le32(10), "\x01"});
    const std::string path = Write("damaged.db", items);
    TVIRTUALLIST list;
    ASSERT_TRUE(list.Open(path, true));
    TMOXDBHEADER header;
    InitDbHeader(header);
    ReadDbHeader(header, list);
    EXPECT_EQ(header.MaxCellCharacters, -1);
    // A colour item cut short reads as the default background.
    EXPECT_EQ(header.BackgroundColour, std::string("\xFF\xFF\xFF\xFF\xFF\xFF\x00", 7));
    EXPECT_EQ(header.LineThickness, 1);
    EXPECT_TRUE(IsBuiltInCachedFont(header.InfoFontRecord));
    EXPECT_TRUE(IsBuiltInCachedFont(header.TableFontRecord));
    EXPECT_EQ(header.ScrollStep, 1);
    EXPECT_EQ(header.ColumnsCount, 2);
    std::string item8;
    ASSERT_TRUE(list.GETITEM(8, item8));
    EXPECT_EQ(item8, std::string(2000, 'x'));  // the stored bytes stay
    // The by-name reader applies the same clamp as ReadDbHeader.
    EXPECT_EQ(ColumnCountOfFile(path), 2);

    items[10] = Le32(static_cast<uint32_t>(-4));
    // A negative stored count gives no columns.
    EXPECT_EQ(ColumnCountOfFile(Write("negative.db", items)), 0);
    FreeDbHeaderFonts(header);
}

TEST_F(Fixture, ColourItemsHoldPixelThenColour) {
    // The colour's four little-endian bytes follow three leading bytes, and an item of any other
    // size reads as 0.
    EXPECT_EQ(ColourItemBytes(0x80), std::string("\x00\x00\x80\x80\x00\x00\x00", 7));
    EXPECT_EQ(ColourOfItem(ColourItemBytes(clDefault)), clDefault);
    EXPECT_EQ(ColourOfItem("abc"), 0);
}

TEST_F(Fixture, IsDbFileReadsOnlyTheCount) {
    EXPECT_FALSE(IsDbFile(dir.file("missing")));
    // Files too short to hold an item count are accepted as table files, and the check must leave
    // them unchanged.
    for (const std::string bytes : {"", "a", "abc"}) {
        gwtest::WriteAll(dir.file("short"), bytes);
        EXPECT_TRUE(IsDbFile(dir.file("short")));
        EXPECT_EQ(gwtest::ReadAll(dir.file("short")), bytes);  // never changed
    }
    EXPECT_TRUE(IsDbFile(Prices()));
    // A count of 1000 needs 4000 bytes of sizes, so six bytes in all are rejected, and no reader
    // or writer touches the file.
    gwtest::WriteAll(dir.file("damaged"), Le32(1000) + "xy");  // size table cut short
    EXPECT_FALSE(IsDbFile(dir.file("damaged")));
    EXPECT_EQ(ColumnCountOfFile(dir.file("damaged")), 0);
    EXPECT_EQ(CellFromFile(dir.file("damaged"), -1, 0), "");
    EXPECT_FALSE(SetCellInFile(dir.file("damaged"), -1, 0, "x"));
    EXPECT_EQ(gwtest::ReadAll(dir.file("damaged")), Le32(1000) + "xy");
    std::filesystem::create_directory(dir.path() / "sub");
    EXPECT_FALSE(IsDbFile(dir.file("sub")));
    // A symbolic link is followed to the table it names.
    std::filesystem::create_symlink(dir.file("prices.db"), dir.file("link.db"));
    EXPECT_TRUE(IsDbFile(dir.file("link.db")));

    // Count 2, sizes 1 and 0, then the single data byte. Dropping that byte makes the image
    // disagree with its sizes.
    std::vector<uint8_t> image = {2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 'a'};
    EXPECT_TRUE(IsDbImage(image.data(), image.size()));
    EXPECT_FALSE(IsDbImage(image.data(), image.size() - 1));
}

TEST_F(Fixture, CellsAndCountsByName) {
    const std::string f = Prices();
    // The stray item neither adds a column nor completes a row.
    EXPECT_EQ(ColumnCountOfFile(f), 3);
    EXPECT_EQ(RowCountOfFile(f), 2);
    struct Case {
        int32_t row, column;
        std::string text;
    } cases[] = {{-1, 1, "[X]"}, {0, 0, "10"}, {1, 2, "k2"}, {2, 0, ""}, {-2, 0, ""}, {0, 3, ""}, {0, -1, ""}};
    for (const auto& c : cases) EXPECT_EQ(CellFromFile(f, c.row, c.column), c.text) << c.row << "," << c.column;

    const std::string empty = Write("empty.db", gwtest::DefaultHeaderItems(BuiltInBytes()));
    EXPECT_EQ(ColumnCountOfFile(empty), 0);
    EXPECT_EQ(RowCountOfFile(empty), 0);
    EXPECT_EQ(ColumnCountOfFile(dir.file("missing")), 0);
    auto twenty = gwtest::TableItems(BuiltInBytes(), {"A"}, {});
    // One column with no rows is 17 + 3 = 20 items, which gives 0 rows.
    EXPECT_EQ(RowCountOfFile(Write("twenty.db", twenty)), 0);
}

TEST_F(Fixture, SearchesByName) {
    const std::string f = Prices();
    // Tags are the bracketed parts of names and match case-sensitively: "x" finds column 0 and "X"
    // finds column 1.
    EXPECT_EQ(FindColumnByTagInFile(f, "x"), 0);
    EXPECT_EQ(FindColumnByTagInFile(f, "X"), 1);
    EXPECT_EQ(FindColumnByTagInFile(f, "y"), -1);
    // Here the flag lets "name" match "Name"; without it there is no match.
    EXPECT_EQ(FindColumnByNameInFile(f, "name", true), 2);
    EXPECT_EQ(FindColumnByNameInFile(f, "name", false), -1);
    // For values the flag works the other way: true needs exact case, while false accepts the
    // first match in any case, row 0.
    EXPECT_EQ(FindRowByValueInFile(f, "ABC", 1, true), 1);
    EXPECT_EQ(FindRowByValueInFile(f, "abc", 1, true), 0);
    EXPECT_EQ(FindRowByValueInFile(f, "ABC", 1, false), 0);
    EXPECT_EQ(FindRowByValueInFile(f, "abc", 3, false), -1);
    // The column tagged x is read in the row where the column tagged X holds "ABC", which is row
    // 1, giving "20".
    EXPECT_EQ(LookupCellValue(f, "x", "X", "ABC", true), "20");
    EXPECT_EQ(LookupCellValue(f, "x", "X", "abd", true), "");
    EXPECT_EQ(LookupCellValue(f, "none", "X", "ABC", true), "");
    TStringList files;
    files.Add(dir.file("missing"));
    files.Add(Write("other.db", gwtest::TableItems(BuiltInBytes(), {"[q]"}, {})));
    files.Add(f);
    // Files are tried in list order, a missing file is skipped, and an empty text means no file
    // has the tag.
    EXPECT_EQ(FirstFileWithColumn(files, "X"), f);
    EXPECT_EQ(FirstFileWithColumn(files, "q"), dir.file("other.db"));
    EXPECT_EQ(FirstFileWithColumn(files, "zz"), "");
}

TEST_F(Fixture, WritersByNameChangeOnlyWhatTheyMay) {
    const std::string f = Prices();
    auto expected = gwtest::TableItems(BuiltInBytes(), {"price [x] eur", "[X]", "Name"},
                                       {{"10", "abc", "k1"}, {"20", "ABC", "k2"}});
    expected.push_back("stray");

    EXPECT_TRUE(SetCellInFile(f, 1, 0, "25"));
    EXPECT_TRUE(SetCellInFile(f, -1, 2, "Key"));
    EXPECT_FALSE(SetCellInFile(f, 2, 0, "no"));
    EXPECT_FALSE(SetCellInFile(f, 0, 3, "no"));
    // Cell (1,0) is item 17 + 3 * 3 + 1 * 3 + 0, and the name of column 2 is item 17 + 3 * 2.
    expected[17 + 9 + 3] = "25";
    expected[17 + 6] = "Key";
    EXPECT_EQ(gwtest::ReadAll(f), DbFileBytes(expected));

    EXPECT_EQ(ScrollStepOfFile(f), 1);
    // Scroll steps out of range are stored clamped: 0 becomes 1 and 500 becomes 200.
    for (auto [value, stored] : {std::pair{0, 1}, std::pair{500, 200}, std::pair{37, 37}}) {
        EXPECT_TRUE(SetScrollStepOfFile(f, value));
        EXPECT_EQ(ScrollStepOfFile(f), stored);
    }
    expected[9] = Le32(37);
    EXPECT_TRUE(SetDependenciesOfFile(f, "a.db;~b/*"));
    EXPECT_EQ(DependenciesOfFile(f), "a.db;~b/*");
    expected[2] = "a.db;~b/*";
    EXPECT_TRUE(FileDeveloperMode(f));
    EXPECT_TRUE(SetFileDeveloperMode(f, false));
    EXPECT_FALSE(FileDeveloperMode(f));
    // Developer mode is the single byte of item 13, written as zero when turned off.
    expected[13] = std::string(1, '\0');
    EXPECT_EQ(gwtest::ReadAll(f), DbFileBytes(expected));

    // Nothing is created for a missing file, nothing written to a list without the item.
    const std::string missing = dir.file("missing.db");
    // A missing file reads as the default scroll step of 1.
    EXPECT_EQ(ScrollStepOfFile(missing), 1);
    EXPECT_FALSE(SetScrollStepOfFile(missing, 5));
    EXPECT_FALSE(SetDependenciesOfFile(missing, "x"));
    EXPECT_FALSE(SetFileDeveloperMode(missing, true));
    fileio::ClearLastError();
    EXPECT_FALSE(SetCellInFile(missing, -1, 0, "x"));
    EXPECT_EQ(fileio::LastErrorText(), "no such file or directory");
    EXPECT_FALSE(FileExists(missing));
    // A scroll-step item of the wrong size is replaced whole, never over- or under-run.
    auto odd = gwtest::DefaultHeaderItems(BuiltInBytes());
    // A one-byte scroll-step item is replaced whole by a four-byte item, and the other items stay
    // the same.
    odd[9] = "\x05";
    const std::string oddFile = Write("odd.db", odd);
    EXPECT_TRUE(SetScrollStepOfFile(oddFile, 6));
    odd[9] = Le32(6);
    EXPECT_EQ(gwtest::ReadAll(oddFile), DbFileBytes(odd));

    const std::string small = Write("small.db", {"1", Le32(0), "deps"});
    fileio::ClearLastError();
    EXPECT_FALSE(SetScrollStepOfFile(small, 5));
    // A file of fewer than 17 items is refused for header writes, and the error text gives the
    // count.
    EXPECT_EQ(fileio::LastErrorText(), "it holds 3 items, fewer than the 17 of a table's header");
    EXPECT_FALSE(SetFileDeveloperMode(small, true));
    // Item 2 exists, so the dependencies can still be read; the developer-mode byte does not, so
    // it reads as false.
    EXPECT_EQ(DependenciesOfFile(small), "deps");
    EXPECT_FALSE(FileDeveloperMode(small));
    EXPECT_EQ(gwtest::ReadAll(small), DbFileBytes({"1", Le32(0), "deps"}));
}

TEST_F(Fixture, ListsTablesAndSubdirectories) {
    const std::string d = dir.file("d");
    std::filesystem::create_directories(d + "/a");
    std::filesystem::create_directories(d + "/b");
    // Subdirectories alone give no table files.
    EXPECT_EQ(ListDbFilesInDirectory(d, "*"), "");
    std::vector<std::string> names;
    ASSERT_TRUE(ListDirectory(d, names));
    std::string subdirs;
    for (const auto& n : names) subdirs += (subdirs.empty() ? "" : ";") + d + "/" + n + "/*";
    EXPECT_EQ(ListDbFilesInDirectory(d, "**"), subdirs);

    gwtest::WriteAll(d + "/t.db", DbFileBytes(gwtest::DefaultHeaderItems(BuiltInBytes())));
    gwtest::WriteAll(d + "/bad", Le32(99));
    // A trailing slash on the directory gives no doubled separator, and "bad", whose count
    // promises 99 items, is left out.
    EXPECT_EQ(ListDbFilesInDirectory(d + "/", "*"), d + "/t.db");
    std::string all = ListDbFilesInDirectory(d, "***");
    std::vector<std::string> entries;
    for (size_t from = 0; from <= all.size();) {
        size_t to = all.find(';', from);
        if (to == std::string::npos) to = all.size();
        entries.push_back(all.substr(from, to - from));
        from = to + 1;
    }
    std::sort(entries.begin(), entries.end());
    // With "***" table files and subdirectories come together; the order is not fixed, so the
    // entries are sorted first.
    EXPECT_EQ(entries, (std::vector<std::string>{d + "/a/***", d + "/b/***", d + "/t.db"}));
    // A pattern other than the star forms lists nothing.
    EXPECT_EQ(ListDbFilesInDirectory(d, "?"), "");
    EXPECT_EQ(ListDbFilesInDirectory(dir.file("missing"), "*"), "");
}

}  // namespace
