#pragma once
// The one path by which the system changes files: writes, truncations, flushes to disk,
// renames and removals. Every call records the reason of a failure for the thread, so that
// an operation that fails can tell the user why, and tests can make the Nth change fail as a
// full disk or a broken device would.
#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/types.h>

namespace fileio {

// Writes all length bytes (at the offset for PWrite); False when fewer were written.
bool Write(int fd, const void* data, size_t length);
bool PWrite(int fd, const void* data, size_t length, uint64_t offset);
// Reads up to length bytes at the offset; the count read, -1 on error.
int64_t PRead(int fd, void* data, size_t length, uint64_t offset);
bool Truncate(int fd, uint64_t length);
// Forces the file's bytes (and its size) to the disk.
bool Sync(int fd);
// The same for the bytes and the size only, not the other attributes: cheaper where only
// data changed.
bool SyncData(int fd);
// Forces a directory's entries to the disk: a file created, renamed or removed in it stays so.
bool SyncDirectory(const std::string& directory);
// Forces everything written to the file system that holds fd (a file or a directory) to the
// disk: one flush for many files.
bool SyncFileSystem(int fd);
// Asks the kernel to start writing the range to the disk now, without waiting: a later Sync
// then has less left to wait for. A hint, not a change: it never fails and is not counted.
void StartWriteBack(int fd, uint64_t offset, uint64_t length);
bool Rename(const std::string& from, const std::string& to);
bool Remove(const std::string& name);

// The errno of the calling thread's last failed file change or open (0 after ClearLastError).
int LastError();
// Sets the last failure; any reason in words given with an earlier one goes.
void SetLastError(int error);
// The same with a reason in words, for a failure that its errno alone tells too little of
// (which journal stands in the way, which row of an import is wrong).
void SetLastError(int error, std::string reason);
void ClearLastError();
// The reason of an errno in plain words, e.g. "no space left on the device"; '' for 0.
std::string ErrorText(int error);
// The reason of the last failure: the words given with it, else its errno's; '' for none.
std::string LastErrorText();

// Keeps the thread's last failure, errno and words, across calls that may set their own.
class TKeepLastError {
public:
    TKeepLastError();
    ~TKeepLastError();
    TKeepLastError(const TKeepLastError&) = delete;
    TKeepLastError& operator=(const TKeepLastError&) = delete;

private:
    int error_;
    std::string reason_;
};

// Test seam: from now on the nth change (write, truncation, flush, rename or removal; 1 =
// the next one) fails with the given errno, and so does every later one when sticky is set.
// 0 switches faults off. Counts across all threads.
void FailNthChange(int64_t n, int error, bool sticky = false);
// Test seam: Sync and SyncDirectory still count and may fail, but skip the flush to the disk
// itself. Only for tests that never cut the power: a killed process loses nothing that the
// kernel holds.
void SkipDiskFlushes(bool skip);
// Changes made since the last FailNthChange or ResetChangeCount.
int64_t ChangeCount();
void ResetChangeCount();
// Bytes handed to the disk by Write and PWrite in this process so far (all threads), so that a
// test or a benchmark can tell what a change cost in writes.
int64_t BytesWritten();

}  // namespace fileio
