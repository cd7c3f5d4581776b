/*
 * Shows a picture loaded from a stream on the scroll area's viewport, and turns one-button mouse
 * gestures and wheel turns into calls of one handler with a word and four numbers. LoadFromStream
 * decodes the bytes and passes the picture to Loaded, whose callback stores it in SurfaceBitmap
 * and repaints. A press records the button and point, and the release compares against them to
 * choose a click or a drag.
 */
#include "components/advdrawingsurface.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cstdint>

#include "components/guicall.h"
#include "components/moxcomponents.h"
#include "platform/qt/bmp24image.h"

// Runs on the surface's thread when the queued picture is served. repaint paints at once rather
// than waiting for the queued update.
TADVDRAWINGSURFACE::TADVDRAWINGSURFACE(QWidget* owner)
    : QScrollArea(owner), Loaded(PictureLock, Changes, [this](const QImage& picture) {
          SurfaceBitmap = picture;
          viewport()->update();
          viewport()->repaint();
      }) {}

bool TADVDRAWINGSURFACE::LoadFromStream(TStream& stream) {
    QImage picture;
    try {
        TMemoryStream bytes;
        bytes.LoadFromStream(stream);  // from position 0
        picture = BMP24ToQImage(bytes);
        // The bytes are not a BMP24 image, so Qt tries its own formats. The length is capped to
        // int because fromData takes an int.
        if (picture.isNull())
            picture = QImage::fromData(reinterpret_cast<const uchar*>(bytes.Memory()),
                                       static_cast<int>(std::min<int64_t>(bytes.GetSize(), INT32_MAX)));
    } catch (const std::exception&) {
        return false;
    }
    if (picture.isNull()) return false;
    return ChangeLocked(PictureLock, Changes, false, [&] {
        Loaded.Set(std::move(picture));
        return true;
    });
}

void TADVDRAWINGSURFACE::mousePressEvent(QMouseEvent* event) {
    QScrollArea::mousePressEvent(event);
    switch (event->button()) {
        // Each press adds one character. The release reports only when exactly one is there, so
        // left and right together ("12") raise nothing.
        case Qt::LeftButton: Buttons += '1'; break;
        case Qt::RightButton: Buttons += '2'; break;
        case Qt::MiddleButton: Buttons += '3'; break;
        default: break;
    }
    const QPoint p = event->position().toPoint();
    DownX = p.x();
    DownY = p.y();
    // The control reports the gesture itself: its parent does not get the press too.
    event->accept();
}

void TADVDRAWINGSURFACE::mouseReleaseEvent(QMouseEvent* event) {
    QScrollArea::mouseReleaseEvent(event);
    event->accept();
    const std::string pressed = Buttons;
    // Cleared on every release, so after a two-button gesture the second release finds it empty
    // and stays silent too.
    Buttons.clear();
    const char* name = pressed == "1" ? "LEFT" : pressed == "2" ? "RIGHT" : pressed == "3" ? "MIDDLE" : nullptr;
    if (!name) return;
    const QPoint p = event->position().toPoint();
    if (p.x() == DownX && p.y() == DownY) Raise(std::string("MOUSE") + name + "CLICK", p.x(), p.y(), 0, 0);
    else Raise(std::string("MOUSE") + name + "DRAG", DownX, DownY, p.x(), p.y());
}

void TADVDRAWINGSURFACE::wheelEvent(QWheelEvent* event) {
    QScrollArea::wheelEvent(event);
    if (!EVENIMENT) return;
    const QPoint angle = event->angleDelta();
    // The vertical delta is used first, and the horizontal one only when the vertical is zero. A
    // turn of 120 raises UP with WheelFactor 1 and DOWN with -1; a zero delta raises UP.
    const int32_t delta = static_cast<int16_t>(angle.y() != 0 ? angle.y() : angle.x());
    const QPoint p = event->position().toPoint();
    Raise(WheelFactor * delta < 0 ? "MOUSEWHEELDOWN" : "MOUSEWHEELUP", static_cast<int16_t>(p.x()),
          static_cast<int16_t>(p.y()), 0, 0);
}

void TADVDRAWINGSURFACE::paintEvent(QPaintEvent* event) {
    {
        // The painter closes at the end of this scope, before the base class paints the same
        // viewport.
        QPainter painter(viewport());
        painter.drawImage(0, 0, SurfaceBitmap);
    }
    QScrollArea::paintEvent(event);
}

void TADVDRAWINGSURFACE::Raise(const std::string& word, int32_t p1, int32_t p2, int32_t p3, int32_t p4) {
    if (!EVENIMENT) return;
    try {
        EVENIMENT(this, word, p1, p2, p3, p4);
    } catch (...) {
        // Nothing may escape into the event loop.
    }
}

namespace ADVDRAWINGSURFACE {
void Register() { moxcomponents::RegisterComponents(moxcomponents::MoxComponentsPage, {"TADVDRAWINGSURFACE"}); }
}  // namespace ADVDRAWINGSURFACE
