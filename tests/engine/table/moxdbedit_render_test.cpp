#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/images/bitmap24bit.h"
#include "engine/images/cachedfontmanager.h"
#include "engine/table/moxdbedit.h"
#include "tests/support/tempdir.h"

namespace {

const T24BITCULOARE kBlack = {0, 0, 0};
const T24BITCULOARE kWhite = {255, 255, 255};

int32_t Width(const TMemoryStream& image) { return GetWidthBMP24(image); }
int32_t Height(const TMemoryStream& image) { return GetHeightBMP24(image); }

// An image of the same size as `like`, white, with the text drawn at (x, y) in the built-in font.
TMemoryStream TextScratch(const TMemoryStream& like, const std::string& text, int32_t x, int32_t y) {
    TMemoryStream scratch;
    CreateBMP24(Width(like), Height(like), scratch, false);
    FillBMP24(scratch, kWhite);
    DrawCachedString(text, x, y, &BuiltInCachedFont, scratch, false);
    return scratch;
}

// True when the two images agree on every pixel of the rectangle (both corners included).
bool SameRegion(const TMemoryStream& a, const TMemoryStream& b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    for (int32_t y = y1; y <= y2; ++y)
        for (int32_t x = x1; x <= x2; ++x)
            if (GetPixel24(a, x, y) != GetPixel24(b, x, y)) return false;
    return true;
}

// A white image of the given size with the comment image's bottom-left corner placed at
// (0, bottom); what falls outside is cut.
TMemoryStream WithComment(const TMemoryStream& comment, int32_t w, int32_t h, int32_t bottom) {
    TMemoryStream placed;
    CreateBMP24(w, h, placed, false);
    FillBMP24(placed, kWhite);
    CopyRectBMP24(comment, placed, 0, std::max(0, -bottom), Width(comment) - 1, Height(comment) - 1, 0,
                  std::max(0, bottom), w - 1, h - 1);
    return placed;
}

bool AllColour(const TMemoryStream& image, const T24BITCULOARE& colour) {
    for (int32_t y = 0; y < Height(image); ++y)
        for (int32_t x = 0; x < Width(image); ++x)
            if (GetPixel24(image, x, y) != colour) return false;
    return true;
}

// True when the top `rows` rows of the two images, of equal width, hold the same bytes.
bool SameTopRows(const TMemoryStream& a, const TMemoryStream& b, int32_t rows) {
    if (Width(a) != Width(b) || Height(a) < rows || Height(b) < rows) return false;
    const size_t row = 3 * static_cast<size_t>(Width(a));
    const uint8_t* pa = a.Memory() + BMP24HeaderSize + (Height(a) - rows) * row;
    const uint8_t* pb = b.Memory() + BMP24HeaderSize + (Height(b) - rows) * row;
    return std::memcmp(pa, pb, rows * row) == 0;
}

// The top `rows` rows of a comment's image as drawn by hand: a black frame of T pixels on the
// top and left (and on the right when the lines fit the width), white inside, the lines from
// the top down in the built-in font.
TMemoryStream CommentTop(const std::vector<std::string>& lines, int32_t T, int32_t width, int32_t rows) {
    int32_t widest = 0;
    for (const std::string& line : lines) widest = std::max(widest, CachedTextWidth(line, &BuiltInCachedFont));
    TMemoryStream top;
    CreateBMP24(width, rows, top, false);
    FillBMP24(top, kBlack);
    FillRect24(T, -1, widest + T - 1, rows - 1 - T, kWhite, top);
    for (size_t k = 0; k < lines.size(); ++k)
        DrawCachedString(lines[k], T, rows - T - static_cast<int32_t>(k + 1) * 17, &BuiltInCachedFont, top, false);
    return top;
}

// The lines as one comment text, separated by the byte 1.
std::string JoinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t k = 0; k < lines.size(); ++k) text += (k > 0 ? "\x01" : "") + lines[k];
    return text;
}

class RenderTest : public ::testing::Test {
protected:
    TMOXDBEDIT db{nullptr};

    // One column of the given fixed width with an empty name and `rows` rows.
    void OneColumn(int32_t width, int32_t rows) {
        db.AddColumns(1, true);
        db.SetColumnWidth(0, width);
        db.RenameColumn(0, "");
        if (rows > 0) db.AddRows(rows, true);
    }
};

TEST_F(RenderTest, TableWithoutColumnsIsBackgroundOnly) {
    db.AddRows(3, true);
    db.RenderTable(50, 40, 0, 0);
    ASSERT_EQ(Width(db.TableBitmap), 50);
    ASSERT_EQ(Height(db.TableBitmap), 40);
    EXPECT_TRUE(AllColour(db.TableBitmap, kWhite));
}

TEST_F(RenderTest, ColumnsWithoutRowsDrawTheNamesRowAlone) {
    OneColumn(30, 0);
    db.RenderTable(100, 60, 0, 0);
    // The names row spans rows 59 (top grid line) down to 40, columns 0 to 30.
    for (int32_t x = 0; x <= 30; ++x) {
        EXPECT_EQ(GetPixel24(db.TableBitmap, x, 59), kBlack) << x;
        EXPECT_EQ(GetPixel24(db.TableBitmap, x, 40), kBlack) << x;
    }
    EXPECT_EQ(GetPixel24(db.TableBitmap, 0, 50), kBlack);
    EXPECT_EQ(GetPixel24(db.TableBitmap, 30, 50), kBlack);
    EXPECT_EQ(GetPixel24(db.TableBitmap, 31, 50), kWhite);
    EXPECT_EQ(GetPixel24(db.TableBitmap, 15, 50), kWhite);
    for (int32_t y = 0; y < 40; ++y) EXPECT_EQ(GetPixel24(db.TableBitmap, 15, y), kWhite) << y;
}

// The picture must be what walking every row and column gives, whatever the offsets.
TEST_F(RenderTest, VisibleCellsAloneGiveTheSamePictureAsWalkingTheWholeTable) {
    db.AddColumns(4, true);
    for (int32_t c = 0; c < 4; ++c) db.SetColumnWidth(c, 23 + 7 * c);
    db.AddRows(40, true);
    for (int32_t r = 0; r < 40; ++r)
        for (int32_t c = 0; c < 4; ++c) db.SetCell(r, c, "r" + std::to_string(r) + "c" + std::to_string(c), false);

    struct Case {
        int32_t width, height, offsetX, offsetY;
    };
    const Case cases[] = {{120, 90, 0, 0},      {120, 90, -17, -100}, {120, 90, 13, 7},    {60, 45, -75, -741},
                          {60, 45, -200, -800}, {200, 30, 0, -19},    {200, 30, 0, -18},   {200, 30, 0, 500},
                          {200, 30, 0, -900},   {33, 900, -5, 3},     {1, 1, -3, -20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.offsetX << "," << c.offsetY);
        db.RenderTable(c.width, c.height, c.offsetX, c.offsetY);
        const std::vector<uint8_t> rendered = db.TableBitmap.Bytes();

        // Every row and column, skipping only the cells outside the picture.
        CreateBMP24(c.width, c.height, db.TableBitmap, false);
        FillBMP24(db.TableBitmap, db.GetBackgroundPixel());
        const int32_t rowH = db.GetRowHeight();
        int32_t y = c.height - 1 - c.offsetY;
        for (int32_t r = -1; r < db.GetROWSCOUNT(); ++r) {
            int32_t x = c.offsetX;
            for (int32_t col = 0; col < db.GetCOLUMNSCOUNT(); ++col) {
                const int32_t w = db.GetColumnWidth(col, true);
                if (y >= 0 && y - rowH < c.height && x + w >= 0 && x < c.width)
                    db.DrawCellText(x, y - rowH, db.GetLINETHICKNESS(), w, rowH, db.GetCell(r, col));
                x += w;
            }
            y -= rowH;
        }
        EXPECT_TRUE(rendered == db.TableBitmap.Bytes());
    }
}

struct CellCase {
    const char* name;
    uint8_t thickness;
    int32_t maxChars;
    int32_t width;
    std::string text;
    std::string shown;  // what the cell shows; "" = nothing
};

void PrintTo(const CellCase& c, std::ostream* os) { *os << c.name; }

class CellTextTest : public RenderTest, public ::testing::WithParamInterface<CellCase> {};

// Row 0 of a one-column table: its bottom-left corner is (0, H - 1 - 2 x rowH).
TEST_P(CellTextTest, ShowsTheTextCutToItsRoom) {
    const CellCase& c = GetParam();
    OneColumn(c.width, 1);
    db.SetLINETHICKNESS(c.thickness);
    db.SetMAXCELLCHARACTERS(c.maxChars);
    db.SetCell(0, 0, c.text, true);
    const int32_t H = 80;
    db.RenderTable(c.width + 10, H, 0, 0);

    const int32_t T = c.thickness;
    const int32_t rowH = 17 + 2 * T;
    const int32_t y = H - 1 - 2 * rowH;
    const TMemoryStream expected = TextScratch(db.TableBitmap, c.shown, T + 1, y + T);
    EXPECT_TRUE(SameRegion(db.TableBitmap, expected, T, y + T, c.width - T, y + rowH - T));
    // The frames: T nested outlines inward from the grid lines.
    for (int32_t k = 0; k < T; ++k) {
        EXPECT_EQ(GetPixel24(db.TableBitmap, k, y + rowH / 2), kBlack) << k;
        EXPECT_EQ(GetPixel24(db.TableBitmap, c.width - k, y + rowH / 2), kBlack) << k;
        EXPECT_EQ(GetPixel24(db.TableBitmap, c.width / 2, y + k), kBlack) << k;
    }
    if (T == 0) {
        // No frames at all: the column left of the text and the grid row stay background.
        for (int32_t yy = y; yy < y + rowH; ++yy) EXPECT_EQ(GetPixel24(db.TableBitmap, 0, yy), kWhite) << yy;
    }
}

// Built-in font: ".." is 6 wide; i and l 3, f 4, a 6; A B C D 7, E F 6.
INSTANTIATE_TEST_SUITE_P(
    Cells, CellTextTest,
    ::testing::Values(CellCase{"RoomBelowDotsShowsFrameOnly", 1, -1, 8, "i", ""},
                      CellCase{"NarrowTextShowsWhole", 1, -1, 9, "f", "f"},
                      CellCase{"TextAsWideAsRoomIsCut", 1, -1, 9, "a", ".."},
                      CellCase{"WiderTextShowsDots", 1, -1, 9, "ab", ".."},
                      CellCase{"CutKeepsWhatFitsBeforeDots", 1, -1, 43, "ABCDEF", "ABCDE.."},
                      CellCase{"WideCellShowsAll", 1, -1, 100, "ABCDEF", "ABCDEF"},
                      CellCase{"MaxCharactersZeroShowsDots", 1, 0, 100, "abc", ".."},
                      CellCase{"MaxCharactersZeroEmptyShowsNothing", 1, 0, 100, "", ""},
                      CellCase{"MaxCharactersThree", 1, 3, 100, "ABCDEF", "ABC.."},
                      CellCase{"MaxCharactersAtLength", 1, 6, 100, "ABCDEF", "ABCDEF"},
                      CellCase{"ThicknessZeroHasNoFrames", 0, -1, 60, "ABC", "ABC"},
                      CellCase{"ThicknessFive", 5, -1, 60, "ABCDEFGH", "ABCDEF.."}),
    [](const ::testing::TestParamInfo<CellCase>& info) { return std::string(info.param.name); });

TEST_F(RenderTest, CommentImageIsFramedLinesLastAtTheBottom) {
    db.SetCOMMENT(std::string("ab\x01") + "c");
    const TMemoryStream& image = db.CommentBitmap;
    const int32_t widest = CachedTextWidth("ab", &BuiltInCachedFont);
    ASSERT_EQ(Width(image), widest + 2);
    ASSERT_EQ(Height(image), 36);
    for (int32_t x = 0; x < Width(image); ++x) {
        EXPECT_EQ(GetPixel24(image, x, 0), kBlack);
        EXPECT_EQ(GetPixel24(image, x, 35), kBlack);
    }
    for (int32_t y = 0; y < 36; ++y) {
        EXPECT_EQ(GetPixel24(image, 0, y), kBlack);
        EXPECT_EQ(GetPixel24(image, widest + 1, y), kBlack);
    }
    TMemoryStream expected;
    CreateBMP24(Width(image), 36, expected, false);
    FillBMP24(expected, kWhite);
    DrawCachedString("ab", 1, 18, &BuiltInCachedFont, expected, false);
    DrawCachedString("c", 1, 1, &BuiltInCachedFont, expected, false);
    EXPECT_TRUE(SameRegion(image, expected, 1, 1, widest, 34));
}

TEST_F(RenderTest, CommentWithoutVisibleLinesIsEmpty) {
    for (const std::string& comment : {std::string(), std::string("\x01"), std::string("\x01\x01")}) {
        db.SetCOMMENT(comment);
        EXPECT_EQ(Width(db.CommentBitmap), 0);
        EXPECT_EQ(Height(db.CommentBitmap), 0);
    }
}

TEST_F(RenderTest, CommentOnTopSharesItsBottomRowWithTheFirstGridLine) {
    OneColumn(30, 1);
    db.SetCOMMENT(std::string("ab\x01") + "c");
    db.SetCOMMENTPOSITION(1);
    const int32_t cW = Width(db.CommentBitmap), cH = Height(db.CommentBitmap);
    db.RenderTable(60, 100, 0, 0);
    // The comment occupies the top cH rows, from the left edge.
    const TMemoryStream placed = WithComment(db.CommentBitmap, 60, 100, 100 - cH);
    EXPECT_TRUE(SameRegion(db.TableBitmap, placed, 0, 100 - cH, cW - 1, 99));
    // First grid line on the comment's bottom row, then rows of 19.
    const int32_t top = 100 - cH;
    EXPECT_EQ(GetPixel24(db.TableBitmap, 25, top), kBlack);
    EXPECT_EQ(GetPixel24(db.TableBitmap, 25, top - 19), kBlack);
    EXPECT_EQ(GetPixel24(db.TableBitmap, 25, top - 38), kBlack);
    EXPECT_EQ(GetPixel24(db.TableBitmap, 25, top - 39), kWhite);
    EXPECT_EQ(GetPixel24(db.TableBitmap, 30, top - 10), kBlack);
}

TEST_F(RenderTest, CommentBelowAShortTableStartsOnItsLastGridLine) {
    OneColumn(30, 0);
    db.SetCOMMENT(std::string("ab\x01") + "c");
    db.SetCOMMENTPOSITION(2);
    const int32_t cW = Width(db.CommentBitmap), cH = Height(db.CommentBitmap);
    db.RenderTable(60, 200, 0, 0);
    const int32_t lastLine = 199 - 19;
    const TMemoryStream placed = WithComment(db.CommentBitmap, 60, 200, lastLine - cH + 1);
    EXPECT_TRUE(SameRegion(db.TableBitmap, placed, 0, lastLine - cH + 1, cW - 1, lastLine));
    for (int32_t y = 0; y <= lastLine - cH; ++y)
        for (int32_t x = 0; x < 60; ++x) ASSERT_EQ(GetPixel24(db.TableBitmap, x, y), kWhite) << x << "," << y;
}

// A comment scrolled out of the picture leaves no trace of its border rows or columns.
TEST_F(RenderTest, CommentOutsideThePictureIsNotDrawn) {
    OneColumn(30, 20);
    db.SetCOMMENT(std::string("ab\x01") + "c");
    const int32_t cW = Width(db.CommentBitmap), cH = Height(db.CommentBitmap);

    db.SetCOMMENTPOSITION(1);
    db.RenderTable(60, 100, 0, -(cH + 5));  // scrolled below the comment
    for (int32_t x = 1; x < 30; ++x) EXPECT_EQ(GetPixel24(db.TableBitmap, x, 99), kWhite) << x;
    db.RenderTable(60, 100, -(cW + 5), 0);  // scrolled right of the comment
    for (int32_t y = 100 - cH + 1; y < 100; ++y) EXPECT_EQ(GetPixel24(db.TableBitmap, 0, y), kWhite) << y;

    db.SetCOMMENTPOSITION(2);
    db.RenderTable(60, 100, 0, 0);  // the comment starts below the picture
    for (int32_t x = 1; x < cW; ++x) EXPECT_EQ(GetPixel24(db.TableBitmap, x, 0), kWhite) << x;
}

// A comment taller than the picture shows its top part first.
TEST_F(RenderTest, TallCommentOnTopShowsItsFirstLines) {
    std::string comment = "l0";
    for (int i = 1; i < 10; ++i) comment += "\x01l" + std::to_string(i);
    db.SetCOMMENT(comment);
    db.SetCOMMENTPOSITION(1);
    const int32_t cW = Width(db.CommentBitmap), cH = Height(db.CommentBitmap);
    ASSERT_GT(cH, 100);
    db.RenderTable(60, 100, 0, 0);
    const TMemoryStream placed = WithComment(db.CommentBitmap, 60, 100, 100 - cH);  // its top rows show
    EXPECT_TRUE(SameRegion(db.TableBitmap, placed, 0, 0, cW - 1, 99));
}

TEST_F(RenderTest, EmptyCommentOnTopLeavesTheTableWhereItIs) {
    OneColumn(30, 1);
    db.SetCOMMENTPOSITION(1);
    db.RenderTable(60, 100, 0, 0);
    EXPECT_EQ(GetPixel24(db.TableBitmap, 15, 99), kBlack);
    EXPECT_EQ(GetPixel24(db.TableBitmap, 15, 80), kBlack);
}

TEST_F(RenderTest, SizesBelowOneTakeTheTablesOwn) {
    db.AddColumns(2, true);
    db.SetColumnWidth(0, 30);
    db.SetColumnWidth(1, 40);
    db.AddRows(2, true);
    db.SetCOMMENT("a comment wider than the table");
    db.SetCOMMENTPOSITION(1);
    const int32_t cW = Width(db.CommentBitmap), cH = Height(db.CommentBitmap);
    ASSERT_GT(cW, 70);
    struct Case {
        int32_t width, height, W, H;
    };
    // Both below 1: the image width (comment included) by the table height.
    const Case cases[] = {{0, 0, cW, 57}, {-4, 50, cW, 50}, {50, 0, 50, 57 + cH}, {-1, -1, cW, 57}};
    for (const Case& c : cases) {
        db.RenderTable(c.width, c.height, 0, 0);
        EXPECT_EQ(Width(db.TableBitmap), c.W) << c.width << "x" << c.height;
        EXPECT_EQ(Height(db.TableBitmap), c.H) << c.width << "x" << c.height;
    }
}

// A table larger than the bound, rendered at its own size, is cut to the bound and shows its
// top-left part exactly as a smaller table shows the whole of it. Sizes the caller gives are
// taken as they are.
TEST_F(RenderTest, OwnSizeLargerThanTheBoundKeepsTheTopLeftPart) {
    const int32_t B = TMOXDBEDIT::MaxImageSide;
    // One column, rows "r0", "r1", ...; the picture at the table's own size.
    auto render = [](int32_t width, int32_t rows) {
        auto table = std::make_unique<TMOXDBEDIT>(nullptr);
        table->AddColumns(1, true);
        table->SetColumnWidth(0, width);
        table->RenameColumn(0, "n");
        table->AddRows(rows, true);
        for (int32_t r = 0; r < rows; ++r) table->SetCell(r, 0, "r" + std::to_string(r), false);
        table->RenderTable(0, 0, 0, 0);
        return table;
    };
    // Columns 0 .. w - 1 of every row of the small picture agree with the large one's top rows.
    auto sameTopLeft = [](const TMemoryStream& large, const TMemoryStream& small) {
        for (int32_t y = 0; y < Height(small); ++y)
            for (int32_t x = 0; x < Width(small); ++x)
                if (GetPixel24(large, x, Height(large) - Height(small) + y) != GetPixel24(small, x, y)) return false;
        return true;
    };
    const struct Case {
        int32_t width, rows;  // of the large table
        int32_t W, H;         // its picture
        int32_t smallWidth, smallRows;
    } cases[] = {
        {16 * 1024 * 1024, 1, B, 38, 100, 1},  // 1.8 GB unbounded
        {2000000000, 3, B, 76, 100, 3},        // wider than a BMP file can be
        {60, 500, 60, B, 60, 400},             // 501 rows of 19 would be 9519 high
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.rows << " rows");
        const auto large = render(c.width, c.rows);
        ASSERT_EQ(Width(large->TableBitmap), c.W);
        ASSERT_EQ(Height(large->TableBitmap), c.H);
        const auto small = render(c.smallWidth, c.smallRows);
        ASSERT_LT(Width(small->TableBitmap), B);
        ASSERT_LT(Height(small->TableBitmap), B);
        EXPECT_TRUE(sameTopLeft(large->TableBitmap, small->TableBitmap));
    }
    // No grid line is drawn along the cut: the right end of a wide row stays background.
    const auto wide = render(16 * 1024 * 1024, 1);
    EXPECT_EQ(GetPixel24(wide->TableBitmap, B - 1, 37), kBlack);  // the top grid line runs on
    EXPECT_EQ(GetPixel24(wide->TableBitmap, B - 1, 28), kWhite);
    // One side from the table, one from the caller; and sizes the caller gives are kept.
    const struct {
        int32_t width, height, W, H;
    } sizes[] = {{0, 50, B, 50}, {50, 0, 50, 38}, {B + 10, 10, B + 10, 10}, {10, 10, 10, 10}};
    for (const auto& s : sizes) {
        wide->RenderTable(s.width, s.height, 0, 0);
        EXPECT_EQ(Width(wide->TableBitmap), s.W) << s.width << "x" << s.height;
        EXPECT_EQ(Height(wide->TableBitmap), s.H) << s.width << "x" << s.height;
    }
}

// A comment larger than the bound keeps its top-left part, pixel for pixel: the frame on the
// sides that are kept, none along the cut, the first lines in place.
TEST_F(RenderTest, CommentLargerThanTheBoundKeepsItsTopLeftPart) {
    const int32_t B = TMOXDBEDIT::MaxImageSide;
    // 900 line breaks below a line wider than the bound.
    std::vector<std::string> lines = {std::string(2000, 'W')};
    for (int i = 1; i <= 900; ++i) lines.push_back("l" + std::to_string(i));
    ASSERT_GT(CachedTextWidth(lines[0], &BuiltInCachedFont), B);
    db.SetCOMMENT(JoinedLines(lines));
    ASSERT_EQ(Width(db.CommentBitmap), B);
    ASSERT_EQ(Height(db.CommentBitmap), B);  // 901 lines of 17 rows would be 15319
    const std::vector<std::string> first(lines.begin(), lines.begin() + 4);
    EXPECT_TRUE(SameTopRows(db.CommentBitmap, CommentTop(first, 1, B, 1 + 4 * 17), 1 + 4 * 17));
    // No frame along the cut: the right column below the wide line and the bottom row right
    // of the short lines are background.
    for (int32_t y = 0; y < B - 1 - 17; ++y) ASSERT_EQ(GetPixel24(db.CommentBitmap, B - 1, y), kWhite) << y;
    for (int32_t x = 100; x < B; ++x) ASSERT_EQ(GetPixel24(db.CommentBitmap, x, 0), kWhite) << x;

    // Taller than the side bound but small in area, with thicker frames: the whole image as
    // drawn by hand.
    db.SetLINETHICKNESS(3);
    const std::vector<std::string> many(600, "line");
    db.SetCOMMENT(JoinedLines(many));
    const int32_t width = CachedTextWidth("line", &BuiltInCachedFont) + 6;
    const int32_t height = 600 * 17 + 6;
    ASSERT_EQ(Width(db.CommentBitmap), width);
    ASSERT_EQ(Height(db.CommentBitmap), height);
    EXPECT_TRUE(SameTopRows(db.CommentBitmap, CommentTop(many, 3, width, height - 3), height - 3));
    for (int32_t x = 0; x < width; ++x) ASSERT_EQ(GetPixel24(db.CommentBitmap, x, 0), kBlack) << x;
}

// A one-line comment is bounded by its area, not by its length: a line of 12,000 characters
// shows whole with its frame; a line longer than the area allows keeps its first part, with
// no frame along the cut.
TEST_F(RenderTest, OneLineCommentShowsWholeUpToTheAreaBound) {
    const std::string line(12000, 'a');
    db.SetCOMMENT(line);
    const int32_t width = CachedTextWidth(line, &BuiltInCachedFont) + 2;
    ASSERT_GT(width, TMOXDBEDIT::MaxImageSide);
    ASSERT_EQ(Width(db.CommentBitmap), width);
    ASSERT_EQ(Height(db.CommentBitmap), 19);
    EXPECT_TRUE(SameTopRows(db.CommentBitmap, CommentTop({line}, 1, width, 18), 18));
    for (const int32_t y : {0, 9, 18}) EXPECT_EQ(GetPixel24(db.CommentBitmap, width - 1, y), kBlack) << y;

    const int32_t bound = static_cast<int32_t>(TMOXDBEDIT::MaxCommentPixels / 19);
    const std::string longer(static_cast<size_t>(bound / CachedTextWidth("a", &BuiltInCachedFont) + 10), 'a');
    db.SetCOMMENT(longer);
    ASSERT_EQ(Width(db.CommentBitmap), bound);
    ASSERT_EQ(Height(db.CommentBitmap), 19);
    const std::string head(100, 'a');
    TMemoryStream shown;
    CreateBMP24(500, 19, shown, false);
    CopyRectBMP24(db.CommentBitmap, shown, 0, 0, 499, 18, 0, 0, 499, 18);
    EXPECT_TRUE(SameTopRows(shown, CommentTop({head}, 1, 500, 18), 18));
    EXPECT_EQ(GetPixel24(db.CommentBitmap, bound - 1, 0), kBlack);
    EXPECT_EQ(GetPixel24(db.CommentBitmap, bound - 1, 18), kBlack);
    EXPECT_NE(GetPixel24(db.CommentBitmap, bound - 1, 9), kBlack) << "no frame along the cut";
}

// Cells whose bytes are gone from the file (cut short behind a table open in file mode) show
// empty; the cells before them and the rest of the picture are drawn.
// A file cut short before it is opened: its last cells read what the file holds of them. Cut
// again by another program while the table is open in it, the file holds no cell where the
// table's sizes say: none is drawn, rather than bytes from the wrong places.
TEST_F(RenderTest, CellsThatCannotBeReadDrawEmpty) {
    gwtest::TempDir dir;
    const std::string file = dir.file("cut.db");
    OneColumn(60, 3);
    for (int32_t r = 0; r < 3; ++r) db.SetCell(r, 0, "ABC", true);
    ASSERT_TRUE(db.Save(file));
    std::filesystem::resize_file(file, std::filesystem::file_size(file) - 4);  // row 2's text and one byte of row 1's
    TMOXDBEDIT cut(nullptr);
    ASSERT_TRUE(cut.OpenFile(file, false, false));

    const int32_t H = 4 * 19 + 1;
    cut.RenderTable(70, H, 0, 0);
    ASSERT_EQ(Width(cut.TableBitmap), 70);
    auto rowBottom = [&](int32_t r) { return H - 1 - (r + 2) * 19; };
    const TMemoryStream abc = TextScratch(cut.TableBitmap, "ABC", 2, rowBottom(0) + 1);
    EXPECT_TRUE(SameRegion(cut.TableBitmap, abc, 1, rowBottom(0) + 1, 59, rowBottom(0) + 18));
    const TMemoryStream blank = TextScratch(cut.TableBitmap, "", 2, rowBottom(2) + 1);
    EXPECT_TRUE(SameRegion(cut.TableBitmap, blank, 1, rowBottom(2) + 1, 59, rowBottom(2) + 18));
    // The grid is whole: the bottom line of the last row.
    EXPECT_EQ(GetPixel24(cut.TableBitmap, 30, rowBottom(2)), kBlack);

    std::filesystem::resize_file(file, std::filesystem::file_size(file) - 1);
    cut.RenderTable(70, H, 0, 0);
    const TMemoryStream none = TextScratch(cut.TableBitmap, "", 2, rowBottom(0) + 1);
    for (int32_t r = -1; r < 3; ++r)
        EXPECT_TRUE(SameRegion(cut.TableBitmap, none, 1, rowBottom(r) + 1, 59, rowBottom(r) + 18)) << r;
}

// A line thickness far above the settable range (as a damaged or foreign file may hold) only
// narrows the text room.
TEST_F(RenderTest, LineThicknessFromAFileUpTo255OnlyClipsTheTextRoom) {
    gwtest::TempDir dir;
    const std::string file = dir.file("thick.db");
    db.AddColumns(1, true);
    db.SetColumnWidth(0, 700);
    db.RenameColumn(0, "");
    db.AddRows(2, true);
    db.SetCell(0, 0, "abc", true);
    db.SetCOMMENT("x");
    ASSERT_TRUE(db.Save(file));

    // Item 4 (the line thickness) patched to 255 in the file.
    std::string bytes = gwtest::ReadAll(file);
    auto le32 = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    const uint32_t count = le32(0);
    size_t at = 4 + 4 * static_cast<size_t>(count);
    for (uint32_t i = 0; i < 4; ++i) at += le32(4 + 4 * i);
    ASSERT_EQ(le32(4 + 4 * 4), 1u);
    bytes[at] = static_cast<char>(255);
    gwtest::WriteAll(file, bytes);

    TMOXDBEDIT thick(nullptr);
    ASSERT_TRUE(thick.OpenFile(file, true, true));
    ASSERT_EQ(thick.GetLINETHICKNESS(), 255);
    const int32_t rowH = 17 + 510;
    EXPECT_EQ(thick.GetRowHeight(), rowH);
    EXPECT_EQ(Width(thick.CommentBitmap), CachedTextWidth("x", &BuiltInCachedFont) + 510);
    EXPECT_EQ(Height(thick.CommentBitmap), 17 + 510);

    const int32_t H = 3 * rowH + 1;
    thick.RenderTable(800, H, 0, 0);
    const int32_t y = H - 1 - 2 * rowH;  // row 0's bottom
    const TMemoryStream expected = TextScratch(thick.TableBitmap, "abc", 256, y + 255);
    EXPECT_TRUE(SameRegion(thick.TableBitmap, expected, 255, y + 255, 700 - 255, y + rowH - 255));
    // Narrow cells and tiny pictures: frames only, nothing written outside the image.
    thick.SetColumnWidth(0, 3);
    thick.RenderTable(40, 40, -1, -2);
    thick.RenderTable(1, 1, 0, 0);
    SUCCEED();
}

}  // namespace
