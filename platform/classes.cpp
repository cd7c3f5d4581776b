/*
 * Byte streams over memory and over files, and a list of text lines, with failures raised as the
 * Exception types. TStream builds ReadBuffer, WriteBuffer and CopyFrom on the virtual Read, Write
 * and Seek of each stream. TMemoryStream keeps its bytes in a vector with its own position.
 * TFileStream wraps a POSIX descriptor and sends its writes, truncations and flushes through
 * fileio, so each failure's errno is kept for the thread. TStringList keeps lines in a vector; it
 * loads a file whole through a TMemoryStream and saves the joined text through a TFileStream
 * opened with fmCreate.
 */
#include "platform/classes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fileio.h"
#include "platform/sysutils.h"

// --- TStream -------------------------------------------------------------------------

void TStream::ReadBuffer(void* buffer, int64_t count) {
    // A count of zero or less is never an error; any short read, whether end of data or a failure,
    // raises EReadError.
    if (count > 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    // The stream's Write reports a failure as a short count, so any shortfall raises EWriteError
    // here.
    if (count > 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

// A negative count copies nothing, because the loop test fails at once.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    // Count 0 rewinds the source and copies its whole size, so the source's earlier position is
    // lost.
    if (count == 0) {
        source.SetPosition(0);
        count = source.GetSize();
    }
    int64_t copied = 0;
    // The buffer is the count clamped to 1..65536 bytes: a count of 100 takes 100 bytes, and a
    // count of 1,000,000 takes 65536 bytes and loops 16 times.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(count, 1), 1 << 16)));
    while (copied < count) {
        const int64_t chunk = std::min<int64_t>(count - copied, static_cast<int64_t>(buffer.size()));
        const int64_t got = source.Read(buffer.data(), chunk);
        // An exhausted source ends the copy early; the caller sees fewer bytes in the return
        // value, not an exception.
        if (got <= 0) break;
        const int64_t put = Write(buffer.data(), got);
        copied += put;
        // A short write stops the copy after counting what did go through.
        if (put != got) break;
    }
    return copied;
}

// --- TMemoryStream ---------------------------------------------------------------------

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    const int64_t size = GetSize();
    // Seek allows a position past the end, and reading from there returns 0.
    if (count <= 0 || position_ >= size) return 0;
    const int64_t n = std::min(count, size - position_);
    std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    const int64_t end = position_ + count;
    // Writing past the end grows the vector, and resize zero-fills any gap: with size 10 and
    // position 20, writing 5 bytes gives size 25 with bytes 10..19 zero.
    if (end > GetSize()) data_.resize(static_cast<size_t>(end));
    std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = 0;
    if (origin == TSeekOrigin::soCurrent) base = position_;
    if (origin == TSeekOrigin::soEnd) base = GetSize();
    const int64_t target = base + offset;
    // Only a negative target is refused; a target beyond the end is kept, and the next Write fills
    // the gap.
    if (target < 0) throw EStreamError("Invalid stream position");
    position_ = target;
    return position_;
}

void TMemoryStream::SetSize(int64_t newSize) {
    if (newSize < 0) throw EStreamError("Invalid stream size");
    data_.resize(static_cast<size_t>(newSize));
    // The position is pulled back to the new end, so it never lies beyond a shrunk buffer.
    if (position_ > newSize) position_ = newSize;
}

void TMemoryStream::Clear() {
    data_.clear();
    // shrink_to_fit hands the capacity back as well as emptying the bytes.
    data_.shrink_to_fit();
    position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead);
    LoadFromStream(file);
}

// The source is rewound and read from its start, whatever its position was.
void TMemoryStream::LoadFromStream(TStream& source) {
    source.SetPosition(0);
    const int64_t size = source.GetSize();
    // The bytes go into a fresh vector that is swapped in only after ReadBuffer succeeds, so a
    // failed read raises EReadError and leaves the current contents and position untouched.
    std::vector<uint8_t> fresh(static_cast<size_t>(size));
    source.ReadBuffer(fresh.data(), size);
    data_.swap(fresh);
    position_ = 0;
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

void TMemoryStream::SaveToStream(TStream& target) {
    // All bytes are written at the target's current position; this stream's own position is
    // neither used nor moved.
    target.WriteBuffer(data_.data(), GetSize());
}

// --- TFileStream -----------------------------------------------------------------------

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : fileName_(fileName) {
    // O_NONBLOCK keeps a FIFO from blocking the open; such files are refused below.
    int flags = O_CLOEXEC | O_NONBLOCK;
    // fmCreate is tested as a whole value first, because its low two bits are 0 and would
    // otherwise read as fmOpenRead.
    if (mode == fmCreate) {
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    } else if ((mode & 3) == fmOpenReadWrite) {
        flags |= O_RDWR;
    } else if ((mode & 3) == fmOpenWrite) {
        flags |= O_WRONLY;
    } else {
        flags |= O_RDONLY;
    }
    // A name with an embedded NUL is never passed to open, so fd_ stays -1 and the name is refused
    // below.
    if (fileName.find('\0') == std::string::npos) fd_ = ::open(fileName.c_str(), flags, 0666);
    if (fd_ >= 0) {
        struct stat st {};
        // Directories, FIFOs and sockets are refused once opened; st is zero-filled, so a failed
        // fstat reports EINVAL.
        if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
            // The reason is taken before close, and errno is set after it, so close cannot
            // overwrite it.
            const int why = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            ::close(fd_);
            fd_ = -1;
            errno = why;
        } else {
            ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        }
    }
    if (fd_ < 0) {
        // The errno is stored with fileio as well, so LastError and LastErrorText also explain a
        // failed open.
        fileio::SetLastError(errno);
        const std::string why = std::strerror(errno);
        // A failed fmCreate raises EFCreateError; every other mode raises EFOpenError.
        if (mode == fmCreate) throw EFCreateError("Unable to create file \"" + fileName + "\": " + why);
        throw EFOpenError("Unable to open file \"" + fileName + "\": " + why);
    }
}

TFileStream::~TFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
    int64_t done = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    while (done < count) {
        // Each read call asks for at most 1 GiB, and the loop keeps reading until count bytes have
        // come or end of file.
        const ssize_t n = ::read(fd_, p + done, static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)));
        if (n < 0 && errno == EINTR) continue;
        // End of file or an error other than EINTR ends the loop with the partial count, which
        // ReadBuffer turns into EReadError.
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    // A failed write is reported as nothing written: the caller raises, and the reason stays
    // with fileio::LastError.
    if (!fileio::Write(fd_, buffer, static_cast<size_t>(count))) return 0;
    // fileio::Write succeeds only when every byte was written, so the full count is returned.
    return count;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    int whence = SEEK_SET;
    if (origin == TSeekOrigin::soCurrent) whence = SEEK_CUR;
    if (origin == TSeekOrigin::soEnd) whence = SEEK_END;
    const off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
    // A failed lseek, such as a negative target from soBeginning, raises EStreamError.
    if (r < 0) throw EStreamError("Seek error on \"" + fileName_ + "\"");
    return r;
}

int64_t TFileStream::GetSize() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw EStreamError("Cannot size \"" + fileName_ + "\"");
    return st.st_size;
}

void TFileStream::SetSize(int64_t newSize) {
    // The truncation goes through fileio, so it counts as one change and can be made to fail by
    // its test seam.
    if (newSize < 0 || !fileio::Truncate(fd_, static_cast<uint64_t>(newSize)))
        throw EWriteError("Cannot set the size of \"" + fileName_ + "\"");
    // ftruncate leaves the file offset alone, so an offset past the new end is moved back to it.
    if (GetPosition() > newSize) SetPosition(newSize);
}

void TFileStream::FlushToDisk() {
    // fileio::Sync is a counted change, and SkipDiskFlushes can turn the flush itself off.
    if (!fileio::Sync(fd_)) throw EWriteError("Cannot write \"" + fileName_ + "\" to disk");
}

// --- TStringList -------------------------------------------------------------------------

void TStringList::CheckIndex(int32_t index, int32_t limit) const {
    // The limit is inclusive: Insert passes Count so appending is allowed, the other methods pass
    // Count-1, so on an empty list every index fails.
    if (index < 0 || index > limit)
        throw EListError("List index (" + std::to_string(index) + ") out of bounds");
}

int32_t TStringList::Add(const std::string& s) {
    lines_.push_back(s);
    return Count() - 1;
}

void TStringList::Insert(int32_t index, const std::string& s) {
    CheckIndex(index, Count());
    lines_.insert(lines_.begin() + index, s);
}

void TStringList::Delete(int32_t index) {
    CheckIndex(index, Count() - 1);
    lines_.erase(lines_.begin() + index);
}

void TStringList::Exchange(int32_t index1, int32_t index2) {
    CheckIndex(index1, Count() - 1);
    CheckIndex(index2, Count() - 1);
    std::swap(lines_[static_cast<size_t>(index1)], lines_[static_cast<size_t>(index2)]);
}

const std::string& TStringList::Strings(int32_t index) const {
    CheckIndex(index, Count() - 1);
    return lines_[static_cast<size_t>(index)];
}

void TStringList::SetStrings(int32_t index, const std::string& s) {
    CheckIndex(index, Count() - 1);
    lines_[static_cast<size_t>(index)] = s;
}

std::string TStringList::GetText() const {
    size_t total = 0;
    // The reservation counts one byte per line break; if LineEnding is longer, out simply grows.
    for (const auto& l : lines_) total += l.size() + 1;
    std::string out;
    out.reserve(total);
    for (const auto& l : lines_) {
        out += l;
        out += LineEnding;
    }
    return out;
}

// "a\r\nb\n\nc" gives "a", "b", "" and "c"; "\r\r" and "\n\r" each give two empty lines, because
// only the pair CR LF is read as one break.
void TStringList::SetText(const std::string& text) {
    lines_.clear();
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        size_t j = i;
        while (j < n && text[j] != '\r' && text[j] != '\n') ++j;
        lines_.emplace_back(text, i, j - i);
        // CR is tested before LF, so CR LF is consumed as one break, while LF CR is two breaks.
        if (j < n && text[j] == '\r') ++j;
        if (j < n && text[j] == '\n') ++j;
        i = j;
    }
}

void TStringList::LoadFromFile(const std::string& fileName) {
    TMemoryStream m;
    m.LoadFromFile(fileName);
    // The file's bytes go in unchanged, with no conversion of the text encoding.
    SetText(std::string(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.GetSize())));
}

void TStringList::SaveToFile(const std::string& fileName) const {
    // The text is built before the file is opened, but the file is emptied before the write, so a
    // failed write raises EWriteError and leaves the file short or empty.
    const std::string text = GetText();
    TFileStream file(fileName, fmCreate);
    file.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}
