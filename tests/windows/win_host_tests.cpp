// The Windows module as a Windows host sees it: loaded with LoadLibrary, driven
// through Steinberg's interface headers. Export table, factory and class
// descriptions, class and interface IDs in COM byte order, COM result values,
// loading and unloading, process output against the engine bit for bit, the
// state round trip, the thread's denormal flags (MXCSR on x86-64, FPCR on
// arm64), and module paths that are very long or too short.
//   win_host_tests.exe [GoogleTest flags] [module path] [name filter]
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include "data/plugin_data.h"
#include "engine/engine.h"
#include "host/hex.h"
#include "host/library.h"
#include "host/memory_stream.h"
#include "host/mono_component.h"
#include "host/param_changes.h"
#include "tests/support/denormal_mode.h"
#include "tests/support/golden.h"
#include "tests/support/reference.h"

using namespace Steinberg;
using vhost::hex;
using vhost::MemoryStream;
using vhost::ParamChanges;
using vhost::ParamQueue;
using testhost::biasId;
using testhost::biasPlain;
using testhost::bitsOf;
using testhost::gainId;
using testhost::gainPlain;
using testhost::ReferenceEngine;
using testhost::sameBits;
using testhost::testRate;
using testhost::testSignal;

namespace {

// Builds failure messages and trace labels. vsnprintf cuts text at 1023 characters and still ends
// it with a zero, so a long argument shortens the message but can't overrun buf.
std::string format(const char* fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// ---- Paths and loading

std::wstring g_modulePath; // absolute, backslashes

// Converts by measuring first: the length -1 makes the count include the terminator, so "abc"
// gives n = 4 and a string of 3. The second call then writes its fourth unit, a zero, onto the
// string's own terminator. An empty or unconvertible argument gives an empty string. CP_ACP fits
// because main receives its arguments in the ANSI code page.
std::wstring widen(const char* s)
{
    int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
    std::wstring w(n > 0 ? static_cast<size_t>(n - 1) : 0, L'\0');
    if (n > 1)
        MultiByteToWideChar(CP_ACP, 0, s, -1, w.data(), n);
    return w;
}
// The reverse of widen, used here only to print the module path. Characters the ANSI code page
// lacks come out replaced, so the result is no good for opening files; the UTF-8 case uses
// vhost::Library::narrow instead.
std::string narrow(const std::wstring& w)
{
    int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? static_cast<size_t>(n - 1) : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
    return s;
}

// The loader reports a module's name as it was asked for; the module cuts its
// directories at backslashes, so every path handed over uses them.
std::wstring windowsPath(std::wstring p)
{
    for (wchar_t& c : p)
        if (c == L'/')
            c = L'\\';
    wchar_t full[MAX_PATH * 4];
    // The return value means two things: the length without terminator if the path fitted, or the
    // size needed if it didn't. Hence the test against the buffer size as well as zero; in either
    // failure p is returned with only its slashes changed.
    DWORD n = GetFullPathNameW(p.c_str(), static_cast<DWORD>(std::size(full)), full, nullptr);
    return n > 0 && n < std::size(full) ? std::wstring(full, n) : p;
}

using GetFactoryProc = IPluginFactory*(PLUGIN_API*)();

// The host layer's library, with what the cases look at kept at hand.
struct Loaded {
    // The load lasts as long as this member, so handle, getFactory and the objects made through
    // them must not be used once the Loaded is gone. The unload checks below rely on the end of
    // its scope being the moment of release.
    vhost::Library library;
    HMODULE handle = nullptr;
    GetFactoryProc getFactory = nullptr;
    DWORD error = 0;

    // The default argument is read at each call, not at start-up, so main must have set
    // g_modulePath before the first test runs. A failed open keeps the system's code in error and
    // leaves both pointers null, which makes ok() false.
    explicit Loaded(const std::wstring& path = g_modulePath)
    {
        if (!library.open(path)) {
            error = static_cast<DWORD>(library.errorCode());
            return;
        }
        handle = static_cast<HMODULE>(library.handle());
        getFactory = library.function<GetFactoryProc>("GetPluginFactory");
    }
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;

    // The order matters: the handle and the export are tested before the export is called.
    // factory() makes no such test, so the cases assert ok() or getFactory before they use it.
    bool ok() const { return handle && getFactory && getFactory(); }
    IPluginFactory* factory() const { return getFactory(); }
    IPluginFactory3* factory3() const
    {
        void* obj = nullptr;
        if (factory()->queryInterface(IPluginFactory3_iid, &obj) != kResultOk)
            return nullptr;
        return static_cast<IPluginFactory3*>(obj);
    }
};

// ---- Identifiers and records

const TUID pluginCID = INLINE_UID(0x51612CA3, 0x5F5744B1, 0xBAADB76A, 0xDC81BA96);
// INLINE_UID lays the words out as a Windows GUID: the first word reversed, the second as two
// reversed 16-bit halves, the last two as written. So 0x44260072 becomes 72 00 26 44, and
// 0x5F304E6A becomes 30 5f 6a 4e.
const TUID controllerCID = INLINE_UID(0x44260072, 0x5F304E6A, 0x9D07783B, 0x04446E48);

// The four words as big-endian bytes: the order of the other platforms.
struct WordOrder {
    char bytes[16];
};
// Shifts of 24, 16, 8 and 0 take each word from its top byte down: 0x51612CA3 becomes 51 61 2c a3,
// where the COM form has a3 2c 61 51. The array sits in a struct so that it can be returned by
// value.
WordOrder bigEndian(uint32_t l1, uint32_t l2, uint32_t l3, uint32_t l4)
{
    WordOrder w;
    uint32_t words[4] = {l1, l2, l3, l4};
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b)
            w.bytes[4 * i + b] = static_cast<char>(words[i] >> (24 - 8 * b));
    return w;
}

// Reads at most capacity bytes, so a record field left without a terminator yields a long wrong
// string in the failure message and no read past the field.
std::string text8(const char* field, size_t capacity)
{
    return std::string(field, strnlen(field, capacity));
}
// Units outside ASCII become '?', so leftovers of a 0xFF fill show up as question marks in the
// compared text. Reading stops at the first zero or at the end of the field.
std::string text16(const char16* field, size_t capacity)
{
    std::string s;
    for (size_t i = 0; i < capacity && field[i]; ++i)
        s += field[i] < 128 ? static_cast<char>(field[i]) : '?';
    return s;
}
// A UTF-16 field written whole: the text, then zero units to the end.
bool wholeUtf16(const char16* field, size_t capacity, const char* text)
{
    size_t n = std::strlen(text);
    for (size_t i = 0; i < capacity; ++i)
        if (field[i] != (i < n ? static_cast<char16>(text[i]) : 0))
            return false;
    return true;
}

// Null input and a refused interface both give null. On success the caller holds the reference
// that queryInterface added and must release it. The cast from void* is unchecked, so iid has to
// be the ID of I.
template <typename I>
I* queryAs(FUnknown* from, const TUID iid)
{
    void* obj = nullptr;
    if (!from || from->queryInterface(iid, &obj) != kResultOk)
        return nullptr;
    return static_cast<I*>(obj);
}

// ---- The component as a host sets it up, and the engine as the reference

std::vector<float> referenceOutput(const std::vector<float>& in, float gain, float bias)
{
    // A new engine for each call, so no run inherits anything from an earlier one. The values are
    // plain gain and bias, not the normalized 0 to 1 values a host sends.
    ReferenceEngine ref;
    ref.set(gain, bias);
    return ref.run(in);
}

// The component as a host sets it up (the host layer's), from a loaded
// module's factory.
struct Component : vhost::MonoComponent {
    // The factory belongs to a loaded module, so a Component must be destroyed before its Loaded.
    // The cases get this by declaring the Loaded first, since locals are destroyed in reverse
    // order.
    explicit Component(IPluginFactory* f, double rate = testRate) : MonoComponent(f, pluginCID, vhost::MonoSetup{rate}) {}
};

// The state layout: gain, then bias, each a 4-byte float in the machine's own byte order,
// little-endian on Windows. The pair 2.5 and -1.25 gives 00 00 20 40 00 00 a0 bf.
std::vector<uint8_t> pairBytes(float gain, float bias)
{
    std::vector<uint8_t> b(8);
    std::memcpy(b.data(), &gain, 4);
    std::memcpy(b.data() + 4, &bias, 4);
    return b;
}

// ---- Files and directories for the path cases

struct TempTree {
    std::wstring root; // plain absolute path, no \\?\ prefix
    std::vector<std::wstring> dirs;
    std::vector<std::wstring> files;

    // Files go first and directories last to first, because RemoveDirectoryW takes only empty
    // ones. A loaded module's file can't be deleted, so a TempTree must be declared before the
    // Loaded or Library that opens its copy; that one is then destroyed first.
    ~TempTree()
    {
        for (auto it = files.rbegin(); it != files.rend(); ++it)
            DeleteFileW((L"\\\\?\\" + *it).c_str());
        for (auto it = dirs.rbegin(); it != dirs.rend(); ++it)
            RemoveDirectoryW((L"\\\\?\\" + *it).c_str());
    }
    bool mkdir(const std::wstring& path)
    {
        if (!CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr))
            return false;
        dirs.push_back(path);
        return true;
    }
    bool copyModule(const std::wstring& to)
    {
        // FALSE lets the copy replace a file already at the target, such as one left by a run that
        // was cut short.
        if (!CopyFileW((L"\\\\?\\" + g_modulePath).c_str(), (L"\\\\?\\" + to).c_str(), FALSE))
            return false;
        files.push_back(to);
        return true;
    }
};

std::wstring tempDir()
{
    wchar_t buf[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    std::wstring t(buf, n);
    // GetTempPathW ends its result with a backslash; dropping it lets callers append "\\name"
    // without doubling the separator.
    if (!t.empty() && t.back() == L'\\')
        t.pop_back();
    return t;
}

} // namespace

// ---- Export table

TEST(WindowsHost, ExportsGetPluginFactoryAndNothingElse)
{
    Loaded m;
    // Only the handle is required here, not ok(), so a module with a missing factory export still
    // gets the whole table checked before the test stops at getFactory.
    ASSERT_TRUE(m.handle);
    struct Row {
        const char* name;
        bool exported;
    };
    const Row rows[] = {
        {"GetPluginFactory", true}, {"DllMain", false},     {"TCharToD", false},
        {"ModuleEntry", false},     {"ModuleExit", false},  {"bundleEntry", false},
        {"bundleExit", false},      {"InitDll", false},     {"ExitDll", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(GetProcAddress(m.handle, r.name) != nullptr, r.exported);
    }
    ASSERT_TRUE(m.getFactory);
    IPluginFactory* f = m.factory();
    EXPECT_TRUE(f != nullptr);
    // Asking twice must give the same object: a host may call the export again and expects one
    // factory, not a new one for each call.
    EXPECT_EQ(static_cast<const void*>(m.factory()), static_cast<const void*>(f));
}

// ---- Factory and class descriptions

TEST(WindowsHost, FactoryInfoAndClassCount)
{
    Loaded m;
    ASSERT_TRUE(m.ok());
    PFactoryInfo info;
    // Filling the record with 0xFF first makes any field the module leaves alone differ from its
    // expected value, and a text without a terminator read on into the fill.
    std::memset(static_cast<void*>(&info), 0xFF, sizeof info);
    EXPECT_EQ(m.factory()->getFactoryInfo(&info), kResultOk);
    EXPECT_EQ(text8(info.vendor, sizeof info.vendor), std::string("Vexmoor"));
    EXPECT_EQ(text8(info.url, sizeof info.url), std::string(dataVendorURL));
    EXPECT_EQ(text8(info.email, sizeof info.email), std::string(dataVendorEmail));
    EXPECT_EQ(info.flags, static_cast<int32>(16));
    EXPECT_EQ(m.factory()->countClasses(), static_cast<int32>(2));
}

TEST(WindowsHost, ClassDescriptionsInAllThreeForms)
{
    Loaded m;
    ASSERT_TRUE(m.ok());
    IPluginFactory3* f3 = m.factory3();
    ASSERT_TRUE(f3);
    struct Row {
        int32 index;
        const char* cid;
        const char* category;
        const char* name;
        uint32 classFlags;
        const char* subCategories;
    };
    const Row rows[] = {
        {0, "a32c6151575fb144baadb76adc81ba96", "Audio Module Class", "Sandvane hard clipper example", 1,
         "Fx|Distortion"},
        {1, "72002644305f6a4e9d07783b04446e48", "Component Controller Class",
         "Sandvane hard clipper example Controller", 0, ""},
    };
    // Each class is asked for in all three record forms, and the shared fields are held against
    // the same row, so the forms can't drift apart in ID, category or name.
    for (const Row& r : rows) {
        SCOPED_TRACE(format("class %d", r.index));
        PClassInfo a;
        std::memset(static_cast<void*>(&a), 0xFF, sizeof a);
        EXPECT_EQ(f3->getClassInfo(r.index, &a), kResultOk);
        EXPECT_EQ(hex(a.cid), std::string(r.cid));
        EXPECT_EQ(a.cardinality, static_cast<int32>(0x7FFFFFFF));
        EXPECT_EQ(text8(a.category, sizeof a.category), std::string(r.category));
        EXPECT_EQ(text8(a.name, sizeof a.name), std::string(r.name));
        // Only the text and its terminator are written.
        EXPECT_EQ(static_cast<uint32>(static_cast<uint8>(a.category[std::strlen(r.category) + 1])), 0xFFu);

        PClassInfo2 b;
        std::memset(static_cast<void*>(&b), 0xFF, sizeof b);
        EXPECT_EQ(f3->getClassInfo2(r.index, &b), kResultOk);
        EXPECT_EQ(hex(b.cid), std::string(r.cid));
        EXPECT_EQ(b.classFlags, r.classFlags);
        EXPECT_EQ(text8(b.subCategories, sizeof b.subCategories), std::string(r.subCategories));
        EXPECT_EQ(text8(b.vendor, sizeof b.vendor), std::string(""));
        EXPECT_EQ(text8(b.version, sizeof b.version), std::string("1.3.0.1"));
        EXPECT_EQ(text8(b.sdkVersion, sizeof b.sdkVersion), std::string("VST VST 3.7.12 | Quirn"));

        PClassInfoW w;
        std::memset(static_cast<void*>(&w), 0xFF, sizeof w);
        EXPECT_EQ(f3->getClassInfoUnicode(r.index, &w), kResultOk);
        EXPECT_EQ(hex(w.cid), std::string(r.cid));
        EXPECT_EQ(w.cardinality, static_cast<int32>(0x7FFFFFFF));
        EXPECT_EQ(text8(w.category, sizeof w.category), std::string(r.category));
        EXPECT_TRUE(wholeUtf16(w.name, 64, r.name));
        EXPECT_EQ(w.classFlags, r.classFlags);
        EXPECT_EQ(text8(w.subCategories, sizeof w.subCategories), std::string(r.subCategories));
        // Compared only up to the first zero, unlike name, version and sdkVersion, whose tails
        // must be zero to the end of the field.
        EXPECT_EQ(text16(w.vendor, 64), std::string(""));
        EXPECT_TRUE(wholeUtf16(w.version, 64, "1.3.0.1"));
        // The 8-bit and the UTF-16 record carry different SDK texts, so each form has its own
        // expected string; changing one doesn't change the other.
        EXPECT_TRUE(wholeUtf16(w.sdkVersion, 64, "VST 3.7.12"));
    }
}

// ---- Identifiers: COM byte order for the classes and the SDK's interfaces

TEST(WindowsHost, ClassIdsAreInComByteOrder)
{
    Loaded m;
    ASSERT_TRUE(m.ok());
    // The test's own constants are checked first. If the SDK headers were built with another byte
    // order, this fails directly instead of showing up as refused classes below.
    EXPECT_EQ(hex(pluginCID), std::string("a32c6151575fb144baadb76adc81ba96"));
    EXPECT_EQ(hex(controllerCID), std::string("72002644305f6a4e9d07783b04446e48"));
    struct Row {
        const char* name;
        const char* cid;
        const TUID& iid;
        tresult expected;
    };
    // The rows keep pointers to these bytes, so both objects must outlive the table.
    WordOrder pluginBE = bigEndian(0x51612CA3, 0x5F5744B1, 0xBAADB76A, 0xDC81BA96);
    WordOrder controllerBE = bigEndian(0x44260072, 0x5F304E6A, 0x9D07783B, 0x04446E48);
    const Row rows[] = {
        {"component, COM order", pluginCID, FUnknown_iid, kResultOk},
        {"controller, COM order", controllerCID, FUnknown_iid, kResultOk},
        {"component, big-endian words", pluginBE.bytes, FUnknown_iid, static_cast<tresult>(0x80004002)},
        {"controller, big-endian words", controllerBE.bytes, FUnknown_iid, static_cast<tresult>(0x80004002)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Starts as a non-null marker, never dereferenced, so the check for null after a refusal
        // proves that createInstance cleared the pointer. Starting from null would hide a call
        // that leaves it untouched.
        void* obj = reinterpret_cast<void*>(1);
        EXPECT_EQ(m.factory()->createInstance(r.cid, r.iid, &obj), r.expected);
        if (r.expected == kResultOk) {
            EXPECT_TRUE(obj != nullptr);
            if (obj)
                static_cast<FUnknown*>(obj)->release();
        } else {
            EXPECT_EQ(obj, static_cast<void*>(nullptr));
        }
    }
}

TEST(WindowsHost, InterfaceIdsAreMatchedInComByteOrder)
{
    Loaded m;
    ASSERT_TRUE(m.ok());
    struct Row {
        const char* name;
        const char* iid;
        tresult expected;
    };
    // The same four words as the SDK's IPluginFactory3 and IComponent IDs, but in the byte order
    // used off Windows. A module that compared IDs in that order would accept these and refuse a
    // real Windows host.
    WordOrder factory3BE = bigEndian(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
    WordOrder componentBE = bigEndian(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
    const Row factoryRows[] = {
        {"IPluginFactory", IPluginFactory_iid, kResultOk},
        {"IPluginFactory2", IPluginFactory2_iid, kResultOk},
        {"IPluginFactory3", IPluginFactory3_iid, kResultOk},
        {"FUnknown", FUnknown_iid, kResultOk},
        {"IPluginFactory3, big-endian words", factory3BE.bytes, static_cast<tresult>(0x80004002)},
    };
    for (const Row& r : factoryRows) {
        SCOPED_TRACE(r.name);
        void* obj = nullptr;
        EXPECT_EQ(m.factory()->queryInterface(r.iid, &obj), r.expected);
        EXPECT_EQ(obj != nullptr, r.expected == kResultOk);
    }
    // The component is created for its SDK interface ID and no other form.
    void* obj = nullptr;
    EXPECT_EQ(m.factory()->createInstance(pluginCID, componentBE.bytes, &obj), static_cast<tresult>(0x80004002));
    EXPECT_EQ(m.factory()->createInstance(pluginCID, Vst::IComponent_iid, &obj), kResultOk);
    if (obj)
        static_cast<FUnknown*>(obj)->release();
}

// ---- COM result values

TEST(WindowsHost, ResultCodesAreTheComValues)
{
    // The SDK's Windows constants are COM's; the module must agree with both.
    EXPECT_EQ(static_cast<uint32>(kNoInterface), 0x80004002u);
    EXPECT_EQ(static_cast<uint32>(kInvalidArgument), 0x80070057u);
    EXPECT_EQ(static_cast<uint32>(kNotImplemented), 0x80004001u);

    Loaded m;
    ASSERT_TRUE(m.ok());
    IPluginFactory3* f3 = m.factory3();
    ASSERT_TRUE(f3);
    void* comp = nullptr;
    ASSERT_TRUE(f3->createInstance(pluginCID, Vst::IComponent_iid, &comp) == kResultOk);
    auto* c = static_cast<Vst::IComponent*>(comp);
    // Follows the VST 3 life cycle: initialize after creation, terminate before the last release.
    // The calls in the table need initialized objects; a null host context is enough for them.
    c->initialize(nullptr);
    auto* p = queryAs<Vst::IAudioProcessor>(c, Vst::IAudioProcessor_iid);
    void* ctl = nullptr;
    ASSERT_TRUE(f3->createInstance(controllerCID, Vst::IEditController_iid, &ctl) == kResultOk);
    auto* e = static_cast<Vst::IEditController*>(ctl);
    e->initialize(nullptr);
    ASSERT_TRUE(p);

    // An ID that belongs to neither class and to no interface the factory answers for; it serves
    // below both as an unknown interface and as an unknown class.
    const TUID unknownIid = INLINE_UID(0x01234567, 0x89ABCDEF, 0x01234567, 0x89ABCDEF);
    void* out = nullptr;
    PClassInfo info;
    PClassInfo2 info2;
    PClassInfoW infoW;
    Vst::BusInfo bus;
    Vst::RoutingInfo rin{}, rout{};
    // The mode, sample size and block size are ordinary values, so the zero rate is the only
    // reason left for setupProcessing to refuse it.
    Vst::ProcessSetup zeroRate{Vst::kRealtime, Vst::kSample32, 512, 0.0};
    Vst::String128 text;
    MemoryStream stream;
    struct Row {
        const char* call;
        tresult actual;
        uint32 expected;
    };
    // Every call runs while this table is being built, in the order written; the loop below only
    // compares stored results. A crash inside a call therefore comes before any trace label is
    // set. With two classes, index 2 is the first one past the end, and -1 and the INT limits
    // cover the far sides.
    const Row rows[] = {
        {"factory queryInterface(IPluginBase)", f3->queryInterface(IPluginBase_iid, &out), 0x80004002u},
        {"factory queryInterface(unknown)", f3->queryInterface(unknownIid, &out), 0x80004002u},
        {"factory getClassInfo(2)", f3->getClassInfo(2, &info), 0x80070057u},
        {"factory getClassInfo(-1)", f3->getClassInfo(-1, &info), 0x80070057u},
        {"factory getClassInfo2(INT_MAX)", f3->getClassInfo2(INT_MAX, &info2), 0x80070057u},
        {"factory getClassInfoUnicode(INT_MIN)", f3->getClassInfoUnicode(INT_MIN, &infoW), 0x80070057u},
        {"factory getFactoryInfo(null)", f3->getFactoryInfo(nullptr), 0x80070057u},
        {"factory createInstance(unknown class)", f3->createInstance(unknownIid, FUnknown_iid, &out), 0x80004002u},
        {"factory createInstance(component, IEditController)",
         f3->createInstance(pluginCID, Vst::IEditController_iid, &out), 0x80004002u},
        {"factory createInstance(controller, IMidiMapping)",
         f3->createInstance(controllerCID, Vst::IMidiMapping_iid, &out), 0x80004002u},
        {"factory createInstance(component, null out)", f3->createInstance(pluginCID, FUnknown_iid, nullptr),
         0x80070057u},
        {"factory setHostContext", f3->setHostContext(nullptr), 0x80004001u},
        {"component queryInterface(IEditController)", c->queryInterface(Vst::IEditController_iid, &out),
         0x80004002u},
        {"component setIoMode", c->setIoMode(Vst::kAdvanced), 0x80004001u},
        {"component getRoutingInfo", c->getRoutingInfo(rin, rout), 0x80004001u},
        {"component getBusInfo(input 1)", c->getBusInfo(Vst::kAudio, Vst::kInput, 1, bus), 0x80070057u},
        {"processor canProcessSampleSize(64)", p->canProcessSampleSize(Vst::kSample64), 0x80004001u},
        {"processor setupProcessing(rate 0)", p->setupProcessing(zeroRate), 0x80070057u},
        {"controller queryInterface(IComponent)", e->queryInterface(Vst::IComponent_iid, &out), 0x80004002u},
        {"controller setState", e->setState(&stream), 0x80004001u},
        {"controller getState", e->getState(&stream), 0x80004001u},
        {"controller getParamStringByValue(null)", e->getParamStringByValue(gainId, 0.5, nullptr), 0x80070057u},
        {"component canProcessSampleSize(32)", p->canProcessSampleSize(Vst::kSample32), 0u},
        {"controller getParamStringByValue", e->getParamStringByValue(gainId, 0.5, text), 0u},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.call);
        // tresult is signed, so 0x80004002 would otherwise be compared and printed as a negative
        // number.
        EXPECT_EQ(static_cast<uint32>(r.actual), r.expected);
    }
    // The processor is a second reference to the component's own object, so it is given back
    // before the component is terminated and released.
    p->release();
    c->terminate();
    c->release();
    e->terminate();
    e->release();
}

// ---- Parameter text through the UTF-16 records

TEST(WindowsHost, ParameterTextBothWays)
{
    Loaded m;
    ASSERT_TRUE(m.ok());
    void* obj = nullptr;
    ASSERT_TRUE(m.factory()->createInstance(controllerCID, Vst::IEditController_iid, &obj) == kResultOk);
    auto* e = static_cast<Vst::IEditController*>(obj);
    e->initialize(nullptr);
    struct Row {
        Vst::ParamID id;
        double normalized;
        const char* text;
    };
    // The texts are the module's exact output, not the rounded plain values. Gain at 0.5 is 0.1 +
    // 0.5 * 9.9 = 5.05 and bias at 0.75 is 0.75 * 5 - 2.5 = 1.25, but 5.04 and 1.24 are expected.
    // The lower ends, 0.10 and -2.50, agree with the formulas.
    const Row rows[] = {
        {gainId, 0.0, "0.10"}, {gainId, 0.5, "5.04"}, {biasId, 0.75, "1.24"}, {biasId, 0.0, "-2.50"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(format("%08x at %g", r.id, r.normalized));
        Vst::String128 text;
        std::memset(text, 0xFF, sizeof text);
        EXPECT_EQ(e->getParamStringByValue(r.id, r.normalized, text), kResultOk);
        EXPECT_EQ(text16(text, 128), std::string(r.text));
    }
    Vst::String128 in = {u'5', u'.', u'0', u'4', 0};
    // Starts outside the normalized range of 0 to 1, so a call that reports success without
    // writing the value fails the comparison.
    Vst::ParamValue v = -1;
    EXPECT_EQ(e->getParamValueByString(gainId, in, v), kResultOk);
    // Parsing inverts the gain mapping: (5.04 - 0.1) / 9.9 is about 0.49899. It isn't the 0.5 that
    // printed as "5.04", because two decimals don't hold the whole value.
    EXPECT_TRUE(std::fabs(v - (5.04 - 0.1) / 9.9) < 1e-12);
    e->terminate();
    e->release();
}

// ---- Loading and unloading

TEST(WindowsHost, LoadAndUnloadTwice)
{
    // The second round shows that the module can be attached afresh after a complete unload, with
    // nothing left over from the first.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(format("round %d", round));
        {
            Loaded m;
            ASSERT_TRUE(m.ok());
            PClassInfo info;
            EXPECT_EQ(m.factory()->getClassInfo(0, &info), kResultOk);
            EXPECT_EQ(hex(info.cid), std::string("a32c6151575fb144baadb76adc81ba96"));
            Component plugin(m.factory());
            ASSERT_TRUE(plugin.ok());
            // Two 4-byte floats, as pairBytes lays them out.
            EXPECT_EQ(plugin.stateBytes().size(), static_cast<uint64_t>(8));
        }
        // The last FreeLibrary really unloads it (DllMain detach ran).
        EXPECT_EQ(static_cast<void*>(GetModuleHandleW(g_modulePath.c_str())), static_cast<void*>(nullptr));
    }
}

TEST(WindowsHost, NestedLoadsShareOneAttach)
{
    // Uses the system calls directly instead of Loaded, so the test decides when each of the two
    // references on the module is dropped.
    HMODULE a = LoadLibraryW(g_modulePath.c_str());
    ASSERT_TRUE(a);
    HMODULE b = LoadLibraryW(g_modulePath.c_str());
    EXPECT_EQ(static_cast<void*>(b), static_cast<void*>(a));
    auto get = reinterpret_cast<GetFactoryProc>(reinterpret_cast<void*>(GetProcAddress(a, "GetPluginFactory")));
    IPluginFactory* before = get ? get() : nullptr;
    EXPECT_TRUE(before != nullptr);
    FreeLibrary(b);
    // Still loaded and still the same factory after the inner release.
    EXPECT_EQ(static_cast<void*>(GetModuleHandleW(g_modulePath.c_str())), static_cast<void*>(a));
    if (before) {
        PClassInfo info;
        // Calls into the module again after the inner FreeLibrary: its factory must still work,
        // not merely keep its address.
        EXPECT_EQ(get()->getClassInfo(1, &info), kResultOk);
        EXPECT_EQ(static_cast<void*>(get()), static_cast<void*>(before));
    }
    // From here on get and before point into unmapped code and data and must not be used.
    FreeLibrary(a);
    EXPECT_EQ(static_cast<void*>(GetModuleHandleW(g_modulePath.c_str())), static_cast<void*>(nullptr));
}

// ---- Process output against the engine

TEST(WindowsHost, ProcessMatchesTheEngineBitForBit)
{
    Loaded m;
    ASSERT_TRUE(m.ok());
    struct Row {
        const char* name;
        std::vector<int32> blocks;
    };
    // Each list adds up to the 40 input samples, such as 7 + 16 + 17, so the running offset ends
    // exactly at the end of the buffers. A new row must keep to that sum.
    const Row rows[] = {
        {"one block of 40", {40}},
        {"blocks 7 16 17", {7, 16, 17}},
        {"blocks 1 1 38", {1, 1, 38}},
        {"empty block between", {7, 0, 16, 17}},
    };
    const std::vector<float> in = testSignal(40, 21);
    // The module gets the normalized values 0.8 and 0.7, the engine their plain counterparts. The
    // bits agree only if the module's own conversion gives the same floats as gainPlain and
    // biasPlain.
    const std::vector<float> want = referenceOutput(in, gainPlain(0.8), biasPlain(0.7));
    for (const Row& r : rows) {
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(std::string(r.name) + (inPlace ? ", in place" : ", separate buffers"));
            // A new component for each variant, so the block split under test starts from the same
            // state as the reference.
            Component plugin(m.factory());
            ASSERT_TRUE(plugin.ok());
            ParamQueue gain(gainId, {{0, 0.8}});
            ParamQueue bias(biasId, {{0, 0.7}});
            // The list refers to the two queues above, which must stay alive through the process
            // calls.
            ParamChanges first{&gain, &bias};
            // The output starts as 12345.0, so samples the module never writes show up as
            // differences. When running in place, buf is both input and output and out goes
            // unused.
            std::vector<float> buf = in, out(in.size(), 12345.0f);
            size_t at = 0;
            for (size_t i = 0; i < r.blocks.size(); ++i) {
                float* o = inPlace ? buf.data() + at : out.data() + at;
                // Parameters go with the first block only; later blocks must carry the values on
                // by themselves.
                EXPECT_EQ(plugin.process(buf.data() + at, o, r.blocks[i], i == 0 ? &first : nullptr), kResultOk);
                at += static_cast<size_t>(r.blocks[i]);
            }
            const std::vector<float>& got = inPlace ? buf : out;
            EXPECT_TRUE(sameBits(got, want));
            // Comparing bits tells 0.0 from -0.0, which == would not. Only the first difference is
            // reported, since the ones after it usually follow from it.
            if (!sameBits(got, want)) {
                for (size_t i = 0; i < got.size(); ++i)
                    if (bitsOf(got[i]) != bitsOf(want[i])) {
                        ADD_FAILURE() << format("first difference at %zu: %08x, expected %08x", i, bitsOf(got[i]),
                                                bitsOf(want[i]));
                        break;
                    }
            }
        }
    }
}

// The golden sessions (tests/support/golden.h) through the Windows module:
// changes as points at offset 0 of the blocks that start at them; a settled
// session's changes taken in a call of no samples, then a switch off and on.
TEST(WindowsHost, ProcessGivesTheGoldenOutputs)
{
    Loaded m;
    ASSERT_TRUE(m.ok());
    for (const golden::Session& g : golden::sessions) {
        SCOPED_TRACE(g.name);
        Component plugin(m.factory(), g.rate);
        ASSERT_TRUE(plugin.ok());
        // Turns the session's plain values back into what a host sends: gain 0.1 to 10 and bias
        // -2.5 to 2.5 both map to 0 to 1. Index 0 is gain, anything else bias.
        auto normalized = [](const golden::Change& c) {
            return c.index == 0 ? (static_cast<double>(c.value) - 0.1) / 9.9 : (static_cast<double>(c.value) + 2.5) / 5.0;
        };
        std::vector<ParamQueue> queues;
        // The change lists hold pointers into this vector, so it must never reallocate.
        // changeCount is enough, as a change is queued once, at the block starting at its
        // position.
        queues.reserve(g.changeCount);
        auto changesAt = [&](uint32_t at, ParamChanges& list) {
            for (size_t k = 0; k < g.changeCount; ++k)
                if (g.changes[k].at == at) {
                    queues.push_back(ParamQueue(g.changes[k].index == 0 ? gainId : biasId, {{0, normalized(g.changes[k])}}));
                    list.queues.push_back(&queues.back());
                }
        };
        std::vector<float> x = golden::input(g), y(g.n);
        if (g.settled) {
            ParamChanges list;
            changesAt(0, list);
            float none = 0.0f;
            EXPECT_EQ(plugin.process(&none, &none, 0, &list), kResultOk);
            // Processing stops before the component is deactivated and starts only after it is
            // active again, the order VST 3 asks for. The parameter values must survive the
            // switch.
            plugin.proc->setProcessing(false);
            plugin.comp->setActive(false);
            plugin.comp->setActive(true);
            plugin.proc->setProcessing(true);
        }
        const std::vector<uint32_t> starts = golden::blockStarts(g, {512});
        // Neighbouring entries bound one block, so the last entry is only an end and starts none.
        for (size_t b = 0; b + 1 < starts.size(); ++b) {
            ParamChanges list;
            if (!g.settled)
                changesAt(starts[b], list);
            EXPECT_EQ(plugin.process(x.data() + starts[b], y.data() + starts[b],
                                    static_cast<int32>(starts[b + 1] - starts[b]), &list),
                     kResultOk);
        }
        // The hash covers the whole output but says nothing about where it differs; the first and
        // last samples give a hint of whether the start or only a later part went wrong.
        EXPECT_EQ(golden::fnv1a(y), g.outputHash);
        EXPECT_EQ(golden::word(y[0]), g.first[0]);
        EXPECT_EQ(golden::word(y[g.n - 1]), g.last);
    }
}

// The thread's denormal controls: FTZ (0x8000) and DAZ (0x40) in MXCSR on
// x86-64; FZ (bit 24) in FPCR on arm64, which does both.
using testsupport::ControlWord;
using testsupport::readControl;
using testsupport::writeControl;
struct DenormalRow {
    const char* name;
    ControlWord flags;
};
#if defined(__SSE__) || defined(_M_X64)
constexpr ControlWord denormalBits = 0x8040u;
// Mixed settings are needed: a module that simply cleared both flags on return would pass the
// first row, and one that left both set would pass the second. Only true restoring passes all
// four.
const DenormalRow denormalRows[] = {{"both clear", 0u}, {"FTZ and DAZ set", 0x8040u}, {"FTZ only", 0x8000u}, {"DAZ only", 0x40u}};
#elif defined(__aarch64__)
constexpr ControlWord denormalBits = ControlWord{1} << 24;
const DenormalRow denormalRows[] = {{"FZ clear", 0u}, {"FZ set", denormalBits}};
#endif

TEST(WindowsHost, ProcessLeavesTheThreadsDenormalFlagsAsFound)
{
    Loaded m;
    ASSERT_TRUE(m.ok());
    Component plugin(m.factory());
    ASSERT_TRUE(plugin.ok());
    const ControlWord saved = readControl();
    for (const DenormalRow& r : denormalRows) {
        SCOPED_TRACE(r.name);
        std::vector<float> buf = testSignal(32, 3);
        // Changes only the denormal bits and keeps the thread's rounding mode and exception masks.
        // The test signal is made beforehand, so it is computed under the normal settings.
        writeControl((saved & ~denormalBits) | r.flags);
        plugin.process(buf.data(), buf.data(), 32);
        // Read straight after the call, then the thread's own word is put back before the check,
        // so neither GoogleTest nor later cases run with altered arithmetic even if the check
        // fails.
        ControlWord after = readControl();
        writeControl(saved);
        EXPECT_EQ(after & denormalBits, r.flags);
    }
}

// ---- State round trip

TEST(WindowsHost, StateRoundTrip)
{
    Loaded m;
    ASSERT_TRUE(m.ok());
    {
        Component plugin(m.factory());
        ASSERT_TRUE(plugin.ok());
        // The defaults as little-endian floats: 00 00 80 3f is 1.0 for gain, four zero bytes are
        // 0.0 for bias.
        const std::vector<uint8_t> fresh = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00};
        EXPECT_EQ(hex(plugin.stateBytes().data(), 8), hex(fresh.data(), 8));
    }
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        tresult result;
        float gain, bias; // what getState then returns
    };
    std::vector<uint8_t> seven = pairBytes(2.0f, 1.0f), nine = pairBytes(2.0f, 1.0f);
    seven.pop_back();
    nine.push_back(0);
    // Out-of-range numbers, infinity included, are accepted and clamped to gain 0.1 to 10 and bias
    // -2.5 to 2.5. A wrong length or a NaN is refused as a whole: in the NaN row the valid bias of
    // 0.5 isn't taken either, and the defaults remain.
    const Row rows[] = {
        {"in range", pairBytes(2.5f, -1.25f), kResultOk, 2.5f, -1.25f},
        {"gain above range", pairBytes(20.0f, 0.5f), kResultOk, 10.0f, 0.5f},
        {"gain 0, bias -inf", pairBytes(0.0f, -inf), kResultOk, 0.1f, -2.5f},
        {"7 bytes", seven, kResultFalse, 1.0f, 0.0f},
        {"9 bytes", nine, kResultFalse, 1.0f, 0.0f},
        {"NaN gain", pairBytes(std::nanf(""), 0.5f), kResultFalse, 1.0f, 0.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Component plugin(m.factory());
        ASSERT_TRUE(plugin.ok());
        MemoryStream in(r.bytes);
        EXPECT_EQ(plugin.comp->setState(&in), r.result);
        std::vector<uint8_t> got = plugin.stateBytes();
        EXPECT_EQ(hex(got.data(), got.size()), hex(pairBytes(r.gain, r.bias).data(), 8));

        // The controller shows what the component holds.
        void* obj = nullptr;
        ASSERT_TRUE(m.factory()->createInstance(controllerCID, Vst::IEditController_iid, &obj) == kResultOk);
        auto* e = static_cast<Vst::IEditController*>(obj);
        e->initialize(nullptr);
        MemoryStream forController(got);
        EXPECT_EQ(e->setComponentState(&forController), kResultOk);
        // For gain 2.5 this is 2.4 / 9.9, about 0.2424, and for bias -1.25 it is 0.25. The
        // tolerance is needed because the state holds floats, and 0.1 as a float isn't exactly the
        // double 0.1.
        EXPECT_TRUE(std::fabs(e->getParamNormalized(gainId) - (r.gain - 0.1) / 9.9) < 1e-7);
        EXPECT_TRUE(std::fabs(e->getParamNormalized(biasId) - (r.bias + 2.5) / 5.0) < 1e-7);
        e->terminate();
        e->release();
    }

    // Loaded values reach the next block: the output is the engine's with them.
    Component plugin(m.factory());
    ASSERT_TRUE(plugin.ok());
    MemoryStream in(pairBytes(2.5f, -1.25f));
    ASSERT_TRUE(plugin.comp->setState(&in) == kResultOk);
    std::vector<float> buf = testSignal(48, 5);
    // Computed before the process call, which overwrites buf in place. No parameter changes are
    // sent, so the loaded state is the only source of the values.
    const std::vector<float> want = referenceOutput(buf, 2.5f, -1.25f);
    EXPECT_EQ(plugin.process(buf.data(), buf.data(), 48), kResultOk);
    EXPECT_TRUE(sameBits(buf, want));
}

// ---- The loader every format's test host uses

// A path in UTF-8, as the CLAP and LV2 hosts hand it over, reaches
// LoadLibraryW whole: a bundle in a folder whose name is not ASCII loads,
// and a missing file's error names the system's code.
TEST(WindowsHost, LoaderOpensUtf8PathsAndSaysWhyAnOpenFailed)
{
    TempTree t;
    // The three characters take 2, 3 and 3 bytes in UTF-8, so a path read as ANSI would name
    // another folder. The process ID keeps runs at the same time apart.
    t.root = tempDir() + L"\\ostrilo-\u00fc\u20ac\u6587-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(t.mkdir(t.root));
    const std::wstring bundle = t.root + L"\\ostrilo.vst3";
    ASSERT_TRUE(t.mkdir(bundle));
    ASSERT_TRUE(t.mkdir(bundle + L"\\Contents"));
    ASSERT_TRUE(t.mkdir(bundle + L"\\Contents\\Resources"));
    // The macro must expand to a string literal, as the compiler joins it to its neighbours here
    // and in the module path below.
    ASSERT_TRUE(t.mkdir(bundle + L"\\Contents\\" OSTRILO_WIN_PLATFORM_FOLDER));
    const std::wstring module = bundle + L"\\Contents\\" OSTRILO_WIN_PLATFORM_FOLDER L"\\ostrilo.vst3";
    ASSERT_TRUE(t.copyModule(module));
    const std::string utf8 = vhost::Library::narrow(module);
    ASSERT_NE(utf8.find("\xc3\xbc\xe2\x82\xac\xe6\x96\x87"), std::string::npos); // the folder's name, as UTF-8 bytes

    {
        vhost::Library lib(utf8);
        ASSERT_TRUE(lib.isOpen()) << lib.error();
        EXPECT_EQ(lib.path(), utf8);
        EXPECT_NE(lib.function<GetFactoryProc>("GetPluginFactory"), nullptr);
        EXPECT_EQ(lib.symbol("clap_entry"), nullptr);
        // Asks the system which file it mapped, so the test doesn't rest on the loader's own
        // record of the path.
        wchar_t name[MAX_PATH * 2];
        DWORD n = GetModuleFileNameW(static_cast<HMODULE>(lib.handle()), name, MAX_PATH * 2);
        EXPECT_EQ(std::wstring(name, n), module);
    }
    EXPECT_EQ(static_cast<void*>(GetModuleHandleW(module.c_str())), static_cast<void*>(nullptr));

    // The folder exists and only the file is absent, which gives the system's code 126,
    // ERROR_MOD_NOT_FOUND.
    vhost::Library missing(utf8 + ".missing");
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(missing.errorCode(), static_cast<unsigned long>(ERROR_MOD_NOT_FOUND));
    EXPECT_NE(missing.error().find("error 126"), std::string::npos) << missing.error();
    // The braces matter: with std::string() this line would declare a function. An empty path is
    // answered with the loader's own text, not a system message.
    vhost::Library empty(std::string{});
    EXPECT_FALSE(empty.isOpen());
    EXPECT_EQ(empty.error(), "no library path given");
}

// ---- Module paths

TEST(WindowsHost, BundleAtAPathLongerThanMaxPathLoads)
{
    TempTree t;
    t.root = tempDir() + L"\\ostrilo-long-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(t.mkdir(t.root));
    std::wstring dir = t.root;
    const std::wstring segment(60, L'd');
    // Each turn adds 61 characters, a separator and a 60-character name within the file system's
    // limit for one name. From a root of 40 the length goes 101, 162, 223, 284, 345 and stops
    // after five levels.
    while (dir.size() < 300) {
        dir += L"\\" + segment;
        ASSERT_TRUE(t.mkdir(dir));
    }
    std::wstring bundle = dir + L"\\ostrilo.vst3";
    ASSERT_TRUE(t.mkdir(bundle));
    ASSERT_TRUE(t.mkdir(bundle + L"\\Contents"));
    ASSERT_TRUE(t.mkdir(bundle + L"\\Contents\\Resources"));
    ASSERT_TRUE(t.mkdir(bundle + L"\\Contents\\" OSTRILO_WIN_PLATFORM_FOLDER));
    std::wstring module = bundle + L"\\Contents\\" OSTRILO_WIN_PLATFORM_FOLDER L"\\ostrilo.vst3";
    ASSERT_TRUE(t.copyModule(module));
    // Guards the case itself: with a path of 260 or less the load would succeed without testing
    // anything about long names.
    EXPECT_TRUE(module.size() > 260);

    // The extended-length form is how a host names such a file; the loader
    // then reports the long name, and the attach must take it whole.
    Loaded m(L"\\\\?\\" + module);
    // ok() says only that something failed, so the system's error is reported before the assertion
    // ends the test.
    if (!m.handle)
        ADD_FAILURE() << "LoadLibraryW failed, error " << m.error;
    ASSERT_TRUE(m.ok());
    // Room for the longest path Windows handles; a MAX_PATH buffer would cut the name and spoil
    // the length check.
    std::vector<wchar_t> name(32768);
    DWORD n = GetModuleFileNameW(m.handle, name.data(), static_cast<DWORD>(name.size()));
    EXPECT_TRUE(n > 260);
    PClassInfo info;
    EXPECT_EQ(m.factory()->getClassInfo(0, &info), kResultOk);
    Component plugin(m.factory());
    EXPECT_TRUE(plugin.ok());
}

TEST(WindowsHost, ModuleOutsideAnyFolderFailsToAttach)
{
    // "C:\name.vst3" has one separator: no module directory and no bundle
    // above it, so the attach refuses and the loader reports it.
    wchar_t windows[MAX_PATH];
    UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    ASSERT_TRUE(n >= 2);
    // The first two characters of a path such as C:\Windows are the drive, which gives
    // C:\ostrilo-root-1234.vst3 for process 1234.
    std::wstring target = std::wstring(windows, 2) + L"\\ostrilo-root-" + std::to_wstring(GetCurrentProcessId()) + L".vst3";
    TempTree t;
    // Writing to a drive's root often needs raised rights, so a failed copy skips the case and
    // doesn't count against the module.
    if (!t.copyModule(target))
        GTEST_SKIP() << "cannot write to the drive's root folder here";
    Loaded m(target);
    EXPECT_TRUE(m.handle == nullptr);
    // This code means the file was found and mapped but its DllMain returned false, which sets a
    // refusal apart from a missing file or a missing dependency.
    EXPECT_EQ(static_cast<uint32>(m.error), static_cast<uint32>(ERROR_DLL_INIT_FAILED));
}

// win_host_tests.exe [GoogleTest flags] [module path] [name filter]: the
// filter keeps the cases whose names contain it.
int main(int argc, char** argv)
{
    // Takes GoogleTest's own flags out of argv, so the module path and the name filter are then
    // arguments 1 and 2 wherever the flags stood.
    testing::InitGoogleTest(&argc, argv);
    // No error boxes for a failed load: the tests run without a desktop.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    g_modulePath = windowsPath(widen(argc > 1 && argv[1][0] ? argv[1] : OSTRILO_WIN_MODULE_PATH));
    std::printf("module: %s\n", narrow(g_modulePath).c_str());
    // Stops early with one clear message; otherwise nearly every case would fail with its own load
    // error.
    if (GetFileAttributesW(g_modulePath.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::printf("module not found\n");
        return 1;
    }
    // Set after InitGoogleTest, so it replaces a filter given as a flag. "StateRound" becomes
    // *StateRound*, matched against full names such as WindowsHost.StateRoundTrip; part of the
    // suite's name therefore selects every case.
    if (argc > 2)
        GTEST_FLAG_SET(filter, std::string("*") + argv[2] + "*");
    return RUN_ALL_TESTS();
}
