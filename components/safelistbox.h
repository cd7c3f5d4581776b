#pragma once
// TSAFELISTBOX: a list box whose lines, selection, font and geometry any thread may set and
// read. Each operation takes the list box's lock and runs on the list box's own thread (a
// call from another thread is handed over and waited for); an operation that fails, or a
// call that cannot run, has no effect and reads 0, False, -1 for an index, or ''.
//
// Lines are byte strings, kept exactly and shown as UTF-8. A double click can edit the
// selected line (SCHIMBALINIELADBLCLICK); a click can put the selected line into the hint
// (AUTOHINTLINE). While the edit's input query is open the lock stays taken: calls from other
// threads wait until it closes.
#include <QListWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "components/guicall.h"
#include "platform/classes.h"
#include "platform/graphics.h"
#include "platform/syncobjs.h"

class TSAFELISTBOX : public QListWidget {
public:
    // Asks for a text: True with the value changed when the user confirms.
    using TInputQuery = std::function<bool(const std::string& title, const std::string& prompt, std::string& value)>;

    explicit TSAFELISTBOX(QWidget* owner = nullptr);

    // A copy of the lines: the live list belongs to the list box's thread.
    TStringList SafeGetItems();
    int32_t SafeGetCount();
    void SafeSetScratchLines(const TStringList& lines);
    // A font text (name, size, colour, styles); the empty text changes nothing.
    void SafeSetFontText(const std::string& fontText);
    std::string SafeGetFontText();
    void SafeSetFont(const TFont& font);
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

    // The control's hint, shown as its tool tip while ShowHint is True. Widget's thread only.
    const std::string& GetHint() const { return Hint; }
    void SetHint(const std::string& hint);
    bool GetShowHint() const { return ShowHint; }
    void SetShowHint(bool show);
    // The control's font as last set through SafeSetFont or SafeSetFontText.
    const TFont& GetFont() const { return Font; }
    // Replaces the input query of the double-click edit (a dialog by default).
    void SetInputQuery(TInputQuery query) { InputQuery = std::move(query); }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // After the platform's own handling of a click and a double click.
    virtual void Click();
    virtual void DblClick();

private:
    int32_t ItemIndex() const;
    std::string Line(int32_t index) const;
    static QListWidgetItem* MakeItem(const std::string& line);
    void AddLine(const std::string& line);
    void ReplaceLines(const TStringList& lines);
    void ApplyFont(const TFont& font);
    void UpdateToolTip();

    TCriticalSection Lock;
    TStringList Scratch;
    std::atomic<bool> SCHIMBALINIELADBLCLICK{false};
    bool AUTOHINTLINE = false;
    TFont Font;
    std::string Hint;
    bool ShowHint = false;
    TInputQuery InputQuery;
    TGuiCallGate Gate;
};

namespace safelistbox {
// Puts TSAFELISTBOX on the component set's page.
void Register();
}  // namespace safelistbox
