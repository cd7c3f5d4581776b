/*
 * Draws one byte at a time into a coverage cell: fontconfig finds the face file and FreeType loads
 * and draws it. Building a TGlyphRasterizer runs Impl::Open, which resolves the face through a
 * process-wide cache, falls back to the default face and adds synthetic bold or slant where the
 * face lacks them. It then sets the size at 96 dpi and works out the underline and strike-out
 * bands. A cell is the byte's cached advance wide and ascent plus descent high: printable ASCII is
 * drawn from the face, tab, CR and LF are left blank, and every other byte gets a hollow box. When
 * Open fails the Impl is dropped, and every accessor then returns zero, an empty name or false.
 */
#include "platform/glyphraster.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>

namespace {

// Beyond this many points every cell is far too large to be of use; FreeType's own limits
// lie not much further.
constexpr int32_t MaxFontPoints = 4000;
// A cell larger than this is refused rather than allocated.
constexpr int64_t MaxCellPixels = int64_t{1} << 24;

// A face file and the index of the face inside it (for collections), with the family name
// fontconfig reports for it.
struct FaceChoice {
    std::string file;
    int index = 0;
    std::string family;
};

// One lock for all fontconfig calls and the face cache, built on first use so it exists before any
// caller needs it.
std::mutex& FontconfigLock() {
    static std::mutex lock;
    return lock;
}

// Returns the first string value of the object, or an empty string when the match has none.
std::string PatternString(FcPattern* pattern, const char* object) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) == FcResultMatch && value)
        return reinterpret_cast<const char*>(value);
    return {};
}

// Asks fontconfig for the best face; an empty family asks for its default face. The family
// goes in as a plain value, never parsed as a fontconfig pattern.
bool MatchFace(const std::string& family, bool bold, bool italic, FaceChoice& choice) {
    // Only family, weight and slant go into the request; the two substitution steps then fill in
    // the configured defaults before matching.
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return false;
    if (!family.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    choice.file = PatternString(match, FC_FILE);
    choice.family = PatternString(match, FC_FAMILY);
    int value = 0;
    // A face without an index is taken as the first face in its file.
    choice.index = FcPatternGetInteger(match, FC_INDEX, 0, &value) == FcResultMatch ? value : 0;
    FcPatternDestroy(match);
    // A match without a file name counts as no match.
    return !choice.file.empty();
}

// Resolved faces are kept, so that building a font a second time asks fontconfig nothing.
bool ResolveFace(const std::string& family, bool bold, bool italic, FaceChoice& choice) {
    // fontconfig is set up once per process; if FcInit fails, every later resolve fails too.
    static std::once_flag initialised;
    static bool ready = false;
    std::call_once(initialised, [] {
        ready = FcInit() == FcTrue;
        // Hands fontconfig's caches back at exit, so that leak checkers see none.
        if (ready) std::atexit([] { FcFini(); });
    });
    if (!ready) return false;

    std::lock_guard<std::mutex> guard(FontconfigLock());
    // The cache is keyed on family, bold and italic, and only successful matches are stored, so a
    // failed lookup asks fontconfig again each time.
    static std::map<std::tuple<std::string, bool, bool>, FaceChoice> cache;
    auto key = std::make_tuple(family, bold, italic);
    auto found = cache.find(key);
    if (found != cache.end()) {
        choice = found->second;
        return true;
    }
    if (!MatchFace(family, bold, italic, choice)) return false;
    // At 64 entries the whole cache is dropped, which bounds its size at the cost of asking
    // fontconfig again.
    if (cache.size() >= 64) cache.clear();
    cache.emplace(key, choice);
    return true;
}

// Rounds a 26.6 fixed value to whole pixels: 96 (1.5 px) becomes 2, and -96 becomes -1, since the
// shift rounds towards minus infinity.
int32_t Pixels26_6(FT_Pos value) { return static_cast<int32_t>((value + 32) >> 6); }

// A horizontal band of rows across the cell, for underline and strike-out.
struct Band {
    int32_t top = 0;
    int32_t rows = 0;
};

}  // namespace

TGlyphKind GlyphKindOfByte(uint8_t byte) {
    if (byte >= 32 && byte <= 126) return TGlyphKind::Character;
    if (byte == 9 || byte == 10 || byte == 13) return TGlyphKind::Blank;
    return TGlyphKind::Box;
}

struct TGlyphRasterizer::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::string file;
    std::string family;
    bool embolden = false;
    bool oblique = false;
    bool underline = false;
    bool strikeOut = false;
    int32_t ppem = 0;
    int32_t ascent = 0;
    int32_t descent = 0;
    Band underlineBand;
    Band strikeBand;
    // advances holds each byte's cell width once measured; -1 means not measured yet.
    std::array<int32_t, 256> advances;

    Impl() { advances.fill(-1); }
    ~Impl() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }

    int32_t LineHeight() const { return ascent + descent; }

    bool Open(const TFont& font) {
        // Each rasterizer has its own FreeType library, freed with its face in the destructor.
        if (FT_Init_FreeType(&library) != 0) {
            library = nullptr;
            return false;
        }
        const bool bold = (font.Style & fsBold) != 0;
        const bool italic = (font.Style & fsItalic) != 0;
        underline = (font.Style & fsUnderline) != 0;
        strikeOut = (font.Style & fsStrikeOut) != 0;

        FaceChoice choice;
        // The requested family is tried first, then the default face with the same weight and
        // slant.
        bool opened = ResolveFace(font.Name, bold, italic, choice) && OpenFace(choice);
        // A face that fontconfig names but FreeType cannot read: take the default face.
        if (!opened) opened = ResolveFace("", bold, italic, choice) && OpenFace(choice);
        if (!opened) return false;
        // The match's own weight and slant may already be edited towards the request, so the
        // face itself says whether it is bold or slanted.
        embolden = bold && !FaceIsBold();
        oblique = italic && (face->style_flags & FT_STYLE_FLAG_ITALIC) == 0;
        family = choice.family;
        file = choice.file;

        // A size of zero or less takes DefaultFontPoints, and anything above 4000 points is capped
        // there.
        int32_t points = font.Size <= 0 ? DefaultFontPoints : std::min(font.Size, MaxFontPoints);
        if (!SetSize(points)) return false;
        ComputeBands();
        return true;
    }

    bool OpenFace(const FaceChoice& choice) {
        // A face left open by an earlier attempt is freed first, so trying the fallback leaks
        // nothing.
        if (face) {
            FT_Done_Face(face);
            face = nullptr;
        }
        if (FT_New_Face(library, choice.file.c_str(), choice.index, &face) != 0) {
            face = nullptr;
            return false;
        }
        return true;
    }

    bool FaceIsBold() const {
        if (face->style_flags & FT_STYLE_FLAG_BOLD) return true;
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        // A face counts as bold by its style flag or by an OS/2 weight class of 600 or more.
        return os2 && os2->version != 0xFFFF && os2->usWeightClass >= 600;
    }

    bool SetSize(int32_t points) {
        if (FT_IS_SCALABLE(face)) {
            // The size is set at 96 dpi: 10 points give 640 in 26.6 units, about 13.3 pixels per
            // em.
            if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(points) * 64, 96, 96) != 0) return false;
        } else {
            // A bitmap face: the strike nearest to the asked size.
            if (face->num_fixed_sizes <= 0) return false;
            // wanted is in 26.6 pixels, like y_ppem: 10 points give 10*64*96/72 = 853, about 13.3
            // px.
            const FT_Pos wanted = static_cast<FT_Pos>(points) * 64 * 96 / 72;
            int best = 0;
            for (int i = 1; i < face->num_fixed_sizes; ++i) {
                // Only a strictly nearer strike replaces the best, so on a tie the earlier strike
                // wins.
                if (std::labs(face->available_sizes[i].y_ppem - wanted) <
                    std::labs(face->available_sizes[best].y_ppem - wanted))
                    best = i;
            }
            if (FT_Select_Size(face, best) != 0) return false;
        }
        const FT_Size_Metrics& m = face->size->metrics;
        // ppem is kept at 1 or more, since box, stroke and band sizes are derived from it.
        ppem = std::max<int32_t>(1, m.y_ppem);
        ascent = std::max<int32_t>(0, Pixels26_6(m.ascender));
        descent = std::max<int32_t>(0, -Pixels26_6(m.descender));
        // A face without usable ascender and descender gets ppem as ascent, so the line height is
        // never zero.
        if (ascent + descent <= 0) ascent = ppem;
        return true;
    }

    // Keeps a band inside the cell: rows within 1..height, and top within 0..height-rows; with
    // height 20, rows 3 and top 19, the band starts at row 17.
    Band ClampBand(int32_t top, int32_t rows) const {
        const int32_t height = LineHeight();
        Band b;
        b.rows = std::clamp(rows, 1, std::max(1, height));
        b.top = std::clamp(top, 0, std::max(0, height - b.rows));
        return b;
    }

    void ComputeBands() {
        const FT_Fixed yScale = face->size->metrics.y_scale;
        const bool scalable = FT_IS_SCALABLE(face);
        // The stroke for faces without metrics is one row per 14 pixels per em, at least one: ppem
        // 28 gives 2 rows.
        const int32_t fallbackRows = std::max(1, ppem / 14);

        // Underline: FreeType gives the centre of the stroke, below the baseline when negative.
        if (scalable && face->underline_thickness > 0) {
            const int32_t rows = std::max(1, Pixels26_6(FT_MulFix(face->underline_thickness, yScale)));
            // underline_position is negative below the baseline, so its negation is the distance
            // down: ascent 15, a centre 2 px below and 2 rows give a band from row 16.
            const int32_t centreBelow = Pixels26_6(-FT_MulFix(face->underline_position, yScale));
            underlineBand = ClampBand(ascent + centreBelow - rows / 2, rows);
        } else {
            // Without metrics the underline starts one row below the baseline.
            underlineBand = ClampBand(ascent + 1, fallbackRows);
        }

        // Strike-out: the OS/2 table gives the top of the stroke above the baseline.
        auto* os2 = scalable ? static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)) : nullptr;
        if (os2 && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
            const int32_t rows = std::max(1, Pixels26_6(FT_MulFix(os2->yStrikeoutSize, yScale)));
            const int32_t topAbove = Pixels26_6(FT_MulFix(os2->yStrikeoutPosition, yScale));
            // yStrikeoutPosition is the stroke's top above the baseline, so the band's top row is
            // ascent minus it.
            strikeBand = ClampBand(ascent - topAbove, rows);
        } else {
            // Without an OS/2 table the stroke sits about 30% of an em above the baseline: ppem 20
            // gives (60+5)/10 = 6 rows above.
            strikeBand = ClampBand(ascent - std::max(1, (ppem * 3 + 5) / 10), fallbackRows);
        }
    }

    FT_Int32 LoadFlags() const { return FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL; }

    bool LoadCharacter(uint8_t byte) {
        // The byte goes straight in as the character code; a byte the face does not map gives
        // glyph index 0, the face's missing-glyph glyph.
        const FT_UInt index = FT_Get_Char_Index(face, byte);
        if (FT_Load_Glyph(face, index, LoadFlags()) != 0) return false;
        // Bold and slant are added on every load, so the advance measured and the glyph drawn both
        // include them.
        if (embolden) FT_GlyphSlot_Embolden(face->glyph);
        if (oblique && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) FT_GlyphSlot_Oblique(face->glyph);
        return true;
    }

    // A box is 60% of an em wide and at least 3 pixels: ppem 20 gives 12.
    int32_t BoxWidth() const { return std::max(3, (ppem * 6 + 5) / 10); }

    int32_t MeasureCharacter(uint8_t byte) {
        // A glyph that fails to load measures 0, and that width is cached like any other.
        if (!LoadCharacter(byte)) return 0;
        return std::max(0, Pixels26_6(face->glyph->advance.x));
    }

    int32_t CellWidth(uint8_t byte) {
        // The first request measures the byte and caches the width; later requests read the cache.
        if (advances[byte] >= 0) return advances[byte];
        int32_t width = 0;
        switch (GlyphKindOfByte(byte)) {
        case TGlyphKind::Character: width = MeasureCharacter(byte); break;
        case TGlyphKind::Box: width = BoxWidth(); break;
        case TGlyphKind::Blank:
            // A tab spans eight spaces, a carriage return one; a line feed keeps the box's width.
            if (byte == 9) width = 8 * CellWidth(' ');
            else if (byte == 13) width = CellWidth(' ');
            else width = BoxWidth();
            break;
        }
        // The recursion for tab and CR only goes to the space, a Character byte, so it always
        // ends.
        advances[byte] = width;
        return width;
    }

    void FillBand(TGlyphCell& cell, const Band& band) const {
        // The band covers the whole cell width, and rows past the cell's height are skipped.
        for (int32_t r = band.top; r < band.top + band.rows && r < cell.Height; ++r)
            std::fill_n(cell.Coverage.begin() + static_cast<ptrdiff_t>(r) * cell.Width, cell.Width, uint8_t{255});
    }

    // Draws a hollow rectangle that sits on the baseline: ppem 20, ascent 16 and width 12 give a
    // 1-pixel stroke from column 1 to 10 and row 2 to 15.
    void DrawBox(TGlyphCell& cell) const {
        const int32_t stroke = std::max(1, ppem / 12);
        const int32_t left = 1;
        const int32_t right = cell.Width - 2;
        const int32_t bottom = ascent - 1;
        const int32_t top = std::max(0, ascent - std::max(3, (ppem * 7 + 5) / 10));
        // A cell too small to hold two strokes in either direction is left blank.
        if (right - left + 1 < 2 * stroke || bottom - top + 1 < 2 * stroke) return;
        for (int32_t r = top; r <= bottom && r < cell.Height; ++r) {
            for (int32_t c = left; c <= right; ++c) {
                const bool edge = r < top + stroke || r > bottom - stroke || c < left + stroke || c > right - stroke;
                if (edge) cell.Coverage[static_cast<size_t>(r) * cell.Width + c] = 255;
            }
        }
    }

    bool DrawCharacter(uint8_t byte, TGlyphCell& cell) {
        if (!LoadCharacter(byte)) return false;
        FT_GlyphSlot slot = face->glyph;
        // A glyph that is already a bitmap is used as it is; an outline is rendered to 8-bit gray.
        if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
        const FT_Bitmap& bitmap = slot->bitmap;
        const bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
        // Bitmaps that are neither mono nor gray leave the cell blank but still count as drawn.
        if (!mono && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return true;  // nothing we can show
        const int32_t rows = static_cast<int32_t>(bitmap.rows);
        const int32_t columns = static_cast<int32_t>(bitmap.width);
        // bitmap_top is measured up from the baseline, so the glyph's first row lands at ascent
        // minus it.
        const int32_t top = ascent - slot->bitmap_top;
        const int32_t left = slot->bitmap_left;
        // A negative pitch means the rows are stored bottom-up.
        const unsigned char* base = bitmap.pitch < 0 ? bitmap.buffer - static_cast<ptrdiff_t>(bitmap.pitch) * (rows - 1)
                                                     : bitmap.buffer;
        for (int32_t r = 0; r < rows; ++r) {
            const int32_t cellRow = top + r;
            // Rows and columns outside the cell are clipped one pixel at a time, so a glyph wider
            // than its advance is cut at the cell's edge.
            if (cellRow < 0 || cellRow >= cell.Height) continue;
            const unsigned char* src = base + static_cast<ptrdiff_t>(bitmap.pitch) * r;
            for (int32_t c = 0; c < columns; ++c) {
                const int32_t cellColumn = left + c;
                if (cellColumn < 0 || cellColumn >= cell.Width) continue;
                // Mono bitmaps hold 8 pixels per byte, highest bit first, and each set bit becomes
                // full coverage.
                const uint8_t value = mono ? ((src[c >> 3] & (0x80 >> (c & 7))) ? 255 : 0) : src[c];
                uint8_t& dst = cell.Coverage[static_cast<size_t>(cellRow) * cell.Width + cellColumn];
                // Taking the maximum keeps anything already drawn in the cell.
                dst = std::max(dst, value);
            }
        }
        return true;
    }

    bool Render(uint8_t byte, TGlyphCell& cell) {
        // The cell is emptied first, so on every failure the caller gets an empty cell.
        cell = TGlyphCell{};
        const int32_t width = CellWidth(byte);
        const int32_t height = LineHeight();
        // A cell over 2^24 pixels is refused before anything is allocated.
        if (static_cast<int64_t>(width) * height > MaxCellPixels) return false;
        cell.Width = width;
        cell.Height = height;
        cell.Coverage.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
        // A zero-width cell is a success with no coverage.
        if (width == 0 || height == 0) return true;
        const TGlyphKind kind = GlyphKindOfByte(byte);
        // Blanks return before the bands are drawn, so a tab or line break is never underlined or
        // struck out.
        if (kind == TGlyphKind::Blank) return true;
        if (kind == TGlyphKind::Box) {
            DrawBox(cell);
        } else if (!DrawCharacter(byte, cell)) {
            // A failed draw leaves an empty cell rather than a cleared one of full size.
            cell = TGlyphCell{};
            return false;
        }
        // The bands are drawn over the glyph or box at full coverage.
        if (underline) FillBand(cell, underlineBand);
        if (strikeOut) FillBand(cell, strikeBand);
        return true;
    }
};

TGlyphRasterizer::TGlyphRasterizer(const TFont& font) : impl_(std::make_unique<Impl>()) {
    // A failed Open drops the Impl, which frees whatever FreeType objects it had, and Ready then
    // reports false.
    if (!impl_->Open(font)) {
        impl_.reset();
    }
}

TGlyphRasterizer::~TGlyphRasterizer() = default;

bool TGlyphRasterizer::Ready() const { return impl_ != nullptr; }

const std::string& TGlyphRasterizer::FaceFile() const {
    // A static empty string lets the returned reference stay valid when there is no Impl.
    static const std::string none;
    return impl_ ? impl_->file : none;
}

const std::string& TGlyphRasterizer::FamilyName() const {
    static const std::string none;
    return impl_ ? impl_->family : none;
}

int32_t TGlyphRasterizer::Ascent() const { return impl_ ? impl_->ascent : 0; }
int32_t TGlyphRasterizer::Descent() const { return impl_ ? impl_->descent : 0; }
int32_t TGlyphRasterizer::LineHeight() const { return impl_ ? impl_->LineHeight() : 0; }

// Not const, because the first request for a byte fills the width cache.
int32_t TGlyphRasterizer::CellWidth(uint8_t byte) { return impl_ ? impl_->CellWidth(byte) : 0; }

// Without an Impl the cell is still emptied, so callers never see stale coverage.
bool TGlyphRasterizer::RenderCell(uint8_t byte, TGlyphCell& cell) {
    if (!impl_) {
        cell = TGlyphCell{};
        return false;
    }
    return impl_->Render(byte, cell);
}
