#pragma once
// Degree trigonometry and the expression evaluator of formula texts.
//
// Positions are 1-based. Every routine is a free function over byte strings; none of them
// raises an error.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/extended.h"

// --- degree trigonometry ------------------------------------------------------------------

// The largest Extended value as the run-time library defines it: a little below the type's
// true maximum.
inline constexpr Extended MaxExtended = 1.1e4932L;

// |a - b| <= 1e-9 (absolute); a not-a-number on either side gives false.
bool SameValueExt(Extended a, Extended b);
// Exactly 0 at 180 and 360 (within 1e-9); the angle is not reduced first.
Extended SinDegreesExt(Extended x);
// Exactly 0 at 90 and 270.
Extended CosDegreesExt(Extended x);
// Exactly 0 at 0 and 180; MaxExtended at 90 and at 270.
Extended TanDegreesExt(Extended x);
// Exactly 90 and -90 at 1 and -1; any other argument is folded into (-1, 1) by dropping its
// integer part (1.5 is taken as 0.5, 2 as 0).
Extended ArcSinDegreesExt(Extended x);
// Exactly 0 and 180 at 1 and -1; other arguments folded as by ArcSinDegreesExt.
Extended ArcCosDegreesExt(Extended x);

// --- expression evaluator -----------------------------------------------------------------
//
// A formula is evaluated on its text: intervals become midpoint expressions, then the first
// innermost bracket group, each function call and each operation is replaced by its value
// written as text, until one signed number ("+" or "-" first) remains. Operands are runs of
// digits and "." with an optional exponent (1.5E-7 is one operand); "*" and "/" go before
// "+" and "-", operators of one rank left to right; "(" and ")" group; "(a,b)" and "[a,b]"
// (any mix of brackets, either bound may be empty) stand for their midpoint. Function names
// are lower case, followed directly by their argument: arcsindeg, arcsinrad, arccosdeg,
// arccosrad, tanrad, tandeg, sindeg, sinrad, cosdeg, cosrad, abs, log (base 10).

// Longer formula texts fail at once: the passes rewrite the text, so their cost grows with
// the square of its length.
inline constexpr size_t MaxExpressionLength = 64 * 1024;

// Evaluates the text in place. True: the text holds the signed result with at most 15
// significant digits (a number that no operation touched keeps its written form: 007 gives
// +007). False: the text holds the state at the start of the failing pass (a plain word
// comes back enclosed in one pair of parentheses), see the two steps; an empty or too long
// text is unchanged.
bool EvaluateExpression(std::string& text);

// Step 1: while the text holds a ",", the interval around the first one, from its opening
// bracket o to its closing bracket c, becomes "((" + A + "+" + B + ")/2)" with the empty
// bounds -2147483647 and 2147483647. False, with the text as it was before the failing
// rewrite, when a "," has no opening bracket before it or no closing one after it, or when
// the text would grow past MaxExpressionLength.
bool RewriteIntervalsAsMidpoints(std::string& text);
// Step 2: the whole text in brackets, then the first innermost group evaluated again and
// again. False, with the text as it was at the start of the failing pass, when a group does
// not evaluate or a pass changes nothing; false, with what remains, when that is no signed
// number (an unbalanced "(": (5 leaves (+5).
bool ReduceParentheses(std::string& text);
// Evaluates a text without brackets: function calls first, then one operation at a time.
// False, with the text unchanged, when it does not evaluate.
bool EvaluateFlatExpression(std::string& text);
// The operator to evaluate next: the first "*" or "/" anywhere, else the first "+" or "-"
// from position 2 on (not counting the sign of an exponent), else a blank.
char NextOperatorChar(const std::string& text);
// Evaluates a text made of a left operand, an operator and a right operand, leaving a number
// as it is. False, with the text unchanged, on an operand that does not convert or a result
// that is no finite number within the double range.
bool EvaluateBinaryOperation(std::string& text);
// Replaces each function name and the number after it by the function's value (no sign
// added). False, with the text unchanged, when a name is not followed by a number or the
// value is not finite (a domain error, such as log of 0 or arcsinrad of 2).
bool ApplyNamedFunctions(std::string& text);
// Removes the brackets of the right-most bracket group that holds only a number, writing the
// number without its surrounding blanks and with "+" in front unless it has a sign.
void UnwrapNumbersInParentheses(std::string& text);
// Folds sign pairs: "--" to "+", then "++" to "+", then "-+" to "-", then "+-" to "-", each
// until none is left, once over the four rules.
void NormaliseSignPairs(std::string& text);
// The text (blanks around it allowed) reads as a number within the 64-bit double range.
bool IsNumberText(const std::string& text);
// Position of ch from start: forward the first at or after it, backward the last at or
// before it; 0 when there is none (and for a position past 2^31 - 1).
int32_t FindCharFrom(char ch, const std::string& text, int32_t start, bool forward);

// --- intervals ----------------------------------------------------------------------------

// At least 4 bytes, "(" or "[" first, ")" or "]" last, and a "," between them. The flag does
// not change the result.
bool IsIntervalText(const std::string& text, bool flag);
// x lies in the interval (bounds included on the "[" and "]" side; an empty bound is
// -2147483647 or 2147483647). False for a text of another shape or a bound that is not a
// number.
bool ValueInInterval(const std::string& text, double x);
// The midpoint of an interval with whole-number bounds, written as a number without a sign
// added: (1,4) gives 2.5, [,] gives 0. Empty for a text of another shape or a bound that is
// not a 32-bit whole number.
std::string IntervalMidpointText(const std::string& text);

// --- references and blocks ----------------------------------------------------------------

// The name of the first reference, a name in square brackets; intervals such as [1,5] and
// empty brackets are skipped. Empty when there is none.
std::string FirstVariableName(const std::string& text);
// "(" + value + ")", after one leading "~" or "=" has been dropped from the value: the form in
// which a value takes the place of a reference.
std::string BracketedValue(const std::string& value);
// Replaces the first "[" + name + "]" by BracketedValue(value); where it stood, npos for none.
size_t SubstituteVariable(const std::string& name, const std::string& value, std::string& text);
// The first block from an opening delimiter to its matching closing one, both included;
// ASCII letters compared without case unless caseSensitive. Empty when the opening delimiter
// has no match, or when a delimiter is empty.
std::string ExtractBetweenDelimiters(const std::string& text, const std::string& open,
                                     const std::string& close, bool caseSensitive);
