// A list held in memory with its file writes back only what changed, in place and under the
// journal, while the file is as the list last left it, holding the file only meanwhile; a file
// that another program changed or replaced is written whole, as is one where that costs less.
// Either way the file holds exactly the list's bytes; and the size header is written where it
// changed, in both modes. And a file-mode list saved to another name streams its file through.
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

// --- the size header -------------------------------------------------------------------------
// A unit writes the header's entries where they changed, each place apart, not the span from the
// first change to the last; an entry rewritten with the value it had is no change. In memory with
// the file and in file mode alike.

// Many items, most of them empty, so that a change of an item's size moves few bytes and what a
// unit writes is mostly the header's entries.
Items SparseItems(size_t count) {
    Items items(count);
    for (size_t i = 0; i < count; i += 997) items[i] = std::string(1 + i % 5, static_cast<char>('a' + i % 26));
    return items;
}

// A file of the given items, edited by a list held in memory with it or in file mode.
struct TListFile {
    TempDir Dir;
    std::string Name = Dir.file("t.db");
    Items Model;
    TVIRTUALLIST List;
    TListFile(Items items, bool inMemory) : Model(std::move(items)) {
        WriteAll(Name, DbFileBytes(Model));
        OpenList(List, Name, inMemory);
    }
};

const char* ModeName(bool inMemory) { return inMemory ? "in memory with its file" : "in file mode"; }

// A list edit that the model follows: the edit at step k of a case.
using TListEdit = std::function<bool(TVIRTUALLIST&, Items&)>;

TListEdit SetTo(uint32_t index, std::string value) {
    return [index, value](TVIRTUALLIST& l, Items& m) {
        m[index] = value;
        return l.SetItem(index, value);
    };
}

TEST(HeaderRanges, AUnitWritesTheEntriesWhereTheyChanged) {
    constexpr uint32_t n = 100000;  // a header of 400 KB
    struct TCase {
        const char* What;
        std::vector<TListEdit> Edits;
        bool Small;  // the unit writes far less than the header, in place
    };
    std::vector<TListEdit> scattered, sameValues;
    for (uint32_t k = 0; k < 40; ++k) scattered.push_back(SetTo(300 + k * 2400, std::string(1 + k % 3, 's')));
    for (uint32_t k = 0; k < 20; ++k) {
        const uint32_t i = 997 * (1 + k * 5);  // nonempty items all over the list
        sameValues.push_back([i](TVIRTUALLIST& l, Items& m) {
            m[i] = std::string(m[i].size(), 'v');
            return l.SetItem(i, m[i]);
        });
    }
    const std::vector<TCase> cases = {
        {"same length in the first item and near the last (a width and a cell)",
         {[](TVIRTUALLIST& l, Items& m) {
              const uint8_t width[5] = {9, 8, 7, 6, 5};
              m[0] = std::string(reinterpret_cast<const char*>(width), m[0].size());
              return l.SAMESIZEMODIFY(0, width, m[0].size());
          },
          [](TVIRTUALLIST& l, Items& m) {
              m[n - 3] = "W";
              return l.SetItem(n - 3, m[n - 3]);
          }},
         true},
        {"longer near the front, shorter near the end", {SetTo(5, "abc"), SetTo(n - 3, "")}, true},
        {"sizes changed at 40 places far apart", scattered, true},
        {"same-length items at 20 places, their entries rewritten with their values", sameValues, true},
        {"items added at the end", {SetTo(7, "x"), [](TVIRTUALLIST& l, Items& m) {
             m.insert(m.end(), {"y", "", "zz"});
             return l.InsertItems(l.GetCOUNT(), {1, 0, 2}, "yzz");
         }},
         true},
        {"an item in near the front and one out near the end: the entries between move",
         {[](TVIRTUALLIST& l, Items& m) {
              m.insert(m.begin() + 40, "in");
              return l.Insert(40, std::string("in"));
          },
          [](TVIRTUALLIST& l, Items& m) {
              m.erase(m.end() - 5);
              l.DELETE(l.GetCOUNT() - 5);
              return true;
          }},
         false},
    };
    enum TWay { kOneUnit, kOwnUnitsThenFlush, kOwnUnitsLastWritesBack };
    const char* ways[] = {"in one unit that writes back", "each in a unit of its own, then a flush",
                          "each in a unit of its own, the last one writing back"};
    fileio::SkipDiskFlushes(true);
    for (const TCase& c : cases) {
        for (const bool inMemory : {true, false}) {
            for (const TWay way : {kOneUnit, kOwnUnitsThenFlush, kOwnUnitsLastWritesBack}) {
                SCOPED_TRACE(std::string(c.What) + ", " + ModeName(inMemory) + ", " + ways[way]);
                TListFile t(SparseItems(n), inMemory);
                const uint64_t inode = InodeOf(t.Name);
                const int64_t before = fileio::BytesWritten();
                if (way == kOneUnit) {
                    TListUnit unit(t.List, true);
                    for (const TListEdit& edit : c.Edits) ASSERT_TRUE(edit(t.List, t.Model));
                    ASSERT_TRUE(unit.Commit()) << fileio::LastErrorText();
                } else {
                    for (size_t k = 0; k < c.Edits.size(); ++k) {
                        TListUnit unit(t.List, way == kOwnUnitsLastWritesBack && k + 1 == c.Edits.size());
                        ASSERT_TRUE(c.Edits[k](t.List, t.Model));
                        ASSERT_TRUE(unit.Commit()) << fileio::LastErrorText();
                    }
                    if (way == kOwnUnitsThenFlush) {
                        ASSERT_TRUE(t.List.Flush("")) << fileio::LastErrorText();
                    }
                }
                const int64_t written = fileio::BytesWritten() - before;
                EXPECT_TRUE(ReadAll(t.Name) == DbFileBytes(t.Model));
                if (c.Small) {
                    EXPECT_EQ(InodeOf(t.Name), inode) << "written whole, not in place";
                    EXPECT_LT(written, int64_t{n}) << "bytes written: a quarter of the header";
                }
                EXPECT_FALSE(TRollbackJournal::HasUnit(t.Name));
                // The list and a fresh reader of the file agree.
                EXPECT_TRUE(ItemsOf(t.List) == t.Model);
                TVIRTUALLIST reader;
                ASSERT_TRUE(reader.Open(t.Name, true));
                EXPECT_EQ(reader.GetCOUNT(), t.Model.size());
            }
        }
    }
    fileio::SkipDiskFlushes(false);
}

// More scattered changes than the header keeps apart: the closest are joined (and a unit rolled
// back puts back the places as they were before it), so that the
// write-back's record of the stream keeps few pieces and the file is still written in place,
// less than its header (a span from the first change to the last would be twice that).
TEST(HeaderRanges, ManyScatteredChangesJoinTheClosestPlaces) {
    constexpr uint32_t n = 700000, places = 600;
    fileio::SkipDiskFlushes(true);
    for (const bool inMemory : {true, false}) {
        SCOPED_TRACE(ModeName(inMemory));
        TListFile t(SparseItems(n), inMemory);
        const uint64_t inode = InodeOf(t.Name);
        std::mt19937 random(11);
        {
            TListUnit unit(t.List, false);
            for (uint32_t k = 0; k < places; ++k) {
                // Places 1,100 entries apart and more, some of them in pairs close together.
                const uint32_t i = 50 + k * 1150 + (k % 7 == 0 ? 0 : random() % 40);
                ASSERT_TRUE(SetTo(i, std::string(1 + random() % 4, 'j'))(t.List, t.Model));
            }
            ASSERT_TRUE(unit.Commit());
        }
        {
            // More of them, rolled back: the header's record goes back to the one before.
            TListUnit dropped(t.List, false);
            for (uint32_t k = 0; k < places; ++k) ASSERT_TRUE(t.List.SetItem(600 + k * 1150, std::string(9, 'r')));
        }
        const int64_t before = fileio::BytesWritten();
        ASSERT_TRUE(t.List.Flush("")) << fileio::LastErrorText();
        const int64_t written = fileio::BytesWritten() - before;
        EXPECT_TRUE(ReadAll(t.Name) == DbFileBytes(t.Model));
        EXPECT_EQ(InodeOf(t.Name), inode) << "written whole, not in place";
        EXPECT_LT(written, 4 * int64_t{n}) << "bytes written";
    }
    fileio::SkipDiskFlushes(false);
}

// Random units of several edits, some rolled back, some writing back, and flushes, on a list
// whose changes lie far apart: after every write-back the file holds exactly the model, in both
// modes.
TEST(HeaderRanges, RandomUnitsRollbacksAndFlushesKeepTheFileEqualToTheModel) {
    constexpr uint32_t n = 40000;
    fileio::SkipDiskFlushes(true);
    for (const bool inMemory : {true, false}) {
        SCOPED_TRACE(ModeName(inMemory));
        TListFile t(SparseItems(n), inMemory);
        TVIRTUALLIST& list = t.List;
        Items& model = t.Model;
        std::mt19937 random(inMemory ? 23 : 29);
        auto text = [&](size_t length) { return std::string(length, static_cast<char>('a' + random() % 26)); };
        int writeBacks = 0;
        for (int step = 0; step < 400; ++step) {
            const bool writeBack = random() % 4 == 0, rollBack = random() % 6 == 0;
            const Items saved = rollBack ? model : Items();
            TListUnit unit(list, writeBack);
            const int edits = 1 + static_cast<int>(random() % 5);
            for (int e = 0; e < edits; ++e) {
                const uint32_t count = static_cast<uint32_t>(model.size());
                const uint32_t i = random() % count;
                switch (random() % 9) {
                    case 0:  // the same length: the entry keeps its value
                        model[i] = text(model[i].size());
                        ASSERT_TRUE(list.SetItem(i, model[i]));
                        break;
                    case 1:
                    case 2:
                        model[i] = text(random() % 5);
                        ASSERT_TRUE(list.SetItem(i, model[i]));
                        break;
                    case 3:
                        model.insert(model.begin() + i, text(random() % 3));
                        ASSERT_TRUE(list.Insert(i, model[i]));
                        break;
                    case 4:
                        model.erase(model.begin() + i);
                        list.DELETE(i);
                        break;
                    case 5: {
                        const uint32_t j = random() % count;
                        std::swap(model[i], model[j]);
                        ASSERT_TRUE(list.Exchange(i, j));
                        break;
                    }
                    case 6: {
                        const uint32_t first = random() % (count - 10);
                        const std::vector<uint32_t> order = {3, 1, 4, 0, 2, 9, 5, 8, 6, 7};
                        Items moved;
                        for (const uint32_t k : order) moved.push_back(model[first + k]);
                        std::copy(moved.begin(), moved.end(), model.begin() + first);
                        ASSERT_TRUE(list.RearrangeItems(first, order));
                        break;
                    }
                    default: {
                        // An item put in at places a stride apart (a column of a table), the
                        // stride short or long; or, in place of the items there, when remove is 1.
                        const uint32_t stride = random() % 2 ? 7 : 1500, repeat = 1 + random() % 4;
                        const uint32_t remove = random() % 2;
                        const uint32_t first = random() % 50;
                        if (first + (repeat - 1) * stride + remove > count) break;
                        const std::string item = text(random() % 3);
                        for (uint32_t k = repeat; k-- > 0;) {
                            const uint32_t at = first + k * stride;
                            model.erase(model.begin() + at, model.begin() + at + remove);
                            model.insert(model.begin() + at, item);
                        }
                        ASSERT_TRUE(list.SpliceItems({{first, remove, 1, repeat, stride}},
                                                     {static_cast<uint32_t>(item.size())}, item));
                        break;
                    }
                }
            }
            if (rollBack) {
                unit.Rollback();
                model = saved;
            } else {
                ASSERT_TRUE(unit.Commit()) << "step " << step << ": " << fileio::LastErrorText();
            }
            const bool flush = !writeBack && random() % 5 == 0;
            if (flush) {
                ASSERT_TRUE(list.Flush("")) << "step " << step << ": " << fileio::LastErrorText();
            }
            if ((writeBack && !rollBack) || flush) {
                ASSERT_TRUE(ReadAll(t.Name) == DbFileBytes(model)) << "step " << step;
                ++writeBacks;
            }
        }
        EXPECT_TRUE(ItemsOf(list) == model);
        EXPECT_GT(writeBacks, 50);
    }
    fileio::SkipDiskFlushes(false);
}

}  // namespace
