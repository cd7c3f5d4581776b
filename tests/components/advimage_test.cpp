/*
 * Tests TADVIMAGE. A left press and release at one point reports MOUSECLICK with the point; at two
 * points it reports MOUSEDRAG with the distance, and each axis is inverted by default. Stray
 * releases, a second button and a cleared callback report nothing, and the parent never sees the
 * presses.
 */
#include "components/advimage.h"

#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/components/widgettest.h"

namespace {

class AdvImageTest : public ::testing::Test {
protected:
    AdvImageTest() {
        image.resize(100, 80);
        image.SetEVENIMENT([this](QObject* sender, const std::string& word, int32_t p1, int32_t p2) {
            EXPECT_EQ(sender, &image);
            events.push_back({word, {p1, p2}});
        });
    }
    void SetUp() override { ASSERT_TRUE(gwtest::ShowAndWait(image)); }
    void Press(QPoint p, Qt::MouseButton b = Qt::LeftButton) { QTest::mousePress(gwtest::WindowOf(image), b, {}, p); }
    void Release(QPoint p, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mouseRelease(gwtest::WindowOf(image), b, {}, p);
    }

    TADVIMAGE image;
    std::vector<gwtest::GestureEvent> events;
};

TEST_F(AdvImageTest, ClicksAndDragsAreReportedWithTheirDistance) {
    EXPECT_TRUE(image.GetINVERTX());
    EXPECT_TRUE(image.GetINVERTY());
    EXPECT_FALSE(image.GetINVERTSW());

    Press({10, 20});
    Release({10, 20});
    Press({10, 20});
    Release({15, 18});
    image.SetINVERTX(false);
    EXPECT_FALSE(image.GetINVERTX());
    Press({10, 20});
    Release({15, 18});
    image.SetINVERTY(false);
    Press({10, 20});
    Release({15, 18});
    // An inverted axis measures start minus end, a normal one end minus start. From (10,20) to
    // (15,18), both inverted give (-5, 2), X normal gives (5, 2), and both normal give (5, -2).
    EXPECT_EQ(events,
              (std::vector<gwtest::GestureEvent>{
                  {"MOUSECLICK", {10, 20}}, {"MOUSEDRAG", {-5, 2}}, {"MOUSEDRAG", {5, 2}}, {"MOUSEDRAG", {5, -2}}}));
}

TEST_F(AdvImageTest, OnlyAReleaseAfterAPressCounts) {
    Release({3, 4});
    EXPECT_TRUE(events.empty());
    Press({3, 4}, Qt::LeftButton);
    // The right button pressed while the left is held yields no second event.
    Press({3, 4}, Qt::RightButton);
    Release({3, 4}, Qt::RightButton);
    Release({3, 4}, Qt::LeftButton);
    EXPECT_EQ(events, (std::vector<gwtest::GestureEvent>{{"MOUSECLICK", {3, 4}}}))
        << "the second release raises nothing";
    // With the callback cleared, a full click reports nothing and does not fail.
    image.SetEVENIMENT(nullptr);
    Press({1, 1});
    Release({1, 1});
    EXPECT_EQ(events.size(), 1u);
}

// The control keeps the presses and releases it reports: its parent gets none of them.
TEST(AdvImageParent, TheParentGetsNoPressOrRelease) {
    gwtest::MouseRecorder parent;
    auto* image = gwtest::PlaceIn<TADVIMAGE>(parent, QRect(20, 20, 100, 80));
    std::vector<gwtest::GestureEvent> events;
    image->SetEVENIMENT([&](QObject*, const std::string& word, int32_t p1, int32_t p2) {
        events.push_back({word, {p1, p2}});
    });
    ASSERT_TRUE(gwtest::ShowAndWait(parent));
    // Each button drags from (10,20) to (12,20), giving one event per button, two in all.
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton}) {
        QTest::mousePress(gwtest::WindowOf(parent), b, {}, gwtest::InWindow(*image, {10, 20}));
        QTest::mouseRelease(gwtest::WindowOf(parent), b, {}, gwtest::InWindow(*image, {12, 20}));
    }
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(parent.Presses, 0);
    EXPECT_EQ(parent.Releases, 0);
}

}  // namespace
