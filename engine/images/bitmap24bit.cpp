#include "engine/images/bitmap24bit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr size_t kHeader = BMP24HeaderSize;
// The file-size field is 32 bits wide: no image may be larger.
constexpr uint64_t kMaxFileSize = std::numeric_limits<uint32_t>::max();
// Pattern fills copy blocks of at most this many bytes (a multiple of 3 that stays in cache).
constexpr size_t kFillChunk = 3 * 4096;

uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void WriteU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void WriteU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Signature "BM" and 24 bits per pixel; width and height as stored (possibly negative).
bool ReadHeader(const std::vector<uint8_t>& b, int32_t& w, int32_t& h) {
    if (b.size() < kHeader || b[0] != 'B' || b[1] != 'M') return false;
    if ((b[28] | b[29] << 8) != 24) return false;
    w = static_cast<int32_t>(ReadU32(&b[18]));
    h = static_cast<int32_t>(ReadU32(&b[22]));
    return true;
}

// 54 + 3 * W * H for W, H >= 0; never overflows (below 1.4e19).
uint64_t UnpaddedSize(int64_t w, int64_t h) {
    return kHeader + 3 * static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
}

// A usable image: a good header, sizes not negative, and every pixel inside the stream.
bool ImageFields(const std::vector<uint8_t>& b, int32_t& w, int32_t& h) {
    if (!ReadHeader(b, w, h) || w < 0 || h < 0) return false;
    return b.size() >= UnpaddedSize(w, h);
}

// A drawable view of an image's pixels.
struct Pixels {
    uint8_t* px = nullptr;  // pixel (0, 0)
    int32_t w = 0;
    int32_t h = 0;
    size_t row = 0;  // bytes per row

    uint8_t* At(int32_t x, int32_t y) const {
        return px + static_cast<size_t>(y) * row + static_cast<size_t>(x) * 3;
    }
};

// False for a damaged image or one without pixels.
bool OpenPixels(TMemoryStream& image, Pixels& p) {
    std::vector<uint8_t>& b = image.Bytes();
    if (!ImageFields(b, p.w, p.h) || p.w == 0 || p.h == 0) return false;
    p.px = b.data() + kHeader;
    p.row = static_cast<size_t>(p.w) * 3;
    return true;
}

void WriteHeader(uint8_t* p, int32_t w, int32_t h, uint32_t fileSize) {
    std::memset(p, 0, kHeader);
    p[0] = 'B';
    p[1] = 'M';
    WriteU32(p + 2, fileSize);
    WriteU32(p + 10, static_cast<uint32_t>(kHeader));
    WriteU32(p + 14, 40);
    WriteU32(p + 18, static_cast<uint32_t>(w));
    WriteU32(p + 22, static_cast<uint32_t>(h));
    WriteU16(p + 26, 1);
    WriteU16(p + 28, 24);
    WriteU32(p + 34, fileSize - static_cast<uint32_t>(kHeader));
}

void WriteSizeFields(std::vector<uint8_t>& b) {
    const auto size = static_cast<uint32_t>(b.size());
    WriteU32(&b[2], size);
    WriteU32(&b[34], size - static_cast<uint32_t>(kHeader));
}

// Applies the padRows rule and the non-negative rule; false when the width leaves 32 bits.
bool NewWidth(int32_t width, bool padRows, int64_t& w) {
    w = std::max<int64_t>(width, 0);
    if (padRows) w = (w + 3) / 4 * 4;
    return w <= std::numeric_limits<int32_t>::max();
}

// count pixels of one colour, filled by doubling a copied block.
void FillPixels(uint8_t* dst, size_t count, const T24BITCULOARE& c) {
    const size_t total = count * 3;
    if (total == 0) return;
    if (c[0] == c[1] && c[1] == c[2]) {
        std::memset(dst, c[0], total);
        return;
    }
    dst[0] = c[0];
    dst[1] = c[1];
    dst[2] = c[2];
    size_t done = 3;
    while (done < total) {
        const size_t n = std::min({done, total - done, kFillChunk});
        std::memcpy(dst + done, dst, n);
        done += n;
    }
}

// Orders two coordinates and clamps them into 0 .. limit - 1; false when both lie on the
// same side outside.
bool ClipSpan(int32_t a, int32_t b, int32_t limit, int32_t& lo, int32_t& hi) {
    lo = std::min(a, b);
    hi = std::max(a, b);
    if (hi < 0 || lo >= limit) return false;
    lo = std::max(lo, 0);
    hi = std::min(hi, limit - 1);
    return true;
}

void HLine(const Pixels& p, int32_t x1, int32_t y, int32_t x2, const T24BITCULOARE& c) {
    int32_t lo, hi;
    if (y < 0 || y >= p.h || !ClipSpan(x1, x2, p.w, lo, hi)) return;
    FillPixels(p.At(lo, y), static_cast<size_t>(hi - lo) + 1, c);
}

void VLine(const Pixels& p, int32_t x, int32_t y1, int32_t y2, const T24BITCULOARE& c) {
    int32_t lo, hi;
    if (x < 0 || x >= p.w || !ClipSpan(y1, y2, p.h, lo, hi)) return;
    uint8_t* q = p.At(x, lo);
    for (int32_t y = lo; y <= hi; ++y, q += p.row) {
        q[0] = c[0];
        q[1] = c[1];
        q[2] = c[2];
    }
}

// Sets the pixel at rounded float coordinates when it lies inside the image; NaN and huge
// values fail the range test before any conversion.
void PlotRounded(const Pixels& p, float fx, float fy, const T24BITCULOARE& c) {
    if (!(fx >= 0.0f && fx < static_cast<float>(p.w) && fy >= 0.0f && fy < static_cast<float>(p.h))) return;
    uint8_t* q = p.At(static_cast<int32_t>(fx), static_cast<int32_t>(fy));
    q[0] = c[0];
    q[1] = c[1];
    q[2] = c[2];
}

void StraightLine(const Pixels& p, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const T24BITCULOARE& c) {
    if (x1 == x2) return VLine(p, x1, y1, y2, c);
    if (y1 == y2) return HLine(p, x1, y1, x2, c);
    // Slope in double, kept in single precision; every later step stays in single precision
    // so that the pixels do not depend on where the line is clipped.
    const float m = static_cast<float>((static_cast<double>(y1) - y2) / (static_cast<double>(x1) - x2));
    const float b = static_cast<float>(y1) - static_cast<float>(x1) * m;
    // Column pass, over the columns inside the image only.
    const int64_t xlo = std::max<int64_t>(std::min(x1, x2), 0);
    const int64_t xhi = std::min<int64_t>(std::max(x1, x2), p.w - 1);
    for (int64_t x = xlo; x <= xhi; ++x) {
        const float fy = std::nearbyint(static_cast<float>(x) * m + b);
        PlotRounded(p, static_cast<float>(x), fy, c);
    }
    // Row pass fills the gaps of steep lines; its higher end is excluded.
    const float mi = 1.0f / m;
    const int64_t ylo = std::max<int64_t>(std::min(y1, y2), 0);
    const int64_t yhi = std::min<int64_t>(static_cast<int64_t>(std::max(y1, y2)) - 1, p.h - 1);
    for (int64_t y = ylo; y <= yhi; ++y) {
        const float fx = std::nearbyint((static_cast<float>(y) - b) * mi);
        PlotRounded(p, fx, static_cast<float>(y), c);
    }
}

// Offset of pixel (x, y) of a checked image, or false when it lies outside.
bool PixelOffset(const std::vector<uint8_t>& b, int32_t x, int32_t y, size_t& offset) {
    int32_t w, h;
    if (!ImageFields(b, w, h) || x < 0 || x >= w || y < 0 || y >= h) return false;
    offset = kHeader + 3 * (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x));
    return true;
}

// Offset of pixel (x, y) in rows of the given width, or false when its bytes leave the stream.
bool RawOffset(const std::vector<uint8_t>& b, int32_t x, int32_t y, int32_t width, size_t& offset) {
    if (x < 0 || x >= width || y < 0) return false;
    const uint64_t off = kHeader + 3 * (static_cast<uint64_t>(y) * static_cast<uint64_t>(width) + x);
    if (off + 3 > b.size()) return false;
    offset = static_cast<size_t>(off);
    return true;
}

struct Rect {
    int32_t left, bottom, right, top;
};

Rect ClampedRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t w, int32_t h) {
    if (x1 == -1 && y1 == -1 && x2 == -1 && y2 == -1) return {0, 0, w - 1, h - 1};
    return {std::clamp(std::min(x1, x2), 0, w - 1), std::clamp(std::min(y1, y2), 0, h - 1),
            std::clamp(std::max(x1, x2), 0, w - 1), std::clamp(std::max(y1, y2), 0, h - 1)};
}

}  // namespace

bool CreateBMP24(int32_t width, int32_t height, TMemoryStream& image, bool padRows) {
    int64_t w;
    if (!NewWidth(width, padRows, w)) return false;
    const int64_t h = std::max<int32_t>(height, 0);
    const uint64_t size = UnpaddedSize(w, h);
    if (size > kMaxFileSize) return false;
    const size_t before = image.Bytes().size();
    try {
        image.SetSize(static_cast<int64_t>(size));
    } catch (...) {
        return false;
    }
    uint8_t* p = image.Memory();
    WriteHeader(p, static_cast<int32_t>(w), static_cast<int32_t>(h), static_cast<uint32_t>(size));
    // Bytes the stream grew by are zero already; only the ones it kept are cleared.
    const size_t kept = std::min<size_t>(before, static_cast<size_t>(size));
    if (kept > kHeader) std::memset(p + kHeader, 0, kept - kHeader);
    image.SetPosition(0);
    return true;
}

bool CheckBMP24(TMemoryStream& image) {
    std::vector<uint8_t>& b = image.Bytes();
    int32_t w, h;
    if (!ImageFields(b, w, h) || w <= 0 || h <= 0) return false;
    if (w % 4 == 0 || b.size() != UnpaddedSize(w, h)) return true;
    const size_t row = static_cast<size_t>(w) * 3;
    const size_t padded = (row + 3) & ~static_cast<size_t>(3);
    const uint64_t size = kHeader + static_cast<uint64_t>(padded) * static_cast<uint64_t>(h);
    if (size > kMaxFileSize) return false;
    try {
        b.resize(static_cast<size_t>(size));
    } catch (...) {
        return false;
    }
    uint8_t* px = b.data() + kHeader;
    // From the top down, so that no row is overwritten before it has moved.
    for (size_t r = static_cast<size_t>(h); r-- > 0;) {
        std::memmove(px + r * padded, px + r * row, row);
        std::memset(px + r * padded + row, 0, padded - row);
    }
    WriteSizeFields(b);
    return true;
}

bool PadBMP24Rows(const TMemoryStream& source, TMemoryStream& destination) {
    const std::vector<uint8_t>& src = source.Bytes();
    int32_t w, h;
    if (!ImageFields(src, w, h)) return false;
    if (w % 4 == 0 || src.size() != UnpaddedSize(w, h)) {
        if (&source != &destination) {
            try {
                destination.SetSize(static_cast<int64_t>(src.size()));
            } catch (...) {
                return false;
            }
            std::memcpy(destination.Memory(), src.data(), src.size());
        }
        destination.SetPosition(0);
        return true;
    }
    const size_t row = static_cast<size_t>(w) * 3;
    const size_t padded = (row + 3) & ~static_cast<size_t>(3);
    const uint64_t size = kHeader + static_cast<uint64_t>(padded) * static_cast<uint64_t>(h);
    if (size > kMaxFileSize) return false;
    try {
        // Padding a stream onto itself reads from a copy.
        std::vector<uint8_t> copy;
        if (&source == &destination) copy = src;
        const uint8_t* in = (&source == &destination) ? copy.data() : src.data();
        destination.SetSize(static_cast<int64_t>(size));
        std::vector<uint8_t>& out = destination.Bytes();
        std::memcpy(out.data(), in, kHeader);
        for (size_t r = 0; r < static_cast<size_t>(h); ++r) {
            uint8_t* to = out.data() + kHeader + r * padded;
            std::memcpy(to, in + kHeader + r * row, row);
            std::memset(to + row, 0, padded - row);
        }
        WriteSizeFields(out);
    } catch (...) {
        return false;
    }
    destination.SetPosition(0);
    return true;
}

bool ResizeBMP24(TMemoryStream& image, int32_t width, int32_t height, bool padRows) {
    std::vector<uint8_t>& b = image.Bytes();
    int32_t w, h;
    int64_t wn;
    if (!ImageFields(b, w, h) || !NewWidth(width, padRows, wn)) return false;
    const int64_t hn = std::max<int32_t>(height, 0);
    const uint64_t size = UnpaddedSize(wn, hn);
    if (size > kMaxFileSize) return false;
    if (size > b.size()) {
        try {
            b.resize(static_cast<size_t>(size));
        } catch (...) {
            return false;
        }
    }
    uint8_t* px = b.data() + kHeader;
    const size_t oldRow = static_cast<size_t>(w) * 3;
    const size_t newRow = static_cast<size_t>(wn) * 3;
    const size_t keep = static_cast<size_t>(std::min<int64_t>(h, hn));
    if (newRow < oldRow) {
        // Rows move towards the start: bottom row first.
        for (size_t r = 0; r < keep; ++r) std::memmove(px + r * newRow, px + r * oldRow, newRow);
    } else if (newRow > oldRow) {
        // Rows move towards the end: top row first; the new right part of each row is zero.
        for (size_t r = keep; r-- > 0;) {
            std::memmove(px + r * newRow, px + r * oldRow, oldRow);
            std::memset(px + r * newRow + oldRow, 0, newRow - oldRow);
        }
    }
    // Added rows at the top are zero.
    std::memset(px + keep * newRow, 0, size - kHeader - keep * newRow);
    b.resize(static_cast<size_t>(size));
    WriteU32(&b[18], static_cast<uint32_t>(wn));
    WriteU32(&b[22], static_cast<uint32_t>(hn));
    WriteSizeFields(b);
    return true;
}

void ShiftBMP24Rows(TMemoryStream& image, int32_t count) {
    Pixels p;
    if (!OpenPixels(image, p)) return;
    const int64_t n = count;
    if (n == 0 || n >= p.h || -n >= p.h) return;
    const size_t moved = static_cast<size_t>(p.h - std::abs(n)) * p.row;
    const size_t by = static_cast<size_t>(std::abs(n)) * p.row;
    if (n > 0)
        std::memmove(p.px + by, p.px, moved);
    else
        std::memmove(p.px, p.px + by, moved);
}

void CopyRectBMP24(const TMemoryStream& source, TMemoryStream& destination, int32_t sx1, int32_t sy1,
                   int32_t sx2, int32_t sy2, int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2) {
    const std::vector<uint8_t>& sb = source.Bytes();
    int32_t sw, sh;
    Pixels d;
    if (!ImageFields(sb, sw, sh) || sw == 0 || sh == 0 || !OpenPixels(destination, d)) return;
    Rect s = ClampedRect(sx1, sy1, sx2, sy2, sw, sh);
    const Rect t = ClampedRect(dx1, dy1, dx2, dy2, d.w, d.h);
    if (t.right - t.left < s.right - s.left) s.right = s.left + t.right - t.left;
    if (t.top - t.bottom < s.top - s.bottom) s.top = s.bottom + t.top - t.bottom;
    const size_t bytes = static_cast<size_t>(s.right - s.left + 1) * 3;
    const size_t rows = static_cast<size_t>(s.top - s.bottom + 1);
    const size_t srcRow = static_cast<size_t>(sw) * 3;
    // Re-read the source address: it is the destination's when both are one stream.
    const uint8_t* from = sb.data() + kHeader + static_cast<size_t>(s.bottom) * srcRow + static_cast<size_t>(s.left) * 3;
    uint8_t* to = d.At(t.left, t.bottom);
    // Within one image, a copy upwards runs from the top row so that it reads rows before
    // overwriting them.
    if (&source == &destination && t.bottom > s.bottom) {
        for (size_t r = rows; r-- > 0;) std::memmove(to + r * d.row, from + r * srcRow, bytes);
    } else {
        for (size_t r = 0; r < rows; ++r) std::memmove(to + r * d.row, from + r * srcRow, bytes);
    }
}

void FillBMP24(TMemoryStream& image, const T24BITCULOARE& colour) {
    std::vector<uint8_t>& b = image.Bytes();
    int32_t w, h;
    if (!ImageFields(b, w, h)) return;
    FillPixels(b.data() + kHeader, (b.size() - kHeader) / 3, colour);
}

void FillRect24(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const T24BITCULOARE& colour,
                TMemoryStream& image) {
    Pixels p;
    int32_t xlo, xhi, ylo, yhi;
    if (!OpenPixels(image, p) || !ClipSpan(x1, x2, p.w, xlo, xhi) || !ClipSpan(y1, y2, p.h, ylo, yhi)) return;
    uint8_t* first = p.At(xlo, ylo);
    const size_t bytes = static_cast<size_t>(xhi - xlo + 1) * 3;
    FillPixels(first, bytes / 3, colour);
    for (int32_t y = ylo + 1; y <= yhi; ++y) std::memcpy(p.At(xlo, y), first, bytes);
}

void DrawRect24(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const T24BITCULOARE& colour,
                TMemoryStream& image) {
    Pixels p;
    if (!OpenPixels(image, p)) return;
    // Each edge is clipped on its own: one whose row or column lies outside is skipped.
    HLine(p, x1, y1, x2, colour);
    if (y2 != y1) HLine(p, x1, y2, x2, colour);
    VLine(p, x1, y1, y2, colour);
    if (x2 != x1) VLine(p, x2, y1, y2, colour);
}

void DrawHLine24(int32_t x1, int32_t y, int32_t x2, const T24BITCULOARE& colour, TMemoryStream& image) {
    Pixels p;
    if (OpenPixels(image, p)) HLine(p, x1, y, x2, colour);
}

void DrawVLine24(int32_t x, int32_t y1, int32_t y2, const T24BITCULOARE& colour, TMemoryStream& image) {
    Pixels p;
    if (OpenPixels(image, p)) VLine(p, x, y1, y2, colour);
}

void DrawStraightLine24(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const T24BITCULOARE& colour,
                        TMemoryStream& image) {
    Pixels p;
    if (OpenPixels(image, p)) StraightLine(p, x1, y1, x2, y2, colour);
}

void DrawPolyline24(TMemoryStream& image, const T24BITCULOARE& colour, const std::vector<TPoint>& points) {
    Pixels p;
    if (points.size() < 2 || !OpenPixels(image, p)) return;
    for (size_t i = 1; i < points.size(); ++i)
        StraightLine(p, points[i - 1].X, points[i - 1].Y, points[i].X, points[i].Y, colour);
}

T24BITCULOARE GetPixel24(const TMemoryStream& image, int32_t x, int32_t y) {
    T24BITCULOARE c{0, 0, 0};
    GetPixelRGB24(image, x, y, c[0], c[1], c[2]);
    return c;
}

void SetPixel24(TMemoryStream& image, int32_t x, int32_t y, const T24BITCULOARE& colour) {
    SetPixelRGB24(image, x, y, colour[0], colour[1], colour[2]);
}

void GetPixelRGB24(const TMemoryStream& image, int32_t x, int32_t y, uint8_t& byte0, uint8_t& byte1,
                   uint8_t& byte2) {
    const std::vector<uint8_t>& b = image.Bytes();
    size_t off;
    if (!PixelOffset(b, x, y, off)) {
        byte0 = byte1 = byte2 = 0;
        return;
    }
    byte0 = b[off];
    byte1 = b[off + 1];
    byte2 = b[off + 2];
}

void SetPixelRGB24(TMemoryStream& image, int32_t x, int32_t y, uint8_t byte0, uint8_t byte1, uint8_t byte2) {
    std::vector<uint8_t>& b = image.Bytes();
    size_t off;
    if (!PixelOffset(b, x, y, off)) return;
    b[off] = byte0;
    b[off + 1] = byte1;
    b[off + 2] = byte2;
}

void CopyPixel24(const TMemoryStream& source, int32_t sx, int32_t sy, int32_t sourceWidth,
                 TMemoryStream& destination, int32_t dx, int32_t dy, int32_t destinationWidth) {
    const std::vector<uint8_t>& sb = source.Bytes();
    std::vector<uint8_t>& db = destination.Bytes();
    size_t so, dof;
    if (!RawOffset(sb, sx, sy, sourceWidth, so) || !RawOffset(db, dx, dy, destinationWidth, dof)) return;
    std::memmove(db.data() + dof, sb.data() + so, 3);
}

void GetSizeBMP24(const TMemoryStream& image, int32_t& width, int32_t& height) {
    if (!ImageFields(image.Bytes(), width, height)) width = height = 0;
}

int32_t GetWidthBMP24(const TMemoryStream& image) {
    int32_t w, h;
    GetSizeBMP24(image, w, h);
    return w;
}

int32_t GetHeightBMP24(const TMemoryStream& image) {
    int32_t w, h;
    GetSizeBMP24(image, w, h);
    return h;
}
