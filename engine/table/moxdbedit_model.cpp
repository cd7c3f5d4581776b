// Life cycle, rows, columns, cells, widths and geometry of the table engine.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include "engine/table/dependencies.h"
#include "engine/table/moxdbedit.h"
#include "engine/text/generalutils.h"
#include "platform/fileio.h"
#include "platform/sysutils.h"

namespace {

constexpr int64_t Int32Max = std::numeric_limits<int32_t>::max();

int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), Int32Max));
}

std::string Le32Bytes(int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return bytes;
}

bool ReadInt32Item(TVIRTUALLIST& list, uint64_t index, int32_t& value) {
    std::string bytes;
    if (index >= list.GetCOUNT() || !list.GETITEM(static_cast<uint32_t>(index), bytes) || bytes.size() < 4)
        return false;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << (8 * i);
    value = static_cast<int32_t>(v);
    return true;
}

}  // namespace

// --- life cycle --------------------------------------------------------------------------------

TMOXDBEDIT::TMOXDBEDIT(TComponent* owner) : TComponent(owner), ItemList(std::make_unique<TVIRTUALLIST>()) {
    InitDbHeader(Header);
    CreateBMP24(0, 0, CommentBitmap, false);
    CreateBMP24(0, 0, TableBitmap, false);
    NewDatabase("");
}

TMOXDBEDIT::TMOXDBEDIT(TComponent* owner, const uint8_t* block, size_t length) : TMOXDBEDIT(owner) {
    LoadFromMemory(block, length);
}

TMOXDBEDIT::~TMOXDBEDIT() { FreeDbHeaderFonts(Header); }

bool TMOXDBEDIT::NewDatabase(const std::string& fileName) {
    try {
        // The new table keeps the current one's mode. It is built in a fresh list, so that a name
        // that cannot be written leaves the current table whole; only a table edited in its file
        // and made anew under that file's name starts over in its own list, which lets the file
        // go first.
        const bool inMemory = ItemList->GetINMEMORY();
        const bool ownFile = !inMemory && fileid::SameFile(Trim(fileName), ItemList->GetFileName());
        std::unique_ptr<TVIRTUALLIST> fresh;
        if (!ownFile) {
            fresh = std::make_unique<TVIRTUALLIST>();
            fresh->SetOpenMode(inMemory);
        }
        TVIRTUALLIST& list = ownFile ? *ItemList : *fresh;
        // Every step uses the one name that New settled on for the mode (Flush('') is its own).
        bool ok = list.New(fileName);
        // The file that New made in file mode goes again when the new table cannot be written to it.
        const std::string made = ok && !inMemory ? list.GetFileName() : std::string();
        uint64_t madeDevice = 0, madeInode = 0;
        const bool tracked = !made.empty() && FileIdentity(made, madeDevice, madeInode);
        if (ok) {
            TListUnit unit(list, true);
            TMOXDBHEADER header;
            InitDbHeader(header);
            ok = WriteDbHeader(header, list, false);
            ok = unit.Commit() && ok;
        }
        if (!ok) {
            if (ownFile) ResetToEmptyTable();
            fresh.reset();
            if (tracked) RemoveEmptyFile(made, madeDevice, madeInode);
            return false;
        }
        if (fresh) ItemList = std::move(fresh);
        FreeDbHeaderFonts(Header);
        InitDbHeader(Header);
        RowTotal = 0;
        InvalidateWidthCache();
        RenderComment(Header.Comment, CommentBitmap);
        return true;
    } catch (...) {
        return false;
    }
}

void TMOXDBEDIT::ResetToEmptyTable() {
    if (!NewDatabase("")) {
        // Only memory can fail here; keep a list that answers every call.
        ItemList = std::make_unique<TVIRTUALLIST>();
        RowTotal = 0;
        Header.ColumnsCount = 0;
        InvalidateWidthCache();
    }
}

bool TMOXDBEDIT::ReplaceList(std::unique_ptr<TVIRTUALLIST> list) {
    ItemList = std::move(list);
    ReadDbHeader(Header, *ItemList);
    RowTotal = DbRowCount(ItemList->GetCOUNT(), Header.ColumnsCount);
    InvalidateWidthCache();
    RenderComment(Header.Comment, CommentBitmap);
    return true;
}

bool TMOXDBEDIT::OpenFile(const std::string& fileName, bool readOnly, bool inMemory) {
    try {
        // The current table goes first (it is gone in either case): a table that it edits in its
        // file may be the one to open.
        ItemList = std::make_unique<TVIRTUALLIST>();
        // Fewer than four bytes hold no table: such a name is refused before anything is
        // created or emptied under it.
        errno = 0;
        const int64_t size = FileSizeByName(fileName);
        if (size < 0) {
            fileio::SetLastError(errno != 0 ? errno : ENOENT);
        } else if (size == 0) {
            fileio::SetLastError(EILSEQ, "the file is empty");
        } else if (size < 4) {
            fileio::SetLastError(EILSEQ, "the table's item count is cut short: the file holds " + IntToStr(size) +
                                             " of its 4 bytes");
        } else {
            auto list = std::make_unique<TVIRTUALLIST>();
            // A table edited in its file is opened straight in file mode: only the count and
            // the size table are read. A read-only table stays in memory.
            const bool fileMode = !inMemory && !readOnly;
            if (list->SetOpenMode(!fileMode) && list->Open(fileName, readOnly) &&
                (list->GetCOUNT() >= DbHeaderItems || RefuseNotATable(list->GetCOUNT())) &&
                list->GetINMEMORY() == !fileMode)
                return ReplaceList(std::move(list));
        }
    } catch (const std::bad_alloc&) {
        fileio::SetLastError(ENOMEM);
    } catch (...) {
    }
    // The reason of the refusal stays for the caller to show.
    const fileio::TKeepLastError keep;
    ResetToEmptyTable();
    return false;
}

bool TMOXDBEDIT::LetGoOfOwnFile(const std::string& fileName) {
    try {
        return !ItemList->GetINMEMORY() && fileid::SameFile(fileName, ItemList->GetFileName()) &&
               ItemList->LetGoOfFile();
    } catch (...) {
        return false;
    }
}

TVIRTUALLIST::TTakenBack TMOXDBEDIT::TakeOwnFileBack() {
    TVIRTUALLIST::TTakenBack taken = TVIRTUALLIST::TTakenBack::Lost;
    try {
        taken = ItemList->TakeFileBack();
    } catch (...) {
    }
    const fileio::TKeepLastError keep;
    if (taken == TVIRTUALLIST::TTakenBack::Lost) ResetToEmptyTable();
    return taken;
}

int32_t TMOXDBEDIT::LoadFromMemory(const uint8_t* block, size_t length) {
    try {
        auto list = std::make_unique<TVIRTUALLIST>();
        int32_t taken = 0;
        try {
            taken = list->LoadFromMemory(block, length);
        } catch (...) {
            taken = 0;
        }
        if (taken > 0 && (list->GetCOUNT() >= DbHeaderItems || RefuseNotATable(list->GetCOUNT()))) {
            ReplaceList(std::move(list));
            return taken;
        }
    } catch (...) {
    }
    const fileio::TKeepLastError keep;
    ResetToEmptyTable();
    return 0;
}

bool TMOXDBEDIT::Save(const std::string& fileName) {
    try {
        const std::string before = ItemList->GetFileName();
        const bool ok = ItemList->Flush(fileName);
        // Dependencies resolve against the table's directory, and may reach its file.
        if (ItemList->GetFileName() != before && ValuesFollowRowPlaces()) ForgetComputedWidths();
        return ok;
    } catch (...) {
        InvalidateWidthCache();
        return false;
    }
}

int32_t TMOXDBEDIT::SaveToMemory(std::vector<uint8_t>& block) {
    try {
        return ItemList->SaveToMemory(block);
    } catch (...) {
        return 0;
    }
}

uint32_t TMOXDBEDIT::GetMemorySize() {
    try {
        return ItemList->GetMemorySize();
    } catch (...) {
        return 0;
    }
}

std::string TMOXDBEDIT::GetFileName() {
    try {
        return ItemList->GetFileName();
    } catch (...) {
        return "";
    }
}

bool TMOXDBEDIT::Flush() {
    try {
        return ItemList->Flush("");
    } catch (...) {
        return false;
    }
}

void TMOXDBEDIT::WriteColumnCount() {
    const std::string bytes = Le32Bytes(Header.ColumnsCount);
    WriteFixedItem(*ItemList, dbiColumnsCount, bytes.data(), 4);
}

// --- rows ----------------------------------------------------------------------------------------

bool TMOXDBEDIT::RowsFit(int32_t count, uint64_t& cells) {
    if (count < 1 || count > Int32Max - RowTotal) return false;
    cells = static_cast<uint64_t>(count) * static_cast<uint64_t>(std::max(Header.ColumnsCount, 0));
    // Each new cell is one more size entry in the file's header: refused before anything is
    // built when the file would outgrow the list.
    return ListFits(cells, 0);
}

bool TMOXDBEDIT::ListFits(uint64_t moreItems, uint64_t moreBytes) {
    const uint64_t limit = TVIRTUALLIST::MaxStreamSize;
    if (moreItems > limit / 4 || moreBytes > limit) return false;
    return static_cast<uint64_t>(ItemList->GetMemorySize()) + 4 * moreItems + moreBytes <= limit;
}

bool TMOXDBEDIT::AddRows(int32_t count, bool flush) {
    uint64_t cells = 0;
    if (!RowsFit(count, cells)) return false;
    // One insertion of all the new cells: in file mode the file's bytes move once.
    return RunOperation(flush, [&] {
        if (!ItemList->InsertItems(ItemList->GetCOUNT(), std::vector<uint32_t>(cells, 0), {})) return false;
        const int32_t first = RowTotal;
        RowTotal += count;
        WidthsRowsInserted(first, count);
        return true;
    });
}

bool TMOXDBEDIT::InsertRows(int32_t position, int32_t count, bool flush) {
    // As AddRows: rows that do not all fit are refused whole.
    uint64_t cells = 0;
    if (!RowsFit(count, cells)) return false;
    const int32_t p = std::clamp(position, 0, RowTotal);
    return RunOperation(flush, [&] {
        const uint64_t at = DbCellItem(p, 0, Header.ColumnsCount);
        if (at > ItemList->GetCOUNT() ||
            !ItemList->InsertItems(static_cast<uint32_t>(at), std::vector<uint32_t>(cells, 0), {}))
            return false;
        RowTotal += count;
        WidthsRowsInserted(p, count);
        return true;
    });
}

bool TMOXDBEDIT::DeleteRow(int32_t row, bool flush) {
    if (row < 0 || row >= RowTotal) return false;
    return RunOperation(flush, [&] {
        const int32_t columns = Header.ColumnsCount;
        const uint64_t at = DbCellItem(row, 0, columns);
        const std::vector<int32_t> widths = WidthsOfRow(row);
        // The row's cells lie together: one removal moves every later byte once.
        if (at + static_cast<uint64_t>(columns) > ItemList->GetCOUNT() ||
            !ItemList->DeleteItems(static_cast<uint32_t>(at), static_cast<uint32_t>(columns)))
            return false;
        --RowTotal;
        WidthsRowsDeleted(1, widths);
        return true;
    });
}

bool TMOXDBEDIT::SetROWSCOUNT(int32_t value) {
    if (value == RowTotal) return true;
    return RunOperation(true, [&] {
        if (value > RowTotal) return AddRows(value - RowTotal, false);
        const int32_t keep = std::max(value, 0);
        const int32_t columns = Header.ColumnsCount;
        // The measures give up the widths of the cells that go, read before they go. Rows of a
        // table without columns hold no cells: only the count changes, whatever it is.
        std::vector<int32_t> widths;
        if (columns > 0 && WidthsFollowList()) {
            widths.reserve(static_cast<size_t>(RowTotal - keep) * static_cast<size_t>(columns));
            for (int32_t r = keep; r < RowTotal; ++r) {
                const std::vector<int32_t> row = WidthsOfRow(r);
                widths.insert(widths.end(), row.begin(), row.end());
            }
        }
        const uint64_t at = DbCellItem(keep, 0, columns);
        const uint64_t cells = static_cast<uint64_t>(RowTotal - keep) * static_cast<uint64_t>(columns);
        if (at + cells > ItemList->GetCOUNT() ||
            !ItemList->DeleteItems(static_cast<uint32_t>(at), static_cast<uint32_t>(cells)))
            return false;
        const int32_t removed = RowTotal - keep;
        RowTotal = keep;
        WidthsRowsDeleted(removed, widths);
        return true;
    });
}

int32_t TMOXDBEDIT::GetROWSCOUNT() { return RowTotal; }

// --- columns -------------------------------------------------------------------------------------

bool TMOXDBEDIT::AddColumns(int32_t count, bool flush) {
    if (count <= 0) return false;
    return RunOperation(flush, [&] { return InsertNamedColumns("COLUMN", Header.ColumnsCount, count, false); });
}

uint64_t TMOXDBEDIT::NewColumnBytes(const std::string& prefix, int64_t position, uint64_t count) {
    // The names' digits (and signs), summed over the runs of numbers of one length and sign.
    uint64_t total = count * (prefix.size() + 5);
    int64_t v = position;
    while (count > 0) {
        const uint64_t magnitude = v < 0 ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v);
        uint64_t digits = 1, low = 1;
        while (low * 10 <= magnitude) {
            low *= 10;
            ++digits;
        }
        const uint64_t run = v < 0 ? magnitude - low + 1 : low * 10 - magnitude;
        const uint64_t n = std::min(count, run);
        total += n * (digits + (v < 0 ? 1 : 0));
        v += static_cast<int64_t>(n);
        count -= n;
    }
    return total;
}

bool TMOXDBEDIT::InsertNamedColumns(const std::string& prefix, int32_t position, int32_t count, bool flush) {
    if (count <= 0 || count > Int32Max - Header.ColumnsCount) return false;
    // Three items per new column and a cell in every row, the names and the 5 bytes of width
    // and type: a table that would outgrow its list is refused before anything is built.
    const uint64_t rows = static_cast<uint64_t>(std::max(RowTotal, 0));
    const uint64_t n = static_cast<uint64_t>(count);
    const uint64_t items = n * (rows + 3);
    const uint64_t bytes = NewColumnBytes(prefix, position, n);
    if (!ListFits(items, bytes)) return false;
    return RunOperation(flush, [&] {
        const int32_t columns = Header.ColumnsCount;
        const int32_t p = std::clamp(position, 0, columns);
        if (DbCellItem(RowTotal, 0, columns) > ItemList->GetCOUNT()) return false;
        // Column p + k takes the name prefix + (position + k), its cells are empty, its width
        // automatic: measured on its name (and its empty cells) as it goes in, so that the
        // items are written once. One pass over the list puts in every new item: the column
        // items, then the same empty cells in every row.
        const int32_t T = Header.LineThickness;
        const int32_t empty = ShownTextWidth("");
        // The new column count goes in the same pass.
        std::vector<uint32_t> sizes{4};
        sizes.reserve(static_cast<size_t>(4 * n + 1));
        std::string names = Le32Bytes(columns + count);
        names.reserve(static_cast<size_t>(bytes) + 4);
        for (int32_t k = 0; k < count; ++k) {
            const std::string name = prefix + IntToStr(static_cast<int64_t>(position) + k);
            const int64_t widest = std::max<int64_t>(ShownTextWidth(name), RowTotal > 0 ? empty : 0);
            names += name;
            names += Le32Bytes(-ClampToInt32(widest + 2 * static_cast<int64_t>(T) + 2));
            names += static_cast<char>(ColumnAsIs);
            sizes.insert(sizes.end(), {static_cast<uint32_t>(name.size()), 4, 1});
        }
        std::vector<TVIRTUALLIST::TItemSplice> splices{
            {dbiColumnsCount, 1, 1}, {static_cast<uint32_t>(DbColumnNameItem(p)), 0, static_cast<uint32_t>(3 * n)}};
        if (rows > 0) {
            sizes.resize(static_cast<size_t>(4 * n + 1), 0);
            splices.push_back({static_cast<uint32_t>(DbCellItem(0, p, columns)), 0, static_cast<uint32_t>(n),
                               static_cast<uint32_t>(rows), static_cast<uint32_t>(columns)});
        }
        if (!ItemList->SpliceItems(splices, sizes, names)) return false;
        Header.ColumnsCount += count;
        WidthsColumnsInserted(p, count, prefix, position);
        return true;
    });
}

bool TMOXDBEDIT::DeleteColumn(int32_t column, bool flush) {
    if (column < 0 || column >= Header.ColumnsCount) return false;
    return DeleteColumns(column, 1, flush);
}

bool TMOXDBEDIT::DeleteColumns(int32_t first, int32_t count, bool flush) {
    const int32_t columns = Header.ColumnsCount;
    if (first < 0 || count < 1 || count > columns - first) return false;
    return RunOperation(flush, [&] {
        bool servedTags = false;
        if (AnyComputedWidths())
            for (int32_t c = first; c < first + count && !servedTags; ++c) servedTags = ColumnServesTags(c);
        // The new column count, the columns' items and their cells in every row go in one pass.
        const uint32_t n = static_cast<uint32_t>(count);
        std::vector<TVIRTUALLIST::TItemSplice> splices{{dbiColumnsCount, 1, 1},
                                                       {static_cast<uint32_t>(DbColumnNameItem(first)), 3 * n, 0}};
        if (RowTotal > 0)
            splices.push_back({static_cast<uint32_t>(DbCellItem(0, first, columns)), n, 0,
                               static_cast<uint32_t>(RowTotal), static_cast<uint32_t>(columns)});
        if (DbCellItem(RowTotal, 0, columns) > ItemList->GetCOUNT() ||
            !ItemList->SpliceItems(splices, {4}, Le32Bytes(columns - count)))
            return false;
        Header.ColumnsCount -= count;
        WidthsColumnsDeleted(first, count, servedTags);
        return true;
    });
}

bool TMOXDBEDIT::SetCOLUMNSCOUNT(int32_t value) {
    const int32_t columns = Header.ColumnsCount;
    if (value < 0) return false;
    if (value == columns) return true;
    return RunOperation(true, [&] {
        if (value > columns) return AddColumns(value - columns, false);
        // The columns from value on go in one change: the table's items move once, and the
        // unit keeps one record of the old sizes, however many columns go.
        if (!DeleteColumns(value, columns - value, false)) return false;
        WriteColumnCount();
        return true;
    });
}

int32_t TMOXDBEDIT::GetCOLUMNSCOUNT() { return Header.ColumnsCount; }

int32_t TMOXDBEDIT::FindColumnByName(const std::string& name, bool ignoreCase) {
    const std::string wanted = ignoreCase ? UpperCase(name) : name;
    for (int32_t c = 0; c < Header.ColumnsCount; ++c) {
        const std::string cell = GetCell(-1, c);
        if ((ignoreCase ? UpperCase(cell) : cell) == wanted) return c;
    }
    return -1;
}

// --- cells ---------------------------------------------------------------------------------------

bool TMOXDBEDIT::ValidCell(int32_t row, int32_t column) const {
    return column >= 0 && column < Header.ColumnsCount && row >= -1 && row < RowTotal;
}

std::string TMOXDBEDIT::GetRawCell(int32_t row, int32_t column) {
    std::string text;
    if (!ValidCell(row, column)) return text;
    try {
        const uint64_t index = DbCellItem(row, column, Header.ColumnsCount);
        if (index < ItemList->GetCOUNT()) ItemList->GETITEM(static_cast<uint32_t>(index), text);
    } catch (...) {
        text.clear();
    }
    return text;
}

std::string TMOXDBEDIT::GetCell(int32_t row, int32_t column) {
    if (!ValidCell(row, column)) return "";
    if (row >= 0 && Header.DeveloperMode != 1 && GetColumnType(column) == ColumnInterpret) {
        try {
            return GetInterpretedCell(row, column);
        } catch (...) {
            return "";
        }
    }
    return GetRawCell(row, column);
}

bool TMOXDBEDIT::SetCell(int32_t row, int32_t column, const std::string& text, bool flush) {
    if (!ValidCell(row, column)) return false;
    return RunOperation(flush, [&] { return ReplaceCellItem(row, column, text); });
}

bool TMOXDBEDIT::SetCellFromStream(int32_t row, int32_t column, TMemoryStream& stream, bool flush) {
    if (!ValidCell(row, column)) return false;
    const std::vector<uint8_t>& bytes = stream.Bytes();
    return RunOperation(flush, [&] { return ReplaceCellItem(row, column, std::string(bytes.begin(), bytes.end())); });
}

int64_t TMOXDBEDIT::GetCellSize(int32_t row, int32_t column) {
    if (!ValidCell(row, column)) return -1;
    try {
        const uint64_t index = DbCellItem(row, column, Header.ColumnsCount);
        if (index >= ItemList->GetCOUNT()) return -1;
        return ItemList->GetItemSize(static_cast<uint32_t>(index));
    } catch (...) {
        return -1;
    }
}

void TMOXDBEDIT::GetCellToStream(int32_t row, int32_t column, TMemoryStream& stream) {
    if (!ValidCell(row, column)) return;
    try {
        const uint64_t index = DbCellItem(row, column, Header.ColumnsCount);
        if (index < ItemList->GetCOUNT()) ItemList->GETITEM(static_cast<uint32_t>(index), stream);
    } catch (...) {
    }
}

bool TMOXDBEDIT::ReplaceCellItem(int32_t row, int32_t column, const std::string& text) {
    try {
        const uint64_t index = DbCellItem(row, column, Header.ColumnsCount);
        if (index >= ItemList->GetCOUNT()) return false;
        TWidthChange change;
        change.CellCount = 1;
        change.Cells[0] = {row, column};
        change.Text = text;
        if (!KeepWidthsAcross(change, [&] { return ItemList->SetItem(static_cast<uint32_t>(index), text); }))
            return false;
        // The width goes with the change: written back when the operation is, not before.
        return RefreshAutoWidths(column);
    } catch (...) {
        InvalidateWidthCache();
        return false;
    }
}

// --- widths: measuring ---------------------------------------------------------------------------

namespace {

// The tags a column name provides: every "[" + tag + "]" in it whose tag is not empty and
// holds no "[", "]" or "," (the names that references can have), sorted, each once.
std::vector<std::string> TagsOfName(std::string_view name) {
    std::vector<std::string> tags;
    size_t open = name.find('[');
    while (open != std::string_view::npos) {
        size_t p = open + 1;
        while (p < name.size() && name[p] != '[' && name[p] != ']') ++p;
        if (p >= name.size()) break;
        if (name[p] == '[') {
            open = p;
            continue;
        }
        const std::string_view tag = name.substr(open + 1, p - open - 1);
        if (!tag.empty() && tag.find(',') == std::string_view::npos) tags.emplace_back(tag);
        open = name.find('[', p + 1);
    }
    std::sort(tags.begin(), tags.end());
    tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
    return tags;
}

// Whether every tag is provided first by the same column after the columns were reordered
// (the new column k is the old column order[k]); names holds the names after.
bool SameTagProviders(const std::vector<std::string>& names, const std::vector<uint32_t>& order) {
    std::vector<std::vector<std::string>> before(names.size());
    for (size_t k = 0; k < names.size(); ++k) before[order[k]] = TagsOfName(names[k]);
    std::map<std::string, uint32_t> firstBefore, firstAfter;
    for (size_t c = 0; c < before.size(); ++c)
        for (const std::string& tag : before[c]) firstBefore.emplace(tag, static_cast<uint32_t>(c));
    for (size_t k = 0; k < names.size(); ++k)
        for (const std::string& tag : before[order[k]]) firstAfter.emplace(tag, order[k]);
    return firstBefore == firstAfter;
}

}  // namespace

void TMOXDBEDIT::InvalidateWidthCache() { Widths.clear(); }

TMOXDBEDIT::TWidthCounts& TMOXDBEDIT::TWidthCounts::operator=(const TWidthCounts& other) {
    if (this == &other) return *this;
    Few = other.Few;
    FewCount = other.FewCount;
    Many = other.Many ? std::make_unique<std::vector<TEntry>>(*other.Many) : nullptr;
    return *this;
}

void TMOXDBEDIT::TWidthCounts::Add(int32_t width, uint64_t n) {
    if (n == 0) return;
    const TEntry entry{width, static_cast<uint32_t>(n)};
    auto byWidth = [](const TEntry& e, int32_t w) { return e.first < w; };
    if (!Many) {
        TEntry* const end = Few.data() + FewCount;
        TEntry* const at = std::lower_bound(Few.data(), end, width, byWidth);
        if (at != end && at->first == width) {
            at->second += entry.second;
            return;
        }
        if (FewCount < Few.size()) {
            std::move_backward(at, end, end + 1);
            *at = entry;
            ++FewCount;
            return;
        }
        Many = std::make_unique<std::vector<TEntry>>(Few.begin(), Few.begin() + FewCount);
        FewCount = 0;
    }
    std::vector<TEntry>& many = *Many;
    if (many.empty() || many.back().first < width) {
        many.push_back(entry);
        return;
    }
    const auto at = std::lower_bound(many.begin(), many.end(), width, byWidth);
    if (at != many.end() && at->first == width)
        at->second += entry.second;
    else
        many.insert(at, entry);
}

bool TMOXDBEDIT::TWidthCounts::Remove(int32_t width) {
    auto byWidth = [](const TEntry& e, int32_t w) { return e.first < w; };
    if (!Many) {
        TEntry* const end = Few.data() + FewCount;
        TEntry* const at = std::lower_bound(Few.data(), end, width, byWidth);
        if (at == end || at->first != width) return false;
        if (--at->second == 0) {
            std::move(at + 1, end, at);
            --FewCount;
        }
        return true;
    }
    const auto at = std::lower_bound(Many->begin(), Many->end(), width, byWidth);
    if (at == Many->end() || at->first != width) return false;
    if (--at->second == 0) Many->erase(at);
    return true;
}

void TMOXDBEDIT::TWidthCounts::Assign(std::vector<int32_t>& widths) {
    *this = TWidthCounts();
    std::sort(widths.begin(), widths.end());
    for (size_t i = 0; i < widths.size();) {
        size_t j = i;
        while (j < widths.size() && widths[j] == widths[i]) ++j;
        Add(widths[i], j - i);
        i = j;
    }
}

int32_t TMOXDBEDIT::ShownTextWidth(std::string_view text) {
    const PCACHEDFONTHEADER font = Header.TableFontRecord;
    if (!font || font->IsEmpty()) return 0;
    const int32_t limit = Header.MaxCellCharacters;
    size_t n = text.size();
    int64_t width = 0;
    if (limit >= 0 && n > static_cast<size_t>(limit)) {
        n = static_cast<size_t>(limit);
        width = 2 * static_cast<int64_t>(font->Advance('.'));
    }
    for (size_t i = 0; i < n; ++i) width += font->Advance(static_cast<uint8_t>(text[i]));
    return static_cast<int32_t>(std::min<int64_t>(width, Int32Max));
}

bool TMOXDBEDIT::ColumnShowsStoredText(int32_t column) {
    return Header.DeveloperMode == 1 || GetColumnType(column) != ColumnInterpret;
}

TMOXDBEDIT::TWidthShape TMOXDBEDIT::ListShape() {
    return TWidthShape{static_cast<int64_t>(ItemList->GetCOUNT()), RowTotal, Header.ColumnsCount};
}

bool TMOXDBEDIT::WidthsFollowList() {
    if (Widths.empty()) return false;
    if (Widths.size() == static_cast<size_t>(std::max(Header.ColumnsCount, 0)) && WidthShape == ListShape())
        return true;
    Widths.clear();
    return false;
}

bool TMOXDBEDIT::AnyComputedWidths() const {
    for (const TColumnWidths& widths : Widths)
        if (widths.Built && widths.Computed) return true;
    return false;
}

bool TMOXDBEDIT::ColumnServesTags(int32_t column) { return !TagsOfName(GetRawCell(-1, column)).empty(); }

bool TMOXDBEDIT::ValuesFollowRowPlaces() const { return !Header.Dependencies.empty(); }

void TMOXDBEDIT::ForgetComputedWidths() {
    for (TColumnWidths& widths : Widths)
        if (widths.Computed) widths = TColumnWidths();
}

void TMOXDBEDIT::ForgetInterpretWidths() {
    for (size_t c = 0; c < Widths.size(); ++c)
        if (Widths[c].Built && (Widths[c].Computed || GetColumnType(static_cast<int32_t>(c)) == ColumnInterpret))
            Widths[c] = TColumnWidths();
}

int32_t TMOXDBEDIT::MeasureColumnWidth(int32_t column) {
    try {
        TLookupScope lookups(*this);
        // A whole measure: what is kept for the column is taken afresh.
        if (column >= 0 && static_cast<size_t>(column) < Widths.size()) Widths[static_cast<size_t>(column)] = {};
        const int32_t width = MeasureColumn(column);
        // Keeping a computed measure costs evaluations; only an automatic column needs one.
        const size_t c = static_cast<size_t>(column);
        if (column >= 0 && c < Widths.size() && Widths[c].Computed && GetColumnWidth(column, false) >= 0)
            Widths[c] = {};
        return width;
    } catch (...) {
        return 0;
    }
}

int32_t TMOXDBEDIT::MeasureColumn(int32_t column) {
    int64_t widest = ShownTextWidth("");  // a column outside the table shows only empty texts
    if (column >= 0 && column < Header.ColumnsCount) {
        WidthsFollowList();
        if (static_cast<size_t>(column) >= Widths.size() || !Widths[static_cast<size_t>(column)].Built)
            BuildMeasures(column);
        return MeasuredWidth(Widths[static_cast<size_t>(column)]);
    }
    return ClampToInt32(widest + 2 * static_cast<int64_t>(Header.LineThickness) + 2);
}

int32_t TMOXDBEDIT::MeasuredWidth(const TColumnWidths& measure) {
    const int64_t widest = measure.Counts.Empty() ? ShownTextWidth("") : measure.Counts.Widest();
    return ClampToInt32(widest + 2 * static_cast<int64_t>(Header.LineThickness) + 2);
}

void TMOXDBEDIT::BuildMeasures(int32_t column) {
    const int32_t columns = Header.ColumnsCount;
    if (!WidthsFollowList()) {
        Widths.assign(static_cast<size_t>(columns), TColumnWidths());
        WidthShape = ListShape();
    }
    if (!ColumnShowsStoredText(column)) {
        // Formulas are evaluated one by one; a pass over the items would not help them.
        BuildComputedMeasure(column);
        return;
    }
    std::vector<char> wanted(static_cast<size_t>(columns), 0);
    wanted[static_cast<size_t>(column)] = 1;
    for (int32_t c = 0; c < columns; ++c)
        if (!Widths[static_cast<size_t>(c)].Built && GetColumnWidth(c, false) < 0 && ColumnShowsStoredText(c))
            wanted[static_cast<size_t>(c)] = 1;
    BuildStoredMeasures(wanted);
}

void TMOXDBEDIT::BuildStoredMeasures(const std::vector<char>& wanted) {
    const int32_t columns = Header.ColumnsCount;
    auto name = [&](int32_t c) { return GetRawCell(-1, c); };
    // One pass over the cells, row after row, in large blocks of the list.
    const uint64_t first = DbCellItem(0, 0, columns);
    const uint64_t total = static_cast<uint64_t>(RowTotal) * static_cast<uint64_t>(columns);
    const uint64_t items = ItemList->GetCOUNT();
    const uint64_t present = first < items ? std::min(total, items - first) : 0;
    auto inBlocks = [&](const std::function<void(std::string_view)>& visit) {
        return ItemList->VisitItems(static_cast<uint32_t>(first), static_cast<uint32_t>(present),
                                    [&](uint32_t, std::string_view bytes) {
                                        visit(bytes);
                                        return true;
                                    });
    };
    if (CountStoredWidths(wanted, RowTotal, name, inBlocks, Widths)) return;
    // A read failed: take the cells one by one, as a whole measure reads them.
    auto oneByOne = [&](const std::function<void(std::string_view)>& visit) {
        for (int32_t r = 0; r < RowTotal; ++r)
            for (int32_t c = 0; c < columns; ++c) visit(wanted[static_cast<size_t>(c)] ? GetRawCell(r, c) : std::string());
        return true;
    };
    CountStoredWidths(wanted, RowTotal, name, oneByOne, Widths);
}

TMOXDBEDIT::TWidthTally::TWidthTally(PCACHEDFONTHEADER font, int32_t limit, const std::vector<char>& wanted)
    : limit_(limit) {
    if (font && !font->IsEmpty()) {
        for (int b = 0; b < 256; ++b) advance_[static_cast<size_t>(b)] = font->Advance(static_cast<uint8_t>(b));
        dots_ = 2 * static_cast<int64_t>(advance_['.']);
    }
    if (wanted.empty()) return;
    rank_.assign(wanted.size(), NoRank);
    uint32_t count = 0;
    for (size_t c = 0; c < wanted.size(); ++c)
        if (wanted[c]) rank_[c] = count++;
    small_.assign(static_cast<size_t>(count) * Small, 0);
    large_.resize(count);
}

int32_t TMOXDBEDIT::TWidthTally::Width(std::string_view text) const {
    size_t n = text.size();
    int64_t width = 0;
    if (limit_ >= 0 && n > static_cast<size_t>(limit_)) {
        n = static_cast<size_t>(limit_);
        width = dots_;
    }
    for (size_t i = 0; i < n; ++i) width += advance_[static_cast<uint8_t>(text[i])];
    return static_cast<int32_t>(std::min<int64_t>(width, Int32Max));
}

void TMOXDBEDIT::TWidthTally::Finish(size_t column, TColumnWidths& measure) {
    const size_t rank = rank_[column];
    // Widths come in ascending order, so each one is appended.
    measure = TColumnWidths();
    const uint32_t* counts = small_.data() + rank * Small;
    for (int32_t w = 0; w < Small; ++w) measure.Counts.Add(w, counts[w]);
    for (const auto& [w, n] : large_[rank]) measure.Counts.Add(w, n);
    measure.Built = true;
}

bool TMOXDBEDIT::CountStoredWidths(const std::vector<char>& wanted, int64_t rows,
                                   const std::function<std::string(int32_t)>& name, const TCellReader& cells,
                                   std::vector<TColumnWidths>& measures) {
    const size_t columns = wanted.size();
    if (columns == 0) return true;
    // With many rows, the widths are tallied while the cells pass by. With few rows the
    // tally's arrays would outweigh the cells (a line of a million columns): each column's
    // widths are then gathered in a slot of rows + 1 and sorted.
    const bool dense = rows >= TWidthTally::Small;
    TWidthTally tally(Header.TableFontRecord, Header.MaxCellCharacters, dense ? wanted : std::vector<char>());
    const uint64_t slot = static_cast<uint64_t>(std::max<int64_t>(rows, 0)) + 1;
    std::vector<uint32_t> rank(dense ? 0 : columns);
    std::vector<uint64_t> seen(columns, 0);
    uint64_t wantedColumns = 0;
    for (size_t c = 0; c < columns; ++c) {
        if (!wanted[c]) continue;
        if (!dense) rank[c] = static_cast<uint32_t>(wantedColumns);
        ++wantedColumns;
    }
    std::vector<int32_t> gathered(dense ? 0 : static_cast<size_t>(wantedColumns * slot));
    auto count = [&](size_t c, uint64_t k, int32_t w) {
        if (dense)
            tally.Count(c, w);
        else
            gathered[static_cast<size_t>(rank[c] * slot + k)] = w;
    };
    for (size_t c = 0; c < columns; ++c)
        if (wanted[c]) count(c, 0, tally.Width(name(static_cast<int32_t>(c))));
    size_t c = 0;
    const bool read = cells([&](std::string_view bytes) {
        if (wanted[c] && seen[c] + 1 < slot) count(c, ++seen[c], tally.Width(bytes));
        if (++c == columns) c = 0;
    });
    if (!read) return false;
    for (size_t i = 0; i < columns; ++i) {
        if (!wanted[i]) continue;
        TColumnWidths measure;
        if (dense) {
            tally.Finish(i, measure);
        } else {
            const auto first = gathered.begin() + static_cast<std::ptrdiff_t>(rank[i] * slot);
            const auto last = first + static_cast<std::ptrdiff_t>(seen[i] + 1);
            std::sort(first, last);
            // Widths come in ascending order, so each one is appended.
            for (auto w = first; w != last; ++w) measure.Counts.Add(*w);
            measure.Built = true;
        }
        // Rows whose items are missing show empty texts.
        measure.Counts.Add(tally.Width(""), slot - 1 - seen[i]);
        measures[i] = std::move(measure);
    }
    return true;
}

void TMOXDBEDIT::BuildComputedMeasure(int32_t column) {
    TColumnWidths measure;
    measure.Computed = true;
    std::vector<int32_t> widths;
    widths.reserve(static_cast<size_t>(RowTotal) + 1);
    widths.push_back(ShownTextWidth(GetRawCell(-1, column)));
    for (int32_t row = 0; row < RowTotal; ++row) widths.push_back(ShownTextWidth(GetCell(row, column)));
    measure.Counts.Assign(widths);
    // Values read back from the table's own file can change with any change of the table:
    // such a measure serves this once and is taken afresh every time.
    measure.Built = !DependenciesReachOwnFile();
    Widths[static_cast<size_t>(column)] = std::move(measure);
}

// --- widths: following the changes ------------------------------------------------------------------

// What a change of cells found before it was made.
struct TMOXDBEDIT::TWidthEdit {
    struct TShown {
        int32_t Row, Column, Width;
    };
    bool Active = false;
    std::string Old[2];           // the cells' texts before the change
    std::vector<TShown> Shown;     // computed values that the change can alter, before it
};

bool TMOXDBEDIT::KeepWidthsAcross(const TWidthChange& change, const std::function<bool()>& apply) {
    if (WidthEditDepth > 0) {
        // The running change takes care of the measures; it must learn of a failure.
        const bool ok = apply();
        if (!ok) NestedEditFailed = true;
        return ok;
    }
    struct TDepth {
        TMOXDBEDIT& table;
        bool finished = false;
        explicit TDepth(TMOXDBEDIT& t) : table(t) {
            ++table.WidthEditDepth;
            table.NestedEditFailed = false;
        }
        ~TDepth() {
            --table.WidthEditDepth;
            if (!finished) table.InvalidateWidthCache();  // left by an error half-way
        }
    } depth(*this);
    TWidthEdit edit;
    edit.Active = WidthsFollowList();
    if (edit.Active) BeginWidthEdit(change, edit);
    const bool ok = apply();
    // A failed step may have left part of the change done.
    if (edit.Active) {
        if (ok && !NestedEditFailed)
            FinishWidthEdit(change, edit);
        else
            InvalidateWidthCache();
    }
    depth.finished = true;
    return ok;
}

void TMOXDBEDIT::BeginWidthEdit(const TWidthChange& change, TWidthEdit& edit) {
    const bool computed = AnyComputedWidths();
    for (int32_t i = 0; i < change.CellCount; ++i) {
        const auto [row, column] = change.Cells[i];
        const TColumnWidths& widths = Widths[static_cast<size_t>(column)];
        // An exchange needs both texts; a name is needed for its tags.
        if (change.Exchange || (widths.Built && (row < 0 || !widths.Computed)) || (row < 0 && computed))
            edit.Old[i] = GetRawCell(row, column);
    }
    if (!computed) return;
    // A changed cell alters the computed values of its own row: its own column's value, and
    // every computed value when its column provides tags that formulas may reference.
    std::vector<std::pair<int32_t, int32_t>> shown;
    auto addRow = [&](int32_t row, int32_t onlyColumn) {
        for (size_t c = 0; c < Widths.size(); ++c)
            if (Widths[c].Built && Widths[c].Computed && (onlyColumn < 0 || static_cast<size_t>(onlyColumn) == c))
                shown.emplace_back(row, static_cast<int32_t>(c));
    };
    for (int32_t i = 0; i < change.CellCount; ++i) {
        const auto [row, column] = change.Cells[i];
        if (row >= 0) addRow(row, ColumnServesTags(column) ? -1 : column);
    }
    if (ValuesFollowRowPlaces())
        for (int32_t i = 0; i < change.RowCount; ++i) addRow(change.Rows[i], -1);
    std::sort(shown.begin(), shown.end());
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    for (const auto& [row, column] : shown)
        edit.Shown.push_back({row, column, ShownTextWidth(GetCell(row, column))});
}

void TMOXDBEDIT::FinishWidthEdit(const TWidthChange& change, TWidthEdit& edit) {
    for (int32_t i = 0; i < change.CellCount; ++i) {
        const auto [row, column] = change.Cells[i];
        const std::string_view text = change.Exchange ? std::string_view(edit.Old[1 - i]) : change.Text;
        TColumnWidths& widths = Widths[static_cast<size_t>(column)];
        if (widths.Built && (row < 0 || !widths.Computed)) {
            if (widths.Counts.Remove(ShownTextWidth(edit.Old[i])))
                widths.Counts.Add(ShownTextWidth(text));
            else
                widths = TColumnWidths();
        }
        // A name that provides other tags can change what every formula reads.
        if (row < 0 && TagsOfName(edit.Old[i]) != TagsOfName(text)) ForgetComputedWidths();
    }
    for (const TWidthEdit::TShown& old : edit.Shown) {
        TColumnWidths& widths = Widths[static_cast<size_t>(old.Column)];
        if (!widths.Built) continue;
        if (widths.Counts.Remove(old.Width))
            widths.Counts.Add(ShownTextWidth(GetCell(old.Row, old.Column)));
        else
            widths = TColumnWidths();
    }
    if (change.RowsReordered && ValuesFollowRowPlaces()) ForgetComputedWidths();
    if (change.ColumnOrder) {
        const std::vector<uint32_t>& order = *change.ColumnOrder;
        std::vector<TColumnWidths> moved(Widths.size());
        for (size_t k = 0; k < order.size() && k < moved.size(); ++k) moved[k] = std::move(Widths[order[k]]);
        Widths = std::move(moved);
        if (AnyComputedWidths()) {
            std::vector<std::string> names(Widths.size());
            for (size_t k = 0; k < names.size(); ++k) names[k] = GetRawCell(-1, static_cast<int32_t>(k));
            if (!SameTagProviders(names, order)) ForgetComputedWidths();
        }
    }
    if (!WidthsChanged(0, 0, 0)) InvalidateWidthCache();
}

std::vector<int32_t> TMOXDBEDIT::WidthsOfRow(int32_t row) {
    std::vector<int32_t> widths;
    if (!WidthsFollowList()) return widths;
    const int32_t columns = Header.ColumnsCount;
    widths.assign(static_cast<size_t>(columns), -1);
    // A row that leaves later rows moved changes their computed values: those measures go.
    if (row < RowTotal - 1 && ValuesFollowRowPlaces()) ForgetComputedWidths();
    const uint64_t first = DbCellItem(row, 0, columns);
    ItemList->VisitItems(static_cast<uint32_t>(first), static_cast<uint32_t>(columns),
                         [&](uint32_t i, std::string_view bytes) {
                             const size_t c = static_cast<size_t>(i - first);
                             if (Widths[c].Built && !Widths[c].Computed) widths[c] = ShownTextWidth(bytes);
                             return true;
                         });
    for (int32_t c = 0; c < columns; ++c)
        if (Widths[static_cast<size_t>(c)].Built && Widths[static_cast<size_t>(c)].Computed)
            widths[static_cast<size_t>(c)] = ShownTextWidth(GetCell(row, c));
    return widths;
}

bool TMOXDBEDIT::WidthsChanged(int64_t items, int64_t rows, int64_t columns) {
    if (Widths.empty()) return false;
    const TWidthShape expected{WidthShape.Items + items, WidthShape.Rows + rows, WidthShape.Columns + columns};
    if (Widths.size() != static_cast<size_t>(std::max<int64_t>(WidthShape.Columns, 0)) || !(ListShape() == expected)) {
        Widths.clear();
        return false;
    }
    WidthShape = expected;
    return true;
}

void TMOXDBEDIT::WidthsRowsInserted(int32_t position, int32_t count) {
    const int64_t columns = Header.ColumnsCount;
    if (!WidthsChanged(count * columns, count, 0)) return;
    // Rows that moved down show other values where values depend on a row's place.
    if (position < RowTotal - count && ValuesFollowRowPlaces()) ForgetComputedWidths();
    const int32_t empty = ShownTextWidth("");
    for (TColumnWidths& widths : Widths)
        if (widths.Built) widths.Counts.Add(empty, static_cast<uint64_t>(count));
}

void TMOXDBEDIT::WidthsRowsDeleted(int64_t rows, const std::vector<int32_t>& widths) {
    if (!WidthsChanged(-rows * static_cast<int64_t>(Header.ColumnsCount), -rows, 0)) return;
    // Kept measures mean columns, and widths holds one entry per removed cell (or is short).
    const size_t columns = Widths.size();
    for (size_t r = 0; r < static_cast<size_t>(rows); ++r) {
        for (size_t c = 0; c < columns; ++c) {
            TColumnWidths& measure = Widths[c];
            const size_t at = r * columns + c;
            if (measure.Built && (at >= widths.size() || widths[at] < 0 || !measure.Counts.Remove(widths[at])))
                measure = TColumnWidths();
        }
    }
}

void TMOXDBEDIT::WidthsRowAppended(const std::vector<std::string_view>& cells) {
    if (!WidthsChanged(Header.ColumnsCount, 1, 0)) return;
    for (size_t c = 0; c < Widths.size(); ++c) {
        TColumnWidths& measure = Widths[c];
        if (!measure.Built) continue;
        const int32_t width = measure.Computed ? ShownTextWidth(GetCell(RowTotal - 1, static_cast<int32_t>(c)))
                                               : ShownTextWidth(c < cells.size() ? cells[c] : std::string_view());
        measure.Counts.Add(width);
    }
}

void TMOXDBEDIT::WidthsColumnsInserted(int32_t column, int32_t count, const std::string& prefix, int32_t position) {
    const int64_t n = count;
    const bool kept = WidthsChanged(n * (static_cast<int64_t>(RowTotal) + 3), 0, n);
    if (!kept) {
        // The new columns are known whole even when the others are not.
        Widths.assign(static_cast<size_t>(Header.ColumnsCount - count), TColumnWidths());
        WidthShape = ListShape();
    }
    const int32_t empty = ShownTextWidth("");
    bool tags = false;
    std::vector<TColumnWidths> added(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
        const std::string name = prefix + IntToStr(static_cast<int64_t>(position) + k);
        // A new name may provide a tag first.
        if (kept && !tags && !TagsOfName(name).empty()) tags = true;
        TColumnWidths& measure = added[static_cast<size_t>(k)];
        measure.Built = true;
        measure.Counts.Add(ShownTextWidth(name));
        measure.Counts.Add(empty, static_cast<uint64_t>(RowTotal));
    }
    if (tags) ForgetComputedWidths();
    Widths.insert(Widths.begin() + column, std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
}

void TMOXDBEDIT::WidthsColumnsDeleted(int32_t column, int32_t count, bool servedTags) {
    const int64_t n = count;
    if (!WidthsChanged(-n * (static_cast<int64_t>(RowTotal) + 3), 0, -n)) return;
    Widths.erase(Widths.begin() + column, Widths.begin() + column + count);
    if (servedTags) ForgetComputedWidths();
}

void TMOXDBEDIT::WidthsTypeChanged(int32_t column, uint8_t oldType, uint8_t newType) {
    if (Header.DeveloperMode == 1 || (oldType == ColumnInterpret) == (newType == ColumnInterpret)) return;
    if (!WidthsFollowList()) return;
    Widths[static_cast<size_t>(column)] = TColumnWidths();
    // The column's values change from stored texts to computed ones or back.
    if (AnyComputedWidths() && ColumnServesTags(column)) ForgetComputedWidths();
}

bool TMOXDBEDIT::StoreColumnWidth(int32_t column, int32_t width) {
    // A width that stands already is not written again: the file would get the same bytes.
    int32_t stored = 0;
    if (ReadInt32Item(*ItemList, DbColumnWidthItem(column), stored) && stored == width &&
        ItemList->GetItemSize(static_cast<uint32_t>(DbColumnWidthItem(column))) == 4)
        return true;
    const std::string bytes = Le32Bytes(width);
    return WriteFixedItem(*ItemList, static_cast<uint32_t>(DbColumnWidthItem(column)), bytes.data(), 4);
}

int32_t TMOXDBEDIT::GetColumnWidth(int32_t column, bool absolute) {
    if (column < 0 || column >= Header.ColumnsCount) return 0;
    int32_t width = 0;
    try {
        if (!ReadInt32Item(*ItemList, DbColumnWidthItem(column), width)) return 0;
    } catch (...) {
        return 0;
    }
    if (absolute && width < 0) return ClampToInt32(-static_cast<int64_t>(width));
    return width;
}

bool TMOXDBEDIT::SetColumnWidth(int32_t column, int32_t width) {
    if (column < 0 || column >= Header.ColumnsCount) return false;
    return RunOperation(true, [&] {
        if (width >= 0) {
            // A fixed width needs no measure; a computed one would cost evaluations to keep.
            if (static_cast<size_t>(column) < Widths.size() && Widths[static_cast<size_t>(column)].Computed)
                Widths[static_cast<size_t>(column)] = TColumnWidths();
            return StoreColumnWidth(column, width);
        }
        // The kept measure answers as a whole measure would.
        return StoreColumnWidth(column, -MeasureColumn(column));
    });
}

bool TMOXDBEDIT::UpdateAutoWidths(int32_t column) {
    if (column >= 0 && column < Header.ColumnsCount && GetColumnWidth(column, false) >= 0) return true;
    return RunOperation(true, [&] { return RefreshAutoWidths(column); });
}

bool TMOXDBEDIT::RefreshAutoWidths(int32_t column) {
    if (column < 0 || column >= Header.ColumnsCount) {
        for (int32_t c = 0; c < Header.ColumnsCount; ++c)
            if (GetColumnWidth(c, false) < 0 && !StoreColumnWidth(c, -MeasureColumn(c))) return false;
        return true;
    }
    return GetColumnWidth(column, false) >= 0 || StoreColumnWidth(column, -MeasureColumn(column));
}

uint8_t TMOXDBEDIT::GetColumnType(int32_t column) {
    if (column < 0 || column >= Header.ColumnsCount) return 0;
    std::string bytes;
    try {
        const uint64_t index = DbColumnTypeItem(column);
        if (index >= ItemList->GetCOUNT() || !ItemList->GETITEM(static_cast<uint32_t>(index), bytes) || bytes.empty())
            return 0;
    } catch (...) {
        return 0;
    }
    return static_cast<uint8_t>(bytes[0]);
}

bool TMOXDBEDIT::SetColumnType(int32_t column, uint8_t type) {
    if (column < 0 || column >= Header.ColumnsCount) return false;
    if (type != ColumnAsIs && type != ColumnInterpret) return false;
    return RunOperation(true, [&] {
        const uint8_t old = GetColumnType(column);
        if (!WriteFixedItem(*ItemList, static_cast<uint32_t>(DbColumnTypeItem(column)), &type, 1)) return false;
        WidthsTypeChanged(column, old, GetColumnType(column));
        return RefreshAutoWidths(column);
    });
}

bool TMOXDBEDIT::RenameColumn(int32_t column, const std::string& name) {
    if (column < 0 || column >= Header.ColumnsCount) return false;
    return RunOperation(true, [&] { return ReplaceCellItem(-1, column, name); });
}

// --- geometry --------------------------------------------------------------------------------------

int32_t TMOXDBEDIT::GetLineHeight() {
    return CachedFontSize(Header.TableFontRecord) > 0 ? Header.TableFontRecord->LineHeight() : 0;
}

int32_t TMOXDBEDIT::GetRowHeight() { return GetLineHeight() + 2 * Header.LineThickness; }

int32_t TMOXDBEDIT::GetTableWidth() {
    int64_t total = 0;
    for (int32_t c = 0; c < Header.ColumnsCount && total < Int32Max; ++c) total += GetColumnWidth(c, true);
    return ClampToInt32(total);
}

int32_t TMOXDBEDIT::GetTableHeight() {
    if (RowTotal == 0 && Header.ColumnsCount <= 0) return 0;
    return ClampToInt32((static_cast<int64_t>(RowTotal) + 1) * GetRowHeight());
}

int32_t TMOXDBEDIT::GetImageWidth() {
    const int32_t table = GetTableWidth();
    if (Header.CommentPosition != 1 && Header.CommentPosition != 2) return table;
    return std::max(table, GetWidthBMP24(CommentBitmap));
}

int32_t TMOXDBEDIT::GetImageHeight() {
    const int32_t table = GetTableHeight();
    if (Header.CommentPosition != 1 && Header.CommentPosition != 2) return table;
    return ClampToInt32(static_cast<int64_t>(table) + GetHeightBMP24(CommentBitmap));
}

bool TMOXDBEDIT::CellAtPoint(int32_t x, int32_t y, int32_t& row, int32_t& column) {
    row = -1;
    column = -1;
    const int32_t columns = Header.ColumnsCount;
    const int32_t height = GetRowHeight();
    if (x < 0 || y < 0 || columns == 0 || height <= 0 || x > GetTableWidth() || y > GetTableHeight()) return false;
    const int64_t t = Header.LineThickness;
    int32_t c = 0;
    int64_t edge = GetColumnWidth(0, true);
    bool onBorder = false;
    for (;;) {
        if (edge - t <= x && x <= edge + t) {
            onBorder = true;
            break;
        }
        if (edge < x && c + 1 < columns) {
            ++c;
            edge += GetColumnWidth(c, true);
            continue;
        }
        break;
    }
    column = c;
    row = (y % height != 0) ? y / height - 1 : y / height - 2;
    return onBorder;
}
