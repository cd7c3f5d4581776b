// Power-loss states of file-mode units (from the Open that makes the session's journal on), and of
// write-backs in place of lists held in memory with their file: every write, cut and flush that a
// unit makes to its file and journal is recorded, and the states a power loss could leave on a
// disk that writes 512-byte sectors whole are rebuilt and opened. Since each file's last flush,
// the page cache passed through a state after each call; a power loss leaves each sector as the
// page cache held it at some moment since, and the file's length as it was at some moment since
// (which need not be the sectors' moment). Each state opens as the list before or after the unit;
// a reader writes nothing; the journal is never rolled back into another table copied over the
// file, a copy of the file put back with its last sector changed, or a file edited through
// another of its names since.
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
// Flushes are seen but not made: the states are rebuilt from what the flushes would have made
// durable, and a flush to the disk costs milliseconds each.
std::atomic<bool> flushesSeenOnly{false};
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
    const int result = flushesSeenOnly ? 0 : real(fd);
    if (result == 0) Note(fd, TOp::kSync, 0, nullptr, 0);
    return result;
}
int fdatasync(int fd) {
    static const auto real = Next<int (*)(int)>("fdatasync");
    const int result = flushesSeenOnly ? 0 : real(fd);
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

constexpr uint64_t kSector = 512;

// Writes the bytes into the file itself, so that it stays the same file (inode) as it was.
void RewriteInPlace(const std::string& name, const std::string& bytes) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(fileio::Write(fd, bytes.data(), bytes.size()));
    ::close(fd);
}

// The journal as a state has it: nothing at its name when it never reached the disk.
void PutJournal(const std::string& name, const std::string& bytes, bool exists) {
    if (exists)
        WriteAll(name, bytes);
    else
        std::filesystem::remove(name);
}

void Apply(std::string& file, const TOp& op) {
    if (op.What == TOp::kTruncate) {
        file.resize(op.Offset);
    } else if (op.What == TOp::kWrite) {
        if (file.size() < op.Offset + op.Bytes.size()) file.resize(op.Offset + op.Bytes.size());
        std::memcpy(file.data() + op.Offset, op.Bytes.data(), op.Bytes.size());
    }
}

// Sector s of a page-cache state, zeros past its end.
std::string SectorOf(const std::string& file, uint64_t s) {
    std::string out(kSector, '\0');
    if (s < file.size()) std::memcpy(out.data(), file.data() + s, std::min<uint64_t>(kSector, file.size() - s));
    return out;
}

// What a power loss may leave of one file: its page-cache states since its last flush up to the
// moment of the loss, and the sectors they differ in.
struct TFileHistory {
    std::vector<std::string> Snapshots;  // [0] is on the disk
    bool Exists = false;                 // the file's name is on the disk (it was flushed once)
    std::vector<uint64_t> Sectors;       // where a later snapshot differs from the first
};

TFileHistory HistoryOf(const std::vector<TOp>& ops, size_t cut, uint64_t inode, const std::string& base, bool baseExists) {
    TFileHistory h;
    size_t lastSync = 0;
    for (size_t i = 0; i < cut; ++i)
        if (ops[i].Inode == inode && ops[i].What == TOp::kSync) lastSync = i + 1;
    std::string page = base;
    h.Exists = baseExists || lastSync > 0;
    for (size_t i = 0; i < lastSync; ++i)
        if (ops[i].Inode == inode) Apply(page, ops[i]);
    h.Snapshots.push_back(page);
    for (size_t i = lastSync; i < cut; ++i) {
        if (ops[i].Inode != inode || ops[i].What == TOp::kSync) continue;
        Apply(page, ops[i]);
        h.Snapshots.push_back(page);
    }
    uint64_t longest = 0;
    for (const std::string& snap : h.Snapshots) longest = std::max<uint64_t>(longest, snap.size());
    for (uint64_t s = 0; s < longest; s += kSector) {
        const std::string first = SectorOf(h.Snapshots[0], s);
        for (size_t k = 1; k < h.Snapshots.size(); ++k) {
            if (SectorOf(h.Snapshots[k], s) == first) continue;
            h.Sectors.push_back(s);
            break;
        }
    }
    return h;
}

// One file as a power loss leaves it: the length of snapshot `length`, and each differing sector
// as snapshot sectors[k] held it.
std::string Rebuild(const TFileHistory& h, size_t length, const std::vector<size_t>& sectors) {
    const uint64_t size = h.Snapshots[length].size();
    std::string out = h.Snapshots[0];
    out.resize(size, '\0');
    for (size_t k = 0; k < h.Sectors.size(); ++k) {
        const uint64_t s = h.Sectors[k];
        if (s >= size) continue;
        const std::string bytes = SectorOf(h.Snapshots[sectors[k]], s);
        std::memcpy(out.data() + s, bytes.data(), std::min<uint64_t>(kSector, size - s));
    }
    return out;
}

// The states of one file to try at a moment: every sector at the latest or earliest snapshot,
// each sector (of a sample) alone at another snapshot, each length with the sectors at either
// end, and random mixtures.
std::vector<std::string> FileStates(const TFileHistory& h, std::mt19937& random) {
    const size_t last = h.Snapshots.size() - 1, n = h.Sectors.size();
    std::vector<std::string> out;
    auto all = [&](size_t at) { return std::vector<size_t>(n, at); };
    out.push_back(Rebuild(h, last, all(last)));
    if (last == 0) return out;
    out.push_back(Rebuild(h, 0, all(0)));
    std::vector<size_t> sample(n);
    for (size_t k = 0; k < n; ++k) sample[k] = k;
    std::shuffle(sample.begin(), sample.end(), random);
    if (sample.size() > 12) sample.resize(12);
    for (const size_t k : sample) {
        for (size_t at = 0; at < last; ++at) {
            std::vector<size_t> one = all(last);
            one[k] = at;
            out.push_back(Rebuild(h, last, one));
        }
        std::vector<size_t> alone = all(0);
        alone[k] = last;
        out.push_back(Rebuild(h, 0, alone));
    }
    for (size_t length = 0; length <= last; ++length) {
        out.push_back(Rebuild(h, length, all(last)));
        out.push_back(Rebuild(h, length, all(0)));
    }
    for (int r = 0; r < 12; ++r) {
        std::vector<size_t> mixed(n);
        for (size_t& m : mixed) m = random() % (last + 1);
        out.push_back(Rebuild(h, random() % (last + 1), mixed));
    }
    return out;
}

struct TState {
    std::string Db, Journal;
    bool JournalExists = false;
};

// The states a power loss at each moment of the recorded calls could leave: each file's own
// states, paired with the other file's latest and earliest and, for a sample, at random.
std::vector<TState> CrashStates(const std::vector<TOp>& ops, uint64_t dbInode, uint64_t journalInode,
                                const std::string& db, const std::string& journal, bool journalExists) {
    std::vector<TState> states;
    std::set<std::pair<size_t, size_t>> seen;
    std::mt19937 random(7);
    auto keep = [&](const std::string& d, const std::string& j, bool exists) {
        const auto key = std::make_pair(std::hash<std::string>()(d), std::hash<std::string>()(j) ^ exists);
        if (seen.insert(key).second) states.push_back({d, j, exists});
    };
    for (size_t cut = 0; cut <= ops.size(); ++cut) {
        if (cut > 0 && cut < ops.size() && ops[cut - 1].What == TOp::kSync) continue;
        const TFileHistory dh = HistoryOf(ops, cut, dbInode, db, true);
        const TFileHistory jh = HistoryOf(ops, cut, journalInode, journal, journalExists);
        const std::vector<std::string> ds = FileStates(dh, random), js = FileStates(jh, random);
        // A journal whose name never reached the disk may be there or not.
        auto journalStates = [&](const std::string& d, const std::string& j) {
            keep(d, j, true);
            if (!jh.Exists) keep(d, j, false);
        };
        for (const std::string& d : ds) {
            journalStates(d, js.front());
            journalStates(d, js[js.size() > 1 ? 1 : 0]);
        }
        for (const std::string& j : js) {
            journalStates(ds.front(), j);
            journalStates(ds[ds.size() > 1 ? 1 : 0], j);
        }
        for (int r = 0; r < 8; ++r) journalStates(ds[random() % ds.size()], js[random() % js.size()]);
    }
    return states;
}

struct TUnitCase {
    const char* What;
    std::function<bool(TVIRTUALLIST&)> Edit;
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
        {"same length in place", [](TVIRTUALLIST& l) { return l.SetItem(7, std::string(15, 'Q')); }},
        {"a longer item near the front moves the rest",
         [](TVIRTUALLIST& l) { return l.SetItem(3, std::string(5000, 'L')); }},
        {"a row out at the front", [](TVIRTUALLIST& l) { return l.DeleteItems(0, 10); }},
        {"a column in, the moved bytes in windows",
         [](TVIRTUALLIST& l) {
             const gwtest::TMoveWindow window(1000);
             return l.SpliceItems({{3, 0, 1, 30, 10}}, {2}, "cc");
         }},
        {"a column out, the moved bytes in windows",
         [](TVIRTUALLIST& l) {
             const gwtest::TMoveWindow window(1000);
             return l.SpliceItems({{0, 1, 0, 30, 10}}, {}, {});
         }},
        {"a column out and another in, as the column count is set, in windows",
         [](TVIRTUALLIST& l) {
             const gwtest::TMoveWindow window(1536);
             return l.SpliceItems({{0, 1, 0, 30, 10}}, {}, {}) && l.SpliceItems({{3, 0, 1, 27, 9}}, {3}, "ccc") &&
                    l.SetItem(5, std::string(11, 'k'));
         }},
        {"several steps that cut, move and grow the file",
         [](TVIRTUALLIST& l) {
             return l.DeleteItems(0, 12) && l.SetItem(0, std::string(6000, 'G')) && l.Add(std::string(300, 'z')) &&
                    l.SetItem(250, std::string("short"));
         }},
        {"a step that grows the file and one that cuts it back into the same sector",
         [](TVIRTUALLIST& l) { return l.Add(std::string(700, 'a')) && l.DeleteItems(l.GetCOUNT() - 1, 1); }},
        {"emptied and filled again",
         [](TVIRTUALLIST& l) {
             l.CLEAR();
             return l.Add(std::string(7000, 'n')) && l.Add(std::string("m"));
         }},
        {"in memory: same length", [](TVIRTUALLIST& l) { return l.SetItem(7, std::string(15, 'Q')); }, true},
        {"in memory: a longer item near the end moves the rest",
         [](TVIRTUALLIST& l) { return l.SetItem(290, std::string(5000, 'L')); }, true},
        {"in memory: a shorter item, items trading places, a span reordered",
         [](TVIRTUALLIST& l) {
             return l.SetItem(250, std::string("s")) && l.Exchange(260, 298) &&
                    l.RearrangeItems(270, {4, 3, 2, 1, 0, 9, 8, 7, 6, 5});
         },
         true},
        {"in memory: edits made earlier without a write-back go with the unit's",
         [](TVIRTUALLIST& l) { return l.SetItem(280, std::string(40, 'u')); }, true,
         [](TVIRTUALLIST& l) { return l.SetItem(5, std::string(13, 'e')) && l.SetItem(295, std::string(2000, 'p')); }},
        {"in memory: the table saved whole in place, its file having another name",
         [](TVIRTUALLIST& l) { return l.SetItem(3, std::string(5000, 'L')); }, true,
         [](TVIRTUALLIST& l) {
             // Another name, so that no new file can take the file's place, and a touch from
             // outside, so that the list no longer writes its changes into the file but the whole
             // table.
             const std::string name = l.GetFileName();
             std::filesystem::create_hard_link(name, name + ".twin");
             RewriteInPlace(name, ReadAll(name));
             return true;
         }},
        {"in memory: many scattered edits",
         [](TVIRTUALLIST& l) { return l.SetItem(299, std::string("last")); }, true,
         [](TVIRTUALLIST& l) {
             for (uint32_t i = 1; i < 290; i += 7)
                 if (!l.SetItem(i, std::string(l.GetItemSize(i), static_cast<char>('A' + i % 26)))) return false;
             return true;
         }},
    };
}

class CrashStatesTest : public ::testing::Test {
protected:
    void SetUp() override { flushesSeenOnly = true; }
    void TearDown() override {
        recording = false;
        flushesSeenOnly = false;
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
        const std::string link = dir.file("link.db");
        const std::string journal = TRollbackJournal::NameFor(name);
        WriteAll(name, DbFileBytes(start));
        Items after;
        std::vector<TOp> ops;
        std::string baseDb, baseJournal;
        const uint64_t startInode = InodeOf(name);
        {
            TVIRTUALLIST list;
            ASSERT_TRUE(list.SetOpenMode(c.InMemory));
            auto record = [&] {
                baseDb = ReadAll(name);
                std::lock_guard<std::mutex> guard(opsLock);
                recorded.clear();
                recording = true;
            };
            // A file-mode session's journal is made by its Open: its first unit is recorded with it.
            if (!c.InMemory) record();
            ASSERT_TRUE(list.Open(name, false));
            if (c.Before) {
                ASSERT_TRUE(c.Before(list));
            }
            if (c.InMemory) record();
            TListUnit unit(list, true);
            ASSERT_TRUE(c.Edit(list));
            ASSERT_TRUE(unit.Commit());
            recording = false;
            std::lock_guard<std::mutex> guard(opsLock);
            ops = recorded;
            after = ItemsOf(list);
        }
        ASSERT_TRUE(ReadAll(name) == DbFileBytes(after));
        const uint64_t dbInode = InodeOf(name);
        ASSERT_EQ(dbInode, startInode) << "not written in place";
        uint64_t journalInode = 0;
        for (const TOp& op : ops)
            if (op.Inode != dbInode) journalInode = op.Inode;
        ASSERT_NE(journalInode, 0u);

        const std::vector<TState> states = CrashStates(ops, dbInode, journalInode, baseDb, baseJournal, false);
        int rolledBack = 0, checkedAgainstOthers = 0;
        size_t rollbackStates = 0;
        for (size_t n = 0; n < states.size(); ++n) {
            const TState& s = states[n];
            RewriteInPlace(name, s.Db);
            PutJournal(journal, s.Journal, s.JournalExists);
            {
                TVIRTUALLIST reader;
                ASSERT_TRUE(reader.SetOpenMode(n % 2 == 0));
                ASSERT_TRUE(reader.Open(name, true)) << "state " << n << ": " << fileio::LastErrorText();
                const Items seen = ItemsOf(reader);
                ASSERT_TRUE(seen == start || seen == after) << "state " << n << ": a reader saw a unit half done";
            }
            ASSERT_TRUE(ReadAll(name) == s.Db) << "state " << n << ": a reader wrote";
            const TRollbackJournal::TRecovery r = TRollbackJournal::Recover(name);
            ASSERT_TRUE(r == TRollbackJournal::TRecovery::None || r == TRollbackJournal::TRecovery::RolledBack)
                << "state " << n << " of " << states.size() << ": " << static_cast<int>(r) << ", "
                << fileio::LastErrorText();
            const std::string now = ReadAll(name);
            ASSERT_TRUE(now == DbFileBytes(start) || now == DbFileBytes(after)) << "state " << n << " of " << states.size();
            ASSERT_FALSE(std::filesystem::exists(journal)) << "state " << n;
            if (r != TRollbackJournal::TRecovery::RolledBack) continue;
            ++rolledBack;
            // A power loss while the rollback itself runs: every state it can leave rolls back again.
            if (rolledBack % 20 == 1) {
                RewriteInPlace(name, s.Db);
                PutJournal(journal, s.Journal, true);
                const uint64_t rollbackJournal = InodeOf(journal);
                {
                    std::lock_guard<std::mutex> guard(opsLock);
                    recorded.clear();
                    recording = true;
                }
                ASSERT_EQ(TRollbackJournal::Recover(name), TRollbackJournal::TRecovery::RolledBack) << "state " << n;
                recording = false;
                std::vector<TOp> rollback;
                {
                    std::lock_guard<std::mutex> guard(opsLock);
                    rollback = recorded;
                }
                std::vector<TState> again = CrashStates(rollback, dbInode, rollbackJournal, s.Db, s.Journal, true);
                // A sample, with the states before and after the rollback's writes.
                if (again.size() > 32) {
                    std::mt19937 pick(static_cast<unsigned>(n));
                    std::shuffle(again.begin() + 2, again.end(), pick);
                    again.resize(32);
                }
                for (size_t m = 0; m < again.size(); ++m) {
                    RewriteInPlace(name, again[m].Db);
                    PutJournal(journal, again[m].Journal, again[m].JournalExists);
                    {
                        TVIRTUALLIST reader;
                        ASSERT_TRUE(reader.Open(name, true)) << "state " << n << "." << m << ": " << fileio::LastErrorText();
                        ASSERT_TRUE(ItemsOf(reader) == start) << "state " << n << "." << m << ": a rollback cut short";
                    }
                    const TRollbackJournal::TRecovery twice = TRollbackJournal::Recover(name);
                    ASSERT_TRUE(twice == TRollbackJournal::TRecovery::None || twice == TRollbackJournal::TRecovery::RolledBack)
                        << "state " << n << "." << m << ": " << fileio::LastErrorText();
                    ASSERT_TRUE(ReadAll(name) == DbFileBytes(start)) << "state " << n << "." << m << ": a rollback cut short";
                    ASSERT_FALSE(std::filesystem::exists(journal)) << "state " << n << "." << m;
                }
                rollbackStates += again.size();
            }
            // A sample of the states that roll back meets what a user or another program may do
            // before the next Open.
            if (rolledBack % 5 != 1) continue;
            ++checkedAgainstOthers;
            // What the file holds when the next Open comes, made from the state s: whatever a
            // rollback then does, it never undoes a byte of that change. unfit: the journal's unit
            // cannot have left it, so that file and journal stay as they are and readers read it.
            auto neverUndone = [&](const std::string& db, const char* what, bool unfit) {
                const std::string now = ReadAll(name);
                if (unfit) {
                    TVIRTUALLIST reader;
                    ASSERT_TRUE(reader.Open(name, true));
                    Items seen;
                    if (gwtest::DbFileItems(db, seen)) {
                        ASSERT_TRUE(ItemsOf(reader) == seen) << "state " << n << ", " << what << ": not read as it stands";
                    }
                }
                const TRollbackJournal::TRecovery r = TRollbackJournal::Recover(name);
                const std::string recovered = ReadAll(name);
                if (unfit) {
                    EXPECT_EQ(r, TRollbackJournal::TRecovery::Unfit) << "state " << n << ", " << what;
                    ASSERT_TRUE(recovered == db) << "state " << n << ", " << what << ": rolled back";
                    ASSERT_TRUE(ReadAll(journal) == s.Journal) << "state " << n << ", " << what << ": the journal went";
                } else if (r != TRollbackJournal::TRecovery::Unfit) {
                    ASSERT_EQ(r, TRollbackJournal::TRecovery::RolledBack) << "state " << n << ", " << what;
                }
                if (r == TRollbackJournal::TRecovery::Unfit) {
                    ASSERT_TRUE(recovered == db) << "state " << n << ", " << what;
                } else {
                    for (size_t p = 0; p < std::min(db.size(), s.Db.size()); ++p)
                        if (db[p] != s.Db[p]) {
                            ASSERT_TRUE(recovered[p] == db[p]) << "state " << n << ", " << what << ": undone";
                        }
                }
                (void)now;
                std::filesystem::remove(journal);
            };
            // Another table copied over this one: the same file, so the same inode, but another length.
            RewriteInPlace(name, DbFileBytes(other));
            WriteAll(journal, s.Journal);
            neverUndone(DbFileBytes(other), "another table copied over it", true);
            // A copy of the crashed table put back with its last sector changed.
            if (!s.Db.empty()) {
                std::string changed = s.Db;
                changed.back() = static_cast<char>(changed.back() ^ 0x80);
                RewriteInPlace(name, changed);
                WriteAll(journal, s.Journal);
                neverUndone(changed, "a copy with its last sector changed", false);
            }
            // An edit through another name of the file, which sees no journal and takes the file as
            // the power loss left it.
            RewriteInPlace(name, s.Db);
            WriteAll(journal, s.Journal);
            std::filesystem::create_hard_link(name, link);
            {
                TVIRTUALLIST editor;
                ASSERT_TRUE(editor.SetOpenMode(false));
                ASSERT_TRUE(editor.Open(link, false)) << fileio::LastErrorText();
                const bool moves = rolledBack % 2 == 1;
                std::string first;
                if (editor.GETITEM(0, first)) {
                    ASSERT_TRUE(editor.SetItem(0, moves ? first + "through the link" : std::string(first.size(), '#')));
                } else {
                    ASSERT_TRUE(editor.Add(std::string("through the link")));
                }
            }
            std::filesystem::remove(link);
            neverUndone(ReadAll(name), "an edit through another name", false);
        }
        EXPECT_GT(rolledBack, 0) << states.size() << " states";
        EXPECT_GT(checkedAgainstOthers, 0);
        std::cerr << c.What << ": " << states.size() << " states, " << rolledBack << " rolled back, " << rollbackStates
                  << " states of rollbacks cut short\n";
    }
}

}  // namespace
