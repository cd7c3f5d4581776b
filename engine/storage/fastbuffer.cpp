/*
 * Keeps a growable byte buffer in one heap block: a header with counters, then the data. The first
 * UsedBytes data bytes are content and the next FreeBytes are spare room, so the capacity is their
 * sum. Functions that may reallocate take the handle by reference and update it, since realloc can
 * move the block. On a null handle, an overflowing size or a failed allocation they return false
 * and change no counter. Fixed-size values grow the room in GrowBy steps, byte runs by their whole
 * length.
 */
#include "engine/storage/fastbuffer.h"

#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

constexpr uint64_t kHeaderBytes = sizeof(TFASTBUFFERHEADER);
constexpr uint64_t kDefaultGrowBy = 1024;
constexpr uint64_t kExtendedBytes = 10;  // the bytes of an 80-bit value that carry it
// A short string always takes a 256-byte slot: a length byte, up to 255 characters, then zeros.
constexpr uint64_t kShortStringSlot = 256;
static_assert(sizeof(Extended) >= kExtendedBytes);

bool AddChecked(uint64_t a, uint64_t b, uint64_t& sum) { return !__builtin_add_overflow(a, b, &sum); }

uint64_t DataCapacity(PTFASTBUFFERHEADER buffer) { return buffer->FreeBytes + buffer->UsedBytes; }

// Resizes the block to dataBytes data bytes behind the header; the bytes it adds are zeroed.
// The counters are the caller's to change.
bool ResizeData(PTFASTBUFFERHEADER& buffer, uint64_t dataBytes) {
    // A total that would not fit size_t is refused before realloc sees it.
    if (dataBytes > SIZE_MAX - kHeaderBytes) return false;
    const uint64_t old = DataCapacity(buffer);
    // On failure realloc leaves the old block in place, so the handle stays valid.
    void* block = std::realloc(buffer, static_cast<size_t>(kHeaderBytes + dataBytes));
    if (!block) return false;
    buffer = static_cast<PTFASTBUFFERHEADER>(block);
    if (dataBytes > old) std::memset(FastBufferData(buffer) + old, 0, static_cast<size_t>(dataBytes - old));
    return true;
}

// calloc zeroes header and data alike; on failure the handle is left null.
bool CreateWithRoom(PTFASTBUFFERHEADER& buffer, uint64_t n) {
    buffer = nullptr;
    if (n > SIZE_MAX - kHeaderBytes) return false;
    auto* block = static_cast<PTFASTBUFFERHEADER>(std::calloc(1, static_cast<size_t>(kHeaderBytes + n)));
    if (!block) return false;
    block->FreeBytes = n;
    block->UsedBytes = 0;
    block->GrowBy = kDefaultGrowBy;
    buffer = block;
    return true;
}

// Room for a fixed-size item: GrowBy steps until it fits, the shortfall when GrowBy is 0.
bool EnsureRoomBySteps(PTFASTBUFFERHEADER& buffer, uint64_t size) {
    if (buffer->FreeBytes >= size) return true;
    const uint64_t shortfall = size - buffer->FreeBytes;
    const uint64_t step = buffer->GrowBy;
    uint64_t grow = shortfall;
    // With FreeBytes 2, an item of 4 and GrowBy 1024, the shortfall of 2 rounds up to one
    // 1024-byte step; with GrowBy 0 the block grows by just 2.
    if (step != 0 && __builtin_mul_overflow((shortfall + step - 1) / step, step, &grow)) return false;
    return FastBufferGrow(buffer, grow);
}

// Room for n bytes: one growth by the whole n when the spare room is short.
bool EnsureRoomWhole(PTFASTBUFFERHEADER& buffer, uint64_t n) {
    return buffer->FreeBytes >= n || FastBufferGrow(buffer, n);
}

// Writes at data byte UsedBytes; the room is there.
void WriteBehind(PTFASTBUFFERHEADER buffer, const void* bytes, uint64_t n) {
    if (n) std::memcpy(FastBufferData(buffer) + buffer->UsedBytes, bytes, static_cast<size_t>(n));
    buffer->FreeBytes -= n;
    buffer->UsedBytes += n;
}

// A source inside the block would move with a reallocation (or with the data it is
// inserted into), so it is copied out first.
bool SourceInBlock(PTFASTBUFFERHEADER buffer, const uint8_t* source) {
    const auto* begin = reinterpret_cast<const uint8_t*>(buffer);
    const uint8_t* end = FastBufferData(buffer) + DataCapacity(buffer);
    // std::less and std::greater_equal give a total order even for unrelated pointers, where the
    // plain operators do not.
    return std::greater_equal<const uint8_t*>()(source, begin) && std::less<const uint8_t*>()(source, end);
}

// Moves the data from position on up by n, making room first; optionally copies the source in.
bool InsertAt(PTFASTBUFFERHEADER& buffer, const uint8_t* source, uint64_t n, uint64_t position) {
    if (!buffer || position > buffer->UsedBytes) return false;
    std::vector<uint8_t> copy;
    // The copy comes before the growth, since realloc may move the block and the source with it.
    if (source && n && SourceInBlock(buffer, source)) {
        copy.assign(source, source + n);
        source = copy.data();
    }
    if (!EnsureRoomWhole(buffer, n)) return false;
    uint8_t* data = FastBufferData(buffer);
    // memmove handles the overlap; at the end of the data it moves no bytes.
    std::memmove(data + position + n, data + position, static_cast<size_t>(buffer->UsedBytes - position));
    // Without a source the gap keeps whatever bytes were there, for the caller to fill.
    if (source && n) std::memcpy(data + position, source, static_cast<size_t>(n));
    buffer->FreeBytes -= n;
    buffer->UsedBytes += n;
    return true;
}

template <typename T>
bool AppendArray(PTFASTBUFFERHEADER& buffer, const std::vector<T>& values, uint64_t elementBytes) {
    if (!buffer) return false;
    if (values.empty()) return true;
    uint64_t whole = 0;
    // All elements get one growth; a product that overflows fails before anything is written.
    if (__builtin_mul_overflow(static_cast<uint64_t>(values.size()), elementBytes, &whole)) return false;
    if (!EnsureRoomWhole(buffer, whole)) return false;
    // Only the first elementBytes bytes of each element are written, so 10 bytes per Extended.
    for (const T& v : values) WriteBehind(buffer, &v, elementBytes);
    return true;
}

}  // namespace

bool FastBufferCreate(PTFASTBUFFERHEADER& buffer) { return CreateWithRoom(buffer, kDefaultGrowBy); }

bool FastBufferCreateSized(PTFASTBUFFERHEADER& buffer, uint64_t n) { return CreateWithRoom(buffer, n); }

void FastBufferFree(PTFASTBUFFERHEADER buffer) { std::free(buffer); }

// The header counts too; a null handle gives 0.
uint64_t FastBufferAllocation(PTFASTBUFFERHEADER buffer) {
    return buffer ? kHeaderBytes + DataCapacity(buffer) : 0;
}

bool FastBufferGrow(PTFASTBUFFERHEADER& buffer, uint64_t n) {
    uint64_t total = 0;
    if (!buffer || !AddChecked(DataCapacity(buffer), n, total) || !ResizeData(buffer, total)) return false;
    buffer->FreeBytes += n;
    return true;
}

bool FastBufferGrowStep(PTFASTBUFFERHEADER& buffer) { return buffer && FastBufferGrow(buffer, buffer->GrowBy); }

// The capacity grows by n and all of it counts as used, so the spare room keeps its size.
bool FastBufferExtend(PTFASTBUFFERHEADER& buffer, uint64_t n) {
    uint64_t total = 0;
    if (!buffer || !AddChecked(DataCapacity(buffer), n, total) || !ResizeData(buffer, total)) return false;
    buffer->UsedBytes += n;
    return true;
}

// The block keeps its size and bytes; only the split moves.
void FastBufferClear(PTFASTBUFFERHEADER buffer) {
    if (!buffer) return;
    buffer->FreeBytes += buffer->UsedBytes;
    buffer->UsedBytes = 0;
}

void FastBufferSetGrowBy(PTFASTBUFFERHEADER buffer, uint64_t n) {
    if (buffer) buffer->GrowBy = n;
}

// The block is resized so that exactly n spare bytes follow the data, which may shrink it.
bool FastBufferSetFree(PTFASTBUFFERHEADER& buffer, uint64_t n) {
    uint64_t total = 0;
    if (!buffer || !AddChecked(buffer->UsedBytes, n, total) || !ResizeData(buffer, total)) return false;
    buffer->FreeBytes = n;
    return true;
}

// The block is sized to the sum of the two counts; bytes beyond the old capacity are zero.
bool FastBufferReset(PTFASTBUFFERHEADER& buffer, uint64_t freeBytes, uint64_t usedBytes) {
    uint64_t total = 0;
    if (!buffer || !AddChecked(freeBytes, usedBytes, total) || !ResizeData(buffer, total)) return false;
    buffer->FreeBytes = freeBytes;
    buffer->UsedBytes = usedBytes;
    return true;
}

bool FastBufferSetUsed(PTFASTBUFFERHEADER& buffer, uint64_t n) {
    if (!buffer) return false;
    // Within capacity only the split moves. Beyond it, with capacity 100, GrowBy 1024 and n 150,
    // the data grows to 1174 bytes with 1024 spare.
    if (DataCapacity(buffer) >= n) {
        buffer->FreeBytes = DataCapacity(buffer) - n;
    } else {
        uint64_t total = 0;
        if (!AddChecked(n, buffer->GrowBy, total) || !ResizeData(buffer, total)) return false;
        buffer->FreeBytes = buffer->GrowBy;
    }
    buffer->UsedBytes = n;
    return true;
}

bool FastBufferAppend(PTFASTBUFFERHEADER& buffer, const uint8_t* source, uint64_t n) {
    // A null source is allowed only with n 0.
    if (!buffer || (n && !source)) return false;
    return InsertAt(buffer, source, n, buffer->UsedBytes);
}

bool FastBufferAppendByte(PTFASTBUFFERHEADER& buffer, uint8_t value) {
    if (!buffer || !EnsureRoomBySteps(buffer, 1)) return false;
    WriteBehind(buffer, &value, 1);
    return true;
}

bool FastBufferAppendLongInt(PTFASTBUFFERHEADER& buffer, int32_t value) {
    if (!buffer || !EnsureRoomBySteps(buffer, sizeof value)) return false;
    WriteBehind(buffer, &value, sizeof value);
    return true;
}

bool FastBufferAppendExtended(PTFASTBUFFERHEADER& buffer, Extended value) {
    if (!buffer || !EnsureRoomBySteps(buffer, kExtendedBytes)) return false;
    WriteBehind(buffer, &value, kExtendedBytes);
    return true;
}

bool FastBufferAppendShortString(PTFASTBUFFERHEADER& buffer, const std::string& value) {
    if (!buffer) return false;
    // An empty string writes nothing, not even a slot.
    if (value.empty()) return true;
    if (!EnsureRoomBySteps(buffer, kShortStringSlot)) return false;
    uint8_t slot[kShortStringSlot] = {};
    // Strings over 255 bytes are cut to their first 255.
    const size_t length = value.size() < 255 ? value.size() : 255;
    slot[0] = static_cast<uint8_t>(length);
    std::memcpy(slot + 1, value.data(), length);
    WriteBehind(buffer, slot, kShortStringSlot);
    return true;
}

bool FastBufferAppendLongIntArray(PTFASTBUFFERHEADER& buffer, const std::vector<int32_t>& values) {
    return AppendArray(buffer, values, sizeof(int32_t));
}

bool FastBufferAppendExtendedArray(PTFASTBUFFERHEADER& buffer, const std::vector<Extended>& values) {
    return AppendArray(buffer, values, kExtendedBytes);
}

bool FastBufferInsert(PTFASTBUFFERHEADER& buffer, const uint8_t* source, uint64_t n, uint64_t position) {
    if (n && !source) return false;
    return InsertAt(buffer, source, n, position);
}

bool FastBufferOpenGap(PTFASTBUFFERHEADER& buffer, uint64_t position, uint64_t n) {
    return InsertAt(buffer, nullptr, n, position);
}

void FastBufferToText(std::string& text, PTFASTBUFFERHEADER buffer) {
    text.clear();
    if (!buffer) return;
    // The text is free, used, then each used byte in decimal: a buffer with FreeBytes 2 holding
    // bytes 1 and 255 gives "2,2,1,255".
    text = std::to_string(buffer->FreeBytes) + "," + std::to_string(buffer->UsedBytes);
    const uint8_t* data = FastBufferData(buffer);
    for (uint64_t i = 0; i < buffer->UsedBytes; ++i) {
        text += ',';
        text += std::to_string(data[i]);
    }
}
