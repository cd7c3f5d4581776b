// Life cycle, rows, columns, cells, widths and geometry of the table engine.
#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/table/moxdbedit.h"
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
        // A fresh list, so that a name that cannot be written leaves the current table whole.
        auto list = std::make_unique<TVIRTUALLIST>();
        if (!list->New(fileName)) return false;
        TMOXDBHEADER header;
        InitDbHeader(header);
        if (!WriteDbHeader(header, *list, false)) return false;
        if (!list->Flush(fileName)) return false;
        ItemList = std::move(list);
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
        auto list = std::make_unique<TVIRTUALLIST>();
        bool ok = false;
        try {
            ok = list->Open(fileName, readOnly) && list->GetCOUNT() >= DbHeaderItems;
            // Switching to file mode reopens the file; it must still hold a table.
            if (ok) {
                list->SetInMemory(inMemory);
                ok = list->GetCOUNT() >= DbHeaderItems;
            }
        } catch (...) {
            ok = false;  // a damaged count or size table is no table
        }
        if (ok) return ReplaceList(std::move(list));
    } catch (...) {
    }
    ResetToEmptyTable();
    return false;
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
        if (taken > 0 && list->GetCOUNT() >= DbHeaderItems) {
            ReplaceList(std::move(list));
            return taken;
        }
    } catch (...) {
    }
    ResetToEmptyTable();
    return 0;
}

bool TMOXDBEDIT::Save(const std::string& fileName) {
    try {
        return ItemList->Flush(fileName);
    } catch (...) {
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

bool TMOXDBEDIT::AddRows(int32_t count, bool flush) {
    if (count < 1) return false;
    try {
        const int32_t rows = static_cast<int32_t>(std::min<int64_t>(count, Int32Max - RowTotal));
        const int32_t columns = Header.ColumnsCount;
        bool ok = rows == count;
        int32_t added = 0;
        for (; added < rows; ++added) {
            bool rowOk = true;
            for (int32_t c = 0; c < columns && rowOk; ++c) rowOk = ItemList->Add(std::string());
            if (!rowOk) {
                ok = false;
                break;
            }
        }
        RowTotal += added;
        InvalidateWidthCache();
        if (!ok) return false;
        return flush ? Flush() : true;
    } catch (...) {
        InvalidateWidthCache();
        return false;
    }
}

void TMOXDBEDIT::InsertRows(int32_t position, int32_t count, bool flush) {
    if (count < 1) return;
    try {
        const int32_t p = std::clamp(position, 0, RowTotal);
        const int32_t rows = static_cast<int32_t>(std::min<int64_t>(count, Int32Max - RowTotal));
        const int32_t columns = Header.ColumnsCount;
        const uint32_t at = static_cast<uint32_t>(DbCellItem(p, 0, columns));
        InvalidateWidthCache();
        for (int32_t k = 0; k < rows; ++k) {
            for (int32_t c = 0; c < columns; ++c)
                if (!ItemList->Insert(at, std::string())) return;
            ++RowTotal;
        }
        if (flush) Flush();
    } catch (...) {
    }
}

void TMOXDBEDIT::DeleteRow(int32_t row, bool flush) {
    if (row < 0 || row >= RowTotal) return;
    try {
        const int32_t columns = Header.ColumnsCount;
        const uint32_t at = static_cast<uint32_t>(DbCellItem(row, 0, columns));
        InvalidateWidthCache();
        for (int32_t c = 0; c < columns; ++c) ItemList->DELETE(at);
        --RowTotal;
        if (flush) Flush();
    } catch (...) {
    }
}

void TMOXDBEDIT::SetROWSCOUNT(int32_t value) {
    if (value == RowTotal) return;
    try {
        if (value > RowTotal) {
            AddRows(value - RowTotal, false);
        } else {
            const int32_t keep = std::max(value, 0);
            for (int32_t r = RowTotal - 1; r >= keep; --r) DeleteRow(r, false);
        }
        Flush();
    } catch (...) {
    }
}

int32_t TMOXDBEDIT::GetROWSCOUNT() { return RowTotal; }

// --- columns -------------------------------------------------------------------------------------

void TMOXDBEDIT::AddColumns(int32_t count, bool flush) {
    InsertNamedColumns("COLUMN", Header.ColumnsCount, count, false);
    if (flush) {
        WriteColumnCount();
        Flush();
    }
}

void TMOXDBEDIT::InsertNamedColumns(const std::string& prefix, int32_t position, int32_t count, bool flush) {
    if (count <= 0) return;
    try {
        InvalidateWidthCache();
        const int32_t p = std::clamp(position, 0, Header.ColumnsCount);
        for (int32_t k = 0; k < count; ++k) {
            const int32_t columns = Header.ColumnsCount;
            if (columns == Int32Max) break;
            bool ok = true;
            for (int32_t row = RowTotal - 1; row >= 0 && ok; --row)
                ok = ItemList->Insert(static_cast<uint32_t>(DbCellItem(row, p, columns)), std::string());
            if (!ok) break;
            ++Header.ColumnsCount;
            // The count item follows the columns at once, so that any later flush or save
            // (the width measure below flushes) writes a table that agrees with itself.
            WriteColumnCount();
            const std::string name = prefix + IntToStr(static_cast<int64_t>(position) + count - 1 - k);
            const uint32_t at = static_cast<uint32_t>(DbColumnNameItem(p));
            if (!ItemList->Insert(at, name) || !ItemList->InsertInt32(at + 1, -1) ||
                !ItemList->InsertByte(at + 2, ColumnAsIs))
                break;
            InvalidateWidthCache();
            UpdateAutoWidths(p);
        }
        if (flush) {
            WriteColumnCount();
            Flush();
        }
    } catch (...) {
        InvalidateWidthCache();
    }
}

void TMOXDBEDIT::DeleteColumn(int32_t column, bool flush) {
    const int32_t columns = Header.ColumnsCount;
    if (column < 0 || column >= columns) return;
    try {
        InvalidateWidthCache();
        uint64_t i = DbCellItem(0, column, columns);
        while (i < ItemList->GetCOUNT()) {
            ItemList->DELETE(static_cast<uint32_t>(i));
            i += static_cast<uint64_t>(columns - 1);
        }
        const uint32_t at = static_cast<uint32_t>(DbColumnNameItem(column));
        for (int k = 0; k < 3; ++k) ItemList->DELETE(at);
        --Header.ColumnsCount;
        WriteColumnCount();
        if (flush) Flush();
    } catch (...) {
        InvalidateWidthCache();
    }
}

void TMOXDBEDIT::SetCOLUMNSCOUNT(int32_t value) {
    const int32_t columns = Header.ColumnsCount;
    if (value == columns || value < 0) return;
    try {
        if (value > columns) {
            AddColumns(value - columns, false);
        } else {
            for (int32_t c = columns - 1; c >= value; --c) DeleteColumn(c, false);
        }
        WriteColumnCount();
        Flush();
    } catch (...) {
    }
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
    if (!ReplaceCellItem(row, column, text)) return false;
    return flush ? Flush() : true;
}

bool TMOXDBEDIT::SetCellFromStream(int32_t row, int32_t column, TMemoryStream& stream, bool flush) {
    if (!ValidCell(row, column)) return false;
    const std::vector<uint8_t>& bytes = stream.Bytes();
    if (!ReplaceCellItem(row, column, std::string(bytes.begin(), bytes.end()))) return false;
    return flush ? Flush() : true;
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
        int32_t oldWidth = 0;
        const bool known = WidthCacheUsable(column) && ReadOldCellWidth(row, column, oldWidth);
        if (!ItemList->SetItem(static_cast<uint32_t>(index), text)) {
            InvalidateWidthCache();
            return false;
        }
        if (static_cast<size_t>(column) < WidthCache.size()) {
            TColumnWidths& cache = WidthCache[static_cast<size_t>(column)];
            auto old = known ? cache.Counts.find(oldWidth) : cache.Counts.end();
            if (old != cache.Counts.end()) {
                if (--old->second == 0) cache.Counts.erase(old);
                ++cache.Counts[ShownTextWidth(text)];
                if (row < 0) cache.Name = text;
            } else {
                cache.Built = false;  // the kept measure does not know this text: take it afresh
            }
        }
        UpdateAutoWidths(column);
        return true;
    } catch (...) {
        InvalidateWidthCache();
        return false;
    }
}

// --- widths, types and names -----------------------------------------------------------------------

void TMOXDBEDIT::InvalidateWidthCache() { WidthCache.clear(); }

int32_t TMOXDBEDIT::ShownTextWidth(const std::string& text) {
    const int32_t limit = Header.MaxCellCharacters;
    if (limit >= 0 && text.size() > static_cast<size_t>(limit))
        return CachedTextWidth(text.substr(0, static_cast<size_t>(limit)) + "..", Header.TableFontRecord);
    return CachedTextWidth(text, Header.TableFontRecord);
}

bool TMOXDBEDIT::ReadOldCellWidth(int32_t row, int32_t column, int32_t& width) {
    std::string text;
    const uint64_t index = DbCellItem(row, column, Header.ColumnsCount);
    if (!ItemList->GETITEM(static_cast<uint32_t>(index), text)) return false;
    width = ShownTextWidth(text);
    return true;
}

bool TMOXDBEDIT::WidthCacheUsable(int32_t column) {
    if (column < 0 || static_cast<size_t>(column) >= WidthCache.size()) return false;
    TColumnWidths& cache = WidthCache[static_cast<size_t>(column)];
    if (!cache.Built) return false;
    // A change of the list's shape, or a column that moved, means the texts are others.
    if (cache.ItemCount != ItemList->GetCOUNT() || cache.Rows != RowTotal || cache.Columns != Header.ColumnsCount ||
        !ColumnShowsStoredText(column) || cache.Name != GetRawCell(-1, column)) {
        cache.Built = false;
        return false;
    }
    return true;
}

bool TMOXDBEDIT::ColumnShowsStoredText(int32_t column) {
    return Header.DeveloperMode == 1 || GetColumnType(column) != ColumnInterpret;
}

int32_t TMOXDBEDIT::MeasureColumnWidth(int32_t column) {
    try {
        if (column >= 0 && static_cast<size_t>(column) < WidthCache.size())
            WidthCache[static_cast<size_t>(column)].Built = false;
        return MeasureColumn(column);
    } catch (...) {
        return 0;
    }
}

int32_t TMOXDBEDIT::MeasureColumn(int32_t column) {
    int64_t widest = 0;
    if (WidthCacheUsable(column)) {
        const auto& counts = WidthCache[static_cast<size_t>(column)].Counts;
        if (!counts.empty()) widest = counts.rbegin()->first;
    } else {
        const bool cacheable = column >= 0 && column < Header.ColumnsCount && ColumnShowsStoredText(column);
        TColumnWidths cache;
        const std::string name = GetCell(-1, column);
        int32_t width = ShownTextWidth(name);
        widest = width;
        ++cache.Counts[width];
        for (int32_t row = 0; row < RowTotal; ++row) {
            width = ShownTextWidth(GetCell(row, column));
            widest = std::max<int64_t>(widest, width);
            if (cacheable) ++cache.Counts[width];
        }
        if (cacheable) {
            cache.Built = true;
            cache.ItemCount = ItemList->GetCOUNT();
            cache.Rows = RowTotal;
            cache.Columns = Header.ColumnsCount;
            cache.Name = name;
            if (WidthCache.size() < static_cast<size_t>(Header.ColumnsCount))
                WidthCache.resize(static_cast<size_t>(Header.ColumnsCount));
            WidthCache[static_cast<size_t>(column)] = std::move(cache);
        }
    }
    return ClampToInt32(widest + 2 * static_cast<int64_t>(Header.LineThickness) + 2);
}

void TMOXDBEDIT::StoreColumnWidth(int32_t column, int32_t width) {
    const std::string bytes = Le32Bytes(width);
    WriteFixedItem(*ItemList, static_cast<uint32_t>(DbColumnWidthItem(column)), bytes.data(), 4);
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

void TMOXDBEDIT::SetColumnWidth(int32_t column, int32_t width) {
    if (column < 0 || column >= Header.ColumnsCount) return;
    try {
        StoreColumnWidth(column, width >= 0 ? width : -MeasureColumnWidth(column));
        Flush();
    } catch (...) {
    }
}

void TMOXDBEDIT::UpdateAutoWidths(int32_t column) {
    try {
        if (column < 0 || column >= Header.ColumnsCount) {
            for (int32_t c = 0; c < Header.ColumnsCount; ++c)
                if (GetColumnWidth(c, false) < 0) SetColumnWidth(c, -1);
            return;
        }
        if (GetColumnWidth(column, false) < 0) {
            // The measure kept for the column answers as a whole re-measure would.
            StoreColumnWidth(column, -MeasureColumn(column));
            Flush();
        }
    } catch (...) {
    }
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

void TMOXDBEDIT::SetColumnType(int32_t column, uint8_t type) {
    if (column < 0 || column >= Header.ColumnsCount) return;
    if (type != ColumnAsIs && type != ColumnInterpret) return;
    try {
        WriteFixedItem(*ItemList, static_cast<uint32_t>(DbColumnTypeItem(column)), &type, 1);
        InvalidateWidthCache();
        UpdateAutoWidths(column);
        Flush();
    } catch (...) {
    }
}

void TMOXDBEDIT::RenameColumn(int32_t column, const std::string& name) {
    if (column < 0 || column >= Header.ColumnsCount) return;
    ReplaceCellItem(-1, column, name);
    Flush();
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
