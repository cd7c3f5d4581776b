/*
 * Implements the chunk table. Each chunk is a window (offset, size) into a shared string buffer;
 * the object also keeps the total size and a Fenwick tree of chunk sizes, built only when needed,
 * that maps a byte position to its chunk. Most changes go through Replace, which swaps a range of
 * chunks and records the old ones for undo. Splice takes the cheapest of its paths: an overwrite,
 * growth at the end, or a change inside one chunk. Anything else goes to SpliceMany, which
 * rebuilds the chunks the splices touch. SpliceOwned shares large new buffers instead of copying
 * them, and Rollback plays the records back newest first.
 */
#include "engine/storage/chunkedbytes.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include <string.h>

// With a log, only a chunk of the current epoch qualifies, because the record that made it drops
// it whole on undo; a chunk from an older epoch would lose bytes that a rollback must restore.
bool TChunkedBytes::Writable(const TChunk& chunk, const TUndoLog* undo) const {
    return chunk.Buffer.use_count() == 1 && chunk.Offset == 0 && chunk.Size == chunk.Buffer->size() &&
           (!undo || chunk.Epoch == epoch_);
}

// Each new chunk owns its whole buffer and carries the current epoch, so within that epoch it can
// be changed in place while nothing else shares its buffer.
TChunkedBytes::TChunk TChunkedBytes::MakeChunk(std::string&& bytes) const {
    TChunk chunk;
    chunk.Buffer = std::make_shared<std::string>(std::move(bytes));
    chunk.Size = chunk.Buffer->size();
    chunk.Epoch = epoch_;
    return chunk;
}

// The sums are built on the first lookup after Touched; they are mutable so that const lookups can
// rebuild them.
const TFenwickSums& TChunkedBytes::Sums() const {
    if (!sumsValid_) {
        sums_.Build(chunks_.size(), [this](size_t i) { return static_cast<uint64_t>(chunks_[i].Size); });
        sumsValid_ = true;
    }
    return sums_;
}

// Called after any change whose effect on the sums was not applied by hand; the next Locate
// rebuilds them over all chunks.
void TChunkedBytes::Touched() {
    sumsValid_ = false;
    sums_.Clear();
}

// Positions at or past the end give chunks_.size() with offset 0; otherwise the sums give the
// chunk and the bytes before it, so with chunks of 10 and 20 bytes, position 15 lies in chunk 1 at
// offset 5.
size_t TChunkedBytes::Locate(uint64_t position, uint64_t& offset) const {
    offset = 0;
    if (position >= size_) return chunks_.size();
    const TFenwickSums& sums = Sums();
    const size_t c = sums.CountUpTo(position);
    offset = position - sums.Prefix(c);
    return c;
}

// The old chunks move into the undo record with their buffers still held, so Rollback can put them
// back exactly.
void TChunkedBytes::Replace(size_t first, size_t count, std::vector<TChunk>&& chunks, TUndoLog* undo) {
    uint64_t removed = 0, added = 0;
    for (size_t i = first; i < first + count; ++i) removed += chunks_[i].Size;
    for (const TChunk& c : chunks) added += c.Size;
    // Everything that can fail (room in the log and in the chunk table) comes first; the
    // moves that follow cannot throw.
    if (undo) ReserveOneMore(*undo);
    // Once the final size is reserved, the insert below cannot reallocate and so cannot throw
    // halfway.
    chunks_.reserve(chunks_.size() - count + chunks.size());
    std::vector<TChunk> old;
    if (undo) old.reserve(count);
    const bool sameShape = count == 1 && chunks.size() == 1;
    for (size_t i = first; i < first + count; ++i) {
        // The old chunks leave their slots before new ones are moved over them; without a log they
        // are overwritten, which releases their buffers when nothing else shares them.
        if (undo) old.push_back(std::move(chunks_[i]));
    }
    // As many chunks as there were take their places; only a difference in number moves the
    // chunks behind them, which in a large stream are many.
    const size_t same = std::min(count, chunks.size());
    // Replacing 3 chunks by 5 moves 3 into place and inserts the other 2 after them; replacing 5
    // by 3 moves 3 and erases the 2 left over.
    std::move(chunks.begin(), chunks.begin() + static_cast<std::ptrdiff_t>(same),
              chunks_.begin() + static_cast<std::ptrdiff_t>(first));
    if (count > same) {
        chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(first + same),
                      chunks_.begin() + static_cast<std::ptrdiff_t>(first + count));
    } else {
        chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(first + same),
                       std::make_move_iterator(chunks.begin() + static_cast<std::ptrdiff_t>(same)),
                       std::make_move_iterator(chunks.end()));
    }
    size_ = size_ - removed + added;
    // A one-for-one swap keeps every later chunk's index, so the sums take the size difference
    // instead of a rebuild.
    if (sameShape && sumsValid_)
        sums_.Add(first, static_cast<int64_t>(added) - static_cast<int64_t>(removed));
    else
        Touched();
    // NewCount tells Rollback how many chunks to take out at First before it reinserts Old.
    if (undo) {
        TUndo u;
        u.First = first;
        u.NewCount = chunks.size();
        u.Old = std::move(old);
        undo->push_back(std::move(u));
    }
}

// Clearing replaces every chunk by none, so it can be undone like any other change.
void TChunkedBytes::Clear(TUndoLog* undo) { Replace(0, chunks_.size(), {}, undo); }

// The chunks point into the one adopted buffer at successive kTarget offsets, so 150 KiB become
// chunks of 64, 64 and 22 KiB. When the bytes exceed kTarget, no chunk covers its buffer whole, so
// each chunk is copied before it changes.
void TChunkedBytes::Adopt(std::string&& bytes, TUndoLog* undo) {
    std::vector<TChunk> chunks;
    if (!bytes.empty()) {
        auto shared = std::make_shared<std::string>(std::move(bytes));
        const size_t total = shared->size();
        chunks.reserve(total / kTarget + 1);
        for (size_t at = 0; at < total; at += kTarget) {
            TChunk c;
            c.Buffer = shared;
            c.Offset = at;
            c.Size = std::min(kTarget, total - at);
            c.Epoch = epoch_;
            chunks.push_back(std::move(c));
        }
    }
    Replace(0, chunks_.size(), std::move(chunks), undo);
}

// The count falls short of length when the range runs past the end, and is zero when position is
// at or past it.
uint64_t TChunkedBytes::Read(uint64_t position, void* out, uint64_t length) const {
    auto* p = static_cast<uint8_t*>(out);
    uint64_t done = 0;
    Visit(position, length, [&](const uint8_t* data, size_t n) {
        std::memcpy(p + done, data, n);
        done += n;
        return true;
    });
    return done;
}

const uint8_t* TChunkedBytes::Contiguous(uint64_t position, uint64_t length) const {
    if (position > size_ || length > size_ - position) return nullptr;
    // An empty range gets a pointer to an empty literal rather than nullptr, so it can be told
    // from a failure; no byte may be read through it.
    if (length == 0) return reinterpret_cast<const uint8_t*>("");
    uint64_t offset = 0;
    const size_t c = Locate(position, offset);
    // A range that crosses into the next chunk is not contiguous, even when both chunks share one
    // buffer.
    if (c >= chunks_.size() || offset + length > chunks_[c].Size) return nullptr;
    return chunks_[c].Data() + offset;
}

bool TChunkedBytes::TReader::ChunkAt(uint64_t position, const uint8_t*& data, uint64_t& start, uint64_t& end) {
    const std::vector<TChunk>& chunks = bytes_->chunks_;
    if (position >= bytes_->size_) return false;
    // A new search happens on first use, on a step backwards, or when the held index lies past the
    // table; otherwise the loop below walks forward, adding each passed chunk's size to
    // chunkStart_.
    if (!placed_ || position < chunkStart_ || chunk_ >= chunks.size()) {
        uint64_t offset = 0;
        chunk_ = bytes_->Locate(position, offset);
        chunkStart_ = position - offset;
        placed_ = true;
    }
    while (chunk_ < chunks.size() && chunkStart_ + chunks[chunk_].Size <= position) {
        chunkStart_ += chunks[chunk_].Size;
        ++chunk_;
    }
    if (chunk_ >= chunks.size()) return false;
    const TChunk& chunk = chunks[chunk_];
    // The comparison skips a reference-count update while the reader stays within one buffer.
    if (held_ != chunk.Buffer) held_ = chunk.Buffer;
    data = chunk.Data();
    start = chunkStart_;
    end = chunkStart_ + chunk.Size;
    return true;
}

// Fills pending up to kTarget and emits it as a chunk once it is full and more bytes remain. The
// remainder stays in pending for the caller. With 60 KiB pending and 10 KiB given, 4 KiB fill it,
// a 64 KiB chunk goes out and 6 KiB stay pending.
void TChunkedBytes::AppendPieces(std::vector<TChunk>& out, std::string& pending, const uint8_t* data,
                                 size_t length) const {
    while (length > 0) {
        const size_t take = std::min(length, kTarget - std::min(kTarget, pending.size()));
        if (take == 0) {
            out.push_back(MakeChunk(std::move(pending)));
            // A moved-from string has an unspecified value, so pending is reset before it is
            // reused.
            pending = std::string();
            pending.reserve(kTarget);
            continue;
        }
        pending.append(reinterpret_cast<const char*>(data), take);
        data += take;
        length -= take;
    }
}

// The paths are tried in order: equal length, append at the end, change inside one chunk;
// SpliceMany takes the rest.
void TChunkedBytes::Splice(const TByteSplice& s, TUndoLog* undo) {
    if (s.Position > size_ || s.Length > size_ - s.Position) throw std::out_of_range("splice outside the bytes");
    if (s.Length == 0 && s.NewLength == 0) return;

    if (s.Length == s.NewLength) {
        // Same length: the bytes change where they are, chunk by chunk.
        uint64_t offset = 0;
        size_t c = Locate(s.Position, offset);
        const uint8_t* data = s.Data;
        uint64_t rest = s.Length;
        while (rest > 0) {
            TChunk& chunk = chunks_[c];
            const size_t n = static_cast<size_t>(std::min<uint64_t>(rest, chunk.Size - offset));
            // A chunk that cannot be written is copied and swapped in one for one. That keeps the
            // indices and the sums valid, so c can simply step to the next chunk.
            if (Writable(chunk, undo)) {
                std::memcpy(chunk.Buffer->data() + offset, data, n);
            } else {
                std::string copy(reinterpret_cast<const char*>(chunk.Data()), chunk.Size);
                std::memcpy(copy.data() + offset, data, n);
                std::vector<TChunk> one;
                one.push_back(MakeChunk(std::move(copy)));
                Replace(c, 1, std::move(one), undo);
            }
            data += n;
            rest -= n;
            offset = 0;
            ++c;
        }
        return;
    }

    if (s.Length == 0 && s.Position == size_) {
        // Appending leaves the bytes before it alone, so the last chunk may grow in place
        // and the undo only cuts it back.
        TUndo u;
        u.Append = true;
        u.OldCount = chunks_.size();
        u.OldLastSize = chunks_.empty() ? 0 : chunks_.back().Size;
        if (undo) ReserveOneMore(*undo);
        const uint8_t* data = s.Data;
        uint64_t rest = s.NewLength;
        try {
            if (!chunks_.empty()) {
                TChunk& last = chunks_.back();
                // The epoch is not checked here, since the append record cuts the buffer back to
                // OldLastSize. A 100 KiB last chunk taking 50 KiB grows by 28 KiB to kMax, and the
                // other 22 KiB become a new chunk.
                if (last.Buffer.use_count() == 1 && last.Offset == 0 && last.Size == last.Buffer->size() &&
                    last.Size < kMax) {
                    const size_t take = static_cast<size_t>(std::min<uint64_t>(rest, kMax - last.Size));
                    last.Buffer->append(reinterpret_cast<const char*>(data), take);
                    last.Size += take;
                    size_ += take;
                    // Growth at the end keeps the sums valid with an update or a push, with no
                    // rebuild.
                    if (sumsValid_) sums_.Add(chunks_.size() - 1, static_cast<int64_t>(take));
                    data += take;
                    rest -= take;
                }
            }
            while (rest > 0) {
                const size_t take = static_cast<size_t>(std::min<uint64_t>(rest, kTarget));
                TChunk c = MakeChunk(std::string(reinterpret_cast<const char*>(data), take));
                chunks_.push_back(std::move(c));
                size_ += take;
                if (sumsValid_) sums_.Push(take);
                data += take;
                rest -= take;
            }
        } catch (...) {
            // A failure midway undoes the partial append through a one-record local log; the
            // caller's log gets no record, and the exception goes on.
            TUndoLog local;
            local.push_back(std::move(u));
            Rollback(local);
            throw;
        }
        if (undo) undo->push_back(std::move(u));
        return;
    }

    uint64_t offset = 0;
    const size_t c = Locate(s.Position, offset);
    if (c < chunks_.size()) {
        TChunk& chunk = chunks_[c];
        // The change must lie inside this chunk, keep it within kMax, and the chunk must be
        // writable.
        if (offset + s.Length <= chunk.Size && chunk.Size - s.Length + s.NewLength <= kMax && Writable(chunk, undo)) {
            chunk.Buffer->replace(static_cast<size_t>(offset), static_cast<size_t>(s.Length),
                                  reinterpret_cast<const char*>(s.Data), static_cast<size_t>(s.NewLength));
            const int64_t delta = static_cast<int64_t>(s.NewLength) - static_cast<int64_t>(s.Length);
            chunk.Size = chunk.Buffer->size();
            size_ = static_cast<uint64_t>(static_cast<int64_t>(size_) + delta);
            // size_ is already updated, and the emptied chunk adds nothing to Replace's count of
            // removed bytes.
            if (chunk.Size == 0) {
                Replace(c, 1, {}, undo);
            } else if (sumsValid_) {
                sums_.Add(c, delta);
            }
            return;
        }
    }
    SpliceMany({s}, undo);
}

void TChunkedBytes::SpliceMany(const std::vector<TByteSplice>& splices, TUndoLog* undo) {
    if (splices.empty()) return;
    uint64_t previousEnd = 0;
    for (const TByteSplice& s : splices) {
        // Every position refers to the content before any splice; each splice must start at or
        // after the end of the one before it.
        if (s.Position < previousEnd || s.Position > size_ || s.Length > size_ - s.Position)
            throw std::out_of_range("splices out of order or outside the bytes");
        previousEnd = s.Position + s.Length;
    }
    // With no chunks the size is zero, so every splice is an insertion at 0 and the new bytes
    // alone make up the content.
    if (chunks_.empty()) {
        std::vector<TChunk> built;
        std::string pending;
        for (const TByteSplice& s : splices) AppendPieces(built, pending, s.Data, static_cast<size_t>(s.NewLength));
        if (!pending.empty()) built.push_back(MakeChunk(std::move(pending)));
        Replace(0, 0, std::move(built), undo);
        return;
    }
    // The chunks from the one holding the first change to the one holding the first byte
    // kept after the last change are rebuilt; whole chunks between changes are shared.
    const uint64_t first = splices.front().Position;
    const uint64_t last = splices.back().Position + splices.back().Length;
    uint64_t offA = 0, offB = 0;
    size_t cA = Locate(first, offA);
    // An append at the very end locates no chunk, so the last chunk is rebuilt with the offset at
    // its end; the same holds for cB below.
    if (cA == chunks_.size()) {
        cA = chunks_.size() - 1;
        offA = chunks_[cA].Size;
    }
    size_t cB = Locate(last, offB);
    if (cB == chunks_.size()) cB = chunks_.size() - 1;
    // start and end bound the whole chunks cA .. cB, the bytes that are rebuilt.
    const uint64_t start = first - offA;
    uint64_t end = start;
    for (size_t i = cA; i <= cB; ++i) end += chunks_[i].Size;

    std::vector<TChunk> built;
    std::string pending;
    pending.reserve(kMax);
    size_t chunk = cA;
    uint64_t chunkStart = start;
    // Emits the kept bytes [from, to) of the range, sharing whole chunks where it can.
    auto keep = [&](uint64_t from, uint64_t to) {
        while (from < to) {
            // chunk and chunkStart only move forward across all calls to keep, since the kept
            // ranges come in increasing order.
            while (chunkStart + chunks_[chunk].Size <= from) {
                chunkStart += chunks_[chunk].Size;
                ++chunk;
            }
            const TChunk& c = chunks_[chunk];
            const uint64_t inFrom = from - chunkStart;
            const uint64_t inTo = std::min<uint64_t>(to - chunkStart, c.Size);
            // A fully kept chunk is shared unless pending holds less than half a target; then its
            // bytes are copied, so the small piece is not emitted alone. With 10 KiB pending, a
            // kept 64 KiB chunk becomes a 64 KiB chunk plus 10 KiB pending.
            if (inFrom == 0 && inTo == c.Size && (pending.empty() || pending.size() >= kTarget / 2)) {
                if (!pending.empty()) {
                    built.push_back(MakeChunk(std::move(pending)));
                    pending = std::string();
                    pending.reserve(kMax);
                }
                built.push_back(c);
            } else {
                AppendPieces(built, pending, c.Data() + inFrom, static_cast<size_t>(inTo - inFrom));
            }
            from = chunkStart + inTo;
        }
    };
    // cursor is where the last replaced range ended; the bytes between it and the next splice are
    // kept.
    uint64_t cursor = start;
    for (const TByteSplice& s : splices) {
        keep(cursor, s.Position);
        AppendPieces(built, pending, s.Data, static_cast<size_t>(s.NewLength));
        cursor = s.Position + s.Length;
    }
    keep(cursor, end);
    if (!pending.empty()) built.push_back(MakeChunk(std::move(pending)));
    Replace(cA, cB - cA + 1, std::move(built), undo);
}

void TChunkedBytes::SpliceOwned(uint64_t position, uint64_t length, std::string&& bytes, TUndoLog* undo) {
    if (position > size_ || length > size_ - position) throw std::out_of_range("splice outside the bytes");
    // Bytes shorter than kMax, or an empty table, go through Splice, which copies them.
    if (bytes.size() < kMax || chunks_.empty()) {
        Splice({position, length, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, undo);
        return;
    }
    // The chunks holding the range are rebuilt: the parts of the first and last one that stay
    // are copied, the new bytes are shared as they are.
    uint64_t offA = 0, offB = 0;
    size_t cA = Locate(position, offA);
    if (cA == chunks_.size()) {
        cA = chunks_.size() - 1;
        offA = chunks_[cA].Size;
    }
    const uint64_t end = position + length;
    // An end at the last byte or beyond leaves nothing of the last chunk, so offB is set to its
    // size and no tail is copied.
    size_t cB = end >= size_ ? chunks_.size() - 1 : Locate(end, offB);
    if (end >= size_) offB = chunks_[cB].Size;
    std::vector<TChunk> built;
    built.reserve(bytes.size() / kTarget + 3);
    // Inserting 200 KiB at offset 10 of a 64 KiB chunk builds a 10-byte copy, shared slices of 64,
    // 64, 64 and 8 KiB, and a copy of the chunk's other 65526 bytes.
    if (offA > 0) built.push_back(MakeChunk(std::string(reinterpret_cast<const char*>(chunks_[cA].Data()), offA)));
    auto shared = std::make_shared<std::string>(std::move(bytes));
    for (size_t at = 0; at < shared->size(); at += kTarget) {
        TChunk c;
        c.Buffer = shared;
        c.Offset = at;
        c.Size = std::min(kTarget, shared->size() - at);
        c.Epoch = epoch_;
        built.push_back(std::move(c));
    }
    const TChunk& last = chunks_[cB];
    if (offB < last.Size)
        built.push_back(MakeChunk(std::string(reinterpret_cast<const char*>(last.Data()) + offB, last.Size - offB)));
    Replace(cA, cB - cA + 1, std::move(built), undo);
}

void TChunkedBytes::Rollback(TUndoLog& undo) {
    // Records are undone newest first, so each record's First and counts match the table as it
    // stood right after its own change.
    for (size_t k = undo.size(); k > 0; --k) {
        TUndo& u = undo[k - 1];
        if (u.Append) {
            // Chunks made by the append may have changed in place since: their sizes now count.
            uint64_t dropped = 0;
            for (size_t i = u.OldCount; i < chunks_.size(); ++i) dropped += chunks_[i].Size;
            chunks_.resize(u.OldCount);
            if (u.OldCount > 0) {
                TChunk& lastChunk = chunks_.back();
                dropped += lastChunk.Size - u.OldLastSize;
                // The buffer is only cut back when nothing else shares it and the chunk starts at
                // its beginning; the chunk's size is restored either way.
                if (lastChunk.Buffer.use_count() == 1 && lastChunk.Offset == 0) lastChunk.Buffer->resize(u.OldLastSize);
                lastChunk.Size = u.OldLastSize;
            }
            size_ -= dropped;
        } else {
            uint64_t removed = 0, added = 0;
            for (size_t i = u.First; i < u.First + u.NewCount; ++i) removed += chunks_[i].Size;
            for (const TChunk& c : u.Old) added += c.Size;
            chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(u.First),
                          chunks_.begin() + static_cast<std::ptrdiff_t>(u.First + u.NewCount));
            chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(u.First), std::make_move_iterator(u.Old.begin()),
                           std::make_move_iterator(u.Old.end()));
            size_ = size_ - removed + added;
        }
    }
    undo.clear();
    // The sums are rebuilt on the next lookup rather than patched for each record.
    Touched();
}

// Searches the pieces Visit yields, carrying the last length - 1 bytes of earlier pieces so that a
// match across a seam between chunks is found.
bool TChunkedBytes::Find(uint64_t start, const std::string& text, uint64_t& position) const {
    const size_t length = text.size();
    if (length == 0) {
        // An empty text matches at start, with no bounds check.
        position = start;
        return true;
    }
    if (start > size_ || length > size_ - start) return false;
    std::string carry;  // the last length - 1 bytes before the current piece
    std::string seam;
    uint64_t pieceStart = start;
    bool found = false;
    Visit(start, size_ - start, [&](const uint8_t* data, size_t n) {
        if (!carry.empty()) {
            // A match across the seam starts within the carried bytes.
            seam.assign(carry);
            seam.append(reinterpret_cast<const char*>(data), std::min(n, length - 1));
            const void* hit = ::memmem(seam.data(), seam.size(), text.data(), length);
            if (hit) {
                const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - seam.data());
                // memmem gives the earliest hit in the seam; if it starts past the carried bytes,
                // none starts in them. With text "abc" and pieces "xxa" and "bcy", the seam "xabc"
                // has a hit at 1, which gives position 3 - 2 + 1 = 2.
                if (at < carry.size()) {
                    position = pieceStart - carry.size() + at;
                    found = true;
                    return false;
                }
            }
        }
        if (const void* hit = ::memmem(data, n, text.data(), length)) {
            position = pieceStart + static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - data);
            found = true;
            return false;
        }
        // A piece shorter than length - 1 is added to the carry, which then keeps only its last
        // length - 1 bytes.
        if (n >= length - 1) {
            carry.assign(reinterpret_cast<const char*>(data) + n - (length - 1), length - 1);
        } else {
            carry.append(reinterpret_cast<const char*>(data), n);
            if (carry.size() > length - 1) carry.erase(0, carry.size() - (length - 1));
        }
        pieceStart += n;
        return true;
    });
    return found;
}
