#pragma once
// TADVDRAWINGSURFACE: a scrolling surface that paints a picture of its own and reports mouse
// gestures per button and the wheel as one event with a word and four numbers:
//   MOUSELEFTCLICK / MOUSERIGHTCLICK / MOUSEMIDDLECLICK (X, Y, 0, 0): released where pressed,
//   MOUSELEFTDRAG / MOUSERIGHTDRAG / MOUSEMIDDLEDRAG (press X, press Y, X, Y): elsewhere,
//   MOUSEWHEELUP / MOUSEWHEELDOWN (X, Y, 0, 0): the sign of the wheel delta x WheelFactor.
// Only a gesture of one button counts: two buttons pressed together report nothing.
// Coordinates are those of the surface's viewport. No lock: it runs on the thread that
// delivers its events; LoadFromStream may come from any thread, and the surface's thread
// shows the picture as soon as it serves events (at once when loaded on that thread).
#include <QImage>
#include <QScrollArea>

#include <cstdint>
#include <functional>
#include <string>

#include "components/guicall.h"
#include "platform/classes.h"
#include "platform/syncobjs.h"

class TADVDRAWINGSURFACE : public QScrollArea {
public:
    using TEVENIMENT = std::function<void(QObject* SENDER, const std::string& EVENIMENTUL, int32_t PARAM1,
                                          int32_t PARAM2, int32_t PARAM3, int32_t PARAM4)>;

    explicit TADVDRAWINGSURFACE(QWidget* owner = nullptr);

    const TEVENIMENT& GetEVENIMENT() const { return EVENIMENT; }
    void SetEVENIMENT(TEVENIMENT handler) { EVENIMENT = std::move(handler); }
    // True swaps the two wheel words.
    bool GetINVERTSW() const { return WheelFactor == -1; }
    void SetINVERTSW(bool value) { WheelFactor = value ? -1 : 1; }

    // Loads the picture from the whole stream, whatever its position (a BMP24 image, or any
    // format Qt reads), and paints it at once. False, with the old picture kept, when the
    // bytes hold no picture.
    bool LoadFromStream(TStream& stream);
    // The picture shown. Surface's thread only.
    const QImage& GetSurfaceBitmap() const { return SurfaceBitmap; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Raise(const std::string& word, int32_t p1, int32_t p2, int32_t p3, int32_t p4);

    TEVENIMENT EVENIMENT;
    std::string Buttons;
    int32_t DownX = 0;
    int32_t DownY = 0;
    int32_t WheelFactor = 1;
    QImage SurfaceBitmap;
    // Hands loaded pictures to the surface's thread.
    TCriticalSection PictureLock;
    TWidgetChanges Changes{*this, PictureLock};
    TLatestPicture Loaded;
};

namespace ADVDRAWINGSURFACE {
// Puts TADVDRAWINGSURFACE on the component set's page.
void Register();
}  // namespace ADVDRAWINGSURFACE
