/*
 * Tests the text command interpreter of TMOXDBEDIT. Each test opens or creates a table, passes
 * command strings to ExecuteCommand, and checks three things: the answer string, the table's
 * getters, and the items read back from its file. Every file lives in the temporary directory of
 * the Commands fixture, and OpenTable writes the shared two-row, three-column fixture before
 * opening it. The main action test runs each command on one table and the matching direct method
 * call on a twin opened from the same items, then compares their files, counts and fonts. Other
 * tests cover reading commands, open/save forms, import and export, literal file names, count
 * limits and byte-sized settings.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/table/moxdbedit.h"
#include "tests/support/dbfixtures.h"
#include "tests/support/tempdir.h"

namespace {

using gwtest::DbFileBytes;
using gwtest::DbFileItems;
using gwtest::Le32;
using gwtest::ReadAll;
using Items = std::vector<std::string>;
using TableOp = std::function<void(TMOXDBEDIT&)>;

// The answer ExecuteCommand gives for every refused command in these tests, whatever the cause:
// bad word, wrong argument count, unparsable number or index out of range.
const std::string Error = "ERROR!";

// Copies the font record's Size() bytes from Data() into a string, so it can serve as one item of
// the fixture.
std::string Bytes(PCACHEDFONTHEADER font) {
    return std::string(reinterpret_cast<const char*>(font->Data()), font->Size());
}

// Three columns A, B, C of fixed width 10, two rows.
Items Fixture() {
    // The built-in font record goes in as the table font, which is why GETTABLEFONT on an
    // untouched fixture answers the default text.
    return gwtest::TableItems(Bytes(&BuiltInCachedFont), {"A", "B", "C"}, {{"a0", "b0", "c0"}, {"a1", "b1", "c1"}});
}

// Equal item lists, or where the first difference lies (font records are too long to print).
testing::AssertionResult SameItems(const Items& a, const Items& b) {
    // Reports only the index of the first mismatch, or the two sizes when they differ.
    if (a.size() != b.size()) return testing::AssertionFailure() << a.size() << " items against " << b.size();
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return testing::AssertionFailure() << "item " << i << " differs";
    return testing::AssertionSuccess();
}

// Every test gets its own TempDir, so file names such as a.db can repeat across tests without
// clashing.
struct Commands : ::testing::Test {
    gwtest::TempDir dir;

    // Writes the items as a database file and opens it read-write, held in memory.
    void OpenTable(TMOXDBEDIT& t, const std::string& name, const Items& items) {
        // The file is written first so OpenFile finds it. The two flags are read-only and
        // in-memory, matching the OPEN(name, readonly, inmemory) form used later. Edits made in
        // this mode still reach the file, which the OnDisk comparisons depend on.
        gwtest::WriteAll(dir.file(name), DbFileBytes(items));
        ASSERT_TRUE(t.OpenFile(dir.file(name), false, true)) << name;
    }
    // Reads the whole file and splits it back into items, so tests can compare the stored table
    // item by item.
    Items OnDisk(const std::string& name) { return DbFileItems(ReadAll(dir.file(name))); }
    // The default answer is empty because that is what any accepted writing command returns.
    void Run(TMOXDBEDIT& t, const std::string& command, const std::string& answer = "") {
        EXPECT_EQ(t.ExecuteCommand(command), answer) << command;
    }
};

// Every action answers as the table says and leaves the table and its file exactly as the
// operation it stands for leaves a twin table; a refused command leaves both untouched.
TEST_F(Commands, ActionsDoWhatTheirOperationDoes) {
    // Each case pairs a command with the answer it must give, and with the direct call that should
    // have the same effect on the twin.
    struct Case {
        std::string command;
        std::string answer;
        TableOp op;  // what the twin table undergoes; none for a refused command
        // Runs on both tables before the command, so the command has something to change. For
        // example, the fixture's column 1 holds b0, b1, already ascending; setting cell (0,1) to
        // "z" makes an ascending sort move it. Likewise, As-Is, Hidden and Developer are the
        // defaults, so their setters are tested from the opposite state.
        TableOp prepare = nullptr;
    } cases[] = {
        // rows
        {"ADDROWS( 2 )", "", [](TMOXDBEDIT& t) { t.AddRows(2, true); }},
        {"addrows(1", "", [](TMOXDBEDIT& t) { t.AddRows(1, true); }},
        {"ADDROWS(0)", Error, nullptr},
        {"ADDROWS(-1)", Error, nullptr},
        {"ADDROWS(x)", Error, nullptr},
        {"ADDROWS(1,2)", Error, nullptr},
        {"ADDROWS(99999999999)", Error, nullptr},
        {"DELETEROW(1)", "", [](TMOXDBEDIT& t) { t.DeleteRow(1, true); }},
        {"DELETEROW(2)", Error, nullptr},
        {"DELETEROW(-1)", Error, nullptr},
        {"INSERTROWS(-4,1)", "", [](TMOXDBEDIT& t) { t.InsertRows(-4, 1, true); }},
        {"INSERTROWS( 1 , 2 )", "", [](TMOXDBEDIT& t) { t.InsertRows(1, 2, true); }},
        {"INSERTROWS(0,0)", Error, nullptr},
        {"INSERTROWS(1)", Error, nullptr},
        {"INSERTROWS(0,1,2)", Error, nullptr},
        {"SETROWSCOUNT(5)", "", [](TMOXDBEDIT& t) { t.SetROWSCOUNT(5); }},
        {"SETROWSCOUNT(0)", "", [](TMOXDBEDIT& t) { t.SetROWSCOUNT(0); }},
        {"SETROWSCOUNT(-1)", Error, nullptr},
        // columns
        {"ADDCOLUMNS(2)", "", [](TMOXDBEDIT& t) { t.AddColumns(2, true); }},
        {"ADDCOLUMNS(0)", Error, nullptr},
        {"DELETECOLUMN(0)", "", [](TMOXDBEDIT& t) { t.DeleteColumn(0, true); }},
        {"DELETECOLUMN(3)", Error, nullptr},
        {"INSERTCOLUMNS(99,2)", "", [](TMOXDBEDIT& t) { t.InsertNamedColumns("COLUMN", 99, 2, true); }},
        {"INSERTCOLUMNS(-5,1)", "", [](TMOXDBEDIT& t) { t.InsertNamedColumns("COLUMN", -5, 1, true); }},
        {"INSERTCOLUMNS(1,-1)", Error, nullptr},
        {"SETCOLUMNSCOUNT(1)", "", [](TMOXDBEDIT& t) { t.SetCOLUMNSCOUNT(1); }},
        {"SETCOLUMNSCOUNT(5)", "", [](TMOXDBEDIT& t) { t.SetCOLUMNSCOUNT(5); }},
        {"SETCOLUMNSCOUNT(-1)", Error, nullptr},
        {"SETCOLUMNTYPE(0,interpret)", "", [](TMOXDBEDIT& t) { t.SetColumnType(0, ColumnInterpret); }},
        {"SETCOLUMNTYPE(1,2)", "", [](TMOXDBEDIT& t) { t.SetColumnType(1, ColumnInterpret); }},
        {"SETCOLUMNTYPE(1, as-is )", "", [](TMOXDBEDIT& t) { t.SetColumnType(1, ColumnAsIs); },
         [](TMOXDBEDIT& t) { t.SetColumnType(1, ColumnInterpret); }},
        {"SETCOLUMNTYPE(0,3)", Error, nullptr},
        {"SETCOLUMNTYPE(3,1)", Error, nullptr},
        {"SETCOLUMNTYPE(0)", Error, nullptr},
        {"RENAMECOLUMN(2, x, y )", "", [](TMOXDBEDIT& t) { t.RenameColumn(2, "x, y"); }},
        {"RENAMECOLUMN(2)", Error, nullptr},
        {"RENAMECOLUMN(-1,x)", Error, nullptr},
        {"SETCOLUMNWIDTH(0,-1)", "", [](TMOXDBEDIT& t) { t.SetColumnWidth(0, -1); }},
        {"SETCOLUMNWIDTH(2,40)", "", [](TMOXDBEDIT& t) { t.SetColumnWidth(2, 40); }},
        {"SETCOLUMNWIDTH(0,-2)", Error, nullptr},
        {"SETCOLUMNWIDTH(3,5)", Error, nullptr},
        // cells
        {"EDITCELL(0,1, hello, world )", "", [](TMOXDBEDIT& t) { t.SetCell(0, 1, "hello, world", true); }},
        {"EDITCELL(-1,0,Name)", "", [](TMOXDBEDIT& t) { t.SetCell(-1, 0, "Name", true); }},
        {"EDITCELL(1,2,)", "", [](TMOXDBEDIT& t) { t.SetCell(1, 2, "", true); }},
        {"EDITCELL(0,1)", Error, nullptr},
        {"EDITCELL(2,0,x)", Error, nullptr},
        {"EDITCELL(-2,0,x)", Error, nullptr},
        {"EDITCELL(0,3,x)", Error, nullptr},
        {"EDITCELL(a,0,x)", Error, nullptr},
        {"CLEARCELL(0,1)", "", [](TMOXDBEDIT& t) { t.SetCell(0, 1, "", true); }},
        {"CLEARCELL(-1,1)", "", [](TMOXDBEDIT& t) { t.SetCell(-1, 1, "", true); }},
        {"CLEARCELL(0,1,x)", Error, nullptr},
        {"CLEARCELL(0,z)", Error, nullptr},
        {"CLEARCELL(2,0)", Error, nullptr},
        // exchanges, sorts and inversions
        {"INVERTROWS", "", [](TMOXDBEDIT& t) { t.Invert(true); }},
        {"INVERTCOLUMNS(ignored)", "", [](TMOXDBEDIT& t) { t.Invert(false); }},
        {"EXCHANGEROWS(0, 1)", "", [](TMOXDBEDIT& t) { t.ExchangeRows(0, 1, true); }},
        {"EXCHANGEROWS(1,1)", "", [](TMOXDBEDIT& t) { t.ExchangeRows(1, 1, true); }},
        {"EXCHANGEROWS(0,2)", Error, nullptr},
        {"EXCHANGEROWS(0)", Error, nullptr},
        {"EXCHANGECOLUMNS(2,0)", "", [](TMOXDBEDIT& t) { t.ExchangeColumns(2, 0, true); }},
        {"EXCHANGECOLUMNS(0,3)", Error, nullptr},
        {"EXCHANGECOLUMNS(0,1,2)", Error, nullptr},
        {"EXCHANGECELLS(0,0,1,2)", "", [](TMOXDBEDIT& t) { t.ExchangeCells(0, 0, 1, 2, true); }},
        {"EXCHANGECELLS(-1,0,0,1)", Error, nullptr},
        {"EXCHANGECELLS(0,0,1,3)", Error, nullptr},
        {"EXCHANGECELLS(0,0,1)", Error, nullptr},
        {"SORTBYCOLUMNVALUESDESCENDING(0)", "", [](TMOXDBEDIT& t) { t.SortByValues(true, false, 0); }},
        {"SORTBYCOLUMNVALUESASCENDING(1)", "", [](TMOXDBEDIT& t) { t.SortByValues(true, true, 1); },
         [](TMOXDBEDIT& t) { t.SetCell(0, 1, "z", true); }},
        {"SORTBYCOLUMNVALUESASCENDING(3)", Error, nullptr},
        {"SORTBYCOLUMNVALUESASCENDING(0)", "", [](TMOXDBEDIT& t) { t.SortByValues(true, true, 0); },
         [](TMOXDBEDIT& t) { t.SetROWSCOUNT(0); }},
        {"SORTBYCOLUMNVALUESASCENDING(0)", Error, nullptr, [](TMOXDBEDIT& t) { t.SetCOLUMNSCOUNT(0); }},
        {"SORTBYROWVALUESDESCENDING(1)", "", [](TMOXDBEDIT& t) { t.SortByValues(false, false, 1); }},
        {"SORTBYROWVALUESASCENDING(0)", "", [](TMOXDBEDIT& t) { t.SortByValues(false, true, 0); },
         [](TMOXDBEDIT& t) { t.SetCell(0, 0, "zz", true); }},
        {"SORTBYROWVALUESASCENDING(2)", Error, nullptr},
        {"SORTBYROWVALUESASCENDING(x)", Error, nullptr},
        // row data: the answer is always empty
        {"ADDROWFROMDATA(1,a;)", "", [](TMOXDBEDIT& t) { t.AddRowFromData("1,a;", true); }},
        {"ADDROWFROMDATA(1,a;3,b,c;1,d;1,e;)", "", [](TMOXDBEDIT& t) { t.AddRowFromData("1,a;3,b,c;1,d;1,e;", true); }},
        {"ADDROWFROMDATA( 2,x)y )", "", [](TMOXDBEDIT& t) { t.AddRowFromData(" 2,x)y ", true); }},
        {"ADDROWFROMDATA", "", nullptr},
        {"ADDROWFROMDATA(9999999999,a;)", "", [](TMOXDBEDIT& t) { t.AddRowFromData("9999999999,a;", true); }},
        // settings
        {"SETCOMMENT( a(b) )", "", [](TMOXDBEDIT& t) { t.SetCOMMENT(" a(b) "); }},
        {"SETDEPENDENCIES(x.db; y/**)", "", [](TMOXDBEDIT& t) { t.SetDEPENDENCIES("x.db; y/**"); }},
        {"SETPRIORITYVALUES([p]=2)", "", [](TMOXDBEDIT& t) { t.SetPRIORITYVALUES("[p]=2"); }},
        {"SETCOMMENTPOSITION( top )", "", [](TMOXDBEDIT& t) { t.SetCOMMENTPOSITION(1); }},
        {"SETCOMMENTPOSITION(2)", "", [](TMOXDBEDIT& t) { t.SetCOMMENTPOSITION(2); }},
        {"SETCOMMENTPOSITION(Hidden)", "", [](TMOXDBEDIT& t) { t.SetCOMMENTPOSITION(0); },
         [](TMOXDBEDIT& t) { t.SetCOMMENTPOSITION(2); }},
        {"SETCOMMENTPOSITION(3)", Error, nullptr},
        {"SETCOMMENTPOSITION(+1)", Error, nullptr},
        {"SETVISUALIZATIONMODE(user)", "", [](TMOXDBEDIT& t) { t.SetDEVELOPERVISUALIZATIONMODE(false); }},
        {"SETVISUALIZATIONMODE(Developer)", "", [](TMOXDBEDIT& t) { t.SetDEVELOPERVISUALIZATIONMODE(true); },
         [](TMOXDBEDIT& t) { t.SetDEVELOPERVISUALIZATIONMODE(false); }},
        {"SETVISUALIZATIONMODE(dev)", Error, nullptr},
        {"SETFORCEALIASEDFONTRENDER( true )", "", [](TMOXDBEDIT& t) { t.SetFORCERENDERALIASED(true); }},
        {"SETFORCEALIASEDFONTRENDER(yes)", "", [](TMOXDBEDIT& t) { t.SetFORCERENDERALIASED(false); },
         [](TMOXDBEDIT& t) { t.SetFORCERENDERALIASED(true); }},
        {"SETTABLETHICKNESS(3)", "", [](TMOXDBEDIT& t) { t.SetLINETHICKNESS(3); }},
        {"SETTABLETHICKNESS(9)", "", [](TMOXDBEDIT& t) { t.SetLINETHICKNESS(5); }},
        {"SETTABLETHICKNESS(x)", Error, nullptr},
        {"SETSCROLLBARTHICKNESS(20)", "", [](TMOXDBEDIT& t) { t.SetSCROLLBARTHICKNESS(20); }},
        {"SETSCROLLBARTHICKNESS(1)", "", [](TMOXDBEDIT& t) { t.SetSCROLLBARTHICKNESS(5); }},
        {"SETSCROLLBARTHICKNESS()", Error, nullptr},
        {"SETSCROLLSTEP(7)", "", [](TMOXDBEDIT& t) { t.SetSCROLLSTEP(7); }},
        {"SETSCROLLSTEP(-3)", "", [](TMOXDBEDIT& t) { t.SetSCROLLSTEP(0); }},
        {"SETSCROLLSTEP(1.5)", Error, nullptr},
        {"SETMAXIMUMCELLRENDEREDCHARACTERS(3)", "", [](TMOXDBEDIT& t) { t.SetMAXCELLCHARACTERS(3); }},
        {"SETMAXIMUMCELLRENDEREDCHARACTERS(-9)", "", [](TMOXDBEDIT& t) { t.SetMAXCELLCHARACTERS(-1); }},
        {"SETMAXIMUMCELLRENDEREDCHARACTERS(many)", Error, nullptr},
        {"SETLINESCOLOUR(Red)", "", [](TMOXDBEDIT& t) { t.SetLINESCOLOUR(clRed); }},
        {"SETLINESCOLOUR(clred)", "", [](TMOXDBEDIT& t) { t.SetLINESCOLOUR(clRed); }},
        {"SETLINESCOLOUR(SILVER)", "", [](TMOXDBEDIT& t) { t.SetLINESCOLOUR(clSilver); }},
        {"SETLINESCOLOUR( Red)", Error, nullptr},
        {"SETLINESCOLOUR($000000FF)", Error, nullptr},
        {"SETLINESCOLOUR(255)", Error, nullptr},
        {"SETLINESCOLOUR(Blurple)", Error, nullptr},
        {"SETTABLEFONT(DejaVu Sans,12,clBlue,BOLD)", "",
         [](TMOXDBEDIT& t) { t.SetTABLEFONT(TFont{"DejaVu Sans", 12, clBlue, fsBold}); }},
        {"SETINFORMATIONFONT(DejaVu Sans,9,Red,ITALIC)", "",
         [](TMOXDBEDIT& t) { t.SetFONTMOXDBINFORMATION(TFont{"DejaVu Sans", 9, clRed, fsItalic}); }},
        // a font text with fewer than three commas sets a font of its own defaults
        {"SETINFORMATIONFONT(x)", "", [](TMOXDBEDIT& t) { t.SetFONTMOXDBINFORMATION(TFont{}); }},
    };
    // Numbers the files so each case starts from freshly written files and no case sees another's
    // edits.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string mine = "cmd" + std::to_string(n) + ".db";
        const std::string twin = "twin" + std::to_string(n++) + ".db";
        TMOXDBEDIT t(nullptr);
        TMOXDBEDIT expected(nullptr);
        OpenTable(t, mine, Fixture());
        OpenTable(expected, twin, Fixture());
        // Preparing both tables the same way keeps them equal before the command, so any later
        // difference comes from the command alone.
        if (c.prepare) {
            c.prepare(t);
            c.prepare(expected);
        }
        // Compared directly against the case's answer, so an accepted command must return an empty
        // string and a refused one must return Error.
        EXPECT_EQ(t.ExecuteCommand(c.command), c.answer);
        // A refused case has no op, so the twin stays as opened. The comparisons below then prove
        // the refused command changed nothing.
        if (c.op) c.op(expected);
        // The file comparison catches changes that the counts and fonts below would miss, such as
        // cell text, widths and settings.
        EXPECT_TRUE(SameItems(OnDisk(mine), OnDisk(twin)));
        EXPECT_EQ(t.GetROWSCOUNT(), expected.GetROWSCOUNT());
        EXPECT_EQ(t.GetCOLUMNSCOUNT(), expected.GetCOLUMNSCOUNT());
        EXPECT_EQ(t.GetTABLEFONT(), expected.GetTABLEFONT());
        EXPECT_EQ(t.GetFONTMOXDBINFORMATION(), expected.GetFONTMOXDBINFORMATION());
    }
}

// Words are recognised whatever their case and blanks around the command, and reading
// commands answer their value; the text after the word is ignored by them.
TEST_F(Commands, ReadingCommandsAnswerTheirValue) {
    // Each case runs its before commands, then one reading command, whose answer must match
    // exactly.
    struct Case {
        std::vector<std::string> before;  // commands run first, each answering ''
        std::string command;
        std::string answer;
        // Edits the fixture items before they are written, producing a stored value the reading
        // command must refuse, or one with no name. The indices stay as the cases give them.
        std::function<void(Items&)> fixture = nullptr;
    } cases[] = {
        {{}, "GETROWSCOUNT", "2"},
        {{}, "getrowscount()", "2"},
        {{}, " \t GetRowsCount(anything, at all) \n", "2"},
        {{}, "GETROWSCOUNT)", "2"},
        {{}, "GET ROWSCOUNT", Error},
        {{}, "GETROWSCOUNT (", Error},
        {{}, "", Error},
        {{}, "()", Error},
        {{}, "NOSUCHWORD(1)", Error},
        {{"ADDROWS(3)"}, "GETROWSCOUNT", "5"},
        {{"ADDROWFROMDATA(1,a;)", "ADDROWFROMDATA(nothing)"}, "GETROWSCOUNT", "3"},
        {{}, "GETCOLUMNSCOUNT", "3"},
        {{"DELETECOLUMN(2)"}, "GETCOLUMNSCOUNT", "2"},
        {{}, "GETCOLUMNTYPE(0)", "1 As-Is"},
        {{"SETCOLUMNTYPE(0,interpret)"}, "GETCOLUMNTYPE( 0 )", "2 Interpret"},
        {{}, "GETCOLUMNTYPE(0)", Error, [](Items& items) { items[19] = "\x07"; }},
        {{}, "GETCOLUMNTYPE(3)", Error},
        {{}, "GETCOLUMNTYPE(-1)", Error},
        {{}, "GETCOLUMNWIDTH(2)", "10"},
        {{"SETCOLUMNWIDTH(2,123)"}, "GETCOLUMNWIDTH(2)", "123"},
        {{}, "GETCOLUMNWIDTH(3)", Error},
        {{}, "GETCOMMENT", " "},
        {{"SETCOMMENT(two, parts)"}, "GETCOMMENT", "two, parts"},
        {{}, "GETCOMMENTPOSITION", "0 Hidden"},
        {{"SETCOMMENTPOSITION(1)"}, "GETCOMMENTPOSITION", "1 Top"},
        {{"SETCOMMENTPOSITION(bottom)"}, "GETCOMMENTPOSITION", "2 Bottom"},
        {{}, "GETCOMMENTPOSITION", Error, [](Items& items) { items[11] = "\x09"; }},
        {{}, "GETVISUALIZATIONMODE", "Developer"},
        {{"SETVISUALIZATIONMODE(USER)"}, "GETVISUALIZATIONMODE", "User"},
        {{}, "GETFORCEALIASEDFONTRENDER", "FALSE"},
        {{"SETFORCEALIASEDFONTRENDER(true)"}, "GETFORCEALIASEDFONTRENDER", "TRUE"},
        {{"SETFORCEALIASEDFONTRENDER(true)", "SETFORCEALIASEDFONTRENDER(yes)"}, "GETFORCEALIASEDFONTRENDER", "FALSE"},
        {{}, "GETTABLETHICKNESS", "1"},
        {{"SETTABLETHICKNESS(4)"}, "GETTABLETHICKNESS", "4"},
        {{}, "GETSCROLLBARTHICKNESS", "10"},
        {{"SETSCROLLBARTHICKNESS(200)"}, "GETSCROLLBARTHICKNESS", "50"},
        {{}, "GETSCROLLSTEP", "1"},
        {{"SETSCROLLSTEP(201)"}, "GETSCROLLSTEP", "200"},
        {{}, "GETMAXIMUMCELLRENDEREDCHARACTERS", "-1"},
        {{"SETMAXIMUMCELLRENDEREDCHARACTERS(12)"}, "GETMAXIMUMCELLRENDEREDCHARACTERS", "12"},
        {{}, "GETLINESCOLOUR", "Black"},
        {{"SETLINESCOLOUR(Red)"}, "GETLINESCOLOUR", "Red"},
        {{"SETLINESCOLOUR(clSilver)"}, "GETLINESCOLOUR", "Silver"},
        {{}, "GETLINESCOLOUR", "$00123456",
         [](Items& items) { items[5] = std::string("\x12\x34\x56", 3) + Le32(0x123456); }},
        {{}, "GETDEPENDENCIES", ""},
        {{"SETDEPENDENCIES(a.db;b.db)"}, "GETDEPENDENCIES", "a.db;b.db"},
        {{}, "GETPRIORITYVALUES", ""},
        {{"SETPRIORITYVALUES([x]=1)"}, "GETPRIORITYVALUES", "[x]=1"},
        {{"SETTABLEFONT(DejaVu Sans,12,clBlue,BOLD)"}, "GETTABLEFONT", "DejaVu Sans,12,clBlue,BOLD"},
        {{"SETINFORMATIONFONT(DejaVu Sans,9,red,ITALICUNDERLINE)"}, "GETINFORMATIONFONT",
         "DejaVu Sans,9,clRed,ITALICUNDERLINE"},
        {{}, "GETTABLEFONT", "default,0,clDefault,"},  // the built-in font has no font text
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Items items = Fixture();
        if (c.fixture) c.fixture(items);
        TMOXDBEDIT t(nullptr);
        OpenTable(t, "read" + std::to_string(n++) + ".db", items);
        // Run expects every before command to answer empty. A before command that is refused
        // therefore fails the case, rather than silently leaving the default.
        for (const std::string& command : c.before) Run(t, command);
        // Cases show which inputs parse: case and surrounding blanks are ignored, and
        // "GETROWSCOUNT)" still answers 2. "GET ROWSCOUNT" and "GETROWSCOUNT (" are refused.
        // ADDROWFROMDATA(nothing) answers empty yet adds no row, giving 3 rows rather than 4.
        EXPECT_EQ(t.ExecuteCommand(c.command), c.answer);
    }
}

TEST_F(Commands, AutomaticWidthReadsNegative) {
    TMOXDBEDIT t(nullptr);
    OpenTable(t, "w.db", Fixture());
    Run(t, "SETCOLUMNWIDTH(0,-1)");
    // A width of -1 stands for automatic; reading it answers the measured width with its sign
    // flipped, so the answer is negative.
    EXPECT_EQ(t.ExecuteCommand("GETCOLUMNWIDTH(0)"), std::to_string(-t.MeasureColumnWidth(0)));
    // The stored width stays negative too, so the automatic setting is kept rather than replaced
    // by the measured value.
    EXPECT_LT(t.GetColumnWidth(0, false), 0);
}

// Tables are created, opened and saved under the names given, in the modes asked for.
TEST_F(Commands, NewOpenAndSave) {
    const std::string a = dir.file("a.db");
    gwtest::WriteAll(a, DbFileBytes(Fixture()));
    // Kept to prove the later read-only open never writes back to a.db.
    const std::string original = ReadAll(a);

    TMOXDBEDIT t(nullptr);
    Run(t, "NEW(" + dir.file("n.db") + ")");
    EXPECT_EQ(t.GetFileName(), dir.file("n.db"));
    // An empty new table already occupies 17 items on disk.
    EXPECT_EQ(OnDisk("n.db").size(), 17u);
    Run(t, "ADDCOLUMNS(1)");
    // One column with no rows adds 3 items: 17 + 3 = 20. Likewise, three columns give 17 + 9 = 26,
    // the index where the fixture's first cell is found below.
    EXPECT_EQ(OnDisk("n.db").size(), 20u);
    Run(t, "NEW()");
    EXPECT_EQ(t.GetFileName(), "");
    // NEW with an empty name leaves an unnamed table with no columns.
    EXPECT_EQ(t.GetCOLUMNSCOUNT(), 0);

    // The one-name form opens read-only and in memory: changes stay in memory.
    Run(t, "OPEN( " + a + " )");
    EXPECT_EQ(t.GetCOLUMNSCOUNT(), 3);
    // One argument means read-only and in memory, unlike OpenTable's read-write mode.
    EXPECT_TRUE(t.ItemList->IsReadOnly());
    EXPECT_TRUE(t.ItemList->GetINMEMORY());
    Run(t, "EDITCELL(0,0,changed)");
    // The edit succeeds in memory, but the file is byte-for-byte unchanged.
    EXPECT_EQ(ReadAll(a), original);

    // SAVE under a name writes the table there; SAVE() writes its own file.
    Run(t, "SAVE(" + dir.file("copy.db") + ")");
    // Item 26 is cell (0,0), so the edited text is found in the copy's file.
    EXPECT_EQ(OnDisk("copy.db")[26], "changed");
    Run(t, "OPEN(" + a + ", false , TRUE )");
    EXPECT_FALSE(t.ItemList->IsReadOnly());
    EXPECT_TRUE(t.ItemList->GetINMEMORY());
    Run(t, "EDITCELL(0,0,kept)");
    // Read-write in memory still writes the edit into a.db, as the item read back shows.
    EXPECT_EQ(OnDisk("a.db")[26], "kept");
    Run(t, "SAVE()");

    Run(t, "OPEN(" + a + ", true , false)");
    // Reopening read-only shows that "kept" was stored.
    EXPECT_TRUE(t.ItemList->IsReadOnly());
    EXPECT_EQ(t.GetCell(0, 0), "kept");
    Run(t, "OPEN(" + a + ",FALSE,false)");
    EXPECT_FALSE(t.ItemList->IsReadOnly());
    // FALSE/false in capitals or lowercase both parse, and with in-memory false the list works
    // straight on the file.
    EXPECT_FALSE(t.ItemList->GetINMEMORY());

    // Wrong forms are refused before anything is opened: the table stays.
    for (const std::string& bad : {"OPEN(" + dir.file("copy.db") + ",TRUE)", "OPEN(" + dir.file("copy.db") + ",yes,no)",
                                   "OPEN(" + dir.file("copy.db") + ",true,true,true)"}) {
        // Two arguments, a non-boolean flag and four arguments are each refused before opening, so
        // the file name stays that of a.db.
        EXPECT_EQ(t.ExecuteCommand(bad), Error) << bad;
        EXPECT_EQ(t.GetFileName(), a) << bad;
    }

    // A file that holds no table leaves a new empty table in memory.
    gwtest::WriteAll(dir.file("junk.db"), "junk");
    // Opening a file that is not a table answers Error but leaves an empty unnamed table, not the
    // one open before.
    EXPECT_EQ(t.ExecuteCommand("OPEN(" + dir.file("junk.db") + ")"), Error);
    EXPECT_EQ(t.GetFileName(), "");
    EXPECT_EQ(t.GetCOLUMNSCOUNT(), 0);
    // NEW and SAVE into a missing directory both answer Error.
    EXPECT_EQ(t.ExecuteCommand("NEW(" + dir.file("no/such/dir.db") + ")"), Error);
    EXPECT_EQ(t.ExecuteCommand("SAVE(" + dir.file("no/such/dir.db") + ")"), Error);
}

// The import and export words hand their file or directory, format and names flag to the
// operation; wrong forms are refused before any file is touched.
TEST_F(Commands, ImportAndExportWords) {
    TMOXDBEDIT t(nullptr);
    OpenTable(t, "a.db", Fixture());
    const std::string tsv = dir.file("t.tsv");
    Run(t, "EXPORTTOFILE(" + tsv + ", tsv , false )");
    // Without names, TSV has no header line, tab-separated cells, newline-separated rows and no
    // trailing newline.
    EXPECT_EQ(ReadAll(tsv), "a0\tb0\tc0\na1\tb1\tc1");
    Run(t, "EXPORTTOFILE(" + tsv + ",TSV,true)");
    // With the names flag true, the column names A, B, C come first as a header line.
    EXPECT_EQ(ReadAll(tsv), "A\tB\tC\na0\tb0\tc0\na1\tb1\tc1");
    Run(t, "EXPORTTOFILE(" + dir.file("t.html") + ",Html,TRUE)");
    // The HTML written by the command must equal the file written by a direct ExportToFile call
    // with two empty strings and the HTML format.
    ASSERT_TRUE(t.ExportToFile(dir.file("twin.html"), "", "", true, HTML));
    EXPECT_EQ(ReadAll(dir.file("t.html")), ReadAll(dir.file("twin.html")));

    TMOXDBEDIT in(nullptr);
    // These are refused forms: csv and txt as formats, an extra argument, a missing names flag, a
    // non-boolean flag, and a file that does not exist.
    const Items badImports = {
        "IMPORTFROMFILE(" + tsv + ",csv,true)",   "IMPORTFROMFILE(" + tsv + ",TSV,TRUE,X)",
        "IMPORTFROMFILE(" + tsv + ",TSV)",        "IMPORTFROMFILE(" + tsv + ",TSV,maybe)",
        "IMPORTFROMFILE(" + dir.file("none.tsv") + ",TSV,true)", "EXPORTTOFILE(" + dir.file("x.tsv") + ",txt,true)",
    };
    for (const std::string& bad : badImports) {
        EXPECT_EQ(in.ExecuteCommand(bad), Error) << bad;
        EXPECT_EQ(in.GetCOLUMNSCOUNT(), 0) << bad;
    }
    // The refused export must not create its target file.
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.tsv")));
    Run(in, "IMPORTFROMFILE(" + tsv + ",tsv,true)");
    EXPECT_EQ(in.GetCOLUMNSCOUNT(), 3);
    EXPECT_EQ(in.GetROWSCOUNT(), 2);
    EXPECT_EQ(in.GetCell(-1, 2), "C");
    EXPECT_EQ(in.GetCell(1, 2), "c1");
    // With names false, the TSV header line is read as data: three rows, with "A" in cell (0,0).
    Run(in, "IMPORTFROMFILE(" + tsv + ",TSV,FALSE)");
    EXPECT_EQ(in.GetROWSCOUNT(), 3);
    EXPECT_EQ(in.GetCell(0, 0), "A");
    Run(in, "IMPORTFROMFILE(" + dir.file("t.html") + ", html ,true)");
    EXPECT_EQ(in.GetROWSCOUNT(), 2);
    EXPECT_EQ(in.GetCell(-1, 1), "B");

    // The directory form, one file per item.
    std::filesystem::create_directory(dir.file("items"));
    Run(t, "EXPORTTODIRECTORY(" + dir.file("items") + ")");
    // The directory form writes one file per item, named by the item's index. File 26 therefore
    // holds cell (0,0), "a0".
    EXPECT_EQ(ReadAll(dir.file("items/26")), "a0");
    TMOXDBEDIT copy(nullptr);
    Run(copy, "IMPORTFROMDIRECTORY(" + dir.file("items") + ")");
    EXPECT_EQ(copy.GetCOLUMNSCOUNT(), 3);
    EXPECT_EQ(copy.GetCell(1, 1), "b1");
    // Importing from or exporting to a missing directory answers Error.
    EXPECT_EQ(copy.ExecuteCommand("IMPORTFROMDIRECTORY(" + dir.file("none") + ")"), Error);
    EXPECT_EQ(t.ExecuteCommand("EXPORTTODIRECTORY(" + dir.file("none/deeper") + ")"), Error);

    // Cell files: rows 0 .. R - 1, the bytes as stored.
    const std::string cell = dir.file("cell.bin");
    Run(t, "EXPORTCELLTOFILE(0, 1," + cell + ")");
    EXPECT_EQ(ReadAll(cell), "b0");
    // A NUL and a 0xFF byte test that cell import keeps the bytes as stored, not stopping at NUL
    // or converting.
    gwtest::WriteAll(cell, std::string("\x00\xFFz", 3));
    Run(t, "IMPORTCELLFROMFILE( 1 ,2, " + cell + " )");
    EXPECT_EQ(t.GetRawCell(1, 2), std::string("\x00\xFFz", 3));
    // Items follow row-major order from 26: cell (1,2) is 26 + 1*3 + 2 = 31.
    EXPECT_EQ(OnDisk("a.db")[31], std::string("\x00\xFFz", 3));
    const Items before = OnDisk("a.db");
    const std::string c1 = dir.file("c1");
    const Items badCells = {
        "EXPORTCELLTOFILE(-1,0," + c1 + ")",   "EXPORTCELLTOFILE(2,0," + c1 + ")",
        "EXPORTCELLTOFILE(0,x," + c1 + ")",    "EXPORTCELLTOFILE(0,0)",
        "EXPORTCELLTOFILE(0,0," + c1 + ",x)",  "IMPORTCELLFROMFILE(0,3," + cell + ")",
        "IMPORTCELLFROMFILE(0,0," + dir.file("missing") + ")", "IMPORTCELLFROMFILE(0,0)",
    };
    // These forms are refused: out-of-range rows or columns, non-numeric indices, missing or extra
    // arguments, and a missing source file. None may write c1 or change a.db.
    for (const std::string& bad : badCells) {
        EXPECT_EQ(t.ExecuteCommand(bad), Error) << bad;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("c1")));
    EXPECT_TRUE(SameItems(OnDisk("a.db"), before));
}

// A file name is the name of the file and nothing else: no shell sees it, no pattern or
// variable in it is expanded, and blanks inside the parentheses of a raw name belong to it.
TEST_F(Commands, FileNamesAreTakenLiterally) {
    gwtest::WriteAll(dir.file("a.db"), DbFileBytes(Fixture()));
    TMOXDBEDIT t(nullptr);
    // The name contains command-substitution, backtick, variable, tilde and wildcard syntax. It
    // must create exactly that file.
    const std::string odd = dir.file("$(touch pwned);`touch pwned`$HOME~*.db");
    Run(t, "NEW(" + odd + ")");
    EXPECT_TRUE(std::filesystem::exists(odd));
    // No file named pwned appears, in the temp directory or the working directory.
    EXPECT_FALSE(std::filesystem::exists(dir.file("pwned")));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    // The trailing blank inside the parentheses is part of the saved file's name.
    Run(t, "SAVE(" + dir.file("blank.db ") + ")");
    EXPECT_TRUE(std::filesystem::exists(dir.file("blank.db ")));

    // A pattern names no file, even when a file would match it.
    EXPECT_EQ(t.ExecuteCommand("OPEN(" + dir.file("*.db") + ")"), Error);
    EXPECT_EQ(t.ExecuteCommand("OPEN(" + dir.file("?.db") + ",false,true)"), Error);
    EXPECT_FALSE(std::filesystem::exists(dir.file("*.db")));
    // The failed opens leave an empty table behind, as with the junk file above.
    EXPECT_EQ(t.GetCOLUMNSCOUNT(), 0);
}

// Counts whose cells the list could not hold are refused before anything is allocated; the
// table and its file stay as they were.
TEST_F(Commands, CountsBeyondTheListAreRefused) {
    TMOXDBEDIT t(nullptr);
    OpenTable(t, "big.db", Fixture());
    const Items before = OnDisk("big.db");
    // Each count is refused, from 2000000000 up to the 32-bit maximum 2147483647, and the two
    // smaller ones as well. The table must keep 2 rows and 3 columns after each.
    for (const char* command : {"ADDROWS(2000000000)", "INSERTROWS(0,2000000000)", "SETROWSCOUNT(2000000000)",
                                "ADDROWS(2147483647)", "ADDCOLUMNS(2000000000)", "INSERTCOLUMNS(0,2000000000)",
                                "SETCOLUMNSCOUNT(2000000000)", "ADDROWS(178956970)", "ADDCOLUMNS(268435456)"}) {
        EXPECT_EQ(t.ExecuteCommand(command), Error) << command;
        EXPECT_EQ(t.GetROWSCOUNT(), 2) << command;
        EXPECT_EQ(t.GetCOLUMNSCOUNT(), 3) << command;
    }
    EXPECT_TRUE(SameItems(OnDisk("big.db"), before));

    // Rows of a table without columns take no items, but the row count stays a 32-bit count.
    TMOXDBEDIT empty(nullptr);
    // The row total is set directly, skipping any commands, to bring a column-less table near the
    // 32-bit limit.
    empty.RowTotal = 2147483600;
    Run(empty, "INSERTROWS(0,47)");
    // 2147483600 + 47 = 2147483647, the largest 32-bit signed value, so this insert is still
    // accepted.
    EXPECT_EQ(empty.GetROWSCOUNT(), 2147483647);
    // One more row would pass 2147483647. Adding a column to that many rows is refused as well.
    EXPECT_EQ(empty.ExecuteCommand("ADDROWS(1)"), Error);
    EXPECT_EQ(empty.ExecuteCommand("ADDCOLUMNS(1)"), Error);
    EXPECT_EQ(empty.GetCOLUMNSCOUNT(), 0);
}

// Byte settings take the number's low 8 bits, then the setter's limits.
TEST_F(Commands, ByteSettingsTakeTheLowEightBits) {
    // Each case pairs a setting command with the reading command that shows the stored result.
    struct Case {
        const char* command;
        const char* reading;
        const char* answer;
    } cases[] = {
        {"SETTABLETHICKNESS(259)", "GETTABLETHICKNESS", "3"},
        {"SETTABLETHICKNESS(256)", "GETTABLETHICKNESS", "0"},
        {"SETTABLETHICKNESS(-1)", "GETTABLETHICKNESS", "5"},
        {"SETSCROLLBARTHICKNESS(266)", "GETSCROLLBARTHICKNESS", "10"},
        {"SETSCROLLBARTHICKNESS(-300)", "GETSCROLLBARTHICKNESS", "50"},
    };
    // For example, 259 keeps 3 and 256 keeps 0. The value -1 keeps 255, which the thickness limit
    // brings to 5. For scroll bar thickness, 266 keeps 10, and -300 keeps 212, which the limit
    // brings to 50.
    for (const Case& c : cases) {
        TMOXDBEDIT t(nullptr);
        // A fresh, unopened table per case, since these settings are read back without any file.
        Run(t, c.command);
        EXPECT_EQ(t.ExecuteCommand(c.reading), c.answer) << c.command;
    }
}

}  // namespace
