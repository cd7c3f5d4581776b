// The list's storage: the stream, the size table, the database file and the byte moves.
#include "engine/storage/virtuallist.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "engine/text/generalutils.h"
#include "platform/sysutils.h"

namespace {

// File mode moves bytes through a buffer of this size, so that it never holds more than
// this much of its file while shifting the contents.
constexpr uint64_t kMoveChunk = 1024;

uint32_t DecodeLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void EncodeLe32(uint32_t v, uint8_t* p) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void DecodeSizes(const uint8_t* p, uint32_t count, std::vector<uint32_t>& sizes) {
    sizes.resize(count);
    for (uint32_t i = 0; i < count; ++i) sizes[i] = DecodeLe32(p + 4 * static_cast<size_t>(i));
}

}  // namespace

TVIRTUALLIST::TVIRTUALLIST() : MEMORYSTREAM(std::make_unique<TMemoryStream>()) { SIZES.reserve(256); }

TVIRTUALLIST::~TVIRTUALLIST() = default;

// --- internal state helpers ------------------------------------------------------------

TStream* TVIRTUALLIST::Stream() {
    if (INMEMORY) return MEMORYSTREAM.get();
    return FILESTREAM.get();
}

void TVIRTUALLIST::DropItems() {
    SIZES.clear();
    OFFSETS.clear();
}

void TVIRTUALLIST::FreeStreams() {
    FILESTREAM.reset();
    MEMORYSTREAM.reset();
}

uint64_t TVIRTUALLIST::ItemPosition(uint32_t index) {
    if (OFFSETS.empty()) OFFSETS.push_back(0);
    if (OFFSETS.size() <= index) {
        OFFSETS.reserve(SIZES.size() + 1);
        while (OFFSETS.size() <= index) OFFSETS.push_back(OFFSETS.back() + SIZES[OFFSETS.size() - 1]);
    }
    return STARTBLOCK + OFFSETS[index];
}

uint64_t TVIRTUALLIST::ItemsEnd() { return ItemPosition(static_cast<uint32_t>(SIZES.size())); }

void TVIRTUALLIST::InvalidateOffsetsAfter(uint32_t index) {
    if (OFFSETS.size() > static_cast<size_t>(index) + 1) OFFSETS.resize(static_cast<size_t>(index) + 1);
}

bool TVIRTUALLIST::Fits(uint64_t extraBytes, uint64_t extraItems) {
    const uint64_t size = static_cast<uint64_t>(Stream()->GetSize());
    const uint64_t items = size > STARTBLOCK ? size - STARTBLOCK : 0;
    const uint64_t header = 4 + 4 * (SIZES.size() + extraItems);
    return size + extraBytes <= MaxStreamSize && items + extraBytes + header <= MaxStreamSize;
}

std::vector<uint8_t> TVIRTUALLIST::BuildHeader() {
    std::vector<uint8_t> header(4 + 4 * SIZES.size());
    EncodeLe32(static_cast<uint32_t>(SIZES.size()), header.data());
    for (size_t i = 0; i < SIZES.size(); ++i) EncodeLe32(SIZES[i], header.data() + 4 + 4 * i);
    return header;
}

// --- byte operations -------------------------------------------------------------------

uint64_t TVIRTUALLIST::ReadUpTo(uint64_t position, void* buffer, uint64_t length) {
    if (length == 0) return 0;
    if (INMEMORY) {
        const std::vector<uint8_t>& bytes = MEMORYSTREAM->Bytes();
        if (position >= bytes.size()) return 0;
        const uint64_t n = std::min<uint64_t>(length, bytes.size() - position);
        std::memcpy(buffer, bytes.data() + position, n);
        return n;
    }
    FILESTREAM->SetPosition(static_cast<int64_t>(position));
    return static_cast<uint64_t>(FILESTREAM->Read(buffer, static_cast<int64_t>(length)));
}

void TVIRTUALLIST::ReadAt(uint64_t position, void* buffer, uint64_t length) {
    if (ReadUpTo(position, buffer, length) != length) throw EReadError("Stream read error");
}

void TVIRTUALLIST::WriteAt(uint64_t position, const void* buffer, uint64_t length) {
    if (length == 0) return;
    if (position + length > MaxStreamSize) throw EWriteError("Stream too large");
    if (INMEMORY) {
        std::vector<uint8_t>& bytes = MEMORYSTREAM->Bytes();
        if (position + length > bytes.size()) bytes.resize(position + length);
        std::memcpy(bytes.data() + position, buffer, length);
        return;
    }
    FILESTREAM->SetPosition(static_cast<int64_t>(position));
    FILESTREAM->WriteBuffer(buffer, static_cast<int64_t>(length));
}

// File mode: moves length bytes from `from` to `to` through the bounded buffer, in the order
// that is safe for overlapping ranges (last chunk first when moving back). When a step fails
// and undo is set, the chunks already moved return, so that the source range holds its old
// bytes again; only bytes of the destination outside the source may be overwritten.
void TVIRTUALLIST::MoveBytes(uint64_t from, uint64_t to, uint64_t length, bool undo) {
    if (length == 0 || from == to) return;
    const bool backward = to > from;
    uint8_t buffer[kMoveChunk];
    uint64_t moved = 0;
    uint64_t inFlight = 0;
    try {
        while (moved < length) {
            const uint64_t n = std::min(kMoveChunk, length - moved);
            const uint64_t offset = backward ? length - moved - n : moved;
            inFlight = 0;
            ReadAt(from + offset, buffer, n);
            inFlight = n;
            WriteAt(to + offset, buffer, n);
            moved += n;
            inFlight = 0;
        }
    } catch (...) {
        if (undo) {
            try {
                if (inFlight) WriteAt(from + (backward ? length - moved - inFlight : moved), buffer, inFlight);
                const uint64_t done = backward ? length - moved : 0;
                MoveBytes(to + done, from + done, moved, false);
            } catch (...) {
            }
        }
        throw;
    }
}

void TVIRTUALLIST::DeleteBytes(uint64_t position, uint64_t length) {
    const uint64_t size = static_cast<uint64_t>(Stream()->GetSize());
    if (position >= size) return;
    length = std::min(length, size - position);
    if (length == 0) return;
    const uint64_t tail = size - position - length;
    if (INMEMORY) {
        std::vector<uint8_t>& bytes = MEMORYSTREAM->Bytes();
        std::memmove(bytes.data() + position, bytes.data() + position + length, tail);
        bytes.resize(size - length);
        return;
    }
    // Should a step fail, the tail is where it was; only the deleted bytes may be overwritten.
    MoveBytes(position + length, position, tail, true);
    try {
        FILESTREAM->SetSize(static_cast<int64_t>(size - length));
    } catch (...) {
        try {
            MoveBytes(position, position + length, tail, false);
        } catch (...) {
        }
        throw;
    }
}

void TVIRTUALLIST::OpenGap(uint64_t position, uint64_t length) {
    if (length == 0) return;
    const uint64_t size = static_cast<uint64_t>(Stream()->GetSize());
    if (size + length > MaxStreamSize) throw EWriteError("Stream too large");
    const uint64_t tail = position < size ? size - position : 0;
    if (INMEMORY) {
        std::vector<uint8_t>& bytes = MEMORYSTREAM->Bytes();
        bytes.resize(size + length);
        std::memmove(bytes.data() + size - tail + length, bytes.data() + size - tail, tail);
        return;
    }
    // Should a step fail, the stream gets its old size back: the file is as it was.
    FILESTREAM->SetSize(static_cast<int64_t>(size + length));
    try {
        MoveBytes(size - tail, size - tail + length, tail, true);
    } catch (...) {
        try {
            FILESTREAM->SetSize(static_cast<int64_t>(size));
        } catch (...) {
        }
        throw;
    }
}

void TVIRTUALLIST::ReplaceBytes(uint64_t position, uint64_t oldLength, const uint8_t* data, uint64_t newLength) {
    const uint64_t size = static_cast<uint64_t>(Stream()->GetSize());
    // An item that reaches past the end of a damaged stream only replaces what is there.
    if (position > size) {
        WriteAt(position, data, newLength);
        return;
    }
    oldLength = std::min(oldLength, size - position);
    if (INMEMORY) {
        // Growing first is the only step that can fail, and it changes nothing when it does.
        std::vector<uint8_t>& bytes = MEMORYSTREAM->Bytes();
        const uint64_t tail = size - position - oldLength;
        if (newLength > oldLength) {
            if (size + newLength - oldLength > MaxStreamSize) throw EWriteError("Stream too large");
            bytes.resize(size + newLength - oldLength);
        }
        std::memmove(bytes.data() + position + newLength, bytes.data() + position + oldLength, tail);
        if (newLength < oldLength) bytes.resize(size - (oldLength - newLength));
        if (newLength) std::memcpy(bytes.data() + position, data, newLength);
        return;
    }
    // File mode keeps the old bytes to put them back when a later step fails.
    std::vector<uint8_t> saved(oldLength);
    ReadAt(position, saved.data(), oldLength);
    auto restore = [&](bool gapOpen, bool surplusGone) {
        try {
            if (gapOpen) DeleteBytes(position + oldLength, newLength - oldLength);
            if (surplusGone) OpenGap(position + newLength, oldLength - newLength);
            WriteAt(position, saved.data(), oldLength);
        } catch (...) {
        }
    };
    if (newLength > oldLength) {
        OpenGap(position + oldLength, newLength - oldLength);
        try {
            WriteAt(position, data, newLength);
        } catch (...) {
            restore(true, false);
            throw;
        }
    } else {
        try {
            DeleteBytes(position + newLength, oldLength - newLength);
        } catch (...) {
            restore(false, false);
            throw;
        }
        try {
            WriteAt(position, data, newLength);
        } catch (...) {
            restore(false, newLength < oldLength);
            throw;
        }
    }
}

// --- life of the list --------------------------------------------------------------------

bool TVIRTUALLIST::Open(const std::string& fileName, bool readOnly) {
    TLockGuard guard(LOCK);
    const std::string name = fileName;  // the argument may be our own FILENAME
    try {
        return OpenLocked(name, readOnly);
    } catch (...) {
        DropItems();
        FreeStreams();
        STARTBLOCK = 0;
        FILENAME.clear();
        if (INMEMORY) {
            try {
                MEMORYSTREAM = std::make_unique<TMemoryStream>();
            } catch (...) {
            }
        }
        return false;
    }
}

bool TVIRTUALLIST::OpenLocked(const std::string& name, bool readOnly) {
    DropItems();
    FreeStreams();
    FILENAME.clear();
    STARTBLOCK = 0;
    const int64_t fileSize = FileSizeByName(name);
    if (fileSize < 4) {
        if (!INMEMORY && readOnly) {
            // A read-only list must not create or empty the file: it holds its empty
            // content in memory instead, which never writes its own file either.
            INMEMORY = true;
        }
        if (INMEMORY)
            MEMORYSTREAM = std::make_unique<TMemoryStream>();
        else
            FILESTREAM = std::make_unique<TFileStream>(name, fmCreate);
        FILENAME = name;
        READONLY = readOnly;
        return true;
    }
    if (static_cast<uint64_t>(fileSize) > MaxStreamSize) throw EReadError("File too large");

    std::unique_ptr<TMemoryStream> memory;
    std::unique_ptr<TFileStream> file;
    std::vector<uint32_t> sizes;
    uint8_t countBytes[4];
    if (INMEMORY) {
        memory = std::make_unique<TMemoryStream>();
        memory->LoadFromFile(name);
        const std::vector<uint8_t>& bytes = memory->Bytes();
        if (bytes.size() < 4) throw EReadError("Stream read error");
        const uint32_t count = DecodeLe32(bytes.data());
        if (4 + 4 * static_cast<uint64_t>(count) > bytes.size()) throw EReadError("Size table past the end");
        DecodeSizes(bytes.data() + 4, count, sizes);
    } else {
        file = std::make_unique<TFileStream>(name, readOnly ? fmOpenRead : fmOpenReadWrite);
        file->SetPosition(0);
        file->ReadBuffer(countBytes, 4);
        const uint32_t count = DecodeLe32(countBytes);
        const uint64_t tableBytes = 4 * static_cast<uint64_t>(count);
        if (4 + tableBytes > static_cast<uint64_t>(file->GetSize())) throw EReadError("Size table past the end");
        std::vector<uint8_t> table(tableBytes);
        file->ReadBuffer(table.data(), static_cast<int64_t>(tableBytes));
        DecodeSizes(table.data(), count, sizes);
    }
    SIZES.swap(sizes);
    SIZES.reserve(SIZES.size() + 256);
    MEMORYSTREAM = std::move(memory);
    FILESTREAM = std::move(file);
    STARTBLOCK = static_cast<uint32_t>(4 + 4 * static_cast<uint64_t>(SIZES.size()));
    FILENAME = name;
    READONLY = readOnly;
    return true;
}

bool TVIRTUALLIST::New(const std::string& fileName) {
    TLockGuard guard(LOCK);
    const std::string name = fileName;
    try {
        READONLY = false;
        FreeStreams();
        DropItems();
        STARTBLOCK = 0;
        if (name.empty()) INMEMORY = true;
        if (!name.empty() && FileSizeOf(name) >= 0) DeleteFile(name);
        bool ok = true;
        if (INMEMORY) {
            MEMORYSTREAM = std::make_unique<TMemoryStream>();
        } else {
            try {
                FILESTREAM = std::make_unique<TFileStream>(name, fmCreate);
            } catch (...) {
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
    TLockGuard guard(LOCK);
    try {
        return FlushLocked(fileName);
    } catch (...) {
        return false;
    }
}

bool TVIRTUALLIST::FlushLocked(const std::string& fileName) {
    if (FILENAME.empty() && fileName.empty()) return true;
    if (READONLY && (fileName.empty() || fileName == FILENAME)) return true;
    TStream* stream = Stream();
    if (!stream) return false;
    const std::string target = (!fileName.empty() && fileName != FILENAME) ? fileName : FILENAME;
    const std::vector<uint8_t> header = BuildHeader();
    const uint64_t size = static_cast<uint64_t>(stream->GetSize());
    const uint64_t items = size > STARTBLOCK ? size - STARTBLOCK : 0;
    if (header.size() + items > MaxStreamSize) return false;

    if (INMEMORY) {
        ReplaceBytes(0, STARTBLOCK, header.data(), header.size());
        STARTBLOCK = static_cast<uint32_t>(header.size());
        const std::vector<uint8_t>& bytes = MEMORYSTREAM->Bytes();
        if (!WriteFileAtomically(target, bytes.data(), bytes.size())) return false;
    } else if (target == FILENAME) {
        ReplaceBytes(0, STARTBLOCK, header.data(), header.size());
        STARTBLOCK = static_cast<uint32_t>(header.size());
    } else {
        // A read-only list leaves its own file alone; otherwise its header is brought up to
        // date in place before the whole content goes to the new name.
        if (!READONLY) {
            ReplaceBytes(0, STARTBLOCK, header.data(), header.size());
            STARTBLOCK = static_cast<uint32_t>(header.size());
        }
        const uint64_t now = static_cast<uint64_t>(FILESTREAM->GetSize());
        const uint64_t itemBytes = now > STARTBLOCK ? now - STARTBLOCK : 0;
        std::vector<uint8_t> content(header.size() + itemBytes);
        std::memcpy(content.data(), header.data(), header.size());
        ReadAt(STARTBLOCK, content.data() + header.size(), itemBytes);
        if (!WriteFileAtomically(target, content.data(), content.size())) return false;
        auto reopened = std::make_unique<TFileStream>(target, fmOpenReadWrite);
        FILESTREAM = std::move(reopened);
        STARTBLOCK = static_cast<uint32_t>(header.size());
    }
    FILENAME = target;
    return true;
}

bool TVIRTUALLIST::SetInMemory(bool inMemory) {
    TLockGuard guard(LOCK);
    const std::string name = FILENAME;
    const bool readOnly = READONLY;
    if (name.empty() || inMemory == INMEMORY) return false;
    if (!inMemory && readOnly) return false;
    // The unsaved items must reach the file before the list reopens it in the other mode.
    if (!readOnly && !Flush("")) return false;
    INMEMORY = inMemory;
    return Open(name, readOnly);
}

void TVIRTUALLIST::CLEAR() {
    TLockGuard guard(LOCK);
    try {
        TStream* stream = Stream();
        if (!stream) return;
        stream->SetSize(0);
        DropItems();
        STARTBLOCK = 0;
    } catch (...) {
    }
}

int32_t TVIRTUALLIST::LoadFromMemory(const uint8_t* block, size_t length) {
    TLockGuard guard(LOCK);
    DropItems();
    STARTBLOCK = 0;
    FreeStreams();
    FILENAME.clear();
    INMEMORY = true;
    READONLY = false;
    try {
        MEMORYSTREAM = std::make_unique<TMemoryStream>();
        if (!block || length < 4) return 0;
        const uint32_t count = DecodeLe32(block);
        const uint64_t headerBytes = 4 + 4 * static_cast<uint64_t>(count);
        if (headerBytes > length) return 0;
        uint64_t total = 0;
        for (uint32_t i = 0; i < count; ++i) total += DecodeLe32(block + 4 + 4 * static_cast<size_t>(i));
        if (headerBytes + total > length || headerBytes + total > MaxStreamSize) return 0;
        std::vector<uint32_t> sizes;
        DecodeSizes(block + 4, count, sizes);
        MEMORYSTREAM->Bytes().assign(block + headerBytes, block + headerBytes + total);
        SIZES.swap(sizes);
        SIZES.reserve(SIZES.size() + 256);
        return static_cast<int32_t>(headerBytes + total);
    } catch (...) {
        DropItems();
        try {
            MEMORYSTREAM = std::make_unique<TMemoryStream>();
        } catch (...) {
        }
        return 0;
    }
}

int32_t TVIRTUALLIST::SaveToMemory(std::vector<uint8_t>& block) {
    TLockGuard guard(LOCK);
    try {
        TStream* stream = Stream();
        if (!stream) return 0;
        const uint64_t size = static_cast<uint64_t>(stream->GetSize());
        const uint64_t items = size > STARTBLOCK ? size - STARTBLOCK : 0;
        const std::vector<uint8_t> header = BuildHeader();
        const uint64_t length = header.size() + items;
        if (length > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return 0;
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
    try {
        TStream* stream = Stream();
        if (!stream) return 0;
        const uint64_t size = static_cast<uint64_t>(stream->GetSize());
        const uint64_t items = size > STARTBLOCK ? size - STARTBLOCK : 0;
        const uint64_t length = 4 + 4 * static_cast<uint64_t>(SIZES.size()) + items;
        return length > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<uint32_t>(length);
    } catch (...) {
        return 0;
    }
}

// --- names and state ---------------------------------------------------------------------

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
    return index < SIZES.size() ? SIZES[index] : 0;
}

uint32_t TVIRTUALLIST::GetCOUNT() {
    TLockGuard guard(LOCK);
    return static_cast<uint32_t>(SIZES.size());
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
    return Stream() != nullptr;
}
