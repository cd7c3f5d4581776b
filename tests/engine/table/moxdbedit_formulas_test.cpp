/*
 * Tests how TMOXDBEDIT evaluates formulas and how the dependency helpers find other tables to read
 * tagged values from. FillTable builds each table in memory and switches developer mode off, so
 * GetCell returns evaluated values. Dependency tables are written as raw bytes through gwtest's
 * writer, so the engine's own writer plays no part. The DependencyFiles fixture holds a temporary
 * directory and a main table stored as main.db there, and relative dependency entries resolve
 * against that directory. The last group calls the free helpers directly: ValueOfBracketKey,
 * FindFileInPathList, ListMissingFilesFirst, and CollectFilesFromMaskList followed by
 * ExpandDependencyList.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/table/dependencies.h"
#include "engine/formulas/expressions.h"
#include "engine/table/moxdbedit.h"
#include "platform/sysutils.h"
#include "tests/support/dbfixtures.h"
#include "tests/support/tempdir.h"

namespace {

using Lines = std::vector<std::string>;
using Rows = std::vector<Lines>;
namespace fs = std::filesystem;

// A table file written by the independent writer, with its DEPENDENCIES text.
std::string TableFileBytes(const Lines& columns, const Rows& rows, const std::string& dependencies = "") {
    // TableItems gives one string per file item; only the DEPENDENCIES slot, indexed by
    // dbiDependencies, is overwritten before encoding, and the empty default leaves it empty.
    std::vector<std::string> items = gwtest::TableItems("", columns, rows);
    items[dbiDependencies] = dependencies;
    return gwtest::DbFileBytes(items);
}

// Runs a test body in another current directory and goes back afterwards.
class InDirectory {
public:
    // A failed chdir is reported through EXPECT, and the test then carries on in the old
    // directory; the old directory is captured before the change so the destructor can return to
    // it.
    explicit InDirectory(const std::string& dir) : old_(GetCurrentDir()) { EXPECT_EQ(::chdir(dir.c_str()), 0); }
    ~InDirectory() { EXPECT_EQ(::chdir(old_.c_str()), 0); }

private:
    std::string old_;
};

// A header text, whose bracketed part becomes the column's tag, and the type byte passed to
// SetColumnType.
struct Column {
    std::string name;
    uint8_t type;
};

// Fills an engine with columns and rows; developer mode off, so that GetCell shows values.
void FillTable(TMOXDBEDIT& table, const std::vector<Column>& columns, const Rows& rows) {
    // Columns are sized, named and typed before any row exists; cells are then set row by row, and
    // only as many cells as a row holds, so short rows leave later cells empty.
    table.AddColumns(static_cast<int32_t>(columns.size()), true);
    for (size_t c = 0; c < columns.size(); ++c) {
        const auto col = static_cast<int32_t>(c);
        table.SetColumnWidth(col, 80);
        table.RenameColumn(col, columns[c].name);
        table.SetColumnType(col, columns[c].type);
    }
    table.AddRows(static_cast<int32_t>(rows.size()), true);
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            table.SetCell(static_cast<int32_t>(r), static_cast<int32_t>(c), rows[r][c], false);
    // This comes after every SetCell; with the mode on, GetCell returns the stored text instead,
    // as the tagged-column test shows.
    table.SetDEVELOPERVISUALIZATIONMODE(false);
}

// Short aliases: AsIs columns hold plain values, and Interpret columns evaluate their text as a
// formula.
constexpr uint8_t AsIs = ColumnAsIs;
constexpr uint8_t Interpret = ColumnInterpret;

// --- values of formulas -----------------------------------------------------------------

TEST(Formulas, ReferencesAndExpressionsGiveTheEvaluatorsSignedText) {
    // Each case is one row: column A, tagged a, holds the value, and column F holds the formula
    // whose shown text is expected.
    struct Case {
        std::string a, formula, shown;
    } cases[] = {
        {"5", "[a]*2", "+10"},
        {"=5", "[a]*2", "+10"},  // one leading "=" or "~" of a value is dropped
        {"~5", "[a]*2", "+10"},
        {"007", "[a]", "+007"},  // a lone number keeps its written form
        {"3.10", "[a]", "+3.10"},
        {"1", "[a]/3", "+0.333333333333333"},
        {"10000000000", "[a]*[a]", "+1E20"},
        {"2", "-([a]+3)", "-5"},
        {"4", "(1,[a])", "+2.5"},  // an interval around a reference
        {"", "5*[2,4)", "+15"},    // an interval is not a reference
        {"", "[,]", "+0"},
        {"30", "sindeg([a])+1", "+1.5"},
        {"-5", "abs[a]-3", "+2"},
        {"9", "", ""},
        {"9", "word", ""},
        {"9", "[nothere]+1", ""},
        {"9", "[A]", ""},  // names are case-sensitive
        {"", "[a]", ""},   // an empty value does not evaluate
    };
    TMOXDBEDIT table(nullptr);
    Rows rows;
    // Row r holds case r, so the loop below can index the cases by row.
    for (const auto& c : cases) rows.push_back({c.a, c.formula});
    FillTable(table, {{"A [a]", AsIs}, {"F", Interpret}}, rows);
    for (size_t r = 0; r < std::size(cases); ++r) {
        const auto row = static_cast<int32_t>(r);
        // With developer mode off, GetCell and GetInterpretedCell must give the same signed text.
        EXPECT_EQ(table.GetCell(row, 1), cases[r].shown) << cases[r].formula << " with a = " << cases[r].a;
        EXPECT_EQ(table.GetInterpretedCell(row, 1), cases[r].shown) << cases[r].formula;
    }
    // Row -1, the row just past the last, and column 2 of a two-column table all give an empty
    // string, not an error.
    EXPECT_EQ(table.GetInterpretedCell(-1, 1), "");
    EXPECT_EQ(table.GetInterpretedCell(static_cast<int32_t>(std::size(cases)), 1), "");
    EXPECT_EQ(table.GetInterpretedCell(0, 2), "");
}

TEST(Formulas, PriorityValuesComeFirstAndTheFirstEntryWins) {
    struct Case {
        std::string priorities, formula, shown;
    } cases[] = {
        {"[a]=5", "[a]*2", "+10"},
        {"[a]=~5", "[a]*2", "+10"},
        {"[a]==5", "[a]*2", "+10"},
        {" [a]=5", "[a]*2", ""},  // entries are not trimmed
        {"[a]=1;[a]=2", "[a]", "+1"},
        {"x;[b]=4;[a]=3", "[a]+[b]", "+7"},
        {"[a]=7", "[p]", "+2"},  // no entry for p: the tagged column gives it
        {"[p]=1", "[p]", "+1"},  // a priority value wins over a column with the same tag
        {"[a]=[b];[b]=6", "[a]", "+6"},
    };
    for (const auto& c : cases) {
        TMOXDBEDIT table(nullptr);
        // Column P, tagged p, holds 2 in every case, so p only comes from the column when no
        // priority entry names it.
        FillTable(table, {{"P [p]", AsIs}, {"F", Interpret}}, {{"2", c.formula}});
        // Priority entries are read in order: in "[a]=[b];[b]=6", a becomes [b], which the second
        // entry resolves to 6.
        table.SetPRIORITYVALUES(c.priorities);
        EXPECT_EQ(table.GetCell(0, 1), c.shown) << c.priorities << " / " << c.formula;
    }
}

TEST(Formulas, ATaggedColumnGivesItsShownValueOfTheSameRow) {
    TMOXDBEDIT table(nullptr);
    // Row 0: column 0 evaluates "2*3" to +6, and F gives [p]+1 = 7. Row 2: [q] reads column 1 (5),
    // not the second [q] column (2).
    FillTable(table, {{"Price [p] eur", Interpret}, {"[q]", AsIs}, {"[q] again", AsIs}, {"[X]", AsIs}, {"F", Interpret}},
              {{"2*3", "1", "2", "7", "[p]+1"}, {"1,5", "1", "2", "7", "[p]"}, {"", "5", "2", "7", "[q]"}, {"", "", "", "7", "[x]"}});
    // Tags are looked up by their bracketed text only and case-sensitively, so "Price" and "x"
    // (the column's tag is X) find nothing.
    EXPECT_EQ(table.FindColumnByTag("p"), 0);
    EXPECT_EQ(table.FindColumnByTag("q"), 1);  // the first such column counts
    EXPECT_EQ(table.FindColumnByTag("x"), -1);
    EXPECT_EQ(table.FindColumnByTag("Price"), -1);

    EXPECT_EQ(table.GetCell(0, 0), "+6");
    EXPECT_EQ(table.GetCell(0, 4), "+7");
    EXPECT_EQ(table.GetCell(2, 4), "+5");
    // Row 3 refers to [x], but the only similar tag is X, so F shows nothing.
    EXPECT_EQ(table.GetCell(3, 4), "");
    // "1,5" does not evaluate, so [p] has an empty value; in developer mode the stored text
    // is used, and then "(1,5)" is an interval.
    EXPECT_EQ(table.GetInterpretedCell(1, 4), "");
    // In developer mode, [p] takes column 0's stored text, so row 1 becomes "(1,5)", an interval
    // shown as its midpoint, +3; row 0 becomes (2*3)+1 = +7 as before.
    table.SetDEVELOPERVISUALIZATIONMODE(true);
    EXPECT_EQ(table.GetCell(1, 4), "[p]");
    EXPECT_EQ(table.GetInterpretedCell(1, 4), "+3");
    EXPECT_EQ(table.GetInterpretedCell(0, 4), "+7");
}

// A reference is replaced by its value in parentheses, after the value's leading "=" or "~" is
// dropped; "=1" and "~2" become (1) and (2).
TEST(Formulas, InterpretTextReplacesEveryReferenceOrNone) {
    TMOXDBEDIT table(nullptr);
    FillTable(table, {{"[a]", AsIs}, {"[b]", AsIs}}, {{"=1", "~2"}});
    std::string text = "[a]+[b]*[a]";
    EXPECT_TRUE(table.InterpretText(text, 0));
    EXPECT_EQ(text, "(1)+(2)*(1)");
    text = "[a]+[c]";
    // One unknown reference fails the whole text, and the text is left as given, with [a] also
    // unreplaced.
    EXPECT_FALSE(table.InterpretText(text, 0));
    EXPECT_EQ(text, "[a]+[c]");
    text = "[1,2]+x";
    // "[1,2]" is an interval, not a reference, so the text passes through unchanged and the call
    // succeeds.
    EXPECT_TRUE(table.InterpretText(text, 0));
    EXPECT_EQ(text, "[1,2]+x");
}

// --- references that come back to themselves ---------------------------------------------

TEST(Formulas, CyclesEndWithNoValue) {
    // what names the case; column selects the cell in row 0 that must show no value, and whose
    // stored text InterpretText must reject.
    struct Case {
        std::string what, priorities;
        std::vector<Column> columns;
        Lines row;
        int32_t column;
    } cases[] = {
        {"a priority value holding its own reference", "[a]=[a]+1", {{"F", Interpret}}, {"[a]"}, 0},
        {"a priority value that doubles its references", "[a]=[a][a]", {{"F", Interpret}}, {"[a]"}, 0},
        {"a cell that refers to its own column", "", {{"F [f]", Interpret}}, {"[f]+1"}, 0},
        {"two columns that refer to each other", "", {{"A [a]", Interpret}, {"B [b]", Interpret}}, {"[b]+1", "[a]+1"}, 0},
        {"and the other one", "", {{"A [a]", Interpret}, {"B [b]", Interpret}}, {"[b]+1", "[a]+1"}, 1},
        {"a cycle that fans out", "", {{"A [a]", Interpret}, {"B [b]", Interpret}},
         {"[b]+[b]+[b]+[b]+[b]+[b]+[b]+[b]", "[a]+[a]+[a]+[a]+[a]+[a]+[a]+[a]"}, 0},
        {"a tagged cell that is the tagged name again", "", {{"[v]", AsIs}, {"F", Interpret}}, {"[v]", "[v]"}, 1},
    };
    // A new table for each case, so a cycle in one case cannot leave values behind for the next.
    for (const auto& c : cases) {
        TMOXDBEDIT table(nullptr);
        FillTable(table, c.columns, {c.row});
        table.SetPRIORITYVALUES(c.priorities);
        EXPECT_EQ(table.GetCell(0, c.column), "") << c.what;
        std::string text = c.row[static_cast<size_t>(c.column)];
        EXPECT_FALSE(table.InterpretText(text, 0)) << c.what;
    }
}

// Column k (tag ck) refers to column k + 1; the last one holds 1.
void FillChain(TMOXDBEDIT& table, int32_t length) {
    // For length 3: c0 = "[c1]+1", c1 = "[c2]+1", c2 = "1", so c0 evaluates to 3; in general,
    // column 0 shows the chain length.
    std::vector<Column> columns;
    Lines row;
    for (int32_t k = 0; k < length; ++k) {
        columns.push_back({"[c" + std::to_string(k) + "]", Interpret});
        row.push_back(k + 1 < length ? "[c" + std::to_string(k + 1) + "]+1" : "1");
    }
    FillTable(table, columns, {row});
}

TEST(Formulas, NestingOfCellEvaluationsIsBounded) {
    TMOXDBEDIT within(nullptr);
    // A chain exactly MaxFormulaNesting long still evaluates fully at its head.
    FillChain(within, TMOXDBEDIT::MaxFormulaNesting);
    EXPECT_EQ(within.GetCell(0, 0), "+" + std::to_string(TMOXDBEDIT::MaxFormulaNesting));
    TMOXDBEDIT beyond(nullptr);
    // One column more: the head passes the bound and shows nothing, while column 1 heads a chain
    // of the allowed length and shows its value.
    FillChain(beyond, TMOXDBEDIT::MaxFormulaNesting + 1);
    EXPECT_EQ(beyond.GetCell(0, 0), "");
    EXPECT_EQ(beyond.GetCell(0, 1), "+" + std::to_string(TMOXDBEDIT::MaxFormulaNesting));
}

TEST(Formulas, ReferencesThatMeetAgainAreEvaluatedOnce) {
    // Each column adds the next one twice: without remembering values in one evaluation this
    // would take 2^15 cell evaluations and run into the substitution bound.
    std::vector<Column> columns;
    Lines row;
    // c14 holds 1 and every earlier column doubles the next, so c0 = 2^14 = 16384.
    for (int k = 0; k < 15; ++k) {
        columns.push_back({"[c" + std::to_string(k) + "]", Interpret});
        row.push_back(k < 14 ? "[c" + std::to_string(k + 1) + "]+[c" + std::to_string(k + 1) + "]" : "1");
    }
    TMOXDBEDIT table(nullptr);
    FillTable(table, columns, {row});
    EXPECT_EQ(table.GetCell(0, 0), "+16384");
}

TEST(Formulas, SubstitutionsAndLengthOfAFormulaAreBounded) {
    // sumOf(3) is "[a]+[a]+[a]", so with a = 1 the sum equals the count of references.
    auto sumOf = [](int32_t references) {
        std::string s = "[a]";
        for (int32_t i = 1; i < references; ++i) s += "+[a]";
        return s;
    };
    // One digit over MaxExpressionLength: as a stored formula it is too long itself, and as the
    // value of a, the substituted "(…)" makes [a] too long.
    const std::string longNumber(MaxExpressionLength + 1, '1');
    struct Case {
        std::string what, a, formula, shown;
    } cases[] = {
        {"references up to the bound", "1", sumOf(TMOXDBEDIT::MaxFormulaSubstitutions),
         "+" + std::to_string(TMOXDBEDIT::MaxFormulaSubstitutions)},
        {"one reference more", "1", sumOf(TMOXDBEDIT::MaxFormulaSubstitutions + 1), ""},
        {"a stored formula beyond the length bound", "1", "+" + longNumber, ""},
        {"a value that makes the formula too long", longNumber, "[a]", ""},
    };
    // Each case gets a fresh table, with a in column 0 and the formula in the Interpret column 1.
    for (const auto& c : cases) {
        TMOXDBEDIT table(nullptr);
        FillTable(table, {{"[a]", AsIs}, {"F", Interpret}}, {{c.a, c.formula}});
        EXPECT_EQ(table.GetCell(0, 1), c.shown) << c.what;
    }
}

// --- dependency lists --------------------------------------------------------------------

class DependencyFiles : public ::testing::Test {
protected:
    // D: the directory of the interpreted table.
    std::string D() const { return dir.path().string() + "/"; }
    // Parent directories are made first, so names such as "tree/x/1.db" can be written directly.
    void Table(const std::string& name, const Lines& columns, const Rows& rows, const std::string& deps = "") {
        fs::create_directories(fs::path(dir.file(name)).parent_path());
        gwtest::WriteAll(dir.file(name), TableFileBytes(columns, rows, deps));
    }
    // The table under test, stored as D/main.db, with one "Interpret" column F.
    void Main(const std::string& deps, const Lines& formulas) {
        // NewDatabase gives main a file in the temporary directory, so its relative dependency
        // entries resolve against D().
        ASSERT_TRUE(main.NewDatabase(dir.file("main.db")));
        Rows rows;
        for (const auto& f : formulas) rows.push_back({f});
        FillTable(main, {{"F", Interpret}}, rows);
        // Dependencies are set after the rows are filled; the values are only read when a cell is
        // shown.
        main.SetDEPENDENCIES(deps);
    }
    // Builds the list from a dependency text and a base directory, without any table, and returns
    // it in the order built.
    Lines List(const std::string& deps, const std::string& base) {
        TStringList files;
        BuildDependencyList(deps, base, files);
        return files.Lines();
    }
    // Star entries are compared after sorting, since the tests do not fix the order in which
    // directory entries come back.
    static Lines Sorted(Lines lines) {
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    gwtest::TempDir dir;
    TMOXDBEDIT main{nullptr};
};

TEST_F(DependencyFiles, EntriesNameTablesRelativeToTheTableOrTheCurrentDirectory) {
    Table("rates", {"[r]"}, {{"1"}});
    Table("cwd/local", {"[r]"}, {{"2"}});
    Table("cwd/rates", {"[r]"}, {{"3"}});
    Table("sub/a.db", {"[r]"}, {});
    Table("sub/b.db", {"[r]"}, {});
    gwtest::WriteAll(dir.file("sub/short"), "ab");  // 0 to 3 bytes: an empty table
    fs::create_directories(dir.file("sub/dir.db"));
    fs::create_directories(dir.file("tree/x/deep"));
    fs::create_directories(dir.file("tree/empty"));
    Table("tree/0.db", {"[r]"}, {});
    Table("tree/x/1.db", {"[r]"}, {});
    Table("tree/x/deep/2.db", {"[r]"}, {});
    Table("tree/y/3.db", {"[r]"}, {});
    // d ends in "/", so expected names are plain concatenations such as d + "sub/a.db".
    const std::string d = D();
    // The current directory becomes d/cwd, which holds its own "rates" (3) and "local", so each
    // case shows which directory wins.
    InDirectory cwd(d + "cwd");
    struct Case {
        std::string deps;
        Lines files;
    } cases[] = {
        {"~rates", {d + "rates"}},
        {"rates", {d + "rates"}},  // the table's directory before the current one
        {"local", {d + "cwd/local"}},
        {d + "rates", {d + "rates"}},
        {"../rates", {"../rates"}},  // relative to the current directory
        {"~sub\\a.db", {d + "sub/a.db"}},
        {"~sub/*", Sorted({d + "sub/a.db", d + "sub/b.db", d + "sub/short"})},
        {"~tree/**", Sorted({d + "tree/x/1.db", d + "tree/y/3.db"})},
        {"~tree/***", Sorted({d + "tree/0.db", d + "tree/x/1.db", d + "tree/x/deep/2.db", d + "tree/y/3.db"})},
        {"~su*b/a.db", {}},  // a star inside an entry names nothing
        {"~missing;;~sub;~sub/dir.db", {}},
        {";~rates;;rates;", {d + "rates"}},
    };
    // Each case is resolved against the table's directory d while the current directory is d/cwd.
    for (const auto& c : cases) {
        Lines got = List(c.deps, d);
        if (c.deps.find('*') != std::string::npos) got = Sorted(got);
        EXPECT_EQ(got, c.files) << c.deps;
    }
    // A table without a file takes the current directory for both.
    EXPECT_EQ(List("~rates", ""), Lines{d + "cwd/rates"});
    // With an empty base, both "~rates" and "rates" resolve in the current directory, d/cwd.
    EXPECT_EQ(List("rates", ""), Lines{d + "cwd/rates"});
    TMOXDBEDIT inMemory(nullptr);
    FillTable(inMemory, {{"F", Interpret}}, {{"[r]"}});
    inMemory.SetDEPENDENCIES("rates");
    // The in-memory table has no file, so "rates" finds cwd/rates (3), not d/rates (1).
    EXPECT_EQ(inMemory.GetCell(0, 0), "+3");
}

TEST_F(DependencyFiles, TheTablesOwnEntriesComeFirstThenWhatEachListedFileNames) {
    Table("a.db", {"[x]"}, {{"1"}}, "c.db");
    Table("b.db", {"[y]"}, {{"2"}}, "d.db;a.db");
    Table("c.db", {"[t]", "[y]"}, {{"3", "30"}}, "e.db;~b.db");
    Table("d.db", {"[t]"}, {{"4"}}, "B.DB");
    Table("B.DB", {"[t]"}, {{"5"}});  // the same name as b.db but for case: not listed
    Table("e.db", {"[u]"}, {{"6"}}, "main.db");
    // The links: a names c; b names d and a; c names e and b; d names B.DB; e names main. The list
    // keeps the table's own entries, then what each listed file adds, each once.
    Main("a.db;b.db", {"[t]", "[y]", "[u]*[x]", "[z]"});
    const std::string d = D();
    EXPECT_EQ(List("a.db;b.db", d), (Lines{d + "a.db", d + "b.db", d + "c.db", d + "d.db", d + "e.db", d + "main.db"}));
    EXPECT_EQ(main.GetCell(0, 0), "+3");  // c comes before d
    EXPECT_EQ(main.GetCell(1, 0), "+2");  // b comes before c
    // u comes from e.db (6) and x from a.db (1); row 2 is past each table's single row, so each
    // serves its last row: 6*1 = 6.
    EXPECT_EQ(main.GetCell(2, 0), "+6");  // rows beyond a table's last take its last row
    // No listed table has the tag z.
    EXPECT_EQ(main.GetCell(3, 0), "");
}

TEST_F(DependencyFiles, ADependencyTableServesItsRowOrItsLastRow) {
    Table("rates", {"name", "Rate [r]"}, {{"x", "10"}, {"y", "20"}, {"z", "30"}});
    Table("empty", {"[e]"}, {});
    Table("later", {"[e]"}, {{"1"}});
    // rates has three rows, so rows 3 to 6 also get 30, and row 7 doubles that last row: 60.
    Main("~rates;~empty;~later", {"[r]", "[r]", "[r]", "[r]", "[r]", "[r]", "[r]", "[r]*2", "[e]"});
    EXPECT_EQ(main.GetCell(0, 0), "+10");
    EXPECT_EQ(main.GetCell(1, 0), "+20");
    EXPECT_EQ(main.GetCell(2, 0), "+30");
    EXPECT_EQ(main.GetCell(7, 0), "+60");  // row 7 of the table, row 2 of rates
    // The first table with the tag has no rows: no value, although a later one has.
    EXPECT_EQ(main.GetCell(8, 0), "");
}

TEST_F(DependencyFiles, FilesThatNameEachOtherAreListedOnce) {
    Table("a.db", {"[a]"}, {{"1"}}, "b.db");
    // b names a three ways, relative, with "~" and absolute; all resolve to d + "a.db", which is
    // already listed.
    Table("b.db", {"[b]"}, {{"2"}}, "a.db;~a.db;" + D() + "a.db");
    const std::string d = D();
    EXPECT_EQ(List("a.db", d), (Lines{d + "a.db", d + "b.db"}));
    Main("a.db", {"[a]+[b]", "[c]"});
    // [a]+[b] = 1+2 = 3; [c] names no tag in either file.
    EXPECT_EQ(main.GetCell(0, 0), "+3");
    EXPECT_EQ(main.GetCell(1, 0), "");
}

TEST_F(DependencyFiles, LinksCannotMakeTheWalkLoop) {
    Table("tree/0.db", {"[r]"}, {});
    Table("tree/sub/1.db", {"[r]"}, {});
    // "up" leads back to tree and "here" back to tree/sub, so following links without the check
    // would never end.
    fs::create_directory_symlink(dir.file("tree"), dir.file("tree/sub/up"));
    fs::create_directory_symlink(dir.file("tree/sub"), dir.file("tree/sub/here"));
    const std::string d = D();
    const Lines got = Sorted(List("~tree/***", d));
    // Each directory is listed once, whichever name reaches it first.
    EXPECT_EQ(got.size(), 2u);
    // Only 0.db and 1.db exist; each must appear once however many link paths reach it.
    EXPECT_EQ(std::count(got.begin(), got.end(), d + "tree/0.db"), 1);
}

TEST_F(DependencyFiles, TheWalkIsBoundedInDepthAndInFiles) {
    // f0 names f1, and so on, five files past the bound; each file i carries tag ci with value 1.
    const int32_t chain = MaxDependencyDepth + 5;
    for (int32_t i = 0; i < chain; ++i)
        Table("f" + std::to_string(i), {"[c" + std::to_string(i) + "]"}, {{"1"}}, "f" + std::to_string(i + 1));
    // The walk keeps f0 through f[MaxDependencyDepth], so MaxDependencyDepth + 1 files.
    EXPECT_EQ(List("f0", D()).size(), static_cast<size_t>(MaxDependencyDepth + 1));
    // The tag of the deepest listed file still gives 1; the tag one level deeper gives nothing.
    Main("f0", {"[c" + std::to_string(MaxDependencyDepth) + "]", "[c" + std::to_string(MaxDependencyDepth + 1) + "]"});
    EXPECT_EQ(main.GetCell(0, 0), "+1");
    EXPECT_EQ(main.GetCell(1, 0), "");

    fs::create_directory(dir.file("many"));
    // Ten more empty files than the bound, all matched by one star entry; the list stops at
    // MaxDependencyFiles.
    for (int32_t i = 0; i < MaxDependencyFiles + 10; ++i) gwtest::WriteAll(dir.file("many/" + std::to_string(i)), "");
    EXPECT_EQ(List("~many/*", D()).size(), static_cast<size_t>(MaxDependencyFiles));
}

TEST_F(DependencyFiles, DamagedAndSpecialFilesCountAsNoTable) {
    // A count of 1000 items with no size table behind it.
    gwtest::WriteAll(dir.file("bad.db"), gwtest::Le32(1000) + "xyz");
    // A second damaged header in dir/, so the star entry must skip it too.
    gwtest::WriteAll(dir.file("dir/bad.db"), gwtest::Le32(0xFFFFFFFFu) + gwtest::Le32(5));
    Table("dir/good.db", {"[g]"}, {{"8"}});
    Table("good.db", {"[r]"}, {{"7"}}, "bad.db");
    // Named pipes are left out of the list, both when named directly and when found by a star.
    ASSERT_EQ(::mkfifo(dir.file("pipe.db").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.file("dir/pipe.db").c_str(), 0600), 0);  // would read as an empty table
    fs::create_directory(dir.file("folder.db"));
    const std::string d = D();
    // good.db's own entry, bad.db, is dropped as well, so only good.db is listed.
    EXPECT_EQ(List("bad.db;pipe.db;folder.db;good.db", d), Lines{d + "good.db"});
    EXPECT_EQ(List("~dir/*", d), Lines{d + "dir/good.db"});
    // Damaged, pipe and directory entries do not stop later entries from giving values: [r] = 7
    // and [g] = 8.
    Main("bad.db;pipe.db;~dir/*;good.db", {"[r]", "[g]", "[q]"});
    EXPECT_EQ(main.GetCell(0, 0), "+7");
    EXPECT_EQ(main.GetCell(1, 0), "+8");
    EXPECT_EQ(main.GetCell(2, 0), "");
}

TEST_F(DependencyFiles, EvaluationWritesNothing) {
    // rates names itself, tiny holds two bytes, and "~*" matches every file in the directory, so
    // self-reference, a tiny file and a star entry are all read in one evaluation.
    Table("rates", {"[r]"}, {{"1"}, {"2"}}, "~rates");
    gwtest::WriteAll(dir.file("tiny"), "ab");
    struct stat before {};
    ASSERT_EQ(::stat(dir.file("rates").c_str(), &before), 0);
    const std::string bytes = gwtest::ReadAll(dir.file("rates"));
    Main("~rates;~tiny;~*", {"[r]", "[r]+[missing]"});
    // One unknown reference leaves row 1 empty; row 0 still reads the first row of rates.
    EXPECT_EQ(main.GetCell(1, 0), "");
    EXPECT_EQ(main.GetCell(0, 0), "+1");
    struct stat after {};
    ASSERT_EQ(::stat(dir.file("rates").c_str(), &after), 0);
    EXPECT_EQ(gwtest::ReadAll(dir.file("rates")), bytes);
    // Modification times are compared down to the nanosecond, as well as the bytes.
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(gwtest::ReadAll(dir.file("tiny")), "ab");
}

// --- the free helpers --------------------------------------------------------------------

TEST(DependencyHelpers, ValueOfBracketKeyTakesTheFirstExactPrefix) {
    TStringList list;
    // For key a: " [a]=0" starts with a blank, "[a]" has no "=", and "[ab]=9" is another key, so
    // "[a]=1" at index 3 is the first match; "[b]=" gives an empty value.
    for (const char* line : {" [a]=0", "[a]", "[ab]=9", "[a]=1", "[a]=2", "[b]=", "[]=e"}) list.Add(line);
    struct Case {
        std::string key;
        bool found;
        std::string value;
        size_t index;  // of the line found (untouched when none is)
    } cases[] = {{"a", true, "1", 3},  {"ab", true, "9", 2},  {"b", true, "", 5},
                 {"", true, "e", 6},   {"c", false, "", 99}, {"A", false, "", 99}};
    for (const auto& c : cases) {
        // The value starts as "stale" to show that it is always set, even when no line matches:
        // then to "".
        std::string value = "stale";
        EXPECT_EQ(ValueOfBracketKey(list, c.key, value), c.found) << c.key;
        EXPECT_EQ(value, c.value) << c.key;
        size_t index = 99;
        value = "stale";
        // The overload that also reports the index; the index keeps 99 when nothing matches.
        EXPECT_EQ(ValueOfBracketKey(list, c.key, value, &index), c.found) << c.key;
        EXPECT_EQ(value, c.value) << c.key;
        EXPECT_EQ(index, c.index) << c.key;
    }
}

TEST(DependencyHelpers, FindFileInPathListTakesTheFirstDirectoryThatHoldsTheFile) {
    gwtest::TempDir dir;
    const std::string d = dir.path().string();
    fs::create_directories(d + "/one");
    fs::create_directories(d + "/two");
    fs::create_directories(d + "/rel");
    gwtest::WriteAll(d + "/two/f", "");
    gwtest::WriteAll(d + "/one/g", "");
    gwtest::WriteAll(d + "/rel/f", "");
    InDirectory cwd(d);
    // Directories are tried in list order, and one/ holds no f; a trailing delimiter on "two/"
    // gives no doubled "/".
    EXPECT_EQ(FindFileInPathList("f", d + "/one;" + d + "/two/", ';'), d + "/two/f");
    EXPECT_EQ(FindFileInPathList("g", d + "/one|" + d + "/two", '|'), d + "/one/g");
    // A bare relative name is skipped, while "./rel" is searched and returned in the same relative
    // form.
    EXPECT_EQ(FindFileInPathList("f", "rel", ';'), "");  // a directory without a delimiter is skipped
    EXPECT_EQ(FindFileInPathList("f", "./rel", ';'), "./rel/f");
    // Only regular files count; d holds a directory called "two".
    EXPECT_EQ(FindFileInPathList("two", d, ';'), "");  // directories are not files
    EXPECT_EQ(FindFileInPathList("f", "", ';'), "");
}

// Existing files keep their order after the missing ones, which come first in reverse: e1, m1, e2,
// m2 becomes m2, m1, e1, e2.
TEST(DependencyHelpers, ListMissingFilesFirstReversesTheMissingOnes) {
    gwtest::TempDir dir;
    const std::string e1 = dir.file("e1"), e2 = dir.file("e2"), m1 = dir.file("m1"), m2 = dir.file("m2");
    gwtest::WriteAll(e1, "");
    gwtest::WriteAll(e2, "");
    TStringList list;
    for (const auto& n : {e1, m1, e2, m2}) list.Add(n);
    ListMissingFilesFirst(list);
    EXPECT_EQ(list.Lines(), (Lines{m2, m1, e1, e2}));
}

TEST(DependencyHelpers, CollectAndExpandSeparately) {
    gwtest::TempDir dir;
    const std::string d = dir.path().string() + "/";
    fs::create_directories(d + "t/s");
    gwtest::WriteAll(d + "t/s/x.db", TableFileBytes({"[x]"}, {}, "~y.db"));
    gwtest::WriteAll(d + "y.db", TableFileBytes({"[y]"}, {}));
    TStringList files;
    files.Add("kept");
    // Collection appends to what the list already holds, keeps duplicates, and turns "**" into one
    // star entry per subdirectory.
    CollectFilesFromMaskList("~t/**;~y.db;~y.db", files, d);
    // Duplicates are left to the expansion; subdirectories come as star entries.
    EXPECT_EQ(files.Lines(), (Lines{"kept", d + "t/s/*", d + "y.db", d + "y.db"}));
    ExpandDependencyList(files, d);
    EXPECT_EQ(files.Lines(), (Lines{"kept", d + "y.db", d + "y.db", d + "t/s/x.db"}));
}

}  // namespace
