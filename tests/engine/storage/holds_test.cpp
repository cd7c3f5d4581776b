// A file edited in file mode belongs to one list: a second editor (in this process or another)
// and whole-file writes are refused, a list never writes through a stale picture of its file,
// readers never see a unit half done, and the journal's name is a file name like any other.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/storage/journal.h"
#include "engine/storage/virtuallist.h"
#include "platform/fileio.h"
#include "platform/sysutils.h"
#include "tests/support/asuser.h"
#include "tests/support/dbfixtures.h"
#include "tests/support/listitems.h"

namespace {

using gwtest::DbFileBytes;
using gwtest::ItemsOf;
using gwtest::OpenList;
using gwtest::ReadAll;
using gwtest::TempDir;
using gwtest::WriteAll;
using Items = std::vector<std::string>;

const Items kStart = {"alpha", "beta", "gamma", std::string(5000, 'd'), "epsilon"};

// A table and a symbolic link to it.
struct TLinkedTable {
    TempDir dir;
    std::string Name = dir.file("t.db"), Link = dir.file("link.db");
    TLinkedTable() {
        WriteAll(Name, DbFileBytes(kStart));
        std::filesystem::create_symlink(Name, Link);
    }
};

// A table of kStart in a fresh directory, edited in its file by List.
struct TEditedTable {
    TempDir Dir;
    std::string Name = Dir.file("t.db");
    TVIRTUALLIST List;
    TEditedTable() {
        WriteAll(Name, DbFileBytes(kStart));
        OpenList(List, Name, false);
    }
};

// Runs body in a child process of this program (the same user); its text, '' when it held.
std::string InAnotherProcess(const std::function<std::string()>& body) { return gwtest::RunAsUser(::geteuid(), body, 60); }

std::string Expect(bool held, const std::string& what) { return held ? std::string() : what; }

TEST(Holds, ASecondEditorIsRefusedAtOnceInThisProcessAndInAnother) {
    TempDir dir;
    const std::string name = dir.file("t.db");
    WriteAll(name, DbFileBytes(kStart));
    {
        TVIRTUALLIST first;
        OpenList(first, name, false);
        // Held from Open on, before the first change.
        TVIRTUALLIST second;
        ASSERT_TRUE(second.SetOpenMode(false));
        fileio::ClearLastError();
        EXPECT_FALSE(second.Open(name, false));
        EXPECT_EQ(fileio::LastError(), EBUSY);
        EXPECT_EQ(fileio::LastErrorText(), "another editor holds it");
        EXPECT_EQ(InAnotherProcess([&] {
                      TVIRTUALLIST other;
                      other.SetOpenMode(false);
                      fileio::ClearLastError();
                      return Expect(!other.Open(name, false) && fileio::LastError() == EBUSY, "opened in the child");
                  }),
                  "");
        // A list in memory mode may read the file, but not switch to file mode nor write it.
        TVIRTUALLIST reader;
        OpenList(reader, name, true);
        EXPECT_EQ(ItemsOf(reader), kStart);
        EXPECT_FALSE(reader.SetInMemory(false));
        EXPECT_EQ(fileio::LastError(), EBUSY);
        EXPECT_TRUE(reader.GetINMEMORY());
        ASSERT_TRUE(reader.Add(std::string("from the reader")));
        EXPECT_FALSE(reader.Flush(""));
        EXPECT_EQ(fileio::LastError(), EBUSY);
        EXPECT_EQ(ReadAll(name), DbFileBytes(kStart));
        // The editor goes on as if nothing had happened.
        ASSERT_TRUE(first.SetItem(0, std::string("edited")));
        ASSERT_TRUE(first.Flush(""));
    }
    // Let go: the next editor may have it.
    TVIRTUALLIST later;
    OpenList(later, name, false);
    Items expected = kStart;
    expected[0] = "edited";
    EXPECT_EQ(ItemsOf(later), expected);
}

TEST(Holds, WholeFileWritesRefuseAFileThatAListEditsInFileMode) {
    const TLinkedTable table;
    const std::string &name = table.Name, &link = table.Link;
    TVIRTUALLIST editor;
    OpenList(editor, name, false);
    for (const std::string& target : {name, link}) {
        SCOPED_TRACE(target);
        fileio::ClearLastError();
        EXPECT_FALSE(WriteFileAtomically(target, std::string("replaced")));
        EXPECT_EQ(fileio::LastError(), EBUSY);
        TVIRTUALLIST saver;
        ASSERT_TRUE(saver.Add(std::string("x")));
        EXPECT_FALSE(saver.Flush(target));
        EXPECT_EQ(saver.GetFileName(), "");
        TVIRTUALLIST maker;
        EXPECT_FALSE(maker.New(target));
        EXPECT_EQ(fileio::LastError(), EBUSY);
        EXPECT_EQ(InAnotherProcess([&] {
                      return Expect(!WriteFileAtomically(target, std::string("replaced")) && fileio::LastError() == EBUSY,
                                    "replaced from the child");
                  }),
                  "");
    }
    EXPECT_EQ(ReadAll(name), DbFileBytes(kStart));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    ASSERT_TRUE(editor.Add(std::string("still mine")));
    ASSERT_TRUE(editor.Flush(""));
    Items expected = kStart;
    expected.push_back("still mine");
    EXPECT_EQ(ReadAll(name), DbFileBytes(expected));
}

// Another program replaces the file by name, or changes it in place: the list's next unit fails
// with the reason, writes nothing, and the list stays as it was.
TEST(Holds, AUnitNeverWritesThroughAStalePictureOfTheFile) {
    struct TCase {
        const char* What;
        std::function<void(const std::string&, const std::string&)> Change;  // (file, scratch)
        bool Replaced;  // the list still reads its own (now unnamed) file
    };
    const std::string otherTable = DbFileBytes({"other", "table"});
    const std::vector<TCase> cases = {
        {"replaced by a rename", [&](const std::string& f, const std::string& scratch) {
             WriteAll(scratch, otherTable);
             std::filesystem::rename(scratch, f);
         }, true},
        {"changed in place, same length", [&](const std::string& f, const std::string&) {
             std::string bytes = ReadAll(f);
             bytes[bytes.size() - 1] = 'X';
             WriteAll(f, bytes);
         }, false},
        {"cut in place", [&](const std::string& f, const std::string&) { std::filesystem::resize_file(f, 30); }, false},
        {"replaced by another process", [&](const std::string& f, const std::string& scratch) {
             ASSERT_EQ(InAnotherProcess([&] {
                           WriteAll(scratch, otherTable);
                           return Expect(::rename(scratch.c_str(), f.c_str()) == 0, "rename failed");
                       }),
                       "");
         }, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TEditedTable table;
        TempDir& dir = table.Dir;
        const std::string& name = table.Name;
        TVIRTUALLIST& list = table.List;
        ASSERT_TRUE(list.SetItem(1, std::string("mine")));  // the list's own edits count as left by it
        ASSERT_TRUE(list.Flush(""));
        Items expected = kStart;
        expected[1] = "mine";
        c.Change(name, dir.file("scratch"));
        const std::string changed = ReadAll(name);
        for (int attempt = 0; attempt < 2; ++attempt) {
            fileio::ClearLastError();
            EXPECT_FALSE(list.SetItem(2, std::string("lost?")));
            EXPECT_EQ(fileio::LastError(), ESTALE);
            EXPECT_EQ(fileio::LastErrorText(), "the file was changed or replaced by another program");
            EXPECT_FALSE(list.Add(std::string("lost?")));
        }
        if (c.Replaced) {
            EXPECT_EQ(ItemsOf(list), expected);
        }
        EXPECT_EQ(ReadAll(name), changed);
    }
}

// Every way of reading a list's items: each answers whether it read them, and read them right.
struct TRead {
    const char* What;
    std::function<bool(TVIRTUALLIST&, const TempDir&)> Read;
};

const Items kWithEmpty = {"alpha", "", "gamma", std::string(5000, 'd'), "epsilon"};

std::vector<TRead> Reads() {
    return {
        {"GETITEM text", [](TVIRTUALLIST& l, const TempDir&) {
             std::string v;
             return l.GETITEM(2, v) && v == kWithEmpty[2];
         }},
        {"GETITEM of an empty item", [](TVIRTUALLIST& l, const TempDir&) {
             std::string v = "x";
             return l.GETITEM(1, v) && v.empty();
         }},
        {"GETITEM byte", [](TVIRTUALLIST& l, const TempDir&) {
             uint8_t v = 0;
             return l.GETITEM(0, v) && v == 'a';
         }},
        {"GETITEM 32-bit", [](TVIRTUALLIST& l, const TempDir&) {
             uint32_t u = 0;
             int32_t i = 0;
             return l.GETITEM(0, u) && l.GETITEM(0, i) && u == 0x68706c61u && i == 0x68706c61;
         }},
        {"GETITEM block", [](TVIRTUALLIST& l, const TempDir&) {
             std::vector<uint8_t> v;
             return l.GETITEM(3, v) && std::string(v.begin(), v.end()) == kWithEmpty[3];
         }},
        {"GETITEM stream", [](TVIRTUALLIST& l, const TempDir&) {
             TMemoryStream v;
             return l.GETITEM(4, v) && std::string(v.Bytes().begin(), v.Bytes().end()) == kWithEmpty[4];
         }},
        {"VisitItems", [](TVIRTUALLIST& l, const TempDir&) {
             Items seen;
             return l.VisitItems(0, l.GetCOUNT(), [&](uint32_t, std::string_view b) {
                        seen.emplace_back(b);
                        return true;
                    }) &&
                    seen == kWithEmpty;
         }},
        {"IndexOf", [](TVIRTUALLIST& l, const TempDir&) {
             uint32_t at = 0;
             return l.IndexOf("epsilon", at) && at == 4;
         }},
        {"CompareItems", [](TVIRTUALLIST& l, const TempDir&) { return l.CompareItems(0, 2, false, true) == '<'; }},
        {"CompareItems by sizes",
         [](TVIRTUALLIST& l, const TempDir&) { return l.CompareItems(3, 0, true, true) == '>'; }},
        {"FINDINSTREAM", [](TVIRTUALLIST& l, const TempDir&) {
             uint32_t at = 0;
             return l.FINDINSTREAM(0, "gamma", at) && at == 4 + 4 * kWithEmpty.size() + 5;
         }},
        {"SaveToMemory", [](TVIRTUALLIST& l, const TempDir&) {
             std::vector<uint8_t> block;
             return l.SaveToMemory(block) > 0 && std::string(block.begin(), block.end()) == DbFileBytes(kWithEmpty);
         }},
        {"ExportToDirectory", [](TVIRTUALLIST& l, const TempDir& d) {
             const std::string out = d.file("export");
             std::filesystem::create_directory(out);
             const bool ok = l.ExportToDirectory(out);
             if (!ok) { EXPECT_TRUE(std::filesystem::is_empty(out)) << "a file of the export was written"; }
             return ok && ReadAll(out + "/3") == kWithEmpty[3];
         }},
        // Last: the list goes on under the new name.
        {"Save As", [](TVIRTUALLIST& l, const TempDir& d) {
             const std::string copy = d.file("copy.db");
             const bool ok = l.Flush(copy);
             if (!ok) { EXPECT_FALSE(std::filesystem::exists(copy)) << "Save As wrote"; }
             return ok && ReadAll(copy) == DbFileBytes(kWithEmpty) && l.GetFileName() == copy;
         }},
    };
}

// Another program writes over a table edited in its file (`cp` of another table: the same file,
// other sizes), or another list commits beside a reader in file mode: no read takes anything
// through the old sizes, each fails with the reason, and Save As writes nothing. A file that only
// lost its name (rm, mv) or had another renamed over it still holds the items: they stay
// readable and Save As keeps them, while Save answers that the file is gone and writes nothing.
TEST(Holds, NoReadGoesThroughAStalePictureOfTheFile) {
    struct TCase {
        const char* What;
        bool Reader;
        std::function<void(const TempDir&, const std::string&)> Change;
        bool Readable;
        const char* SaveFails;  // Save's reason; null for a reader, which never writes its file
    };
    const std::string replaced = "the file was changed or replaced by another program";
    const std::string removed = "the file was removed or renamed by another program";
    const std::vector<TCase> cases = {
        {"cp over the file", false,
         [](const TempDir&, const std::string& f) {
             WriteAll(f, DbFileBytes({"other", std::string(300, 'o'), "table"}));
         },
         false, replaced.c_str()},
        {"another list's commit beside a reader", true,
         [](const TempDir&, const std::string& f) {
             TVIRTUALLIST editor;
             OpenList(editor, f, false);
             ASSERT_TRUE(editor.SetItem(0, std::string("a longer first item")));
             ASSERT_TRUE(editor.Flush(""));
         },
         false, nullptr},
        {"removed", false, [](const TempDir&, const std::string& f) { std::filesystem::remove(f); }, true,
         removed.c_str()},
        {"renamed", false,
         [](const TempDir& d, const std::string& f) { std::filesystem::rename(f, d.file("moved.db")); }, true,
         removed.c_str()},
        {"another file renamed over it", false,
         [](const TempDir& d, const std::string& f) {
             WriteAll(d.file("new.db"), DbFileBytes({"new"}));
             std::filesystem::rename(d.file("new.db"), f);
         },
         true, replaced.c_str()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        for (const TRead& read : Reads()) {
            SCOPED_TRACE(read.What);
            TempDir dir;
            const std::string name = dir.file("t.db");
            WriteAll(name, DbFileBytes(kWithEmpty));
            TVIRTUALLIST list;
            ASSERT_TRUE(list.SetOpenMode(false));
            ASSERT_TRUE(list.Open(name, c.Reader));
            ASSERT_TRUE(list.ReadsAsLeft());
            c.Change(dir, name);
            const bool there = std::filesystem::exists(name);
            const std::string now = there ? ReadAll(name) : std::string();
            if (c.SaveFails) {
                fileio::ClearLastError();
                EXPECT_FALSE(list.Flush(""));
                EXPECT_EQ(fileio::LastError(), ESTALE);
                EXPECT_EQ(fileio::LastErrorText(), c.SaveFails);
            }
            fileio::ClearLastError();
            EXPECT_EQ(read.Read(list, dir), c.Readable) << fileio::LastErrorText();
            if (!c.Readable) {
                EXPECT_EQ(fileio::LastError(), ESTALE);
                EXPECT_EQ(fileio::LastErrorText(), replaced);
            }
            EXPECT_EQ(list.ReadsAsLeft(), c.Readable);
            EXPECT_EQ(std::filesystem::exists(name), there);
            if (there) { EXPECT_EQ(ReadAll(name), now); }
        }
    }
}

// Each step of a unit writes the file; the steps after it, and the reads between them, take
// the file as the unit left it.
TEST(Holds, AUnitsOwnStepsNeverMakeItsReadsFail) {
    TempDir dir;
    const std::string name = dir.file("t.db");
    WriteAll(name, DbFileBytes(kStart));
    TVIRTUALLIST list;
    OpenList(list, name, false);
    Items expected = kStart;
    TListUnit unit(list, true);
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(list.SetItem(0, std::string(100 * (k + 1), 'x')));
        expected[0] = std::string(100 * (k + 1), 'x');
        ASSERT_TRUE(list.Exchange(1, 2));
        std::swap(expected[1], expected[2]);
        EXPECT_EQ(ItemsOf(list), expected);
        EXPECT_TRUE(list.ReadsAsLeft());
    }
    ASSERT_TRUE(unit.Commit());
    EXPECT_EQ(ItemsOf(list), expected);
    EXPECT_EQ(ReadAll(name), DbFileBytes(expected));
}

// A unit of two edits is half done between them: a reader in this process, and one in another
// process while an editor commits unit after unit, reads only the list before or after a unit.
TEST(Holds, AReaderNeverSeesAUnitHalfDone) {
    TempDir dir;
    const std::string name = dir.file("t.db");
    WriteAll(name, DbFileBytes(kStart));
    {
        TVIRTUALLIST editor;
        OpenList(editor, name, false);
        TListUnit unit(editor, true);
        ASSERT_TRUE(editor.SetItem(0, std::string(3000, 'H')));
        ASSERT_TRUE(editor.DeleteItems(2, 1));
        const std::string halfDone = ReadAll(name);
        for (const bool inMemory : {true, false}) {
            TVIRTUALLIST reader;
            ASSERT_TRUE(reader.SetOpenMode(inMemory));
            ASSERT_TRUE(reader.Open(name, true));
            EXPECT_EQ(ItemsOf(reader), kStart);
        }
        EXPECT_EQ(ReadAll(name), halfDone) << "a reader wrote";
        ASSERT_TRUE(unit.Commit());
        TVIRTUALLIST reader;
        ASSERT_TRUE(reader.Open(name, true));
        EXPECT_EQ(ItemsOf(reader), ItemsOf(editor));
    }

    // Every unit of the editor writes its number into the first and the last item, moving the
    // bytes between them: a state of the file holds the same number in both. With a large middle
    // item each unit journals more than the journal keeps after a unit, so each commit cuts the
    // journal back while readers may be reading its records: no read ever fails for that.
    for (const size_t middle : {size_t{200000}, size_t{20} << 20}) {
        SCOPED_TRACE("a middle item of " + std::to_string(middle) + " bytes");
        WriteAll(name, DbFileBytes({"0", std::string(middle, 'm'), "0"}));
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            // The flushes stay: a commit's flush of the file is what keeps a reader that read the
            // journal's header before the commit wiped it reading its records meanwhile.
            TVIRTUALLIST list;
            list.SetOpenMode(false);
            if (!list.Open(name, false)) ::_exit(3);
            (void)!::write(ready[1], "r", 1);
            for (int k = 1;; ++k) {
                TListUnit unit(list, true);
                const std::string value = std::to_string(k) + std::string(static_cast<size_t>(k % 50), '.');
                if (!list.SetItem(0, value) || !list.SetItem(2, value) || !unit.Commit()) ::_exit(4);
            }
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        int reads = 0, distinct = 0;
        std::string last;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < deadline && reads < 400) {
            TVIRTUALLIST reader;
            ASSERT_TRUE(reader.Open(name, true)) << fileio::LastErrorText();
            std::string first, third;
            ASSERT_EQ(reader.GetCOUNT(), 3u);
            ASSERT_TRUE(reader.GETITEM(0, first) && reader.GETITEM(2, third));
            ASSERT_EQ(first, third) << "read " << reads << " saw a unit half done";
            ASSERT_EQ(reader.GetItemSize(1), middle);
            distinct += first != last;
            last = first;
            ++reads;
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the editor stopped: " << WEXITSTATUS(status);
        EXPECT_GT(distinct, 1) << "the reads never met the editor's units";
        (void)TRollbackJournal::Recover(name);
    }
}

TEST(Holds, TheJournalsNameIsRefusedAsATargetAndOnlyTheOwnJournalIsRemoved) {
    TempDir dir;
    const std::string name = dir.file("t.db");
    const std::string journal = TRollbackJournal::NameFor(name);
    WriteAll(name, DbFileBytes(kStart));
    {
        TVIRTUALLIST editor;
        OpenList(editor, name, false);
        ASSERT_TRUE(std::filesystem::exists(journal));
        const std::string idle = ReadAll(journal);
        // Saving the table itself, another list, or a new table under the journal's name.
        fileio::ClearLastError();
        EXPECT_FALSE(editor.Flush(journal));
        EXPECT_EQ(fileio::LastError(), EBUSY);
        EXPECT_EQ(editor.GetFileName(), name);
        TVIRTUALLIST memory;
        ASSERT_TRUE(memory.Add(std::string("x")));
        EXPECT_FALSE(memory.Flush(journal));
        for (const bool inMemory : {true, false}) {
            TVIRTUALLIST maker;
            ASSERT_TRUE(maker.SetOpenMode(inMemory));
            EXPECT_FALSE(maker.New(journal));
            EXPECT_EQ(fileio::LastError(), EBUSY);
        }
        EXPECT_EQ(ReadAll(journal), idle);
        ASSERT_TRUE(editor.SetItem(0, std::string("later edits reach the file")));
        ASSERT_TRUE(editor.Flush(""));

        // Another program moves the journal away and puts a file of its own at the name: the
        // editor's clean-up leaves that file alone.
        std::filesystem::rename(journal, dir.file("moved"));
        WriteAll(journal, "a file of the user's");
    }
    EXPECT_EQ(ReadAll(journal), "a file of the user's");
    Items expected = kStart;
    expected[0] = "later edits reach the file";
    EXPECT_EQ(ReadAll(name), DbFileBytes(expected));

    // A file at the journal's name that holds no journal of ours is never removed: readers and
    // memory-mode editors leave it, and an editor in file mode is refused with the reason.
    for (const bool readOnly : {true, false}) {
        TVIRTUALLIST list;
        ASSERT_TRUE(list.Open(name, readOnly));
        EXPECT_EQ(ItemsOf(list), expected);
    }
    TVIRTUALLIST editor;
    ASSERT_TRUE(editor.SetOpenMode(false));
    EXPECT_FALSE(editor.Open(name, false));
    EXPECT_EQ(fileio::LastError(), EEXIST);
    EXPECT_EQ(ReadAll(journal), "a file of the user's");
    EXPECT_EQ(ReadAll(name), DbFileBytes(expected));
}

// A list that edits its file lets go of it for another list to open it, and takes it back when that
// list is gone: holding it again, or, where another program moved or wrote over the file meanwhile,
// keeping its items in memory while they can still be read, or left without them.
TEST(Holds, AListLetsGoOfItsFileForAnotherOpenAndTakesItBack) {
    struct TCase {
        const char* What;
        std::function<void(const std::string& name, TempDir& dir)> Meanwhile;
        TVIRTUALLIST::TTakenBack Taken;
    };
    const std::vector<TCase> cases = {
        {"nothing happened", [](const std::string&, TempDir&) {}, TVIRTUALLIST::TTakenBack::Edited},
        {"another file renamed over it",
         [](const std::string& name, TempDir& dir) {
             WriteAll(dir.file("other.db"), DbFileBytes({"other"}));
             std::filesystem::rename(dir.file("other.db"), name);
         },
         TVIRTUALLIST::TTakenBack::InMemory},
        {"written over in place",
         [](const std::string& name, TempDir&) { WriteAll(name, DbFileBytes({"written", "over"})); },
         TVIRTUALLIST::TTakenBack::Lost},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TEditedTable table;
        TempDir& dir = table.Dir;
        const std::string& name = table.Name;
        TVIRTUALLIST& list = table.List;
        ASSERT_TRUE(list.LetGoOfFile());
        EXPECT_FALSE(list.Add(std::string("meanwhile")));
        {
            // Another editor of the file may open it meanwhile.
            TVIRTUALLIST other;
            OpenList(other, name, false);
            EXPECT_EQ(ItemsOf(other), kStart);
        }
        c.Meanwhile(name, dir);
        ASSERT_EQ(list.TakeFileBack(), c.Taken);
        if (c.Taken == TVIRTUALLIST::TTakenBack::Lost) {
            EXPECT_FALSE(list.HasStream());
            continue;
        }
        EXPECT_EQ(ItemsOf(list), kStart);
        EXPECT_EQ(list.GetINMEMORY(), c.Taken == TVIRTUALLIST::TTakenBack::InMemory);
        ASSERT_TRUE(list.Add(std::string("after")));
        if (c.Taken == TVIRTUALLIST::TTakenBack::Edited) {
            // Held again: a second editor is refused, and the change reached the file.
            TVIRTUALLIST second;
            ASSERT_TRUE(second.SetOpenMode(false));
            EXPECT_FALSE(second.Open(name, false));
            ASSERT_TRUE(list.Flush(""));
            Items expected = kStart;
            expected.push_back("after");
            EXPECT_EQ(ReadAll(name), DbFileBytes(expected));
        }
    }
}

// Flush to another name of the list's own file (a link, another spelling, a second hard link)
// keeps the content and goes on in file mode under that name.
TEST(Holds, FlushToAnotherNameOfTheOwnFileGoesOnThere) {
    const TLinkedTable table;
    const std::string &name = table.Name, &link = table.Link;
    const std::string hard = table.dir.file("hard.db");
    std::filesystem::create_hard_link(name, hard);
    TVIRTUALLIST list;
    OpenList(list, name, false);
    ASSERT_TRUE(list.Add(std::string("more")));
    for (const std::string& target : {link, table.dir.file("./t.db"), hard}) {
        ASSERT_TRUE(list.Flush(target)) << fileio::LastErrorText();
        EXPECT_EQ(list.GetFileName(), target);
        EXPECT_FALSE(list.GetINMEMORY());
    }
    ASSERT_TRUE(list.SetItem(0, std::string("A")));
    ASSERT_TRUE(list.Flush(""));
    Items expected = kStart;
    expected.push_back("more");
    expected[0] = "A";
    EXPECT_EQ(ReadAll(name), DbFileBytes(expected));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
}

}  // namespace
