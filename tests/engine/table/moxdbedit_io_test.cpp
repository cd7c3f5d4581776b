/*
 * Tests the table editor's import and export paths: TSV and HTML text, the directory form with one
 * file per item, single cell files, and the TSV splitting helpers they share. The Io fixture
 * writes a table file from fixture items and opens it. It reads names and cells back through
 * GetRawCell and takes whole saved images through SaveToMemory. Many tests build a second table
 * through plain edits or from an in-memory stream and require byte-equal saves, so import and
 * export are checked against the ordinary editing operations. File tests use fileio's injected
 * failures, error text and change counter, and the support library's user switching, to check that
 * every refusal leaves the table and its file as they were.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engine/text/generalutils.h"
#include "engine/table/moxdbedit.h"
#include "platform/fileio.h"
#include "platform/sysutils.h"
#include "tests/support/asuser.h"
#include "tests/support/dbfixtures.h"
#include "tests/support/tempdir.h"

namespace {

using gwtest::DbFileBytes;
using gwtest::Le32;
using Rows = std::vector<std::vector<std::string>>;
using Names = std::vector<std::string>;

// Copies the built-in font's bytes into a string; every fixture table file is built with this font
// record.
std::string BuiltInBytes() {
    return std::string(reinterpret_cast<const char*>(BuiltInCachedFont.Data()), BuiltInCachedFont.Size());
}

// Wraps test text in a memory stream so the stream forms of import and export can be fed directly;
// the size is cast to the int64_t that Write takes.
TMemoryStream StreamOf(const std::string& bytes) {
    TMemoryStream stream;
    stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    return stream;
}

// Takes the stream's whole buffer, whatever its position, so the tests compare exact bytes.
std::string BytesOf(const TMemoryStream& stream) {
    return std::string(stream.Bytes().begin(), stream.Bytes().end());
}

// The table's saved image; two equal images mean equal cells, names, widths and settings, which is
// stronger than comparing cell text.
std::string TableBytes(TMOXDBEDIT& table) {
    std::vector<uint8_t> block;
    table.SaveToMemory(block);
    return std::string(block.begin(), block.end());
}

// Members are initialized in declaration order, so dir must come before path, whose initializer
// calls dir.file. The table starts with a null owner and is empty until Load or a test fills it.
struct Io : ::testing::Test {
    gwtest::TempDir dir;
    TMOXDBEDIT t{nullptr};
    std::string path = dir.file("t.db");

    // The table of a fixture file (fixed widths 10, As-Is), held in memory on that file.
    void Load(const Names& names, const Rows& rows) {
        // Load rewrites the file from scratch and reopens it, so each case in a loop starts from
        // exactly the given table, whatever earlier cases left behind.
        gwtest::WriteAll(path, DbFileBytes(gwtest::TableItems(BuiltInBytes(), names, rows)));
        // The flags false and true give a writable table held in memory; other tests reopen with
        // true for read-only, or with false, false for file mode.
        ASSERT_TRUE(t.OpenFile(path, false, true));
    }
    // Returns the written path so it can be passed straight to an import.
    std::string Write(const std::string& name, const std::string& bytes) {
        gwtest::WriteAll(dir.file(name), bytes);
        return dir.file(name);
    }
    // Column names are the cells of row -1.
    Names NamesOf(TMOXDBEDIT& table) {
        Names names;
        for (int32_t c = 0; c < table.GetCOLUMNSCOUNT(); ++c) names.push_back(table.GetRawCell(-1, c));
        return names;
    }
    // Raw text is stored text, so a formula column yields its formula here, not its computed
    // value.
    Rows RowsOf(TMOXDBEDIT& table) {
        Rows rows(static_cast<size_t>(table.GetROWSCOUNT()));
        for (int32_t r = 0; r < table.GetROWSCOUNT(); ++r)
            for (int32_t c = 0; c < table.GetCOLUMNSCOUNT(); ++c) rows[r].push_back(table.GetRawCell(r, c));
        return rows;
    }
    // Every export goes to the same export.out, which the round-trip tests then reopen by name.
    // EXPECT rather than ASSERT is used because a gtest ASSERT cannot appear in a function that
    // returns a value; after a failed export the caller still compares whatever the file holds.
    std::string Exported(TMOXDBEDIT& table, bool names, FILEFORMATS format, const std::string& field = "",
                         const std::string& line = "") {
        const std::string out = dir.file("export.out");
        EXPECT_TRUE(table.ExportToFile(out, field, line, names, format));
        return gwtest::ReadAll(out);
    }
};

// --- TSV export ------------------------------------------------------------------------------------

TEST_F(Io, TsvExportIsByteExact) {
    struct Case {
        Names names;
        Rows rows;
        bool withNames;
        std::string field, line, expected;
    };
    // With the default separators, TAB and LF, no break follows the last row, an empty last field
    // still keeps its separator ("3\t"), a names-only export is one line without a break, and a
    // table with no columns and no rows exports nothing.
    const Case cases[] = {
        {{"A", "B"}, {{"1", "2"}, {"3", ""}}, true, "", "", "A\tB\n1\t2\n3\t"},
        {{"A", "B"}, {{"1", "2"}, {"3", ""}}, false, "", "", "1\t2\n3\t"},
        {{"A", "B"}, {{"1", "2"}, {"3", ""}}, true, ";", "||", "A;B||1;2||3;"},
        {{"A", "B"}, {}, true, "", "", "A\tB"},
        {{"A", "B"}, {}, false, "", "", ""},
        {{}, {}, true, "", "", ""},
        // A value holding a separator is written unchanged.
        {{"a\tb"}, {{"x\ny"}}, true, "", "", "a\tb\nx\ny"},
    };
    // Each case is checked through the file path and through the stream path. The stream is seeded
    // with "old content", and because its result must equal the expected bytes exactly, the stream
    // export has to replace that content rather than append to it.
    for (const Case& c : cases) {
        Load(c.names, c.rows);
        EXPECT_EQ(Exported(t, c.withNames, TSV, c.field, c.line), c.expected);
        TMemoryStream stream = StreamOf("old content");
        t.ExportTSVToStream(stream, c.field, c.line, c.withNames);
        EXPECT_EQ(BytesOf(stream), c.expected);
    }
}

// Exports read the cells in blocks: a table on its file (file mode) exports as in memory,
// and rows without columns are empty lines.
TEST_F(Io, ExportsReadTheCellsOfEitherMode) {
    Rows rows;
    // The middle cell's length is r % 700, so cell sizes run from 0 to 699 bytes across the 3000
    // rows.
    for (int r = 0; r < 3000; ++r) rows.push_back({"r" + std::to_string(r), std::string(r % 700, 'v'), "<" + std::to_string(r) + ">"});
    // 3 << 20 is 3145728 bytes.
    rows[1500][1] = std::string(3 << 20, 'w');  // one cell longer than a block
    Load({"A", "B", "C"}, rows);
    // These exports are taken while the table is held in memory and serve as the reference for
    // file mode.
    const std::string tsv = Exported(t, true, TSV), html = Exported(t, true, HTML);
    // With the last flag false, the reopened table is in file mode and its cells are read from the
    // file.
    ASSERT_TRUE(t.OpenFile(path, false, false));
    EXPECT_EQ(Exported(t, true, TSV), tsv);
    EXPECT_EQ(Exported(t, true, HTML), html);
    // The last row's third cell "<2999>" shows both that the final row is reached and that its
    // angle brackets are escaped.
    EXPECT_NE(html.find("<td>&lt;2999&gt;</td>"), std::string::npos);

    // Three rows and no columns. With names, the empty header line plus three empty rows are four
    // lines joined by three breaks, "\n\n\n". Without names, the three lines are joined by two "|"
    // separators, giving "||".
    TMOXDBEDIT empty(nullptr);
    empty.AddRows(3, false);
    EXPECT_EQ(Exported(empty, true, TSV), "\n\n\n");
    EXPECT_EQ(Exported(empty, false, TSV, ";", "|"), "||");
}

TEST_F(Io, ExportsShowFormulaValuesOutsideDeveloperMode) {
    // The first column is named "A [a]", and the formula "[a]*2" in the second column refers to
    // that tag, so 5 * 2 gives the "+10" seen once developer mode is off; the second column keeps
    // the default name COLUMN1.
    t.AddColumns(2, false);
    t.RenameColumn(0, "A [a]");
    t.SetColumnType(1, ColumnInterpret);
    t.AddRows(1, false);
    t.SetCell(0, 0, "5", false);
    t.SetCell(0, 1, "[a]*2", false);
    // Before the mode is switched off, exports carry the stored formula text itself.
    EXPECT_EQ(Exported(t, true, TSV), "A [a]\tCOLUMN1\n5\t[a]*2");
    t.SetDEVELOPERVISUALIZATIONMODE(false);
    EXPECT_EQ(Exported(t, true, TSV), "A [a]\tCOLUMN1\n5\t+10");
    EXPECT_NE(Exported(t, false, HTML).find("<td>+10</td>"), std::string::npos);
    TStringList values;
    // GetLineValues gives the same computed values as the exports do.
    ASSERT_TRUE(t.GetLineValues(0, false, false, values));
    EXPECT_EQ(values.Lines(), (std::vector<std::string>{"5", "+10"}));
}

// --- HTML export and the escapes -------------------------------------------------------------------

TEST_F(Io, HtmlExportIsByteExact) {
    // The names and cells include '<', '>' and '&'; only the angle brackets are escaped, and '&'
    // is written unchanged.
    Load({"A", "<B>"}, {{"1", "x&y<z>"}, {"", "2"}});
    // The line thickness becomes the CSS border width, 3px here.
    t.SetLINETHICKNESS(3);
    const std::string head = "<!DOCTYPE html>\n<html>\n<style>table, th, td {border:3px solid;}</style>\n<body>\n";
    const std::string rows = "<tr>\n<td>1</td>\n<td>x&y&lt;z&gt;</td>\n</tr>\n<tr>\n<td></td>\n<td>2</td>\n</tr>\n";
    EXPECT_EQ(Exported(t, true, HTML),
              head + "<table>\n<tr>\n<th>A</th>\n<th>&lt;B&gt;</th>\n</tr>\n" + rows + "</table>\n</body>\n</html>\n");
    // Without names the header row of th cells is left out, and everything else stays the same.
    EXPECT_EQ(Exported(t, false, HTML), head + "<table>\n" + rows + "</table>\n</body>\n</html>\n");

    // A freshly loaded file has the default thickness, hence 1px; with no columns no table element
    // is written at all.
    Load({}, {});
    EXPECT_EQ(Exported(t, true, HTML),
              "<!DOCTYPE html>\n<html>\n<style>table, th, td {border:1px solid;}</style>\n<body>\n</body>\n</html>\n");
}

TEST(HtmlEscapes, OnlyAngleBracketsChange) {
    struct Case {
        std::string in, escaped, unescaped;
    };
    // EscapeHTML changes only '<' and '>'. UnescapeHTML turns back only complete "&lt;" and
    // "&gt;", in one pass: "&l&gt;t;" becomes "&l>t;" and is not scanned again, "&lt" without a
    // semicolon stays, and other entities such as "&amp;" are left alone.
    const Case cases[] = {
        {"a<b>&c", "a&lt;b&gt;&c", "a<b>&c"},
        {"&amp;lt;", "&amp;lt;", "&amp;lt;"},
        {"&lt;&gt;", "&lt;&gt;", "<>"},
        {"&l&gt;t;", "&l&gt;t;", "&l>t;"},
        {"&lt", "&lt", "&lt"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        EscapeHTML(s);
        EXPECT_EQ(s, c.escaped) << c.in;
        s = c.in;
        UnescapeHTML(s);
        EXPECT_EQ(s, c.unescaped) << c.in;
    }
}

// --- TSV helpers -------------------------------------------------------------------------------------

TEST(TsvHelpers, SeparatorsAndStreams) {
    std::string field, line = "||";
    // DefaultSeparators fills the empty field separator with TAB and keeps the line separator "||"
    // that is already set; DefaultLineSeparator fills an empty one with LF.
    DefaultSeparators(field, line);
    EXPECT_EQ(field, "\t");
    EXPECT_EQ(line, "||");
    line.clear();
    DefaultLineSeparator(line);
    EXPECT_EQ(line, "\n");

    // The length 8 keeps the embedded NUL byte in the string. StreamToString returns the whole
    // content even though the position is 3.
    TMemoryStream stream = StreamOf(std::string("a||b||\0c", 8));
    stream.SetPosition(3);
    EXPECT_EQ(StreamToString(stream), std::string("a||b||\0c", 8));
    TStringList list;
    list.Add("stale");
    // The split replaces the stale entry: two "||" separators give three parts, and the last keeps
    // its NUL byte.
    SplitStreamIntoList(stream, list, "||");
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[2], std::string("\0c", 2));
}

TEST(TsvHelpers, LineBreakDetection) {
    // The expected results: CR LF is reported wherever it appears, a doubled LF reports "\n\n",
    // and a single LF, a TAB or empty data report nothing.
    const std::pair<std::string, std::string> cases[] = {
        {"a\r\nb", "\r\n"},
        {"a\nb", ""},
        {"a\tb", ""},
        {"", ""},
        {"a\n\nb", "\n\n"},
        // UTF-8 text is never a line break.
        {"caf\xC3\xA9\tx\r\ny", "\r\n"},
        {"\xC3\xA9\xC3\xA9\nb", ""},
    };
    for (const auto& [data, expected] : cases) EXPECT_EQ(DetectLineBreak(StreamOf(data)), expected) << data;
}

TEST(TsvHelpers, RectangularAsTheReaderSplits) {
    struct Case {
        std::string data, field, line;
        bool rectangular;
    };
    // Rectangular means every line the reader splits has the same field count. A trailing LF or CR
    // LF adds no line, while a blank line or a trailing custom separator adds a line whose count
    // differs. Empty data is not rectangular, and a field separator that never occurs makes every
    // line one field.
    const Case cases[] = {
        {"a\tb\nc\td", "", "", true},
        {"a\tb\nc\td\n", "", "", true},  // the final line break most tools write
        {"a\tb\r\nc\td\r\n", "", "", true},
        {"a\tb\nc", "", "", false},
        {"a\tb\n\nc\td", "", "", false},  // an empty line is a row without fields
        {"\xC3\xA9\tb\nc\td", "", "", true},
        {"", "", "", false},
        {"one line", "", "", true},
        {"a;b|c;d", ";", "|", true},
        {"a;b|c;d|", ";", "|", false},  // a final custom separator gives an empty last line
        {"a;b|c\td", ";", "|", false},
        {"a\tb\tc\nd\te\tf", ";", "", true},  // no ";" anywhere: one field per line
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsRectangularTsv(StreamOf(c.data), c.field, c.line), c.rectangular) << c.data;
        std::vector<std::string_view> lines;
        std::string line = c.line;
        SplitTsvLines(c.data, line, lines);
        // Every file the test accepts has lines of one field count as the reader splits them.
        if (c.rectangular) {
            std::string field = c.field;
            // The field separator is defaulted as the reader defaults it, so "" counts TABs.
            DefaultFieldSeparator(field);
            for (const auto& l : lines) EXPECT_EQ(CountTsvFields(l, field), CountTsvFields(lines[0], field));
        }
    }
}

// A file is read in blocks of 1 MiB: lines, CR LF pairs and separators that cross a block's
// end, and lines longer than a block, come out as the data held whole gives them.
TEST(TsvHelpers, FileLinesAreTheLinesOfTheData) {
    gwtest::TempDir dir;
    // a is one byte short of the block, so whatever follows it straddles the first block's end: in
    // a + "\r\n", the CR is the block's last byte and the LF the next block's first.
    const size_t block = size_t{1} << 20;
    const std::string a(block - 1, 'a');
    struct Case {
        std::string data, separator;
    };
    // std::string(block - 2, 'a') + "||" puts a whole separator in the block's last two bytes; a +
    // "|" ends the data with half a separator, which must remain data; the runs of 3 MiB + 5 and 2
    // MiB are lines longer than a block.
    const Case cases[] = {
        {a + "\r\nb\r\n", ""},
        {a + "\rb", ""},
        {a + "\n\n", ""},
        {a + "||b||", "||"},
        {std::string(block - 2, 'a') + "||", "||"},
        {a + "|", "||"},
        {std::string(3 * block + 5, 'x') + "\ny\tz", ""},
        {std::string(2 * block, 'x') + "<>" + std::string(block, 'y') + "<>", "<>"},
        {"", ""},
        {";", ";"},
        {"one\r\ntwo", ""},
    };
    for (const Case& c : cases) {
        const std::string file = dir.file("lines.tsv");
        gwtest::WriteAll(file, c.data);
        std::vector<std::string_view> expected;
        // The reference lines come from splitting the whole data in memory; the reader must give
        // the same lines from its blocks, with nothing left over.
        SplitTsvLines(c.data, c.separator, expected);
        TTsvLineReader reader(c.separator);
        ASSERT_TRUE(reader.OpenFile(file));
        std::vector<std::string> lines;
        std::string_view line;
        while (reader.Next(line)) lines.emplace_back(line);
        EXPECT_FALSE(reader.Failed());
        EXPECT_EQ(reader.Remaining(), 0u);
        ASSERT_EQ(lines.size(), expected.size()) << c.data.size() << " " << c.separator;
        for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << i;
    }
    // A missing path and a directory both fail to open, and Next on a reader that never opened
    // gives no line.
    TTsvLineReader reader("");
    EXPECT_FALSE(reader.OpenFile(dir.file("missing")));
    EXPECT_FALSE(reader.OpenFile(dir.path().string()));
    std::string_view line;
    EXPECT_FALSE(reader.Next(line));
}

// --- TSV import --------------------------------------------------------------------------------------

TEST_F(Io, TsvImportKeepsSettingsAndStayingColumns) {
    Load({"N0", "N1", "N2"}, {{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}});
    // Settings set before the import: a fixed width 33, an Interpret type, and a comment; all must
    // survive the import.
    t.SetColumnWidth(0, 33);
    t.SetColumnType(1, ColumnInterpret);
    // A negative width makes column 1 automatic; after the import it must hold the negated measure
    // of the new contents.
    t.SetColumnWidth(1, -1);
    t.SetCOMMENT("note");
    const std::string file = Write("in.tsv", "X\tY\n1\t2\n");
    // With names, the first line becomes the names and the rest the rows; the trailing LF adds no
    // row.
    ASSERT_TRUE(t.ImportFromFile(file, "", "", true, TSV));
    EXPECT_EQ(NamesOf(t), (Names{"X", "Y"}));
    EXPECT_EQ(RowsOf(t), (Rows{{"1", "2"}}));
    EXPECT_EQ(t.GetColumnWidth(0, false), 33);
    EXPECT_EQ(t.GetColumnType(1), ColumnInterpret);
    EXPECT_EQ(t.GetColumnWidth(1, false), -t.MeasureColumnWidth(1));
    EXPECT_EQ(t.GetCOMMENT(), "note");
    // 25 items matches the rule checked by the row-data test, 17 header items plus (rows + 3) *
    // columns: (1 + 3) * 2 = 8.
    EXPECT_EQ(t.ItemList->GetCOUNT(), 17u + 6u + 2u);
    // The table's file holds the imported table.
    EXPECT_EQ(gwtest::ReadAll(path), TableBytes(t));

    // With the names flag a one-line file sets the names and leaves no rows.
    ASSERT_TRUE(t.ImportFromFile(Write("one.tsv", "P\tQ\tR"), "", "", true, TSV));
    EXPECT_EQ(NamesOf(t), (Names{"P", "Q", "R"}));
    EXPECT_EQ(t.GetROWSCOUNT(), 0);
}

TEST_F(Io, ImportsWriteBackAsTheTablesModeSays) {
    // The TSV input has a names line and two rows; the HTML input is one data cell with no header
    // row.
    const std::string tsv = Write("in.tsv", "X\tY\n1\t2\n3\t4");
    const std::string html = Write("in.html", "<!DOCTYPE html><table><tr><td>5</td></tr></table>");
    // File mode: the file holds the imported table at once.
    Load({"A"}, {{"a"}, {"b"}, {"c"}});
    // File mode: the import must rewrite the file itself, not only the copy held in memory.
    ASSERT_TRUE(t.OpenFile(path, false, false));
    ASSERT_TRUE(t.ImportFromFile(tsv, "", "", true, TSV));
    EXPECT_EQ(gwtest::ReadAll(path), TableBytes(t));
    // The HTML import replaces the TSV table completely, leaving one column holding the single
    // cell "5".
    ASSERT_TRUE(t.ImportFromFile(html, "", "", false, HTML));
    EXPECT_EQ(gwtest::ReadAll(path), TableBytes(t));
    EXPECT_EQ(RowsOf(t), (Rows{{"5"}}));
    // Read-only: the table changes in memory, its file never.
    const std::string before = gwtest::ReadAll(path);
    // Reopened read-only and held in memory.
    ASSERT_TRUE(t.OpenFile(path, true, true));
    ASSERT_TRUE(t.ImportFromFile(tsv, "", "", true, TSV));
    EXPECT_EQ(RowsOf(t), (Rows{{"1", "2"}, {"3", "4"}}));
    EXPECT_EQ(gwtest::ReadAll(path), before);
}

// The import gives exactly the table that setting the counts and then every cell gives: cells,
// names, kept cells of short lines and the measured widths, with every kind of separator (one
// byte, the default line break, several bytes) and line break.
TEST_F(Io, TsvImportEqualsTheCellByCellTable) {
    struct Case {
        std::string input, field, line;
    };
    const std::string wide(300, 'W');  // wider than the small widths a column counts in place
    // So many columns that their widths are measured once all the cells are there.
    std::string many;
    // Three lines of 400 fields whose lengths are (r * 7 + c) % 5, from 0 to 4 'm's; the last
    // field of each line ends with LF instead of TAB.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 400; ++c) many += std::string(static_cast<size_t>((r * 7 + c) % 5), 'm') + (c < 399 ? "\t" : "\n");
    const Case cases[] = {
        {many, "", ""},
        {"A\tB\nlong text one\t2\nx\ty", "", ""},
        {"A\tB\tC\tD\n1\t2\t3\t4", "", ""},
        {"v\nw\nx\ny\nz\nq\nr", "", ""},
        // CR, LF and CR LF; empty lines, a final break, fields at the ends of lines.
        {"a\tb\r\nc\td\re\tf\ng\th\r\n", "", ""},
        {"a\tb\n\n\tc\nd\t\n\r\r\n\t\t\n", "", ""},
        {"\nx\n\ny", "", ""},
        {"a\tb\tc\nd\ne\tf\tg\th\ti\n" + wide + "\t\t" + wide, "", ""},
        // Separators of one byte: a final one gives an empty last line; a byte that is both
        // separators ends lines.
        {"a;b|c;d|", ";", "|"},
        {"a;b|c;;|;d||e", ";", "|"},
        {"a|b\tc|d", "|", "|"},
        {"a\rb\nc\rd\r\ne", "\r", ""},
        {"a\nb\tc\n", "\t", "\n"},
        // Separators of several bytes.
        {"a::b\r\nc::d::e\r\n\r\nf", "::", "\r\n"},
        {"a\tb<>c\t<>d\te<>", "", "<>"},
    };
    for (const Case& k : cases) {
        // Each input is tried with and without names and with the cell-character limits -1 and 3,
        // so whatever the limit does must be the same for the import and for SetCell.
        for (bool names : {true, false}) {
            for (int32_t limit : {-1, 3}) {
                TMOXDBEDIT imported(nullptr), reference(nullptr);
                // Both tables start alike: 5 rows by 3 columns of 'w' runs of length r + 2c + 1 (1
                // to 9), with column 2 fixed at width 12. The import therefore has to replace
                // cells, change the counts and keep the width just as the plain edits do.
                for (TMOXDBEDIT* table : {&imported, &reference}) {
                    table->SetMAXCELLCHARACTERS(limit);
                    table->AddColumns(3, false);
                    table->AddRows(5, false);
                    for (int32_t r = 0; r < 5; ++r)
                        for (int32_t c = 0; c < 3; ++c) table->SetCell(r, c, std::string(r + 2 * c + 1, 'w'), false);
                    table->SetColumnWidth(2, 12);
                }
                TMemoryStream stream = StreamOf(k.input);
                ASSERT_TRUE(imported.ImportTSVFromStream(stream, k.field, k.line, names));

                std::vector<std::string_view> lines;
                // The reference follows the reader's rules: lines from SplitTsvLines, and columns
                // counted as separators in the first line plus one, so "A\tB\tC\tD" gives 3 + 1 =
                // 4 columns.
                SplitTsvLines(k.input, k.line, lines);
                const std::string field = k.field.empty() ? "\t" : k.field;
                const int32_t columns = static_cast<int32_t>(CountOccurrences(field, std::string(lines[0])) + 1);
                reference.SetROWSCOUNT(static_cast<int32_t>(lines.size()) - (names ? 1 : 0));
                reference.SetCOLUMNSCOUNT(columns);
                std::vector<std::string_view> fields;
                for (size_t i = 0; i < lines.size(); ++i) {
                    // Short lines set only their first cells, so the seed cells beyond them stay,
                    // as the import must keep them.
                    SplitTsvFields(lines[i], field, fields);
                    for (size_t j = 0; j < fields.size(); ++j)
                        reference.SetCell(static_cast<int32_t>(i) - (names ? 1 : 0), static_cast<int32_t>(j),
                                          std::string(fields[j]), false);
                }
                EXPECT_EQ(TableBytes(imported), TableBytes(reference)) << k.input << names << limit;
                // The measures kept for later changes are those of the table.
                for (int32_t c = 0; c < imported.GetCOLUMNSCOUNT(); ++c)
                    EXPECT_EQ(imported.MeasureColumnWidth(c), reference.MeasureColumnWidth(c)) << k.input << c;
            }
        }
    }
}

TEST_F(Io, TsvLinesWithFewerFieldsKeepTheirOldCells) {
    // Two lines imported without names onto three rows: the row count drops to 2, and the short
    // line "z" keeps the old cell "d" in its second column.
    Load({"A", "B"}, {{"a", "b"}, {"c", "d"}, {"e", "f"}});
    TMemoryStream stream = StreamOf("x\ty\nz");
    ASSERT_TRUE(t.ImportTSVFromStream(stream, "", "", false));
    EXPECT_EQ(RowsOf(t), (Rows{{"x", "y"}, {"z", "d"}}));
    // Fields beyond the first line's count are dropped; an empty stream is no table.
    stream = StreamOf("1\n2\t3");
    // The first line "1" sets one column, so the "3" of the second line has no column.
    ASSERT_TRUE(t.ImportTSVFromStream(stream, "", "", false));
    EXPECT_EQ(RowsOf(t), (Rows{{"1"}, {"2"}}));
    stream = StreamOf("");
    // An empty stream is refused, and the previous table stays.
    EXPECT_FALSE(t.ImportTSVFromStream(stream, "", "", false));
    EXPECT_EQ(RowsOf(t), (Rows{{"1"}, {"2"}}));
}

// Files of several blocks import as the same bytes held in a stream do.
TEST_F(Io, LargeTsvFilesImportAsTheirStreams) {
    // 60001 lines joined by CR LF with no final break; at about 27 bytes a line the text spans
    // more than one 1 MiB block.
    std::string text = "name\tvalue\tnote";
    for (int r = 0; r < 60000; ++r)
        text += "\r\nrow " + std::to_string(r) + "\t" + std::to_string(r * 37 % 1000) + "\t" + std::string(r % 23, 'x');
    const std::string file = Write("large.tsv", text);
    for (bool names : {true, false}) {
        Load({"A"}, {{"a"}, {"b"}});
        const std::string before = TableBytes(t);
        // The copy is loaded from the same saved bytes, so both tables start equal and the stream
        // import on the copy is the reference for the file import.
        TMOXDBEDIT copy(nullptr);
        ASSERT_GT(copy.LoadFromMemory(reinterpret_cast<const uint8_t*>(before.data()), before.size()), 0);
        ASSERT_TRUE(t.ImportFromFile(file, "", "", names, TSV));
        TMemoryStream stream = StreamOf(text);
        ASSERT_TRUE(copy.ImportTSVFromStream(stream, "", "", names));
        // With names, the 60001 lines give 60000 rows.
        EXPECT_EQ(t.GetROWSCOUNT(), names ? 60000 : 60001);
        // The last row is r = 59999, and 59999 % 23 = 15, so its note is 15 'x's.
        EXPECT_EQ(t.GetRawCell(t.GetROWSCOUNT() - 1, 2), std::string(59999 % 23, 'x'));
        EXPECT_EQ(NamesOf(t), NamesOf(copy));
        EXPECT_EQ(RowsOf(t), RowsOf(copy));
        // The import also rewrites the table's file to its new saved image.
        EXPECT_EQ(gwtest::ReadAll(path), TableBytes(t));
    }
}

// A file is read in blocks of 1 MiB: a line break, a CR LF or a separator that a block
// boundary cuts, and a line longer than a block, import as the same bytes held whole do.
TEST_F(Io, TsvFileBlocksMayEndAnywhere) {
    constexpr size_t block = size_t{1} << 20;
    struct Case {
        const char* label;
        std::string field, line;  // the separators as passed
        std::string cut;          // the line end placed across the boundary
        size_t before;            // of its bytes, how many come before the boundary
    };
    const Case cases[] = {
        {"CR LF cut", "", "", "\r\n", 1},
        {"CR last of a block", "", "", "\r", 1},
        {"LF first of a block", "", "", "\n", 0},
        {"CR LF first of a block", "", "", "\r\n", 0},
        {"one-byte separators", ";", "|", "|", 1},
        {"two-byte line separator cut", "", "\r\n", "\r\n", 1},
        {"long line", "", "", std::string(3 * block, 'L') + "\n", 0},
    };
    for (const Case& k : cases) {
        const std::string field = k.field.empty() ? "\t" : k.field;
        // Without a given line separator the text uses CR LF, except in the lone-CR case, which
        // uses CR throughout.
        const std::string line = k.line.empty() ? (k.cut == "\r" ? "\r" : "\r\n") : k.line;
        std::string text = "name" + field + "value";
        // Rows are appended until the text passes the block size plus 100000 bytes, so every case
        // has a second block.
        for (int r = 0; text.size() < block + 100000; ++r) {
            const size_t at = text.size();
            const std::string row = "r" + std::to_string(r) + field + std::to_string(r * 37 % 1000);
            // When the next row would end within 64 bytes of the boundary, a padded row is written
            // instead. The padding is block - before - at - line.size() - 1 - field.size(), so
            // that at + line + "x" + field + padding = block - before, and the cut sequence begins
            // exactly before bytes of the boundary.
            if (at < block && at + line.size() + row.size() + 64 > block) {
                // The padded row whose end straddles (or starts at) the boundary.
                text += line + "x" + field + std::string(block - k.before - at - line.size() - 1 - field.size(), 'p');
                text += k.cut + "y" + field + "z";
                continue;
            }
            text += line + row;
        }
        // Confirms the cut really straddles the boundary as the case says.
        ASSERT_EQ(text.compare(block - k.before, k.cut.size(), k.cut), 0) << k.label;
        const std::string file = Write("blocks.tsv", text);
        for (bool names : {true, false}) {
            TMOXDBEDIT fromFile(nullptr), fromStream(nullptr);
            ASSERT_TRUE(fromFile.ImportFromFile(file, k.field, k.line, names, TSV)) << k.label;
            TMemoryStream stream = StreamOf(text);
            ASSERT_TRUE(fromStream.ImportTSVFromStream(stream, k.field, k.line, names)) << k.label;
            EXPECT_EQ(TableBytes(fromFile), TableBytes(fromStream)) << k.label;
            std::vector<std::string_view> lines;
            SplitTsvLines(text, k.line, lines);
            // The row count equals the line count of the whole text split at once, less the names
            // line.
            EXPECT_EQ(fromFile.GetROWSCOUNT(), static_cast<int32_t>(lines.size()) - (names ? 1 : 0)) << k.label;
        }
    }
}

TEST_F(Io, RefusedTsvInputsLeaveTheTableAndItsFile) {
    Load({"A", "B"}, {{"a", "b"}});
    const std::string before = gwtest::ReadAll(path);
    const std::string table = TableBytes(t);
    const std::string fifo = dir.file("fifo");
    // A named pipe exists at a path but is not a regular file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = dir.file("huge.tsv");
    { std::ofstream(huge).put('x'); }
    // 1 << 31 is 2 GiB, the size the import refuses as too large.
    std::filesystem::resize_file(huge, uint64_t{1} << 31);  // sparse: no disk space is used
    // Each refusal says why; rows are the file's lines, counted from 1.
    const struct {
        std::string input;
        bool names = false;
        std::string field;  // '' = TAB
        const char* reason;
    } inputs[] = {
        {Write("ragged.tsv", "a\tb\nc"), false, "", "row 2 has 1 field, the first row has 2"},
        {Write("blank.tsv", "a\tb\n\nc\td"), false, "", "row 2 has no fields, the first row has 2"},
        {Write("named.tsv", "A\tB\na\tb\nc\td\te"), true, "", "row 3 has 3 fields, the first row has 2"},
        // Lines split one at a time, for a separator of more than one byte.
        {Write("wide-separator.tsv", "a::b\nc::d\ne"), false, "::", "row 3 has 1 field, the first row has 2"},
        // A ragged line in a later block of the file, after many good ones.
        {Write("late-ragged.tsv",
               [] {
                   std::string text;
                   for (int r = 0; r < 300000; ++r) text += "cell\tcell\n";
                   return text + "c";
               }()),
         false, "", "row 300001 has 1 field, the first row has 2"},
        // Bytes of a table file, say, rather than text.
        {Write("binary.tsv", std::string("\x05\0\0\0\x01\t\0\nab", 10)), false, "",
         "it is not a text file: it holds zero bytes"},
        {Write("empty.tsv", ""), false, "", "it is empty"},
        {dir.file("missing.tsv"), false, "", "no such file or directory"},
        {dir.path().string(), false, "", "it is a directory"},
        {fifo, false, "", "it is not a regular file"},
        {huge, false, "", "the file is too large"},
    };
    for (const auto& in : inputs) {
        SCOPED_TRACE(in.input);
        // The error is cleared first, so the text compared must come from this call.
        fileio::ClearLastError();
        EXPECT_FALSE(t.ImportFromFile(in.input, in.field, "", in.names, TSV));
        EXPECT_EQ(fileio::LastErrorText(), in.reason);
        // The format test IsTsvFile refuses each of these inputs too.
        EXPECT_FALSE(IsTsvFile(in.input, in.field));
        EXPECT_EQ(TableBytes(t), table);
        EXPECT_EQ(gwtest::ReadAll(path), before);
    }
    // A format value that is neither TSV nor HTML is refused.
    EXPECT_FALSE(t.ImportFromFile(Write("good.tsv", "a"), "", "", false, static_cast<FILEFORMATS>(2)));
    // Importing one cell from the 2 GiB file is refused as well.
    EXPECT_FALSE(t.ImportCellFromFile(0, 0, huge));
    EXPECT_EQ(TableBytes(t), table);
    // With the field separator left out, a one-line file counts as TSV.
    EXPECT_TRUE(IsTsvFile(dir.file("good.tsv")));
}

TEST_F(Io, TsvRoundTripsAreByteExact) {
    // An empty name, empty cells, a space and UTF-8 text must all survive the round trip with each
    // separator pair.
    Load({"name", "price", ""}, {{"apple", "1.5", ""}, {"", "x y", "z"}, {"\xC3\xA9t\xC3\xA9", "0", "9"}});
    for (const auto& [field, line] : {std::pair<std::string, std::string>{"", ""}, {";", "|"}, {"::", "\r\n"}}) {
        for (bool names : {true, false}) {
            const std::string first = Exported(t, names, TSV, field, line);
            TMOXDBEDIT copy(nullptr);
            // Reads back the export.out just written by the Exported helper.
            ASSERT_TRUE(copy.ImportFromFile(dir.file("export.out"), field, line, names, TSV));
            EXPECT_EQ(RowsOf(copy), RowsOf(t));
            // Without names, the copy has default names, so only the rows are compared.
            if (names) {
                EXPECT_EQ(NamesOf(copy), NamesOf(t));
            }
            EXPECT_EQ(Exported(copy, names, TSV, field, line), first);
        }
    }
}

// --- HTML import -------------------------------------------------------------------------------------

TEST_F(Io, HtmlImportReadsTheFirstTable) {
    struct Case {
        const char* label;
        std::string document;
        bool names;
        Names expectedNames;
        Rows expectedRows;
    };
    const std::string d = "<!doctype html>";
    // The expectations: a th row gives names, and otherwise names default to COLUMNn; with the
    // names flag the first row's cells become the names, th cells before td cells; line breaks
    // inside a cell are trimmed and joined; a cell tag carrying attributes does not open a cell;
    // only &lt; and &gt; are undone; markup and nested tags inside a cell stay as text; short rows
    // are padded with empty cells; a row or cell that never closes is dropped; without a closing
    // table tag the table is empty.
    const Case cases[] = {
        {"header and data rows", d + "<table><tr><th>x</th></tr><tr><td>1</td><td>2</td></tr></table>", false,
         {"x", "COLUMN1"}, {{"1", "2"}}},
        {"first row of data cells", d + "<table><tr><td>a</td><td>b</td></tr></table>", false,
         {"COLUMN0", "COLUMN1"}, {{"a", "b"}}},
        {"first row of data cells as names", d + "<table><tr><td>a</td><td>b</td></tr></table>", true,
         {"a", "b"}, {}},
        {"header cells first, then data cells", d + "<table><tr><td>a</td><th>b</th></tr></table>", true,
         {"b", "a"}, {}},
        {"lines trimmed and joined", "<!DOCTYPE html>\r\n<TABLE>\n  <TR>\n <Td>a\n   b</tD>\n</tr>\n</table>",
         false, {"COLUMN0"}, {{"ab"}}},
        {"attributes on the table only", d + "<table border=1><tr><td class=x>no</td><td>yes</td></tr></table>",
         false, {"COLUMN0"}, {{"yes"}}},
        {"escapes and markup", d + "<table><tr><td>&lt;b&gt;&amp;lt;</td><td><b>x</b></td></tr></table>", false,
         {"COLUMN0", "COLUMN1"}, {{"<b>&amp;lt;", "<b>x</b>"}}},
        {"nested cells and rows", d + "<table><tr><td>a<td>b</td>c</td><tr><td>d</td></tr></tr></table>", false,
         {"COLUMN0", "COLUMN1"}, {{"a<td>b</td>c", "d"}}},
        {"a row without cells is empty", d + "<table><tr><th>h</th></tr><tr></tr><tr><td>1</td></tr></table>",
         false, {"h"}, {{""}, {"1"}}},
        {"header cells of data rows are ignored",
         d + "<table><tr><th>h</th></tr><tr><td>1</td><th>x</th><td>2</td></tr></table>", false, {"h", "COLUMN1"},
         {{"1", "2"}}},
        {"rows of other lengths", d + "<table><tr><td>1</td></tr><tr><td>2</td><td>3</td><td>4</td></tr></table>",
         false, {"COLUMN0", "COLUMN1", "COLUMN2"}, {{"1", "", ""}, {"2", "3", "4"}}},
        {"only the table element is read", d + "<td>out</td><table><tr><td>in</td></tr></table><tr><td>x</td></tr>",
         false, {"COLUMN0"}, {{"in"}}},
        {"no closing tag", d + "<table><tr><td>a</td></tr>", false, {}, {}},
        {"no end of the table tag", d + "<table id=x", false, {}, {}},
        {"a row that never closes", d + "<table><tr><td>a</td></tr><tr><td>b</td></table>", false, {"COLUMN0"},
         {{"a"}}},
        {"cells that never close", d + "<table><tr><td>a</td><td>b</tr></table>", false, {"COLUMN0"}, {{"a"}}},
    };
    for (const Case& c : cases) {
        // Each case starts from a one-column table with a comment, which the import must keep
        // while it rewrites the file.
        Load({"old"}, {{"v"}});
        t.SetCOMMENT("kept");
        TMemoryStream stream = StreamOf(c.document);
        ASSERT_TRUE(t.ImportHTMLFromStream(stream, c.names)) << c.label;
        EXPECT_EQ(NamesOf(t), c.expectedNames) << c.label;
        EXPECT_EQ(RowsOf(t), c.expectedRows) << c.label;
        EXPECT_EQ(t.GetCOMMENT(), "kept");
        EXPECT_EQ(gwtest::ReadAll(path), TableBytes(t)) << c.label;
    }
}

// The import gives the table that emptying it and then adding columns, rows and cells gives.
TEST_F(Io, HtmlImportEqualsTheTableBuiltByOperations) {
    const std::string doc = "<!DOCTYPE html><table><tr><th>name</th></tr><tr><td>a</td><td>bb</td></tr>"
                            "<tr><td>long value</td></tr></table>";
    TMOXDBEDIT imported(nullptr), reference(nullptr);
    // Both start at 4 columns by 3 rows with one filled cell, so the import must remove them
    // rather than merge with them.
    for (TMOXDBEDIT* table : {&imported, &reference}) {
        table->AddColumns(4, false);
        table->AddRows(3, false);
        table->SetCell(1, 1, "some text", false);
    }
    TMemoryStream stream = StreamOf(doc);
    ASSERT_TRUE(imported.ImportHTMLFromStream(stream, false));
    // The reference is emptied and grown one operation at a time: a column is added when a row
    // first needs it, and each header or data cell is set as it is met.
    reference.SetROWSCOUNT(0);
    reference.SetCOLUMNSCOUNT(0);
    reference.AddColumns(1, false);
    reference.SetCell(-1, 0, "name", false);
    reference.AddRows(1, false);
    reference.SetCell(0, 0, "a", false);
    reference.AddColumns(1, false);
    reference.SetCell(0, 1, "bb", false);
    reference.AddRows(1, false);
    reference.SetCell(1, 0, "long value", false);
    reference.Save("");
    EXPECT_EQ(TableBytes(imported), TableBytes(reference));
}

TEST_F(Io, RefusedHtmlDocumentsLeaveTheTable) {
    Load({"A"}, {{"a"}});
    const std::string table = TableBytes(t);
    // The doctype check accepts "<!DOCTYPE html>" and "<!doctype html>" (as the other HTML tests
    // show) but not "<!DOCTYPEhtml>", and empty input fails the same check.
    const std::string noDoctype = "it is not an HTML document: it does not begin with <!DOCTYPE html>";
    const struct {
        std::string document;
        std::string reason;
    } documents[] = {
        {"<html><table><tr><td>1</td></tr></table>", noDoctype},
        {"<!DOCTYPE html><tr><td>1</td></tr>", "the document holds no table"},
        {"<!DOCTYPEhtml><table></table>", noDoctype},
        {"", noDoctype},
    };
    for (const auto& [document, reason] : documents) {
        SCOPED_TRACE(document);
        TMemoryStream stream = StreamOf(document);
        fileio::ClearLastError();
        EXPECT_FALSE(t.ImportHTMLFromStream(stream, true));
        EXPECT_EQ(fileio::LastErrorText(), reason);
        fileio::ClearLastError();
        // The same document imported from a file gives the same reason and also leaves the table.
        EXPECT_FALSE(t.ImportFromFile(Write("in.html", document), "", "", true, HTML));
        EXPECT_EQ(fileio::LastErrorText(), reason);
        EXPECT_EQ(TableBytes(t), table);
    }
    // A document whose table would take the list past 2^31 bytes: 100000 columns and 6000 rows.
    std::string wide = "<!DOCTYPE html><table><tr>";
    for (int i = 0; i < 100000; ++i) wide += "<td></td>";
    wide += "</tr>";
    for (int i = 0; i < 6000; ++i) wide += "<tr><td>x</td></tr>";
    TMemoryStream stream = StreamOf(wide + "</table>");
    fileio::ClearLastError();
    EXPECT_FALSE(t.ImportHTMLFromStream(stream, false));
    EXPECT_EQ(fileio::LastErrorText(), "the table would be larger than a table can be");
    EXPECT_EQ(TableBytes(t), table);
}

TEST_F(Io, HtmlRoundTripsAreByteExact) {
    Load({"name", "a<b>", ""}, {{"x & y", "&amp;", ""}, {"", "1 < 2 > 0", "  padded  "}});
    for (bool names : {true, false}) {
        const std::string first = Exported(t, names, HTML);
        TMOXDBEDIT copy(nullptr);
        ASSERT_TRUE(copy.ImportFromFile(dir.file("export.out"), "", "", names, HTML));
        EXPECT_EQ(RowsOf(copy), RowsOf(t));
        if (names) {
            EXPECT_EQ(NamesOf(copy), NamesOf(t));
        }
        EXPECT_EQ(Exported(copy, names, HTML), first);
    }
}

// --- exports write whole files, never the table's own -------------------------------------------------

TEST_F(Io, ExportsReplaceWholeFilesButNeverTheTablesOwn) {
    // The table's own file under three names: the plain path, a path with "./", and a symbolic
    // link. All three are refused, and the file is unchanged.
    Load({"A"}, {{"a"}});
    const std::string before = gwtest::ReadAll(path);
    std::filesystem::create_symlink(path, dir.file("link.db"));
    for (const std::string& own : {path, dir.file("./t.db"), dir.file("link.db")}) {
        EXPECT_FALSE(t.ExportToFile(own, "", "", true, TSV)) << own;
        EXPECT_FALSE(t.ExportToFile(own, "", "", true, HTML)) << own;
        EXPECT_FALSE(t.ExportCellToFile(0, 0, own)) << own;
        EXPECT_EQ(gwtest::ReadAll(path), before);
    }
    // The old content is longer than the export, so leftover tail bytes would show if the file
    // were not replaced whole.
    const std::string out = Write("out.tsv", "a much longer old content than the export");
    EXPECT_TRUE(t.ExportToFile(out, "", "", true, TSV));
    EXPECT_EQ(gwtest::ReadAll(out), "A\na");
    // A format value other than TSV or HTML is refused and leaves the earlier export in place.
    EXPECT_FALSE(t.ExportToFile(out, "", "", true, static_cast<FILEFORMATS>(2)));
    EXPECT_EQ(gwtest::ReadAll(out), "A\na");
    // A missing parent directory fails the export.
    EXPECT_FALSE(t.ExportToFile(dir.file("missing/out.tsv"), "", "", true, TSV));
    // No temporary file stays behind.
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) entries += entry.exists() ? 1 : 0;
    // The three entries are t.db, link.db and out.tsv.
    EXPECT_EQ(entries, 3u);
}

// An export goes to its file in pieces as it is made: the file is byte for byte the stream
// form's text, and a failure at any change on the way leaves the old file and nothing beside.
TEST_F(Io, ExportsReachTheirFileInPiecesOrNotAtAll) {
    Rows rows;
    // 60000 rows, with the third cell in angle brackets so the HTML form has escapes to write.
    for (int r = 0; r < 60000; ++r)
        rows.push_back({"row " + std::to_string(r), std::string(r % 97, 'v'), "<" + std::to_string(r) + ">"});
    // 5 << 20 is 5242880 bytes.
    rows[30000][1] = std::string(5 << 20, 'w');  // one cell longer than a piece
    Load({"A", "B", "C"}, rows);
    const std::string out = Write("out.txt", "old export");
    // The entries present before the exports; any file left over from a failed run would change
    // this count.
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) entries += entry.exists() ? 1 : 0;
    for (const FILEFORMATS format : {TSV, HTML}) {
        TMemoryStream stream;
        if (format == TSV)
            t.ExportTSVToStream(stream, "", "", true);
        else
            t.ExportHTMLToStream(stream, true);
        const std::string text = BytesOf(stream);
        ASSERT_GT(text.size(), size_t{8} << 20);
        // The n-th file change fails with ENOSPC for n = 1, 2, and so on. Each run must either
        // succeed or leave the old content and no extra file, until a run completes before change
        // n is reached.
        for (int64_t n = 1;; ++n) {
            gwtest::WriteAll(out, "old export");
            fileio::FailNthChange(n, ENOSPC);
            const bool exported = t.ExportToFile(out, "", "", true, format);
            // If the run made at least n changes, the failure was injected during it.
            const bool fired = fileio::ChangeCount() >= n;
            fileio::FailNthChange(0, 0);
            size_t now = 0;
            for (const auto& entry : std::filesystem::directory_iterator(dir.path())) now += entry.exists() ? 1 : 0;
            EXPECT_EQ(now, entries) << "change " << n;
            if (!exported) {
                EXPECT_EQ(gwtest::ReadAll(out), "old export") << "change " << n;
                EXPECT_EQ(fileio::LastErrorText(), "no space left on the device") << "change " << n;
            }
            if (!fired) {
                ASSERT_TRUE(exported) << "change " << n;
                EXPECT_TRUE(gwtest::ReadAll(out) == text) << format;
                EXPECT_GT(n, 6) << "the text went to the file in one piece";  // a write, flush, rename and directory flush
                break;
            }
        }
    }
}

// Rows without columns are line breaks, and only them: no text of the rows' size is built.
TEST_F(Io, RowsWithoutColumnsExportAsLineBreaks) {
    TMOXDBEDIT empty(nullptr);
    // 9000001 rows and no columns; an export must not build a text of that many lines in one
    // piece.
    ASSERT_TRUE(empty.AddRows(9000001, false));
    const std::string tsv = Exported(empty, false, TSV, "", "\r\n");
    // Without names and with CR LF, 9000001 lines have 9000000 two-byte breaks, 18000000 bytes.
    EXPECT_EQ(tsv.size(), 18000000u);
    EXPECT_EQ(tsv.find_first_not_of("\r\n"), std::string::npos);
    // No doubled LF, so every LF follows a CR.
    EXPECT_EQ(tsv.find("\n\n"), std::string::npos);
    // With names and LF, the empty header line adds one more line, giving 9000001 breaks.
    EXPECT_EQ(Exported(empty, true, TSV).size(), 9000001u);
    EXPECT_EQ(Exported(empty, true, HTML),
              "<!DOCTYPE html>\n<html>\n<style>table, th, td {border:1px solid;}</style>\n<body>\n</body>\n</html>\n");
}

// Every whole-file write of the table refuses a file the user may not write, with the
// reason, and leaves it and the table as they were; another user's file that the user may
// write keeps its owner.
TEST_F(Io, WholeFileWritesRefuseFilesTheUserMayNotWrite) {
    using gwtest::kOtherUid;
    using gwtest::kUserUid;
    // The shared directory is one where other users can create files; mine belongs to the test
    // user.
    const std::filesystem::path shared = dir.path() / "shared", mine = dir.path() / "mine";
    gwtest::MakeSharedDirectory(shared);
    std::filesystem::create_directories(mine);
    gwtest::GiveTo(mine, kUserUid);
    const std::string table = (mine / "t.db").string(), ro = (mine / "ro.out").string();
    const std::string othersRo = (shared / "other.out").string(), othersRw = (shared / "other-rw.out").string();
    const std::string fixture = DbFileBytes(gwtest::TableItems(BuiltInBytes(), {"A"}, {{"a"}}));
    gwtest::WriteAll(table, fixture);
    gwtest::GiveTo(table, kUserUid);
    ::chmod(table.c_str(), 0444);
    // ro is the user's own file at 0444; othersRo is another user's file at 0644, which the user
    // may not write; othersRw is another user's file at 0666, which the user may write.
    for (const auto& [name, owner, mode] : {std::tuple{ro, kUserUid, 0444}, std::tuple{othersRo, kOtherUid, 0644},
                                            std::tuple{othersRw, kOtherUid, 0666}}) {
        gwtest::WriteAll(name, "old");
        gwtest::GiveTo(name, owner);
        ::chmod(name.c_str(), static_cast<mode_t>(mode));
    }
    const uid_t other = gwtest::EffectiveTestUid(kOtherUid);
    // The lambda runs as the test user, and its string is the first failed check, or "" when all
    // pass.
    const std::string result = gwtest::RunAsUser(kUserUid, [&]() -> std::string {
        TMOXDBEDIT held(nullptr);
        if (!held.OpenFile(table, false, true)) return "open";
        auto refused = [](bool ok) { return !ok && fileio::LastErrorText() == "permission denied"; };
        // A table held in memory on its 0444 file: the edit fails and the table stays.
        if (!refused(held.SetCell(0, 0, "changed", true))) return "the edit was not refused";
        if (held.GetRawCell(0, 0) != "a" || gwtest::ReadAll(table) != fixture) return "the edit changed something";
        std::vector<std::string> targets = {ro};
        // The other user's file is a target only when users can actually be switched.
        if (gwtest::CanSwitchUsers()) targets.push_back(othersRo);
        for (const std::string& target : targets) {
            if (!refused(held.Save(target))) return target + ": Save As";
            if (!refused(held.ExportToFile(target, "", "", true, TSV))) return target + ": TSV export";
            if (!refused(held.ExportToFile(target, "", "", true, HTML))) return target + ": HTML export";
            if (!refused(held.ExportCellToFile(0, 0, target))) return target + ": cell file";
            if (gwtest::ReadAll(target) != "old") return target + ": changed";
        }
        // A refused Save As must not move the table to the target name.
        if (held.GetFileName() != table) return "the table took another name";
        if (gwtest::CanSwitchUsers()) {
            if (!held.ExportToFile(othersRw, "", "", true, TSV)) return "writable file: " + fileio::LastErrorText();
            if (gwtest::ReadAll(othersRw) != "A\na") return "writable file: not written";
        }
        return "";
    });
    EXPECT_EQ(result, "");
    // The writable file still belongs to the other user after the export, so it was written
    // without its owner changing.
    struct stat st {};
    ASSERT_EQ(::stat(othersRw.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, other);
    EXPECT_EQ(gwtest::ReadAll(othersRo), "old");
}

// A link that another user planted in a shared directory at the name a user saves or exports
// to is not followed: the user's file behind it stays, and a dangling one makes no file.
TEST_F(Io, LinksPlantedByAnotherUserInASharedDirectoryAreNotFollowed) {
    using gwtest::kOtherUid;
    using gwtest::kUserUid;
    if (!gwtest::CanSwitchUsers()) GTEST_SKIP() << "needs a second user";
    const std::filesystem::path shared = dir.path() / "shared", mine = dir.path() / "mine";
    gwtest::MakeSharedDirectory(shared);
    std::filesystem::create_directories(mine);
    gwtest::GiveTo(mine, kUserUid);
    const std::string secret = (mine / "private.db").string(), chosen = (mine / "chosen.db").string();
    gwtest::WriteAll(secret, "secret");
    gwtest::GiveTo(secret, kUserUid);
    const std::string toSecret = (shared / "save.db").string(), dangling = (shared / "new.db").string();
    // toSecret points at the user's private file; dangling points at a file that does not exist
    // yet in the user's own directory.
    ASSERT_EQ(::symlink(secret.c_str(), toSecret.c_str()), 0);
    ASSERT_EQ(::symlink(chosen.c_str(), dangling.c_str()), 0);
    // lchown changes the links themselves, not their targets, to the other user.
    ASSERT_EQ(::lchown(toSecret.c_str(), kOtherUid, kOtherUid), 0);
    ASSERT_EQ(::lchown(dangling.c_str(), kOtherUid, kOtherUid), 0);
    const std::string result = gwtest::RunAsUser(kUserUid, [&]() -> std::string {
        for (const std::string& name : {toSecret, dangling}) {
            TMOXDBEDIT table(nullptr);
            table.AddColumns(1, false);
            table.AddRows(1, false);
            if (table.Save(name) || table.ExportToFile(name, "", "", true, TSV) ||
                table.ExportToFile(name, "", "", true, HTML) || table.ExportCellToFile(0, 0, name))
                return name + ": followed";
            if (fileio::LastErrorText() != "permission denied") return name + ": " + fileio::LastErrorText();
            // The SAVE command reports "ERROR!" for the same refusal.
            if (table.ExecuteCommand("SAVE(" + name + ")") != "ERROR!") return name + ": SAVE followed";
        }
        return "";
    });
    EXPECT_EQ(result, "");
    EXPECT_EQ(gwtest::ReadAll(secret), "secret");
    // No file was created through the dangling link, and both links are still in place.
    EXPECT_FALSE(std::filesystem::exists(chosen));
    EXPECT_TRUE(std::filesystem::is_symlink(toSecret));
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
}

// --- directory form ------------------------------------------------------------------------------------

TEST_F(Io, DirectoryRoundTripReadsTheWholeHeader) {
    Load({"A", "B"}, {{"1", "2"}, {"3", "4"}});
    t.SetCOMMENT("comment");
    t.SetLINETHICKNESS(3);
    t.SetCOMMENTPOSITION(1);
    const std::string out = dir.file("items");
    // The directory must exist beforehand; the export writes one file per item, named by its
    // index.
    ASSERT_TRUE(CreateDir(out));
    ASSERT_TRUE(t.ExportToDirectory(out));
    // In this 2 by 2 table item 17 holds the first name and item 26 the last cell.
    EXPECT_EQ(gwtest::ReadAll(out + "/17"), "A");
    EXPECT_EQ(gwtest::ReadAll(out + "/26"), "4");

    TMOXDBEDIT copy(nullptr);
    // The copy, read back from the items, must save to the same image, header included.
    ASSERT_TRUE(copy.ImportFromDirectory(out));
    EXPECT_EQ(TableBytes(copy), TableBytes(t));
    EXPECT_EQ(copy.GetCOMMENT(), "comment");
    EXPECT_EQ(copy.GetLINETHICKNESS(), 3);
    EXPECT_EQ(copy.GetROWSCOUNT(), 2);
    EXPECT_EQ(copy.GetImageHeight(), t.GetImageHeight());  // the comment image was rendered again
    EXPECT_EQ(BytesOf(copy.CommentBitmap), BytesOf(t.CommentBitmap));
}

TEST_F(Io, DirectoryImportChecksTheTableFirst) {
    Load({"A"}, {{"a"}});
    const std::string before = gwtest::ReadAll(path);
    const std::string table = TableBytes(t);
    // Writes the given items as the files 0, 1, 2 and so on, and returns the directory.
    auto writeItems = [&](const std::string& name, const std::vector<std::string>& items) {
        const std::string d = dir.file(name);
        CreateDir(d);
        for (size_t i = 0; i < items.size(); ++i) gwtest::WriteAll(d + "/" + std::to_string(i), items[i]);
        return d;
    };
    // The 17 default header items; item 10 is the column count, as the refusal texts name it.
    std::vector<std::string> header = gwtest::DefaultHeaderItems(BuiltInBytes());
    std::vector<std::string> tooManyColumns = header;
    // The count claims two columns, but items follow for only one.
    tooManyColumns[10] = Le32(2);
    tooManyColumns.insert(tooManyColumns.end(), {"A", Le32(10), "\x01"});
    std::vector<std::string> negativeColumns = header;
    // A count of -1 as four bytes, and below, a count only one byte long; all three must fail the
    // same fit check.
    negativeColumns[10] = Le32(static_cast<uint32_t>(-1));
    std::vector<std::string> shortCount = header;
    shortCount[10] = "\x01";
    const std::string withDirectory = writeItems("dir-item", header);
    // Item 5 is replaced by a directory of the same name.
    std::filesystem::remove(withDirectory + "/5");
    CreateDir(withDirectory + "/5");
    const std::string columnsDoNotFit = "its column count (item 10) does not fit its items";
    const struct {
        std::string input;
        std::string reason;
    } inputs[] = {
        {dir.file("missing"), "no such file or directory"},
        {writeItems("none", {}), "it holds no item files (named 0, 1, 2 and so on)"},
        {writeItems("ten", std::vector<std::string>(header.begin(), header.begin() + 10)),
         "it holds the item files 0 to 9, fewer than the 17 of a table's header"},
        {writeItems("too-many-columns", tooManyColumns), columnsDoNotFit},
        {writeItems("negative-columns", negativeColumns), columnsDoNotFit},
        {writeItems("short-count", shortCount), columnsDoNotFit},
        {withDirectory, "its item 5 is not a regular file"},
        {path, "it is not a directory"},
    };
    for (const auto& [input, reason] : inputs) {
        SCOPED_TRACE(input);
        fileio::ClearLastError();
        EXPECT_FALSE(t.ImportFromDirectory(input));
        EXPECT_EQ(fileio::LastErrorText(), reason);
        EXPECT_EQ(TableBytes(t), table);
        EXPECT_EQ(gwtest::ReadAll(path), before);
    }

    // Item 10 of 0: no columns and no rows; a damaged font record reads as the built-in font.
    std::vector<std::string> empty = header;
    // A damaged font record and an extra item after the header still import: the line height 17
    // comes from the built-in font, and the table's file holds exactly these items, the extra one
    // included.
    empty[8] = "not a font";
    empty.push_back("stray item");
    ASSERT_TRUE(t.ImportFromDirectory(writeItems("empty", empty)));
    EXPECT_EQ(t.GetCOLUMNSCOUNT(), 0);
    EXPECT_EQ(t.GetROWSCOUNT(), 0);
    EXPECT_EQ(t.GetLineHeight(), 17);
    EXPECT_EQ(gwtest::DbFileItems(gwtest::ReadAll(path)), empty);
}

// The export answers success only once its files are on the disk: a failed flush fails it.
TEST_F(Io, DirectoryExportFlushesItsFilesBeforeItAnswers) {
    Load({"A", "B"}, {{"1", "2"}});
    const std::string out = dir.file("items");
    ASSERT_TRUE(CreateDir(out));
    // The counter is reset, so one clean export shows how many file changes a whole export makes.
    fileio::ResetChangeCount();
    ASSERT_TRUE(t.ExportToDirectory(out));
    const int64_t changes = fileio::ChangeCount();
    for (const int64_t n : {changes - 1, changes}) {  // the file system's flush, the directory's
        fileio::FailNthChange(n, EIO);
        EXPECT_FALSE(t.ExportToDirectory(out)) << n;
        fileio::FailNthChange(0, 0);
        // The failure of either flush is reported with its own error code, EIO.
        EXPECT_EQ(fileio::LastError(), EIO) << n;
    }
    // The items written are still whole; item 18 holds the fixture's width value 10.
    EXPECT_EQ(gwtest::ReadAll(out + "/18"), Le32(10));
}

TEST_F(Io, DirectoryExportNeverWritesTheTablesOwnFile) {
    // The table's own file is named "3", the name of an item, inside the temp directory, so
    // exporting into that directory would write over it; the export is refused and the file stays.
    const std::string own = dir.file("3");
    gwtest::WriteAll(own, DbFileBytes(gwtest::TableItems(BuiltInBytes(), {"A"}, {})));
    ASSERT_TRUE(t.OpenFile(own, false, true));
    const std::string before = gwtest::ReadAll(own);
    EXPECT_FALSE(t.ExportToDirectory(dir.path().string()));
    EXPECT_EQ(gwtest::ReadAll(own), before);
    // A missing directory is refused as well.
    EXPECT_FALSE(t.ExportToDirectory(dir.file("missing")));
}

// --- cell files ----------------------------------------------------------------------------------------

TEST_F(Io, CellFilesCarryTheStoredBytes) {
    // A NUL, a 0xFF byte and CR LF, so any text conversion would show up.
    const std::string bytes("\x00\xFF\r\nx", 5);
    Load({"A", "B"}, {{bytes, "b"}});
    const std::string cell = dir.file("cell.bin");
    // Row -1 (the names), row 1 and column 2 lie outside the one-row, two-column table; each is
    // refused, and no file is made.
    EXPECT_FALSE(t.ExportCellToFile(-1, 0, cell));
    EXPECT_FALSE(t.ExportCellToFile(1, 0, cell));
    EXPECT_FALSE(t.ExportCellToFile(0, 2, cell));
    EXPECT_FALSE(FileExists(cell));
    ASSERT_TRUE(t.ExportCellToFile(0, 0, cell));
    EXPECT_EQ(gwtest::ReadAll(cell), bytes);
    // The cell file's bytes go unchanged into another cell, and the table's file is rewritten at
    // once.
    ASSERT_TRUE(t.ImportCellFromFile(0, 1, cell));
    EXPECT_EQ(t.GetRawCell(0, 1), bytes);
    EXPECT_EQ(gwtest::ReadAll(path), TableBytes(t));  // flushed
    // Refused imports: the names row, a missing file and a directory; the cell keeps its bytes.
    EXPECT_FALSE(t.ImportCellFromFile(-1, 0, cell));
    EXPECT_FALSE(t.ImportCellFromFile(0, 0, dir.file("missing")));
    EXPECT_FALSE(t.ImportCellFromFile(0, 0, dir.path().string()));
    EXPECT_EQ(t.GetRawCell(0, 0), bytes);
}

// --- row data and line values --------------------------------------------------------------------------

TEST_F(Io, RowDataAppendsOneRow) {
    struct Case {
        std::string data;
        bool added;
        Names names;
        Rows rows;
    };
    // Each field is written as "length,text;", the length counted in bytes: "2,a,;" takes "a,"
    // with its comma. A length past the end takes the rest, even a huge one; a length that is not
    // a number gives empty cells; more fields than columns add a COLUMNn column; without any comma
    // no row is added.
    const Case cases[] = {
        {"1,a;1,b;1,c;", true, {"A", "B", "COLUMN2"}, {{"x", "y", ""}, {"a", "b", "c"}}},
        {"1,a;", true, {"A", "B"}, {{"x", "y"}, {"a", ""}}},
        {"3,abc;0,;2,de;", true, {"A", "B", "COLUMN2"}, {{"x", "y", ""}, {"abc", "", "de"}}},
        {"2,a,;1,b;", true, {"A", "B"}, {{"x", "y"}, {"a,", "b"}}},
        {"x,abc;", true, {"A", "B"}, {{"x", "y"}, {"", ""}}},
        {"10,abc", true, {"A", "B"}, {{"x", "y"}, {"abc", ""}}},  // past the end: the rest
        {"1,a;99999999999999999999,bc", true, {"A", "B"}, {{"x", "y"}, {"a", "bc"}}},
        {"1,a", true, {"A", "B"}, {{"x", "y"}, {"a", ""}}},
        {"", false, {"A", "B"}, {{"x", "y"}}},
        {"5", false, {"A", "B"}, {{"x", "y"}}},
        {"abc", false, {"A", "B"}, {{"x", "y"}}},
    };
    for (const Case& c : cases) {
        Load({"A", "B"}, {{"x", "y"}});
        EXPECT_EQ(t.AddRowFromData(c.data, true), c.added) << c.data;
        EXPECT_EQ(NamesOf(t), c.names) << c.data;
        EXPECT_EQ(RowsOf(t), c.rows) << c.data;
        // 17 header items plus, per column, one item per row and three more.
        EXPECT_EQ(t.ItemList->GetCOUNT(), 17 + (c.rows.size() + 3) * c.names.size()) << c.data;
        EXPECT_EQ(gwtest::ReadAll(path), TableBytes(t)) << c.data;
    }
    // An automatic column is measured again.
    TMOXDBEDIT table(nullptr);
    table.AddColumns(1, false);
    ASSERT_TRUE(table.AddRowFromData("20,a very long value!;", false));
    EXPECT_EQ(table.GetColumnWidth(0, false), -table.MeasureColumnWidth(0));
}

TEST_F(Io, LineValuesOfOneColumnOrRow) {
    Load({"A", "B"}, {{"a", ""}, {"b", "x"}});
    TStringList list;
    struct Case {
        int32_t index;
        bool isColumn, skipEmpty, ok;
        std::vector<std::string> values;
    };
    // Column 1 holds "" and "x", and row 0 holds "a" and "". skipEmpty drops the empty values; an
    // index past the last column or row, or -1, is refused and gives an empty list.
    const Case cases[] = {
        {1, true, true, true, {"x"}},   {1, true, false, true, {"", "x"}}, {0, false, false, true, {"a", ""}},
        {0, false, true, true, {"a"}},  {2, true, false, false, {}},       {2, false, false, false, {}},
        {-1, true, false, false, {}},
    };
    for (const Case& c : cases) {
        // A stale entry before each call shows that the call replaces the list rather than
        // appending to it.
        list.Add("stale");
        EXPECT_EQ(t.GetLineValues(c.index, c.isColumn, c.skipEmpty, list), c.ok);
        EXPECT_EQ(list.Lines(), c.values);
    }
    // A column with no rows has no values and is refused as well.
    Load({"A"}, {});
    EXPECT_FALSE(t.GetLineValues(0, true, false, list));
}

}  // namespace
