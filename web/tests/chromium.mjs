// Debian's chromium, headless, for the page's tests and benchmark: found on
// OSTRILO_CHROMIUM or the PATH, run with a profile and XDG folders of its own
// inside one temporary folder (nothing lands in HOME), --no-sandbox only when
// running as root. launchChromium() resolves to {browser, dir, close()};
// close() ends the browser and deletes the folder.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import puppeteer from "puppeteer-core";

export function findChromium() {
  if (process.env.OSTRILO_CHROMIUM) return process.env.OSTRILO_CHROMIUM;
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      return execFileSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).trim();
    } catch {}
  }
  return null;
}

export async function launchChromium(chromium, extraArgs = []) {
  const dir = mkdtempSync(join(tmpdir(), "ostrilo-chromium-"));
  const env = { ...process.env };
  for (const [key, sub] of [["XDG_CONFIG_HOME", "config"], ["XDG_CACHE_HOME", "cache"], ["XDG_RUNTIME_DIR", "runtime"]]) {
    env[key] = join(dir, sub);
    mkdirSync(env[key], { mode: 0o700 });
  }
  // The sound server's runtime folder and a home of its own (dconf, crash
  // reports) inside the run's folder too: nothing lands in the user's home.
  env.PULSE_RUNTIME_PATH = join(dir, "runtime", "pulse");
  env.HOME = join(dir, "home");
  mkdirSync(env.HOME, { mode: 0o700 });
  const args = [
    "--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", `--user-data-dir=${join(dir, "profile")}`, `--crash-dumps-dir=${join(dir, "crashes")}`,
    "--autoplay-policy=no-user-gesture-required", ...extraArgs,
  ];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath: chromium, headless: false, args, env, defaultViewport: null });
  return {
    browser,
    dir,
    async close() {
      await browser.close().catch(() => {});
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
