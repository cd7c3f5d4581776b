// The list's storage: the stream, the size table, the database file, units and the byte moves.
#include "engine/storage/virtuallist.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include <sys/stat.h>

#include "engine/text/generalutils.h"
#include "platform/fileio.h"
#include "platform/memory.h"
#include "platform/sysutils.h"

namespace {

// File mode moves bytes through a buffer of this size: large enough that a move runs at the
// disk's speed, small enough that a list never holds much of its file while shifting it.
constexpr uint64_t kMoveBlock = 4 << 20;

uint32_t DecodeLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void AppendLe32(std::string& out, uint32_t v) {
    const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
    out.append(b, 4);
}

void AppendSizes(std::string& out, const uint32_t* sizes, size_t count) {
    const size_t at = out.size();
    out.resize(at + 4 * count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = sizes[i];
        char* p = out.data() + at + 4 * i;
        p[0] = static_cast<char>(v);
        p[1] = static_cast<char>(v >> 8);
        p[2] = static_cast<char>(v >> 16);
        p[3] = static_cast<char>(v >> 24);
    }
}

// Decodes count sizes from little-endian bytes, and adds them up.
uint64_t DecodeSizes(const uint8_t* p, size_t count, uint32_t* out) {
    uint64_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        out[i] = DecodeLe32(p + 4 * i);
        total += out[i];
    }
    return total;
}

const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

[[noreturn]] void RaiseWrite() { throw EWriteError("Stream write error"); }
[[noreturn]] void RaiseRead() { throw EReadError("Stream read error"); }

}  // namespace

TVIRTUALLIST::TVIRTUALLIST() : MEMORYSTREAM(std::make_unique<TChunkedBytes>()) { SIZES.Reserve(256); }

TVIRTUALLIST::~TVIRTUALLIST() {
    try {
        if (unitDepth_ > 0) RollbackLocked();
    } catch (...) {
    }
    JOURNAL.reset();
}

// --- internal state helpers ------------------------------------------------------------

bool TVIRTUALLIST::HasStreamLocked() const {
    return !broken_ && (INMEMORY ? MEMORYSTREAM != nullptr : FILESTREAM != nullptr);
}

uint64_t TVIRTUALLIST::StreamSize() const {
    if (INMEMORY) return MEMORYSTREAM ? MEMORYSTREAM->Size() : 0;
    return fileSize_;
}

uint64_t TVIRTUALLIST::ItemPosition(uint32_t index) { return STARTBLOCK + SIZES.Before(index); }

void TVIRTUALLIST::ResetItems() {
    SIZES.Clear();
    STARTBLOCK = 0;
    header_ = THeaderState{};
}

void TVIRTUALLIST::FreeStreams() {
    // The journal goes first: it removes itself when no unit is left in it.
    JOURNAL.reset();
    FILESTREAM.reset();
    MEMORYSTREAM.reset();
    fileSize_ = 0;
    fileWritable_ = false;
    memoryClean_ = false;
    broken_ = false;
}

bool TVIRTUALLIST::Fits(int64_t byteDelta, int64_t itemDelta, bool withHeader) {
    // The bytes behind the header (the items, and whatever a file holds after them) as the
    // change leaves them; the header is the one the stream holds after the change, which is
    // the old one (perhaps stale, perhaps none yet) unless the change writes it too.
    const uint64_t stream = StreamSize();
    const int64_t behind = static_cast<int64_t>(stream - std::min<uint64_t>(stream, STARTBLOCK)) + byteDelta;
    const int64_t header = 4 + 4 * (static_cast<int64_t>(SIZES.Count()) + itemDelta);
    const int64_t limit = static_cast<int64_t>(MaxStreamSize);
    const int64_t streamHeader = withHeader ? header : static_cast<int64_t>(STARTBLOCK);
    // The written file holds the new header in front of the same bytes.
    return behind >= 0 && behind + streamHeader <= limit && behind + header <= limit;
}

bool TVIRTUALLIST::HeaderClean() const {
    const uint64_t n = SIZES.Count();
    return STARTBLOCK != 0 && header_.HeaderCount == n &&
           static_cast<uint64_t>(header_.DirtyFrom) + header_.CleanTail >= n;
}

void TVIRTUALLIST::NoteSizeChange(uint32_t index, uint32_t /*removed*/, uint32_t inserted) {
    if (STARTBLOCK == 0) return;  // no header yet: the write-back writes it whole
    const uint32_t n = static_cast<uint32_t>(SIZES.Count());
    header_.DirtyFrom = std::min(header_.DirtyFrom, index);
    header_.CleanTail = std::min<uint32_t>(header_.CleanTail, n - std::min<uint32_t>(n, index + inserted));
    const uint32_t common = std::min(header_.HeaderCount, n);
    header_.DirtyFrom = std::min(header_.DirtyFrom, common);
    header_.CleanTail = std::min(header_.CleanTail, common - header_.DirtyFrom);
}

// --- units -------------------------------------------------------------------------------

void TVIRTUALLIST::BeginUnitLocked(bool writeBack) {
    unitFailed_ = false;
    unitWriteBack_ = writeBack;
    unitStartBlock_ = STARTBLOCK;
    unitHeader_ = header_;
    unitFileSize_ = fileSize_;
    unitMemoryClean_ = memoryClean_;
    sizeUndo_.clear();
    bytesUndo_.clear();
    if (INMEMORY) {
        if (MEMORYSTREAM) MEMORYSTREAM->NewEpoch();
    } else if (FILESTREAM && fileWritable_ && !broken_) {
        if (!JOURNAL) JOURNAL = std::make_unique<TRollbackJournal>(FILENAME);
        JOURNAL->Begin(fileSize_);
    }
}

bool TVIRTUALLIST::CommitLocked() {
    try {
        if (unitWriteBack_ && HasStreamLocked()) WriteBackLocked();
        if (!INMEMORY && JOURNAL && JOURNAL->InUnit() && FILESTREAM) {
            if (!JOURNAL->Commit(FILESTREAM->Handle())) RaiseWrite();
        }
    } catch (...) {
        RollbackLocked();
        return false;
    }
    sizeUndo_.clear();
    bytesUndo_.clear();
    unitWriteBack_ = false;
    return true;
}

void TVIRTUALLIST::RollbackLocked() {
    bool ok = true;
    if (!INMEMORY && JOURNAL && JOURNAL->InUnit() && FILESTREAM) ok = JOURNAL->Rollback(FILESTREAM->Handle());
    if (INMEMORY && MEMORYSTREAM) MEMORYSTREAM->Rollback(bytesUndo_);
    try {
        for (size_t k = sizeUndo_.size(); k > 0; --k) {
            TSizeUndo& u = sizeUndo_[k - 1];
            switch (u.What) {
                case TSizeUndo::kSet:
                    for (size_t j = 0; j < u.Values.size(); ++j) SIZES.Set(u.Index + j, u.Values[j]);
                    break;
                case TSizeUndo::kInserted: SIZES.Erase(u.Index, u.Count); break;
                case TSizeUndo::kErased: SIZES.Insert(u.Index, u.Values.data(), u.Values.size()); break;
                case TSizeUndo::kAssigned: SIZES.Assign(std::move(u.All)); break;
            }
        }
    } catch (...) {
        ok = false;
    }
    sizeUndo_.clear();
    bytesUndo_.clear();
    STARTBLOCK = unitStartBlock_;
    header_ = unitHeader_;
    fileSize_ = unitFileSize_;
    memoryClean_ = unitMemoryClean_;
    unitWriteBack_ = false;
    if (!ok) {
        // The file could not be put back: its journal stays for the next Open to roll back,
        // and the list takes no further change.
        JOURNAL.reset();
        FILESTREAM.reset();
        broken_ = true;
    }
}

void TVIRTUALLIST::AfterFailure() {
    RollbackLocked();
    if (unitDepth_ > 0) unitFailed_ = true;
}

void TVIRTUALLIST::BeginUnit(bool writeBack) {
    LOCK.Acquire();
    if (unitDepth_ == 0)
        BeginUnitLocked(writeBack);
    else if (writeBack)
        unitWriteBack_ = true;
    ++unitDepth_;
}

bool TVIRTUALLIST::CommitUnit() {
    if (unitDepth_ == 0) return false;
    --unitDepth_;
    bool ok = !unitFailed_;
    if (unitDepth_ == 0) {
        if (ok) ok = CommitLocked();
        unitFailed_ = false;
        unitWriteBack_ = false;
    }
    LOCK.Release();
    return ok;
}

void TVIRTUALLIST::RollbackUnit() {
    if (unitDepth_ == 0) return;
    --unitDepth_;
    if (!unitFailed_) RollbackLocked();
    if (unitDepth_ > 0) {
        unitFailed_ = true;
    } else {
        unitFailed_ = false;
        unitWriteBack_ = false;
    }
    LOCK.Release();
}

// --- changes -------------------------------------------------------------------------------

void TVIRTUALLIST::EditSizes(const std::vector<TItemEdit>& edits, uint64_t newCount) {
    bool sameShape = true;
    for (const TItemEdit& e : edits) sameShape = sameShape && e.Remove == e.Insert;
    if (sameShape) {
        for (const TItemEdit& e : edits) {
            if (e.Remove == 0) continue;
            TSizeUndo u(TSizeUndo::kSet);
            u.Index = e.Index;
            u.Values.assign(SIZES.Data() + e.Index, SIZES.Data() + e.Index + e.Remove);
            sizeUndo_.push_back(std::move(u));
            for (uint32_t k = 0; k < e.Insert; ++k) SIZES.Set(e.Index + k, e.Sizes[k]);
            NoteSizeChange(e.Index, e.Remove, e.Insert);
        }
        return;
    }
    if (edits.size() == 1) {
        const TItemEdit& e = edits[0];
        if (e.Remove > 0) {
            TSizeUndo u(TSizeUndo::kErased);
            u.Index = e.Index;
            u.Values.assign(SIZES.Data() + e.Index, SIZES.Data() + e.Index + e.Remove);
            sizeUndo_.push_back(std::move(u));
            SIZES.Erase(e.Index, e.Remove);
        }
        if (e.Insert > 0) {
            TSizeUndo u(TSizeUndo::kInserted);
            u.Index = e.Index;
            u.Count = e.Insert;
            sizeUndo_.reserve(sizeUndo_.size() + 1);
            SIZES.Insert(e.Index, e.Sizes, e.Insert);
            sizeUndo_.push_back(std::move(u));
        }
        NoteSizeChange(e.Index, e.Remove, e.Insert);
        return;
    }
    // Many changes of shape: the table is built anew in one pass.
    TSizeVector fresh;
    fresh.reserve(newCount);
    const uint32_t* old = SIZES.Data();
    uint64_t cursor = 0;
    for (const TItemEdit& e : edits) {
        fresh.insert(fresh.end(), old + cursor, old + e.Index);
        fresh.insert(fresh.end(), e.Sizes, e.Sizes + e.Insert);
        cursor = static_cast<uint64_t>(e.Index) + e.Remove;
    }
    fresh.insert(fresh.end(), old + cursor, old + SIZES.Count());
    TSizeUndo u(TSizeUndo::kAssigned);
    sizeUndo_.reserve(sizeUndo_.size() + 1);
    u.All = SIZES.Take();
    sizeUndo_.push_back(std::move(u));
    SIZES.Assign(std::move(fresh));
    int64_t shift = 0;
    for (const TItemEdit& e : edits) {
        NoteSizeChange(static_cast<uint32_t>(e.Index + shift), e.Remove, e.Insert);
        shift += static_cast<int64_t>(e.Insert) - static_cast<int64_t>(e.Remove);
    }
}

// Splices that bring the stream's size header up to date (positions in the stream as it is).
void TVIRTUALLIST::AppendHeaderSplices(std::vector<TByteSplice>& splices, std::vector<std::string>& keep) {
    const uint32_t n = static_cast<uint32_t>(SIZES.Count());
    keep.reserve(keep.size() + 2);
    if (STARTBLOCK == 0) {
        std::string header;
        header.reserve(4 + 4 * static_cast<size_t>(n));
        AdviseLargePages(header.data(), header.capacity());  // a size table of many items
        AppendLe32(header, n);
        AppendSizes(header, SIZES.Data(), n);
        keep.push_back(std::move(header));
        splices.push_back({0, 0, U8(keep.back()), keep.back().size()});
        return;
    }
    if (HeaderClean()) return;
    const uint32_t h = header_.HeaderCount;
    const uint32_t lo = header_.DirtyFrom, tail = header_.CleanTail;
    if (h != n) {
        std::string count;
        AppendLe32(count, n);
        keep.push_back(std::move(count));
        splices.push_back({0, 4, U8(keep.back()), 4});
    }
    const uint64_t oldEntries = h - tail - lo, newEntries = n - tail - lo;
    if (oldEntries || newEntries) {
        std::string entries;
        AppendSizes(entries, SIZES.Data() + lo, newEntries);
        keep.push_back(std::move(entries));
        splices.push_back({4 + 4 * static_cast<uint64_t>(lo), 4 * oldEntries, U8(keep.back()), 4 * newEntries});
    }
}

void TVIRTUALLIST::HeaderWritten() {
    const uint32_t n = static_cast<uint32_t>(SIZES.Count());
    STARTBLOCK = 4 + 4 * n;
    header_ = {n, n, n};
}

bool TVIRTUALLIST::EditItems(const std::vector<TItemEdit>& edits) {
    const uint64_t n = SIZES.Count();
    std::vector<TByteSplice> splices;
    splices.reserve(edits.size() + 2);
    uint64_t previousEnd = 0;
    int64_t itemDelta = 0, byteDelta = 0;
    const uint64_t streamSize = StreamSize();
    for (const TItemEdit& e : edits) {
        if (e.Index < previousEnd || e.Index > n || e.Remove > n - e.Index || (e.Insert && !e.Sizes)) return false;
        previousEnd = static_cast<uint64_t>(e.Index) + e.Remove;
        const uint64_t position = ItemPosition(e.Index);
        const uint64_t oldLength = e.Remove ? ItemPosition(e.Index + e.Remove) - position : 0;
        uint64_t newLength = 0;
        for (uint32_t k = 0; k < e.Insert; ++k) newLength += e.Sizes[k];
        if ((newLength && !e.Data) || position + oldLength > streamSize) return false;
        itemDelta += static_cast<int64_t>(e.Insert) - e.Remove;
        byteDelta += static_cast<int64_t>(newLength) - static_cast<int64_t>(oldLength);
        splices.push_back({position, oldLength, e.Data, newLength});
    }
    if (static_cast<int64_t>(n) + itemDelta >= static_cast<int64_t>(UINT32_MAX)) return false;
    // In file mode a unit that writes back keeps the header up to date as it goes, in the
    // same pass as the items: each byte moves once, and the write-back finds nothing to do.
    const bool withHeader = !INMEMORY && unitWriteBack_ && !READONLY;
    if (!Fits(byteDelta, itemDelta, withHeader)) return false;

    EditSizes(edits, static_cast<uint64_t>(static_cast<int64_t>(n) + itemDelta));
    std::vector<std::string> keep;
    if (withHeader) {
        std::vector<TByteSplice> all;
        AppendHeaderSplices(all, keep);
        all.insert(all.end(), splices.begin(), splices.end());
        splices.swap(all);
    }
    ApplySplices(splices);
    if (withHeader)
        HeaderWritten();
    return true;
}

void TVIRTUALLIST::ApplySplices(const std::vector<TByteSplice>& splices) {
    if (splices.empty()) return;
    if (INMEMORY) {
        memoryClean_ = false;
        if (splices.size() == 1)
            MEMORYSTREAM->Splice(splices[0], &bytesUndo_);
        else
            MEMORYSTREAM->SpliceMany(splices, &bytesUndo_);
        return;
    }
    ApplyFileSplices(splices);
}

// One pass over the file: the bytes between the splices move by what the splices before them
// add or take away, each byte once; then the new bytes are written. The journal first takes
// the old bytes of every place that changes. Runs moving toward the end go last chunk first,
// the others first chunk first, so that no byte is overwritten before it has moved.
void TVIRTUALLIST::ApplyFileSplices(const std::vector<TByteSplice>& splices) {
    if (!fileWritable_) fileio::SetLastError(EBADF);
    if (!fileWritable_ || !JOURNAL || !JOURNAL->InUnit()) RaiseWrite();
    const int fd = FILESTREAM->Handle();
    const uint64_t oldSize = fileSize_;
    struct TSegment {
        uint64_t From, Length;
        int64_t Shift;
    };
    std::vector<TSegment> segments;
    std::vector<TRollbackJournal::TRange> changed;
    int64_t shift = 0;
    uint64_t cursor = 0;
    for (const TByteSplice& s : splices) {
        if (shift != 0 && s.Position > cursor) {
            segments.push_back({cursor, s.Position - cursor, shift});
            changed.push_back({static_cast<uint64_t>(static_cast<int64_t>(cursor) + shift), s.Position - cursor});
        }
        if (s.NewLength) changed.push_back({static_cast<uint64_t>(static_cast<int64_t>(s.Position) + shift), s.NewLength});
        shift += static_cast<int64_t>(s.NewLength) - static_cast<int64_t>(s.Length);
        cursor = s.Position + s.Length;
    }
    if (shift != 0 && oldSize > cursor) {
        segments.push_back({cursor, oldSize - cursor, shift});
        changed.push_back({static_cast<uint64_t>(static_cast<int64_t>(cursor) + shift), oldSize - cursor});
    }
    const uint64_t newSize = static_cast<uint64_t>(static_cast<int64_t>(oldSize) + shift);
    if (newSize < oldSize) changed.push_back({newSize, oldSize - newSize});
    if (!JOURNAL->Protect(fd, changed)) RaiseWrite();

    std::vector<uint8_t>& buffer = TRollbackJournal::Buffer();
    auto move = [&](const TSegment& seg) {
        if (buffer.size() < std::min<uint64_t>(kMoveBlock, seg.Length))
            buffer.resize(static_cast<size_t>(std::min<uint64_t>(kMoveBlock, seg.Length)));
        const uint64_t block = std::min<uint64_t>(buffer.size(), kMoveBlock);
        auto step = [&](uint64_t at, uint64_t n) {
            if (fileio::PRead(fd, buffer.data(), n, at) != static_cast<int64_t>(n)) RaiseRead();
            if (!fileio::PWrite(fd, buffer.data(), n, static_cast<uint64_t>(static_cast<int64_t>(at) + seg.Shift)))
                RaiseWrite();
        };
        if (seg.Shift < 0) {
            for (uint64_t done = 0; done < seg.Length;) {
                const uint64_t n = std::min(block, seg.Length - done);
                step(seg.From + done, n);
                done += n;
            }
        } else {
            for (uint64_t rest = seg.Length; rest > 0;) {
                const uint64_t n = std::min(block, rest);
                rest -= n;
                step(seg.From + rest, n);
            }
        }
    };
    for (size_t i = 0; i < segments.size();) {
        if (segments[i].Shift < 0) {
            move(segments[i]);
            ++i;
            continue;
        }
        size_t j = i;
        while (j < segments.size() && segments[j].Shift > 0) ++j;
        for (size_t k = j; k > i; --k) move(segments[k - 1]);
        i = j;
    }
    shift = 0;
    for (const TByteSplice& s : splices) {
        if (s.NewLength &&
            !fileio::PWrite(fd, s.Data, s.NewLength, static_cast<uint64_t>(static_cast<int64_t>(s.Position) + shift)))
            RaiseWrite();
        shift += static_cast<int64_t>(s.NewLength) - static_cast<int64_t>(s.Length);
    }
    if (newSize < oldSize && !fileio::Truncate(fd, newSize)) RaiseWrite();
    fileSize_ = newSize;
}

void TVIRTUALLIST::WriteHeader() {
    if (HeaderClean()) return;
    std::vector<TByteSplice> splices;
    std::vector<std::string> keep;
    AppendHeaderSplices(splices, keep);
    if (INMEMORY) {
        // Last splice first, so that the earlier positions stand; a large one (a whole new
        // size table) is taken over without a copy.
        memoryClean_ = false;
        for (size_t i = splices.size(); i > 0; --i) {
            const TByteSplice& sp = splices[i - 1];
            if (sp.NewLength >= TChunkedBytes::kMax && sp.Data == U8(keep[i - 1]))
                MEMORYSTREAM->SpliceOwned(sp.Position, sp.Length, std::move(keep[i - 1]), &bytesUndo_);
            else
                MEMORYSTREAM->Splice(sp, &bytesUndo_);
        }
    } else {
        ApplySplices(splices);
    }
    HeaderWritten();
}

void TVIRTUALLIST::WriteBackLocked() {
    if (FILENAME.empty() || READONLY) return;
    WriteHeader();
    if (INMEMORY) {
        if (!WriteWholeFile(FILENAME)) RaiseWrite();
        memoryClean_ = true;
    }
}

void TVIRTUALLIST::ReplaceContents(TSizeVector&& sizes, std::string&& bytes, bool withHeader) {
    TSizeUndo u(TSizeUndo::kAssigned);
    sizeUndo_.reserve(sizeUndo_.size() + 1);
    std::string header;
    if (withHeader) {
        header.reserve(4 + 4 * sizes.size());
        AppendLe32(header, static_cast<uint32_t>(sizes.size()));
        AppendSizes(header, sizes.data(), sizes.size());
    }
    if (INMEMORY) {
        memoryClean_ = false;
        MEMORYSTREAM->Adopt(std::move(bytes), &bytesUndo_);
        if (withHeader) MEMORYSTREAM->Splice({0, 0, U8(header), header.size()}, &bytesUndo_);
    } else {
        if (withHeader) {
            header.append(bytes);
            bytes.swap(header);
        }
        ApplyFileSplices({{0, fileSize_, U8(bytes), bytes.size()}});
    }
    u.All = SIZES.Take();
    sizeUndo_.push_back(std::move(u));
    SIZES.Assign(std::move(sizes));
    if (withHeader)
        HeaderWritten();
    else {
        STARTBLOCK = 0;
        header_ = THeaderState{};
    }
}

// --- reading -------------------------------------------------------------------------------

uint64_t TVIRTUALLIST::ReadUpTo(uint64_t position, void* buffer, uint64_t length) {
    if (length == 0) return 0;
    if (INMEMORY) return MEMORYSTREAM->Read(position, buffer, length);
    const int64_t got = fileio::PRead(FILESTREAM->Handle(), buffer, length, position);
    if (got < 0) RaiseRead();
    return static_cast<uint64_t>(got);
}

void TVIRTUALLIST::ReadAt(uint64_t position, void* buffer, uint64_t length) {
    if (ReadUpTo(position, buffer, length) != length) RaiseRead();
}

// --- life of the list --------------------------------------------------------------------

bool TVIRTUALLIST::SetOpenMode(bool inMemory) {
    TLockGuard guard(LOCK);
    if (!FILENAME.empty() || unitDepth_ > 0) return false;
    INMEMORY = inMemory;
    if (!inMemory) {
        MEMORYSTREAM.reset();
    } else if (!MEMORYSTREAM) {
        MEMORYSTREAM = std::make_unique<TChunkedBytes>();
    }
    return true;
}

bool TVIRTUALLIST::Open(const std::string& fileName, bool readOnly) {
    TLockGuard guard(LOCK);
    if (unitDepth_ > 0) return false;
    const std::string name = fileName;  // the argument may be our own FILENAME
    try {
        if (OpenLocked(name, readOnly)) return true;
    } catch (...) {
    }
    ResetItems();
    FreeStreams();
    FILENAME.clear();
    if (INMEMORY) {
        try {
            MEMORYSTREAM = std::make_unique<TChunkedBytes>();
        } catch (...) {
        }
    }
    return false;
}

bool TVIRTUALLIST::OpenLocked(const std::string& name, bool readOnly) {
    ResetItems();
    FreeStreams();
    FILENAME.clear();
    // A unit that a crash interrupted is rolled back before anything is read.
    const TRollbackJournal::TRecovery recovery = TRollbackJournal::Recover(name);
    if (!INMEMORY && !readOnly && recovery == TRollbackJournal::TRecovery::Busy) {
        fileio::SetLastError(EBUSY);
        return false;
    }
    if (!INMEMORY && recovery == TRollbackJournal::TRecovery::Failed) return false;
    const int64_t fileSize = FileSizeByName(name);
    if (fileSize < 4) {
        if (!INMEMORY && readOnly) {
            // A read-only list must not create or empty the file: it holds its empty
            // content in memory instead, which never writes its own file either.
            INMEMORY = true;
        }
        if (INMEMORY) {
            MEMORYSTREAM = std::make_unique<TChunkedBytes>();
        } else {
            FILESTREAM = std::make_unique<TFileStream>(name, fmCreate);
            fileWritable_ = true;
        }
        FILENAME = name;
        READONLY = readOnly;
        return true;
    }
    if (static_cast<uint64_t>(fileSize) > MaxStreamSize) return false;
    if (!INMEMORY) return OpenFileMode(name, readOnly);
    const bool rollBackInMemory = recovery == TRollbackJournal::TRecovery::Failed;
    if (!OpenMemoryMode(name, readOnly, rollBackInMemory)) return false;
    if (rollBackInMemory) memoryClean_ = false;
    return true;
}

bool TVIRTUALLIST::OpenMemoryMode(const std::string& name, bool readOnly, bool rollBack) {
    std::string bytes;
    {
        TFileStream file(name, fmOpenRead);
        const int64_t size = file.GetSize();
        if (size < 0 || static_cast<uint64_t>(size) > MaxStreamSize) return false;
        bytes.resize(static_cast<size_t>(size));
        if (fileio::PRead(file.Handle(), bytes.data(), bytes.size(), 0) != size) return false;
    }
    // A file that cannot be written keeps a journal it could not be rolled back from: the
    // roll-back is applied to its bytes in memory.
    if (rollBack && !TRollbackJournal::RecoverInto(name, bytes)) return false;
    if (bytes.size() < 4) {
        MEMORYSTREAM = std::make_unique<TChunkedBytes>();
        FILENAME = name;
        READONLY = readOnly;
        return true;
    }
    const uint32_t count = DecodeLe32(U8(bytes));
    const uint64_t headerBytes = 4 + 4 * static_cast<uint64_t>(count);
    if (headerBytes > bytes.size()) return false;
    TSizeVector sizes(count);
    const uint64_t total = DecodeSizes(U8(bytes) + 4, count, sizes.data());
    const uint64_t behind = bytes.size() - headerBytes;
    auto stream = std::make_unique<TChunkedBytes>();
    stream->Adopt(std::move(bytes));
    AdoptReadSizes(std::move(sizes), total, behind);
    MEMORYSTREAM = std::move(stream);
    FILENAME = name;
    READONLY = readOnly;
    memoryClean_ = true;
    return true;
}

bool TVIRTUALLIST::OpenFileMode(const std::string& name, bool readOnly) {
    auto file = std::make_unique<TFileStream>(name, readOnly ? fmOpenRead : fmOpenReadWrite);
    const int fd = file->Handle();
    const uint64_t size = static_cast<uint64_t>(file->GetSize());
    uint8_t countBytes[4];
    if (fileio::PRead(fd, countBytes, 4, 0) != 4) return false;
    const uint32_t count = DecodeLe32(countBytes);
    const uint64_t headerBytes = 4 + 4 * static_cast<uint64_t>(count);
    if (headerBytes > size) return false;
    // The size table is read straight into place, and added up on the way.
    TSizeVector sizes(count);
    uint64_t total = 0;
    constexpr uint64_t kChunk = 1 << 18;  // sizes per read
    for (uint64_t at = 0; at < count; at += kChunk) {
        const uint64_t n = std::min<uint64_t>(kChunk, count - at);
        uint32_t* out = sizes.data() + at;
        if (fileio::PRead(fd, out, 4 * n, 4 + 4 * at) != static_cast<int64_t>(4 * n)) return false;
        if constexpr (std::endian::native != std::endian::little) {
            for (uint64_t k = 0; k < n; ++k) out[k] = DecodeLe32(reinterpret_cast<const uint8_t*>(out + k));
        }
        for (uint64_t k = 0; k < n; ++k) total += out[k];
    }
    AdoptReadSizes(std::move(sizes), total, size - headerBytes);
    FILESTREAM = std::move(file);
    fileSize_ = size;
    fileWritable_ = !readOnly;
    FILENAME = name;
    READONLY = readOnly;
    return true;
}

// Sizes that add up to more than the bytes behind the header (a copy cut short, a list
// dropped before its header was written, a damaged size) are cut at the end of those bytes,
// so that every item reads what the file holds of it and the list never writes past its
// bytes. The file itself keeps its header until the next write-back.
void TVIRTUALLIST::AdoptReadSizes(TSizeVector&& sizes, uint64_t total, uint64_t behind) {
    const uint32_t count = static_cast<uint32_t>(sizes.size());
    const uint32_t cut = total > behind ? static_cast<uint32_t>(CutSizesAtEnd(sizes.data(), count, behind)) : count;
    SIZES.Assign(std::move(sizes));
    STARTBLOCK = 4 + 4 * count;
    // The header's entries from the first cut one on differ from SIZES.
    header_ = {count, cut, cut == count ? count : 0};
}

bool TVIRTUALLIST::New(const std::string& fileName) {
    TLockGuard guard(LOCK);
    if (unitDepth_ > 0) return false;
    // The name is used without its leading and trailing blanks and control bytes, once, for
    // deleting, creating and recording alike.
    const std::string name = Trim(fileName);
    try {
        READONLY = false;
        FreeStreams();
        ResetItems();
        if (name.empty()) INMEMORY = true;
        if (!name.empty() && FileSizeOf(name) >= 0) {
            // A journal left beside the old file must never roll back into the new one.
            TRollbackJournal::Recover(name);
            DeleteFile(name);
        }
        bool ok = true;
        if (INMEMORY) {
            MEMORYSTREAM = std::make_unique<TChunkedBytes>();
        } else {
            try {
                FILESTREAM = std::make_unique<TFileStream>(name, fmCreate);
                fileWritable_ = true;
            } catch (...) {
                ok = false;
            }
        }
        FILENAME = name;
        return ok;
    } catch (...) {
        return false;
    }
}

bool TVIRTUALLIST::Flush(const std::string& fileName) {
    {
        TLockGuard guard(LOCK);
        if (FILENAME.empty() && fileName.empty()) return true;
        if (READONLY && (fileName.empty() || fileName == FILENAME)) return true;
        if (!HasStreamLocked()) return false;
        if (!fileName.empty() && fileName != FILENAME) {
            if (unitDepth_ > 0) return false;
            try {
                return FlushToOther(fileName);
            } catch (...) {
                return false;
            }
        }
        if (unitDepth_ > 0) {
            // Written once, when the unit ends.
            if (unitFailed_) return false;
            unitWriteBack_ = true;
            return true;
        }
    }
    return Change([this] {
        unitWriteBack_ = true;
        return true;
    });
}

bool TVIRTUALLIST::FlushToOther(const std::string& target) {
    if (INMEMORY) {
        // The header is brought up to date in the stream (also for a read-only list), then the
        // whole stream goes to the new name.
        const bool ok = Change([&] {
            WriteHeader();
            if (!WriteWholeFile(target)) RaiseWrite();
            return true;
        });
        if (!ok) return false;
        FILENAME = target;
        memoryClean_ = true;
        return true;
    }
    // File mode: the list's own file gets its header first (unless read-only), then the whole
    // content goes to the new name, and the list goes on there.
    if (!READONLY && !Flush("")) return false;
    std::string content;
    content.reserve(4 + 4 * SIZES.Count() + (fileSize_ - std::min<uint64_t>(fileSize_, STARTBLOCK)));
    AppendLe32(content, static_cast<uint32_t>(SIZES.Count()));
    AppendSizes(content, SIZES.Data(), SIZES.Count());
    const uint64_t itemsAt = content.size();
    const uint64_t items = fileSize_ > STARTBLOCK ? fileSize_ - STARTBLOCK : 0;
    content.resize(itemsAt + items);
    ReadAt(STARTBLOCK, content.data() + itemsAt, items);
    if (!WriteFileAtomically(target, content)) return false;
    auto reopened = std::make_unique<TFileStream>(target, fmOpenReadWrite);
    JOURNAL.reset();
    FILESTREAM = std::move(reopened);
    fileWritable_ = true;
    fileSize_ = content.size();
    STARTBLOCK = static_cast<uint32_t>(itemsAt);
    const uint32_t n = static_cast<uint32_t>(SIZES.Count());
    header_ = {n, n, n};
    FILENAME = target;
    return true;
}

bool TVIRTUALLIST::WriteWholeFile(const std::string& target) {
    std::vector<TBytePiece> pieces;
    MEMORYSTREAM->Visit(0, MEMORYSTREAM->Size(), [&](const uint8_t* data, size_t n) {
        pieces.push_back({data, n});
        return true;
    });
    return WriteFileAtomically(target, pieces);
}

bool TVIRTUALLIST::SetInMemory(bool inMemory) {
    TLockGuard guard(LOCK);
    if (unitDepth_ > 0) return false;
    const std::string name = FILENAME;
    const bool readOnly = READONLY;
    if (name.empty() || inMemory == INMEMORY || !HasStreamLocked()) return false;
    if (!inMemory && readOnly) return false;
    // The unsaved items must reach the file before the list reopens it in the other mode; a
    // memory list that holds exactly what its file holds has nothing to write.
    if (!readOnly && !(INMEMORY && memoryClean_) && !Flush("")) return false;
    INMEMORY = inMemory;
    return Open(name, readOnly);
}

void TVIRTUALLIST::CLEAR() {
    Change([this] {
        ReplaceContents({}, std::string(), false);
        return true;
    });
}

int32_t TVIRTUALLIST::LoadFromMemory(const uint8_t* block, size_t length) {
    TLockGuard guard(LOCK);
    if (unitDepth_ > 0) return 0;
    ResetItems();
    FreeStreams();
    FILENAME.clear();
    INMEMORY = true;
    READONLY = false;
    try {
        MEMORYSTREAM = std::make_unique<TChunkedBytes>();
        if (!block || length < 4) return 0;
        const uint32_t count = DecodeLe32(block);
        const uint64_t headerBytes = 4 + 4 * static_cast<uint64_t>(count);
        if (headerBytes > length) return 0;
        TSizeVector sizes(count);
        const uint64_t total = DecodeSizes(block + 4, count, sizes.data());
        if (headerBytes + total > length || headerBytes + total > MaxStreamSize) return 0;
        MEMORYSTREAM->Adopt(std::string(reinterpret_cast<const char*>(block + headerBytes), total));
        SIZES.Assign(std::move(sizes));
        return static_cast<int32_t>(headerBytes + total);
    } catch (...) {
        ResetItems();
        try {
            MEMORYSTREAM = std::make_unique<TChunkedBytes>();
        } catch (...) {
        }
        return 0;
    }
}

int32_t TVIRTUALLIST::SaveToMemory(std::vector<uint8_t>& block) {
    TLockGuard guard(LOCK);
    try {
        if (!HasStreamLocked()) return 0;
        const uint64_t size = StreamSize();
        const uint64_t items = size > STARTBLOCK ? size - STARTBLOCK : 0;
        const uint64_t length = 4 + 4 * static_cast<uint64_t>(SIZES.Count()) + items;
        if (length > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return 0;
        std::string header;
        AppendLe32(header, static_cast<uint32_t>(SIZES.Count()));
        AppendSizes(header, SIZES.Data(), SIZES.Count());
        std::vector<uint8_t> out(length);
        std::memcpy(out.data(), header.data(), header.size());
        ReadAt(STARTBLOCK, out.data() + header.size(), items);
        block.swap(out);
        return static_cast<int32_t>(length);
    } catch (...) {
        return 0;
    }
}

uint32_t TVIRTUALLIST::GetMemorySize() {
    TLockGuard guard(LOCK);
    if (!HasStreamLocked()) return 0;
    const uint64_t size = StreamSize();
    const uint64_t items = size > STARTBLOCK ? size - STARTBLOCK : 0;
    const uint64_t length = 4 + 4 * static_cast<uint64_t>(SIZES.Count()) + items;
    return length > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<uint32_t>(length);
}

// --- names and state ---------------------------------------------------------------------

std::string TVIRTUALLIST::GetFileName() {
    TLockGuard guard(LOCK);
    return FILENAME;
}

std::string TVIRTUALLIST::GetFileDirectory() {
    TLockGuard guard(LOCK);
    try {
        const std::string name = GetFileName();
        if (name.find(PathDelim) != std::string::npos) {
            std::string dir = name.substr(0, name.find_last_of("/\\") + 1);
            if (dir.back() != PathDelim) dir += PathDelim;
            return dir;
        }
        if (name.empty()) return std::string();
        for (const std::string& base : {GetCurrentDir(), GetHomeDir()}) {
            if (base.empty()) continue;
            const std::string dir = IncludeTrailingPathDelimiter(base);
            if (FileExists(dir + name)) return dir;
        }
        return std::string();
    } catch (...) {
        return std::string();
    }
}

uint32_t TVIRTUALLIST::GetItemSize(uint32_t index) {
    TLockGuard guard(LOCK);
    return index < SIZES.Count() ? SIZES[index] : 0;
}

uint32_t TVIRTUALLIST::GetCOUNT() {
    TLockGuard guard(LOCK);
    return static_cast<uint32_t>(SIZES.Count());
}

uint32_t TVIRTUALLIST::GetSTARTBLOCK() {
    TLockGuard guard(LOCK);
    return STARTBLOCK;
}

bool TVIRTUALLIST::GetREADONLY() {
    TLockGuard guard(LOCK);
    return READONLY;
}

bool TVIRTUALLIST::GetINMEMORY() {
    TLockGuard guard(LOCK);
    return INMEMORY;
}

bool TVIRTUALLIST::HasStream() {
    TLockGuard guard(LOCK);
    return HasStreamLocked();
}
