/*
 * Tests the conversions between the engine's TColor and TFont and Qt's QColor and QFont. Colours
 * must survive a round trip through their low three bytes, with red in the lowest byte. Fonts must
 * carry the style bits, name and size both ways, while the colour of a TFont is left as it was.
 */
#include "platform/qt/qtgraphics.h"

#include <gtest/gtest.h>

namespace {

TEST(QtGraphics, ColoursAreTheLowThreeBytes) {
    const struct {
        TColor colour;
        QColor qt;
    } cases[] = {
        {clBlack, QColor(0, 0, 0)},
        {0x123456, QColor(0x56, 0x34, 0x12)},
        {clWhite, QColor(255, 255, 255)},
        {clNavy, QColor(0, 0, 0x80)},
    };
    for (const auto& c : cases) {
        // For 0x123456, the low byte 0x56 becomes red, 0x34 green and 0x12 blue.
        EXPECT_EQ(TColorToQColor(c.colour), c.qt) << c.colour;
        EXPECT_EQ(QColorToTColor(c.qt), c.colour) << c.colour;
    }
    // A system colour value shows the plain colour it carries.
    EXPECT_EQ(TColorToQColor(static_cast<TColor>(0x7F00FF80)), QColor(0x80, 0xFF, 0x00));
}

TEST(QtGraphics, FontsKeepNameSizeAndStyles) {
    QFont base;
    base.setFamily(QStringLiteral("DejaVu Serif"));
    base.setPointSize(17);
    // The loop runs through every TFontStyles value below 16, and each of the four flags is
    // checked on its own.
    for (TFontStyles style = 0; style < 16; ++style) {
        TFont font;
        font.Style = style;
        font.Color = clRed;
        // The default name and size keep the base's.
        QFont q = TFontToQFont(font, base);
        EXPECT_EQ(q.family(), base.family());
        EXPECT_EQ(q.pointSize(), 17);
        EXPECT_EQ(q.bold(), (style & fsBold) != 0);
        EXPECT_EQ(q.italic(), (style & fsItalic) != 0);
        EXPECT_EQ(q.underline(), (style & fsUnderline) != 0);
        EXPECT_EQ(q.strikeOut(), (style & fsStrikeOut) != 0);

        font.Name = "DejaVu Sans";
        font.Size = 11;
        q = TFontToQFont(font, base);
        TFont back;
        back.Color = clBlue;
        QFontToTFont(q, back);
        EXPECT_EQ(back.Name, "DejaVu Sans");
        EXPECT_EQ(back.Size, 11);
        EXPECT_EQ(back.Style, style);
        EXPECT_EQ(back.Color, clBlue) << "the colour is no part of a Qt font";
    }
    QFont fractional;
    fractional.setPointSizeF(9.6);
    TFont font;
    QFontToTFont(fractional, font);
    // A fractional point size of 9.6 comes back as 10, so the size is rounded, not cut off.
    EXPECT_EQ(font.Size, 10);
}

}  // namespace
