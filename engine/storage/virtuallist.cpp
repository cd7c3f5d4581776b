// The list's storage: the stream, the size table, the database file, units and the byte moves.
#include "engine/storage/virtuallist.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/storage/filerewriter.h"
#include "engine/text/generalutils.h"
#include "platform/fileio.h"
#include "platform/memory.h"
#include "platform/sysutils.h"

namespace {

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
    if constexpr (std::endian::native == std::endian::little) {
        // The sizes' own bytes are the entries: one copy, nothing cleared first.
        out.append(reinterpret_cast<const char*>(sizes), 4 * count);
        return;
    }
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

// A count whose size list the file does not hold whole: the file was cut inside that list, or
// its count is damaged. Open refuses it and says so, with the figures.
bool RefuseCutSizeList(uint32_t count, uint64_t fileSize) {
    const uint64_t needed = 4 * static_cast<uint64_t>(count), held = fileSize > 4 ? fileSize - 4 : 0;
    fileio::SetLastError(EILSEQ, "the table's size list is cut short (" + std::to_string(count) + " items need " +
                                     std::to_string(needed) + " bytes of sizes, " + std::to_string(held) +
                                     " follow the count)");
    return false;
}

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
    return !broken_ && !letGo_ && (INMEMORY ? MEMORYSTREAM != nullptr : FILESTREAM != nullptr);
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
    letGo_ = false;
    JOURNAL.reset();
    keptJournal_.reset();
    FILESTREAM.reset();
    MEMORYSTREAM.reset();
    fileSize_ = 0;
    fileState_ = fileid::TFileState{};
    fileWritable_ = false;
    delta_.Forget();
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
    return STARTBLOCK != 0 && header_.HeaderCount == SIZES.Count() && header_.Ranges == 0;
}

void TVIRTUALLIST::NoteSizeChange(uint32_t index, uint32_t removed, uint32_t inserted) {
    if (STARTBLOCK == 0) return;  // no header yet: the write-back writes it whole
    if (removed == 0 && inserted == 0) return;
    THeaderRange* const dirty = header_.Dirty;
    THeaderRange* end = dirty + header_.Ranges;
    // The change joins every range that ends at most kHeaderGap entries before it or begins at
    // most kHeaderGap entries after it (or after what it has joined); the entries between are clean.
    uint64_t lo = index, hi = static_cast<uint64_t>(index) + removed;
    THeaderRange* const first = std::lower_bound(dirty, end, lo, [](const THeaderRange& r, uint64_t at) {
        return static_cast<uint64_t>(r.At) + r.Length + kHeaderGap < at;
    });
    THeaderRange* last = first;
    uint64_t joinedLength = 0, joinedOld = 0;
    for (; last != end && last->At <= hi + kHeaderGap; ++last) {
        lo = std::min<uint64_t>(lo, last->At);
        hi = std::max<uint64_t>(hi, static_cast<uint64_t>(last->At) + last->Length);
        joinedLength += last->Length;
        joinedOld += last->OldLength;
    }
    const int64_t delta = static_cast<int64_t>(inserted) - static_cast<int64_t>(removed);
    // [lo, hi) holds the joined ranges and clean entries, which stand in the header one for one.
    const THeaderRange joined{static_cast<uint32_t>(lo), static_cast<uint32_t>(static_cast<int64_t>(hi - lo) + delta),
                              static_cast<uint32_t>(hi - lo - joinedLength + joinedOld)};
    // An entry put in and taken out again leaves nothing to write.
    const bool keep = joined.Length != 0 || joined.OldLength != 0;
    THeaderRange* const after = first + (keep ? 1 : 0);  // where the ranges from last on go
    if (after > last)
        end = std::copy_backward(last, end, end + 1) + (end - last);
    else if (after < last)
        end = std::copy(last, end, after);
    if (keep) *first = joined;
    if (delta != 0)
        for (THeaderRange* r = after; r != end; ++r) r->At = static_cast<uint32_t>(r->At + delta);
    header_.Ranges = static_cast<uint32_t>(end - dirty);
    if (header_.Ranges > kMaxHeaderRanges) JoinHeaderRanges();
}

void TVIRTUALLIST::NoteSizesRewritten(uint64_t index, const uint32_t* old, const uint32_t* now, uint64_t count) {
    if (STARTBLOCK == 0) return;
    const uint32_t* const end = old + count;
    for (const uint32_t* at = old; at != end;) {
        const auto differ = std::mismatch(at, end, now + (at - old));
        if (differ.first == end) return;
        const uint32_t* stop = differ.first;
        for (const uint32_t* with = differ.second; stop != end && *stop != *with; ++stop, ++with) {
        }
        const uint64_t from = static_cast<uint64_t>(differ.first - old), n = static_cast<uint64_t>(stop - differ.first);
        NoteSizeChange(static_cast<uint32_t>(index + from), static_cast<uint32_t>(n), static_cast<uint32_t>(n));
        at = stop;
    }
}

void TVIRTUALLIST::JoinHeaderRanges() {
    // The fewest entries between ranges are written again: the closest ones are joined, an eighth
    // of the most at a time, so that a join is rare and writes little.
    constexpr uint32_t kLeft = kMaxHeaderRanges - kMaxHeaderRanges / 8;
    const uint32_t count = header_.Ranges;
    if (count <= kLeft) return;
    THeaderRange* const dirty = header_.Dirty;
    const uint32_t joins = count - kLeft;
    std::pair<uint32_t, uint32_t> gaps[kMaxHeaderRanges];  // (entries between ranges k - 1 and k, k)
    for (uint32_t k = 1; k < count; ++k) gaps[k - 1] = {dirty[k].At - dirty[k - 1].At - dirty[k - 1].Length, k};
    std::nth_element(gaps, gaps + (joins - 1), gaps + (count - 1));
    bool joined[kMaxHeaderRanges + 1] = {};
    for (uint32_t j = 0; j < joins; ++j) joined[gaps[j].second] = true;
    uint32_t out = 0;
    for (uint32_t k = 1; k < count; ++k) {
        if (!joined[k]) {
            dirty[++out] = dirty[k];
            continue;
        }
        THeaderRange& a = dirty[out];
        const THeaderRange& b = dirty[k];
        const uint32_t between = b.At - a.At - a.Length;
        a.Length = b.At + b.Length - a.At;
        a.OldLength += between + b.OldLength;
    }
    header_.Ranges = out + 1;
}

// --- units -------------------------------------------------------------------------------

void TVIRTUALLIST::BeginUnitLocked(bool writeBack) {
    unitFailed_ = false;
    unitWriteBack_ = writeBack;
    unitStartBlock_ = STARTBLOCK;
    unitHeader_ = header_;
    unitFileSize_ = fileSize_;
    sizeUndo_.clear();
    bytesUndo_.clear();
    if (INMEMORY) {
        if (MEMORYSTREAM) MEMORYSTREAM->NewEpoch();
        delta_.BeginUnit();
    } else if (FILESTREAM && fileWritable_ && !broken_ && JOURNAL) {
        JOURNAL->Begin(fileSize_);
    }
}

bool TVIRTUALLIST::CommitLocked() {
    try {
        if (unitWriteBack_ && HasStreamLocked()) WriteBackLocked();
        if (!INMEMORY && JOURNAL && JOURNAL->InUnit() && FILESTREAM) {
            const bool wrote = JOURNAL->Started();
            if (!JOURNAL->Commit(FILESTREAM->Handle())) RaiseWrite();
            if (wrote) NoteFileState();
        }
    } catch (...) {
        RollbackLocked();
        return false;
    }
    sizeUndo_.clear();
    bytesUndo_.clear();
    delta_.CommitUnit();
    unitWriteBack_ = false;
    return true;
}

void TVIRTUALLIST::RollbackLocked() {
    bool ok = true;
    if (!INMEMORY && JOURNAL && JOURNAL->InUnit() && FILESTREAM) {
        const bool wrote = JOURNAL->Started();
        ok = JOURNAL->Rollback(FILESTREAM->Handle());
        if (ok && wrote) NoteFileState();
    }
    if (INMEMORY && MEMORYSTREAM) MEMORYSTREAM->Rollback(bytesUndo_);
    delta_.RollbackUnit();
    try {
        for (size_t k = sizeUndo_.size(); k > 0; --k) {
            TSizeUndo& u = sizeUndo_[k - 1];
            switch (u.What) {
                case TSizeUndo::kSet:
                    SIZES.Replace(u.Index, u.Values.data(), u.Values.size());
                    break;
                case TSizeUndo::kInserted: SIZES.Erase(u.Index, u.Count); break;
                case TSizeUndo::kErased: SIZES.Insert(u.Index, u.Values.data(), u.Values.size()); break;
                case TSizeUndo::kAssigned: SIZES.Assign(std::move(u.All)); break;
                case TSizeUndo::kPermuted: SIZES.PermuteRuns(u.Index, u.Count, u.Values.data(), u.Values.size()); break;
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

const uint32_t* TVIRTUALLIST::EditSizes(const std::vector<TItemEdit>& edits, uint64_t newCount) {
    bool sameShape = true, repeated = false;
    for (const TItemEdit& e : edits) {
        sameShape = sameShape && e.Remove == e.Insert;
        repeated = repeated || e.Repeat != 1;
    }
    if (sameShape && !repeated) {
        for (const TItemEdit& e : edits) {
            if (e.Remove == 0) continue;
            TSizeUndo u(TSizeUndo::kSet);
            u.Index = e.Index;
            u.Values.assign(SIZES.Data() + e.Index, SIZES.Data() + e.Index + e.Remove);
            sizeUndo_.push_back(std::move(u));
            SIZES.Replace(e.Index, e.Sizes, e.Insert);
            NoteSizesRewritten(e.Index, sizeUndo_.back().Values.data(), e.Sizes, e.Insert);
        }
        return nullptr;
    }
    if (edits.size() == 1 && !repeated) {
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
            ReserveOneMore(sizeUndo_);
            SIZES.Insert(e.Index, e.Sizes, e.Insert);
            sizeUndo_.push_back(std::move(u));
        }
        NoteSizeChange(e.Index, e.Remove, e.Insert);
        return nullptr;
    }
    // Many changes of shape: the table is built anew in one pass.
    TSizeVector fresh(static_cast<size_t>(newCount));
    const uint32_t* old = SIZES.Data();
    uint32_t* out = fresh.data();
    uint64_t cursor = 0;
    for (const TItemEdit& e : edits) {
        uint64_t index = e.Index;
        for (uint32_t k = 0; k < e.Repeat; ++k, index += e.Stride) {
            out = std::copy(old + cursor, old + index, out);
            out = std::copy(e.Sizes, e.Sizes + e.Insert, out);
            cursor = index + e.Remove;
        }
    }
    std::copy(old + cursor, old + SIZES.Count(), out);
    const uint32_t* before = AssignSizes(std::move(fresh));
    // The header notes each place (as the table stands after the changes noted before it); a
    // repeated change of shape whose places lie close together, or are too many to keep apart,
    // notes the span from its first place to its last.
    int64_t shift = 0;
    for (const TItemEdit& e : edits) {
        const int64_t step = static_cast<int64_t>(e.Insert) - static_cast<int64_t>(e.Remove);
        const uint64_t at = static_cast<uint64_t>(static_cast<int64_t>(e.Index) + shift);
        const uint64_t span = static_cast<uint64_t>(e.Repeat - 1) * e.Stride + e.Remove;
        if (step == 0) {
            for (uint64_t k = 0; k < e.Repeat; ++k)
                NoteSizesRewritten(at + k * e.Stride, before + e.Index + k * e.Stride, e.Sizes, e.Insert);
        } else if (e.Repeat == 1 || e.Stride - e.Remove <= kHeaderGap || e.Repeat > kMaxHeaderRanges) {
            NoteSizeChange(static_cast<uint32_t>(at), static_cast<uint32_t>(span),
                           static_cast<uint32_t>(static_cast<int64_t>(span) + static_cast<int64_t>(e.Repeat) * step));
        } else {
            for (uint64_t k = 0; k < e.Repeat; ++k)
                NoteSizeChange(static_cast<uint32_t>(static_cast<int64_t>(at + k * e.Stride) + static_cast<int64_t>(k) * step),
                               e.Remove, e.Insert);
        }
        shift += static_cast<int64_t>(e.Repeat) * step;
    }
    return before;
}

const uint32_t* TVIRTUALLIST::AssignSizes(TSizeVector&& sizes) {
    TSizeUndo u(TSizeUndo::kAssigned);
    ReserveOneMore(sizeUndo_);
    u.All = SIZES.Take();
    sizeUndo_.push_back(std::move(u));
    SIZES.Assign(std::move(sizes));
    return sizeUndo_.back().All.data();
}

// Splices that bring the stream's size header up to date (positions in the stream as it is).
void TVIRTUALLIST::AppendHeaderSplices(std::vector<TByteSplice>& splices, std::vector<std::string>& keep,
                                       bool borrowSizes) {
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
    // Each splice of its own bytes points into its own string of keep, which must not move.
    keep.reserve(keep.size() + header_.Ranges + 1);
    if (header_.HeaderCount != n) {
        std::string count;
        AppendLe32(count, n);
        keep.push_back(std::move(count));
        splices.push_back({0, 4, U8(keep.back()), 4});
    }
    // One splice per range, at its place in the header as it stands: the entries of SIZES before
    // the range, less what the ranges before it put in beyond what they took out.
    int64_t shift = 0;
    for (const THeaderRange& r : header_) {
        const uint64_t position = 4 + 4 * static_cast<uint64_t>(static_cast<int64_t>(r.At) - shift);
        const uint64_t oldBytes = 4 * static_cast<uint64_t>(r.OldLength), newBytes = 4 * static_cast<uint64_t>(r.Length);
        shift += static_cast<int64_t>(r.Length) - static_cast<int64_t>(r.OldLength);
        if (borrowSizes && std::endian::native == std::endian::little) {
            splices.push_back({position, oldBytes, reinterpret_cast<const uint8_t*>(SIZES.Data() + r.At), newBytes});
            continue;
        }
        std::string entries;
        entries.reserve(newBytes);
        AdviseLargePages(entries.data(), entries.capacity());  // a size table of many items
        AppendSizes(entries, SIZES.Data() + r.At, r.Length);
        keep.push_back(std::move(entries));
        splices.push_back({position, oldBytes, U8(keep.back()), newBytes});
    }
}

void TVIRTUALLIST::HeaderWritten() {
    const uint32_t n = static_cast<uint32_t>(SIZES.Count());
    STARTBLOCK = 4 + 4 * n;
    header_ = THeaderState(n);
}

bool TVIRTUALLIST::EditItems(const std::vector<TItemEdit>& edits) {
    const uint64_t n = SIZES.Count();
    bool repeated = false;
    for (const TItemEdit& e : edits) repeated = repeated || e.Repeat != 1;
    // A repeated change in file mode is walked from the old sizes as the file is rewritten, so
    // that nothing is held per place; elsewhere the byte splices are listed first.
    const bool walked = repeated && !INMEMORY;
    std::vector<TByteSplice> splices;
    std::vector<TRepeatedSplice> places;
    if (walked)
        places.reserve(edits.size());
    else
        splices.reserve(edits.size() + 2);
    const uint32_t* old = SIZES.Data();
    // The bytes of count items from index on.
    auto bytesOf = [&](uint64_t index, uint64_t count) {
        if (count > 64) return ItemPosition(static_cast<uint32_t>(index + count)) - ItemPosition(static_cast<uint32_t>(index));
        uint64_t sum = 0;
        for (uint64_t k = 0; k < count; ++k) sum += old[index + k];
        return sum;
    };
    uint64_t previousEnd = 0;
    int64_t itemDelta = 0, byteDelta = 0;
    const uint64_t streamSize = StreamSize();
    for (const TItemEdit& e : edits) {
        if (e.Repeat == 0 || (e.Repeat > 1 && e.Stride < e.Remove)) return false;
        const uint64_t last = e.Index + static_cast<uint64_t>(e.Repeat - 1) * e.Stride;
        if (e.Index < previousEnd || last > n || e.Remove > n - last || (e.Insert && !e.Sizes)) return false;
        if (static_cast<uint64_t>(e.Repeat) * e.Insert >= UINT32_MAX) return false;
        previousEnd = last + e.Remove;
        uint64_t newLength = 0;
        for (uint32_t k = 0; k < e.Insert; ++k) newLength += e.Sizes[k];
        if ((newLength && !e.Data) || (newLength && e.Repeat > MaxStreamSize / newLength)) return false;
        const uint64_t position = ItemPosition(e.Index);
        uint64_t at = position, index = e.Index, removed = 0;
        // Empty items put in at many places change no byte: their places need no walk.
        const uint32_t walk = repeated && e.Remove == 0 && newLength == 0 ? 0 : e.Repeat;
        for (uint32_t k = 0; k < walk; ++k) {
            const uint64_t oldLength = e.Remove ? bytesOf(index, e.Remove) : 0;
            if (at + oldLength > streamSize) return false;
            removed += oldLength;
            if (!walked && (!repeated || oldLength || newLength)) splices.push_back({at, oldLength, e.Data, newLength});
            if (k + 1 < e.Repeat) {
                at += oldLength + bytesOf(index + e.Remove, e.Stride - e.Remove);
                index += e.Stride;
            }
        }
        if (walked) places.push_back({position, e.Index, e.Remove, e.Repeat, e.Stride, e.Data, newLength});
        itemDelta += static_cast<int64_t>(e.Repeat) * (static_cast<int64_t>(e.Insert) - e.Remove);
        byteDelta += static_cast<int64_t>(e.Repeat * newLength) - static_cast<int64_t>(removed);
    }
    if (static_cast<int64_t>(n) + itemDelta >= static_cast<int64_t>(UINT32_MAX)) return false;
    // In file mode a unit that writes back keeps the header up to date as it goes, in the
    // same pass as the items: each byte moves once, and the write-back finds nothing to do.
    const bool withHeader = !INMEMORY && unitWriteBack_ && !READONLY;
    if (!Fits(byteDelta, itemDelta, withHeader)) return false;

    const uint32_t* before = EditSizes(edits, static_cast<uint64_t>(static_cast<int64_t>(n) + itemDelta));
    std::vector<std::string> keep;
    std::vector<TByteSplice> header;
    if (withHeader) AppendHeaderSplices(header, keep, true);
    if (walked) {
        ApplyFileSplices({header.data(), header.data() + header.size(), places.data(), places.data() + places.size(), before});
    } else {
        if (withHeader) splices.insert(splices.begin(), header.begin(), header.end());
        ApplySplices(splices);
    }
    if (withHeader)
        HeaderWritten();
    return true;
}

void TVIRTUALLIST::ApplySplices(const std::vector<TByteSplice>& splices) {
    if (splices.empty()) return;
    if (INMEMORY) {
        if (splices.size() == 1)
            MEMORYSTREAM->Splice(splices[0], &bytesUndo_);
        else
            MEMORYSTREAM->SpliceMany(splices, &bytesUndo_);
        delta_.Spliced(splices);
        return;
    }
    ApplyFileSplices({splices.data(), splices.data() + splices.size()});
}

// File mode: one step of the file rewriter over the list's own file, under its journal.
void TVIRTUALLIST::ApplyFileSplices(const TStepSplices& splices) {
    if (!fileWritable_) fileio::SetLastError(EBADF);
    if (!fileWritable_ || !JOURNAL || !JOURNAL->InUnit()) RaiseWrite();
    const int fd = FILESTREAM->Handle();
    TFileRewriter rewriter(fd, *JOURNAL, [this, fd] { return FileAsLeft(fd); });
    fileSize_ = rewriter.Splice(fileSize_, splices);
    // The file as this step left it: the unit's own writes never make its later reads fail.
    NoteFileState(fd);
}


void TVIRTUALLIST::WriteHeader() {
    if (HeaderClean()) return;
    std::vector<TByteSplice> splices;
    std::vector<std::string> keep;
    AppendHeaderSplices(splices, keep);
    const bool large = std::any_of(splices.begin(), splices.end(),
                                   [](const TByteSplice& sp) { return sp.NewLength >= TChunkedBytes::kMax; });
    if (INMEMORY && large) {
        // A large splice (a whole new size table) is taken over without a copy; the splices go
        // last first, so that the earlier positions stand. Small ones go in one pass.
        for (size_t i = splices.size(); i > 0; --i) {
            const TByteSplice& sp = splices[i - 1];
            if (sp.NewLength >= TChunkedBytes::kMax && sp.Data == U8(keep[i - 1]))
                MEMORYSTREAM->SpliceOwned(sp.Position, sp.Length, std::move(keep[i - 1]), &bytesUndo_);
            else
                MEMORYSTREAM->Splice(sp, &bytesUndo_);
        }
        delta_.Spliced(splices);
    } else {
        ApplySplices(splices);
    }
    HeaderWritten();
}

void TVIRTUALLIST::SpliceMemoryOwned(uint64_t position, uint64_t length, std::string&& bytes) {
    const uint64_t newLength = bytes.size();
    MEMORYSTREAM->SpliceOwned(position, length, std::move(bytes), &bytesUndo_);
    delta_.Spliced({position, length, nullptr, newLength});
}

void TVIRTUALLIST::WriteBackLocked() {
    if (FILENAME.empty() || READONLY) return;
    WriteHeader();
    if (!INMEMORY) {
        // A unit that wrote has checked the file at its first step. One that finds nothing to
        // write must not answer that its file holds the list when the file is gone or another.
        if (!(JOURNAL && JOURNAL->Started()) && !FileAsLeft(FILESTREAM->Handle())) {
            struct stat named {};
            if (::stat(FILENAME.c_str(), &named) != 0)
                fileio::SetLastError(ESTALE, "the file was removed or renamed by another program");
            else
                fileio::SetLastError(ESTALE);
            RaiseWrite();
        }
        return;
    }
    if (WriteBackInPlace()) return;
    if (!WriteWholeFile(FILENAME)) RaiseWrite();
    NoteWrittenWhole(FILENAME);
}

bool TVIRTUALLIST::WriteBackInPlace() {
    std::vector<TStreamDelta::TFileSplice> plan;
    uint64_t moved = 0;
    if (!delta_.FileSplices(plan, moved)) return false;
    struct stat named {};
    if (::stat(FILENAME.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || !fileState_.Unchanged(named, fileSize_)) return false;
    // The file holds the stream already.
    if (plan.empty()) return true;
    // In place, the bytes go to the journal and then to the file: where that is more than the
    // whole file, a new file costs less.
    uint64_t written = moved;
    for (const TStreamDelta::TFileSplice& p : plan) written += p.NewLength;
    if (2 * written > MEMORYSTREAM->Size() && WholeFileWriter::Replaces(FILENAME)) return false;

    // The list holds the file as its editor for the write-back, and a journal of its own for one
    // step of the file rewriter. The hold goes at the end; so does the journal, unless no other
    // user may write the file: then it stays, idle and released (another editor of this user may
    // remove it), and serves the next write-back without being made anew.
    std::unique_ptr<TFileStream> file;
    try {
        file = std::make_unique<TFileStream>(FILENAME, fmOpenReadWrite);
    } catch (...) {
        return false;
    }
    const int fd = file->Handle();
    if (!dbhold::TakeEditor(fd)) return false;
    std::unique_ptr<TRollbackJournal> journal = std::move(keptJournal_);
    if (journal && !journal->Reclaim(fd)) journal.reset();
    if (!journal) journal = TRollbackJournal::Create(FILENAME, fd);
    if (!journal) return false;
    const bool keepJournal = named.st_uid == ::geteuid() && (named.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    std::vector<TByteSplice> splices;
    std::vector<std::string> keep;
    splices.reserve(plan.size());
    keep.reserve(plan.size());
    for (const TStreamDelta::TFileSplice& p : plan) {
        const uint8_t* data = MEMORYSTREAM->Contiguous(p.StreamAt, p.NewLength);
        if (!data) {
            keep.emplace_back(static_cast<size_t>(p.NewLength), '\0');
            if (MEMORYSTREAM->Read(p.StreamAt, keep.back().data(), p.NewLength) != p.NewLength) RaiseRead();
            data = U8(keep.back());
        }
        splices.push_back({p.Position, p.Length, data, p.NewLength});
    }
    // An idle journal is kept as said; one that still holds the unit (a rollback failed) stays for
    // the next Open, or the next write-back, to roll back.
    struct TKept {
        TVIRTUALLIST& List;
        std::unique_ptr<TRollbackJournal>& Journal;
        bool Keep;
        ~TKept() {
            if (!Keep || !Journal || Journal->InUnit()) return;
            Journal->Release();
            List.keptJournal_ = std::move(Journal);
        }
    } kept{*this, journal, keepJournal};
    journal->Begin(fileSize_);
    try {
        TFileRewriter rewriter(fd, *journal, [this, fd] { return FileAsLeft(fd); });
        const uint64_t newSize = rewriter.Splice(fileSize_, {splices.data(), splices.data() + splices.size()});
        if (!journal->Commit(fd)) RaiseWrite();
        fileSize_ = newSize;
    } catch (...) {
        const fileio::TKeepLastError why;
        const bool wrote = journal->Started();
        if (!journal->Rollback(fd)) {
            // The journal stays for the next Open, or the next write-back, to roll back; that
            // write-back writes the whole file.
            fileState_ = fileid::TFileState{};
        } else if (wrote) {
            NoteFileState(fd);
        }
        // Nothing written (the file was changed by another program after all, or readers kept
        // the step waiting): the whole file is written instead, as before.
        if (!wrote) return false;
        throw;
    }
    NoteFileState(fd);
    delta_.Reset(fileSize_);
    return true;
}

void TVIRTUALLIST::ReplaceContents(TSizeVector&& sizes, std::string&& bytes, bool withHeader) {
    ReserveOneMore(sizeUndo_);
    std::string header;
    if (withHeader) {
        header.reserve(4 + 4 * sizes.size());
        AppendLe32(header, static_cast<uint32_t>(sizes.size()));
        AppendSizes(header, sizes.data(), sizes.size());
    }
    if (INMEMORY) {
        const uint64_t oldSize = MEMORYSTREAM->Size();
        MEMORYSTREAM->Adopt(std::move(bytes), &bytesUndo_);
        if (withHeader) MEMORYSTREAM->Splice({0, 0, U8(header), header.size()}, &bytesUndo_);
        delta_.Spliced({0, oldSize, nullptr, MEMORYSTREAM->Size()});
    } else {
        if (withHeader) {
            header.append(bytes);
            bytes.swap(header);
        }
        const TByteSplice whole{0, fileSize_, U8(bytes), bytes.size()};
        ApplyFileSplices({&whole, &whole + 1});
    }
    AssignSizes(std::move(sizes));
    if (withHeader)
        HeaderWritten();
    else {
        STARTBLOCK = 0;
        header_ = THeaderState{};
    }
}

// --- reading -------------------------------------------------------------------------------

uint64_t TVIRTUALLIST::ReadUpTo(uint64_t position, void* buffer, uint64_t length) {
    // Nothing is read through sizes that no longer describe the file (one fstat a read, or one
    // for a read scope: the item walks read in large blocks).
    if (!INMEMORY) {
        const bool stale = readScopes_ > 0 ? readScopeStale_ : !ReadsAsLeftLocked();
        if (stale) {
            fileio::SetLastError(ESTALE);
            RaiseRead();
        }
    }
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
    } catch (const std::bad_alloc&) {
        fileio::SetLastError(ENOMEM);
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
    std::unique_ptr<TFileStream> held;
    if (!INMEMORY && !readOnly) {
        if (!HoldCreatedForEditing(name, held)) return false;
    } else if (!readOnly) {
        // A writer in memory mode settles what an interrupted unit left (a reader writes nothing,
        // and reads the file as it stands beside what it may not trust). A journal that cannot be
        // settled keeps the table from being edited, so that its later save never makes a table
        // that the journal could repair final.
        const TRollbackJournal::TRecovery recovery = TRollbackJournal::Recover(name);
        if (recovery == TRollbackJournal::TRecovery::Failed || recovery == TRollbackJournal::TRecovery::Unfit ||
            recovery == TRollbackJournal::TRecovery::Untrusted)
            return false;
    }
    const int64_t fileSize = held ? held->GetSize() : FileSizeByName(name);
    // A reader of a file that a unit has cut short reads it as the unit's journal undoes it.
    bool unit = false;
    if (fileSize < 4 && !held && fileSize >= 0 && !TRollbackJournal::FindUnit(name, unit)) return false;
    if (fileSize < 4 && !unit) {
        if (!INMEMORY && readOnly) {
            // A read-only list must not create or empty the file: it holds its empty
            // content in memory instead, which never writes its own file either.
            INMEMORY = true;
        }
        if (INMEMORY) {
            MEMORYSTREAM = std::make_unique<TChunkedBytes>();
        } else {
            if (fileSize > 0 && !fileio::Truncate(held->Handle(), 0)) return false;
            FILESTREAM = std::move(held);
            fileWritable_ = true;
            NoteFileState();
        }
        FILENAME = name;
        READONLY = readOnly;
        return true;
    }
    if (static_cast<uint64_t>(std::max<int64_t>(fileSize, 0)) > MaxStreamSize) {
        fileio::SetLastError(EFBIG);
        return false;
    }
    if (!INMEMORY) return OpenFileMode(name, readOnly, std::move(held));
    return OpenMemoryMode(name, readOnly);
}

// Opens the file for editing (creating it when it is missing) and holds it: no other list edits
// it from here on. What an interrupted unit left is settled first, then the list's journal made.
bool TVIRTUALLIST::HoldForEditing(const std::string& name, std::unique_ptr<TFileStream>& held) {
    try {
        held = std::make_unique<TFileStream>(name, fmOpenReadWrite);
    } catch (const EFOpenError&) {
        if (fileio::LastError() != ENOENT) throw;
        // A journal left beside a table that is gone belongs to no file: it is settled before a
        // new file takes the name, which it could never fit.
        if (TRollbackJournal::Recover(name) != TRollbackJournal::TRecovery::None) return false;
        held = std::make_unique<TFileStream>(name, fmCreate);
    }
    const int fd = held->Handle();
    if (!dbhold::TakeEditor(fd)) return false;
    {
        const dbhold::TStepHold hold(fd, true);
        if (!hold) return false;
        // A table edited in its file needs its journal's name: whatever stands there and cannot be
        // settled keeps it from being edited so, with the reason.
        const TRollbackJournal::TRecovery recovery = TRollbackJournal::RecoverHeld(name, fd);
        if (recovery == TRollbackJournal::TRecovery::Busy) fileio::SetLastError(EBUSY);
        if (recovery != TRollbackJournal::TRecovery::None && recovery != TRollbackJournal::TRecovery::RolledBack)
            return false;
    }
    JOURNAL = TRollbackJournal::Create(name, fd);
    return JOURNAL != nullptr;
}

bool TVIRTUALLIST::HoldCreatedForEditing(const std::string& name, std::unique_ptr<TFileStream>& held) {
    struct stat st {};
    const bool missing = ::lstat(name.c_str(), &st) != 0 && errno == ENOENT;
    // The file that the hold created goes again when the hold fails, while it is still empty.
    auto drop = [&] {
        JOURNAL.reset();
        if (missing && held && ::fstat(held->Handle(), &st) == 0)
            RemoveEmptyFile(name, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
    };
    try {
        if (HoldForEditing(name, held)) return true;
    } catch (...) {
        drop();
        throw;
    }
    drop();
    return false;
}

bool TVIRTUALLIST::LetGoOfFile() {
    TLockGuard guard(LOCK);
    if (INMEMORY || READONLY || !HasStreamLocked() || unitDepth_ > 0 || !fileWritable_) return false;
    dbhold::ReleaseEditor(FILESTREAM->Handle());
    if (JOURNAL) JOURNAL->Release();
    letGo_ = true;
    return true;
}

TVIRTUALLIST::TTakenBack TVIRTUALLIST::TakeFileBack() {
    TLockGuard guard(LOCK);
    if (!letGo_) return HasStreamLocked() ? TTakenBack::Edited : TTakenBack::Lost;
    letGo_ = false;
    try {
        // Held again, with a journal of its own, when the name still leads to the file as it was.
        const int fd = FILESTREAM->Handle();
        if (FileAsLeft(FILESTREAM->Handle()) && dbhold::TakeEditor(fd)) {
            if (JOURNAL && !JOURNAL->Reclaim(fd)) JOURNAL.reset();
            if (!JOURNAL) {
                const dbhold::TStepHold hold(fd, true);
                const TRollbackJournal::TRecovery recovery = hold ? TRollbackJournal::RecoverHeld(FILENAME, fd)
                                                                  : TRollbackJournal::TRecovery::Busy;
                if (recovery == TRollbackJournal::TRecovery::None || recovery == TRollbackJournal::TRecovery::RolledBack)
                    JOURNAL = TRollbackJournal::Create(FILENAME, fd);
            }
            if (JOURNAL && FileAsLeft(FILESTREAM->Handle())) return TTakenBack::Edited;
            dbhold::ReleaseEditor(fd);
        }
        // The items, read from the file the list still has open, stay in memory without a file.
        const fileio::TKeepLastError keep;
        std::vector<uint8_t> block;
        if (ReadsAsLeftLocked() && SaveToMemory(block) > 0 && LoadFromMemory(block.data(), block.size()) > 0)
            return TTakenBack::InMemory;
    } catch (...) {
    }
    ResetItems();
    FreeStreams();
    return TTakenBack::Lost;
}

void TVIRTUALLIST::NoteFileState() {
    if (FILESTREAM) NoteFileState(FILESTREAM->Handle());
}

void TVIRTUALLIST::NoteFileState(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) NoteFileState(st);
}

void TVIRTUALLIST::NoteFileState(const struct stat& st) { fileState_ = fileid::TFileState::Of(st); }

// Taken right after the write: a file that another program puts at the name in between is taken
// for ours, the same blind spot as a change within the time stamps' resolution.
void TVIRTUALLIST::NoteWrittenWhole(const std::string& name) {
    // A journal kept for the file that was there serves no other.
    keptJournal_.reset();
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != MEMORYSTREAM->Size()) {
        fileState_ = fileid::TFileState{};
        delta_.Forget();
        return;
    }
    NoteFileState(st);
    fileSize_ = static_cast<uint64_t>(st.st_size);
    delta_.Reset(fileSize_);
}

// Whether the file open as fd is as the list last left it, and still the file that the name
// leads to.
bool TVIRTUALLIST::FileAsLeft(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && fileState_.Unchanged(st, fileSize_) && fileid::NameLeadsTo(FILENAME, fd, true);
}

// File mode: whether the open file still holds what the list left in it, whatever its name now
// leads to. A name of it that went, came or moved (rm, mv, ln, a rename over it) moves its change
// time but no byte: then its length and modify time decide alone.
bool TVIRTUALLIST::ReadsAsLeftLocked() {
    if (INMEMORY) return true;
    struct stat st {};
    if (FILESTREAM && ::fstat(FILESTREAM->Handle(), &st) == 0 &&
        (fileState_.Unchanged(st, fileSize_) ||
         fileState_.BytesUnchanged(st, fileSize_, !fileid::NameLeadsTo(FILENAME, FILESTREAM->Handle(), true))))
        return true;
    fileio::SetLastError(ESTALE);
    return false;
}

TVIRTUALLIST::TReadScope::TReadScope(TVIRTUALLIST& list) : list_(list) {
    list_.LOCK.Acquire();
    if (list_.readScopes_++ == 0) list_.readScopeStale_ = !list_.INMEMORY && list_.HasStreamLocked() && !list_.ReadsAsLeftLocked();
}

TVIRTUALLIST::TReadScope::~TReadScope() {
    --list_.readScopes_;
    list_.LOCK.Release();
}

bool TVIRTUALLIST::ReadsAsLeft() {
    TLockGuard guard(LOCK);
    return HasStreamLocked() && ReadsAsLeftLocked();
}

bool TVIRTUALLIST::OpenMemoryMode(const std::string& name, bool readOnly) {
    std::string bytes;
    bool undone = false;
    // The file as it was read: the stream is its bytes when no one changed it meanwhile.
    struct stat before {}, after {};
    bool asRead = false;
    {
        TFileStream file(name, fmOpenRead);
        // Read while no step of a unit changes the file; a unit in progress, or one a crash
        // left, is read as its journal undoes it.
        const dbhold::TStepHold hold(file.Handle(), false);
        if (!hold) return false;
        // A list that writes its changes back in place reads its file without read-ahead: the
        // kernel then caches the file in small pages rather than large ones, into which each
        // small write of a write-back costs about twice as much.
        if (!readOnly) (void)::posix_fadvise(file.Handle(), 0, 0, POSIX_FADV_RANDOM);
        asRead = ::fstat(file.Handle(), &before) == 0;
        const int64_t size = file.GetSize();
        if (size < 0 || static_cast<uint64_t>(size) > MaxStreamSize) {
            if (size > 0) fileio::SetLastError(EFBIG);
            return false;
        }
        // Large pages: the read fills the buffer faster, and a pass that reads it out of order
        // (a sort's rearrangement) meets far fewer translation misses.
        bytes.reserve(static_cast<size_t>(size));
        AdviseLargePages(bytes.data(), bytes.capacity());
        bytes.resize(static_cast<size_t>(size));
        if (fileio::PRead(file.Handle(), bytes.data(), bytes.size(), 0) != size) return false;
        if (!TRollbackJournal::ReadThrough(name, file.Handle(), bytes, undone)) return false;
        asRead = asRead && !undone && ::fstat(file.Handle(), &after) == 0 && after.st_ino == before.st_ino &&
                 after.st_ctim.tv_sec == before.st_ctim.tv_sec && after.st_ctim.tv_nsec == before.st_ctim.tv_nsec &&
                 static_cast<uint64_t>(after.st_size) == bytes.size();
    }
    if (bytes.size() < 4) {
        MEMORYSTREAM = std::make_unique<TChunkedBytes>();
        FILENAME = name;
        READONLY = readOnly;
        return true;
    }
    const uint32_t count = DecodeLe32(U8(bytes));
    const uint64_t headerBytes = 4 + 4 * static_cast<uint64_t>(count);
    if (headerBytes > bytes.size()) return RefuseCutSizeList(count, bytes.size());
    TSizeVector sizes(count);
    const uint64_t total = DecodeSizes(U8(bytes) + 4, count, sizes.data());
    const uint64_t behind = bytes.size() - headerBytes;
    auto stream = std::make_unique<TChunkedBytes>();
    stream->Adopt(std::move(bytes));
    AdoptReadSizes(std::move(sizes), total, behind);
    MEMORYSTREAM = std::move(stream);
    FILENAME = name;
    READONLY = readOnly;
    if (asRead) {
        NoteFileState(after);
        fileSize_ = static_cast<uint64_t>(after.st_size);
        delta_.Reset(fileSize_);
    }
    return true;
}

bool TVIRTUALLIST::OpenFileMode(const std::string& name, bool readOnly, std::unique_ptr<TFileStream> held) {
    auto file = held ? std::move(held) : std::make_unique<TFileStream>(name, fmOpenRead);
    const int fd = file->Handle();
    // A reader takes the size table while no step of a unit runs; a unit in progress, or one a
    // crash left, is read in memory as its journal undoes it.
    std::optional<dbhold::TStepHold> reading;
    if (readOnly) {
        reading.emplace(fd, false);
        bool unit = false;
        if (!*reading || !TRollbackJournal::FindUnit(name, unit)) return false;
        if (unit) {
            reading.reset();
            INMEMORY = true;
            return OpenMemoryMode(name, readOnly);
        }
    }
    const uint64_t size = static_cast<uint64_t>(file->GetSize());
    uint8_t countBytes[4];
    if (fileio::PRead(fd, countBytes, 4, 0) != 4) return false;
    const uint32_t count = DecodeLe32(countBytes);
    const uint64_t headerBytes = 4 + 4 * static_cast<uint64_t>(count);
    if (headerBytes > size) return RefuseCutSizeList(count, size);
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
    NoteFileState();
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
    header_ = THeaderState(count);
    if (cut < count) header_.Dirty[header_.Ranges++] = {cut, count - cut, count - cut};
}

bool TVIRTUALLIST::New(const std::string& fileName) {
    TLockGuard guard(LOCK);
    if (unitDepth_ > 0) return false;
    // One name serves for deleting, creating, recording and the first flush alike: in file mode
    // the name without its leading and trailing blanks and control bytes, in memory mode the
    // name as given.
    const std::string name = INMEMORY ? fileName : Trim(fileName);
    try {
        READONLY = false;
        FreeStreams();
        ResetItems();
        FILENAME.clear();
        if (name.empty()) INMEMORY = true;
        if (!name.empty() && FileSizeOf(name) >= 0) {
            // A file that another list edits and a live journal are never deleted; a journal left
            // beside the old file is settled, so that it never rolls back into the new one.
            if (!TRollbackJournal::MayReplace(name)) return false;
            DeleteFile(name);
        }
        bool ok = true;
        if (INMEMORY) {
            MEMORYSTREAM = std::make_unique<TChunkedBytes>();
        } else {
            try {
                std::unique_ptr<TFileStream> held;
                ok = HoldCreatedForEditing(name, held) &&
                     (held->GetSize() == 0 || fileio::Truncate(held->Handle(), 0));
                if (ok) {
                    FILESTREAM = std::move(held);
                    fileWritable_ = true;
                    NoteFileState();
                } else {
                    JOURNAL.reset();
                }
            } catch (...) {
                JOURNAL.reset();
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
        NoteWrittenWhole(target);
        return true;
    }
    // File mode: the list's own file gets its header first (unless read-only, or the file has gone
    // from its name: it still holds the items, which go to the new name alone), then the whole
    // content goes to the new name, and the list goes on there, holding it. Nothing goes through
    // sizes that another program's write made stale.
    if (!ReadsAsLeftLocked()) return false;
    if (!READONLY && FileAsLeft(FILESTREAM->Handle()) && !Flush("")) return false;
    if (fileid::NameLeadsTo(target, FILESTREAM->Handle(), true)) {
        // Another name of the list's own file, which holds the content already: the list goes on
        // under that name (with the journal that belongs to it).
        if (TRollbackJournal::NameFor(target) != TRollbackJournal::NameFor(FILENAME)) {
            auto journal = TRollbackJournal::Create(target, FILESTREAM->Handle());
            if (!journal) return false;
            JOURNAL = std::move(journal);
        }
        FILENAME = target;
        NoteFileState();
        return true;
    }
    // The header as it stands, then the items streamed through from the list's own file, which
    // the target is not (the target's writer refuses a file that a list holds, as this one is).
    std::string header;
    header.reserve(4 + 4 * SIZES.Count());
    AppendLe32(header, static_cast<uint32_t>(SIZES.Count()));
    AppendSizes(header, SIZES.Data(), SIZES.Count());
    const uint64_t itemsAt = header.size();
    const uint64_t items = fileSize_ > STARTBLOCK ? fileSize_ - STARTBLOCK : 0;
    const bool written = tablefile::WriteWhole(target, itemsAt + items, [&](uint64_t position, uint64_t length, uint8_t* out) {
        const uint64_t fromHeader = position < itemsAt ? std::min(length, itemsAt - position) : 0;
        if (fromHeader) std::memcpy(out, header.data() + position, fromHeader);
        if (length == fromHeader) return true;
        const uint64_t at = position + fromHeader - itemsAt;
        try {
            ReadAt(STARTBLOCK + at, out + fromHeader, length - fromHeader);
            return true;
        } catch (...) {
            return false;
        }
    });
    if (!written) return false;
    header = std::string();
    auto reopened = std::make_unique<TFileStream>(target, fmOpenReadWrite);
    if (!dbhold::TakeEditor(reopened->Handle())) return false;
    auto journal = TRollbackJournal::Create(target, reopened->Handle());
    if (!journal) return false;
    JOURNAL = std::move(journal);
    FILESTREAM = std::move(reopened);
    fileWritable_ = true;
    fileSize_ = itemsAt + items;
    STARTBLOCK = static_cast<uint32_t>(itemsAt);
    const uint32_t n = static_cast<uint32_t>(SIZES.Count());
    header_ = THeaderState(n);
    FILENAME = target;
    NoteFileState();
    return true;
}

bool TVIRTUALLIST::WriteWholeFile(const std::string& target) {
    const uint64_t size = MEMORYSTREAM->Size();
    return tablefile::WriteWhole(target, size, [&](uint64_t position, uint64_t length, uint8_t* out) {
        return MEMORYSTREAM->Read(position, out, length) == length;
    });
}

bool TVIRTUALLIST::SetInMemory(bool inMemory) {
    TLockGuard guard(LOCK);
    if (unitDepth_ > 0) return false;
    const std::string name = FILENAME;
    const bool readOnly = READONLY;
    if (name.empty() || inMemory == INMEMORY || !HasStreamLocked()) return false;
    if (!inMemory && readOnly) return false;
    // Only one list edits a file in file mode: the switch is refused before anything changes.
    if (!inMemory && dbhold::HeldByEditor(name)) {
        fileio::SetLastError(EBUSY);
        return false;
    }
    // The unsaved items must reach the file before the list reopens it in the other mode; a
    // memory list that holds exactly what its file holds has nothing to write.
    if (!readOnly && !(INMEMORY && MemoryClean()) && !Flush("")) return false;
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

void TVIRTUALLIST::SetMoveWindow(uint64_t bytes) { TFileRewriter::SetWindow(bytes); }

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
