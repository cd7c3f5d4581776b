#include "engine/storage/filerewriter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/classes.h"
#include "platform/fileio.h"
#include "platform/sysutils.h"

namespace {

// Bytes are laid out and written in windows of this size, each window once: large enough that a
// rewrite runs at the disk's speed, small enough that a writer never holds much of its file while
// it moves it. A multiple of the disk's sectors, so that windows meet at their edges.
constexpr uint64_t kWindow = 2 << 20;
std::atomic<uint64_t> windowForTests{0};

[[noreturn]] void RaiseWrite() { throw EWriteError("Stream write error"); }
[[noreturn]] void RaiseRead() { throw EReadError("Stream read error"); }

// A change of the file is a list of byte splices in order (positions in the file as it stands),
// given by a source with Next(splice). Sources are copied to come back to a place of the list.

// The splices of a vector. Splices that change no byte (empty items in or out) are passed over,
// so that the bytes around them move as one.
struct TVectorSplices {
    const TByteSplice* At = nullptr;
    const TByteSplice* End = nullptr;
    bool Next(TByteSplice& out) {
        while (At != End && At->Length == 0 && At->NewLength == 0) ++At;
        if (At == End) return false;
        out = *At++;
        return true;
    }
};

// The byte splices of repeated item splices, found by walking the old sizes: nothing is held
// per repeat. A repeated splice that only puts in empty items changes no byte and is passed over.
struct TRepeatedSplices {
    const TRepeatedSplice* At = nullptr;
    const TRepeatedSplice* End = nullptr;
    const uint32_t* Sizes = nullptr;  // the size table before the change
    uint32_t Done = 0;                // repeats of *At given so far
    uint64_t Item = 0, Position = 0;
    bool Next(TByteSplice& out) {
        while (At != End && (Done == At->Repeat || (At->Remove == 0 && At->NewLength == 0))) {
            ++At;
            Done = 0;
        }
        if (At == End) return false;
        if (Done == 0) {
            Item = At->Index;
            Position = At->Position;
        }
        uint64_t removed = 0;
        for (uint32_t k = 0; k < At->Remove; ++k) removed += Sizes[Item + k];
        out = {Position, removed, At->Data, At->NewLength};
        if (++Done < At->Repeat) {
            uint64_t passed = removed;
            for (uint32_t k = At->Remove; k < At->Stride; ++k) passed += Sizes[Item + k];
            Position += passed;
            Item += At->Stride;
        }
        return true;
    }
};

// The splices of one source, then those of another.
template <class A, class B>
struct TChainedSplices {
    A First;
    B Second;
    bool InSecond = false;
    bool Next(TByteSplice& out) {
        if (!InSecond) {
            if (First.Next(out)) return true;
            InSecond = true;
        }
        return Second.Next(out);
    }
};

// A stretch of the new file at Dest: Data's bytes, or (Data null) the old bytes at Dest - Shift.
struct TPiece {
    uint64_t Dest = 0, Length = 0;
    const uint8_t* Data = nullptr;
    int64_t Shift = 0;
};

// The new file as its pieces in order, from the splices.
template <class Source>
class TPieceWalk {
public:
    TPieceWalk(Source source, uint64_t oldSize) : source_(std::move(source)), oldSize_(oldSize) {}
    bool Next(TPiece& p) {
        for (;;) {
            if (inSplice_) {
                // The splice's own bytes, after the old bytes before it.
                inSplice_ = false;
                const uint64_t dest = Shifted(splice_.Position);
                shift_ += static_cast<int64_t>(splice_.NewLength) - static_cast<int64_t>(splice_.Length);
                cursor_ = splice_.Position + splice_.Length;
                if (splice_.NewLength == 0) continue;
                p = {dest, splice_.NewLength, splice_.Data, 0};
                return true;
            }
            if (done_) return false;
            if (!source_.Next(splice_)) {
                done_ = true;
                if (cursor_ >= oldSize_) return false;
                p = {Shifted(cursor_), oldSize_ - cursor_, nullptr, shift_};
                cursor_ = oldSize_;
                return true;
            }
            inSplice_ = true;
            if (splice_.Position > cursor_) {
                p = {Shifted(cursor_), splice_.Position - cursor_, nullptr, shift_};
                return true;
            }
        }
    }

private:
    uint64_t Shifted(uint64_t at) const { return static_cast<uint64_t>(static_cast<int64_t>(at) + shift_); }

    Source source_;
    uint64_t oldSize_;
    uint64_t cursor_ = 0;  // the old bytes before it are placed
    int64_t shift_ = 0;
    TByteSplice splice_;
    bool inSplice_ = false, done_ = false;
};

// A place of the walk: a piece, and the walk that gives the pieces after it.
template <class Walk>
struct TWalkMark {
    TPiece First;
    Walk After;
};

// Which bytes of the new file are written, and in which order. The written bytes form runs: a run
// moves bytes toward the end of the file (or toward its start), together with the new bytes that
// lie among them and before them; a run toward the end is written last window first, the others
// first window first, and the runs in the file's order. So no byte is overwritten before every
// window that needs it has been laid out: a window toward the end reads only bytes before it, and
// the windows after it in its run need none of its bytes; a window toward the start reads only
// bytes after it; and the bytes of a later run lie after every byte of the runs before it.
template <class Walk>
struct TRewritePlan {
    using TMark = TWalkMark<Walk>;
    struct TRun {
        uint64_t Start, End;
        bool Backward;
        TMark At;  // the run's first piece
    };
    std::vector<TRun> Runs;
    // For each window line (a multiple of the window) within a run: the piece that holds it.
    std::vector<std::pair<uint64_t, TMark>> Lines;
    uint64_t Window = 0;
    uint64_t NewSize = 0;

    TRewritePlan(Walk walk, uint64_t window) : Window(window) {
        std::optional<TMark> runAt, pendingAt;
        uint64_t runStart = 0, runEnd = 0, pendingStart = 0, pendingEnd = 0;
        bool open = false, pending = false, backward = false;
        auto close = [&] {
            if (open) Runs.push_back({runStart, runEnd, backward, std::move(*runAt)});
            open = false;
        };
        // New bytes take the direction of the moved bytes after them, or, where nothing moves
        // after them, of the run before them.
        auto settlePending = [&] {
            if (!pending) return;
            if (open) {
                runEnd = pendingEnd;
            } else {
                runAt = std::move(pendingAt);
                runStart = pendingStart;
                runEnd = pendingEnd;
                backward = false;
                open = true;
            }
            pending = false;
        };
        TPiece p;
        uint64_t nextLine = 0;  // the first window line not passed yet (pieces come in order)
        auto mark = [&] {
            if (p.Dest + p.Length <= nextLine * Window) return;
            for (uint64_t line = std::max(nextLine, (p.Dest + Window - 1) / Window); line * Window < p.Dest + p.Length; ++line)
                Lines.emplace_back(line, TMark{p, walk});
            nextLine = (p.Dest + p.Length + Window - 1) / Window;
        };
        while (walk.Next(p)) {
            NewSize = p.Dest + p.Length;
            if (p.Data) {
                if (!pending) {
                    pendingAt.emplace(TMark{p, walk});
                    pendingStart = p.Dest;
                    pending = true;
                }
                pendingEnd = p.Dest + p.Length;
                mark();
                continue;
            }
            if (p.Shift == 0) {  // old bytes in their place: not written
                settlePending();
                close();
                continue;
            }
            const bool toEnd = p.Shift > 0;
            if (open && backward != toEnd) close();
            if (!open) {
                if (pending) {
                    runAt = std::move(pendingAt);
                    runStart = pendingStart;
                } else {
                    runAt.emplace(TMark{p, walk});
                    runStart = p.Dest;
                }
                backward = toEnd;
                open = true;
            }
            pending = false;
            runEnd = p.Dest + p.Length;
            mark();
        }
        settlePending();
        close();
    }

    // The windows of a run, in the file's order or the reverse: the run cut at the window lines.
    template <class F>
    void EachWindow(const TRun& run, bool reverse, F f) const {
        const uint64_t first = run.Start / Window + 1, last = (run.End - 1) / Window;
        auto window = [&](uint64_t line) {
            const uint64_t from = line < first ? run.Start : line * Window;
            return TRollbackJournal::TRange{from, std::min(run.End, (line + 1) * Window) - from};
        };
        if (!reverse) {
            f(window(first - 1));
            for (uint64_t line = first; line <= last; ++line) f(window(line));
        } else {
            for (uint64_t line = last; line >= first; --line) f(window(line));
            f(window(first - 1));
        }
    }

    // The place to lay out the window that starts at position from: its run's first piece, or
    // the piece that holds its window line.
    const TMark& MarkFor(uint64_t from) const {
        auto run = std::upper_bound(Runs.begin(), Runs.end(), from, [](uint64_t at, const TRun& r) { return at < r.Start; });
        const TRun& r = *std::prev(run);
        if (from == r.Start || from % Window != 0) return r.At;
        auto line = std::lower_bound(Lines.begin(), Lines.end(), from / Window,
                                     [](const std::pair<uint64_t, TMark>& l, uint64_t at) { return l.first < at; });
        return line != Lines.end() && line->first * Window == from ? line->second : r.At;
    }
};

// Reads the old bytes that windows take, in large blocks.
class TSourceReader {
public:
    TSourceReader(int fd, uint64_t limit, uint64_t capacity) : fd_(fd), limit_(limit), capacity_(capacity) {}
    void Forget() { start_ = end_ = 0; }
    // Copies n old bytes at position at; the window needs about `ahead` bytes more from here on.
    void Copy(uint64_t at, uint64_t n, uint8_t* out, uint64_t ahead) {
        if (at < start_ || at + n > end_) {
            const uint64_t want = std::min(limit_ - at, std::max(n, std::min(capacity_, ahead + ahead / 4 + 4096)));
            buffer_.resize(static_cast<size_t>(want));
            if (fileio::PRead(fd_, buffer_.data(), want, at) != static_cast<int64_t>(want)) RaiseRead();
            start_ = at;
            end_ = at + want;
        }
        std::memcpy(out, buffer_.data() + (at - start_), n);
    }

private:
    int fd_;
    uint64_t limit_, capacity_;
    std::vector<uint8_t> buffer_;
    uint64_t start_ = 0, end_ = 0;
};

// Lays out the new file's bytes [from, from + length) from the pieces from the mark on.
template <class Walk>
void LayOut(const TWalkMark<Walk>& mark, uint64_t from, uint64_t length, uint8_t* out, TSourceReader& reader) {
    reader.Forget();
    const uint64_t to = from + length;
    auto place = [&](const TPiece& p) {
        const uint64_t end = p.Dest + p.Length;
        if (end <= from) return;
        const uint64_t lo = std::max(p.Dest, from), hi = std::min(end, to);
        if (p.Data)
            std::memcpy(out + (lo - from), p.Data + (lo - p.Dest), hi - lo);
        else
            reader.Copy(static_cast<uint64_t>(static_cast<int64_t>(lo) - p.Shift), hi - lo, out + (lo - from), to - lo);
    };
    if (mark.First.Dest >= to) return;
    place(mark.First);
    Walk walk = mark.After;
    TPiece p;
    while (walk.Next(p) && p.Dest < to) place(p);
}


// The splices of a step, those of its vector first.
using TStepSource = TChainedSplices<TVectorSplices, TRepeatedSplices>;

struct TFd {
    int Fd;
    ~TFd() {
        if (Fd >= 0) ::close(Fd);
    }
};

bool Fail(int error, const std::string& reason = std::string()) {
    if (reason.empty())
        fileio::SetLastError(error);
    else
        fileio::SetLastError(error, reason);
    return false;
}

}  // namespace

uint64_t TFileRewriter::Window() {
    const uint64_t w = windowForTests.load(std::memory_order_relaxed);
    return w ? w : kWindow;
}

void TFileRewriter::SetWindow(uint64_t bytes) { windowForTests.store(bytes, std::memory_order_relaxed); }

uint64_t TFileRewriter::Splice(uint64_t oldSize, const TStepSplices& splices) {
    if (!journal_.InUnit()) RaiseWrite();
    const int fd = fd_;
    using Walk = TPieceWalk<TStepSource>;
    const TStepSource source{{splices.At, splices.End}, {splices.RepeatAt, splices.RepeatEnd, splices.Sizes}};
    const TRewritePlan<Walk> plan(Walk(source, oldSize), Window());
    const uint64_t newSize = plan.NewSize;
    // The windows in the order they are written, which the journal follows sector by sector.
    std::vector<TRollbackJournal::TRange> changed, writes;
    changed.reserve(plan.Runs.size() + 1);
    for (const auto& run : plan.Runs) {
        if (!changed.empty() && changed.back().Position + changed.back().Length == run.Start)
            changed.back().Length = run.End - changed.back().Position;
        else
            changed.push_back({run.Start, run.End - run.Start});
        plan.EachWindow(run, run.Backward, [&](const TRollbackJournal::TRange& w) { writes.push_back(w); });
    }
    if (newSize < oldSize) changed.push_back({newSize, oldSize - newSize});
    uint64_t longest = 0;
    for (const TRollbackJournal::TRange& w : writes) longest = std::max(longest, w.Length);
    TSourceReader reader(fd, oldSize, plan.Window + plan.Window / 4);
    // Readers wait while the step changes the file; a unit never writes through a picture of
    // the file that another program has made stale.
    const dbhold::TStepHold hold(fd, true);
    if (!hold) RaiseWrite();
    // Every step, not only the first: the writer notes the file as each step leaves it, so that one
    // written by another program between two steps is found before more of it is written over.
    if (!asLeft_()) {
        fileio::SetLastError(ESTALE);
        RaiseWrite();
    }
    const bool protectedOk = journal_.Protect(fd, changed, writes, oldSize, newSize,
                                              [&](uint64_t position, uint64_t length, uint8_t* out) {
                                                  try {
                                                      LayOut(plan.MarkFor(position), position, length, out, reader);
                                                      return true;
                                                  } catch (...) {
                                                      return false;
                                                  }
                                              });
    if (!protectedOk) RaiseWrite();
    std::vector<uint8_t> window(static_cast<size_t>(longest));
    for (const TRollbackJournal::TRange& w : writes) {
        LayOut(plan.MarkFor(w.Position), w.Position, w.Length, window.data(), reader);
        if (!fileio::PWrite(fd, window.data(), w.Length, w.Position)) RaiseWrite();
        // The disk takes each window while the next is laid out: the commit's flush waits less.
        fileio::StartWriteBack(fd, w.Position, w.Length);
    }
    if (newSize < oldSize && !fileio::Truncate(fd, newSize)) RaiseWrite();
    return newSize;
}

bool TFileRewriter::Replace(uint64_t oldSize, uint64_t size, const TRollbackJournal::TLayout& layout) {
    const uint64_t window = Window();
    std::vector<TRollbackJournal::TRange> windows;
    for (uint64_t at = 0; at < size; at += window) windows.push_back({at, std::min(window, size - at)});
    const dbhold::TStepHold hold(fd_, true);
    if (!hold) return false;
    if (!asLeft_()) return Fail(ESTALE);
    if (!journal_.Protect(fd_, {{0, oldSize}}, windows, oldSize, size, layout)) return false;
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min(window, std::max<uint64_t>(size, 1))));
    for (const TRollbackJournal::TRange& w : windows) {
        if (!layout(w.Position, w.Length, buffer.data())) return Fail(EIO);
        if (!fileio::PWrite(fd_, buffer.data(), w.Length, w.Position)) return false;
        fileio::StartWriteBack(fd_, w.Position, w.Length);
    }
    return size >= oldSize || fileio::Truncate(fd_, size);
}

namespace tablefile {
namespace {

// The target rewritten in place as one unit: its old bytes go to a journal first, readers wait
// while it is written, and whatever fails is put back.
bool RewriteInPlace(const std::string& name, int fd, uint64_t size, const TLayout& layout) {
    if (!dbhold::TakeEditor(fd)) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Fail(errno);
    const uint64_t oldSize = static_cast<uint64_t>(st.st_size);
    std::unique_ptr<TRollbackJournal> journal = TRollbackJournal::Create(name, fd);
    if (!journal) return false;
    journal->Begin(oldSize);
    // The whole file is replaced by the user's choice: what it held does not matter.
    TFileRewriter rewriter(fd, *journal, [] { return true; });
    if (rewriter.Replace(oldSize, size, layout) && journal->Commit(fd)) return true;
    // Put back; where that fails too, the journal stays for the next Open to roll back.
    const fileio::TKeepLastError keep;
    (void)journal->Rollback(fd);
    return false;
}

}  // namespace

bool WriteWhole(const std::string& target, uint64_t size, const TLayout& layout) {
    const uint64_t window = TFileRewriter::Window();
    WholeFileWriter writer;
    if (!writer.Open(target)) return false;
    if (writer.InPlace()) {
        const std::string name = writer.Target();
        const TFd fd{writer.TakeInPlace()};
        if (fd.Fd < 0)
            return Fail(EACCES, "the table file " + name +
                                    " may be written but not read, so it cannot be rewritten in place safely");
        return RewriteInPlace(name, fd.Fd, size, layout);
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min(window, std::max<uint64_t>(size, 1))));
    for (uint64_t at = 0; at < size;) {
        const uint64_t n = std::min<uint64_t>(buffer.size(), size - at);
        if (!layout(at, n, buffer.data())) {
            writer.Abort();
            return Fail(EIO);
        }
        if (!writer.Write(buffer.data(), static_cast<size_t>(n))) return false;
        at += n;
    }
    return writer.Commit();
}

}  // namespace tablefile
