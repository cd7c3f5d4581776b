#include "engine/storage/streamdelta.h"

#include <algorithm>

void TStreamDelta::Reset(uint64_t length) {
    BeforeChange();
    known_ = true;
    fileLength_ = length;
    pieces_.clear();
    if (length) pieces_.push_back({length, 0});
}

void TStreamDelta::Forget() {
    BeforeChange();
    known_ = false;
    fileLength_ = 0;
    pieces_.clear();
    pieces_.shrink_to_fit();
}

bool TStreamDelta::Clean() const {
    if (!known_) return false;
    if (pieces_.empty()) return fileLength_ == 0;
    return pieces_.size() == 1 && pieces_[0].From == 0 && pieces_[0].Length == fileLength_;
}

// Adds a piece behind the others, joined to the last one where they continue each other.
void TStreamDelta::Append(std::vector<TPiece>& pieces, uint64_t length, uint64_t from) {
    if (length == 0) return;
    if (!pieces.empty()) {
        TPiece& last = pieces.back();
        if ((from == kOwn && last.From == kOwn) || (from != kOwn && last.From != kOwn && last.From + last.Length == from)) {
            last.Length += length;
            return;
        }
    }
    pieces.push_back({length, from});
}

void TStreamDelta::Spliced(const std::vector<TByteSplice>& splices) {
    if (!known_ || splices.empty()) return;
    BeforeChange();
    std::vector<TPiece> next;
    next.reserve(pieces_.size() + 2 * splices.size());
    size_t p = 0;
    uint64_t pieceAt = 0;  // the stream position of piece p
    uint64_t cursor = 0;   // what of the stream before the splices has been taken
    // Takes the stream's bytes [cursor, end) as they are, or drops them.
    auto take = [&](uint64_t end, bool keep) {
        while (cursor < end && p < pieces_.size()) {
            const TPiece& piece = pieces_[p];
            const uint64_t inPiece = cursor - pieceAt;
            const uint64_t n = std::min(piece.Length - inPiece, end - cursor);
            if (keep) Append(next, n, piece.From == kOwn ? kOwn : piece.From + inPiece);
            cursor += n;
            if (cursor == pieceAt + piece.Length) {
                pieceAt += piece.Length;
                ++p;
            }
        }
    };
    for (const TByteSplice& s : splices) {
        take(s.Position, true);
        take(s.Position + s.Length, false);
        Append(next, s.NewLength, kOwn);
    }
    take(UINT64_MAX, true);
    if (next.size() > kMaxPieces) {
        Forget();
        return;
    }
    pieces_.swap(next);
}

bool TStreamDelta::FileSplices(std::vector<TFileSplice>& splices, uint64_t& moved) const {
    splices.clear();
    moved = 0;
    if (!known_) return false;
    uint64_t fileAt = 0;    // the file's bytes before it are accounted for
    uint64_t streamAt = 0;  // the stream position of the piece
    uint64_t ownAt = 0, own = 0;  // own bytes waiting for their splice
    auto flush = [&](uint64_t fileTo) {
        if (fileTo > fileAt || own) splices.push_back({fileAt, fileTo - fileAt, ownAt, own});
        own = 0;
    };
    for (const TPiece& piece : pieces_) {
        if (piece.From == kOwn) {
            if (!own) ownAt = streamAt;
            own += piece.Length;
        } else {
            if (piece.From < fileAt) return false;  // never: splices keep the file's order
            flush(piece.From);
            if (piece.From != streamAt) moved += piece.Length;
            fileAt = piece.From + piece.Length;
        }
        streamAt += piece.Length;
    }
    flush(std::max(fileAt, fileLength_));
    return true;
}

void TStreamDelta::BeforeChange() {
    if (saved_) return;
    savedKnown_ = known_;
    savedFileLength_ = fileLength_;
    savedPieces_ = pieces_;
    saved_ = true;
}

void TStreamDelta::CommitUnit() {
    saved_ = false;
    savedPieces_.clear();
}

void TStreamDelta::RollbackUnit() {
    if (saved_) {
        known_ = savedKnown_;
        fileLength_ = savedFileLength_;
        pieces_.swap(savedPieces_);
    }
    CommitUnit();
}
