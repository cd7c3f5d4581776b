// The item list and its file: opening a file in memory or in file mode (read through a journal a
// unit left), holding it as its editor, letting it go for another Open and taking it back, whether
// the file is as the list left it (and so whether it may still be read or written in place), the
// write-back of a list held in memory (in place under the journal, or the whole file) and the
// whole-file saves to another name.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/storage/filerewriter.h"
#include "engine/storage/listbytes.h"
#include "engine/storage/virtuallist.h"
#include "platform/fileio.h"
#include "platform/memory.h"
#include "platform/sysutils.h"

using namespace listbytes;

namespace {

// A count whose size list the file does not hold whole: the file was cut inside that list, or
// its count is damaged. Open refuses it and says so, with the figures.
bool RefuseCutSizeList(uint32_t count, uint64_t fileSize) {
    const uint64_t needed = 4 * static_cast<uint64_t>(count), held = fileSize > 4 ? fileSize - 4 : 0;
    fileio::SetLastError(EILSEQ, "the table's size list is cut short (" + std::to_string(count) + " items need " +
                                     std::to_string(needed) + " bytes of sizes, " + std::to_string(held) +
                                     " follow the count)");
    return false;
}

}  // namespace

void TVIRTUALLIST::WriteBackLocked() {
    if (FILENAME.empty() || READONLY) return;
    WriteHeader();
    if (!INMEMORY) {
        // A unit that wrote has checked the file at its first step. One that finds nothing to
        // write must not answer that its file holds the list when the file is gone or another.
        if (!(JOURNAL && JOURNAL->Started()) && !FileAsLeft(FILESTREAM->Handle())) {
            struct stat named {};
            if (::stat(FILENAME.c_str(), &named) != 0)
                fileio::SetLastError(ESTALE, "the file was removed or renamed by another program");
            else
                fileio::SetLastError(ESTALE);
            RaiseWrite();
        }
        return;
    }
    if (WriteBackInPlace()) return;
    if (!WriteWholeFile(FILENAME)) RaiseWrite();
    NoteWrittenWhole(FILENAME);
}

bool TVIRTUALLIST::WriteBackInPlace() {
    std::vector<TStreamDelta::TFileSplice> plan;
    uint64_t moved = 0;
    if (!delta_.FileSplices(plan, moved)) return false;
    struct stat named {};
    if (::stat(FILENAME.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || !fileState_.Unchanged(named, fileSize_)) return false;
    // The file holds the stream already.
    if (plan.empty()) return true;
    // In place, the bytes go to the journal and then to the file: where that is more than the
    // whole file, a new file costs less.
    uint64_t written = moved;
    for (const TStreamDelta::TFileSplice& p : plan) written += p.NewLength;
    if (2 * written > MEMORYSTREAM->Size() && WholeFileWriter::Replaces(FILENAME)) return false;

    // The list holds the file as its editor for the write-back, and a journal of its own for one
    // step of the file rewriter. The hold goes at the end; so does the journal, unless no other
    // user may write the file: then it stays, idle and released (another editor of this user may
    // remove it), and serves the next write-back without being made anew.
    std::unique_ptr<TFileStream> file;
    try {
        file = std::make_unique<TFileStream>(FILENAME, fmOpenReadWrite);
    } catch (...) {
        return false;
    }
    const int fd = file->Handle();
    if (!dbhold::TakeEditor(fd)) return false;
    std::unique_ptr<TRollbackJournal> journal = std::move(keptJournal_);
    if (journal && !journal->Reclaim(fd)) journal.reset();
    if (!journal) journal = TRollbackJournal::Create(FILENAME, fd);
    if (!journal) return false;
    const bool keepJournal = named.st_uid == ::geteuid() && (named.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    std::vector<TByteSplice> splices;
    std::vector<std::string> keep;
    splices.reserve(plan.size());
    keep.reserve(plan.size());
    for (const TStreamDelta::TFileSplice& p : plan) {
        const uint8_t* data = MEMORYSTREAM->Contiguous(p.StreamAt, p.NewLength);
        if (!data) {
            keep.emplace_back(static_cast<size_t>(p.NewLength), '\0');
            if (MEMORYSTREAM->Read(p.StreamAt, keep.back().data(), p.NewLength) != p.NewLength) RaiseRead();
            data = U8(keep.back());
        }
        splices.push_back({p.Position, p.Length, data, p.NewLength});
    }
    // An idle journal is kept as said; one that still holds the unit (a rollback failed) stays for
    // the next Open, or the next write-back, to roll back.
    struct TKept {
        TVIRTUALLIST& List;
        std::unique_ptr<TRollbackJournal>& Journal;
        bool Keep;
        ~TKept() {
            if (!Keep || !Journal || Journal->InUnit()) return;
            Journal->Release();
            List.keptJournal_ = std::move(Journal);
        }
    } kept{*this, journal, keepJournal};
    journal->Begin(fileSize_);
    try {
        TFileRewriter rewriter(fd, *journal, [this, fd] { return FileAsLeft(fd); });
        const uint64_t newSize = rewriter.Splice(fileSize_, {splices.data(), splices.data() + splices.size()});
        if (!journal->Commit(fd)) RaiseWrite();
        fileSize_ = newSize;
    } catch (...) {
        const fileio::TKeepLastError why;
        const bool wrote = journal->Started();
        if (!journal->Rollback(fd)) {
            // The journal stays for the next Open, or the next write-back, to roll back; that
            // write-back writes the whole file.
            fileState_ = fileid::TFileState{};
        } else if (wrote) {
            NoteFileState(fd);
        }
        // Nothing written (the file was changed by another program after all, or readers kept
        // the step waiting): the whole file is written instead, as before.
        if (!wrote) return false;
        throw;
    }
    NoteFileState(fd);
    delta_.Reset(fileSize_);
    return true;
}

// Opens the file for editing (creating it when it is missing) and holds it: no other list edits
// it from here on. What an interrupted unit left is settled first, then the list's journal made.
bool TVIRTUALLIST::HoldForEditing(const std::string& name, std::unique_ptr<TFileStream>& held) {
    try {
        held = std::make_unique<TFileStream>(name, fmOpenReadWrite);
    } catch (const EFOpenError&) {
        if (fileio::LastError() != ENOENT) throw;
        // A journal left beside a table that is gone belongs to no file: it is settled before a
        // new file takes the name, which it could never fit.
        if (TRollbackJournal::Recover(name) != TRollbackJournal::TRecovery::None) return false;
        held = std::make_unique<TFileStream>(name, fmCreate);
    }
    const int fd = held->Handle();
    if (!dbhold::TakeEditor(fd)) return false;
    {
        const dbhold::TStepHold hold(fd, true);
        if (!hold) return false;
        // A table edited in its file needs its journal's name: whatever stands there and cannot be
        // settled keeps it from being edited so, with the reason.
        const TRollbackJournal::TRecovery recovery = TRollbackJournal::RecoverHeld(name, fd);
        if (recovery == TRollbackJournal::TRecovery::Busy) fileio::SetLastError(EBUSY);
        if (recovery != TRollbackJournal::TRecovery::None && recovery != TRollbackJournal::TRecovery::RolledBack)
            return false;
    }
    JOURNAL = TRollbackJournal::Create(name, fd);
    return JOURNAL != nullptr;
}

bool TVIRTUALLIST::HoldCreatedForEditing(const std::string& name, std::unique_ptr<TFileStream>& held) {
    struct stat st {};
    const bool missing = ::lstat(name.c_str(), &st) != 0 && errno == ENOENT;
    // The file that the hold created goes again when the hold fails, while it is still empty.
    auto drop = [&] {
        JOURNAL.reset();
        if (missing && held && ::fstat(held->Handle(), &st) == 0)
            RemoveEmptyFile(name, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
    };
    try {
        if (HoldForEditing(name, held)) return true;
    } catch (...) {
        drop();
        throw;
    }
    drop();
    return false;
}

bool TVIRTUALLIST::LetGoOfFile() {
    TLockGuard guard(LOCK);
    if (INMEMORY || READONLY || !HasStreamLocked() || unitDepth_ > 0 || !fileWritable_) return false;
    dbhold::ReleaseEditor(FILESTREAM->Handle());
    if (JOURNAL) JOURNAL->Release();
    letGo_ = true;
    return true;
}

TVIRTUALLIST::TTakenBack TVIRTUALLIST::TakeFileBack() {
    TLockGuard guard(LOCK);
    if (!letGo_) return HasStreamLocked() ? TTakenBack::Edited : TTakenBack::Lost;
    letGo_ = false;
    try {
        // Held again, with a journal of its own, when the name still leads to the file as it was.
        const int fd = FILESTREAM->Handle();
        if (FileAsLeft(FILESTREAM->Handle()) && dbhold::TakeEditor(fd)) {
            if (JOURNAL && !JOURNAL->Reclaim(fd)) JOURNAL.reset();
            if (!JOURNAL) {
                const dbhold::TStepHold hold(fd, true);
                const TRollbackJournal::TRecovery recovery = hold ? TRollbackJournal::RecoverHeld(FILENAME, fd)
                                                                  : TRollbackJournal::TRecovery::Busy;
                if (recovery == TRollbackJournal::TRecovery::None || recovery == TRollbackJournal::TRecovery::RolledBack)
                    JOURNAL = TRollbackJournal::Create(FILENAME, fd);
            }
            if (JOURNAL && FileAsLeft(FILESTREAM->Handle())) return TTakenBack::Edited;
            dbhold::ReleaseEditor(fd);
        }
        // The items, read from the file the list still has open, stay in memory without a file.
        const fileio::TKeepLastError keep;
        std::vector<uint8_t> block;
        if (ReadsAsLeftLocked() && SaveToMemory(block) > 0 && LoadFromMemory(block.data(), block.size()) > 0)
            return TTakenBack::InMemory;
    } catch (...) {
    }
    ResetItems();
    FreeStreams();
    return TTakenBack::Lost;
}

void TVIRTUALLIST::NoteFileState() {
    if (FILESTREAM) NoteFileState(FILESTREAM->Handle());
}

void TVIRTUALLIST::NoteFileState(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) NoteFileState(st);
}

void TVIRTUALLIST::NoteFileState(const struct stat& st) { fileState_ = fileid::TFileState::Of(st); }

// Taken right after the write: a file that another program puts at the name in between is taken
// for ours, the same blind spot as a change within the time stamps' resolution.
void TVIRTUALLIST::NoteWrittenWhole(const std::string& name) {
    // A journal kept for the file that was there serves no other.
    keptJournal_.reset();
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != MEMORYSTREAM->Size()) {
        fileState_ = fileid::TFileState{};
        delta_.Forget();
        return;
    }
    NoteFileState(st);
    fileSize_ = static_cast<uint64_t>(st.st_size);
    delta_.Reset(fileSize_);
}

// Whether the file open as fd is as the list last left it, and still the file that the name
// leads to.
bool TVIRTUALLIST::FileAsLeft(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && fileState_.Unchanged(st, fileSize_) && fileid::NameLeadsTo(FILENAME, fd, true);
}

// File mode: whether the open file still holds what the list left in it, whatever its name now
// leads to. A name of it that went, came or moved (rm, mv, ln, a rename over it) moves its change
// time but no byte: then its length and modify time decide alone.
bool TVIRTUALLIST::ReadsAsLeftLocked() {
    if (INMEMORY) return true;
    struct stat st {};
    if (FILESTREAM && ::fstat(FILESTREAM->Handle(), &st) == 0 &&
        (fileState_.Unchanged(st, fileSize_) ||
         fileState_.BytesUnchanged(st, fileSize_, !fileid::NameLeadsTo(FILENAME, FILESTREAM->Handle(), true))))
        return true;
    fileio::SetLastError(ESTALE);
    return false;
}

TVIRTUALLIST::TReadScope::TReadScope(TVIRTUALLIST& list) : list_(list) {
    list_.LOCK.Acquire();
    if (list_.readScopes_++ == 0) list_.readScopeStale_ = !list_.INMEMORY && list_.HasStreamLocked() && !list_.ReadsAsLeftLocked();
}

TVIRTUALLIST::TReadScope::~TReadScope() {
    --list_.readScopes_;
    list_.LOCK.Release();
}

bool TVIRTUALLIST::ReadsAsLeft() {
    TLockGuard guard(LOCK);
    return HasStreamLocked() && ReadsAsLeftLocked();
}

bool TVIRTUALLIST::OpenMemoryMode(const std::string& name, bool readOnly) {
    std::string bytes;
    bool undone = false;
    // The file as it was read: the stream is its bytes when no one changed it meanwhile.
    struct stat before {}, after {};
    bool asRead = false;
    {
        TFileStream file(name, fmOpenRead);
        // Read while no step of a unit changes the file; a unit in progress, or one a crash
        // left, is read as its journal undoes it.
        const dbhold::TStepHold hold(file.Handle(), false);
        if (!hold) return false;
        // A list that writes its changes back in place reads its file without read-ahead: the
        // kernel then caches the file in small pages rather than large ones, into which each
        // small write of a write-back costs about twice as much.
        if (!readOnly) (void)::posix_fadvise(file.Handle(), 0, 0, POSIX_FADV_RANDOM);
        asRead = ::fstat(file.Handle(), &before) == 0;
        const int64_t size = file.GetSize();
        if (size < 0 || static_cast<uint64_t>(size) > MaxStreamSize) {
            if (size > 0) fileio::SetLastError(EFBIG);
            return false;
        }
        // Large pages: the read fills the buffer faster, and a pass that reads it out of order
        // (a sort's rearrangement) meets far fewer translation misses.
        bytes.reserve(static_cast<size_t>(size));
        AdviseLargePages(bytes.data(), bytes.capacity());
        bytes.resize(static_cast<size_t>(size));
        if (fileio::PRead(file.Handle(), bytes.data(), bytes.size(), 0) != size) return false;
        if (!TRollbackJournal::ReadThrough(name, file.Handle(), bytes, undone)) return false;
        asRead = asRead && !undone && ::fstat(file.Handle(), &after) == 0 && after.st_ino == before.st_ino &&
                 after.st_ctim.tv_sec == before.st_ctim.tv_sec && after.st_ctim.tv_nsec == before.st_ctim.tv_nsec &&
                 static_cast<uint64_t>(after.st_size) == bytes.size();
    }
    if (bytes.size() < 4) {
        MEMORYSTREAM = std::make_unique<TChunkedBytes>();
        FILENAME = name;
        READONLY = readOnly;
        return true;
    }
    const uint32_t count = DecodeLe32(U8(bytes));
    const uint64_t headerBytes = 4 + 4 * static_cast<uint64_t>(count);
    if (headerBytes > bytes.size()) return RefuseCutSizeList(count, bytes.size());
    TSizeVector sizes(count);
    const uint64_t total = DecodeSizes(U8(bytes) + 4, count, sizes.data());
    const uint64_t behind = bytes.size() - headerBytes;
    auto stream = std::make_unique<TChunkedBytes>();
    stream->Adopt(std::move(bytes));
    AdoptReadSizes(std::move(sizes), total, behind);
    MEMORYSTREAM = std::move(stream);
    FILENAME = name;
    READONLY = readOnly;
    if (asRead) {
        NoteFileState(after);
        fileSize_ = static_cast<uint64_t>(after.st_size);
        delta_.Reset(fileSize_);
    }
    return true;
}

bool TVIRTUALLIST::OpenFileMode(const std::string& name, bool readOnly, std::unique_ptr<TFileStream> held) {
    auto file = held ? std::move(held) : std::make_unique<TFileStream>(name, fmOpenRead);
    const int fd = file->Handle();
    // A reader takes the size table while no step of a unit runs; a unit in progress, or one a
    // crash left, is read in memory as its journal undoes it.
    std::optional<dbhold::TStepHold> reading;
    if (readOnly) {
        reading.emplace(fd, false);
        bool unit = false;
        if (!*reading || !TRollbackJournal::FindUnit(name, unit)) return false;
        if (unit) {
            reading.reset();
            INMEMORY = true;
            return OpenMemoryMode(name, readOnly);
        }
    }
    const uint64_t size = static_cast<uint64_t>(file->GetSize());
    uint8_t countBytes[4];
    if (fileio::PRead(fd, countBytes, 4, 0) != 4) return false;
    const uint32_t count = DecodeLe32(countBytes);
    const uint64_t headerBytes = 4 + 4 * static_cast<uint64_t>(count);
    if (headerBytes > size) return RefuseCutSizeList(count, size);
    // The size table is read straight into place, and added up on the way.
    TSizeVector sizes(count);
    uint64_t total = 0;
    constexpr uint64_t kChunk = 1 << 18;  // sizes per read
    for (uint64_t at = 0; at < count; at += kChunk) {
        const uint64_t n = std::min<uint64_t>(kChunk, count - at);
        uint32_t* out = sizes.data() + at;
        if (fileio::PRead(fd, out, 4 * n, 4 + 4 * at) != static_cast<int64_t>(4 * n)) return false;
        if constexpr (std::endian::native != std::endian::little) {
            for (uint64_t k = 0; k < n; ++k) out[k] = DecodeLe32(reinterpret_cast<const uint8_t*>(out + k));
        }
        for (uint64_t k = 0; k < n; ++k) total += out[k];
    }
    AdoptReadSizes(std::move(sizes), total, size - headerBytes);
    FILESTREAM = std::move(file);
    fileSize_ = size;
    fileWritable_ = !readOnly;
    FILENAME = name;
    READONLY = readOnly;
    NoteFileState();
    return true;
}

// Sizes that add up to more than the bytes behind the header (a copy cut short, a list
// dropped before its header was written, a damaged size) are cut at the end of those bytes,
// so that every item reads what the file holds of it and the list never writes past its
// bytes. The file itself keeps its header until the next write-back.
void TVIRTUALLIST::AdoptReadSizes(TSizeVector&& sizes, uint64_t total, uint64_t behind) {
    const uint32_t count = static_cast<uint32_t>(sizes.size());
    const uint32_t cut = total > behind ? static_cast<uint32_t>(CutSizesAtEnd(sizes.data(), count, behind)) : count;
    SIZES.Assign(std::move(sizes));
    STARTBLOCK = 4 + 4 * count;
    // The header's entries from the first cut one on differ from SIZES.
    header_ = THeaderState(count);
    if (cut < count) header_.Dirty[header_.Ranges++] = {cut, count - cut, count - cut};
}

bool TVIRTUALLIST::FlushToOther(const std::string& target) {
    if (INMEMORY) {
        // The header is brought up to date in the stream (also for a read-only list), then the
        // whole stream goes to the new name.
        const bool ok = Change([&] {
            WriteHeader();
            if (!WriteWholeFile(target)) RaiseWrite();
            return true;
        });
        if (!ok) return false;
        FILENAME = target;
        NoteWrittenWhole(target);
        return true;
    }
    // File mode: the list's own file gets its header first (unless read-only, or the file has gone
    // from its name: it still holds the items, which go to the new name alone), then the whole
    // content goes to the new name, and the list goes on there, holding it. Nothing goes through
    // sizes that another program's write made stale.
    if (!ReadsAsLeftLocked()) return false;
    if (!READONLY && FileAsLeft(FILESTREAM->Handle()) && !Flush("")) return false;
    if (fileid::NameLeadsTo(target, FILESTREAM->Handle(), true)) {
        // Another name of the list's own file, which holds the content already: the list goes on
        // under that name (with the journal that belongs to it).
        if (TRollbackJournal::NameFor(target) != TRollbackJournal::NameFor(FILENAME)) {
            auto journal = TRollbackJournal::Create(target, FILESTREAM->Handle());
            if (!journal) return false;
            JOURNAL = std::move(journal);
        }
        FILENAME = target;
        NoteFileState();
        return true;
    }
    // The header as it stands, then the items streamed through from the list's own file, which
    // the target is not (the target's writer refuses a file that a list holds, as this one is).
    std::string header;
    header.reserve(4 + 4 * SIZES.Count());
    AppendLe32(header, static_cast<uint32_t>(SIZES.Count()));
    AppendSizes(header, SIZES.Data(), SIZES.Count());
    const uint64_t itemsAt = header.size();
    const uint64_t items = fileSize_ > STARTBLOCK ? fileSize_ - STARTBLOCK : 0;
    const bool written = tablefile::WriteWhole(target, itemsAt + items, [&](uint64_t position, uint64_t length, uint8_t* out) {
        const uint64_t fromHeader = position < itemsAt ? std::min(length, itemsAt - position) : 0;
        if (fromHeader) std::memcpy(out, header.data() + position, fromHeader);
        if (length == fromHeader) return true;
        const uint64_t at = position + fromHeader - itemsAt;
        try {
            ReadAt(STARTBLOCK + at, out + fromHeader, length - fromHeader);
            return true;
        } catch (...) {
            return false;
        }
    });
    if (!written) return false;
    header = std::string();
    auto reopened = std::make_unique<TFileStream>(target, fmOpenReadWrite);
    if (!dbhold::TakeEditor(reopened->Handle())) return false;
    auto journal = TRollbackJournal::Create(target, reopened->Handle());
    if (!journal) return false;
    JOURNAL = std::move(journal);
    FILESTREAM = std::move(reopened);
    fileWritable_ = true;
    fileSize_ = itemsAt + items;
    STARTBLOCK = static_cast<uint32_t>(itemsAt);
    const uint32_t n = static_cast<uint32_t>(SIZES.Count());
    header_ = THeaderState(n);
    FILENAME = target;
    NoteFileState();
    return true;
}

bool TVIRTUALLIST::WriteWholeFile(const std::string& target) {
    const uint64_t size = MEMORYSTREAM->Size();
    return tablefile::WriteWhole(target, size, [&](uint64_t position, uint64_t length, uint8_t* out) {
        return MEMORYSTREAM->Read(position, out, length) == length;
    });
}
