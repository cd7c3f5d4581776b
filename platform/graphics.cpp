/*
 * Converts colours to and from text through one table that pairs each named colour constant with
 * its identifier; IdentToColor and ColorToIdent scan it from the top. Writing prefers an
 * identifier and otherwise uses "$" with eight uppercase hexadecimal digits. Reading tries an
 * identifier, then "$" hexadecimal, then the integer conversion, and raises EConvertError when all
 * of them fail.
 */
#include "platform/graphics.h"

#include <cstddef>

#include "platform/classes.h"
#include "platform/sysutils.h"

namespace {

struct NamedColor {
    TColor color;
    const char* ident;
};

// The colour identifiers and their values; writing takes the first identifier of a value.
constexpr NamedColor kNamedColors[] = {
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"},
    {clSkyBlue, "clSkyBlue"},
    {clCream, "clCream"},
    {clMedGray, "clMedGray"},
    {clNone, "clNone"},
    {clDefault, "clDefault"},
    {clScrollBar, "clScrollBar"},
    {clBackground, "clBackground"},
    {clActiveCaption, "clActiveCaption"},
    {clInactiveCaption, "clInactiveCaption"},
    {clMenu, "clMenu"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clMenuText, "clMenuText"},
    {clWindowText, "clWindowText"},
    {clCaptionText, "clCaptionText"},
    {clActiveBorder, "clActiveBorder"},
    {clInactiveBorder, "clInactiveBorder"},
    {clAppWorkspace, "clAppWorkspace"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clBtnFace, "clBtnFace"},
    {clBtnShadow, "clBtnShadow"},
    {clGrayText, "clGrayText"},
    {clBtnText, "clBtnText"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clBtnHighlight, "clBtnHighlight"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clInfoText, "clInfoText"},
    {clInfoBk, "clInfoBk"},
    {clHotLight, "clHotLight"},
    {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"},
    {clMenuHighlight, "clMenuHighlight"},
    {clMenuBar, "clMenuBar"},
    {clForm, "clForm"},
};

// Value of one hexadecimal digit in either case, or -1 for any other character, which makes the
// parse fail.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "$" and hexadecimal digits after optional blanks, up to 32 bits (the high bit gives a
// negative TColor, as the integer conversion wraps hexadecimal values).
bool TryHexToColor(const std::string& text, TColor& color) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    // Needs "$" and at least one character after it, and every later character must be a hex
    // digit, so "$ FF", "$FF " and "$" alone are all rejected.
    if (i >= text.size() || text[i] != '$' || ++i >= text.size()) return false;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int d = HexDigitValue(text[i]);
        if (d < 0) return false;
        value = value * 16 + static_cast<uint64_t>(d);
        // Checked after each digit, so value never overflows 64 bits; leading zeros cost nothing,
        // so "$000000001" is accepted but "$100000000" is not.
        if (value > 0xFFFFFFFFu) return false;
    }
    // E.g. "$80000000" becomes the bit pattern 0x80000000, a negative TColor equal to clScrollBar.
    color = static_cast<TColor>(static_cast<uint32_t>(value));
    return true;
}

}  // namespace

bool IdentToColor(const std::string& ident, TColor& color) {
    // The first match wins, and the comparison ignores case, so "CLRED" reads as clRed.
    for (const auto& named : kNamedColors)
        if (SameTextAscii(ident, named.ident)) {
            color = named.color;
            return true;
        }
    return false;
}

bool ColorToIdent(TColor color, std::string& ident) {
    // Needs an exact value match; any value outside the table returns false and leaves ident
    // unchanged.
    for (const auto& named : kNamedColors)
        if (named.color == color) {
            ident = named.ident;
            return true;
        }
    return false;
}

std::string ColorToString(TColor color) {
    std::string text;
    if (ColorToIdent(color, text)) return text;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const uint32_t value = static_cast<uint32_t>(color);
    text = "$";
    // Eight nibbles from the top, zero-padded: 0x80000019, system colour 25, which has no
    // identifier, gives "$80000019", and -1 gives "$FFFFFFFF".
    for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
    return text;
}

TColor StringToColor(const std::string& text) {
    TColor color = 0;
    int32_t number = 0;
    // Identifiers come first, so "clRed" never reaches the number parsers; "$" text after optional
    // blanks is read by TryHexToColor, and anything else goes to TryStrToInt.
    if (IdentToColor(text, color) || TryHexToColor(text, color)) return color;
    // Decimal text gives the int32 directly, e.g. "255" is the value of clRed.
    if (TryStrToInt(text, number)) return number;
    throw EConvertError("'" + text + "' is not a valid integer value");
}
