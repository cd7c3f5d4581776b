#pragma once
// What the items of a table hold, the header record that mirrors items 0 .. 16, and small
// routines that read or change a database file given only by its name.
//
// Item order of a table with C columns and R rows:
//   0 .. 16              the header (TMOXDBHEADER, one item per field)
//   17 + 3c              name of column c (text)
//   18 + 3c              width of column c (4-byte signed; negative = automatic, minus the
//                        last measured width)
//   19 + 3c              type of column c (1 byte: 1 As-Is, 2 Interpret)
//   (r + 3) x C + c + 17 cell (r, c), text; row -1 addresses the column names
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/images/cachedfontmanager.h"
#include "platform/classes.h"
#include "platform/graphics.h"

class TVIRTUALLIST;

// Header items.
enum : uint32_t {
    dbiFormatVersion = 0,
    dbiMaxCellCharacters = 1,
    dbiDependencies = 2,
    dbiBackgroundColour = 3,
    dbiLineThickness = 4,
    dbiLinesColour = 5,
    dbiScrollBarThickness = 6,
    dbiInfoFont = 7,
    dbiTableFont = 8,
    dbiScrollStep = 9,
    dbiColumnsCount = 10,
    dbiCommentPosition = 11,
    dbiComment = 12,
    dbiDeveloperMode = 13,
    dbiPriorityValues = 14,
    dbiForceRenderAliased = 15,
    dbiShowInfo = 16,
    DbHeaderItems = 17,
};

// Column types.
inline constexpr uint8_t ColumnAsIs = 1;
inline constexpr uint8_t ColumnInterpret = 2;

// Size of a colour item: the pixel (blue, green, red), then the TColor little-endian.
inline constexpr size_t DbColourSize = 7;

// Item indexes, in 64 bits so that no product of counts wraps.
inline uint64_t DbColumnNameItem(int64_t column) { return 17 + 3 * static_cast<uint64_t>(column); }
inline uint64_t DbColumnWidthItem(int64_t column) { return DbColumnNameItem(column) + 1; }
inline uint64_t DbColumnTypeItem(int64_t column) { return DbColumnNameItem(column) + 2; }
// Cell (row, column) of a table with `columns` columns; row -1 is the column's name.
inline uint64_t DbCellItem(int64_t row, int64_t column, int64_t columns) {
    if (row < 0) return DbColumnNameItem(column);
    return static_cast<uint64_t>(row + 3) * static_cast<uint64_t>(columns) + static_cast<uint64_t>(column) + 17;
}
// Number of complete rows of a list of `count` items with `columns` columns (0 without columns).
int32_t DbRowCount(uint64_t count, int32_t columns);
// Item 10 as a table can hold it: 0 .. (count - 17) / 3.
int32_t DbClampColumnCount(int64_t stored, uint64_t count);

// The in-memory mirror of header items 0 .. 16. The font fields point at the built-in font
// (never written into or freed) or own a heap block holding a cached-font record; the record
// is therefore not copyable.
struct TMOXDBHEADER {
    std::string FormatVersion;
    int32_t MaxCellCharacters = -1;
    std::string Dependencies;
    std::string BackgroundColour;
    uint8_t LineThickness = 1;
    std::string LinesColour;
    uint8_t ScrollBarThickness = 10;
    PCACHEDFONTHEADER InfoFontRecord = nullptr;
    PCACHEDFONTHEADER TableFontRecord = nullptr;
    int32_t ScrollStep = 1;
    int32_t ColumnsCount = 0;
    uint8_t CommentPosition = 0;
    std::string Comment;
    uint8_t DeveloperMode = 1;
    std::string PriorityValues;
    uint8_t ForceRenderAliased = 0;
    uint8_t ShowInfo = 1;

    TMOXDBHEADER() = default;
    TMOXDBHEADER(const TMOXDBHEADER&) = delete;
    TMOXDBHEADER& operator=(const TMOXDBHEADER&) = delete;
};

// The 7-byte colour form of a TColor and its two halves.
std::string ColourItemBytes(TColor color);
TColor ColourOfItem(const std::string& item);

// Reads items 0 .. 16 into the fields. An item that is missing or too short for its field
// gives the field's default; item 10 is brought into 0 .. (COUNT - 17) / 3 and a cell limit
// below -1 reads as -1; a font item that is not a sound cached-font record reads as the
// built-in font (its stored bytes stay as they are).
void ReadDbHeader(TMOXDBHEADER& header, TVIRTUALLIST& list);
// In place: replaces items 0 .. 16 with the fields. Otherwise appends the 17 items.
// True when every write succeeded.
bool WriteDbHeader(const TMOXDBHEADER& header, TVIRTUALLIST& list, bool inPlace);
// The defaults of a new table; both fonts point at the built-in font. Fonts that the header
// owned are not released (see FreeDbHeaderFonts).
void InitDbHeader(TMOXDBHEADER& header);
// Frees owned font blocks and sets those fields to nil; leaves a built-in font alone.
void FreeDbHeaderFonts(TMOXDBHEADER& header);

// Refuses a list of count items, fewer than a table's header, as no table: the thread's last
// failure says so (for the user, after a failed Open or by-name change). Always False.
bool RefuseNotATable(uint64_t count);

// Writes a fixed-size header item: in place when the item already has that size, else the
// item is replaced, so that a damaged item of another size is never over- or under-run.
bool WriteFixedItem(TVIRTUALLIST& list, uint32_t index, const void* bytes, size_t length);

// --- database files by name ------------------------------------------------------------
// Every call looks at the file as it is on disk at that moment; nothing is kept between calls.
// A file that cannot be opened, or whose count or size table is cut short, reads as no table.
// Items that reach past the end of the file read what it holds of them, as in the item list.

// True for an existing file (links followed) whose count and size table can be read; files
// of 0 to 3 bytes count as empty lists. Reads only the count.
bool IsDbFile(const std::string& fileName);
// True when the block holds a whole list in its memory form.
bool IsDbImage(const uint8_t* block, size_t length);
int32_t ColumnCountOfFile(const std::string& fileName);
int32_t RowCountOfFile(const std::string& fileName);
// Row -1 is the column name; '' outside the file's own rows and columns.
std::string CellFromFile(const std::string& fileName, int32_t row, int32_t column);
// Replaces a cell (row -1: the name) within the file's own bounds and writes the file back.
bool SetCellInFile(const std::string& fileName, int32_t row, int32_t column, const std::string& text);
// First column whose name holds "[" + tag + "]" (case-sensitive); -1 when none.
int32_t FindColumnByTagInFile(const std::string& fileName, const std::string& tag);
int32_t FindColumnByNameInFile(const std::string& fileName, const std::string& name, bool ignoreCase);
int32_t FindRowByValueInFile(const std::string& fileName, const std::string& value, int32_t column,
                             bool caseSensitive);
std::string LookupCellValue(const std::string& fileName, const std::string& resultTag, const std::string& keyTag,
                            const std::string& keyValue, bool caseSensitive);
std::string FirstFileWithColumn(const TStringList& files, const std::string& tag);
int32_t ScrollStepOfFile(const std::string& fileName);
bool SetScrollStepOfFile(const std::string& fileName, int32_t value);
std::string DependenciesOfFile(const std::string& fileName);
bool SetDependenciesOfFile(const std::string& fileName, const std::string& text);
bool FileDeveloperMode(const std::string& fileName);
bool SetFileDeveloperMode(const std::string& fileName, bool flag);
// Mask "*": the table files of the directory; "**": its subdirectories as "dir/name/*";
// "***": the table files and the subdirectories as "dir/name/***". Entries are joined by ";".
std::string ListDbFilesInDirectory(const std::string& directory, const std::string& mask);
