// The journal of a held file, as its writer keeps it: made beside the file (or unnamed where no
// file can stand there), a unit begun, each step's old bytes and states journaled and on the disk
// before the step changes the file, the unit committed (its header wiped) or rolled back, and an
// idle journal let go of between the write-backs of a table held in memory and taken back.
#include "engine/storage/journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "engine/storage/journal_format.h"
#include "platform/fileio.h"
#include "platform/sysutils.h"

using namespace journalformat;

namespace {

// Clears a journal's name for a new journal: only an idle (or empty) journal of this user that no
// list holds goes; anything else refuses.
bool ClearName(const std::string& name) {
    struct stat st {};
    const int fd = OpenJournalFile(name, false, st);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        if (!LinkAtName(errno)) return Fail(errno);
        fileio::SetLastError(EPERM, "a link stands at " + name + ", where the table's journal goes");
        return false;
    }
    TFdCloser closer{fd};
    if (!S_ISREG(st.st_mode)) {
        fileio::SetLastError(EPERM, name + ", where the table's journal goes, is no regular file");
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        fileio::SetLastError(EPERM, "a file of another user stands at " + name + ", where the table's journal goes");
        return false;
    }
    const TKind kind = KindOf(fd, st);
    if (kind == TKind::Foreign) {
        fileio::SetLastError(EEXIST, "the file " + name + ", which is no journal, stands where the table's journal goes");
        return false;
    }
    if (kind == TKind::Another) return FailAnother(name);
    if (kind == TKind::Hot || ::flock(fd, LOCK_EX | LOCK_NB) != 0) return Fail(EBUSY);
    return RemoveIfSame(name, fd);
}

}  // namespace

std::unique_ptr<TRollbackJournal> TRollbackJournal::Create(const std::string& dbName, int dbFd) {
    std::unique_ptr<TRollbackJournal> journal(new TRollbackJournal(dbName));
    struct stat db {};
    if (::fstat(dbFd, &db) != 0) {
        fileio::SetLastError(errno);
        return nullptr;
    }
    journal->inode_ = db.st_ino;
    journal->fsType_ = FsTypeOf(dbFd);
    journal->name_ = NameFor(dbName);
    if (!ClearName(journal->name_)) return nullptr;
    const std::string& name = journal->name_;
    // The journal holds the file's old bytes: it takes the file's mode, and its group where that
    // can be had (else it is not open to a group). It is made unnamed, given its mode, locked and
    // its idle header, and only then linked at its name, so that no reader ever meets it without
    // the mode that lets it read it; where the file system makes no unnamed files, it is made at
    // its name.
    auto prepare = [&](int made) {
        struct stat now {};
        if (::fstat(made, &now) == 0 && now.st_gid != db.st_gid && ::fchown(made, static_cast<uid_t>(-1), db.st_gid) == 0)
            now.st_gid = db.st_gid;
        mode_t mode = db.st_mode & 0666;
        if (now.st_gid != db.st_gid) mode &= ~static_cast<mode_t>(0070);
        (void)::fchmod(made, mode);
        uint8_t idle[kHeaderSize] = {};
        std::memcpy(idle, kMagic, 8);
        if (::flock(made, LOCK_EX | LOCK_NB) != 0) return Fail(EBUSY);
        return fileio::PWrite(made, idle, kHeaderSize, 0);
    };
    int fd = -1;
    const std::string dir = ExtractFilePath(name);
    fd = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (!prepare(fd)) {
            ::close(fd);
            return nullptr;
        }
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            const int why = errno;
            ::close(fd);
            fd = -1;
            // Another editor made its journal at the name meanwhile.
            if (why == EEXIST) {
                fileio::SetLastError(EBUSY);
                return nullptr;
            }
        }
    }
    if (fd < 0) {
        fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
        if (fd < 0) {
            if (errno != EACCES && errno != EPERM && errno != EROFS) {
                fileio::SetLastError(errno);
                return nullptr;
            }
            // No journal can stand beside the file: an anonymous one still undoes failed writes.
            std::string tmpl = "/tmp/gridwell-journal-XXXXXX";
            if (const char* t = std::getenv("TMPDIR"); t && *t) tmpl = std::string(t) + "/gridwell-journal-XXXXXX";
            fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
            if (fd < 0) {
                fileio::SetLastError(errno);
                return nullptr;
            }
            ::unlink(tmpl.c_str());
            journal->fd_ = fd;
            return journal;
        }
        if (!prepare(fd)) {
            const fileio::TKeepLastError keep;
            ::unlink(name.c_str());
            ::close(fd);
            return nullptr;
        }
    }
    journal->fd_ = fd;
    journal->named_ = true;
    journal->nameOnDisk_ = false;
    journal->idleOnDisk_ = false;
    return journal;
}

TRollbackJournal::~TRollbackJournal() {
    if (fd_ < 0) return;
    // A journal that still holds a unit stays for the next Open to roll back; an idle one goes
    // (its header is wiped on the disk, so a crash that brings it back does no harm), but only
    // while its name still leads to it. A released one is locked first, so that no other editor
    // removes it and puts its own at the name meanwhile.
    if (released_ && ::flock(fd_, LOCK_EX | LOCK_NB) == 0) released_ = false;
    if (named_ && !headerWritten_ && !released_ && fileid::NameLeadsTo(name_, fd_, false)) ::unlink(name_.c_str());
    ::close(fd_);
}

void TRollbackJournal::Release() {
    if (fd_ < 0 || inUnit_ || !named_) return;
    (void)::flock(fd_, LOCK_UN);
    released_ = true;
}

bool TRollbackJournal::Reclaim(int dbFd) {
    struct stat db {};
    if (fd_ < 0 || inUnit_ || ::fstat(dbFd, &db) != 0 || static_cast<uint64_t>(db.st_ino) != inode_ ||
        FsTypeOf(dbFd) != fsType_)
        return false;
    if (!released_) return true;
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return false;
    released_ = false;
    // Locked now: no other editor removes it any more. It serves while its name leads to it and
    // it is still idle.
    struct stat own {};
    return fileid::NameLeadsTo(name_, fd_, false) && ::fstat(fd_, &own) == 0 && KindOf(fd_, own) == TKind::Idle;
}

void TRollbackJournal::Begin(uint64_t length) {
    inUnit_ = true;
    headerWritten_ = false;
    headerOnDisk_ = false;
    gathered_.clear();
    unsynced_ = false;
    length_ = length;
    journalEnd_ = 0;
    protected_.clear();
    lengths_.assign(1, length);
}

bool TRollbackJournal::Append(const void* data, size_t length) {
    if (gathered_.size() + length > kGather && !WriteGathered()) return false;
    if (length >= kGather) {
        if (!fileio::PWrite(fd_, data, length, journalEnd_)) return false;
        // The disk takes it while the step goes on: the flush before the file changes waits less.
        fileio::StartWriteBack(fd_, journalEnd_, length);
        unsynced_ = true;
    } else {
        if (gathered_.empty()) gatheredAt_ = journalEnd_;
        const auto* bytes = static_cast<const uint8_t*>(data);
        gathered_.insert(gathered_.end(), bytes, bytes + length);
    }
    journalEnd_ += length;
    return true;
}

bool TRollbackJournal::WriteGathered() {
    if (gathered_.empty()) return true;
    const bool ok = fileio::PWrite(fd_, gathered_.data(), gathered_.size(), gatheredAt_);
    if (ok && gatheredAt_ == 0) headerOnDisk_ = true;
    gathered_.clear();
    unsynced_ = true;
    return ok;
}

bool TRollbackJournal::WriteHeader() {
    static thread_local std::mt19937_64 random{std::random_device{}() ^ static_cast<uint64_t>(::getpid())};
    do nonce_ = random();
    while (nonce_ == 0);
    uint8_t header[kHeaderSize];
    std::memcpy(header, kMagic, 8);
    Store64(header + 8, nonce_);
    Store64(header + 16, length_);
    Store64(header + 24, inode_);
    Store64(header + 32, fsType_);
    Store64(header + 40, Hash64(nonce_, header, kHeaderSize - 8));
    journalEnd_ = 0;
    if (!Append(header, kHeaderSize)) return false;
    headerWritten_ = true;
    return true;
}

namespace {

// A sector's bytes as the page cache holds them while a step writes it, zeros past the file's end.
struct TSectorState {
    uint64_t At = 0;
    uint8_t Bytes[kSector] = {};
};

}  // namespace

// The step's states. A sector that one write covers whole, with no length of the unit inside it,
// passes through one state: the write's bytes. Every other sector the step touches (one that a
// write covers in part, or that a length of the unit falls inside) is followed from its content
// before the step through each write and the cut, and each state it passes through is recorded,
// whole and cut at each length of the unit inside it: a power loss may leave any of them with
// any of those lengths.
bool TRollbackJournal::AppendStates(int dbFd, const std::vector<TRange>& writes, const TLayout& layout,
                                    uint64_t oldSize, uint64_t newSize, const std::vector<uint64_t>& stepLengths,
                                    uint64_t longest) {
    static thread_local std::vector<uint8_t> record, bytes;
    auto start = [&] {
        record.assign(kRecordHead + 16, 0);
        Store64(record.data() + kRecordHead, newSize);
        Store64(record.data() + kRecordHead + 8, longest);
    };
    auto flush = [&](bool last) {
        const uint64_t size = record.size() - kRecordHead;
        if (last) Store64(record.data() + kRecordHead, newSize | kLastOfStep);
        Store64(record.data(), kIntentTag);
        Store64(record.data() + 8, size);
        Store64(record.data() + 16, Hash64(RecordSeed(nonce_, kIntentTag, size), record.data() + kRecordHead, size));
        return Append(record.data(), record.size());
    };
    // An entry from position on, covering length bytes, with room for up to sums checksums,
    // which follow it.
    size_t entryAt = 0;
    auto open = [&](uint64_t position, uint64_t length, uint64_t sums) {
        if (record.size() + 16 + 8 * sums > kRecordHead + kStatesRecord) {
            if (!flush(false)) return false;
            start();
        }
        entryAt = record.size();
        uint8_t head[16];
        Store64(head, position);
        Store64(head + 8, length);
        record.insert(record.end(), head, head + 16);
        return true;
    };
    auto sum = [&](uint64_t value) {
        uint8_t b[8];
        Store64(b, value);
        record.insert(record.end(), b, b + 8);
    };
    auto state = [&](uint64_t at, const uint8_t* data, uint64_t n) {
        if (!open(at, n, 1)) return false;
        sum(Hash64(RecordSeed(nonce_, at, n), data, n));
        return true;
    };

    start();
    // The lengths of the unit, earlier ones and the step's.
    std::vector<uint64_t> lengths = lengths_;
    lengths.insert(lengths.end(), stepLengths.begin(), stepLengths.end());
    std::sort(lengths.begin(), lengths.end());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    auto lengthInside = [&](uint64_t sector) {
        auto it = std::upper_bound(lengths.begin(), lengths.end(), sector);
        return it != lengths.end() && *it < sector + kSector;
    };

    // The sectors followed state by state, in order.
    std::vector<uint64_t> followed;
    for (const TRange& w : writes) {
        if (w.Length == 0) continue;
        const uint64_t end = w.Position + w.Length;
        if (w.Position % kSector) followed.push_back(SectorOf(w.Position));
        if (end % kSector) followed.push_back(SectorOf(end));
        // Whole sectors of the write that hold a length of the unit.
        for (auto it = std::upper_bound(lengths.begin(), lengths.end(), SectorEnd(w.Position));
             it != lengths.end() && *it < SectorOf(end); ++it)
            if (*it % kSector) followed.push_back(SectorOf(*it));
    }
    for (const uint64_t length : stepLengths)
        if (length % kSector) followed.push_back(SectorOf(length));
    std::sort(followed.begin(), followed.end());
    followed.erase(std::unique(followed.begin(), followed.end()), followed.end());
    std::vector<TSectorState> sectors(followed.size());
    uint64_t eof = oldSize;
    // Each state of a followed sector, whole (zeros past the end) and cut at the lengths inside it.
    auto record_ = [&](const TSectorState& s, bool whole) {
        if (whole && !state(s.At, s.Bytes, kSector)) return false;
        for (auto it = std::upper_bound(lengths.begin(), lengths.end(), s.At); it != lengths.end() && *it < s.At + kSector;
             ++it)
            if (!state(s.At, s.Bytes, *it - s.At)) return false;
        return true;
    };
    for (size_t i = 0; i < followed.size(); ++i) {
        TSectorState& s = sectors[i];
        s.At = followed[i];
        if (s.At < oldSize) {
            const uint64_t n = std::min(kSector, oldSize - s.At);
            if (!ReadExactly(dbFd, s.At, n, s.Bytes)) return false;
        }
        // Its content before the step, cut at the lengths the step brings.
        if (lengthInside(s.At) && !record_(s, false)) return false;
    }
    auto find = [&](uint64_t sector) -> TSectorState* {
        auto it = std::lower_bound(followed.begin(), followed.end(), sector);
        return it != followed.end() && *it == sector ? &sectors[static_cast<size_t>(it - followed.begin())] : nullptr;
    };

    for (const TRange& w : writes) {
        if (w.Length == 0) continue;
        bytes.resize(w.Length);
        if (!layout(w.Position, w.Length, bytes.data())) return false;
        const uint64_t end = w.Position + w.Length;
        // Whole sectors, in runs between the followed ones.
        uint64_t runLength = 0;
        for (uint64_t s = SectorEnd(w.Position); s + kSector <= end; s += kSector) {
            if (find(s)) {
                runLength = 0;
                continue;
            }
            if (runLength == 0 || runLength >= kRunSectors * kSector) {
                if (!open(s, kSector, kRunSectors)) return false;
                runLength = 0;
            }
            runLength += kSector;
            Store64(record.data() + entryAt + 8, runLength);
            sum(Hash64(RecordSeed(nonce_, s, kSector), bytes.data() + (s - w.Position), kSector));
        }
        // The followed sectors the write reaches, in their new state.
        for (uint64_t s = SectorOf(w.Position); s < end; s += kSector) {
            TSectorState* followedState = find(s);
            if (!followedState) continue;
            const uint64_t from = std::max(s, w.Position), to = std::min(s + kSector, end);
            std::memcpy(followedState->Bytes + (from - s), bytes.data() + (from - w.Position), to - from);
            if (!record_(*followedState, true)) return false;
        }
        eof = std::max(eof, end);
    }
    if (bytes.capacity() > kSourceChunk) std::vector<uint8_t>().swap(bytes);
    if (newSize < eof) {
        // The cut: what lies past it goes, and a sector it falls inside holds zeros past it.
        if (TSectorState* s = newSize % kSector ? find(SectorOf(newSize)) : nullptr) {
            std::memset(s->Bytes + (newSize - s->At), 0, kSector - (newSize - s->At));
            if (!record_(*s, true)) return false;
        }
        if (!open(newSize, (eof - newSize) | kCutBit, 0)) return false;
    }
    return flush(true);
}

// Whether a sector lies in a range journaled by an earlier step of the unit.
bool TRollbackJournal::TouchesEarlierStep(uint64_t sector) const {
    auto next = protected_.lower_bound(sector + kSector);
    return next != protected_.begin() && std::prev(next)->second > sector;
}

// Journals the original bytes of the ranges' sectors (as far as they lie within the length at
// Begin) that are not journaled yet, so that every sector a rollback writes becomes whole as it
// was and a rollback cut short leaves each sector in a state the unit's check knows. The ranges
// are sorted and merged first, so that a change of many small neighbouring places reads and
// journals them in a few large records.
bool TRollbackJournal::JournalRanges(int dbFd, const std::vector<TRange>& ranges) {
    std::vector<TRange> merged;
    merged.reserve(ranges.size());
    for (const TRange& r : ranges) {
        if (r.Length == 0) continue;
        const uint64_t from = std::min(SectorOf(r.Position), length_);
        const uint64_t to = std::min(SectorEnd(r.Position + r.Length), length_);
        if (from < to) merged.push_back({from, to - from});
    }
    if (!std::is_sorted(merged.begin(), merged.end(),
                        [](const TRange& a, const TRange& b) { return a.Position < b.Position; }))
        std::sort(merged.begin(), merged.end(), [](const TRange& a, const TRange& b) { return a.Position < b.Position; });
    size_t kept = 0;
    for (size_t i = 0; i < merged.size(); ++i) {
        if (kept > 0 && merged[i].Position <= merged[kept - 1].Position + merged[kept - 1].Length) {
            TRange& last = merged[kept - 1];
            last.Length = std::max(last.Position + last.Length, merged[i].Position + merged[i].Length) - last.Position;
        } else {
            merged[kept++] = merged[i];
        }
    }
    merged.resize(kept);
    std::vector<uint8_t>& buffer = Buffer();
    for (const TRange& range : merged) {
        uint64_t from = range.Position;
        const uint64_t to = range.Position + range.Length;
        while (from < to) {
            // Skip what is journaled already; journal up to the next journaled range.
            auto next = protected_.upper_bound(from);
            if (next != protected_.begin()) {
                auto prev = std::prev(next);
                if (prev->second > from) {
                    from = prev->second;
                    continue;
                }
            }
            const uint64_t stop = next == protected_.end() ? to : std::min(to, next->first);
            for (uint64_t at = from; at < stop;) {
                const uint64_t n = std::min(kBlock, stop - at);
                buffer.resize(kRecordHead + n);
                if (!ReadExactly(dbFd, at, n, buffer.data() + kRecordHead)) return false;
                Store64(buffer.data(), at);
                Store64(buffer.data() + 8, n);
                Store64(buffer.data() + 16, Hash64(RecordSeed(nonce_, at, n), buffer.data() + kRecordHead, n));
                if (!Append(buffer.data(), buffer.size())) return false;
                at += n;
            }
            // Record the range, merged with its neighbours.
            uint64_t lo = from, hi = stop;
            auto it = protected_.lower_bound(lo);
            if (it != protected_.begin() && std::prev(it)->second == lo) {
                --it;
                lo = it->first;
                it = protected_.erase(it);
            }
            if (it != protected_.end() && it->first == hi) {
                hi = it->second;
                protected_.erase(it);
            }
            protected_[lo] = hi;
            from = stop;
        }
    }
    return true;
}

bool TRollbackJournal::Protect(int dbFd, const std::vector<TRange>& ranges, const std::vector<TRange>& writes,
                               uint64_t oldSize, uint64_t newSize, const TLayout& layout) {
    if (!inUnit_ || fd_ < 0) return false;
    // The lengths the file takes in the step, in order: each write that reaches past its end,
    // then the cut.
    std::vector<uint64_t> stepLengths;
    uint64_t eof = oldSize;
    for (const TRange& w : writes) {
        if (w.Length == 0 || w.Position + w.Length <= eof) continue;
        eof = w.Position + w.Length;
        stepLengths.push_back(eof);
    }
    if (newSize < eof) stepLengths.push_back(newSize);
    const uint64_t longest = std::max(eof, newSize);
    if (!headerWritten_) {
        // The journal's idle header and name reach the disk before the unit's header goes over the
        // header: a power loss then leaves a journal known as ours, idle or hot, at the name.
        if (!idleOnDisk_) {
            if (!fileio::SyncData(fd_)) return false;
            if (!nameOnDisk_ && !fileio::SyncDirectory(ExtractFilePath(name_))) return false;
            idleOnDisk_ = nameOnDisk_ = true;
        }
        if (!WriteHeader()) return false;
    } else {
        // A length inside a sector that an earlier step wrote could meet any of that sector's
        // earlier states after a power loss, which this step cannot read: the file goes to the
        // disk first, so that only its present state (which this step reads) is left to meet it.
        for (const uint64_t length : stepLengths) {
            if (length % kSector == 0 || !TouchesEarlierStep(SectorOf(length))) continue;
            if (!fileio::SyncData(dbFd)) return false;
            break;
        }
    }
    if (!JournalRanges(dbFd, ranges)) return false;
    if (!AppendStates(dbFd, writes, layout, oldSize, newSize, stepLengths, longest) || !WriteGathered()) return false;
    if (unsynced_) {
        if (!fileio::SyncData(fd_)) return false;
        unsynced_ = false;
    }
    if (!nameOnDisk_) {
        if (!fileio::SyncDirectory(ExtractFilePath(name_))) return false;
        nameOnDisk_ = true;
    }
    lengths_.insert(lengths_.end(), stepLengths.begin(), stepLengths.end());
    return true;
}

// False, with the header whole, when it could not be wiped. Once it is, the unit is over
// whatever happens: a flush that fails then can at worst bring the unit back for a rollback
// to the state before it after a crash. The magic stays: the file is still known as ours.
bool TRollbackJournal::WipeHeader() {
    static const uint8_t zeros[kHeaderSize - 8] = {};
    if (!fileio::PWrite(fd_, zeros, sizeof zeros, 8)) return false;
    (void)fileio::SyncData(fd_);
    return true;
}

// Ends the unit's use of the journal. A journal that grew large is cut back, so that it does
// not hold the disk's room for the rest of the session; under the unit lock, so that no reader
// that read its header before the wipe is reading its records meanwhile.
void TRollbackJournal::Finish(int dbFd) {
    if (fd_ >= 0 && journalEnd_ > kKeepBytes) {
        const dbhold::TStepHold hold(dbFd, true);
        if (hold) (void)fileio::Truncate(fd_, kHeaderSize);
    }
    inUnit_ = false;
    headerWritten_ = false;
    headerOnDisk_ = false;
    gathered_.clear();
    journalEnd_ = 0;
    protected_.clear();
    lengths_.clear();
}

// Takes no unit lock: a reader that finds the header undoes the unit, one that finds it wiped
// (or torn) reads the file, which holds the whole unit by then; both read a unit whole.
bool TRollbackJournal::Commit(int dbFd) {
    if (!inUnit_) return true;
    if (headerWritten_ && (!fileio::SyncData(dbFd) || !WipeHeader())) return false;
    Finish(dbFd);
    return true;
}

bool TRollbackJournal::Rollback(int dbFd) {
    if (!inUnit_) return true;
    // Records still gathered never reached the journal, nor did any change of the file after them.
    gathered_.clear();
    if (headerOnDisk_) {
        const dbhold::TStepHold hold(dbFd, true);
        TImage image;
        if (!hold || Parse(fd_, image) != 0 || image.Nonce != nonce_ || !ApplyToFile(image, fd_, dbFd, true) ||
            !fileio::SyncData(dbFd))
            return false;
        // The file is back. A header that cannot be wiped would only put the same bytes back
        // once more at the next Open.
        (void)WipeHeader();
    }
    Finish(dbFd);
    return true;
}
