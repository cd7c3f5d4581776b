#pragma once
// TMOXDBEDIT, the table engine: one whole table (header settings, named columns, rows of text
// cells) kept in one item list and so in one database file (item layout: engine/dbfiles.h).
//
// The class is written in several files by topic:
//   moxdbedit_model.cpp     life cycle, rows, columns, cells, widths, geometry
//   moxdbedit_settings.cpp  the seventeen published settings
//   moxdbedit_render.cpp    the comment and table images
//   moxdbedit_formulas.cpp  "Interpret" cells and their references
//   moxdbedit_sorting.cpp   searching, sorting and exchanging
//   moxdbedit_io.cpp        import and export
//   moxdbedit_commands.cpp  the command language
//
// No public operation lets an exception out: failures give the operation's failure result.
// The engine has no lock of its own. Every operation that changes the table is one unit of
// its item list (with its write-back, done once): it reaches the file wholly or not at all,
// and when it fails (False) the table and its file are both as they were.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/images/bitmap24bit.h"
#include "engine/images/cachedfontmanager.h"
#include "engine/table/dbfiles.h"
#include "engine/storage/virtuallist.h"
#include "platform/classes.h"
#include "platform/graphics.h"

class TTsvLineReader;

// Formats of file import and export.
enum FILEFORMATS : uint8_t { TSV = 0, HTML = 1 };

class TMOXDBEDIT : public TComponent {
public:
    // An empty table in memory, without a file.
    explicit TMOXDBEDIT(TComponent* owner);
    // As above, then the table is loaded from a block in the list's memory form.
    TMOXDBEDIT(TComponent* owner, const uint8_t* block, size_t length);
    // Frees everything without flushing.
    ~TMOXDBEDIT() override;

    // --- life cycle and storage -----------------------------------------------------------
    // A new empty table; '' keeps it in memory only, a name (re)creates that file. When the
    // file cannot be created the current table stays as it was and the result is False.
    bool NewDatabase(const std::string& fileName);
    // False (and an empty in-memory table) when the file does not open as a table.
    bool OpenFile(const std::string& fileName, bool readOnly, bool inMemory);
    // For an Open of fileName beside this table (by another engine) that may be this table's own
    // file, edited in it: True when it is, and this table has let go of it for that Open; this
    // table then takes no call but TakeOwnFileBack, which, when that Open failed, takes the file
    // back (Edited), or keeps the table in memory without a file where its name no longer leads to
    // the file as this table left it (InMemory), or leaves an empty table (Lost). So the Open of
    // the own file needs no copy of the table.
    bool LetGoOfOwnFile(const std::string& fileName);
    TVIRTUALLIST::TTakenBack TakeOwnFileBack();
    // Bytes taken from the block; 0 (and an empty in-memory table) on failure.
    int32_t LoadFromMemory(const uint8_t* block, size_t length);
    // Writes the table to the name, '' = its own file.
    bool Save(const std::string& fileName);
    // The table in its memory form; the byte count (0 on failure).
    int32_t SaveToMemory(std::vector<uint8_t>& block);
    uint32_t GetMemorySize();
    std::string GetFileName();

    // --- rows and columns -------------------------------------------------------------------
    bool AddRows(int32_t count, bool flush);
    bool InsertRows(int32_t position, int32_t count, bool flush);
    bool DeleteRow(int32_t row, bool flush);
    bool AddColumns(int32_t count, bool flush);
    // New columns at the position, named prefix + position, prefix + (position + 1), ...
    bool InsertNamedColumns(const std::string& prefix, int32_t position, int32_t count, bool flush);
    bool DeleteColumn(int32_t column, bool flush);
    int32_t FindColumnByName(const std::string& name, bool ignoreCase);

    // --- cells: rows -1 (the names) .. R - 1, columns 0 .. C - 1 ------------------------------
    // The shown text: "Interpret" cells are evaluated unless developer mode is on.
    std::string GetCell(int32_t row, int32_t column);
    std::string GetRawCell(int32_t row, int32_t column);
    // False outside the table or when the item could not be written.
    bool SetCell(int32_t row, int32_t column, const std::string& text, bool flush);
    // The item's size in bytes; -1 outside.
    int64_t GetCellSize(int32_t row, int32_t column);
    void GetCellToStream(int32_t row, int32_t column, TMemoryStream& stream);
    bool SetCellFromStream(int32_t row, int32_t column, TMemoryStream& stream, bool flush);

    // --- column widths, types and names ------------------------------------------------------
    // 0 for a column outside the table.
    int32_t GetColumnWidth(int32_t column, bool absolute);
    // A negative width means automatic: minus the measured width is stored.
    bool SetColumnWidth(int32_t column, int32_t width);
    int32_t MeasureColumnWidth(int32_t column);
    // Measures the automatic columns again: that column, or all for a column outside.
    bool UpdateAutoWidths(int32_t column);
    // 1 As-Is, 2 Interpret; 0 for a column outside the table.
    uint8_t GetColumnType(int32_t column);
    bool SetColumnType(int32_t column, uint8_t type);
    bool RenameColumn(int32_t column, const std::string& name);

    // --- geometry, in pixels -------------------------------------------------------------------
    int32_t GetLineHeight();
    int32_t GetRowHeight();
    int32_t GetTableWidth();
    int32_t GetTableHeight();
    int32_t GetImageWidth();
    int32_t GetImageHeight();
    // The cell under a table pixel; True when the point is on a column's right border.
    bool CellAtPoint(int32_t x, int32_t y, int32_t& row, int32_t& column);

    // --- the seventeen published settings ------------------------------------------------------
    bool GetDEVELOPERVISUALIZATIONMODE();
    bool SetDEVELOPERVISUALIZATIONMODE(bool value);
    int32_t GetCOLUMNSCOUNT();
    bool SetCOLUMNSCOUNT(int32_t value);
    int32_t GetROWSCOUNT();
    bool SetROWSCOUNT(int32_t value);
    std::string GetDEPENDENCIES();
    bool SetDEPENDENCIES(const std::string& value);
    std::string GetCOMMENT();
    bool SetCOMMENT(const std::string& value);
    std::string GetPRIORITYVALUES();
    bool SetPRIORITYVALUES(const std::string& value);
    uint8_t GetCOMMENTPOSITION();
    bool SetCOMMENTPOSITION(uint8_t value);
    TColor GetBACKGROUNDCOLOR();
    bool SetBACKGROUNDCOLOR(TColor value);
    TColor GetLINESCOLOUR();
    bool SetLINESCOLOUR(TColor value);
    uint8_t GetLINETHICKNESS();
    bool SetLINETHICKNESS(uint8_t value);
    uint8_t GetSCROLLBARTHICKNESS();
    bool SetSCROLLBARTHICKNESS(uint8_t value);
    // The fonts are handed out as values, set from the font text of the cached font.
    TFont GetFONTMOXDBINFORMATION();
    bool SetFONTMOXDBINFORMATION(const TFont& value);
    TFont GetTABLEFONT();
    bool SetTABLEFONT(const TFont& value);
    int32_t GetSCROLLSTEP();
    bool SetSCROLLSTEP(int32_t value);
    int32_t GetMAXCELLCHARACTERS();
    bool SetMAXCELLCHARACTERS(int32_t value);
    bool GetFORCERENDERALIASED();
    bool SetFORCERENDERALIASED(bool value);
    bool GetSHOWMOXDBINFORMATIONS();
    bool SetSHOWMOXDBINFORMATIONS(bool value);

    T24BITCULOARE GetBackgroundPixel();
    T24BITCULOARE GetLinesPixel();

    // --- rendering (moxdbedit_render.cpp) ------------------------------------------------------
    // The comment image and a table image sized from the table itself (RenderTable with a
    // size below 1) follow stored data (texts, widths, row counts), so a few bytes could
    // otherwise ask for gigabytes: a larger picture keeps its top-left part, drawn pixel for
    // pixel as the whole one, and is cut there. A table image is cut at MaxImageSide a side.
    // The comment image is bounded by its area instead, so that a long line or a long list
    // of short ones shows whole: at most MaxCommentPixels (3 bytes each, below 200 MB). A
    // larger one keeps a side shorter than MaxImageSide whole and is cut along the other;
    // with both sides longer it is cut to MaxImageSide a side.
    static constexpr int32_t MaxImageSide = 8192;
    static constexpr int64_t MaxCommentPixels = int64_t{MaxImageSide} * MaxImageSide;
    // Remakes the framed comment image (lines separated by the byte 1) in the stream.
    void RenderComment(const std::string& comment, TMemoryStream& image);
    // Remakes TableBitmap: a width x height picture (a size below 1 takes the table's own)
    // with the table's left edge at column offsetX and its top moved down by offsetY rows.
    void RenderTable(int32_t width, int32_t height, int32_t offsetX, int32_t offsetY);
    // Paints one cell into TableBitmap: (x, y) its bottom-left corner, T frames, w x h its size.
    void DrawCellText(int32_t x, int32_t y, int32_t T, int32_t w, int32_t h, const std::string& text);

    // --- formulas (moxdbedit_formulas.cpp) -----------------------------------------------------
    // The shown value of an "Interpret" cell: its formula with every reference replaced by
    // its value, evaluated; '' when a reference has no value or the formula does not evaluate.
    std::string GetInterpretedCell(int32_t row, int32_t column);
    // Replaces every reference ("[" + name + "]") of the text by its value for the row, taken
    // from PRIORITYVALUES, a tagged column of the row, or the first dependency table with
    // that tag. False when a reference has no value; the text is then unchanged.
    bool InterpretText(std::string& text, int32_t row);
    // The first column whose name holds "[" + tag + "]"; -1 when none.
    int32_t FindColumnByTag(const std::string& tag);
    // References that come back to themselves are cut off: a reference that would go beyond
    // one of these bounds has no value, and the whole evaluation then gives none.
    static constexpr int32_t MaxFormulaNesting = 16;          // nested cell evaluations
    static constexpr int32_t MaxFormulaSubstitutions = 1000;  // references of one formula
    static constexpr int32_t MaxEvaluationSubstitutions = MaxFormulaNesting * MaxFormulaSubstitutions;

private:
    // What one evaluation (a shown cell, or a text interpreted from outside) has found so far.
    struct TFormulaEvaluation;
    TFormulaEvaluation* FormulaEvaluation = nullptr;
    // What every formula of one operation or one rendering looks up alike: the dependency
    // list (a walk of the directories it names), the priority values split and evaluated.
    // Made when a formula first asks, kept while the outermost scope runs; taken afresh when
    // the settings it came from change.
    struct TFormulaLookups;
    TFormulaLookups* Lookups = nullptr;
    int32_t LookupDepth = 0;
    TFormulaLookups& FormulaLookups();
    class TLookupScope {
    public:
        explicit TLookupScope(TMOXDBEDIT& table) : table_(table) { ++table_.LookupDepth; }
        ~TLookupScope();
        TLookupScope(const TLookupScope&) = delete;
        TLookupScope& operator=(const TLookupScope&) = delete;

    private:
        TMOXDBEDIT& table_;
    };
    // InterpretText, also telling where evaluated priority values can stand in for theirs.
    struct TStandIn;
    bool InterpretWithStandIns(std::string& text, int32_t row, std::vector<TStandIn>* standIns);

public:
    // --- end of formulas -------------------------------------------------------------------------

    // --- searching, sorting and exchanging (moxdbedit_sorting.cpp) -----------------------------
    // The first row whose shown cell in the column equals the value (with ignoreCase, after
    // upper-casing a to z of both); -1 when none or for a column outside the table.
    int32_t FindRowByValue(const std::string& value, int32_t column, bool ignoreCase);
    // "left op right" with op the first of "=", "<", ">" that the text holds: both sides
    // interpreted for the row and evaluated, then compared as texts; numbers may also match
    // by value. An empty condition is True; one without an operator, or any failure, False.
    bool EvaluateCondition(const std::string& condition, int32_t row);
    // Equal texts, equal numbers, a number inside an interval pattern, or equal to the value
    // of the pattern as an expression. A value that is no number never lies in an interval.
    bool ValueMatches(const std::string& value, const std::string& pattern);
    // The items of the shown cells of the named column (name without case), split at the
    // separator, each distinct text once, in the order of the texts without case; empty
    // when there is no such column.
    TStringList GetDistinctValues(const std::string& columnName, char separator);
    // '<', '=' or '>' of the two stored cells (rows 0 .. R - 1), a to z folded; ' ' when a
    // cell lies outside the table.
    char CompareCells(int32_t row1, int32_t column1, int32_t row2, int32_t column2);
    // Stable sort of the rows by their stored cells in column index (byColumn), or of the
    // columns by their stored cells in row index; always flushes.
    bool SortByValues(bool byColumn, bool ascending, int32_t index);
    // Reverses the order of the rows, or of the columns; always flushes.
    bool Invert(bool rows);
    // The exchanges do nothing (and do not flush) unless both places lie in the table and
    // differ; row -1 of ExchangeCells is the column's name, but two names are not exchanged.
    bool ExchangeRows(int32_t row1, int32_t row2, bool flush);
    bool ExchangeColumns(int32_t column1, int32_t column2, bool flush);
    bool ExchangeCells(int32_t row1, int32_t column1, int32_t row2, int32_t column2, bool flush);

private:
    // Reorders the rows (byRows) or the columns: the new row or column k is the old order[k].
    bool RearrangeTable(bool byRows, const std::vector<uint32_t>& order);
    // The order of SortByValues: order[k] is the row (byColumn) or column that comes k-th.
    // False when the cells cannot be read.
    bool SortOrder(bool byColumn, bool ascending, int32_t index, std::vector<uint32_t>& order);

public:
    // --- end of searching, sorting and exchanging ------------------------------------------------

    // --- import and export (moxdbedit_io.cpp) --------------------------------------------------
    // Values are the cells as GetCell shows them; row -1 (the names) is written first when
    // namesFirstRow is set. Empty separators take the defaults (TAB, the platform line break).
    // Files are written whole through a temporary file; the table's own database file is
    // never a target. An import checks its whole input before it changes the table, keeps
    // the header settings, re-measures the automatic widths and flushes once at its end.
    bool ExportToFile(const std::string& fileName, const std::string& fieldSeparator,
                      const std::string& lineSeparator, bool namesFirstRow, FILEFORMATS format);
    // A TSV file must be rectangular as the reader splits it with these separators.
    bool ImportFromFile(const std::string& fileName, const std::string& fieldSeparator,
                        const std::string& lineSeparator, bool namesFirstRow, FILEFORMATS format);
    // The stream's content is replaced (emptied when the text cannot be built).
    void ExportTSVToStream(TMemoryStream& stream, const std::string& fieldSeparator,
                           const std::string& lineSeparator, bool namesFirstRow);
    void ExportHTMLToStream(TMemoryStream& stream, bool namesFirstRow);
    // The stream's whole content is read, whatever its position.
    bool ImportTSVFromStream(TMemoryStream& stream, const std::string& fieldSeparator,
                             const std::string& lineSeparator, bool namesFirstRow);
    bool ImportHTMLFromStream(TMemoryStream& stream, bool namesFirstRow);
    // One file per item of the table's list, named 0, 1, 2, ...
    bool ExportToDirectory(const std::string& directory);
    // Replaces the table by the items of such a directory; False, with the table and its
    // file untouched, unless the directory holds a whole table in regular files.
    bool ImportFromDirectory(const std::string& directory);
    // The stored bytes of one cell (rows 0 .. R - 1 only), to and from a file.
    bool ExportCellToFile(int32_t row, int32_t column, const std::string& fileName);
    bool ImportCellFromFile(int32_t row, int32_t column, const std::string& fileName);
    // Appends one row from fields "<length>,<bytes><one separator byte>"; False when the data
    // holds no field (nothing is added then).
    bool AddRowFromData(const std::string& data, bool flush);
    // The shown values of one column (isColumn) or row, without the names row.
    bool GetLineValues(int32_t index, bool isColumn, bool skipEmpty, TStringList& list);

private:
    struct TImportedItems;
    // Where an export's text goes: a string, or a file in pieces (moxdbedit_io.cpp).
    struct TExportSink;
    bool BuildTSVText(TExportSink& out, const std::string& fieldSeparator, const std::string& lineSeparator,
                      bool namesFirstRow);
    bool BuildHTMLText(TExportSink& out, bool namesFirstRow);
    bool ImportTSVText(std::string_view data, const std::string& fieldSeparator, const std::string& lineSeparator,
                       bool namesFirstRow);
    // With rectangular, a line whose field count differs from the first line's refuses the
    // input, as does a read that fails.
    bool ImportTSVLines(TTsvLineReader& lines, const std::string& fieldSeparator, const std::string& lineSeparator,
                        bool namesFirstRow, bool rectangular);
    // The document is taken apart in place.
    bool ImportHTMLText(std::string& document, bool namesFirstRow);
    // Starts the new list's items: the header items (the column count set), then three items
    // per column, kept from the table's first columns when keepColumns is set and new
    // otherwise, named by names where given. Room is reserved for cellBytes more.
    bool BeginImportedItems(TImportedItems& items, uint64_t columns, bool keepColumns,
                            const std::vector<std::string_view>& names, uint64_t cellBytes);
    // Replaces the list by the items (which must hold every row's cells), measures the
    // automatic widths and flushes. The table is unchanged when the list refuses them.
    bool FinishImportedItems(TImportedItems& items, uint64_t columns, uint64_t rows);
    // Calls visit(row, column, text) for every cell, row after row, with its shown text; the
    // stored ones are read from the list in large blocks. False when the cells cannot be read
    // or visit answers False.
    template <class Visit>
    bool VisitShownCells(Visit&& visit);
    // Bytes of the stored cells (and of items after the last complete row).
    uint64_t StoredCellBytes();
    // Takes the header, row count and comment from the list as it now stands.
    void AdoptListHeader();
    // Runs one table operation as one unit of the item list; with writeBack the unit ends with
    // the write-back (a Flush inside it waits for then, and is done once). The body answers
    // False for a refusal. A refusal, a failed step or a failed write-back puts the list back
    // as it was and the table takes its state from the list again; the result is False then.
    template <class Body>
    bool RunOperation(bool writeBack, Body&& body);
    bool IsOwnDatabaseFile(const std::string& fileName);

public:

    // --- command language (moxdbedit_commands.cpp) ---------------------------------------------
    // Carries out one command such as ADDROWS(5) and answers '' when it was done, the value a
    // reading command asks for, or "ERROR!". Every change is written back to the table's file.
    std::string ExecuteCommand(const std::string& text);

    // Code that changes cell, name or type items through ItemList directly (imports, tests)
    // calls this, so that the measured widths are taken afresh.
    void InvalidateWidthCache();

    // --- the table's state, read by the view and the other topics -----------------------------
    std::unique_ptr<TVIRTUALLIST> ItemList;
    int32_t RowTotal = 0;  // R: derived on open and load, kept by the row operations
    TMOXDBHEADER Header;   // mirror of items 0 .. 16
    TMemoryStream CommentBitmap;  // BMP24 image of the rendered comment
    TMemoryStream TableBitmap;    // BMP24 image that RenderTable draws into

private:
    // --- automatic widths (moxdbedit_model.cpp) --------------------------------------------------
    // How many texts have each width, sorted by width. A table of a million columns keeps a
    // million of these, most with one or two widths: those are kept in place.
    class TWidthCounts {
    public:
        TWidthCounts() = default;
        TWidthCounts(const TWidthCounts& other) { *this = other; }
        TWidthCounts& operator=(const TWidthCounts& other);
        TWidthCounts(TWidthCounts&&) noexcept = default;
        TWidthCounts& operator=(TWidthCounts&&) noexcept = default;
        void Add(int32_t width, uint64_t n = 1);
        // False when no text has that width: the counts do not describe the column.
        bool Remove(int32_t width);
        bool Empty() const { return Many ? Many->empty() : FewCount == 0; }
        int32_t Widest() const { return Many ? Many->back().first : Few[FewCount - 1].first; }
        // From widths in any order.
        void Assign(std::vector<int32_t>& widths);

    private:
        using TEntry = std::pair<int32_t, uint32_t>;  // width, number of texts
        std::array<TEntry, 2> Few{};
        uint32_t FewCount = 0;
        std::unique_ptr<std::vector<TEntry>> Many;  // once more than Few.size() widths occur
    };
    // The measure of one column: how many of its texts (its name and one per row) have each
    // shown width. Every change of the table swaps the widths of the texts it changes, so the
    // measure always equals a whole measure of the column without reading the column again.
    // A computed measure counts the evaluated values of an "Interpret" column (outside
    // developer mode): a change re-measures the rows whose values it can change.
    struct TColumnWidths {
        bool Built = false;
        bool Computed = false;
        TWidthCounts Counts;
    };
    // The list's shape that the measures follow; a list changed otherwise drops them.
    struct TWidthShape {
        int64_t Items = 0;
        int64_t Rows = 0;
        int64_t Columns = 0;
        bool operator==(const TWidthShape&) const = default;
    };
    // A change of cells, of rows or of the columns' order, described for the measures.
    struct TWidthChange {
        int32_t CellCount = 0;                    // cells whose texts change (at most 2)
        std::pair<int32_t, int32_t> Cells[2];     // (row, column); row -1 is the name
        bool Exchange = false;                    // the two cells trade texts
        std::string_view Text;                    // else the one cell's new text
        int32_t RowCount = 0;                     // rows that trade places (at most 2)
        int32_t Rows[2] = {0, 0};
        bool RowsReordered = false;               // rows trade places in general
        const std::vector<uint32_t>* ColumnOrder = nullptr;  // new column k is old ColumnOrder[k]
    };
    struct TWidthEdit;

    // Runs apply, which makes the change, and keeps the measures in step with it. Changes
    // made inside another one leave the measures to the outer change.
    bool KeepWidthsAcross(const TWidthChange& change, const std::function<bool()>& apply);
    void BeginWidthEdit(const TWidthChange& change, TWidthEdit& edit);
    void FinishWidthEdit(const TWidthChange& change, TWidthEdit& edit);
    // The shown widths of the cells of one row, -1 where no measure counts them.
    std::vector<int32_t> WidthsOfRow(int32_t row);
    // After the list changed by these numbers of items, rows and columns: True when the
    // measures followed every change up to this one (else they are dropped).
    bool WidthsChanged(int64_t items, int64_t rows, int64_t columns);
    void WidthsRowsInserted(int32_t position, int32_t count);
    // widths: those of WidthsOfRow for each removed row, one row after the other.
    void WidthsRowsDeleted(int64_t rows, const std::vector<int32_t>& widths);
    void WidthsRowAppended(const std::vector<std::string_view>& cells);
    // count columns at column, named prefix + position, prefix + (position + 1), ...
    void WidthsColumnsInserted(int32_t column, int32_t count, const std::string& prefix, int32_t position);
    void WidthsColumnsDeleted(int32_t column, int32_t count, bool servedTags);
    void WidthsTypeChanged(int32_t column, uint8_t oldType, uint8_t newType);
    // Drops the computed measures (their values now come out otherwise), or those of every
    // "Interpret" column (developer mode switched).
    void ForgetComputedWidths();
    void ForgetInterpretWidths();
    bool AnyComputedWidths() const;
    // Whether the column's name provides a tag that formulas can reference.
    bool ColumnServesTags(int32_t column);
    // Whether an "Interpret" value can depend on its row's place: references served by
    // dependency tables take the same row of those tables.
    bool ValuesFollowRowPlaces() const;
    // Whether the dependency list reaches the table's own file: a change can then alter
    // values of any row, so computed measures are never kept.
    bool DependenciesReachOwnFile();
    bool WidthsFollowList();
    TWidthShape ListShape();
    // Measures the column and, in the same pass over the cells, every other automatic column
    // showing stored texts that has no measure.
    void BuildMeasures(int32_t column);
    void BuildStoredMeasures(const std::vector<char>& wanted);
    // Shown widths of stored texts, counted column by column as the texts pass by: for each
    // wanted column, widths below Small in an array and the rest in a map. Meant for columns
    // of many texts: with few, the arrays outweigh them.
    class TWidthTally {
    public:
        static constexpr int32_t Small = 1024;
        // Counts nothing when wanted is empty: only the widths are asked for.
        TWidthTally(PCACHEDFONTHEADER font, int32_t limit, const std::vector<char>& wanted);
        // The text's width in the font: the advances of its bytes, or of its first `limit`
        // bytes and two dots when it is longer.
        int32_t Width(std::string_view text) const;
        // The advance of each byte, for a loop that adds them up itself.
        const uint8_t* Advances() const { return advance_.data(); }
        // n more texts of a wanted column have that width.
        void Count(size_t column, int32_t width, uint32_t n = 1) {
            const size_t rank = rank_[column];
            if (width < Small)
                small_[rank * Small + static_cast<size_t>(width)] += n;
            else
                large_[rank][width] += n;
        }
        // The counts of a wanted column's widths below Small, for a loop that counts them itself.
        uint32_t* SmallCounts(size_t column) { return small_.data() + static_cast<size_t>(rank_[column]) * Small; }
        // The measure of the texts counted for a wanted column.
        void Finish(size_t column, TColumnWidths& measure);

    private:
        static constexpr uint32_t NoRank = std::numeric_limits<uint32_t>::max();
        std::array<uint8_t, 256> advance_{};
        int64_t dots_ = 0;
        int32_t limit_;
        std::vector<uint32_t> rank_;   // of each column among the wanted ones
        std::vector<uint32_t> small_;  // Small counts per wanted column
        std::vector<std::map<int32_t, uint32_t>> large_;
    };
    // Calls visit for the stored cells of a table, row after row (a list that ends early
    // gives fewer); False when a read failed.
    using TCellReader = std::function<bool(const std::function<void(std::string_view)>&)>;
    // Measures the wanted columns of a table of that many rows whose names and cells the two
    // readers give, into measures (one per column). False, with measures unchanged, when the
    // cells could not be read.
    bool CountStoredWidths(const std::vector<char>& wanted, int64_t rows, const std::function<std::string(int32_t)>& name,
                           const TCellReader& cells, std::vector<TColumnWidths>& measures);
    // The width that MeasureColumn gives for the measure.
    int32_t MeasuredWidth(const TColumnWidths& measure);
    // Finds the imported items' automatic columns that show their stored texts and starts
    // counting their widths with their names, unless the table is too wide to count them as
    // the cells come (cellBytes: about how many bytes the cells take).
    void StartImportedWidths(TImportedItems& items, uint64_t columns, uint64_t cellBytes);
    // Measures those columns (from the counts, or on the items when there are none) and
    // writes their widths into the items; measures gets one per column (not built for the
    // others).
    void MeasureImportedItems(TImportedItems& items, uint64_t columns, uint64_t rows,
                              std::vector<TColumnWidths>& measures);
    void BuildComputedMeasure(int32_t column);

    void ResetToEmptyTable();
    bool ReplaceList(std::unique_ptr<TVIRTUALLIST> list);
    bool Flush();
    // The columns first .. first + count - 1 and their cells, in one change of the list.
    bool DeleteColumns(int32_t first, int32_t count, bool flush);
    void WriteColumnCount();
    bool ValidCell(int32_t row, int32_t column) const;
    // Whether the list, with that many more items and item bytes, still fits one stream with
    // its size header as it will be.
    bool ListFits(uint64_t moreItems, uint64_t moreBytes);
    // Bytes of the three items of count new columns named prefix + position, prefix +
    // (position + 1), ...
    static uint64_t NewColumnBytes(const std::string& prefix, int64_t position, uint64_t count);
    // Whether count rows can be added; their cells go to cells.
    bool RowsFit(int32_t count, uint64_t& cells);
    // UpdateAutoWidths inside the running operation: the widths are written back with it.
    bool RefreshAutoWidths(int32_t column);
    // Writes a cell or name item and measures an automatic-width column again.
    bool ReplaceCellItem(int32_t row, int32_t column, const std::string& text);
    int32_t ShownTextWidth(std::string_view text);
    // Whether the column shows its stored texts: any column in developer mode, else every
    // column but an "Interpret" one.
    bool ColumnShowsStoredText(int32_t column);
    // The column's measured width, from its kept measure (built when it has none).
    int32_t MeasureColumn(int32_t column);
    bool StoreColumnWidth(int32_t column, int32_t width);
    void WriteHeaderByte(uint32_t index, uint8_t& field, uint8_t value);
    void WriteHeaderInt(uint32_t index, int32_t& field, int32_t value);
    void WriteHeaderText(uint32_t index, std::string& field, const std::string& value);
    void WriteHeaderColour(uint32_t index, std::string& field, TColor value);
    void WriteHeaderFont(uint32_t index, PCACHEDFONTHEADER& field, const TFont& value);
    TFont FontOfRecord(PCACHEDFONTHEADER record);

    std::vector<TColumnWidths> Widths;  // one per column, or empty when none is kept
    TWidthShape WidthShape;
    int32_t WidthEditDepth = 0;   // changes now running
    bool NestedEditFailed = false;  // a change inside the running one failed
};

template <class Body>
bool TMOXDBEDIT::RunOperation(bool writeBack, Body&& body) {
    TLookupScope lookups(*this);
    // Rows of a table without columns hold no items: the list that the rollback puts back
    // cannot tell how many there were.
    const int32_t rows = RowTotal;
    TListUnit unit(*ItemList, writeBack);
    bool ok = false;
    try {
        ok = body();
    } catch (...) {
        ok = false;
    }
    if (ok && unit.Commit()) return true;
    unit.Rollback();
    try {
        AdoptListHeader();
        if (Header.ColumnsCount == 0 && ItemList->HasStream()) RowTotal = rows;
    } catch (...) {
    }
    return false;
}
