// ostrilo-plotdata: measures the real plug-in (loaded as a host loads it) for
// the pictures in docs/: the static transfer curve, the spectrum of a sine
// driven into clipping next to a plain hard clip, and the glide after a Gain
// step. Writes gnuplot-ready columns into a folder and prints the aliasing.
//
// Usage: ostrilo-plotdata OUTDIR [--plugin PATH]
#include <sys/stat.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/vst3_host.h"

#ifndef OSTRILO_BUILD_BUNDLE
#define OSTRILO_BUILD_BUNDLE ""
#endif

namespace {

const char* const kProgram = "ostrilo-plotdata";
constexpr double kPi = 3.14159265358979323846;

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    std::exit(1);
}

struct Setting {
    double gain, bias;
};

// A change of plain values at a host sample position.
struct Step {
    long long at;
    Setting to;
};

// The whole signal through one fresh instance in blocks of `block`, with each
// step delivered at offset 0 of the block that starts at its position.
std::vector<float> run(const vhost::Module& module, double rate, const std::vector<float>& in,
                       const std::vector<Step>& steps, int block = 480)
{
    vhost::Effect fx;
    std::string error;
    if (!fx.open(module, error) || !fx.start(rate, block, error))
        fail(error);
    const vhost::Param* gain = fx.findParam("Gain");
    const vhost::Param* bias = fx.findParam("Bias");
    if (!gain || !bias)
        fail("the plug-in has no Gain and Bias parameters");
    std::vector<float> out(in.size());
    vhost::ParamChanges changes;
    size_t next = 0;
    for (size_t pos = 0; pos < in.size(); pos += static_cast<size_t>(block)) {
        const int n = static_cast<int>(std::min(in.size() - pos, static_cast<size_t>(block)));
        changes.clear();
        while (next < steps.size() && steps[next].at <= static_cast<long long>(pos)) {
            changes.add(gain->id, 0, fx.toNormalized(gain->id, steps[next].to.gain));
            changes.add(bias->id, 0, fx.toNormalized(bias->id, steps[next].to.bias));
            ++next;
        }
        if (!fx.process(in.data() + pos, out.data() + pos, n, &changes))
            fail("the plug-in's process call failed");
    }
    fx.stop();
    return out;
}

float clip(float x) { return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x); }

// The same clipper without oversampling or antialiasing, for comparison.
std::vector<float> plainClip(const std::vector<float>& in, Setting s)
{
    const float g = static_cast<float>(s.gain), b = static_cast<float>(s.bias);
    std::vector<float> out(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        out[i] = (clip(g * in[i] + b) - clip(b)) / g;
    return out;
}

FILE* create(const std::string& dir, const char* name)
{
    std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        fail("cannot write " + path);
    return f;
}

// Radix-2 FFT in place.
void fft(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2 * kPi / static_cast<double>(len);
        const std::complex<double> w(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> t(1);
            for (size_t k = 0; k < len / 2; ++k) {
                std::complex<double> u = a[i + k], v = a[i + k + len / 2] * t;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                t *= w;
            }
        }
    }
}

// Power spectrum in dB relative to its strongest bin, Blackman-Harris window.
std::vector<double> spectrumDb(const std::vector<float>& x, size_t start, size_t n)
{
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; ++i) {
        double t = 2 * kPi * static_cast<double>(i) / static_cast<double>(n);
        double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        a[i] = x[start + i] * w;
    }
    fft(a);
    std::vector<double> p(n / 2 + 1);
    double peak = 0;
    for (size_t k = 0; k <= n / 2; ++k) {
        p[k] = std::norm(a[k]);
        peak = std::max(peak, p[k]);
    }
    for (double& v : p)
        v = 10 * std::log10(std::max(v / peak, 1e-30));
    return p;
}

// For a signal with period `period` samples: the power of each line k/period
// (k = 0 .. period/2) from a whole number of periods, so nothing leaks.
std::vector<double> linePowers(const std::vector<float>& x, size_t start, size_t periods, int period)
{
    std::vector<double> power(static_cast<size_t>(period / 2 + 1));
    const size_t n = periods * static_cast<size_t>(period);
    for (int k = 0; k <= period / 2; ++k) {
        std::complex<double> s = 0;
        for (size_t i = 0; i < n; ++i) {
            double phase = -2 * kPi * k * static_cast<double>(i % static_cast<size_t>(period)) / period;
            s += static_cast<double>(x[start + i]) * std::complex<double>(std::cos(phase), std::sin(phase));
        }
        power[static_cast<size_t>(k)] = std::norm(s / static_cast<double>(n));
    }
    return power;
}

struct Aliasing {
    double totalDb;   // all energy off the harmonics (DC aside), relative to the fundamental
    double audibleDb; // the same, counting only lines below 20 kHz
    double worstDb;   // the strongest single line off the harmonics
    double worstHz;
};

// Lines of a 5 kHz sine at 48 kHz lie on a 1 kHz grid: the harmonics at 5, 10,
// 15 and 20 kHz, and everything else folded back from above 24 kHz.
Aliasing aliasing(const std::vector<double>& lines, int fundamental, double lineHz)
{
    double off = 0, audible = 0, worst = 0;
    int worstK = 0;
    for (size_t k = 1; k < lines.size(); ++k) {
        if (static_cast<int>(k) % fundamental == 0)
            continue;
        off += lines[k];
        if (static_cast<double>(k) * lineHz < 20000)
            audible += lines[k];
        if (lines[k] > worst) {
            worst = lines[k];
            worstK = static_cast<int>(k);
        }
    }
    const double f = lines[static_cast<size_t>(fundamental)];
    return {10 * std::log10(off / f), 10 * std::log10(audible / f), 10 * std::log10(std::max(worst, 1e-300) / f),
            worstK * lineHz};
}

} // namespace

int main(int argc, char** argv)
{
    std::string dir, plugin;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--plugin" && i + 1 < argc)
            plugin = argv[++i];
        else if (a.rfind("-", 0) == 0 || !dir.empty())
            fail("usage: ostrilo-plotdata OUTDIR [--plugin PATH]");
        else
            dir = a;
    }
    if (dir.empty())
        fail("usage: ostrilo-plotdata OUTDIR [--plugin PATH]");
    if (plugin.empty())
        plugin = OSTRILO_BUILD_BUNDLE;
    mkdir(dir.c_str(), 0777);
    vhost::Module module;
    std::string error;
    if (!module.load(plugin, error))
        fail(error);

    // 1. Static transfer curve: a staircase of constant levels, each held
    // until the filters have settled, read at its last sample.
    {
        const double rate = 48000;
        const Setting settings[] = {{1, 0}, {2, 0}, {4, 0}, {4, 0.5}, {10, -1.5}};
        const int levels = 301, hold = 256, preroll = 12000;
        std::vector<float> in(static_cast<size_t>(preroll + levels * hold));
        auto level = [&](int i) { return -1.5 + 3.0 * i / (levels - 1); };
        for (size_t i = 0; i < in.size(); ++i) {
            int step = i < static_cast<size_t>(preroll) ? 0 : static_cast<int>((i - preroll) / hold);
            in[i] = static_cast<float>(level(step));
        }
        FILE* f = create(dir, "transfer.dat");
        std::fprintf(f, "# input");
        std::vector<std::vector<float>> outs;
        for (const Setting& s : settings) {
            std::fprintf(f, "  gain=%g,bias=%g", s.gain, s.bias);
            outs.push_back(run(module, rate, in, {{0, s}}));
        }
        std::fprintf(f, "\n");
        for (int i = 0; i < levels; ++i) {
            const size_t at = static_cast<size_t>(preroll + (i + 1) * hold - 1);
            std::fprintf(f, "%.6f", level(i));
            for (const auto& o : outs)
                std::fprintf(f, " %.7f", o[at]);
            std::fprintf(f, "\n");
        }
        std::fclose(f);
    }

    // 2. A full-scale 5 kHz sine at 48 kHz driven 12 dB into clipping.
    {
        const double rate = 48000;
        const int period = 48; // 5 kHz at 48 kHz repeats every 48 samples
        const Setting drive{4, 0};
        const size_t settle = 24000, fftSize = 65536, periods = 1000;
        std::vector<float> in(settle + std::max(fftSize, periods * period));
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<float>(std::sin(2 * kPi * 5.0 * static_cast<double>(i % period) / period));
        const std::vector<float> ours = run(module, rate, in, {{0, drive}});
        const std::vector<float> plain = plainClip(in, drive);
        const std::vector<double> a = spectrumDb(ours, settle, fftSize), b = spectrumDb(plain, settle, fftSize);
        FILE* f = create(dir, "spectrum.dat");
        std::fprintf(f, "# Hz  ostrilo_dB  plain_hard_clip_dB\n");
        for (size_t k = 0; k < a.size(); ++k)
            std::fprintf(f, "%.3f %.3f %.3f\n", rate * static_cast<double>(k) / fftSize, a[k], b[k]);
        std::fclose(f);

        const double lineHz = rate / period;
        const std::vector<double> la = linePowers(ours, settle, periods, period);
        const std::vector<double> lb = linePowers(plain, settle, periods, period);
        f = create(dir, "lines.dat");
        std::fprintf(f, "# Hz  ostrilo_dB  plain_hard_clip_dB  harmonic(1)/alias(0), relative to the fundamental\n");
        for (size_t k = 1; k < la.size(); ++k) {
            std::fprintf(f, "%.1f %.3f %.3f %d\n", lineHz * static_cast<double>(k),
                         10 * std::log10(std::max(la[k] / la[5], 1e-30)), 10 * std::log10(std::max(lb[k] / lb[5], 1e-30)),
                         k % 5 == 0 ? 1 : 0);
        }
        std::fclose(f);
        const Aliasing x = aliasing(la, 5, lineHz), y = aliasing(lb, 5, lineHz);
        f = create(dir, "aliasing.txt");
        for (FILE* to : {stdout, f}) {
            std::fprintf(to, "5 kHz sine at 0 dBFS, 48 kHz, Gain 4 (12 dB of drive), Bias 0:\n");
            std::fprintf(to, "  energy off the harmonics relative to the fundamental, up to 24 kHz and below 20 kHz:\n");
            std::fprintf(to, "    ostrilo          %7.1f dB  %7.1f dB  (strongest alias %.1f dB at %.0f Hz)\n", x.totalDb,
                         x.audibleDb, x.worstDb, x.worstHz);
            std::fprintf(to, "    plain hard clip  %7.1f dB  %7.1f dB  (strongest alias %.1f dB at %.0f Hz)\n", y.totalDb,
                         y.audibleDb, y.worstDb, y.worstHz);
            std::fprintf(to, "    improvement      %7.1f dB  %7.1f dB\n", y.totalDb - x.totalDb, y.audibleDb - x.audibleDb);
        }
        std::fclose(f);
        f = create(dir, "aliasing.gp");
        std::fprintf(f, "ours_alias = %.1f\nplain_alias = %.1f\nours_audible = %.1f\nplain_audible = %.1f\n", x.totalDb,
                     y.totalDb, x.audibleDb, y.audibleDb);
        std::fclose(f);
    }

    // 3. Gain steps from 1 to 8 at 20 ms: a 1 kHz sine, and a constant 1.0
    // whose clipped output is 1/gain, so that the glide itself can be read.
    {
        const double rate = 48000;
        const size_t n = static_cast<size_t>(0.1 * rate);
        const long long stepAt = static_cast<long long>(0.02 * rate);
        std::vector<float> sine(n), one(n, 1.0f);
        for (size_t i = 0; i < n; ++i)
            sine[i] = static_cast<float>(0.5 * std::sin(2 * kPi * 1000.0 * static_cast<double>(i) / rate));
        const std::vector<Step> steps = {{0, {1, 0}}, {stepAt, {8, 0}}};
        const std::vector<float> outSine = run(module, rate, sine, steps);
        const std::vector<float> outOne = run(module, rate, one, steps);
        FILE* f = create(dir, "glide.dat");
        std::fprintf(f, "# ms  input  output  applied_gain(1/output_of_1.0)  one_pole_5ms\n");
        for (size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double ideal = t < 0.02 ? 1.0 : 8.0 - 7.0 * std::exp(-(t - 0.02) / 0.005);
            std::fprintf(f, "%.4f %.6f %.6f %.5f %.5f\n", 1000 * t, sine[i], outSine[i], 1.0 / outOne[i], ideal);
        }
        std::fclose(f);
    }
    return 0;
}
