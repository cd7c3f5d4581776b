#pragma once
// How a list's memory stream differs from its file as the list last left it, so that a write-back
// writes only what changed: the stream is kept as a run of pieces, each either bytes of that file
// (from a place in it) or bytes of the list's own (made since). Splices never reorder the file's
// bytes, so the pieces of the file stand in the file's order, and the write-back is one pass of
// splices over the file.
//
// The record is small: past kMaxPieces pieces (many scattered changes without a write-back) it
// is given up, and the next write-back writes the whole file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/storage/chunkedbytes.h"

class TStreamDelta {
public:
    static constexpr size_t kMaxPieces = 4096;

    // One splice of the file that brings it to the stream: the file's bytes [Position, Position +
    // Length) give way to the stream's bytes [StreamAt, StreamAt + NewLength).
    struct TFileSplice {
        uint64_t Position = 0;
        uint64_t Length = 0;
        uint64_t StreamAt = 0;
        uint64_t NewLength = 0;
    };

    // The stream is the file's bytes, which are length long.
    void Reset(uint64_t length);
    // Nothing is known of the stream beside the file: it must be written whole.
    void Forget();
    bool Known() const { return known_; }
    // Whether the stream holds exactly what the file holds.
    bool Clean() const;
    // Splices applied to the stream in one step, sorted and not overlapping, at positions of the
    // stream as it was before them (as TChunkedBytes::SpliceMany takes them).
    void Spliced(const std::vector<TByteSplice>& splices);
    void Spliced(const TByteSplice& splice) { Spliced(std::vector<TByteSplice>{splice}); }
    // The splices, sorted and not overlapping, that make the file the stream; moved: the bytes of
    // the file that change their place. False when nothing is known.
    bool FileSplices(std::vector<TFileSplice>& splices, uint64_t& moved) const;

    // Units: the record as it stood at BeginUnit comes back at RollbackUnit.
    void BeginUnit() { saved_ = false; }
    void CommitUnit();
    void RollbackUnit();

private:
    static constexpr uint64_t kOwn = UINT64_MAX;
    struct TPiece {
        uint64_t Length;
        uint64_t From;  // where the bytes stand in the file, or kOwn
    };
    void BeforeChange();
    static void Append(std::vector<TPiece>& pieces, uint64_t length, uint64_t from);

    bool known_ = false;
    uint64_t fileLength_ = 0;
    std::vector<TPiece> pieces_;

    bool saved_ = false;
    bool savedKnown_ = false;
    uint64_t savedFileLength_ = 0;
    std::vector<TPiece> savedPieces_;
};
