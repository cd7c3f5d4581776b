#include "engine/geometry/planegeometry.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/numtext.h"

namespace {

constexpr Extended kNaN = std::numeric_limits<Extended>::quiet_NaN();
constexpr size_t npos = std::string::npos;

TCOORDONATE NoPoint() { return {kNaN, kNaN}; }

bool IsFinitePoint(const TCOORDONATE& p) { return std::isfinite(p.X) && std::isfinite(p.Y); }

bool IsVertical(const TCOORDONATE& p, const TCOORDONATE& q) { return SameValueExt(p.X, q.X); }
bool IsHorizontal(const TCOORDONATE& p, const TCOORDONATE& q) { return SameValueExt(p.Y, q.Y); }

// Slope and offset of the line through P and Q; the caller has ruled out a vertical line.
Extended Slope(const TCOORDONATE& p, const TCOORDONATE& q) { return (p.Y - q.Y) / (p.X - q.X); }
Extended Offset(const TCOORDONATE& p, Extended m) { return p.Y - m * p.X; }

// FloatToStr's text written out without an exponent: 1.5E-7 becomes 0.00000015 and 1.5E20
// becomes 150000000000000000000, so that the digits around "." are the value's own.
std::string DecimalText(Extended x) {
    std::string s = FloatToStr(x);
    const size_t e = s.find('E');
    if (e == npos) return s;
    const long exponent = std::strtol(s.c_str() + e + 1, nullptr, 10);
    std::string sign, digits;
    for (size_t i = 0; i < e; ++i) {
        if (s[i] == '-')
            sign = "-";
        else if (s[i] != '.')
            digits += s[i];
    }
    // The mantissa has one digit before its point.
    if (exponent < 0) return sign + "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    const size_t whole = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= whole) return sign + digits + std::string(whole - digits.size(), '0');
    return sign + digits.substr(0, whole) + "." + digits.substr(whole);
}

// The text before the first ".", and the one after it (without the point); false without ".".
bool SplitAtPoint(const std::string& s, std::string& before, std::string& after) {
    const size_t dot = s.find('.');
    if (dot == npos) return false;
    before = s.substr(0, dot);
    after = s.substr(dot + 1);
    return true;
}

// The crossing of two lines; false when they have none or it is beyond the float range.
bool CrossLines(const TCOORDONATE& p1, const TCOORDONATE& q1, const TCOORDONATE& p2, const TCOORDONATE& q2,
                TCOORDONATE& crossing) {
    // Two equal points give no line; two vertical lines do not cross once.
    if (SamePoint(p1, q1) || SamePoint(p2, q2)) return false;
    const bool vertical1 = IsVertical(p1, q1), vertical2 = IsVertical(p2, q2);
    if (vertical1 && vertical2) return false;
    TCOORDONATE c;
    if (vertical1) {
        const Extended m2 = Slope(p2, q2);
        c = {p1.X, Offset(p2, m2) + m2 * p1.X};
    } else if (vertical2) {
        const Extended m1 = Slope(p1, q1);
        c = {p2.X, Offset(p1, m1) + m1 * p2.X};
    } else {
        const Extended m1 = Slope(p1, q1), m2 = Slope(p2, q2);
        if (m1 == m2) return false;
        const Extended c1 = Offset(p1, m1), c2 = Offset(p2, m2);
        c.X = (c2 - c1) / (m1 - m2);
        c.Y = c1 + m1 * c.X;
    }
    if (!IsFinitePoint(c)) return false;
    crossing = c;
    return true;
}

// |x - a| folded into [0, 180]: the shorter way round the circle.
Extended CircularDistance(Extended x, Extended a) {
    // fmod is exact, and leaves every difference of two normalised angles as it is.
    const Extended d = std::fmod(std::fabs(x - a), 360.0L);
    return d > 180 ? 360 - d : d;
}

// The integer part of a decimal text ("" is 0); false when it is no number.
bool ReadWholePart(const std::string& text, Extended& value) {
    if (text.empty()) {
        value = 0;
        return true;
    }
    return TryStrToFloat(text, value);
}

// Minutes or seconds from the digits after a ".": the fraction times 60, its whole part as
// two digits at least, and the digits of its own fraction for the next step.
bool SixtiethsOf(const std::string& fractionDigits, std::string& whole, std::string& nextFraction) {
    Extended fraction = 0;
    if (!fractionDigits.empty() && !TryStrToFloat("." + fractionDigits, fraction)) return false;
    const std::string text = DecimalText(fraction * 60);
    if (!SplitAtPoint(text, whole, nextFraction)) {
        whole = text;
        nextFraction.clear();
    }
    if (whole.empty()) whole = "00";
    if (whole.size() == 1) whole = "0" + whole;
    return true;
}

}  // namespace

// --- values -------------------------------------------------------------------------------

Extended MinExt(Extended a, Extended b) { return a > b ? b : a; }
Extended MaxExt(Extended a, Extended b) { return a >= b ? a : b; }

bool BetweenValues(Extended a, Extended b, Extended c) { return MinExt(b, c) <= a && a <= MaxExt(b, c); }

Extended HypotExt(Extended a, Extended b) { return std::hypot(a, b); }

int32_t CeilExt(Extended x) {
    if (std::isnan(x)) return 0;
    Extended r = std::nearbyint(x);
    if (x > r) r += 1;
    if (r >= static_cast<Extended>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (r <= static_cast<Extended>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

Extended RoundViaText(Extended x) {
    if (!std::isfinite(x)) return x;
    std::string before, after;
    // A whole text leaves only x's own fraction below its last digit: round that.
    if (!SplitAtPoint(DecimalText(x), before, after)) return std::round(x);
    Extended i = 0;
    if (!ReadWholePart(before, i)) return std::round(x);
    if (!after.empty() && after[0] >= '5') i += x < 0 ? -1 : 1;
    return i;
}

// Every 32-bit integer has an exact Extended, the same value its decimal text reads as.
Extended IntegerToExtendedViaText(int32_t value) { return static_cast<Extended>(value); }

void FloatToTextDecimals(std::string& text, int32_t decimals, Extended x) {
    const std::string s = DecimalText(x);
    std::string before, after;
    if (!SplitAtPoint(s, before, after)) {
        text = s;
        return;
    }
    text = before;
    if (decimals > 0) text += "." + after.substr(0, static_cast<size_t>(decimals));
}

// --- angles -------------------------------------------------------------------------------

void NormaliseAngleExt(Extended& angle) {
    if (std::isinf(angle)) {
        angle = kNaN;
        return;
    }
    // fmod is exact, so this equals adding or subtracting 360 turn by turn, which would never
    // end for angles too large for a turn to change them.
    if (std::fabs(angle) >= 360) {
        angle = std::fmod(angle, 360.0L);
        if (angle == 0) angle = 0;  // a whole number of turns gives +0, as the turns would
    }
    if (angle < 0) angle += 360;
    if (angle >= 360) angle -= 360;
}

Extended DirectionAngle(const TCOORDONATE& p, const TCOORDONATE& q) {
    if (IsHorizontal(p, q)) return q.X >= p.X ? 0 : 180;
    if (IsVertical(p, q)) return p.Y > q.Y ? 270 : 90;
    const Extended r = ArcCosDegreesExt(std::fabs(q.X - p.X) / DistanceExt(p, q));
    switch (QuadrantOfPoint(p, q)) {
        case 2: return 180 - r;
        case 3: return r + 180;
        case 4: return 360 - r;
        default: return r;
    }
}

int32_t QuadrantOfPoint(const TCOORDONATE& p, const TCOORDONATE& q) {
    if (IsVertical(p, q) || IsHorizontal(p, q)) return -1;
    if (q.X <= p.X) return q.Y <= p.Y ? 3 : 2;
    return q.Y <= p.Y ? 4 : 1;
}

Extended BisectAngles(Extended a, Extended b) {
    Extended middle = a >= b ? (a + b) / 2 : (a + b) / 2 + 180;
    NormaliseAngleExt(middle);
    return middle;
}

bool AngleWithinArc(bool flag, Extended x, Extended lo, Extended hi) {
    const bool within = lo <= hi ? BetweenValues(x, lo, hi) : (x > lo || x < hi);
    return flag ? within : !within;
}

bool AnglesParallel(Extended a, Extended b) {
    NormaliseAngleExt(a);
    NormaliseAngleExt(b);
    // Normalised angles lie less than a turn apart; 360 is the same direction seen across 0.
    const Extended d = std::fabs(a - b);
    return SameValueExt(d, 0) || SameValueExt(d, 180) || SameValueExt(d, 360);
}

int32_t CloserAngle(Extended a, Extended b, Extended c) {
    return CircularDistance(b, a) <= CircularDistance(c, a) ? 1 : 2;
}

// --- points -------------------------------------------------------------------------------

bool SamePoint(const TCOORDONATE& p, const TCOORDONATE& q) { return SameValueExt(p.X, q.X) && SameValueExt(p.Y, q.Y); }

Extended DistanceExt(const TCOORDONATE& p, const TCOORDONATE& q) { return HypotExt(p.X - q.X, p.Y - q.Y); }

TCOORDONATE Midpoint(const TCOORDONATE& p, const TCOORDONATE& q) { return {(p.X + q.X) * 0.5L, (p.Y + q.Y) * 0.5L}; }

TCOORDONATE NearerPoint(const TCOORDONATE& r, const TCOORDONATE& p1, const TCOORDONATE& p2) {
    return DistanceExt(r, p2) < DistanceExt(r, p1) ? p2 : p1;
}

TCOORDONATE PointFromAngleDistance(const TCOORDONATE& o, Extended angle, Extended distance) {
    const Extended d = distance;
    NormaliseAngleExt(angle);
    if (angle == 0) return {o.X + d, o.Y};
    if (angle == 180) return {o.X - d, o.Y};
    if (angle == 90) return {o.X, o.Y + d};
    if (angle == 270) return {o.X, o.Y - d};
    // The angle folded into the first quadrant, where the degree functions are exact on the axes.
    if (angle < 90) return {o.X + d * CosDegreesExt(angle), o.Y + d * SinDegreesExt(angle)};
    if (angle < 180) return {o.X - d * CosDegreesExt(180 - angle), o.Y + d * SinDegreesExt(180 - angle)};
    if (angle < 270) return {o.X - d * CosDegreesExt(angle - 180), o.Y - d * SinDegreesExt(angle - 180)};
    return {o.X + d * CosDegreesExt(360 - angle), o.Y - d * SinDegreesExt(360 - angle)};
}

void RotatePointAround(const TCOORDONATE& centre, TCOORDONATE& p, Extended angle) {
    Extended direction = angle + DirectionAngle(centre, p);
    NormaliseAngleExt(direction);
    p = PointFromAngleDistance(centre, direction, DistanceExt(centre, p));
}

// --- lines and segments -------------------------------------------------------------------

bool PointOnLine(const TCOORDONATE& p, const TCOORDONATE& q, const TCOORDONATE& r) {
    if (IsVertical(p, q)) return SameValueExt(r.X, p.X);
    // Straight above or below P there is no slope to compare: only P's own height is on the line.
    if (SameValueExt(r.X, p.X)) return SameValueExt(r.Y, p.Y);
    return SameValueExt((q.Y - p.Y) / (q.X - p.X), (r.Y - p.Y) / (r.X - p.X));
}

bool PointsCollinear(const TCOORDONATE& r, const TCOORDONATE& p, const TCOORDONATE& q, bool round) {
    if (IsHorizontal(p, q)) return SameValueExt(r.Y, p.Y);
    if (IsVertical(p, q)) return SameValueExt(r.X, p.X);
    const Extended m = Slope(p, q);
    const Extended y = m * r.X + Offset(p, m);
    if (SameValueExt(y, r.Y)) return true;
    return round && SameValueExt(RoundViaText(y), RoundViaText(r.Y));
}

bool PointOnSegment(const TCOORDONATE& r, const TCOORDONATE& p, const TCOORDONATE& q) {
    return PointsCollinear(r, p, q, false) && BetweenValues(r.X, p.X, q.X) && BetweenValues(r.Y, p.Y, q.Y);
}

bool PointAboveLine(const TCOORDONATE& r, const TCOORDONATE& p, const TCOORDONATE& q) {
    if (IsVertical(p, q)) return false;
    const Extended m = Slope(p, q);
    return r.Y > m * r.X + Offset(p, m);
}

bool PointOnOrLeftOfLine(const TCOORDONATE& r, const TCOORDONATE& p, const TCOORDONATE& q) {
    if (IsVertical(p, q)) return r.X <= p.X;
    const Extended m = Slope(p, q);
    if (m == 0) return SameValueExt(r.Y, p.Y);
    return r.X <= (r.Y - Offset(p, m)) / m;
}

TCOORDONATE FootOfPerpendicular(const TCOORDONATE& p, const TCOORDONATE& q, const TCOORDONATE& r) {
    // Two equal points give no line, only the point itself.
    if (SamePoint(p, q)) return p;
    if (PointOnLine(p, q, r)) return r;
    if (IsHorizontal(p, q)) return {r.X, p.Y};
    if (IsVertical(p, q)) return {p.X, r.Y};
    const Extended m = Slope(p, q), c = Offset(p, m);
    const Extended x = (r.X / m + r.Y - c) / (m + 1 / m);
    return {x, c + m * x};
}

Extended DistancePointToLine(const TCOORDONATE& r, const TCOORDONATE& p, const TCOORDONATE& q) {
    if (SamePoint(p, q)) return DistanceExt(r, p);
    if (IsVertical(p, q)) return std::fabs(r.X - p.X);
    const Extended m = Slope(p, q);
    return std::fabs(m * r.X - r.Y + Offset(p, m)) / std::sqrt(m * m + 1);
}

TCOORDONATE LinesIntersection(const TCOORDONATE& p1, const TCOORDONATE& q1, const TCOORDONATE& p2,
                              const TCOORDONATE& q2) {
    TCOORDONATE crossing;
    return CrossLines(p1, q1, p2, q2, crossing) ? crossing : NoPoint();
}

bool SegmentsParallel(const TCOORDONATE& p1, const TCOORDONATE& q1, const TCOORDONATE& p2,
                      const TCOORDONATE& q2) {
    return AnglesParallel(DirectionAngle(p1, q1), DirectionAngle(p2, q2));
}

bool SegmentsIntersection(const TCOORDONATE& p1, const TCOORDONATE& q1, const TCOORDONATE& p2,
                          const TCOORDONATE& q2, TCOORDONATE& i) {
    // A zero-length segment has no line of its own to cross: it is a point.
    const bool point1 = SamePoint(p1, q1), point2 = SamePoint(p2, q2);
    if (point1 || point2) {
        const bool meet = point1 ? PointOnSegment(p1, p2, q2) : PointOnSegment(p2, p1, q1);
        if (meet) i = point1 ? p1 : p2;
        return meet;
    }
    if (SegmentsParallel(p1, q1, p2, q2)) return false;
    TCOORDONATE crossing;
    if (!CrossLines(p1, q1, p2, q2, crossing)) return false;
    i = crossing;
    return (BetweenValues(i.X, p2.X, q2.X) && BetweenValues(i.Y, p2.Y, q2.Y)) ||
           (BetweenValues(i.X, p1.X, q1.X) && BetweenValues(i.Y, p1.Y, q1.Y));
}

void TranslateSegmentThroughPoint(const TCOORDONATE& p1, const TCOORDONATE& p2, const TCOORDONATE& t,
                                  TCOORDONATE& n1, TCOORDONATE& n2) {
    const TCOORDONATE f = FootOfPerpendicular(p1, p2, t);
    const Extended dx = t.X - f.X, dy = t.Y - f.Y;
    n1 = {p1.X + dx, p1.Y + dy};
    n2 = {p2.X + dx, p2.Y + dy};
}

void ParallelSegmentsAtDistance(const TCOORDONATE& p, const TCOORDONATE& q, int32_t distance,
                                TCOORDONATE& l1, TCOORDONATE& r1, TCOORDONATE& l2, TCOORDONATE& r2) {
    const Extended a = DirectionAngle(p, q);
    Extended left = a + 90, right = a - 90;
    if (left >= 360) left -= 360;
    if (right < 0) right += 360;
    const Extended d = distance;
    l1 = PointFromAngleDistance(p, left, d);
    l2 = PointFromAngleDistance(q, left, d);
    r1 = PointFromAngleDistance(p, right, d);
    r2 = PointFromAngleDistance(q, right, d);
}

void PerpendicularStep(TCOORDONATE& s, const TCOORDONATE& p, const TCOORDONATE& q, const TCOORDONATE& t,
                       Extended distance) {
    const Extended d = distance;
    if (IsHorizontal(p, q)) {
        s = {p.X, t.Y >= p.Y ? p.Y + d : p.Y - d};
        return;
    }
    if (IsVertical(p, q)) {
        s = {t.X >= p.X ? p.X + d : p.X - d, p.Y};
        return;
    }
    const int32_t quadrant = QuadrantOfPoint(p, q);
    const Extended g = DirectionAngle(p, q);
    const Extended up = quadrant == 1 || quadrant == 4 ? g + 90 : g - 90;
    s = PointFromAngleDistance(p, PointAboveLine(t, p, q) ? up : up + 180, d);
}

// --- circles ------------------------------------------------------------------------------

int32_t LineCircleRelation(const TCOORDONATE& p, const TCOORDONATE& q, const TCOORDONATE& centre,
                           Extended radius) {
    const Extended d = DistanceExt(centre, FootOfPerpendicular(p, q, centre));
    // A line given by one point meets the circle only when that point lies on it.
    if (SamePoint(p, q)) return SameValueExt(d, radius) ? 1 : 0;
    // A tangent computed with rounding lies a little inside or outside: both count as touching.
    if (SameValueExt(d, radius)) return 1;
    if (d < radius) return 2;
    return 0;
}

int32_t LineCircleIntersections(const TCOORDONATE& p, const TCOORDONATE& q, const TCOORDONATE& centre,
                                TCOORDONATE& i1, TCOORDONATE& i2, Extended radius) {
    const TCOORDONATE f = FootOfPerpendicular(p, q, centre);
    const int32_t relation = LineCircleRelation(p, q, centre, radius);
    if (relation == 1) i1 = f;
    if (relation == 2) {
        // A line through the centre leaves no direction to its foot: take the line's normal.
        const Extended g = SamePoint(centre, f) ? DirectionAngle(p, q) + 90 : DirectionAngle(centre, f);
        const Extended h = ArcCosDegreesExt(DistanceExt(centre, f) / radius);
        Extended first = g - h, second = g + h;
        NormaliseAngleExt(first);
        NormaliseAngleExt(second);
        i1 = PointFromAngleDistance(centre, first, radius);
        i2 = PointFromAngleDistance(centre, second, radius);
    }
    return relation;
}

int32_t LineCircleIntersectionsOffArc(const TCOORDONATE& p, const TCOORDONATE& q,
                                      const TCOORDONATE& centre, TCOORDONATE& i1, TCOORDONATE& i2,
                                      Extended a, Extended b, Extended radius) {
    TCOORDONATE meeting[2];
    const int32_t count = LineCircleIntersections(p, q, centre, meeting[0], meeting[1], radius);
    int32_t kept = 0;
    for (int32_t k = 0; k < count; ++k) {
        if (AngleWithinArc(true, DirectionAngle(centre, meeting[k]), a, b)) continue;
        (kept == 0 ? i1 : i2) = meeting[k];
        ++kept;
    }
    return kept;
}

TCOORDONATE CircleCentreFrom3Points(const TCOORDONATE& p, const TCOORDONATE& q, const TCOORDONATE& r) {
    // Through two points pass many circles, through three on one line none.
    if (SamePoint(p, q) || SamePoint(q, r) || SamePoint(p, r)) return NoPoint();
    const Extended pq = DirectionAngle(p, q), qr = DirectionAngle(q, r);
    if (AnglesParallel(pq, qr)) return NoPoint();
    const TCOORDONATE m1 = Midpoint(p, q), m2 = Midpoint(q, r);
    const TCOORDONATE e1 = PointFromAngleDistance(m1, pq + 90, 1000);
    const TCOORDONATE e2 = PointFromAngleDistance(m2, qr + 90, 1000);
    return LinesIntersection(m1, e1, m2, e2);
}

// --- texts --------------------------------------------------------------------------------

void FormatDegreesText(std::string& text, const std::string& degrees, int32_t style) {
    text.clear();
    if (degrees.empty() || style < 0 || style > 2) return;
    std::string source = degrees;
    // A number in exponent form is written out first, so that "." splits it where it should.
    Extended value = 0;
    if (source.find_first_of("Ee") != npos && TryStrToFloat(source, value)) source = DecimalText(value);
    std::string d, fraction;
    if (!SplitAtPoint(source, d, fraction)) {
        text = source + DegreeSign;
        return;
    }
    if (d.empty()) d = "0";
    std::string m, minuteFraction, s, secondFraction;
    if (!SixtiethsOf(fraction, m, minuteFraction) || !SixtiethsOf(minuteFraction, s, secondFraction)) return;
    text = d + DegreeSign;
    if (style == 0) return;
    if (style == 2 && s != "00") {
        text += m + "'" + s + "''";
        return;
    }
    if (m != "00") text += m + "'";
}

void AngleBetweenSegmentsText(std::string& text, const TCOORDONATE& p1, const TCOORDONATE& q1,
                              const TCOORDONATE& p2, const TCOORDONATE& q2, int32_t style) {
    text.clear();
    // A zero-length segment has no direction to measure from.
    if (SamePoint(p1, q1) || SamePoint(p2, q2)) return;
    if (SegmentsParallel(p1, q1, p2, q2)) {
        text = "SEGMENTE PARALELE!!!";
        return;
    }
    TCOORDONATE i;
    if (!CrossLines(p1, q1, p2, q2, i)) return;
    const Extended a1 = DirectionAngle(i, SamePoint(i, p1) ? q1 : p1);
    const Extended a2 = DirectionAngle(i, SamePoint(i, q2) ? p2 : q2);
    Extended angle = a2 - a1;
    if (angle < 0) angle += 360;
    FormatDegreesText(text, DecimalText(angle), style);
}
