/*
 * Tests conversion between text and long double or double. TryStrToFloat and TryStrToDouble accept
 * only a fixed decimal grammar and must round exactly. NumberPrefixLength measures how much of a
 * string such a number covers. FloatToStr writes fifteen significant digits, switching to an "E"
 * exponent outside a fixed range. strtold, strtod and printf serve as exact references for the
 * checks.
 */
#include "platform/numtext.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "platform/classes.h"

namespace {

TEST(NumberText, ReadsExactlyTheDocumentedForms) {
    struct Case {
        const char* text;
        bool ok;
        long double value;
    } cases[] = {
        {"5", true, 5},           {"-5", true, -5},         {"+5", true, 5},
        {" \t5\n ", true, 5},     {"007", true, 7},         {".5", true, 0.5L},
        {"5.", true, 5},          {"-.5", true, -0.5L},     {"3.10", true, 3.1L},
        {"1e3", true, 1000},      {"1E+3", true, 1000},     {"2.5e-3", true, 0.0025L},
        {"5.E2", true, 500},      {"1.1e4932", true, 1.1e4932L},
        {"1e-5000", true, 0},     // below the smallest step
        {"", false, 0},           {" ", false, 0},          {".", false, 0},
        {"-", false, 0},          {"+-5", false, 0},        {"--5", false, 0},
        {"- 5", false, 0},        {"1e", false, 0},         {"1e+", false, 0},
        {"e5", false, 0},         {".e5", false, 0},        {"1,5", false, 0},
        {"1 5", false, 0},        {"1.2.3", false, 0},      {"inf", false, 0},
        {"nan", false, 0},        {"0x10", false, 0},       {"1e4933", false, 0},
        {"5x", false, 0},         {"1_000", false, 0},
    };
    for (const auto& c : cases) {
        // Starting at 12345 exposes a success that forgets to store its value; on failure the
        // value is not checked.
        long double v = 12345;
        EXPECT_EQ(TryStrToFloat(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    long double negZero = 1;
    // "-0" keeps its sign: it compares equal to 0, and only signbit tells the two apart.
    ASSERT_TRUE(TryStrToFloat("-0", negZero));
    EXPECT_EQ(negZero, 0);
    EXPECT_TRUE(std::signbit(negZero));
    EXPECT_THROW(StrToFloat("abc"), EConvertError);
    EXPECT_EQ(StrToFloat(" 2.5 "), 2.5L);
}

TEST(NumberText, DoubleReadingFailsBeyondTheDoubleRange) {
    double d = 0;
    EXPECT_TRUE(TryStrToDouble("1.7976931348623157e308", d));
    EXPECT_EQ(d, DBL_MAX);
    // 1.8e308 is beyond DBL_MAX, so the double reader must fail; a value too small, such as
    // 1e-400, reads as 0 instead.
    EXPECT_FALSE(TryStrToDouble("1.8e308", d));
    EXPECT_FALSE(TryStrToDouble("1e400", d));
    EXPECT_TRUE(TryStrToDouble("1e-400", d));
    EXPECT_EQ(d, 0.0);
    // The smallest double denormal must come back exactly, not flushed to zero.
    EXPECT_TRUE(TryStrToDouble("4.9406564584124654e-324", d));
    EXPECT_EQ(d, std::numeric_limits<double>::denorm_min());
}

TEST(NumberText, PrefixLengthCoversBlanksAroundTheNumber) {
    // The count covers the number and the blanks around it, up to the operator. " 30 +1" gives 4:
    // a blank, two digits and a blank. "2e*3" stops at 1, because an "e" without exponent digits
    // is not part of the number.
    EXPECT_EQ(NumberPrefixLength("30+1"), 2u);
    EXPECT_EQ(NumberPrefixLength(" 30 +1"), 4u);
    EXPECT_EQ(NumberPrefixLength("-5-3"), 2u);
    EXPECT_EQ(NumberPrefixLength("1e-5*2"), 4u);
    EXPECT_EQ(NumberPrefixLength("2e*3"), 1u);
    EXPECT_EQ(NumberPrefixLength("x5"), 0u);
    EXPECT_EQ(NumberPrefixLength(""), 0u);
}

// Long digit strings, huge and tiny exponents and halfway cases agree with the C library's
// exact reader (used here only as a reference).
TEST(NumberText, ReadingRoundsExactlyLikeAReferenceReader) {
    std::mt19937_64 rng(12345);
    const std::string hard[] = {
        "9007199254740993",  // halfway between two doubles
        "1.00000000000000000005421010862427522170037264004349708557128906250000000001",
        "0.000000000000000000000000000000000000000000000000000000000000000000000000001",
        "3.6451995318824746025e-4951",   // smallest long double denormal
        "1.8225997659412373012e-4951",   // just below half of it
        "1.18973149535723176502e4932",   // largest long double
        "1.18973149535723176509e4932",
        "123456789012345678901234567890123456789012345678901234567890e-100",
    };
    // When the reference overflows to infinity, the reader must refuse the text. Otherwise it must
    // succeed with the bit-identical value, for both long double and double.
    auto check = [](const std::string& text) {
        long double mine = 0;
        const bool ok = TryStrToFloat(text, mine);
        errno = 0;
        const long double ref = std::strtold(text.c_str(), nullptr);
        if (std::isinf(ref)) {
            EXPECT_FALSE(ok) << text;
        } else {
            ASSERT_TRUE(ok) << text;
            EXPECT_EQ(mine, ref) << text;
        }
        double mineD = 0;
        const bool okD = TryStrToDouble(text, mineD);
        const double refD = std::strtod(text.c_str(), nullptr);
        if (std::isinf(refD)) {
            EXPECT_FALSE(okD) << text;
        } else {
            ASSERT_TRUE(okD) << text;
            EXPECT_EQ(mineD, refD) << text;
        }
    };
    for (const auto& h : hard) check(h);
    for (int i = 0; i < 4000; ++i) {
        std::string t;
        // Every tenth text has up to 60 digits and the others up to 25; half of them get a point
        // at a random position.
        const int digits = 1 + static_cast<int>(rng() % (i % 10 == 0 ? 60 : 25));
        for (int k = 0; k < digits; ++k) t += static_cast<char>('0' + rng() % 10);
        if (rng() % 2) t.insert(rng() % t.size(), 1, '.');
        // Exponents come from -4950..4949, -320..319 or -20..19, the last for half the texts. The
        // texts thus reach long double overflow and denormals, the limits of double, and everyday
        // sizes.
        const int range = (i % 4 == 0) ? 9900 : (i % 4 == 1 ? 640 : 40);
        t += 'e';
        t += std::to_string(static_cast<int>(rng() % range) - range / 2);
        check(t);
    }
}

TEST(NumberText, WritesTheGeneralFormWithFifteenDigits) {
    struct Case {
        long double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {-0.0L, "0"},
        {0.5L, "0.5"},
        {2, "2"},
        {-2.5L, "-2.5"},
        {0.1L, "0.1"},
        {1e-5L, "0.00001"},
        {0.000012345L, "0.000012345"},
        {1e-6L, "1E-6"},
        {1e-7L, "1E-7"},
        {1.5e-7L, "1.5E-7"},
        {1e14L, "100000000000000"},
        {123456789012345.0L, "123456789012345"},
        {1e15L, "1E15"},
        {1.5e20L, "1.5E20"},
        {-2.5e20L, "-2.5E20"},
        {999999999999999.9L, "1E15"},         // rounding carries into the exponent
        {99999999999999.99L, "100000000000000"},
        {123456789012345.6L, "123456789012346"},
        {1.0L / 3, "0.333333333333333"},
        {2.0L / 3, "0.666666666666667"},
        {1234567890123445.0L, "1.23456789012345E15"},  // an exact tie goes away from zero
        {-1234567890123445.0L, "-1.23456789012345E15"},
        {1.1e4932L, "1.1E4932"},
        {LDBL_TRUE_MIN, "3.64519953188247E-4951"},
        {static_cast<long double>(DBL_MAX), "1.79769313486232E308"},
    };
    // Magnitudes down to 1E-5 and up to fifteen integer digits are written plainly, with trailing
    // zeros dropped. 1E-6 and below, and 1E15 and above, use the exponent form.
    for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value), c.text) << c.text;
    // Non-finite values are written as fixed words instead of digits.
    EXPECT_EQ(FloatToStr(NAN), "Nan");
    EXPECT_EQ(FloatToStr(INFINITY), "+Inf");
    EXPECT_EQ(FloatToStr(-INFINITY), "-Inf");
    EXPECT_EQ(FloatToSignedStr(6), "+6");
    // Negative zero gets a plus sign here, just as FloatToStr writes it without a minus.
    EXPECT_EQ(FloatToSignedStr(-0.0L), "+0");
    EXPECT_EQ(FloatToSignedStr(-1e-7L), "-1E-7");
    // What reads in as ".5", "5." and "-0" writes out in the usual form.
    EXPECT_EQ(FloatToStr(StrToFloat(".5")), "0.5");
    EXPECT_EQ(FloatToStr(StrToFloat("5.")), "5");
    EXPECT_EQ(FloatToStr(StrToFloat("-0")), "0");
    EXPECT_EQ(FloatToStr(StrToFloat("999999999999999.9")), "1E15");
}

// Reference: the C library's exact digits (60 of them), rounded half away from zero.
std::string ReferenceFifteenDigits(long double v) {
    // 128 bytes hold the 61 digits of "%.60Le" plus the point and the exponent.
    char buf[128];
    // Works on the magnitude; the sign is put back only in the returned text.
    std::snprintf(buf, sizeof buf, "%.60Le", std::fabs(v));
    std::string digits;
    const char* p = buf;
    for (; *p != 'e'; ++p) {
        if (*p != '.') digits += *p;
    }
    int exp10 = std::atoi(p + 1);
    // Digit 16 decides the rounding: 5 or more rounds up, so an exact tie goes away from zero.
    const bool up = digits[15] >= '5';
    digits.resize(15);
    if (up) {
        int i = 14;
        while (i >= 0 && digits[i] == '9') digits[i--] = '0';
        if (i < 0) {
            digits = "1";
            ++exp10;
        } else {
            ++digits[i];
        }
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // A point follows the first digit only when more digits remain, giving forms like "1E5" and
    // "1.5E20".
    if (digits.size() > 1) digits.insert(1, ".");
    return (v < 0 ? "-" : "") + digits + "E" + std::to_string(exp10);
}

TEST(NumberText, WrittenDigitsMatchExactRoundingAcrossTheRange) {
    std::mt19937_64 rng(777);
    for (int i = 0; i < 3000; ++i) {
        long double v;
        if (i % 2 == 0) {
            // any bit pattern of a finite value
            const uint64_t mant = rng() | (uint64_t{1} << 63);
            // mant lies in [2^63, 2^64), so v falls in [2^exp, 2^(exp+1)), with exp from -16380 to
            // 16379. That spans nearly the whole normal long double range.
            const int exp = static_cast<int>(rng() % 32760) - 16380;
            v = std::ldexp(static_cast<long double>(mant), exp - 63);
        } else {
            // values of everyday size
            v = std::ldexp(static_cast<long double>(rng() | (uint64_t{1} << 63)),
                           static_cast<int>(rng() % 200) - 163);
        }
        if (rng() % 2) v = -v;
        if (!std::isfinite(v) || v == 0) continue;
        // Distinct 15-digit decimals read as distinct long doubles.
        long double back = 0;
        const std::string mine = FloatToStr(v);
        ASSERT_TRUE(TryStrToFloat(mine, back)) << mine;
        const std::string ref = ReferenceFifteenDigits(v);
        // Both texts are read back rather than compared as strings; if FloatToStr rounded as the
        // reference does, both name the same decimal and read as the same long double.
        EXPECT_EQ(StrToFloat(ref), back) << mine << " vs " << ref;
    }
}

}  // namespace
