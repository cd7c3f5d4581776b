/*
 * Checks BMP24ToImage against hand-built 24-bit BMPs: HandBmp writes a 54-byte header and pixels
 * whose colour encodes their position, so each decoded pixel can be checked against its own
 * coordinates, and single-byte edits to a good file must give a null image.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

#include "view/visualmoxdb.h"

namespace {

// A 24-bit BMP written by hand: pixel (x, y) of the picture (y from the top) has blue x,
// green y, red 7; rows stored with the given stride, bottom-up unless topDown.
std::vector<uint8_t> HandBmp(int32_t w, int32_t h, int32_t stride, bool topDown) {
    // The 0xEE fill leaves row padding non-zero, so the padding must be skipped rather than read
    // as pixels.
    std::vector<uint8_t> b(54 + static_cast<size_t>(stride) * h, 0xEE);
    auto le = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    le(2, static_cast<uint32_t>(b.size()), 4);
    le(6, 0, 4);
    le(10, 54, 4);
    le(14, 40, 4);
    le(18, static_cast<uint32_t>(w), 4);
    // A negative height marks top-down rows; the cast keeps its two's-complement bits.
    le(22, static_cast<uint32_t>(topDown ? -h : h), 4);
    le(26, 1, 2);
    le(28, 24, 2);
    le(30, 0, 4);
    le(34, static_cast<uint32_t>(b.size() - 54), 4);
    for (int i = 38; i < 54; ++i) b[i] = 0;
    for (int32_t y = 0; y < h; ++y) {
        const int32_t stored = topDown ? y : h - 1 - y;
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = &b[54 + static_cast<size_t>(stored) * stride + 3 * x];
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = 7;
        }
    }
    return b;
}

TEST(BMP24ToImage, DecodesEveryRowLayout) {
    struct Case {
        int32_t w, h, stride;
        bool topDown;
    };
    // Strides cover both row layouts: tightly packed (5 wide is 15 bytes) and padded to four bytes
    // (16). The 460-wide case has more columns than one byte holds.
    const Case cases[] = {{5, 3, 15, false}, {5, 3, 16, false}, {8, 2, 24, false},
                          {1, 1, 3, false},  {1, 1, 4, false},  {5, 3, 16, true},
                          {7, 4, 21, true},  {460, 400, 1380, false}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = HandBmp(c.w, c.h, c.stride, c.topDown);
        const QImage image = BMP24ToImage(bytes.data(), bytes.size());
        ASSERT_FALSE(image.isNull()) << c.w << "x" << c.h << " stride " << c.stride;
        ASSERT_EQ(image.width(), c.w);
        ASSERT_EQ(image.height(), c.h);
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x)
                ASSERT_EQ(image.pixel(x, y), qRgb(7, y & 0xFF, x & 0xFF)) << x << "," << y;
    }
}

TEST(BMP24ToImage, RefusesWhatIsNoWhole24BitBmp) {
    std::vector<uint8_t> good = HandBmp(5, 3, 16, false);
    auto broken = [&](auto change) {
        std::vector<uint8_t> b = good;
        change(b);
        return BMP24ToImage(b.data(), b.size()).isNull();
    };
    EXPECT_TRUE(BMP24ToImage(nullptr, 0).isNull());
    EXPECT_TRUE(broken([](auto& b) { b.resize(53); }));
    EXPECT_TRUE(broken([](auto& b) { b[0] = 'X'; }));
    // Byte 28 is the bit count and byte 30 the compression.
    EXPECT_TRUE(broken([](auto& b) { b[28] = 32; }));
    EXPECT_TRUE(broken([](auto& b) { b[30] = 1; }));
    EXPECT_TRUE(broken([](auto& b) { b.resize(b.size() - 1); }));  // neither layout fits
    EXPECT_TRUE(broken([](auto& b) { b[18] = 0; }));                // width 0
    // Byte 21 is the top byte of the width.
    EXPECT_TRUE(broken([](auto& b) { b[21] = 0x7F; }));             // width far beyond the bytes
    EXPECT_TRUE(broken([](auto& b) { b[10] = 10; }));               // pixels inside the header
    EXPECT_FALSE(broken([](auto&) {}));
}

}  // namespace
