#pragma once
// Colours and fonts as the component library describes them. No drawing happens here:
// pictures are drawn by the engine's own routines; fonts are rasterised by glyphraster.
#include <cstdint>
#include <string>

// $00BBGGRR for plain colours; special values above $00FFFFFF name system colours.
using TColor = int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clMoneyGreen = 0xC0DCC0;
inline constexpr TColor clSkyBlue = 0xF0CAA6;
inline constexpr TColor clCream = 0xF0FBFF;
inline constexpr TColor clMedGray = 0xA4A0A0;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

// Text forms of colours: identifiers such as "clRed" (case-insensitive on reading), any other
// value as "$" and eight hexadecimal digits.
std::string ColorToString(TColor color);
// Reads an identifier, or a number as the integer conversion reads it ("$" hex included);
// raises EConvertError for anything else.
TColor StringToColor(const std::string& text);
bool IdentToColor(const std::string& ident, TColor& color);
bool ColorToIdent(TColor color, std::string& ident);

enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = uint8_t;

// A font as a value: name, size in points (0 or less: the default size), colour, styles.
struct TFont {
    std::string Name = "default";
    int32_t Size = 0;
    TColor Color = clDefault;
    TFontStyles Style = 0;

    bool operator==(const TFont&) const = default;
};
