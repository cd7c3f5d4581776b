/*
 * Drives the view's context menu item by item, as a user would, with no real dialog opening. Each
 * MenuTest builds a TVISUALMOXDB wired to a TScriptedDialogs and queues answers. It triggers an
 * action found by its chain of captions, then checks the engine's state, the menu's marks, the
 * dialog log, how many times the picture was composed, and the files on disk. Failures are
 * provoked by injecting full-disk errors through fileio and by changing the table's file behind
 * the view's back. Shown messages are read back from the log. OrderTest adds a fixed 3×3 table of
 * digits for the ordering actions.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/images/bitmap24bit.h"
#include "engine/images/cachedfontmanager.h"
#include "platform/fileio.h"
#include "platform/sysutils.h"
#include "tests/support/dbfixtures.h"
#include "tests/support/tempdir.h"
#include "tests/view/scripted_dialogs.h"
#include "view/visualmoxdb.h"

namespace {

using Path = std::vector<std::string>;

// The built-in cached font's bytes as a string. They are handed to the gwtest builders of expected
// table files, so files the view writes can be compared byte for byte.
const std::string kFont(reinterpret_cast<const char*>(BuiltInCachedFont.Data()), BuiltInCachedFont.Size());

// The item under the captions, searched the way a user reads the menu.
QAction* Item(QMenu* menu, const Path& path) {
    // Walks one caption per menu level. found is reset at each level, so any caption missing at
    // its level gives nullptr. An empty path also gives nullptr.
    QAction* found = nullptr;
    for (const std::string& caption : path) {
        found = nullptr;
        if (menu == nullptr) return nullptr;
        // No break: if two actions share a caption, the last one is taken.
        for (QAction* a : menu->actions())
            if (a->text() == QString::fromStdString(caption)) found = a;
        if (found == nullptr) return nullptr;
        // Reaching an action with no submenu before the path ends makes menu null, and the next
        // caption returns nullptr.
        menu = found->menu();
    }
    return found;
}

class MenuTest : public ::testing::Test {
protected:
    // Dialogs are installed before anything can trigger. Pixel checks below (the background at
    // 100,100 and the information band at y=381) rely on this 460×400 picture.
    MenuTest() {
        view.SetDialogs(&dialogs);
        view.resize(460, 400);
        view.Resize();
    }

    // A table of two columns (COLUMN0, COLUMN1) and three rows "r0".."r2" in column 0.
    void FillTable() {
        // Column names default to COLUMN0 and COLUMN1, as later tests read back from the names row
        // (-1).
        db().AddColumns(2, true);
        db().AddRows(3, true);
        for (int r = 0; r < 3; ++r) db().SetCell(r, 0, "r" + std::to_string(r), true);
    }

    // Triggers the item and answers how many compositions followed.
    uint64_t Click(const Path& path) {
        // Returns the growth of the view's composition count across the trigger, which tests use
        // as the number of redraws. A missing item records a failure and counts as 0.
        QAction* action = Item(view.DialogMenu, path);
        EXPECT_NE(action, nullptr) << path.back();
        if (action == nullptr) return 0;
        const uint64_t before = view.GetCompositionCount();
        action->trigger();
        return view.GetCompositionCount() - before;
    }

    bool Checked(const Path& path) {
        QAction* action = Item(view.DialogMenu, path);
        // A missing item reads as unchecked.
        return action != nullptr && action->isChecked();
    }

    std::vector<std::string> Column0() {
        std::vector<std::string> cells;
        // Only data rows 0..count-1 are read; the names row (-1) is left out. Raw bytes are taken,
        // so interpreted columns show what is stored.
        for (int r = 0; r < db().GetROWSCOUNT(); ++r) cells.push_back(db().GetRawCell(r, 0));
        return cells;
    }

    TMOXDBEDIT& db() { return *view.Database; }

    // Declaration order sets destruction order. The view goes first, while the dialogs it points
    // to still exist, and the temporary directory goes last, after the view has released its file.
    gwtest::TempDir dir;
    TScriptedDialogs dialogs;
    TVISUALMOXDB view;
};

// --- the menu tree and its marks --------------------------------------------------------------

TEST_F(MenuTest, TreeHoldsEveryItemInOrder) {
    // Each level of nesting adds two spaces, matching the indent walk builds.
    const std::vector<std::string> expected = {
        "New...",
        "Open",
        "  Read Only...",
        "  Read and Write...",
        "Save",
        "Save As...",
        "Import From",
        "  Directory...",
        "  Tab Separated Values File Format With Columns Names As First Row...",
        "  Tab Separated Values File Format...",
        "  HyperText Markup Language File Format With Columns Names As First Row...",
        "  HyperText Markup Language File Format...",
        "Export To",
        "  Directory...",
        "  Tab Separated Values File Format With Columns Names As First Row...",
        "  Tab Separated Values File Format...",
        "  HyperText Markup Language File Format With Columns Names As First Row...",
        "  HyperText Markup Language File Format...",
        "Database Dependencies",
        "Font Used For Database Information",
        "Font Used For Table",
        "Force Aliased Font Render",
        "Set Background Color",
        "Set Scroll Bar Thickness",
        "Set Scroll Step",
        "Set Maximum Cell Characters",
        "Rows",
        "  Add...",
        "  Insert...",
        "  Delete",
        "  Set Count",
        "  Invert",
        "  Exchange",
        "  Sort By Row Values",
        "    Ascending",
        "    Descending",
        "Columns",
        "  Add...",
        "  Insert...",
        "  Delete",
        "  Set Count",
        "  Invert",
        "  Exchange",
        "  Sort By Column Values",
        "    Ascending",
        "    Descending",
        "  Type",
        "    As Is",
        "    Interpret",
        "  Rename",
        "  Set Width",
        "Cell Data",
        "  Edit As Simple Text",
        "  Clear",
        "  Exchange",
        "  Import From File",
        "  Export To File",
        "Set Table Lines",
        "  Thickness",
        "  Colour",
        "Comment",
        "  Edit",
        "  Set Position",
        "    Hidden",
        "    Top",
        "    Bottom",
        "Visualization Mode",
        "  Developer",
        "  User",
        "Show Database Informations",
        "Command...",
        "Priority Values...",
    };
    std::vector<std::string> actual, checkable;
    // A std::function rather than a plain lambda, so the walker can call itself for submenus.
    std::function<void(QMenu*, const std::string&)> walk = [&](QMenu* menu, const std::string& indent) {
        for (QAction* a : menu->actions()) {
            actual.push_back(indent + a->text().toStdString());
            EXPECT_FALSE(a->isSeparator());
            EXPECT_TRUE(a->shortcut().isEmpty());
            EXPECT_TRUE(a->icon().isNull());
            // No action belongs to a QActionGroup, so the one-mark-per-group behaviour checked
            // later is kept by the view's own handlers.
            EXPECT_EQ(a->actionGroup(), nullptr);
            if (a->isCheckable()) checkable.push_back(a->text().toStdString());
            if (a->menu() != nullptr) walk(a->menu(), indent + "  ");
        }
    };
    walk(view.DialogMenu, "");
    EXPECT_EQ(actual, expected);
    // 72 entries in the whole tree, 23 of them at the top level.
    EXPECT_EQ(actual.size(), 72u);
    EXPECT_EQ(view.DialogMenu->actions().size(), 23);
    // Captions are recorded without indent, so items such as "Hidden" appear bare; this is the
    // order of the walk, depth first.
    EXPECT_EQ(checkable, (std::vector<std::string>{"Force Aliased Font Render", "As Is", "Interpret", "Hidden", "Top",
                                                   "Bottom", "Developer", "User", "Show Database Informations"}));
}

// A fresh view's marks reflect the engine's defaults: As Is, Hidden, information shown, developer
// mode and anti-aliased rendering.
TEST_F(MenuTest, MarksOfANewViewFollowTheEngine) {
    EXPECT_TRUE(Checked({"Columns", "Type", "As Is"}));
    EXPECT_FALSE(Checked({"Columns", "Type", "Interpret"}));
    EXPECT_TRUE(Checked({"Comment", "Set Position", "Hidden"}));
    EXPECT_FALSE(Checked({"Comment", "Set Position", "Top"}));
    EXPECT_FALSE(Checked({"Comment", "Set Position", "Bottom"}));
    EXPECT_TRUE(Checked({"Show Database Informations"}));
    EXPECT_TRUE(Checked({"Visualization Mode", "Developer"}));
    EXPECT_FALSE(Checked({"Visualization Mode", "User"}));
    EXPECT_FALSE(Checked({"Force Aliased Font Render"}));
    // FindMenuItem agrees with the test's own caption walk, and an unknown caption gives nullptr.
    EXPECT_EQ(view.FindMenuItem({"Comment", "Set Position", "Top"}),
              Item(view.DialogMenu, {"Comment", "Set Position", "Top"}));
    EXPECT_EQ(view.FindMenuItem({"Comment", "Nowhere"}), nullptr);
}

TEST_F(MenuTest, ResetViewTakesTheMarksFromTheEngine) {
    // Position 2 is the Bottom item, as the marks checked below show. Changing the engine alone
    // moves no mark until ResetView runs.
    db().SetCOMMENTPOSITION(2);
    db().SetDEVELOPERVISUALIZATIONMODE(false);
    db().SetFORCERENDERALIASED(true);
    db().SetSHOWMOXDBINFORMATIONS(false);
    view.ResetView();
    EXPECT_FALSE(Checked({"Comment", "Set Position", "Hidden"}));
    EXPECT_TRUE(Checked({"Comment", "Set Position", "Bottom"}));
    EXPECT_FALSE(Checked({"Show Database Informations"}));
    EXPECT_FALSE(Checked({"Visualization Mode", "Developer"}));
    EXPECT_TRUE(Checked({"Visualization Mode", "User"}));
    EXPECT_TRUE(Checked({"Force Aliased Font Render"}));
    EXPECT_TRUE(Checked({"Columns", "Type", "As Is"}));  // left alone here
}

TEST_F(MenuTest, ExclusiveGroupsMarkTheChosenItemAndSetTheEngine) {
    // value reads the engine setting the click must change; marked and unmarked list the items of
    // the same group afterwards.
    struct Case {
        Path path;
        std::function<int(TMOXDBEDIT&)> value;
        int expected;
        std::vector<Path> marked, unmarked;
    };
    // The cases run in order on one view, so each starts from the marks left by the previous
    // click. Comment positions map Hidden 0, Top 1, Bottom 2; developer mode 1 or 0; Interpret
    // stores type 2.
    const std::vector<Case> cases = {
        {{"Comment", "Set Position", "Top"},
         [](TMOXDBEDIT& d) { return d.GetCOMMENTPOSITION(); },
         1,
         {{"Comment", "Set Position", "Top"}},
         {{"Comment", "Set Position", "Hidden"}, {"Comment", "Set Position", "Bottom"}}},
        {{"Comment", "Set Position", "Bottom"},
         [](TMOXDBEDIT& d) { return d.GetCOMMENTPOSITION(); },
         2,
         {{"Comment", "Set Position", "Bottom"}},
         {{"Comment", "Set Position", "Hidden"}, {"Comment", "Set Position", "Top"}}},
        // Clicking the item already marked keeps its mark.
        {{"Comment", "Set Position", "Hidden"},
         [](TMOXDBEDIT& d) { return d.GetCOMMENTPOSITION(); },
         0,
         {{"Comment", "Set Position", "Hidden"}},
         {{"Comment", "Set Position", "Top"}, {"Comment", "Set Position", "Bottom"}}},
        {{"Visualization Mode", "User"},
         [](TMOXDBEDIT& d) { return d.GetDEVELOPERVISUALIZATIONMODE(); },
         0,
         {{"Visualization Mode", "User"}},
         {{"Visualization Mode", "Developer"}}},
        {{"Visualization Mode", "Developer"},
         [](TMOXDBEDIT& d) { return d.GetDEVELOPERVISUALIZATIONMODE(); },
         1,
         {{"Visualization Mode", "Developer"}},
         {{"Visualization Mode", "User"}}},
        {{"Columns", "Type", "Interpret"},
         [](TMOXDBEDIT& d) { return d.GetColumnType(1); },
         2,
         {{"Columns", "Type", "Interpret"}},
         {{"Columns", "Type", "As Is"}}},
    };
    db().AddColumns(2, true);
    // Only the Type items read the selected column; the comment and mode items ignore it.
    view.SelectedColumn = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.back());
        // Each click, even on the item already marked, composes the picture exactly once.
        EXPECT_EQ(Click(c.path), 1u);
        EXPECT_EQ(c.value(db()), c.expected);
        for (const Path& p : c.marked) EXPECT_TRUE(Checked(p));
        for (const Path& p : c.unmarked) EXPECT_FALSE(Checked(p));
    }
    // Only selected column 1 changed type; column 0 keeps 1, the value that As Is shows.
    EXPECT_EQ(db().GetColumnType(0), 1);
}

TEST_F(MenuTest, ColumnTypeWithoutASelectedColumnDoesNothingAtAll) {
    db().AddColumns(1, true);
    // -1 means no column is selected. The Type item then composes nothing and moves neither the
    // engine nor the marks.
    view.SelectedColumn = -1;
    EXPECT_EQ(Click({"Columns", "Type", "Interpret"}), 0u);
    EXPECT_TRUE(Checked({"Columns", "Type", "As Is"}));
    EXPECT_FALSE(Checked({"Columns", "Type", "Interpret"}));
    EXPECT_EQ(db().GetColumnType(0), 1);
}

TEST_F(MenuTest, TogglesFlipTheEngineAndTheirMark) {
    // Each click flips both the engine flag and the mark, composing once. A second click restores
    // the start.
    EXPECT_EQ(Click({"Show Database Informations"}), 1u);
    EXPECT_FALSE(db().GetSHOWMOXDBINFORMATIONS());
    EXPECT_FALSE(Checked({"Show Database Informations"}));
    EXPECT_EQ(view.ScrollUpBox.Top, 0);  // the band is gone from the picture
    Click({"Show Database Informations"});
    EXPECT_TRUE(db().GetSHOWMOXDBINFORMATIONS());
    EXPECT_TRUE(Checked({"Show Database Informations"}));

    EXPECT_EQ(Click({"Force Aliased Font Render"}), 1u);
    EXPECT_TRUE(db().GetFORCERENDERALIASED());
    EXPECT_TRUE(Checked({"Force Aliased Font Render"}));
    Click({"Force Aliased Font Render"});
    EXPECT_FALSE(db().GetFORCERENDERALIASED());
    EXPECT_FALSE(Checked({"Force Aliased Font Render"}));
}

TEST_F(MenuTest, ShowDialogsDecidesWhetherTheContextMenuOpens) {
    view.show();
    // sendEvent delivers the event synchronously, so the menu's visibility can be checked at once.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 100), view.mapToGlobal(QPoint(10, 100)));
    QApplication::sendEvent(&view, &event);
    EXPECT_TRUE(view.DialogMenu->isVisible());
    // Hiding the menu first makes sure the second check is not satisfied by the popup from the
    // first event.
    view.DialogMenu->hide();
    view.SetSHOWDIALOGS(false);
    QContextMenuEvent again(QContextMenuEvent::Mouse, QPoint(10, 100), view.mapToGlobal(QPoint(10, 100)));
    QApplication::sendEvent(&view, &again);
    EXPECT_FALSE(view.DialogMenu->isVisible());
}

// --- number and text dialogs -----------------------------------------------------------------------

struct NumberCase {
    Path path;
    std::optional<std::string> answer;  // nullopt: cancelled
    std::string dialog;                 // title|prompt|default
    std::function<int64_t(TMOXDBEDIT&)> value;
    int64_t expected;
    uint64_t redraws;
};

// Worked examples: "60" is clamped to 50 in [5,50]; "seven" leaves 10 and composes nothing. For
// thickness, 256 keeps its low 8 bits, 0. -2 keeps 254, which the [0,5] range clamps to 5.
TEST_F(MenuTest, NumberDialogsReadTheirAnswer) {
    auto rows = [](TMOXDBEDIT& d) -> int64_t { return d.GetROWSCOUNT(); };
    auto columns = [](TMOXDBEDIT& d) -> int64_t { return d.GetCOLUMNSCOUNT(); };
    auto bar = [](TMOXDBEDIT& d) -> int64_t { return d.GetSCROLLBARTHICKNESS(); };
    auto lines = [](TMOXDBEDIT& d) -> int64_t { return d.GetLINETHICKNESS(); };
    auto width0 = [](TMOXDBEDIT& d) -> int64_t { return d.GetColumnWidth(0, false); };
    const std::string barDialog = "Scroll Bar thickness|Set the thickness of the scroll bar [5,50]|10";
    const std::string linesDialog = "Table thickness|Set the thickness of the table [0,5]|1";
    const std::string addRows = "Add Rows|The number of rows that will be added is|1";
    const std::string widthDialog =
        "Set Column Width|Set width to -1 to automatically scale according to the maximum cell width of the "
        "column.\nThe new pixel width will be|-1";
    const std::vector<NumberCase> cases = {
        {{"Set Scroll Bar Thickness"}, "7", barDialog, bar, 7, 1},
        {{"Set Scroll Bar Thickness"}, "60", barDialog, bar, 50, 1},
        {{"Set Scroll Bar Thickness"}, "seven", barDialog, bar, 10, 0},
        {{"Set Table Lines", "Thickness"}, "3", linesDialog, lines, 3, 1},
        // The low 8 bits of the number, then the setting's range.
        {{"Set Table Lines", "Thickness"}, "256", linesDialog, lines, 0, 1},
        {{"Set Table Lines", "Thickness"}, "-2", linesDialog, lines, 5, 1},
        {{"Set Scroll Step"}, "150", "Scroll speed|Set the scrolling speed [0,200]|1",
         [](TMOXDBEDIT& d) -> int64_t { return d.GetSCROLLSTEP(); }, 150, 0},
        {{"Set Maximum Cell Characters"}, " 12 ",
         "Maximum characters rendered within a cell|Set the number of characters rendered within a cell\nIn order to "
         "render all characters set this value to -1|-1",
         [](TMOXDBEDIT& d) -> int64_t { return d.GetMAXCELLCHARACTERS(); }, 12, 1},
        {{"Rows", "Add..."}, "4", addRows, rows, 7, 1},
        {{"Rows", "Add..."}, "4x", addRows, rows, 3, 0},
        {{"Rows", "Add..."}, std::nullopt, addRows, rows, 3, 0},
        {{"Rows", "Set Count"}, "5", "Number of rows|Set the number of rows|3", rows, 5, 1},
        {{"Rows", "Set Count"}, "5 ", "Number of rows|Set the number of rows|3", rows, 3, 0},
        {{"Rows", "Set Count"}, "0", "Number of rows|Set the number of rows|3", rows, 0, 1},
        {{"Columns", "Add..."}, "3", "Add Columns|The number of columns that will be added is|1", columns, 5, 1},
        {{"Columns", "Set Count"}, "1", "Number of columns|Set the number of columns|2", columns, 1, 1},
        {{"Columns", "Set Count"}, "", "Number of columns|Set the number of columns|2", columns, 2, 0},
        {{"Columns", "Set Width"}, " 40 ", widthDialog, width0, 40, 1},
        {{"Columns", "Set Width"}, "4O", widthDialog, width0, -1, 0},  // -1: still automatic
    };
    // Each case builds a fresh view and script, so no setting or leftover answer reaches the next
    // case. The 200×200 size differs from the fixture's and is enough here.
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.dialog + " <- " + c.answer.value_or("(cancel)"));
        TScriptedDialogs script;
        TVISUALMOXDB fresh;
        fresh.SetDialogs(&script);
        fresh.resize(200, 200);
        fresh.Database->AddColumns(2, true);
        fresh.Database->AddRows(3, true);
        script.Texts.push_back(c.answer);
        QAction* action = Item(fresh.DialogMenu, c.path);
        ASSERT_NE(action, nullptr);
        const uint64_t before = fresh.GetCompositionCount();
        action->trigger();
        EXPECT_EQ(fresh.GetCompositionCount() - before, c.redraws);
        // Exactly one log entry means one dialog was asked and no message was shown, even for
        // answers that are refused.
        ASSERT_EQ(script.Log.size(), 1u);
        EXPECT_EQ(script.Log[0], "InputQuery|" + c.dialog);
        int64_t value = c.value(*fresh.Database);
        // An automatic width is stored as minus its measured width, so any negative width is
        // folded to -1 before comparing.
        if (c.expected == -1 && value < 0) value = -1;  // an automatic width is minus its measure
        EXPECT_EQ(value, c.expected);
    }
}

// Column 1 has a fixed width of 33, so the Set Width dialog offers 33 as its default. Answering -1
// makes the width automatic, stored as minus the measured width.
TEST_F(MenuTest, AutomaticWidthIsMeasuredAndFixedWidthShownAsDefault) {
    FillTable();
    db().SetColumnWidth(1, 33);
    view.SelectedColumn = 1;
    dialogs.Texts = {std::string("-1")};
    Click({"Columns", "Set Width"});
    // rfind('|') takes the last field of the log entry, which is the dialog's default.
    EXPECT_EQ(dialogs.Log.back().substr(dialogs.Log.back().rfind('|')), "|33");
    EXPECT_EQ(db().GetColumnWidth(1, false), -db().MeasureColumnWidth(1));
}

TEST_F(MenuTest, RowActionsWorkOnTheSelectedRow) {
    FillTable();
    view.SelectedRow = 1;
    dialogs.Texts = {std::string("2")};
    // Inserting 2 rows at selected row 1 puts two empty rows before r1: r0,"","",r1,r2. Deleting
    // row 3 then removes r1.
    EXPECT_EQ(Click({"Rows", "Insert..."}), 1u);
    EXPECT_EQ(dialogs.Log.back(), "InputQuery|Insert Rows|The number of rows that will be inserted is|1");
    EXPECT_EQ(Column0(), (std::vector<std::string>{"r0", "", "", "r1", "r2"}));
    view.SelectedRow = 3;
    EXPECT_EQ(Click({"Rows", "Delete"}), 1u);
    EXPECT_EQ(Column0(), (std::vector<std::string>{"r0", "", "", "r2"}));

    // The names row: Insert asks nothing and does nothing; Delete changes nothing but redraws.
    view.SelectedRow = -1;
    // The log is cleared so that the emptiness check below covers only the names-row clicks.
    dialogs.Log.clear();
    EXPECT_EQ(Click({"Rows", "Insert..."}), 0u);
    EXPECT_TRUE(dialogs.Log.empty());
    EXPECT_EQ(Click({"Rows", "Delete"}), 1u);
    EXPECT_EQ(Column0(), (std::vector<std::string>{"r0", "", "", "r2"}));
}

TEST_F(MenuTest, ColumnActionsWorkOnTheSelectedColumn) {
    FillTable();
    view.SelectedColumn = 1;
    // Two answers for two dialogs in order: "2" for Insert, then the new name for Rename.
    dialogs.Texts = {std::string("2"), std::string("Größe")};
    EXPECT_EQ(Click({"Columns", "Insert..."}), 1u);
    std::vector<std::string> names;
    for (int c = 0; c < db().GetCOLUMNSCOUNT(); ++c) names.push_back(db().GetCell(-1, c));
    // The two inserted columns at positions 1 and 2 are named COLUMN1 and COLUMN2, and the old
    // COLUMN1 moves to position 3 keeping its name.
    EXPECT_EQ(names, (std::vector<std::string>{"COLUMN0", "COLUMN1", "COLUMN2", "COLUMN1"}));
    view.SelectedColumn = 0;
    EXPECT_EQ(Click({"Columns", "Rename"}), 1u);
    // The rename dialog offers the current name as its default.
    EXPECT_EQ(dialogs.Log.back(), "InputQuery|Rename Column|The new name will be|COLUMN0");
    EXPECT_EQ(db().GetCell(-1, 0), "Größe");

    view.SelectedColumn = -1;
    dialogs.Log.clear();
    // With no column selected, none of the four items asks anything or composes, and the count
    // stays 4.
    EXPECT_EQ(Click({"Columns", "Insert..."}) + Click({"Columns", "Rename"}) + Click({"Columns", "Delete"}) +
                  Click({"Columns", "Set Width"}),
              0u);
    EXPECT_TRUE(dialogs.Log.empty());
    EXPECT_EQ(db().GetCOLUMNSCOUNT(), 4);
}

TEST_F(MenuTest, StartUpSelectionDeletesTheFirstColumn) {
    // No selection is set here, so the view's initial selection decides which column goes. Column
    // 0 is deleted and "second" moves from column 1 to column 0.
    FillTable();
    db().SetCell(0, 1, "second", true);
    EXPECT_EQ(Click({"Columns", "Delete"}), 1u);
    EXPECT_EQ(db().GetCOLUMNSCOUNT(), 1);
    EXPECT_EQ(db().GetRawCell(0, 0), "second");
}

TEST_F(MenuTest, WidthOfAColumnThatIsGoneChangesNothing) {
    FillTable();
    db().SetColumnWidth(0, 25);
    view.SelectedColumn = 1;
    // SelectedColumn stays 1 after the delete, now past the last column. Set Width still asks (one
    // log entry) but changes no width and adds no column.
    Click({"Columns", "Delete"});
    ASSERT_EQ(db().GetCOLUMNSCOUNT(), 1);
    dialogs.Texts = {std::string("30")};
    Click({"Columns", "Set Width"});
    EXPECT_EQ(dialogs.Log.size(), 1u);
    EXPECT_EQ(db().GetColumnWidth(0, false), 25);
    EXPECT_EQ(db().GetCOLUMNSCOUNT(), 1);
}

TEST_F(MenuTest, ClearEmptiesTheSelectedCellOnly) {
    FillTable();
    view.SelectedRow = 2;
    view.SelectedColumn = 0;
    EXPECT_EQ(Click({"Cell Data", "Clear"}), 1u);
    EXPECT_EQ(Column0(), (std::vector<std::string>{"r0", "r1", ""}));
    // The names row is not a cell for Clear: nothing composes and the name stays.
    view.SelectedRow = -1;
    EXPECT_EQ(Click({"Cell Data", "Clear"}), 0u);
    EXPECT_EQ(db().GetCell(-1, 0), "COLUMN0");
}

TEST_F(MenuTest, ExchangeItemsArmTheMouseAndChangeNothingElse) {
    FillTable();
    const std::pair<Path, std::string> cases[] = {{{"Rows", "Exchange"}, "EXCHANGEROW"},
                                                  {{"Columns", "Exchange"}, "EXCHANGECOLUMN"},
                                                  {{"Cell Data", "Exchange"}, "EXCHANGECELLS"}};
    for (const auto& [path, state] : cases) {
        // Arming an exchange only sets MouseState; it composes nothing and asks nothing. The swap
        // happens on a later click, as OrderTest shows.
        EXPECT_EQ(Click(path), 0u);
        EXPECT_EQ(view.MouseState, state);
    }
    EXPECT_EQ(Column0(), (std::vector<std::string>{"r0", "r1", "r2"}));
    EXPECT_TRUE(dialogs.Log.empty());
}

TEST_F(MenuTest, CommentDialogShowsAndDropsTheLeadingSeparator) {
    // A single byte 0x01 acts as the line separator of the comment dialog.
    const std::string sep(1, '\x01');
    const std::string prompt = "Use " + sep + " to separate lines.\nIf the first character in the commentary is " +
                               sep + " then this character will be ignored!";
    // Pairs of answer and stored comment. One leading separator is dropped, once: two leading
    // separators keep one; a lone separator leaves an empty comment; a cancel keeps "old".
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {sep + sep + "two" + sep + "lines", sep + "two" + sep + "lines"},
        {"plain", "plain"},
        {sep, ""},
        {"", ""},
        {std::nullopt, "old"},
    };
    for (const auto& [answer, stored] : cases) {
        db().SetCOMMENT("old");
        dialogs.Texts = {answer};
        dialogs.Log.clear();
        // An empty answer still composes once and stores an empty comment; only a cancel composes
        // nothing.
        EXPECT_EQ(Click({"Comment", "Edit"}), answer ? 1u : 0u);
        // The dialog's default is the stored comment with one separator put in front.
        EXPECT_EQ(dialogs.Log.at(0), "InputQuery|Database Commentary|" + prompt + "|" + sep + "old");
        EXPECT_EQ(db().GetCOMMENT(), stored);
    }
}

TEST_F(MenuTest, DependenciesAndPriorityValuesAreTakenAsTyped) {
    db().SetDEPENDENCIES("a.db");
    db().SetPRIORITYVALUES("[x]=1");
    // Both answers are stored exactly as typed, spaces and trailing semicolon included.
    dialogs.Texts = {std::string(" ~/*.db ; b.db"), std::string("[y]=2;")};
    EXPECT_EQ(Click({"Database Dependencies"}), 1u);
    EXPECT_EQ(dialogs.Log[0],
              "InputQuery|Database Dependencies|Set the dependencies separated by semicolon(;)\nUse tilde(~) for "
              "current directory.\nUse (*) for all files in directory.\nUse (**) for all files in "
              "subdirectories.\nUse (***) for all files in directory and all files in recursive subdirectories.|a.db");
    EXPECT_EQ(db().GetDEPENDENCIES(), " ~/*.db ; b.db");
    EXPECT_EQ(Click({"Priority Values..."}), 1u);
    EXPECT_EQ(dialogs.Log[1],
              "InputQuery|Database Priority Values|Set the priority values separated by semicolon(;)|[x]=1");
    EXPECT_EQ(db().GetPRIORITYVALUES(), "[y]=2;");
    // Cancelled: both stay.
    EXPECT_EQ(Click({"Database Dependencies"}) + Click({"Priority Values..."}), 0u);
    EXPECT_EQ(db().GetDEPENDENCIES(), " ~/*.db ; b.db");
    EXPECT_EQ(db().GetPRIORITYVALUES(), "[y]=2;");
}

// --- colours and fonts ---------------------------------------------------------------------------------

TEST_F(MenuTest, ColourDialogsArePresetAndSetTheColour) {
    struct Case {
        Path path;
        std::function<TColor(TMOXDBEDIT&)> colour;
        std::string preset;
    };
    const Case cases[] = {
        {{"Set Background Color"}, [](TMOXDBEDIT& d) { return d.GetBACKGROUNDCOLOR(); }, "16777215"},
        {{"Set Table Lines", "Colour"}, [](TMOXDBEDIT& d) { return d.GetLINESCOLOUR(); }, "0"},
    };
    for (const Case& c : cases) {
        dialogs.Log.clear();
        // The first answer cancels and the second picks 0x80, so each item is tried once cancelled
        // and once answered.
        dialogs.Colours = {std::nullopt, TColor(0x80)};
        const TColor before = c.colour(db());
        EXPECT_EQ(Click(c.path), 0u);
        EXPECT_EQ(c.colour(db()), before);
        EXPECT_EQ(Click(c.path), 1u);
        // The log records, in decimal, the colour the dialog started from: the current colour.
        EXPECT_EQ(dialogs.Log[0], "SelectColour|" + c.preset);
        EXPECT_EQ(c.colour(db()), TColor(0x80));
    }
    // The background shows in the picture at once: a pixel of the empty table area.
    const T24BITCULOARE dark = {0, 0, 0x80};
    // Both colours end as 0x80, and the background shows at a point of empty table area without
    // any further redraw.
    EXPECT_EQ(GetPixel24(*view.ViewBitmap, 100, 100), dark);
}

TEST_F(MenuTest, FontDialogsArePresetFromTheCachedFontsText) {
    TFont table;
    table.Name = "DejaVu Sans";
    table.Size = 11;
    table.Color = 0x0000FF;
    db().SetTABLEFONT(table);
    TFont chosen = table;
    chosen.Size = 14;
    chosen.Style = fsBold;
    // Answers are used in order: chosen for the table font, a cancel for the first
    // information-font click, chosen again for the second.
    dialogs.Fonts = {chosen, std::nullopt, chosen};
    EXPECT_EQ(Click({"Font Used For Table"}), 1u);
    EXPECT_EQ(dialogs.Log[0], "SelectFont|DejaVu Sans");
    EXPECT_EQ(db().GetTABLEFONT().Size, 14);
    EXPECT_EQ(db().GetTABLEFONT().Style, fsBold);

    // The built-in information font has no font text: the dialog gets a default font.
    EXPECT_EQ(Click({"Font Used For Database Information"}), 0u);
    EXPECT_EQ(dialogs.Log[1], "SelectFont|" + TFont().Name);
    // The cancelled dialog leaves the information font on the built-in record.
    EXPECT_EQ(db().Header.InfoFontRecord, &BuiltInCachedFont);
    EXPECT_EQ(Click({"Font Used For Database Information"}), 1u);
    // The information font takes the chosen font's name and size.
    EXPECT_EQ(db().GetFONTMOXDBINFORMATION().Name, "DejaVu Sans");
    EXPECT_EQ(db().GetFONTMOXDBINFORMATION().Size, 14);
}

// --- new, open, save ---------------------------------------------------------------------------------------

TEST_F(MenuTest, NewMakesAnEmptyTableOnTheChosenFile) {
    FillTable();
    view.ScrollX = -30;
    // The first New is cancelled: table and scroll position stay as they were.
    dialogs.FileNames = {std::nullopt, dir.file("new.db")};
    EXPECT_EQ(Click({"New..."}), 0u);
    EXPECT_EQ(Column0(), (std::vector<std::string>{"r0", "r1", "r2"}));
    EXPECT_EQ(view.ScrollX, -30);
    EXPECT_EQ(Click({"New..."}), 1u);
    EXPECT_EQ(dialogs.Log, (std::vector<std::string>{"SaveFileName|New", "SaveFileName|New"}));
    EXPECT_EQ(view.ScrollX, 0);
    EXPECT_EQ(db().GetFileName(), dir.file("new.db"));
    EXPECT_EQ(db().GetCOLUMNSCOUNT(), 0);
    // A new table writes at once the file of an empty table with the default header.
    EXPECT_EQ(gwtest::ReadAll(dir.file("new.db")), gwtest::DbFileBytes(gwtest::DefaultHeaderItems(kFont)));
}

TEST_F(MenuTest, OpenReadsTheTableReadOnlyOrForWriting) {
    const std::string name = dir.file("t.db");
    const std::string bytes = gwtest::DbFileBytes(gwtest::TableItems(kFont, {"A", "B"}, {{"1", "2"}, {"3", "4"}}));
    // The same file is rewritten before each pass, so both modes start from identical bytes.
    for (bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly);
        gwtest::WriteAll(name, bytes);
        view.ScrollY = -10;
        dialogs.FileNames = {name};
        // The open composes once and resets the vertical scroll; the open dialog's title is empty.
        EXPECT_EQ(Click({"Open", readOnly ? "Read Only..." : "Read and Write..."}), 1u);
        EXPECT_EQ(dialogs.Log.back(), "OpenFileName|");
        EXPECT_EQ(view.ScrollY, 0);
        EXPECT_EQ(db().GetFileName(), name);
        EXPECT_EQ(db().GetCell(1, 1), "4");
        EXPECT_EQ(db().GetCell(-1, 0), "A");
        view.SelectedRow = 0;
        view.SelectedColumn = 0;
        Click({"Cell Data", "Clear"});
        EXPECT_EQ(db().GetCell(0, 0), "");
        // Clearing a cell changes the table in both modes, but the file keeps its bytes only when
        // opened read only. After the loop the file holds the read-write clear, as checked below.
        EXPECT_EQ(gwtest::ReadAll(name) == bytes, readOnly);
    }
    EXPECT_EQ(gwtest::DbFileItems(gwtest::ReadAll(name)),
              gwtest::TableItems(kFont, {"A", "B"}, {{"", "2"}, {"3", "4"}}));
}

TEST_F(MenuTest, OpeningAFileThatHoldsNoTableKeepsTheTable) {
    FillTable();
    gwtest::WriteAll(dir.file("junk.db"), "no table in here");
    view.ScrollX = -20;
    for (const char* item : {"Read Only...", "Read and Write..."}) {
        dialogs.FileNames = {dir.file("junk.db")};
        Click({"Open", item});
        EXPECT_EQ(Column0(), (std::vector<std::string>{"r0", "r1", "r2"}));
        // A failed open keeps the table but drops its file name and still resets the scroll to 0.
        EXPECT_EQ(db().GetFileName(), "");
        EXPECT_EQ(view.ScrollX, 0);
        dialogs.FileNames = {dir.file("missing.db")};
        // A file that does not exist keeps the table as well.
        Click({"Open", item});
        EXPECT_EQ(db().GetCOLUMNSCOUNT(), 2);
    }
    // Cancelled: nothing happens at all.
    view.ScrollX = -20;
    EXPECT_EQ(Click({"Open", "Read Only..."}), 0u);
    EXPECT_EQ(view.ScrollX, -20);
}

// An unnamed table makes Save ask for a name with the Save As dialog; cancelled, it writes no file
// and composes nothing.
TEST_F(MenuTest, SaveOfATableInMemoryAsksForANameFirst) {
    db().AddColumns(2, true);
    db().SetColumnWidth(0, 10);
    db().SetColumnWidth(1, 10);
    db().AddRows(2, true);
    db().SetCell(0, 0, "a", true);
    db().SetCell(1, 1, "d", true);
    const std::string name = dir.file("saved.db");
    EXPECT_EQ(Click({"Save"}), 0u);  // cancelled
    EXPECT_EQ(dialogs.Log, (std::vector<std::string>{"SaveFileName|Save As"}));
    EXPECT_FALSE(FileExists(name));

    dialogs.FileNames = {name};
    // Once answered, Save writes the file, composes once and takes the new name.
    EXPECT_EQ(Click({"Save"}), 1u);
    EXPECT_EQ(gwtest::DbFileItems(gwtest::ReadAll(name)),
              gwtest::TableItems(kFont, {"COLUMN0", "COLUMN1"}, {{"a", ""}, {"", "d"}}));
    EXPECT_EQ(db().GetFileName(), name);

    // Named now: Save writes there without a dialog and leaves the picture as it is.
    dialogs.Log.clear();
    db().SetCell(0, 1, "b", false);
    // Save to the table's own file composes nothing and asks nothing; the file then holds the
    // later cell too.
    EXPECT_EQ(Click({"Save"}), 0u);
    EXPECT_TRUE(dialogs.Log.empty());
    EXPECT_EQ(gwtest::DbFileItems(gwtest::ReadAll(name)),
              gwtest::TableItems(kFont, {"COLUMN0", "COLUMN1"}, {{"a", "b"}, {"", "d"}}));

    const std::string other = dir.file("other.db");
    dialogs.FileNames = {other};
    EXPECT_EQ(Click({"Save As..."}), 1u);
    // Save As to another name writes the same bytes as the table's own file.
    EXPECT_EQ(gwtest::ReadAll(other), gwtest::ReadAll(name));
}

// --- failed file operations tell the user -------------------------------------------------------------

// Makes every file change from now on fail as a full disk would, until it goes.
struct FullDisk {
    // The constructor starts the injected failures of file changes and the destructor stops them.
    // Copying is deleted so that one object turns them off exactly once.
    FullDisk() { fileio::FailNthChange(1, ENOSPC, true); }
    ~FullDisk() { fileio::FailNthChange(0, 0); }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
};

std::vector<std::string> Messages(const TScriptedDialogs& dialogs) {
    std::vector<std::string> shown;
    for (const std::string& entry : dialogs.Log)
        if (entry.rfind("ShowMessage|", 0) == 0) shown.push_back(entry.substr(12));
    return shown;
}

// New, Save As, Open, import and export alike.
TEST_F(MenuTest, AFailedFileOperationShowsOneMessageWithTheFileAndTheReason) {
    FillTable();
    // A trailing slash on a directory that does not exist makes every path below it unreachable.
    const std::string missing = dir.file("missing") + "/";
    const std::string junk = dir.file("junk.db"), junkHtml = dir.file("junk.html");
    gwtest::WriteAll(junk, "no table in here");
    gwtest::WriteAll(junkHtml, "no table in here");
    // A table file cut inside its size list; a ragged TSV file and one that is no text.
    const std::string cut = dir.file("cut.db"), ragged = dir.file("ragged.tsv"), binary = dir.file("binary.tsv");
    // Only 10 bytes of the file are kept: after the 4-byte count, 6 bytes remain where 3 items
    // need 12 bytes of sizes.
    gwtest::WriteAll(cut, gwtest::DbFileBytes({"a", "b", "c"}).substr(0, 10));
    gwtest::WriteAll(ragged, "a\tb\nc\td\ne");
    gwtest::WriteAll(binary, std::string("\x03\0\0\0\t\x01\n\x02", 8));
    const std::string items = dir.file("items"), empty = dir.file("empty");
    ASSERT_TRUE(CreateDir(items));
    ASSERT_TRUE(CreateDir(empty));
    view.SelectedRow = 1;
    view.SelectedColumn = 0;
    struct Case {
        Path item;
        std::string answer;  // the file or directory chosen
        bool fullDisk;
        std::string message;
    };
    // Worked numbers: each item needs 4 bytes of size, so 1948282734 items need 7793130936 bytes.
    // The 16-byte junk file leaves 12 bytes after its 4-byte count.
    const Case cases[] = {
        {{"Save As..."}, missing + "t.db", false,
         "Could not save the table to " + missing + "t.db: no such file or directory."},
        {{"Save As..."}, dir.file("t.db"), true,
         "Could not save the table to " + dir.file("t.db") + ": no space left on the device."},
        {{"Open", "Read Only..."}, junk, false,
         "Could not open " + junk +
             ": the table's size list is cut short (1948282734 items need 7793130936 bytes of sizes, 12 follow the "
             "count)."},
        {{"Open", "Read and Write..."}, cut, false,
         "Could not open " + cut + ": the table's size list is cut short (3 items need 12 bytes of sizes, 6 follow the count)."},
        {{"Open", "Read and Write..."}, dir.file("none.db"), false,
         "Could not open " + dir.file("none.db") + ": no such file or directory."},
        {{"Open", "Read and Write..."}, items, false, "Could not open " + items + ": it is a directory."},
        {{"Export To", "Tab Separated Values File Format..."}, missing + "t.tsv", false,
         "Could not export the table to " + missing + "t.tsv: no such file or directory."},
        {{"Export To", "HyperText Markup Language File Format With Columns Names As First Row..."},
         dir.file("t.html"), true, "Could not export the table to " + dir.file("t.html") + ": no space left on the device."},
        {{"Export To", "Directory..."}, items, true,
         "Could not export the table to " + items + ": no space left on the device."},
        {{"Cell Data", "Export To File"}, missing + "cell", false,
         "Could not export the cell to " + missing + "cell: no such file or directory."},
        {{"New..."}, missing + "t.db", false, "Could not create " + missing + "t.db: no such file or directory."},
        {{"Import From", "Tab Separated Values File Format..."}, missing + "t.tsv", false,
         "Could not import " + missing + "t.tsv: no such file or directory."},
        {{"Import From", "Tab Separated Values File Format..."}, ragged, false,
         "Could not import " + ragged + ": row 3 has 1 field, the first row has 2."},
        {{"Import From", "Tab Separated Values File Format With Columns Names As First Row..."}, binary, false,
         "Could not import " + binary + ": it is not a text file: it holds zero bytes."},
        {{"Import From", "HyperText Markup Language File Format With Columns Names As First Row..."}, junkHtml, false,
         "Could not import " + junkHtml + ": it is not an HTML document: it does not begin with <!DOCTYPE html>."},
        {{"Import From", "Directory..."}, empty, false,
         "Could not import " + empty + ": it holds no item files (named 0, 1, 2 and so on)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.back());
        dialogs.Log.clear();
        (c.item.back() == "Directory..." ? dialogs.Directories : dialogs.FileNames) = {c.answer};
        {
            // The failures are turned on only for cases that ask for them. The inner scope ends
            // them before the checks read files.
            std::optional<FullDisk> full;
            if (c.fullDisk) full.emplace();
            Click(c.item);
        }
        EXPECT_EQ(Messages(dialogs), (std::vector<std::string>{c.message}));
        // After every failure the table stays as it was, so each case starts from the same three
        // rows.
        EXPECT_EQ(Column0(), (std::vector<std::string>{"r0", "r1", "r2"})) << "the table stays";
    }
}

TEST_F(MenuTest, SaveToTheTablesOwnFileTellsWhenItFails) {
    const std::string name = dir.file("own.db");
    dialogs.FileNames = {name};
    // New leaves the table edited in its own file, so the Save below writes there without a
    // dialog.
    ASSERT_EQ(Click({"New..."}), 1u);
    db().AddColumns(1, false);
    {
        FullDisk full;
        Click({"Save"});
    }
    EXPECT_EQ(Messages(dialogs),
              (std::vector<std::string>{"Could not save the table to " + name + ": no space left on the device."}));
}

// The user's table in its file: a change the engine refuses for a reason of the file (a
// full disk) shows one message, whatever the action, and the table stays as it was.
TEST_F(MenuTest, AFailedChangeShowsOneMessageWithTheReason) {
    // The table lives in its file from here on, so each change below must write the file and meets
    // the injected full disk.
    dialogs.FileNames = {dir.file("t.db")};
    Click({"New..."});
    FillTable();
    view.SelectedRow = 1;
    view.SelectedColumn = 0;
    const std::string full = "Could not change the table: no space left on the device.";
    struct Case {
        Path item;
        std::vector<std::string> texts;  // what is typed
    };
    const Case cases[] = {
        {{"Cell Data", "Edit As Simple Text"}, {"typed"}},
        {{"Cell Data", "Clear"}, {}},
        {{"Rows", "Add..."}, {"2000"}},
        {{"Rows", "Insert..."}, {"1"}},
        {{"Rows", "Delete"}, {}},
        {{"Rows", "Invert"}, {}},
        {{"Rows", "Set Count"}, {"9"}},
        {{"Columns", "Add..."}, {"1"}},
        {{"Columns", "Delete"}, {}},
        {{"Columns", "Rename"}, {"NEW"}},
        {{"Columns", "Sort By Column Values", "Descending"}, {}},
        {{"Columns", "Type", "Interpret"}, {}},
        {{"Comment", "Edit"}, {"a comment"}},
        {{"Comment", "Set Position", "Top"}, {}},
        {{"Database Dependencies"}, {"x.db"}},
        {{"Set Scroll Step"}, {"7"}},
        {{"Force Aliased Font Render"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.back());
        dialogs.Log.clear();
        // The typed strings are copied into the queue of optional answers; an item that asks
        // nothing gets no answer.
        dialogs.Texts.assign(c.texts.begin(), c.texts.end());
        {
            FullDisk disk;
            Click(c.item);
        }
        EXPECT_EQ(Messages(dialogs), (std::vector<std::string>{full}));
        EXPECT_EQ(Column0(), (std::vector<std::string>{"r0", "r1", "r2"})) << "the table stays";
        // The checks after each case confirm the table is unchanged, so every case starts from the
        // same table.
        EXPECT_EQ(db().GetCOLUMNSCOUNT(), 2);
        EXPECT_EQ(db().GetCell(-1, 0), "COLUMN0");
        EXPECT_EQ(db().GetCOMMENT(), "");
    }

    // A column border dragged with the mouse.
    dialogs.Log.clear();
    const int32_t width = db().GetColumnWidth(0, false);
    // Simulates the end of a border drag: pressed at x 0, released at x 15, which would change the
    // width of column 0.
    view.MouseState = "RESIZINGCELL";
    view.MouseDownX = 0;
    {
        FullDisk disk;
        view.WMLButtonUp(15, 100);
    }
    EXPECT_EQ(Messages(dialogs), (std::vector<std::string>{full}));
    EXPECT_EQ(db().GetColumnWidth(0, false), width);

    // A change the engine passes over says nothing: the names row is never deleted.
    dialogs.Log.clear();
    // Deleting the names row is passed over by the engine, so even without a full disk nothing is
    // shown.
    view.SelectedRow = -1;
    Click({"Rows", "Delete"});
    EXPECT_EQ(Messages(dialogs), std::vector<std::string>{});
}

// Pixels of the table image that are not the background, right of its first columns (where the
// lines of columns without width lie).
int InkedTablePixels(TMOXDBEDIT& db) {
    // Columns from x 8 on are scanned, leaving out the strip covered by the existing comment.
    const TMemoryStream& table = db.TableBitmap;
    int inked = 0;
    for (int32_t y = 0; y < GetHeightBMP24(table); ++y)
        for (int32_t x = 8; x < GetWidthBMP24(table); ++x)
            inked += !(GetPixel24(table, x, y) == db.GetBackgroundPixel());
    return inked;
}

// Another program writes over the table's file while the view edits it in the file (`cp` of
// another table: the same file, other sizes). The picture shows none of the old cells through the
// old sizes and its band says the table must be opened again; exports, Save As, Save and changes
// write nothing and say so. Opened again, the view shows what the file now holds.
TEST_F(MenuTest, AFileWrittenOverByAnotherProgramIsNeverShownExportedOrSavedThroughTheOldPicture) {
    const std::string name = dir.file("t.db");
    gwtest::WriteAll(name, gwtest::DbFileBytes(gwtest::TableItems(kFont, {"A", "B"}, {{"a0", "b0"}, {"a1", "b1"}})));
    // Longer than the table: its bytes lie where the old sizes look.
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < 20; ++r) rows.push_back({"row " + std::to_string(r) + " of the other table", "zzz"});
    // 20 long rows make the new file much larger than the old one, so its bytes reach where the
    // old sizes are looked up.
    const std::string other = gwtest::DbFileBytes(gwtest::TableItems(kFont, {"OTHER", "SECOND"}, rows));
    dialogs.FileNames = {name};
    Click({"Open", "Read and Write..."});
    // The table is read from the file, not held in memory, so a change of the file matters.
    ASSERT_FALSE(db().ItemList->GetINMEMORY());
    EXPECT_GT(InkedTablePixels(db()), 100) << "the cells are shown";
    gwtest::WriteAll(name, other);

    // Redraw(true) composes the picture again after the file changed.
    view.Redraw(true);
    EXPECT_EQ(InkedTablePixels(db()), 0) << "cells shown through the old sizes";
    TMemoryStream band;
    // An expected band is drawn on a blank 460×400 picture at (1,381) with the built-in font and
    // compared pixel by pixel with the view's picture, over one line height and from x 1 to 458.
    CreateBMP24(460, 400, band, false);
    FillBMP24(band, db().GetBackgroundPixel());
    DrawCachedString("File --> " + name + "  (changed by another program: open it again)", 1, 381, &BuiltInCachedFont,
                     band, false);
    for (int32_t x = 1; x < 459; ++x)
        for (int32_t y = 381; y < 381 + BuiltInCachedFont.LineHeight(); ++y)
            ASSERT_EQ(GetPixel24(*view.ViewBitmap, x, y), GetPixel24(band, x, y)) << x << "," << y;

    view.SelectedRow = 0;
    view.SelectedColumn = 0;
    // Each refusal ends with the same sentence; the messages differ only in the action and the
    // target.
    const std::string stale = ": the file was changed or replaced by another program. The table must be opened again.";
    ASSERT_TRUE(CreateDir(dir.file("items")));
    struct Case {
        Path item;
        std::string answer;  // the file or directory chosen, '' for none
        std::string message;
    };
    const Case cases[] = {
        {{"Export To", "Tab Separated Values File Format..."}, dir.file("t.tsv"),
         "Could not export the table to " + dir.file("t.tsv") + stale},
        {{"Export To", "HyperText Markup Language File Format With Columns Names As First Row..."}, dir.file("t.html"),
         "Could not export the table to " + dir.file("t.html") + stale},
        {{"Export To", "Directory..."}, dir.file("items"),
         "Could not export the table to " + dir.file("items") + stale},
        {{"Cell Data", "Export To File"}, dir.file("cell"), "Could not export the cell to " + dir.file("cell") + stale},
        {{"Save As..."}, dir.file("copy.db"), "Could not save the table to " + dir.file("copy.db") + stale},
        {{"Save"}, "", "Could not save the table to " + name + stale},
        {{"Cell Data", "Clear"}, "", "Could not change the table" + stale},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.back());
        dialogs.Log.clear();
        (c.item.back() == "Directory..." ? dialogs.Directories : dialogs.FileNames) = {c.answer};
        Click(c.item);
        EXPECT_EQ(Messages(dialogs), (std::vector<std::string>{c.message}));
        EXPECT_EQ(InkedTablePixels(db()), 0);
        // The changed file itself is never written over by any of the refused actions.
        EXPECT_EQ(gwtest::ReadAll(name), other);
    }
    for (const char* written : {"t.tsv", "t.html", "cell", "copy.db"})
        EXPECT_FALSE(FileExists(dir.file(written))) << written;
    // No output file was created and the export directory stayed empty.
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("items")));

    dialogs.Log.clear();
    dialogs.FileNames = {name};
    // Opening again succeeds without a message and shows the new file's names and cells.
    Click({"Open", "Read and Write..."});
    EXPECT_EQ(Messages(dialogs), std::vector<std::string>{});
    EXPECT_EQ(db().GetCell(-1, 0), "OTHER");
    EXPECT_EQ(db().GetRawCell(2, 1), "zzz");
}

// The table's file is removed, or another file is renamed over its name, while the view edits
// it: the table is still read from the open file and shown, Save tells that the file is gone
// and Save As keeps the table.
TEST_F(MenuTest, SaveOfATableWhoseFileWasRemovedOrReplacedSaysThatSaveAsKeepsIt) {
    const std::string name = dir.file("t.db");
    const std::string table = gwtest::DbFileBytes(gwtest::TableItems(kFont, {"A"}, {{"a0"}, {"a1"}}));
    struct Case {
        const char* what;
        bool replaced;
        std::string reason;
    };
    const Case cases[] = {
        {"removed", false, "the file was removed or renamed by another program"},
        {"another file renamed over it", true, "the file was changed or replaced by another program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case rewrites the file and opens it for writing, so both start from a table read
        // from its file.
        gwtest::WriteAll(name, table);
        dialogs.FileNames = {name};
        Click({"Open", "Read and Write..."});
        ASSERT_FALSE(db().ItemList->GetINMEMORY());
        const int shown = InkedTablePixels(db());
        if (c.replaced) {
            gwtest::WriteAll(dir.file("new.db"), gwtest::DbFileBytes(gwtest::TableItems(kFont, {"N"}, {{"n"}})));
            // rename puts another file under the name, while the view still has the old file open.
            ASSERT_EQ(std::rename(dir.file("new.db").c_str(), name.c_str()), 0);
        } else {
            ASSERT_EQ(std::remove(name.c_str()), 0);
        }
        // The replacing file's bytes are kept so the check below can confirm Save did not write
        // over them.
        const std::string there = c.replaced ? gwtest::ReadAll(name) : std::string();
        dialogs.Log.clear();
        Click({"Save"});
        EXPECT_EQ(Messages(dialogs),
                  (std::vector<std::string>{"Could not save the table to " + name + ": " + c.reason +
                                            ". Save As... keeps the table."}));
        // A removed file is not recreated by Save, and a replacing file keeps its bytes.
        EXPECT_EQ(FileExists(name), c.replaced);
        if (c.replaced) { EXPECT_EQ(gwtest::ReadAll(name), there); }
        view.Redraw(true);
        // Redrawn, the picture shows as many inked pixels as before, read from the still-open
        // file.
        EXPECT_EQ(InkedTablePixels(db()), shown) << "the table is still shown";

        const std::string copy = dir.file(std::string("copy-") + (c.replaced ? "r" : "d") + ".db");
        dialogs.Log.clear();
        dialogs.FileNames = {copy};
        Click({"Save As..."});
        EXPECT_EQ(Messages(dialogs), std::vector<std::string>{});
        // Save As writes the table's original bytes and makes the copy the table's file.
        EXPECT_EQ(gwtest::ReadAll(copy), table);
        EXPECT_EQ(db().GetFileName(), copy);
    }
}

TEST_F(MenuTest, SaveOfATableOpenReadOnlySaysWhereTheChangesCanGo) {
    const std::string name = dir.file("ro.db");
    const std::string bytes = gwtest::DbFileBytes(gwtest::TableItems(kFont, {"A"}, {{"1"}}));
    gwtest::WriteAll(name, bytes);
    dialogs.FileNames = {name};
    Click({"Open", "Read Only..."});
    ASSERT_EQ(db().GetFileName(), name);
    view.SelectedRow = 0;
    view.SelectedColumn = 0;
    dialogs.Texts = {"changed"};
    Click({"Cell Data", "Edit As Simple Text"});
    // Read only limits writing to the file, not editing: the table in memory takes the edit.
    EXPECT_EQ(db().GetRawCell(0, 0), "changed") << "the table takes the edit";
    dialogs.Log.clear();
    Click({"Save"});
    EXPECT_EQ(Messages(dialogs), (std::vector<std::string>{"Could not save the table to " + name +
                                                           ": it is open read only. Save As... keeps the changes."}));
    // The refused Save leaves the file with its original bytes.
    EXPECT_EQ(gwtest::ReadAll(name), bytes);

    const std::string copy = dir.file("copy.db");
    dialogs.FileNames = {copy};
    Click({"Save As..."});
    // A separate engine opens the copy to confirm that Save As wrote the edited cell.
    TMOXDBEDIT saved(nullptr);
    ASSERT_TRUE(saved.OpenFile(copy, true, false));
    EXPECT_EQ(saved.GetRawCell(0, 0), "changed");
}

// --- the table's own file, opened again -----------------------------------------------------------

// The table edited in its file holds it; opened again (under its name or another name of the
// same file), it lets go first, read only or read and write, again and again.
TEST_F(MenuTest, TheTablesOwnFileOpensAgainInEitherMode) {
    const std::string name = dir.file("own.db");
    gwtest::WriteAll(name, gwtest::DbFileBytes(gwtest::TableItems(kFont, {"A"}, {{"1"}})));
    const std::string link = dir.file("link.db");
    // A hard link gives the same file a second name, so opening either name reaches the same
    // bytes.
    ASSERT_EQ(::link(name.c_str(), link.c_str()), 0);
    dialogs.FileNames = {name};
    Click({"Open", "Read and Write..."});
    ASSERT_EQ(db().GetFileName(), name);
    struct Step {
        Path item;
        std::string file;
        std::string edit;  // typed into cell 0, 0 afterwards ('' none)
    };
    // Steps alternate modes and names. Each edit is typed only while the table is writable.
    const Step steps[] = {
        {{"Open", "Read and Write..."}, name, "2"}, {{"Open", "Read and Write..."}, name, ""},
        {{"Open", "Read Only..."}, name, ""},       {{"Open", "Read and Write..."}, link, "3"},
        {{"Open", "Read and Write..."}, name, "4"}, {{"Open", "Read Only..."}, link, ""},
        {{"Open", "Read and Write..."}, name, ""},
    };
    std::string value = "1";
    for (const Step& step : steps) {
        SCOPED_TRACE(step.item.back() + " " + step.file);
        // Whenever the table is writable, the cell is edited before the next open. The new value
        // must then come back from the file itself.
        if (!db().ItemList->GetREADONLY()) {
            view.SelectedRow = 0;
            view.SelectedColumn = 0;
            dialogs.Texts = {"edited"};
            Click({"Cell Data", "Edit As Simple Text"});
            value = "edited";
        }
        dialogs.Log.clear();
        dialogs.FileNames = {step.file};
        Click(step.item);
        EXPECT_EQ(Messages(dialogs), std::vector<std::string>{});
        EXPECT_EQ(db().GetFileName(), step.file);
        // The mode after each open follows the item chosen, whatever the previous mode was.
        EXPECT_EQ(db().ItemList->GetREADONLY(), step.item.back() == "Read Only...");
        EXPECT_EQ(db().GetRawCell(0, 0), value) << "the change was in the file";
        if (!step.edit.empty() && !db().ItemList->GetREADONLY()) {
            ASSERT_TRUE(db().SetCell(0, 0, step.edit, true));
            value = step.edit;
        }
        // A second engine, as another program, reads what the view's table wrote.
        TMOXDBEDIT other(nullptr);
        // The second engine always opens the first name, even after a step through the link, since
        // both names are one file.
        ASSERT_TRUE(other.OpenFile(name, true, false));
        EXPECT_EQ(other.GetRawCell(0, 0), value);
    }
}

// Another program spoils the table's file while the view edits it: the Open fails, its own
// file does not open again either, and the view still holds the table, unless the program wrote
// over the table's own bytes.
TEST_F(MenuTest, AFailedOpenOfTheOwnFileKeepsTheTable) {
    const std::string name = dir.file("own.db");
    // The reason is said once: the own file is the chosen one.
    auto notOpened = [&] {
        // Worked numbers: 0xFFFFFFFF items at 4 bytes each need 17179869180 bytes. What follows
        // the count is the file size less its 4-byte count.
        return "Could not open " + name + ": the table's size list is cut short (4294967295 items need 17179869180 "
               "bytes of sizes, " + std::to_string(gwtest::ReadAll(name).size() - 4) +
               " follow the count). The table's own file could not be opened again";
    };
    struct Case {
        const char* what;
        bool inPlace;
        std::string message;
    };
    const Case cases[] = {
        {"another file renamed over it", false, ": the table is kept in memory only, and Save As... writes it to a file."},
        {"written over in place", true, ", and another program had written over the table in it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gwtest::WriteAll(name, gwtest::DbFileBytes(gwtest::TableItems(kFont, {"A"}, {{"1"}})));
        dialogs.FileNames = {name};
        Click({"Open", "Read and Write..."});
        // The change goes into the file, so a later look at the file can tell whether the table's
        // bytes were replaced.
        ASSERT_TRUE(db().SetCell(0, 0, "kept", true));
        // An item count that the file cannot hold.
        std::string spoiled = gwtest::ReadAll(name);
        spoiled.replace(0, 4, "\xFF\xFF\xFF\xFF");
        if (c.inPlace) {
            // Opened "r+b", the same file is rewritten in place at its first 4 bytes. The rename
            // case below instead puts a new file under the name, leaving the view's open file
            // untouched.
            FILE* f = std::fopen(name.c_str(), "r+b");
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(std::fwrite(spoiled.data(), 1, 4, f), 4u);
            std::fclose(f);
        } else {
            gwtest::WriteAll(dir.file("spoiled.db"), spoiled);
            ASSERT_EQ(std::rename(dir.file("spoiled.db").c_str(), name.c_str()), 0);
        }
        dialogs.Log.clear();
        dialogs.FileNames = {name};
        Click({"Open", "Read and Write..."});
        EXPECT_EQ(Messages(dialogs), (std::vector<std::string>{notOpened() + c.message}));
        // Renamed over, the table keeps its names and the kept cell in memory. Written over in
        // place, the table's own bytes are gone and it shows empty.
        EXPECT_EQ(db().GetCell(-1, 0), c.inPlace ? "" : "A");
        EXPECT_EQ(db().GetRawCell(0, 0), c.inPlace ? "" : "kept");
    }
}

// --- the wait cursor --------------------------------------------------------------------------------

// The wait cursor shows while an operation runs (its picture is composed then), never while a
// dialog asks or a message tells.
TEST_F(MenuTest, TheWaitCursorShowsWhileAnOperationRuns) {
    FillTable();
    std::vector<bool> waitingWhileComposed;
    // The connection records, at each composition, whether a wait cursor is set through the
    // application's override cursor.
    QObject::connect(&view, &TVISUALMOXDB::Composed,
                     [&] { waitingWhileComposed.push_back(QGuiApplication::overrideCursor() != nullptr); });
    dialogs.Texts = {"5"};
    Click({"Rows", "Add..."});
    Click({"Rows", "Invert"});
    dialogs.FileNames = {dir.file("missing") + "/t.db"};
    Click({"Save As..."});
    // Three compositions: Add, Invert, and the failed Save As. Each runs under the wait cursor.
    EXPECT_EQ(waitingWhileComposed, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(dialogs.WaitCursorAtDialog, (std::vector<bool>{false, false, false})) << "a dialog, a dialog, a message";
    EXPECT_EQ(Messages(dialogs).size(), 1u);
    // No override cursor is left behind once all the operations have ended.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(MenuTest, SuccessAndCancelShowNoMessage) {
    FillTable();
    view.SelectedRow = 0;
    view.SelectedColumn = 0;
    const std::string table = dir.file("t.db");
    gwtest::WriteAll(dir.file("other.db"), gwtest::DbFileBytes(gwtest::TableItems(kFont, {"A"}, {{"1"}})));
    const std::string items = dir.file("items");
    ASSERT_TRUE(CreateDir(items));
    const std::vector<Path> fileItems = {{"Save As..."},
                                         {"Save"},
                                         {"Export To", "Tab Separated Values File Format..."},
                                         {"Export To", "HyperText Markup Language File Format..."},
                                         {"Cell Data", "Export To File"},
                                         {"Open", "Read and Write..."},
                                         {"Open", "Read Only..."}};
    // Answers are used in order: Save As takes table, Save asks nothing, then the two exports, the
    // cell export, and the opens of other.db and table. The table's final file name is therefore
    // table.
    dialogs.FileNames = {table, dir.file("t.tsv"), dir.file("t.html"), dir.file("cell"), dir.file("other.db"), table};
    dialogs.Directories = {items};
    for (const Path& item : fileItems) Click(item);
    Click({"Export To", "Directory..."});
    ASSERT_EQ(db().GetFileName(), table) << "each one ran";
    // items/0 comes from the directory export; each listed file shows that item ran.
    for (const char* made : {"t.tsv", "t.html", "cell", "items/0"}) EXPECT_TRUE(FileExists(dir.file(made))) << made;
    // Cancelled, each of them (Save has no dialog: it is left out).
    for (const Path& item : fileItems)
        if (item != Path{"Save"}) Click(item);
    Click({"Export To", "Directory..."});
    EXPECT_EQ(Messages(dialogs), std::vector<std::string>{});
}

// --- inverting, sorting, exchanging and editing --------------------------------------------------------

// Three columns and three rows; cells hold digits so that each order is plain to see.
class OrderTest : public MenuTest {
protected:
    // gtest calls this before each test. InvertSortAndEditTheTable calls it again after
    // NewDatabase("") to rebuild the start table for each case.
    void SetUp() override {
        db().AddColumns(3, true);
        const char* cells[3][3] = {{"2", "3", "1"}, {"1", "1", "2"}, {"3", "2", "3"}};
        db().AddRows(3, true);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) db().SetCell(r, c, cells[r][c], true);
    }
    std::string Table() {
        std::string t;
        for (int r = -1; r < 3; ++r) {
            // Rows run from the names row (-1) to 2; cells are joined by "," and rows by "|".
            for (int c = 0; c < 3; ++c) t += db().GetRawCell(r, c) + (c < 2 ? "," : "");
            t += r < 2 ? "|" : "";
        }
        return t;
    }
};

TEST_F(OrderTest, InvertSortAndEditTheTable) {
    struct Case {
        Path path;
        int32_t row, column;
        std::string table;
    };
    const std::string start = "COLUMN0,COLUMN1,COLUMN2|2,3,1|1,1,2|3,2,3";
    // Worked example: ascending column sort on column 1 (values 3,1,2) orders rows r1, r2, r0.
    // Descending row sort on row 2 (3,2,3) keeps COLUMN0 before COLUMN2 in their tie and puts
    // COLUMN1 last.
    const Case cases[] = {
        {{"Rows", "Invert"}, 0, 0, "COLUMN0,COLUMN1,COLUMN2|3,2,3|1,1,2|2,3,1"},
        {{"Columns", "Invert"}, 0, 0, "COLUMN2,COLUMN1,COLUMN0|1,3,2|2,1,1|3,2,3"},
        {{"Columns", "Sort By Column Values", "Ascending"}, 0, 1, "COLUMN0,COLUMN1,COLUMN2|1,1,2|3,2,3|2,3,1"},
        {{"Columns", "Sort By Column Values", "Descending"}, 0, 0, "COLUMN0,COLUMN1,COLUMN2|3,2,3|2,3,1|1,1,2"},
        {{"Rows", "Sort By Row Values", "Ascending"}, 0, 0, "COLUMN2,COLUMN0,COLUMN1|1,2,3|2,1,1|3,3,2"},
        {{"Rows", "Sort By Row Values", "Descending"}, 2, 0, "COLUMN0,COLUMN2,COLUMN1|2,1,3|1,2,1|3,3,2"},
        // The names row orders nothing, yet the picture is composed again.
        {{"Rows", "Sort By Row Values", "Ascending"}, -1, 0, start},
        {{"Columns", "Sort By Column Values", "Descending"}, 0, -1, start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        db().NewDatabase("");
        SetUp();
        ASSERT_EQ(Table(), start);
        view.SelectedRow = c.row;
        view.SelectedColumn = c.column;
        EXPECT_EQ(Click(c.path), 1u);
        EXPECT_EQ(Table(), c.table);
    }
}

TEST_F(OrderTest, EditAsSimpleTextStoresTheAnswerInTheSelectedCell) {
    // An interpreted column is used to show that the edit works on the stored text, not on a
    // computed value.
    db().SetColumnType(1, ColumnInterpret);
    db().SetCell(1, 1, "[x]+1", true);
    view.SelectedRow = 1;
    view.SelectedColumn = 1;
    dialogs.Texts = {std::string("2*3"), std::nullopt};
    EXPECT_EQ(Click({"Cell Data", "Edit As Simple Text"}), 1u);
    // The dialog offers the stored formula as its default, and the answer is stored raw.
    EXPECT_EQ(dialogs.Log.back(), "InputQuery|Edit Cell As Simple Text|The new value will be|[x]+1");
    EXPECT_EQ(db().GetRawCell(1, 1), "2*3");
    // The second answer cancels: no composition, and the cell keeps "2*3".
    EXPECT_EQ(Click({"Cell Data", "Edit As Simple Text"}), 0u);
    EXPECT_EQ(db().GetRawCell(1, 1), "2*3");
    view.SelectedRow = -1;
    EXPECT_EQ(Click({"Cell Data", "Edit As Simple Text"}), 0u);
    // The names-row click opened no dialog, so the log still holds only the two edits.
    EXPECT_EQ(dialogs.Log.size(), 2u);
}

TEST_F(OrderTest, ExchangeArmedByTheMenuCompletesOnTheNextClick) {
    view.SelectedRow = 0;
    view.SelectedColumn = 0;
    Click({"Rows", "Exchange"});
    // Row 2 lies 3 row heights below the table's top, which is the band's lower edge.
    const int y = view.ScrollUpBox.Top + 3 * db().GetRowHeight() + db().GetRowHeight() / 2;
    const uint64_t before = view.GetCompositionCount();
    // Clicking at x 3 in row 2 completes the armed exchange: rows 0 and 2 swap, the picture is
    // composed once and MouseState is cleared.
    view.WMLButtonDown(3, y);
    EXPECT_EQ(view.MouseState, "");
    EXPECT_EQ(view.GetCompositionCount(), before + 1);
    EXPECT_EQ(Table(), "COLUMN0,COLUMN1,COLUMN2|3,2,3|1,1,2|2,3,1");
}

// --- import, export and the command line -----------------------------------------------------------------

TEST_F(MenuTest, ExportsPassTheirFormatAndNamesRowAndLeaveThePicture) {
    FillTable();
    struct Case {
        std::string item;  // under "Export To"; the dialog's title is "Export To " + item without "..."
        std::string begins;
        bool hasHeaderCells;
    };
    const Case cases[] = {
        {"Tab Separated Values File Format With Columns Names As First Row...", "COLUMN0\tCOLUMN1", false},
        {"Tab Separated Values File Format...", "r0\t", false},
        {"HyperText Markup Language File Format With Columns Names As First Row...", "<", true},
        {"HyperText Markup Language File Format...", "<", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        const std::string name = dir.file("out");
        std::remove(name.c_str());
        dialogs.Log.clear();
        // The first answer cancels, so no file is written; the second writes it. Exports compose
        // nothing either way.
        dialogs.FileNames = {std::nullopt, name};
        EXPECT_EQ(Click({"Export To", c.item}), 0u);
        EXPECT_FALSE(FileExists(name));
        EXPECT_EQ(Click({"Export To", c.item}), 0u);
        EXPECT_EQ(dialogs.Log[0], "SaveFileName|Export To " + c.item.substr(0, c.item.size() - 3));
        const std::string text = gwtest::ReadAll(name);
        EXPECT_EQ(text.substr(0, c.begins.size()), c.begins);
        EXPECT_NE(text.find("r2"), std::string::npos);
        // Only the HTML item with names as its first row writes the names as header cells.
        EXPECT_EQ(text.find("<th>COLUMN0</th>") != std::string::npos, c.hasHeaderCells);
    }
}

TEST_F(MenuTest, FileImportsResetTheViewOnlyWhenTheyTakeTheFile) {
    struct Case {
        std::string item;  // under "Import From"
        std::string text;
        std::string names;  // of the imported columns, joined by ","
        int32_t rows;
    };
    const std::string html = "<!DOCTYPE html><table><tr><th>A</th><th>B</th></tr><tr><td>1</td><td>2</td></tr>"
                             "<tr><td>3</td><td>4</td></tr></table>";
    const Case cases[] = {
        {"Tab Separated Values File Format With Columns Names As First Row...", "A\tB\n1\t2\n3\t4\n", "A,B", 2},
        {"Tab Separated Values File Format...", "A\tB\n1\t2\n3\t4\n", "COLUMN0,COLUMN1", 3},
        {"HyperText Markup Language File Format With Columns Names As First Row...", html, "A,B", 2},
        {"HyperText Markup Language File Format...", html, "A,B", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        db().NewDatabase("");
        FillTable();
        const std::string name = dir.file("in");
        gwtest::WriteAll(name, c.text);
        view.ScrollX = -15;
        dialogs.Log.clear();
        // A file that does not import changes nothing, not even the scroll position.
        dialogs.FileNames = {dir.file("missing"), std::nullopt, name};
        EXPECT_EQ(Click({"Import From", c.item}), 0u);
        EXPECT_EQ(Click({"Import From", c.item}), 0u);
        EXPECT_EQ(Column0(), (std::vector<std::string>{"r0", "r1", "r2"}));
        EXPECT_EQ(view.ScrollX, -15);
        EXPECT_EQ(Click({"Import From", c.item}), 1u);
        EXPECT_EQ(dialogs.Log[0], "OpenFileName|Import From " + c.item.substr(0, c.item.size() - 3));
        EXPECT_EQ(view.ScrollX, 0);
        std::string names;
        for (int col = 0; col < db().GetCOLUMNSCOUNT(); ++col) names += (col ? "," : "") + db().GetCell(-1, col);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(db().GetROWSCOUNT(), c.rows);
        // The last row's second cell holds "4" in every format.
        EXPECT_EQ(db().GetCell(c.rows - 1, 1), "4");
    }
}

TEST_F(MenuTest, DirectoryExportAndImportCarryTheWholeTable) {
    FillTable();
    const std::string out = dir.file("items");
    ASSERT_TRUE(CreateDir(out));
    // The first directory answer cancels and writes nothing; exporting composes nothing either
    // way.
    dialogs.Directories = {std::nullopt, out};
    EXPECT_EQ(Click({"Export To", "Directory..."}), 0u);
    EXPECT_FALSE(FileExists(out + "/0"));
    EXPECT_EQ(Click({"Export To", "Directory..."}), 0u);
    EXPECT_EQ(dialogs.Log, (std::vector<std::string>{"SelectDirectory|Export To Directory",
                                                     "SelectDirectory|Export To Directory"}));
    EXPECT_TRUE(FileExists(out + "/" + std::to_string(17 + 6 + 6 - 1)));

    db().NewDatabase("");
    view.ScrollY = -5;
    const std::string empty = dir.file("empty");
    ASSERT_TRUE(CreateDir(empty));
    dialogs.Directories = {empty, out};
    // An empty directory imports no table yet still resets the view, emptying the table and the
    // scroll.
    EXPECT_EQ(Click({"Import From", "Directory..."}), 1u);  // no table there: reset all the same
    EXPECT_EQ(db().GetCOLUMNSCOUNT(), 0);
    EXPECT_EQ(view.ScrollY, 0);
    EXPECT_EQ(Click({"Import From", "Directory..."}), 1u);
    EXPECT_EQ(dialogs.Log.back(), "SelectDirectory|Import From Directory");
    EXPECT_EQ(Column0(), (std::vector<std::string>{"r0", "r1", "r2"}));
}

TEST_F(MenuTest, CellFilesHoldTheStoredBytesOfTheSelectedCell) {
    FillTable();
    // The cell holds a NUL and a 0xFF byte, so the explicit length keeps the bytes after the NUL.
    db().SetCell(1, 1, std::string("a\0b\xff", 4), true);
    view.SelectedRow = 1;
    view.SelectedColumn = 1;
    const std::string name = dir.file("cell.bin");
    dialogs.FileNames = {name};
    // Exporting a cell writes exactly its stored bytes and composes nothing.
    EXPECT_EQ(Click({"Cell Data", "Export To File"}), 0u);
    EXPECT_EQ(gwtest::ReadAll(name), std::string("a\0b\xff", 4));
    view.SelectedRow = 2;
    view.SelectedColumn = 0;
    dialogs.FileNames = {std::nullopt, name};
    // A cancelled import keeps r2; the answered one replaces it with the file's bytes and composes
    // once.
    EXPECT_EQ(Click({"Cell Data", "Import From File"}), 0u);
    EXPECT_EQ(db().GetRawCell(2, 0), "r2");
    EXPECT_EQ(Click({"Cell Data", "Import From File"}), 1u);
    EXPECT_EQ(db().GetRawCell(2, 0), std::string("a\0b\xff", 4));
    // The cell dialogs have empty titles.
    EXPECT_EQ(dialogs.Log, (std::vector<std::string>{"SaveFileName|", "OpenFileName|", "OpenFileName|"}));
    // The names row is no cell for these items: no dialog opens.
    view.SelectedRow = -1;
    EXPECT_EQ(Click({"Cell Data", "Import From File"}) + Click({"Cell Data", "Export To File"}), 0u);
    EXPECT_EQ(dialogs.Log.size(), 3u);
}

TEST_F(MenuTest, CommandLineShowsAnAnswerOrResetsTheView) {
    struct Case {
        std::optional<std::string> typed;
        std::string message;  // "" when none is shown
        uint64_t redraws;
        int32_t columns;
    };
    // Cases: a command that changes the table composes and resets the scroll; a query shows its
    // answer without composing; a bad argument or an empty command shows ERROR!; a cancel does
    // nothing.
    const Case cases[] = {
        {std::string("ADDCOLUMNS(2)"), "", 1, 2},
        {std::string("GETCOLUMNSCOUNT"), "2", 0, 2},
        {std::string("ADDCOLUMNS(two)"), "ERROR!", 0, 2},
        {std::string(""), "ERROR!", 0, 2},
        {std::nullopt, "", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.value_or("(cancel)"));
        view.ScrollX = -12;
        dialogs.Log.clear();
        dialogs.Texts = {c.typed};
        EXPECT_EQ(Click({"Command..."}), c.redraws);
        // The command dialog has an empty prompt and an empty default.
        EXPECT_EQ(dialogs.Log[0], "InputQuery|Command||");
        // A second log entry, when present, must be the message; when no message is expected,
        // there must be none.
        EXPECT_EQ(dialogs.Log.size() > 1 ? dialogs.Log[1] : "", c.message.empty() ? "" : "ShowMessage|" + c.message);
        EXPECT_EQ(view.ScrollX, c.redraws ? 0 : -12);
        EXPECT_EQ(db().GetCOLUMNSCOUNT(), c.columns);
    }
}

TEST_F(MenuTest, CommandOperationRedrawsOnlyWhenAsked) {
    const QImage before = view.GetPicture();
    const uint64_t count = view.GetCompositionCount();
    // Command returns its answer as text. With false the table changes but the picture is neither
    // composed nor altered.
    EXPECT_EQ(view.Command("ADDCOLUMNS(3)", false), "");
    EXPECT_EQ(db().GetCOLUMNSCOUNT(), 3);
    EXPECT_EQ(view.GetCompositionCount(), count);
    EXPECT_TRUE(view.GetPicture() == before);
    // With true the picture is composed once, and now differs from the one taken before.
    EXPECT_EQ(view.Command("GETCOLUMNSCOUNT", true), "3");
    EXPECT_EQ(view.GetCompositionCount(), count + 1);
    EXPECT_FALSE(view.GetPicture() == before);
    EXPECT_EQ(view.Command("NOSUCHWORD", false), "ERROR!");
    // Command itself never opens a dialog or shows a message, even when it answers ERROR!.
    EXPECT_TRUE(dialogs.Log.empty());
}

}  // namespace
