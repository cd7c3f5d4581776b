#include "platform/sysutils.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string.h>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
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
    std::string piece, transformed;
    size_t start = 0;
    for (;;) {
        const size_t end = std::min(text.find('\0', start), text.size());
        piece.assign(text.data() + start, end - start);
        const size_t need = std::strxfrm(nullptr, piece.c_str(), 0);
        transformed.resize(need + 1);
        std::strxfrm(transformed.data(), piece.c_str(), need + 1);
        transformed.resize(need);
        for (const char c : transformed) AppendEscapedKeyByte(key, c);
        if (end == text.size()) break;
        AppendEscapedKeyByte(key, '\0');
        start = end + 1;
    }
    key += '\0';
    key.append(text.data(), text.size());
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

bool WriteFileAtomically(const std::string& name, const void* data, size_t length) {
    if (!CName(name) || name.back() == '/') return false;
    const std::string dir = ExtractFilePath(name);
    std::string tmpl = dir + "." + ExtractFileName(name) + ".tmp-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    const int fd = ::mkstemp(buf.data());
    if (fd < 0) {
        fileio::SetLastError(errno);
        return false;
    }
    const std::string tmp(buf.data());
    bool ok = true;
    struct stat old {};
    if (::stat(name.c_str(), &old) == 0) {
        if (!S_ISREG(old.st_mode)) ok = false;
        else (void)::fchmod(fd, old.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        (void)::fchmod(fd, 0666 & ~mask);
    }
    if (ok && !fileio::Write(fd, data, length)) ok = false;
    if (ok && !fileio::Sync(fd)) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && !fileio::Rename(tmp, name)) ok = false;
    if (!ok) {
        const int why = fileio::LastError();
        ::unlink(tmp.c_str());
        fileio::SetLastError(why);
        return false;
    }
    fileio::SyncDirectory(dir);
    return true;
}
