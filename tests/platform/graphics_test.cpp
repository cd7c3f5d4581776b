/*
 * Tests the text form of TColor. ColorToString and ColorToIdent write the table's identifier for a
 * named value, and ColorToString writes "$" with eight hex digits for any other value.
 * StringToColor reads identifiers in any case, as well as hex and decimal numbers, and throws
 * EConvertError on anything else. IdentToColor accepts identifiers only; on failure it returns
 * false and leaves its output unchanged.
 */
#include "platform/graphics.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/classes.h"
#include "platform/sysutils.h"

namespace {

// Written out here so that a wrong value or a missing identifier in the table shows.
struct Named {
    // The identifier exactly as ColorToString must write it; reading also accepts it in upper and
    // lower case.
    const char* ident;
    uint32_t value;
} const kIdentifiers[] = {
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
    {"clNone", 0x1FFFFFFF},
    {"clDefault", 0x20000000},
    {"clScrollBar", 0x80000000},
    {"clBackground", 0x80000001},
    {"clActiveCaption", 0x80000002},
    {"clInactiveCaption", 0x80000003},
    {"clMenu", 0x80000004},
    {"clWindow", 0x80000005},
    {"clWindowFrame", 0x80000006},
    {"clMenuText", 0x80000007},
    {"clWindowText", 0x80000008},
    {"clCaptionText", 0x80000009},
    {"clActiveBorder", 0x8000000A},
    {"clInactiveBorder", 0x8000000B},
    {"clAppWorkspace", 0x8000000C},
    {"clHighlight", 0x8000000D},
    {"clHighlightText", 0x8000000E},
    {"clBtnFace", 0x8000000F},
    {"clBtnShadow", 0x80000010},
    {"clGrayText", 0x80000011},
    {"clBtnText", 0x80000012},
    {"clInactiveCaptionText", 0x80000013},
    {"clBtnHighlight", 0x80000014},
    {"cl3DDkShadow", 0x80000015},
    {"cl3DLight", 0x80000016},
    {"clInfoText", 0x80000017},
    {"clInfoBk", 0x80000018},
    {"clHotLight", 0x8000001A},
    {"clGradientActiveCaption", 0x8000001B},
    {"clGradientInactiveCaption", 0x8000001C},
    {"clMenuHighlight", 0x8000001D},
    {"clMenuBar", 0x8000001E},
    {"clForm", 0x8000001F},
};

TEST(ColorText, EveryIdentifierRoundTrips) {
    for (const auto& n : kIdentifiers) {
        // Each value must round-trip through both pairs, ColorToString/StringToColor and
        // ColorToIdent/IdentToColor, and the Ident pair must report success with true.
        const TColor color = static_cast<TColor>(n.value);
        EXPECT_EQ(ColorToString(color), n.ident);
        EXPECT_EQ(StringToColor(n.ident), color) << n.ident;
        EXPECT_EQ(StringToColor(UpperCase(n.ident)), color) << n.ident;
        EXPECT_EQ(StringToColor(LowerCase(n.ident)), color) << n.ident;
        TColor read = 0;
        std::string ident;
        EXPECT_TRUE(IdentToColor(n.ident, read));
        EXPECT_EQ(read, color);
        EXPECT_TRUE(ColorToIdent(color, ident));
        EXPECT_EQ(ident, n.ident);
    }
    EXPECT_EQ(StringToColor("clred"), clRed);
}

TEST(ColorText, OtherValuesAreWrittenAndReadAsNumbers) {
    struct Case {
        TColor color;
        const char* text;
    } cases[] = {
        {0x00123456, "$00123456"},
        {0x00ABCDEF, "$00ABCDEF"},
        {1, "$00000001"},
        {-1, "$FFFFFFFF"},
        {static_cast<TColor>(0x80000019u), "$80000019"},  // the unassigned system colour index
    };
    for (const auto& c : cases) {
        std::string ident = "kept";
        // An unnamed value makes ColorToIdent return false without touching its output, which is
        // still "kept". ColorToString falls back to the hex form for the same value.
        EXPECT_FALSE(ColorToIdent(c.color, ident));
        EXPECT_EQ(ident, "kept");
        EXPECT_EQ(ColorToString(c.color), c.text);
        EXPECT_EQ(StringToColor(c.text), c.color) << c.text;
    }
    EXPECT_EQ(StringToColor("$00abcdef"), 0x00ABCDEF);
    EXPECT_EQ(StringToColor("$ff"), 0xFF);
    // Decimal text is read as a number: "255" equals clRed's value 0x0000FF, "-16" stays negative,
    // and one leading blank is allowed.
    EXPECT_EQ(StringToColor("255"), clRed);
    EXPECT_EQ(StringToColor("-16"), -16);
    EXPECT_EQ(StringToColor(" 42"), 42);
    // Hex text equal to a named value reads as that colour.
    EXPECT_EQ(StringToColor("$80000005"), clWindow);
}

TEST(ColorText, AnythingElseRaisesAConversionError) {
    // Rejected inputs include a blank before or after an identifier (although " 42" reads as a
    // number), an unknown name, and a bare "$". Also rejected are hex beyond 32 bits, decimals
    // beyond the signed 32-bit range, a "0x" prefix and a negative hex.
    for (const char* bad : {"", "cl", "clPink", "red", " clRed", "clRed ", "$", "$G0", "$100000000", "12x",
                            "2147483648", "0x10", "$-1"}) {
        EXPECT_THROW(StringToColor(bad), EConvertError) << bad;
        TColor color = 7;
        EXPECT_FALSE(IdentToColor(bad, color));
        // A failed IdentToColor keeps the earlier value 7.
        EXPECT_EQ(color, 7);
    }
}

}  // namespace
