#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <random>
#include <string>
#include <vector>

#include "engine/table/moxdbedit.h"
#include "platform/sysutils.h"
#include "tests/support/dbfixtures.h"
#include "tests/support/listitems.h"
#include "tests/support/tempdir.h"

namespace {

using gwtest::Le32;
using Lines = std::vector<std::string>;
using Rows = std::vector<Lines>;
using Items = std::vector<std::string>;

// A table whose column c has the width 10 + c and the given type (As-Is when none is given),
// so that moving a column shows in all three of its items.
Items TableOf(const Lines& names, const Rows& rows, const std::vector<uint8_t>& types = {}) {
    Items items = gwtest::TableItems("", names, rows);
    for (size_t c = 0; c < names.size(); ++c) {
        items[DbColumnWidthItem(static_cast<int64_t>(c))] = Le32(static_cast<uint32_t>(10 + c));
        if (c < types.size()) items[DbColumnTypeItem(static_cast<int64_t>(c))] = std::string(1, char(types[c]));
    }
    return items;
}

// A table file opened by the engine. The file is overwritten with a marker right after the
// open, so that it shows afterwards whether the engine flushed (memory mode rewrites the whole
// file on a flush) or not.
struct Sorting : ::testing::Test {
    gwtest::TempDir dir;
    std::string path = dir.file("t.db");
    TMOXDBEDIT t{nullptr};
    static constexpr const char* Stale = "not flushed";

    void Open(const Items& items, bool inMemory = true) {
        gwtest::WriteAll(path, gwtest::DbFileBytes(items));
        ASSERT_TRUE(t.OpenFile(path, false, inMemory));
        if (inMemory) gwtest::WriteAll(path, Stale);
    }
    bool Flushed() { return gwtest::ReadAll(path) != Stale; }
    Items OnDisk() { return gwtest::DbFileItems(gwtest::ReadAll(path)); }
    Rows Cells() {
        Rows rows;
        for (int32_t r = 0; r < t.GetROWSCOUNT(); ++r) {
            rows.emplace_back();
            for (int32_t c = 0; c < t.GetCOLUMNSCOUNT(); ++c) rows.back().push_back(t.GetRawCell(r, c));
        }
        return rows;
    }
    Lines Column(int32_t c) {
        Lines cells;
        for (int32_t r = 0; r < t.GetROWSCOUNT(); ++r) cells.push_back(t.GetRawCell(r, c));
        return cells;
    }
};

// --- sorting ---------------------------------------------------------------------------------------

struct SortCase {
    const char* what;
    Lines keys;
    bool ascending;
    Lines expected;  // key + "/" + the row's position before the sort
};

class SortRows : public Sorting, public ::testing::WithParamInterface<SortCase> {};

TEST_P(SortRows, GivesTheStableOrderOfTheFoldedTexts) {
    const SortCase& c = GetParam();
    Rows rows;
    for (size_t r = 0; r < c.keys.size(); ++r) rows.push_back({"x", c.keys[r], std::to_string(r)});
    Open(TableOf({"A", "KEY", "ID"}, rows));
    t.SortByValues(true, c.ascending, 1);
    Lines got;
    for (int32_t r = 0; r < t.GetROWSCOUNT(); ++r) got.push_back(t.GetRawCell(r, 1) + "/" + t.GetRawCell(r, 2));
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_TRUE(Flushed());
    EXPECT_EQ(OnDisk().size(), 17u + 9 + 3 * c.keys.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SortRows,
    ::testing::Values(
        SortCase{"numbers are texts", {"10", "9", "2"}, true, {"10/0", "2/2", "9/1"}},
        SortCase{"case folded, equal cells keep their order", {"b", "A", "a"}, true, {"A/1", "a/2", "b/0"}},
        SortCase{"stable the other way round too", {"a", "b", "A"}, true, {"a/0", "A/2", "b/1"}},
        SortCase{"descending", {"x", "y"}, false, {"y/1", "x/0"}},
        SortCase{"descending keeps equal cells in order", {"a", "B", "A", "c"}, false, {"c/3", "B/1", "a/0", "A/2"}},
        // "a" folds to "A" (0x41), before "_" (0x5F); unfolded it would come after it.
        SortCase{"a to z are folded", {"_", "a"}, true, {"a/1", "_/0"}},
        // Only a to z fold: the Latin-1 letters stay apart and order by their bytes.
        SortCase{"other letters are not folded", {"\xE9", "\xC9"}, true, {"\xC9/1", "\xE9/0"}},
        SortCase{"empty cells first", {"b", "", "a", ""}, true, {"/1", "/3", "a/2", "b/0"}},
        // The first seven bytes alike: the length, then the bytes after them decide.
        SortCase{"long keys alike at their start",
                 {"abcdefgZ", "abcdefg", "ABCDEFGA", std::string("abcdefg\0", 8), "abcdefgA"},
                 true,
                 {"abcdefg/1", std::string("abcdefg\0/3", 10), "ABCDEFGA/2", "abcdefgA/4", "abcdefgZ/0"}},
        SortCase{"long keys alike at their start, descending",
                 {"abcdefgh1", "abcdefgh", "abcdefgh2", "ABCDEFGH1"},
                 false,
                 {"abcdefgh2/2", "abcdefgh1/0", "ABCDEFGH1/3", "abcdefgh/1"}},
        SortCase{"already in order", {"a", "b", "c"}, true, {"a/0", "b/1", "c/2"}}),
    [](const ::testing::TestParamInfo<SortCase>& info) {  // "numbers are texts" -> NumbersAreTexts
        std::string name;
        bool wordStart = true;
        for (const char* p = info.param.what; *p != '\0'; ++p) {
            const char ch = *p;
            const bool letterOrDigit = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
            if (letterOrDigit) name += wordStart && ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
            wordStart = !letterOrDigit;
        }
        return name;
    });

TEST_F(Sorting, SortingOrdersTheStoredFormulasNotTheirValues) {
    // Shown, -1 and 3 evaluate to -1 and +3, and "+" comes before "-"; stored, "-1" comes first.
    Open(TableOf({"F"}, {{"3"}, {"-1"}}, {ColumnInterpret}));
    t.SetDEVELOPERVISUALIZATIONMODE(false);
    ASSERT_EQ(t.GetCell(0, 0), "+3");
    t.SortByValues(true, true, 0);
    EXPECT_EQ(Column(0), (Lines{"-1", "3"}));
}

TEST_F(Sorting, SortingByARowMovesWholeColumns) {
    Open(TableOf({"N0", "N1", "N2"}, {{"c", "a", "b"}, {"0", "1", "2"}}, {1, 2, 1}));
    t.SortByValues(false, true, 0);
    // Column 1 (width 11, type 2) comes first, then column 2, then column 0.
    Items expected = TableOf({"N1", "N2", "N0"}, {{"a", "b", "c"}, {"1", "2", "0"}}, {2, 1, 1});
    expected[DbColumnWidthItem(0)] = Le32(11);
    expected[DbColumnWidthItem(1)] = Le32(12);
    expected[DbColumnWidthItem(2)] = Le32(10);
    EXPECT_EQ(OnDisk(), expected);
}

TEST_F(Sorting, SortsOutsideTheTableDoNothingSmallOnesOnlyFlush) {
    Open(TableOf({"A", "B"}, {{"b", "a"}, {"a", "b"}}));
    for (auto [byColumn, index] : {std::pair{true, -1}, std::pair{true, 2}, std::pair{false, 2}, std::pair{false, -1}}) {
        t.SortByValues(byColumn, true, index);
        EXPECT_FALSE(Flushed()) << byColumn << " " << index;
    }
    EXPECT_EQ(Cells(), (Rows{{"b", "a"}, {"a", "b"}}));

    Open(TableOf({"A"}, {{"z"}}));
    t.SortByValues(true, true, 0);
    EXPECT_TRUE(Flushed());
    EXPECT_EQ(OnDisk(), TableOf({"A"}, {{"z"}}));

    Open(TableOf({"A"}, {}));
    t.SortByValues(true, false, 0);
    EXPECT_TRUE(Flushed());
}

TEST_F(Sorting, ItemsBeyondTheLastCompleteRowStay) {
    Items items = TableOf({"A", "B"}, {{"b", "1"}, {"a", "2"}});
    items.push_back("loose");
    Open(items);
    t.SortByValues(true, true, 0);
    Items expected = TableOf({"A", "B"}, {{"a", "2"}, {"b", "1"}});
    expected.push_back("loose");
    EXPECT_EQ(OnDisk(), expected);
}

// The sort as it was before it made keys, kept as the reference: a stable sort of the
// positions by CompareLocaleText of the stored texts with a to z upper-cased.
std::vector<size_t> ComparisonSortOrder(const Lines& texts, bool ascending) {
    std::vector<size_t> order(texts.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int c = CompareLocaleText(UpperCase(texts[a]), UpperCase(texts[b]));
        return ascending ? c < 0 : c > 0;
    });
    return order;
}

// Byte collation, C.UTF-8 and a language where installed, and the environment's own (a run
// with LC_ALL set to another language checks its keys against strcoll).
Lines CollationsToTry() {
    Lines names;
    const std::string saved = std::setlocale(LC_COLLATE, nullptr);
    for (const char* name : {"C", "C.UTF-8", "en_US.UTF-8", ""})
        if (const char* got = std::setlocale(LC_COLLATE, name)) names.push_back(got);
    std::setlocale(LC_COLLATE, saved.c_str());
    return names;
}

TEST_F(Sorting, RandomTablesGiveTheOrderOfTheComparisonSort) {
    // NUL bytes, bytes above 127, case variants, blanks and digits, and many equal cells; and
    // long pieces, so that many keys share their first seven or eight bytes and differ later.
    const Lines pieces = {"a", "A", "b", "B", "z", "Z", "_", " ", "  ", "1", "10", "9", "-",
                          std::string(1, '\0'), "\xC3\xA9", "\xC3\x89", "\xE9", "\xFF", "\x7F",
                          "abcdefg", "ABCDEFGH", "1234567.", "a-b-c-d-"};
    const std::string longText(40000, 'q');
    std::mt19937 random(2024);
    const std::string saved = std::setlocale(LC_COLLATE, nullptr);
    for (const std::string& collation : CollationsToTry()) {
        ASSERT_TRUE(std::setlocale(LC_COLLATE, collation.c_str()));
        for (int trial = 0; trial < 40; ++trial) {
            // Mostly small tables, and now and then one large enough to be sorted in buckets.
            const size_t n = trial % 8 == 7 ? 500 + random() % 1500 : random() % 70;
            Lines keys(n);
            for (std::string& key : keys)
                for (int k = static_cast<int>(random() % 4); k > 0; --k) key += pieces[random() % pieces.size()];
            // Texts that glibc's strxfrm and strcoll order differently in en_US.UTF-8.
            if (trial == 0) keys = {"10  B", "10B", "10 b", "10b "};
            // Cells far longer than a key's first bytes (and than the key maker's first guess of
            // its room), alike but for their ends, between short ones.
            if (trial == 1) keys = {longText + "b", "q", longText + "a", longText, longText + "A", "r"};
            const bool ascending = random() % 2 == 0 || trial == 0;
            // Rows: the key, then the row's place before the sort.
            Rows rows;
            for (size_t r = 0; r < keys.size(); ++r) rows.push_back({keys[r], std::to_string(r)});
            Open(TableOf({"K", "P"}, rows));
            t.SortByValues(true, ascending, 0);
            Lines expected;
            for (const size_t r : ComparisonSortOrder(keys, ascending)) expected.push_back(std::to_string(r));
            ASSERT_EQ(Column(1), expected) << collation << " trial " << trial;

            // The same keys as one row orders the columns.
            if (keys.empty()) continue;
            Lines names;
            for (size_t c = 0; c < keys.size(); ++c) names.push_back(std::to_string(c));
            Open(TableOf(names, {keys}));
            t.SortByValues(false, ascending, 0);
            Lines moved;
            for (int32_t c = 0; c < t.GetCOLUMNSCOUNT(); ++c) moved.push_back(t.GetRawCell(-1, c));
            ASSERT_EQ(moved, expected) << collation << " trial " << trial;
        }
    }
    std::setlocale(LC_COLLATE, saved.c_str());
}

// --- inverting ---------------------------------------------------------------------------------------

TEST_F(Sorting, InvertingRowsAndColumns) {
    Open(TableOf({"A", "B"}, {{"0", "a"}, {"1", "b"}, {"2", "c"}, {"3", "d"}, {"4", "e"}}));
    t.Invert(true);
    EXPECT_EQ(Column(0), (Lines{"4", "3", "2", "1", "0"}));
    EXPECT_TRUE(Flushed());

    Open(TableOf({"A", "B", "C"}, {{"a", "b", "c"}}, {2, 1, 1}));
    t.Invert(false);
    Items expected = TableOf({"C", "B", "A"}, {{"c", "b", "a"}}, {1, 1, 2});
    expected[DbColumnWidthItem(0)] = Le32(12);
    expected[DbColumnWidthItem(2)] = Le32(10);
    EXPECT_EQ(OnDisk(), expected);

    Open(TableOf({"A"}, {{"only"}}));
    t.Invert(true);
    t.Invert(false);
    EXPECT_TRUE(Flushed());
    EXPECT_EQ(OnDisk(), TableOf({"A"}, {{"only"}}));
}

TEST_F(Sorting, FileModeRewritesTheFileInPlaceLikeMemoryMode) {
    const Rows rows = {{"delta", "4"}, {"Alpha", "1"}, {"charlie-long", "3"}, {"bravo", ""}, {"alpha", "1b"}};
    TMOXDBEDIT memory{nullptr};
    const std::string other = dir.file("m.db");
    gwtest::WriteAll(other, gwtest::DbFileBytes(TableOf({"K", "V"}, rows)));
    ASSERT_TRUE(memory.OpenFile(other, false, true));
    Open(TableOf({"K", "V"}, rows), false);
    for (TMOXDBEDIT* e : {&t, &memory}) {
        e->SortByValues(true, true, 0);
        e->Invert(false);
        e->SortByValues(false, false, 1);
        e->Invert(true);
    }
    EXPECT_EQ(gwtest::ReadAll(path), gwtest::ReadAll(other));
    const Lines keys = {"delta", "charlie-long", "bravo", "alpha", "Alpha"};
    EXPECT_EQ(Column(0), keys);
    ASSERT_TRUE(t.OpenFile(path, true, true));
    EXPECT_EQ(Column(0), keys);
    EXPECT_EQ(Column(1), (Lines{"4", "3", "", "1b", "1"}));
}

TEST_F(Sorting, MovedCellsAreMeasuredAfresh) {
    TMOXDBEDIT e{nullptr};
    e.AddColumns(2, true);
    e.AddRows(2, true);
    e.SetCell(0, 0, "WWWWWWWWWWWWWWWW", false);
    e.SetCell(0, 1, "i", false);
    e.ExchangeColumns(0, 1, false);
    e.SetCell(1, 0, "j", false);
    EXPECT_EQ(e.GetColumnWidth(0, false), -e.MeasureColumnWidth(0));
    e.ExchangeCells(0, 0, 0, 1, false);
    e.SetCell(1, 1, "k", false);
    EXPECT_EQ(e.GetColumnWidth(1, false), -e.MeasureColumnWidth(1));
    e.Invert(false);
    e.SetCell(1, 0, "l", false);
    EXPECT_EQ(e.GetColumnWidth(0, false), -e.MeasureColumnWidth(0));
}

// --- exchanging ----------------------------------------------------------------------------------------

TEST_F(Sorting, ExchangesWithinTheTable) {
    const Items start = TableOf({"A", "B"}, {{"a0", "b0"}, {"a1", "b1"}, {"a2", "b2"}}, {2, 1});
    Open(start);
    t.ExchangeRows(0, 2, true);
    EXPECT_EQ(Cells(), (Rows{{"a2", "b2"}, {"a1", "b1"}, {"a0", "b0"}}));
    EXPECT_TRUE(Flushed());

    Open(start);
    t.ExchangeColumns(1, 0, true);
    Items expected = TableOf({"B", "A"}, {{"b0", "a0"}, {"b1", "a1"}, {"b2", "a2"}}, {1, 2});
    expected[DbColumnWidthItem(0)] = Le32(11);
    expected[DbColumnWidthItem(1)] = Le32(10);
    EXPECT_EQ(OnDisk(), expected);

    Open(start);
    t.ExchangeCells(-1, 0, 0, 1, true);  // a name and a cell trade places
    EXPECT_EQ(t.GetRawCell(-1, 0), "b0");
    EXPECT_EQ(t.GetRawCell(0, 1), "A");
    EXPECT_TRUE(Flushed());

    Open(start);
    t.ExchangeCells(2, 1, 0, 0, false);
    EXPECT_EQ(t.GetRawCell(2, 1), "a0");
    EXPECT_EQ(t.GetRawCell(0, 0), "b2");
    EXPECT_FALSE(Flushed());  // only when asked
}

TEST_F(Sorting, ExchangesOutsideTheTableChangeNothingAndDoNotFlush) {
    const Items start = TableOf({"A", "B"}, {{"a0", "b0"}, {"a1", "b1"}, {"a2", "b2"}});
    Open(start);
    const Rows before = Cells();
    t.ExchangeCells(-1, 0, -1, 1, true);  // two names
    t.ExchangeCells(0, 0, 3, 0, true);    // row R
    t.ExchangeCells(0, 0, 0, 2, true);    // column C
    t.ExchangeCells(-2, 0, 0, 0, true);
    t.ExchangeCells(1, 1, 1, 1, true);
    t.ExchangeRows(2, 2, true);
    t.ExchangeRows(-1, 0, true);
    t.ExchangeRows(0, 3, true);
    t.ExchangeColumns(0, 0, true);
    t.ExchangeColumns(0, 2, true);
    t.ExchangeColumns(-1, 1, true);
    EXPECT_EQ(Cells(), before);
    EXPECT_EQ(t.GetRawCell(-1, 0), "A");
    EXPECT_EQ(t.GetRawCell(-1, 1), "B");
    EXPECT_FALSE(Flushed());
}

// --- comparing and searching ---------------------------------------------------------------------------

TEST_F(Sorting, CompareCellsFoldsAToZOfTheStoredTexts) {
    Open(TableOf({"A", "B"}, {{"abc", "ABC"}, {"b", "aa"}}));
    EXPECT_EQ(t.CompareCells(0, 0, 0, 1), '=');
    EXPECT_EQ(t.CompareCells(1, 0, 1, 1), '>');  // not shorter first
    EXPECT_EQ(t.CompareCells(1, 1, 1, 0), '<');
    EXPECT_EQ(t.CompareCells(-1, 0, 0, 0), ' ');  // the names row is not a row here
    EXPECT_EQ(t.CompareCells(0, 0, 2, 0), ' ');
    EXPECT_EQ(t.CompareCells(0, 2, 0, 0), ' ');
}

TEST_F(Sorting, FindRowByValue) {
    Open(TableOf({"ID", "NAME", "F"}, {{"1", "x", "1+1"}, {"2", "ABC", "2"}, {"3", "abc", ""}}, {1, 1, 2}));
    t.SetDEVELOPERVISUALIZATIONMODE(false);
    EXPECT_EQ(t.FindRowByValue("abc", 1, true), 1);
    EXPECT_EQ(t.FindRowByValue("abc", 1, false), 2);
    EXPECT_EQ(t.FindRowByValue("ABC", 1, false), 1);
    EXPECT_EQ(t.FindRowByValue("y", 1, true), -1);
    EXPECT_EQ(t.FindRowByValue("+2", 2, false), 0);  // the computed value of 1+1
    EXPECT_EQ(t.FindRowByValue("1+1", 2, false), -1);
    EXPECT_EQ(t.FindRowByValue("", 2, false), 2);
    for (int32_t column : {-1, 3}) {
        EXPECT_EQ(t.FindRowByValue("", column, false), -1);
        EXPECT_EQ(t.FindRowByValue("1", column, true), -1);
    }
}

TEST_F(Sorting, EvaluateCondition) {
    Open(TableOf({"N [n]", "S [s]"}, {{"5", "abc"}}));
    struct Case {
        const char* condition;
        bool expected;
    };
    for (const Case& c : std::vector<Case>{
             {"", true},
             {"5=5.0", true},      // equal as numbers
             {"12<3", true},       // +12 before +3 as texts; the numbers only add
             {"2<1", false},
             {"3>12", true},       // the same the other way round
             {"1>2", false},
             {"abc", false},       // no operator
             {"2<=3", false},      // splits at "=": "+2<" against "+3"
             {"[n]>3", true},      // references of the row
             {"[n]*2=10", true},
             {"[s]=[s]", true},
             {"abc=abc", true},    // words that do not evaluate compare as far as they got
             {"abc=ABC", false},   // case counts
             {"[missing]=1", false},
             {"1e400>1", false},   // beyond the double range no number: texts only
             {"7=+7", true},
         })
        EXPECT_EQ(t.EvaluateCondition(c.condition, 0), c.expected) << c.condition;
}

TEST_F(Sorting, ValueMatches) {
    struct Case {
        const char* value;
        const char* pattern;
        bool expected;
    };
    for (const Case& c : std::vector<Case>{
             {"abc", "abc", true},
             {"abc", "ABC", false},
             {"2", "2.0", true},
             {"3", "[1,5]", true},
             {"5", "(1,5)", false},
             {"5", "(1,5]", true},
             {"-3", "(,5)", true},
             {"abc", "[1,5]", false},  // no number: not in any interval
             {"3", "[a,5]", false},    // a bound that is no number
             {"", "[1,5]", false},
             {"4", "2*2", true},       // the pattern evaluates to +4
             {"+4", "2*2", true},
             {"5", "2*2", false},
             {"x", "(", false},        // the pattern does not evaluate
         })
        EXPECT_EQ(t.ValueMatches(c.value, c.pattern), c.expected) << c.value << " ~ " << c.pattern;
}

TEST_F(Sorting, GetDistinctValues) {
    Open(TableOf({"Tags", "Other"},
                 {{"a;b", "z"}, {"b;c", "z"}, {"", "z"}, {"b;B", "z"}, {"A;b", "z"}, {"c;", "z"}, {"_", "z"}}));
    TStringList values = t.GetDistinctValues("TAGS", ';');
    // One copy of each text, ordered without case; case variants both stay, and the
    // trailing separator of "c;" gives an empty item.
    EXPECT_EQ(values.Lines(), (Lines{"", "A", "a", "B", "b", "c", "_"}));
    EXPECT_EQ(t.GetDistinctValues("Other", ';').Lines(), (Lines{"z"}));
    EXPECT_EQ(t.GetDistinctValues("nothing", ';').Count(), 0);
}

TEST_F(Sorting, GetDistinctValuesOfTheTwoCells) {
    Open(TableOf({"C"}, {{"a;b"}, {"b;c"}}));
    EXPECT_EQ(t.GetDistinctValues("c", ';').Lines(), (Lines{"a", "b", "c"}));
}

// --- the item list's rearrangement ------------------------------------------------------------------

TEST(RearrangeItems, ReordersASpanOrRefusesWithoutAChange) {
    for (bool inMemory : {true, false}) {
        gwtest::TempDir dir;
        TVIRTUALLIST list;
        const std::string name = dir.file("l.db");
        ASSERT_TRUE(list.Open(name, false));
        if (!inMemory) {
            ASSERT_TRUE(list.SetInMemory(false));
        }
        for (const char* s : {"h", "one", "", "three33", "f"}) ASSERT_TRUE(list.Add(std::string(s)));
        EXPECT_FALSE(list.RearrangeItems(1, {0, 0, 1}));     // not a permutation
        EXPECT_FALSE(list.RearrangeItems(2, {0, 3, 1, 2}));  // beyond the items
        EXPECT_FALSE(list.RearrangeItems(3, {1, 0, 2}));
        EXPECT_TRUE(list.RearrangeItems(1, {2, 0, 1}));
        EXPECT_TRUE(list.RearrangeItems(0, {}));
        EXPECT_TRUE(list.Flush(""));
        EXPECT_EQ(gwtest::DbFileItems(gwtest::ReadAll(name)), (Items{"h", "three33", "one", "", "f"})) << inMemory;
    }
}

// Runs of several items in a span of many chunks (runs cross their borders), rearranged by an
// order that is not its own inverse: a unit rolled back after it gives the items as they were.
TEST(RearrangeItems, RunsAcrossManyChunksAndRollBack) {
    constexpr uint32_t kRun = 4, kRuns = 600;
    std::mt19937 random(7);
    Items start{"head"};
    for (uint32_t i = 0; i < kRun * kRuns; ++i)
        start.push_back(std::string(random() % 700, static_cast<char>('a' + i % 26)) + std::to_string(i));
    std::vector<uint32_t> order(kRuns);
    for (uint32_t k = 0; k < kRuns; ++k) order[k] = k;
    std::shuffle(order.begin() + 1, order.end() - 1, random);  // the first and last runs stay
    Items expected{"head"};
    for (const uint32_t k : order) expected.insert(expected.end(), start.begin() + 1 + k * kRun, start.begin() + 1 + (k + 1) * kRun);
    for (const bool inMemory : {true, false}) {
        SCOPED_TRACE(inMemory ? "memory" : "file");
        gwtest::TempDir dir;
        const std::string name = dir.file("l.db");
        gwtest::WriteAll(name, gwtest::DbFileBytes(start));
        TVIRTUALLIST list;
        ASSERT_TRUE(list.SetOpenMode(inMemory));
        ASSERT_TRUE(list.Open(name, false));
        {
            TListUnit unit(list, true);
            ASSERT_TRUE(list.RearrangeItemRuns(1, kRun, order));
            EXPECT_EQ(gwtest::ItemsOf(list), expected);
            unit.Rollback();
        }
        EXPECT_EQ(gwtest::ItemsOf(list), start);
        EXPECT_EQ(gwtest::ReadAll(name), gwtest::DbFileBytes(start));
        ASSERT_TRUE(list.RearrangeItemRuns(1, kRun, order));
        EXPECT_EQ(gwtest::ItemsOf(list), expected);
        ASSERT_TRUE(list.Flush(""));
        EXPECT_EQ(gwtest::ReadAll(name), gwtest::DbFileBytes(expected));
    }
}

}  // namespace
