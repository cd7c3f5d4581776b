/*
 * Tests how TVISUALMOXDB composes its picture, apart from the mouse. It covers the frame of scroll
 * bars, arrows and boxes at several sizes and thicknesses, where the table image goes, the
 * information band, the QImage shown, counting and signalling of each composition, resizing, tiny
 * sizes, stored pictures, scrolling limits, property setters and dialog injection. Most tests
 * compose without showing the widget, by calling resize and then Resize (ComposeAt). Pixels are
 * read from ViewBitmap, a 24-bit bitmap whose y counts up from the bottom row. TViewBox boxes and
 * QImage rows count down from the top.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <string>
#include <vector>

#include "engine/images/bitmap24bit.h"
#include "engine/images/cachedfontmanager.h"
#include "tests/view/scripted_dialogs.h"
#include "view/visualmoxdb.h"

namespace {

// Three channel bytes stored blue, green, red, as the conversion in ShownPictureIsTheComposedImage
// shows. Black and white read the same either way.
const T24BITCULOARE kBlack = {0, 0, 0};
const T24BITCULOARE kWhite = {255, 255, 255};

// y = 0 is the bottom row of the view.
T24BITCULOARE At(TVISUALMOXDB& view, int32_t x, int32_t y) { return GetPixel24(*view.ViewBitmap, x, y); }

// Composes the view at a size, as its size notification does.
void ComposeAt(TVISUALMOXDB& view, int w, int h) {
    view.resize(w, h);
    // Composes at once, without waiting for a resize event.
    view.Resize();
}

struct Layout {
    int w, h;
    uint8_t thickness;
    bool band;
    int I;  // band height
    TViewBox up, down, left, right;
};

// Frames worked out by hand from the layout rules.
const Layout kLayouts[] = {
    {460, 400, 10, true, 53, {439, 53, 459, 73}, {439, 359, 459, 379}, {0, 379, 20, 399}, {419, 379, 439, 399}},
    {300, 250, 5, false, 0, {289, 0, 299, 10}, {289, 229, 299, 239}, {0, 239, 10, 249}, {279, 239, 289, 249}},
    {640, 480, 10, true, 53, {619, 53, 639, 73}, {619, 439, 639, 459}, {0, 459, 20, 479}, {599, 459, 619, 479}},
};

class ViewLayoutTest : public ::testing::TestWithParam<Layout> {};

TEST_P(ViewLayoutTest, FrameArrowsAndBoxesOfANewTable) {
    const Layout& L = GetParam();
    TVISUALMOXDB view;
    view.Database->SetSCROLLBARTHICKNESS(L.thickness);
    view.Database->SetSHOWMOXDBINFORMATIONS(L.band);
    ComposeAt(view, L.w, L.h);
    ASSERT_EQ(GetWidthBMP24(*view.ViewBitmap), L.w);
    ASSERT_EQ(GetHeightBMP24(*view.ViewBitmap), L.h);
    const int W1 = L.w - 1, H1 = L.h - 1, T = L.thickness, S = 2 * T, I = L.I;

    EXPECT_EQ(view.ScrollUpBox, L.up);
    EXPECT_EQ(view.ScrollDownBox, L.down);
    EXPECT_EQ(view.ScrollLeftBox, L.left);
    EXPECT_EQ(view.ScrollRightBox, L.right);

    if (L.band) {
        // The band's outline: its top and bottom lines and both sides.
        for (int x = 0; x <= W1; ++x) {
            EXPECT_EQ(At(view, x, H1), kBlack) << x;
            EXPECT_EQ(At(view, x, H1 - I), kBlack) << x;
        }
        for (int y = H1 - I; y <= H1; ++y) {
            EXPECT_EQ(At(view, 0, y), kBlack) << y;
            EXPECT_EQ(At(view, W1, y), kBlack) << y;
        }
    }
    // Bottom bar and its arrows.
    for (int x = 0; x <= W1 - S; ++x) {
        EXPECT_EQ(At(view, x, 0), kBlack) << x;
        EXPECT_EQ(At(view, x, S), kBlack) << x;
    }
    // The left edge, the left arrow's inner side, the right arrow's inner side and the right bar's
    // left edge.
    for (int y = 0; y <= S; ++y) {
        EXPECT_EQ(At(view, 0, y), kBlack) << y;
        EXPECT_EQ(At(view, S, y), kBlack) << y;          // left arrow's vertical side
        EXPECT_EQ(At(view, W1 - 2 * S, y), kBlack) << y;  // right arrow's vertical side
        EXPECT_EQ(At(view, W1 - S, y), kBlack) << y;
    }
    // At mid-height T the outline's edges are black and the arrows' insides white.
    EXPECT_EQ(At(view, 0, T), kBlack);
    EXPECT_EQ(At(view, W1 - S, T), kBlack);
    EXPECT_EQ(At(view, S / 2, T), kWhite);               // inside the left arrow
    EXPECT_EQ(At(view, W1 - S - S / 2, T), kWhite);      // inside the right arrow
    // The corner square has no outline of its own.
    for (int x = W1 - S + 1; x <= W1; ++x) EXPECT_EQ(At(view, x, 0), kWhite) << x;
    for (int y = 0; y < S; ++y) EXPECT_EQ(At(view, W1, y), kWhite) << y;
    // Right bar, from the bottom bar to the band, and its arrows.
    for (int y = S; y <= H1 - I; ++y) {
        EXPECT_EQ(At(view, W1 - S, y), kBlack) << y;
        EXPECT_EQ(At(view, W1, y), kBlack) << y;
    }
    // The right bar's ends (S and H1 - I) and its arrow bases (2S and H1 - I - S) span its full
    // width.
    for (int x = W1 - S; x <= W1; ++x) {
        EXPECT_EQ(At(view, x, S), kBlack) << x;
        EXPECT_EQ(At(view, x, H1 - I), kBlack) << x;
        EXPECT_EQ(At(view, x, 2 * S), kBlack) << x;          // down arrow's base
        EXPECT_EQ(At(view, x, H1 - I - S), kBlack) << x;     // up arrow's base
    }
    // W1 - T is the right bar's middle column. The white points lie inside the down and up arrows.
    EXPECT_EQ(At(view, W1 - T, S), kBlack);
    EXPECT_EQ(At(view, W1 - T, H1 - I), kBlack);
    EXPECT_EQ(At(view, W1 - T, S + S / 2 + 2), kWhite);
    EXPECT_EQ(At(view, W1 - T, H1 - I - S / 2 - 2), kWhite);
    // A new table has no columns: the table area is background.
    const int top = L.band ? H1 - I - 1 : H1;
    for (int y = S + 1; y <= top; ++y)
        for (int x = 0; x < W1 - S; ++x) ASSERT_EQ(At(view, x, y), kWhite) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Sizes, ViewLayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                             return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
                         });

// The table image sits right above the bottom bar, from the left edge; with the band its top
// grid line gives way to the band's outline.
TEST(ViewComposition, TableImageFillsTheAreaTheFrameLeaves) {
    for (const Layout& L : kLayouts) {
        // The widths differ, so the trace tells which layout failed.
        SCOPED_TRACE(L.w);
        TVISUALMOXDB view;
        view.Database->SetSCROLLBARTHICKNESS(L.thickness);
        view.Database->SetSHOWMOXDBINFORMATIONS(L.band);
        view.Database->AddColumns(2, true);
        view.Database->SetColumnWidth(0, 50);
        view.Database->SetColumnWidth(1, 70);
        view.Database->AddRows(3, true);
        ComposeAt(view, L.w, L.h);
        const int W1 = L.w - 1, H1 = L.h - 1, S = 2 * L.thickness, I = L.I;
        const TMemoryStream& table = view.Database->TableBitmap;
        // The table image is the view minus the bottom bar, the band and one pixel: 460 - 20 - 1 =
        // 439 wide and 400 - 20 - 53 - 1 = 326 high.
        ASSERT_EQ(GetWidthBMP24(table), L.w - S - 1);
        ASSERT_EQ(GetHeightBMP24(table), L.h - S - I - 1);
        const int top = L.band ? H1 - I - 1 : H1;
        for (int y = S + 1; y <= top; ++y)
            for (int x = 0; x < W1 - S; ++x)
                ASSERT_EQ(At(view, x, y), GetPixel24(table, x, y - S - 1)) << x << "," << y;
        // Grid: the names row's bottom line 19 rows below the table's top, columns at 0, 50, 120.
        const int tableTop = L.band ? H1 - I : H1;  // the table's own top row (hidden under the band)
        // Four lines at 19-pixel spacing: below the names row and below each of the three rows.
        // Just below the fourth is background.
        for (int k = 1; k <= 4; ++k) EXPECT_EQ(At(view, 25, tableTop - 19 * k), kBlack) << k;
        EXPECT_EQ(At(view, 25, tableTop - 19 * 4 - 1), kWhite);
        // Column borders at 50 and 50 + 70 = 120, with background at 121.
        EXPECT_EQ(At(view, 50, tableTop - 30), kBlack);
        EXPECT_EQ(At(view, 120, tableTop - 30), kBlack);
        EXPECT_EQ(At(view, 121, tableTop - 30), kWhite);
        EXPECT_EQ(At(view, 25, H1), kBlack);  // the band's outline, or the table's own top line
    }
}

TEST(ViewComposition, InformationBandOfANewTable) {
    TVISUALMOXDB view;
    ComposeAt(view, 460, 400);
    const uint32_t size = view.Database->GetMemorySize();
    // 17 header items in file form: count, sizes, 33 bytes of settings and two built-in fonts.
    EXPECT_EQ(size, 4u + 4u * 17u + 33u + 2u * static_cast<uint32_t>(CachedFontSize(&BuiltInCachedFont)));
    // The band drawn separately with the same drawing calls the view uses. Its outline runs from
    // 346 = 399 - 53 up to the top row.
    TMemoryStream expected;
    CreateBMP24(460, 400, expected, false);
    FillBMP24(expected, kWhite);
    DrawRect24(0, 346, 459, 399, kBlack, expected);
    // A new table has no file name, so nothing follows the arrow.
    DrawCachedString("File --> ", 1, 381, &BuiltInCachedFont, expected, false);
    DrawCachedString("Rows --> 0  |  Columns --> 0", 1, 364, &BuiltInCachedFont, expected, false);
    DrawCachedString("Size --> " + std::to_string(size) + " Bytes", 1, 347, &BuiltInCachedFont, expected, false);
    // Counts non-white pixels inside the outline, so the text is known to be drawn and not just
    // two empty bands matching.
    int inked = 0;
    for (int y = 346; y <= 399; ++y)
        for (int x = 0; x <= 459; ++x) {
            ASSERT_EQ(At(view, x, y), GetPixel24(expected, x, y)) << x << "," << y;
            if (x > 0 && x < 459 && y > 346 && y < 399 && GetPixel24(expected, x, y) != kWhite) ++inked;
        }
    EXPECT_GT(inked, 100);
}

TEST(ViewComposition, ShownPictureIsTheComposedImage) {
    TVISUALMOXDB view;
    view.Database->AddColumns(3, true);
    view.Database->AddRows(4, true);
    // 333 pixels of three bytes give 999-byte rows, which the bitmap pads to 1000.
    ComposeAt(view, 333, 222);
    const QImage& picture = view.GetPicture();
    ASSERT_EQ(picture.width(), 333);
    ASSERT_EQ(picture.height(), 222);
    for (int y = 0; y < 222; ++y)
        for (int x = 0; x < 333; ++x) {
            // Bitmap rows count from the bottom, so picture row y is bitmap row 221 - y. The blue,
            // green, red bytes map to qRgb in reverse.
            const T24BITCULOARE p = At(view, x, 221 - y);
            ASSERT_EQ(picture.pixel(x, y), qRgb(p[2], p[1], p[0])) << x << "," << y;
        }
    // Composing without loading leaves the shown picture as it was.
    const QImage before = picture;
    view.Database->AddRows(10, true);
    // Redraw(false) composes into ViewBitmap but does not reload the shown picture or its stream.
    view.Redraw(false);
    EXPECT_TRUE(view.GetPicture() == before);
    // A 54-byte BMP header plus 222 padded rows.
    EXPECT_EQ(view.PictureStream->GetSize(), 54 + 1000 * 222);  // rows of 999 bytes padded to 1000
}

TEST(ViewComposition, EveryCompositionIsCountedAndSignalled) {
    TVISUALMOXDB view;
    // Counts emissions of Composed from here on.
    QSignalSpy composed(&view, &TVISUALMOXDB::Composed);
    const uint64_t before = view.GetCompositionCount();
    ComposeAt(view, 200, 150);
    view.Redraw(false);
    // Resize and Redraw(false) each compose once and signal once.
    EXPECT_EQ(view.GetCompositionCount(), before + 2);
    EXPECT_EQ(composed.count(), 2);
}

TEST(ViewComposition, ResizingTheShownControlRecomposesAtTheNewSize) {
    TVISUALMOXDB view;
    view.resize(460, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(GetWidthBMP24(*view.ViewBitmap), 460);
    const uint64_t before = view.GetCompositionCount();
    // On a shown widget, the resize event delivered by processEvents triggers the recomposition.
    view.resize(520, 300);
    QApplication::processEvents();
    EXPECT_GT(view.GetCompositionCount(), before);
    EXPECT_EQ(GetWidthBMP24(*view.ViewBitmap), 520);
    EXPECT_EQ(GetHeightBMP24(*view.ViewBitmap), 300);
    // Same thickness and band: 519 - 20 = 499 on the right, and 299 - 20 = 279 at the bottom.
    EXPECT_EQ(view.ScrollUpBox, (TViewBox{499, 53, 519, 73}));
    EXPECT_EQ(view.ScrollLeftBox, (TViewBox{0, 279, 20, 299}));
    EXPECT_EQ(view.GetPicture().size(), QSize(520, 300));
}

// A control smaller than its frame composes what fits and never asks the engine for a table
// image of its own size (which a size below 1 would mean).
TEST(ViewComposition, TinyAndEmptyControlsCompose) {
    TVISUALMOXDB view;
    view.Database->AddColumns(5, true);
    view.Database->AddRows(3000, true);
    // Sizes: zero, one, smaller than the bars, widths and heights just past a bar, and heights
    // around band plus bar (53 + 21 = 74).
    const int sizes[][2] = {{0, 0}, {1, 1}, {5, 5}, {21, 400}, {460, 21}, {460, 74}, {22, 75}};
    for (const auto& s : sizes) {
        // Resetting the table image first makes the checks below measure only this composition's
        // request. A 1-pixel image is allowed even at size 0.
        CreateBMP24(0, 0, view.Database->TableBitmap, false);
        ComposeAt(view, s[0], s[1]);
        EXPECT_EQ(GetWidthBMP24(*view.ViewBitmap), s[0]);
        EXPECT_EQ(GetHeightBMP24(*view.ViewBitmap), s[1]);
        EXPECT_LE(GetWidthBMP24(view.Database->TableBitmap), std::max(s[0], 1));
        EXPECT_LE(GetHeightBMP24(view.Database->TableBitmap), std::max(s[1], 1));
    }
}

TEST(ViewComposition, StoredPictureShowsUntilTheNextComposition) {
    TVISUALMOXDB view;
    ComposeAt(view, 100, 80);
    TMemoryStream stored;
    // A uniform blue, green, red fill, with red the highest byte, so the shown pixel reads pure
    // red.
    CreateBMP24(30, 20, stored, true);
    FillBMP24(stored, T24BITCULOARE{0, 0, 255});
    ASSERT_TRUE(view.LoadPicture(stored));
    // The loaded picture is 32 wide for a 30-wide bitmap.
    EXPECT_EQ(view.GetPicture().size(), QSize(32, 20));
    EXPECT_EQ(view.GetPicture().pixel(3, 3), qRgb(255, 0, 0));
    TMemoryStream junk;
    junk.Write("not a picture at all, not even close to one of them", 52);
    // Bytes that are no bitmap make LoadPicture return false and keep the picture shown before.
    EXPECT_FALSE(view.LoadPicture(junk));
    EXPECT_EQ(view.GetPicture().size(), QSize(32, 20));
    // Composing replaces the stored picture with the 100 x 80 view.
    view.Redraw(true);
    EXPECT_EQ(view.GetPicture().size(), QSize(100, 80));
}

// A table 101 rows of 19 pixels high (1919) and 10 columns of 100 wide in a 460 x 400 view:
// the visible area is 327 high (400 - 20 - 53) and 440 wide.
class ScrollTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Ten columns of 100 give 1000. Adding 100 rows to the names row gives 101 rows of 19, so
        // 1919.
        view.Database->AddColumns(10, true);
        for (int c = 0; c < 10; ++c) view.Database->SetColumnWidth(c, 100);
        view.Database->AddRows(100, true);
        // Text in every third row makes scrolled pixels differ from unscrolled ones.
        for (int r = 0; r < 100; r += 3) view.Database->SetCell(r, r % 10, "cell " + std::to_string(r), false);
        ComposeAt(view, 460, 400);
        ASSERT_EQ(view.Database->GetImageHeight(), 1919);
        ASSERT_EQ(view.Database->GetImageWidth(), 1000);
    }
    TVISUALMOXDB view;
};

TEST_F(ScrollTest, StepsMoveTheOffsetsWithinTheirLimits) {
    struct Case {
        int32_t step;
        int32_t startX, startY;
        void (TVISUALMOXDB::*action)();
        int32_t endX, endY;
    };
    // Step 0 scrolls a page: 326 (379 - 53) down or up and 439 sideways. Limits: 0 at the top, 326
    // - 1919 = -1593 at the bottom and 440 - 1000 = -560 on the right. For example, -1000 paged up
    // gives -674.
    const Case cases[] = {
        {1, 0, 0, &TVISUALMOXDB::ScrollDown, 0, -1},
        {200, 0, 0, &TVISUALMOXDB::ScrollDown, 0, -200},
        {0, 0, 0, &TVISUALMOXDB::ScrollDown, 0, -326},      // a page: 379 - 53
        {200, 0, -1500, &TVISUALMOXDB::ScrollDown, 0, -1593},  // 326 - 1919
        {0, 0, -1593, &TVISUALMOXDB::ScrollDown, 0, -1593},
        {200, 0, -100, &TVISUALMOXDB::ScrollUp, 0, 0},
        {0, 0, -1000, &TVISUALMOXDB::ScrollUp, 0, -674},
        {7, 0, 0, &TVISUALMOXDB::ScrollUp, 0, 0},
        {1, 0, 0, &TVISUALMOXDB::ScrollRight, -1, 0},
        {0, 0, 0, &TVISUALMOXDB::ScrollRight, -439, 0},     // a page: 439 - 0
        {0, -439, 0, &TVISUALMOXDB::ScrollRight, -560, 0},  // 440 - 1000
        {200, -500, 0, &TVISUALMOXDB::ScrollLeft, -300, 0},
        {0, -300, 0, &TVISUALMOXDB::ScrollLeft, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step << " from " << c.startX << "," << c.startY);
        view.Database->SetSCROLLSTEP(c.step);
        view.ScrollX = c.startX;
        view.ScrollY = c.startY;
        const uint64_t before = view.GetCompositionCount();
        (view.*c.action)();
        EXPECT_EQ(view.ScrollX, c.endX);
        EXPECT_EQ(view.ScrollY, c.endY);
        // Each call composes exactly once, even when it is clamped at a limit, as at -1593.
        EXPECT_EQ(view.GetCompositionCount(), before + 1);
    }
    // The lower vertical limit matches the clamp seen above.
    EXPECT_EQ(view.GetMinScrollY(), -1593);
}

TEST_F(ScrollTest, ScrolledPictureShowsTheTableMoved) {
    // A step of 19 moves exactly one row.
    view.Database->SetSCROLLSTEP(19);
    TMemoryStream before;
    before.LoadFromStream(*view.ViewBitmap);
    view.ScrollDown();
    ASSERT_EQ(view.ScrollY, -19);
    // One row up: what was 19 rows lower now shows here (the table area spans rows 21 to 345).
    for (int y = 21 + 19; y <= 345; ++y)
        for (int x = 0; x < 439; x += 7) ASSERT_EQ(At(view, x, y), GetPixel24(before, x, y - 19)) << x << "," << y;
    const TMemoryStream& table = view.Database->TableBitmap;
    // 400 - 20 - 53 - 1 = 326.
    EXPECT_EQ(GetHeightBMP24(table), 326);
}

TEST(ViewScrolling, ShortTableDoesNotScrollDownOrRight) {
    TVISUALMOXDB view;
    view.Database->AddColumns(2, true);
    view.Database->AddRows(2, true);
    ComposeAt(view, 460, 400);
    // Both rows fit in the view, so scrolling down or right moves nothing and composes nothing.
    view.Database->SetSCROLLSTEP(0);
    const uint64_t before = view.GetCompositionCount();
    view.ScrollDown();
    view.ScrollRight();
    EXPECT_EQ(view.GetCompositionCount(), before);
    EXPECT_EQ(view.ScrollX, 0);
    EXPECT_EQ(view.ScrollY, 0);
    EXPECT_EQ(view.GetMinScrollY(), 0);
    view.ScrollUp();  // at 0 already: redraws, offset unchanged
    EXPECT_EQ(view.GetCompositionCount(), before + 1);
    EXPECT_EQ(view.ScrollY, 0);
}

TEST(ViewScrolling, ResetViewReturnsToTheTopLeft) {
    TVISUALMOXDB view;
    ComposeAt(view, 200, 200);
    view.ScrollX = -40;
    view.ScrollY = -70;
    view.MouseState = "EXCHANGEROW";
    view.SelectedRow = 4;
    view.SelectedColumn = 2;
    const uint64_t before = view.GetCompositionCount();
    // Zeroes the offsets and the mouse state, keeps the selection and composes once.
    view.ResetView();
    EXPECT_EQ(view.ScrollX, 0);
    EXPECT_EQ(view.ScrollY, 0);
    EXPECT_EQ(view.MouseState, "");
    EXPECT_EQ(view.SelectedRow, 4);
    EXPECT_EQ(view.SelectedColumn, 2);
    EXPECT_EQ(view.GetCompositionCount(), before + 1);
}

TEST(ViewProperties, SettingTheEnginesValueAgainDoesNotRedraw) {
    TVISUALMOXDB view;
    ComposeAt(view, 300, 300);
    // Defaults: band on, thickness 10.
    EXPECT_TRUE(view.GetSHOWMOXDBINFORMATIONS());
    EXPECT_EQ(view.GetSCROLLBARTHICKNESS(), 10);
    uint64_t count = view.GetCompositionCount();
    view.SetSHOWMOXDBINFORMATIONS(true);
    view.SetSCROLLBARTHICKNESS(10);
    view.SetSHOWDIALOGS(true);
    // Setting a property to its current value composes nothing.
    EXPECT_EQ(view.GetCompositionCount(), count);

    view.SetSHOWMOXDBINFORMATIONS(false);
    EXPECT_EQ(view.GetCompositionCount(), ++count);
    EXPECT_FALSE(view.Database->GetSHOWMOXDBINFORMATIONS());
    // Without the band the up box starts at the top edge.
    EXPECT_EQ(view.ScrollUpBox.Top, 0);

    view.SetSCROLLBARTHICKNESS(60);  // the engine keeps it within 5 to 50
    EXPECT_EQ(view.GetCompositionCount(), ++count);
    EXPECT_EQ(view.GetSCROLLBARTHICKNESS(), 50);
    // Bars of 2 * 50 = 100 pixels in a 300 x 300 view: the left box spans y 199 (299 - 100) to
    // 299.
    EXPECT_EQ(view.ScrollLeftBox, (TViewBox{0, 199, 100, 299}));
}

TEST(ViewProperties, ShowDialogsSwitchesTheContextMenu) {
    TVISUALMOXDB view;
    EXPECT_TRUE(view.GetSHOWDIALOGS());
    EXPECT_NE(view.DialogMenu, nullptr);
    // While dialogs are on, the popup menu is the dialog menu. Turning them off clears it, and
    // turning them on restores it.
    EXPECT_EQ(view.PopupMenu, view.DialogMenu);
    const uint64_t count = view.GetCompositionCount();
    view.SetSHOWDIALOGS(false);
    EXPECT_FALSE(view.GetSHOWDIALOGS());
    EXPECT_EQ(view.PopupMenu, nullptr);
    view.SetSHOWDIALOGS(true);
    EXPECT_TRUE(view.GetSHOWDIALOGS());
    // Toggling dialogs does not compose.
    EXPECT_EQ(view.GetCompositionCount(), count);
}

TEST(ViewProperties, NewViewStartsAtTheTopLeftWithCellZeroSelected) {
    TVISUALMOXDB view;
    EXPECT_EQ(view.SelectedRow, 0);
    EXPECT_EQ(view.SelectedColumn, 0);
    EXPECT_EQ(view.ScrollX, 0);
    EXPECT_EQ(view.ScrollY, 0);
    EXPECT_EQ(view.MouseState, "");
    EXPECT_EQ(view.Database->GetFileName(), "");
    EXPECT_GE(view.GetCompositionCount(), 1u);  // the constructor composed at its initial size
}

TEST(ViewDialogs, InjectedDialogsReplaceTheQtOnes) {
    TVISUALMOXDB view;
    // Without injection the view uses the Qt dialogs.
    EXPECT_NE(dynamic_cast<TQtViewDialogs*>(&view.Dialogs()), nullptr);
    TScriptedDialogs scripted;
    // Answers are consumed in order: "42" accepts, and std::nullopt cancels.
    scripted.Texts.push_back(std::string("42"));
    scripted.Texts.push_back(std::nullopt);
    view.SetDialogs(&scripted);
    ASSERT_EQ(&view.Dialogs(), &scripted);
    std::string value = "1";
    EXPECT_TRUE(view.Dialogs().InputQuery("Add Rows", "The number of rows that will be added is", value));
    EXPECT_EQ(value, "42");
    EXPECT_FALSE(view.Dialogs().InputQuery("t", "p", value));
    // A cancelled query returns false and leaves the value as it was.
    EXPECT_EQ(value, "42");
    ASSERT_EQ(scripted.Log.size(), 2u);
    EXPECT_EQ(scripted.Log[0], "InputQuery|Add Rows|The number of rows that will be added is|1");
    // Passing nullptr restores the Qt dialogs.
    view.SetDialogs(nullptr);
    EXPECT_NE(dynamic_cast<TQtViewDialogs*>(&view.Dialogs()), nullptr);
}

}  // namespace
