// A list held in memory with its file writes back only what changed, in place and under the
// journal, while the file is as the list last left it, holding the file only meanwhile; a file
// that another program changed or replaced is written whole, as is one where that costs less.
// Either way the file holds exactly the list's bytes. And a file-mode list saved to another name
// streams its file through.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <random>

#include <sys/stat.h>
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
using gwtest::InodeOf;
using gwtest::ItemsOf;
using gwtest::OpenList;
using gwtest::ReadAll;
using gwtest::TempDir;
using gwtest::WriteAll;
using Items = std::vector<std::string>;

Items StartItems() {
    Items items;
    for (int i = 0; i < 400; ++i) items.push_back(std::string(static_cast<size_t>(5 + i % 20), static_cast<char>('a' + i % 26)));
    items[3] = std::string(6000, 'B');
    return items;
}

// A table of StartItems() in its file, held in memory by a list; the model follows the list.
struct TMemoryTable {
    TempDir Dir;
    std::string Name = Dir.file("t.db");
    Items Model = StartItems();
    uint64_t Inode = 0;
    TVIRTUALLIST List;
    TMemoryTable() {
        WriteAll(Name, DbFileBytes(Model));
        Inode = InodeOf(Name);
        EXPECT_TRUE(List.SetOpenMode(true) && List.Open(Name, false)) << fileio::LastErrorText();
    }
};

std::string JournalOf(const std::string& name) { return TRollbackJournal::NameFor(name); }

// Item i of the list and the model takes letters c, at the same length.
bool Overwrite(TVIRTUALLIST& list, Items& model, uint32_t i, char c) {
    model[i] = std::string(model[i].size(), c);
    return list.SetItem(i, model[i]);
}

// Edits that keep the item count, so that little of the file moves: each applies the same to the
// list (in units of its own) and the model, and answers False when the list refused.
struct TEditCase {
    const char* What;
    std::function<bool(TVIRTUALLIST&, Items&)> Edit;
    bool OwnUnits = false;  // it rolls back a unit of its own, so it runs in no unit of ours
};

std::vector<TEditCase> InPlaceCases() {
    return {
        {"same length in the middle",
         [](TVIRTUALLIST& l, Items& m) {
             m[200] = std::string(m[200].size(), 'Q');
             return l.SetItem(200, m[200]);
         }},
        {"longer near the end",
         [](TVIRTUALLIST& l, Items& m) {
             m[390] = std::string(300, 'L');
             return l.SetItem(390, m[390]);
         }},
        {"shorter near the end",
         [](TVIRTUALLIST& l, Items& m) {
             m[380] = "s";
             return l.SetItem(380, m[380]);
         }},
        {"two items of different sizes trade places",
         [](TVIRTUALLIST& l, Items& m) {
             std::swap(m[350], m[396]);
             return l.Exchange(350, 396);
         }},
        {"a span in another order",
         [](TVIRTUALLIST& l, Items& m) {
             std::reverse(m.begin() + 300, m.begin() + 340);
             std::vector<uint32_t> order(40);
             for (uint32_t k = 0; k < 40; ++k) order[k] = 39 - k;
             return l.RearrangeItems(300, order);
         }},
        {"edits without a flush, one rolled back, then one flush",
         [](TVIRTUALLIST& l, Items& m) {
             m[10] = std::string(m[10].size(), 'x');
             m[370] += "longer";
             m[399] = "";
             if (!l.SetItem(10, m[10]) || !l.SetItem(370, m[370])) return false;
             {
                 TListUnit dropped(l, false);
                 if (!l.SetItem(250, std::string(900, 'R')) || !l.SetItem(2, std::string("gone"))) return false;
             }
             return l.SetItem(399, m[399]);
         },
         true},
    };
}

TEST(WriteBack, ChangesReachTheFileInPlaceByteForByte) {
    const Items start = StartItems();
    for (const TEditCase& c : InPlaceCases()) {
        for (const bool inUnit : {false, true}) {
            if (inUnit && c.OwnUnits) continue;
            SCOPED_TRACE(std::string(c.What) + (inUnit ? ", in one unit that writes back" : ", then Flush"));
            TMemoryTable t;
            TVIRTUALLIST& list = t.List;
            Items& model = t.Model;
            const std::string& name = t.Name;
            if (inUnit) {
                TListUnit unit(list, true);
                ASSERT_TRUE(c.Edit(list, model));
                ASSERT_TRUE(unit.Commit());
            } else {
                ASSERT_TRUE(c.Edit(list, model));
                EXPECT_EQ(ReadAll(name), DbFileBytes(start)) << "written before the flush";
                ASSERT_TRUE(list.Flush("")) << fileio::LastErrorText();
            }
            EXPECT_EQ(ReadAll(name), DbFileBytes(model));
            EXPECT_EQ(ItemsOf(list), model);
            EXPECT_EQ(InodeOf(name), t.Inode) << "written whole, not in place";
            EXPECT_FALSE(TRollbackJournal::HasUnit(name)) << "a unit left in the journal";
            // A flush with nothing changed writes nothing.
            fileio::ResetChangeCount();
            ASSERT_TRUE(list.Flush(""));
            EXPECT_EQ(fileio::ChangeCount(), 0);
        }
    }
}

// Empty items change the sizes but no item byte: the switch to file mode still writes them first.
TEST(WriteBack, EmptyItemsReachTheFileWhenTheListSwitchesMode) {
    TMemoryTable t;
    ASSERT_TRUE(t.List.Insert(7, "") && t.List.Add(""));
    t.Model.insert(t.Model.begin() + 7, "");
    t.Model.push_back("");
    ASSERT_TRUE(t.List.SetInMemory(false)) << fileio::LastErrorText();
    EXPECT_EQ(ReadAll(t.Name), DbFileBytes(t.Model));
    EXPECT_EQ(ItemsOf(t.List), t.Model);
}

// A file whose sizes reach past its end opens cut; the first write-back writes the cut sizes,
// in place.
TEST(WriteBack, TheCutSizesOfADamagedFileAreWrittenInPlace) {
    TempDir dir;
    const std::string name = dir.file("t.db");
    Items start = StartItems();
    std::string bytes = DbFileBytes(start);
    bytes.resize(bytes.size() - 10);  // the last item loses 10 of its 24 bytes
    WriteAll(name, bytes);
    const uint64_t inode = InodeOf(name);
    TVIRTUALLIST list;
    OpenList(list, name, true);
    start.back().resize(start.back().size() - 10);
    ASSERT_EQ(ItemsOf(list), start);
    ASSERT_TRUE(list.Flush(""));
    EXPECT_EQ(ReadAll(name), DbFileBytes(start));
    EXPECT_EQ(InodeOf(name), inode);
}

// Random edits, units rolled back and flushes: after every flush the file holds exactly the
// list, whichever way it was written; most write-backs go in place.
TEST(WriteBack, RandomEditsRollbacksAndFlushesKeepTheFileEqualToTheList) {
    fileio::SkipDiskFlushes(true);
    TMemoryTable t;
    TVIRTUALLIST& list = t.List;
    const std::string& name = t.Name;
    std::mt19937 random(5);
    int inPlace = 0, whole = 0;
    for (int step = 0; step < 600; ++step) {
        const uint32_t n = list.GetCOUNT();
        const uint32_t i = random() % n;
        const bool rollBack = random() % 8 == 0;
        TListUnit unit(list, false);
        switch (random() % 8) {
            case 0: ASSERT_TRUE(list.SetItem(i, std::string(list.GetItemSize(i), 'a' + random() % 26))); break;
            case 1: ASSERT_TRUE(list.SetItem(i, std::string(random() % 40, 'l'))); break;
            case 2: {
                const uint8_t b[3] = {1, 2, 3};
                if (list.GetItemSize(i) == 3) {
                    ASSERT_TRUE(list.SAMESIZEMODIFY(i, b, 3));
                }
                break;
            }
            case 3: ASSERT_TRUE(list.Exchange(i, random() % n)); break;
            case 4: {
                const uint32_t first = random() % (n - 10);
                ASSERT_TRUE(list.RearrangeItems(first, {3, 1, 4, 0, 2, 9, 5, 8, 6, 7}));
                break;
            }
            case 5:
                if (random() % 4 == 0) {
                    ASSERT_TRUE(list.Insert(i, std::string("in")));
                }
                break;
            case 6:
                if (random() % 4 == 0 && n > 100) list.DELETE(i);
                break;
            default: ASSERT_TRUE(list.SetItem(i, std::string(list.GetItemSize(i) + 1, 'g'))); break;
        }
        if (rollBack) {
            unit.Rollback();
        } else {
            ASSERT_TRUE(unit.Commit());
        }
        if (random() % 5 == 0) {
            const uint64_t inode = InodeOf(name);
            ASSERT_TRUE(list.Flush("")) << "step " << step << ": " << fileio::LastErrorText();
            ASSERT_EQ(DbFileBytes(ItemsOf(list)), ReadAll(name)) << "step " << step;
            (InodeOf(name) == inode ? inPlace : whole)++;
        }
    }
    fileio::SkipDiskFlushes(false);
    EXPECT_GT(inPlace, 40);
    EXPECT_GT(whole, 0);
}

// Another program changed, replaced or removed the file since the list last wrote it: the list
// writes the whole file, as it always did (the last save wins), also when nothing changed since,
// and never mixes its changes into another file.
TEST(WriteBack, AFileChangedOrReplacedByAnotherProgramIsWrittenWhole) {
    struct TCase {
        const char* What;
        std::function<void(const std::string&, const std::string&)> Change;  // (file, scratch)
    };
    const std::string otherTable = DbFileBytes({"other", "table", std::string(7000, 'o')});
    const std::vector<TCase> cases = {
        {"changed in place, same length",
         [&](const std::string& f, const std::string&) {
             std::string bytes = ReadAll(f);
             bytes[bytes.size() - 1] = 'X';
             gwtest::WriteAll(f, bytes);
         }},
        {"cut", [&](const std::string& f, const std::string&) { std::filesystem::resize_file(f, 40); }},
        {"removed", [&](const std::string& f, const std::string&) { std::filesystem::remove(f); }},
        {"replaced by a rename",
         [&](const std::string& f, const std::string& scratch) {
             WriteAll(scratch, otherTable);
             std::filesystem::rename(scratch, f);
         }},
        {"replaced by another process",
         [&](const std::string& f, const std::string& scratch) {
             ASSERT_EQ(gwtest::RunAsUser(::geteuid(), [&]() -> std::string {
                           WriteAll(scratch, otherTable);
                           return ::rename(scratch.c_str(), f.c_str()) == 0 ? "" : "rename failed";
                       }),
                       "");
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TMemoryTable t;
        TVIRTUALLIST& list = t.List;
        Items& model = t.Model;
        const std::string& name = t.Name;
        ASSERT_TRUE(Overwrite(list, model, 7, 'm'));
        ASSERT_TRUE(list.Flush(""));
        c.Change(name, t.Dir.file("scratch"));
        // Save with nothing changed since puts the table back as a whole.
        ASSERT_TRUE(list.Flush("")) << fileio::LastErrorText();
        EXPECT_EQ(ReadAll(name), DbFileBytes(model));
        c.Change(name, t.Dir.file("scratch"));
        ASSERT_TRUE(Overwrite(list, model, 300, 'n'));
        ASSERT_TRUE(list.Flush("")) << fileio::LastErrorText();
        EXPECT_EQ(ReadAll(name), DbFileBytes(model));
        // And the list goes on in place in the file it wrote.
        const uint64_t inode = InodeOf(name);
        ASSERT_TRUE(Overwrite(list, model, 301, 'p'));
        ASSERT_TRUE(list.Flush(""));
        EXPECT_EQ(ReadAll(name), DbFileBytes(model));
        EXPECT_EQ(InodeOf(name), inode);
    }
}

// The list holds the file while it writes it back, and only then: an editor in file mode may open
// the file between write-backs, in this process or another, and a write-back meanwhile is refused
// as whole-file writes are. The idle journal stays between write-backs beside a file that only
// the user may write, and goes with the list; beside a file that others may write it never stays.
TEST(WriteBack, TheFileIsHeldOnlyWhileItIsWritten) {
    TMemoryTable t;
    TVIRTUALLIST& memory = t.List;
    Items& model = t.Model;
    const std::string& name = t.Name;
    ASSERT_TRUE(Overwrite(memory, model, 5, 'e'));
    ASSERT_TRUE(memory.Flush(""));
    EXPECT_TRUE(std::filesystem::exists(JournalOf(name)));
    EXPECT_FALSE(TRollbackJournal::HasUnit(name));
    EXPECT_EQ(gwtest::RunAsUser(::geteuid(), [&]() -> std::string {
                  TVIRTUALLIST other;
                  other.SetOpenMode(false);
                  return other.Open(name, false) ? "" : "refused in the child: " + fileio::LastErrorText();
              }),
              "");
    ASSERT_TRUE(Overwrite(memory, model, 9, 'i'));
    ASSERT_TRUE(memory.Flush("")) << fileio::LastErrorText();
    EXPECT_EQ(InodeOf(name), t.Inode);
    {
        TVIRTUALLIST editor;
        ASSERT_TRUE(editor.SetOpenMode(false));
        ASSERT_TRUE(editor.Open(name, false)) << fileio::LastErrorText();
        ASSERT_TRUE(memory.SetItem(6, std::string(model[6].size(), 'f')));
        fileio::ClearLastError();
        EXPECT_FALSE(memory.Flush(""));
        EXPECT_EQ(fileio::LastError(), EBUSY);
        EXPECT_EQ(ReadAll(name), DbFileBytes(model));
        ASSERT_TRUE(Overwrite(editor, model, 8, 'g'));
        ASSERT_TRUE(editor.Flush(""));
    }
    // The editor changed the file: the memory list's next save is whole, and wins.
    model[6] = std::string(model[6].size(), 'f');
    model[8] = StartItems()[8];
    ASSERT_TRUE(memory.Flush(""));
    EXPECT_EQ(ReadAll(name), DbFileBytes(model));

    // A file that others may write: its changes go in place, and no journal stays.
    ASSERT_EQ(::chmod(name.c_str(), 0666), 0);
    for (const uint32_t i : {10u, 11u}) {
        ASSERT_TRUE(Overwrite(memory, model, i, 'w'));
        ASSERT_TRUE(memory.Flush(""));
        EXPECT_EQ(ReadAll(name), DbFileBytes(model));
        EXPECT_FALSE(std::filesystem::exists(JournalOf(name)));
    }
    ASSERT_EQ(::chmod(name.c_str(), 0644), 0);
    {
        TVIRTUALLIST other;
        OpenList(other, name, true);
        ASSERT_TRUE(Overwrite(other, model, 12, 'o'));
        ASSERT_TRUE(other.Flush(""));
        EXPECT_TRUE(std::filesystem::exists(JournalOf(name)));
    }
    EXPECT_FALSE(std::filesystem::exists(JournalOf(name)));
}

// A file with a second name, and another user's file in a shared directory that the user may
// write, are written in place under the journal: every name sees the change, and the file keeps
// its owner.
TEST(WriteBack, AFileWithTwoNamesAndAnotherUsersFileAreWrittenInPlace) {
    {
        TempDir dir;
        const std::string name = dir.file("t.db"), other = dir.file("other.db");
        WriteAll(name, DbFileBytes(StartItems()));
        std::filesystem::create_hard_link(name, other);
        TVIRTUALLIST list;
        OpenList(list, name, true);
        Items model = StartItems();
        model[0] = std::string(model[0].size(), 'h');  // near the front: nothing else moves
        ASSERT_TRUE(list.SetItem(0, model[0]));
        ASSERT_TRUE(list.Flush(""));
        EXPECT_EQ(ReadAll(other), DbFileBytes(model));
        EXPECT_EQ(std::filesystem::hard_link_count(name), 2u);
    }
    if (!gwtest::CanSwitchUsers()) GTEST_SKIP() << "needs a second user";
    TempDir dir;
    const auto shared = dir.path() / "shared";
    gwtest::MakeSharedDirectory(shared);
    const std::string name = (shared / "t.db").string();
    WriteAll(name, DbFileBytes(StartItems()));
    ::chmod(name.c_str(), 0666);
    gwtest::GiveTo(name, gwtest::kOtherUid);
    Items model = StartItems();
    model[2] = std::string(model[2].size(), 'u');
    model[0] = "longer than it was";  // all of the file moves
    EXPECT_EQ(gwtest::RunAsUser(gwtest::kUserUid, [&]() -> std::string {
                  TVIRTUALLIST list;
                  list.SetOpenMode(true);
                  if (!list.Open(name, false)) return "open: " + fileio::LastErrorText();
                  if (!list.SetItem(2, model[2]) || !list.Flush("")) return "edit: " + fileio::LastErrorText();
                  if (!list.SetItem(0, model[0]) || !list.Flush("")) return "edit: " + fileio::LastErrorText();
                  // Another user's file keeps no journal of this user's between write-backs.
                  return std::filesystem::exists(JournalOf(name)) ? "a journal stays" : "";
              }),
              "");
    EXPECT_EQ(ReadAll(name), DbFileBytes(model));
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, gwtest::kOtherUid);
}

// A write-back in place that fails at any of its changes (a full disk, then an input/output
// error) answers False, and leaves the list and its file as they were; the journal goes.
TEST(WriteBack, AFailedWriteBackInPlaceLeavesListAndFileAsTheyWere) {
    fileio::SkipDiskFlushes(true);
    const Items start = StartItems();
    for (const TEditCase& c : InPlaceCases()) {
        SCOPED_TRACE(c.What);
        bool faultless = false;
        int failures = 0;
        for (int n = 1; n < 100 && !faultless; ++n) {
            TMemoryTable t;
            TVIRTUALLIST& list = t.List;
            Items& model = t.Model;
            const std::string& name = t.Name;
            ASSERT_TRUE(c.Edit(list, model));
            const Items before = ItemsOf(list);
            fileio::FailNthChange(n, n % 2 ? ENOSPC : EIO);
            const bool ok = list.Flush("");
            faultless = fileio::ChangeCount() < n;
            fileio::FailNthChange(0, 0);
            if (faultless) {
                ASSERT_TRUE(ok);
                EXPECT_EQ(ReadAll(name), DbFileBytes(model));
                EXPECT_EQ(InodeOf(name), t.Inode);
            } else if (ok) {
                // A fault before the file was touched (making the journal): the file was written
                // whole instead.
                EXPECT_EQ(ReadAll(name), DbFileBytes(model));
            } else {
                SCOPED_TRACE("fault at change " + std::to_string(n));
                ++failures;
                EXPECT_EQ(ItemsOf(list), before);
                EXPECT_EQ(ReadAll(name), DbFileBytes(start));
                EXPECT_FALSE(TRollbackJournal::HasUnit(name));
                // The next flush goes through.
                ASSERT_TRUE(list.Flush("")) << fileio::LastErrorText();
                EXPECT_EQ(ReadAll(name), DbFileBytes(model));
            }
        }
        EXPECT_TRUE(faultless);
        EXPECT_GE(failures, 4) << "a write-back in place makes several changes";
    }
    fileio::SkipDiskFlushes(false);
}

// When even the rollback cannot write, the journal stays: readers see the file as it undoes it,
// and the list's next write-back puts the file back first, then writes it.
TEST(WriteBack, ARollbackThatFailsLeavesTheJournalForTheNextWriteBack) {
    fileio::SkipDiskFlushes(true);
    int left = 0;
    for (int n = 1; n < 20; ++n) {
        TMemoryTable t;
        t.Model[390] = std::string(700, 'L');
        ASSERT_TRUE(t.List.SetItem(390, t.Model[390]));
        fileio::FailNthChange(n, EIO, true);
        const bool ok = t.List.Flush("");
        fileio::FailNthChange(0, 0);
        if (ok) break;
        if (!TRollbackJournal::HasUnit(t.Name)) continue;
        SCOPED_TRACE("faults from change " + std::to_string(n) + " on");
        ++left;
        TVIRTUALLIST reader;
        ASSERT_TRUE(reader.Open(t.Name, true));
        EXPECT_EQ(ItemsOf(reader), StartItems());
        ASSERT_TRUE(t.List.Flush("")) << fileio::LastErrorText();
        EXPECT_EQ(ReadAll(t.Name), DbFileBytes(t.Model));
        EXPECT_FALSE(TRollbackJournal::HasUnit(t.Name));
    }
    fileio::SkipDiskFlushes(false);
    EXPECT_GT(left, 0);
}

// A list in file mode saved to another name streams its file through, in pieces, and goes on
// there; a save that fails leaves the target as it was and the list on its own file.
TEST(FlushToOther, AFileModeListStreamsItsFileToTheOtherName) {
    TempDir dir;
    const std::string name = dir.file("t.db"), target = dir.file("copy.db");
    Items items = StartItems();
    items.push_back(std::string(9 << 20, 'M'));  // more than one piece
    items.push_back("last");
    WriteAll(name, DbFileBytes(items));
    for (int n = 1;; ++n) {
        ASSERT_LT(n, 20);
        WriteAll(target, "the target's own bytes");
        TVIRTUALLIST list;
        ASSERT_TRUE(list.SetOpenMode(false));
        ASSERT_TRUE(list.Open(name, false));
        fileio::FailNthChange(n, EIO);
        const bool ok = list.Flush(target);
        fileio::FailNthChange(0, 0);
        if (!ok) {
            EXPECT_EQ(ReadAll(target), "the target's own bytes");
            EXPECT_EQ(list.GetFileName(), name);
            items[0] = "still on its own file " + std::to_string(n);
            ASSERT_TRUE(list.SetItem(0, items[0]) && list.Flush(""));
            continue;
        }
        EXPECT_TRUE(ReadAll(target) == DbFileBytes(items));
        EXPECT_EQ(list.GetFileName(), target);
        ASSERT_TRUE(list.SetItem(1, std::string("on the copy")));
        ASSERT_TRUE(list.Flush(""));
        items[1] = "on the copy";
        EXPECT_TRUE(ReadAll(target) == DbFileBytes(items));
        break;
    }
}

}  // namespace
