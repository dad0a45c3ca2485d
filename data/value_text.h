// Parameter values as text and back, the same for every format: the plain
// value with two decimals cut off (not rounded), and a small decimal reader
// for typed text. Ch is the host's text unit (UTF-16 for VST 3, bytes for
// CLAP); only ASCII is written or recognised.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace valuetext {

template <typename Ch>
struct TextOut {
    Ch* s;
    size_t n;
    size_t capacity; // terminator included
    void put(char c)
    {
        if (n + 1 < capacity)
            s[n++] = static_cast<Ch>(c);
    }
    void put(const char* t)
    {
        while (*t)
            put(*t++);
    }
    void digit(double d)
    {
        // d comes from a truncated quotient of at most a few units; the clamp
        // only keeps the conversion defined.
        if (d < -9.0)
            d = -9.0;
        else if (d > 99.0)
            d = 99.0;
        put(static_cast<char>('0' + static_cast<int>(d)));
    }
    void end() { s[n] = 0; }
};

inline double truncated(double x)
{
    // Toward zero, as a conversion to an integer would; |x| stays small here.
    if (x < -2147483648.0 || x > 2147483647.0)
        return x;
    return static_cast<double>(static_cast<int64_t>(x));
}

// Writes the text of plain value v into s (capacity units, terminator
// included, at least 1); a text that does not fit is cut short. Returns the
// length written, without the terminator.
template <typename Ch>
size_t write(double v, Ch* s, size_t capacity)
{
    TextOut<Ch> out{s, 0, capacity};
    if (v != v) {
        out.put("nan");
        out.end();
        return out.n;
    }
    if (v < 0) {
        out.put('-');
        v = -v;
    }
    if (v > 1.7976931348623157e308) {
        out.put("inf");
        out.end();
        return out.n;
    }
    if (v < 1) {
        out.put('0');
    } else {
        double p = 10;
        size_t digits = 1;
        while (v >= p) {
            p *= 10;
            ++digits;
        }
        // Sign, digits, point, two decimals and the terminator must fit.
        if (out.n + digits + 4 > capacity) {
            out.put("overflow");
            out.end();
            return out.n;
        }
        p *= 0.1;
        while (p >= 1) {
            double d = truncated(v / p);
            out.digit(d);
            v = v - d * p;
            p *= 0.1;
        }
    }
    out.put('.');
    double d1 = truncated(v / 0.1);
    out.digit(d1);
    v = v - d1 * 0.1;
    // The hundredths' place value as multiplying by 0.1 twice gives it in
    // doubles: 0.010000000000000002, one unit in the last place above the
    // double nearest 0.01, not 0.01 itself. A rest exactly on a hundredth
    // therefore reads one lower: a plain 0.01 shows 0.00.
    double d2 = truncated(v / 0.010000000000000002);
    out.digit(d2);
    out.end();
    return out.n;
}

// The plain value that zero-terminated text s begins with: an optional "-",
// digits, optionally "." and more digits; reading stops at the first unit
// that does not fit and the rest is ignored (no number at all reads as 0).
template <typename Ch>
double read(const Ch* s)
{
    double result = 0;
    if (!s)
        return result;
    bool negative = false;
    if (*s == Ch('-')) {
        negative = true;
        ++s;
    }
    auto isDigit = [](Ch c) { return c >= Ch('0') && c <= Ch('9'); };
    while (isDigit(*s))
        result = result * 10 + (*s++ - Ch('0'));
    if (*s == Ch('.') && isDigit(s[1])) {
        ++s;
        double f = 1;
        while (isDigit(*s)) {
            f = f * 0.1;
            result = result + (*s++ - Ch('0')) * f;
        }
    }
    return negative ? -result : result;
}

} // namespace valuetext
