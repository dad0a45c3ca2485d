// The page: sources, transport with a loudness-matched A/B, the two
// parameters (with presets and the address's settings), meters, the plots,
// the download, and window.ostriloRender for the tests. The audio runs
// through worklet.js; the plots, the loudness match, the download and
// ostriloRender through the same engine module on this thread.
import { OstriloEngine, renderChannels } from "./engine.js";
import { fileRate, playedChannels, wavFloat32 } from "./files.js";
import {
  PRESETS, SLIDER_STEPS, dB, dbText, rangeText, readAddress, readTyped, sliderFromValue, valueFromSlider,
  valueSpoken, valueText, writeAddress,
} from "./values.js";

// uPlot, minified, is a classic script before this one (window.uPlot).
const { uPlot } = window;
const $ = (id) => document.getElementById(id);
const QUANTUM = 128;

const wasmBytes = await (await fetch("ostrilo.wasm")).arrayBuffer();
const wasmModule = await WebAssembly.compile(wasmBytes);
// One engine for the plots and the loudness match, one for renders (which
// pause between slices, so they must not share one with the plots).
const analysis = new OstriloEngine(wasmModule);
const renderer = new OstriloEngine(wasmModule);
const params = analysis.params;
const defaults = Object.fromEntries(params.map((p) => [p.name, p.defaultValue]));
const paramOf = (name) => params[analysis.find(name)];
// The page opens with some drive (as tools/demo.sh renders the demo), so that
// the switch makes a difference at once; the address may say otherwise.
const values = { ...defaults, Gain: 4, Bias: 0.2 };

function showError(id, text) {
  const el = $(id);
  el.textContent = text ?? "";
  el.hidden = !text;
}

// ---- offline rendering (for the download, the tests and anyone else)

// A value for an error message: BigInts and symbols as they are written,
// not through JSON (which throws on them).
function shown(v) {
  if (typeof v === "bigint") return `${v}n`;
  if (typeof v === "string") return JSON.stringify(v);
  if (Array.isArray(v)) return `[${v.map(shown).join(", ")}]`;
  if (v && typeof v === "object") return `{${Object.entries(v).map(([k, x]) => `${k}: ${shown(x)}`).join(", ")}}`;
  return String(v);
}
const names = () => params.map((p) => p.name).join(", ");

// samples: a Float32Array (one channel) or an array of them (one per
// channel, each through its own engine, as a host runs the plug-in);
// changes: [frame, "Gain"|"Bias", value] with frame a multiple of 128, each
// a new target from that render quantum on (it glides there); start: values
// the engine starts settled on (default: the plug-in's defaults). Resolves
// to the output in the input's shape; rejects with a TypeError or a
// RangeError naming what is wrong.
async function ostriloRender(samples, sampleRate, changes = [], start = {}) {
  const channels = samples instanceof Float32Array ? [samples] : samples;
  if (!Array.isArray(channels) || channels.length === 0 || !channels.every((c) => c instanceof Float32Array) ||
      channels[0].length === 0 || !channels.every((c) => c.length === channels[0].length))
    throw new TypeError("ostriloRender: samples must be a non-empty Float32Array, or an array of them of one length");
  if (typeof sampleRate !== "number" || !(sampleRate > 0) || !Number.isFinite(sampleRate))
    throw new RangeError(`ostriloRender: sampleRate ${shown(sampleRate)} is not a rate in Hz`);
  if (!Array.isArray(changes)) throw new TypeError(`ostriloRender: changes ${shown(changes)} is not an array`);
  for (const c of changes) {
    if (!Array.isArray(c) || c.length !== 3 || !Number.isInteger(c[0]) || c[0] < 0 || c[0] % QUANTUM !== 0)
      throw new RangeError(`ostriloRender: change ${shown(c)}: frame must be a multiple of ${QUANTUM}`);
    if (analysis.find(c[1]) < 0)
      throw new RangeError(`ostriloRender: change ${shown(c)}: no parameter ${shown(c[1])} (${names()})`);
    if (typeof c[2] !== "number" || !Number.isFinite(c[2]))
      throw new RangeError(`ostriloRender: change ${shown(c)}: the value is not a finite number`);
  }
  if (start === null || typeof start !== "object" || Array.isArray(start))
    throw new TypeError(`ostriloRender: start ${shown(start)} is not an object of parameter values`);
  for (const [key, v] of Object.entries(start)) {
    if (analysis.find(key) < 0) throw new RangeError(`ostriloRender: start: no parameter ${shown(key)} (${names()})`);
    if (typeof v !== "number" || !Number.isFinite(v))
      throw new TypeError(`ostriloRender: start.${key}: ${shown(v)} is not a finite number`);
  }
  const out = await renderChannels(renderer, channels, sampleRate, changes, start, pause);
  return samples instanceof Float32Array ? out[0] : out;
}
window.ostriloRender = ostriloRender;

// A break for the page between slices of a render: a message to itself,
// which does not wait for a timer's clamp.
const pauseChannel = new MessageChannel();
const pauseWaiting = [];
pauseChannel.port1.onmessage = () => pauseWaiting.shift()?.();
function pause() {
  return new Promise((resolve) => {
    pauseWaiting.push(resolve);
    pauseChannel.port2.postMessage(0);
  });
}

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
// {name, rate, channels (Float32Arrays, as decoded), played ({left, right,
// text}), heard (the mean of what is played, for the plots), buffer (the
// AudioBuffer played), duration}
let current = null;
let playFrom = 0; // seconds: where Play starts (the overview sets it)

function sourceLine() {
  if (!current) return "";
  let s = `${current.name}: ${current.duration.toFixed(2)} s, ${current.rate} Hz, ${current.played.text}`;
  if (ctx && ctx.sampleRate !== current.rate) s += `; played at ${ctx.sampleRate} Hz, this device's rate`;
  return s;
}

function setSource(name, rate, channels) {
  stop();
  const played = playedChannels(channels);
  const heard = played.right ? Float32Array.from(played.left, (v, i) => 0.5 * (v + played.right[i])) : played.left;
  const buffer = new AudioBuffer({ length: played.left.length, numberOfChannels: played.right ? 2 : 1, sampleRate: rate });
  buffer.copyToChannel(played.left, 0);
  if (played.right) buffer.copyToChannel(played.right, 1);
  current = { name, rate, channels, played, heard, buffer, duration: played.left.length / rate };
  playFrom = 0;
  $("source-info").textContent = sourceLine();
  showError("source-error", "");
  $("play").disabled = !audioUsable;
  $("download").disabled = false;
  overviewPeaks();
  scheduleAll();
}

function loadDemo() {
  const rate = 48000;
  setSource("Demo (a sweep, then a chord)", rate, [demoSignal(rate)]);
}

// The file at its own rate: the header's rate, where it can be read, is the
// decoding context's, so that the browser does not resample it.
async function loadFile(file) {
  stop();
  $("source-info").textContent = `Decoding ${file.name}…`;
  try {
    const bytes = await file.arrayBuffer();
    let rate = fileRate(new Uint8Array(bytes));
    if (!(rate >= 3000 && rate <= 768000)) rate = 48000;
    const decoded = await new OfflineAudioContext(1, 1, rate).decodeAudioData(bytes);
    const channels = [];
    for (let c = 0; c < decoded.numberOfChannels; ++c) channels.push(decoded.getChannelData(c));
    setSource(file.name, decoded.sampleRate, channels);
  } catch (e) {
    // The previous source stays loaded, and the page says so.
    $("source-info").textContent = current ? `Still loaded: ${sourceLine()}` : "No source loaded.";
    showError("source-error", `${file.name} could not be opened: this browser cannot decode it (${e.message ?? e}).`);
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

// Playing needs an AudioWorklet, which browsers give only to a secure
// context: https, or http from this machine (127.0.0.1, localhost).
const audioUsable = window.isSecureContext && typeof AudioWorkletNode === "function";
if (!audioUsable) {
  showError("play-error", `Playing needs a secure context, and this address (${location.origin}) is not one: ` +
    "browsers give audio worklets only to pages served over https or from the same machine. Open it as " +
    "http://127.0.0.1:PORT or http://localhost:PORT where it is served, or serve it over https. The plots, " +
    "the settings and the download work here.");
}

const hearClipped = () => $("hear-clipped").checked;
let playStarted = 0; // the context's time at which playFrom was heard
let playAnimation = 0;

async function ensureAudio() {
  if (ctx) return;
  ctx = new AudioContext({ latencyHint: "playback" });
  await ctx.audioWorklet.addModule("worklet.js");
  node = new AudioWorkletNode(ctx, "ostrilo", {
    numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [2],
    channelCount: 2, channelCountMode: "explicit", channelInterpretation: "speakers",
    processorOptions: { wasm: wasmBytes, start: { ...values }, clipped: hearClipped(), trim: trimDb },
  });
  node.port.onmessage = (e) => {
    // (levels still on their way after a Stop are not shown)
    if (e.data.type === "level") source && showLevels(e.data);
    else if (e.data.type === "error") showError("play-error", `The engine cannot play here: ${e.data.message}.`);
  };
  node.connect(ctx.destination);
}

async function play(from = playFrom) {
  if (!current || !audioUsable) return;
  await ensureAudio();
  stopSource();
  node.port.postMessage({ type: "restart", start: { ...values } });
  await ctx.resume();
  source = new AudioBufferSourceNode(ctx, { buffer: current.buffer, loop: $("loop").checked });
  source.connect(node);
  source.onended = () => {
    if (source && !source.loop) stop();
  };
  playFrom = Math.min(Math.max(0, from), current.duration);
  source.start(0, playFrom);
  playStarted = ctx.currentTime;
  $("play").textContent = "Stop";
  $("play").setAttribute("aria-pressed", "true");
  $("source-info").textContent = sourceLine();
  cancelAnimationFrame(playAnimation);
  playAnimation = requestAnimationFrame(drawPlayhead);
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
  resetMeters();
  drawOverview();
}

// Seconds into the source that are being heard, while playing.
function playhead() {
  if (!source || !ctx) return null;
  const t = playFrom + (ctx.currentTime - playStarted);
  return source.loop ? t % current.duration : Math.min(t, current.duration);
}

$("play").addEventListener("click", () => (source ? stop() : play()));
$("loop").addEventListener("change", () => source && (source.loop = $("loop").checked));
for (const r of document.querySelectorAll('input[name="hear"]'))
  r.addEventListener("change", () => node?.port.postMessage({ type: "clipped", on: hearClipped() }));

// ---- meters

const meterState = {
  in: { peak: -Infinity, peakAt: 0, clipAt: -Infinity, text: 0 },
  out: { peak: -Infinity, peakAt: 0, clipAt: -Infinity, text: 0 },
};
let lastLevels = null;
const FLOOR = -60;
const toDb = (x) => (x > 0 ? 20 * Math.log10(x) : -Infinity);
const meterFraction = (db) => (Math.max(FLOOR, Math.min(0, db)) - FLOOR) / -FLOOR;
const dbShown = (db) => (Number.isFinite(db) ? (db < 0 ? "−" : "") + Math.abs(Math.max(db, -99.9)).toFixed(1) : "–");

function showLevels(m) {
  lastLevels = { inRms: toDb(m.inRms), inPeak: toDb(m.inPeak), outRms: toDb(m.outRms), outPeak: toDb(m.outPeak) };
  const now = performance.now();
  for (const side of ["in", "out"]) {
    const rms = lastLevels[`${side}Rms`], peak = lastLevels[`${side}Peak`];
    const st = meterState[side];
    if (peak >= st.peak || now - st.peakAt > 1000) {
      st.peak = peak;
      st.peakAt = now;
    }
    if (peak >= 0) st.clipAt = now;
    const el = $(`meter-${side}`);
    // The bar and the mark move on the compositor alone (transforms of their
    // own layers); the figures, which need a repaint, change four times a second.
    el.querySelector(".bar").style.transform = `scaleX(${meterFraction(rms).toFixed(3)})`;
    const mark = el.querySelector(".peak");
    mark.style.transform = `translateX(${(meterFraction(st.peak) * el.clientWidth).toFixed(1)}px)`;
    mark.hidden = !Number.isFinite(st.peak);
    $(`clip-${side}`).classList.toggle("on", now - st.clipAt < 3000);
    if (now - st.text >= 250) {
      st.text = now;
      const text = `${dbShown(rms)} RMS, peak ${dbShown(st.peak)} dBFS`;
      if ($(`level-${side}`).textContent !== text) $(`level-${side}`).textContent = text;
    }
  }
}

function resetMeters() {
  lastLevels = null;
  for (const side of ["in", "out"]) {
    Object.assign(meterState[side], { peak: -Infinity, peakAt: 0, clipAt: -Infinity, text: 0 });
    const el = $(`meter-${side}`);
    el.querySelector(".bar").style.transform = "scaleX(0)";
    el.querySelector(".peak").hidden = true;
    $(`clip-${side}`).classList.remove("on");
    $(`level-${side}`).textContent = "–";
  }
}

// ---- the output trim and the loudness match

let trimDb = 0;
function setTrim(db, from) {
  trimDb = Math.max(-24, Math.min(24, Math.round(db * 10) / 10));
  if (from !== "slider") $("trim").value = String(trimDb);
  $("trim-text").textContent = dbText(trimDb);
  $("trim").setAttribute("aria-valuetext", dbText(trimDb));
  node?.port.postMessage({ type: "trim", db: trimDb });
  schedulePlots();
}
$("trim").addEventListener("input", () => {
  $("match").checked = false;
  setTrim(Number($("trim").value), "slider");
});
$("match").addEventListener("change", () => $("match").checked && scheduleMatch());

// The trim that makes the clipped signal as loud (RMS) as the dry one over
// the whole source, or 20 s of it around the window's position.
function matchLoudness() {
  if (!current || !$("match").checked) return;
  const { left, right } = current.played;
  const span = Math.min(left.length, Math.round(20 * current.rate));
  const mid = Math.floor(positionSeconds() * current.rate);
  const from = Math.max(0, Math.min(left.length - span, mid - Math.floor(span / 2)));
  let dry = 0, wet = 0;
  analysis.start(current.rate, values);
  for (const [ch, x] of [[0, left], [1, right]]) {
    if (!x) continue;
    const seg = x.subarray(from, from + span);
    const y = new Float32Array(seg.length);
    analysis.process(ch, seg, y);
    for (let i = 0; i < seg.length; ++i) {
      dry += seg[i] * seg[i];
      wet += y[i] * y[i];
    }
  }
  setTrim(dry > 0 && wet > 0 ? 10 * Math.log10(dry / wet) : 0);
}

// ---- parameters

const controls = {};
let addressTimer = 0;
function setValue(name, v, from) {
  const p = paramOf(name);
  v = Math.min(p.max, Math.max(p.min, v));
  values[name] = v;
  const c = controls[name];
  if (from !== "slider") c.slider.value = String(sliderFromValue(p, v));
  c.text.value = valueText(p, v);
  c.text.removeAttribute("aria-invalid");
  c.slider.setAttribute("aria-valuetext", valueSpoken(p, v));
  if (c.db) c.db.textContent = dbText(dB(v));
  node?.port.postMessage({ type: "set", name, value: v });
  $("preset").value = String(PRESETS.findIndex((s) => params.every((q) => s[q.name] === values[q.name])));
  if ($("preset").selectedIndex < 0) $("preset").value = "";
  // the address follows, so that a copy of it shares the settings
  clearTimeout(addressTimer);
  addressTimer = setTimeout(() => history.replaceState(null, "", writeAddress(location.search, values) + location.hash), 150);
  scheduleAll();
}

for (const p of params) {
  const row = document.createElement("div");
  row.className = "param";
  const id = `param-${p.name.toLowerCase()}`;
  const gain = p.name === "Gain";
  row.innerHTML =
    `<label for="${id}">${p.name}</label>` +
    `<input type="range" id="${id}" min="0" max="${SLIDER_STEPS}" step="1">` +
    `<input type="text" id="${id}-text" aria-label="${p.name} value" inputmode="decimal" autocomplete="off">` +
    `<span class="range"><span>${rangeText(p, p.min)}</span>` +
    (gain ? `<span id="${id}-db" class="db"></span>` : `<span>${p.name === "Bias" ? "offset before the clip" : ""}</span>`) +
    `<span>${rangeText(p, p.max)}</span></span>`;
  $("params").append(row);
  const slider = row.querySelector(`#${id}`);
  const text = row.querySelector(`#${id}-text`);
  controls[p.name] = { slider, text, db: gain ? row.querySelector(`#${id}-db`) : null };
  slider.addEventListener("input", () => setValue(p.name, valueFromSlider(p, slider.value), "slider"));
  slider.addEventListener("dblclick", () => setValue(p.name, p.defaultValue));
  text.addEventListener("change", () => {
    const r = readTyped(p, text.value);
    if (r.error) {
      showError("param-error", `${r.error}; ${p.name} stays ${valueText(p, values[p.name])}.`);
      text.value = valueText(p, values[p.name]);
      text.setAttribute("aria-invalid", "true");
      return;
    }
    showError("param-error", "");
    setValue(p.name, r.value);
  });
  text.addEventListener("focus", () => text.select());
  text.addEventListener("keydown", (e) => e.key === "Enter" && text.blur());
}
PRESETS.forEach((s, i) => {
  const o = document.createElement("option");
  o.value = String(i);
  o.textContent = `${s.name} (Gain ${s.Gain}, Bias ${s.Bias})`;
  $("preset").append(o);
});
$("preset").addEventListener("change", () => {
  const s = PRESETS[Number($("preset").value)];
  if (s && $("preset").value !== "") for (const p of params) setValue(p.name, s[p.name]);
});
$("defaults").addEventListener("click", () => params.forEach((p) => setValue(p.name, p.defaultValue)));

// ---- the download: every channel through the plug-in's engine, as
// ostriloRender renders, at the file's own rate, as 32-bit float WAV

async function download() {
  if (!current) return;
  const button = $("download");
  button.disabled = true;
  const label = button.textContent;
  button.textContent = "Rendering…";
  try {
    const settings = { ...values };
    const out = await ostriloRender(current.channels, current.rate, [], settings);
    const blob = new Blob([wavFloat32(out, current.rate)], { type: "audio/wav" });
    const a = document.createElement("a");
    const stem = current.name.replace(/\.[^.]*$/, "").replace(/[^\w.-]+/g, "_").slice(0, 60) || "source";
    a.href = URL.createObjectURL(blob);
    a.download = `${stem}-ostrilo-gain${settings.Gain}-bias${settings.Bias}.wav`;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 60000);
    $("download-info").textContent = `${a.download}: ${out.length} channel${out.length > 1 ? "s" : ""}, ` +
      `${current.rate} Hz, 32-bit float, Gain ${settings.Gain}, Bias ${settings.Bias}.`;
  } catch (e) {
    $("download-info").textContent = `The download failed: ${e.message ?? e}`;
  } finally {
    button.textContent = label;
    button.disabled = false;
  }
}
$("download").addEventListener("click", download);

// ---- plots

const css = getComputedStyle(document.documentElement);
const DRY = css.getPropertyValue("--dry").trim();
const CLIPPED = css.getPropertyValue("--clipped").trim();
const INK = "#5c6577";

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
// Level spectrum in dBFS (a full-scale sine reads 0): Hann windows, powers averaged.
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

const PLOT_HEIGHT = 230;
const plotWidth = (el) => Math.max(200, Math.floor(el.clientWidth));
function makePlot(el, opts) {
  const plot = new uPlot({ width: plotWidth(el), height: PLOT_HEIGHT, legend: { live: false },
    cursor: { drag: { x: false, y: false } }, ...opts }, opts.series.map(() => []), el);
  // The plot follows its box's width, narrower as well as wider.
  new ResizeObserver(() => {
    const w = plotWidth(el);
    if (w !== plot.width) plot.setSize({ width: w, height: PLOT_HEIGHT });
  }).observe(el);
  return plot;
}
const axis = (label, extra = {}) => ({ label, stroke: INK, grid: { stroke: "#eceff4" }, ticks: { stroke: "#dde1e8" }, ...extra });
const series = (label, stroke, width = 1.5, extra = {}) => ({ label, stroke, width, points: { show: false }, ...extra });
// A symmetric range around 0 that holds the data, with a little room.
const symmetric = (u, lo, hi) => {
  const m = Math.max(0.01, Math.abs(lo ?? 0), Math.abs(hi ?? 0)) * 1.08;
  return [-m, m];
};

const wavePlot = makePlot($("wave-plot"), {
  scales: { x: { time: false }, y: { range: symmetric } },
  axes: [axis("time (ms)"), axis("amplitude (FS)", { size: 56 })],
  series: [{ label: "ms" }, series("Dry", DRY, 1.25), series("Clipped", CLIPPED, 1.75)],
});
// Frequencies marked at 1, 2 and 5 times each power of ten.
const HZ_MARKS = [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000];
const hzText = (v) => (v >= 1000 ? `${v / 1000}k` : `${v}`);
const spectrumPlot = makePlot($("spectrum-plot"), {
  scales: { x: { time: false, distr: 3, log: 10, auto: false, range: (u, lo, hi) => [lo ?? 20, hi ?? 24000] }, y: { range: [-120, 6] } },
  axes: [
    axis("frequency (Hz)", {
      // at 1, 2 and 5 times each power of ten; 1 and 5 only on a narrow plot
      splits: (u) => HZ_MARKS.filter((f) => f >= u.scales.x.min && f <= u.scales.x.max && (u.width >= 480 || !/^2/.test(String(f)))),
      filter: (u, splits) => splits, // a log axis would blank all but the powers of ten
      values: (u, t) => t.map(hzText),
    }),
    axis("level (dBFS)", { size: 56 }),
  ],
  series: [{ label: "Hz" }, series("Dry", DRY, 1), series("Clipped", CLIPPED, 1.25)],
});
// The output's own range, so that a curve compensated down to a tenth at
// Gain 10 fills the plot instead of lying flat on the input's axes.
const transferPlot = makePlot($("transfer-plot"), {
  scales: { x: { time: false, range: [-1.25, 1.25] }, y: { range: (u) => symmetric(u, Math.min(...u.data[2]), Math.max(...u.data[2])) } },
  axes: [axis("input (FS)"), axis("output (FS)", { size: 56 })],
  series: [{ label: "in" }, series("y = x", "#b8bfcc", 1, { dash: [4, 4] }), series("Clipped", CLIPPED, 2)],
});

function positionSeconds() {
  if (!current) return 0;
  const span = Number($("span").value);
  return Number($("position").value) * Math.max(0, current.duration - span);
}

// The engine on what is heard, from 0.25 s before the position on, started
// settled at the current values so that its filters have forgotten the
// start: both channels of a stereo source, shown as their mean.
function heardSegment(from, to) {
  const { left, right } = current.played;
  const dry = current.heard.subarray(from, to);
  analysis.start(current.rate, values);
  const outL = new Float32Array(to - from);
  analysis.process(0, left.subarray(from, to), outL);
  if (!right) return { dry, wet: outL };
  const outR = new Float32Array(to - from);
  analysis.process(1, right.subarray(from, to), outR);
  for (let i = 0; i < outL.length; ++i) outL[i] = 0.5 * (outL[i] + outR[i]);
  return { dry, wet: outL };
}

function updatePlots() {
  if (!current) return;
  const { rate } = current;
  const x = current.heard;
  const span = Number($("span").value);
  const pos = positionSeconds();
  $("position-text").textContent = `${pos.toFixed(3)} s`;
  const start = Math.floor(pos * rate);
  const pre = Math.min(start, Math.round(0.25 * rate));
  const need = Math.max(Math.round(span * rate), FFT + HOP * (FRAMES - 1));
  const seg = heardSegment(start - pre, Math.min(x.length, start + need));
  const dry = seg.dry.subarray(pre), wet = seg.wet.subarray(pre);
  const trim = 10 ** (trimDb / 20);
  if (trim !== 1) for (let i = 0; i < wet.length; ++i) wet[i] *= trim;
  $("heard-note").textContent = trimDb !== 0 ? `as heard (the clipped one with the ${dbText(trimDb)} trim)` : "as heard";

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
  drawOverview();
}

// ---- the overview: the whole source as its envelope, the window and the playhead

let peaks = null; // [min, max] of `heard` per bin
const BINS = 2048;
function overviewPeaks() {
  const x = current.heard, per = x.length / BINS;
  peaks = { lo: new Float32Array(BINS), hi: new Float32Array(BINS) };
  for (let b = 0; b < BINS; ++b) {
    let lo = 0, hi = 0;
    for (let i = Math.floor(b * per), end = Math.min(x.length, Math.floor((b + 1) * per) + 1); i < end; ++i) {
      if (x[i] < lo) lo = x[i];
      if (x[i] > hi) hi = x[i];
    }
    peaks.lo[b] = lo;
    peaks.hi[b] = hi;
  }
}

function drawOverview() {
  const canvas = $("overview");
  const w = Math.max(100, Math.floor(canvas.clientWidth)), h = canvas.height;
  const dpr = window.devicePixelRatio || 1;
  if (canvas.width !== Math.round(w * dpr)) canvas.width = Math.round(w * dpr);
  canvas.height = h;
  const g = canvas.getContext("2d");
  g.setTransform(canvas.width / w, 0, 0, 1, 0, 0);
  g.clearRect(0, 0, w, h);
  if (!current || !peaks) return;
  const top = Math.max(1e-6, ...peaks.hi, ...peaks.lo.map(Math.abs));
  g.fillStyle = DRY;
  for (let px = 0; px < w; ++px) {
    const b0 = Math.floor((px / w) * BINS), b1 = Math.max(b0 + 1, Math.floor(((px + 1) / w) * BINS));
    let lo = 0, hi = 0;
    for (let b = b0; b < b1; ++b) {
      lo = Math.min(lo, peaks.lo[b]);
      hi = Math.max(hi, peaks.hi[b]);
    }
    const y0 = h / 2 - (hi / top) * (h / 2 - 2), y1 = h / 2 - (lo / top) * (h / 2 - 2);
    g.fillRect(px, y0, 1, Math.max(1, y1 - y0));
  }
  const toX = (s) => (s / current.duration) * w;
  const span = Number($("span").value);
  g.fillStyle = "rgba(28, 100, 217, 0.18)";
  g.fillRect(toX(positionSeconds()), 0, Math.max(2, toX(span)), h);
  const head = playhead();
  const at = head ?? playFrom;
  g.fillStyle = head === null ? "rgba(29, 35, 48, 0.45)" : "#1d2330";
  g.fillRect(Math.min(w - 2, toX(at)), 0, 2, h);
  $("overview").setAttribute("aria-valuenow", String(Math.round(Number($("position").value) * 100)));
}

function drawPlayhead() {
  drawOverview();
  if (source) playAnimation = requestAnimationFrame(drawPlayhead);
}

// A click or tap on the overview moves the window there and plays from there.
function overviewSeek(clientX) {
  if (!current) return;
  const r = $("overview").getBoundingClientRect();
  const t = Math.max(0, Math.min(1, (clientX - r.left) / r.width)) * current.duration;
  const span = Number($("span").value);
  $("position").value = String(Math.max(0, Math.min(1, t / Math.max(1e-9, current.duration - span))));
  playFrom = t;
  if (source) play(t);
  scheduleAll();
}
$("overview").addEventListener("pointerdown", (e) => overviewSeek(e.clientX));
$("overview").addEventListener("keydown", (e) => {
  const step = { ArrowLeft: -0.01, ArrowRight: 0.01, PageDown: -0.1, PageUp: 0.1, Home: -1, End: 1 }[e.key];
  if (step === undefined) return;
  e.preventDefault();
  $("position").value = String(Math.max(0, Math.min(1, Number($("position").value) + step)));
  playFrom = positionSeconds();
  scheduleAll();
});
new ResizeObserver(() => drawOverview()).observe($("overview"));

let plotTimer = 0, matchTimer = 0;
function schedulePlots() {
  if (plotTimer) return;
  plotTimer = setTimeout(() => {
    plotTimer = 0;
    requestAnimationFrame(updatePlots);
  }, 40);
}
function scheduleMatch() {
  clearTimeout(matchTimer);
  matchTimer = setTimeout(matchLoudness, 120);
}
function scheduleAll() {
  schedulePlots();
  if ($("match").checked) scheduleMatch();
}
$("position").addEventListener("input", scheduleAll);
$("span").addEventListener("change", scheduleAll);

// ---- start

{
  const { values: given, problems } = readAddress(location.search, params);
  Object.assign(values, given);
  if (problems.length) showError("param-error", `Not taken from the address: ${problems.join("; ")}.`);
}
for (const p of params) setValue(p.name, values[p.name]);
loadDemo();
matchLoudness();
// For the tests: the live side's state.
window.ostriloPage = {
  play, stop,
  set: (name, v) => setValue(name, v),
  levels: () => lastLevels,
  playing: () => source !== null,
  context: () => ctx,
  values: () => ({ ...values }),
  trim: () => trimDb,
  source: () => current && { name: current.name, rate: current.rate, channels: current.channels.length, duration: current.duration },
  playhead,
  // the largest magnitude of the waveform plot's dry trace
  heardPeak: () => Math.max(0, ...(wavePlot.data[1] ?? []).map(Math.abs)),
  // each plot's axis labels, y range and the frequency axis's marks
  axes: () => Object.fromEntries([["wave", wavePlot], ["spectrum", spectrumPlot], ["transfer", transferPlot]].map(([k, u]) =>
    [k, { labels: u.axes.map((a) => a.label), y: [u.scales.y.min, u.scales.y.max], x: u.axes[0]._values ?? null }])),
  playFrom: () => playFrom,
};
document.documentElement.dataset.ready = "true";
