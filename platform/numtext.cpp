/*
 * Reads and writes floating-point text. Reading scans the sign, the mantissa span and the
 * exponent. It then either multiplies or divides one exact integer by one exact power of ten, or
 * builds the exact value with BigNat and SmallQuotient and rounds it once, half to even, in
 * RoundToTarget for the Extended or double format. Writing splits the value into a 64-bit
 * significand and a binary exponent and scales it by a power of ten into an integer of about 17
 * digits. FormatGeneral then rounds those digits to 15 and picks fixed or E notation.
 */
#include "platform/numtext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/classes.h"

namespace {

using UInt128 = unsigned __int128;

// Every byte up to space counts as a blank around the number, control characters included.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Number of significant bits, 0 for zero; e.g. 2^64 has 65.
int BitLength128(UInt128 v) {
    const auto hi = static_cast<uint64_t>(v >> 64);
    if (hi != 0) return 128 - __builtin_clzll(hi);
    const auto lo = static_cast<uint64_t>(v);
    return lo == 0 ? 0 : 64 - __builtin_clzll(lo);
}

// 5^0 to 5^13; 5^13 is the largest power of five that fits 32 bits, so MulPow5 multiplies in steps
// of 13.
constexpr uint32_t kPow5Small[14] = {1,        5,         25,        125,      625,
                                     3125,     15625,     78125,     390625,   1953125,
                                     9765625,  48828125,  244140625, 1220703125};

// A natural number of any size, little-endian 32-bit limbs without high zero limbs. Only
// what exact decimal conversion needs.
class BigNat {
public:
    explicit BigNat(uint64_t v = 0) {
        while (v != 0) {
            limbs_.push_back(static_cast<uint32_t>(v));
            v >>= 32;
        }
    }

    bool IsZero() const { return limbs_.empty(); }

    size_t BitLength() const {
        if (limbs_.empty()) return 0;
        // Relies on the top limb being non-zero, which Trim and the constructor keep.
        return 32 * (limbs_.size() - 1) + (32 - __builtin_clz(limbs_.back()));
    }

    // this = this * m + a
    void MulAdd(uint32_t m, uint32_t a) {
        // The addend starts out as the carry, so on an empty number a non-zero a becomes the only
        // limb.
        uint64_t carry = a;
        for (uint32_t& x : limbs_) {
            const uint64_t t = uint64_t{x} * m + carry;
            x = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        if (carry != 0) limbs_.push_back(static_cast<uint32_t>(carry));
    }

    void MulPow5(uint64_t k) {
        // E.g. k = 30 takes two multiplications by 5^13 and then one by 5^4.
        for (; k >= 13; k -= 13) MulAdd(kPow5Small[13], 0);
        if (k != 0) MulAdd(kPow5Small[k], 0);
    }

    // this = this / d; returns the remainder.
    uint32_t DivSmall(uint32_t d) {
        uint64_t rem = 0;
        for (size_t i = limbs_.size(); i-- > 0;) {
            const uint64_t cur = (rem << 32) | limbs_[i];
            limbs_[i] = static_cast<uint32_t>(cur / d);
            rem = cur % d;
        }
        Trim();
        return static_cast<uint32_t>(rem);
    }

    void ShiftLeft(size_t bits) {
        // Shifts bits within limbs first, carrying top bits into the next limb, then inserts whole
        // zero limbs at the bottom; zero stays zero.
        if (limbs_.empty() || bits == 0) return;
        const size_t words = bits / 32;
        const unsigned rest = bits % 32;
        if (rest != 0) {
            uint32_t carry = 0;
            for (uint32_t& x : limbs_) {
                // rest is 1 to 31 here, so 32 - rest is a valid shift count.
                const uint32_t next = x >> (32 - rest);
                x = (x << rest) | carry;
                carry = next;
            }
            if (carry != 0) limbs_.push_back(carry);
        }
        limbs_.insert(limbs_.begin(), words, 0u);
    }

    void ShiftRight1() {
        for (size_t i = 0; i < limbs_.size(); ++i) {
            // Each limb takes the lowest bit of the limb above it as its own top bit.
            const uint32_t high = i + 1 < limbs_.size() ? limbs_[i + 1] << 31 : 0;
            limbs_[i] = (limbs_[i] >> 1) | high;
        }
        Trim();
    }

    int Compare(const BigNat& o) const {
        // Limb counts decide first, which is valid only because both numbers are trimmed.
        if (limbs_.size() != o.limbs_.size()) return limbs_.size() < o.limbs_.size() ? -1 : 1;
        for (size_t i = limbs_.size(); i-- > 0;) {
            if (limbs_[i] != o.limbs_[i]) return limbs_[i] < o.limbs_[i] ? -1 : 1;
        }
        return 0;
    }

    // this = this - o, for this >= o.
    void Subtract(const BigNat& o) {
        int64_t borrow = 0;
        for (size_t i = 0; i < limbs_.size(); ++i) {
            // Limbs of o beyond this number's length are never read; the precondition this >= o
            // means they are zero.
            int64_t t = int64_t{limbs_[i]} - borrow - (i < o.limbs_.size() ? int64_t{o.limbs_[i]} : 0);
            borrow = t < 0 ? 1 : 0;
            if (t < 0) t += int64_t{1} << 32;
            limbs_[i] = static_cast<uint32_t>(t);
        }
        Trim();
    }

    bool Bit(size_t i) const {
        const size_t w = i / 32;
        return w < limbs_.size() && ((limbs_[w] >> (i % 32)) & 1u) != 0;
    }

    bool AnyBitBelow(size_t i) const {
        // Checks whole limbs below bit i first, then the low i % 32 bits of the limb that holds
        // bit i; e.g. i = 40 checks limb 0 and the low 8 bits of limb 1.
        const size_t w = std::min(i / 32, limbs_.size());
        for (size_t k = 0; k < w; ++k) {
            if (limbs_[k] != 0) return true;
        }
        return w < limbs_.size() && (i % 32) != 0 && (limbs_[w] & ((1u << (i % 32)) - 1)) != 0;
    }

    // Bits from .. from+count-1 as a number, count at most 128.
    UInt128 Bits(size_t from, int count) const {
        UInt128 v = 0;
        // Takes the highest bit first, so bit from + count - 1 becomes the top bit of the result;
        // bits past the top limb read as zero.
        for (int k = count; k-- > 0;) v = (v << 1) | (Bit(from + k) ? 1 : 0);
        return v;
    }

private:
    void Trim() {
        while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
    }

    std::vector<uint32_t> limbs_;
};

// floor(num / den) for a quotient below 2^127, one bit at a time; remainderNonZero tells
// whether the division was inexact. Both arguments are used up.
UInt128 SmallQuotient(BigNat& num, BigNat& den, bool& remainderNonZero) {
    UInt128 q = 0;
    const auto numBits = static_cast<int64_t>(num.BitLength());
    const auto denBits = static_cast<int64_t>(den.BitLength());
    if (numBits >= denBits) {
        // Aligns den's top bit with num's. The quotient then has at most shift + 1 bits, which
        // restoring division sets from bit shift down to bit 0.
        const auto shift = static_cast<int>(numBits - denBits);
        den.ShiftLeft(static_cast<size_t>(shift));
        for (int j = shift; j >= 0; --j) {
            if (num.Compare(den) >= 0) {
                num.Subtract(den);
                q |= UInt128{1} << j;
            }
            den.ShiftRight1();
        }
    }
    // num now holds the remainder, or the whole numerator when it was shorter than den.
    remainderNonZero = !num.IsZero();
    return q;
}

// --- reading --------------------------------------------------------------------------

constexpr int64_t kExponentLimit = 1000000000000;  // far past every range; saturates there
// A halfway point between two neighbouring long doubles has fewer significant digits than
// this, so digits past it only ever matter as "something non-zero follows".
constexpr size_t kMaxSignificantDigits = 11600;

struct NumberForm {
    bool negative = false;
    size_t mantissaBegin = 0;
    size_t mantissaEnd = 0;
    int64_t exponent = 0;
};

// Returns how far the number reaches from the start of s, blanks around it included, or 0 when no
// digit comes before the first other character. An exponent needs a digit: "1e" and "1e+" stop
// before the "e", so the whole-text check in ReadNumber fails.
size_t ScanNumber(std::string_view s, NumberForm& form) {
    const size_t n = s.size();
    size_t p = 0;
    while (p < n && IsBlank(s[p])) ++p;
    if (p < n && (s[p] == '+' || s[p] == '-')) {
        form.negative = s[p] == '-';
        ++p;
    }
    form.mantissaBegin = p;
    size_t digits = 0;
    bool point = false;
    // At most one point, anywhere among the digits: "5.", ".5" and "5" all count, while "." alone
    // has no digit.
    while (p < n) {
        if (IsDigit(s[p])) {
            ++digits;
        } else if (s[p] == '.' && !point) {
            point = true;
        } else {
            break;
        }
        ++p;
    }
    if (digits == 0) return 0;
    form.mantissaEnd = p;
    if (p < n && (s[p] == 'E' || s[p] == 'e')) {
        size_t q = p + 1;
        bool negativeExponent = false;
        if (q < n && (s[q] == '+' || s[q] == '-')) {
            negativeExponent = s[q] == '-';
            ++q;
        }
        if (q < n && IsDigit(s[q])) {
            int64_t e = 0;
            for (; q < n && IsDigit(s[q]); ++q) {
                // Once e reaches the limit, further digits are skipped, so a huge exponent
                // saturates and cannot overflow.
                if (e < kExponentLimit) e = e * 10 + (s[q] - '0');
            }
            form.exponent = negativeExponent ? -e : e;
            p = q;
        }
    }
    while (p < n && IsBlank(s[p])) ++p;
    return p;
}

struct TargetFormat {
    int precision;       // significand bits
    int64_t minLsb;      // exponent of the smallest denormal
    int64_t maxExp;      // every finite value is below 2 to this
    int64_t overflowDecimal;   // a value of 10^this or more overflows
    int64_t zeroDecimal;       // a value below 10^this rounds to zero
    int fastDigits;      // digits and powers of ten held exactly, for one correctly rounded
    int fastPower;       // multiplication or division
};
// For Extended: 19 digits stay below 2^64, and 10^27 = 2^27 * 5^27 with 5^27 below 2^64, so both
// are exact in 64 bits.
constexpr TargetFormat kExtendedFormat{64, -16445, 16384, 4933, -4951, 19, 27};
// For double: 15 digits and 5^22 both fit in 53 bits.
constexpr TargetFormat kDoubleFormat{53, -1074, 1024, 309, -324, 15, 22};

template <class T>
bool RoundToTarget(UInt128 q, bool sticky, int64_t lsbExp, const TargetFormat& fmt, T& out) {
    const int len = BitLength128(q);
    // drop is the number of low bits to remove: enough to leave precision bits, or more in the
    // denormal range, so that the last kept bit sits at minLsb.
    const int64_t drop = std::max<int64_t>(len - fmt.precision, fmt.minLsb - lsbExp);
    UInt128 mant = q;
    int64_t exp = lsbExp;
    // Even the rounding bit lies below minLsb, so the value is under half the smallest denormal
    // and becomes zero.
    if (drop > len) {
        mant = 0;
    } else if (drop > 0) {
        mant = q >> drop;
        const bool half = ((q >> (drop - 1)) & 1) != 0;
        const bool rest = sticky || (drop >= 2 && (q & ((UInt128{1} << (drop - 1)) - 1)) != 0);
        // Rounds half to even: up when the first dropped bit is set and either a lower bit, the
        // sticky flag or the kept low bit is set. E.g. q = 0b1011 with drop 2 gives mant 0b10,
        // half set, rest set, so mant becomes 0b11.
        if (half && (rest || (mant & 1) != 0)) ++mant;
        exp += drop;
        // A carry such as 0b111 + 1 can grow mant to precision + 1 bits; its low bit is then zero,
        // so one more shift loses nothing.
        if (BitLength128(mant) > fmt.precision) {
            mant >>= 1;
            ++exp;
        }
    }
    if (mant == 0) {
        // Zero is returned unsigned; the caller applies the sign.
        out = 0;
        return true;
    }
    // Overflow: the rounded value reaches 2^maxExp.
    if (BitLength128(mant) + exp > fmt.maxExp) return false;
    out = std::ldexp(static_cast<T>(static_cast<uint64_t>(mant)), static_cast<int>(exp));
    return true;
}

// value = digits * 10^exp10, digits without leading zeros, exactly rounded.
template <class T>
bool ConvertExact(const std::string& digits, int64_t exp10, const TargetFormat& fmt, T& out) {
    BigNat d;
    // Folds nine digits at a time, since 10^9 fits 32 bits: "1234567890123" becomes 123456789 *
    // 10^4 + 123.
    for (size_t i = 0; i < digits.size(); i += 9) {
        const size_t len = std::min<size_t>(9, digits.size() - i);
        uint32_t chunk = 0;
        uint32_t scale = 1;
        for (size_t k = 0; k < len; ++k) {
            chunk = chunk * 10 + static_cast<uint32_t>(digits[i + k] - '0');
            scale *= 10;
        }
        d.MulAdd(scale, chunk);
    }
    // Keeps precision + 3 bits plus a sticky flag, so RoundToTarget sees the rounding bit and
    // whether anything non-zero follows it.
    const int guard = fmt.precision + 3;
    if (exp10 >= 0) {
        // 10^e = 5^e * 2^e: only the power of five is multiplied in, and the power of two goes
        // into the exponent passed on.
        d.MulPow5(static_cast<uint64_t>(exp10));
        const size_t len = d.BitLength();
        // Keeps the top guard bits and folds every bit below them into the sticky flag.
        const size_t shift = len > static_cast<size_t>(guard) ? len - guard : 0;
        return RoundToTarget(d.Bits(shift, guard + 1), d.AnyBitBelow(shift),
                             exp10 + static_cast<int64_t>(shift), fmt, out);
    }
    const auto k = static_cast<uint64_t>(-exp10);
    BigNat den(1);
    den.MulPow5(k);
    // value = d / 5^k * 2^-k. Scaling d or den by 2^shift brings the quotient to about guard bits,
    // and -shift goes back into the exponent.
    const int64_t shift = static_cast<int64_t>(den.BitLength()) -
                          static_cast<int64_t>(d.BitLength()) + guard;
    if (shift >= 0) {
        d.ShiftLeft(static_cast<size_t>(shift));
    } else {
        den.ShiftLeft(static_cast<size_t>(-shift));
    }
    // The quotient has guard or guard + 1 bits.
    bool inexact = false;
    const UInt128 q = SmallQuotient(d, den, inexact);
    return RoundToTarget(q, inexact, -shift - static_cast<int64_t>(k), fmt, out);
}

template <class T>
bool ReadNumber(std::string_view s, const TargetFormat& fmt, T& value) {
    NumberForm form;
    // The whole text must be one number, with blanks around it allowed; "" and "1.5x" fail.
    if (s.empty() || ScanNumber(s, form) != s.size()) return false;
    // Digits without the point: the value is their integer times 10^(exponent - fraction).
    size_t first = std::string_view::npos;
    size_t last = 0;
    int64_t significant = 0;
    int64_t afterLast = 0;  // digits behind the last non-zero one
    int64_t fractionDigits = 0;
    bool inFraction = false;
    // E.g. "120.50": significant ends at 5, afterLast at 1 and fractionDigits at 2, so the digits
    // become 1205 and exp10 = 0 - 2 + 1 = -1.
    for (size_t p = form.mantissaBegin; p < form.mantissaEnd; ++p) {
        const char c = s[p];
        if (c == '.') {
            inFraction = true;
            continue;
        }
        if (inFraction) ++fractionDigits;
        if (first != std::string_view::npos) ++significant;
        if (c != '0') {
            if (first == std::string_view::npos) {
                first = p;
                significant = 1;
            }
            last = p;
            afterLast = 0;
        } else {
            ++afterLast;
        }
    }
    if (first == std::string_view::npos) {
        // All digits are zero: the result is a signed zero whatever the exponent, so "-0e999999"
        // gives -0.
        value = form.negative ? -T{0} : T{0};
        return true;
    }
    significant -= afterLast;
    int64_t exp10 = form.exponent - fractionDigits + afterLast;
    const int64_t magnitude = significant + exp10;  // value lies in [10^(m-1), 10^m)
    // Far too large, so false. Values just under this bound still go on to RoundToTarget, which
    // rejects those above the format's largest finite value.
    if (magnitude - 1 >= fmt.overflowDecimal) return false;
    const bool zero = magnitude <= fmt.zeroDecimal;  // below half the smallest step
    T v = 0;
    // The digits form an exact uint64 and the power of ten is exact in T, so the single
    // multiplication or division gives the correctly rounded result.
    if (!zero && significant <= fmt.fastDigits && exp10 >= -fmt.fastPower &&
        exp10 <= fmt.fastPower) {
        uint64_t d = 0;
        for (size_t p = first; p <= last; ++p) {
            if (s[p] != '.') d = d * 10 + static_cast<uint64_t>(s[p] - '0');
        }
        T scale = 1;
        for (int64_t i = 0; i < (exp10 < 0 ? -exp10 : exp10); ++i) scale *= 10;  // exact
        v = exp10 < 0 ? static_cast<T>(d) / scale : static_cast<T>(d) * scale;
    } else if (!zero) {
        std::string digits;
        digits.reserve(static_cast<size_t>(std::min<int64_t>(significant, kMaxSignificantDigits + 1)));
        // Copies at most kMaxSignificantDigits digits; the check below detects a cut.
        for (size_t p = first; p <= last && digits.size() < kMaxSignificantDigits; ++p) {
            if (s[p] != '.') digits.push_back(s[p]);
        }
        if (static_cast<int64_t>(digits.size()) < significant) {
            // Stand-in for the dropped tail, which holds a non-zero digit (the last one).
            exp10 += significant - static_cast<int64_t>(digits.size()) - 1;
            digits.push_back('1');
        }
        if (!ConvertExact(digits, exp10, fmt, v)) return false;
    }
    // The sign comes last, so negative text that underflows gives -0.
    value = form.negative ? -v : v;
    return true;
}

// --- writing ---------------------------------------------------------------------------

std::string UInt128ToDecimal(UInt128 v) {
    char buf[48];
    constexpr uint64_t kTen19 = 10000000000000000000ull;
    if (v <= UINT64_MAX) {
        const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<uint64_t>(v));
        return std::string(buf, res.ptr);
    }
    // Above 64 bits, splits at 10^19 and pads the low part to exactly 19 digits, so 10^19 + 5
    // prints as 1, eighteen zeros and 5.
    const auto hi = static_cast<uint64_t>(v / kTen19);
    const auto lo = static_cast<uint64_t>(v % kTen19);
    auto res = std::to_chars(buf, buf + sizeof buf, hi);
    std::string out(buf, res.ptr);
    res = std::to_chars(buf, buf + sizeof buf, lo);
    out.append(19 - static_cast<size_t>(res.ptr - buf), '0');
    out.append(buf, res.ptr);
    return out;
}

// digits: the exact decimal digits of the magnitude, first one non-zero; exp10: the decimal
// exponent of the first digit.
std::string FormatGeneral(bool negative, std::string digits, int64_t exp10) {
    constexpr size_t kPrecision = 15;
    // Rounds half up to 15 significant digits, looking at the 16th digit only. A carry through all
    // nines gives "1" with a higher exponent: sixteen nines at exp10 14 become "1" at 15 and print
    // as "1E15".
    if (digits.size() > kPrecision) {
        const bool up = digits[kPrecision] >= '5';
        digits.resize(kPrecision);
        if (up) {
            size_t i = kPrecision;
            while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
            if (i == 0) {
                digits.assign(1, '1');
                ++exp10;
            } else {
                ++digits[i - 1];
            }
        }
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string out = negative ? "-" : "";
    // Fixed notation for exponents -5 to 14: digits "12345" give "0.0012345" at -3, "123.45" at 2
    // and "12345000" at 7. Any other exponent uses E notation, e.g. "1.2345E20" at 20.
    if (exp10 >= -5 && exp10 <= 14) {
        if (exp10 < 0) {
            out += "0.";
            out.append(static_cast<size_t>(-exp10 - 1), '0');
            out += digits;
        } else {
            const auto intLen = static_cast<size_t>(exp10 + 1);
            if (digits.size() <= intLen) {
                out += digits;
                out.append(intLen - digits.size(), '0');
            } else {
                out.append(digits, 0, intLen);
                out += '.';
                out.append(digits, intLen, std::string::npos);
            }
        }
    } else {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1, std::string::npos);
        }
        out += 'E';
        out += std::to_string(exp10);
    }
    return out;
}

}  // namespace

// Length of the leading number with its surrounding blanks, or 0; unlike TryStrToFloat, other text
// may follow it.
size_t NumberPrefixLength(std::string_view text) {
    NumberForm form;
    return ScanNumber(text, form);
}

// Also true for underflow, which gives a signed zero; false for overflow and for malformed text.
bool TryStrToFloat(std::string_view text, Extended& value) {
    return ReadNumber(text, kExtendedFormat, value);
}

bool TryStrToDouble(std::string_view text, double& value) {
    return ReadNumber(text, kDoubleFormat, value);
}

Extended StrToFloat(std::string_view text) {
    Extended v;
    // Fails on exactly the texts TryStrToFloat rejects, overflow included.
    if (!TryStrToFloat(text, v)) {
        throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
    }
    return v;
}

std::string FloatToStr(Extended value) {
    if (std::isnan(value)) return "Nan";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    // -0 compares equal to 0, so it also prints as "0".
    if (value == 0) return "0";
    const bool negative = std::signbit(value);
    int e = 0;
    const Extended fraction = std::frexp(std::fabs(value), &e);
    // value = m * 2^e2 exactly, and lies in [2^(e-1), 2^e)
    const auto m = static_cast<uint64_t>(std::ldexp(fraction, 64));
    const int64_t e2 = int64_t{e} - 64;
    // d := floor(value * 10^s), with s chosen so that d has 16 to 19 digits; its digits are
    // the leading digits of the value.
    const auto estimate = static_cast<int64_t>(
        std::floor(static_cast<Extended>(e - 1) * 0.301029995663981195214L));
    // E.g. 1.0: e = 1, estimate 0, s = 16, and d = 10^16 has 17 digits, so exp10 = 17 - 1 - 16 = 0
    // and the text is "1".
    const int64_t s = 16 - estimate;
    UInt128 d = 0;
    if (s >= 0) {
        // value * 10^s = m * 5^s * 2^(e2 + s), and e2 + s < 0 since d < 2^64
        const auto drop = static_cast<size_t>(-(e2 + s));
        // m is below 2^64 and 5^27 below 2^63, so the product fits 128 bits; a larger s goes
        // through BigNat.
        if (s <= 27) {
            UInt128 p = m;
            for (int64_t i = 0; i < s; ++i) p *= 5;
            d = drop >= 128 ? 0 : p >> drop;
        } else {
            BigNat p(m);
            p.MulPow5(static_cast<uint64_t>(s));
            // Takes 127 bits from bit drop upward, i.e. floor(m * 5^s / 2^drop).
            d = p.Bits(drop, 127);
        }
    } else {
        // value / 10^t = m * 2^(e2 - t) / 5^t
        const auto t = static_cast<uint64_t>(-s);
        BigNat num(m);
        BigNat den(1);
        den.MulPow5(t);
        const int64_t shift = e2 - static_cast<int64_t>(t);
        if (shift >= 0) {
            num.ShiftLeft(static_cast<size_t>(shift));
        } else {
            den.ShiftLeft(static_cast<size_t>(-shift));
        }
        bool inexact = false;
        // d is the floor of the quotient, as on the other branches.
        d = SmallQuotient(num, den, inexact);
    }
    std::string digits = UInt128ToDecimal(d);
    const int64_t exp10 = static_cast<int64_t>(digits.size()) - 1 - s;
    return FormatGeneral(negative, std::move(digits), exp10);
}

std::string FloatToSignedStr(Extended value) {
    std::string s = FloatToStr(value);
    // Adds "+" unless the text already starts with a sign: "+Inf" and "-1.5" stay as they are, "2"
    // becomes "+2" and "Nan" becomes "+Nan".
    return s[0] == '-' || s[0] == '+' ? s : "+" + s;
}
