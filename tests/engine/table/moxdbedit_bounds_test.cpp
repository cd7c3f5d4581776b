// Work bounded before it starts: requests whose result cannot fit the item list are refused
// before anything is built, large ones that fit are built in one pass and give what the same
// work done step by step gives, formulas share one lookup of their dependencies and priority
// values per operation, and an operation asked not to flush writes nothing.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/formulas/expressions.h"
#include "engine/table/moxdbedit.h"
#include "platform/fileio.h"
#include "tests/engine/table/wholemeasure.h"
#include "tests/support/tablebytes.h"
#include "tests/support/tempdir.h"

namespace {

using gwtest::ReadAll;
using gwtest::TableBytes;
using gwtest::TempDir;

// A table of the given columns and rows, every cell holding a text of its own length.
void Fill(TMOXDBEDIT& table, int32_t columns, int32_t rows) {
    ASSERT_TRUE(table.AddColumns(columns, false));
    ASSERT_TRUE(table.AddRows(rows, false));
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c)
            ASSERT_TRUE(table.SetCell(r, c, std::string(static_cast<size_t>(1 + (r * 7 + c * 3) % 11), 'a' + c % 26), false));
}

// Every automatic width is what a whole measure of its column's shown texts gives.
void ExpectMeasuredWidths(TMOXDBEDIT& table) {
    for (int32_t c = 0; c < table.GetCOLUMNSCOUNT(); ++c) {
        const int32_t stored = table.GetColumnWidth(c, false);
        if (stored >= 0) continue;
        ASSERT_EQ(stored, -gwtest::WholeMeasure(table, c)) << "column " << c;
    }
}

// Requests whose tables could never be one list are refused at once, and nothing changes.
TEST(Bounds, RequestsThatCannotFitAreRefusedBeforeAnythingIsBuilt) {
    TMOXDBEDIT table(nullptr);
    Fill(table, 2, 1000);
    const std::string before = TableBytes(table);
    const std::string longData = [] {
        std::string data;
        for (int i = 0; i < 600000; ++i) data += "0,;";
        return data;
    }();
    const struct {
        const char* what;
        std::string command;
        std::string answer;
    } cases[] = {
        // 10^9 items: a size header of 4 GB.
        {"a million columns on 1000 rows", "ADDCOLUMNS(1000000)", "ERROR!"},
        {"as many columns as can be counted", "ADDCOLUMNS(2147483645)", "ERROR!"},
        {"inserted columns", "INSERTCOLUMNS(1,600000)", "ERROR!"},
        {"rows of two columns", "ADDROWS(300000000)", "ERROR!"},
        {"inserted rows", "INSERTROWS(5,300000000)", "ERROR!"},
        {"rows past the count", "ADDROWS(2147483647)", "ERROR!"},
        // 600,000 new columns of 1003 items each; the command always answers ''.
        {"a row of 600,000 fields", "ADDROWFROMDATA(" + longData + ")", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(table.ExecuteCommand(c.command), c.answer);
        EXPECT_EQ(table.GetCOLUMNSCOUNT(), 2);
        EXPECT_EQ(table.GetROWSCOUNT(), 1000);
        EXPECT_EQ(TableBytes(table), before);
    }
    EXPECT_FALSE(table.AddRowFromData(longData, true));
}

// Rows that do not all fit are refused whole by InsertRows as by AddRows, also where only
// the row count limits them.
TEST(Bounds, RowsThatDoNotAllFitAreRefusedWhole) {
    TMOXDBEDIT table(nullptr);
    const int32_t most = std::numeric_limits<int32_t>::max();
    ASSERT_TRUE(table.AddRows(most - 5, true));
    const std::string before = TableBytes(table);
    EXPECT_FALSE(table.InsertRows(0, 10, true));
    EXPECT_FALSE(table.AddRows(10, true));
    EXPECT_EQ(table.GetROWSCOUNT(), most - 5);
    EXPECT_TRUE(table.InsertRows(3, 5, true));
    EXPECT_EQ(table.GetROWSCOUNT(), most);
    EXPECT_FALSE(table.InsertRows(0, 1, true));
    EXPECT_EQ(TableBytes(table), before);
}

// Many columns at once give the same table, byte for byte, as one column at a time: names
// from the position as given, the widths measured on the names and the empty cells.
TEST(Bounds, ManyColumnsAtOnceEqualOneAtATime) {
    const struct {
        std::string prefix;
        int32_t position, count;
    } cases[] = {{"COLUMN", 3, 120}, {"C", 1, 40}, {"[t]", -15, 30}, {"", 95, 12}, {"x", 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix + " at " + std::to_string(c.position));
        TMOXDBEDIT atOnce(nullptr), stepwise(nullptr);
        for (TMOXDBEDIT* table : {&atOnce, &stepwise}) {
            Fill(*table, 3, 25);
            table->SetLINETHICKNESS(2);
            table->SetMAXCELLCHARACTERS(4);
        }
        ASSERT_TRUE(atOnce.InsertNamedColumns(c.prefix, c.position, c.count, true));
        // One column at a time at the clamped place, the last first, each named as the whole
        // request names it.
        const int32_t p = std::clamp(c.position, 0, 3);
        for (int32_t k = c.count - 1; k >= 0; --k) {
            ASSERT_TRUE(stepwise.InsertNamedColumns("tmp", p, 1, true));
            ASSERT_TRUE(stepwise.RenameColumn(p, c.prefix + std::to_string(c.position + k)));
        }
        EXPECT_EQ(TableBytes(atOnce), TableBytes(stepwise));
        ExpectMeasuredWidths(atOnce);
        // The kept measures follow later edits as a whole measure would.
        ASSERT_TRUE(atOnce.SetCell(4, p, "a much wider text than any name", true));
        ExpectMeasuredWidths(atOnce);
    }
    // ADDCOLUMNS on a table of 100 rows: 20,000 columns in one pass.
    TMOXDBEDIT wide(nullptr);
    Fill(wide, 1, 100);
    EXPECT_EQ(wide.ExecuteCommand("ADDCOLUMNS(20000)"), "");
    ASSERT_EQ(wide.GetCOLUMNSCOUNT(), 20001);
    EXPECT_EQ(wide.GetCell(-1, 20000), "COLUMN20000");
    EXPECT_EQ(wide.GetCell(99, 20000), "");
    EXPECT_EQ(wide.ItemList->GetCOUNT(), 17u + 3u * 20001u + 100u * 20001u);
    ExpectMeasuredWidths(wide);
}

// A row with more fields than columns adds the columns and the row in one unit, as the
// column count setter and the row would.
TEST(Bounds, RowDataWithManyFieldsAddsItsColumnsAtOnce) {
    TMOXDBEDIT table(nullptr), expected(nullptr);
    for (TMOXDBEDIT* t : {&table, &expected}) Fill(*t, 2, 30);
    std::string data;
    std::vector<std::string> values;
    for (int i = 0; i < 3000; ++i) {
        values.push_back(std::string(static_cast<size_t>(i % 9), 'v'));
        data += std::to_string(values.back().size()) + "," + values.back() + ";";
    }
    ASSERT_TRUE(table.AddRowFromData(data, true));
    ASSERT_TRUE(expected.SetCOLUMNSCOUNT(3000));
    ASSERT_TRUE(expected.AddRows(1, true));
    for (int32_t c = 0; c < 3000; ++c) ASSERT_TRUE(expected.SetCell(30, c, values[static_cast<size_t>(c)], true));
    EXPECT_EQ(TableBytes(table), TableBytes(expected));
    ExpectMeasuredWidths(table);
}

// An import of a line of many fields builds its table with widths as a whole measure gives
// them, with few rows and with many, keeping the kept columns' widths and types.
TEST(Bounds, WideAndLongImportsMeasureEveryAutomaticColumn) {
    TempDir dir;
    const struct {
        int32_t columns, rows;
    } shapes[] = {{100001, 1}, {5, 1100}, {40, 3}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.columns) + " x " + std::to_string(shape.rows));
        std::string tsv;
        for (int32_t r = 0; r < shape.rows; ++r) {
            if (r > 0) tsv += "\n";
            for (int32_t c = 0; c < shape.columns; ++c) {
                if (c > 0) tsv += "\t";
                if ((r + c) % 3 == 0) tsv += std::string(static_cast<size_t>((r * 5 + c) % 13), 'm');
            }
        }
        gwtest::WriteAll(dir.file("in.tsv"), tsv);
        TMOXDBEDIT table(nullptr);
        Fill(table, 3, 2);
        ASSERT_TRUE(table.SetColumnWidth(1, 33));
        ASSERT_TRUE(table.SetDEVELOPERVISUALIZATIONMODE(false));
        ASSERT_TRUE(table.SetColumnType(2, ColumnInterpret));
        ASSERT_TRUE(table.ImportFromFile(dir.file("in.tsv"), "", "", false, TSV));
        ASSERT_EQ(table.GetCOLUMNSCOUNT(), shape.columns);
        ASSERT_EQ(table.GetROWSCOUNT(), shape.rows);
        EXPECT_EQ(table.GetColumnWidth(1, false), 33);
        EXPECT_EQ(table.GetColumnType(2), ColumnInterpret);
        ExpectMeasuredWidths(table);
    }
}

// Counts the directory opens under a tree, as a walk of it does them.
class TDirectoryOpens {
public:
    explicit TDirectoryOpens(const std::vector<std::string>& directories) {
        fd_ = inotify_init1(IN_NONBLOCK);
        for (const std::string& d : directories) inotify_add_watch(fd_, d.c_str(), IN_OPEN);
    }
    ~TDirectoryOpens() {
        if (fd_ >= 0) close(fd_);
    }
    bool Ready() const { return fd_ >= 0; }
    // Opens of the watched directories themselves since the last call.
    int Take() {
        int opens = 0;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & IN_OPEN) && (event->mask & IN_ISDIR) && event->len == 0) ++opens;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opens;
    }

private:
    int fd_ = -1;
};

// A formula column whose references reach tables through "***": one operation (an edit that
// re-measures the whole column, a rendering, a search) walks the tree once, not once per row,
// and every row still gets its value.
TEST(Bounds, DependencyTreeIsWalkedOncePerOperation) {
    TempDir dir;
    const std::string root = dir.file("tree");
    std::vector<std::string> directories{root};  // each directory of the tree once
    for (int i = 0; i < 12; ++i) {
        const std::string sub = root + "/s" + std::to_string(i % 4) + "/t" + std::to_string(i);
        std::filesystem::create_directories(sub);
        if (i < 4) directories.push_back(root + "/s" + std::to_string(i));
        directories.push_back(sub);
        TMOXDBEDIT dependency(nullptr);
        ASSERT_TRUE(dependency.NewDatabase(sub + "/d" + std::to_string(i) + ".db"));
        ASSERT_TRUE(dependency.AddColumns(1, true));
        ASSERT_TRUE(dependency.RenameColumn(0, i == 11 ? "rate [z]" : "other"));
        ASSERT_TRUE(dependency.AddRows(3, true));
        for (int32_t r = 0; r < 3; ++r) ASSERT_TRUE(dependency.SetCell(r, 0, std::to_string(10 * (r + 1)), true));
    }
    constexpr int32_t rows = 40;
    TMOXDBEDIT table(nullptr);
    ASSERT_TRUE(table.AddColumns(1, true));
    ASSERT_TRUE(table.AddRows(rows, true));
    for (int32_t r = 0; r < rows; ++r) ASSERT_TRUE(table.SetCell(r, 0, "[z]+" + std::to_string(r), false));
    ASSERT_TRUE(table.SetDEVELOPERVISUALIZATIONMODE(false));
    ASSERT_TRUE(table.SetDEPENDENCIES(root + "/***"));

    TDirectoryOpens opens(directories);
    ASSERT_TRUE(opens.Ready());
    // The type change measures all rows of the now computed column.
    ASSERT_TRUE(table.SetColumnType(0, ColumnInterpret));
    EXPECT_EQ(opens.Take(), static_cast<int>(directories.size())) << "one walk for the whole column";
    ASSERT_EQ(table.GetCell(0, 0), "+10");
    ASSERT_EQ(table.GetCell(39, 0), "+69");  // the dependency's last row serves the later ones
    opens.Take();
    EXPECT_EQ(table.ExecuteCommand("EDITCELL(1,0,[z]*2)"), "");
    EXPECT_LE(opens.Take(), static_cast<int>(directories.size()));
    EXPECT_EQ(table.GetCell(1, 0), "+40");
    opens.Take();
    table.RenderTable(200, 20 * 19, 0, 0);
    EXPECT_EQ(opens.Take(), static_cast<int>(directories.size())) << "one walk for the visible cells";
    EXPECT_EQ(table.FindRowByValue("+67", 0, false), 37);
    EXPECT_EQ(opens.Take(), static_cast<int>(directories.size()));
}

// Priority values are evaluated once per operation and their numbers stand in for them where
// the result is the same: every shown value equals the evaluation of the formula with the
// values' texts put in, over formulas and values of many shapes.
TEST(Bounds, EvaluatedPriorityValuesGiveWhatTheirTextsGive) {
    std::mt19937 random(1234);
    auto pick = [&](std::initializer_list<const char*> options) {
        std::uniform_int_distribution<size_t> d(0, options.size() - 1);
        return std::string(options.begin()[d(random)]);
    };
    // Small expressions with the evaluator's quirks: signs in runs, functions, blanks,
    // brackets unbalanced now and then, intervals.
    std::function<std::string(int)> expression = [&](int depth) -> std::string {
        std::string out;
        const int terms = 1 + static_cast<int>(random() % 3);
        for (int t = 0; t < terms; ++t) {
            if (t > 0) out += pick({"+", "-", "*", "/", "--", "+-", "-+-", " + ", "*-"});
            const int kind = static_cast<int>(random() % 8);
            if (kind == 0 && depth < 3)
                out += "(" + expression(depth + 1) + ")";
            else if (kind == 1 && depth < 3)
                out += pick({"abs", "sindeg", "log", "cosrad"}) + ("(" + expression(depth + 1) + ")");
            else if (kind == 2)
                out += pick({"-", "+", "--"}) + std::to_string(random() % 100);
            else if (kind == 3)
                out += pick({"(1,5)", "[2,]", "0.5", "1E3", " 7 ", "007", "(", ")", "x"});
            else
                out += std::to_string(random() % 1000) + pick({"", ".25", "e-2"});
        }
        return out;
    };
    TMOXDBEDIT table(nullptr);
    constexpr int32_t rows = 1500;
    ASSERT_TRUE(table.AddColumns(2, true));
    ASSERT_TRUE(table.RenameColumn(1, "n [n]"));
    ASSERT_TRUE(table.AddRows(rows, true));
    std::string priorities;
    for (int k = 0; k < 6; ++k) priorities += "[p" + std::to_string(k) + "]=" + pick({"", "~", "="}) + expression(0) + ";";
    priorities += "[q(+5)]=1000;[long]=" + std::string(20000, '1') + "+1;";
    ASSERT_TRUE(table.SetPRIORITYVALUES(priorities));
    for (int32_t r = 0; r < rows; ++r) {
        std::string formula = expression(1);
        const int refs = 1 + static_cast<int>(random() % 3);
        for (int k = 0; k < refs; ++k) {
            const std::string ref = pick({"[p0]", "[p1]", "[p2]", "[p3]", "[p4]", "[p5]", "[n]", "[q[p1]]", "[long]"});
            formula.insert(random() % (formula.size() + 1), pick({"", "-", "*", "("}) + ref + pick({"", "+1", ")", ","}));
        }
        ASSERT_TRUE(table.SetCell(r, 0, formula, false));
        ASSERT_TRUE(table.SetCell(r, 1, expression(2), false));
    }
    ASSERT_TRUE(table.SetDEVELOPERVISUALIZATIONMODE(false));
    ASSERT_TRUE(table.SetColumnType(0, ColumnInterpret));
    int evaluated = 0;
    for (int32_t r = 0; r < rows; ++r) {
        std::string text = table.GetRawCell(r, 0);
        std::string expected;
        if (table.InterpretText(text, r) && EvaluateExpression(text)) expected = text;
        evaluated += !expected.empty();
        ASSERT_EQ(table.GetCell(r, 0), expected) << "row " << r << ": " << table.GetRawCell(r, 0);
    }
    EXPECT_GT(evaluated, rows / 20) << "the cases reach the evaluation";
    // The same within one operation, whose lookups are shared by all rows.
    TStringList values;
    ASSERT_TRUE(table.GetLineValues(0, true, false, values));
    for (int32_t r = 0; r < rows; ++r) ASSERT_EQ(values[r], table.GetCell(r, 0)) << "row " << r;
}

// An operation asked not to flush writes nothing, also through the automatic widths it
// measures again; the next flush writes its width changes with the rest.
TEST(Bounds, OperationsWithoutFlushWriteNothing) {
    TempDir dir;
    const std::string name = dir.file("t.db");
    {
        TMOXDBEDIT maker(nullptr);
        ASSERT_TRUE(maker.NewDatabase(name));
        Fill(maker, 3, 20);
        ASSERT_TRUE(maker.Save(""));
    }
    const struct {
        const char* what;
        std::function<bool(TMOXDBEDIT&)> run;
    } cases[] = {
        {"cell edits", [](TMOXDBEDIT& t) {
             for (int32_t r = 0; r < 20; ++r)
                 if (!t.SetCell(r, 1, std::string(static_cast<size_t>(20 + r), 'w'), false)) return false;
             return true;
         }},
        {"a cell from a stream", [](TMOXDBEDIT& t) {
             TMemoryStream stream;
             stream.Write("a wider text than before", 24);
             return t.SetCellFromStream(2, 0, stream, false);
         }},
        {"a name", [](TMOXDBEDIT& t) { return t.SetCell(-1, 2, "a long column name", false); }},
        {"columns", [](TMOXDBEDIT& t) { return t.AddColumns(2, false) && t.InsertNamedColumns("NEW", 1, 2, false); }},
        {"row data", [](TMOXDBEDIT& t) { return t.AddRowFromData("3,abc;12,twelve bytes;1,x;2,yz;", false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TMOXDBEDIT table(nullptr);
        ASSERT_TRUE(table.OpenFile(name, false, true));
        const std::string before = ReadAll(name);
        const std::string widthsBefore = [&] {
            std::string w;
            for (int32_t col = 0; col < table.GetCOLUMNSCOUNT(); ++col) w += std::to_string(table.GetColumnWidth(col, false)) + ",";
            return w;
        }();
        fileio::ResetChangeCount();
        ASSERT_TRUE(c.run(table));
        EXPECT_EQ(fileio::ChangeCount(), 0) << "nothing written";
        EXPECT_EQ(ReadAll(name), before);
        ASSERT_TRUE(table.Save(""));
        EXPECT_EQ(ReadAll(name), TableBytes(table));
        ExpectMeasuredWidths(table);
        TMOXDBEDIT reopened(nullptr);
        ASSERT_TRUE(reopened.OpenFile(name, true, true));
        std::string widthsAfter;
        for (int32_t col = 0; col < reopened.GetCOLUMNSCOUNT(); ++col)
            widthsAfter += std::to_string(reopened.GetColumnWidth(col, false)) + ",";
        EXPECT_NE(widthsAfter, widthsBefore) << "the widths changed and reached the file";
    }
}

}  // namespace
