/*
 * Converts a 24-bit BMP held in memory into an RGB888 QImage. Streams whose pixels do not start
 * right after the fixed header, or are compressed, are rejected.
 */
#include "components/bmp24image.h"

#include <cstdint>

#include "engine/images/bitmap24bit.h"

namespace {

constexpr uint64_t kMaxPixelBytes = 256ull << 20;

uint32_t U32At(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

QImage BMP24ToQImage(const TMemoryStream& image) {
    int32_t w = 0, h = 0;
    GetSizeBMP24(image, w, h);  // checks signature, 24 bits and that the unpadded rows fit
    if (w <= 0 || h <= 0) return QImage();
    const uint8_t* data = image.Memory();
    // Bytes 10 and 30 of a BMP header hold the pixel-data offset and the compression.
    if (U32At(data + 10) != static_cast<uint32_t>(BMP24HeaderSize) || U32At(data + 30) != 0) return QImage();
    const uint64_t row = 3 * static_cast<uint64_t>(w);
    // Rows are rounded up to 4 bytes: width 5 gives 15 bytes, padded to 16.
    const uint64_t padded = (row + 3) & ~uint64_t{3};
    if (row * static_cast<uint64_t>(h) > kMaxPixelBytes) return QImage();
    const uint64_t size = image.Bytes().size();
    // The padded layout is used only when the stream is long enough for it; otherwise rows are
    // read back to back.
    const uint64_t stride = size >= BMP24HeaderSize + padded * static_cast<uint64_t>(h) ? padded : row;
    QImage out(w, h, QImage::Format_RGB888);
    if (out.isNull()) return QImage();
    for (int32_t y = 0; y < h; ++y) {
        // BMP rows run bottom to top, so output row 0 reads the last stored row. Each pixel's blue
        // and red bytes are swapped.
        const uint8_t* src = data + BMP24HeaderSize + static_cast<uint64_t>(h - 1 - y) * stride;
        uchar* dst = out.scanLine(y);
        for (int32_t x = 0; x < w; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    return out;
}
