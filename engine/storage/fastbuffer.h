#pragma once
// A growable byte buffer in one heap block: a 24-byte header (its counters) followed by the
// data, so that one address reaches both. Appends write behind the used bytes while spare
// room lasts and grow the block only when it runs out.
//
// Every operation that can reallocate takes the buffer by reference and may change it. Such
// an operation returns False when the memory cannot be had (or the size would overflow):
// the buffer is then left exactly as it was. Newly allocated bytes are zero.
//
// A null buffer is refused by every operation (False, 0 or no effect).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/extended.h"

struct TFASTBUFFERHEADER {
    uint64_t FreeBytes;  // spare bytes allocated behind the used data
    uint64_t UsedBytes;  // bytes of data
    uint64_t GrowBy;     // growth step of the fixed-size appends and FastBufferGrowStep
};
using PTFASTBUFFERHEADER = TFASTBUFFERHEADER*;
static_assert(sizeof(TFASTBUFFERHEADER) == 24);

// Data byte 0; byte i lies at FastBufferData(buffer) + i.
inline uint8_t* FastBufferData(PTFASTBUFFERHEADER buffer) {
    return reinterpret_cast<uint8_t*>(buffer) + sizeof(TFASTBUFFERHEADER);
}

// 1024 free bytes, GrowBy 1024; buffer is null (and the result False) when out of memory.
bool FastBufferCreate(PTFASTBUFFERHEADER& buffer);
// n free bytes, GrowBy 1024.
bool FastBufferCreateSized(PTFASTBUFFERHEADER& buffer, uint64_t n);
// Releases the block; the caller's address is not cleared.
void FastBufferFree(PTFASTBUFFERHEADER buffer);
// 24 + FreeBytes + UsedBytes.
uint64_t FastBufferAllocation(PTFASTBUFFERHEADER buffer);

// FreeBytes += n.
bool FastBufferGrow(PTFASTBUFFERHEADER& buffer, uint64_t n);
// FastBufferGrow by GrowBy.
bool FastBufferGrowStep(PTFASTBUFFERHEADER& buffer);
// The block grows by n and UsedBytes += n: the n bytes behind the used data count as used
// without being written; FreeBytes keeps its value.
bool FastBufferExtend(PTFASTBUFFERHEADER& buffer, uint64_t n);
// All used bytes become free; no reallocation.
void FastBufferClear(PTFASTBUFFERHEADER buffer);
void FastBufferSetGrowBy(PTFASTBUFFERHEADER buffer, uint64_t n);
// FreeBytes := n (may shrink the block).
bool FastBufferSetFree(PTFASTBUFFERHEADER& buffer, uint64_t n);
// FreeBytes := freeBytes, UsedBytes := usedBytes; the data keep what the resize keeps.
bool FastBufferReset(PTFASTBUFFERHEADER& buffer, uint64_t freeBytes, uint64_t usedBytes);
// UsedBytes := n; within the allocation without reallocating, beyond it the block ends with
// exactly GrowBy spare bytes.
bool FastBufferSetUsed(PTFASTBUFFERHEADER& buffer, uint64_t n);

// Appends write at data byte UsedBytes. FastBufferAppend and FastBufferInsert grow by the
// whole n when the room is short; the fixed-size appends grow by GrowBy steps, as many as
// the item needs (one whenever GrowBy is at least the item's size; the shortfall itself when
// GrowBy is 0).
bool FastBufferAppend(PTFASTBUFFERHEADER& buffer, const uint8_t* source, uint64_t n);
bool FastBufferAppendByte(PTFASTBUFFERHEADER& buffer, uint8_t value);
// 4 bytes, little-endian.
bool FastBufferAppendLongInt(PTFASTBUFFERHEADER& buffer, int32_t value);
// The 10 bytes of the 80-bit value.
bool FastBufferAppendExtended(PTFASTBUFFERHEADER& buffer, Extended value);
// A 256-byte slot: length byte, characters, zeros. A text longer than 255 bytes is cut to
// its first 255; an empty text appends nothing.
bool FastBufferAppendShortString(PTFASTBUFFERHEADER& buffer, const std::string& value);
// One growth for the whole array when needed; an empty array appends nothing.
bool FastBufferAppendLongIntArray(PTFASTBUFFERHEADER& buffer, const std::vector<int32_t>& values);
bool FastBufferAppendExtendedArray(PTFASTBUFFERHEADER& buffer, const std::vector<Extended>& values);
// Moves the data from position on up by n and copies the source there. False (no change)
// for a position beyond UsedBytes.
bool FastBufferInsert(PTFASTBUFFERHEADER& buffer, const uint8_t* source, uint64_t n,
                      uint64_t position);
// The same move without the copy: the n bytes at position keep what they held.
bool FastBufferOpenGap(PTFASTBUFFERHEADER& buffer, uint64_t position, uint64_t n);

// "FreeBytes,UsedBytes" followed by ",<byte>" in decimal for every used byte.
void FastBufferToText(std::string& text, PTFASTBUFFERHEADER buffer);
