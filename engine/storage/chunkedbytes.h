#pragma once
// The memory-mode stream of the item list: one sequence of bytes kept in chunks of about
// 64 KiB, so that replacing bytes in the middle costs the size of a chunk and of the bytes
// replaced, not of everything behind them. Chunks may share one large buffer (a file read or
// a table built in one go is taken without a copy); a chunk is copied before it changes.
//
// Every change can record what it replaced in an undo log, which puts the bytes back in
// the reverse order: the item list rolls a failed unit back with it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/sizetable.h"

// Makes room for one more record in an undo log before the change it records, so that the
// record's push_back after the change cannot fail. The room grows geometrically: a unit of many
// steps moves its earlier records a few times in all, not once per step.
template <class Log>
void ReserveOneMore(Log& log) {
    if (log.size() == log.capacity()) log.reserve(std::max<size_t>(16, 2 * log.capacity()));
}

// Replace Length bytes at Position by NewLength bytes from Data.
struct TByteSplice {
    uint64_t Position = 0;
    uint64_t Length = 0;
    const uint8_t* Data = nullptr;
    uint64_t NewLength = 0;
};

class TChunkedBytes {
public:
    static constexpr size_t kTarget = 64 * 1024;
    static constexpr size_t kMax = 2 * kTarget;

    struct TChunk {
        std::shared_ptr<std::string> Buffer;
        size_t Offset = 0;
        size_t Size = 0;
        uint64_t Epoch = 0;  // the undo epoch in which the chunk was made
        const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(Buffer->data()) + Offset; }
    };
    // What one change replaced: the chunks First .. First + NewCount - 1 took the place of Old;
    // or, for an append, the chunks from First on were cut back to OldCount, the chunk before
    // them to OldLastSize bytes.
    struct TUndo {
        size_t First = 0;
        size_t NewCount = 0;
        std::vector<TChunk> Old;
        bool Append = false;
        size_t OldCount = 0;
        size_t OldLastSize = 0;
    };
    using TUndoLog = std::vector<TUndo>;

    // Starts a new undo epoch: chunks made from now on may change in place without a record,
    // since undoing the record that made them drops them whole.
    void NewEpoch() { ++epoch_; }

    uint64_t Size() const { return size_; }
    void Clear(TUndoLog* undo = nullptr);
    // Takes the bytes as the whole content, without copying them.
    void Adopt(std::string&& bytes, TUndoLog* undo = nullptr);

    // Reads up to length bytes at position; the count read.
    uint64_t Read(uint64_t position, void* out, uint64_t length) const;
    // Calls visit(data, size) for the pieces of [position, position + length) in order, until
    // it answers False (then the result is False).
    template <class F>
    bool Visit(uint64_t position, uint64_t length, F visit) const;
    // Pointer to length bytes at position when they lie in one chunk, else nullptr.
    const uint8_t* Contiguous(uint64_t position, uint64_t length) const;

    // Reads the bytes front to back, chunk by chunk: one search where it starts, then a step
    // per chunk, so that reading a range costs no search per piece. It holds the chunk it is
    // on, so a change of the bytes meanwhile never leaves it pointing at freed memory.
    class TReader {
    public:
        explicit TReader(const TChunkedBytes& bytes) : bytes_(&bytes) {}
        // The chunk that holds position: its bytes [start, end) of the whole at data. Positions
        // asked for should not go backwards (that costs a search). False at or past the end.
        bool ChunkAt(uint64_t position, const uint8_t*& data, uint64_t& start, uint64_t& end);

    private:
        const TChunkedBytes* bytes_;
        size_t chunk_ = 0;
        uint64_t chunkStart_ = 0;
        bool placed_ = false;
        std::shared_ptr<std::string> held_;
    };

    // Replaces bytes (see TByteSplice); the position may be Size() to append. Either done
    // or, when memory runs out, not done at all.
    void Splice(const TByteSplice& splice, TUndoLog* undo = nullptr);
    // Replaces length bytes at position by the given bytes, taking them without a copy.
    void SpliceOwned(uint64_t position, uint64_t length, std::string&& bytes, TUndoLog* undo = nullptr);
    // Several splices of the content as it is, sorted by position and not overlapping; a
    // large number of them rebuilds the chunks in one pass.
    void SpliceMany(const std::vector<TByteSplice>& splices, TUndoLog* undo = nullptr);
    // Puts back what the log recorded, last change first, and empties the log.
    void Rollback(TUndoLog& undo);

    // First position at or after start where the bytes occur; False when none.
    bool Find(uint64_t start, const std::string& text, uint64_t& position) const;

private:
    // The chunk holding position (Size() gives chunks_.size()) and the offset within it.
    size_t Locate(uint64_t position, uint64_t& offset) const;
    void Replace(size_t first, size_t count, std::vector<TChunk>&& chunks, TUndoLog* undo);
    void Touched();
    const TFenwickSums& Sums() const;
    void AppendPieces(std::vector<TChunk>& out, std::string& pending, const uint8_t* data, size_t length) const;

    // Whether the chunk may change in place: its buffer is its own and no undo record needs
    // its old bytes.
    bool Writable(const TChunk& chunk, const TUndoLog* undo) const;
    TChunk MakeChunk(std::string&& bytes) const;

    std::vector<TChunk> chunks_;
    uint64_t size_ = 0;
    uint64_t epoch_ = 1;
    mutable TFenwickSums sums_;
    mutable bool sumsValid_ = true;
};

template <class F>
bool TChunkedBytes::Visit(uint64_t position, uint64_t length, F visit) const {
    if (position >= size_ || length == 0) return true;
    if (length > size_ - position) length = size_ - position;
    uint64_t offset = 0;
    size_t c = Locate(position, offset);
    while (length > 0 && c < chunks_.size()) {
        const TChunk& chunk = chunks_[c];
        const uint64_t n = std::min<uint64_t>(chunk.Size - offset, length);
        if (!visit(chunk.Data() + offset, static_cast<size_t>(n))) return false;
        length -= n;
        offset = 0;
        ++c;
    }
    return true;
}
