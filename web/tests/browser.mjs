// The page in Debian's chromium, headless, driven by puppeteer-core:
//   node browser.mjs SITE_DIR [SCREENSHOT.png]
// Chromium comes from OSTRILO_CHROMIUM or the PATH (chromium, chromium-browser).
// Checks: the page loads from a local server with a clean console and asks
// nothing of any other host; ostriloRender gives the golden sessions bit for
// bit; a live AudioContext plays and a Gain change moves its level; every
// control is reached with Tab and works from the keyboard. Prints the speed
// of ostriloRender and of the live page, and ends with "N passed, N failed".
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import puppeteer from "puppeteer-core";
import { serve } from "../serve.mjs";
import { fnv1a, goldenInput, sessions, words } from "./sessions.mjs";

const [siteDir, screenshot] = process.argv.slice(2);
if (!siteDir) {
  console.error("usage: node browser.mjs SITE_DIR [SCREENSHOT.png]");
  process.exit(2);
}

function findChromium() {
  if (process.env.OSTRILO_CHROMIUM) return process.env.OSTRILO_CHROMIUM;
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      return execFileSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).trim();
    } catch {}
  }
  return null;
}

let passed = 0, failed = 0;
function check(ok, what) {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
  ok ? passed++ : failed++;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A 16-bit stereo WAV file of n frames: 440 Hz left, 660 Hz right, at 0.8.
function stereoWav(rate, n) {
  const b = Buffer.alloc(44 + n * 4);
  b.write("RIFF", 0); b.writeUInt32LE(36 + n * 4, 4); b.write("WAVE", 8);
  b.write("fmt ", 12); b.writeUInt32LE(16, 16); b.writeUInt16LE(1, 20); b.writeUInt16LE(2, 22);
  b.writeUInt32LE(rate, 24); b.writeUInt32LE(rate * 4, 28); b.writeUInt16LE(4, 32); b.writeUInt16LE(16, 34);
  b.write("data", 36); b.writeUInt32LE(n * 4, 40);
  for (let i = 0; i < n; ++i) {
    b.writeInt16LE(Math.round(26214 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + i * 4);
    b.writeInt16LE(Math.round(26214 * Math.sin((2 * Math.PI * 660 * i) / rate)), 46 + i * 4);
  }
  return b;
}

// CPU time (user + system, in seconds) of the threads of a process and its
// descendants whose names match `threads` (all threads without it).
function treeCpu(pid, threads = null) {
  const tick = 100; // USER_HZ on Linux
  const stats = new Map();
  for (const d of readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const s = readFileSync(`/proc/${d}/stat`, "utf8");
      const f = s.slice(s.lastIndexOf(")") + 2).split(" ");
      stats.set(Number(d), { ppid: Number(f[1]), cpu: (Number(f[11]) + Number(f[12])) / tick });
    } catch {}
  }
  let total = 0;
  const todo = [pid];
  while (todo.length) {
    const p = todo.pop();
    if (!threads) total += stats.get(p)?.cpu ?? 0;
    else {
      try {
        for (const t of readdirSync(`/proc/${p}/task`)) {
          try {
            const s = readFileSync(`/proc/${p}/task/${t}/stat`, "utf8");
            const name = s.slice(s.indexOf("(") + 1, s.lastIndexOf(")"));
            const f = s.slice(s.lastIndexOf(")") + 2).split(" ");
            if (threads.test(name)) total += (Number(f[11]) + Number(f[12])) / tick;
          } catch {}
        }
      } catch {}
    }
    for (const [c, s] of stats) if (s.ppid === p) todo.push(c);
  }
  return total;
}
// The thread the audio worklet runs on (names are cut at 15 characters), and
// every audio thread (the worklet's and Chromium's output path).
const WORKLET_THREAD = /^(Realtime AudioW|AudioWorklet)/;
const AUDIO_THREADS = /audio/i;

const chromium = findChromium();
if (!chromium) {
  console.log("skipped: no chromium found (install Debian's chromium or set OSTRILO_CHROMIUM)");
  process.exit(0);
}

const { server, url } = await serve(siteDir);
const profile = mkdtempSync(join(tmpdir(), "ostrilo-chromium-"));
const args = [
  "--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`, `--crash-dumps-dir=${join(profile, "crashes")}`,
  "--autoplay-policy=no-user-gesture-required", "--window-size=1280,1400",
];
if (process.getuid?.() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({ executablePath: chromium, headless: false, args, defaultViewport: null });
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 1320 });
  const problems = [];
  const foreign = [];
  page.on("console", (m) => ["error", "warning", "warn"].includes(m.type()) && problems.push(`${m.type()}: ${m.text()}`));
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("requestfailed", (r) => problems.push(`request failed: ${r.url()}`));
  page.on("request", (r) => !r.url().startsWith(url) && !r.url().startsWith("data:") && foreign.push(r.url()));

  // ---- loading
  await page.goto(url, { waitUntil: "load" });
  await page.waitForSelector("html[data-ready=true]", { timeout: 20000 });
  await sleep(300);
  check(problems.length === 0, `the page loads without errors or warnings${problems.length ? ": " + problems.join("; ") : ""}`);
  check(foreign.length === 0, `it asks no other host for anything${foreign.length ? ": " + foreign.join(" ") : ""}`);
  // The browser's own cost with the page open and nothing playing.
  const pid = browser.process().pid;
  const cpuSpan = 4000;
  let c0 = treeCpu(pid);
  await sleep(cpuSpan);
  const idleCpu = (treeCpu(pid) - c0) / (cpuSpan / 1000);
  const version = await browser.version();
  console.log(`     (${version}, page at ${url})`);

  // ---- the golden sessions through ostriloRender
  for (const s of sessions) {
    const input = goldenInput(s.n, s.scale, s.zeroFrom);
    // Passed as 32-bit words both ways: the protocol's JSON would make -0 a 0.
    const words32 = await page.evaluate(async (x, rate, changes, start) => {
      const out = await window.ostriloRender(new Float32Array(Uint32Array.from(x).buffer), rate, changes, start);
      return Array.from(new Uint32Array(out.buffer, out.byteOffset, out.length));
    }, Array.from(new Uint32Array(input.buffer)), s.rate, s.changes, s.start);
    const out = new Float32Array(Uint32Array.from(words32).buffer);
    const w = words(out);
    check(fnv1a(out) === s.output && w.first.join() === s.first.join() && w.last === s.last,
      `ostriloRender ${s.name}: ${fnv1a(out)} ${w.first.join(" ")} ... ${w.last}`);
  }
  const bad = await page.evaluate(() => window.ostriloRender(new Float32Array(256), 48000, [[100, "Gain", 2]]).then(() => "resolved", (e) => e.name));
  check(bad === "RangeError", `a change off a render-quantum boundary is refused (${bad})`);

  // ---- speed of ostriloRender: 60 s at 48 kHz (a figure, not a check)
  const times = await page.evaluate(async () => {
    const n = 48000 * 60, x = new Float32Array(n);
    for (let i = 0; i < n; ++i) x[i] = 0.8 * Math.sin(i * 0.0575) + 0.1 * Math.sin(i * 0.73);
    const t = [];
    for (let r = 0; r < 5; ++r) {
      const t0 = performance.now();
      await window.ostriloRender(x, 48000, [[128 * 11250, "Gain", 6]], { Gain: 4, Bias: 0.2 });
      t.push(performance.now() - t0);
    }
    return t;
  });
  const sorted = [...times].sort((a, b) => a - b);
  console.log(`     ostriloRender, 60 s at 48 kHz: ${times.map((t) => t.toFixed(0)).join(", ")} ms ` +
    `(median ${sorted[2].toFixed(0)} ms)`);

  // ---- keyboard: every control in Tab order
  const want = ["demo", "file", "play", "loop", "hear-clipped", "param-gain", "param-gain-text",
    "param-bias", "param-bias-text", "defaults", "position", "span"];
  await page.evaluate(() => document.activeElement?.blur());
  const seen = [];
  for (let i = 0; i < 30; ++i) {
    await page.keyboard.press("Tab");
    const id = await page.evaluate(() => document.activeElement?.id ?? "");
    if (id) seen.push(id);
  }
  const missing = want.filter((id) => !seen.includes(id));
  check(missing.length === 0, `Tab reaches every control${missing.length ? "; not: " + missing.join(" ") : ""}`);
  const labelled = await page.evaluate((ids) => ids.filter((id) => {
    const e = document.getElementById(id);
    return !(e.labels?.length || e.getAttribute("aria-label") || e.textContent.trim());
  }), want);
  check(labelled.length === 0, `every control has a label${labelled.length ? "; not: " + labelled.join(" ") : ""}`);

  // ---- a file opened with the file button: a stereo WAV written here
  {
    const wav = join(profile, "two-tones.wav");
    writeFileSync(wav, stereoWav(44100, 22050));
    const input = await page.$("#file");
    await input.uploadFile(wav);
    await page.waitForFunction(() => document.getElementById("source-info").textContent.includes("two-tones.wav:"), { timeout: 10000 });
    const info = await page.evaluate(() => document.getElementById("source-info").textContent);
    check(/0\.50 s, \d+ Hz, 2 channels/.test(info), `an opened WAV file becomes the source: "${info}"`);
  }

  // ---- live: play from the keyboard, then move Gain with it
  const focus = (id) => page.focus(`#${id}`);
  await focus("demo");
  await page.keyboard.press("Enter");
  await focus("play");
  await page.keyboard.press("Space");
  await page.waitForFunction(() => window.ostriloPage.playing() && window.ostriloPage.context()?.state === "running", { timeout: 10000 });
  const t0 = await page.evaluate(() => window.ostriloPage.context().currentTime);
  await focus("param-gain");
  await page.keyboard.press("Home");
  await sleep(700);
  const levelLow = await page.evaluate(() => window.ostriloPage.level());
  await page.keyboard.press("End");
  await sleep(700);
  const levelHigh = await page.evaluate(() => window.ostriloPage.level());
  const t1 = await page.evaluate(() => window.ostriloPage.context().currentTime);
  const gainNow = await page.evaluate(() => window.ostriloPage.values().Gain);
  // Chromium's fake output keeps time on its own clock: on a loaded machine it
  // may fall a little behind, never stand still.
  check(t1 - t0 > 0.5, `a live AudioContext runs (${(t1 - t0).toFixed(2)} s of audio in 1.4 s)`);
  check(gainNow === 10, `Home and End on the Gain slider give its range's ends (now ${gainNow})`);
  check(Number.isFinite(levelLow) && levelLow - levelHigh > 6,
    `Gain 0.1 -> 10 moves the output level: ${levelLow.toFixed(1)} -> ${levelHigh.toFixed(1)} dBFS`);
  // dry and clipped from the keyboard: the radio group takes the arrow keys
  await focus("hear-clipped");
  await page.keyboard.press("ArrowLeft");
  await sleep(400);
  const levelDry = await page.evaluate(() => window.ostriloPage.level());
  const dryChecked = await page.evaluate(() => document.getElementById("hear-dry").checked);
  check(dryChecked && levelDry - levelHigh > 6, `the arrow keys switch to dry, and the level follows: ${levelDry.toFixed(1)} dBFS`);
  await page.keyboard.press("ArrowRight");
  // typed values are read as the plug-in reads them, clamped to the range
  await focus("param-bias-text");
  await page.keyboard.down("Control");
  await page.keyboard.press("KeyA");
  await page.keyboard.up("Control");
  await page.keyboard.type("1.25x");
  await page.keyboard.press("Enter");
  const biasShown = await page.evaluate(() => [window.ostriloPage.values().Bias, document.getElementById("param-bias-text").value]);
  check(biasShown[0] === 1.25 && biasShown[1] === "1.24", `typing 1.25x sets Bias ${biasShown[0]}, shown as ${biasShown[1]}`);

  // ---- live CPU: the browser's processes with and without playback
  await focus("param-gain");
  for (let i = 0; i < 60; ++i) await page.keyboard.press("ArrowLeft"); // Gain 9.4, some drive
  await sleep(500);
  c0 = treeCpu(pid);
  const a0 = treeCpu(pid, AUDIO_THREADS), w0 = treeCpu(pid, WORKLET_THREAD);
  await sleep(cpuSpan);
  const perSecond = (t) => ((t * 100) / (cpuSpan / 1000)).toFixed(1);
  const playingCpu = perSecond(treeCpu(pid) - c0);
  const audioCpu = perSecond(treeCpu(pid, AUDIO_THREADS) - a0);
  const workletCpu = perSecond(treeCpu(pid, WORKLET_THREAD) - w0);
  const rate = await page.evaluate(() => window.ostriloPage.context().sampleRate);
  await page.evaluate(() => window.ostriloPage.stop());
  console.log(`     live page, stereo at ${rate} Hz, % of one core: the worklet's thread ${workletCpu}, ` +
    `all audio threads ${audioCpu}, the whole browser ${playingCpu} ` +
    `(${perSecond(idleCpu * (cpuSpan / 1000))} with the page open before any audio)`);

  // ---- the picture for the README: the chord, playing
  if (screenshot) {
    await page.setViewport({ width: 1280, height: 800 });
    await page.evaluate(() => {
      window.ostriloPage.set("Gain", 4);
      window.ostriloPage.set("Bias", 0.2);
      document.getElementById("position").value = "0.62";
      document.getElementById("position").dispatchEvent(new Event("input"));
    });
    await page.evaluate(() => window.ostriloPage.play());
    await sleep(900);
    await page.evaluate(() => document.activeElement?.blur());
    await page.screenshot({ path: screenshot, fullPage: true });
    await page.evaluate(() => window.ostriloPage.stop());
    console.log(`     screenshot: ${screenshot}`);
  }
  check(problems.length === 0, `no errors or warnings in the console afterwards${problems.length ? ": " + problems.join("; ") : ""}`);
} catch (e) {
  check(false, `the test stopped: ${e.stack ?? e}`);
} finally {
  await browser.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
