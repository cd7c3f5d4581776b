/*
 * Tests BMP24ToQImage. BMP streams built by CreateBMP24, with rows padded or not, come out as
 * images with the top row first, and damaged or empty streams give a null image. Pattern encodes
 * each pixel's position in its colour, so a misplaced row or column shows in the expected value.
 */
#include "components/bmp24image.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/images/bitmap24bit.h"

namespace {

// A W x 2 image whose pixel (x, y) is (blue x, green y, red 7), rows padded or not.
TMemoryStream Pattern(int32_t w, bool padded) {
    TMemoryStream s;
    EXPECT_TRUE(CreateBMP24(w, 2, s, false));
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < w; ++x) SetPixel24(s, x, y, T24BITCULOARE{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7});
    if (padded) {
        TMemoryStream p;
        EXPECT_TRUE(PadBMP24Rows(s, p));
        return p;
    }
    return s;
}

TEST(BMP24ToQImageTest, RowsUnpaddedOrPaddedComeOutTopRowFirst) {
    // Rows of 3, 9 and 15 bytes need 1, 3 and 1 padding bytes. Width 4 gives 12 bytes, already a
    // multiple of four, so padded and unpadded match.
    for (int32_t w : {1, 3, 4, 5}) {
        for (bool padded : {false, true}) {
            SCOPED_TRACE(std::to_string(w) + (padded ? " padded" : " unpadded"));
            const QImage image = BMP24ToQImage(Pattern(w, padded));
            ASSERT_EQ(image.size(), QSize(w, 2));
            for (int32_t x = 0; x < w; ++x) {
                // QColor takes red, green, blue, so the stored (blue x, green y, red 7) reads as
                // (7, y, x).
                EXPECT_EQ(image.pixelColor(x, 0), QColor(7, 1, x)) << "top row: image row 1";
                EXPECT_EQ(image.pixelColor(x, 1), QColor(7, 0, x));
            }
        }
    }
}

TEST(BMP24ToQImageTest, AnythingElseGivesANullImage) {
    const struct {
        const char* what;
        std::function<void(TMemoryStream&)> damage;
    } cases[] = {
        {"no pixels", [](TMemoryStream& s) { CreateBMP24(0, 0, s, true); }},
        {"cut short", [](TMemoryStream& s) { s.SetSize(s.GetSize() - 1); }},
        {"not BM", [](TMemoryStream& s) { s.Memory()[0] = 'X'; }},
        {"another pixel offset", [](TMemoryStream& s) { s.Memory()[10] = 60; }},
        {"compressed", [](TMemoryStream& s) { s.Memory()[30] = 1; }},
        {"negative height", [](TMemoryStream& s) { s.Memory()[25] = 0xFF; }},
        {"huge", [](TMemoryStream& s) {
             // Bytes 21 and 25 are the high bytes of the little-endian width and height, so each
             // becomes at least 0x10000000.
             s.Memory()[21] = 0x10;
             s.Memory()[25] = 0x10;
         }},
        {"empty stream", [](TMemoryStream& s) { s.Clear(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a fresh valid 5 x 2 stream, so that one change alone must cause the
        // failure.
        TMemoryStream s = Pattern(5, false);
        c.damage(s);
        EXPECT_TRUE(BMP24ToQImage(s).isNull());
    }
}

}  // namespace
