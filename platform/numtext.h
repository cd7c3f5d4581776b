#pragma once
// Number text: the one reader and writer of floating-point values, with the run-time
// library's rules and without the C locale ("." is always the decimal point).
//
// A number text is, in this order:
//   - any bytes of code 0 to 32,
//   - an optional "+" or "-",
//   - decimal digits with at most one "." among or after them, at least one digit in all
//     ("5", "5.5", ".5" and "5." are numbers; "." is not),
//   - an optional exponent: "E" or "e", an optional sign and at least one digit,
//   - any bytes of code 0 to 32.
// Nothing else: no "," or other separators, no "inf" or "nan", no hexadecimal form.
// Reading rounds exactly (to nearest, ties to even); a value beyond the target's range fails,
// a value below its smallest step becomes 0 (keeping its sign) or a denormal.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/extended.h"

// Length of the longest prefix of text that is a number text; 0 when none is.
size_t NumberPrefixLength(std::string_view text);

bool TryStrToFloat(std::string_view text, Extended& value);
// The same form read into a 64-bit double, failing beyond the double range.
bool TryStrToDouble(std::string_view text, double& value);
// Raises EConvertError ("'<text>' is not a valid floating point value") when
// TryStrToFloat fails.
Extended StrToFloat(std::string_view text);

// At most 15 significant digits, rounded exactly from the binary value, half away from zero.
// When the decimal exponent e (value = d.ddd times 10 to the e, after rounding) lies in
// -5 .. 14 the plain form without trailing zeros or trailing point: 0.5, 2, 0.00001,
// 123456789012345. Otherwise the mantissa, "E" and the exponent without "+" or leading
// zeros: 1E15, 1.5E-7, -2.5E20. Zero of either sign is "0"; "Nan", "+Inf" and "-Inf" for
// the values that are no numbers (none of them reads back).
std::string FloatToStr(Extended value);
// FloatToStr with "+" in front unless it begins with "-": the form of a formula value.
std::string FloatToSignedStr(Extended value);
