// The seventeen published settings: each setter brings its value into range, writes the
// header field and its item together, then flushes, all as one operation (False when it
// failed, with the table and its file as before); some measure widths or the comment again.
#include <algorithm>

#include "engine/table/moxdbedit.h"

// --- how a setting reaches its item ---------------------------------------------------------------

void TMOXDBEDIT::WriteHeaderByte(uint32_t index, uint8_t& field, uint8_t value) {
    // The field is set before the one-byte item is written, so getters, which read only Header,
    // match what was just stored.
    field = value;
    WriteFixedItem(*ItemList, index, &value, 1);
}

void TMOXDBEDIT::WriteHeaderInt(uint32_t index, int32_t& field, int32_t value) {
    field = value;
    const uint32_t v = static_cast<uint32_t>(value);
    // The value is stored little-endian: 0x01020304 becomes the bytes 04 03 02 01, and -1 becomes
    // FF FF FF FF through the unsigned cast.
    const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
    WriteFixedItem(*ItemList, index, bytes, 4);
}

void TMOXDBEDIT::WriteHeaderText(uint32_t index, std::string& field, const std::string& value) {
    field = value;
    // Texts are written with SetItem rather than WriteFixedItem, so the item takes the text's own
    // length, including an empty text.
    ItemList->SetItem(index, value);
}

void TMOXDBEDIT::WriteHeaderColour(uint32_t index, std::string& field, TColor value) {
    // The field keeps the exact bytes written to the item; GetBackgroundPixel and GetLinesPixel
    // later read their first three bytes back from it.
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
    // The old record is freed only after the new one has a positive size, and the field then owns
    // the new record.
    FreeCachedFont(field);
    field = built;
    // The item receives the cached record's bytes, as many as CachedFontSize reported.
    ItemList->SetItem(index, built->Data(), static_cast<size_t>(size));
}

TFont TMOXDBEDIT::FontOfRecord(PCACHEDFONTHEADER record) {
    TFont font;
    // A record with no positive size, such as the null record, gives a default-constructed TFont.
    if (CachedFontSize(record) > 0) TextToFont(record->FontText(), font);
    return font;
}

// --- the settings ------------------------------------------------------------------------------

bool TMOXDBEDIT::GetDEVELOPERVISUALIZATIONMODE() { return Header.DeveloperMode == 1; }

bool TMOXDBEDIT::SetDEVELOPERVISUALIZATIONMODE(bool value) {
    // The header write, the width work and the flush all run inside RunOperation, whose result the
    // setter returns; the lambda itself reports success.
    return RunOperation(true, [&] {
        const uint8_t before = Header.DeveloperMode;
        WriteHeaderByte(dbiDeveloperMode, Header.DeveloperMode, value ? 1 : 0);
        // The old byte is compared rather than the new one, so widths are dropped only when the
        // mode really flips. For example, before 1 and value false forgets them, while before 0
        // and value false does not; any old byte other than 1 counts as off.
        if ((before == 1) != value) ForgetInterpretWidths();  // "Interpret" cells now show other texts
        Flush();
        return true;
    });
}

std::string TMOXDBEDIT::GetDEPENDENCIES() { return Header.Dependencies; }

bool TMOXDBEDIT::SetDEPENDENCIES(const std::string& value) {
    return RunOperation(true, [&] {
        // The comparison must come before WriteHeaderText, which overwrites Header.Dependencies;
        // an unchanged text keeps the computed widths.
        if (value != Header.Dependencies) ForgetComputedWidths();
        WriteHeaderText(dbiDependencies, Header.Dependencies, value);
        Flush();
        return true;
    });
}

std::string TMOXDBEDIT::GetCOMMENT() { return Header.Comment; }

bool TMOXDBEDIT::SetCOMMENT(const std::string& value) {
    return RunOperation(true, [&] {
        WriteHeaderText(dbiComment, Header.Comment, value);
        Flush();
        // The comment bitmap is redrawn from Header.Comment after the flush, so it shows the text
        // just stored.
        RenderComment(Header.Comment, CommentBitmap);
        return true;
    });
}

std::string TMOXDBEDIT::GetPRIORITYVALUES() { return Header.PriorityValues; }

bool TMOXDBEDIT::SetPRIORITYVALUES(const std::string& value) {
    return RunOperation(true, [&] {
        if (value != Header.PriorityValues) ForgetComputedWidths();
        WriteHeaderText(dbiPriorityValues, Header.PriorityValues, value);
        Flush();
        return true;
    });
}

uint8_t TMOXDBEDIT::GetCOMMENTPOSITION() { return Header.CommentPosition; }

bool TMOXDBEDIT::SetCOMMENTPOSITION(uint8_t value) {
    return RunOperation(true, [&] {
        // Positions above 2 are stored as 2; for example, 7 becomes 2.
        WriteHeaderByte(dbiCommentPosition, Header.CommentPosition, std::min<uint8_t>(value, 2));
        Flush();
        return true;
    });
}

TColor TMOXDBEDIT::GetBACKGROUNDCOLOR() { return ColourOfItem(Header.BackgroundColour); }

bool TMOXDBEDIT::SetBACKGROUNDCOLOR(TColor value) {
    return RunOperation(true, [&] {
        WriteHeaderColour(dbiBackgroundColour, Header.BackgroundColour, value);
        Flush();
        return true;
    });
}

TColor TMOXDBEDIT::GetLINESCOLOUR() { return ColourOfItem(Header.LinesColour); }

bool TMOXDBEDIT::SetLINESCOLOUR(TColor value) {
    return RunOperation(true, [&] {
        WriteHeaderColour(dbiLinesColour, Header.LinesColour, value);
        Flush();
        return true;
    });
}

uint8_t TMOXDBEDIT::GetLINETHICKNESS() { return Header.LineThickness; }

bool TMOXDBEDIT::SetLINETHICKNESS(uint8_t value) {
    return RunOperation(true, [&] {
        WriteHeaderByte(dbiLineThickness, Header.LineThickness, std::min<uint8_t>(value, 5));
        // The thickness is already in Header when the auto widths and the comment bitmap are
        // redone.
        UpdateAutoWidths(-1);
        Flush();
        RenderComment(Header.Comment, CommentBitmap);
        return true;
    });
}

uint8_t TMOXDBEDIT::GetSCROLLBARTHICKNESS() { return Header.ScrollBarThickness; }

bool TMOXDBEDIT::SetSCROLLBARTHICKNESS(uint8_t value) {
    return RunOperation(true, [&] {
        // The thickness is held to 5..50: 0 is stored as 5 and 80 as 50.
        WriteHeaderByte(dbiScrollBarThickness, Header.ScrollBarThickness, std::clamp<uint8_t>(value, 5, 50));
        Flush();
        return true;
    });
}

TFont TMOXDBEDIT::GetFONTMOXDBINFORMATION() { return FontOfRecord(Header.InfoFontRecord); }

bool TMOXDBEDIT::SetFONTMOXDBINFORMATION(const TFont& value) {
    return RunOperation(true, [&] {
        // If the font cannot be cached, the header and item stay as before, yet the operation
        // still flushes and succeeds.
        WriteHeaderFont(dbiInfoFont, Header.InfoFontRecord, value);
        Flush();
        return true;
    });
}

TFont TMOXDBEDIT::GetTABLEFONT() { return FontOfRecord(Header.TableFontRecord); }

bool TMOXDBEDIT::SetTABLEFONT(const TFont& value) {
    return RunOperation(true, [&] {
        WriteHeaderFont(dbiTableFont, Header.TableFontRecord, value);
        // The width cache is cleared before UpdateAutoWidths runs, so the auto widths are measured
        // afresh rather than from cached values.
        InvalidateWidthCache();
        UpdateAutoWidths(-1);
        Flush();
        return true;
    });
}

int32_t TMOXDBEDIT::GetSCROLLSTEP() { return Header.ScrollStep; }

bool TMOXDBEDIT::SetSCROLLSTEP(int32_t value) {
    return RunOperation(true, [&] {
        // The step is held to 0..200: -3 is stored as 0 and 500 as 200.
        WriteHeaderInt(dbiScrollStep, Header.ScrollStep, std::clamp<int32_t>(value, 0, 200));
        Flush();
        return true;
    });
}

int32_t TMOXDBEDIT::GetMAXCELLCHARACTERS() { return Header.MaxCellCharacters; }

bool TMOXDBEDIT::SetMAXCELLCHARACTERS(int32_t value) {
    return RunOperation(true, [&] {
        // Any value below -1 is stored as -1 (for example, -7); every value from -1 up is kept as
        // given.
        WriteHeaderInt(dbiMaxCellCharacters, Header.MaxCellCharacters, std::max<int32_t>(value, -1));
        InvalidateWidthCache();
        UpdateAutoWidths(-1);
        Flush();
        // The comment bitmap is redrawn after the new limit and widths are in place.
        RenderComment(Header.Comment, CommentBitmap);
        return true;
    });
}

bool TMOXDBEDIT::GetFORCERENDERALIASED() { return Header.ForceRenderAliased == 1; }

bool TMOXDBEDIT::SetFORCERENDERALIASED(bool value) {
    return RunOperation(true, [&] {
        WriteHeaderByte(dbiForceRenderAliased, Header.ForceRenderAliased, value ? 1 : 0);
        Flush();
        RenderComment(Header.Comment, CommentBitmap);
        return true;
    });
}

bool TMOXDBEDIT::GetSHOWMOXDBINFORMATIONS() { return Header.ShowInfo == 1; }

bool TMOXDBEDIT::SetSHOWMOXDBINFORMATIONS(bool value) {
    return RunOperation(true, [&] {
        WriteHeaderByte(dbiShowInfo, Header.ShowInfo, value ? 1 : 0);
        Flush();
        return true;
    });
}

T24BITCULOARE TMOXDBEDIT::GetBackgroundPixel() {
    T24BITCULOARE pixel{};
    // Up to three bytes of the stored colour item fill the pixel; a shorter item leaves the
    // missing channels zero, so a two-byte item gives a third channel of 0.
    for (size_t i = 0; i < 3 && i < Header.BackgroundColour.size(); ++i)
        pixel[i] = static_cast<uint8_t>(Header.BackgroundColour[i]);
    return pixel;
}

T24BITCULOARE TMOXDBEDIT::GetLinesPixel() {
    T24BITCULOARE pixel{};
    // This is read the same way as the background pixel, from the lines colour's stored item
    // bytes.
    for (size_t i = 0; i < 3 && i < Header.LinesColour.size(); ++i) pixel[i] = static_cast<uint8_t>(Header.LinesColour[i]);
    return pixel;
}
