// Raw buffers, path texts, whole files, directories and running programs.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/text/generalutils.h"
#include "platform/process.h"
#include "platform/sysutils.h"

namespace {

constexpr size_t kMaxPiece = 2147483647;  // 2^31 - 1 bytes per read or write call
constexpr size_t kExtendedBytes = 10;     // the bytes of an 80-bit value that carry it

bool IsEitherDelimiter(char c) { return c == '/' || c == '\\'; }

// A name the C library can take: not empty and without NUL bytes.
bool UsableName(const std::string& name) { return !name.empty() && name.find('\0') == std::string::npos; }

bool StatName(const std::string& name, struct stat& st) {
    return UsableName(name) && ::stat(name.c_str(), &st) == 0;
}

char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// "*" matches any run of bytes, "?" any one byte; everything else itself.
bool MatchesMask(const std::string& name, const std::string& mask) {
    size_t n = 0, m = 0, starMask = std::string::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (m < mask.size() && (mask[m] == '?' || mask[m] == name[n])) {
            ++n;
            ++m;
        } else if (starMask != std::string::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

struct SearchEntry {
    std::string name;
    bool isDirectory = false;  // a link to a directory counts as one, as a search reports it
    int64_t size = 0;
    timespec modified {};
};

// The directory part of a search pattern: up to and including its last "/"; '' for the
// current directory.
std::string SearchDirectoryPart(const std::string& pattern) { return ExtractFilePath(pattern); }

// The entries of the pattern's directory whose names match its last part. False when the
// directory cannot be read.
bool SearchEntries(const std::string& pattern, std::vector<SearchEntry>& entries) {
    entries.clear();
    const std::string dir = SearchDirectoryPart(pattern);
    const std::string mask = pattern.substr(dir.size());
    std::vector<std::string> names;
    if (!ListDirectory(dir.empty() ? std::string(".") : dir, names)) return false;
    for (const auto& name : names) {
        if (!MatchesMask(name, mask)) continue;
        SearchEntry e;
        e.name = name;
        struct stat st {};
        const std::string full = dir + name;
        if (::stat(full.c_str(), &st) == 0 || ::lstat(full.c_str(), &st) == 0) {
            e.isDirectory = S_ISDIR(st.st_mode);
            e.size = static_cast<int64_t>(st.st_size);
            e.modified = st.st_mtim;
        }
        entries.push_back(std::move(e));
    }
    return true;
}

bool FirstSearchEntry(const std::string& pattern, SearchEntry& entry) {
    std::vector<SearchEntry> entries;
    if (!SearchEntries(pattern, entries) || entries.empty()) return false;
    entry = entries.front();
    return true;
}

template <typename Byte, typename Call>
ptrdiff_t TransferAll(Byte* buffer, size_t count, Call call) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = call(buffer + done, std::min(count - done, kMaxPiece));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ptrdiff_t>(done);
}

bool CopyElements(uint8_t* destination, size_t destinationLength, const void* first, size_t count,
                  size_t stride, size_t elementBytes) {
    if (count == 0) return true;
    if (!destination || count > destinationLength / elementBytes) return false;
    const auto* source = static_cast<const uint8_t*>(first);
    for (size_t i = 0; i < count; ++i) std::memcpy(destination + i * elementBytes, source + i * stride, elementBytes);
    return true;
}

// Deletes the entries of dir that are not directories. Each entry is looked at without
// following links and removed relative to the opened directory, so a link is removed itself
// and a name swapped for a link meanwhile cannot redirect the deletion. followDir says
// whether dir itself may be a link (a name the caller gave) or must be a real directory
// (one found inside a tree).
bool DeletePlainEntries(const std::string& dir, bool followDir) {
    if (!UsableName(dir)) return false;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followDir ? 0 : O_NOFOLLOW));
    if (fd < 0) return errno == ENOENT || (followDir && errno == ENOTDIR);
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    }
    bool ok = true;
    for (const auto& name : names) {
        struct stat st {};
        if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
        if (::unlinkat(::dirfd(d), name.c_str(), 0) != 0 && errno != ENOENT) {
            ok = false;
            break;
        }
    }
    ::closedir(d);
    return ok;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return StatName(a, sa) && StatName(b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Creates the directory part of a file name when it is missing.
bool EnsureDirectoryOf(const std::string& fileName) {
    std::string dir;
    ExtractPathToSlash(dir, fileName);
    return dir.empty() || DirectoryExists(dir) || ForceDirectoryPath(dir);
}

bool LaterTime(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Whether candidate replaces the choice under the criterion letter.
bool StrictlyBetter(const SearchEntry& candidate, const SearchEntry& choice, char criterion) {
    switch (criterion) {
        case 'N': return candidate.name.compare(choice.name) > 0;
        case 'n': return candidate.name.compare(choice.name) < 0;
        case 'S': return candidate.size > choice.size;
        case 's': return candidate.size < choice.size;
        case 'T': return LaterTime(candidate.modified, choice.modified);
        case 't': return LaterTime(choice.modified, candidate.modified);
        default: return false;
    }
}

}  // namespace

// --- buffers, bytes and Boolean text -------------------------------------------------------

ptrdiff_t FileReadAll(int handle, uint8_t* buffer, size_t count) {
    return TransferAll(buffer, count, [handle](uint8_t* p, size_t n) { return ::read(handle, p, n); });
}

ptrdiff_t FileWriteAll(int handle, const uint8_t* buffer, size_t count) {
    return TransferAll(buffer, count, [handle](const uint8_t* p, size_t n) { return ::write(handle, p, n); });
}

bool FindBytes(const uint8_t* pattern, const uint8_t* buffer, size_t patternLength, size_t bufferLength,
               size_t& position) {
    if (patternLength == 0) return true;
    if (bufferLength < patternLength) return false;
    const void* hit = ::memmem(buffer, bufferLength, pattern, patternLength);
    position = hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - buffer) : bufferLength - patternLength + 1;
    return hit != nullptr;
}

uint32_t ParseDecimalPrefix(const uint8_t* buffer, uint32_t length) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < length && buffer[i] >= '0' && buffer[i] <= '9'; ++i)
        value = value * 10u + static_cast<uint32_t>(buffer[i] - '0');
    return value;
}

void BufferToString(std::string& text, const uint8_t* buffer, uint32_t length) {
    if (length == 0 || !buffer) text.clear();
    else text.assign(reinterpret_cast<const char*>(buffer), length);
}

bool StartsWithText(const uint8_t* buffer, size_t length, const std::string& prefix, bool ignoreCase) {
    if (prefix.empty()) return true;
    if (!buffer || length < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char b = static_cast<char>(buffer[i]), p = prefix[i];
        if (ignoreCase) {
            b = FoldAscii(b);
            p = FoldAscii(p);
        }
        if (b != p) return false;
    }
    return true;
}

size_t CountCharUpTo(uint8_t ch, const uint8_t* buffer, size_t length, size_t n) {
    size_t count = 0;
    for (size_t i = 0; i < length && (n == 0 || count < n); ++i)
        if (buffer[i] == ch) ++count;
    return count;
}

bool CopyLongIntArray(uint8_t* destination, size_t destinationLength, const std::vector<int32_t>& values) {
    return CopyElements(destination, destinationLength, values.data(), values.size(), sizeof(int32_t),
                        sizeof(int32_t));
}

bool CopyExtendedArray(uint8_t* destination, size_t destinationLength, const std::vector<Extended>& values) {
    return CopyElements(destination, destinationLength, values.data(), values.size(), sizeof(Extended),
                        kExtendedBytes);
}

char LastCharOf(const std::string& text) { return text.empty() ? '\0' : text.back(); }

bool ByteToBoolean(uint8_t value) { return value != 0; }

bool FlagToBoolean(uint8_t value) { return ByteToBoolean(value); }

bool TextToBoolean(const std::string& text) {
    const std::string t = UpperCase(Trim(text));
    return t == "1" || t == "ON" || t == "TRUE";
}

// --- path texts -----------------------------------------------------------------------------

void ExtractNameAfterSlash(std::string& result, const std::string& path) {
    const size_t p = path.find_last_of("/\\");
    std::string name = p == std::string::npos ? path : path.substr(p + 1);
    result.swap(name);
}

void ExtractPathToSlash(std::string& result, const std::string& path) {
    const size_t p = path.find_last_of("/\\");
    std::string dir = p == std::string::npos ? std::string() : path.substr(0, p + 1);
    result.swap(dir);
}

bool ExpandDoubleSlash(std::string& path) {
    size_t p;
    while ((p = path.find("//")) != std::string::npos) {
        std::vector<SearchEntry> entries;
        if (!SearchEntries(path.substr(0, p + 1) + "*", entries)) return false;
        const auto sub = std::find_if(entries.begin(), entries.end(), [](const SearchEntry& e) { return e.isDirectory; });
        if (sub == entries.end()) return false;
        path.insert(p + 1, sub->name);
    }
    return true;
}

void ExistingAncestorDirectory(std::string& result, const std::string& path) {
    std::string r = Trim(path);
    if (!r.empty() && !IsEitherDelimiter(r.back())) ExtractPathToSlash(r, r);
    while (!r.empty()) {
        if (DirectoryExists(r)) {
            if (r.back() != PathDelim) r += PathDelim;
            break;
        }
        std::string up;
        ExtractPathToSlash(up, r);
        if (up.size() <= 1) {
            // Only a delimiter is left: the root is the last candidate, not the end.
            if (!DirectoryExists(up)) up.clear();
            r = up;
            break;
        }
        up.pop_back();
        r = up;
    }
    result.swap(r);
}

void NextFreeTempDirectory(std::string& result, const std::string& base) {
    result.clear();
    std::string dir = base.empty() ? GetCurrentDir() : base;
    if (dir.empty() || dir.find('\0') != std::string::npos) return;
    if (dir.back() != PathDelim) dir += PathDelim;
    // The name is taken by creating the directory: mkdir fails when any entry of that name
    // exists, so another program that takes the same N between two tries only moves this
    // one on to the next N. Private (0700), as a temporary directory should be.
    for (uint64_t n = 0;; ++n) {
        const std::string name = dir + "temp" + std::to_string(n);
        if (::mkdir(name.c_str(), 0700) == 0) {
            result = name + PathDelim;
            return;
        }
        if (errno != EEXIST) return;
    }
}

void CorrectDrivePathCase(std::string& result, const std::string& path) {
    result.clear();
    if (path.size() <= 2 || path.find(":\\") != 1) return;
    if (path.size() == 3) {
        result = UpperCase(path);
        return;
    }
    std::string built = UpperCase(path.substr(0, 3));
    size_t start = 3;
    while (start < path.size()) {
        size_t end = path.find('\\', start);
        const bool lastComponent = end == std::string::npos || end + 1 == path.size();
        const bool followedByDelimiter = end != std::string::npos;
        if (!followedByDelimiter) end = path.size();
        const std::string pattern = built + path.substr(start, end - start);
        SearchEntry found;
        if (!FirstSearchEntry(pattern, found)) return;
        const std::string asFound = SearchDirectoryPart(pattern) + found.name;
        if (found.isDirectory) {
            built = asFound + "\\";
            if (lastComponent) {
                result = built;
                return;
            }
        } else {
            if (followedByDelimiter) return;
            result = asFound;
            return;
        }
        start = end + 1;
    }
}

void ExecutableExtension(std::string& result) { result.clear(); }

void ScriptExtension(std::string& result) { result = ".sh"; }

void LibraryExtension(std::string& result) { result = ".so"; }

// --- files ----------------------------------------------------------------------------------

bool StringToFile(const std::string& fileName, const std::string& text) {
    return WriteFileAtomically(fileName, text);
}

bool FileToString(const std::string& fileName, std::string& text) {
    if (ReadFileBytes(fileName, text)) return true;
    text.clear();
    return false;
}

bool CreateEmptyFile(const std::string& fileName) {
    if (fileName.find(PathDelim) != std::string::npos && !EnsureDirectoryOf(fileName)) return false;
    // An existing file is deleted first, so its own write permission does not count.
    return WriteFileAtomically(fileName, "", 0, TProtectedTarget::Replace);
}

bool CopyOrMoveFile(const std::string& source, const std::string& target, bool move) {
    try {
        std::string bytes;
        if (!ReadFileBytes(source, bytes)) return false;
        // An existing target is deleted first, so its own write permission does not count.
        if (!EnsureDirectoryOf(target) || !WriteFileAtomically(target, bytes, TProtectedTarget::Replace)) return false;
        (void)CopyFileMode(source, target);
        // A source that names the target's file (the same name spelt otherwise) is the
        // copy now: deleting it would lose the file.
        if (!move || SameFile(source, target)) return true;
        return DeleteFile(source);
    } catch (const std::exception&) {
        return false;
    }
}

bool CopyFileMode(const std::string& source, const std::string& target) {
    struct stat s {}, t {};
    if (!StatName(source, s) || !StatName(target, t)) return false;
    return ::chmod(target.c_str(), s.st_mode & 07777) == 0;
}

bool MakeExecutable(const std::string& fileName) {
    if (!UsableName(fileName)) return false;
    struct stat st {};
    const mode_t mode = ::stat(fileName.c_str(), &st) == 0 ? ((st.st_mode & 07777) | 0755) : 0755;
    return ::chmod(fileName.c_str(), mode) == 0;
}

uint8_t CompareFiles(const std::string& first, const std::string& second, bool binary) {
    std::string a, b;
    if (!ReadFileBytes(first, a) || !ReadFileBytes(second, b)) return 2;
    if (binary) return a == b ? 1 : 0;
    TStringList la, lb;
    la.SetText(a);
    lb.SetText(b);
    return la.Lines() == lb.Lines() ? 1 : 0;
}

// --- directories and programs -----------------------------------------------------------------

void ListDirectoryEntries(const std::string& dir, TStringList& list, bool append) {
    if (!append) list.Clear();
    std::string d = dir.empty() ? GetCurrentDir() : dir;
    if (d.empty() || !DirectoryExists(d)) return;
    if (d.back() != PathDelim) d += PathDelim;
    std::vector<std::string> names;
    if (!ListDirectory(d, names)) return;
    for (const auto& name : names) list.Add(d + name);
}

bool ListDirectoriesRecursive(const std::string& root, bool withFiles, TStringList& list) {
    list.Clear();
    if (root.empty() || !DirectoryExists(root)) return false;
    list.Add(root.back() == PathDelim ? root : root + PathDelim);
    bool ok = true;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const std::string item = list[i];
        if (item.back() != PathDelim) continue;
        std::vector<std::string> names;
        if (!ListDirectory(item, names)) {
            ok = false;
            continue;
        }
        for (const auto& name : names) {
            struct stat st {};
            const std::string full = item + name;
            // lstat: a link to a directory is an entry, not a level to descend into.
            if (::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) list.Add(full + PathDelim);
            else if (withFiles) list.Add(full);
        }
    }
    return ok;
}

bool DeleteFilesInDirectory(const std::string& dir) {
    // An empty name would make the search act on the root directory.
    if (dir.empty()) return false;
    return DeletePlainEntries(dir, true);
}

bool DeleteDirectoryTree(const std::string& root, bool keepRoot) {
    TStringList dirs;
    (void)ListDirectoriesRecursive(root, false, dirs);  // an unreadable level fails below
    for (int32_t i = dirs.Count() - 1; i >= 0; --i) {
        const std::string& dir = dirs[i];
        if (!DeletePlainEntries(dir, i == 0)) return false;
        if (i == 0 && keepRoot) continue;
        if (::rmdir(dir.c_str()) != 0) return false;
    }
    return true;
}

bool CopyDirectoryFiles(const std::string& sourceMask, const std::string& target, bool move) {
    std::string mask = sourceMask, to = target;
    (void)ExpandDoubleSlash(mask);
    (void)ExpandDoubleSlash(to);
    if (mask.empty() || to.empty() || mask.back() == PathDelim) return false;
    std::vector<SearchEntry> entries;
    if (!SearchEntries(mask, entries) || entries.empty()) return false;
    // The files lie where the search looked: '' (the current directory) stays relative.
    const std::string from = SearchDirectoryPart(mask);
    for (const auto& e : entries) {
        if (e.isDirectory) continue;
        if (to.back() != PathDelim) return CopyOrMoveFile(from + e.name, to, move);
        if (!CopyOrMoveFile(from + e.name, to + e.name, move)) return false;
    }
    return true;
}

void PickFileByCriterion(std::string& result, const std::string& dir, const std::string& mask, char criterion) {
    result.clear();
    if (dir.empty() || !DirectoryExists(dir)) return;
    const std::string pattern = (dir.back() == PathDelim ? dir : dir + PathDelim) + mask;
    std::vector<SearchEntry> entries;
    if (!SearchEntries(pattern, entries)) return;
    const SearchEntry* choice = nullptr;
    for (const auto& e : entries) {
        if (e.isDirectory) continue;
        if (!choice || StrictlyBetter(e, *choice, criterion)) choice = &e;
    }
    if (choice) result = SearchDirectoryPart(pattern) + choice->name;
}

bool ForceDirectoryPath(const std::string& path) {
    if (path.empty()) return true;
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.find('\0') != std::string::npos) return false;
    std::string existing;
    ExistingAncestorDirectory(existing, p + "/");
    const std::string withSlash = p + "/";
    const size_t from = withSlash.compare(0, existing.size(), existing) == 0 ? existing.size() : 0;
    for (size_t i = from; i <= p.size(); ++i) {
        if (i < p.size() && p[i] != '/') continue;
        if (i == 0 || p[i - 1] == '/') continue;  // the leading "/" or an empty level
        const std::string level = p.substr(0, i);
        if (::mkdir(level.c_str(), 0777) != 0 && !(errno == EEXIST && DirectoryExists(level))) return false;
    }
    return true;
}

void ExecuteProgramQuietly(const std::string& program, const std::string& parameters, size_t unusedHandle,
                           int32_t unusedFlags) {
    (void)unusedHandle;
    (void)unusedFlags;
    try {
        int exitCode = 0;
        (void)RunProgramAndWait(program, SplitCommandArguments(parameters), exitCode);
    } catch (const std::exception&) {
        // Failures to start the program are ignored, as its exit code is.
    }
}
