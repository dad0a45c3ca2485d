// The page's value reading and writing and its file helpers, case by case
// under Node: web/site/values.js and web/site/files.js.
//   node values.mjs
import { fileRate, playedChannels, wavFloat32 } from "../site/files.js";
import { readAddress, readTyped, sliderFromValue, valueFromSlider, valueText, writeAddress } from "../site/values.js";

const GAIN = { name: "Gain", min: 0.1, max: 10, defaultValue: 1 };
const BIAS = { name: "Bias", min: -2.5, max: 2.5, defaultValue: 0 };
let passed = 0, failed = 0;
const check = (ok, what) => {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
  ok ? passed++ : failed++;
};

// typed text -> the value taken, or the start of the message given
const typed = [
  [GAIN, "4", 4], [GAIN, "4.1", 4.1], [GAIN, "+3", 3], [GAIN, " 2.5 ", 2.5], [GAIN, "4,5", 4.5],
  [GAIN, "10x", 10], [GAIN, "2 ×", 2], [GAIN, "12 dB", 3.98], [GAIN, "0dB", 1], [GAIN, "-20 db", 0.1],
  [GAIN, ".5", 0.5], [GAIN, "1e0", 1],
  [GAIN, "abc", "“abc” is not a number"], [GAIN, "", "“” is not a number"], [GAIN, "4,5,6", "“4,5,6” is not"],
  [GAIN, "-1", "Gain goes from 0.1 × to 10 ×"], [GAIN, "0.04", "Gain goes from"], [GAIN, "10.01", "Gain goes from"],
  [GAIN, "1e999", "“1e999” is not a finite"], [GAIN, "0x10", "“0x10” is not a number"], [GAIN, "4 5", "“4 5” is not"],
  [GAIN, "30 dB", "Gain goes from"],
  [BIAS, "-1", -1], [BIAS, "\u22120.5", -0.5], [BIAS, "0,25", 0.25], [BIAS, "2.5", 2.5],
  [BIAS, "1.25x", "Bias takes a plain number"], [BIAS, "3", "Bias goes from -2.5 to 2.5"], [BIAS, "nan", "“nan” is not"],
];
for (const [p, text, want] of typed) {
  const r = readTyped(p, text);
  const ok = typeof want === "number" ? r.value === want && !r.error : r.value === undefined && r.error?.startsWith(want);
  check(ok, `${p.name} typed ${JSON.stringify(text)} -> ${r.error ?? r.value}`);
}

// value boxes: rounded to the step, with the unit
for (const [p, v, want] of [[GAIN, 4.1, "4.10 ×"], [GAIN, 0.1, "0.10 ×"], [GAIN, 10, "10.00 ×"], [GAIN, 1.005, "1.00 ×"],
  [BIAS, -0.5, "−0.50"], [BIAS, 0, "0.00"], [BIAS, 1.25, "1.25"]])
  check(valueText(p, v) === want, `${p.name} ${v} shows "${valueText(p, v)}" (want "${want}")`);

// Gain's slider is logarithmic: 0.1, 1, 10 at the start, the middle, the end
for (const [p, v, want] of [[GAIN, 0.1, 0], [GAIN, 1, 500], [GAIN, 10, 1000], [GAIN, 4, 801], [BIAS, 0, 500], [BIAS, -2.5, 0], [BIAS, 0.2, 540]])
  check(sliderFromValue(p, v) === want, `${p.name} ${v} sits at ${sliderFromValue(p, v)} of 1000 (want ${want})`);
for (const [p, s, want] of [[GAIN, 0, 0.1], [GAIN, 500, 1], [GAIN, 1000, 10], [GAIN, 250, 0.32], [BIAS, 540, 0.2]])
  check(valueFromSlider(p, s) === want, `${p.name} slider at ${s} gives ${valueFromSlider(p, s)} (want ${want})`);

// the address
const addressCases = [
  ["?gain=4&bias=0.2", { Gain: 4, Bias: 0.2 }, 0],
  ["?Gain=6.5", { Gain: 6.5 }, 0],
  ["?gain=abc&bias=9", {}, 2],
  ["?other=1&bias=-0.3", { Bias: -0.3 }, 0],
  ["", {}, 0],
];
for (const [search, want, problems] of addressCases) {
  const r = readAddress(search, [GAIN, BIAS]);
  check(JSON.stringify(r.values) === JSON.stringify(want) && r.problems.length === problems,
    `address "${search}" gives ${JSON.stringify(r.values)}, ${r.problems.length} notes`);
}
check(writeAddress("?x=1&Gain=2", { Gain: 4.1, Bias: -0.25 }) === "?x=1&gain=4.1&bias=-0.25",
  `written address: ${writeAddress("?x=1&Gain=2", { Gain: 4.1, Bias: -0.25 })}`);

// file headers: the rate each gives
const bytes = (...parts) => {
  const out = [];
  for (const p of parts) typeof p === "string" ? out.push(...[...p].map((c) => c.charCodeAt(0))) : out.push(...p);
  return Uint8Array.from(out);
};
const le32 = (x) => [x & 255, (x >> 8) & 255, (x >> 16) & 255, (x >>> 24) & 255];
const be32 = (x) => le32(x).reverse();
const wav = (rate) => bytes("RIFF", le32(100), "WAVE", "LIST", le32(4), "INFO", "fmt ", le32(16), [1, 0, 2, 0], le32(rate), le32(rate * 4), [4, 0, 16, 0]);
const aiff = (exp, hi) => bytes("FORM", be32(100), "AIFF", "COMM", be32(18), [0, 2], be32(1000), [0, 16], [exp >> 8, exp & 255], be32(hi), be32(0));
const flac = (rate) => bytes("fLaC", [0, 0, 0, 34], [16, 0, 16, 0], [0, 0, 0], [0, 0, 0], [rate >> 12, (rate >> 4) & 255, ((rate & 15) << 4) | 2, 0]);
const ogg = (head) => bytes("OggS", new Array(22).fill(0), [1, 30], head);
const headers = [
  ["WAV 44100 after a LIST chunk", wav(44100), 44100],
  ["WAV 96000", wav(96000), 96000],
  ["AIFF 44100", aiff(0x400e, 0xac440000), 44100],
  ["AIFF 48000", aiff(0x400e, 0xbb800000), 48000],
  ["FLAC 88200", flac(88200), 88200],
  ["FLAC 22050", flac(22050), 22050],
  ["Ogg Vorbis 32000", ogg(bytes("\x01vorbis", le32(0), [2], le32(32000), le32(0))), 32000],
  ["Ogg Opus", ogg(bytes("OpusHead", [1, 2, 0, 0], le32(44100))), 48000],
  ["MP3 MPEG-1 48000 after ID3", bytes("ID3", [4, 0, 0, 0, 0, 0, 2], new Array(2).fill(0), [0xff, 0xfb, 0x94, 0x00]), 48000],
  ["MP3 MPEG-2 22050", bytes([0xff, 0xf3, 0x80, 0x00]), 22050],
  ["MP3 MPEG-2.5 8000", bytes([0xff, 0xe3, 0x88, 0x00]), 8000],
  ["not audio", bytes("hello, world, this is text"), 0],
  ["a short WAV", bytes("RIFF", le32(4), "WAVE"), 0],
];
for (const [what, b, want] of headers) check(fileRate(b) === want, `${what}: ${fileRate(b)} Hz (want ${want})`);

// what is played of a file: every channel heard
{
  const one = Float32Array.of(0.5, -0.5), zero = new Float32Array(2);
  const cases = [
    [[one], [0.5, -0.5], null, "mono"],
    [[one, zero], [0.5, -0.5], [0, 0], "stereo"],
    [[zero, zero, one], [0.5 * Math.SQRT1_2, -0.5 * Math.SQRT1_2], [0.5 * Math.SQRT1_2, -0.5 * Math.SQRT1_2], "3 channels, played as two"],
    [[...new Array(7).fill(zero), one], [Math.fround(0.5 * Math.SQRT1_2), Math.fround(-0.5 * Math.SQRT1_2)], null, "8 channels, played as two: channels 1 and 2 left and right, channels 3 to 8"],
  ];
  for (const [channels, left, right, text] of cases) {
    const r = playedChannels(channels);
    const close = (a, b) => b === null ? a === null : a !== null && Array.from(a).every((v, i) => Math.abs(v - b[i]) < 1e-7);
    check(close(r.left, left) && (right === null || close(r.right, right)) && r.text.startsWith(text),
      `${channels.length} channel(s) played: left ${Array.from(r.left).join(" ")}, "${r.text}"`);
  }
}

// the download's WAV: read back field by field
for (const n of [1, 2, 3]) {
  const ch = Array.from({ length: n }, (_, c) => Float32Array.of(c + 0.5, -0, 1e-40, -(c + 1)));
  const buf = wavFloat32(ch, 44100);
  const v = new DataView(buf);
  const fmtTag = v.getUint16(20, true), channels = v.getUint16(22, true), rate = v.getUint32(24, true), bits = v.getUint16(34, true);
  const dataAt = new Uint8Array(buf).findIndex((_, i, a) => a[i] === 100 && a[i + 1] === 97 && a[i + 2] === 116 && a[i + 3] === 97) + 8;
  const back = [];
  for (let i = 0; i < 4 * n; ++i) back.push(v.getUint32(dataAt + 4 * i, true));
  const want = [];
  for (let i = 0; i < 4; ++i) for (let c = 0; c < n; ++c) want.push(new Uint32Array(Float32Array.of(ch[c][i]).buffer)[0]);
  check(fmtTag === (n > 2 ? 0xfffe : 3) && channels === n && rate === 44100 && bits === 32 &&
    v.getUint32(4, true) === buf.byteLength - 8 && back.join() === want.join(),
    `a ${n}-channel float WAV: tag ${fmtTag.toString(16)}, ${channels} channels, ${rate} Hz, ${bits} bits, samples bit for bit`);
}

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
