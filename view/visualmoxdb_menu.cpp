// The popup menu of the table view and its actions: each asks for its input in a dialog, calls
// one operation of the engine and brings the picture up to date.
#include <QAction>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "engine/images/cachedfontmanager.h"
#include "platform/fileio.h"
#include "platform/sysutils.h"
#include "view/visualmoxdb.h"

namespace {

using TClick = void (TVISUALMOXDB::*)();

// One node of the menu tree. An entry with Items becomes a submenu and its Click is not used; any
// other entry becomes an action. Captions double as lookup keys for FindMenuItem, so renaming one
// also breaks every MarkMenuItem path that spells it.
struct TMenuEntry {
    const char* Caption;
    TClick Click = nullptr;  // none for an item that opens a submenu
    // Items that carry a check mark, which only the view's own code sets.
    bool Checkable = false;
    // The children, in menu order; empty for a plain action.
    std::vector<TMenuEntry> Items = {};
};

// Joins the lines with LineEnding between them and none at the end: {"a", "b"} gives "a",
// LineEnding, "b", and an empty list gives "".
std::string Lines(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines) {
        if (!text.empty()) text += LineEnding;
        text += line;
    }
    return text;
}

// The byte settings take the typed number's low 8 bits, as the command language does; the
// setting then applies its own range.
uint8_t ToByte(int32_t number) { return static_cast<uint8_t>(static_cast<uint32_t>(number) & 0xFFu); }

// What a failed file operation shows, so that it never passes for success: "Could not
// <what>.", or "Could not <what>: <reason>." when the system gave a reason for this thread's
// last failed file change or open. Taken right after the failed engine call, before anything
// else touches a file, with fileio::ClearLastError() just before that call.
std::string FailureText(const std::string& what) {
    // Example: "Could not save the table to t.mox: <reason>.", or "Could not save the table to
    // t.mox." when no reason was recorded.
    const std::string reason = fileio::LastErrorText();
    return "Could not " + what + (reason.empty() ? std::string() : ": " + reason) + ".";
}

// After a failure because another program changed or replaced the table's file: what still
// keeps the table. A file that was only removed or renamed, or that another file took the name
// of, still holds it, and Save As writes it elsewhere; one written over does not.
std::string StaleFileAdvice(TVIRTUALLIST& list) {
    // Adds advice only when the last file error is ESTALE; any other error adds nothing. The text
    // starts with a space so it can follow FailureText directly.
    if (fileio::LastError() != ESTALE) return std::string();
    const fileio::TKeepLastError keep;
    return list.ReadsAsLeft() ? " Save As... keeps the table." : " The table must be opened again.";
}

// An empty text means there is nothing to report.
void ShowFailure(TViewDialogs& dialogs, const std::string& failure) {
    if (!failure.empty()) dialogs.ShowMessage(failure);
}

// The wait cursor while an operation of the view runs (never while a dialog is open).
class TWaitCursor {
public:
    // Qt stacks override cursors, and the destructor pops exactly the one pushed here, even during
    // unwinding. Callers close its scope before showing any message.
    TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

}  // namespace

// Builds DialogMenu from the tree, then sets the first check marks. ResetView in the constructor
// later brings every engine-driven mark up to date.
void TVISUALMOXDB::BuildPopupMenu() {
    using V = TVISUALMOXDB;
    const std::vector<TMenuEntry> tree = {
        {"New...", &V::NewClick},
        {"Open",
         nullptr,
         false,
         {{"Read Only...", &V::OpenReadOnlyClick}, {"Read and Write...", &V::OpenReadWriteClick}}},
        {"Save", &V::SaveClick},
        {"Save As...", &V::SaveAsClick},
        {"Import From",
         nullptr,
         false,
         {{"Directory...", &V::ImportFromDirectoryClick},
          {"Tab Separated Values File Format With Columns Names As First Row...", &V::ImportTSVWithNamesClick},
          {"Tab Separated Values File Format...", &V::ImportTSVClick},
          {"HyperText Markup Language File Format With Columns Names As First Row...", &V::ImportHTMLWithNamesClick},
          {"HyperText Markup Language File Format...", &V::ImportHTMLClick}}},
        {"Export To",
         nullptr,
         false,
         {{"Directory...", &V::ExportToDirectoryClick},
          {"Tab Separated Values File Format With Columns Names As First Row...", &V::ExportTSVWithNamesClick},
          {"Tab Separated Values File Format...", &V::ExportTSVClick},
          {"HyperText Markup Language File Format With Columns Names As First Row...", &V::ExportHTMLWithNamesClick},
          {"HyperText Markup Language File Format...", &V::ExportHTMLClick}}},
        {"Database Dependencies", &V::DependenciesClick},
        {"Font Used For Database Information", &V::InformationFontClick},
        {"Font Used For Table", &V::TableFontClick},
        {"Force Aliased Font Render", &V::ForceAliasedClick, true},
        {"Set Background Color", &V::SetBackgroundColorClick},
        {"Set Scroll Bar Thickness", &V::SetScrollBarThicknessClick},
        {"Set Scroll Step", &V::SetScrollStepClick},
        {"Set Maximum Cell Characters", &V::SetMaxCellCharactersClick},
        {"Rows",
         nullptr,
         false,
         {{"Add...", &V::AddRowsClick},
          {"Insert...", &V::InsertRowsClick},
          {"Delete", &V::DeleteRowClick},
          {"Set Count", &V::SetRowsCountClick},
          {"Invert", &V::InvertRowsClick},
          {"Exchange", &V::ExchangeRowClick},
          {"Sort By Row Values",
           nullptr,
           false,
           {{"Ascending", &V::SortRowAscendingClick}, {"Descending", &V::SortRowDescendingClick}}}}},
        {"Columns",
         nullptr,
         false,
         {{"Add...", &V::AddColumnsClick},
          {"Insert...", &V::InsertColumnsClick},
          {"Delete", &V::DeleteColumnClick},
          {"Set Count", &V::SetColumnsCountClick},
          {"Invert", &V::InvertColumnsClick},
          {"Exchange", &V::ExchangeColumnClick},
          {"Sort By Column Values",
           nullptr,
           false,
           {{"Ascending", &V::SortColumnAscendingClick}, {"Descending", &V::SortColumnDescendingClick}}},
          {"Type",
           nullptr,
           false,
           {{"As Is", &V::ColumnTypeAsIsClick, true}, {"Interpret", &V::ColumnTypeInterpretClick, true}}},
          {"Rename", &V::RenameColumnClick},
          {"Set Width", &V::SetColumnWidthClick}}},
        {"Cell Data",
         nullptr,
         false,
         {{"Edit As Simple Text", &V::EditCellClick},
          {"Clear", &V::ClearCellClick},
          {"Exchange", &V::ExchangeCellClick},
          {"Import From File", &V::ImportCellFromFileClick},
          {"Export To File", &V::ExportCellToFileClick}}},
        {"Set Table Lines",
         nullptr,
         false,
         {{"Thickness", &V::SetLineThicknessClick}, {"Colour", &V::SetLinesColourClick}}},
        {"Comment",
         nullptr,
         false,
         {{"Edit", &V::EditCommentClick},
          {"Set Position",
           nullptr,
           false,
           {{"Hidden", &V::CommentHiddenClick, true},
            {"Top", &V::CommentTopClick, true},
            {"Bottom", &V::CommentBottomClick, true}}}}},
        {"Visualization Mode",
         nullptr,
         false,
         {{"Developer", &V::DeveloperModeClick, true}, {"User", &V::UserModeClick, true}}},
        {"Show Database Informations", &V::ShowInformationsClick, true},
        {"Command...", &V::CommandClick},
        {"Priority Values...", &V::PriorityValuesClick},
    };

    // The generic lambda receives itself as its first argument so it can recurse into submenus.
    // Submenus and actions are parented to their menu, so Qt deletes them together with
    // DialogMenu.
    auto add = [this](auto& self, QMenu* menu, const TMenuEntry& entry) -> void {
        const QString caption = QString::fromUtf8(entry.Caption);
        if (!entry.Items.empty()) {
            QMenu* submenu = new QMenu(caption, menu);
            menu->addMenu(submenu);
            for (const TMenuEntry& item : entry.Items) self(self, submenu, item);
            return;
        }
        QAction* action = new QAction(caption, menu);
        action->setCheckable(entry.Checkable);
        menu->addAction(action);
        const TClick click = entry.Click;
        // With this as context object, the connection goes away with the view.
        connect(action, &QAction::triggered, this, [this, action, click]() {
            // Qt flips a checkable item on every click; here marks change only where the
            // action itself sets them.
            if (action->isCheckable()) action->setChecked(!action->isChecked());
            // Any exception stops here rather than passing into Qt's event loop. A TWaitCursor
            // inside the action is still released by unwinding.
            try {
                (this->*click)();
            } catch (...) {
                // Nothing is reported: the table keeps whatever the engine has done so far.
            }
        });
    };
    for (const TMenuEntry& entry : tree) add(add, DialogMenu, entry);

    // Comment positions other than 0, 1 and 2 leave all three position items unmarked.
    MarkMenuItem({"Columns", "Type", "As Is"}, true);
    const uint8_t position = Database->GetCOMMENTPOSITION();
    if (position == 0) MarkMenuItem({"Comment", "Set Position", "Hidden"}, true);
    if (position == 1) MarkMenuItem({"Comment", "Set Position", "Top"}, true);
    if (position == 2) MarkMenuItem({"Comment", "Set Position", "Bottom"}, true);
    MarkMenuItem({"Show Database Informations"}, Database->GetSHOWMOXDBINFORMATIONS());
}

// Walks the caption path one menu level at a time, matching each caption exactly and taking the
// first match. Captions such as "Add..." exist under both Rows and Columns, so a path must name
// the parent. An empty path, a missing caption, or a path that continues past a plain action gives
// null.
QAction* TVISUALMOXDB::FindMenuItem(std::initializer_list<const char*> path) const {
    QMenu* menu = DialogMenu;
    QAction* found = nullptr;
    for (const char* caption : path) {
        if (menu == nullptr) return nullptr;
        const QString wanted = QString::fromUtf8(caption);
        found = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == wanted) {
                found = action;
                break;
            }
        if (found == nullptr) return nullptr;
        menu = found->menu();
    }
    return found;
}

void TVISUALMOXDB::MarkMenuItem(std::initializer_list<const char*> path, bool checked) {
    // A path that finds nothing is ignored.
    if (QAction* item = FindMenuItem(path)) item->setChecked(checked);
}

// Sets every mark that follows an engine setting, clearing the alternatives as well. The column
// type marks are left alone, since they depend on the selected column.
void TVISUALMOXDB::MarkMenuFromEngine() {
    const uint8_t position = Database->GetCOMMENTPOSITION();
    MarkMenuItem({"Comment", "Set Position", "Hidden"}, position == 0);
    MarkMenuItem({"Comment", "Set Position", "Top"}, position == 1);
    MarkMenuItem({"Comment", "Set Position", "Bottom"}, position == 2);
    MarkMenuItem({"Show Database Informations"}, Database->GetSHOWMOXDBINFORMATIONS());
    const bool developer = Database->GetDEVELOPERVISUALIZATIONMODE();
    MarkMenuItem({"Visualization Mode", "Developer"}, developer);
    MarkMenuItem({"Visualization Mode", "User"}, !developer);
    MarkMenuItem({"Force Aliased Font Render"}, Database->GetFORCERENDERALIASED());
}

void TVISUALMOXDB::contextMenuEvent(QContextMenuEvent* event) {
    // Ignoring the event lets it pass to the parent widget when the menu is switched off.
    if (PopupMenu == nullptr) {
        event->ignore();
        return;
    }
    // popup does not block; the chosen action runs later through its triggered connection.
    PopupMenu->popup(event->globalPos());
    event->accept();
}

// False on cancel or when the text is not an integer. With trimmed set, surrounding whitespace is
// removed before parsing.
bool TVISUALMOXDB::AskNumber(const std::string& title, const std::string& prompt, const std::string& preset,
                             bool trimmed, int32_t& number) {
    std::string text = preset;
    if (!Dialogs().InputQuery(title, prompt, text)) return false;
    return TryStrToInt(trimmed ? Trim(text) : text, number);
}

// The order matters: the error state is cleared just before the operation, and the failure text is
// built right after it while the error is still current. The view is then brought up to date, and
// only after the wait cursor is gone is the message shown. A false result is reported when
// reportAny is set or when a file error was recorded; otherwise it stays silent. ResetOnSuccess
// resets only after success.
bool TVISUALMOXDB::Perform(const std::function<bool()>& operation, TAfter after, const std::string& what,
                           bool reportAny) {
    std::string failure;
    bool done = false;
    {
        TWaitCursor wait;
        fileio::ClearLastError();
        done = operation();
        if (!done && (reportAny || fileio::LastError() != 0))
            failure = FailureText(what) + StaleFileAdvice(*Database->ItemList);
        // The picture shows the table as it stands, also after a failure, before the message.
        if (after == TAfter::Redraw) Redraw(true);
        if (after == TAfter::Reset || (after == TAfter::ResetOnSuccess && done)) ResetView();
    }
    ShowFailure(Dialogs(), failure);
    return done;
}

bool TVISUALMOXDB::ChangeTable(const std::function<bool()>& change, TAfter after, bool textTyped) {
    // Typed text makes any refusal reported; otherwise only failures with a recorded file error
    // are.
    return Perform(change, after, "change the table", textTyped);
}

// --- file actions and the command line -------------------------------------------------------------------------------

void TVISUALMOXDB::NewClick() {
    std::string name;
    if (!Dialogs().SaveFileName("New", name)) return;
    // The view is reset whether or not the new table was created.
    Perform([&] { return Database->NewDatabase(name); }, TAfter::Reset, "create " + name, true);
}

// Returns the failure text, empty on success. LetGoOfOwnFile tells whether the current table was
// the one holding fileName. On success the opened table replaces Database and the old one is
// destroyed. On failure the current table stays, and if it had let go of its file it takes it
// back, adding the outcome to the message.
std::string TVISUALMOXDB::OpenTable(const std::string& fileName, bool readOnly) {
    // The table edited in the chosen file holds it, so that another editor's Open finds it
    // busy: it lets go of the file for the Open, and takes it back when the Open fails.
    const bool own = Database->LetGoOfOwnFile(fileName);
    // Opened beside the current table, so that a file that holds no table leaves the user's
    // table as it was instead of an empty one in its place.
    auto opened = std::make_unique<TMOXDBEDIT>(nullptr);
    fileio::ClearLastError();
    const bool done = opened->OpenFile(fileName, readOnly, false);
    std::string failure = done ? std::string() : FailureText("open " + fileName);
    if (own) {
        // The own table goes before the opened one takes its place: it let go of its file only.
        const fileio::TKeepLastError keep;
        // A successful Open counts as Edited, so nothing is appended and the old table is not
        // asked to take its file back.
        const TVIRTUALLIST::TTakenBack taken = done ? TVIRTUALLIST::TTakenBack::Edited : Database->TakeOwnFileBack();
        if (taken == TVIRTUALLIST::TTakenBack::InMemory)
            failure += " The table's own file could not be opened again: the table is kept in memory only, and Save "
                       "As... writes it to a file.";
        else if (taken == TVIRTUALLIST::TTakenBack::Lost)
            failure += " The table's own file could not be opened again, and another program had written over the "
                       "table in it.";
    }
    // The failure text is taken before this move, so the error it describes belongs to the table
    // that failed to open.
    if (done) Database = std::move(opened);
    return failure;
}

void TVISUALMOXDB::OpenDatabase(bool readOnly) {
    std::string name;
    if (!Dialogs().OpenFileName("", name)) return;
    std::string failure;
    {
        TWaitCursor wait;
        failure = OpenTable(name, readOnly);
        // The view is reset after a failed Open as well, showing whichever table Database now
        // holds.
        ResetView();
    }
    ShowFailure(Dialogs(), failure);
}

void TVISUALMOXDB::OpenReadOnlyClick() { OpenDatabase(true); }

void TVISUALMOXDB::OpenReadWriteClick() { OpenDatabase(false); }

void TVISUALMOXDB::SaveClick() {
    const std::string name = Database->GetFileName();
    // A table without a file name goes through Save As instead.
    if (name.empty()) {
        SaveAsClick();
        return;
    }
    // Save of a table opened read only writes nothing (and succeeds): the user is told where
    // the changes can go instead.
    if (Database->ItemList->GetREADONLY()) {
        Dialogs().ShowMessage("Could not save the table to " + name +
                              ": it is open read only. Save As... keeps the changes.");
        return;
    }
    // An empty name saves to the table's current file. No redraw follows because nothing shown
    // changes, while Save As redraws to show the new name in the band.
    Perform([&] { return Database->Save(""); }, TAfter::Nothing, "save the table to " + name, true);
}

void TVISUALMOXDB::SaveAsClick() {
    std::string name;
    if (!Dialogs().SaveFileName("Save As", name)) return;
    Perform([&] { return Database->Save(name); }, TAfter::Redraw, "save the table to " + name, true);
}

// Exceptions from ExecuteCommand reach the caller. Only a failed redraw is swallowed, so the
// answer is returned either way.
std::string TVISUALMOXDB::Command(const std::string& text, bool redraw) {
    const std::string answer = Database->ExecuteCommand(text);
    if (redraw) {
        try {
            Redraw(true);
        } catch (...) {
            // The answer stands; the picture stays as it was.
        }
    }
    return answer;
}

void TVISUALMOXDB::CommandClick() {
    std::string text;
    if (!Dialogs().InputQuery("Command", "", text)) return;
    std::string answer;
    {
        TWaitCursor wait;
        answer = Database->ExecuteCommand(text);
        // An empty answer resets the view. A non-empty one is shown after the wait cursor is gone,
        // and the picture is not redrawn.
        if (answer.empty()) ResetView();
    }
    if (!answer.empty()) Dialogs().ShowMessage(answer);
}

void TVISUALMOXDB::ImportFromDirectoryClick() {
    std::string directory;
    if (!Dialogs().SelectDirectory("Import From Directory", directory)) return;
    Perform([&] { return Database->ImportFromDirectory(directory); }, TAfter::Reset, "import " + directory, true);
    // Paints at once instead of waiting for the event loop.
    repaint();
}

void TVISUALMOXDB::ImportFileClick(const std::string& title, bool namesFirstRow, FILEFORMATS format) {
    std::string name;
    if (!Dialogs().OpenFileName(title, name)) return;
    // A failed import keeps the current scroll position and marks.
    Perform([&] { return Database->ImportFromFile(name, "", "", namesFirstRow, format); }, TAfter::ResetOnSuccess,
            "import " + name, true);
}

void TVISUALMOXDB::ImportTSVWithNamesClick() {
    ImportFileClick("Import From Tab Separated Values File Format With Columns Names As First Row", true, TSV);
}

void TVISUALMOXDB::ImportTSVClick() { ImportFileClick("Import From Tab Separated Values File Format", false, TSV); }

void TVISUALMOXDB::ImportHTMLWithNamesClick() {
    ImportFileClick("Import From HyperText Markup Language File Format With Columns Names As First Row", true, HTML);
}

void TVISUALMOXDB::ImportHTMLClick() {
    ImportFileClick("Import From HyperText Markup Language File Format", false, HTML);
}

void TVISUALMOXDB::ExportToDirectoryClick() {
    std::string directory;
    if (!Dialogs().SelectDirectory("Export To Directory", directory)) return;
    Perform([&] { return Database->ExportToDirectory(directory); }, TAfter::Nothing,
            "export the table to " + directory, true);
}

void TVISUALMOXDB::ExportFileClick(const std::string& title, bool namesFirstRow, FILEFORMATS format) {
    std::string name;
    if (!Dialogs().SaveFileName(title, name)) return;
    Perform([&] { return Database->ExportToFile(name, "", "", namesFirstRow, format); }, TAfter::Nothing,
            "export the table to " + name, true);
}

void TVISUALMOXDB::ExportTSVWithNamesClick() {
    ExportFileClick("Export To Tab Separated Values File Format With Columns Names As First Row", true, TSV);
}

void TVISUALMOXDB::ExportTSVClick() { ExportFileClick("Export To Tab Separated Values File Format", false, TSV); }

void TVISUALMOXDB::ExportHTMLWithNamesClick() {
    ExportFileClick("Export To HyperText Markup Language File Format With Columns Names As First Row", true, HTML);
}

void TVISUALMOXDB::ExportHTMLClick() {
    ExportFileClick("Export To HyperText Markup Language File Format", false, HTML);
}

// --- settings -------------------------------------------------------------------------------------

void TVISUALMOXDB::DependenciesClick() {
    std::string text = Database->GetDEPENDENCIES();
    // The current dependencies preset the dialog; cancelling changes nothing.
    if (!Dialogs().InputQuery("Database Dependencies",
                              Lines({"Set the dependencies separated by semicolon(;)",
                                     "Use tilde(~) for current directory.", "Use (*) for all files in directory.",
                                     "Use (**) for all files in subdirectories.",
                                     "Use (***) for all files in directory and all files in recursive "
                                     "subdirectories."}),
                              text))
        return;
    // Formula values shown may come from the tables named here.
    ChangeTable([&] { return Database->SetDEPENDENCIES(text); }, TAfter::Redraw, true);
}

void TVISUALMOXDB::PriorityValuesClick() {
    std::string text = Database->GetPRIORITYVALUES();
    if (!Dialogs().InputQuery("Database Priority Values", "Set the priority values separated by semicolon(;)", text))
        return;
    ChangeTable([&] { return Database->SetPRIORITYVALUES(text); }, TAfter::Redraw, true);
}

void TVISUALMOXDB::InformationFontClick() {
    TFont font;
    // Without a loaded information font, the dialog starts from a default TFont.
    if (Database->Header.InfoFontRecord != nullptr)
        TextToFontValue(Database->Header.InfoFontRecord->FontText(), font);
    if (!Dialogs().SelectFont(font)) return;
    ChangeTable([&] { return Database->SetFONTMOXDBINFORMATION(font); });
}

void TVISUALMOXDB::TableFontClick() {
    TFont font;
    if (Database->Header.TableFontRecord != nullptr)
        TextToFontValue(Database->Header.TableFontRecord->FontText(), font);
    if (!Dialogs().SelectFont(font)) return;
    ChangeTable([&] { return Database->SetTABLEFONT(font); });
}

void TVISUALMOXDB::ForceAliasedClick() {
    ChangeTable([&] {
        // The mark is read back from the engine after the attempt, so a refused change still
        // leaves the mark matching the setting.
        const bool done = Database->SetFORCERENDERALIASED(!Database->GetFORCERENDERALIASED());
        MarkMenuItem({"Force Aliased Font Render"}, Database->GetFORCERENDERALIASED());
        return done;
    });
}

void TVISUALMOXDB::ShowInformationsClick() {
    ChangeTable([&] {
        // The toggle goes straight to the engine, so the unchanged-value check in
        // SetSHOWMOXDBINFORMATIONS is not involved here.
        const bool done = Database->SetSHOWMOXDBINFORMATIONS(!Database->GetSHOWMOXDBINFORMATIONS());
        MarkMenuItem({"Show Database Informations"}, Database->GetSHOWMOXDBINFORMATIONS());
        return done;
    });
}

void TVISUALMOXDB::SetBackgroundColorClick() {
    TColor colour = Database->GetBACKGROUNDCOLOR();
    if (!Dialogs().SelectColour(colour)) return;
    ChangeTable([&] { return Database->SetBACKGROUNDCOLOR(colour); });
}

void TVISUALMOXDB::SetLinesColourClick() {
    TColor colour = Database->GetLINESCOLOUR();
    if (!Dialogs().SelectColour(colour)) return;
    ChangeTable([&] { return Database->SetLINESCOLOUR(colour); });
}

void TVISUALMOXDB::SetScrollBarThicknessClick() {
    int32_t n = 0;
    if (!AskNumber("Scroll Bar thickness", "Set the thickness of the scroll bar [5,50]",
                   IntToStr(Database->GetSCROLLBARTHICKNESS()), false, n))
        return;
    // Example: typing 261 sets 5, and -1 sets 255.
    ChangeTable([&] { return Database->SetSCROLLBARTHICKNESS(ToByte(n)); });
}

void TVISUALMOXDB::SetScrollStepClick() {
    int32_t n = 0;
    if (!AskNumber("Scroll speed", "Set the scrolling speed [0,200]", IntToStr(Database->GetSCROLLSTEP()), false, n))
        return;
    // The scroll step does not change the picture, so nothing is redrawn.
    ChangeTable([&] { return Database->SetSCROLLSTEP(n); }, TAfter::Nothing);
}

void TVISUALMOXDB::SetMaxCellCharactersClick() {
    int32_t n = 0;
    if (!AskNumber("Maximum characters rendered within a cell",
                   Lines({"Set the number of characters rendered within a cell",
                          "In order to render all characters set this value to -1"}),
                   IntToStr(Database->GetMAXCELLCHARACTERS()), true, n))
        return;
    ChangeTable([&] { return Database->SetMAXCELLCHARACTERS(n); });
}

void TVISUALMOXDB::SetLineThicknessClick() {
    int32_t n = 0;
    if (!AskNumber("Table thickness", "Set the thickness of the table [0,5]", IntToStr(Database->GetLINETHICKNESS()),
                   false, n))
        return;
    ChangeTable([&] { return Database->SetLINETHICKNESS(ToByte(n)); });
}

// --- rows -------------------------------------------------------------------------------------------

void TVISUALMOXDB::AddRowsClick() {
    int32_t n = 0;
    if (!AskNumber("Add Rows", "The number of rows that will be added is", "1", false, n)) return;
    ChangeTable([&] { return Database->AddRows(n, true); });
}

void TVISUALMOXDB::InsertRowsClick() {
    // -1 means no row is selected. The lambda reads SelectedRow through this when it runs, not
    // when the dialog opened.
    if (SelectedRow == -1) return;
    int32_t n = 0;
    if (!AskNumber("Insert Rows", "The number of rows that will be inserted is", "1", false, n)) return;
    ChangeTable([&] { return Database->InsertRows(SelectedRow, n, true); });
}

void TVISUALMOXDB::DeleteRowClick() {
    // The engine itself passes over the names row and a row outside the table.
    ChangeTable([&] { return Database->DeleteRow(SelectedRow, true); });
}

void TVISUALMOXDB::SetRowsCountClick() {
    int32_t n = 0;
    if (!AskNumber("Number of rows", "Set the number of rows", IntToStr(Database->GetROWSCOUNT()), false, n)) return;
    ChangeTable([&] { return Database->SetROWSCOUNT(n); });
}

// Only records the pending mode in MouseState; ResetView clears it again.
void TVISUALMOXDB::ExchangeRowClick() { MouseState = "EXCHANGEROW"; }

void TVISUALMOXDB::InvertRowsClick() {
    ChangeTable([&] { return Database->Invert(true); });
}

// The columns ordered by their values in the selected row; the engine passes over the names
// row and a row outside the table.
void TVISUALMOXDB::SortRowAscendingClick() {
    ChangeTable([&] { return Database->SortByValues(false, true, SelectedRow); });
}

void TVISUALMOXDB::SortRowDescendingClick() {
    ChangeTable([&] { return Database->SortByValues(false, false, SelectedRow); });
}

// --- columns ----------------------------------------------------------------------------------------

void TVISUALMOXDB::AddColumnsClick() {
    int32_t n = 0;
    if (!AskNumber("Add Columns", "The number of columns that will be added is", "1", false, n)) return;
    ChangeTable([&] { return Database->AddColumns(n, true); });
}

void TVISUALMOXDB::InsertColumnsClick() {
    if (SelectedColumn == -1) return;
    int32_t n = 0;
    if (!AskNumber("Insert Columns", "The number of columns that will be inserted is", "1", false, n)) return;
    // Inserted columns take the name "COLUMN".
    ChangeTable([&] { return Database->InsertNamedColumns("COLUMN", SelectedColumn, n, true); });
}

void TVISUALMOXDB::DeleteColumnClick() {
    if (SelectedColumn == -1) return;
    ChangeTable([&] { return Database->DeleteColumn(SelectedColumn, true); });
}

void TVISUALMOXDB::SetColumnsCountClick() {
    int32_t n = 0;
    if (!AskNumber("Number of columns", "Set the number of columns", IntToStr(Database->GetCOLUMNSCOUNT()), false, n))
        return;
    ChangeTable([&] { return Database->SetCOLUMNSCOUNT(n); });
}

void TVISUALMOXDB::ExchangeColumnClick() { MouseState = "EXCHANGECOLUMN"; }

void TVISUALMOXDB::InvertColumnsClick() {
    ChangeTable([&] { return Database->Invert(false); });
}

// The rows ordered by their values in the selected column.
void TVISUALMOXDB::SortColumnAscendingClick() {
    ChangeTable([&] { return Database->SortByValues(true, true, SelectedColumn); });
}

void TVISUALMOXDB::SortColumnDescendingClick() {
    ChangeTable([&] { return Database->SortByValues(true, false, SelectedColumn); });
}

void TVISUALMOXDB::SetSelectedColumnType(uint8_t type) {
    if (SelectedColumn == -1) return;
    // The marks show the requested type, and they are set before the engine is asked.
    MarkMenuItem({"Columns", "Type", "As Is"}, type == ColumnAsIs);
    MarkMenuItem({"Columns", "Type", "Interpret"}, type == ColumnInterpret);
    ChangeTable([&] { return Database->SetColumnType(SelectedColumn, type); });
}

void TVISUALMOXDB::ColumnTypeAsIsClick() { SetSelectedColumnType(ColumnAsIs); }

void TVISUALMOXDB::ColumnTypeInterpretClick() { SetSelectedColumnType(ColumnInterpret); }

void TVISUALMOXDB::RenameColumnClick() {
    if (SelectedColumn == -1) return;
    // The preset is the text at row -1 of the selected column.
    std::string name = Database->GetCell(-1, SelectedColumn);
    if (!Dialogs().InputQuery("Rename Column", "The new name will be", name)) return;
    ChangeTable([&] { return Database->RenameColumn(SelectedColumn, name); }, TAfter::Redraw, true);
}

void TVISUALMOXDB::SetColumnWidthClick() {
    if (SelectedColumn == -1) return;
    const int32_t stored = Database->GetColumnWidth(SelectedColumn, false);
    int32_t n = 0;
    if (!AskNumber("Set Column Width",
                   Lines({"Set width to -1 to automatically scale according to the maximum cell width of the column.",
                          "The new pixel width will be"}),
                   stored < 0 ? "-1" : IntToStr(stored), true, n))
        return;
    ChangeTable([&] { return Database->SetColumnWidth(SelectedColumn, n); });
}

// --- cells ------------------------------------------------------------------------------------------

void TVISUALMOXDB::ClearCellClick() {
    if (!HasSelectedCell()) return;
    // Clearing writes an empty text into the selected cell.
    ChangeTable([&] { return Database->SetCell(SelectedRow, SelectedColumn, "", true); });
}

void TVISUALMOXDB::ExchangeCellClick() { MouseState = "EXCHANGECELLS"; }

void TVISUALMOXDB::ImportCellFromFileClick() {
    if (!HasSelectedCell()) return;
    std::string name;
    if (!Dialogs().OpenFileName("", name)) return;
    Perform([&] { return Database->ImportCellFromFile(SelectedRow, SelectedColumn, name); }, TAfter::Redraw,
            "import " + name + " into the cell", true);
}

void TVISUALMOXDB::ExportCellToFileClick() {
    if (!HasSelectedCell()) return;
    std::string name;
    if (!Dialogs().SaveFileName("", name)) return;
    Perform([&] { return Database->ExportCellToFile(SelectedRow, SelectedColumn, name); }, TAfter::Nothing,
            "export the cell to " + name, true);
}

// --- comment and visualization mode ------------------------------------------------------------------

void TVISUALMOXDB::EditCommentClick() {
    // The byte 1 separates the comment's lines; it leads the text so that the dialog shows
    // the separator to use.
    const std::string separator(1, '\x01');
    // Example: a comment "a" is offered as separator + "a"; if the user keeps the leading
    // separator, it is stripped again below.
    std::string text = separator + Database->GetCOMMENT();
    if (!Dialogs().InputQuery("Database Commentary",
                              "Use " + separator + " to separate lines." + LineEnding +
                                  "If the first character in the commentary is " + separator +
                                  " then this character will be ignored!",
                              text))
        return;
    // Only one leading separator is removed: text that starts with two keeps the second as an
    // empty first line.
    if (!text.empty() && text[0] == '\x01') text.erase(0, 1);
    ChangeTable([&] { return Database->SetCOMMENT(text); }, TAfter::Redraw, true);
}

void TVISUALMOXDB::SetCommentPosition(uint8_t position) {
    // The marks change before the engine is asked, whatever it answers.
    MarkMenuItem({"Comment", "Set Position", "Hidden"}, position == 0);
    MarkMenuItem({"Comment", "Set Position", "Top"}, position == 1);
    MarkMenuItem({"Comment", "Set Position", "Bottom"}, position == 2);
    ChangeTable([&] { return Database->SetCOMMENTPOSITION(position); });
}

void TVISUALMOXDB::CommentHiddenClick() { SetCommentPosition(0); }

void TVISUALMOXDB::CommentTopClick() { SetCommentPosition(1); }

void TVISUALMOXDB::CommentBottomClick() { SetCommentPosition(2); }

void TVISUALMOXDB::SetVisualizationMode(bool developer) {
    // Exactly one of the two mode items is marked, following the requested mode.
    MarkMenuItem({"Visualization Mode", "Developer"}, developer);
    MarkMenuItem({"Visualization Mode", "User"}, !developer);
    ChangeTable([&] { return Database->SetDEVELOPERVISUALIZATIONMODE(developer); });
}

void TVISUALMOXDB::DeveloperModeClick() { SetVisualizationMode(true); }

void TVISUALMOXDB::UserModeClick() { SetVisualizationMode(false); }
