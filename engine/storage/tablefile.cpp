/*
 * Writes a table's bytes as one whole file, filling them a window at a time through the caller's
 * layout callback. WriteWhole opens a whole-file writer and either streams the windows through it
 * and commits, or, when the writer asks for an in-place rewrite, takes its descriptor and hands it
 * to RewriteInPlace. That rewrite takes the editor hold, starts a journal over the old length and
 * protects the old bytes before any window is written. It then writes under a step hold, truncates
 * only when shrinking, and commits or rolls back.
 */
#include "engine/storage/tablefile.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "engine/storage/journal.h"
#include "platform/fileio.h"
#include "platform/sysutils.h"

namespace tablefile {
namespace {

// Closes the descriptor when the holder goes out of scope; a negative value is left alone.
struct TFd {
    int Fd;
    ~TFd() {
        if (Fd >= 0) ::close(Fd);
    }
};

// Records the error, with the reason when one is given, and answers false so that a caller can
// return it directly.
bool Fail(int error, const std::string& reason = std::string()) {
    if (reason.empty())
        fileio::SetLastError(error);
    else
        fileio::SetLastError(error, reason);
    return false;
}

// The target rewritten in place as one unit: its old bytes go to a journal first, readers wait
// while it is written, and whatever fails is put back.
bool RewriteInPlace(const std::string& name, int fd, uint64_t size, const TLayout& layout, uint64_t window) {
    if (!dbhold::TakeEditor(fd)) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Fail(errno);
    const uint64_t oldSize = static_cast<uint64_t>(st.st_size);
    std::unique_ptr<TRollbackJournal> journal = TRollbackJournal::Create(name, fd);
    if (!journal) return false;
    std::vector<TRollbackJournal::TRange> windows;
    // Example: a size of 10 MiB with a 4 MiB window gives windows at 0, 4 and 8 MiB, of 4, 4 and 2
    // MiB; a size of 0 gives none.
    for (uint64_t at = 0; at < size; at += window) windows.push_back({at, std::min(window, size - at)});
    journal->Begin(oldSize);
    bool ok = false;
    {
        const dbhold::TStepHold hold(fd, true);
        ok = hold && journal->Protect(fd, {{0, oldSize}}, windows, oldSize, size, layout);
        // At least one byte, so that data() is usable even for an empty table.
        std::vector<uint8_t> buffer(static_cast<size_t>(std::min(window, std::max<uint64_t>(size, 1))));
        for (size_t k = 0; ok && k < windows.size(); ++k) {
            const TRollbackJournal::TRange& w = windows[k];
            ok = (layout(w.Position, w.Length, buffer.data()) || Fail(EIO)) &&
                 fileio::PWrite(fd, buffer.data(), w.Length, w.Position);
            if (ok) fileio::StartWriteBack(fd, w.Position, w.Length);
        }
        // A file that grew already reached its new length through the writes; only a shrink needs
        // the cut.
        ok = ok && (size >= oldSize || fileio::Truncate(fd, size));
    }
    if (ok && journal->Commit(fd)) return true;
    // Put back; where that fails too, the journal stays for the next Open to roll back.
    const fileio::TKeepLastError keep;
    (void)journal->Rollback(fd);
    return false;
}

}  // namespace

bool WriteWhole(const std::string& target, uint64_t size, const TLayout& layout, uint64_t window) {
    WholeFileWriter writer;
    if (!writer.Open(target)) return false;
    if (writer.InPlace()) {
        const std::string name = writer.Target();
        const TFd fd{writer.TakeInPlace()};
        if (fd.Fd < 0)
            return Fail(EACCES, "the table file " + name +
                                    " may be written but not read, so it cannot be rewritten in place safely");
        return RewriteInPlace(name, fd.Fd, size, layout, window);
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min(window, std::max<uint64_t>(size, 1))));
    for (uint64_t at = 0; at < size;) {
        // The last pass takes only what is left, for example 2 MiB of a 4 MiB buffer.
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
