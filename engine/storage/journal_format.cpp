// The journal's format: checksums, names, the kinds of what stands at a journal's name, the
// reading of a hot journal's unit (the steps whose records it holds whole) and the putting back of
// its old bytes, in the file or in a reader's copy of it.
#include "engine/storage/journal_format.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include "platform/fileio.h"
#include "platform/sysutils.h"

namespace journalformat {
namespace {

constexpr uint64_t P1 = 0x9E3779B185EBCA87ULL;

constexpr uint64_t P2 = 0xC2B2AE3D27D4EB4FULL;

constexpr uint64_t P3 = 0x165667B19E3779F9ULL;

uint64_t Rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

uint64_t Round(uint64_t acc, uint64_t w) { return Rotl(acc + w * P2, 31) * P1; }

std::string Hex64(uint64_t v) {
    static const char digits[] = "0123456789abcdef";
    std::string s(16, '0');
    for (int i = 15; i >= 0; --i, v >>= 4) s[i] = digits[v & 15];
    return s;
}

}  // namespace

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


bool Fail(int error) {
    fileio::SetLastError(error);
    return false;
}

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

namespace {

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

}  // namespace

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

bool FailAnother(const std::string& name) {
    fileio::SetLastError(EUCLEAN, "the journal " + name +
                                      " was left by another version of this program; move it away to edit the table");
    return false;
}

}  // namespace journalformat

using namespace journalformat;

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
