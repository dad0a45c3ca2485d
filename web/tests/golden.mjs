// The WebAssembly engine under Node alone: each golden session's input and
// output bit for bit, the module's imports (none) and its size.
//   node golden.mjs PATH/TO/ostrilo.wasm
import { readFileSync } from "node:fs";
import { OstriloEngine } from "../site/engine.js";
import { fnv1a, goldenInput, runSession, sessions, words } from "./sessions.mjs";

const path = process.argv[2];
if (!path) {
  console.error("usage: node golden.mjs ostrilo.wasm");
  process.exit(2);
}
const bytes = readFileSync(path);
const module = new WebAssembly.Module(bytes);
let failed = 0;
const check = (ok, what) => {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
  if (!ok) failed++;
};

check(WebAssembly.Module.imports(module).length === 0, "the module imports nothing");
check(bytes.length < 262144, `the module is under 256 KB (${bytes.length} bytes)`);

{
  // An engine used before it is started gives silence, not its input.
  const e = new OstriloEngine(module);
  const y = Float32Array.of(1, 1, 1);
  e.process(0, Float32Array.of(0.5, -0.25, 2), y);
  check(y.every((v) => Object.is(v, 0)), `an engine not started gives silence (${Array.from(y).join(" ")})`);
}

// Rates the engine refuses, and two it takes: [rate, taken]
for (const [rate, taken] of [[48000, true], [1e8, true], [0, false], [-44100, false], [NaN, false], [Infinity, false], [1.0000001e8, false], [3e38, false]]) {
  const e = new OstriloEngine(module);
  let error = "";
  try {
    e.start(rate);
  } catch (x) {
    error = `${x.name}: ${x.message}`;
  }
  const y = Float32Array.of(0.5, -0.5);
  e.process(0, y, y);
  const silent = y.every((v) => v === 0);
  check(taken ? !error && !silent : error.startsWith("RangeError") && silent,
    `a rate of ${rate} Hz is ${taken ? "taken" : "refused, and the engine gives silence"}${error ? ` (${error})` : ""}`);
}

for (const s of sessions) {
  const input = goldenInput(s.n, s.scale, s.zeroFrom);
  check(fnv1a(input) === s.input, `${s.name} input ${fnv1a(input)}`);
  const out = runSession(new OstriloEngine(module), s, input);
  const w = words(out);
  check(fnv1a(out) === s.output, `${s.name} output ${fnv1a(out)} (want ${s.output})`);
  check(w.first.join(" ") === s.first.join(" ") && w.last === s.last,
    `${s.name} words ${w.first.join(" ")} ... ${w.last}`);
}
console.log(`web golden: ${failed === 0 ? "all passed" : failed + " failed"}`);
process.exit(failed ? 1 : 0);
