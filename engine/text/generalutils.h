#pragma once
// Small text and file helpers shared by the engine.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classes.h"
#include "platform/extended.h"

// Size in bytes of the file (or directory entry) of that literal name; -1 when there is none.
int64_t FileSizeByName(const std::string& fileName);
// Appends the platform's path delimiter unless the path ends with it; '' becomes the delimiter.
void EnsureTrailingSlash(std::string& path);
std::string BoolToText(bool value);
// True only for the word TRUE, after trimming bytes 0 to 32 and folding a to z.
bool TextIsTrue(const std::string& text);
// Non-overlapping, left-to-right, byte-exact matches of sub in s; an empty sub counts 0.
ptrdiff_t CountOccurrences(const std::string& sub, const std::string& s);
// Replaces the leftmost occurrence of oldText again and again, each search from the start,
// until none is left. A new text that contains the old one is replaced in one left-to-right
// pass instead, since the repeated search would never end.
void ReplaceAllText(const std::string& oldText, const std::string& newText, std::string& s);
// Steps from start (forwards, or backwards towards lower addresses) until ch is found.
bool FindCharInBuffer(uint8_t ch, const uint8_t* start, size_t len, bool forward, size_t& distance);
// TAB, LF, CR and 32..127 pass; byte 26 only as the last byte.
bool IsPlainText(const uint8_t* start, size_t len);

// =====================================================================================
// Raw buffers, path texts, whole files, directories and running programs
// (generalutils_files.cpp).
//
// A file handle is a POSIX file descriptor. Where a routine takes either delimiter, both
// "/" and "\" count. A directory search lists the entries whose names match a mask of
// "*" (any run of bytes) and "?" (any one byte), case-sensitively, in the file system's
// own order, without "." and "..". None of these routines throws.
// =====================================================================================

// --- buffers, bytes and Boolean text -------------------------------------------------
// Reads (writes) in pieces of at most 2^31 - 1 bytes until count is reached or a call
// gives 0 or less; interrupted calls are repeated. Result: the bytes moved.
ptrdiff_t FileReadAll(int handle, uint8_t* buffer, size_t count);
ptrdiff_t FileWriteAll(int handle, const uint8_t* buffer, size_t count);
// First place of the pattern in the buffer. An empty pattern gives True and a pattern
// longer than the buffer False, both with position untouched; no match gives False with
// position = bufferLength - patternLength + 1.
bool FindBytes(const uint8_t* pattern, const uint8_t* buffer, size_t patternLength,
               size_t bufferLength, size_t& position);
// The leading decimal digits as a number, wrapping modulo 2^32; none gives 0.
uint32_t ParseDecimalPrefix(const uint8_t* buffer, uint32_t length);
void BufferToString(std::string& text, const uint8_t* buffer, uint32_t length);
// True when the buffer begins with the prefix (an empty prefix always; a buffer shorter
// than the prefix never). ignoreCase folds the ASCII letters of both sides.
bool StartsWithText(const uint8_t* buffer, size_t length, const std::string& prefix, bool ignoreCase);
// Occurrences of ch among the first length bytes, stopping once the count reaches n
// (n = 0 counts all).
size_t CountCharUpTo(uint8_t ch, const uint8_t* buffer, size_t length, size_t n);
// Writes the values in order to consecutive places (4 bytes per integer, the 10 bytes of
// each 80-bit value). False, and nothing written, when they do not fit into the destination.
bool CopyLongIntArray(uint8_t* destination, size_t destinationLength, const std::vector<int32_t>& values);
bool CopyExtendedArray(uint8_t* destination, size_t destinationLength, const std::vector<Extended>& values);
// The last byte; byte 0 for the empty text.
char LastCharOf(const std::string& text);
// True for every non-zero byte.
bool ByteToBoolean(uint8_t value);
bool FlagToBoolean(uint8_t value);
// After trimming bytes 0 to 32 and folding a to z: True for 1, ON and TRUE only.
bool TextToBoolean(const std::string& text);

// --- path texts ------------------------------------------------------------------------
// After the last delimiter of either kind (the whole path without one; '' after a final one).
void ExtractNameAfterSlash(std::string& result, const std::string& path);
// Up to and including the last delimiter of either kind ('' without one).
void ExtractPathToSlash(std::string& result, const std::string& path);
// Fills every "//" with the name of the first subdirectory that the directory before it
// holds. False when a level holds none; the path is then expanded as far as it got.
bool ExpandDoubleSlash(std::string& path);
// The nearest existing directory on the path (the path itself when it names one), with a
// trailing delimiter; '' when none is named (a relative path whose first level is missing).
void ExistingAncestorDirectory(std::string& result, const std::string& path);
// The first base + "temp" + N (N = 0, 1, 2, ...; base '' means the current directory) that
// no entry takes, created as a new, private directory, with a trailing delimiter; '' when a
// directory cannot be created there.
void NextFreeTempDirectory(std::string& result, const std::string& base);
// A drive-letter path ("c:\..."): the drive upper-cased and every component as the
// directory search reports it; '' when a component is not found, or a file has more after it.
void CorrectDrivePathCase(std::string& result, const std::string& path);
// The platform's extensions: '', ".sh" and ".so".
void ExecutableExtension(std::string& result);
void ScriptExtension(std::string& result);
void LibraryExtension(std::string& result);

// --- files -----------------------------------------------------------------------------
// Replaces the file as a whole (temporary file, then rename), so that a failure leaves the
// old file whole.
bool StringToFile(const std::string& fileName, const std::string& text);
// The whole file; False and '' when it is no readable regular file.
bool FileToString(const std::string& fileName, std::string& text);
// Leaves an empty file of that name, creating missing directories of its path first.
bool CreateEmptyFile(const std::string& fileName);
// Copies (with move: copies, then deletes the source) one file; the target is replaced as a
// whole, its missing directories are created, and it takes the source's mode. A source and
// target that are one file are left alone (True).
bool CopyOrMoveFile(const std::string& source, const std::string& target, bool move);
bool CopyFileMode(const std::string& source, const std::string& target);
// Adds the mode bits 0755.
bool MakeExecutable(const std::string& fileName);
// 1 equal, 0 different, 2 a file could not be read. Without binary the files are compared
// line by line, whatever their line breaks.
uint8_t CompareFiles(const std::string& first, const std::string& second, bool binary);

// --- directories and programs ------------------------------------------------------------
// Adds dir + name for every entry (dir '' is the current directory); without append the
// list is cleared first.
void ListDirectoryEntries(const std::string& dir, TStringList& list, bool append);
// Breadth-first: the root with a trailing delimiter, then every subdirectory (with a trailing
// delimiter) after its parent, and with withFiles every other entry. Symbolic links are
// listed as entries and never searched, so a link cannot lead the walk out of the tree or
// round in a circle. False when the root is no directory or some directory could not be read.
bool ListDirectoriesRecursive(const std::string& root, bool withFiles, TStringList& list);
// Deletes every entry of the directory that is not a directory (a symbolic link is removed
// itself, never its target). True when there is nothing (left) to delete; False for '', for
// a directory that cannot be read, and at the first entry that cannot be deleted.
bool DeleteFilesInDirectory(const std::string& dir);
// Deletes the tree below root, deepest first, and root itself unless keepRoot. Links inside
// the tree are removed, never followed. False when anything could not be deleted.
bool DeleteDirectoryTree(const std::string& root, bool keepRoot);
// Copies (moves) the files matching the mask (e.g. /data/*.txt) into target, a directory
// when it ends with "/"; otherwise only the first matching file, to target itself.
bool CopyDirectoryFiles(const std::string& sourceMask, const std::string& target, bool move);
// The file of dir matching the mask that is best by the letter: N / n name last / first
// (byte-wise), S / s largest / smallest, T / t newest / oldest; ties and other letters keep
// the first found. dir + name, or '' when none.
void PickFileByCriterion(std::string& result, const std::string& dir, const std::string& mask,
                         char criterion);
// Creates every missing directory of the path ("\" counts as "/").
bool ForceDirectoryPath(const std::string& path);
// Runs the program with the parameter text split into arguments (SplitCommandArguments,
// platform/process.h; never through a shell) and waits for its end. Its exit code and any
// failure are ignored; the last two arguments are not used.
void ExecuteProgramQuietly(const std::string& program, const std::string& parameters,
                           size_t unusedHandle = 0, int32_t unusedFlags = 0);

// =====================================================================================
// Tab-separated values, whole input files and the HTML escapes (generalutils_tsv.cpp).
//
// Separators are byte strings and may be longer than one byte; an empty field separator
// means TAB and an empty line separator the platform line break.
// =====================================================================================

// Largest input an import takes: an item list's stream stays below 2^31 bytes.
inline constexpr uint64_t MaxImportBytes = 0x7FFFFFFF;

// '' becomes TAB.
void DefaultFieldSeparator(std::string& separator);
// '' becomes the platform line break.
void DefaultLineSeparator(std::string& separator);
void DefaultSeparators(std::string& fieldSeparator, std::string& lineSeparator);
// The stream's whole content, whatever its position.
std::string StreamToString(const TMemoryStream& stream);
// Clears the list and fills it with the stream's content split at the separator
// (SplitByString: a final separator gives an empty last line).
void SplitStreamIntoList(const TMemoryStream& stream, TStringList& list, const std::string& separator);
// The first run of two or more control bytes (0 to 8, 10 to 31) after the leading text;
// '' when there is none or it is a single byte. Bytes 128 to 255 are text (UTF-8) and
// never make a line break.
std::string DetectLineBreak(const TMemoryStream& stream);

// Lines as the TSV reader takes them. An empty separator splits at CR, LF or CR LF, and a
// final line break adds no line; any other separator splits at itself, and a final one
// gives an empty last line. Empty data has no lines.
void SplitTsvLines(std::string_view data, std::string_view lineSeparator, std::vector<std::string_view>& lines);
// The same lines one at a time, from data held whole or from a file read in blocks as the
// lines are taken, so that a reader need hold neither a position per line nor the whole file.
class TTsvLineReader {
public:
    TTsvLineReader(std::string_view data, std::string_view lineSeparator) : Data(data), Separator(lineSeparator) {}
    // A reader of no lines until OpenFile.
    explicit TTsvLineReader(std::string_view lineSeparator) : Separator(lineSeparator) {}
    ~TTsvLineReader();
    TTsvLineReader(const TTsvLineReader&) = delete;
    TTsvLineReader& operator=(const TTsvLineReader&) = delete;

    // Reads the lines of a regular file of at most MaxImportBytes; False for anything else.
    bool OpenFile(const std::string& fileName);
    // The next line, a view valid until the next call; False when none is left.
    bool Next(std::string_view& line);
    // The bytes after the lines taken so far (of the file as its size said at the start).
    uint64_t Remaining() const;
    // A read of the file failed, or it grew beyond MaxImportBytes: the lines are incomplete.
    bool Failed() const { return ReadFailed; }

    // For a reader that splits the lines itself, together with their fields, in one pass:
    // the bytes held and not taken yet, of which Take takes the first count (ending at a line's
    // end, or at the end of the data); Exhausted when no bytes follow those held; ReadMore
    // reads more after them (False when none came). After a line that ended at a separator of
    // its own (AfterLineSeparator), the bytes left make one more line even when there are none.
    std::string_view Held() const { return Data.substr(Pos); }
    void Take(size_t count, bool afterLineSeparator) {
        Pos += count;
        AfterSeparator = afterLineSeparator;
    }
    bool Exhausted() const { return AtEnd; }
    bool ReadMore() { return Refill(); }
    bool AfterLineSeparator() const { return AfterSeparator; }

private:
    // Keeps the unread bytes and reads more of the file after them; False at its end.
    bool Refill();

    std::string_view Data, Separator;
    size_t Pos = 0;
    bool AtEnd = true;                  // nothing beyond Data
    bool AfterSeparator = false;        // the last line ended at a separator of its own
    std::unique_ptr<TFileStream> File;  // the file form
    std::unique_ptr<char[]> Buffer;
    size_t Capacity = 0;
    uint64_t FileSize = 0, FileRead = 0;
    bool ReadFailed = false;
};
// Fields of one line at the separator: an empty line has none, a final separator gives a
// final empty field, an empty separator makes the whole line one field.
void SplitTsvFields(std::string_view line, std::string_view fieldSeparator, std::vector<std::string_view>& fields);
size_t CountTsvFields(std::string_view line, std::string_view fieldSeparator);
// True when the data has at least one line and every line has as many fields as the
// first, split exactly as the reader splits it with these separators ('' = the default).
bool IsRectangularTsvData(std::string_view data, const std::string& fieldSeparator, const std::string& lineSeparator);
bool IsRectangularTsv(const TMemoryStream& stream, const std::string& fieldSeparator = "",
                      const std::string& lineSeparator = "");
// IsRectangularTsv of a regular file; False when there is none or it cannot be read.
bool IsTsvFile(const std::string& fileName, const std::string& fieldSeparator = "",
               const std::string& lineSeparator = "");
// The whole content of a regular file of at most MaxImportBytes; False (and bytes
// untouched) for anything else, so that a device, a pipe or a huge file is never read.
bool ReadImportFile(const std::string& fileName, std::string& bytes);

// "<" becomes "&lt;" and ">" becomes "&gt;"; no other byte changes.
void EscapeHTML(std::string& text);
// "&lt;" becomes "<" and "&gt;" becomes ">"; no other entity is decoded.
void UnescapeHTML(std::string& text);
