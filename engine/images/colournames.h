#pragma once
// Conversions between the three forms of a colour: the component library's TColor
// ($00BBGGRR), the image pixel T24BITCULOARE (blue, green, red) and the colour text a user
// types: a colour number ("255" is red), three numbers red_green_blue ("255_0_0"), or one of
// the sixteen names BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, GRAY, SILVER, RED, LIME,
// YELLOW, BLUE, FUCHSIA, AQUA, WHITE (case and surrounding blanks do not matter).
//
// A colour number has the TColor layout: blue * 65536 + green * 256 + red. Conversions from
// a TColor take its three low bytes as they are; system colours are not resolved.
#include <cstdint>
#include <string>

#include "engine/images/bitmap24bit.h"
#include "platform/graphics.h"

// True when the text is a colour text; the pixel is set only then.
bool ParseColourText(const std::string& text, T24BITCULOARE& pixel);
bool ColourTextToPixel(T24BITCULOARE& pixel, const std::string& text);
// The colour number of the text, -1 when it is no colour text.
int32_t ColourTextToInt(const std::string& text);

// byte 0 << 16 + byte 1 << 8 + byte 2, and its decimal text.
int32_t PixelToInteger(const T24BITCULOARE& pixel);
std::string PixelToIntText(const T24BITCULOARE& pixel);
// Blue from number div 65536, green from (number mod 65536) div 256, red from the rest, each
// its low 8 bits; div and mod truncate toward zero.
void ColourNumberToPixel(T24BITCULOARE& pixel, int32_t number);

void ColorToPixel(TColor colour, T24BITCULOARE& pixel);
void PixelFromColor(T24BITCULOARE& pixel, TColor colour);
TColor PixelToColor(const T24BITCULOARE& pixel);
// As PixelToColor; the colour is also stored in the out argument.
TColor PixelToColorOut(const T24BITCULOARE& pixel, TColor& colour);
// The low 24 bits of the colour.
int32_t ColorTo24Bit(TColor colour);
// The TColor of a colour number, by the same rule as ColourNumberToPixel.
TColor IntegerToColor(int32_t n);
