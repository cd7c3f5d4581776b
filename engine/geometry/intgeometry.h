#pragma once
// Small geometry on integer points (pixel positions as separate x and y values) and the
// integer rounding and range helpers that the image routines share.
//
// Angles are degrees in doubles, counter-clockwise from the direction of growing x with y
// growing upwards: 0 points to growing x, 90 to growing y. A normalised angle lies in
// [0, 360). Quadrants of a point as seen from another are numbered 1 to 4 counter-clockwise,
// 1 being right and up. Comparisons are exact: there is no tolerance.
#include <cstdint>

// Negative values step up by one, positive ones down by one; 0 stays 0.
void StepTowardsZero(int32_t& value);
// low <= value <= high; an empty range (low > high) holds nothing.
bool InRangeInt(int32_t value, int32_t low, int32_t high);
// Whole values stay; others go to the next whole number away from zero (2.1 gives 3,
// -2.1 gives -3). Values beyond 32 bits give the nearest 32-bit value, NaN gives 0.
int32_t RoundAwayFromZero(double value);
// Above 255 gives 255, below 0 (and NaN) gives 0, otherwise the nearest integer, halves to even.
uint8_t ClampToByte(float value);
// Brings a finite angle into [0, 360); an infinite one becomes NaN, which no turn normalises.
void NormaliseAngle(double& angle);
// Exactly 0 at 180 and 360 (not at other multiples of 180, such as 540).
double SinDegrees(double angle);
// Exactly 0 at 90 and 270.
double CosDegrees(double angle);
// 1 gives 0 and -1 gives 180; any other value is folded into the domain by dropping its
// integer part (1.5 is taken as 0.5, -2 as 0), so the result is always 0 to 180.
double ArcCosDegrees(double value);
double DistanceIntPoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Quadrant of point 2 as seen from point 1. A point on an axis belongs to the quadrant that
// its direction opens (straight right 1, above 2, left 3, below 4); equal points give 1.
int32_t QuadrantOfIntPoint(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Direction from point 1 to point 2 in [0, 360); 0 for equal points. Axis directions are exact.
double AngleBetweenIntPoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The point at the given distance and direction from (x0, y0): offsets rounded away from zero
// when awayFromZero is set, else to the nearest with halves to even. Coordinates beyond 32
// bits give the nearest 32-bit value; an offset that is not a number counts as 0.
void PointAtAngle(int32_t x0, int32_t y0, int32_t& x, int32_t& y, bool awayFromZero, double angle, double radius);
