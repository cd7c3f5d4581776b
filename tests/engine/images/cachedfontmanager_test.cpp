/*
 * Tests for cached font records. A record is a 1285-byte header followed by a chain of glyphs. The
 * header holds a length-prefixed font text, three colour bytes, an aliased flag, a line height and
 * 256 little-endian glyph offsets. RecordBytes builds records independently of the code under
 * test. The suites then check several things: validation and copying of outside bytes, drawing
 * into 24-bit bitmap streams (blending, forced painting, clipping), the comma-separated font text
 * and its reader, saving a record as decimal text, building records from a system font through
 * TGlyphRasterizer, and the shape of the built-in font.
 */
#include "engine/images/cachedfontmanager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "engine/images/colournames.h"
#include "platform/glyphraster.h"
#include "platform/sysutils.h"
#include "tests/support/tempdir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One glyph as the fixture writes it: its advance width and its pixels; the intensity byte is
// written only for smooth records.
struct FixtureGlyph {
    uint8_t advance = 0;
    std::vector<std::array<uint8_t, 3>> pixels;  // x, y, intensity
};

// An independent writer of the record layout: header, chained offsets, glyphs.
Bytes RecordBytes(const std::string& fontText, T24BITCULOARE colour, bool aliased, uint8_t lineHeight,
                  const std::map<int, FixtureGlyph>& glyphs, uint8_t defaultAdvance = 2) {
    // Header layout: byte 0 is the text length, bytes 1 to 255 the text, 256 to 258 the colour,
    // 259 the aliased flag, 260 the line height, and 261 to 1284 the 256 offsets (261 + 4 * 256 =
    // 1285). The text must fit in 255 bytes to stay inside the header.
    Bytes b(1285, 0);
    b[0] = static_cast<uint8_t>(fontText.size());
    std::copy(fontText.begin(), fontText.end(), b.begin() + 1);
    b[256] = colour[0];
    b[257] = colour[1];
    b[258] = colour[2];
    b[259] = aliased ? 1 : 0;
    b[260] = lineHeight;
    auto le32 = [](Bytes& out, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    for (int c = 0; c < 256; ++c) {
        // Each offset is the record size before that glyph is appended, so byte 0 starts at 1285.
        // Each next offset adds 5 plus the pixel bytes, e.g. 5 + 3 * 3 = 14 after a smooth "A".
        le32(b, 261 + 4 * c, static_cast<uint32_t>(b.size()));
        auto it = glyphs.find(c);
        // Bytes without a fixture glyph get defaultAdvance and no pixels.
        FixtureGlyph g = it != glyphs.end() ? it->second : FixtureGlyph{defaultAdvance, {}};
        // Glyph layout: a four-byte little-endian pixel count, one advance byte, then the pixels.
        b.resize(b.size() + 4);
        le32(b, b.size() - 4, static_cast<uint32_t>(g.pixels.size()));
        b.push_back(g.advance);
        for (const auto& p : g.pixels) {
            b.push_back(p[0]);
            b.push_back(p[1]);
            // Aliased pixels are two bytes (x, y), smooth ones three, so the same glyph is one
            // byte shorter per pixel when aliased.
            if (!aliased) b.push_back(p[2]);
        }
    }
    return b;
}

const T24BITCULOARE Blue = {0xF0, 0x10, 0x20};  // blue, green, red
const T24BITCULOARE Grey = {100, 100, 100};

// The three-pixel font: "A" sets (0,0) at 255, (1,0) at 128 and (1,2) at 0 in a cell 3 wide;
// every other byte advances 2 without pixels.
Bytes ThreePixelRecord(bool aliased) {
    // Line height 3; the pixels of "A" are given out of row order, which validation must still
    // accept.
    return RecordBytes("Fix,9,clBlue,", Blue, aliased, 3, {{'A', {3, {{1, 2, 0}, {0, 0, 255}, {1, 0, 128}}}}});
}

// A blank 24-bit bitmap in memory, filled with one colour, whose pixels At reads back through
// GetPixel24.
struct Image {
    TMemoryStream stream;
    int32_t w, h;
    Image(int32_t width, int32_t height, T24BITCULOARE fill) : w(width), h(height) {
        EXPECT_TRUE(CreateBMP24(width, height, stream, false));
        FillBMP24(stream, fill);
    }
    T24BITCULOARE At(int32_t x, int32_t y) const { return GetPixel24(stream, x, y); }
    Bytes All() const { return stream.Bytes(); }
};

// The expected blend, with the weight a out of 256 and truncating division. For old 100, colour
// 240, a 128: (100 * 128 + 240 * 128) / 256 = 170.
uint8_t Blend(uint8_t old, uint8_t colour, uint32_t a) { return static_cast<uint8_t>((old * (256 - a) + colour * a) / 256); }

// Blends each channel towards Blue with the same weight.
T24BITCULOARE Blended(T24BITCULOARE old, uint32_t a) {
    return {Blend(old[0], Blue[0], a), Blend(old[1], Blue[1], a), Blend(old[2], Blue[2], a)};
}

TFont MakeFont(const std::string& name, int32_t size, TColor color = clDefault, TFontStyles style = 0) {
    TFont f;
    f.Name = name;
    f.Size = size;
    f.Color = color;
    f.Style = style;
    return f;
}

// --- records from outside -------------------------------------------------------------

TEST(CachedFontRecord, ValidationRejectsDamagedRecords) {
    const Bytes good = ThreePixelRecord(false);
    EXPECT_TRUE(IsValidCachedFont(good.data(), good.size()));
    Bytes trailing = good;
    trailing.push_back(7);
    // Bytes after the last glyph do not make a record invalid.
    EXPECT_TRUE(IsValidCachedFont(trailing.data(), trailing.size()));
    EXPECT_TRUE(IsValidCachedFont(ThreePixelRecord(true).data(), ThreePixelRecord(true).size()));

    // Each case damages one field of a good smooth record. The last five bytes are glyph 255's
    // pixel count and advance, so size - 5 is the count's low byte and size - 2 its top byte.
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"shorter than the header", [](Bytes& b) { b.resize(1284); }},
        {"last glyph cut", [](Bytes& b) { b.pop_back(); }},
        {"first offset not 1285", [](Bytes& b) { b[261] = 0; }},
        {"offset out of chain", [](Bytes& b) { b[261 + 4 * 100] += 1; }},
        {"line height 0", [](Bytes& b) { b[260] = 0; }},
        {"last pixel count beyond the record", [](Bytes& b) { b[b.size() - 5] = 1; }},
        {"huge pixel count", [](Bytes& b) { b[b.size() - 2] = 0xFF; }},
        {"empty", [](Bytes& b) { b.clear(); }},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        c.damage(bad);
        const Bytes before = bad;
        // Every damaged buffer must be refused by the validator, by CachedFontFromBytes (which
        // gives nullptr) and by the CACHEDFONTHEADER constructor (which leaves it empty), and none
        // of them may change the input bytes.
        EXPECT_FALSE(IsValidCachedFont(bad.data(), bad.size())) << c.what;
        EXPECT_EQ(CachedFontFromBytes(bad.data(), bad.size()), nullptr) << c.what;
        EXPECT_TRUE(CACHEDFONTHEADER(bad).IsEmpty()) << c.what;
        EXPECT_EQ(bad, before) << c.what << ": the bytes are left as they are";
    }
    // A null pointer is refused even with a nonzero size.
    EXPECT_FALSE(IsValidCachedFont(nullptr, 5000));
}

TEST(CachedFontRecord, FromBytesCopiesTheRecordAndReadsItsFields) {
    Bytes bytes = ThreePixelRecord(false);
    const size_t recordSize = bytes.size();
    // Three extra bytes follow the record; the size check below shows they are not counted.
    bytes.insert(bytes.end(), {9, 9, 9});
    PCACHEDFONTHEADER font = CachedFontFromBytes(bytes.data(), bytes.size());
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(CachedFontSize(font), static_cast<int32_t>(recordSize));
    EXPECT_EQ(font->FontText(), "Fix,9,clBlue,");
    EXPECT_EQ(font->FontColour(), Blue);
    EXPECT_EQ(font->Aliased(), 0);
    EXPECT_EQ(font->LineHeight(), 3);
    // The first glyph begins right after the 1285-byte header.
    EXPECT_EQ(font->GlyphOffsets(0), 1285u);
    EXPECT_EQ(font->PixelCount('A'), 3u);
    EXPECT_EQ(font->Advance('A'), 3);
    // "B" has no fixture glyph, so it has the default advance of 2.
    EXPECT_EQ(font->Advance('B'), 2);
    EXPECT_FALSE(IsBuiltInCachedFont(font));
    // Changing the source after the copy must not reach the font.
    bytes[0] = 0;  // the font holds its own copy
    EXPECT_EQ(font->FontText(), "Fix,9,clBlue,");
    // FreeCachedFont takes the pointer by reference and sets it to nullptr.
    FreeCachedFont(font);
    EXPECT_EQ(font, nullptr);
    EXPECT_EQ(CachedFontSize(nullptr), 0);
}

// --- drawing ----------------------------------------------------------------------------

TEST(DrawCachedText, BlendsSmoothPixelsAndPaintsAliasedOnes) {
    PCACHEDFONTHEADER smooth = CachedFontFromBytes(ThreePixelRecord(false).data(), ThreePixelRecord(false).size());
    PCACHEDFONTHEADER aliased = CachedFontFromBytes(ThreePixelRecord(true).data(), ThreePixelRecord(true).size());
    ASSERT_NE(smooth, nullptr);
    ASSERT_NE(aliased, nullptr);

    // With the smooth font each pixel blends by its intensity, so intensity 0 leaves Grey. Forced
    // drawing and the aliased font paint every pixel solid Blue.
    struct Case {
        const char* what;
        PCACHEDFONTHEADER font;
        bool force;
        T24BITCULOARE at00, at10, at12;
    } cases[] = {
        {"smooth", smooth, false, Blended(Grey, 255), Blended(Grey, 128), Grey},
        {"smooth forced", smooth, true, Blue, Blue, Blue},  // even intensity 0 paints
        {"aliased", aliased, false, Blue, Blue, Blue},
    };
    for (const Case& c : cases) {
        Image img(6, 4, Grey);
        // Drawn at (1, 1), glyph pixel (x, y) lands at (1 + x, 1 + y): (0,0) goes to (1,1), (1,0)
        // to (2,1) and (1,2) to (2,3).
        DrawCachedString("A", 1, 1, c.font, img.stream, c.force);
        EXPECT_EQ(img.At(1, 1), c.at00) << c.what;
        EXPECT_EQ(img.At(2, 1), c.at10) << c.what;
        EXPECT_EQ(img.At(2, 3), c.at12) << c.what;
        int changed = 0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) changed += img.At(x, y) != Grey;
        // Only the intensity-0 pixel is left untouched, and only when the font is smooth and not
        // forced, which gives 2 changed pixels instead of 3.
        EXPECT_EQ(changed, (c.force || c.font == aliased) ? 3 : 2) << c.what;
    }

    // A second drawing blends again; forced painting gives the same bytes twice.
    Image twice(6, 4, Grey);
    DrawCachedString("A", 0, 0, smooth, twice.stream, false);
    DrawCachedString("A", 0, 0, smooth, twice.stream, false);
    // The second drawing blends over the first. Per channel, 100 becomes 170, then (170 * 128 +
    // 240 * 128) / 256 = 205.
    EXPECT_EQ(twice.At(1, 0), Blended(Blended(Grey, 128), 128));
    Image forced(6, 4, Grey);
    DrawCachedString("A", 0, 0, smooth, forced.stream, true);
    const Bytes once = forced.All();
    DrawCachedString("A", 0, 0, smooth, forced.stream, true);
    // Solid painting does not depend on the old pixel, so repeating it changes nothing.
    EXPECT_EQ(forced.All(), once);
    FreeCachedFont(smooth);
    FreeCachedFont(aliased);
}

// Pixels that fall outside the image are dropped, not carried to the next row.
TEST(DrawCachedText, AdvancesAndClipsWithoutWrapping) {
    PCACHEDFONTHEADER font = CachedFontFromBytes(ThreePixelRecord(true).data(), ThreePixelRecord(true).size());
    ASSERT_NE(font, nullptr);
    // Collects the coordinates that hold solid Blue; the font is aliased, so every drawn pixel is
    // exactly Blue.
    auto painted = [](const Image& img) {
        std::vector<std::pair<int, int>> at;
        for (int y = 0; y < img.h; ++y)
            for (int x = 0; x < img.w; ++x)
                if (img.At(x, y) == Blue) at.emplace_back(x, y);
        return at;
    };
    using P = std::vector<std::pair<int, int>>;
    // Worked cases on a 5 by 3 image. "right edge cut" puts the second "A" at x = 6, wholly
    // outside. "below row 0 cut" moves (0,0) and (1,0) to y = -2, leaving only (1,2) at (1,0).
    // "above the top cut" puts (1,2) at y = 4, beyond height 3.
    struct Case {
        const char* what;
        std::string text;
        int32_t x, y;
        P expected;
    } cases[] = {
        // "A" advances 3, "B" 2 without pixels.
        {"two glyphs", "AA", 0, 0, {{0, 0}, {1, 0}, {3, 0}, {4, 0}, {1, 2}, {4, 2}}},
        {"blank glyph advances", "BA", 0, 0, {{2, 0}, {3, 0}, {3, 2}}},
        {"left edge cut", "A", -1, 0, {{0, 0}, {0, 2}}},
        {"right edge cut", "AA", 3, 0, {{3, 0}, {4, 0}, {4, 2}}},
        {"below row 0 cut", "A", 0, -2, {{1, 0}}},
        {"above the top cut", "A", 0, 2, {{0, 2}, {1, 2}}},
        {"far outside", "AAAA", 100, 100, {}},
    };
    for (const Case& c : cases) {
        Image img(5, 3, Grey);
        DrawCachedString(c.text, c.x, c.y, font, img.stream, false);
        P got = painted(img);
        // The scan order of painted pixels is not part of the contract, so both lists are sorted
        // before comparing.
        std::sort(got.begin(), got.end());
        P want = c.expected;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << c.what;
    }

    // Nothing is drawn from no font, an empty text, or bytes that hold no whole image.
    Image img(5, 3, Grey);
    const Bytes before = img.All();
    DrawCachedString("A", 0, 0, nullptr, img.stream, false);
    DrawCachedString("", 0, 0, font, img.stream, false);
    Bytes cut = img.All();
    cut.resize(cut.size() - 1);
    // The raw-buffer overload must refuse a buffer one byte shorter than the bitmap and must leave
    // it untouched.
    DrawCachedString("A", 0, 0, font, cut.data(), cut.size(), false);
    // A 53-byte length over the image memory must also draw nothing.
    DrawCachedText(reinterpret_cast<const uint8_t*>("A"), 1, 0, 0, font, img.stream.Memory(), 53, false);
    EXPECT_EQ(img.All(), before);
    EXPECT_EQ(Bytes(cut.begin(), cut.end()), Bytes(before.begin(), before.end() - 1));

    // 3 + 3 + 2: two "A"s and one blank "B".
    EXPECT_EQ(CachedTextWidth("AAB", font), 8);
    EXPECT_EQ(CachedTextWidth("", font), 0);
    EXPECT_EQ(CachedTextWidth("A", nullptr), 0);
    FreeCachedFont(font);
}

// --- font text ---------------------------------------------------------------------------

TEST(FontText, WritesNameSizeColourAndStyles) {
    // Text form: name, size and colour, each followed by a comma, then the style words in the
    // order BOLD, ITALIC, UNDERLINE, STRIKEOUT. A colour without a cl name is written as "$" with
    // eight hex digits.
    struct Case {
        TFont font;
        const char* text;
    } cases[] = {
        {MakeFont("Roboto Condensed", 10), "Roboto Condensed,10,clDefault,"},
        {MakeFont("Arial", 12, clRed, fsBold | fsItalic | fsUnderline | fsStrikeOut),
         "Arial,12,clRed,BOLDITALICUNDERLINESTRIKEOUT"},
        {MakeFont("Mono", -3, 0x00123456, fsStrikeOut), "Mono,-3,$00123456,STRIKEOUT"},
    };
    for (const Case& c : cases) EXPECT_EQ(FontToText(c.font), c.text);
    const std::string longName(300, 'n');
    // The whole text is cut to 255 characters, the room of the header's text field.
    EXPECT_EQ(FontToText(MakeFont(longName, 10)), longName.substr(0, 255));
    const std::string nearlyFull(245, 'n');
    // 245 + ",10,clRed," is exactly 255 characters, so the style words are left out whole rather
    // than cut.
    EXPECT_EQ(FontToText(MakeFont(nearlyFull, 10, clRed, fsBold | fsUnderline)), nearlyFull + ",10,clRed,");
}

// Reading back starts from a font that differs in every field, so a passing round trip proves each
// field was written. The colours with set high bits must survive it too.
TEST(FontText, EveryWrittenTextReadsBackToTheSameFont) {
    const TFont fonts[] = {
        MakeFont("Roboto Condensed", 10),
        MakeFont("DejaVu Sans", 7, clNavy, fsBold),
        MakeFont("X", 0, 0x00ABCDEF, fsItalic | fsStrikeOut),
        MakeFont("Y", 300, clNone, fsUnderline),
        MakeFont("Z", 11, static_cast<TColor>(0x8000FFFFu), 0),
        MakeFont("W", 11, clWindowText, fsBold | fsItalic | fsUnderline | fsStrikeOut),
    };
    for (const TFont& f : fonts) {
        TFont back = MakeFont("other", 99, clLime, fsBold);
        TextToFont(FontToText(f), back);
        EXPECT_EQ(back, f) << FontToText(f);
        TFont viaValue;
        // TextToFontValue is expected to give the same result as TextToFont.
        TextToFontValue(FontToText(f), viaValue);
        EXPECT_EQ(viaValue, f);
    }
}

// These cases show the reader's rules. A text with fewer than three commas changes nothing. Fields
// are trimmed. A size, colour or name that does not parse keeps the old value. Colour names match
// without the cl prefix and in any case, and a two-digit "$" value is not taken.
TEST(FontText, ReadingKeepsWhatDoesNotParse) {
    const TFont start = MakeFont("Start", 8, clLime, fsBold);
    struct Case {
        const char* text;
        TFont expected;
    } cases[] = {
        {"A,10,clRed", start},  // two commas: nothing changes
        {"", start},
        {"  Name , abc , clRed , italic  ", MakeFont("Name", 8, clRed, fsItalic)},
        {"N,12,Red,", MakeFont("N", 12, clRed)},
        {"N,12,cLrEd,", MakeFont("N", 12, clRed)},
        {"N,12,NoSuchColour,bold", MakeFont("N", 12, clLime, fsBold)},
        {"N,12,$12,", MakeFont("N", 12, clLime)},
        {"N,12,$0000FF00,", MakeFont("N", 12, 0x0000FF00)},
        {",12,clRed,", MakeFont("Start", 12, clRed)},
        {"N,12,clRed,xxunderlineyyBOLD,more,", MakeFont("N", 12, clRed, fsUnderline | fsBold)},
    };
    for (const Case& c : cases) {
        TFont f = start;
        TextToFont(c.text, f);
        EXPECT_EQ(f, c.expected) << c.text;
    }
}

// --- saving as text ------------------------------------------------------------------------

TEST(SaveCachedFontAsText, WritesDecimalBytesBetweenPrefixAndSuffix) {
    gwtest::TempDir dir;
    const Bytes bytes = ThreePixelRecord(false);
    PCACHEDFONTHEADER font = CachedFontFromBytes(bytes.data(), bytes.size());
    ASSERT_NE(font, nullptr);
    std::string expected = "const x = {";
    // Every record byte in decimal, comma-separated, between the prefix and the suffix, with no
    // line break.
    for (size_t i = 0; i < bytes.size(); ++i) expected += (i ? "," : "") + std::to_string(bytes[i]);
    expected += "};";
    ASSERT_TRUE(SaveCachedFontAsText(dir.file("font.txt"), "const x = {", "};", font));
    EXPECT_EQ(gwtest::ReadAll(dir.file("font.txt")), expected);
    // Saving into a missing directory fails.
    EXPECT_FALSE(SaveCachedFontAsText(dir.file("missing/font.txt"), "", "", font));
    FreeCachedFont(font);
}

// When the path ends in a separator, the font text becomes the file name. Texts that are empty or
// hold a slash, a backslash, a parent step or a NUL byte are refused.
TEST(SaveCachedFontAsText, DirectoryNamesTakeASafeFontText) {
    gwtest::TempDir dir;
    const std::string folder = dir.path().string() + "/";
    struct Case {
        std::string fontText;
        bool saved;
    } cases[] = {
        {"Fix,9,clBlue,", true},
        {"", false},
        {"../escape,9,clBlue,", false},
        {"a/b,9,clBlue,", false},
        {"a\\b,9,clBlue,", false},
        {std::string("a\0b,9,", 6), false},
    };
    for (const Case& c : cases) {
        // A glyphless aliased record that carries only the case's font text.
        const Bytes bytes = RecordBytes(c.fontText, Blue, true, 3, {});
        PCACHEDFONTHEADER font = CachedFontFromBytes(bytes.data(), bytes.size());
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(SaveCachedFontAsText(folder, "", "", font), c.saved) << c.fontText;
        FreeCachedFont(font);
    }
    std::vector<std::string> names;
    ASSERT_TRUE(ListDirectory(dir.path().string(), names));
    // Only the acceptable name was written, and nothing appeared beside the temporary directory.
    EXPECT_EQ(names, std::vector<std::string>{"Fix,9,clBlue,"});
    EXPECT_FALSE(FileExists(dir.path().parent_path().string() + "/escape,9,clBlue,"));

    // No font, or an empty one, writes nothing.
    const CACHEDFONTHEADER empty(Bytes(100, 0));
    EXPECT_FALSE(SaveCachedFontAsText(dir.file("none.txt"), "p", "s", nullptr));
    EXPECT_FALSE(SaveCachedFontAsText(dir.file("empty.txt"), "p", "s", &empty));
    EXPECT_FALSE(FileExists(dir.file("none.txt")));
    EXPECT_FALSE(FileExists(dir.file("empty.txt")));
}

// --- building from a system font ---------------------------------------------------------

void ExpectWellFormed(PCACHEDFONTHEADER font, int32_t lineHeight) {
    ASSERT_NE(font, nullptr);
    ASSERT_TRUE(IsValidCachedFont(font->Data(), font->Size()));
    EXPECT_EQ(font->LineHeight(), lineHeight);
    for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<uint8_t>(c);
        PGLYPHSIZE p = font->Pixels(byte);
        int lastY = 256, lastX = -1;
        // The step is PixelSize: 3 bytes for smooth fonts, 2 for aliased ones.
        for (uint32_t k = 0; k < font->PixelCount(byte); ++k, p += font->PixelSize()) {
            ASSERT_LT(p[0], font->Advance(byte)) << c;
            ASSERT_LT(p[1], font->LineHeight()) << c;
            // Rows from the top down, each row from the left.
            ASSERT_TRUE(p[1] < lastY || (p[1] == lastY && p[0] > lastX)) << c;
            if (font->Aliased() == 0) {
                ASSERT_GT(p[2], 0) << c;
            }
            lastX = p[0];
            lastY = p[1];
        }
    }
}

TEST(CreateCachedFont, BuildsAValidRecordFromASystemFont) {
    const TFont font = MakeFont("DejaVu Sans", 10, clRed, fsUnderline);
    TGlyphRasterizer raster(font);
    ASSERT_TRUE(raster.Ready());

    PCACHEDFONTHEADER smooth = nullptr;
    // CreateCachedFont both returns the new font and stores it in the variable passed by
    // reference.
    ASSERT_EQ(CreateCachedFont(font, smooth, false), smooth);
    ExpectWellFormed(smooth, raster.LineHeight());
    EXPECT_EQ(smooth->FontText(), FontToText(font));
    EXPECT_EQ(smooth->Aliased(), 0);
    T24BITCULOARE red{};
    PixelFromColor(red, clRed);
    EXPECT_EQ(smooth->FontColour(), red);
    // Each advance must equal the rasterizer's cell width for that byte.
    for (int c = 0; c < 256; ++c) EXPECT_EQ(smooth->Advance(static_cast<uint8_t>(c)), raster.CellWidth(static_cast<uint8_t>(c)));
    // Byte 9 builds with no pixels.
    EXPECT_EQ(smooth->PixelCount(9), 0u);
    EXPECT_EQ(CachedTextWidth("Hi", smooth), raster.CellWidth('H') + raster.CellWidth('i'));
    EXPECT_FALSE(IsFontAliased(font));

    PCACHEDFONTHEADER forced = nullptr;
    ASSERT_NE(CreateCachedFont(font, forced, true), nullptr);
    ExpectWellFormed(forced, raster.LineHeight());
    EXPECT_EQ(forced->Aliased(), 1);
    // Forcing aliasing keeps the same pixels and drops only their intensity bytes.
    for (int c = 0; c < 256; ++c) EXPECT_EQ(forced->PixelCount(static_cast<uint8_t>(c)), smooth->PixelCount(static_cast<uint8_t>(c)));
    uint64_t pixels = 0;
    for (int c = 0; c < 256; ++c) pixels += smooth->PixelCount(static_cast<uint8_t>(c));
    // Each aliased pixel is one byte shorter, so the size difference equals the total pixel count.
    EXPECT_EQ(static_cast<uint64_t>(CachedFontSize(smooth)) - CachedFontSize(forced), pixels);
    FreeCachedFont(smooth);
    FreeCachedFont(forced);
}

TEST(CreateCachedFont, ReplacesTheVariableOnlyOnSuccess) {
    // A copy of the built-in bytes, so the test can show that replacing the variable neither frees
    // nor changes them.
    const Bytes builtInBefore(BuiltInCachedFont.Data(), BuiltInCachedFont.Data() + BuiltInCachedFont.Size());

    PCACHEDFONTHEADER variable = &BuiltInCachedFont;
    ASSERT_NE(CreateCachedFont(MakeFont("DejaVu Sans", 9), variable, false), nullptr);
    EXPECT_NE(variable, &BuiltInCachedFont);
    EXPECT_EQ(Bytes(BuiltInCachedFont.Data(), BuiltInCachedFont.Data() + BuiltInCachedFont.Size()), builtInBefore);

    // A second build frees the first (the sanitizer build would see a leak or double free).
    ASSERT_NE(CreateCachedFont(MakeFont("DejaVu Sans", 11), variable, false), nullptr);
    EXPECT_EQ(variable->FontText(), "DejaVu Sans,11,clDefault,");

    // Cells over 255 pixels: nothing is built and the variable keeps its font.
    const PCACHEDFONTHEADER kept = variable;
    // The failed build returns nullptr and leaves the variable pointing at its old font.
    EXPECT_EQ(CreateCachedFont(MakeFont("DejaVu Sans", 300), variable, false), nullptr);
    EXPECT_EQ(variable, kept);
    PCACHEDFONTHEADER none = nullptr;
    EXPECT_EQ(CreateCachedFont(MakeFont("DejaVu Sans", 300), none, false), nullptr);
    EXPECT_EQ(none, nullptr);
    PCACHEDFONTHEADER builtIn = &BuiltInCachedFont;
    // Even an extreme size fails without touching a variable that holds the built-in font.
    EXPECT_EQ(CreateCachedFont(MakeFont("DejaVu Sans", 2000000000), builtIn, false), nullptr);
    EXPECT_EQ(builtIn, &BuiltInCachedFont);
    EXPECT_FALSE(IsFontAliased(MakeFont("DejaVu Sans", 300)));
    FreeCachedFont(variable);
}

// --- the built-in font -------------------------------------------------------------------

TEST(BuiltInCachedFont, HasTheRequiredShape) {
    PCACHEDFONTHEADER font = &BuiltInCachedFont;
    // The built-in font is the only entry in BuiltInCachedFonts.
    ASSERT_EQ(BuiltInCachedFonts.size(), 1u);
    EXPECT_EQ(BuiltInCachedFonts[0], font);
    EXPECT_TRUE(IsBuiltInCachedFont(font));
    ExpectWellFormed(font, 17);
    EXPECT_EQ(CachedFontSize(font), static_cast<int32_t>(font->Size()));
    EXPECT_EQ(font->FontText(), "");
    // The length byte is 0, so FontText() is empty, yet the 30 bytes after it still hold a font
    // text.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(font->Data()) + 1, 30), "Roboto Condensed,10,clDefault,");
    EXPECT_EQ(font->FontColour(), (T24BITCULOARE{0, 0, 0}));
    EXPECT_EQ(font->Aliased(), 0);

    const int printable[95] = {3, 3, 4, 7, 6, 8, 7, 2, 4, 4, 6, 6, 3, 3, 3, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 3, 3,
                               6, 6, 6, 5, 10, 7, 7, 7, 7, 6, 6, 8, 8, 3, 6, 7, 6, 10, 8, 8, 7, 8, 7, 7, 7, 7, 7,
                               10, 7, 7, 7, 3, 5, 3, 5, 5, 4, 6, 6, 6, 6, 6, 4, 6, 6, 3, 3, 6, 3, 10, 6, 7, 6, 7,
                               4, 6, 4, 6, 6, 8, 6, 5, 6, 4, 3, 4, 8};
    for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<uint8_t>(c);
        // Bytes below 128 default to advance 15 and the others to 13. The table overrides bytes 32
        // to 126 in order, and the listed control bytes override both.
        int advance = c < 128 ? 15 : 13;
        bool inked = true;
        if (c >= 32 && c <= 126) advance = printable[c - 32];
        if (c == ' ') inked = false;
        if (c == 0 || c == 2) advance = 0, inked = false;
        if (c == 9) advance = 24, inked = false;
        if (c == 10) advance = 15, inked = false;
        if (c == 13) advance = 3, inked = false;
        EXPECT_EQ(font->Advance(byte), advance) << c;
        EXPECT_EQ(font->PixelCount(byte) > 0, inked) << c;
    }
    // The bytes 128 to 255 share one box; so do the other control bytes.
    const auto glyphBytes = [&](uint8_t b) {
        return Bytes(font->Pixels(b), font->Pixels(b) + font->PixelCount(b) * font->PixelSize());
    };
    // Every byte from 129 up draws the same pixels as byte 128, and bytes 3, 31 and 127 draw the
    // same pixels as byte 1.
    for (int c = 129; c < 256; ++c) EXPECT_EQ(glyphBytes(static_cast<uint8_t>(c)), glyphBytes(128)) << c;
    for (int c : {3, 31, 127}) EXPECT_EQ(glyphBytes(static_cast<uint8_t>(c)), glyphBytes(1)) << c;

    // Letters without descenders stand on row 4; no pixel lies beyond column 13.
    for (uint8_t letter : {uint8_t{'x'}, uint8_t{'H'}, uint8_t{'m'}}) {
        int lowest = 255;
        PGLYPHSIZE p = font->Pixels(letter);
        for (uint32_t k = 0; k < font->PixelCount(letter); ++k, p += 3)
            if (p[2] > 128) lowest = std::min<int>(lowest, p[1]);
        EXPECT_EQ(lowest, 4) << letter;
    }
    for (int c = 0; c < 256; ++c) {
        PGLYPHSIZE p = font->Pixels(static_cast<uint8_t>(c));
        // The built-in font is smooth, so each pixel is 3 bytes.
        for (uint32_t k = 0; k < font->PixelCount(static_cast<uint8_t>(c)); ++k, p += 3) ASSERT_LE(p[0], 13) << c;
    }

    // Never freed by its users.
    PCACHEDFONTHEADER variable = font;
    // FreeCachedFont leaves a pointer to the built-in font as it is, and the font stays valid.
    FreeCachedFont(variable);
    EXPECT_EQ(variable, font);
    EXPECT_TRUE(IsValidCachedFont(BuiltInCachedFont.Data(), BuiltInCachedFont.Size()));
}

}  // namespace
