// The VST 3 host of the tests: the built module opened through the host
// layer (host/), its entry points at hand for the tests to call themselves,
// its factory as the SDK's own interface; and the host layer's objects under
// the names the tests use.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "host/component_handler.h"
#include "host/hex.h"
#include "host/library.h"
#include "host/memory_stream.h"
#include "host/param_changes.h"
#include "host/unknown.h"

namespace testhost {

using vhost::Counted;
using vhost::FakeComponentHandler;
using vhost::MemoryStream;
using vhost::ParamChanges;
using vhost::ParamPoint;
using vhost::ParamQueue;
using vhost::queryOne;
using vhost::sameTuid;

// CIDs as the Linux module reports them (big-endian words).
inline const Steinberg::TUID pluginCID = INLINE_UID(0x51612CA3, 0x5F5744B1, 0xBAADB76A, 0xDC81BA96);
inline const Steinberg::TUID controllerCID = INLINE_UID(0x44260072, 0x5F304E6A, 0x9D07783B, 0x04446E48);

// The module under test: the one just built, or, in programs that know their
// platform folder, the one inside the bundle that OSTRILO_TEST_BUNDLE names
// (an installed package, a downloaded bundle).
inline const char* modulePath()
{
    static const std::string path = [] {
#ifdef OSTRILO_PLATFORM_FOLDER
        const char* bundle = std::getenv("OSTRILO_TEST_BUNDLE");
        if (bundle && *bundle)
            return std::string(bundle) + "/Contents/" OSTRILO_PLATFORM_FOLDER "/ostrilo.so";
#endif
        return std::string(OSTRILO_MODULE_PATH);
    }();
    return path.c_str();
}

struct Module {
    using EntryFn = bool (*)(void*);
    using ExitFn = bool (*)();
    using FactoryFn = Steinberg::IPluginFactory* (*)();

    vhost::Library library;
    void* handle = nullptr;
    EntryFn entry = nullptr;
    ExitFn exit = nullptr;
    FactoryFn getFactory = nullptr;
    bool entered = false; // by sharedModule(): left again before unloading
    std::string error;    // why the library did not open, if it did not

    explicit Module(const char* path = modulePath())
    {
        if (!library.open(path)) {
            error = library.error();
            return;
        }
        handle = library.handle();
        entry = library.function<EntryFn>("ModuleEntry");
        exit = library.function<ExitFn>("ModuleExit");
        getFactory = library.function<FactoryFn>("GetPluginFactory");
    }
    ~Module()
    {
        if (entered && exit)
            exit();
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    bool ok() const { return handle && entry && exit && getFactory; }
    template <typename T>
    T symbol(const char* name) const
    {
        return library.function<T>(name);
    }
    Steinberg::IPluginFactory3* factory3() const
    {
        Steinberg::IPluginFactory* f = getFactory();
        void* obj = nullptr;
        if (!f || f->queryInterface(Steinberg::IPluginFactory3_iid, &obj) != Steinberg::kResultOk)
            return nullptr;
        return static_cast<Steinberg::IPluginFactory3*>(obj);
    }
};

// One entry for the whole test process, as a host keeps a module entered.
// A module that cannot be loaded ends the program with the loader's reason:
// every test needs it, and going on would only crash on a null factory.
inline Module& sharedModule()
{
    static Module m;
    if (!m.ok()) {
        std::fprintf(stderr, "cannot load the module under test %s: %s\n", modulePath(),
                     m.error.empty() ? "entry points missing" : m.error.c_str());
        std::exit(1);
    }
    static bool entered = m.ok() && (m.entered = m.entry(m.handle));
    (void)entered;
    return m;
}

template <typename I>
I* create(const Steinberg::TUID cid, const Steinberg::TUID iid)
{
    void* obj = nullptr;
    Steinberg::IPluginFactory* f = sharedModule().getFactory();
    if (f->createInstance(cid, iid, &obj) != Steinberg::kResultOk)
        return nullptr;
    return static_cast<I*>(obj);
}

template <typename I>
I* query(Steinberg::FUnknown* from, const Steinberg::TUID iid)
{
    void* obj = nullptr;
    if (from->queryInterface(iid, &obj) != Steinberg::kResultOk)
        return nullptr;
    return static_cast<I*>(obj);
}

// One object's interfaces asked through one another: each query must give
// `expected` and add one reference, which is given back at once; the release
// must leave `refs` references.
struct QueryCase {
    const char* what;
    Steinberg::FUnknown* from;
    const Steinberg::TUID& iid;
    void* expected;
};

inline void expectQueries(std::initializer_list<QueryCase> cases, Steinberg::uint32 refs)
{
    for (const QueryCase& c : cases) {
        void* obj = nullptr;
        EXPECT_EQ(c.from->queryInterface(c.iid, &obj), Steinberg::kResultOk) << c.what;
        EXPECT_EQ(obj, c.expected) << c.what;
        EXPECT_EQ(c.from->release(), refs) << c.what;
    }
}

} // namespace testhost
