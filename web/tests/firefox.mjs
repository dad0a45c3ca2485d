// The page in Firefox (Debian's firefox-esr), headless, driven by
// puppeteer-core over WebDriver BiDi:
//   node firefox.mjs SITE_DIR
// Firefox comes from OSTRILO_FIREFOX or the PATH (firefox-esr, firefox).
// Checks that the page loads with a clean console and that ostriloRender
// gives the golden sessions bit for bit. Live audio is left to the Chromium
// test: here a headless Firefox without a sound server closes the tab as soon
// as a page makes an AudioContext. Ends with "N passed, N failed".
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import puppeteer from "puppeteer-core";
import { serve } from "../serve.mjs";
import { fnv1a, goldenInput, sessions, words } from "./sessions.mjs";

const siteDir = process.argv[2];
if (!siteDir) {
  console.error("usage: node firefox.mjs SITE_DIR");
  process.exit(2);
}
let firefox = process.env.OSTRILO_FIREFOX;
for (const name of ["firefox-esr", "firefox"]) {
  if (firefox) break;
  try {
    firefox = execFileSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).trim();
  } catch {}
}
if (!firefox) {
  console.log("skipped: no firefox found (install Debian's firefox-esr or set OSTRILO_FIREFOX)");
  process.exit(0);
}

let passed = 0, failed = 0;
const check = (ok, what) => {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
  ok ? passed++ : failed++;
};

const { server, url } = await serve(siteDir);
const profile = mkdtempSync(join(tmpdir(), "ostrilo-firefox-"));
const browser = await puppeteer.launch({ browser: "firefox", executablePath: firefox, headless: true, userDataDir: profile });
try {
  const page = await browser.newPage();
  const problems = [];
  page.on("console", (m) => ["error", "warn", "warning"].includes(m.type()) && problems.push(`${m.type()}: ${m.text()}`));
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  await page.goto(url);
  await page.waitForSelector("html[data-ready=true]", { timeout: 20000 });
  console.log(`     (${await browser.version()}, page at ${url})`);
  for (const s of sessions) {
    const input = goldenInput(s.n, s.scale, s.zeroFrom);
    const words32 = await page.evaluate(async (x, rate, changes, start) => {
      const out = await window.ostriloRender(new Float32Array(Uint32Array.from(x).buffer), rate, changes, start);
      return Array.from(new Uint32Array(out.buffer, out.byteOffset, out.length));
    }, Array.from(new Uint32Array(input.buffer)), s.rate, s.changes, s.start);
    const out = new Float32Array(Uint32Array.from(words32).buffer);
    const w = words(out);
    check(fnv1a(out) === s.output && w.first.join() === s.first.join() && w.last === s.last,
      `Firefox, ostriloRender ${s.name}: ${fnv1a(out)} ${w.first.join(" ")} ... ${w.last}`);
  }
  check(problems.length === 0, `Firefox: no errors or warnings in the console${problems.length ? ": " + problems.join("; ") : ""}`);
} catch (e) {
  check(false, `the Firefox test stopped: ${e.stack ?? e}`);
} finally {
  await browser.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
