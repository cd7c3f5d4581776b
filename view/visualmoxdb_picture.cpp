// Turning the composed BMP24 image into the picture that the control paints.
#include <QPaintEvent>
#include <QPainter>

#include <cstring>
#include <vector>

#include "view/visualmoxdb.h"

namespace {

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

QImage BMP24ToImage(const uint8_t* data, size_t length) {
    if (data == nullptr || length < 54 || data[0] != 'B' || data[1] != 'M') return QImage();
    if (Le16(data + 28) != 24 || Le32(data + 30) != 0) return QImage();
    const int64_t width = static_cast<int32_t>(Le32(data + 18));
    const int64_t storedHeight = static_cast<int32_t>(Le32(data + 22));
    const int64_t offset = Le32(data + 10);
    const bool topDown = storedHeight < 0;
    const int64_t height = topDown ? -storedHeight : storedHeight;
    if (width <= 0 || height <= 0 || width > INT32_MAX / 4 || offset < 54) return QImage();

    // Rows are either 3 x width bytes (the engine's layout) or padded to 4 bytes (the standard
    // layout); the stream's length tells which.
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

    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_BGR888);
    if (image.isNull()) return image;
    const uint8_t* pixels = data + offset;
    for (int64_t row = 0; row < height; ++row) {
        const int64_t stored = topDown ? row : height - 1 - row;
        std::memcpy(image.scanLine(static_cast<int>(row)), pixels + stored * stride, static_cast<size_t>(tight));
    }
    return image;
}

bool TVISUALMOXDB::LoadPicture(TStream& bmp) {
    const int64_t size = bmp.GetSize();
    if (size < 54) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    bmp.SetPosition(0);
    if (bmp.Read(bytes.data(), size) != size) return false;
    QImage image = BMP24ToImage(bytes.data(), bytes.size());
    if (image.isNull()) return false;
    Picture = std::move(image);
    update();
    return true;
}

void TVISUALMOXDB::LoadPictureStream() {
    PictureStream->SetPosition(0);
    Picture = BMP24ToImage(PictureStream->Memory(), static_cast<size_t>(PictureStream->GetSize()));
    update();
    repaint();
}

void TVISUALMOXDB::paintEvent(QPaintEvent* event) {
    if (Picture.isNull()) return;
    QPainter painter(this);
    painter.drawImage(event->rect().topLeft(), Picture, event->rect());
}
