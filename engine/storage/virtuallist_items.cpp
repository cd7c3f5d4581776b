// The list's item operations: reading, writing, searching, comparing and exchanging items.
#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/storage/listbytes.h"
#include "engine/storage/virtuallist.h"
#include "platform/memory.h"
#include "platform/sysutils.h"

namespace {

// The source's whole content from its start; False when it gives fewer bytes than it holds.
bool ReadWholeSource(TStream& source, std::vector<uint8_t>& bytes) {
    // Rewinds the source first, so a stream that was already read from still gives its whole
    // content. A negative size, or one above MaxStreamSize, fails before any buffer is sized. The
    // read asks for the full size at once, and any shorter count fails.
    source.SetPosition(0);
    const int64_t size = source.GetSize();
    if (size < 0 || static_cast<uint64_t>(size) > TVIRTUALLIST::MaxStreamSize) return false;
    bytes.resize(static_cast<size_t>(size));
    return source.Read(bytes.data(), size) == size;
}

// Writes the least significant byte first. For example, 0x01020304 becomes 04 03 02 01. The
// GETITEM overload for uint32_t reads these bytes back in the same order.
void Le32(uint32_t v, uint8_t out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// --- reading -------------------------------------------------------------------------------

void TVIRTUALLIST::ReadItem(uint32_t index, std::string& value) {
    // The stored size can describe more bytes than the stream still holds. For example, an item at
    // 90 with size 20 in a 100-byte stream asks for 10 bytes. An item that starts at or past the
    // end asks for none.
    const uint64_t position = ItemPosition(index);
    const uint64_t size = StreamSize();
    // An item that would reach past the end of the stream reads short.
    const uint64_t n = position >= size ? 0 : std::min<uint64_t>(SIZES[index], size - position);
    value.resize(n);
    // The second resize keeps only what ReadUpTo returned, so a short read never leaves stale or
    // zero bytes at the tail.
    value.resize(ReadUpTo(position, value.data(), n));
}

bool TVIRTUALLIST::ReadFirstBytes(uint32_t index, uint8_t* out, size_t length) {
    TLockGuard guard(LOCK);
    try {
        // An item shorter than the requested length fails rather than reading into the next item.
        // An item longer than it is fine, because only its first bytes are read.
        if (!HasStreamLocked() || !ItemExists(index) || SIZES[index] < length) return false;
        return ReadUpTo(ItemPosition(index), out, length) == length;
    } catch (...) {
        return false;
    }
}

bool TVIRTUALLIST::GETITEM(uint32_t index, std::string& value) {
    // Cleared before the lock is taken, so every false return leaves an empty string.
    value.clear();
    TLockGuard guard(LOCK);
    try {
        if (!HasStreamLocked() || !ItemExists(index)) return false;
        ReadItem(index, value);
        return true;
    } catch (...) {
        value.clear();
        return false;
    }
}

// Reads only the first byte of the item. An empty item fails.
bool TVIRTUALLIST::GETITEM(uint32_t index, uint8_t& value) { return ReadFirstBytes(index, &value, 1); }

bool TVIRTUALLIST::GETITEM(uint32_t index, uint32_t& value) {
    uint8_t b[4];
    if (!ReadFirstBytes(index, b, 4)) return false;
    // Little-endian decode of the first four bytes, matching Le32. Items longer than four bytes
    // still decode; shorter ones fail in ReadFirstBytes.
    value = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
            (static_cast<uint32_t>(b[3]) << 24);
    return true;
}

bool TVIRTUALLIST::GETITEM(uint32_t index, int32_t& value) {
    uint32_t u = 0;
    if (!GETITEM(index, u)) return false;
    // The same four bytes reinterpreted as signed. For example, FF FF FF FF gives -1.
    value = static_cast<int32_t>(u);
    return true;
}

bool TVIRTUALLIST::GETITEM(uint32_t index, std::vector<uint8_t>& value) {
    TLockGuard guard(LOCK);
    try {
        if (!HasStreamLocked() || !ItemExists(index)) return false;
        std::string bytes;
        ReadItem(index, bytes);
        value.assign(bytes.begin(), bytes.end());
        return true;
    } catch (...) {
        return false;
    }
}

bool TVIRTUALLIST::GETITEM(uint32_t index, TMemoryStream& value) {
    TLockGuard guard(LOCK);
    try {
        if (!HasStreamLocked() || !ItemExists(index)) return false;
        std::string bytes;
        ReadItem(index, bytes);
        // The stream's buffer is replaced outright, then its position is left at the end of the
        // copied bytes.
        value.Bytes().assign(bytes.begin(), bytes.end());
        value.Seek(0, TSeekOrigin::soEnd);
        return true;
    } catch (...) {
        return false;
    }
}

TVIRTUALLIST::TItemWalk::TItemWalk(TVIRTUALLIST& list, uint32_t first, uint32_t count) : list_(list) {
    // The walk covers items first to first + count - 1. Its end is clamped to the stream size, so
    // sizes that reach past the stream never drive a read beyond it.
    at_ = list.ItemPosition(first);
    end_ = std::min(list.ItemPosition(first + count), list.StreamSize());
    // Only an in-memory list gets a chunk reader. A file-backed walk reads blocks through ReadUpTo
    // instead.
    if (list.INMEMORY) chunks_ = std::make_unique<TChunkedBytes::TReader>(*list.MEMORYSTREAM);
}

std::string_view TVIRTUALLIST::TItemWalk::Refill(uint64_t n) {
    // An empty item yields an empty view without touching the window.
    if (n == 0) return std::string_view();
    if (chunks_) {
        // The chunk that holds the item becomes the window; an item that reaches into the
        // next chunks is copied together.
        const uint8_t* data = nullptr;
        uint64_t start = 0, stop = 0;
        // When no chunk holds at_, an empty view is returned and the window keeps its previous
        // values.
        if (!chunks_->ChunkAt(at_, data, start, stop)) return std::string_view();
        window_ = reinterpret_cast<const char*>(data);
        windowStart_ = start;
        windowEnd_ = stop;
        // The item lies inside one chunk, so the view points straight into the chunk's bytes
        // without copying.
        if (at_ + n <= stop) return std::string_view(window_ + (at_ - start), static_cast<size_t>(n));
        block_.clear();
        uint64_t pos = at_;
        while (pos < at_ + n && chunks_->ChunkAt(pos, data, start, stop)) {
            // Each pass takes the part of the item inside the current chunk. The loop stops early
            // if ChunkAt finds no chunk, leaving block_ shorter than n.
            const uint64_t take = std::min(stop, at_ + n) - pos;
            block_.append(reinterpret_cast<const char*>(data) + (pos - start), static_cast<size_t>(take));
            pos += take;
        }
        // After a spanning copy, the window describes the last chunk visited, while the returned
        // view is block_.
        window_ = reinterpret_cast<const char*>(data);
        windowStart_ = start;
        windowEnd_ = stop;
        return block_;
    }
    // Refill from this item on, with room for at least the whole item.
    constexpr uint64_t kBlock = 1 << 20;
    // Reads at least the whole item and otherwise up to 1 MiB of the remaining walk. For example,
    // at_ = 100, end_ = 300 and n = 50 give want = 200, so one read serves the rest of the walk.
    // An item over 1 MiB gets a block of exactly its own size.
    const uint64_t want = std::max<uint64_t>(n, std::min<uint64_t>(kBlock, end_ - at_));
    block_.resize(static_cast<size_t>(want));
    block_.resize(static_cast<size_t>(list_.ReadUpTo(at_, block_.data(), want)));
    window_ = block_.data();
    windowStart_ = at_;
    windowEnd_ = at_ + block_.size();
    // The view is clipped to what was actually read, so a stream cut short yields a shorter item.
    return std::string_view(block_.data(), static_cast<size_t>(std::min<uint64_t>(n, block_.size())));
}

// --- writing -------------------------------------------------------------------------------

bool TVIRTUALLIST::SAMESIZEMODIFY(uint32_t index, const uint8_t* data, size_t length) {
    return Change([&] {
        // The new bytes must match the current size exactly. A null data pointer is accepted only
        // for a zero-length item.
        if (!ItemExists(index) || length != SIZES[index] || (length && !data)) return false;
        const uint32_t size = static_cast<uint32_t>(length);
        // One edit that removes one item at index and inserts one item of the same size.
        return EditItems({{index, 1, &size, 1, data}});
    });
}

bool TVIRTUALLIST::InsertItemBytes(uint32_t index, const uint8_t* data, size_t length) {
    return Change([&] {
        // index may equal the count, which appends. The length limit lets the later cast to
        // uint32_t keep every accepted length.
        if (index > SIZES.Count() || (length && !data) || length > MaxStreamSize) return false;
        const uint32_t size = static_cast<uint32_t>(length);
        return EditItems({{index, 0, &size, 1, data}});
    });
}

bool TVIRTUALLIST::SetItemBytes(uint32_t index, const uint8_t* data, size_t length) {
    return Change([&] {
        if (!ItemExists(index) || (length && !data) || length > MaxStreamSize) return false;
        const uint32_t size = static_cast<uint32_t>(length);
        return EditItems({{index, 1, &size, 1, data}});
    });
}

bool TVIRTUALLIST::Add(const std::string& value) { return Add(listbytes::U8(value), value.size()); }

bool TVIRTUALLIST::AddShortString(const std::string& value) {
    // Keeps at most the first 255 bytes. Shorter strings are added unchanged.
    return Add(value.substr(0, std::min<size_t>(value.size(), 255)));
}

bool TVIRTUALLIST::AddByte(uint8_t value) { return Add(&value, 1); }

bool TVIRTUALLIST::AddInt32(int32_t value) { return AddUInt32(static_cast<uint32_t>(value)); }

bool TVIRTUALLIST::AddUInt32(uint32_t value) {
    uint8_t b[4];
    Le32(value, b);
    return Add(b, 4);
}

bool TVIRTUALLIST::Add(const uint8_t* data, size_t length) {
    TLockGuard guard(LOCK);
    // LOCK is held while the count is read, so the count is taken as the append position under the
    // lock.
    return InsertItemBytes(static_cast<uint32_t>(SIZES.Count()), data, length);
}

bool TVIRTUALLIST::Add(TStream& source) {
    try {
        std::vector<uint8_t> bytes;
        return ReadWholeSource(source, bytes) && Add(bytes.data(), bytes.size());
    } catch (...) {
        return false;
    }
}

bool TVIRTUALLIST::Insert(uint32_t index, const std::string& value) {
    return InsertItemBytes(index, listbytes::U8(value), value.size());
}

bool TVIRTUALLIST::InsertByte(uint32_t index, uint8_t value) { return InsertItemBytes(index, &value, 1); }

bool TVIRTUALLIST::InsertInt32(uint32_t index, int32_t value) {
    return InsertUInt32(index, static_cast<uint32_t>(value));
}

bool TVIRTUALLIST::InsertUInt32(uint32_t index, uint32_t value) {
    uint8_t b[4];
    Le32(value, b);
    return InsertItemBytes(index, b, 4);
}

bool TVIRTUALLIST::Insert(uint32_t index, const uint8_t* data, size_t length) {
    return InsertItemBytes(index, data, length);
}

bool TVIRTUALLIST::Insert(uint32_t index, TStream& source) {
    try {
        std::vector<uint8_t> bytes;
        return ReadWholeSource(source, bytes) && InsertItemBytes(index, bytes.data(), bytes.size());
    } catch (...) {
        return false;
    }
}

bool TVIRTUALLIST::SetItem(uint32_t index, const std::string& value) {
    return SetItemBytes(index, listbytes::U8(value), value.size());
}

bool TVIRTUALLIST::SetItemByte(uint32_t index, uint8_t value) { return SetItemBytes(index, &value, 1); }

bool TVIRTUALLIST::SetItemInt32(uint32_t index, int32_t value) {
    return SetItemUInt32(index, static_cast<uint32_t>(value));
}

bool TVIRTUALLIST::SetItemUInt32(uint32_t index, uint32_t value) {
    uint8_t b[4];
    Le32(value, b);
    return SetItemBytes(index, b, 4);
}

bool TVIRTUALLIST::SetItem(uint32_t index, const uint8_t* data, size_t length) {
    return SetItemBytes(index, data, length);
}

bool TVIRTUALLIST::SetItem(uint32_t index, TStream& source) {
    try {
        std::vector<uint8_t> bytes;
        return ReadWholeSource(source, bytes) && SetItemBytes(index, bytes.data(), bytes.size());
    } catch (...) {
        return false;
    }
}

void TVIRTUALLIST::DELETE(uint32_t index) {
    // A missing index makes the call do nothing. The result of Change is discarded.
    Change([&] { return ItemExists(index) && EditItems({{index, 1, nullptr, 0, nullptr}}); });
}

bool TVIRTUALLIST::DeleteItems(uint32_t first, uint32_t count) {
    return Change([&] {
        // The check is written as count > Count() - first so that first + count cannot wrap. A
        // zero count succeeds without an edit.
        if (first > SIZES.Count() || count > SIZES.Count() - first) return false;
        return count == 0 || EditItems({{first, count, nullptr, 0, nullptr}});
    });
}

bool TVIRTUALLIST::InsertItems(uint32_t index, const std::vector<uint32_t>& sizes, std::string_view bytes) {
    return Change([&] {
        uint64_t total = 0;
        // The sizes are summed in 64 bits, so many large uint32_t sizes cannot wrap before they
        // are compared with the byte length.
        for (const uint32_t s : sizes) total += s;
        // The size count must fit in the uint32_t field of the edit.
        if (index > SIZES.Count() || total != bytes.size() || sizes.size() >= UINT32_MAX) return false;
        if (sizes.empty()) return true;
        return EditItems({{index, 0, sizes.data(), static_cast<uint32_t>(sizes.size()),
                           reinterpret_cast<const uint8_t*>(bytes.data())}});
    });
}

bool TVIRTUALLIST::SpliceItems(const std::vector<TItemSplice>& splices, const std::vector<uint32_t>& sizes,
                               std::string_view bytes) {
    return Change([&] {
        std::vector<TItemEdit> edits;
        edits.reserve(splices.size());
        uint64_t sizeAt = 0, byteAt = 0;
        for (const TItemSplice& sp : splices) {
            // Each splice takes its next sp.Insert sizes, and their byte total, from where the
            // previous splice stopped. For example, Insert values 2 then 1 over sizes [3,4,5] give
            // bytes 0..7 and then 7..12. The subtractions keep the bounds checks from overflowing.
            if (sp.Insert > sizes.size() - sizeAt) return false;
            uint64_t length = 0;
            for (uint32_t k = 0; k < sp.Insert; ++k) length += sizes[sizeAt + k];
            if (length > bytes.size() - byteAt) return false;
            edits.push_back({sp.Index, sp.Remove, sizes.data() + sizeAt, sp.Insert,
                             reinterpret_cast<const uint8_t*>(bytes.data()) + byteAt, sp.Repeat, sp.Stride});
            sizeAt += sp.Insert;
            byteAt += length;
        }
        // Every size and every byte must be consumed by some splice; leftovers fail the whole
        // call.
        if (sizeAt != sizes.size() || byteAt != bytes.size()) return false;
        return edits.empty() || EditItems(edits);
    });
}

bool TVIRTUALLIST::ReplaceAllItems(TSizeVector&& sizes, std::string&& bytes) {
    return Change([&] {
        uint64_t total = 0;
        for (const uint32_t s : sizes) total += s;
        // The size limit counts the 4-byte count, the 4-byte size table and the item bytes. For
        // example, 2 items of 10 bytes need 4 + 8 + 20 = 32.
        if (total != bytes.size() || sizes.size() >= UINT32_MAX ||
            4 + 4 * static_cast<uint64_t>(sizes.size()) + total > MaxStreamSize)
            return false;
        // The last argument is true only for a file-backed list that is writable and has
        // unitWriteBack_ set.
        ReplaceContents(std::move(sizes), std::move(bytes), !INMEMORY && unitWriteBack_ && !READONLY);
        return true;
    });
}

// --- searching and comparing -------------------------------------------------------------------

bool TVIRTUALLIST::IndexOf(const std::string& text, uint32_t& index) {
    TLockGuard guard(LOCK);
    index = 0;
    if (!HasStreamLocked()) return false;
    bool found = false;
    // The callback returns false once a match is recorded, which ends the walk at the first equal
    // item. The size test skips the byte comparison for items of another length.
    VisitItems(0, static_cast<uint32_t>(SIZES.Count()), [&](uint32_t i, std::string_view item) {
        if (item.size() != text.size() || item != text) return true;
        index = i;
        found = true;
        return false;
    });
    // When no item matches, index becomes the item count.
    if (!found) index = static_cast<uint32_t>(SIZES.Count());
    return found;
}

// Both items trade places in one pass; the bytes between them move by the difference of the
// two sizes, and not at all when the sizes are equal.
bool TVIRTUALLIST::Exchange(uint32_t a, uint32_t b) {
    TLockGuard guard(LOCK);
    if (!HasStreamLocked() || !ItemExists(a) || !ItemExists(b)) return false;
    if (a == b) return true;
    // The pair is passed as a lower and a higher index with a run length of one.
    return ExchangeItemRuns(std::min(a, b), std::max(a, b), 1);
}

bool TVIRTUALLIST::ExchangeItemRuns(uint32_t first, uint32_t second, uint32_t count) {
    return Change([&] {
        if (first > second) std::swap(first, second);
        const uint64_t n = SIZES.Count();
        // The two runs must not overlap: the first must end at or before the second begins. For
        // example, first = 2, second = 3 and count = 2 fail. The checks on count are written
        // against n - second so they cannot wrap.
        if (count == 0 || second > n || count > n - second || static_cast<uint64_t>(first) + count > second) return false;
        std::string runA, runB;
        const uint64_t posA = ItemPosition(first), endA = ItemPosition(first + count);
        const uint64_t posB = ItemPosition(second), endB = ItemPosition(second + count);
        // If the later run reaches past the stream, nothing is edited, because the reads below
        // would come up short.
        if (endB > StreamSize()) return false;
        runA.resize(endA - posA);
        runB.resize(endB - posB);
        ReadAt(posA, runA.data(), runA.size());
        ReadAt(posB, runB.data(), runB.size());
        std::vector<uint32_t> sizesA(SIZES.Data() + first, SIZES.Data() + first + count);
        std::vector<uint32_t> sizesB(SIZES.Data() + second, SIZES.Data() + second + count);
        // Both edits use the original indices. The first run receives the second run's sizes and
        // bytes, and the second run receives the first's. For example, sizes [3,5,2,7] exchanging
        // items 1 and 3 make item 1 seven bytes and item 3 five, so item 2's bytes shift by two.
        return EditItems({{first, count, sizesB.data(), count, listbytes::U8(runB)},
                          {second, count, sizesA.data(), count, listbytes::U8(runA)}});
    });
}

bool TVIRTUALLIST::RearrangeItems(uint32_t first, const std::vector<uint32_t>& order) {
    return RearrangeItemRuns(first, 1, order);
}

bool TVIRTUALLIST::RearrangeItemRuns(uint32_t first, uint32_t run, const std::vector<uint32_t>& order) {
    return Change([&] {
        const uint64_t n = order.size();
        // order holds one entry per run, and the runs must fit between first and the end of the
        // list.
        if (run == 0 || first > SIZES.Count() || n * run > SIZES.Count() - first) return false;
        std::vector<char> seen(n, 0);
        for (const uint32_t k : order) {
            // order must be a permutation of 0..n-1. A value out of range, or one seen twice,
            // fails the call.
            if (k >= n || seen[k]) return false;
            seen[k] = 1;
        }
        // Runs that keep their place at either end need no rewrite.
        uint64_t lo = 0, hi = n;
        while (lo < hi && order[lo] == lo) ++lo;
        while (hi > lo && order[hi - 1] == hi - 1) --hi;
        // For example, order {0,2,1,3} trims to lo = 1 and hi = 3, so only runs 1 and 2 are
        // rewritten. An identity order leaves lo equal to hi and returns success at once.
        if (lo == hi) return true;
        const uint32_t from = first + static_cast<uint32_t>(lo * run);
        const uint64_t items = (hi - lo) * run;
        const uint64_t start = ItemPosition(from);
        // Where each run of the span starts, from one walk over its sizes.
        std::vector<uint64_t> offset(hi - lo + 1, 0);
        const uint32_t* sizes = SIZES.Data() + from;
        // offset[r] is where run r of the trimmed span starts, relative to start. For example, run
        // = 2 and sizes [1,2,3,4] give offset {0,3,7}.
        for (uint64_t r = 0, i = 0; r < hi - lo; ++r) {
            uint64_t bytes = 0;
            for (uint32_t k = 0; k < run; ++k, ++i) bytes += sizes[i];
            offset[r + 1] = offset[r] + bytes;
        }
        const uint64_t length = offset.back();
        // A span reaching past the stream fails before any size or byte is changed.
        if (start + length > StreamSize()) return false;
        // The span's sizes and bytes in their new order. A permutation keeps the span's length,
        // so the rewrite moves no other byte.
        const uint32_t count = static_cast<uint32_t>(items);
        TSizeVector newSizes(items);
        for (uint64_t k = lo; k < hi; ++k)
            std::memcpy(newSizes.data() + (k - lo) * run, sizes + (order[k] - lo) * run, run * sizeof(uint32_t));
        std::string bytes;
        bytes.reserve(length);
        AdviseLargePages(bytes.data(), bytes.capacity());
        if (!INMEMORY) {
            std::unique_ptr<char[]> old(new char[length ? length : 1]);  // filled by the read, not zeroed first
            AdviseLargePages(old.get(), length);
            ReadAt(start, old.get(), length);
            for (uint64_t k = lo; k < hi; ++k) {
                // The file path copies each run from the old buffer in the new order, then
                // replaces the whole span with one edit.
                const uint64_t o = order[k] - lo;
                bytes.append(old.get() + offset[o], offset[o + 1] - offset[o]);
            }
            old.reset();
            return EditItems({{from, count, newSizes.data(), count, listbytes::U8(bytes)}});
        }
        // In memory the new sizes are copied over the old ones, and the unit keeps the inverse
        // order, which puts them back.
        NoteSizesRewritten(from, SIZES.Data() + from, newSizes.data(), items);
        TSizeUndo u(TSizeUndo::kPermuted);
        u.Index = from;
        u.Count = run;
        u.Values.resize(hi - lo);
        // Values records the inverse permutation. Old run order[k] now sits at k, so it stores k
        // there; for example, order {2,0,1} stores {1,2,0}.
        for (uint64_t k = lo; k < hi; ++k) u.Values[order[k] - lo] = static_cast<uint32_t>(k - lo);
        // Space for the undo entry is reserved before SIZES is changed, so that push_back is not
        // the step that fails after the sizes were replaced.
        ReserveOneMore(sizeUndo_);
        SIZES.Replace(from, newSizes.data(), items);
        sizeUndo_.push_back(std::move(u));
        // Assigning an empty vector releases the copied sizes before the byte copy.
        newSizes = TSizeVector();
        // Each run is copied from where it lies in the stream's chunks. The runs are read far
        // apart: each is found, and fetched, some runs ahead of its copy.
        auto append = [&](const uint8_t* data, size_t size) {
            bytes.append(reinterpret_cast<const char*>(data), size);
            return true;
        };
        constexpr uint64_t kAhead = 16;
        const uint8_t* ahead[kAhead] = {};
        // find looks up run k's bytes as one contiguous block and prefetches its first two 64-byte
        // lines. It stores a null pointer in the 16-entry ring when no contiguous block is
        // returned.
        auto find = [&](uint64_t k) {
            const uint64_t o = order[k] - lo, size = offset[o + 1] - offset[o];
            const uint8_t* data = MEMORYSTREAM->Contiguous(start + offset[o], size);
            if (data) {
                __builtin_prefetch(data);
                if (size > 64) __builtin_prefetch(data + 64);
            }
            ahead[k % kAhead] = data;
        };
        // The ring is filled with the first 16 runs. Each copy then looks up the run 16 places
        // ahead, reusing the slot it just consumed.
        for (uint64_t k = lo; k < std::min(hi, lo + kAhead); ++k) find(k);
        for (uint64_t k = lo; k < hi; ++k) {
            const uint64_t o = order[k] - lo, size = offset[o + 1] - offset[o];
            if (const uint8_t* data = ahead[k % kAhead])
                append(data, size);
            else  // a run across chunks
                MEMORYSTREAM->Visit(start + offset[o], size, append);
            if (k + kAhead < hi) find(k + kAhead);
        }
        // The new span is taken over as it is.
        SpliceMemoryOwned(start, length, std::move(bytes));
        return true;
    });
}

char TVIRTUALLIST::CompareItems(uint32_t a, uint32_t b, bool shorterFirst, bool caseSensitive) {
    TLockGuard guard(LOCK);
    if (!HasStreamLocked() || !ItemExists(a) || !ItemExists(b)) return ' ';
    if (shorterFirst && SIZES[a] != SIZES[b]) {
        // The sizes answer only while they still describe the file.
        if (!ReadsAsLeftLocked()) return ' ';
        return SIZES[a] < SIZES[b] ? '<' : '>';
    }
    try {
        std::string textA, textB;
        ReadItem(a, textA);
        ReadItem(b, textB);
        if (!caseSensitive) {
            textA = UpperCase(textA);
            textB = UpperCase(textB);
        }
        // The comparison is case-sensitive by locale unless both texts were upper-cased first. A
        // result of ' ' means the items could not be compared.
        const int c = CompareLocaleText(textA, textB);
        return c < 0 ? '<' : (c > 0 ? '>' : '=');
    } catch (...) {
        return ' ';
    }
}

bool TVIRTUALLIST::FINDINSTREAM(uint32_t start, const std::string& text, uint32_t& position) {
    TLockGuard guard(LOCK);
    position = start;
    // An empty text matches at once at start.
    if (text.empty()) return true;
    try {
        if (!HasStreamLocked()) return false;
        const uint64_t size = StreamSize();
        const uint64_t length = text.size();
        if (start + length > size) {
            // The result is a byte position in the stream, not an item index. When the text cannot
            // fit after start, it is start + 1.
            position = static_cast<uint32_t>(static_cast<uint64_t>(start) + 1);
            return false;
        }
        const uint64_t last = size - length;  // the last position worth trying
        if (INMEMORY) {
            uint64_t at = 0;
            if (MEMORYSTREAM->Find(start, text, at)) {
                position = static_cast<uint32_t>(at);
                return true;
            }
        } else {
            // Windows of the file overlapping by the text's length less one byte.
            const uint64_t window = std::max<uint64_t>(1 << 20, 2 * length);
            std::string chunk;
            // Consecutive windows overlap by length - 1 bytes, so a match that straddles two
            // windows lies wholly inside one of them. For example, a 5-byte text steps by 1048572.
            for (uint64_t from = start; from <= last; from += window - length + 1) {
                chunk.resize(std::min(window, size - from));
                chunk.resize(ReadUpTo(from, chunk.data(), chunk.size()));
                const size_t at = chunk.find(text);
                if (at != std::string::npos) {
                    position = static_cast<uint32_t>(from + at);
                    return true;
                }
                // A read that returned fewer bytes than the text ends the scan.
                if (chunk.size() < length) break;
            }
        }
        // A miss leaves position one past the last start that could have matched.
        position = static_cast<uint32_t>(last + 1);
        return false;
    } catch (...) {
        position = start;
        return false;
    }
}
