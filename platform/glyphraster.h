#pragma once
// The platform's glyph rasteriser: renders one byte of a TFont white on black into a cell of
// the byte's advance width and the font's line height, as 8-bit coverage. fontconfig finds
// the face (an unknown family falls back to fontconfig's default face) and FreeType renders
// it in grayscale, without sub-pixel rendering. Sizes are points at 96 DPI; a size of 0 or
// less means 10 points. Bold and italic come from real faces where fontconfig has them and
// are synthesised otherwise. Underline and strike-out run across the whole cell.
//
// Bytes map to characters one by one, so UTF-8 text is drawn byte by byte: bytes 32 to 126
// are their ASCII characters, bytes 9, 10 and 13 have no pixels, every other byte is a box.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics.h"

inline constexpr int32_t DefaultFontPoints = 10;

enum class TGlyphKind : uint8_t {
    Character,  // bytes 32 to 126
    Blank,      // bytes 9 (tab), 10 (line feed) and 13 (carriage return): an advance, no pixels
    Box,        // every other byte
};
TGlyphKind GlyphKindOfByte(uint8_t byte);

// One rendered cell: Height rows of Width coverage bytes, top row first, each row from the
// left; 0 is background, 255 full foreground.
struct TGlyphCell {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Coverage;

    uint8_t At(int32_t column, int32_t row) const {
        return Coverage[static_cast<size_t>(row) * static_cast<size_t>(Width) + static_cast<size_t>(column)];
    }
};

class TGlyphRasterizer {
public:
    explicit TGlyphRasterizer(const TFont& font);
    ~TGlyphRasterizer();
    TGlyphRasterizer(const TGlyphRasterizer&) = delete;
    TGlyphRasterizer& operator=(const TGlyphRasterizer&) = delete;

    // False when no face could be opened (no usable font on the system): nothing renders.
    bool Ready() const;
    // The face in use, as fontconfig resolved the font's family.
    const std::string& FaceFile() const;
    const std::string& FamilyName() const;

    // Whole pixel rows above and below the baseline; every cell is LineHeight() rows high and
    // its baseline lies between rows Ascent() - 1 and Ascent() counted from the top.
    int32_t Ascent() const;
    int32_t Descent() const;
    int32_t LineHeight() const;

    // The byte's advance, the width of its cell, known without rendering the byte.
    int32_t CellWidth(uint8_t byte);
    // Renders the byte into its cell. False when the rasteriser is not ready, the cell is
    // beyond any sensible size, or FreeType fails; the cell is then empty.
    bool RenderCell(uint8_t byte, TGlyphCell& cell);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
