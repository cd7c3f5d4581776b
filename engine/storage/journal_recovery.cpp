// Recovery and trust: what an interrupted unit left beside a table is settled by the next writer
// (rolled back where the file is a state the unit could have left and the journal is trusted,
// kept where the file is no such state, passed by where it holds no change of this table) and read
// through, in memory, by readers; whole-file writes ask here before they replace a table.
#include "engine/storage/journal_format.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "platform/fileio.h"
#include "platform/sysutils.h"

using namespace journalformat;

namespace {

// A stretch of bytes read in blocks ahead, for a pass over sectors in the file's order.
template <class Fill>
class TBlockReader {
public:
    explicit TBlockReader(Fill fill) : fill_(std::move(fill)) {}
    // The bytes [at, at + n) (n at most a sector), reading ahead up to limit; null when the
    // stretch could not be read (ok_ tells whether that was a failure to read).
    const uint8_t* At(uint64_t at, uint64_t n, uint64_t limit) {
        if (at < start_ || at + n > start_ + bytes_.size()) {
            const uint64_t end = std::max(at + n, std::min(limit, at + kReadAhead));
            start_ = at;
            if (!fill_(at, end - at, bytes_)) {
                bytes_.clear();
                return nullptr;
            }
        }
        return bytes_.data() + (at - start_);
    }

private:
    static constexpr uint64_t kReadAhead = 1 << 20;
    Fill fill_;
    std::vector<uint8_t> bytes_;
    uint64_t start_ = 0;
};

// Whether the file is one the journal's unit could have left under a power loss: its length lies
// within the lengths the unit gave it, the records restore what lies past its end without a gap,
// and every sector the unit wrote or cut holds (as far as the file reaches into it) its bytes
// from before the unit, one of the states a step recorded for it at that length, or, past the
// shortest length the file had, zeros. 1: it is; 0: it is not; -1: it could not be read.
template <class ReadFile>
int FitsFile(const TImage& j, int journalFd, uint64_t fileLength, uint64_t inode, uint64_t fsType, ReadFile readFile) {
    if (fsType == j.FsType && StableInodes(fsType) && inode != j.Inode) return 0;
    if (fileLength > j.MaxLength || fileLength < j.MinLength) return 0;
    std::vector<TOldRecord> olds = j.Old;
    std::sort(olds.begin(), olds.end(), [](const TOldRecord& a, const TOldRecord& b) { return a.Position < b.Position; });
    // Whatever a unit cut off was journaled before the cut: past the file's end, the records run
    // on without a gap up to the original length. So a rollback never writes a hole.
    uint64_t covered = fileLength;
    for (const TOldRecord& r : olds) {
        if (r.Position + r.Length <= covered) continue;
        if (r.Position > covered) return 0;
        covered = r.Position + r.Length;
    }
    if (covered < j.Length) return 0;

    // The sectors the unit touched, in order.
    std::vector<TRollbackJournal::TRange> touched;
    touched.reserve(j.States.size() + j.Cuts.size());
    for (const TStateEntry& e : j.States) touched.push_back({e.Position, SectorEnd(e.Position + e.Length)});
    for (const auto& c : j.Cuts) touched.push_back({SectorOf(c.Position), SectorEnd(c.Position + c.Length)});
    std::sort(touched.begin(), touched.end(), [](const auto& a, const auto& b) { return a.Position < b.Position; });
    std::vector<size_t> order(j.States.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return j.States[a].Position < j.States[b].Position; });

    const uint64_t zerosFrom = std::min(j.Length, j.MinLength);
    bool unreadable = false;
    TBlockReader file([&](uint64_t at, uint64_t n, std::vector<uint8_t>& out) {
        out.resize(n);
        if (readFile(at, n, out.data())) return true;
        unreadable = true;
        return false;
    });
    TBlockReader before([&](uint64_t at, uint64_t n, std::vector<uint8_t>& out) {
        return OldBytes(olds, journalFd, j.Length, at, n, out);
    });
    std::vector<size_t> active;  // the entries that reach the sector at hand
    size_t next = 0;
    uint64_t done = 0;  // the sectors before it are checked
    for (const auto& range : touched) {
        const uint64_t end = std::min(range.Length, fileLength);  // Length holds the range's end here
        for (uint64_t s = std::max(range.Position, done); s < end; s += kSector) {
            const uint64_t n = std::min(kSector, fileLength - s);
            const uint8_t* bytes = file.At(s, n, end);
            if (!bytes) return -1;
            while (next < order.size() && j.States[order[next]].Position <= s) active.push_back(order[next++]);
            // Prune the entries that end before the sector.
            for (size_t k = 0; k < active.size();) {
                if (j.States[active[k]].Position + j.States[active[k]].Length <= s) {
                    active[k] = active.back();
                    active.pop_back();
                } else {
                    ++k;
                }
            }
            const uint8_t* old = nullptr;
            bool oldRead = false;
            // Whether the sector's first m bytes are a state of it cut at m bytes: one the steps
            // recorded, or its bytes before the unit.
            auto isState = [&](uint64_t m) {
                const uint64_t sum = Hash64(TRollbackJournal::RecordSeed(j.Nonce, s, m), bytes, m);
                for (const size_t k : active) {
                    const TStateEntry& e = j.States[k];
                    if (std::min(kSector, e.Position + e.Length - s) == m && j.Sums[e.First + (s - e.Position) / kSector] == sum)
                        return true;
                }
                if (!oldRead) old = before.At(s, n, end);
                oldRead = true;
                return old && std::memcmp(old, bytes, m) == 0;
            };
            auto zerosFrom_ = [&](uint64_t m) { return std::all_of(bytes + m, bytes + n, [](uint8_t b) { return b == 0; }); };
            bool fits = (s >= zerosFrom && zerosFrom_(0)) || isState(n);
            // A sector cut at a length the file had in the unit (or at its length before it, as a
            // rollback cuts it first), whose cut a power loss kept apart from the file's length:
            // a state cut there, then zeros.
            if (!fits) {
                std::vector<uint64_t> cuts;
                if (j.Length > s && j.Length < s + n) cuts.push_back(j.Length - s);
                for (const size_t k : active) {
                    const TStateEntry& e = j.States[k];
                    const uint64_t m = std::min(kSector, e.Position + e.Length - s);
                    if (m < n) cuts.push_back(m);
                }
                std::sort(cuts.begin(), cuts.end());
                cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
                for (size_t c = 0; c < cuts.size() && !fits; ++c) fits = zerosFrom_(cuts[c]) && isState(cuts[c]);
            }
            if (!fits) return unreadable ? -1 : 0;
        }
        done = std::max(done, end);
    }
    return 1;
}

// Whether the user uid may write the table, as the kernel decides from its mode, except that the
// table's owner counts as one who may (an owner may always give itself the right).
bool InGroup(uid_t uid, gid_t gid) {
    if (uid == ::geteuid()) {
        if (::getegid() == gid) return true;
        std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
        const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
        return n > 0 && std::find(groups.begin(), groups.begin() + n, gid) != groups.begin() + n;
    }
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> text(16384);
    if (::getpwuid_r(uid, &entry, text.data(), text.size(), &found) != 0 || !found) return false;
    if (found->pw_gid == gid) return true;
    int n = 64;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &n) < 0) {
        groups.resize(static_cast<size_t>(n));
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &n) < 0) return false;
    }
    return std::find(groups.begin(), groups.begin() + n, gid) != groups.begin() + n;
}

bool MayWriteTable(uid_t uid, const struct stat& db) {
    if (uid == 0 || uid == db.st_uid) return true;
    return InGroup(uid, db.st_gid) ? (db.st_mode & S_IWGRP) != 0 : (db.st_mode & S_IWOTH) != 0;
}

// A journal holds a change of the table only when its owner could have written that change into
// the table directly, and no one may change it who may not write the table.
bool Trusted(const struct stat& journal, const struct stat& db) {
    if (!S_ISREG(journal.st_mode) || !MayWriteTable(journal.st_uid, db)) return false;
    const mode_t dbMode = db.st_mode;
    if ((journal.st_mode & S_IWOTH) && !(dbMode & S_IWOTH)) return false;
    if ((journal.st_mode & S_IWGRP) && !(dbMode & S_IWOTH) && !((dbMode & S_IWGRP) && db.st_gid == journal.st_gid))
        return false;
    return true;
}

// Opens what stands at the journal's name beside dbName to read it; hot: it holds a unit of a
// trusted journal. Anything that is no journal of this table (nothing, a link, a FIFO, another
// user's file, ours of another version) leaves journal.Fd -1. False, with the reason, only when
// what stands there cannot be looked at.
bool OpenToRead(const std::string& dbName, const struct stat& db, TFdCloser& journal, bool& hot) {
    hot = false;
    struct stat st {};
    journal.Fd = OpenJournalFile(TRollbackJournal::NameFor(dbName), false, st);
    if (journal.Fd < 0) return errno == ENOENT || LinkAtName(errno) || errno == ENXIO || Fail(errno);
    if (!Trusted(st, db) || KindOf(journal.Fd, st) != TKind::Hot) {
        ::close(journal.Fd);
        journal.Fd = -1;
        return true;
    }
    hot = true;
    return true;
}

// Ends a journal that has served or belongs to no file here: its header is wiped on the disk
// first, so that a crash cannot bring it back hot, then it goes. One of another user's that the
// directory does not let this user remove stays, idle, for its owner's next editor to remove.
bool Settle(const std::string& name, int fd) {
    static const uint8_t zeros[kHeaderSize - 8] = {};
    if (!Writable(fd)) return Fail(EACCES);
    if (!fileio::PWrite(fd, zeros, sizeof zeros, 8) || !fileio::Truncate(fd, kHeaderSize) || !fileio::SyncData(fd))
        return false;
    if (RemoveIfSame(name, fd)) return true;
    struct stat own {};
    return (fileio::LastError() == EPERM || fileio::LastError() == EACCES) && ::fstat(fd, &own) == 0 &&
           own.st_uid != ::geteuid();
}

// A journal that a list holds, or one whose unit never ended.
bool IsLiveJournal(int fd, const struct stat& st) {
    const TKind kind = KindOf(fd, st);
    if (kind == TKind::Hot || kind == TKind::Another) return true;
    if (kind != TKind::Idle) return false;
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) return true;
    ::flock(fd, LOCK_UN);
    return false;
}

// The reasons that name the journal, for a table that cannot be edited because of it.
bool FailUnfit(const std::string& name) {
    fileio::SetLastError(EUCLEAN, "an interrupted change left the journal " + name +
                                      ", which does not match the table as it stands now; move the journal away to edit "
                                      "the table");
    return false;
}

// What stands at the journal's name holds no change of this table; the reason says what it is.
TRollbackJournal::TRecovery Distrust(const std::string& reason) {
    fileio::SetLastError(EPERM, reason);
    return TRollbackJournal::TRecovery::Untrusted;
}

// The storage layer's say over every whole-file write of a program that uses an item list.
const bool replaceCheckInstalled = (SetReplaceCheck(&TRollbackJournal::MayReplace), true);

}  // namespace

TRollbackJournal::TRecovery TRollbackJournal::RecoverHeld(const std::string& dbName, int dbFd, bool discardUnfit) {
    const std::string name = NameFor(dbName);
    struct stat st {};
    const int fd = OpenJournalFile(name, true, st);
    if (fd < 0) {
        if (errno == ENOENT) return TRecovery::None;
        if (LinkAtName(errno)) return Distrust("a link stands at " + name + ", where the table's journal goes");
        if (errno == ENXIO) return Distrust(name + ", where the table's journal goes, is no regular file");
        fileio::SetLastError(errno);
        return TRecovery::Failed;
    }
    TFdCloser closer{fd};
    if (!S_ISREG(st.st_mode)) return Distrust(name + ", where the table's journal goes, is no regular file");
    const TKind kind = KindOf(fd, st);
    // Not a journal of ours: never touched.
    if (kind == TKind::Foreign) return TRecovery::None;
    const bool own = st.st_uid == ::geteuid();
    if (kind == TKind::Idle || kind == TKind::Empty) {
        // An idle journal of ours that no list holds (or an empty one whose making a crash cut
        // short) is left over: it goes.
        if (own && Writable(fd) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) (void)RemoveIfSame(name, fd);
        return TRecovery::None;
    }
    struct stat db {};
    if (dbFd < 0 || ::fstat(dbFd, &db) != 0) {
        // No file beside it: the journal is never applied; one of this user's goes, another
        // user's stays (and is never applied to a file that later takes the name either).
        if (!own) return Distrust("a journal of another user stands at " + name);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return TRecovery::Busy;
        return Settle(name, fd) ? TRecovery::None : TRecovery::Failed;
    }
    if (!Trusted(st, db))
        return Distrust("the journal " + name + " holds no change of this table: its owner may not write the table, or "
                        "others may change the journal");
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return TRecovery::Busy;
    if (kind == TKind::Another) {
        if (discardUnfit) return Settle(name, fd) ? TRecovery::None : TRecovery::Failed;
        FailAnother(name);
        return TRecovery::Unfit;
    }
    TImage image;
    const int read = Parse(fd, image);
    if (read < 0) return TRecovery::None;
    if (read > 0) return TRecovery::Failed;
    const int fits = FitsFile(image, fd, static_cast<uint64_t>(db.st_size), db.st_ino, FsTypeOf(dbFd),
                              [dbFd](uint64_t position, uint64_t length, uint8_t* out) {
                                  return ReadExactly(dbFd, position, length, out);
                              });
    if (fits < 0) return TRecovery::Failed;
    if (fits == 0) {
        // The file is no state its unit could have left: another file took the name, a copy was put
        // back, or the file was edited through another name since. The journal cannot repair it
        // and is never applied; it stays, unless the file is being replaced as a whole.
        if (discardUnfit) return Settle(name, fd) ? TRecovery::None : TRecovery::Failed;
        FailUnfit(name);
        return TRecovery::Unfit;
    }
    // A journal that cannot be settled after it is applied would be applied again later, over
    // whatever the table holds by then: it is applied only by one who may wipe it.
    if (!Writable(fd)) {
        fileio::SetLastError(EACCES, "the journal " + name +
                                         " of an interrupted change cannot be written by you, so the change cannot be "
                                         "undone; its owner can open the table to put it back");
        return TRecovery::Failed;
    }
    if (!ApplyToFile(image, fd, dbFd, false) || !fileio::Sync(dbFd)) return TRecovery::Failed;
    return Settle(name, fd) ? TRecovery::RolledBack : TRecovery::Failed;
}

TRollbackJournal::TRecovery TRollbackJournal::Recover(const std::string& dbName, bool discardUnfit) {
    if (dbName.empty() || dbName.find('\0') != std::string::npos) return TRecovery::None;
    struct stat st {};
    if (::lstat(NameFor(dbName).c_str(), &st) != 0 && errno == ENOENT) return TRecovery::None;
    const int db = ::open(dbName.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (db < 0) {
        // No file: a journal beside the name belongs to none. A file this user cannot write is
        // left for those who may; readers undo its journal in memory.
        return errno == ENOENT ? RecoverHeld(dbName, -1, discardUnfit) : TRecovery::None;
    }
    TFdCloser closer{db};
    struct stat dbStat {};
    if (::fstat(db, &dbStat) != 0 || !S_ISREG(dbStat.st_mode)) return TRecovery::None;
    if (!dbhold::TakeEditor(db)) return TRecovery::Busy;
    const dbhold::TStepHold hold(db, true);
    if (!hold) return TRecovery::Busy;
    return RecoverHeld(dbName, db, discardUnfit);
}

bool TRollbackJournal::ReadThrough(const std::string& dbName, int dbFd, std::string& bytes, bool& applied) {
    applied = false;
    struct stat db {};
    if (::fstat(dbFd, &db) != 0) return Fail(errno);
    TFdCloser closer{-1};
    bool hot = false;
    if (!OpenToRead(dbName, db, closer, hot)) return false;
    if (!hot) return true;
    TImage image;
    const int read = Parse(closer.Fd, image);
    if (read < 0) return true;
    if (read > 0) return false;
    const int fits = FitsFile(image, closer.Fd, bytes.size(), db.st_ino, FsTypeOf(dbFd),
                              [&bytes](uint64_t position, uint64_t length, uint8_t* out) {
                                  std::memcpy(out, bytes.data() + position, length);
                                  return true;
                              });
    if (fits < 0) return false;
    // A file that is no state of the journal's unit is read as it stands.
    if (fits == 0) return true;
    if (!ApplyToBytes(image, closer.Fd, bytes)) return false;
    applied = true;
    return true;
}

bool TRollbackJournal::HasUnit(const std::string& dbName) {
    const fileio::TKeepLastError keep;
    bool hot = false;
    (void)FindUnit(dbName, hot);
    return hot;
}

bool TRollbackJournal::FindUnit(const std::string& dbName, bool& hot) {
    hot = false;
    struct stat db {};
    if (::stat(dbName.c_str(), &db) != 0) {
        // No table: a journal of this user's beside the name is the only kind that may count.
        db = {};
        db.st_uid = ::geteuid();
        db.st_gid = ::getegid();
        db.st_mode = S_IFREG | 0600;
    }
    TFdCloser closer{-1};
    return OpenToRead(dbName, db, closer, hot);
}

bool TRollbackJournal::MayReplace(const std::string& target) {
    if (target.empty() || target.find('\0') != std::string::npos) return true;
    const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) {
        TFdCloser closer{fd};
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (dbhold::HeldByEditor(fd) || IsLiveJournal(fd, st)))
            return Fail(EBUSY);
    }
    struct stat st {};
    if (::lstat(NameFor(target).c_str(), &st) != 0) return true;
    // A unit left hot beside the target is settled first, so that it is never rolled back into
    // what replaces the target: rolled back where the file fits it (a replacement that then fails
    // leaves the table whole), else discarded. What holds no change of this table stays as it is.
    switch (Recover(target, true)) {
        case TRecovery::Busy: return Fail(EBUSY);
        case TRecovery::Failed: return false;
        default: break;
    }
    return !HasUnit(target) || Fail(EACCES);
}
