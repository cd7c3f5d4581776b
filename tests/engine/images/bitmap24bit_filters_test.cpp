/*
 * Tests the engine's 24-bit bitmap routines on small images built in memory. The areas covered are
 * colour filters, blur and emboss, quarter-turn rotation, nearest-neighbour scaling with reusable
 * tables, triangle and circle drawing, scaled sampling, conversion of other BMP layouts, file
 * loading and text drawing. Helpers build images pixel by pixel with CreateBMP24 and SetPixel24,
 * then compare results as raw bytes or as sets of marked places. BmpFile writes BMP files without
 * using the code under test. A recurring check is that a damaged, empty or out-of-range input
 * leaves the destination bytes exactly as they were. In GetPixel24 coordinates y 0 is the bottom
 * row, which is why PixelRows reads from the highest y downward.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include "engine/images/bitmap24bit.h"
#include "platform/glyphraster.h"
#include "tests/support/tempdir.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Pixel = T24BITCULOARE;
using PixelFn = std::function<Pixel(int32_t, int32_t)>;

// The int32_t extremes, used to push coordinates, angles, radii and sizes to the ends of the
// range.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
const Pixel kBlack{0, 0, 0};
const Pixel kWhite{255, 255, 255};
// Drawing colour: it differs from black and white in every channel, so Marked() on a black image
// finds exactly the inked places.
const Pixel kInk{10, 200, 30};

// Fills each place with f(x, y), row by row. EXPECT_TRUE reports a failed creation without
// aborting, so the caller still gets a stream back.
TMemoryStream Image(int32_t w, int32_t h, const PixelFn& f) {
    TMemoryStream s;
    EXPECT_TRUE(CreateBMP24(w, h, s, false));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) SetPixel24(s, x, y, f(x, y));
    return s;
}

TMemoryStream Uniform(int32_t w, int32_t h, Pixel p) {
    return Image(w, h, [p](int32_t, int32_t) { return p; });
}

// A different colour at every place of a small image.
Pixel Distinct(int32_t x, int32_t y) {
    // Blue is 16x + y, which stays unique and does not wrap for x and y below 16. Each place in
    // the small test images therefore has its own colour, and a pixel moved to the wrong place
    // shows up as a wrong value.
    return {static_cast<uint8_t>(16 * x + y), static_cast<uint8_t>(16 * y + x + 1), static_cast<uint8_t>(x * y + 7)};
}

TMemoryStream DistinctImage(int32_t w, int32_t h) { return Image(w, h, Distinct); }

uint32_t U32At(const Bytes& b, size_t at) {
    // Reads a little-endian 32-bit field. The top byte is cast to uint32_t before the shift
    // because a promoted byte of 128 or more shifted by 24 would not fit in int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Returns the set of places whose pixel differs from background. With the expected uniform colour
// as background, an empty set means every pixel took that colour.
std::set<std::pair<int32_t, int32_t>> Marked(const TMemoryStream& s, Pixel background = kBlack) {
    std::set<std::pair<int32_t, int32_t>> out;
    for (int32_t y = 0; y < GetHeightBMP24(s); ++y)
        for (int32_t x = 0; x < GetWidthBMP24(s); ++x)
            if (GetPixel24(s, x, y) != background) out.insert({x, y});
    return out;
}

// Streams that are no usable image, each a little differently.
std::vector<Bytes> DamagedImages() {
    // Each result starts from a valid 4 × 3 image. They are: an empty stream, the first 40 bytes
    // only, all but the last byte, a wrong signature byte, a depth of 32 at offset 28, and 0xFF in
    // the top byte of the height field (offsets 22 to 25), which makes the height negative.
    const Bytes good = DistinctImage(4, 3).Bytes();
    Bytes badSignature = good, badDepth = good, negative = good;
    badSignature[0] = 'X';
    badDepth[28] = 32;
    negative[25] = 0xFF;
    return {{}, Bytes(good.begin(), good.begin() + 40), Bytes(good.begin(), good.end() - 1), badSignature, badDepth,
            negative};
}

// ---- Colour filters ----------------------------------------------------------------------

TEST(Bitmap24BitFilters, ColourFiltersGiveTheirChannels) {
    // Each filter runs on a uniform 3 × 2 image, and out must appear at every pixel. The greyscale
    // cases fit weights of 0.11 blue, 0.59 green and 0.3 red with the sum truncated once: red 255
    // gives 0.3 × 255 = 76.5, which becomes 76.
    struct Case {
        const char* name;
        // The sepia cases fit the common sepia weights, truncated and clamped. Grey 100 gives red
        // 1.351 × 100 → 135, green 1.203 × 100 → 120 and blue 0.937 × 100 → 93. White gives blue
        // 0.937 × 255 = 238.9 → 238, and the other two channels clamp at 255. Brightness adds per
        // channel and clamps, so 250 + 10 gives 255.
        std::function<void(TMemoryStream&)> filter;
        // Scaling by 0.5 turns 5 into 2 and 3 into 2, so halves go to the even neighbour. Scaling
        // by 2.0 clamps 400 to 255, and negative or NaN factors give 0. The contrast cases fit (v
        // − 128)(1 + k) + 128, clamped: with k = 1, 100 becomes 72 and 200 becomes 272, clamped to
        // 255; with k = −1, every value becomes 128.
        Pixel in, out;  // blue, green, red
    } cases[] = {
        {"grey white", GreyscaleBMP24, kWhite, kWhite},
        {"grey black", GreyscaleBMP24, kBlack, kBlack},
        {"grey red", GreyscaleBMP24, {0, 0, 255}, {76, 76, 76}},  // 76.5 truncated
        {"grey whole sum", GreyscaleBMP24, {10, 10, 0}, {7, 7, 7}},  // 5.9 + 1.1 is 7, not 6
        {"tint black", [](TMemoryStream& s) { TintBMP24(s, 200); }, kBlack, {0, 200, 255}},
        {"tint mixed", [](TMemoryStream& s) { TintBMP24(s, 10); }, {10, 20, 31}, {20, 30, 40}},
        {"sepia white", SepiaBMP24, kWhite, {238, 255, 255}},
        {"sepia grey", SepiaBMP24, {100, 100, 100}, {93, 120, 135}},
        {"invert", InvertBMP24, {0, 100, 255}, {255, 155, 0}},
        {"brighter", [](TMemoryStream& s) { BrightnessBMP24(s, 10, 20, 30); }, {250, 10, 250}, {255, 30, 255}},
        {"brightness 0", [](TMemoryStream& s) { BrightnessBMP24(s, 0, 0, 0); }, {1, 2, 3}, {1, 2, 3}},
        {"scale half", [](TMemoryStream& s) { ScaleChannelsBMP24(s, 0.5); }, {5, 3, 200}, {2, 2, 100}},
        {"scale up", [](TMemoryStream& s) { ScaleChannelsBMP24(s, 2.0); }, {200, 3, 0}, {255, 6, 0}},
        {"scale negative", [](TMemoryStream& s) { ScaleChannelsBMP24(s, -1.0); }, {200, 3, 0}, kBlack},
        {"scale NaN", [](TMemoryStream& s) { ScaleChannelsBMP24(s, std::nan("")); }, {200, 3, 0}, kBlack},
        {"contrast 0", [](TMemoryStream& s) { ContrastBMP24(s, 0.0f); }, {0, 77, 255}, {0, 77, 255}},
        {"contrast -1", [](TMemoryStream& s) { ContrastBMP24(s, -1.0f); }, {0, 77, 255}, {128, 128, 128}},
        {"contrast 1", [](TMemoryStream& s) { ContrastBMP24(s, 1.0f); }, {0, 100, 200}, {0, 72, 255}},
    };
    for (const auto& c : cases) {
        TMemoryStream s = Uniform(3, 2, c.in);
        c.filter(s);
        // An empty set here means no pixel was skipped or treated differently from the first one.
        EXPECT_EQ(Marked(s, c.out), (std::set<std::pair<int32_t, int32_t>>{})) << c.name;
        EXPECT_EQ(GetPixel24(s, 0, 0), c.out) << c.name;
    }
}

TEST(Bitmap24BitFilters, InvertTwiceRestoresTheImage) {
    TMemoryStream s = DistinctImage(5, 4);
    const Bytes before = s.Bytes();
    InvertBMP24(s);
    // This first check proves the inversion actually changed the pixels. The second check then
    // shows that 255 − (255 − v) restores every byte, and that the header was never touched.
    EXPECT_NE(s.Bytes(), before);
    InvertBMP24(s);
    EXPECT_EQ(s.Bytes(), before);
}

// Every filter and drawing routine must leave damaged and pixel-less streams byte for byte as
// given. Each call gets a fresh copy, so one filter's changes cannot hide another's.
TEST(Bitmap24BitFilters, FiltersLeaveDamagedAndEmptyStreamsAlone) {
    const std::function<void(TMemoryStream&)> filters[] = {
        GreyscaleBMP24,
        SepiaBMP24,
        InvertBMP24,
        [](TMemoryStream& s) { TintBMP24(s, 9); },
        [](TMemoryStream& s) { BrightnessBMP24(s, 9, 9, 9); },
        [](TMemoryStream& s) { ScaleChannelsBMP24(s, 3); },
        [](TMemoryStream& s) { ContrastBMP24(s, 3); },
        [](TMemoryStream& s) { BlurBMP24(s, true); },
        [](TMemoryStream& s) { BlurBMP24(s, false); },
        [](TMemoryStream& s) { EmbossBMP24(s, 1); },
        [](TMemoryStream& s) { FillTriangle24(0, 0, 3, 0, 0, 2, kInk, s); },
        [](TMemoryStream& s) { FillFlatTriangle24(0, 3, 0, 1, 2, kInk, s); },
        [](TMemoryStream& s) { DrawCircle24(1, 1, 1, kInk, s); },
        [](TMemoryStream& s) { SetCentrePixel24(s, kInk); },
    };
    std::vector<Bytes> streams = DamagedImages();
    TMemoryStream empty;
    // A 0 × 0 image is well formed but holds no pixels.
    ASSERT_TRUE(CreateBMP24(0, 0, empty, false));
    streams.push_back(empty.Bytes());
    for (const Bytes& bytes : streams) {
        for (size_t i = 0; i < std::size(filters); ++i) {
            TMemoryStream s;
            // Assigning the bytes directly lets the damaged layouts reach the filters unchanged.
            s.Bytes() = bytes;
            filters[i](s);
            EXPECT_EQ(s.Bytes(), bytes) << "filter " << i << ", stream of " << bytes.size();
        }
    }
}

TEST(Bitmap24BitFilters, ColourFiltersTouchOnlyWholePixels) {
    TMemoryStream s = Uniform(2, 1, kBlack);
    // After the 54-byte header, the two black pixels become white. The extra 1, 2, 3 form a whole
    // third pixel and become 254, 253, 252. The trailing 4 and 5, less than a pixel, stay as they
    // are.
    s.Bytes().insert(s.Bytes().end(), {1, 2, 3, 4, 5});  // one more whole pixel and two bytes
    InvertBMP24(s);
    const Bytes& b = s.Bytes();
    EXPECT_EQ(Bytes(b.begin() + 54, b.end()), Bytes({255, 255, 255, 255, 255, 255, 254, 253, 252, 4, 5}));
}

// ---- Blur and emboss ---------------------------------------------------------------------

// The 3 x 3 means, computed pixel by pixel: from the unchanged image when exact, else with
// the already blurred row below.
TMemoryStream ReferenceBlur(const TMemoryStream& in, bool exact) {
    // Only pixels with all eight neighbours are averaged; the border stays as copied. Each channel
    // is the truncated sum over nine, so a sum of 100 gives 11. In the inexact mode only row y − 1
    // comes from out, which the upward row loop has already blurred; the left neighbour in the
    // same row still comes from in.
    TMemoryStream out = in;
    const int32_t w = GetWidthBMP24(in), h = GetHeightBMP24(in);
    for (int32_t y = 1; y + 1 < h; ++y)
        for (int32_t x = 1; x + 1 < w; ++x) {
            Pixel p;
            for (int ch = 0; ch < 3; ++ch) {
                int sum = 0;
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx)
                        sum += GetPixel24(dy == -1 && !exact ? out : in, x + dx, y + dy)[ch];
                p[ch] = static_cast<uint8_t>(sum / 9);
            }
            SetPixel24(out, x, y, p);
        }
    return out;
}

Pixel Rough(int32_t x, int32_t y) {
    // Uneven steps and the XOR give neighbouring means that differ; the values wrap as uint8_t.
    return {static_cast<uint8_t>(x * 40 + y * 7), static_cast<uint8_t>((x ^ y) * 50), static_cast<uint8_t>(250 - 30 * y)};
}

TEST(Bitmap24BitFilters, BlurTakesTheMeansOfTheInnerPixels) {
    for (bool exact : {true, false}) {
        // The 3 × 3 image has a single inner pixel.
        for (auto [w, h] : {std::pair{5, 4}, {3, 3}, {7, 6}}) {
            TMemoryStream s = Image(w, h, Rough);
            const TMemoryStream expected = ReferenceBlur(s, exact);
            BlurBMP24(s, exact);
            EXPECT_EQ(s.Bytes(), expected.Bytes()) << w << "x" << h << " exact " << exact;
        }
    }
    // The two modes differ once a blurred row feeds the next one.
    TMemoryStream a = Image(6, 6, Rough), b = Image(6, 6, Rough);
    BlurBMP24(a, true);
    BlurBMP24(b, false);
    EXPECT_NE(a.Bytes(), b.Bytes());
}

TEST(Bitmap24BitFilters, BlurLeavesSmallAndUniformImages) {
    for (bool exact : {true, false}) {
        // A 2 × 2, 1 × 9 or 9 × 2 image has no pixel with eight neighbours. In the uniform 5 × 5
        // image, the mean of nine equal values is that value.
        for (auto [w, h] : {std::pair{2, 2}, {1, 9}, {9, 2}, {5, 5}}) {
            TMemoryStream s = w == 5 ? Uniform(w, h, {9, 99, 199}) : DistinctImage(w, h);
            const Bytes before = s.Bytes();
            BlurBMP24(s, exact);
            EXPECT_EQ(s.Bytes(), before) << w << "x" << h;
        }
    }
}

TEST(Bitmap24BitFilters, EmbossAgainstTheRowsHigher) {
    for (int32_t distance : {-5, 0, 1, 2, 4}) {
        // Distances below 1 act as 1.
        const int32_t d = std::max(distance, 1);
        // Row y is combined with row y + d, which exists only while y < 5 − d. On a uniform image
        // that gives (v + 255 − v) / 2 = 127 for those rows; the top d rows have no partner and
        // keep their colour.
        TMemoryStream s = Uniform(3, 5, {200, 3, 50});
        EmbossBMP24(s, distance);
        for (int32_t y = 0; y < 5; ++y)
            EXPECT_EQ(GetPixel24(s, 1, y), (y < 5 - d ? Pixel{127, 127, 127} : Pixel{200, 3, 50})) << distance << y;
    }
    TMemoryStream s = DistinctImage(4, 3);
    const TMemoryStream original = s;
    EmbossBMP24(s, 1);
    // The expected values come from the unchanged image, so each row must be combined with the
    // original row above it, not an already embossed one.
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 4; ++x)
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_EQ(GetPixel24(s, x, y)[ch],
                          (GetPixel24(original, x, y)[ch] + 255 - GetPixel24(original, x, y + 1)[ch]) / 2);
    // A distance of at least the height leaves no row with a partner. Even kMax, where y + d
    // leaves the int32_t range, must change nothing.
    for (int32_t distance : {3, 1000, kMax}) {
        TMemoryStream t = DistinctImage(4, 3);
        EmbossBMP24(t, distance);
        EXPECT_EQ(t.Bytes(), DistinctImage(4, 3).Bytes()) << distance;
    }
}

// ---- Rotation ------------------------------------------------------------------------------

TEST(Bitmap24BitFilters, RotateTurnsByQuarters) {
    // Unequal sides make a swap of width and height visible.
    const int32_t W = 3, H = 2;
    TMemoryStream src = DistinctImage(W, H);
    // Offset 38 is the horizontal resolution in the 40-byte info header; seeing it in the output
    // shows the header is kept.
    src.Bytes()[38] = 0x13;  // a resolution field, carried over with the header
    // to gives where source place (i, j) should land. For 90, (i, j) goes to (H − 1 − j, i), so
    // (0, 0) of the 3 × 2 source lands at (1, 0). −270 and 450 act as 90, and −90 acts as 270.
    struct Case {
        int32_t angle;
        int32_t w, h;
        std::function<std::pair<int32_t, int32_t>(int32_t, int32_t)> to;
    } cases[] = {
        {90, H, W, [](int32_t i, int32_t j) { return std::pair{H - 1 - j, i}; }},
        {-270, H, W, [](int32_t i, int32_t j) { return std::pair{H - 1 - j, i}; }},
        {180, W, H, [](int32_t i, int32_t j) { return std::pair{W - 1 - i, H - 1 - j}; }},
        {270, H, W, [](int32_t i, int32_t j) { return std::pair{j, W - 1 - i}; }},
        {-90, H, W, [](int32_t i, int32_t j) { return std::pair{j, W - 1 - i}; }},
        {450, H, W, [](int32_t i, int32_t j) { return std::pair{H - 1 - j, i}; }},
    };
    for (const auto& c : cases) {
        TMemoryStream dst;
        RotateBMP24(src, dst, c.angle);
        ASSERT_EQ(GetWidthBMP24(dst), c.w) << c.angle;
        ASSERT_EQ(GetHeightBMP24(dst), c.h) << c.angle;
        EXPECT_EQ(dst.Bytes().size(), src.Bytes().size());
        // The file-size field at offset 2 must match the bytes actually written.
        EXPECT_EQ(U32At(dst.Bytes(), 2), dst.Bytes().size());
        EXPECT_EQ(dst.Bytes()[38], 0x13);
        for (int32_t j = 0; j < H; ++j)
            for (int32_t i = 0; i < W; ++i) {
                const auto [x, y] = c.to(i, j);
                EXPECT_EQ(GetPixel24(dst, x, y), Distinct(i, j)) << c.angle << ": " << i << "," << j;
            }
    }
}

TEST(Bitmap24BitFilters, RotateFourQuartersRestoresAndOddAnglesDoNothing) {
    for (auto [w, h] : {std::pair{5, 3}, {1, 4}, {1, 1}}) {
        const TMemoryStream image = DistinctImage(w, h);
        TMemoryStream s = image;
        // Source and destination are the same stream, so rotation must cope with writing over its
        // own input. The 1 × 4 and 1 × 1 cases check single-column images.
        for (int k = 0; k < 4; ++k) RotateBMP24(s, s, 90);  // source and destination one stream
        EXPECT_EQ(s.Bytes(), image.Bytes()) << w << "x" << h;
    }
    const TMemoryStream original = DistinctImage(5, 3);
    TMemoryStream half = original;
    RotateBMP24(half, half, 180);
    RotateBMP24(half, half, 180);
    EXPECT_EQ(half.Bytes(), original.Bytes());

    const Bytes untouched = Uniform(2, 2, kInk).Bytes();
    // Angles that are not a multiple of 90 (45, 91, kMin, kMax) and those that are a multiple of
    // 360 leave the destination untouched; it is not even overwritten with a copy.
    for (int32_t angle : {0, 45, 360, -720, 91, kMin, kMax}) {
        TMemoryStream dst;
        dst.Bytes() = untouched;
        RotateBMP24(original, dst, angle);
        EXPECT_EQ(dst.Bytes(), untouched) << angle;
    }
    // A damaged source also leaves the destination untouched.
    for (const Bytes& damaged : DamagedImages()) {
        TMemoryStream src, dst;
        src.Bytes() = damaged;
        dst.Bytes() = untouched;
        RotateBMP24(src, dst, 90);
        EXPECT_EQ(dst.Bytes(), untouched);
    }
}

// ---- Scaling -------------------------------------------------------------------------------

TEST(Bitmap24BitFilters, ScaleCopiesMirrorsAndStretches) {
    const TMemoryStream src = DistinctImage(4, 3);
    TMemoryStream dst;
    // With flags 0 and the same size, the output must be byte for byte the source, header
    // included.
    ScaleBMP24(src, dst, 4, 3, 0);
    EXPECT_EQ(dst.Bytes(), src.Bytes());

    TMemoryStream turned, half;
    // Flags 3 mirrors both ways, which must equal a half turn. Only the pixel bytes after offset
    // 54 are compared.
    ScaleBMP24(src, turned, 4, 3, 3);
    RotateBMP24(src, half, 180);
    EXPECT_EQ(Bytes(turned.Bytes().begin() + 54, turned.Bytes().end()),
              Bytes(half.Bytes().begin() + 54, half.Bytes().end()));

    // from gives the source place read by target (x, y): the truncated x × sw / tw, with flag 1
    // mirroring columns and flag 2 mirroring rows. For the flipped 1 × 7 case, y = 0 reads source
    // row (6 − 0) × 3 / 7 = 2.
    struct Case {
        uint16_t w, h;
        uint8_t flags;
        std::function<std::pair<int32_t, int32_t>(int32_t, int32_t)> from;
    } cases[] = {
        {4, 3, 1, [](int32_t x, int32_t y) { return std::pair{3 - x, y}; }},
        {4, 3, 2, [](int32_t x, int32_t y) { return std::pair{x, 2 - y}; }},
        {8, 6, 0, [](int32_t x, int32_t y) { return std::pair{x / 2, y / 2}; }},
        {2, 1, 0, [](int32_t x, int32_t) { return std::pair{2 * x, 0}; }},
        {12, 1, 0, [](int32_t x, int32_t) { return std::pair{x / 3, 0}; }},
        {1, 7, 2, [](int32_t, int32_t y) { return std::pair{0, (6 - y) * 3 / 7}; }},
    };
    for (const auto& c : cases) {
        TMemoryStream out;
        ScaleBMP24(src, out, c.w, c.h, c.flags);
        ASSERT_EQ(GetWidthBMP24(out), c.w);
        ASSERT_EQ(GetHeightBMP24(out), c.h);
        // 54 + 3wh shows that rows are unpadded; the 1 × 7 output has 3-byte rows.
        EXPECT_EQ(out.Bytes().size(), 54u + 3u * c.w * c.h);
        EXPECT_EQ(U32At(out.Bytes(), 2), out.Bytes().size());
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x) {
                const auto [sx, sy] = c.from(x, y);
                EXPECT_EQ(GetPixel24(out, x, y), Distinct(sx, sy)) << c.w << "x" << c.h << " at " << x << "," << y;
            }
    }
}

// Target column 1 reads source column 1 × w / 2 = w / 2, and target row 1 reads source row 1. The
// inked pixel lands at (1, 1) only if byte offsets are computed past 16 bits: 21846 × 3 = 65538
// bytes per row.
TEST(Bitmap24BitFilters, ScaleReadsSourcesOfAnyWidth) {
    // Wider than 16 bits, and wider than a row size of 3 * width held in 16 bits allows.
    for (int32_t w : {21846, 70000}) {
        TMemoryStream src = Uniform(w, 2, kBlack);
        SetPixel24(src, w / 2, 1, kInk);
        SetPixel24(src, 0, 1, kWhite);
        TMemoryStream dst;
        ScaleBMP24(src, dst, 2, 2, 0);
        EXPECT_EQ(GetPixel24(dst, 0, 1), kWhite) << w;
        EXPECT_EQ(GetPixel24(dst, 1, 1), kInk) << w;
        EXPECT_EQ(GetPixel24(dst, 1, 0), kBlack) << w;
    }
}

TEST(Bitmap24BitFilters, ScaleRefusesZeroAndOversizedTargets) {
    const TMemoryStream src = DistinctImage(3, 3);
    const Bytes untouched = Uniform(1, 1, kInk).Bytes();
    // A 65535 × 65535 image needs about 12.9 billion bytes of pixels.
    for (auto [w, h] : {std::pair<uint16_t, uint16_t>{0, 5}, {5, 0}, {65535, 65535}}) {
        TMemoryStream dst;
        dst.Bytes() = untouched;
        ScaleBMP24(src, dst, w, h, 0);
        EXPECT_EQ(dst.Bytes(), untouched) << w << "x" << h;
    }
    // Scaling in place from 3 × 3 to 6 × 6 with the mirror flag: target x reads source (5 − x) × 3
    // / 6, so x = 0 gives column 2, x = 5 gives column 0, and y = 5 gives row 2.
    TMemoryStream same = src;
    ScaleBMP24(same, same, 6, 6, 1);
    EXPECT_EQ(GetPixel24(same, 0, 0), Distinct(2, 0));
    EXPECT_EQ(GetPixel24(same, 5, 5), Distinct(0, 2));
}

TEST(Bitmap24BitFilters, ScaleTablesServeManyImages) {
    const TMemoryStream src = DistinctImage(5, 4);
    TMemoryStream dst;
    std::vector<int32_t> columns, rows;
    // The tables hold byte offsets. Columns are 3 × trunc(i × 5 / 3) = 0, 3, 9. Rows are the
    // source rows j × 4 / 2 = 0 and 2, times the 15-byte row size, given in reverse as 30, 0
    // because of the flip flag. dst is created at 3 × 2.
    PrepareScaleTables24(5, 4, 3, 2, true, src, dst, columns, rows);
    EXPECT_EQ(columns, (std::vector<int32_t>{0, 3 * 1, 3 * 3}));  // trunc(i * 5 / 3)
    EXPECT_EQ(rows, (std::vector<int32_t>{2 * 15, 0}));          // rows 0 and 2, flipped
    ASSERT_EQ(GetWidthBMP24(dst), 3);
    ASSERT_EQ(GetHeightBMP24(dst), 2);

    // The same tables serve two different images. The result must match ScaleBMP24 with flag 2,
    // which ties the true argument to the vertical mirror.
    for (int frame = 0; frame < 2; ++frame) {
        TMemoryStream image = frame ? Uniform(5, 4, kInk) : src;
        ScaleRows24(image, dst, columns, rows);
        TMemoryStream direct;
        ScaleBMP24(image, direct, 3, 2, 2);
        EXPECT_EQ(dst.Bytes(), direct.Bytes()) << frame;
    }
}

TEST(Bitmap24BitFilters, ScaleTablesAreCheckedAgainstTheImages) {
    const TMemoryStream src = DistinctImage(5, 4);
    const Bytes untouched = Uniform(3, 2, kInk).Bytes();
    // The tables start non-empty so that their clearing can be seen.
    std::vector<int32_t> columns{1}, rows{1};
    TMemoryStream dst;
    dst.Bytes() = untouched;
    // For each pair, the first call has a zero source side. The second has a zero target side: (0,
    // 4) leads to a 0 × 2 target and (5, 0) to a 3 × 0 target.
    for (auto [w, h] : {std::pair<uint16_t, uint16_t>{0, 4}, {5, 0}}) {
        PrepareScaleTables24(w, h, 3, 2, false, src, dst, columns, rows);
        EXPECT_TRUE(columns.empty() && rows.empty());
        PrepareScaleTables24(5, 4, h ? 0 : 3, w ? 0 : 2, false, src, dst, columns, rows);
        EXPECT_TRUE(columns.empty() && rows.empty());
    }
    // The last row offset, 29999 × 90000 ≈ 2.7 billion, does not fit in int32_t table entries.
    PrepareScaleTables24(30000, 30000, 3, 2, false, src, dst, columns, rows);  // offsets beyond 32 bits
    EXPECT_TRUE(columns.empty() && rows.empty());
    // None of the refused preparations changed dst.
    EXPECT_EQ(dst.Bytes(), untouched);

    // Tables made for a larger source, tables shorter than the destination, negative entries.
    PrepareScaleTables24(50, 40, 3, 2, false, src, dst, columns, rows);
    const Bytes prepared = dst.Bytes();
    ScaleRows24(src, dst, columns, rows);
    EXPECT_EQ(dst.Bytes(), prepared);
    // The first tables have two columns for a 3-wide target, and the second contain a negative
    // offset; both must change nothing.
    ScaleRows24(src, dst, {0, 3}, {0, 15});
    ScaleRows24(src, dst, {0, -3, 6}, {0, 15});
    EXPECT_EQ(dst.Bytes(), prepared);
    // With valid tables, target (2, 1) reads column offset 6, which is source column 2, and row
    // offset 15, which is source row 1.
    ScaleRows24(src, dst, {0, 3, 6}, {0, 15});
    EXPECT_EQ(GetPixel24(dst, 2, 1), Distinct(2, 1));
}

// ---- Shapes --------------------------------------------------------------------------------

bool Inside(double px, double py, double ax, double ay, double bx, double by, double cx, double cy, double margin) {
    // Returns the signed distance of the point from the line through the edge, as the cross
    // product divided by the edge length.
    auto side = [&](double x1, double y1, double x2, double y2) {
        const double len = std::hypot(x2 - x1, y2 - y1);
        return ((x2 - x1) * (py - y1) - (y2 - y1) * (px - x1)) / len;
    };
    const double s1 = side(ax, ay, bx, by), s2 = side(bx, by, cx, cy), s3 = side(cx, cy, ax, ay);
    // The point is inside by at least margin when it lies on the same side of all three edges.
    // Both windings are accepted, so the order of the corners does not matter.
    return (s1 >= margin && s2 >= margin && s3 >= margin) || (s1 <= -margin && s2 <= -margin && s3 <= -margin);
}

// Pixels at least 0.5 inside must be inked, and pixels more than 1 outside must not be. The band
// between is left free for rounding at the edges.
TEST(Bitmap24BitFilters, FillTriangleCoversItsInside) {
    const struct {
        int32_t x1, y1, x2, y2, x3, y3;
    } cases[] = {
        {1, 1, 18, 3, 7, 17},  {18, 3, 7, 17, 1, 1},  {7, 17, 1, 1, 18, 3},  // each corner in the middle
        {2, 2, 17, 2, 9, 16},  {9, 16, 2, 2, 17, 2},  {2, 16, 17, 16, 9, 1},  // flat bottom or top
        {3, 1, 3, 18, 16, 9},  {-30, -30, 60, -10, 5, 70},                    // vertical edge, clipped
    };
    for (const auto& c : cases) {
        TMemoryStream s = Uniform(20, 20, kBlack);
        FillTriangle24(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, kInk, s);
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 20; ++x) {
                const bool set = GetPixel24(s, x, y) == kInk;
                if (Inside(x, y, c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, 0.5)) {
                    EXPECT_TRUE(set) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2 << " at " << x << "," << y;
                }
                if (!Inside(x, y, c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, -1.0)) {
                    EXPECT_FALSE(set) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2 << " at " << x << "," << y;
                }
            }
    }
}

TEST(Bitmap24BitFilters, DegenerateTrianglesDrawTheirPointOrLine) {
    TMemoryStream one = Uniform(6, 6, kBlack);
    // Three equal corners draw exactly that pixel. The same degenerate triangle off the image
    // draws nothing, so the count stays 1.
    FillTriangle24(2, 3, 2, 3, 2, 3, kInk, one);
    EXPECT_EQ(Marked(one), (std::set<std::pair<int32_t, int32_t>>{{2, 3}}));
    FillTriangle24(-1, 3, -1, 3, -1, 3, kInk, one);
    EXPECT_EQ(Marked(one).size(), 1u);

    // Collinear corners must draw the same pixels as DrawStraightLine24 between the two outermost
    // points (lx1, ly1 to lx2, ly2), whatever the order of the corners.
    const struct {
        int32_t x1, y1, x2, y2, x3, y3, lx1, ly1, lx2, ly2;
    } lines[] = {
        {0, 0, 2, 2, 5, 5, 0, 0, 5, 5}, {2, 2, 0, 0, 5, 5, 0, 0, 5, 5}, {1, 0, 1, 5, 1, 3, 1, 0, 1, 5},
        {0, 4, 5, 4, 2, 4, 0, 4, 5, 4}, {0, 1, 0, 1, 5, 3, 0, 1, 5, 3}, {4, 0, 1, 5, 4, 0, 4, 0, 1, 5},
        {0, 0, 3, 1, 6, 2, 0, 0, 6, 2},
    };
    for (const auto& c : lines) {
        TMemoryStream s = Uniform(6, 6, kBlack), expected = Uniform(6, 6, kBlack);
        FillTriangle24(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, kInk, s);
        DrawStraightLine24(c.lx1, c.ly1, c.lx2, c.ly2, kInk, expected);
        EXPECT_EQ(Marked(s), Marked(expected)) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
    // A flat triangle whose apex lies on its own row is that row.
    TMemoryStream flat = Uniform(6, 6, kBlack);
    FillFlatTriangle24(1, 3, 2, 5, 2, kInk, flat);
    EXPECT_EQ(Marked(flat), (std::set<std::pair<int32_t, int32_t>>{{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}}));
}

// With corners at the int32_t extremes the triangle covers all 64 pixels of the 8 × 8 image.
TEST(Bitmap24BitFilters, HugeTrianglesAreClippedBeforeTheRowsAreWalked) {
    TMemoryStream s = Uniform(8, 8, kBlack);
    FillTriangle24(kMin, kMin, kMax, kMin + 1, 0, kMax, kInk, s);
    EXPECT_EQ(Marked(s).size(), 64u);
    TMemoryStream t = Uniform(8, 8, kBlack);
    // The flat triangle already fills the image. The second call lies wholly outside, so the count
    // of 64 checks only that the call returns without drawing elsewhere.
    FillFlatTriangle24(kMin, kMax, kMin, 3, kMax, kInk, t);
    FillTriangle24(100, kMin, kMax, 100, kMax, kMax, kInk, t);  // wholly outside
    EXPECT_EQ(Marked(t).size(), 64u);
}

TEST(Bitmap24BitFilters, CircleOutline) {
    TMemoryStream s = Uniform(9, 9, kBlack);
    // Radius 1 marks the four neighbours but not the centre.
    DrawCircle24(4, 4, 1, kInk, s);
    EXPECT_EQ(Marked(s), (std::set<std::pair<int32_t, int32_t>>{{3, 4}, {5, 4}, {4, 3}, {4, 5}}));
    // A radius of zero or below, including kMin, draws nothing.
    for (int32_t r : {0, -3, kMin}) {
        TMemoryStream t = Uniform(9, 9, kBlack);
        DrawCircle24(4, 4, r, kInk, t);
        EXPECT_TRUE(Marked(t).empty()) << r;
    }
    TMemoryStream big = Uniform(30, 30, kBlack);
    DrawCircle24(14, 15, 11, kInk, big);
    const auto marked = Marked(big);
    // An outline of radius 11 has at least 4 × 11 points.
    EXPECT_GE(marked.size(), 4u * 11);
    for (auto [x, y] : marked) {
        // Every marked point lies within 0.75 of the radius.
        EXPECT_NEAR(std::hypot(x - 14, y - 15), 11.0, 0.75) << x << "," << y;
        // (28 − x, y) mirrors across x = 14, (x, 30 − y) across y = 15, and (y − 1, x + 1) across
        // the diagonal through the centre (14, 15); the outline must be symmetric under all three.
        EXPECT_TRUE(marked.count({28 - x, y}) && marked.count({x, 30 - y}) && marked.count({y - 1, x + 1}));
    }
    TMemoryStream clipped = Uniform(5, 5, kBlack);
    // With the centre at the corner, only the quarter of the outline inside the image remains.
    DrawCircle24(0, 0, 3, kInk, clipped);
    EXPECT_EQ(Marked(clipped), (std::set<std::pair<int32_t, int32_t>>{{0, 3}, {3, 0}, {1, 3}, {3, 1}, {2, 2}}));
}

TEST(Bitmap24BitFilters, HugeCirclesVisitOnlyTheStepsThatReachTheImage) {
    TMemoryStream s = Uniform(10, 10, kBlack);
    DrawCircle24(5, 5 - 2000000000, 2000000000, kInk, s);  // its top touches (5, 5)
    EXPECT_EQ(GetPixel24(s, 5, 5), kInk);
    EXPECT_EQ(GetPixel24(s, 5, 6), kBlack);
    // These calls, with centres and radii at the extremes, must finish without drawing anywhere
    // but the expected points.
    DrawCircle24(kMin, kMin, kMax, kInk, s);
    // Centre (kMax, 3) with radius kMax has its leftmost point at (0, 3).
    DrawCircle24(kMax, 3, kMax, kInk, s);
    EXPECT_EQ(GetPixel24(s, 0, 3), kInk);
}

TEST(Bitmap24BitFilters, CentrePixelAndScaledSampling) {
    TMemoryStream s = Uniform(5, 4, kBlack);
    // For the 5 × 4 image the centre is (5 / 2, 4 / 2) = (2, 2).
    SetCentrePixel24(s, kInk);
    EXPECT_EQ(Marked(s), (std::set<std::pair<int32_t, int32_t>>{{2, 2}}));

    const TMemoryStream src = DistinctImage(4, 2);
    const Pixel def{1, 2, 3};
    // Mode 1 maps target (x, y) of a tw × th image to source (x × sw / tw, y × sh / th). For (7,
    // 3) in 8 × 4 over the 4 × 2 source, that gives (3, 1); (2, 1) gives (1, 0); and (1, 0) in a 2
    // × 1 target gives (2, 0).
    EXPECT_EQ(GetScaledPixel24(src, 1, 8, 4, 7, 3, def), Distinct(3, 1));
    EXPECT_EQ(GetScaledPixel24(src, 1, 8, 4, 2, 1, def), Distinct(1, 0));
    EXPECT_EQ(GetScaledPixel24(src, 1, 2, 1, 1, 0, def), Distinct(2, 0));
    // (kMax − 1) × 4 / kMax is 3 and (kMax − 1) × 2 / kMax is 1. Both products need more than 32
    // bits.
    EXPECT_EQ(GetScaledPixel24(src, 1, kMax, kMax, kMax - 1, kMax - 1, def), Distinct(3, 1));
    // Each of these returns def: modes 0 and 2, a non-positive target size, a place outside the
    // target, and any damaged source.
    const struct {
        int32_t mode, tw, th, x, y;
    } defaults[] = {{0, 8, 4, 1, 1}, {2, 8, 4, 1, 1}, {1, 0, 4, 0, 0}, {1, 8, -1, 0, 0}, {1, kMin, kMin, 0, 0},
                    {1, 8, 4, 8, 0}, {1, 8, 4, 0, 4}, {1, 8, 4, -1, 0}};
    for (const auto& c : defaults) EXPECT_EQ(GetScaledPixel24(src, c.mode, c.tw, c.th, c.x, c.y, def), def);
    for (const Bytes& damaged : DamagedImages()) {
        TMemoryStream d;
        d.Bytes() = damaged;
        EXPECT_EQ(GetScaledPixel24(d, 1, 4, 4, 0, 0, def), def);
    }
}

// ---- BMP files -----------------------------------------------------------------------------

void Put(Bytes& b, uint32_t v, int bytes) {
    // Writes v low byte first. Positions past the fourth byte are zero, so Put(b, 0, 12) writes
    // twelve zero bytes.
    for (int i = 0; i < bytes; ++i) b.push_back(i < 4 ? static_cast<uint8_t>(v >> (8 * i)) : 0);
}

// An independent writer of BMP files: rows of raw values (palette indices or packed pixels),
// given top row first.
struct BmpFile {
    // The defaults describe a 24-bit, uncompressed, bottom-up file with a 40-byte info header and
    // no palette.
    uint16_t bits = 24;
    uint32_t info = 40;
    uint32_t compression = 0;
    bool topDown = false;
    std::vector<uint32_t> masks;  // written for compression 3
    std::vector<Pixel> palette;   // blue, green, red
    uint32_t colours = 0;         // the colours-used field
    // The raw values, one vector per row; every row is taken to be as wide as the first.
    std::vector<std::vector<uint32_t>> rows;

    // Each setter returns *this so that calls can be chained. Fields also switches compression to
    // 3.
    BmpFile& Bits(uint16_t v) { return bits = v, *this; }
    BmpFile& Info(uint32_t v) { return info = v, *this; }
    BmpFile& Fields(std::vector<uint32_t> m) { return compression = 3, masks = std::move(m), *this; }
    BmpFile& Compression(uint32_t v) { return compression = v, *this; }
    BmpFile& TopDown() { return topDown = true, *this; }
    // A used count of 0 leaves the colours-used field zero.
    BmpFile& Palette(std::vector<Pixel> p, uint32_t used = 0) { return palette = std::move(p), colours = used, *this; }
    BmpFile& Rows(std::vector<std::vector<uint32_t>> r) { return rows = std::move(r), *this; }

    Bytes Write() const {
        const int32_t w = static_cast<int32_t>(rows[0].size()), h = static_cast<int32_t>(rows.size());
        // The 12-byte core header uses 3-byte palette entries; the other headers use 4 bytes with
        // a zero fourth.
        const size_t entry = info == 12 ? 3 : 4;
        // After a 40-byte header the three masks follow as 12 extra bytes; larger headers hold the
        // masks inside themselves.
        const size_t extra = info == 40 && compression == 3 ? 12 : 0;
        // The pixel offset is the 14-byte file header, then the info header, masks and palette.
        // For example, an 8-bit file with two colours gives 14 + 40 + 8 = 62.
        const size_t offset = 14 + info + extra + entry * palette.size();
        Bytes b;
        b.push_back('B');
        b.push_back('M');
        Put(b, 0, 4);  // file size, filled in below
        Put(b, 0, 4);
        Put(b, static_cast<uint32_t>(offset), 4);
        Put(b, info, 4);
        // The core header has 16-bit width and height and no way to mark top-down rows.
        if (info == 12) {
            Put(b, static_cast<uint32_t>(w), 2);
            Put(b, static_cast<uint32_t>(h), 2);
            Put(b, 1, 2);
            Put(b, bits, 2);
        } else {
            Put(b, static_cast<uint32_t>(w), 4);
            // A negative height marks rows stored top row first.
            Put(b, static_cast<uint32_t>(topDown ? -h : h), 4);
            Put(b, 1, 2);
            Put(b, bits, 2);
            Put(b, compression, 4);
            // These are the image-size field and the two resolutions, all zero. The colours-used
            // and important-colours fields follow.
            Put(b, 0, 4 * 3);
            Put(b, colours, 4);
            Put(b, 0, 4);
            // The zero fill that follows extends v4, v5 and other larger headers to their size,
            // leaving their remaining fields zero.
            for (uint32_t m : masks) Put(b, m, 4);
            while (b.size() < 14 + info + extra) b.push_back(0);
        }
        for (const Pixel& p : palette) {
            b.insert(b.end(), p.begin(), p.end());
            if (entry == 4) b.push_back(0);
        }
        // Rows are stored from the bottom unless top-down was chosen.
        for (int32_t r = 0; r < h; ++r) {
            const auto& row = rows[static_cast<size_t>(topDown ? r : h - 1 - r)];
            // start lets each row be padded to a multiple of 4 bytes.
            const size_t start = b.size();
            if (bits < 8) {
                // Below 8 bits, 8 / bits values share a byte with the first value in the highest
                // bits. For example, the 1-bit row 1, 0, 1, 1, 0 becomes 0b10110000.
                for (size_t i = 0; i < row.size(); i += 8 / bits) {
                    uint32_t byte = 0;
                    for (size_t k = 0; k < 8u / bits; ++k)
                        byte |= (i + k < row.size() ? row[i + k] : 0) << (8 - bits * (k + 1));
                    b.push_back(static_cast<uint8_t>(byte));
                }
            } else {
                // Each value takes bits / 8 bytes, low first. A 24-bit 0x102030 is stored as 30 20
                // 10, that is blue 0x30, green 0x20, red 0x10.
                for (uint32_t v : row) Put(b, v, bits / 8);
            }
            while ((b.size() - start) % 4) b.push_back(0);
        }
        const auto size = static_cast<uint32_t>(b.size());
        // The file size at offset 2 is known only once every byte is written.
        for (int i = 0; i < 4; ++i) b[2 + i] = static_cast<uint8_t>(size >> (8 * i));
        return b;
    }
};

// The image as its pixels, top row first.
std::vector<std::vector<Pixel>> PixelRows(const TMemoryStream& s) {
    std::vector<std::vector<Pixel>> out;
    // The image's y runs upward, so the top row is y = h − 1.
    for (int32_t y = GetHeightBMP24(s) - 1; y >= 0; --y) {
        out.emplace_back();
        for (int32_t x = 0; x < GetWidthBMP24(s); ++x) out.back().push_back(GetPixel24(s, x, y));
    }
    return out;
}

TEST(Bitmap24BitFilters, BitmapToBMP24ReadsEveryUncompressedKind) {
    const std::vector<Pixel> four = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {10, 20, 30}};
    std::vector<Pixel> sixteen;
    for (uint8_t i = 0; i < 16; ++i) sixteen.push_back({static_cast<uint8_t>(i * 16), i, static_cast<uint8_t>(255 - i)});
    auto ofPalette = [](const std::vector<Pixel>& pal, const std::vector<std::vector<uint32_t>>& rows) {
        std::vector<std::vector<Pixel>> out;
        for (const auto& r : rows) {
            out.emplace_back();
            // An index past the palette is expected to read as black.
            for (uint32_t v : r) out.back().push_back(v < pal.size() ? pal[v] : kBlack);
        }
        return out;
    };
    const std::vector<std::vector<uint32_t>> idx2 = {{1, 0, 1, 1, 0}, {0, 0, 1, 0, 1}, {1, 1, 1, 0, 0}};
    const std::vector<std::vector<uint32_t>> idx16 = {{15, 0, 7}, {3, 9, 12}};
    const std::vector<std::vector<uint32_t>> idx4 = {{0, 1, 2, 3, 7}, {3, 2, 1, 0, 255}};  // 7, 255 past it
    const std::vector<std::vector<uint32_t>> rgb24 = {{0x102030, 0xFFFFFF, 0x000001, 0xABCDEF, 0x7F0080},
                                                      {0x010203, 0x0A0B0C, 0xFF0000, 0x00FF00, 0x0000FF}};
    auto ofRgb = [](const std::vector<std::vector<uint32_t>>& rows) {
        std::vector<std::vector<Pixel>> out;
        for (const auto& r : rows) {
            out.emplace_back();
            for (uint32_t v : r)
                out.back().push_back({static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)});
        }
        return out;
    };
    // 0x7FFF-style values: 5 bits a channel; (31, 0, 16) and (1, 2, 3).
    const std::vector<std::vector<uint32_t>> rgb555 = {{31u << 10 | 16, 1u << 10 | 2u << 5 | 3, 0x7FFF}};
    // The cases fit round(v × 255 / 31) for each 5-bit channel: 16 becomes 132, 3 becomes 25, 2
    // becomes 16 and 1 becomes 8.
    const std::vector<std::vector<Pixel>> rgb555px = {{{132, 0, 255}, {25, 16, 8}, kWhite}};
    const std::vector<std::vector<uint32_t>> rgb565 = {{31u << 11 | 63u << 5, 1u << 5 | 31, 0}};
    // A 6-bit green of 1 becomes round(255 / 63) = 4.
    const std::vector<std::vector<Pixel>> rgb565px = {{{0, 255, 255}, {255, 4, 0}, kBlack}};
    // Red in the low byte, blue in the third; and 10 bits a channel.
    const std::vector<std::vector<uint32_t>> swapped = {{0x00112233, 0xFF000000}};
    // 0xFF000000 lies outside every mask, so it reads as black.
    const std::vector<std::vector<Pixel>> swappedpx = {{{0x11, 0x22, 0x33}, kBlack}};
    const std::vector<std::vector<uint32_t>> ten = {{1023u << 20 | 512u << 10 | 1, 0}};
    // A 10-bit 512 becomes round(512 × 255 / 1023) = 128, and 1 becomes 0.
    const std::vector<std::vector<Pixel>> tenpx = {{{0, 128, 255}, kBlack}};

    const struct Case {
        const char* name;
        BmpFile file;
        std::vector<std::vector<Pixel>> expected;
    } cases[] = {
        {"1 bit", BmpFile().Bits(1).Palette({kBlack, kInk}).Rows(idx2), ofPalette({kBlack, kInk}, idx2)},
        {"4 bits top-down", BmpFile().Bits(4).TopDown().Palette(sixteen).Rows(idx16), ofPalette(sixteen, idx16)},
        {"8 bits, short palette", BmpFile().Bits(8).Palette(four, 4).Rows(idx4), ofPalette(four, idx4)},
        {"8 bits, core header", BmpFile().Bits(8).Info(12).Palette(four).Rows(idx4), ofPalette(four, idx4)},
        {"16 bits", BmpFile().Bits(16).Rows(rgb555), rgb555px},
        {"16 bits, 5-6-5 fields", BmpFile().Bits(16).Fields({0xF800, 0x07E0, 0x001F}).Rows(rgb565),
         rgb565px},
        {"16 bits, fields in a v5 header",
         BmpFile().Bits(16).Info(124).Fields({0xF800, 0x07E0, 0x001F}).Rows(rgb565),
         rgb565px},
        {"24 bits", BmpFile().Rows(rgb24), ofRgb(rgb24)},
        {"24 bits top-down, v4 header", BmpFile().Info(108).TopDown().Rows(rgb24), ofRgb(rgb24)},
        {"32 bits", BmpFile().Bits(32).Rows(rgb24), ofRgb(rgb24)},
        {"32 bits, swapped fields", BmpFile().Bits(32).Info(56).Fields({0xFF, 0xFF00, 0xFF0000}).Rows(swapped),
         swappedpx},
        {"32 bits, 10-bit fields",
         BmpFile().Bits(32).Fields({0x3FF00000, 0xFFC00, 0x3FF}).Rows(ten),
         tenpx},
    };
    for (const auto& c : cases) {
        for (bool pad : {false, true}) {
            TMemoryStream s;
            s.Bytes() = c.file.Write();
            // Starting at position 9 shows that the conversion reads from the start of the stream
            // and leaves the position at 0.
            s.SetPosition(9);
            ASSERT_TRUE(BitmapToBMP24(s, pad)) << c.name;
            EXPECT_EQ(s.GetPosition(), 0);
            const int32_t w = static_cast<int32_t>(c.expected[0].size()), h = static_cast<int32_t>(c.expected.size());
            const Bytes& b = s.Bytes();
            // A padded row is 3w + w % 4 bytes: w = 5 gives 16, w = 3 gives 12 and w = 2 gives 8,
            // each a multiple of 4.
            const size_t row = 3 * w + (pad ? w % 4 : 0);
            ASSERT_EQ(b.size(), 54 + h * row) << c.name;
            EXPECT_EQ(U32At(b, 2), b.size());
            // Offset 34 is the image-size field, which counts the pixel bytes.
            EXPECT_EQ(U32At(b, 34), b.size() - 54);
            EXPECT_EQ(U32At(b, 18), static_cast<uint32_t>(w));
            // The output height is positive, so its rows are stored bottom row first.
            EXPECT_EQ(U32At(b, 22), static_cast<uint32_t>(h));
            if (pad) {
                // Read through the padded rows by hand.
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t x = 0; x < w; ++x) {
                        const size_t at = 54 + y * row + 3 * x;
                        // Stored row y holds expected row h − 1 − y, since the expected rows are
                        // listed top first.
                        EXPECT_EQ((Pixel{b[at], b[at + 1], b[at + 2]}), c.expected[h - 1 - y][x]) << c.name;
                    }
            } else {
                EXPECT_EQ(PixelRows(s), c.expected) << c.name;
            }
        }
    }
}

TEST(Bitmap24BitFilters, BitmapToBMP24RefusesDamagedAndOtherFiles) {
    // A valid 8-bit, 3 × 2 file with a two-colour palette, which each case damages in one way.
    const BmpFile good = BmpFile().Bits(8).Palette({kBlack, kInk}).Rows({{0, 1, 1}, {1, 0, 1}});
    auto edited = [&](std::function<void(Bytes&)> edit) {
        Bytes b = good.Write();
        edit(b);
        return b;
    };
    // Overwrites a little-endian 32-bit field in place.
    auto set32 = [](Bytes& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // The edited offsets are BMP header fields: 10 is the pixel offset, 14 the header size, 18 the
    // width, 22 the height, 28 the depth, 30 the compression and 46 the colours-used count.
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"PNG", {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1}},
        {"truncated rows", edited([](Bytes& b) { b.resize(b.size() - 1); })},
        {"truncated header", edited([](Bytes& b) { b.resize(30); })},
        {"pixels past the end", edited([&](Bytes& b) { set32(b, 10, 0x7FFFFFF0); })},
        {"pixels inside the header", edited([&](Bytes& b) { set32(b, 10, 20); })},
        {"header size 20", edited([&](Bytes& b) { set32(b, 14, 20); })},
        {"header size past the end", edited([&](Bytes& b) { set32(b, 14, 0xFFFFFFF0); })},
        {"negative width", edited([&](Bytes& b) { set32(b, 18, 0xFFFFFFFD); })},
        {"height of -2^31", edited([&](Bytes& b) { set32(b, 22, 0x80000000); })},
        {"huge rows", edited([&](Bytes& b) { set32(b, 18, 0x7FFFFFFF), set32(b, 22, 0x7FFFFFFF); })},
        // Sizes that would walk rows holding no bytes, or more rows than the file holds.
        {"width 0, height 2^31 - 1", edited([&](Bytes& b) { set32(b, 18, 0), set32(b, 22, 0x7FFFFFFF); })},
        {"width 0", edited([&](Bytes& b) { set32(b, 18, 0); })},
        {"height 0", edited([&](Bytes& b) { set32(b, 22, 0); })},
        {"width 0, top-down", edited([&](Bytes& b) { set32(b, 18, 0), set32(b, 22, 0xFFFFFFFE); })},
        {"width 0, core header", [] {
             Bytes b = BmpFile().Bits(8).Info(12).Palette({kBlack, kInk}).Rows({{0, 1}}).Write();
             b[18] = b[19] = 0;
             return b;
         }()},
        {"width 1, height 2^31 - 1", edited([&](Bytes& b) { set32(b, 18, 1), set32(b, 22, 0x7FFFFFFF); })},
        {"width 1, height -(2^31 - 1)", edited([&](Bytes& b) { set32(b, 18, 1), set32(b, 22, 0x80000001); })},
        {"no pixels", [] {
             TMemoryStream none;
             CreateBMP24(0, 0, none, false);
             return none.Bytes();
         }()},
        {"2 bits", edited([](Bytes& b) { b[28] = 2; })},
        {"0 bits", edited([](Bytes& b) { b[28] = 0; })},
        {"RLE8", edited([&](Bytes& b) { set32(b, 30, 1); })},
        {"bit fields at 8 bits", edited([&](Bytes& b) { set32(b, 30, 3); })},
        {"no room for a palette", edited([&](Bytes& b) { set32(b, 10, 54); })},
        {"bit fields past the end", [] {
             Bytes b = BmpFile().Bits(16).Fields({}).Rows({{}}).Write();
             b.resize(14 + 40 + 8);
             return b;
         }()},
        {"OS/2 Huffman", BmpFile().Bits(16).Info(64).Fields({1, 2, 3}).Rows({{1}}).Write()},
    };
    for (const auto& c : cases) {
        TMemoryStream s;
        s.Bytes() = c.bytes;
        // The position is set to the middle of the stream. On refusal both the bytes and the
        // layout must stay as they were.
        s.SetPosition(static_cast<int64_t>(c.bytes.size() / 2));
        EXPECT_FALSE(BitmapToBMP24(s, true)) << c.name;
        EXPECT_EQ(s.Bytes(), c.bytes) << c.name;
    }
    // A huge palette count is held to the depth.
    TMemoryStream many;
    // Even with the colours-used field at 0xFFFFFFFF, the conversion succeeds. Place (1, 1) is the
    // top row's index 1, which is kInk.
    many.Bytes() = edited([&](Bytes& b) { set32(b, 46, 0xFFFFFFFF); });
    EXPECT_TRUE(BitmapToBMP24(many, false));
    EXPECT_EQ(GetPixel24(many, 1, 1), kInk);
}

TEST(Bitmap24BitFilters, LoadImageFileAsBMP24) {
    gwtest::TempDir dir;
    // A 2 × 2 top-down 24-bit file. Its value 0x0000FF has blue in the low byte and so reads as
    // pixel {255, 0, 0}.
    const BmpFile file = BmpFile().TopDown().Rows({{0x0000FF, 0x00FF00}, {0xFF0000, 0x123456}});
    const Bytes bytes = file.Write();
    gwtest::WriteAll(dir.file("p.bmp"), std::string(bytes.begin(), bytes.end()));
    gwtest::WriteAll(dir.file("p.png"), "\x89PNG\r\n\x1a\n");
    Bytes empty = file.Write();
    empty[18] = 0;  // width 0
    gwtest::WriteAll(dir.file("empty.bmp"), std::string(empty.begin(), empty.end()));

    TMemoryStream image;
    ASSERT_TRUE(LoadImageFileAsBMP24(dir.file("p.bmp"), image));
    EXPECT_EQ(image.GetPosition(), 0);
    // Two 6-byte rows, with no padding to 8.
    EXPECT_EQ(image.Bytes().size(), 54u + 12u);  // unpadded
    EXPECT_EQ(PixelRows(image), (std::vector<std::vector<Pixel>>{{{255, 0, 0}, {0, 255, 0}}, {{0, 0, 255}, {0x56, 0x34, 0x12}}}));

    const Bytes before = image.Bytes();
    // The PNG signature alone, a zero-width file, a missing file, a directory and an empty name
    // must each fail and keep the image's bytes.
    for (const std::string& name :
         {dir.file("p.png"), dir.file("empty.bmp"), dir.file("missing.bmp"), dir.path().string(), std::string()})
        EXPECT_FALSE(LoadImageFileAsBMP24(name, image)) << name;
    EXPECT_EQ(image.Bytes(), before);
}

// ---- Text ----------------------------------------------------------------------------------

TFont TextFont(TColor colour) {
    TFont font;
    font.Name = "DejaVu Sans";
    font.Size = 12;
    font.Color = colour;
    return font;
}

TEST(Bitmap24BitFilters, TextOutBlendsTheRasterisedCellsBelowItsRow) {
    const TFont font = TextFont(clRed);
    // A rasteriser for the same font gives the exact coverage cells that TextOutBMP24 should
    // blend.
    TGlyphRasterizer raster(font);
    ASSERT_TRUE(raster.Ready());
    const Pixel paper{40, 90, 140}, red{0, 0, 255};
    TMemoryStream s = Uniform(60, 40, paper);
    // Text placed at y = 30 fills rows 29 and below, since y runs upward.
    TextOutBMP24(3, 30, "Hg", font, s);
    EXPECT_EQ(s.Bytes().size(), 54u + 3u * 60 * 40);  // layout kept

    // Every pixel is the paper, the ink or between them, as the cells' coverage says.
    std::vector<TGlyphCell> cells(2);
    ASSERT_TRUE(raster.RenderCell('H', cells[0]) && raster.RenderCell('g', cells[1]));
    // Cell row r maps to image row 29 − r, and each cell starts where the previous one ended.
    int32_t cellLeft = 3, full = 0;
    std::set<std::pair<int32_t, int32_t>> covered;
    for (const TGlyphCell& cell : cells) {
        for (int32_t r = 0; r < cell.Height; ++r)
            for (int32_t c = 0; c < cell.Width; ++c) {
                const uint8_t a = cell.At(c, r);
                const Pixel got = GetPixel24(s, cellLeft + c, 29 - r);
                // Zero coverage must leave the paper, full coverage must give the ink, and partial
                // coverage must give each channel between the paper's and the ink's value.
                if (a == 0) {
                    EXPECT_EQ(got, paper) << c << "," << r;
                    continue;
                }
                covered.insert({cellLeft + c, 29 - r});
                if (a == 255) {
                    EXPECT_EQ(got, red);
                    ++full;
                }
                for (int k = 0; k < 3; ++k) EXPECT_TRUE(got[k] >= std::min(paper[k], red[k]) && got[k] <= std::max(paper[k], red[k]));
            }
        cellLeft += cell.Width;
    }
    EXPECT_GT(full, 0);
    const auto changed = Marked(s, paper);
    // Nothing outside the glyph cells may change.
    EXPECT_TRUE(std::includes(covered.begin(), covered.end(), changed.begin(), changed.end()));
    EXPECT_GE(changed.size(), static_cast<size_t>(full));
    for (auto [x, y] : covered) EXPECT_LE(y, 29);
}

TEST(Bitmap24BitFilters, TextOutClipsAndLeavesDamagedImagesAlone) {
    const TFont font = TextFont(clWhite);
    TGlyphRasterizer raster(font);
    ASSERT_TRUE(raster.Ready());
    // The line height and the width of a W set how far the text is moved and clipped.
    const int32_t lh = raster.LineHeight();
    const int32_t wide = raster.CellWidth('W');

    // A small image shows exactly the window of the same text drawn into a larger one.
    constexpr int32_t kMargin = 64;
    // The margin exceeds the line height and two W cells, so text at any of the places lands
    // wholly inside the large image and is never clipped there.
    ASSERT_LT(std::max(lh, 2 * wide), kMargin);
    // The places reach from fully off the left edge to the right edge at 20, and the rows from the
    // bottom to past the top.
    const int32_t places[] = {-2 * wide, -wide - 3, -3, 0, 7, 19, 20};
    const int32_t rows[] = {0, 1, 5, lh, 20, 19 + lh, 20 + lh};
    for (int32_t x : places)
        for (int32_t y : rows) {
            TMemoryStream small = Uniform(20, 20, kBlack), large = Uniform(20 + 2 * kMargin, 20 + 2 * kMargin, kBlack);
            TextOutBMP24(x, y, "WW", font, small);
            TextOutBMP24(x + kMargin, y + kMargin, "WW", font, large);
            TMemoryStream window = Uniform(20, 20, kBlack);
            // Copies the 20 × 20 window at the margin offset out of the large image for
            // comparison.
            CopyRectBMP24(large, window, kMargin, kMargin, kMargin + 19, kMargin + 19, -1, -1, -1, -1);
            EXPECT_EQ(small.Bytes(), window.Bytes()) << x << "," << y;
        }
    TMemoryStream far = Uniform(20, 20, kBlack);
    // Pens at and near the int32_t extremes, with 100000 glyphs each, must draw nothing into the
    // small image.
    for (auto [x, y] : {std::pair{kMax, lh}, {kMin, lh}, {0, kMin}, {0, kMax}, {kMax - 5, kMax}})
        TextOutBMP24(x, y, std::string(100000, 'W'), font, far);  // the pen passes 32 bits
    EXPECT_TRUE(Marked(far).empty());
    // An ordinary call does mark pixels, so the empty result above is not due to an invisible
    // font.
    TextOutBMP24(2, lh, "W", font, far);
    EXPECT_FALSE(Marked(far).empty());

    // Text drawn into any damaged image must leave its bytes unchanged.
    for (const Bytes& damaged : DamagedImages()) {
        TMemoryStream s;
        s.Bytes() = damaged;
        TextOutBMP24(0, 10, "W", font, s);
        EXPECT_EQ(s.Bytes(), damaged);
    }
}

}  // namespace
