// Generates engine/images/builtinfont_data.cpp, the built-in cached font.
//
// Renders Roboto Condensed at 10 points (Debian package fonts-roboto-unhinted) through
// CreateCachedFont, then fixes the record to the shape the rest of the system lays text out
// by: an empty font text (with "Roboto Condensed,10,clDefault," left in the bytes behind
// it), black, three-byte pixels, line height 17 with the baseline under row 4, the advances
// below for bytes 32 to 126, and blank or box cells of fixed widths for the other bytes. No
// pixel lies outside its cell.
//
// Run from the repository root after a build:  build/make_builtin_font [output file]
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/images/cachedfontmanager.h"
#include "platform/glyphraster.h"

namespace {

const char* const FamilyName = "Roboto Condensed";
const char* const FontPackage = "fonts-roboto-unhinted";
constexpr int32_t FontPoints = 10;
constexpr int32_t LineHeight = 17;
constexpr int32_t BaselineRow = 4;  // the lowest row of letters without descenders

// Advances of bytes 32 to 126: the widths every table's default layout is measured in.
constexpr uint8_t PrintableAdvances[95] = {
    3, 3, 4, 7, 6, 8, 7, 2, 4, 4, 6, 6, 3, 3, 3, 5,                                      // space to /
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6,                                                        // 0 to 9
    3, 3, 6, 6, 6, 5, 10,                                                                // : to @
    7, 7, 7, 7, 6, 6, 8, 8, 3, 6, 7, 6, 10, 8, 8, 7, 8, 7, 7, 7, 7, 7, 10, 7, 7, 7,      // A to Z
    3, 5, 3, 5, 5, 4,                                                                    // [ to `
    6, 6, 6, 6, 6, 4, 6, 6, 3, 3, 6, 3, 10, 6, 7, 6, 7, 4, 6, 4, 6, 6, 8, 6, 5, 6,       // a to z
    4, 3, 4, 8,                                                                          // { to ~
};

struct Pixel {
    int x, y, a;
};

struct Glyph {
    int advance = 0;
    std::vector<Pixel> pixels;  // rows from the top down, each row from the left
};

std::vector<Glyph> DecodeGlyphs(const CACHEDFONTHEADER& font) {
    std::vector<Glyph> glyphs(256);
    for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<uint8_t>(c);
        glyphs[c].advance = font.Advance(byte);
        PGLYPHSIZE p = font.Pixels(byte);
        for (uint32_t k = 0; k < font.PixelCount(byte); ++k, p += font.PixelSize())
            glyphs[c].pixels.push_back({p[0], p[1], font.Aliased() ? 255 : p[2]});
    }
    return glyphs;
}

// Moves the glyph's ink into a cell of the new width with as small a shift as will do, and
// cuts what still does not fit.
void FitToAdvance(Glyph& glyph, int advance) {
    int minX = 255, maxX = -1;
    for (const Pixel& p : glyph.pixels) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
    }
    int shift = 0;
    if (maxX >= advance) shift = std::max(-minX, advance - 1 - maxX);
    std::vector<Pixel> kept;
    for (Pixel p : glyph.pixels) {
        p.x += shift;
        if (p.x >= 0 && p.x < advance) kept.push_back(p);
    }
    glyph.pixels = kept;
    glyph.advance = advance;
}

// A one-pixel outline from column 1 to advance - 2, rows bottom to top.
Glyph BoxGlyph(int advance, int bottom, int top) {
    Glyph glyph;
    glyph.advance = advance;
    for (int y = top; y >= bottom; --y) {
        for (int x = 1; x <= advance - 2; ++x) {
            if (y == top || y == bottom || x == 1 || x == advance - 2) glyph.pixels.push_back({x, y, 255});
        }
    }
    return glyph;
}

std::vector<uint8_t> EncodeRecord(const CACHEDFONTHEADER& rendered, const std::vector<Glyph>& glyphs) {
    std::vector<uint8_t> bytes(rendered.Data(), rendered.Data() + CachedFontHeaderSize);
    const std::string fontText = std::string(FamilyName) + "," + std::to_string(FontPoints) + ",clDefault,";
    bytes[CachedFontTextOffset] = 0;
    std::copy(fontText.begin(), fontText.end(), bytes.begin() + CachedFontTextOffset + 1);
    bytes[CachedFontColourOffset] = bytes[CachedFontColourOffset + 1] = bytes[CachedFontColourOffset + 2] = 0;
    bytes[CachedFontAliasedOffset] = 0;
    bytes[CachedFontLineHeightOffset] = LineHeight;
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    for (int c = 0; c < 256; ++c) {
        put32(CachedFontGlyphOffsetsOffset + 4 * c, static_cast<uint32_t>(bytes.size()));
        bytes.resize(bytes.size() + 4);
        put32(bytes.size() - 4, static_cast<uint32_t>(glyphs[c].pixels.size()));
        bytes.push_back(static_cast<uint8_t>(glyphs[c].advance));
        for (const Pixel& p : glyphs[c].pixels) {
            bytes.push_back(static_cast<uint8_t>(p.x));
            bytes.push_back(static_cast<uint8_t>(p.y));
            bytes.push_back(static_cast<uint8_t>(p.a));
        }
    }
    return bytes;
}

bool Check(const CACHEDFONTHEADER& font) {
    if (font.IsEmpty() || font.LineHeight() != LineHeight || font.Aliased() != 0 || !font.FontText().empty())
        return false;
    for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<uint8_t>(c);
        if (c >= 32 && c <= 126 && font.Advance(byte) != PrintableAdvances[c - 32]) return false;
        PGLYPHSIZE p = font.Pixels(byte);
        for (uint32_t k = 0; k < font.PixelCount(byte); ++k, p += 3) {
            if (p[0] >= font.Advance(byte) || p[1] >= LineHeight) return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string output = argc > 1 ? argv[1] : "engine/images/builtinfont_data.cpp";
    TFont font;
    font.Name = FamilyName;
    font.Size = FontPoints;
    font.Color = clDefault;

    TGlyphRasterizer raster(font);
    if (!raster.Ready() || raster.FamilyName() != FamilyName) {
        std::fprintf(stderr, "%s is not installed (found \"%s\"); install the Debian package %s\n", FamilyName,
                     raster.FamilyName().c_str(), FontPackage);
        return 1;
    }
    PCACHEDFONTHEADER rendered = nullptr;
    if (!CreateCachedFont(font, rendered, false) || rendered->Aliased() != 0) {
        std::fprintf(stderr, "could not render %s at %d points smoothed\n", FamilyName, FontPoints);
        return 1;
    }

    std::vector<Glyph> glyphs = DecodeGlyphs(*rendered);
    // Put the baseline under row BaselineRow of a LineHeight-row cell.
    const int lift = BaselineRow - raster.Descent();
    for (Glyph& glyph : glyphs) {
        std::vector<Pixel> kept;
        for (Pixel p : glyph.pixels) {
            p.y += lift;
            if (p.y >= 0 && p.y < LineHeight) kept.push_back(p);
        }
        glyph.pixels = kept;
    }
    for (int c = 32; c <= 126; ++c) FitToAdvance(glyphs[c], PrintableAdvances[c - 32]);

    // Boxes span the rows of the rasteriser's own box.
    int boxBottom = LineHeight, boxTop = -1;
    for (const Pixel& p : glyphs[1].pixels) {
        boxBottom = std::min(boxBottom, p.y);
        boxTop = std::max(boxTop, p.y);
    }
    if (boxTop < boxBottom) {
        boxBottom = BaselineRow;
        boxTop = BaselineRow + 8;
    }
    for (int c = 0; c < 256; ++c) {
        if (c >= 32 && c <= 126) continue;
        if (c == 0 || c == 2) glyphs[c] = Glyph{};  // zero-width cells
        else if (c == 9) glyphs[c] = Glyph{24, {}};
        else if (c == 10) glyphs[c] = Glyph{15, {}};
        else if (c == 13) glyphs[c] = Glyph{3, {}};
        else glyphs[c] = BoxGlyph(c < 128 ? 15 : 13, boxBottom, boxTop);
    }

    PCACHEDFONTHEADER builtIn = new CACHEDFONTHEADER(EncodeRecord(*rendered, glyphs));
    FreeCachedFont(rendered);
    if (!Check(*builtIn)) {
        std::fprintf(stderr, "the generated record does not have the required shape\n");
        return 1;
    }

    const std::string prefix =
        "// Generated by tools/make_builtin_font.cpp; do not edit. The built-in cached font, rendered\n"
        "// from " + std::string(FamilyName) + " " + std::to_string(FontPoints) + " points (Debian package " +
        FontPackage + ", " + raster.FaceFile().substr(raster.FaceFile().rfind('/') + 1) +
        ").\n"
        "// To regenerate: apt-get install " + FontPackage +
        ", build, then from the repository root run\n"
        "//   build/make_builtin_font engine/images/builtinfont_data.cpp\n"
        "#include \"engine/cachedfontmanager.h\"\n"
        "\n"
        "namespace {\n"
        "// clang-format off\n"
        "constexpr uint8_t BuiltInCachedFontBytes[] = {\n";
    const std::string suffix =
        "\n};\n"
        "// clang-format on\n"
        "}  // namespace\n"
        "\n"
        "constinit const CACHEDFONTHEADER BuiltInCachedFont(CACHEDFONTHEADER::ConstantRecord{}, BuiltInCachedFontBytes,\n"
        "                                                   sizeof BuiltInCachedFontBytes);\n";
    const bool saved = SaveCachedFontAsText(output, prefix, suffix, builtIn);
    std::printf("%s: %s, %d bytes from %s\n", output.c_str(), saved ? "written" : "NOT written",
                CachedFontSize(builtIn), raster.FaceFile().c_str());
    FreeCachedFont(builtIn);
    return saved ? 0 : 1;
}
