// The page in Debian's chromium, headless, driven by puppeteer-core:
//   node browser.mjs SITE_DIR OUT_DIR [OSTRILO_RENDER]
// Chromium comes from OSTRILO_CHROMIUM or the PATH (chromium, chromium-browser).
// Checks, each a line: the page loads from a local server with a clean
// console, compressed, asking nothing of any other host; ostriloRender gives
// the golden sessions bit for bit (and so does the worklet the page plays
// through) and refuses bad calls by name; the controls' values, units,
// ranges, typed values, presets and the address's settings; files at their
// own rate, one that cannot be decoded, files of three and eight channels;
// live playing, the meters, the loudness-matched A/B; the download against
// ostrilo-render bit for bit; the layout at three sizes, a narrowing window
// and a phone's rotation without sideways scrolling; the message without a
// secure context; the keyboard. Leaves its screenshots and files in OUT_DIR
// and prints the speed of ostriloRender against WaveShaperNode. Ends with
// "N passed, N failed".
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { serve } from "../serve.mjs";
import { wavFloat32 } from "../site/files.js";
import { findChromium, launchChromium } from "./chromium.mjs";
import { fnv1a, goldenInput, sessions, words } from "./sessions.mjs";

const [siteDir, outDir, renderTool] = process.argv.slice(2);
if (!siteDir || !outDir) {
  console.error("usage: node browser.mjs SITE_DIR OUT_DIR [OSTRILO_RENDER]");
  process.exit(2);
}
mkdirSync(outDir, { recursive: true });

let passed = 0, failed = 0;
function check(ok, what) {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
  ok ? passed++ : failed++;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A 16-bit WAV file: one function of the frame per channel, at 0.8 of full scale.
function wav16(rate, n, fns) {
  const ch = fns.length, b = Buffer.alloc(44 + n * 2 * ch);
  b.write("RIFF", 0); b.writeUInt32LE(36 + n * 2 * ch, 4); b.write("WAVE", 8);
  b.write("fmt ", 12); b.writeUInt32LE(16, 16); b.writeUInt16LE(1, 20); b.writeUInt16LE(ch, 22);
  b.writeUInt32LE(rate, 24); b.writeUInt32LE(rate * 2 * ch, 28); b.writeUInt16LE(2 * ch, 32); b.writeUInt16LE(16, 34);
  b.write("data", 36); b.writeUInt32LE(n * 2 * ch, 40);
  for (let i = 0; i < n; ++i)
    for (let c = 0; c < ch; ++c) b.writeInt16LE(Math.round(26214 * fns[c](i, rate)), 44 + (i * ch + c) * 2);
  return b;
}
const sine = (hz) => (i, rate) => Math.sin((2 * Math.PI * hz * i) / rate);
const silent = () => 0;

// The samples of a float WAV's data chunk, as 32-bit words.
function wavWords(buf) {
  for (let at = 12; at + 8 <= buf.length; ) {
    const size = buf.readUInt32LE(at + 4);
    if (buf.toString("latin1", at, at + 4) === "data")
      return new Uint32Array(buf.buffer.slice(buf.byteOffset + at + 8, buf.byteOffset + at + 8 + size));
    at += 8 + size + (size & 1);
  }
  return null;
}
function wavFormat(buf) {
  return { channels: buf.readUInt16LE(22), rate: buf.readUInt32LE(24), bits: buf.readUInt16LE(34), tag: buf.readUInt16LE(20) };
}

const chromium = findChromium();
if (!chromium) {
  console.log("skipped: no chromium found (install Debian's chromium or set OSTRILO_CHROMIUM)");
  process.exit(0);
}

const { server, url } = await serve(siteDir);
const port = new URL(url).port;
// "phone.test" reaches the same server as another device would, over plain
// http: not a secure context.
const chrome = await launchChromium(chromium, ["--host-resolver-rules=MAP phone.test 127.0.0.1"]);
const { browser } = chrome;
const files = join(chrome.dir, "files");
mkdirSync(files);
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1366, height: 768 });
  const problems = [], foreign = [], encodings = {};
  page.on("console", (m) => ["error", "warning", "warn"].includes(m.type()) && problems.push(`${m.type()}: ${m.text()}`));
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("requestfailed", (r) => problems.push(`request failed: ${r.url()}`));
  page.on("request", (r) => !r.url().startsWith(url) && !/^(data|blob):/.test(r.url()) && foreign.push(r.url()));
  page.on("response", (r) => (encodings[r.url().slice(url.length)] = r.headers()["content-encoding"] ?? "none"));
  const ready = async (address = url) => {
    await page.goto(address, { waitUntil: "load" });
    await page.waitForSelector("html[data-ready=true]", { timeout: 20000 });
  };
  const text = (id) => page.evaluate((i) => document.getElementById(i).textContent, id);

  // ---- loading
  const t0 = Date.now();
  await ready();
  const loadMs = Date.now() - t0;
  await sleep(300);
  check(problems.length === 0, `the page loads without errors or warnings in ${loadMs} ms${problems.length ? ": " + problems.join("; ") : ""}`);
  check(foreign.length === 0, `it asks no other host for anything${foreign.length ? ": " + foreign.join(" ") : ""}`);
  const squeezed = ["", "app.js", "ostrilo.wasm", "uPlot.iife.min.js"].filter((f) => encodings[f] !== "gzip");
  check(squeezed.length === 0 && !("uPlot.esm.js" in encodings),
    `the server compresses the page, its module and the minified uPlot${squeezed.length ? "; not: " + squeezed.join(" ") : ""}`);
  console.log(`     (${await browser.version()}, page at ${url})`);

  // ---- ostriloRender: the golden sessions, and the worklet that plays them
  for (const s of sessions) {
    const input = goldenInput(s.n, s.scale, s.zeroFrom);
    // Passed as 32-bit words both ways: the protocol's JSON would make -0 a 0.
    const viaWorklet = s.name === "S2";
    const got = await page.evaluate(async (x, rate, changes, start, worklet) => {
      const samples = new Float32Array(Uint32Array.from(x).buffer);
      const asWords = (out) => Array.from(new Uint32Array(out.buffer, out.byteOffset, out.length));
      const direct = asWords(await window.ostriloRender(samples, rate, changes, start));
      if (!worklet) return [direct];
      const offline = new OfflineAudioContext(1, samples.length, rate);
      await offline.audioWorklet.addModule("worklet.js");
      const buffer = offline.createBuffer(1, samples.length, rate);
      buffer.copyToChannel(samples, 0);
      const source = new AudioBufferSourceNode(offline, { buffer });
      const wasm = await (await fetch("ostrilo.wasm")).arrayBuffer();
      const node = new AudioWorkletNode(offline, "ostrilo", {
        outputChannelCount: [1], channelCount: 1, channelCountMode: "explicit", processorOptions: { wasm, start, changes },
      });
      source.connect(node).connect(offline.destination);
      source.start(0);
      return [direct, asWords((await offline.startRendering()).getChannelData(0))];
    }, Array.from(new Uint32Array(input.buffer)), s.rate, s.changes, s.start, viaWorklet);
    got.forEach((w32, k) => {
      const out = new Float32Array(Uint32Array.from(w32).buffer);
      const w = words(out);
      check(fnv1a(out) === s.output && w.first.join() === s.first.join() && w.last === s.last,
        `${k ? "the worklet, offline," : "ostriloRender"} ${s.name}: ${fnv1a(out)} ${w.first.join(" ")} ... ${w.last}`);
    });
  }
  // bad calls: [the call, the error's name, what its message names]
  const badCalls = [
    ["ostriloRender(x, 48000, [[100, 'Gain', 2]])", "RangeError", "multiple of 128"],
    ["ostriloRender(x, 48000, [[0, 'Gain', 2n]])", "RangeError", "2n"],
    ["ostriloRender(x, 48000, [[0, 'Level', 2]])", "RangeError", "Level"],
    ["ostriloRender(x, 48000, [[0, 'Gain', NaN]])", "RangeError", "finite"],
    ["ostriloRender(x, 48000, [], {Gain: 2n})", "TypeError", "Gain: 2n"],
    ["ostriloRender(x, 48000, [], {gain: 4})", "RangeError", '"gain"'],
    ["ostriloRender(x, 48000, [], {Gain: '4'})", "TypeError", '"4"'],
    ["ostriloRender(x, 48000, [], {Bias: Infinity})", "TypeError", "Bias"],
    ["ostriloRender(x, 48000, [], null)", "TypeError", "start"],
    ["ostriloRender(x, 2e8)", "RangeError", "200000000 Hz"],
    ["ostriloRender(x, -1)", "RangeError", "sampleRate"],
    ["ostriloRender([x, new Float32Array(3)], 48000)", "TypeError", "one length"],
  ];
  for (const [call, name, names] of badCalls) {
    const r = await page.evaluate(`(async () => { const x = new Float32Array(256).fill(0.5);
      try { await window.${call}; return ["resolved", ""]; } catch (e) { return [e.name, e.message]; } })()`);
    check(r[0] === name && r[1].includes(names), `${call} is refused: ${r[0]}: ${r[1]}`);
  }
  // More than two channels, each through its own engine: channel k of the
  // output is what channel k alone gives.
  {
    const r = await page.evaluate(async () => {
      const a = new Float32Array(4096).map((_, i) => 0.9 * Math.sin(i * 0.05)), b = a.map((v) => -0.5 * v), c = new Float32Array(4096);
      const [oa, ob, oc] = await window.ostriloRender([a, b, c], 44100, [[1024, "Gain", 7]], { Gain: 3 });
      const alone = await window.ostriloRender(b, 44100, [[1024, "Gain", 7]], { Gain: 3 });
      const same = (p, q) => p.every((v, i) => Object.is(v, q[i]));
      return [same(ob, alone), same(oa, ob), oc.every((v) => v === 0)];
    });
    check(r[0] && !r[1] && r[2], `three channels render each as it renders alone (${r.join(" ")})`);
  }

  // ---- speed: ostriloRender against the browser's own WaveShaperNode 2x (figures)
  {
    const t = await page.evaluate(async () => {
      const n = 48000 * 20, x = new Float32Array(n);
      for (let i = 0; i < n; ++i) x[i] = 0.8 * Math.sin(i * 0.0575) + 0.1 * Math.sin(i * 0.73);
      const out = [];
      for (let r = 0; r < 3; ++r) {
        let t0 = performance.now();
        await window.ostriloRender(x, 48000, [[128 * 3750, "Gain", 6]], { Gain: 4, Bias: 0.2 });
        const ours = performance.now() - t0;
        const offline = new OfflineAudioContext(1, n, 48000);
        const buffer = offline.createBuffer(1, n, 48000);
        buffer.copyToChannel(x, 0);
        const curve = new Float32Array(4097).map((_, i) => Math.max(-1, Math.min(1, 4 * (i / 2048 - 1))));
        const src = new AudioBufferSourceNode(offline, { buffer });
        src.connect(new WaveShaperNode(offline, { curve, oversample: "2x" })).connect(offline.destination);
        src.start();
        t0 = performance.now();
        await offline.startRendering();
        out.push([ours, performance.now() - t0].map((ms) => (ms * 1e6) / n));
      }
      return out;
    });
    console.log(`     ns per sample, 20 s at 48 kHz, three rounds: ostriloRender ${t.map((r) => r[0].toFixed(1)).join(", ")}; ` +
      `WaveShaperNode 2x ${t.map((r) => r[1].toFixed(1)).join(", ")} (bench/README.md: web/tests/speed.mjs)`);
  }

  // ---- the controls: ranges, units, a logarithmic Gain
  {
    const r = await page.evaluate(() => {
      const row = (id) => document.getElementById(id).closest(".param").textContent.replace(/\s+/g, " ");
      const g = document.getElementById("param-gain");
      return { gain: row("param-gain"), bias: row("param-bias"), box: document.getElementById("param-gain-text").value,
        travel: Number(g.value) / Number(g.max), spoken: g.getAttribute("aria-valuetext") };
    });
    check(r.box === "4.00 ×" && /0\.1 ×/.test(r.gain) && /10 ×/.test(r.gain) && /\+12\.0 dB/.test(r.gain) && r.spoken === "4.00 times, +12.0 dB",
      `Gain shows its unit, range and dB: "${r.gain.trim()}", box "${r.box}", "${r.spoken}"`);
    check(/-2\.5/.test(r.bias) && /2\.5/.test(r.bias), `Bias shows its range: "${r.bias.trim()}"`);
    await page.evaluate(() => window.ostriloPage.set("Gain", 1));
    const travel = await page.evaluate(() => Number(document.getElementById("param-gain").value) / 1000);
    check(travel === 0.5, `Gain's default 1 sits half way along its slider (${travel})`);
  }
  // typed values: [box, text, the value after, the box after, refused]
  const typedCases = [
    ["gain", "abc", 1, "1.00 ×", true], ["gain", "+3", 3, "3.00 ×", false], ["gain", "-1", 3, "3.00 ×", true],
    ["gain", "4,5", 4.5, "4.50 ×", false], ["gain", "4.1", 4.1, "4.10 ×", false], ["gain", "12 dB", 3.98, "3.98 ×", false],
    ["bias", "1.25x", 0.2, "0.20", true], ["bias", "-0.5", -0.5, "−0.50", false],
  ];
  await page.evaluate(() => window.ostriloPage.set("Bias", 0.2));
  for (const [box, typed, value, shown, refused] of typedCases) {
    await page.focus(`#param-${box}-text`);
    await page.keyboard.down("Control");
    await page.keyboard.press("KeyA");
    await page.keyboard.up("Control");
    await page.keyboard.type(typed);
    await page.keyboard.press("Enter");
    const name = box === "gain" ? "Gain" : "Bias";
    const r = await page.evaluate((b, n) => [window.ostriloPage.values()[n], document.getElementById(`param-${b}-text`).value,
      document.getElementById("param-error").hidden ? "" : document.getElementById("param-error").textContent], box, name);
    check(r[0] === value && r[1] === shown && Boolean(r[2]) === refused,
      `typing "${typed}" into ${name}: ${r[0]}, shown "${r[1]}"${r[2] ? `, "${r[2]}"` : ""}`);
  }
  // presets and the address
  {
    await page.select("#preset", "3");
    const v = await page.evaluate(() => window.ostriloPage.values());
    await sleep(400);
    const search = await page.evaluate(() => location.search);
    check(v.Gain === 10 && v.Bias === 0 && search === "?gain=10&bias=0", `the preset "Square buzz" sets Gain ${v.Gain}, Bias ${v.Bias}; the address reads ${search}`);
  }
  const addressCases = [
    ["?gain=6.5&bias=-0.3", { Gain: 6.5, Bias: -0.3 }, "6.50 ×", false],
    ["?bias=1", { Gain: 4, Bias: 1 }, "4.00 ×", false],
    ["?gain=abc&bias=0.2", { Gain: 4, Bias: 0.2 }, "4.00 ×", true],
  ];
  for (const [search, want, box, note] of addressCases) {
    await ready(url + search);
    const r = await page.evaluate(() => [window.ostriloPage.values(), document.getElementById("param-gain-text").value,
      document.getElementById("param-error").hidden ? "" : document.getElementById("param-error").textContent]);
    check(r[0].Gain === want.Gain && r[0].Bias === want.Bias && r[1] === box && Boolean(r[2]) === note,
      `opened with ${search}: Gain ${r[0].Gain}, Bias ${r[0].Bias}${r[2] ? `; "${r[2]}"` : ""}`);
  }
  await ready();

  // ---- what the page says, and its plots' axes
  {
    const about = await text("about");
    const link = await page.evaluate(() => [document.querySelector('a[href="#get"]')?.textContent, document.getElementById("get")?.textContent]);
    check(/compensated at the output/.test(about) && /asymmetric/.test(about) && /even harmonics/.test(about) && link[0] === "Get the plug-in" && link[1] === "Get the plug-in",
      `the page says what the clipper, Gain and Bias do, and links to getting the plug-in`);
    await page.evaluate(() => { window.ostriloPage.set("Gain", 10); window.ostriloPage.set("Bias", 0); });
    await sleep(400);
    const a = await page.evaluate(() => window.ostriloPage.axes());
    const marks = (a.spectrum.x ?? []).filter(Boolean);
    check(a.wave.labels[1] === "amplitude (FS)" && a.spectrum.labels[1] === "level (dBFS)" && a.transfer.labels.join() === "input (FS),output (FS)" &&
      ["20", "50", "200", "2k", "5k", "20k"].every((m) => marks.includes(m)),
      `the axes say what they measure (${a.wave.labels[1]}, ${a.spectrum.labels[1]}, ${a.transfer.labels.join(" / ")}); frequency marks ${marks.join(" ")}`);
    check(a.transfer.y[1] > 0.1 && a.transfer.y[1] < 0.15, `at Gain 10 the transfer curve's output axis fits its ±0.1 (to ${a.transfer.y[1].toFixed(3)})`);
    await page.evaluate(() => { window.ostriloPage.set("Gain", 4); window.ostriloPage.set("Bias", 0.2); });
  }

  // ---- keyboard: every control in Tab order, each with a label
  const want = ["demo", "file", "play", "loop", "hear-clipped", "match", "trim", "param-gain", "param-gain-text",
    "param-bias", "param-bias-text", "preset", "defaults", "download", "overview", "position", "span"];
  await page.evaluate(() => document.activeElement?.blur());
  const seen = [];
  for (let i = 0; i < 40; ++i) {
    await page.keyboard.press("Tab");
    const id = await page.evaluate(() => document.activeElement?.id ?? "");
    if (id) seen.push(id);
  }
  const missing = want.filter((id) => !seen.includes(id));
  check(missing.length === 0, `Tab reaches every control${missing.length ? "; not: " + missing.join(" ") : ""}`);
  const unlabelled = await page.evaluate((ids) => ids.filter((id) => {
    const e = document.getElementById(id);
    return !(e.labels?.length || e.getAttribute("aria-label") || e.textContent.trim());
  }), want);
  check(unlabelled.length === 0, `every control has a label${unlabelled.length ? "; not: " + unlabelled.join(" ") : ""}`);
  await page.focus("#param-gain");
  await page.keyboard.press("Home");
  const low = await page.evaluate(() => window.ostriloPage.values().Gain);
  await page.keyboard.press("End");
  const high = await page.evaluate(() => window.ostriloPage.values().Gain);
  check(low === 0.1 && high === 10, `Home and End on the Gain slider give its range's ends (${low}, ${high})`);

  // ---- files: each at its own rate; one that cannot be decoded; many channels
  const open = async (name, data) => {
    const path = join(files, name);
    writeFileSync(path, data);
    await (await page.$("#file")).uploadFile(path);
    await page.waitForFunction((n) => {
      const t = document.getElementById("source-info").textContent;
      return (t.startsWith(n + ":") || t.startsWith("Still loaded") || t.startsWith("No source")) && !t.startsWith("Decoding");
    }, { timeout: 10000 }, name);
    return text("source-info");
  };
  const fileCases = [
    ["tone-48k.wav", wav16(48000, 24000, [sine(440), sine(660)]), /^tone-48k\.wav: 0\.50 s, 48000 Hz, stereo$/],
    ["tone-22k.wav", wav16(22050, 11025, [sine(440)]), /^tone-22k\.wav: 0\.50 s, 22050 Hz, mono$/],
  ];
  for (const [name, data, pattern] of fileCases) {
    const info = await open(name, data);
    check(pattern.test(info), `an opened file is read at its own rate: "${info}"`);
  }
  {
    await page.evaluate(() => window.ostriloPage.play());
    await page.waitForFunction(() => window.ostriloPage.playing(), { timeout: 10000 });
    const rate = await page.evaluate(() => window.ostriloPage.context().sampleRate);
    const info = await text("source-info");
    check(info.endsWith(`played at ${rate} Hz, this device's rate`), `while playing, the line says what rate is played: "${info}"`);
    const bad = await open("broken.wav", Buffer.from("RIFF\x24\x00\x00\x00WAVEfmt this is not audio"));
    const error = await text("source-error");
    const playing = await page.evaluate(() => window.ostriloPage.playing());
    check(!playing && bad.startsWith("Still loaded: tone-22k.wav") && error.startsWith("broken.wav could not be opened"),
      `a file that cannot be decoded stops playing and is named as failed: "${bad}"; "${error}"`);
  }
  // many channels with the signal on the last one alone: heard and plotted
  for (const n of [3, 8]) {
    const fns = new Array(n).fill(silent);
    fns[n - 1] = sine(300);
    const info = await open(`last-of-${n}.wav`, wav16(44100, 44100, fns));
    await sleep(300);
    await page.evaluate(() => window.ostriloPage.play());
    await sleep(700);
    const levels = await page.evaluate(() => window.ostriloPage.levels());
    const heard = await page.evaluate(() => window.ostriloPage.heardPeak());
    await page.evaluate(() => window.ostriloPage.stop());
    check(info.includes(`${n} channels, played as two`) && levels?.inRms > -20 && levels?.outRms > -30 && heard > 0.4,
      `${n} channels with a tone on the last alone: "${info}"; heard at ${levels?.inRms.toFixed(1)} dBFS in, ` +
      `${levels?.outRms.toFixed(1)} out; the waveform plot's dry peak ${heard.toFixed(2)}`);
  }

  // ---- live: play from the keyboard, Gain moves the level, Stop clears the meters
  await page.click("#demo");
  await page.evaluate(() => window.ostriloPage.set("Gain", 4));
  await page.focus("#play");
  await page.keyboard.press("Space");
  await page.waitForFunction(() => window.ostriloPage.playing() && window.ostriloPage.context()?.state === "running", { timeout: 10000 });
  const c0 = await page.evaluate(() => window.ostriloPage.context().currentTime);
  {
    // level match: Clipped against Dry with the match on, then off at 0 dB
    const level = async () => { await sleep(700); return page.evaluate(() => window.ostriloPage.levels().outRms); };
    const clippedMatched = await level();
    await page.click("label[for=hear-dry]");
    const dry = await level();
    await page.click("label[for=hear-clipped]");
    await page.evaluate(() => { document.getElementById("trim").value = "0"; document.getElementById("trim").dispatchEvent(new Event("input")); });
    const clippedPlain = await level();
    const trim = await page.evaluate(() => document.getElementById("match").checked);
    check(Math.abs(clippedMatched - dry) < 1.5 && dry - clippedPlain > 4 && !trim,
      `loudness match: clipped ${clippedMatched.toFixed(1)} against dry ${dry.toFixed(1)} dBFS; at a 0 dB trim ${clippedPlain.toFixed(1)}`);
    await page.click("#match");
  }
  await page.focus("#param-gain");
  await page.keyboard.press("Home");
  await sleep(700);
  const levelLow = await page.evaluate(() => window.ostriloPage.levels().outRms);
  await page.click("#match");
  await page.evaluate(() => { document.getElementById("trim").value = "0"; document.getElementById("trim").dispatchEvent(new Event("input")); });
  await page.focus("#param-gain");
  await page.keyboard.press("End");
  await sleep(700);
  const levelHigh = await page.evaluate(() => window.ostriloPage.levels().outRms);
  const c1 = await page.evaluate(() => window.ostriloPage.context().currentTime);
  check(c1 - c0 > 1, `a live AudioContext runs (${(c1 - c0).toFixed(2)} s of audio)`);
  check(Number.isFinite(levelLow) && levelLow - levelHigh > 6, `Gain 0.1 -> 10 moves the output level: ${levelLow.toFixed(1)} -> ${levelHigh.toFixed(1)} dBFS`);
  {
    // a click half way along the overview plays from the middle of the source
    const box = await (await page.$("#overview")).boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await sleep(300);
    const seek = await page.evaluate(() => [window.ostriloPage.playFrom(), window.ostriloPage.source().duration, Number(document.getElementById("position").value)]);
    check(Math.abs(seek[0] - seek[1] / 2) < 0.05 * seek[1] && seek[2] > 0.4 && seek[2] < 0.6,
      `a click half way along the overview plays from ${seek[0].toFixed(2)} of ${seek[1].toFixed(2)} s and moves the window there (${seek[2].toFixed(2)})`);
    const playhead = await page.evaluate(() => window.ostriloPage.playhead());
    const m = await page.evaluate(() => [document.getElementById("level-out").textContent, document.querySelector("#meter-out .peak").hidden]);
    check(playhead > 0 && /RMS, peak .* dBFS/.test(m[0]) && !m[1], `while playing: the playhead at ${playhead?.toFixed(2)} s, the meter "${m[0]}"`);
    await page.click("#play");
    await sleep(200);
    const after = await page.evaluate(() => [document.getElementById("play").textContent, document.getElementById("level-in").textContent,
      document.getElementById("level-out").textContent, document.querySelector("#meter-out .peak").hidden, window.ostriloPage.playhead()]);
    check(after[0] === "Play" && after[1] === "–" && after[2] === "–" && after[3] && after[4] === null,
      `after Stop the meters are cleared: ${after.slice(0, 3).join(" | ")}`);
  }
  // clip lights: a full-scale square in, the output trimmed to stay below full scale
  {
    const square = (i) => (Math.floor(i / 50) % 2 ? 1 : -1);
    const b = wav16(48000, 48000, [square]);
    for (let i = 0; i < 48000; ++i) b.writeInt16LE(Math.round(32767 * square(i)), 44 + 2 * i);
    await open("square.wav", b);
    await page.evaluate(() => {
      window.ostriloPage.set("Gain", 1);
      window.ostriloPage.set("Bias", 0);
      document.getElementById("trim").value = "-6";
      document.getElementById("trim").dispatchEvent(new Event("input"));
    });
    await page.evaluate(() => window.ostriloPage.play());
    await sleep(800);
    const lights = await page.evaluate(() => [document.getElementById("clip-in").classList.contains("on"), document.getElementById("clip-out").classList.contains("on")]);
    await page.evaluate(() => window.ostriloPage.stop());
    check(lights[0] && !lights[1], `a full-scale square lights the input's clip light, not that of the output 6 dB below (${lights.join(" ")})`);
  }

  // ---- the download, against ostrilo-render bit for bit
  {
    // three channels at 44.1 kHz, float: loud noise, a tone, a tail of
    // silence, samples too small for the engine's plain arithmetic
    const n = 44100;
    let seed = 7;
    const rnd = () => ((seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0) / 2 ** 32 - 0.5);
    const ch = [new Float32Array(n), new Float32Array(n), new Float32Array(n)];
    for (let i = 0; i < n; ++i) {
      ch[0][i] = i < n / 2 ? 1.8 * rnd() : 0;
      ch[1][i] = 0.7 * Math.sin(i * 0.031) * (i < 30000 ? 1 : 1e-36);
      ch[2][i] = i % 97 === 0 ? 1e-39 : i < 5000 ? 0.3 * rnd() : 2e-30 * rnd();
    }
    const input = join(outDir, "download-in.wav");
    writeFileSync(input, Buffer.from(wavFloat32(ch, 44100)));
    await open("download-in.wav", readFileSync(input));
    await page.evaluate(() => { window.ostriloPage.set("Gain", 6.5); window.ostriloPage.set("Bias", -0.3); });
    const session = await browser.target().createCDPSession();
    const downloads = join(chrome.dir, "downloads");
    mkdirSync(downloads);
    await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads, eventsEnabled: true });
    await page.click("#download");
    let got = null;
    for (let i = 0; i < 100 && !got; ++i) {
      await sleep(100);
      got = readdirSync(downloads).find((f) => f.endsWith(".wav"));
    }
    const ours = got ? readFileSync(join(downloads, got)) : null;
    if (ours) writeFileSync(join(outDir, "download-out.wav"), ours);
    const fmt = ours && wavFormat(ours);
    check(got === "download-in-ostrilo-gain6.5-bias-0.3.wav" && fmt?.channels === 3 && fmt?.rate === 44100 && fmt?.bits === 32,
      `the download: ${got}, ${fmt?.channels} channels, ${fmt?.rate} Hz, ${fmt?.bits}-bit float`);
    if (renderTool && existsSync(renderTool)) {
      const theirs = join(outDir, "download-ostrilo-render.wav");
      execFileSync(renderTool, ["-q", "--gain", "6.5", "--bias", "-0.3", input, theirs]);
      const a = ours && wavWords(ours), b = wavWords(readFileSync(theirs));
      let differ = -1;
      if (a && b && a.length === b.length) differ = a.findIndex((w, i) => w !== b[i]);
      check(a && b && a.length === b.length && differ < 0,
        `the download equals ostrilo-render's output bit for bit (${b?.length} samples${differ >= 0 ? `; first difference at ${differ}` : ""})`);
    } else {
      console.log(`     (the comparison with ostrilo-render is left out: ${renderTool || "no tool given"} is not built)`);
    }
  }

  // ---- layout: three sizes, a narrowing window, a phone's rotation
  const sideways = () => page.evaluate(() => {
    const widest = Math.max(...Array.from(document.querySelectorAll(".plot, #overview, .panel"), (e) => e.getBoundingClientRect().right));
    return { scroll: document.documentElement.scrollWidth - window.innerWidth, widest: Math.round(widest), view: window.innerWidth };
  });
  await ready();
  await page.evaluate(() => window.ostriloPage.play());
  await sleep(600);
  for (const [name, vp] of [["1366x768", { width: 1366, height: 768 }], ["1920x1080", { width: 1920, height: 1080 }],
    ["390x844", { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2 }]]) {
    // (a change to a phone's viewport reloads the page: play again)
    await page.setViewport(vp);
    await page.waitForSelector("html[data-ready=true]", { timeout: 20000 });
    await page.evaluate(() => window.ostriloPage.playing() || window.ostriloPage.play());
    await sleep(700);
    await page.evaluate(() => document.activeElement?.blur());
    const shot = join(outDir, `page-${name}.png`);
    await page.screenshot({ path: shot, fullPage: true });
    const s = await sideways();
    check(s.scroll <= 0 && s.widest <= s.view, `at ${name} nothing scrolls sideways (widest box ends at ${s.widest} of ${s.view}); ${shot}`);
    if (name === "390x844") {
      const hints = await page.evaluate(() => Array.from(document.querySelectorAll(".pointer-fine, .pointer-coarse"))
        .filter((e) => e.offsetParent !== null).map((e) => e.className));
      check(hints.length > 0 && hints.every((c) => c === "pointer-coarse"), `on a touch screen only the touch hints show (${hints.join(" ")})`);
    }
  }
  await page.setViewport({ width: 1366, height: 768 });
  await sleep(300);
  await page.setViewport({ width: 1000, height: 768 });
  await sleep(500);
  {
    const s = await sideways();
    check(s.scroll <= 0 && s.widest <= 1000, `narrowed from 1366 to 1000 the plots shrink (widest box ends at ${s.widest})`);
  }
  for (const [w, h] of [[390, 844], [844, 390], [390, 844]]) {
    await page.setViewport({ width: w, height: h, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
    await sleep(500);
  }
  {
    const s = await sideways();
    check(s.scroll <= 0 && s.widest <= 390, `a phone turned to landscape and back fits its 390 px again (widest box ends at ${s.widest})`);
  }
  await page.evaluate(() => window.ostriloPage.stop());
  await page.setViewport({ width: 1366, height: 768 });
  check(problems.length === 0, `no errors or warnings in the console afterwards${problems.length ? ": " + problems.join("; ") : ""}`);

  // ---- another device over plain http: no secure context, and the page says so
  {
    const other = await browser.newPage();
    await other.goto(`http://phone.test:${port}/`, { waitUntil: "load" });
    await other.waitForSelector("html[data-ready=true]", { timeout: 20000 });
    const r = await other.evaluate(() => [window.isSecureContext, document.getElementById("play").disabled,
      document.getElementById("play-error").hidden ? "" : document.getElementById("play-error").textContent]);
    check(!r[0] && r[1] && r[2].includes("secure context"), `served to another device over http, Play is off and the page says why: "${r[2].slice(0, 90)}…"`);
    await other.close();
  }
} catch (e) {
  check(false, `the test stopped: ${e.stack ?? e}`);
} finally {
  await chrome.close();
  server.close();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
