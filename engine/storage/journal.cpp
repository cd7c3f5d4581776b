#include "engine/storage/journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fileio.h"
#include "platform/sysutils.h"

namespace {

constexpr char kMagic[8] = {'G', 'W', 'J', 'R', 'N', 'L', '0', '1'};
constexpr uint64_t kHeaderSize = 32;
constexpr uint64_t kRecordHead = 24;
// Ranges are journaled in records of at most this many bytes.
constexpr uint64_t kBlock = 4 << 20;
// A journal longer than this after a unit is cut back to nothing.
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

uint64_t RecordSeed(uint64_t nonce, uint64_t position, uint64_t length) {
    return nonce ^ (position * P1) ^ Rotl(length * P2, 17);
}

// Reads the journal's header and calls apply(position, data, length) for each complete record
// in order. -1: no valid header (nothing to roll back); 0: done; 1: the journal could not be read.
template <class F>
int ReadJournal(int fd, uint64_t& length, F apply) {
    uint8_t header[kHeaderSize];
    if (fileio::PRead(fd, header, kHeaderSize, 0) != static_cast<int64_t>(kHeaderSize)) return -1;
    if (std::memcmp(header, kMagic, 8) != 0) return -1;
    const uint64_t nonce = Load64(header + 8);
    if (Hash64(nonce, header, 24) != Load64(header + 24)) return -1;
    length = Load64(header + 16);
    std::vector<uint8_t>& buffer = TRollbackJournal::Buffer();
    uint64_t at = kHeaderSize;
    for (;;) {
        uint8_t head[kRecordHead];
        const int64_t got = fileio::PRead(fd, head, kRecordHead, at);
        if (got < 0) return 1;
        if (got < static_cast<int64_t>(kRecordHead)) return 0;
        const uint64_t position = Load64(head), size = Load64(head + 8), sum = Load64(head + 16);
        if (size > kBlock || position > length || size > length - position) return 0;
        buffer.resize(size);
        const int64_t data = fileio::PRead(fd, buffer.data(), size, at + kRecordHead);
        if (data < 0) return 1;
        if (data < static_cast<int64_t>(size)) return 0;
        if (Hash64(RecordSeed(nonce, position, size), buffer.data(), size) != sum) return 0;
        if (!apply(position, buffer.data(), size)) return 1;
        at += kRecordHead + size;
    }
}

std::string Hex64(uint64_t v) {
    static const char digits[] = "0123456789abcdef";
    std::string s(16, '0');
    for (int i = 15; i >= 0; --i, v >>= 4) s[i] = digits[v & 15];
    return s;
}

// Opens the journal for a rollback and takes its lock; -1 with busy set when another holds it.
int OpenForRecovery(const std::string& name, bool& busy, bool writable) {
    busy = false;
    const int fd = ::open(name.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        busy = true;
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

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

TRollbackJournal::TRecovery TRollbackJournal::Recover(const std::string& dbName) {
    if (dbName.empty() || dbName.find('\0') != std::string::npos) return TRecovery::None;
    const std::string name = NameFor(dbName);
    bool busy = false;
    int fd = OpenForRecovery(name, busy, true);
    if (fd < 0 && !busy && errno != ENOENT) fd = OpenForRecovery(name, busy, false);
    if (busy) return TRecovery::Busy;
    if (fd < 0) return errno == ENOENT ? TRecovery::None : TRecovery::Failed;
    uint64_t length = 0;
    const int db = ::open(dbName.c_str(), O_RDWR | O_CLOEXEC);
    TRecovery result = TRecovery::Failed;
    const int read = ReadJournal(fd, length, [&](uint64_t position, const uint8_t* data, uint64_t size) {
        return db >= 0 && fileio::PWrite(db, data, size, position);
    });
    if (read < 0) {
        // Never committed: the file was not touched.
        fileio::Remove(name);
        result = TRecovery::None;
    } else if (read == 0 && db >= 0 && fileio::Truncate(db, length) && fileio::Sync(db)) {
        // The journal is emptied on the disk before it goes, so that it cannot come back hot.
        if (fileio::Truncate(fd, 0) && fileio::Sync(fd)) fileio::Remove(name);
        result = TRecovery::RolledBack;
    }
    if (db >= 0) ::close(db);
    ::close(fd);
    return result;
}

bool TRollbackJournal::RecoverInto(const std::string& dbName, std::string& bytes) {
    bool busy = false;
    const int fd = OpenForRecovery(NameFor(dbName), busy, false);
    if (fd < 0) return busy ? false : errno == ENOENT;
    uint64_t length = 0;
    std::string out = bytes;
    const int read = ReadJournal(fd, length, [&](uint64_t position, const uint8_t* data, uint64_t size) {
        if (out.size() < position + size) out.resize(position + size);
        std::memcpy(out.data() + position, data, size);
        return true;
    });
    ::close(fd);
    if (read > 0) return false;
    if (read == 0) {
        out.resize(length);
        bytes.swap(out);
    }
    return true;
}

TRollbackJournal::TRollbackJournal(const std::string& dbName) : dbName_(dbName) {}

std::vector<uint8_t>& TRollbackJournal::Buffer() {
    // Kept for the thread: fresh memory of this size costs more to touch than to copy.
    static thread_local std::vector<uint8_t> buffer;
    return buffer;
}

TRollbackJournal::~TRollbackJournal() {
    if (fd_ < 0) return;
    // A journal that still holds a unit stays for the next Open to roll back; an idle one
    // goes (its header is wiped on the disk, so a crash that brings it back does no harm).
    if (named_ && !headerWritten_) ::unlink(name_.c_str());
    ::close(fd_);
}

bool TRollbackJournal::EnsureOpen() {
    if (fd_ >= 0) return true;
    name_ = NameFor(dbName_);
    mode_t mode = 0600;
    struct stat st {};
    if (::stat(dbName_.c_str(), &st) == 0) mode = st.st_mode & 0666;
    bool created = true;
    int fd = ::open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = ::open(name_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    }
    named_ = fd >= 0;
    if (fd < 0) {
        if (errno != EACCES && errno != EPERM && errno != EROFS) {
            fileio::SetLastError(errno);
            return false;
        }
        // No journal can stand beside the file: an anonymous one still undoes failed writes.
        std::string tmpl = "/tmp/gridwell-journal-XXXXXX";
        if (const char* t = std::getenv("TMPDIR"); t && *t) tmpl = std::string(t) + "/gridwell-journal-XXXXXX";
        fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
        if (fd < 0) {
            fileio::SetLastError(errno);
            return false;
        }
        ::unlink(tmpl.c_str());
        created = false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        fileio::SetLastError(EBUSY);
        return false;
    }
    if (!created && named_) {
        uint64_t length = 0;
        if (ReadJournal(fd, length, [](uint64_t, const uint8_t*, uint64_t) { return true; }) >= 0) {
            // A unit that nobody rolled back: never write over it.
            ::close(fd);
                fileio::SetLastError(EBUSY);
            return false;
        }
        if (!fileio::Truncate(fd, 0)) {
            ::close(fd);
            return false;
        }
    }
    // The journal's name must be on the disk before the file changes in its trust.
    if (created && !fileio::SyncDirectory(ExtractFilePath(name_))) {
        ::close(fd);
        fileio::Remove(name_);
        return false;
    }
    fd_ = fd;
    return true;
}

void TRollbackJournal::Begin(uint64_t length) {
    inUnit_ = true;
    headerWritten_ = false;
    unsynced_ = false;
    length_ = length;
    journalEnd_ = 0;
    protected_.clear();
}

bool TRollbackJournal::Append(const void* data, size_t length) {
    if (!fileio::PWrite(fd_, data, length, journalEnd_)) return false;
    journalEnd_ += length;
    unsynced_ = true;
    return true;
}

bool TRollbackJournal::WriteHeader() {
    static thread_local std::mt19937_64 random{std::random_device{}() ^ static_cast<uint64_t>(::getpid())};
    nonce_ = random();
    uint8_t header[kHeaderSize];
    std::memcpy(header, kMagic, 8);
    Store64(header + 8, nonce_);
    Store64(header + 16, length_);
    Store64(header + 24, Hash64(nonce_, header, 24));
    journalEnd_ = 0;
    if (!Append(header, kHeaderSize)) return false;
    headerWritten_ = true;
    return true;
}

bool TRollbackJournal::Protect(int dbFd, const std::vector<TRange>& ranges) {
    if (!inUnit_ || !EnsureOpen()) return false;
    if (!headerWritten_ && !WriteHeader()) return false;
    std::vector<uint8_t>& buffer = Buffer();
    for (const TRange& range : ranges) {
        uint64_t from = std::min(range.Position, length_);
        const uint64_t to = std::min(range.Position + range.Length, length_);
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
                if (fileio::PRead(dbFd, buffer.data() + kRecordHead, n, at) != static_cast<int64_t>(n)) {
                    if (fileio::LastError() == 0) fileio::SetLastError(EIO);
                    return false;
                }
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
    if (unsynced_) {
        if (!fileio::SyncData(fd_)) return false;
        unsynced_ = false;
    }
    return true;
}

// False, with the header whole, when it could not be wiped. Once it is, the unit is over
// whatever happens: a flush that fails then can at worst bring the unit back for a rollback
// to the state before it after a crash.
bool TRollbackJournal::WipeHeader() {
    static const uint8_t zeros[kHeaderSize] = {};
    if (!fileio::PWrite(fd_, zeros, kHeaderSize, 0)) return false;
    (void)fileio::SyncData(fd_);
    return true;
}

// Ends the unit's use of the journal. A journal that grew large is cut back, so that it does
// not hold the disk's room for the rest of the session.
void TRollbackJournal::Finish() {
    if (fd_ >= 0 && journalEnd_ > kKeepBytes) (void)fileio::Truncate(fd_, 0);
    inUnit_ = false;
    headerWritten_ = false;
    journalEnd_ = 0;
    protected_.clear();
}

bool TRollbackJournal::Commit(int dbFd) {
    if (!inUnit_) return true;
    if (headerWritten_ && (!fileio::SyncData(dbFd) || !WipeHeader())) return false;
    Finish();
    return true;
}

bool TRollbackJournal::Rollback(int dbFd) {
    if (!inUnit_) return true;
    if (headerWritten_) {
        uint64_t length = 0;
        const int read = ReadJournal(fd_, length, [&](uint64_t position, const uint8_t* data, uint64_t size) {
            return fileio::PWrite(dbFd, data, size, position);
        });
        if (read != 0 || !fileio::Truncate(dbFd, length_) || !fileio::SyncData(dbFd)) return false;
        // The file is back. A header that cannot be wiped would only put the same bytes back
        // once more at the next Open.
        (void)WipeHeader();
    }
    Finish();
    return true;
}
