// Atomic changes of the item list: units, failed writes through the file layer's fault seam,
// the rollback journal, and a program killed while it edits.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/storage/journal.h"
#include "engine/storage/virtuallist.h"
#include "platform/fileio.h"
#include "platform/sysutils.h"
#include "tests/support/dbfixtures.h"
#include "tests/support/listitems.h"

namespace {

using gwtest::DbFileBytes;
using gwtest::ReadAll;
using gwtest::TempDir;
using gwtest::WriteAll;
using Items = std::vector<std::string>;
using gwtest::ItemsOf;
using gwtest::OpenList;

Items StartItems() {
    Items items;
    for (int i = 0; i < 40; ++i) items.push_back(std::string(static_cast<size_t>(3 + i % 7), static_cast<char>('a' + i % 26)));
    items[5] = std::string(20000, 'B');
    items[30] = "";
    return items;
}

// What stands in the directory besides the file, but for an empty journal (one whose removal
// was the change that failed: harmless, and removed by the next unit or Open).
std::vector<std::string> EntriesBesides(const std::filesystem::path& dir, const std::string& keep) {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name == keep || (name == keep + "-journal" && std::filesystem::file_size(e.path()) == 0)) continue;
        out.push_back(name);
    }
    return out;
}

struct TChangeCase {
    const char* What;
    // Applies the change to the list; False when it reports a failure. The model gets the
    // change as it must look when it succeeds.
    std::function<bool(TVIRTUALLIST&)> Apply;
    std::function<void(Items&)> Model;
};

// A column of rows of `width` items, as a table's: at the places column + k * width of the
// complete rows, the item removed, or an item put in before it (column = width: after the row).
void ColumnOut(Items& m, size_t column, size_t width) {
    const size_t rows = m.size() / width;
    for (size_t k = rows; k > 0; --k) m.erase(m.begin() + static_cast<std::ptrdiff_t>(column + (k - 1) * width));
}
void ColumnIn(Items& m, size_t column, size_t width, const std::string& item) {
    const size_t rows = m.size() / width;
    for (size_t k = rows; k > 0; --k) m.insert(m.begin() + static_cast<std::ptrdiff_t>(column + (k - 1) * width), item);
}

std::vector<TChangeCase> ChangeCases() {
    const std::string longer(70000, 'L');
    return {
        {"add", [](TVIRTUALLIST& l) { return l.Add(std::string("new")); }, [](Items& m) { m.push_back("new"); }},
        {"insert at the front", [](TVIRTUALLIST& l) { return l.Insert(0, std::string("front")); },
         [](Items& m) { m.insert(m.begin(), "front"); }},
        {"replace with the same length", [](TVIRTUALLIST& l) { return l.SetItem(3, std::string("XYZ")); },
         [](Items& m) { m[3] = "XYZ"; }},
        {"replace longer", [longer](TVIRTUALLIST& l) { return l.SetItem(2, longer); }, [longer](Items& m) { m[2] = longer; }},
        {"replace shorter", [](TVIRTUALLIST& l) { return l.SetItem(5, std::string("b")); }, [](Items& m) { m[5] = "b"; }},
        {"same-size modify",
         [](TVIRTUALLIST& l) { return l.SAMESIZEMODIFY(1, reinterpret_cast<const uint8_t*>("QQQQ"), 4); },
         [](Items& m) { m[1] = "QQQQ"; }},
        {"delete the first",
         [](TVIRTUALLIST& l) {
             const uint32_t before = l.GetCOUNT();
             l.DELETE(0);
             return l.GetCOUNT() + 1 == before;
         },
         [](Items& m) { m.erase(m.begin()); }},
        {"delete a run", [](TVIRTUALLIST& l) { return l.DeleteItems(2, 10); },
         [](Items& m) { m.erase(m.begin() + 2, m.begin() + 12); }},
        {"insert a run", [](TVIRTUALLIST& l) { return l.InsertItems(4, {2, 0, 5}, "abXcdef"); },
         [](Items& m) { m.insert(m.begin() + 4, {"ab", "", "Xcdef"}); }},
        {"splice at several places",
         [](TVIRTUALLIST& l) { return l.SpliceItems({{1, 1, 1}, {10, 0, 2}, {20, 3, 0}}, {4, 1, 2}, "wxyzabc"); },
         [](Items& m) {
             Items next(m.begin(), m.begin() + 1);
             next.push_back("wxyz");
             next.insert(next.end(), m.begin() + 2, m.begin() + 10);
             next.insert(next.end(), {"a", "bc"});
             next.insert(next.end(), m.begin() + 10, m.begin() + 20);
             next.insert(next.end(), m.begin() + 23, m.end());
             m = next;
         }},
        {"a column in", [](TVIRTUALLIST& l) { return l.SpliceItems({{0, 0, 1}, {2, 0, 1, 8, 5}}, {4, 3}, "namecol"); },
         [](Items& m) {
             ColumnIn(m, 2, 5, "col");
             m.insert(m.begin(), "name");
         }},
        {"a column out", [](TVIRTUALLIST& l) { return l.SpliceItems({{0, 1, 0, 8, 5}}, {}, {}); },
         [](Items& m) { ColumnOut(m, 0, 5); }},
        {"exchange items of different sizes", [](TVIRTUALLIST& l) { return l.Exchange(1, 5); },
         [](Items& m) { std::swap(m[1], m[5]); }},
        {"exchange runs", [](TVIRTUALLIST& l) { return l.ExchangeItemRuns(0, 20, 6); },
         [](Items& m) { std::swap_ranges(m.begin(), m.begin() + 6, m.begin() + 20); }},
        {"rearrange", [](TVIRTUALLIST& l) { return l.RearrangeItems(3, {4, 3, 2, 1, 0}); },
         [](Items& m) { std::reverse(m.begin() + 3, m.begin() + 8); }},
        {"rearrange runs", [](TVIRTUALLIST& l) { return l.RearrangeItemRuns(1, 3, {1, 2, 0, 5, 3, 4}); },
         [](Items& m) {
             Items next(m.begin(), m.begin() + 1);
             for (const int k : {1, 2, 0, 5, 3, 4}) next.insert(next.end(), m.begin() + 1 + 3 * k, m.begin() + 4 + 3 * k);
             next.insert(next.end(), m.begin() + 19, m.end());
             m = next;
         }},
        {"replace all", [](TVIRTUALLIST& l) { return l.ReplaceAllItems({1, 2}, std::string("abc")); },
         [](Items& m) { m = {"a", "bc"}; }},
        {"clear",
         [](TVIRTUALLIST& l) {
             l.CLEAR();
             return l.GetCOUNT() == 0;
         },
         [](Items& m) { m.clear(); }},
    };
}

// Every kind of change, failed at each of its writes and flushes in turn (a full disk, then an
// input/output error): it answers False, and the list and its file are as before. The first
// run that meets no fault succeeds and gives the changed list.
class FailedChanges : public ::testing::TestWithParam<bool> {
protected:
    // Hundreds of units: their flushes to the disk would only cost time here. The bytes that
    // move take several windows, so that faults fall between them too.
    void SetUp() override {
        fileio::SkipDiskFlushes(true);
        TVIRTUALLIST::SetMoveWindow(4096);
    }
    void TearDown() override {
        fileio::FailNthChange(0, 0);
        fileio::SkipDiskFlushes(false);
        TVIRTUALLIST::SetMoveWindow(0);
    }
};

INSTANTIATE_TEST_SUITE_P(Mode, FailedChanges, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Memory" : "File"; });

TEST_P(FailedChanges, LeaveListAndFileAsTheyWere) {
    const bool inMemory = GetParam();
    const Items start = StartItems();
    const std::string startBytes = DbFileBytes(start);
    for (const TChangeCase& c : ChangeCases()) {
        for (const bool inUnit : {false, true}) {
            SCOPED_TRACE(std::string(c.What) + (inUnit ? ", in a unit that writes back" : ""));
            Items expected = start;
            c.Model(expected);
            bool succeeded = false;
            for (int n = 1; n < 200 && !succeeded; ++n) {
                TempDir dir;
                const std::string name = dir.file("db");
                WriteAll(name, startBytes);
                {
                TVIRTUALLIST list;
                OpenList(list, name, inMemory);
                fileio::FailNthChange(n, n % 2 ? ENOSPC : EIO);
                // Alone, a change is one unit of its own; in a unit it goes with the write-back.
                bool ok;
                if (inUnit) {
                    TListUnit unit(list, true);
                    ok = c.Apply(list);
                    ok = unit.Commit() && ok;
                } else {
                    ok = c.Apply(list);
                }
                fileio::FailNthChange(0, 0);
                if (ok) {
                    succeeded = true;
                    EXPECT_EQ(ItemsOf(list), expected);
                    ASSERT_TRUE(list.Flush(""));
                    EXPECT_EQ(ReadAll(name), DbFileBytes(expected));
                } else {
                    SCOPED_TRACE("fault at change " + std::to_string(n));
                    EXPECT_EQ(ItemsOf(list), start);
                    EXPECT_EQ(ReadAll(name), startBytes);
                    TVIRTUALLIST reopened;
                    ASSERT_TRUE(reopened.Open(name, true));
                    EXPECT_EQ(ItemsOf(reopened), start);
                }
                }
                EXPECT_EQ(EntriesBesides(dir.path(), "db"), std::vector<std::string>{}) << "journal or temporary file left";
            }
            EXPECT_TRUE(succeeded);
        }
    }
}

TEST(Units, RollBackPutsEverythingBackAndCommitWritesBackOnce) {
    for (const bool inMemory : {true, false}) {
        SCOPED_TRACE(inMemory ? "memory" : "file");
        TempDir dir;
        const std::string name = dir.file("db");
        const Items start = StartItems();
        WriteAll(name, DbFileBytes(start));
        TVIRTUALLIST list;
        OpenList(list, name, inMemory);
        {
            TListUnit unit(list, true);
            ASSERT_TRUE(list.DeleteItems(0, 3));
            ASSERT_TRUE(list.Add(std::string("x")));
            ASSERT_TRUE(list.SetItem(0, std::string(100000, 'y')));
            unit.Rollback();
        }
        EXPECT_EQ(ItemsOf(list), start);
        EXPECT_EQ(ReadAll(name), DbFileBytes(start));

        // A Flush inside a unit waits for its end, and the unit writes back once.
        Items expected = start;
        fileio::ResetChangeCount();
        list.BeginUnit(false);
        ASSERT_TRUE(list.SetItem(7, std::string("seven")));
        ASSERT_TRUE(list.Flush(""));
        list.BeginUnit(false);  // nested: counts for the outer unit
        ASSERT_TRUE(list.Add(std::string("more")));
        ASSERT_TRUE(list.Flush(""));
        EXPECT_TRUE(list.CommitUnit());
        if (inMemory) {
            EXPECT_EQ(ReadAll(name), DbFileBytes(start)) << "nothing written before the unit ends";
        }
        EXPECT_TRUE(list.CommitUnit());
        expected[7] = "seven";
        expected.push_back("more");
        EXPECT_EQ(ReadAll(name), DbFileBytes(expected));
        // One atomic write of the whole file: write, flush, rename, directory.
        if (inMemory) {
            EXPECT_EQ(fileio::ChangeCount(), 4);
        }
    }
}

TEST(Units, AFailedStepFailsTheWholeUnitAndEveryLaterStep) {
    TempDir dir;
    const std::string name = dir.file("db");
    const Items start = StartItems();
    WriteAll(name, DbFileBytes(start));
    TVIRTUALLIST list;
    OpenList(list, name, false);
    list.BeginUnit(true);
    ASSERT_TRUE(list.SetItem(0, std::string("changed")));
    fileio::FailNthChange(3, ENOSPC);  // after the journal's record and its flush
    EXPECT_FALSE(list.Add(std::string(10, 'z')));
    fileio::FailNthChange(0, 0);
    EXPECT_EQ(ItemsOf(list), start) << "rolled back at once";
    EXPECT_FALSE(list.Add(std::string("later"))) << "the unit stays failed";
    EXPECT_EQ(fileio::LastError(), ENOSPC);
    EXPECT_FALSE(list.CommitUnit());
    EXPECT_EQ(ReadAll(name), DbFileBytes(start));
    ASSERT_TRUE(list.Add(std::string("after")));  // the next unit is a fresh one
    ASSERT_TRUE(list.Flush(""));
    Items expected = start;
    expected.push_back("after");
    EXPECT_EQ(ReadAll(name), DbFileBytes(expected));
}

// When even the rollback cannot write, the list takes no further change, and the journal
// that stays behind puts the file back at the next Open.
TEST(Units, ARollbackThatFailsLeavesTheJournalForTheNextOpen) {
    TempDir dir;
    const std::string name = dir.file("db");
    const Items start = StartItems();
    WriteAll(name, DbFileBytes(start));
    {
        TVIRTUALLIST list;
        OpenList(list, name, false);
        TListUnit unit(list, true);
        ASSERT_TRUE(list.DeleteItems(0, 3));
        fileio::FailNthChange(1, EIO, true);
        EXPECT_FALSE(list.SetItem(0, std::string(5000, 'q')));
        fileio::FailNthChange(0, 0);
        EXPECT_FALSE(list.HasStream());
        EXPECT_FALSE(list.Add(std::string("x")));
        EXPECT_FALSE(unit.Commit());
    }
    EXPECT_TRUE(std::filesystem::exists(TRollbackJournal::NameFor(name)));
    // A reader sees the list as the journal puts it back, and writes nothing; the next editor
    // puts the file back.
    const std::string broken = ReadAll(name);
    EXPECT_NE(broken, DbFileBytes(start));
    TVIRTUALLIST reader;
    ASSERT_TRUE(reader.Open(name, true));
    EXPECT_EQ(ItemsOf(reader), start);
    EXPECT_EQ(ReadAll(name), broken);
    TVIRTUALLIST list;
    ASSERT_TRUE(list.Open(name, false));
    EXPECT_EQ(ItemsOf(list), start);
    EXPECT_EQ(ReadAll(name), DbFileBytes(start));
    EXPECT_FALSE(std::filesystem::exists(TRollbackJournal::NameFor(name)));
}

// Opens that fail at each of their own changes (making the journal, rolling back what a crash
// left): the Open answers False, leaves no journal of its own, and a later Open finds the file
// as it was, or as the rollback puts it.
TEST(Units, AnOpenThatFailsAtAnyOfItsChangesLeavesNothingHalfDone) {
    const Items start = StartItems();
    for (const bool crashed : {false, true}) {
        SCOPED_TRACE(crashed ? "a unit to roll back" : "a clean file");
        bool opened = false;
        for (int n = 1; n < 50 && !opened; ++n) {
            TempDir dir;
            const std::string name = dir.file("db");
            WriteAll(name, DbFileBytes(start));
            if (crashed) {
                TVIRTUALLIST list;
                OpenList(list, name, false);
                TListUnit unit(list, true);
                ASSERT_TRUE(list.SetItem(0, std::string(9000, 'c')));
                fileio::FailNthChange(1, EIO, true);  // the rollback cannot write: a crash's state
                unit.Rollback();
                fileio::FailNthChange(0, 0);
                ASSERT_TRUE(TRollbackJournal::HasUnit(name));
            }
            fileio::FailNthChange(n, n % 2 ? ENOSPC : EIO);
            TVIRTUALLIST list;
            ASSERT_TRUE(list.SetOpenMode(false));
            opened = list.Open(name, false);
            fileio::FailNthChange(0, 0);
            if (opened) {
                EXPECT_EQ(ItemsOf(list), start);
                ASSERT_TRUE(list.Add(std::string("after")));
                ASSERT_TRUE(list.Flush(""));
                continue;
            }
            SCOPED_TRACE("fault at change " + std::to_string(n));
            EXPECT_NE(fileio::LastError(), 0);
            if (!crashed) {
                EXPECT_FALSE(std::filesystem::exists(TRollbackJournal::NameFor(name))) << "a journal left";
                EXPECT_EQ(ReadAll(name), DbFileBytes(start));
            }
            TVIRTUALLIST again;
            OpenList(again, name, false);
            EXPECT_EQ(ItemsOf(again), start);
        }
        EXPECT_TRUE(opened);
    }
}

// A file-mode New, or an Open that creates a missing file, fails at one of its changes (the
// journal on a full disk): it leaves no file that it created, and no journal. A file that was
// there before stays.
TEST(Units, ANewOrOpenThatFailsLeavesNoFileItCreated) {
    struct TCase {
        const char* What;
        bool Exists;         // a file stands at the name beforehand
        std::string Before;  // its bytes
        bool New;
    };
    const TCase cases[] = {
        {"New of a missing name", false, "", true},
        {"New over a table", true, DbFileBytes({"x"}), true},
        {"Open of a missing name", false, "", false},
        {"Open of an empty file", true, "", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        bool done = false;
        for (int n = 1; n < 50 && !done; ++n) {
            SCOPED_TRACE("fault at change " + std::to_string(n));
            TempDir dir;
            const std::string name = dir.file("t.db");
            if (c.Exists) WriteAll(name, c.Before);
            TVIRTUALLIST list;
            ASSERT_TRUE(list.SetOpenMode(false));
            fileio::FailNthChange(n, ENOSPC);
            done = c.New ? list.New(name) : list.Open(name, false);
            fileio::FailNthChange(0, 0);
            if (done) {
                EXPECT_EQ(FileSizeOf(name), 0);
                break;
            }
            EXPECT_EQ(fileio::LastError(), ENOSPC);
            EXPECT_FALSE(list.HasStream());
            EXPECT_FALSE(std::filesystem::exists(TRollbackJournal::NameFor(name))) << "a journal left";
            if (c.Exists && !c.New)
                EXPECT_EQ(ReadAll(name), c.Before);
            else
                EXPECT_FALSE(std::filesystem::exists(name)) << "the file it created stays";
        }
        EXPECT_TRUE(done);
    }
}

// A list in the middle of a unit holds its journal: another list may read the file but never
// rolls the unit back, and cannot edit the file in file mode meanwhile.
TEST(Journal, ALiveUnitIsNeverRolledBackByAnotherOpener) {
    TempDir dir;
    const std::string name = dir.file("db");
    const Items start = StartItems();
    WriteAll(name, DbFileBytes(start));
    TVIRTUALLIST editor;
    OpenList(editor, name, false);
    editor.BeginUnit(true);
    ASSERT_TRUE(editor.SetItem(2, std::string("edited")));
    ASSERT_TRUE(std::filesystem::exists(TRollbackJournal::NameFor(name)));
    TVIRTUALLIST reader;
    EXPECT_TRUE(reader.Open(name, true));
    TVIRTUALLIST writer;
    ASSERT_TRUE(writer.SetOpenMode(false));
    EXPECT_FALSE(writer.Open(name, false));
    EXPECT_TRUE(editor.CommitUnit());
    Items expected = start;
    expected[2] = "edited";
    EXPECT_EQ(ReadAll(name), DbFileBytes(expected));
    // The editor keeps its journal, idle, while it edits the file in file mode.
    TVIRTUALLIST later;
    ASSERT_TRUE(later.Open(name, true));
    EXPECT_EQ(ItemsOf(later), expected);
    EXPECT_FALSE(writer.Open(name, false));
    ASSERT_TRUE(editor.SetInMemory(true));
    EXPECT_FALSE(std::filesystem::exists(TRollbackJournal::NameFor(name)));
    EXPECT_TRUE(writer.Open(name, false));
}

TEST(Journal, OpenRollsBackAnInterruptedUnitAndRemovesAJournalThatWasNeverComplete) {
    TempDir dir;
    const std::string name = dir.file("db");
    const Items start = StartItems();
    WriteAll(name, DbFileBytes(start));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Dies in the middle of a unit that has moved most of the file.
        TVIRTUALLIST list;
        list.SetOpenMode(false);
        list.Open(name, false);
        list.BeginUnit(true);
        list.DeleteItems(0, 2);
        list.SetItem(0, std::string(500000, 'Z'));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(std::filesystem::exists(TRollbackJournal::NameFor(name)));
    EXPECT_NE(ReadAll(name), DbFileBytes(start));
    for (const bool inMemory : {true, false}) {
        TVIRTUALLIST list;
        OpenList(list, name, inMemory);
        EXPECT_EQ(ItemsOf(list), start);
    }
    EXPECT_EQ(ReadAll(name), DbFileBytes(start));
    EXPECT_FALSE(std::filesystem::exists(TRollbackJournal::NameFor(name)));

    // A journal whose header never reached the disk whole: the file is left alone, a reader
    // leaves the journal too, and an editor removes it.
    const std::string torn = std::string("GWJRNL03") + std::string(40, '\x07');
    WriteAll(TRollbackJournal::NameFor(name), torn);
    TVIRTUALLIST reader;
    ASSERT_TRUE(reader.Open(name, true));
    EXPECT_EQ(ItemsOf(reader), start);
    EXPECT_EQ(ReadAll(TRollbackJournal::NameFor(name)), torn);
    TVIRTUALLIST list;
    ASSERT_TRUE(list.Open(name, false));
    EXPECT_EQ(ItemsOf(list), start);
    EXPECT_FALSE(std::filesystem::exists(TRollbackJournal::NameFor(name)));
}

TEST(Journal, EditsThroughALinkReachItsTargetWithTheJournalBesideIt) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "real");
    const std::string target = dir.file("real/db");
    const std::string link = dir.file("link.db");
    WriteAll(target, DbFileBytes({"a", "b"}));
    std::filesystem::create_symlink(target, link);
    EXPECT_EQ(TRollbackJournal::NameFor(link), target + "-journal");
    TVIRTUALLIST list;
    OpenList(list, link, false);
    ASSERT_TRUE(list.Add(std::string("c")));
    ASSERT_TRUE(list.Flush(""));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadAll(target), DbFileBytes({"a", "b", "c"}));
    // A name too long for "-journal" gets a short one in the same directory.
    const std::string longName = dir.file(std::string(250, 'n'));
    const std::string journal = TRollbackJournal::NameFor(longName);
    EXPECT_EQ(journal.substr(0, dir.path().string().size() + 1), dir.path().string() + "/");
    EXPECT_LE(journal.size() - dir.path().string().size() - 1, 255u);
}

// The edits a killed editor makes: each one is a unit that writes back.
struct TEditScript {
    // Applies edit number k to the list and the model in the same way.
    static bool Apply(uint64_t k, TVIRTUALLIST* list, Items& model) {
        std::mt19937_64 random(k * 7919 + 1);
        const uint32_t n = static_cast<uint32_t>(model.size());
        auto text = [&](size_t length) { return std::string(length, static_cast<char>('a' + random() % 26)); };
        switch (random() % 9) {
            case 0: {  // same length in place
                const uint32_t i = static_cast<uint32_t>(random() % n);
                const std::string s = text(model[i].size());
                model[i] = s;
                return !list || list->SetItem(i, s);
            }
            case 1: {  // a length change near the front moves nearly everything
                const uint32_t i = static_cast<uint32_t>(random() % 4);
                const std::string s = text(random() % 3 ? 10 + random() % 40 : 20000 + random() % 40000);
                model[i] = s;
                return !list || list->SetItem(i, s);
            }
            case 2: {  // a row of items in
                const uint32_t i = static_cast<uint32_t>(random() % (n + 1));
                std::vector<uint32_t> sizes;
                std::string bytes;
                Items row;
                for (int c = 0; c < 5; ++c) {
                    row.push_back(text(random() % 12));
                    sizes.push_back(static_cast<uint32_t>(row.back().size()));
                    bytes += row.back();
                }
                model.insert(model.begin() + i, row.begin(), row.end());
                return !list || list->InsertItems(i, sizes, bytes);
            }
            case 3: {  // a row out
                if (n < 20) return true;
                const uint32_t i = static_cast<uint32_t>(random() % (n - 5));
                model.erase(model.begin() + i, model.begin() + i + 5);
                return !list || list->DeleteItems(i, 5);
            }
            case 4: {  // two far rows trade places
                if (n < 20) return true;
                const uint32_t a = static_cast<uint32_t>(random() % 5), b = n - 5 - static_cast<uint32_t>(random() % 5);
                std::swap_ranges(model.begin() + a, model.begin() + a + 5, model.begin() + b);
                return !list || list->ExchangeItemRuns(a, b, 5);
            }
            case 5: {  // a rearranged span
                const uint32_t first = static_cast<uint32_t>(random() % (n / 2));
                const uint32_t count = std::min<uint32_t>(n - first, 50);
                std::vector<uint32_t> order(count);
                for (uint32_t j = 0; j < count; ++j) order[j] = count - 1 - j;
                std::reverse(model.begin() + first, model.begin() + first + count);
                return !list || list->RearrangeItems(first, order);
            }
            case 6: {  // a column of rows of 5 in: every byte behind its first cell moves
                const uint32_t column = static_cast<uint32_t>(random() % 6);
                const std::string s = text(random() % 8);
                const uint32_t rows = n / 5;
                if (rows == 0) return true;
                ColumnIn(model, column, 5, s);
                return !list || list->SpliceItems({{column, 0, 1, rows, 5}}, {static_cast<uint32_t>(s.size())}, s);
            }
            case 7: {  // and one out
                const uint32_t column = static_cast<uint32_t>(random() % 5);
                const uint32_t rows = n / 5;
                if (rows < 4) return true;
                ColumnOut(model, column, 5);
                return !list || list->SpliceItems({{column, 1, 0, rows, 5}}, {}, {});
            }
            default: {
                const std::string s = text(random() % 30);
                model.push_back(s);
                return !list || list->Add(s);
            }
        }
    }
};

// The first edit at or after from, in the script that goes on from model after its edit done - 1,
// that keeps the item count and the bytes: in memory mode it is written back in place.
uint64_t NextEditInPlace(Items model, uint64_t done, uint64_t from) {
    auto bytes = [](const Items& items) {
        uint64_t sum = 0;
        for (const std::string& s : items) sum += s.size();
        return sum;
    };
    for (uint64_t k = done; k < from + 200; ++k) {
        const size_t count = model.size();
        const uint64_t before = bytes(model);
        TEditScript::Apply(k, nullptr, model);
        if (k >= from && model.size() == count && bytes(model) == before) return k;
    }
    return from;
}

// An editor working in units is killed at random moments, a few dozen times: each time the
// file holds the list as it was either before or after the edit it was making. In memory mode
// the edits are written back in place, under the journal, or whole.
TEST(Journal, AKilledEditorLeavesTheListBeforeOrAfterItsLastEdit) {
    for (const bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "memory mode" : "file mode");
        TempDir dir;
        const std::string name = dir.file("db");
        Items model;
        for (int i = 0; i < 3000; ++i) model.push_back(std::string(static_cast<size_t>(5 + i % 20), 'x'));
        model[0] = std::string(300000, 'M');
        WriteAll(name, DbFileBytes(model));
        uint64_t done = 0;  // edits the file holds
        std::mt19937 random(11);
        const auto start = std::chrono::steady_clock::now();
        int kills = 0, interrupted = 0;
        // In memory mode only part of the edits go in place (those that move little), so more
        // kills are needed to land inside units. Past the planned kills, a slow build (a
        // sanitizer's) goes on, within a bound of kills and time, until one has landed inside.
        const int killLimit = inMemory ? 60 : 30;
        auto goOn = [&] {
            const auto spent = std::chrono::steady_clock::now() - start;
            if (kills < killLimit && spent < std::chrono::seconds(20)) return true;
            return interrupted == 0 && kills < 4 * killLimit && spent < std::chrono::seconds(60);
        };
        for (; goOn(); ++kills) {
            int acks[2];
            ASSERT_EQ(::pipe(acks), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(acks[0]);
                TVIRTUALLIST list;
                list.SetOpenMode(inMemory);
                // Moves of the file take several windows, so that kills land between them.
                TVIRTUALLIST::SetMoveWindow(64 << 10);
                if (!list.Open(name, false)) ::_exit(3);
                // Opened: the kill comes among the edits from here.
                if (::write(acks[1], &done, sizeof done) != sizeof done) ::_exit(5);
                Items scratch = model;
                for (uint64_t k = done;; ++k) {
                    TListUnit unit(list, true);
                    if (!TEditScript::Apply(k, &list, scratch) || !unit.Commit()) ::_exit(4);
                    const uint64_t committed = k + 1;
                    if (::write(acks[1], &committed, sizeof committed) != sizeof committed) ::_exit(5);
                }
            }
            ::close(acks[1]);
            uint64_t opened = 0, acked = done, value = 0;
            if (::read(acks[0], &opened, sizeof opened) == sizeof opened) {
                if (inMemory && kills % 2) {
                    // Into an edit that keeps every length, which goes back in place: most other
                    // edits there move the whole file (a new item count shifts every item) and are
                    // written whole, so that random moments seldom fall inside the journal's part.
                    const uint64_t target = NextEditInPlace(model, done, done + random() % 6);
                    auto last = std::chrono::steady_clock::now();
                    auto edit = std::chrono::microseconds(2000);
                    while (acked < target && ::read(acks[0], &value, sizeof value) == sizeof value) {
                        acked = value;
                        const auto now = std::chrono::steady_clock::now();
                        edit = std::chrono::duration_cast<std::chrono::microseconds>(now - last);
                        last = now;
                    }
                    ::usleep(static_cast<useconds_t>(random() % std::max<int64_t>(1, edit.count())));
                } else {
                    ::usleep(static_cast<useconds_t>(random() % 100000));
                }
            }
            ::kill(child, SIGKILL);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status)) << "the editor stopped by itself: " << WEXITSTATUS(status);
            while (::read(acks[0], &value, sizeof value) == sizeof value) acked = value;
            ::close(acks[0]);
            for (; done < acked; ++done) TEditScript::Apply(done, nullptr, model);
            Items next = model;
            TEditScript::Apply(done, nullptr, next);
            interrupted += TRollbackJournal::Recover(name) == TRollbackJournal::TRecovery::RolledBack;
            TVIRTUALLIST reopened;
            ASSERT_TRUE(reopened.Open(name, true));
            const Items now = ItemsOf(reopened);
            if (now == next) {
                model = next;
                ++done;
            } else {
                ASSERT_TRUE(now == model) << "kill " << kills << ": the file holds neither state (edit " << done << ")";
            }
        }
        EXPECT_GE(kills, 10);
        EXPECT_GT(done, 0u);
        // In memory mode too: most edits are written back in place, under the journal.
        EXPECT_GT(interrupted, 0) << "no kill of " << kills << " landed inside a unit";
        EXPECT_FALSE(std::filesystem::exists(TRollbackJournal::NameFor(name)));
    }
}

}  // namespace
