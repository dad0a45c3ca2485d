// Parameter text from and to a host: getParamStringByValue with any double and
// any ID into a String128 that sits inside a larger guarded buffer, and
// getParamValueByString and TCharToD with any UTF-16 text, held in a block
// exactly as long as the text so that reading past its end is caught.
//
// Input: an ID choice, a double, then UTF-16 units (two bytes each).
#include "tests/fuzz/fuzz_host.h"
#include "vst3/controller.h" // TCharToD, as the module exports it

using namespace fuzzhost;

namespace {

constexpr size_t guardUnits = 64;
constexpr TChar guardUnit = 0xBEEF;

bool isDigit(TChar c) { return c >= u'0' && c <= u'9'; }

bool equalsText(const TChar* s, const char* t)
{
    for (; *t; ++s, ++t)
        if (*s != static_cast<TChar>(*t))
            return false;
    return *s == 0;
}

// "-"? digits "." digit digit, or one of the words for what has no such text.
bool wellFormed(const TChar* s)
{
    for (const char* word : {"nan", "inf", "-inf", "overflow", "-overflow"})
        if (equalsText(s, word))
            return true;
    if (*s == u'-')
        ++s;
    if (!isDigit(*s))
        return false;
    while (isDigit(*s))
        ++s;
    return s[0] == u'.' && isDigit(s[1]) && isDigit(s[2]) && s[3] == 0;
}

void checkStringByValue(Itf<IEditControllerVtbl> ctl, ParamID id, double normalized)
{
    TChar area[guardUnits + 128 + guardUnits];
    for (TChar& c : area)
        c = guardUnit;
    TChar* string = area + guardUnits;
    tresult r = ctl->getParamStringByValue(ctl.self, id, normalized, string);
    for (size_t i = 0; i < guardUnits; ++i) {
        FUZZ_CHECK(area[i] == guardUnit);
        FUZZ_CHECK(area[guardUnits + 128 + i] == guardUnit);
    }
    int position = parameterFind(id);
    if (position < 0) {
        FUZZ_CHECK(r == kResultFalse);
        for (size_t i = 0; i < 128; ++i)
            FUZZ_CHECK(string[i] == guardUnit);
        return;
    }
    FUZZ_CHECK(r == kResultOk);
    size_t length = 0;
    while (length < 128 && string[length] != 0)
        ++length;
    FUZZ_CHECK(length < 128);
    FUZZ_CHECK(wellFormed(string));

    // Read back, the text is the plain value cut to two decimals (at most one
    // hundredth more is lost to the double arithmetic of the cut).
    double plain = parameterMap(parameterEntry(position), normalized);
    if (isfinite(plain) && fabs(plain) < 1e12) {
        double back = 0;
        TCharToD(string, &back);
        FUZZ_CHECK(fabs(back) <= fabs(plain) + 1e-9);
        FUZZ_CHECK(fabs(plain) - fabs(back) < 0.02 + fabs(plain) * 1e-12);
        FUZZ_CHECK((string[0] == u'-') == (plain < 0));
    }
}

void checkValueByString(Itf<IEditControllerVtbl> ctl, ParamID id, const TChar* text)
{
    double read = -12345.0;
    TCharToD(text, &read);
    FUZZ_CHECK(!isnan(read));
    if (text[0] != u'-')
        FUZZ_CHECK(!signbit(read));

    double normalized = -12345.0;
    // The SDK's method takes a non-const string; the plug-in only reads it.
    tresult r = ctl->getParamValueByString(ctl.self, id, const_cast<TChar*>(text), &normalized);
    int position = parameterFind(id);
    if (position < 0) {
        FUZZ_CHECK(r == kResultFalse);
        FUZZ_CHECK(normalized == -12345.0);
        return;
    }
    // A text that reads as an infinity is refused and writes nothing.
    const double expected = parameterUnmap(parameterEntry(position), read);
    if (!isfinite(read) || !isfinite(expected)) {
        FUZZ_CHECK(r == kResultFalse);
        FUZZ_CHECK(normalized == -12345.0);
        return;
    }
    FUZZ_CHECK(r == kResultOk);
    FUZZ_CHECK(sameBits(normalized, expected));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static Itf<IEditControllerVtbl> ctl = createObject<IEditControllerVtbl>(dataControllerCID, IEditController_iid);
    Reader in{bytes, size};
    ParamID id = pickParamId(in);
    double normalized = pickDouble(in);
    checkStringByValue(ctl, id, normalized);

    std::vector<uint8_t> rest = in.rest();
    size_t units = rest.size() / 2;
    // Exactly the text and its terminator: one unit more read is an overflow.
    TChar* text = static_cast<TChar*>(malloc((units + 1) * sizeof(TChar)));
    FUZZ_CHECK(text);
    if (units)
        memcpy(text, rest.data(), units * sizeof(TChar));
    text[units] = 0;
    checkValueByString(ctl, id, text);
    free(text);

    // The reader's guards against a host's null pointers.
    double zero = 7.0;
    TCharToD(nullptr, &zero);
    FUZZ_CHECK(sameBits(zero, 0.0));
    TCharToD(u"1", nullptr);
    return 0;
}
