// The WebAssembly vector layer's flush-to-zero against the processor's: each
// case of ftz/cases.h through the six operations, in the test module
// (ftz.wasm) and in the native program run with FTZ and DAZ on (ftz-native).
//   node ftz.mjs PATH/TO/ftz-native PATH/TO/ftz.wasm
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";

const [native, wasmPath] = process.argv.slice(2);
const x = new WebAssembly.Instance(new WebAssembly.Module(readFileSync(wasmPath)), {}).exports;
const lines = execFileSync(native, { encoding: "utf8" }).trim().split("\n");
const ops = ["a+b", "a-b", "a*b", "max", "min", "a<b"];
const hex = (u) => (u >>> 0).toString(16).padStart(8, "0");
let failed = 0;
if (lines.length !== x.ftz_count()) {
  console.log(`FAIL the native program gave ${lines.length} lines for ${x.ftz_count()} cases`);
  failed++;
}
for (let i = 0; i < Math.min(lines.length, x.ftz_count()); ++i) {
  const want = lines[i].split(" ");
  const a = x.ftz_case(i, 0), b = x.ftz_case(i, 1);
  const got = ops.map((_, k) => hex(x.ftz_op(k, a, b)));
  const bad = ops.filter((_, k) => got[k] !== want[k]);
  console.log(`${bad.length ? "FAIL" : "ok  "} ${hex(a)} ${hex(b)}: ${got.join(" ")}` +
    (bad.length ? `  (the processor: ${want.join(" ")}; differ: ${bad.join(" ")})` : ""));
  if (bad.length) failed++;
}
console.log(`web ftz: ${failed ? failed + " failed" : "all passed"}`);
process.exit(failed ? 1 : 0);
