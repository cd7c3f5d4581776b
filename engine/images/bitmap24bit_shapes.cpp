// Shapes on BMP24 images (filled triangles, circle outlines, the centre pixel) and sampling
// of an image stretched over a target of another size.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "engine/images/bitmap24bit.h"
#include "engine/geometry/intgeometry.h"

namespace {

// The nearest integer, halves to even, within 32 bits.
int32_t RoundToInt32(double v) {
    return static_cast<int32_t>(std::clamp(std::nearbyint(v), static_cast<double>(std::numeric_limits<int32_t>::min()),
                                           static_cast<double>(std::numeric_limits<int32_t>::max())));
}

// x at row y of the line through (x, y0) and (xc, yc), y0 != yc.
int32_t EdgeX(int32_t x, int32_t y0, int32_t xc, int32_t yc, int32_t y) {
    if (x == xc) return x;
    const double m = (static_cast<double>(y0) - yc) / (static_cast<double>(x) - xc);
    const double b = y0 - x * m;
    return RoundToInt32((y - b) / m);
}

// Sets the pixel when it lies inside a w x h image; coordinates may lie far beyond 32 bits.
void PlotClipped(TMemoryStream& image, int32_t w, int32_t h, int64_t x, int64_t y, const T24BITCULOARE& colour) {
    auto narrow = [](int64_t v) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                         std::numeric_limits<int32_t>::max()));
    };
    const int32_t px = narrow(x), py = narrow(y);
    if (InRangeInt(px, 0, w - 1) && InRangeInt(py, 0, h - 1)) SetPixel24(image, px, py, colour);
}

struct Span {
    int64_t lo, hi;
};

}  // namespace

void FillFlatTriangle24(int32_t xa, int32_t xb, int32_t y0, int32_t xc, int32_t yc, const T24BITCULOARE& colour,
                        TMemoryStream& image) {
    int32_t w, h;
    GetSizeBMP24(image, w, h);
    if (w <= 0 || h <= 0) return;
    if (y0 == yc) {
        // All three corners on one row: there is no slope to follow, only that row.
        DrawHLine24(std::min({xa, xb, xc}), y0, std::max({xa, xb, xc}), colour, image);
        return;
    }
    // Only the rows inside the image are visited, however tall the triangle.
    const int32_t top = std::min(std::max(y0, yc), h - 1);
    for (int32_t y = std::max(std::min(y0, yc), 0); y <= top; ++y)
        DrawHLine24(EdgeX(xa, y0, xc, yc, y), y, EdgeX(xb, y0, xc, yc, y), colour, image);
}

void FillTriangle24(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                    const T24BITCULOARE& colour, TMemoryStream& image) {
    const bool same12 = x1 == x2 && y1 == y2, same23 = x2 == x3 && y2 == y3, same31 = x3 == x1 && y3 == y1;
    if (same12 && same23) return SetPixel24(image, x1, y1, colour);
    if (same12 || same23) return DrawStraightLine24(x1, y1, x3, y3, colour, image);
    if (same31) return DrawStraightLine24(x1, y1, x2, y2, colour, image);
    auto slope = [x1, y1](int32_t x, int32_t y) {
        return (static_cast<double>(y) - y1) / (static_cast<double>(x) - x1);
    };
    if ((x1 == x2 && x2 == x3) || (y1 == y2 && y2 == y3) || (x2 != x1 && x3 != x1 && slope(x2, y2) == slope(x3, y3))) {
        DrawStraightLine24(x1, y1, x3, y3, colour, image);
        DrawStraightLine24(x1, y1, x2, y2, colour, image);
        return;
    }
    if (y2 == y1) return FillFlatTriangle24(x1, x2, y1, x3, y3, colour, image);
    if (y3 == y1) return FillFlatTriangle24(x1, x3, y1, x2, y2, colour, image);
    if (y3 == y2) return FillFlatTriangle24(x2, x3, y2, x1, y1, colour, image);
    // Split along the row of the middle corner m into two flat triangles towards a and b.
    auto between = [](int32_t v, int32_t p, int32_t q) { return (p < v && v < q) || (q < v && v < p); };
    struct Corner {
        int32_t x, y;
    } m{x3, y3}, a{x2, y2}, b{x1, y1};
    if (between(y1, y2, y3)) {
        m = {x1, y1}, a = {x2, y2}, b = {x3, y3};
    } else if (between(y2, y1, y3)) {
        m = {x2, y2}, a = {x1, y1}, b = {x3, y3};
    }
    const int32_t xs = a.x == b.x ? a.x : EdgeX(a.x, a.y, b.x, b.y, m.y);
    FillFlatTriangle24(m.x, xs, m.y, a.x, a.y, colour, image);
    FillFlatTriangle24(m.x, xs, m.y, b.x, b.y, colour, image);
}

void DrawCircle24(int32_t centreX, int32_t centreY, int32_t radius, const T24BITCULOARE& colour,
                  TMemoryStream& image) {
    int32_t w, h;
    GetSizeBMP24(image, w, h);
    if (w <= 0 || h <= 0) return;
    const int64_t r = radius;
    int64_t n = static_cast<int64_t>(std::nearbyint(static_cast<long double>(r) * 0.70710678119L));
    if (n >= r) n = r - 1;
    if (n < 0) return;
    // Step i puts pixels in the columns cx +- i and the rows cy +- i, so only the steps that
    // bring one of those into the image can draw: at most 2 (W + H) of them, whatever the radius.
    const int64_t cx = centreX, cy = centreY;
    std::array<Span, 4> spans{{{-cx, w - 1 - cx}, {cx - w + 1, cx}, {-cy, h - 1 - cy}, {cy - h + 1, cy}}};
    std::sort(spans.begin(), spans.end(), [](const Span& p, const Span& q) { return p.lo < q.lo; });
    int64_t next = 0;  // the first step not done yet
    for (const Span& s : spans) {
        for (int64_t i = std::max(s.lo, next); i <= std::min(s.hi, n); ++i) {
            const auto j = static_cast<int64_t>(
                std::nearbyint(std::sqrt(static_cast<long double>(r * r) - static_cast<long double>(i * i))));
            for (const auto& [dx, dy] : {std::pair{i, j}, {j, i}}) {
                PlotClipped(image, w, h, cx + dx, cy + dy, colour);
                PlotClipped(image, w, h, cx + dx, cy - dy, colour);
                PlotClipped(image, w, h, cx - dx, cy + dy, colour);
                PlotClipped(image, w, h, cx - dx, cy - dy, colour);
            }
        }
        next = std::max(next, std::min(s.hi, n) + 1);
    }
}

void SetCentrePixel24(TMemoryStream& image, const T24BITCULOARE& colour) {
    int32_t w, h;
    GetSizeBMP24(image, w, h);
    SetPixel24(image, w / 2, h / 2, colour);
}

T24BITCULOARE GetScaledPixel24(const TMemoryStream& source, int32_t mode, int32_t targetWidth, int32_t targetHeight,
                               int32_t x, int32_t y, const T24BITCULOARE& defaultColour) {
    int32_t w, h;
    GetSizeBMP24(source, w, h);
    if (mode != 1 || w <= 0 || h <= 0 || targetWidth < 1 || targetHeight < 1 || !InRangeInt(x, 0, targetWidth - 1) ||
        !InRangeInt(y, 0, targetHeight - 1))
        return defaultColour;
    auto sample = [](int32_t size, int32_t at, int32_t target) {
        const auto v = static_cast<int32_t>(std::trunc(static_cast<double>(size) * at / target));
        return std::min(v, size - 1);
    };
    return GetPixel24(source, sample(w, x, targetWidth), sample(h, y, targetHeight));
}
