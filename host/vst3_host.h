// A small VST 3 host for the command-line tools: loads a bundle through its
// module entry points, finds its audio effect class, and drives one instance
// through Steinberg's interfaces the way a host does (offline, 32-bit, one mono
// input and one mono output bus). Every failure comes back as a message.
#pragma once

#include <sys/stat.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "host/library.h"
#include "host/mono_block.h"
#include "host/module_file_check.h"
#include "host/param_changes.h"
#include "host/unknown.h"

namespace vhost {

using namespace Steinberg;

// UTF-16 from a fixed array (up to its first zero unit) to UTF-8.
inline std::string utf8(const char16_t* s, size_t max)
{
    std::string out;
    for (size_t i = 0; i < max && s[i]; ++i) {
        uint32_t c = s[i];
        // A surrogate pair takes two units and becomes one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600, written below as F0 9F 98 80. Testing i + 1 against max
        // first keeps the look-ahead inside an array that has no zero unit.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < max && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes carry 5 + 6 bits: U+00E9 splits into 3 and 0x29 and gives C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes carry 4 + 6 + 6 bits: U+20AC gives E2 82 AC.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// An 8-bit text from a fixed array that may lack its terminator.
inline std::string text8(const char* s, size_t max) { return std::string(s, strnlen(s, max)); }

inline bool endsWith(const std::string& s, const std::string& tail)
{
    // The size test must come first: the sizes are unsigned, so with a shorter s the subtraction
    // would wrap round to a huge start position.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

inline std::string baseName(std::string p)
{
    // Trailing slashes go first, or "/a/Foo.vst3/" would give an empty name instead of "Foo.vst3".
    // A lone "/" is left as it is by the loop.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    size_t cut = p.rfind('/');
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

// The bundle folder of the architecture this host was built for: only a
// module of its own architecture can be loaded into it.
inline std::string machineName()
{
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i386";
#elif defined(__arm__)
    return "armv7l";
#else
    struct utsname u;
    return uname(&u) == 0 ? std::string(u.machine) : std::string("unknown");
#endif
}

// Where a Linux bundle keeps its module: Contents/<arch>-linux/<name>.so,
// <name> being the bundle's name without .vst3.
inline std::string bundleModule(std::string bundle)
{
    while (bundle.size() > 1 && bundle.back() == '/')
        bundle.pop_back();
    std::string name = baseName(bundle);
    // Five is the length of ".vst3". "/p/Foo.vst3/" thus gives
    // "/p/Foo.vst3/Contents/x86_64-linux/Foo.so" on a 64-bit x86 build; a name without the ending
    // is used whole.
    if (endsWith(name, ".vst3"))
        name.resize(name.size() - 5);
    return bundle + "/Contents/" + machineName() + "-linux/" + name + ".so";
}

// The loaded module: the library opened, ModuleEntry, GetPluginFactory;
// undone in reverse.
class Module {
public:
    Module() = default;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    // Also right for a module that never loaded or failed half-way: unload() goes by the pointers
    // and entered_, not by whether load() succeeded.
    ~Module() { unload(); }

    // path: a .vst3 bundle folder or the module file itself.
    bool load(const std::string& path, std::string& error)
    {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            error = "no plug-in at '" + path + "': " + std::strerror(errno);
            return false;
        }
        std::string file = path;
        if (S_ISDIR(st.st_mode)) {
            // Stripped before the ending is tested, so that "Foo.vst3/" from shell completion
            // counts as a bundle.
            std::string bundle = path;
            while (bundle.size() > 1 && bundle.back() == '/')
                bundle.pop_back();
            if (!endsWith(bundle, ".vst3")) {
                error = "'" + path + "' is a folder but not a VST 3 bundle (its name must end in .vst3)";
                return false;
            }
            file = bundleModule(bundle);
            // The folder question is settled by now, so st can be reused; here only the module's
            // existence matters.
            if (stat(file.c_str(), &st) != 0) {
                error = "the bundle '" + path + "' has no Linux module: expected " + file;
                return false;
            }
            // Set only when the path was a folder; a module file given directly leaves it
            // untouched.
            bundlePath_ = bundle;
        }
        // An empty message means the check passed. It comes before the library is opened, so a
        // file it turns down is never loaded into this process.
        if (error = checkModuleFile(file); !error.empty())
            return false;
        if (!library_.open(file)) {
            error = "cannot load the module " + file + ": " + library_.error();
            return false;
        }
        file_ = file;
        using FactoryFn = IPluginFactory* (*)();
        using EntryFn = bool (*)(void*);
        // Looked up before ModuleEntry is called, so that a library which is no VST 3 module is
        // turned away without its entry being run.
        auto getFactory = library_.function<FactoryFn>("GetPluginFactory");
        if (!getFactory) {
            error = "'" + file + "' is not a VST 3 module: it exports no GetPluginFactory";
            unload();
            return false;
        }
        // Hosts call the entry when there is one; modules without it still load.
        if (auto entry = library_.function<EntryFn>("ModuleEntry")) {
            if (!entry(library_.handle())) {
                error = "the module " + file + " refused to start (ModuleEntry failed)";
                unload();
                return false;
            }
            // Set only after the entry succeeded: unload() calls ModuleExit by this flag, and a
            // module that refused to start must not get the matching exit.
            entered_ = true;
        }
        // The factory comes with a reference that is ours; unload() gives it back.
        factory_ = getFactory();
        if (!factory_) {
            error = "the module " + file + " gives no plug-in factory";
            unload();
            return false;
        }
        // The newer factory interfaces are optional: a null pointer just means the module offers
        // less description. Each successful query adds a reference, so each pointer is released
        // separately even if all three are the same object.
        void* obj = nullptr;
        if (factory_->queryInterface(IPluginFactory2_iid, &obj) == kResultOk && obj)
            factory2_ = static_cast<IPluginFactory2*>(obj);
        obj = nullptr;
        if (factory_->queryInterface(IPluginFactory3_iid, &obj) == kResultOk && obj)
            factory3_ = static_cast<IPluginFactory3*>(obj);
        return true;
    }

    // The order matters: the factory's code lies in the library, so its references go before
    // ModuleExit, and the library is closed last. For the same reason every Effect opened from
    // this module has to be closed before this runs. The pointers and the flag are reset, so a
    // second call releases nothing twice.
    void unload()
    {
        if (factory3_)
            factory3_->release();
        if (factory2_)
            factory2_->release();
        if (factory_)
            factory_->release();
        factory_ = nullptr;
        factory2_ = nullptr;
        factory3_ = nullptr;
        if (entered_) {
            using ExitFn = bool (*)();
            if (auto exitFn = library_.function<ExitFn>("ModuleExit"))
                exitFn();
        }
        library_.close();
        entered_ = false;
    }

    // The factory getters lend their pointers without adding a reference; they are null before a
    // load and after unload().
    IPluginFactory* factory() const { return factory_; }
    IPluginFactory2* factory2() const { return factory2_; }
    IPluginFactory3* factory3() const { return factory3_; }
    const std::string& file() const { return file_; }
    const std::string& bundlePath() const { return bundlePath_; }

private:
    Library library_;
    // True while a ModuleExit is owed.
    bool entered_ = false;
    IPluginFactory* factory_ = nullptr;
    IPluginFactory2* factory2_ = nullptr;
    IPluginFactory3* factory3_ = nullptr;
    std::string file_;
    std::string bundlePath_;
};

// What the host tells a plug-in about itself. Lives as long as the process.
class HostApplication : public Uncounted<Vst::IHostApplication> {
public:
    // The base class keeps a reference to the ID, not a copy, so it must be given one that
    // outlives the object, as this SDK constant does.
    HostApplication() : Uncounted(Vst::IHostApplication_iid) {}
    tresult PLUGIN_API getName(Vst::String128 name) override
    {
        static const char16_t n[] = u"ostrilo tools";
        // The whole 128-unit array is cleared first, so no leftovers follow the name. The copy is
        // counted in bytes and includes the terminator: 13 letters and a zero are 14 units, 28
        // bytes.
        std::memset(name, 0, sizeof(Vst::String128));
        std::memcpy(name, n, sizeof n);
        return kResultOk;
    }
    // This host makes no objects for plug-ins, such as messages. The pointer is nulled so that a
    // caller who ignores the result does not use a stale one.
    tresult PLUGIN_API createInstance(TUID, TUID, void** obj) override
    {
        if (obj)
            *obj = nullptr;
        return kResultFalse;
    }
};

inline HostApplication* hostApplication()
{
    // One object for all effects, made on the first call. A plug-in may keep the pointer it gets
    // in initialize, and the reference calls of Uncounted never delete it.
    static HostApplication app;
    return &app;
}

// A copy of what the controller said when the effect was opened; later changes in the plug-in do
// not show here.
struct Param {
    Vst::ParamID id = 0;
    std::string title;
    double minPlain = 0; // plain value at normalised 0
    double maxPlain = 1; // plain value at normalised 1
    double defaultNormalized = 0;
};

// Case-insensitive comparison for parameter names typed by a user.
inline bool sameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The casts are needed: tolower is undefined for negative values, which a plain char gives
        // for UTF-8 bytes above 0x7F.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// One instance of the module's audio effect, with its edit controller.
class Effect {
public:
    Effect() = default;
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;
    ~Effect() { close(); }

    // The module must be loaded and stay so while the effect is open. A failure may return with
    // some interfaces already held; close(), which the destructor calls, gives back just those,
    // going by the pointers and flags set so far.
    bool open(const Module& module, std::string& error)
    {
        IPluginFactory* f = module.factory();
        int32 count = f->countClasses();
        int found = -1;
        bool instrumentOnly = false;
        // Keeps the chosen class's record, since ci lasts for one turn of the loop.
        PClassInfo info{};
        std::string categories;
        for (int32 i = 0; i < count; ++i) {
            PClassInfo ci{};
            if (f->getClassInfo(i, &ci) != kResultOk)
                continue;
            std::string category = text8(ci.category, sizeof ci.category);
            // Collected only for the error message, e.g. 'Audio Module Class', 'Component
            // Controller Class'.
            categories += (categories.empty() ? "" : ", ") + ("'" + category + "'");
            if (category != kVstAudioEffectClass)
                continue;
            // With the extended description a class that is not an Fx (an
            // instrument, say) is not what this host can drive.
            if (module.factory2()) {
                PClassInfo2 c2{};
                if (module.factory2()->getClassInfo2(i, &c2) == kResultOk) {
                    std::string sub = text8(c2.subCategories, sizeof c2.subCategories);
                    // "Fx|EQ" passes and "Instrument|Synth" is skipped. An empty description, or
                    // one that cannot be read, does not rule a class out.
                    if (!sub.empty() && sub.find("Fx") == std::string::npos) {
                        instrumentOnly = true;
                        continue;
                    }
                }
            }
            found = i;
            info = ci;
            // The first class that fits wins, in the factory's order.
            break;
        }
        if (found < 0) {
            error = "the module has no audio effect class";
            if (instrumentOnly)
                error += " (its audio classes are not effects)";
            else
                error += count > 0 ? " (its classes: " + categories + ")" : " (it describes no classes)";
            return false;
        }
        name_ = text8(info.name, sizeof info.name);
        void* obj = nullptr;
        if (f->createInstance(info.cid, Vst::IComponent_iid, &obj) != kResultOk || !obj) {
            error = "the factory could not create the effect '" + name_ + "'";
            return false;
        }
        component_ = static_cast<Vst::IComponent*>(obj);
        if (component_->initialize(hostApplication()) != kResultOk) {
            error = "the effect '" + name_ + "' failed to initialize";
            // Released here without terminate, as it never initialised; the null pointer keeps
            // close() from touching it again.
            component_->release();
            component_ = nullptr;
            return false;
        }
        // From here on close() owes the component a terminate.
        initialized_ = true;
        obj = nullptr;
        if (component_->queryInterface(Vst::IAudioProcessor_iid, &obj) != kResultOk || !obj) {
            error = "the effect '" + name_ + "' has no audio processor interface";
            return false;
        }
        // The query added a reference of its own, so this pointer is released apart from
        // component_ even when both are one object.
        processor_ = static_cast<Vst::IAudioProcessor*>(obj);
        if (component_->getBusCount(Vst::kAudio, Vst::kInput) < 1 ||
            component_->getBusCount(Vst::kAudio, Vst::kOutput) < 1) {
            error = "the effect '" + name_ + "' has no audio input or no audio output bus";
            return false;
        }
        Vst::SpeakerArrangement mono = Vst::SpeakerArr::kMono;
        Vst::SpeakerArrangement inArr = mono, outArr = mono;
        // Anything but kResultOk ends the attempt: process() hands over one channel per bus, and a
        // plug-in that kept a stereo arrangement would look for a second one.
        if (processor_->setBusArrangements(&inArr, 1, &outArr, 1) != kResultOk) {
            error = "the effect '" + name_ + "' refuses one mono input and one mono output (setBusArrangements)";
            return false;
        }
        if (processor_->canProcessSampleSize(Vst::kSample32) != kResultOk) {
            error = "the effect '" + name_ + "' cannot process 32-bit samples";
            return false;
        }
        if (!openController(module, error))
            return false;
        return true;
    }

    // Sample rate and largest block, buses on, processing on.
    bool start(double rate, int32 maxBlock, std::string& error)
    {
        // The order follows the VST 3 call sequence: set-up while inactive, then the buses, then
        // active, then processing. The mode and sample size must agree with what process() puts in
        // each call, and no later block may exceed maxBlock.
        Vst::ProcessSetup setup{Vst::kOffline, Vst::kSample32, maxBlock, rate};
        if (processor_->setupProcessing(setup) != kResultOk) {
            error = "the effect refuses the sample rate " + std::to_string(static_cast<long long>(rate)) + " Hz";
            return false;
        }
        component_->activateBus(Vst::kAudio, Vst::kInput, 0, true);
        component_->activateBus(Vst::kAudio, Vst::kOutput, 0, true);
        if (component_->setActive(true) != kResultOk) {
            error = "the effect could not be switched on";
            return false;
        }
        // Set only once the switch-on worked, so that stop() undoes nothing that did not happen.
        active_ = true;
        // The result is not checked, because plug-ins that need no such notice may answer
        // kNotImplemented.
        processor_->setProcessing(true);
        rate_ = rate;
        position_ = 0;
        return true;
    }

    // The settings in place before the first sample, as after a preset that
    // was loaded long before playback: a process call of no samples carries
    // them, then switching off and on again resets the plug-in, so that its
    // smoothed values start at them instead of gliding there.
    bool settle(Vst::IParameterChanges* changes, std::string& error)
    {
        // Needs a started effect. With a count of 0 the one float is never read as audio; it only
        // gives both buses a valid pointer.
        float none = 0;
        if (!process(&none, &none, 0, changes)) {
            error = "the effect refuses a process call of no samples";
            return false;
        }
        processor_->setProcessing(false);
        component_->setActive(false);
        // Cleared before the new attempt, so that if this fails stop() does not switch off an
        // effect that is already off.
        active_ = false;
        if (component_->setActive(true) != kResultOk) {
            error = "the effect could not be switched on again";
            return false;
        }
        active_ = true;
        processor_->setProcessing(true);
        position_ = 0;
        return true;
    }

    // For use between start() and stop(). The buffers hold at least n samples and may be the same
    // one; changes may be null. Anything but kResultOk from the plug-in counts as failure.
    bool process(const float* in, float* out, int32 n, Vst::IParameterChanges* changes)
    {
        MonoBlock block(in, out, n, changes);
        // Zeroed, so its state flags claim nothing about tempo, bars or a running transport; only
        // the rate and the positions are filled in.
        Vst::ProcessContext context{};
        context.sampleRate = rate_;
        // The position of the block's first sample: blocks of 512 see 0, 512, 1024. There is no
        // looping, so the project and continuous times are equal.
        context.projectTimeSamples = position_;
        context.continousTimeSamples = position_;
        Vst::ProcessData& data = block.data;
        data.processMode = Vst::kOffline;
        data.symbolicSampleSize = Vst::kSample32;
        data.outputParameterChanges = &outputChanges_;
        data.processContext = &context;
        // Emptied before each call, so that it holds only what the plug-in reports for this block.
        outputChanges_.clear();
        // The context already holds the old value, so advancing here does not shift this block; a
        // failed call moves the position too.
        position_ += n;
        return processor_->process(data) == kResultOk;
    }

    void stop()
    {
        // Makes repeated calls harmless, including the one from close() on an effect that never
        // started.
        if (active_) {
            processor_->setProcessing(false);
            component_->setActive(false);
            active_ = false;
        }
    }

    void close()
    {
        // Processing ends before any interface is let go, since stop() still calls both the
        // processor and the component.
        stop();
        if (controller_) {
            // False when the component is its own controller: the component's terminate below
            // covers that object, and a second one here would end it twice. The reference from the
            // query is released either way.
            if (controllerInitialized_)
                controller_->terminate();
            controller_->release();
        }
        controller_ = nullptr;
        controllerInitialized_ = false;
        if (processor_)
            processor_->release();
        processor_ = nullptr;
        if (component_) {
            if (initialized_)
                component_->terminate();
            component_->release();
        }
        component_ = nullptr;
        initialized_ = false;
    }

    const std::vector<Param>& params() const { return params_; }
    // Case does not matter, and the first of several equal titles wins. Null if there is none; the
    // pointer goes into params_ and is good only while that vector is unchanged.
    const Param* findParam(const std::string& title) const
    {
        for (const Param& p : params_) {
            if (sameName(p.title, title))
                return &p;
        }
        return nullptr;
    }
    // Both conversions ask the plug-in's own controller, so curved scales come out right; they
    // need an effect that opened successfully.
    double toNormalized(Vst::ParamID id, double plain) const { return controller_->plainParamToNormalized(id, plain); }
    double toPlain(Vst::ParamID id, double normalized) const { return controller_->normalizedParamToPlain(id, normalized); }
    Vst::IEditController* controller() const { return controller_; }
    Vst::IComponent* component() const { return component_; }
    const std::string& name() const { return name_; }

private:
    bool openController(const Module& module, std::string& error)
    {
        void* obj = nullptr;
        if (component_->queryInterface(Vst::IEditController_iid, &obj) == kResultOk && obj) {
            // controllerInitialized_ stays false here, as initialize was already called on this
            // object as a component.
            controller_ = static_cast<Vst::IEditController*>(obj); // one object for both roles
        } else {
            TUID cid;
            if (component_->getControllerClassId(cid) != kResultOk) {
                error = "the effect '" + name_ + "' names no edit controller";
                return false;
            }
            obj = nullptr;
            if (module.factory()->createInstance(cid, Vst::IEditController_iid, &obj) != kResultOk || !obj) {
                error = "the factory could not create the edit controller of '" + name_ + "'";
                return false;
            }
            // Stored before initialize is tried, so that close() releases it if that fails.
            controller_ = static_cast<Vst::IEditController*>(obj);
            if (controller_->initialize(hostApplication()) != kResultOk) {
                error = "the edit controller of '" + name_ + "' failed to initialize";
                return false;
            }
            controllerInitialized_ = true;
        }
        int32 n = controller_->getParameterCount();
        for (int32 i = 0; i < n; ++i) {
            Vst::ParameterInfo pi{};
            // A skipped parameter shifts the ones after it, so a position in params_ need not be
            // the controller's index; go by id.
            if (controller_->getParameterInfo(i, pi) != kResultOk)
                continue;
            Param p;
            p.id = pi.id;
            p.title = utf8(reinterpret_cast<const char16_t*>(pi.title), 128);
            // The range is found by converting both ends of the normalised scale, as ParameterInfo
            // carries no plain minimum or maximum.
            p.minPlain = controller_->normalizedParamToPlain(pi.id, 0.0);
            p.maxPlain = controller_->normalizedParamToPlain(pi.id, 1.0);
            p.defaultNormalized = pi.defaultNormalizedValue;
            params_.push_back(p);
        }
        return true;
    }

    // Each of the three pointers holds one reference of its own, or is null.
    Vst::IComponent* component_ = nullptr;
    Vst::IAudioProcessor* processor_ = nullptr;
    Vst::IEditController* controller_ = nullptr;
    bool initialized_ = false;
    bool controllerInitialized_ = false;
    bool active_ = false;
    double rate_ = 44100;
    // Samples processed since the last start() or settle().
    int64 position_ = 0;
    std::string name_;
    std::vector<Param> params_;
    // A member, not a local, so that what the plug-in wrote outlasts the process call, until the
    // next one clears it.
    ParamChanges outputChanges_;
};

} // namespace vhost
