/*
 * Converts between colour texts, integers, TColor values and three-byte pixels. ParseColourText
 * accepts a decimal number, three '_'-separated channels in red, green, blue order, or one of
 * sixteen names in any case, and the text functions go through it. The pixel's index 0 is the
 * highest byte both of the integers made by PixelToInteger and ColourNumberToPixel and of the
 * TColor bits 16-23 used by ColorToPixel and PixelToColor.
 */
#include "engine/images/colournames.h"

#include <array>

#include "engine/text/stringlists.h"
#include "platform/sysutils.h"

namespace {

struct NamedColour {
    const char* name;
    TColor colour;
};

constexpr std::array<NamedColour, 16> kNames = {{
    {"BLACK", clBlack},   {"MAROON", clMaroon}, {"GREEN", clGreen},   {"OLIVE", clOlive},
    {"NAVY", clNavy},     {"PURPLE", clPurple}, {"TEAL", clTeal},     {"GRAY", clGray},
    {"SILVER", clSilver}, {"RED", clRed},       {"LIME", clLime},     {"YELLOW", clYellow},
    {"BLUE", clBlue},     {"FUCHSIA", clFuchsia}, {"AQUA", clAqua},   {"WHITE", clWhite},
}};

// Keeps the lowest eight bits: 300 gives 44 and -1 gives 255.
uint8_t LowByte(int32_t v) { return static_cast<uint8_t>(static_cast<uint32_t>(v) & 0xFF); }

// One of red, green and blue: an integer in 0..255 after trimming.
bool ReadChannel(const std::string& item, uint8_t& channel) {
    int32_t v = 0;
    if (!TryStrToInt(Trim(item), v) || v < 0 || v > 255) return false;
    channel = static_cast<uint8_t>(v);
    return true;
}

}  // namespace

bool ParseColourText(const std::string& text, T24BITCULOARE& pixel) {
    const std::string s = UpperCase(Trim(text));
    int32_t number = 0;
    // A number is tried first, so "255" is read as a number and never as a name.
    if (TryStrToInt(s, number)) {
        ColourNumberToPixel(pixel, number);
        return true;
    }
    if (CountItemsByChar(s, '_') == 3) {
        uint8_t r, g, b;
        if (!ReadChannel(ItemAtByChar(s, 0, '_'), r) || !ReadChannel(ItemAtByChar(s, 1, '_'), g) ||
            !ReadChannel(ItemAtByChar(s, 2, '_'), b))
            return false;
        // The channels are stored in reverse order, blue first.
        pixel = {b, g, r};
        return true;
    }
    for (const auto& n : kNames) {
        if (s == n.name) {
            ColorToPixel(n.colour, pixel);
            return true;
        }
    }
    return false;
}

bool ColourTextToPixel(T24BITCULOARE& pixel, const std::string& text) { return ParseColourText(text, pixel); }

int32_t ColourTextToInt(const std::string& text) {
    T24BITCULOARE pixel{};
    // Valid results lie in 0..16777215, so -1 cannot be mistaken for a colour.
    return ParseColourText(text, pixel) ? PixelToInteger(pixel) : -1;
}

int32_t PixelToInteger(const T24BITCULOARE& pixel) { return pixel[0] << 16 | pixel[1] << 8 | pixel[2]; }

std::string PixelToIntText(const T24BITCULOARE& pixel) { return IntToStr(PixelToInteger(pixel)); }

void ColourNumberToPixel(T24BITCULOARE& pixel, int32_t number) {
    // C++ division truncates toward zero, as the rule asks.
    const int32_t rest = number % 65536;
    // For example, 65793 gives {1, 1, 1}. For -1 the quotients are 0 and the remainder is -1,
    // which gives {0, 0, 255}.
    pixel = {LowByte(number / 65536), LowByte(rest / 256), LowByte(rest % 256)};
}

void ColorToPixel(TColor colour, T24BITCULOARE& pixel) {
    pixel = {LowByte(colour >> 16), LowByte(colour >> 8), LowByte(colour)};
}

void PixelFromColor(T24BITCULOARE& pixel, TColor colour) { ColorToPixel(colour, pixel); }

TColor PixelToColor(const T24BITCULOARE& pixel) { return pixel[2] | pixel[1] << 8 | pixel[0] << 16; }

TColor PixelToColorOut(const T24BITCULOARE& pixel, TColor& colour) {
    colour = PixelToColor(pixel);
    return colour;
}

int32_t ColorTo24Bit(TColor colour) { return colour & 0xFFFFFF; }

// For any number in 0..16777215 the result has the same value, since the pixel's bytes are put
// back in their positions.
TColor IntegerToColor(int32_t n) {
    T24BITCULOARE pixel;
    ColourNumberToPixel(pixel, n);
    return PixelToColor(pixel);
}
