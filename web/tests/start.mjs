// The WebAssembly engine's switch-on under Node: a rate the engine runs at
// starts it (0), any other is refused (non-zero) and leaves the channel as it
// was; the page's engine throws an Error for a refused rate.
//   node start.mjs PATH/TO/ostrilo.wasm
import { readFileSync } from "node:fs";
import { OstriloEngine } from "../site/engine.js";

const path = process.argv[2];
if (!path) {
  console.error("usage: node start.mjs ostrilo.wasm");
  process.exit(2);
}
const module = new WebAssembly.Module(readFileSync(path));
let failed = 0;
const check = (ok, what) => {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
  if (!ok) failed++;
};

// [rate, accepted]: past 1e8 Hz the smoothers stall (2842170943 Hz), run to
// infinity after a gain step (1980136192, 5714449920 Hz) or give NaN (3e38).
const cases = [
  [1, true], [44100, true], [48000, true], [1e8, true],
  [1e8 + 16, false], [3e38, false], [1980136192, false], [5714449920, false], [2842170943, false],
  [0, false], [-48000, false], [NaN, false], [Infinity, false], [1e39, false],
];
for (const [rate, accepted] of cases) {
  const x = new WebAssembly.Instance(module, {}).exports;
  x.ostrilo_init(0);
  const r = x.ostrilo_start(0, rate);
  check((r === 0) === accepted, `ostrilo_start at ${rate} Hz gives ${r}`);
  // A refused start leaves the channel unstarted: silence, not its input.
  const buf = new Float32Array(x.memory.buffer, x.ostrilo_buffer(0), 4);
  buf.set([0.5, -0.25, 0.75, 0.1]);
  x.ostrilo_process(0, 4);
  const silent = buf.every((v) => Object.is(v, 0));
  check(silent === !accepted, `after it, 4 samples ${accepted ? "processed" : "silent"} (${Array.from(buf).join(" ")})`);
}
check(new WebAssembly.Instance(module, {}).exports.ostrilo_start(2, 48000) !== 0, "no channel 2: refused");

for (const [rate, accepted] of [[48000, true], [3e38, false], [2842170943, false]]) {
  let error = null;
  try {
    new OstriloEngine(module).start(rate);
  } catch (e) {
    error = e;
  }
  check(accepted ? error === null : error instanceof Error && /refuse/.test(error.message),
    `OstriloEngine.start(${rate}) ${accepted ? "starts" : "throws an Error"} (${error})`);
}
console.log(`web start: ${failed === 0 ? "all passed" : failed + " failed"}`);
process.exit(failed ? 1 : 0);
