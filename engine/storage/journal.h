#pragma once
// The rollback journal that makes in-place edits of a database file atomic.
//
// Before a unit of edits first overwrites a range of the file, the range's original bytes go
// to the journal beside the file (after a header with the file's original length), and the
// journal is forced to the disk. Then the file changes. At the end of the unit the file is
// forced to the disk and the journal's header wiped (and forced to the disk). A journal that
// holds a valid header when a file is opened belongs to a unit that never ended: the file is
// rolled back from it. Every record carries a checksum seeded by its unit's header, so a
// journal cut short by a crash yields only the records that were complete, which are the ones
// whose ranges may have changed (the file changes only after the records before the change
// are on the disk), and records left from an earlier unit never count.
//
// The journal is made when the list first changes its file and stays, locked, until the list
// lets the file go: a second opener (in this process or another) never rolls back a unit that
// is still running, and a unit costs no directory changes.
//
// Where no journal can be created beside the file (a directory that cannot be written), an
// anonymous temporary file takes its place: a failed write is still undone, but a crash is not.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TRollbackJournal {
public:
    struct TRange {
        uint64_t Position;
        uint64_t Length;
    };

    // The journal's name for a database file: beside the file that the name leads to, the
    // file's own name with "-journal", or a short hashed name where that would be too long.
    static std::string NameFor(const std::string& dbName);
    // The buffer that records and moves go through, reused by the thread.
    static std::vector<uint8_t>& Buffer();

    enum class TRecovery {
        None,        // no journal, or one that was never committed: nothing to do
        RolledBack,  // the file was put back as it was before the interrupted unit
        Busy,        // another list is editing the file right now
        Failed       // a journal must be rolled back, but the file could not be written
    };
    // Rolls the file back from a journal left by an interrupted unit, and removes the journal.
    static TRecovery Recover(const std::string& dbName);
    // The same into the file's bytes in memory, for a file that cannot be written; the journal
    // stays. False when the journal cannot be read.
    static bool RecoverInto(const std::string& dbName, std::string& bytes);

    explicit TRollbackJournal(const std::string& dbName);
    ~TRollbackJournal();
    TRollbackJournal(const TRollbackJournal&) = delete;
    TRollbackJournal& operator=(const TRollbackJournal&) = delete;

    // Starts a unit on the file, which is length bytes long now.
    void Begin(uint64_t length);
    bool InUnit() const { return inUnit_; }
    // Makes sure that the original bytes of the ranges (as far as they lie within the length at
    // Begin) are journaled and on the disk before the caller changes them; also when no range
    // is given, so that growth is cut back on a rollback. False when the journal fails.
    bool Protect(int dbFd, const std::vector<TRange>& ranges);
    // Forces the file to the disk and wipes the journal's header. False when that fails (the
    // caller then rolls back).
    bool Commit(int dbFd);
    // Puts the journaled bytes back, gives the file its old length and wipes the journal's header.
    // False when the file could not be put back; the journal then stays for the next Open.
    bool Rollback(int dbFd);

private:
    bool EnsureOpen();
    bool WriteHeader();
    bool Append(const void* data, size_t length);
    void Finish();
    bool WipeHeader();

    std::string dbName_;
    std::string name_;
    int fd_ = -1;
    bool named_ = false;  // a journal beside the file, not an anonymous one
    bool inUnit_ = false;
    bool headerWritten_ = false;
    bool unsynced_ = false;
    uint64_t nonce_ = 0;
    uint64_t length_ = 0;       // the file's length at Begin
    uint64_t journalEnd_ = 0;   // bytes written to the journal in this unit
    std::map<uint64_t, uint64_t> protected_;  // journaled ranges: start -> end
};
