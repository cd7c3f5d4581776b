#pragma once
// The journal's format, shared by the files of the journal: its header and records, what stands at
// a journal's name and what kind of journal it is, the unit a hot journal holds as read from its
// file, and how its old bytes are put back. For the journal's own files only; everything else goes
// through journal.h.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

#include "engine/storage/journal.h"

struct stat;

namespace journalformat {

// The header's magic: "GWJRNL" and the version.
inline constexpr char kMagic[8] = {'G', 'W', 'J', 'R', 'N', 'L', '0', '3'};
// The bytes that every version's journal begins with.
inline constexpr size_t kFamily = 6;
inline constexpr uint64_t kHeaderSize = 48;
inline constexpr uint64_t kRecordHead = 24;
// Ranges are journaled in records of at most this many bytes.
inline constexpr uint64_t kBlock = 4 << 20;
// The largest record of a step's states, and the most sectors one entry of it covers.
inline constexpr uint64_t kStatesRecord = 1 << 20;
inline constexpr uint64_t kRunSectors = 4096;
// A layout buffer larger than this is given back after the step.
inline constexpr uint64_t kSourceChunk = 1 << 20;
// Records shorter than this are gathered and written to the journal in one call.
inline constexpr uint64_t kGather = 256 << 10;
// A journal longer than this after a unit is cut back to its header.
inline constexpr uint64_t kKeepBytes = 16 << 20;

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// The disk's sectors: where one begins and ends, and how many a length covers.
inline constexpr uint64_t kSector = TRollbackJournal::kSector;
inline uint64_t SectorOf(uint64_t at) { return at / kSector * kSector; }
inline uint64_t SectorEnd(uint64_t at) { return (at + kSector - 1) / kSector * kSector; }
inline uint64_t SumsFor(uint64_t length) { return (length + kSector - 1) / kSector; }

struct TFdCloser {
    int Fd;
    ~TFdCloser() {
        if (Fd >= 0) ::close(Fd);
    }
};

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

// A fast 64-bit checksum (four lanes of multiply-rotate rounds): it tells a record that was
// written whole from one cut short or left over from another unit.
uint64_t Hash64(uint64_t seed, const uint8_t* p, size_t n);

// Sets the reason and answers False.
bool Fail(int error);

// The type of the file system that holds fd, 0 when it cannot be told.
uint64_t FsTypeOf(int fd);

// File systems whose inode numbers stay with a file across mounts and reboots: there, a file
// of another inode is another file. Elsewhere (FAT, many FUSE file systems) the numbers are made
// up at each mount, and only the bytes tell.
bool StableInodes(uint64_t type);

// Whether a header read from a journal holds a unit (its checksum whole).
bool HotHeader(const uint8_t* h);

// What kind of file stands open as fd, of status st, at a journal's name.
TKind KindOf(int fd, const struct stat& st);

// Reads a hot journal's unit: the steps whose records it holds whole, up to its first incomplete
// record. -1: no valid header; 0: read; 1: the journal could not be read.
int Parse(int fd, TImage& image);

// The bytes [position, position + length) held before the unit: journaled below the original
// length, nothing (zeros) above it. False when the journal does not cover them, or cannot be read.
bool OldBytes(const std::vector<TOldRecord>& sorted, int journalFd, uint64_t originalLength, uint64_t position,
              uint64_t length, std::vector<uint8_t>& out);

// Opens what stands at a journal's name without following a link and without blocking (a FIFO
// or a device there must not stop the caller). -1 with errno when nothing can be opened.
int OpenJournalFile(const std::string& name, bool writable, struct stat& st);

// A link planted at the journal's name (O_NOFOLLOW's ELOOP), or a name that leads through one.
bool LinkAtName(int error);

// Whether fd was opened for reading and writing.
bool Writable(int fd);

// Removes the journal at name when the name (not followed) still leads to the file open as fd.
bool RemoveIfSame(const std::string& name, int fd);

// Reads length bytes at position, all of them; False (EIO when no other reason) otherwise.
bool ReadExactly(int fd, uint64_t position, uint64_t length, uint8_t* out);

// Puts the journaled bytes back; the file is never made longer than its original length. What
// the unit added past that length goes first: the sector the length ends in then holds zeros past
// it once its old bytes are back, so that a rollback cut short leaves every sector whole, as the
// unit or the rollback left it, and never needs room past the original length.
bool ApplyToFile(const TImage& j, int journalFd, int dbFd, bool exactLength);

// The same for a reader's copy of the file's bytes, in memory.
bool ApplyToBytes(const TImage& j, int journalFd, std::string& bytes);

// Fails with the reason that names a journal of another version of this program.
bool FailAnother(const std::string& name);

}  // namespace journalformat
