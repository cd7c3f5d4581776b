// Mouse interaction of the table view: arrow boxes scroll, a drag on a column's right border
// resizes the column, a right click selects the cell the popup menu works on, a double click
// edits a cell, and a click completes an exchange that the popup menu has armed.
#include <QMouseEvent>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "engine/images/bitmap24bit.h"
#include "view/visualmoxdb.h"

namespace {

int32_t ClampToInt32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The table area: from the top left of the control below the information band to the top
// left of the scroll bars' corner, ends included. Outside it the band, the scroll bars and
// their corner cover the table.
bool InTableArea(const TVISUALMOXDB& view, int32_t x, int32_t y) {
    return TVISUALMOXDB::PointInBox(view.ScrollUpBox.Left, view.ScrollUpBox.Top, view.ScrollLeftBox.Left,
                                    view.ScrollLeftBox.Top, x, y);
}

// Signed control coordinates of an event.
void EventPoint(const QMouseEvent* event, int32_t& x, int32_t& y) {
    const QPoint p = event->position().toPoint();
    x = p.x();
    y = p.y();
}

}  // namespace

bool TVISUALMOXDB::PointInBox(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t x, int32_t y) {
    return std::min(ax, bx) <= x && x <= std::max(ax, bx) && std::min(ay, by) <= y && y <= std::max(ay, by);
}

bool TVISUALMOXDB::CellAtControlPoint(int32_t x, int32_t y, int32_t& row, int32_t& column) {
    const int64_t tx = static_cast<int64_t>(x) - ScrollLeftBox.Left - ScrollX;
    int64_t ty = static_cast<int64_t>(y) - ScrollUpBox.Top - ScrollY;
    if (Database->GetCOMMENTPOSITION() == 1) ty -= GetHeightBMP24(Database->CommentBitmap);
    return Database->CellAtPoint(ClampToInt32(tx), ClampToInt32(ty), row, column);
}

bool TVISUALMOXDB::ScrollAtArrowBox(int32_t x, int32_t y) {
    auto in = [&](const TViewBox& box) { return PointInBox(box.Left, box.Top, box.Right, box.Bottom, x, y); };
    if (in(ScrollUpBox)) {
        ScrollUp();
    } else if (in(ScrollDownBox)) {
        ScrollDown();
    } else if (in(ScrollLeftBox)) {
        ScrollLeft();
    } else if (in(ScrollRightBox)) {
        ScrollRight();
    } else {
        return false;
    }
    return true;
}

void TVISUALMOXDB::WMMouseMove(int32_t x, int32_t y) {
    LastMouseX = x;
    LastMouseY = y;
}

void TVISUALMOXDB::WMLButtonDown(int32_t x, int32_t y) {
    if (ScrollAtArrowBox(x, y)) return;  // an armed exchange stays armed
    int32_t row = -1, column = -1;
    // A column border inside the table area starts a resize, whatever was armed.
    if (InTableArea(*this, x, y) && CellAtControlPoint(x, y, row, column) && (row != -1 || column != -1)) {
        SelectedColumn = column;
        SelectedRow = row;
        MouseDownX = x;
        MouseDownY = y;
        MouseState = "RESIZINGCELL";
        return;
    }
    const bool rows = MouseState == "EXCHANGEROW", columns = MouseState == "EXCHANGECOLUMN";
    const bool cells = MouseState == "EXCHANGECELLS";
    if (!rows && !columns && !cells) {
        MouseState.clear();
        return;
    }
    // An armed exchange waits for a click that finds its target.
    CellAtControlPoint(x, y, row, column);
    if ((columns ? column : row) == -1) return;
    MouseState.clear();
    ChangeTable([&] {
        if (rows) return Database->ExchangeRows(SelectedRow, row, true);
        if (columns) return Database->ExchangeColumns(SelectedColumn, column, true);
        return Database->ExchangeCells(row, column, SelectedRow, SelectedColumn, true);
    });
}

void TVISUALMOXDB::WMLButtonUp(int32_t x, int32_t /*y*/) {
    if (MouseState != "RESIZINGCELL") return;
    MouseState.clear();
    const int64_t width = Database->GetColumnWidth(SelectedColumn, true);
    const int64_t resized = width + (static_cast<int64_t>(x) - MouseDownX);
    // A border dragged beyond the column's left edge gives the width of the overshoot.
    ChangeTable([&] { return Database->SetColumnWidth(SelectedColumn, ClampToInt32(resized < 0 ? -resized : resized)); });
}

void TVISUALMOXDB::WMLButtonDblClk(int32_t x, int32_t y) {
    if (ScrollAtArrowBox(x, y)) return;
    // A point on a scroll bar's track, their corner or the band shows no cell, though the
    // table goes on beneath it: such a double click edits nothing. The cell is found at the
    // last mouse position, which has to show the table as well.
    if (!InTableArea(*this, x, y) || !InTableArea(*this, LastMouseX, LastMouseY)) return;
    if (!MouseState.empty() || !GetSHOWDIALOGS()) return;
    CellAtControlPoint(LastMouseX, LastMouseY, SelectedRow, SelectedColumn);
    EditCellClick();
}

void TVISUALMOXDB::WMRButtonDown(int32_t x, int32_t y, QMouseEvent* event) {
    // No test of the table area: a point outside the table selects -1 and -1.
    CellAtControlPoint(x, y, SelectedRow, SelectedColumn);
    if (event != nullptr) QWidget::mousePressEvent(event);
    MarkMenuForSelection();
}

void TVISUALMOXDB::MarkMenuForSelection() {
    if (SelectedColumn != -1) {
        const uint8_t type = Database->GetColumnType(SelectedColumn);
        if (type == ColumnAsIs || type == ColumnInterpret) {
            MarkMenuItem({"Columns", "Type", "As Is"}, type == ColumnAsIs);
            MarkMenuItem({"Columns", "Type", "Interpret"}, type == ColumnInterpret);
        }
    }
    const bool developer = Database->GetDEVELOPERVISUALIZATIONMODE();
    MarkMenuItem({"Visualization Mode", "Developer"}, developer);
    MarkMenuItem({"Visualization Mode", "User"}, !developer);
    MarkMenuItem({"Show Database Informations"}, Database->GetSHOWMOXDBINFORMATIONS());
}

void TVISUALMOXDB::EditCellClick() {
    if (SelectedColumn == -1 || SelectedRow == -1) return;
    std::string text = Database->GetRawCell(SelectedRow, SelectedColumn);
    if (!Dialogs().InputQuery("Edit Cell As Simple Text", "The new value will be", text)) return;
    ChangeTable([&] { return Database->SetCell(SelectedRow, SelectedColumn, text, true); }, TAfter::Redraw, true);
}

// --- Qt's mouse events -----------------------------------------------------------------------------
// Errors stay inside the view: an event handler has no caller to report them to.

void TVISUALMOXDB::mouseMoveEvent(QMouseEvent* event) {
    int32_t x = 0, y = 0;
    EventPoint(event, x, y);
    WMMouseMove(x, y);
}

void TVISUALMOXDB::mousePressEvent(QMouseEvent* event) {
    int32_t x = 0, y = 0;
    EventPoint(event, x, y);
    try {
        if (event->button() == Qt::LeftButton) {
            WMLButtonDown(x, y);
        } else if (event->button() == Qt::RightButton) {
            // The context menu follows this press, so its marks are set by then.
            WMRButtonDown(x, y, event);
        } else {
            QWidget::mousePressEvent(event);
            return;
        }
    } catch (...) {
    }
    // The view keeps the press, and with it the release, for itself.
    event->accept();
}

void TVISUALMOXDB::mouseReleaseEvent(QMouseEvent* event) {
    int32_t x = 0, y = 0;
    EventPoint(event, x, y);
    try {
        if (event->button() == Qt::LeftButton) WMLButtonUp(x, y);
    } catch (...) {
    }
}

void TVISUALMOXDB::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt's own double-click handling would run the press handler a second time; the second
    // press of a double click is this event alone.
    int32_t x = 0, y = 0;
    EventPoint(event, x, y);
    try {
        if (event->button() == Qt::LeftButton) WMLButtonDblClk(x, y);
    } catch (...) {
    }
    event->accept();
}
