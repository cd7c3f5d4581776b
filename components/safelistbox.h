#pragma once
// TSAFELISTBOX: a list box whose lines, selection, font and geometry any thread may set and
// read. The list box keeps them in a state of its own under its lock: a read answers from it
// at once on any thread; a change takes effect there at once and reaches the widget on the
// list box's own thread, in order, when that thread serves events (at once when the change
// is made on that thread). Changes from other threads that come without pause, as a
// worker's log does, reach the widget in batches some 25 ms apart, each laid out and drawn
// before the next. No call waits for the widget's thread and none is dropped.
// What the user does in the widget (selecting, scrolling) and what its own thread does to it
// (moving, resizing) is read back into the state. An operation that fails has no effect and
// reads 0, False, -1 for an index, or ''.
//
// Lines are byte strings, kept exactly and shown as UTF-8. A double click can edit the
// selected line (SCHIMBALINIELADBLCLICK); a click can put the selected line into the hint
// (AUTOHINTLINE). While the edit's input query is open other threads go on: the edit then
// replaces the line it was opened on, wherever that line is by then, unless it was deleted.
#include <QListWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/guicall.h"
#include "platform/classes.h"
#include "platform/graphics.h"
#include "platform/syncobjs.h"

class QItemSelection;

class TSAFELISTBOX : public QListWidget {
public:
    // Asks for a text: True with the value changed when the user confirms.
    using TInputQuery = std::function<bool(const std::string& title, const std::string& prompt, std::string& value)>;

    explicit TSAFELISTBOX(QWidget* owner = nullptr);
    ~TSAFELISTBOX() override;
    TSAFELISTBOX(const TSAFELISTBOX&) = delete;
    TSAFELISTBOX& operator=(const TSAFELISTBOX&) = delete;

    // A copy of the lines.
    TStringList SafeGetItems();
    int32_t SafeGetCount();
    void SafeSetScratchLines(const TStringList& lines);
    // A font text (name, size, colour, styles); the empty text changes nothing.
    void SafeSetFontText(const std::string& fontText);
    std::string SafeGetFontText();
    void SafeSetFont(const TFont& font);
    // The first line shown; as far as the widget can scroll, once its thread has shown it.
    void SafeSetTopIndex(int32_t index);
    int32_t SafeGetTopIndex();
    // -1: no line selected.
    void SafeSetItemIndex(int32_t index);
    int32_t SafeGetItemIndex();
    void SafeAdd(const std::string& line);
    void SafeClear();
    void SafeUnselectAll();
    // Deletes every selected line; the list box is enabled afterwards.
    void SafeDeleteSelected();
    // The lines, each followed by the platform line break; the file is replaced whole.
    bool SafeSaveToFile(const std::string& fileName);
    // Replaces the lines by the file's (CR, LF or CR LF end a line).
    bool SafeLoadFromFile(const std::string& fileName);
    bool SafeGetSelected(int32_t index);
    // The first line equal to the text, ASCII case ignored; -1 when none.
    int32_t SafeIndexOf(const std::string& line);
    std::string SafeGetLine(int32_t index);
    std::string SafeGetSelectedLine();
    std::string SafeGetCaption();
    void SafeDelete(int32_t index);
    void SafeAddStrings(const TStringList& lines);
    void SafeClearItems();
    int32_t SafeSelCount();
    // The lines of the text (up to a NUL) replace all lines.
    void SafeSetText(const std::string& text);
    std::string SafeGetText();
    // Fills the parent; without one only moves to (0, 0).
    void SafeSetBounds();
    void SafeSetTop(int32_t value);
    void SafeSetLeft(int32_t value);
    void SafeSetHeight(int32_t value);
    void SafeSetWidth(int32_t value);
    int32_t SafeGetTop();
    int32_t SafeGetLeft();
    int32_t SafeGetHeight();
    int32_t SafeGetWidth();

    bool GetAUTOHINTLINE();
    // True also turns ShowHint on; False leaves ShowHint as it is.
    void SetAUTOHINTLINE(bool value);
    // Read and written without the lock.
    bool GetSCHIMBALINIELADBLCLICK() const { return SCHIMBALINIELADBLCLICK; }
    void SetSCHIMBALINIELADBLCLICK(bool value) { SCHIMBALINIELADBLCLICK = value; }

    // The control's hint, shown as its tool tip while ShowHint is True.
    std::string GetHint();
    void SetHint(const std::string& hint);
    bool GetShowHint();
    void SetShowHint(bool show);
    // The control's font as last set through SafeSetFont or SafeSetFontText.
    TFont GetFont();
    // Replaces the input query of the double-click edit (a dialog by default). Widget's thread.
    void SetInputQuery(TInputQuery query) { InputQuery = std::move(query); }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // After the platform's own handling of a click and a double click.
    virtual void Click();
    virtual void DblClick();

private:
    // One line of the state. Ids grow along the list (a new line gets a higher id than every
    // line before it), so a line of the widget, which carries its id, is found again in the
    // state by a binary search however far the widget lags behind.
    struct TLine {
        uint64_t Id = 0;
        std::string Text;
        bool Selected = false;
    };

    // Lines added one after another reach the widget together: an add joins the batch that
    // the last queued change is to insert.
    struct TAddBatch {
        uint64_t Queued = 0;  // the change count when the batch was queued
        std::vector<std::pair<uint64_t, std::string>> Lines;
    };

    // --- under the lock ---
    bool OnOwnThread() const;
    int32_t Count() const { return static_cast<int32_t>(Lines.size()); }
    int32_t IndexOfId(uint64_t id) const;
    void AppendLines(const std::vector<std::string>& lines);
    void ReplaceLines(const std::vector<std::string>& lines);
    void SelectIndex(int32_t index);
    void SetToolTipLocked();
    void SetFontLocked(const TFont& font);
    // After lines went: the first line shown stays within the lines.
    void KeepTopIndexInRange();
    // The widget's selection mode, read on the widget's thread.
    void ReadSelectionModeLocked();
    void ReadParentLocked();
    // --- on the widget's thread ---
    uint64_t IdOfRow(int32_t row) const;
    int32_t WidgetItemIndex() const;
    // The batch's lines, taken under the lock and added in one go.
    void AddItems(TAddBatch& batch);
    void ShowFont(const TFont& font);
    void ShowSelection(const std::vector<int32_t>& selected, int32_t index);
    void SelectionFromWidget(const QItemSelection& selected, const QItemSelection& deselected);
    // The widget's selected line as its id (0: none), and its selection mode.
    struct TWidgetIndex {
        bool Single = true;
        uint64_t Id = 0;
    };
    TWidgetIndex ReadWidgetIndex() const;
    void IndexFromWidgetLocked(const TWidgetIndex& current);
    // The first row the widget shows, from its scroll bar; -1 when it has none.
    int32_t TopRowShown() const;
    void TopIndexFromWidget();
    TWidgetChanges::TChange Settle();
    void WatchParent();

    TCriticalSection Lock;
    TWidgetChanges Changes{*this, Lock};
    TStringList Scratch;
    std::atomic<bool> SCHIMBALINIELADBLCLICK{false};
    bool AUTOHINTLINE = false;
    std::vector<TLine> Lines;
    std::shared_ptr<TAddBatch> OpenAdds;  // the batch later adds may join, until it is taken
    uint64_t NextId = 1;
    int32_t Index = -1;
    bool SingleSelection = true;
    int32_t TopIndex = 0;
    int32_t TopIndexWaiting = 0;
    // The state's selection changed (or lines went) since the widget last took it.
    bool SelectionWaiting = false;
    TFont Font;
    std::string Caption;
    std::string Hint;
    bool ShowHint = false;
    bool HasParent = false;
    int32_t ParentHeight = 0;
    int32_t ParentWidth = 0;
    TGuardedBounds Bounds{*this, Lock, Changes};
    QWidget* WatchedParent = nullptr;  // widget's thread
    // What the user does in the widget, read back into the state.
    std::vector<QMetaObject::Connection> Watches;
    TInputQuery InputQuery;
};

namespace safelistbox {
// Puts TSAFELISTBOX on the component set's page.
void Register();
}  // namespace safelistbox
