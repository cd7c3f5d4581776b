#pragma once
// The file rewriter: a change of a table's file in place, as one step of a unit under the file's
// journal, the same for a table edited in its file and for a table held in memory that writes its
// changes back.
//
// A change is a list of byte splices in order (positions in the file as it stands; a column of a
// table is one splice made at many places, walked from the old item sizes so that nothing is held
// per place). The bytes between the splices move by what the splices before them add or take away,
// each byte once. The journal first takes the old bytes of every place that changes and the states
// that the step's writes leave in the sectors they touch; then the new file is laid out in windows
// (old bytes and new ones together) and each window written once, in an order in which no byte is
// overwritten before it has moved. Readers wait while the step runs (the unit lock), and the step
// writes nothing where the caller's check finds the file changed by another program.
//
// A table's whole new content goes the same way where it must be written in place; the table
// file's writer below decides where a whole-file save goes.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/storage/chunkedbytes.h"
#include "engine/storage/journal.h"

// A splice made Repeat times, at the items Index, Index + Stride, ... of the size table before
// the change (the first at byte Position), each time by the same NewLength bytes.
struct TRepeatedSplice {
    uint64_t Position = 0;
    uint32_t Index = 0, Remove = 0, Repeat = 1, Stride = 0;
    const uint8_t* Data = nullptr;
    uint64_t NewLength = 0;
};

// The splices of one step: those of a vector, then the repeated ones, walked over Sizes (the size
// table before the change). Splices that change no byte are passed over, so that the bytes around
// them move as one.
struct TStepSplices {
    const TByteSplice* At = nullptr;
    const TByteSplice* End = nullptr;
    const TRepeatedSplice* RepeatAt = nullptr;
    const TRepeatedSplice* RepeatEnd = nullptr;
    const uint32_t* Sizes = nullptr;
};

class TFileRewriter {
public:
    // The file open for writing as fd, in a unit of journal; asLeft tells whether the file is as its
    // writer left it, asked under the unit lock before the step writes.
    TFileRewriter(int fd, TRollbackJournal& journal, std::function<bool()> asLeft)
        : fd_(fd), journal_(journal), asLeft_(std::move(asLeft)) {}
    // One step: the file, oldSize bytes long, changed by the splices. Its new length. Raises a
    // write error (the reason in fileio; ESTALE when the check found the file changed) when the
    // step fails, after which the caller rolls the unit back.
    uint64_t Splice(uint64_t oldSize, const TStepSplices& splices);
    // One step: the file, oldSize bytes long, becomes size bytes laid out by layout. False, with
    // the reason, when it fails.
    bool Replace(uint64_t oldSize, uint64_t size, const TRollbackJournal::TLayout& layout);

    // The window in which bytes are laid out and written: a few MiB (tests make it small, so
    // that small files take many windows; 0 sets the default again).
    static uint64_t Window();
    static void SetWindow(uint64_t bytes);

private:
    int fd_;
    TRollbackJournal& journal_;
    std::function<bool()> asLeft_;
};

// Whole-file writes of a table file: the table's bytes become the file's. Where the whole-file
// writer puts a new file in the target's place, the old file stays whole until the new one is
// complete. Where it would rewrite the target in place (a file with other names, another user's
// file that this user may write, a directory that takes no new file), the rewrite is one unit
// under the table's journal and the editor hold, as a change of a table edited in its file is:
// readers see the old table or the new one, a kill or a power loss part-way is rolled back by the
// next Open, and a rewrite for which no journal can be made fails with the reason.
namespace tablefile {

// Fills out with the file's bytes [position, position + length); False when they cannot be had.
using TLayout = TRollbackJournal::TLayout;

// Writes size bytes, laid out a window at a time, as the whole file at target. False with the
// reason in fileio on failure; the file is then as it was.
bool WriteWhole(const std::string& target, uint64_t size, const TLayout& layout);

}  // namespace tablefile
