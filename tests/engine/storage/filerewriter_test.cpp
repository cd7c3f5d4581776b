// A table file that a whole-file save cannot replace with a new file (one with two names, one in
// a directory that takes no new file, another user's file that the user may write) is rewritten
// in place as one unit under the journal and the hold: readers beside it see the old table or the
// new one, a failure or a kill part-way leaves the old one after the next Open, and a save for
// which no journal can be made fails with the reason.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <random>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/storage/journal.h"
#include "engine/storage/virtuallist.h"
#include "platform/fileio.h"
#include "tests/support/asuser.h"
#include "tests/support/dbfixtures.h"
#include "tests/support/listitems.h"

namespace {

using gwtest::DbFileBytes;
using gwtest::InodeOf;
using gwtest::ItemsOf;
using gwtest::ReadAll;
using gwtest::RunAsUser;
using gwtest::TempDir;
using gwtest::WriteAll;
using Items = std::vector<std::string>;

Items TableOf(char c, int count) {
    Items items;
    for (int i = 0; i < count; ++i) items.push_back(std::string(static_cast<size_t>(3 + (i * 7) % 40), c));
    return items;
}

// A table of old items in a file with a second name (so that no new file can take its place), and
// a list held in memory with the items to save there.
struct TTwoNameTable {
    TempDir Dir;
    std::string Name = Dir.file("t.db");
    TVIRTUALLIST List;
    TTwoNameTable(const Items& old, const Items& saved) {
        WriteAll(Name, DbFileBytes(old));
        std::filesystem::create_hard_link(Name, Dir.file("other.db"));
        for (const std::string& item : saved) EXPECT_TRUE(List.Add(item));
    }
};

// Saves items as the whole file target: from a list held in memory, or from a list that edits a
// file of its own (source) in file mode.
bool SaveWhole(const Items& items, const std::string& target, bool fromFileMode, const std::string& source) {
    TVIRTUALLIST list;
    if (fromFileMode) {
        WriteAll(source, DbFileBytes(items));
        if (!list.SetOpenMode(false) || !list.Open(source, false)) return false;
    } else {
        for (const std::string& item : items)
            if (!list.Add(item)) return false;
    }
    return list.Flush(target);
}

// Why a case's result differs from what it should be, '' when it does not.
std::string Check(bool saved, const std::string& name, const Items& expected, uint64_t inode) {
    if (!saved) return "not saved: " + fileio::LastErrorText();
    if (ReadAll(name) != DbFileBytes(expected)) return "not the saved table";
    if (InodeOf(name) != inode) return "not rewritten in place";
    if (std::filesystem::exists(TRollbackJournal::NameFor(name))) return "a journal left";
    return "";
}

TEST(TableFile, ATableThatCannotBeReplacedIsRewrittenInPlaceUnderItsJournal) {
    const Items old = TableOf('o', 300), saved = TableOf('n', 420);
    for (const bool fromFileMode : {false, true}) {
        SCOPED_TRACE(fromFileMode ? "saved from a table edited in its file" : "saved from a table in memory");
        {
            // A file with two names: both see the new table.
            TempDir dir;
            const std::string name = dir.file("t.db"), other = dir.file("other.db");
            WriteAll(name, DbFileBytes(old));
            std::filesystem::create_hard_link(name, other);
            const uint64_t inode = InodeOf(name);
            EXPECT_EQ(Check(SaveWhole(saved, name, fromFileMode, dir.file("source.db")), name, saved, inode), "");
            EXPECT_TRUE(ReadAll(other) == DbFileBytes(saved));
        }
        if (!gwtest::CanSwitchUsers()) continue;
        {
            // A directory that takes no new file, as the user sees it.
            TempDir dir;
            const auto locked = dir.path() / "locked";
            gwtest::MakeSharedDirectory(locked);
            const std::string name = (locked / "t.db").string(), source = dir.file("source.db");
            WriteAll(name, DbFileBytes(old));
            WriteAll(source, "");
            gwtest::GiveTo(name, gwtest::kUserUid);
            gwtest::GiveTo(source, gwtest::kUserUid);
            gwtest::GiveTo(locked, gwtest::kUserUid);
            ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
            const uint64_t inode = InodeOf(name);
            EXPECT_EQ(RunAsUser(gwtest::kUserUid, [&] {
                          // The journal can only be an unnamed one here.
                          return Check(SaveWhole(saved, name, fromFileMode, source), name, saved, inode);
                      }),
                      "");
        }
        {
            // Another user's table in a shared directory, which the user may write: it stays theirs.
            TempDir dir;
            const auto shared = dir.path() / "shared";
            gwtest::MakeSharedDirectory(shared);
            const std::string name = (shared / "t.db").string(), source = (shared / "source.db").string();
            WriteAll(name, DbFileBytes(old));
            ::chmod(name.c_str(), 0666);
            gwtest::GiveTo(name, gwtest::kOtherUid);
            const uint64_t inode = InodeOf(name);
            EXPECT_EQ(RunAsUser(gwtest::kUserUid, [&] { return Check(SaveWhole(saved, name, fromFileMode, source), name, saved, inode); }),
                      "");
            struct stat st {};
            ASSERT_EQ(::stat(name.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, gwtest::kOtherUid);
        }
    }
}

TEST(TableFile, ASaveInPlaceThatFailsAtAnyChangeLeavesTheOldTable) {
    const Items old = TableOf('o', 300), saved = TableOf('n', 200);
    bool done = false;
    for (int n = 1; n < 200 && !done; ++n) {
        TTwoNameTable table(old, saved);
        const std::string& name = table.Name;
        TVIRTUALLIST& list = table.List;
        fileio::FailNthChange(n, n % 2 ? ENOSPC : EIO);
        fileio::ClearLastError();
        done = list.Flush(name);
        fileio::FailNthChange(0, 0);
        SCOPED_TRACE("fault at change " + std::to_string(n));
        if (!done) {
            EXPECT_NE(fileio::LastError(), 0);
            // What a failed rollback left is put back by the next Open.
            TVIRTUALLIST reader;
            ASSERT_TRUE(reader.Open(name, true));
            EXPECT_TRUE(ItemsOf(reader) == old);
            (void)TRollbackJournal::Recover(name);
            EXPECT_TRUE(ReadAll(name) == DbFileBytes(old));
        } else {
            EXPECT_TRUE(ReadAll(name) == DbFileBytes(saved));
        }
    }
    EXPECT_TRUE(done);
}

TEST(TableFile, ASaveInPlaceWithoutAJournalFailsWithTheReason) {
    const Items old = TableOf('o', 100), saved = TableOf('n', 150);
    TTwoNameTable table(old, saved);
    const std::string& name = table.Name;
    TVIRTUALLIST& list = table.List;
    // The user's own file, which is no journal, stands at the journal's name.
    WriteAll(TRollbackJournal::NameFor(name), "my notes");
    fileio::ClearLastError();
    EXPECT_FALSE(list.Flush(name));
    EXPECT_EQ(fileio::LastError(), EEXIST);
    EXPECT_NE(fileio::LastErrorText().find(TRollbackJournal::NameFor(name)), std::string::npos);
    EXPECT_TRUE(ReadAll(name) == DbFileBytes(old));
    EXPECT_EQ(ReadAll(TRollbackJournal::NameFor(name)), "my notes");
    std::filesystem::remove(TRollbackJournal::NameFor(name));
    // The journal's first write fails.
    fileio::FailNthChange(1, ENOSPC);
    EXPECT_FALSE(list.Flush(name));
    fileio::FailNthChange(0, 0);
    EXPECT_EQ(fileio::LastError(), ENOSPC);
    EXPECT_TRUE(ReadAll(name) == DbFileBytes(old));
    EXPECT_FALSE(std::filesystem::exists(TRollbackJournal::NameFor(name)));
    // A table held in memory with that file, whose change would go back in place, fails alike
    // when no journal can be made, rather than write without one.
    TVIRTUALLIST held;
    gwtest::OpenList(held, name, true);
    ASSERT_TRUE(held.SetItem(5, std::string(held.GetItemSize(5), 'h')));
    WriteAll(TRollbackJournal::NameFor(name), "my notes");
    EXPECT_FALSE(held.Flush(""));
    EXPECT_EQ(fileio::LastError(), EEXIST);
    std::filesystem::remove(TRollbackJournal::NameFor(name));
    fileio::FailNthChange(1, ENOSPC, true);
    EXPECT_FALSE(held.Flush(""));
    fileio::FailNthChange(0, 0);
    EXPECT_TRUE(ReadAll(name) == DbFileBytes(old));
    EXPECT_TRUE(held.Flush(""));
    Items edited = old;
    edited[5] = std::string(edited[5].size(), 'h');
    EXPECT_TRUE(ReadAll(name) == DbFileBytes(edited));
}

// A child saves two tables in turn, in place, for good; the parent reads beside it, and kills it
// at random moments: every read, and the file after every kill and the next Open, is one of them.
TEST(TableFile, ReadersAndKillsBesideSavesInPlaceSeeOneWholeTable) {
    const Items first = TableOf('a', 3000), second = TableOf('b', 2000);
    TempDir dir;
    const std::string name = dir.file("t.db");
    WriteAll(name, DbFileBytes(first));
    std::filesystem::create_hard_link(name, dir.file("other.db"));
    std::mt19937 random(5);
    const auto start = std::chrono::steady_clock::now();
    int kills = 0, reads = 0;
    for (; kills < 20 && std::chrono::steady_clock::now() - start < std::chrono::seconds(20); ++kills) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TVIRTUALLIST::SetMoveWindow(16 << 10);  // saves take several windows
            for (int k = 0;; ++k) {
                TVIRTUALLIST list;
                for (const std::string& item : k % 2 ? first : second)
                    if (!list.Add(item)) ::_exit(3);
                if (!list.Flush(name)) ::_exit(4);
            }
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(2000 + random() % 60000);
        while (std::chrono::steady_clock::now() < until) {
            TVIRTUALLIST reader;
            if (!reader.Open(name, true)) continue;  // a save kept it waiting too long
            const Items seen = ItemsOf(reader);
            ASSERT_TRUE(seen == first || seen == second) << "a reader saw a table half written";
            ++reads;
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver stopped by itself: " << WEXITSTATUS(status);
        ASSERT_NE(TRollbackJournal::Recover(name), TRollbackJournal::TRecovery::Failed) << fileio::LastErrorText();
        const std::string now = ReadAll(name);
        ASSERT_TRUE(now == DbFileBytes(first) || now == DbFileBytes(second)) << "kill " << kills << ": a torn table";
    }
    EXPECT_GT(reads, 0);
}

}  // namespace
