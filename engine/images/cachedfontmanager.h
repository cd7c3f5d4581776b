#pragma once
// Cached glyph fonts. A font is rendered once, byte by byte, into a self-contained record of
// the pixels that each of the 256 byte values sets and its advance; text is then drawn into
// BMP24 images by copying or blending those pixels, without asking the platform to draw.
// Tables keep their two fonts whole inside their database file, so the record's byte layout
// is a file format (little-endian):
//
//   offset size  field
//   0      256   FontText      short string: a length byte, then the font text; the bytes
//                              behind the text mean nothing
//   256    3     FontColour    T24BITCULOARE (blue, green, red): the colour text is drawn in
//   259    1     Aliased       non-zero: pixels are (x, y); 0: pixels are (x, y, intensity)
//   260    1     LineHeight    height of a text line in pixels, the tallest cell
//   261    1024  GlyphOffsets  256 x uint32: offset of the glyph record of each byte value
//   1285   ...   glyph records of bytes 0 to 255, back to back:
//                  uint32 pixel count N, one byte advance (the cell's width), then N pixels:
//                  x (column from the cell's left), y (row from the cell's bottom) and, when
//                  Aliased is 0, the intensity 0..255; listed row by row from the top row of
//                  the cell down, each row from the left.
//
// GlyphOffsets[0] is 1285, each next offset is the previous one + 5 + N x (2 or 3), and the
// record ends after the last glyph of byte 255.
//
// Font text: name "," size "," colour (ColorToString) "," and then, run together, BOLD,
// ITALIC, UNDERLINE, STRIKEOUT for the styles that are set; at most 255 bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/images/bitmap24bit.h"
#include "platform/classes.h"
#include "platform/graphics.h"

inline constexpr uint32_t CachedFontHeaderSize = 1285;
inline constexpr uint32_t CachedFontTextOffset = 0;
inline constexpr uint32_t CachedFontColourOffset = 256;
inline constexpr uint32_t CachedFontAliasedOffset = 259;
inline constexpr uint32_t CachedFontLineHeightOffset = 260;
inline constexpr uint32_t CachedFontGlyphOffsetsOffset = 261;
// Pixel count (4 bytes) and advance (1 byte) before a glyph's pixels.
inline constexpr uint32_t CachedGlyphHeaderSize = 5;

// Points at the bytes of one glyph record.
using PGLYPHSIZE = const uint8_t*;

// One cached-font record with its length. It holds either a valid record (see
// IsValidCachedFont) or nothing at all (Size() 0), which every routine treats as no font.
// A record is never changed once made. Records built by CreateCachedFont or
// CachedFontFromBytes own their bytes and are released with FreeCachedFont; the built-in
// fonts view constant program data and are never freed.
class CACHEDFONTHEADER {
public:
    // Keeps the bytes when they form a valid record (trailing bytes behind the record are
    // dropped); anything else gives an empty font.
    explicit CACHEDFONTHEADER(std::vector<uint8_t> bytes);

    // A record in constant program data, trusted as it stands: neither copied nor freed.
    struct ConstantRecord {};
    constexpr CACHEDFONTHEADER(ConstantRecord, const uint8_t* data, size_t size) : data_(data), size_(size) {}

    CACHEDFONTHEADER(const CACHEDFONTHEADER&) = delete;
    CACHEDFONTHEADER& operator=(const CACHEDFONTHEADER&) = delete;

    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }
    bool IsEmpty() const { return size_ == 0; }

    // The fields of the layout above; an empty font reads as zeros and ''.
    std::string FontText() const;
    T24BITCULOARE FontColour() const;
    uint8_t Aliased() const;
    uint8_t LineHeight() const;
    uint32_t GlyphOffsets(uint8_t byte) const;
    uint32_t PixelCount(uint8_t byte) const;
    uint8_t Advance(uint8_t byte) const;
    // Bytes per pixel of the glyph records: 2 when Aliased is non-zero, else 3.
    uint32_t PixelSize() const { return Aliased() != 0 ? 2 : 3; }
    // The first pixel of the byte's glyph; PixelCount(byte) x PixelSize() bytes follow.
    PGLYPHSIZE Pixels(uint8_t byte) const;

private:
    std::vector<uint8_t> storage_;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

using PCACHEDFONTHEADER = const CACHEDFONTHEADER*;

// The built-in font (line height 17, black, three-byte pixels, empty font text): the default
// font of every new table. Shared by every user, never written into or freed.
extern const CACHEDFONTHEADER BuiltInCachedFont;
extern const std::array<PCACHEDFONTHEADER, 1> BuiltInCachedFonts;

// True when the bytes hold a cached-font record that is safe to use: at least 1285 bytes,
// GlyphOffsets[0] = 1285, every further offset chained from the one before, the last glyph
// inside the bytes, and a line height of at least 1. Bytes behind the record are allowed.
bool IsValidCachedFont(const uint8_t* data, size_t length);
// A new font owning a copy of the record in the bytes (as read from a database file or a
// memory block); nullptr when the record is not valid. Release it with FreeCachedFont.
PCACHEDFONTHEADER CachedFontFromBytes(const uint8_t* data, size_t length);

// Renders the font's 256 cells and makes the record: font text FontToText(font), colour
// PixelFromColor(font.Color), Aliased 1 when forceAliased or the font renders without
// smoothing. On success the variable receives the new font (an owned font it held before is
// freed, a built-in one is left alone) and the result is that font. When a cell would be
// wider or higher than 255 pixels, or the font cannot be rendered, the result is nullptr
// and the variable keeps what it held.
PCACHEDFONTHEADER CreateCachedFont(const TFont& font, PCACHEDFONTHEADER& variable, bool forceAliased);
// True when every pixel the font renders is pure background or pure foreground. A font
// whose cells exceed 255 pixels is answered False without rendering it.
bool IsFontAliased(const TFont& font);
// The byte size of the record; 0 for nullptr or an empty font.
int32_t CachedFontSize(PCACHEDFONTHEADER font);

// Draws one line of text into a BMP24 image held in the bytes (its width and height read at
// offsets 18 and 22): (x, y) is the bottom-left corner of the first cell, y counted from the
// bottom row. Pixels outside the image are skipped. With Aliased set or forceAliased, glyph
// pixels take the font colour; otherwise each colour byte becomes
// (old x (256 - a) + colour x a) div 256 for the pixel's intensity a. Nothing is drawn for
// nullptr, an empty font, or bytes that hold no complete unpadded image.
void DrawCachedText(const uint8_t* text, uint32_t length, int32_t x, int32_t y, PCACHEDFONTHEADER font,
                    uint8_t* image, size_t imageSize, bool forceAliased);
inline void DrawCachedText(const uint8_t* text, uint32_t length, int32_t x, int32_t y, PCACHEDFONTHEADER font,
                           TMemoryStream& image, bool forceAliased) {
    DrawCachedText(text, length, x, y, font, image.Memory(), image.Bytes().size(), forceAliased);
}
void DrawCachedString(const std::string& text, int32_t x, int32_t y, PCACHEDFONTHEADER font, uint8_t* image,
                      size_t imageSize, bool forceAliased);
inline void DrawCachedString(const std::string& text, int32_t x, int32_t y, PCACHEDFONTHEADER font,
                             TMemoryStream& image, bool forceAliased) {
    DrawCachedString(text, x, y, font, image.Memory(), image.Bytes().size(), forceAliased);
}
// The sum of the advances of the text's bytes; 0 for an empty text or no font.
int32_t CachedTextWidth(const std::string& text, PCACHEDFONTHEADER font);

// The font's font text, at most 255 bytes.
std::string FontToText(const TFont& font);
// Sets name, size, colour and styles from a font text (its first 255 bytes). A text with
// fewer than three commas changes nothing; a bad name, size or colour keeps that property.
// A colour part "$" with eight hexadecimal digits is read as that number.
void TextToFont(const std::string& text, TFont& font);
// The same as TextToFont, under the name the font dialogs use.
void TextToFontValue(const std::string& text, TFont& font);

// Writes the record's bytes as decimal numbers separated by "," between the prefix and the
// suffix (the declaration of a byte array, which is how a built-in font is made). A file
// name ending in "/" gets the font text appended as the file's name; a font text that is
// empty or holds "/", "\", ".." or NUL is refused. The file is replaced whole or not at all.
// False for nullptr or an empty font, a refused name, or a failed write.
bool SaveCachedFontAsText(const std::string& fileName, const std::string& prefix, const std::string& suffix,
                          PCACHEDFONTHEADER font);
// Frees an owned font and sets the variable to nullptr; nullptr and built-in fonts are left.
void FreeCachedFont(PCACHEDFONTHEADER& variable);
bool IsBuiltInCachedFont(PCACHEDFONTHEADER font);
