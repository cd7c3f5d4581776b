/*
 * Exercises the 24-bit BMP routines that work on a TMemoryStream: header creation, pixel access,
 * row padding, resizing, row shifting, rectangle copies and clipped drawing. Hand-built streams
 * number their pixel bytes from 1 upward, so each test can trace where every byte went. Results
 * are compared as whole byte vectors, as text pictures or as sets of lit pixels. Any stray write
 * therefore fails a test. A shared list of damaged headers is run through every routine to show
 * that none of them changes such a stream or reads beyond it.
 */
#include "engine/images/bitmap24bit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>

namespace {

using Bytes = std::vector<uint8_t>;

const T24BITCULOARE kRed{0x00, 0x00, 0xFF};
const T24BITCULOARE kBlue{0xFF, 0x00, 0x00};
// Its three bytes differ, so a test using it shows the byte order a routine stores.
const T24BITCULOARE kMix{0x11, 0x22, 0x33};

// Writes little-endian, low byte first: v = 84 at offset 2 gives bytes 84, 0, 0, 0.
void PutU32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const Bytes& b, size_t at) {
    // The top byte is widened before the shift because a promoted int shifted by 24 would overflow
    // for bytes of 128 and above.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A BMP24 stream built by hand: the header, then pixel bytes counting 1, 2, 3, ... so that
// every byte is distinct and its origin is visible.
Bytes HandImage(int32_t w, int32_t h, size_t pixelBytes) {
    // 54 is the 14-byte file header plus the 40-byte info header. The offsets used below are the
    // standard ones: 2 file size, 10 pixel offset, 14 info size, 18 width, 22 height, 26 planes,
    // 28 bits per pixel, 34 image size.
    Bytes b(54 + pixelBytes, 0);
    b[0] = 'B';
    b[1] = 'M';
    PutU32(b, 2, static_cast<uint32_t>(b.size()));
    PutU32(b, 10, 54);
    PutU32(b, 14, 40);
    PutU32(b, 18, static_cast<uint32_t>(w));
    PutU32(b, 22, static_cast<uint32_t>(h));
    b[26] = 1;
    b[28] = 24;
    PutU32(b, 34, static_cast<uint32_t>(pixelBytes));
    // The count wraps after 255 through the cast, and every image here stays below that.
    for (size_t i = 0; i < pixelBytes; ++i) b[54 + i] = static_cast<uint8_t>(i + 1);
    return b;
}

TMemoryStream Stream(const Bytes& b) {
    TMemoryStream s;
    s.Bytes() = b;
    return s;
}

TMemoryStream Blank(int32_t w, int32_t h) {
    TMemoryStream s;
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only compile in functions returning
    // void.
    EXPECT_TRUE(CreateBMP24(w, h, s, false));
    return s;
}

// The image as rows of characters, top row first: '.' for black, '#' for any other pixel.
std::string Picture(const TMemoryStream& s) {
    std::string out;
    const int32_t w = GetWidthBMP24(s), h = GetHeightBMP24(s);
    // Row y = 0 is the bottom row in the stream, so the picture walks y downward to print the top
    // row first.
    for (int32_t y = h - 1; y >= 0; --y) {
        for (int32_t x = 0; x < w; ++x) out += GetPixel24(s, x, y) == T24BITCULOARE{0, 0, 0} ? '.' : '#';
        out += '\n';
    }
    return out;
}

// Coordinates keep the stream's convention, with y = 0 at the bottom.
std::set<std::pair<int, int>> SetPixels(const TMemoryStream& s) {
    std::set<std::pair<int, int>> out;
    for (int32_t y = 0; y < GetHeightBMP24(s); ++y)
        for (int32_t x = 0; x < GetWidthBMP24(s); ++x)
            if (GetPixel24(s, x, y) != T24BITCULOARE{0, 0, 0}) out.insert({x, y});
    return out;
}

TEST(Bitmap24Bit, CreateWritesTheHeaderOfAFiveByTwoImage) {
    // Old content must not show through, whether the stream shrinks, grows, or grows back
    // into room it held before.
    const size_t before[][2] = {{200, 200}, {30, 30}, {200, 60}};
    for (const auto& [filled, kept] : before) {
        TMemoryStream s;
        s.Bytes().assign(filled, 0xAB);
        s.Bytes().resize(kept);
        // A nonzero position shows that creation leaves the stream at 0.
        s.SetPosition(17);
        ASSERT_TRUE(CreateBMP24(5, 2, s, false));
        // 84 = 54 + 5 * 2 * 3; with pad false the 15-byte rows are not rounded up, so the image
        // size field is 30.
        const Bytes expected = {
            'B', 'M', 84, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                        // file header
            40, 0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,          // info header
            30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};          // image size, rest 0
        ASSERT_EQ(s.Bytes().size(), 84u);
        EXPECT_EQ(Bytes(s.Bytes().begin(), s.Bytes().begin() + 54), expected) << filled << " " << kept;
        EXPECT_EQ(Bytes(s.Bytes().begin() + 54, s.Bytes().end()), Bytes(30, 0)) << filled << " " << kept;
        EXPECT_EQ(s.GetPosition(), 0);
    }
}

TEST(Bitmap24Bit, CreateSizesAndPadding) {
    struct Case {
        int32_t w, h;
        bool pad;
        int32_t gotW, gotH;
        size_t size;
    } cases[] = {
        {0, 0, false, 0, 0, 54},   {0, 0, true, 0, 0, 54},     {5, 3, true, 8, 3, 126},
        {8, 3, true, 8, 3, 126},   {5, 3, false, 5, 3, 99},    {-4, 3, false, 0, 3, 54},
        {3, -1, true, 4, 0, 54},
    };
    for (const auto& c : cases) {
        TMemoryStream s;
        ASSERT_TRUE(CreateBMP24(c.w, c.h, s, c.pad));
        EXPECT_EQ(s.Bytes().size(), c.size) << c.w << "x" << c.h;
        int32_t w = -1, h = -1;
        GetSizeBMP24(s, w, h);
        EXPECT_EQ(w, c.gotW);
        EXPECT_EQ(h, c.gotH);
        // The file size and image size fields must agree with the stream length for every case,
        // empty ones included.
        EXPECT_EQ(GetU32(s.Bytes(), 2), c.size);
        EXPECT_EQ(GetU32(s.Bytes(), 34), c.size - 54);
    }
}

TEST(Bitmap24Bit, CreateRefusesImagesTooLargeForTheFormat) {
    TMemoryStream s = Blank(2, 2);
    const Bytes before = s.Bytes();
    // 70000 * 70000 * 3 bytes exceeds what the 32-bit size fields can hold, and padding the
    // largest int32 width cannot be represented either.
    EXPECT_FALSE(CreateBMP24(70000, 70000, s, false));
    EXPECT_FALSE(CreateBMP24(std::numeric_limits<int32_t>::max(), 1, s, true));
    // A refused creation leaves the earlier image untouched.
    EXPECT_EQ(s.Bytes(), before);
}

TEST(Bitmap24Bit, PixelsAreStoredBottomRowFirstInBlueGreenRedOrder) {
    TMemoryStream s = Blank(5, 2);
    SetPixel24(s, 0, 0, kMix);
    SetPixelRGB24(s, 4, 1, 7, 8, 9);
    const Bytes& b = s.Bytes();
    EXPECT_EQ(Bytes(b.begin() + 54, b.begin() + 57), Bytes({0x11, 0x22, 0x33}));
    // Pixel (4, 1) in an unpadded 5-wide image is at 54 + 3 * (1 * 5 + 4) = 81, the last three
    // bytes of the 84-byte stream.
    EXPECT_EQ(Bytes(b.begin() + 54 + 3 * (1 * 5 + 4), b.end()), Bytes({7, 8, 9}));
    uint8_t b0, b1, b2;
    // The three values come back in stored order, not swapped.
    GetPixelRGB24(s, 0, 0, b0, b1, b2);
    EXPECT_EQ((Bytes{b0, b1, b2}), Bytes({0x11, 0x22, 0x33}));
    EXPECT_EQ(GetPixel24(s, 4, 1), (T24BITCULOARE{7, 8, 9}));
}

TEST(Bitmap24Bit, PixelRoutinesIgnoreCoordinatesOutsideTheImage) {
    TMemoryStream s = Blank(5, 2);
    const Bytes before = s.Bytes();
    // 1 << 30 in both coordinates makes a byte offset 3 * (x + y * w) far beyond int32, so this
    // also covers overflow in the bounds check.
    for (auto [x, y] : {std::pair{-1, 0}, {5, 0}, {0, 2}, {0, -1}, {1 << 30, 1 << 30}}) {
        SetPixel24(s, x, y, kRed);
        SetPixelRGB24(s, x, y, 1, 2, 3);
        EXPECT_EQ(GetPixel24(s, x, y), (T24BITCULOARE{0, 0, 0}));
    }
    EXPECT_EQ(s.Bytes(), before);
}

TEST(Bitmap24Bit, CopyPixelUsesTheGivenWidthsAndStaysInsideBothStreams) {
    TMemoryStream src = Stream(HandImage(2, 2, 12));
    TMemoryStream dst = Blank(3, 2);
    // Source (1, 1) with row width 2 is pixel 3, at offset 54 + 9, where HandImage put bytes 10,
    // 11 and 12.
    CopyPixel24(src, 1, 1, 2, dst, 2, 1, 3);  // source bytes 10..12 -> destination pixel (2, 1)
    EXPECT_EQ(GetPixel24(dst, 2, 1), (T24BITCULOARE{10, 11, 12}));
    const Bytes before = dst.Bytes();
    // Source y = 5 with width 2 points at pixel 10, past the 12 pixel bytes. The destination row 2
    // does not exist in a 3 x 2 image. x = 3 is not less than width 3. Width 1 << 30 puts row 1
    // far out of range.
    CopyPixel24(src, 0, 5, 2, dst, 0, 0, 3);     // source offset beyond its stream
    CopyPixel24(src, 0, 0, 2, dst, 0, 2, 3);     // destination offset beyond its stream
    CopyPixel24(src, 0, 0, 2, dst, 3, 0, 3);     // x not inside the row width
    CopyPixel24(src, 0, 0, 2, dst, 0, 1, 1 << 30);
    EXPECT_EQ(dst.Bytes(), before);
}

TEST(Bitmap24Bit, PadCopiesUnpaddedRowsIntoTheStandardLayout) {
    const Bytes src = HandImage(5, 2, 30);
    TMemoryStream source = Stream(src), dest;
    // The destination is prefilled and longer than the result, so the test also shows that it is
    // replaced and shrunk.
    dest.Bytes().assign(300, 0xEE);
    ASSERT_TRUE(PadBMP24Rows(source, dest));
    const Bytes& d = dest.Bytes();
    // Each 15-byte row gains one padding byte: 54 + 2 * 16 = 86, with 32 pixel bytes.
    ASSERT_EQ(d.size(), 86u);
    EXPECT_EQ(GetU32(d, 2), 86u);
    EXPECT_EQ(GetU32(d, 34), 32u);
    // Only the two size fields change; bytes 6 to 33, width and height included, are carried over
    // as they are.
    EXPECT_EQ(Bytes(d.begin() + 6, d.begin() + 34), Bytes(src.begin() + 6, src.begin() + 34));
    for (size_t r = 0; r < 2; ++r) {
        const auto row = d.begin() + 54 + 16 * r;
        EXPECT_EQ(Bytes(row, row + 15), Bytes(src.begin() + 54 + 15 * r, src.begin() + 69 + 15 * r));
        EXPECT_EQ(row[15], 0);  // padding byte
    }
    EXPECT_EQ(source.Bytes(), src);

    // A width that is a multiple of 4, an empty image and an already padded image are copied.
    for (const Bytes& same : {HandImage(8, 2, 48), HandImage(0, 0, 0), HandImage(5, 2, 32)}) {
        TMemoryStream s = Stream(same), t;
        ASSERT_TRUE(PadBMP24Rows(s, t));
        EXPECT_EQ(t.Bytes(), same);
    }

    // Padding a stream onto itself.
    TMemoryStream self = Stream(src);
    // The same stream as source and destination must give the same bytes as a separate
    // destination.
    ASSERT_TRUE(PadBMP24Rows(self, self));
    EXPECT_EQ(self.Bytes(), d);
}

// Headers that neither padding nor checking accepts.
std::vector<std::pair<std::string, Bytes>> DamagedImages() {
    std::vector<std::pair<std::string, Bytes>> out;
    // One byte short of the 54-byte header.
    Bytes shortHeader = HandImage(1, 1, 3);
    shortHeader.resize(53);
    out.push_back({"shorter than a header", shortHeader});
    Bytes sig = HandImage(4, 2, 24);
    sig[1] = 'A';
    out.push_back({"signature", sig});
    Bytes bpp = HandImage(4, 2, 24);
    bpp[28] = 32;
    out.push_back({"32 bits per pixel", bpp});
    Bytes bpp16 = HandImage(4, 2, 24);
    // Setting the high byte makes the 16-bit bits-per-pixel field read 280 rather than 24.
    bpp16[29] = 1;  // 24 + 256
    out.push_back({"bits field 280", bpp16});
    out.push_back({"negative width", HandImage(-4, 2, 24)});
    out.push_back({"negative height (top-down)", HandImage(4, -2, 24)});
    // 4 x 2 needs 24 pixel bytes, since 12-byte rows are already aligned, and only 23 are present.
    out.push_back({"pixels cut short", HandImage(4, 2, 23)});
    // The stated pixel count is far larger than the 12 bytes supplied, and its byte count does not
    // fit in 32 bits.
    out.push_back({"huge header sizes", HandImage(0x7FFFFFFF, 0x7FFFFFFF, 12)});
    return out;
}

TEST(Bitmap24Bit, DamagedHeadersAreRefused) {
    for (const auto& [what, bytes] : DamagedImages()) {
        // The destination holds a valid 1 x 1 image, so a refused pad must leave it exactly as it
        // was.
        TMemoryStream s = Stream(bytes), dest = Blank(1, 1);
        const Bytes destBefore = dest.Bytes();
        EXPECT_FALSE(PadBMP24Rows(s, dest)) << what;
        EXPECT_EQ(dest.Bytes(), destBefore) << what;
        EXPECT_FALSE(CheckBMP24(s)) << what;
        EXPECT_FALSE(ResizeBMP24(s, 3, 3, false)) << what;
        EXPECT_EQ(GetWidthBMP24(s), 0) << what;
        EXPECT_EQ(GetHeightBMP24(s), 0) << what;

        // No drawing routine touches a damaged image, nor reads past it.
        TMemoryStream good = Blank(4, 4);
        // The good image is the other side of both rectangle copies; its blue pixel at (0, 0)
        // shows that nothing was read from the damaged stream into it.
        FillBMP24(good, kBlue);
        const std::vector<std::function<void()>> draws = {
            [&] { FillBMP24(s, kRed); },
            [&] { FillRect24(0, 0, 3, 3, kRed, s); },
            [&] { DrawRect24(0, 0, 3, 3, kRed, s); },
            [&] { DrawHLine24(0, 1, 3, kRed, s); },
            [&] { DrawVLine24(1, 0, 3, kRed, s); },
            [&] { DrawStraightLine24(0, 0, 3, 2, kRed, s); },
            [&] { DrawPolyline24(s, kRed, {{0, 0}, {3, 3}, {0, 3}}); },
            [&] { SetPixel24(s, 1, 1, kRed); },
            [&] { ShiftBMP24Rows(s, 1); },
            [&] { CopyRectBMP24(good, s, -1, -1, -1, -1, -1, -1, -1, -1); },
            [&] { CopyRectBMP24(s, good, -1, -1, -1, -1, -1, -1, -1, -1); },
        };
        for (const auto& draw : draws) draw();
        EXPECT_EQ(s.Bytes(), bytes) << what;
        EXPECT_EQ(GetPixel24(good, 0, 0), kBlue) << what;
        EXPECT_EQ(GetPixel24(s, 0, 0), (T24BITCULOARE{0, 0, 0})) << what;
    }
}

TEST(Bitmap24Bit, CheckPadsUnpaddedRowsInPlace) {
    TMemoryStream empty = Blank(0, 0), thin = Blank(0, 3);
    // Checking refuses images with no pixels, 0 x 0 and 0 x 3 alike, while padding still copies an
    // empty one.
    EXPECT_FALSE(CheckBMP24(empty));
    EXPECT_FALSE(CheckBMP24(thin));
    TMemoryStream zero = Blank(0, 0), copy;
    EXPECT_TRUE(PadBMP24Rows(zero, copy));
    EXPECT_EQ(copy.Bytes(), zero.Bytes());

    const Bytes unpadded = HandImage(5, 2, 30);
    TMemoryStream padded = Stream(unpadded), expected;
    ASSERT_TRUE(PadBMP24Rows(padded, expected));
    // Checking pads the rows in place, giving the same bytes as padding into a separate stream.
    ASSERT_TRUE(CheckBMP24(padded));
    EXPECT_EQ(padded.Bytes(), expected.Bytes());
    // Checking the padded image again changes nothing; neither does a width of 8.
    EXPECT_TRUE(CheckBMP24(padded));
    EXPECT_EQ(padded.Bytes(), expected.Bytes());
    const Bytes eight = HandImage(8, 2, 48);
    TMemoryStream s = Stream(eight);
    EXPECT_TRUE(CheckBMP24(s));
    EXPECT_EQ(s.Bytes(), eight);
}

TEST(Bitmap24Bit, ResizeKeepsTheLeftPartOfEachRowAndTheBottomRows) {
    // 3 x 2 with distinct bytes 1..18: row 0 = 1..9, row 1 = 10..18.
    TMemoryStream s = Stream(HandImage(3, 2, 18));
    // Each 9-byte row keeps its first 6 bytes and the header is rewritten: width 2, file size 66,
    // image size 12.
    ASSERT_TRUE(ResizeBMP24(s, 2, 2, false));
    Bytes b = s.Bytes();
    ASSERT_EQ(b.size(), 54u + 12);
    EXPECT_EQ(Bytes(b.begin() + 54, b.end()), Bytes({1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(GetU32(b, 18), 2u);
    EXPECT_EQ(GetU32(b, 2), 66u);
    EXPECT_EQ(GetU32(b, 34), 12u);

    // Wider and higher: new right pixels and new top rows are zero.
    ASSERT_TRUE(ResizeBMP24(s, 3, 3, false));
    b = s.Bytes();
    EXPECT_EQ(Bytes(b.begin() + 54, b.end()),
              Bytes({1, 2, 3, 4, 5, 6, 0, 0, 0, 10, 11, 12, 13, 14, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(GetHeightBMP24(s), 3);

    // Lower and narrower at once; then padRows raises the width.
    ASSERT_TRUE(ResizeBMP24(s, 1, 1, false));
    EXPECT_EQ(Bytes(s.Bytes().begin() + 54, s.Bytes().end()), Bytes({1, 2, 3}));
    // padRows raises width 5 to 8, giving 54 + 8 * 2 * 3 = 102 bytes. Pixel (0, 0) keeps 1, 2, 3
    // and the other 45 bytes are zero.
    ASSERT_TRUE(ResizeBMP24(s, 5, 2, true));
    EXPECT_EQ(GetWidthBMP24(s), 8);
    EXPECT_EQ(s.Bytes().size(), 54u + 48);
    EXPECT_EQ(s.Bytes()[54], 1);
    EXPECT_EQ(std::count(s.Bytes().begin() + 57, s.Bytes().end(), 0), 45);
    // A refused resize keeps the width of 8.
    EXPECT_FALSE(ResizeBMP24(s, 70000, 70000, false));
    EXPECT_EQ(GetWidthBMP24(s), 8);
}

TEST(Bitmap24Bit, ShiftMovesRowsAndLeavesTheVacatedOnes) {
    // 1 x 4: rows hold 1..3, 4..6, 7..9, 10..12.
    struct Case {
        int32_t count;
        Bytes pixels;
    } cases[] = {
        {1, {1, 2, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3}},
        {-2, {7, 8, 9, 10, 11, 12, 7, 8, 9, 10, 11, 12}},
        {0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {-4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {std::numeric_limits<int32_t>::min(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {std::numeric_limits<int32_t>::max(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    for (const auto& c : cases) {
        TMemoryStream s = Stream(HandImage(1, 4, 12));
        ShiftBMP24Rows(s, c.count);
        // Each case starts from a fresh image, so the shifts do not build on one another.
        EXPECT_EQ(Bytes(s.Bytes().begin() + 54, s.Bytes().end()), c.pixels) << c.count;
    }
}

TEST(Bitmap24Bit, CopyRectClampsAndCutsWithoutStretching) {
    // Source 3 x 2 with distinct bytes; destinations 4 x 3 of zeros.
    const Bytes src = HandImage(3, 2, 18);
    struct Case {
        std::string what;
        int32_t r[8];
        // A digit k marks source pixel k counted row by row from the bottom left; HandImage gives
        // that pixel first byte 3k + 1.
        std::string picture;  // destination, top row first; digits name source pixels
    } cases[] = {
        {"whole onto whole, from the bottom-left", {-1, -1, -1, -1, -1, -1, -1, -1}, "....\n345.\n012.\n"},
        {"corners in any order", {2, 1, 1, 0, 3, 2, 2, 1}, "..45\n..12\n....\n"},
        {"smaller destination cuts right and top", {-1, -1, -1, -1, 1, 1, 1, 1}, "....\n.0..\n....\n"},
        {"source outside clamps to its border", {9, 9, 12, 12, 0, 0, 3, 2}, "....\n....\n5...\n"},
        {"destination outside clamps to its corner", {0, 0, 0, 0, 99, -5, 99, -5}, "....\n....\n...0\n"},
    };
    for (const auto& c : cases) {
        TMemoryStream s = Stream(src), d = Blank(4, 3);
        CopyRectBMP24(s, d, c.r[0], c.r[1], c.r[2], c.r[3], c.r[4], c.r[5], c.r[6], c.r[7]);
        std::string got;
        for (int32_t y = 2; y >= 0; --y) {
            for (int32_t x = 0; x < 4; ++x) {
                const T24BITCULOARE p = GetPixel24(d, x, y);
                // 0 is the blank destination, and otherwise the first byte names the source pixel.
                got += p[0] == 0 ? '.' : static_cast<char>('0' + (p[0] - 1) / 3);
            }
            got += '\n';
        }
        EXPECT_EQ(got, c.picture) << c.what;
        // The source must not change.
        EXPECT_EQ(s.Bytes(), src);
    }
    // Images without pixels copy nothing.
    TMemoryStream s = Stream(src), empty = Blank(0, 0), d = Blank(4, 3);
    const Bytes before = d.Bytes();
    CopyRectBMP24(empty, d, -1, -1, -1, -1, -1, -1, -1, -1);
    CopyRectBMP24(s, empty, -1, -1, -1, -1, -1, -1, -1, -1);
    EXPECT_EQ(d.Bytes(), before);
    // Copying into an empty image must not give it pixels.
    EXPECT_EQ(empty.Bytes().size(), 54u);
}

TEST(Bitmap24Bit, CopyRectWithinOneImageReadsBeforeItOverwrites) {
    // 1 x 4 column of rows 1..12: copy rows 0..2 one row up, and columns one to the right.
    TMemoryStream up = Stream(HandImage(1, 4, 12));
    // Rows 0 to 2 go to rows 1 to 3. The result 1 2 3, 1 2 3, 4 5 6, 7 8 9 needs every source row
    // read before it is overwritten; copying bottom-up without that would repeat 1 2 3 in every
    // row.
    CopyRectBMP24(up, up, 0, 0, 0, 2, 0, 1, 0, 3);
    EXPECT_EQ(Bytes(up.Bytes().begin() + 54, up.Bytes().end()), Bytes({1, 2, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    TMemoryStream right = Stream(HandImage(3, 1, 9));
    // The same overlap along a row: pixels 0 and 1 go to pixels 1 and 2.
    CopyRectBMP24(right, right, 0, 0, 1, 0, 1, 0, 2, 0);
    EXPECT_EQ(Bytes(right.Bytes().begin() + 54, right.Bytes().end()), Bytes({1, 2, 3, 1, 2, 3, 4, 5, 6}));
}

TEST(Bitmap24Bit, FillsColourEveryPixelAndClipRectangles) {
    TMemoryStream s = Blank(7, 3);
    FillBMP24(s, kMix);
    // 7 * 3 = 21-byte rows are unpadded, so every triple after the header is a pixel.
    for (size_t i = 54; i < s.Bytes().size(); i += 3)
        ASSERT_EQ(Bytes(s.Bytes().begin() + i, s.Bytes().begin() + i + 3), Bytes({0x11, 0x22, 0x33}));

    struct Case {
        std::string what;
        std::function<void(TMemoryStream&)> draw;
        std::string picture;
    } cases[] = {
        {"fill, corners included", [](TMemoryStream& i) { FillRect24(3, 2, 1, 1, kRed, i); }, ".....\n.###.\n.###.\n.....\n"},
        {"fill clipped", [](TMemoryStream& i) { FillRect24(-100, -100, 1, 1000000000, kRed, i); }, "##...\n##...\n##...\n##...\n"},
        {"fill below the image", [](TMemoryStream& i) { FillRect24(0, -3, 4, -1, kRed, i); }, ".....\n.....\n.....\n.....\n"},
        {"fill above the image", [](TMemoryStream& i) { FillRect24(0, 4, 4, 9, kRed, i); }, ".....\n.....\n.....\n.....\n"},
        {"fill right of the image", [](TMemoryStream& i) { FillRect24(5, 0, 9, 3, kRed, i); }, ".....\n.....\n.....\n.....\n"},
        {"hline clipped", [](TMemoryStream& i) { DrawHLine24(1000000000, 1, 2, kRed, i); }, ".....\n.....\n..###\n.....\n"},
        {"hline both ends left", [](TMemoryStream& i) { DrawHLine24(-9, 1, -1, kRed, i); }, ".....\n.....\n.....\n.....\n"},
        {"hline row outside", [](TMemoryStream& i) { DrawHLine24(0, 4, 4, kRed, i); }, ".....\n.....\n.....\n.....\n"},
        {"vline clipped", [](TMemoryStream& i) { DrawVLine24(4, -1000000000, 1, kRed, i); }, ".....\n.....\n....#\n....#\n"},
        {"vline column outside", [](TMemoryStream& i) { DrawVLine24(5, 0, 3, kRed, i); }, ".....\n.....\n.....\n.....\n"},
        {"rect outline", [](TMemoryStream& i) { DrawRect24(0, 0, 3, 2, kRed, i); }, ".....\n####.\n#..#.\n####.\n"},
        {"rect single pixel", [](TMemoryStream& i) { DrawRect24(2, 2, 2, 2, kRed, i); }, ".....\n..#..\n.....\n.....\n"},
    };
    for (const auto& c : cases) {
        TMemoryStream i = Blank(5, 4);
        c.draw(i);
        EXPECT_EQ(Picture(i), c.picture) << c.what;
    }
}

TEST(Bitmap24Bit, RectangleEdgesOutsideTheImageAreNotDrawnAlongItsBorder) {
    TMemoryStream s = Blank(10, 10);
    // All four edges lie outside the 10 x 10 image, so nothing is drawn; edges are not moved onto
    // the border.
    DrawRect24(-5, -5, 20, 20, kRed, s);
    EXPECT_TRUE(SetPixels(s).empty());

    // The bottom edge at y = -5 is dropped, while the top edge at y = 5 and the side edges clipped
    // to rows 0 to 5 remain.
    DrawRect24(2, -5, 7, 5, kRed, s);
    std::set<std::pair<int, int>> expected;
    for (int x = 2; x <= 7; ++x) expected.insert({x, 5});
    for (int y = 0; y <= 5; ++y) expected.insert({2, y}), expected.insert({7, y});
    EXPECT_EQ(SetPixels(s), expected);
}

// The line algorithm over the whole unclipped range, plotting only what falls inside.
std::set<std::pair<int, int>> ReferenceLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int w, int h) {
    std::set<std::pair<int, int>> out;
    auto plot = [&](float fx, float fy) {
        if (fx >= 0 && fx < w && fy >= 0 && fy < h) out.insert({static_cast<int>(fx), static_cast<int>(fy)});
    };
    // The slope and intercept are in float, and the results are compared as exact sets, so a
    // change to this arithmetic or its rounding changes what every line test expects.
    const float m = static_cast<float>(static_cast<double>(y1 - y2) / static_cast<double>(x1 - x2));
    const float b = static_cast<float>(y1) - static_cast<float>(x1) * m;
    for (int64_t x = std::min(x1, x2); x <= std::max(x1, x2); ++x)
        plot(static_cast<float>(x), std::nearbyint(static_cast<float>(x) * m + b));
    const float mi = 1.0f / m;
    for (int64_t y = std::min(y1, y2); y < std::max(y1, y2); ++y)
        plot(std::nearbyint((static_cast<float>(y) - b) * mi), static_cast<float>(y));
    return out;
}

TEST(Bitmap24Bit, StraightLinesLeaveNoGapsAndClipWithTheSamePixels) {
    TMemoryStream steep = Blank(4, 10);
    DrawStraightLine24(0, 0, 3, 9, kRed, steep);
    for (int32_t y = 0; y < 10; ++y) {
        bool any = false;
        // 0,0 to 3,9 is steep, so a pixel per column alone would leave rows empty.
        for (int32_t x = 0; x < 4; ++x) any = any || GetPixel24(steep, x, y) == kRed;
        EXPECT_TRUE(any) << "row " << y;
    }
    EXPECT_EQ(SetPixels(steep), ReferenceLine(0, 0, 3, 9, 4, 10));

    // Lines reaching far outside draw what the unclipped algorithm draws inside.
    const int64_t lines[][4] = {{-500, -30, 700, 80}, {45, -900, 3, 1200}, {-7, 50, 60, -20}, {10, 10, 2, 3}};
    for (const auto& l : lines) {
        TMemoryStream s = Blank(50, 40);
        DrawStraightLine24(static_cast<int32_t>(l[0]), static_cast<int32_t>(l[1]), static_cast<int32_t>(l[2]),
                           static_cast<int32_t>(l[3]), kRed, s);
        EXPECT_EQ(SetPixels(s), ReferenceLine(l[0], l[1], l[2], l[3], 50, 40)) << l[0] << "," << l[1];
    }

    // A diagonal to 10^9 returns at once with the in-image diagonal; extremes do not overflow.
    TMemoryStream far = Blank(6, 4);
    // Only (0, 0) to (3, 3) fall inside the 6 x 4 image, and the call must return without stepping
    // through a billion columns.
    DrawStraightLine24(0, 0, 1000000000, 1000000000, kRed, far);
    EXPECT_EQ(Picture(far), "...#..\n..#...\n.#....\n#.....\n");
    const int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    TMemoryStream ext = Blank(6, 4);
    DrawStraightLine24(lo, lo, hi, hi, kRed, ext);
    DrawStraightLine24(lo, hi, hi, lo, kRed, ext);
    DrawStraightLine24(lo, 2, hi, 2, kRed, ext);
    DrawStraightLine24(1, lo, 1, hi, kRed, ext);
    // Each row of the picture is 7 characters, so characters 7 to 12 are the second row from the
    // top, y = 2, which the horizontal extreme line fills.
    EXPECT_EQ(Picture(ext).substr(7, 6), "######");  // row 2
}

TEST(Bitmap24Bit, PolylineJoinsConsecutivePoints) {
    TMemoryStream s = Blank(5, 4);
    // Fewer than two points give no segment and draw nothing.
    DrawPolyline24(s, kRed, {});
    DrawPolyline24(s, kRed, {{2, 2}});
    EXPECT_TRUE(SetPixels(s).empty());
    // The closing segment from (4, 3) back to (0, 0) adds (1, 1), (2, 2) and (3, 2) to the bottom
    // edge and the right-hand column.
    DrawPolyline24(s, kRed, {{0, 0}, {4, 0}, {4, 3}, {0, 0}});
    EXPECT_EQ(Picture(s), "....#\n..###\n.#..#\n#####\n");
}

}  // namespace
