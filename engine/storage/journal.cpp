#include "engine/storage/journal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/fileio.h"
#include "platform/sysutils.h"

namespace {

constexpr char kMagic[8] = {'G', 'W', 'J', 'R', 'N', 'L', '0', '2'};
constexpr uint64_t kHeaderSize = 48;
constexpr uint64_t kRecordHead = 24;
// Ranges are journaled in records of at most this many bytes.
constexpr uint64_t kBlock = 4 << 20;
// Pieces per record of a step's pieces, and the source bytes of a move read at once.
constexpr uint64_t kIntentEntries = 1 << 15;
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

enum class TKind { Empty, Foreign, Idle, Hot };

struct TOldRecord {
    uint64_t Position, Length, At;  // At: where its bytes stand in the journal
};
struct TPiece {
    uint64_t Position, Length, Sum;
    bool Cut;
};
// A journal's unit as read from its file.
struct TImage {
    uint64_t Nonce = 0, Length = 0, Inode = 0, FsType = 0;
    std::vector<TOldRecord> Old;  // in the journal's order
    std::vector<TPiece> Pieces;
    uint64_t MinLength = 0, MaxLength = 0;  // the lengths the file may have had in the unit
};

bool HotHeader(const uint8_t* h) {
    const uint64_t nonce = Load64(h + 8);
    return std::memcmp(h, kMagic, 8) == 0 && nonce != 0 && Hash64(nonce, h, kHeaderSize - 8) == Load64(h + 40);
}

TKind KindOf(int fd, const struct stat& st) {
    if (st.st_size == 0) return TKind::Empty;
    uint8_t h[kHeaderSize] = {};
    const int64_t got = fileio::PRead(fd, h, kHeaderSize, 0);
    if (got < 8 || std::memcmp(h, kMagic, 8) != 0) return TKind::Foreign;
    return got == static_cast<int64_t>(kHeaderSize) && HotHeader(h) ? TKind::Hot : TKind::Idle;
}

// Reads a hot journal's unit. -1: no valid header; 0: read (up to its first incomplete record);
// 1: the journal could not be read.
int Parse(int fd, TImage& image) {
    uint8_t header[kHeaderSize];
    if (fileio::PRead(fd, header, kHeaderSize, 0) != static_cast<int64_t>(kHeaderSize) || !HotHeader(header)) return -1;
    image.Nonce = Load64(header + 8);
    image.Length = Load64(header + 16);
    image.Inode = Load64(header + 24);
    image.FsType = Load64(header + 32);
    image.MinLength = image.MaxLength = image.Length;
    std::vector<uint8_t>& buffer = TRollbackJournal::Buffer();
    uint64_t at = kHeaderSize;
    for (;;) {
        uint8_t head[kRecordHead];
        const int64_t got = fileio::PRead(fd, head, kRecordHead, at);
        if (got < 0) return 1;
        if (got < static_cast<int64_t>(kRecordHead)) return 0;
        const uint64_t word = Load64(head), size = Load64(head + 8), sum = Load64(head + 16);
        const bool intent = word == TRollbackJournal::kIntentTag;
        if (intent ? size < 8 || (size - 8) % 24 != 0 || size > 8 + 24 * kIntentEntries
                   : size > kBlock || word > image.Length || size > image.Length - word)
            return 0;
        buffer.resize(size);
        const int64_t data = fileio::PRead(fd, buffer.data(), size, at + kRecordHead);
        if (data < 0) return 1;
        if (data < static_cast<int64_t>(size)) return 0;
        if (Hash64(TRollbackJournal::RecordSeed(image.Nonce, word, size), buffer.data(), size) != sum) return 0;
        if (intent) {
            image.MinLength = std::min(image.MinLength, Load64(buffer.data()));
            for (uint64_t e = 8; e < size; e += 24) {
                const uint64_t position = Load64(buffer.data() + e), raw = Load64(buffer.data() + e + 8);
                const bool cut = (raw & TRollbackJournal::kCutBit) != 0;
                const uint64_t length = raw & ~TRollbackJournal::kCutBit;
                if (length > UINT64_MAX / 2 - position) return 0;
                if (!cut) image.MaxLength = std::max(image.MaxLength, position + length);
                if (length) image.Pieces.push_back({position, length, Load64(buffer.data() + e + 16), cut});
            }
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

// Whether the file is one the journal's unit could have left: its length lies within the lengths
// the unit gave it, the records restore what lies past its end without a gap, and every piece
// that one write alone covers holds what that write wrote or what it held before the unit (under
// a power loss each write may be lost). Pieces that several writes cover, or that a later step
// cut off, are not checked; a piece that reaches past the end of the file neither. 1: it is;
// 0: it is not; -1: it could not be read.
template <class ReadFile>
int FitsFile(const TImage& j, int journalFd, uint64_t fileLength, uint64_t inode, uint64_t fsType, ReadFile readFile) {
    if (fsType == j.FsType && StableInodes(fsType) && inode != j.Inode) return 0;
    if (fileLength > j.MaxLength || fileLength < j.MinLength) return 0;
    std::vector<TPiece> pieces = j.Pieces;
    std::sort(pieces.begin(), pieces.end(),
              [](const TPiece& a, const TPiece& b) { return a.Position < b.Position; });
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
    std::vector<uint8_t> now, before;
    uint64_t reach = 0;  // the furthest end of the pieces so far
    for (size_t i = 0; i < pieces.size(); ++i) {
        const TPiece& p = pieces[i];
        const uint64_t end = p.Position + p.Length;
        const bool shared = (i > 0 && reach > p.Position) || (i + 1 < pieces.size() && pieces[i + 1].Position < end);
        reach = std::max(reach, end);
        if (p.Cut || shared || end > fileLength) continue;
        now.resize(p.Length);
        if (!readFile(p.Position, p.Length, now.data())) return -1;
        if (Hash64(TRollbackJournal::RecordSeed(j.Nonce, p.Position, p.Length), now.data(), now.size()) == p.Sum)
            continue;
        if (!OldBytes(olds, journalFd, j.Length, p.Position, p.Length, before)) return 0;
        if (before != now) return 0;
    }
    return 1;
}

// A journal's writer or owner may roll it into the file: a regular file owned by the file's owner
// or this user, writable by no one the file is not writable by.
bool Trusted(const struct stat& journal, const struct stat* db) {
    if (!S_ISREG(journal.st_mode)) return false;
    if (journal.st_uid != ::geteuid() && (!db || journal.st_uid != db->st_uid)) return false;
    const mode_t dbMode = db ? db->st_mode : 0;
    if ((journal.st_mode & S_IWOTH) && !(dbMode & S_IWOTH)) return false;
    if ((journal.st_mode & S_IWGRP) && !(dbMode & S_IWOTH) && !((dbMode & S_IWGRP) && db->st_gid == journal.st_gid))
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

// The reason for a journal's name that cannot be opened: a link planted there is refused.
int JournalOpenError(int error) { return error == ELOOP ? EPERM : error; }

bool Writable(int fd) { return (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR; }

// Whether name (not followed) still leads to the file open as fd; own: that file's status.
bool NameLeadsTo(const std::string& name, int fd, struct stat& own) {
    struct stat named {};
    return ::fstat(fd, &own) == 0 && ::lstat(name.c_str(), &named) == 0 && own.st_dev == named.st_dev &&
           own.st_ino == named.st_ino;
}

// Removes the journal at name when the name still leads to the file open as fd.
bool RemoveIfSame(const std::string& name, int fd) {
    struct stat own {};
    return !NameLeadsTo(name, fd, own) || fileio::Remove(name);
}

// Opens what stands at the journal's name beside dbName to read it; hot: it holds a unit. False,
// with the reason, when it cannot be opened or is no regular file (a link, a FIFO); true with
// journal.Fd -1 when nothing stands there.
bool OpenToRead(const std::string& dbName, TFdCloser& journal, struct stat& st, bool& hot) {
    hot = false;
    journal.Fd = OpenJournalFile(TRollbackJournal::NameFor(dbName), false, st);
    if (journal.Fd < 0) return errno == ENOENT || Fail(JournalOpenError(errno));
    if (!S_ISREG(st.st_mode)) return Fail(EPERM);
    hot = KindOf(journal.Fd, st) == TKind::Hot;
    return true;
}

// Ends a journal that has served or belongs to no file here: its header is wiped on the disk
// first, so that a crash cannot bring it back hot, then it goes.
bool Settle(const std::string& name, int fd) {
    static const uint8_t zeros[kHeaderSize - 8] = {};
    if (!Writable(fd)) return Fail(EACCES);
    return fileio::PWrite(fd, zeros, sizeof zeros, 8) && fileio::Truncate(fd, kHeaderSize) && fileio::SyncData(fd) &&
           RemoveIfSame(name, fd);
}

bool ReadExactly(int fd, uint64_t position, uint64_t length, uint8_t* out) {
    if (fileio::PRead(fd, out, length, position) == static_cast<int64_t>(length)) return true;
    if (fileio::LastError() == 0) fileio::SetLastError(EIO);
    return false;
}

// Puts the journaled bytes back; the file is never made longer than its original length.
bool ApplyToFile(const TImage& j, int journalFd, int dbFd, bool exactLength) {
    std::vector<uint8_t>& buffer = TRollbackJournal::Buffer();
    for (const TOldRecord& r : j.Old) {
        buffer.resize(r.Length);
        if (!ReadExactly(journalFd, r.At, r.Length, buffer.data()) || !fileio::PWrite(dbFd, buffer.data(), r.Length, r.Position))
            return false;
    }
    struct stat st {};
    if (::fstat(dbFd, &st) != 0) return Fail(errno);
    if ((exactLength || static_cast<uint64_t>(st.st_size) > j.Length) && !fileio::Truncate(dbFd, j.Length)) return false;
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
    if (kind == TKind::Hot) return true;
    if (kind != TKind::Idle) return false;
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) return true;
    ::flock(fd, LOCK_UN);
    return false;
}

// Clears a journal's name for a new journal: only an idle (or empty) journal of this user that no
// list holds goes; anything else refuses.
bool ClearName(const std::string& name) {
    struct stat st {};
    const int fd = OpenJournalFile(name, false, st);
    if (fd < 0) return errno == ENOENT || Fail(JournalOpenError(errno));
    TFdCloser closer{fd};
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return Fail(EPERM);
    const TKind kind = KindOf(fd, st);
    if (kind == TKind::Foreign) return Fail(EEXIST);
    if (kind == TKind::Hot || ::flock(fd, LOCK_EX | LOCK_NB) != 0) return Fail(EBUSY);
    return RemoveIfSame(name, fd);
}

}  // namespace

// --- holds ---------------------------------------------------------------------------------

namespace dbhold {
namespace {

// Two bytes far past any table's end: locks on them never meet a lock another program takes on
// the file's contents.
constexpr off_t kEditorByte = off_t{1} << 62;
constexpr off_t kUnitByte = kEditorByte + 1;
constexpr off_t kTurnstileByte = kEditorByte + 2;
// How long a step waits for readers, and a reader for a step, before it gives up.
constexpr auto kWaitLimit = std::chrono::seconds(10);

bool SetLock(int fd, short type, off_t at) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    while (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool Conflict(int error) { return error == EAGAIN || error == EACCES; }
// A file system that takes no such locks: the list goes on without them there.
bool Unsupported(int error) { return error == ENOLCK || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS; }

}  // namespace

bool TakeEditor(int fd) {
    if (SetLock(fd, F_WRLCK, kEditorByte) || Unsupported(errno)) return true;
    return Fail(Conflict(errno) ? EBUSY : errno);
}

bool HeldByEditor(int fd) {
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kEditorByte;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

bool HeldByEditor(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    TFdCloser closer{fd};
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && HeldByEditor(fd);
}

namespace {

// Waits, up to the deadline, for the lock on one byte. False with the reason (EBUSY when the
// time ran out).
bool WaitForLock(int fd, short type, off_t at, std::chrono::steady_clock::time_point deadline) {
    auto pause = std::chrono::microseconds(50);
    for (;;) {
        if (SetLock(fd, type, at) || Unsupported(errno)) return true;
        if (!Conflict(errno)) return Fail(errno);
        if (std::chrono::steady_clock::now() >= deadline) return Fail(EBUSY);
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
    }
}

}  // namespace

// The unit lock is reached through a turnstile: a step passes it exclusively, a reader shared,
// and each leaves it once it holds the unit lock. A reader waiting for a step to end so holds
// back the editor's next step, and a step waiting for readers holds back new ones: neither an
// editor that changes the file unit after unit nor a stream of readers shuts the other out.
TStepHold::TStepHold(int fd, bool exclusive) : fd_(fd) {
    const short type = exclusive ? F_WRLCK : F_RDLCK;
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    if (!WaitForLock(fd, type, kTurnstileByte, deadline)) return;
    held_ = WaitForLock(fd, type, kUnitByte, deadline);
    const fileio::TKeepLastError keep;
    (void)SetLock(fd, F_UNLCK, kTurnstileByte);
}

TStepHold::~TStepHold() {
    if (!held_) return;
    const int saved = errno;
    (void)SetLock(fd_, F_UNLCK, kUnitByte);
    errno = saved;
}

}  // namespace dbhold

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

TRollbackJournal::TRecovery TRollbackJournal::RecoverHeld(const std::string& dbName, int dbFd) {
    const std::string name = NameFor(dbName);
    struct stat st {};
    const int fd = OpenJournalFile(name, true, st);
    if (fd < 0) {
        if (errno == ENOENT) return TRecovery::None;
        fileio::SetLastError(JournalOpenError(errno));
        return TRecovery::Failed;
    }
    TFdCloser closer{fd};
    if (!S_ISREG(st.st_mode)) {
        fileio::SetLastError(EPERM);
        return TRecovery::Failed;
    }
    const TKind kind = KindOf(fd, st);
    // Not a journal of ours: never touched.
    if (kind == TKind::Foreign) return TRecovery::None;
    if (kind != TKind::Hot) {
        // An idle journal of ours that no list holds (or an empty one whose making a crash cut
        // short) is left over: it goes.
        if (st.st_uid == ::geteuid() && Writable(fd) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) (void)RemoveIfSame(name, fd);
        return TRecovery::None;
    }
    struct stat db {};
    if (dbFd < 0 || ::fstat(dbFd, &db) != 0) {
        // No file beside it: the journal is never applied; one of this user's goes, another
        // user's stays (and is never applied to a file that later takes the name either).
        if (st.st_uid != ::geteuid()) {
            fileio::SetLastError(EPERM);
            return TRecovery::Failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return TRecovery::Busy;
        return Settle(name, fd) ? TRecovery::None : TRecovery::Failed;
    }
    if (!Trusted(st, &db)) {
        fileio::SetLastError(EPERM);
        return TRecovery::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return TRecovery::Busy;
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
        // The file it was made for is no longer here: the journal belongs to no file of this name.
        return Settle(name, fd) ? TRecovery::None : TRecovery::Failed;
    }
    if (!Writable(fd)) {
        fileio::SetLastError(EACCES);
        return TRecovery::Failed;
    }
    if (!ApplyToFile(image, fd, dbFd, false) || !fileio::Sync(dbFd)) return TRecovery::Failed;
    return Settle(name, fd) ? TRecovery::RolledBack : TRecovery::Failed;
}

TRollbackJournal::TRecovery TRollbackJournal::Recover(const std::string& dbName) {
    if (dbName.empty() || dbName.find('\0') != std::string::npos) return TRecovery::None;
    struct stat st {};
    if (::lstat(NameFor(dbName).c_str(), &st) != 0 && errno == ENOENT) return TRecovery::None;
    const int db = ::open(dbName.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (db < 0) {
        // No file: a journal beside the name belongs to none. A file this user cannot write is
        // left for its owner; readers undo its journal in memory.
        return errno == ENOENT ? RecoverHeld(dbName, -1) : TRecovery::None;
    }
    TFdCloser closer{db};
    struct stat dbStat {};
    if (::fstat(db, &dbStat) != 0 || !S_ISREG(dbStat.st_mode)) return TRecovery::None;
    if (!dbhold::TakeEditor(db)) return TRecovery::Busy;
    const dbhold::TStepHold hold(db, true);
    if (!hold) return TRecovery::Busy;
    return RecoverHeld(dbName, db);
}

bool TRollbackJournal::ReadThrough(const std::string& dbName, int dbFd, std::string& bytes, bool& applied) {
    applied = false;
    TFdCloser closer{-1};
    struct stat st {};
    bool hot = false;
    if (!OpenToRead(dbName, closer, st, hot)) return false;
    if (!hot) return true;
    const int fd = closer.Fd;
    struct stat db {};
    if (::fstat(dbFd, &db) != 0) return Fail(errno);
    if (!Trusted(st, &db)) return Fail(EPERM);
    TImage image;
    const int read = Parse(fd, image);
    if (read < 0) return true;
    if (read > 0) return false;
    const int fits = FitsFile(image, fd, bytes.size(), db.st_ino, FsTypeOf(dbFd),
                              [&bytes](uint64_t position, uint64_t length, uint8_t* out) {
                                  std::memcpy(out, bytes.data() + position, length);
                                  return true;
                              });
    if (fits < 0) return false;
    // A journal of another file: the file is read as it stands.
    if (fits == 0) return true;
    if (!ApplyToBytes(image, fd, bytes)) return false;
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
    TFdCloser closer{-1};
    struct stat st {};
    return OpenToRead(dbName, closer, st, hot);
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
    // what replaces the target.
    switch (Recover(target)) {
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
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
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
    // The journal holds the file's old bytes: it takes the file's mode, and its group where that
    // can be had (else it is not open to a group).
    struct stat now {};
    if (::fstat(fd, &now) == 0 && now.st_gid != db.st_gid && ::fchown(fd, static_cast<uid_t>(-1), db.st_gid) == 0)
        now.st_gid = db.st_gid;
    mode_t mode = db.st_mode & 0666;
    if (now.st_gid != db.st_gid) mode &= ~static_cast<mode_t>(0070);
    (void)::fchmod(fd, mode);
    uint8_t idle[kHeaderSize] = {};
    std::memcpy(idle, kMagic, 8);
    // Its name reaches the disk before the file first changes in its trust (Protect).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !fileio::PWrite(fd, idle, kHeaderSize, 0)) {
        const int why = fileio::LastError() ? fileio::LastError() : EBUSY;
        ::unlink(name.c_str());
        ::close(fd);
        fileio::SetLastError(why);
        return nullptr;
    }
    journal->fd_ = fd;
    journal->named_ = true;
    journal->nameOnDisk_ = false;
    return journal;
}

TRollbackJournal::~TRollbackJournal() {
    if (fd_ < 0) return;
    // A journal that still holds a unit stays for the next Open to roll back; an idle one goes
    // (its header is wiped on the disk, so a crash that brings it back does no harm), but only
    // while its name still leads to it. A released one is locked first, so that no other editor
    // removes it and puts its own at the name meanwhile.
    if (released_ && ::flock(fd_, LOCK_EX | LOCK_NB) == 0) released_ = false;
    if (named_ && !headerWritten_ && !released_) {
        struct stat own {};
        if (NameLeadsTo(name_, fd_, own)) ::unlink(name_.c_str());
    }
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
    return NameLeadsTo(name_, fd_, own) && KindOf(fd_, own) == TKind::Idle;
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

// The step's pieces: each write cut at the file's kPiece boundaries, with the checksum of the
// bytes it leaves there, and the range the step cuts off.
bool TRollbackJournal::AppendPieces(const std::vector<TRange>& writes, const TLayout& layout, uint64_t oldSize,
                                    uint64_t newSize) {
    static thread_local std::vector<uint8_t> record, bytes;
    uint64_t entries = 0;
    auto start = [&] {
        record.assign(kRecordHead + 8, 0);
        Store64(record.data() + kRecordHead, newSize);
        entries = 0;
    };
    auto flush = [&] {
        const uint64_t size = record.size() - kRecordHead;
        Store64(record.data(), kIntentTag);
        Store64(record.data() + 8, size);
        Store64(record.data() + 16, Hash64(RecordSeed(nonce_, kIntentTag, size), record.data() + kRecordHead, size));
        return Append(record.data(), record.size());
    };
    auto add = [&](uint64_t position, uint64_t length, uint64_t sum) {
        if (entries == kIntentEntries) {
            if (!flush()) return false;
            start();
        }
        uint8_t entry[24];
        Store64(entry, position);
        Store64(entry + 8, length);
        Store64(entry + 16, sum);
        record.insert(record.end(), entry, entry + 24);
        ++entries;
        return true;
    };
    start();
    for (const TRange& w : writes) {
        if (w.Length == 0) continue;
        bytes.resize(w.Length);
        if (!layout(w.Position, w.Length, bytes.data())) return false;
        const uint64_t end = w.Position + w.Length;
        for (uint64_t p = w.Position; p < end;) {
            const uint64_t q = std::min(end, (p / kPiece + 1) * kPiece);
            if (!add(p, q - p, Hash64(RecordSeed(nonce_, p, q - p), bytes.data() + (p - w.Position), q - p))) return false;
            p = q;
        }
    }
    if (bytes.capacity() > kSourceChunk) std::vector<uint8_t>().swap(bytes);
    if (newSize < oldSize && !add(newSize, (oldSize - newSize) | kCutBit, 0)) return false;
    return flush();
}

// Journals the original bytes of the ranges (as far as they lie within the length at Begin)
// that are not journaled yet. The ranges are sorted and merged first, so that a change of many
// small neighbouring places reads and journals them in a few large records.
bool TRollbackJournal::JournalRanges(int dbFd, const std::vector<TRange>& ranges) {
    std::vector<TRange> merged;
    merged.reserve(ranges.size());
    for (const TRange& r : ranges) {
        const uint64_t from = std::min(r.Position, length_), to = std::min(r.Position + r.Length, length_);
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

bool TRollbackJournal::Protect(int dbFd, const std::vector<TRange>& ranges, const std::vector<TWrite>& writes,
                               uint64_t oldSize, uint64_t newSize) {
    // Each write in parts of at most kSourceChunk bytes, cut at piece boundaries; a move's bytes
    // are read from their source, as they stand before the step.
    std::vector<TRange> parts;
    std::vector<const TWrite*> of;
    for (const TWrite& w : writes) {
        const uint64_t end = w.Position + w.Length;
        for (uint64_t at = w.Position; at < end;) {
            const uint64_t stop = std::min(end, std::max(at + 1, (at + kSourceChunk) / kPiece * kPiece));
            parts.push_back({at, stop - at});
            of.push_back(&w);
            at = stop;
        }
    }
    size_t next = 0;
    return Protect(dbFd, ranges, parts, oldSize, newSize, [&](uint64_t position, uint64_t length, uint8_t* out) {
        const TWrite& w = *of[next++];
        if (w.Data) {
            std::memcpy(out, w.Data + (position - w.Position), length);
            return true;
        }
        return ReadExactly(dbFd, w.From + (position - w.Position), length, out);
    });
}

bool TRollbackJournal::Protect(int dbFd, const std::vector<TRange>& ranges, const std::vector<TRange>& writes,
                               uint64_t oldSize, uint64_t newSize, const TLayout& layout) {
    if (!inUnit_ || fd_ < 0) return false;
    if (!headerWritten_ && !WriteHeader()) return false;
    if (!JournalRanges(dbFd, ranges)) return false;
    if (!AppendPieces(writes, layout, oldSize, newSize) || !WriteGathered()) return false;
    if (unsynced_) {
        if (!fileio::SyncData(fd_)) return false;
        unsynced_ = false;
    }
    if (!nameOnDisk_) {
        if (!fileio::SyncDirectory(ExtractFilePath(name_))) return false;
        nameOnDisk_ = true;
    }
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
// not hold the disk's room for the rest of the session.
void TRollbackJournal::Finish() {
    if (fd_ >= 0 && journalEnd_ > kKeepBytes) (void)fileio::Truncate(fd_, kHeaderSize);
    inUnit_ = false;
    headerWritten_ = false;
    headerOnDisk_ = false;
    gathered_.clear();
    journalEnd_ = 0;
    protected_.clear();
}

// Takes no unit lock: a reader that finds the header undoes the unit, one that finds it wiped
// (or torn) reads the file, which holds the whole unit by then; both read a unit whole.
bool TRollbackJournal::Commit(int dbFd) {
    if (!inUnit_) return true;
    if (headerWritten_ && (!fileio::SyncData(dbFd) || !WipeHeader())) return false;
    Finish();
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
    Finish();
    return true;
}
