// The page's reading and writing of parameter values: typed text, the value
// boxes, the sliders' travel, the address's settings. Plain functions, used
// by app.js and tested under Node (web/tests/values.mjs).

// Gain's slider travels over log10(value), so that 0.1, 1 and 10 sit at 0,
// one half and the end; Bias's is linear.
export const SLIDER_STEPS = 1000;
export function sliderFromValue(p, v) {
  const t = p.name === "Gain" ? Math.log(v / p.min) / Math.log(p.max / p.min) : (v - p.min) / (p.max - p.min);
  return Math.round(Math.min(1, Math.max(0, t)) * SLIDER_STEPS);
}
export function valueFromSlider(p, s) {
  const t = Number(s) / SLIDER_STEPS;
  const v = p.name === "Gain" ? p.min * (p.max / p.min) ** t : p.min + t * (p.max - p.min);
  // two decimals, the value boxes' step, kept inside the range
  return Math.min(p.max, Math.max(p.min, Math.round(v * 100) / 100));
}

export const dB = (gain) => 20 * Math.log10(gain);
const signed = (x, digits) => (x > 0 ? "+" : x < 0 ? "−" : "") + Math.abs(x).toFixed(digits);

// The value box's text: the value rounded to two decimals, with its unit.
export function valueText(p, v) {
  if (p.name === "Gain") return `${v.toFixed(2)} ×`;
  return signed(v, 2).replace(/^\+/, "");
}
// What the slider's assistive text and the line under it say.
export function valueSpoken(p, v) {
  if (p.name === "Gain") return `${v.toFixed(2)} times, ${signed(dB(v), 1)} dB`;
  return `${v.toFixed(2)}`;
}
export function dbText(db) {
  return `${signed(Math.abs(db) < 0.05 ? 0 : db, 1)} dB`;
}

// A typed value: a decimal number (a comma may stand for the point, a
// leading + or − is allowed, as is the Unicode minus), for Gain optionally
// followed by x or × (a factor) or dB. Returns {value} inside the range, or
// {error} saying why it is refused.
export function readTyped(p, text) {
  let t = String(text).trim().replace(/\u2212/g, "-");
  let unit = "";
  const m = /^(.*?)\s*(x|×|db)$/i.exec(t);
  if (m) {
    unit = m[2].toLowerCase() === "db" ? "db" : "x";
    t = m[1];
  }
  if (unit && p.name !== "Gain") return { error: `${p.name} takes a plain number, without a unit` };
  if (!t.includes(".") && /^[+-]?\d+,\d+$/.test(t)) t = t.replace(",", ".");
  if (!/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(t))
    return { error: `“${String(text).trim()}” is not a number` };
  let v = Number(t);
  if (unit === "db") v = 10 ** (v / 20);
  if (!Number.isFinite(v)) return { error: `“${String(text).trim()}” is not a finite number` };
  // what the box will show is what counts against the range
  const shown = Math.round(v * 100) / 100;
  if (shown < p.min || shown > p.max)
    return { error: `${p.name} goes from ${rangeText(p, p.min)} to ${rangeText(p, p.max)}` };
  return { value: shown };
}
export function rangeText(p, v) {
  return p.name === "Gain" ? `${v} ×` : `${v}`;
}

// The address's settings: ?gain=4&bias=0.2 (names in any case). Returns
// {values, problems}: the values that read as numbers in range, and a note
// for each that did not.
export function readAddress(search, params) {
  const values = {}, problems = [];
  const q = new URLSearchParams(search);
  for (const [key, text] of q) {
    const p = params.find((x) => x.name.toLowerCase() === key.toLowerCase());
    if (!p) continue;
    const r = readTyped(p, text);
    if (r.error) problems.push(`${key}=${text}: ${r.error}`);
    else values[p.name] = r.value;
  }
  return { values, problems };
}
export function writeAddress(search, values) {
  const q = new URLSearchParams(search);
  const names = Object.keys(values).map((k) => k.toLowerCase());
  for (const key of [...q.keys()]) if (names.includes(key.toLowerCase())) q.delete(key);
  for (const [name, v] of Object.entries(values)) q.set(name.toLowerCase(), String(Math.round(v * 100) / 100));
  return `?${q}`;
}

// A few starting points; "Opening" is what the page opens with.
export const PRESETS = [
  { name: "Opening: some drive", Gain: 4, Bias: 0.2 },
  { name: "Plug-in defaults: clean", Gain: 1, Bias: 0 },
  { name: "Warm edge", Gain: 2, Bias: 0.1 },
  { name: "Square buzz", Gain: 10, Bias: 0 },
  { name: "Asymmetric fuzz", Gain: 8, Bias: 0.6 },
  { name: "Half-wave", Gain: 3, Bias: 1 },
];
