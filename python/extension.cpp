// The Python extension ostrilo._ostrilo: numpy arrays through the shared
// plug-in core, with the values, the rates and the settling the VST 3
// plug-in has under ostrilo-render. Every value takes the way a host's
// automation takes (plain to normalised and back); the samples run with
// flush-to-zero on, as in the plug-in's process call, and without the GIL.
// This file alone uses exceptions (pybind11 reports errors with them); the
// core, the engine and the data it links are built with the module's flags.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/plugin_core.h"
#include "data/parameters.h"
#include "data/value_text.h"
#include "engine/denormal_guard.h"

namespace py = pybind11;

namespace {

// Frames per core_process call when a whole array is rendered: the renderer's
// default block, which it also ends early at each change.
constexpr size_t kBlock = 512;

// ---------------------------------------------------------------- parameters

// One parameter as a caller sees it: by its position in the host's list.
struct Param {
    std::string name;
    std::string symbol;
    size_t data; // parameterInData position
    const ParameterData& entry() const { return parameterInData[data]; }
};

const std::vector<Param>& params()
{
    static const std::vector<Param> list = [] {
        std::vector<Param> v;
        for (size_t i = 0; i < parameterCount; ++i)
            v.push_back({parameterDescriptions[i].name, parameterDescriptions[i].symbol,
                         static_cast<size_t>(parameterInfoToDataIndex[i])});
        return v;
    }();
    return list;
}

std::string paramNames()
{
    std::string s;
    for (const Param& p : params())
        s += (s.empty() ? "" : ", ") + p.name;
    return s;
}

bool sameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

const Param& findParam(const std::string& name, const std::string& where)
{
    for (const Param& p : params())
        if (sameName(p.name, name))
            return p;
    throw py::value_error(where + "unknown parameter '" + name + "' (the plug-in has: " + paramNames() + ")");
}

const Param& paramByData(size_t data)
{
    for (const Param& p : params())
        if (p.data == data)
            return p;
    throw std::logic_error("parameter table without that entry");
}

std::string num(double v)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.10g", v);
    return b;
}

// A value as a caller gives it: finite and within the range, or ValueError.
double checkedValue(const Param& p, double v, const std::string& where)
{
    const ParameterData& e = p.entry();
    if (!std::isfinite(v))
        throw py::value_error(where + p.name + " must be a finite number, not " + num(v));
    if (v < e.min || v > e.max)
        throw py::value_error(where + p.name + " " + num(v) + " is out of range (" + num(e.min) + " to " + num(e.max) +
                              ")");
    return v;
}

// The plain value the plug-in arrives at for a plain value its host sends:
// the host's normalised form of it, mapped back by the component.
double asHostSends(const Param& p, double plain)
{
    return parameterMap(p.entry(), parameterUnmap(p.entry(), plain));
}

std::string paramText(const Param& p, double plain)
{
    char text[128];
    valuetext::write(asHostSends(p, checkedValue(p, plain, "")), text, sizeof text);
    return text;
}

// ---------------------------------------------------------------- the cores

// A core as core_init leaves it, copied from one made once: the engine's
// constant configuration (filters, the processor's vector code) is the same
// for every instance, and asking the processor again costs more than a short
// array takes to process.
PluginCore fresh(uint32_t channels)
{
    static const PluginCore made[2] = {[] {
                                           PluginCore c;
                                           core_init(&c, 1);
                                           return c;
                                       }(),
                                       [] {
                                           PluginCore c;
                                           core_init(&c, 2);
                                           return c;
                                       }()};
    return made[channels - 1];
}

// Channels in pairs through two-channel cores, an odd last one alone: the
// same bits per channel as one plug-in instance each.
struct Cores {
    std::vector<PluginCore> cores;
    uint32_t channels = 0;

    // Settled at the rate and the values (plain, by parameterInData position).
    void init(uint32_t n, double rate, const double* values)
    {
        channels = n;
        cores.clear();
        for (uint32_t i = 0; i < (n + 1) / 2; ++i) {
            cores.push_back(fresh(std::min<uint32_t>(2, n - 2 * i)));
            core_set_sample_rate(&cores.back(), rate);
        }
        for (size_t k = 0; k < parameterCount; ++k)
            set(k, values[k]);
        restart();
    }
    void set(size_t k, double plain)
    {
        for (PluginCore& c : cores)
            core_set_value(&c, k, plain);
    }
    void restart()
    {
        for (PluginCore& c : cores) {
            core_start(&c);
            core_settle(&c);
        }
    }
    // n frames of each channel, in[ch] -> out[ch]. Called without the GIL.
    void process(const float* const* in, float* const* out, uint32_t n)
    {
        for (uint32_t i = 0; i < cores.size(); ++i) {
            core_settle(&cores[i]);
            core_process(&cores[i], in + 2 * i, out + 2 * i, n);
        }
    }
};

// ---------------------------------------------------------------- arrays

using FloatArray = py::array_t<float, py::array::c_style>;

// float32 as it is, other floating-point types converted to float32;
// anything else is a TypeError: integers have no agreed full scale.
FloatArray floatSamples(const py::handle& obj, const char* what)
{
    // Already float32 and C-contiguous: taken as it is.
    if (FloatArray::check_(obj))
        return py::reinterpret_borrow<FloatArray>(obj);
    py::array a = py::array::ensure(obj);
    if (!a)
        throw py::type_error(std::string(what) + " must be an array of floating-point samples");
    const char kind = a.dtype().kind();
    if (kind == 'i' || kind == 'u' || kind == 'b') {
        throw py::type_error(std::string(what) + " holds " + std::string(py::str(a.dtype())) +
                             " samples, whose full scale is ambiguous: convert to float32 first (for 16-bit PCM, "
                             "x / 32768)");
    }
    if (kind == 'c')
        throw py::type_error(std::string(what) + " holds complex samples: audio samples are real");
    if (kind != 'f')
        throw py::type_error(std::string(what) + " holds " + std::string(py::str(a.dtype())) +
                             " values, not floating-point samples");
    FloatArray x = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(a);
    if (!x)
        throw py::type_error(std::string(what) + " cannot be converted to float32 samples");
    return x;
}

std::string shapeText(const py::array& a)
{
    std::string s = "(";
    for (py::ssize_t d = 0; d < a.ndim(); ++d)
        s += (d ? ", " : "") + std::to_string(a.shape(d));
    return s + (a.ndim() == 1 ? ",)" : ")");
}

void checkRate(double rate)
{
    if (!core_rate_accepted(rate)) {
        throw py::value_error("sample_rate " + num(rate) + " Hz is not one the plug-in runs at (above 0 up to " +
                              num(ENGINE_MAX_SAMPLE_RATE) + " Hz)");
    }
}

// The channels of the (channels, frames) layout, one pointer each.
struct Planes {
    std::vector<const float*> in;
    std::vector<float*> out;
};

// ---------------------------------------------------------------- process()

struct Change {
    long long sample;
    size_t data;
    double plain;
};

// (seconds, name, value) triples as the renderer reads its automation file:
// each at the nearest sample, those at or after the end left out, in time
// order with the later of two at one sample last.
std::vector<Change> readAutomation(const py::handle& automation, double rate, long long frames)
{
    std::vector<Change> out;
    if (automation.is_none())
        return out;
    if (py::isinstance<py::str>(automation) || py::isinstance<py::bytes>(automation) ||
        !py::isinstance<py::sequence>(automation))
        throw py::type_error("automation must be a sequence of (seconds, name, value)");
    const py::sequence list = py::reinterpret_borrow<py::sequence>(automation);
    const double end = static_cast<double>(frames) - 0.5;
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string where = "automation[" + std::to_string(i) + "]: ";
        const py::object item = list[i];
        if (py::isinstance<py::str>(item) || !py::isinstance<py::sequence>(item) || py::len(item) != 3)
            throw py::value_error(where + "expected (seconds, name, value), got " + std::string(py::repr(item)));
        const py::sequence t = py::reinterpret_borrow<py::sequence>(item);
        if (!py::isinstance<py::str>(t[1]))
            throw py::value_error(where + "the name must be a string, not " + std::string(py::repr(t[1])));
        const Param& p = findParam(t[1].cast<std::string>(), where);
        double seconds = 0, value = 0;
        if (py::isinstance<py::str>(t[0]) || py::isinstance<py::str>(t[2]) || py::isinstance<py::bytes>(t[0]) ||
            py::isinstance<py::bytes>(t[2]))
            throw py::value_error(where + "the time and the value must be numbers, got " + std::string(py::repr(item)));
        try {
            seconds = py::float_(t[0]).cast<double>();
            value = py::float_(t[2]).cast<double>();
        } catch (py::error_already_set&) {
            throw py::value_error(where + "the time and the value must be numbers, got " + std::string(py::repr(item)));
        }
        if (!std::isfinite(seconds) || seconds < 0)
            throw py::value_error(where + "the time must be a finite number of seconds from 0 on, not " + num(seconds));
        checkedValue(p, value, where);
        const double at = seconds * rate;
        if (at >= end)
            continue;
        out.push_back({std::llround(at), p.data, value});
    }
    std::stable_sort(out.begin(), out.end(), [](const Change& a, const Change& b) { return a.sample < b.sample; });
    return out;
}

// The render without the GIL: settled at the values of sample 0, then
// blocks of at most kBlock frames, each ended early where a change falls so
// that it lands on the first frame of the next, as the renderer delivers it.
// channelsLast: in and out are (frames, channels), gathered per block.
void render(const float* in, float* out, uint32_t channels, size_t frames, bool channelsLast, double rate,
            double* start, const std::vector<Change>& changes)
{
    size_t next = 0;
    for (; next < changes.size() && changes[next].sample == 0; ++next)
        start[changes[next].data] = asHostSends(paramByData(changes[next].data), changes[next].plain);
    Cores cores;
    cores.init(channels, rate, start);
    std::vector<float> scratch(channelsLast ? 2 * kBlock * channels : 0);
    std::vector<const float*> ins(channels);
    std::vector<float*> outs(channels);
    DenormalGuard denormals;
    for (size_t done = 0; done < frames;) {
        size_t n = std::min(kBlock, frames - done);
        if (next < changes.size())
            n = std::min(n, static_cast<size_t>(changes[next].sample) - done);
        for (; next < changes.size() && static_cast<size_t>(changes[next].sample) == done; ++next)
            cores.set(changes[next].data, asHostSends(paramByData(changes[next].data), changes[next].plain));
        if (channelsLast) {
            for (uint32_t c = 0; c < channels; ++c) {
                float* x = scratch.data() + static_cast<size_t>(c) * kBlock;
                for (size_t i = 0; i < n; ++i)
                    x[i] = in[(done + i) * channels + c];
                ins[c] = x;
                outs[c] = scratch.data() + (static_cast<size_t>(channels) + c) * kBlock;
            }
        } else {
            for (uint32_t c = 0; c < channels; ++c) {
                ins[c] = in + static_cast<size_t>(c) * frames + done;
                outs[c] = out + static_cast<size_t>(c) * frames + done;
            }
        }
        cores.process(ins.data(), outs.data(), static_cast<uint32_t>(n));
        if (channelsLast) {
            for (uint32_t c = 0; c < channels; ++c)
                for (size_t i = 0; i < n; ++i)
                    out[(done + i) * channels + c] = outs[c][i];
        }
        done += n;
    }
}

py::array process(const py::object& audio, double sampleRate, double gain, double bias, const py::object& automation,
                  bool channelsLast)
{
    FloatArray x = floatSamples(audio, "audio");
    if (x.ndim() != 1 && x.ndim() != 2) {
        throw py::value_error("audio must be 1-D (frames) or 2-D (" +
                              std::string(channelsLast ? "frames, channels" : "channels, frames") + "), not " +
                              std::to_string(x.ndim()) + "-D of shape " + shapeText(x));
    }
    const size_t channels = x.ndim() == 1 ? 1 : static_cast<size_t>(x.shape(channelsLast ? 1 : 0));
    const size_t frames = static_cast<size_t>(x.ndim() == 1 ? x.shape(0) : x.shape(channelsLast ? 0 : 1));
    if (channels == 0)
        throw py::value_error("audio of shape " + shapeText(x) + " has no channels");
    if (frames == 0)
        throw py::value_error("audio of shape " + shapeText(x) + " has no frames: nothing to process");
    if (channels > 0xFFFF) {
        throw py::value_error("audio of shape " + shapeText(x) + " has " + std::to_string(channels) +
                              " channels: is it " +
                              (channelsLast ? "(channels, frames)? (without channels_last)"
                                            : "(frames, channels)? (channels_last=True takes that)"));
    }
    checkRate(sampleRate);
    double start[parameterCount];
    for (size_t k = 0; k < parameterCount; ++k)
        start[k] = parameterInData[k].defaultValue;
    const Param& g = findParam("Gain", "");
    const Param& b = findParam("Bias", "");
    start[g.data] = asHostSends(g, checkedValue(g, gain, "gain: "));
    start[b.data] = asHostSends(b, checkedValue(b, bias, "bias: "));
    const std::vector<Change> changes = readAutomation(automation, sampleRate, static_cast<long long>(frames));

    std::vector<py::ssize_t> shape(x.shape(), x.shape() + x.ndim());
    FloatArray y(shape);
    const float* in = x.data();
    float* out = y.mutable_data();
    {
        py::gil_scoped_release released;
        render(in, out, static_cast<uint32_t>(channels), frames, channelsLast, sampleRate, start, changes);
    }
    return y;
}

// ---------------------------------------------------------------- Clipper

class Clipper {
public:
    Clipper(double rate, long channels, double gain, double bias)
    {
        checkRate(rate);
        if (channels < 1 || channels > 0xFFFF)
            throw py::value_error("channels must be a whole number from 1 to 65535, not " + std::to_string(channels));
        rate_ = rate;
        for (size_t k = 0; k < parameterCount; ++k)
            values_[k] = parameterInData[k].defaultValue;
        const Param& g = findParam("Gain", "");
        const Param& b = findParam("Bias", "");
        values_[g.data] = checkedValue(g, gain, "gain: ");
        values_[b.data] = checkedValue(b, bias, "bias: ");
        double start[parameterCount];
        for (size_t k = 0; k < parameterCount; ++k)
            start[k] = asHostSends(paramByData(k), values_[k]);
        cores_.init(static_cast<uint32_t>(channels), rate, start);
    }

    double sampleRate() const { return rate_; }
    uint32_t channels() const { return cores_.channels; }

    // As given; the engine glides to it from the next block on.
    double get(const std::string& name) const { return values_[findParam(name, "").data]; }
    void set(const std::string& name, double value)
    {
        const Param& p = findParam(name, "");
        checkedValue(p, value, "");
        Use use(*this);
        values_[p.data] = value;
        cores_.set(p.data, asHostSends(p, value));
    }

    // Silence in the memory, the values settled where they are, as when a
    // host switches the plug-in off and on.
    void reset()
    {
        Use use(*this);
        for (PluginCore& c : cores_.cores)
            core_start(&c);
    }

    py::array process(const py::object& block, const py::object& outArg)
    {
        FloatArray x = floatSamples(block, "block");
        const uint32_t channels = cores_.channels;
        bool shapeOk = x.ndim() == 2 ? static_cast<size_t>(x.shape(0)) == channels : x.ndim() == 1 && channels == 1;
        if (!shapeOk) {
            throw py::value_error("block of shape " + shapeText(x) + " does not fit a Clipper of " +
                                  std::to_string(channels) + " channel" + (channels == 1 ? "" : "s") + ": it takes " +
                                  (channels == 1 ? "(frames,) or (1, frames)" : "(" + std::to_string(channels) + ", frames)"));
        }
        const size_t frames = static_cast<size_t>(x.shape(x.ndim() - 1));
        if (frames > 0xFFFFFFFFu)
            throw py::value_error("block of shape " + shapeText(x) + " is too long: at most 4294967295 frames a call");
        FloatArray y = outArray(x, outArg);
        const float* in = x.data();
        float* out = y.mutable_data();
        Use use(*this);
        if (frames == 0)
            return y;
        // The channel pointers on the stack for the usual counts.
        const float* fewIns[8];
        float* fewOuts[8];
        std::vector<const float*> manyIns(channels > 8 ? channels : 0);
        std::vector<float*> manyOuts(channels > 8 ? channels : 0);
        const float** ins = channels > 8 ? manyIns.data() : fewIns;
        float** outs = channels > 8 ? manyOuts.data() : fewOuts;
        for (uint32_t c = 0; c < channels; ++c) {
            ins[c] = in + static_cast<size_t>(c) * frames;
            outs[c] = out + static_cast<size_t>(c) * frames;
        }
        {
            py::gil_scoped_release released;
            DenormalGuard denormals;
            cores_.process(ins, outs, static_cast<uint32_t>(frames));
        }
        return y;
    }

private:
    // One thread at a time: a second caller meanwhile gets an error instead
    // of a race on the engine's memory.
    struct Use {
        Clipper& c;
        explicit Use(Clipper& owner) : c(owner)
        {
            if (c.busy_.exchange(true))
                throw std::runtime_error("this Clipper is in use by another thread: give each thread its own");
        }
        ~Use() { c.busy_.store(false); }
    };

    static FloatArray outArray(const FloatArray& x, const py::object& outArg)
    {
        if (outArg.is_none())
            return FloatArray(std::vector<py::ssize_t>(x.shape(), x.shape() + x.ndim()));
        if (!py::isinstance<py::array>(outArg))
            throw py::type_error("out must be a numpy array of float32");
        py::array o = py::reinterpret_borrow<py::array>(outArg);
        if (FloatArray::check_(o) && o.writeable() && o.ndim() == x.ndim() &&
            std::equal(x.shape(), x.shape() + x.ndim(), o.shape()))
            return py::reinterpret_borrow<FloatArray>(o);
        if (!o.dtype().is(py::dtype::of<float>()))
            throw py::type_error("out must be float32, not " + std::string(py::str(o.dtype())));
        if (o.ndim() != x.ndim() || !std::equal(x.shape(), x.shape() + x.ndim(), o.shape()))
            throw py::value_error("out of shape " + shapeText(o) + " does not match the block's " + shapeText(x));
        if (!(o.flags() & py::array::c_style))
            throw py::value_error("out must be C-contiguous");
        if (!o.writeable())
            throw py::value_error("out is read-only");
        return py::reinterpret_borrow<FloatArray>(o);
    }

    Cores cores_;
    double rate_ = 0;
    double values_[parameterCount] = {};
    std::atomic<bool> busy_{false};
};

// ---------------------------------------------------------------- parameters for Python

struct ParamInfo {
    std::string name, symbol;
    double minimum, maximum, defaultValue;
    size_t position; // in params()
    std::string text(double v) const { return paramText(params()[position], v); }
    std::string repr() const
    {
        return "Parameter(name='" + name + "', symbol='" + symbol + "', minimum=" + num(minimum) + ", maximum=" + num(maximum) +
               ", default=" + num(defaultValue) + ")";
    }
};

py::tuple parameterList()
{
    py::list out;
    for (size_t i = 0; i < params().size(); ++i) {
        const Param& p = params()[i];
        out.append(py::cast(ParamInfo{p.name, p.symbol, p.entry().min, p.entry().max, p.entry().defaultValue, i}));
    }
    return py::tuple(out);
}

} // namespace

PYBIND11_MODULE(_ostrilo, m)
{
    m.doc() = "ostrilo's engine: the plug-in's bits for numpy arrays";
#ifdef OSTRILO_VERSION
    m.attr("__version__") = OSTRILO_VERSION;
#endif
    m.attr("MAX_SAMPLE_RATE") = ENGINE_MAX_SAMPLE_RATE;

    py::class_<ParamInfo>(m, "Parameter", "A parameter of the plug-in: its name, range, default and text.")
        .def_readonly("name", &ParamInfo::name)
        .def_readonly("symbol", &ParamInfo::symbol)
        .def_readonly("minimum", &ParamInfo::minimum)
        .def_readonly("maximum", &ParamInfo::maximum)
        .def_readonly("default", &ParamInfo::defaultValue)
        .def("text", &ParamInfo::text, py::arg("value"),
             "The text the plug-in shows for this plain value (ValueError outside the range).")
        .def("__repr__", &ParamInfo::repr);
    m.attr("parameters") = parameterList();

    m.def("process", &process, py::arg("audio"), py::arg("sample_rate"), py::arg("gain") = 1.0,
          py::arg("bias") = 0.0, py::arg("automation") = py::none(), py::arg("channels_last") = false,
          "audio through the plug-in: a new float32 array of its shape.\n\n"
          "audio is 1-D (one channel) or 2-D (channels, frames), or (frames, channels) with\n"
          "channels_last=True; float64 is converted to float32, integers raise TypeError.\n"
          "Starts settled at gain and bias; automation is a sequence of (seconds, name, value),\n"
          "each change at its nearest sample, gliding, as ostrilo-render applies them.");

    py::class_<Clipper>(m, "Clipper",
                        "A streaming plug-in instance of 1 or more channels, settled at gain and bias.\n"
                        "Setting gain or bias makes the next block glide to it; one thread at a time.")
        .def(py::init<double, long, double, double>(), py::arg("sample_rate"), py::arg("channels") = 1,
             py::arg("gain") = 1.0, py::arg("bias") = 0.0)
        .def_property_readonly("sample_rate", &Clipper::sampleRate)
        .def_property_readonly("channels", &Clipper::channels)
        .def_property(
            "gain", [](const Clipper& c) { return c.get("Gain"); },
            [](Clipper& c, double v) { c.set("Gain", v); })
        .def_property(
            "bias", [](const Clipper& c) { return c.get("Bias"); },
            [](Clipper& c, double v) { c.set("Bias", v); })
        .def_property_readonly_static("parameters", [](const py::object&) { return parameterList(); })
        .def("process", &Clipper::process, py::arg("block"), py::arg("out") = py::none(),
             "block (1-D for one channel, or (channels, frames)) through the plug-in; returns a\n"
             "new float32 array or out (float32, C-contiguous, the block's shape; may be block).")
        .def("reset", &Clipper::reset, "Silence in the memory, the values settled where they are.");
}
