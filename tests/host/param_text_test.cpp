// Parameter values as text and back, through the loaded module's
// IEditController and its exported decimal reader TCharToD.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <string>

#include "tests/support/host.h"
#include "tests/support/records.h"

using namespace Steinberg;

namespace {

constexpr Vst::ParamID gainId = 0x686AF6FF;
constexpr Vst::ParamID biasId = 0x03B15D59;
constexpr char16_t marker = 0xAAAA;

uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

struct Controller {
    Vst::IEditController* ec = nullptr;
    Controller()
    {
        ec = testhost::create<Vst::IEditController>(testhost::controllerCID, Vst::IEditController_iid);
        if (ec)
            ec->initialize(nullptr);
    }
    ~Controller()
    {
        if (ec) {
            ec->terminate();
            ec->release();
        }
    }
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;
};

// The text for a value, with checks that it stays within the String128 and
// that nothing after its terminator was written.
std::string textOf(Vst::IEditController* ec, Vst::ParamID id, double normalized)
{
    Vst::String128 s;
    for (auto& u : s)
        u = marker;
    EXPECT_EQ(ec->getParamStringByValue(id, normalized, s), kResultOk);
    size_t end = 0;
    while (end < 128 && s[end] != 0)
        ++end;
    EXPECT_LT(end, 128u) << "no terminator within 128 units";
    if (end >= 128)
        return "(unterminated)";
    for (size_t i = end + 1; i < 128; ++i)
        EXPECT_EQ(s[i], marker) << "unit " << i << " after the terminator was written";
    std::string out;
    for (size_t i = 0; i < end; ++i)
        out += s[i] < 0x80 ? static_cast<char>(s[i]) : '?';
    return out;
}

TEST(ParamText, ValueToText)
{
    Controller c;
    ASSERT_NE(c.ec, nullptr);
    struct Case {
        Vst::ParamID id;
        double normalized;
        const char* text;
    } cases[] = {
        {gainId, 0.0, "0.10"},
        {gainId, 1.0, "10.00"},
        {gainId, 0.09090909090909091, "1.00"},
        {gainId, 0.5, "5.04"}, // 5.05 is held just below 5.05, and decimals are cut, not rounded
        {gainId, 2.0, "19.90"}, // not clamped
        {gainId, 1.5, "14.95"},
        {gainId, 0.3, "3.07"},
        {gainId, 0.123, "1.31"}, // 1.3177
        {gainId, -0.2, "-1.88"},
        {biasId, 0.0, "-2.50"},
        {biasId, 0.1, "-2.00"},
        {biasId, 0.4, "-0.50"},
        {biasId, 0.5, "0.00"},
        {biasId, 1.0, "2.50"},
        {biasId, 0.75, "1.24"}, // 1.25: the hundredths come out one short
        {biasId, 0.45, "-0.24"},
        {biasId, 0.25, "-1.24"},
        {biasId, (-0.001 + 2.5) / 5.0, "-0.00"}, // plain -0.000999...
        {biasId, 0.49999999999999994, "-0.00"}, // plain -4.4e-16
        {biasId, 3.0, "12.50"},
        // The hundredths divisor is 0.1 * 0.1 in doubles, a hair above 0.01:
        // with 0.01 itself these would read -2.27 and 1.27.
        {biasId, 0.046, "-2.26"},
        {biasId, 0.754, "1.26"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(textOf(c.ec, k.id, k.normalized), k.text)
            << std::hex << k.id << std::dec << " at " << std::setprecision(17) << k.normalized;
}

// Across both ranges: sign, digits, point, two decimals; read back, the text
// gives the plain value less than a hundredth (plus rounding) below it.
TEST(ParamText, EveryInRangeValueHasTheShortFormAndReadsBack)
{
    Controller c;
    ASSERT_NE(c.ec, nullptr);
    for (Vst::ParamID id : {gainId, biasId}) {
        for (int i = 0; i <= 1000; ++i) {
            double x = i / 1000.0;
            std::string t = textOf(c.ec, id, x);
            size_t k = t[0] == '-' ? 1 : 0;
            size_t point = t.find('.');
            bool shape = point != std::string::npos && point > k && t.size() == point + 3;
            for (size_t j = k; shape && j < t.size(); ++j)
                shape = j == point || (t[j] >= '0' && t[j] <= '9');
            ASSERT_TRUE(shape) << t << " at " << x;
            ASSERT_LE(t.size() + 1, 6u) << t;
            ASSERT_GE(t.size() + 1, 5u) << t;

            std::u16string s = u16(t);
            Vst::ParamValue back = 0;
            ASSERT_EQ(c.ec->getParamValueByString(id, s.data(), back), kResultOk);
            double plain = c.ec->normalizedParamToPlain(id, x);
            double read = c.ec->normalizedParamToPlain(id, back);
            ASSERT_LE(std::fabs(std::fabs(plain) - std::fabs(read)), 0.01 + 1e-9) << t << " at " << x;
            ASSERT_LE(std::fabs(read), std::fabs(plain) + 1e-9) << t << " at " << x << ": rounded up";
        }
    }
}

TEST(ParamText, ValuesWithoutDigitsNeverOverrunTheString)
{
    Controller c;
    ASSERT_NE(c.ec, nullptr);
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Vst::ParamID id;
        double normalized;
        const char* text;
    } cases[] = {
        {gainId, std::numeric_limits<double>::quiet_NaN(), "nan"},
        {biasId, -std::numeric_limits<double>::quiet_NaN(), "nan"},
        {gainId, inf, "inf"},
        {gainId, -inf, "-inf"},
        {gainId, 1e308, "inf"}, // 9.9e308 overflows the double
        {biasId, -1e308, "-inf"},
        {gainId, 1e200, "overflow"},
        {gainId, -1e200, "-overflow"},
        {biasId, std::numeric_limits<double>::max() / 10, "overflow"},
        // 125 integer digits do not fit beside ".00" and the terminator.
        {gainId, 5e124 / 9.9, "overflow"},
        // A sign takes one more unit: 124 digits no longer fit.
        {biasId, (-5e123 + 2.5) / 5.0, "-overflow"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(textOf(c.ec, k.id, k.normalized), k.text) << std::setprecision(17) << k.normalized;
}

TEST(ParamText, LongestTextsThatFit)
{
    Controller c;
    ASSERT_NE(c.ec, nullptr);
    struct Case {
        Vst::ParamID id;
        double normalized;
        size_t length; // units before the terminator
    } cases[] = {
        {gainId, 5e123 / 9.9, 124 + 3},       // 124 digits, point, 2 decimals, terminator: 128
        {gainId, 5e122 / 9.9, 123 + 3},
        {biasId, (-5e122 + 2.5) / 5.0, 1 + 123 + 3}, // sign and 123 digits: 128
        {gainId, 12345.0, 6 + 3},
    };
    for (const Case& k : cases) {
        std::string t = textOf(c.ec, k.id, k.normalized);
        EXPECT_EQ(t.size(), k.length) << t;
        EXPECT_EQ(t.find("overflow"), std::string::npos) << t;
        ASSERT_GE(t.size(), 3u);
        EXPECT_EQ(t[t.size() - 3], '.') << t;
    }
}

TEST(ParamText, UnknownIdWritesNothing)
{
    Controller c;
    ASSERT_NE(c.ec, nullptr);
    for (Vst::ParamID id : {Vst::ParamID{0x12345678}, Vst::ParamID{0}, Vst::ParamID{0xFFFFFFFF}}) {
        Vst::String128 s;
        for (auto& u : s)
            u = marker;
        EXPECT_EQ(c.ec->getParamStringByValue(id, 0.5, s), kResultFalse);
        for (auto u : s)
            ASSERT_EQ(u, marker);
        std::u16string one = u"1";
        Vst::ParamValue v = 42.0;
        EXPECT_EQ(c.ec->getParamValueByString(id, one.data(), v), kResultFalse);
        EXPECT_EQ(v, 42.0);
    }
}

TEST(ParamText, NullStringsAreRefused)
{
    Controller c;
    ASSERT_NE(c.ec, nullptr);
    EXPECT_EQ(c.ec->getParamStringByValue(gainId, 0.5, nullptr), kInvalidArgument);
    Vst::ParamValue v = 42.0;
    EXPECT_EQ(c.ec->getParamValueByString(gainId, nullptr, v), kInvalidArgument);
    EXPECT_EQ(v, 42.0);
}

struct ReadCase {
    const char* text;
    double plain;
};

// Plain values read from text; the reader stops at the first unit that does
// not fit and never reports whether it read a digit.
const ReadCase readCases[] = {
    {"1", 1.0},
    {"-1.5", -1.5},
    {"2.5abc", 2.5},
    {"100", 100.0},
    {".5", 0.5},
    {"5.", 5.0},
    {"1.2.3", 1.2},
    {"1,5", 1.0},
    {"1e3", 1.0},
    {" 1", 0.0},
    {"+1", 0.0},
    {"", 0.0},
    {"-", -0.0}, // the sign is kept on the zero
    {"-abc", -0.0},
    {"0.29", 0.29000000000000004}, // 0.2 + 9 * 0.010000000000000002
    {"12.50", 12.5},
    {"3.14159", 3.1415900000000003},
    {"007", 7.0},
    {"-0.001", -0.0010000000000000002},
    {"--1", -0.0},
    {".", 0.0},
    {"1.", 1.0},
};

using TCharToDFn = void (*)(const char16_t*, double*);

TEST(ParamText, ExportedReaderReadsPlainValues)
{
    auto fn = testhost::sharedModule().symbol<TCharToDFn>("TCharToD");
    ASSERT_NE(fn, nullptr);
    for (const ReadCase& k : readCases) {
        std::u16string s = u16(k.text);
        double v = 42.0;
        fn(s.c_str(), &v);
        EXPECT_EQ(bits(v), bits(k.plain)) << '"' << k.text << "\" gave " << std::setprecision(17) << v;
    }
    // A null string reads as 0.
    double v = 42.0;
    fn(nullptr, &v);
    EXPECT_EQ(bits(v), bits(0.0));
}

// With nowhere to put the value the reader returns normally: run in a child
// process, where a write through the null pointer would end in a signal.
TEST(ParamText, ExportedReaderWithoutAnOutPointerReturns)
{
    auto fn = testhost::sharedModule().symbol<TCharToDFn>("TCharToD");
    ASSERT_NE(fn, nullptr);
    EXPECT_EXIT(
        {
            fn(u"1", nullptr);
            fn(u"-2.5", nullptr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The reader ends at infinity; the controller refuses a text that reads so
// (kResultFalse, nothing written), since a host would store the value and
// hand it back.
TEST(ParamText, HugeDigitStringsEndAtInfinity)
{
    auto fn = testhost::sharedModule().symbol<TCharToDFn>("TCharToD");
    ASSERT_NE(fn, nullptr);
    struct Case {
        std::string text;
        double plain; // NaN: some large finite value, not pinned here
        bool accepted;
    } cases[] = {
        {std::string(400, '9'), HUGE_VAL, false},
        {"-" + std::string(400, '9'), -HUGE_VAL, false},
        {"1" + std::string(400, '0'), HUGE_VAL, false},
        {std::string(400, '9') + ".5", HUGE_VAL, false},
        {std::string(300, '9'), NAN, true},
        {"0." + std::string(400, '0') + "1", 0.0, true}, // the fraction's weight runs down to 0
        {"1." + std::string(100000, '9'), 1.9999999999999996, true}, // long, not slow
    };
    Controller c;
    ASSERT_NE(c.ec, nullptr);
    for (const Case& k : cases) {
        std::u16string s = u16(k.text);
        double v = 42.0;
        fn(s.c_str(), &v);
        if (std::isnan(k.plain))
            EXPECT_TRUE(std::isfinite(v) && v > 1e299) << k.text.substr(0, 12) << "... gave " << v;
        else
            EXPECT_EQ(bits(v), bits(k.plain)) << k.text.substr(0, 12) << "... gave " << v;
        for (Vst::ParamID id : {gainId, biasId}) {
            Vst::ParamValue n = 42.0;
            EXPECT_EQ(c.ec->getParamValueByString(id, s.data(), n), k.accepted ? kResultOk : kResultFalse)
                << k.text.substr(0, 12);
            if (!k.accepted)
                EXPECT_EQ(n, 42.0) << k.text.substr(0, 12) << "... wrote " << n;
            else if (id == gainId && !std::isnan(k.plain))
                EXPECT_EQ(bits(n), bits((k.plain - 0.1) / 9.9));
            else
                EXPECT_TRUE(std::isfinite(n));
        }
    }
}

TEST(ParamText, TextToNormalizedValue)
{
    Controller c;
    ASSERT_NE(c.ec, nullptr);
    struct Case {
        Vst::ParamID id;
        const char* text;
        double normalized;
    } cases[] = {
        {gainId, "1", 0.09090909090909091},
        {biasId, "1", 0.7},
        {biasId, "-1.5", 0.2},
        {biasId, "2.5abc", 1.0},
        {gainId, "100", 10.090909090909092}, // not clamped
        {gainId, "", -0.010101010101010102}, // no number reads as 0
        {biasId, "", 0.5},
        {biasId, "abc", 0.5},
        {biasId, "0.29", 0.558},
        {gainId, "0.29", 0.019191919191919194},
    };
    for (const Case& k : cases) {
        std::u16string s = u16(k.text);
        Vst::ParamValue v = 42.0;
        EXPECT_EQ(c.ec->getParamValueByString(k.id, s.data(), v), kResultOk) << k.text;
        EXPECT_EQ(bits(v), bits(k.normalized)) << '"' << k.text << "\" gave " << std::setprecision(17) << v;
    }
    // Every reader case, through the controller: the plain value unmapped.
    for (const ReadCase& k : readCases) {
        std::u16string s = u16(k.text);
        Vst::ParamValue v = 42.0;
        EXPECT_EQ(c.ec->getParamValueByString(biasId, s.data(), v), kResultOk) << k.text;
        EXPECT_EQ(bits(v), bits((k.plain + 2.5) / 5.0)) << '"' << k.text << '"';
    }
}

TEST(ParamText, TextDoesNotTouchTheStoredValues)
{
    Controller c;
    ASSERT_NE(c.ec, nullptr);
    ASSERT_EQ(c.ec->setParamNormalized(gainId, 0.3), kResultOk);
    Vst::String128 s;
    c.ec->getParamStringByValue(gainId, 0.9, s);
    std::u16string t = u"7.5";
    Vst::ParamValue v = 0;
    c.ec->getParamValueByString(gainId, t.data(), v);
    EXPECT_EQ(bits(c.ec->getParamNormalized(gainId)), bits(0.3));
}

} // namespace
