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
        TempDir dir;
        const std::string name = dir.file("t.db");
        WriteAll(name, DbFileBytes(kStart));
        TVIRTUALLIST list;
        OpenList(list, name, false);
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
