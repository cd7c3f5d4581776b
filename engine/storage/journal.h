#pragma once
// The rollback journal that makes in-place edits of a database file atomic. (The holds that keep a
// second editor out and readers away from a unit half done are in filehold.h.) The writer's side
// is in journal.cpp, the records in journal_format, recovery and the trust rule in
// journal_recovery.cpp.
//
// A list that edits a file in file mode holds it from Open on (the editor hold) and keeps its
// journal beside it, locked, until it lets the file go. A list held in memory takes the hold and
// its journal only while it writes its changes back, as one unit. A new journal's idle header
// reaches the disk before a unit first uses it, so that no power loss leaves a file at the
// journal's name that is not known as ours.
//
// A unit changes the file in steps; before a step changes a range, the range's original bytes
// (whole 512-byte sectors) go to the journal, after a header with the file's original length and
// what identifies the file, together with what the step leaves in each sector it writes (a
// checksum of each state the sector passes through while the step's writes go to the page cache,
// and of that state cut at each length the file has had in the unit), and the journal is forced
// to the disk. Then the file changes. At the end of the unit the file is forced to the disk and
// the journal's header wiped (and forced to the disk).
//
// A journal whose header is valid belongs to a unit that never ended. It is rolled back only
// into a file that a power loss during the unit could have left, on a disk that writes 512-byte
// sectors whole: the file's length is one the unit gave it, and every sector the unit wrote
// holds its bytes from before the unit, one of the states the unit's steps recorded for it, or
// (past what the file held before) nothing. So a journal is never rolled back into another file
// at the name, a copy put back over the file, or a file edited through another of its names
// since; such a file and its journal are both left as they are, and a read-write Open refuses
// with a reason that names the journal. Every record carries a checksum seeded by its unit's
// header, so a journal cut short by a crash yields only the records that were complete, which
// are the ones whose ranges may have changed, and records left from an earlier unit never count.
// A step that gives the file a length inside a sector an earlier step of the unit wrote forces
// the file to the disk first, so that only that sector's present state can meet the new length.
//
// Each step of a unit, and a rollback, holds the file's unit lock; a reader takes it shared while
// it reads the file, and reads a unit in progress (or one a crash left) as its journal undoes
// it, in memory, writing nothing. A journal cut back after a large unit is cut under the lock.
//
// A journal is trusted (rolled back, or read through by readers) only when it is a regular file
// whose owner may write the table (so it holds nothing its owner could not have written into the
// table directly) and that no one may write who may not write the table. Anything else at the
// journal's name holds no change of this table: readers pass it by, and it is never applied.
//
// Where no journal can be created beside the file (a directory that cannot be written), an
// anonymous temporary file takes its place: a failed write is still undone, but a crash is not.
//
// Layout (little-endian): a 48-byte header: "GWJRNL03", nonce, original length, inode, file
// system type, Checksum(nonce, the 40 bytes before); an idle journal keeps the magic and zeros.
// Then records of a 24-byte head (word, payload size, Checksum(RecordSeed(nonce, word, size),
// payload)) and the payload: the original bytes at position word, or, for word kIntentTag, a
// step's states: its new length (with kLastOfStep on the step's last such record), the longest
// length it gives the file, then entries of a sector-aligned position, a length and one checksum
// per 512 bytes of it (Checksum(RecordSeed(nonce, sector, bytes), the sector's bytes)), or a
// length with kCutBit and no checksums for a range the step cuts off. A step counts, old bytes
// and states, only once its last record is read: the file never changed in a step whose records
// the journal does not hold whole, so a journal cut short in the middle of one never puts back
// what the file holds there, whoever wrote it since.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/filehold.h"

class TRollbackJournal {
public:
    struct TRange {
        uint64_t Position;
        uint64_t Length;
    };
    static constexpr uint64_t kIntentTag = uint64_t{1} << 63;
    static constexpr uint64_t kCutBit = uint64_t{1} << 63;
    static constexpr uint64_t kLastOfStep = uint64_t{1} << 63;
    // The grain of the disk: a power loss leaves each sector of this many bytes whole, old or new.
    static constexpr uint64_t kSector = 512;
    // The checksum of the journal's headers, records and pieces.
    static uint64_t Checksum(uint64_t seed, const void* data, size_t length);
    static uint64_t RecordSeed(uint64_t nonce, uint64_t word, uint64_t length);

    // The journal's name for a database file: beside the file that the name leads to, the
    // file's own name with "-journal", or a short hashed name where that would be too long.
    static std::string NameFor(const std::string& dbName);
    // The buffer that records and moves go through, reused by the thread.
    static std::vector<uint8_t>& Buffer();

    enum class TRecovery {
        None,        // nothing to roll back (an idle journal of ours is gone; what is no journal stays)
        RolledBack,  // the file was put back as it was before the interrupted unit
        Busy,        // another list is editing the file right now
        Unfit,       // the journal of an interrupted unit stands, but the file is no state that unit
                     // could have left: both stay as they are (the reason names the journal)
        Untrusted,   // something stands at the journal's name that holds no change of this table
                     // (see the trust rule above): never applied, left as it is
        Failed       // a journal could not be read or applied (reason in fileio)
    };
    // For a writer: settles what an interrupted unit left beside the file: a trusted journal is
    // applied when the file is one its unit could have left and the journal can be settled (its
    // header wiped) after; a journal beside a missing file goes when it is this user's. A file
    // that this user cannot write is left alone (None): readers undo its journal in memory.
    // discardUnfit: a journal that the file does not fit goes too (the caller replaces the file
    // as a whole, by the user's choice).
    static TRecovery Recover(const std::string& dbName, bool discardUnfit = false);
    // The same for a list that holds the file (editor hold and unit lock taken) through dbFd.
    static TRecovery RecoverHeld(const std::string& dbName, int dbFd, bool discardUnfit = false);
    // For a reader holding the shared unit lock on dbFd, whose bytes it has read: applies a
    // trusted journal of a unit in progress or interrupted to the bytes when they fit it, writing
    // nothing. False, with the reason, when such a journal stands but cannot be read.
    static bool ReadThrough(const std::string& dbName, int dbFd, std::string& bytes, bool& applied);
    // Whether a trusted journal with a valid header stands beside the file. False, with the
    // reason, only when what stands there cannot be looked at.
    static bool FindUnit(const std::string& dbName, bool& hot);
    static bool HasUnit(const std::string& dbName);
    // Whether a whole-file write may replace target: not a file that a list edits in file mode,
    // nor a live journal; a journal left hot beside target is settled first (rolled back where the
    // file fits it, else discarded). Installed as the whole-file writer's replace check. False
    // with the reason.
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
    // Before a step of the unit: makes sure that the original bytes of the ranges' sectors (as
    // far as they lie within the length at Begin) are journaled, with the states that the writes
    // leave in the sectors they touch and what the step cuts off (the file ends at newSize after
    // the step), all on the disk before the caller changes the file. The writes are given in the
    // order the caller makes them, after one another and then a cut to newSize where that is
    // shorter; layout(position, length, out) fills out with what the step leaves at one of the
    // writes, asked for each write whole and in their order. Also when no range is given, so that
    // growth is cut back on a rollback. False when the journal fails.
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
    bool AppendStates(int dbFd, const std::vector<TRange>& writes, const TLayout& layout, uint64_t oldSize,
                      uint64_t newSize, const std::vector<uint64_t>& stepLengths, uint64_t longest);
    bool TouchesEarlierStep(uint64_t sector) const;
    void Finish(int dbFd);
    bool WipeHeader();

    std::string dbName_;
    std::string name_;
    int fd_ = -1;
    bool named_ = false;  // a journal beside the file, not an anonymous one
    bool nameOnDisk_ = true;  // its directory entry has been forced to the disk
    bool idleOnDisk_ = true;  // its idle header has been forced to the disk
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
    std::vector<uint64_t> lengths_;  // the lengths the file has had in the unit, sorted
    std::vector<uint8_t> gathered_;  // small records not yet written, from gatheredAt_ on
    uint64_t gatheredAt_ = 0;
};
