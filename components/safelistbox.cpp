#include "components/safelistbox.h"

#include <QEvent>
#include <QItemSelection>
#include <QMouseEvent>
#include <QScrollBar>
#include <QThread>

#include <algorithm>
#include <utility>

#include "components/moxcomponents.h"
#include "engine/images/cachedfontmanager.h"
#include "platform/qt/qtdialogs.h"
#include "platform/qt/qtgraphics.h"
#include "platform/qt/qttext.h"
#include "platform/sysutils.h"

namespace {

QString FromBytes(const std::string& s) { return BytesToQString(s); }

// The id of the state's line beside the shown text.
constexpr int kIdRole = Qt::UserRole;

// How often at most the widget takes up what other threads changed: often enough to look
// immediate, seldom enough that each insertion's new layout of the view is drawn.
constexpr int kFeedPaceMs = 25;

std::vector<std::string> SplitText(const std::string& text) {
    TStringList lines;
    lines.SetText(text);
    return lines.Lines();
}

}  // namespace

TSAFELISTBOX::TSAFELISTBOX(QWidget* owner) : QListWidget(owner) {
    InputQuery = [this](const std::string& title, const std::string& prompt, std::string& value) {
        return QtInputQuery(this, title, prompt, value);
    };
    // Every line is one row of the one font, as in a standard list box; the rows are then laid
    // out from the first one's height instead of each line's own.
    setUniformItemSizes(true);
    // A worker that logs without pause: what it adds is shown in batches, with time between
    // them for the widget to lay out, paint and take clicks.
    Changes.SetPace(kFeedPaceMs);
    // Changed rows drop the view's layout until its delayed layout runs, and a paint that
    // comes first draws no line: after changes of other threads the view lays out at once,
    // as it would a moment later. The widget's own calls leave it to the view, which lays
    // out once when their thread serves events again.
    Changes.SetAfterOthers([this] { executeDelayedItemsLayout(); });
    Caption = QStringToBytes(windowTitle());
    ReadParentLocked();
    WatchParent();
    Changes.SetSettle([this] { return Settle(); });
    // What the user selects and scrolls to becomes the state's.
    Watches = {connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
                       [this](const QItemSelection& selected, const QItemSelection& deselected) {
                           SelectionFromWidget(selected, deselected);
                       }),
               connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
                       [this] {
                           if (Changes.Applying()) return;
                           const TWidgetIndex current = ReadWidgetIndex();
                           TLockGuard guard(Lock);
                           IndexFromWidgetLocked(current);
                       }),
               connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
                   if (!Changes.Applying()) TopIndexFromWidget();
               })};
}

TSAFELISTBOX::~TSAFELISTBOX() {
    // The base classes' destructors still notify; the state is gone by then.
    for (const QMetaObject::Connection& c : Watches) disconnect(c);
    if (WatchedParent) WatchedParent->removeEventFilter(this);
}

// --- the state, under the lock ----------------------------------------------------------

bool TSAFELISTBOX::OnOwnThread() const { return thread() == QThread::currentThread(); }

int32_t TSAFELISTBOX::IndexOfId(uint64_t id) const {
    const auto it = std::lower_bound(Lines.begin(), Lines.end(), id, [](const TLine& l, uint64_t v) { return l.Id < v; });
    return it != Lines.end() && it->Id == id ? static_cast<int32_t>(it - Lines.begin()) : -1;
}

void TSAFELISTBOX::AppendLines(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    if (!OpenAdds || OpenAdds->Queued != Changes.Queued()) {
        auto batch = std::make_shared<TAddBatch>();
        Changes.Queue([this, batch] { AddItems(*batch); });
        batch->Queued = Changes.Queued();
        OpenAdds = std::move(batch);
    }
    for (const std::string& l : lines) {
        OpenAdds->Lines.emplace_back(NextId, l);
        Lines.push_back(TLine{NextId++, l, false});
    }
}

void TSAFELISTBOX::ReplaceLines(const std::vector<std::string>& lines) {
    Lines.clear();
    Index = -1;
    TopIndex = 0;
    SelectionWaiting = true;
    Changes.Queue([this] { clear(); });
    AppendLines(lines);
}

void TSAFELISTBOX::SelectIndex(int32_t index) {
    if (index == -1) {
        Index = -1;
        if (SingleSelection)
            for (TLine& l : Lines) l.Selected = false;
    } else if (index >= 0 && index < Count()) {
        if (SingleSelection)
            for (TLine& l : Lines) l.Selected = false;
        Index = index;
        Lines[static_cast<size_t>(index)].Selected = true;
    } else {
        return;
    }
    // The widget takes the selection once it has every change before this one.
    SelectionWaiting = true;
    Changes.Queue(nullptr);
}

void TSAFELISTBOX::SetToolTipLocked() {
    const std::string tip = ShowHint ? Hint : std::string();
    Changes.Queue([this, tip] { setToolTip(PlainToolTip(tip)); });
}

void TSAFELISTBOX::SetFontLocked(const TFont& font) {
    Font = font;
    Changes.Queue([this, font] { ShowFont(font); });
}

void TSAFELISTBOX::KeepTopIndexInRange() { TopIndex = std::clamp(TopIndex, 0, std::max(Count() - 1, 0)); }

void TSAFELISTBOX::ReadSelectionModeLocked() {
    if (OnOwnThread()) SingleSelection = selectionMode() == QAbstractItemView::SingleSelection;
}

void TSAFELISTBOX::ReadParentLocked() {
    if (!OnOwnThread()) return;
    const QWidget* parent = parentWidget();
    HasParent = parent != nullptr;
    ParentHeight = parent ? parent->height() : 0;
    ParentWidth = parent ? parent->width() : 0;
}

// --- the widget, on its thread ------------------------------------------------------------

uint64_t TSAFELISTBOX::IdOfRow(int32_t row) const {
    const QListWidgetItem* it = item(row);
    return it ? it->data(kIdRole).toULongLong() : 0;
}

int32_t TSAFELISTBOX::WidgetItemIndex() const {
    const int32_t row = currentRow();
    if (row < 0) return -1;
    // With one selectable line the index is the selected line, as the current line may be
    // left over after the selection went.
    if (selectionMode() == QAbstractItemView::SingleSelection && !item(row)->isSelected()) return -1;
    return row;
}

void TSAFELISTBOX::AddItems(TAddBatch& batch) {
    std::vector<std::pair<uint64_t, std::string>> lines;
    {
        TLockGuard guard(Lock);
        lines.swap(batch.Lines);
        if (OpenAdds.get() == &batch) OpenAdds.reset();
    }
    for (const auto& [id, text] : lines) {
        auto* it = new QListWidgetItem(FromBytes(text));
        it->setData(kIdRole, QVariant::fromValue<qulonglong>(id));
        addItem(it);
    }
}

void TSAFELISTBOX::ShowFont(const TFont& font) {
    setFont(TFontToQFont(font, QListWidget::font()));
    if (font.Color >= 0 && font.Color <= 0xFFFFFF) {
        QPalette p = palette();
        p.setColor(QPalette::Text, TColorToQColor(font.Color));
        setPalette(p);
    }
}

void TSAFELISTBOX::ShowSelection(const std::vector<int32_t>& selected, int32_t index) {
    QItemSelectionModel* selection = selectionModel();
    const QModelIndex current = index >= 0 ? model()->index(index, 0) : QModelIndex();
    if (selection->currentIndex() != current) selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    std::vector<int32_t> now;
    for (const QModelIndex& i : selection->selectedIndexes()) now.push_back(i.row());
    std::sort(now.begin(), now.end());
    if (now == selected) return;
    QItemSelection wanted;
    for (size_t i = 0; i < selected.size();) {
        size_t j = i;
        while (j + 1 < selected.size() && selected[j + 1] == selected[j] + 1) ++j;
        wanted.select(model()->index(selected[i], 0), model()->index(selected[j], 0));
        i = j + 1;
    }
    selection->select(wanted, QItemSelectionModel::ClearAndSelect);
}

TSAFELISTBOX::TWidgetIndex TSAFELISTBOX::ReadWidgetIndex() const {
    const int32_t row = WidgetItemIndex();
    return TWidgetIndex{selectionMode() == QAbstractItemView::SingleSelection, row < 0 ? 0 : IdOfRow(row)};
}

void TSAFELISTBOX::SelectionFromWidget(const QItemSelection& selected, const QItemSelection& deselected) {
    if (Changes.Applying()) return;
    // The widget may lag behind the state: its lines are found again by their ids, and a
    // line that the state no longer has is passed over. The widget is read before the lock
    // is taken.
    auto ids = [this](const QItemSelection& ranges) {
        std::vector<uint64_t> found;
        for (const QModelIndex& i : ranges.indexes()) found.push_back(IdOfRow(i.row()));
        return found;
    };
    const std::vector<uint64_t> off = ids(deselected), on = ids(selected);
    const TWidgetIndex current = ReadWidgetIndex();
    TLockGuard guard(Lock);
    auto mark = [this](const std::vector<uint64_t>& lines, bool value) {
        for (uint64_t id : lines) {
            const int32_t at = IndexOfId(id);
            if (at >= 0) Lines[static_cast<size_t>(at)].Selected = value;
        }
    };
    mark(off, false);
    mark(on, true);
    IndexFromWidgetLocked(current);
}

void TSAFELISTBOX::IndexFromWidgetLocked(const TWidgetIndex& current) {
    SingleSelection = current.Single;
    Index = current.Id == 0 ? -1 : IndexOfId(current.Id);
    if (!SingleSelection) return;
    for (TLine& l : Lines) l.Selected = false;
    if (Index >= 0) Lines[static_cast<size_t>(Index)].Selected = true;
}

int32_t TSAFELISTBOX::TopRowShown() const {
    const int32_t rows = count();
    if (rows == 0) return -1;
    const int32_t value = verticalScrollBar()->value();
    // Scrolled by rows the scroll bar counts rows; scrolled by pixels, rows of one height.
    int32_t row = value;
    if (verticalScrollMode() == QAbstractItemView::ScrollPerPixel) {
        const int32_t height = sizeHintForRow(0) + 2 * spacing();
        row = height > 0 ? value / height : 0;
    }
    return std::clamp(row, 0, rows - 1);
}

void TSAFELISTBOX::TopIndexFromWidget() {
    // Taken from what the widget already knows, outside the lock: asking it which row lies at
    // its top would lay out every row again, and a worker would wait for that.
    const int32_t row = TopRowShown();
    const uint64_t id = row < 0 ? 0 : IdOfRow(row);
    TLockGuard guard(Lock);
    if (TopIndexWaiting > 0) return;
    if (row < 0) {
        TopIndex = 0;
        return;
    }
    const int32_t at = IndexOfId(id);
    if (at >= 0) TopIndex = at;
}

// Every queued change has been applied, so the widget's lines are the state's: a selection
// set since goes to the widget, and what the widget decides itself (where it is, how far it
// scrolled) comes back into the state. Lines only added leave the selection as it was, so
// that a settle costs nothing in proportion to the list.
TWidgetChanges::TChange TSAFELISTBOX::Settle() {
    const bool wasSingle = SingleSelection;
    ReadSelectionModeLocked();
    if (SingleSelection != wasSingle) SelectionWaiting = true;
    ReadParentLocked();
    Bounds.FromWidget();
    if (!SelectionWaiting) return [this] { TopIndexFromWidget(); };
    SelectionWaiting = false;
    if (SingleSelection) {
        for (TLine& l : Lines) l.Selected = false;
        if (Index >= 0) Lines[static_cast<size_t>(Index)].Selected = true;
    }
    std::vector<int32_t> selected;
    for (size_t i = 0; i < Lines.size(); ++i)
        if (Lines[i].Selected) selected.push_back(static_cast<int32_t>(i));
    return [this, selected = std::move(selected), index = Index] {
        ShowSelection(selected, index);
        TopIndexFromWidget();
    };
}

void TSAFELISTBOX::WatchParent() {
    QWidget* parent = parentWidget();
    if (parent == WatchedParent) return;
    if (WatchedParent) WatchedParent->removeEventFilter(this);
    WatchedParent = parent;
    if (WatchedParent) WatchedParent->installEventFilter(this);
}

// --- locked operations ----------------------------------------------------------------

TStringList TSAFELISTBOX::SafeGetItems() {
    return ReadLocked(Lock, TStringList(), [this] {
        TStringList lines;
        for (const TLine& l : Lines) lines.Add(l.Text);
        return lines;
    });
}

int32_t TSAFELISTBOX::SafeGetCount() {
    return ReadLocked(Lock, int32_t{0}, [this] { return Count(); });
}

void TSAFELISTBOX::SafeSetScratchLines(const TStringList& lines) {
    TLockGuard guard(Lock);
    try {
        Scratch.Clear();
        for (const std::string& l : lines.Lines()) Scratch.Add(l);
    } catch (...) {
        // Swallowed: the lines taken so far stay.
    }
}

void TSAFELISTBOX::SafeSetFontText(const std::string& fontText) {
    if (fontText.empty()) return;
    ChangeLocked(Lock, Changes, [&] {
        TFont font;
        TextToFont(fontText, font);
        SetFontLocked(font);
    });
}

std::string TSAFELISTBOX::SafeGetFontText() {
    return ReadLocked(Lock, std::string(), [this] { return FontToText(Font); });
}

void TSAFELISTBOX::SafeSetFont(const TFont& font) {
    ChangeLocked(Lock, Changes, [&] { SetFontLocked(font); });
}

void TSAFELISTBOX::SafeSetTopIndex(int32_t index) {
    ChangeLocked(Lock, Changes, [&] {
        if (index < 0 || index >= Count()) return;
        TopIndex = index;
        ++TopIndexWaiting;
        Changes.Queue([this, index] {
            {
                TLockGuard guard(Lock);
                --TopIndexWaiting;
            }
            if (QListWidgetItem* it = item(index)) scrollToItem(it, QAbstractItemView::PositionAtTop);
        });
    });
}

int32_t TSAFELISTBOX::SafeGetTopIndex() {
    return ReadLocked(Lock, int32_t{0}, [this] { return TopIndex; });
}

void TSAFELISTBOX::SafeSetItemIndex(int32_t index) {
    ChangeLocked(Lock, Changes, [&] {
        ReadSelectionModeLocked();
        SelectIndex(index);
    });
}

int32_t TSAFELISTBOX::SafeGetItemIndex() {
    return ReadLocked(Lock, int32_t{-1}, [this] { return Index; });
}

void TSAFELISTBOX::SafeAdd(const std::string& line) {
    ChangeLocked(Lock, Changes, [&] { AppendLines({line}); });
}

void TSAFELISTBOX::SafeClear() {
    ChangeLocked(Lock, Changes, [this] { ReplaceLines({}); });
}

void TSAFELISTBOX::SafeUnselectAll() {
    ChangeLocked(Lock, Changes, [this] {
        ReadSelectionModeLocked();
        for (TLine& l : Lines) l.Selected = false;
        if (SingleSelection) Index = -1;
        SelectionWaiting = true;
        Changes.Queue(nullptr);
    });
}

void TSAFELISTBOX::SafeDeleteSelected() {
    ChangeLocked(Lock, Changes, [this] {
        std::vector<int32_t> gone;  // from the last line down
        for (int32_t i = Count() - 1; i >= 0; --i)
            if (Lines[static_cast<size_t>(i)].Selected) gone.push_back(i);
        int32_t before = 0;
        for (int32_t i : gone) {
            if (i == Index) Index = -1;
            if (i < Index) ++before;
            Lines.erase(Lines.begin() + i);
        }
        if (Index > 0) Index -= before;
        KeepTopIndexInRange();
        SelectionWaiting = true;
        Changes.Queue([this, gone] {
            setEnabled(false);
            for (int32_t i : gone) delete takeItem(i);
            setEnabled(true);
        });
    });
}

bool TSAFELISTBOX::SafeSaveToFile(const std::string& fileName) {
    TStringList lines = SafeGetItems();
    try {
        return WriteFileAtomically(fileName, lines.GetText());
    } catch (...) {
        return false;
    }
}

bool TSAFELISTBOX::SafeLoadFromFile(const std::string& fileName) {
    std::string bytes;
    try {
        if (!ReadFileBytes(fileName, bytes)) return false;
    } catch (...) {
        return false;
    }
    return ChangeLocked(Lock, Changes, false, [&] {
        ReplaceLines(SplitText(bytes));
        return true;
    });
}

bool TSAFELISTBOX::SafeGetSelected(int32_t index) {
    return ReadLocked(Lock, false,
                      [&] { return index >= 0 && index < Count() && Lines[static_cast<size_t>(index)].Selected; });
}

int32_t TSAFELISTBOX::SafeIndexOf(const std::string& line) {
    return ReadLocked(Lock, int32_t{-1}, [&] {
        for (int32_t i = 0; i < Count(); ++i)
            if (SameTextAscii(Lines[static_cast<size_t>(i)].Text, line)) return i;
        return int32_t{-1};
    });
}

std::string TSAFELISTBOX::SafeGetLine(int32_t index) {
    return ReadLocked(Lock, std::string(), [&] {
        return index >= 0 && index < Count() ? Lines[static_cast<size_t>(index)].Text : std::string();
    });
}

std::string TSAFELISTBOX::SafeGetSelectedLine() {
    return ReadLocked(Lock, std::string(),
                      [this] { return Index >= 0 ? Lines[static_cast<size_t>(Index)].Text : std::string(); });
}

std::string TSAFELISTBOX::SafeGetCaption() {
    return ReadLocked(Lock, std::string(), [this] { return Caption; });
}

void TSAFELISTBOX::SafeDelete(int32_t index) {
    ChangeLocked(Lock, Changes, [&] {
        if (index < 0 || index >= Count()) return;
        Lines.erase(Lines.begin() + index);
        if (Index == index) Index = -1;
        else if (Index > index) --Index;
        KeepTopIndexInRange();
        SelectionWaiting = true;
        Changes.Queue([this, index] { delete takeItem(index); });
    });
}

void TSAFELISTBOX::SafeAddStrings(const TStringList& lines) {
    ChangeLocked(Lock, Changes, [&] { AppendLines(lines.Lines()); });
}

void TSAFELISTBOX::SafeClearItems() { SafeClear(); }

int32_t TSAFELISTBOX::SafeSelCount() {
    return ReadLocked(Lock, int32_t{0}, [this] {
        return static_cast<int32_t>(std::count_if(Lines.begin(), Lines.end(), [](const TLine& l) { return l.Selected; }));
    });
}

void TSAFELISTBOX::SafeSetText(const std::string& text) {
    ChangeLocked(Lock, Changes, [&] { ReplaceLines(SplitText(text.substr(0, text.find('\0')))); });
}

std::string TSAFELISTBOX::SafeGetText() { return SafeGetItems().GetText(); }

void TSAFELISTBOX::SafeSetBounds() {
    bool fill = false;
    int32_t height = 0, width = 0;
    {
        TLockGuard guard(Lock);
        ReadParentLocked();
        fill = HasParent;
        height = ParentHeight;
        width = ParentWidth;
    }
    Bounds.Place(fill, height, width);
}

void TSAFELISTBOX::SafeSetTop(int32_t value) { Bounds.Set(TWidgetBound::Top, value); }
void TSAFELISTBOX::SafeSetLeft(int32_t value) { Bounds.Set(TWidgetBound::Left, value); }
void TSAFELISTBOX::SafeSetHeight(int32_t value) { Bounds.Set(TWidgetBound::Height, value); }
void TSAFELISTBOX::SafeSetWidth(int32_t value) { Bounds.Set(TWidgetBound::Width, value); }
int32_t TSAFELISTBOX::SafeGetTop() { return Bounds.Get(TWidgetBound::Top); }
int32_t TSAFELISTBOX::SafeGetLeft() { return Bounds.Get(TWidgetBound::Left); }
int32_t TSAFELISTBOX::SafeGetHeight() { return Bounds.Get(TWidgetBound::Height); }
int32_t TSAFELISTBOX::SafeGetWidth() { return Bounds.Get(TWidgetBound::Width); }

bool TSAFELISTBOX::GetAUTOHINTLINE() {
    return ReadLocked(Lock, false, [this] { return AUTOHINTLINE; });
}

void TSAFELISTBOX::SetAUTOHINTLINE(bool value) {
    ChangeLocked(Lock, Changes, [&] {
        AUTOHINTLINE = value;
        if (!value) return;
        ShowHint = true;
        SetToolTipLocked();
    });
}

std::string TSAFELISTBOX::GetHint() {
    return ReadLocked(Lock, std::string(), [this] { return Hint; });
}

void TSAFELISTBOX::SetHint(const std::string& hint) {
    ChangeLocked(Lock, Changes, [&] {
        Hint = hint;
        SetToolTipLocked();
    });
}

bool TSAFELISTBOX::GetShowHint() {
    return ReadLocked(Lock, false, [this] { return ShowHint; });
}

void TSAFELISTBOX::SetShowHint(bool show) {
    ChangeLocked(Lock, Changes, [&] {
        ShowHint = show;
        SetToolTipLocked();
    });
}

TFont TSAFELISTBOX::GetFont() {
    return ReadLocked(Lock, TFont(), [this] { return Font; });
}

// --- events of the widget ------------------------------------------------------------

void TSAFELISTBOX::mouseReleaseEvent(QMouseEvent* event) {
    QListWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) Click();
}

void TSAFELISTBOX::mouseDoubleClickEvent(QMouseEvent* event) {
    QListWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) DblClick();
}

void TSAFELISTBOX::moveEvent(QMoveEvent* event) {
    QListWidget::moveEvent(event);
    Bounds.FromWidget();
}

void TSAFELISTBOX::resizeEvent(QResizeEvent* event) {
    QListWidget::resizeEvent(event);
    Bounds.FromWidget();
}

void TSAFELISTBOX::changeEvent(QEvent* event) {
    QListWidget::changeEvent(event);
    if (event->type() != QEvent::WindowTitleChange) return;
    TLockGuard guard(Lock);
    Caption = QStringToBytes(windowTitle());
}

bool TSAFELISTBOX::event(QEvent* event) {
    const bool handled = QListWidget::event(event);
    if (event->type() == QEvent::ParentChange) {
        WatchParent();
        TLockGuard guard(Lock);
        ReadParentLocked();
    }
    return handled;
}

bool TSAFELISTBOX::eventFilter(QObject* watched, QEvent* event) {
    if (watched == WatchedParent && event->type() == QEvent::Resize) {
        TLockGuard guard(Lock);
        ReadParentLocked();
    }
    return QListWidget::eventFilter(watched, event);
}

void TSAFELISTBOX::Click() {
    ChangeLocked(Lock, Changes, [this] {
        if (AUTOHINTLINE && Index != -1) {
            Hint = Lines[static_cast<size_t>(Index)].Text;
            SetToolTipLocked();
        }
    });
}

void TSAFELISTBOX::DblClick() {
    if (!SCHIMBALINIELADBLCLICK || !InputQuery) return;
    uint64_t id = 0;
    std::string value;
    {
        TLockGuard guard(Lock);
        if (Index == -1) return;
        id = Lines[static_cast<size_t>(Index)].Id;
        value = Lines[static_cast<size_t>(Index)].Text;
    }
    // The lock is not held while the query is open: other threads are never held up by a
    // dialog, and the edit goes to the line it was opened on.
    bool confirmed = false;
    try {
        confirmed = InputQuery("Line modify", "New value", value);
    } catch (...) {
        confirmed = false;
    }
    if (!confirmed) return;
    ChangeLocked(Lock, Changes, [&] {
        const int32_t at = IndexOfId(id);
        if (at < 0) return;
        Lines[static_cast<size_t>(at)].Text = value;
        Changes.Queue([this, at, value] {
            if (QListWidgetItem* it = item(at)) it->setText(FromBytes(value));
        });
        ReadSelectionModeLocked();
        SelectIndex(at);
    });
}

namespace safelistbox {
void Register() { moxcomponents::RegisterComponents(moxcomponents::MoxComponentsPage, {"TSAFELISTBOX"}); }
}  // namespace safelistbox
