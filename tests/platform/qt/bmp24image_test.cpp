/*
 * Tests BMP24ToQImage, which turns the bytes of a 24-bit BMP into a QImage, both from a pointer
 * and a length and from a TMemoryStream. HandBmp builds a file with a chosen width, height, row
 * stride, row order and pixel offset, and fills every pixel with a pattern that ExpectPattern
 * checks pixel by pixel. Bitmaps made by CreateBMP24, padded or not by PadBMP24Rows, are checked
 * against the same pattern. The last test damages one field of a good file at a time and expects a
 * null image from both entry points.
 */
#include "platform/qt/bmp24image.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/images/bitmap24bit.h"

namespace {

// A 24-bit BMP written by hand: pixel (x, y) of the picture (y from the top) has blue x,
// green y, red 7; rows stored with the given stride after `offset` bytes, bottom-up unless
// topDown.
std::vector<uint8_t> HandBmp(int32_t w, int32_t h, int32_t stride, bool topDown, uint32_t offset = 54) {
    // The whole buffer starts as a non-zero fill byte, so row padding and any gap before the
    // pixels hold junk that would show up if the decoder read them as pixels.
    std::vector<uint8_t> b(offset + static_cast<size_t>(stride) * h, 0xEE);
    // Writes the n low bytes of v at position at, least significant first; for example v = 0x1234
    // with n = 2 stores 0x34 and then 0x12.
    auto le = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    le(2, static_cast<uint32_t>(b.size()), 4);
    le(6, 0, 4);
    // The pixel offset goes at byte 10, and the 40-byte info header starts at byte 14.
    le(10, offset, 4);
    le(14, 40, 4);
    le(18, static_cast<uint32_t>(w), 4);
    // A negative height marks top-down rows. The cast keeps the two's-complement bits, so h = 3
    // top-down is stored as FD FF FF FF.
    le(22, static_cast<uint32_t>(topDown ? -h : h), 4);
    le(26, 1, 2);
    le(28, 24, 2);
    le(30, 0, 4);
    le(34, static_cast<uint32_t>(b.size() - offset), 4);
    // Bytes 38 to 53 would otherwise keep the fill byte, so they are cleared.
    for (int i = 38; i < 54; ++i) b[i] = 0;
    for (int32_t y = 0; y < h; ++y) {
        // Bottom-up files store the picture's last row first; with h = 3, picture row 0 goes to
        // stored row 2.
        const int32_t stored = topDown ? y : h - 1 - y;
        for (int32_t x = 0; x < w; ++x) {
            // The pixels start at offset plus stored times stride; the bytes between 3 * w and the
            // stride keep the fill byte as padding.
            uint8_t* p = &b[offset + static_cast<size_t>(stored) * stride + 3 * x];
            // Pixels are stored in blue, green, red order, which gives blue x, green y and red 7.
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = 7;
        }
    }
    return b;
}

// The masks match the uint8_t casts in HandBmp, so in the 460-wide case x = 300 is expected as
// blue 44. A failed ASSERT leaves only this helper, not the test.
void ExpectPattern(const QImage& image, int32_t w, int32_t h) {
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.width(), w);
    ASSERT_EQ(image.height(), h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) ASSERT_EQ(image.pixel(x, y), qRgb(7, y & 0xFF, x & 0xFF)) << x << "," << y;
}

TEST(BMP24ToQImage, DecodesEveryRowLayout) {
    struct Case {
        int32_t w, h, stride;
        bool topDown;
        uint32_t offset;
    };
    // A stride of 15 is the unpadded 5 * 3; a stride of 16 rounds it up to 4 bytes. The 1x1 cases
    // take 3 and 4 bytes. Offset 60 leaves a 6-byte gap after the 54-byte header. In the largest
    // case, 460 * 3 = 1380 is already a multiple of 4.
    const Case cases[] = {{5, 3, 15, false, 54}, {5, 3, 16, false, 54}, {8, 2, 24, false, 54},
                          {1, 1, 3, false, 54},  {1, 1, 4, false, 54},  {5, 3, 16, true, 54},
                          {7, 4, 21, true, 54},  {5, 3, 15, false, 60}, {460, 400, 1380, false, 54}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " stride " + std::to_string(c.stride) +
                     (c.topDown ? " top-down" : "") + " offset " + std::to_string(c.offset));
        const std::vector<uint8_t> bytes = HandBmp(c.w, c.h, c.stride, c.topDown, c.offset);
        ExpectPattern(BMP24ToQImage(bytes.data(), bytes.size()), c.w, c.h);
        TMemoryStream stream;
        stream.Bytes().assign(bytes.begin(), bytes.end());
        // Putting the position at the end shows that the stream overload decodes from the first
        // byte.
        stream.SetPosition(stream.GetSize());  // the whole stream counts, whatever its position
        ExpectPattern(BMP24ToQImage(stream), c.w, c.h);
    }
}

// What the engine writes, unpadded or padded: the pictures the view and the components show.
TEST(BMP24ToQImage, DecodesTheEngineImages) {
    // Widths 1, 3, 4 and 5 give rows of 3, 9, 12 and 15 bytes, and only width 4 is already a
    // multiple of 4 bytes.
    for (int32_t w : {1, 3, 4, 5}) {
        for (bool padded : {false, true}) {
            SCOPED_TRACE(std::to_string(w) + (padded ? " padded" : " unpadded"));
            TMemoryStream s;
            // Pixels are set at row 1 - y, and ExpectPattern wants green y at picture row y, so
            // SetPixel24 counts its rows opposite to the picture's top-down rows.
            ASSERT_TRUE(CreateBMP24(w, 2, s, false));
            for (int32_t y = 0; y < 2; ++y)
                for (int32_t x = 0; x < w; ++x)
                    SetPixel24(s, x, 1 - y, T24BITCULOARE{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7});
            TMemoryStream p;
            // p gets a copy of s with padded rows, and either form must decode to the same
            // picture.
            ASSERT_TRUE(PadBMP24Rows(s, p));
            ExpectPattern(BMP24ToQImage(padded ? p : s), w, 2);
        }
    }
}

TEST(BMP24ToQImage, RefusesWhatIsNoWhole24BitBmp) {
    // The good file is 5x3 with 16-byte rows, so it is 54 + 48 = 102 bytes long.
    const std::vector<uint8_t> good = HandBmp(5, 3, 16, false);
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"header cut short", [](auto& b) { b.resize(53); }},
        {"empty", [](auto& b) { b.clear(); }},
        {"not BM", [](auto& b) { b[0] = 'X'; }},
        {"32 bits", [](auto& b) { b[28] = 32; }},
        {"compressed", [](auto& b) { b[30] = 1; }},
        {"neither row layout fits", [](auto& b) { b.resize(b.size() - 1); }},
        {"width 0", [](auto& b) { b[18] = 0; }},
        {"width far beyond the bytes", [](auto& b) { b[21] = 0x7F; }},
        {"huge", [](auto& b) {
             // Byte 21 is the top byte of the width and byte 25 the top byte of the height, so
             // both become 0x10000005.
             b[21] = 0x10;
             b[25] = 0x10;
         }},
        {"height as low as it goes", [](auto& b) {
             // Height bytes 00 00 00 80 give INT32_MIN, whose magnitude has no int32_t form.
             b[22] = b[23] = b[24] = 0;
             b[25] = 0x80;
         }},
        {"pixels inside the header", [](auto& b) { b[10] = 10; }},
        {"pixels beyond the bytes", [](auto& b) { b[10] = 60; }},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> b = good;
        c.damage(b);
        // Each damage applies to a fresh copy of the good file. In order: 53 bytes is one short of
        // the header; bytes 28 and 30 are the bit count and the compression; one byte less leaves
        // 47 pixel bytes, which is neither 3 rows of 15 nor 3 rows of 16. Offset 10 lies inside
        // the header, and offset 60 leaves only 42 of the 48 pixel bytes.
        EXPECT_TRUE(BMP24ToQImage(b.data(), b.size()).isNull()) << c.what;
        TMemoryStream s;
        s.Bytes() = b;
        EXPECT_TRUE(BMP24ToQImage(s).isNull()) << c.what;
    }
    EXPECT_TRUE(BMP24ToQImage(nullptr, 0).isNull());
    // A null pointer gives a null image even when the claimed size is non-zero.
    EXPECT_TRUE(BMP24ToQImage(nullptr, 100).isNull());
}

}  // namespace
