// The item list's life: a list made and dropped, opened, made anew, flushed, switched between its
// modes, cleared and loaded from or saved to a memory block; its units (BeginUnit .. CommitUnit,
// rolled back as a whole); the reads of its stream; its names and state. How a change of its items
// is made is in virtuallist_changes.cpp, how it meets its file in virtuallist_file.cpp.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "engine/storage/filerewriter.h"
#include "engine/storage/listbytes.h"
#include "engine/storage/virtuallist.h"
#include "engine/text/generalutils.h"
#include "platform/fileio.h"
#include "platform/sysutils.h"

using namespace listbytes;

TVIRTUALLIST::TVIRTUALLIST() : MEMORYSTREAM(std::make_unique<TChunkedBytes>()) { SIZES.Reserve(256); }

TVIRTUALLIST::~TVIRTUALLIST() {
    try {
        if (unitDepth_ > 0) RollbackLocked();
    } catch (...) {
    }
    JOURNAL.reset();
}

bool TVIRTUALLIST::HasStreamLocked() const {
    return !broken_ && !letGo_ && (INMEMORY ? MEMORYSTREAM != nullptr : FILESTREAM != nullptr);
}

uint64_t TVIRTUALLIST::StreamSize() const {
    if (INMEMORY) return MEMORYSTREAM ? MEMORYSTREAM->Size() : 0;
    return fileSize_;
}

uint64_t TVIRTUALLIST::ItemPosition(uint32_t index) { return STARTBLOCK + SIZES.Before(index); }

void TVIRTUALLIST::ResetItems() {
    SIZES.Clear();
    STARTBLOCK = 0;
    header_ = THeaderState{};
}

void TVIRTUALLIST::FreeStreams() {
    // The journal goes first: it removes itself when no unit is left in it.
    letGo_ = false;
    JOURNAL.reset();
    keptJournal_.reset();
    FILESTREAM.reset();
    MEMORYSTREAM.reset();
    fileSize_ = 0;
    fileState_ = fileid::TFileState{};
    fileWritable_ = false;
    delta_.Forget();
    broken_ = false;
}

void TVIRTUALLIST::BeginUnitLocked(bool writeBack) {
    unitFailed_ = false;
    unitWriteBack_ = writeBack;
    unitStartBlock_ = STARTBLOCK;
    unitHeader_ = header_;
    unitFileSize_ = fileSize_;
    sizeUndo_.clear();
    bytesUndo_.clear();
    if (INMEMORY) {
        if (MEMORYSTREAM) MEMORYSTREAM->NewEpoch();
        delta_.BeginUnit();
    } else if (FILESTREAM && fileWritable_ && !broken_ && JOURNAL) {
        JOURNAL->Begin(fileSize_);
    }
}

bool TVIRTUALLIST::CommitLocked() {
    try {
        if (unitWriteBack_ && HasStreamLocked()) WriteBackLocked();
        if (!INMEMORY && JOURNAL && JOURNAL->InUnit() && FILESTREAM) {
            const bool wrote = JOURNAL->Started();
            if (!JOURNAL->Commit(FILESTREAM->Handle())) RaiseWrite();
            if (wrote) NoteFileState();
        }
    } catch (...) {
        RollbackLocked();
        return false;
    }
    sizeUndo_.clear();
    bytesUndo_.clear();
    delta_.CommitUnit();
    unitWriteBack_ = false;
    return true;
}

void TVIRTUALLIST::RollbackLocked() {
    bool ok = true;
    if (!INMEMORY && JOURNAL && JOURNAL->InUnit() && FILESTREAM) {
        const bool wrote = JOURNAL->Started();
        ok = JOURNAL->Rollback(FILESTREAM->Handle());
        if (ok && wrote) NoteFileState();
    }
    if (INMEMORY && MEMORYSTREAM) MEMORYSTREAM->Rollback(bytesUndo_);
    delta_.RollbackUnit();
    try {
        for (size_t k = sizeUndo_.size(); k > 0; --k) {
            TSizeUndo& u = sizeUndo_[k - 1];
            switch (u.What) {
                case TSizeUndo::kSet:
                    SIZES.Replace(u.Index, u.Values.data(), u.Values.size());
                    break;
                case TSizeUndo::kInserted: SIZES.Erase(u.Index, u.Count); break;
                case TSizeUndo::kErased: SIZES.Insert(u.Index, u.Values.data(), u.Values.size()); break;
                case TSizeUndo::kAssigned: SIZES.Assign(std::move(u.All)); break;
                case TSizeUndo::kPermuted: SIZES.PermuteRuns(u.Index, u.Count, u.Values.data(), u.Values.size()); break;
            }
        }
    } catch (...) {
        ok = false;
    }
    sizeUndo_.clear();
    bytesUndo_.clear();
    STARTBLOCK = unitStartBlock_;
    header_ = unitHeader_;
    fileSize_ = unitFileSize_;
    unitWriteBack_ = false;
    if (!ok) {
        // The file could not be put back: its journal stays for the next Open to roll back,
        // and the list takes no further change.
        JOURNAL.reset();
        FILESTREAM.reset();
        broken_ = true;
    }
}

void TVIRTUALLIST::AfterFailure() {
    RollbackLocked();
    if (unitDepth_ > 0) unitFailed_ = true;
}

void TVIRTUALLIST::BeginUnit(bool writeBack) {
    LOCK.Acquire();
    if (unitDepth_ == 0)
        BeginUnitLocked(writeBack);
    else if (writeBack)
        unitWriteBack_ = true;
    ++unitDepth_;
}

bool TVIRTUALLIST::CommitUnit() {
    if (unitDepth_ == 0) return false;
    --unitDepth_;
    bool ok = !unitFailed_;
    if (unitDepth_ == 0) {
        if (ok) ok = CommitLocked();
        unitFailed_ = false;
        unitWriteBack_ = false;
    }
    LOCK.Release();
    return ok;
}

void TVIRTUALLIST::RollbackUnit() {
    if (unitDepth_ == 0) return;
    --unitDepth_;
    if (!unitFailed_) RollbackLocked();
    if (unitDepth_ > 0) {
        unitFailed_ = true;
    } else {
        unitFailed_ = false;
        unitWriteBack_ = false;
    }
    LOCK.Release();
}

uint64_t TVIRTUALLIST::ReadUpTo(uint64_t position, void* buffer, uint64_t length) {
    // Nothing is read through sizes that no longer describe the file (one fstat a read, or one
    // for a read scope: the item walks read in large blocks).
    if (!INMEMORY) {
        const bool stale = readScopes_ > 0 ? readScopeStale_ : !ReadsAsLeftLocked();
        if (stale) {
            fileio::SetLastError(ESTALE);
            RaiseRead();
        }
    }
    if (length == 0) return 0;
    if (INMEMORY) return MEMORYSTREAM->Read(position, buffer, length);
    const int64_t got = fileio::PRead(FILESTREAM->Handle(), buffer, length, position);
    if (got < 0) RaiseRead();
    return static_cast<uint64_t>(got);
}

void TVIRTUALLIST::ReadAt(uint64_t position, void* buffer, uint64_t length) {
    if (ReadUpTo(position, buffer, length) != length) RaiseRead();
}

bool TVIRTUALLIST::SetOpenMode(bool inMemory) {
    TLockGuard guard(LOCK);
    if (!FILENAME.empty() || unitDepth_ > 0) return false;
    INMEMORY = inMemory;
    if (!inMemory) {
        MEMORYSTREAM.reset();
    } else if (!MEMORYSTREAM) {
        MEMORYSTREAM = std::make_unique<TChunkedBytes>();
    }
    return true;
}

bool TVIRTUALLIST::Open(const std::string& fileName, bool readOnly) {
    TLockGuard guard(LOCK);
    if (unitDepth_ > 0) return false;
    const std::string name = fileName;  // the argument may be our own FILENAME
    try {
        if (OpenLocked(name, readOnly)) return true;
    } catch (const std::bad_alloc&) {
        fileio::SetLastError(ENOMEM);
    } catch (...) {
    }
    ResetItems();
    FreeStreams();
    FILENAME.clear();
    if (INMEMORY) {
        try {
            MEMORYSTREAM = std::make_unique<TChunkedBytes>();
        } catch (...) {
        }
    }
    return false;
}

bool TVIRTUALLIST::OpenLocked(const std::string& name, bool readOnly) {
    ResetItems();
    FreeStreams();
    FILENAME.clear();
    std::unique_ptr<TFileStream> held;
    if (!INMEMORY && !readOnly) {
        if (!HoldCreatedForEditing(name, held)) return false;
    } else if (!readOnly) {
        // A writer in memory mode settles what an interrupted unit left (a reader writes nothing,
        // and reads the file as it stands beside what it may not trust). A journal that cannot be
        // settled keeps the table from being edited, so that its later save never makes a table
        // that the journal could repair final.
        const TRollbackJournal::TRecovery recovery = TRollbackJournal::Recover(name);
        if (recovery == TRollbackJournal::TRecovery::Failed || recovery == TRollbackJournal::TRecovery::Unfit ||
            recovery == TRollbackJournal::TRecovery::Untrusted)
            return false;
    }
    const int64_t fileSize = held ? held->GetSize() : FileSizeByName(name);
    // A reader of a file that a unit has cut short reads it as the unit's journal undoes it.
    bool unit = false;
    if (fileSize < 4 && !held && fileSize >= 0 && !TRollbackJournal::FindUnit(name, unit)) return false;
    if (fileSize < 4 && !unit) {
        if (!INMEMORY && readOnly) {
            // A read-only list must not create or empty the file: it holds its empty
            // content in memory instead, which never writes its own file either.
            INMEMORY = true;
        }
        if (INMEMORY) {
            MEMORYSTREAM = std::make_unique<TChunkedBytes>();
        } else {
            if (fileSize > 0 && !fileio::Truncate(held->Handle(), 0)) return false;
            FILESTREAM = std::move(held);
            fileWritable_ = true;
            NoteFileState();
        }
        FILENAME = name;
        READONLY = readOnly;
        return true;
    }
    if (static_cast<uint64_t>(std::max<int64_t>(fileSize, 0)) > MaxStreamSize) {
        fileio::SetLastError(EFBIG);
        return false;
    }
    if (!INMEMORY) return OpenFileMode(name, readOnly, std::move(held));
    return OpenMemoryMode(name, readOnly);
}

bool TVIRTUALLIST::New(const std::string& fileName) {
    TLockGuard guard(LOCK);
    if (unitDepth_ > 0) return false;
    // One name serves for deleting, creating, recording and the first flush alike: in file mode
    // the name without its leading and trailing blanks and control bytes, in memory mode the
    // name as given.
    const std::string name = INMEMORY ? fileName : Trim(fileName);
    try {
        READONLY = false;
        FreeStreams();
        ResetItems();
        FILENAME.clear();
        if (name.empty()) INMEMORY = true;
        if (!name.empty() && FileSizeOf(name) >= 0) {
            // A file that another list edits and a live journal are never deleted; a journal left
            // beside the old file is settled, so that it never rolls back into the new one.
            if (!TRollbackJournal::MayReplace(name)) return false;
            DeleteFile(name);
        }
        bool ok = true;
        if (INMEMORY) {
            MEMORYSTREAM = std::make_unique<TChunkedBytes>();
        } else {
            try {
                std::unique_ptr<TFileStream> held;
                ok = HoldCreatedForEditing(name, held) &&
                     (held->GetSize() == 0 || fileio::Truncate(held->Handle(), 0));
                if (ok) {
                    FILESTREAM = std::move(held);
                    fileWritable_ = true;
                    NoteFileState();
                } else {
                    JOURNAL.reset();
                }
            } catch (...) {
                JOURNAL.reset();
                ok = false;
            }
        }
        FILENAME = name;
        return ok;
    } catch (...) {
        return false;
    }
}

bool TVIRTUALLIST::Flush(const std::string& fileName) {
    {
        TLockGuard guard(LOCK);
        if (FILENAME.empty() && fileName.empty()) return true;
        if (READONLY && (fileName.empty() || fileName == FILENAME)) return true;
        if (!HasStreamLocked()) return false;
        if (!fileName.empty() && fileName != FILENAME) {
            if (unitDepth_ > 0) return false;
            try {
                return FlushToOther(fileName);
            } catch (...) {
                return false;
            }
        }
        if (unitDepth_ > 0) {
            // Written once, when the unit ends.
            if (unitFailed_) return false;
            unitWriteBack_ = true;
            return true;
        }
    }
    return Change([this] {
        unitWriteBack_ = true;
        return true;
    });
}

bool TVIRTUALLIST::SetInMemory(bool inMemory) {
    TLockGuard guard(LOCK);
    if (unitDepth_ > 0) return false;
    const std::string name = FILENAME;
    const bool readOnly = READONLY;
    if (name.empty() || inMemory == INMEMORY || !HasStreamLocked()) return false;
    if (!inMemory && readOnly) return false;
    // Only one list edits a file in file mode: the switch is refused before anything changes.
    if (!inMemory && dbhold::HeldByEditor(name)) {
        fileio::SetLastError(EBUSY);
        return false;
    }
    // The unsaved items must reach the file before the list reopens it in the other mode; a
    // memory list that holds exactly what its file holds has nothing to write.
    if (!readOnly && !(INMEMORY && MemoryClean()) && !Flush("")) return false;
    INMEMORY = inMemory;
    return Open(name, readOnly);
}

void TVIRTUALLIST::CLEAR() {
    Change([this] {
        ReplaceContents({}, std::string(), false);
        return true;
    });
}

int32_t TVIRTUALLIST::LoadFromMemory(const uint8_t* block, size_t length) {
    TLockGuard guard(LOCK);
    if (unitDepth_ > 0) return 0;
    ResetItems();
    FreeStreams();
    FILENAME.clear();
    INMEMORY = true;
    READONLY = false;
    try {
        MEMORYSTREAM = std::make_unique<TChunkedBytes>();
        if (!block || length < 4) return 0;
        const uint32_t count = DecodeLe32(block);
        const uint64_t headerBytes = 4 + 4 * static_cast<uint64_t>(count);
        if (headerBytes > length) return 0;
        TSizeVector sizes(count);
        const uint64_t total = DecodeSizes(block + 4, count, sizes.data());
        if (headerBytes + total > length || headerBytes + total > MaxStreamSize) return 0;
        MEMORYSTREAM->Adopt(std::string(reinterpret_cast<const char*>(block + headerBytes), total));
        SIZES.Assign(std::move(sizes));
        return static_cast<int32_t>(headerBytes + total);
    } catch (...) {
        ResetItems();
        try {
            MEMORYSTREAM = std::make_unique<TChunkedBytes>();
        } catch (...) {
        }
        return 0;
    }
}

int32_t TVIRTUALLIST::SaveToMemory(std::vector<uint8_t>& block) {
    TLockGuard guard(LOCK);
    try {
        if (!HasStreamLocked()) return 0;
        const uint64_t size = StreamSize();
        const uint64_t items = size > STARTBLOCK ? size - STARTBLOCK : 0;
        const uint64_t length = 4 + 4 * static_cast<uint64_t>(SIZES.Count()) + items;
        if (length > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return 0;
        std::string header;
        AppendLe32(header, static_cast<uint32_t>(SIZES.Count()));
        AppendSizes(header, SIZES.Data(), SIZES.Count());
        std::vector<uint8_t> out(length);
        std::memcpy(out.data(), header.data(), header.size());
        ReadAt(STARTBLOCK, out.data() + header.size(), items);
        block.swap(out);
        return static_cast<int32_t>(length);
    } catch (...) {
        return 0;
    }
}

uint32_t TVIRTUALLIST::GetMemorySize() {
    TLockGuard guard(LOCK);
    if (!HasStreamLocked()) return 0;
    const uint64_t size = StreamSize();
    const uint64_t items = size > STARTBLOCK ? size - STARTBLOCK : 0;
    const uint64_t length = 4 + 4 * static_cast<uint64_t>(SIZES.Count()) + items;
    return length > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<uint32_t>(length);
}

std::string TVIRTUALLIST::GetFileName() {
    TLockGuard guard(LOCK);
    return FILENAME;
}

std::string TVIRTUALLIST::GetFileDirectory() {
    TLockGuard guard(LOCK);
    try {
        const std::string name = GetFileName();
        if (name.find(PathDelim) != std::string::npos) {
            std::string dir = name.substr(0, name.find_last_of("/\\") + 1);
            if (dir.back() != PathDelim) dir += PathDelim;
            return dir;
        }
        if (name.empty()) return std::string();
        for (const std::string& base : {GetCurrentDir(), GetHomeDir()}) {
            if (base.empty()) continue;
            const std::string dir = IncludeTrailingPathDelimiter(base);
            if (FileExists(dir + name)) return dir;
        }
        return std::string();
    } catch (...) {
        return std::string();
    }
}

uint32_t TVIRTUALLIST::GetItemSize(uint32_t index) {
    TLockGuard guard(LOCK);
    return index < SIZES.Count() ? SIZES[index] : 0;
}

void TVIRTUALLIST::SetMoveWindow(uint64_t bytes) { TFileRewriter::SetWindow(bytes); }

uint32_t TVIRTUALLIST::GetCOUNT() {
    TLockGuard guard(LOCK);
    return static_cast<uint32_t>(SIZES.Count());
}

uint32_t TVIRTUALLIST::GetSTARTBLOCK() {
    TLockGuard guard(LOCK);
    return STARTBLOCK;
}

bool TVIRTUALLIST::GetREADONLY() {
    TLockGuard guard(LOCK);
    return READONLY;
}

bool TVIRTUALLIST::GetINMEMORY() {
    TLockGuard guard(LOCK);
    return INMEMORY;
}

bool TVIRTUALLIST::HasStream() {
    TLockGuard guard(LOCK);
    return HasStreamLocked();
}
