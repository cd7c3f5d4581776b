// Searching, sorting and exchanging rows, columns and cells of the table engine.
//
// A sort gives exactly the order that exchanging out-of-order neighbours until none is left
// would give (equal cells keep their order), but it is computed from keys made once per cell,
// sorted by their first bytes and then compared where those tie, and the items are then
// rewritten once, so that its cost stays n log n and one pass over the table's bytes, in
// memory and in file mode alike.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <string>
#include <string_view>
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

namespace {

// Byte records end to end in blocks that never move, so that collecting them copies nothing
// twice. A record starts on a multiple of 8 bytes and is found by its place: the number of its
// block and its offset there, counted in 8 bytes, in 32 bits.
class TRecordArena {
public:
    // Room for a record of that many bytes; its place goes to place.
    char* Append(size_t length, uint32_t& place) {
        length = (length + 7) & ~size_t{7};
        if (length > room_ - used_) {
            if (blocks_.size() >= (size_t{1} << (32 - kOffsetBits))) throw std::bad_alloc();
            room_ = std::max(length, kBlock);  // a longer record has a block of its own
            blocks_.emplace_back(new char[room_]);  // filled by the records, not zeroed first
            used_ = 0;
        }
        place = static_cast<uint32_t>(((blocks_.size() - 1) << kOffsetBits) | (used_ / 8));
        char* at = blocks_.back().get() + used_;
        used_ += length;
        return at;
    }
    const char* At(uint32_t place) const {
        return blocks_[place >> kOffsetBits].get() + 8 * static_cast<size_t>(place & ((1u << kOffsetBits) - 1));
    }

private:
    static constexpr size_t kBlock = size_t{1} << 20;
    static constexpr unsigned kOffsetBits = 17;  // 8-byte units of a block
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t room_ = 0, used_ = 0;  // of the last block
};

// The keys of the cells of a sort. Each key is held as the number that its first seven bytes
// and its length (8 for any longer key) make, whose order is the keys' byte order, and, for a
// longer key, a record with the rest of it; a language key also keeps the cell's folded text
// there, for the comparisons that its key leaves open.
class TSortKeys {
public:
    TSortKeys(size_t count, bool byBytes) : byBytes_(byBytes) { entries_.reserve(count); }

    // Under byte collation: the text with a to z upper-cased is the key.
    void AddText(std::string_view text) {
        const uint64_t prefix = PrefixOf(text, true);
        uint32_t rest = 0;
        if (text.size() > kPrefixBytes) {
            const std::string_view tail = text.substr(kPrefixBytes);
            char* at = NewRecord(4 + tail.size(), rest);
            PutLength(at, tail.size());
            for (size_t i = 0; i < tail.size(); ++i) at[4 + i] = static_cast<char>(Folded(static_cast<unsigned char>(tail[i])));
        }
        entries_.push_back(TSortEntry{prefix, static_cast<uint32_t>(entries_.size()), rest});
    }

    // Under a language collation: the beginning of the folded text's sort key (any beginning
    // orders as the whole key does, or leaves a tie) and the folded text.
    void AddLocaleKey(std::string_view keyStart, std::string_view folded) {
        const std::string_view tail = keyStart.substr(std::min(keyStart.size(), kPrefixBytes));
        uint32_t rest = 0;
        char* at = NewRecord(8 + tail.size() + folded.size(), rest);
        PutLength(at, tail.size());
        std::memcpy(at + 4, tail.data(), tail.size());
        PutLength(at + 4 + tail.size(), folded.size());
        std::memcpy(at + 8 + tail.size(), folded.data(), folded.size());
        entries_.push_back(TSortEntry{PrefixOf(keyStart, false), static_cast<uint32_t>(entries_.size()), rest});
    }

    size_t Count() const { return entries_.size(); }

    // The cells' order by their keys (ascending or descending), equal cells in their places
    // before. Under a language collation, cells whose key beginnings are equal are ordered by
    // CompareLocaleText.
    void Sort(bool ascending, std::vector<uint32_t>& order) {
        std::string a, b;
        // The place breaks every tie, so the unstable sort gives the one stable order.
        auto before = [&](const TSortEntry& x, const TSortEntry& y) {
            if (x.Prefix != y.Prefix) return ascending ? x.Prefix < y.Prefix : x.Prefix > y.Prefix;
            int c = 0;
            if ((x.Prefix & 0xFF) > kPrefixBytes || !byBytes_) c = TailOf(x).compare(TailOf(y));
            if (c == 0 && !byBytes_) {
                const std::string_view tx = TextOf(x), ty = TextOf(y);
                if (tx != ty) {
                    a.assign(tx);
                    b.assign(ty);
                    c = CompareLocaleText(a, b);
                }
            }
            if (c != 0) return ascending ? c < 0 : c > 0;
            return x.Index < y.Index;
        };
        RadixSort(entries_.data(), entries_.size(), 0, ascending, before);
        order.resize(entries_.size());
        for (size_t i = 0; i < entries_.size(); ++i) order[i] = entries_[i].Index;
    }

    // The folded text of the cell at a place of the sorted order (language keys only).
    std::string_view TextAt(size_t place) const {
        // The records are read in the sorted order, far apart: the next ones are fetched early.
        if (place + 8 < entries_.size()) __builtin_prefetch(arena_.At(entries_[place + 8].Rest));
        return TextOf(entries_[place]);
    }

private:
    struct TSortEntry {
        uint64_t Prefix;
        uint32_t Index;  // the cell's place before the sort
        uint32_t Rest;   // the place of its record, when it has one
    };
    static constexpr size_t kPrefixBytes = 7;

    // Sorts the n entries whose prefixes agree in their first depth bytes: by the prefix's
    // next byte into 256 places, each place in turn by the byte after, until few entries or
    // whole prefixes are left, which the comparison sorts.
    template <class Before>
    static void RadixSort(TSortEntry* a, size_t n, unsigned depth, bool ascending, const Before& before) {
        constexpr size_t kSmall = 64;
        for (; depth < 8 && n > kSmall; ++depth) {
            const unsigned shift = 56 - 8 * depth;
            auto digit = [&](const TSortEntry& e) {
                const unsigned d = static_cast<unsigned>(e.Prefix >> shift) & 0xFF;
                return ascending ? d : 255 - d;
            };
            size_t count[256] = {};
            for (size_t i = 0; i < n; ++i) ++count[digit(a[i])];
            if (count[digit(a[0])] == n) continue;  // all alike in this byte
            size_t next[256], end[256];
            for (size_t d = 0, at = 0; d < 256; ++d) {
                next[d] = at;
                at += count[d];
                end[d] = at;
            }
            // Each entry goes straight to its place, trading it for the one found there.
            for (size_t d = 0; d < 256; ++d) {
                while (next[d] < end[d]) {
                    TSortEntry e = a[next[d]];
                    for (unsigned to = digit(e); to != d; to = digit(e)) std::swap(e, a[next[to]++]);
                    a[next[d]++] = e;
                }
            }
            for (size_t d = 0, at = 0; d < 256; at += count[d], ++d)
                if (count[d] > 1) RadixSort(a + at, count[d], depth + 1, ascending, before);
            return;
        }
        std::sort(a, a + n, before);
    }

    static unsigned char Folded(unsigned char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }
    static uint64_t PrefixOf(std::string_view key, bool fold) {
        uint64_t prefix = 0;
        for (size_t i = 0; i < kPrefixBytes; ++i) {
            const unsigned char c = i < key.size() ? static_cast<unsigned char>(key[i]) : 0;
            prefix = (prefix << 8) | (fold ? Folded(c) : c);
        }
        return (prefix << 8) | std::min<uint64_t>(key.size(), kPrefixBytes + 1);
    }
    static void PutLength(char* at, size_t length) {
        const uint32_t n = static_cast<uint32_t>(length);
        std::memcpy(at, &n, 4);
    }
    static uint32_t GetLength(const char* at) {
        uint32_t n = 0;
        std::memcpy(&n, at, 4);
        return n;
    }
    char* NewRecord(size_t length, uint32_t& rest) { return arena_.Append(length, rest); }
    std::string_view TailOf(const TSortEntry& e) const {
        const char* at = arena_.At(e.Rest);
        return std::string_view(at + 4, GetLength(at));
    }
    std::string_view TextOf(const TSortEntry& e) const {
        const char* at = arena_.At(e.Rest);
        at += 4 + GetLength(at);
        return std::string_view(at + 4, GetLength(at));
    }

    bool byBytes_;
    std::vector<TSortEntry> entries_;
    TRecordArena arena_;
};

// The beginning of a language sort key that orders nearly every pair of texts: up to the
// C library's first level separator (byte 1, which the key escapes as 1 2) or the end of the
// key's first part.
std::string_view KeyStart(const std::string& key) {
    return std::string_view(key).substr(0, std::min(key.find('\1'), key.find('\0')));
}

}  // namespace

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
    // folds it), which under byte collation is the key itself, else in the locale's sort-key
    // form.
    const bool byBytes = LocaleCollatesByBytes();
    TSortKeys keys(static_cast<size_t>(n), byBytes);
    std::string folded, key;
    auto add = [&](std::string_view bytes) {
        if (byBytes) {
            keys.AddText(bytes);
            return;
        }
        folded.assign(bytes.data(), bytes.size());
        for (char& c : folded)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
        LocaleTextSortKey(folded, key);
        keys.AddLocaleKey(KeyStart(key), folded);
    };
    bool read = true;
    if (ItemList->GetINMEMORY() && stride > 1) {
        // In memory a cell is read where it lies, without passing the row's other cells.
        std::string cell;
        for (uint64_t k = 0; k < n && read; ++k)
            if ((read = ItemList->GETITEM(static_cast<uint32_t>(first + k * stride + offset), cell))) add(cell);
    } else {
        // From the file the cells come in large blocks.
        uint64_t seen = 0, next = offset;
        read = ItemList->VisitItems(static_cast<uint32_t>(first), static_cast<uint32_t>(span),
                                    [&](uint32_t, std::string_view bytes) {
                                        if (seen++ != next) return true;
                                        next += stride;
                                        add(bytes);
                                        return true;
                                    });
    }
    if (!read || keys.Count() != n) return false;
    keys.Sort(ascending, order);
    if (byBytes) return true;

    // A language collation: the keys hold strxfrm's order, which glibc does not always keep
    // equal to strcoll's. The order stands when CompareLocaleText finds every neighbour in
    // place (the stable order of an ordering is the only one that does); otherwise the cells
    // are sorted by CompareLocaleText itself.
    auto after = [&](const std::string& a, const std::string& b) {
        const int c = CompareLocaleText(a, b);
        return ascending ? c > 0 : c < 0;
    };
    std::string previous, current;
    bool inPlace = true;
    for (size_t i = 0; i < n && inPlace; ++i) {
        current.assign(keys.TextAt(i));
        inPlace = i == 0 || !after(previous, current);
        previous.swap(current);
    }
    if (inPlace) return true;
    std::vector<std::string> texts(static_cast<size_t>(n));
    for (size_t i = 0; i < n; ++i) texts[order[i]].assign(keys.TextAt(i));
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return after(texts[b], texts[a]); });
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
