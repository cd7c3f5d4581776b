#pragma once
// The byte form of a list's size header (a 32-bit count, then one 32-bit size per item, all
// little-endian) and the failures that a change of the list raises, shared by the list's own
// files.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/classes.h"

namespace listbytes {

inline uint32_t DecodeLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline void AppendLe32(std::string& out, uint32_t v) {
    const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
    out.append(b, 4);
}

inline void AppendSizes(std::string& out, const uint32_t* sizes, size_t count) {
    if constexpr (std::endian::native == std::endian::little) {
        // The sizes' own bytes are the entries: one copy, nothing cleared first.
        out.append(reinterpret_cast<const char*>(sizes), 4 * count);
        return;
    }
    const size_t at = out.size();
    out.resize(at + 4 * count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = sizes[i];
        char* p = out.data() + at + 4 * i;
        p[0] = static_cast<char>(v);
        p[1] = static_cast<char>(v >> 8);
        p[2] = static_cast<char>(v >> 16);
        p[3] = static_cast<char>(v >> 24);
    }
}

// Decodes count sizes from little-endian bytes, and adds them up.
inline uint64_t DecodeSizes(const uint8_t* p, size_t count, uint32_t* out) {
    uint64_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        out[i] = DecodeLe32(p + 4 * i);
        total += out[i];
    }
    return total;
}

inline const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

[[noreturn]] inline void RaiseWrite() { throw EWriteError("Stream write error"); }
[[noreturn]] inline void RaiseRead() { throw EReadError("Stream read error"); }

}  // namespace listbytes
