// Searching, sorting and exchanging rows, columns and cells of the table engine.
//
// A sort gives exactly the order that exchanging out-of-order neighbours until none is left
// would give (equal cells keep their order), but it is computed as one stable sort of a
// permutation and the items are then rewritten once, so that its cost stays n log n
// comparisons and one pass over the table's bytes, in memory and in file mode alike.
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "engine/formulas/expressions.h"
#include "engine/table/moxdbedit.h"
#include "engine/text/stringlists.h"
#include "platform/numtext.h"
#include "platform/sysutils.h"

namespace {

enum class TCompareOp : uint8_t { None, Equal, Less, Greater };

// The operator of a condition: "=" wins over "<", "<" over ">", wherever they stand.
TCompareOp ConditionOperator(const std::string& condition, char& symbol) {
    for (const auto& [c, op] : {std::pair{'=', TCompareOp::Equal}, std::pair{'<', TCompareOp::Less},
                                std::pair{'>', TCompareOp::Greater}}) {
        if (condition.find(c) != std::string::npos) {
            symbol = c;
            return op;
        }
    }
    return TCompareOp::None;
}

template <typename T>
bool Satisfies(TCompareOp op, const T& left, const T& right) {
    switch (op) {
        case TCompareOp::Equal: return left == right;
        case TCompareOp::Less: return left < right;
        case TCompareOp::Greater: return right < left;
        case TCompareOp::None: break;
    }
    return false;
}

// Both texts read as numbers with the same value.
bool SameNumber(const std::string& a, const std::string& b) {
    Extended x = 0, y = 0;
    return IsNumberText(a) && IsNumberText(b) && TryStrToFloat(a, x) && TryStrToFloat(b, y) && x == y;
}

}  // namespace

// --- searching -------------------------------------------------------------------------------------

int32_t TMOXDBEDIT::FindRowByValue(const std::string& value, int32_t column, bool ignoreCase) {
    if (column < 0 || column >= Header.ColumnsCount) return -1;
    try {
        const std::string wanted = ignoreCase ? UpperCase(value) : value;
        TLookupScope lookups(*this);  // one dependency list for every row
        for (int32_t row = 0; row < RowTotal; ++row) {
            const std::string cell = GetCell(row, column);
            if ((ignoreCase ? UpperCase(cell) : cell) == wanted) return row;
        }
    } catch (...) {
    }
    return -1;
}

bool TMOXDBEDIT::EvaluateCondition(const std::string& condition, int32_t row) {
    if (condition.empty()) return true;
    try {
        char symbol = 0;
        const TCompareOp op = ConditionOperator(condition, symbol);
        if (op == TCompareOp::None) return false;
        const size_t at = condition.find(symbol);
        std::string left = condition.substr(0, at);
        std::string right = condition.substr(at + 1);
        // A side that does not interpret or evaluate is compared as far as it got.
        InterpretText(left, row);
        EvaluateExpression(left);
        InterpretText(right, row);
        EvaluateExpression(right);
        if (Satisfies(op, CompareLocaleText(left, right), 0)) return true;
        Extended x = 0, y = 0;
        return IsNumberText(left) && IsNumberText(right) && TryStrToFloat(left, x) && TryStrToFloat(right, y) &&
               Satisfies(op, x, y);
    } catch (...) {
        return false;
    }
}

bool TMOXDBEDIT::ValueMatches(const std::string& value, const std::string& pattern) {
    try {
        if (value == pattern) return true;
        if (SameNumber(value, pattern)) return true;
        if (IsIntervalText(pattern, false)) {
            double x = 0;
            return IsNumberText(value) && TryStrToDouble(value, x) && ValueInInterval(pattern, x);
        }
        std::string evaluated = pattern;
        if (!EvaluateExpression(evaluated)) return false;
        return SameNumber(value, evaluated) || value == evaluated;
    } catch (...) {
        return false;
    }
}

TStringList TMOXDBEDIT::GetDistinctValues(const std::string& columnName, char separator) {
    TStringList result;
    try {
        const int32_t column = FindColumnByName(columnName, true);
        if (column < 0) return result;
        std::vector<std::string>& lines = result.Lines();
        TStringList items;
        TLookupScope lookups(*this);  // one dependency list for every row
        for (int32_t row = 0; row < RowTotal; ++row) {
            SplitByChar(GetCell(row, column), items, 0, separator);
            lines.insert(lines.end(), items.Lines().begin(), items.Lines().end());
        }
        // Ordered without case, then by bytes, so that equal texts become neighbours and
        // texts that differ only in case keep a fixed order.
        std::vector<std::pair<std::string, std::string>> keyed;
        keyed.reserve(lines.size());
        for (std::string& line : lines) keyed.emplace_back(UpperCase(line), std::move(line));
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            const int c = CompareLocaleText(a.first, b.first);
            return c != 0 ? c < 0 : a.second < b.second;
        });
        lines.clear();
        for (auto& entry : keyed)
            if (lines.empty() || lines.back() != entry.second) lines.push_back(std::move(entry.second));
    } catch (...) {
        result.Clear();
    }
    return result;
}

char TMOXDBEDIT::CompareCells(int32_t row1, int32_t column1, int32_t row2, int32_t column2) {
    const int32_t columns = Header.ColumnsCount;
    auto inside = [&](int32_t row, int32_t column) {
        return row >= 0 && row < RowTotal && column >= 0 && column < columns;
    };
    if (!inside(row1, column1) || !inside(row2, column2)) return ' ';
    const uint64_t a = DbCellItem(row1, column1, columns), b = DbCellItem(row2, column2, columns);
    if (a > UINT32_MAX || b > UINT32_MAX) return ' ';
    try {
        return ItemList->CompareItems(static_cast<uint32_t>(a), static_cast<uint32_t>(b), false, false);
    } catch (...) {
        return ' ';
    }
}

// --- sorting and inverting ---------------------------------------------------------------------------

bool TMOXDBEDIT::RearrangeTable(bool byRows, const std::vector<uint32_t>& order) {
    const uint64_t columns = static_cast<uint64_t>(Header.ColumnsCount);
    const uint64_t rows = static_cast<uint64_t>(RowTotal);
    const uint64_t first = byRows ? DbCellItem(0, 0, Header.ColumnsCount) : DbColumnNameItem(0);
    const uint64_t items = (byRows ? 0 : 3 * columns) + rows * columns;
    if (first + items > ItemList->GetCOUNT()) return false;
    TWidthChange change;
    change.RowsReordered = byRows;
    change.ColumnOrder = byRows ? nullptr : &order;
    if (byRows) {
        // A row's cells lie together: the rows move as runs.
        if (columns == 0) return true;
        return KeepWidthsAcross(change, [&] {
            return ItemList->RearrangeItemRuns(static_cast<uint32_t>(first), static_cast<uint32_t>(columns), order);
        });
    }
    std::vector<uint32_t> itemOrder;
    itemOrder.reserve(items);
    {
        // The name, width and type of a column move with its cells.
        for (uint64_t c = 0; c < columns; ++c)
            for (uint64_t k = 0; k < 3; ++k) itemOrder.push_back(static_cast<uint32_t>(3 * order[c] + k));
        for (uint64_t r = 0; r < rows; ++r)
            for (uint64_t c = 0; c < columns; ++c)
                itemOrder.push_back(static_cast<uint32_t>(3 * columns + r * columns + order[c]));
    }
    return KeepWidthsAcross(change, [&] { return ItemList->RearrangeItems(static_cast<uint32_t>(first), itemOrder); });
}

bool TMOXDBEDIT::SortByValues(bool byColumn, bool ascending, int32_t index) {
    const int32_t columns = Header.ColumnsCount;
    if (index < 0 || (byColumn && index >= columns) || (!byColumn && index >= RowTotal)) return false;
    return RunOperation(true, [&] {
        const int32_t n = byColumn ? RowTotal : columns;
        std::vector<uint32_t> order;
        // An unreadable key reorders nothing; the table is written back all the same.
        if (n >= 2 && SortOrder(byColumn, ascending, index, order)) return RearrangeTable(byColumn, order);
        return true;
    });
}

bool TMOXDBEDIT::SortOrder(bool byColumn, bool ascending, int32_t index, std::vector<uint32_t>& order) {
    const uint64_t columns = static_cast<uint64_t>(Header.ColumnsCount);
    const uint64_t n = byColumn ? static_cast<uint64_t>(RowTotal) : columns;
    // The cells compared: column index of every row, read along all the rows' cells, or the
    // cells of row index.
    const uint64_t first = byColumn ? DbCellItem(0, 0, Header.ColumnsCount) : DbCellItem(index, 0, Header.ColumnsCount);
    const uint64_t span = byColumn ? n * columns : n;
    const uint64_t stride = byColumn ? columns : 1, offset = byColumn ? static_cast<uint64_t>(index) : 0;
    if (first + span > ItemList->GetCOUNT()) return false;

    // One key per cell, made once: the stored text with a to z upper-cased (as CompareCells
    // folds it), in the locale's sort-key form, kept end to end. The first eight key bytes
    // decide most comparisons without touching the keys.
    struct TEntry {
        uint64_t Prefix;
        uint32_t Index;
    };
    std::vector<TEntry> entries;
    entries.reserve(static_cast<size_t>(n));
    std::vector<uint64_t> ends;
    ends.reserve(static_cast<size_t>(n));
    std::string keys, folded, key;
    uint64_t k = 0;
    const bool read = ItemList->VisitItems(
        static_cast<uint32_t>(first), static_cast<uint32_t>(span), [&](uint32_t item, std::string_view bytes) {
            if ((item - first) % stride != offset) return true;
            folded.assign(bytes.data(), bytes.size());
            for (char& c : folded)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
            LocaleTextSortKey(folded, key);
            uint64_t prefix = 0;
            for (size_t i = 0; i < 8; ++i)
                prefix = (prefix << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
            entries.push_back(TEntry{prefix, static_cast<uint32_t>(k++)});
            keys += key;
            ends.push_back(keys.size());
            return true;
        });
    if (!read || entries.size() != n) return false;
    auto keyOf = [&](uint32_t i) {
        const uint64_t from = i ? ends[i - 1] : 0;
        return std::string_view(keys).substr(static_cast<size_t>(from), static_cast<size_t>(ends[i] - from));
    };
    // Equal cells keep their order both ways, as exchanging out-of-order neighbours leaves them.
    std::stable_sort(entries.begin(), entries.end(), [&](const TEntry& a, const TEntry& b) {
        if (a.Prefix != b.Prefix) return ascending ? a.Prefix < b.Prefix : a.Prefix > b.Prefix;
        const int c = keyOf(a.Index).compare(keyOf(b.Index));
        return ascending ? c < 0 : c > 0;
    });
    order.resize(static_cast<size_t>(n));
    for (size_t i = 0; i < entries.size(); ++i) order[i] = entries[i].Index;
    if (LocaleCollatesByBytes()) return true;

    // A language collation: the keys hold strxfrm's order, which glibc does not always keep
    // equal to strcoll's. The order stands when CompareLocaleText finds every neighbour in
    // place (the stable order of an ordering is the only one that does); otherwise the cells
    // are sorted by CompareLocaleText itself. The folded text follows the key's first NUL.
    std::vector<std::string> texts(static_cast<size_t>(n));
    for (uint32_t i = 0; i < n; ++i) {
        const std::string_view whole = keyOf(i);
        texts[i] = std::string(whole.substr(whole.find('\0') + 1));
    }
    std::string().swap(keys);
    auto before = [&](uint32_t a, uint32_t b) {
        const int c = CompareLocaleText(texts[a], texts[b]);
        return ascending ? c < 0 : c > 0;
    };
    for (size_t i = 1; i < order.size(); ++i) {
        if (before(order[i], order[i - 1])) {
            std::iota(order.begin(), order.end(), 0u);
            std::stable_sort(order.begin(), order.end(), before);
            break;
        }
    }
    return true;
}

bool TMOXDBEDIT::Invert(bool rows) {
    return RunOperation(true, [&] {
        const int32_t n = rows ? RowTotal : Header.ColumnsCount;
        if (n < 2) return true;
        std::vector<uint32_t> order(static_cast<size_t>(n));
        for (int32_t k = 0; k < n; ++k) order[static_cast<size_t>(k)] = static_cast<uint32_t>(n - 1 - k);
        return RearrangeTable(rows, order);
    });
}

// --- exchanging ----------------------------------------------------------------------------------------

bool TMOXDBEDIT::ExchangeCells(int32_t row1, int32_t column1, int32_t row2, int32_t column2, bool flush) {
    if (!ValidCell(row1, column1) || !ValidCell(row2, column2)) return false;
    // A place with itself, or two names, is nothing to do.
    if ((row1 == row2 && column1 == column2) || (row1 < 0 && row2 < 0)) return true;
    const int32_t columns = Header.ColumnsCount;
    const uint64_t a = DbCellItem(row1, column1, columns), b = DbCellItem(row2, column2, columns);
    if (a >= ItemList->GetCOUNT() || b >= ItemList->GetCOUNT()) return false;
    return RunOperation(flush, [&] {
        TWidthChange change;
        change.CellCount = 2;
        change.Cells[0] = {row1, column1};
        change.Cells[1] = {row2, column2};
        change.Exchange = true;
        return KeepWidthsAcross(change,
                                [&] { return ItemList->Exchange(static_cast<uint32_t>(a), static_cast<uint32_t>(b)); });
    });
}

bool TMOXDBEDIT::ExchangeRows(int32_t row1, int32_t row2, bool flush) {
    if (row1 < 0 || row2 < 0 || row1 >= RowTotal || row2 >= RowTotal) return false;
    if (row1 == row2) return true;
    return RunOperation(flush, [&] {
        const int32_t columns = Header.ColumnsCount;
        if (columns == 0) return true;
        TWidthChange change;
        change.RowCount = 2;
        change.Rows[0] = row1;
        change.Rows[1] = row2;
        // A row's cells lie together: the two runs trade places in one pass, and the rows
        // between them move once, by the difference of their lengths.
        const uint64_t a = DbCellItem(std::min(row1, row2), 0, columns), b = DbCellItem(std::max(row1, row2), 0, columns);
        if (b + static_cast<uint64_t>(columns) > ItemList->GetCOUNT()) return false;
        return KeepWidthsAcross(change, [&] {
            return ItemList->ExchangeItemRuns(static_cast<uint32_t>(a), static_cast<uint32_t>(b),
                                              static_cast<uint32_t>(columns));
        });
    });
}

bool TMOXDBEDIT::ExchangeColumns(int32_t column1, int32_t column2, bool flush) {
    const int32_t columns = Header.ColumnsCount;
    if (column1 < 0 || column2 < 0 || column1 >= columns || column2 >= columns) return false;
    if (column1 == column2) return true;
    return RunOperation(flush, [&] {
        const int32_t c1 = std::min(column1, column2), c2 = std::max(column1, column2);
        std::vector<uint32_t> order(static_cast<size_t>(columns));
        std::iota(order.begin(), order.end(), 0u);
        std::swap(order[static_cast<size_t>(c1)], order[static_cast<size_t>(c2)]);
        TWidthChange change;
        change.ColumnOrder = &order;  // the measures move with the columns
        // The two columns' items (name, width, type, then a cell per row) trade places in one
        // pass over the list: each item is replaced by its partner's bytes.
        const uint64_t end = DbCellItem(RowTotal, 0, columns);
        if (end > ItemList->GetCOUNT()) return false;
        std::vector<uint32_t> places;
        for (uint64_t k = 0; k < 3; ++k) {
            places.push_back(static_cast<uint32_t>(DbColumnNameItem(c1) + k));
        }
        for (uint64_t k = 0; k < 3; ++k) places.push_back(static_cast<uint32_t>(DbColumnNameItem(c2) + k));
        for (int32_t r = 0; r < RowTotal; ++r) {
            places.push_back(static_cast<uint32_t>(DbCellItem(r, c1, columns)));
            places.push_back(static_cast<uint32_t>(DbCellItem(r, c2, columns)));
        }
        std::vector<std::string> items(places.size());
        for (size_t i = 0; i < places.size(); ++i)
            if (!ItemList->GETITEM(places[i], items[i])) return false;
        std::vector<TVIRTUALLIST::TItemSplice> splices;
        std::vector<uint32_t> sizes;
        std::string bytes;
        splices.reserve(places.size());
        sizes.reserve(places.size());
        // The partner of a column item is three places on, of a cell the next place.
        auto partner = [&](size_t i) {
            if (i < 6) return i < 3 ? i + 3 : i - 3;
            return (i - 6) % 2 == 0 ? i + 1 : i - 1;
        };
        for (size_t i = 0; i < places.size(); ++i) {
            const std::string& other = items[partner(i)];
            splices.push_back({places[i], 1, 1});
            sizes.push_back(static_cast<uint32_t>(other.size()));
            bytes += other;
        }
        return KeepWidthsAcross(change, [&] { return ItemList->SpliceItems(splices, sizes, bytes); });
    });
}
