#include "platform/sysutils.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string.h>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/classes.h"
#include "platform/fileio.h"

namespace {

bool IsTrimByte(char c) { return static_cast<unsigned char>(c) <= 32; }

// The bytes of a name as the C library takes them; a NUL byte makes the name unusable.
bool CName(const std::string& name) { return !name.empty() && name.find('\0') == std::string::npos; }

}  // namespace

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsTrimByte(s[b])) ++b;
    while (e > b && IsTrimByte(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::string TrimLeft(const std::string& s) {
    size_t b = 0;
    while (b < s.size() && IsTrimByte(s[b])) ++b;
    return s.substr(b);
}

std::string TrimRight(const std::string& s) {
    size_t e = s.size();
    while (e > 0 && IsTrimByte(s[e - 1])) --e;
    return s.substr(0, e);
}

std::string UpperCase(const std::string& s) {
    std::string r = s;
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

std::string LowerCase(const std::string& s) {
    std::string r = s;
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

bool SameTextAscii(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

int CompareLocaleText(const std::string& a, const std::string& b) {
    // strcoll stops at NUL, so compare the NUL-separated pieces one after the other, each
    // read in place (c_str ends the last piece).
    size_t ia = 0, ib = 0;
    while (true) {
        const int c = std::strcoll(a.c_str() + ia, b.c_str() + ib);
        if (c != 0) return c < 0 ? -1 : 1;
        const size_t ea = std::min(a.find('\0', ia), a.size());
        const size_t eb = std::min(b.find('\0', ib), b.size());
        const bool moreA = ea < a.size(), moreB = eb < b.size();
        if (!moreA || !moreB) {
            if (moreA != moreB) return moreA ? 1 : -1;
            break;
        }
        ia = ea + 1;
        ib = eb + 1;
    }
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

namespace {

// Bytes 0 and 1 become 1 1 and 1 2, so that 0 is free to end a key's first part and the
// order of the escaped bytes is that of the bytes.
void AppendEscapedKeyByte(std::string& key, char c) {
    if (c == '\0' || c == '\1') {
        key += '\1';
        key += static_cast<char>(c + 1);
    } else {
        key += c;
    }
}

}  // namespace

bool LocaleCollatesByBytes() {
    const char* name = std::setlocale(LC_COLLATE, nullptr);
    return !name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

void LocaleTextSortKey(std::string_view text, std::string& key) {
    // With byte collation the pieces' order is the bytes' order (NUL below every other
    // byte), and so is the tie-break: the text is its own key.
    if (LocaleCollatesByBytes()) {
        key.assign(text.data(), text.size());
        return;
    }
    // Otherwise: the strxfrm keys of the NUL-separated pieces (which hold no NUL themselves),
    // with a NUL between two pieces, all escaped; then a NUL, and the text for the tie-break.
    key.clear();
    // Kept between calls: a sort makes one key per cell.
    thread_local std::string piece, transformed;
    size_t start = 0;
    for (;;) {
        const size_t end = std::min(text.find('\0', start), text.size());
        piece.assign(text.data() + start, end - start);
        // One strxfrm where the room of the last call suffices (the room guessed for a short
        // text), a second one where it did not.
        const size_t guess = std::min<size_t>(8 * piece.size() + 64, size_t{1} << 16);
        if (transformed.size() < guess) transformed.resize(guess);
        size_t need = std::strxfrm(transformed.data(), piece.c_str(), transformed.size());
        if (need >= transformed.size()) {
            transformed.resize(need + 1);
            need = std::strxfrm(transformed.data(), piece.c_str(), need + 1);
        }
        for (size_t i = 0; i < need; ++i) AppendEscapedKeyByte(key, transformed[i]);
        if (end == text.size()) break;
        AppendEscapedKeyByte(key, '\0');
        start = end + 1;
    }
    key += '\0';
    key.append(text.data(), text.size());
    // Room that one long text needed is not kept for the short ones.
    if (transformed.capacity() > (size_t{1} << 16)) {
        std::string().swap(transformed);
        std::string().swap(piece);
    }
}

bool TryStrToInt64(const std::string& s, int64_t& value) {
    size_t i = 0;
    const size_t n = s.size();
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i >= n) return false;
    // Accumulate as a negative number so that the most negative value fits.
    int64_t acc = 0;
    for (; i < n; ++i) {
        const char c = s[i];
        if (c < '0' || c > '9') return false;
        const int d = c - '0';
        if (acc < (INT64_MIN + d) / 10) return false;
        acc = acc * 10 - d;
    }
    if (!negative) {
        if (acc == INT64_MIN) return false;
        acc = -acc;
    }
    value = acc;
    return true;
}

bool TryStrToInt(const std::string& s, int32_t& value) {
    int64_t v = 0;
    if (!TryStrToInt64(s, v) || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    return true;
}

int32_t StrToInt(const std::string& s) {
    int32_t v = 0;
    if (!TryStrToInt(s, v)) throw EConvertError("'" + s + "' is not a valid integer value");
    return v;
}

int32_t StrToIntDef(const std::string& s, int32_t fallback) {
    int32_t v = 0;
    return TryStrToInt(s, v) ? v : fallback;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

bool FileExists(const std::string& name) {
    struct stat st {};
    return CName(name) && ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& name) {
    struct stat st {};
    return CName(name) && ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& name) {
    struct stat st {};
    return CName(name) && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileIdentity(const std::string& name, uint64_t& device, uint64_t& inode) {
    struct stat st {};
    if (!CName(name) || ::stat(name.c_str(), &st) != 0) return false;
    device = static_cast<uint64_t>(st.st_dev);
    inode = static_cast<uint64_t>(st.st_ino);
    return true;
}

int64_t FileSizeOf(const std::string& name) {
    struct stat st {};
    if (!CName(name)) return -1;
    if (::stat(name.c_str(), &st) != 0 && ::lstat(name.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool DeleteFile(const std::string& name) { return CName(name) && ::unlink(name.c_str()) == 0; }

bool RemoveEmptyFile(const std::string& name, uint64_t device, uint64_t inode) {
    struct stat st {};
    if (!CName(name) || ::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0 ||
        static_cast<uint64_t>(st.st_dev) != device || static_cast<uint64_t>(st.st_ino) != inode)
        return false;
    const fileio::TKeepLastError keep;
    return fileio::Remove(name);
}

bool RenameFile(const std::string& oldName, const std::string& newName) {
    return CName(oldName) && CName(newName) && ::rename(oldName.c_str(), newName.c_str()) == 0;
}

bool CreateDir(const std::string& name) { return CName(name) && ::mkdir(name.c_str(), 0777) == 0; }

bool ListDirectory(const std::string& dir, std::vector<std::string>& names) {
    names.clear();
    if (!CName(dir)) return false;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    return true;
}

std::string GetCurrentDir() {
    std::string buf(PATH_MAX, '\0');
    if (!::getcwd(buf.data(), buf.size())) return std::string();
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

std::string GetHomeDir() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return std::string();
}

std::string ExpandFileName(const std::string& name) {
    std::string full = name;
    if (full.empty() || full[0] != '/') full = IncludeTrailingPathDelimiter(GetCurrentDir()) + full;
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= full.size()) {
        size_t j = full.find('/', i);
        if (j == std::string::npos) j = full.size();
        const std::string part = full.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    if (out.empty()) out = "/";
    if (full.size() > 1 && full.back() == '/' && out != "/") out += '/';
    return out;
}

std::string ExtractFilePath(const std::string& name) {
    const size_t p = name.rfind('/');
    return p == std::string::npos ? std::string() : name.substr(0, p + 1);
}

std::string ExtractFileName(const std::string& name) {
    const size_t p = name.rfind('/');
    return p == std::string::npos ? name : name.substr(p + 1);
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
    if (!path.empty() && path.back() == PathDelim) return path;
    return path + PathDelim;
}

bool ReadFileBytes(const std::string& name, std::string& bytes) {
    if (!IsRegularFile(name)) return false;
    try {
        TFileStream f(name, fmOpenRead);
        const int64_t size = f.GetSize();
        std::string data(static_cast<size_t>(size), '\0');
        if (f.Read(data.data(), size) != size) return false;
        bytes.swap(data);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// --- whole-file writes --------------------------------------------------------------------

namespace {

bool FailWith(int error) {
    fileio::SetLastError(error);
    return false;
}

// The rule the kernel applies to links when it opens a file (its protected_symlinks): a link
// that stands in a sticky world-writable directory is followed only when this user or the
// directory's owner owns it, so that another user of a shared directory cannot send a write
// of ours elsewhere. Resolving a link ourselves bypasses the kernel's check, so it is made
// here at every link of the chain.
bool MayFollowLink(const std::string& link, const struct stat& st) {
    if (st.st_uid == ::geteuid()) return true;
    const std::string dir = ExtractFilePath(link);
    struct stat d {};
    if (::stat(dir.empty() ? "." : dir.c_str(), &d) != 0) return FailWith(errno);
    if ((d.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
    return d.st_uid == st.st_uid || FailWith(EACCES);
}

// The file that a save of the name must change: the final target of a chain of symbolic
// links at the name's last component (a relative link counts from the link's directory).
// A name that leads nowhere, a dangling link too, gives the name where the file will be made.
bool FollowLinks(const std::string& name, std::string& target) {
    std::string current = name;
    for (int hop = 0; hop <= 40; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            if (errno != ENOENT) return FailWith(errno);
            target = current;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            target = current;
            return true;
        }
        if (!MayFollowLink(current, st)) return false;
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n < 0) return FailWith(errno);
        if (n == 0) return FailWith(ENOENT);
        if (static_cast<size_t>(n) >= link.size()) return FailWith(ENAMETOOLONG);
        link.resize(static_cast<size_t>(n));
        current = link[0] == '/' ? link : ExtractFilePath(current) + link;
    }
    return FailWith(ELOOP);
}

// Temporary files are named ".gw" + 8 hex digits of a hash of the target's name + "." + 6
// random letters + ".tmp": short, so that a target of any length the file system takes can
// be saved, and recognisable, so that a later save of the same target finds a leftover.
constexpr size_t TempRandomLength = 6;
constexpr const char TempSuffix[] = ".tmp";
constexpr const char TempLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";

std::string TempPrefix(const std::string& fileName) {
    uint32_t hash = 2166136261u;  // FNV-1a
    for (const char c : fileName) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string prefix = ".gw";
    for (int shift = 28; shift >= 0; shift -= 4) prefix += hex[(hash >> shift) & 0xF];
    return prefix + '.';
}

bool IsTempNameOf(const std::string& entry, const std::string& prefix) {
    const size_t suffix = sizeof(TempSuffix) - 1;
    if (entry.size() != prefix.size() + TempRandomLength + suffix) return false;
    if (entry.compare(0, prefix.size(), prefix) != 0) return false;
    if (entry.compare(entry.size() - suffix, suffix, TempSuffix) != 0) return false;
    const std::string_view letters(TempLetters);
    for (size_t i = prefix.size(); i < prefix.size() + TempRandomLength; ++i)
        if (letters.find(entry[i]) == std::string_view::npos) return false;
    return true;
}

std::string RandomLetters() {
    uint8_t bytes[TempRandomLength] = {};
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // No entropy yet (early boot): the clock and the process still make collisions rare,
        // and creation with O_EXCL makes them harmless.
        static std::atomic<uint64_t> counter{0};
        uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                        (static_cast<uint64_t>(::getpid()) << 32) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
        for (uint8_t& b : bytes) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            b = static_cast<uint8_t>(seed >> 56);
        }
    }
    std::string letters;
    for (const uint8_t b : bytes) letters += TempLetters[b % (sizeof(TempLetters) - 1)];
    return letters;
}

// Creates a fresh temporary file for the target in dir, locked until the caller closes it:
// a sweep by another save of the same target leaves a locked file alone. -1 on failure.
int CreateTemporary(const std::string& dir, const std::string& prefix, mode_t mode, std::string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = dir + prefix + RandomLetters() + TempSuffix;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            FailWith(errno);
            return -1;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
        ::close(fd);  // a sweep took it between its creation and the lock, and removes it
    }
    FailWith(EEXIST);
    return -1;
}

// The replacement takes the old file's owner and group where that is permitted, then its mode
// (a change of owner clears the set-id bits, so the mode comes last). False when the
// replacement would not belong to the old file's owner.
bool KeepOwnerAndMode(int fd, const struct stat& old) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) return false;
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        if (::fstat(fd, &now) != 0) return false;
    }
    (void)::fchmod(fd, old.st_mode & 07777);
    return now.st_uid == old.st_uid;
}

// Removes what earlier saves of the target left behind when they were killed: regular files of
// ours named exactly by the target's pattern, which no running save holds locked.
void SweepLeftovers(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> names;
    if (!ListDirectory(dir.empty() ? std::string(".") : dir, names)) return;
    const fileio::TKeepLastError keep;
    for (const std::string& name : names) {
        if (!IsTempNameOf(name, prefix)) continue;
        const std::string path = dir + name;
        const int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
        int fd = ::open(path.c_str(), O_RDONLY | flags);
        if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | flags);
        if (fd < 0) continue;
        struct stat st {}, now {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino)
            (void)fileio::Remove(path);
        ::close(fd);
    }
}

std::atomic<TReplaceCheck> replaceCheck{nullptr};

}  // namespace

void SetReplaceCheck(TReplaceCheck check) { replaceCheck.store(check); }

constexpr uint64_t kWriteBackStretch = uint64_t{8} << 20;

struct WholeFileWriter::State {
    enum class Kind { Replace, InPlace };
    Kind kind = Kind::Replace;
    int fd = -1;
    std::string target, dir, prefix;
    std::string temp;  // Replace: the temporary file beside the target
    uint64_t written = 0;
    uint64_t writeBackFrom = 0;  // Replace: the bytes before it are on their way to the disk
    // InPlace: the old file's length, and its first bytes, saved before they are overwritten
    // (all of them when the file is readable), so that a failure can put them back.
    uint64_t oldLength = 0;
    bool readable = false;
    bool touched = false;
    std::string oldBytes;

    // Replace: our own scratch file goes at once, past the fault seam, so that a failed save
    // leaves nothing behind even on a device that fails every change.
    void DropTemporary() {
        if (!temp.empty()) ::unlink(temp.c_str());
        temp.clear();
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    // Saves the old bytes up to end before they are overwritten or cut off.
    bool SaveOldBytesUpTo(uint64_t end) {
        end = std::min(end, oldLength);
        if (!readable || oldBytes.size() >= end) return true;
        const size_t from = oldBytes.size();
        oldBytes.resize(static_cast<size_t>(end));
        if (fileio::PRead(fd, oldBytes.data() + from, oldBytes.size() - from, from) ==
            static_cast<int64_t>(oldBytes.size() - from))
            return true;
        oldBytes.resize(from);
        return FailWith(EIO);
    }
};

namespace {

// Opens the target to be rewritten in place, so that every name of it sees the new content
// and its directory does not change.
bool OpenInPlace(WholeFileWriter::State& s) {
    const int flags = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    s.readable = true;
    s.fd = ::open(s.target.c_str(), O_RDWR | flags);
    if (s.fd < 0 && errno == EACCES) {
        s.readable = false;
        s.fd = ::open(s.target.c_str(), O_WRONLY | flags);
    }
    if (s.fd < 0) return FailWith(errno);
    struct stat st {};
    if (::fstat(s.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(s.fd);
        s.fd = -1;
        return FailWith(EINVAL);
    }
    s.kind = WholeFileWriter::State::Kind::InPlace;
    s.oldLength = static_cast<uint64_t>(st.st_size);
    return true;
}

bool NotPermitted(int error) { return error == EACCES || error == EPERM; }

}  // namespace

WholeFileWriter::WholeFileWriter() = default;

WholeFileWriter::~WholeFileWriter() { Abort(); }

bool WholeFileWriter::Open(const std::string& name, TProtectedTarget protectedTarget) {
    Abort();
    if (!CName(name)) return FailWith(ENOENT);
    if (name.back() == '/') return FailWith(EISDIR);
    auto s = std::make_unique<State>();
    if (!FollowLinks(name, s->target)) return false;
    if (s->target.back() == '/') return FailWith(EISDIR);
    if (const TReplaceCheck check = replaceCheck.load(); check && !check(s->target)) return false;
    struct stat old {};
    const bool exists = ::lstat(s->target.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) return FailWith(EISDIR);
    if (exists && !S_ISREG(old.st_mode)) return FailWith(EINVAL);
    // A file this process may not write is not replaced either: creating or emptying it
    // would fail, and so does the write that stands for it. The kernel's answer counts (root
    // may write a 0444 file).
    const bool mayWrite = !exists || ::faccessat(AT_FDCWD, s->target.c_str(), W_OK, AT_EACCESS) == 0;
    if (!mayWrite && protectedTarget == TProtectedTarget::Refuse) return FailWith(errno);
    s->dir = ExtractFilePath(s->target);
    s->prefix = TempPrefix(ExtractFileName(s->target));

    // Other names share the file: a rename would leave them with the old bytes.
    bool inPlace = exists && old.st_nlink > 1 && mayWrite;
    if (!inPlace) {
        s->fd = CreateTemporary(s->dir, s->prefix, exists ? (old.st_mode & 0777) : 0666, s->temp);
        if (s->fd < 0) {
            // A directory that takes no new entry still lets a writable file be rewritten.
            if (!exists || !mayWrite || !NotPermitted(fileio::LastError())) return false;
            inPlace = true;
        } else if (exists && !KeepOwnerAndMode(s->fd, old) && mayWrite) {
            // The replacement would hand another user's file to this one (and a sticky
            // directory would refuse the rename): that file is rewritten in place instead.
            s->DropTemporary();
            inPlace = true;
        }
    }
    if (inPlace && !OpenInPlace(*s)) return false;
    state_ = std::move(s);
    return true;
}

bool WholeFileWriter::Replaces(const std::string& name) {
    const fileio::TKeepLastError keep;
    std::string target;
    struct stat st {};
    bool replaces = CName(name) && FollowLinks(name, target) && ::lstat(target.c_str(), &st) == 0 &&
                    S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid();
    if (replaces) {
        const std::string dir = ExtractFilePath(target);
        replaces = ::faccessat(AT_FDCWD, dir.empty() ? "." : dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    }
    return replaces;
}

bool WholeFileWriter::InPlace() const { return state_ && state_->kind == State::Kind::InPlace; }

std::string WholeFileWriter::Target() const { return state_ ? state_->target : std::string(); }

int WholeFileWriter::TakeInPlace() {
    if (!InPlace()) {
        FailWith(EBADF);
        return -1;
    }
    State& s = *state_;
    int fd = s.fd;
    s.fd = -1;
    if (!s.readable) {
        ::close(fd);
        fd = -1;
        FailWith(EACCES);
    }
    state_.reset();
    return fd;
}

bool WholeFileWriter::Write(const void* data, size_t length) {
    if (!state_) return FailWith(EBADF);
    State& s = *state_;
    bool ok;
    if (s.kind == State::Kind::Replace) {
        ok = fileio::Write(s.fd, data, length);
        // A large file starts on its way to the disk while the rest is made, so that Commit's
        // flush waits for little more than the last stretch.
        if (ok && s.written + length - s.writeBackFrom >= kWriteBackStretch) {
            fileio::StartWriteBack(s.fd, s.writeBackFrom, s.written + length - s.writeBackFrom);
            s.writeBackFrom = s.written + length;
        }
    } else {
        ok = s.SaveOldBytesUpTo(s.written + length);
        if (ok && length > 0) {
            s.touched = true;
            ok = fileio::PWrite(s.fd, data, length, s.written);
        }
    }
    if (!ok) {
        Abort();
        return false;
    }
    s.written += length;
    return true;
}

bool WholeFileWriter::Commit() {
    if (!state_) return FailWith(EBADF);
    State& s = *state_;
    if (s.kind == State::Kind::Replace) {
        if (!fileio::Sync(s.fd) || !fileio::Rename(s.temp, s.target)) {
            Abort();
            return false;
        }
        s.temp.clear();
        ::close(s.fd);
        s.fd = -1;
        (void)fileio::SyncDirectory(s.dir);
    } else {
        // The tail that a shorter content cuts off is saved before it goes.
        bool ok = true;
        if (s.written < s.oldLength) {
            ok = s.SaveOldBytesUpTo(s.oldLength);
            s.touched = true;
            ok = ok && fileio::Truncate(s.fd, s.written);
        }
        if (!ok || !fileio::Sync(s.fd)) {
            Abort();
            return false;
        }
        ::close(s.fd);
        s.fd = -1;
    }
    SweepLeftovers(s.dir, s.prefix);
    state_.reset();
    return true;
}

void WholeFileWriter::Abort() {
    if (!state_) return;
    State& s = *state_;
    const fileio::TKeepLastError keep;
    if (s.kind == State::Kind::Replace) {
        s.DropTemporary();
    } else if (s.touched && s.readable) {
        // The old bytes go back where they were; nothing protects against a crash part-way.
        (void)(fileio::PWrite(s.fd, s.oldBytes.data(), s.oldBytes.size(), 0) &&
               fileio::Truncate(s.fd, s.oldLength) && fileio::Sync(s.fd));
    }
    if (s.fd >= 0) ::close(s.fd);
    state_.reset();
}

bool WriteFileAtomically(const std::string& name, const std::vector<TBytePiece>& pieces,
                         TProtectedTarget protectedTarget) {
    WholeFileWriter file;
    if (!file.Open(name, protectedTarget)) return false;
    for (const TBytePiece& p : pieces)
        if (!file.Write(p.Data, p.Size)) return false;
    return file.Commit();
}

// --- files in one directory ---------------------------------------------------------------

DirectoryWriter::DirectoryWriter(const std::string& directory) {
    if (!CName(directory)) {
        FailWith(ENOENT);
        return;
    }
    fd_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) FailWith(errno);
    else path_ = IncludeTrailingPathDelimiter(directory);
}

DirectoryWriter::~DirectoryWriter() {
    if (fd_ >= 0) ::close(fd_);
}

bool DirectoryWriter::WriteFile(const std::string& name, const void* data, size_t length) {
    if (fd_ < 0) return FailWith(EBADF);
    if (!CName(name) || name.find('/') != std::string::npos || name == "." || name == "..") return FailWith(EINVAL);
    struct stat st {};
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) return FailWith(ELOOP);
        if (!S_ISREG(st.st_mode)) return FailWith(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        // A file that stands here already is rewritten: the storage layer has its say, as over
        // every whole-file write (a table edited in its file, a live journal).
        if (const TReplaceCheck check = replaceCheck.load(); check && !check(path_ + name)) return false;
        // Another name shares this file: the entry gets a file of its own instead, so that
        // the write never reaches past this directory.
        if (st.st_nlink > 1 && !fileio::Remove(path_ + name)) return false;
    } else if (errno != ENOENT) {
        return FailWith(errno);
    }
    const int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return FailWith(errno);
    // Checked again on what was opened: the entry may have changed since it was looked at.
    bool ok = ::fstat(fd, &st) == 0 || FailWith(errno);
    if (ok && !S_ISREG(st.st_mode)) ok = FailWith(EINVAL);
    if (ok && st.st_nlink > 1) ok = FailWith(EMLINK);
    ok = ok && fileio::PWrite(fd, data, length, 0) && fileio::Truncate(fd, length);
    if (::close(fd) != 0 && ok) ok = FailWith(errno == EINTR ? EIO : errno);
    return ok;
}

bool DirectoryWriter::Finish() {
    if (fd_ < 0) return FailWith(EBADF);
    // One flush of the file system takes every file to the disk at once: a flush per file
    // costs a disk round trip each (milliseconds), and an export may write a million files.
    return fileio::SyncFileSystem(fd_) && fileio::Sync(fd_);
}
