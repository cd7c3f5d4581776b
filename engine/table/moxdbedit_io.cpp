// Import and export of the table engine: TSV and HTML files, the directory form, cell files,
// row data and the values of one line.
//
// Every import reads and checks its whole input first and changes the table only once the
// input is known to be good. It then rebuilds the table behind its header items in one pass
// (header settings and the columns that stay keep their items), measures the automatic
// widths once and flushes once, so that the cost is linear in the size of the table.
#include <algorithm>
#include <limits>

#include "engine/text/generalutils.h"
#include "engine/table/moxdbedit.h"
#include "platform/sysutils.h"

namespace {

constexpr uint64_t Int32Max = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());

std::string Le32Bytes(int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return bytes;
}

bool AddBytes(TVIRTUALLIST& list, std::string_view bytes) {
    return list.Add(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string_view ViewOf(const TMemoryStream& stream) {
    const std::vector<uint8_t>& bytes = stream.Bytes();
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void ReplaceStreamContent(TMemoryStream& stream, const std::string& text) {
    stream.Clear();
    stream.Write(text.data(), static_cast<int64_t>(text.size()));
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

struct TTag {
    uint32_t Pos;
    TTagKind Kind;
};

// The bare row and cell tags of the table's contents, in order. Tags cannot overlap, since
// each holds a single "<".
std::vector<TTag> FindTags(std::string_view text) {
    static constexpr std::string_view patterns[] = {"<tr>", "</tr>", "<td>", "</td>", "<th>", "</th>"};
    std::vector<TTag> tags;
    size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        for (uint8_t k = 0; k < 6; ++k) {
            if (HasFoldedAt(text, at, patterns[k])) {
                tags.push_back(TTag{static_cast<uint32_t>(at), static_cast<TTagKind>(k)});
                break;
            }
        }
        ++at;
    }
    return tags;
}

// The first block from an opening tag at or after index from to its matching closing tag,
// nested blocks of the same kind included, among tags[from .. limit). False when there is no
// opening tag or it has no match.
bool FindBlock(const std::vector<TTag>& tags, size_t from, size_t limit, TTagKind open, TTagKind close,
               size_t& first, size_t& last) {
    size_t i = from;
    while (i < limit && tags[i].Kind != open) ++i;
    if (i >= limit) return false;
    first = i;
    uint64_t depth = 1;
    for (++i; i < limit; ++i) {
        if (tags[i].Kind == open) {
            ++depth;
        } else if (tags[i].Kind == close && --depth == 0) {
            last = i;
            return true;
        }
    }
    return false;
}

// The document as the reader sees it: every line trimmed, the lines joined with nothing
// between them.
std::string JoinTrimmedLines(std::string_view input) {
    std::string text;
    text.reserve(input.size());
    size_t i = 0;
    const size_t n = input.size();
    while (i < n) {
        size_t j = i;
        while (j < n && input[j] != '\r' && input[j] != '\n') ++j;
        size_t start = i, end = j;
        while (start < end && static_cast<unsigned char>(input[start]) <= 32) ++start;
        while (end > start && static_cast<unsigned char>(input[end - 1]) <= 32) --end;
        text.append(input, start, end - start);
        if (j < n && input[j] == '\r') ++j;
        if (j < n && input[j] == '\n') ++j;
        i = j;
    }
    return text;
}

// --- row data ------------------------------------------------------------------------------------

// The fields of row data: "<length>,<bytes><one separator byte>" each. A length that reaches
// past the end of the data takes the rest of it and ends the fields.
std::vector<std::string_view> RowDataFields(std::string_view data) {
    std::vector<std::string_view> fields;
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
            fields.push_back(data.substr(start));
            break;
        }
        fields.push_back(data.substr(start, static_cast<size_t>(length)));
        pos = start + static_cast<size_t>(length) + 1;
    }
    return fields;
}

}  // namespace

// An imported table before it replaces the rows and columns: names and cells as spans of one
// text, each row filling its first columns.
struct TMOXDBEDIT::TImportedTable {
    struct TSpan {
        uint64_t Offset = 0;
        uint64_t Length = 0;
    };

    std::string Pool;         // HTML: the unescaped names and values
    std::string_view Source;  // the bytes the spans point into
    uint64_t Columns = 0;
    // TSV: the table's columns (names, widths, types) and the cells the input does not give
    // stay as they were; otherwise the table was emptied first and every column is new.
    bool KeepColumns = false;
    std::vector<TSpan> Names;      // names of the first columns
    std::vector<TSpan> Cells;      // the given cells, row after row
    std::vector<uint64_t> RowEnds;  // end of each row's cells in Cells

    std::string_view Text(const TSpan& span) const { return Source.substr(span.Offset, span.Length); }
    TSpan SpanOf(std::string_view part) const {
        if (part.empty()) return TSpan{};
        return TSpan{static_cast<uint64_t>(part.data() - Source.data()), part.size()};
    }
    TSpan AddToPool(std::string value) {
        UnescapeHTML(value);
        const TSpan span{Pool.size(), value.size()};
        Pool += value;
        return span;
    }
};

// --- helpers -------------------------------------------------------------------------------------

void TMOXDBEDIT::ReadShownCell(int32_t row, int32_t column, bool storedText, std::string& text) {
    if (!storedText) {
        text = GetCell(row, column);
        return;
    }
    const uint64_t index = DbCellItem(row, column, Header.ColumnsCount);
    if (index >= ItemList->GetCOUNT() || !ItemList->GETITEM(static_cast<uint32_t>(index), text)) text.clear();
}

void TMOXDBEDIT::RemeasureAutoWidths(int32_t columns) {
    for (int32_t c = 0; c < columns; ++c)
        if (GetColumnWidth(c, false) < 0) StoreColumnWidth(c, -MeasureColumn(c));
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
    uint64_t ownDevice = 0, ownInode = 0, device = 0, inode = 0;
    if (FileIdentity(own, ownDevice, ownInode) && FileIdentity(fileName, device, inode))
        return ownDevice == device && ownInode == inode;
    return ExpandFileName(own) == ExpandFileName(fileName);
}

bool TMOXDBEDIT::ApplyImportedTable(const TImportedTable& in) {
    const uint64_t columns = in.Columns;
    const uint64_t rows = in.RowEnds.size();
    if (!ItemList->HasStream() || columns > Int32Max || rows > Int32Max) return false;
    const uint64_t items = DbHeaderItems + 3 * columns + rows * columns;
    if (items > TVIRTUALLIST::MaxStreamSize / 4) return false;
    const int32_t keptColumns = in.KeepColumns ? std::min<int32_t>(Header.ColumnsCount, static_cast<int32_t>(columns)) : 0;
    const int32_t keptRows = in.KeepColumns ? std::min<int32_t>(RowTotal, static_cast<int32_t>(rows)) : 0;

    // Everything the new list holds is gathered, and its size checked, before the list changes.
    uint64_t bytes = 4 + 4 * items;
    std::vector<std::string> header(DbHeaderItems);
    for (uint32_t i = 0; i < DbHeaderItems; ++i) {
        if (!ItemList->GETITEM(i, header[i])) return false;
        if (i == dbiColumnsCount) header[i] = Le32Bytes(static_cast<int32_t>(columns));
        bytes += header[i].size();
    }
    struct TColumnItems {
        std::string Name, Width, Type;
    };
    std::vector<TColumnItems> columnItems(static_cast<size_t>(columns));
    for (uint64_t c = 0; c < columns; ++c) {
        TColumnItems& item = columnItems[static_cast<size_t>(c)];
        if (c < static_cast<uint64_t>(keptColumns)) {
            if (!ItemList->GETITEM(static_cast<uint32_t>(DbColumnNameItem(c)), item.Name) ||
                !ItemList->GETITEM(static_cast<uint32_t>(DbColumnWidthItem(c)), item.Width) ||
                !ItemList->GETITEM(static_cast<uint32_t>(DbColumnTypeItem(c)), item.Type))
                return false;
        } else {
            item.Name = "COLUMN" + IntToStr(static_cast<int64_t>(c));
            item.Width = Le32Bytes(-1);  // automatic, measured below
            item.Type = std::string(1, static_cast<char>(ColumnAsIs));
        }
        if (c < in.Names.size()) item.Name = std::string(in.Text(in.Names[static_cast<size_t>(c)]));
        bytes += item.Name.size() + item.Width.size() + item.Type.size();
    }
    for (const auto& span : in.Cells) bytes += span.Length;
    // Cells that the input leaves out keep their old values in the rows that stay.
    std::vector<std::string> kept;
    uint64_t rowStart = 0;
    for (int32_t r = 0; r < keptRows; ++r) {
        const uint64_t given = in.RowEnds[static_cast<size_t>(r)] - rowStart;
        rowStart = in.RowEnds[static_cast<size_t>(r)];
        for (uint64_t c = given; c < static_cast<uint64_t>(keptColumns); ++c) {
            kept.push_back(GetRawCell(r, static_cast<int32_t>(c)));
            bytes += kept.back().size();
        }
    }
    if (bytes > TVIRTUALLIST::MaxStreamSize) return false;

    bool ok = true;
    try {
        InvalidateWidthCache();
        ItemList->CLEAR();
        for (const std::string& item : header) ok = ok && ItemList->Add(item);
        for (const TColumnItems& item : columnItems)
            ok = ok && ItemList->Add(item.Name) && ItemList->Add(item.Width) && ItemList->Add(item.Type);
        size_t keptAt = 0;
        rowStart = 0;
        for (uint64_t r = 0; r < rows && ok; ++r) {
            const uint64_t rowEnd = in.RowEnds[static_cast<size_t>(r)];
            const uint64_t given = rowEnd - rowStart;
            for (uint64_t c = 0; c < columns && ok; ++c) {
                if (c < given)
                    ok = AddBytes(*ItemList, in.Text(in.Cells[static_cast<size_t>(rowStart + c)]));
                else if (r < static_cast<uint64_t>(keptRows) && c < static_cast<uint64_t>(keptColumns))
                    ok = ItemList->Add(kept[keptAt++]);
                else
                    ok = ItemList->Add(std::string());
            }
            rowStart = rowEnd;
        }
        if (ok) {
            Header.ColumnsCount = static_cast<int32_t>(columns);
            RowTotal = static_cast<int32_t>(rows);
            RemeasureAutoWidths(Header.ColumnsCount);
            return Flush();
        }
    } catch (...) {
        ok = false;
    }
    // A write failed half-way (a full disk in file mode): take the table as the list now holds it.
    try {
        AdoptListHeader();
    } catch (...) {
    }
    return false;
}

// --- TSV and HTML --------------------------------------------------------------------------------

bool TMOXDBEDIT::BuildTSVText(std::string& out, const std::string& fieldSeparator, const std::string& lineSeparator,
                              bool namesFirstRow) {
    std::string field = fieldSeparator, line = lineSeparator;
    DefaultSeparators(field, line);
    const int32_t columns = Header.ColumnsCount;
    out.clear();
    std::vector<bool> stored(static_cast<size_t>(std::max(columns, 0)));
    for (int32_t c = 0; c < columns; ++c) stored[static_cast<size_t>(c)] = ColumnShowsStoredText(c);
    if (namesFirstRow) {
        for (int32_t c = 0; c < columns; ++c) {
            if (c > 0) out += field;
            out += GetCell(-1, c);
        }
        if (RowTotal > 0) out += line;
    }
    std::string cell;
    for (int32_t r = 0; r < RowTotal; ++r) {
        if (r > 0) out += line;
        for (int32_t c = 0; c < columns; ++c) {
            if (c > 0) out += field;
            ReadShownCell(r, c, stored[static_cast<size_t>(c)], cell);
            out += cell;
        }
    }
    return true;
}

bool TMOXDBEDIT::BuildHTMLText(std::string& out, bool namesFirstRow) {
    const int32_t columns = Header.ColumnsCount;
    out.clear();
    auto line = [&out](std::string_view text) {
        out += text;
        out += LineEnding;
    };
    auto cellLine = [&out](std::string_view open, std::string& value, std::string_view close) {
        EscapeHTML(value);
        out += open;
        out += value;
        out += close;
        out += LineEnding;
    };
    line("<!DOCTYPE html>");
    line("<html>");
    line("<style>table, th, td {border:" + IntToStr(GetLINETHICKNESS()) + "px solid;}</style>");
    line("<body>");
    if (columns > 0) {
        line("<table>");
        std::string cell;
        if (namesFirstRow) {
            line("<tr>");
            for (int32_t c = 0; c < columns; ++c) {
                cell = GetCell(-1, c);
                cellLine("<th>", cell, "</th>");
            }
            line("</tr>");
        }
        std::vector<bool> stored(static_cast<size_t>(columns));
        for (int32_t c = 0; c < columns; ++c) stored[static_cast<size_t>(c)] = ColumnShowsStoredText(c);
        for (int32_t r = 0; r < RowTotal; ++r) {
            line("<tr>");
            for (int32_t c = 0; c < columns; ++c) {
                ReadShownCell(r, c, stored[static_cast<size_t>(c)], cell);
                cellLine("<td>", cell, "</td>");
            }
            line("</tr>");
        }
        line("</table>");
    }
    line("</body>");
    line("</html>");
    return true;
}

void TMOXDBEDIT::ExportTSVToStream(TMemoryStream& stream, const std::string& fieldSeparator,
                                   const std::string& lineSeparator, bool namesFirstRow) {
    try {
        std::string text;
        BuildTSVText(text, fieldSeparator, lineSeparator, namesFirstRow);
        ReplaceStreamContent(stream, text);
    } catch (...) {
        stream.Clear();
    }
}

void TMOXDBEDIT::ExportHTMLToStream(TMemoryStream& stream, bool namesFirstRow) {
    try {
        std::string text;
        BuildHTMLText(text, namesFirstRow);
        ReplaceStreamContent(stream, text);
    } catch (...) {
        stream.Clear();
    }
}

bool TMOXDBEDIT::ExportToFile(const std::string& fileName, const std::string& fieldSeparator,
                              const std::string& lineSeparator, bool namesFirstRow, FILEFORMATS format) {
    try {
        if (format != TSV && format != HTML) return false;
        if (IsOwnDatabaseFile(fileName)) return false;
        std::string text;
        const bool built = format == TSV ? BuildTSVText(text, fieldSeparator, lineSeparator, namesFirstRow)
                                         : BuildHTMLText(text, namesFirstRow);
        return built && WriteFileAtomically(fileName, text);
    } catch (...) {
        return false;
    }
}

bool TMOXDBEDIT::ImportTSVText(std::string_view data, const std::string& fieldSeparator,
                               const std::string& lineSeparator, bool namesFirstRow) {
    if (data.size() > MaxImportBytes) return false;
    std::vector<std::string_view> lines;
    SplitTsvLines(data, lineSeparator, lines);
    if (lines.empty()) return false;
    std::string field = fieldSeparator;
    DefaultFieldSeparator(field);
    TImportedTable table;
    table.Source = data;
    table.KeepColumns = true;
    table.Columns = static_cast<uint64_t>(CountOccurrences(field, std::string(lines[0]))) + 1;
    if (table.Columns > Int32Max) return false;
    table.RowEnds.reserve(lines.size());
    std::vector<std::string_view> fields;
    for (size_t i = 0; i < lines.size(); ++i) {
        SplitTsvFields(lines[i], field, fields);
        const size_t given = static_cast<size_t>(std::min<uint64_t>(fields.size(), table.Columns));
        std::vector<TImportedTable::TSpan>& target = (namesFirstRow && i == 0) ? table.Names : table.Cells;
        for (size_t j = 0; j < given; ++j) target.push_back(table.SpanOf(fields[j]));
        if (!(namesFirstRow && i == 0)) table.RowEnds.push_back(table.Cells.size());
    }
    return ApplyImportedTable(table);
}

bool TMOXDBEDIT::ImportHTMLText(std::string_view data, bool namesFirstRow) {
    if (data.size() > MaxImportBytes) return false;
    TImportedTable table;
    {
        const std::string document = JoinTrimmedLines(data);
        if (!HasFoldedAt(document, 0, "<!doctype html>") && !HasFoldedAt(document, 0, "<!doctype html "))
            return false;
        size_t start = FindTag(document, "<table>", 0);
        if (start == std::string::npos) start = FindTag(document, "<table ", 0);
        if (start == std::string::npos) return false;
        // From here on the document is taken: a table element without its end is an empty table.
        const size_t open = document.find('>', start + 6);
        const size_t end = open == std::string::npos ? open : FindTag(document, "</table>", open + 1);
        if (end != std::string::npos) {
            const std::string_view contents = std::string_view(document).substr(open + 1, end - open - 1);
            const std::vector<TTag> tags = FindTags(contents);
            auto value = [&](size_t first, size_t last) {
                const size_t from = tags[first].Pos + 4;
                return std::string(contents.substr(from, tags[last].Pos - from));
            };
            size_t first = 0, last = 0;
            size_t dataFrom = 0;
            // The first row gives the names: its header cells, and with the names flag then
            // its data cells, each one column.
            if (FindBlock(tags, 0, tags.size(), TagTrOpen, TagTrClose, first, last)) {
                const size_t rowEnd = last;
                std::vector<TTag> rest;
                size_t from = first + 1, a = 0, b = 0;
                while (FindBlock(tags, from, rowEnd, TagThOpen, TagThClose, a, b)) {
                    table.Names.push_back(table.AddToPool(value(a, b)));
                    rest.insert(rest.end(), tags.begin() + static_cast<ptrdiff_t>(from),
                                tags.begin() + static_cast<ptrdiff_t>(a));
                    from = b + 1;
                }
                if (namesFirstRow) {
                    rest.insert(rest.end(), tags.begin() + static_cast<ptrdiff_t>(from),
                                tags.begin() + static_cast<ptrdiff_t>(rowEnd));
                    size_t at = 0;
                    while (FindBlock(rest, at, rest.size(), TagTdOpen, TagTdClose, a, b)) {
                        const size_t v = rest[a].Pos + 4;
                        table.Names.push_back(table.AddToPool(std::string(contents.substr(v, rest[b].Pos - v))));
                        at = b + 1;
                    }
                }
                if (!table.Names.empty()) dataFrom = rowEnd + 1;
            }
            table.Columns = table.Names.size();
            // Data rows: their data cells in order; a row without any is an empty row.
            while (FindBlock(tags, dataFrom, tags.size(), TagTrOpen, TagTrClose, first, last)) {
                size_t from = first + 1, a = 0, b = 0;
                uint64_t cells = 0;
                while (FindBlock(tags, from, last, TagTdOpen, TagTdClose, a, b)) {
                    table.Cells.push_back(table.AddToPool(value(a, b)));
                    ++cells;
                    from = b + 1;
                }
                table.RowEnds.push_back(table.Cells.size());
                table.Columns = std::max(table.Columns, cells);
                dataFrom = last + 1;
            }
        }
    }
    table.Source = table.Pool;
    return ApplyImportedTable(table);
}

bool TMOXDBEDIT::ImportTSVFromStream(TMemoryStream& stream, const std::string& fieldSeparator,
                                     const std::string& lineSeparator, bool namesFirstRow) {
    try {
        return ImportTSVText(ViewOf(stream), fieldSeparator, lineSeparator, namesFirstRow);
    } catch (...) {
        return false;
    }
}

bool TMOXDBEDIT::ImportHTMLFromStream(TMemoryStream& stream, bool namesFirstRow) {
    try {
        return ImportHTMLText(ViewOf(stream), namesFirstRow);
    } catch (...) {
        return false;
    }
}

bool TMOXDBEDIT::ImportFromFile(const std::string& fileName, const std::string& fieldSeparator,
                                const std::string& lineSeparator, bool namesFirstRow, FILEFORMATS format) {
    try {
        if (format != TSV && format != HTML) return false;
        std::string bytes;
        if (!ReadImportFile(fileName, bytes)) return false;
        if (format == HTML) return ImportHTMLText(bytes, namesFirstRow);
        return IsRectangularTsvData(bytes, fieldSeparator, lineSeparator) &&
               ImportTSVText(bytes, fieldSeparator, lineSeparator, namesFirstRow);
    } catch (...) {
        return false;
    }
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
        if (!DirectoryExists(dir) || !ItemList->HasStream()) return false;
        // The files 0, 1, 2, ... up to the first gap must be regular files that fit one list.
        uint64_t total = 4;
        uint64_t files = 0;
        for (;; ++files) {
            const std::string name = dir + IntToStr(static_cast<int64_t>(files));
            const int64_t size = FileSizeOf(name);
            if (size < 0) break;
            if (!IsRegularFile(name)) return false;
            total += 4 + static_cast<uint64_t>(size);
            if (total > TVIRTUALLIST::MaxStreamSize) return false;
        }
        if (files < DbHeaderItems) return false;
        // Read into a list of its own first, so that the table stays whole unless the
        // directory holds a whole table: the header items and a column count that fits.
        TVIRTUALLIST incoming;
        if (!incoming.ImportFromDirectory(dir)) return false;
        const uint32_t count = incoming.GetCOUNT();
        int32_t columns = -1;
        if (count < DbHeaderItems || !incoming.GETITEM(dbiColumnsCount, columns) || columns < 0 ||
            DbHeaderItems + 3 * static_cast<uint64_t>(columns) > count)
            return false;
        InvalidateWidthCache();
        ItemList->CLEAR();
        bool ok = true;
        std::string item;
        for (uint32_t i = 0; i < count && ok; ++i) ok = incoming.GETITEM(i, item) && ItemList->Add(item);
        if (ok) ok = ItemList->Flush("");
        AdoptListHeader();
        return ok;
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
        const std::vector<std::string_view> fields = RowDataFields(data);
        if (fields.empty() || !ItemList->HasStream()) return false;
        const uint64_t n = fields.size();
        const int32_t before = Header.ColumnsCount;
        if (n > Int32Max || RowTotal == std::numeric_limits<int32_t>::max()) return false;
        const uint64_t columns = std::max<uint64_t>(n, static_cast<uint64_t>(std::max(before, 0)));
        // New columns add a cell to every row and three column items; the row its cells.
        uint64_t growth = 4 * columns;
        for (const std::string_view field : fields) growth += field.size();
        if (columns > static_cast<uint64_t>(before))
            growth += (columns - static_cast<uint64_t>(before)) * (4 * (static_cast<uint64_t>(RowTotal) + 3) + 20);
        if (static_cast<uint64_t>(GetMemorySize()) + growth > TVIRTUALLIST::MaxStreamSize) return false;
        if (n > static_cast<uint64_t>(before)) {
            SetCOLUMNSCOUNT(static_cast<int32_t>(n));
            if (static_cast<uint64_t>(Header.ColumnsCount) != n) return false;
        }
        const uint32_t itemsBefore = ItemList->GetCOUNT();
        bool ok = true;
        for (uint64_t c = 0; c < columns && ok; ++c)
            ok = c < n ? AddBytes(*ItemList, fields[static_cast<size_t>(c)]) : ItemList->Add(std::string());
        if (!ok) {
            // A half-added row is taken back, so that the list holds whole rows only.
            while (ItemList->GetCOUNT() > itemsBefore) ItemList->DELETE(ItemList->GetCOUNT() - 1);
            InvalidateWidthCache();
            return false;
        }
        ++RowTotal;
        WidthsRowAppended(fields);
        bool measured = false;
        for (int32_t c = 0; c < static_cast<int32_t>(n); ++c) {
            if (GetColumnWidth(c, false) < 0) {
                StoreColumnWidth(c, -MeasureColumn(c));
                measured = true;
            }
        }
        // Measured widths reach the file as a cell change's do; the flag decides the result.
        if (flush) return Flush();
        if (measured) Flush();
        return true;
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
