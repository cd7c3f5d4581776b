// Power-loss states of file-mode units, and of write-backs in place of lists held in memory with
// their file: every write that a unit makes to its file and journal is recorded, and every state
// a power loss could leave (each write after the last flush of its file kept or lost) is rebuilt
// and opened. Each opens as the list before or after the unit; a reader writes nothing; the
// journal is never rolled back into another file.
//
// The writes are seen by standing in for the C library's pwrite, ftruncate, fsync and
// fdatasync in this test program; they pass every call on, and record only while a test asks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <set>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/storage/journal.h"
#include "engine/storage/virtuallist.h"
#include "platform/fileio.h"
#include "tests/support/dbfixtures.h"
#include "tests/support/listitems.h"

namespace {

struct TOp {
    enum Kind { kWrite, kTruncate, kSync } What;
    uint64_t Inode;
    uint64_t Offset;  // the length for kTruncate
    std::string Bytes;
};

std::atomic<bool> recording{false};
std::mutex opsLock;
std::vector<TOp> recorded;

void Note(int fd, TOp::Kind what, uint64_t offset, const void* data, size_t length) {
    if (!recording.load()) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    std::lock_guard<std::mutex> guard(opsLock);
    recorded.push_back({what, static_cast<uint64_t>(st.st_ino), offset,
                        std::string(static_cast<const char*>(data), length)});
}

template <class F>
F Next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {
ssize_t pwrite(int fd, const void* data, size_t length, off_t offset) {
    static const auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    const ssize_t done = real(fd, data, length, offset);
    if (done > 0) Note(fd, TOp::kWrite, static_cast<uint64_t>(offset), data, static_cast<size_t>(done));
    return done;
}
ssize_t pwrite64(int fd, const void* data, size_t length, off_t offset) {
    static const auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
    const ssize_t done = real(fd, data, length, offset);
    if (done > 0) Note(fd, TOp::kWrite, static_cast<uint64_t>(offset), data, static_cast<size_t>(done));
    return done;
}
int ftruncate(int fd, off_t length) {
    static const auto real = Next<int (*)(int, off_t)>("ftruncate");
    const int result = real(fd, length);
    if (result == 0) Note(fd, TOp::kTruncate, static_cast<uint64_t>(length), nullptr, 0);
    return result;
}
int ftruncate64(int fd, off_t length) {
    static const auto real = Next<int (*)(int, off_t)>("ftruncate64");
    const int result = real(fd, length);
    if (result == 0) Note(fd, TOp::kTruncate, static_cast<uint64_t>(length), nullptr, 0);
    return result;
}
int fsync(int fd) {
    static const auto real = Next<int (*)(int)>("fsync");
    const int result = real(fd);
    if (result == 0) Note(fd, TOp::kSync, 0, nullptr, 0);
    return result;
}
int fdatasync(int fd) {
    static const auto real = Next<int (*)(int)>("fdatasync");
    const int result = real(fd);
    if (result == 0) Note(fd, TOp::kSync, 0, nullptr, 0);
    return result;
}
}

namespace {

using gwtest::DbFileBytes;
using gwtest::InodeOf;
using gwtest::ItemsOf;
using gwtest::ReadAll;
using gwtest::TempDir;
using gwtest::WriteAll;
using Items = std::vector<std::string>;

// Writes the bytes into the file itself, so that it stays the same file (inode) as it was.
void RewriteInPlace(const std::string& name, const std::string& bytes) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(fileio::Write(fd, bytes.data(), bytes.size()));
    ::close(fd);
}

void Apply(std::string& file, const TOp& op) {
    if (op.What == TOp::kTruncate) {
        file.resize(op.Offset);
    } else if (op.What == TOp::kWrite) {
        if (file.size() < op.Offset + op.Bytes.size()) file.resize(op.Offset + op.Bytes.size());
        std::memcpy(file.data() + op.Offset, op.Bytes.data(), op.Bytes.size());
    }
}

struct TState {
    std::string Db, Journal;
};

// Every state a power loss after each recorded call could leave: per file, the calls up to its
// last flush are on the disk, and each later one may be there or not. All combinations where
// there are few, else a sample with the extremes.
std::vector<TState> CrashStates(const std::vector<TOp>& ops, uint64_t dbInode, uint64_t journalInode,
                                const TState& base) {
    std::vector<TState> states;
    std::set<std::pair<size_t, size_t>> seen;
    std::mt19937 random(7);
    auto keep = [&](TState s) {
        const auto key = std::make_pair(std::hash<std::string>()(s.Db), std::hash<std::string>()(s.Journal));
        if (seen.insert(key).second) states.push_back(std::move(s));
    };
    for (size_t cut = 0; cut <= ops.size(); ++cut) {
        TState durable = base;
        std::vector<size_t> pending;
        for (const uint64_t inode : {dbInode, journalInode}) {
            size_t lastSync = 0;
            for (size_t i = 0; i < cut; ++i)
                if (ops[i].Inode == inode && ops[i].What == TOp::kSync) lastSync = i + 1;
            for (size_t i = 0; i < cut; ++i) {
                if (ops[i].Inode != inode || ops[i].What == TOp::kSync) continue;
                if (i < lastSync)
                    Apply(inode == dbInode ? durable.Db : durable.Journal, ops[i]);
                else
                    pending.push_back(i);
            }
        }
        std::sort(pending.begin(), pending.end());
        std::vector<std::vector<bool>> choices;
        const size_t m = pending.size();
        if (m <= 10) {
            for (uint32_t mask = 0; mask < (1u << m); ++mask) {
                std::vector<bool> c(m);
                for (size_t k = 0; k < m; ++k) c[k] = (mask >> k) & 1;
                choices.push_back(c);
            }
        } else {
            choices.push_back(std::vector<bool>(m, false));
            choices.push_back(std::vector<bool>(m, true));
            for (size_t k = 0; k < m; ++k) {
                std::vector<bool> one(m, false), allBut(m, true);
                one[k] = true;
                allBut[k] = false;
                choices.push_back(one);
                choices.push_back(allBut);
            }
            for (int n = 0; n < 300; ++n) {
                std::vector<bool> c(m);
                for (size_t k = 0; k < m; ++k) c[k] = random() % 2;
                choices.push_back(c);
            }
        }
        for (const std::vector<bool>& c : choices) {
            TState s = durable;
            for (size_t k = 0; k < m; ++k)
                if (c[k]) Apply(ops[pending[k]].Inode == dbInode ? s.Db : s.Journal, ops[pending[k]]);
            keep(std::move(s));
        }
    }
    return states;
}

struct TUnitCase {
    const char* What;
    std::function<bool(TVIRTUALLIST&)> Edit;
    bool OneStep;  // every write of the unit is checked: another file is always told apart
    bool InMemory = false;  // held in memory with its file: the unit's write-back goes in place
    // Memory mode: edits made before the unit without a write-back, which the unit's write-back
    // writes too.
    std::function<bool(TVIRTUALLIST&)> Before = nullptr;
};

Items StartItems() {
    Items items;
    for (int i = 0; i < 300; ++i) items.push_back(std::string(static_cast<size_t>(8 + i % 23), static_cast<char>('a' + i % 26)));
    items[40] = std::string(9000, 'W');
    return items;
}

std::vector<TUnitCase> UnitCases() {
    return {
        {"same length in place", [](TVIRTUALLIST& l) { return l.SetItem(7, std::string(15, 'Q')); }, true},
        {"a longer item near the front moves the rest",
         [](TVIRTUALLIST& l) { return l.SetItem(3, std::string(5000, 'L')); }, true},
        {"a row out at the front", [](TVIRTUALLIST& l) { return l.DeleteItems(0, 10); }, true},
        {"a column in, the moved bytes in windows",
         [](TVIRTUALLIST& l) {
             const gwtest::TMoveWindow window(1000);
             return l.SpliceItems({{3, 0, 1, 30, 10}}, {2}, "cc");
         },
         true},
        {"a column out, the moved bytes in windows",
         [](TVIRTUALLIST& l) {
             const gwtest::TMoveWindow window(1000);
             return l.SpliceItems({{0, 1, 0, 30, 10}}, {}, {});
         },
         true},
        {"several steps that cut, move and grow the file",
         [](TVIRTUALLIST& l) {
             return l.DeleteItems(0, 12) && l.SetItem(0, std::string(6000, 'G')) && l.Add(std::string(300, 'z')) &&
                    l.SetItem(250, std::string("short"));
         },
         false},
        {"emptied and filled again",
         [](TVIRTUALLIST& l) {
             l.CLEAR();
             return l.Add(std::string(7000, 'n')) && l.Add(std::string("m"));
         },
         false},
        {"in memory: same length", [](TVIRTUALLIST& l) { return l.SetItem(7, std::string(15, 'Q')); }, true, true},
        {"in memory: a longer item near the end moves the rest",
         [](TVIRTUALLIST& l) { return l.SetItem(290, std::string(5000, 'L')); }, true, true},
        {"in memory: a shorter item, items trading places, a span reordered",
         [](TVIRTUALLIST& l) {
             return l.SetItem(250, std::string("s")) && l.Exchange(260, 298) &&
                    l.RearrangeItems(270, {4, 3, 2, 1, 0, 9, 8, 7, 6, 5});
         },
         true, true},
        {"in memory: edits made earlier without a write-back go with the unit's",
         [](TVIRTUALLIST& l) { return l.SetItem(280, std::string(40, 'u')); }, true, true,
         [](TVIRTUALLIST& l) { return l.SetItem(5, std::string(13, 'e')) && l.SetItem(295, std::string(2000, 'p')); }},
    };
}

class CrashStatesTest : public ::testing::Test {
protected:
    void TearDown() override {
        recording = false;
        fileio::SkipDiskFlushes(false);
    }
};

TEST_F(CrashStatesTest, EveryPowerLossStateOpensBeforeOrAfterTheUnitAndNoneGoesIntoAnotherFile) {
    const Items start = StartItems();
    Items other;
    for (int i = 0; i < 300; ++i) other.push_back(std::string(static_cast<size_t>(8 + (i * 7) % 23), 'O'));
    for (const TUnitCase& c : UnitCases()) {
        SCOPED_TRACE(c.What);
        TempDir dir;
        const std::string name = dir.file("t.db");
        const std::string journal = TRollbackJournal::NameFor(name);
        WriteAll(name, DbFileBytes(start));
        fileio::SkipDiskFlushes(false);  // the flushes are what the states are cut at
        Items after;
        std::vector<TOp> ops;
        TState base;
        const uint64_t startInode = InodeOf(name);
        {
            TVIRTUALLIST list;
            ASSERT_TRUE(list.SetOpenMode(c.InMemory));
            ASSERT_TRUE(list.Open(name, false));
            if (c.Before) {
                ASSERT_TRUE(c.Before(list));
            }
            base = {ReadAll(name), ReadAll(journal)};
            {
                std::lock_guard<std::mutex> guard(opsLock);
                recorded.clear();
            }
            recording = true;
            TListUnit unit(list, true);
            ASSERT_TRUE(c.Edit(list));
            ASSERT_TRUE(unit.Commit());
            recording = false;
            std::lock_guard<std::mutex> guard(opsLock);
            ops = recorded;
            after = ItemsOf(list);
        }
        ASSERT_EQ(ReadAll(name), DbFileBytes(after));
        const uint64_t dbInode = InodeOf(name);
        ASSERT_EQ(dbInode, startInode) << "not written in place";
        uint64_t journalInode = 0;
        for (const TOp& op : ops)
            if (op.Inode != dbInode) journalInode = op.Inode;
        ASSERT_NE(journalInode, 0u);

        fileio::SkipDiskFlushes(true);
        const std::vector<TState> states = CrashStates(ops, dbInode, journalInode, base);
        int rolledBack = 0, foreignRefused = 0;
        for (size_t n = 0; n < states.size(); ++n) {
            const TState& s = states[n];
            RewriteInPlace(name, s.Db);
            WriteAll(journal, s.Journal);
            {
                TVIRTUALLIST reader;
                ASSERT_TRUE(reader.Open(name, true)) << "state " << n;
                const Items seen = ItemsOf(reader);
                ASSERT_TRUE(seen == start || seen == after) << "state " << n << ": a reader saw a unit half done";
            }
            ASSERT_EQ(ReadAll(name), s.Db) << "state " << n << ": a reader wrote";
            const TRollbackJournal::TRecovery r = TRollbackJournal::Recover(name);
            ASSERT_NE(r, TRollbackJournal::TRecovery::Failed) << "state " << n << ": " << fileio::LastErrorText();
            rolledBack += r == TRollbackJournal::TRecovery::RolledBack;
            const std::string now = ReadAll(name);
            ASSERT_TRUE(now == DbFileBytes(start) || now == DbFileBytes(after)) << "state " << n << " of " << states.size();
            ASSERT_FALSE(std::filesystem::exists(journal));

            // The same journal beside another table copied over this one (the same file, so
            // the same inode): it is never rolled back into it.
            if (!c.OneStep || r != TRollbackJournal::TRecovery::RolledBack) continue;
            const std::string copied = DbFileBytes(other);
            RewriteInPlace(name, copied);
            WriteAll(journal, s.Journal);
            {
                TVIRTUALLIST reader;
                ASSERT_TRUE(reader.Open(name, true));
                ASSERT_EQ(ItemsOf(reader), other) << "state " << n;
            }
            EXPECT_EQ(TRollbackJournal::Recover(name), TRollbackJournal::TRecovery::None);
            ASSERT_EQ(ReadAll(name), copied) << "state " << n << ": rolled back into another table";
            ++foreignRefused;
        }
        EXPECT_GT(rolledBack, 0) << states.size() << " states";
        if (c.OneStep) {
            EXPECT_EQ(foreignRefused, rolledBack);
        }
    }
}

}  // namespace
