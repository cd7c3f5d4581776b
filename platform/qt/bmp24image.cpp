#include "platform/qt/bmp24image.h"

#include <cstring>

namespace {

constexpr int64_t kHeaderSize = 54;

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

QImage BMP24ToQImage(const uint8_t* data, size_t length) {
    if (data == nullptr || length < static_cast<size_t>(kHeaderSize) || data[0] != 'B' || data[1] != 'M')
        return QImage();
    if (Le16(data + 28) != 24 || Le32(data + 30) != 0) return QImage();
    const int64_t width = static_cast<int32_t>(Le32(data + 18));
    const int64_t storedHeight = static_cast<int32_t>(Le32(data + 22));
    const int64_t offset = Le32(data + 10);
    const bool topDown = storedHeight < 0;
    const int64_t height = topDown ? -storedHeight : storedHeight;
    if (width <= 0 || height <= 0 || width > INT32_MAX / 4 || height > INT32_MAX || offset < kHeaderSize)
        return QImage();

    // Rows are either 3 x width bytes (the engine's own layout) or padded to 4 bytes (the
    // standard layout); the pixel bytes present tell which. Both products stay far below
    // 2^63 with the bounds above.
    const int64_t tight = 3 * width;
    const int64_t padded = (tight + 3) / 4 * 4;
    const int64_t available = static_cast<int64_t>(length) - offset;
    int64_t stride;
    if (available == tight * height)
        stride = tight;
    else if (available >= padded * height)
        stride = padded;
    else
        return QImage();

    // Blue, green, red in memory: the BMP's own byte order, so each row is one copy.
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_BGR888);
    if (image.isNull()) return image;
    const uint8_t* pixels = data + offset;
    for (int64_t row = 0; row < height; ++row) {
        const int64_t stored = topDown ? row : height - 1 - row;
        std::memcpy(image.scanLine(static_cast<int>(row)), pixels + stored * stride, static_cast<size_t>(tight));
    }
    return image;
}

QImage BMP24ToQImage(const TMemoryStream& image) {
    return BMP24ToQImage(image.Memory(), image.Bytes().size());
}
