#include "engine/formulas/expressions.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/numtext.h"
#include "platform/sysutils.h"

// --- degree trigonometry ------------------------------------------------------------------

namespace {

// Pi rounded to the 64-bit significand, the value the processor's own constant has.
constexpr Extended kPi = 3.141592653589793238462643383279502884L;
constexpr Extended kTolerance = 1e-9L;

Extended DegreesToRadians(Extended x) { return x / 180 * kPi; }
Extended RadiansToDegrees(Extended r) { return r * 180 / kPi; }
// x minus its integer part truncated toward zero: keeps the sign of x, lies in (-1, 1).
Extended FractionalPart(Extended x) { return x - std::trunc(x); }

}  // namespace

bool SameValueExt(Extended a, Extended b) { return std::fabs(a - b) <= kTolerance; }

Extended SinDegreesExt(Extended x) {
    if (SameValueExt(x, 180) || SameValueExt(x, 360)) return 0;
    return std::sin(DegreesToRadians(x));
}

Extended CosDegreesExt(Extended x) {
    if (SameValueExt(x, 90) || SameValueExt(x, 270)) return 0;
    return std::cos(DegreesToRadians(x));
}

Extended TanDegreesExt(Extended x) {
    if (SameValueExt(x, 0) || SameValueExt(x, 180)) return 0;
    if (SameValueExt(x, 90) || SameValueExt(x, 270)) return MaxExtended;
    return std::tan(DegreesToRadians(x));
}

Extended ArcSinDegreesExt(Extended x) {
    if (SameValueExt(x, 1)) return 90;
    if (SameValueExt(x, -1)) return -90;
    return RadiansToDegrees(std::asin(FractionalPart(x)));
}

Extended ArcCosDegreesExt(Extended x) {
    if (SameValueExt(x, 1)) return 0;
    if (SameValueExt(x, -1)) return 180;
    return RadiansToDegrees(std::acos(FractionalPart(x)));
}

// --- expression evaluator -----------------------------------------------------------------

namespace {

constexpr size_t npos = std::string::npos;

bool IsBlankByte(char c) { return static_cast<unsigned char>(c) <= 32; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSign(char c) { return c == '+' || c == '-'; }
bool IsOperandChar(char c) { return IsDigit(c) || c == '.'; }
bool IsExponentLetter(char c) { return c == 'E' || c == 'e'; }

// The helpers below read a text by index: a std::string, a std::string_view or a GapText.

// The sign at p belongs to an exponent, as in 1.5E-7, and is no operator.
template <class Text>
bool IsExponentSign(const Text& t, size_t p) {
    return IsSign(t[p]) && p >= 2 && IsExponentLetter(t[p - 1]) && IsOperandChar(t[p - 2]) &&
           p + 1 < t.size() && IsDigit(t[p + 1]);
}

// The byte at p, read leftwards from an operator, still belongs to the left operand.
template <class Text>
bool IsLeftOperandByte(const Text& t, size_t p) {
    if (IsOperandChar(t[p]) || IsExponentSign(t, p)) return true;
    return IsExponentLetter(t[p]) && p >= 1 && IsOperandChar(t[p - 1]) && p + 1 < t.size() &&
           (IsDigit(t[p + 1]) || (IsSign(t[p + 1]) && p + 2 < t.size() && IsDigit(t[p + 2])));
}

// End of the operand bytes from p on: digits and points, and exponents written after them.
template <class Text>
size_t SkipOperand(const Text& t, size_t p) {
    const size_t begin = p;
    while (p < t.size()) {
        if (IsOperandChar(t[p])) {
            ++p;
        } else if (IsExponentLetter(t[p]) && p > begin && IsOperandChar(t[p - 1]) &&
                   p + 1 < t.size() && IsDigit(t[p + 1])) {
            p += 1;
        } else if (IsExponentLetter(t[p]) && p > begin && IsOperandChar(t[p - 1]) &&
                   p + 2 < t.size() && IsSign(t[p + 1]) && IsDigit(t[p + 2])) {
            p += 2;
        } else {
            break;
        }
    }
    return p;
}

// First operator ch at or after from: exponent signs do not count as "+" or "-".
size_t FindOperator(std::string_view t, char ch, size_t from) {
    for (size_t p = t.find(ch, from); p != npos; p = t.find(ch, p + 1)) {
        if (!IsExponentSign(t, p)) return p;
    }
    return npos;
}

// Last operator ch at position 2 or later (index 1 on).
size_t FindLastOperator(std::string_view t, char ch) {
    for (size_t p = t.rfind(ch); p != npos && p >= 1; p = p == 0 ? npos : t.rfind(ch, p - 1)) {
        if (!IsExponentSign(t, p)) return p;
    }
    return npos;
}

bool IsDoubleText(std::string_view t) {
    double d;
    return TryStrToDouble(t, d);
}

// A number with no blanks around it and a sign first: what a formula evaluates to.
bool IsSignedNumber(std::string_view t) {
    return t.size() >= 2 && IsSign(t[0]) && !IsBlankByte(t.back()) && IsDoubleText(t);
}

// The four sign rules, each until none is left, over one run of signs.
void FoldSignRun(std::string& run) {
    static constexpr const char* kRules[4][2] = {{"--", "+"}, {"++", "+"}, {"-+", "-"}, {"+-", "-"}};
    for (const auto& rule : kRules) {
        while (run.find(rule[0]) != npos) {
            std::string out;
            for (size_t p = 0; p < run.size();) {
                if (run.compare(p, 2, rule[0]) == 0) {
                    out += rule[1];
                    p += 2;
                } else {
                    out += run[p++];
                }
            }
            run.swap(out);
        }
    }
}

bool HasSignPair(std::string_view t) {
    for (size_t p = 1; p < t.size(); ++p) {
        if (IsSign(t[p]) && IsSign(t[p - 1])) return true;
    }
    return false;
}

// Folds the run of signs around index k when it holds a pair; leftover is set when the
// folded run still holds one. A run with a pair always gets shorter.
template <class Text>
bool FoldRunAround(Text& t, size_t k, bool& leftover) {
    if (k >= t.size() || !IsSign(t[k])) return false;
    size_t a = k;
    while (a > 0 && IsSign(t[a - 1])) --a;
    size_t b = k + 1;
    while (b < t.size() && IsSign(t[b])) ++b;
    if (b - a < 2) return false;
    std::string run = t.substr(a, b - a);
    FoldSignRun(run);
    if (run.size() > 1) leftover = true;
    t.replace(a, b - a, run);
    return true;
}

// Folds every run of signs in [from, to), a stretch no run crosses; returns its new end.
size_t FoldRunsIn(std::string& t, size_t from, size_t to, bool& acted, bool& leftover) {
    for (size_t p = from; p + 1 < to; ++p) {
        if (IsSign(t[p]) && IsSign(t[p + 1])) {
            const size_t before = t.size();
            FoldRunAround(t, p, leftover);
            to -= before - t.size();
            acted = true;
        }
    }
    return to;
}

// Removes the brackets of the right-most bracketed number whose "(" stands before limit;
// none stands at or after it. Reports where the number now stands.
bool UnwrapBefore(std::string& text, size_t limit, size_t& at, size_t& length) {
    // Only a ")" whose nearest bracket before it is "(" can close a bare number, so the groups
    // are visited by their "(" from the right, each ")" looked for before the next "(".
    size_t bound = std::min(text.find('(', limit), text.size());
    while (limit > 0) {
        const size_t open = text.rfind('(', limit - 1);
        if (open == npos) return false;
        const size_t close = std::string_view(text).substr(0, bound).find(')', open + 1);
        if (close != npos) {
            const std::string_view inside(text.data() + open + 1, close - open - 1);
            if (IsDoubleText(inside)) {
                std::string number = Trim(std::string(inside));
                if (!IsSign(number[0])) number = "+" + number;
                text.replace(open, close - open + 1, number);
                at = open;
                length = number.size();
                return true;
            }
        }
        bound = open;
        limit = open;
    }
    return false;
}

// A text with a gap where it was last edited: edits that walk from left to right, as the
// operations of a flat text do, move each byte once instead of the whole tail every time.
class GapText {
public:
    explicit GapText(std::string text) : back_(std::move(text)) {}

    size_t size() const { return front_.size() + back_.size() - backStart_; }
    char operator[](size_t i) const {
        return i < front_.size() ? front_[i] : back_[backStart_ + (i - front_.size())];
    }
    size_t find(char ch, size_t from) const {
        if (from < front_.size()) {
            const size_t p = front_.find(ch, from);
            if (p != npos) return p;
            from = front_.size();
        }
        const size_t p = back_.find(ch, backStart_ + (from - front_.size()));
        return p == npos ? npos : p - backStart_ + front_.size();
    }
    std::string substr(size_t pos, size_t len) const {
        std::string out;
        out.reserve(len);
        for (size_t i = pos; i < pos + len; ++i) out += (*this)[i];
        return out;
    }
    void replace(size_t pos, size_t len, const std::string& s) {
        MoveGap(pos);
        backStart_ += len;
        front_ += s;
    }
    std::string Take() {
        front_.append(back_, backStart_, npos);
        back_.clear();
        backStart_ = 0;
        return std::move(front_);
    }

private:
    void MoveGap(size_t pos) {
        if (pos > front_.size()) {
            const size_t k = pos - front_.size();
            front_.append(back_, backStart_, k);
            backStart_ += k;
        } else if (pos < front_.size()) {
            const size_t k = front_.size() - pos;
            if (backStart_ >= k) {
                backStart_ -= k;  // over bytes already taken out
                std::copy(front_.begin() + static_cast<ptrdiff_t>(pos), front_.end(),
                          back_.begin() + static_cast<ptrdiff_t>(backStart_));
            } else {
                back_ = front_.substr(pos) + back_.substr(backStart_);
                backStart_ = 0;
            }
            front_.resize(pos);
        }
    }

    std::string front_;
    std::string back_;  // the text after the gap starts at backStart_
    size_t backStart_ = 0;
};

// Where the next operation of a flat text stands, as NextOperatorChar and FindCharFrom from
// position 2 find it. No operation brings a "*" or "/" back, so the search remembers that one
// is gone, and the caller tells from where on (besides the first byte) one may still stand.
class OperatorSearch {
public:
    template <class Text>
    size_t Next(const Text& t, size_t from) {
        from = std::max<size_t>(from, 1);
        const size_t star = noStar_ ? npos : t[0] == '*' ? 0 : t.find('*', from);
        const size_t slash = noSlash_ ? npos : t[0] == '/' ? 0 : t.find('/', from);
        noStar_ = star == npos;
        noSlash_ = slash == npos;
        if (star != npos || slash != npos) return t.find(star < slash ? '*' : '/', size_t{1});
        for (size_t p = 1; p < t.size(); ++p) {
            if (IsSign(t[p]) && !IsExponentSign(t, p)) return p;
        }
        return t.find(' ', size_t{1});
    }

private:
    bool noStar_ = false;
    bool noSlash_ = false;
};

using Function = Extended (*)(Extended);
struct NamedFunction {
    std::string_view name;
    Function value;
};
// In this order: a longer name goes before the shorter ones found inside it.
const NamedFunction kFunctions[] = {
    {"arcsindeg", ArcSinDegreesExt},
    {"arcsinrad", [](Extended x) { return std::asin(x); }},
    {"arccosdeg", ArcCosDegreesExt},
    {"arccosrad", [](Extended x) { return std::acos(x); }},
    {"tanrad", [](Extended x) { return std::tan(x); }},
    {"tandeg", TanDegreesExt},
    {"sindeg", SinDegreesExt},
    {"sinrad", [](Extended x) { return std::sin(x); }},
    {"cosdeg", CosDegreesExt},
    {"cosrad", [](Extended x) { return std::cos(x); }},
    {"abs", [](Extended x) { return std::fabs(x); }},
    {"log", [](Extended x) { return std::log10(x); }},
};

// The bracket that closes the interval around the "," at comma, searched forward or back:
// brackets of either kind between count for depth. npos when there is none.
size_t IntervalBracket(const std::string& text, size_t comma, bool forward) {
    size_t depth = 1;
    for (size_t p = comma; forward ? p + 1 < text.size() : p > 0;) {
        p = forward ? p + 1 : p - 1;
        const char c = text[p];
        const bool opening = c == '(' || c == '[';
        const bool closing = c == ')' || c == ']';
        if (forward ? opening : closing) {
            ++depth;
        } else if ((forward ? closing : opening) && --depth == 0) {
            return p;
        }
    }
    return npos;
}

constexpr const char* kLowestBound = "-2147483647";
constexpr const char* kHighestBound = "2147483647";

}  // namespace

bool IsNumberText(const std::string& text) { return IsDoubleText(text); }

int32_t FindCharFrom(char ch, const std::string& text, int32_t start, bool forward) {
    const auto n = static_cast<int64_t>(text.size());
    size_t pos;
    if (forward) {
        const int64_t from = start < 1 ? 1 : start;
        if (from > n) return 0;
        pos = text.find(ch, static_cast<size_t>(from - 1));
    } else {
        if (start < 1 || n == 0) return 0;
        const int64_t from = start > n ? n : start;
        pos = text.rfind(ch, static_cast<size_t>(from - 1));
    }
    if (pos == npos || pos >= static_cast<size_t>(INT32_MAX)) return 0;
    return static_cast<int32_t>(pos + 1);
}

void NormaliseSignPairs(std::string& text) {
    // Every rule works inside one run of signs, so each run is folded on its own.
    size_t p = 0;
    while (p + 1 < text.size() && !(IsSign(text[p]) && IsSign(text[p + 1]))) ++p;
    if (p + 1 >= text.size()) return;
    std::string out(text, 0, p);
    while (p < text.size()) {
        if (!IsSign(text[p])) {
            out += text[p++];
            continue;
        }
        size_t end = p;
        while (end < text.size() && IsSign(text[end])) ++end;
        std::string run(text, p, end - p);
        if (run.size() > 1) FoldSignRun(run);
        out += run;
        p = end;
    }
    text.swap(out);
}

void UnwrapNumbersInParentheses(std::string& text) {
    size_t at = 0;
    size_t length = 0;
    UnwrapBefore(text, text.size(), at, length);
}

char NextOperatorChar(const std::string& text) {
    const size_t star = text.find('*');
    const size_t slash = text.find('/');
    if (star != npos || slash != npos) return star < slash ? '*' : '/';
    const size_t plus = FindOperator(text, '+', 1);
    const size_t minus = FindOperator(text, '-', 1);
    if (plus == npos && minus == npos) return ' ';
    return plus < minus ? '+' : '-';
}

bool EvaluateBinaryOperation(std::string& text) {
    std::string t = text;
    while (!IsDoubleText(t)) {
        size_t b = npos;
        for (char op : {'*', '/', '+', '-'}) {
            b = FindLastOperator(t, op);
            if (b != npos) break;
        }
        if (b == npos) return false;
        const std::string_view all(t);
        Extended left;
        Extended right;
        if (!TryStrToFloat(all.substr(0, b), left) || !TryStrToFloat(all.substr(b + 1), right)) {
            return false;
        }
        Extended v;
        switch (t[b]) {
            case '*': v = left * right; break;
            case '/': v = left / right; break;
            case '+': v = left + right; break;
            default: v = left - right; break;
        }
        if (!std::isfinite(v)) return false;  // division by zero, overflow
        t = FloatToSignedStr(v);
    }
    text.swap(t);
    return true;
}

bool ApplyNamedFunctions(std::string& text) {
    std::string t = text;
    for (const NamedFunction& f : kFunctions) {
        size_t pos = t.find(f.name);
        if (pos == npos) continue;
        // A value holds no lower-case letter, so no name can appear inside or across it: the
        // next call lies after the one replaced.
        std::string out;
        size_t copied = 0;
        while (pos != npos) {
            const size_t argBegin = pos + f.name.size();
            const std::string_view rest = std::string_view(t).substr(argBegin);
            const std::string_view arg = rest.substr(0, NumberPrefixLength(rest));
            Extended x;
            if (arg.empty() || !IsDoubleText(arg) || !TryStrToFloat(arg, x)) return false;
            const Extended v = f.value(x);
            if (!std::isfinite(v)) return false;  // outside the function's domain
            out.append(t, copied, pos - copied);
            out += FloatToStr(v);
            copied = argBegin + arg.size();
            pos = t.find(f.name, copied);
        }
        out.append(t, copied, npos);
        t.swap(out);
    }
    text.swap(t);
    return true;
}

bool EvaluateFlatExpression(std::string& text) {
    std::string plain = text;
    if (!ApplyNamedFunctions(plain)) return false;
    // A function value may bring a sign next to another: 1-sindeg-30 is 1--0.5.
    NormaliseSignPairs(plain);
    // With no sign pair left, an operation can only form one with its result's sign, so
    // folding looks there alone; a pair that one fold does not settle (-+- gives --) sends
    // the evaluation the long way, over the whole text.
    bool pairsLeft = HasSignPair(plain);
    GapText t(std::move(plain));
    OperatorSearch search;
    size_t from = 0;  // no "*" or "/" between the first byte and this one
    for (size_t i = search.Next(t, from); i != npos; i = search.Next(t, from)) {
        size_t l = i - 1;
        while (l > 0 && IsLeftOperandByte(t, l)) --l;
        size_t r = i + 1;
        if (r < t.size() && (IsSign(t[r]) || t[r] == '*' || t[r] == '/')) ++r;
        r = SkipOperand(t, r);
        const std::string original = t.substr(l, r - l);
        std::string operation = original;
        if (!EvaluateBinaryOperation(operation)) return false;
        bool changed = operation != original;
        if (pairsLeft) {
            std::string whole = t.Take();
            const std::string before = whole;
            whole.replace(l, r - l, operation);
            NormaliseSignPairs(whole);
            pairsLeft = HasSignPair(whole);
            changed = whole != before;
            t = GapText(std::move(whole));
            from = 0;
        } else {
            // the operation was the first "*" or "/", and its value holds none
            t.replace(l, r - l, operation);
            if (FoldRunAround(t, l, pairsLeft)) changed = true;
            from = l;
        }
        if (!changed) return false;
    }
    text = t.Take();
    return true;
}

bool RewriteIntervalsAsMidpoints(std::string& text) {
    for (size_t comma = text.find(','); comma != npos; comma = text.find(',', 0)) {
        const size_t open = IntervalBracket(text, comma, false);
        const size_t close = IntervalBracket(text, comma, true);
        if (open == npos || close == npos) return false;
        std::string lower(text, open + 1, comma - open - 1);
        std::string upper(text, comma + 1, close - comma - 1);
        if (lower.empty()) lower = kLowestBound;
        if (upper.empty()) upper = kHighestBound;
        const std::string midpoint = "((" + lower + "+" + upper + ")/2)";
        if (text.size() - (close - open + 1) + midpoint.size() > MaxExpressionLength) return false;
        text.replace(open, close - open + 1, midpoint);
    }
    return true;
}

bool ReduceParentheses(std::string& text) {
    UnwrapNumbersInParentheses(text);
    NormaliseSignPairs(text);
    bool pairsLeft = HasSignPair(text);
    text = "(" + text + ")";
    // Each pass touches the text only at its group and where a number loses its brackets, and
    // looks only there: no ")" stands before hint, and in the last settled bytes no "("
    // opens a bracketed number (counted from the end, so that edits before them keep it).
    size_t hint = 0;
    size_t settled = 0;
    std::string start;
    for (size_t close = text.find(')'); close != npos; close = text.find(')', hint)) {
        if (pairsLeft) start = text;
        const size_t open = close == 0 ? npos : text.rfind('(', close - 1);
        if (open == npos) return false;
        const std::string group(text, open + 1, close - open - 1);
        std::string value = group;
        if (!EvaluateFlatExpression(value)) return false;
        text.replace(open + 1, group.size(), value);
        settled = std::min(settled, text.size() - open - 1);
        size_t at = npos;
        size_t length = 0;
        const bool unwrapped = UnwrapBefore(text, text.size() - settled, at, length);
        settled = unwrapped ? text.size() - (at + length) : text.size();
        // The group's ")" is the first one, so a number that lost its brackets is the group
        // itself or stands after it.
        const bool groupUnwrapped = unwrapped && at == open;
        hint = groupUnwrapped && open > 0 ? open - 1 : open;
        bool changed = unwrapped;
        if (pairsLeft) {
            NormaliseSignPairs(text);
            pairsLeft = HasSignPair(text);
            changed = text != start;
            hint = 0;
            settled = 0;
        } else {
            // Sign pairs can only have formed in front of the unwrapped number and inside the
            // group; the place further right is folded first so that the other keeps its place.
            if (unwrapped) FoldRunAround(text, at, pairsLeft);
            if (!groupUnwrapped) {
                bool acted = false;
                const size_t end = FoldRunsIn(text, open + 1, open + 1 + value.size(), acted, pairsLeft);
                if (acted) settled = std::min(settled, text.size() - open - 1);
                if (!unwrapped) changed = text.compare(open + 1, end - open - 1, group) != 0;
            }
        }
        if (!changed) return false;
    }
    // An unbalanced "(" leaves a bracket in front of the number.
    return IsSignedNumber(text);
}

bool EvaluateExpression(std::string& text) {
    if (text.empty() || text.size() > MaxExpressionLength) return false;
    return RewriteIntervalsAsMidpoints(text) && ReduceParentheses(text);
}

// --- intervals ----------------------------------------------------------------------------

namespace {

// The two bound texts of "(a,b)"-shaped text; false for another shape.
bool SplitInterval(const std::string& text, std::string& lower, std::string& upper) {
    if (text.size() < 3) return false;
    if (text.front() != '(' && text.front() != '[') return false;
    if (text.back() != ')' && text.back() != ']') return false;
    const size_t comma = text.find(',', 1);
    if (comma == npos || comma >= text.size() - 1) return false;
    lower = text.substr(1, comma - 1);
    upper = text.substr(comma + 1, text.size() - comma - 2);
    if (lower.empty()) lower = kLowestBound;
    if (upper.empty()) upper = kHighestBound;
    return true;
}

}  // namespace

bool IsIntervalText(const std::string& text, bool /*flag*/) {
    if (text.size() < 4) return false;
    const size_t comma = text.find(',');
    return comma != npos && comma >= 1 && comma < text.size() - 1 &&
           (text.front() == '(' || text.front() == '[') &&
           (text.back() == ')' || text.back() == ']');
}

bool ValueInInterval(const std::string& text, double x) {
    std::string lowerText;
    std::string upperText;
    Extended lower;
    Extended upper;
    if (!SplitInterval(text, lowerText, upperText) || !TryStrToFloat(lowerText, lower) ||
        !TryStrToFloat(upperText, upper)) {
        return false;
    }
    const Extended v = x;
    return (v == lower && text.front() == '[') || (v == upper && text.back() == ']') ||
           (lower < v && v < upper);
}

std::string IntervalMidpointText(const std::string& text) {
    std::string lowerText;
    std::string upperText;
    int32_t lower;
    int32_t upper;
    if (!SplitInterval(text, lowerText, upperText) || !TryStrToInt(lowerText, lower) ||
        !TryStrToInt(upperText, upper)) {
        return "";
    }
    const double midpoint = lower * 0.5 + upper * 0.5;
    return FloatToStr(midpoint);
}

// --- references and blocks ----------------------------------------------------------------

std::string FirstVariableName(const std::string& text) {
    size_t latest = text.find('[');
    if (latest == npos) return "";
    bool comma = false;
    for (size_t p = latest + 1; p < text.size(); ++p) {
        const char c = text[p];
        if (c == '[') {
            latest = p;
            comma = false;
        } else if (c == ',') {
            comma = true;
        } else if (c == ']' && !comma && p > latest + 1) {
            return text.substr(latest + 1, p - latest - 1);
        }
    }
    return "";
}

std::string BracketedValue(const std::string& value) {
    const size_t skip = !value.empty() && (value[0] == '~' || value[0] == '=') ? 1 : 0;
    std::string bracketed(1, '(');
    bracketed.append(value, skip, npos);
    bracketed += ')';
    return bracketed;
}

size_t SubstituteVariable(const std::string& name, const std::string& value, std::string& text) {
    const std::string reference = "[" + name + "]";
    const size_t pos = text.find(reference);
    if (pos == npos) return npos;
    text.replace(pos, reference.size(), BracketedValue(value));
    return pos;
}

std::string ExtractBetweenDelimiters(const std::string& text, const std::string& open,
                                     const std::string& close, bool caseSensitive) {
    // An empty delimiter would match everywhere without moving on.
    if (open.empty() || close.empty()) return "";
    const std::string t = caseSensitive ? text : UpperCase(text);
    const std::string o = caseSensitive ? open : UpperCase(open);
    const std::string c = caseSensitive ? close : UpperCase(close);
    const size_t first = t.find(o);
    if (first == npos) return "";
    size_t g = first + o.size();
    int64_t depth = 1;
    // The next delimiters at or after g; a position found before stays valid while g has not
    // passed it, which keeps the walk linear.
    size_t nextOpen = t.find(o, g);
    size_t nextClose = t.find(c, g);
    while (depth > 0) {
        if (nextOpen != npos && nextOpen < g) nextOpen = t.find(o, g);
        if (nextClose != npos && nextClose < g) nextClose = t.find(c, g);
        if (nextOpen == nextClose) {
            if (nextOpen == npos) return "";
            --depth;  // the two delimiters are the same text
            g = nextOpen + o.size();
        } else if (nextOpen != npos && nextClose != npos && nextClose > nextOpen) {
            ++depth;
            g = nextOpen + o.size();
        } else {
            if (nextClose == npos) return "";
            --depth;
            g = nextClose + c.size();
        }
    }
    return text.substr(first, g - first);
}
