/*
 * Each change to a file goes first through Injected, which counts it and can fail it for the test
 * seam; each failure goes through Fail, which keeps the errno in the calling thread's lastError
 * and drops any reason in words. Write and PWrite share WriteAll and differ only in their step
 * function, while reads are neither counted nor faulted. The fault settings and counters are
 * process-wide atomics, so a fault armed on one thread can hit a change made on another. The errno
 * of a failure and its words are per thread.
 */
#include "platform/fileio.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace fileio {
namespace {

// Each thread has its own last failure, so one thread's error never overwrites another's.
thread_local int lastError = 0;
thread_local std::string lastReason;

// changes counts every change attempted since the last reset, on all threads, including those made
// to fail.
std::atomic<int64_t> changes{0};
std::atomic<int64_t> written{0};
std::atomic<int64_t> failAt{0};
std::atomic<int> failErrno{0};
std::atomic<bool> failSticky{false};
std::atomic<bool> skipFlushes{false};

// Counts one change; True (with errno set) when the seam makes it fail.
bool Injected() {
    // With failAt 3 and sticky off, changes 1 and 2 go ahead, change 3 fails and change 4 onwards
    // go ahead; with sticky on, change 3 and every later change fail.
    const int64_t n = changes.fetch_add(1, std::memory_order_relaxed) + 1;
    const int64_t at = failAt.load(std::memory_order_relaxed);
    if (at <= 0 || n < at || (n > at && !failSticky.load(std::memory_order_relaxed))) return false;
    // The chosen errno is set as if the system call had failed; a chosen errno of 0 is recorded by
    // Fail as EIO.
    errno = failErrno.load(std::memory_order_relaxed);
    return true;
}

bool Fail() {
    // An errno of 0 is kept as EIO, so a recorded failure never reads as no failure.
    lastError = errno ? errno : EIO;
    lastReason.clear();
    return false;
}

// Each system call moves at most 1 GiB; larger lengths are split into several calls.
constexpr size_t kMaxIo = size_t{1} << 30;

}  // namespace

// Writes all length bytes through step(pointer, count, done) (one write call); False, with
// the reason kept, when a call fails or writes nothing.
template <class Step>
bool WriteAll(const void* data, size_t length, Step step) {
    // An empty write succeeds without counting as a change.
    if (length == 0) return true;
    // The seam is checked once per whole write, not once per chunk, so one call counts as one
    // change.
    if (Injected()) return Fail();
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = step(p + done, std::min(length - done, kMaxIo), done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A call that writes nothing would loop forever, so it is treated as a full disk
            // (ENOSPC).
            if (n == 0) errno = ENOSPC;
            return Fail();
        }
        done += static_cast<size_t>(n);
        // Only bytes the kernel accepted are counted, so a write that fails part-way still adds
        // the chunks it did write.
        written.fetch_add(n, std::memory_order_relaxed);
    }
    return true;
}

bool Write(int fd, const void* data, size_t length) {
    return WriteAll(data, length, [fd](const uint8_t* p, size_t n, size_t) { return ::write(fd, p, n); });
}

bool PWrite(int fd, const void* data, size_t length, uint64_t offset) {
    return WriteAll(data, length, [fd, offset](const uint8_t* p, size_t n, size_t done) {
        // The offset advances by done for each chunk, so PWrite never moves the descriptor's own
        // file offset.
        return ::pwrite(fd, p, n, static_cast<off_t>(offset + done));
    });
}

// Reads are not changes, so they skip the seam and the change count; only an error calls Fail.
int64_t PRead(int fd, void* data, size_t length, uint64_t offset) {
    auto* p = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, p + done, std::min(length - done, kMaxIo), static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Fail();
            // Any bytes read before the error are dropped, and only -1 is returned.
            return -1;
        }
        // End of file ends the read with a short count, which is not an error.
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

bool Truncate(int fd, uint64_t length) {
    if (Injected()) return Fail();
    // An ftruncate cut short by a signal (EINTR) is retried.
    while (::ftruncate(fd, static_cast<off_t>(length)) != 0) {
        if (errno != EINTR) return Fail();
    }
    return true;
}

bool Sync(int fd) {
    if (Injected()) return Fail();
    // The seam is checked before the skip, so a skipped flush still counts as a change and can
    // still be made to fail.
    if (skipFlushes.load(std::memory_order_relaxed)) return true;
    if (::fsync(fd) != 0) return Fail();
    return true;
}

bool SyncData(int fd) {
    if (Injected()) return Fail();
    if (skipFlushes.load(std::memory_order_relaxed)) return true;
    if (::fdatasync(fd) != 0) return Fail();
    return true;
}

bool SyncDirectory(const std::string& directory) {
    // An empty directory name means the current directory.
    const std::string dir = directory.empty() ? std::string(".") : directory;
    if (Injected()) return Fail();
    if (skipFlushes.load(std::memory_order_relaxed)) return true;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Fail();
    const bool ok = ::fsync(fd) == 0;
    // The fsync failure is recorded before close, so close cannot replace its errno.
    if (!ok) Fail();
    ::close(fd);
    return ok;
}

bool SyncFileSystem(int fd) {
    if (Injected()) return Fail();
    if (skipFlushes.load(std::memory_order_relaxed)) return true;
    if (::syncfs(fd) != 0) return Fail();
    return true;
}

void StartWriteBack(int fd, uint64_t offset, uint64_t length) {
    // sync_file_range takes a length of 0 as up to the end of the file, so an empty range is
    // skipped; the call's result is ignored.
    if (skipFlushes.load(std::memory_order_relaxed) || length == 0) return;
    (void)::sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(length), SYNC_FILE_RANGE_WRITE);
}

bool Rename(const std::string& from, const std::string& to) {
    if (Injected()) return Fail();
    if (::rename(from.c_str(), to.c_str()) != 0) return Fail();
    return true;
}

bool Remove(const std::string& name) {
    if (Injected()) return Fail();
    if (::unlink(name.c_str()) != 0) return Fail();
    return true;
}

int LastError() { return lastError; }
void SetLastError(int error) {
    lastError = error;
    lastReason.clear();
}
// The words are kept beside the errno, and LastErrorText prefers them.
void SetLastError(int error, std::string reason) {
    lastError = error;
    lastReason = std::move(reason);
}
void ClearLastError() { SetLastError(0); }

// With no words given, the errno's text from ErrorText is used, and an errno of 0 gives ''.
std::string LastErrorText() { return lastReason.empty() ? ErrorText(lastError) : lastReason; }

// The failure is copied here and restored in the destructor, also when the scope is left by an
// exception.
TKeepLastError::TKeepLastError() : error_(lastError), reason_(lastReason) {}
TKeepLastError::~TKeepLastError() { SetLastError(error_, std::move(reason_)); }

// EACCES and EPERM share one text, and errnos not listed fall back to strerror.
std::string ErrorText(int error) {
    switch (error) {
        case 0: return std::string();
        case ENOSPC: return "no space left on the device";
        case EDQUOT: return "the disk quota is used up";
        case EIO: return "an input/output error";
        case EACCES:
        case EPERM: return "permission denied";
        case EROFS: return "the file system is read-only";
        case ENOENT: return "no such file or directory";
        case EISDIR: return "it is a directory";
        case ENOTDIR: return "a part of the name is not a directory";
        case ENAMETOOLONG: return "the name is too long";
        case EFBIG: return "the file is too large";
        case ENOMEM: return "not enough memory";
        // The two reasons of the item list's own: a table that another editor holds, and one
        // that changed under the list's feet.
        case EBUSY: return "another editor holds it";
        case ESTALE: return "the file was changed or replaced by another program";
        default: break;
    }
    std::string text = std::strerror(error);
    // The first letter is lowered so the system's text matches the own texts above.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

// failAt is zeroed first and stored last, so the seam stays off while the count, errno and sticky
// flag are reset.
void FailNthChange(int64_t n, int error, bool sticky) {
    failAt.store(0, std::memory_order_relaxed);
    changes.store(0, std::memory_order_relaxed);
    failErrno.store(error, std::memory_order_relaxed);
    failSticky.store(sticky, std::memory_order_relaxed);
    failAt.store(n, std::memory_order_relaxed);
}

void SkipDiskFlushes(bool skip) { skipFlushes.store(skip, std::memory_order_relaxed); }

int64_t ChangeCount() { return changes.load(std::memory_order_relaxed); }
// Only the count is reset; an armed fault stays armed and now counts from the next change.
void ResetChangeCount() { changes.store(0, std::memory_order_relaxed); }
int64_t BytesWritten() { return written.load(std::memory_order_relaxed); }

}  // namespace fileio
