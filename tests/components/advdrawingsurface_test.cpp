/*
 * Tests TADVDRAWINGSURFACE. Presses and releases on its viewport and turns of the wheel come back
 * through the EVENIMENT callback as a word and four integers. BMP streams load into the painted
 * bitmap from any thread, and the mouse events it reports stay off its parent. The fixture records
 * each event after checking its sender and shows the surface before each test. It maps viewport
 * points to window coordinates, since QTest and sendEvent deliver to the QWindow.
 */
#include "components/advdrawingsurface.h"

#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/images/bitmap24bit.h"
#include "tests/components/widgettest.h"

namespace {

class DrawingSurfaceTest : public ::testing::Test {
protected:
    DrawingSurfaceTest() {
        surface.resize(120, 100);
        surface.SetEVENIMENT(
            [this](QObject* sender, const std::string& word, int32_t p1, int32_t p2, int32_t p3, int32_t p4) {
                EXPECT_EQ(sender, &surface);
                events.push_back({word, {p1, p2, p3, p4}});
            });
    }
    void SetUp() override { ASSERT_TRUE(gwtest::ShowAndWait(surface)); }
    QWindow* Window() { return gwtest::WindowOf(surface); }
    QPoint At(QPoint p) { return gwtest::InWindow(*surface.viewport(), p); }
    void Press(QPoint p, Qt::MouseButton b) { QTest::mousePress(Window(), b, {}, At(p)); }
    void Release(QPoint p, Qt::MouseButton b) { QTest::mouseRelease(Window(), b, {}, At(p)); }
    // Built by hand with only a vertical angle delta: 120 is one notch up and -120 one notch down.
    // sendEvent delivers it at once, so the events vector is already filled when this returns.
    void Wheel(QPoint p, int delta) {
        const QPointF local = At(p);
        QWheelEvent wheel(local, Window()->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(Window(), &wheel);
    }

    TADVDRAWINGSURFACE surface;
    std::vector<gwtest::GestureEvent> events;
};

// A press and release of one button at the same point is a click, with the end pair zero. At
// different points it is a drag carrying both points, for example left from (10,20) to (30,40).
TEST_F(DrawingSurfaceTest, GesturesOfOneButtonAreReported) {
    Press({10, 20}, Qt::LeftButton);
    Release({30, 40}, Qt::LeftButton);
    Press({7, 8}, Qt::RightButton);
    Release({7, 8}, Qt::RightButton);
    Press({5, 6}, Qt::MiddleButton);
    Release({5, 6}, Qt::MiddleButton);
    Press({1, 2}, Qt::MiddleButton);
    Release({3, 4}, Qt::MiddleButton);
    EXPECT_EQ(events, (std::vector<gwtest::GestureEvent>{{"MOUSELEFTDRAG", {10, 20, 30, 40}},
                                                         {"MOUSERIGHTCLICK", {7, 8, 0, 0}},
                                                         {"MOUSEMIDDLECLICK", {5, 6, 0, 0}},
                                                         {"MOUSEMIDDLEDRAG", {1, 2, 3, 4}}}));
    events.clear();

    // Two buttons together, in any order, report nothing, and the next gesture starts afresh.
    Press({10, 10}, Qt::LeftButton);
    // A second button pressed while the first is held cancels the gesture, so neither release
    // reports anything.
    Press({10, 10}, Qt::RightButton);
    Release({10, 10}, Qt::RightButton);
    Release({10, 10}, Qt::LeftButton);
    EXPECT_TRUE(events.empty());
    // The left button is already up, so this release matches no press.
    Release({10, 10}, Qt::LeftButton);
    EXPECT_TRUE(events.empty()) << "a release without a press";
    Press({2, 3}, Qt::LeftButton);
    Release({2, 3}, Qt::LeftButton);
    EXPECT_EQ(events, (std::vector<gwtest::GestureEvent>{{"MOUSELEFTCLICK", {2, 3, 0, 0}}}));
}

TEST_F(DrawingSurfaceTest, TheWheelReportsItsDirection) {
    EXPECT_FALSE(surface.GetINVERTSW());
    Wheel({10, 20}, 120);
    Wheel({11, 21}, -120);
    // A zero delta is reported as up, not ignored.
    Wheel({12, 22}, 0);
    // Inverting swaps the words, so 120 now reports down.
    surface.SetINVERTSW(true);
    EXPECT_TRUE(surface.GetINVERTSW());
    Wheel({13, 23}, 120);
    Wheel({14, 24}, -120);
    EXPECT_EQ(events, (std::vector<gwtest::GestureEvent>{{"MOUSEWHEELUP", {10, 20, 0, 0}},
                                                         {"MOUSEWHEELDOWN", {11, 21, 0, 0}},
                                                         {"MOUSEWHEELUP", {12, 22, 0, 0}},
                                                         {"MOUSEWHEELDOWN", {13, 23, 0, 0}},
                                                         {"MOUSEWHEELUP", {14, 24, 0, 0}}}));
}

TEST_F(DrawingSurfaceTest, LoadsAPictureFromTheWholeStreamAndPaintsIt) {
    // 5 x 3, unpadded rows; the top row (row 2) starts with a red pixel.
    TMemoryStream bmp;
    ASSERT_TRUE(CreateBMP24(5, 3, bmp, false));
    // The bytes are blue, green, red: a green fill with one red pixel, as the shown colours below
    // confirm.
    FillBMP24(bmp, T24BITCULOARE{0x00, 0x80, 0x00});
    SetPixel24(bmp, 0, 2, T24BITCULOARE{0x00, 0x00, 0xFF});
    // The read position is left at the end, to show that loading starts from the stream's
    // beginning.
    bmp.Seek(0, TSeekOrigin::soEnd);
    ASSERT_TRUE(surface.LoadFromStream(bmp));
    EXPECT_EQ(surface.GetSurfaceBitmap().size(), QSize(5, 3));

    const QImage shown = surface.viewport()->grab().toImage();
    // BMP rows run bottom-up, so row 2 is the viewport's top row and pixel (0,2) shows at (0,0).
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(shown.pixelColor(4, 2), QColor(0, 128, 0));

    // From another thread: loaded at once, shown once the surface's thread serves events.
    FillBMP24(bmp, T24BITCULOARE{0x00, 0x00, 0xFF});
    bool loaded = false;
    std::thread([&] { loaded = surface.LoadFromStream(bmp); }).join();
    EXPECT_TRUE(loaded);
    QCoreApplication::processEvents();
    // The new all-red picture appears only after processEvents lets the surface repaint.
    EXPECT_EQ(surface.viewport()->grab().toImage().pixelColor(4, 2), QColor(255, 0, 0));

    TMemoryStream junk;
    // A BM signature followed by three bytes, with the header cut off, is refused.
    junk.Bytes() = {'B', 'M', 1, 2, 3};
    EXPECT_FALSE(surface.LoadFromStream(junk));
    EXPECT_EQ(surface.GetSurfaceBitmap().size(), QSize(5, 3)) << "the old picture stays";
}

// The control keeps the presses and releases it reports: its parent gets none of them.
TEST(DrawingSurfaceParent, TheParentGetsNoPressOrRelease) {
    gwtest::MouseRecorder parent;
    // Placed at (20,20) inside the parent, so parent and viewport coordinates differ.
    auto* surface = gwtest::PlaceIn<TADVDRAWINGSURFACE>(parent, QRect(20, 20, 120, 100));
    std::vector<gwtest::GestureEvent> events;
    surface->SetEVENIMENT([&](QObject*, const std::string& word, int32_t p1, int32_t p2, int32_t p3, int32_t p4) {
        events.push_back({word, {p1, p2, p3, p4}});
    });
    ASSERT_TRUE(gwtest::ShowAndWait(parent));
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        QTest::mousePress(gwtest::WindowOf(parent), b, {}, gwtest::InWindow(*surface->viewport(), {10, 20}));
        QTest::mouseRelease(gwtest::WindowOf(parent), b, {}, gwtest::InWindow(*surface->viewport(), {10, 20}));
    }
    // Each same-point press and release is a click, one per button, three in all.
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(parent.Presses, 0);
    EXPECT_EQ(parent.Releases, 0);
}

}  // namespace
