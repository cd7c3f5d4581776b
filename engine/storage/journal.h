#pragma once
// The rollback journal that makes in-place edits of a database file atomic, and the holds on the
// file that keep a second editor out and readers away from a unit half done.
//
// A list that edits a file in file mode holds it from Open on (the editor hold) and keeps its
// journal beside it, locked, until it lets the file go. A list held in memory takes the hold and
// its journal only while it writes its changes back, as one unit. A unit changes the file in steps; before
// a step changes a range, the range's original bytes go to the journal (after a header with the
// file's original length and what identifies the file), together with a checksum of what each
// piece of the file will hold after the step, and the journal is forced to the disk. Then the
// file changes. At the end of the unit the file is forced to the disk and the journal's header
// wiped (and forced to the disk). A journal whose header is valid belongs to a unit that never
// ended: the file is rolled back from it, but only when the file is one that the unit could have
// left (each checked piece holds its old bytes or the ones the step wrote), so that a journal
// is never rolled back into another file that now has the name. Every record carries a checksum
// seeded by its unit's header, so a journal cut short by a crash yields only the records that
// were complete, which are the ones whose ranges may have changed, and records left from an
// earlier unit never count.
//
// Each step of a unit, and a rollback, holds the file's unit lock; a reader takes it shared while
// it reads the file, and reads a unit in progress (or one a crash left) as its journal undoes
// it, in memory, writing nothing.
//
// Where no journal can be created beside the file (a directory that cannot be written), an
// anonymous temporary file takes its place: a failed write is still undone, but a crash is not.
//
// Layout (little-endian): a 48-byte header: "GWJRNL02", nonce, original length, inode, file
// system type, Checksum(nonce, the 40 bytes before); an idle journal keeps the magic and zeros.
// Then records of a 24-byte head (word, payload size, Checksum(RecordSeed(nonce, word, size),
// payload)) and the payload: the original bytes at position word, or, for word kIntentTag, a
// step's new file length and its pieces (position, length, Checksum(RecordSeed(nonce, position,
// length), the bytes after the step)), a length with kCutBit marking a range the step cuts off.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Open file description locks on a database file: they hold across processes and between two
// opens in one process, and go with the descriptor.
namespace dbhold {

// The editor's hold, for as long as a list edits the file in file mode. False with EBUSY when
// another list holds it.
bool TakeEditor(int fd);
// Whether a list (of this process or another) edits the file in file mode.
bool HeldByEditor(int fd);
bool HeldByEditor(const std::string& name);

// The unit lock for one step of a unit (exclusive) or one read of the file (shared), waited for
// a bounded time: False then with EBUSY. Released by the destructor.
class TStepHold {
public:
    TStepHold(int fd, bool exclusive);
    ~TStepHold();
    TStepHold(const TStepHold&) = delete;
    TStepHold& operator=(const TStepHold&) = delete;
    explicit operator bool() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

}  // namespace dbhold

class TRollbackJournal {
public:
    struct TRange {
        uint64_t Position;
        uint64_t Length;
    };
    // One write of a step: Length bytes at Position, from Data, or, when Data is null, the
    // file's bytes at From as they stand before the step (a move).
    struct TWrite {
        uint64_t Position;
        uint64_t Length;
        const uint8_t* Data;
        uint64_t From;
    };

    static constexpr uint64_t kIntentTag = uint64_t{1} << 63;
    static constexpr uint64_t kCutBit = uint64_t{1} << 63;
    static constexpr uint64_t kPiece = 4096;  // pieces are aligned to this many bytes of the file
    // The checksum of the journal's headers, records and pieces.
    static uint64_t Checksum(uint64_t seed, const void* data, size_t length);
    static uint64_t RecordSeed(uint64_t nonce, uint64_t word, uint64_t length);

    // The journal's name for a database file: beside the file that the name leads to, the
    // file's own name with "-journal", or a short hashed name where that would be too long.
    static std::string NameFor(const std::string& dbName);
    // The buffer that records and moves go through, reused by the thread.
    static std::vector<uint8_t>& Buffer();

    enum class TRecovery {
        None,        // nothing to roll back (an idle journal of ours, or one of another file, is gone)
        RolledBack,  // the file was put back as it was before the interrupted unit
        Busy,        // another list is editing the file right now
        Failed       // a journal stands that cannot be trusted, read or applied (reason in fileio)
    };
    // For a writer: settles what an interrupted unit left beside the file. A journal is applied
    // only when it is a regular file (opened without following a link or blocking), owned by the
    // file's owner or the user and writable by no one the file is not writable by, and only when
    // the file is one its unit could have left; a journal of another file goes. A file that this
    // user cannot write is left alone (None): readers undo its journal in memory.
    static TRecovery Recover(const std::string& dbName);
    // The same for a list that holds the file (editor hold and unit lock taken) through dbFd.
    static TRecovery RecoverHeld(const std::string& dbName, int dbFd);
    // For a reader holding the shared unit lock on dbFd, whose bytes it has read: applies a
    // journal of a unit in progress or interrupted to the bytes, writing nothing. False, with the
    // reason, when such a journal stands but cannot be trusted or read.
    static bool ReadThrough(const std::string& dbName, int dbFd, std::string& bytes, bool& applied);
    // Whether a journal with a valid header stands beside the file.
    static bool HasUnit(const std::string& dbName);
    // The same for a reader, which is refused (False, EPERM) where a link, a FIFO or any other
    // file that is not a regular one stands at the journal's name.
    static bool FindUnit(const std::string& dbName, bool& hot);
    // Whether a whole-file write may replace target: not a file that a list edits in file mode,
    // nor a live journal; a journal left hot beside target is settled first. Installed as the
    // whole-file writer's replace check. False with the reason.
    static bool MayReplace(const std::string& target);

    // The journal of a file that the caller holds as its editor through dbFd: a journal of ours
    // left idle at the name goes, anything else there stays and refuses (EPERM for another user's
    // file or one that is no regular file, EEXIST for one of this user's, EBUSY for a live one);
    // the journal is created exclusively, with the file's mode. Null with the reason on failure.
    static std::unique_ptr<TRollbackJournal> Create(const std::string& dbName, int dbFd);
    ~TRollbackJournal();
    TRollbackJournal(const TRollbackJournal&) = delete;
    TRollbackJournal& operator=(const TRollbackJournal&) = delete;

    // Starts a unit on the file, which is length bytes long now.
    void Begin(uint64_t length);
    bool InUnit() const { return inUnit_; }
    // Whether the unit has begun to change the file (its header is in the journal).
    bool Started() const { return headerWritten_; }
    // Before a step of the unit: makes sure that the original bytes of the ranges (as far as they
    // lie within the length at Begin) are journaled, with the pieces the writes leave and what the
    // step cuts off (oldSize to newSize), all on the disk before the caller changes the file.
    // Also when no range is given, so that growth is cut back on a rollback. False when the
    // journal fails.
    bool Protect(int dbFd, const std::vector<TRange>& ranges, const std::vector<TWrite>& writes, uint64_t oldSize,
                 uint64_t newSize);
    // The same for writes whose bytes the caller lays out: layout(position, length, out) fills out
    // with what the step leaves at one of the writes, asked for each write whole and in their order.
    using TLayout = std::function<bool(uint64_t position, uint64_t length, uint8_t* out)>;
    bool Protect(int dbFd, const std::vector<TRange>& ranges, const std::vector<TRange>& writes, uint64_t oldSize,
                 uint64_t newSize, const TLayout& layout);
    // Forces the file to the disk and wipes the journal's header. False when that fails (the
    // caller then rolls back).
    bool Commit(int dbFd);
    // Puts the journaled bytes back, gives the file its old length and wipes the journal's header.
    // False when the file could not be put back; the journal then stays for the next Open.
    bool Rollback(int dbFd);

    // A list that holds the file only while it writes it (one held in memory) may keep its idle
    // journal between write-backs: Release lets go of it, so that another editor of this user may
    // remove it and take the file; Reclaim takes it back for the file that the caller now holds
    // through dbFd. False when it is gone, replaced, taken by another or made for another file:
    // the caller makes a new one then.
    void Release();
    bool Reclaim(int dbFd);

private:
    explicit TRollbackJournal(const std::string& dbName) : dbName_(dbName) {}
    bool WriteHeader();
    bool Append(const void* data, size_t length);
    bool WriteGathered();
    bool JournalRanges(int dbFd, const std::vector<TRange>& ranges);
    bool AppendPieces(const std::vector<TRange>& writes, const TLayout& layout, uint64_t oldSize, uint64_t newSize);
    void Finish();
    bool WipeHeader();

    std::string dbName_;
    std::string name_;
    int fd_ = -1;
    bool named_ = false;  // a journal beside the file, not an anonymous one
    bool nameOnDisk_ = true;  // its directory entry has been forced to the disk
    bool released_ = false;   // idle and not locked: another editor may remove it
    bool inUnit_ = false;
    bool headerWritten_ = false;
    bool headerOnDisk_ = false;  // the unit's header has reached the journal file
    bool unsynced_ = false;
    uint64_t nonce_ = 0;
    uint64_t inode_ = 0;        // the file's identity, for the header
    uint64_t fsType_ = 0;
    uint64_t length_ = 0;       // the file's length at Begin
    uint64_t journalEnd_ = 0;   // bytes written to the journal in this unit
    std::map<uint64_t, uint64_t> protected_;  // journaled ranges: start -> end
    std::vector<uint8_t> gathered_;  // small records not yet written, from gatheredAt_ on
    uint64_t gatheredAt_ = 0;
};
