/*
 * Tests the view's mouse handling by sending real Qt mouse events to the window of a shown
 * TVISUALMOXDB. It covers the arrow boxes that scroll, presses on column borders that resize,
 * right clicks that select a cell and set the menu's check marks, exchanges armed from the popup
 * menu and completed by a left click, and double clicks that edit a cell through the dialogs. The
 * Mouse fixture builds a three-column table and computes every screen point from the engine's
 * column widths, row height, comment bitmap and scroll offsets. Expected points therefore follow
 * the layout rather than fixed pixels. TScriptedDialogs answers each InputQuery from its Texts
 * queue and records every call in Log, which the tests compare.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWindow>

#include <functional>
#include <string>
#include <vector>

#include "engine/images/bitmap24bit.h"
#include "tests/view/scripted_dialogs.h"
#include "view/visualmoxdb.h"

namespace {

using Lines = std::vector<std::string>;

// A shown 460 x 400 view (band on: the table starts at y = 53) on a table of three fixed
// columns 50, 60 and 70 pixels wide and a few rows; cell (r, c) holds "r,c".
struct Mouse : ::testing::Test {
    // Declared before db and window, so it is constructed first and the reference below binds to
    // its live Database.
    TVISUALMOXDB view;
    // Injected in SetUp. Its Log stays empty unless a dialog was requested, which several tests
    // rely on.
    TScriptedDialogs dialogs;
    TMOXDBEDIT& db = *view.Database;
    // Filled in SetUp once the window is exposed. Every QTest mouse call targets this window, not
    // the widget.
    QWindow* window = nullptr;

    // Columns and widths come before Fill so every row gets three cells. The dialogs are injected
    // before any event can open one. ResetView then returns the offsets to 0 and clears any mouse
    // state left by showing.
    void SetUp() override {
        db.AddColumns(3, true);
        const int widths[] = {50, 60, 70};
        for (int c = 0; c < 3; ++c) db.SetColumnWidth(c, widths[c]);
        Fill(6);
        view.SetDialogs(&dialogs);
        view.resize(460, 400);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        window = view.windowHandle();
        ASSERT_NE(window, nullptr);
        view.ResetView();
        // 53 is the information band's height in the 460 x 400 layout. Y() uses ScrollUpBox.Top as
        // the table's top edge, so the band must be on.
        ASSERT_EQ(view.ScrollUpBox.Top, 53);
    }

    // Calling it again with more rows, as Fill(60) does, grows the table and fills the new rows
    // with "r,c" too, but only for the first three columns.
    void Fill(int32_t rows) {
        db.SetROWSCOUNT(rows);
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < 3; ++c) db.SetCell(r, c, std::to_string(r) + "," + std::to_string(c), false);
    }
    // Control points: the middle of a cell (row -1 is the names row), a column's right border.
    int X(int32_t column) {
        // The running x starts at the horizontal offset, which is 0 or negative. Passing true to
        // GetColumnWidth gives the measured width even for an automatic column. With ScrollX 0,
        // X(1) = 50 + 60 / 2 = 80.
        int x = view.ScrollX;
        for (int32_t c = 0; c < column; ++c) x += db.GetColumnWidth(c, true);
        return x + db.GetColumnWidth(column, true) / 2;
    }
    int Border(int32_t column) {
        // The sum includes the column itself, so with ScrollX 0 the right borders are Border(0) =
        // 50, Border(1) = 110 and Border(2) = 180.
        int x = view.ScrollX;
        for (int32_t c = 0; c <= column; ++c) x += db.GetColumnWidth(c, true);
        return x;
    }
    int Y(int32_t row) {
        // Row -1 lies one row below the table's top, because the names row comes first. The
        // comment bitmap's height is added only when the comment sits above the table (position
        // 1). Y(0) = 53 + ScrollY + h + h / 2.
        const int h = db.GetRowHeight();
        int comment = db.GetCOMMENTPOSITION() == 1 ? GetHeightBMP24(db.CommentBitmap) : 0;
        return view.ScrollUpBox.Top + view.ScrollY + comment + h * (row + 1) + h / 2;
    }
    // Integer midpoint, so it works for boxes given with their corners in either order.
    QPoint Middle(const TViewBox& box) { return QPoint((box.Left + box.Right) / 2, (box.Top + box.Bottom) / 2); }

    // Press and release at the same point, with no move in between, so no drag is seen.
    void LeftClick(QPoint p) {
        QTest::mousePress(window, Qt::LeftButton, {}, p);
        QTest::mouseRelease(window, Qt::LeftButton, {}, p);
    }
    // A single move is enough for the view to see the new position before the release.
    void Drag(QPoint from, QPoint to) {
        QTest::mousePress(window, Qt::LeftButton, {}, from);
        QTest::mouseMove(window, to);
        QTest::mouseRelease(window, Qt::LeftButton, {}, to);
    }
    // A right click without the popup menu, whose modal loop a test cannot answer; selecting
    // and marking do not depend on it.
    void RightClick(QPoint p) {
        // SetSHOWDIALOGS(false) also clears PopupMenu (see ShowDialogsSwitchesTheContextMenu), so
        // no menu opens. The previous setting is restored so later double clicks still open
        // dialogs.
        const bool shown = view.GetSHOWDIALOGS();
        view.SetSHOWDIALOGS(false);
        QTest::mousePress(window, Qt::RightButton, {}, p);
        QTest::mouseRelease(window, Qt::RightButton, {}, p);
        view.SetSHOWDIALOGS(shown);
    }
    // Arms an exchange as the popup menu's "Exchange" items do.
    void Arm(const char* menu) {
        // The path lists the item titles from the popup menu down. trigger() runs the item's
        // handler at once, which sets MouseState to the armed exchange.
        QAction* item = view.FindMenuItem({menu, "Exchange"});
        ASSERT_NE(item, nullptr) << menu;
        item->trigger();
    }
    // Selecting by right click goes through the same hit testing as the tests. A failed ASSERT
    // here returns only from this helper, and gtest still marks the test as failed.
    void Select(int32_t row, int32_t column) {
        RightClick(QPoint(X(column), Y(row)));
        ASSERT_EQ(view.SelectedRow, row);
        ASSERT_EQ(view.SelectedColumn, column);
    }
    // Starts at row -1, so the column's name comes first and the result has GetROWSCOUNT() + 1
    // entries.
    Lines Column(int32_t c) {
        Lines cells;
        for (int32_t r = -1; r < db.GetROWSCOUNT(); ++r) cells.push_back(db.GetRawCell(r, c));
        return cells;
    }
    // Spans the current column count, so after SetCOLUMNSCOUNT(12) the result carries nine empty
    // trailing cells.
    Lines Row(int32_t r) {
        Lines cells;
        for (int32_t c = 0; c < db.GetCOLUMNSCOUNT(); ++c) cells.push_back(db.GetRawCell(r, c));
        return cells;
    }
};

// --- arrow boxes ---------------------------------------------------------------------------------------

TEST_F(Mouse, ArrowBoxesScrollAndKeepAnArmedExchange) {
    // Sixty rows and twelve columns make the table larger than the view in both directions, so
    // every arrow can move it.
    Fill(60);
    db.SetCOLUMNSCOUNT(12);
    for (int c = 3; c < 12; ++c) db.SetColumnWidth(c, 80);
    db.SetSCROLLSTEP(7);
    // Arming before the arrow clicks checks that they neither complete nor cancel the exchange:
    // the state and row 0 are checked at the end.
    Arm("Rows");
    LeftClick(Middle(view.ScrollDownBox));
    // Offsets grow negative as the table moves up or left. One click moves one SCROLLSTEP.
    EXPECT_EQ(view.ScrollY, -7);
    LeftClick(Middle(view.ScrollRightBox));
    EXPECT_EQ(view.ScrollX, -7);
    LeftClick(Middle(view.ScrollUpBox));
    EXPECT_EQ(view.ScrollY, 0);
    LeftClick(Middle(view.ScrollLeftBox));
    EXPECT_EQ(view.ScrollX, 0);
    // The box's corners belong to it.
    LeftClick(QPoint(view.ScrollDownBox.Left, view.ScrollDownBox.Bottom));
    // A click on the down box's bottom-left corner still scrolls by one step.
    EXPECT_EQ(view.ScrollY, -7);
    EXPECT_EQ(view.MouseState, "EXCHANGEROW");
    // Row 0 is unchanged, so no arrow click served as the exchange's target.
    EXPECT_EQ(Row(0), (Lines{"0,0", "0,1", "0,2", "", "", "", "", "", "", "", "", ""}));
}

TEST_F(Mouse, ADoubleClickOnAnArrowBoxScrollsTwiceAndOpensNoDialog) {
    Fill(60);
    db.SetSCROLLSTEP(5);
    // The press, release and double-click events each reach the box. The expected -10 is two steps
    // of 5, and no edit dialog is logged.
    QTest::mouseDClick(window, Qt::LeftButton, {}, Middle(view.ScrollDownBox));
    EXPECT_EQ(view.ScrollY, -10);
    EXPECT_TRUE(dialogs.Log.empty());
}

// --- resizing columns ----------------------------------------------------------------------------------

TEST_F(Mouse, ClickingABorderFixesAnAutomaticColumnAtItsWidth) {
    // A negative width makes the column automatic. Its measured width is read before any resize.
    db.SetColumnWidth(1, -1);
    const int32_t measured = db.GetColumnWidth(1, true);
    ASSERT_LT(db.GetColumnWidth(1, false), 0);
    const QPoint border(Border(1), Y(2));
    // A press on the border selects the cell under it, row 2 and column 1, and records the press x
    // as the start of the drag.
    QTest::mousePress(window, Qt::LeftButton, {}, border);
    EXPECT_EQ(view.MouseState, "RESIZINGCELL");
    EXPECT_EQ(view.SelectedColumn, 1);
    EXPECT_EQ(view.SelectedRow, 2);
    EXPECT_EQ(view.MouseDownX, border.x());
    // A release without movement fixes the automatic column at the width it was measured at.
    QTest::mouseRelease(window, Qt::LeftButton, {}, border);
    EXPECT_EQ(view.MouseState, "");
    EXPECT_EQ(db.GetColumnWidth(1, false), measured);
}

TEST_F(Mouse, DraggingABorderSetsTheWidth) {
    struct Case {
        int32_t column;
        int32_t row;  // -1: the names row
        int dx;
        int32_t width;
    };
    // Beyond the left edge the overshoot becomes the width.
    for (const Case& c : {Case{0, 1, 25, 75}, Case{1, -1, -20, 40}, Case{2, 0, -85, 15}, Case{1, 3, -60, 0}}) {
        const int32_t before = db.GetColumnWidth(c.column, true);
        const int x = Border(c.column);
        Drag(QPoint(x, Y(c.row)), QPoint(x + c.dx, Y(c.row) + 30));
        EXPECT_EQ(db.GetColumnWidth(c.column, false), c.width) << c.column << " " << c.dx;
        EXPECT_EQ(view.MouseState, "");
        // Restoring the width keeps the borders of later cases at 50, 110 and 180.
        db.SetColumnWidth(c.column, before);
    }
    // Within the line thickness of the border counts as on it.
    Drag(QPoint(Border(0) + 1, Y(0)), QPoint(Border(0) + 11, Y(0)));
    // The width grows by the drag's distance from the press point, not from the border: 50 + (61 -
    // 51) = 60.
    EXPECT_EQ(db.GetColumnWidth(0, false), 60);
}

TEST_F(Mouse, ABorderStartsAResizeInsteadOfAnArmedExchange) {
    // With cell (0, 0) selected, a completed exchange would move row 0, column 0 or cell (0, 0),
    // and Row(0) would show it.
    Select(0, 0);
    for (const char* menu : {"Rows", "Columns", "Cell Data"}) {
        Arm(menu);
        ASSERT_NE(view.MouseState, "");
        // Each press on column 2's border resizes and ends the armed exchange instead of
        // completing it.
        Drag(QPoint(Border(2), Y(3)), QPoint(Border(2) + 5, Y(3)));
        EXPECT_EQ(view.MouseState, "") << menu;
    }
    // Three drags of 5 pixels each: 70 + 3 * 5 = 85.
    EXPECT_EQ(db.GetColumnWidth(2, false), 85);
    EXPECT_EQ(Row(0), (Lines{"0,0", "0,1", "0,2"}));
}

TEST_F(Mouse, PressesThatAreNoResizeEndOneThatWasLeftOver) {
    // A resize state left behind is set directly. A plain click inside a cell, away from any
    // border, clears it.
    view.MouseState = "RESIZINGCELL";
    LeftClick(QPoint(X(1), Y(1)));
    EXPECT_EQ(view.MouseState, "");
    // On the bottom scroll bar a border of the table behind it does not resize.
    Fill(60);
    // The point has column 0's border x but lies on the horizontal scroll bar. CellAtPoint is
    // given y relative to the table's top, with ScrollY 0, and confirms that a cell lies beneath.
    const QPoint onBar(Border(0), view.ScrollLeftBox.Top + 5);
    int32_t row = -1, column = -1;
    ASSERT_TRUE(db.CellAtPoint(onBar.x(), onBar.y() - view.ScrollUpBox.Top, row, column));
    Drag(onBar, QPoint(onBar.x() + 30, onBar.y()));
    EXPECT_EQ(view.MouseState, "");
    EXPECT_EQ(db.GetColumnWidth(0, false), 50);
}

// --- right click: selection and marks -----------------------------------------------------------------

TEST_F(Mouse, RightClickSelectsTheCellUnderThePoint) {
    struct Case {
        QPoint point;
        int32_t row, column;
    };
    // Cases: a plain cell, the names row (row -1 with column 0), the band above y = 53, x = 400
    // right of the 180-pixel table, and row 8 below the six rows. The last three clear both
    // coordinates to -1.
    for (const Case& c : std::vector<Case>{{{X(2), Y(4)}, 4, 2},
                                           {{X(0), Y(-1)}, -1, 0},
                                           {{X(1), 20}, -1, -1},           // the band
                                           {{400, Y(1)}, -1, -1},          // right of the table
                                           {{X(0), Y(8)}, -1, -1}}) {      // below it
        RightClick(c.point);
        EXPECT_EQ(view.SelectedRow, c.row) << c.point.x() << "," << c.point.y();
        EXPECT_EQ(view.SelectedColumn, c.column) << c.point.x() << "," << c.point.y();
    }
}

TEST_F(Mouse, WithTheCommentAboveTheTableTheCommentIsNoCell) {
    db.SetCOMMENT("a note\x01on two lines");
    // Position 1 puts the comment above the table. Redraw(true) builds the comment bitmap, whose
    // height both the point below and Y() use.
    db.SetCOMMENTPOSITION(1);
    view.Redraw(true);
    const int commentHeight = GetHeightBMP24(db.CommentBitmap);
    ASSERT_GT(commentHeight, 2);
    // Halfway down the comment, which starts at the table's top edge.
    const QPoint onComment(X(0), view.ScrollUpBox.Top + commentHeight / 2);
    RightClick(onComment);
    EXPECT_EQ(view.SelectedRow, -1);
    EXPECT_EQ(view.SelectedColumn, -1);
    Select(2, 1);  // the rows are found below the comment
    Arm("Rows");
    // With a row exchange armed, a click on the comment is no target, so the exchange stays armed.
    LeftClick(onComment);
    EXPECT_EQ(view.MouseState, "EXCHANGEROW");
    // The click on row 0 completes the exchange: rows 2 and 0 swap.
    LeftClick(QPoint(X(0), Y(0)));
    EXPECT_EQ(view.MouseState, "");
    EXPECT_EQ(Row(0), (Lines{"2,0", "2,1", "2,2"}));
}

TEST_F(Mouse, RightClickMarksTheMenuBeforeItOpens) {
    // Check-able items whose marks the right click sets. Each must exist for the watcher below.
    QAction* asIs = view.FindMenuItem({"Columns", "Type", "As Is"});
    QAction* interpret = view.FindMenuItem({"Columns", "Type", "Interpret"});
    QAction* developer = view.FindMenuItem({"Visualization Mode", "Developer"});
    QAction* user = view.FindMenuItem({"Visualization Mode", "User"});
    QAction* info = view.FindMenuItem({"Show Database Informations"});
    for (QAction* item : {asIs, interpret, developer, user, info}) ASSERT_NE(item, nullptr);
    // Column 1 is interpreted and columns 0 and 2 stay As Is. With developer mode off, User is
    // checked; with the band off, the information item is unchecked.
    db.SetColumnType(1, ColumnInterpret);
    db.SetDEVELOPERVISUALIZATIONMODE(false);
    db.SetSHOWMOXDBINFORMATIONS(false);
    view.Redraw(true);

    // What the context menu would show, taken when its event arrives.
    struct Watch : QObject {
        std::function<void()> seen;
        // Runs before the view handles the event and returns false, so the view still gets it.
        // Each RightClick delivers one ContextMenu event, so each adds one entry.
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::ContextMenu) seen();
            return false;
        }
    } watch;
    std::vector<std::string> atMenu;
    watch.seen = [&] {
        // Format: "row,column ", then one letter per checked item, or '-': A As Is, I Interpret, D
        // Developer, U User, S information.
        atMenu.push_back(std::to_string(view.SelectedRow) + "," + std::to_string(view.SelectedColumn) + " " +
                         (asIs->isChecked() ? "A" : "-") + (interpret->isChecked() ? "I" : "-") +
                         (developer->isChecked() ? "D" : "-") + (user->isChecked() ? "U" : "-") +
                         (info->isChecked() ? "S" : "-"));
    };
    view.installEventFilter(&watch);
    RightClick(QPoint(X(1), Y(0)));
    RightClick(QPoint(X(0), Y(2)));
    // Outside the table the column's marks stay as they were.
    RightClick(QPoint(400, 390));
    view.removeEventFilter(&watch);
    // (0, 1) shows Interpret for column 1 and (2, 0) shows As Is for column 0. The click outside
    // clears the selection to -1,-1 but keeps column 0's marks.
    EXPECT_EQ(atMenu, (std::vector<std::string>{"0,1 -I-U-", "2,0 A--U-", "-1,-1 A--U-"}));
}

// --- exchanges armed by the menu --------------------------------------------------------------------------

TEST_F(Mouse, ArmedExchangesCompleteOnAValidTarget) {
    // Row 1 becomes the source row of the exchange.
    Select(1, 0);
    Arm("Rows");
    LeftClick(QPoint(X(2), Y(-1)));  // the names row is no row
    EXPECT_EQ(view.MouseState, "EXCHANGEROW");
    LeftClick(QPoint(400, Y(3)));  // neither is a point right of the table
    EXPECT_EQ(view.MouseState, "EXCHANGEROW");
    // Row 4 is a valid target, so rows 1 and 4 swap and the state clears.
    LeftClick(QPoint(X(2), Y(4)));
    EXPECT_EQ(view.MouseState, "");
    EXPECT_EQ(Row(1), (Lines{"4,0", "4,1", "4,2"}));
    EXPECT_EQ(Row(4), (Lines{"1,0", "1,1", "1,2"}));

    // The source column is still the selected column 0, from Select(1, 0).
    Arm("Columns");
    LeftClick(QPoint(400, Y(2)));  // no column there
    EXPECT_EQ(view.MouseState, "EXCHANGECOLUMN");
    LeftClick(QPoint(X(2), Y(-1)));  // the names row picks its column
    EXPECT_EQ(view.MouseState, "");
    // Columns 0 and 2 swap along with their names. The values show rows 1 and 4 already swapped.
    EXPECT_EQ(Column(0), (Lines{"COLUMN2", "0,2", "4,2", "2,2", "3,2", "1,2", "5,2"}));
    // Column 2's width of 70 moves to position 0 with the data.
    EXPECT_EQ(db.GetColumnWidth(0, false), 70);

    Select(5, 1);
    Arm("Cell Data");
    // For a cell exchange a names-row cell is no target.
    LeftClick(QPoint(X(0), Y(-1)));
    EXPECT_EQ(view.MouseState, "EXCHANGECELLS");
    LeftClick(QPoint(X(2), Y(0)));
    EXPECT_EQ(view.MouseState, "");
    EXPECT_EQ(db.GetRawCell(5, 1), "0,0");
    // (0, 2) held "0,0" after the column swap. Swapping it with (5, 1), which held "5,1", gives
    // these values.
    EXPECT_EQ(db.GetRawCell(0, 2), "5,1");
}

TEST_F(Mouse, ExchangesRedrawWhatTheyChanged) {
    Select(0, 0);
    Arm("Cell Data");
    const uint64_t before = view.GetCompositionCount();
    LeftClick(QPoint(X(1), Y(2)));
    // Completing the exchange composed at least once.
    EXPECT_GT(view.GetCompositionCount(), before);
    const QImage shown = view.GetPicture();
    view.Redraw(true);
    // A full redraw gives the same picture, so the exchange's own redraw already showed the
    // changed cells.
    EXPECT_EQ(view.GetPicture(), shown);
}

// --- double click editing ---------------------------------------------------------------------------------

TEST_F(Mouse, DoubleClickEditsTheStoredTextThroughTheDialog) {
    // The column is interpreted and the cell is stored as "1+1". With developer mode off, the
    // display shows interpreted values.
    db.SetColumnType(2, ColumnInterpret);
    db.SetCell(3, 2, "1+1", true);
    db.SetDEVELOPERVISUALIZATIONMODE(false);
    // One queued answer per InputQuery, taken in order.
    dialogs.Texts = {std::string("2*3")};
    QTest::mouseDClick(window, Qt::LeftButton, {}, QPoint(X(2), Y(3)));
    // Entries read "InputQuery|caption|prompt|initial value". The initial value is the stored
    // text, not the interpreted one.
    ASSERT_EQ(dialogs.Log, (Lines{"InputQuery|Edit Cell As Simple Text|The new value will be|1+1"}));
    EXPECT_EQ(view.SelectedRow, 3);
    EXPECT_EQ(view.SelectedColumn, 2);
    EXPECT_EQ(db.GetRawCell(3, 2), "2*3");
    // The raw text keeps what was typed, while GetCell returns the interpreted result.
    EXPECT_EQ(db.GetCell(3, 2), "+6");

    // std::nullopt cancels the dialog, and the cell keeps its text.
    dialogs.Texts = {std::nullopt};  // cancelled
    QTest::mouseDClick(window, Qt::LeftButton, {}, QPoint(X(0), Y(1)));
    EXPECT_EQ(dialogs.Log.back(), "InputQuery|Edit Cell As Simple Text|The new value will be|1,0");
    EXPECT_EQ(db.GetRawCell(1, 0), "1,0");
}

TEST_F(Mouse, DoubleClicksThatEditNothing) {
    // A known selection that the dialog-free double click must leave alone.
    Select(2, 2);
    // Without dialogs the selection stays.
    view.SetSHOWDIALOGS(false);
    QTest::mouseDClick(window, Qt::LeftButton, {}, QPoint(X(0), Y(0)));
    EXPECT_EQ(view.SelectedRow, 2);
    EXPECT_EQ(view.SelectedColumn, 2);
    view.SetSHOWDIALOGS(true);
    // The names row and points outside the table select, but open nothing.
    QTest::mouseDClick(window, Qt::LeftButton, {}, QPoint(X(1), Y(-1)));
    EXPECT_EQ(view.SelectedRow, -1);
    EXPECT_EQ(view.SelectedColumn, 1);
    // x = 400 is right of the table, so the column becomes -1.
    QTest::mouseDClick(window, Qt::LeftButton, {}, QPoint(400, Y(1)));
    EXPECT_EQ(view.SelectedColumn, -1);
    // An exchange still armed after the first click keeps the dialog closed.
    Arm("Rows");
    // The names row is no target for a row exchange, so it stays armed and no dialog is logged.
    QTest::mouseDClick(window, Qt::LeftButton, {}, QPoint(X(0), Y(-1)));
    EXPECT_EQ(view.MouseState, "EXCHANGEROW");
    EXPECT_TRUE(dialogs.Log.empty());
}

// The scroll bars and their corner cover cells of a large table; a double click there edits
// none of them, while one in the table still does.
TEST_F(Mouse, ADoubleClickOnTheScrollBarsOrTheirCornerEditsNothing) {
    // Sixty rows and twelve columns fill the view, so cells lie under both bars and their corner.
    Fill(60);
    db.SetCOLUMNSCOUNT(12);
    for (int c = 3; c < 12; ++c) db.SetColumnWidth(c, 80);
    view.Redraw(true);
    Select(2, 1);
    const TViewBox& up = view.ScrollUpBox;
    const TViewBox& down = view.ScrollDownBox;
    const TViewBox& left = view.ScrollLeftBox;
    const TViewBox& right = view.ScrollRightBox;
    struct Case {
        const char* where;
        QPoint point;
    };
    // Points: the middle of the vertical track between the up and down boxes, the middle of the
    // horizontal track between the left and right boxes, and the corner square at the down box's x
    // and the right box's y.
    for (const Case& c : {Case{"vertical track", {(up.Left + up.Right) / 2, (up.Bottom + down.Top) / 2}},
                          Case{"horizontal track", {(left.Right + right.Left) / 2, (left.Top + left.Bottom) / 2}},
                          Case{"corner", {(down.Left + down.Right) / 2, (right.Top + right.Bottom) / 2}}}) {
        int32_t row = -1, column = -1;
        // Window coordinates become table coordinates by removing the scroll offsets and the
        // table's top edge.
        db.CellAtPoint(c.point.x() - view.ScrollX, c.point.y() - up.Top - view.ScrollY, row, column);
        ASSERT_TRUE(row >= 0 && column >= 0) << c.where << ": a cell lies beneath";
        const std::string before = db.GetRawCell(row, column);
        dialogs.Texts = {std::string("edited")};
        QTest::mouseDClick(window, Qt::LeftButton, {}, c.point);
        EXPECT_TRUE(dialogs.Log.empty()) << c.where;
        EXPECT_EQ(db.GetRawCell(row, column), before) << c.where;
        // Neither selection nor offsets change, so a track double click neither selects nor
        // scrolls.
        EXPECT_EQ(view.SelectedRow, 2) << c.where;
        EXPECT_EQ(view.SelectedColumn, 1) << c.where;
        EXPECT_EQ(view.ScrollX, 0) << c.where;
        EXPECT_EQ(view.ScrollY, 0) << c.where;
    }
    // The arrow boxes still scroll, and a double click in the table still edits.
    QTest::mouseDClick(window, Qt::LeftButton, {}, Middle(view.ScrollDownBox));
    EXPECT_LT(view.ScrollY, 0);
    // Back to the top-left before the editing double click.
    view.ResetView();
    QTest::mouseDClick(window, Qt::LeftButton, {}, QPoint(X(1), Y(4)));
    // The log holds only this entry, so none of the bar clicks opened a dialog.
    EXPECT_EQ(dialogs.Log, (Lines{"InputQuery|Edit Cell As Simple Text|The new value will be|4,1"}));
    EXPECT_EQ(db.GetRawCell(4, 1), "edited");
}

TEST_F(Mouse, TheMenusEditItemEditsTheSelectedCell) {
    Select(4, 1);
    dialogs.Texts = {std::string("edited")};
    // Edits the selected cell, not a cell under the mouse. The queued answer is stored.
    view.EditCellClick();
    EXPECT_EQ(db.GetRawCell(4, 1), "edited");
    // Right-clicking the names row selects row -1 and column 1.
    Select(-1, 1);
    view.EditCellClick();  // never the names
    // Only the first edit reached the dialogs.
    EXPECT_EQ(dialogs.Log.size(), 1u);
}

TEST(MouseBoxes, PointInBoxTakesTheCornersInAnyOrder) {
    // Arguments are two corners, then the point. Corners count as inside, and the corners may be
    // given in any order.
    EXPECT_TRUE(TVISUALMOXDB::PointInBox(0, 0, 10, 10, 0, 10));
    EXPECT_TRUE(TVISUALMOXDB::PointInBox(10, 10, 0, 0, 5, 5));
    EXPECT_TRUE(TVISUALMOXDB::PointInBox(10, 0, 0, 10, 10, 0));
    EXPECT_FALSE(TVISUALMOXDB::PointInBox(0, 0, 10, 10, 11, 5));
    EXPECT_FALSE(TVISUALMOXDB::PointInBox(0, 0, 10, 10, 5, -1));
}

}  // namespace
