// Text drawn into BMP24 images by the platform's glyph rasteriser, blended over the picture
// by each pixel's coverage; the image keeps its size and layout.
#include <algorithm>

#include "engine/images/bitmap24bit.h"
#include "engine/images/colournames.h"
#include "platform/glyphraster.h"

namespace {

uint8_t Blend(uint8_t old, uint8_t ink, uint8_t coverage) {
    return static_cast<uint8_t>((old * (255 - coverage) + ink * coverage + 127) / 255);
}

}  // namespace

void TextOutBMP24(int32_t x, int32_t y, const std::string& text, const TFont& font, TMemoryStream& image) {
    int32_t w, h;
    GetSizeBMP24(image, w, h);
    if (w <= 0 || h <= 0 || text.empty()) return;
    try {
        TGlyphRasterizer raster(font);
        if (!raster.Ready()) return;
        T24BITCULOARE ink;
        PixelFromColor(ink, font.Color);
        // Cell row r (0 at the top) lands on image row y - 1 - r.
        const int64_t top = int64_t{y} - 1;
        if (top < 0 || top - raster.LineHeight() + 1 >= h) return;
        uint8_t* px = image.Memory() + BMP24HeaderSize;
        const size_t row = static_cast<size_t>(w) * 3;
        TGlyphCell cell;
        int64_t left = x;
        for (const char ch : text) {
            if (left >= w) break;
            const auto byte = static_cast<uint8_t>(ch);
            const int32_t advance = raster.CellWidth(byte);
            // Cells wholly left of the image are only stepped over.
            if (left + advance > 0 && raster.RenderCell(byte, cell)) {
                for (int32_t r = 0; r < cell.Height; ++r) {
                    const int64_t iy = top - r;
                    if (iy < 0 || iy >= h) continue;
                    for (int32_t c = 0; c < cell.Width; ++c) {
                        const int64_t ix = left + c;
                        const uint8_t a = cell.At(c, r);
                        if (a == 0 || ix < 0 || ix >= w) continue;
                        uint8_t* p = px + static_cast<size_t>(iy) * row + static_cast<size_t>(ix) * 3;
                        for (int k = 0; k < 3; ++k) p[k] = Blend(p[k], ink[k], a);
                    }
                }
            }
            left += advance;
        }
    } catch (...) {
        // The rasteriser could not get memory: what is drawn stays, the rest is left out.
    }
}
