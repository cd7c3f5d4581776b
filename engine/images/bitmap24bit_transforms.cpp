// Geometric transforms of BMP24 images: quarter turns and nearest-neighbour scaling through
// offset tables.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/images/bitmap24bit.h"

namespace {

constexpr size_t kHeader = BMP24HeaderSize;

// A usable image with at least one pixel.
bool HasPixels(const TMemoryStream& image, int32_t& w, int32_t& h) {
    GetSizeBMP24(image, w, h);
    return w > 0 && h > 0;
}

// The source itself, or a copy of it when it is also the destination about to be rewritten.
const TMemoryStream& Unaliased(const TMemoryStream& source, const TMemoryStream& destination, TMemoryStream& copy) {
    if (&source != &destination) return source;
    copy.Bytes() = source.Bytes();
    return copy;
}

// Sizes the destination as a w x h image whose header is the source's with its size fields
// set. False, with the destination untouched, when the image would be too large.
bool SizeLikeSource(const TMemoryStream& source, int32_t w, int32_t h, TMemoryStream& destination) {
    std::array<uint8_t, kHeader> header;
    std::memcpy(header.data(), source.Memory(), kHeader);
    if (!CreateBMP24(w, h, destination, false)) return false;
    // Keep what CreateBMP24 wrote for the new size: file size at 2, width and height at 18,
    // image size at 34.
    uint8_t* d = destination.Memory();
    std::memcpy(d + 6, header.data() + 6, 12);
    std::memcpy(d + 26, header.data() + 26, 8);
    std::memcpy(d + 38, header.data() + 38, 16);
    return true;
}

// Source index of each of count destination places: trunc(i * (size / count)) with the ratio
// held in single precision, kept below size, in reverse order when mirrored.
std::vector<int64_t> NearestIndices(int64_t size, uint16_t count, bool mirrored) {
    const float ratio = static_cast<float>(static_cast<double>(size) / count);
    std::vector<int64_t> index(count);
    for (size_t i = 0; i < count; ++i) {
        const auto v = static_cast<int64_t>(std::trunc(static_cast<double>(i) * ratio));
        index[mirrored ? count - 1 - i : i] = std::min(v, size - 1);
    }
    return index;
}

// Byte offsets of the source column of every destination column and of the source row of
// every destination row. False when the source is too large for 32-bit offsets.
bool BuildScaleTables(int64_t sw, int64_t sh, uint16_t width, uint16_t height, bool mirrorColumns, bool mirrorRows,
                      std::vector<int32_t>& columns, std::vector<int32_t>& rows) {
    if (3 * sw * sh > std::numeric_limits<int32_t>::max()) return false;
    columns.clear();
    rows.clear();
    for (int64_t c : NearestIndices(sw, width, mirrorColumns)) columns.push_back(static_cast<int32_t>(3 * c));
    for (int64_t r : NearestIndices(sh, height, mirrorRows)) rows.push_back(static_cast<int32_t>(3 * sw * r));
    return true;
}

void CopyThroughTables(const uint8_t* in, uint8_t* out, size_t dw, size_t dh, const std::vector<int32_t>& columns,
                       const std::vector<int32_t>& rows) {
    const int32_t* column = columns.data();
    for (size_t j = 0; j < dh; ++j) {
        const uint8_t* line = in + rows[j];
        for (size_t i = 0; i < dw; ++i, out += 3) {
            const uint8_t* p = line + column[i];
            out[0] = p[0];
            out[1] = p[1];
            out[2] = p[2];
        }
    }
}

}  // namespace

void RotateBMP24(const TMemoryStream& source, TMemoryStream& destination, int32_t angle) {
    const int32_t turn = (angle % 360 + 360) % 360;
    int32_t w, h;
    if (turn == 0 || turn % 90 != 0 || !HasPixels(source, w, h)) return;
    try {
        TMemoryStream copy;
        const TMemoryStream& src = Unaliased(source, destination, copy);
        const bool quarter = turn != 180;
        const auto dw = static_cast<ptrdiff_t>(quarter ? h : w);
        if (!SizeLikeSource(src, quarter ? h : w, quarter ? w : h, destination)) return;
        const uint8_t* in = src.Memory() + kHeader;
        uint8_t* out = destination.Memory() + kHeader;
        const ptrdiff_t W = w, H = h;
        // Source row j lands on one destination column (quarter turns) or row (half turn);
        // start is where its pixel 0 goes and step how far each next pixel goes from there.
        for (ptrdiff_t j = 0; j < H; ++j) {
            ptrdiff_t start, step;
            if (turn == 90) {
                start = H - 1 - j;
                step = dw;
            } else if (turn == 180) {
                start = (H - 1 - j) * W + W - 1;
                step = -1;
            } else {
                start = (W - 1) * dw + j;
                step = -dw;
            }
            const uint8_t* from = in + j * W * 3;
            for (ptrdiff_t i = 0; i < W; ++i, from += 3) std::memcpy(out + (start + i * step) * 3, from, 3);
        }
    } catch (...) {
        // Out of memory for the copy: the destination is left as it was.
    }
}

void ScaleBMP24(const TMemoryStream& source, TMemoryStream& destination, uint16_t width, uint16_t height,
                uint8_t mirror) {
    int32_t sw, sh;
    if (width == 0 || height == 0 || !HasPixels(source, sw, sh)) return;
    try {
        std::vector<int32_t> columns, rows;
        if (!BuildScaleTables(sw, sh, width, height, mirror & 1, mirror & 2, columns, rows)) return;
        TMemoryStream copy;
        const TMemoryStream& src = Unaliased(source, destination, copy);
        if (!SizeLikeSource(src, width, height, destination)) return;
        CopyThroughTables(src.Memory() + kHeader, destination.Memory() + kHeader, width, height, columns, rows);
    } catch (...) {
    }
}

void PrepareScaleTables24(uint16_t sourceWidth, uint16_t sourceHeight, uint16_t width, uint16_t height, bool flip,
                          const TMemoryStream& source, TMemoryStream& destination, std::vector<int32_t>& columnTable,
                          std::vector<int32_t>& rowTable) {
    columnTable.clear();
    rowTable.clear();
    int32_t w, h;
    if (sourceWidth == 0 || sourceHeight == 0 || width == 0 || height == 0 || !HasPixels(source, w, h)) return;
    try {
        std::vector<int32_t> columns, rows;
        if (!BuildScaleTables(sourceWidth, sourceHeight, width, height, false, flip, columns, rows) ||
            !SizeLikeSource(source, width, height, destination))
            return;
        columnTable.swap(columns);
        rowTable.swap(rows);
    } catch (...) {
    }
}

void ScaleRows24(const TMemoryStream& source, TMemoryStream& destination, const std::vector<int32_t>& columnTable,
                 const std::vector<int32_t>& rowTable) {
    int32_t sw, sh, dw, dh;
    if (!HasPixels(source, sw, sh) || !HasPixels(destination, dw, dh)) return;
    const auto cw = static_cast<size_t>(dw), ch = static_cast<size_t>(dh);
    if (columnTable.size() < cw || rowTable.size() < ch) return;
    // Tables made for another size must not reach past the source's pixels.
    const auto [cmin, cmax] = std::minmax_element(columnTable.begin(), columnTable.begin() + dw);
    const auto [rmin, rmax] = std::minmax_element(rowTable.begin(), rowTable.begin() + dh);
    if (*cmin < 0 || *rmin < 0 || int64_t{*cmax} + *rmax + 3 > 3 * int64_t{sw} * sh) return;
    try {
        TMemoryStream copy;
        const TMemoryStream& src = Unaliased(source, destination, copy);
        CopyThroughTables(src.Memory() + kHeader, destination.Memory() + kHeader, cw, ch, columnTable, rowTable);
    } catch (...) {
    }
}
