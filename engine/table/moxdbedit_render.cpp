// The comment and table images of TMOXDBEDIT.
//
// Only the cells inside the picture are fetched: the first and last visible rows follow from
// the row height, and the column walk stops at the picture's right edge. Positions are kept
// in 64 bits, so that no table is too large for the arithmetic. Images whose size follows the
// stored data are cut: a table at its own size to MaxImageSide a side, the comment to
// MaxCommentPixels.
#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "engine/images/bitmap24bit.h"
#include "engine/images/cachedfontmanager.h"
#include "engine/table/moxdbedit.h"
#include "engine/text/stringlists.h"

namespace {

// A cached font's glyph pixels lie at most this many rows above the bottom of their cell.
constexpr int64_t kMaxGlyphRows = 255;

// The largest image the renderer makes: its BMP file must stay below 2 GiB.
constexpr int64_t kMaxImageBytes = INT32_MAX;

bool ImageFits(int64_t width, int64_t height) {
    if (width < 0 || height < 0 || width > INT32_MAX || height > INT32_MAX) return false;
    if (width == 0 || height == 0) return true;
    return height <= (kMaxImageBytes - BMP24HeaderSize) / 3 / width;
}

// Makes the image W x H, or 0 x 0 when that size cannot be a BMP24 image.
bool MakeImage(int64_t width, int64_t height, TMemoryStream& image) {
    if (ImageFits(width, height) && CreateBMP24(static_cast<int32_t>(width), static_cast<int32_t>(height), image, false))
        return width > 0 && height > 0;
    CreateBMP24(0, 0, image, false);
    return false;
}

int64_t TextWidth(const std::string& text, PCACHEDFONTHEADER font) {
    return font != nullptr ? CachedTextWidth(text, font) : 0;
}

// Floor division for a positive divisor.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && (a < 0)) --q;
    return q;
}

// Copies the part of src that falls inside dst when src's bottom-left corner is placed at
// (left, bottom) of dst. Nothing is copied when no part of it falls inside.
void PlaceImage(const TMemoryStream& src, TMemoryStream& dst, int64_t left, int64_t bottom) {
    int32_t sw = 0, sh = 0, dw = 0, dh = 0;
    GetSizeBMP24(src, sw, sh);
    GetSizeBMP24(dst, dw, dh);
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    const int64_t x1 = std::max<int64_t>(left, 0), x2 = std::min<int64_t>(left + sw - 1, dw - 1);
    const int64_t y1 = std::max<int64_t>(bottom, 0), y2 = std::min<int64_t>(bottom + sh - 1, dh - 1);
    if (x1 > x2 || y1 > y2) return;
    CopyRectBMP24(src, dst, static_cast<int32_t>(x1 - left), static_cast<int32_t>(y1 - bottom),
                  static_cast<int32_t>(x2 - left), static_cast<int32_t>(y2 - bottom), static_cast<int32_t>(x1),
                  static_cast<int32_t>(y1), static_cast<int32_t>(x2), static_cast<int32_t>(y2));
}

// The part of a fullW x fullH comment picture that is made: all of it within the area bound;
// else a side shorter than the square of the bound is kept and the other cut, or both are cut
// to the square.
void CommentImageSize(int64_t fullW, int64_t fullH, int64_t& width, int64_t& height) {
    const int64_t side = TMOXDBEDIT::MaxImageSide, area = TMOXDBEDIT::MaxCommentPixels;
    width = fullW;
    height = fullH;
    if (fullW <= 0 || fullH <= 0 || fullW <= area / fullH) return;
    if (fullH < side)
        width = area / fullH;
    else if (fullW < side)
        height = area / fullW;
    else
        width = height = side;
}

}  // namespace

void TMOXDBEDIT::RenderComment(const std::string& comment, TMemoryStream& image) {
    try {
        CreateBMP24(0, 0, image, false);
        TStringList lines;
        SplitByChar(comment, lines, 0, '\x01');
        const int64_t n = lines.Count();
        if (n == 0) return;
        PCACHEDFONTHEADER font = Header.TableFontRecord;
        int64_t widest = 0;
        for (const std::string& line : lines.Lines()) widest = std::max(widest, TextWidth(line, font));
        if (widest <= 0) return;

        // The whole picture is fullW x fullH; only its top-left part within MaxCommentPixels is
        // made, so its rows lie `cut` rows lower than in the whole one.
        const int64_t T = Header.LineThickness;
        const int64_t LH = font != nullptr ? font->LineHeight() : 0;
        const int64_t fullW = widest + 2 * T;
        const int64_t fullH = n * LH + 2 * T;
        int64_t width = 0, height = 0;
        CommentImageSize(fullW, fullH, width, height);
        const int64_t cut = fullH - height;
        if (!MakeImage(width, height, image)) return;

        // The frame T pixels wide in the lines colour around a background inside, each pixel
        // written once; the frame's right and bottom sides may lie beyond the cut.
        auto fill = [&](int64_t x1, int64_t y1, int64_t x2, int64_t y2, const T24BITCULOARE& colour) {
            x1 = std::max<int64_t>(x1, 0), y1 = std::max<int64_t>(y1, 0);
            x2 = std::min(x2, width - 1), y2 = std::min(y2, height - 1);
            if (x1 <= x2 && y1 <= y2)
                FillRect24(static_cast<int32_t>(x1), static_cast<int32_t>(y1), static_cast<int32_t>(x2),
                           static_cast<int32_t>(y2), colour, image);
        };
        const T24BITCULOARE frame = GetLinesPixel();
        const int64_t insideBottom = T - cut, insideTop = height - 1 - T;
        fill(0, insideTop + 1, width - 1, height - 1, frame);
        fill(0, 0, width - 1, insideBottom - 1, frame);
        fill(0, insideBottom, T - 1, insideTop, frame);
        fill(fullW - T, insideBottom, width - 1, insideTop, frame);
        fill(T, insideBottom, fullW - T - 1, insideTop, GetBackgroundPixel());

        // Line n - 1 - i has its bottom on row T + i * LH - cut: the last line at the bottom,
        // the first at the top. Lines whose glyphs lie wholly below the cut are not visited.
        const bool aliased = GetFORCERENDERALIASED();
        const int64_t firstShown = LH > 0 ? std::max<int64_t>(0, FloorDiv(cut - T - kMaxGlyphRows, LH)) : 0;
        for (int64_t i = firstShown; i < n; ++i) {
            const int64_t y = T + i * LH - cut;
            if (y >= height) break;
            const std::string& line = lines.Lines()[static_cast<size_t>(n - 1 - i)];
            if (line.empty()) continue;
            DrawCachedText(reinterpret_cast<const uint8_t*>(line.data()), static_cast<uint32_t>(line.size()),
                           static_cast<int32_t>(T), static_cast<int32_t>(y), font, image, aliased);
        }
    } catch (const std::exception&) {
        CreateBMP24(0, 0, image, false);
    }
}

void TMOXDBEDIT::DrawCellText(int32_t x, int32_t y, int32_t T, int32_t w, int32_t h, const std::string& text) {
    // Corners far outside the image are brought into 32 bits; they stay outside, so the
    // drawing clips them as before.
    auto at = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    const int64_t x1 = x, y1 = y, x2 = static_cast<int64_t>(x) + w, y2 = static_cast<int64_t>(y) + h;
    const T24BITCULOARE lines = GetLinesPixel();
    for (int64_t k = 0; k < T; ++k) DrawRect24(at(x1 + k), at(y1 + k), at(x2 - k), at(y2 - k), lines, TableBitmap);

    PCACHEDFONTHEADER font = Header.TableFontRecord;
    if (font == nullptr || text.empty()) return;
    const int64_t tx = x1 + T + 1;
    const int64_t room = (x2 - T) - tx;
    static const std::string dotsText = "..";
    const int64_t dots = TextWidth(dotsText, font);
    if (room < dots) return;

    // A limit below -1 (from a damaged file) cuts like 0.
    const int32_t limit = Header.MaxCellCharacters;
    const bool limited = limit != -1;
    const size_t keep = limited ? static_cast<size_t>(std::max(limit, 0)) : text.size();

    // Is the text narrower than the room? Summed only as far as the room reaches.
    int64_t width = 0;
    bool whole = true;
    for (const char ch : text) {
        width += font->Advance(static_cast<uint8_t>(ch));
        if (width >= room) {
            whole = false;
            break;
        }
    }
    std::string shown;
    if (whole && (!limited || text.size() <= keep)) {
        shown = text;
    } else {
        // The longest head of the (limited) text that fits in front of "..": what removing
        // bytes before the dots one by one ends with, since widths only grow with length.
        width = dots;
        const size_t candidates = std::min(keep, text.size());
        size_t fits = 0;
        while (fits < candidates) {
            const int64_t next = width + font->Advance(static_cast<uint8_t>(text[fits]));
            if (next > room) break;
            width = next;
            ++fits;
        }
        shown = text.substr(0, fits) + dotsText;
    }
    DrawCachedText(reinterpret_cast<const uint8_t*>(shown.data()), static_cast<uint32_t>(shown.size()), at(tx),
                   at(y1 + T), font, TableBitmap, GetFORCERENDERALIASED());
}

void TMOXDBEDIT::RenderTable(int32_t width, int32_t height, int32_t offsetX, int32_t offsetY) {
    try {
        // The visible formulas share one dependency list and one evaluation of each priority value,
        // and the visible cells one check that the table's file is as it was left.
        TLookupScope lookups(*this);
        const TVIRTUALLIST::TReadScope reads(*ItemList);
        int64_t W = width, H = height;
        // A side taken from the table is cut to the bound: the picture then shows the table's
        // top-left part, as the drawing below starts at the top-left corner anyway.
        if (width < 1) W = std::min<int64_t>(GetImageWidth(), MaxImageSide);
        if (height < 1) H = std::min<int64_t>(width < 1 ? GetTableHeight() : GetImageHeight(), MaxImageSide);
        if (!MakeImage(W, H, TableBitmap)) return;
        FillBMP24(TableBitmap, GetBackgroundPixel());

        int32_t cW = 0, cH = 0;
        GetSizeBMP24(CommentBitmap, cW, cH);
        const bool hasComment = cW > 0 && cH > 0;
        const uint8_t position = Header.CommentPosition;

        int64_t y = H - 1;
        if (position == 1 && hasComment) {
            // The comment's top row is at H - 1 - offsetY; its left column at offsetX, but
            // never right of the picture's left edge.
            PlaceImage(CommentBitmap, TableBitmap, std::min<int64_t>(offsetX, 0), H - cH - offsetY);
            // The table's first grid line lies on the comment's bottom row.
            y -= cH - 1;
        }
        y -= offsetY;

        const int64_t C = Header.ColumnsCount;
        const int64_t R = RowTotal;
        const int64_t T = Header.LineThickness;
        const int64_t rowH = GetRowHeight();
        if (C >= 1) {
            // Rows k = r + 1 (0 = the names row) have their top grid line at y - k * rowH; a row is
            // inside when that line is at 0 or above and the row's bottom is below H.
            int64_t first = 0, last = R;
            if (rowH > 0) {
                first = std::max<int64_t>(0, FloorDiv(y - H - rowH, rowH) + 1);
                last = y >= 0 ? std::min<int64_t>(R, FloorDiv(y, rowH)) : -1;
            } else if (!(y >= 0 && y < H)) {
                last = -1;
            }
            if (first <= last) {
                // The visible columns and their left edges, walked once.
                struct Column {
                    int32_t Index;
                    int32_t X;
                    int32_t Width;
                };
                std::vector<Column> columns;
                int64_t x = offsetX;
                for (int64_t c = 0; c < C && x < W; ++c) {
                    const int64_t w = std::min<int64_t>(
                        std::abs(static_cast<int64_t>(GetColumnWidth(static_cast<int32_t>(c), true))), INT32_MAX);
                    if (x + w >= 0)
                        columns.push_back({static_cast<int32_t>(c), static_cast<int32_t>(x), static_cast<int32_t>(w)});
                    x += w;
                }
                for (int64_t k = first; k <= last; ++k) {
                    const int64_t top = y - k * rowH;
                    for (const Column& col : columns) {
                        std::string text;
                        try {
                            text = GetCell(static_cast<int32_t>(k - 1), col.Index);
                        } catch (const std::exception&) {
                            // A cell that cannot be read or evaluated shows empty.
                            text.clear();
                        }
                        DrawCellText(col.X, static_cast<int32_t>(top - rowH), static_cast<int32_t>(T), col.Width,
                                     static_cast<int32_t>(rowH), text);
                    }
                }
            }
            y -= (R + 1) * rowH;
        }

        if (position == 2 && hasComment) {
            // The comment's top row lies on the table's last grid line.
            PlaceImage(CommentBitmap, TableBitmap, std::min<int64_t>(offsetX, 0), y - cH + 1);
        }
    } catch (const std::exception&) {
        // The image is left as far as it was drawn; nothing escapes the engine.
    }
}
