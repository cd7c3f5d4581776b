#include "components/advimage.h"

#include <QMouseEvent>

#include "components/moxcomponents.h"

TADVIMAGE::TADVIMAGE(QWidget* owner) : QLabel(owner) {
    // Opaque: the control paints its whole area. Qt grabs the mouse on a press by itself.
    setAutoFillBackground(true);
}

void TADVIMAGE::mousePressEvent(QMouseEvent* event) {
    QLabel::mousePressEvent(event);
    const QPoint p = event->position().toPoint();
    Pressed = true;
    DownX = p.x();
    DownY = p.y();
    // The control reports the gesture itself: its parent does not get the press too.
    event->accept();
}

void TADVIMAGE::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    event->accept();
    if (!Pressed) return;
    // Cleared first: a second button released later raises nothing.
    Pressed = false;
    const QPoint p = event->position().toPoint();
    if (p.x() == DownX && p.y() == DownY) Raise("MOUSECLICK", p.x(), p.y());
    else Raise("MOUSEDRAG", (DownX - p.x()) * FactorX, (DownY - p.y()) * FactorY);
}

void TADVIMAGE::Raise(const std::string& word, int32_t param1, int32_t param2) {
    if (!EVENIMENT) return;
    try {
        EVENIMENT(this, word, param1, param2);
    } catch (...) {
        // Nothing may escape into the event loop.
    }
}

namespace advimage {
void Register() { moxcomponents::RegisterComponents(moxcomponents::MoxComponentsPage, {"TADVIMAGE"}); }
}  // namespace advimage
