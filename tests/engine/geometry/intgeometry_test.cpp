/*
 * Tests the integer and double geometry helpers: stepping, ranges, rounding, byte clamping, angle
 * normalisation, degree trigonometry, distances, quadrants, angles between integer points and
 * points at an angle. Most cases probe the int32 limits, saturation and NaN or infinite input.
 */
#include "engine/geometry/intgeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The int32 limits, used to probe saturation at the edges.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// A value moves one step towards zero and 0 stays 0; a range is inclusive and empty when its low
// end is above its high end.
TEST(IntGeometry, StepsAndRanges) {
    for (auto [in, out] : {std::pair{-5, -4}, {5, 4}, {0, 0}, {kMin, kMin + 1}, {kMax, kMax - 1}}) {
        int32_t v = in;
        StepTowardsZero(v);
        EXPECT_EQ(v, out) << in;
    }
    EXPECT_TRUE(InRangeInt(5, 5, 5));
    EXPECT_TRUE(InRangeInt(kMin, kMin, kMax));
    for (int32_t v : {4, 5, 6, kMin, kMax}) EXPECT_FALSE(InRangeInt(v, 6, 5)) << v;
}

// The magnitude is rounded up and the sign kept, results saturate at the int32 limits, and NaN
// gives 0.
TEST(IntGeometry, Rounding) {
    const struct {
        double in;
        int32_t out;
    } away[] = {{3.0, 3}, {0.1, 1}, {-0.1, -1}, {2.1, 3}, {-2.1, -3}, {-0.0, 0}, {1e300, kMax},
                {-1e300, kMin}, {2147483647.5, kMax}, {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& c : away) EXPECT_EQ(RoundAwayFromZero(c.in), c.out) << c.in;

    // Halves go to the even byte (2.5 to 2, 3.5 to 4, 254.5 to 254), and results are clamped to
    // 0..255 with NaN giving 0.
    const struct {
        float in;
        uint8_t out;
    } bytes[] = {{255.7f, 255}, {-3.0f, 0}, {2.5f, 2}, {3.5f, 4}, {254.5f, 254}, {0.49f, 0},
                 {1e30f, 255}, {-INFINITY, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : bytes) EXPECT_EQ(ClampToByte(c.in), c.out) << c.in;
}

// Every finite value lands in [0, 360) without a negative zero, and non-finite input gives NaN.
TEST(IntGeometry, NormaliseAngleEndsForEveryValue) {
    const struct {
        double in, out;
    } cases[] = {
        {0, 0},       {360, 0},         {-90, 270},   {720.5, 0.5}, {-720.5, 359.5},
        {359.75, 359.75}, {-1e-300, 0},  {-720, 0},    {-1e300, 0},  {1e20, std::fmod(1e20, 360.0)},
    };
    for (const auto& c : cases) {
        double a = c.in;
        NormaliseAngle(a);
        EXPECT_EQ(a, c.out) << c.in;
        EXPECT_FALSE(std::signbit(a)) << c.in;
        EXPECT_TRUE(a >= 0 && a < 360) << c.in;
    }
    for (double v : {double(INFINITY), -double(INFINITY), std::numeric_limits<double>::quiet_NaN()}) {
        NormaliseAngle(v);
        EXPECT_TRUE(std::isnan(v));
    }
}

// Only 180 and 360 are snapped to an exact zero sine, so 540 is not. ArcCosDegrees folds values
// beyond ±1 the same way as the extended version: 1.5 gives 60 and -3 gives 90.
TEST(IntGeometry, Trigonometry) {
    EXPECT_EQ(SinDegrees(180), 0.0);
    EXPECT_EQ(SinDegrees(360), 0.0);
    EXPECT_NE(SinDegrees(540), 0.0);
    EXPECT_EQ(CosDegrees(90), 0.0);
    EXPECT_EQ(CosDegrees(270), 0.0);
    EXPECT_EQ(SinDegrees(90), 1.0);
    EXPECT_EQ(CosDegrees(180), -1.0);
    EXPECT_NEAR(SinDegrees(30), 0.5, 1e-15);
    EXPECT_NEAR(CosDegrees(-60), 0.5, 1e-15);

    EXPECT_EQ(ArcCosDegrees(1), 0.0);
    EXPECT_EQ(ArcCosDegrees(-1), 180.0);
    EXPECT_NEAR(ArcCosDegrees(0.5), 60, 1e-12);
    EXPECT_NEAR(ArcCosDegrees(1.5), 60, 1e-12);
    EXPECT_NEAR(ArcCosDegrees(-1.5), 120, 1e-12);
    EXPECT_EQ(ArcCosDegrees(2), 90.0);
    EXPECT_EQ(ArcCosDegrees(-3), 90.0);
}

TEST(IntGeometry, DistancesAndQuadrants) {
    EXPECT_EQ(DistanceIntPoints(1, 2, 4, 6), 5.0);
    EXPECT_EQ(DistanceIntPoints(3, 3, 3, 3), 0.0);
    // Differences of 2^32 - 1 square beyond 64-bit integers.
    EXPECT_DOUBLE_EQ(DistanceIntPoints(kMin, kMin, kMax, kMax), std::sqrt(2.0) * 4294967295.0);

    // A point on the positive x axis counts as quadrant 1, on the positive y axis as 2, and so on
    // counterclockwise; the origin is quadrant 1.
    const struct {
        int32_t x, y, q;
    } quadrants[] = {{1, 1, 1}, {-1, 1, 2}, {-1, -1, 3}, {1, -1, 4}, {5, 0, 1},
                     {0, 5, 2}, {-5, 0, 3}, {0, -5, 4}, {0, 0, 1}};
    for (const auto& c : quadrants) EXPECT_EQ(QuadrantOfIntPoint(0, 0, c.x, c.y), c.q) << c.x << "," << c.y;
    EXPECT_EQ(QuadrantOfIntPoint(kMax, kMax, kMin, kMin), 3);
}

// Axis directions are exact, and a point's angle to itself is 0.
TEST(IntGeometry, AngleBetweenPoints) {
    const struct {
        int32_t x, y;
        double angle;
        bool exact;
    } cases[] = {{1, 1, 45, false}, {-1, 1, 135, false}, {-1, -1, 225, false}, {1, -1, 315, false},
                 {3, 1, std::atan2(1.0, 3.0) * 180 / M_PI, false},
                 {5, 0, 0, true},   {-5, 0, 180, true},  {0, 5, 90, true},     {0, -5, 270, true},
                 {0, 0, 0, true}};
    for (const auto& c : cases) {
        const double a = AngleBetweenIntPoints(0, 0, c.x, c.y);
        if (c.exact)
            EXPECT_EQ(a, c.angle) << c.x << "," << c.y;
        else
            EXPECT_NEAR(a, c.angle, 1e-12) << c.x << "," << c.y;
    }
    // Far apart corners: the squares are summed without overflow.
    EXPECT_NEAR(AngleBetweenIntPoints(kMin, kMin, kMax, kMax), 45, 1e-9);
    EXPECT_NEAR(AngleBetweenIntPoints(kMax, kMin, kMin, kMax), 135, 1e-9);
}

// With radius 1 at 30 degrees the offsets are 0.866 and 0.5. With away false they land at 11,10;
// with away true both round outwards, giving 11,11. Angles of -90 and 450 act as 270 and 90.
TEST(IntGeometry, PointAtAngle) {
    const struct {
        bool away;
        double angle, radius;
        int32_t x, y;
    } cases[] = {
        {false, 90, 5, 10, 15}, {true, 90, 5, 10, 15}, {false, -90, 5, 10, 5}, {true, 450, 5, 10, 15},
        {false, 45, 1, 11, 11}, {true, 45, 1, 11, 11}, {false, 30, 1, 11, 10}, {true, 30, 1, 11, 11},
        {false, 180, 2, 8, 10}, {true, 210, 1, 9, 9},  {false, 0, 0, 10, 10},  {true, 0, 0, 10, 10},
    };
    for (const auto& c : cases) {
        int32_t x = -1, y = -1;
        PointAtAngle(10, 10, x, y, c.away, c.angle, c.radius);
        EXPECT_EQ(x, c.x) << c.angle << " " << c.radius << " " << c.away;
        EXPECT_EQ(y, c.y) << c.angle << " " << c.radius << " " << c.away;
    }
    // Results beyond 32 bits saturate; an angle or radius that is no number leaves the origin.
    int32_t x, y;
    PointAtAngle(kMax, kMin, x, y, false, 315, 1e12);
    EXPECT_EQ(x, kMax);
    EXPECT_EQ(y, kMin);
    PointAtAngle(0, 0, x, y, true, 45, 1e300);
    EXPECT_EQ(x, kMax);
    EXPECT_EQ(y, kMax);
    PointAtAngle(7, 8, x, y, false, INFINITY, 3);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
    PointAtAngle(7, 8, x, y, true, 0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
}

}  // namespace
