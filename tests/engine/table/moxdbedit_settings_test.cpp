/*
 * Tests the settings accessors of TMOXDBEDIT against a newly created database file in a temporary
 * directory. SetUp must succeed in NewDatabase before any test body runs. Each test calls setters,
 * then checks the getters and the file's items as DbFileItems decodes them. The tests cover
 * clamped numbers, replaced texts, automatic column widths, owned font records and a table whose
 * changes stay in memory.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/table/moxdbedit.h"
#include "tests/support/dbfixtures.h"
#include "tests/support/tempdir.h"

namespace {

using gwtest::DbFileBytes;
using gwtest::Le32;
using Items = std::vector<std::string>;

// Copies the record's Data()/Size() bytes into a string, so a font record can be compared with a
// file item.
std::string Bytes(PCACHEDFONTHEADER font) {
    return std::string(reinterpret_cast<const char*>(font->Data()), font->Size());
}

// dir is declared before path, so the temporary directory exists when path is built from it.
struct Settings : ::testing::Test {
    gwtest::TempDir dir;
    TMOXDBEDIT t{nullptr};
    std::string path = dir.file("s.db");

    void SetUp() override { ASSERT_TRUE(t.NewDatabase(path)); }
    // Reads the whole file again on each call, so it shows only what the engine has already
    // written.
    Items OnDisk() { return gwtest::DbFileItems(gwtest::ReadAll(path)); }
};

// Out-of-range values are clamped before they are stored. LINETHICKNESS 9 becomes 5 in item 4.
// SCROLLBARTHICKNESS 2 rises to 5 and 200 falls to 50 (0x32). MAXCELLCHARACTERS -5 becomes -1,
// stored as Le32(0xFFFFFFFF).
TEST_F(Settings, SettersClampAndWriteTheirItem) {
    struct Case {
        const char* what;
        std::function<void()> set;
        std::function<int64_t()> get;
        int64_t value;
        uint32_t item;
        std::string bytes;
    } cases[] = {
        {"LINETHICKNESS 9", [&] { t.SetLINETHICKNESS(9); }, [&] { return t.GetLINETHICKNESS(); }, 5, 4, "\x05"},
        {"LINETHICKNESS 0", [&] { t.SetLINETHICKNESS(0); }, [&] { return t.GetLINETHICKNESS(); }, 0, 4, std::string(1, '\0')},
        {"SCROLLBARTHICKNESS 2", [&] { t.SetSCROLLBARTHICKNESS(2); }, [&] { return t.GetSCROLLBARTHICKNESS(); }, 5, 6, "\x05"},
        {"SCROLLBARTHICKNESS 200", [&] { t.SetSCROLLBARTHICKNESS(200); }, [&] { return t.GetSCROLLBARTHICKNESS(); }, 50, 6, "\x32"},
        {"COMMENTPOSITION 7", [&] { t.SetCOMMENTPOSITION(7); }, [&] { return t.GetCOMMENTPOSITION(); }, 2, 11, "\x02"},
        {"COMMENTPOSITION 1", [&] { t.SetCOMMENTPOSITION(1); }, [&] { return t.GetCOMMENTPOSITION(); }, 1, 11, "\x01"},
        {"SCROLLSTEP -3", [&] { t.SetSCROLLSTEP(-3); }, [&] { return t.GetSCROLLSTEP(); }, 0, 9, Le32(0)},
        {"SCROLLSTEP 201", [&] { t.SetSCROLLSTEP(201); }, [&] { return t.GetSCROLLSTEP(); }, 200, 9, Le32(200)},
        {"MAXCELLCHARACTERS -5", [&] { t.SetMAXCELLCHARACTERS(-5); }, [&] { return t.GetMAXCELLCHARACTERS(); }, -1, 1, Le32(0xFFFFFFFF)},
        {"MAXCELLCHARACTERS 12", [&] { t.SetMAXCELLCHARACTERS(12); }, [&] { return t.GetMAXCELLCHARACTERS(); }, 12, 1, Le32(12)},
        {"DEVELOPERVISUALIZATIONMODE off", [&] { t.SetDEVELOPERVISUALIZATIONMODE(false); },
         [&] { return t.GetDEVELOPERVISUALIZATIONMODE(); }, 0, 13, std::string(1, '\0')},
        {"FORCERENDERALIASED on", [&] { t.SetFORCERENDERALIASED(true); }, [&] { return t.GetFORCERENDERALIASED(); }, 1, 15, "\x01"},
        {"SHOWMOXDBINFORMATIONS off", [&] { t.SetSHOWMOXDBINFORMATIONS(false); },
         [&] { return t.GetSHOWMOXDBINFORMATIONS(); }, 0, 16, std::string(1, '\0')},
        {"BACKGROUNDCOLOR $80", [&] { t.SetBACKGROUNDCOLOR(0x80); }, [&] { return t.GetBACKGROUNDCOLOR(); }, 0x80, 3,
         std::string("\x00\x00\x80\x80\x00\x00\x00", 7)},
        {"LINESCOLOUR clDefault", [&] { t.SetLINESCOLOUR(clDefault); }, [&] { return t.GetLINESCOLOUR(); }, clDefault, 5,
         std::string("\x00\x00\x00\x00\x00\x00\x20", 7)},
    };
    // The cases share one table, so each one compares against the items the previous case left
    // behind. The only change it expects is its own item.
    for (const auto& c : cases) {
        Items expected = OnDisk();
        c.set();
        EXPECT_EQ(c.get(), c.value) << c.what;
        expected[c.item] = c.bytes;
        EXPECT_EQ(OnDisk(), expected) << c.what;
    }
    // The pixel follows the stored colour: BACKGROUNDCOLOR 0x80 gives {0, 0, 0x80}, and clDefault
    // lines give {0, 0, 0}.
    EXPECT_EQ(t.GetBackgroundPixel(), (T24BITCULOARE{0, 0, 0x80}));
    EXPECT_EQ(t.GetLinesPixel(), (T24BITCULOARE{0, 0, 0}));
}

// The texts are stored verbatim, even the \x01 byte inside the comment, in items 2, 12 and 14. All
// other items keep the defaults built from the built-in font.
TEST_F(Settings, TextsReplaceTheirItem) {
    const std::string comment = std::string("first") + '\x01' + "second";
    t.SetDEPENDENCIES("a.db;~/b/**");
    t.SetCOMMENT(comment);
    t.SetPRIORITYVALUES("[p]=2;[q]=x");
    EXPECT_EQ(t.GetDEPENDENCIES(), "a.db;~/b/**");
    EXPECT_EQ(t.GetCOMMENT(), comment);
    EXPECT_EQ(t.GetPRIORITYVALUES(), "[p]=2;[q]=x");
    Items expected = gwtest::DefaultHeaderItems(Bytes(&BuiltInCachedFont));
    expected[2] = "a.db;~/b/**";
    expected[12] = comment;
    expected[14] = "[p]=2;[q]=x";
    EXPECT_EQ(OnDisk(), expected);

    // Every setting travels with the file.
    t.SetSCROLLSTEP(0);
    t.SetBACKGROUNDCOLOR(clRed);
    // A second editor reads the file from scratch. It sees the first editor's values, so each
    // setter wrote its item at once.
    TMOXDBEDIT other(nullptr);
    ASSERT_TRUE(other.OpenFile(path, true, true));
    EXPECT_EQ(other.GetCOMMENT(), comment);
    EXPECT_EQ(other.GetSCROLLSTEP(), 0);
    EXPECT_EQ(other.GetBACKGROUNDCOLOR(), clRed);
    EXPECT_EQ(other.GetBackgroundPixel(), (T24BITCULOARE{0, 0, 0xFF}));
}

// An automatic width is stored as a negative number. With the default thickness the column
// measures the text width plus 4. Thickness 4 makes that plus 10.
TEST_F(Settings, AutomaticWidthsFollowThicknessAndLimit) {
    t.AddColumns(1, true);
    t.AddRows(1, true);
    t.SetCell(0, 0, "ABCDEFGHIJ", true);
    const int32_t full = CachedTextWidth("ABCDEFGHIJ", &BuiltInCachedFont);
    EXPECT_EQ(t.GetColumnWidth(0, false), -(full + 4));
    t.SetLINETHICKNESS(4);
    EXPECT_EQ(t.GetColumnWidth(0, false), -(full + 10));
    t.SetMAXCELLCHARACTERS(2);
    // A limit of 2 cuts the cell to "AB.." and the default name "COLUMN0" to "CO..". The wider of
    // the two sets the width.
    const int32_t cut = std::max(CachedTextWidth("AB..", &BuiltInCachedFont), CachedTextWidth("CO..", &BuiltInCachedFont));  // the name is cut too
    EXPECT_EQ(t.GetColumnWidth(0, false), -(cut + 10));
    EXPECT_EQ(OnDisk()[18], Le32(static_cast<uint32_t>(-(cut + 10))));
}

TEST_F(Settings, FontsAreValuesAndOwnedRecords) {
    const std::string builtIn = Bytes(&BuiltInCachedFont);
    EXPECT_EQ(t.GetTABLEFONT(), TFont{});  // the built-in font has no font text
    EXPECT_EQ(t.GetTABLEFONT(), t.GetTABLEFONT());
    t.AddColumns(1, true);

    TFont font;
    font.Name = "DejaVu Sans";
    font.Size = 9;
    font.Color = clBlue;
    font.Style = fsBold;
    t.SetTABLEFONT(font);
    // Setting a font swaps in an owned record, and the shared built-in record keeps its bytes. The
    // table font goes to item 8, while item 7 still holds the built-in font.
    ASSERT_FALSE(IsBuiltInCachedFont(t.Header.TableFontRecord));
    EXPECT_EQ(Bytes(&BuiltInCachedFont), builtIn);
    EXPECT_EQ(OnDisk()[8], Bytes(t.Header.TableFontRecord));
    EXPECT_EQ(OnDisk()[7], builtIn);
    EXPECT_EQ(t.GetTABLEFONT(), font);
    EXPECT_EQ(t.GetLineHeight(), t.Header.TableFontRecord->LineHeight());
    EXPECT_EQ(t.GetColumnWidth(0, false), -(CachedTextWidth("COLUMN0", t.Header.TableFontRecord) + 4));

    // Set again: the new record replaces the owned one.
    font.Size = 12;
    font.Style = 0;
    t.SetTABLEFONT(font);
    EXPECT_EQ(t.GetTABLEFONT(), font);
    EXPECT_EQ(OnDisk()[8], Bytes(t.Header.TableFontRecord));

    // A font too large to cache keeps the previous font and item.
    const Items before = OnDisk();
    // Size 400 cannot be cached. The same record pointer, getter result and file items must stay
    // as they were.
    PCACHEDFONTHEADER kept = t.Header.TableFontRecord;
    TFont huge = font;
    huge.Size = 400;
    t.SetTABLEFONT(huge);
    EXPECT_EQ(t.Header.TableFontRecord, kept);
    EXPECT_EQ(t.GetTABLEFONT(), font);
    EXPECT_EQ(OnDisk(), before);

    t.SetFONTMOXDBINFORMATION(font);
    EXPECT_EQ(t.GetFONTMOXDBINFORMATION(), font);
    EXPECT_EQ(OnDisk()[7], Bytes(t.Header.InfoFontRecord));

    // The owned fonts come back from the file.
    TMOXDBEDIT other(nullptr);
    ASSERT_TRUE(other.OpenFile(path, true, true));
    EXPECT_EQ(other.GetTABLEFONT(), font);
    EXPECT_EQ(Bytes(other.Header.TableFontRecord), Bytes(t.Header.TableFontRecord));
}

// OpenFile reopens the file just created, and its bytes are saved first. Every setter here,
// including the counts, changes only memory, so the file must match those bytes afterwards.
TEST_F(Settings, ReadOnlyTableChangesOnlyInMemory) {
    const std::string before = gwtest::ReadAll(path);
    ASSERT_TRUE(t.OpenFile(path, true, true));
    t.SetLINETHICKNESS(3);
    t.SetCOMMENT("c");
    t.SetSCROLLSTEP(9);
    t.SetBACKGROUNDCOLOR(clLime);
    t.SetDEVELOPERVISUALIZATIONMODE(false);
    t.SetCOLUMNSCOUNT(2);
    t.SetROWSCOUNT(2);
    EXPECT_EQ(t.GetLINETHICKNESS(), 3);
    EXPECT_EQ(t.GetCOMMENT(), "c");
    EXPECT_EQ(t.GetSCROLLSTEP(), 9);
    EXPECT_EQ(t.GetBACKGROUNDCOLOR(), clLime);
    EXPECT_FALSE(t.GetDEVELOPERVISUALIZATIONMODE());
    EXPECT_EQ(t.GetCOLUMNSCOUNT(), 2);
    EXPECT_EQ(t.GetROWSCOUNT(), 2);
    EXPECT_EQ(gwtest::ReadAll(path), before);
}

}  // namespace
