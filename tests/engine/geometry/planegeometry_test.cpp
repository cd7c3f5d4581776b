/*
 * Tests the extended-precision plane geometry: value helpers, rounding through text, degree
 * formatting, angle normalisation, directions and quadrants, rotation, arcs, parallelism, point
 * and line relations, perpendicular feet and offsets, line and segment intersections, line and
 * circle relations, and circle centres. Functions that return a point mark "no point" with NaN in
 * both coordinates. Several functions with output parameters leave them unwritten when there is
 * nothing to report, which the tests check by seeding them with -7.
 */
#include "engine/geometry/planegeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr Extended kInf = std::numeric_limits<Extended>::infinity();
constexpr Extended kNaN = std::numeric_limits<Extended>::quiet_NaN();
const std::string kDeg(1, DegreeSign);

::testing::AssertionResult Near(const TCOORDONATE& got, Extended x, Extended y, Extended tol = 1e-12L) {
    if (std::fabs(got.X - x) <= tol && std::fabs(got.Y - y) <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << static_cast<double>(got.X) << ", " << static_cast<double>(got.Y)
                                         << ") is not (" << static_cast<double>(x) << ", " << static_cast<double>(y)
                                         << ")";
}

// The NaN pair returned when there is no point.
bool IsNoPoint(const TCOORDONATE& p) { return std::isnan(p.X) && std::isnan(p.Y); }

TEST(PlaneGeometry, Values) {
    EXPECT_EQ(MinExt(2, 1), 1);
    EXPECT_EQ(MaxExt(2, 1), 2);
    // The bound order does not matter, and both bounds are included.
    EXPECT_TRUE(BetweenValues(2, 3, 1));
    EXPECT_TRUE(BetweenValues(3, 3, 1));
    EXPECT_FALSE(BetweenValues(3.5L, 3, 1));
    EXPECT_EQ(HypotExt(3, 4), 5);
    // The squares would overflow; the distance does not.
    EXPECT_NEAR(static_cast<double>(HypotExt(3e3000L, 4e3000L) / 1e3000L), 5.0, 1e-15);

    // Rounds up, saturates at the int32 limits and gives 0 for NaN.
    const struct {
        Extended in;
        int32_t out;
    } ceil[] = {{2.5L, 3}, {3.0L, 3}, {-2.5L, -2}, {-0.1L, 0}, {0.1L, 1}, {1e20L, INT32_MAX}, {-1e20L, INT32_MIN},
                {kNaN, 0}};
    for (const auto& c : ceil) EXPECT_EQ(CeilExt(c.in), c.out) << static_cast<double>(c.in);
    EXPECT_EQ(IntegerToExtendedViaText(INT32_MIN), static_cast<Extended>(INT32_MIN));
}

TEST(PlaneGeometry, RoundViaText) {
    const struct {
        Extended in, out;
    } cases[] = {
        {0.7L, 1}, {-0.2L, 0}, {3.0L, 3}, {2.5L, 3}, {-2.5L, -3}, {-0.7L, -1}, {2.49L, 2},
        // The text decides: this value is written 2.5.
        {2.4999999999999999L, 3},
        // Exponent texts are read whole, not cut at their ".".
        {1.5e-7L, 0}, {-1.5e-7L, 0}, {1.5e20L, 1.5e20L},
        // A whole text of a value that is not whole still gives a whole number.
        {123456789012345.5L, 123456789012346.0L},
    };
    for (const auto& c : cases) EXPECT_EQ(RoundViaText(c.in), c.out) << static_cast<double>(c.in);
}

// Digits beyond n are cut, not rounded (-2.75 to one place is -2.7), a negative n acts as 0, and
// the text held before the call is replaced.
TEST(PlaneGeometry, FloatToTextDecimals) {
    const struct {
        Extended x;
        int32_t n;
        const char* out;
    } cases[] = {
        {3.14159L, 2, "3.14"}, {3.14159L, 0, "3"}, {5, 2, "5"}, {3.14159L, 9, "3.14159"}, {-2.75L, 1, "-2.7"},
        {3.14159L, -1, "3"}, {1.5e-7L, 2, "0.00"}, {1.5e-7L, 9, "0.00000015"}, {-1.5e20L, 2, "-150000000000000000000"},
    };
    for (const auto& c : cases) {
        std::string text = "old";
        FloatToTextDecimals(text, c.n, c.x);
        EXPECT_EQ(text, c.out) << static_cast<double>(c.x) << " " << c.n;
    }
}

TEST(PlaneGeometry, NormaliseAngleEndsForEveryValue) {
    const struct {
        Extended in, out;
    } cases[] = {{450, 90}, {-90, 270}, {360, 0}, {-360, 0}, {359.5L, 359.5L}, {-1e-30L, 0}, {7200.25L, 0.25L}};
    for (const auto& c : cases) {
        Extended a = c.in;
        NormaliseAngleExt(a);
        EXPECT_EQ(a, c.out) << static_cast<double>(c.in);
    }
    Extended turns = -720;
    NormaliseAngleExt(turns);
    EXPECT_FALSE(std::signbit(turns));
    // A turn no longer changes these values: stepping by turns would never end.
    for (Extended huge : {1e30L, -1e30L, 1e4000L, -1e4000L, std::numeric_limits<Extended>::max()}) {
        NormaliseAngleExt(huge);
        EXPECT_TRUE(huge >= 0 && huge < 360) << static_cast<double>(huge);
    }
    for (Extended bad : {kInf, -kInf, kNaN}) {
        NormaliseAngleExt(bad);
        EXPECT_TRUE(std::isnan(bad));
    }
}

// Angles run counterclockwise from the positive x axis, and a point seen from itself gives 0.
TEST(PlaneGeometry, DirectionsAndQuadrants) {
    EXPECT_NEAR(static_cast<double>(DirectionAngle({0, 0}, {1, 1})), 45.0, 1e-12);
    EXPECT_NEAR(static_cast<double>(DirectionAngle({0, 0}, {-1, 1})), 135.0, 1e-12);
    EXPECT_NEAR(static_cast<double>(DirectionAngle({0, 0}, {-1, -1})), 225.0, 1e-12);
    EXPECT_NEAR(static_cast<double>(DirectionAngle({0, 0}, {1, -1})), 315.0, 1e-12);
    EXPECT_EQ(DirectionAngle({0, 0}, {-1, 0}), 180);
    EXPECT_EQ(DirectionAngle({0, 0}, {0, -2}), 270);
    EXPECT_EQ(DirectionAngle({0, 0}, {0, 2}), 90);
    EXPECT_EQ(DirectionAngle({3, 4}, {3, 4}), 0);

    // A point on an axis, or within tolerance of one such as y = 1e-10, has no quadrant and gives
    // -1.
    EXPECT_EQ(QuadrantOfPoint({0, 0}, {0, 5}), -1);
    EXPECT_EQ(QuadrantOfPoint({0, 0}, {5, 1e-10L}), -1);
    EXPECT_EQ(QuadrantOfPoint({0, 0}, {1, 1}), 1);
    EXPECT_EQ(QuadrantOfPoint({0, 0}, {-1, 1}), 2);
    EXPECT_EQ(QuadrantOfPoint({0, 0}, {-1, -1}), 3);
    EXPECT_EQ(QuadrantOfPoint({0, 0}, {1, -1}), 4);
}

TEST(PlaneGeometry, PointsFromAnglesAndRotation) {
    // An angle of 450 acts as 90 and gives an exact (1, 3).
    const TCOORDONATE p = PointFromAngleDistance({1, 1}, 450, 2);
    EXPECT_EQ(p.X, 1);
    EXPECT_EQ(p.Y, 3);
    EXPECT_TRUE(Near(PointFromAngleDistance({0, 0}, -180, 2), -2, 0, 0));
    EXPECT_TRUE(Near(PointFromAngleDistance({0, 0}, 30, 2), std::sqrt(3.0L), 1));
    EXPECT_TRUE(Near(PointFromAngleDistance({0, 0}, 150, 2), -std::sqrt(3.0L), 1));
    EXPECT_TRUE(Near(PointFromAngleDistance({0, 0}, 210, 2), -std::sqrt(3.0L), -1));
    EXPECT_TRUE(Near(PointFromAngleDistance({0, 0}, 330, 2), std::sqrt(3.0L), -1));

    TCOORDONATE r{3, 1};
    // Rotation is counterclockwise about the first point, and the centre itself stays where it is.
    RotatePointAround({1, 1}, r, 90);
    EXPECT_TRUE(Near(r, 1, 3, 0));
    TCOORDONATE centre{2, 2};
    RotatePointAround({2, 2}, centre, 45);
    EXPECT_TRUE(Near(centre, 2, 2, 0));

    // Points 1e-10 apart count as the same; 0.1 apart they do not.
    EXPECT_TRUE(SamePoint({1, 1}, {1 + 1e-10L, 1 - 1e-10L}));
    EXPECT_FALSE(SamePoint({1, 1}, {1, 1.1L}));
    EXPECT_EQ(DistanceExt({1, 1}, {4, 5}), 5);
    EXPECT_TRUE(Near(Midpoint({1, 1}, {4, 6}), 2.5L, 3.5L, 0));
    EXPECT_TRUE(Near(NearerPoint({0, 0}, {1, 0}, {0, 1}), 1, 0, 0));  // a tie keeps the first
    EXPECT_TRUE(Near(NearerPoint({0, 0}, {2, 0}, {0, 1}), 0, 1, 0));
}

TEST(PlaneGeometry, Arcs) {
    EXPECT_TRUE(AngleWithinArc(true, 10, 350, 20));
    EXPECT_FALSE(AngleWithinArc(true, 350, 350, 20));
    EXPECT_FALSE(AngleWithinArc(true, 20, 350, 20));
    EXPECT_TRUE(AngleWithinArc(true, 20, 10, 20));
    EXPECT_FALSE(AngleWithinArc(false, 20, 10, 20));
    EXPECT_TRUE(AngleWithinArc(false, 180, 350, 20));

    // The bisector of the counterclockwise sweep from the second angle to the first: 0 to 90 gives
    // 45, while 90 round to 0 sweeps 270 and gives 90+135 = 225; 350 round to 300 gives 350+155 =
    // 505, that is 145.
    EXPECT_EQ(BisectAngles(90, 0), 45);
    EXPECT_EQ(BisectAngles(0, 90), 225);
    EXPECT_EQ(BisectAngles(350, 300), 325);
    EXPECT_EQ(BisectAngles(300, 350), 145);

    // The result names the argument, 1 or 2, whose direction is circularly nearer the first angle;
    // 350 and 10 are both 10 away from 0 and the tie goes to 1.
    EXPECT_EQ(CloserAngle(0, 350, 20), 1);
    EXPECT_EQ(CloserAngle(0, 20, 350), 2);
    EXPECT_EQ(CloserAngle(0, 10, 350), 1);
    // 550 is the direction 190, 170 away from 0: farther than 20.
    EXPECT_EQ(CloserAngle(0, 550, 20), 2);
    // -350 is the direction 10, nearer 0 than 20.
    EXPECT_EQ(CloserAngle(0, -350, 20), 1);
}

TEST(PlaneGeometry, AnglesParallel) {
    const struct {
        Extended a, b;
        bool parallel;
    } cases[] = {
        {10, 10, true}, {10, 190, true}, {190, 10, true}, {10, 10 + 5e-10L, true}, {-90, 90, true}, {450, 270, true},
        // The same direction on both sides of 0.
        {359.9999999999L, 0, true}, {0, 359.9999999999L, true}, {179.9999999999L, 0, true},
        {10, 11, false}, {0, 90, false}, {10, 10.00001L, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnglesParallel(c.a, c.b), c.parallel) << static_cast<double>(c.a) << " " << static_cast<double>(c.b);

    // Segments are compared by direction only, so reversed segments on different lines count too.
    EXPECT_TRUE(SegmentsParallel({0, 0}, {1, 0}, {5, 5}, {-3, 5}));
    EXPECT_TRUE(SegmentsParallel({0, 0}, {1, 1}, {3, 3}, {2, 2}));
    // Directions 0 and 359.9999999994: the same within the tolerance, across 0.
    ASSERT_GT(DirectionAngle({0, 5}, {1e6L, 5 - 1e-5L}), 359);
    EXPECT_TRUE(SegmentsParallel({0, 0}, {1e6L, 0}, {0, 5}, {1e6L, 5 - 1e-5L}));
    EXPECT_FALSE(SegmentsParallel({0, 0}, {1, 0}, {0, 0}, {1, 1}));
}

TEST(PlaneGeometry, PointsAndLines) {
    const TCOORDONATE o{0, 0}, d{1, 1};
    EXPECT_TRUE(PointOnLine(o, d, {2, 2}));
    EXPECT_TRUE(PointOnLine(o, d, {-1, -1}));
    EXPECT_FALSE(PointOnLine(o, d, {2, -2}));
    // The line's own point straight above or below P: only P itself is on it.
    EXPECT_TRUE(PointOnLine(o, d, o));
    EXPECT_FALSE(PointOnLine(o, d, {0, 5}));
    EXPECT_TRUE(PointOnLine({2, 0}, {2, 9}, {2, -4}));
    EXPECT_FALSE(PointOnLine({2, 0}, {2, 9}, {3, 0}));

    const TCOORDONATE p{0, 0}, q{1, 2};
    // With the flag true the tolerance is wide enough that 2.4 passes against the exact 2 of y =
    // 2x at x = 1, but 2.6 does not.
    EXPECT_TRUE(PointsCollinear({3, 6}, p, q, false));
    EXPECT_FALSE(PointsCollinear({1, 2.4L}, p, q, false));
    EXPECT_TRUE(PointsCollinear({1, 2.4L}, p, q, true));
    EXPECT_FALSE(PointsCollinear({1, 2.6L}, p, q, true));
    EXPECT_TRUE(PointsCollinear({7, 3}, {0, 3}, {1, 3}, false));
    EXPECT_TRUE(PointsCollinear({4, 7}, {4, 0}, {4, 1}, false));

    EXPECT_TRUE(PointOnSegment({1, 1}, {0, 0}, {2, 2}));
    EXPECT_TRUE(PointOnSegment({2, 2}, {0, 0}, {2, 2}));
    EXPECT_FALSE(PointOnSegment({3, 3}, {0, 0}, {2, 2}));

    // Strictly above counts: a point on the line is not above it.
    EXPECT_TRUE(PointAboveLine({0, 1}, o, d));
    EXPECT_FALSE(PointAboveLine({1, 1}, o, d));
    EXPECT_FALSE(PointAboveLine({0, 1}, {0, 0}, {0, 5}));  // a vertical line has no above

    // The point is compared with the line's x at the point's height, so points on the line count
    // and a vertical line at x 0 puts -1 on its left.
    EXPECT_TRUE(PointOnOrLeftOfLine({0, 1}, o, d));
    EXPECT_TRUE(PointOnOrLeftOfLine({1, 1}, o, d));
    EXPECT_FALSE(PointOnOrLeftOfLine({1, 0}, o, d));
    EXPECT_TRUE(PointOnOrLeftOfLine({-1, 3}, {0, 0}, {0, 5}));
    EXPECT_FALSE(PointOnOrLeftOfLine({1, 3}, {0, 0}, {0, 5}));
    // A horizontal line has no x at another height.
    EXPECT_TRUE(PointOnOrLeftOfLine({9, 2}, {0, 2}, {5, 2}));
    EXPECT_FALSE(PointOnOrLeftOfLine({-9, 3}, {0, 2}, {5, 2}));
    EXPECT_FALSE(PointOnOrLeftOfLine({-9, 1}, {2, 2}, {5, 2 + 1e-5L}));  // below a rising line: right of it
}

TEST(PlaneGeometry, FeetAndDistances) {
    // The foot on a line given by one point is that point.
    EXPECT_TRUE(Near(FootOfPerpendicular({0, 0}, {2, 2}, {2, 0}), 1, 1));
    EXPECT_TRUE(Near(FootOfPerpendicular({0, 0}, {2, 2}, {3, 3}), 3, 3, 0));
    EXPECT_TRUE(Near(FootOfPerpendicular({0, 1}, {5, 1}, {3, 7}), 3, 1, 0));
    EXPECT_TRUE(Near(FootOfPerpendicular({4, 0}, {4, 5}, {1, 7}), 4, 7, 0));
    EXPECT_TRUE(Near(FootOfPerpendicular({1, 1}, {1, 1}, {1, 7}), 1, 1, 0));
    EXPECT_TRUE(Near(FootOfPerpendicular({1, 1}, {1, 1}, {6, 2}), 1, 1, 0));

    EXPECT_EQ(DistancePointToLine({1, 1}, {0, 0}, {2, 2}), 0);
    EXPECT_NEAR(static_cast<double>(DistancePointToLine({0, 2}, {0, 0}, {2, 2})), std::sqrt(2.0), 1e-15);
    EXPECT_EQ(DistancePointToLine({1, 9}, {4, 0}, {4, 5}), 3);  // vertical line
    // For a line given by one point the distance is the plain distance: 3 and 4 give 5.
    EXPECT_EQ(DistancePointToLine({4, 5}, {1, 1}, {1, 1}), 5);  // the line is one point

    TCOORDONATE n1, n2;
    // The segment moves along its perpendicular until its line passes through T: moving
    // (0,0)-(2,2) through (0,2) shifts both ends by (-1, 1).
    TranslateSegmentThroughPoint({0, 0}, {2, 2}, {0, 2}, n1, n2);
    EXPECT_TRUE(Near(n1, -1, 1));
    EXPECT_TRUE(Near(n2, 1, 3));
    TranslateSegmentThroughPoint({1, 1}, {1, 1}, {4, 5}, n1, n2);  // a point moves onto T
    EXPECT_TRUE(Near(n1, 4, 5, 0));
    EXPECT_TRUE(Near(n2, 4, 5, 0));

    TCOORDONATE l1, r1, l2, r2;
    // The left copy lies 90 degrees counterclockwise of the heading from the first point to the
    // second, and the right copy lies on the other side.
    ParallelSegmentsAtDistance({0, 0}, {10, 0}, 2, l1, r1, l2, r2);
    EXPECT_TRUE(Near(l1, 0, 2, 0));
    EXPECT_TRUE(Near(l2, 10, 2, 0));
    EXPECT_TRUE(Near(r1, 0, -2, 0));
    EXPECT_TRUE(Near(r2, 10, -2, 0));
    ParallelSegmentsAtDistance({0, 0}, {0, -10}, 3, l1, r1, l2, r2);  // heading 270: left is 0
    EXPECT_TRUE(Near(l2, 3, -10, 0));
    EXPECT_TRUE(Near(r2, -3, -10, 0));
}

TEST(PlaneGeometry, PerpendicularStep) {
    const struct {
        TCOORDONATE p, q, t;
        Extended x, y;
    } cases[] = {
        {{0, 0}, {5, 0}, {2, 1}, 0, 2},   {{0, 0}, {5, 0}, {2, -1}, 0, -2},  {{0, 0}, {5, 0}, {2, 0}, 0, 2},
        {{0, 0}, {0, 5}, {1, 2}, 2, 0},   {{0, 0}, {0, 5}, {-1, 2}, -2, 0},
        {{0, 0}, {1, 1}, {0, 1}, -1, 1},  {{0, 0}, {1, 1}, {1, 0}, 1, -1},   {{0, 0}, {1, 1}, {2, 2}, 1, -1},
        {{0, 0}, {-1, -1}, {0, 1}, -1, 1}, {{0, 0}, {-1, 1}, {0, 1}, 1, 1},  {{0, 0}, {1, -1}, {0, -1}, -1, -1},
    };
    for (const auto& c : cases) {
        TCOORDONATE s;
        // d is √2 for diagonal steps so that each component is ±1, and 2 for steps along an axis.
        const Extended d = c.x != 0 && c.y != 0 ? std::sqrt(2.0L) : 2;
        PerpendicularStep(s, c.p, c.q, c.t, d);
        EXPECT_TRUE(Near(s, c.x, c.y)) << static_cast<double>(c.q.X) << "," << static_cast<double>(c.q.Y) << " T "
                                       << static_cast<double>(c.t.X) << "," << static_cast<double>(c.t.Y);
    }
}

TEST(PlaneGeometry, LinesIntersection) {
    // The vertical line may be given first or second.
    EXPECT_TRUE(Near(LinesIntersection({0, 0}, {2, 2}, {0, 2}, {2, 0}), 1, 1));
    EXPECT_TRUE(Near(LinesIntersection({3, 0}, {3, 1}, {0, 0}, {1, 2}), 3, 6));
    EXPECT_TRUE(Near(LinesIntersection({0, 0}, {1, 2}, {3, 0}, {3, 1}), 3, 6));
    // No single crossing: parallel, the same line, two verticals, a line given by one point.
    EXPECT_TRUE(IsNoPoint(LinesIntersection({0, 0}, {1, 1}, {0, 1}, {1, 2})));
    EXPECT_TRUE(IsNoPoint(LinesIntersection({0, 0}, {1, 1}, {2, 2}, {3, 3})));
    EXPECT_TRUE(IsNoPoint(LinesIntersection({0, 0}, {0, 1}, {2, 0}, {2, 1})));
    EXPECT_TRUE(IsNoPoint(LinesIntersection({1, 1}, {1, 1}, {2, 0}, {2, 1})));
    EXPECT_TRUE(IsNoPoint(LinesIntersection({0, 0}, {0, 1}, {1, 1}, {1, 1})));
}

TEST(PlaneGeometry, SegmentsIntersection) {
    // The seed -7,-7 shows whether a call wrote the point.
    TCOORDONATE i{-7, -7};
    EXPECT_TRUE(SegmentsIntersection({0, 0}, {1, 0}, {5, -1}, {5, 1}, i));
    EXPECT_TRUE(Near(i, 5, 0, 0));
    EXPECT_TRUE(SegmentsIntersection({5, -1}, {5, 1}, {0, 0}, {1, 0}, i));  // on the first segment
    EXPECT_TRUE(Near(i, 5, 0, 0));
    i = {-7, -7};
    EXPECT_FALSE(SegmentsIntersection({0, 0}, {1, 1}, {0, 1}, {1, 2}, i));
    EXPECT_TRUE(Near(i, -7, -7, 0));  // parallel: not written
    EXPECT_FALSE(SegmentsIntersection({0, 0}, {1, 1}, {3, 0}, {4, -1}, i));

    // A zero-length segment meets the other only at its own point.
    const struct {
        TCOORDONATE p1, q1, p2, q2;
        bool meet;
    } points[] = {
        {{5, 0}, {5, 0}, {5, -1}, {5, 1}, true},  {{4, 0}, {4, 0}, {5, -1}, {5, 1}, false},
        {{2, 0}, {2, 0}, {0, 0}, {4, 0}, true},   {{2, 1}, {2, 1}, {0, 0}, {4, 0}, false},
        {{0, 0}, {4, 4}, {1, 1}, {1, 1}, true},   {{0, 0}, {0, 4}, {1, 1}, {1, 1}, false},
        {{1, 1}, {1, 1}, {1, 1}, {1, 1}, true},
    };
    for (const auto& c : points) {
        i = {-7, -7};
        // Where a segment has zero length, the expected meeting point is that segment's own point.
        const TCOORDONATE at = SamePoint(c.p1, c.q1) ? c.p1 : c.p2;
        EXPECT_EQ(SegmentsIntersection(c.p1, c.q1, c.p2, c.q2, i), c.meet)
            << static_cast<double>(at.X) << "," << static_cast<double>(at.Y);
        const TCOORDONATE expected = c.meet ? at : TCOORDONATE{-7, -7};
        EXPECT_TRUE(Near(i, expected.X, expected.Y, 0));
    }
}

TEST(PlaneGeometry, LineCircleRelation) {
    const TCOORDONATE a{-5, 1}, b{5, 1}, o{0, 0};
    // 0 means no meeting point, 1 a tangent within about 5e-10, and 2 two points; a NaN radius
    // gives 0.
    EXPECT_EQ(LineCircleRelation(a, b, o, 1), 1);
    EXPECT_EQ(LineCircleRelation(a, b, o, 2), 2);
    EXPECT_EQ(LineCircleRelation(a, b, o, 0.5L), 0);
    EXPECT_EQ(LineCircleRelation(a, b, o, 1 + 5e-10L), 1);
    EXPECT_EQ(LineCircleRelation(a, b, o, 1 - 5e-10L), 1);
    EXPECT_EQ(LineCircleRelation(a, b, o, kNaN), 0);
    // A circle of radius 0 is touched by the lines through its centre only.
    EXPECT_EQ(LineCircleRelation({-5, 0}, {5, 0}, o, 0), 1);
    EXPECT_EQ(LineCircleRelation(a, b, o, 0), 0);
    // A line given by one point: it meets the circle only on it.
    EXPECT_EQ(LineCircleRelation({0, 0.5L}, {0, 0.5L}, o, 1), 0);
    EXPECT_EQ(LineCircleRelation({0, 1}, {0, 1}, o, 1), 1);
    EXPECT_EQ(LineCircleRelation({0, 3}, {0, 3}, o, 1), 0);

    // A tangent at 6.5 degrees, whose distance from the centre rounds a little above 1.
    const Extended t = 6.5L / 180 * 3.141592653589793238462643383279502884L;
    const TCOORDONATE touch{std::cos(t), std::sin(t)};
    const TCOORDONATE p{touch.X - 3 * std::sin(t), touch.Y + 3 * std::cos(t)};
    const TCOORDONATE q{touch.X + 2 * std::sin(t), touch.Y - 2 * std::cos(t)};
    // The computed distance must really exceed 1 here, or the case would not test the tolerance.
    ASSERT_GT(DistanceExt(o, FootOfPerpendicular(p, q, o)), 1);
    EXPECT_EQ(LineCircleRelation(p, q, o, 1), 1);
}

TEST(PlaneGeometry, LineCircleIntersections) {
    const TCOORDONATE o{0, 0};
    TCOORDONATE i1{-7, -7}, i2{-7, -7};
    // In these cases i1 is the meeting point lying towards the line's second given point.
    EXPECT_EQ(LineCircleIntersections({-5, 0.5L}, {5, 0.5L}, o, i1, i2, 1), 2);
    EXPECT_TRUE(Near(i1, std::sqrt(0.75L), 0.5L));
    EXPECT_TRUE(Near(i2, -std::sqrt(0.75L), 0.5L));

    i1 = i2 = {-7, -7};
    EXPECT_EQ(LineCircleIntersections({-5, 1}, {5, 1}, o, i1, i2, 1), 1);
    EXPECT_TRUE(Near(i1, 0, 1, 0));
    EXPECT_TRUE(Near(i2, -7, -7, 0));
    // Without meeting points the outputs keep their previous values.
    EXPECT_EQ(LineCircleIntersections({-5, 3}, {5, 3}, o, i1, i2, 1), 0);
    EXPECT_TRUE(Near(i1, 0, 1, 0));

    // Lines through the centre meet the circle along their own direction.
    EXPECT_EQ(LineCircleIntersections({-5, 0}, {5, 0}, o, i1, i2, 2), 2);
    EXPECT_TRUE(Near(i1, 2, 0));
    EXPECT_TRUE(Near(i2, -2, 0));
    EXPECT_EQ(LineCircleIntersections({-1, -1}, {3, 3}, o, i1, i2, 2), 2);
    EXPECT_TRUE(Near(i1, std::sqrt(2.0L), std::sqrt(2.0L)));
    EXPECT_TRUE(Near(i2, -std::sqrt(2.0L), -std::sqrt(2.0L)));
    i1 = {-7, -7};
    EXPECT_EQ(LineCircleIntersections({-5, 0}, {5, 0}, o, i1, i2, 0), 1);
    EXPECT_TRUE(Near(i1, 0, 0, 0));
    EXPECT_EQ(LineCircleIntersections({0, 1}, {0, 1}, o, i1, i2, 1), 1);
    EXPECT_TRUE(Near(i1, 0, 1, 0));

    // Meeting points at 30 and 150 degrees.
    const struct {
        Extended lo, hi;
        int32_t kept;
        Extended x1;
    } arcs[] = {{0, 90, 1, -std::sqrt(0.75L)}, {90, 180, 1, std::sqrt(0.75L)}, {200, 250, 2, std::sqrt(0.75L)},
                {340, 40, 1, -std::sqrt(0.75L)}, {0, 359, 0, -7}};
    for (const auto& c : arcs) {
        i1 = i2 = {-7, -7};
        EXPECT_EQ(LineCircleIntersectionsOffArc({-5, 0.5L}, {5, 0.5L}, o, i1, i2, c.lo, c.hi, 1), c.kept)
            << static_cast<double>(c.lo);
        EXPECT_NEAR(static_cast<double>(i1.X), static_cast<double>(c.x1), 1e-12) << static_cast<double>(c.lo);
        if (c.kept < 2) {
            EXPECT_TRUE(Near(i2, -7, -7, 0));
        }
    }
    // The last arc, 0..359, dropped both points, so i1 was not written.
    EXPECT_TRUE(Near(i1, -7, -7, 0));
    EXPECT_EQ(LineCircleIntersectionsOffArc({-5, 3}, {5, 3}, o, i1, i2, 0, 90, 1), 0);
}

TEST(PlaneGeometry, CircleCentreFrom3Points) {
    // Three points on the circle centred at the origin give that centre.
    EXPECT_TRUE(Near(CircleCentreFrom3Points({1, 0}, {0, 1}, {-1, 0}), 0, 0));
    EXPECT_TRUE(Near(CircleCentreFrom3Points({3, 2}, {1, 4}, {-1, 2}), 1, 2, 1e-10L));
    // No circle: three points on one line, or two of them equal.
    EXPECT_TRUE(IsNoPoint(CircleCentreFrom3Points({0, 0}, {1, 1}, {2, 2})));
    EXPECT_TRUE(IsNoPoint(CircleCentreFrom3Points({0, 0}, {1, 1}, {-3, -3})));
    EXPECT_TRUE(IsNoPoint(CircleCentreFrom3Points({0, 0}, {0, 0}, {2, 1})));
    EXPECT_TRUE(IsNoPoint(CircleCentreFrom3Points({0, 0}, {2, 1}, {0, 0})));
    EXPECT_TRUE(IsNoPoint(CircleCentreFrom3Points({4, 4}, {4, 4}, {4, 4})));
}

TEST(PlaneGeometry, FormatDegreesText) {
    const struct {
        const char* in;
        int32_t style;
        std::string out;
    } cases[] = {
        {"45.5", 2, "45" + kDeg + "30'"},
        {"45.5", 0, "45" + kDeg},
        {"45", 0, "45" + kDeg},
        {"45", 2, "45" + kDeg},
        {"10.2625", 2, "10" + kDeg + "15'45''"},
        {"10.2625", 1, "10" + kDeg + "15'"},
        {"10.0125", 2, "10" + kDeg + "00'45''"},
        {"10.0125", 1, "10" + kDeg},
        {"-3.75", 1, "-3" + kDeg + "45'"},
        {".5", 1, "0" + kDeg + "30'"},
        {"45.", 2, "45" + kDeg},
        // Exponent forms are written out before they are cut.
        {"1.5E1", 1, "15" + kDeg},
        {"2.0000001", 2, "2" + kDeg},
        // Nothing to write.
        {"", 1, ""},
        {"45.5", 3, ""},
        {"45.5", -1, ""},
        {"45.x", 1, ""},
    };
    for (const auto& c : cases) {
        std::string text = "old";
        FormatDegreesText(text, c.in, c.style);
        EXPECT_EQ(text, c.out) << c.in << " style " << c.style;
    }
}

TEST(PlaneGeometry, AngleBetweenSegmentsText) {
    std::string text;
    // Parallel segments give this fixed message instead of an angle.
    AngleBetweenSegmentsText(text, {0, 0}, {1, 1}, {0, 1}, {1, 2}, 2);
    EXPECT_EQ(text, "SEGMENTE PARALELE!!!");
    AngleBetweenSegmentsText(text, {0, 0}, {1, 0}, {3, 5}, {-3, 5}, 2);
    EXPECT_EQ(text, "SEGMENTE PARALELE!!!");

    // The angle is a counterclockwise sweep, so swapping the segments turns 90 into 270.
    AngleBetweenSegmentsText(text, {0, 0}, {1, 0}, {0, 0}, {0, 1}, 0);
    EXPECT_EQ(text, "90" + kDeg);
    AngleBetweenSegmentsText(text, {0, 0}, {0, 1}, {0, 0}, {1, 0}, 0);
    EXPECT_EQ(text, "270" + kDeg);
    // Crossing at (2, 0): from the direction 180 (to P1) to 90 (to Q2).
    AngleBetweenSegmentsText(text, {0, 0}, {4, 0}, {2, -1}, {2, 3}, 0);
    EXPECT_EQ(text, "270" + kDeg);
    AngleBetweenSegmentsText(text, {0, 0}, {1, 0}, {0, 0}, PointFromAngleDistance({0, 0}, 30.5L, 1), 2);
    EXPECT_EQ(text, "30" + kDeg + "30'");

    // A zero-length segment has no direction.
    text = "old";
    AngleBetweenSegmentsText(text, {1, 1}, {1, 1}, {0, 0}, {0, 1}, 0);
    EXPECT_EQ(text, "");
    text = "old";
    AngleBetweenSegmentsText(text, {0, 0}, {0, 1}, {2, 2}, {2, 2}, 0);
    EXPECT_EQ(text, "");
}

}  // namespace
