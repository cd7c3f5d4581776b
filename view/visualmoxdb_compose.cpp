// Construction, composition of the picture, scrolling and the published properties.
#include <QMenu>
#include <QResizeEvent>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "engine/images/bitmap24bit.h"
#include "engine/images/cachedfontmanager.h"
#include "platform/fileio.h"
#include "view/visualmoxdb.h"

namespace {

// Draws one line of text starting at x = 1 on bitmap row y, passing the string's bytes unchanged.
// Empty text or a missing font draws nothing, so the band can still be composed when no
// information font is loaded.
void DrawInfoLine(const std::string& text, int32_t y, PCACHEDFONTHEADER font, TMemoryStream& image, bool aliased) {
    if (text.empty() || font == nullptr) return;
    DrawCachedText(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), 1, y, font,
                   image, aliased);
}

// Saturates the 64-bit scroll arithmetic into the int32 range instead of wrapping: 3000000000
// becomes INT32_MAX and -3000000000 becomes INT32_MIN.
int32_t ClampToInt32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// The Qt dialogs are the default dialogs, and ActiveDialogs points at them until SetDialogs swaps
// in others. The information band is switched on before the first composition.
TVISUALMOXDB::TVISUALMOXDB(QWidget* owner)
    : QWidget(owner),
      Database(std::make_unique<TMOXDBEDIT>(nullptr)),
      QtDialogs(std::make_unique<TQtViewDialogs>(this)) {
    ActiveDialogs = QtDialogs.get();
    ViewBitmap = std::make_unique<TMemoryStream>();
    PictureStream = std::make_unique<TMemoryStream>();
    Database->SetSHOWMOXDBINFORMATIONS(true);
    ScrollX = 0;
    ScrollY = 0;
    MouseState.clear();
    DialogMenu = new QMenu(this);
    PopupMenu = DialogMenu;
    // The menu must exist before ResetView below, because ResetView calls MarkMenuFromEngine,
    // which finds actions by caption inside DialogMenu.
    BuildPopupMenu();
    setMouseTracking(true);
    CreateBMP24(width(), height(), *ViewBitmap, false);
    ResetView();
}

// DialogMenu is a child of this widget, so it is deleted here before QWidget's own destructor
// runs. PopupMenu only aliases it, so it is cleared without a second delete.
TVISUALMOXDB::~TVISUALMOXDB() {
    Database.reset();
    delete DialogMenu;
    DialogMenu = nullptr;
    PopupMenu = nullptr;
    ViewBitmap.reset();
    PictureStream.reset();
}

void TVISUALMOXDB::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Resize();
}

void TVISUALMOXDB::Resize() { Redraw(true); }

// Does nothing while any of the three buffers is missing. If Compose throws, the old picture
// stays, CompositionCount does not grow and Composed is not emitted. Only callers passing true
// reload the picture from PictureStream.
void TVISUALMOXDB::Redraw(bool loadPicture) {
    if (!ViewBitmap || !PictureStream || !Database) return;
    try {
        Compose();
    } catch (const std::exception&) {
        // The picture stays as it was; the table itself is untouched by composing.
        return;
    }
    if (loadPicture) LoadPictureStream();
    ++CompositionCount;
    emit Composed();
}

void TVISUALMOXDB::Compose() {
    TMOXDBEDIT& db = *Database;
    TMemoryStream& image = *ViewBitmap;
    const int32_t T = db.GetSCROLLBARTHICKNESS();
    const int32_t S = 2 * T;
    const T24BITCULOARE L = db.GetLinesPixel();

    // The bitmap is rebuilt when the widget size changed, or when the stream is shorter than a
    // header (for example, still empty).
    if (GetWidthBMP24(image) != width() || GetHeightBMP24(image) != height() || image.GetSize() < BMP24HeaderSize)
        CreateBMP24(width(), height(), image, false);
    const int32_t W1 = GetWidthBMP24(image) - 1;
    const int32_t H1 = GetHeightBMP24(image) - 1;
    FillBMP24(image, db.GetBackgroundPixel());

    // Information band across the top.
    int32_t I = 0;
    if (db.GetSHOWMOXDBINFORMATIONS()) {
        PCACHEDFONTHEADER font = db.Header.InfoFontRecord;
        const int32_t h = font != nullptr ? font->LineHeight() : 0;
        I = 3 * h + 2;
        DrawRect24(0, H1 - I, W1, H1, L, image);
        const bool aliased = db.GetFORCERENDERALIASED();
        // A table whose file another program wrote over cannot be read any more: the band says so.
        std::string file = "File --> " + db.GetFileName();
        {
            // ReadsAsLeft may touch the file; the guard keeps that check from replacing the
            // thread's last recorded file error.
            const fileio::TKeepLastError keep;
            if (db.ItemList->HasStream() && !db.ItemList->ReadsAsLeft())
                file += "  (changed by another program: open it again)";
        }
        DrawInfoLine(file, H1 - h - 1, font, image, aliased);
        DrawInfoLine("Rows --> " + std::to_string(db.GetROWSCOUNT()) + "  |  Columns --> " +
                         std::to_string(db.GetCOLUMNSCOUNT()),
                     H1 - 2 * h - 1, font, image, aliased);
        DrawInfoLine("Size --> " + std::to_string(static_cast<uint32_t>(db.GetMemorySize())) + " Bytes",
                     H1 - 3 * h - 1, font, image, aliased);
    }

    // Bottom scroll bar with its left and right arrows.
    DrawRect24(0, 0, W1 - S, S, L, image);
    // Each arrow is a closed triangle. This one points left, with its tip at x = 0 on the bar's
    // middle row T.
    DrawPolyline24(image, L, {{0, T}, {S, 0}, {S, S}, {0, T}});
    DrawPolyline24(image, L, {{W1 - S, T}, {W1 - 2 * S, 0}, {W1 - 2 * S, S}, {W1 - S, T}});
    // Right scroll bar, from the bottom bar up to the band, with its down and up arrows.
    DrawRect24(W1 - S, S, W1, H1 - I, L, image);
    DrawPolyline24(image, L, {{W1 - T, S}, {W1, 2 * S}, {W1 - S, 2 * S}, {W1 - T, S}});
    DrawPolyline24(image, L, {{W1 - T, H1 - I}, {W1, H1 - I - S}, {W1 - S, H1 - I - S}, {W1 - T, H1 - I}});

    // For a 400x300 view with S = 20 and I = 44, ScrollUpBox is {379, 44, 399, 64}. It sits just
    // under the band, and the down box sits just above the bottom bar's row.
    ScrollUpBox = {W1 - S, I, W1, I + S};
    ScrollDownBox = {W1 - S, H1 - 2 * S, W1, H1 - S};
    ScrollLeftBox = {0, H1 - S, S, H1};
    ScrollRightBox = {W1 - 2 * S, H1 - S, W1 - S, H1};

    // The table image fills what the frame leaves. A view too small to leave any room asks
    // the engine for nothing (a size below 1 would mean "as large as the whole table").
    const int32_t tableWidth = W1 + 1 - S - 1;
    const int32_t tableHeight = H1 + 1 - S - I - 1;
    if (tableWidth >= 1 && tableHeight >= 1) {
        db.RenderTable(tableWidth, tableHeight, ScrollX, ScrollY);
        // The destination starts just above the bottom bar (row S + 1) and ends at the right bar.
        // It stops one row below the band when a band is shown, or reaches the last row when it is
        // not.
        CopyRectBMP24(db.TableBitmap, image, -1, -1, -1, -1, 0, S + 1, W1 - S, I > 0 ? H1 - I - 1 : H1);
    }

    // PictureStream is what LoadPictureStream shows, so a composition becomes visible only when
    // Redraw is asked to load it.
    PadBMP24Rows(image, *PictureStream);
}

// Returns to the table's origin and drops any pending mouse mode, such as an exchange started from
// the menu. It then makes the menu marks match the engine before redrawing.
void TVISUALMOXDB::ResetView() {
    ScrollX = 0;
    ScrollY = 0;
    MouseState.clear();
    MarkMenuFromEngine();
    Redraw(true);
}

int32_t TVISUALMOXDB::GetMinScrollY() {
    const int64_t d = static_cast<int64_t>(Database->GetImageHeight()) -
                      (static_cast<int64_t>(height()) - 2 * Database->GetSCROLLBARTHICKNESS() - ScrollUpBox.Top);
    return d < 0 ? 0 : ClampToInt32(-d - 1);
}

// Example: a step of 0 with a view whose up box starts at 44 and down box ends at 279 scrolls a
// 235-pixel page.
int64_t TVISUALMOXDB::ScrollAmount(int64_t page) const {
    // A step of 0 scrolls by a page; a negative one (from a damaged file) does not scroll.
    const int32_t step = Database->GetSCROLLSTEP();
    return step > 0 ? step : step == 0 ? page : 0;
}

// ScrollY is zero or negative (the image's offset), so adding a step moves back toward the top,
// and 0 is the limit.
void TVISUALMOXDB::ScrollUp() {
    const int64_t y = ScrollY + ScrollAmount(static_cast<int64_t>(ScrollDownBox.Bottom) - ScrollUpBox.Top);
    ScrollY = ClampToInt32(std::min<int64_t>(y, 0));
    Redraw(true);
}

void TVISUALMOXDB::ScrollLeft() {
    const int64_t x = ScrollX + ScrollAmount(static_cast<int64_t>(ScrollRightBox.Right) - ScrollLeftBox.Left);
    ScrollX = ClampToInt32(std::min<int64_t>(x, 0));
    Redraw(true);
}

// Nothing happens while the whole image fits. Otherwise the offset is held at visible - 1 -
// imageHeight, matching GetMinScrollY: with 236 visible rows and a 500-row image that is -265.
void TVISUALMOXDB::ScrollDown() {
    const int64_t imageHeight = Database->GetImageHeight();
    const int64_t visible = static_cast<int64_t>(height()) - 2 * Database->GetSCROLLBARTHICKNESS() - ScrollUpBox.Top;
    if (imageHeight < visible) return;
    int64_t y = ScrollY - ScrollAmount(static_cast<int64_t>(ScrollDownBox.Bottom) - ScrollUpBox.Top);
    if (imageHeight + y <= visible - 1) y = visible - 1 - imageHeight;
    ScrollY = ClampToInt32(y);
    Redraw(true);
}

// Example: width 400 with S = 20 leaves 380 columns; a 1000-pixel image stops at x = -620.
void TVISUALMOXDB::ScrollRight() {
    const int64_t imageWidth = Database->GetImageWidth();
    const int64_t visible = static_cast<int64_t>(width()) - 2 * Database->GetSCROLLBARTHICKNESS();
    if (imageWidth < visible) return;
    int64_t x = ScrollX - ScrollAmount(static_cast<int64_t>(ScrollRightBox.Right) - ScrollLeftBox.Left);
    // Unlike the vertical limit, the last column may end on the visible area's last pixel.
    if (imageWidth + x <= visible) x = visible - imageWidth;
    ScrollX = ClampToInt32(x);
    Redraw(true);
}

bool TVISUALMOXDB::GetSHOWMOXDBINFORMATIONS() const { return Database->GetSHOWMOXDBINFORMATIONS(); }

// Setting the value it already has neither touches the engine nor redraws.
void TVISUALMOXDB::SetSHOWMOXDBINFORMATIONS(bool value) {
    if (value == Database->GetSHOWMOXDBINFORMATIONS()) return;
    Database->SetSHOWMOXDBINFORMATIONS(value);
    Redraw(true);
}

// The context menu is shown only while PopupMenu points at DialogMenu; clearing it makes
// contextMenuEvent pass the event on.
bool TVISUALMOXDB::GetSHOWDIALOGS() const { return PopupMenu != nullptr && PopupMenu == DialogMenu; }

void TVISUALMOXDB::SetSHOWDIALOGS(bool value) { PopupMenu = value ? DialogMenu : nullptr; }

uint8_t TVISUALMOXDB::GetSCROLLBARTHICKNESS() const { return Database->GetSCROLLBARTHICKNESS(); }

void TVISUALMOXDB::SetSCROLLBARTHICKNESS(uint8_t value) {
    if (value == Database->GetSCROLLBARTHICKNESS()) return;
    Database->SetSCROLLBARTHICKNESS(value);
    Redraw(true);
}

// Passing null returns to the Qt dialogs owned by the view.
void TVISUALMOXDB::SetDialogs(TViewDialogs* dialogs) { ActiveDialogs = dialogs != nullptr ? dialogs : QtDialogs.get(); }
