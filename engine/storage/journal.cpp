#include "engine/storage/journal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/fileio.h"
#include "platform/sysutils.h"

namespace {

constexpr char kMagic[8] = {'G', 'W', 'J', 'R', 'N', 'L', '0', '3'};
// The bytes that every version's journal begins with.
constexpr size_t kFamily = 6;
constexpr uint64_t kHeaderSize = 48;
constexpr uint64_t kRecordHead = 24;
// Ranges are journaled in records of at most this many bytes.
constexpr uint64_t kBlock = 4 << 20;
// The largest record of a step's states, and the most sectors one entry of it covers.
constexpr uint64_t kStatesRecord = 1 << 20;
constexpr uint64_t kRunSectors = 4096;
// A layout buffer larger than this is given back after the step.
constexpr uint64_t kSourceChunk = 1 << 20;
// Records shorter than this are gathered and written to the journal in one call.
constexpr uint64_t kGather = 256 << 10;
// A journal longer than this after a unit is cut back to its header.
constexpr uint64_t kKeepBytes = 16 << 20;

constexpr uint64_t P1 = 0x9E3779B185EBCA87ULL;
constexpr uint64_t P2 = 0xC2B2AE3D27D4EB4FULL;
constexpr uint64_t P3 = 0x165667B19E3779F9ULL;

uint64_t Rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }
uint64_t Round(uint64_t acc, uint64_t w) { return Rotl(acc + w * P2, 31) * P1; }

// A fast 64-bit checksum (four lanes of multiply-rotate rounds): it tells a record that was
// written whole from one cut short or left over from another unit.
uint64_t Hash64(uint64_t seed, const uint8_t* p, size_t n) {
    uint64_t v1 = seed + P1 + P2, v2 = seed + P2, v3 = seed, v4 = seed - P1;
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        v1 = Round(v1, Load64(p + i));
        v2 = Round(v2, Load64(p + i + 8));
        v3 = Round(v3, Load64(p + i + 16));
        v4 = Round(v4, Load64(p + i + 24));
    }
    uint64_t h = Rotl(v1, 1) + Rotl(v2, 7) + Rotl(v3, 12) + Rotl(v4, 18) + n;
    for (; i + 8 <= n; i += 8) h = Rotl(h ^ Round(0, Load64(p + i)), 27) * P1 + P3;
    for (; i < n; ++i) h = Rotl(h ^ (p[i] * P3), 11) * P1;
    h ^= h >> 33;
    h *= P2;
    h ^= h >> 29;
    h *= P3;
    h ^= h >> 32;
    return h;
}

std::string Hex64(uint64_t v) {
    static const char digits[] = "0123456789abcdef";
    std::string s(16, '0');
    for (int i = 15; i >= 0; --i, v >>= 4) s[i] = digits[v & 15];
    return s;
}

bool Fail(int error) {
    fileio::SetLastError(error);
    return false;
}

struct TFdCloser {
    int Fd;
    ~TFdCloser() {
        if (Fd >= 0) ::close(Fd);
    }
};

uint64_t FsTypeOf(int fd) {
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 ? static_cast<uint64_t>(fs.f_type) : 0;
}

// File systems whose inode numbers stay with a file across mounts and reboots: there, a file
// of another inode is another file. Elsewhere (FAT, many FUSE file systems) the numbers are made
// up at each mount, and only the bytes tell.
bool StableInodes(uint64_t type) {
    switch (type) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // xfs
        case 0x9123683E:  // btrfs
        case 0xF2F52010:  // f2fs
        case 0x2FC12FC1:  // zfs
        case 0x01021994:  // tmpfs
        case 0x6969:      // nfs
            return true;
        default: return false;
    }
}

// --- the journal's contents ------------------------------------------------------------------

constexpr uint64_t kSector = TRollbackJournal::kSector;
uint64_t SectorOf(uint64_t at) { return at / kSector * kSector; }
uint64_t SectorEnd(uint64_t at) { return (at + kSector - 1) / kSector * kSector; }
uint64_t SumsFor(uint64_t length) { return (length + kSector - 1) / kSector; }

// Another: a journal of this program of another version, which this one does not read.
enum class TKind { Empty, Foreign, Idle, Hot, Another };

struct TOldRecord {
    uint64_t Position, Length, At;  // At: where its bytes stand in the journal
};
// What a step left in the sectors from Position on: one checksum per sector (Sums[First] on),
// of its Length bytes from there, the last one shorter where Length ends inside it.
struct TStateEntry {
    uint64_t Position, Length;
    size_t First;
};
// A journal's unit as read from its file.
struct TImage {
    uint64_t Nonce = 0, Length = 0, Inode = 0, FsType = 0;
    std::vector<TOldRecord> Old;  // in the journal's order
    std::vector<TStateEntry> States;
    std::vector<uint64_t> Sums;
    std::vector<TRollbackJournal::TRange> Cuts;
    uint64_t MinLength = 0, MaxLength = 0;  // the lengths the file may have had in the unit
};

bool HotHeader(const uint8_t* h) {
    const uint64_t nonce = Load64(h + 8);
    return std::memcmp(h, kMagic, 8) == 0 && nonce != 0 && Hash64(nonce, h, kHeaderSize - 8) == Load64(h + 40);
}

TKind KindOf(int fd, const struct stat& st) {
    if (st.st_size == 0) return TKind::Empty;
    uint8_t h[kSector] = {};
    const int64_t got = fileio::PRead(fd, h, kSector, 0);
    if (got < static_cast<int64_t>(kFamily) || std::memcmp(h, kMagic, kFamily) != 0) {
        // A new journal whose length reached the disk before its idle header did holds zeros
        // only: it holds nothing, whoever made it.
        const bool nothing = st.st_size <= static_cast<off_t>(kSector) && got == st.st_size &&
                             std::all_of(h, h + got, [](uint8_t b) { return b == 0; });
        return nothing ? TKind::Empty : TKind::Foreign;
    }
    if (got >= 8 && std::memcmp(h, kMagic, 8) != 0) {
        // Another version's: idle while the rest of its header is zeros, as every version leaves it.
        const int64_t header = std::min<int64_t>(got, kHeaderSize);
        return std::all_of(h + 8, h + header, [](uint8_t b) { return b == 0; }) ? TKind::Idle : TKind::Another;
    }
    return got >= static_cast<int64_t>(kHeaderSize) && HotHeader(h) ? TKind::Hot : TKind::Idle;
}

// A step's states: its new length, the longest length it gave the file, then the entries. last:
// the step's last record.
bool ParseStates(const uint8_t* p, uint64_t size, TImage& image, bool& last) {
    if (size < 16) return false;
    last = (Load64(p) & TRollbackJournal::kLastOfStep) != 0;
    const uint64_t newLength = Load64(p) & ~TRollbackJournal::kLastOfStep, longest = Load64(p + 8);
    if (newLength > longest || longest > UINT64_MAX / 4) return false;
    image.MinLength = std::min(image.MinLength, newLength);
    image.MaxLength = std::max(image.MaxLength, longest);
    for (uint64_t e = 16; e < size;) {
        if (size - e < 16) return false;
        const uint64_t position = Load64(p + e), raw = Load64(p + e + 8);
        e += 16;
        const uint64_t length = raw & ~TRollbackJournal::kCutBit;
        // A sector's state reaches to the sector's end, past the file's where that ends inside it.
        const uint64_t reach = raw & TRollbackJournal::kCutBit ? longest : SectorEnd(longest);
        if (length == 0 || length > reach || position > reach - length) return false;
        if (raw & TRollbackJournal::kCutBit) {
            image.Cuts.push_back({position, length});
            continue;
        }
        const uint64_t sums = SumsFor(length);
        if (position % kSector != 0 || (size - e) / 8 < sums) return false;
        image.States.push_back({position, length, image.Sums.size()});
        for (uint64_t k = 0; k < sums; ++k, e += 8) image.Sums.push_back(Load64(p + e));
    }
    return true;
}

// Reads a hot journal's unit: the steps whose records it holds whole, up to its first incomplete
// record. -1: no valid header; 0: read; 1: the journal could not be read.
int Parse(int fd, TImage& image) {
    uint8_t header[kHeaderSize];
    if (fileio::PRead(fd, header, kHeaderSize, 0) != static_cast<int64_t>(kHeaderSize) || !HotHeader(header)) return -1;
    image.Nonce = Load64(header + 8);
    image.Length = Load64(header + 16);
    image.Inode = Load64(header + 24);
    image.FsType = Load64(header + 32);
    image.MinLength = image.MaxLength = image.Length;
    // How much of the image the steps read whole make up: what a step cut short added goes.
    struct TWhole {
        size_t Old = 0, States = 0, Sums = 0, Cuts = 0;
        uint64_t MinLength = 0, MaxLength = 0;
    } whole{0, 0, 0, 0, image.Length, image.Length};
    auto end = [&](int result) {
        image.Old.resize(whole.Old);
        image.States.resize(whole.States);
        image.Sums.resize(whole.Sums);
        image.Cuts.resize(whole.Cuts);
        image.MinLength = whole.MinLength;
        image.MaxLength = whole.MaxLength;
        return result;
    };
    std::vector<uint8_t>& buffer = TRollbackJournal::Buffer();
    uint64_t at = kHeaderSize;
    for (;;) {
        uint8_t head[kRecordHead];
        const int64_t got = fileio::PRead(fd, head, kRecordHead, at);
        if (got < 0) return 1;
        if (got < static_cast<int64_t>(kRecordHead)) return end(0);
        const uint64_t word = Load64(head), size = Load64(head + 8), sum = Load64(head + 16);
        const bool intent = word == TRollbackJournal::kIntentTag;
        if (intent ? size > kStatesRecord : size > kBlock || word > image.Length || size > image.Length - word)
            return end(0);
        buffer.resize(size);
        const int64_t data = fileio::PRead(fd, buffer.data(), size, at + kRecordHead);
        if (data < 0) return 1;
        if (data < static_cast<int64_t>(size)) return end(0);
        if (Hash64(TRollbackJournal::RecordSeed(image.Nonce, word, size), buffer.data(), size) != sum) return end(0);
        if (intent) {
            // A whole record that does not parse was not written by this program: the journal ends.
            bool last = false;
            if (!ParseStates(buffer.data(), size, image, last)) return end(0);
            if (last)
                whole = {image.Old.size(), image.States.size(), image.Sums.size(), image.Cuts.size(), image.MinLength,
                         image.MaxLength};
        } else if (size) {
            image.Old.push_back({word, size, at + kRecordHead});
        }
        at += kRecordHead + size;
    }
}

// The bytes [position, position + length) held before the unit: journaled below the original
// length, nothing (zeros) above it. False when the journal does not cover them, or cannot be read.
bool OldBytes(const std::vector<TOldRecord>& sorted, int journalFd, uint64_t originalLength, uint64_t position,
              uint64_t length, std::vector<uint8_t>& out) {
    out.assign(length, 0);
    const uint64_t limit = std::min(position + length, originalLength);
    uint64_t covered = position;
    auto it = std::upper_bound(sorted.begin(), sorted.end(), position,
                               [](uint64_t p, const TOldRecord& r) { return p < r.Position; });
    if (it != sorted.begin()) --it;
    for (; covered < limit && it != sorted.end(); ++it) {
        if (it->Position + it->Length <= covered) continue;
        if (it->Position > covered) return false;
        const uint64_t end = std::min(limit, it->Position + it->Length);
        const uint64_t n = end - covered;
        if (fileio::PRead(journalFd, out.data() + (covered - position), n, it->At + (covered - it->Position)) !=
            static_cast<int64_t>(n))
            return false;
        covered = end;
    }
    return covered >= limit;
}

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

// Opens what stands at a journal's name without following a link and without blocking (a FIFO
// or a device there must not stop the caller). -1 with errno when nothing can be opened.
int OpenJournalFile(const std::string& name, bool writable, struct stat& st) {
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd = ::open(name.c_str(), (writable ? O_RDWR : O_RDONLY) | flags);
    if (fd < 0 && writable && (errno == EACCES || errno == EROFS)) fd = ::open(name.c_str(), O_RDONLY | flags);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0) {
        const int why = errno;
        ::close(fd);
        errno = why;
        return -1;
    }
    return fd;
}

// A link planted at the journal's name (O_NOFOLLOW's ELOOP), or a name that leads through one.
bool LinkAtName(int error) { return error == ELOOP || error == ENOTDIR; }

bool Writable(int fd) { return (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR; }

// Removes the journal at name when the name (not followed) still leads to the file open as fd.
bool RemoveIfSame(const std::string& name, int fd) { return !fileid::NameLeadsTo(name, fd, false) || fileio::Remove(name); }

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

bool ReadExactly(int fd, uint64_t position, uint64_t length, uint8_t* out) {
    if (fileio::PRead(fd, out, length, position) == static_cast<int64_t>(length)) return true;
    if (fileio::LastError() == 0) fileio::SetLastError(EIO);
    return false;
}

// Puts the journaled bytes back; the file is never made longer than its original length. What
// the unit added past that length goes first: the sector the length ends in then holds zeros past
// it once its old bytes are back, so that a rollback cut short leaves every sector whole, as the
// unit or the rollback left it, and never needs room past the original length.
bool ApplyToFile(const TImage& j, int journalFd, int dbFd, bool exactLength) {
    struct stat st {};
    if (::fstat(dbFd, &st) != 0) return Fail(errno);
    if (static_cast<uint64_t>(st.st_size) > j.Length && !fileio::Truncate(dbFd, j.Length)) return false;
    std::vector<uint8_t>& buffer = TRollbackJournal::Buffer();
    for (const TOldRecord& r : j.Old) {
        buffer.resize(r.Length);
        if (!ReadExactly(journalFd, r.At, r.Length, buffer.data()) || !fileio::PWrite(dbFd, buffer.data(), r.Length, r.Position))
            return false;
    }
    if (exactLength && static_cast<uint64_t>(st.st_size) < j.Length && !fileio::Truncate(dbFd, j.Length)) return false;
    return true;
}

bool ApplyToBytes(const TImage& j, int journalFd, std::string& bytes) {
    std::string out = bytes;
    for (const TOldRecord& r : j.Old) {
        if (out.size() < r.Position + r.Length) out.resize(r.Position + r.Length);
        if (!ReadExactly(journalFd, r.At, r.Length, reinterpret_cast<uint8_t*>(out.data()) + r.Position)) return false;
    }
    if (out.size() > j.Length) out.resize(j.Length);
    bytes.swap(out);
    return true;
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
bool FailAnother(const std::string& name) {
    fileio::SetLastError(EUCLEAN, "the journal " + name +
                                      " was left by another version of this program; move it away to edit the table");
    return false;
}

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

// The storage layer's say over every whole-file write of a program that uses an item list.
namespace {
const bool replaceCheckInstalled = (SetReplaceCheck(&TRollbackJournal::MayReplace), true);
}  // namespace

// --- names, checksums and recovery -----------------------------------------------------------

uint64_t TRollbackJournal::Checksum(uint64_t seed, const void* data, size_t length) {
    return Hash64(seed, static_cast<const uint8_t*>(data), length);
}

uint64_t TRollbackJournal::RecordSeed(uint64_t nonce, uint64_t word, uint64_t length) {
    return nonce ^ (word * P1) ^ Rotl(length * P2, 17);
}

std::string TRollbackJournal::NameFor(const std::string& dbName) {
    std::string path = dbName;
    if (char* real = ::realpath(dbName.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }
    const std::string dir = ExtractFilePath(path), base = ExtractFileName(path);
    static constexpr size_t kNameMax = 255;
    if (base.size() + 8 <= kNameMax) return dir + base + "-journal";
    return dir + "." + Hex64(Hash64(0, reinterpret_cast<const uint8_t*>(base.data()), base.size())) + "-journal";
}

std::vector<uint8_t>& TRollbackJournal::Buffer() {
    // Kept for the thread: fresh memory of this size costs more to touch than to copy.
    static thread_local std::vector<uint8_t> buffer;
    return buffer;
}

namespace {

// What stands at the journal's name holds no change of this table; the reason says what it is.
TRollbackJournal::TRecovery Distrust(const std::string& reason) {
    fileio::SetLastError(EPERM, reason);
    return TRollbackJournal::TRecovery::Untrusted;
}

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

// --- the journal of a held file ----------------------------------------------------------------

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
