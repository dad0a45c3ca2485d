// The plug-in's engine in WebAssembly (ostrilo.wasm), one engine per
// channel, driven as the plug-in's component drives it. Used by the audio
// worklet, the page and the tests alike.

// The table the page shows and the engine takes, read from the module (its
// tables are the plug-in's own).
export function parameterTable(exports) {
  const view = new Uint8Array(exports.memory.buffer);
  const list = [];
  for (let i = 0; i < exports.ostrilo_param_count(); ++i) {
    let p = exports.ostrilo_param_name(i);
    let name = "";
    while (view[p]) name += String.fromCharCode(view[p++]);
    list.push({
      index: i,
      name,
      min: exports.ostrilo_param_min(i),
      max: exports.ostrilo_param_max(i),
      defaultValue: exports.ostrilo_param_default(i),
    });
  }
  return list;
}

export class OstriloEngine {
  // module: a compiled WebAssembly.Module of ostrilo.wasm (it imports nothing).
  constructor(module) {
    this.exports = new WebAssembly.Instance(module, {}).exports;
    this.params = parameterTable(this.exports);
    this.block = this.exports.ostrilo_block();
    this.channels = this.exports.ostrilo_channels();
    this.rate = 0;
    // The memory never grows (the module fixes its size), so these views stay valid.
    this.buffers = [];
    for (let ch = 0; ch < this.channels; ++ch)
      this.buffers.push(new Float32Array(this.exports.memory.buffer, this.exports.ostrilo_buffer(ch), this.block));
  }

  // Position of a parameter by name ("Gain", "Bias"), or -1.
  find(name) {
    return this.params.findIndex((p) => p.name === name);
  }

  // Every channel as the plug-in starts: defaults, then the values in `start`
  // ({Gain: 2, Bias: 0.3}, plain values), then the rate set and the engine
  // reset, so the engine starts settled on them instead of gliding there.
  start(rate, start = {}) {
    const x = this.exports;
    for (let ch = 0; ch < this.channels; ++ch) {
      x.ostrilo_init(ch);
      for (const [name, value] of Object.entries(start)) {
        const i = this.find(name);
        if (i >= 0) x.ostrilo_set_parameter(ch, i, value);
      }
      if (x.ostrilo_start(ch, rate) !== 0) throw new Error(`sample rate ${rate} Hz refused by the engine`);
    }
    this.rate = rate;
  }

  // A new target (plain value) for every channel; the engine glides to it
  // from the next sample it processes, as a host's point at offset 0 does.
  set(name, value) {
    const i = this.find(name);
    if (i < 0) return false;
    for (let ch = 0; ch < this.channels; ++ch) this.exports.ostrilo_set_parameter(ch, i, value);
    return true;
  }

  // input and output: Float32Arrays of the same length (may be the same one).
  process(ch, input, output) {
    const x = this.exports;
    for (let done = 0; done < input.length; ) {
      const n = Math.min(this.block, input.length - done);
      const buf = this.buffers[ch];
      buf.set(n === input.length ? input : input.subarray(done, done + n));
      x.ostrilo_process(ch, n);
      output.set(n === buf.length ? buf : buf.subarray(0, n), done);
      done += n;
    }
  }
}

// The plug-in's text for a plain value: optional "-", the integer digits,
// "." and two decimals cut off (not rounded), in the plug-in's own double
// arithmetic, so that 1.25 reads 1.24 there and here alike.
export function valueText(v) {
  let s = "";
  if (v < 0) {
    s += "-";
    v = -v;
  }
  if (v < 1) {
    s += "0";
  } else {
    let p = 10;
    while (v >= p) p *= 10;
    p *= 0.1;
    while (p >= 1) {
      const d = Math.trunc(v / p);
      s += String.fromCharCode(48 + d);
      v = v - d * p;
      p *= 0.1;
    }
  }
  s += ".";
  const d1 = Math.trunc(v / 0.1);
  s += String.fromCharCode(48 + d1);
  v = v - d1 * 0.1;
  const d2 = Math.trunc(v / 0.010000000000000002);
  s += String.fromCharCode(48 + d2);
  return s;
}

// A typed value read as the plug-in reads one: optional "-", digits, and
// optionally "." and more digits; reading stops at anything else.
export function readValue(text) {
  let i = 0;
  let negative = false;
  if (text[0] === "-") {
    negative = true;
    i = 1;
  }
  const digit = (c) => c >= "0" && c <= "9";
  let r = 0;
  while (i < text.length && digit(text[i])) r = r * 10 + (text.charCodeAt(i++) - 48);
  if (text[i] === "." && digit(text[i + 1] ?? "")) {
    let f = 1;
    for (++i; i < text.length && digit(text[i]); ++i) {
      f *= 0.1;
      r = r + (text.charCodeAt(i) - 48) * f;
    }
  }
  return negative ? -r : r;
}
