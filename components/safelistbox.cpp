#include "components/safelistbox.h"

#include <QInputDialog>
#include <QMouseEvent>

#include "components/moxcomponents.h"
#include "engine/images/cachedfontmanager.h"
#include "platform/qt/qtgraphics.h"
#include "platform/qt/qttext.h"
#include "platform/sysutils.h"

namespace {

QString FromBytes(const std::string& s) { return BytesToQString(s); }

// The exact bytes of a line live beside its shown text.
constexpr int kBytesRole = Qt::UserRole;

bool DialogQuery(QWidget* parent, const std::string& title, const std::string& prompt, std::string& value) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(parent, FromBytes(title), FromBytes(prompt), QLineEdit::Normal, FromBytes(value), &ok);
    if (ok) value = QStringToBytes(text);
    return ok;
}

// Keeps the gate closed for one scope.
class GateClosed {
public:
    explicit GateClosed(TGuiCallGate& gate) : gate_(gate) { gate_.Close(); }
    ~GateClosed() { gate_.Open(); }
    GateClosed(const GateClosed&) = delete;
    GateClosed& operator=(const GateClosed&) = delete;

private:
    TGuiCallGate& gate_;
};

}  // namespace

TSAFELISTBOX::TSAFELISTBOX(QWidget* owner) : QListWidget(owner) {
    InputQuery = [this](const std::string& title, const std::string& prompt, std::string& value) {
        return DialogQuery(this, title, prompt, value);
    };
}

// --- helpers on the widget's thread, under the lock -----------------------------------

int32_t TSAFELISTBOX::ItemIndex() const {
    const int32_t row = currentRow();
    if (row < 0) return -1;
    // With one selectable line the index is the selected line, as the current line may be
    // left over after the selection went.
    if (selectionMode() == QAbstractItemView::SingleSelection && !item(row)->isSelected()) return -1;
    return row;
}

std::string TSAFELISTBOX::Line(int32_t index) const {
    const QListWidgetItem* it = item(index);
    return it ? it->data(kBytesRole).toByteArray().toStdString() : std::string();
}

QListWidgetItem* TSAFELISTBOX::MakeItem(const std::string& line) {
    auto* it = new QListWidgetItem(FromBytes(line));
    it->setData(kBytesRole, QByteArray(line.data(), static_cast<qsizetype>(line.size())));
    return it;
}

void TSAFELISTBOX::AddLine(const std::string& line) { addItem(MakeItem(line)); }

void TSAFELISTBOX::ReplaceLines(const TStringList& lines) {
    clear();
    for (const std::string& l : lines.Lines()) AddLine(l);
}

void TSAFELISTBOX::ApplyFont(const TFont& font) {
    Font = font;
    setFont(TFontToQFont(font, QListWidget::font()));
    if (font.Color >= 0 && font.Color <= 0xFFFFFF) {
        QPalette p = palette();
        p.setColor(QPalette::Text, TColorToQColor(font.Color));
        setPalette(p);
    }
}

void TSAFELISTBOX::SetHint(const std::string& hint) {
    Hint = hint;
    UpdateToolTip();
}

void TSAFELISTBOX::SetShowHint(bool show) {
    ShowHint = show;
    UpdateToolTip();
}

void TSAFELISTBOX::UpdateToolTip() { setToolTip(ShowHint ? FromBytes(Hint) : QString()); }

// --- locked operations ----------------------------------------------------------------

TStringList TSAFELISTBOX::SafeGetItems() {
    return RunLocked(this, Lock, &Gate, TStringList(), [this] {
        TStringList lines;
        for (int32_t i = 0; i < count(); ++i) lines.Add(Line(i));
        return lines;
    });
}

int32_t TSAFELISTBOX::SafeGetCount() {
    return RunLocked(this, Lock, &Gate, int32_t{0}, [this] { return int32_t{count()}; });
}

void TSAFELISTBOX::SafeSetScratchLines(const TStringList& lines) {
    RunLocked(this, Lock, &Gate, [&] {
        Scratch.Clear();
        for (const std::string& l : lines.Lines()) Scratch.Add(l);
    });
}

void TSAFELISTBOX::SafeSetFontText(const std::string& fontText) {
    if (fontText.empty()) return;
    RunLocked(this, Lock, &Gate, [&] {
        TFont font;
        TextToFont(fontText, font);
        ApplyFont(font);
    });
}

std::string TSAFELISTBOX::SafeGetFontText() {
    return RunLocked(this, Lock, &Gate, std::string(), [this] { return FontToText(Font); });
}

void TSAFELISTBOX::SafeSetFont(const TFont& font) {
    RunLocked(this, Lock, &Gate, [&] { ApplyFont(font); });
}

void TSAFELISTBOX::SafeSetTopIndex(int32_t index) {
    RunLocked(this, Lock, &Gate, [&] {
        if (QListWidgetItem* it = item(index)) scrollToItem(it, QAbstractItemView::PositionAtTop);
    });
}

int32_t TSAFELISTBOX::SafeGetTopIndex() {
    return RunLocked(this, Lock, &Gate, int32_t{0}, [this] {
        const QModelIndex top = indexAt(QPoint(0, 0));
        return top.isValid() ? int32_t{top.row()} : int32_t{0};
    });
}

void TSAFELISTBOX::SafeSetItemIndex(int32_t index) {
    RunLocked(this, Lock, &Gate, [&] {
        if (index == -1) {
            setCurrentRow(-1);
            if (selectionMode() == QAbstractItemView::SingleSelection) clearSelection();
        } else if (index >= 0 && index < count()) {
            setCurrentRow(index);
        }
    });
}

int32_t TSAFELISTBOX::SafeGetItemIndex() {
    return RunLocked(this, Lock, &Gate, int32_t{-1}, [this] { return ItemIndex(); });
}

void TSAFELISTBOX::SafeAdd(const std::string& line) {
    RunLocked(this, Lock, &Gate, [&] { AddLine(line); });
}

void TSAFELISTBOX::SafeClear() {
    RunLocked(this, Lock, &Gate, [this] { clear(); });
}

void TSAFELISTBOX::SafeUnselectAll() {
    RunLocked(this, Lock, &Gate, [this] {
        for (int32_t i = 0; i < count(); ++i) item(i)->setSelected(false);
    });
}

void TSAFELISTBOX::SafeDeleteSelected() {
    RunLocked(this, Lock, &Gate, [this] {
        setEnabled(false);
        for (int32_t i = count() - 1; i >= 0; --i)
            if (item(i)->isSelected()) delete takeItem(i);
        setEnabled(true);
    });
}

bool TSAFELISTBOX::SafeSaveToFile(const std::string& fileName) {
    return RunLocked(this, Lock, &Gate, false, [&] {
        TStringList now;
        for (int32_t i = 0; i < count(); ++i) now.Add(Line(i));
        return WriteFileAtomically(fileName, now.GetText());
    });
}

bool TSAFELISTBOX::SafeLoadFromFile(const std::string& fileName) {
    return RunLocked(this, Lock, &Gate, false, [&] {
        std::string bytes;
        if (!ReadFileBytes(fileName, bytes)) return false;
        TStringList lines;
        lines.SetText(bytes);
        ReplaceLines(lines);
        return true;
    });
}

bool TSAFELISTBOX::SafeGetSelected(int32_t index) {
    return RunLocked(this, Lock, &Gate, false, [&] {
        const QListWidgetItem* it = item(index);
        return it != nullptr && it->isSelected();
    });
}

int32_t TSAFELISTBOX::SafeIndexOf(const std::string& line) {
    return RunLocked(this, Lock, &Gate, int32_t{-1}, [&] {
        for (int32_t i = 0; i < count(); ++i)
            if (SameTextAscii(Line(i), line)) return i;
        return int32_t{-1};
    });
}

std::string TSAFELISTBOX::SafeGetLine(int32_t index) {
    return RunLocked(this, Lock, &Gate, std::string(), [&] { return Line(index); });
}

std::string TSAFELISTBOX::SafeGetSelectedLine() {
    return RunLocked(this, Lock, &Gate, std::string(), [this] { return Line(ItemIndex()); });
}

std::string TSAFELISTBOX::SafeGetCaption() {
    return RunLocked(this, Lock, &Gate, std::string(), [this] { return QStringToBytes(windowTitle()); });
}

void TSAFELISTBOX::SafeDelete(int32_t index) {
    RunLocked(this, Lock, &Gate, [&] {
        if (index >= 0 && index < count()) delete takeItem(index);
    });
}

void TSAFELISTBOX::SafeAddStrings(const TStringList& lines) {
    RunLocked(this, Lock, &Gate, [&] {
        for (const std::string& l : lines.Lines()) AddLine(l);
    });
}

void TSAFELISTBOX::SafeClearItems() {
    RunLocked(this, Lock, &Gate, [this] { clear(); });
}

int32_t TSAFELISTBOX::SafeSelCount() {
    return RunLocked(this, Lock, &Gate, int32_t{0}, [this] { return static_cast<int32_t>(selectedItems().size()); });
}

void TSAFELISTBOX::SafeSetText(const std::string& text) {
    RunLocked(this, Lock, &Gate, [&] {
        TStringList lines;
        lines.SetText(text.substr(0, text.find('\0')));
        ReplaceLines(lines);
    });
}

std::string TSAFELISTBOX::SafeGetText() { return SafeGetItems().GetText(); }

void TSAFELISTBOX::SafeSetBounds() {
    RunLocked(this, Lock, &Gate, [this] {
        if (const QWidget* parent = parentWidget()) setGeometry(0, 0, parent->width(), parent->height());
        else move(0, 0);
    });
}

void TSAFELISTBOX::SafeSetTop(int32_t value) {
    RunLocked(this, Lock, &Gate, [&] { SetWidgetBound(*this, TWidgetBound::Top, value); });
}

void TSAFELISTBOX::SafeSetLeft(int32_t value) {
    RunLocked(this, Lock, &Gate, [&] { SetWidgetBound(*this, TWidgetBound::Left, value); });
}

void TSAFELISTBOX::SafeSetHeight(int32_t value) {
    RunLocked(this, Lock, &Gate, [&] { SetWidgetBound(*this, TWidgetBound::Height, value); });
}

void TSAFELISTBOX::SafeSetWidth(int32_t value) {
    RunLocked(this, Lock, &Gate, [&] { SetWidgetBound(*this, TWidgetBound::Width, value); });
}

int32_t TSAFELISTBOX::SafeGetTop() {
    return RunLocked(this, Lock, &Gate, int32_t{0}, [this] { return GetWidgetBound(*this, TWidgetBound::Top); });
}

int32_t TSAFELISTBOX::SafeGetLeft() {
    return RunLocked(this, Lock, &Gate, int32_t{0}, [this] { return GetWidgetBound(*this, TWidgetBound::Left); });
}

int32_t TSAFELISTBOX::SafeGetHeight() {
    return RunLocked(this, Lock, &Gate, int32_t{0}, [this] { return GetWidgetBound(*this, TWidgetBound::Height); });
}

int32_t TSAFELISTBOX::SafeGetWidth() {
    return RunLocked(this, Lock, &Gate, int32_t{0}, [this] { return GetWidgetBound(*this, TWidgetBound::Width); });
}

bool TSAFELISTBOX::GetAUTOHINTLINE() {
    return RunLocked(this, Lock, &Gate, false, [this] { return AUTOHINTLINE; });
}

void TSAFELISTBOX::SetAUTOHINTLINE(bool value) {
    RunLocked(this, Lock, &Gate, [&] {
        AUTOHINTLINE = value;
        if (value) SetShowHint(true);
    });
}

// --- mouse ----------------------------------------------------------------------------

void TSAFELISTBOX::mouseReleaseEvent(QMouseEvent* event) {
    QListWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) Click();
}

void TSAFELISTBOX::mouseDoubleClickEvent(QMouseEvent* event) {
    QListWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) DblClick();
}

void TSAFELISTBOX::Click() {
    TLockGuard guard(Lock);
    const int32_t index = ItemIndex();
    if (AUTOHINTLINE && index != -1) SetHint(Line(index));
}

void TSAFELISTBOX::DblClick() {
    // Calls from other threads are held until the lock is released (guard goes first).
    GateClosed held(Gate);
    TLockGuard guard(Lock);
    const int32_t index = ItemIndex();
    if (!SCHIMBALINIELADBLCLICK || index == -1 || !InputQuery) return;
    std::string value = Line(index);
    bool confirmed = false;
    try {
        confirmed = InputQuery("Line modify", "New value", value);
    } catch (...) {
        confirmed = false;
    }
    // The dialog's own event loop may have let this thread change the lines meanwhile.
    if (!confirmed || index >= count()) return;
    delete takeItem(index);
    insertItem(index, MakeItem(value));
    setCurrentRow(index);
}

namespace safelistbox {
void Register() { moxcomponents::RegisterComponents(moxcomponents::MoxComponentsPage, {"TSAFELISTBOX"}); }
}  // namespace safelistbox
