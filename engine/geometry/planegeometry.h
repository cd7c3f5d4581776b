#pragma once
// Plane geometry on extended floats: points, lines, segments, angles and circles, tolerant
// to rounding, with angles in degrees; and the degree texts of angles.
//
// Coordinates: x grows to the right, y upwards. Angles: degrees counter-clockwise from the
// direction of growing x (90 points to growing y); a normalised angle lies in [0, 360).
// Quadrants of Q as seen from P: 1 right and up, 2 left and up, 3 left and down, 4 right
// and down. "Equal" below means equal within 1e-9 (SameValueExt); "exact" means the plain
// values. A line through P and Q that is not vertical is y = m * x + c with
// m = (P.Y - Q.Y) / (P.X - Q.X) and c = P.Y - m * P.X. Decimal texts are FloatToStr's,
// written out without an exponent (1.5E-7 as 0.00000015) so that cutting at "." is sound.
//
// The degree trigonometry and SameValueExt come with engine/expressions.h.
#include <cstdint>
#include <string>

#include "engine/geometry/constype.h"
#include "engine/formulas/expressions.h"

// --- values -------------------------------------------------------------------------------

// b when a > b, else a.
Extended MinExt(Extended a, Extended b);
// a when a >= b, else b.
Extended MaxExt(Extended a, Extended b);
// min(b, c) <= a <= max(b, c), exact and inclusive.
bool BetweenValues(Extended a, Extended b, Extended c);
// The square root of a * a + b * b, without overflowing on the squares.
Extended HypotExt(Extended a, Extended b);
// The smallest integer not below x; beyond 32 bits the nearest 32-bit value, NaN gives 0.
int32_t CeilExt(Extended x);
// x rounded half away from zero as its decimal text shows it: the first digit after "."
// decides (so a value whose text reads 2.5 gives 3). A whole text gives x rounded.
Extended RoundViaText(Extended x);
// The same value as an extended float (exact for every 32-bit integer).
Extended IntegerToExtendedViaText(int32_t value);
// The decimal text of x cut (not rounded) to n decimals; no zeros are added, and n of 0 or
// below gives no "." at all.
void FloatToTextDecimals(std::string& text, int32_t decimals, Extended x);

// --- angles -------------------------------------------------------------------------------

// Into [0, 360) by whole turns, for every finite angle; an infinite one becomes NaN.
void NormaliseAngleExt(Extended& angle);
// The direction from P to Q; 0 for equal points. Axis directions are exact.
Extended DirectionAngle(const TCOORDONATE& p, const TCOORDONATE& q);
// The quadrant of Q as seen from P; -1 when their x or their y are equal.
int32_t QuadrantOfPoint(const TCOORDONATE& p, const TCOORDONATE& q);
// The middle of the arc that runs clockwise from a to b, normalised.
Extended BisectAngles(Extended a, Extended b);
// With lo <= hi: x within [lo, hi]; with lo > hi (an arc across 0): x > lo or x < hi, the
// bounds themselves outside. A false flag negates the answer.
bool AngleWithinArc(bool flag, Extended x, Extended lo, Extended hi);
// The two directions lie on one line: after normalising, equal or half a turn apart
// (359.9999999999 and 0 count as equal).
bool AnglesParallel(Extended a, Extended b);
// 1 when b is circularly at least as close to a as c is, else 2.
int32_t CloserAngle(Extended a, Extended b, Extended c);

// --- points -------------------------------------------------------------------------------

bool SamePoint(const TCOORDONATE& p, const TCOORDONATE& q);
Extended DistanceExt(const TCOORDONATE& p, const TCOORDONATE& q);
TCOORDONATE Midpoint(const TCOORDONATE& p, const TCOORDONATE& q);
// P2 when it lies strictly nearer to R than P1, else P1.
TCOORDONATE NearerPoint(const TCOORDONATE& r, const TCOORDONATE& p1, const TCOORDONATE& p2);
// The point at distance d from O in the direction of the angle; exact on the axes.
TCOORDONATE PointFromAngleDistance(const TCOORDONATE& o, Extended angle, Extended distance);
// Turns P counter-clockwise about C by the angle, keeping its distance to C.
void RotatePointAround(const TCOORDONATE& centre, TCOORDONATE& p, Extended angle);

// --- lines and segments -------------------------------------------------------------------

// R lies on the line through P and Q (slopes compared within 1e-9).
bool PointOnLine(const TCOORDONATE& p, const TCOORDONATE& q, const TCOORDONATE& r);
// R lies on the line through P and Q: its y equals the line's y at R.X, or, with round set,
// both round (RoundViaText) to the same integer.
bool PointsCollinear(const TCOORDONATE& r, const TCOORDONATE& p, const TCOORDONATE& q, bool round);
// On the line and within the coordinate ranges of the segment (bounds included, exact).
bool PointOnSegment(const TCOORDONATE& r, const TCOORDONATE& p, const TCOORDONATE& q);
// R.Y > m * R.X + c, strict; false for a vertical line, which has no above.
bool PointAboveLine(const TCOORDONATE& r, const TCOORDONATE& p, const TCOORDONATE& q);
// R lies on or to the left of the line: R.X is at most the line's x at the height of R.
// A horizontal line has no x at other heights: only its own points count.
bool PointOnOrLeftOfLine(const TCOORDONATE& r, const TCOORDONATE& p, const TCOORDONATE& q);
// The point of the line through P and Q nearest to R; P itself when P and Q are equal.
TCOORDONATE FootOfPerpendicular(const TCOORDONATE& p, const TCOORDONATE& q, const TCOORDONATE& r);
// The distance from R to the line through P and Q; to P itself when P and Q are equal.
Extended DistancePointToLine(const TCOORDONATE& r, const TCOORDONATE& p, const TCOORDONATE& q);
// Where the line P1 Q1 crosses the line P2 Q2. Lines without one crossing (parallel or the
// same, or given by two equal points) give a point whose coordinates are both NaN.
TCOORDONATE LinesIntersection(const TCOORDONATE& p1, const TCOORDONATE& q1, const TCOORDONATE& p2,
                              const TCOORDONATE& q2);
// The directions P1 to Q1 and P2 to Q2 lie on one line.
bool SegmentsParallel(const TCOORDONATE& p1, const TCOORDONATE& q1, const TCOORDONATE& p2,
                      const TCOORDONATE& q2);
// The lines of two segments that are not parallel cross within the coordinate ranges of the
// second segment or else of the first; I is the crossing. A zero-length segment meets the
// other one only at its own point, when that lies on the other segment. I is written only
// when true.
bool SegmentsIntersection(const TCOORDONATE& p1, const TCOORDONATE& q1, const TCOORDONATE& p2,
                          const TCOORDONATE& q2, TCOORDONATE& i);
// The segment moved so that its line passes through T.
void TranslateSegmentThroughPoint(const TCOORDONATE& p1, const TCOORDONATE& p2, const TCOORDONATE& t,
                                  TCOORDONATE& n1, TCOORDONATE& n2);
// The parallels to P Q at the distance: L1 L2 on its left, R1 R2 on its right.
void ParallelSegmentsAtDistance(const TCOORDONATE& p, const TCOORDONATE& q, int32_t distance,
                                TCOORDONATE& l1, TCOORDONATE& r1, TCOORDONATE& l2, TCOORDONATE& r2);
// The point at distance d from P on the perpendicular to the line P Q, on the side of T
// (a T on a sloped line goes with the lower side).
void PerpendicularStep(TCOORDONATE& s, const TCOORDONATE& p, const TCOORDONATE& q, const TCOORDONATE& t,
                       Extended distance);

// --- circles ------------------------------------------------------------------------------

// 0 when the line P Q passes the circle, 1 when it touches it (its distance to the centre
// equals the radius), 2 when it cuts it. Two equal points P and Q stand for that point only:
// 1 when it lies on the circle, else 0.
int32_t LineCircleRelation(const TCOORDONATE& p, const TCOORDONATE& q, const TCOORDONATE& centre,
                           Extended radius);
// The relation, and the meeting points: I1 for a tangent, I1 and I2 for a secant; nothing
// is written when the line passes the circle.
int32_t LineCircleIntersections(const TCOORDONATE& p, const TCOORDONATE& q, const TCOORDONATE& centre,
                                TCOORDONATE& i1, TCOORDONATE& i2, Extended radius);
// The meeting points whose direction from the centre lies outside the arc a to b, in I1
// then I2; the result is how many were kept.
int32_t LineCircleIntersectionsOffArc(const TCOORDONATE& p, const TCOORDONATE& q,
                                      const TCOORDONATE& centre, TCOORDONATE& i1, TCOORDONATE& i2,
                                      Extended a, Extended b, Extended radius);
// The centre of the circle through the three points; both coordinates NaN when there is no
// such circle (two equal points, or all three on one line).
TCOORDONATE CircleCentreFrom3Points(const TCOORDONATE& p, const TCOORDONATE& q, const TCOORDONATE& r);

// --- texts --------------------------------------------------------------------------------

// The degree sign of the texts below (Latin-1).
inline constexpr char DegreeSign = '\xB0';

// Decimal degrees as degrees, minutes and seconds (cut, not rounded). Style 0: 45°;
// style 1: 45°30' (minutes left out when 00); style 2: 45°30'15'' (seconds left out when
// 00). A text without "." gets the degree sign only. Empty for an empty text, another style,
// or a fraction that does not read as a number.
void FormatDegreesText(std::string& text, const std::string& degrees, int32_t style);
// "SEGMENTE PARALELE!!!" for parallel segments, else the angle from the first segment to the
// second as FormatDegreesText gives it. Empty when a segment has zero length.
void AngleBetweenSegmentsText(std::string& text, const TCOORDONATE& p1, const TCOORDONATE& q1,
                              const TCOORDONATE& p2, const TCOORDONATE& q2, int32_t style);
