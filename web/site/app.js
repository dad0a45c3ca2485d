// The page: sources, transport, the two parameters, the plots, and
// window.ostriloRender for the tests. The audio runs through worklet.js,
// the plots through the same engine module on this thread.
import uPlot from "./uPlot.esm.js";
import { OstriloEngine, readValue, valueText } from "./engine.js";

const $ = (id) => document.getElementById(id);
const QUANTUM = 128;

const wasmBytes = await (await fetch("ostrilo.wasm")).arrayBuffer();
const wasmModule = await WebAssembly.compile(wasmBytes);
const analysis = new OstriloEngine(wasmModule);
const params = analysis.params;
const defaults = Object.fromEntries(params.map((p) => [p.name, p.defaultValue]));
// The page opens with some drive (as tools/demo.sh renders the demo), so that
// the switch makes a difference at once; "Defaults" gives the plug-in's.
const values = { ...defaults, Gain: 4, Bias: 0.2 };

// ---- offline rendering through the worklet (for the tests and anyone else)

// samples: Float32Array (mono); changes: [frame, "Gain"|"Bias", value] with
// frame a multiple of 128, each a new target from that render quantum on (it
// glides there); start: values the engine starts settled on (default: the
// plug-in's defaults). Resolves to the output as a Float32Array.
async function ostriloRender(samples, sampleRate, changes = [], start = {}) {
  if (!(samples instanceof Float32Array) || samples.length === 0)
    throw new TypeError("ostriloRender: samples must be a non-empty Float32Array");
  for (const c of changes) {
    if (!Array.isArray(c) || !Number.isInteger(c[0]) || c[0] < 0 || c[0] % QUANTUM !== 0)
      throw new RangeError(`ostriloRender: change ${JSON.stringify(c)}: frame must be a multiple of ${QUANTUM}`);
    if (analysis.find(c[1]) < 0 || typeof c[2] !== "number")
      throw new RangeError(`ostriloRender: change ${JSON.stringify(c)}: no such parameter or no number`);
  }
  const offline = new OfflineAudioContext(1, samples.length, sampleRate);
  await offline.audioWorklet.addModule("worklet.js");
  const buffer = offline.createBuffer(1, samples.length, sampleRate);
  buffer.copyToChannel(samples, 0);
  const source = new AudioBufferSourceNode(offline, { buffer });
  const node = new AudioWorkletNode(offline, "ostrilo", {
    numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1],
    channelCount: 1, channelCountMode: "explicit",
    processorOptions: { wasm: wasmBytes, start, changes },
  });
  source.connect(node).connect(offline.destination);
  source.start(0);
  const rendered = await offline.startRendering();
  return rendered.getChannelData(0);
}
window.ostriloRender = ostriloRender;

// ---- the demo signal: a sweep, then a chord, half the length each

function demoSignal(rate, seconds = 8, amplitude = 0.8) {
  const n = Math.round(seconds * rate);
  const x = new Float32Array(n);
  const fade = (i, len, f) =>
    f <= 0 ? 1 : i < f ? 0.5 - 0.5 * Math.cos((Math.PI * i) / f)
      : i >= len - f ? 0.5 - 0.5 * Math.cos((Math.PI * (len - 1 - i)) / f) : 1;
  const half = Math.floor(n / 2);
  // exponential sine sweep from 20 Hz to 20 kHz (or 0.45 of the rate)
  {
    const f0 = 20, f1 = Math.min(20000, 0.45 * rate), t1 = half / rate, k = Math.log(f1 / f0);
    const f = Math.min(Math.floor(half / 4), Math.floor(0.01 * rate));
    for (let i = 0; i < half; ++i) {
      const phase = ((2 * Math.PI * f0 * t1) / k) * (Math.exp((i / rate / t1) * k) - 1);
      x[i] = amplitude * Math.sin(phase) * fade(i, half, f);
    }
  }
  // A minor chord (A3 C4 E4 A4) with a swell, so the drive changes over it
  {
    const len = n - half, notes = [220, 261.6255653005986, 329.6275569128699, 440];
    const f = Math.min(Math.floor(len / 4), Math.floor(0.01 * rate));
    for (let i = 0; i < len; ++i) {
      const t = i / rate;
      let s = 0;
      for (const hz of notes) s += Math.sin(2 * Math.PI * hz * t);
      const swell = 0.35 + 0.65 * Math.sin((Math.PI * i) / len);
      x[half + i] = amplitude * (s / 4) * swell * fade(i, len, f);
    }
  }
  return x;
}

// ---- the source

let ctx = null; // the live AudioContext, made on the first Play
let node = null;
let source = null;
let current = null; // {name, buffer (AudioBuffer), mono (Float32Array), rate}

function setSource(name, buffer) {
  stop();
  current = { name, buffer, mono: buffer.getChannelData(0), rate: buffer.sampleRate };
  const ch = buffer.numberOfChannels;
  $("source-info").textContent = `${name}: ${buffer.duration.toFixed(2)} s, ${buffer.sampleRate} Hz, ` +
    `${ch === 1 ? "mono" : ch + " channels"}${ch > 2 ? " (played mixed down to two)" : ""}`;
  $("play").disabled = false;
  schedulePlots();
}

function loadDemo() {
  const rate = ctx ? ctx.sampleRate : 48000;
  const x = demoSignal(rate);
  const buffer = new AudioBuffer({ length: x.length, numberOfChannels: 1, sampleRate: rate });
  buffer.copyToChannel(x, 0);
  setSource("Demo (a sweep, then a chord)", buffer);
}

async function loadFile(file) {
  $("source-info").textContent = `Decoding ${file.name}…`;
  try {
    const bytes = await file.arrayBuffer();
    const decoder = ctx ?? new OfflineAudioContext(1, 1, 48000);
    setSource(file.name, await decoder.decodeAudioData(bytes));
  } catch (e) {
    $("source-info").textContent = `${file.name}: this browser cannot decode it (${e.message ?? e}).`;
  }
}

$("demo").addEventListener("click", loadDemo);
$("file").addEventListener("change", (e) => e.target.files[0] && loadFile(e.target.files[0]));
document.addEventListener("dragover", (e) => {
  e.preventDefault();
  document.body.classList.add("drag");
});
document.addEventListener("dragleave", (e) => {
  if (!e.relatedTarget) document.body.classList.remove("drag");
});
document.addEventListener("drop", (e) => {
  e.preventDefault();
  document.body.classList.remove("drag");
  const file = e.dataTransfer?.files?.[0];
  if (file) loadFile(file);
});

// ---- transport

const hearClipped = () => $("hear-clipped").checked;
let lastLevel = -Infinity;
let lastScale = "";
let lastText = 0;

async function ensureAudio() {
  if (ctx) return;
  ctx = new AudioContext({ latencyHint: "playback" });
  await ctx.audioWorklet.addModule("worklet.js");
  node = new AudioWorkletNode(ctx, "ostrilo", {
    numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [2],
    channelCount: 2, channelCountMode: "explicit", channelInterpretation: "speakers",
    processorOptions: { wasm: wasmBytes, start: { ...values }, clipped: hearClipped() },
  });
  node.port.onmessage = (e) => {
    if (e.data.type !== "level") return;
    lastLevel = 20 * Math.log10(e.data.rms);
    const shown = Number.isFinite(lastLevel) ? Math.max(lastLevel, -99.9) : -Infinity;
    // The bar moves on the compositor alone (a transform of its own layer);
    // the figure, which needs a repaint, changes four times a second.
    const scale = (Math.max(0, Math.min(60, shown + 60)) / 60).toFixed(3);
    if (scale !== lastScale) $("meter-bar").style.transform = `scaleX(${(lastScale = scale)})`;
    const now = performance.now();
    if (now - lastText >= 250) {
      lastText = now;
      const text = Number.isFinite(shown) ? `${shown.toFixed(1)} dBFS` : "– dBFS";
      if ($("level").textContent !== text) $("level").textContent = text;
    }
  };
  node.connect(ctx.destination);
}

async function play() {
  if (!current) return;
  await ensureAudio();
  stopSource();
  node.port.postMessage({ type: "restart", start: { ...values } });
  await ctx.resume();
  source = new AudioBufferSourceNode(ctx, { buffer: current.buffer, loop: $("loop").checked });
  source.connect(node);
  source.onended = () => {
    if (source && !source.loop) stop();
  };
  source.start();
  $("play").textContent = "Stop";
  $("play").setAttribute("aria-pressed", "true");
}

// A stopped page costs nothing: the context sleeps until the next Play.
function stop() {
  stopSource();
  if (ctx && ctx.state === "running") ctx.suspend();
}

function stopSource() {
  if (source) {
    const s = source;
    source = null;
    s.onended = null;
    try {
      s.stop();
    } catch {}
    s.disconnect();
  }
  $("play").textContent = "Play";
  $("play").setAttribute("aria-pressed", "false");
}

$("play").addEventListener("click", () => (source ? stop() : play()));
$("loop").addEventListener("change", () => source && (source.loop = $("loop").checked));
for (const r of document.querySelectorAll('input[name="hear"]'))
  r.addEventListener("change", () => node?.port.postMessage({ type: "clipped", on: hearClipped() }));

// ---- parameters

const controls = {};
function setValue(name, v, from) {
  const p = params[analysis.find(name)];
  v = Math.min(p.max, Math.max(p.min, v));
  values[name] = v;
  const c = controls[name];
  if (from !== c.slider) c.slider.value = String(v);
  c.text.value = valueText(v);
  c.slider.setAttribute("aria-valuetext", valueText(v));
  node?.port.postMessage({ type: "set", name, value: v });
  schedulePlots();
}

for (const p of params) {
  const row = document.createElement("div");
  row.className = "param";
  const id = `param-${p.name.toLowerCase()}`;
  row.innerHTML =
    `<label for="${id}">${p.name}</label>` +
    `<input type="range" id="${id}" min="${p.min}" max="${p.max}" step="0.01">` +
    `<input type="text" id="${id}-text" aria-label="${p.name} value" inputmode="decimal">`;
  $("params").append(row);
  const slider = row.querySelector(`#${id}`);
  const text = row.querySelector(`#${id}-text`);
  controls[p.name] = { slider, text };
  slider.addEventListener("input", () => setValue(p.name, Number(slider.value), slider));
  slider.addEventListener("dblclick", () => setValue(p.name, p.defaultValue));
  text.addEventListener("change", () => setValue(p.name, readValue(text.value.trim())));
  text.addEventListener("keydown", (e) => e.key === "Enter" && text.blur());
}
{
  const reset = document.createElement("button");
  reset.type = "button";
  reset.id = "defaults";
  reset.textContent = "Defaults";
  reset.title = "The plug-in's defaults";
  reset.addEventListener("click", () => params.forEach((p) => setValue(p.name, p.defaultValue)));
  $("params").append(reset);
}

// ---- plots

const css = getComputedStyle(document.documentElement);
const DRY = css.getPropertyValue("--dry").trim();
const CLIPPED = css.getPropertyValue("--clipped").trim();

// Magnitudes of a real signal's FFT (radix 2, length a power of two).
function fftMagnitudes(x) {
  const n = x.length;
  const re = Float64Array.from(x), im = new Float64Array(n);
  for (let i = 1, j = 0; i < n; ++i) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) [re[i], re[j]] = [re[j], re[i]];
  }
  for (let len = 2; len <= n; len <<= 1) {
    const a = (-2 * Math.PI) / len, wr = Math.cos(a), wi = Math.sin(a);
    for (let i = 0; i < n; i += len) {
      let ur = 1, ui = 0;
      for (let k = 0; k < len / 2; ++k) {
        const p = i + k, q = p + len / 2;
        const tr = re[q] * ur - im[q] * ui, ti = re[q] * ui + im[q] * ur;
        re[q] = re[p] - tr; im[q] = im[p] - ti;
        re[p] += tr; im[p] += ti;
        [ur, ui] = [ur * wr - ui * wi, ur * wi + ui * wr];
      }
    }
  }
  const m = new Float64Array(n / 2 + 1);
  for (let k = 0; k <= n / 2; ++k) m[k] = Math.hypot(re[k], im[k]);
  return m;
}

const FFT = 8192, FRAMES = 4, HOP = FFT / 2;
// Level spectrum in dB (a full-scale sine reads 0 dB): Hann windows, powers averaged.
function spectrum(x) {
  const power = new Float64Array(FFT / 2 + 1);
  const frame = new Float64Array(FFT);
  for (let f = 0; f < FRAMES; ++f) {
    for (let i = 0; i < FFT; ++i) {
      const v = x[f * HOP + i] ?? 0;
      frame[i] = v * (0.5 - 0.5 * Math.cos((2 * Math.PI * i) / FFT));
    }
    const m = fftMagnitudes(frame);
    for (let k = 0; k < m.length; ++k) power[k] += (m[k] * 4 / FFT) ** 2 / FRAMES;
  }
  return Array.from(power, (p) => Math.max(-140, 10 * Math.log10(p + 1e-30)));
}

function plotSize(el) {
  return { width: Math.max(280, el.clientWidth), height: 230 };
}
function makePlot(el, opts) {
  return new uPlot({ ...plotSize(el), legend: { live: false }, cursor: { drag: { x: false, y: false } }, ...opts },
    opts.series.map(() => []), el);
}
const axis = (label, extra = {}) => ({ label, stroke: "#5c6577", grid: { stroke: "#eceff4" }, ticks: { stroke: "#dde1e8" }, ...extra });
const series = (label, stroke, width = 1.5, extra = {}) => ({ label, stroke, width, points: { show: false }, ...extra });

const wavePlot = makePlot($("wave-plot"), {
  scales: { x: { time: false }, y: { range: (u, lo, hi) => { const m = Math.max(1, Math.abs(lo), Math.abs(hi)); return [-m, m]; } } },
  axes: [axis("time (ms)"), axis("level")],
  series: [{ label: "ms" }, series("Dry", DRY, 1.25), series("Clipped", CLIPPED, 1.75)],
});
// Labels at 1, 2 and 5 times a power of ten; the other grid lines go unlabelled.
function hzLabel(v) {
  if (v == null) return "";
  const mantissa = Math.round(v / 10 ** Math.floor(Math.log10(v) + 1e-9));
  if (![1, 2, 5].includes(mantissa)) return "";
  return v >= 1000 ? `${Math.round(v / 100) / 10}k` : `${Math.round(v)}`;
}
const spectrumPlot = makePlot($("spectrum-plot"), {
  scales: { x: { time: false, distr: 3, log: 10, auto: false, range: (u, lo, hi) => [lo ?? 20, hi ?? 24000] }, y: { range: [-120, 6] } },
  axes: [
    axis("frequency (Hz)", { values: (u, ticks) => ticks.map(hzLabel) }),
    axis("dB"),
  ],
  series: [{ label: "Hz" }, series("Dry", DRY, 1), series("Clipped", CLIPPED, 1.25)],
});
const transferPlot = makePlot($("transfer-plot"), {
  scales: { x: { time: false, range: [-1.25, 1.25] }, y: { range: [-1.25, 1.25] } },
  axes: [axis("input"), axis("output")],
  series: [{ label: "in" }, series("y = x", "#b8bfcc", 1, { dash: [4, 4] }), series("Clipped", CLIPPED, 2)],
});

function updatePlots() {
  if (!current) return;
  const { mono: x, rate } = current;
  const duration = x.length / rate;
  const span = Number($("span").value);
  const pos = Number($("position").value) * Math.max(0, duration - span);
  $("position-text").textContent = `${pos.toFixed(3)} s`;
  // The engine from 0.25 s before the position on, started settled at the
  // current values, so that its filters have forgotten the start.
  const start = Math.floor(pos * rate);
  const pre = Math.min(start, Math.round(0.25 * rate));
  const need = Math.max(Math.round(span * rate), FFT + HOP * (FRAMES - 1));
  const seg = x.subarray(start - pre, Math.min(x.length, start + need));
  const out = new Float32Array(seg.length);
  analysis.start(rate, values);
  analysis.process(0, seg, out);
  const dry = seg.subarray(pre), wet = out.subarray(pre);

  const m = Math.min(dry.length, Math.round(span * rate));
  const step = Math.max(1, Math.floor(m / 4000));
  const t = [], d = [], w = [];
  for (let i = 0; i < m; i += step) {
    t.push((i / rate) * 1000);
    d.push(dry[i]);
    w.push(wet[i]);
  }
  wavePlot.setData([t, d, w]);

  const sd = spectrum(dry), sw = spectrum(wet);
  const hz = [], a = [], b = [];
  for (let k = 1; k < sd.length; ++k) {
    const f = (k * rate) / FFT;
    if (f < 20) continue;
    hz.push(f);
    a.push(sd[k]);
    b.push(sw[k]);
  }
  spectrumPlot.setScale("x", { min: 20, max: rate / 2 });
  spectrumPlot.setData([hz, a, b], false);

  // A slow ramp from -1.25 to 1.25 after a hold: the curve the engine settles on.
  const hold = 2048, ramp = 16384;
  const rin = new Float32Array(hold + ramp);
  for (let i = 0; i < rin.length; ++i) rin[i] = -1.25 + (2.5 * Math.max(0, i - hold)) / (ramp - 1);
  const rout = new Float32Array(rin.length);
  analysis.start(rate, values);
  analysis.process(0, rin, rout);
  const ti = [], id = [], to = [];
  for (let i = hold; i < rin.length; i += 16) {
    ti.push(rin[i]);
    id.push(rin[i]);
    to.push(rout[i]);
  }
  transferPlot.setData([ti, id, to]);
}

let plotTimer = 0;
function schedulePlots() {
  if (plotTimer) return;
  plotTimer = setTimeout(() => {
    plotTimer = 0;
    requestAnimationFrame(updatePlots);
  }, 40);
}
$("position").addEventListener("input", schedulePlots);
$("span").addEventListener("change", schedulePlots);
window.addEventListener("resize", () => {
  for (const [p, el] of [[wavePlot, "wave-plot"], [spectrumPlot, "spectrum-plot"], [transferPlot, "transfer-plot"]])
    p.setSize(plotSize($(el)));
});

// ---- start

for (const p of params) setValue(p.name, values[p.name]);
loadDemo();
// For the tests: the live side's state.
window.ostriloPage = {
  play, stop,
  set: (name, v) => setValue(name, v),
  level: () => lastLevel,
  playing: () => source !== null,
  context: () => ctx,
  values: () => ({ ...values }),
};
document.documentElement.dataset.ready = "true";
