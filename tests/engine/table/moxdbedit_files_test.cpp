// The table's files: NEW uses one name in each mode and keeps the mode, two windows on one
// table, whole-file writes against a table edited in its file, and journals after a crash.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include <unistd.h>

#include "engine/storage/journal.h"
#include "engine/table/dbfiles.h"
#include "engine/table/moxdbedit.h"
#include "platform/fileio.h"
#include "platform/sysutils.h"
#include "tests/support/asuser.h"
#include "tests/support/dbfixtures.h"
#include "tests/support/tempdir.h"

namespace {

using gwtest::DbFileBytes;
using gwtest::ReadAll;
using gwtest::TempDir;
using gwtest::WriteAll;

const std::string kError = "ERROR!";

// A table of rows x 2 cells "r<row>c<column>", saved under name.
void MakeTable(const std::string& name, int32_t rows) {
    TMOXDBEDIT t(nullptr);
    ASSERT_TRUE(t.NewDatabase(name));
    ASSERT_TRUE(t.AddColumns(2, false));
    ASSERT_TRUE(t.AddRows(rows, false));
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < 2; ++c) ASSERT_TRUE(t.SetCell(r, c, "r" + IntToStr(r) + "c" + IntToStr(c), false));
    ASSERT_TRUE(t.Save(""));
}

// The current directory for a test's life, so that a name can begin with a blank.
struct TInDirectory {
    std::filesystem::path Was = std::filesystem::current_path();
    explicit TInDirectory(const std::filesystem::path& dir) { std::filesystem::current_path(dir); }
    ~TInDirectory() { std::filesystem::current_path(Was); }
};

void OpenInFile(TMOXDBEDIT& t, const std::string& name) {
    ASSERT_TRUE(t.OpenFile(name, false, false)) << fileio::LastErrorText();
    ASSERT_FALSE(t.ItemList->GetINMEMORY());
}

TEST(TableFiles, NewUsesOneNameForEveryStepInEachModeAndKeepsTheMode) {
    struct TCase {
        const char* What;
        bool InFile;
        std::string Given, Made, Other;  // the name given, the file made, the other spelling
    };
    const std::vector<TCase> cases = {
        {"memory, blank before", false, " x.db", " x.db", "x.db"},
        {"memory, blank after", false, "y.db ", "y.db ", "y.db"},
        {"file, blank before", true, " x.db", "x.db", " x.db"},
        {"file, blank after", true, "y.db ", "y.db", "y.db "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TempDir dir;
        const TInDirectory here(dir.path());
        MakeTable(c.Other, 3);
        const std::string held = ReadAll(c.Other);
        MakeTable("current.db", 1);
        TMOXDBEDIT t(nullptr);
        if (c.InFile)
            OpenInFile(t, "current.db");
        else
            ASSERT_TRUE(t.OpenFile("current.db", false, true));
        ASSERT_EQ(t.ExecuteCommand("NEW(" + c.Given + ")"), "");
        EXPECT_EQ(t.GetFileName(), c.Made);
        EXPECT_EQ(t.ItemList->GetINMEMORY(), !c.InFile) << "NEW left the table's mode";
        EXPECT_EQ(ReadAll(c.Other), held) << "the other spelling changed";
        EXPECT_EQ(gwtest::DbFileItems(ReadAll(c.Made)).size(), 17u);
        ASSERT_TRUE(t.AddColumns(1, true));
        EXPECT_EQ(ColumnCountOfFile(c.Made), 1);
        EXPECT_EQ(ReadAll(c.Other), held);
    }
}

// NEW and OPEN of the very file that the table edits in file mode: the table lets it go first.
TEST(TableFiles, NewAndOpenOfTheTablesOwnFileInFileMode) {
    TempDir dir;
    const std::string name = dir.file("t.db");
    MakeTable(name, 4);
    TMOXDBEDIT t(nullptr);
    OpenInFile(t, name);
    ASSERT_EQ(t.ExecuteCommand("OPEN(" + name + ",FALSE,FALSE)"), "");
    EXPECT_EQ(t.GetROWSCOUNT(), 4);
    EXPECT_FALSE(t.ItemList->GetINMEMORY());
    ASSERT_EQ(t.ExecuteCommand("NEW(" + name + ")"), "");
    EXPECT_EQ(t.GetROWSCOUNT(), 0);
    EXPECT_EQ(t.GetCOLUMNSCOUNT(), 0);
    EXPECT_FALSE(t.ItemList->GetINMEMORY());
    ASSERT_EQ(t.ExecuteCommand("ADDCOLUMNS(2)"), "");
    EXPECT_EQ(ColumnCountOfFile(name), 2);
}

// Two windows on one table, as a new user would try it.
TEST(TableFiles, TheSecondWindowNeverCorruptsTheTable) {
    TempDir dir;
    const std::string name = dir.file("t.db");
    MakeTable(name, 50);
    const std::string saved = dir.file("saved.db");
    TMOXDBEDIT second(nullptr);
    {
        TMOXDBEDIT first(nullptr);
        OpenInFile(first, name);
        // The second window cannot open it read and write in file mode, not even before the
        // first has changed it, and not from another process.
        TMOXDBEDIT refused(nullptr);
        fileio::ClearLastError();
        EXPECT_FALSE(refused.OpenFile(name, false, false));
        EXPECT_EQ(fileio::LastError(), EBUSY);
        EXPECT_EQ(gwtest::RunAsUser(::geteuid(), [&]() -> std::string {
                      TMOXDBEDIT other(nullptr);
                      fileio::ClearLastError();
                      return !other.OpenFile(name, false, false) && fileio::LastError() == EBUSY ? "" : "opened";
                  }),
                  "");
        // In memory it reads the table; the first edits; the second's changes fail as failures.
        ASSERT_TRUE(second.OpenFile(name, false, true));
        ASSERT_EQ(first.ExecuteCommand("EDITCELL(0,0,first window)"), "");
        ASSERT_EQ(first.ExecuteCommand("INSERTROWS(0,2)"), "");
        EXPECT_EQ(second.ExecuteCommand("EDITCELL(1,1,second window)"), kError);
        EXPECT_EQ(fileio::LastError(), EBUSY);
        EXPECT_EQ(second.GetCell(5, 1), "r5c1") << "the second window's cells shifted";
        // Its Save As writes its own table, whole.
        ASSERT_EQ(second.ExecuteCommand("SAVE(" + saved + ")"), "");
        EXPECT_EQ(RowCountOfFile(saved), 50);
        EXPECT_EQ(CellFromFile(name, 0, 0), "");
        EXPECT_EQ(CellFromFile(name, 2, 0), "first window");
        // The first window moves on to another table and lets this one go.
        MakeTable(dir.file("another.db"), 1);
        OpenInFile(first, dir.file("another.db"));
        EXPECT_EQ(RowCountOfFile(name), 52);
    }
    ASSERT_TRUE(second.OpenFile(name, false, false));
    ASSERT_EQ(second.ExecuteCommand("EDITCELL(3,1,now mine)"), "");
    EXPECT_EQ(RowCountOfFile(name), 52);
    EXPECT_EQ(CellFromFile(name, 3, 1), "now mine");
    EXPECT_EQ(CellFromFile(name, 4, 1), "r2c1");
}

TEST(TableFiles, WholeFileWritersRefuseATableEditedInItsFile) {
    TempDir dir;
    const std::string name = dir.file("t.db");
    MakeTable(name, 5);
    TMOXDBEDIT editor(nullptr);
    OpenInFile(editor, name);
    const std::string before = ReadAll(name);
    TMOXDBEDIT other(nullptr);
    ASSERT_TRUE(other.AddColumns(1, true));
    ASSERT_TRUE(other.AddRows(1, true));
    for (const std::string& command : {"SAVE(" + name + ")", "EXPORTTOFILE(" + name + ",TSV,TRUE)",
                                       "EXPORTCELLTOFILE(0,0," + name + ")", "NEW(" + name + ")"}) {
        SCOPED_TRACE(command);
        fileio::ClearLastError();
        EXPECT_EQ(other.ExecuteCommand(command), kError);
        EXPECT_EQ(fileio::LastError(), EBUSY);
        EXPECT_EQ(ReadAll(name), before);
    }
    SetCellInFile(name, 0, 0, "by name");
    EXPECT_EQ(ReadAll(name), before);
    ASSERT_EQ(editor.ExecuteCommand("EDITCELL(0,0,still editing)"), "");
    EXPECT_EQ(CellFromFile(name, 0, 0), "still editing");
    // A directory export whose numbered files meet the table (here a second name of it): the
    // item of that number is not written over it.
    const std::filesystem::path exportDir = dir.path() / "export";
    std::filesystem::create_directory(exportDir);
    const std::string numbered = (exportDir / "3").string();
    ASSERT_EQ(::link(name.c_str(), numbered.c_str()), 0);
    fileio::ClearLastError();
    EXPECT_EQ(other.ExecuteCommand("EXPORTTODIRECTORY(" + exportDir.string() + ")"), kError);
    EXPECT_EQ(fileio::LastError(), EBUSY);
    EXPECT_EQ(CellFromFile(name, 0, 0), "still editing");
}

// Another program replaces the table by name: the editor's next change fails with the reason,
// and the new file stays as it is.
TEST(TableFiles, AnEditAfterTheFileWasReplacedFailsAndWritesNothing) {
    TempDir dir;
    const std::string name = dir.file("t.db");
    MakeTable(name, 5);
    MakeTable(dir.file("new.db"), 2);
    TMOXDBEDIT editor(nullptr);
    OpenInFile(editor, name);
    std::filesystem::rename(dir.file("new.db"), name);
    const std::string replaced = ReadAll(name);
    fileio::ClearLastError();
    EXPECT_EQ(editor.ExecuteCommand("EDITCELL(0,0,lost)"), kError);
    EXPECT_EQ(fileio::LastError(), ESTALE);
    EXPECT_EQ(editor.GetCell(0, 0), "r0c0");
    EXPECT_EQ(ReadAll(name), replaced);
}

// `cp` of another table over the file the table is edited in: the table exports nothing
// through its old sizes, whatever the form, also one with names and no rows.
TEST(TableFiles, ExportsOfATableWhoseFileWasWrittenOverFail) {
    for (const int32_t rows : {5, 0}) {
        SCOPED_TRACE(IntToStr(rows) + " rows");
        TempDir dir;
        const std::string name = dir.file("t.db");
        if (rows > 0) {
            MakeTable(name, rows);
        } else {
            TMOXDBEDIT names(nullptr);
            ASSERT_TRUE(names.AddColumns(2, true));
            ASSERT_TRUE(names.Save(name));
        }
        MakeTable(dir.file("other.db"), 7);
        TMOXDBEDIT editor(nullptr);
        OpenInFile(editor, name);
        WriteAll(name, ReadAll(dir.file("other.db")));
        std::filesystem::create_directory(dir.file("items"));
        const std::string commands[] = {
            "EXPORTTOFILE(" + dir.file("t.tsv") + ",TSV,TRUE)",
            "EXPORTTOFILE(" + dir.file("t.html") + ",HTML,TRUE)",
            "EXPORTTODIRECTORY(" + dir.file("items") + ")",
            "SAVE(" + dir.file("copy.db") + ")",
        };
        for (const std::string& command : commands) {
            SCOPED_TRACE(command);
            fileio::ClearLastError();
            EXPECT_EQ(editor.ExecuteCommand(command), kError);
            EXPECT_EQ(fileio::LastError(), ESTALE);
        }
        EXPECT_FALSE(std::filesystem::exists(dir.file("t.tsv")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("t.html")));
        EXPECT_TRUE(std::filesystem::is_empty(dir.file("items")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("copy.db")));
        TMemoryStream stream;
        editor.ExportTSVToStream(stream, "", "", true);
        EXPECT_EQ(stream.GetSize(), 0);
        EXPECT_EQ(ReadAll(name), ReadAll(dir.file("other.db")));
    }
}

// NEW of a table in its file, or in memory, that fails at one of its changes (a full disk):
// no file that it made stays at the name, nor a journal.
TEST(TableFiles, AFailedNewLeavesNoFileItMade) {
    for (const bool inFile : {true, false}) {
        SCOPED_TRACE(inFile ? "in its file" : "in memory");
        bool made = false;
        // No power is cut here: the flushes to the disk count as changes, but are not waited for.
        fileio::SkipDiskFlushes(true);
        for (int n = 1; n < 100 && !made; ++n) {
            SCOPED_TRACE("fault at change " + IntToStr(n));
            TempDir dir;
            const std::string current = dir.file("current.db"), name = dir.file("new.db");
            MakeTable(current, 2);
            TMOXDBEDIT t(nullptr);
            ASSERT_TRUE(t.OpenFile(current, false, !inFile));
            fileio::FailNthChange(n, ENOSPC);
            made = t.NewDatabase(name);
            fileio::FailNthChange(0, 0);
            if (made) {
                EXPECT_EQ(t.GetFileName(), name);
                EXPECT_EQ(t.ItemList->GetINMEMORY(), !inFile);
                break;
            }
            EXPECT_FALSE(std::filesystem::exists(name)) << "the file it made stays";
            EXPECT_FALSE(std::filesystem::exists(TRollbackJournal::NameFor(name)));
            EXPECT_EQ(t.GetCell(0, 0), "r0c0") << "the current table stays";
        }
        fileio::SkipDiskFlushes(false);
        EXPECT_TRUE(made);
    }
}

// The editor dies in the middle of a unit on t.db; then something else takes the name.
class AfterACrash : public ::testing::Test {
protected:
    void SetUp() override {
        name = dir.file("t.db");
        MakeTable(dir.file("other.db"), 150);
        Crash();
    }
    void Crash() {
        MakeTable(name, 200);
        ASSERT_EQ(gwtest::RunAsUser(::geteuid(), [&]() -> std::string {
                      TMOXDBEDIT t(nullptr);
                      if (!t.OpenFile(name, false, false)) return "open";
                      t.ItemList->BeginUnit(true);
                      for (int32_t r = 0; r < 200; r += 3)
                          if (!t.SetCell(r, 1, "half done " + IntToStr(r), false)) return "edit";
                      ::_exit(0);
                  }),
                  "");
        ASSERT_TRUE(TRollbackJournal::HasUnit(name));
    }
    TempDir dir;
    std::string name;
};

TEST_F(AfterACrash, AJournalIsNeverRolledBackIntoAnotherTableCopiedOrMovedOverIt) {
    const std::string other = ReadAll(dir.file("other.db"));
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved over it" : "copied over it");
        if (moved) {
            Crash();
            std::filesystem::copy_file(dir.file("other.db"), dir.file("o.db"));
            std::filesystem::rename(dir.file("o.db"), name);
        } else {
            WriteAll(name, other);  // as cp does it: the same file, new bytes
        }
        // Read as it stands; not edited while the journal, which might yet repair the table it
        // was made for, stands beside it: the reason names the journal.
        const std::string journal = ReadAll(TRollbackJournal::NameFor(name));
        {
            TMOXDBEDIT t(nullptr);
            ASSERT_TRUE(t.OpenFile(name, true, true));
            EXPECT_EQ(t.GetROWSCOUNT(), 150);
            EXPECT_EQ(t.GetCell(0, 1), "r0c1");
        }
        for (const bool inMemory : {true, false}) {
            TMOXDBEDIT t(nullptr);
            fileio::ClearLastError();
            EXPECT_FALSE(t.OpenFile(name, false, inMemory));
            EXPECT_NE(fileio::LastErrorText().find(TRollbackJournal::NameFor(name)), std::string::npos)
                << fileio::LastErrorText();
        }
        EXPECT_EQ(ReadAll(name), other);
        EXPECT_EQ(ReadAll(TRollbackJournal::NameFor(name)), journal);
        // Moved away by the user, it no longer stands in the way.
        std::filesystem::rename(TRollbackJournal::NameFor(name), dir.file("kept-journal"));
        TMOXDBEDIT t(nullptr);
        OpenInFile(t, name);
        EXPECT_EQ(t.GetROWSCOUNT(), 150);
        std::filesystem::remove(dir.file("kept-journal"));
    }
}

TEST_F(AfterACrash, SaveAsAndNewToTheNameSettleTheJournalFirst) {
    for (const std::string command : {"SAVE", "NEW"}) {
        SCOPED_TRACE(command);
        if (command == "NEW") Crash();
        const std::string& copy = name;
        TMOXDBEDIT t(nullptr);
        ASSERT_TRUE(t.OpenFile(dir.file("other.db"), false, true));
        ASSERT_EQ(t.ExecuteCommand(command + "(" + copy + ")"), "");
        EXPECT_FALSE(TRollbackJournal::HasUnit(copy));
        const int32_t rows = command == "SAVE" ? 150 : 0;
        EXPECT_EQ(RowCountOfFile(copy), rows);
        TMOXDBEDIT reopened(nullptr);
        ASSERT_TRUE(reopened.OpenFile(copy, false, false));
        EXPECT_EQ(reopened.GetROWSCOUNT(), rows);
    }
}

// The table is deleted after the crash: its journal belongs to no file. It goes when the name
// is saved to or edited anew while no file stands there, and also when this program saves a
// table under the name (the user replaces the file); it is never applied to a new file.
TEST_F(AfterACrash, AJournalBesideADeletedTableGoesWhenTheNameIsUsedAgain) {
    for (const std::string command : {"SAVE", "SAVE OVER A COPY", "NEW"}) {
        SCOPED_TRACE(command);
        if (command != "SAVE") Crash();
        std::filesystem::remove(name);
        TMOXDBEDIT t(nullptr);
        ASSERT_TRUE(t.OpenFile(dir.file("other.db"), false, command != "NEW"));
        if (command == "NEW") {
            ASSERT_EQ(t.ExecuteCommand("NEW(" + name + ")"), "");
            ASSERT_FALSE(t.ItemList->GetINMEMORY());
            ASSERT_EQ(t.ExecuteCommand("ADDCOLUMNS(2)"), "");
            ASSERT_EQ(t.ExecuteCommand("ADDROWS(150)"), "");
            ASSERT_EQ(t.ExecuteCommand("EDITCELL(0,1,r0c1)"), "");
        } else {
            if (command == "SAVE OVER A COPY") std::filesystem::copy_file(dir.file("other.db"), name);
            ASSERT_EQ(t.ExecuteCommand("SAVE(" + name + ")"), "");
        }
        EXPECT_FALSE(std::filesystem::exists(TRollbackJournal::NameFor(name)) && TRollbackJournal::HasUnit(name));
        EXPECT_EQ(RowCountOfFile(name), 150);
        EXPECT_EQ(CellFromFile(name, 0, 1), "r0c1");
    }
}

// Edits made through another name of the file (a hard link, which has no journal of its own)
// after the crash are never undone by a rollback through the first name.
TEST_F(AfterACrash, ARollbackNeverUndoesEditsMadeThroughAHardLink) {
    const std::string link = dir.file("link.db");
    std::filesystem::create_hard_link(name, link);
    {
        TMOXDBEDIT t(nullptr);
        OpenInFile(t, link);
        ASSERT_EQ(t.ExecuteCommand("ADDROWS(1)"), "");
        ASSERT_EQ(t.ExecuteCommand("EDITCELL(200,0,through the link)"), "");
    }
    const std::string edited = ReadAll(link);
    // The file is no state of the interrupted unit any more: read as it stands, never rolled back,
    // and not edited through the first name while its journal stands.
    TMOXDBEDIT t(nullptr);
    ASSERT_TRUE(t.OpenFile(name, true, true));
    EXPECT_EQ(t.GetROWSCOUNT(), 201);
    EXPECT_EQ(t.GetCell(200, 0), "through the link");
    TMOXDBEDIT editor(nullptr);
    EXPECT_FALSE(editor.OpenFile(name, false, false));
    EXPECT_NE(fileio::LastErrorText().find(TRollbackJournal::NameFor(name)), std::string::npos);
    EXPECT_EQ(ReadAll(name), edited);
    EXPECT_TRUE(TRollbackJournal::HasUnit(name));
}

}  // namespace
