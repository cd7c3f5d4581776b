// Import and export of the table engine: TSV and HTML files, the directory form, cell files,
// row data and the values of one line.
//
// Every import reads and checks its whole input first and changes the table only once the
// input is known to be good. TSV and HTML imports build the new list's items (header items
// kept, three per column, then the cells row by row) in one byte buffer and a size table,
// reserved from the input's size, and hand them to the list, which takes both without a copy;
// the automatic widths are counted as the cells are made (a TSV file's in the one pass that
// splits its bytes) and the table is flushed once, so that the cost is linear in the size
// of the input. Exports read the cells in one pass over the list and hand their text to the
// file in pieces of a few MiB as it is made, so that it is never whole in memory; the stream
// forms build it in one reserved buffer.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "engine/text/generalutils.h"
#include "engine/table/moxdbedit.h"
#include "platform/fileio.h"
#include "platform/memory.h"
#include "platform/sysutils.h"

namespace {

constexpr uint64_t Int32Max = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
// Items of one list: its size table must fit the stream as well.
constexpr uint64_t MaxListItems = TVIRTUALLIST::MaxStreamSize / 4;

std::string Le32Bytes(int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return bytes;
}

std::string_view ViewOf(const TMemoryStream& stream) {
    const std::vector<uint8_t>& bytes = stream.Bytes();
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void ReplaceStreamContent(TMemoryStream& stream, const std::string& text) {
    stream.Clear();
    stream.Write(text.data(), static_cast<int64_t>(text.size()));
}

// Whether the text holds "<" or ">": one plain pass (find_first_of looks each byte up in the
// set with a call of its own).
bool HoldsAngleBracket(std::string_view text) {
    for (const char c : text)
        if (c == '<' || c == '>') return true;
    return false;
}

// --- HTML reading ------------------------------------------------------------------------------

// Whether the text holds the lower-case pattern at pos, with the letters A to Z folded.
bool HasFoldedAt(std::string_view text, size_t pos, std::string_view lower) {
    if (pos > text.size() || text.size() - pos < lower.size()) return false;
    for (size_t i = 0; i < lower.size(); ++i) {
        char c = text[pos + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        if (c != lower[i]) return false;
    }
    return true;
}

// First place of a tag pattern (which begins with "<") at or after from.
size_t FindTag(std::string_view text, std::string_view lower, size_t from) {
    while ((from = text.find('<', from)) != std::string_view::npos) {
        if (HasFoldedAt(text, from, lower)) return from;
        ++from;
    }
    return std::string_view::npos;
}

enum TTagKind : uint8_t { TagTrOpen, TagTrClose, TagTdOpen, TagTdClose, TagThOpen, TagThClose };

// The bare row and cell tags of the table's contents, found in order as the reader goes, so
// that no position is kept per tag. Tags cannot overlap, since each holds a single "<": a tag
// that starts before another tag's place also ends before it.
struct THtmlTags {
    std::string_view Text;

    // The first tag at or after pos that starts before limit: pos is set to its place.
    bool Next(size_t& pos, size_t limit, TTagKind& kind) const {
        static constexpr std::string_view patterns[] = {"<tr>", "</tr>", "<td>", "</td>", "<th>", "</th>"};
        while (pos < limit && (pos = Text.find('<', pos)) < limit) {
            for (uint8_t k = 0; k < 6; ++k) {
                if (HasFoldedAt(Text, pos, patterns[k])) {
                    kind = static_cast<TTagKind>(k);
                    return true;
                }
            }
            ++pos;
        }
        return false;
    }

    // The first block from an opening tag at or after from to its matching closing tag,
    // nested blocks of the same kind included, among the tags before limit: first and last
    // are the places of the two tags. False when there is no opening tag or it has no match.
    bool FindBlock(size_t from, size_t limit, TTagKind open, TTagKind close, size_t& first, size_t& last) const {
        TTagKind kind{};
        size_t pos = from;
        for (;; ++pos) {
            if (!Next(pos, limit, kind)) return false;
            if (kind == open) break;
        }
        first = pos;
        uint64_t depth = 1;
        for (++pos; Next(pos, limit, kind); ++pos) {
            if (kind == open) {
                ++depth;
            } else if (kind == close && --depth == 0) {
                last = pos;
                return true;
            }
        }
        return false;
    }

    // The text between an opening cell tag at first and its closing tag at last.
    std::string_view Value(size_t first, size_t last) const { return Text.substr(first + 4, last - first - 4); }
};

// The document as the reader sees it: every line trimmed, the lines joined with nothing
// between them. Done in place, since it only ever drops bytes.
void JoinTrimmedLines(std::string& text) {
    const size_t n = text.size();
    size_t i = 0, out = 0;
    while (i < n) {
        size_t j = i;
        while (j < n && text[j] != '\r' && text[j] != '\n') ++j;
        size_t start = i, end = j;
        while (start < end && static_cast<unsigned char>(text[start]) <= 32) ++start;
        while (end > start && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
        if (end > start && out != start) std::memmove(text.data() + out, text.data() + start, end - start);
        out += end - start;
        if (j < n && text[j] == '\r') ++j;
        if (j < n && text[j] == '\n') ++j;
        i = j;
    }
    text.resize(out);
}

// The names and cells of an HTML table: values unescaped into one pool, in reading order
// (names first), with the number of cells of each row.
struct THtmlTable {
    std::string Pool;
    std::vector<uint32_t> Sizes;     // of the names, then of the cells
    size_t Names = 0;                // how many of Sizes are names
    std::vector<uint32_t> RowCells;  // cells of each row
    uint64_t Columns = 0;

    void Add(std::string_view value) {
        std::string text(value);
        UnescapeHTML(text);
        Sizes.push_back(static_cast<uint32_t>(text.size()));
        Pool += text;
    }
};

// Reads the table's contents (between "<table ...>" and "</table>") into the table.
void ReadHtmlTable(std::string_view contents, bool namesFirstRow, THtmlTable& table) {
    const THtmlTags tags{contents};
    const size_t end = contents.size();
    size_t first = 0, last = 0, dataFrom = 0;
    // The first row gives the names: its header cells, and with the names flag then its data
    // cells outside them, each one column.
    if (tags.FindBlock(0, end, TagTrOpen, TagTrClose, first, last)) {
        const size_t rowEnd = last;
        std::vector<std::pair<size_t, size_t>> headers;
        size_t from = first + 1, a = 0, b = 0;
        while (tags.FindBlock(from, rowEnd, TagThOpen, TagThClose, a, b)) {
            table.Add(tags.Value(a, b));
            headers.emplace_back(a, b);
            from = b + 1;
        }
        if (namesFirstRow) {
            // Data cells among the tags that no header cell holds, each to its match.
            size_t header = 0, open = 0;
            uint64_t depth = 0;
            TTagKind kind{};
            for (size_t pos = first + 1; tags.Next(pos, rowEnd, kind); ++pos) {
                while (header < headers.size() && pos > headers[header].second) ++header;
                if (header < headers.size() && pos >= headers[header].first) {
                    pos = headers[header].second;
                } else if (kind == TagTdOpen) {
                    if (depth++ == 0) open = pos;
                } else if (kind == TagTdClose && depth > 0 && --depth == 0) {
                    table.Add(tags.Value(open, pos));
                }
            }
        }
        table.Names = table.Sizes.size();
        if (table.Names > 0) dataFrom = rowEnd + 1;
    }
    table.Columns = table.Names;
    // Data rows: their data cells in order, each to its match; a row without any is an
    // empty row.
    while (tags.FindBlock(dataFrom, end, TagTrOpen, TagTrClose, first, last)) {
        uint32_t cells = 0;
        size_t open = 0;
        uint64_t depth = 0;
        TTagKind kind{};
        for (size_t pos = first + 1; tags.Next(pos, last, kind); ++pos) {
            if (kind == TagTdOpen) {
                if (depth++ == 0) open = pos;
            } else if (kind == TagTdClose && depth > 0 && --depth == 0) {
                table.Add(tags.Value(open, pos));
                ++cells;
            }
        }
        table.RowCells.push_back(cells);
        table.Columns = std::max<uint64_t>(table.Columns, cells);
        dataFrom = last + 1;
    }
}

// --- row data ------------------------------------------------------------------------------------

// Calls field(value) for the fields of row data: "<length>,<bytes><one separator byte>" each.
// A length that reaches past the end of the data takes the rest of it and ends the fields.
template <class Field>
void ForEachRowDataField(std::string_view data, Field&& field) {
    const size_t n = data.size();
    size_t pos = 0;
    while (pos < n && n - pos >= 2) {
        const size_t comma = data.find(',', pos);
        if (comma == std::string_view::npos) break;
        uint64_t length = 0;
        for (size_t i = pos; i < n && data[i] >= '0' && data[i] <= '9'; ++i)
            length = std::min<uint64_t>(length * 10 + static_cast<uint64_t>(data[i] - '0'), n);
        const size_t start = comma + 1;
        if (length > n - start) {
            field(data.substr(start));
            break;
        }
        field(data.substr(start, static_cast<size_t>(length)));
        pos = start + static_cast<size_t>(length) + 1;
    }
}

// --- TSV reading -------------------------------------------------------------------------------

// About how many bytes a line of the input takes with its line break: the average over the
// first held bytes when they end some lines, else the first line's.
uint64_t TsvLineLength(std::string_view first, std::string_view held, std::string_view lineSeparator) {
    const std::string_view sample = held.substr(0, size_t{1} << 16);
    uint64_t ends = 0;
    if (lineSeparator.empty()) {
        ends = std::max(std::count(sample.begin(), sample.end(), '\n'), std::count(sample.begin(), sample.end(), '\r'));
    } else {
        for (size_t at = sample.find(lineSeparator); at != std::string_view::npos;
             at = sample.find(lineSeparator, at + lineSeparator.size()))
            ++ends;
    }
    if (ends > 0) return std::max<uint64_t>(1, sample.size() / ends);
    return first.size() + (lineSeparator.empty() ? 1 : lineSeparator.size());
}

// Whether a list of that many items and item bytes fits one stream with its size header.
bool ListHolds(uint64_t items, uint64_t bytes) {
    return items <= MaxListItems && 4 + 4 * items + bytes <= TVIRTUALLIST::MaxStreamSize;
}

// --- why an import is refused ----------------------------------------------------------------

bool RefuseInput(const std::string& reason) {
    fileio::SetLastError(EILSEQ, reason);
    return false;
}

bool RefuseTooLarge() {
    fileio::SetLastError(EFBIG, "the table would be larger than a table can be");
    return false;
}

// Text holds no byte 0; a file that does near its start is of another kind.
bool HoldsNoText(std::string_view start) { return start.substr(0, 8192).find('\0') != std::string_view::npos; }

std::string FieldCount(uint64_t fields) {
    return fields == 0 ? "no fields" : IntToStr(static_cast<int64_t>(fields)) + (fields == 1 ? " field" : " fields");
}

// Row `row` of the file (its lines counted from 1) has `given` fields where the first has `first`.
bool RefuseRowShape(uint64_t row, uint64_t given, uint64_t first) {
    return RefuseInput("row " + IntToStr(static_cast<int64_t>(row)) + " has " + FieldCount(given) +
                       ", the first row has " + (first == 0 ? std::string("none") : IntToStr(static_cast<int64_t>(first))));
}

// Appends items to a size table and bytes through plain pointers, for loops that copy the
// items byte by byte: Room makes room ahead, and Done leaves the two holding what was written.
class TItemAppender {
public:
    TItemAppender(TSizeVector& sizes, std::string& bytes)
        : Bytes(bytes.data() + bytes.size()), Sizes(sizes.data() + sizes.size()), sizes_(sizes), bytes_(bytes) {}
    // Room for that many more bytes (only those are touched) and items.
    void Room(uint64_t bytes, uint64_t items) {
        if (bytes > static_cast<uint64_t>(bytes_.data() + bytes_.size() - Bytes) ||
            items > static_cast<uint64_t>(sizes_.data() + sizes_.size() - Sizes)) [[unlikely]]
            Grow(bytes, items);
    }
    void Add(std::string_view item) {
        if (!item.empty()) std::memcpy(Bytes, item.data(), item.size());
        Bytes += item.size();
        *Sizes++ = static_cast<uint32_t>(item.size());
    }
    void Empty(uint64_t count) { Sizes = std::fill_n(Sizes, static_cast<size_t>(count), 0u); }
    uint64_t ItemCount() const { return static_cast<uint64_t>(Sizes - sizes_.data()); }
    uint64_t ByteCount() const { return static_cast<uint64_t>(Bytes - bytes_.data()); }
    void Done() {
        sizes_.resize(static_cast<size_t>(ItemCount()));
        bytes_.resize(static_cast<size_t>(ByteCount()));
    }

    char* Bytes;      // where the next item's bytes go
    uint32_t* Sizes;  // and its size

private:
    [[gnu::noinline]] void Grow(uint64_t bytes, uint64_t items) {
        const size_t used = static_cast<size_t>(ByteCount()), count = static_cast<size_t>(ItemCount());
        if (used + bytes > bytes_.size()) bytes_.resize(static_cast<size_t>(used + bytes));
        if (count + items > sizes_.size()) {
            // The reserved sizes at once; past them, half as many again.
            size_t want = std::max<size_t>(static_cast<size_t>(count + items), sizes_.capacity());
            if (want == sizes_.size()) want += want / 2;
            sizes_.resize(want);
        }
        Bytes = bytes_.data() + used;
        Sizes = sizes_.data() + count;
    }

    TSizeVector& sizes_;
    std::string& bytes_;
};

// Where the cells of a TSV scan go: the items, and the counts of the measured columns' small
// widths (null for the other columns) taken from the sums of their bytes' advances; a cell
// whose width is not small, or whose text is cut for its width, goes to wide(column, text).
template <class Wide>
struct TTsvCells {
    TItemAppender& Items;
    uint64_t Columns;
    const uint8_t* Advance;
    uint32_t* const* Counts;
    int32_t Small;
    size_t Limit;  // texts longer than this are cut for their widths
    Wide&& WideCell;
    uint64_t& Block;  // set to the bytes of each block before it is scanned
};

// Splits the lines left in the reader with their fields, as TTsvLineReader and SplitTsvFields
// split them, in one pass over their bytes, for a field separator of one byte and a line
// separator of one byte or none (the default line break: CR, LF or CR LF). Room is made for
// each block's bytes in the items (cells.Block says how many); each line's first
// cells.Columns fields are copied into them as their widths are counted, its later fields
// only counted; then line(fields) ends it, and answers False to stop (the result is then
// False).
template <class Wide, class Line>
bool ScanTsvRows(TTsvLineReader& lines, uint8_t fieldByte, std::string_view lineSeparator, TTsvCells<Wide>& cells,
                 Line&& line) {
    // 1: the field separator; 2: a line's end; 3: a CR of the default line break. A byte that
    // is both separators ends lines, since lines are split first.
    std::array<uint8_t, 256> kind{};
    kind[fieldByte] = 1;
    const bool breaks = lineSeparator.empty();
    if (breaks) {
        kind['\n'] = 2;
        kind['\r'] = 3;
    } else {
        kind[static_cast<uint8_t>(lineSeparator[0])] = 2;
    }
    // What a byte adds to the width of its text, or -1 for a separator: one look-up a byte.
    std::array<int16_t, 256> step{};
    for (size_t b = 0; b < 256; ++b) step[b] = kind[b] ? int16_t{-1} : int16_t{cells.Advance[b]};
    TItemAppender& items = cells.Items;
    bool afterSeparator = lines.AfterLineSeparator();
    // The held bytes are taken a window at a time, so that the room made for the cells
    // stays near what they take (data held whole is one large block).
    constexpr size_t kWindow = size_t{1} << 20;
    size_t window = kWindow;
    for (;;) {
        const std::string_view held = lines.Held();
        const bool beyond = held.size() > window;  // held bytes after the window
        const bool last = !beyond && lines.Exhausted();
        const uint8_t* const base = reinterpret_cast<const uint8_t*>(held.data());
        const uint8_t* const heldEnd = base + held.size();
        const uint8_t* const windowEnd = beyond ? base + window : heldEnd;
        const uint8_t* end = windowEnd;
        if (!last) {
            // The lines that end in the window; a CR at the end of the held bytes may begin
            // a CR LF.
            while (end > base && kind[end[-1]] < 2) --end;
            if (end == heldEnd && end > base && kind[end[-1]] == 3)
                for (--end; end > base && kind[end[-1]] < 2;) --end;
            if (end == base) {
                // No line ends in the window: a wider one, or more of the file.
                if (beyond)
                    window *= 2;
                else
                    lines.ReadMore();
                continue;
            }
        }
        window = kWindow;
        cells.Block = static_cast<uint64_t>(end - base);
        items.Room(cells.Block, 0);
        const uint8_t* p = base;
        auto scanLine = [&](auto bounded) {
            uint64_t k = 0;
            char* o = items.Bytes;
            uint32_t* z = items.Sizes;
            if (p < end && kind[*p] < 2) {
                for (;;) {
                    if (k < cells.Columns) {
                        uint64_t sum = 0;
                        size_t length = 0;
                        for (; !bounded || p + length < end; ++length) {
                            const uint8_t b = p[length];
                            const int16_t add = step[b];
                            if (add < 0) break;
                            o[length] = static_cast<char>(b);
                            sum += static_cast<uint64_t>(add);
                        }
                        *z++ = static_cast<uint32_t>(length);
                        if (uint32_t* const small = cells.Counts[k]) {
                            if (sum < static_cast<uint64_t>(cells.Small) && length <= cells.Limit)
                                ++small[sum];
                            else
                                cells.WideCell(k, std::string_view(o, length));
                        }
                        p += length;
                        o += length;
                    } else {
                        while ((!bounded || p < end) && step[*p] >= 0) ++p;
                    }
                    ++k;
                    if (p == end || kind[*p] != 1) break;
                    ++p;
                }
            }
            items.Bytes = o;
            items.Sizes = z;
            if (p < end) {
                p += kind[*p] == 3 && p + 1 < heldEnd && p[1] == '\n' ? 2 : 1;
                afterSeparator = true;
            } else {
                afterSeparator = false;
            }
            return line(k);
        };
        // Only after the last line's end must a scan watch for the end of the bytes.
        const bool ended = end > base && kind[end[-1]] >= 2;
        // A final separator leaves one more, empty line.
        while (p < end || (last && !breaks && afterSeparator)) {
            const bool going = ended ? scanLine(std::false_type()) : scanLine(std::true_type());
            if (!going) return false;
        }
        lines.Take(static_cast<size_t>(p - base), afterSeparator);
        if (last) return true;
        if (!beyond) lines.ReadMore();
    }
}

}  // namespace

// The items of the list an import builds before they replace the table's: their sizes and
// their bytes end to end, in the form the list keeps them, so that it takes them without a
// copy. The automatic widths are counted as the cells are added.
struct TMOXDBEDIT::TImportedItems {
    TSizeVector Sizes;
    std::string Bytes;
    // Where each column's name item starts in Bytes (its width and type items follow it),
    // and whether the column's width is automatic and measured on its stored texts.
    std::vector<uint64_t> NameAt;
    std::vector<char> Measured;
    uint64_t CellsAt = 0;  // where the first cell starts
    // The measured columns' widths, counted as their cells are added; none for a table too
    // wide for the tally's arrays, whose cells are measured once they are all there.
    std::unique_ptr<TWidthTally> Tally;
    int32_t EmptyWidth = 0;

    // Every item comes from an input or a list below 2^31 bytes, so its size fits 32 bits.
    void Add(std::string_view item) {
        Sizes.push_back(static_cast<uint32_t>(item.size()));
        Bytes.append(item.data(), item.size());
    }
    bool Tallied(uint64_t column) const { return Tally && Measured[static_cast<size_t>(column)]; }
    // Counts the width of a cell of the column when its column is tallied.
    void CountCell(uint64_t column, std::string_view cell) {
        if (Tallied(column)) Tally->Count(static_cast<size_t>(column), Tally->Width(cell));
    }
    void AddCell(uint64_t column, std::string_view cell) {
        Add(cell);
        CountCell(column, cell);
    }
    // Empty cells in the columns from first on.
    void AddEmptyCells(uint64_t first, uint64_t count) {
        Sizes.insert(Sizes.end(), static_cast<size_t>(count), 0);
        CountEmpty(first, first + count);
    }
    void CountEmpty(uint64_t first, uint64_t end) {
        if (!Tally) return;
        for (uint64_t c = first; c < end; ++c)
            if (Measured[static_cast<size_t>(c)]) Tally->Count(static_cast<size_t>(c), EmptyWidth);
    }
    // Whether the list, with that many more items and bytes, stays within one stream.
    bool Fits(uint64_t moreItems, uint64_t moreBytes) const {
        return ListHolds(Sizes.size() + moreItems, Bytes.size() + moreBytes);
    }
    std::string_view Name(uint64_t column) const {
        return std::string_view(Bytes).substr(static_cast<size_t>(NameAt[static_cast<size_t>(column)]),
                                              Sizes[static_cast<size_t>(DbColumnNameItem(static_cast<int64_t>(column)))]);
    }
    int32_t StoredWidth(uint64_t column) const {
        const size_t name = static_cast<size_t>(DbColumnNameItem(static_cast<int64_t>(column)));
        if (Sizes[name + 1] != 4) return 0;
        // Little-endian, as StoreWidth writes it.
        const auto* p = reinterpret_cast<const uint8_t*>(Bytes.data() + NameAt[static_cast<size_t>(column)] + Sizes[name]);
        return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                    (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
    }
    void StoreWidth(uint64_t column, int32_t width) {
        const size_t name = static_cast<size_t>(DbColumnNameItem(static_cast<int64_t>(column)));
        const std::string bytes = Le32Bytes(width);
        std::memcpy(Bytes.data() + NameAt[static_cast<size_t>(column)] + Sizes[name], bytes.data(), 4);
    }
};

// An export's text as it is made: appended to Text and, with a file, handed over whenever a
// piece is full, so that the file's text never stands whole in memory.
struct TMOXDBEDIT::TExportSink {
    static constexpr size_t kPiece = size_t{4} << 20;

    std::string Text;
    WholeFileWriter* File = nullptr;

    // Room for the text: all of it for a string, a piece and a cell or two for a file.
    void Reserve(uint64_t estimate) {
        Text.reserve(static_cast<size_t>(File ? std::min<uint64_t>(estimate, kPiece + (kPiece >> 4)) : estimate));
    }
    // Called between cells: a full piece goes to the file.
    bool Pass() { return !File || Text.size() < kPiece || Spill(); }
    // A large value goes to the file as it stands, without a copy.
    bool Append(std::string_view text) {
        if (File && text.size() >= kPiece) return Spill() && File->Write(text);
        Text.append(text.data(), text.size());
        return true;
    }
    // count times the same text, a piece at a time.
    bool Repeat(std::string_view text, uint64_t count) {
        if (text.empty() || count == 0) return true;
        const uint64_t perPiece = std::max<uint64_t>(1, kPiece / text.size());
        std::string block;
        for (uint64_t i = 0; i < std::min(count, perPiece); ++i) block.append(text.data(), text.size());
        const uint64_t blockCount = block.size() / text.size();
        for (; count >= blockCount; count -= blockCount)
            if (!Append(block) || !Pass()) return false;
        for (; count > 0; --count) Text.append(text.data(), text.size());
        return Pass();
    }
    // The rest of the text goes to the file, which then takes its place.
    bool Finish() { return !File || ((Text.empty() || Spill()) && File->Commit()); }

private:
    bool Spill() {
        const bool ok = File->Write(Text);
        Text.clear();
        return ok;
    }
};

// --- helpers -------------------------------------------------------------------------------------

void TMOXDBEDIT::StartImportedWidths(TImportedItems& items, uint64_t columns, uint64_t cellBytes) {
    items.NameAt.assign(static_cast<size_t>(columns), 0);
    items.Measured.assign(static_cast<size_t>(columns), 0);
    uint64_t offset = 0, measured = 0;
    for (uint64_t i = 0; i < DbHeaderItems; ++i) offset += items.Sizes[static_cast<size_t>(i)];
    for (uint64_t c = 0; c < columns; ++c) {
        const size_t name = static_cast<size_t>(DbColumnNameItem(static_cast<int64_t>(c)));
        items.NameAt[static_cast<size_t>(c)] = offset;
        const uint64_t typeAt = offset + items.Sizes[name] + items.Sizes[name + 1];
        const bool interpret = items.Sizes[name + 2] > 0 && static_cast<uint8_t>(items.Bytes[typeAt]) == ColumnInterpret;
        // Automatic columns that show their stored texts; the rest are measured in the list.
        const bool wanted = items.StoredWidth(c) < 0 && (Header.DeveloperMode == 1 || !interpret);
        items.Measured[static_cast<size_t>(c)] = wanted;
        measured += wanted;
        offset = typeAt + items.Sizes[name + 2];
    }
    items.CellsAt = offset;
    // The tally's arrays must stay small beside the cells: a wider table is measured at the end.
    const uint64_t tallyBytes = measured * TWidthTally::Small * sizeof(uint32_t);
    if (tallyBytes > std::max<uint64_t>(uint64_t{1} << 20, cellBytes / 8)) return;
    items.Tally = std::make_unique<TWidthTally>(Header.TableFontRecord, Header.MaxCellCharacters, items.Measured);
    items.EmptyWidth = items.Tally->Width("");
    for (uint64_t c = 0; c < columns; ++c) items.CountCell(c, items.Name(c));
}

void TMOXDBEDIT::MeasureImportedItems(TImportedItems& items, uint64_t columns, uint64_t rows,
                                      std::vector<TColumnWidths>& measures) {
    measures.assign(static_cast<size_t>(columns), TColumnWidths());
    if (items.Tally) {
        for (uint64_t c = 0; c < columns; ++c)
            if (items.Measured[static_cast<size_t>(c)]) items.Tally->Finish(static_cast<size_t>(c), measures[static_cast<size_t>(c)]);
    } else {
        // A table too wide for the tally: one pass over the new cells.
        auto name = [&](int32_t c) { return std::string(items.Name(static_cast<uint64_t>(c))); };
        const uint64_t firstCell = DbHeaderItems + 3 * columns;
        auto cells = [&](const std::function<void(std::string_view)>& visit) {
            uint64_t at = items.CellsAt;
            for (uint64_t i = firstCell; i < firstCell + rows * columns; ++i) {
                const uint32_t size = items.Sizes[static_cast<size_t>(i)];
                visit(std::string_view(items.Bytes.data() + at, size));
                at += size;
            }
            return true;
        };
        CountStoredWidths(items.Measured, static_cast<int64_t>(rows), name, cells, measures);
    }
    for (uint64_t c = 0; c < columns; ++c)
        if (items.Measured[static_cast<size_t>(c)])
            items.StoreWidth(c, -MeasuredWidth(measures[static_cast<size_t>(c)]));
}

void TMOXDBEDIT::AdoptListHeader() {
    ReadDbHeader(Header, *ItemList);
    RowTotal = DbRowCount(ItemList->GetCOUNT(), Header.ColumnsCount);
    InvalidateWidthCache();
    RenderComment(Header.Comment, CommentBitmap);
}

bool TMOXDBEDIT::IsOwnDatabaseFile(const std::string& fileName) {
    const std::string own = ItemList->GetFileName();
    if (own.empty() || fileName.empty()) return false;
    // Two names of one file (links, other spellings) are one file; a file not yet written
    // is known by its name alone.
    if (FileExists(own) && FileExists(fileName)) return fileid::SameFile(own, fileName);
    return ExpandFileName(own) == ExpandFileName(fileName);
}

bool TMOXDBEDIT::BeginImportedItems(TImportedItems& items, uint64_t columns, bool keepColumns,
                                    const std::vector<std::string_view>& names, uint64_t cellBytes) {
    if (!ItemList->HasStream() || ItemList->GetCOUNT() < DbHeaderItems) return false;
    if (columns > Int32Max || DbHeaderItems + 3 * columns > MaxListItems) return RefuseTooLarge();
    const uint64_t kept = keepColumns ? std::min<uint64_t>(static_cast<uint64_t>(std::max(Header.ColumnsCount, 0)), columns) : 0;
    // Room for the header items, the column items and the cells, so that nothing grows.
    const uint64_t firstCell = DbHeaderItems + 3 * kept;
    if (firstCell > ItemList->GetCOUNT()) return false;
    uint64_t bytes = cellBytes + 21 * columns;
    for (uint64_t i = 0; i < firstCell; ++i) bytes += ItemList->GetItemSize(static_cast<uint32_t>(i));
    if (bytes > TVIRTUALLIST::MaxStreamSize) return RefuseTooLarge();
    items.Bytes.reserve(static_cast<size_t>(bytes));
    items.Sizes.reserve(static_cast<size_t>(DbHeaderItems + 3 * columns));
    // The buffers become the table's: the pages they fill are taken large where they can be.
    AdviseLargePages(items.Bytes.data(), items.Bytes.capacity());

    std::string item;
    for (uint32_t i = 0; i < DbHeaderItems; ++i) {
        if (!ItemList->GETITEM(i, item)) return false;
        if (i == dbiColumnsCount) item = Le32Bytes(static_cast<int32_t>(columns));
        items.Add(item);
    }
    for (uint64_t c = 0; c < columns; ++c) {
        if (c < kept) {
            if (c < names.size()) {
                items.Add(names[static_cast<size_t>(c)]);
            } else {
                if (!ItemList->GETITEM(static_cast<uint32_t>(DbColumnNameItem(c)), item)) return false;
                items.Add(item);
            }
            for (const uint64_t index : {DbColumnWidthItem(c), DbColumnTypeItem(c)}) {
                if (!ItemList->GETITEM(static_cast<uint32_t>(index), item)) return false;
                items.Add(item);
            }
        } else {
            if (c < names.size())
                items.Add(names[static_cast<size_t>(c)]);
            else
                items.Add("COLUMN" + IntToStr(static_cast<int64_t>(c)));
            items.Add(Le32Bytes(-1));  // automatic, measured as the cells come
            items.Add(std::string(1, static_cast<char>(ColumnAsIs)));
        }
    }
    if (!items.Fits(0, 0)) return RefuseTooLarge();
    StartImportedWidths(items, columns, cellBytes);
    return true;
}

bool TMOXDBEDIT::FinishImportedItems(TImportedItems& items, uint64_t columns, uint64_t rows) {
    if (columns > Int32Max || rows > Int32Max || !items.Fits(0, 0) ||
        items.Sizes.size() != DbHeaderItems + 3 * columns + rows * columns)
        return false;
    // The automatic widths are written into the new items, so that the list takes every item
    // once; the measures then serve the later changes.
    std::vector<TColumnWidths> measures;
    MeasureImportedItems(items, columns, rows, measures);
    // The new items, the measured widths and the write-back are one operation: a failure
    // leaves the table and its file as they were.
    return RunOperation(true, [&] {
        InvalidateWidthCache();
        const bool replaced = ItemList->ReplaceAllItems(std::move(items.Sizes), std::move(items.Bytes));
        // The list holds the items now (or refused them and is as it was): let go of ours.
        std::string().swap(items.Bytes);
        TSizeVector().swap(items.Sizes);
        if (!replaced) return false;
        Header.ColumnsCount = static_cast<int32_t>(columns);
        RowTotal = static_cast<int32_t>(rows);
        Widths = std::move(measures);
        WidthShape = ListShape();
        // Formula columns (and width items of another size) are measured in the list.
        for (int32_t c = 0; c < Header.ColumnsCount; ++c)
            if (!Widths[static_cast<size_t>(c)].Built && !RefreshAutoWidths(c)) return false;
        return true;
    });
}

template <class Visit>
bool TMOXDBEDIT::VisitShownCells(Visit&& visit) {
    const int32_t columns = Header.ColumnsCount;
    if (columns <= 0 || RowTotal <= 0) return true;
    const uint64_t first = DbCellItem(0, 0, columns);
    const uint64_t count = static_cast<uint64_t>(RowTotal) * static_cast<uint64_t>(columns);
    if (first + count > ItemList->GetCOUNT()) return false;
    TLookupScope lookups(*this);  // one dependency list and one value per priority entry for every row
    std::vector<uint8_t> stored(static_cast<size_t>(columns));
    for (int32_t c = 0; c < columns; ++c) stored[static_cast<size_t>(c)] = ColumnShowsStoredText(c);
    int32_t row = 0, column = 0;
    std::string shown;
    return ItemList->VisitItems(static_cast<uint32_t>(first), static_cast<uint32_t>(count),
                                [&](uint32_t, std::string_view bytes) {
                                    bool ok;
                                    if (stored[static_cast<size_t>(column)]) {
                                        ok = visit(row, column, bytes);
                                    } else {
                                        shown = GetCell(row, column);
                                        ok = visit(row, column, std::string_view(shown));
                                    }
                                    if (++column == columns) {
                                        column = 0;
                                        ++row;
                                    }
                                    return ok;
                                });
}

uint64_t TMOXDBEDIT::StoredCellBytes() {
    const uint64_t first = DbCellItem(0, 0, Header.ColumnsCount);
    const uint64_t total = ItemList->GetMemorySize();
    uint64_t before = 4 + 4 * static_cast<uint64_t>(ItemList->GetCOUNT());
    for (uint64_t i = 0; i < first && i < ItemList->GetCOUNT(); ++i)
        before += ItemList->GetItemSize(static_cast<uint32_t>(i));
    return total > before ? total - before : 0;
}

// --- TSV and HTML --------------------------------------------------------------------------------

bool TMOXDBEDIT::BuildTSVText(TExportSink& out, const std::string& fieldSeparator, const std::string& lineSeparator,
                              bool namesFirstRow) {
    // A table read through a stale picture of its file exports nothing (not even its names).
    if (!ItemList->ReadsAsLeft()) return false;
    std::string field = fieldSeparator, line = lineSeparator;
    DefaultSeparators(field, line);
    const int32_t columns = Header.ColumnsCount;
    const uint64_t rows = static_cast<uint64_t>(std::max(RowTotal, 0));
    out.Reserve(StoredCellBytes() + rows * (line.size() + std::max(columns, 0) * field.size()));
    std::string& text = out.Text;
    if (namesFirstRow) {
        for (int32_t c = 0; c < columns; ++c) {
            if (c > 0) text += field;
            if (!out.Append(GetCell(-1, c)) || !out.Pass()) return false;
        }
        if (RowTotal > 0) text += line;
    }
    // Rows without columns are empty lines.
    if (columns <= 0) return rows < 2 || out.Repeat(line, rows - 1);
    return VisitShownCells([&](int32_t row, int32_t column, std::string_view value) {
        if (column > 0)
            text += field;
        else if (row > 0)
            text += line;
        return out.Append(value) && out.Pass();
    });
}

bool TMOXDBEDIT::BuildHTMLText(TExportSink& out, bool namesFirstRow) {
    if (!ItemList->ReadsAsLeft()) return false;
    const int32_t columns = Header.ColumnsCount;
    const uint64_t rows = static_cast<uint64_t>(std::max(RowTotal, 0));
    // Each cell takes its tags and a line break beside its text, each row two lines more; a
    // table without columns shows no rows.
    out.Reserve(columns > 0 ? StoredCellBytes() + rows * (12 + 10 * static_cast<uint64_t>(columns)) + 256 : 256);
    std::string& text = out.Text;
    auto line = [&text](std::string_view part) {
        text += part;
        text += LineEnding;
    };
    auto cellLine = [&](std::string_view open, std::string_view value, std::string_view close) {
        text += open;
        if (!HoldsAngleBracket(value)) {
            if (!out.Append(value)) return false;
        } else {
            std::string escaped(value);
            EscapeHTML(escaped);
            if (!out.Append(escaped)) return false;
        }
        text += close;
        text += LineEnding;
        return out.Pass();
    };
    line("<!DOCTYPE html>");
    line("<html>");
    line("<style>table, th, td {border:" + IntToStr(GetLINETHICKNESS()) + "px solid;}</style>");
    line("<body>");
    if (columns > 0) {
        line("<table>");
        if (namesFirstRow) {
            line("<tr>");
            for (int32_t c = 0; c < columns; ++c)
                if (!cellLine("<th>", GetCell(-1, c), "</th>")) return false;
            line("</tr>");
        }
        const bool visited = VisitShownCells([&](int32_t, int32_t column, std::string_view value) {
            if (column == 0) line("<tr>");
            const bool ok = cellLine("<td>", value, "</td>");
            if (column == columns - 1) line("</tr>");
            return ok;
        });
        if (!visited) return false;
        line("</table>");
    }
    line("</body>");
    line("</html>");
    return true;
}

void TMOXDBEDIT::ExportTSVToStream(TMemoryStream& stream, const std::string& fieldSeparator,
                                   const std::string& lineSeparator, bool namesFirstRow) {
    try {
        TExportSink out;
        if (!BuildTSVText(out, fieldSeparator, lineSeparator, namesFirstRow)) out.Text.clear();
        ReplaceStreamContent(stream, out.Text);
    } catch (...) {
        stream.Clear();
    }
}

void TMOXDBEDIT::ExportHTMLToStream(TMemoryStream& stream, bool namesFirstRow) {
    try {
        TExportSink out;
        if (!BuildHTMLText(out, namesFirstRow)) out.Text.clear();
        ReplaceStreamContent(stream, out.Text);
    } catch (...) {
        stream.Clear();
    }
}

bool TMOXDBEDIT::ExportToFile(const std::string& fileName, const std::string& fieldSeparator,
                              const std::string& lineSeparator, bool namesFirstRow, FILEFORMATS format) {
    try {
        if (format != TSV && format != HTML) return false;
        if (IsOwnDatabaseFile(fileName)) return false;
        // The text goes to the file as it is made; the old file stays until the last piece is
        // written, and a failure on the way leaves nothing of the new one.
        WholeFileWriter file;
        if (!file.Open(fileName)) return false;
        TExportSink out;
        out.File = &file;
        const bool built = format == TSV ? BuildTSVText(out, fieldSeparator, lineSeparator, namesFirstRow)
                                         : BuildHTMLText(out, namesFirstRow);
        return built && out.Finish();
    } catch (...) {
        return false;
    }
}

bool TMOXDBEDIT::ImportTSVText(std::string_view data, const std::string& fieldSeparator,
                               const std::string& lineSeparator, bool namesFirstRow) {
    if (data.size() > MaxImportBytes) return RefuseTooLarge();
    TTsvLineReader lines(data, lineSeparator);
    return ImportTSVLines(lines, fieldSeparator, lineSeparator, namesFirstRow, false);
}

bool TMOXDBEDIT::ImportTSVLines(TTsvLineReader& lines, const std::string& fieldSeparator,
                                const std::string& lineSeparator, bool namesFirstRow, bool rectangular) {
    std::string field = fieldSeparator;
    DefaultFieldSeparator(field);
    std::string_view line;
    if (!lines.Next(line)) return RefuseInput("it is empty");
    std::vector<std::string_view> fields;
    SplitTsvFields(line, field, fields);
    const size_t firstFields = fields.size();
    // Said instead of a row's shape when the input is refused for it.
    const bool noText = HoldsNoText(line) || HoldsNoText(lines.Held());
    // One column more than the first line has field separators: its fields, or one column
    // for an empty first line.
    const uint64_t columns = line.empty() ? 1 : firstFields;
    TImportedItems items;
    static const std::vector<std::string_view> noNames;
    if (!BeginImportedItems(items, columns, true, namesFirstRow ? fields : noNames, line.size() + lines.Remaining()))
        return false;

    // Room for the sizes of rows as long as those held over the rest of the input, an eighth
    // to spare; a row of the same field count takes at least one byte per column.
    {
        const uint64_t rest = lines.Remaining() + line.size();
        const uint64_t rowBytes = TsvLineLength(line, lines.Held(), lineSeparator);
        const uint64_t rows = (rest / rowBytes + 1) * 9 / 8 + 1;
        const uint64_t cells = std::min(rows * columns, rest + 2 * columns);
        items.Sizes.reserve(static_cast<size_t>(std::min(items.Sizes.size() + cells, MaxListItems)));
        AdviseLargePages(items.Sizes.data(), items.Sizes.capacity() * sizeof(uint32_t));
    }
    TItemAppender out(items.Sizes, items.Bytes);
    // A line with fewer fields leaves the rest of its row as it was, or empty in a new row.
    const uint64_t keptColumns = std::min<uint64_t>(static_cast<uint64_t>(std::max(Header.ColumnsCount, 0)), columns);
    const uint64_t keptRows = static_cast<uint64_t>(std::max(RowTotal, 0));
    TWidthTally* const tally = items.Tally.get();
    uint64_t rows = 0;
    uint64_t scanBlock = 0;  // the bytes of the block a scan is in, which keep their room
    // The row's first fields (given) are in; the rest of its cells follow, and room is made
    // for the next row's.
    auto endRow = [&](uint64_t given) {
        if (rectangular && given != firstFields) {
            if (noText) return RefuseInput("it is not a text file: it holds zero bytes");
            return RefuseRowShape(rows + (namesFirstRow ? 2 : 1), given, firstFields);
        }
        const uint64_t c0 = std::min(given, columns);
        if (!ListHolds(out.ItemCount() - c0 + columns, out.ByteCount())) return RefuseTooLarge();
        uint64_t c = c0;
        if (rows < keptRows) {
            for (; c < keptColumns; ++c) {
                const std::string old = GetRawCell(static_cast<int32_t>(rows), static_cast<int32_t>(c));
                out.Room(old.size() + scanBlock, 0);
                out.Add(old);
                items.CountCell(c, old);
            }
        }
        out.Empty(columns - c);
        items.CountEmpty(c, columns);
        ++rows;
        out.Room(0, columns);
        return true;
    };
    // A line split into its fields.
    auto addFields = [&](std::string_view text) {
        out.Room(text.size(), 0);
        for (uint64_t c = 0; c < columns && c < fields.size(); ++c) {
            out.Add(fields[static_cast<size_t>(c)]);
            items.CountCell(c, fields[static_cast<size_t>(c)]);
        }
        return endRow(fields.size());
    };
    out.Room(0, columns);
    if (!namesFirstRow && !addFields(line)) return false;
    // The counts of the small widths of each measured column, null for the others.
    std::vector<uint32_t*> counts(static_cast<size_t>(columns), nullptr);
    for (uint64_t c = 0; c < columns; ++c)
        if (items.Tallied(c)) counts[static_cast<size_t>(c)] = tally->SmallCounts(static_cast<size_t>(c));
    static const std::array<uint8_t, 256> noAdvances{};
    auto wide = [&](uint64_t c, std::string_view text) { items.CountCell(c, text); };
    TTsvCells<decltype(wide)&> cells{out,
                                     columns,
                                     tally ? tally->Advances() : noAdvances.data(),
                                     counts.data(),
                                     TWidthTally::Small,
                                     Header.MaxCellCharacters >= 0 ? static_cast<size_t>(Header.MaxCellCharacters) : SIZE_MAX,
                                     wide,
                                     scanBlock};
    if (field.size() == 1 && lineSeparator.size() <= 1) {
        // The common separators: the rest is split in one pass over its bytes, each cell
        // copied and measured as it passes.
        if (!ScanTsvRows(lines, static_cast<uint8_t>(field[0]), lineSeparator, cells, endRow)) return false;
    } else {
        while (lines.Next(line)) {
            SplitTsvFields(line, field, fields);
            if (!addFields(line)) return false;
        }
    }
    if (lines.Failed()) return false;
    out.Done();
    // The names are in the items: the fields of a wide line go before the list takes them.
    std::vector<std::string_view>().swap(fields);
    return FinishImportedItems(items, columns, rows);
}

bool TMOXDBEDIT::ImportHTMLText(std::string& document, bool namesFirstRow) {
    if (document.size() > MaxImportBytes) return RefuseTooLarge();
    THtmlTable table;
    {
        JoinTrimmedLines(document);
        if (!HasFoldedAt(document, 0, "<!doctype html>") && !HasFoldedAt(document, 0, "<!doctype html "))
            return RefuseInput("it is not an HTML document: it does not begin with <!DOCTYPE html>");
        size_t start = FindTag(document, "<table>", 0);
        if (start == std::string::npos) start = FindTag(document, "<table ", 0);
        if (start == std::string::npos) return RefuseInput("the document holds no table");
        // From here on the document is taken: a table element without its end is an empty table.
        const size_t open = document.find('>', start + 6);
        const size_t end = open == std::string::npos ? open : FindTag(document, "</table>", open + 1);
        if (end != std::string::npos)
            ReadHtmlTable(std::string_view(document).substr(open + 1, end - open - 1), namesFirstRow, table);
    }
    const uint64_t columns = table.Columns, rows = table.RowCells.size();
    if (columns > Int32Max || rows > Int32Max || DbHeaderItems + 3 * columns + rows * columns > MaxListItems)
        return RefuseTooLarge();
    TImportedItems items;
    std::vector<std::string_view> names;
    size_t at = 0;
    for (size_t k = 0; k < table.Names; ++k) {
        names.push_back(std::string_view(table.Pool).substr(at, table.Sizes[k]));
        at += table.Sizes[k];
    }
    if (!BeginImportedItems(items, columns, false, names, table.Pool.size())) return false;
    items.Sizes.reserve(static_cast<size_t>(DbHeaderItems + 3 * columns + rows * columns));
    AdviseLargePages(items.Sizes.data(), items.Sizes.capacity() * sizeof(uint32_t));
    size_t cell = table.Names;
    for (const uint32_t given : table.RowCells) {
        for (uint32_t c = 0; c < given; ++c, ++cell) {
            items.AddCell(c, std::string_view(table.Pool).substr(at, table.Sizes[cell]));
            at += table.Sizes[cell];
        }
        items.AddEmptyCells(given, columns - given);
    }
    if (!items.Fits(0, 0)) return RefuseTooLarge();
    table = THtmlTable();
    std::string().swap(document);
    return FinishImportedItems(items, columns, rows);
}

bool TMOXDBEDIT::ImportTSVFromStream(TMemoryStream& stream, const std::string& fieldSeparator,
                                     const std::string& lineSeparator, bool namesFirstRow) {
    try {
        return ImportTSVText(ViewOf(stream), fieldSeparator, lineSeparator, namesFirstRow);
    } catch (const std::bad_alloc&) {
        fileio::SetLastError(ENOMEM);
    } catch (...) {
    }
    return false;
}

bool TMOXDBEDIT::ImportHTMLFromStream(TMemoryStream& stream, bool namesFirstRow) {
    try {
        std::string document(ViewOf(stream));
        return ImportHTMLText(document, namesFirstRow);
    } catch (const std::bad_alloc&) {
        fileio::SetLastError(ENOMEM);
    } catch (...) {
    }
    return false;
}

bool TMOXDBEDIT::ImportFromFile(const std::string& fileName, const std::string& fieldSeparator,
                                const std::string& lineSeparator, bool namesFirstRow, FILEFORMATS format) {
    try {
        if (format != TSV && format != HTML) {
            fileio::SetLastError(EINVAL);
            return false;
        }
        if (format == HTML) {
            std::string bytes;
            return ReadImportFile(fileName, bytes) && ImportHTMLText(bytes, namesFirstRow);
        }
        // The file is read in blocks as its lines are taken, and every line must have the
        // first line's field count: the table changes only after the last one.
        TTsvLineReader lines(lineSeparator);
        return lines.OpenFile(fileName) && ImportTSVLines(lines, fieldSeparator, lineSeparator, namesFirstRow, true);
    } catch (const std::bad_alloc&) {
        fileio::SetLastError(ENOMEM);
    } catch (...) {
    }
    return false;
}

// --- directory form ------------------------------------------------------------------------------

bool TMOXDBEDIT::ExportToDirectory(const std::string& directory) {
    try {
        std::string dir = directory;
        EnsureTrailingSlash(dir);
        // The export writes the files 0 .. COUNT - 1; the table's own file must not be one of them.
        const std::string own = ExtractFileName(ItemList->GetFileName());
        const bool decimal = !own.empty() && own.size() <= 10 && (own == "0" || own[0] != '0') &&
                             own.find_first_not_of("0123456789") == std::string::npos;
        if (decimal && std::stoull(own) < ItemList->GetCOUNT() && IsOwnDatabaseFile(dir + own)) return false;
        return ItemList->ExportToDirectory(directory);
    } catch (...) {
        return false;
    }
}

bool TMOXDBEDIT::ImportFromDirectory(const std::string& directory) {
    try {
        std::string dir = directory;
        EnsureTrailingSlash(dir);
        if (!DirectoryExists(dir)) {
            if (FileSizeOf(directory) < 0) {
                fileio::SetLastError(ENOENT);
                return false;
            }
            fileio::SetLastError(ENOTDIR, "it is not a directory");
            return false;
        }
        if (!ItemList->HasStream()) return false;
        // The files 0, 1, 2, ... up to the first gap must be regular files that fit one list.
        uint64_t total = 4;
        uint64_t files = 0;
        for (;; ++files) {
            const std::string name = dir + IntToStr(static_cast<int64_t>(files));
            const int64_t size = FileSizeOf(name);
            if (size < 0) break;
            if (!IsRegularFile(name))
                return RefuseInput("its item " + IntToStr(static_cast<int64_t>(files)) + " is not a regular file");
            total += 4 + static_cast<uint64_t>(size);
            if (total > TVIRTUALLIST::MaxStreamSize) return RefuseTooLarge();
        }
        if (files == 0) return RefuseInput("it holds no item files (named 0, 1, 2 and so on)");
        if (files < DbHeaderItems)
            return RefuseInput("it holds the item files 0 to " + IntToStr(static_cast<int64_t>(files - 1)) +
                               ", fewer than the " + IntToStr(DbHeaderItems) + " of a table's header");
        // Read into a list of its own first, so that the table stays whole unless the
        // directory holds a whole table: the header items and a column count that fits.
        TVIRTUALLIST incoming;
        if (!incoming.ImportFromDirectory(dir)) return false;
        const uint32_t count = incoming.GetCOUNT();
        int32_t columns = -1;
        if (count < DbHeaderItems) return RefuseNotATable(count);
        if (!incoming.GETITEM(dbiColumnsCount, columns) || columns < 0 ||
            DbHeaderItems + 3 * static_cast<uint64_t>(columns) > count)
            return RefuseInput("its column count (item " + IntToStr(dbiColumnsCount) + ") does not fit its items");
        TSizeVector sizes(count);
        std::string bytes;
        for (uint32_t i = 0; i < count; ++i) sizes[i] = incoming.GetItemSize(i);
        if (!incoming.VisitItems(0, count, [&](uint32_t, std::string_view item) {
                bytes.append(item);
                return true;
            }))
            return false;
        // All items at once, written back with the list: the table and its file change together.
        return RunOperation(true, [&] {
            InvalidateWidthCache();
            if (!ItemList->ReplaceAllItems(std::move(sizes), std::move(bytes))) return false;
            AdoptListHeader();
            return true;
        });
    } catch (...) {
        return false;
    }
}

// --- cell files, row data and line values ----------------------------------------------------------

bool TMOXDBEDIT::ExportCellToFile(int32_t row, int32_t column, const std::string& fileName) {
    if (row < 0 || row >= RowTotal || column < 0 || column >= Header.ColumnsCount) return false;
    try {
        if (IsOwnDatabaseFile(fileName)) return false;
        const uint64_t index = DbCellItem(row, column, Header.ColumnsCount);
        std::string bytes;
        if (index >= ItemList->GetCOUNT() || !ItemList->GETITEM(static_cast<uint32_t>(index), bytes)) return false;
        return WriteFileAtomically(fileName, bytes);
    } catch (...) {
        return false;
    }
}

bool TMOXDBEDIT::ImportCellFromFile(int32_t row, int32_t column, const std::string& fileName) {
    if (row < 0 || row >= RowTotal || column < 0 || column >= Header.ColumnsCount) return false;
    try {
        std::string bytes;
        if (!ReadImportFile(fileName, bytes)) return false;
        const int64_t old = GetCellSize(row, column);
        if (old < 0 || GetMemorySize() - static_cast<uint64_t>(old) + bytes.size() > TVIRTUALLIST::MaxStreamSize)
            return false;
        return SetCell(row, column, bytes, true);
    } catch (...) {
        return false;
    }
}

bool TMOXDBEDIT::AddRowFromData(const std::string& data, bool flush) {
    try {
        // The fields are counted first: a row that cannot fit is refused before anything is
        // built for it.
        uint64_t n = 0, fieldBytes = 0;
        ForEachRowDataField(data, [&](std::string_view field) {
            ++n;
            fieldBytes += field.size();
        });
        if (n == 0 || !ItemList->HasStream()) return false;
        const int32_t before = Header.ColumnsCount;
        if (n > Int32Max || RowTotal == std::numeric_limits<int32_t>::max()) return false;
        const uint64_t existing = static_cast<uint64_t>(std::max(before, 0));
        const uint64_t columns = std::max<uint64_t>(n, existing);
        // New columns add a cell to every row and their three column items; the row its cells.
        const uint64_t added = columns - existing;
        const uint64_t rows = static_cast<uint64_t>(std::max(RowTotal, 0));
        const uint64_t items = added * (rows + 3) + columns;
        uint64_t bytes = fieldBytes;
        if (added > 0) bytes += NewColumnBytes("COLUMN", static_cast<int64_t>(existing), added);
        if (!ListFits(items, bytes)) return false;

        std::vector<std::string_view> fields;
        fields.reserve(static_cast<size_t>(n));
        ForEachRowDataField(data, [&](std::string_view field) { fields.push_back(field); });
        return RunOperation(flush, [&] {
            if (added > 0 &&
                (!InsertNamedColumns("COLUMN", static_cast<int32_t>(existing), static_cast<int32_t>(added), false) ||
                 static_cast<uint64_t>(Header.ColumnsCount) != n))
                return false;
            // The row's cells go in at once; the fields beyond the data's are empty.
            std::vector<uint32_t> sizes(static_cast<size_t>(columns), 0);
            std::string cells;
            cells.reserve(static_cast<size_t>(fieldBytes));
            for (uint64_t c = 0; c < n; ++c) {
                sizes[static_cast<size_t>(c)] = static_cast<uint32_t>(fields[static_cast<size_t>(c)].size());
                cells.append(fields[static_cast<size_t>(c)]);
            }
            if (!ItemList->InsertItems(ItemList->GetCOUNT(), sizes, cells)) return false;
            ++RowTotal;
            WidthsRowAppended(fields);
            // Measured widths are written back with the row, when it is.
            for (int32_t c = 0; c < static_cast<int32_t>(n); ++c)
                if (!RefreshAutoWidths(c)) return false;
            return true;
        });
    } catch (...) {
        return false;
    }
}

bool TMOXDBEDIT::GetLineValues(int32_t index, bool isColumn, bool skipEmpty, TStringList& list) {
    try {
        list.Clear();
        const int32_t rows = RowTotal, columns = Header.ColumnsCount;
        if (rows < 1 || columns < 1 || index < 0 || index >= (isColumn ? columns : rows)) return false;
        const int32_t count = isColumn ? rows : columns;
        TLookupScope lookups(*this);  // one dependency list for every cell
        for (int32_t i = 0; i < count; ++i) {
            const int32_t row = isColumn ? i : index, column = isColumn ? index : i;
            if (skipEmpty && GetCellSize(row, column) == 0) continue;
            list.Add(GetCell(row, column));
        }
        return true;
    } catch (...) {
        list.Clear();
        return false;
    }
}
