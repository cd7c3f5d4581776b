// The seventeen published settings: each setter brings its value into range, writes the
// header field and its item together, then flushes; some measure widths or the comment again.
#include <algorithm>

#include "engine/table/moxdbedit.h"

// --- how a setting reaches its item ---------------------------------------------------------------

void TMOXDBEDIT::WriteHeaderByte(uint32_t index, uint8_t& field, uint8_t value) {
    field = value;
    WriteFixedItem(*ItemList, index, &value, 1);
}

void TMOXDBEDIT::WriteHeaderInt(uint32_t index, int32_t& field, int32_t value) {
    field = value;
    const uint32_t v = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
    WriteFixedItem(*ItemList, index, bytes, 4);
}

void TMOXDBEDIT::WriteHeaderText(uint32_t index, std::string& field, const std::string& value) {
    field = value;
    ItemList->SetItem(index, value);
}

void TMOXDBEDIT::WriteHeaderColour(uint32_t index, std::string& field, TColor value) {
    field = ColourItemBytes(value);
    WriteFixedItem(*ItemList, index, field.data(), static_cast<uint32_t>(field.size()));
}

void TMOXDBEDIT::WriteHeaderFont(uint32_t index, PCACHEDFONTHEADER& field, const TFont& value) {
    // Built apart, so that a font that cannot be cached keeps the previous font and item;
    // the built-in font is never written into.
    PCACHEDFONTHEADER built = nullptr;
    try {
        CreateCachedFont(value, built, false);
    } catch (...) {
        FreeCachedFont(built);
    }
    const int32_t size = CachedFontSize(built);
    if (size <= 0) {
        FreeCachedFont(built);
        return;
    }
    FreeCachedFont(field);
    field = built;
    ItemList->SetItem(index, built->Data(), static_cast<size_t>(size));
}

TFont TMOXDBEDIT::FontOfRecord(PCACHEDFONTHEADER record) {
    TFont font;
    if (CachedFontSize(record) > 0) TextToFont(record->FontText(), font);
    return font;
}

// Runs a setter body so that no error of the list or of font building leaves it.
template <typename Body>
static void Guarded(Body body) {
    try {
        body();
    } catch (...) {
    }
}

// --- the settings ------------------------------------------------------------------------------

bool TMOXDBEDIT::GetDEVELOPERVISUALIZATIONMODE() { return Header.DeveloperMode == 1; }

void TMOXDBEDIT::SetDEVELOPERVISUALIZATIONMODE(bool value) {
    Guarded([&] {
        const uint8_t before = Header.DeveloperMode;
        WriteHeaderByte(dbiDeveloperMode, Header.DeveloperMode, value ? 1 : 0);
        if ((before == 1) != value) ForgetInterpretWidths();  // "Interpret" cells now show other texts
        Flush();
    });
}

std::string TMOXDBEDIT::GetDEPENDENCIES() { return Header.Dependencies; }

void TMOXDBEDIT::SetDEPENDENCIES(const std::string& value) {
    Guarded([&] {
        if (value != Header.Dependencies) ForgetComputedWidths();
        WriteHeaderText(dbiDependencies, Header.Dependencies, value);
        Flush();
    });
}

std::string TMOXDBEDIT::GetCOMMENT() { return Header.Comment; }

void TMOXDBEDIT::SetCOMMENT(const std::string& value) {
    Guarded([&] {
        WriteHeaderText(dbiComment, Header.Comment, value);
        Flush();
        RenderComment(Header.Comment, CommentBitmap);
    });
}

std::string TMOXDBEDIT::GetPRIORITYVALUES() { return Header.PriorityValues; }

void TMOXDBEDIT::SetPRIORITYVALUES(const std::string& value) {
    Guarded([&] {
        if (value != Header.PriorityValues) ForgetComputedWidths();
        WriteHeaderText(dbiPriorityValues, Header.PriorityValues, value);
        Flush();
    });
}

uint8_t TMOXDBEDIT::GetCOMMENTPOSITION() { return Header.CommentPosition; }

void TMOXDBEDIT::SetCOMMENTPOSITION(uint8_t value) {
    Guarded([&] {
        WriteHeaderByte(dbiCommentPosition, Header.CommentPosition, std::min<uint8_t>(value, 2));
        Flush();
    });
}

TColor TMOXDBEDIT::GetBACKGROUNDCOLOR() { return ColourOfItem(Header.BackgroundColour); }

void TMOXDBEDIT::SetBACKGROUNDCOLOR(TColor value) {
    Guarded([&] {
        WriteHeaderColour(dbiBackgroundColour, Header.BackgroundColour, value);
        Flush();
    });
}

TColor TMOXDBEDIT::GetLINESCOLOUR() { return ColourOfItem(Header.LinesColour); }

void TMOXDBEDIT::SetLINESCOLOUR(TColor value) {
    Guarded([&] {
        WriteHeaderColour(dbiLinesColour, Header.LinesColour, value);
        Flush();
    });
}

uint8_t TMOXDBEDIT::GetLINETHICKNESS() { return Header.LineThickness; }

void TMOXDBEDIT::SetLINETHICKNESS(uint8_t value) {
    Guarded([&] {
        WriteHeaderByte(dbiLineThickness, Header.LineThickness, std::min<uint8_t>(value, 5));
        UpdateAutoWidths(-1);
        Flush();
        RenderComment(Header.Comment, CommentBitmap);
    });
}

uint8_t TMOXDBEDIT::GetSCROLLBARTHICKNESS() { return Header.ScrollBarThickness; }

void TMOXDBEDIT::SetSCROLLBARTHICKNESS(uint8_t value) {
    Guarded([&] {
        WriteHeaderByte(dbiScrollBarThickness, Header.ScrollBarThickness, std::clamp<uint8_t>(value, 5, 50));
        Flush();
    });
}

TFont TMOXDBEDIT::GetFONTMOXDBINFORMATION() { return FontOfRecord(Header.InfoFontRecord); }

void TMOXDBEDIT::SetFONTMOXDBINFORMATION(const TFont& value) {
    Guarded([&] {
        WriteHeaderFont(dbiInfoFont, Header.InfoFontRecord, value);
        Flush();
    });
}

TFont TMOXDBEDIT::GetTABLEFONT() { return FontOfRecord(Header.TableFontRecord); }

void TMOXDBEDIT::SetTABLEFONT(const TFont& value) {
    Guarded([&] {
        WriteHeaderFont(dbiTableFont, Header.TableFontRecord, value);
        InvalidateWidthCache();
        UpdateAutoWidths(-1);
        Flush();
    });
}

int32_t TMOXDBEDIT::GetSCROLLSTEP() { return Header.ScrollStep; }

void TMOXDBEDIT::SetSCROLLSTEP(int32_t value) {
    Guarded([&] {
        WriteHeaderInt(dbiScrollStep, Header.ScrollStep, std::clamp<int32_t>(value, 0, 200));
        Flush();
    });
}

int32_t TMOXDBEDIT::GetMAXCELLCHARACTERS() { return Header.MaxCellCharacters; }

void TMOXDBEDIT::SetMAXCELLCHARACTERS(int32_t value) {
    Guarded([&] {
        WriteHeaderInt(dbiMaxCellCharacters, Header.MaxCellCharacters, std::max<int32_t>(value, -1));
        InvalidateWidthCache();
        UpdateAutoWidths(-1);
        Flush();
        RenderComment(Header.Comment, CommentBitmap);
    });
}

bool TMOXDBEDIT::GetFORCERENDERALIASED() { return Header.ForceRenderAliased == 1; }

void TMOXDBEDIT::SetFORCERENDERALIASED(bool value) {
    Guarded([&] {
        WriteHeaderByte(dbiForceRenderAliased, Header.ForceRenderAliased, value ? 1 : 0);
        Flush();
        RenderComment(Header.Comment, CommentBitmap);
    });
}

bool TMOXDBEDIT::GetSHOWMOXDBINFORMATIONS() { return Header.ShowInfo == 1; }

void TMOXDBEDIT::SetSHOWMOXDBINFORMATIONS(bool value) {
    Guarded([&] {
        WriteHeaderByte(dbiShowInfo, Header.ShowInfo, value ? 1 : 0);
        Flush();
    });
}

T24BITCULOARE TMOXDBEDIT::GetBackgroundPixel() {
    T24BITCULOARE pixel{};
    for (size_t i = 0; i < 3 && i < Header.BackgroundColour.size(); ++i)
        pixel[i] = static_cast<uint8_t>(Header.BackgroundColour[i]);
    return pixel;
}

T24BITCULOARE TMOXDBEDIT::GetLinesPixel() {
    T24BITCULOARE pixel{};
    for (size_t i = 0; i < 3 && i < Header.LinesColour.size(); ++i) pixel[i] = static_cast<uint8_t>(Header.LinesColour[i]);
    return pixel;
}
