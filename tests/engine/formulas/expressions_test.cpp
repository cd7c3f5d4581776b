/*
 * Tests the formula engine: degree trigonometry, the text-rewriting expression evaluator and each
 * of its passes, intervals, variable references and delimiter extraction. EvaluateExpression works
 * in place on a std::string and returns whether it succeeded. The text it leaves is checked too: a
 * signed number on success, a partly rewritten text on failure. A plain model built from the
 * exposed passes (RewriteIntervalsAsMidpoints, UnwrapNumbersInParentheses, NormaliseSignPairs,
 * ApplyNamedFunctions, EvaluateBinaryOperation) must agree with the evaluator on random texts,
 * both on the flag and on the text left behind. FindCharFrom counts positions from 1 and returns 0
 * for none, which the model turns into 0-based indices.
 */
#include "engine/formulas/expressions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "engine/text/generalutils.h"

namespace {

// --- degree trigonometry ------------------------------------------------------------------

TEST(DegreeTrigonometry, ExactOnTheAxes) {
    // Values 5e-10 apart count as the same, 2e-9 apart do not, and NaN equals nothing, not even
    // NaN.
    EXPECT_TRUE(SameValueExt(1, 1.0000000005L));
    EXPECT_FALSE(SameValueExt(1, 1.000000002L));
    EXPECT_FALSE(SameValueExt(NAN, NAN));
    EXPECT_FALSE(SameValueExt(1, NAN));

    // Multiples of 180 give exactly 0, also within the SameValueExt tolerance (180.0000000005).
    EXPECT_EQ(SinDegreesExt(180), 0);
    EXPECT_EQ(SinDegreesExt(360), 0);
    EXPECT_EQ(SinDegreesExt(180.0000000005L), 0);
    EXPECT_NE(SinDegreesExt(-180), 0);  // not reduced into a range first
    EXPECT_EQ(SinDegreesExt(90), 1);
    EXPECT_EQ(CosDegreesExt(90), 0);
    EXPECT_EQ(CosDegreesExt(270), 0);
    EXPECT_EQ(TanDegreesExt(0), 0);
    EXPECT_EQ(TanDegreesExt(180), 0);
    // At 90 and 270 the tangent gives this fixed large value instead of an infinity or NaN.
    EXPECT_EQ(TanDegreesExt(90), 1.1e4932L);
    EXPECT_EQ(TanDegreesExt(270), 1.1e4932L);
    EXPECT_NEAR(static_cast<double>(TanDegreesExt(45)), 1.0, 1e-15);
}

// Outside [-1, 1] the whole part is dropped and the sign kept: 1.5 acts as 0.5 (asin 30, acos 60),
// -1.5 as -0.5 (-30, 120), and ±2 as 0 (0, 90); ±1 itself is not folded.
TEST(DegreeTrigonometry, ArcFunctionsFoldTheirArgumentIntoTheDomain) {
    struct Case {
        long double x, asinDeg, acosDeg;
    } cases[] = {
        {1, 90, 0},   {-1, -90, 180}, {-0.5L, -30, 120}, {1.5L, 30, 60},
        {2, 0, 90},   {-2, 0, 90},    {0, 0, 90},        {-1.5L, -30, 120},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(static_cast<double>(ArcSinDegreesExt(c.x)), static_cast<double>(c.asinDeg), 1e-13)
            << static_cast<double>(c.x);
        EXPECT_NEAR(static_cast<double>(ArcCosDegreesExt(c.x)), static_cast<double>(c.acosDeg), 1e-13)
            << static_cast<double>(c.x);
    }
    // The ends of the domain come out exact, not just within 1e-13.
    EXPECT_EQ(ArcSinDegreesExt(1), 90);
    EXPECT_EQ(ArcSinDegreesExt(-1), -90);
    EXPECT_EQ(ArcCosDegreesExt(1), 0);
    EXPECT_EQ(ArcCosDegreesExt(-1), 180);
}

// --- expression evaluator -----------------------------------------------------------------

struct EvalCase {
    const char* text;
    const char* result;  // nullptr: the evaluation fails
};

// Each text is copied because EvaluateExpression rewrites its argument. For an expected failure
// only the flag is checked; the state a failure leaves is checked separately.
void CheckEvaluations(const EvalCase* cases, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        std::string t = cases[k].text;
        const bool ok = EvaluateExpression(t);
        if (cases[k].result != nullptr) {
            EXPECT_TRUE(ok) << '"' << cases[k].text << "\" left \"" << t << '"';
            EXPECT_EQ(t, cases[k].result) << cases[k].text;
        } else {
            EXPECT_FALSE(ok) << '"' << cases[k].text << "\" gave \"" << t << '"';
        }
    }
}

TEST(EvaluateExpression, ArithmeticAndGrouping) {
    // Results always carry a leading sign. A bracketed number next to another number adds rather
    // than multiplies: "2(3)" unwraps to "2+3", giving +5.
    const EvalCase cases[] = {
        {"5", "+5"},
        {"-5", "-5"},
        {"007", "+007"},  // untouched numbers keep their written form
        {"3.10", "+3.10"},
        {".5", "+.5"},
        {"5.", "+5."},
        {"-0", "-0"},
        {"0*-1", "+0"},
        {"2*3", "+6"},
        {"1-2-3", "-4"},
        {"2+3*4", "+14"},
        {"8/2*2", "+8"},
        {"2*3/4", "+1.5"},
        {"1/3", "+0.333333333333333"},
        {"1/3*3", "+0.999999999999999"},  // every step is written with 15 digits
        {"-(2+3)", "-5"},
        {"2(3)", "+5"},
        {"((((7))))", "+7"},
        {"(1+2)*(3+4)", "+21"},
        {"2*-3", "-6"},
        {"1--2", "+3"},
        {"1-+-2", "+3"},
        {"0.1+0.2", "+0.3"},
        {"999999999999999.9*1", "+1E15"},
        {"10000000000*10000000000", "+1E20"},
        {"( 5)*2", "+10"},  // blanks around a bracketed number go with its brackets
        {" 5", "+5"},
    };
    CheckEvaluations(cases, std::size(cases));
}

// Each interval is rewritten as ((a+b)/2) before evaluating, whatever its bracket kinds; an empty
// bound stands for -2147483647 or 2147483647, so "[,]" is 0 and "[,4]" is (-2147483647+4)/2 =
// -1073741821.5.
TEST(EvaluateExpression, IntervalsStandForTheirMidpoint) {
    const EvalCase cases[] = {
        {"(1,3)", "+2"},
        {"5*(1,3)", "+10"},
        {"5*[2,4)", "+15"},
        {"[,]", "+0"},
        {"(1,(2,4))", "+2"},
        {"[,4]", "-1073741821.5"},
        {"1,3", nullptr},   // no bracket around the ","
        {"(1,3", nullptr},
    };
    CheckEvaluations(cases, std::size(cases));
}

TEST(EvaluateExpression, NamedFunctions) {
    // A function name takes the number right after it, sign included: "abs-5-3" is abs(-5)-3 = 2.
    // A name without a number fails, and so does a domain error; unlike the degree form,
    // "arcsinrad2" is not folded into the domain.
    const EvalCase cases[] = {
        {"sindeg30", "+0.5"},
        {"2*sindeg(30)", "+1"},
        {"sindeg(30)+1", "+1.5"},
        {"abs-5-3", "+2"},
        {"abs(-5)-3", "+2"},
        {"1-sindeg-30", "+1.5"},  // the function's "-" next to the operator
        {"cosdeg90", "+0"},
        {"tandeg45", "+1"},
        {"arcsindeg0.5", "+30"},
        {"arccosdeg0", "+90"},
        {"arcsindeg2", "+0"},
        {"log1000", "+3"},
        {"log0.001", "-3"},
        {"sinrad0", "+0"},
        {"cosrad0", "+1"},
        {"tanrad0", "+0"},
        {"arcsinrad1*2", "+3.1415926535898"},  // each step keeps 15 digits
        {"arccosrad1", "+0"},
        {"abs1e-5*2", "+0.00002"},
        {"catalog", nullptr},  // no number after the name log
        {"sindeg", nullptr},
        {"log0", nullptr},
        {"log-1", nullptr},
        {"arcsinrad2", nullptr},
        {"arccosrad-1.5", nullptr},
        {"tandeg90", nullptr},  // 1.1E4932 is beyond the range of a formula value
        {"tandeg90*0", "+0"},
        {"abs1e400", nullptr},
    };
    CheckEvaluations(cases, std::size(cases));
}

TEST(EvaluateExpression, ExponentFormIsOneOperand) {
    // An E or e with its exponent sign and digits stays inside one operand, so the "-" in "1.5E-7"
    // is never taken as subtraction; a fractional or second exponent fails.
    const EvalCase cases[] = {
        {"1/1000000", "+1E-6"},
        {"1/1000000+1", "+1.000001"},
        {"1/1000000*1000000", "+1"},
        {"1.5E-7", "+1.5E-7"},
        {"1.5E-7*2", "+3E-7"},
        {"2-1.5E-7", "+1.99999985"},
        {"1.5E-7-1", "-0.99999985"},
        {"2e3+1", "+2001"},
        {"1E20*2", "+2E20"},
        {"(1/1000000)*(1/1000000)", "+1E-12"},
        {"1E300*1E300", nullptr},  // beyond the double range
        {"1E5.5*2", nullptr},
        {"2*1E5E5", nullptr},
    };
    CheckEvaluations(cases, std::size(cases));
}

TEST(EvaluateExpression, FailuresAndTheStateTheyLeave) {
    // Blanks are accepted only in front of the text or around a bracketed number, so "1 + 2" and
    // "5 " fail.
    const EvalCase cases[] = {
        {"", nullptr},
        {"1/0", nullptr},
        {"0/0", nullptr},
        {"abc", nullptr},
        {"1 + 2", nullptr},
        {"5 ", nullptr},
        {"()", nullptr},
        {"5)", nullptr},
        {"(5", nullptr},   // an unbalanced "(" is no number
        {"((5)", nullptr},
        {"2*", nullptr},
        {"*2", nullptr},
        {"[x]*2", nullptr},
        {"1,5", nullptr},
    };
    CheckEvaluations(cases, std::size(cases));

    // What a failure leaves: texts that reach the group passes gain the outer brackets and keep
    // any finished group ("(1+2)*abc" becomes "(+3*abc)"). Texts that fail before that, empty or
    // with a stray ",", stay as given.
    struct StateCase {
        const char* text;
        const char* after;
    } states[] = {
        {"abc", "(abc)"},
        {"", ""},
        {"(abc)", "((abc))"},
        {"(1+2)*abc", "(+3*abc)"},
        {"5,1", "5,1"},
        {"(5", "(+5"},  // what remains: the number behind its bracket
    };
    for (const auto& s : states) {
        std::string t = s.text;
        EXPECT_FALSE(EvaluateExpression(t)) << s.text;
        EXPECT_EQ(t, s.after) << s.text;
    }
}

TEST(EvaluateExpression, LongAndDeepTextsStayBounded) {
    // A text over MaxExpressionLength is refused and left untouched.
    std::string tooLong(MaxExpressionLength + 1, '1');
    std::string t = tooLong;
    EXPECT_FALSE(EvaluateExpression(t));
    EXPECT_EQ(t, tooLong);

    // Nesting is worked off pass by pass, not by recursion.
    const size_t depth = MaxExpressionLength / 2 - 2;
    t = std::string(depth, '(') + "1+1" + std::string(depth, ')');
    ASSERT_TRUE(EvaluateExpression(t));
    EXPECT_EQ(t, "+2");

    t.clear();
    while (t.size() + 4 < MaxExpressionLength) t += "-(1)";
    const size_t groups = t.size() / 4;
    ASSERT_TRUE(EvaluateExpression(t));
    EXPECT_EQ(t, "-" + std::to_string(groups));

    t.clear();
    while (t.size() + 3 < MaxExpressionLength) t += "1+";
    t += "1";
    // k copies of "1+" followed by "1" give 2k+1 characters and k+1 ones, which is (size+1)/2.
    const size_t ones = (t.size() + 1) / 2;
    ASSERT_TRUE(EvaluateExpression(t));
    EXPECT_EQ(t, "+" + std::to_string(ones));

    // Intervals may not grow the text past the limit.
    t.clear();
    while (t.size() + 3 <= MaxExpressionLength) t += "(,)";
    EXPECT_FALSE(EvaluateExpression(t));
}

// --- the passes written out plainly, as a model for the evaluator's bookkeeping ------------

bool ModelIsSign(char c) { return c == '+' || c == '-'; }
// Operand characters are the digits and "."; signs and E are handled separately.
bool ModelIsOperand(char c) { return (c >= '0' && c <= '9') || c == '.'; }
bool ModelIsE(char c) { return c == 'E' || c == 'e'; }
bool ModelIsDigit(char c) { return c >= '0' && c <= '9'; }
// A sign at p belongs to an exponent when it follows an E, which in turn follows an operand
// character, and a digit comes right after it, as at index 2 of "1E-5".
bool ModelExponentSign(const std::string& t, size_t p) {
    return ModelIsSign(t[p]) && p >= 2 && ModelIsE(t[p - 1]) && ModelIsOperand(t[p - 2]) &&
           p + 1 < t.size() && ModelIsDigit(t[p + 1]);
}

// 0-based position of the operator op from index 1 on, as FindCharFrom finds it, exponent
// signs passed over; npos when none.
size_t ModelOperatorPosition(const std::string& t, char op) {
    // The search starts at 1-based position 2 (index 1), so a sign at index 0 is never an
    // operator. k-1 turns the 1-based hit into an index, and the next search starts one past the
    // hit.
    for (int32_t k = FindCharFrom(op, t, 2, true); k != 0; k = FindCharFrom(op, t, k + 1, true)) {
        if (!ModelExponentSign(t, static_cast<size_t>(k - 1))) return static_cast<size_t>(k - 1);
    }
    return std::string::npos;
}

// Flattens a bracket-free group on a copy, so a failure leaves the caller's text unchanged. Each
// round takes the operator NextOperatorChar picks, cuts out the operation around it, evaluates
// that piece and splices the result back.
bool ModelFlat(std::string& text) {
    std::string t = text;
    if (!ApplyNamedFunctions(t)) return false;
    NormaliseSignPairs(t);
    for (size_t i = ModelOperatorPosition(t, NextOperatorChar(t)); i != std::string::npos;
         i = ModelOperatorPosition(t, NextOperatorChar(t))) {
        // The left scan stops on the character before the left operand, usually its sign, which
        // goes into the piece ("1+2*3" yields "+2*3"). It can also run down to index 0, which it
        // includes without testing.
        size_t l = i - 1;
        while (l > 0) {
            const char c = t[l];
            const bool inOperand =
                ModelIsOperand(c) || ModelExponentSign(t, l) ||
                (ModelIsE(c) && ModelIsOperand(t[l - 1]) && l + 1 < t.size() &&
                 (ModelIsDigit(t[l + 1]) ||
                  (ModelIsSign(t[l + 1]) && l + 2 < t.size() && ModelIsDigit(t[l + 2]))));
            if (!inOperand) break;
            --l;
        }
        size_t r = i + 1;
        // The right operand may begin with one sign or operator character, as in "5*-3".
        if (r < t.size() && std::string("+-*/").find(t[r]) != std::string::npos) ++r;
        const size_t begin = r;
        while (r < t.size()) {
            if (ModelIsOperand(t[r])) {
                ++r;
            } else if (ModelIsE(t[r]) && r > begin && ModelIsOperand(t[r - 1]) && r + 1 < t.size() &&
                       ModelIsDigit(t[r + 1])) {
                r += 1;
            } else if (ModelIsE(t[r]) && r > begin && ModelIsOperand(t[r - 1]) && r + 2 < t.size() &&
                       ModelIsSign(t[r + 1]) && ModelIsDigit(t[r + 2])) {
                r += 2;
            } else {
                break;
            }
        }
        std::string operation = t.substr(l, r - l);
        if (!EvaluateBinaryOperation(operation)) return false;
        const std::string before = t;
        t.replace(l, r - l, operation);
        NormaliseSignPairs(t);
        // A round that changes nothing would repeat forever, so it counts as a failure.
        if (t == before) return false;
    }
    text = t;
    return true;
}

// The evaluator's order of passes written out plainly. The whole text is wrapped in brackets so
// that it ends as one last group. Groups are worked off innermost first: the first ")" and the
// nearest "(" before it.
bool ModelEvaluate(std::string& text) {
    if (text.empty() || text.size() > MaxExpressionLength) return false;
    if (!RewriteIntervalsAsMidpoints(text)) return false;
    UnwrapNumbersInParentheses(text);
    NormaliseSignPairs(text);
    text = "(" + text + ")";
    while (text.find(')') != std::string::npos) {
        const std::string start = text;
        const size_t close = text.find(')');
        // With close == 0, close - 1 would wrap around, so a leading ")" is ruled out first.
        const size_t open = close == 0 ? std::string::npos : text.rfind('(', close - 1);
        // A ")" without a "(" fails; a "(" left without a ")" ends the loop and is rejected by the
        // final check, leaving text such as "(+5".
        if (open == std::string::npos) return false;
        std::string group = text.substr(open + 1, close - open - 1);
        if (!ModelFlat(group)) return false;
        text.replace(open + 1, close - open - 1, group);
        UnwrapNumbersInParentheses(text);
        NormaliseSignPairs(text);
        if (text == start) return false;
    }
    // Success needs a sign first, no blank or control character last, and the whole text reading
    // as one number.
    return text.size() >= 2 && ModelIsSign(text[0]) && text.back() > ' ' && IsNumberText(text);
}

// The four rules over the whole text, each occurrence replaced leftmost first until none is left.
std::string ModelNormalise(std::string t) {
    // Applied in this order, "-+-" becomes "--": the "-+" turns into "-", and neither "--" nor
    // "++" was present before that step.
    ReplaceAllText("--", "+", t);
    ReplaceAllText("++", "+", t);
    ReplaceAllText("-+", "-", t);
    ReplaceAllText("+-", "-", t);
    return t;
}

// Joins 1 to 18 fragments, including blanks, "x", stray brackets and exponent pieces, so that the
// failure paths are reached.
std::string RandomFormula(std::mt19937& rng) {
    static const char* const pieces[] = {
        "1", "2", "3", "0", "7", "9", ".", ".5", "10", "1000000", "+", "-", "-", "+", "*", "/",
        "(", "(", ")", ")", ",", "[", "]", "E", "E-", "e5", " ", "sindeg", "abs", "log",
        "cosdeg", "x", "-(", "(-", "--", "+-", "-+-", "1/3", "1E-7", "2.5", "(1,3)",
    };
    std::string t;
    const size_t count = 1 + rng() % 18;
    for (size_t k = 0; k < count; ++k) t += pieces[rng() % std::size(pieces)];
    return t;
}

// Mostly well-formed: nested groups, signs in front of brackets, functions and intervals.
std::string RandomExpression(std::mt19937& rng, int depth) {
    static const char* const numbers[] = {"1", "2", "0", "3.5", "10", ".5", "5.", "007",
                                          "1E-7", "2e3", "1000000", "0.1", "99"};
    static const char* const ops[] = {"+", "-", "*", "/", "--", "+-", "*-"};
    static const char* const functions[] = {"sindeg", "cosdeg", "abs", "log", "tandeg", "arcsindeg"};
    switch (depth <= 0 ? 0 : rng() % 7) {
        case 0: return numbers[rng() % std::size(numbers)];
        case 1: return "(" + RandomExpression(rng, depth - 1) + ")";
        case 2: return (rng() % 2 ? "-(" : "+(") + RandomExpression(rng, depth - 1) + ")";
        case 3: return std::string(functions[rng() % std::size(functions)]) + "(" +
                       RandomExpression(rng, depth - 1) + ")";
        case 4: return "(" + RandomExpression(rng, depth - 1) + "," + RandomExpression(rng, depth - 1) + ")";
        default:
            return RandomExpression(rng, depth - 1) + ops[rng() % std::size(ops)] +
                   RandomExpression(rng, depth - 1);
    }
}

TEST(EvaluateExpression, AgreesWithThePlainPassesOnRandomTexts) {
    // The fixed seed makes every run use the same texts.
    std::mt19937 rng(2024);
    int evaluated = 0;
    for (int n = 0; n < 40000; ++n) {
        std::string formula = n % 2 ? RandomFormula(rng) : RandomExpression(rng, 1 + n % 5);
        // Every formula is non-empty, since each piece and number is, so the modulo never divides
        // by zero; every tenth text has one character replaced.
        if (n % 10 == 0) formula[rng() % formula.size()] = "()+-,* "[rng() % 7];  // damage
        std::string fast = formula;
        std::string plain = formula;
        const bool okFast = EvaluateExpression(fast);
        const bool okPlain = ModelEvaluate(plain);
        // ASSERT stops at the first disagreement so the failing formula is reported alone.
        ASSERT_EQ(okFast, okPlain) << '"' << formula << "\" gave \"" << fast << "\" / \"" << plain << '"';
        ASSERT_EQ(fast, plain) << formula;  // also the state a failure leaves
        if (okFast) ++evaluated;
        std::string signs = formula;
        NormaliseSignPairs(signs);
        // The sign pass must also equal the four plain replace-all rules on the raw formula.
        ASSERT_EQ(signs, ModelNormalise(formula)) << formula;
    }
    EXPECT_GT(evaluated, 8000);  // the texts reach the evaluating paths, not only failures
}

// "*" and "/" come before "+" and "-", leftmost first within a rank ("8/2*2" gives "/"). A leading
// sign or an exponent sign is no operator, and " " means none is left; a leading "*" still counts.
TEST(ExpressionSteps, OperatorsSignsAndBrackets) {
    struct OpCase {
        const char* text;
        char op;
    } ops[] = {
        {"1+2*3", '*'}, {"8/2*2", '/'}, {"2*3/4", '*'}, {"-1-2", '-'}, {"1+2-3", '+'},
        {"-5", ' '},    {"1E-5+1", '+'}, {"1E-5", ' '},  {"", ' '},     {"*5", '*'},
    };
    for (const auto& c : ops) EXPECT_EQ(NextOperatorChar(c.text), c.op) << c.text;

    struct TextCase {
        const char* in;
        const char* out;
    } signs[] = {
        {"1--2", "1+2"},   {"1++2", "1+2"},     {"1-+2", "1-2"},  {"1+-2", "1-2"},
        {"---", "-"},      {"-+-", "--"},       {"5", "5"},       {"a+-b--c", "a-b+c"},
    };
    for (const auto& c : signs) {
        std::string t = c.in;
        NormaliseSignPairs(t);
        EXPECT_EQ(t, c.out) << c.in;
    }

    // A bracketed plain number loses one layer of brackets and any blanks inside them, and gains a
    // "+" if it has no sign. Brackets around non-numbers, such as "(1e400)" which does not read as
    // a number, are kept.
    TextCase unwraps[] = {
        {"(3)+(4)", "(3)++4"}, {"2(-3)", "2-3"},     {"(a)(5)x", "(a)+5x"},
        {"((5))", "(+5)"},     {"(1+2)", "(1+2)"},   {"( 7 )", "+7"},
        {"5)", "5)"},          {"(1e400)", "(1e400)"},
    };
    for (const auto& c : unwraps) {
        std::string t = c.in;
        UnwrapNumbersInParentheses(t);
        EXPECT_EQ(t, c.out) << c.in;
    }

    // A single number passes unchanged, and a result always carries a sign. On failure, including
    // the two signs of "5--3", the text is left as given.
    TextCase binaries[] = {
        {"2*3", "+6"}, {"-5+3", "-2"}, {"5*-3", "-15"}, {"+4/2", "+2"}, {"1E-5-1", "-0.99999"},
        {"7", "7"},    {"-1", "-1"},
    };
    for (const auto& c : binaries) {
        std::string t = c.in;
        EXPECT_TRUE(EvaluateBinaryOperation(t)) << c.in;
        EXPECT_EQ(t, c.out) << c.in;
    }
    for (const char* bad : {"1/0", "a*2", "2*", "1E4000*1", "5--3"}) {
        std::string t = bad;
        EXPECT_FALSE(EvaluateBinaryOperation(t)) << bad;
        EXPECT_EQ(t, bad);
    }

    // Function results are written without a sign ("0.5", "4"), and a failure leaves the text as
    // it was.
    std::string f = "2*sindeg30+abs-4";
    EXPECT_TRUE(ApplyNamedFunctions(f));
    EXPECT_EQ(f, "2*0.5+4");
    f = "1+log0";
    EXPECT_FALSE(ApplyNamedFunctions(f));
    EXPECT_EQ(f, "1+log0");

    std::string r = "5*[2,4)+(,)";
    EXPECT_TRUE(RewriteIntervalsAsMidpoints(r));
    EXPECT_EQ(r, "5*((2+4)/2)+((-2147483647+2147483647)/2)");
    r = "(1,2)+3,4";
    EXPECT_FALSE(RewriteIntervalsAsMidpoints(r));
    EXPECT_EQ(r, "((1+2)/2)+3,4");  // the state before the failing rewrite
}

// Positions are 1-based with 0 for none. A forward start below 1 is moved up to 1, and a backward
// start past the end acts as the end; from 1 or 0 backwards nothing is found.
TEST(ExpressionSteps, FindCharFrom) {
    const std::string t = "a,b,c";
    EXPECT_EQ(FindCharFrom(',', t, 1, true), 2);
    EXPECT_EQ(FindCharFrom(',', t, 3, true), 4);
    EXPECT_EQ(FindCharFrom(',', t, -7, true), 2);
    EXPECT_EQ(FindCharFrom(',', t, 6, true), 0);
    EXPECT_EQ(FindCharFrom('x', t, 1, true), 0);
    EXPECT_EQ(FindCharFrom(',', t, 5, false), 4);
    EXPECT_EQ(FindCharFrom(',', t, 3, false), 2);
    EXPECT_EQ(FindCharFrom(',', t, 99, false), 4);
    EXPECT_EQ(FindCharFrom(',', t, 1, false), 0);
    EXPECT_EQ(FindCharFrom(',', t, 0, false), 0);
    EXPECT_EQ(FindCharFrom(',', "", 1, false), 0);
}

// --- intervals ----------------------------------------------------------------------------

TEST(Intervals, ShapeMembershipAndMidpoint) {
    // The flag makes no difference here. An interval needs at least one bound, round or square
    // brackets and nothing after the closing one.
    for (bool flag : {false, true}) {
        EXPECT_TRUE(IsIntervalText("(,5)", flag));
        EXPECT_TRUE(IsIntervalText("[1,2]", flag));
        EXPECT_FALSE(IsIntervalText("(,)", flag));
        EXPECT_FALSE(IsIntervalText("(1,]x", flag));
        EXPECT_FALSE(IsIntervalText("(15)", flag));
        EXPECT_FALSE(IsIntervalText("{1,2}", flag));
    }
    // "]" includes its bound and ")" excludes it. An empty lower bound takes -3, while "(1,)"
    // admits 1e9 but not 3e9, in line with the 2147483647 used for empty bounds. Malformed texts
    // contain nothing.
    struct InCase {
        const char* text;
        double x;
        bool in;
    } cases[] = {
        {"(1,5]", 5, true},  {"(1,5)", 5, false}, {"[1,5)", 1, true},  {"(1,5)", 1, false},
        {"(,5)", -3, true},  {"(1,)", 1e9, true}, {"(1,)", 3e9, false}, {"(1,5)", 3, true},
        {"( 1 , 5 )", 2, true}, {"(1,5", 3, false}, {"1,5", 3, false},  {"(15)", 3, false},
        {"(a,5)", 3, false}, {"(1,b]", 3, false}, {"[1e400,5]", 3, false},
    };
    for (const auto& c : cases) EXPECT_EQ(ValueInInterval(c.text, c.x), c.in) << c.text << " " << c.x;

    // An empty string means no midpoint: for fractional or non-numeric bounds, a missing bracket,
    // or a bound beyond 32 bits. Two bounds of 2147483647 still give 2147483647, so the sum does
    // not wrap.
    struct MidCase {
        const char* text;
        const char* mid;
    } mids[] = {
        {"(1,4)", "2.5"}, {"[,]", "0"},   {"(,)", "0"},    {"[2,4)", "3"},
        {"(-3,1]", "-1"}, {"(1.5,2)", ""}, {"(a,2)", ""},  {"(1,2", ""},
        {"(1)", ""},      {"[2147483647,2147483647]", "2147483647"}, {"(1,99999999999)", ""},
    };
    for (const auto& c : mids) EXPECT_EQ(IntervalMidpointText(c.text), c.mid) << c.text;
}

// --- references and blocks ----------------------------------------------------------------

TEST(References, FirstNameAndSubstitution) {
    // The first bracketed text that is not an interval is the name: "[]" is skipped, "[[b]]" gives
    // "b", and an unclosed "[" gives "".
    struct NameCase {
        const char* text;
        const char* name;
    } names[] = {
        {"[1,2]+[y]", "y"}, {"[x]*[y]", "x"}, {"[]+[z]", "z"}, {"2*3", ""},
        {"[a", ""},         {"[[b]]", "b"},   {"[1,5]", ""},   {"(1,[p],3)", "p"},
    };
    for (const auto& c : names) EXPECT_EQ(FirstVariableName(c.text), c.name) << c.text;

    // Only the first occurrence is replaced, and the value is bracketed with one leading "=" or
    // "~" dropped. The return value is the reference's 0-based index, or npos with the text
    // unchanged.
    struct SubCase {
        const char* name;
        const char* value;
        const char* text;
        const char* result;
        size_t at;  // where the reference stood
    } subs[] = {
        {"x", "=5", "[x]*2", "(5)*2", 0},
        {"x", "~5", "[x]*[x]", "(5)*[x]", 0},
        {"x", "5", "[y]", "[y]", std::string::npos},
        {"x", "==5", "[x]", "(=5)", 0},
        {"x", "", "[x]", "()", 0},
        {"x", "1", "2+[x]", "2+(1)", 2},
    };
    for (const auto& c : subs) {
        std::string t = c.text;
        EXPECT_EQ(SubstituteVariable(c.name, c.value, t), c.at) << c.text;
        EXPECT_EQ(t, c.result) << c.text;
    }
}

// Openings and closings are paired like brackets, so the block ends at the closing that matches
// the first opening. If that opening has no match, or a delimiter is empty, the result is "".
TEST(References, ExtractBetweenDelimiters) {
    struct Case {
        const char* text;
        const char* open;
        const char* close;
        bool caseSensitive;
        const char* block;
    } cases[] = {
        {"a<b>x<b>y</b>z</b>w", "<b>", "</b>", true, "<b>x<b>y</b>z</b>"},
        {"a<B>x</b>", "<b>", "</b>", false, "<B>x</b>"},
        {"a<B>x</b>", "<b>", "</b>", true, ""},
        {"<b>x<b>y</b>", "<b>", "</b>", true, ""},  // no match for the first
        {"no tags", "<b>", "</b>", true, ""},
        {"|a|b|", "|", "|", true, "|a|"},
        {"x<tr>1</tr><tr>2</tr>", "<TR>", "</TR>", false, "<tr>1</tr>"},
        {"abc", "", "c", true, ""},
        {"abc", "a", "", true, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractBetweenDelimiters(c.text, c.open, c.close, c.caseSensitive), c.block)
            << c.text;
    }
    // Many openings before the closing one are walked once.
    std::string many;
    // One closing after 20000 openings leaves the first unmatched, so the result is "".
    for (int i = 0; i < 20000; ++i) many += "<b>";
    EXPECT_EQ(ExtractBetweenDelimiters(many + "</b>", "<b>", "</b>", true), "");
}

}  // namespace
