/*
 * Tests TGlyphRasterizer, which turns a TFont into grayscale coverage cells, one byte at a time. A
 * cell is CellWidth wide and LineHeight tall, where LineHeight is ascent plus descent.
 * GlyphKindOfByte sorts each byte as a character, a blank or the shared box. Size, style and
 * family are resolved to a face file that FaceFile reports. Cells are compared through their
 * Coverage vectors and the helpers below.
 */
#include "platform/glyphraster.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

TFont MakeFont(const std::string& name, int32_t size, TFontStyles style = 0) {
    TFont font;
    font.Name = name;
    font.Size = size;
    font.Style = style;
    return font;
}

// The sum of a cell's 0–255 coverage values: 0 means no pixel is drawn, and a larger sum means
// more or darker pixels.
int64_t Ink(const TGlyphCell& cell) { return std::accumulate(cell.Coverage.begin(), cell.Coverage.end(), int64_t{0}); }

// Records a failure tagged with the byte's number if RenderCell returns false, but still returns
// the cell, so size checks continue.
TGlyphCell Render(TGlyphRasterizer& raster, uint8_t byte) {
    TGlyphCell cell;
    EXPECT_TRUE(raster.RenderCell(byte, cell)) << int(byte);
    return cell;
}

// A row is full only when every pixel has coverage 255; this is how underline and strike-out rows
// are told apart from glyph ink.
bool RowIsFull(const TGlyphCell& cell, int32_t row) {
    for (int32_t c = 0; c < cell.Width; ++c)
        if (cell.At(c, row) != 255) return false;
    return true;
}

// All 256 bytes are checked. 32..126 are characters; tab, line feed and carriage return are blank.
// Everything else is a box, including 0..31 and 127..255.
TEST(GlyphKindOfByte, PrintableAsciiBlankControlsAndBoxes) {
    for (int b = 0; b < 256; ++b) {
        TGlyphKind expected = TGlyphKind::Box;
        if (b >= 32 && b <= 126) expected = TGlyphKind::Character;
        if (b == 9 || b == 10 || b == 13) expected = TGlyphKind::Blank;
        EXPECT_EQ(GlyphKindOfByte(static_cast<uint8_t>(b)), expected) << b;
    }
}

TEST(GlyphRasterizer, CellsHaveTheMeasuredSizeAndGrayscaleCoverage) {
    TGlyphRasterizer raster(MakeFont("DejaVu Sans", 10));
    ASSERT_TRUE(raster.Ready());
    EXPECT_EQ(raster.FamilyName(), "DejaVu Sans");
    EXPECT_GT(raster.Ascent(), 0);
    EXPECT_GT(raster.Descent(), 0);
    EXPECT_EQ(raster.LineHeight(), raster.Ascent() + raster.Descent());

    bool smooth = false;
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<uint8_t>(b);
        const int32_t measured = raster.CellWidth(byte);
        TGlyphCell cell = Render(raster, byte);
        ASSERT_EQ(cell.Width, measured) << b;
        ASSERT_EQ(cell.Height, raster.LineHeight()) << b;
        ASSERT_EQ(cell.Coverage.size(), static_cast<size_t>(cell.Width) * cell.Height);
        const TGlyphKind kind = GlyphKindOfByte(byte);
        // Space is a character, yet it draws no ink, so it is checked together with the blanks.
        if (kind == TGlyphKind::Blank || b == ' ') EXPECT_EQ(Ink(cell), 0) << b;
        else EXPECT_GT(Ink(cell), 0) << b;
        // A single value strictly between 0 and 255, in any of the 256 cells, is enough to show
        // antialiased output.
        for (uint8_t v : cell.Coverage) smooth |= v != 0 && v != 255;
    }
    EXPECT_TRUE(smooth) << "outline faces render with intermediate coverage";

    // Blank bytes: a tab spans eight spaces, a carriage return one, a line feed a box.
    EXPECT_EQ(raster.CellWidth(9), 8 * raster.CellWidth(' '));
    EXPECT_EQ(raster.CellWidth(13), raster.CellWidth(' '));
    // Line feed is blank by kind and has no ink, yet it measures like byte 1, a box.
    EXPECT_EQ(raster.CellWidth(10), raster.CellWidth(1));
    // Every non-printable byte shares the one box.
    TGlyphCell box = Render(raster, 1);
    for (int b : {0, 2, 31, 127, 128, 200, 255}) EXPECT_EQ(Render(raster, static_cast<uint8_t>(b)).Coverage, box.Coverage);
    // Letters sit on the baseline: the lowest inked row of "x" is the last row above it.
    TGlyphCell x = Render(raster, 'x');
    int32_t lowest = -1;
    for (int32_t r = 0; r < x.Height; ++r)
        for (int32_t c = 0; c < x.Width; ++c)
            if (x.At(c, r) > 128) lowest = r;
    // Rows 0..Ascent()-1 lie above the baseline. With an ascent of 10, say, the lowest dark row of
    // "x" must be row 9. The 128 threshold ignores faint antialiased edge pixels.
    EXPECT_EQ(lowest, raster.Ascent() - 1);
}

TEST(GlyphRasterizer, SizeZeroOrLessMeansTenPoints) {
    TGlyphRasterizer ten(MakeFont("DejaVu Sans", 10));
    TGlyphRasterizer twenty(MakeFont("DejaVu Sans", 20));
    // Both a size of zero and a negative size must match the explicit 10-point rasterizer in line
    // height and in the coverage of 'A'.
    for (int32_t size : {0, -3}) {
        TGlyphRasterizer raster(MakeFont("DejaVu Sans", size));
        ASSERT_TRUE(raster.Ready());
        EXPECT_EQ(raster.LineHeight(), ten.LineHeight()) << size;
        EXPECT_EQ(Render(raster, 'A').Coverage, Render(ten, 'A').Coverage) << size;
    }
    EXPECT_GT(twenty.LineHeight(), ten.LineHeight());
    EXPECT_GT(twenty.CellWidth('W'), ten.CellWidth('W'));
}

TEST(GlyphRasterizer, UnknownFamilyFallsBackToTheDefaultFace) {
    TGlyphRasterizer fallback(MakeFont("No Such Family Gw", 10));
    TGlyphRasterizer byDefault(MakeFont("", 10));
    ASSERT_TRUE(fallback.Ready());
    ASSERT_TRUE(byDefault.Ready());
    // Face files are compared, not pixels: an unknown name and the empty name must resolve to the
    // same default face.
    EXPECT_EQ(fallback.FaceFile(), byDefault.FaceFile());
    // Pattern syntax in a family name is a name, not a fontconfig request.
    TGlyphRasterizer odd(MakeFont("DejaVu Sans:weight=200,Mono", 10));
    EXPECT_TRUE(odd.Ready());
}

TEST(GlyphRasterizer, BoldAndItalicFromRealFacesOrSynthesised) {
    int synthesised = 0;
    for (const char* family : {"DejaVu Sans", "DejaVu Serif", "DejaVu Math TeX Gyre"}) {
        TGlyphRasterizer regular(MakeFont(family, 10));
        ASSERT_TRUE(regular.Ready());
        const TGlyphCell plain = Render(regular, 'l');
        for (TFontStyles style : {TFontStyles{fsBold}, TFontStyles{fsItalic}}) {
            TGlyphRasterizer styled(MakeFont(family, 10, style));
            ASSERT_TRUE(styled.Ready());
            const TGlyphCell cell = Render(styled, 'l');
            EXPECT_NE(cell.Coverage, plain.Coverage) << family << " style " << int(style);
            // A face file equal to the regular one means the style was produced without a separate
            // face. Only bold is then required to add ink, since slanting need not change the ink
            // total.
            if (styled.FaceFile() == regular.FaceFile()) {
                ++synthesised;
                if (style == fsBold) {
                    EXPECT_GT(Ink(cell), Ink(plain)) << family;
                }
            }
        }
    }
    // fonts-dejavu-core has no italic face, and the math face has neither style.
    EXPECT_GT(synthesised, 0);
}

TEST(GlyphRasterizer, UnderlineAndStrikeOutRunAcrossTheCell) {
    TGlyphRasterizer plain(MakeFont("DejaVu Sans", 10));
    TGlyphRasterizer under(MakeFont("DejaVu Sans", 10, fsUnderline));
    TGlyphRasterizer struck(MakeFont("DejaVu Sans", 10, fsStrikeOut));
    for (uint8_t byte : {uint8_t{' '}, uint8_t{'o'}, uint8_t{200}}) {
        const TGlyphCell base = Render(plain, byte);
        const TGlyphCell u = Render(under, byte);
        const TGlyphCell s = Render(struck, byte);
        ASSERT_EQ(u.Width, base.Width);
        int underRows = 0, strikeRows = 0;
        for (int32_t r = 0; r < base.Height; ++r) {
            if (RowIsFull(u, r) && !RowIsFull(base, r)) {
                ++underRows;
                // A full row that the plain cell lacks, at or below Ascent(), is taken as the
                // underline.
                EXPECT_GE(r, plain.Ascent()) << "underline lies below the baseline";
            }
            if (RowIsFull(s, r) && !RowIsFull(base, r)) {
                ++strikeRows;
                // Strike-out rows must lie above row Ascent()-1, the last row above the baseline.
                EXPECT_LT(r, plain.Ascent() - 1) << "strike-out lies above the baseline";
            }
        }
        EXPECT_GE(underRows, 1) << int(byte);
        EXPECT_GE(strikeRows, 1) << int(byte);
    }
    // Bytes without pixels stay without pixels.
    EXPECT_EQ(Ink(Render(under, 9)), 0);
    EXPECT_EQ(Ink(Render(struck, 13)), 0);
}

TEST(GlyphRasterizer, LargeCellsAreKnownBeforeRendering) {
    TGlyphRasterizer huge(MakeFont("DejaVu Sans", 300));
    ASSERT_TRUE(huge.Ready());
    // At 300 points the line height and the width of 'W' both exceed 255, so the sizes are not
    // capped at a byte's range.
    EXPECT_GT(huge.LineHeight(), 255);
    EXPECT_GT(huge.CellWidth('W'), 255);
    // Absurd sizes are bounded rather than handed to FreeType.
    TGlyphRasterizer absurd(MakeFont("DejaVu Sans", 2000000000));
    // A size near the int32 maximum still yields a ready rasterizer with a line height above 255.
    ASSERT_TRUE(absurd.Ready());
    EXPECT_GT(absurd.LineHeight(), 255);
}

}  // namespace
