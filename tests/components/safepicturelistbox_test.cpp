/*
 * Tests TSAFEPICTURELISTBOX, a control that keeps a log image with one font line of rows per added
 * line and shows that log as its pixmap only after Refresh. The helpers read sizes and pixels from
 * the 24-bit log stream, where row 0 is the bottom row and holds the newest line. The tests check
 * several behaviours: widths rounded up to a multiple of 4, older lines moving up whole, and the
 * background colour applying only to later lines. They also check the 16384-pixel width cap, the
 * byte cap that drops the oldest rows, and calls made from other threads.
 */
#include "components/safepicturelistbox.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/images/colournames.h"
#include "tests/components/widgettest.h"

namespace {

// Most tests draw with this one built-in font, so expected heights and widths come from its
// LineHeight and CachedTextWidth.
const PCACHEDFONTHEADER kFont = &BuiltInCachedFont;
// Pixels are three bytes in blue, green, red order, as the QColor(p[2], p[1], p[0]) check below
// reads them, so red has its 0xFF last.
const T24BITCULOARE kWhite{0xFF, 0xFF, 0xFF};
const T24BITCULOARE kRed{0x00, 0x00, 0xFF};

int32_t Width(const TMemoryStream& s) { return GetWidthBMP24(s); }
int32_t Height(const TMemoryStream& s) { return GetHeightBMP24(s); }
// The log width expected for a text width, for example 13 gives 16 and 16 stays 16.
int32_t RoundUp4(int32_t w) { return (w + 3) / 4 * 4; }

// True when the block of rows [fromY, fromY + rows) of a, columns [0, columns), equals the
// rows starting at toY of b.
bool SameRows(const TMemoryStream& a, int32_t fromY, const TMemoryStream& b, int32_t toY, int32_t rows,
              int32_t columns) {
    // Row indices are as GetPixel24 counts them, from the bottom of the stream.
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < columns; ++x)
            if (GetPixel24(a, x, fromY + y) != GetPixel24(b, x, toY + y)) return false;
    return true;
}

// Every pixel of the rows [y0, y1) has the colour.
bool RowsAre(const TMemoryStream& s, int32_t y0, int32_t y1, const T24BITCULOARE& colour) {
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = 0; x < Width(s); ++x)
            if (GetPixel24(s, x, y) != colour) return false;
    return true;
}

// A valid cached font whose 256 glyphs draw nothing and advance 255 pixels, one pixel high.
std::vector<uint8_t> WideFontBytes() {
    // A header followed by 256 glyph headers, all zero except the bytes set below.
    std::vector<uint8_t> b(CachedFontHeaderSize + 256 * CachedGlyphHeaderSize, 0);
    b[CachedFontAliasedOffset] = 1;
    b[CachedFontLineHeightOffset] = 1;
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t offset = CachedFontHeaderSize + i * CachedGlyphHeaderSize;
        // Writes each glyph's header offset as four little-endian bytes into the offsets table, so
        // character i finds its own header.
        for (int k = 0; k < 4; ++k) b[CachedFontGlyphOffsetsOffset + 4 * i + k] = static_cast<uint8_t>(offset >> (8 * k));
        // This byte is what gives each glyph the 255-pixel advance that the tests trace: 64 glyphs
        // make 16320 pixels and 65 make 16575.
        b[offset + 4] = 255;
    }
    return b;
}

// A new box owns a font and has an empty log, and AddLine writes to the log while the pixmap stays
// null.
TEST(SafePictureListBoxTest, ShowsNothingUntilRefreshedThenOneLine) {
    TSAFEPICTURELISTBOX box;
    ASSERT_NE(box.GetOwnFont(), nullptr);
    EXPECT_EQ(Width(box.GetLogImage()), 0);
    EXPECT_EQ(Height(box.GetLogImage()), 0);
    ASSERT_TRUE(box.AddLine("Hello"));
    EXPECT_TRUE(box.pixmap().isNull()) << "nothing before the first Refresh";

    ASSERT_TRUE(box.Refresh());
    const int32_t lineHeight = box.GetOwnFont()->LineHeight();
    const int32_t width = RoundUp4(CachedTextWidth("Hello", box.GetOwnFont()));
    EXPECT_EQ(box.pixmap().size(), QSize(width, lineHeight));
    EXPECT_EQ(Width(box.GetLogImage()), width);
    EXPECT_EQ(Height(box.GetLogImage()), lineHeight);
    const QImage shown = box.pixmap().toImage();
    const TMemoryStream log = box.GetLogImage();
    bool same = true;
    for (int32_t y = 0; y < lineHeight; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // The log is stored bottom-up, so shown row y reads log row lineHeight - 1 - y.
            const T24BITCULOARE p = GetPixel24(log, x, lineHeight - 1 - y);
            same = same && shown.pixelColor(x, y) == QColor(p[2], p[1], p[0]);
        }
    EXPECT_TRUE(same) << "the picture shows the log, its bottom row last";

    ASSERT_TRUE(box.AddLine("more"));
    // Refresh takes a snapshot of the log, so the pixmap keeps one line until the next Refresh.
    EXPECT_EQ(box.pixmap().height(), lineHeight) << "later lines wait for the next Refresh";
    ASSERT_TRUE(box.Refresh());
    EXPECT_EQ(box.pixmap().height(), 2 * lineHeight);
}

TEST(SafePictureListBoxTest, NewLinesGoBelowAndTheImageOnlyWidens) {
    const int32_t lh = kFont->LineHeight();
    TSAFEPICTURELISTBOX box, alone;
    ASSERT_TRUE(box.AddLineWithFont("first line", kFont));
    const TMemoryStream one = box.GetLogImage();
    const int32_t w1 = Width(one);
    EXPECT_EQ(w1, RoundUp4(CachedTextWidth("first line", kFont)));
    EXPECT_FALSE(RowsAre(one, 0, lh, kWhite)) << "the text is drawn";

    ASSERT_TRUE(box.AddLineWithFont("x", kFont));
    const TMemoryStream two = box.GetLogImage();
    EXPECT_EQ(Width(two), w1) << "a shorter line keeps the width";
    EXPECT_EQ(Height(two), 2 * lh);
    // The newest line "x" takes rows [0, lh), so the first line's block now starts at row lh with
    // every pixel unchanged.
    EXPECT_TRUE(SameRows(one, 0, two, lh, lh, w1)) << "the first line moved up whole, its lowest row untouched";

    ASSERT_TRUE(box.AddLineWithFont("second, and a good deal longer", kFont));
    const TMemoryStream three = box.GetLogImage();
    const int32_t w3 = Width(three);
    EXPECT_EQ(w3, RoundUp4(CachedTextWidth("second, and a good deal longer", kFont)));
    EXPECT_GT(w3, w1);
    // Only the left w1 columns of the older rows are compared, and the columns added on the right
    // are not checked.
    EXPECT_TRUE(SameRows(two, 0, three, lh, 2 * lh, w1)) << "earlier lines keep their pixels at the left";

    ASSERT_TRUE(alone.AddLineWithFont("second, and a good deal longer", kFont));
    // A box holding only the long line supplies the reference pixels for rows [0, lh) of the
    // three-line log.
    EXPECT_TRUE(SameRows(alone.GetLogImage(), 0, three, 0, lh, w3)) << "the newest line is the bottom one";
}

TEST(SafePictureListBoxTest, BackgroundColourReachesLaterLinesOnly) {
    const int32_t lh = kFont->LineHeight();
    TSAFEPICTURELISTBOX box;
    ASSERT_TRUE(box.AddLineWithFont("", kFont));
    EXPECT_EQ(Width(box.GetLogImage()), 0);
    EXPECT_EQ(box.GetLogImage().GetSize(), BMP24HeaderSize) << "a blank line on a new control writes no pixel";
    ASSERT_TRUE(box.AddLineWithFont("abc", kFont));
    box.SetBackgroundColour(clRed);
    ASSERT_TRUE(box.AddLineWithFont("", kFont));
    const TMemoryStream image = box.GetLogImage();
    // The blank first line still counts lh rows, because three lines give a height of 3 * lh.
    ASSERT_EQ(Height(image), 3 * lh);
    // The newest blank line, added after the colour change, is all red, while the "abc" line above
    // it, drawn before the change, is not.
    EXPECT_TRUE(RowsAre(image, 0, lh, kRed));
    EXPECT_FALSE(RowsAre(image, lh, 2 * lh, kRed));
    // The right-most pixel of the "abc" rows is white, the background in use before
    // SetBackgroundColour.
    EXPECT_EQ(GetPixel24(image, Width(image) - 1, lh), kWhite);
}

// Beyond its bound the log cuts a line at the right rather than dropping it.
TEST(SafePictureListBoxTest, ALineWiderThanTheBoundIsCutAtTheRight) {
    const std::vector<uint8_t> bytes = WideFontBytes();
    PCACHEDFONTHEADER wide = CachedFontFromBytes(bytes.data(), bytes.size());
    ASSERT_NE(wide, nullptr);
    TSAFEPICTURELISTBOX box;
    ASSERT_TRUE(box.AddLineWithFont(std::string(64, 'w'), wide));
    // 64 * 255 = 16320 pixels still fits under the 16384 bound.
    EXPECT_EQ(Width(box.GetLogImage()), 64 * 255);
    ASSERT_TRUE(box.AddLineWithFont(std::string(65, 'w'), wide)) << "wider than 16384 pixels";
    EXPECT_EQ(Width(box.GetLogImage()), 16384);
    // 255 x 9e6 passes the 32-bit range: a 32-bit sum would wrap and look narrow.
    ASSERT_TRUE(box.AddLineWithFont(std::string(9'000'000, 'w'), wide));
    EXPECT_EQ(Width(box.GetLogImage()), 16384);
    // Three lines of a font one pixel high.
    EXPECT_EQ(Height(box.GetLogImage()), 3);
    // A null font is refused with false.
    EXPECT_FALSE(box.AddLineWithFont("x", nullptr));
    FreeCachedFont(wide);

    // With real glyphs: the line's start is drawn, its end cut off.
    TSAFEPICTURELISTBOX log;
    ASSERT_TRUE(log.AddLineWithFont(std::string(2000, 'W'), kFont));
    const TMemoryStream image = log.GetLogImage();
    EXPECT_EQ(Width(image), 16384);
    EXPECT_EQ(Height(image), kFont->LineHeight());
    EXPECT_FALSE(RowsAre(image, 0, kFont->LineHeight(), kWhite));
}

// A full log takes every new line: the oldest rows leave at the top, the newest line shows
// at the bottom.
TEST(SafePictureListBoxTest, AFullLogDropsItsOldestRows) {
    std::vector<uint8_t> bytes = WideFontBytes();
    // With a line height of 255, each full line fills 255 rows of 16384 * 3 bytes.
    bytes[CachedFontLineHeightOffset] = 255;
    PCACHEDFONTHEADER tall = CachedFontFromBytes(bytes.data(), bytes.size());
    ASSERT_NE(tall, nullptr);
    const std::string full(65, 'w');  // 16384 pixels wide: 5461 rows fit in 256 MiB
    // The number of 16384-pixel rows of 3 bytes that fit in kMaxPixelBytes, for example 268435456
    // / 49152 gives 5461.
    constexpr int32_t kRows = static_cast<int32_t>(TSAFEPICTURELISTBOX::kMaxPixelBytes / (3 * 16384));
    TSAFEPICTURELISTBOX box;
    const TColor colours[] = {clRed, clBlue, clLime};
    // kRows / 255 whole lines fit, 21 for 5461 rows, and three more lines force the oldest rows
    // out.
    constexpr int kLines = kRows / 255 + 3;
    for (int i = 0; i < kLines; ++i) {
        box.SetBackgroundColour(colours[i % 3]);
        ASSERT_TRUE(box.AddLineWithFont(full, tall)) << "line " << i;
    }
    const TMemoryStream image = box.GetLogImage();
    EXPECT_EQ(Width(image), 16384);
    // The height stays at exactly kRows, so the oldest surviving line is cut partway rather than
    // dropped whole: 21 * 255 = 5355 rows leave 106 rows of it.
    EXPECT_EQ(Height(image), kRows);
    // The lines from the newest (rows 0 to 254) upwards, each in its own colour.
    for (int k = 0; k < kRows / 255; ++k) {
        T24BITCULOARE expected{};
        // Line k from the bottom was added as number kLines - 1 - k, so it carries that
        // iteration's colour.
        PixelFromColor(expected, colours[(kLines - 1 - k) % 3]);
        EXPECT_EQ(GetPixel24(image, 0, 255 * k), expected) << "line " << k << " from the bottom";
        // Checks the opposite corner of the same 255-row block.
        EXPECT_EQ(GetPixel24(image, 16383, 255 * k + 254), expected);
    }
    FreeCachedFont(tall);
}

// Four threads add 25 lines each while a fifth refreshes, and the final height proves that all 100
// lines arrived, none lost or doubled.
TEST(SafePictureListBoxTest, LinesFromManyThreadsWhileRefreshing) {
    TSAFEPICTURELISTBOX box;
    ASSERT_TRUE(gwtest::ShowAndWait(box));
    constexpr int kThreads = 4;
    constexpr int kLines = 25;
    std::vector<std::function<void()>> work;
    for (int t = 0; t < kThreads; ++t)
        work.push_back([&box, t] {
            for (int i = 0; i < kLines; ++i) box.AddLineWithFont("thread " + std::to_string(t), kFont);
        });
    work.push_back([&box] {
        for (int i = 0; i < 20; ++i) box.Refresh();
    });
    gwtest::RunOnThreads(work);
    ASSERT_TRUE(box.Refresh());
    EXPECT_EQ(box.pixmap().height(), kThreads * kLines * kFont->LineHeight());
}

// The control's thread serves nothing while another thread refreshes: no Refresh waits, and
// the control shows the last one once it serves events.
TEST(SafePictureListBoxTest, RefreshFromAnotherThreadNeverWaits) {
    TSAFEPICTURELISTBOX box;
    // The thread is joined before this thread serves any event, so a Refresh that waited for the
    // control's thread would never return.
    std::thread([&box] {
        for (const char* line : {"one", "two"}) {
            EXPECT_TRUE(box.AddLineWithFont(line, kFont));
            EXPECT_TRUE(box.Refresh());
        }
    }).join();
    // The Refreshes returned true, but the pixmap stays null until the control's thread serves
    // events.
    EXPECT_TRUE(box.pixmap().isNull());
    QCoreApplication::processEvents();
    // After the events are served, the pixmap shows the snapshot of the last Refresh, with both
    // lines.
    EXPECT_EQ(box.pixmap().height(), 2 * kFont->LineHeight());
}

}  // namespace
