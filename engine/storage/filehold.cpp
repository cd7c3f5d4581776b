#include "engine/storage/filehold.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fileio.h"

namespace {

bool Fail(int error) {
    fileio::SetLastError(error);
    return false;
}

struct TFdCloser {
    int Fd;
    ~TFdCloser() {
        if (Fd >= 0) ::close(Fd);
    }
};

}  // namespace

namespace dbhold {
namespace {

// Two bytes far past any table's end: locks on them never meet a lock another program takes on
// the file's contents.
constexpr off_t kEditorByte = off_t{1} << 62;
constexpr off_t kUnitByte = kEditorByte + 1;
constexpr off_t kTurnstileByte = kEditorByte + 2;
// How long a step waits for readers, and a reader for a step, before it gives up.
constexpr auto kWaitLimit = std::chrono::seconds(10);

bool SetLock(int fd, short type, off_t at) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    while (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool Conflict(int error) { return error == EAGAIN || error == EACCES; }
// A file system that takes no such locks: the list goes on without them there.
bool Unsupported(int error) { return error == ENOLCK || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS; }

}  // namespace

bool TakeEditor(int fd) {
    if (SetLock(fd, F_WRLCK, kEditorByte) || Unsupported(errno)) return true;
    return Fail(Conflict(errno) ? EBUSY : errno);
}

void ReleaseEditor(int fd) { (void)SetLock(fd, F_UNLCK, kEditorByte); }

bool HeldByEditor(int fd) {
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kEditorByte;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

bool HeldByEditor(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    TFdCloser closer{fd};
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && HeldByEditor(fd);
}

namespace {

// Waits, up to the deadline, for the lock on one byte. False with the reason (EBUSY when the
// time ran out).
bool WaitForLock(int fd, short type, off_t at, std::chrono::steady_clock::time_point deadline) {
    auto pause = std::chrono::microseconds(50);
    for (;;) {
        if (SetLock(fd, type, at) || Unsupported(errno)) return true;
        if (!Conflict(errno)) return Fail(errno);
        if (std::chrono::steady_clock::now() >= deadline) return Fail(EBUSY);
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
    }
}

}  // namespace

// The unit lock is reached through a turnstile: a step passes it exclusively, a reader shared,
// and each leaves it once it holds the unit lock. A reader waiting for a step to end so holds
// back the editor's next step, and a step waiting for readers holds back new ones: neither an
// editor that changes the file unit after unit nor a stream of readers shuts the other out.
TStepHold::TStepHold(int fd, bool exclusive) : fd_(fd) {
    const short type = exclusive ? F_WRLCK : F_RDLCK;
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    if (!WaitForLock(fd, type, kTurnstileByte, deadline)) return;
    held_ = WaitForLock(fd, type, kUnitByte, deadline);
    const fileio::TKeepLastError keep;
    (void)SetLock(fd, F_UNLCK, kTurnstileByte);
}

TStepHold::~TStepHold() {
    if (!held_) return;
    const int saved = errno;
    (void)SetLock(fd_, F_UNLCK, kUnitByte);
    errno = saved;
}

}  // namespace dbhold

namespace fileid {

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    return !a.empty() && !b.empty() && ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool NameLeadsTo(const std::string& name, int fd, bool followLinks) {
    struct stat own {}, named {};
    const int found = followLinks ? ::stat(name.c_str(), &named) : ::lstat(name.c_str(), &named);
    return ::fstat(fd, &own) == 0 && found == 0 && own.st_dev == named.st_dev && own.st_ino == named.st_ino;
}

TFileState TFileState::Of(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
            st.st_ctim.tv_sec,                st.st_ctim.tv_nsec,                static_cast<uint64_t>(st.st_nlink)};
}

bool TFileState::Unchanged(const struct stat& st, uint64_t size) const {
    return static_cast<uint64_t>(st.st_dev) == Device && static_cast<uint64_t>(st.st_ino) == Inode &&
           static_cast<uint64_t>(st.st_size) == size && st.st_mtim.tv_sec == Modified && st.st_mtim.tv_nsec == ModifiedNs &&
           st.st_ctim.tv_sec == Changed && st.st_ctim.tv_nsec == ChangedNs;
}

bool TFileState::BytesUnchanged(const struct stat& st, uint64_t size, bool nameMoved) const {
    if (Unchanged(st, size)) return true;
    if (!nameMoved && static_cast<uint64_t>(st.st_nlink) == Links) return false;
    struct stat same = st;
    same.st_ctim.tv_sec = Changed;
    same.st_ctim.tv_nsec = ChangedNs;
    return Unchanged(same, size);
}

}  // namespace fileid
