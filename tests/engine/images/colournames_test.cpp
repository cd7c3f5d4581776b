/*
 * Checks that colour text, whether a name, a decimal number or three underscore-separated bytes,
 * parses into a blue-green-red pixel and into an integer, and that the pixel, colour and integer
 * conversions agree with one another. Each text is run through both parsing entry points, which
 * must give the same result. Failures must leave the pixel untouched and give -1 as the integer.
 * Negative numbers are split into bytes by truncating division, and each byte keeps only its low 8
 * bits.
 */
#include "engine/images/colournames.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using Pixel = T24BITCULOARE;

// In the expected number, red is the low byte and blue the high byte. For example, "10_20_30"
// gives red 10, green 20 and blue 30, so the pixel is {30, 20, 10} and the number is 0x1E140A.
TEST(ColourNames, ColourTextsParseToPixels) {
    struct Case {
        std::string text;
        bool ok;
        Pixel pixel;  // blue, green, red
        // -1 here only ever means a failed parse: the text "-1" itself parses to 255.
        int32_t number;
    } cases[] = {
        {" \twhite \r\n", true, {0xFF, 0xFF, 0xFF}, 0xFFFFFF},
        {"Navy", true, {0x80, 0x00, 0x00}, 0x800000},
        {"fuchsia", true, {0xFF, 0x00, 0xFF}, 0xFF00FF},
        {"gray", true, {0x80, 0x80, 0x80}, 0x808080},
        {"255", true, {0x00, 0x00, 0xFF}, 255},
        {" +66051 ", true, {0x01, 0x02, 0x03}, 0x010203},
        {"16777216", true, {0x00, 0x00, 0x00}, 0},  // blue's low 8 bits of 256
        {"-1", true, {0x00, 0x00, 0xFF}, 255},      // -1 div 65536 = 0, -1 mod 256 = -1 -> 255
        {"10_20_30", true, {30, 20, 10}, 30 << 16 | 20 << 8 | 10},
        {" 0 _ 255 _0", true, {0, 255, 0}, 0x00FF00},
        {"255_0_0", true, {0x00, 0x00, 0xFF}, 0x0000FF},
        {"10_20_256", false, {}, -1},
        {"10_-1_0", false, {}, -1},
        {"10_20", false, {}, -1},
        {"1_2_3_4", false, {}, -1},
        {"1__3", false, {}, -1},
        {"_1_2", false, {}, -1},
        {"", false, {}, -1},
        {"   ", false, {}, -1},
        {"GREY", false, {}, -1},
        {"clRed", false, {}, -1},
        {"$FF", false, {}, -1},
        {"99999999999", false, {}, -1},
        {std::string("RED\0X", 5), false, {}, -1},
    };
    for (const auto& c : cases) {
        // A pixel no valid text yields, so a failed parse that still wrote to it would show.
        const Pixel untouched{0xAA, 0xBB, 0xCC};
        Pixel p = untouched, q = untouched;
        EXPECT_EQ(ParseColourText(c.text, p), c.ok) << "'" << c.text << "'";
        // Same parse with the arguments swapped; it must succeed or fail exactly as the first.
        EXPECT_EQ(ColourTextToPixel(q, c.text), c.ok) << c.text;
        EXPECT_EQ(p, c.ok ? c.pixel : untouched) << "'" << c.text << "'";
        EXPECT_EQ(q, p);
        // The integer path ignores the pixel, so it is checked on its own.
        EXPECT_EQ(ColourTextToInt(c.text), c.number) << "'" << c.text << "'";
    }
}

// Each of the sixteen names must give its constant both through a pixel and as an integer.
TEST(ColourNames, EveryNameIsItsColourConstant) {
    struct Case {
        const char* name;
        TColor colour;
    } cases[] = {{"black", clBlack},   {"maroon", clMaroon}, {"green", clGreen},     {"olive", clOlive},
                 {"navy", clNavy},     {"purple", clPurple}, {"teal", clTeal},       {"gray", clGray},
                 {"silver", clSilver}, {"red", clRed},       {"lime", clLime},       {"yellow", clYellow},
                 {"blue", clBlue},     {"fuchsia", clFuchsia}, {"aqua", clAqua},     {"white", clWhite}};
    for (const auto& c : cases) {
        Pixel p{};
        ASSERT_TRUE(ParseColourText(c.name, p)) << c.name;
        EXPECT_EQ(PixelToColor(p), c.colour) << c.name;
        EXPECT_EQ(ColourTextToInt(c.name), c.colour) << c.name;
    }
}

TEST(ColourNames, PixelColourAndNumberConversions) {
    Pixel p{};
    // 0x00123456 puts 0x56 in red and 0x12 in blue, so the pixel reads {0x12, 0x34, 0x56}.
    PixelFromColor(p, 0x00123456);
    EXPECT_EQ(p, (Pixel{0x12, 0x34, 0x56}));
    EXPECT_EQ(PixelToColor(p), 0x00123456);
    TColor out = 0;
    EXPECT_EQ(PixelToColorOut(p, out), 0x00123456);
    EXPECT_EQ(out, 0x00123456);

    // A system colour is not resolved: only its three low bytes count.
    ColorToPixel(clDefault | 0x00A0B0C0, p);
    EXPECT_EQ(p, (Pixel{0xA0, 0xB0, 0xC0}));
    // clNone and -1 both come out as white.
    EXPECT_EQ(ColorTo24Bit(clNone), 0xFFFFFF);
    EXPECT_EQ(ColorTo24Bit(-1), 0xFFFFFF);

    const Pixel q{0x01, 0x02, 0x03};
    EXPECT_EQ(PixelToInteger(q), 0x010203);
    // 0x010203 is 65536 + 512 + 3 = 66051.
    EXPECT_EQ(PixelToIntText(q), "66051");
    EXPECT_EQ(PixelToIntText(Pixel{0xFF, 0xFF, 0xFF}), "16777215");
    ColourNumberToPixel(p, 0x010203);
    EXPECT_EQ(p, q);

    // Negative numbers: div and mod truncate toward zero, each byte keeps its low 8 bits.
    struct Case {
        int32_t n;
        Pixel pixel;
    } cases[] = {
        {0, {0, 0, 0}},
        {0x7FFFFFFF, {0xFF, 0xFF, 0xFF}},
        {-1, {0x00, 0x00, 0xFF}},
        {-256, {0x00, 0xFF, 0x00}},
        {-65536, {0xFF, 0x00, 0x00}},
        {std::numeric_limits<int32_t>::min(), {0x00, 0x00, 0x00}},  // -32768 div: low byte 0
    };
    // For -256, red is -256 % 256 = 0. Green is (-256 / 256) = -1, whose low byte is 0xFF. Blue is
    // -256 / 65536 = 0.
    for (const auto& c : cases) {
        ColourNumberToPixel(p, c.n);
        EXPECT_EQ(p, c.pixel) << c.n;
        // The integer-to-colour path must land on the same colour as the pixel path, negatives
        // included.
        EXPECT_EQ(IntegerToColor(c.n), PixelToColor(c.pixel)) << c.n;
    }
    EXPECT_EQ(IntegerToColor(0x010203), 0x010203);
}

}  // namespace
