#pragma once
// TVIRTUALLIST: an ordered list of variable-size byte items kept end to end in one stream,
// with a table of their sizes. Written out it is the database file: a 32-bit count, the
// 32-bit item sizes, then the item bytes (little-endian, nothing else).
//
// The stream is a memory stream (memory mode: the file is written by Flush) or the open
// database file itself (file mode: item changes go to the file at once, the size header only
// on Flush). A memory-mode Flush writes only what changed, in place and under the same journal
// as file mode, while the file is as the list last left it; otherwise (a first save, a file that
// another program changed or replaced) it writes the whole file, atomically. Every public operation takes the list's re-entrant lock and gives
// a failure result instead of raising.
//
// A list that edits a file in file mode holds it from Open on: a second such Open, in this
// process or another, fails at once with EBUSY, and whole-file writes refuse to replace the file.
// A list held in memory holds its file in the same way, but only while it writes it back.
// A unit that finds the file changed or replaced by another program since the list last left it
// fails with ESTALE and writes nothing, and so does a write-back that has nothing left to write.
// In file mode every read fails with ESTALE, too, once another program has written the file (its
// length or times moved): the size table no longer describes the bytes, and nothing is read
// through it. A reader never sees a unit half done.
//
// Every change is atomic: in file mode each public operation, or each unit of operations
// (BeginUnit .. CommitUnit, see TListUnit), reaches the file wholly or not at all, also when
// the program is killed or the disk is full, through a rollback journal beside the file
// (engine/storage/journal.h); in memory mode the same holds for each write-back. A write that
// fails rolls its unit back in both modes, and the operation answers False.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/chunkedbytes.h"
#include "engine/storage/journal.h"
#include "engine/storage/sizetable.h"
#include "engine/storage/streamdelta.h"
#include "platform/classes.h"
#include "platform/syncobjs.h"

struct stat;
struct TStepSplices;

class TVIRTUALLIST {
public:
    // A stream never grows beyond this many bytes, so that every position fits 32 bits.
    static constexpr uint64_t MaxStreamSize = 0x7FFFFFFF;

    // Memory mode, an empty memory stream, not read-only, no file name, no items.
    TVIRTUALLIST();
    ~TVIRTUALLIST();
    TVIRTUALLIST(const TVIRTUALLIST&) = delete;
    TVIRTUALLIST& operator=(const TVIRTUALLIST&) = delete;

    // --- life of the list ---------------------------------------------------------------
    // Reads the list from the file in the current mode. A missing file or one shorter than
    // 4 bytes opens as an empty list. Sizes that reach past the end of the file are taken as
    // cut at it: the item that reaches past the end holds what the file has of it, every
    // later one is empty, and the file keeps its header until the next write-back. A count
    // or size table longer than the file gives False and an empty list without file name.
    bool Open(const std::string& fileName, bool readOnly);
    // Deletes the file and starts an empty list under that name; '' switches to memory mode.
    bool New(const std::string& fileName);
    // Writes the size header and, in memory mode, what changed since the file was last written
    // (in place, under the journal, holding the file as its editor meanwhile), or the whole file
    // (atomically: temporary file, flushed to disk, renamed) where that is needed or costs less;
    // to another name, the whole file. '' means the list's own file.
    bool Flush(const std::string& fileName);
    // Switches between memory mode (True) and file mode (False) through Flush and Open.
    bool SetInMemory(bool inMemory);
    // Drops every item and empties the stream; name, mode and read-only flag stay.
    void CLEAR();
    // Replaces the list by the memory-block form (count, sizes, bytes) of the given length.
    // Returns the number of bytes taken, 0 when the block is damaged or short.
    int32_t LoadFromMemory(const uint8_t* block, size_t length);
    // Writes the memory-block form into block (resized to fit). Returns its length, 0 on failure.
    int32_t SaveToMemory(std::vector<uint8_t>& block);
    // Length of the memory-block form (4 for an empty list; 0 when the list has no stream).
    uint32_t GetMemorySize();

    std::string GetFileName();
    // Directory of the file with a trailing path delimiter, or ''.
    std::string GetFileDirectory();
    // Size of item index; 0 when there is no such item.
    uint32_t GetItemSize(uint32_t index);
    uint32_t GetCOUNT();

    // The mode a list without a file opens its next file in (Open, New), so that a table can
    // be opened straight into file mode without reading the whole file. False, and nothing
    // changed, for a list that has a file name.
    bool SetOpenMode(bool inMemory);

    // A list that edits its file in file mode may let go of it for another list to open it
    // (its hold and journal go; the file stays open, and the list takes no call meanwhile),
    // and takes it back once that list is gone: Edited, holding it again as before; where its
    // file is no longer the one its name leads to, or is no longer as the list left it, it
    // keeps its items in memory without a file (InMemory) while they can be read, else it is
    // left without a stream (Lost). LetGoOfFile is False, and nothing changed, for a list that
    // does not edit its file.
    enum class TTakenBack { Edited, InMemory, Lost };
    bool LetGoOfFile();
    TTakenBack TakeFileBack();

    // --- units ----------------------------------------------------------------------------
    // Groups the operations until the matching CommitUnit into one unit: the list and its file
    // end either as before BeginUnit or with every operation of the unit done. Units nest;
    // the outermost one counts. writeBack: the unit ends with Flush('') (also when a Flush('')
    // inside the unit asks for it: that Flush is done once, at the end). The unit holds the
    // list's lock from BeginUnit to its end.
    void BeginUnit(bool writeBack);
    // Ends the unit. False when one of its operations failed on the stream (everything was
    // rolled back then, and every later operation of the unit failed at once) or when the
    // write-back failed (also rolled back). A nested CommitUnit only tells whether the unit
    // still stands.
    bool CommitUnit();
    // Ends the unit and puts everything back as it was at BeginUnit.
    void RollbackUnit();

    // Read-only state, for the table engine and tests.
    uint32_t GetSTARTBLOCK();
    bool GetREADONLY();
    bool IsReadOnly() { return GetREADONLY(); }
    bool GetINMEMORY();
    // False after a failed file-mode Open or New: every item operation then fails.
    bool HasStream();
    // False, with ESTALE, when the list reads its items from its file (file mode) and another
    // program has written that file since the list last left it: every read fails from then on,
    // and the list must be opened again. True in memory mode. A file that was only removed,
    // renamed or given another name still holds the list's items, which stay readable.
    bool ReadsAsLeft();
    // For an operation that reads many items one by one (a picture, an export): the check that the
    // file is as the list left it is made once, when the scope begins, instead of at each read.
    // The scope holds the list's lock, so that no change of another thread comes between; the
    // list's own changes inside it keep its reads good.
    class TReadScope {
    public:
        explicit TReadScope(TVIRTUALLIST& list);
        ~TReadScope();
        TReadScope(const TReadScope&) = delete;
        TReadScope& operator=(const TReadScope&) = delete;

    private:
        TVIRTUALLIST& list_;
    };

    // --- reading ------------------------------------------------------------------------
    // False when index is not below COUNT; the byte-string value is '' then, the others
    // stay unchanged. The Byte and 32-bit kinds also fail on an item shorter than the value
    // and take the item's first bytes (little-endian) otherwise.
    bool GETITEM(uint32_t index, std::string& value);
    bool GETITEM(uint32_t index, uint8_t& value);
    bool GETITEM(uint32_t index, int32_t& value);
    bool GETITEM(uint32_t index, uint32_t& value);
    // The block is resized to the item's size and filled (an empty item leaves it empty).
    bool GETITEM(uint32_t index, std::vector<uint8_t>& value);
    // The stream is emptied, filled with the item's bytes and left positioned at its end.
    bool GETITEM(uint32_t index, TMemoryStream& value);

    // Calls visit(index, bytes) for the items first .. first + count - 1 in order, walking the
    // memory stream's chunks in order or reading the file in large blocks, rather than item by
    // item; the bytes are valid during the call only. Stops with False when visit answers False
    // (or raises), the range is not in the list or a read fails. The visitor is called directly,
    // so that a pass over millions of cells pays no indirect call per cell.
    template <class F>
    bool VisitItems(uint32_t first, uint32_t count, F&& visit) {
        TLockGuard guard(LOCK);
        try {
            if (!HasStreamLocked() || first > SIZES.Count() || count > SIZES.Count() - first) return false;
            if (count == 0) return true;
            TItemWalk walk(*this, first, count);
            for (uint32_t i = first; i < first + count; ++i) {
                // The visitor may read the list, never change it; a change is not followed.
                if (i >= SIZES.Count()) return false;
                if (!visit(i, walk.Next(SIZES[i]))) return false;
            }
            return true;
        } catch (...) {
            return false;
        }
    }

    // --- writing ------------------------------------------------------------------------
    // Overwrites the item in place; length must equal the item's size.
    bool SAMESIZEMODIFY(uint32_t index, const uint8_t* data, size_t length);

    // Integer kinds have names of their own, so that a literal never picks a surprising
    // width. The stream kinds take the source's whole content from its start.
    bool Add(const std::string& value);
    bool AddShortString(const std::string& value);  // at most its first 255 bytes
    bool AddByte(uint8_t value);
    bool AddInt32(int32_t value);
    bool AddUInt32(uint32_t value);
    bool Add(const uint8_t* data, size_t length);
    bool Add(TStream& source);

    // Inserts before item index; index COUNT appends.
    bool Insert(uint32_t index, const std::string& value);
    bool InsertByte(uint32_t index, uint8_t value);
    bool InsertInt32(uint32_t index, int32_t value);
    bool InsertUInt32(uint32_t index, uint32_t value);
    bool Insert(uint32_t index, const uint8_t* data, size_t length);
    bool Insert(uint32_t index, TStream& source);

    // Replaces item index; on failure the old item stays as it was.
    bool SetItem(uint32_t index, const std::string& value);
    bool SetItemByte(uint32_t index, uint8_t value);
    bool SetItemInt32(uint32_t index, int32_t value);
    bool SetItemUInt32(uint32_t index, uint32_t value);
    bool SetItem(uint32_t index, const uint8_t* data, size_t length);
    bool SetItem(uint32_t index, TStream& source);

    // Removes the item; nothing happens when there is no such item.
    void DELETE(uint32_t index);

    // Several items at once, each byte moved at most once: the items first .. first + count - 1
    // are removed; count items of the given sizes, taken end to end from bytes, are inserted
    // before index (COUNT appends); the runs first .. first + count - 1 and second .. second +
    // count - 1 (not overlapping) trade places. False, and nothing changed, outside the list.
    bool DeleteItems(uint32_t first, uint32_t count);
    // Several places at once, in one pass: at each splice's Index (as the list stands before
    // the call; sorted, not overlapping) Remove items give way to Insert new ones, whose
    // sizes follow one another in sizes and whose bytes follow one another in bytes. A splice
    // with a Repeat above 1 is made at Index, Index + Stride, ... (Repeat places, Stride at least
    // Remove), each time with the same new items: a column of a table in one splice.
    struct TItemSplice {
        uint32_t Index = 0;
        uint32_t Remove = 0;
        uint32_t Insert = 0;
        uint32_t Repeat = 1;
        uint32_t Stride = 0;
    };
    bool SpliceItems(const std::vector<TItemSplice>& splices, const std::vector<uint32_t>& sizes, std::string_view bytes);
    bool InsertItems(uint32_t index, const std::vector<uint32_t>& sizes, std::string_view bytes);
    bool ExchangeItemRuns(uint32_t first, uint32_t second, uint32_t count);

    // Replaces every item by the given ones: item i is the next sizes[i] bytes of bytes. Both
    // are taken over without a copy in memory mode. False, with the list unchanged, when the
    // sizes do not add up to the bytes, the list would pass MaxStreamSize or a write fails.
    bool ReplaceAllItems(TSizeVector&& sizes, std::string&& bytes);

    // --- searching and comparing ------------------------------------------------------------
    // First item equal to the text byte for byte. Not found: False with index COUNT.
    bool IndexOf(const std::string& text, uint32_t& index);
    // Swaps two items. On failure both items are as they were.
    bool Exchange(uint32_t a, uint32_t b);
    // Reorders the items first .. first + n - 1 (n = order.size()) in one rewrite of their
    // bytes: item first + k takes the old item first + order[k]. False, and nothing changed,
    // when order is not a permutation of 0 .. n - 1, the items are not all in the list or
    // the stream, or the rewrite fails (the old bytes are then put back).
    bool RearrangeItems(uint32_t first, const std::vector<uint32_t>& order);
    // The same for runs of run items each (rows of a table): run first + k takes the old run
    // first + order[k].
    bool RearrangeItemRuns(uint32_t first, uint32_t run, const std::vector<uint32_t>& order);
    // '<', '=' or '>' (the locale's text ordering; sizes first when shorterFirst), or ' '
    // when an index is out of range. Without caseSensitive only a to z are folded.
    char CompareItems(uint32_t a, uint32_t b, bool shorterFirst, bool caseSensitive);
    // First stream offset at or after start where the text's bytes occur (header included).
    bool FINDINSTREAM(uint32_t start, const std::string& text, uint32_t& position);

    // --- directory form and self-test -------------------------------------------------------
    // One file per item, named 0, 1, 2, ... in the directory.
    bool ExportToDirectory(const std::string& directory);
    // Appends the files 0, 1, 2, ... up to the first gap, then flushes.
    bool ImportFromDirectory(const std::string& directory);
    // '' when every check passes, else the message of the first failing one. Replaces the
    // list's contents.
    std::string SelfTest();

    // For tests: the window in which file mode lays out and writes the bytes it moves (0: the
    // default of a few MiB), so that small files take many windows.
    static void SetMoveWindow(uint64_t bytes);

private:
    // One change of the item list: Remove items at Index give way to Insert items whose
    // sizes and bytes (end to end) follow. Indices are those before the change.
    // With a Repeat above 1 the change is made at Index, Index + Stride, ... alike.
    struct TItemEdit {
        uint32_t Index = 0;
        uint32_t Remove = 0;
        const uint32_t* Sizes = nullptr;
        uint32_t Insert = 0;
        const uint8_t* Data = nullptr;
        uint32_t Repeat = 1;
        uint32_t Stride = 0;
    };
    // How the stream's size header relates to SIZES: it holds HeaderCount entries (none while
    // STARTBLOCK is 0) and differs from SIZES only in the ranges of Dirty, which are sorted and
    // apart: each puts the Length entries of SIZES from At on in the place of OldLength entries of
    // the header, and the entries between two ranges stand in the header as in SIZES. So a write
    // of the header writes each range, not the entries between. Ranges at most kHeaderGap
    // entries apart are joined (writing the entries between again costs less than a piece of
    // their own in the journal and in the write-back's record), and past kMaxHeaderRanges the
    // closest ones are, so that scattered changes never need many pieces. A header written just
    // now has no range.
    struct THeaderRange {
        uint32_t At;
        uint32_t Length;
        uint32_t OldLength;
    };
    static constexpr uint64_t kHeaderGap = 1024;  // entries: 4 KiB, one piece of the journal
    static constexpr uint32_t kMaxHeaderRanges = 512;
    struct THeaderState {
        THeaderState() = default;
        explicit THeaderState(uint32_t count) : HeaderCount(count) {}
        THeaderState(const THeaderState& other) { *this = other; }
        THeaderState& operator=(const THeaderState& other) {
            if (this != &other) {
                HeaderCount = other.HeaderCount;
                Ranges = other.Ranges;
                std::copy_n(other.Dirty, other.Ranges, Dirty);
            }
            return *this;
        }
        const THeaderRange* begin() const { return Dirty; }
        const THeaderRange* end() const { return Dirty + Ranges; }
        uint32_t HeaderCount = 0;
        uint32_t Ranges = 0;  // the ranges are Dirty[0 .. Ranges)
        // Room of its own, so that a unit keeps the state it began with, and puts it back, without
        // allocating; a change adds at most one range before the closest are joined.
        THeaderRange Dirty[kMaxHeaderRanges + 1];
    };
    // What a unit must put back besides the stream's bytes.
    struct TSizeUndo {
        // kPermuted: Values holds the order that puts back the runs of Count sizes from Index on.
        enum Kind : uint8_t { kSet, kInserted, kErased, kAssigned, kPermuted };
        explicit TSizeUndo(Kind what) : What(what) {}
        Kind What;
        uint32_t Index = 0;
        uint32_t Count = 0;
        uint32_t OldSize = 0;
        TSizeVector Values;
        TSizeVector All;
    };

    // Reads the items of a range in order for VisitItems: through the memory stream's chunks
    // in order (an item that spans two of them is copied), or through blocks of the file.
    class TItemWalk {
    public:
        TItemWalk(TVIRTUALLIST& list, uint32_t first, uint32_t count);
        // The bytes of the next item, which is size bytes long (it reads short past the end of
        // the stream); valid until the next call.
        std::string_view Next(uint64_t size) {
            const uint64_t n = at_ >= end_ ? 0 : std::min(size, end_ - at_);
            std::string_view bytes;
            if (at_ >= windowStart_ && at_ + n <= windowEnd_)
                bytes = std::string_view(window_ + (at_ - windowStart_), static_cast<size_t>(n));
            else
                bytes = Refill(n);
            at_ += size;
            return bytes;
        }

    private:
        std::string_view Refill(uint64_t n);

        TVIRTUALLIST& list_;
        uint64_t at_ = 0, end_ = 0;
        const char* window_ = nullptr;  // the stream bytes [windowStart_, windowEnd_)
        uint64_t windowStart_ = 0, windowEnd_ = 0;
        std::string block_;
        std::unique_ptr<TChunkedBytes::TReader> chunks_;
    };

    bool HasStreamLocked() const;
    bool ItemExists(uint32_t index) const { return index < SIZES.Count(); }
    uint64_t ItemPosition(uint32_t index);
    uint64_t StreamSize() const;
    // Whether the stream and the flushed file stay within MaxStreamSize after a change of
    // byteDelta item bytes and itemDelta items; withHeader: the change writes the header too.
    bool Fits(int64_t byteDelta, int64_t itemDelta, bool withHeader);
    void ResetItems();
    void FreeStreams();
    bool HeaderClean() const;

    // Runs one changing operation as (part of) a unit: a raised error rolls the unit back.
    // op answers False for a refusal that changed nothing.
    template <class F>
    bool Change(F op);
    void BeginUnitLocked(bool writeBack);
    bool CommitLocked();
    void RollbackLocked();
    void AfterFailure();

    // The changes themselves: they raise on a failed write, after which the unit rolls back.
    bool EditItems(const std::vector<TItemEdit>& edits);
    // The size table before the edits when it was replaced whole (kept for the rollback), else null.
    const uint32_t* EditSizes(const std::vector<TItemEdit>& edits, uint64_t newCount);
    // The size table becomes sizes; the old one is kept for the rollback (and returned).
    const uint32_t* AssignSizes(TSizeVector&& sizes);
    // The header's record of a change of SIZES: the entries [index, index + removed) gave way to
    // inserted ones (indices as SIZES stood before the change, after the changes noted so far).
    void NoteSizeChange(uint32_t index, uint32_t removed, uint32_t inserted);
    // The same for count entries from index on that were old and are now: an entry that keeps its
    // value is no change.
    void NoteSizesRewritten(uint64_t index, const uint32_t* old, const uint32_t* now, uint64_t count);
    // Joins the header's ranges that lie closest together, until fewer than kMaxHeaderRanges are left.
    void JoinHeaderRanges();
    // borrowSizes: the new entries are taken from SIZES itself where its memory is their bytes
    // (valid until SIZES next changes).
    void AppendHeaderSplices(std::vector<TByteSplice>& splices, std::vector<std::string>& keep,
                             bool borrowSizes = false);
    // The header as the splices of AppendHeaderSplices leave it.
    void HeaderWritten();
    // Brings the stream's size header up to date.
    void WriteHeader();
    void WriteBackLocked();
    // Memory mode: writes what changed since the list last left its file into the file in place,
    // as a unit of file mode's. False, with nothing written, where it cannot or where writing the
    // whole file costs less; raises when a write fails, after the file is rolled back.
    bool WriteBackInPlace();
    void ApplySplices(const std::vector<TByteSplice>& splices);
    // Memory mode: the stream's bytes [position, position + length) become bytes, taken over.
    void SpliceMemoryOwned(uint64_t position, uint64_t length, std::string&& bytes);
    void ApplyFileSplices(const TStepSplices& splices);
    void ReplaceContents(TSizeVector&& sizes, std::string&& bytes, bool withHeader);

    // Reading.
    uint64_t ReadUpTo(uint64_t position, void* buffer, uint64_t length);
    void ReadAt(uint64_t position, void* buffer, uint64_t length);
    void ReadItem(uint32_t index, std::string& value);
    bool ReadFirstBytes(uint32_t index, uint8_t* out, size_t length);
    bool SetItemBytes(uint32_t index, const uint8_t* data, size_t length);
    bool InsertItemBytes(uint32_t index, const uint8_t* data, size_t length);

    bool OpenLocked(const std::string& fileName, bool readOnly);
    void AdoptReadSizes(TSizeVector&& sizes, uint64_t total, uint64_t behind);
    // held: the file opened for editing and held (HoldForEditing); none for a reader.
    bool OpenFileMode(const std::string& name, bool readOnly, std::unique_ptr<TFileStream> held);
    bool OpenMemoryMode(const std::string& name, bool readOnly);
    bool HoldForEditing(const std::string& name, std::unique_ptr<TFileStream>& held);
    // HoldForEditing; a file that it created at the name is removed again when it fails.
    bool HoldCreatedForEditing(const std::string& name, std::unique_ptr<TFileStream>& held);
    // What the file looked like when the list last left it, and whether it still does (memory
    // mode: the file the stream was read from or last written to).
    void NoteFileState();
    void NoteFileState(int fd);
    void NoteFileState(const struct stat& st);
    bool FileAsLeft(int fd);
    bool ReadsAsLeftLocked();
    // Memory mode: the file written whole under name holds the stream.
    void NoteWrittenWhole(const std::string& name);
    // Memory mode: the stream and its size header hold exactly what the file holds.
    bool MemoryClean() const { return delta_.Clean() && HeaderClean(); }
    bool FlushToOther(const std::string& target);
    // The whole stream as the database file's bytes (header brought up to date), in pieces.
    bool WriteWholeFile(const std::string& target);

    TCriticalSection LOCK;
    std::unique_ptr<TFileStream> FILESTREAM;
    std::unique_ptr<TChunkedBytes> MEMORYSTREAM;
    std::unique_ptr<TRollbackJournal> JOURNAL;
    bool READONLY = false;
    bool INMEMORY = true;
    TItemSizeTable SIZES;
    uint32_t STARTBLOCK = 0;
    std::string FILENAME;

    THeaderState header_;
    uint64_t fileSize_ = 0;        // the file's length (memory mode: as the list last left it)
    fileid::TFileState fileState_;  // the file as the list last left it
    bool fileWritable_ = false;    // file mode: the file is open for writing
    TStreamDelta delta_;           // memory mode: the stream beside the file as last left
    // Memory mode: the journal of the last write-back in place, idle and released, kept for the
    // next one where no other user may write the file.
    std::unique_ptr<TRollbackJournal> keptJournal_;
    bool broken_ = false;          // a rollback failed: the list has no stream until reopened
    bool letGo_ = false;           // file mode: the list let go of its file for another list
    int readScopes_ = 0;           // TReadScope objects alive
    bool readScopeStale_ = false;  // the outermost one found the file changed by another program

    // The unit in progress.
    int unitDepth_ = 0;
    bool unitFailed_ = false;
    bool unitWriteBack_ = false;
    uint32_t unitStartBlock_ = 0;
    THeaderState unitHeader_;
    uint64_t unitFileSize_ = 0;
    std::vector<TSizeUndo> sizeUndo_;
    TChunkedBytes::TUndoLog bytesUndo_;
};

template <class F>
inline bool TVIRTUALLIST::Change(F op) {
    TLockGuard guard(LOCK);
    if (!HasStreamLocked() || (unitDepth_ > 0 && unitFailed_)) return false;
    const bool own = unitDepth_ == 0;
    if (own) BeginUnitLocked(false);
    ++unitDepth_;
    bool ok = false, raised = false;
    try {
        ok = op();
    } catch (...) {
        raised = true;
    }
    --unitDepth_;
    if (raised) {
        AfterFailure();
        return false;
    }
    if (own && !CommitLocked()) return false;
    return ok;
}

// A unit of the list for the life of the object: rolled back unless Commit succeeded.
class TListUnit {
public:
    TListUnit(TVIRTUALLIST& list, bool writeBack) : list_(list) { list_.BeginUnit(writeBack); }
    ~TListUnit() {
        if (open_) list_.RollbackUnit();
    }
    TListUnit(const TListUnit&) = delete;
    TListUnit& operator=(const TListUnit&) = delete;
    bool Commit() {
        if (!open_) return false;
        open_ = false;
        return list_.CommitUnit();
    }
    void Rollback() {
        if (!open_) return;
        open_ = false;
        list_.RollbackUnit();
    }

private:
    TVIRTUALLIST& list_;
    bool open_ = true;
};
