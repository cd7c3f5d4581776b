#pragma once
// Runs a piece of a test as an unprivileged user, in a forked child, so that permission checks
// are the kernel's even when the tests run as root (root may write every file).
//
// Two users serve: the user (kUserUid, the one who runs the editor) and another user
// (kOtherUid, the one who plants files in a shared directory). Neither needs an entry in the
// password database. When the tests do not run as root, only the test's own user is at hand:
// RunAsUser then runs the body in a child without switching, and CanSwitchUsers() is False, so
// that a test skips only the part that needs a second user.
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace gwtest {

inline constexpr uid_t kUserUid = 65534;   // the editor's user
inline constexpr uid_t kOtherUid = 65533;  // a second user of a shared directory

inline bool CanSwitchUsers() { return ::geteuid() == 0; }

// The uid a body runs as under RunAsUser: kUserUid or kOtherUid under root, else our own.
inline uid_t EffectiveTestUid(uid_t wanted) { return CanSwitchUsers() ? wanted : ::geteuid(); }

// Runs body in a child as uid (group the same number), with umask 022. Gives "" when the body
// gave "", else its text (or why the child failed). The child has timeoutSeconds at the most;
// it is killed after that.
inline std::string RunAsUser(uid_t uid, const std::function<std::string()>& body, int timeoutSeconds = 60) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return std::string("pipe: ") + std::strerror(errno);
    const pid_t child = ::fork();
    if (child < 0) return std::string("fork: ") + std::strerror(errno);
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string result;
        if (CanSwitchUsers()) {
            const gid_t gid = static_cast<gid_t>(uid);
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                result = std::string("could not switch user: ") + std::strerror(errno);
        }
        ::umask(022);
        if (result.empty()) {
            try {
                result = body();
            } catch (const std::exception& e) {
                result = std::string("exception: ") + e.what();
            } catch (...) {
                result = "exception";
            }
        }
        size_t at = 0;
        while (at < result.size()) {
            const ssize_t n = ::write(pipeFds[1], result.data() + at, result.size() - at);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        ::_exit(result.empty() ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0) return std::string("waitpid: ") + std::strerror(errno);
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return "the child ran out of time";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFSIGNALED(status)) return "the child died of signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::string();
    return text.empty() ? "the child failed" : text;
}

// Gives a path (file or directory) to uid, so that a body running as that user owns it.
// Under a non-root run nothing changes: the path is the test's own already.
inline void GiveTo(const std::filesystem::path& path, uid_t uid) {
    if (!CanSwitchUsers()) return;
    (void)::chown(path.c_str(), uid, static_cast<gid_t>(uid));
}

// Makes a directory shared the way /tmp is: world-writable with the sticky bit. The test's
// temporary directory above it must be reachable: it is opened for everyone to pass.
inline void MakeSharedDirectory(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    (void)::chmod(dir.c_str(), 01777);
    for (auto up = dir.parent_path(); !up.empty() && up != up.root_path(); up = up.parent_path()) {
        struct stat st {};
        if (::stat(up.c_str(), &st) != 0) break;
        if ((st.st_mode & 0111) != 0111) (void)::chmod(up.c_str(), (st.st_mode & 07777) | 0111);
        if (up == std::filesystem::temp_directory_path()) break;
    }
}

}  // namespace gwtest
