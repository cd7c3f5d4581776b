// The item list's changes: item edits turned into byte splices of its stream, made in memory or, in
// file mode, by the file rewriter in one pass; the size table and the record of the undo that a
// unit keeps; the size header's changed ranges, and the splices that bring the header up to date.
#include <algorithm>
#include <cerrno>
#include <utility>

#include "engine/storage/filerewriter.h"
#include "engine/storage/listbytes.h"
#include "engine/storage/virtuallist.h"
#include "platform/fileio.h"
#include "platform/memory.h"

using namespace listbytes;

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
