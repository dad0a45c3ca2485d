// The engine's speed four ways in one run: the native engine
// (build/bench/engine_block), the WebAssembly module under Node, the module
// in Debian's chromium (in a worker of its own in blocks of 128, as the
// worklet runs it, and through ostriloRender on the whole signal on the
// page's thread), and Chromium's own WaveShaperNode with
// a hard-clip curve and oversample "2x" in an OfflineAudioContext, on the
// same white noise (peak 1.5) at 48 kHz, blocks of 128, Gain 2 and Bias 0.3.
// The ways take turns, round after round, so that a busy machine slows them
// alike; each figure is printed as min / median / max ns per sample.
//   node speed.mjs SITE_DIR [ENGINE_BLOCK] [ROUNDS]
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { OstriloEngine } from "../site/engine.js";
import { serve } from "../serve.mjs";
import { findChromium, launchChromium } from "./chromium.mjs";

const [siteDir, nativeBench, roundsArg] = process.argv.slice(2);
if (!siteDir) {
  console.error("usage: node speed.mjs SITE_DIR [ENGINE_BLOCK] [ROUNDS]");
  process.exit(2);
}
const ROUNDS = Number(roundsArg ?? 5);
const RATE = 48000, SECONDS = 20, BLOCK = 128;
const N = RATE * SECONDS;

// engine_block's noise (bench::noise()'s generator, run on): the LCG from
// 12345, peak 1.5, in float.
function noise(n) {
  const x = new Float32Array(n);
  let seed = 12345;
  for (let i = 0; i < n; ++i) {
    seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
    x[i] = Math.fround(1.5 * (Math.fround(seed | 0) / 2147483648));
  }
  return x;
}
const signal = noise(N);

// The module as the worklet drives it: one engine for the whole run, one
// call of OstriloEngine.process per block, on blocks made beforehand (the
// worklet is handed its own).
let nodeEngine = null;
function engineRun(module, x) {
  const e = (nodeEngine ??= new OstriloEngine(module));
  e.start(RATE, { Gain: 2, Bias: 0.3 });
  const y = new Float32Array(x.length);
  const ins = [], outs = [];
  for (let i = 0; i < x.length; i += BLOCK) ins.push(x.subarray(i, i + BLOCK)), outs.push(y.subarray(i, i + BLOCK));
  const t0 = performance.now();
  for (let k = 0; k < ins.length; ++k) e.process(0, ins[k], outs[k]);
  return ((performance.now() - t0) * 1e6) / x.length;
}

const figures = {};
const add = (name, v) => (figures[name] ??= []).push(v);
const wasm = new WebAssembly.Module(readFileSync(join(siteDir, "ostrilo.wasm")));

const chromium = findChromium();
let browser = null, page = null, server = null;
if (chromium) {
  ({ server } = await serve(siteDir).then((s) => ((server = s.server), s)).then(async (s) => {
    browser = await launchChromium(chromium);
    page = await browser.browser.newPage();
    await page.goto(s.url, { waitUntil: "load" });
    await page.waitForSelector("html[data-ready=true]", { timeout: 20000 });
    return s;
  }));
  // The noise, once, in the page.
  await page.evaluate(`window.benchSignal = (${noise.toString()})(${N})`);
} else {
  console.log("(no chromium found: the browser's figures are left out)");
}

for (let r = 0; r < ROUNDS; ++r) {
  if (nativeBench) {
    const out = execFileSync(nativeBench, [String(BLOCK), String(SECONDS), "1"], { encoding: "utf8" });
    for (const line of out.trim().split("\n")) {
      const [isa, ns] = line.split(" ");
      add(isa === "isa:1" ? "native engine, AVX-512" : "native engine, SSE2", Number(ns));
    }
  }
  if (r === 0) engineRun(wasm, signal.subarray(0, RATE)); // tiered up first, as the page is
  add("module in Node", engineRun(wasm, signal));
  if (page) {
    const t = await page.evaluate(async (rate, block) => {
      const x = window.benchSignal;
      // The module at block 128 in a worker of its own, with one engine, as
      // the worklet has it: on the page's thread the plots' and the renders'
      // engines share OstriloEngine.process's call site, which then calls
      // the module through V8's slower generic path.
      if (!window.benchWorker) {
        const code = `
          import { OstriloEngine } from ${JSON.stringify(new URL("engine.js", location.href).href)};
          const module = await WebAssembly.compileStreaming(fetch(${JSON.stringify(new URL("ostrilo.wasm", location.href).href)}));
          let e = null, ins = [], outs = [];
          onmessage = ({ data }) => {
            if (data.signal) {
              const x = data.signal, y = new Float32Array(x.length);
              for (let i = 0; i < x.length; i += data.block) ins.push(x.subarray(i, i + data.block)), outs.push(y.subarray(i, i + data.block));
              e = new OstriloEngine(module);
            }
            e.start(data.rate, { Gain: 2, Bias: 0.3 });
            const t0 = performance.now();
            for (let k = 0; k < ins.length; ++k) e.process(0, ins[k], outs[k]);
            postMessage(((performance.now() - t0) * 1e6) / (ins.length * data.block));
          };
          postMessage("ready");`;
        window.benchWorker = new Worker(URL.createObjectURL(new Blob([code], { type: "text/javascript" })), { type: "module" });
        await new Promise((ok) => (window.benchWorker.onmessage = ok));
        const ask = (m) => new Promise((ok) => { window.benchWorker.onmessage = (e) => ok(e.data); window.benchWorker.postMessage(m); });
        window.benchAsk = ask;
        await ask({ signal: x.slice(), block, rate }); // the warming round
        await window.ostriloRender(x.subarray(0, rate), rate);
      }
      const engine = await window.benchAsk({ block, rate });
      let t0;
      t0 = performance.now();
      await window.ostriloRender(x, rate, [], { Gain: 2, Bias: 0.3 });
      const render = performance.now() - t0;
      // WaveShaperNode: the hard clip as a curve (the curve maps -1..1 to
      // itself clipped at +-1; the gain before it is the drive).
      const offline = new OfflineAudioContext(1, x.length, rate);
      const buffer = offline.createBuffer(1, x.length, rate);
      buffer.copyToChannel(x, 0);
      const source = new AudioBufferSourceNode(offline, { buffer });
      const drive = new GainNode(offline, { gain: 2 });
      const curve = new Float32Array(4097);
      for (let i = 0; i < curve.length; ++i) curve[i] = Math.max(-1, Math.min(1, 4 * (i / 2048 - 1)));
      const shaper = new WaveShaperNode(offline, { curve, oversample: "2x" });
      source.connect(drive).connect(shaper).connect(offline.destination);
      source.start(0);
      t0 = performance.now();
      await offline.startRendering();
      const shaped = performance.now() - t0;
      const ns = (ms) => (ms * 1e6) / x.length;
      return [engine, ns(render), ns(shaped)];
    }, RATE, BLOCK);
    add("module in Chromium, a worker", t[0]);
    add("ostriloRender in Chromium (whole file)", t[1]);
    add("WaveShaperNode 2x in Chromium (offline)", t[2]);
  }
}
if (browser) {
  console.log(`(${await browser.browser.version()})`);
  await browser.close();
  server.close();
}
const stats = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return { min: s[0], median: s[Math.floor(s.length / 2)], max: s[s.length - 1] };
};
const width = Math.max(...Object.keys(figures).map((k) => k.length));
console.log(`${SECONDS} s of noise at ${RATE} Hz, blocks of ${BLOCK}, ${ROUNDS} rounds; ns per sample, min / median / max`);
for (const [name, v] of Object.entries(figures)) {
  const s = stats(v);
  console.log(`${name.padEnd(width)}  ${s.min.toFixed(2)} / ${s.median.toFixed(2)} / ${s.max.toFixed(2)}`);
}
const native = figures["native engine, AVX-512"] ?? figures["native engine, SSE2"];
if (native) {
  const nat = stats(native).median;
  for (const name of ["module in Node", "module in Chromium, a worker"])
    if (figures[name]) console.log(`${name} / native engine (medians): ${(stats(figures[name]).median / nat).toFixed(2)}`);
}
const render = figures["ostriloRender in Chromium (whole file)"];
const shaper = figures["WaveShaperNode 2x in Chromium (offline)"];
if (render && shaper)
  console.log(`ostriloRender / WaveShaperNode 2x (medians): ${(stats(render).median / stats(shaper).median).toFixed(2)}`);
