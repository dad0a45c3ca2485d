// The golden sessions: their input signal, parameter changes and the output
// each must give (hash, first four and last output words), shared by the
// Node test and the browser test.

// The test signal: a 32-bit LCG from 12345 stepped before each sample, in
// float arithmetic, zero from zeroFrom on.
export function goldenInput(n, scale, zeroFrom) {
  const x = new Float32Array(n);
  const f = Math.fround;
  const s32 = f(scale);
  let s = 12345;
  for (let i = 0; i < n; ++i) {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    x[i] = i < zeroFrom ? f(f(f(f((s >>> 8) / 16777216) - 0.5) * 3) * s32) : 0;
  }
  return x;
}

// 64-bit FNV-1a over the samples' bytes (little-endian float32), as hex.
export function fnv1a(samples) {
  const bytes = new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
  let h = 0xcbf29ce484222325n;
  for (const b of bytes) h = BigInt.asUintN(64, (h ^ BigInt(b)) * 0x100000001b3n);
  return h.toString(16).padStart(16, "0");
}

export function words(samples) {
  const u = new Uint32Array(samples.buffer, samples.byteOffset, samples.length);
  const hex = (w) => w.toString(16).padStart(8, "0");
  return { first: Array.from(u.subarray(0, 4), hex), last: hex(u[u.length - 1]) };
}

// start: values the engine starts settled on; changes: [frame, name, value],
// each a new target before that frame's sample (it glides there).
export const sessions = [
  {
    name: "S1", rate: 48000, n: 4800, scale: 1, zeroFrom: 4800,
    start: { Gain: 2, Bias: 0.3 }, changes: [],
    input: "7b6e668c116d3d32", output: "1fd0967aadb72472",
    first: ["bc503416", "beaf2b3a", "bf3aa7c5", "befc205f"], last: "bf0a383c",
  },
  {
    name: "S2", rate: 44100, n: 4410, scale: 0.6, zeroFrom: 4410,
    start: {},
    changes: [
      [0, "Gain", 7.5], [768, "Bias", -1.1], [1536, "Gain", 0.4], [2048, "Bias", 2.5],
      [3072, "Gain", 10], [3072, "Bias", -2.5],
    ],
    input: "862c3abf0e5663ab", output: "fed241149caf389f",
    first: ["bbf9d857", "be8ba81e", "bf6daa6c", "bf0c4bbb"], last: "3db13d5c",
  },
  {
    name: "S3", rate: 96000, n: 9600, scale: 1e-35, zeroFrom: 4800,
    start: { Gain: 3 }, changes: [],
    input: "5c927310968116f5", output: "14fb4cdb9c4b8ea2",
    first: ["822cf871", "84c2c948", "85ab7b7b", "8548e7ef"], last: "00000000",
  },
];

// Runs a session through an OstriloEngine in blocks that end where a change
// falls (channel 0 only).
export function runSession(engine, s, input) {
  engine.start(s.rate, s.start);
  const out = new Float32Array(input.length);
  const at = [...new Set(s.changes.map((c) => c[0])), input.length].sort((a, b) => a - b);
  let from = 0;
  for (const frame of at) {
    engine.process(0, input.subarray(from, frame), out.subarray(from, frame));
    for (const [f, name, value] of s.changes) if (f === frame) engine.set(name, value);
    from = frame;
  }
  return out;
}
