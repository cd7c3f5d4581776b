// The command language: one line such as ADDROWS(5) or GETCOLUMNTYPE(2), carried out on the
// table through its own operations and answered with '' (done), the value asked for, or
// "ERROR!". The interpreter keeps no state: every command is parsed and run on its own.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/images/cachedfontmanager.h"
#include "engine/text/generalutils.h"
#include "engine/table/moxdbedit.h"
#include "platform/fileio.h"
#include "platform/graphics.h"
#include "platform/sysutils.h"

namespace {

const std::string ErrorAnswer = "ERROR!";

// What a command word gives: the answer, or nothing for "ERROR!".
using TAnswer = std::optional<std::string>;
using TCommandBody = TAnswer (*)(TMOXDBEDIT& table, const std::string& arguments);

const TAnswer Done = std::string();
const TAnswer Refused = std::nullopt;

// --- reading the arguments ------------------------------------------------------------------------

// The argument text split at commas into count parts, each trimmed. Exactly count - 1 commas
// are allowed, or at least that many when the last part is all the rest, commas included.
bool SplitParts(const std::string& arguments, size_t count, bool lastTakesRest, std::vector<std::string>& parts) {
    const ptrdiff_t commas = CountOccurrences(",", arguments);
    const ptrdiff_t needed = static_cast<ptrdiff_t>(count) - 1;
    if (lastTakesRest ? commas < needed : commas != needed) return false;
    parts.clear();
    size_t start = 0;
    for (size_t k = 0; k + 1 < count; ++k) {
        const size_t comma = arguments.find(',', start);
        parts.push_back(Trim(arguments.substr(start, comma - start)));
        start = comma + 1;
    }
    parts.push_back(Trim(arguments.substr(start)));
    return true;
}

bool ReadInteger(const std::string& part, int32_t& value) { return TryStrToInt(part, value); }

bool ReadIntegerIn(const std::string& part, int64_t low, int64_t high, int32_t& value) {
    return TryStrToInt(part, value) && value >= low && value <= high;
}

bool ReadRow(TMOXDBEDIT& table, const std::string& part, int32_t& row) {
    return ReadIntegerIn(part, 0, static_cast<int64_t>(table.GetROWSCOUNT()) - 1, row);
}

bool ReadColumn(TMOXDBEDIT& table, const std::string& part, int32_t& column) {
    return ReadIntegerIn(part, 0, static_cast<int64_t>(table.GetCOLUMNSCOUNT()) - 1, column);
}

// "TRUE" or "FALSE" in any case, with blanks around; anything else is refused.
bool ReadFlag(const std::string& part, bool& value) {
    value = TextIsTrue(part);
    return value || UpperCase(Trim(part)) == BoolToText(false);
}

// Settings stored in one byte take the number's low 8 bits (256 gives 0, -1 gives 255); the
// setter then applies its own limits. Stored command texts rely on this reading.
uint8_t ByteSetting(int32_t value) { return static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFFu); }

// --- room in the list -------------------------------------------------------------------------------

// Whether the list stays within its size limit after growing by this many items (each also
// takes a 4-byte size entry) and bytes. Counts are checked before anything is allocated, so
// that ADDROWS(2000000000) is refused at once instead of exhausting memory.
bool ListHasRoom(TMOXDBEDIT& table, uint64_t items, uint64_t bytes) {
    const uint64_t limit = TVIRTUALLIST::MaxStreamSize;
    if (items > limit / 4 || bytes > limit) return false;
    return static_cast<uint64_t>(table.GetMemorySize()) + 4 * items + bytes <= limit;
}

bool RoomForRows(TMOXDBEDIT& table, int64_t rows) {
    if (table.GetROWSCOUNT() + rows > std::numeric_limits<int32_t>::max()) return false;
    return ListHasRoom(table, static_cast<uint64_t>(rows) * static_cast<uint64_t>(table.GetCOLUMNSCOUNT()), 0);
}

bool RoomForColumns(TMOXDBEDIT& table, int64_t columns) {
    if (table.GetCOLUMNSCOUNT() + columns > std::numeric_limits<int32_t>::max()) return false;
    // Per column: one cell per row, then a name of at most "COLUMN" and 11 digits, the 4-byte
    // width and the type byte.
    constexpr uint64_t ColumnItemBytes = 6 + 11 + 4 + 1;
    const uint64_t n = static_cast<uint64_t>(columns);
    return ListHasRoom(table, n * (static_cast<uint64_t>(table.GetROWSCOUNT()) + 3), n * ColumnItemBytes);
}

TAnswer Decimal(int64_t value) { return IntToStr(value); }

// A change that the table reports as failed answers "ERROR!": the table and its file are as
// they were then.
TAnswer Outcome(bool done) { return done ? Done : Refused; }

// --- the command words --------------------------------------------------------------------------------

struct TCommandWord {
    const char* Word;
    TCommandBody Body;
};

// --- word bodies shared by several words ------------------------------------------------------------

TAnswer SetText(TMOXDBEDIT& table, const std::string& text, bool (TMOXDBEDIT::*setter)(const std::string&)) {
    return Outcome((table.*setter)(text));
}

TAnswer SetInteger(TMOXDBEDIT& table, const std::string& arguments, bool (*setter)(TMOXDBEDIT&, int32_t)) {
    int32_t n = 0;
    if (!ReadInteger(Trim(arguments), n)) return Refused;
    return Outcome(setter(table, n));
}

TAnswer SetFontFromText(TMOXDBEDIT& table, const std::string& text, bool (TMOXDBEDIT::*setter)(const TFont&)) {
    TFont font;
    TextToFont(text.substr(0, 255), font);
    return Outcome((table.*setter)(font));
}

// IMPORTFROMFILE and EXPORTTOFILE: file name, "TSV" or "HTML", and the names flag (all the
// rest, so that a further comma makes it no flag); the separators are the defaults.
using TFileTransfer = bool (TMOXDBEDIT::*)(const std::string&, const std::string&, const std::string&, bool,
                                           FILEFORMATS);

TAnswer TransferFile(TMOXDBEDIT& table, const std::string& arguments, TFileTransfer transfer) {
    std::vector<std::string> parts;
    bool names = false;
    if (!SplitParts(arguments, 3, true, parts) || !ReadFlag(parts[2], names)) return Refused;
    const std::string formatName = UpperCase(parts[1]);
    if (formatName != "TSV" && formatName != "HTML") return Refused;
    return (table.*transfer)(parts[0], "", "", names, formatName == "TSV" ? TSV : HTML) ? Done : Refused;
}

// EXPORTCELLTOFILE and IMPORTCELLFROMFILE: row, column and file name, both numbers read first.
TAnswer TransferCell(TMOXDBEDIT& table, const std::string& arguments,
                     bool (TMOXDBEDIT::*transfer)(int32_t, int32_t, const std::string&)) {
    std::vector<std::string> parts;
    int32_t row = 0;
    int32_t column = 0;
    if (!SplitParts(arguments, 3, false, parts) || !ReadInteger(parts[0], row) || !ReadInteger(parts[1], column))
        return Refused;
    return (table.*transfer)(row, column, parts[2]) ? Done : Refused;
}

// EDITCELL and CLEARCELL: row, column and, for EDITCELL, the text (the rest, commas included).
TAnswer WriteCell(TMOXDBEDIT& table, const std::string& arguments, bool clear) {
    std::vector<std::string> parts;
    int32_t row = 0;
    int32_t column = 0;
    if (!SplitParts(arguments, clear ? 2 : 3, !clear, parts) || !ReadInteger(parts[0], row) ||
        !ReadInteger(parts[1], column))
        return Refused;
    return table.SetCell(row, column, clear ? std::string() : parts[2], true) ? Done : Refused;
}

bool RoomFor(TMOXDBEDIT& table, bool rows, int64_t count) {
    return rows ? RoomForRows(table, count) : RoomForColumns(table, count);
}

bool ReadCount(const std::string& part, int32_t minimum, int32_t& count) {
    return ReadIntegerIn(part, minimum, std::numeric_limits<int32_t>::max(), count);
}

// ADDROWS and ADDCOLUMNS: a count of at least 1.
TAnswer AddLines(TMOXDBEDIT& table, const std::string& arguments, bool rows) {
    int32_t n = 0;
    if (!ReadCount(Trim(arguments), 1, n) || !RoomFor(table, rows, n)) return Refused;
    return Outcome(rows ? table.AddRows(n, true) : table.AddColumns(n, true));
}

// INSERTROWS and INSERTCOLUMNS: any position (the operation brings it into the table) and a
// count of at least 1.
TAnswer InsertLines(TMOXDBEDIT& table, const std::string& arguments, bool rows) {
    std::vector<std::string> parts;
    int32_t position = 0;
    int32_t n = 0;
    if (!SplitParts(arguments, 2, false, parts) || !ReadInteger(parts[0], position) || !ReadCount(parts[1], 1, n) ||
        !RoomFor(table, rows, n))
        return Refused;
    return Outcome(rows ? table.InsertRows(position, n, true) : table.InsertNamedColumns("COLUMN", position, n, true));
}

// SETROWSCOUNT and SETCOLUMNSCOUNT: a count of at least 0.
TAnswer SetLineCount(TMOXDBEDIT& table, const std::string& arguments, bool rows) {
    int32_t n = 0;
    const int64_t now = rows ? table.GetROWSCOUNT() : table.GetCOLUMNSCOUNT();
    if (!ReadCount(Trim(arguments), 0, n) || !RoomFor(table, rows, std::max<int64_t>(0, n - now))) return Refused;
    return Outcome(rows ? table.SetROWSCOUNT(n) : table.SetCOLUMNSCOUNT(n));
}

// DELETEROW and DELETECOLUMN: one inside the table.
TAnswer DeleteLine(TMOXDBEDIT& table, const std::string& arguments, bool rows) {
    int32_t index = 0;
    if (!(rows ? ReadRow : ReadColumn)(table, Trim(arguments), index)) return Refused;
    return Outcome(rows ? table.DeleteRow(index, true) : table.DeleteColumn(index, true));
}

// EXCHANGEROWS and EXCHANGECOLUMNS: two places inside the table.
TAnswer ExchangeLines(TMOXDBEDIT& table, const std::string& arguments, bool rows) {
    std::vector<std::string> parts;
    int32_t a = 0;
    int32_t b = 0;
    auto read = rows ? ReadRow : ReadColumn;
    if (!SplitParts(arguments, 2, false, parts) || !read(table, parts[0], a) || !read(table, parts[1], b))
        return Refused;
    return Outcome(rows ? table.ExchangeRows(a, b, true) : table.ExchangeColumns(a, b, true));
}

// The SORTBY... words: rows by a column's cells, or columns by a row's cells.
TAnswer SortByLine(TMOXDBEDIT& table, const std::string& arguments, bool byColumn, bool ascending) {
    int32_t index = 0;
    if (!(byColumn ? ReadColumn : ReadRow)(table, Trim(arguments), index)) return Refused;
    return Outcome(table.SortByValues(byColumn, ascending, index));
}

TAnswer Invert(TMOXDBEDIT& table, bool rows) { return Outcome(table.Invert(rows)); }

// --- the words, in the order they are looked up -------------------------------------------------------

const TCommandWord CommandWords[] = {
    {"ADDROWFROMDATA",
     [](TMOXDBEDIT& t, const std::string& a) {
         // Empty whatever the data holds; only a row that could not be written is an error.
         fileio::ClearLastError();
         return Outcome(t.AddRowFromData(a, true) || fileio::LastError() == 0);
     }},
    {"NEW", [](TMOXDBEDIT& t, const std::string& a) { return t.NewDatabase(a) ? Done : Refused; }},
    {"OPEN",
     [](TMOXDBEDIT& t, const std::string& a) {
         const ptrdiff_t commas = CountOccurrences(",", a);
         if (commas == 0) return t.OpenFile(Trim(a), true, true) ? Done : Refused;
         std::vector<std::string> parts;
         bool readOnly = false;
         bool inMemory = false;
         if (commas != 2 || !SplitParts(a, 3, false, parts) || !ReadFlag(parts[1], readOnly) ||
             !ReadFlag(parts[2], inMemory))
             return Refused;
         return t.OpenFile(parts[0], readOnly, inMemory) ? Done : Refused;
     }},
    {"SAVE", [](TMOXDBEDIT& t, const std::string& a) { return t.Save(a) ? Done : Refused; }},
    {"IMPORTFROMDIRECTORY",
     [](TMOXDBEDIT& t, const std::string& a) { return t.ImportFromDirectory(a) ? Done : Refused; }},
    {"EXPORTTODIRECTORY", [](TMOXDBEDIT& t, const std::string& a) { return t.ExportToDirectory(a) ? Done : Refused; }},
    {"IMPORTFROMFILE",
     [](TMOXDBEDIT& t, const std::string& a) { return TransferFile(t, a, &TMOXDBEDIT::ImportFromFile); }},
    {"EXPORTTOFILE", [](TMOXDBEDIT& t, const std::string& a) { return TransferFile(t, a, &TMOXDBEDIT::ExportToFile); }},
    {"SETDEPENDENCIES",
     [](TMOXDBEDIT& t, const std::string& a) { return SetText(t, a, &TMOXDBEDIT::SetDEPENDENCIES); }},
    {"GETDEPENDENCIES", [](TMOXDBEDIT& t, const std::string&) { return TAnswer(t.GetDEPENDENCIES()); }},
    {"GETINFORMATIONFONT",
     [](TMOXDBEDIT& t, const std::string&) { return TAnswer(FontToText(t.GetFONTMOXDBINFORMATION())); }},
    {"SETINFORMATIONFONT",
     [](TMOXDBEDIT& t, const std::string& a) { return SetFontFromText(t, a, &TMOXDBEDIT::SetFONTMOXDBINFORMATION); }},
    {"GETTABLEFONT", [](TMOXDBEDIT& t, const std::string&) { return TAnswer(FontToText(t.GetTABLEFONT())); }},
    {"SETTABLEFONT",
     [](TMOXDBEDIT& t, const std::string& a) { return SetFontFromText(t, a, &TMOXDBEDIT::SetTABLEFONT); }},
    {"GETLINESCOLOUR",
     [](TMOXDBEDIT& t, const std::string&) {
         std::string name = ColorToString(t.GetLINESCOLOUR());
         if (UpperCase(name.substr(0, 2)) == "CL") name.erase(0, 2);
         return TAnswer(name);
     }},
    {"SETLINESCOLOUR",
     [](TMOXDBEDIT& t, const std::string& a) {
         // Colours are named, with or without their prefix; the prefix makes numbers no names.
         const std::string name = UpperCase(a.substr(0, 2)) == "CL" ? a : "CL" + a;
         TColor colour = 0;
         try {
             colour = StringToColor(name.substr(0, 255));
         } catch (const EConvertError&) {
             return Refused;
         }
         return Outcome(t.SetLINESCOLOUR(colour));
     }},
    {"GETTABLETHICKNESS", [](TMOXDBEDIT& t, const std::string&) { return Decimal(t.GetLINETHICKNESS()); }},
    {"SETTABLETHICKNESS",
     [](TMOXDBEDIT& t, const std::string& a) {
         return SetInteger(t, a, [](TMOXDBEDIT& table, int32_t n) { return table.SetLINETHICKNESS(ByteSetting(n)); });
     }},
    {"GETFORCEALIASEDFONTRENDER",
     [](TMOXDBEDIT& t, const std::string&) { return TAnswer(BoolToText(t.GetFORCERENDERALIASED())); }},
    {"SETFORCEALIASEDFONTRENDER",
     [](TMOXDBEDIT& t, const std::string& a) {
         return Outcome(t.SetFORCERENDERALIASED(TextIsTrue(a)));
     }},
    {"GETMAXIMUMCELLRENDEREDCHARACTERS",
     [](TMOXDBEDIT& t, const std::string&) { return Decimal(t.GetMAXCELLCHARACTERS()); }},
    {"SETMAXIMUMCELLRENDEREDCHARACTERS",
     [](TMOXDBEDIT& t, const std::string& a) {
         return SetInteger(t, a, [](TMOXDBEDIT& table, int32_t n) { return table.SetMAXCELLCHARACTERS(n); });
     }},
    {"GETSCROLLBARTHICKNESS", [](TMOXDBEDIT& t, const std::string&) { return Decimal(t.GetSCROLLBARTHICKNESS()); }},
    {"SETSCROLLBARTHICKNESS",
     [](TMOXDBEDIT& t, const std::string& a) {
         return SetInteger(t, a, [](TMOXDBEDIT& table, int32_t n) { return table.SetSCROLLBARTHICKNESS(ByteSetting(n)); });
     }},
    {"GETSCROLLSTEP", [](TMOXDBEDIT& t, const std::string&) { return Decimal(t.GetSCROLLSTEP()); }},
    {"SETSCROLLSTEP",
     [](TMOXDBEDIT& t, const std::string& a) {
         return SetInteger(t, a, [](TMOXDBEDIT& table, int32_t n) { return table.SetSCROLLSTEP(n); });
     }},
    {"EXPORTCELLTOFILE",
     [](TMOXDBEDIT& t, const std::string& a) { return TransferCell(t, a, &TMOXDBEDIT::ExportCellToFile); }},
    {"IMPORTCELLFROMFILE",
     [](TMOXDBEDIT& t, const std::string& a) { return TransferCell(t, a, &TMOXDBEDIT::ImportCellFromFile); }},
    {"EDITCELL", [](TMOXDBEDIT& t, const std::string& a) { return WriteCell(t, a, false); }},
    {"CLEARCELL", [](TMOXDBEDIT& t, const std::string& a) { return WriteCell(t, a, true); }},
    {"ADDROWS", [](TMOXDBEDIT& t, const std::string& a) { return AddLines(t, a, true); }},
    {"DELETEROW", [](TMOXDBEDIT& t, const std::string& a) { return DeleteLine(t, a, true); }},
    {"INSERTROWS", [](TMOXDBEDIT& t, const std::string& a) { return InsertLines(t, a, true); }},
    {"SETROWSCOUNT", [](TMOXDBEDIT& t, const std::string& a) { return SetLineCount(t, a, true); }},
    {"GETROWSCOUNT", [](TMOXDBEDIT& t, const std::string&) { return Decimal(t.GetROWSCOUNT()); }},
    {"INVERTROWS", [](TMOXDBEDIT& t, const std::string&) { return Invert(t, true); }},
    {"EXCHANGEROWS", [](TMOXDBEDIT& t, const std::string& a) { return ExchangeLines(t, a, true); }},
    {"SORTBYROWVALUESASCENDING", [](TMOXDBEDIT& t, const std::string& a) { return SortByLine(t, a, false, true); }},
    {"SORTBYROWVALUESDESCENDING", [](TMOXDBEDIT& t, const std::string& a) { return SortByLine(t, a, false, false); }},
    {"ADDCOLUMNS", [](TMOXDBEDIT& t, const std::string& a) { return AddLines(t, a, false); }},
    {"DELETECOLUMN", [](TMOXDBEDIT& t, const std::string& a) { return DeleteLine(t, a, false); }},
    {"INSERTCOLUMNS", [](TMOXDBEDIT& t, const std::string& a) { return InsertLines(t, a, false); }},
    {"SETCOLUMNSCOUNT", [](TMOXDBEDIT& t, const std::string& a) { return SetLineCount(t, a, false); }},
    {"GETCOLUMNSCOUNT", [](TMOXDBEDIT& t, const std::string&) { return Decimal(t.GetCOLUMNSCOUNT()); }},
    {"INVERTCOLUMNS", [](TMOXDBEDIT& t, const std::string&) { return Invert(t, false); }},
    {"EXCHANGECOLUMNS", [](TMOXDBEDIT& t, const std::string& a) { return ExchangeLines(t, a, false); }},
    {"EXCHANGECELLS",
     [](TMOXDBEDIT& t, const std::string& a) {
         std::vector<std::string> parts;
         int32_t row1 = 0;
         int32_t column1 = 0;
         int32_t row2 = 0;
         int32_t column2 = 0;
         if (!SplitParts(a, 4, false, parts) || !ReadRow(t, parts[0], row1) || !ReadColumn(t, parts[1], column1) ||
             !ReadRow(t, parts[2], row2) || !ReadColumn(t, parts[3], column2))
             return Refused;
         return Outcome(t.ExchangeCells(row1, column1, row2, column2, true));
     }},
    {"SORTBYCOLUMNVALUESASCENDING", [](TMOXDBEDIT& t, const std::string& a) { return SortByLine(t, a, true, true); }},
    {"SORTBYCOLUMNVALUESDESCENDING",
     [](TMOXDBEDIT& t, const std::string& a) { return SortByLine(t, a, true, false); }},
    {"GETCOLUMNTYPE",
     [](TMOXDBEDIT& t, const std::string& a) {
         int32_t column = 0;
         if (!ReadColumn(t, Trim(a), column)) return Refused;
         switch (t.GetColumnType(column)) {
             case ColumnAsIs: return TAnswer("1 As-Is");
             case ColumnInterpret: return TAnswer("2 Interpret");
             default: return Refused;
         }
     }},
    {"SETCOLUMNTYPE",
     [](TMOXDBEDIT& t, const std::string& a) {
         std::vector<std::string> parts;
         int32_t column = 0;
         if (!SplitParts(a, 2, false, parts) || !ReadColumn(t, parts[0], column)) return Refused;
         const std::string type = UpperCase(parts[1]);
         if (type == "1" || type == "AS-IS") return Outcome(t.SetColumnType(column, ColumnAsIs));
         if (type == "2" || type == "INTERPRET") return Outcome(t.SetColumnType(column, ColumnInterpret));
         return Refused;
     }},
    {"RENAMECOLUMN",
     [](TMOXDBEDIT& t, const std::string& a) {
         std::vector<std::string> parts;
         int32_t column = 0;
         if (!SplitParts(a, 2, true, parts) || !ReadColumn(t, parts[0], column)) return Refused;
         return Outcome(t.RenameColumn(column, parts[1]));
     }},
    {"GETCOLUMNWIDTH",
     [](TMOXDBEDIT& t, const std::string& a) {
         int32_t column = 0;
         if (!ReadColumn(t, Trim(a), column)) return Refused;
         return Decimal(t.GetColumnWidth(column, false));
     }},
    {"SETCOLUMNWIDTH",
     [](TMOXDBEDIT& t, const std::string& a) {
         std::vector<std::string> parts;
         int32_t column = 0;
         int32_t width = 0;
         if (!SplitParts(a, 2, false, parts) || !ReadColumn(t, parts[0], column) || !ReadCount(parts[1], -1, width))
             return Refused;
         return Outcome(t.SetColumnWidth(column, width));
     }},
    {"GETCOMMENT",
     [](TMOXDBEDIT& t, const std::string&) {
         // One blank for no comment, so that the answer is never mistaken for a done action.
         const std::string comment = t.GetCOMMENT();
         return TAnswer(comment.empty() ? " " : comment);
     }},
    {"SETCOMMENT", [](TMOXDBEDIT& t, const std::string& a) { return SetText(t, a, &TMOXDBEDIT::SetCOMMENT); }},
    {"GETCOMMENTPOSITION",
     [](TMOXDBEDIT& t, const std::string&) {
         switch (t.GetCOMMENTPOSITION()) {
             case 0: return TAnswer("0 Hidden");
             case 1: return TAnswer("1 Top");
             case 2: return TAnswer("2 Bottom");
             default: return Refused;
         }
     }},
    {"SETCOMMENTPOSITION",
     [](TMOXDBEDIT& t, const std::string& a) {
         const std::string position = UpperCase(Trim(a));
         if (position == "0" || position == "HIDDEN") return Outcome(t.SetCOMMENTPOSITION(0));
         if (position == "1" || position == "TOP") return Outcome(t.SetCOMMENTPOSITION(1));
         if (position == "2" || position == "BOTTOM") return Outcome(t.SetCOMMENTPOSITION(2));
         return Refused;
     }},
    {"GETPRIORITYVALUES", [](TMOXDBEDIT& t, const std::string&) { return TAnswer(t.GetPRIORITYVALUES()); }},
    {"SETPRIORITYVALUES",
     [](TMOXDBEDIT& t, const std::string& a) { return SetText(t, a, &TMOXDBEDIT::SetPRIORITYVALUES); }},
    {"GETVISUALIZATIONMODE",
     [](TMOXDBEDIT& t, const std::string&) {
         return TAnswer(t.GetDEVELOPERVISUALIZATIONMODE() ? "Developer" : "User");
     }},
    {"SETVISUALIZATIONMODE",
     [](TMOXDBEDIT& t, const std::string& a) {
         const std::string mode = UpperCase(Trim(a));
         if (mode != "DEVELOPER" && mode != "USER") return Refused;
         return Outcome(t.SetDEVELOPERVISUALIZATIONMODE(mode == "DEVELOPER"));
     }},
};

}  // namespace

std::string TMOXDBEDIT::ExecuteCommand(const std::string& text) {
    try {
        std::string command = Trim(text);
        if (!command.empty() && command.back() == ')') command.pop_back();
        // The word is everything before the first "(", blanks included: "ADDROWS (3)" is no word.
        const size_t open = command.find('(');
        const std::string word = UpperCase(command.substr(0, open));
        const std::string arguments = open == std::string::npos ? std::string() : command.substr(open + 1);
        for (const TCommandWord& entry : CommandWords) {
            if (word != entry.Word) continue;
            const TAnswer answer = entry.Body(*this, arguments);
            return answer ? *answer : ErrorAnswer;
        }
    } catch (...) {
        // Whatever an operation raises, even running out of memory, the caller sees "ERROR!".
    }
    return ErrorAnswer;
}
