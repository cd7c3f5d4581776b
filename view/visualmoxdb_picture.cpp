// Turning the composed BMP24 image into the picture that the control paints.
#include <QPaintEvent>
#include <QPainter>

#include <vector>

#include "platform/qt/bmp24image.h"
#include "view/visualmoxdb.h"

// Reads the whole stream from its start into memory and converts it. A stream under 54 bytes, a
// short read or a failed conversion returns false and leaves Picture as it was.
bool TVISUALMOXDB::LoadPicture(TStream& bmp) {
    const int64_t size = bmp.GetSize();
    if (size < 54) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    bmp.SetPosition(0);
    if (bmp.Read(bytes.data(), size) != size) return false;
    QImage image = BMP24ToQImage(bytes.data(), bytes.size());
    if (image.isNull()) return false;
    Picture = std::move(image);
    update();
    return true;
}

void TVISUALMOXDB::LoadPictureStream() {
    PictureStream->SetPosition(0);
    Picture = BMP24ToQImage(*PictureStream);
    update();
    // repaint paints at once instead of waiting for the queued update.
    repaint();
}

void TVISUALMOXDB::paintEvent(QPaintEvent* event) {
    // A null Picture leaves the exposed area unpainted.
    if (Picture.isNull()) return;
    QPainter painter(this);
    // Copies the same rectangle out of Picture, so image pixels map one to one onto control
    // coordinates.
    painter.drawImage(event->rect().topLeft(), Picture, event->rect());
}
