// The factory through the SDK's IPluginFactory, IPluginFactory2 and
// IPluginFactory3 classes: descriptions, the fill rules of the host's records,
// and instance creation for every class and interface.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "pluginterfaces/base/ibstream.h"
#include "tests/support/host.h"
#include "tests/support/records.h"

using namespace Steinberg;
using testhost::allBytes;
using testhost::fillBytes;
using testhost::text8Then;
using testhost::textWZeroFilled;

namespace {

// Hands out the shared module's IPluginFactory3, or null after recording a test failure if the
// module did not load. ASSERT macros return void and cannot be used in a function that returns a
// pointer, so each caller asserts the result against null before using it.
IPluginFactory3* factory3()
{
    auto& m = testhost::sharedModule();
    EXPECT_TRUE(m.ok());
    return m.ok() ? m.factory3() : nullptr;
}

// A marker that is compared and never dereferenced. An out pointer that starts with it tells three
// outcomes apart: left alone (still this value), cleared (null) or filled in. Starting from null
// would blur the first two.
void* const untouched = reinterpret_cast<void*>(uintptr_t{0x5A5A5A5A});

TEST(Factory, QueryInterface)
{
    IPluginFactory* f = testhost::sharedModule().getFactory();
    ASSERT_NE(f, nullptr);
    // The three factory interfaces form a single inheritance chain down to FUnknown, so one
    // address serves all four IDs, and the loop expects exactly f each time.
    const TUID* accepted[] = {&FUnknown_iid, &IPluginFactory_iid, &IPluginFactory2_iid, &IPluginFactory3_iid};
    for (const TUID* iid : accepted) {
        void* obj = nullptr;
        // The four references granted here are not released one by one. That is balanced only
        // because the factory keeps a constant count, which the end of this test checks.
        EXPECT_EQ(f->queryInterface(*iid, &obj), kResultOk) << testhost::hex16(*iid);
        EXPECT_EQ(obj, static_cast<void*>(f));
    }
    const TUID* refused[] = {&IPluginBase_iid, &Vst::IComponent_iid, &Vst::IEditController_iid};
    for (const TUID* iid : refused) {
        // Starts non-null, so the null found below must have been written by queryInterface
        // itself. A refused createInstance for a known class behaves differently and leaves the
        // pointer as it was.
        void* obj = untouched;
        EXPECT_EQ(f->queryInterface(*iid, &obj), kNoInterface) << testhost::hex16(*iid);
        EXPECT_EQ(obj, nullptr);
    }
    // Static: nothing is counted.
    EXPECT_EQ(f->addRef(), 1u);
    EXPECT_EQ(f->release(), 1u);
    // One release more than the addRef above. An object with a real count would be gone by now;
    // the constant 1 and the call that follows show that the factory is still there.
    EXPECT_EQ(f->release(), 1u);
    EXPECT_EQ(f->countClasses(), 2);
}

TEST(Factory, FactoryInfo)
{
    IPluginFactory3* f = factory3();
    ASSERT_NE(f, nullptr);
    PFactoryInfo info;
    // Fills the record with non-zero bytes first, so a field the factory forgets to write cannot
    // pass as an empty or terminated text.
    fillBytes(info);
    ASSERT_EQ(f->getFactoryInfo(&info), kResultOk);
    EXPECT_TRUE(text8Then(info.vendor, "Vexmoor"));
    // strnlen gives the full array size when there is no terminator. The two ASSERT_LT lines then
    // end the test before std::string, strchr or the failure message could read past the array.
    size_t urlLen = strnlen(info.url, sizeof info.url);
    size_t emailLen = strnlen(info.email, sizeof info.email);
    ASSERT_LT(urlLen, sizeof info.url);
    ASSERT_LT(emailLen, sizeof info.email);
    EXPECT_GT(urlLen, 0u);
    EXPECT_GT(emailLen, 0u);
    // The expected text comes from the field itself, so no particular address is pinned. What can
    // still fail is what text8Then asks of the field beyond the text.
    EXPECT_TRUE(text8Then(info.url, std::string(info.url).c_str()));
    EXPECT_TRUE(text8Then(info.email, std::string(info.email).c_str()));
    EXPECT_NE(std::strchr(info.email, '@'), nullptr) << info.email;
    // The literal pins the number a host reads from the binary, and the next line ties it to the
    // SDK's name for it. Equality also means that no other flag is set.
    EXPECT_EQ(info.flags, 16);
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    EXPECT_EQ(f->getFactoryInfo(nullptr), kInvalidArgument);
}

// The expected description of one class. The ID is held twice: as the constant used to create
// instances, and as a hex text spelled independently, so an accidental change of the constant
// shows up as a mismatch.
struct ClassText {
    const TUID& cid;
    const char* cidHex;
    const char* category;
    const char* name;
    const char16_t* nameW;
    uint32 classFlags;
    const char* subCategories;
};

// The order matters: entry i is compared with what the factory reports for class index i, the
// component at 0 and the controller at 1.
const ClassText classes[] = {
    {testhost::pluginCID, "51612ca35f5744b1baadb76adc81ba96", "Audio Module Class", "Sandvane hard clipper example",
     u"Sandvane hard clipper example", 1, "Fx|Distortion"},
    {testhost::controllerCID, "442600725f304e6a9d07783b04446e48", "Component Controller Class",
     "Sandvane hard clipper example Controller", u"Sandvane hard clipper example Controller", 0, ""},
};

// What all three records describe alike: ID, cardinality, category.
template <class Info>
void expectCommonFields(const Info& info, const ClassText& c)
{
    // Checks the reported ID against the written-out hex text; the memcmp below checks it against
    // the constant that the creation tests pass to createInstance.
    EXPECT_EQ(testhost::hex16(info.cid), c.cidHex);
    EXPECT_EQ(std::memcmp(info.cid, c.cid, 16), 0);
    EXPECT_EQ(info.cardinality, 0x7FFFFFFF); // many instances
    EXPECT_TRUE(text8Then(info.category, c.category));
}

// What the version 2 and the Unicode record add in the same width.
template <class Info>
void expectVersion2Fields(const Info& info, const ClassText& c)
{
    EXPECT_EQ(info.classFlags, c.classFlags); // 1 for the component: distributable
    EXPECT_TRUE(text8Then(info.subCategories, c.subCategories));
}

// Each class through the three records, each filled from host garbage.
TEST(Factory, ClassDescriptions)
{
    IPluginFactory3* f = factory3();
    ASSERT_NE(f, nullptr);
    // The same i indexes the factory and the table above, so this bound, the table's length and
    // the class count of 2 expected in QueryInterface have to change together.
    for (int32 i = 0; i < 2; ++i) {
        const ClassText& c = classes[i];
        SCOPED_TRACE(c.name);

        PClassInfo info;
        // Each record is new and refilled on each pass, so the second class cannot pass on bytes
        // left over from the first.
        fillBytes(info);
        ASSERT_EQ(f->getClassInfo(i, &info), kResultOk);
        expectCommonFields(info, c);
        EXPECT_TRUE(text8Then(info.name, c.name));

        PClassInfo2 info2;
        fillBytes(info2);
        ASSERT_EQ(f->getClassInfo2(i, &info2), kResultOk);
        expectCommonFields(info2, c);
        expectVersion2Fields(info2, c);
        EXPECT_TRUE(text8Then(info2.name, c.name));
        EXPECT_TRUE(text8Then(info2.vendor, "")); // the factory's vendor applies
        EXPECT_TRUE(text8Then(info2.version, "1.3.0.1"));
        // The SDK text differs between the records: the 8-bit one has this longer form, the
        // Unicode one below only "VST 3.7.12". The two need separate expected values.
        EXPECT_TRUE(text8Then(info2.sdkVersion, "VST VST 3.7.12 | Quirn"));

        PClassInfoW infoW;
        fillBytes(infoW);
        ASSERT_EQ(f->getClassInfoUnicode(i, &infoW), kResultOk);
        expectCommonFields(infoW, c);
        expectVersion2Fields(infoW, c);
        // Name, version and SDK version go in whole, zero units to the end.
        EXPECT_TRUE(textWZeroFilled(infoW.name, c.nameW));
        // An empty vendor is one zero unit; the rest keeps the host's bytes.
        EXPECT_EQ(infoW.vendor[0], 0);
        // Starts at 1 because unit 0 is the terminator just checked. 0xFFFF is two of the fill
        // bytes put there by fillBytes. The ASSERT stops at the first wrong unit instead of
        // reporting up to 63 of them.
        for (size_t k = 1; k < 64; ++k)
            ASSERT_EQ(infoW.vendor[k], 0xFFFF) << "vendor unit " << k;
        EXPECT_TRUE(textWZeroFilled(infoW.version, u"1.3.0.1"));
        EXPECT_TRUE(textWZeroFilled(infoW.sdkVersion, u"VST 3.7.12"));
    }
}

TEST(Factory, BadClassIndexLeavesTheRecordUntouched)
{
    IPluginFactory3* f = factory3();
    ASSERT_NE(f, nullptr);
    // Valid indices are 0 and 1. The values -1 and 2 are their direct neighbours, and the two
    // extremes would expose an index that is scaled or narrowed before it is checked.
    for (int32 index : {-1, 2, 3, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(index);
        PClassInfo a;
        PClassInfo2 b;
        PClassInfoW c;
        fillBytes(a);
        fillBytes(b);
        fillBytes(c);
        EXPECT_EQ(f->getClassInfo(index, &a), kInvalidArgument);
        EXPECT_EQ(f->getClassInfo2(index, &b), kInvalidArgument);
        EXPECT_EQ(f->getClassInfoUnicode(index, &c), kInvalidArgument);
        // Looks at the whole record, not just its text fields: a bad index has to be refused
        // before the first byte is written.
        EXPECT_TRUE(allBytes(a));
        EXPECT_TRUE(allBytes(b));
        EXPECT_TRUE(allBytes(c));
        // Index and pointer are both bad here. Either check gives the same result, so their order
        // cannot be seen.
        EXPECT_EQ(f->getClassInfo(index, nullptr), kInvalidArgument);
    }
    // With valid indices the null record alone has to cause the refusal.
    EXPECT_EQ(f->getClassInfo(0, nullptr), kInvalidArgument);
    EXPECT_EQ(f->getClassInfo2(1, nullptr), kInvalidArgument);
    EXPECT_EQ(f->getClassInfoUnicode(0, nullptr), kInvalidArgument);
}

TEST(Factory, SetHostContextIsNotImplemented)
{
    IPluginFactory3* f = factory3();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->setHostContext(nullptr), kNotImplemented);
    // The factory serves as a convenient non-null FUnknown, to show that the refusal does not
    // depend on the argument.
    EXPECT_EQ(f->setHostContext(f), kNotImplemented);
}

// Every interface the component offers at creation: the pointer handed out is
// the one its own queryInterface gives for that ID, and one release frees it.
TEST(Factory, CreatesTheComponentForEachOfItsInterfaces)
{
    IPluginFactory* f = testhost::sharedModule().getFactory();
    ASSERT_NE(f, nullptr);
    const TUID* iids[] = {&FUnknown_iid, &IPluginBase_iid, &Vst::IComponent_iid, &Vst::IAudioProcessor_iid,
                          &Vst::IProcessContextRequirements_iid};
    for (const TUID* iid : iids) {
        SCOPED_TRACE(testhost::hex16(*iid));
        void* obj = nullptr;
        ASSERT_EQ(f->createInstance(testhost::pluginCID, *iid, &obj), kResultOk);
        ASSERT_NE(obj, nullptr);
        // This cast from void* holds for each ID in the list, because each of these interfaces
        // starts with FUnknown's three methods.
        auto* unknown = static_cast<FUnknown*>(obj);
        void* same = nullptr;
        ASSERT_EQ(unknown->queryInterface(*iid, &same), kResultOk);
        EXPECT_EQ(same, obj);
        void* comp = nullptr;
        // The third reference: creation gives 1, the query for the same ID makes 2 and this one 3.
        // The releases below therefore report 2, 1 and 0, all through one pointer, which shows
        // that the interfaces share a single count.
        ASSERT_EQ(unknown->queryInterface(Vst::IComponent_iid, &comp), kResultOk);
        EXPECT_EQ(unknown->release(), 2u);
        EXPECT_EQ(unknown->release(), 1u);
        // The IComponent pointer works as one before the last reference goes.
        EXPECT_EQ(static_cast<Vst::IComponent*>(comp)->getBusCount(Vst::kAudio, Vst::kInput), 1);
        EXPECT_EQ(unknown->release(), 0u);
    }
}

TEST(Factory, AudioProcessorFromCreationWorksAndOneReleaseFreesIt)
{
    auto* proc = testhost::create<Vst::IAudioProcessor>(testhost::pluginCID, Vst::IAudioProcessor_iid);
    ASSERT_NE(proc, nullptr);
    EXPECT_EQ(proc->canProcessSampleSize(Vst::kSample32), kResultOk);
    EXPECT_EQ(proc->canProcessSampleSize(Vst::kSample64), kNotImplemented);
    EXPECT_EQ(proc->getLatencySamples(), 0u);
    EXPECT_EQ(proc->getTailSamples(), 0u);
    // Starts as 0, which is not kMono, so the value checked below must have come from the call.
    Vst::SpeakerArrangement arr = 0;
    EXPECT_EQ(proc->getBusArrangement(Vst::kOutput, 0, arr), kResultOk);
    EXPECT_EQ(arr, Vst::SpeakerArr::kMono);
    // Zero after a single release shows that creating the object directly as an IAudioProcessor
    // leaves no extra reference behind.
    EXPECT_EQ(proc->release(), 0u);
}

TEST(Factory, CreatesTheControllerForEachOfItsInterfaces)
{
    IPluginFactory* f = testhost::sharedModule().getFactory();
    ASSERT_NE(f, nullptr);
    const TUID* iids[] = {&FUnknown_iid, &IPluginBase_iid, &Vst::IEditController_iid};
    for (const TUID* iid : iids) {
        SCOPED_TRACE(testhost::hex16(*iid));
        void* obj = nullptr;
        ASSERT_EQ(f->createInstance(testhost::controllerCID, *iid, &obj), kResultOk);
        ASSERT_NE(obj, nullptr);
        auto* unknown = static_cast<FUnknown*>(obj);
        void* ec = nullptr;
        ASSERT_EQ(unknown->queryInterface(Vst::IEditController_iid, &ec), kResultOk);
        EXPECT_EQ(ec, obj); // all three name the record's start
        EXPECT_EQ(static_cast<Vst::IEditController*>(ec)->getParameterCount(), 2);
        // Creation and the query made two references on one shared count, so the releases report 1
        // and then 0.
        EXPECT_EQ(unknown->release(), 1u);
        EXPECT_EQ(unknown->release(), 0u);
    }
}

TEST(Factory, InterfacesNotOfferedAtCreationLeaveTheOutPointer)
{
    IPluginFactory* f = testhost::sharedModule().getFactory();
    ASSERT_NE(f, nullptr);
    // The ID members are references to constants that outlive the table, so no 16-byte arrays are
    // copied.
    struct Case {
        const char* what;
        const TUID& cid;
        const TUID& iid;
    } cases[] = {
        {"controller IMidiMapping", testhost::controllerCID, Vst::IMidiMapping_iid},
        {"controller IComponent", testhost::controllerCID, Vst::IComponent_iid},
        {"controller IPluginFactory", testhost::controllerCID, IPluginFactory_iid},
        {"component IEditController", testhost::pluginCID, Vst::IEditController_iid},
        {"component IMidiMapping", testhost::pluginCID, Vst::IMidiMapping_iid},
        {"component IBStream", testhost::pluginCID, IBStream_iid},
    };
    for (const Case& c : cases) {
        void* obj = untouched;
        EXPECT_EQ(f->createInstance(c.cid, c.iid, &obj), kNoInterface) << c.what;
        // The class is known and only the interface is refused, so the pointer stays as it was.
        // For an unknown class the result code is the same but the pointer is set to null, as
        // UnknownClassGivesNull checks.
        EXPECT_EQ(obj, untouched) << c.what;
    }
}

TEST(Factory, MidiMappingIsReachableAfterCreation)
{
    auto* ec = testhost::create<Vst::IEditController>(testhost::controllerCID, Vst::IEditController_iid);
    ASSERT_NE(ec, nullptr);
    auto* mm = testhost::query<Vst::IMidiMapping>(ec, Vst::IMidiMapping_iid);
    ASSERT_NE(mm, nullptr);
    // The mapping is an interface of its own at another address, so both are compared as void*.
    // The releases below still count down together, 1 and then 0, because the count belongs to the
    // one object.
    EXPECT_NE(static_cast<void*>(mm), static_cast<void*>(ec));
    EXPECT_EQ(mm->release(), 1u);
    EXPECT_EQ(ec->release(), 0u);
}

TEST(Factory, UnknownClassGivesNull)
{
    IPluginFactory* f = testhost::sharedModule().getFactory();
    ASSERT_NE(f, nullptr);
    TUID nearly;
    std::memcpy(nearly, testhost::pluginCID, 16);
    // Flips the lowest bit of the last byte, 0x96 to 0x97, so a comparison that stops before the
    // 16th byte would take this for the component.
    nearly[15] ^= 1;
    TUID zero = {};
    // The class IDs in the other (COM) byte order are other IDs here.
    const TUID comOrder = {char(0xA3), 0x2C, 0x61, 0x51, 0x57, 0x5F, char(0xB1), 0x44,
                           char(0xBA), char(0xAD), char(0xB7), 0x6A, char(0xDC), char(0x81), char(0xBA), char(0x96)};
    // In comOrder the first three groups of the component's ID are byte-swapped (51612ca3 becomes
    // a3 2c 61 51) and the last eight bytes are unchanged. The last entry is a real ID, but of an
    // interface and not of a class.
    const TUID* cids[] = {&nearly, &zero, &comOrder, &Vst::IComponent_iid};
    for (const TUID* cid : cids) {
        void* obj = untouched;
        EXPECT_EQ(f->createInstance(*cid, Vst::IComponent_iid, &obj), kNoInterface) << testhost::hex16(*cid);
        EXPECT_EQ(obj, nullptr);
    }
}

TEST(Factory, NullArgumentsToCreateInstance)
{
    IPluginFactory* f = testhost::sharedModule().getFactory();
    ASSERT_NE(f, nullptr);
    void* obj = untouched;
    EXPECT_EQ(f->createInstance(nullptr, Vst::IComponent_iid, &obj), kInvalidArgument);
    EXPECT_EQ(f->createInstance(testhost::pluginCID, nullptr, &obj), kInvalidArgument);
    // One check covers both calls above. A null ID is refused before the out pointer is touched,
    // unlike an unknown class ID, which clears it.
    EXPECT_EQ(obj, untouched);
    EXPECT_EQ(f->createInstance(testhost::pluginCID, Vst::IComponent_iid, nullptr), kInvalidArgument);
    EXPECT_EQ(f->queryInterface(IPluginFactory_iid, nullptr), kInvalidArgument);
}

} // namespace
