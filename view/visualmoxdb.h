#pragma once
// The visual table: a widget that owns a table engine and shows the picture it composes
// itself (information band, scroll bars with arrows, the engine's table image) as a BMP24
// image. Qt only shows the finished picture; nothing is drawn through a Qt painter but it.
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "engine/table/moxdbedit.h"
#include "platform/classes.h"
#include "view/viewdialogs.h"

class QAction;
class QContextMenuEvent;
class QMenu;
class QMouseEvent;

// A box in control coordinates (x to the right, y downwards), both corners included.
struct TViewBox {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;

    bool operator==(const TViewBox&) const = default;
};

class TVISUALMOXDB : public QWidget {
    Q_OBJECT

public:
    explicit TVISUALMOXDB(QWidget* owner = nullptr);
    ~TVISUALMOXDB() override;

    // The size notification: recomposes at the control's new size.
    void Resize();
    // Composes the picture; with loadPicture it is also shown.
    void Redraw(bool loadPicture);
    // Offsets to 0, mouse state cleared, then a redraw. The selected cell stays.
    void ResetView();
    // The lowest vertical offset that scrolling down reaches.
    int32_t GetMinScrollY();
    void ScrollUp();
    void ScrollDown();
    void ScrollLeft();
    void ScrollRight();

    bool GetSHOWMOXDBINFORMATIONS() const;
    void SetSHOWMOXDBINFORMATIONS(bool value);
    bool GetSHOWDIALOGS() const;
    void SetSHOWDIALOGS(bool value);
    uint8_t GetSCROLLBARTHICKNESS() const;
    void SetSCROLLBARTHICKNESS(uint8_t value);

    // Shows a stored BMP picture until the next composition that loads its own; false (and the
    // picture unchanged) when the stream holds no 24-bit BMP.
    bool LoadPicture(TStream& bmp);
    // The picture the control paints.
    const QImage& GetPicture() const { return Picture; }

    // The dialogs the view opens; nullptr restores the Qt dialogs. The view does not own an
    // injected implementation.
    void SetDialogs(TViewDialogs* dialogs);
    TViewDialogs& Dialogs() { return *ActiveDialogs; }
    // Number of compositions so far (each Redraw that composed).
    uint64_t GetCompositionCount() const { return CompositionCount; }

    // Fields of the view, in their order. Boxes are those of the last composition.
    TViewBox ScrollUpBox;
    TViewBox ScrollDownBox;
    TViewBox ScrollLeftBox;
    TViewBox ScrollRightBox;
    int32_t SelectedColumn = 0;
    int32_t SelectedRow = 0;
    int32_t MouseDownX = 0;
    int32_t MouseDownY = 0;
    std::unique_ptr<TMOXDBEDIT> Database;
    // The composed BMP24 image, rows unpadded, the size of the control.
    std::unique_ptr<TMemoryStream> ViewBitmap;
    // The same image with rows padded to 4 bytes: what the control shows.
    std::unique_ptr<TMemoryStream> PictureStream;
    // The view's popup menu; owned through the widget tree.
    QMenu* DialogMenu = nullptr;
    int32_t LastMouseX = 0;
    int32_t LastMouseY = 0;
    std::string MouseState;
    int32_t ScrollX = 0;
    int32_t ScrollY = 0;

    // The control's context menu: DialogMenu while SHOWDIALOGS is true, else none.
    QMenu* PopupMenu = nullptr;

signals:
    // Emitted after every composition.
    void Composed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // --- mouse handling (visualmoxdb_mouse.cpp) ---
public:
    // The view's own mouse handlers, at control coordinates. Qt's mouse events call them in
    // the order the platform delivers them; the event, where given, receives the platform's
    // own handling at its place.
    void WMMouseMove(int32_t x, int32_t y);
    void WMLButtonDown(int32_t x, int32_t y);
    void WMLButtonUp(int32_t x, int32_t y);
    void WMLButtonDblClk(int32_t x, int32_t y);
    void WMRButtonDown(int32_t x, int32_t y, QMouseEvent* event = nullptr);
    // Edits the stored text of the selected cell in an input dialog.
    void EditCellClick();
    // True when the point lies between the two corners, ends included, in either order.
    static bool PointInBox(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t x, int32_t y);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // The engine's cell under a control point: its table point, less the comment shown above.
    bool CellAtControlPoint(int32_t x, int32_t y, int32_t& row, int32_t& column);
    // Scrolls when the point is on an arrow box; false when it is on none.
    bool ScrollAtArrowBox(int32_t x, int32_t y);
    // The popup menu's marks for the selected column and the engine's modes.
    void MarkMenuForSelection();

protected:
    // --- end of mouse handling ---

    // --- popup menu and its actions (visualmoxdb_menu.cpp) ---
public:
    // Creates the popup menu's items; the constructor calls it once.
    void BuildPopupMenu();
    // The item reached through the captions, from the popup menu down; nullptr when none.
    QAction* FindMenuItem(std::initializer_list<const char*> path) const;
    // The marks that follow the engine's settings: comment position, information band,
    // visualization mode and aliased rendering.
    void MarkMenuFromEngine();
    // The command language for the view's owner: the interpreter's answer to the text, and a
    // new picture after it when asked.
    std::string Command(const std::string& text, bool redraw);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void MarkMenuItem(std::initializer_list<const char*> path, bool checked);
    // An input dialog read as a whole number; false when cancelled or not a number.
    bool AskNumber(const std::string& title, const std::string& prompt, const std::string& preset, bool trimmed,
                   int32_t& number);
    bool HasSelectedCell() const { return SelectedRow != -1 && SelectedColumn != -1; }
    void OpenDatabase(bool readOnly);
    // Opens the file as the view's table: '' when it opened, else what the user is told. A
    // file that does not open keeps the current table.
    std::string OpenTable(const std::string& fileName, bool readOnly);
    void SetCommentPosition(uint8_t position);
    void SetVisualizationMode(bool developer);
    void SetSelectedColumnType(uint8_t type);
    void ImportFileClick(const std::string& title, bool namesFirstRow, FILEFORMATS format);
    void ExportFileClick(const std::string& title, bool namesFirstRow, FILEFORMATS format);

    void NewClick();
    void OpenReadOnlyClick();
    void OpenReadWriteClick();
    void SaveClick();
    void SaveAsClick();
    void ImportFromDirectoryClick();
    void ImportTSVWithNamesClick();
    void ImportTSVClick();
    void ImportHTMLWithNamesClick();
    void ImportHTMLClick();
    void ExportToDirectoryClick();
    void ExportTSVWithNamesClick();
    void ExportTSVClick();
    void ExportHTMLWithNamesClick();
    void ExportHTMLClick();
    void DependenciesClick();
    void InformationFontClick();
    void TableFontClick();
    void ForceAliasedClick();
    void SetBackgroundColorClick();
    void SetScrollBarThicknessClick();
    void SetScrollStepClick();
    void SetMaxCellCharactersClick();
    void AddRowsClick();
    void InsertRowsClick();
    void DeleteRowClick();
    void SetRowsCountClick();
    void InvertRowsClick();
    void ExchangeRowClick();
    void SortRowAscendingClick();
    void SortRowDescendingClick();
    void AddColumnsClick();
    void InsertColumnsClick();
    void DeleteColumnClick();
    void SetColumnsCountClick();
    void InvertColumnsClick();
    void ExchangeColumnClick();
    void SortColumnAscendingClick();
    void SortColumnDescendingClick();
    void ColumnTypeAsIsClick();
    void ColumnTypeInterpretClick();
    void RenameColumnClick();
    void SetColumnWidthClick();
    void ClearCellClick();
    void ExchangeCellClick();
    void ImportCellFromFileClick();
    void ExportCellToFileClick();
    void SetLineThicknessClick();
    void SetLinesColourClick();
    void EditCommentClick();
    void CommentHiddenClick();
    void CommentTopClick();
    void CommentBottomClick();
    void DeveloperModeClick();
    void UserModeClick();
    void ShowInformationsClick();
    void CommandClick();
    void PriorityValuesClick();

    // What follows an operation of the view on the picture.
    enum class TAfter { Nothing, Redraw, Reset, ResetOnSuccess };
    // Runs one operation of the engine under the wait cursor, then brings the picture up to
    // date. When the operation fails, one message says why, in the form "Could not <what>:
    // <reason>.": always with reportAny, otherwise only when the file layer gave a reason (a
    // refusal such as a row that is not there says nothing). The result is the operation's.
    bool Perform(const std::function<bool()>& operation, TAfter after, const std::string& what, bool reportAny);
    // A change of the table, reported as "Could not change the table...". With textTyped the
    // change carries what the user typed, whose loss is always told.
    bool ChangeTable(const std::function<bool()>& change, TAfter after = TAfter::Redraw, bool textTyped = false);

protected:
    // --- end of popup menu ---

private:
    void Compose();
    void LoadPictureStream();
    // How far one scroll moves: the scroll step, or the page given when the step is 0.
    int64_t ScrollAmount(int64_t page) const;

    QImage Picture;
    std::unique_ptr<TQtViewDialogs> QtDialogs;
    TViewDialogs* ActiveDialogs = nullptr;
    uint64_t CompositionCount = 0;
};
