/*
 * Builds, checks, reads and draws cached glyph-font records. RenderFont rasterises the 256 cells
 * into lists of set pixels, and BuildRecord packs them into the record with chained glyph offsets.
 * The CACHEDFONTHEADER constructor keeps the bytes only after ValidRecordSize has walked every
 * offset, so the accessors and DrawCachedText read offsets from a kept record without checking
 * them again. CreateCachedFont stores a new record in the caller's variable before freeing the old
 * one, and FreeCachedFont never deletes a built-in font. Font-text conversion and a decimal dump
 * of the record to a file complete the set.
 */
#include "engine/images/cachedfontmanager.h"

#include <algorithm>
#include <limits>

#include "engine/images/colournames.h"
#include "engine/text/generalutils.h"
#include "platform/glyphraster.h"
#include "platform/sysutils.h"

namespace {

// Cells are addressed with one byte per coordinate.
constexpr int32_t MaxCellSide = 255;

// Assembles the value lowest byte first, whatever the host's byte order: the bytes 05 05 00 00
// give 5 + 5 x 256 = 1285.
uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Widths and heights with the top bit set come out negative, so they fail the positive-size check
// in DrawCachedText.
int32_t ReadLe32Signed(const uint8_t* p) { return static_cast<int32_t>(ReadLe32(p)); }

void WriteLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// BuildRecord takes a glyph's offset from bytes.size() just before this call, so that offset
// points at the count appended here.
void AppendLe32(std::vector<uint8_t>& bytes, uint32_t v) {
    const size_t at = bytes.size();
    bytes.resize(at + 4);
    WriteLe32(bytes.data() + at, v);
}

// The size of the record at the start of the bytes, or 0 when they hold no valid record.
size_t ValidRecordSize(const uint8_t* data, size_t length) {
    // A line height of 0 is refused, so any font that is kept has lines at least one pixel high.
    if (!data || length < CachedFontHeaderSize) return 0;
    if (data[CachedFontLineHeightOffset] < 1) return 0;
    const uint64_t pixelSize = data[CachedFontAliasedOffset] != 0 ? 2 : 3;
    // CachedFontSize answers in 32 bits, so no record may be larger.
    const uint64_t limit = std::min<uint64_t>(length, std::numeric_limits<int32_t>::max());
    // Where the next glyph must start; it begins at the end of the header.
    uint64_t expected = CachedFontHeaderSize;
    for (uint32_t c = 0; c < 256; ++c) {
        // Each stored offset must equal the running position, so the glyphs lie back to back in
        // byte order with no gap or overlap.
        if (ReadLe32(data + CachedFontGlyphOffsetsOffset + 4 * c) != expected) return 0;
        // The glyph's count and advance must fit before the count is read, which keeps the next
        // read inside the bytes.
        if (expected + CachedGlyphHeaderSize > limit) return 0;
        const uint64_t count = ReadLe32(data + expected);
        // The 64-bit sum cannot overflow even for a count of 2^32 - 1. For example, a first glyph
        // of 4 three-byte pixels moves expected from 1285 to 1285 + 5 + 12 = 1302, the offset the
        // second glyph must have.
        expected += CachedGlyphHeaderSize + count * pixelSize;
        if (expected > limit) return 0;
    }
    // The record ends after glyph 255, and any bytes behind it are not counted.
    return static_cast<size_t>(expected);
}

// One cell as the record stores it: the advance, and its pixels as (x, y, intensity).
struct RenderedGlyph {
    uint8_t advance = 0;
    // Flat (x, y, intensity) triples, three bytes per pixel.
    std::vector<uint8_t> pixels;
};

// The glyphs are indexed by byte value.
struct RenderedFont {
    uint8_t lineHeight = 0;
    bool smooth = false;  // some pixel is neither background nor full foreground
    std::vector<RenderedGlyph> glyphs;
};

// Renders the font's 256 cells. False when it cannot be rendered or when a cell would be
// wider or higher than a record can address; every cell is measured before any is drawn.
bool RenderFont(const TFont& font, RenderedFont& out) {
    TGlyphRasterizer raster(font);
    if (!raster.Ready()) return false;
    const int32_t height = raster.LineHeight();
    // The line height is stored in one byte, so it must lie in 1..255.
    if (height < 1 || height > MaxCellSide) return false;
    for (int c = 0; c < 256; ++c) {
        if (raster.CellWidth(static_cast<uint8_t>(c)) > MaxCellSide) return false;
    }
    out.lineHeight = static_cast<uint8_t>(height);
    out.smooth = false;
    // Each call starts from 256 empty glyphs, so nothing from an earlier use of out remains.
    out.glyphs.assign(256, RenderedGlyph{});
    TGlyphCell cell;
    for (int c = 0; c < 256; ++c) {
        if (!raster.RenderCell(static_cast<uint8_t>(c), cell)) return false;
        RenderedGlyph& glyph = out.glyphs[c];
        glyph.advance = static_cast<uint8_t>(cell.Width);
        for (int32_t row = 0; row < cell.Height; ++row) {
            for (int32_t column = 0; column < cell.Width; ++column) {
                const uint8_t a = cell.At(column, row);
                // Background pixels are left out, so a glyph's pixel count is the number of its
                // non-zero pixels.
                if (a == 0) continue;
                // Any partial intensity marks the font smooth, and smooth fonts keep their
                // intensities in the record unless aliasing is forced.
                if (a != 255) out.smooth = true;
                glyph.pixels.push_back(static_cast<uint8_t>(column));
                // Rows are flipped so that y counts from the cell's bottom. With a cell height of
                // 17, row 0 becomes y 16 and the bottom row becomes y 0.
                glyph.pixels.push_back(static_cast<uint8_t>(cell.Height - 1 - row));
                glyph.pixels.push_back(a);
            }
        }
    }
    return true;
}

std::vector<uint8_t> BuildRecord(const TFont& font, const RenderedFont& rendered, bool aliased) {
    // The header starts zero-filled, so the bytes behind the text and any fields not set below are
    // zero.
    std::vector<uint8_t> bytes(CachedFontHeaderSize, 0);
    const std::string text = FontToText(font);
    // FontToText keeps the text to 255 bytes, so its length fits the length byte and the text fits
    // the 256-byte field.
    bytes[CachedFontTextOffset] = static_cast<uint8_t>(text.size());
    std::copy(text.begin(), text.end(), bytes.begin() + CachedFontTextOffset + 1);
    T24BITCULOARE colour{};
    PixelFromColor(colour, font.Color);
    std::copy(colour.begin(), colour.end(), bytes.begin() + CachedFontColourOffset);
    bytes[CachedFontAliasedOffset] = aliased ? 1 : 0;
    bytes[CachedFontLineHeightOffset] = rendered.lineHeight;
    for (uint32_t c = 0; c < 256; ++c) {
        const RenderedGlyph& glyph = rendered.glyphs[c];
        // The offset is written before the glyph is appended, so it equals the running position
        // that ValidRecordSize checks.
        WriteLe32(bytes.data() + CachedFontGlyphOffsetsOffset + 4 * c, static_cast<uint32_t>(bytes.size()));
        AppendLe32(bytes, static_cast<uint32_t>(glyph.pixels.size() / 3));
        bytes.push_back(glyph.advance);
        for (size_t i = 0; i < glyph.pixels.size(); i += 3) {
            bytes.push_back(glyph.pixels[i]);
            bytes.push_back(glyph.pixels[i + 1]);
            // Aliased records keep only (x, y), so a forced-aliased font drops its intensities and
            // is later drawn in full colour.
            if (!aliased) bytes.push_back(glyph.pixels[i + 2]);
        }
    }
    return bytes;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The colour part of a font text: "$" and eight hexadecimal digits as FontToText writes a
// colour without an identifier, else a colour identifier with or without its "cl" prefix.
bool ReadColourPart(const std::string& part, TColor& colour) {
    // All eight characters are hexadecimal digits, so stoul cannot fail and the value fits in 32
    // bits. For example, "$000000FF" gives 255.
    if (part.size() == 9 && part[0] == '$' && std::all_of(part.begin() + 1, part.end(), IsHexDigit)) {
        colour = static_cast<TColor>(std::stoul(part.substr(1), nullptr, 16));
        return true;
    }
    // The prefix check ignores case, so "Red" becomes "clRed" while "clRed" stays as it is. An
    // unknown identifier makes StringToColor throw, which answers false.
    const std::string ident = UpperCase(part.substr(0, 2)) == "CL" ? part : "cl" + part;
    try {
        colour = StringToColor(ident);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Cuts the text before the next comma off s and gives it trimmed.
std::string TakePart(std::string& s) {
    // Without a comma, npos takes the whole text and empties s. For example, "Arial,12" gives
    // "Arial" and leaves "12".
    const size_t comma = s.find(',');
    std::string part = Trim(s.substr(0, comma));
    s.erase(0, comma == std::string::npos ? s.size() : comma + 1);
    return part;
}

// Refuses texts that could name another directory or be cut short at a NUL once appended to a
// directory path.
bool UsableAsFileName(const std::string& text) {
    return !text.empty() && text.find('/') == std::string::npos && text.find('\\') == std::string::npos &&
           text.find("..") == std::string::npos && text.find('\0') == std::string::npos;
}

}  // namespace

CACHEDFONTHEADER::CACHEDFONTHEADER(std::vector<uint8_t> bytes) {
    // An invalid record leaves the font empty, with a null pointer and size 0.
    const size_t size = ValidRecordSize(bytes.data(), bytes.size());
    if (size == 0) return;
    storage_ = std::move(bytes);
    // resize drops the trailing bytes. data_ is taken only after the move, so it points into the
    // font's own storage.
    storage_.resize(size);
    storage_.shrink_to_fit();
    data_ = storage_.data();
    size_ = size;
}

std::string CACHEDFONTHEADER::FontText() const {
    if (IsEmpty()) return {};
    // The first byte is the text's length and the text follows it.
    return std::string(reinterpret_cast<const char*>(data_ + CachedFontTextOffset + 1), data_[CachedFontTextOffset]);
}

T24BITCULOARE CACHEDFONTHEADER::FontColour() const {
    if (IsEmpty()) return {};
    return {data_[CachedFontColourOffset], data_[CachedFontColourOffset + 1], data_[CachedFontColourOffset + 2]};
}

uint8_t CACHEDFONTHEADER::Aliased() const { return IsEmpty() ? 0 : data_[CachedFontAliasedOffset]; }

uint8_t CACHEDFONTHEADER::LineHeight() const { return IsEmpty() ? 0 : data_[CachedFontLineHeightOffset]; }

uint32_t CACHEDFONTHEADER::GlyphOffsets(uint8_t byte) const {
    // byte is at most 255, so the read stays inside the header; the last slot starts at 261 + 1020
    // = 1281.
    return IsEmpty() ? 0 : ReadLe32(data_ + CachedFontGlyphOffsetsOffset + 4 * byte);
}

uint32_t CACHEDFONTHEADER::PixelCount(uint8_t byte) const { return IsEmpty() ? 0 : ReadLe32(data_ + GlyphOffsets(byte)); }

// The advance follows the four-byte pixel count.
uint8_t CACHEDFONTHEADER::Advance(uint8_t byte) const { return IsEmpty() ? 0 : data_[GlyphOffsets(byte) + 4]; }

PGLYPHSIZE CACHEDFONTHEADER::Pixels(uint8_t byte) const {
    return IsEmpty() ? nullptr : data_ + GlyphOffsets(byte) + CachedGlyphHeaderSize;
}

// IsBuiltInCachedFont searches this list, so every font listed here is never freed.
constinit const std::array<PCACHEDFONTHEADER, 1> BuiltInCachedFonts = {&BuiltInCachedFont};

bool IsValidCachedFont(const uint8_t* data, size_t length) { return ValidRecordSize(data, length) != 0; }

PCACHEDFONTHEADER CachedFontFromBytes(const uint8_t* data, size_t length) {
    try {
        const size_t size = ValidRecordSize(data, length);
        if (size == 0) return nullptr;
        // Only the record part is copied, and the constructor validates it again. A failed
        // allocation is caught and gives nullptr.
        return new CACHEDFONTHEADER(std::vector<uint8_t>(data, data + size));
    } catch (const std::exception&) {
        return nullptr;
    }
}

PCACHEDFONTHEADER CreateCachedFont(const TFont& font, PCACHEDFONTHEADER& variable, bool forceAliased) {
    try {
        RenderedFont rendered;
        if (!RenderFont(font, rendered)) return nullptr;
        // Aliased is set when it is forced or when no pixel had a partial intensity.
        auto* made = new CACHEDFONTHEADER(BuildRecord(font, rendered, forceAliased || !rendered.smooth));
        if (made->IsEmpty()) {
            delete made;
            return nullptr;
        }
        // The variable is switched to the new font before the old one is freed, so it never points
        // at freed memory. FreeCachedFont clears only the local previous.
        PCACHEDFONTHEADER previous = variable;
        variable = made;
        FreeCachedFont(previous);
        return made;
    } catch (const std::exception&) {
        return nullptr;
    }
}

bool IsFontAliased(const TFont& font) {
    try {
        RenderedFont rendered;
        // The whole font is rendered just to see whether any pixel has a partial intensity.
        return RenderFont(font, rendered) && !rendered.smooth;
    } catch (const std::exception&) {
        return false;
    }
}

// ValidRecordSize caps records at the int32 maximum, so the cast cannot overflow.
int32_t CachedFontSize(PCACHEDFONTHEADER font) { return font ? static_cast<int32_t>(font->Size()) : 0; }

void DrawCachedText(const uint8_t* text, uint32_t length, int32_t x, int32_t y, PCACHEDFONTHEADER font,
                    uint8_t* image, size_t imageSize, bool forceAliased) {
    // The header must be present before width and height are read from it.
    if (!text || length == 0 || !font || font->IsEmpty() || !image || imageSize < BMP24HeaderSize) return;
    const int32_t width = ReadLe32Signed(image + 18);
    const int32_t height = ReadLe32Signed(image + 22);
    if (width <= 0 || height <= 0) return;
    // The product is taken in 64 bits so it cannot overflow. Rows are taken as unpadded, 3 x width
    // bytes each: a 10 x 2 image needs the header plus 60 bytes.
    if (BMP24HeaderSize + 3 * static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > imageSize) return;
    // Glyph pixels lie at most 255 rows above the cell's bottom row.
    if (y >= height || static_cast<int64_t>(y) + MaxCellSide < 0) return;

    const uint8_t* record = font->Data();
    const uint8_t c0 = record[CachedFontColourOffset];
    const uint8_t c1 = record[CachedFontColourOffset + 1];
    const uint8_t c2 = record[CachedFontColourOffset + 2];
    const bool twoBytePixels = record[CachedFontAliasedOffset] != 0;
    // Full-colour painting is used when the record holds no intensities or the caller forces it.
    const bool paint = twoBytePixels || forceAliased;
    const uint32_t pixelSize = twoBytePixels ? 2 : 3;
    uint8_t* pixels = image + BMP24HeaderSize;
    const size_t stride = 3 * static_cast<size_t>(width);

    int64_t penX = x;
    // Advances are never negative, so once the pen reaches the right edge no later glyph can land
    // inside the image.
    for (uint32_t i = 0; i < length && penX < width; ++i) {
        // Each text byte selects its glyph through the offsets table, and validation placed every
        // offset inside the record.
        const uint8_t* glyph = record + ReadLe32(record + CachedFontGlyphOffsetsOffset + 4 * text[i]);
        const uint32_t count = ReadLe32(glyph);
        // The glyph is skipped when even its rightmost possible pixel, at penX + 255, lies left of
        // the image.
        if (count != 0 && penX + MaxCellSide >= 0) {
            const uint8_t* p = glyph + CachedGlyphHeaderSize;
            for (uint32_t k = 0; k < count; ++k, p += pixelSize) {
                const int64_t px = penX + p[0];
                // py indexes the stored rows directly, with row 0 as the bottom row, which matches
                // y counting from the bottom.
                const int64_t py = static_cast<int64_t>(y) + p[1];
                if (px < 0 || px >= width || py < 0 || py >= height) continue;
                uint8_t* dst = pixels + static_cast<size_t>(py) * stride + 3 * static_cast<size_t>(px);
                if (paint) {
                    dst[0] = c0;
                    dst[1] = c1;
                    dst[2] = c2;
                } else {
                    const uint32_t a = p[2];
                    const uint32_t keep = 256 - a;
                    // For example, an old byte of 100, a colour byte of 200 and a = 128 give (100
                    // x 128 + 200 x 128) >> 8 = 150.
                    dst[0] = static_cast<uint8_t>((dst[0] * keep + c0 * a) >> 8);
                    dst[1] = static_cast<uint8_t>((dst[1] * keep + c1 * a) >> 8);
                    dst[2] = static_cast<uint8_t>((dst[2] * keep + c2 * a) >> 8);
                }
            }
        }
        // The pen always moves by the advance, so glyphs without pixels, such as spaces, still
        // take up room.
        penX += glyph[4];
    }
}

void DrawCachedString(const std::string& text, int32_t x, int32_t y, PCACHEDFONTHEADER font, uint8_t* image,
                      size_t imageSize, bool forceAliased) {
    if (text.empty()) return;
    // The length is clamped to what DrawCachedText can take.
    const auto length = static_cast<uint32_t>(std::min<size_t>(text.size(), std::numeric_limits<uint32_t>::max()));
    DrawCachedText(reinterpret_cast<const uint8_t*>(text.data()), length, x, y, font, image, imageSize, forceAliased);
}

int32_t CachedTextWidth(const std::string& text, PCACHEDFONTHEADER font) {
    if (!font || font->IsEmpty()) return 0;
    int64_t width = 0;
    for (unsigned char c : text) width += font->Advance(c);
    // The sum is kept in 64 bits and clamped to the int32 maximum.
    return static_cast<int32_t>(std::min<int64_t>(width, std::numeric_limits<int32_t>::max()));
}

std::string FontToText(const TFont& font) {
    std::string text = font.Name + "," + IntToStr(font.Size) + "," + ColorToString(font.Color) + ",";
    // The text is cut to 255 bytes first, and a style word is added only if all of it fits. At 250
    // bytes, BOLD fits (254) but ITALIC does not.
    if (text.size() > 255) text.resize(255);
    static const struct {
        TFontStyle style;
        const char* word;
    } words[] = {{fsBold, "BOLD"}, {fsItalic, "ITALIC"}, {fsUnderline, "UNDERLINE"}, {fsStrikeOut, "STRIKEOUT"}};
    for (const auto& w : words) {
        const std::string word = w.word;
        if ((font.Style & w.style) != 0 && text.size() + word.size() <= 255) text += word;
    }
    return text;
}

void TextToFont(const std::string& text, TFont& font) {
    std::string s = Trim(text.substr(0, 255));
    // Name, size and colour need three commas before the style part can be found.
    if (CountOccurrences(",", s) < 3) return;
    const std::string name = TakePart(s);
    if (!name.empty()) font.Name = name;
    int32_t size = 0;
    if (TryStrToInt(TakePart(s), size)) font.Size = size;
    TColor colour = 0;
    if (ReadColourPart(TakePart(s), colour)) font.Color = colour;
    const std::string styles = UpperCase(s);
    // The styles are cleared first, so a style whose word is absent is removed. Words are found
    // anywhere in the remainder, in any case.
    font.Style = 0;
    if (styles.find("BOLD") != std::string::npos) font.Style |= fsBold;
    if (styles.find("ITALIC") != std::string::npos) font.Style |= fsItalic;
    if (styles.find("UNDERLINE") != std::string::npos) font.Style |= fsUnderline;
    if (styles.find("STRIKEOUT") != std::string::npos) font.Style |= fsStrikeOut;
}

void TextToFontValue(const std::string& text, TFont& font) { TextToFont(text, font); }

bool SaveCachedFontAsText(const std::string& fileName, const std::string& prefix, const std::string& suffix,
                          PCACHEDFONTHEADER font) {
    try {
        if (!font || font->IsEmpty()) return false;
        std::string name = fileName;
        // A name ending in the path delimiter is treated as a directory, and the font text becomes
        // the file's name.
        if (!name.empty() && name.back() == PathDelim) {
            const std::string fontText = font->FontText();
            if (!UsableAsFileName(fontText)) return false;
            name += fontText;
        }
        std::string out;
        // Each byte takes at most four characters, three digits and a comma.
        out.reserve(prefix.size() + suffix.size() + 4 * font->Size());
        out += prefix;
        char digits[4];
        for (size_t i = 0; i < font->Size(); ++i) {
            if (i != 0) out += ',';
            uint8_t v = font->Data()[i];
            int n = 0;
            // The digits come out least significant first and are written in reverse, so 205 gives
            // "5", "0", "2" and then "205".
            do {
                digits[n++] = static_cast<char>('0' + v % 10);
                v /= 10;
            } while (v != 0);
            while (n > 0) out += digits[--n];
        }
        out += suffix;
        return WriteFileAtomically(name, out);
    } catch (const std::exception&) {
        return false;
    }
}

void FreeCachedFont(PCACHEDFONTHEADER& variable) {
    // Built-in fonts and nullptr are left in place, and the variable keeps its value.
    if (!variable || IsBuiltInCachedFont(variable)) return;
    delete variable;
    variable = nullptr;
}

bool IsBuiltInCachedFont(PCACHEDFONTHEADER font) {
    return font && std::find(BuiltInCachedFonts.begin(), BuiltInCachedFonts.end(), font) != BuiltInCachedFonts.end();
}
