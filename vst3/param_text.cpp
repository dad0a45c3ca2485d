// Parameter values as text and back: the plain value with two decimals cut
// off (not rounded), and a small decimal reader for typed text.
#include "vst3/controller.h"

using namespace vst3;

namespace {

constexpr size_t textCapacity = 128; // a String128, terminator included

struct TextOut {
    TChar* s;
    size_t n;
    void put(TChar c)
    {
        if (n < textCapacity - 1)
            s[n++] = c;
    }
    void put(const char* t)
    {
        while (*t)
            put(static_cast<TChar>(*t++));
    }
    void digit(double d)
    {
        // d comes from a truncated quotient of at most a few units; the clamp
        // only keeps the conversion defined.
        if (d < -9.0)
            d = -9.0;
        else if (d > 99.0)
            d = 99.0;
        put(static_cast<TChar>(u'0' + static_cast<int>(d)));
    }
    void end() { s[n] = 0; }
};

double truncated(double x)
{
    // Toward zero, as a conversion to an integer would; |x| stays small here.
    if (x < -2147483648.0 || x > 2147483647.0)
        return x;
    return static_cast<double>(static_cast<int64_t>(x));
}

} // namespace

tresult controllerGetParamStringByValue(void*, ParamID id, ParamValue normalized, TChar* string)
{
    int position = parameterFind(id);
    if (position < 0)
        return kResultFalse;
    if (!string)
        return kInvalidArgument;
    TextOut out{string, 0};
    double v = parameterMap(parameterEntry(position), normalized);
    if (v != v) {
        out.put("nan");
        out.end();
        return kResultOk;
    }
    if (v < 0) {
        out.put(u'-');
        v = -v;
    }
    if (v > 1.7976931348623157e308) {
        out.put("inf");
        out.end();
        return kResultOk;
    }
    if (v < 1) {
        out.put(u'0');
    } else {
        double p = 10;
        size_t digits = 1;
        while (v >= p) {
            p *= 10;
            ++digits;
        }
        // Sign, digits, point, two decimals and the terminator must fit.
        if (out.n + digits + 4 > textCapacity) {
            out.put("overflow");
            out.end();
            return kResultOk;
        }
        p *= 0.1;
        while (p >= 1) {
            double d = truncated(v / p);
            out.digit(d);
            v = v - d * p;
            p *= 0.1;
        }
    }
    out.put(u'.');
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
    return kResultOk;
}

// Exported under its plain name on Linux and macOS beside the entry points
// (vst3/exports.map, vst3/exports-macos.txt): the module's export table
// there has always carried the decimal reader that getParamValueByString
// uses, so a caller that looks it up by name finds the same reader the
// controller applies. Windows's .def file names only the factory.
#if defined(_WIN32)
extern "C" void TCharToD(
#else
VST3_EXPORT void TCharToD(
#endif
    const TChar* s, double* value)
{
    if (!value)
        return;
    double result = 0;
    if (!s) {
        *value = result;
        return;
    }
    bool negative = false;
    if (*s == u'-') {
        negative = true;
        ++s;
    }
    auto isDigit = [](TChar c) { return c >= u'0' && c <= u'9'; };
    while (isDigit(*s))
        result = result * 10 + (*s++ - u'0');
    if (*s == u'.' && isDigit(s[1])) {
        ++s;
        double f = 1;
        while (isDigit(*s)) {
            f = f * 0.1;
            result = result + (*s++ - u'0') * f;
        }
    }
    *value = negative ? -result : result;
}

tresult controllerGetParamValueByString(void*, ParamID id, TChar* string, ParamValue* normalized)
{
    int position = parameterFind(id);
    if (position < 0)
        return kResultFalse;
    if (!string || !normalized)
        return kInvalidArgument;
    double plain = 0;
    TCharToD(string, &plain);
    *normalized = parameterUnmap(parameterEntry(position), plain);
    return kResultOk;
}
