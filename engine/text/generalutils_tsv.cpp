// Tab-separated values, whole input files and the HTML escapes.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "engine/text/generalutils.h"
#include "engine/text/stringlists.h"
#include "platform/fileio.h"
#include "platform/sysutils.h"

namespace {

// The view points straight into the stream's byte vector, so it stays valid only while the stream
// is alive and its bytes are not changed.
std::string_view ViewOf(const TMemoryStream& stream) {
    const std::vector<uint8_t>& bytes = stream.Bytes();
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Calls emit for every item of the text at the separator, with the rules of SplitByString.
template <class Emit>
void ForEachItem(std::string_view text, std::string_view separator, Emit&& emit) {
    // Empty text gives no items at all, not one empty item, so an empty line counts as zero
    // fields.
    if (text.empty()) return;
    // With no separator the whole text is the single item.
    if (separator.empty()) {
        emit(text);
        return;
    }
    // Each item ends at the next separator hit, so "a,,b" split at "," gives "a", "" and "b", and
    // "a,b," gives "a", "b" and a final "".
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t hit = text.find(separator, pos);
        if (hit == std::string_view::npos) {
            emit(text.substr(pos));
            return;
        }
        emit(text.substr(pos, hit - pos));
        pos = hit + separator.size();
    }
    // The text ended with the separator: one final empty item.
    emit(std::string_view());
}

}  // namespace

// Only an empty separator is replaced; any given separator, even a space, is kept.
void DefaultFieldSeparator(std::string& separator) {
    if (separator.empty()) separator = "\t";
}

void DefaultLineSeparator(std::string& separator) {
    if (separator.empty()) separator = LineEnding;
}

void DefaultSeparators(std::string& fieldSeparator, std::string& lineSeparator) {
    DefaultFieldSeparator(fieldSeparator);
    DefaultLineSeparator(lineSeparator);
}

std::string StreamToString(const TMemoryStream& stream) { return std::string(ViewOf(stream)); }

void SplitStreamIntoList(const TMemoryStream& stream, TStringList& list, const std::string& separator) {
    list.Clear();
    SplitByString(StreamToString(stream), list, 0, separator);
}

// Finds the first run of control bytes other than tab and returns it as the line break, so
// "ab\r\ncd" gives "\r\n", and "a\n\nb" gives "\n\n".
std::string DetectLineBreak(const TMemoryStream& stream) {
    const std::string_view data = ViewOf(stream);
    auto isBreakByte = [](unsigned char b) { return b < 32 && b != 9; };
    size_t start = 0;
    while (start < data.size() && !isBreakByte(static_cast<unsigned char>(data[start]))) ++start;
    size_t end = start;
    while (end < data.size() && isBreakByte(static_cast<unsigned char>(data[end]))) ++end;
    // A run shorter than two bytes, as with a lone "\n" or no break at all, gives an empty text.
    if (end - start < 2) return std::string();
    return std::string(data.substr(start, end - start));
}

TTsvLineReader::~TTsvLineReader() = default;

namespace {

// Opens a regular file of at most MaxImportBytes for reading; its size goes to size.
std::unique_ptr<TFileStream> OpenImportFile(const std::string& fileName, uint64_t& size) {
    // Checked before opening: opening a pipe for reading would wait for a writer.
    errno = 0;
    if (!IsRegularFile(fileName)) {
        // errno is saved first because the DirectoryExists and FileExists calls below may change
        // it.
        const int why = errno;
        if (DirectoryExists(fileName))
            fileio::SetLastError(EISDIR);
        else if (FileExists(fileName))
            fileio::SetLastError(EINVAL, "it is not a regular file");
        else
            fileio::SetLastError(why != 0 ? why : ENOENT);
        return nullptr;
    }
    try {
        auto file = std::make_unique<TFileStream>(fileName, fmOpenRead);
        const int64_t length = file->GetSize();
        // A negative size returns null without setting an error; EFBIG is set only for a size
        // above the limit.
        if (length < 0 || static_cast<uint64_t>(length) > MaxImportBytes) {
            if (length > 0) fileio::SetLastError(EFBIG);
            return nullptr;
        }
        size = static_cast<uint64_t>(length);
        return file;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

// Resets all reading state so a reader can be reopened; after a failed open AtEnd is set, so Next
// returns false at once.
bool TTsvLineReader::OpenFile(const std::string& fileName) {
    File = OpenImportFile(fileName, FileSize);
    Data = std::string_view();
    Pos = 0;
    FileRead = 0;
    ReadFailed = false;
    AfterSeparator = false;
    AtEnd = !File;
    return File != nullptr;
}

// Buffered bytes not yet consumed plus the file bytes not read; if the file grew past its opening
// size the second part is clamped to zero.
uint64_t TTsvLineReader::Remaining() const {
    return (Data.size() - Pos) + (FileSize > FileRead ? FileSize - FileRead : 0);
}

// Moves the unconsumed tail to the start of the buffer and fills the rest from the file; the
// buffer grows only when that tail fills it, e.g. a full 1 MiB buffer holding one unfinished line
// becomes 2 MiB.
bool TTsvLineReader::Refill() {
    if (AtEnd) return false;
    constexpr size_t kBlock = size_t{1} << 20;
    const size_t kept = Data.size() - Pos;
    if (!Buffer || kept == Capacity) {
        // The first block, or a line longer than the buffer: room for twice as much.
        const size_t capacity = std::max(kBlock, 2 * Capacity);
        std::unique_ptr<char[]> grown(new char[capacity]);
        if (kept) std::memcpy(grown.get(), Data.data() + Pos, kept);
        Buffer = std::move(grown);
        Capacity = capacity;
    } else if (kept) {
        // memmove, not memcpy, because the tail and the buffer start may overlap.
        std::memmove(Buffer.get(), Data.data() + Pos, kept);
    }
    int64_t got = -1;
    try {
        got = File->Read(Buffer.get() + kept, static_cast<int64_t>(Capacity - kept));
    } catch (...) {
    }
    // A read of 0 is the end of the file; a negative result, or a thrown read that leaves got at
    // -1, also marks the read as failed.
    if (got <= 0) {
        AtEnd = true;
        ReadFailed = got < 0;
        if (ReadFailed) fileio::SetLastError(EIO);
    } else {
        FileRead += static_cast<uint64_t>(got);
        // The limit is checked again on the bytes actually read, since the file can grow after its
        // size was checked at opening.
        if (FileRead > MaxImportBytes) {
            AtEnd = true;
            ReadFailed = true;
            fileio::SetLastError(EFBIG);
        }
    }
    Data = std::string_view(Buffer.get(), kept + static_cast<size_t>(std::max<int64_t>(got, 0)));
    Pos = 0;
    // True when new bytes arrived, even if the read also reached the end.
    return !AtEnd || got > 0;
}

// With a separator, lines are cut exactly at it, and a trailing separator gives one final empty
// line. Without one, CR, LF or CR LF each end a line and no empty line follows the last break:
// "a\r\nb\n" gives "a" and "b".
bool TTsvLineReader::Next(std::string_view& line) {
    for (;;) {
        const size_t n = Data.size();
        if (!Separator.empty()) {
            const size_t hit = Data.find(Separator, Pos);
            if (hit != std::string_view::npos) {
                line = Data.substr(Pos, hit - Pos);
                Pos = hit + Separator.size();
                AfterSeparator = true;
                return true;
            }
            // The separator may continue in the bytes not read yet.
            if (!AtEnd) {
                // The result of Refill is not needed: it sets AtEnd when nothing more comes, which
                // stops the loop.
                Refill();
                continue;
            }
            if (Pos < n) {
                line = Data.substr(Pos);
                Pos = n;
                AfterSeparator = false;
                return true;
            }
            // Data that ends with the separator has a final empty line.
            if (!AfterSeparator) return false;
            AfterSeparator = false;
            line = std::string_view();
            return true;
        }
        size_t j = Pos;
        while (j < n && Data[j] != '\r' && Data[j] != '\n') ++j;
        // The line, or a CR LF, may continue in the bytes not read yet.
        if (!AtEnd && (j == n || (j + 1 == n && Data[j] == '\r'))) {
            Refill();
            continue;
        }
        if (Pos >= n) return false;
        line = Data.substr(Pos, j - Pos);
        if (j < n && Data[j] == '\r') ++j;
        if (j < n && Data[j] == '\n') ++j;
        Pos = j;
        return true;
    }
}

void SplitTsvLines(std::string_view data, std::string_view lineSeparator, std::vector<std::string_view>& lines) {
    lines.clear();
    TTsvLineReader reader(data, lineSeparator);
    std::string_view line;
    while (reader.Next(line)) lines.push_back(line);
}

void SplitTsvFields(std::string_view line, std::string_view fieldSeparator, std::vector<std::string_view>& fields) {
    fields.clear();
    ForEachItem(line, fieldSeparator, [&](std::string_view field) { fields.push_back(field); });
}

size_t CountTsvFields(std::string_view line, std::string_view fieldSeparator) {
    size_t count = 0;
    ForEachItem(line, fieldSeparator, [&](std::string_view) { ++count; });
    return count;
}

// Only the field separator is defaulted; an empty line separator means Next splits at CR and LF.
// Empty data has no first line and is not rectangular. "a\tb\nc\td" gives 2 fields twice and is
// rectangular, while "a\n\nb" gives 1, 0 and 1 fields and is not.
bool IsRectangularTsvData(std::string_view data, const std::string& fieldSeparator, const std::string& lineSeparator) {
    std::string field = fieldSeparator;
    DefaultFieldSeparator(field);
    TTsvLineReader lines(data, lineSeparator);
    std::string_view line;
    if (!lines.Next(line)) return false;
    const size_t fields = CountTsvFields(line, field);
    while (lines.Next(line))
        if (CountTsvFields(line, field) != fields) return false;
    return true;
}

bool IsRectangularTsv(const TMemoryStream& stream, const std::string& fieldSeparator, const std::string& lineSeparator) {
    try {
        // Exceptions from splitting the stream's bytes turn into false.
        return IsRectangularTsvData(ViewOf(stream), fieldSeparator, lineSeparator);
    } catch (...) {
        return false;
    }
}

bool IsTsvFile(const std::string& fileName, const std::string& fieldSeparator, const std::string& lineSeparator) {
    try {
        std::string bytes;
        return ReadImportFile(fileName, bytes) && IsRectangularTsvData(bytes, fieldSeparator, lineSeparator);
    } catch (...) {
        return false;
    }
}

bool ReadImportFile(const std::string& fileName, std::string& bytes) {
    uint64_t size = 0;
    const std::unique_ptr<TFileStream> file = OpenImportFile(fileName, size);
    if (!file) return false;
    try {
        std::string data(static_cast<size_t>(size), '\0');
        // One read of exactly the size seen at opening; a shorter count means the file shrank in
        // between.
        if (file->Read(data.data(), static_cast<int64_t>(size)) != static_cast<int64_t>(size)) {
            // Fewer bytes than the file had when it was opened: another program cut it.
            fileio::SetLastError(ESTALE);
            return false;
        }
        bytes.swap(data);
        return true;
    } catch (const std::bad_alloc&) {
        // A file too large to hold in memory is reported as ENOMEM.
        fileio::SetLastError(ENOMEM);
    } catch (...) {
    }
    return false;
}

void EscapeHTML(std::string& text) {
    // Only "<" and ">" are replaced; text with neither is left untouched.
    if (text.find_first_of("<>") == std::string::npos) return;
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (const char c : text) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    text.swap(out);
}

void UnescapeHTML(std::string& text) {
    // "&lt;" and "&gt;" cannot overlap, and neither "<" nor ">" can form a part of either,
    // so one left-to-right pass gives what replacing all of one and then the other gives.
    size_t at = text.find('&');
    if (at == std::string::npos) return;
    // The text before the first "&" holds no escape and is copied as it is.
    std::string out(text, 0, at);
    const size_t n = text.size();
    while (at < n) {
        // n - at >= 4 keeps the reads at at + 1 to at + 3 inside the text; "a&lt;b&amp;" becomes
        // "a<b&amp;".
        if (text[at] == '&' && n - at >= 4 && text[at + 2] == 't' && text[at + 3] == ';' &&
            (text[at + 1] == 'l' || text[at + 1] == 'g')) {
            out += text[at + 1] == 'l' ? '<' : '>';
            at += 4;
        } else {
            out += text[at++];
        }
    }
    text.swap(out);
}
