// The list's item operations: reading, writing, searching, comparing and exchanging items.
#include <algorithm>
#include <cstring>

#include "engine/storage/virtuallist.h"
#include "platform/sysutils.h"

namespace {

// The source's whole content from its start; False when it gives fewer bytes than it holds.
bool ReadWholeSource(TStream& source, std::vector<uint8_t>& bytes) {
    source.SetPosition(0);
    const int64_t size = source.GetSize();
    if (size < 0 || static_cast<uint64_t>(size) > TVIRTUALLIST::MaxStreamSize) return false;
    bytes.resize(static_cast<size_t>(size));
    return source.Read(bytes.data(), size) == size;
}

void Le32(uint32_t v, uint8_t out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

constexpr uint32_t kTrustedItemSize = 1 << 20;

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace

// --- reading -------------------------------------------------------------------------------

uint64_t TVIRTUALLIST::AvailableBytes(uint32_t index) {
    // A file-mode read of a small item just reads short at the end, which saves asking the
    // file for its size; only a large size is checked before its buffer is allocated.
    if (!INMEMORY && SIZES[index] <= kTrustedItemSize) return SIZES[index];
    const uint64_t position = ItemPosition(index);
    const uint64_t size = static_cast<uint64_t>(Stream()->GetSize());
    if (position >= size) return 0;
    return std::min<uint64_t>(SIZES[index], size - position);
}

// Room for one more size, grown geometrically so that adding stays cheap, and taken
// before any byte is written so that counting the new item cannot fail afterwards.
void TVIRTUALLIST::ReserveOneMoreSize() {
    if (SIZES.size() == SIZES.capacity()) SIZES.reserve(std::max<size_t>(256, 2 * SIZES.size()));
}

// An item that reaches past the end of a damaged stream reads short.
void TVIRTUALLIST::ReadItem(uint32_t index, std::string& value) {
    const uint64_t n = AvailableBytes(index);
    value.resize(n);
    value.resize(ReadUpTo(ItemPosition(index), value.data(), n));
}

bool TVIRTUALLIST::ReadFirstBytes(uint32_t index, uint8_t* out, size_t length) {
    TLockGuard guard(LOCK);
    try {
        if (!Stream() || index >= SIZES.size() || SIZES[index] < length) return false;
        return ReadUpTo(ItemPosition(index), out, length) == length;
    } catch (...) {
        return false;
    }
}

bool TVIRTUALLIST::GETITEM(uint32_t index, std::string& value) {
    value.clear();
    TLockGuard guard(LOCK);
    try {
        if (!Stream() || index >= SIZES.size()) return false;
        ReadItem(index, value);
        return true;
    } catch (...) {
        value.clear();
        return false;
    }
}

bool TVIRTUALLIST::GETITEM(uint32_t index, uint8_t& value) { return ReadFirstBytes(index, &value, 1); }

bool TVIRTUALLIST::GETITEM(uint32_t index, uint32_t& value) {
    uint8_t b[4];
    if (!ReadFirstBytes(index, b, 4)) return false;
    value = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
            (static_cast<uint32_t>(b[3]) << 24);
    return true;
}

bool TVIRTUALLIST::GETITEM(uint32_t index, int32_t& value) {
    uint32_t u = 0;
    if (!GETITEM(index, u)) return false;
    value = static_cast<int32_t>(u);
    return true;
}

bool TVIRTUALLIST::GETITEM(uint32_t index, std::vector<uint8_t>& value) {
    TLockGuard guard(LOCK);
    try {
        if (!Stream() || index >= SIZES.size()) return false;
        std::vector<uint8_t> bytes(AvailableBytes(index));
        bytes.resize(ReadUpTo(ItemPosition(index), bytes.data(), bytes.size()));
        value.swap(bytes);
        return true;
    } catch (...) {
        return false;
    }
}

bool TVIRTUALLIST::GETITEM(uint32_t index, TMemoryStream& value) {
    TLockGuard guard(LOCK);
    try {
        if (!Stream() || index >= SIZES.size()) return false;
        std::vector<uint8_t> bytes(AvailableBytes(index));
        bytes.resize(ReadUpTo(ItemPosition(index), bytes.data(), bytes.size()));
        value.Bytes().swap(bytes);
        value.Seek(0, TSeekOrigin::soEnd);
        return true;
    } catch (...) {
        return false;
    }
}

bool TVIRTUALLIST::VisitItems(uint32_t first, uint32_t count,
                              const std::function<bool(uint32_t, std::string_view)>& visit) {
    TLockGuard guard(LOCK);
    try {
        if (!Stream() || first > SIZES.size() || count > SIZES.size() - first) return false;
        if (count == 0) return true;
        const uint64_t start = ItemPosition(first);
        const uint64_t end = ItemPosition(first + count);
        if (INMEMORY) {
            const std::vector<uint8_t>& bytes = MEMORYSTREAM->Bytes();
            uint64_t at = start;
            for (uint32_t i = first; i < first + count; ++i) {
                // An item past the end of a damaged stream reads short, as GETITEM reads it.
                const uint64_t from = std::min<uint64_t>(at, bytes.size());
                const uint64_t to = std::min<uint64_t>(at + SIZES[i], bytes.size());
                if (!visit(i, std::string_view(reinterpret_cast<const char*>(bytes.data()) + from, to - from)))
                    return false;
                at += SIZES[i];
            }
            return true;
        }
        constexpr uint64_t kBlock = 1 << 20;
        std::string block;
        uint64_t blockStart = start, blockEnd = start;  // the file bytes that block holds
        uint64_t at = start;
        for (uint32_t i = first; i < first + count; ++i) {
            const uint64_t size = SIZES[i];
            if (at + size > blockEnd) {
                // Refill from this item on, with room for at least the whole item.
                const uint64_t want = std::max<uint64_t>(size, std::min<uint64_t>(kBlock, end - at));
                block.resize(want);
                block.resize(ReadUpTo(at, block.data(), want));
                blockStart = at;
                blockEnd = at + block.size();
            }
            const uint64_t from = at - blockStart;
            const uint64_t n = std::min<uint64_t>(size, block.size() - std::min<uint64_t>(from, block.size()));
            if (!visit(i, std::string_view(block.data() + std::min<uint64_t>(from, block.size()), n))) return false;
            at += size;
        }
        return true;
    } catch (...) {
        return false;
    }
}

// --- writing -------------------------------------------------------------------------------

bool TVIRTUALLIST::SAMESIZEMODIFY(uint32_t index, const uint8_t* data, size_t length) {
    TLockGuard guard(LOCK);
    try {
        if (!Stream() || index >= SIZES.size() || length != SIZES[index] || (length && !data)) return false;
        WriteAt(ItemPosition(index), data, length);
        return true;
    } catch (...) {
        return false;
    }
}

// The bytes go into the stream first; the size table counts the item only once they are
// all there, and a failed write is taken back.
bool TVIRTUALLIST::AppendItem(const uint8_t* data, size_t length) {
    TLockGuard guard(LOCK);
    TStream* stream = Stream();
    if (!stream || (length && !data)) return false;
    uint64_t end = 0;
    try {
        if (SIZES.size() >= UINT32_MAX || !Fits(length, 1)) return false;
        ReserveOneMoreSize();
        end = static_cast<uint64_t>(stream->GetSize());
    } catch (...) {
        return false;
    }
    try {
        WriteAt(end, data, length);
    } catch (...) {
        try {
            stream->SetSize(static_cast<int64_t>(end));
        } catch (...) {
        }
        return false;
    }
    SIZES.push_back(static_cast<uint32_t>(length));
    return true;
}

bool TVIRTUALLIST::InsertItem(uint32_t index, const uint8_t* data, size_t length) {
    TLockGuard guard(LOCK);
    if (!Stream() || index > SIZES.size() || (length && !data)) return false;
    try {
        if (SIZES.size() >= UINT32_MAX || !Fits(length, 1)) return false;
        ReserveOneMoreSize();
        const uint64_t position = ItemPosition(index);
        OpenGap(position, length);
        try {
            WriteAt(position, data, length);
        } catch (...) {
            try {
                DeleteBytes(position, length);
            } catch (...) {
            }
            throw;
        }
    } catch (...) {
        return false;
    }
    SIZES.insert(SIZES.begin() + index, static_cast<uint32_t>(length));
    InvalidateOffsetsAfter(index);
    return true;
}

bool TVIRTUALLIST::ReplaceItem(uint32_t index, const uint8_t* data, size_t length) {
    TLockGuard guard(LOCK);
    if (!Stream() || index >= SIZES.size() || (length && !data)) return false;
    try {
        const uint32_t old = SIZES[index];
        if (length > old && !Fits(length - old, 0)) return false;
        ReplaceBytes(ItemPosition(index), old, data, length);
    } catch (...) {
        return false;
    }
    SIZES[index] = static_cast<uint32_t>(length);
    InvalidateOffsetsAfter(index);
    return true;
}

bool TVIRTUALLIST::Add(const std::string& value) { return AppendItem(Bytes(value), value.size()); }

bool TVIRTUALLIST::AddShortString(const std::string& value) {
    return AppendItem(Bytes(value), std::min<size_t>(value.size(), 255));
}

bool TVIRTUALLIST::AddByte(uint8_t value) { return AppendItem(&value, 1); }

bool TVIRTUALLIST::AddInt32(int32_t value) { return AddUInt32(static_cast<uint32_t>(value)); }

bool TVIRTUALLIST::AddUInt32(uint32_t value) {
    uint8_t b[4];
    Le32(value, b);
    return AppendItem(b, 4);
}

bool TVIRTUALLIST::Add(const uint8_t* data, size_t length) { return AppendItem(data, length); }

bool TVIRTUALLIST::Add(TStream& source) {
    try {
        std::vector<uint8_t> bytes;
        return ReadWholeSource(source, bytes) && AppendItem(bytes.data(), bytes.size());
    } catch (...) {
        return false;
    }
}

bool TVIRTUALLIST::Insert(uint32_t index, const std::string& value) {
    return InsertItem(index, Bytes(value), value.size());
}

bool TVIRTUALLIST::InsertByte(uint32_t index, uint8_t value) { return InsertItem(index, &value, 1); }

bool TVIRTUALLIST::InsertInt32(uint32_t index, int32_t value) {
    return InsertUInt32(index, static_cast<uint32_t>(value));
}

bool TVIRTUALLIST::InsertUInt32(uint32_t index, uint32_t value) {
    uint8_t b[4];
    Le32(value, b);
    return InsertItem(index, b, 4);
}

bool TVIRTUALLIST::Insert(uint32_t index, const uint8_t* data, size_t length) {
    return InsertItem(index, data, length);
}

bool TVIRTUALLIST::Insert(uint32_t index, TStream& source) {
    try {
        std::vector<uint8_t> bytes;
        return ReadWholeSource(source, bytes) && InsertItem(index, bytes.data(), bytes.size());
    } catch (...) {
        return false;
    }
}

bool TVIRTUALLIST::SetItem(uint32_t index, const std::string& value) {
    return ReplaceItem(index, Bytes(value), value.size());
}

bool TVIRTUALLIST::SetItemByte(uint32_t index, uint8_t value) { return ReplaceItem(index, &value, 1); }

bool TVIRTUALLIST::SetItemInt32(uint32_t index, int32_t value) {
    return SetItemUInt32(index, static_cast<uint32_t>(value));
}

bool TVIRTUALLIST::SetItemUInt32(uint32_t index, uint32_t value) {
    uint8_t b[4];
    Le32(value, b);
    return ReplaceItem(index, b, 4);
}

bool TVIRTUALLIST::SetItem(uint32_t index, const uint8_t* data, size_t length) {
    return ReplaceItem(index, data, length);
}

bool TVIRTUALLIST::SetItem(uint32_t index, TStream& source) {
    try {
        std::vector<uint8_t> bytes;
        return ReadWholeSource(source, bytes) && ReplaceItem(index, bytes.data(), bytes.size());
    } catch (...) {
        return false;
    }
}

void TVIRTUALLIST::DELETE(uint32_t index) {
    TLockGuard guard(LOCK);
    try {
        if (!Stream() || index >= SIZES.size()) return;
        DeleteBytes(ItemPosition(index), SIZES[index]);
        SIZES.erase(SIZES.begin() + index);
        InvalidateOffsetsAfter(index);
    } catch (...) {
    }
}

bool TVIRTUALLIST::ReplaceAllItems(const std::vector<uint32_t>& sizes, std::string&& bytes) {
    TLockGuard guard(LOCK);
    if (!Stream()) return false;
    uint64_t total = 0;
    for (const uint32_t s : sizes) total += s;
    if (total != bytes.size() || sizes.size() >= UINT32_MAX || 4 + 4 * static_cast<uint64_t>(sizes.size()) + total > MaxStreamSize)
        return false;
    try {
        Stream()->SetSize(0);
        DropItems();
        STARTBLOCK = 0;
        WriteAt(0, bytes.data(), bytes.size());
        SIZES = sizes;
        return true;
    } catch (...) {
        return false;
    }
}

// --- searching and comparing -------------------------------------------------------------------

bool TVIRTUALLIST::IndexOf(const std::string& text, uint32_t& index) {
    TLockGuard guard(LOCK);
    index = 0;
    if (!Stream()) return false;
    try {
        std::string item;
        for (uint32_t i = 0; i < SIZES.size(); ++i) {
            // An item reads as its available bytes, so only those of the text's length can match.
            if (SIZES[i] < text.size() || AvailableBytes(i) != text.size()) continue;
            bool equal;
            if (INMEMORY) {
                equal = text.empty() ||
                        std::memcmp(MEMORYSTREAM->Bytes().data() + ItemPosition(i), text.data(), text.size()) == 0;
            } else {
                ReadItem(i, item);
                equal = item == text;
            }
            if (equal) {
                index = i;
                return true;
            }
        }
    } catch (...) {
    }
    index = static_cast<uint32_t>(SIZES.size());
    return false;
}

// The two items and the bytes between them trade places within their span, so the stream
// never changes its size: in file mode nothing needs new room on the disk, and a failed
// step can put everything back. Holds the lock throughout for the same reason.
bool TVIRTUALLIST::Exchange(uint32_t a, uint32_t b) {
    TLockGuard guard(LOCK);
    if (!Stream() || a >= SIZES.size() || b >= SIZES.size()) return false;
    if (a == b) return true;
    try {
        if (SwapInPlace(std::min(a, b), std::max(a, b))) return true;
        // Items that run past the end of a damaged stream are replaced one after the other.
        std::string itemA, itemB;
        ReadItem(a, itemA);
        ReadItem(b, itemB);
        if (!ReplaceItem(a, Bytes(itemB), itemB.size())) return false;
        if (!ReplaceItem(b, Bytes(itemA), itemA.size())) {
            ReplaceItem(a, Bytes(itemA), itemA.size());
            return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

// False without a change when the span is not wholly in the stream; raises when a step fails,
// after putting the items back.
bool TVIRTUALLIST::SwapInPlace(uint32_t a, uint32_t b) {
    const uint64_t posA = ItemPosition(a), posB = ItemPosition(b);
    const uint64_t sizeA = SIZES[a], sizeB = SIZES[b];
    if (posB + sizeB > static_cast<uint64_t>(Stream()->GetSize()) || posB < posA + sizeA) return false;
    const uint64_t middle = posB - posA - sizeA;
    std::vector<uint8_t> itemA(sizeA), itemB(sizeB);
    ReadAt(posA, itemA.data(), sizeA);
    ReadAt(posB, itemB.data(), sizeB);
    if (INMEMORY) {
        uint8_t* bytes = MEMORYSTREAM->Bytes().data();
        // An empty item or an empty middle has no bytes (and may have no buffer) to move.
        if (middle) std::memmove(bytes + posA + sizeB, bytes + posA + sizeA, middle);
        if (sizeB) std::memcpy(bytes + posA, itemB.data(), sizeB);
        if (sizeA) std::memcpy(bytes + posA + sizeB + middle, itemA.data(), sizeA);
    } else {
        bool middleMoved = false;
        try {
            MoveBytes(posA + sizeA, posA + sizeB, middle, true);
            middleMoved = true;
            WriteAt(posA, itemB.data(), sizeB);
            WriteAt(posA + sizeB + middle, itemA.data(), sizeA);
        } catch (...) {
            try {
                if (middleMoved) MoveBytes(posA + sizeB, posA + sizeA, middle, false);
                WriteAt(posA, itemA.data(), sizeA);
                WriteAt(posB, itemB.data(), sizeB);
            } catch (...) {
            }
            throw;
        }
    }
    std::swap(SIZES[a], SIZES[b]);
    InvalidateOffsetsAfter(a);
    return true;
}

bool TVIRTUALLIST::RearrangeItems(uint32_t first, const std::vector<uint32_t>& order) {
    TLockGuard guard(LOCK);
    const uint64_t n = order.size();
    if (!Stream() || first > SIZES.size() || n > SIZES.size() - first) return false;
    std::vector<bool> seen(n, false);
    for (const uint32_t k : order) {
        if (k >= n || seen[k]) return false;
        seen[k] = true;
    }
    // Items that keep their place at either end need no rewrite.
    uint64_t lo = 0, hi = n;
    while (lo < hi && order[lo] == lo) ++lo;
    while (hi > lo && order[hi - 1] == hi - 1) --hi;
    if (lo == hi) return true;
    try {
        const uint32_t from = first + static_cast<uint32_t>(lo);
        const uint64_t start = ItemPosition(from);
        const uint64_t length = ItemPosition(first + static_cast<uint32_t>(hi)) - start;
        if (start + length > static_cast<uint64_t>(Stream()->GetSize())) return false;
        std::vector<uint8_t> old(length);
        ReadAt(start, old.data(), length);
        // Offsets of the old items within the span, then the span in its new order. A
        // permutation keeps the span's length, so the rewrite moves no other byte.
        std::vector<uint64_t> offset(hi - lo + 1, 0);
        for (uint64_t k = lo; k < hi; ++k) offset[k - lo + 1] = offset[k - lo] + SIZES[first + k];
        std::vector<uint8_t> bytes;
        bytes.reserve(length);
        std::vector<uint32_t> sizes(hi - lo);
        for (uint64_t k = lo; k < hi; ++k) {
            const uint64_t o = order[k] - lo;
            bytes.insert(bytes.end(), old.begin() + static_cast<std::ptrdiff_t>(offset[o]),
                         old.begin() + static_cast<std::ptrdiff_t>(offset[o + 1]));
            sizes[k - lo] = SIZES[first + order[k]];
        }
        try {
            WriteAt(start, bytes.data(), length);
        } catch (...) {
            try {
                WriteAt(start, old.data(), length);
            } catch (...) {
            }
            return false;
        }
        std::copy(sizes.begin(), sizes.end(), SIZES.begin() + from);
        InvalidateOffsetsAfter(from);
        return true;
    } catch (...) {
        return false;
    }
}

char TVIRTUALLIST::CompareItems(uint32_t a, uint32_t b, bool shorterFirst, bool caseSensitive) {
    TLockGuard guard(LOCK);
    if (!Stream() || a >= SIZES.size() || b >= SIZES.size()) return ' ';
    if (shorterFirst && SIZES[a] != SIZES[b]) return SIZES[a] < SIZES[b] ? '<' : '>';
    try {
        std::string textA, textB;
        ReadItem(a, textA);
        ReadItem(b, textB);
        if (!caseSensitive) {
            textA = UpperCase(textA);
            textB = UpperCase(textB);
        }
        const int c = CompareLocaleText(textA, textB);
        return c < 0 ? '<' : (c > 0 ? '>' : '=');
    } catch (...) {
        return ' ';
    }
}

bool TVIRTUALLIST::FINDINSTREAM(uint32_t start, const std::string& text, uint32_t& position) {
    TLockGuard guard(LOCK);
    position = start;
    if (text.empty()) return true;
    try {
        TStream* stream = Stream();
        if (!stream) return false;
        const uint64_t size = static_cast<uint64_t>(stream->GetSize());
        const uint64_t length = text.size();
        if (start + length > size) {
            position = static_cast<uint32_t>(static_cast<uint64_t>(start) + 1);
            return false;
        }
        const uint64_t last = size - length;  // the last position worth trying
        if (INMEMORY) {
            const uint8_t* base = MEMORYSTREAM->Bytes().data();
            const uint8_t* found = std::search(base + start, base + size, text.begin(), text.end(),
                                               [](uint8_t x, char y) { return x == static_cast<uint8_t>(y); });
            if (found != base + size) {
                position = static_cast<uint32_t>(found - base);
                return true;
            }
        } else {
            // Windows of the file overlapping by the text's length less one byte.
            const uint64_t window = std::max<uint64_t>(64 * 1024, 2 * length);
            std::string chunk;
            for (uint64_t from = start; from <= last; from += window - length + 1) {
                chunk.resize(std::min(window, size - from));
                chunk.resize(ReadUpTo(from, chunk.data(), chunk.size()));
                const size_t at = chunk.find(text);
                if (at != std::string::npos) {
                    position = static_cast<uint32_t>(from + at);
                    return true;
                }
                if (chunk.size() < length) break;
            }
        }
        position = static_cast<uint32_t>(last + 1);
        return false;
    } catch (...) {
        position = start;
        return false;
    }
}
