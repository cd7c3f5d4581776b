#pragma once
// Text, number and file helpers with the run-time library's rules, on byte strings.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The platform's path delimiter and line break.
inline constexpr char PathDelim = '/';
inline constexpr const char* LineEnding = "\n";

// --- text ---------------------------------------------------------------------------
// Trimming removes bytes of code 0 to 32.
std::string Trim(const std::string& s);
std::string TrimLeft(const std::string& s);
std::string TrimRight(const std::string& s);
// Only the ASCII letters change.
std::string UpperCase(const std::string& s);
std::string LowerCase(const std::string& s);
bool SameTextAscii(const std::string& a, const std::string& b);

// The one ordering of texts: strcoll under LC_COLLATE, compared piecewise across NUL bytes,
// ties broken by the bytes. Negative, zero or positive.
int CompareLocaleText(const std::string& a, const std::string& b);
// Whether CompareLocaleText is the order of the bytes (unsigned, a text before any longer
// one it begins) under the LC_COLLATE in force, as under "C" and "POSIX".
bool LocaleCollatesByBytes();
// A sort key for that ordering, made once per text, so that a sort compares bytes instead of
// calling strcoll: strxfrm keys of the NUL-separated pieces, then the text itself for the
// tie-break. Keys are equal only for equal texts, and their byte order is CompareLocaleText's
// wherever the C library's strxfrm agrees with its strcoll: always under byte collation (the
// key is then the text), but glibc's language collations order a few texts with ignorable
// characters differently in the two, so a sort by these keys checks its result.
void LocaleTextSortKey(std::string_view text, std::string& key);

// --- integers -----------------------------------------------------------------------
// Leading spaces and tabs and one sign are allowed, then decimal digits only, with
// nothing after them. A value outside the 32-bit signed range fails instead of wrapping.
bool TryStrToInt(const std::string& s, int32_t& value);
// As TryStrToInt, for the 64-bit range.
bool TryStrToInt64(const std::string& s, int64_t& value);
// Raises EConvertError ("'<s>' is not a valid integer value") when TryStrToInt fails.
int32_t StrToInt(const std::string& s);
int32_t StrToIntDef(const std::string& s, int32_t fallback);
std::string IntToStr(int64_t value);

// --- files and directories ----------------------------------------------------------
bool FileExists(const std::string& name);       // an entry that is not a directory (links followed)
bool DirectoryExists(const std::string& name);  // a directory (or a link to one)
bool IsRegularFile(const std::string& name);
// Device and inode of what the name leads to (links followed): two names of one file or
// directory give the same pair. False when the name leads nowhere.
bool FileIdentity(const std::string& name, uint64_t& device, uint64_t& inode);
// Size of the literal name (a file or directory entry), -1 when there is none.
int64_t FileSizeOf(const std::string& name);
bool DeleteFile(const std::string& name);
// Removes the regular file at the literal name (a link is not followed) when it is that file
// (device, inode) and holds no byte yet: what a failed operation created and never filled. The
// thread's last failure stays as it was. False when nothing was removed.
bool RemoveEmptyFile(const std::string& name, uint64_t device, uint64_t inode);
bool RenameFile(const std::string& oldName, const std::string& newName);
bool CreateDir(const std::string& name);
// The entry names of a directory (without "." and ".."), in the order the file system
// gives them. False when the directory cannot be read.
bool ListDirectory(const std::string& dir, std::vector<std::string>& names);

std::string GetCurrentDir();
std::string GetHomeDir();
// A relative name taken against the current directory, "." and ".." resolved textually.
std::string ExpandFileName(const std::string& name);
// Everything up to and including the last "/" (or "" when there is none).
std::string ExtractFilePath(const std::string& name);
std::string ExtractFileName(const std::string& name);
std::string IncludeTrailingPathDelimiter(const std::string& path);

// Whole-file helpers. ReadFileBytes fails (False) on any error and for non-regular files.
bool ReadFileBytes(const std::string& name, std::string& bytes);
// Whole-file writes: the content becomes the whole file so that a failure or a crash leaves
// the old file whole: a temporary file in the target's directory, forced to disk and renamed
// over it. A symbolic link (or a chain of them) is written through to its final target and
// stays a link, except a link in a sticky world-writable directory that neither this user nor
// the directory's owner owns (the kernel's rule for opening through links): that one is
// refused (EACCES). The old file's mode, and its owner and group where permitted, are kept. A
// file with other hard links, one whose directory takes no new entry, and another user's file
// that the replacement would take from its owner are rewritten in place instead (a failure
// then puts the old bytes back where it can; a crash part-way is not guarded against here: a
// caller that must, such as the table's storage, takes such a file over and rewrites it under
// a journal of its own).
// Leftovers of earlier saves of the same target that were killed are removed. False with
// fileio::LastError set on failure.
//
// An existing target that this process may not write (as the kernel decides: root may write
// a 0444 file) is refused with EACCES, since creating or emptying it would fail, unless the
// caller stands for deleting it first, which its directory alone decides.
enum class TProtectedTarget { Refuse, Replace };

// A whole-file write whose content is handed over as it is made, in pieces, so that it is
// never whole in memory. Open decides where the bytes go (links followed, the target checked,
// the temporary file made, or the file opened to be rewritten in place), Write appends, Commit
// makes the content the file's. Until Commit succeeds the old file stays as it was; a writer
// that fails, or is destroyed or aborted before Commit, leaves nothing behind.
class WholeFileWriter {
public:
    WholeFileWriter();
    ~WholeFileWriter();
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    bool Open(const std::string& name, TProtectedTarget protectedTarget = TProtectedTarget::Refuse);
    // Whether Open would put a new file in the place of the file at name (so that a crash
    // part-way leaves the old one whole), rather than rewrite it in place: a regular file of this
    // user's with no other name, in a directory that takes a new file. The last error is kept.
    static bool Replaces(const std::string& name);
    bool IsOpen() const { return state_ != nullptr; }
    // After Open: whether the target is to be rewritten in place, and its name (links followed).
    bool InPlace() const;
    std::string Target() const;
    // For a caller that rewrites the target in place itself: hands over the target, open for
    // reading and writing (-1 with EACCES when it may only be written), and closes the writer
    // without touching it.
    int TakeInPlace();
    // After a failed Write the writer is closed, as after Abort.
    bool Write(const void* data, size_t length);
    bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
    bool Commit();
    // Drops what was written; the old file stays. The last error is kept.
    void Abort();

    struct State;  // defined where the writer is

private:
    std::unique_ptr<State> state_;
};

// One piece of a file's content; a content given in pieces is written as their concatenation.
struct TBytePiece {
    const void* Data;
    size_t Size;
};
bool WriteFileAtomically(const std::string& name, const std::vector<TBytePiece>& pieces,
                         TProtectedTarget protectedTarget = TProtectedTarget::Refuse);
// The storage layer's say over whole-file writes: it is asked, with the final target (links
// followed), before a whole-file write changes anything, and a False answer (with the reason in
// fileio::LastError) refuses the write. It keeps the files that a table editor holds, and the
// journals beside them, from being replaced. None is installed at first.
using TReplaceCheck = bool (*)(const std::string& target);
void SetReplaceCheck(TReplaceCheck check);
inline bool WriteFileAtomically(const std::string& name, const void* data, size_t length,
                                TProtectedTarget protectedTarget = TProtectedTarget::Refuse) {
    return WriteFileAtomically(name, std::vector<TBytePiece>{{data, length}}, protectedTarget);
}
inline bool WriteFileAtomically(const std::string& name, const std::string& bytes,
                                TProtectedTarget protectedTarget = TProtectedTarget::Refuse) {
    return WriteFileAtomically(name, bytes.data(), bytes.size(), protectedTarget);
}

// Writes regular files into one directory, opened once, and never follows a symbolic link
// that stands in it: a missing file is created, a regular one replaced (one that shares its
// content with other names first gets an entry of its own), and a link or any other kind of
// entry makes the write fail untouched. The files are on the disk only once Finish succeeded.
// False with fileio::LastError set on failure.
class DirectoryWriter {
public:
    explicit DirectoryWriter(const std::string& directory);
    ~DirectoryWriter();
    DirectoryWriter(const DirectoryWriter&) = delete;
    DirectoryWriter& operator=(const DirectoryWriter&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // name is one entry of the directory (no "/").
    bool WriteFile(const std::string& name, const void* data, size_t length);
    // Forces every file written and the directory's entries to the disk.
    bool Finish();

private:
    int fd_ = -1;
    std::string path_;
};
