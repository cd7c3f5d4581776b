/*
 * Maps a table's header record to and from the leading items of a TVIRTUALLIST, encodes colours as
 * fixed-size items, and works on table files by name. Read-only calls use DbFileReader, which
 * loads the item count and size table and then seeks to each requested item without loading the
 * rest. Writing calls open the file in a TVIRTUALLIST through OpenForWriting, change one or more
 * items, and then flush the list. The number of rows and columns is always derived from the item
 * count through DbRowCount and DbClampColumnCount. That keeps every computed cell index inside the
 * list.
 */
#include "engine/table/dbfiles.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <cerrno>

#include "engine/images/colournames.h"
#include "engine/text/generalutils.h"
#include "engine/storage/sizetable.h"
#include "engine/storage/virtuallist.h"
#include "platform/fileio.h"
#include "platform/sysutils.h"

int32_t DbRowCount(uint64_t count, int32_t columns) {
    if (columns <= 0) return 0;
    // For example, 4 columns and 45 items give used = 29 and rows = (45 - 29) / 4 = 4. Any partial
    // row left over is dropped by the division.
    const uint64_t used = 17 + 3 * static_cast<uint64_t>(columns);
    if (count <= used) return 0;
    const uint64_t rows = (count - used) / static_cast<uint64_t>(columns);
    return static_cast<int32_t>(std::min<uint64_t>(rows, std::numeric_limits<int32_t>::max()));
}

int32_t DbClampColumnCount(int64_t stored, uint64_t count) {
    // For example, 30 items and a stored value of 10 give most = (30 - 17) / 3 = 4, so the result
    // is 4. This keeps DbRowCount's used no larger than the item count. Zero, negative and huge
    // stored values never produce more columns than the list can hold.
    if (stored <= 0 || count < 17) return 0;
    const uint64_t most = (count - 17) / 3;
    return static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(stored), most));
}

std::string ColourItemBytes(TColor color) {
    T24BITCULOARE pixel{};
    PixelFromColor(pixel, color);
    const uint32_t value = static_cast<uint32_t>(color);
    std::string bytes(DbColourSize, '\0');
    // The item holds three bytes from the pixel, then the colour value as four little-endian
    // bytes. Any remaining bytes of DbColourSize stay zero.
    for (int i = 0; i < 3; ++i) bytes[i] = static_cast<char>(pixel[i]);
    for (int i = 0; i < 4; ++i) bytes[3 + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

TColor ColourOfItem(const std::string& item) {
    if (item.size() < DbColourSize) return 0;
    uint32_t value = 0;
    // Only the four little-endian bytes after the pixel are read back. An item shorter than
    // DbColourSize yields 0.
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(item[3 + i])) << (8 * i);
    return static_cast<TColor>(value);
}

// --- header record ---------------------------------------------------------------------------

namespace {

PCACHEDFONTHEADER BuiltInFont() { return BuiltInCachedFonts.front(); }

// A font item becomes an owned record only when it is a sound one; anything else is shown
// with the built-in font and its stored bytes are left alone.
void ReadFontItem(TVIRTUALLIST& list, uint32_t index, PCACHEDFONTHEADER& field) {
    // An index past the list, a failed read, or bytes that fail IsValidCachedFont all leave owned
    // null.
    std::vector<uint8_t> bytes;
    PCACHEDFONTHEADER owned = nullptr;
    if (index < list.GetCOUNT() && list.GETITEM(index, bytes) && IsValidCachedFont(bytes.data(), bytes.size()))
        owned = CachedFontFromBytes(bytes.data(), bytes.size());
    // The previous record is released before the field is overwritten, so calling this repeatedly
    // does not accumulate records.
    FreeCachedFont(field);
    field = owned ? owned : BuiltInFont();
}

void ReadText(TVIRTUALLIST& list, uint32_t index, std::string& field, const std::string& fallback) {
    // A failed GETITEM clears field, and the fallback then replaces it.
    if (index >= list.GetCOUNT() || !list.GETITEM(index, field)) field = fallback;
}

void ReadByte(TVIRTUALLIST& list, uint32_t index, uint8_t& field, uint8_t fallback) {
    std::string bytes;
    // An empty item takes the fallback. A longer item contributes only its first byte.
    field = (index < list.GetCOUNT() && list.GETITEM(index, bytes) && !bytes.empty()) ? static_cast<uint8_t>(bytes[0])
                                                                                       : fallback;
}

void ReadInt(TVIRTUALLIST& list, uint32_t index, int32_t& field, int32_t fallback) {
    std::string bytes;
    // Items shorter than four bytes take the fallback; longer ones decode only their first four
    // bytes.
    if (index < list.GetCOUNT() && list.GETITEM(index, bytes) && bytes.size() >= 4) {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << (8 * i);
        field = static_cast<int32_t>(value);
    } else {
        field = fallback;
    }
}

void ReadColour(TVIRTUALLIST& list, uint32_t index, std::string& field, TColor fallback) {
    std::string bytes;
    if (index < list.GetCOUNT() && list.GETITEM(index, bytes) && bytes.size() >= DbColourSize)
        field = bytes.substr(0, DbColourSize);
    else
        field = ColourItemBytes(fallback);
}

bool WriteFont(TVIRTUALLIST& list, uint32_t index, PCACHEDFONTHEADER font, bool inPlace) {
    const int32_t size = CachedFontSize(font);
    if (size <= 0) return false;
    // In place, the font replaces item index; otherwise it is appended and index is unused. A size
    // of zero or less writes nothing and fails.
    return inPlace ? list.SetItem(index, font->Data(), static_cast<size_t>(size))
                   : list.Add(font->Data(), static_cast<size_t>(size));
}

}  // namespace

bool RefuseNotATable(uint64_t count) {
    // Sets the last error with the item count and returns false, so a caller can write the check
    // as "enough items || RefuseNotATable(count)".
    fileio::SetLastError(EILSEQ, "it holds " + std::to_string(count) + (count == 1 ? " item" : " items") +
                                     ", fewer than the " + std::to_string(DbHeaderItems) +
                                     " of a table's header");
    return false;
}

bool WriteFixedItem(TVIRTUALLIST& list, uint32_t index, const void* bytes, size_t length) {
    if (index >= list.GetCOUNT()) return false;
    const auto* data = static_cast<const uint8_t*>(bytes);
    // An item of the same length goes through SAMESIZEMODIFY. A change of length goes through
    // SetItem.
    if (list.GetItemSize(index) == length) return list.SAMESIZEMODIFY(index, data, length);
    return list.SetItem(index, data, length);
}

void InitDbHeader(TMOXDBHEADER& header) {
    header.FormatVersion.assign(1, '1');  // (a literal here trips a false -Wrestrict in g++ 12)
    header.MaxCellCharacters = -1;
    header.Dependencies.clear();
    // These defaults are the same values ReadDbHeader uses as fallbacks for missing or short
    // items.
    header.BackgroundColour = ColourItemBytes(clWhite);
    header.LineThickness = 1;
    header.LinesColour = ColourItemBytes(clBlack);
    header.ScrollBarThickness = 10;
    header.InfoFontRecord = BuiltInFont();
    header.TableFontRecord = BuiltInFont();
    header.ScrollStep = 1;
    header.ColumnsCount = 0;
    header.CommentPosition = 0;
    header.Comment.clear();
    header.DeveloperMode = 1;
    header.PriorityValues.clear();
    header.ForceRenderAliased = 0;
    header.ShowInfo = 1;
}

void FreeDbHeaderFonts(TMOXDBHEADER& header) {
    FreeCachedFont(header.InfoFontRecord);
    FreeCachedFont(header.TableFontRecord);
}

void ReadDbHeader(TMOXDBHEADER& header, TVIRTUALLIST& list) {
    ReadText(list, dbiFormatVersion, header.FormatVersion, "1");
    ReadInt(list, dbiMaxCellCharacters, header.MaxCellCharacters, -1);
    // Below -1 means nothing but "no limit"; it must never become a negative text length.
    if (header.MaxCellCharacters < -1) header.MaxCellCharacters = -1;
    ReadText(list, dbiDependencies, header.Dependencies, "");
    ReadColour(list, dbiBackgroundColour, header.BackgroundColour, clWhite);
    ReadByte(list, dbiLineThickness, header.LineThickness, 1);
    ReadColour(list, dbiLinesColour, header.LinesColour, clBlack);
    ReadByte(list, dbiScrollBarThickness, header.ScrollBarThickness, 10);
    ReadFontItem(list, dbiInfoFont, header.InfoFontRecord);
    ReadFontItem(list, dbiTableFont, header.TableFontRecord);
    ReadInt(list, dbiScrollStep, header.ScrollStep, 1);
    int32_t columns = 0;
    ReadInt(list, dbiColumnsCount, columns, 0);
    // The column count is clamped against the list's own item count before it is stored, so later
    // row arithmetic on this header stays within the list.
    header.ColumnsCount = DbClampColumnCount(columns, list.GetCOUNT());
    ReadByte(list, dbiCommentPosition, header.CommentPosition, 0);
    ReadText(list, dbiComment, header.Comment, "");
    ReadByte(list, dbiDeveloperMode, header.DeveloperMode, 1);
    ReadText(list, dbiPriorityValues, header.PriorityValues, "");
    ReadByte(list, dbiForceRenderAliased, header.ForceRenderAliased, 0);
    ReadByte(list, dbiShowInfo, header.ShowInfo, 1);
}

bool WriteDbHeader(const TMOXDBHEADER& header, TVIRTUALLIST& list, bool inPlace) {
    bool ok = true;
    if (inPlace) {
        // In-place writing needs every header item to exist already.
        if (list.GetCOUNT() < DbHeaderItems) return false;
        auto fixed = [&](uint32_t index, const void* bytes, uint32_t length) {
            // The write comes before "&& ok", so every item is attempted even after an earlier
            // failure, and ok still ends false.
            ok = WriteFixedItem(list, index, bytes, length) && ok;
        };
        auto text = [&](uint32_t index, const std::string& value) { ok = list.SetItem(index, value) && ok; };
        // Colours are cut to DbColourSize here, while the appending branch below writes the stored
        // strings whole.
        const std::string background = header.BackgroundColour.substr(0, DbColourSize);
        const std::string lines = header.LinesColour.substr(0, DbColourSize);
        text(dbiFormatVersion, header.FormatVersion);
        fixed(dbiMaxCellCharacters, &header.MaxCellCharacters, 4);
        text(dbiDependencies, header.Dependencies);
        text(dbiBackgroundColour, background);
        fixed(dbiLineThickness, &header.LineThickness, 1);
        text(dbiLinesColour, lines);
        fixed(dbiScrollBarThickness, &header.ScrollBarThickness, 1);
        ok = WriteFont(list, dbiInfoFont, header.InfoFontRecord, true) && ok;
        ok = WriteFont(list, dbiTableFont, header.TableFontRecord, true) && ok;
        fixed(dbiScrollStep, &header.ScrollStep, 4);
        fixed(dbiColumnsCount, &header.ColumnsCount, 4);
        fixed(dbiCommentPosition, &header.CommentPosition, 1);
        text(dbiComment, header.Comment);
        fixed(dbiDeveloperMode, &header.DeveloperMode, 1);
        text(dbiPriorityValues, header.PriorityValues);
        fixed(dbiForceRenderAliased, &header.ForceRenderAliased, 1);
        fixed(dbiShowInfo, &header.ShowInfo, 1);
        return ok;
    }
    auto text = [&](const std::string& value) { ok = list.Add(value) && ok; };
    auto number = [&](int32_t value) { ok = list.AddInt32(value) && ok; };
    auto byte = [&](uint8_t value) { ok = list.AddByte(value) && ok; };
    // Items are appended in the same order in which the in-place branch writes them.
    text(header.FormatVersion);
    number(header.MaxCellCharacters);
    text(header.Dependencies);
    text(header.BackgroundColour);
    byte(header.LineThickness);
    text(header.LinesColour);
    byte(header.ScrollBarThickness);
    // The 0 is unused, because with inPlace false the font is appended.
    ok = WriteFont(list, 0, header.InfoFontRecord, false) && ok;
    ok = WriteFont(list, 0, header.TableFontRecord, false) && ok;
    number(header.ScrollStep);
    number(header.ColumnsCount);
    byte(header.CommentPosition);
    text(header.Comment);
    byte(header.DeveloperMode);
    text(header.PriorityValues);
    byte(header.ForceRenderAliased);
    byte(header.ShowInfo);
    return ok;
}

// --- database files by name ---------------------------------------------------------------------

namespace {

uint32_t Le32At(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Reads a database file without loading it: the count and size table on opening, each item
// when asked. Sizes that reach beyond the end of the file are cut at it, as the list cuts them.
class DbFileReader {
public:
    // False for a missing file, one that cannot be read, and a count or size table cut short.
    bool Open(const std::string& fileName, bool withSizes) {
        // Opening a missing file fails.
        if (!FileExists(fileName)) return false;
        try {
            const int64_t size = FileSizeByName(fileName);
            if (size < 0) return false;
            // A file under four bytes has no count word and is treated as an empty list, with
            // count_ 0 and no stream.
            if (size < 4) return true;  // an empty list
            stream_ = std::make_unique<TFileStream>(fileName, fmOpenRead);
            uint8_t raw[4];
            if (stream_->Read(raw, 4) != 4) return false;
            count_ = Le32At(raw);
            const uint64_t headerLength = 4 + 4 * static_cast<uint64_t>(count_);
            // The count word and its size table must fit in the file. For example, a count of 5
            // needs 24 bytes.
            if (headerLength > static_cast<uint64_t>(size)) return false;
            // Without sizes, only the count is checked. offsets_ stays empty, so Item fails
            // afterwards.
            if (!withSizes) return true;
            std::vector<uint32_t> sizes(count_);
            const int64_t tableLength = 4 * static_cast<int64_t>(count_);
            if (stream_->Read(sizes.data(), tableLength) != tableLength) return false;
            // The table is read raw, then each entry is decoded from little-endian in place.
            for (uint32_t& entry : sizes) entry = Le32At(reinterpret_cast<const uint8_t*>(&entry));
            CutSizesAtEnd(sizes.data(), count_, static_cast<uint64_t>(size) - headerLength);
            offsets_.resize(static_cast<size_t>(count_) + 1);
            uint64_t position = headerLength;
            for (uint32_t i = 0; i < count_; ++i) {
                offsets_[i] = position;
                position += sizes[i];
            }
            // offsets_ has count_ + 1 entries, so item i spans offsets_[i] to offsets_[i + 1]. For
            // example, sizes [3,5] after a 12-byte header give {12,15,20}.
            offsets_[count_] = position;
            return true;
        } catch (...) {
            return false;
        }
    }

    uint32_t Count() const { return count_; }

    bool Item(uint64_t index, std::string& value) {
        value.clear();
        if (index >= count_ || offsets_.empty()) return false;
        const uint64_t length = offsets_[index + 1] - offsets_[index];
        if (length == 0) return true;
        try {
            const int64_t size = stream_->GetSize();
            // An item that starts at or beyond the file's current end reads as empty, not as a
            // failure.
            if (offsets_[index] >= static_cast<uint64_t>(size)) return true;
            const uint64_t available = std::min<uint64_t>(length, static_cast<uint64_t>(size) - offsets_[index]);
            value.resize(static_cast<size_t>(available));
            stream_->SetPosition(static_cast<int64_t>(offsets_[index]));
            // A short read shrinks the value, and a negative read count gives an empty value.
            value.resize(static_cast<size_t>(std::max<int64_t>(0, stream_->Read(value.data(), static_cast<int64_t>(available)))));
            return true;
        } catch (...) {
            value.clear();
            return false;
        }
    }

    bool Int(uint64_t index, int32_t& value) {
        std::string bytes;
        if (!Item(index, bytes) || bytes.size() < 4) return false;
        value = static_cast<int32_t>(Le32At(reinterpret_cast<const uint8_t*>(bytes.data())));
        return true;
    }

    // Header items need the whole header.
    bool IsTable() const { return count_ >= DbHeaderItems; }

    int32_t Columns() {
        if (!IsTable()) return 0;
        int32_t stored = 0;
        // Each call rereads the columns item from the file.
        if (!Int(dbiColumnsCount, stored)) return 0;
        return DbClampColumnCount(stored, count_);
    }

    std::string Cell(int32_t row, int32_t column) {
        const int32_t columns = Columns();
        const int32_t rows = DbRowCount(count_, columns);
        std::string value;
        // Row -1 is accepted alongside the data rows, and ColumnByTag looks for tags in it.
        if (column < 0 || column >= columns || row < -1 || row >= rows) return value;
        Item(DbCellItem(row, column, columns), value);
        return value;
    }

    int32_t ColumnByTag(const std::string& tag) {
        const std::string wanted = "[" + tag + "]";
        const int32_t columns = Columns();
        for (int32_t c = 0; c < columns; ++c)
            if (Cell(-1, c).find(wanted) != std::string::npos) return c;
        return -1;
    }

    int32_t RowByValue(const std::string& value, int32_t column, bool caseSensitive) {
        const int32_t columns = Columns();
        if (column < 0 || column >= columns) return -1;
        const int32_t rows = DbRowCount(count_, columns);
        const std::string wanted = caseSensitive ? value : UpperCase(value);
        for (int32_t r = 0; r < rows; ++r) {
            const std::string cell = Cell(r, column);
            // Whole-cell equality. When case is ignored, both sides are upper-cased.
            if ((caseSensitive ? cell : UpperCase(cell)) == wanted) return r;
        }
        return -1;
    }

private:
    std::unique_ptr<TFileStream> stream_;
    uint32_t count_ = 0;
    std::vector<uint64_t> offsets_;
};

// Opens a table's file for a writer. A file whose count or size table is cut short opens as
// nothing, so nothing is written; one whose items are cut short is written back whole and
// consistent. A list of fewer items than a table's header (the index of the item to change
// is below it) is no table.
bool OpenForWriting(TVIRTUALLIST& list, const std::string& fileName, uint32_t item = DbHeaderItems - 1) {
    try {
        if (!FileExists(fileName)) {
            // A missing file sets ENOENT, so callers see a cause even though the list was never
            // opened.
            fileio::SetLastError(ENOENT);
            return false;
        }
        if (!list.Open(fileName, false)) return false;
        // The list must hold item `item`. Callers pass the index they change, so a shorter file
        // still passes if that item exists.
        return list.GetCOUNT() > item || RefuseNotATable(list.GetCOUNT());
    } catch (...) {
        return false;
    }
}

bool FlushList(TVIRTUALLIST& list) {
    try {
        return list.Flush("");
    } catch (...) {
        return false;
    }
}

}  // namespace

bool IsDbFile(const std::string& fileName) {
    DbFileReader reader;
    // Checks only that the count word and size table fit in the file.
    return reader.Open(fileName, false);
}

bool IsDbImage(const uint8_t* block, size_t length) {
    try {
        TVIRTUALLIST list;
        // A nonzero result from LoadFromMemory counts as an image.
        return list.LoadFromMemory(block, length) != 0;
    } catch (...) {
        return false;
    }
}

int32_t ColumnCountOfFile(const std::string& fileName) {
    DbFileReader reader;
    return reader.Open(fileName, true) ? reader.Columns() : 0;
}

int32_t RowCountOfFile(const std::string& fileName) {
    DbFileReader reader;
    return reader.Open(fileName, true) ? DbRowCount(reader.Count(), reader.Columns()) : 0;
}

std::string CellFromFile(const std::string& fileName, int32_t row, int32_t column) {
    DbFileReader reader;
    return reader.Open(fileName, true) ? reader.Cell(row, column) : std::string();
}

bool SetCellInFile(const std::string& fileName, int32_t row, int32_t column, const std::string& text) {
    try {
        TVIRTUALLIST list;
        if (!OpenForWriting(list, fileName)) return false;
        int32_t stored = 0;
        // A columns item shorter than four bytes fails the whole call.
        if (!list.GETITEM(dbiColumnsCount, stored)) return false;
        const int32_t columns = DbClampColumnCount(stored, list.GetCOUNT());
        const int32_t rows = DbRowCount(list.GetCOUNT(), columns);
        // Row -1 is writable as well as the data rows.
        if (column < 0 || column >= columns || row < -1 || row >= rows) return false;
        if (!list.SetItem(static_cast<uint32_t>(DbCellItem(row, column, columns)), text)) return false;
        // The change reaches the file only through the flush; its result is the call's result.
        return FlushList(list);
    } catch (...) {
        return false;
    }
}

int32_t FindColumnByTagInFile(const std::string& fileName, const std::string& tag) {
    DbFileReader reader;
    return reader.Open(fileName, true) ? reader.ColumnByTag(tag) : -1;
}

int32_t FindColumnByNameInFile(const std::string& fileName, const std::string& name, bool ignoreCase) {
    DbFileReader reader;
    if (!reader.Open(fileName, true)) return -1;
    const std::string wanted = ignoreCase ? UpperCase(name) : name;
    const int32_t columns = reader.Columns();
    for (int32_t c = 0; c < columns; ++c) {
        const std::string cell = reader.Cell(-1, c);
        // Unlike a tag search, the name must equal the whole row -1 cell.
        if ((ignoreCase ? UpperCase(cell) : cell) == wanted) return c;
    }
    return -1;
}

int32_t FindRowByValueInFile(const std::string& fileName, const std::string& value, int32_t column,
                             bool caseSensitive) {
    DbFileReader reader;
    return reader.Open(fileName, true) ? reader.RowByValue(value, column, caseSensitive) : -1;
}

std::string LookupCellValue(const std::string& fileName, const std::string& resultTag, const std::string& keyTag,
                            const std::string& keyValue, bool caseSensitive) {
    DbFileReader reader;
    if (!reader.Open(fileName, true)) return "";
    // A missing key tag gives column -1, which makes RowByValue return -1, so the lookup yields an
    // empty string.
    const int32_t row = reader.RowByValue(keyValue, reader.ColumnByTag(keyTag), caseSensitive);
    const int32_t column = reader.ColumnByTag(resultTag);
    if (row < 0 || column < 0) return "";
    return reader.Cell(row, column);
}

std::string FirstFileWithColumn(const TStringList& files, const std::string& tag) {
    for (const std::string& file : files.Lines())
        if (FindColumnByTagInFile(file, tag) != -1) return file;
    return "";
}

int32_t ScrollStepOfFile(const std::string& fileName) {
    DbFileReader reader;
    int32_t value = 1;
    // The step is 1 when the file cannot be opened, is no table, or has a short item.
    if (!reader.Open(fileName, true) || !reader.IsTable() || !reader.Int(dbiScrollStep, value)) return 1;
    return value;
}

bool SetScrollStepOfFile(const std::string& fileName, int32_t value) {
    try {
        TVIRTUALLIST list;
        if (!OpenForWriting(list, fileName)) return false;
        // For example, 0 is stored as 1 and 500 as 200.
        const int32_t step = std::clamp<int32_t>(value, 1, 200);
        if (!WriteFixedItem(list, dbiScrollStep, &step, 4)) return false;
        return FlushList(list);
    } catch (...) {
        return false;
    }
}

std::string DependenciesOfFile(const std::string& fileName) {
    DbFileReader reader;
    std::string value;
    // Any failure leaves an empty string.
    if (reader.Open(fileName, true)) reader.Item(dbiDependencies, value);
    return value;
}

bool SetDependenciesOfFile(const std::string& fileName, const std::string& text) {
    try {
        TVIRTUALLIST list;
        if (!OpenForWriting(list, fileName, dbiDependencies)) return false;
        if (!list.SetItem(dbiDependencies, text)) return false;
        return FlushList(list);
    } catch (...) {
        return false;
    }
}

bool FileDeveloperMode(const std::string& fileName) {
    DbFileReader reader;
    std::string value;
    // Only a first byte exactly equal to 1 counts. An empty item or any other value, such as 2,
    // reads as false.
    return reader.Open(fileName, true) && reader.Item(dbiDeveloperMode, value) && !value.empty() && value[0] == 1;
}

bool SetFileDeveloperMode(const std::string& fileName, bool flag) {
    try {
        TVIRTUALLIST list;
        if (!OpenForWriting(list, fileName, dbiDeveloperMode)) return false;
        if (!list.SetItemByte(dbiDeveloperMode, flag ? 1 : 0)) return false;
        return FlushList(list);
    } catch (...) {
        return false;
    }
}

std::string ListDbFilesInDirectory(const std::string& directory, const std::string& mask) {
    // Any mask other than these three gives an empty result.
    if (mask != "*" && mask != "**" && mask != "***") return "";
    std::string dir = directory;
    EnsureTrailingSlash(dir);
    std::vector<std::string> names;
    if (!ListDirectory(dir, names)) return "";
    std::string result;
    for (const std::string& name : names) {
        if (name == "." || name == "..") continue;
        const std::string path = dir + name;
        if (DirectoryExists(path)) {
            if (mask == "**") result += path + PathDelim + "*;";
            if (mask == "***") result += path + PathDelim + "***;";
        } else if (mask != "**" && IsDbFile(path)) {
            result += path + ";";
        }
    }
    // Entries are joined with ';', and the trailing separator is dropped.
    if (!result.empty()) result.pop_back();
    return result;
}
