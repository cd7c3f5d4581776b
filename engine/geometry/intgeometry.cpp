#include "engine/geometry/intgeometry.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

constexpr long double kPi = 3.141592653589793238462643383279502884L;

// The division in double, the product at extended precision.
long double Radians(double degrees) { return static_cast<long double>(degrees / 180.0) * kPi; }

// The nearest 32-bit value of a whole number; NaN gives 0.
int32_t SaturateToInt32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

double AwayFromZero(double v) {
    const double t = std::trunc(v);
    if (t == v || std::isnan(v)) return v;
    return v > 0 ? t + 1 : t - 1;
}

// x0 plus a rounded offset; an offset that is not a number leaves x0.
int32_t Offset(int32_t x0, double offset, bool awayFromZero) {
    if (std::isnan(offset)) return x0;
    const double r = awayFromZero ? AwayFromZero(offset) : std::nearbyint(offset);
    return SaturateToInt32(static_cast<double>(x0) + r);
}

// dx^2 + dy^2 without overflow: exact below 2^64, which covers every pair of points whose
// squares fit 64-bit integers.
long double SquaredDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const long double dx = static_cast<long double>(static_cast<int64_t>(x2) - x1);
    const long double dy = static_cast<long double>(static_cast<int64_t>(y2) - y1);
    return dx * dx + dy * dy;
}

}  // namespace

void StepTowardsZero(int32_t& value) {
    if (value < 0)
        ++value;
    else if (value > 0)
        --value;
}

bool InRangeInt(int32_t value, int32_t low, int32_t high) { return low <= value && value <= high; }

int32_t RoundAwayFromZero(double value) { return SaturateToInt32(AwayFromZero(value)); }

uint8_t ClampToByte(float value) {
    if (value > 255.0f) return 255;
    if (!(value >= 0.0f)) return 0;
    return static_cast<uint8_t>(std::nearbyint(value));
}

void NormaliseAngle(double& angle) {
    if (std::isinf(angle)) {
        angle = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    // fmod is exact, so this equals adding or subtracting 360 turn by turn, which would never
    // end for angles too large for a turn to change them.
    if (std::fabs(angle) >= 360.0) {
        angle = std::fmod(angle, 360.0);
        if (angle == 0.0) angle = 0.0;  // a whole number of turns gives +0, as the turns would
    }
    if (angle < 0) angle += 360.0;
    if (angle >= 360.0) angle -= 360.0;
}

double SinDegrees(double angle) {
    if (angle == 180.0 || angle == 360.0) return 0.0;
    return static_cast<double>(std::sin(Radians(angle)));
}

double CosDegrees(double angle) {
    if (angle == 90.0 || angle == 270.0) return 0.0;
    return static_cast<double>(std::cos(Radians(angle)));
}

double ArcCosDegrees(double value) {
    if (value == 1.0) return 0.0;
    if (value == -1.0) return 180.0;
    const long double f = static_cast<long double>(value - std::trunc(value));
    return static_cast<double>(std::acos(f) * 180.0L / kPi);
}

double DistanceIntPoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return static_cast<double>(std::sqrt(SquaredDistance(x1, y1, x2, y2)));
}

int32_t QuadrantOfIntPoint(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (x2 > x1 && y2 >= y1) return 1;
    if (x2 <= x1 && y2 > y1) return 2;
    if (x2 < x1 && y2 <= y1) return 3;
    if (y2 < y1) return 4;
    return 1;  // equal points
}

double AngleBetweenIntPoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (y2 == y1) return x2 < x1 ? 180.0 : 0.0;
    if (x2 == x1) return y2 < y1 ? 270.0 : 90.0;
    const long double d = std::sqrt(SquaredDistance(x1, y1, x2, y2));
    const long double dx = std::fabs(static_cast<long double>(static_cast<int64_t>(x2) - x1));
    const double a = ArcCosDegrees(static_cast<double>(dx / d));
    switch (QuadrantOfIntPoint(x1, y1, x2, y2)) {
        case 1:
            return a;
        case 2:
            return 180.0 - a;
        case 3:
            return 180.0 + a;
        default:
            return 360.0 - a;
    }
}

void PointAtAngle(int32_t x0, int32_t y0, int32_t& x, int32_t& y, bool awayFromZero, double angle, double radius) {
    NormaliseAngle(angle);
    x = Offset(x0, CosDegrees(angle) * radius, awayFromZero);
    y = Offset(y0, SinDegrees(angle) * radius, awayFromZero);
}
